// qvtabinfo: measures tables and views as NRB dumps would hold them. The
// program is a thin main over this library, which the tests also link.
#pragma once

#include <string>
#include <vector>

struct TabInfoOptions {
    std::string server, user, password;
    bool haveServer = false, haveUser = false;
    bool humanSizes = true;
    bool printTotal = false;
    int verbosity = 0;
    bool baseTables = false, views = false, systemTables = false;
    bool allTypes = true;
    std::vector<std::string> excludes;
    bool columnsOnly = false;
    std::vector<std::string> patterns;
};

struct TabInfoCharset {
    int id = 0;
    std::u16string name;
    int isFixedWidth = 0, octetsPerCharacter = 1, isAscii7UpTo127 = 0, hasFullUnicode = 0;
    int numTranslationRanges = 0, codepointForUnknown = 0, inheritsFrom = 0;
};

struct TabInfoColumn {
    int ordinal = 0;
    std::u16string name;
    int type = 0;
    long long size = 0;
    int digits = 0;
    int nullable = 0;
    int charset = -1;  // -1: the server named none
    int nrbSize = 0;
    long long varTotal = -1;  // the column's variable-width bytes, -1 before they are known
};

typedef std::vector<TabInfoCharset> TabInfoCharsets;

// "1.50K", "146K", "1023"; right-aligned in width (0: unpadded). Without
// human sizes the plain byte count.
std::string tabinfo_size_text(long long value, bool human, int width);

// The condition that selects the tables matching one pattern.
std::string tabinfo_pattern_condition(const std::string &pattern);
// The statement that selects the tables of the run.
std::string tabinfo_selection_statement(const TabInfoOptions &options);

// The NRB size of a column; 0 for a type without one. *unknownCharset is
// set when a CHAR column names a character set not in the list.
int tabinfo_nrb_size(const TabInfoColumn &column, const TabInfoCharsets &charsets, bool *unknownCharset);
// The fixed record length of a table's columns (with their NRB sizes).
long long tabinfo_record_length(const std::vector<TabInfoColumn> &columns);
// "VARCHAR(20) UTF8", "DECIMAL(10,2)", "INTERVAL DAY(2) TO SECOND", ...
std::string tabinfo_type_text(const TabInfoColumn &column, const TabInfoCharsets &charsets);

// UTF-16 to the locale's encoding ('?' for what it cannot show).
std::string tabinfo_locale_text(const std::u16string &text);
// A name between double quotes, inner double quotes doubled (UTF-16).
std::u16string tabinfo_quoted_identifier(const std::u16string &name);
// A text between single quotes, inner single quotes doubled.
std::u16string tabinfo_quoted_literal(const std::u16string &text);
std::string tabinfo_quoted_literal(const std::string &text);

int tabinfo_main(int argc, char **argv);
