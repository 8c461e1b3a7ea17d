// SQLNativeSql: the statement text as the driver would send it.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/escape.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Returns the driver's translation of a statement without running it. Both entries share one
// worker, which checks the lengths, copies the input into a narrow string, translates it and
// copies the result out in the caller's width. Errors are posted on the connection, whose mutex is
// held from the first check to the return. kEnd closes the argument list of trace_call.
const char *const kEnd = nullptr;

// The input text is shown on entry and on exit, but the output only on exit and only if the caller
// gave it room. Its length is SQL_NTS, so it is logged as a terminated string.
void trace_native(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHDBC hdbc, const void *in, SQLINTEGER l1,
                  const void *out, SQLINTEGER buflen, SQLINTEGER *l2)
{
    const int t = wide ? TR_WCHAR_PTR : TR_CHAR_PTR;
    trace_call(fn, entry, rc, "ConnectionHandle", TR_HDBC, 0, hdbc, "InStatementText", t, 1,
               static_cast<long long>(l1), in, "TextLength1", TR_INTEGER, static_cast<int>(l1), "OutStatementText",
               t, !entry && buflen > 0, static_cast<long long>(SQL_NTS), out, "BufferLength", TR_INTEGER,
               static_cast<int>(buflen), "TextLength2Ptr", TR_INTEGER_PTR, entry ? 0 : 1, l2, kEnd);
}

// rc works as a gate: a step runs only while it is still SQL_SUCCESS, so the first failure is the
// one returned and later checks do not post over it.
SQLRETURN native_sql_worker(SQLHDBC hdbc, const void *in, SQLINTEGER in_length, void *out, SQLINTEGER buflen,
                            SQLINTEGER *out_length, bool wide)
{
    DbcRecord *dbc = check_dbc_handle(hdbc, 1);
    if (!dbc) {
        debug_log("SQLNativeSql called with invalid dbc handle %p\n", hdbc);
        return SQL_INVALID_HANDLE;
    }
    debug_log("SQLNativeSql called\n");
    std::lock_guard<DrvMutex> lock(dbc->mutex);
    SQLRETURN rc = SQL_SUCCESS;
    // SQL_NTS is itself negative, so it must be replaced by a real length before the range check
    // below. Wide input is measured in SQLWCHAR units, narrow input in bytes.
    if (in_length == SQL_NTS) {
        if (!in)
            rc = post_sqlstate(nullptr, dbc, nullptr, "HY009", 0);
        else
            in_length = wide ? wide_length(static_cast<const SQLWCHAR *>(in))
                             : static_cast<SQLINTEGER>(strlen(static_cast<const char *>(in)));
    }
    // By now a negative input length is a caller's error, for instance -5. A null pointer with an
    // explicit length passes this test and is caught by the next one, even when the length is 0.
    if (rc == SQL_SUCCESS && (in_length < 0 || buflen < 0))
        rc = post_sqlstate(nullptr, dbc, nullptr, "HY090", 0);
    if (rc == SQL_SUCCESS && !in)
        rc = post_sqlstate(nullptr, dbc, nullptr, "HY009", 0);
    char *text = nullptr;
    if (rc == SQL_SUCCESS) {
        text = wide ? wide_to_utf8_alloc(2, dbc, static_cast<const SQLWCHAR *>(in), in_length)
                    : narrow_dup_alloc(2, dbc, static_cast<const char *>(in), in_length);
        if (!text)
            rc = SQL_ERROR;
    }
    if (rc == SQL_SUCCESS) {
        char *translated = nullptr;
        int32_t translated_length = 0;
        uint32_t single_row = 0, stmt_class = 0;
        // The length is measured again because conversion can change it: one wide unit holding an
        // accented letter takes two bytes in UTF-8.
        if (translate_native_sql(dbc, nullptr, text, static_cast<int32_t>(strlen(text)), &translated,
                                 &translated_length, &single_row, &stmt_class) < 0) {
            rc = SQL_ERROR;
        } else {
            int32_t full = 0;
            // The copy works in bytes, so 100 wide characters become 200. The product needs 64
            // bits: 1500000000 characters give 3000000000, which is then capped at INT32_MAX.
            int64_t capacity = wide ? 2 * static_cast<int64_t>(buflen) : buflen;
            if (capacity > INT32_MAX)
                capacity = INT32_MAX;
            int copied = copy_server_text(dbc, nullptr, out, static_cast<int32_t>(capacity), &full, translated,
                                          translated_length, 1, wide ? 1 : 0);
            // The length is reported in the caller's unit, so a wide result of 40 bytes is given
            // as 20. It is stored before the copy's outcome is looked at.
            if (out_length)
                *out_length = wide ? full / 2 : full;
            rc = copied < 0 ? SQL_ERROR : copied == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
            // The size handed to FreeMem is the text length plus one, so translated_length must
            // stay unchanged until here.
            FreeMem(translated, static_cast<size_t>(translated_length) + 1, MEM_OTHER);
        }
    }
    // Freeing a null pointer does nothing, so the paths that never allocated text can share this
    // exit.
    free(text);
    debug_log("SQLNativeSql returning %d\n", rc);
    return rc;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLNativeSql(SQLHDBC ConnectionHandle, SQLCHAR *InStatementText, SQLINTEGER TextLength1,
                                          SQLCHAR *OutStatementText, SQLINTEGER BufferLength,
                                          SQLINTEGER *TextLength2Ptr)
{
    trace_native("SQLNativeSqlA", 1, 0, false, ConnectionHandle, InStatementText, TextLength1, OutStatementText,
                 BufferLength, TextLength2Ptr);
    SQLRETURN rc = native_sql_worker(ConnectionHandle, InStatementText, TextLength1, OutStatementText, BufferLength,
                                     TextLength2Ptr, false);
    trace_native("SQLNativeSqlA", 0, rc, false, ConnectionHandle, InStatementText, TextLength1, OutStatementText,
                 BufferLength, TextLength2Ptr);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR *InStatementText,
                                           SQLINTEGER TextLength1, SQLWCHAR *OutStatementText,
                                           SQLINTEGER BufferLength, SQLINTEGER *TextLength2Ptr)
{
    trace_native("SQLNativeSqlW", 1, 0, true, ConnectionHandle, InStatementText, TextLength1, OutStatementText,
                 BufferLength, TextLength2Ptr);
    SQLRETURN rc = native_sql_worker(ConnectionHandle, InStatementText, TextLength1, OutStatementText, BufferLength,
                                     TextLength2Ptr, true);
    trace_native("SQLNativeSqlW", 0, rc, true, ConnectionHandle, InStatementText, TextLength1, OutStatementText,
                 BufferLength, TextLength2Ptr);
    return rc;
}
