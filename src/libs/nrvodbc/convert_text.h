// Converters of values that the server sends as text or bytes (character,
// binary and interval columns) to the character, wide-character and binary
// C types. Each delivers what remains of the value after the column's read
// offset and records in the column's piece length how much it delivered.
#pragma once

#include <cstdint>

struct ColumnTarget;

int16_t conv_text_to_char(const ColumnTarget *target, const char *value);
int16_t conv_text_to_wchar(const ColumnTarget *target, const char *value);
int16_t conv_text_to_binary(const ColumnTarget *target, const char *value);
// Bytes as upper-case hexadecimal text, 8-bit or UTF-16.
int16_t conv_bytes_to_hex_char(const ColumnTarget *target, const char *value);
int16_t conv_bytes_to_hex_wchar(const ColumnTarget *target, const char *value);
int16_t conv_bytes_to_binary(const ColumnTarget *target, const char *value);
