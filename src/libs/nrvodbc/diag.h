// Diagnostic records: every layer reports a failure or warning by posting
// one record on the innermost handle it works for; the message text is
// composed only when the application reads the record.
#pragma once

#include <cstdint>

struct EnvRecord;
struct DbcRecord;
struct StmtRecord;
struct DescRecord;

struct DiagRecord {
    DiagRecord *next;
    char sqlstate[6];
    char *server_text;            // never null on a stored record; "" when none was captured
    int32_t server_text_length;
    char *message;                // extra text of the poster, or null
    int16_t record_number;
    int64_t import_record_offset; // -1 when unknown
    int64_t import_record_number;
    int32_t import_column_number;
    int32_t import_char_offset;
    int32_t import_field_number;
    char *import_record_text;     // not NUL-terminated; its length is kept
    int32_t import_record_text_length;
    int32_t import_record_text_position;
    // Only on the note that ends a full list: the records that came after
    // the last one kept, and how many of them were rejected import records.
    int64_t dropped_records;
    int64_t dropped_import_records;
};

// The records of a statement's execution, none dropped (execdiag.h).
struct DiagQueue {
    DiagRecord *head;
    DiagRecord *tail;
    int32_t memory_failure;
};

struct DiagList {
    DiagRecord *head;
    DiagRecord *tail;
    int32_t memory_failure;
    int16_t count;
    DiagRecord *last_read; // where the next read starts looking; null after a removal
    // While set (a statement's execution, when the application takes its
    // records through QV7_EXECUTION_DIAG), every record posted to the list
    // joins the queue: a rejected import record the queue only, any other
    // one the list as well.
    DiagQueue *queue;
};

// A list keeps DIAG_KEPT_RECORDS records; one more record (SQLSTATE 01000)
// then counts what was dropped after them. A record number is a signed
// 16-bit number, but the bound is far lower: the Driver Manager copies every
// record of a call into lists it keeps sorted by insertion, at a cost that
// grows with the square of their number (under a second for 4000 records,
// some 5 s for 8000, nearly two minutes for 32000), and it does so for
// every block of an import.
constexpr int16_t DIAG_KEPT_RECORDS = 4095;
// The note after the kept records takes the next number, which must not wrap.
static_assert(DIAG_KEPT_RECORDS < INT16_MAX);
// The text of that record, after the SQLSTATE's own: the count of dropped
// records, and the count of rejected import records among them when there
// are any.
#define DIAG_DROPPED_TEXT "Too many diagnostic records: %lld dropped"
#define DIAG_DROPPED_IMPORT_TEXT ", %lld of them rejected import records"

// Driver diagnostic fields.
enum {
    QV7_DIAG_IMPORT_RECORD_TEXT_PART = -1258,
    QV7_DIAG_IMPORT_CHAR_OFFSET = -1257,
    QV7_DIAG_IMPORT_FIELD_NUMBER = -1256,
    QV7_DIAG_IMPORT_COLUMN_NUMBER = -1255,
    QV7_DIAG_TOTAL_RECORDS_IMPORTED = -1254,
    QV7_DIAG_IMPORT_RECORD_TEXT = -1253,
    QV7_DIAG_IMPORT_RECORD_NUMBER = -1252,
    QV7_DIAG_IMPORT_RECORD_OFFSET = -1251,
    QV7_DIAG_IMPORT_RECORD_LENGTH = -1250,
    QV7_DIAG_CURSOR_ROW_COUNT = -1249,
};

// Posting. The innermost non-null handle receives the record. Returns
// SQL_ERROR after posting (also when the record could not be stored) and
// SQL_INVALID_HANDLE when no handle is given.
int16_t post_sqlstate_text(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, DescRecord *desc,
                           const char *sqlstate, int take_server_text, const char *message);
int16_t post_sqlstate_desc(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, DescRecord *desc,
                           const char *sqlstate, int take_server_text);
int16_t post_sqlstate(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, const char *sqlstate,
                      int take_server_text);

// Appends copies of every record of one list to another, for a failure
// that belongs to two handles at once.
void copy_diag_records(const DiagList *from, DiagList *to);

// Removes the statement's records whose server text begins with the code.
int discard_diags_with_code(StmtRecord *stmt, const char *code);

// The number of records a list holds now.
int16_t diag_record_count(const DiagList *list);

// The state to store: the ODBC 2 form when the environment is not ODBC 3.
const char *ConvertSqlState(const EnvRecord *env, const char *sqlstate);

void clear_diag_list(DiagList *list);
void clear_diag_queue(DiagQueue *queue);
// What a call clears before it starts, in this order; any may be null.
void clear_call_diags(DiagList *env, DiagList *dbc, DiagList *handle, DiagQueue *queue);

// The reader behind the statement attribute QV7_EXECUTION_DIAG
// (execdiag.h): hands out and takes off the first record of the
// statement's queue. The buffer length is in bytes.
int16_t take_execution_diag(StmtRecord *stmt, void *value, int32_t buffer_length, int32_t *string_length);

// The server error code: two letters and a 16-bit number, written "%c%c%04X".
void server_error_code_text(uint32_t code, char out[7]);
// Parses the code text back; 0 when it does not parse.
int32_t parse_server_error_code(const char *text);

// The readers behind SQLGetDiagRec(W) and SQLGetDiagField(W). Buffer
// lengths in bytes.
int16_t get_diag_rec(int16_t handle_type, void *handle, int16_t record_number, void *sqlstate,
                     int32_t *native_error, void *message, int16_t buffer_length, int16_t *text_length,
                     int wide);
int16_t get_diag_field(int16_t handle_type, void *handle, int16_t record_number, int16_t identifier,
                       void *value, int16_t buffer_length, int16_t *string_length, int wide);
