// Import/export library: ODBC diagnostics as numbered messages, the list of
// records the server rejected, text builders and the growable block buffer.
#pragma once

#include "libs/ie/iemessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Driver diagnostic fields of an import error record.
enum : int16_t {
    QV7_DIAG_IMPORT_RECORD_OFFSET = -1251, // 8 bytes
    QV7_DIAG_IMPORT_RECORD_NUMBER = -1252, // 8 bytes
    QV7_DIAG_IMPORT_RECORD_TEXT = -1253,   // the record's raw bytes
};

// Posts the diagnostics of the statement, then of the handle's connection
// and environment: an import error record becomes message 360 with its
// record number, offset and text (captured into rejected when given, or
// taken by the handle's kind as TakeServerRejection tells, rejects.h), the
// driver's count of the import error records it did not keep message 361,
// anything else message 102 with the context. With a count pointer, which
// receives the number of rejected records, the result is 0 when there were
// records and every one was a captured import error record or such a count
// (so the caller may go on), else -4; without one always -4.
int16_t ReportDiagnostics(ImpExpHandle *handle, const char *context, SQLHSTMT stmt, int32_t *import_errors,
                          RejectedRecordList *rejected);
int16_t ReportStatementError(ImpExpHandle *handle, const char *context, SQLHSTMT stmt);
int16_t ReportError(ImpExpHandle *handle, const char *context);
int16_t ReportImportErrors(ImpExpHandle *handle, const char *context, int32_t *import_errors,
                           RejectedRecordList *rejected);

// The first diagnostic record of a handle, read without consuming it (a
// report afterwards still sees it). False when there is none.
struct FirstDiag {
    char state[6];
    int32_t native;
    char message[256];
};
bool ReadFirstDiag(SQLSMALLINT handle_type, SQLHANDLE handle, FirstDiag *diag);
// Whether the record's SQLSTATE is state (an ODBC 3 state) or the state an
// ODBC 2 session gets for it (S0001 for 42S01, S0002 for 42S02, S0021 for
// 42S21, 37000 for 42000): the library's sessions are ODBC 2 sessions.
bool DiagStateIs(const FirstDiag &diag, const char *state);

// Posts the import error records among the statement's diagnostics as
// message 360, captured into rejected when given (and the driver's count of
// those it did not keep as message 361), and passes over the others: what
// an execution that succeeded with information carries. Returns the number
// of rejected records, or -1 after message 102 when the driver failed to
// hand them out.
int32_t CaptureImportErrors(ImpExpHandle *handle, SQLHSTMT stmt, RejectedRecordList *rejected);

// True when the native error's letters are I and E.
bool IsImportErrorCode(int32_t native_error);
// The text after its leading bracketed tags and one blank.
const char *SkipBracketPrefixes(const char *text);

void RejectedListInit(RejectedRecordList *list);
// 0, or -1 when memory runs out (the list is unchanged).
int32_t RejectedListAppend(RejectedRecordList *list, int64_t record_number, int64_t record_offset, const void *bytes,
                           int32_t length);
void RejectedListFree(RejectedRecordList *list);

// New malloc'ed texts; null when memory runs out.
char *JoinWithBlank(const char *first, const char *second);

template <typename... A>
char *FormatAlloc(const char *format, const A &...args)
{
    std::string text;
    try {
        text = FormatText(format, args...);
    } catch (...) {
        return nullptr;
    }
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (copy)
        memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The block buffer of a descriptor: values little-endian whatever the
// machine. Growth failures post message 101 and return its status.
int16_t BlockBufferInit(ImpExpHandle *handle, FileDesc *file);
int16_t BlockBufferPutWord(ImpExpHandle *handle, FileDesc *file, uint32_t value);
int16_t BlockBufferPutShort(ImpExpHandle *handle, FileDesc *file, uint16_t value);
int16_t BlockBufferPutByte(ImpExpHandle *handle, FileDesc *file, uint8_t value);
int16_t BlockBufferPutBytes(ImpExpHandle *handle, FileDesc *file, const void *bytes, int32_t count);
int16_t BlockBufferPadWord(ImpExpHandle *handle, FileDesc *file);
// -4 when a block is open; else notes the type and start and appends the
// type word and two zero words (length and checksum, filled at the close).
int16_t BlockBufferBeginBlock(ImpExpHandle *handle, FileDesc *file, int32_t type);
