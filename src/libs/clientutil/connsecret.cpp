/*
 * Finds the values of password keys in a connection string and overwrites them in place.
 * connstr_password_ranges scans a copy and returns byte offsets, which connstr_blank_passwords
 * applies to the caller's own buffer; connstr_blank_braced_passwords first steps inside the outer
 * braces.
 */
#include "libs/clientutil/connsecret.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool is_password_key(const std::string &key)
{
    size_t b = key.find_first_not_of(" \t");
    size_t e = key.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    std::string k;
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (size_t i = b; i <= e; ++i)
        k.push_back(static_cast<char>(toupper(static_cast<unsigned char>(key[i]))));
    return k == "PWD" || k == "PASSWORD";
}

} // namespace

// In "UID=a;PWD={x;y}}z};DB=1" the result is [10, 18): braces included, up to the ";" that ends
// the pair. Braced values of other keys are skipped the same way, so a "PWD=" inside one is not
// taken for a key. Null gives no ranges.
std::vector<std::pair<size_t, size_t>> connstr_password_ranges(const char *connection_string)
{
    std::vector<std::pair<size_t, size_t>> ranges;
    const std::string s = connection_string ? connection_string : "";
    size_t i = 0, n = s.size();
    while (i < n) {
        size_t k = s.find_first_of("=;", i);
        if (k == std::string::npos || s[k] == ';') {
            i = k == std::string::npos ? n : k + 1;
            continue;
        }
        std::string key = s.substr(i, k - i);
        size_t v = k + 1;
        size_t first = s.find_first_not_of(" \t", v);
        size_t e;
        if (first != std::string::npos && s[first] == '{') {
            e = first + 1;
            while (e < n) {
                if (s[e] == '}') {
                    if (e + 1 < n && s[e + 1] == '}') {
                        e += 2;
                        continue;
                    }
                    ++e;
                    break;
                }
                ++e;
            }
            // An unclosed brace has run to the end of the string, and so does the range.
            size_t semi = s.find(';', e);
            e = semi == std::string::npos ? n : semi;
        } else {
            size_t semi = s.find(';', v);
            e = semi == std::string::npos ? n : semi;
        }
        if (is_password_key(key))
            ranges.emplace_back(v, e);
        i = e < n ? e + 1 : n;
    }
    return ranges;
}

void connstr_blank_passwords(char *connection_string, char fill)
{
    for (const auto &[start, end] : connstr_password_ranges(connection_string))
        memset(connection_string + start, fill, end - start);
}

void connstr_blank_braced_passwords(char *server, char fill)
{
    if (!server || server[0] != '{')
        return;
    size_t length = strlen(server);
    bool closed = length > 1 && server[length - 1] == '}';
    // The last value runs to the end of the text, so the outer brace is hidden or it would be
    // overwritten too.
    if (closed)
        server[length - 1] = '\0';
    connstr_blank_passwords(server + 1, fill);
    if (closed)
        server[length - 1] = '}';
}
