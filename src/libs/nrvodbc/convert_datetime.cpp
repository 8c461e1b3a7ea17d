/*
 * Turns the server's date, time and timestamp text into what the application asked for. A
 * converter that fills an ODBC struct parses first, with parse_datetime_fields at the bottom of
 * each path, and then stores the result through put_date, put_time or put_timestamp. The
 * converters to text and binary parse nothing: they weigh the buffer against the column's scale
 * and copy the server's characters. A time with a zone offset is moved to UTC, and the days this
 * crosses travel upward as a carry until a caller that has a date applies them.
 */
#include "libs/nrvodbc/convert_datetime.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/convert_number.h"
#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/diag.h"

namespace {

// Posts on the statement when there is one (the parsers also serve callers
// without one) and gives the error result.
int fail(int16_t (*report)(StmtRecord *), StmtRecord *stmt)
{
    if (stmt)
        report(stmt);
    return -1;
}

// A plain range test does not depend on the locale and takes negative char values, which isdigit
// does not.
bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// n digits at text[pos], within length.
bool read_digits(const char *text, int length, int pos, int n, unsigned *out)
{
    // The bound is tested before the first read, so callers may ask for digits at a position past
    // the end. On failure *out keeps its old value.
    if (pos + n > length)
        return false;
    unsigned v = 0;
    for (int i = 0; i < n; ++i) {
        if (!digit(text[pos + i]))
            return false;
        v = v * 10 + static_cast<unsigned>(text[pos + i] - '0');
    }
    *out = v;
    return true;
}

// 2000 and 2024 are leap years, 1900 is not.
bool leap_year(int y)
{
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// A month outside 1 to 12 counts as 31 days, which keeps the table index in range.
unsigned days_in_month(int y, unsigned m)
{
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 31;
    return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

// Wide buffers state their capacity in bytes but hold two bytes per character, so the size checks
// for times and timestamps halve it first.
bool wide_target(const ColumnTarget *t)
{
    return t->ard->concise_type == SQL_C_WCHAR;
}

// A negative scale counts as 0, so the widths computed from it never fall below that of whole
// seconds.
int time_scale(const ColumnTarget *t)
{
    return std::max<int>(t->ird->scale, 0);
}

// Today's date, in UTC or in local time.
void today(SQL_TIMESTAMP_STRUCT *ts, bool local)
{
    time_t now = time(nullptr);
    struct tm tm;
    if (local)
        localtime_r(&now, &tm);
    else
        gmtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0. The time fields of ts are not touched, so a
    // caller can parse a time first and add the date afterwards.
    ts->year = static_cast<SQLSMALLINT>(tm.tm_year + 1900);
    ts->month = static_cast<SQLUSMALLINT>(tm.tm_mon + 1);
    ts->day = static_cast<SQLUSMALLINT>(tm.tm_mday);
}

// Shifts the date part only; hour, minute, second and fraction stay as parsed.
void move_date(SQL_TIMESTAMP_STRUCT *ts, int days)
{
    if (days == 0)
        return;
    int16_t year = ts->year;
    uint16_t month = ts->month, day = ts->day;
    add_days_to_date(&year, &month, &day, days);
    ts->year = year;
    ts->month = month;
    ts->day = day;
}

// A timestamp struct, whole or without its fraction when the application's
// buffer is the 12-byte form.
int16_t put_timestamp(const ColumnTarget *t, const SQL_TIMESTAMP_STRUCT &ts)
{
    // Six 16-bit fields fill the first 12 bytes and the fraction lies behind them, so a 12-byte
    // copy drops exactly the fraction. With any other capacity the whole 16 bytes are written, and
    // the length reported is the number of bytes written.
    int32_t size = t->capacity == 12 ? 12 : static_cast<int32_t>(sizeof ts);
    memcpy(t->data, &ts, static_cast<size_t>(size));
    set_target_length(t, size);
    return SQL_SUCCESS;
}

// Copying with memcpy asks no alignment of the application's buffer.
int16_t put_date(const ColumnTarget *t, int16_t year, uint16_t month, uint16_t day)
{
    SQL_DATE_STRUCT d{year, month, day};
    memcpy(t->data, &d, sizeof d);
    set_target_length(t, static_cast<int64_t>(sizeof d));
    return SQL_SUCCESS;
}

int16_t put_time(const ColumnTarget *t, uint16_t hour, uint16_t minute, uint16_t second)
{
    SQL_TIME_STRUCT v{hour, minute, second};
    memcpy(t->data, &v, sizeof v);
    set_target_length(t, static_cast<int64_t>(sizeof v));
    return SQL_SUCCESS;
}

// A timestamp column's text: a date, white space, a time.
bool parse_timestamp_column(const char *text, int32_t length, SQL_TIMESTAMP_STRUCT *ts)
{
    // 19 is ten characters of date, one of white space and eight of hh:mm:ss. The upper bound
    // keeps the casts to uint16_t below from losing bits.
    if (length < 19 || length > 0xFFFF)
        return false;
    uint16_t y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    uint32_t fraction = 0;
    int carry = 0;
    if (parse_datetime_fields(text, '-', &y, &m, &d, nullptr, static_cast<uint16_t>(length)) != 0)
        return false;
    // The cast matters: isspace is undefined for negative char values.
    if (!isspace(static_cast<unsigned char>(text[10])))
        return false;
    if (parse_datetime_fields(text + 11, ':', &hh, &mm, &ss, &fraction, static_cast<uint16_t>(length - 11), &carry) !=
        0)
        return false;
    *ts = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y), m, d, hh, mm, ss, fraction};
    // "2024-01-01 00:30:00+02:00" parses to 22:30:00 with a carry of -1, and the date becomes
    // 2023-12-31.
    move_date(ts, carry);
    return true;
}

// The text of a character column: the bytes after its 32-bit length.
const char *char_column_text(const char *value, int32_t *length)
{
    // The length may sit at any address in the row image, so it is copied out rather than read
    // through an int32_t pointer. A negative length is treated as an empty text, which the parser
    // then refuses as too short.
    int32_t n;
    memcpy(&n, value, 4);
    *length = std::max(n, 0);
    return value + 4;
}

// Copies a column's characters to a narrow or wide buffer. With already_warned the caller has
// posted 01004 itself, so the copy gets no statement to post on, and the result is 1 even when the
// shortened copy reports success.
int16_t text_copy(const ColumnTarget *t, const char *value, int32_t capacity, bool already_warned)
{
    int32_t full = 0;
    int rc = copy_server_text(nullptr, already_warned ? nullptr : t->stmt, t->data, capacity, &full, value,
                              std::max(t->ird->column_size, 0), 1, wide_target(t));
    if (rc < 0) {
        // Only a damaged text fails to convert; say so on the statement.
        return already_warned ? post_sqlstate(nullptr, nullptr, t->stmt, "22018", 0) : SQL_ERROR;
    }
    set_target_length(t, full);
    return already_warned ? SQL_SUCCESS_WITH_INFO : static_cast<int16_t>(rc);
}

} // namespace

// Steps one day at a time, which is cheap for the few days a zone offset can cause. One day after
// 2024-02-29 is 2024-03-01, and one day before 2024-01-01 is 2023-12-31.
void add_days_to_date(int16_t *year, uint16_t *month, uint16_t *day, int days)
{
    int y = *year;
    unsigned m = *month, d = *day;
    for (; days > 0; --days) {
        if (++d > days_in_month(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    for (; days < 0; ++days) {
        if (d <= 1) {
            if (m <= 1) {
                m = 12;
                --y;
            } else {
                --m;
            }
            // The month has to be stepped back first, because the new day is the last one of the
            // previous month: from 2024-03-01 it becomes 29.
            d = days_in_month(y, m);
        } else {
            --d;
        }
    }
    *year = static_cast<int16_t>(y);
    *month = static_cast<uint16_t>(m);
    *day = static_cast<uint16_t>(d);
}

// Reads yyyy-mm-dd when the separator is '-', otherwise hh:mm:ss with an optional fraction and
// zone offset. Returns 0 or -1 and posts nothing, so the caller chooses the SQLSTATE. The fields
// are stored only on success; the carry is cleared at once. Characters after a complete date are
// ignored.
int parse_datetime_fields(const char *text, char separator, uint16_t *first, uint16_t *second, uint16_t *third,
                          uint32_t *fraction, uint16_t length, int *day_carry)
{
    const int n = length;
    unsigned a = 0, b = 0, c = 0;
    if (day_carry)
        *day_carry = 0;
    if (separator == '-') {
        if (!read_digits(text, n, 0, 4, &a) || n < 5 || text[4] != '-' || !read_digits(text, n, 5, 2, &b) ||
            n < 8 || text[7] != '-' || !read_digits(text, n, 8, 2, &c))
            return -1;
        // Because zero parts are refused, a date still all zero after parse_datetime_text, in a
        // struct that began zeroed, means that the text held no date.
        if (a == 0 || b == 0 || c == 0)
            return -1;
        *first = static_cast<uint16_t>(a);
        *second = static_cast<uint16_t>(b);
        *third = static_cast<uint16_t>(c);
        return 0;
    }
    if (!read_digits(text, n, 0, 2, &a) || n < 3 || text[2] != ':' || !read_digits(text, n, 3, 2, &b) || n < 6 ||
        text[5] != ':' || !read_digits(text, n, 6, 2, &c))
        return -1;
    int pos = 8;
    uint32_t nanos = 0;
    // With a null fraction pos stays on the dot, and an offset behind the fraction would go
    // unnoticed. A caller that wants the offset applied must therefore pass a fraction even if it
    // drops the value.
    if (fraction && n >= 10 && text[8] == '.') {
        pos = 9;
        int used = 0;
        // Digits past the ninth are skipped, not rounded, but pos still moves over them to reach
        // the offset.
        for (; pos < n && digit(text[pos]); ++pos) {
            if (used < 9) {
                nanos = nanos * 10 + static_cast<uint32_t>(text[pos] - '0');
                ++used;
            }
        }
        // Pads to nanoseconds: ".5" reads as 5 with one digit used and becomes 500000000.
        for (; used < 9; ++used)
            nanos *= 10;
    }
    int hour = static_cast<int>(a), minute = static_cast<int>(b), carry = 0;
    // 14 is hh:mm:ss plus the six characters of +hh:mm, the shortest text that can hold an offset.
    if (n >= 14 && pos < n && (text[pos] == '+' || text[pos] == '-')) {
        unsigned oh = 0, om = 0;
        if (!read_digits(text, n, pos + 1, 2, &oh) || pos + 3 >= n || text[pos + 3] != ':' ||
            !read_digits(text, n, pos + 4, 2, &om))
            return -1;
        int offset = static_cast<int>(oh * 60 + om);
        // A '+' offset means local time is ahead of UTC, so it is subtracted.
        int total = hour * 60 + minute + (text[pos] == '+' ? -offset : offset);
        // A time that the offset moves past midnight belongs to the
        // neighbouring day; the hour never wraps into a 16-bit underflow.
        if (total < 0 || total >= 24 * 60) {
            // Integer division truncates toward zero, so the negative case rounds up by hand.
            // 01:30 at +02:00 gives -30 minutes: (30 + 1439) / 1440 is 1, the carry is -1 and the
            // time 23:30. 23:30 at -01:00 gives 1470, carry 1 and 00:30.
            carry = total < 0 ? -((-total + 24 * 60 - 1) / (24 * 60)) : total / (24 * 60);
            total -= carry * 24 * 60;
        }
        hour = total / 60;
        minute = total % 60;
    }
    *first = static_cast<uint16_t>(hour);
    *second = static_cast<uint16_t>(minute);
    *third = static_cast<uint16_t>(c);
    if (fraction)
        *fraction = nanos;
    if (day_carry)
        *day_carry = carry;
    return 0;
}

// Parses a date, a time, or both from free text. Fields the text does not contain keep the values
// the caller put in, and nothing in *value changes on failure. The carry handed back is nonzero
// only for a time without a date, since otherwise it is already in the date.
int parse_datetime_text(SQL_TIMESTAMP_STRUCT *value, const char *text, int32_t length, StmtRecord *stmt,
                        int *day_carry)
{
    if (day_carry)
        *day_carry = 0;
    while (length > 0 && *text == ' ') {
        ++text;
        --length;
    }
    while (length > 0 && text[length - 1] == ' ')
        --length;
    // hh:mm:ss needs eight characters, so anything shorter cannot be a value. The upper limit
    // protects the 16-bit lengths passed on.
    if (length <= 7 || length > 0xFFFF)
        return fail(report_invalid_char_value, stmt);
    // A date comes first when a '-' stands before any ':'; a '-' after the
    // time is the sign of a time zone offset.
    const char *dash = static_cast<const char *>(memchr(text, '-', static_cast<size_t>(length)));
    const char *colon = static_cast<const char *>(memchr(text, ':', static_cast<size_t>(length)));
    SQL_TIMESTAMP_STRUCT work = *value;
    int carry = 0;
    // In "12:00:00-05:00" the colon at 2 precedes the dash at 8, so this is a time. In "2024-05-01
    // 12:00:00" the dash at 4 comes first.
    if (dash && (!colon || dash < colon)) {
        uint16_t y = 0, m = 0, d = 0;
        if (parse_datetime_fields(text, '-', &y, &m, &d, nullptr, static_cast<uint16_t>(length)) != 0)
            return fail(report_invalid_char_value, stmt);
        work.year = static_cast<SQLSMALLINT>(y);
        work.month = m;
        work.day = d;
        // The time starts at index 11. Trailing blanks are gone by now, so a date padded with them
        // has length 10 and skips this step.
        if (length > 10) {
            if (parse_datetime_fields(text + 11, ':', &work.hour, &work.minute, &work.second, &work.fraction,
                                      static_cast<uint16_t>(length - 11), &carry) != 0)
                return fail(report_invalid_char_value, stmt);
            move_date(&work, carry);
            // Cleared so that the caller does not move the date a second time.
            carry = 0;
        }
    } else {
        if (parse_datetime_fields(text, ':', &work.hour, &work.minute, &work.second, &work.fraction,
                                  static_cast<uint16_t>(length), &carry) != 0)
            return fail(report_invalid_char_value, stmt);
    }
    *value = work;
    if (day_carry)
        *day_carry = carry;
    return 0;
}

// Takes the text as it stands, without trimming blanks. Capping the length at 0xFFFF loses
// nothing, as only the first ten characters are read.
int parse_date_text(SQL_DATE_STRUCT *out, const char *text, int32_t length, int64_t *length_out, StmtRecord *stmt)
{
    uint16_t y = 0, m = 0, d = 0;
    if (length < 10 || parse_datetime_fields(text, '-', &y, &m, &d, nullptr,
                                             static_cast<uint16_t>(std::min(length, 0xFFFF))) != 0)
        return fail(report_invalid_char_value, stmt);
    *out = SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), m, d};
    // Three 16-bit fields make 6 octets.
    if (length_out)
        *length_out = 6;
    return 0;
}

// An offset is applied but the carry is not asked for, so 01:30:00+02:00 gives 23:30:00 and the
// change of day is lost.
int parse_time_text(SQL_TIME_STRUCT *out, const char *text, int32_t length, int64_t *length_out, StmtRecord *stmt)
{
    uint16_t h = 0, m = 0, s = 0;
    // The fraction is read only to reach a time zone offset behind it; the
    // struct has no place for it.
    uint32_t fraction = 0;
    if (length < 8 || parse_datetime_fields(text, ':', &h, &m, &s, &fraction,
                                            static_cast<uint16_t>(std::min(length, 0xFFFF))) != 0)
        return fail(report_invalid_char_value, stmt);
    *out = SQL_TIME_STRUCT{h, m, s};
    if (length_out)
        *length_out = 6;
    return 0;
}

// ---------------------------------------------------------------- as text and bytes

int16_t conv_date_to_text(const ColumnTarget *target, const char *value)
{
    if (target->capacity <= 10)
        return report_out_of_range(target->stmt);
    return text_copy(target, value, target->capacity, false);
}

int16_t conv_time_to_text(const ColumnTarget *target, const char *value)
{
    const bool wide = wide_target(target);
    const int32_t chars = wide ? target->capacity / 2 : target->capacity;
    // Eight characters and a terminator are the least that is accepted: 9 bytes, or 18 for wide
    // text.
    if (target->capacity < (wide ? 18 : 9))
        return report_out_of_range(target->stmt);
    const int s = time_scale(target);
    // The full text needs 8 characters, a dot, s digits and a terminator, which is 10 + s. At
    // scale 3 that is 13, so a 12-byte buffer gets only hh:mm:ss and a warning.
    if (chars < (s == 0 ? 9 : 10 + s)) {
        // The fraction does not fit: deliver hh:mm:ss alone.
        report_truncated(target->stmt);
        return text_copy(target, value, wide ? 18 : 9, true);
    }
    return text_copy(target, value, target->capacity, false);
}

int16_t conv_timestamp_to_text(const ColumnTarget *target, const char *value)
{
    const bool wide = wide_target(target);
    const int32_t chars = wide ? target->capacity / 2 : target->capacity;
    // Whole seconds take 19 characters and a terminator; less room than that is an error, not a
    // truncation.
    if (chars < 20)
        return report_out_of_range(target->stmt);
    const int s = time_scale(target);
    // A dot and s digits add 1 + s, so scale 6 needs 27. Unlike a time column, the copy keeps the
    // full capacity here instead of being cut back to whole seconds.
    if (chars < (s == 0 ? 20 : 21 + s)) {
        report_truncated(target->stmt);
        return text_copy(target, value, target->capacity, true);
    }
    return text_copy(target, value, target->capacity, false);
}

namespace {

// Copies the column's characters as raw bytes. A capacity below minimum, where not even whole
// seconds or a date fit, gives 22003. When warn is set, a positive limit_to narrows the copy.
int16_t datetime_bytes(const ColumnTarget *t, const char *value, int32_t minimum, int32_t limit_to, bool warn)
{
    if (t->capacity < minimum)
        return report_out_of_range(t->stmt);
    int32_t capacity = warn && limit_to > 0 ? limit_to : t->capacity;
    const int32_t size = std::max(t->ird->column_size, 0);
    int rc = copy_out_truncating(nullptr, nullptr, t->data, capacity, nullptr, value, size, 0);
    // The column's full size is reported even after a cut, so the application can tell how much it
    // is missing.
    set_target_length(t, size);
    return warn || rc ? report_truncated(t->stmt) : SQL_SUCCESS;
}

} // namespace

int16_t conv_date_to_binary(const ColumnTarget *target, const char *value)
{
    return datetime_bytes(target, value, 10, 0, false);
}

// No terminator is stored, so the widths are one less than for text: 8, or 9 + s with a fraction.
// At scale 3 a 10-byte buffer is short of 12, so the copy is limited to 8 bytes and the reported
// length is the column size.
int16_t conv_time_to_binary(const ColumnTarget *target, const char *value)
{
    const int s = time_scale(target);
    return datetime_bytes(target, value, 8, 8, target->capacity < (s == 0 ? 8 : 9 + s));
}

int16_t conv_timestamp_to_binary(const ColumnTarget *target, const char *value)
{
    const int s = time_scale(target);
    return datetime_bytes(target, value, 19, 0, target->capacity < (s == 0 ? 19 : 20 + s));
}

// ---------------------------------------------------------------- character columns to structs

int16_t conv_text_to_date(const ColumnTarget *target, const char *value)
{
    int32_t length = 0;
    const char *text = char_column_text(value, &length);
    SQL_TIMESTAMP_STRUCT ts{};
    if (parse_datetime_text(&ts, text, length, target->stmt) != 0)
        return SQL_ERROR;
    // A text with only a time parses well but leaves the zeroed date alone, which ends here as
    // 22007.
    if (ts.month == 0 || ts.day == 0)
        return report_invalid_datetime(target->stmt);
    put_date(target, ts.year, ts.month, ts.day);
    // The date is already stored, so this is a warning about the dropped time. The time tested is
    // the one after the offset was applied.
    if (ts.hour || ts.minute || ts.second || ts.fraction)
        return report_fraction_truncated(target->stmt);
    return SQL_SUCCESS;
}

int16_t conv_text_to_time(const ColumnTarget *target, const char *value)
{
    int32_t length = 0;
    const char *text = char_column_text(value, &length);
    SQL_TIMESTAMP_STRUCT ts{};
    ts.hour = 99; // stays when the text holds no time
    // The parser starts from a copy of ts, which is why the 99 survives a text that has only a
    // date.
    if (parse_datetime_text(&ts, text, length, target->stmt) != 0)
        return SQL_ERROR;
    if (ts.hour == 99)
        return report_invalid_datetime(target->stmt);
    put_time(target, ts.hour, ts.minute, ts.second);
    // A lost fraction warns; a date in the text is dropped silently.
    return ts.fraction ? report_fraction_truncated(target->stmt) : SQL_SUCCESS;
}

int16_t conv_text_to_timestamp(const ColumnTarget *target, const char *value)
{
    int32_t length = 0;
    const char *text = char_column_text(value, &length);
    SQL_TIMESTAMP_STRUCT ts{};
    int carry = 0;
    if (parse_datetime_text(&ts, text, length, target->stmt, &carry) != 0)
        return SQL_ERROR;
    // Only a time was given, so the current UTC date completes it. today overwrites the date
    // fields, hence the carry must be applied after it. A text with only a date keeps the zeroed
    // time, midnight.
    if (ts.year == 0 && ts.month == 0 && ts.day == 0) {
        today(&ts, false);
        move_date(&ts, carry);
    }
    return put_timestamp(target, ts);
}

// ---------------------------------------------------------------- date, time and timestamp columns

int16_t conv_date_to_date(const ColumnTarget *target, const char *value)
{
    SQL_DATE_STRUCT d;
    // Unlike a character column, the value has no length in front; the column size serves as its
    // length.
    if (parse_date_text(&d, value, target->ird->column_size, nullptr, target->stmt) != 0)
        return SQL_ERROR;
    return put_date(target, d.year, d.month, d.day);
}

int16_t conv_date_to_timestamp(const ColumnTarget *target, const char *value)
{
    uint16_t y = 0, m = 0, d = 0;
    if (target->ird->column_size != 10 || parse_datetime_fields(value, '-', &y, &m, &d, nullptr, 10) != 0)
        return report_invalid_char_value(target->stmt);
    SQL_TIMESTAMP_STRUCT ts{static_cast<SQLSMALLINT>(y), m, d, 0, 0, 0, 0};
    return put_timestamp(target, ts);
}

int16_t conv_time_to_time(const ColumnTarget *target, const char *value)
{
    SQL_TIME_STRUCT t;
    if (parse_time_text(&t, value, target->ird->column_size, nullptr, target->stmt) != 0)
        return SQL_ERROR;
    return put_time(target, t.hour, t.minute, t.second);
}

int16_t conv_time_to_timestamp(const ColumnTarget *target, const char *value)
{
    const int32_t length = target->ird->column_size;
    SQL_TIMESTAMP_STRUCT ts{};
    int carry = 0;
    // On failure nothing has been written to the application's buffer, since the struct is stored
    // only at the end.
    if (length < 8 || parse_datetime_fields(value, ':', &ts.hour, &ts.minute, &ts.second, &ts.fraction,
                                            static_cast<uint16_t>(std::min(length, 0xFFFF)), &carry) != 0)
        return report_invalid_char_value(target->stmt);
    // A time column is completed with the local date, where a character column uses the UTC date.
    // The carry then shifts that date.
    today(&ts, true);
    move_date(&ts, carry);
    return put_timestamp(target, ts);
}

int16_t conv_timestamp_to_timestamp(const ColumnTarget *target, const char *value)
{
    SQL_TIMESTAMP_STRUCT ts;
    // parse_timestamp_column posts nothing itself, so the converter has to post 22018.
    if (!parse_timestamp_column(value, target->ird->column_size, &ts))
        return report_invalid_char_value(target->stmt);
    return put_timestamp(target, ts);
}

int16_t conv_timestamp_to_date(const ColumnTarget *target, const char *value)
{
    SQL_TIMESTAMP_STRUCT ts;
    if (!parse_timestamp_column(value, target->ird->column_size, &ts))
        return report_invalid_char_value(target->stmt);
    // Stored before the check below, so the application has its date even when the result is the
    // 01S07 warning.
    put_date(target, ts.year, ts.month, ts.day);
    if (ts.hour || ts.minute || ts.second || ts.fraction)
        return report_fraction_truncated(target->stmt);
    return SQL_SUCCESS;
}

int16_t conv_timestamp_to_time(const ColumnTarget *target, const char *value)
{
    SQL_TIMESTAMP_STRUCT ts;
    if (!parse_timestamp_column(value, target->ird->column_size, &ts))
        return report_invalid_char_value(target->stmt);
    put_time(target, ts.hour, ts.minute, ts.second);
    // Dropping the date is not reported; only a nonzero fraction gives the warning.
    return ts.fraction ? report_fraction_truncated(target->stmt) : SQL_SUCCESS;
}
