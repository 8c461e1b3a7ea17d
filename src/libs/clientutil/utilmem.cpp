/*
 * Hands out zero-filled heap blocks, builds new strings in them and grows two kinds of buffer. The
 * string functions and bytevec_put allocate through safe_alloc, where a request that cannot be met
 * goes to fatal_exit, which logs it and exits. The copying functions work out a length, pass it
 * through checked_size and copy the characters alone, because the zero fill already supplies the
 * terminator. DynString stays off this path and calls malloc and realloc itself, so that a failure
 * can reach its caller. dynstr_init sets the fields that the adds read, so it comes first.
 */
#include "libs/clientutil/utilmem.h"

#include "libs/clientutil/compat.h"
#include "libs/clientutil/logsink.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Lengths are 32-bit throughout the library; anything longer cannot be had.
int checked_size(int64_t size)
{
    // The message prints an int, so a size beyond that range is shown as INT_MAX.
    if (size < 0 || size > INT_MAX)
        fatal_exit("Failed to allocate %i bytes.\n", size > INT_MAX ? INT_MAX : static_cast<int>(size));
    return static_cast<int>(size);
}

} // namespace

// A size of 0 still gets one zeroed byte, so the result is non-null and reads as an empty string.
void *safe_alloc(int size)
{
    // A negative size is a request that cannot be met, not a huge one.
    void *block = size < 0 ? nullptr : malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (!block)
        fatal_exit("Failed to allocate %i bytes.\n", size);
    memset(block, 0, size > 0 ? static_cast<size_t>(size) : 1);
    return block;
}

void *safe_alloc_fn(int size)
{
    return safe_alloc(size);
}

void *safe_alloc_ctx(void *, int size)
{
    return safe_alloc(size);
}

void safe_free(void *block)
{
    if (block)
        free(block);
}

void plain_free(void *block)
{
    free(block);
}

// Since exit runs here, callers need no path for a return from this function. The exit handlers
// run and stdio is flushed.
void fatal_exit(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_sink_vprintf(nullptr, LOG_ERROR, nullptr, format, args);
    va_end(args);
    exit(1);
}

char *str_dup(const char *text)
{
    if (!text)
        return nullptr;
    const int n = checked_size(static_cast<int64_t>(strlen(text)));
    // The length is checked before and after the terminator is added: INT_MAX passes the first
    // check, and the 64-bit sum then fails the second instead of overflowing.
    char *copy = static_cast<char *>(safe_alloc(checked_size(int64_t{n} + 1)));
    memcpy(copy, text, static_cast<size_t>(n));
    return copy;
}

int str_nlen(const char *text, int limit)
{
    if (!text || limit <= 0)
        return 0;
    // Never look past the terminator: the block may end right after it.
    int n = 0;
    while (n < limit && text[n])
        ++n;
    return n;
}

// Copies at most limit characters and stops early at a terminator. A limit of 0 or less gives an
// empty string, not null.
char *str_ndup(const char *text, int limit)
{
    if (!text)
        return nullptr;
    const int n = str_nlen(text, limit);
    char *copy = static_cast<char *>(safe_alloc(checked_size(int64_t{n} + 1)));
    memcpy(copy, text, static_cast<size_t>(n));
    return copy;
}

int str_len0(const char *text)
{
    return text ? static_cast<int>(strlen(text)) : 0;
}

static char *join_two(const char *first, const char *second)
{
    const size_t a = strlen(first);
    const size_t b = strlen(second);
    char *joined = static_cast<char *>(safe_alloc(checked_size(static_cast<int64_t>(a + b) + 1)));
    memcpy(joined, first, a);
    memcpy(joined + a, second, b);
    return joined;
}

// Takes over both blocks, which must be distinct because both are freed after joining. If one is
// null the other comes back as it is.
char *str_concat_free(char *first, char *second)
{
    if (!first)
        return second;
    if (!second)
        return first;
    char *joined = join_two(first, second);
    safe_free(first);
    safe_free(second);
    return joined;
}

// Takes over first but only reads second. The join is finished before first is freed, so the old
// pointer must not be used afterwards.
char *str_append(char *first, const char *second)
{
    if (!first)
        return str_dup(second);
    if (!second)
        return first;
    char *joined = join_two(first, second);
    safe_free(first);
    return joined;
}

char *str_append_format(char *text, const char *format, ...)
{
    if (!format)
        return text;
    va_list args;
    va_start(args, format);
    // Formatting ends before text is released, so text may itself be one of the arguments.
    char *formatted = str_vformat_alloc(format, args);
    va_end(args);
    return str_concat_free(text, formatted);
}

char *str_blanks(int count)
{
    const int n = count > 0 ? count : 0;
    char *blanks = static_cast<char *>(safe_alloc(checked_size(int64_t{n} + 1)));
    memset(blanks, ' ', static_cast<size_t>(n));
    return blanks;
}

char *str_vformat_alloc(const char *format, va_list args)
{
    int size = 1001;
    for (;;) {
        char *attempt = static_cast<char *>(safe_alloc(size));
        va_list again;
        // Formatting uses up a va_list, so each attempt works on its own copy and args stays fresh
        // for the next.
        va_copy(again, args);
        const int written = compat_vsnprintf(attempt, static_cast<size_t>(size), format, again);
        va_end(again);
        if (written >= 0 && written < size) {
            char *exact = static_cast<char *>(safe_alloc(written + 1));
            memcpy(exact, attempt, static_cast<size_t>(written));
            safe_free(attempt);
            return exact;
        }
        safe_free(attempt);
        // A text that filled the buffer exactly reports its length; one that
        // did not fit reports nothing and the buffer doubles.
        size = checked_size(written >= 0 ? int64_t{written} + 1 : int64_t{size} * 2 + 1);
    }
}

char *str_format_alloc(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = str_vformat_alloc(format, args);
    va_end(args);
    return text;
}

int dynstr_init(DynString *ds)
{
    ds->length = 0;
    ds->text = static_cast<char *>(malloc(50));
    if (!ds->text) {
        // Null text with zero length and capacity is still a usable empty string: a later add lets
        // realloc allocate the first block.
        ds->capacity = 0;
        return -1;
    }
    ds->capacity = 50;
    ds->text[0] = '\0';
    return 0;
}

void dynstr_free(DynString *ds)
{
    free(ds->text);
    ds->text = nullptr;
    ds->length = 0;
    ds->capacity = 0;
}

static int dynstr_grow(DynString *ds, int64_t capacity)
{
    if (capacity > INT_MAX)
        return -1;
    // If realloc fails the old block remains valid, and ds is not touched, so the text so far
    // survives.
    char *bigger = static_cast<char *>(realloc(ds->text, static_cast<size_t>(capacity)));
    if (!bigger)
        return -1;
    if (!ds->text)
        bigger[0] = '\0';
    ds->text = bigger;
    ds->capacity = static_cast<int>(capacity);
    return 0;
}

int dynstr_add_char(DynString *ds, char c)
{
    // Room is needed for the character and the terminator. With capacity 50 the 50th character
    // triggers growth to 100.
    if (ds->length + 1 >= ds->capacity) {
        int64_t capacity = int64_t{ds->capacity} * 2;
        if (capacity <= ds->length + 1)
            capacity = int64_t{ds->length} + 50;
        if (dynstr_grow(ds, capacity) != 0)
            return -1;
    }
    ds->text[ds->length++] = c;
    ds->text[ds->length] = '\0';
    return 0;
}

// Null adds nothing and succeeds. The text must not point into ds->text, since growing can move
// that block.
int dynstr_add(DynString *ds, const char *text)
{
    if (!text)
        return 0;
    const size_t n = strlen(text);
    const int64_t needed = int64_t{ds->length} + static_cast<int64_t>(n);
    if (needed >= ds->capacity) {
        int64_t capacity = int64_t{ds->capacity} * 2;
        // When doubling is not enough the exact need is taken: length 40 plus 70 characters is
        // 110, more than 100, so the capacity becomes 111.
        if (needed >= capacity)
            capacity = needed + 1;
        if (dynstr_grow(ds, capacity) != 0)
            return -1;
    }
    memcpy(ds->text + ds->length, text, n + 1);
    ds->length = static_cast<int>(needed);
    return 0;
}

// The text still belongs to ds, and a later add may move it.
char *dynstr_text(DynString *ds)
{
    return ds->text;
}

// Stores byte at index, which must not be negative, and grows the block when needed. Index 25 in
// an empty array takes the capacity from 10 through 20 to 40; bytes skipped over are zero. Growth
// replaces the block, so pointers returned earlier become invalid.
unsigned char *bytevec_put(unsigned char byte, int index, unsigned char **block, int *capacity)
{
    if (index >= *capacity) {
        const int old_capacity = *capacity > 0 ? *capacity : 0;
        int64_t grown = *capacity <= 0 ? 10 : int64_t{*capacity} * 2;
        // Puts normally come one index at a time; keep doubling so that a
        // put further out still lands inside the block.
        while (grown <= index)
            grown *= 2;
        const int new_capacity = checked_size(grown);
        auto *bigger = static_cast<unsigned char *>(safe_alloc(new_capacity));
        if (*block && old_capacity > 0)
            memcpy(bigger, *block, static_cast<size_t>(index < old_capacity ? index : old_capacity));
        safe_free(*block);
        *block = bigger;
        *capacity = new_capacity;
    }
    (*block)[index] = byte;
    return &(*block)[index];
}
