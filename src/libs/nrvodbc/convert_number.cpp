/*
 * Converts integer, decimal, floating-point and character column values to C numbers,
 * SQL_NUMERIC_STRUCT and text. Decimals arrive as unscaled 64-bit integers and stay in integer
 * arithmetic for 64-bit and numeric targets; the other numeric targets are reached through a
 * double. The value is worked out first and then stored together with its length. Range and syntax
 * errors return before the target is touched, while a cut fraction still delivers the shortened
 * value along with a warning. The parsers and formatters that other sources share return negative
 * for an error and take the statement only to post diagnostics.
 */
#include "libs/nrvodbc/convert_number.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/odbc_unicode.h"

namespace {

// Posts on the statement when there is one (the parsers also serve callers
// without one) and gives the error result.
int fail(int16_t (*report)(StmtRecord *), StmtRecord *stmt)
{
    if (stmt)
        report(stmt);
    return -1;
}

using u128 = unsigned __int128;

// Copies bytewise because a value inside a row need not be aligned for T. The caller must know
// that sizeof(T) bytes are there.
template <typename T> T read_value(const char *value)
{
    T v;
    memcpy(&v, value, sizeof v);
    return v;
}

// Stores the value and its length, then hands rc back unchanged so that callers can return through
// it. T fixes the number of bytes written, so it must match the bound C type.
template <typename T> int16_t put(const ColumnTarget *t, T v, int16_t rc)
{
    memcpy(t->data, &v, sizeof v);
    set_target_length(t, static_cast<int64_t>(sizeof v));
    return rc;
}

bool wide_target(const ColumnTarget *t)
{
    return t->ard->concise_type == SQL_C_WCHAR;
}

// BIGINT columns travel through the same code as decimals, so their scale is forced to 0 here. A
// negative scale also counts as 0.
int column_scale(const ColumnTarget *t)
{
    return t->ird->concise_type == SQL_BIGINT ? 0 : std::max<int>(t->ird->scale, 0);
}

// Removes spaces only, not tabs; an all-blank text comes out with length 0.
int32_t trim_trailing_blanks(const char *text, int32_t length)
{
    while (length > 0 && text[length - 1] == ' ')
        --length;
    return length;
}

// The number of bytes that the C type CType occupies.
constexpr int32_t c_size(int c_type)
{
    switch (c_type) {
    case SQL_C_BIT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    // SQL_NUMERIC_STRUCT: precision, scale and sign of one byte each and 16 bytes of magnitude.
    default: return 19;
    }
}

// A number bound as SQL_C_BINARY must find room for the native value whole.
bool binary_too_small(const ColumnTarget *t, int32_t size)
{
    // The capacity matters only for a binary binding; the other C types have a fixed size and are
    // not measured here.
    return (t->ard->concise_type == SQL_C_BINARY || t->ard->type == SQL_C_BINARY) && t->capacity < size;
}

// ---------------------------------------------------------------- SQL_NUMERIC_STRUCT

int16_t put_numeric(const ColumnTarget *t, bool negative, u128 magnitude, int16_t rc)
{
    // The magnitude must already be scaled to the record's scale, because precision and scale are
    // only copied into the struct and not applied to it.
    SQL_NUMERIC_STRUCT n;
    memset(&n, 0, sizeof n);
    n.precision = static_cast<SQLCHAR>(t->ard->precision);
    n.scale = static_cast<SQLSCHAR>(t->ard->scale);
    // ODBC marks positive numbers with 1 and negative ones with 0.
    n.sign = negative ? 0 : 1;
    // The magnitude is stored with its lowest byte first: 12345, which is 0x3039, becomes 0x39,
    // 0x30 and then zeros.
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        n.val[i] = static_cast<SQLCHAR>(magnitude & 0xFF);
        magnitude >>= 8;
    }
    memcpy(t->data, &n, sizeof n);
    set_target_length(t, static_cast<int64_t>(sizeof n));
    return rc;
}

int16_t write_numeric_from_int64(const ColumnTarget *t, int64_t v)
{
    // Subtracting in unsigned arithmetic gives the right magnitude for INT64_MIN too, where
    // negating the signed value would overflow. The decimal converters below use the same form.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    return put_numeric(t, v < 0, magnitude, SQL_SUCCESS);
}

int16_t write_numeric_from_double(const ColumnTarget *t, double v)
{
    if (!std::isfinite(v))
        return report_out_of_range(t->stmt);
    int precision = std::max<int>(t->ard->precision, 0);
    int scale = t->ard->scale;
    double magnitude = std::fabs(v);
    // The precision bounds the digits before the point: with precision 5, 99999.9 passes and
    // 100000 is refused.
    if (std::floor(magnitude) >= power_of_ten(precision))
        return report_out_of_range(t->stmt);
    // Moves the point by the scale so that the digits wanted become the whole part: 12.345 at
    // scale 2 becomes about 1234.5, is stored as 1234 and warns. A negative scale divides instead.
    double m = scale >= 0 ? magnitude * power_of_ten(scale) : magnitude / power_of_ten(-scale);
    double f = std::floor(m);
    // The struct holds 16 bytes of magnitude and not a bit more.
    if (f >= 340282366920938463463374607431768211456.0)
        return report_out_of_range(t->stmt);
    int16_t rc = put_numeric(t, v < 0, static_cast<u128>(f), SQL_SUCCESS);
    return f != m ? report_fraction_truncated(t->stmt) : rc;
}

// ---------------------------------------------------------------- stores by C type

// A value that passed through a double: open bounds, truncated toward zero,
// 01S07 when that changed it.
template <typename T> int16_t store_truncated(const ColumnTarget *t, double v, double low, double high)
{
    // Written as a negated conjunction so that NaN, which fails both comparisons, is refused as
    // well. The bounds lie one beyond the type's range because truncation follows: -128.9 fits
    // int8_t as -128.
    if (!(v > low && v < high))
        return report_out_of_range(t->stmt);
    double whole = std::trunc(v);
    put(t, static_cast<T>(whole), SQL_SUCCESS);
    return whole != v ? report_fraction_truncated(t->stmt) : SQL_SUCCESS;
}

int16_t store_double(const ColumnTarget *t, int c_type, double v)
{
    switch (c_type) {
    case SQL_C_BIT: {
        // Anything from 0 up to but not including 2 is accepted: 0.5 stores 0 and 1.5 stores 1,
        // both with a warning.
        if (!(v >= 0 && v < 2))
            return report_out_of_range(t->stmt);
        put(t, static_cast<uint8_t>(v >= 1 ? 1 : 0), SQL_SUCCESS);
        return v != 0 && v != 1 ? report_fraction_truncated(t->stmt) : SQL_SUCCESS;
    }
    case SQL_C_STINYINT: return store_truncated<int8_t>(t, v, -129, 128);
    case SQL_C_UTINYINT: return store_truncated<uint8_t>(t, v, -1, 256);
    case SQL_C_SSHORT: return store_truncated<int16_t>(t, v, -32769, 32768);
    case SQL_C_USHORT: return store_truncated<uint16_t>(t, v, -1, 65536);
    case SQL_C_SLONG: return store_truncated<int32_t>(t, v, -2147483649.0, 2147483648.0);
    case SQL_C_ULONG: return store_truncated<uint32_t>(t, v, -1, 4294967296.0);
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        // This call writes the eight bytes itself, so only the length is left to set, and only
        // when a value was stored.
        int rc = double_to_int64(t->stmt, v, c_type == SQL_C_SBIGINT, t->data);
        if (rc >= 0)
            set_target_length(t, 8);
        return static_cast<int16_t>(rc);
    }
    case SQL_C_FLOAT:
        // Only the range is tested; rounding to float precision posts nothing.
        if (v < -static_cast<double>(FLT_MAX) || v > static_cast<double>(FLT_MAX))
            return report_out_of_range(t->stmt);
        return put(t, static_cast<float>(v), SQL_SUCCESS);
    case SQL_C_DOUBLE: return put(t, v, SQL_SUCCESS);
    default: return write_numeric_from_double(t, v);
    }
}

// A 16-bit or 32-bit integer: closed bounds, always exact.
template <typename T> int16_t store_checked(const ColumnTarget *t, int64_t v, int64_t low, int64_t high)
{
    if (v < low || v > high)
        return report_out_of_range(t->stmt);
    return put(t, static_cast<T>(v), SQL_SUCCESS);
}

int16_t store_integer(const ColumnTarget *t, int c_type, int64_t v)
{
    switch (c_type) {
    case SQL_C_BIT: return store_checked<uint8_t>(t, v, 0, 1);
    case SQL_C_STINYINT: return store_checked<int8_t>(t, v, -128, 127);
    case SQL_C_UTINYINT: return store_checked<uint8_t>(t, v, 0, 255);
    case SQL_C_SSHORT: return store_checked<int16_t>(t, v, -32768, 32767);
    case SQL_C_USHORT: return store_checked<uint16_t>(t, v, 0, 65535);
    case SQL_C_SLONG: return store_checked<int32_t>(t, v, INT32_MIN, INT32_MAX);
    case SQL_C_ULONG: return store_checked<uint32_t>(t, v, 0, UINT32_MAX);
    case SQL_C_SBIGINT: return put(t, v, SQL_SUCCESS);
    // The value is a signed 64-bit number, so the upper bound cannot be exceeded and the test
    // refuses only negatives.
    case SQL_C_UBIGINT: return store_checked<uint64_t>(t, v, 0, INT64_MAX);
    case SQL_C_FLOAT: return put(t, static_cast<float>(v), SQL_SUCCESS);
    case SQL_C_DOUBLE: return put(t, static_cast<double>(v), SQL_SUCCESS);
    // Values get here from 16-bit and 32-bit columns, which a double holds exactly.
    default: return write_numeric_from_double(t, static_cast<double>(v));
    }
}

// SQL_C_SBIGINT and SQL_C_UBIGINT from text: digits only, a point ends the
// number and what follows it is dropped with 01S07.
int16_t integer_text(const ColumnTarget *t, const char *text, int32_t length, bool is_signed)
{
    length = trim_trailing_blanks(text, length);
    int32_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && text[i] == '-') {
        // Any minus sign is a range error for an unsigned target, even before a zero.
        if (!is_signed)
            return report_out_of_range(t->stmt);
        negative = true;
        ++i;
    }
    // A negative number may reach 2^63, one more than a positive one, so that INT64_MIN can be
    // read.
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
    uint64_t magnitude = 0;
    bool point = false;
    for (; i < length; ++i) {
        char c = text[i];
        if (c == '.') {
            point = true;
            break;
        }
        if (c < '0' || c > '9')
            return report_invalid_char_value(t->stmt);
        unsigned d = static_cast<unsigned>(c - '0');
        // Tests magnitude * 10 + d > limit without computing it, since the product could wrap.
        // With limit 9223372036854775807 and magnitude 922337203685477580, a next digit of 7
        // passes and 8 is refused.
        if (magnitude > (limit - d) / 10)
            return report_out_of_range(t->stmt);
        magnitude = magnitude * 10 + d;
    }
    // Unsigned negation yields the same eight bytes as the signed value. A blank text leaves the
    // magnitude at 0 and is delivered as 0.
    put(t, negative ? 0 - magnitude : magnitude, SQL_SUCCESS);
    return point ? report_fraction_truncated(t->stmt) : SQL_SUCCESS;
}

// A scaled integer read at the application's scale: the digits that the
// column has beyond it are cut (01S07), missing ones are zeros.
int16_t decimal_to_numeric(const ColumnTarget *t, int64_t v)
{
    u128 magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // The difference between the two scales: 1.23 arrives as 123 at scale 2. At scale 4 it becomes
    // 12300; at scale 1 it becomes 12 and warns.
    int shift = t->ard->scale - column_scale(t);
    bool lost = false;
    const u128 max = ~u128{0};
    for (; shift > 0; --shift) {
        // Tested before each multiplication so that the 128-bit magnitude cannot wrap.
        if (magnitude > max / 10)
            return report_out_of_range(t->stmt);
        magnitude *= 10;
    }
    // Stops once the magnitude is 0, as further divisions would neither change it nor lose
    // anything.
    for (; shift < 0 && magnitude; ++shift) {
        lost = lost || magnitude % 10 != 0;
        magnitude /= 10;
    }
    put_numeric(t, v < 0, magnitude, SQL_SUCCESS);
    return lost ? report_fraction_truncated(t->stmt) : SQL_SUCCESS;
}

// The unscaled integer divided by 10^scale toward zero.
int16_t decimal_to_bigint(const ColumnTarget *t, int64_t v, bool is_signed)
{
    // Decided before truncation, so -0.50 is refused too although its whole part is 0.
    if (!is_signed && v < 0)
        return report_out_of_range(t->stmt);
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    bool lost = false;
    // Dividing the magnitude rather than the signed value cuts toward zero: -12.99, held as -1299
    // at scale 2, gives -12 and warns.
    for (int s = column_scale(t); s > 0 && magnitude; --s) {
        lost = lost || magnitude % 10 != 0;
        magnitude /= 10;
    }
    put(t, v < 0 ? 0 - magnitude : magnitude, SQL_SUCCESS);
    return lost ? report_fraction_truncated(t->stmt) : SQL_SUCCESS;
}

double decimal_as_double(const ColumnTarget *t, int64_t v)
{
    // Dividing by the exact power keeps values such as 123.45 exact to the
    // last bit, which multiplying by an inexact 10^-s would not.
    return static_cast<double>(v) / power_of_ten(column_scale(t));
}

// ---------------------------------------------------------------- text forms

int16_t deliver_formatted(const ColumnTarget *t, bool wide, int rc, const char *text, int64_t full)
{
    // The formatter has already posted the reason, so only the error result is passed on.
    if (rc < 0)
        return SQL_ERROR;
    if (wide) {
        // The text fits by construction; the formatting's diagnostics stand.
        widen_ascii(t->data, text, static_cast<int32_t>(strlen(text)));
        // The length reported is that of the whole text, even when a shortened one was stored, so
        // the application can see how much room it needs. Wide text takes two bytes per character,
        // and the terminator is not counted.
        set_target_length(t, 2 * full);
    } else {
        memcpy(t->data, text, strlen(text) + 1);
        set_target_length(t, full);
    }
    return static_cast<int16_t>(rc);
}

// Room in characters, the terminator included; a negative capacity counts as none.
int32_t text_capacity(const ColumnTarget *t, bool wide)
{
    return std::max(wide ? t->capacity / 2 : t->capacity, 0);
}

// The digits and their terminator must both fit: a narrow capacity of 3 takes "12" and refuses
// "123" as out of range.
int16_t integer_to_text(const ColumnTarget *t, int64_t v)
{
    char text[24];
    int length = snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    bool wide = wide_target(t);
    // Digits are never cut: a shortened number would be a different number.
    if (wide ? 2 * (static_cast<int64_t>(length) + 1) > t->capacity : length >= t->capacity)
        return report_out_of_range(t->stmt);
    if (wide)
        widen_ascii(t->data, text, length);
    else
        memcpy(t->data, text, static_cast<size_t>(length) + 1);
    set_target_length(t, wide ? 2 * length : length);
    return SQL_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------- shared functions

double power_of_ten(int n)
{
    // Multiplies the entries whose bits are set in n: 18 is 16 + 2, so the result is 1e16 * 1e2.
    // Only the low eight bits are looked at, so n must lie within 0 to 255. Results up to 10^22
    // are exact in a double.
    static const double table[8] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128};
    double r = 1;
    for (int bit = 0; bit < 8; ++bit)
        if (n & (1 << bit))
            r *= table[bit];
    return r;
}

double power_of_ten_negative(int n)
{
    // Takes a positive n and returns 10^-n. These factors are not exact in binary, so dividing by
    // power_of_ten is the more accurate way to scale down.
    static const double table[8] = {1e-1, 1e-2, 1e-4, 1e-8, 1e-16, 1e-32, 1e-64, 1e-128};
    double r = 1;
    for (int bit = 0; bit < 8; ++bit)
        if (n & (1 << bit))
            r *= table[bit];
    return r;
}

const char *column_text(const ColumnTarget *target, const char *value, int32_t *length)
{
    int16_t concise = target->ird->concise_type;
    // Interval columns carry no length prefix: their text starts at once and is as long as the
    // column size says. Other columns put a 4-byte length in front, which is skipped on return.
    if (concise >= SQL_INTERVAL_YEAR && concise <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        *length = std::max(target->ird->column_size, 0);
        return value;
    }
    *length = std::max(read_value<int32_t>(value), 0);
    return value + 4;
}

// Builds the complete text first and then fits it to the buffer. Fraction digits may be cut with a
// warning, but a whole part that does not fit is an error. 123.45 gives "123.4" in a capacity of
// 6, "123" in 5 or 4, and fails in 3.
int format_scaled_decimal(StmtRecord *stmt, char *buffer, int32_t capacity, int64_t *full_length, int64_t value,
                          int scale)
{
    scale = std::max(scale, 0);
    bool negative = value < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits; // least significant first
    // Runs at least once, so that zero yields the digit 0.
    do {
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    // Guarantees one digit before the point: value 5 at scale 2 needs three digits and becomes
    // "0.05", with the missing ones filled in as zeros below.
    int total = std::max(static_cast<int>(digits.size()), scale + 1);
    std::string text;
    for (int i = total - 1; i >= 0; --i) {
        if (scale > 0 && i == scale - 1)
            text.push_back('.');
        text.push_back(i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0');
    }
    const int64_t sign = negative ? 1 : 0;
    // Set before the fit is tested, so the caller learns the full length even when the call fails.
    if (full_length)
        *full_length = sign + static_cast<int64_t>(text.size());
    int64_t whole = total - scale;
    // The 1 leaves room for the terminator. A capacity of 0 always fails here, before anything is
    // written.
    if (sign + whole > static_cast<int64_t>(capacity) - 1)
        return fail(report_out_of_range, stmt);
    int64_t room = static_cast<int64_t>(capacity) - 1 - sign;
    size_t written = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(text.size())));
    // A text cut right after the point would end in a bare '.', so the point goes too.
    if (written > 0 && text[written - 1] == '.')
        --written;
    char *p = buffer;
    if (negative)
        *p++ = '-';
    memcpy(p, text.data(), written);
    p[written] = '\0';
    if (written < text.size())
        return report_truncated(stmt);
    return SQL_SUCCESS;
}

int format_double_exp(StmtRecord *stmt, char *buffer, int32_t capacity, int64_t *full_length, double value,
                      int16_t ird_type)
{
    // Single precision gets up to 7 digits and a two-digit exponent; any other type gets up to 15
    // digits and a three-digit exponent.
    const bool real = ird_type == SQL_REAL;
    capacity = std::min(capacity, 25);
    // The least room that holds one significant digit: sign, digit, point, 'e', exponent sign,
    // exponent digits and terminator.
    if (capacity < (real ? 8 : 9) || !std::isfinite(value))
        return fail(report_out_of_range, stmt);
    // What remains of the capacity after the characters that are not mantissa digits, 7 or 8 with
    // the terminator. A smaller buffer therefore lowers the precision instead of cutting off the
    // exponent.
    int digits = real ? std::min(7, capacity - 7) : std::min(15, capacity - 8);
    char mantissa[32];
    int point = 0, negative = 0;
    if (ecvt_r(value, digits, &point, &negative, mantissa, sizeof mantissa) != 0)
        return fail(report_out_of_range, stmt);
    // ecvt_r reports where the point falls after the digits: 1234.5 has its point at 4 and so
    // exponent 3. Zero is given exponent 0 directly.
    int exponent = value == 0 ? 0 : point - 1;
    char text[48];
    // The first character is a blank for values that are not negative, so the digits line up with
    // those of negative ones: " 1.23450000000000e+003".
    int length = snprintf(text, sizeof text, "%c%c.%se%c%0*d", value < 0 ? '-' : ' ', mantissa[0], mantissa + 1,
                          exponent < 0 ? '-' : '+', real ? 2 : 3, std::abs(exponent));
    // Only a single-precision column holding a double beyond float range
    // could need a third exponent digit.
    if (length > capacity - 1)
        return fail(report_out_of_range, stmt);
    if (full_length)
        *full_length = length;
    memcpy(buffer, text, static_cast<size_t>(length) + 1);
    // At these capacities fewer than the full 7 or 15 digits were produced: 13 leaves 6 for single
    // precision and 22 leaves 14 for double.
    if (capacity <= (real ? 13 : 22))
        return report_truncated(stmt);
    return SQL_SUCCESS;
}

int parse_double_text(StmtRecord *stmt, const char *text, int32_t length, double *out)
{
    length = trim_trailing_blanks(text, length);
    // strtod needs a terminated string, and the column's text has a length instead of a
    // terminator.
    std::string s(text, static_cast<size_t>(length));
    // strtod sets errno on failure but does not clear it on success, so an old ERANGE would be
    // taken for this call's.
    errno = 0;
    char *end = nullptr;
    // The locale is passed explicitly, so what the application chose with setlocale cannot change
    // the decimal point.
    double v = strtod_l(s.c_str(), &end, odbc_locale());
    // The entire text must be consumed, so "12abc" is refused rather than read as 12.
    if (end != s.c_str() + s.size())
        return fail(report_invalid_char_value, stmt);
    if (errno == ERANGE)
        return fail(report_out_of_range, stmt);
    *out = v;
    return 0;
}

int parse_scaled_text(StmtRecord *stmt, const char *text, int32_t length, int scale, int64_t *out)
{
    // Blanks that pad a CHAR column are not part of the number.
    length = trim_trailing_blanks(text, length);
    // Reads the text as an integer scaled by 10^scale: at scale 2, "12.345" gives 1234 with a
    // warning and "12.3" gives 1230.
    int32_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && text[i] == '-') {
        negative = true;
        ++i;
    }
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
    uint64_t magnitude = 0;
    bool point = false, left = false;
    int after = 0;
    auto append = [&](unsigned d) {
        // The same test as in integer_text, made before multiplying so that nothing wraps.
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
        return true;
    };
    for (; i < length; ++i) {
        // All fraction digits that the scale can hold have been read, so the rest of the text is
        // left unread and reported as truncated.
        if (point && after >= scale) {
            left = true;
            break;
        }
        char c = text[i];
        if (c == '.') {
            point = true;
            after = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return fail(report_invalid_char_value, stmt);
        if (!append(static_cast<unsigned>(c - '0')))
            return fail(report_out_of_range, stmt);
        if (point)
            ++after;
    }
    // Supplies the fraction digits that the text did not give. These zeros can overflow as well,
    // so they pass through the same test.
    for (; after < scale; ++after)
        if (!append(0))
            return fail(report_out_of_range, stmt);
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return left ? report_fraction_truncated(stmt) : 0;
}

void negate_int64_halves(uint32_t *high, uint32_t *low)
{
    // Negation inverts both halves and adds one, and that one reaches the high half only when the
    // low half is 0. This must be read before low changes. High 0 and low 1 become all ones in
    // both; high 1 and low 0 become 0xFFFFFFFF and 0.
    bool carry = *low == 0;
    *high = ~*high;
    *low = 0 - *low;
    if (carry)
        *high += 1;
}

int double_to_int64(StmtRecord *stmt, double value, int is_signed, void *target)
{
    // A power of two and thus exact in a double, whereas INT64_MAX would be rounded up to it.
    const double two63 = 9223372036854775808.0;
    // NaN fails the comparisons in either branch and is refused. The unsigned range reaches up to
    // 2^64.
    bool in_range = is_signed ? value > -two63 && value < two63 : value >= 0 && value < 2 * two63;
    if (!in_range)
        return fail(report_out_of_range, stmt);
    double magnitude = std::fabs(value);
    // Flooring the magnitude rather than the value truncates toward zero: -2.7 gives 2 here and -2
    // in the end.
    double whole = std::floor(magnitude);
    // Splits the whole number at 2^32: 4294967298 gives high 1 and low 2.
    uint32_t high = static_cast<uint32_t>(whole / 4294967296.0);
    uint32_t low = static_cast<uint32_t>(whole - static_cast<double>(high) * 4294967296.0);
    if (value < 0)
        negate_int64_halves(&high, &low);
    char *p = static_cast<char *>(target);
    // Low half first, the layout of a 64-bit integer on a little-endian machine.
    memcpy(p, &low, 4);
    memcpy(p + 4, &high, 4);
    return whole != magnitude ? report_fraction_truncated(stmt) : 0;
}

// ---------------------------------------------------------------- text converters

int16_t conv_decimal_to_text(const ColumnTarget *target, const char *value)
{
    const bool wide = wide_target(target);
    const int scale = column_scale(target);
    // Scale + 32 exceeds the longest text possible, with sign, digits, point and terminator, so a
    // large application buffer does not lead to a large allocation. The extra byte keeps the
    // vector from being empty when the capacity is 0.
    std::vector<char> scratch(static_cast<size_t>(std::min(text_capacity(target, wide), scale + 32)) + 1);
    int64_t full = 0;
    int rc = format_scaled_decimal(target->stmt, scratch.data(), std::min(text_capacity(target, wide), scale + 32),
                                   &full, read_value<int64_t>(value), scale);
    return deliver_formatted(target, wide, rc, scratch.data(), full);
}

int16_t conv_double_to_text(const ColumnTarget *target, const char *value)
{
    const bool wide = wide_target(target);
    char scratch[32];
    int64_t full = 0;
    // The formatter limits itself to 25 characters, terminator included, so the scratch buffer is
    // large enough whatever the application's capacity is.
    int rc = format_double_exp(target->stmt, scratch, std::min(text_capacity(target, wide), 26), &full,
                               read_value<double>(value), target->ird->concise_type);
    return deliver_formatted(target, wide, rc, scratch, full);
}

int16_t conv_short_to_text(const ColumnTarget *target, const char *value)
{
    return integer_to_text(target, read_value<int16_t>(value));
}

int16_t conv_long_to_text(const ColumnTarget *target, const char *value)
{
    return integer_to_text(target, read_value<int32_t>(value));
}

int16_t conv_decimal_to_binary(const ColumnTarget *target, const char *value)
{
    // The eight bytes of the unscaled integer are delivered raw, without the scale applied, and a
    // part of them would be useless; so a smaller buffer is refused.
    if (target->capacity <= 7)
        return report_out_of_range(target->stmt);
    memcpy(target->data, value, 8);
    set_target_length(target, 8);
    return SQL_SUCCESS;
}

// ---------------------------------------------------------------- number targets

template <int CType> int16_t conv_text_to_number(const ColumnTarget *target, const char *value)
{
    int32_t length = 0;
    const char *text = column_text(target, value, &length);
    // 64-bit targets are read digit by digit because a double carries only 53 bits and would alter
    // large numbers.
    if constexpr (CType == SQL_C_SBIGINT || CType == SQL_C_UBIGINT) {
        return integer_text(target, text, length, CType == SQL_C_SBIGINT);
    } else if constexpr (CType == SQL_C_NUMERIC) {
        int scale = target->ard->scale;
        int64_t v = 0;
        // The parser only knows scales from 0 up, so a negative one is read at 0 and reduced
        // afterwards.
        int rc = parse_scaled_text(target->stmt, text, length, std::max(scale, 0), &v);
        if (rc < 0)
            return SQL_ERROR;
        if (scale >= 0) {
            // The parser may already have posted a fraction warning; the value is stored all the
            // same and rc carries the warning out.
            write_numeric_from_int64(target, v);
            return static_cast<int16_t>(rc);
        }
        // A negative scale keeps only the digits above it.
        bool lost = false;
        // Each step drops one digit before the point: 12345 at scale -2 becomes 123, and the lost
        // 45 are reported.
        for (int s = scale; s < 0; ++s) {
            lost = lost || v % 10 != 0;
            v /= 10;
        }
        write_numeric_from_int64(target, v);
        // Posts only when the parser has not already warned, so one conversion gives one
        // truncation message.
        return lost && rc == 0 ? report_fraction_truncated(target->stmt) : static_cast<int16_t>(rc);
    } else {
        double v = 0;
        if (parse_double_text(target->stmt, text, length, &v) < 0)
            return SQL_ERROR;
        return store_double(target, CType, v);
    }
}

template <int CType> int16_t conv_short_to_number(const ColumnTarget *target, const char *value)
{
    // Tested before the store, which writes the full size of the C type without looking at the
    // capacity.
    if (binary_too_small(target, c_size(CType)))
        return report_out_of_range(target->stmt);
    return store_integer(target, CType, read_value<int16_t>(value));
}

template <int CType> int16_t conv_long_to_number(const ColumnTarget *target, const char *value)
{
    if (binary_too_small(target, c_size(CType)))
        return report_out_of_range(target->stmt);
    return store_integer(target, CType, read_value<int32_t>(value));
}

template <int CType> int16_t conv_decimal_to_number(const ColumnTarget *target, const char *value)
{
    int64_t v = read_value<int64_t>(value);
    // These targets can need more digits than the 53 bits of a double hold, so they work on the
    // unscaled integer. The remaining types take the value divided down to a double.
    if constexpr (CType == SQL_C_SBIGINT || CType == SQL_C_UBIGINT)
        return decimal_to_bigint(target, v, CType == SQL_C_SBIGINT);
    else if constexpr (CType == SQL_C_NUMERIC)
        return decimal_to_numeric(target, v);
    else
        return store_double(target, CType, decimal_as_double(target, v));
}

template <int CType> int16_t conv_double_to_number(const ColumnTarget *target, const char *value)
{
    if (binary_too_small(target, c_size(CType)))
        return report_out_of_range(target->stmt);
    return store_double(target, CType, read_value<double>(value));
}

// The template bodies are visible only here, so other sources can link to just the instantiations
// listed. A further C type needs its line in this list as well as its case in the store functions.
#define NRV_NUMBER_TARGETS(family)                                                                                    \
    template int16_t family<SQL_C_BIT>(const ColumnTarget *, const char *);                                           \
    template int16_t family<SQL_C_STINYINT>(const ColumnTarget *, const char *);                                      \
    template int16_t family<SQL_C_UTINYINT>(const ColumnTarget *, const char *);                                      \
    template int16_t family<SQL_C_SSHORT>(const ColumnTarget *, const char *);                                        \
    template int16_t family<SQL_C_USHORT>(const ColumnTarget *, const char *);                                        \
    template int16_t family<SQL_C_SLONG>(const ColumnTarget *, const char *);                                         \
    template int16_t family<SQL_C_ULONG>(const ColumnTarget *, const char *);                                         \
    template int16_t family<SQL_C_SBIGINT>(const ColumnTarget *, const char *);                                       \
    template int16_t family<SQL_C_UBIGINT>(const ColumnTarget *, const char *);                                       \
    template int16_t family<SQL_C_FLOAT>(const ColumnTarget *, const char *);                                         \
    template int16_t family<SQL_C_DOUBLE>(const ColumnTarget *, const char *);                                        \
    template int16_t family<SQL_C_NUMERIC>(const ColumnTarget *, const char *);

NRV_NUMBER_TARGETS(conv_text_to_number)
NRV_NUMBER_TARGETS(conv_short_to_number)
NRV_NUMBER_TARGETS(conv_long_to_number)
NRV_NUMBER_TARGETS(conv_decimal_to_number)
NRV_NUMBER_TARGETS(conv_double_to_number)
