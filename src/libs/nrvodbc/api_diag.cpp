// SQLGetDiagRec and SQLGetDiagField, narrow and wide.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Serves an application's requests for stored diagnostics, as whole records or as single fields.
// The exported entries pass the raw handle and its type to get_diag_rec or get_diag_field, whose
// last argument is 1 for wide text and 0 for narrow. A trace call goes before and after the
// reader, with rc given as 0 on the way in. Only the wide record call has to convert lengths,
// since its caller counts characters and the reader counts bytes. kEnd is a typed null pointer
// that closes the argument list of trace_call.
const char *const kEnd = nullptr;

// Logs a record call for both widths, which is why the two text buffers arrive as void pointers
// and wide picks their tag. The output arguments are marked to be shown on exit only, because
// before the reader runs they hold whatever the caller left there.
void trace_rec(const char *fn, int entry, SQLRETURN rc, bool wide, SQLSMALLINT type, SQLHANDLE handle,
               SQLSMALLINT rec, void *state, SQLINTEGER *native, void *msg, SQLSMALLINT len, SQLSMALLINT *textlen)
{
    const int text_type = wide ? TR_WCHAR_PTR : TR_CHAR_PTR;
    const int show = entry ? 0 : 1;
    // An SQLSTATE is five characters long, so its length is given outright.
    const long long state_len = entry ? 0 : 5;
    // A zero BufferLength leaves no room for a terminator, so the message is logged with length 0
    // then. With any other length it is logged as a terminated string.
    const long long msg_len = entry ? 0 : (len == 0 ? 0 : SQL_NTS);
    trace_call(fn, entry, rc, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), static_cast<int>(type), "Handle",
               TR_HANDLE, 0, handle, "RecNumber", TR_SMALLINT, static_cast<int>(rec), "SQLState", text_type, show,
               state_len, state, "NativeError", entry ? TR_INTEGER_PTR : TRT(TR_INTEGER_PTR, TRN_SERVER_CODE), show,
               native, "MessageText", text_type, show, msg_len, msg, "BufferLength", TR_SMALLINT,
               static_cast<int>(len), "TextLength", TR_SMALLINT_PTR, show, textlen, kEnd);
}

// DiagInfo is logged as a bare pointer even on exit, because its type depends on DiagIdentifier:
// it may point to a string or to an integer. StringLength is shown once the reader has run.
void trace_field(const char *fn, int entry, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec,
                 SQLSMALLINT id, SQLPOINTER info, SQLSMALLINT len, SQLSMALLINT *strlen_ptr)
{
    trace_call(fn, entry, rc, "HandleType", TRT(TR_SMALLINT, TRN_HANDLE_TYPE), static_cast<int>(type), "Handle",
               TR_HANDLE, 0, handle, "RecNumber", TR_SMALLINT, static_cast<int>(rec), "DiagIdentifier",
               TRT(TR_SMALLINT, TRN_DIAG_FIELD), static_cast<int>(id), "DiagInfo", TR_POINTER, 0, info,
               "BufferLength", TR_SMALLINT, static_cast<int>(len), "StringLength", TR_SMALLINT_PTR, entry ? 0 : 1,
               strlen_ptr, kEnd);
}

// The narrow path needs no conversion: characters and bytes are the same count, so the caller's
// pointers and lengths go to the reader unchanged.
SQLRETURN diag_rec_ansi(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR *Sqlstate,
                         SQLINTEGER *NativeError, SQLCHAR *MessageText, SQLSMALLINT BufferLength,
                         SQLSMALLINT *TextLength)
{
    trace_rec("SQLGetDiagRecA", 1, 0, false, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
              BufferLength, TextLength);
    SQLRETURN rc = get_diag_rec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                                TextLength, 0);
    trace_rec("SQLGetDiagRecA", 0, rc, false, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
              BufferLength, TextLength);
    return rc;
}

SQLRETURN diag_field_ansi(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                           SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                           SQLSMALLINT *StringLength)
{
    trace_field("SQLGetDiagFieldA", 1, 0, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                StringLength);
    SQLRETURN rc = get_diag_field(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                                  StringLength, 0);
    trace_field("SQLGetDiagFieldA", 0, rc, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                StringLength);
    return rc;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                           SQLCHAR *Sqlstate, SQLINTEGER *NativeError, SQLCHAR *MessageText,
                                           SQLSMALLINT BufferLength, SQLSMALLINT *TextLength)
{
    return diag_rec_ansi(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                          TextLength);
}

extern "C" SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                            SQLWCHAR *Sqlstate, SQLINTEGER *NativeError, SQLWCHAR *MessageText,
                                            SQLSMALLINT BufferLength, SQLSMALLINT *TextLength)
{
    trace_rec("SQLGetDiagRecW", 1, 0, true, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
              BufferLength, TextLength);
    // Characters to bytes for the reader; an even byte count never splits a unit.
    int bytes = BufferLength > 0 ? BufferLength * 2 : BufferLength;
    // The product is held in an int because it can exceed SQLSMALLINT: 256 characters give 512
    // bytes, but 20000 give 40000, which is cut to 32766, the largest even value that fits. Zero
    // and negative lengths are passed on as they came.
    if (bytes > 32766)
        bytes = 32766;
    // The reader writes its byte count here and not into the caller's variable, which must receive
    // characters. A caller that gave no TextLength has that passed on as a null pointer.
    SQLSMALLINT byte_length = 0;
    SQLRETURN rc = get_diag_rec(HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
                                static_cast<SQLSMALLINT>(bytes), TextLength ? &byte_length : nullptr, 1);
    // A 10-character message comes back as 20 bytes and is reported as 10. On SQL_ERROR or
    // SQL_INVALID_HANDLE the caller's TextLength keeps its old value; on SQL_NO_DATA it becomes 0
    // unless the reader stored a count.
    if (TextLength && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA))
        *TextLength = static_cast<SQLSMALLINT>(byte_length / 2);
    trace_rec("SQLGetDiagRecW", 0, rc, true, HandleType, Handle, RecNumber, Sqlstate, NativeError, MessageText,
              BufferLength, TextLength);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                             SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                             SQLSMALLINT BufferLength, SQLSMALLINT *StringLength)
{
    return diag_field_ansi(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
}

// Unlike SQLGetDiagRecW, this call takes and returns its lengths in bytes, as ODBC defines them
// for wide fields, so BufferLength and StringLength must not be doubled or halved here.
extern "C" SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo,
                                              SQLSMALLINT BufferLength, SQLSMALLINT *StringLength)
{
    trace_field("SQLGetDiagFieldW", 1, 0, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                StringLength);
    SQLRETURN rc =
        get_diag_field(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength, 1);
    trace_field("SQLGetDiagFieldW", 0, rc, HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength,
                StringLength);
    return rc;
}
