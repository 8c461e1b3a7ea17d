// Small text helpers shared by every part of the submitter.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/utilmem.h"
#include "libs/ziroduz/ravedevoz.h"

// Changes case, compares without regard to case, formats, and converts between narrow and wide
// strings. The comparisons walk both strings in step and stop at the first difference or at a
// shared terminator. The copying and converting functions return a fresh buffer from safe_alloc
// that the caller has to release. Only the upper-casing loop here tests its argument for null.
void text_upper(char *text)
{
    for (; text && *text; ++text)
        *text = (char)toupper((unsigned char)*text);
}

int text_compare_nocase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        int ca = tolower((unsigned char)*a);
        int cb = tolower((unsigned char)*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

int wide_compare_nocase(const wchar_t *a, const wchar_t *b)
{
    for (;; ++a, ++b) {
        wint_t ca = towlower((wint_t)*a);
        wint_t cb = towlower((wint_t)*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// Returns zero when the strings are equal and otherwise the difference of the upper-cased
// characters, so the result must not be read as a yes or no.
int wide_equal_nocase(const wchar_t *a, const wchar_t *b)
{
    for (;; ++a, ++b) {
        wint_t ca = towupper((wint_t)*a);
        wint_t cb = towupper((wint_t)*b);
        if (ca != cb || !ca)
            return (int)ca - (int)cb;
    }
}

wchar_t *ascii_to_wide(const char *text)
{
    size_t n = strlen(text);
    wchar_t *wide = (wchar_t *)safe_alloc((int)((n + 1) * sizeof(wchar_t)));
    // Running up to and including n copies the terminator too.
    for (size_t i = 0; i <= n; ++i) {
        unsigned char c = (unsigned char)text[i];
        wide[i] = c >= 128 ? L'?' : (wchar_t)c;
    }
    return wide;
}

wchar_t *wide_dup(const wchar_t *text)
{
    size_t n = wcslen(text);
    wchar_t *copy = (wchar_t *)safe_alloc((int)((n + 1) * sizeof(wchar_t)));
    wmemcpy(copy, text, n + 1);
    return copy;
}

char *format_alloc(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = str_vformat_alloc(format, args);
    va_end(args);
    return text;
}

wchar_t *mb_to_wide(const char *text)
{
    size_t n = strlen(text);
    wchar_t *wide = (wchar_t *)safe_alloc((int)((n + 1) * sizeof(wchar_t)));
    // Each step uses up at least one byte and writes one character, so n + 1 elements are enough.
    size_t in = 0, out = 0;
    while (in < n) {
        UcsError error = 0;
        const uint32_t c = ucs_locale_next(text, n, &in, &error);
        // An invalid sequence costs one byte; conversion goes on after it.
        wide[out++] = error ? L'?' : (wchar_t)c;
        // A sequence cut off by the end of the text yields a single '?' and ends the loop.
        if (error == UCS_SRC_ENDS_IN_PARTIAL_CHAR)
            break;
    }
    wide[out] = 0;
    return wide;
}

char *wide_to_mb(const wchar_t *text)
{
    size_t n = wcslen(text);
    // Reserves the longest multibyte form for each character, plus the terminator.
    char *narrow = (char *)safe_alloc((int)(n * MB_LEN_MAX + 1));
    const int utf8 = ucs_locale_is_utf8();
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        int used = ucs_locale_put((uint32_t)text[i], utf8, narrow + out);
        if (used < 0)
            narrow[out++] = '?';
        else
            out += (size_t)used;
    }
    narrow[out] = 0;
    return narrow;
}
