// Bound parameters: binding, the parameter count, the check that every row
// can be encoded before execution, data at execution (SQLParamData and
// SQLPutData) and the release of the pieces collected.
#pragma once

#include <cstdint>

struct StmtRecord;
struct DescRecord;
struct DescItem;

// The C type that SQL_C_DEFAULT stands for with an SQL type.
int16_t CDefaultType(int16_t sql_type);
// Bytes of a fixed-size C type, -1 for another type.
int CTypeSize(int16_t c_type);
// The length/indicator value of a row of an APD record.
int64_t param_length_value(StmtRecord *stmt, const DescItem *apd_item, uint64_t row);
// 1 when a length/indicator value asks for data at execution.
int is_data_at_exec_length(int64_t value);
// 1 when a parameter within the marker count waits for data at execution.
int param_waits_for_data(StmtRecord *stmt);
// Checks every row of parameter values with the encoders; the SQL return code.
int16_t CheckParams(StmtRecord *stmt);
// CheckParams before a request; on failure every row's status becomes
// SQL_PARAM_ERROR and no row counts as processed.
int16_t check_params_for_execution(StmtRecord *stmt);
// Gives up the data collected at execution; with write_back the saved
// length goes back into the application's length variable.
void release_put_data(StmtRecord *stmt, int write_back);

// The record with that number, made in record-number order when missing;
// -1 when it cannot be allocated (HY001 posted).
int find_or_add_param_item(DescRecord *desc, StmtRecord *stmt, int record_number, DescItem **out);

// The workers behind the entry points; the caller holds the statement's lock.
int16_t lclBindParameter(StmtRecord *stmt, uint16_t number, int16_t io_type, int16_t value_type, int16_t param_type,
                         uint64_t column_size, int16_t decimal_digits, void *value, int64_t buffer_length,
                         int64_t *length_ind);
int16_t lclNumParams(StmtRecord *stmt, int16_t *count);
int16_t lclParamData(StmtRecord *stmt, void **value);
int16_t lclPutData(StmtRecord *stmt, const void *data, int64_t length);
