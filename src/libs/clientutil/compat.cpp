/*
 * Rewrites the 64-bit length modifiers in printf and scanf formats, and forwards printf and scanf
 * style calls to the C library. compat_fix_format does the rewriting in a block that grows as it
 * copies; the wrappers do not call it. Each variadic wrapper goes through its va_list counterpart,
 * so compat_snprintf takes its result rule from compat_vsnprintf, the one wrapper that alters what
 * the library call returns.
 */
#include "libs/clientutil/compat.h"

#include <cstdlib>
#include <cstring>

namespace {

// Letters that end a conversion. "%" is among them so that "%%" closes itself and the text behind
// it is not read as a conversion.
constexpr const char *kPrintfLetters = "dioxXucCsSpeEfFgGaAnm%";
constexpr const char *kScanfLetters = "dDiouxXfegEascpn%";

// A growable output block that doubles; false once memory has run out.
struct FixOut {
    char *data = nullptr;
    size_t cap = 0;
    size_t pos = 0;

    // A failed realloc leaves the old block valid, so data can still be freed by
    // compat_fix_format. cap must not be 0, since doubling would keep it there.
    bool grow()
    {
        char *bigger = static_cast<char *>(realloc(data, cap * 2));
        if (!bigger)
            return false;
        data = bigger;
        cap *= 2;
        return true;
    }
    // Relies on pos < cap on entry and restores that before returning true, so a byte for the
    // terminator is always left. With cap 100, the 100th character makes the block grow to 200.
    bool put(char c)
    {
        data[pos++] = c;
        return pos < cap || grow();
    }
};

} // namespace

// Plain text is copied up to a "%"; from there each character is examined until a conversion
// letter ends the state. In printf mode "%5lld" thus becomes "%5I64d", while "ll" in plain text
// stays.
char *compat_fix_format(const char *format, int mode)
{
    FixOut out;
    out.cap = 100;
    out.data = static_cast<char *>(malloc(out.cap));
    if (!out.data)
        return nullptr;
    const bool printf_mode = mode != 0;
    const char *letters = printf_mode ? kPrintfLetters : kScanfLetters;
    bool in_conversion = false;
    const char *p = format;
    bool ok = true;
    while (ok && *p) {
        if (!in_conversion) {
            in_conversion = *p == '%';
            ok = out.put(*p++);
            continue;
        }
        const bool wide_printf = printf_mode && p[0] == 'l' && p[1] == 'l';
        const bool wide_scanf = !printf_mode && p[0] == 'L';
        if (wide_printf || wide_scanf) {
            // Three characters go in at once, and one byte must stay free after them: at pos 97 of
            // 100 the block grows first.
            if (out.pos + 3 >= out.cap && !out.grow()) {
                ok = false;
                break;
            }
            memcpy(out.data + out.pos, "I64", 3);
            out.pos += 3;
            p += wide_printf ? 2 : 1;
            ok = out.pos < out.cap || out.grow();
            continue;
        }
        if (!printf_mode && *p == '[') {
            // A scan set is copied untouched: a "]" right after "[" or "[^"
            // belongs to the set.
            ok = out.put(*p++);
            if (ok && p[0] == '^' && p[1] == ']') {
                ok = out.put(*p++) && out.put(*p++);
            } else if (ok && p[0] == ']') {
                ok = out.put(*p++);
            }
            // An "L" within the set passes here without being rewritten. In a set that is never
            // closed the copy stops at the terminating NUL, which ends the outer loop as well.
            while (ok && *p && *p != ']')
                ok = out.put(*p++);
            if (ok && *p == ']')
                ok = out.put(*p++);
            in_conversion = false;
            continue;
        }
        if (strchr(letters, *p))
            in_conversion = false;
        ok = out.put(*p++);
    }
    if (!ok) {
        free(out.data);
        return nullptr;
    }
    out.data[out.pos] = '\0';
    return out.data;
}

char *compat_fix_printf_format(const char *format)
{
    return compat_fix_format(format, 1);
}

char *compat_fix_scanf_format(const char *format)
{
    return compat_fix_format(format, 0);
}

int compat_vprintf(const char *format, va_list args)
{
    return vprintf(format, args);
}

int compat_vfprintf(FILE *stream, const char *format, va_list args)
{
    return vfprintf(stream, format, args);
}

int compat_vsprintf(char *buffer, const char *format, va_list args)
{
    return vsprintf(buffer, format, args);
}

// With size 5, "abcd" returns 4 and is terminated, "abcde" returns 5 and fills the buffer without
// a terminator, and "abcdef" leaves "abcde" there and returns -1. With size 0 nothing is written,
// and only an empty result returns 0.
int compat_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    va_list again;
    // The first vsnprintf uses up args, so the second rendering needs its own copy.
    va_copy(again, args);
    int needed = vsnprintf(buffer, size, format, args);
    if (needed < 0 || static_cast<size_t>(needed) < size) {
        va_end(again);
        return needed;
    }
    // glibc has written size-1 characters and a terminator; the contract is
    // size characters and no terminator, so the last one is filled in from a
    // full rendering.
    if (size > 0) {
        char *full = static_cast<char *>(malloc(static_cast<size_t>(needed) + 1));
        if (!full) {
            va_end(again);
            return -1;
        }
        vsnprintf(full, static_cast<size_t>(needed) + 1, format, again);
        memcpy(buffer, full, size);
        free(full);
    }
    va_end(again);
    return static_cast<size_t>(needed) == size ? needed : -1;
}

int compat_vscanf(const char *format, va_list args)
{
    return vscanf(format, args);
}

int compat_vfscanf(FILE *stream, const char *format, va_list args)
{
    return vfscanf(stream, format, args);
}

int compat_vsscanf(const char *text, const char *format, va_list args)
{
    return vsscanf(text, format, args);
}

// Expands to a whole function body: the function's last named parameter must be called format, and
// call must use args. The result is held in a variable so that va_end runs before the return.
#define COMPAT_FORWARD(call)                                                                                           \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    int result = call;                                                                                                 \
    va_end(args);                                                                                                      \
    return result

int compat_printf(const char *format, ...)
{
    COMPAT_FORWARD(compat_vprintf(format, args));
}

int compat_fprintf(FILE *stream, const char *format, ...)
{
    COMPAT_FORWARD(compat_vfprintf(stream, format, args));
}

int compat_sprintf(char *buffer, const char *format, ...)
{
    COMPAT_FORWARD(compat_vsprintf(buffer, format, args));
}

int compat_snprintf(char *buffer, size_t size, const char *format, ...)
{
    COMPAT_FORWARD(compat_vsnprintf(buffer, size, format, args));
}

int compat_scanf(const char *format, ...)
{
    COMPAT_FORWARD(compat_vscanf(format, args));
}

int compat_fscanf(FILE *stream, const char *format, ...)
{
    COMPAT_FORWARD(compat_vfscanf(stream, format, args));
}

int compat_sscanf(const char *text, const char *format, ...)
{
    COMPAT_FORWARD(compat_vsscanf(text, format, args));
}
