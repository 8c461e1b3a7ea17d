// The one diagnostic record of the client libraries and its list: what a
// failing call of the loader, the unloader or the import/export library
// leaves behind, popped by the caller one by one. Running out of memory
// never allocates a record: it marks the list, and the mark comes out first
// (in the loader's and unloader's lists as a system error with number 12;
// the import/export library tells it as its message 101).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "libs/clientutil/compat.h"

enum : int32_t {
    LUL_DIAG_ODBC = 0,
    LUL_DIAG_MESSAGE = 1,
    LUL_DIAG_SYSTEM = 2,
    LUL_DIAG_CONVERSION = 3,
};

struct lul_diag_record {
    int32_t kind;
    int32_t is_error;
    char server_error[7]; // "IE002A"; empty when the native error has no code
    char sqlstate[7];
    int32_t sys_errno;
    char *text;    // context (kind 0), message (kinds 1, 2)
    char *message; // the driver's message (kinds 0, 3)
    char *record_text; // kind 3: the rejected record, NUL-terminated
    int32_t record_text_length;
    int64_t record_offset;
    int64_t record_number;
    int32_t column_number;
    int32_t char_offset;
    // A numbered message of the import/export library (kind 1): its number
    // and type (2 warning, 3 error, 4 fatal error); 0 for any other record.
    int32_t number;
    int32_t type;
    lul_diag_record *next;
};

struct lul_diag {
    int internal_error;
    const char *internal_file;
    int internal_line;
    lul_diag_record *head;
    lul_diag_record *tail;
};

#define LUL_DIAG_INTERNAL(diag) lul_diag_internal((diag), __FILE_NAME__, __LINE__)

void lul_diag_reset(lul_diag *diag);
void lul_diag_internal(lul_diag *diag, const char *file, int line);
int lul_diag_append(lul_diag *diag, const lul_diag_record *record);
int lul_diag_system_error(lul_diag *diag, int error_number, const char *format, ...) COMPAT_PRINTF_LIKE(3, 4);
int lul_diag_message(lul_diag *diag, int warning, const char *format, va_list args) COMPAT_PRINTF_LIKE(3, 0);
int lul_diag_error(lul_diag *diag, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
int lul_diag_warning(lul_diag *diag, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
int lul_diag_add_odbc_record(lul_diag *diag, int32_t native_error, const char *sqlstate, const char *message,
                             const char *context);
// One record per ODBC diagnostic of each handle given (environment,
// connection, statement; each may be null); the result is the return code of
// the last SQLGetDiagRec call.
int lul_diag_add_odbc(lul_diag *diag, void *env, void *dbc, void *stmt, const char *format, ...)
    COMPAT_PRINTF_LIKE(5, 6);
int lul_diag_add_conversion(lul_diag *diag, int32_t native_error, const char *sqlstate, const char *message,
                            const char *record_text, int32_t record_text_length, int64_t record_offset,
                            int64_t record_number, int32_t column_number, int32_t char_offset);
// A numbered message: kind 1, an error unless the type is a warning or
// information (below 3), the text copied.
int lul_diag_add_numbered(lul_diag *diag, int32_t number, int32_t type, const char *text);
// 1 and the next record (the caller frees it with lul_diag_record_free), or
// 0 when none is left.
int lul_diag_next(lul_diag *diag, lul_diag_record *record);
void lul_diag_clear(lul_diag *diag);
// Moves every record of from to the end of to, and its internal-error mark.
void lul_diag_move(lul_diag *from, lul_diag *to);
void lul_diag_record_free(lul_diag_record *record);

// The server's error code of a native error number ("" when it has none).
void lul_diag_server_code(int32_t native_error, char code[7]);

// The driver keeps a bounded number of diagnostic records per call and ends
// a full list with one record of SQLSTATE 01000 that counts what it dropped.
// 1 for that record, with the records dropped and the rejected import
// records among them; 0 for any other.
int lul_diag_dropped_records(const char *sqlstate, const char *message, int64_t *dropped, int64_t *rejected);

// Accessors. Texts are cut to the caller's buffer and terminated within it;
// the result is the full length.
int32_t lul_diag_record_kind(const lul_diag_record *record);
int32_t lul_diag_record_is_error(const lul_diag_record *record);
int32_t lul_diag_record_sys_errno(const lul_diag_record *record);
void lul_diag_record_server_error(const lul_diag_record *record, char buffer[7]);
void lul_diag_record_sqlstate(const lul_diag_record *record, char buffer[7]);
int lul_diag_record_text(const lul_diag_record *record, char *buffer, int size);
int lul_diag_record_message(const lul_diag_record *record, char *buffer, int size);
// Bytes, not terminated: the smaller of the record's length and the size.
int lul_diag_record_record_text(const lul_diag_record *record, char *buffer, int size);
int64_t lul_diag_record_record_offset(const lul_diag_record *record);
int64_t lul_diag_record_record_number(const lul_diag_record *record);
int32_t lul_diag_record_column_number(const lul_diag_record *record);
int32_t lul_diag_record_char_offset(const lul_diag_record *record);
// The text, a newline and the message.
int lul_diag_record_full_text(const lul_diag_record *record, char *buffer, int size);
