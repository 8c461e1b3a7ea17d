// Quoting of literals and identifiers, and the folding of possibly quoted,
// possibly schema-qualified table names.
#include "libs/ie/iequoting.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns table names as typed into folded parts and into quoted SQL text. Unquoted characters are
// uppercased and quoted ones kept, and quoting doubles each embedded quote, so a folded name
// survives the round trip. Functions that give back a char pointer hand over strdup memory the
// caller must free; the std::string ones free their intermediates. A failed allocation shows as
// null or -4, except in SqlLiteral, SqlIdentifier and SchemaOfPrefix, which fall back to an empty
// value.
char *ImpExpQuoteString(const char *text, char quote)
{
    std::string out(1, quote);
    for (const char *p = text ? text : ""; *p; ++p) {
        out.push_back(*p);
        if (*p == quote)
            out.push_back(quote);
    }
    out.push_back(quote);
    return strdup(out.c_str());
}

char *ImpExpQuoteLiteral(const char *text) { return ImpExpQuoteString(text, '\''); }

char *ImpExpQuoteIdentifier(const char *text) { return ImpExpQuoteString(text, '"'); }

// Works on a slice of text, ending at length or at an earlier null byte. Quotes are dropped and
// decide the case: ab"Cd" gives ABCd. Null comes back only when strdup fails.
char *FoldNamePart(const char *text, int32_t length)
{
    std::string out;
    bool quoted = false;
    for (int32_t i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (c == '"') {
            // Inside quotes a doubled quote stands for one.
            if (quoted && i + 1 < length && text[i + 1] == '"') {
                out.push_back('"');
                ++i;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        out.push_back(quoted ? c : static_cast<char>(toupper(static_cast<unsigned char>(c))));
    }
    return strdup(out.c_str());
}

int16_t SplitQualifiedName(const char *text, char **schema, char **table)
{
    *schema = nullptr;
    *table = nullptr;
    if (!text)
        text = "";
    bool quoted = false;
    const char *dot = nullptr;
    for (const char *p = text; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == '.' && !quoted) {
            dot = p;
            break;
        }
    }
    int32_t length = static_cast<int32_t>(strlen(text));
    if (dot) {
        *schema = FoldNamePart(text, static_cast<int32_t>(dot - text));
        *table = FoldNamePart(dot + 1, length - static_cast<int32_t>(dot - text) - 1);
        if (!*schema || !*table) {
            free(*schema);
            free(*table);
            *schema = *table = nullptr;
            return -4;
        }
    } else {
        *table = FoldNamePart(text, length);
        if (!*table)
            return -4;
    }
    return 0;
}

std::string SqlLiteral(const char *text)
{
    char *q = ImpExpQuoteLiteral(text);
    std::string out = q ? q : "''";
    free(q);
    return out;
}

std::string SqlIdentifier(const char *text)
{
    char *q = ImpExpQuoteIdentifier(text);
    std::string out = q ? q : "\"\"";
    free(q);
    return out;
}

// The quotes stay in the word because the later split and folding still need them: from my."a b" x
// it takes my."a b".
std::string TableNameWord(const char *text)
{
    if (!text)
        return std::string();
    const char *p = text;
    while (*p && isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char *start = p;
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (!quoted && isspace(static_cast<unsigned char>(*p)))
            break;
    }
    return std::string(start, static_cast<size_t>(p - start));
}

int16_t SplitTableName(const char *text, std::string *schema, std::string *table)
{
    char *s = nullptr, *t = nullptr;
    if (SplitQualifiedName(TableNameWord(text).c_str(), &s, &t) != 0)
        return -4;
    *schema = s ? s : "";
    *table = t;
    free(s);
    free(t);
    return 0;
}

int16_t QuoteTableName(const char *text, std::string *quoted)
{
    std::string schema, table;
    if (SplitTableName(text, &schema, &table) != 0)
        return -4;
    *quoted = schema.empty() ? SqlIdentifier(table.c_str())
                             : SqlIdentifier(schema.c_str()) + "." + SqlIdentifier(table.c_str());
    return 0;
}

// A null or empty name gives an allocated empty string, not null, so the prefix can be put before
// a table name unconditionally; app gives "APP". with its dot.
int16_t MakeSchemaPrefix(const char *schema_name, char **prefix)
{
    *prefix = nullptr;
    std::string out;
    if (schema_name && *schema_name) {
        char *folded = FoldNamePart(schema_name, static_cast<int32_t>(strlen(schema_name)));
        if (!folded)
            return -4;
        out = SqlIdentifier(folded) + ".";
        free(folded);
    }
    *prefix = strdup(out.c_str());
    return *prefix ? 0 : -4;
}

// Undoes MakeSchemaPrefix: the last dot goes, then folding removes the quotes and keeps the case
// inside them.
std::string SchemaOfPrefix(const char *prefix)
{
    if (!prefix || !*prefix)
        return std::string();
    size_t length = strlen(prefix);
    if (prefix[length - 1] == '.')
        --length;
    char *folded = FoldNamePart(prefix, static_cast<int32_t>(length));
    std::string out = folded ? folded : "";
    free(folded);
    return out;
}
