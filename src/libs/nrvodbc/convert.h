// Delivering result values: the table of column converters keyed by the
// column's server type and the application's C type, the choice of a
// converter, and the delivery of one column of one row (piece by piece for
// SQLGetData) into the application's buffers.
#pragma once

#include <cstdint>

struct DbcRecord;
struct StmtRecord;
struct DescItem;

// Where one delivery writes: the row's element of the application's buffer
// and of its length array, worked out once before the converter runs.
struct ColumnTarget {
    StmtRecord *stmt;    // diagnostics go here
    DbcRecord *dbc;      // the statement's connection (flags: no-trim, Unicode server, translate option)
    DescItem *ard;       // the application's record (C type, precision, scale)
    DescItem *ird;       // the column's implementation record (type, column size, scale, read offset)
    char *data;          // the row's element of the data buffer
    int32_t capacity;    // the record's buffer length (element_len)
    int64_t *length;     // the row's element of the octet length array, or null
};

// A converter reads the value at `value` (the column's value in the row
// image, advanced by the read offset of the IRD record) and writes it to the
// target. 0, 1 (a warning was posted), or -1 (an error was posted).
typedef int16_t (*ColumnConverter)(const ColumnTarget *target, const char *value);

struct ColumnConverterRecord {
    int16_t sql_type;
    int16_t c_type;
    ColumnConverter convert; // null: the pair is known but not supported (HYC00)
};

// The table, ended by a record whose C type is 0.
extern const ColumnConverterRecord column_converter_table[];

// The converter for the pair, or null with "07006" or "HYC00" in state.
ColumnConverter choose_column_converter(int16_t sql_type, int16_t c_type, char state[6]);

// Delivers column `column` (0-based) of the row image `row` to the ARD
// record's buffers for rowset row `row_number`. With piecewise set (from
// SQLGetData) a cut character or binary value is continued by the next call.
// 0, 1, -1, or 100 when the value has been delivered already.
int16_t deliver_column_value(StmtRecord *stmt, uint16_t column, DescItem *ard_item, const char *row,
                             int32_t row_number, int piecewise);

// Sets up the target of one delivery. Bound columns follow the ARD's bind
// offset and bind type; SQLGetData's buffers (piecewise) are used as given.
void column_target(ColumnTarget *target, StmtRecord *stmt, DescItem *ard_item, int32_t row_number, int piecewise);
// Stores a length in the target's length element when there is one.
inline void set_target_length(const ColumnTarget *target, int64_t length)
{
    if (target->length)
        *target->length = length;
}

// Posters of the conversion SQLSTATEs on the statement; each returns the
// code that a converter gives back.
int16_t report_invalid_datetime(StmtRecord *stmt);   // 22007, -1
int16_t report_right_truncation(StmtRecord *stmt);   // 22001, -1
int16_t report_out_of_range(StmtRecord *stmt);       // 22003, -1
int16_t report_interval_overflow(StmtRecord *stmt);  // 22015, -1
int16_t report_invalid_char_value(StmtRecord *stmt); // 22018, -1
int16_t report_truncated(StmtRecord *stmt);          // 01004, 1
int16_t report_fraction_truncated(StmtRecord *stmt); // 01S07, 1

// ODBC 2 date and time codes: direction 0 turns 9, 10, 11 into 91, 92, 93,
// direction 1 the reverse; everything else is left alone.
void map_datetime_ctype(int16_t *code, int direction);
void map_datetime_sqltype(int16_t *code, int direction);

// Octets of a fixed-size C type (0 for the variable-length ones).
int32_t c_type_octet_size(int16_t c_type);
