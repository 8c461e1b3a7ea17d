/*
 * Collects errors and warnings in a linked list, oldest first, and hands them out one at a time.
 * The adding functions fill a blank record with heap copies of their texts and append it;
 * lul_diag_next unlinks the oldest and passes its texts to the caller, who releases them with
 * lul_diag_record_free. A failure to store a record is noted in fields of the list itself, which
 * needs no memory, and comes out ahead of the queue. A list has to be reset before its first use.
 */
#include "libs/lulcommon/lul_diag.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/lulcommon/lul_text.h"
#include "libs/lulcommon/nrb_reader.h"

namespace {

char *format_text(const char *format, ...) COMPAT_PRINTF_LIKE(1, 2);

// The result is released with free, like the other texts of a record; null means that formatting
// failed.
char *format_text(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = nrb_format_text(format, args);
    va_end(args);
    return text;
}

// Frees the texts but not the record. The pointers are cleared so that a second call does no harm.
void free_texts(lul_diag_record *record)
{
    free(record->text);
    free(record->message);
    free(record->record_text);
    record->text = nullptr;
    record->message = nullptr;
    record->record_text = nullptr;
}

// A fresh record with the "not answered" values of the conversion fields.
lul_diag_record blank_record(int32_t kind)
{
    lul_diag_record r;
    // Zeroing makes the text pointers null, so free_texts can run on a record that is filled in
    // just partly.
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.is_error = 1;
    r.record_offset = -1;
    r.record_number = -1;
    r.column_number = -1;
    r.char_offset = -1;
    return r;
}

// Appends the record, which owns its texts; on failure they are freed.
int append_owned(lul_diag *diag, lul_diag_record *record, const char *file, int line)
{
    // The list keeps a copy of the struct with the same text pointers, so after success the caller
    // must not free them. After a failure the place noted is the one the caller passed in.
    if (lul_diag_append(diag, record) == 0)
        return 0;
    free_texts(record);
    lul_diag_internal(diag, file, line);
    return -1;
}

void copy_state(char out[7], const char *sqlstate)
{
    // strncpy does not terminate a text of 6 or more characters; the seventh byte, zeroed here,
    // does.
    memset(out, 0, 7);
    if (sqlstate)
        strncpy(out, sqlstate, 6);
}

// Returns the full length whatever fits, so a caller can ask for the size with a null buffer.
// "abcdef" into 4 bytes stores "abc" and returns 6. A null text counts as empty.
int copy_cut(const char *text, char *buffer, int size)
{
    int length = text ? int(strlen(text)) : 0;
    if (buffer && size > 0) {
        int n = length < size ? length : size - 1;
        if (n > 0)
            memcpy(buffer, text, size_t(n));
        buffer[n] = '\0';
    }
    return length;
}

} // namespace

// Unpacks a code of two characters and four hexadecimal digits from one integer. With 0x32340A1F,
// bits 16 to 23 give '4', bits 24 to 31 give '2' and the low half gives "0A1F": "420A1F". When the
// upper half is 0 there is no such code and the result is empty.
void lul_diag_server_code(int32_t native_error, char code[7])
{
    // Unsigned, so that the shifts bring in zeros for a negative number.
    uint32_t n = uint32_t(native_error);
    memset(code, 0, 7);
    if ((n >> 16) == 0)
        return;
    code[0] = char((n >> 16) & 0xFF);
    code[1] = char((n >> 24) & 0xFF);
    // Size 5 is four digits and the terminator, which fills the 7 bytes exactly.
    compat_snprintf(code + 2, 5, "%04X", unsigned(n & 0xFFFF));
}

// Recognises the notice that records were dropped and reads its counts. "120 dropped, 30 of them
// rejected import records" after the fixed words gives 120 and 30; without the second number
// sscanf returns 1 and rejected stays 0. With result 0 both counts are 0.
int lul_diag_dropped_records(const char *sqlstate, const char *message, int64_t *dropped, int64_t *rejected)
{
    static const char kTooMany[] = "Too many diagnostic records: ";
    *dropped = *rejected = 0;
    const char *text = sqlstate && message && strcmp(sqlstate, "01000") == 0 ? strstr(message, kTooMany) : nullptr;
    if (!text)
        return 0;
    long long all = 0, imports = 0;
    int got = sscanf(text + sizeof kTooMany - 1, "%lld dropped, %lld of them rejected import records", &all,
                     &imports);
    if (got < 1 || all <= 0)
        return 0;
    *dropped = all;
    *rejected = got == 2 ? imports : 0;
    return 1;
}

// Forgets the records without freeing them, so it suits a new list; one that holds records needs
// lul_diag_clear.
void lul_diag_reset(lul_diag *diag)
{
    diag->internal_error = 0;
    diag->internal_file = nullptr;
    diag->internal_line = 0;
    diag->head = nullptr;
    diag->tail = nullptr;
}

// Allocates nothing, so it works when memory has run out. The file name is kept as a pointer and
// must outlive the list. A later failure replaces an earlier one that was not read yet.
void lul_diag_internal(lul_diag *diag, const char *file, int line)
{
    diag->internal_error = 1;
    diag->internal_file = file;
    diag->internal_line = line;
}

// Copies the struct but not its texts: they belong to the list after success and stay with the
// caller after -1.
int lul_diag_append(lul_diag *diag, const lul_diag_record *record)
{
    lul_diag_record *node = static_cast<lul_diag_record *>(malloc(sizeof *node));
    if (!node) {
        LUL_DIAG_INTERNAL(diag);
        return -1;
    }
    *node = *record;
    node->next = nullptr;
    if (diag->tail)
        diag->tail->next = node;
    else
        diag->head = node;
    diag->tail = node;
    return 0;
}

// The error number comes by value, so the allocations made here cannot change it as they could
// change errno.
int lul_diag_system_error(lul_diag *diag, int error_number, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = nrb_format_text(format, args);
    va_end(args);
    if (!text) {
        LUL_DIAG_INTERNAL(diag);
        return -1;
    }
    lul_diag_record r = blank_record(LUL_DIAG_SYSTEM);
    r.sys_errno = error_number;
    r.text = text;
    return append_owned(diag, &r, __FILE_NAME__, __LINE__);
}

// Shared by lul_diag_error and lul_diag_warning. It uses up args, and va_end is left to the
// caller.
int lul_diag_message(lul_diag *diag, int warning, const char *format, va_list args)
{
    char *text = nrb_format_text(format, args);
    if (!text) {
        LUL_DIAG_INTERNAL(diag);
        return -1;
    }
    lul_diag_record r = blank_record(LUL_DIAG_MESSAGE);
    r.is_error = warning ? 0 : 1;
    r.text = text;
    return append_owned(diag, &r, __FILE_NAME__, __LINE__);
}

int lul_diag_error(lul_diag *diag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = lul_diag_message(diag, 0, format, args);
    va_end(args);
    return rc;
}

int lul_diag_warning(lul_diag *diag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = lul_diag_message(diag, 1, format, args);
    va_end(args);
    return rc;
}

int lul_diag_add_odbc_record(lul_diag *diag, int32_t native_error, const char *sqlstate, const char *message,
                             const char *context)
{
    lul_diag_record r = blank_record(LUL_DIAG_ODBC);
    lul_diag_server_code(native_error, r.server_error);
    copy_state(r.sqlstate, sqlstate);
    r.message = lul_copy_text(message);
    r.text = lul_copy_text(context);
    // A null message or context is no failure; a text that was given but could not be copied is.
    if ((message && !r.message) || (context && !r.text)) {
        free_texts(&r);
        LUL_DIAG_INTERNAL(diag);
        return -1;
    }
    return append_owned(diag, &r, __FILE_NAME__, __LINE__);
}

// Reads the diagnostics of the handles that are not null, in the order environment, connection,
// statement, and stores each with the formatted context. The result is that of the last
// SQLGetDiagRec call, normally SQL_NO_DATA, which is also the result when no handle was given.
int lul_diag_add_odbc(lul_diag *diag, void *env, void *dbc, void *stmt, const char *format, ...)
{
    char *context = nullptr;
    if (format) {
        va_list args;
        va_start(args, format);
        context = nrb_format_text(format, args);
        va_end(args);
        // The ODBC records are still collected, just without the context.
        if (!context)
            LUL_DIAG_INTERNAL(diag);
    }
    SQLRETURN last = SQL_NO_DATA;
    const struct {
        SQLSMALLINT type;
        void *handle;
    } handles[] = {{SQL_HANDLE_ENV, env}, {SQL_HANDLE_DBC, dbc}, {SQL_HANDLE_STMT, stmt}};
    for (const auto &h : handles) {
        if (!h.handle)
            continue;
        // ODBC numbers diagnostic records from 1, and the loop runs until one cannot be read.
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[8] = {0};
            SQLINTEGER native = 0;
            SQLCHAR message[500];
            SQLSMALLINT length = 0;
            message[0] = '\0';
            last = SQLGetDiagRec(h.type, static_cast<SQLHANDLE>(h.handle), i, state, &native, message,
                                 sizeof message, &length);
            // A message longer than the buffer comes cut, with a warning; the
            // records after it must not be lost for that.
            if (!SQL_SUCCEEDED(last))
                break;
            // The result can be ignored because a failure is already noted in diag. The context is
            // copied into each record, so the one original is freed after the loops.
            lul_diag_add_odbc_record(diag, native, reinterpret_cast<char *>(state),
                                     reinterpret_cast<char *>(message), context);
        }
    }
    free(context);
    return last;
}

int lul_diag_add_conversion(lul_diag *diag, int32_t native_error, const char *sqlstate, const char *message,
                            const char *record_text, int32_t record_text_length, int64_t record_offset,
                            int64_t record_number, int32_t column_number, int32_t char_offset)
{
    lul_diag_record r = blank_record(LUL_DIAG_CONVERSION);
    lul_diag_server_code(native_error, r.server_error);
    copy_state(r.sqlstate, sqlstate);
    r.message = lul_copy_text(message);
    // A negative length counts as 0. The extra byte keeps the malloc size above 0, so a null
    // result can mean nothing but lack of memory.
    if (record_text_length < 0)
        record_text_length = 0;
    r.record_text = static_cast<char *>(malloc(size_t(record_text_length) + 1));
    if ((message && !r.message) || !r.record_text) {
        free_texts(&r);
        LUL_DIAG_INTERNAL(diag);
        return -1;
    }
    // With length 0 record_text may be null, and memcpy must not be given a null pointer.
    if (record_text_length > 0)
        memcpy(r.record_text, record_text, size_t(record_text_length));
    r.record_text[record_text_length] = '\0';
    r.record_text_length = record_text_length;
    r.record_offset = record_offset;
    r.record_number = record_number;
    r.column_number = column_number;
    r.char_offset = char_offset;
    return append_owned(diag, &r, __FILE_NAME__, __LINE__);
}

// Types from 3 up count as errors, lower ones as warnings. A null text is stored as an empty one,
// so a null r.text means a failed copy.
int lul_diag_add_numbered(lul_diag *diag, int32_t number, int32_t type, const char *text)
{
    lul_diag_record r = blank_record(LUL_DIAG_MESSAGE);
    r.is_error = type >= 3 ? 1 : 0;
    r.number = number;
    r.type = type;
    r.text = lul_copy_text(text ? text : "");
    if (!r.text) {
        LUL_DIAG_INTERNAL(diag);
        return -1;
    }
    return append_owned(diag, &r, __FILE_NAME__, __LINE__);
}

// Returns 1 with a record that the caller now owns, 0 when nothing is left. A noted internal
// failure comes first, once, and leaves the queue untouched. Its text can be null if formatting
// fails as well; the reading functions take that as empty.
int lul_diag_next(lul_diag *diag, lul_diag_record *record)
{
    if (diag->internal_error) {
        *record = blank_record(LUL_DIAG_SYSTEM);
        record->sys_errno = 12;
        record->text = format_text("%s:%d", diag->internal_file ? diag->internal_file : "?", diag->internal_line);
        diag->internal_error = 0;
        return 1;
    }
    lul_diag_record *node = diag->head;
    if (!node)
        return 0;
    diag->head = node->next;
    // Without this the next append would write through a pointer to the node freed below.
    if (!diag->head)
        diag->tail = nullptr;
    *record = *node;
    record->next = nullptr;
    // Frees the node alone; its texts live on in the caller's copy.
    free(node);
    return 1;
}

// Draining through lul_diag_next also removes a noted internal failure.
void lul_diag_clear(lul_diag *diag)
{
    lul_diag_record r;
    while (lul_diag_next(diag, &r))
        lul_diag_record_free(&r);
}

// Relinks the nodes instead of copying them, so it cannot run out of memory. The moved records
// follow those already in the target, and from is left empty and ready for use. An internal
// failure noted in from replaces one in to.
void lul_diag_move(lul_diag *from, lul_diag *to)
{
    if (from->head) {
        if (to->tail)
            to->tail->next = from->head;
        else
            to->head = from->head;
        to->tail = from->tail;
    }
    if (from->internal_error)
        lul_diag_internal(to, from->internal_file, from->internal_line);
    from->head = from->tail = nullptr;
    from->internal_error = 0;
}

// The struct itself stays with the caller, often as a local variable.
void lul_diag_record_free(lul_diag_record *record)
{
    free_texts(record);
    record->record_text_length = 0;
}

int32_t lul_diag_record_kind(const lul_diag_record *record)
{
    return record->kind;
}

int32_t lul_diag_record_is_error(const lul_diag_record *record)
{
    return record->is_error;
}

int32_t lul_diag_record_sys_errno(const lul_diag_record *record)
{
    return record->sys_errno;
}

void lul_diag_record_server_error(const lul_diag_record *record, char buffer[7])
{
    memcpy(buffer, record->server_error, 7);
    buffer[6] = '\0';
}

void lul_diag_record_sqlstate(const lul_diag_record *record, char buffer[7])
{
    memcpy(buffer, record->sqlstate, 7);
    buffer[6] = '\0';
}

int lul_diag_record_text(const lul_diag_record *record, char *buffer, int size)
{
    return copy_cut(record->text, buffer, size);
}

int lul_diag_record_message(const lul_diag_record *record, char *buffer, int size)
{
    return copy_cut(record->message, buffer, size);
}

// Unlike the other texts this one is raw data: it may contain zero bytes, fills the buffer up to
// size and gets no terminator. The full length is returned, so the caller takes the smaller of
// that and size as the bytes stored.
int lul_diag_record_record_text(const lul_diag_record *record, char *buffer, int size)
{
    int length = record->record_text ? record->record_text_length : 0;
    int n = length < size ? length : size;
    if (buffer && n > 0)
        memcpy(buffer, record->record_text, size_t(n));
    return length;
}

int64_t lul_diag_record_record_offset(const lul_diag_record *record)
{
    return record->record_offset;
}

int64_t lul_diag_record_record_number(const lul_diag_record *record)
{
    return record->record_number;
}

int32_t lul_diag_record_column_number(const lul_diag_record *record)
{
    return record->column_number;
}

int32_t lul_diag_record_char_offset(const lul_diag_record *record)
{
    return record->char_offset;
}

// Joins text and message with a line feed, which is there even when one of them is missing. "ctx"
// and "failed" return 10; a buffer of 8 gets "ctx", the line feed, "fai" and the terminator.
int lul_diag_record_full_text(const lul_diag_record *record, char *buffer, int size)
{
    int text_length = record->text ? int(strlen(record->text)) : 0;
    int message_length = record->message ? int(strlen(record->message)) : 0;
    if (buffer && size > 0) {
        int used = 0;
        auto put = [&](const char *s, int n) {
            // One byte stays reserved for the terminator. Once the buffer is full room is 0 and
            // later parts add nothing.
            int room = size - 1 - used;
            if (n > room)
                n = room;
            if (n > 0) {
                memcpy(buffer + used, s, size_t(n));
                used += n;
            }
        };
        put(record->text, text_length);
        put("\n", 1);
        put(record->message, message_length);
        buffer[used] = '\0';
    }
    return text_length + message_length + 1;
}
