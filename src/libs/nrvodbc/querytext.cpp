/*
 * Builds SQL text in a growable, zero-terminated buffer and offers helpers for zero-terminated
 * UTF-32 strings. The append functions make room through grow and return the number of bytes
 * added, or -1 with the existing text intact. Formatted text is first produced in a separate
 * allocation and then appended, and the predicate functions quote their argument before formatting
 * it. A QueryText starts with qtext_init and ends with qtext_free, after which it needs qtext_init
 * again before more text is added.
 */
#include "libs/nrvodbc/querytext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/ziroduz/ravedevoz.h"

namespace {

// Room for at least `need` bytes: twice the capacity, or the need when
// twice is not enough.
int grow(QueryText *q, int64_t need)
{
    if (need <= q->capacity)
        return 0;
    // Computed in 64 bits so that doubling cannot wrap before the INT32_MAX check. From 100, a
    // need of 101 gives 200 and a need of 250 gives 250.
    int64_t size = static_cast<int64_t>(q->capacity) * 2;
    if (size < need)
        size = need;
    if (size > INT32_MAX)
        return -1;
    // The result goes into a local first: when realloc fails the old block is still valid, and q
    // keeps owning it.
    char *p = static_cast<char *>(realloc(q->text, static_cast<size_t>(size)));
    if (!p)
        return -1;
    q->text = p;
    q->capacity = static_cast<int32_t>(size);
    return 0;
}

// A missing statement or connection counts as a server without Unicode.
bool unicode_server(StmtRecord *stmt) { return stmt && stmt->dbc && stmt->dbc->unicode_server; }

// Appends the format with the expression and the quoted argument.
int add_with_literal(StmtRecord *stmt, QueryText *q, const char *format, const char *expr, const uint32_t *arg,
                     int wide)
{
    // The format must hold two %s, the expression first and the literal second. The literal is
    // passed as an argument, so percent signs inside it are not read as format directives.
    char *literal = quote_string_literal(arg, SQL_NTS, wide, unicode_server(stmt));
    if (!literal)
        return -1;
    int n = qtext_printf(q, format, expr, literal);
    free(literal);
    return n;
}

} // namespace

char *qtext_init(QueryText *q)
{
    // On failure the buffer is left null with capacity 0, a state from which a later append can
    // still allocate through grow.
    q->text = static_cast<char *>(malloc(100));
    if (!q->text) {
        q->length = 0;
        q->capacity = 0;
        return nullptr;
    }
    q->length = 0;
    q->capacity = 100;
    q->text[0] = '\0';
    return q->text;
}

void qtext_free(QueryText *q)
{
    // A capacity of -1 marks a buffer already released, so a second call does not free the marker
    // pointer set below.
    if (q->capacity >= 0)
        free(q->text);
    q->text = reinterpret_cast<char *>(static_cast<uintptr_t>(0xdeadbeef));
    q->length = -1;
    q->capacity = -1;
}

void qtext_clear(QueryText *q)
{
    // Keeps the allocation for reuse. The capacity test keeps the write away from a null or
    // released buffer.
    q->length = 0;
    if (q->text && q->capacity > 0)
        q->text[0] = '\0';
}

// The text must not point into q's own buffer, because grow may move that buffer before the copy.
int qtext_add(QueryText *q, const char *s)
{
    const int64_t n = static_cast<int64_t>(strlen(s));
    if (grow(q, q->length + n + 1) != 0)
        return -1;
    memcpy(q->text + q->length, s, static_cast<size_t>(n) + 1);
    q->length += static_cast<int32_t>(n);
    return static_cast<int>(n);
}

int qtext_add_char(QueryText *q, char c)
{
    // Room is needed for the character and the terminator: at length 98 of 100 both fit, at 99 the
    // buffer grows.
    if (q->length + 1 >= q->capacity && grow(q, q->length + 2) != 0)
        return -1;
    q->text[q->length++] = c;
    q->text[q->length] = '\0';
    return 1;
}

int qtext_add_codepoint(QueryText *q, uint32_t cp)
{
    // Reserves the longest UTF-8 form, four bytes, plus the terminator, before the real length is
    // known.
    if (q->length + 4 >= q->capacity && grow(q, q->length + 5) != 0)
        return -1;
    uint8_t bytes[4];
    int32_t pos = 0;
    UcsError e = 0;
    ucs_encode_utf8(cp, nullptr, bytes, &pos, 4, '?', &e);
    // When the encoder yields no bytes a question mark is stored, so each successful call adds at
    // least one byte.
    if (pos <= 0) {
        bytes[0] = '?';
        pos = 1;
    }
    memcpy(q->text + q->length, bytes, static_cast<size_t>(pos));
    q->length += pos;
    q->text[q->length] = '\0';
    return pos;
}

// Returns a string the caller must release with free, or null. It retries with doubled sizes, so a
// result of 250 characters succeeds on the third try, at 400 bytes.
char *alloc_vprintf(const char *format, va_list args)
{
    size_t size = 100;
    for (;;) {
        char *buf = static_cast<char *>(malloc(size));
        if (!buf)
            return nullptr;
        va_list copy;
        // vsnprintf uses up the list it is given, so each try needs a fresh copy.
        va_copy(copy, args);
        int n = vsnprintf(buf, size, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < size)
            return buf;
        free(buf);
        // A negative result is a formatting error that a larger buffer would not cure. The size
        // limit keeps the doubling from overflowing.
        if (n < 0 || size > (SIZE_MAX >> 2))
            return nullptr;
        size *= 2;
    }
}

char *alloc_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *s = alloc_vprintf(format, args);
    va_end(args);
    return s;
}

int qtext_vprintf(QueryText *q, const char *format, va_list args)
{
    // Formatting finishes before q is touched, so an argument may point into q's own text.
    char *s = alloc_vprintf(format, args);
    if (!s)
        return -1;
    int n = qtext_add(q, s);
    free(s);
    return n;
}

int qtext_printf(QueryText *q, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = qtext_vprintf(q, format, args);
    va_end(args);
    return n;
}

// A null or empty argument matches only empty values, and a lone % adds no condition at all.
// Either wildcard, even an escaped one, selects like, so my_table is sent as a pattern; other text
// is compared for equality.
int qtext_add_pattern_predicate(StmtRecord *stmt, QueryText *q, const uint32_t *arg, int wide, const char *expr)
{
    const int32_t length = arg ? u32_length(arg) : 0;
    if (length == 0)
        return qtext_printf(q, " and %s = ''", expr);
    if (length == 1 && arg[0] == '%')
        return 0;
    if (u32_find_char_n(arg, '%', length) >= 0 || u32_find_char_n(arg, '_', length) >= 0)
        return add_with_literal(stmt, q, " and %s like %s escape '\\'", expr, arg, wide);
    return add_with_literal(stmt, q, " and %s = %s", expr, arg, wide);
}

// Unlike the pattern version, a null or empty argument here means no restriction and returns 0.
int qtext_add_value_predicate(StmtRecord *stmt, QueryText *q, const uint32_t *arg, int wide, const char *expr)
{
    if (!arg || arg[0] == 0)
        return 0;
    return add_with_literal(stmt, q, " and %s=%s", expr, arg, wide);
}

int qtext_add_identifier(StmtRecord *stmt, QueryText *q, const uint32_t *arg, int wide)
{
    char *quoted = quote_identifier(arg, SQL_NTS, wide, unicode_server(stmt));
    if (!quoted)
        return -1;
    int n = qtext_add(q, quoted);
    free(quoted);
    return n;
}

// ---- UTF-32 ----

int32_t u32_length(const uint32_t *text)
{
    int32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

int u32_compare_ascii(const char *ascii, const uint32_t *text, int32_t n, int exact)
{
    // The comparison also ends as equal when either string ends, so within n a string matches any
    // longer one that begins with it.
    for (int32_t i = 0; i < n; ++i) {
        uint32_t a = static_cast<unsigned char>(ascii[i]);
        uint32_t b = text[i];
        if (a == 0 || b == 0)
            return 0;
        if (!exact) {
            if (a >= 'a' && a <= 'z')
                a -= 32;
            if (b >= 'a' && b <= 'z')
                b -= 32;
        }
        if (a != b)
            return static_cast<int>(a) - static_cast<int>(b);
    }
    return 0;
}

int u32_compare_ascii_exact(const char *ascii, const uint32_t *text, int32_t n)
{
    return u32_compare_ascii(ascii, text, n, 1);
}

int u32_compare_ascii_nocase(const char *ascii, const uint32_t *text, int32_t n)
{
    return u32_compare_ascii(ascii, text, n, 0);
}

// Returns the index of the first match, or -1. The search stops at the terminator even when n is
// larger.
int32_t u32_find_char_n(const uint32_t *text, uint32_t cp, int32_t n)
{
    for (int32_t i = 0; i < n && text[i]; ++i)
        if (text[i] == cp)
            return i;
    return -1;
}

// Counts characters after escapes are removed: a\_b gives 3. The limit applies to that count, not
// to the input read, and a negative limit means none.
int32_t u32_unescaped_length(const uint32_t *pattern, int32_t limit)
{
    int32_t count = 0;
    for (int32_t i = 0; pattern[i] && (limit < 0 || count < limit); ++i) {
        // A backslash at the very end has nothing to escape and counts as itself; skipping past it
        // would step over the terminator.
        if (pattern[i] == '\\' && pattern[i + 1])
            ++i;
        ++count;
    }
    return count;
}
