// Dates, times and timestamps: binary values, the fixed forms and the
// format language.
#include "libs/ie/utility_dates.h"

#include "libs/ie/iemessages.h"
#include "libs/ie/utility_numbers.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t COL_DATE = 9;
constexpr int16_t COL_TIME = 10;
constexpr int16_t COL_TIMESTAMP = 11;
constexpr int16_t COL_TIME_TZ = 15;
constexpr int16_t COL_TIMESTAMP_TZ = 16;

// The row is chosen by IsLeapYear and the column by month - 1: [0][2] is 59, the days before March
// in a common year. The thirteenth entry is the length of the year, so that MonthLength can
// subtract neighbours for December too.
const int16_t kDaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
// Three letters a month without separators; month m starts at 3 * (m - 1).
const char kMonthNames[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_date(int32_t year, int32_t month, int32_t day)
{
    // Year 0 is refused, but there is no upper limit here; the parsers that need one test for 9999
    // themselves.
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month);
}

bool valid_time(int32_t hour, int32_t minute, int32_t second)
{
    // A second of 60 is refused, so leap seconds do not pass.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

int32_t day_number(int32_t year, int32_t month, int32_t day)
{
    // Days are counted from 0001-01-01 as day 1. For 2000-03-01 the sum is 1 + 60 + 730000 + 499 -
    // 19 + 4 - 365 = 730180. The month indexes the table directly, so callers check the date with
    // valid_date first.
    int32_t y = year - 1;
    return day + kDaysBefore[IsLeapYear(year)][month - 1] + 365 * year + y / 4 - y / 100 + y / 400 - 365;
}

// Seconds of the day rounded to hundredths, as a fraction of a day.
double day_fraction(int32_t hour, int32_t minute, int32_t second, double fraction)
{
    // A day has 8640000 hundredths of a second, so 12:00:00 gives 0.5. The rounding can carry:
    // 23:59:59.999 becomes 1.0, which in a timestamp is midnight of the next day.
    double x = 3600.0 * hour + 60.0 * minute + second + fraction;
    return std::floor(100.0 * x + 0.5) / 8640000.0;
}

// The time of a fraction of a day, to the hundredth of a second. Works in
// double: a timestamp's fraction needs more than a float holds.
void split_fraction(double fraction, int16_t *hour, int16_t *minute, int16_t *second, double *rest)
{
    // Rounding to whole hundredths comes before the split. A value a hair under 0.5 would
    // otherwise come out as 11:59:59 with a fraction instead of 12:00:00.
    double s = std::floor(fraction * 8640000.0 + 0.5) / 100.0;
    long w = static_cast<long>(s);
    *hour = static_cast<int16_t>(w / 3600);
    *minute = static_cast<int16_t>(w % 3600 / 60);
    *second = static_cast<int16_t>(w % 60);
    *rest = std::floor((s - static_cast<double>(w)) * 100.0 + 0.5) / 100.0;
}

// The types with and without time zone are handled alike here; what matters is whether the value
// is a time or a timestamp.
bool is_time_column(int16_t type) { return type == COL_TIME || type == COL_TIME_TZ; }
bool is_timestamp_column(int16_t type) { return type == COL_TIMESTAMP || type == COL_TIMESTAMP_TZ; }

const char *field_text(const ConvDef *conv)
{
    // A missing field buffer reads as an empty text, so the parsers need no null test of their
    // own.
    return conv->FieldData ? static_cast<const char *>(conv->FieldData) : "";
}

// Up to max digits; *count gets how many were read.
int32_t read_digits(const char *&p, int max, int *count)
{
    // With no digit at all the result is 0 and *count is 0. The ISO readers do not look at the
    // count, so a missing number goes on as 0 and is left to the range checks.
    int32_t v = 0;
    *count = 0;
    while (*count < max && is_digit(*p)) {
        v = v * 10 + (*p++ - '0');
        ++*count;
    }
    return v;
}

// yyyy-mm-dd: false when a separator is missing.
bool read_iso_date(const char *&p, int32_t *year, int32_t *month, int32_t *day)
{
    // Digit counts are maxima, so 2024-1-5 is read as well. p stops at the first character not
    // used, and the caller decides what may follow.
    int n;
    *year = read_digits(p, 4, &n);
    if (*p != '-' && *p != '/')
        return false;
    ++p;
    *month = read_digits(p, 2, &n);
    if (*p != '-' && *p != '/')
        return false;
    ++p;
    *day = read_digits(p, 2, &n);
    return true;
}

bool read_iso_time(const char *&p, char point, int scale, int32_t *hour, int32_t *minute, int32_t *second,
                   double *fraction)
{
    // Only the form is checked here. 25:00:00 is read without complaint, and the range check comes
    // when the parts are turned into a column value.
    int n;
    *hour = read_digits(p, 2, &n);
    if (*p != ':')
        return false;
    ++p;
    *minute = read_digits(p, 2, &n);
    if (*p != ':')
        return false;
    ++p;
    *second = read_digits(p, 2, &n);
    *fraction = 0;
    if (*p == point || *p == '.') {
        ++p;
        double place = 0.1;
        // Up to six digits are passed over but only the first scale of them count: with a scale of
        // 2, .1234 gives 0.12. A seventh digit stays unread.
        for (int i = 0; i < 6 && is_digit(*p); ++i, ++p) {
            if (i < scale)
                *fraction += (*p - '0') * place;
            place /= 10;
        }
    }
    return true;
}

int16_t iso_failure(ImpExpHandle *h, ConvDef *conv, int message, const char *text, bool report)
{
    // Without report nothing is queued, and the caller learns of the failure from the status
    // alone.
    if (!report)
        return IMPEXP_ERROR;
    return IssueMessage(h, message, text, MessageFieldNumber(conv, true), conv->Name);
}

// ---- format elements --------------------------------------------------------------------------------

// Letters the same as c (either case) from p on.
int run_of(const char *p, char c)
{
    int n = 0;
    char u = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    while (p[n] && toupper(static_cast<unsigned char>(p[n])) == u)
        ++n;
    return n;
}

// Two positions: a digit or a blank, then a digit.
bool read_two_positions(const char *&in, int32_t *v)
{
    // The second position is read only when the first was a digit or a blank, so the end of the
    // text is never passed. " 5" gives 5 and "12" gives 12, while "5 " fails.
    if (!(is_digit(in[0]) || in[0] == ' ') || !is_digit(in[1]))
        return false;
    *v = (in[0] == ' ' ? 0 : (in[0] - '0') * 10) + (in[1] - '0');
    in += 2;
    return true;
}

// One digit, and a second when one follows.
bool read_one_or_two(const char *&in, int32_t *v)
{
    // At most two digits are taken: from "123" it reads 12 and leaves the 3 for the next element.
    if (!is_digit(in[0]))
        return false;
    *v = in[0] - '0';
    ++in;
    if (is_digit(in[0])) {
        *v = *v * 10 + (in[0] - '0');
        ++in;
    }
    return true;
}

bool read_exact(const char *&in, int count, int32_t *v)
{
    *v = 0;
    // All digits are tested before in moves, so a failure leaves the position as it was.
    for (int i = 0; i < count; ++i)
        if (!is_digit(in[i]))
            return false;
    for (int i = 0; i < count; ++i)
        *v = *v * 10 + (in[i] - '0');
    in += count;
    return true;
}

bool read_positions(const char *&in, bool two, int32_t *v)
{
    // A doubled letter in the format means exactly two positions, a single letter one or two
    // digits.
    return two ? read_two_positions(in, v) : read_one_or_two(in, v);
}

// "date" in 379 and 382, "Date" in 381, "DATE" in 380.
const char *kind_name(DateTimeKind kind, bool capital)
{
    // Indexed by kind: the order of the names here and in kind_upper must follow the order of
    // DateTimeKind.
    static const char *const lower[] = {"date", "time", "timestamp"};
    static const char *const title[] = {"Date", "Time", "Timestamp"};
    return capital ? title[kind] : lower[kind];
}

const char *kind_upper(DateTimeKind kind)
{
    static const char *const upper[] = {"DATE", "TIME", "TIMESTAMP"};
    return upper[kind];
}

DateTimeValue initial_value(DateTimeKind kind)
{
    // Parts the format does not mention keep these values, so a format of YYYY alone gives 1
    // January of that year at midnight.
    if (kind == DT_TIME)
        return {0, 0, 0, 0, 0, 0, 0.0};
    return {1, 1, 1, 0, 0, 0, 0.0};
}

int16_t parse_with_format(ImpExpHandle *h, ConvDef *conv, const char *format, DateTimeKind kind, int16_t century,
                          bool quiet, DateTimeValue *out)
{
    const char *text = field_text(conv);
    DateTimeScan scan = {};
    scan.kind = kind;
    scan.input = text;
    scan.format = format ? format : "";
    scan.century = century;
    scan.value = initial_value(kind);
    int16_t r = 0;
    // Every successful element moves scan.format forward, which is what ends this loop; any other
    // result stops it at once.
    while (*scan.format && r == 0)
        r = ParseDateTimeElement(&scan);
    // A faulty format is reported even when quiet is set, since quiet covers only a field that
    // does not match.
    if (r == -1)
        return IssueMessage(h, 380, format, kind_upper(kind));

    DateTimeValue &v = scan.value;
    bool bad = r != 0;
    if (!bad && kind != DT_DATE) {
        // The marker may stand before or after the hour, so it is applied once the whole format is
        // read. 12 AM becomes hour 0, 12 PM stays 12 and 1 PM becomes 13; an hour above 12
        // together with a marker is refused.
        if (scan.am) {
            if (v.hour > 12)
                bad = true;
            else if (v.hour == 12)
                v.hour = 0;
        } else if (scan.pm) {
            if (v.hour > 12)
                bad = true;
            else if (v.hour <= 11)
                v.hour = static_cast<int16_t>(v.hour + 12);
        }
    }
    if (!bad) {
        const char *rest = scan.input;
        // White space after the last element is tolerated; any other remaining text makes the
        // field invalid.
        while (isspace(static_cast<unsigned char>(*rest)))
            ++rest;
        bad = *rest != '\0';
    }
    // A day of the year read before its year was placed with the common year's table. Day 60 then
    // stands as 1 March; once the year turns out to be 2000 it is moved back one day, to 29
    // February. Day 366 stands as 32 December, becomes the 31st in a leap year and is refused by
    // valid_date in a common one.
    if (!bad && scan.day_of_year_before_year && scan.year_read && IsLeapYear(v.year) && v.month > 2) {
        if (--v.day == 0) {
            --v.month;
            v.day = static_cast<int16_t>(MonthLength(v.year, v.month));
        }
    }
    // A date of all zeros stands for NULL: it skips the range checks, the time's included, and
    // sets SetNull below. DT_TIME is left out because its date parts start at zero anyway.
    bool zero_date = kind != DT_TIME && v.year == 0 && v.month == 0 && v.day == 0;
    if (!bad && kind != DT_TIME && !zero_date)
        bad = !(v.year <= 9999 && valid_date(v.year, v.month, v.day));
    if (!bad && (kind == DT_TIME || (kind == DT_TIMESTAMP && !zero_date)))
        bad = !valid_time(v.hour, v.minute, v.second);
    *out = v;
    if (bad) {
        if (quiet)
            return IMPEXP_ERROR;
        return IssueMessage(h, 379, text, MessageFieldNumber(conv, true), conv->Name, kind_name(kind, false));
    }
    if (zero_date)
        conv->SetNull = 1;
    return 0;
}

bool format_has_am_pm(const char *format)
{
    for (const char *p = format; *p;) {
        // The character after ! is literal and is skipped with it, so !PP holds no marker: the
        // first P is taken as text and the second stands alone.
        if (*p == '!') {
            p += p[1] ? 2 : 1;
        } else if ((*p == 'P' || *p == 'p') && (p[1] == 'P' || p[1] == 'p')) {
            return true;
        } else if (isalpha(static_cast<unsigned char>(*p))) {
            p += run_of(p, *p); // a run of another letter cannot hide a PP
        } else {
            ++p;
        }
    }
    return false;
}

int16_t format_with(ImpExpHandle *h, ConvDef *conv, DateTimeKind kind, const DateTimeValue &value,
                    const char *format, int32_t limit)
{
    // No limit given means 200 characters. A known FieldCapacity lowers the limit further, so that
    // the terminator written after the loop still has its byte.
    if (limit <= 0)
        limit = 200;
    if (conv->FieldCapacity > 0 && limit > conv->FieldCapacity - 1)
        limit = conv->FieldCapacity - 1;
    format = format ? format : "";
    DateTimeWrite w = {};
    w.kind = kind;
    w.format = format;
    w.out = static_cast<char *>(conv->FieldData);
    w.limit = limit;
    w.value = value;
    // Settled before the first element is written, because the hour usually comes ahead of the
    // marker that turns it into a twelve-hour value.
    w.twelve_hour = kind != DT_DATE && format_has_am_pm(format);
    int16_t r = 0;
    const char *element = w.format;
    while (*w.format) {
        element = w.format;
        r = FormatDateTimeElement(&w);
        if (r != 0)
            break;
    }
    // The text is terminated on failure too and then holds the elements written before the one
    // that failed.
    w.out[w.length] = '\0';
    if (r == -3)
        return IssueMessage(h, 381, kind_name(kind, true), element, conv->ColNo, conv->Name, limit);
    if (r == -1)
        return IssueMessage(h, 382, kind_name(kind, false), element, conv->ColNo, conv->Name);
    return 0;
}

} // namespace

// 2000 is a leap year and 1900 is not. The result also serves as the row index into kDaysBefore,
// so it must stay 0 or 1.
bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t MonthLength(int32_t year, int32_t month)
{
    // A month out of range has length 0, so no day in it can be valid.
    if (month < 1 || month > 12)
        return 0;
    int leap = IsLeapYear(year);
    return kDaysBefore[leap][month] - kDaysBefore[leap][month - 1];
}

int32_t WidenTwoDigitYear(int32_t year, int16_t century)
{
    // The century is added as a full number: 45 with 1900 gives 1945. Without one, 0 to 29 become
    // 2000 to 2029 and 30 to 99 become 1930 to 1999. Years above 99 pass unchanged.
    if (year > 99)
        return year;
    if (century != 0)
        return year + century;
    return year + (year > 29 ? 1900 : 2000);
}

// ---- binary values ------------------------------------------------------------------------------

int16_t DateToDayNumber(ImpExpHandle *handle, ConvDef *conv, const DateParts *parts)
{
    // An invalid date still stores day 1, which is 0001-01-01, so the column never keeps the value
    // of an earlier record.
    int32_t value = 1;
    bool valid = valid_date(parts->year, parts->month, parts->day);
    if (valid)
        value = day_number(parts->year, parts->month, parts->day);
    memcpy(conv->ColData, &value, sizeof value);
    if (valid)
        return 0;
    // Only a plain date column queues the message; for other types the status is the only sign.
    if (conv->ColType != COL_DATE)
        return IMPEXP_ERROR;
    return IssueMessage(handle, 371, conv->ColNo, conv->Name, parts->year, parts->month, parts->day);
}

int16_t TimeToDayFraction(ImpExpHandle *handle, ConvDef *conv, const TimeParts *parts)
{
    bool valid = valid_time(parts->hour, parts->minute, parts->second);
    double value = valid ? day_fraction(parts->hour, parts->minute, parts->second, parts->fraction) : 0.0;
    // The width written depends on the type: eight bytes for a timestamp, four for the rest. An
    // invalid time stores 0, which is midnight.
    if (is_timestamp_column(conv->ColType)) {
        memcpy(conv->ColData, &value, sizeof value);
    } else {
        float f = static_cast<float>(value);
        memcpy(conv->ColData, &f, sizeof f);
    }
    if (valid)
        return 0;
    if (!is_time_column(conv->ColType))
        return IMPEXP_ERROR;
    return IssueMessage(handle, 374, conv->ColNo, conv->Name, parts->hour, parts->minute, parts->second);
}

int16_t TimestampToValue(ImpExpHandle *handle, ConvDef *conv, const TimestampParts *parts)
{
    double value = 0.0;
    bool valid = valid_date(parts->year, parts->month, parts->day) &&
                 valid_time(parts->hour, parts->minute, parts->second);
    // The whole part is the day and the fraction is the time: 2000-03-01 12:00:00 gives 730180.5.
    // A wrong date or time leaves 0.0.
    if (valid)
        value = day_number(parts->year, parts->month, parts->day) +
                day_fraction(parts->hour, parts->minute, parts->second, parts->fraction);
    memcpy(conv->ColData, &value, sizeof value);
    if (valid)
        return 0;
    return IssueMessage(handle, 377, conv->ColNo, conv->Name, parts->year, parts->month, parts->day, parts->hour,
                        parts->minute, parts->second);
}

void DayNumberToDate(int32_t day_number, DateParts *parts)
{
    // Whole 400-, 100-, 4- and 1-year cycles from 0001-01-01; exact for any
    // number, the values of a damaged file included.
    int64_t n = static_cast<int64_t>(day_number) - 1;
    // The division rounds down for negative numbers too, so that r is never negative. Day number 0
    // gives n = -1, q400 = -1 and r = 146096, the last day of the cycle before year 1.
    int64_t q400 = n >= 0 ? n / 146097 : -((-n + 146096) / 146097);
    int64_t r = n - q400 * 146097;
    // The last day of a 400-year cycle has r = 146096, and 146096 / 36524 is 4, although the cycle
    // has only centuries 0 to 3; the cap keeps that day in the last one. The cap on q1 does the
    // same for the last day of a leap year, where 1460 / 365 is 4.
    int64_t q100 = r / 36524 < 3 ? r / 36524 : 3;
    r -= q100 * 36524;
    int64_t q4 = r / 1461;
    r -= q4 * 1461;
    int64_t q1 = r / 365 < 3 ? r / 365 : 3;
    r -= q1 * 365;
    // For 730180 the cycles are 4, 3, 24 and 3 with r = 60, so the year is 1600 + 300 + 96 + 3 + 1
    // = 2000. In the leap row 60 is the start of March, which gives 1 March.
    int64_t year = 400 * q400 + 100 * q100 + 4 * q4 + q1 + 1;
    int leap = IsLeapYear(static_cast<int32_t>(year));
    int month = 1;
    while (month < 12 && r >= kDaysBefore[leap][month])
        ++month;
    parts->year = static_cast<int16_t>(year);
    parts->month = static_cast<int16_t>(month);
    parts->day = static_cast<int16_t>(r - kDaysBefore[leap][month - 1] + 1);
}

void DayFractionToTime(float fraction, TimeParts *parts)
{
    double rest = 0;
    // Near 1 a float moves in steps of about 0.005 seconds, so the rounding to hundredths in
    // split_fraction brings back the time that was stored.
    split_fraction(fraction, &parts->hour, &parts->minute, &parts->second, &rest);
    parts->fraction = static_cast<float>(rest);
}

void ValueToTimestamp(double value, TimestampParts *parts)
{
    // Rounding down rather than towards zero keeps the time part from going negative: -0.25 is day
    // -1 with a fraction of 0.75.
    double day = std::floor(value);
    DateParts date;
    DayNumberToDate(static_cast<int32_t>(day), &date);
    parts->year = date.year;
    parts->month = date.month;
    parts->day = date.day;
    double rest = 0;
    split_fraction(value - day, &parts->hour, &parts->minute, &parts->second, &rest);
    parts->fraction = static_cast<float>(rest);
}

// ---- the fixed forms ----------------------------------------------------------------------------------

int16_t ParseIsoDate(ImpExpHandle *handle, ConvDef *conv, DateParts *parts, const char *text, bool report)
{
    const char *p = text ? text : "";
    int32_t y = 0, m = 0, d = 0;
    // A digit right after the day is refused, so 2024-01-123 does not pass as the 12th. 0000-00-00
    // is accepted and handed on as zero parts; unlike parse_with_format, this leaves SetNull
    // alone.
    bool ok = read_iso_date(p, &y, &m, &d) && !is_digit(*p) &&
              ((y == 0 && m == 0 && d == 0) || (y <= 9999 && valid_date(y, m, d)));
    if (!ok) {
        *parts = {1, 1, 1};
        return iso_failure(handle, conv, 372, text, report);
    }
    *parts = {static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(d)};
    return 0;
}

int16_t ParseIsoTime(ImpExpHandle *handle, ConvDef *conv, TimeParts *parts, const char *text, bool report)
{
    const char *p = text ? text : "";
    int32_t h = 0, m = 0, s = 0;
    double fraction = 0;
    char point = conv->DecimalPoint ? conv->DecimalPoint : '.';
    // ColScale sets how many fraction digits count. Hours, minutes and seconds are not
    // range-checked here; TimeToDayFraction does that and reports 374.
    if (!read_iso_time(p, point, conv->ColScale, &h, &m, &s, &fraction)) {
        *parts = {0, 0, 0, 0.0f};
        return iso_failure(handle, conv, 375, text, report);
    }
    *parts = {static_cast<int16_t>(h), static_cast<int16_t>(m), static_cast<int16_t>(s), static_cast<float>(fraction)};
    return 0;
}

int16_t ParseIsoTimestamp(ImpExpHandle *handle, ConvDef *conv, TimestampParts *parts, const char *text, bool report)
{
    const char *p = text ? text : "";
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    double fraction = 0;
    char point = conv->DecimalPoint ? conv->DecimalPoint : '.';
    // Exactly one blank separates date and time. As with ParseIsoTime, only the form is tested;
    // TimestampToValue checks the ranges and reports 377.
    bool ok = read_iso_date(p, &y, &mo, &d) && *p == ' ';
    if (ok) {
        ++p;
        ok = read_iso_time(p, point, conv->ColScale, &h, &mi, &s, &fraction);
    }
    if (!ok) {
        *parts = {1, 1, 1, 0, 0, 0, 0.0f};
        return iso_failure(handle, conv, 378, text, report);
    }
    *parts = {static_cast<int16_t>(y), static_cast<int16_t>(mo), static_cast<int16_t>(d), static_cast<int16_t>(h),
              static_cast<int16_t>(mi),  static_cast<int16_t>(s),  static_cast<float>(fraction)};
    return 0;
}

// ---- format elements ------------------------------------------------------------------------------------

int16_t ParseDateTimeElement(DateTimeScan *scan)
{
    // Takes one element from the format and the matching text from the input. It returns 0, -1
    // when the format itself is wrong, or -2 when the input does not match. The work is done on
    // local pointers, so the scan moves forward only on success.
    const char *f = scan->format;
    const char *in = scan->input;
    DateTimeValue &v = scan->value;
    const bool date_kind = scan->kind != DT_TIME;
    const bool time_kind = scan->kind != DT_DATE;
    char c = *f;
    int32_t n = 0;

    if (c == '!') {
        if (!f[1])
            return -1;
        if (*in != f[1])
            return -2;
        ++in;
        f += 2;
    } else if (c == '?') {
        // Stands for any one character, but one must be there.
        if (!*in)
            return -2;
        ++in;
        ++f;
    } else if (c == '.' && (f[1] == 'T' || f[1] == 't') && time_kind) {
        ++f;
        // The fraction is optional together with its point: SS.TT also accepts "30", in which case
        // the whole run of T is skipped. Without this branch the point would have to match
        // literally.
        if (*in == '.') {
            ++in;
        } else {
            f += run_of(f, 'T'); // no fraction in the input
            v.fraction = 0;
        }
    } else if (!isalpha(static_cast<unsigned char>(c))) {
        if (*in != c)
            return -2;
        ++in;
        ++f;
    } else {
        // Letters are elements in either case, and the length of the run chooses the form.
        int run = run_of(f, c);
        switch (toupper(static_cast<unsigned char>(c))) {
        case 'D':
            if (!date_kind)
                return -1;
            if (run >= 3) {
                int digits = 0;
                // Three positions, where blanks may stand only before the first digit: "  5" is
                // day 5 and "5  " fails.
                for (int i = 0; i < 3; ++i) {
                    if (in[i] == ' ' && digits == 0)
                        continue;
                    if (!is_digit(in[i]))
                        return -2;
                    n = n * 10 + (in[i] - '0');
                    ++digits;
                }
                int leap = scan->year_read && IsLeapYear(v.year);
                // 366 is refused only when the year is already known to be a common one.
                if (digits == 0 || n < 1 || n > (scan->year_read && !leap ? 365 : 366))
                    return -2;
                // Before the year is known the common year's months are
                // used; the leap correction follows once it is.
                int month = 1;
                while (month < 12 && n > kDaysBefore[leap][month])
                    ++month;
                v.month = static_cast<int16_t>(month);
                v.day = static_cast<int16_t>(n - kDaysBefore[leap][month - 1]);
                scan->day_of_year_before_year = !scan->year_read;
                in += 3;
                f += 3;
            } else {
                // Only a rough limit: the length of the month is checked once every part is read.
                // Day 0 must pass here because the all-zero date is accepted later.
                if (!read_positions(in, run == 2, &n) || n > 31)
                    return -2;
                v.day = static_cast<int16_t>(n);
                f += run;
            }
            break;
        case 'H':
            if (!time_kind)
                return -1;
            // Longer runs are taken two letters at a time; what is left is a new element.
            run = run >= 2 ? 2 : 1;
            if (!read_positions(in, run == 2, &n) || n > 23)
                return -2;
            v.hour = static_cast<int16_t>(n);
            f += run;
            break;
        case 'I': {
            if (!time_kind)
                return -1;
            // The time as one number hhmmss, with blanks allowed on either side within the width.
            // " 93000" under IIIIII is 9:30:00, and "15" is 15 seconds past midnight.
            int width = run > 6 ? 6 : run;
            int pos = 0, digits = 0;
            while (pos < width && in[pos] == ' ')
                ++pos;
            while (pos < width && is_digit(in[pos])) {
                n = n * 10 + (in[pos++] - '0');
                ++digits;
            }
            while (pos < width && in[pos] == ' ')
                ++pos;
            if (digits == 0 || !valid_time(n / 10000, n / 100 % 100, n % 100))
                return -2;
            v.hour = static_cast<int16_t>(n / 10000);
            v.minute = static_cast<int16_t>(n / 100 % 100);
            v.second = static_cast<int16_t>(n % 100);
            in += pos;
            f += width;
            break;
        }
        case 'M':
            if (run >= 3) {
                if (!date_kind)
                    return -1;
                int month = 0;
                for (int m = 0; m < 12 && in[0] && in[1] && in[2]; ++m)
                    if (StrNCaseCmp(in, kMonthNames + 3 * m, 3) == 0)
                        month = m + 1;
                if (month == 0)
                    return -2;
                v.month = static_cast<int16_t>(month);
                in += 3;
                f += 3;
            } else {
                if (!read_positions(in, run == 2, &n))
                    return -2;
                // M is the minute only in a pure time. In a timestamp it is the month, and minutes
                // need N.
                if (scan->kind == DT_TIME) {
                    if (n > 59)
                        return -2;
                    v.minute = static_cast<int16_t>(n);
                } else {
                    // Month 0 passes here for the sake of the all-zero date.
                    if (n > 12)
                        return -2;
                    v.month = static_cast<int16_t>(n);
                }
                f += run;
            }
            break;
        case 'N':
        case 'S':
            if (!time_kind)
                return -1;
            run = run >= 2 ? 2 : 1;
            if (!read_positions(in, run == 2, &n) || n > 59)
                return -2;
            if (toupper(static_cast<unsigned char>(c)) == 'N')
                v.minute = static_cast<int16_t>(n);
            else
                v.second = static_cast<int16_t>(n);
            f += run;
            break;
        case 'P':
            if (!time_kind || run < 2)
                return -1;
            // The last marker read wins. The hour itself is left alone until parse_with_format has
            // seen the whole format.
            if (StrNCaseCmp(in, "AM", 2) == 0)
                scan->am = 1, scan->pm = 0;
            else if (StrNCaseCmp(in, "PM", 2) == 0)
                scan->pm = 1, scan->am = 0;
            else
                return -2;
            in += 2;
            f += 2;
            break;
        case 'T': {
            if (!time_kind)
                return -1;
            double digits_value = 0, scale = 1;
            int count = 0;
            // The run is the most digits taken, not the exact number, and none at all gives 0.
            while (count < run && is_digit(in[count])) {
                // Digits after the fifteenth are passed over without being counted; up to fifteen
                // a double holds the number exactly.
                if (count < 15) {
                    digits_value = digits_value * 10 + (in[count] - '0');
                    scale *= 10;
                }
                ++count;
            }
            // Rounded to hundredths, the precision of the stored values: 126 gives 0.13.
            v.fraction = count ? std::floor(digits_value / scale * 100.0 + 0.5) / 100.0 : 0.0;
            in += count;
            f += run;
            break;
        }
        case 'Y':
            if (!date_kind || run == 1 || run == 3)
                return -1;
            if (run >= 4) {
                if (!read_exact(in, 4, &n))
                    return -2;
                v.year = static_cast<int16_t>(n);
                f += 4;
            } else {
                if (!read_exact(in, 2, &n))
                    return -2;
                // Uses the same split at 30 as WidenTwoDigitYear: without a century 29 is 2029 and
                // 30 is 1930.
                v.year = static_cast<int16_t>(n + (scan->century ? scan->century : n > 29 ? 1900 : 2000));
                f += 2;
            }
            // Tells a later DDD that it can use the right table at once, and parse_with_format
            // that a correction is possible.
            scan->year_read = 1;
            break;
        default: // a letter that is no element stands for itself
            if (*in != c)
                return -2;
            ++in;
            ++f;
            break;
        }
    }
    scan->input = in;
    scan->format = f;
    return 0;
}

int16_t FormatDateTimeElement(DateTimeWrite *write)
{
    // The writing counterpart of ParseDateTimeElement: returns 0, -1 for an element that does not
    // fit the kind, or -3 when the output limit would be passed. Format and length move only when
    // the element was written.
    const char *f = write->format;
    const DateTimeValue &v = write->value;
    const bool date_kind = write->kind != DT_TIME;
    const bool time_kind = write->kind != DT_DATE;
    char text[32];
    int consumed = 1;
    int length = 0;
    char c = *f;

    // The width is a minimum, so no digits are cut off: width 1 writes 12 in full, width 3 writes
    // 7 as 007.
    auto number = [&](int width, long value) { length = snprintf(text, sizeof text, "%0*ld", width, value); };
    if (c == '!') {
        if (!f[1])
            return -1;
        text[0] = f[1];
        length = 1;
        consumed = 2;
    } else if (c == '?') {
        // The parser accepts any character for ?, so there is none to give back and a blank is
        // written.
        text[0] = ' ';
        length = 1;
    } else if (!isalpha(static_cast<unsigned char>(c))) {
        text[0] = c;
        length = 1;
    } else {
        int run = run_of(f, c);
        switch (toupper(static_cast<unsigned char>(c))) {
        case 'D':
            if (!date_kind)
                return -1;
            if (run >= 3) {
                // A month out of range counts as January so that the table index stays within
                // bounds. 1 March 2000 gives 60 + 1, written as 061.
                int month = v.month >= 1 && v.month <= 12 ? v.month : 1;
                number(3, kDaysBefore[IsLeapYear(v.year)][month - 1] + v.day);
                consumed = 3;
            } else {
                number(run == 2 ? 2 : 1, v.day);
                consumed = run;
            }
            break;
        case 'H': {
            if (!time_kind)
                return -1;
            long hour = v.hour;
            // Hours 0 and 12 are both shown as 12, and 13 becomes 1.
            if (write->twelve_hour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            consumed = run >= 2 ? 2 : 1;
            number(consumed, hour);
            break;
        }
        case 'I':
            consumed = run > 6 ? 6 : run;
            // For a date this writes yyyymmdd, and all eight digits appear even though the width
            // stops at 6. For the other kinds it is hhmmss: 9:05:00 is 090500 under IIIIII and
            // 90500 under I.
            if (write->kind == DT_DATE)
                number(consumed, v.year * 10000L + v.month * 100L + v.day);
            else
                number(consumed, v.hour * 10000L + v.minute * 100L + v.second);
            break;
        case 'M':
            if (run >= 3) {
                if (!date_kind)
                    return -1;
                if (v.month >= 1 && v.month <= 12) {
                    for (int i = 0; i < 3; ++i) {
                        char letter = kMonthNames[3 * (v.month - 1) + i];
                        // Each letter follows the case of its own format letter, so Mmm writes Jan
                        // and MMM writes JAN.
                        text[i] = f[i] == 'm' ? static_cast<char>(tolower(static_cast<unsigned char>(letter)))
                                              : letter;
                    }
                } else {
                    memcpy(text, "???", 3);
                }
                length = 3;
                consumed = 3;
            } else {
                consumed = run;
                number(run, write->kind == DT_TIME ? v.minute : v.month);
            }
            break;
        case 'N':
        case 'S':
            if (!time_kind)
                return -1;
            consumed = run >= 2 ? 2 : 1;
            number(consumed, toupper(static_cast<unsigned char>(c)) == 'N' ? v.minute : v.second);
            break;
        case 'P':
            // Without a twelve-hour hour to go with it, P is written as an ordinary letter,
            // whereas the parser rejects it.
            if (!write->twelve_hour || run < 2) {
                text[0] = c;
                length = 1;
                break;
            }
            text[0] = static_cast<char>(v.hour >= 12 ? 'P' : 'A');
            text[1] = 'M';
            for (int i = 0; i < 2; ++i)
                if (islower(static_cast<unsigned char>(f[i])))
                    text[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
            length = 2;
            consumed = 2;
            break;
        case 'T': {
            if (!time_kind)
                return -1;
            long micro = std::lround(v.fraction * 1e6);
            // A fraction that was rounded up to 1.0 would need a seventh digit; it is held at
            // 999999.
            micro = micro < 0 ? 0 : micro > 999999 ? 999999 : micro;
            consumed = run;
            if (run <= 6) {
                // Shorter forms are cut, not rounded: 0.126 is 126000 microseconds, and TT divides
                // by 10000 and writes 12.
                long divisor = 1;
                for (int i = run; i < 6; ++i)
                    divisor *= 10;
                number(run, micro / divisor);
            } else {
                // Digits past microseconds are zeros; a long run is written
                // in pieces so that no buffer has to hold it.
                if (write->length + run > write->limit)
                    return -3;
                number(6, micro);
                memcpy(write->out + write->length, text, 6);
                memset(write->out + write->length + 6, '0', static_cast<size_t>(run - 6));
                // This branch has already filled the output, so it moves the state forward itself
                // and must not reach the common copy below.
                write->length += run;
                write->format = f + consumed;
                return 0;
            }
            break;
        }
        case 'Y':
            if (!date_kind)
                return -1;
            if (run >= 4) {
                number(4, v.year);
                consumed = 4;
            } else if (run >= 2) {
                // The second remainder keeps the result from 0 to 99 for a negative year as well;
                // 2005 is written as 05.
                number(2, (v.year % 100 + 100) % 100);
                consumed = 2; // a third Y follows as a letter of its own
            } else {
                text[0] = c;
                length = 1;
            }
            break;
        default:
            text[0] = c;
            length = 1;
            break;
        }
    }
    // An element is written whole or not at all. No terminator is added here; format_with does
    // that after the last element.
    if (write->length + length > write->limit)
        return -3;
    memcpy(write->out + write->length, text, static_cast<size_t>(length));
    write->length += length;
    write->format = f + consumed;
    return 0;
}

// ---- formats ----------------------------------------------------------------------------------------

int16_t ParseDateWithFormat(ImpExpHandle *handle, ConvDef *conv, const char *format, DateParts *parts,
                            int16_t century, bool quiet)
{
    DateTimeValue v;
    int16_t status = parse_with_format(handle, conv, format, DT_DATE, century, quiet, &v);
    *parts = {v.year, v.month, v.day};
    return status;
}

int16_t ParseTimeWithFormat(ImpExpHandle *handle, ConvDef *conv, const char *format, TimeParts *parts, bool quiet)
{
    DateTimeValue v;
    // A time has no year, so the century passed is 0 and is never used.
    int16_t status = parse_with_format(handle, conv, format, DT_TIME, 0, quiet, &v);
    *parts = {v.hour, v.minute, v.second, static_cast<float>(v.fraction)};
    return status;
}

int16_t ParseTimestampWithFormat(ImpExpHandle *handle, ConvDef *conv, const char *format, TimestampParts *parts,
                                 int16_t century, bool quiet)
{
    DateTimeValue v;
    int16_t status = parse_with_format(handle, conv, format, DT_TIMESTAMP, century, quiet, &v);
    *parts = {v.year, v.month, v.day, v.hour, v.minute, v.second, static_cast<float>(v.fraction)};
    return status;
}

int16_t FormatDateWithFormat(ImpExpHandle *handle, const DateParts *parts, const char *format, ConvDef *conv,
                             int32_t limit)
{
    DateTimeValue v = {parts->year, parts->month, parts->day, 0, 0, 0, 0.0};
    return format_with(handle, conv, DT_DATE, v, format, limit);
}

int16_t FormatTimeWithFormat(ImpExpHandle *handle, const TimeParts *parts, const char *format, ConvDef *conv,
                             int32_t limit)
{
    // Likewise the date parts stay unused: D, Y and MMM return -1 for DT_TIME, and a short M
    // writes the minute.
    DateTimeValue v = {0, 0, 0, parts->hour, parts->minute, parts->second, parts->fraction};
    return format_with(handle, conv, DT_TIME, v, format, limit);
}

int16_t FormatTimestampWithFormat(ImpExpHandle *handle, const TimestampParts *parts, const char *format,
                                  ConvDef *conv, int32_t limit)
{
    DateTimeValue v = {parts->year, parts->month,  parts->day,     parts->hour,
                       parts->minute, parts->second, parts->fraction};
    return format_with(handle, conv, DT_TIMESTAMP, v, format, limit);
}
