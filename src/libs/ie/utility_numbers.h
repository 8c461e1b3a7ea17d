// Import/export library: numbers through text.
//
// The field converters turn file fields into column values and back; every
// number that passes through text goes through these readers and writers.
// A reader takes the field's conversion definition for the column's type,
// precision, scale and the field's decimal point and thousands separator,
// writes the binary value (into the definition's value buffer, or a result
// the caller gives) and turns a bad value into one numbered ERROR message,
// so that the record is rejected and the run goes on.
//
// Messages name the value as a file field on the import side ("field %d":
// the field number, or the column number for a column without a field) and
// as a column on the export side ("column %d"). Rejected values leave 0.
// Nothing here depends on the process locale.
#pragma once

#include "libs/ie/impexp_records.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// kPow10[n] is ten to the n, for every n an int64_t can hold.
inline constexpr std::array<int64_t, 19> kPow10 = [] {
    std::array<int64_t, 19> powers{};
    powers[0] = 1;
    for (size_t n = 1; n < powers.size(); ++n)
        powers[n] = powers[n - 1] * 10;
    return powers;
}();

// A signed 64-bit value as two 32-bit words, low word first: the
// little-endian layout of an int64_t, which is how column buffers hold it.
struct Int64Value {
    uint32_t low;
    uint32_t high;
};

inline int64_t Int64Get(const Int64Value &v)
{
    return static_cast<int64_t>(static_cast<uint64_t>(v.high) << 32 | v.low);
}

inline Int64Value Int64Make(int64_t v)
{
    uint64_t u = static_cast<uint64_t>(v);
    return {static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)};
}

// A value of a column or field buffer, which need not be aligned for T.
template <typename T> T LoadValue(const void *bytes)
{
    T v;
    memcpy(&v, bytes, sizeof v);
    return v;
}

// The characters a reader treats as decimal point and thousands separator.
// Fields carry their own; text the library wrote itself uses PlainMarks.
struct NumberMarks {
    char point;
    char thousands; // 0: none
};

constexpr NumberMarks PlainMarks = {'.', 0};

// The definition's marks; a definition without a decimal point uses ".".
NumberMarks FieldMarks(const ConvDef *conv);

// The number a message names: the field number on the import side (the
// column number when the column has no field), the column number otherwise.
int16_t MessageFieldNumber(const ConvDef *conv, bool import_side);

// ---- readers --------------------------------------------------------------------------
//
// The integer and decimal readers skip leading blanks and tabs, remove
// trailing ones from the caller's text in place and take one sign. Dropped
// fraction digits round to nearest, ties to even. An empty text reads as 0;
// a sign or a point without any digit is not a number. A blank inside the
// number makes it invalid (the 64-bit integer reader alone skips blanks
// between digit groups).

// Integers of 1, 2 and 4 bytes. With no_fraction a decimal point is
// invalid; otherwise the fraction only rounds. 332/330 on the import side,
// 333/331 on the export side.
int16_t TextToInt32(ImpExpHandle *handle, const ConvDef *conv, char *text, int32_t *out, bool import_side,
                    bool no_fraction);
int16_t TextToInt32(ImpExpHandle *handle, const ConvDef *conv, char *text, int32_t *out, bool import_side,
                    bool no_fraction, NumberMarks marks);

// Scaled decimals into the value buffer: precision up to 9 as an int32,
// up to 18 as an int64, holding the value times 10^scale. An optional
// exponent ("e", sign, digits) may end the text. With pre_scaled the digits
// already are the scaled value: the 32-bit reader then ignores a decimal
// point (it only counts the digits after it), the 64-bit reader refuses
// one. With strict, more fraction digits than the scale is message 343.
// Always the import-side messages: 332, 330, 343.
int16_t TextToDecimal32(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict);
int16_t TextToDecimal32(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict,
                        NumberMarks marks);
int16_t TextToDecimal64(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict);
int16_t TextToDecimal64(ImpExpHandle *handle, ConvDef *conv, char *text, bool pre_scaled, bool strict,
                        NumberMarks marks);

// 8-byte integers; blanks and the thousands separator between digits are
// skipped. The magnitude 9223372036854775808 only with a minus sign.
int16_t TextToInt64(ImpExpHandle *handle, const ConvDef *conv, char *text, Int64Value *out, bool import_side,
                    bool no_fraction);
int16_t TextToInt64(ImpExpHandle *handle, const ConvDef *conv, char *text, Int64Value *out, bool import_side,
                    bool no_fraction, NumberMarks marks);

// 4- and 8-byte floats through the C library's reader (in the "C" locale,
// whatever the process's). Beyond the type's range: 334/335 too large,
// 336/337 too small; text left unread, and infinities and NaNs, are not a
// valid number (332/333). A working copy that cannot be allocated posts
// message 101.
int16_t TextToReal(ImpExpHandle *handle, const ConvDef *conv, char *text, float *out, bool import_side);
int16_t TextToReal(ImpExpHandle *handle, const ConvDef *conv, char *text, float *out, bool import_side,
                   NumberMarks marks);
int16_t TextToDouble(ImpExpHandle *handle, const ConvDef *conv, char *text, double *out, bool import_side);
int16_t TextToDouble(ImpExpHandle *handle, const ConvDef *conv, char *text, double *out, bool import_side,
                     NumberMarks marks);

// A malloc'ed copy for the C library's reader: the thousands separator
// dropped, the decimal point replaced by the reading locale's; null when
// memory runs out.
char *LocaliseNumberText(char decimal_point, char thousands_separator, const char *text);

// ---- 8-byte integers --------------------------------------------------------------------

// Decimal text with a "-" for negatives; out holds at least 21 bytes.
// Returns the length.
int32_t Int64ToText(int32_t high, uint32_t low, char *out);
int32_t FormatInt64Value(const Int64Value *value, char *out);
// Sign extension; -1 for a negative value, else 0.
int32_t Int32ToInt64(int32_t value, Int64Value *out);
// Rounds to the nearest whole number (ties to even). At or beyond 2^63 in
// magnitude (-2^63 itself is kept), or not a number: 0, and message 320
// ("8-byte integer") on an import handle, 353 (size 8) on an export one.
int16_t DoubleToInt64(ImpExpHandle *handle, const ConvDef *conv, double value, Int64Value *out);
double *Int64ToDouble(const Int64Value *value, double *out);

// ---- packed decimal -----------------------------------------------------------------------

// The FieldLen raw bytes of FieldData as a sign and 2n - 1 digits, with the
// spare leading digit forced to 0 for decimal columns of even precision and
// for date and time columns (unless a time's digits fill every place), and
// a "." before the last ColScale digits.
// Endian 1 puts the sign in the first nibble, otherwise in the last: C and
// F positive, D and E negative. A bad sign or digit nibble posts message
// 338 with the nibble.
int16_t PackedToText(ImpExpHandle *handle, const ConvDef *conv, std::string &out);
// Writes text's digits (a leading "-" negative; the definition's decimal
// point and "." dropped) as FieldLen bytes of packed decimal into
// FieldData, sign nibble C or D placed as Endian says. Returns FieldLen, or
// -1 when the digits do not fit in 2 * FieldLen - 1 places or the text
// holds another character (nothing written).
int32_t TextToPacked(ConvDef *conv, const char *text);
