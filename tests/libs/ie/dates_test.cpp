// Dates, times and timestamps: day numbers, the fixed forms and the format
// language both ways.
#include "libs/ie/utility_dates.h"

#include "conv_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace ietest;

// Adds nothing to ConvFixture except the suite's name. The tests rely on its handle and on
// one_number(), which empties the message queue: each check sees only what was queued since the
// one before.
class Dates : public ConvFixture {};

// Prints the parts without checking them, so impossible dates such as 2012-13-01 can be used as
// labels too.
std::string ymd(int y, int m, int d)
{
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

std::string ymd(const DateParts &p) { return ymd(p.year, p.month, p.day); }

// Day 1 is 0001-01-01. The table steps over the places where a leap rule could go wrong: 2000 has
// a 29 February and 1900 has none. Year 0 is not accepted.
TEST_F(Dates, DayNumbers)
{
    struct Case {
        int16_t y, m, d;
        int32_t day_number; // 0: invalid
    } const cases[] = {
        {1, 1, 1, 1},          {2000, 1, 1, 730120},  {2000, 2, 29, 730179}, {2000, 3, 1, 730180},
        {1999, 12, 31, 730119}, {9999, 12, 31, 3652059}, {1900, 2, 29, 0},    {2001, 2, 29, 0},
        {2012, 13, 1, 0},      {2012, 0, 1, 0},       {2012, 4, 31, 0},      {0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        TestDef def(T_DATE);
        // The preset -7 is neither a valid day number nor the value stored for a bad date, so a
        // call that stored nothing would be noticed.
        def.set_col<int32_t>(-7);
        DateParts parts = {c.y, c.m, c.d};
        int16_t status = DateToDayNumber(h, def.get(), &parts);
        std::string label = ymd(c.y, c.m, c.d);
        if (c.day_number) {
            EXPECT_EQ(status, 0) << label;
            EXPECT_EQ(def.col_as<int32_t>(), c.day_number) << label;
            EXPECT_EQ(one_number(), 0) << label;
            DateParts back;
            DayNumberToDate(c.day_number, &back);
            EXPECT_EQ(ymd(back), label);
        } else {
            EXPECT_EQ(status, IMPEXP_WARNING) << label;
            // A bad date still leaves a valid value in the column, day 1, along with the warning.
            EXPECT_EQ(def.col_as<int32_t>(), 1) << label;
            EXPECT_EQ(one_number(), 371) << label;
        }
    }
    // Every day of four centuries goes there and back.
    for (int32_t n = 693596; n < 693596 + 146097 + 400; ++n) {
        // The range starts at 1900-01-01, which is 730120 - 36524 = 693596. It covers the 146097
        // days of a full Gregorian cycle and 400 more, so both 2000 (leap) and 2100 (not leap) are
        // in it.
        DateParts p;
        DayNumberToDate(n, &p);
        TestDef def(T_DATE);
        // ASSERT ends the test at the first bad day; EXPECT could repeat the failure for every day
        // that follows.
        ASSERT_EQ(DateToDayNumber(h, def.get(), &p), 0) << n;
        ASSERT_EQ(def.col_as<int32_t>(), n);
    }
    // Another column type fails without a message.
    TestDef ts(T_TIMESTAMP);
    DateParts bad = {1900, 2, 29};
    EXPECT_EQ(DateToDayNumber(h, ts.get(), &bad), IMPEXP_ERROR);
    EXPECT_EQ(one_number(), 0);
}

TEST_F(Dates, DayNumberMessageText)
{
    TestDef def(T_DATE);
    DateParts bad = {1900, 2, 29};
    // The status is of no interest here. The three calls each queue one message, and their order
    // is the order of the texts checked below.
    DateToDayNumber(h, def.get(), &bad);
    TestDef time(T_TIME);
    TimeParts t = {24, 0, 0, 0};
    TimeToDayFraction(h, time.get(), &t);
    TestDef ts(T_TIMESTAMP);
    TimestampParts s = {2013, 2, 29, 1, 2, 3, 0};
    TimestampToValue(h, ts.get(), &s);
    auto got = messages();
    ASSERT_EQ(got.size(), 3u);
    // These messages give the column number, 5, as the field, while the parsers' messages further
    // down give the field number, 3.
    EXPECT_EQ(got[0].text, "Could not convert the date in field 5 (AMOUNT): '1900-02-29'");
    EXPECT_EQ(got[1].text, "Could not convert the time in field 5 (AMOUNT): '24:00:00'");
    EXPECT_EQ(got[2].text, "Could not convert the timestamp in field 5 (AMOUNT): '2013-02-29 01:02:03'");
    // For a timestamp column the value stored on failure is 0.0, not day 1.
    EXPECT_EQ(ts.col_as<double>(), 0.0);
}

// Time is kept as a fraction of a day in hundredths of a second, of which there are 24 * 60 * 60 *
// 100 = 8640000. So 1.5 seconds is 150 / 8640000, and 0.004 seconds rounds to no hundredth at all
// and leaves exactly 0.25 for six o'clock.
TEST_F(Dates, DayFractions)
{
    struct Case {
        int16_t h, m, s;
        float fraction;
        double value; // -1: invalid
    } const cases[] = {
        {12, 0, 0, 0, 0.5},
        {0, 0, 0, 0, 0.0},
        {6, 0, 0, 0.004f, 0.25},                  // below half a hundredth
        {0, 0, 1, 0.5f, 150.0 / 8640000},        // 1.5 seconds
        {23, 59, 59, 0.99f, 8639999.0 / 8640000}, // the last hundredth
        {24, 0, 0, 0, -1},
        {1, 60, 0, 0, -1},
        {1, 0, 60, 0, -1},
    };
    for (const Case &c : cases) {
        TestDef def(T_TIME);
        // Preset to 9, which no time of day can give, so that the 0 expected after a failure must
        // have been stored by the call.
        def.set_col<float>(9);
        TimeParts parts = {c.h, c.m, c.s, c.fraction};
        int16_t status = TimeToDayFraction(h, def.get(), &parts);
        if (c.value < 0) {
            EXPECT_EQ(status, IMPEXP_WARNING);
            EXPECT_EQ(def.col_as<float>(), 0.0f);
            EXPECT_EQ(one_number(), 374);
            continue;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(def.col_as<float>(), static_cast<float>(c.value));
        // The same parts are converted for a second column type; the value is stored as a double
        // there and as a float in a TIME column.
        TestDef ts(T_TIMESTAMP_TZ); // a timestamp column takes the double
        TimeToDayFraction(h, ts.get(), &parts);
        EXPECT_DOUBLE_EQ(ts.col_as<double>(), c.value);
        TimeParts back;
        // The narrowing to float matches what a TIME column holds. Near 1.0 neighbouring floats
        // are about 0.00000006 apart and a hundredth of a second is about 0.00000012 of a day, so
        // the hundredths can be recovered by rounding.
        DayFractionToTime(static_cast<float>(c.value), &back);
        EXPECT_EQ(back.hour, c.h);
        EXPECT_EQ(back.minute, c.m);
        EXPECT_EQ(back.second, c.s);
        // The fraction comes back rounded to hundredths, so 0.004 is expected as 0 and 0.99 as
        // itself.
        EXPECT_NEAR(back.fraction, std::floor(c.fraction * 100 + 0.5) / 100, 1e-6);
    }
    // A timestamp column fails silently where a TIME column reports.
    TestDef ts(T_TIMESTAMP);
    TimeParts bad = {25, 0, 0, 0};
    // This is an error without a message, so a caller working on the time part of a timestamp has
    // to report the failure itself.
    EXPECT_EQ(TimeToDayFraction(h, ts.get(), &bad), IMPEXP_ERROR);
    EXPECT_EQ(one_number(), 0);
}

TEST_F(Dates, Timestamps)
{
    TestDef def(T_TIMESTAMP);
    TimestampParts parts = {2000, 1, 1, 18, 0, 0, 0.25f};
    EXPECT_EQ(TimestampToValue(h, def.get(), &parts), 0);
    // The whole part is the day number and the rest the time: 18 / 24 = 0.75, plus 25 hundredths
    // of a second.
    EXPECT_DOUBLE_EQ(def.col_as<double>(), 730120.75 + 25.0 / 8640000);
    TimestampParts back;
    ValueToTimestamp(def.col_as<double>(), &back);
    EXPECT_EQ(ymd(back.year, back.month, back.day), "2000-01-01");
    EXPECT_EQ(back.hour, 18);
    EXPECT_EQ(back.minute, 0);
    EXPECT_EQ(back.second, 0);
    EXPECT_FLOAT_EQ(back.fraction, 0.25f);
    // Hundredths late in a day survive the split.
    ValueToTimestamp(730120 + 8639999.0 / 8640000, &back);
    // The value is one hundredth short of the next day, so rounding that carried over would show
    // here as hour 0. At this size neighbouring doubles lie about 0.0000000001 of a day apart,
    // which is fine enough to keep the hundredth.
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.second, 59);
    EXPECT_FLOAT_EQ(back.fraction, 0.99f);
}

TEST_F(Dates, ParseIsoDate)
{
    // Either separator is taken, as are single digits, and a time after a space is ignored. A date
    // of all zeros passes as it is, in the short form as well, but a zero year, month or day mixed
    // with other values is refused. A third day digit is refused and not cut off.
    struct Case {
        const char *text;
        const char *want; // null: refused
    } const cases[] = {
        {"2012/1/5", "2012-01-05"},   {"2012-01-05", "2012-01-05"}, {"2012-01-05 10:11:12", "2012-01-05"},
        {"0000-00-00", "0000-00-00"}, {"0-0-0", "0000-00-00"},      {"2012-01-011", nullptr},
        {"2012-02-30", nullptr},      {"2012-02", nullptr},         {"20120105", nullptr},
        {"2012-00-05", nullptr},      {"0000-01-01", nullptr},      {"", nullptr},
    };
    for (const Case &c : cases) {
        TestDef def(T_DATE);
        // The parts start as 9-9-9, so the 0001-01-01 expected after a failure must come from the
        // call.
        DateParts parts = {9, 9, 9};
        int16_t status = ParseIsoDate(h, def.get(), &parts, c.text, true);
        if (c.want) {
            EXPECT_EQ(status, 0) << c.text;
            EXPECT_EQ(ymd(parts), c.want) << c.text;
            EXPECT_EQ(one_number(), 0);
        } else {
            EXPECT_EQ(status, IMPEXP_WARNING) << c.text;
            EXPECT_EQ(ymd(parts), "0001-01-01") << c.text;
            EXPECT_EQ(one_number(), 372) << c.text;
            // With the last argument false, the same text gives an error and no message instead of
            // a warning with message 372.
            EXPECT_EQ(ParseIsoDate(h, def.get(), &parts, c.text, false), IMPEXP_ERROR);
            EXPECT_EQ(one_number(), 0);
        }
    }
}

TEST_F(Dates, ParseIsoTimeAndTimestamp)
{
    // The scale of 2 sets how many fraction digits are kept. The rest are cut off, not rounded:
    // .456 becomes 0.45.
    TestDef def(T_TIME, 8, 2);
    TimeParts t;
    EXPECT_EQ(ParseIsoTime(h, def.get(), &t, "1:2:3.456", true), 0);
    EXPECT_EQ(t.hour, 1);
    EXPECT_EQ(t.minute, 2);
    EXPECT_EQ(t.second, 3);
    EXPECT_FLOAT_EQ(t.fraction, 0.45f);
    // The separator before the fraction comes from the definition, so the comma is accepted only
    // after this change.
    def->DecimalPoint = ',';
    EXPECT_EQ(ParseIsoTime(h, def.get(), &t, "10:30:00,5", true), 0);
    EXPECT_FLOAT_EQ(t.fraction, 0.5f);
    EXPECT_EQ(ParseIsoTime(h, def.get(), &t, "25:61:99", true), 0); // ranges are checked when stored
    EXPECT_EQ(t.hour, 25);
    EXPECT_EQ(ParseIsoTime(h, def.get(), &t, "10:30", true), IMPEXP_WARNING);
    // A refused time is reset, so the hour 25 left by the call before does not remain.
    EXPECT_EQ(t.hour, 0);

    // A scale of 3 keeps three digits, .1234 becoming 0.123.
    TestDef ts(T_TIMESTAMP, 26, 3);
    TimestampParts s;
    EXPECT_EQ(ParseIsoTimestamp(h, ts.get(), &s, "2012-01-05 10:11:12.1234", true), 0);
    EXPECT_EQ(ymd(s.year, s.month, s.day), "2012-01-05");
    EXPECT_EQ(s.hour * 10000 + s.minute * 100 + s.second, 101112);
    EXPECT_FLOAT_EQ(s.fraction, 0.123f);
    EXPECT_EQ(ParseIsoTimestamp(h, ts.get(), &s, "2012-13-45 10:11:12", true), 0); // checked when stored
    // Date and time must be separated by exactly one space, and the seconds are required.
    for (const char *bad : {"2012-01-05  10:11:12", "2012-01-05T10:11:12", "2012-01-05 10:11", "2012-01-05"}) {
        EXPECT_EQ(ParseIsoTimestamp(h, ts.get(), &s, bad, true), IMPEXP_WARNING) << bad;
        EXPECT_EQ(ymd(s.year, s.month, s.day), "0001-01-01");
    }
    auto got = messages();
    // One message from the time "10:30" and four from the loop. The values that were merely out of
    // range, 25:61:99 and 2012-13-45, queued none.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].text, "Invalid time string '10:30' in field 3 (AMOUNT)");
    EXPECT_EQ(got[1].text, "Invalid timestamp string '2012-01-05  10:11:12' in field 3 (AMOUNT)");
    TestDef date(T_DATE);
    DateParts d;
    // The date parser does check the calendar, unlike the timestamp parser, which let month 13
    // through above.
    ParseIsoDate(h, date.get(), &d, "2012-02-30", true);
    got = messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Invalid date string '2012-02-30' in field 3 (AMOUNT)");
}

// ---- the format language, reading ----------------------------------------------------------------

struct ReadCase {
    DateTimeKind kind;
    const char *format;
    const char *text;
    // Passed to the parser as the century for two-digit years; 0 selects the built-in split
    // between 1930 and 2029.
    int16_t century;
    const char *want; // "yyyy-mm-dd", "hh:mm:ss.ff" or both; null: 379; "BAD": 380; "NULL"
};

// Shows only the parts that belong to the kind, so the unused ones need not be compared. Rounding
// the fraction matters because a float such as 0.13 can lie just below its decimal value, and
// truncation would then show 12.
std::string show(const DateTimeKind kind, const TimestampParts &p)
{
    char text[64];
    if (kind == DT_DATE)
        snprintf(text, sizeof text, "%04d-%02d-%02d", p.year, p.month, p.day);
    else if (kind == DT_TIME)
        snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", p.hour, p.minute, p.second,
                 static_cast<int>(std::lround(p.fraction * 100)));
    else
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d", p.year, p.month, p.day, p.hour, p.minute,
                 p.second, static_cast<int>(std::lround(p.fraction * 100)));
    return text;
}

TEST_F(Dates, ReadByFormat)
{
    // In the day-of-year rows, day 60 of 2012 is 31 + 29, the 29th of February, but in 2011
    // January and February have 59 days, so it is the 1st of March. With DDD ahead of the year,
    // the month can be settled only once the year has been read. MM means minutes in a TIME
    // format. IIIIII takes six time characters in which blanks count for missing digits: "1112"
    // with two blanks on either side is 00:11:12.
    const ReadCase cases[] = {
        {DT_DATE, "DD-MMM-YYYY", "05-jan-2012", 0, "2012-01-05"},
        {DT_DATE, "dd-mmm-yyyy", "05-DeC-2012", 0, "2012-12-05"},
        {DT_DATE, "DD-MMM-YYYY", "05-jam-2012", 0, nullptr},
        {DT_DATE, "DD/MM/YYYY", " 5/ 1/2012", 0, "2012-01-05"},
        {DT_DATE, "D/M/YYYY", "5/1/2012", 0, "2012-01-05"},
        {DT_DATE, "D/M/YYYY", "15/11/2012", 0, "2012-11-15"},
        {DT_DATE, "DD/MM/YYYY", "5/1/2012", 0, nullptr},
        {DT_DATE, "DD.MM.YYYY", "32.01.2012", 0, nullptr},
        {DT_DATE, "DD.MM.YYYY", "31.04.2012", 0, nullptr},
        {DT_DATE, "DD.MM.YYYY", "05.13.2012", 0, nullptr},
        {DT_DATE, "YYYYMMDD", "20120105", 0, "2012-01-05"},
        {DT_DATE, "YYYY-MM-DD", "12-01-05", 0, nullptr},
        {DT_DATE, "YYYY-MM-DD", "2012-01-05  ", 0, "2012-01-05"},
        {DT_DATE, "YYYY-MM-DD", "2012-01-05x", 0, nullptr},
        {DT_DATE, "YYYY-MM-DD", "2012-01", 0, nullptr},
        // Two-digit years.
        {DT_DATE, "YYMMDD", "290105", 0, "2029-01-05"},
        {DT_DATE, "YYMMDD", "300105", 0, "1930-01-05"},
        {DT_DATE, "YYMMDD", "000105", 0, "2000-01-05"},
        {DT_DATE, "YYMMDD", "050105", 1900, "1905-01-05"},
        {DT_DATE, "YYMMDD", "990105", 2000, "2099-01-05"},
        // Day of the year, before and after the year.
        {DT_DATE, "DDD YYYY", "060 2012", 0, "2012-02-29"},
        {DT_DATE, "DDD YYYY", "060 2011", 0, "2011-03-01"},
        {DT_DATE, "DDD YYYY", "061 2012", 0, "2012-03-01"},
        {DT_DATE, "DDD YYYY", "059 2012", 0, "2012-02-28"},
        {DT_DATE, "DDD YYYY", "366 2012", 0, "2012-12-31"},
        {DT_DATE, "DDD YYYY", "366 2011", 0, nullptr},
        {DT_DATE, "DDD YYYY", " 32 2011", 0, "2011-02-01"},
        {DT_DATE, "DDD YYYY", "000 2011", 0, nullptr},
        {DT_DATE, "DDD YYYY", "367 2012", 0, nullptr},
        {DT_DATE, "YYYY DDD", "2012 060", 0, "2012-02-29"},
        {DT_DATE, "YYYY DDD", "2011 366", 0, nullptr},
        {DT_DATE, "YYYY DDD", "2012 366", 0, "2012-12-31"},
        {DT_DATE, "DDD YY", "060 12", 0, "2012-02-29"},
        // Literals, escapes and skipped characters.
        {DT_DATE, "!D!DYYYY?MM?DD", "DD2012x01y05", 0, "2012-01-05"},
        {DT_DATE, "YYYY\\MM\\DD", "2012\\01\\05", 0, "2012-01-05"},
        {DT_DATE, "YYYYXMMXDD", "2012X01X05", 0, "2012-01-05"},
        {DT_DATE, "YYYYXMMXDD", "2012x01x05", 0, nullptr},
        {DT_DATE, "YYYY.MM.DD", "2012.01.05", 0, "2012-01-05"},
        {DT_DATE, "YYYY.MM.DD", "2012-01-05", 0, nullptr},
        // All-zero dates are NULL.
        {DT_DATE, "YYYY-MM-DD", "0000-00-00", 0, "NULL"},
        {DT_DATE, "DD.MM.YYYY", "00.00.0000", 0, "NULL"},
        {DT_TIMESTAMP, "YYYY-MM-DD HH:NN:SS", "0000-00-00 99:99:99", 0, nullptr},
        {DT_TIMESTAMP, "YYYY-MM-DD HH:NN", "0000-00-00 00:00", 0, "NULL"},
        {DT_DATE, "YYYY-MM-DD", "0000-01-05", 0, nullptr},
        // Bad formats.
        {DT_DATE, "Y-MM-DD", "2-01-05", 0, "BAD"},
        {DT_DATE, "YYY-MM-DD", "201-01-05", 0, "BAD"},
        {DT_DATE, "YYYY-MM-DD HH", "2012-01-05 10", 0, "BAD"},
        {DT_DATE, "YYYY-MM-DD!", "2012-01-05!", 0, "BAD"},
        {DT_TIME, "HH:NN P", "10:00 P", 0, "BAD"},
        {DT_TIME, "DD HH", "05 10", 0, "BAD"},
        {DT_TIME, "HH:MMM", "10:JAN", 0, "BAD"},
        {DT_DATE, "YYYY-MM-DD.TT", "2012-01-05.12", 0, "BAD"},
        // Times.
        {DT_TIME, "HH:NN:SS", "10:11:12", 0, "10:11:12.00"},
        {DT_TIME, "HH:MM:SS", "10:11:12", 0, "10:11:12.00"},
        {DT_TIME, "H:N:S", "1:2:3", 0, "01:02:03.00"},
        {DT_TIME, "HH:NN:SS", "24:00:00", 0, nullptr},
        {DT_TIME, "HH:NN:SS", "10:60:00", 0, nullptr},
        {DT_TIME, "HH:NN:SS", "10:00:60", 0, nullptr},
        {DT_TIME, "HH:NN PP", "12:15 AM", 0, "00:15:00.00"},
        {DT_TIME, "HH:NN PP", "12:15 pm", 0, "12:15:00.00"},
        {DT_TIME, "HH:NN PP", "01:00 PM", 0, "13:00:00.00"},
        {DT_TIME, "HH:NN PP", "11:00 am", 0, "11:00:00.00"},
        {DT_TIME, "HH:NN PP", "13:00 PM", 0, nullptr},
        {DT_TIME, "HH:NN PP", "13:00 AM", 0, nullptr},
        {DT_TIME, "HH:NN PP", "01:00 XM", 0, nullptr},
        {DT_TIME, "HH:NN:SS.TT", "10:11:12.25", 0, "10:11:12.25"},
        {DT_TIME, "HH:NN:SS.TT", "10:11:12", 0, "10:11:12.00"},
        {DT_TIME, "HH:NN:SS.TTT", "10:11:12.5", 0, "10:11:12.50"},
        {DT_TIME, "HH:NN:SS.TTT", "10:11:12.126", 0, "10:11:12.13"},
        {DT_TIME, "HH:NN:SS.TT!Z", "10:11:12Z", 0, "10:11:12.00"},
        {DT_TIME, "HH:NN:SS TT", "10:11:12 x", 0, nullptr},
        {DT_TIME, "HH:NN:SSTT", "10:11:1207", 0, "10:11:12.07"},
        {DT_TIME, "IIIIII", "101112", 0, "10:11:12.00"},
        {DT_TIME, "IIIIII", "  1112", 0, "00:11:12.00"},
        {DT_TIME, "IIIIII", "1112  ", 0, "00:11:12.00"},
        {DT_TIME, "IIIIII", "      ", 0, nullptr},
        {DT_TIME, "IIIIII", "106112", 0, nullptr},
        {DT_TIME, "IIII!Z", "1112Z", 0, "00:11:12.00"},
        {DT_DATE, "IIIIII", "101112", 0, "BAD"},
        // Timestamps.
        {DT_TIMESTAMP, "DD-MMM-YYYY HH:NN:SS.TT", "05-Jan-2012 10:11:12.34", 0, "2012-01-05 10:11:12.34"},
        {DT_TIMESTAMP, "YYMMDDIIIIII", "1201051011 2", 0, nullptr},
        {DT_TIMESTAMP, "YYMMDD IIIIII", "120105 101112", 0, "2012-01-05 10:11:12.00"},
        {DT_TIMESTAMP, "YYYY-MM-DD HH:NN:SS", "2012-02-30 10:11:12", 0, nullptr},
        {DT_TIMESTAMP, "YYYY-MM-DD HH:NN:SS", "2012-02-03 24:11:12", 0, nullptr},
        {DT_TIMESTAMP, "YYYY-MM-DD HH:NN PP", "2012-02-03 12:11 AM", 0, "2012-02-03 00:11:00.00"},
        {DT_TIMESTAMP, "YY-MM-DD HH:NN", "50-02-03 12:11", 2000, "2050-02-03 12:11:00.00"},
    };
    for (const ReadCase &c : cases) {
        // The column type follows the kind, as each parser is meant for its own type. A new
        // definition for each case also resets SetNull.
        TestDef def(c.kind == DT_DATE ? T_DATE : c.kind == DT_TIME ? T_TIME : T_TIMESTAMP);
        // The parsers take no text argument: they read the definition's field buffer, which must
        // be filled first.
        def.set_text(c.text);
        TimestampParts p = {};
        int16_t status;
        if (c.kind == DT_DATE) {
            DateParts d;
            status = ParseDateWithFormat(h, def.get(), c.format, &d, c.century, false);
            p.year = d.year, p.month = d.month, p.day = d.day;
        } else if (c.kind == DT_TIME) {
            TimeParts t;
            status = ParseTimeWithFormat(h, def.get(), c.format, &t, false);
            p.hour = t.hour, p.minute = t.minute, p.second = t.second, p.fraction = t.fraction;
        } else {
            status = ParseTimestampWithFormat(h, def.get(), c.format, &p, c.century, false);
        }
        std::string label = std::string(c.format) + " <- " + c.text;
        // Fetching the number empties the queue, so it is taken once and kept; a second call in
        // the branches below would return 0.
        int got = one_number();
        // The null test has to come first, since building a std::string from a null pointer is
        // undefined.
        if (!c.want) {
            EXPECT_EQ(got, 379) << label;
            EXPECT_EQ(status, IMPEXP_WARNING) << label;
        } else if (std::string(c.want) == "BAD") {
            // For a bad format only the message number is fixed here, not the status.
            EXPECT_EQ(got, 380) << label;
        } else if (std::string(c.want) == "NULL") {
            EXPECT_EQ(status, 0) << label;
            EXPECT_EQ(got, 0) << label;
            // An all-zero date counts as success. The flag on the definition, not the status,
            // tells the caller to store NULL.
            EXPECT_EQ(def->SetNull, 1) << label;
        } else {
            EXPECT_EQ(status, 0) << label;
            EXPECT_EQ(got, 0) << label;
            EXPECT_EQ(def->SetNull, 0) << label;
            EXPECT_EQ(show(c.kind, p), c.want) << label;
        }
    }
}

TEST_F(Dates, ReadByFormatQuietAndMessages)
{
    TestDef def(T_DATE);
    def.set_text("31.02.2012");
    DateParts d;
    // The last argument asks for silence: the impossible 31 February gives an error and queues
    // nothing.
    EXPECT_EQ(ParseDateWithFormat(h, def.get(), "DD.MM.YYYY", &d, 0, true), IMPEXP_ERROR);
    EXPECT_EQ(one_number(), 0);
    // A bad format is reported even when quiet.
    EXPECT_EQ(ParseDateWithFormat(h, def.get(), "DD.MM.YYY", &d, 0, true), IMPEXP_WARNING);
    ParseDateWithFormat(h, def.get(), "DD.MM.YYYY", &d, 0, false);
    TestDef time(T_TIME);
    // The field text is literally "PP". With a single P the format itself is refused; with PP the
    // format is valid, but the text is neither AM nor PM, so the value is refused.
    time.set_text("10:00 PP");
    TimeParts t;
    ParseTimeWithFormat(h, time.get(), "HH:NN P", &t, false);
    ParseTimeWithFormat(h, time.get(), "HH:NN PP", &t, false);
    TestDef ts(T_TIMESTAMP);
    ts.set_text("x");
    TimestampParts s;
    ParseTimestampWithFormat(h, ts.get(), "YYYY", &s, 0, false);
    auto got = messages();
    // The silent first call left nothing and was checked separately, so the five remaining calls
    // account for the five messages.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].text, "Format 'DD.MM.YYY' is not a valid DATE format");
    EXPECT_EQ(got[1].text, "Value '31.02.2012' in field 3 (AMOUNT) is not a valid date");
    EXPECT_EQ(got[2].text, "Format 'HH:NN P' is not a valid TIME format");
    EXPECT_EQ(got[3].text, "Value '10:00 PP' in field 3 (AMOUNT) is not a valid time");
    EXPECT_EQ(got[4].text, "Value 'x' in field 3 (AMOUNT) is not a valid timestamp");
    // The messages have type error although the calls return IMPEXP_WARNING, as the second one
    // shows. Status and message type are separate.
    for (const Msg &m : got)
        EXPECT_EQ(m.type, MSG_ERROR);
}

// ---- the format language, writing ----------------------------------------------------------------

struct WriteCase {
    DateTimeKind kind;
    const char *format;
    // The field length in characters; 0 means that none is given.
    int32_t limit;
    const char *want; // null: 381; "BAD": 382
};

// Writing is more lenient than reading: YYY gives the two-digit year and a plain Y, where reading
// refuses the format. The month name takes its case from the format letter by letter, so mMm gives
// jAn. An escaped letter stands for itself and ? gives a blank. PP switches the hour to the
// twelve-hour clock, 13 becoming 01. Extra T positions are filled with zeros, and a single T cuts
// .25 to .2.
TEST_F(Dates, WriteByFormat)
{
    // 2012-01-05 13:04:09.25 (a leap year, a PM hour).
    const WriteCase cases[] = {
        {DT_DATE, "DD-MMM-YYYY", 0, "05-JAN-2012"},
        {DT_DATE, "Dd-Mmm-yyyy", 0, "05-Jan-2012"},
        {DT_DATE, "dd-mMm-yyyy", 0, "05-jAn-2012"},
        {DT_DATE, "D/M/YY", 0, "5/1/12"},
        {DT_DATE, "DDD YYYY", 0, "005 2012"},
        {DT_DATE, "YYY", 0, "12Y"},
        {DT_DATE, "Y-YYYY", 0, "Y-2012"},
        {DT_DATE, "IIIIII", 0, "20120105"},
        {DT_DATE, "!Y?YYYY.MM", 0, "Y 2012.01"},
        {DT_DATE, "YYYY-MM-DD", 10, "2012-01-05"},
        {DT_DATE, "YYYY-MM-DD", 9, nullptr},
        {DT_DATE, "YYYY-MM-DD HH", 0, "BAD"},
        {DT_DATE, "YYYY PP", 0, "2012 PP"},
        {DT_TIME, "HH:NN:SS", 0, "13:04:09"},
        {DT_TIME, "HH:MM:SS", 0, "13:04:09"},
        {DT_TIME, "H:N:S", 0, "13:4:9"},
        {DT_TIME, "HH:NN:SS.TT", 0, "13:04:09.25"},
        {DT_TIME, "HH:NN:SS.TTTT", 0, "13:04:09.2500"},
        {DT_TIME, "HH:NN:SS.T", 0, "13:04:09.2"},
        {DT_TIME, "HH:NN:SS.TTTTTTTT", 0, "13:04:09.25000000"},
        {DT_TIME, "HH:NN PP", 0, "01:04 PM"},
        {DT_TIME, "H:NN pp", 0, "1:04 pm"},
        {DT_TIME, "IIIIII", 0, "130409"},
        {DT_TIME, "IIII", 0, "130409"},
        {DT_TIME, "HH P", 0, "13 P"},
        {DT_TIME, "YYYY", 0, "BAD"},
        {DT_TIME, "DD", 0, "BAD"},
        {DT_TIME, "HH:NN:SS", 8, "13:04:09"},
        {DT_TIME, "HH:NN:SS", 7, nullptr},
        {DT_TIMESTAMP, "YYYY-MM-DD HH:NN:SS.TT", 0, "2012-01-05 13:04:09.25"},
        {DT_TIMESTAMP, "DD-MMM-YY hh.nn", 0, "05-JAN-12 13.04"},
    };
    for (const WriteCase &c : cases) {
        TestDef def(c.kind == DT_DATE ? T_DATE : c.kind == DT_TIME ? T_TIME : T_TIMESTAMP);
        // The buffer is filled with letters, so a missing terminator would make the text visibly
        // too long; a zeroed buffer would hide it.
        memset(def.field, 'z', sizeof def.field);
        int16_t status;
        if (c.kind == DT_DATE) {
            DateParts d = {2012, 1, 5};
            status = FormatDateWithFormat(h, &d, c.format, def.get(), c.limit);
        } else if (c.kind == DT_TIME) {
            TimeParts t = {13, 4, 9, 0.25f};
            status = FormatTimeWithFormat(h, &t, c.format, def.get(), c.limit);
        } else {
            TimestampParts s = {2012, 1, 5, 13, 4, 9, 0.25f};
            status = FormatTimestampWithFormat(h, &s, c.format, def.get(), c.limit);
        }
        int got = one_number();
        if (!c.want) {
            EXPECT_EQ(got, 381) << c.format;
            EXPECT_EQ(status, IMPEXP_WARNING) << c.format;
            // On overflow the field still holds a terminated text no longer than the limit.
            EXPECT_LE(strlen(def.field), static_cast<size_t>(c.limit)) << c.format;
        } else if (std::string(c.want) == "BAD") {
            // As in the reading test, a bad format is recognised by its number alone.
            EXPECT_EQ(got, 382) << c.format;
        } else {
            EXPECT_EQ(status, 0) << c.format;
            EXPECT_EQ(got, 0) << c.format;
            EXPECT_STREQ(def.field, c.want) << c.format;
        }
    }
}

TEST_F(Dates, WriteByFormatMessagesAndLimits)
{
    TestDef def(T_DATE);
    DateParts d = {2012, 1, 5};
    FormatDateWithFormat(h, &d, "YYYY-MM-DD", def.get(), 9);
    // A format element is written whole or not at all. The text had 8 characters and DD needs 2
    // more, which would pass the limit of 9, so the day is left out altogether.
    EXPECT_STREQ(def.field, "2012-01-");
    TestDef time(T_TIME);
    TimeParts t = {1, 2, 3, 0};
    FormatTimeWithFormat(h, &t, "HH:NN:SS DD", time.get(), 0);
    // Without a field length the text stops at 200 characters.
    std::string long_format(201, 'x');
    // The format is 201 plain letters, one more than the default limit, so just the last letter is
    // left over and named in the message.
    FormatDateWithFormat(h, &d, long_format.c_str(), def.get(), 0);
    EXPECT_EQ(strlen(def.field), 200u);
    // Nor does it pass the buffer it is given.
    def->FieldCapacity = 5;
    // The limit of 8 would fit the date, but a capacity of 5 leaves room for 4 characters and the
    // terminator. The smaller figure wins, and the message gives 4 as the field length.
    FormatDateWithFormat(h, &d, "YYYYMMDD", def.get(), 8);
    EXPECT_STREQ(def.field, "2012");
    auto got = messages();
    ASSERT_EQ(got.size(), 4u);
    // The quoted part is what remained of the format when the text stopped, not the whole format.
    EXPECT_EQ(got[0].text, "Date conversion to 'DD' of column 5 (AMOUNT) overflows field length 9");
    EXPECT_EQ(got[1].text, "Bad time format 'DD' while convertiong column 5 (AMOUNT)");
    EXPECT_EQ(got[2].text, "Date conversion to 'x' of column 5 (AMOUNT) overflows field length 200");
    EXPECT_EQ(got[3].text, "Date conversion to 'MMDD' of column 5 (AMOUNT) overflows field length 4");
}

TEST_F(Dates, EveryWrittenFormatReadsBack)
{
    // Between them the formats cover month names, the day of the year, the joined time form, the
    // twelve-hour clock and two-digit years. Some leave out seconds or the fraction, which the
    // expected value allows for below.
    const char *const formats[] = {"DD-MMM-YYYY HH:NN:SS.TT", "YYYYMMDD IIIIII", "DDD YYYY H:N:S.TTT",
                                   "mmm dd, yyyy hh:nn pp", "YY/MM/DD HH.NN.SS"};
    // The values include midnight on a leap day, the last hundredth of a year and half past noon,
    // where the twelve-hour clock is easiest to get wrong. All the years lie between 1930 and
    // 2029, so the format with YY can bring them back.
    const TimestampParts values[] = {{2012, 2, 29, 0, 0, 0, 0.0f},
                                     {1999, 12, 31, 23, 59, 59, 0.99f},
                                     {2024, 3, 1, 12, 30, 5, 0.5f},
                                     {2001, 7, 4, 11, 5, 0, 0.0f}};
    for (const char *format : formats) {
        for (const TimestampParts &v : values) {
            TestDef def(T_TIMESTAMP, 26, 2);
            // The field buffer serves as output here and as input for the parser below, so nothing
            // may change it in between.
            ASSERT_EQ(FormatTimestampWithFormat(h, &v, format, def.get(), 0), 0) << format;
            // Kept as a copy for the failure label, since the buffer belongs to the definition.
            std::string written = def.field;
            TimestampParts back;
            ASSERT_EQ(ParseTimestampWithFormat(h, def.get(), format, &back, 0, false), 0) << format << " " << written;
            // The search is for the capital letter only. That is enough because the format in
            // small letters has neither seconds nor a fraction.
            bool has_fraction = strchr(format, 'T') != nullptr;
            TimestampParts want = v;
            if (!has_fraction)
                want.fraction = 0;
            // Seconds come either from S or from the joined form I. A format with neither loses
            // them, so 12:30:05 is expected back as 12:30:00.
            if (!strchr(format, 'S') && !strchr(format, 'I'))
                want.second = 0;
            // Compared as text, so that the fractions need to agree only to the hundredth and not
            // bit for bit.
            EXPECT_EQ(show(DT_TIMESTAMP, back), show(DT_TIMESTAMP, want)) << format << " " << written;
        }
    }
}

// With century 0, years below 30 belong to 2000 and 30 to 99 belong to 1900. A given century is
// simply added, so 29 with 1900 is 1929. A year of 100 or more is taken as complete and returned
// unchanged, whatever the century.
TEST(TwoDigitYears, CenturyRule)
{
    struct Case {
        int32_t year;
        int16_t century;
        int32_t want;
    } const cases[] = {{29, 0, 2029}, {30, 0, 1930}, {0, 0, 2000}, {99, 0, 1999}, {5, 1900, 1905},
                       {29, 1900, 1929}, {99, 2000, 2099}, {100, 0, 100}, {2012, 1900, 2012}};
    for (const Case &c : cases)
        EXPECT_EQ(WidenTwoDigitYear(c.year, c.century), c.want) << c.year << " " << c.century;
}

} // namespace
