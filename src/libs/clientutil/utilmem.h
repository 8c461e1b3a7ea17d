// Utility library: memory, fatal messages, new strings and growable buffers.
//
// Every function here that hands out a new text returns a heap block that the
// caller owns and releases with safe_free. The allocator never returns null:
// running out of memory ends the process with exit code 1, which is what the
// command-line tools want. DynString is the exception and reports -1.
#pragma once

#include <cstdarg>

#define CLIENTUTIL_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))

// Memory and messages.
void *safe_alloc(int size);
void *safe_alloc_fn(int size);
void *safe_alloc_ctx(void *context, int size);
void safe_free(void *block);
void plain_free(void *block);
[[noreturn]] void fatal_exit(const char *format, ...) CLIENTUTIL_PRINTF_LIKE(1, 2);

// New strings.
char *str_dup(const char *text);
int str_nlen(const char *text, int limit);
char *str_ndup(const char *text, int limit);
int str_len0(const char *text);
char *str_concat_free(char *first, char *second);
char *str_append(char *first, const char *second);
char *str_append_format(char *text, const char *format, ...) CLIENTUTIL_PRINTF_LIKE(2, 3);
char *str_blanks(int count);
char *str_vformat_alloc(const char *format, va_list args) CLIENTUTIL_PRINTF_LIKE(1, 0);
char *str_format_alloc(const char *format, ...) CLIENTUTIL_PRINTF_LIKE(1, 2);

// The growable string. Invariant while initialised: length + 1 <= capacity
// and text[length] is the terminator.
struct DynString {
    char *text;
    int length;
    int capacity;
};

int dynstr_init(DynString *ds);
void dynstr_free(DynString *ds);
int dynstr_add_char(DynString *ds, char c);
int dynstr_add(DynString *ds, const char *text);
char *dynstr_text(DynString *ds);

// Growable byte array: the caller keeps the block and its capacity (0 or
// less with a null block is the empty array). Returns the stored byte.
unsigned char *bytevec_put(unsigned char byte, int index, unsigned char **block, int *capacity);
