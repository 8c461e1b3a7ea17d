// Field format strings that the loader writes for the server: a CSV format
// from a table's column types and the conversion options, and a binary
// format that mirrors the records of an NRB dump. The strings are built in
// the locale's multibyte encoding and sent as UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "libs/loadcli/loader_lib.h"

struct loader_strbuf {
    char *text;
    int32_t length;
    int32_t capacity;
};

int loader_strbuf_init(loader_strbuf *buf);
void loader_strbuf_free(loader_strbuf *buf);
int loader_strbuf_add(loader_strbuf *buf, const char *text);
int loader_strbuf_add_bytes(loader_strbuf *buf, const char *bytes, int32_t n);
int loader_strbuf_add_char(loader_strbuf *buf, char c);
int loader_strbuf_printf(loader_strbuf *buf, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);

// Error codes of the CSV builder.
enum : int {
    LOADER_FMT_NO_MEMORY = 1,
    LOADER_FMT_UNKNOWN_TYPE = 2,
    LOADER_FMT_NOT_UTF8 = 3,
};

// The format string as UTF-8 (the caller frees it), or null with the error
// code set.
char *build_csv_field_format_string_from_types(const loader_conv_options *options, int *error_code,
                                               int32_t column_count, const int16_t *sql_types);
char *build_nrb_field_format_string_from_types(loader_ctx *ctx, lul_diag *diag, loader_column *columns,
                                               int32_t count, int32_t nrb_version);

// Bytes per character of a server character set, -1 when unknown.
int loader_charset_char_size(int32_t charset);
// 0; -1 when the text is not a table or schema.table pair; -2 out of memory.
// *schema is null when the text names no schema. The caller frees both.
int loader_split_table_name(const char *text, char **schema, char **table);
// The table text as quoted identifiers ("SCHEMA"."TABLE"); -1 with the
// reason in the context's diagnostics.
int loader_quote_table_name(loader_ctx *ctx, const char *text, std::string *quoted);
// The stream's remaining contents as a new text, or null.
char *loader_read_stream_text(FILE *stream);

// Locale conversions.
// The next code point of a multibyte text; -1 when it cannot be decoded.
int32_t loader_mb_next_codepoint(const char *text, int32_t *position, int32_t length);
char *loader_mb_to_utf8(const char *text);
// A zero-terminated array of code points (the caller frees it), or null.
int32_t *loader_mb_to_codepoints(const char *text);
// One code point in the locale's encoding into out (room for 7 bytes);
// the byte count, or -1 when the locale cannot write it.
int loader_codepoint_to_mb(int32_t code_point, char *out);
