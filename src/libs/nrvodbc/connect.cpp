/*
 * Looks up one keyword in an ODBC connection string. A single scan walks the items from left to
 * right and parses even those it does not want; a thin wrapper turns its result into text that the
 * caller owns.
 */
#include "libs/nrvodbc/connect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include <sql.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/profile.h"

namespace {

char *dup_text(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = strlen(s);
    // The copy comes from malloc, so its owner releases it with free.
    char *out = static_cast<char *>(malloc(n + 1));
    if (out)
        memcpy(out, s, n + 1);
    return out;
}

} // namespace

bool find_connection_keyword(const char *text, const char *keyword, std::string *value)
{
    const char *p = text ? text : "";
    size_t klen = strlen(keyword);
    while (*p) {
        while (*p == ' ' || *p == ';')
            ++p;
        const char *key = p;
        while (*p && *p != '=' && *p != ';')
            ++p;
        const char *key_end = p;
        while (key_end > key && key_end[-1] == ' ')
            --key_end;
        bool match = static_cast<size_t>(key_end - key) == klen && strncasecmp(key, keyword, klen) == 0;
        std::string v;
        // The value is parsed even when the key did not match, because the scan must step over a
        // ';' inside braces: in "A={x;UID=y};UID=z" the UID found is z.
        if (*p == '=') {
            ++p;
            if (*p == '{') {
                // A braced value runs to the brace that closes it; "}}"
                // inside stands for one "}".
                ++p;
                while (*p) {
                    if (*p == '}') {
                        if (p[1] == '}') {
                            v += '}';
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    v += *p++;
                }
                while (*p && *p != ';')
                    ++p;
            } else {
                while (*p && *p != ';')
                    v += *p++;
            }
        }
        if (*p == ';')
            ++p;
        // The first match wins. An item without '=' matches with an empty value, and an empty key
        // never matches.
        if (match && key_end > key) {
            if (value)
                *value = v;
            return true;
        }
    }
    return false;
}

char *get_connection_attribute(const char *text, const char *keyword)
{
    std::string value;
    find_connection_keyword(text, keyword, &value);
    return dup_text(value.c_str());
}
