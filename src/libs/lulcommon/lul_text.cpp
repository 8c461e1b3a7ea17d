/*
 * Builds heap-allocated, terminated texts with malloc, so whoever receives one releases it with
 * free. Running out of memory comes back as a result and nothing here ends the process.
 */
#include "libs/lulcommon/lul_text.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "libs/ziroduz/ravedevoz.h"

char *lul_copy_bytes(const void *bytes, size_t n)
{
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy) {
        if (n > 0)
            memcpy(copy, bytes, n);
        copy[n] = '\0';
    }
    return copy;
}

char *lul_copy_text(const char *text)
{
    return text ? lul_copy_bytes(text, strlen(text)) : nullptr;
}

int lul_replace_text(char **field, const char *text)
{
    // The copy is made before the old text is freed, so a failure leaves the field as it was and
    // text may even point into *field.
    char *copy = lul_copy_text(text);
    if (text && !copy)
        return -1;
    free(*field);
    *field = copy;
    return 0;
}

int lul_codepoint_to_mb(int32_t code_point, char *out)
{
    int n = ucs_locale_put_mb(uint32_t(code_point), out);
    if (n >= 0)
        out[n] = '\0';
    return n;
}

char *lul_attr_text(const char *name, const char *value, int32_t length)
{
    size_t name_length = strlen(name);
    // The 5 covers the equals sign, two quotes, comma and terminator.
    size_t size = name_length + 2 * size_t(length > 0 ? length : 0) + 5;
    char *text = static_cast<char *>(malloc(size));
    if (!text)
        return nullptr;
    char *p = text;
    memcpy(p, name, name_length);
    p += name_length;
    *p++ = '=';
    *p++ = '"';
    for (int32_t i = 0; i < length; ++i) {
        if (value[i] == '"' || value[i] == '\\')
            *p++ = '\\';
        *p++ = value[i];
    }
    *p++ = '"';
    *p++ = ',';
    *p = '\0';
    return text;
}
