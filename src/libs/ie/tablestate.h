// Import/export library: the state of a target table, and the direct
// transfers through the server's IMPORT and EXPORT statements.
//
// Before an import writes into a table its state is made to fit the job's
// open mode (CheckTableState). A direct import binds one binary parameter to
// "IMPORT ? INTO table" and executes it with NRB data; a subtract-mode
// import goes into a temporary copy of the table first. A direct export
// fetches the server's NRB stream as one binary column, block by block.
#pragma once

#include "libs/ie/impexp_records.h"

#include <sql.h>

#include <cstdint>

// Size the caller's buffer for a temporary table name must have.
constexpr int32_t TEMP_TABLE_NAME_SIZE = 32;

// New-table mode (and every mode but append, delete and subtract): the
// table must be empty or missing (217); delete mode empties it; a missing
// table is refused (216) unless the job may create it or create_text says
// that the data carries the text that creates it.
int16_t CheckTableState(ImpExpHandle *handle, const char *table_name, uint8_t open_mode, uint8_t create_text);
// Prepares "IMPORT ? INTO" the table (or, in subtract mode, a new temporary
// copy of it, whose name goes to temp_name) with its one binary parameter
// bound to data and indicators.
int16_t SetUpDirectImport(ImpExpHandle *handle, const char *table_name, void *data, SQLLEN *indicators,
                          int32_t buffer_length, uint8_t open_mode, char *temp_name);
// Executes the prepared import with records parameter sets.
int16_t DoDirectImport(ImpExpHandle *handle, int32_t records, int32_t buffer_length);
// Executes the prepared import with one buffer of NRB data. The server's
// rejected records go to rejected (and to messages 360) and do not stop the
// import; rows_total grows by the rows imported (-1 once unknown).
int16_t DoDirectImportChunk(ImpExpHandle *handle, void *data, int32_t length, SQLLEN *indicator, int64_t *rows_total,
                            int64_t *byte_progress, int64_t *total_records, RejectedRecordList *rejected);
// Starts the server's export of a table, or of a query.
int16_t SetUpDirectExport(ImpExpHandle *handle, const char *text);
// The next block of the export: 0 with the block in the buffer, -3 when the
// export is complete, -4 on error.
int16_t ExportNRBBlocks(ImpExpHandle *handle, ExportBlock *block);
// The same, fetched straight into an output file's buffer (no copy);
// length is what it wrote. -4 without a posted message when the file
// failed (out->error() says why).
int16_t ExportNRBBlocksTo(ImpExpHandle *handle, DirectFile *out, int64_t *length);
// Whether the export's table or query can be read (prepared, never run).
int16_t TestSelectAccess(ImpExpHandle *handle, const ExportParams *params);
// The table's first fragment kind and its id; -3 without a base row (kind 1).
int16_t TableInRAM(ImpExpHandle *handle, const char *table_name, uint8_t *ram_kind, int32_t *table_id);
// The first place of word in text, compared without regard to case; null when absent.
const char *FindTextNoCase(const char *text, const char *word);
