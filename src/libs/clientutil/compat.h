// Printf and scanf portability layer.
//
// The code base writes 64-bit conversions as "ll" (printf) and "L" (scanf).
// compat_fix_format produces the spelling of runtimes that want "I64"
// instead; glibc takes "ll" and "L" itself, so the wrappers hand the caller's
// format to glibc unchanged. compat_snprintf/compat_vsnprintf keep the
// contract the growing text builders rely on: -1 when the text does not fit,
// and no terminator when it fits exactly.
#pragma once

#include <cstdarg>
#include <cstdio>

#define COMPAT_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#define COMPAT_SCANF_LIKE(f, a) __attribute__((format(scanf, f, a)))

// mode non-zero: printf mode ("ll" becomes "I64"); 0: scanf mode ("L" becomes
// "I64"). Returns a malloc'ed copy the caller frees, or null without memory.
char *compat_fix_format(const char *format, int mode);
char *compat_fix_printf_format(const char *format);
char *compat_fix_scanf_format(const char *format);

int compat_printf(const char *format, ...) COMPAT_PRINTF_LIKE(1, 2);
int compat_fprintf(FILE *stream, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
int compat_sprintf(char *buffer, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
int compat_snprintf(char *buffer, size_t size, const char *format, ...) COMPAT_PRINTF_LIKE(3, 4);
int compat_vprintf(const char *format, va_list args) COMPAT_PRINTF_LIKE(1, 0);
int compat_vfprintf(FILE *stream, const char *format, va_list args) COMPAT_PRINTF_LIKE(2, 0);
int compat_vsprintf(char *buffer, const char *format, va_list args) COMPAT_PRINTF_LIKE(2, 0);
int compat_vsnprintf(char *buffer, size_t size, const char *format, va_list args) COMPAT_PRINTF_LIKE(3, 0);

int compat_scanf(const char *format, ...) COMPAT_SCANF_LIKE(1, 2);
int compat_fscanf(FILE *stream, const char *format, ...) COMPAT_SCANF_LIKE(2, 3);
int compat_sscanf(const char *text, const char *format, ...) COMPAT_SCANF_LIKE(2, 3);
int compat_vscanf(const char *format, va_list args) COMPAT_SCANF_LIKE(1, 0);
int compat_vfscanf(FILE *stream, const char *format, va_list args) COMPAT_SCANF_LIKE(2, 0);
int compat_vsscanf(const char *text, const char *format, va_list args) COMPAT_SCANF_LIKE(2, 0);
