// Converters of date, time and timestamp columns (which the server sends as
// text) to text, bytes and the ODBC date/time structs, and of character
// columns to those structs; and the parsers of date and time texts, which
// the parameter side uses as well.
#pragma once

#include <cstdint>

#include <sqltypes.h>

struct ColumnTarget;
struct StmtRecord;

// Date, time and timestamp columns as SQL_C_CHAR or SQL_C_WCHAR (by the
// record's C type), and as their text's bytes (SQL_C_BINARY).
int16_t conv_date_to_text(const ColumnTarget *target, const char *value);
int16_t conv_time_to_text(const ColumnTarget *target, const char *value);
int16_t conv_timestamp_to_text(const ColumnTarget *target, const char *value);
int16_t conv_date_to_binary(const ColumnTarget *target, const char *value);
int16_t conv_time_to_binary(const ColumnTarget *target, const char *value);
int16_t conv_timestamp_to_binary(const ColumnTarget *target, const char *value);

// Character columns to the structs.
int16_t conv_text_to_date(const ColumnTarget *target, const char *value);
int16_t conv_text_to_time(const ColumnTarget *target, const char *value);
int16_t conv_text_to_timestamp(const ColumnTarget *target, const char *value);
// Date, time and timestamp columns to the structs.
int16_t conv_date_to_date(const ColumnTarget *target, const char *value);
int16_t conv_date_to_timestamp(const ColumnTarget *target, const char *value);
int16_t conv_time_to_time(const ColumnTarget *target, const char *value);
int16_t conv_time_to_timestamp(const ColumnTarget *target, const char *value);
int16_t conv_timestamp_to_date(const ColumnTarget *target, const char *value);
int16_t conv_timestamp_to_time(const ColumnTarget *target, const char *value);
int16_t conv_timestamp_to_timestamp(const ColumnTarget *target, const char *value);

// Reads YYYY-MM-DD (separator '-') or hh:mm:ss (separator ':') at the start
// of text into the three fields; never beyond length. A time may carry a
// fraction (into *fraction, in nanoseconds, when fraction is given) and a
// time zone offset (+hh:mm or -hh:mm), which is folded into the hour and
// minute; the day that the folding crosses into goes to *day_carry (-1, 0,
// +1, ...) when it is given, and the hour stays within 0 to 23. 0 or -1.
int parse_datetime_fields(const char *text, char separator, uint16_t *first, uint16_t *second, uint16_t *third,
                          uint32_t *fraction, uint16_t length, int *day_carry = nullptr);
// A free-form date, time or timestamp text (character columns). Fields that
// the text does not give keep the values that the caller put in. A day that
// a time zone offset crosses into moves the date when the text has one, and
// is reported in *day_carry when the text is a time alone. 0, or -1 with
// 22018 posted.
int parse_datetime_text(SQL_TIMESTAMP_STRUCT *value, const char *text, int32_t length, StmtRecord *stmt,
                        int *day_carry = nullptr);
// A date text of at least 10 characters, a time text of at least 8 (its
// fraction dropped, a time zone offset after it applied). They write the struct and 6 into *length_out (when
// given) and return 0, or -1 with 22018 posted.
int parse_date_text(SQL_DATE_STRUCT *out, const char *text, int32_t length, int64_t *length_out, StmtRecord *stmt);
int parse_time_text(SQL_TIME_STRUCT *out, const char *text, int32_t length, int64_t *length_out, StmtRecord *stmt);

// Moves a date by a number of days across month and year ends.
void add_days_to_date(int16_t *year, uint16_t *month, uint16_t *day, int days);
