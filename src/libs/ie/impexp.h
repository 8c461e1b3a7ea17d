// Import/export library: what the import and export tools and the console
// use.
//
// A front end fills an ImportParams or ExportParams job block (directly, or
// one option at a time through the numbered setters), runs it, and reads the
// outcome from an ImpExpResult. Strings in the blocks are owned copies of
// NUL-terminated 8-bit text; streams are borrowed and never closed here.
// Statuses are small negative numbers (ImpExpStatusText names them).
#pragma once

#include <cstdint>
#include <cstdio>

// ---- statuses ---------------------------------------------------------------

enum : int16_t {
    IMPEXP_SUCCESS = 0,
    IMPEXP_WARNING = -2,
    IMPEXP_NO_MORE_DATA = -3,
    IMPEXP_ERROR = -4,
    IMPEXP_BAD_HANDLE = -5,
    IMPEXP_NO_MEMORY = -6,
    IMPEXP_ABORTED = -7,
    IMPEXP_NO_SERVER = -101,
    IMPEXP_NO_USER = -102,
    IMPEXP_NO_PASSWORD = -103,
    IMPEXP_NO_TABLE = -104,
    IMPEXP_NO_OPEN_MODE = -105,
    IMPEXP_BAD_OPEN_MODE = -106,
    IMPEXP_BAD_RESTART = -107,
    IMPEXP_CHECKPOINT_AND_START = -108,
};

// Message types of results.
enum : int16_t {
    MSG_INFORMATION = 1,
    MSG_WARNING = 2,
    MSG_ERROR = 3, // a record-level error: the record is rejected
    MSG_FATAL = 4,
};

// File and table open modes (FILE_OPEN_MODE).
enum : uint8_t {
    FOMODE_CREATE = 0,
    FOMODE_APPEND = 1,
    FOMODE_DELETE = 2,
    FOMODE_SUBTRACT = 3,
    FOMODE_UNSET = 255,
};

// ---- option kinds ----------------------------------------------------------
//
// The numbers are the library's interface: the console stores them in its
// saved settings, so a kind is never renumbered.

struct ImportParamKind {
    enum : int32_t {
        JOB_NAME = 0,
        INPUT_FILE = 1,
        OUTPUT_FILE = 2,
        FORMAT_NAME = 3,
        TABLE_NAME = 4,
        TABLE_NAME_UPPER = 5,
        SCHEMA_NAME = 6,
        SERVER_NAME = 7,
        USER_NAME = 8,
        PASSWORD = 9,
        CHECKPOINT_NAME = 10,
        NULL_VALUE = 11,
        DATE_FORMAT = 12,
        TIME_FORMAT = 13,
        TIMESTAMP_FORMAT = 14,
        EXCLUDED_COLUMNS = 15,
        COLUMN_NAME_FILE = 16,
        COLUMN_TYPES = 17,
        MAX_RECORDS = 18,
        CHECKPOINT_FREQ = 19,
        START_RECORD = 20,
        START_BYTE = 21,
        SKIP_LINES = 22,
        ERROR_LIMIT = 23,
        ERROR_LOG_LIMIT = 24,
        CENTURY_BASE = 25,
        TRACE = 26,
        NRB_TO_STDOUT = 27,
        RESTART_CHECKPOINT = 28,
        LOAD_NO_NULLS = 29,
        IMPLIED_DECIMALS = 30,
        TRUNCATE_COLUMNS = 31,
        TRUNCATE_ROWS = 32,
        TRIM_VARCHARS = 33,
        UPDATE_STATISTICS = 34,
        ZERO_LENGTH_STRINGS = 35,
        CREATE_TABLE = 36,
        IGNORE_WARNINGS = 37,
        CREATE_SAMPLE_RECORDS = 38,
        CREATE_SAMPLE_BYTES = 39,
        VARCHAR_THRESHOLD = 40,
        SEPARATOR = 41, // one byte
        FILE_OPEN_MODE = 42,
        COLUMN_NAMES_IN_HEADER = 43,
        PROGRESS_INTERVAL = 44, // refused by the setter
        OPTIMISE_SETUP = 45,
        PARAMETERISED_INSERTS = 46,
        REJECTED_ROWS_FILE = 47,
        CONVERT_ONLY = 48,
        DIRECT_NRB = 49,
        INPUT_STREAM = 50,
        OUTPUT_STREAM = 51,
        NAIVE_DELIMITING = 52,
        WRITE_IMPORT_ERRORS = 53,
        DECIMAL_POINT = 54,
        THOUSANDS_SEPARATOR = 55,
        MAX_RECORD_LENGTH = 56,
        SEPARATOR_TERMINATED = 57,
        PAD_SHORT_ROWS = 58, // refused by the setter
        CHARSET = 59,
        NRB_VERSION = 60,
        SEPARATOR_CODE = 61, // the separator as a 32-bit code point
        CURRENCY_SYMBOL = 62,
        NRB2_FORCE = 63,
        CHECKPOINT_PERIOD = 64,
        UNKNOWN_CODEPOINT = 65,
        SERVER_CONVERTS = 66,
        PRESERVE_SPACES = 67,
        CONNECTION_STRING = 68,
        NO_DECIMAL_TRUNCATION = 69,
        LAST = 69,
    };
};

struct ExportParamKind {
    enum : int32_t {
        JOB_NAME = 0,
        INPUT_FILE = 1,
        OUTPUT_FILE = 2,
        FORMAT_NAME = 3,
        TABLE_NAME = 4,
        TABLE_NAME_UPPER = 5,
        SCHEMA_NAME = 6,
        SERVER_NAME = 7,
        USER_NAME = 8,
        PASSWORD = 9,
        NULL_VALUE = 10,
        DATE_FORMAT = 11,
        TIME_FORMAT = 12,
        TIMESTAMP_FORMAT = 13,
        MAX_RECORDS = 14,
        ERROR_LIMIT = 15,
        ERROR_LOG_LIMIT = 16,
        TRACE = 17,
        IMPLIED_DECIMALS = 18,
        TRIM_CHARS = 19,
        CONVERSION_FLAG = 20,
        SEPARATOR = 21, // one byte
        FILE_OPEN_MODE = 22,
        COLUMN_NAMES_IN_HEADER = 23,
        PROGRESS_INTERVAL = 24,
        FROM_LOCAL_NRB = 25,
        IGNORE_WARNINGS = 26,
        NRB_OUTPUT = 27,
        INPUT_STREAM = 28,
        OUTPUT_STREAM = 29,
        LEFT_JUSTIFY_INTEGERS = 30,
        ALLOW_QUERY_QUEUEING = 31,
        NAIVE_DELIMITING = 32,
        TRIM_VARCHARS = 33,
        CHARSET = 34,
        NRB_VERSION = 35,
        SEPARATOR_CODE = 36, // the separator as a 32-bit code point
        CONNECTION_STRING = 37,
        LAST = 37,
    };
};

// ---- job blocks --------------------------------------------------------------

struct ImportParams;
struct ExportParams;

// Return values of callbacks are ignored.
typedef int (*ImportProgressCallback)(ImportParams *params, void *user, int64_t count, int32_t elapsed);
typedef int (*ImportFileProgressCallback)(ImportParams *params, void *user, int64_t bytes, int64_t records,
                                          int64_t file_size, int32_t elapsed);
typedef int (*ImportStatsCallback)(ImportParams *params, void *user);
typedef int (*ImportConnectCallback)(ImportParams *params, void *user, const char *server, const char *user_name);
typedef int (*ImportRestartCallback)(ImportParams *params, void *user, const char *checkpoint, int32_t records_done,
                                     int64_t start_byte);
typedef int (*ExportProgressCallback)(ExportParams *params, void *user, int64_t count, int32_t elapsed);
typedef int (*ExportConnectCallback)(ExportParams *params, void *user, const char *server, const char *user_name);

// Fields in the order of their kind numbers, with the exceptions noted.
// Flags are one byte: 0 off, anything else on.
struct ImportParams {
    char *job_name;
    char *input_file;
    char *output_file;
    char *format_name;
    char *table_name;
    char *table_name_upper;
    char *schema_name;
    char *server_name;
    char *user_name;
    char *password;
    char *checkpoint_name;
    char *null_value;
    char *date_format;
    char *time_format;
    char *timestamp_format;
    char *excluded_columns;
    char *column_name_file;
    char *column_types;
    int32_t max_records;
    int32_t checkpoint_freq;
    int32_t start_record;
    int64_t start_byte; // the setter reads 32 bits; a restart fills offsets beyond 2 GiB
    int32_t skip_lines;
    int32_t error_limit;
    int32_t error_log_limit;
    int16_t century_base;
    uint8_t trace;
    uint8_t nrb_to_stdout;
    uint8_t restart_checkpoint;
    uint8_t load_no_nulls;
    uint8_t implied_decimals;
    uint8_t truncate_columns;
    uint8_t truncate_rows;
    uint8_t trim_varchars;
    uint8_t update_statistics;
    uint8_t zero_length_strings;
    uint8_t create_table;
    uint8_t ignore_warnings;
    int32_t create_sample_records;
    int32_t create_sample_bytes;
    int32_t varchar_threshold;
    int32_t separator; // kinds 41 and 61
    uint8_t file_open_mode;
    uint8_t column_names_in_header;
    int32_t progress_interval;
    uint8_t optimise_setup;
    uint8_t parameterised_inserts;
    char *rejected_rows_file;
    uint8_t convert_only;
    uint8_t direct_nrb;
    FILE *input_stream;
    FILE *output_stream;
    uint8_t naive_delimiting;
    FILE *message_stream; // no kind: set-up warnings printed at once; null prints none
    uint8_t write_import_errors;
    char *decimal_point;
    char *thousands_separator;
    int32_t max_record_length;
    uint8_t separator_terminated;
    uint8_t pad_short_rows;
    char staging_table[130]; // no kind: the subtract mode's temporary table
    char *charset;
    int32_t nrb_version;
    int32_t currency_symbol;
    uint8_t nrb2_force;
    int32_t checkpoint_period;
    int32_t unknown_codepoint;
    uint8_t server_converts;
    uint8_t preserve_spaces;
    char *connection_string;
    uint8_t no_decimal_truncation;

    ImportProgressCallback progress;
    void *progress_user;
    ImportFileProgressCallback file_progress;
    void *file_progress_user;
    ImportStatsCallback stats;
    void *stats_user;
    ImportConnectCallback connect;
    void *connect_user;
    ImportRestartCallback restart;
    void *restart_user;

    // The one field another thread may write while a run is under way:
    // use ImpExpAbortImport and ImpExpImportAborted.
    int32_t abort_flag;
};

struct ExportParams {
    char *job_name;
    char *input_file;
    char *output_file;
    char *format_name;
    char *table_name;
    char *table_name_upper;
    char *schema_name;
    char *server_name;
    char *user_name;
    char *password;
    char *null_value;
    char *date_format;
    char *time_format;
    char *timestamp_format;
    int32_t max_records;
    int32_t error_limit;
    int32_t error_log_limit;
    uint8_t trace;
    uint8_t implied_decimals;
    uint8_t trim_chars;
    uint8_t conversion_flag;
    uint8_t trim_varchars; // kind 33
    int32_t separator;     // kinds 21 and 36
    uint8_t file_open_mode;
    uint8_t column_names_in_header;
    int32_t progress_interval;
    uint8_t from_local_nrb;
    uint8_t ignore_warnings;
    uint8_t nrb_output;
    FILE *input_stream;
    FILE *output_stream;
    FILE *message_stream; // no kind
    uint8_t left_justify_integers;
    uint8_t allow_query_queueing;
    int32_t naive_delimiting;
    char *charset;
    int32_t nrb_version;
    char *connection_string;

    ExportProgressCallback progress;
    void *progress_user;
    ExportConnectCallback connect;
    void *connect_user;

    int32_t abort_flag;
};

void ImpExpInitImportParams(ImportParams *params);
ImportParams *ImpExpNewImportParams(void);
int32_t ImpExpImportParamsSize(void);
void ImpExpClearImportParams(ImportParams *params);
void ImpExpFreeImportParams(ImportParams *params);
void ImpExpSetImportConnection(ImportParams *params, const char *server, const char *user, const char *password);
void ImpExpSetImportJob(ImportParams *params, const char *job, const char *table, const char *format,
                        uint8_t open_mode);
void ImpExpSetImportProgressCallback(ImportParams *params, ImportProgressCallback fn, void *user);
void ImpExpSetImportFileProgressCallback(ImportParams *params, ImportFileProgressCallback fn, void *user);
void ImpExpSetImportStatsCallback(ImportParams *params, ImportStatsCallback fn, void *user);
void ImpExpSetImportConnectCallback(ImportParams *params, ImportConnectCallback fn, void *user);
void ImpExpSetImportRestartCallback(ImportParams *params, ImportRestartCallback fn, void *user);
void ImpExpAbortImport(ImportParams *params);
// Returns 0, or -1 for a refused kind or when a text could not be copied
// (the field is then null).
int32_t ImpExpSetImportParam(ImportParams *params, int32_t kind, const void *value);
// Ends the process with "Out of memory.\n" and status 1 when memory runs out.
char *ImpExpImportStrDup(const char *text);

void ImpExpInitExportParams(ExportParams *params);
ExportParams *ImpExpNewExportParams(void);
int32_t ImpExpExportParamsSize(void);
void ImpExpClearExportParams(ExportParams *params);
void ImpExpFreeExportParams(ExportParams *params);
void ImpExpSetExportConnection(ExportParams *params, const char *server, const char *user, const char *password);
void ImpExpSetExportJob(ExportParams *params, const char *job, const char *table, const char *format,
                        uint8_t open_mode);
void ImpExpSetExportProgressCallback(ExportParams *params, ExportProgressCallback fn, void *user);
void ImpExpSetExportConnectCallback(ExportParams *params, ExportConnectCallback fn, void *user);
void ImpExpAbortExport(ExportParams *params);
int32_t ImpExpSetExportParam(ExportParams *params, int32_t kind, const void *value);
char *ImpExpExportStrDup(const char *text);

// The runs read the abort flag through these (another thread may set it).
int32_t ImpExpImportAborted(const ImportParams *params);
int32_t ImpExpExportAborted(const ExportParams *params);
void ImpExpClearImportAbort(ImportParams *params);
void ImpExpClearExportAbort(ExportParams *params);

// ---- results -----------------------------------------------------------------

struct ImpExpResultMessage {
    int16_t number;
    int16_t type;
    char text[256];
    ImpExpResultMessage *next;
};

struct ImpExpResult {
    int64_t counters[8];
    int64_t start_time; // seconds since 1970, 0 when unset
    int64_t end_time;
    ImpExpResultMessage *messages; // one allocation, in the order queued
    int16_t status;
    int32_t record_counts; // 1 when counters 0 to 6 count records
    // A direct NRB import's records, refused ones included, which its
    // counter 0 (bytes) and 6 (rows imported) do not tell; -1 when they
    // cannot be counted. Other runs: counter 0.
    int64_t records_read;
};

ImpExpResult *ImpExpNewResult(void);
int32_t ImpExpResultSize(void);
void ImpExpFreeResult(ImpExpResult *result);
void ImpExpFreeResultMessages(ImpExpResult *result);
ImpExpResultMessage *ImpExpFirstResultMessage(ImpExpResult *result);
ImpExpResultMessage *ImpExpGetResultMessage(ImpExpResultMessage *message, int16_t *number, int16_t *type, char *text,
                                            int32_t size);
int64_t ImpExpResultCounter(const ImpExpResult *result, int32_t index);
int64_t ImpExpResultStartTime(const ImpExpResult *result);
int64_t ImpExpResultEndTime(const ImpExpResult *result);
int32_t ImpExpResultElapsed(const ImpExpResult *result);
int32_t ImpExpResultStatus(const ImpExpResult *result);

// 70902: version 7.09.02 as major * 10000 + minor * 100 + patch.
int32_t ImpExpVersion(void);
const char *ImpExpStatusText(int32_t status);
void ImpExpPrintMessages(int32_t status, ImpExpResultMessage *first, FILE *stream, const int32_t *suppressed,
                         int32_t suppressed_count);
// Prints the messages (or the status's own line) and returns the exit code
// of the command-line tools: 0 for success and warnings, 4 otherwise.
int32_t ImpExpPrintResult(int32_t status, ImpExpResultMessage *first, int32_t show_completed, FILE *stream,
                          const int32_t *suppressed, int32_t suppressed_count);

// ---- transfer handle -----------------------------------------------------------

struct ImpExpHandle;

// The data file's size at the start of an import, for the check at close.
struct ImpExpFileStatus {
    int64_t size; // -1 when unknown
};

int16_t ImpExpAllocHandle(int16_t kind, void *params, ImpExpHandle **handle, ImpExpFileStatus *file_status,
                          uint8_t nrb_file);
// Closes and releases the handle (also when a closing check posts a
// message); returns the status of the close.
int16_t ImpExpFreeHandle(ImpExpHandle *handle, ImpExpFileStatus *file_status);
void ImpExpCloseHandle(ImpExpHandle **handle, ImpExpFileStatus *file_status);
int16_t ImpExpMessage(ImpExpHandle *handle, int16_t *number, int16_t *type, char *text, int16_t size,
                      int16_t *copied);

// ---- runs --------------------------------------------------------------------------------
//
// One import or export from a filled job block: the transfer handle lives
// only inside the call; the result's counters, times, messages and status
// are filled (free its messages with ImpExpFreeResultMessages). Callbacks
// run on the calling thread; another thread may only abort
// (ImpExpAbortImport, ImpExpAbortExport). Returns the result's status, -1
// when its messages could not be allocated.
int32_t ImpExpRunImport(ImportParams *params, ImpExpResult *result);
int32_t ImpExpRunExport(ExportParams *params, ImpExpResult *result);

// One step of a run on an open handle: up to set_size records (or 8192-byte
// units of an NRB transfer). 0, -2, -3 when the data has ended, or an error.
int16_t ImpExpImport(ImpExpHandle *handle, int32_t set_size, int64_t *byte_count, int64_t *record_count);
int16_t ImpExpExport(ImpExpHandle *handle, int32_t set_size, int64_t *count);

// ---- quoting ---------------------------------------------------------------------
//
// New heap texts (free()); null when memory runs out.
char *ImpExpQuoteString(const char *text, char quote);
char *ImpExpQuoteLiteral(const char *text);
char *ImpExpQuoteIdentifier(const char *text);
