// Numbers through text: the integer, decimal and float readers, 8-byte
// integers and packed decimal.
#include "libs/ie/utility_numbers.h"

#include "conv_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

using ietest::ConvFixture;
using ietest::TestDef;
using namespace ietest;

// Adds nothing to ConvFixture but a name for the suite. The tests use its handle h, use_kind to
// switch the operation, and messages and one_number to collect what was reported.
class Numbers : public ConvFixture {};

// value is what the output must hold afterwards, which for a refused text is 0. no_fraction
// refuses any decimal point, even in "1.0".
struct IntCase {
    const char *text;
    bool no_fraction;
    int32_t value;
    int message; // 0: none
};

// Fractions round to the nearest integer and halves to the even one, so 2.5 gives 2, 3.5 gives 4
// and 2.51 gives 3. The range is checked after rounding: 2147483647.5 becomes 2147483648 and is
// too large. Separators are skipped before the point but refused after it, and empty or blank text
// is 0 without a message.
TEST_F(Numbers, TextToInt32ImportSide)
{
    const IntCase cases[] = {
        {"12", false, 12, 0},
        {"+7", false, 7, 0},
        {"1,234", false, 1234, 0},
        {"2.5", false, 2, 0},
        {"3.5", false, 4, 0},
        {"2.51", false, 3, 0},
        {"2.500", false, 2, 0},
        {"-2.5", false, -2, 0},
        {"-3.5", false, -4, 0},
        {"0.4999", false, 0, 0},
        {"-2147483648", false, INT32_MIN, 0},
        {"2147483647", false, INT32_MAX, 0},
        {"2147483648", false, 0, 330},
        {"-2147483649", false, 0, 330},
        {"2147483647.5", false, 0, 330},
        {"99999999999", false, 0, 330},
        {"12 34", false, 0, 332},
        {"1.0", true, 0, 332},
        {"1x", false, 0, 332},
        {"1.2.3", false, 0, 332},
        {"1.2,3", false, 0, 332},
        {"-", false, 0, 332},
        {".", false, 0, 332},
        {"", false, 0, 0},
        {" \t ", false, 0, 0},
    };
    for (const IntCase &c : cases) {
        TestDef def(T_INTEGER);
        def->ThousandsSeparator = ',';
        std::string text = c.text;
        // The start value is none of the expected results, so it shows that the output is written
        // in every case, also when the text is refused.
        int32_t out = -99;
        int16_t status = TextToInt32(h, def.get(), text.data(), &out, true, c.no_fraction);
        EXPECT_EQ(out, c.value) << c.text;
        // one_number must also take the message away, since cases expecting none follow cases that
        // report one.
        EXPECT_EQ(one_number(), c.message) << c.text;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << c.text;
    }
}

TEST_F(Numbers, TextToInt32TrimsTheCallersTextAndNamesTheValue)
{
    TestDef def(T_INTEGER);
    char text[] = "  12  ";
    int32_t out = 0;
    EXPECT_EQ(TextToInt32(h, def.get(), text, &out, true, false), 0);
    EXPECT_EQ(out, 12);
    // Trailing blanks are cut off in the caller's own buffer while leading ones are only skipped.
    // The text passed in must therefore be writable.
    EXPECT_STREQ(text, "  12");

    char bad[] = "12 34";
    EXPECT_EQ(TextToInt32(h, def.get(), bad, &out, true, false), IMPEXP_WARNING);
    char large[] = "3000000000";
    // With the import flag off the message speaks of the column, number 5, where the import side
    // names field 3.
    TextToInt32(h, def.get(), large, &out, false, false);
    // Only the number falls back to that of the column; the import wording "field" stays, giving
    // "field 5".
    def->FieldNo = 0; // a column without a field is named by its column number
    char other[] = "q";
    TextToInt32(h, def.get(), other, &out, true, false);
    char export_bad[] = "q";
    TextToInt32(h, def.get(), export_bad, &out, false, false);
    auto got = messages();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "Value '12 34' in field 3 (AMOUNT) is not a valid number");
    EXPECT_EQ(got[0].type, MSG_ERROR);
    EXPECT_EQ(got[1].text, "Numeric value '3000000000' in column 5 (AMOUNT) is too large for target field");
    EXPECT_EQ(got[2].text, "Value 'q' in field 5 (AMOUNT) is not a valid number");
    EXPECT_EQ(got[3].text, "Value 'q' in column 5 (AMOUNT) is not a valid number");
}

// value is the scaled integer, so 123.46 in DECIMAL(5,2) is 12346. With pre_scaled the digits of
// the text are that integer already. With strict, surplus decimal places are refused with 343
// instead of being rounded.
struct DecimalCase {
    const char *text;
    bool pre_scaled;
    bool strict;
    int64_t value;
    int message;
};

// Rounding is half to even on the scaled value: 123.455 is 12345.5 and gives 12346, 123.445 is
// 12344.5 and gives 12344, and any digit beyond the half, as in 123.4450001, rounds up. The limit
// is the precision and is tested after rounding, so 999.995 becomes 100000, six digits, and is
// refused.
TEST_F(Numbers, TextToDecimal32)
{
    // DECIMAL(5,2).
    const DecimalCase cases[] = {
        {"123.456", false, false, 12346, 0},
        {"123.455", false, false, 12346, 0},
        {"123.445", false, false, 12344, 0},
        {"123.4450001", false, false, 12345, 0},
        {"-1.005", false, false, -100, 0},
        {"0.015", false, false, 2, 0},
        {"1e2", false, false, 10000, 0},
        {"1.5E-1", false, false, 15, 0},
        {"12345e-2", false, false, 12345, 0},
        {"1,234", false, false, 0, 330}, // 123400 needs six digits
        {"999.99", false, false, 99999, 0},
        {"999.995", false, false, 0, 330},
        {"-999.995", false, false, 0, 330},
        {"1e10", false, false, 0, 330},
        {"1.234", false, true, 0, 343},
        {"1.23", false, true, 123, 0},
        {"1.2x", false, false, 0, 332},
        {"12 34", false, false, 0, 332},
        {"1e2 ", false, false, 10000, 0},
        {"1e2x", false, false, 0, 332},
        {"e2", false, false, 0, 332},
        {"", false, false, 0, 0},
        // Pre-scaled digits: the point only counts digits.
        {"12345", true, false, 12345, 0},
        {"123.45", true, false, 12345, 0},
        {"123.45", true, true, 12345, 0},
        {"12.345", true, true, 0, 343},
        {"123456", true, false, 0, 330},
    };
    for (const DecimalCase &c : cases) {
        TestDef def(T_DECIMAL, 5, 2);
        def->ThousandsSeparator = ',';
        def.set_col<int32_t>(-99);
        std::string text = c.text;
        int16_t status = TextToDecimal32(h, def.get(), text.data(), c.pre_scaled, c.strict);
        // The result goes to the column's own buffer and not to an output argument. It is 32 bits
        // wide here because the precision is at most 9.
        EXPECT_EQ(def.col_as<int32_t>(), c.value) << c.text;
        EXPECT_EQ(one_number(), c.message) << c.text;
        EXPECT_EQ(status, c.message ? IMPEXP_WARNING : 0) << c.text;
    }
}

// The limit is 18 digits and not the range of int64_t, so 1000000000000000000 is refused although
// it would fit. Values such as 1234567890123456.7851 have more digits than a double can hold, so
// they come out right only if the digits are kept exact. A pre-scaled text with a point is refused
// with 332 here, while TextToDecimal32 accepts one.
TEST_F(Numbers, TextToDecimal64)
{
    struct Case {
        int16_t prec, scale;
        DecimalCase c;
    };
    const Case cases[] = {
        {18, 0, {"999999999999999999", false, false, 999999999999999999LL, 0}},
        {18, 0, {"-999999999999999999", false, false, -999999999999999999LL, 0}},
        {18, 0, {"1000000000000000000", false, false, 0, 330}},
        {18, 0, {"-9223372036854775808", false, false, 0, 330}},
        {18, 0, {"99999999999999999999999", false, false, 0, 330}},
        {18, 2, {"1234567890123456.785", false, false, 123456789012345678LL, 0}},
        {18, 2, {"1234567890123456.775", false, false, 123456789012345678LL, 0}},
        {18, 2, {"1234567890123456.7851", false, false, 123456789012345679LL, 0}},
        {18, 18, {"0.1234567890123456789012345", false, false, 123456789012345679LL, 0}},
        {12, 2, {"-0.05", false, false, -5, 0}},
        {12, 2, {"1.234", false, true, 0, 343}},
        {12, 2, {"1e2x", false, false, 0, 332}},
        {12, 2, {"12.5", true, false, 0, 332}},
        {12, 2, {"125", true, false, 125, 0}},
        {12, 2, {"1,000.5", false, false, 100050, 0}},
        {12, 0, {"12.5", false, false, 12, 0}},
        {12, 0, {"13.5", false, false, 14, 0}},
    };
    for (const Case &k : cases) {
        // Precision and scale come from the case, because both the rounding place and the largest
        // value depend on them.
        TestDef def(T_DECIMAL, k.prec, k.scale);
        def->ThousandsSeparator = ',';
        def.set_col<int64_t>(-99);
        std::string text = k.c.text;
        TextToDecimal64(h, def.get(), text.data(), k.c.pre_scaled, k.c.strict);
        EXPECT_EQ(def.col_as<int64_t>(), k.c.value) << k.c.text;
        EXPECT_EQ(one_number(), k.c.message) << k.c.text;
    }
}

TEST_F(Numbers, DecimalMessagesAreImportSide)
{
    // Even with an export operation set, the decimal readers speak of the field and the target
    // column. They take no import flag, unlike the integer and float readers.
    use_kind(OP_EXP_UNLOAD);
    TestDef def(T_DECIMAL, 5, 2);
    char text[] = "1.234";
    TextToDecimal32(h, def.get(), text, false, true);
    char large[] = "1e9";
    // 1e9 fits 64 bits easily, but scaled by 2 it needs 12 digits and the column has 5. The
    // precision decides here too, and the message quotes the text as it was given.
    TextToDecimal64(h, def.get(), large, false, false);
    auto got = messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "Value '1.234' in field 3 (AMOUNT) has too many decimal places");
    EXPECT_EQ(got[1].text, "Numeric value '1e9' in field 3 (AMOUNT) is too large for target column");
}

// Blanks between the digits are accepted here, while TextToInt32 refuses "12 34". Each refusal has
// an import and an export number: 330 and 331 for too large, 332 and 333 for not a number.
// 9223372036854775807.5 rounds to the even 2^63 and is out of range.
TEST_F(Numbers, TextToInt64)
{
    struct Case {
        const char *text;
        bool import_side, no_fraction;
        int64_t value;
        int message;
    };
    const Case cases[] = {
        {"9 223 372 036 854 775 807", true, false, INT64_MAX, 0},
        {"-9223372036854775808", true, false, INT64_MIN, 0},
        {"9223372036854775808", true, false, 0, 330},
        {"9223372036854775808", false, false, 0, 331},
        {"-9223372036854775809", true, false, 0, 330},
        {"9223372036854775807.5", true, false, 0, 330},
        {"12.5", true, false, 12, 0},
        {"13.5", true, false, 14, 0},
        {"-12.5", true, false, -12, 0},
        {"1,000", true, false, 1000, 0},
        {"1.0", true, true, 0, 332},
        {"12.5 x", true, false, 0, 332},
        {"12.5x", true, false, 0, 332},
        {"x", false, false, 0, 333},
        {"", true, false, 0, 0},
        {"-", true, false, 0, 332},
    };
    for (const Case &c : cases) {
        TestDef def(T_BIGINT, 19);
        def->ThousandsSeparator = ',';
        std::string text = c.text;
        // As with -99 above, 77 is no expected result and shows that a refused text still sets the
        // output to 0.
        Int64Value out = Int64Make(77);
        TextToInt64(h, def.get(), text.data(), &out, c.import_side, c.no_fraction);
        EXPECT_EQ(Int64Get(out), c.value) << c.text;
        EXPECT_EQ(one_number(), c.message) << c.text;
    }
}

// A thousands of 0 means that the column has no separator.
struct FloatCase {
    const char *text;
    char point, thousands;
    bool import_side;
    double value;
    int message;
};

// The limits are those of a float: 1e39 is above its largest value of about 3.4e38, and 1e-39 is
// below its smallest normal value of about 1.18e-38, which is refused and not stored as a
// denormal. Overflow gives 334 or 335 and underflow 336 or 337, for import and export. "inf" and
// "nan" are refused, though strtod would take them.
TEST_F(Numbers, TextToReal)
{
    const FloatCase cases[] = {
        {"1e39", '.', 0, true, 0, 334},
        {"-1e39", '.', 0, true, 0, 334},
        {"1e-39", '.', 0, true, 0, 336},
        {"1e-39", '.', 0, false, 0, 337},
        {"1e39", '.', 0, false, 0, 335},
        {"1e400", '.', 0, true, 0, 334},
        {"0", '.', 0, true, 0, 0},
        {"", '.', 0, true, 0, 0},
        {"1.5  ", '.', 0, true, 1.5, 0},
        {"  -2.25", '.', 0, true, -2.25, 0},
        {"1,234.5", '.', ',', true, 1234.5, 0},
        {"1.234,5", ',', '.', true, 1234.5, 0},
        {"1,5", ',', 0, true, 1.5, 0},
        {"1.5", ',', 0, true, 0, 332},
        {"12abc", '.', 0, true, 0, 332},
        {"12abc", '.', 0, false, 0, 333},
        {"inf", '.', 0, true, 0, 332},
        {"nan", '.', 0, true, 0, 332},
        {"-", '.', 0, true, 0, 332},
    };
    for (const FloatCase &c : cases) {
        TestDef def(T_REAL);
        def->DecimalPoint = c.point;
        def->ThousandsSeparator = c.thousands;
        std::string text = c.text;
        float out = -99;
        TextToReal(h, def.get(), text.data(), &out, c.import_side);
        EXPECT_EQ(out, static_cast<float>(c.value)) << c.text;
        EXPECT_EQ(one_number(), c.message) << c.text;
    }
}

// 1e39, too large for TextToReal, is an ordinary value here. The comparison is exact, so 0.1 must
// come out as the same double the compiler makes of the literal.
TEST_F(Numbers, TextToDouble)
{
    const FloatCase cases[] = {
        {"1e309", '.', 0, true, 0, 334},
        {"1e309", '.', 0, false, 0, 335},
        {"-1e309", '.', 0, true, 0, 336},
        {"1e-400", '.', 0, true, 0, 336},
        {"1e-400", '.', 0, false, 0, 337},
        {"1e39", '.', 0, true, 1e39, 0},
        {"0.1", '.', 0, true, 0.1, 0},
        {"1.234,5", ',', '.', true, 1234.5, 0},
        {"x", '.', 0, false, 0, 333},
    };
    for (const FloatCase &c : cases) {
        TestDef def(T_DOUBLE);
        def->DecimalPoint = c.point;
        def->ThousandsSeparator = c.thousands;
        std::string text = c.text;
        double out = -99;
        TextToDouble(h, def.get(), text.data(), &out, c.import_side);
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_EQ(one_number(), c.message) << c.text;
    }
}

TEST_F(Numbers, FloatsReadTheSameUnderAnotherProcessLocale)
{
    const char *was = setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale is changed.
    std::string saved = was ? was : "C";
    // German writes a decimal comma, so a plain strtod would stop at the point of "1.5" and return
    // 1.
    if (!setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    TestDef def(T_DOUBLE);
    char text[] = "1.5";
    double out = 0;
    int16_t status = TextToDouble(h, def.get(), text, &out, true);
    char *copy = LocaliseNumberText(',', '.', "1.234,5");
    // The text returned belongs to the caller, who frees it. A null result becomes an empty string
    // and fails the check below.
    std::string localised = copy ? copy : "";
    free(copy);
    // The locale belongs to the whole process and would affect every later test, so it is put back
    // before anything is checked.
    setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, 1.5);
    EXPECT_EQ(localised, "1234.5");
}

// The result always has a decimal point and no separators, whatever characters the input used.
// With a separator of 0 the text passes through unchanged.
TEST(NumberText, LocaliseNumberText)
{
    struct Case {
        char point, thousands;
        const char *text, *want;
    } const cases[] = {
        {',', '.', "1.234.567,25", "1234567.25"},
        {'.', ',', "1,234.5", "1234.5"},
        {'.', 0, "-1.5e3", "-1.5e3"},
    };
    for (const Case &c : cases) {
        char *got = LocaliseNumberText(c.point, c.thousands, c.text);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want);
        free(got);
    }
}

// The valid range is not symmetric: -2^63 fits but 2^63 does not. Doubles near 2^63 are 1024 apart
// below it and 2048 above, so 9223372036854774784 is the largest that fits. NaN compares false
// with everything and so needs a test that refuses it. Halves go to the even integer.
TEST_F(Numbers, DoubleToInt64)
{
    struct Case {
        double value;
        int64_t want;
        bool refused;
    } const cases[] = {
        {9223372036854775808.0, 0, true},
        {-9223372036854775808.0, INT64_MIN, false},
        {-9223372036854777856.0, 0, true}, // the next double below -2^63
        {9223372036854774784.0, 9223372036854774784LL, false},
        {-4294967296.0, -4294967296LL, false},
        {4294967295.7, 4294967296LL, false},
        {2.5, 2, false},
        {3.5, 4, false},
        {-2.5, -2, false},
        {NAN, 0, true},
        {INFINITY, 0, true},
    };
    for (const Case &c : cases) {
        TestDef def(T_BIGINT, 19);
        Int64Value out = Int64Make(77);
        int16_t status = DoubleToInt64(h, def.get(), c.value, &out);
        EXPECT_EQ(Int64Get(out), c.want) << c.value;
        EXPECT_EQ(one_number(), c.refused ? 320 : 0) << c.value;
        EXPECT_EQ(status, c.refused ? IMPEXP_WARNING : 0);
    }
    Int64Value out;
    TestDef def(T_BIGINT, 19);
    // The value is kept as two 32-bit words in two's complement. -2^32 has all bits set in the
    // high word and none in the low one.
    Int64Value parts = Int64Make(-4294967296LL);
    EXPECT_EQ(parts.high, 0xFFFFFFFFu);
    EXPECT_EQ(parts.low, 0u);
    // The export conversion reports under 353 instead of 320 and starts its message with the
    // record and offset reached, both 0 here as no record was read.
    use_kind(OP_EXP_UNLOAD_CONV);
    DoubleToInt64(h, def.get(), -1e19, &out);
    auto export_got = messages();
    ASSERT_EQ(export_got.size(), 1u);
    EXPECT_EQ(export_got[0].number, 353);
    EXPECT_EQ(export_got[0].text, "Error occurred in record 0 which started at offset 0\n"
                                  "Float '-10000000000000000000.000000' in column 5 (AMOUNT) is beyond the range "
                                  "of a 8-byte integer");
}

// On import the same refusal is worded differently and names field 3, not column 5.
TEST_F(Numbers, DoubleToInt64ImportMessage)
{
    TestDef def(T_BIGINT, 19);
    Int64Value out;
    DoubleToInt64(h, def.get(), 1e19, &out);
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text,
              "FLOAT '10000000000000000000.000000' in field 3 (AMOUNT) is beyond the range of 8-byte integer");
}

// The values sit at the places where the two words interact. -4294967297 for example is high
// 0xFFFFFFFE and low 0xFFFFFFFF, so a conversion treating the words separately would get it wrong.
TEST(Int64, TextAndWords)
{
    struct Case {
        int64_t value;
        const char *text;
    } const cases[] = {
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
        {0, "0"},
        {-1, "-1"},
        {INT32_MIN, "-2147483648"},
        {4294967296LL, "4294967296"},
        {-4294967297LL, "-4294967297"},
    };
    for (const Case &c : cases) {
        Int64Value v = Int64Make(c.value);
        // The longest text, that of INT64_MIN, has 20 characters, which leaves one byte for the
        // terminating zero. Both functions return the length without it.
        char text[21];
        EXPECT_EQ(Int64ToText(static_cast<int32_t>(v.high), v.low, text), static_cast<int32_t>(strlen(c.text)));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(FormatInt64Value(&v, text), static_cast<int32_t>(strlen(c.text)));
        EXPECT_STREQ(text, c.text);
        double d = 0;
        // Int64ToDouble returns the address of its output argument.
        EXPECT_EQ(Int64ToDouble(&v, &d), &d);
        EXPECT_EQ(d, static_cast<double>(c.value));
    }
    Int64Value v;
    // The return value is the sign extension, -1 for a negative number and 0 otherwise, the same
    // bits as the high word.
    EXPECT_EQ(Int32ToInt64(-5, &v), -1);
    EXPECT_EQ(Int64Get(v), -5);
    EXPECT_EQ(v.high, 0xFFFFFFFFu);
    EXPECT_EQ(Int32ToInt64(7, &v), 0);
    EXPECT_EQ(Int64Get(v), 7);
}

// Packed decimal holds a digit in each half byte and the sign in one more: last with Endian 0,
// first with Endian 1. 12 3C is +123 and with scale 1 "+12.3". C and F are plus, D and E minus, B
// and 9 are refused. With an even precision the top half byte is only filler and reads as 0, so 92
// 3C as NUMERIC(4) gives "+023"; INTEGER and TIME use every place.
TEST_F(Numbers, PackedToText)
{
    struct Case {
        int16_t type, prec, scale;
        uint8_t endian;
        std::vector<uint8_t> bytes;
        const char *want; // null: refused with 338
    } const cases[] = {
        {T_DECIMAL, 3, 1, 0, {0x12, 0x3C}, "+12.3"},
        {T_DECIMAL, 3, 1, 0, {0x12, 0x3D}, "-12.3"},
        {T_DECIMAL, 3, 1, 0, {0x12, 0x3F}, "+12.3"},
        {T_DECIMAL, 3, 1, 0, {0x12, 0x3E}, "-12.3"},
        {T_DECIMAL, 4, 1, 0, {0x12, 0x3C}, "+02.3"},
        {T_NUMERIC, 4, 0, 0, {0x92, 0x3C}, "+023"},
        {T_DATE, 8, 0, 0, {0x92, 0x3C}, "+023"},
        {T_TIME_TZ, 8, 0, 0, {0x91, 0x23, 0x45, 0x6C}, "+0123456"},
        {T_TIME, 8, 1, 0, {0x11, 0x23, 0x45, 0x6C}, "+112345.6"}, // every place is a digit of the time
        {T_INTEGER, 10, 0, 0, {0x92, 0x3C}, "+923"},
        {T_DECIMAL, 3, 1, 1, {0xC1, 0x23}, "+12.3"},
        {T_DECIMAL, 3, 1, 1, {0xD1, 0x23}, "-12.3"},
        {T_DECIMAL, 3, 3, 0, {0x12, 0x3C}, "+0.123"},
        {T_DECIMAL, 5, 5, 0, {0x12, 0x3C}, "+0.00123"},
        {T_DECIMAL, 3, 0, 0, {0x1A, 0x3C}, nullptr},
        {T_DECIMAL, 3, 0, 0, {0x12, 0x3B}, nullptr},
        {T_DECIMAL, 3, 0, 1, {0x91, 0x23}, nullptr},
    };
    for (const Case &c : cases) {
        TestDef def(c.type, c.prec, c.scale);
        def->Endian = c.endian;
        // The length in bytes sets the number of digits, twice the length less one for the sign.
        def->FieldLen = static_cast<int16_t>(c.bytes.size());
        memcpy(def.field, c.bytes.data(), c.bytes.size());
        // The old content must be replaced and not appended to.
        std::string out = "x";
        int16_t status = PackedToText(h, def.get(), out);
        if (c.want) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(out, c.want);
            EXPECT_EQ(one_number(), 0);
        } else {
            EXPECT_EQ(status, IMPEXP_WARNING);
            EXPECT_EQ(one_number(), 338);
        }
    }
    TestDef def(T_DECIMAL, 3, 0);
    def->FieldLen = 2;
    def.field[0] = 0x1A;
    def.field[1] = 0x3C;
    std::string out;
    PackedToText(h, def.get(), out);
    auto got = messages();
    ASSERT_EQ(got.size(), 1u);
    // The message shows the offending half byte as a hexadecimal digit, here the A of 1A.
    EXPECT_EQ(got[0].text, "Packed decimal field 3 (AMOUNT) contains an invalid digit 'A'");
}

// The digits are set from the right and filled with zeros on the left, so "5" in three bytes is 00
// 00 5C. A decimal point is dropped, as the scale is kept in the column. Leading zeros do not
// count: "0123" fits two bytes, "1234" needs a fourth digit and does not.
TEST(Packed, TextToPackedAndBack)
{
    struct Case {
        int16_t len;
        uint8_t endian;
        const char *text;
        std::vector<uint8_t> want; // empty: does not fit
    } const cases[] = {
        {2, 0, "123", {0x12, 0x3C}},
        {2, 0, "-123", {0x12, 0x3D}},
        {2, 1, "123", {0xC1, 0x23}},
        {2, 1, "-123", {0xD1, 0x23}},
        {2, 0, "12.3", {0x12, 0x3C}},
        {3, 0, "5", {0x00, 0x00, 0x5C}},
        {3, 0, "+0", {0x00, 0x00, 0x0C}},
        {2, 0, "0123", {0x12, 0x3C}},
        {2, 0, "1234", {}},
        {2, 0, "12a", {}},
        {10, 0, "-9223372036854775808", {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x8D}},
    };
    for (const Case &c : cases) {
        TestDef def(T_DECIMAL, 18, 0);
        def->FieldLen = c.len;
        def->Endian = c.endian;
        // The fill pattern shows that a text which does not fit, or has a wrong character, leaves
        // the field alone.
        memset(def.field, 0x55, 16);
        int32_t n = TextToPacked(def.get(), c.text);
        if (c.want.empty()) {
            EXPECT_EQ(n, -1) << c.text;
            EXPECT_EQ(static_cast<uint8_t>(def.field[0]), 0x55) << c.text;
            continue;
        }
        EXPECT_EQ(n, c.len) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(def.field, def.field + c.len), c.want) << c.text;
    }
    // The negative 64-bit limit reads back whole.
    TestDef def(T_BIGINT, 19, 0);
    // Ten bytes hold 19 digits, exactly as many as the magnitude of INT64_MIN has.
    def->FieldLen = 10;
    TextToPacked(def.get(), "-9223372036854775808");
    std::string out;
    // No handle is needed as long as nothing is reported, and this value is valid.
    EXPECT_EQ(PackedToText(nullptr, def.get(), out), 0);
    EXPECT_EQ(out, "-9223372036854775808");
}

} // namespace
