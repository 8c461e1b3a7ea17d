// Result sets: binding columns, fetching rowsets from the statement's row
// buffer and refilling it from the server in growing batches, reading one
// column of the current row, row counts, and closing a result.
#pragma once

#include <cstdint>

struct StmtRecord;

// 0 for the C types that binding and SQLGetData accept, 1 for any other.
int is_known_c_type(int16_t c_type);

// The workers of the entry points; the caller holds the statement's lock.
int16_t lclBindCol(StmtRecord *stmt, uint16_t column, int16_t c_type, void *value, int64_t buffer_length,
                   int64_t *length_or_indicator);
int16_t lclFetch(StmtRecord *stmt);
int16_t lclFetchScroll(StmtRecord *stmt, int16_t orientation);
int16_t lclExtendedFetch(StmtRecord *stmt, uint16_t orientation, uint64_t *row_count, uint16_t *row_status);
int16_t lclGetData(StmtRecord *stmt, uint16_t column, int16_t c_type, void *value, int64_t buffer_length,
                   int64_t *length_or_indicator);
int16_t lclRowCount(StmtRecord *stmt, int64_t *row_count);
int16_t lclCloseCursor(StmtRecord *stmt);

// What SQLFreeStmt does before a statement is dropped: SQL_CLOSE closes the
// cursor (and commits in autocommit mode when no other cursor is open),
// SQL_UNBIND and SQL_RESET_PARAMS free the column and parameter bindings.
// HY092 for an unknown option.
int16_t free_stmt_option(StmtRecord *stmt, int16_t option);

// 1 when a cursor of this statement is open or positioned on the server.
bool cursor_on_server(const StmtRecord *stmt);
