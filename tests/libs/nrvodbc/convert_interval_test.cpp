// Intervals into SQL_INTERVAL_STRUCT: texts read by the fields of the C type
// asked for (leading fields folded in, trailing ones dropped with 01S07),
// fractions of a second at the application's precision, and integer and
// decimal columns as single-field intervals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert_cases.h"
#include "libs/nrvodbc/convert_interval.h"

namespace {

using convtest::RowImage;

// The fields of an interval struct as one comparable text:
// "sign y-m" for year-month types, "sign d h:m:s.f" for day-time types.
std::string show(const SQL_INTERVAL_STRUCT &v)
{
    char b[96];
    const char *sign = v.interval_sign ? "-" : "+";
    // The fields share a union, so the type has to decide which member is read. Year, month and
    // year-to-month hold year_month; the remaining types here hold day_second.
    if (v.interval_type == SQL_IS_YEAR || v.interval_type == SQL_IS_MONTH || v.interval_type == SQL_IS_YEAR_TO_MONTH)
        snprintf(b, sizeof b, "%s%u-%u", sign, v.intval.year_month.year, v.intval.year_month.month);
    else
        snprintf(b, sizeof b, "%s%u %u:%u:%u.%u", sign, v.intval.day_second.day, v.intval.day_second.hour,
                 v.intval.day_second.minute, v.intval.day_second.second, v.intval.day_second.fraction);
    return b;
}

class IntervalConvert : public convtest::ConvertFixture {
protected:
    // Reads one row into the struct with its full size as the buffer length. The default precision
    // of 6 makes the fraction count millionths of a second, so .5 is delivered as 500000.
    int16_t read_interval(const RowImage &row, int16_t c_type, SQL_INTERVAL_STRUCT *v, SQLLEN *len,
                          int16_t precision = 6)
    {
        // A recognisable fill instead of zeros: a field the conversion forgets to clear shows up
        // as a huge number in show(), and a failed read can be checked for leaving the struct
        // alone.
        memset(v, 0xEE, sizeof *v);
        return read(row, c_type, v, sizeof *v, len, precision);
    }
};

// The C type, not the shape of the text, decides what the fields mean, and the same text is
// therefore repeated with several types. Larger units are folded into the first field asked for
// and smaller ones are dropped, with a warning only if they were not zero.
TEST_F(IntervalConvert, TextByTheFieldsAskedFor)
{
    struct Case {
        const char *text;
        int16_t c_type;
        int16_t rc;
        const char *state;
        // In show() form, where the fraction has no leading zeros: at precision 6 half a second
        // ends in .500000 and a twentieth in .50000. Empty for rows that fail.
        const char *expected;
    };
    // "1 02:03:04.5" is 86400 + 7200 + 180 + 4 = 93784 seconds, or 1440 + 120 + 3 = 1563 minutes
    // with 4.5 seconds lost. "05:30" is 5 minutes 30 seconds, 5 hours 30 minutes or 330 minutes,
    // by type. Months above 11 are refused after a year other than zero, so "2-13" fails and
    // "0-13" passes. 50000 days are 4320000000 seconds, more than the 32-bit field holds, hence
    // 22003.
    const Case cases[] = {
        {"1-6", SQL_C_INTERVAL_MONTH, 0, "", "+0-18"},
        {"1-6", SQL_C_INTERVAL_YEAR, 1, "01S07", "+1-0"},
        {"1-6", SQL_C_INTERVAL_YEAR_TO_MONTH, 0, "", "+1-6"},
        {"0-5", SQL_C_INTERVAL_MONTH, 0, "", "+0-5"},
        {"7", SQL_C_INTERVAL_MONTH, 0, "", "+0-7"},
        {"2-13", SQL_C_INTERVAL_YEAR_TO_MONTH, -1, "22018", ""},
        {"0-13", SQL_C_INTERVAL_YEAR_TO_MONTH, 0, "", "+0-13"},
        {"-3", SQL_C_INTERVAL_YEAR, 0, "", "-3-0"},
        {"  12-1   ", SQL_C_INTERVAL_YEAR_TO_MONTH, 0, "", "+12-1"},
        {"1-", SQL_C_INTERVAL_YEAR_TO_MONTH, -1, "22018", ""},
        {"1 2", SQL_C_INTERVAL_YEAR, -1, "22018", ""},
        {"99999999999", SQL_C_INTERVAL_YEAR, -1, "22003", ""},
        {"1 02:03:04.5", SQL_C_INTERVAL_DAY_TO_SECOND, 0, "", "+1 2:3:4.500000"},
        {"1 02:03:04.5", SQL_C_INTERVAL_HOUR, 1, "01S07", "+0 26:0:0.0"},
        {"1 02:03:04.5", SQL_C_INTERVAL_SECOND, 0, "", "+0 0:0:93784.500000"},
        {"1 02:03:04.5", SQL_C_INTERVAL_MINUTE, 1, "01S07", "+0 0:1563:0.0"},
        {"1 02:03:04.5", SQL_C_INTERVAL_DAY, 1, "01S07", "+1 0:0:0.0"},
        {"1 02:03:04.5", SQL_C_INTERVAL_DAY_TO_MINUTE, 1, "01S07", "+1 2:3:0.0"},
        {"1 02:03:04.5", SQL_C_INTERVAL_HOUR_TO_SECOND, 0, "", "+0 26:3:4.500000"},
        {"1 02:00:00", SQL_C_INTERVAL_DAY_TO_HOUR, 0, "", "+1 2:0:0.0"},
        // Fractions are fractions of a second.
        {"0.5", SQL_C_INTERVAL_SECOND, 0, "", "+0 0:0:0.500000"},
        {"0.05", SQL_C_INTERVAL_SECOND, 0, "", "+0 0:0:0.50000"},
        {"0.0000005", SQL_C_INTERVAL_SECOND, 1, "01S07", "+0 0:0:0.0"},
        {"05:30", SQL_C_INTERVAL_MINUTE_TO_SECOND, 0, "", "+0 0:5:30.0"},
        {"05:30", SQL_C_INTERVAL_HOUR_TO_MINUTE, 0, "", "+0 5:30:0.0"},
        {"05:30", SQL_C_INTERVAL_MINUTE, 0, "", "+0 0:330:0.0"},
        // Minutes and seconds with a fraction stay minutes and seconds.
        {"2:03.5", SQL_C_INTERVAL_MINUTE_TO_SECOND, 0, "", "+0 0:2:3.500000"},
        {"2:03.5", SQL_C_INTERVAL_SECOND, 0, "", "+0 0:0:123.500000"},
        {"-12", SQL_C_INTERVAL_HOUR, 0, "", "-0 12:0:0.0"},
        {"12", SQL_C_INTERVAL_MINUTE_TO_SECOND, 0, "", "+0 0:12:0.0"},
        {"1 24:00:00", SQL_C_INTERVAL_DAY_TO_SECOND, -1, "22018", ""},
        {"10:60", SQL_C_INTERVAL_HOUR_TO_MINUTE, -1, "22018", ""},
        {"1 02:", SQL_C_INTERVAL_DAY_TO_MINUTE, -1, "22018", ""},
        {"1 02:03:04.", SQL_C_INTERVAL_DAY_TO_SECOND, -1, "22018", ""},
        {"1 02:03:04.5 x", SQL_C_INTERVAL_DAY_TO_SECOND, -1, "22018", ""},
        {"12:3x", SQL_C_INTERVAL_HOUR_TO_MINUTE, -1, "22018", ""},
        {"", SQL_C_INTERVAL_DAY, -1, "22018", ""},
        {"50000 00:00:00", SQL_C_INTERVAL_SECOND, -1, "22003", ""},
    };
    for (const Case &c : cases) {
        column(SQL_VARCHAR, 40);
        SQL_INTERVAL_STRUCT v;
        SQLLEN len = 0;
        int16_t rc = read_interval(RowImage::counted(c.text), c.c_type, &v, &len);
        const std::string what = std::string("'") + c.text + "' as " + std::to_string(c.c_type);
        EXPECT_EQ(rc, c.rc) << what;
        EXPECT_EQ(state, c.state) << what;
        if (rc < 0) {
            // The first byte still has the fill value, so an error has not begun to write the
            // struct.
            EXPECT_EQ(reinterpret_cast<unsigned char *>(&v)[0], 0xEE) << what;
            continue;
        }
        // The 4-byte type, the 2-byte sign with 2 bytes of padding and five 4-byte day-time fields
        // make 28 bytes. Year-month intervals report the same size.
        EXPECT_EQ(len, 28);
        // ODBC numbers the interval C types as 100 plus the SQL_IS_ code, so subtracting 100 gives
        // the code the struct must hold.
        EXPECT_EQ(static_cast<int>(v.interval_type), c.c_type - 100) << what;
        EXPECT_EQ(show(v), c.expected) << what;
    }
}

// The last argument is the number of fraction digits wanted, and it sets both the unit of the
// fraction and where it is cut.
TEST_F(IntervalConvert, PrecisionOfTheFraction)
{
    column(SQL_VARCHAR, 40);
    SQL_INTERVAL_STRUCT v;
    SQLLEN len = 0;
    // At three digits .23456 becomes 234 thousandths; the 56 behind it is lost, which makes the
    // result 1 with 01S07.
    EXPECT_EQ(read_interval(RowImage::counted("1.23456"), SQL_C_INTERVAL_SECOND, &v, &len, 3), 1);
    EXPECT_EQ(state, "01S07");
    EXPECT_EQ(v.intval.day_second.fraction, 234u);
    // At nine digits .25 is scaled up to 250000000 billionths, and as nothing is lost there is no
    // warning.
    EXPECT_EQ(read_interval(RowImage::counted("1.25"), SQL_C_INTERVAL_SECOND, &v, &len, 9), 0);
    EXPECT_EQ(v.intval.day_second.fraction, 250000000u);
}

// Reads interval columns, whose texts carry blanks on either side, both as their own type and as
// another one. With SQL_C_DEFAULT the struct must carry the column's type code.
TEST_F(IntervalConvert, IntervalColumnsAndTheirDefault)
{
    struct Case {
        int16_t sql_type;
        const char *text;
        int16_t c_type;
        const char *expected;
        int type_code;
    };
    // "  5-11" as months is 5 * 12 + 11 = 71. The sign belongs to the whole interval, so "-3
    // 04:05:06.25" read as days keeps it while the time is dropped.
    const Case cases[] = {
        {SQL_INTERVAL_DAY_TO_SECOND, " 3 04:05:06.25  ", SQL_C_DEFAULT, "+3 4:5:6.250000", SQL_IS_DAY_TO_SECOND},
        {SQL_INTERVAL_DAY_TO_SECOND, "-3 04:05:06.25  ", SQL_C_INTERVAL_DAY, "-3 0:0:0.0", SQL_IS_DAY},
        {SQL_INTERVAL_YEAR_TO_MONTH, "  5-11", SQL_C_DEFAULT, "+5-11", SQL_IS_YEAR_TO_MONTH},
        {SQL_INTERVAL_YEAR_TO_MONTH, "  5-11", SQL_C_INTERVAL_MONTH, "+0-71", SQL_IS_MONTH},
        {SQL_INTERVAL_MINUTE_TO_SECOND, " 2:03.5  ", SQL_C_DEFAULT, "+0 0:2:3.500000", SQL_IS_MINUTE_TO_SECOND},
        {SQL_INTERVAL_HOUR, "-26 ", SQL_C_DEFAULT, "-0 26:0:0.0", SQL_IS_HOUR},
    };
    for (const Case &c : cases) {
        column(c.sql_type, static_cast<int32_t>(strlen(c.text)));
        SQL_INTERVAL_STRUCT v;
        SQLLEN len = 0;
        // A record of SQL_C_DEFAULT carries no interval precision of its own.
        int16_t precision = c.c_type == SQL_C_DEFAULT ? 0 : 6;
        // At least 0 allows the warning of the row that drops its time; the state is printed only
        // to explain a failure.
        EXPECT_GE(read_interval(RowImage::fixed(c.text), c.c_type, &v, &len, precision), 0) << c.text << ": " << state;
        EXPECT_EQ(static_cast<int>(v.interval_type), c.type_code) << c.text;
        EXPECT_EQ(show(v), c.expected) << c.text;
    }
}

TEST_F(IntervalConvert, AStructWithAWarningIsDeliveredOnce)
{
    // SQLGetData again after a struct delivered with 01S07: no more data,
    // never a second reading further along the text.
    column(SQL_INTERVAL_SECOND, 10);
    RowImage row = RowImage::fixed("1.12345678");
    SQL_INTERVAL_STRUCT v;
    SQLLEN len = 0;
    EXPECT_EQ(read_interval(row, SQL_C_DEFAULT, &v, &len, 0), 1);
    EXPECT_EQ(state, "01S07");
    // Six of the eight digits are delivered, and the remaining 78 is what a second call could
    // wrongly pick up.
    EXPECT_EQ(v.intval.day_second.fraction, 123456u);
    EXPECT_EQ(deliver_column_value(stmt(), 0, temp_.back(), row.data(), 0, 1), SQL_NO_DATA);
}

// A plain number becomes the one field of the type asked for, and its fraction survives only where
// that field is the second. The sign is kept apart from the magnitude.
TEST_F(IntervalConvert, NumbersAsSingleFieldIntervals)
{
    struct Case {
        int16_t sql_type;
        int16_t scale;
        // Unscaled value of the column: 1225 with scale 2 stands for 12.25.
        int64_t value;
        int16_t c_type;
        int16_t rc;
        const char *state;
        const char *expected;
    };
    // 1225 at scale 2 gives 12 seconds and 250000 millionths, but as minutes only 12 with 01S07.
    // 123456789 at scale 8 is 1.23456789, cut to 234567. The field is an unsigned 32-bit number,
    // so 4294967295 is the last value that fits; -4294967296 fails too, as the range applies to
    // the magnitude.
    const Case cases[] = {
        {SQL_DECIMAL, 2, 1225, SQL_C_INTERVAL_SECOND, 0, "", "+0 0:0:12.250000"},
        {SQL_DECIMAL, 2, 1225, SQL_C_INTERVAL_MINUTE, 1, "01S07", "+0 0:12:0.0"},
        {SQL_DECIMAL, 2, -1205, SQL_C_INTERVAL_SECOND, 0, "", "-0 0:0:12.50000"},
        {SQL_DECIMAL, 8, 123456789, SQL_C_INTERVAL_SECOND, 1, "01S07", "+0 0:0:1.234567"},
        {SQL_INTEGER, 0, -7, SQL_C_INTERVAL_DAY, 0, "", "-7 0:0:0.0"},
        {SQL_SMALLINT, 0, 30, SQL_C_INTERVAL_MONTH, 0, "", "+0-30"},
        {SQL_TINYINT, 0, 2, SQL_C_INTERVAL_YEAR, 0, "", "+2-0"},
        {SQL_BIGINT, 0, 4294967295LL, SQL_C_INTERVAL_HOUR, 0, "", "+0 4294967295:0:0.0"},
        {SQL_BIGINT, 0, 4294967296LL, SQL_C_INTERVAL_HOUR, -1, "22003", ""},
        {SQL_BIGINT, 0, -4294967296LL, SQL_C_INTERVAL_DAY, -1, "22003", ""},
    };
    for (const Case &c : cases) {
        column(c.sql_type, 10, c.scale);
        // The row image must have the width the column type is stored in: 32 bits for INTEGER, 16
        // for SMALLINT and also for TINYINT, 64 for BIGINT and DECIMAL.
        RowImage row = c.sql_type == SQL_INTEGER ? RowImage::of(static_cast<int32_t>(c.value))
                       : c.sql_type == SQL_SMALLINT || c.sql_type == SQL_TINYINT
                           ? RowImage::of(static_cast<int16_t>(c.value))
                           : RowImage::of(c.value);
        SQL_INTERVAL_STRUCT v;
        SQLLEN len = 0;
        int16_t rc = read_interval(row, c.c_type, &v, &len);
        const std::string what = std::to_string(c.value) + " as " + std::to_string(c.c_type);
        EXPECT_EQ(rc, c.rc) << what;
        EXPECT_EQ(state, c.state) << what;
        if (rc < 0)
            continue;
        EXPECT_EQ(len, 28);
        EXPECT_EQ(show(v), c.expected) << what;
    }
    // Multi-field interval types take no numbers.
    column(SQL_INTEGER, 10);
    SQL_INTERVAL_STRUCT v;
    SQLLEN len = 0;
    // A single number cannot be split between days and hours, so the pair is refused as a
    // conversion that does not exist, 07006, whatever the value is.
    EXPECT_EQ(read_interval(RowImage::of(int32_t{5}), SQL_C_INTERVAL_DAY_TO_HOUR, &v, &len), SQL_ERROR);
    EXPECT_EQ(state, "07006");
}

} // namespace
