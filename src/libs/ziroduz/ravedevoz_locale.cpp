#include "libs/ziroduz/ravedevoz.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

// wchar_t holds whole code points here, so the C library neither gives nor
// takes surrogate halves. Each character is converted with a fresh state:
// the locales in use here are stateless, and a state carried from a failed
// character would spoil the next.

int ucs_locale_is_utf8()
{
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

int ucs_locale_put_mb(uint32_t cp, char *out)
{
    // A UTF-8 locale of the C library writes values above 0x10FFFF as if
    // they were characters.
    if (!ucs_is_valid_codepoint(cp))
        return -1;
    char bytes[MB_LEN_MAX];
    mbstate_t state{};
    const size_t n = wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
    if (n == static_cast<size_t>(-1) || n > static_cast<size_t>(UCS_LOCALE_CHAR_MAX))
        return -1;
    memcpy(out, bytes, n);
    return static_cast<int>(n);
}

uint32_t ucs_locale_next(const char *text, size_t length, size_t *at, UcsError *error)
{
    const size_t i = *at;
    wchar_t wc = 0;
    mbstate_t state{};
    const size_t n = mbrtowc(&wc, text + i, length - i, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)
        || !ucs_is_valid_codepoint(static_cast<uint32_t>(wc))) {
        ucs_set_error(error, n == static_cast<size_t>(-2) ? UCS_SRC_ENDS_IN_PARTIAL_CHAR : UCS_INVALID_REPRESENTATION);
        *at = i + 1;
        return static_cast<uint8_t>(text[i]);
    }
    *at = i + (n == 0 ? 1 : n);
    return static_cast<uint32_t>(wc);
}
