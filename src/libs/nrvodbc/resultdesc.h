// What an application learns about a statement's result columns.
#pragma once

#include <cstdint>

struct StmtRecord;

// The workers behind SQLNumResultCols, SQLDescribeCol(W) and
// SQLColAttribute(W); each takes the statement's lock itself.
int16_t lclNumResultCols(StmtRecord *stmt, int16_t *count);
int16_t lclDescribeCol(StmtRecord *stmt, uint16_t column, void *name, int16_t buffer_length, int16_t *name_length,
                       int16_t *data_type, uint64_t *column_size, int16_t *decimal_digits, int16_t *nullable,
                       int wide);
// Validates the handle and writes its own trace.
int16_t lclColAttribute(void *handle, uint16_t column, uint16_t field, void *buffer, int16_t buffer_length,
                        int16_t *string_length, int64_t *numeric, int wide);
