// The driver's own statement attributes and diagnostic fields that the
// loader and the unloader read through the Driver Manager.
#pragma once

// Connection attributes the loader and unloader programs set and read.
enum : int {
    LUL_NRV_MAX_PREFETCH_BUFFER = 1940,
    LUL_NRV_MAX_NRB_VERSION = 1943,
    LUL_NRV_SERVER_CSV_CONVERSION = 1948,
};

enum : int {
    QV7_ROW_COUNT_64 = 1944,
    QV7_IMPORT_BYTE_PROGRESS = 1946,
    QV7_TOTAL_RECORDS_IMPORTED = 1947,
};

enum : int {
    QV7_DIAG_IMPORT_RECORD_OFFSET = -1251,
    QV7_DIAG_IMPORT_RECORD_NUMBER = -1252,
    QV7_DIAG_IMPORT_COLUMN_NUMBER = -1255,
    QV7_DIAG_IMPORT_CHAR_OFFSET = -1257,
    QV7_DIAG_IMPORT_RECORD_TEXT_PART = -1258,
};

// Native errors of the server's import-error records carry "IE" in their
// upper half.
constexpr unsigned LUL_IMPORT_ERROR_FAMILY = 0x4549u;
