// What executing a statement needs to know about its bound parameters:
// whether one waits for data at execution, whether every row of values can
// be encoded, and the release of data collected at execution.
#pragma once

#include <cstdint>

struct StmtRecord;
struct DescItem;

// The C type that SQL_C_DEFAULT stands for with an SQL type.
int16_t CDefaultType(int16_t sql_type);
// The length/indicator value of a row of an APD record.
int64_t param_length_value(StmtRecord *stmt, const DescItem *apd_item, uint64_t row);
// 1 when a parameter within the marker count waits for data at execution.
int param_waits_for_data(StmtRecord *stmt);
// Checks every row of parameter values with the encoders; the SQL return code.
int16_t CheckParams(StmtRecord *stmt);
// Gives up the data collected at execution; with write_back the saved
// length goes back into the application's length variable.
void release_put_data(StmtRecord *stmt, int write_back);
