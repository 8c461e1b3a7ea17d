// Trimming, blanks, case copies, quotes, tokenizers and comparisons.
#include "libs/clientutil/utiltext.h"

#include <cstring>
#include <strings.h>

int is_blank_char(int c)
{
    // The mask lets a sign-extended char be judged by its byte value.
    switch (c & 0xFF) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
        return 1;
    default:
        return 0;
    }
}

// Cuts the text in place and returns the same pointer, so a call can wrap str_dup without losing
// the block.
char *str_rtrim(char *text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text);
    while (n > 0 && is_blank_char(static_cast<unsigned char>(text[n - 1])))
        --n;
    text[n] = '\0';
    return text;
}

// Drops every blank when drop_all is set, otherwise leaves one from each run: "  a  b " becomes
// "ab" or "a b". With quotes set, blanks inside quotes stay and the quotes themselves are kept.
// Tabs turn into spaces everywhere, but line ends are not squeezed.
char *str_squeeze_blanks(const char *text, int drop_all, int quotes)
{
    if (!text)
        return nullptr;
    char *work = str_dup(text);
    bool in_single = false, in_double = false, escaped = false;
    bool drop_next_blank = true; // leading blanks go
    size_t out = 0;
    for (const char *p = text; *p; ++p) {
        char c = *p == '\t' ? ' ' : *p;
        if (quotes) {
            if (!escaped) {
                if (in_single) {
                    if (c == '\'')
                        in_single = false;
                } else if (in_double) {
                    if (c == '"')
                        in_double = false;
                } else if (c == '\'') {
                    in_single = true;
                } else if (c == '"') {
                    in_double = true;
                }
            }
            escaped = c == '\\';
        }
        if (!(c == ' ' && drop_next_blank && !in_single && !in_double))
            work[out++] = c;
        // After a kept blank the next one goes; after another character a blank goes only with
        // drop_all.
        drop_next_blank = c == ' ' ? true : drop_all != 0;
    }
    work[out] = '\0';
    // Collapsing can leave one blank at the end, and line ends there have been copied so far; both
    // are removed here.
    str_rtrim(work);
    char *exact = str_dup(work);
    safe_free(work);
    return exact;
}

char *str_remove_blanks(const char *text)
{
    return str_squeeze_blanks(text, 1, 0);
}

char *str_collapse_blanks(const char *text)
{
    return str_squeeze_blanks(text, 0, 0);
}

char *str_remove_blanks_unquoted(const char *text)
{
    return str_squeeze_blanks(text, 1, 1);
}

char *str_collapse_blanks_unquoted(const char *text)
{
    return str_squeeze_blanks(text, 0, 1);
}

// Replaces characters one for one in a fresh copy, so the length stays the same as long as map
// does not return NUL.
template <typename Map>
static char *mapped_copy(const char *text, Map map)
{
    if (!text)
        return nullptr;
    char *copy = str_dup(text);
    for (char *p = copy; *p; ++p)
        *p = map(*p);
    return copy;
}

char *str_blanks_to_underscores(const char *text)
{
    return mapped_copy(text, [](char c) { return c == ' ' || c == '\t' ? '_' : c; });
}

char *str_upper_dup(const char *text)
{
    // The explicit range keeps the result independent of the locale; bytes of multibyte UTF-8
    // characters pass unchanged.
    return mapped_copy(text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
}

char *str_lower_dup(const char *text)
{
    return mapped_copy(text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

const char *path_basename(const char *path)
{
    if (!path || !*path)
        return path;
    // The search starts at the second character, so a leading slash does not split: "/etc" stays
    // whole while "/usr/bin" gives "bin". The result points into path and is not a new block.
    const char *slash = strrchr(path + 1, '/');
    return slash ? slash + 1 : path;
}

// Removes quotes in place. Outside quotes a backslash is dropped and the next character kept;
// inside them it is an ordinary character.
char *str_strip_quotes(char *text)
{
    if (!text)
        return nullptr;
    bool escaped = false;
    char quote = 0;
    char *out = text;
    char *p = text;
    for (; *p; ++p) {
        const char c = *p;
        if (escaped) {
            *out++ = c;
            escaped = false;
        } else if (quote) {
            if (c == quote)
                quote = 0;
            else
                *out++ = c;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else {
            *out++ = c;
        }
    }
    // Clear what the removed characters left behind so the text ends cleanly.
    memset(out, 0, static_cast<size_t>(p - out));
    // This is the position of the old terminator, not the start of the text, so in a packed block
    // the next text begins one byte later.
    return p;
}

// Returns a copy that ends before the first single hash: "a##b#c" gives "a#b".
char *str_cut_hash_comment(const char *text)
{
    if (!text)
        return nullptr;
    char *copy = str_dup(text);
    char *out = copy;
    for (const char *p = copy; *p; ++p) {
        if (*p == '#') {
            if (p[1] != '#')
                break;
            ++p; // a doubled "##" keeps one "#"
        }
        *out++ = *p;
    }
    *out = '\0';
    return copy;
}

// Fills exactly width bytes, padding with zeros; a text that fills the field leaves no terminator.
// Backslash and 0 become a NUL byte, and before any other character the backslash is dropped. One
// at the very end is copied as it stands.
int unescape_into_field(char *field, const char *text, int width)
{
    int out = 0;
    const char *p = text;
    while (out < width && p && *p) {
        if (*p == '\\' && p[1]) {
            field[out++] = p[1] == '0' ? '\0' : p[1];
            p += 2;
        } else {
            field[out++] = *p++;
        }
    }
    if (out < width)
        memset(field + out, 0, static_cast<size_t>(width - out));
    return width;
}

char *escape_nul_bytes(const char *bytes, int count)
{
    if (count < 0)
        count = 0;
    int nuls = 0;
    for (int i = 0; i < count; ++i)
        nuls += bytes[i] == '\0';
    // Each NUL byte grows to two characters, hence the extra nuls; the last byte stays zero as the
    // terminator.
    char *text = static_cast<char *>(safe_alloc(count + nuls + 1));
    char *out = text;
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == '\0') {
            *out++ = '\\';
            *out++ = '0';
        } else {
            *out++ = bytes[i];
        }
    }
    return text;
}

// Skips the characters of `skip`, finds the token's end with `ends`, and
// terminates the token there.
template <typename Ends>
static char *next_token(char **cursor, const char *skip, Ends ends)
{
    if (!cursor || !*cursor)
        return nullptr;
    // Skipping first means that a run of separators yields no empty tokens, so str_next_line
    // passes over empty lines and treats CR LF as one line end.
    char *p = *cursor + strspn(*cursor, skip);
    if (!*p) {
        *cursor = nullptr;
        return nullptr;
    }
    char *start = p;
    char *end = ends(p);
    if (*end) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = nullptr;
    }
    return start;
}

char *str_next_word(char **cursor)
{
    return next_token(cursor, "\t\r\n ", [](char *p) { return p + strcspn(p, "\t\r\n "); });
}

char *str_next_line(char **cursor)
{
    return next_token(cursor, "\r\n", [](char *p) { return p + strcspn(p, "\r\n"); });
}

char *str_next_line_quoted(char **cursor, char quote)
{
    // Line ends between two quote characters belong to the token, and the quotes stay in it. A
    // doubled quote flips the state twice and so has no effect; a zero quote turns the handling
    // off.
    return next_token(cursor, "\r\n", [quote](char *p) {
        bool inside = false;
        for (; *p; ++p) {
            if (quote && *p == quote)
                inside = !inside;
            else if (!inside && (*p == '\r' || *p == '\n'))
                break;
        }
        return p;
    });
}

// Null with *cursor set to null means the text is used up. Null with *cursor unchanged means the
// opening or closing character is missing, so the caller can try another tokenizer at the same
// place.
char *str_next_enclosed(char **cursor, char opening, char closing, int *found)
{
    if (found)
        *found = 0;
    if (!cursor || !*cursor)
        return nullptr;
    char *p = *cursor + strspn(*cursor, "\t\r\n ");
    if (!*p) {
        *cursor = nullptr;
        return nullptr;
    }
    if (*p != opening)
        return nullptr;
    char *start = p + 1;
    // The first closing character ends the token, as nesting is not counted: "(a(b)c)" gives
    // "a(b". A zero closing takes the rest of the text.
    char *close = closing ? strchr(start, closing) : start + strlen(start);
    if (!close)
        return nullptr;
    if (found)
        *found = 1;
    *cursor = *close ? close + 1 : nullptr;
    *close = '\0';
    return start;
}

// Null sorts before every text, the empty one included, and equals only null.
int str_compare_null(const char *a, const char *b)
{
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    return strcmp(a, b);
}

// Null counts as empty here, unlike in str_compare_null. Trimming works on copies, so the
// arguments stay unchanged; leading blanks still count.
int str_compare_trimmed_nocase(const char *a, const char *b)
{
    char *ta = str_rtrim(str_dup(a ? a : ""));
    char *tb = str_rtrim(str_dup(b ? b : ""));
    const int result = strcasecmp(ta, tb);
    safe_free(ta);
    safe_free(tb);
    return result;
}

const char *null_text(const char *text)
{
    return text ? text : "<<NULL>>";
}

// Compares blocks of packed texts, each block ending with an empty text, without which the walk
// would run on past its end. "a", "b" against "a" alone is equal in the first round, then "b"
// meets the empty text and the result is positive.
int strblock_compare(const char *a, const char *b)
{
    int result;
    do {
        result = str_compare_null(a, b);
        // The empty text is compared like the others and then turns the pointer into null, so the
        // loop stops once both blocks have ended.
        if (a)
            a = *a ? a + strlen(a) + 1 : nullptr;
        if (b)
            b = *b ? b + strlen(b) + 1 : nullptr;
    } while (result == 0 && (a || b));
    return result;
}
