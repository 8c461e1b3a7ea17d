// SQLEndTran.
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/trace.h"
#include "libs/nrvodbc/transact.h"

namespace {

// The two short arguments are widened to int to match how a mixed argument list carries them, and
// the typed null ends the list.
void trace_end_tran(int entry, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    trace_call("SQLEndTran", entry, rc, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), static_cast<int>(type),
               "Handle", TR_HANDLE, 0, handle, "CompletionType", TRT(TR_SMALLINT, TRN_COMPLETION),
               static_cast<int>(completion), static_cast<const char *>(nullptr));
}

// Exactly one of the environment and the connection goes to lclTransact, the other being null, and
// that tells it the scope. Only the mutex of that one record is taken here.
SQLRETURN end_tran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    switch (type) {
    case SQL_HANDLE_ENV: {
        EnvRecord *env = check_env_handle(handle, 1);
        if (!env)
            return SQL_INVALID_HANDLE;
        std::lock_guard<DrvMutex> lock(env->mutex);
        return lclTransact(env, nullptr, completion);
    }
    case SQL_HANDLE_DBC: {
        DbcRecord *dbc = check_dbc_handle(handle, 1);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        return lclTransact(nullptr, dbc, completion);
    }
    // Any other type, SQL_HANDLE_STMT included, lands here with the handle unchecked, so no
    // diagnostic is posted on it.
    default:
        debug_log("UNKNOWN TYPE!!!\n");
        return SQL_ERROR;
    }
}

} // namespace

extern "C" SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType)
{
    trace_end_tran(1, 0, HandleType, Handle, CompletionType);
    // The early returns stay inside end_tran, so every result reaches the exit trace.
    SQLRETURN rc = end_tran(HandleType, Handle, CompletionType);
    trace_end_tran(0, rc, HandleType, Handle, CompletionType);
    return rc;
}
