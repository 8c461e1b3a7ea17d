// qvtabinfo's run: options, connection, table selection, measurement and
// the reports of each verbosity.

#include <getopt.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "apps/qvtabinfo/tabinfo.h"
#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/logsink.h"
#include "libs/clientutil/toolbanner.h"

namespace {

// Names are fetched as UTF-16, so 258 bytes are 129 units: 128 characters and the terminator.
// Buffers are declared with kNameBytes / 2 elements while ODBC is told the length in bytes; the
// two must stay in step.
enum { kFetchRows = 50, kNameBytes = 258 };
// Compared as text with the version the server reports, so it must keep the same zero-padded form.
const char kCharsetVersion[] = "06.02.0000";

// The caller picks the stream: stdout when help was asked for or no argument was given, stderr
// when -s or -u is missing.
void usage(FILE *out)
{
    fputs("Usage:\nqvtabinfo -s server -u user [-p password] [options] sch1.tab1 [sch2.tab2 ...]\n"
          "Options:\n"
          "    -b    print sizes in bytes\n"
          "    -c    don't print table size, just column definitions\n"
          "    -t    print total size of tables at the end\n"
          "    -v    verbose (show total size, record length, row count, var column size)\n"
          "    -vv   very verbose (show column types and sizes as well)\n"
          "    -vvv  very very verbose (additionally show slab information)\n"
          "    -T    show only base tables\n"
          "    -V    show only views\n"
          "    -S    show only system tables\n"
          "    -X <expression>\n"
          "          exclude tables matching <expression>\n"
          "    -h    show this help\n",
          out);
}

// The two letters of a server error code stand in the native error's upper
// half; driver errors leave it empty.
char codeChar(SQLINTEGER native, int shift)
{
    // The cast to unsigned keeps the shift free of sign extension for negative codes. For native
    // 0x42411234, shift 16 gives 0x41 ('A') and shift 24 gives 0x42 ('B'), so printDiagnostics
    // shows AB1234. A zero byte is not printable and becomes '?'.
    int c = static_cast<int>((static_cast<uint32_t>(native) >> shift) & 0xFF);
    return isprint(c) ? static_cast<char>(c) : '?';
}

// Call this straight after the failed call: the next ODBC function on the same handle discards its
// diagnostic records, and freeing the handle loses them too.
void printDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    // Records are numbered from 1 and the loop ends at the first number without one. A message
    // longer than 255 bytes is cut, but that still counts as success and is printed.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR message[256] = "";
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        log_printf(LOG_ERROR, "[%s] %c%c%04X: %s\n", reinterpret_cast<char *>(state), codeChar(native, 16),
                   codeChar(native, 24), static_cast<unsigned>(native & 0xFFFF), reinterpret_cast<char *>(message));
    }
}

// The indicator is used only to detect null, which becomes an empty string. The length comes from
// the terminator.
std::u16string wideFromBuffer(const SQLWCHAR *text, SQLLEN indicator)
{
    if (indicator == SQL_NULL_DATA)
        return std::u16string();
    // The bound keeps the scan inside the buffer if no terminator is found, so callers must pass a
    // buffer of at least kNameBytes / 2 units.
    size_t n = 0;
    while (n < kNameBytes / 2 && text[n])
        ++n;
    return std::u16string(reinterpret_cast<const char16_t *>(text), n);
}

// Names printed as "schema.table", and padded by characters, not bytes.
std::string padded(const std::u16string &name, int width)
{
    // Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx. An e with an acute
    // accent is C3 A9: C3 counts, A9 does not, so it takes one place. A printf width would count
    // two bytes and shift the columns after it.
    std::string text = tabinfo_locale_text(name);
    int shown = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++shown;
    // A name longer than width is left whole, so it pushes the rest of its line to the right
    // instead of being cut.
    if (shown < width)
        text.append(static_cast<size_t>(width - shown), ' ');
    return text;
}

// One selected table. The names stay in UTF-16 for building statements, and shown() converts them
// for messages and reports. The type is the letter from the selection, or a blank when it was
// null.
struct Table {
    std::u16string schema, name;
    char type = ' ';
    std::string shown() const { return tabinfo_locale_text(schema) + "." + tabinfo_locale_text(name); }
};

// A pattern argument of SQLColumnsW that matches only this name.
std::u16string escapedPattern(const std::u16string &name)
{
    // SQLColumnsW treats its name arguments as search patterns, where _ stands for one character
    // and % for any run. Unescaped, a_b would also bring in the columns of axb; here it becomes
    // a\_b. The backslash is escaped too, as it is the escape character itself.
    std::u16string escaped;
    for (char16_t c : name) {
        if (c == u'_' || c == u'%' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// The result points into text's own buffer, so text must outlive the ODBC call and not change
// meanwhile. The const is cast away because the ODBC prototypes take non-const pointers, and the
// cast needs SQLWCHAR to be 16 bits wide.
SQLWCHAR *wideArg(const std::u16string &text)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(text.c_str()));
}

// env, dbc and stmt are the session's handles, freed when the run ends.
class Run : private ClientHandles {
public:
    // Only a reference to the options is kept, so they must outlive the Run.
    explicit Run(const TabInfoOptions &o) : opt(o) {}
    int main();

private:
    bool connect();
    // Returns false only if the selection itself cannot be executed. Trouble while binding or
    // fetching clears *complete instead.
    bool selectTables(std::vector<Table> *tables, bool *complete);
    void loadCharacterSets();
    bool getColumnTypes(const Table &t, std::vector<TabInfoColumn> *columns);
    void readCharsetsFromDictionary(const Table &t, std::vector<TabInfoColumn> *columns);
    // Fills all outputs when it returns true; after false the caller must not use them.
    bool measure(const Table &t, std::vector<TabInfoColumn> *columns, long long *recordLength, long long *rows,
                 long long *varSize, int *varColumns);
    // The size of *values on entry says how many columns are bound, so the caller sizes it to
    // match the select list.
    bool singleRowQuery(const std::u16string &statement, std::vector<long long> *values, const Table &t,
                        const char *executeError, const char *bindError, const char *fetchError);
    void printColumnTable(const Table &t, const std::vector<TabInfoColumn> &columns, int varColumns, long long rows);
    void printSlabs(const Table &t);
    bool intColumnQuery(const std::u16string &statement, std::vector<int> *values,
                        const char *executeError, const char *fetchError, bool bySeq, int *group);
    // This acts on the connection, so it ends the work of all statement handles on it. Callers
    // close or free their own cursor first, and pass false after a failure to roll back.
    void endTransaction(bool ok)
    {
        SQLEndTran(SQL_HANDLE_DBC, dbc, ok ? SQL_COMMIT : SQL_ROLLBACK);
    }
    // Padded sizes are right-aligned to the widths that main uses for the Size heading: 8 for
    // human sizes, 20 for bytes. Unpadded ones go inside running text.
    std::string size(long long v, bool padded) const
    {
        return tabinfo_size_text(v, opt.humanSizes, padded ? (opt.humanSizes ? 8 : 20) : 0);
    }

    const TabInfoOptions &opt;
    // Holds a version such as 06.02.0000, ten characters and the terminator.
    char version[12] = "";
    // Set by connect. It decides whether character sets are loaded and which length function
    // measure uses for VARCHAR columns.
    bool newServer = false;
    // Stays empty on an older server or when loading failed; the sizing and type text functions
    // are then called with an empty list.
    TabInfoCharsets charsets;
};

// Builds the handles in the order ODBC demands: environment, connection, login, statement. A
// failure at any step is logged and returns false, which main turns into exit status 2. Handles
// already made are left to the base class.
bool Run::connect()
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        log_printf(LOG_ERROR, "Couldn't allocate ODBC environment handle.\n");
        return false;
    }
    // The ODBC version must be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        log_printf(LOG_ERROR, "Couldn't allocate ODBC connection handle.\n");
        // A failed allocation leaves its diagnostics on the parent handle, since the new handle
        // does not exist. The same holds for the statement handle below, whose errors are read
        // from dbc.
        printDiagnostics(SQL_HANDLE_ENV, env);
        return false;
    }
    client_login_set_password_option("-p");
    if (!SQL_SUCCEEDED(client_login(dbc, opt.server.c_str(), opt.user.c_str(), opt.password.c_str(), "Password: "))) {
        log_printf(LOG_ERROR, "Unable to connect to database server.\n");
        // A password that could not be asked for has been named already.
        if (!client_login_wanted_password())
            printDiagnostics(SQL_HANDLE_DBC, dbc);
        return false;
    }
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof version, nullptr))) {
        log_printf(LOG_ERROR, "Unable to determine QV7 server version.\n");
        printDiagnostics(SQL_HANDLE_DBC, dbc);
        return false;
    }
    // A text comparison orders versions correctly because the fields have fixed widths and leading
    // zeros: 06.01.0230 sorts before 06.02.0000 at the digit 1 against 2.
    newServer = strcmp(version, kCharsetVersion) >= 0;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        log_printf(LOG_ERROR, "Unable to allocate statement handle.\n");
        printDiagnostics(SQL_HANDLE_DBC, dbc);
        return false;
    }
    return true;
}

// False when the statement failed; *complete is cleared when some rows
// could not be read (those read are measured all the same).
bool Run::selectTables(std::vector<Table> *tables, bool *complete)
{
    std::string statement = tabinfo_selection_statement(opt);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(statement.data()), SQL_NTS))) {
        log_printf(LOG_ERROR, "Error executing: %s\n", statement.c_str());
        printDiagnostics(SQL_HANDLE_STMT, stmt);
        return false;
    }
    // One fetched row. Row-wise binding finds row i by adding i * sizeof(Row) to the addresses
    // bound for row 0, so each value and its indicator must lie in this struct.
    struct Row {
        SQLWCHAR schema[kNameBytes / 2];
        SQLLEN schemaIndicator;
        SQLWCHAR table[kNameBytes / 2];
        SQLLEN tableIndicator;
        SQLCHAR type[2];
        SQLLEN typeIndicator;
    };
    // The driver writes straight into this vector, so it must not be resized while the columns are
    // bound.
    std::vector<Row> rows(kFetchRows);
    SQLUSMALLINT status[kFetchRows];
    SQLULEN fetched = 0;
    tables->reserve(kFetchRows);
    // These attributes turn SQLFetch into a block fetch of up to 50 rows. With 120 tables the
    // fetches give 50, 50 and 20 rows, and the next one returns SQL_NO_DATA.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kFetchRows), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    // Only the addresses of the first row are bound; the driver works out the others from the row
    // size set above.
    bool bound = SQL_SUCCEEDED(SQLBindCol(stmt, 1, SQL_C_WCHAR, rows[0].schema, kNameBytes, &rows[0].schemaIndicator)) &&
                 SQL_SUCCEEDED(SQLBindCol(stmt, 2, SQL_C_WCHAR, rows[0].table, kNameBytes, &rows[0].tableIndicator)) &&
                 SQL_SUCCEEDED(SQLBindCol(stmt, 3, SQL_C_CHAR, rows[0].type, 2, &rows[0].typeIndicator));
    if (!bound) {
        log_printf(LOG_ERROR, "Error binding columns to fetch table names.\n");
        printDiagnostics(SQL_HANDLE_STMT, stmt);
        *complete = false;
    }
    // If binding failed, the loop is never entered and this value stays, so no second error is
    // reported below.
    SQLRETURN rc = SQL_NO_DATA;
    while (bound && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
        for (SQLULEN i = 0; i < fetched; ++i) {
            // A row that could not be read does not stop the block. It clears *complete, which
            // makes the run end with status 1, while the rows around it are still measured.
            if (status[i] == SQL_ROW_SUCCESS) {
                Table t;
                t.schema = wideFromBuffer(rows[i].schema, rows[i].schemaIndicator);
                t.name = wideFromBuffer(rows[i].table, rows[i].tableIndicator);
                // type holds one letter and its terminator, hence the length of 2 in its binding.
                t.type = rows[i].typeIndicator == SQL_NULL_DATA ? ' ' : static_cast<char>(rows[i].type[0]);
                tables->push_back(t);
            } else if (status[i] != SQL_ROW_NOROW) {
                log_printf(LOG_ERROR, "Error fetching a single row.\n");
                *complete = false;
            }
        }
    }
    // Tells an ordinary end of data from a fetch that failed, as both leave the loop.
    if (bound && rc != SQL_NO_DATA) {
        log_printf(LOG_ERROR, "Error fetching table names.\n");
        printDiagnostics(SQL_HANDLE_STMT, stmt);
        *complete = false;
    }
    // stmt is used again by singleRowQuery and intColumnQuery, which expect single rows. The
    // bindings, status and fetched also point to locals of this method, so leaving them set would
    // let a later fetch write to memory that is gone.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    endTransaction(true);
    return true;
}

// Loads the whole character set list or none of it. It returns no status: after a failure the list
// is empty and the run goes on without it.
void Run::loadCharacterSets()
{
    SQLHSTMT s;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s))) {
        log_printf(LOG_ERROR, "get_character_sets(): couldn't allocate statement handle.\n");
        return;
    }
    const char *query = "select id, name, is_fixed_width, octets_per_character, is_ascii7_up_to_127, "
                        "has_full_unicode, num_translation_ranges, codepoint_for_unknown, inherits_from from "
                        "sys.oxa_character_set order by id";
    bool ok = true;
    if (!SQL_SUCCEEDED(SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>(query)), SQL_NTS))) {
        // State 42S02 means the table does not exist, and that case passes without a message.
        // Other errors are printed.
        SQLCHAR state[6] = "";
        SQLINTEGER native;
        SQLSMALLINT length;
        // Only the state matters here, so the message buffer can be tiny; a cut message still
        // counts as success for SQL_SUCCEEDED.
        SQLCHAR message[8];
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, message, sizeof message, &length)))
            log_printf(LOG_ERROR, "select from oxa_character_set failed and couldn't get error information.\n");
        else if (strcmp(reinterpret_cast<char *>(state), "42S02") != 0)
            printDiagnostics(SQL_HANDLE_STMT, s);
        ok = false;
    }
    while (ok) {
        SQLRETURN rc = SQLFetch(s);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            printDiagnostics(SQL_HANDLE_STMT, s);
            ok = false;
            break;
        }
        TabInfoCharset cs;
        SQLWCHAR name[kNameBytes / 2] = {};
        SQLLEN indicator = 0, nameIndicator = 0;
        // The order must follow the select list from its third column on: index 0 reads column 3,
        // is_fixed_width, and index 6 reads column 9, inherits_from. A column added to the query
        // needs an entry here and a higher loop bound.
        int *numbers[] = {&cs.isFixedWidth, &cs.octetsPerCharacter, &cs.isAscii7UpTo127, &cs.hasFullUnicode,
                          &cs.numTranslationRanges, &cs.codepointForUnknown, &cs.inheritsFrom};
        // Columns are read in rising order, as ODBC drivers may refuse SQLGetData for a column
        // before the last one read.
        bool read = SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &cs.id, 0, &indicator)) &&
                    SQL_SUCCEEDED(SQLGetData(s, 2, SQL_C_WCHAR, name, sizeof name, &nameIndicator));
        for (SQLUSMALLINT i = 0; read && i < 7; ++i)
            read = SQL_SUCCEEDED(SQLGetData(s, static_cast<SQLUSMALLINT>(i + 3), SQL_C_SLONG, numbers[i], 0, &indicator));
        if (!read) {
            log_printf(LOG_ERROR, "SQLGetData() failed when fetching character sets.\n");
            ok = false;
            break;
        }
        cs.name = wideFromBuffer(name, nameIndicator);
        charsets.push_back(cs);
    }
    // The handle is freed before the transaction ends, so no cursor of this query is open by then.
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    endTransaction(ok);
    if (!ok)
        charsets.clear();
}

// The catalog of a server that gives 18 columns has no character sets; the
// dictionary has them, as the driver's own catalog query reads them.
void Run::readCharsetsFromDictionary(const Table &t, std::vector<TabInfoColumn> *columns)
{
    // The query is worthwhile only if the table has a CHAR or VARCHAR column and the character set
    // list was loaded. Without that list an id could not be looked up.
    bool wanted = false;
    for (const TabInfoColumn &c : *columns)
        wanted |= c.type == SQL_CHAR || c.type == SQL_VARCHAR;
    if (!wanted || charsets.empty())
        return;
    SQLHSTMT s;
    // Failures in this method are silent and do not fail the table: columns not reached keep the
    // character set they had.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)))
        return;
    // The ordinals in *columns come from SQLColumnsW and start at 1, so seq + 1 makes the two
    // comparable: seq 0 is ordinal 1. The names are compared as quoted literals, with no pattern
    // matching, so they need doubled quotes and not escapedPattern.
    std::u16string query = u"select c.seq + 1, c.charset from sys.oxa_column c, sys.oxa_table t, sys.oxa_schema s "
                           u"where c.table_id = t.id and t.schema_id = s.id and s.name = " +
                           tabinfo_quoted_literal(t.schema) + u" and t.name = " + tabinfo_quoted_literal(t.name);
    bool ok = SQL_SUCCEEDED(SQLExecDirectW(s, wideArg(query), SQL_NTS));
    while (ok && SQL_SUCCEEDED(SQLFetch(s))) {
        SQLINTEGER ordinal = 0, charset = -1;
        SQLLEN i1 = 0, i2 = 0;
        if (!SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &ordinal, 0, &i1)) ||
            !SQL_SUCCEEDED(SQLGetData(s, 2, SQL_C_SLONG, &charset, 0, &i2)))
            break;
        // Rows are matched by ordinal, not by position, so this query needs no order. i2 belongs
        // to the charset read; a null leaves the column as it was.
        for (TabInfoColumn &c : *columns)
            if (c.ordinal == ordinal && (c.type == SQL_CHAR || c.type == SQL_VARCHAR) && i2 != SQL_NULL_DATA)
                c.charset = charset;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    endTransaction(ok);
}

// Reads a table's columns from the catalog, completes their character sets, then works out the NRB
// sizes. It returns false if the catalog cannot be read or if one column has no NRB size, because
// the record length would then be incomplete. It uses its own statement handle, freed before the
// dictionary query runs.
bool Run::getColumnTypes(const Table &t, std::vector<TabInfoColumn> *columns)
{
    columns->clear();
    SQLHSTMT s;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s))) {
        log_printf(LOG_ERROR, "get_column_types(): couldn't allocate statement handle.\n");
        return false;
    }
    const std::string shown = t.shown();
    // These strings must be named variables: wideArg returns pointers into them that SQLColumnsW
    // still reads.
    std::u16string schema = escapedPattern(t.schema), table = escapedPattern(t.name), all = u"%";
    bool ok = true;
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLColumnsW(s, nullptr, 0, wideArg(schema), SQL_NTS, wideArg(table), SQL_NTS, wideArg(all),
                                   SQL_NTS))) {
        log_printf(LOG_ERROR, "SQLColumnsW() failed for table %s\n", shown.c_str());
        ok = false;
    } else if (!SQL_SUCCEEDED(SQLNumResultCols(s, &count))) {
        log_printf(LOG_ERROR, "Failed to count columns in result set of SQLColumnsW() for table %s\n", shown.c_str());
        ok = false;
    }
    while (ok) {
        SQLRETURN rc = SQLFetch(s);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            ok = false;
            break;
        }
        // All targets are declared inside the loop, so each row starts from zero and charset from
        // -1, and nothing carries over from the column before.
        TabInfoColumn c;
        SQLWCHAR name[kNameBytes / 2] = {};
        SQLLEN ind = 0, nameInd = 0;
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLINTEGER size = 0, ordinal = 0, charset = -1;
        // The numbers are positions in the SQLColumns result: 4 name, 5 type, 7 size, 9 decimal
        // digits, 11 nullable, 17 ordinal. They are listed in rising order for SQLGetData.
        struct Read {
            SQLUSMALLINT column;
            SQLSMALLINT ctype;
            void *target;
            SQLLEN length;
        } reads[] = {{4, SQL_C_WCHAR, name, sizeof name}, {5, SQL_C_SSHORT, &type, 0},
                     {7, SQL_C_SLONG, &size, 0},          {9, SQL_C_SSHORT, &digits, 0},
                     {11, SQL_C_SSHORT, &nullable, 0},    {17, SQL_C_SLONG, &ordinal, 0},
                     {static_cast<SQLUSMALLINT>(count), SQL_C_SLONG, &charset, 0}};
        // The standard result has 18 columns. If the driver gives more, the last one is taken as
        // the character set: with 19 columns, all seven entries are read and the seventh reads
        // column 19. With 18, six are read and charset stays -1 for the dictionary to fill.
        size_t n = count > 18 ? 7 : 6;
        for (size_t i = 0; i < n && ok; ++i) {
            // The name keeps its own indicator, because the later reads overwrite ind before
            // wideFromBuffer needs it.
            SQLLEN *indicator = reads[i].column == 4 ? &nameInd : &ind;
            if (!SQL_SUCCEEDED(SQLGetData(s, reads[i].column, reads[i].ctype, reads[i].target, reads[i].length, indicator))) {
                log_printf(LOG_ERROR, "Couldn't get column %d of metadata for table %s\n", reads[i].column,
                           shown.c_str());
                ok = false;
            } else if (*indicator == SQL_NULL_DATA && reads[i].column == count && count > 18) {
                charset = -1;
            }
        }
        if (!ok)
            break;
        c.name = wideFromBuffer(name, nameInd);
        c.type = type;
        c.size = size;
        c.digits = digits;
        c.nullable = nullable;
        c.ordinal = ordinal;
        c.charset = charset;
        columns->push_back(c);
    }
    // The diagnostics live on s, so they are printed before it is freed.
    if (!ok)
        printDiagnostics(SQL_HANDLE_STMT, s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    endTransaction(ok);
    if (!ok)
        return false;
    if (count <= 18)
        readCharsetsFromDictionary(t, columns);
    // The sizes come last because the size of a CHAR or VARCHAR column can depend on its character
    // set, which may have been filled in only just above.
    for (size_t i = 0; i < columns->size(); ++i) {
        TabInfoColumn &c = (*columns)[i];
        bool unknown = false;
        c.nrbSize = tabinfo_nrb_size(c, charsets, &unknown);
        if (unknown)
            log_printf(LOG_ERROR, "Warning: unknown charset %d\n", c.charset);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It adds the type number to the log; the table is given up below in either case.
        if (c.nrbSize == 0 && tabinfo_type_text(c, charsets).rfind("(unknown type", 0) == 0)
            log_printf(LOG_ERROR, "Unknown type %d\n", c.type);
        if (c.nrbSize == 0) {
            log_printf(LOG_ERROR, "Couldn't get NRB size for column %d of table %s\n", static_cast<int>(i + 1),
                       shown.c_str());
            return false;
        }
    }
    return true;
}

// Runs a statement that returns one row of 64-bit integers.
bool Run::singleRowQuery(const std::u16string &statement, std::vector<long long> *values, const Table &t,
                         const char *executeError, const char *bindError, const char *fetchError)
{
    const std::string shown = t.shown();
    bool ok = true;
    // One indicator for each value. Both vectors keep their size until the columns are unbound,
    // since the driver holds pointers into them.
    std::vector<SQLLEN> indicators(values->size());
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, wideArg(statement), SQL_NTS))) {
        log_printf(LOG_ERROR, executeError, shown.c_str());
        ok = false;
    }
    for (size_t i = 0; ok && i < values->size(); ++i) {
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_SBIGINT, &(*values)[i], 0,
                                      &indicators[i]))) {
            if (values->size() > 1)
                log_printf(LOG_ERROR, bindError, static_cast<int>(i + 1), shown.c_str());
            else
                log_printf(LOG_ERROR, bindError, shown.c_str());
            ok = false;
        }
    }
    if (ok && !SQL_SUCCEEDED(SQLFetch(stmt))) {
        log_printf(LOG_ERROR, fetchError, shown.c_str());
        ok = false;
    }
    // A null stores no number, so it must be treated as a failure and not be passed on as a total.
    for (size_t i = 0; ok && i < values->size(); ++i)
        if (indicators[i] == SQL_NULL_DATA) {
            if (values->size() > 1 || strstr(fetchError, "variable-width"))
                log_printf(LOG_ERROR,
                           "Query to get total variable-width column length for %s returned a null. This shouldn't "
                           "happen.\n",
                           shown.c_str());
            else
                log_printf(LOG_ERROR, fetchError, shown.c_str());
            ok = false;
        }
    // The diagnostics are read here, before the SQLFreeStmt calls below can replace them.
    if (!ok)
        printDiagnostics(SQL_HANDLE_STMT, stmt);
    // The bound addresses belong to the caller's vector and to indicators. Unbinding them keeps
    // the next query on stmt from writing there, and intColumnQuery relies on finding no bound
    // columns.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    endTransaction(ok);
    return ok;
}

// Collects the figures for one table in up to three steps: the column list, one query for the
// variable-width totals, and one for the row count. Each later step needs the one before to
// succeed. The two data queries end their own transactions, so they may see different states of a
// table that is being changed.
bool Run::measure(const Table &t, std::vector<TabInfoColumn> *columns, long long *recordLength, long long *rows,
                  long long *varSize, int *varColumns)
{
    if (!getColumnTypes(t, columns)) {
        log_printf(LOG_ERROR, "Failed to get column types for %s.\n", t.shown().c_str());
        return false;
    }
    *recordLength = tabinfo_record_length(*columns);
    // Names go in as quoted identifiers, so mixed case, blanks and inner quotes survive in the
    // statement.
    const std::u16string from = tabinfo_quoted_identifier(t.schema) + u"." + tabinfo_quoted_identifier(t.name);
    std::u16string select = u"select ";
    // Holds pointers into *columns, which stay valid because no column is added after this point.
    std::vector<TabInfoColumn *> variable;
    for (TabInfoColumn &c : *columns) {
        if (c.type != SQL_VARCHAR && c.type != SQL_VARBINARY)
            continue;
        // VARBINARY is measured in bytes on all servers. VARCHAR is measured in bytes from version
        // 06.02.0000 on and in characters before that.
        const char16_t *length = c.type == SQL_VARBINARY || newServer ? u"octet_length" : u"char_length";
        // Each value is rounded up to a multiple of 4 before summing, not the sum afterwards:
        // lengths 5 and 8 give 8 + 8 = 16, and length 0 stays 0. The sum over an empty table or
        // over nulls alone is null, which coalesce turns into 0.
        select += (variable.empty() ? u"" : u", ") + std::u16string(u"coalesce(sum(((") + length + u"(" +
                  tabinfo_quoted_identifier(c.name) + u") + 3) / 4) * 4), 0) ";
        variable.push_back(&c);
    }
    *varColumns = static_cast<int>(variable.size());
    *varSize = 0;
    // Without a variable-width column the select list would be empty and the statement invalid, so
    // the query is skipped and the total stays 0.
    if (!variable.empty()) {
        std::vector<long long> totals(variable.size());
        if (!singleRowQuery(select + u" from " + from, &totals, t,
                            "Couldn't execute selection of variable width columns from %s.\n",
                            "Couldn't bind column %d when fetching total variable-width column length for %s.\n",
                            "Couldn't get total variable-width column length for %s.\n"))
            return false;
        // totals has the order of the select list, which was built in step with variable, so equal
        // indexes mean the same column.
        for (size_t i = 0; i < variable.size(); ++i) {
            variable[i]->varTotal = totals[i];
            *varSize += totals[i];
        }
    }
    std::vector<long long> count(1);
    if (!singleRowQuery(u"select count(*) from " + from, &count, t, "Couldn't select row count from %s\n",
                        "Couldn't bind column for row count for table %s.\n",
                        "Fetch from select of row count failed for %s.\n"))
        return false;
    *rows = count[0];
    // Printed here, once varTotal is filled in, so the column table comes before the record length
    // and sizes that main prints for the same table.
    if (opt.verbosity >= 2)
        printColumnTable(t, *columns, *varColumns, *rows);
    return true;
}

// Serves both the -c run and the verbose reports. A negative varColumns or rows means not
// measured, and that part of the heading is left out.
void Run::printColumnTable(const Table &t, const std::vector<TabInfoColumn> &columns, int varColumns, long long rows)
{
    const char *kind = t.type == 'T' ? "Table" : t.type == 'V' ? "View" : t.type == 'S' ? "System table" : "";
    int n = static_cast<int>(columns.size());
    printf("\n%s %s, %d column%s", kind, t.shown().c_str(), n, n == 1 ? "" : "s");
    if (varColumns >= 0)
        printf(" (%d varchar%s)", varColumns, varColumns == 1 ? "" : "s");
    if (rows >= 0)
        printf(", %lld row%s\n", rows, rows == 1 ? "" : "s");
    else
        printf("\n");
    printf("%-4s | %-5s | %-32s | %s\n", "Col", "Size", "Name", "Type");
    printf("-----+-------+----------------------------------+----------------------------\n");
    for (const TabInfoColumn &c : columns) {
        printf("%4d | %5d | %s | %s", c.ordinal, c.nrbSize, padded(c.name, 32).c_str(),
               tabinfo_type_text(c, charsets).c_str());
        // With -c no totals were queried, so varTotal is still -1 and the line ends after the
        // type.
        if ((c.type == SQL_VARCHAR || c.type == SQL_VARBINARY) && c.varTotal >= 0)
            printf(" (%s)\n", size(c.varTotal, false).c_str());
        else
            printf("\n");
    }
}

// Reads the first integer column of a query; with bySeq the rows are read
// while the second column rises and *group tells which group they came from.
bool Run::intColumnQuery(const std::u16string &statement, std::vector<int> *values,
                         const char *executeError, const char *fetchError, bool bySeq, int *group)
{
    // The values are read with SQLGetData, so nothing is bound and there is nothing to unbind at
    // the end. fetchError must hold one %d, which receives the return code, or -1 when reading a
    // cell failed.
    bool ok = SQL_SUCCEEDED(SQLExecDirectW(stmt, wideArg(statement), SQL_NTS));
    if (!ok) {
        log_printf(LOG_ERROR, "%s", executeError);
        printDiagnostics(SQL_HANDLE_STMT, stmt);
    }
    int previous = 0;
    bool first = true;
    while (ok) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            log_printf(LOG_ERROR, fetchError, static_cast<int>(rc));
            printDiagnostics(SQL_HANDLE_STMT, stmt);
            ok = false;
            break;
        }
        // With bySeq the statement must return its four columns in the order the cells are used
        // below.
        SQLINTEGER cells[4] = {};
        SQLLEN ind = 0;
        int wanted = bySeq ? 4 : 1;
        for (int i = 0; i < wanted; ++i)
            if (!SQL_SUCCEEDED(SQLGetData(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_SLONG, &cells[i], 0, &ind))) {
                log_printf(LOG_ERROR, fetchError, -1);
                ok = false;
            }
        if (!ok)
            break;
        if (!bySeq) {
            values->push_back(cells[0]);
            continue;
        }
        // Rows: schema id, table id, seq, slab id; only the first group counts.
        if (!first && cells[2] <= previous)
            break;
        // The first row decides the group: 0 for rows of the table itself, 1 for rows of its
        // schema, 2 for rows where both ids are -1. For (-1, 57, 1, 3), (-1, 57, 2, 4), (9, -1, 1,
        // 5), the third row's seq 1 is not above 2, so reading stops with slabs 3 and 4 and group
        // 0. Without rows *group is unchanged.
        if (first)
            *group = cells[1] != -1 ? 0 : cells[0] != -1 ? 1 : 2;
        first = false;
        previous = cells[2];
        values->push_back(cells[3]);
    }
    // Reading may stop before the end of the result, so the cursor must be closed before stmt can
    // run another statement.
    SQLFreeStmt(stmt, SQL_CLOSE);
    endTransaction(ok);
    return ok;
}

// Prints the slabs a table uses and those available to it. It returns nothing: if either query
// fails, the error is logged, both lines are left out and the exit status does not change.
void Run::printSlabs(const Table &t)
{
    const std::u16string schema = tabinfo_quoted_literal(t.schema), table = tabinfo_quoted_literal(t.name);
    std::vector<int> used, available;
    int group = -1;
    if (!intColumnQuery(u"select distinct(f.partition_id) from sys.oxa_ftable f, sys.oxa_table t, sys.oxa_schema s "
                        u"where f.table_id = t.id and t.schema_id = s.id and s.name = " +
                            schema + u" and t.name = " + table + u" and first_ptr <> -1 and last_ptr <> -1",
                        &used, "Couldn't select from OXA_FTABLE.\n",
                        "SQLFetch() for select from OXA_FTABLE returned %d\n", false, &group))
        return;
    // The three parts give the slabs set for the table, for its schema and for neither, with -1
    // for the id that does not apply. The descending order puts ids above -1 first, so table rows
    // precede schema rows and the rest come last. intColumnQuery relies on this order to take just
    // the most specific group.
    if (!intColumnQuery(u"select * from ((select -1, sl.table_id, sl.seq, sl.slab_id from oxa_slabs sl, oxa_schema s, "
                        u"oxa_table t where s.id = t.schema_id and t.id = sl.table_id and t.name = " +
                            table + u" and s.name = " + schema +
                            u") union (select sl.schema_id, -1, sl.seq, sl.slab_id from oxa_slabs sl, oxa_schema s "
                            u"where s.id = sl.schema_id and s.name = " +
                            schema +
                            u") union (select schema_id, table_id, seq, slab_id from oxa_slabs where schema_id = -1 "
                            u"and table_id = -1) )x (schema_id, table_id, seq, slab_id) order by table_id desc, "
                            u"schema_id desc, seq",
                        &available, "Couldn't select from OXA_SLABS.\n",
                        "SQLFetch() for select from OXA_SLABS returned %d\n", true, &group))
        return;
    // An empty list means different things in the two lines, so the caller supplies the word: none
    // for used slabs, all for available ones.
    auto list = [](const std::vector<int> &ids, const char *none) {
        if (ids.empty())
            return std::string(none);
        std::string text;
        for (size_t i = 0; i < ids.size(); ++i)
            text += std::to_string(ids[i]) + (i + 1 < ids.size() ? ", " : "");
        return text;
    };
    printf("Using slabs: %s\nAvailable slabs: %s%s\n", list(used, "none").c_str(), list(available, "all").c_str(),
           group == 2 ? " (system-wide default)" : group == 1 ? " (schema-wide default)" : "");
}

// Returns 2 if the run could not be set up, 1 if some table could not be read or measured, and 0
// otherwise. A table that fails is skipped and the rest are still reported.
int Run::main()
{
    if (!connect())
        return 2;
    std::vector<Table> tables;
    bool complete = true;
    // Without the table list the run has nothing to report: a set-up failure.
    if (!selectTables(&tables, &complete))
        return 2;
    // Must come before the loop, since getColumnTypes needs the list for each table.
    if (newServer)
        loadCharacterSets();
    bool failed = !complete;
    bool heading = false;
    int processed = 0;
    long long total = 0;
    for (const Table &t : tables) {
        ++processed;
        std::vector<TabInfoColumn> columns;
        // With -c the table is never measured, so no statement reads the table's own rows.
        if (opt.columnsOnly) {
            if (!getColumnTypes(t, &columns)) {
                log_printf(LOG_ERROR, "Failed to get column types for table %s\n", t.shown().c_str());
                failed = true;
            } else {
                printColumnTable(t, columns, -1, -1);
            }
            // Flushing after each table makes its result visible while the next one is measured,
            // even when stdout is a pipe or a file.
            fflush(stdout);
            continue;
        }
        long long recordLength = 0, rows = 0, varSize = 0;
        int varColumns = 0;
        if (!measure(t, &columns, &recordLength, &rows, &varSize, &varColumns)) {
            failed = true;
            fflush(stdout);
            continue;
        }
        // Each row counts its fixed record length plus 4, and the variable-width bytes are added
        // once for the table. With record length 20, 1000 rows and 3000 variable bytes this gives
        // 24 * 1000 + 3000 = 27000.
        long long tableSize = (recordLength + 4) * rows + varSize;
        // Tables that failed never get here, so the total covers the measured ones only.
        total += tableSize;
        const std::string name = t.shown();
        if (opt.verbosity == 0) {
            printf("%s %s (%c)\n", size(tableSize, true).c_str(), name.c_str(), t.type);
        } else if (opt.verbosity == 1) {
            // The heading waits for the first table that was measured, so a run without one prints
            // no heading.
            if (!heading)
                printf("%*s %5s %12s %*s %s\n", opt.humanSizes ? 8 : 20, "Size", "RecSz", "Rows",
                       opt.humanSizes ? 8 : 12, "VColSz", "Name");
            heading = true;
            printf("%s %5lld %12lld ", size(tableSize, true).c_str(), recordLength, rows);
            // This column is 12 wide in bytes, not the 20 that size() would use, to match its
            // heading.
            if (opt.humanSizes)
                printf("%s", tabinfo_size_text(varSize, true, 8).c_str());
            else
                printf("%12lld", varSize);
            printf(" %s (%c)\n", name.c_str(), t.type);
        } else {
            printf("Fixed record length: %lld\n", recordLength);
            printf("Row count: %lld\n", rows);
            printf("Total variable-width column size: %s\nTable size: %s\n", size(varSize, false).c_str(),
                   size(tableSize, false).c_str());
            // Slabs are looked up for base tables only, not for views or system tables.
            if (opt.verbosity >= 3 && t.type == 'T')
                printSlabs(t);
        }
        fflush(stdout);
    }
    // processed counts tables tried, not tables measured, so this message means the selection was
    // empty. It does not change the exit status.
    if (processed == 0)
        log_printf(LOG_ERROR, "No matching tables.\n");
    if (opt.printTotal && !opt.columnsOnly) {
        if (opt.verbosity >= 2)
            printf("\n");
        printf("%s total\n", size(total, true).c_str());
    }
    return failed ? 1 : 0;
}

} // namespace

int tabinfo_main(int argc, char **argv)
{
    // Must come before text is converted or tested with isprint, as both depend on the locale;
    // without it the program would run in the "C" locale.
    setlocale(LC_ALL, "");
    print_tool_banner(TOOL_DESC_TABINFO);
    if (argc <= 1) {
        usage(stdout);
        return 0;
    }
    try {
        TabInfoOptions opt;
        int c;
        while ((c = getopt(argc, argv, "s:u:p:thbvTVSX:c")) != -1) {
            switch (c) {
            case 's':
                // Copied before the argument is altered in place below, so opt.server keeps the
                // full string for the login.
                opt.server = optarg;
                opt.haveServer = true;
                // A whole connection string keeps its password out of the
                // process list, as -p does.
                connstr_blank_braced_passwords(optarg);
                break;
            case 'u': opt.user = optarg; opt.haveUser = true; break;
            case 'p':
                // The copy must come first, because the argument is then overwritten with zeros to
                // keep the password out of the process list.
                opt.password = optarg;
                memset(optarg, 0, strlen(optarg));
                break;
            case 't': opt.printTotal = true; break;
            // Takes effect as soon as it is met, so -h works without -s and -u, and options after
            // it are not looked at.
            case 'h': usage(stdout); return 0;
            case 'b': opt.humanSizes = false; break;
            // Repeats add up: -vvv and -v -v -v both give 3.
            case 'v': ++opt.verbosity; break;
            // -T, -V and -S can be combined; each sets its own flag and switches off the default
            // of all types.
            case 'T': opt.baseTables = true; opt.allTypes = false; break;
            case 'V': opt.views = true; opt.allTypes = false; break;
            case 'S': opt.systemTables = true; opt.allTypes = false; break;
            case 'X': opt.excludes.push_back(optarg); break;
            case 'c': opt.columnsOnly = true; break;
            default:
                log_printf(LOG_ERROR, "Unknown option -%c\n", optopt);
                return 2;
            }
        }
        // Tests the flag and not the text, so an empty argument to -s counts as given.
        if (!opt.haveServer) {
            log_printf(LOG_ERROR, "No server name specified.\n");
            usage(stderr);
            return 2;
        }
        if (!opt.haveUser) {
            log_printf(LOG_ERROR, "No user name specified.\n");
            usage(stderr);
            return 2;
        }
        // After the loop optind is the index of the first argument that is not an option; the rest
        // are table patterns.
        for (int i = optind; i < argc; ++i)
            opt.patterns.push_back(argv[i]);
        Run run(opt);
        int status = run.main();
        // Done only after the run, as connect reads the password through the reference to opt.
        std::fill(opt.password.begin(), opt.password.end(), '\0');
        return status;
    } catch (const std::bad_alloc &) {
        // Memory failures anywhere in the run end here with status 2, after the Run and its
        // handles have been destroyed.
        log_printf(LOG_ERROR, "Out of memory.\n");
        return 2;
    }
}
