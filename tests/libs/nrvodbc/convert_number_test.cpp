// Numbers as decimal and exponent text, as bytes, and every numeric column
// (and text that spells a number) into the numeric C types: range checks,
// truncated fractions, text that is not a number, SQL_NUMERIC_STRUCT.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <limits>
#include <string>

#include "convert_cases.h"
#include "libs/nrvodbc/convert_number.h"
#include "libs/nrvodbc/odbc_unicode.h"

namespace {

using convtest::RowImage;

// A column description together with one row of it, so that a single table can mix column types.
// The functions below fill it by position, so the order of the fields must not change without
// them.
struct Source {
    int16_t sql_type;
    int32_t size;
    int16_t scale;
    RowImage row;
    // Names the value in failure messages, since the row holds only bytes.
    std::string label;
};

Source text(const std::string &s) { return {SQL_VARCHAR, 40, 0, RowImage::counted(s), "'" + s + "'"}; }
// The column is as wide as the text with its padding, so "12   " is a CHAR of five whose trailing
// blanks belong to the value.
Source fixed_char(const std::string &s)
{
    return {SQL_CHAR, static_cast<int32_t>(s.size()), 0, RowImage::counted(s), "CHAR '" + s + "'"};
}
Source interval(int16_t type, const std::string &s)
{
    return {type, static_cast<int32_t>(s.size()), 0, RowImage::fixed(s), "interval '" + s + "'"};
}
// Takes the unscaled integer: decimal(12345, 2) is 123.45 and is labelled "decimal 12345e-2".
Source decimal(int64_t unscaled, int16_t scale)
{
    return {SQL_DECIMAL, 18, scale, RowImage::of(unscaled),
            "decimal " + std::to_string(unscaled) + "e-" + std::to_string(scale)};
}
Source bigint(int64_t v) { return {SQL_BIGINT, 19, 0, RowImage::of(v), "bigint " + std::to_string(v)}; }
Source smallint(int16_t v) { return {SQL_SMALLINT, 5, 0, RowImage::of(v), "smallint " + std::to_string(v)}; }
// A TINYINT row is stored in 16 bits, like a SMALLINT; only the type code and the size tell them
// apart.
Source tinyint(int16_t v) { return {SQL_TINYINT, 3, 0, RowImage::of(v), "tinyint " + std::to_string(v)}; }
Source integer(int32_t v) { return {SQL_INTEGER, 10, 0, RowImage::of(v), "integer " + std::to_string(v)}; }
Source dbl(double v) { return {SQL_DOUBLE, 15, 0, RowImage::of(v), "double " + std::to_string(v)}; }
// A REAL row holds an 8-byte double just as a DOUBLE row does. The type code alone selects the
// shorter text and the 4-byte default.
Source real(double v) { return {SQL_REAL, 7, 0, RowImage::of(v), "real " + std::to_string(v)}; }

// The value a numeric C type holds, widened without loss.
long double read_back(int16_t c_type, const unsigned char *p)
{
    // The argument only supplies the type: its value is overwritten by the bytes from the buffer,
    // which need no alignment that way.
    auto get = [p](auto v) {
        memcpy(&v, p, sizeof v);
        return static_cast<long double>(v);
    };
    switch (c_type) {
    case SQL_C_BIT: case SQL_C_UTINYINT: return get(uint8_t{});
    case SQL_C_STINYINT: return get(int8_t{});
    case SQL_C_SSHORT: return get(int16_t{});
    case SQL_C_USHORT: return get(uint16_t{});
    case SQL_C_SLONG: return get(int32_t{});
    case SQL_C_ULONG: return get(uint32_t{});
    case SQL_C_SBIGINT: return get(int64_t{});
    case SQL_C_UBIGINT: return get(uint64_t{});
    case SQL_C_FLOAT: return get(float{});
    default: return get(double{});
    }
}

int32_t size_of(int16_t c_type)
{
    return c_type_octet_size(c_type);
}

class NumberConvert : public convtest::ConvertFixture {
protected:
    // Describes the column first and then reads the row, because the read depends on the column
    // set just before. Precision and scale are those of the application's buffer, not of the
    // column, and matter for SQL_C_NUMERIC.
    int16_t read_source(const Source &s, int16_t c_type, void *data, int32_t length, SQLLEN *ind,
                        int16_t precision = 0, int16_t scale = 0)
    {
        column(s.sql_type, s.size, s.scale);
        return read(s.row, c_type, data, length, ind, precision, scale);
    }
};

// Calls the formatter directly with a capacity that includes the NUL. It may shorten the fraction
// but not the whole part, and it reports the full length in each case, even when it writes
// nothing.
TEST(ScaledDecimalText, Formatting)
{
    struct Case {
        int64_t value;
        int scale;
        int32_t capacity;
        // 0 for the complete text, 1 for a shortened fraction, -1 when sign and whole part do not
        // fit with the NUL.
        int rc;
        const char *text;
        int64_t full;
    };
    // 123.45 needs 7 bytes. In 5 bytes the four characters would be "123.", so the point goes too;
    // in 3 bytes not even "123" fits. For -12345 the sign counts as well, so 4 bytes are too few
    // for "-123". INT64_MIN has no positive counterpart in 64 bits and must still print all its
    // digits. A scale below zero adds no zeros: 7 at scale -2 is "7".
    const Case cases[] = {
        {12345, 2, 7, 0, "123.45", 6},
        {12345, 2, 5, 1, "123", 6}, // the point without digits after it is dropped
        {12345, 2, 4, 1, "123", 6}, // the whole part still fits with its NUL
        {12345, 2, 3, -1, nullptr, 6},
        {5, 3, 10, 0, "0.005", 5},
        {-5, 3, 6, 1, "-0.00", 6},
        {-5, 3, 5, 1, "-0.0", 6},
        {-12345, 2, 4, -1, nullptr, 7},
        {0, 0, 2, 0, "0", 1},
        {0, 2, 10, 0, "0.00", 4},
        {INT64_MIN, 0, 21, 0, "-9223372036854775808", 20},
        {INT64_MAX, 4, 30, 0, "922337203685477.5807", 20},
        {7, -2, 5, 0, "7", 1},
    };
    for (const Case &c : cases) {
        char buf[32];
        // The fill shows that a refused number leaves the buffer as it was, and without a NUL of
        // its own a missing terminator would not go unnoticed.
        memset(buf, 'x', sizeof buf);
        int64_t full = -1;
        EXPECT_EQ(format_scaled_decimal(nullptr, buf, c.capacity, &full, c.value, c.scale), c.rc) << c.value;
        EXPECT_EQ(full, c.full) << c.value;
        if (c.text)
            EXPECT_STREQ(buf, c.text) << c.value << " scale " << c.scale << " capacity " << c.capacity;
        else
            EXPECT_EQ(buf[0], 'x') << "nothing written for " << c.value;
    }
}

// The mantissa is rounded to as many digits as the buffer allows, and only a buffer too small for
// the shortest form is an error.
TEST(DoubleText, ExponentForms)
{
    struct Case {
        double value;
        int16_t type;
        int32_t capacity;
        int rc;
        const char *text;
    };
    // DOUBLE and FLOAT print up to 15 digits and a three-digit exponent, REAL seven digits and
    // two. A blank holds the place of the plus sign. 1234.56 in 12 bytes leaves 11 characters, "
    // 1.235e+003", rounded and not cut. The shortest REAL form " 1.e+00" needs 8 bytes with its
    // NUL; a DOUBLE has one exponent digit more and fails in the same 8.
    const Case cases[] = {
        {1234.5, SQL_DOUBLE, 30, 0, " 1.23450000000000e+003"},
        {1234.56, SQL_DOUBLE, 12, 1, " 1.235e+003"},
        {1234.56, SQL_DOUBLE, 23, 0, " 1.23456000000000e+003"},
        {-2.5e-300, SQL_DOUBLE, 25, 0, "-2.50000000000000e-300"},
        {0.0, SQL_DOUBLE, 25, 0, " 0.00000000000000e+000"},
        {9.99999999999999999, SQL_DOUBLE, 25, 0, " 1.00000000000000e+001"},
        {1.0, SQL_DOUBLE, 8, -1, nullptr},
        {0.00125, SQL_REAL, 14, 0, " 1.250000e-03"},
        {-3.25e10, SQL_REAL, 30, 0, "-3.250000e+10"},
        {1.0, SQL_REAL, 8, 1, " 1.e+00"},
        {1.0, SQL_REAL, 7, -1, nullptr},
        {123456.7, SQL_FLOAT, 9, 1, " 1.e+005"},
    };
    for (const Case &c : cases) {
        char buf[32];
        memset(buf, 'x', sizeof buf);
        int64_t full = -1;
        EXPECT_EQ(format_double_exp(nullptr, buf, c.capacity, &full, c.value, c.type), c.rc) << c.value;
        if (c.text) {
            EXPECT_STREQ(buf, c.text) << c.value << " capacity " << c.capacity;
            // The length is that of the text delivered, shortened or not. The decimal formatter
            // differs here: it reports the length of the complete number.
            EXPECT_EQ(full, static_cast<int64_t>(strlen(c.text)));
        }
    }
}

TEST(PowersOfTen, ExactWhereDoublesAre)
{
    EXPECT_EQ(power_of_ten(0), 1.0);
    EXPECT_EQ(power_of_ten(2), 100.0);
    // 10 to the 22nd is the largest power of ten a double holds exactly, so up to here equality is
    // demanded.
    EXPECT_EQ(power_of_ten(22), 1e22);
    // Beyond the exact range a few units in the last place are allowed. The negative variant takes
    // the exponent without its sign: 3 means 0.001.
    EXPECT_DOUBLE_EQ(power_of_ten(255), 1e255);
    EXPECT_DOUBLE_EQ(power_of_ten_negative(3), 1e-3);
}

// Negates a 64-bit number held as two 32-bit halves and compares it with the native negation.
TEST(Int64Halves, Negation)
{
    // 4294967296 is the telling value: its low half is zero, so adding one after inverting the
    // bits carries into the high half. INT64_MIN is left out because -v would overflow in the
    // comparison itself.
    for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{4294967296}, int64_t{-4294967296}, int64_t{123456789012345},
                      INT64_MAX}) {
        // The split is done on the unsigned value, where shifting and cutting to 32 bits have a
        // defined result for negative numbers too.
        uint64_t u = static_cast<uint64_t>(v);
        uint32_t high = static_cast<uint32_t>(u >> 32), low = static_cast<uint32_t>(u);
        negate_int64_halves(&high, &low);
        EXPECT_EQ(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low), -v) << v;
    }
}

// Runs the same table under two locales and two settings of the server flag, and expects identical
// bytes, lengths and states each time.
TEST_F(NumberConvert, NumbersAsText)
{
    struct Case {
        Source source;
        int16_t c_type;
        int32_t capacity;
        int16_t rc;
        std::string text; // the narrow form of what the buffer holds
        // In bytes without the NUL. A shortened decimal reports its complete length, 12 for wide
        // "123.45" cut to "123", while a shortened double reports what was delivered.
        SQLLEN length;
        const char *state;
    };
    // Capacities are in bytes, so wide text needs twice the room: -32768 takes 14, and 13 leaves
    // only six whole units. A decimal in 10 wide bytes has room for four characters and the NUL,
    // and loses the point with the fraction. 1.0 in 17 bytes has eight units, one less than "
    // 1.e+000" and its NUL need. Negative zero prints with a blank, not a minus, and NaN and the
    // infinities give 22003.
    const Case cases[] = {
        {smallint(-32768), SQL_C_CHAR, 7, 0, "-32768", 6, ""},
        {smallint(-32768), SQL_C_CHAR, 6, -1, "", 0, "22003"},
        {smallint(-32768), SQL_C_WCHAR, 14, 0, "-32768", 12, ""},
        // Digits that do not fit as wide text are an error, not a shorter number.
        {smallint(-32768), SQL_C_WCHAR, 13, -1, "", 0, "22003"},
        {tinyint(7), SQL_C_CHAR, 2, 0, "7", 1, ""},
        {integer(INT32_MIN), SQL_C_CHAR, 12, 0, "-2147483648", 11, ""},
        {integer(-1), SQL_C_WCHAR, 6, 0, "-1", 4, ""},
        {decimal(12345, 2), SQL_C_CHAR, 7, 0, "123.45", 6, ""},
        {decimal(12345, 2), SQL_C_CHAR, 5, 1, "123", 6, "01004"},
        {decimal(12345, 2), SQL_C_DEFAULT, 7, 0, "123.45", 6, ""},
        {decimal(12345, 2), SQL_C_WCHAR, 14, 0, "123.45", 12, ""},
        {decimal(12345, 2), SQL_C_WCHAR, 10, 1, "123", 12, "01004"},
        {decimal(12345, 2), SQL_C_WCHAR, 6, -1, "", 0, "22003"},
        {bigint(INT64_MIN), SQL_C_CHAR, 21, 0, "-9223372036854775808", 20, ""},
        {dbl(1234.5), SQL_C_CHAR, 30, 0, " 1.23450000000000e+003", 22, ""},
        {dbl(1234.5), SQL_C_WCHAR, 60, 0, " 1.23450000000000e+003", 44, ""},
        {dbl(1234.56), SQL_C_CHAR, 12, 1, " 1.235e+003", 11, "01004"},
        {real(0.00125), SQL_C_CHAR, 14, 0, " 1.250000e-03", 13, ""},
        {real(0.00125), SQL_C_CHAR, 7, -1, "", 0, "22003"},
        // Wide text: signs, exponents both ways, the shortest forms that fit
        // and the numbers that have no text.
        {integer(INT32_MIN), SQL_C_WCHAR, 24, 0, "-2147483648", 22, ""},
        {integer(INT32_MIN), SQL_C_WCHAR, 23, -1, "", 0, "22003"},
        {bigint(INT64_MIN), SQL_C_WCHAR, 42, 0, "-9223372036854775808", 40, ""},
        {tinyint(0), SQL_C_WCHAR, 4, 0, "0", 2, ""},
        {decimal(-5, 3), SQL_C_WCHAR, 14, 0, "-0.005", 12, ""},
        {dbl(-2.5e-300), SQL_C_WCHAR, 60, 0, "-2.50000000000000e-300", 44, ""},
        {dbl(1.7976931348623157e308), SQL_C_WCHAR, 50, 0, " 1.79769313486232e+308", 44, ""},
        {dbl(-0.0), SQL_C_WCHAR, 50, 0, " 0.00000000000000e+000", 44, ""},
        {dbl(-1234.56), SQL_C_WCHAR, 24, 1, "-1.235e+003", 22, "01004"},
        {dbl(1.0), SQL_C_WCHAR, 17, -1, "", 0, "22003"},
        {dbl(std::numeric_limits<double>::quiet_NaN()), SQL_C_WCHAR, 60, -1, "", 0, "22003"},
        {dbl(-std::numeric_limits<double>::infinity()), SQL_C_WCHAR, 60, -1, "", 0, "22003"},
        {real(-3.25e10), SQL_C_WCHAR, 30, 0, "-3.250000e+10", 26, ""},
        {real(std::numeric_limits<double>::infinity()), SQL_C_WCHAR, 30, -1, "", 0, "22003"},
    };
    // The number's text is the driver's own: neither the character set of
    // the locale nor the server's flag may change it.
    for (const char *locale : {"C.UTF-8", "C"}) {
        // An assertion that stops the test, since without the locale the rows below would prove
        // nothing about it.
        ASSERT_EQ(odbc_locale_set(locale), 0);
        for (int unicode_server : {1, 0}) {
            // Set in the connection record itself, so both kinds of server are covered without
            // connecting to one.
            static_cast<DbcRecord *>(dbc_)->unicode_server = unicode_server;
            for (const Case &c : cases) {
                char buf[64];
                // A fill that is neither zero nor a digit, so that a missing NUL or a byte written
                // behind it can be seen.
                memset(buf, 0x55, sizeof buf);
                SQLLEN len = 0;
                int16_t rc = read_source(c.source, c.c_type, buf, c.capacity, &len);
                const std::string what = c.source.label + " as " + std::to_string(c.c_type) + " in " +
                                         std::to_string(c.capacity) + ", locale " + locale +
                                         (unicode_server ? ", Unicode server" : "");
                EXPECT_EQ(rc, c.rc) << what;
                EXPECT_EQ(state, c.state) << what;
                // Exactly one diagnostic where a state is expected and none otherwise, so a
                // warning is not added twice.
                EXPECT_EQ(states.size(), *c.state ? 1u : 0u) << what;
                if (rc < 0)
                    continue;
                std::string got;
                size_t end = 0;
                if (c.c_type == SQL_C_WCHAR) {
                    const char16_t *w = reinterpret_cast<const char16_t *>(buf);
                    for (; *w && end < sizeof buf / 2; ++w, ++end)
                        got.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
                    // Turns the count of units into bytes and includes the two-byte NUL: "-1" has
                    // two units and ends at byte 6, from where the fill must be intact.
                    end = 2 * (end + 1);
                } else {
                    got = buf;
                    end = got.size() + 1;
                }
                EXPECT_EQ(got, c.text) << what;
                EXPECT_EQ(len, c.length) << what;
                // Nothing is written past the terminating NUL.
                for (size_t i = end; i < sizeof buf; ++i)
                    ASSERT_EQ(static_cast<unsigned char>(buf[i]), 0x55u) << what << " at byte " << i;
            }
        }
    }
    // Puts a UTF-8 locale back, since the loop ends in "C" and the setting would carry over to
    // tests run later in the same process.
    odbc_locale_set("C.UTF-8");
}

// Binary delivers the stored 64-bit integer without its scale, so -123.45 arrives as -12345 and
// the application has to know the scale.
TEST_F(NumberConvert, ScaledIntegersAsBytes)
{
    unsigned char buf[8];
    SQLLEN len = 0;
    EXPECT_EQ(read_source(decimal(-12345, 2), SQL_C_BINARY, buf, 8, &len), 0);
    int64_t v;
    memcpy(&v, buf, 8);
    EXPECT_EQ(v, -12345);
    EXPECT_EQ(len, 8);
    // An integer is not cut to fit: seven bytes for an 8-byte value are an error, not a truncation
    // with a warning.
    EXPECT_EQ(read_source(bigint(1), SQL_C_BINARY, buf, 7, &len), -1);
    EXPECT_EQ(state, "22003");
}

// One table for the pairs of column and numeric C type. Fractions are cut toward zero with 01S07,
// values outside the range of the target give 22003, and text that is no number gives 22018.
TEST_F(NumberConvert, NumericTargets)
{
    struct Case {
        Source source;
        int16_t c_type;
        // Long double, so that the 64-bit integers and the floating values can share a column.
        // Rows that fail hold 0, which is not compared.
        long double expected;
        int16_t rc;
        const char *state;
    };
    // The range applies after the cut: 127.9 fits a signed byte as 127, 128 does not, and -0.5
    // becomes 0 even for unsigned types while -1 fails. Text for 64-bit integers has its own
    // rules: "1e3" is 1000 as a short but 22018 as SQL_C_SBIGINT, and "5.0" warns although the
    // fraction is zero, where decimal 123.00 does not. A bit takes values below 2, so 1.5 gives 1
    // with a warning and 2.5 fails. An empty text reads as 0.
    const Case cases[] = {
        {text("127.9"), SQL_C_STINYINT, 127, 1, "01S07"},
        {text("-128.5"), SQL_C_STINYINT, -128, 1, "01S07"},
        {text("128"), SQL_C_STINYINT, 0, -1, "22003"},
        {text("1e3"), SQL_C_SSHORT, 1000, 0, ""},
        {text(" 42"), SQL_C_SLONG, 42, 0, ""},
        {text("12   "), SQL_C_SLONG, 12, 0, ""},
        // Blank-padded CHAR values read alike as every integer type.
        {fixed_char("12   "), SQL_C_SBIGINT, 12, 0, ""},
        {fixed_char("12   "), SQL_C_UBIGINT, 12, 0, ""},
        {text("5.0"), SQL_C_SBIGINT, 5, 1, "01S07"},
        {text("-7.9"), SQL_C_SBIGINT, -7, 1, "01S07"},
        {text("-1"), SQL_C_UBIGINT, 0, -1, "22003"},
        {text("1e3"), SQL_C_SBIGINT, 0, -1, "22018"},
        {text("9223372036854775808"), SQL_C_SBIGINT, 0, -1, "22003"},
        {text("-9223372036854775808"), SQL_C_SBIGINT, INT64_MIN, 0, ""},
        {text("abc"), SQL_C_SLONG, 0, -1, "22018"},
        {text("12 3"), SQL_C_SLONG, 0, -1, "22018"},
        {text(""), SQL_C_SLONG, 0, 0, ""},
        {text("1e400"), SQL_C_DOUBLE, 0, -1, "22003"},
        {text("0.1"), SQL_C_DOUBLE, 0.1, 0, ""},
        {text("1.5"), SQL_C_BIT, 1, 1, "01S07"},
        {text("2"), SQL_C_BIT, 0, -1, "22003"},
        {text("3.5e38"), SQL_C_FLOAT, 0, -1, "22003"},
        {interval(SQL_INTERVAL_DAY, "-3  "), SQL_C_SLONG, -3, 0, ""},
        {interval(SQL_INTERVAL_SECOND, "12.5   "), SQL_C_SSHORT, 12, 1, "01S07"},
        {interval(SQL_INTERVAL_HOUR, " 26"), SQL_C_SBIGINT, 26, 0, ""},
        {dbl(4294967296.0), SQL_C_ULONG, 0, -1, "22003"},
        {dbl(4294967295.5), SQL_C_ULONG, 4294967295.0L, 1, "01S07"},
        {dbl(-0.5), SQL_C_SLONG, 0, 1, "01S07"},
        {dbl(-0.5), SQL_C_UTINYINT, 0, 1, "01S07"},
        {dbl(-1.0), SQL_C_UTINYINT, 0, -1, "22003"},
        {dbl(-3.75), SQL_C_SBIGINT, -3, 1, "01S07"},
        {dbl(-4294967296.0 * 3), SQL_C_SBIGINT, -12884901888.0L, 0, ""},
        {dbl(9.3e18), SQL_C_SBIGINT, 0, -1, "22003"},
        {dbl(9.3e18), SQL_C_UBIGINT, 9300000000000000000.0L, 0, ""},
        {dbl(-1.0), SQL_C_UBIGINT, 0, -1, "22003"},
        {dbl(1e300), SQL_C_FLOAT, 0, -1, "22003"},
        {dbl(0.1), SQL_C_FLOAT, 0.1f, 0, ""},
        {dbl(0.25), SQL_C_BIT, 0, 1, "01S07"},
        {real(2.5), SQL_C_SSHORT, 2, 1, "01S07"},
        {decimal(-12345, 2), SQL_C_SBIGINT, -123, 1, "01S07"},
        {decimal(-12345, 2), SQL_C_UBIGINT, 0, -1, "22003"},
        {decimal(12300, 2), SQL_C_SBIGINT, 123, 0, ""},
        {decimal(150, 2), SQL_C_BIT, 1, 1, "01S07"},
        {decimal(250, 2), SQL_C_BIT, 0, -1, "22003"},
        {decimal(100, 2), SQL_C_BIT, 1, 0, ""},
        {decimal(12345, 2), SQL_C_DOUBLE, 123.45, 0, ""},
        {decimal(-12799, 2), SQL_C_STINYINT, -127, 1, "01S07"},
        {bigint(INT64_MIN), SQL_C_SBIGINT, INT64_MIN, 0, ""},
        {bigint(3000000000), SQL_C_SLONG, 0, -1, "22003"},
        {smallint(-1), SQL_C_USHORT, 0, -1, "22003"},
        {smallint(-1), SQL_C_SLONG, -1, 0, ""},
        {smallint(-1), SQL_C_UBIGINT, 0, -1, "22003"},
        {smallint(300), SQL_C_UTINYINT, 0, -1, "22003"},
        {tinyint(1), SQL_C_BIT, 1, 0, ""},
        {integer(2), SQL_C_BIT, 0, -1, "22003"},
        {integer(70000), SQL_C_SSHORT, 0, -1, "22003"},
        {integer(65535), SQL_C_USHORT, 65535, 0, ""},
        {integer(-2), SQL_C_ULONG, 0, -1, "22003"},
        {integer(INT32_MIN), SQL_C_SBIGINT, INT32_MIN, 0, ""},
        {integer(16777217), SQL_C_DOUBLE, 16777217, 0, ""},
    };
    for (const Case &c : cases) {
        unsigned char buf[16];
        // Lets the error branch see that the target was left alone, and shows up in the value if
        // too few bytes are written.
        memset(buf, 0xEE, sizeof buf);
        SQLLEN len = 0;
        int16_t rc = read_source(c.source, c.c_type, buf, size_of(c.c_type), &len);
        const std::string what = c.source.label + " as C type " + std::to_string(c.c_type);
        EXPECT_EQ(rc, c.rc) << what;
        EXPECT_EQ(state, c.state) << what;
        if (rc < 0) {
            EXPECT_EQ(buf[0], 0xEE) << what << ": nothing is written on an error";
            continue;
        }
        EXPECT_EQ(len, size_of(c.c_type)) << what;
        // The comparison is exact. A value narrowed to float has to be expected as a float, which
        // is why the table has 0.1f for that target.
        EXPECT_EQ(read_back(c.c_type, buf), c.expected) << what;
    }
}

// Without a C type of its own, or as raw bytes, a number arrives in the C type that matches its
// column.
TEST_F(NumberConvert, DefaultAndBinaryDeliverTheNativeType)
{
    struct Case {
        Source source;
        int16_t c_type;
        int32_t capacity;
        int16_t rc;
        SQLLEN length;
        long double expected;
        // The C type the bytes are read back with, as neither SQL_C_DEFAULT nor SQL_C_BINARY tells
        // their layout.
        int16_t as;
    };
    // The length comes from the native type and not from the buffer: a SMALLINT in 8 bytes still
    // reports 2. A buffer smaller than the native type is refused with 22003, as with the INTEGER
    // in 2 bytes.
    const Case cases[] = {
        {tinyint(-5), SQL_C_DEFAULT, 1, 0, 1, -5, SQL_C_STINYINT},
        {smallint(-300), SQL_C_DEFAULT, 2, 0, 2, -300, SQL_C_SSHORT},
        {smallint(-300), SQL_C_BINARY, 8, 0, 2, -300, SQL_C_SSHORT},
        {integer(5), SQL_C_BINARY, 4, 0, 4, 5, SQL_C_SLONG},
        {integer(5), SQL_C_BINARY, 2, -1, 0, 0, SQL_C_SLONG},
        {real(1.5), SQL_C_DEFAULT, 4, 0, 4, 1.5, SQL_C_FLOAT},
        {real(1.5), SQL_C_BINARY, 3, -1, 0, 0, SQL_C_FLOAT},
        {dbl(-2.25), SQL_C_BINARY, 8, 0, 8, -2.25, SQL_C_DOUBLE},
        {bigint(-9), SQL_C_DEFAULT, 8, 0, 8, -9, SQL_C_SBIGINT},
    };
    for (const Case &c : cases) {
        unsigned char buf[16] = {0};
        SQLLEN len = 0;
        int16_t rc = read_source(c.source, c.c_type, buf, c.capacity, &len);
        EXPECT_EQ(rc, c.rc) << c.source.label;
        if (rc < 0) {
            EXPECT_EQ(state, "22003");
            continue;
        }
        EXPECT_EQ(len, c.length) << c.source.label;
        EXPECT_EQ(read_back(c.as, buf), c.expected) << c.source.label;
    }
}

// Checks the number as sign, precision, scale and a 128-bit magnitude. The value is brought to the
// scale the application asked for, and digits behind it are dropped with 01S07.
TEST_F(NumberConvert, NumericStruct)
{
    struct Case {
        Source source;
        int16_t precision, scale;
        int16_t rc;
        const char *state;
        // ODBC's convention: 1 for a positive number, 0 for a negative one.
        int sign;
        unsigned __int128 val;
    };
    // 12.345 at scale 2 is stored as 1234, and 123.45 at scale 4 as 1234500. Precision limits the
    // digits: -123.456 fits five as 12345, but 1e6 needs seven and fails. The text
    // 92233720368547758.07 at scale 3 would need one more zero behind INT64_MAX and gives 22003,
    // whereas the decimal column with INT64_MAX and scale 19 uses the full 128 bits.
    const Case cases[] = {
        {text("12.345"), 16, 2, 1, "01S07", 1, 1234},
        {text("12"), 16, 2, 0, "", 1, 1200},
        {fixed_char("-12.3   "), 16, 2, 0, "", 0, 1230},
        {text(" 0.5"), 16, 0, 1, "01S07", 1, 0},
        {text("12x"), 16, 0, -1, "22018", 0, 0},
        {text("+1"), 16, 0, -1, "22018", 0, 0},
        // Scaling up by appending zeros never wraps around.
        {text("92233720368547758.07"), 38, 3, -1, "22003", 0, 0},
        {text("9223372036854775807"), 38, 0, 0, "", 1, 9223372036854775807ULL},
        {dbl(3e9), 16, 0, 0, "", 1, 3000000000ULL},
        {dbl(-123.456), 5, 2, 1, "01S07", 0, 12345},
        {dbl(1e6), 5, 0, -1, "22003", 0, 0},
        {dbl(1e30), 38, 0, 0, "", 1, static_cast<unsigned __int128>(1e30)},
        {integer(-7), 10, 0, 0, "", 0, 7},
        {smallint(12), 4, 1, 0, "", 1, 120},
        // The application's scale decides, not the column's.
        {decimal(12345, 2), 10, 0, 1, "01S07", 1, 123},
        {decimal(12345, 2), 10, 2, 0, "", 1, 12345},
        {decimal(-12345, 2), 10, 4, 0, "", 0, 1234500},
        {decimal(INT64_MAX, 0), 38, 19, 0, "", 1,
         static_cast<unsigned __int128>(INT64_MAX) * 10000000000000000000ULL},
        {bigint(42), 20, 0, 0, "", 1, 42},
    };
    for (const Case &c : cases) {
        SQL_NUMERIC_STRUCT n;
        memset(&n, 0xEE, sizeof n);
        SQLLEN len = 0;
        // 19 is the size of the struct: one byte each for precision, scale and sign, and 16 for
        // the value.
        int16_t rc = read_source(c.source, SQL_C_NUMERIC, &n, 19, &len, c.precision, c.scale);
        EXPECT_EQ(rc, c.rc) << c.source.label;
        EXPECT_EQ(state, c.state) << c.source.label;
        if (rc < 0)
            continue;
        EXPECT_EQ(len, 19);
        EXPECT_EQ(n.precision, c.precision);
        EXPECT_EQ(n.scale, c.scale);
        EXPECT_EQ(n.sign, c.sign) << c.source.label;
        unsigned __int128 val = 0;
        // The value is stored with its lowest byte first, so the number is rebuilt from byte 15
        // down, independent of the byte order of the machine.
        for (int i = 15; i >= 0; --i)
            val = (val << 8) | n.val[i];
        // Standard streams cannot print a 128-bit integer, so the message shows the low half only.
        EXPECT_TRUE(val == c.val) << c.source.label << ": low 64 bits " << static_cast<uint64_t>(val);
    }
}

TEST_F(NumberConvert, BoundArraysTakeEachRowInItsElement)
{
    // Column-wise binding: row r's value and length land in element r.
    column(SQL_DECIMAL, 10, 2);
    SQL_NUMERIC_STRUCT numerics[3];
    double doubles[3] = {0, 0, 0};
    SQLLEN lengths[3] = {0, 0, 0}, dlengths[3] = {0, 0, 0};
    DescItem numeric_item{}, double_item{};
    numeric_item.concise_type = numeric_item.type = SQL_C_NUMERIC;
    numeric_item.data_ptr = numerics;
    numeric_item.buffer_length = 19;
    // Length and indicator share one array, so each element receives the length of its row's
    // value.
    numeric_item.octet_length_ptr = numeric_item.indicator_ptr = lengths;
    numeric_item.precision = 10;
    numeric_item.scale = 2;
    double_item.concise_type = double_item.type = SQL_C_DOUBLE;
    double_item.data_ptr = doubles;
    double_item.buffer_length = 8;
    double_item.octet_length_ptr = double_item.indicator_ptr = dlengths;
    const int64_t values[3] = {125, -250, 30000};
    for (int32_t r = 0; r < 3; ++r) {
        RowImage row = RowImage::of(values[r]);
        // The same row image goes to both items, and the row number r alone selects the element,
        // for the data and for the length. Unlike the other tests, the descriptor items are filled
        // in by hand and passed directly.
        EXPECT_EQ(deliver_column_value(stmt(), 0, &numeric_item, row.data(), r, 0), 0);
        EXPECT_EQ(deliver_column_value(stmt(), 0, &double_item, row.data(), r, 0), 0);
    }
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(lengths[r], 19);
        EXPECT_EQ(dlengths[r], 8);
        EXPECT_EQ(numerics[r].sign, values[r] < 0 ? 0 : 1);
        // The values here fit into 16 bits, so the two lowest bytes are enough: 30000 is 0x7530,
        // stored as 0x30 and 0x75. The magnitude has no sign, hence the negation for -250.
        EXPECT_EQ(numerics[r].val[0] | numerics[r].val[1] << 8, values[r] < 0 ? -values[r] : values[r]);
        // The column has scale 2, so the stored 125 reads as 1.25.
        EXPECT_EQ(doubles[r], static_cast<double>(values[r]) / 100);
    }
}

// Walks the table up to the record whose C type is 0, which marks its end, and then looks up
// single pairs by the address of the converter they must lead to.
TEST(ConverterTable, EveryListedPairHasAConverter)
{
    // Only the GUID records stand for a pair that is known but not converted.
    for (const ColumnConverterRecord *r = column_converter_table; r->c_type != 0; ++r)
        EXPECT_TRUE(r->convert || r->c_type == SQL_C_GUID) << r->sql_type << "/" << r->c_type;
    // Room for a five-character SQLSTATE and its NUL.
    char state[6] = "";
    // The defaults differ by column type: NUMERIC becomes text, while BIGINT goes through the
    // decimal converter as a 64-bit integer. Binary of a SMALLINT or REAL shares the converter of
    // the native C type.
    EXPECT_EQ(choose_column_converter(SQL_NUMERIC, SQL_C_DEFAULT, state), &conv_decimal_to_text);
    EXPECT_EQ(choose_column_converter(SQL_BIGINT, SQL_C_DEFAULT, state), &conv_decimal_to_number<SQL_C_SBIGINT>);
    EXPECT_EQ(choose_column_converter(SQL_SMALLINT, SQL_C_BINARY, state), &conv_short_to_number<SQL_C_SSHORT>);
    EXPECT_EQ(choose_column_converter(SQL_TINYINT, SQL_C_TINYINT, state), &conv_short_to_number<SQL_C_STINYINT>);
    EXPECT_EQ(choose_column_converter(SQL_FLOAT, SQL_C_DEFAULT, state), &conv_double_to_number<SQL_C_DOUBLE>);
    EXPECT_EQ(choose_column_converter(SQL_REAL, SQL_C_BINARY, state), &conv_double_to_number<SQL_C_FLOAT>);
    // An interval of two fields has no single number, and a seconds interval, though it converts
    // to integers, has no pair with SQL_C_DOUBLE. Both lookups return null and put 07006 into
    // state.
    EXPECT_EQ(choose_column_converter(SQL_INTERVAL_YEAR_TO_MONTH, SQL_C_SLONG, state), nullptr);
    EXPECT_STREQ(state, "07006");
    EXPECT_EQ(choose_column_converter(SQL_INTERVAL_SECOND, SQL_C_DOUBLE, state), nullptr);
    EXPECT_STREQ(state, "07006");
}

TEST(ParseDoubleText, TrailingBlanksAndRange)
{
    // Starts away from zero, so the first check proves that a blank text really stores 0.0 and
    // does not just leave the variable alone.
    double v = -1;
    EXPECT_EQ(parse_double_text(nullptr, "   ", 3, &v), 0);
    EXPECT_EQ(v, 0.0);
    // Sign, fraction and exponent are read together, -2.5 times 100, and the two blanks counted in
    // the length of 8 do not make it an error.
    EXPECT_EQ(parse_double_text(nullptr, "-2.5e2  ", 8, &v), 0);
    EXPECT_EQ(v, -250.0);
    // The length bounds the text: what follows is not read.
    EXPECT_EQ(parse_double_text(nullptr, "17xyz", 2, &v), 0);
    EXPECT_EQ(v, 17.0);
}

} // namespace
