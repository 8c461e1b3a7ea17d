// The growable text in which the catalog functions build their queries,
// the predicates they add for their arguments, and formatting into new
// heap strings.
#pragma once

#include <cstdarg>
#include <cstdint>

struct StmtRecord;

struct QueryText {
    char *text;       // owned; NUL-terminated while in use
    int32_t length;   // bytes before the NUL
    int32_t capacity; // bytes allocated
};

// Every operation returns -1 when memory runs out and leaves the text as
// it was.
char *qtext_init(QueryText *q);
// Frees the buffer and marks the text dead (0xdeadbeef, -1, -1).
void qtext_free(QueryText *q);
void qtext_clear(QueryText *q);
int qtext_add(QueryText *q, const char *s);
int qtext_add_char(QueryText *q, char c);
int qtext_add_codepoint(QueryText *q, uint32_t cp);
int qtext_printf(QueryText *q, const char *format, ...) __attribute__((format(printf, 2, 3)));
int qtext_vprintf(QueryText *q, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

// A new heap string (free()), null when memory runs out.
char *alloc_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *alloc_vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// Predicates on a column expression. The argument is a 0-terminated
// UTF-32 array (null: no argument). Bytes appended, or -1.
int qtext_add_pattern_predicate(StmtRecord *stmt, QueryText *q, const uint32_t *arg, int wide, const char *expr);
int qtext_add_value_predicate(StmtRecord *stmt, QueryText *q, const uint32_t *arg, int wide, const char *expr);
int qtext_add_identifier(StmtRecord *stmt, QueryText *q, const uint32_t *arg, int wide);

// UTF-32 text routines of the catalog functions.
int32_t u32_length(const uint32_t *text);
int u32_compare_ascii(const char *ascii, const uint32_t *text, int32_t n, int exact);
int u32_compare_ascii_exact(const char *ascii, const uint32_t *text, int32_t n);
int u32_compare_ascii_nocase(const char *ascii, const uint32_t *text, int32_t n);
// Position of the first occurrence among the first n characters, or -1.
int32_t u32_find_char_n(const uint32_t *text, uint32_t cp, int32_t n);
int32_t u32_unescaped_length(const uint32_t *pattern, int32_t limit);
