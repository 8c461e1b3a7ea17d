// Dates, times and timestamps: their texts into the ODBC structs, from
// character columns (free-form texts, missing parts, time zone offsets that
// cross midnight) and from the date/time columns; and the columns as text
// and bytes with the buffer size checks.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "convert_cases.h"
#include "libs/nrvodbc/convert_datetime.h"

namespace {

using convtest::RowImage;

// Supplies the calendar date for texts that name only a time. The time fields and the fraction
// stay zero from the value initialisation, so show() of the result has a usable date in its first
// ten characters. The character column test asks for the UTC date, the date/time column test for
// the local one.
SQL_TIMESTAMP_STRUCT today(bool local)
{
    time_t now = time(nullptr);
    struct tm tm;
    if (local)
        localtime_r(&now, &tm);
    else
        gmtime_r(&now, &tm);
    SQL_TIMESTAMP_STRUCT ts{};
    // struct tm counts years from 1900 and months from 0, so May 2024 arrives as 124 and 4 and
    // becomes 2024 and 5. The day of the month already starts at 1.
    ts.year = static_cast<SQLSMALLINT>(tm.tm_year + 1900);
    ts.month = static_cast<SQLUSMALLINT>(tm.tm_mon + 1);
    ts.day = static_cast<SQLUSMALLINT>(tm.tm_mday);
    return ts;
}

std::string show(const SQL_TIMESTAMP_STRUCT &t)
{
    char b[64];
    // The callers cut this text by position, so the widths matter: the date takes characters 0 to
    // 9, the time 11 to 18 and the nine fraction digits start at 20. The whole text has 29
    // characters, and the first 19 are the form without a fraction.
    snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute, t.second,
             t.fraction);
    return b;
}

class DatetimeConvert : public convtest::ConvertFixture {};

// One row per text is read three times, once for each struct type, so the three targets are
// checked against the same input. A row passes only if each target gives its own outcome: the same
// text can be an error as DATE and a clean value as TIME.
TEST_F(DatetimeConvert, CharacterColumnsToStructs)
{
    // Each text read as DATE, TIME and TIMESTAMP; "" where the read fails
    // with the state given.
    struct Case {
        const char *text;
        const char *date;      // YYYY-MM-DD, or a SQLSTATE
        const char *time;      // hh:mm:ss, or a SQLSTATE
        const char *timestamp; // as show() prints it; "today" puts in today's UTC date
        // States expected beside a value that was delivered. The date read gives 01S07 when it
        // drops a time other than midnight, the time read when it drops a fraction; dropping the
        // date from a time raises nothing.
        const char *date_state, *time_state;
    };
    // An offset is subtracted to reach UTC before the parts are split: 2024-01-01 00:30:00+01:00
    // becomes 2023-12-31 23:30:00. The date read then reports 01S07 for the lost 23:30, while the
    // time read loses only the date and stays silent. The day is not checked against the month, so
    // 2024-02-30 is accepted, but year 0000 and the one-digit month in 2024-1-01 are refused.
    const Case cases[] = {
        {"2024-02-30", "2024-02-30", "22007", "2024-02-30 00:00:00.000000000", "", ""},
        {"0000-01-01", "22018", "22018", "22018", "", ""},
        {"2024-1-01", "22018", "22018", "22018", "", ""},
        {"10:20:30", "22007", "10:20:30", "today 10:20:30.000000000", "", ""},
        {"2024-01-01 10:20:30.5", "2024-01-01", "10:20:30", "2024-01-01 10:20:30.500000000", "01S07", "01S07"},
        {"10:20:30.1251", "22007", "10:20:30", "today 10:20:30.125100000", "", "01S07"},
        {"  2024-01-01 10:20:30.1234567891  ", "2024-01-01", "10:20:30", "2024-01-01 10:20:30.123456789", "01S07",
         "01S07"},
        {"10:00:00+01:00", "22007", "09:00:00", "today 09:00:00.000000000", "", ""},
        // A negative offset is an offset, not a date.
        {"10:00:00-01:00", "22007", "11:00:00", "today 11:00:00.000000000", "", ""},
        // Offsets that cross midnight move the date, never wrap the hour.
        {"2024-01-01 00:30:00+01:00", "2023-12-31", "23:30:00", "2023-12-31 23:30:00.000000000", "01S07", ""},
        {"2024-02-28 23:30:00-01:00", "2024-02-29", "00:30:00", "2024-02-29 00:30:00.000000000", "01S07", ""},
        {"2023-02-28 23:30:00.25-01:00", "2023-03-01", "00:30:00", "2023-03-01 00:30:00.250000000", "01S07", "01S07"},
        {"2024-12-31 23:30:00-01:00", "2025-01-01", "00:30:00", "2025-01-01 00:30:00.000000000", "01S07", ""},
        {"10:20:30+01:x0", "22018", "22018", "22018", "", ""},
        {"garbage!", "22018", "22018", "22018", "", ""},
        {"short", "22018", "22018", "22018", "", ""},
    };
    for (const Case &c : cases) {
        column(SQL_VARCHAR, 40);
        RowImage row = RowImage::counted(c.text);
        SQLLEN len = 0;

        SQL_DATE_STRUCT d{};
        int16_t rc = read(row, SQL_C_TYPE_DATE, &d, sizeof d, &len);
        // The length of the expectation tells its kind: a SQLSTATE has five characters, a date ten
        // and a time eight. A new row must keep to these forms or it is checked by the wrong
        // branch.
        if (strlen(c.date) == 5) {
            EXPECT_EQ(rc, SQL_ERROR) << c.text;
            EXPECT_EQ(state, c.date) << c.text;
        } else {
            char b[32];
            snprintf(b, sizeof b, "%04d-%02u-%02u", d.year, d.month, d.day);
            EXPECT_EQ(std::string(b), c.date) << c.text;
            EXPECT_EQ(state, c.date_state) << c.text;
            // A state that comes with a value is a warning, so the return code is 1
            // (SQL_SUCCESS_WITH_INFO); with an empty state it must be 0.
            EXPECT_EQ(rc, *c.date_state ? 1 : 0) << c.text;
            // Three 16-bit fields, year, month and day, make 6 bytes.
            EXPECT_EQ(len, 6);
        }

        SQL_TIME_STRUCT t{};
        rc = read(row, SQL_C_TYPE_TIME, &t, sizeof t, &len);
        if (strlen(c.time) == 5) {
            EXPECT_EQ(rc, SQL_ERROR) << c.text;
            EXPECT_EQ(state, c.time) << c.text;
        } else {
            char b[32];
            snprintf(b, sizeof b, "%02u:%02u:%02u", t.hour, t.minute, t.second);
            EXPECT_EQ(std::string(b), c.time) << c.text;
            EXPECT_EQ(state, c.time_state) << c.text;
        }

        SQL_TIMESTAMP_STRUCT ts{};
        rc = read(row, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &len);
        std::string expected = c.timestamp;
        // rfind with position 0 only matches a prefix. The word has five characters, so substr(5)
        // keeps the blank and the time: "today 10:20:30.000000000" turns into the ten characters
        // of the date followed by " 10:20:30.000000000". Character texts without a date take the
        // UTC date.
        if (expected.rfind("today", 0) == 0) {
            SQL_TIMESTAMP_STRUCT day = today(false);
            expected = show(day).substr(0, 10) + expected.substr(5);
        }
        // This has to follow the replacement above, since by now the expectation is either a
        // 29-character timestamp or a five-character SQLSTATE.
        if (expected.size() == 5) {
            EXPECT_EQ(rc, SQL_ERROR) << c.text;
            EXPECT_EQ(state, expected) << c.text;
        } else {
            // A timestamp keeps both the date and the time, so no row expects a warning here, not
            // even the one with ten fraction digits: .1234567891 is cut to 123456789 nanoseconds
            // and still returns 0.
            EXPECT_EQ(rc, 0) << c.text;
            EXPECT_EQ(show(ts), expected) << c.text;
            // Six 16-bit fields and the 32-bit fraction make 16 bytes.
            EXPECT_EQ(len, 16);
        }
    }
}

// Each row goes into a raw byte buffer, since the struct to expect depends on the row. The result
// is copied into the matching struct and brought into show() form, so that one string comparison
// serves dates, times and timestamps.
TEST_F(DatetimeConvert, DateTimeColumnsToStructs)
{
    struct Case {
        int16_t sql_type;
        int16_t scale;
        const char *text;
        int16_t c_type;
        // Bytes offered to the conversion. For a timestamp 16 takes the full struct, while 12 ends
        // just before the fraction and asks for the short form.
        int32_t capacity;
        int16_t rc;
        const char *state;
        const char *expected; // show() form; "today" stands for today's local date
        // Length reported with a delivered value; rows that fail hold 0 here and are not compared.
        SQLLEN length;
    };
    // What counts as a loss depends on the column. A timestamp read as a date warns with 01S07 for
    // 10:20:30 but not for midnight, and read as a time it warns for a fraction of .123456. A TIME
    // column drops its .125 without a warning. A time alone has no date to move, so 23:30:00-01:00
    // simply becomes 00:30:00.
    const Case cases[] = {
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_TYPE_DATE, 6, 0, "", "2024-05-06", 6},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_DEFAULT, 6, 0, "", "2024-05-06", 6},
        {SQL_TYPE_DATE, 0, "2024-00-06", SQL_C_TYPE_DATE, 6, -1, "22018", "", 0},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_TYPE_TIMESTAMP, 16, 0, "", "2024-05-06 00:00:00.000000000", 16},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_TYPE_TIMESTAMP, 12, 0, "", "2024-05-06 00:00:00", 12},
        {SQL_TYPE_TIME, 0, "10:20:30", SQL_C_TYPE_TIME, 6, 0, "", "10:20:30", 6},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_DEFAULT, 6, 0, "", "10:20:30", 6},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_TYPE_TIMESTAMP, 16, 0, "", "today 10:20:30.125000000", 16},
        {SQL_TYPE_TIME, 0, "10:20:30+02:00", SQL_C_TYPE_TIME, 6, 0, "", "08:20:30", 6},
        {SQL_TYPE_TIME, 0, "23:30:00-01:00", SQL_C_TYPE_TIME, 6, 0, "", "00:30:00", 6},
        // The offset behind a fraction applies as well.
        {SQL_TYPE_TIME, 3, "10:20:30.125+02:00", SQL_C_TYPE_TIME, 6, 0, "", "08:20:30", 6},
        {SQL_TYPE_TIME, 0, "10:2x:30", SQL_C_TYPE_TIME, 6, -1, "22018", "", 0},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01 10:20:30", SQL_C_TYPE_TIME, 6, 0, "", "10:20:30", 6},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01 10:20:30", SQL_C_TYPE_DATE, 6, 1, "01S07", "2024-01-01", 6},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01 00:00:00", SQL_C_TYPE_DATE, 6, 0, "", "2024-01-01", 6},
        {SQL_TYPE_TIMESTAMP, 6, "2024-01-01 10:20:30.123456", SQL_C_DEFAULT, 16, 0, "",
         "2024-01-01 10:20:30.123456000", 16},
        {SQL_TYPE_TIMESTAMP, 6, "2024-01-01 10:20:30.123456", SQL_C_TYPE_TIME, 6, 1, "01S07", "10:20:30", 6},
        {SQL_TYPE_TIMESTAMP, 6, "2024-01-01 10:20:30.123456", SQL_C_TYPE_TIMESTAMP, 12, 0, "", "2024-01-01 10:20:30",
         12},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01 00:30:00+01:00", SQL_C_TYPE_TIMESTAMP, 16, 0, "",
         "2023-12-31 23:30:00.000000000", 16},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01X10:20:30", SQL_C_TYPE_TIMESTAMP, 16, -1, "22018", "", 0},
    };
    for (const Case &c : cases) {
        column(c.sql_type, static_cast<int32_t>(strlen(c.text)), c.scale);
        unsigned char buf[16];
        // The zeros matter for the 12-byte timestamps: bytes 12 to 15 must still be zero
        // afterwards, which the check of the fraction below relies on.
        memset(buf, 0, sizeof buf);
        SQLLEN len = 0;
        int16_t rc = read(RowImage::fixed(c.text), c.c_type, buf, c.capacity, &len);
        EXPECT_EQ(rc, c.rc) << c.text << " as " << c.c_type;
        EXPECT_EQ(state, c.state) << c.text << " as " << c.c_type;
        // A failed row delivers no value, so only its return code and state are compared.
        if (rc < 0)
            continue;
        EXPECT_EQ(len, c.length) << c.text;
        std::string got;
        // With SQL_C_DEFAULT the column's own type picks the struct. ODBC gives the SQL and C
        // codes for date, time and timestamp the same numbers, so the SQL type can stand in for
        // the C type in the branches below.
        int16_t as = c.c_type == SQL_C_DEFAULT ? static_cast<int16_t>(c.sql_type) : c.c_type;
        if (as == SQL_C_TYPE_DATE) {
            SQL_DATE_STRUCT d;
            // The byte buffer has no alignment promised for a struct, so the bytes are copied out
            // instead of being read through a cast pointer.
            memcpy(&d, buf, sizeof d);
            // The date is padded with a zero time so that show() can format it, and the first ten
            // characters are kept.
            got = show(SQL_TIMESTAMP_STRUCT{d.year, d.month, d.day, 0, 0, 0, 0}).substr(0, 10);
        } else if (as == SQL_C_TYPE_TIME) {
            SQL_TIME_STRUCT t;
            memcpy(&t, buf, sizeof t);
            // Characters 11 to 18 of the show() form are hh:mm:ss; the zero date in front is only
            // padding.
            got = show(SQL_TIMESTAMP_STRUCT{0, 0, 0, t.hour, t.minute, t.second, 0}).substr(11, 8);
        } else {
            SQL_TIMESTAMP_STRUCT ts;
            memcpy(&ts, buf, sizeof ts);
            got = show(ts);
            // The short form is compared without a fraction, so the text is cut to its first 19
            // characters, as in "2024-05-06 00:00:00".
            if (c.capacity == 12) {
                EXPECT_EQ(ts.fraction, 0u) << "no fraction in the short form";
                got = got.substr(0, 19);
            }
        }
        std::string expected = c.expected;
        // A TIME column read as a timestamp takes the local date, unlike the character texts
        // above, which take the UTC date.
        if (expected.rfind("today", 0) == 0)
            expected = show(today(true)).substr(0, 10) + expected.substr(5);
        EXPECT_EQ(got, expected) << c.text << " as " << c.c_type;
    }
}

// Checks where a buffer may cut the text. Only digits of the fraction can be lost, with 01004; a
// buffer too small for the whole date or time gives 22003 and no value.
TEST_F(DatetimeConvert, ColumnsAsTextAndBytes)
{
    struct Case {
        int16_t sql_type;
        int16_t scale;
        const char *text;
        int16_t c_type;
        // Counted in bytes, also for wide text: SQL_C_CHAR needs one byte for the NUL, SQL_C_WCHAR
        // two bytes for each character and for the NUL, and SQL_C_BINARY has no NUL at all.
        int32_t capacity;
        int16_t rc;
        const char *state;
        const char *delivered;
        // Bytes of the complete text without a NUL, even when less was delivered: "10:20:30.125"
        // cut to "10:20:30" reports 12, or 24 as wide text.
        SQLLEN length;
    };
    // The limits sit one byte or one character apart. "10:20:30.125" as SQL_C_CHAR fits whole in
    // 13 bytes, is cut to "10:20:30" in 9 and fails in 8, where the NUL has no room. As wide text,
    // 40 bytes are 20 units, just enough for the 19 characters of "2024-01-01 10:20:30" and the
    // NUL.
    const Case cases[] = {
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_CHAR, 11, 0, "", "2024-05-06", 10},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_CHAR, 10, -1, "22003", "", 0},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_WCHAR, 22, 0, "", "2024-05-06", 20},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_WCHAR, 10, -1, "22003", "", 0},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_CHAR, 9, 1, "01004", "10:20:30", 12},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_CHAR, 13, 0, "", "10:20:30.125", 12},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_CHAR, 8, -1, "22003", "", 0},
        {SQL_TYPE_TIME, 0, "10:20:30", SQL_C_WCHAR, 18, 0, "", "10:20:30", 16},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_WCHAR, 20, 1, "01004", "10:20:30", 24},
        {SQL_TYPE_TIME, 0, "10:20:30", SQL_C_WCHAR, 17, -1, "22003", "", 0},
        {SQL_TYPE_TIMESTAMP, 6, "2024-01-01 10:20:30.123456", SQL_C_WCHAR, 40, 1, "01004", "2024-01-01 10:20:30", 52},
        {SQL_TYPE_TIMESTAMP, 6, "2024-01-01 10:20:30.123456", SQL_C_CHAR, 24, 1, "01004", "2024-01-01 10:20:30.123",
         26},
        {SQL_TYPE_TIMESTAMP, 6, "2024-01-01 10:20:30.123456", SQL_C_CHAR, 27, 0, "", "2024-01-01 10:20:30.123456", 26},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01 10:20:30", SQL_C_CHAR, 19, -1, "22003", "", 0},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_BINARY, 10, 0, "", "2024-05-06", 10},
        {SQL_TYPE_DATE, 0, "2024-05-06", SQL_C_BINARY, 9, -1, "22003", "", 0},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_BINARY, 10, 1, "01004", "10:20:30", 12},
        {SQL_TYPE_TIME, 3, "10:20:30.125", SQL_C_BINARY, 12, 0, "", "10:20:30.125", 12},
        {SQL_TYPE_TIMESTAMP, 0, "2024-01-01 10:20:30", SQL_C_BINARY, 19, 0, "", "2024-01-01 10:20:30", 19},
        {SQL_TYPE_TIMESTAMP, 2, "2024-01-01 10:20:30.12", SQL_C_BINARY, 20, 1, "01004", "2024-01-01 10:20:30.", 22},
    };
    for (const Case &c : cases) {
        column(c.sql_type, static_cast<int32_t>(strlen(c.text)), c.scale);
        char buf[64];
        // The zero fill gives the wide loop an end and lets the binary check see whether the byte
        // behind the delivered text was touched.
        memset(buf, 0, sizeof buf);
        SQLLEN len = 0;
        int16_t rc = read(RowImage::fixed(c.text), c.c_type, buf, c.capacity, &len);
        const std::string what = std::string(c.text) + " as " + std::to_string(c.c_type) + " in " +
                                 std::to_string(c.capacity);
        EXPECT_EQ(rc, c.rc) << what;
        // The whole list of states is compared, so a second diagnostic or a repeated one fails the
        // row as well.
        EXPECT_EQ(states, c.state[0] ? std::vector<std::string>{c.state} : std::vector<std::string>{}) << what;
        if (rc < 0)
            continue;
        std::string got;
        if (c.c_type == SQL_C_WCHAR) {
            for (const char16_t *w = reinterpret_cast<const char16_t *>(buf); *w; ++w)
                got.push_back(static_cast<char>(*w));
        } else if (c.c_type == SQL_C_BINARY) {
            // Bytes as they are, no NUL; nothing written past what was delivered.
            size_t n = strlen(c.delivered);
            got.assign(buf, n);
            EXPECT_EQ(buf[n], '\0') << what;
        } else {
            got = buf;
        }
        EXPECT_EQ(got, c.delivered) << what;
        EXPECT_EQ(len, c.length) << what;
    }
}

// The parsers take a null statement and report failure through -1 alone, so they can be tested
// without a connection. The length pointer may be null too.
TEST(DatetimeParsers, CallableWithoutAStatement)
{
    SQL_DATE_STRUCT d{};
    int64_t len = 0;
    EXPECT_EQ(parse_date_text(&d, "1999-12-31", 10, &len, nullptr), 0);
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(len, 6);
    // The day has only one digit here; nine characters cannot make a YYYY-MM-DD date.
    EXPECT_EQ(parse_date_text(&d, "1999-12-3", 9, &len, nullptr), -1);
    SQL_TIME_STRUCT t{};
    // A fraction behind the seconds is accepted and dropped: the result is 0, not a warning code.
    EXPECT_EQ(parse_time_text(&t, "23:59:58.5", 10, nullptr, nullptr), 0);
    EXPECT_EQ(t.second, 58);
    EXPECT_EQ(parse_time_text(&t, "23:59", 5, nullptr, nullptr), -1);
    // The length bounds what is read: a text cut short fails.
    uint16_t a, b, c;
    // The text is complete, but a length of 9 leaves out the last digit of the day, so the fields
    // cannot be filled.
    EXPECT_EQ(parse_datetime_fields("2024-01-01", '-', &a, &b, &c, nullptr, 9), -1);
    EXPECT_EQ(parse_datetime_fields("10:20:30+01", ':', &a, &b, &c, nullptr, 14), -1);
    SQL_TIMESTAMP_STRUCT ts{};
    EXPECT_EQ(parse_datetime_text(&ts, "nonsense text", 13, nullptr), -1);
}

// The date is changed in place through three pointers, and the carry has to pass from day to month
// to year in both directions.
TEST(DatetimeParsers, AddingDays)
{
    struct Case {
        int16_t y;
        uint16_t m, d;
        int days;
        int16_t ey;
        uint16_t em, ed;
    };
    // The February rows cover the leap year rules: 2024 has a 29th, 1900 has none because it is a
    // century not divisible by 400, and 2000 has one. Going back from 2024-01-01 reaches
    // 2023-12-31, and two days after 2024-12-31 is 2025-01-02.
    const Case cases[] = {{2024, 2, 28, 1, 2024, 2, 29}, {2023, 2, 28, 1, 2023, 3, 1}, {1900, 2, 28, 1, 1900, 3, 1},
                          {2000, 2, 29, 1, 2000, 3, 1},  {2024, 1, 1, -1, 2023, 12, 31}, {2024, 3, 1, -1, 2024, 2, 29},
                          {2024, 12, 31, 2, 2025, 1, 2}};
    for (const Case &c : cases) {
        // Works on copies, because the call overwrites its arguments and the message below still
        // needs the starting date.
        int16_t y = c.y;
        uint16_t m = c.m, d = c.d;
        add_days_to_date(&y, &m, &d, c.days);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(m, c.em);
        EXPECT_EQ(d, c.ed) << c.y << "-" << c.m << "-" << c.d << " + " << c.days;
    }
}

} // namespace
