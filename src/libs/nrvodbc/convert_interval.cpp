/*
 * Character and interval texts pass through a parser that walks a small state machine and returns
 * the numbers together with presence flags. A converter then spreads those numbers over the fields
 * of the interval C type asked for, and put_interval writes the struct, its length and the final
 * status. The flags carry what the zeroed struct cannot: whether a field was given as 0 or not
 * given at all. Integer and decimal columns skip the parsers and fill one field from the whole
 * part of the number. Errors return before the target is touched; a truncation is reported after
 * the shortened value has been stored.
 */
#include "libs/nrvodbc/convert_interval.h"

#include <algorithm>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/convert.h"
#include "libs/nrvodbc/convert_number.h"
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

// Interval fields are 32 bits unsigned. The arithmetic runs in 64 bits and is compared with this
// limit before it is narrowed.
constexpr uint64_t field_max = UINT32_MAX;

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// One more digit of a field; false once the field leaves 32 bits.
bool extend(uint64_t *field, char c)
{
    *field = *field * 10 + static_cast<uint64_t>(c - '0');
    // The field was within 32 bits on entry, so ten times it plus 9 cannot wrap 64 bits.
    // 4294967295 passes and 4294967296 fails; callers stop at the first false.
    return *field <= field_max;
}

// The interval C type that the record asks for: its own, or the column's
// when it asked for the default.
int16_t interval_c_type(const ColumnTarget *t)
{
    int16_t c = t->ard->concise_type;
    // ODBC gives an interval type the same code as SQL type and as C type, so the column's own
    // type can stand in directly. For a character column the default yields a character code,
    // which the converters' switches answer with 07006.
    return c == SQL_C_DEFAULT ? t->ird->concise_type : c;
}

// The application's seconds precision: how many digits the fraction field
// holds (6 unless the record says otherwise). A record of SQL_C_DEFAULT was
// never given an interval type's precision and takes the default one.
int seconds_precision(const ColumnTarget *t)
{
    if (t->ard->concise_type == SQL_C_DEFAULT)
        return 6;
    int p = t->ard->precision;
    // An out-of-range precision becomes 6 rather than the nearest bound. The result stays within 0
    // to 9, which pow10u and the subtraction from 9 rely on.
    return p >= 0 && p <= 9 ? p : 6;
}

// Holds for n up to 9, since 10^9 still fits 32 bits and 10^10 does not. Zero gives 1.
uint32_t pow10u(int n)
{
    uint32_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

int16_t put_interval(const ColumnTarget *t, SQL_INTERVAL_STRUCT *v, int16_t c_type, bool lost)
{
    // The interval C types are numbered 100 above the SQLINTERVAL codes: SQL_C_INTERVAL_DAY is 103
    // and SQL_IS_DAY is 3.
    v->interval_type = static_cast<SQLINTERVAL>(c_type - 100);
    // A byte copy, so the application's buffer need not be aligned for the struct.
    memcpy(t->data, v, sizeof *v);
    set_target_length(t, static_cast<int64_t>(sizeof *v));
    return lost ? report_fraction_truncated(t->stmt) : SQL_SUCCESS;
}

const char *interval_text(const ColumnTarget *t, const char *value, int32_t *length)
{
    const char *text = column_text(t, value, length);
    int16_t concise = t->ird->concise_type;
    // For these two types only the low 16 bits of the length count: 0x0001000A reads as 10. Other
    // columns keep the length that column_text found.
    if (concise == SQL_CHAR || concise == SQL_VARCHAR)
        *length &= 0xFFFF;
    return text;
}

} // namespace

// Makes one pass over the text and writes out and present only after every check has passed, so a
// failed call leaves both as they were. "-3-07 " gives sign true, year 3, month 7 and both flags;
// "3" gives year 3 with the first flag alone.
int parse_year_month_text(StmtRecord *stmt, const char *text, int32_t length, SQL_INTERVAL_STRUCT *out,
                          unsigned *present)
{
    enum { START, FIRST, SECOND_START, SECOND, END } state = START;
    uint64_t first = 0, second = 0;
    bool negative = false;
    unsigned gave = 0;
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        switch (state) {
        case START:
            if (c == ' ')
                continue;
            // Blanks may stand before and after the sign. A second '-' falls through to the digit
            // test and is refused there.
            if (c == '-' && !negative) {
                negative = true;
                continue;
            }
            if (!digit(c))
                return fail(report_invalid_char_value, stmt);
            state = FIRST;
            gave |= INTERVAL_GAVE_FIRST;
            if (!extend(&first, c))
                return fail(report_out_of_range, stmt);
            break;
        case FIRST:
            if (digit(c)) {
                if (!extend(&first, c))
                    return fail(report_out_of_range, stmt);
            } else if (c == ' ') {
                state = END;
            } else if (c == '-') {
                state = SECOND_START;
            } else {
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case SECOND_START:
        case SECOND:
            if (digit(c)) {
                state = SECOND;
                gave |= INTERVAL_GAVE_SECOND;
                if (!extend(&second, c))
                    return fail(report_out_of_range, stmt);
            } else if (c == ' ' && state == SECOND) {
                state = END;
            } else {
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case END:
            if (c != ' ')
                return fail(report_invalid_char_value, stmt);
            break;
        }
    }
    // The text ended too early: it was empty, blank or a lone sign, or it stopped after the '-' as
    // in "3-".
    if (state == START || state == SECOND_START)
        return fail(report_invalid_char_value, stmt);
    // The month is bounded only beside a non-zero year. "0-30" therefore passes as 30 months,
    // while "2-30" is refused.
    if (first != 0 && second > 12)
        return fail(report_invalid_char_value, stmt);
    memset(out, 0, sizeof *out);
    out->interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    out->intval.year_month.year = static_cast<SQLUINTEGER>(first);
    out->intval.year_month.month = static_cast<SQLUINTEGER>(second);
    *present = gave;
    return 0;
}

// What the first number means is known only from the character after it, so it starts out as the
// day and is moved when a ':' or '.' follows. In "5:30.25" the 5 goes from day to hour at the ':';
// at the '.' the 30 goes from minute to second and the 5 from hour to minute, leaving 5 minutes,
// 30 seconds and 250000000 nanoseconds. Like the other parser, it fills its outputs only on
// success.
int parse_day_time_text(StmtRecord *stmt, const char *text, int32_t length, SQL_INTERVAL_STRUCT *out,
                        unsigned *present)
{
    enum { START, FIRST, HOUR, MINUTE, SECOND, FRACTION, END } state = START;
    uint64_t day = 0, hour = 0, minute = 0, second = 0;
    // Takes at most nine digits, so it stays below 10^9 and within 32 bits.
    uint32_t nanos = 0;
    int minute_digits = 0, fraction_digits = 0;
    bool negative = false, cut = false;
    unsigned p = 0;
    const unsigned D = INTERVAL_GAVE_FIRST, H = INTERVAL_GAVE_HOUR, M = INTERVAL_GAVE_MINUTE,
                   S = INTERVAL_GAVE_SECONDS, F = INTERVAL_GAVE_FRACTION;
    // The number read so far turns out to belong to a later field.
    auto move = [&](uint64_t *from, unsigned was, uint64_t *to, unsigned is) {
        *to = *from;
        *from = 0;
        // The flag has to travel with the number, because the range checks below and the
        // converters decide by flags and not by values.
        p = (p & ~was) | is;
    };
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        // Gathers the results of extend, so that one test after the switch posts the overflow for
        // every state.
        bool ok = true;
        switch (state) {
        case START:
            if (c == ' ')
                break;
            if (c == '-' && !negative) {
                negative = true;
                break;
            }
            if (!digit(c))
                return fail(report_invalid_char_value, stmt);
            p |= D;
            state = FIRST;
            ok = extend(&day, c);
            break;
        case FIRST:
            if (digit(c)) {
                ok = extend(&day, c);
            } else if (c == ' ') {
                // The blank settles the first number as a day. Nothing needs to follow: "5 " ends
                // in this state and is accepted as a day alone.
                state = HOUR;
            } else if (c == ':') {
                move(&day, D, &hour, H);
                state = MINUTE;
            } else if (c == '.') {
                move(&day, D, &second, S);
                state = FRACTION;
            } else {
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case HOUR:
            if (digit(c)) {
                p |= H;
                ok = extend(&hour, c);
            } else if (c == ' ') {
                // A second blank in a row also lands here, so "5  " is accepted but "5  3" is
                // refused in END.
                state = END;
            } else if (c == ':') {
                state = MINUTE;
            } else if (c == '.' && !(p & D)) {
                move(&hour, H, &second, S);
                state = FRACTION;
            } else {
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case MINUTE:
            if (digit(c)) {
                p |= M;
                ++minute_digits;
                ok = extend(&minute, c);
            } else if (minute_digits == 0) {
                return fail(report_invalid_char_value, stmt);
            } else if (c == ' ') {
                state = END;
            } else if (c == ':') {
                state = SECOND;
            } else if (c == '.' && !(p & D)) {
                // "m:s.f": the two numbers were minutes and seconds, not
                // hours and minutes.
                move(&minute, M, &second, S);
                // Has to come after the move above, which empties minute. In the reverse order the
                // hour's number would overwrite the minutes and then end up in second.
                move(&hour, H, &minute, M);
                state = FRACTION;
            } else {
                // "1 2:3.5" ends here too: after a day the pair can only be hours and minutes, so
                // no point may follow it, whereas "2:3.5" alone is 2 minutes 3.5 seconds.
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case SECOND:
            if (c == ' ') {
                state = END;
            } else if (digit(c)) {
                p |= S;
                ok = extend(&second, c);
            } else if (c == '.' && (p & S)) {
                state = FRACTION;
            } else {
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case FRACTION:
            if (digit(c)) {
                p |= F;
                // Digits past the ninth are not kept. Zeros among them change nothing and pass
                // silently; any other digit sets cut, which later becomes a truncation warning.
                if (fraction_digits < 9)
                    nanos = nanos * 10 + static_cast<uint32_t>(c - '0');
                else if (c != '0')
                    cut = true;
                ++fraction_digits;
            } else if (c == ' ' && fraction_digits > 0) {
                state = END;
            } else {
                return fail(report_invalid_char_value, stmt);
            }
            break;
        case END:
            if (c != ' ')
                return fail(report_invalid_char_value, stmt);
            break;
        }
        if (!ok)
            return fail(report_out_of_range, stmt);
    }
    // Refuses texts that stop where a digit is still required, such as "", "-", "5:" and "5.".
    if (state == START || (state == MINUTE && minute_digits == 0) || (state == FRACTION && fraction_digits == 0))
        return fail(report_invalid_char_value, stmt);
    // Scales the digits read up to nanoseconds: ".5" has one digit and becomes 500000000. With
    // nine or more digits the loop does not run.
    for (int d = fraction_digits; d < 9; ++d)
        nanos *= 10;
    // The leading field may be as large as 32 bits allow, and each field after it must stay within
    // its clock range. So "30:15" passes with 30 hours, while "1 30:15" is refused because a day
    // leads. The next two tests do the same for a leading hour and a leading minute.
    if ((p & D) && (hour > 23 || minute > 59 || second > 59))
        return fail(report_invalid_char_value, stmt);
    if ((p & H) && (minute > 59 || second > 59))
        return fail(report_invalid_char_value, stmt);
    if ((p & M) && second > 59)
        return fail(report_invalid_char_value, stmt);
    memset(out, 0, sizeof *out);
    out->interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    out->intval.day_second.day = static_cast<SQLUINTEGER>(day);
    out->intval.day_second.hour = static_cast<SQLUINTEGER>(hour);
    out->intval.day_second.minute = static_cast<SQLUINTEGER>(minute);
    out->intval.day_second.second = static_cast<SQLUINTEGER>(second);
    out->intval.day_second.fraction = nanos;
    *present = p | (cut ? unsigned{INTERVAL_FRACTION_CUT} : 0u);
    return 0;
}

int16_t conv_text_to_year_month(const ColumnTarget *target, const char *value)
{
    int32_t length = 0;
    const char *text = interval_text(target, value, &length);
    SQL_INTERVAL_STRUCT v;
    unsigned present = 0;
    if (parse_year_month_text(target->stmt, text, length, &v, &present) != 0)
        return SQL_ERROR;
    const int16_t c_type = interval_c_type(target);
    // Kept in 64 bits so that 12 * year cannot wrap before the range test below.
    uint64_t year = v.intval.year_month.year, month = v.intval.year_month.month;
    bool lost = false;
    switch (c_type) {
    case SQL_C_INTERVAL_YEAR:
        lost = month != 0;
        month = 0;
        break;
    case SQL_C_INTERVAL_MONTH:
        // A single number is taken in the unit asked for: "14" is 14 months, and "1-2" is 12 + 2,
        // also 14 months.
        if (!(present & INTERVAL_GAVE_SECOND))
            month = year;
        else
            month += 12 * year;
        year = 0;
        break;
    case SQL_C_INTERVAL_YEAR_TO_MONTH:
        break;
    default:
        return post_sqlstate(nullptr, nullptr, target->stmt, "07006", 0);
    }
    // Only the folding into months can exceed the limit: 357913942 years would be 4294967304
    // months.
    if (month > field_max)
        return report_out_of_range(target->stmt);
    v.intval.year_month.year = static_cast<SQLUINTEGER>(year);
    v.intval.year_month.month = static_cast<SQLUINTEGER>(month);
    return put_interval(target, &v, c_type, lost);
}

int16_t conv_text_to_day_time(const ColumnTarget *target, const char *value)
{
    int32_t length = 0;
    const char *text = interval_text(target, value, &length);
    SQL_INTERVAL_STRUCT v;
    unsigned p = 0;
    if (parse_day_time_text(target->stmt, text, length, &v, &p) != 0)
        return SQL_ERROR;
    const unsigned D = INTERVAL_GAVE_FIRST, H = INTERVAL_GAVE_HOUR, M = INTERVAL_GAVE_MINUTE,
                   S = INTERVAL_GAVE_SECONDS;
    // A single number arrives flagged as a day but stands for the leading field of the target
    // type: "90" is 90 minutes for a minute interval and 90 hours for an hour interval.
    const bool lone = (p & D) && !(p & H);
    uint64_t day = v.intval.day_second.day, hour = v.intval.day_second.hour, minute = v.intval.day_second.minute,
             second = v.intval.day_second.second;
    uint32_t nanos = v.intval.day_second.fraction;
    // Starts from what the parser had to cut beyond nanoseconds and gathers every later loss, so
    // at most one warning is posted, at the end.
    bool lost = (p & INTERVAL_FRACTION_CUT) != 0;
    // Trailing fields that the type lacks are dropped; losing a non-zero
    // one is a truncation.
    auto drop = [&](uint64_t *field) {
        lost = lost || *field != 0;
        *field = 0;
    };
    auto drop_fraction = [&] {
        lost = lost || nanos != 0;
        nanos = 0;
    };
    const int16_t c_type = interval_c_type(target);
    switch (c_type) {
    case SQL_C_INTERVAL_DAY:
        drop(&hour), drop(&minute), drop(&second), drop_fraction();
        break;
    case SQL_C_INTERVAL_HOUR:
    case SQL_C_INTERVAL_HOUR_TO_MINUTE:
    case SQL_C_INTERVAL_HOUR_TO_SECOND:
        // Days fold into hours: "1 2:30" gives 26 hours, and the 30 minutes are kept or dropped by
        // the type.
        hour = lone ? day : hour + 24 * day;
        day = 0;
        if (c_type == SQL_C_INTERVAL_HOUR)
            drop(&minute);
        if (c_type != SQL_C_INTERVAL_HOUR_TO_SECOND)
            drop(&second), drop_fraction();
        break;
    case SQL_C_INTERVAL_MINUTE:
    case SQL_C_INTERVAL_MINUTE_TO_SECOND:
        if (lone) {
            minute = day;
        } else if (c_type == SQL_C_INTERVAL_MINUTE_TO_SECOND && (p & H) && (p & M) && !(p & D) && !(p & S)) {
            // For minute to second, a bare pair is minutes and seconds: "5:30" is 5 minutes 30
            // seconds, not 5 hours 30 minutes. Second must take the old minute before minute is
            // overwritten.
            second = minute;
            minute = hour;
        } else if (p & (D | H)) {
            // "1 2:30" becomes 1440 + 120 + 30 = 1590 minutes.
            minute += 1440 * day + 60 * hour;
        }
        day = hour = 0;
        if (c_type == SQL_C_INTERVAL_MINUTE)
            drop(&second), drop_fraction();
        break;
    case SQL_C_INTERVAL_SECOND:
        // A full text is summed into seconds: "1 00:01:01" is 86400 + 60 + 1 = 86461. The fraction
        // is kept as it is.
        if (lone)
            second = day;
        else if (p & (D | H | M))
            second += 86400 * day + 3600 * hour + 60 * minute;
        day = hour = minute = 0;
        break;
    case SQL_C_INTERVAL_DAY_TO_HOUR:
        drop(&minute), drop(&second), drop_fraction();
        break;
    case SQL_C_INTERVAL_DAY_TO_MINUTE:
        drop(&second), drop_fraction();
        break;
    case SQL_C_INTERVAL_DAY_TO_SECOND:
        break;
    default:
        return post_sqlstate(nullptr, nullptr, target->stmt, "07006", 0);
    }
    // Catches sums that outgrew their field. The day is not tested because it is never added to.
    if (hour > field_max || minute > field_max || second > field_max)
        return report_out_of_range(target->stmt);
    // The fraction field counts in units of the seconds precision.
    const uint32_t unit = pow10u(9 - seconds_precision(target));
    // With precision 6 the unit is 1000 nanoseconds, so 123456789 is stored as 123456 and the
    // remaining 789 count as a loss.
    lost = lost || nanos % unit != 0;
    v.intval.day_second.day = static_cast<SQLUINTEGER>(day);
    v.intval.day_second.hour = static_cast<SQLUINTEGER>(hour);
    v.intval.day_second.minute = static_cast<SQLUINTEGER>(minute);
    v.intval.day_second.second = static_cast<SQLUINTEGER>(second);
    v.intval.day_second.fraction = nanos / unit;
    return put_interval(target, &v, c_type, lost);
}

// The column type decides how many bytes are read: 2 for TINYINT as well as SMALLINT, 4 for
// INTEGER and 8 for the rest.
int16_t conv_number_to_interval(const ColumnTarget *target, const char *value)
{
    int64_t v = 0;
    int scale = 0;
    switch (target->ird->concise_type) {
    case SQL_TINYINT:
    case SQL_SMALLINT: {
        int16_t s;
        memcpy(&s, value, 2);
        v = s;
        break;
    }
    case SQL_INTEGER: {
        int32_t i;
        memcpy(&i, value, 4);
        v = i;
        break;
    }
    default:
        memcpy(&v, value, 8);
        // BIGINT shares the 8-byte form with the decimals but has no fraction digits, so its scale
        // is not consulted.
        if (target->ird->concise_type != SQL_BIGINT)
            scale = std::max<int>(target->ird->scale, 0);
        break;
    }
    // Whole part and fraction digits worked out on the unscaled integer, so
    // that 12.25 reads as 12 seconds and exactly a quarter.
    uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    uint64_t divisor = 1;
    // The second condition stops the divisor at 10^19, which still fits 64 bits and already
    // exceeds any 64-bit signed magnitude.
    for (int i = 0; i < scale && divisor <= UINT64_MAX / 10; ++i)
        divisor *= 10;
    uint64_t whole = magnitude / divisor, part = magnitude % divisor;
    if (whole > field_max)
        return report_out_of_range(target->stmt);
    SQL_INTERVAL_STRUCT out;
    memset(&out, 0, sizeof out);
    out.interval_sign = v < 0 ? SQL_TRUE : SQL_FALSE;
    const int16_t c_type = target->ard->concise_type;
    const SQLUINTEGER w = static_cast<SQLUINTEGER>(whole);
    switch (c_type) {
    case SQL_C_INTERVAL_YEAR: out.intval.year_month.year = w; break;
    case SQL_C_INTERVAL_MONTH: out.intval.year_month.month = w; break;
    case SQL_C_INTERVAL_DAY: out.intval.day_second.day = w; break;
    case SQL_C_INTERVAL_HOUR: out.intval.day_second.hour = w; break;
    case SQL_C_INTERVAL_MINUTE: out.intval.day_second.minute = w; break;
    case SQL_C_INTERVAL_SECOND: {
        out.intval.day_second.second = w;
        // part / divisor of a second, in units of the seconds precision.
        const int precision = seconds_precision(target);
        // 12.25 has part 25 and divisor 100; at precision 6 that is 25 * 1000000 / 100 = 250000.
        // The product can exceed 64 bits, hence the wider type.
        __int128 scaled = static_cast<__int128>(part) * pow10u(precision);
        out.intval.day_second.fraction = static_cast<SQLUINTEGER>(scaled / divisor);
        return put_interval(target, &out, c_type, scaled % divisor != 0);
    }
    // Types with several fields end here, since one number does not say how to fill them, and so
    // does SQL_C_DEFAULT.
    default:
        return post_sqlstate(nullptr, nullptr, target->stmt, "07006", 0);
    }
    // Without a seconds field any fraction is lost: 12.25 as days stores 12 and warns.
    return put_interval(target, &out, c_type, part != 0);
}
