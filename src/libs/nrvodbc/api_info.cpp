// SQLGetInfo and SQLGetInfoW.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/info.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Answers questions about the driver and the connection. Both widths run through get_info, which
// traces, checks the handle and calls lclGetInfo with a flag for the text width. kEnd closes the
// argument list of trace_call.
const char *const kEnd = nullptr;

// The value is logged as an address because its type depends on the info type: a string, a number
// or a bit mask.
void trace_info(const char *fn, int entry, SQLRETURN rc, SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value,
                SQLSMALLINT buffer_length, SQLSMALLINT *length)
{
    trace_call(fn, entry, rc, "ConnectionHandle", TR_HDBC, 0, h, "InfoType", TRT(TR_SMALLINT, TRN_INFO_TYPE),
               static_cast<int>(type), "InfoValue", TR_POINTER, 0, value, "BufferLength", TR_SMALLINT,
               static_cast<int>(buffer_length), "StringLength", TR_SMALLINT_PTR, entry ? 0 : 1, length, kEnd);
}

SQLRETURN get_info(const char *fn, SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                   SQLSMALLINT *length, int wide)
{
    trace_info(fn, 1, 0, h, type, value, buffer_length, length);
    SQLRETURN rc;
    DbcRecord *dbc = check_dbc_handle(h, 1);
    if (!dbc) {
        debug_log("SQLGetInfo called with invalid dbc handle %p\n", h);
        rc = SQL_INVALID_HANDLE;
    } else {
        // The connection's mutex is not held when the worker is entered, unlike in the entries
        // that use a guard.
        rc = lclGetInfo(dbc, type, value, buffer_length, length, wide);
    }
    trace_info(fn, 0, rc, h, type, value, buffer_length, length);
    return rc;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                                        SQLSMALLINT BufferLength, SQLSMALLINT *StringLength)
{
    return get_info("SQLGetInfoA", ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength, 0);
}

// ODBC counts both lengths of this call in bytes even for wide text, so they pass through unscaled
// and only the flag differs.
extern "C" SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                                         SQLSMALLINT BufferLength, SQLSMALLINT *StringLength)
{
    return get_info("SQLGetInfoW", ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength, 1);
}
