// Results: SQLBindCol, SQLFetch, SQLFetchScroll, SQLExtendedFetch,
// SQLGetData, SQLRowCount, SQLFreeStmt, SQLCloseCursor, SQLMoreResults.
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/fetch.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Gives applications access to a statement's result: binding columns, fetching rows, reading
// single values, counting rows and closing. An entry traces its arguments, resolves the handle,
// runs an lcl worker under a lock and traces the return code. Most of this goes through
// on_statement; SQLFreeStmt does its own locking because it may destroy the statement. The workers
// keep their state in the StmtRecord, so nothing is held here between calls. kEnd closes the
// argument list of trace_call.
const char *const kEnd = nullptr;

// The function name is passed in so that the debug line tells which entry received the bad handle.
// Callers must test for null and return SQL_INVALID_HANDLE.
StmtRecord *valid_stmt(SQLHSTMT h, const char *function)
{
    StmtRecord *stmt = check_stmt_handle(h, 1);
    if (!stmt)
        debug_log("%s called with invalid stmt handle %p\n", function, h);
    return stmt;
}

// Shared by SQLBindCol and SQLGetData, which take the same arguments. The target buffer is logged
// as an address only, as its content depends on the C type.
void trace_column(const char *fn, int entry, SQLRETURN rc, SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT type,
                  SQLPOINTER value, SQLLEN buflen, SQLLEN *ind)
{
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, "ColumnNumber", TR_SMALLINT, static_cast<int>(column),
               "TargetType", TRT(TR_SMALLINT, TRN_C_TYPE), static_cast<int>(type), "TargetValuePtr", TR_POINTER, 0,
               value, "BufferLength", TR_LEN, static_cast<long long>(buflen), "StrLen_or_Ind", TR_LEN_PTR,
               entry ? 0 : 1, ind, kEnd);
}

void trace_plain(const char *fn, int entry, SQLRETURN rc, SQLHSTMT h)
{
    trace_call(fn, entry, rc, "StatementHandle", TR_HSTMT, 0, h, kEnd);
}

// Runs a worker under the statement's lock; an unknown handle is reported
// in the debug file under the entry's name.
template <typename Work>
SQLRETURN on_statement(SQLHSTMT h, const char *fn, Work work)
{
    StmtRecord *stmt = valid_stmt(h, fn);
    if (!stmt)
        return SQL_INVALID_HANDLE;
    // stmt_lock_owner picks the mutex, so this code does not assume that it is the statement's
    // own. The guard is released after work returns and must find its mutex alive, so work may not
    // destroy the mutex's owner.
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    return work(stmt);
}

} // namespace

extern "C" SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValuePtr, SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    trace_column("SQLBindCol", 1, 0, StatementHandle, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                 StrLen_or_Ind);
    // The lambda captures by reference, which is fine because on_statement runs it before
    // returning. The pointer cast needs SQLLEN to be as wide as int64_t, since the worker sees the
    // caller's variable as an eight-byte slot.
    SQLRETURN rc = on_statement(StatementHandle, "SQLBindCol", [&](StmtRecord *stmt) {
        return lclBindCol(stmt, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                          reinterpret_cast<int64_t *>(StrLen_or_Ind));
    });
    trace_column("SQLBindCol", 0, rc, StatementHandle, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                 StrLen_or_Ind);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    trace_plain("SQLFetch", 1, 0, StatementHandle);
    SQLRETURN rc = on_statement(StatementHandle, "SQLFetch", [](StmtRecord *stmt) { return lclFetch(stmt); });
    trace_plain("SQLFetch", 0, rc, StatementHandle);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                            SQLLEN FetchOffset)
{
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLFetchScroll", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "FetchOrientation",
                   TRT(TR_SMALLINT, TRN_FETCH_ORIENTATION), static_cast<int>(FetchOrientation), "FetchOffset",
                   TR_LEN, static_cast<long long>(FetchOffset), kEnd);
    };
    trace(1, 0);
    // Only the orientation reaches the worker; FetchOffset is recorded in the trace.
    SQLRETURN rc = on_statement(StatementHandle, "SQLFetchScroll",
                                [&](StmtRecord *stmt) { return lclFetchScroll(stmt, FetchOrientation); });
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT StatementHandle, SQLUSMALLINT FetchOrientation,
                                              SQLLEN FetchOffset, SQLULEN *RowCountPtr, SQLUSMALLINT *RowStatusArray)
{
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLExtendedFetch", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle,
                   "FetchOrientation", TRT(TR_SMALLINT, TRN_FETCH_ORIENTATION), static_cast<int>(FetchOrientation),
                   "FetchOffset", TR_LEN, static_cast<long long>(FetchOffset), "RowCountPtr", TR_LEN_PTR,
                   entry ? 0 : 1, RowCountPtr, "RowStatusArray", TR_POINTER, 0, RowStatusArray, kEnd);
    };
    trace(1, 0);
    // The row count goes straight into the caller's variable, seen as a uint64_t. The exit trace
    // shows that count but gives the status array as an address. As in SQLFetchScroll, the offset
    // is traced and not passed on.
    SQLRETURN rc = on_statement(StatementHandle, "SQLExtendedFetch", [&](StmtRecord *stmt) {
        return lclExtendedFetch(stmt, FetchOrientation, reinterpret_cast<uint64_t *>(RowCountPtr), RowStatusArray);
    });
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValuePtr, SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    trace_column("SQLGetData", 1, 0, StatementHandle, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                 StrLen_or_Ind);
    // Takes the same arguments as SQLBindCol but hands them to a worker that uses them during this
    // call, so the exit trace can show the indicator it stored.
    SQLRETURN rc = on_statement(StatementHandle, "SQLGetData", [&](StmtRecord *stmt) {
        return lclGetData(stmt, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                          reinterpret_cast<int64_t *>(StrLen_or_Ind));
    });
    trace_column("SQLGetData", 0, rc, StatementHandle, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                 StrLen_or_Ind);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN *RowCountPtr)
{
    // One lambda serves both traces so that their arguments cannot drift apart. The count is an
    // output, so its content is shown only when entry is 0.
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLRowCount", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "RowCountPtr",
                   TR_LEN_PTR, entry ? 0 : 1, RowCountPtr, kEnd);
    };
    trace(1, 0);
    SQLRETURN rc = on_statement(StatementHandle, "SQLRowCount", [&](StmtRecord *stmt) {
        return lclRowCount(stmt, reinterpret_cast<int64_t *>(RowCountPtr));
    });
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLFreeStmt", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "Option",
                   TRT(TR_SMALLINT, TRN_FREE_OPTION), static_cast<int>(Option), kEnd);
    };
    trace(1, 0);
    SQLRETURN rc;
    // on_statement is not used here: with SQL_DROP the worker can destroy the statement, and a
    // guard on the statement's own mutex would then unlock a mutex that no longer exists.
    StmtRecord *stmt = valid_stmt(StatementHandle, "SQLFreeStmt");
    if (!stmt) {
        rc = SQL_INVALID_HANDLE;
    } else {
        // The connection's mutex: the statement and its own mutex may be destroyed.
        std::lock_guard<DrvMutex> lock(stmt->dbc->mutex);
        // After this call stmt may be dangling. The exit trace therefore uses the caller's handle
        // as a plain value and does not go through the record.
        rc = lclFreeStmt(stmt, static_cast<int16_t>(Option));
    }
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    trace_plain("SQLCloseCursor", 1, 0, StatementHandle);
    SQLRETURN rc =
        on_statement(StatementHandle, "SQLCloseCursor", [](StmtRecord *stmt) { return lclCloseCursor(stmt); });
    trace_plain("SQLCloseCursor", 0, rc, StatementHandle);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLMoreResults(SQLHSTMT StatementHandle)
{
    trace_plain("SQLMoreResults", 1, 0, StatementHandle);
    // A statement has one result at most.
    SQLRETURN rc = on_statement(StatementHandle, "SQLMoreResults", [](StmtRecord *stmt) -> SQLRETURN {
        // Asking for more results also closes the current one. The worker's return code is
        // dropped, so the answer is SQL_NO_DATA for any valid handle. SQL_CLOSE, unlike SQL_DROP,
        // keeps the statement, so running under on_statement's lock is possible here.
        lclFreeStmt(stmt, SQL_CLOSE);
        return SQL_NO_DATA;
    });
    trace_plain("SQLMoreResults", 0, rc, StatementHandle);
    return rc;
}
