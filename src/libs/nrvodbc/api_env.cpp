// Environment attributes: the ODBC version decides the SQLSTATEs an
// application sees.
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/attrs.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Sets and reads attributes of an environment handle. Both entries follow the same path: trace the
// arguments, turn the handle into an EnvRecord, run the worker under that record's mutex, then
// trace the result. An invalid handle skips the worker but still reaches the exit trace. kEnd
// closes the argument list of trace_call.
const char *const kEnd = nullptr;

} // namespace

extern "C" SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER StringLength)
{
    trace_call("SQLSetEnvAttr", 1, 0, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "StringLength", TR_INTEGER, static_cast<int>(StringLength), kEnd);
    SQLRETURN rc;
    // The check has to come before the lock, because the mutex is a member of the record that the
    // handle stands for.
    EnvRecord *env = check_env_handle(EnvironmentHandle, 1);
    if (!env) {
        debug_log("SQLSetEnvAttr called with invalid env handle %p\n", EnvironmentHandle);
        rc = SQL_INVALID_HANDLE;
    } else {
        // The guard lives until the end of this block, so the worker and its status line are
        // covered while the exit trace runs unlocked.
        std::lock_guard<DrvMutex> lock(env->mutex);
        debug_log("SQLSetEnvAttr called for attribute %d, value %p\n", static_cast<int>(Attribute), Value);
        // StringLength is not handed on; it appears in the trace alone.
        rc = set_env_attr(env, Attribute, Value);
        debug_log("SQLEnvAttr returning with status %d\n", static_cast<int>(rc));
    }
    trace_call("SQLSetEnvAttr", 0, rc, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "StringLength", TR_INTEGER, static_cast<int>(StringLength), kEnd);
    return rc;
}

// Value is traced as a bare pointer, since its type depends on the attribute. StringLength is an
// output here, so its content is shown in the exit trace only.
extern "C" SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER BufferLength, SQLINTEGER *StringLength)
{
    trace_call("SQLGetEnvAttr", 1, 0, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "BufferLength", TR_INTEGER, static_cast<int>(BufferLength), "StringLength", TR_INTEGER_PTR, 0,
               StringLength, kEnd);
    SQLRETURN rc;
    EnvRecord *env = check_env_handle(EnvironmentHandle, 1);
    if (!env) {
        debug_log("SQLGetEnvAttr called with invalid env handle %p\n", EnvironmentHandle);
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(env->mutex);
        debug_log("SQLGetEnvAttr called for attr %d\n", static_cast<int>(Attribute));
        // The buffer size and the length pointer go to the worker as they came, null or not, so
        // any handling of them belongs there.
        rc = get_env_attr(env, Attribute, Value, BufferLength, StringLength);
        debug_log("SQLGetEnvAttr returning retcode %d\n", static_cast<int>(rc));
    }
    trace_call("SQLGetEnvAttr", 0, rc, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "BufferLength", TR_INTEGER, static_cast<int>(BufferLength), "StringLength", TR_INTEGER_PTR, 1,
               StringLength, kEnd);
    return rc;
}
