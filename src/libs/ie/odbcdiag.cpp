// ODBC diagnostics as numbered messages, and the records a server rejected.
#include "libs/ie/iediag.h"
#include "libs/ie/rejects.h"

#include <sqlext.h>

#include <cstring>
#include <vector>

#include "libs/lulcommon/lul_diag.h"
#include "libs/lulcommon/lul_execdiag.h"

namespace {

struct DiagRecordText {
    SQLCHAR state[6];
    SQLINTEGER native;
    SQLCHAR message[256];
};

SQLRETURN read_record(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT n, DiagRecordText *r)
{
    memset(r, 0, sizeof *r);
    SQLSMALLINT length = 0;
    return SQLGetDiagRec(type, handle, n, r->state, &r->native, r->message, sizeof r->message, &length);
}

const char *state_of(const DiagRecordText &r) { return reinterpret_cast<const char *>(r.state); }
const char *message_of(const DiagRecordText &r)
{
    return SkipBracketPrefixes(reinterpret_cast<const char *>(r.message));
}

int64_t read_int64_field(SQLHSTMT stmt, SQLSMALLINT n, SQLSMALLINT field)
{
    int64_t value = -1;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_STMT, stmt, n, field, &value, sizeof value, &length);
    return SQL_SUCCEEDED(rc) ? value : -1;
}

// The rejected record's raw bytes, asked again with room for all of them
// when the first answer was cut. False when the driver gave none.
bool read_record_text(SQLHSTMT stmt, SQLSMALLINT n, std::vector<char> &bytes, int32_t &length)
{
    bytes.assign(1000, 0);
    SQLSMALLINT got = 0;
    SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_STMT, stmt, n, QV7_DIAG_IMPORT_RECORD_TEXT, bytes.data(),
                                   static_cast<SQLSMALLINT>(bytes.size()), &got);
    if (rc == SQL_SUCCESS_WITH_INFO && got >= static_cast<SQLSMALLINT>(bytes.size())) {
        // A buffer length is 16 bits wide: that is as much as can be asked for.
        bytes.assign(got < 32767 ? static_cast<size_t>(got) + 1 : 32767, 0);
        rc = SQLGetDiagField(SQL_HANDLE_STMT, stmt, n, QV7_DIAG_IMPORT_RECORD_TEXT, bytes.data(),
                             static_cast<SQLSMALLINT>(bytes.size()), &got);
    }
    if (!SQL_SUCCEEDED(rc) || got < 0)
        return false;
    length = got < static_cast<SQLSMALLINT>(bytes.size()) ? got : static_cast<int32_t>(bytes.size());
    return true;
}

// The records of a statement one by one. Right after the execution of an
// import, when the driver hands them out, they are the execution's records,
// every one of them (lul_execdiag.h); otherwise those of the diagnostic
// list, which keeps a bounded number.
class StatementRecords {
public:
    StatementRecords(SQLHSTMT stmt, bool of_execution) : stmt_(stmt), execution_(of_execution) {}

    // False when no record is left, or when the driver failed to hand one
    // out (failed()).
    bool next(DiagRecordText *r)
    {
        if (!execution_) {
            if (++n_ <= 0)
                return false;
            SQLRETURN rc = read_record(SQL_HANDLE_STMT, stmt_, n_, r);
            return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
        }
        const int got = lul_exec_diag_next(stmt_, &diag_);
        failed_ = got < 0;
        if (got != 1)
            return false;
        memset(r, 0, sizeof *r);
        memcpy(r->state, diag_.head.sqlstate, 5);
        r->native = diag_.head.native_error;
        // As much of the message as the buffer given SQLGetDiagRec holds.
        lul_exec_diag_message(&diag_, reinterpret_cast<char *>(r->message), sizeof r->message);
        return true;
    }

    // The import fields of the record read last; -1 when unknown.
    int64_t number() const
    {
        return execution_ ? diag_.head.record_number : read_int64_field(stmt_, n_, QV7_DIAG_IMPORT_RECORD_NUMBER);
    }
    int64_t offset() const
    {
        return execution_ ? diag_.head.record_offset : read_int64_field(stmt_, n_, QV7_DIAG_IMPORT_RECORD_OFFSET);
    }
    // Its raw bytes; false when it has none.
    bool text(std::vector<char> &bytes, int32_t &length) const
    {
        if (!execution_)
            return read_record_text(stmt_, n_, bytes, length);
        if (!diag_.record_text)
            return false;
        length = diag_.head.record_text_length;
        bytes.assign(diag_.record_text, diag_.record_text + length + 1);
        return true;
    }

    bool failed() const { return failed_; }

private:
    SQLHSTMT stmt_;
    bool execution_;
    SQLSMALLINT n_ = 0;
    lul_exec_diag diag_;
    bool failed_ = false;
};

// Whether the statement's records are taken as its last execution's: right
// after the execution of an import, on the handle's statement, whose driver
// was found to hand them out.
bool of_execution(const ImpExpHandle *handle, SQLHSTMT stmt) { return handle->execution_diags && stmt == handle->stmt; }

// Message 102 for records the driver failed to hand out: they cannot be
// told, and the step does not pass for one that lost none.
int16_t post_lost_records(ImpExpHandle *handle, const char *context)
{
    return IssueMessage(handle, 102,
                        FormatText("%s\nThe ODBC driver failed to hand out the diagnostics of the import", context));
}

// Message 360 for the import error record read last, its bytes captured
// into rejected when given. True when the record was captured.
bool post_import_record(ImpExpHandle *handle, const StatementRecords &records, const DiagRecordText &r,
                        RejectedRecordList *rejected, std::vector<char> &bytes)
{
    std::string text = FormatText("[%s]: %s", state_of(r), message_of(r));
    int64_t number = records.number();
    int64_t offset = records.offset();
    int32_t length = 0;
    bool captured = false;
    const bool have_text = records.text(bytes, length);
    const ServerRejection rejection = {number, offset, have_text ? bytes.data() : nullptr, have_text ? length : 0,
                                       text.c_str()};
    if (TakeServerRejection(handle, rejection))
        return true;
    if (have_text) {
        if (!rejected) {
            captured = true;
        } else if (RejectedListAppend(rejected, number, offset, bytes.data(), length) == 0) {
            captured = true;
            ++handle->error_records;
        } else {
            IssueMessage(handle, 101);
        }
    }
    IssueMessage(handle, 360, number, offset, text);
    return captured;
}

// The record with which the driver ends a list too long to keep: the
// rejected import records it dropped are posted as message 361, which has
// no place in the input to name, and counted with the handle's rejected
// records where those it kept would be (taken by the handle's kind, or
// captured into rejected). False for any other record; *others tells
// whether it dropped records of other kinds too.
bool post_dropped_records(ImpExpHandle *handle, const DiagRecordText &r, RejectedRecordList *rejected,
                          int64_t *rejected_count, bool *others)
{
    int64_t dropped = 0, imports = 0;
    if (!lul_diag_dropped_records(state_of(r), reinterpret_cast<const char *>(r.message), &dropped, &imports))
        return false;
    *rejected_count = imports;
    *others = dropped > imports;
    if (imports > 0) {
        if (rejected || TakesServerRejections(handle))
            handle->error_records += imports;
        const RecordLocation nowhere = {-1, -1, -1};
        handle->message_location = &nowhere;
        IssueMessage(handle, 361, static_cast<long long>(imports));
        handle->message_location = nullptr;
    }
    return true;
}

} // namespace

bool ReadFirstDiag(SQLSMALLINT handle_type, SQLHANDLE handle, FirstDiag *diag)
{
    memset(diag, 0, sizeof *diag);
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, 1, reinterpret_cast<SQLCHAR *>(diag->state), &native,
                                 reinterpret_cast<SQLCHAR *>(diag->message), sizeof diag->message, &length);
    diag->native = native;
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

bool DiagStateIs(const FirstDiag &diag, const char *state)
{
    static const char *const odbc2[][2] = {
        {"42S01", "S0001"}, {"42S02", "S0002"}, {"42S21", "S0021"}, {"42S22", "S0022"}, {"42000", "37000"}};
    if (strcmp(diag.state, state) == 0)
        return true;
    for (const auto &pair : odbc2)
        if (strcmp(pair[0], state) == 0 && strcmp(diag.state, pair[1]) == 0)
            return true;
    return false;
}

int32_t CaptureImportErrors(ImpExpHandle *handle, SQLHSTMT stmt, RejectedRecordList *rejected)
{
    int32_t captured = 0;
    DiagRecordText r;
    std::vector<char> bytes;
    StatementRecords records(stmt, of_execution(handle, stmt));
    while (records.next(&r)) {
        int64_t counted = 0;
        bool other_kinds = false;
        if (post_dropped_records(handle, r, rejected, &counted, &other_kinds))
            captured += static_cast<int32_t>(counted);
        else if (IsImportErrorCode(r.native) && post_import_record(handle, records, r, rejected, bytes))
            ++captured;
    }
    if (records.failed()) {
        post_lost_records(handle, "an import request");
        return -1;
    }
    return captured;
}

bool IsImportErrorCode(int32_t native_error) { return (static_cast<uint32_t>(native_error) >> 16) == 0x4549; }

const char *SkipBracketPrefixes(const char *text)
{
    int depth = 0;
    while (*text && (*text == '[' || depth > 0)) {
        if (*text == '[')
            ++depth;
        else if (*text == ']')
            --depth;
        ++text;
    }
    if (*text == ' ')
        ++text;
    return text;
}

int16_t ReportDiagnostics(ImpExpHandle *handle, const char *context, SQLHSTMT stmt, int32_t *import_errors,
                          RejectedRecordList *rejected)
{
    if (!handle)
        return IMPEXP_ERROR;
    if (!context)
        context = "";
    int32_t seen = 0;
    int32_t captured = 0;
    int32_t rejected_count = 0;
    DiagRecordText r;
    std::vector<char> bytes;
    StatementRecords records(stmt, import_errors && of_execution(handle, stmt));
    while (records.next(&r)) {
        ++seen;
        int64_t counted = 0;
        bool other_kinds = false;
        if (post_dropped_records(handle, r, rejected, &counted, &other_kinds)) {
            rejected_count += static_cast<int32_t>(counted);
            if (!other_kinds) {
                ++captured;
                continue;
            }
        }
        if (!IsImportErrorCode(r.native)) {
            IssueMessage(handle, 102, FormatText("%s\n[%s]: %s", context, state_of(r), message_of(r)));
            continue;
        }
        ++rejected_count;
        if (post_import_record(handle, records, r, rejected, bytes))
            ++captured;
    }
    if (records.failed()) {
        ++seen;
        post_lost_records(handle, context);
    }
    SQLHANDLE others[2] = {handle->dbc, handle->env};
    SQLSMALLINT types[2] = {SQL_HANDLE_DBC, SQL_HANDLE_ENV};
    for (int k = 0; k < 2; ++k) {
        if (!others[k])
            continue;
        for (SQLSMALLINT n = 1; read_record(types[k], others[k], n, &r) == SQL_SUCCESS; ++n) {
            ++seen;
            IssueMessage(handle, 102, FormatText("%s\n[%s]: %s", context, state_of(r), message_of(r)));
        }
    }
    if (seen == 0)
        IssueMessage(handle, 102, "\nNo error message returned from server");
    if (!import_errors)
        return IMPEXP_ERROR;
    *import_errors = rejected_count;
    // A failure without any record is a failure, not a batch of rejected records.
    return seen > 0 && captured == seen ? IMPEXP_SUCCESS : IMPEXP_ERROR;
}

int16_t ReportStatementError(ImpExpHandle *handle, const char *context, SQLHSTMT stmt)
{
    return ReportDiagnostics(handle, context, stmt, nullptr, nullptr);
}

int16_t ReportError(ImpExpHandle *handle, const char *context)
{
    return ReportStatementError(handle, context, handle->stmt);
}

int16_t ReportImportErrors(ImpExpHandle *handle, const char *context, int32_t *import_errors,
                           RejectedRecordList *rejected)
{
    return ReportDiagnostics(handle, context, handle->stmt, import_errors, rejected);
}

// ---- rejected records ------------------------------------------------------------------

void RejectedListInit(RejectedRecordList *list)
{
    list->records = nullptr;
    list->count = 0;
    list->capacity = 0;
}

int32_t RejectedListAppend(RejectedRecordList *list, int64_t record_number, int64_t record_offset, const void *bytes,
                           int32_t length)
{
    if (length < 0)
        return -1;
    if (list->count >= list->capacity) {
        int64_t capacity = 2 * static_cast<int64_t>(list->capacity);
        if (capacity <= list->count)
            capacity = list->count + 10;
        if (capacity > INT32_MAX / static_cast<int64_t>(sizeof(RejectedRecord)))
            return -1;
        void *grown = realloc(list->records, sizeof(RejectedRecord) * static_cast<size_t>(capacity));
        if (!grown)
            return -1;
        list->records = static_cast<RejectedRecord *>(grown);
        list->capacity = static_cast<int32_t>(capacity);
    }
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!copy)
        return -1;
    if (length > 0)
        memcpy(copy, bytes, static_cast<size_t>(length));
    copy[length] = '\0';
    list->records[list->count++] = {record_number, record_offset, copy, length};
    return 0;
}

void RejectedListFree(RejectedRecordList *list)
{
    for (int32_t i = 0; i < list->count; ++i)
        free(list->records[i].text);
    free(list->records);
    RejectedListInit(list);
}

char *JoinWithBlank(const char *first, const char *second)
{
    size_t a = strlen(first), b = strlen(second);
    char *text = static_cast<char *>(malloc(a + b + 2));
    if (!text)
        return nullptr;
    memcpy(text, first, a);
    text[a] = ' ';
    memcpy(text + a + 1, second, b + 1);
    return text;
}
