// Environment attributes: the ODBC version decides the SQLSTATEs an
// application sees.
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/trace.h"

namespace {

const char *const kEnd = nullptr;

SQLRETURN set_env_attr(EnvRecord *env, SQLINTEGER attribute, SQLPOINTER value)
{
    const intptr_t v = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        if (v == SQL_OV_ODBC2 || v == SQL_OV_ODBC3) {
            env->odbc_version = static_cast<int32_t>(v);
            return SQL_SUCCESS;
        }
#ifdef SQL_OV_ODBC3_80
        if (v == SQL_OV_ODBC3_80) {
            // ODBC 3.8 applications expect the ODBC 3 states.
            env->odbc_version = SQL_OV_ODBC3;
            return SQL_SUCCESS;
        }
#endif
        return post_sqlstate(env, nullptr, nullptr, "HY024", 0);
    case SQL_ATTR_OUTPUT_NTS:
        if (v == SQL_TRUE)
            return SQL_SUCCESS;
        return post_sqlstate(env, nullptr, nullptr, "HYC00", 0);
    default:
        return post_sqlstate(env, nullptr, nullptr, "HY092", 0);
    }
}

SQLRETURN get_env_attr(EnvRecord *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER *length)
{
    SQLINTEGER v;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        v = env->odbc_version;
        break;
    case SQL_ATTR_OUTPUT_NTS:
        v = SQL_TRUE;
        break;
    default:
        return post_sqlstate(env, nullptr, nullptr, "HY092", 0);
    }
    if (value)
        *static_cast<SQLINTEGER *>(value) = v;
    if (length)
        *length = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                           SQLINTEGER StringLength)
{
    trace_call("SQLSetEnvAttr", 1, 0, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "StringLength", TR_INTEGER, static_cast<int>(StringLength), kEnd);
    SQLRETURN rc;
    EnvRecord *env = check_env_handle(EnvironmentHandle, 1);
    if (!env) {
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(env->mutex);
        rc = set_env_attr(env, Attribute, Value);
    }
    trace_call("SQLSetEnvAttr", 0, rc, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "StringLength", TR_INTEGER, static_cast<int>(StringLength), kEnd);
    return rc;
}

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
        rc = SQL_INVALID_HANDLE;
    } else {
        std::lock_guard<DrvMutex> lock(env->mutex);
        rc = get_env_attr(env, Attribute, Value, StringLength);
    }
    trace_call("SQLGetEnvAttr", 0, rc, "EnvironmentHandle", TR_HENV, 0, EnvironmentHandle, "Attribute",
               TRT(TR_INTEGER, TRN_ENV_ATTR), static_cast<int>(Attribute), "Value", TR_POINTER, 0, Value,
               "BufferLength", TR_INTEGER, static_cast<int>(BufferLength), "StringLength", TR_INTEGER_PTR, 1,
               StringLength, kEnd);
    return rc;
}
