/*
 * Turns the text of a character option into a code point, a byte string or nothing, by the rule
 * that the caller names. The three tool rules go to parsers of their own, which read the locale's
 * encoding and can fail with a negative result. The console rules share one UTF-8 decoding and one
 * exit for empty text, and do not fail. The value is cleared first, so after a failure or an empty
 * field its kind is none.
 */
#include "libs/lulcommon/lul_charopt.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "libs/ziroduz/ravedevoz.h"

namespace {

// The text's characters in the locale's multibyte encoding; false at a
// sequence the locale cannot read.
bool locale_chars(const char *text, std::vector<int32_t> *chars)
{
    // After a false result chars still holds what was read before the bad sequence, so test the
    // result before the size.
    const size_t length = strlen(text);
    for (size_t at = 0; at < length;) {
        UcsError error = 0;
        const uint32_t cp = ucs_locale_next(text, length, &at, &error);
        if (error)
            return false;
        chars->push_back(int32_t(cp));
    }
    return true;
}

// Decoding errors are dropped, so this cannot fail, and a non-empty text gives at least one entry;
// chars[0] relies on that.
std::vector<int32_t> utf8_chars(const char *text)
{
    std::vector<int32_t> chars;
    const size_t length = strlen(text);
    for (size_t at = 0; at < length;) {
        // A byte that is no UTF-8 stands for itself.
        UcsError error = 0;
        chars.push_back(int32_t(ucs_utf8_next(text, length, &at, &error)));
    }
    return chars;
}

int code(lul_char_value *value, int32_t code_point)
{
    value->kind = lul_char_value::code;
    value->code_point = code_point;
    return 0;
}

int text(lul_char_value *value, const char *bytes)
{
    value->kind = lul_char_value::text;
    value->bytes = bytes;
    return 0;
}

// A single character wins over a number: "7" is the digit itself, code 55, while "65" is code 65.
// A lone backslash is likewise a character, not an unfinished escape.
int tool_rule(const char *arg, lul_char_value *value)
{
    std::vector<int32_t> chars;
    if (locale_chars(arg, &chars) && chars.size() == 1)
        return code(value, chars[0]);
    if (arg[0] == '\\') {
        static const struct {
            const char *text;
            int32_t code;
        } escapes[] = {{"\\n", 10}, {"\\r", 13}, {"\\\\", 92}, {"\\t", 9}};
        for (const auto &e : escapes)
            if (strcmp(arg, e.text) == 0)
                return code(value, e.code);
        return LUL_CHAR_BAD_CODE;
    }
    // strtoll would read an empty text as 0 with nothing left over, and it would pass as code 0.
    if (!*arg)
        return LUL_CHAR_BAD_CODE;
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(arg, &end, 0);
    // A code point is never negative nor beyond Unicode's range.
    if (errno || *end || v < 0 || v > 0x10FFFF)
        return LUL_CHAR_BAD_CODE;
    return code(value, int32_t(v));
}

int import_tool_rule(const char *arg, lul_char_value *value)
{
    const size_t length = strlen(arg);
    size_t used = 0;
    UcsError error = 0;
    // The first character is decoded even when a number follows, because used == length is what
    // tells a single character from a code.
    const uint32_t wc = length ? ucs_locale_next(arg, length, &used, &error) : 0;
    if (length == 0 || error || wc > 0xFFFF)
        return LUL_CHAR_BAD_CHARACTER;
    if (used == length)
        return code(value, int32_t(wc));
    const char *digits = arg;
    // A leading 0 does not mean octal here: "010" is 10, whereas tool_rule makes it 8.
    int base = 10;
    if (arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X')) {
        digits = arg + 2;
        base = 16;
    }
    char *end = nullptr;
    const long v = strtol(digits, &end, base);
    if (end == digits)
        return LUL_CHAR_BAD_CODE;
    return code(value, int32_t(v));
}

int export_tool_rule(const char *arg, lul_char_value *value)
{
    std::vector<int32_t> chars;
    if (locale_chars(arg, &chars) && chars.size() == 1)
        return code(value, chars[0]);
    const char *digits = arg;
    int base = 10;
    if (arg[0] == '0' && arg[1] == 'x') {
        digits = arg + 2;
        base = 16;
    }
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(digits, &end, base);
    // A number too large for long long is a bad code; one that fits but lies outside Unicode, such
    // as 1114112, gets the range result below.
    if (end == digits || *end || errno)
        return LUL_CHAR_BAD_CODE;
    if (v < 0 || v > 0x10FFFF)
        return LUL_CHAR_CODE_RANGE;
    return code(value, int32_t(v));
}

// Both spellings are two characters long, so callers test for them before they count characters. A
// real TAB takes the one-character path.
bool is_tab(const char *field)
{
    return strcmp(field, "\\t") == 0 || strcmp(field, "09") == 0;
}

} // namespace

int lul_char_option(const char *arg, lul_char_rule rule, lul_char_value *value)
{
    *value = lul_char_value();
    if (!arg)
        arg = "";
    switch (rule) {
    case LUL_CHAR_TOOL:
        return tool_rule(arg, value);
    case LUL_CHAR_IMPORT_TOOL:
        return import_tool_rule(arg, value);
    case LUL_CHAR_EXPORT_TOOL:
        return export_tool_rule(arg, value);
    default:
        break;
    }
    const std::vector<int32_t> chars = utf8_chars(arg);
    if (chars.empty())
        return 0;
    switch (rule) {
    case LUL_CHAR_LOAD_FIELD:
        if (strcmp(arg, ",") == 0)
            return 0;
        if (is_tab(arg))
            return code(value, '\t');
        return chars.size() == 1 ? code(value, chars[0]) : text(value, arg);
    case LUL_CHAR_UNLOAD_FIELD:
        if (is_tab(arg))
            return code(value, '\t');
        return code(value, chars.size() == 1 ? chars[0] : ',');
    case LUL_CHAR_TRANSFER_FIELD:
        // One character past ASCII at the front decides; what follows it is ignored.
        if (chars[0] > 0x7F)
            return code(value, chars[0]);
        return text(value, is_tab(arg) ? "\t" : arg);
    case LUL_CHAR_ONE:
        return chars.size() == 1 ? code(value, chars[0]) : 0;
    case LUL_CHAR_FIRST:
        return code(value, chars[0]);
    default:
        return 0;
    }
}
