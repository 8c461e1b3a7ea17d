// The server session of a transfer handle.
#include "libs/ie/iemessages.h"

#include <sqlext.h>

int16_t DoDisconnect(ImpExpHandle *handle)
{
    if (handle->trace & TRACE_SESSION)
        TraceMsg(">DoDisconnect\n");
    if (handle->dbc) {
        // What was not committed is rolled back, never left to the server.
        SQLEndTran(SQL_HANDLE_DBC, handle->dbc, SQL_ROLLBACK);
        SQLDisconnect(handle->dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, handle->dbc);
        handle->dbc = nullptr;
        handle->stmt = nullptr; // freed with its connection
    }
    if (handle->env) {
        SQLFreeHandle(SQL_HANDLE_ENV, handle->env);
        handle->env = nullptr;
    }
    if (handle->trace & TRACE_SESSION)
        TraceMsg("<DoDisconnect\n");
    return 0;
}
