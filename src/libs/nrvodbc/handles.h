// Environment and connection records, the process-wide handle registry and
// the allocator of every driver record.
//
// An ODBC handle is the address of a record. A handle is valid exactly while
// its record is reachable from the registry's environment list.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/session.h"

struct StmtRecord;
struct DescRecord;
struct DbcRecord;

typedef std::recursive_mutex DrvMutex;

struct DataSourceEntry {
    char name[33];
    char description[256];
};

struct EnvRecord {
    DrvMutex mutex;               // allocation and release of connections
    EnvRecord *next;
    DbcRecord *connections;
    int32_t language;             // QV7Locale of [Language], default 4
    char message_directory[64];
    int32_t odbc_version;         // SQL_ATTR_ODBC_VERSION, 3 at creation
    DiagList diags;
    int32_t driver_position;      // SQLDrivers
    int32_t data_source_position; // SQLDataSources
    DataSourceEntry *data_sources;
    int32_t data_source_count;
    int32_t data_source_capacity;
    int64_t data_source_refresh_time;
};

struct DbcRecord {
    DrvMutex mutex;               // calls on the connection, its descriptors and its statements
    StmtRecord *statements;
    DescRecord *descriptors;
    EnvRecord *env;
    DbcRecord *next;
    DiagList diags;
    int32_t language;
    int32_t translate_option;     // 1: Shift-JIS to EUC-JP and back
    int32_t keep_alive;
    int32_t no_trim;
    int32_t allow_updatable;
    int32_t access_mode;
    int32_t autocommit;
    int32_t login_timeout;
    int32_t login_timeout_set;    // the application chose it: it bounds the login instead of Timeout
    int32_t connection_timeout;
    int32_t txn_isolation;
    int32_t leave_embedded_comments;
    int16_t cursor_behaviour;
    int32_t use_statement_locks;
    int32_t use_at_now;
    int32_t stmt_attr_defaults[9];
    int32_t server_version;
    uint32_t redirect_address;
    int32_t redirect_port;
    WireSession session;
    int32_t max_prefetch_rows;
    int32_t max_row_buffer_size;
    int32_t row_buffer_size;
    int32_t prefetch_rows;
    int32_t max_cursor_cache_size;
    int32_t debug_level;
    char *data_source;            // owned; kept after a failed connect for the diagnostics
    char *user_name;              // owned
    char *password;               // owned, trailing blanks removed
    int32_t connection_session_id;
    int32_t force_connect;
    int32_t extended_login;
    int32_t connect_timeout;
    int32_t connect_timeout_set;  // Timeout was given by the data source or connection string
    int32_t server_debug_level;
    int32_t one_statement_per_connection;
    int32_t statement_counter;
    int32_t command_handle_counter;
    int32_t key_authentication;
    void *private_key;
    int32_t key_type;
    char *key_pass_phrase;
    int32_t strict_timestamp_scale_checking;
    int32_t statements_share_transaction_numbers;
    DrvMutex request_lock;        // held from the first octet of a request until it is sent
    int32_t max_nrb_version;
    int32_t max_identifier_length;
    int32_t unicode_server;
    int32_t extended_reply;
    int32_t report_str_bytes_in_chars;
    int32_t login_option_11;
    int32_t max_column_name_length;
    int32_t server_supports_binary;
    int32_t server_converts_csv;
    int32_t accept_long_varchar;
    int32_t max_returned_row_size;
};

// Kind numbers for AllocMem/FreeMem bookkeeping.
enum {
    MEM_ENV = 1,
    MEM_DBC = 2,
    MEM_STMT = 3,
    MEM_DESC = 4,
    MEM_DIAG = 5,
    MEM_OTHER = 6,
};

// Zero-filled memory; on failure posts S1001 on the handles given (any may be null).
void *AllocMem(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, size_t size);
// Row buffers: a statement's rowBuffer comes from these three only, and its
// row_buffer_size is always the size it was made with (a large one is a
// mapping of its own, told apart by that size).
// A row buffer of size bytes in place of old (may be null; old_size bytes),
// whose rows are not needed; not cleared. Null, with old kept, after
// posting S1001 on the connection when one is given.
void *GrowRowBuffer(DbcRecord *dbc, void *old, size_t old_size, size_t size);
// As GrowRowBuffer, keeping the rows when keep is set; posts nothing.
void *ResizeRowBuffer(void *old, size_t old_size, size_t size, bool keep);
void FreeRowBuffer(void *block, size_t size);
void FreeMem(void *block, size_t size, int kind);

// Validation: the handle when registered as that kind, else null. With the
// clear flag the diagnostics of the handle and of its parents are emptied.
EnvRecord *check_env_handle(void *handle, int clear);
DbcRecord *check_dbc_handle(void *handle, int clear);
StmtRecord *check_stmt_handle(void *handle, int clear);
DescRecord *check_desc_handle(void *handle, int clear);

// The registry mutex: held by every registry walk and list change, taken last.
DrvMutex &registry_mutex();
// Held by the first-call setup and by the other process-wide initialisations.
DrvMutex &init_mutex();
DrvMutex &random_selection_mutex();

int16_t alloc_environment(EnvRecord **out);
int16_t alloc_connection(EnvRecord *env, DbcRecord **out);
void init_connection(DbcRecord *dbc, int new_record, const char *connection_string);
int16_t alloc_explicit_desc(DbcRecord *dbc, DescRecord **out);
int16_t free_environment(EnvRecord *env);
int16_t free_explicit_desc(DescRecord *desc);
// Unlinks and releases a descriptor without validating it or clearing diagnostics.
void release_desc(DescRecord *desc);
int16_t lclFreeConnect(DbcRecord *dbc);

// A connection is connected when its session, or the session of one of its
// statements, holds a socket.
int dbc_is_connected(const DbcRecord *dbc);
// As dbc_is_connected, but a socket whose server has closed its end, with
// nothing left to read, no longer counts: a server that ends a session may
// send its last reply before it closes, and nothing else tells the caller
// that the next request cannot reach it.
int dbc_link_alive(const DbcRecord *dbc);

// The mutex that serialises calls on a statement (its own or its connection's).
DrvMutex &stmt_lock_owner(StmtRecord *stmt);

// The first-call setup of SQLAllocHandle (debug switch and file, banner).
void driver_first_call_setup();

// Releases an owned secret after overwriting it.
void free_secret(char **text);
