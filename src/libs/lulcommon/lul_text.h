// Text pieces that the loader's and the unloader's format strings share.
#pragma once

#include <cstddef>
#include <cstdint>

// Private copies that report running out of memory as null (the utility
// library's copies end the process instead).
char *lul_copy_bytes(const void *bytes, size_t n); // n bytes and a terminator
char *lul_copy_text(const char *text);             // null for a null text
// Replaces *field by a copy of the text (null clears it); -1 when memory
// runs out, and the old text stays.
int lul_replace_text(char **field, const char *text);

// One code point in the locale's multibyte encoding, terminated, into out
// (room for 8 bytes); the byte count, or -1 when the locale cannot write it.
int lul_codepoint_to_mb(int32_t code_point, char *out);

// A new text holding the field-format attribute name="value", with a
// backslash before every double quote and backslash of the value, and the
// comma after it; null when memory runs out.
char *lul_attr_text(const char *name, const char *value, int32_t length);
