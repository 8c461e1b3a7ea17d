// Parameters: SQLBindParameter, SQLBindParam, SQLNumParams, SQLParamData
// and SQLPutData.
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/params.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Binds statement parameters, counts them and feeds values that are supplied at execution time.
// The entries trace their arguments, then run an lcl worker through on_statement; SQLBindParam
// instead goes through SQLBindParameter. For late values an application alternates SQLParamData,
// which names the parameter wanted, with one or more SQLPutData calls. The lock covers a single
// call, so progress between those calls has to live in the statement. kEnd closes the argument
// list of trace_call.
const char *const kEnd = nullptr;

// Resolves the handle, takes the lock and returns what work returns. With a bad handle work is not
// run at all, and the debug line carries the entry's name in fn.
template <typename Work>
SQLRETURN on_statement(SQLHSTMT h, const char *fn, Work work)
{
    StmtRecord *stmt = check_stmt_handle(h, 1);
    if (!stmt) {
        debug_log("%s called with invalid stmt handle %p\n", fn, h);
        return SQL_INVALID_HANDLE;
    }
    // The guard is held until work has returned, so a worker may not destroy the record that owns
    // the mutex.
    std::lock_guard<DrvMutex> lock(stmt_lock_owner(stmt));
    return work(stmt);
}

// The indicator is logged as an address even on exit. A binding is deferred: the application may
// fill the variable only before it executes the statement, so its content means nothing yet.
void trace_bind(int entry, SQLRETURN rc, SQLHSTMT h, SQLUSMALLINT number, SQLSMALLINT io, SQLSMALLINT value_type,
                SQLSMALLINT param_type, SQLULEN size, SQLSMALLINT digits, SQLPOINTER value, SQLLEN buffer_length,
                SQLLEN *ind)
{
    trace_call("SQLBindParameter", entry, rc, "StatementHandle", TR_HSTMT, 0, h, "ParameterNumber", TR_SMALLINT,
               static_cast<int>(number), "InputOutputType", TRT(TR_SMALLINT, TRN_PARAM_TYPE), static_cast<int>(io),
               "ValueType", TRT(TR_SMALLINT, TRN_C_TYPE), static_cast<int>(value_type), "ParameterType",
               TRT(TR_SMALLINT, TRN_SQL_TYPE), static_cast<int>(param_type), "ColumnSize", TR_LEN,
               static_cast<long long>(size), "DecimalDigits", TR_SMALLINT, static_cast<int>(digits),
               "ParameterValuePtr", TR_POINTER, 0, value, "BufferLength", TR_LEN,
               static_cast<long long>(buffer_length), "StrLen_or_IndPtr", TR_LEN_PTR, 0, ind, kEnd);
}

} // namespace

extern "C" SQLRETURN SQL_API SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                              SQLSMALLINT InputOutputType, SQLSMALLINT ValueType,
                                              SQLSMALLINT ParameterType, SQLULEN ColumnSize,
                                              SQLSMALLINT DecimalDigits, SQLPOINTER ParameterValuePtr,
                                              SQLLEN BufferLength, SQLLEN *StrLen_or_IndPtr)
{
    trace_bind(1, 0, StatementHandle, ParameterNumber, InputOutputType, ValueType, ParameterType, ColumnSize,
               DecimalDigits, ParameterValuePtr, BufferLength, StrLen_or_IndPtr);
    // The buffer and indicator pointers are passed on for later use, so the application must keep
    // them alive beyond this call. The cast needs SQLLEN to have the width of int64_t.
    SQLRETURN rc = on_statement(StatementHandle, "SQLBindParameter", [&](StmtRecord *stmt) {
        return lclBindParameter(stmt, ParameterNumber, InputOutputType, ValueType, ParameterType, ColumnSize,
                                DecimalDigits, ParameterValuePtr, BufferLength,
                                reinterpret_cast<int64_t *>(StrLen_or_IndPtr));
    });
    trace_bind(0, rc, StatementHandle, ParameterNumber, InputOutputType, ValueType, ParameterType, ColumnSize,
               DecimalDigits, ParameterValuePtr, BufferLength, StrLen_or_IndPtr);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                          SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN LengthPrecision,
                                          SQLSMALLINT ParameterScale, SQLPOINTER ParameterValue,
                                          SQLLEN *StrLen_or_Ind)
{
    // This trace has its own argument names and leaves out the direction and the buffer length,
    // which SQLBindParam does not take.
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLBindParam", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "ParameterNumber",
                   TR_SMALLINT, static_cast<int>(ParameterNumber), "CType", TRT(TR_SMALLINT, TRN_C_TYPE),
                   static_cast<int>(ValueType), "SQLType", TRT(TR_SMALLINT, TRN_SQL_TYPE),
                   static_cast<int>(ParameterType), "ColumnSize", TR_LEN, static_cast<long long>(LengthPrecision),
                   "Scale", TR_SMALLINT, static_cast<int>(ParameterScale), "ValuePtr", TR_POINTER, 0,
                   ParameterValue, "Strlen_or_Indptr", TR_LEN_PTR, 0, StrLen_or_Ind, kEnd);
    };
    trace(1, 0);
    // The older call is expressed through the newer one, with the direction fixed to input and -1
    // as the buffer length. The handle check and the lock happen inside, so none is taken here.
    // The trace receives two nested pairs: the SQLBindParam lines enclose those of
    // SQLBindParameter.
    SQLRETURN rc = SQLBindParameter(StatementHandle, ParameterNumber, SQL_PARAM_INPUT, ValueType, ParameterType,
                                    LengthPrecision, ParameterScale, ParameterValue, -1, StrLen_or_Ind);
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT *ParameterCountPtr)
{
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLNumParams", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "ParameterCountPtr",
                   TR_SMALLINT_PTR, entry ? 0 : 1, ParameterCountPtr, kEnd);
    };
    trace(1, 0);
    // The caller's pointer is passed on as it is, so a null count pointer is a matter for the
    // worker. Its content is traced on exit only.
    SQLRETURN rc = on_statement(StatementHandle, "SQLNumParams",
                                [&](StmtRecord *stmt) { return lclNumParams(stmt, ParameterCountPtr); });
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER *ValuePtrPtr)
{
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLParamData", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "ValuePtrPtr",
                   TR_POINTER_PTR, entry ? 0 : 1, ValuePtrPtr, kEnd);
    };
    trace(1, 0);
    // What the worker stores in *ValuePtrPtr is the application's own pointer from the binding, by
    // which it recognises the parameter that wants data. The return code is passed back unchanged,
    // since SQL_NEED_DATA tells the application to go on.
    SQLRETURN rc = on_statement(StatementHandle, "SQLParamData",
                                [&](StmtRecord *stmt) { return lclParamData(stmt, ValuePtrPtr); });
    trace(0, rc);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER DataPtr, SQLLEN StrLen_or_Ind)
{
    auto trace = [&](int entry, SQLRETURN rc) {
        trace_call("SQLPutData", entry, rc, "StatementHandle", TR_HSTMT, 0, StatementHandle, "DataPtr", TR_POINTER,
                   0, DataPtr, "StrLen_or_Ind", TR_LEN, static_cast<long long>(StrLen_or_Ind), kEnd);
    };
    trace(1, 0);
    // StrLen_or_Ind may be a byte count or a special negative value such as SQL_NULL_DATA or
    // SQL_NTS, so it must reach the worker without a range check here. The data itself is traced
    // as an address only.
    SQLRETURN rc = on_statement(StatementHandle, "SQLPutData",
                                [&](StmtRecord *stmt) { return lclPutData(stmt, DataPtr, StrLen_or_Ind); });
    trace(0, rc);
    return rc;
}
