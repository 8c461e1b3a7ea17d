// Statements: SQLPrepare, SQLExecDirect, SQLExecute, cursor names,
// SQLCancel, and the result description (SQLNumResultCols,
// SQLDescribeCol, SQLColAttribute).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "libs/nrvodbc/ber.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/execute.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/params.h"
#include "libs/nrvodbc/resultdesc.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Typed as a pointer because it closes the mixed argument lists given to trace_call: a bare 0 in
// such a list is an int, which need not have the width of a pointer.
const char *const kEnd = nullptr;

// The 1 asks check_stmt_handle for the clearing check, which SQLCancel avoids by passing 0. On
// null there is no record to post a diagnostic on, so the failure only reaches the debug log and
// callers turn it into SQL_INVALID_HANDLE.
StmtRecord *valid_stmt(SQLHSTMT h, const char *function)
{
    StmtRecord *stmt = check_stmt_handle(h, 1);
    if (!stmt)
        debug_log("%s called with invalid stmt handle %p\n", function, h);
    return stmt;
}

// Called twice for each API call: with entry 1 and a placeholder rc of 0 before the work, then
// with entry 0 and the real result. The statement text is input, so its show flag is 1 both times,
// unlike the output buffers traced further down.
void trace_text(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHSTMT h, const void *text, SQLINTEGER length)
{
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "StatementText", wide ? TR_WCHAR_PTR : TR_CHAR_PTR,
               1, static_cast<long long>(length), text, "TextLength", TR_INTEGER, static_cast<int>(length), kEnd);
}

// Shared body of the narrow and wide entry points. The wide flag decides how the trace and
// lclPrepare read the text pointer; nothing is converted here.
SQLRETURN prepare(const char *fn, SQLHSTMT h, const void *text, SQLINTEGER length, int wide)
{
    trace_text(fn, 1, 0, wide, h, text, length);
    SQLRETURN rc;
    StmtRecord *stmt = valid_stmt(h, "SQLPrepare");
    if (!stmt) {
        rc = SQL_INVALID_HANDLE;
    } else {
        // The lock is taken only after the handle has proved valid, since stmt_lock_owner needs a
        // record to choose the mutex from. It ends with this block, so the exit trace is written
        // without it.
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        rc = lclPrepare(stmt, text, length, wide);
    }
    trace_text(fn, 0, rc, wide, h, text, length);
    return rc;
}

// Unlike prepare, this takes no lock: exec_direct_entry receives the statement unlocked, so any
// locking the execution needs has to happen inside it. Wrapping the call in a lock here would
// change what that function can assume.
SQLRETURN exec_direct(const char *fn, SQLHSTMT h, const void *text, SQLINTEGER length, int wide)
{
    trace_text(fn, 1, 0, wide, h, text, length);
    StmtRecord *stmt = valid_stmt(h, "SQLExecDirect");
    SQLRETURN rc = stmt ? exec_direct_entry(stmt, text, length, wide) : SQL_INVALID_HANDLE;
    trace_text(fn, 0, rc, wide, h, text, length);
    return rc;
}

void trace_set_cursor(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHSTMT h, const void *name,
                      SQLSMALLINT length)
{
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "CursorName", wide ? TR_WCHAR_PTR : TR_CHAR_PTR, 1,
               static_cast<long long>(length), name, "NameLength", TR_SMALLINT, static_cast<int>(length), kEnd);
}

// Follows the same steps as prepare: entry trace, handle check, work under the statement's lock,
// exit trace. An invalid handle still gets its exit trace, with SQL_INVALID_HANDLE as the result.
SQLRETURN set_cursor_name(const char *fn, SQLHSTMT h, const void *name, SQLSMALLINT length, int wide)
{
    trace_set_cursor(fn, 1, 0, wide, h, name, length);
    SQLRETURN rc;
    StmtRecord *stmt = valid_stmt(h, "SQLSetCursorName");
    if (!stmt) {
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        rc = lclSetCursorName(stmt, name, length, wide);
    }
    trace_set_cursor(fn, 0, rc, wide, h, name, length);
    return rc;
}

void trace_get_cursor(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHSTMT h, const void *name,
                      SQLSMALLINT buflen, SQLSMALLINT *length)
{
    // The name is an output, so its contents are shown only on exit and only when the buffer has
    // room; on entry the buffer holds whatever the application left there. SQL_NTS makes the trace
    // read up to the terminator, because buflen is the capacity and not the length of the name.
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "CursorName", wide ? TR_WCHAR_PTR : TR_CHAR_PTR,
               !entry && buflen > 0, static_cast<long long>(SQL_NTS), name, "BufferLength", TR_SMALLINT,
               static_cast<int>(buflen), "NameLength", TR_SMALLINT_PTR, entry ? 0 : 1, length, kEnd);
}

SQLRETURN get_cursor_name(const char *fn, SQLHSTMT h, void *name, SQLSMALLINT buflen, SQLSMALLINT *length, int wide)
{
    trace_get_cursor(fn, 1, 0, wide, h, name, buflen, length);
    SQLRETURN rc;
    StmtRecord *stmt = valid_stmt(h, "SQLGetCursorName");
    if (!stmt) {
        rc = SQL_INVALID_HANDLE;
    } else {
        // The copy into the application's buffer happens under this lock too, so a
        // SQLSetCursorName that uses the same mutex cannot change the name halfway through.
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        rc = lclGetCursorName(stmt, name, buflen, length, wide);
    }
    trace_get_cursor(fn, 0, rc, wide, h, name, buflen, length);
    return rc;
}

void trace_describe(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHSTMT h, SQLUSMALLINT column,
                    const void *name, SQLSMALLINT buflen, SQLSMALLINT *name_length, SQLSMALLINT *type,
                    SQLULEN *size, SQLSMALLINT *digits, SQLSMALLINT *nullable)
{
    // One flag for all the outputs: 0 on entry, when what they point to is not filled in yet, and
    // 1 on exit. The column name also needs a buffer length above 0, while the column number and
    // buffer length are inputs and are shown both times.
    const int show = entry ? 0 : 1;
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "ColumnNumber", TR_SMALLINT,
               static_cast<int>(column), "ColumnName", wide ? TR_WCHAR_PTR : TR_CHAR_PTR, show && buflen > 0,
               static_cast<long long>(SQL_NTS), name, "BufferLength", TR_SMALLINT, static_cast<int>(buflen),
               "NameLength", TR_SMALLINT_PTR, show, name_length, "DataType", TRT(TR_SMALLINT_PTR, TRN_SQL_TYPE),
               show, type, "ColumnSize", TR_LEN_PTR, show, size, "DecimalDigits", TR_SMALLINT_PTR, show, digits,
               "Nullable", TR_SMALLINT_PTR, show, nullable, kEnd);
}

SQLRETURN describe(const char *fn, SQLHSTMT h, SQLUSMALLINT column, void *name, SQLSMALLINT buflen,
                   SQLSMALLINT *name_length, SQLSMALLINT *type, SQLULEN *size, SQLSMALLINT *digits,
                   SQLSMALLINT *nullable, int wide)
{
    trace_describe(fn, 1, 0, wide, h, column, name, buflen, name_length, type, size, digits, nullable);
    StmtRecord *stmt = valid_stmt(h, "SQLDescribeCol");
    // No lock is taken at this level; lclDescribeCol gets the statement as it is. The cast of size
    // relies on SQLULEN being 64 bits wide, because the callee sees a uint64_t there.
    SQLRETURN rc = stmt ? lclDescribeCol(stmt, column, name, buflen, name_length, type,
                                         reinterpret_cast<uint64_t *>(size), digits, nullable, wide)
                        : SQL_INVALID_HANDLE;
    trace_describe(fn, 0, rc, wide, h, column, name, buflen, name_length, type, size, digits, nullable);
    return rc;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR *StatementText, SQLINTEGER TextLength)
{
    // The trace name carries an A that the exported name lacks, so that narrow and wide calls can
    // be told apart in the trace. The debug log, by contrast, uses the plain name for both.
    return prepare("SQLPrepareA", StatementHandle, StatementText, TextLength, 0);
}

extern "C" SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR *StatementText, SQLINTEGER TextLength)
{
    return prepare("SQLPrepareW", StatementHandle, StatementText, TextLength, 1);
}

extern "C" SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR *StatementText, SQLINTEGER TextLength)
{
    return exec_direct("SQLExecDirectA", StatementHandle, StatementText, TextLength, 0);
}

extern "C" SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR *StatementText,
                                            SQLINTEGER TextLength)
{
    return exec_direct("SQLExecDirectW", StatementHandle, StatementText, TextLength, 1);
}

// Has no text argument and therefore no wide twin, so the steps of prepare are written out here
// directly.
extern "C" SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    trace_call("SQLExecute", 1, 0, "StatementHandle", TR_HSTMT, 0, StatementHandle, kEnd);
    SQLRETURN rc;
    StmtRecord *stmt = valid_stmt(StatementHandle, "SQLExecute");
    if (!stmt) {
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        rc = lclExecute(stmt);
    }
    trace_call("SQLExecute", 0, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, kEnd);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR *CursorName, SQLSMALLINT NameLength)
{
    return set_cursor_name("SQLSetCursorNameA", StatementHandle, CursorName, NameLength, 0);
}

extern "C" SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR *CursorName,
                                               SQLSMALLINT NameLength)
{
    return set_cursor_name("SQLSetCursorNameW", StatementHandle, CursorName, NameLength, 1);
}

extern "C" SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR *CursorName, SQLSMALLINT BufferLength,
                                              SQLSMALLINT *NameLength)
{
    return get_cursor_name("SQLGetCursorNameA", StatementHandle, CursorName, BufferLength, NameLength, 0);
}

extern "C" SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR *CursorName,
                                               SQLSMALLINT BufferLength, SQLSMALLINT *NameLength)
{
    return get_cursor_name("SQLGetCursorNameW", StatementHandle, CursorName, BufferLength, NameLength, 1);
}

// Has to work while another thread is inside a call on the same statement, so it never blocks on
// the lock. Each pass of the loop looks for one of three ways out: a reply is in progress, the
// lock is free, or another thread's request is on the wire. The first and last send a cancel
// request; the middle one means nothing is running, and only local state is tidied.
extern "C" SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    trace_call("SQLCancel", 1, 0, "StatementHandle", TR_HSTMT, 0, StatementHandle, kEnd);
    SQLRETURN rc;
    // Validated without clearing: the call being cancelled may be posting
    // on this statement from another thread right now.
    StmtRecord *stmt = check_stmt_handle(StatementHandle, 0);
    if (!stmt) {
        debug_log("SQLCancel called with invalid stmt handle %p\n", StatementHandle);
        rc = SQL_INVALID_HANDLE;
    } else {
        // A call that holds the statement's lock may still be writing its
        // request, or be between two requests: waiting on the lock would
        // hold the Cancel back until that call had ended. Cancel as soon as
        // the call is on the wire instead; the request lock sends it after
        // the request being written, which the server reads first.
        WireSession *s = stmt->session;
        // Built without locking, so that try_lock below is the only attempt to take the mutex. If
        // an attempt succeeds, the destructor releases it on leaving this block; on the other two
        // ways out there is nothing to release.
        std::unique_lock<DrvMutex> lock(stmt_lock_owner(stmt), std::defer_lock);
        for (;;) {
            // Tested before the lock, so a reply that is still coming in gets a cancel request
            // even if no call holds the mutex at that moment. Trying the lock first would treat
            // such a statement as idle.
            if (s->reply_in_progress) {
                rc = request_cancel(stmt->dbc, stmt);
                break;
            }
            if (lock.try_lock()) {
                // The handle check left the diagnostics alone; with the lock held, no call under
                // the same mutex can be posting to them, so they can be cleared now.
                clear_diag_list(&stmt->diags);
                // Applies to a statement that is prepared or has a cursor open; for others the
                // cancel ends with clearing the diagnostics. It runs under the lock because it
                // changes the statement.
                if (stmt->state == STMT_CURSOR_OPEN || stmt->state == STMT_CURSOR_POSITIONED || stmt->prepared != 0)
                    release_put_data(stmt, 1);
                rc = SQL_SUCCESS;
                break;
            }
            // Reached only when the lock is held by someone else. If that holder has no request
            // out yet, the loop goes round again, and a later pass finds either the request sent
            // or the lock released.
            if (ber_request_elsewhere(s)) {
                rc = request_cancel(stmt->dbc, stmt);
                break;
            }
            // A short pause of 1/5000 of a second, so that waiting for the holder does not spin a
            // processor, while the cancel still goes out soon after the request does.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    trace_call("SQLCancel", 0, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, kEnd);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT *ColumnCount)
{
    // The flag before ColumnCount is 0 here and 1 in the exit trace, because the count is an
    // output and has no meaning until lclNumResultCols has run.
    trace_call("SQLNumResultCols", 1, 0, "StatementHandle", TR_HSTMT, 0, StatementHandle, "ColumnCount",
               TR_SMALLINT_PTR, 0, ColumnCount, kEnd);
    StmtRecord *stmt = valid_stmt(StatementHandle, "SQLNumResultCols");
    SQLRETURN rc = stmt ? lclNumResultCols(stmt, ColumnCount) : SQL_INVALID_HANDLE;
    trace_call("SQLNumResultCols", 0, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "ColumnCount",
               TR_SMALLINT_PTR, 1, ColumnCount, kEnd);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR *ColumnName,
                                            SQLSMALLINT BufferLength, SQLSMALLINT *NameLength, SQLSMALLINT *DataType,
                                            SQLULEN *ColumnSize, SQLSMALLINT *DecimalDigits, SQLSMALLINT *Nullable)
{
    return describe("SQLDescribeColA", StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength, DataType,
                    ColumnSize, DecimalDigits, Nullable, 0);
}

extern "C" SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                             SQLWCHAR *ColumnName, SQLSMALLINT BufferLength, SQLSMALLINT *NameLength,
                                             SQLSMALLINT *DataType, SQLULEN *ColumnSize, SQLSMALLINT *DecimalDigits,
                                             SQLSMALLINT *Nullable)
{
    return describe("SQLDescribeColW", StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength, DataType,
                    ColumnSize, DecimalDigits, Nullable, 1);
}

extern "C" SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                             SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                             SQLSMALLINT BufferLength, SQLSMALLINT *StringLength,
                                             SQLLEN *NumericAttribute)
{
    // Passes the raw handle on: the handle check, tracing and locking done by the other entry
    // points are not done at this level. The cast relies on SQLLEN being 64 bits wide.
    return lclColAttribute(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                           StringLength, reinterpret_cast<int64_t *>(NumericAttribute), 0);
}

extern "C" SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                              SQLSMALLINT BufferLength, SQLSMALLINT *StringLength,
                                              SQLLEN *NumericAttribute)
{
    return lclColAttribute(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                           StringLength, reinterpret_cast<int64_t *>(NumericAttribute), 1);
}
