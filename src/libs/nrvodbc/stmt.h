// The statement record behind an ODBC statement handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/nrvodbc/diag.h"

struct DbcRecord;
struct DescItem;
struct DescRecord;
struct WireSession;

// Cursor states.
enum {
    STMT_NO_CURSOR = 0,
    STMT_CURSOR_OPEN = 1,
    STMT_CURSOR_POSITIONED = 2,
    STMT_CACHED_OPEN = 4,
    STMT_CACHED_POSITIONED = 5,
};

// Statement classes.
enum {
    STMT_CLASS_NONE = 0,
    STMT_CLASS_CURSOR = 1,
    STMT_CLASS_PLAIN = 2,
    STMT_CLASS_DEFINITION = 3,
    STMT_CLASS_CURSOR_CONTROL = 4,
    STMT_CLASS_EXPLAIN = 5,
    STMT_CLASS_COMMIT = 6,
    STMT_CLASS_ROLLBACK = 7,
};

struct MallocFree {
    void operator()(char *p) const { free(p); }
};

struct StmtRecord {
    std::recursive_mutex mutex;
    std::recursive_mutex *lock_owner;  // this statement's mutex or its connection's
    DbcRecord *dbc;
    StmtRecord *next;
    DiagList diags;
    // The records of the last execution, none dropped, when the application
    // takes them through QV7_EXECUTION_DIAG (execdiag.h, set to 1); diags
    // points at them while an execution runs.
    int32_t takes_execution_diags;
    DiagQueue exec_diags;
    int32_t attrs[9];
    char *saved_text;
    int32_t saved_text_length;
    int16_t cursor_name_length;
    char cursor_name[2049];
    char working_cursor_name[2049];
    uint32_t state;
    int32_t cache_failure;
    uint32_t closed_at_server;
    uint32_t stmt_class;
    uint32_t prepared;
    int32_t executed;
    uint32_t debug_flag;
    std::atomic<int32_t> cancel_flag; // set by SQLCancel from another thread
    int64_t row_count;
    uint64_t import_byte_progress;
    uint64_t total_records_imported;
    int16_t data_at_exec_phase;
    uint32_t batch_status;
    uint32_t single_row;
    int32_t row_size;
    int32_t current_row;
    int32_t rows_in_buffer;
    int32_t rows_received;
    int32_t rows_per_batch;
    uint32_t rows_fetched;
    uint32_t keep_rows;
    char *rowBuffer;
    int32_t row_buffer_size;
    uint32_t growth_stopped;
    int32_t first_batch_pending;
    DescRecord *ard;
    DescRecord *ird;
    DescRecord *apd;
    DescRecord *ipd;
    WireSession *session;
    int32_t statement_number;
    int32_t command_handle_base;
    int32_t failed;
    // The text and parameter description the server's commands were last
    // defined with, so that an execution under other descriptions defines
    // them again first.
    std::string defined_text;
    std::string defined_params;
    // Character and binary values too long for the room of their row, each
    // whole as a row holds it (int32 octet count, then the octets); the row
    // names entry k with the offset -2 - k. They belong to the rows in the
    // buffer and go when those go.
    std::vector<std::unique_ptr<char, MallocFree>> long_values;
    // Result column records of an earlier result, kept for the next one
    // (linked by their next field): a query describes its result twice, and
    // a record is some 20 KB to allocate and free each time.
    DescItem *spare_ird_items = nullptr;
    int32_t spare_ird_count = 0;
};

// The value of a column of a row image; null for NULL (offset -1) or an
// offset that names nothing.
const char *row_value(const StmtRecord *stmt, const char *row, int32_t offset);

int16_t lclAllocStmt(DbcRecord *dbc, StmtRecord **out);
// option: SQL_CLOSE 0, SQL_DROP 1, SQL_UNBIND 2, SQL_RESET_PARAMS 3
int16_t lclFreeStmt(StmtRecord *stmt, int16_t option);
