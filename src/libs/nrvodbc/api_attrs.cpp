// Connection and statement attributes: SQLSetConnectAttr(W),
// SQLGetConnectAttr(W), SQLSetStmtAttr(W), SQLGetStmtAttr(W).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/attrs.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/execdiag.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Ends the argument lists given to trace_call. The groups in such a list open with a name, a const
// char pointer, so the terminator has that same pointer type; a plain 0 would travel through the
// variable arguments as an int.
const char *const kEnd = nullptr;

// Writes one trace record for the set functions: entry is 1 with rc 0 before the work, then 0 with
// the real result after it. The value goes out as a bare pointer because, depending on the
// attribute, the application may have put an integer in it or the address of a text. Note that
// type comes before handle_name in the parameters but after it in the trace_call list.
void trace_set(const char *fn, int entry, SQLRETURN rc, int type, const char *handle_name, void *h, int rule,
               SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    trace_call(fn, entry, rc, handle_name, type, 0, h, "Attribute", TRT(TR_INTEGER, rule),
               static_cast<int>(attribute), "Value", TR_POINTER, 0, value, "StringLength", TR_INTEGER,
               static_cast<int>(length), kEnd);
}

// Counterpart of trace_set for the get functions. StringLength is an output, so the flag before
// its pointer is 0 on entry, when the application's variable holds nothing from this call, and 1
// on exit.
void trace_get(const char *fn, int entry, SQLRETURN rc, int type, const char *handle_name, void *h, int rule,
               SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER *length)
{
    trace_call(fn, entry, rc, handle_name, type, 0, h, "Attribute", TRT(TR_INTEGER, rule),
               static_cast<int>(attribute), "Value", TR_POINTER, 0, value, "BufferLength", TR_INTEGER,
               static_cast<int>(buffer_length), "StringLength", TR_INTEGER_PTR, entry ? 0 : 1, length, kEnd);
}

// Shared body of SQLSetConnectAttr and its W form. It traces the entry, checks the handle, runs
// set_connect_attr under the connection's mutex and traces the exit with the result. The invalid
// handle path falls through to the same exit trace, so an entry record is matched by an exit
// record.
SQLRETURN set_connect(const char *fn, SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                      int wide)
{
    trace_set(fn, 1, 0, TR_HDBC, "ConnectionHandle", h, TRN_CONN_ATTR, attribute, value, length);
    SQLRETURN rc;
    DbcRecord *dbc = check_dbc_handle(h, 1);
    if (!dbc) {
        debug_log("SQLSetConnectAttr called with invalid env handle %p\n", h);
        rc = SQL_INVALID_HANDLE;
    } else {
        // The handle has to be checked first, as the mutex lives in the record. The guard's scope
        // ends with this branch, so the exit trace is written after the mutex is released.
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        rc = set_connect_attr(dbc, attribute, value, length, wide);
    }
    trace_set(fn, 0, rc, TR_HDBC, "ConnectionHandle", h, TRN_CONN_ATTR, attribute, value, length);
    return rc;
}

// Same sequence as set_connect, with the output length pointer added. wide is handed to
// get_connect_attr so that it knows which character form the caller's buffer has; the traces do
// not use it.
SQLRETURN get_connect(const char *fn, SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                      SQLINTEGER *length, int wide)
{
    trace_get(fn, 1, 0, TR_HDBC, "ConnectionHandle", h, TRN_CONN_ATTR, attribute, value, buffer_length, length);
    SQLRETURN rc;
    DbcRecord *dbc = check_dbc_handle(h, 1);
    if (!dbc) {
        debug_log("SQLGetConnectAttr called with invalid env handle %p\n", h);
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        rc = get_connect_attr(dbc, attribute, value, buffer_length, length, wide);
    }
    trace_get(fn, 0, rc, TR_HDBC, "ConnectionHandle", h, TRN_CONN_ATTR, attribute, value, buffer_length, length);
    return rc;
}

// Serves both set forms for statements. There is no wide parameter, so the narrow and W exports
// behave alike here and differ in the traced function name.
SQLRETURN set_stmt(const char *fn, SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    trace_set(fn, 1, 0, TR_HSTMT, "StatementHandle", h, TRN_STMT_ATTR, attribute, value, length);
    SQLRETURN rc;
    StmtRecord *stmt = check_stmt_handle(h, 1);
    if (!stmt) {
        debug_log("SQLSetStmtAttr called with invalid stmt handle %p\n", h);
        rc = SQL_INVALID_HANDLE;
    } else {
        // The mutex comes from stmt_lock_owner instead of being picked here, so the choice of what
        // guards a statement stays in one place for set_stmt and get_stmt.
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        rc = set_stmt_attr(stmt, attribute, value, length);
    }
    trace_set(fn, 0, rc, TR_HSTMT, "StatementHandle", h, TRN_STMT_ATTR, attribute, value, length);
    return rc;
}

// Like set_stmt, but the handle check depends on the attribute: reading QV7_EXECUTION_DIAG passes
// 0 where other attributes pass 1.
SQLRETURN get_stmt(const char *fn, SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                   SQLINTEGER *length)
{
    trace_get(fn, 1, 0, TR_HSTMT, "StatementHandle", h, TRN_STMT_ATTR, attribute, value, buffer_length, length);
    SQLRETURN rc;
    // Taking the records of the last execution leaves them, and the rest of
    // what that call posted, in place.
    StmtRecord *stmt = check_stmt_handle(h, attribute == QV7_EXECUTION_DIAG ? 0 : 1);
    if (!stmt) {
        debug_log("SQLGetStmtAttr called with invalid stmt handle %p\n", h);
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
        rc = get_stmt_attr(stmt, attribute, value, buffer_length, length);
    }
    trace_get(fn, 0, rc, TR_HSTMT, "StatementHandle", h, TRN_STMT_ATTR, attribute, value, buffer_length, length);
    return rc;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                               SQLINTEGER StringLength)
{
    // The trace name carries an A suffix that the exported symbol lacks, which tells the narrow
    // entry from the W one in a trace.
    return set_connect("SQLSetConnectAttrA", ConnectionHandle, Attribute, Value, StringLength, 0);
}

extern "C" SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER StringLength)
{
    // The final 1 marks the value as wide text should the attribute be a string; it must agree
    // with the W in the name.
    return set_connect("SQLSetConnectAttrW", ConnectionHandle, Attribute, Value, StringLength, 1);
}

extern "C" SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                               SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return get_connect("SQLGetConnectAttrA", ConnectionHandle, Attribute, Value, BufferLength, StringLength, 0);
}

extern "C" SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                                SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return get_connect("SQLGetConnectAttrW", ConnectionHandle, Attribute, Value, BufferLength, StringLength, 1);
}

extern "C" SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                            SQLINTEGER StringLength)
{
    return set_stmt("SQLSetStmtAttrA", StatementHandle, Attribute, Value, StringLength);
}

extern "C" SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER StringLength)
{
    // No width flag is passed on, unlike SQLSetConnectAttrW.
    return set_stmt("SQLSetStmtAttrW", StatementHandle, Attribute, Value, StringLength);
}

extern "C" SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                            SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return get_stmt("SQLGetStmtAttrA", StatementHandle, Attribute, Value, BufferLength, StringLength);
}

extern "C" SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    return get_stmt("SQLGetStmtAttrW", StatementHandle, Attribute, Value, BufferLength, StringLength);
}
