// Connection and statement attributes: which values are taken, refused or
// changed, where they are kept, and the driver's own attributes.
#pragma once

#include <cstdint>

struct EnvRecord;
struct DbcRecord;
struct StmtRecord;
struct DescRecord;

// The driver's own attributes.
enum {
    NRV_NO_TRIM = 1933,
    NRV_ALLOW_UPDATABLE = 1934,
    NRV_KEEP_ALIVE = 1935,
    NRV_CURSOR_BEHAVIOUR = 1936,
    NRV_PREFETCH_ROWS = 1937,
    NRV_MAX_PREFETCH_ROWS = 1938,
    NRV_PREFETCH_BUFFER = 1939,
    NRV_MAX_PREFETCH_BUFFER = 1940,
    NRV_SESSION_ID = 1941,
    NRV_USE_STATEMENT_LOCKS = 1942,
    NRV_MAX_NRB_VERSION = 1943,
    QV7_ROW_COUNT_64 = 1944,
    QV7_NRB2_FORCE_IMPORT = 1945,
    QV7_IMPORT_BYTE_PROGRESS = 1946,
    QV7_TOTAL_RECORDS_IMPORTED = 1947,
    NRV_SERVER_CSV_CONVERSION = 1948,
    NRV_MAX_CURSOR_CACHE_SIZE = 1949,
};

// Slots of the statement-attribute defaults a connection keeps and every
// new statement copies (StmtRecord::attrs, DbcRecord::stmt_attr_defaults).
enum {
    SATTR_ROW_BIND_TYPE = 0,
    SATTR_ASYNC_ENABLE = 1,
    SATTR_QUERY_TIMEOUT = 2,
    SATTR_MAX_ROWS = 3,
    SATTR_RETRIEVE_DATA = 4,
    SATTR_NOSCAN = 5,
    SATTR_ROWSET_SIZE = 6,
    SATTR_ENABLE_AUTO_IPD = 7,
    SATTR_METADATA_ID = 8,
};

// The environment workers; the caller holds the environment's mutex.
int16_t set_env_attr(EnvRecord *env, int32_t attribute, void *value);
int16_t get_env_attr(EnvRecord *env, int32_t attribute, void *value, int32_t buffer_length, int32_t *string_length);

// The connection workers; the caller holds the connection's mutex. Texts
// are narrow, or UTF-16 with the wide flag.
int16_t set_connect_attr(DbcRecord *dbc, int32_t attribute, void *value, int32_t string_length, int wide);
int16_t get_connect_attr(DbcRecord *dbc, int32_t attribute, void *value, int32_t buffer_length,
                         int32_t *string_length, int wide);

// The statement workers; the caller holds the statement's lock owner.
int16_t set_stmt_attr(StmtRecord *stmt, int32_t attribute, void *value, int32_t string_length);
int16_t get_stmt_attr(StmtRecord *stmt, int32_t attribute, void *value, int32_t buffer_length,
                      int32_t *string_length);

// Sets a statement attribute on every statement of the connection.
void set_attr_all_stmts(DbcRecord *dbc, int32_t attribute, void *value);
// Puts the statement's own implicit descriptor of that kind into the slot.
void find_implicit_desc(DescRecord **slot, StmtRecord *stmt, uint32_t kind);
// 1 (HY017 posted) when the handle is an implicit descriptor that is not
// this statement's own of that kind.
int check_app_desc_handle(DescRecord *desc, StmtRecord *stmt, uint32_t kind);
