// Preparing and executing statements, the server commands of each
// statement class, cursor names and cancelling.
#pragma once

#include <cstdint>

struct DbcRecord;
struct StmtRecord;

// Forgets the statement's current text on the server and locally.
void reset_statement(StmtRecord *stmt);
// Defines the saved text on the server; with trial only the declaration
// (cursors) or a definition that may stay partial.
int16_t Compile(StmtRecord *stmt, int trial);

// The workers of the entry points; the caller holds the statement's lock
// (exec_direct_entry takes it itself).
int16_t lclPrepare(StmtRecord *stmt, const void *text, int32_t length, int wide);
int16_t exec_direct_entry(StmtRecord *stmt, const void *text, int32_t length, int wide);
int16_t lclExecDirect(StmtRecord *stmt, const char *text, int32_t length);
int16_t lclExecute(StmtRecord *stmt);
int16_t lclSetCursorName(StmtRecord *stmt, const void *name, int16_t length, int wide);
int16_t lclGetCursorName(StmtRecord *stmt, void *buffer, int16_t buffer_length, int16_t *length, int wide);
// Sends Cancel for a statement whose call waits for a reply (no lock taken).
int16_t request_cancel(DbcRecord *dbc, StmtRecord *stmt);

// A cursor is open in states 1, 2, 4 and 5.
bool stmt_cursor_open(const StmtRecord *stmt);
