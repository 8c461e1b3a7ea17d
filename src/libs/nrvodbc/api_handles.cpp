// SQLAllocHandle and SQLFreeHandle.
#include <sql.h>
#include <sqlext.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Creates and frees the four kinds of ODBC handle: environment, connection, statement and
// descriptor. Allocation checks the parent handle and, for all but the environment, holds the
// parent's mutex while the child is created. Freeing a child likewise locks the parent and not the
// child, because the child's own mutex may vanish during the call. Both directions are traced on
// entry and exit, and the new handle's value is shown only on exit.
void trace_alloc(int entry, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    trace_call("SQLAllocHandle", entry, rc, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), static_cast<int>(type),
               "InputHandle", TR_HANDLE, 0, input, "OutputHandle", TR_HANDLE_PTR, entry ? 0 : 1, output,
               static_cast<const char *>(nullptr));
}

// The allocators are told of a missing output pointer by receiving null in place of a local's
// address. A bad parent handle returns before *output is touched.
SQLRETURN alloc_handle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    switch (type) {
    case SQL_HANDLE_ENV: {
        // An environment has no parent, so any other input handle is refused.
        if (input != SQL_NULL_HANDLE)
            return SQL_ERROR;
        EnvRecord *env = nullptr;
        SQLRETURN rc = alloc_environment(output ? &env : nullptr);
        // The new handle is published on SQL_SUCCESS. A failure that produced no record clears the
        // output, so the caller is not left with an old value in it.
        if (output && rc == SQL_SUCCESS)
            *output = env;
        else if (output && env == nullptr && rc != SQL_SUCCESS)
            *output = SQL_NULL_HANDLE;
        return rc;
    }
    case SQL_HANDLE_DBC: {
        EnvRecord *env = check_env_handle(input, 1);
        if (!env)
            return SQL_INVALID_HANDLE;
        std::lock_guard<DrvMutex> lock(env->mutex);
        DbcRecord *dbc = nullptr;
        SQLRETURN rc = alloc_connection(env, output ? &dbc : nullptr);
        // dbc starts as null, so if the allocator fails without setting it the caller receives a
        // null handle. Statements and descriptors below follow the same pattern.
        if (output)
            *output = dbc;
        return rc;
    }
    case SQL_HANDLE_STMT: {
        DbcRecord *dbc = check_dbc_handle(input, 1);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        StmtRecord *stmt = nullptr;
        SQLRETURN rc = lclAllocStmt(dbc, output ? &stmt : nullptr);
        if (output)
            *output = stmt;
        return rc;
    }
    case SQL_HANDLE_DESC: {
        DbcRecord *dbc = check_dbc_handle(input, 1);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        DescRecord *desc = nullptr;
        SQLRETURN rc = alloc_explicit_desc(dbc, output ? &desc : nullptr);
        if (output)
            *output = desc;
        return rc;
    }
    default:
        debug_log("BAD HANDLE TYPE!!!\n");
        return SQL_ERROR;
    }
}

// A statement's own descriptors live and die with it, and a descriptor
// that a statement uses in their place must outlive that use.
bool descriptor_in_use(DescRecord *desc)
{
    // Implicit descriptors count as in use for their whole life, so an application cannot free
    // them by handle.
    if (desc->implicit)
        return true;
    // The walk needs the connection's mutex, which free_handle takes first, so that the list
    // cannot change under it. One match in either role is enough.
    for (StmtRecord *s = desc->dbc->statements; s; s = s->next)
        if (s->ard == desc || s->apd == desc)
            return true;
    return false;
}

SQLRETURN free_handle(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return free_environment(static_cast<EnvRecord *>(handle));
    case SQL_HANDLE_DBC: {
        DbcRecord *dbc = check_dbc_handle(handle, 1);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        // The parent is read before the child is freed: the guard unlocks env->mutex after dbc may
        // be gone.
        EnvRecord *env = dbc->env;
        std::lock_guard<DrvMutex> lock(env->mutex);
        return lclFreeConnect(dbc);
    }
    case SQL_HANDLE_STMT: {
        StmtRecord *stmt = check_stmt_handle(handle, 1);
        if (!stmt)
            return SQL_INVALID_HANDLE;
        DbcRecord *dbc = stmt->dbc;
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        // SQL_DROP is what makes this a full release; other options leave the statement allocated.
        return lclFreeStmt(stmt, SQL_DROP);
    }
    case SQL_HANDLE_DESC: {
        DescRecord *desc = check_desc_handle(handle, 1);
        if (!desc)
            return SQL_INVALID_HANDLE;
        DbcRecord *dbc = desc->dbc;
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        // The refusal is posted on the descriptor itself, which stays valid and can be asked for
        // the error.
        if (descriptor_in_use(desc))
            return post_sqlstate_desc(nullptr, nullptr, nullptr, desc, "HY017", 0);
        return free_explicit_desc(desc);
    }
    default:
        debug_log("SQLFreeHandle called for htype %hd - NOT IMPLEMENTED!\n", type);
        return SQL_ERROR;
    }
}

} // namespace

extern "C" SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE *OutputHandle)
{
    trace_alloc(1, 0, HandleType, InputHandle, OutputHandle);
    // Runs on each allocation, ahead of any handle work. An ODBC 3 application has to obtain its
    // environment here before it can connect.
    driver_first_call_setup();
    SQLRETURN rc = alloc_handle(HandleType, InputHandle, OutputHandle);
    trace_alloc(0, rc, HandleType, InputHandle, OutputHandle);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle)
{
    trace_call("SQLFreeHandle", 1, 0, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), static_cast<int>(HandleType),
               "Handle", TR_HANDLE, 0, Handle, static_cast<const char *>(nullptr));
    SQLRETURN rc = free_handle(HandleType, Handle);
    trace_call("SQLFreeHandle", 0, rc, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), static_cast<int>(HandleType),
               "Handle", TR_HANDLE, 0, Handle, static_cast<const char *>(nullptr));
    return rc;
}
