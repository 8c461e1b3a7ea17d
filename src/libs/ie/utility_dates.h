// Import/export library: dates, times and timestamps.
//
// Values travel as text in a fixed ISO-like form, as text in the job's own
// date, time and timestamp formats, and as the server's binary values:
//   DATE (column type 9)            int32 day number, 0001-01-01 is day 1
//   TIME (10, and 15 with a zone)   float, the fraction of a day
//   TIMESTAMP (11, and 16)          double, day number plus fraction
// Bad values become numbered ERROR messages that reject the record.
//
// The format language, for reading and writing (letters in either case):
//   !x  the character x           ?  any one character (writes a blank)
//   .T… an optional "." before the fraction's T elements, else a "."
//   DDD day of the year  DD, D day        MMM JAN to DEC (written in the
//   MM, M month (minutes in a time)       case of each format letter)
//   HH, H hour    NN, N minute    SS, S second    T… fraction digits
//   I…  up to six: hhmmss as one number (a date writes yyyymmdd)
//   PP  AM or PM: with it, hours are read and written on the 12-hour clock
//   YYYY the year   YY two digits, the century rule below   Y, YYY invalid
// Any other character stands for itself.
//
// Two-digit years: the century argument when it is not 0, else 1900 for
// 30 to 99 and 2000 for 00 to 29.
#pragma once

#include "libs/ie/impexp_records.h"

#include <cstdint>

struct DateParts {
    int16_t year;
    int16_t month;
    int16_t day;
};

struct TimeParts {
    int16_t hour;
    int16_t minute;
    int16_t second;
    float fraction; // of a second, 0 to below 1
};

struct TimestampParts {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
    float fraction;
};

bool IsLeapYear(int32_t year);
// Days of the month (1 to 12) in the year.
int32_t MonthLength(int32_t year, int32_t month);
// A year of 99 or less by the century rule; others as they are.
int32_t WidenTwoDigitYear(int32_t year, int16_t century);

// ---- binary values ------------------------------------------------------------------------------

// The day number into the value buffer. An invalid date stores 1 and posts
// message 371 for a DATE column; for other columns it returns -4 silently.
int16_t DateToDayNumber(ImpExpHandle *handle, ConvDef *conv, const DateParts *parts);
// The fraction of a day, rounded to hundredths of a second: a double for
// timestamp columns, a float otherwise. An invalid time stores 0 and posts
// 374 for a TIME column; otherwise -4.
int16_t TimeToDayFraction(ImpExpHandle *handle, ConvDef *conv, const TimeParts *parts);
// Day number plus fraction as a double; either part invalid stores 0.0 and
// posts 377.
int16_t TimestampToValue(ImpExpHandle *handle, ConvDef *conv, const TimestampParts *parts);

void DayNumberToDate(int32_t day_number, DateParts *parts);
void DayFractionToTime(float fraction, TimeParts *parts);
void ValueToTimestamp(double value, TimestampParts *parts);

// ---- the fixed forms ------------------------------------------------------------------------------
//
// 0 on success; a failure sets the parts to their defaults and returns -4,
// or with report the status of its message (372, 375, 378).

// yyyy-mm-dd or with "/", up to 4, 2 and 2 digits; what follows the day is
// ignored unless it is a digit. 0000-00-00 is accepted as zeros.
int16_t ParseIsoDate(ImpExpHandle *handle, ConvDef *conv, DateParts *parts, const char *text, bool report);
// hh:mm:ss with up to 2 digits each, then an optional fraction after the
// field's decimal point or "." of which the column's scale digits count.
// Ranges are left to TimeToDayFraction.
int16_t ParseIsoTime(ImpExpHandle *handle, ConvDef *conv, TimeParts *parts, const char *text, bool report);
// The date, exactly one blank, the time.
int16_t ParseIsoTimestamp(ImpExpHandle *handle, ConvDef *conv, TimestampParts *parts, const char *text,
                          bool report);

// ---- formats ----------------------------------------------------------------------------------------

enum DateTimeKind : uint8_t { DT_DATE = 0, DT_TIME = 1, DT_TIMESTAMP = 2 };

struct DateTimeValue {
    int16_t year, month, day, hour, minute, second;
    double fraction;
};

// The state of reading one text by a format.
struct DateTimeScan {
    DateTimeKind kind;
    const char *input;  // the next input character
    const char *format; // the next format character
    int16_t century;
    DateTimeValue value;
    uint8_t am, pm;
    uint8_t year_read;
    uint8_t day_of_year_before_year; // the leap correction is due once the year is known
};

// Reads one element: 0 and both positions advanced, -2 when the input does
// not match (or a value is out of range), -1 when the element is not valid
// for the kind (a bad format).
int16_t ParseDateTimeElement(DateTimeScan *scan);

// The state of writing one value by a format.
struct DateTimeWrite {
    DateTimeKind kind;
    const char *format; // the next format character
    char *out;
    int32_t length; // characters written
    int32_t limit;  // characters the field holds
    DateTimeValue value;
    uint8_t twelve_hour; // the format has PP
};

// Writes one element: 0, -1 for an element not valid for the kind, -3 when
// it does not fit in the limit.
int16_t FormatDateTimeElement(DateTimeWrite *write);

// Read the definition's text buffer (the field's text, NUL-terminated) by
// the format. A mismatch or an invalid value: -4 with quiet, else message
// 379; a bad format: message 380 whatever quiet says. A date part read as
// all zeros sets the definition's SetNull.
int16_t ParseDateWithFormat(ImpExpHandle *handle, ConvDef *conv, const char *format, DateParts *parts,
                            int16_t century, bool quiet);
int16_t ParseTimeWithFormat(ImpExpHandle *handle, ConvDef *conv, const char *format, TimeParts *parts, bool quiet);
int16_t ParseTimestampWithFormat(ImpExpHandle *handle, ConvDef *conv, const char *format, TimestampParts *parts,
                                 int16_t century, bool quiet);

// Write into the definition's text buffer, NUL-terminated, at most limit
// characters (200 when limit is 0). Too long: message 381; an element not
// valid for the kind: 382.
int16_t FormatDateWithFormat(ImpExpHandle *handle, const DateParts *parts, const char *format, ConvDef *conv,
                             int32_t limit);
int16_t FormatTimeWithFormat(ImpExpHandle *handle, const TimeParts *parts, const char *format, ConvDef *conv,
                             int32_t limit);
int16_t FormatTimestampWithFormat(ImpExpHandle *handle, const TimestampParts *parts, const char *format,
                                  ConvDef *conv, int32_t limit);
