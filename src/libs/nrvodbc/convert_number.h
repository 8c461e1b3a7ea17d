// Converters of numeric columns (and of texts read as numbers): numbers as
// decimal or exponent text and as raw bytes, and every column that holds a
// number, or text that spells one, into the numeric C types.
//
// The number-target families are templates over the C type that they write,
// one instance per C type, so that a table record can deliver as another C
// type (SQL_C_DEFAULT, and SQL_C_BINARY of the numbers).
#pragma once

#include <cstdint>

struct ColumnTarget;
struct StmtRecord;

// Numbers as text (SQL_C_CHAR, or SQL_C_WCHAR by the record's C type) and
// scaled integers as their 8 raw bytes.
int16_t conv_decimal_to_text(const ColumnTarget *target, const char *value);
int16_t conv_decimal_to_binary(const ColumnTarget *target, const char *value);
int16_t conv_short_to_text(const ColumnTarget *target, const char *value);
int16_t conv_long_to_text(const ColumnTarget *target, const char *value);
int16_t conv_double_to_text(const ColumnTarget *target, const char *value);

// value × 10^-scale as plain decimal text into a buffer of `capacity`
// characters (NUL included). 0, 1 (digits after the point cut, 01004) or -1
// (the integer part does not fit, 22003; nothing written).
int format_scaled_decimal(StmtRecord *stmt, char *buffer, int32_t capacity, int64_t *full_length, int64_t value,
                          int scale);
// The value in exponent form with 7 (SQL_REAL) or 15 significant digits,
// fewer when the buffer is small. 0, 1 (01004) or -1 (22003).
int format_double_exp(StmtRecord *stmt, char *buffer, int32_t capacity, int64_t *full_length, double value,
                      int16_t ird_type);

// Sources: text (character and single-field interval columns), 16-bit
// integers (TINYINT, SMALLINT), 32-bit integers (INTEGER), scaled 64-bit
// integers (DECIMAL, NUMERIC, BIGINT) and doubles (REAL, FLOAT, DOUBLE).
// CType is the C type written: SQL_C_BIT, the eight integer types,
// SQL_C_FLOAT, SQL_C_DOUBLE or SQL_C_NUMERIC.
template <int CType> int16_t conv_text_to_number(const ColumnTarget *target, const char *value);
template <int CType> int16_t conv_short_to_number(const ColumnTarget *target, const char *value);
template <int CType> int16_t conv_long_to_number(const ColumnTarget *target, const char *value);
template <int CType> int16_t conv_decimal_to_number(const ColumnTarget *target, const char *value);
template <int CType> int16_t conv_double_to_number(const ColumnTarget *target, const char *value);

// Text as a double: trailing blanks dropped, leading white space skipped,
// the locale's decimal separator. 0, or -1 with 22003 (range) or 22018.
int parse_double_text(StmtRecord *stmt, const char *text, int32_t length, double *out);
// Text as an integer scaled by `scale` digits after the point (for
// SQL_C_NUMERIC). 0, 1 (digits beyond the scale dropped, 01S07) or -1
// (22003, 22018).
int parse_scaled_text(StmtRecord *stmt, const char *text, int32_t length, int scale, int64_t *out);
// A double as a 64-bit integer (signed or unsigned by the flag), written at
// target as two 32-bit halves, low half first. 0, 1 (fraction dropped,
// 01S07) or -1 (22003).
int double_to_int64(StmtRecord *stmt, double value, int is_signed, void *target);
void negate_int64_halves(uint32_t *high, uint32_t *low);

// The text of a column read as text: the bytes after a character value's
// 32-bit length, or the column size's characters of an interval value.
const char *column_text(const ColumnTarget *target, const char *value, int32_t *length);

// Powers of ten for exponents 0 to 255 (the low eight bits of n).
double power_of_ten(int n);
double power_of_ten_negative(int n);
