// Import/export library: the field format and attribute texts with which a
// server-converted import (kind 8) describes a delimited file to the server.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>
#include <cwchar>

// A growable wide-character text, always NUL-terminated.
struct wide_text {
    wchar_t *text;
    int32_t length;   // characters in use
    int32_t capacity; // characters allocated
};

int32_t wide_text_init(wide_text *w);
void wide_text_free(wide_text *w);
// The characters appended, or -1 when the text cannot grow.
int32_t wide_text_append(wide_text *w, const wchar_t *chars);
int32_t wide_text_append_char(wide_text *w, wchar_t c);
// The locale's multibyte text as a new wide text (free()); an invalid byte
// becomes "?"; with escape, backslashes and double quotes get a backslash.
wchar_t *wide_text_from_mb(const char *text, bool escape);
int32_t wide_text_append_mb(wide_text *w, const char *text, bool escape);
int32_t wide_text_append_mb_escaped(wide_text *w, const char *text);
// ", " (unless first), name="value" with the value escaped; nothing for a
// null value. 0 or -1.
int32_t wide_text_append_attr(wide_text *w, const char *name, const char *value);

// One item per field and the attribute text of the import's options: 0, or
// -1 with both outputs null.
int32_t csv_field_format_string(const RecordLayout *layout, const ImportParams *params, wide_text *format,
                                wide_text *attributes);
// The same texts in UTF-8 (new texts, free()).
int32_t csv_field_format_strings_utf8(const RecordLayout *layout, const ImportParams *params, char **format,
                                      char **attributes);
