// Quoting of literals and identifiers, and the folding of possibly quoted,
// possibly schema-qualified table names.
#include "libs/ie/iequoting.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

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
