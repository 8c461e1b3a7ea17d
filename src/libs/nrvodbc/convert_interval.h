// Converters into SQL_INTERVAL_STRUCT: interval and character columns parsed
// by the fields of the interval C type asked for, and integer and decimal
// columns read as the single-field intervals.
#pragma once

#include <cstdint>

#include <sqltypes.h>

struct ColumnTarget;
struct StmtRecord;

// Text to SQL_C_INTERVAL_YEAR, MONTH and YEAR_TO_MONTH.
int16_t conv_text_to_year_month(const ColumnTarget *target, const char *value);
// Text to the ten day-time interval C types.
int16_t conv_text_to_day_time(const ColumnTarget *target, const char *value);
// TINYINT, SMALLINT, INTEGER, BIGINT, DECIMAL and NUMERIC columns to the six
// single-field interval C types; 07006 for any other.
int16_t conv_number_to_interval(const ColumnTarget *target, const char *value);

// Which fields a text gave (the presence flags of the parsers).
enum IntervalFields : unsigned {
    INTERVAL_GAVE_FIRST = 1,   // year-month: the first number; day-time: the day
    INTERVAL_GAVE_SECOND = 2,  // year-month: the month after a '-'
    INTERVAL_GAVE_HOUR = 4,
    INTERVAL_GAVE_MINUTE = 8,
    INTERVAL_GAVE_SECONDS = 16,
    INTERVAL_GAVE_FRACTION = 32,
    INTERVAL_FRACTION_CUT = 64, // non-zero digits beyond nanoseconds were dropped
};

// "[-]y" or "[-]y-m" into the year and month of out (sign in
// interval_sign). 0, or -1 with 22018 (22003 for a number beyond 32 bits).
int parse_year_month_text(StmtRecord *stmt, const char *text, int32_t length, SQL_INTERVAL_STRUCT *out,
                          unsigned *present);
// "[-]d", "[-]d h", "d h:m", "d h:m:s[.f]", "h:m[:s[.f]]", "m:s.f", "s.f"
// into day, hour, minute, second and fraction (in nanoseconds) of out. 0,
// or -1 with 22018 (22003 for a number beyond 32 bits).
int parse_day_time_text(StmtRecord *stmt, const char *text, int32_t length, SQL_INTERVAL_STRUCT *out,
                        unsigned *present);
