// SQLConnect, SQLDriverConnect and SQLDisconnect.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "libs/clientutil/connsecret.h"
#include "libs/nrvodbc/connect.h"
#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/login.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/trace.h"

namespace {

// Closes the trace_call lists here; typed as a name pointer, since that is what the list would
// hold next.
const char *const kEnd = nullptr;

// Traces both forms of SQLConnect through one argument list; only the labels and the text type
// depend on wide.
void trace_connect(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHDBC hdbc, const void *server,
                   SQLSMALLINT l1, const void *user, SQLSMALLINT l2, const void *auth, SQLSMALLINT l3)
{
    // The 8-bit path has always been traced with these short names.
    static const char *const narrow_names[7] = {"hdbc", "dsn", "dsn_charlen", "uid", "uid_charlen", "pwd",
                                                "pwd_charlen"};
    // Must list the parameters in the same order as narrow_names, because the call below takes
    // labels by index: n[1], n[3] and n[5] are texts, n[2], n[4] and n[6] their lengths.
    static const char *const wide_names[7] = {"ConnectionHandle", "ServerName",     "NameLength1", "UserName",
                                              "NameLength2",      "Authentication", "NameLength3"};
    const char *const *n = wide ? wide_names : narrow_names;
    const int t = wide ? TR_WCHAR_PTR : TR_CHAR_PTR;
    // The authentication text carries the TRN_PASSWORD tag, which the server and user texts do
    // not. The tag is what lets the tracer recognise it as a password, so it has to stay on this
    // argument in both forms.
    trace_call(fn, entry, rc, n[0], TR_HDBC, 0, hdbc, n[1], t, 1, static_cast<long long>(l1), server, n[2],
               TR_SMALLINT, static_cast<int>(l1), n[3], t, 1, static_cast<long long>(l2), user, n[4], TR_SMALLINT,
               static_cast<int>(l2), n[5], TRT(t, TRN_PASSWORD), 1, static_cast<long long>(l3), auth, n[6],
               TR_SMALLINT, static_cast<int>(l3), kEnd);
}

// Body of both SQLConnect forms: checks the handle, takes the connection's mutex, validates the
// lengths, converts the texts to UTF-8 and hands them to lclConnect. It may return early because
// the exports do the tracing around it.
SQLRETURN connect_worker(SQLHDBC hdbc, const void *server, SQLSMALLINT l1, const void *user, SQLSMALLINT l2,
                         const void *auth, SQLSMALLINT l3, bool wide)
{
    DbcRecord *dbc = check_dbc_handle(hdbc, 1);
    if (!dbc) {
        debug_log("SQLConnect called for invalid handle %p\n", hdbc);
        return SQL_INVALID_HANDLE;
    }
    debug_log("SQLConnect called\n");
    std::lock_guard<DrvMutex> lock(dbc->mutex);
    // A server length of 14000 or more is treated as if the text were null-terminated, while 13999
    // is still taken as given. This stands ahead of the length check, and SQL_NTS passes that
    // check. The user and password lengths are not adjusted.
    if (l1 > 13999)
        l1 = SQL_NTS;
    // SQL_NTS (-3) is the one negative length accepted; -1, for example, gives HY090. Nothing has
    // been allocated yet, so returning directly leaks nothing.
    if ((l1 < 0 && l1 != SQL_NTS) || (l2 < 0 && l2 != SQL_NTS) || (l3 < 0 && l3 != SQL_NTS))
        return post_sqlstate(nullptr, dbc, nullptr, "HY090", 0);
    // Starting from null lets the cleanup below run after a failure at any point of the loop.
    char *texts[3] = {nullptr, nullptr, nullptr};
    const void *in[3] = {server, user, auth};
    const SQLSMALLINT lens[3] = {l1, l2, l3};
    SQLRETURN rc = SQL_SUCCESS;
    // Converts server, user and password in turn and stops at the first problem. Later entries
    // then stay null.
    for (int i = 0; i < 3 && rc == SQL_SUCCESS; ++i) {
        // A null argument is not an error here: its entry remains null and lclConnect receives
        // that.
        if (!in[i])
            continue;
        if (wide) {
            texts[i] = wide_to_utf8_alloc(2, dbc, static_cast<const SQLWCHAR *>(in[i]), lens[i]);
            if (!texts[i])
                rc = SQL_ERROR;
        } else {
            int32_t replaced = 0;
            // replaced reports characters that had no proper conversion. Such a text is allocated
            // all the same, but 22021 is posted and its return code ends the loop, so an altered
            // name or password is not used for a login.
            texts[i] = locale_to_utf8_alloc(2, dbc, static_cast<const char *>(in[i]), lens[i], &replaced);
            if (!texts[i])
                rc = SQL_ERROR;
            else if (replaced > 0)
                rc = post_sqlstate(nullptr, dbc, nullptr, "22021", 0);
        }
    }
    // The last argument is null because SQLConnect has no connection string; driver_connect_worker
    // passes one in that position.
    if (rc == SQL_SUCCESS)
        rc = lclConnect(dbc, texts[0], texts[1], texts[2], nullptr);
    free(texts[0]);
    free(texts[1]);
    // strlen needs a real pointer, hence this test, although free itself would accept null.
    if (texts[2]) {
        memset(texts[2], 0, strlen(texts[2]));
        free(texts[2]);
    }
    debug_log("SQLConnect returning retcode %hd\n", rc);
    return rc;
}

// Traces both forms of SQLDriverConnect, before and after the call.
void trace_driver_connect(const char *fn, int entry, SQLRETURN rc, bool wide, SQLHDBC hdbc, SQLHWND hwnd,
                          const void *in, SQLSMALLINT l1, void *out, SQLSMALLINT buflen, SQLSMALLINT *l2,
                          SQLUSMALLINT completion)
{
    // Both strings get this tag because either may contain a PWD keyword; the output string built
    // by the worker includes one.
    const int t = TRT(wide ? TR_WCHAR_PTR : TR_CHAR_PTR, TRN_CONNECTION_STRING);
    // The output string holds a terminated text only after a successful call
    // into a buffer with room for one.
    const int show_out = !entry && buflen > 0 && SQL_SUCCEEDED(rc) ? 1 : 0;
    // The input uses the caller's length, the output SQL_NTS because it is read up to its
    // terminator. The length pointer is shown on exit only, as the entry call has no value for it
    // yet.
    trace_call(fn, entry, rc, "ConnectionHandle", TR_HDBC, 0, hdbc, "WindowHandle", TR_HWND, 0, hwnd,
               "InConnectionString", t, 1, static_cast<long long>(l1), in, "StringLength1", TR_SMALLINT,
               static_cast<int>(l1), "OutConnectionString", t, show_out, static_cast<long long>(SQL_NTS), out,
               "BufferLength", TR_SMALLINT, static_cast<int>(buflen), "StringLength2Ptr", TR_SMALLINT_PTR,
               entry ? 0 : 1, l2, "DriverCompletion", TRT(TR_SMALLINT, TRN_DRIVER_COMPLETION),
               static_cast<int>(completion), kEnd);
}

// A NUL followed by more text within the first length units (trailing NULs
// only pad the string).
bool nul_inside(const void *text, SQLSMALLINT length, bool wide)
{
    // Set at the first NUL; a later non-NUL unit then decides the result. The 11 units "DSN=a",
    // NUL, "UID=b" give true at index 6, whereas "DSN=a" with two trailing NULs gives false. A
    // negative length such as SQL_NTS skips the loop and gives false.
    bool nul_seen = false;
    for (SQLSMALLINT i = 0; i < length; ++i) {
        bool nul = wide ? static_cast<const SQLWCHAR *>(text)[i] == 0 : static_cast<const char *>(text)[i] == '\0';
        if (nul)
            nul_seen = true;
        else if (nul_seen)
            return true;
    }
    return false;
}

// Body of both SQLDriverConnect forms. It copies the connection string, extracts server, user and
// password, asks for them in a dialog if the completion mode calls for it, connects, and writes
// the completed string to the caller. After the copy succeeds, control runs through to the common
// cleanup at the end.
SQLRETURN driver_connect_worker(SQLHDBC hdbc, SQLHWND hwnd, const void *in, SQLSMALLINT l1, SQLSMALLINT buflen,
                                void *out,
                                SQLSMALLINT *out_len,
                                SQLUSMALLINT completion, bool wide)
{
    DbcRecord *dbc = check_dbc_handle(hdbc, 1);
    if (!dbc) {
        debug_log("SQLDriverConnect called with invalid dbc handle %p\n", hdbc);
        return SQL_INVALID_HANDLE;
    }
    debug_log("SQLDriverConnect called\n");
    std::lock_guard<DrvMutex> lock(dbc->mutex);
    // Rejected before anything is allocated. A buflen of 0 is allowed, a negative one is not.
    if ((l1 < 0 && l1 != SQL_NTS) || buflen < 0)
        return post_sqlstate(nullptr, dbc, nullptr, "HY090", 0);
    // A NUL inside the given length would cut the string short and leave
    // the keywords after it unread.
    if (in && l1 > 0 && nul_inside(in, l1, wide))
        return post_sqlstate_text(nullptr, dbc, nullptr, nullptr, "HY000", 0, "invalid connection string");
    char *cs = wide ? wide_to_utf8_alloc(2, dbc, static_cast<const SQLWCHAR *>(in), l1)
                    : narrow_dup_alloc(2, dbc, static_cast<const char *>(in), l1);
    // A null input is legal and leaves cs null; null for a non-null input means the copy failed.
    if (!cs && in)
        return SQL_ERROR;
    SQLRETURN rc = SQL_SUCCESS;
    // Null from the start, because an unsupported completion value skips the extraction but still
    // reaches the frees.
    char *server = nullptr;
    char *uid = nullptr;
    char *pwd = nullptr;
    // SQL_DRIVER_COMPLETE_REQUIRED is 3, the highest of the four ODBC modes, so 4 gives HY110. The
    // type is unsigned and needs no lower check.
    if (completion > SQL_DRIVER_COMPLETE_REQUIRED) {
        rc = post_sqlstate(nullptr, dbc, nullptr, "HY110", 0);
    } else {
        // DSN wins over SERVER, which is looked up when DSN comes back empty. For "SERVER=h;UID=u"
        // the empty DSN result is freed and server becomes "h".
        server = get_connection_attribute(cs, "DSN");
        if (server && !*server) {
            free(server);
            server = get_connection_attribute(cs, "SERVER");
        }
        uid = get_connection_attribute(cs, "UID");
        pwd = get_connection_attribute(cs, "PWD");
        // Null is treated as an allocation failure, an empty string as a missing value. The two
        // must be kept apart, since the code below dereferences these pointers.
        if (!server || !uid || !pwd) {
            rc = post_sqlstate(nullptr, dbc, nullptr, "HY001", 0);
        } else if (completion == SQL_DRIVER_NOPROMPT) {
            // Without a prompt there is no way to fill gaps, so a missing server gives IM007 and a
            // missing user 28000. An empty password is let through to lclConnect.
            if (!*server)
                rc = post_sqlstate(nullptr, dbc, nullptr, "IM007", 0);
            else if (!*uid)
                rc = post_sqlstate(nullptr, dbc, nullptr, "28000", 0);
        } else {
            // Emptying the name makes the next test treat the server as missing, so the user is
            // asked for a real one. This applies to the prompting modes only.
            if (strncasecmp(server, "DEFAULT", 7) == 0)
                server[0] = '\0';
            // SQL_DRIVER_PROMPT shows the dialog even if nothing is missing; the other two modes
            // do so when a value is empty. "DSN=a;UID=b" with SQL_DRIVER_COMPLETE therefore
            // prompts, as the password is empty.
            if (completion == SQL_DRIVER_PROMPT || !*server || !*uid || !*pwd) {
                // Outside a Qt application the dialog counts as cancelled.
                LoginDialogBlock block{};
                // The known values are the dialog's starting contents. snprintf cuts a text that
                // exceeds its field and still terminates it.
                snprintf(block.server, sizeof block.server, "%s", server);
                snprintf(block.user, sizeof block.user, "%s", uid);
                snprintf(block.password, sizeof block.password, "%s", pwd);
                // SQL_NO_DATA is how ODBC reports a cancelled dialog. No diagnostic is posted, and
                // since rc is no longer SQL_SUCCESS the connect step is skipped.
                if (show_login_dialog(hwnd, &block) < 1) {
                    rc = SQL_NO_DATA;
                } else {
                    // The three copies are assigned before they are checked, so if one strdup
                    // fails the others still reach the frees at the end.
                    char *entered[3] = {strdup(block.server), strdup(block.user), strdup(block.password)};
                    free(server);
                    free(uid);
                    free_secret(&pwd);
                    server = entered[0];
                    uid = entered[1];
                    pwd = entered[2];
                    if (!server || !uid || !pwd)
                        rc = post_sqlstate(nullptr, dbc, nullptr, "HY001", 1);
                }
                // Stands after both outcomes because the field was filled before the dialog
                // opened, and after strdup, which still had to read it.
                memset(block.password, 0, sizeof block.password);
            }
        }
        // cs goes along with the three values so that lclConnect can see the remaining keywords.
        if (rc == SQL_SUCCESS)
            rc = lclConnect(dbc, server, uid, pwd, cs);
        if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && out) {
            // Built from the current variables, so values entered in the dialog appear here. The
            // server is written as SERVER even if it came from DSN.
            ConnectionString built("DRIVER={" QV7_DRIVER_DESCRIPTION "}");
            built.add("SERVER", server).add("UID", uid).add("PWD", pwd);
            // The wide buffer length is in characters and the copy takes bytes, so 100 becomes
            // 200.
            int copied = wide ? copy_server_text_short(dbc, nullptr, out, buflen * 2, out_len, built.c_str(),
                                                       static_cast<int32_t>(built.size()), 1, 1)
                              : copy_out_truncating_short(dbc, nullptr, out, buflen, out_len, built.c_str(),
                                                          static_cast<int32_t>(built.size()), 1);
            // Converts the reported length back from bytes to characters: 60 bytes are reported as
            // 30.
            if (wide && out_len)
                *out_len = static_cast<SQLSMALLINT>(*out_len / 2);
            // A result of 1 from the copy turns plain success into SQL_SUCCESS_WITH_INFO, ODBC's
            // code for a truncated output string. An rc that already says so is left alone.
            if (copied == 1 && rc == SQL_SUCCESS)
                rc = SQL_SUCCESS_WITH_INFO;
        }
    }
    free(server);
    free(uid);
    // Both pwd and cs go through free_secret, since the connection string can contain the password
    // too. server and uid are freed normally.
    free_secret(&pwd);
    free_secret(&cs);
    return rc;
}

} // namespace

extern "C" SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR *ServerName, SQLSMALLINT NameLength1,
                                        SQLCHAR *UserName, SQLSMALLINT NameLength2, SQLCHAR *Authentication,
                                        SQLSMALLINT NameLength3)
{
    // The worker returns from several places, so the traces are kept out here, where one pair
    // covers each of those returns.
    trace_connect("SQLConnectA", 1, 0, false, ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                  Authentication, NameLength3);
    SQLRETURN rc = connect_worker(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2, Authentication,
                                  NameLength3, false);
    trace_connect("SQLConnectA", 0, rc, false, ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                  Authentication, NameLength3);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR *ServerName, SQLSMALLINT NameLength1,
                                         SQLWCHAR *UserName, SQLSMALLINT NameLength2, SQLWCHAR *Authentication,
                                         SQLSMALLINT NameLength3)
{
    trace_connect("SQLConnectW", 1, 0, true, ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                  Authentication, NameLength3);
    // true makes the worker read the texts as SQLWCHAR; the lengths are passed on in characters.
    SQLRETURN rc = connect_worker(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2, Authentication,
                                  NameLength3, true);
    trace_connect("SQLConnectW", 0, rc, true, ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                  Authentication, NameLength3);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLDriverConnect(SQLHDBC ConnectionHandle, SQLHWND WindowHandle,
                                              SQLCHAR *InConnectionString, SQLSMALLINT StringLength1,
                                              SQLCHAR *OutConnectionString, SQLSMALLINT BufferLength,
                                              SQLSMALLINT *StringLength2Ptr, SQLUSMALLINT DriverCompletion)
{
    trace_driver_connect("SQLDriverConnectA", 1, 0, false, ConnectionHandle, WindowHandle, InConnectionString,
                         StringLength1, OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
    // The worker takes BufferLength before the output pointer, the reverse of the ODBC parameter
    // order.
    SQLRETURN rc =
        driver_connect_worker(ConnectionHandle, WindowHandle, InConnectionString, StringLength1, BufferLength,
                              OutConnectionString, StringLength2Ptr, DriverCompletion, false);
    trace_driver_connect("SQLDriverConnectA", 0, rc, false, ConnectionHandle, WindowHandle, InConnectionString,
                         StringLength1, OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
    return rc;
}

extern "C" SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC ConnectionHandle, SQLHWND WindowHandle,
                                               SQLWCHAR *InConnectionString, SQLSMALLINT StringLength1,
                                               SQLWCHAR *OutConnectionString, SQLSMALLINT BufferLength,
                                               SQLSMALLINT *StringLength2Ptr, SQLUSMALLINT DriverCompletion)
{
    trace_driver_connect("SQLDriverConnectW", 1, 0, true, ConnectionHandle, WindowHandle, InConnectionString,
                         StringLength1, OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
    // The wide flag governs the input and the output string together.
    SQLRETURN rc =
        driver_connect_worker(ConnectionHandle, WindowHandle, InConnectionString, StringLength1, BufferLength,
                              OutConnectionString, StringLength2Ptr, DriverCompletion, true);
    trace_driver_connect("SQLDriverConnectW", 0, rc, true, ConnectionHandle, WindowHandle, InConnectionString,
                         StringLength1, OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
    return rc;
}

// Ends a connection with the usual trace, check, lock and trace order. Having no text arguments,
// it needs neither a W form nor a worker.
extern "C" SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    trace_call("SQLDisconnect", 1, 0, "ConnectionHandle", TR_HDBC, 0, ConnectionHandle, kEnd);
    SQLRETURN rc;
    DbcRecord *dbc = check_dbc_handle(ConnectionHandle, 1);
    if (!dbc) {
        debug_log("SQLDisconnect called for invalid connection handle %p\n", ConnectionHandle);
        rc = SQL_INVALID_HANDLE;
    } else {
        // Held across lclDisconnect, so it waits for a call that is using this connection under
        // the same mutex. It is released before the exit trace.
        std::lock_guard<DrvMutex> lock(dbc->mutex);
        rc = lclDisconnect(dbc);
    }
    trace_call("SQLDisconnect", 0, rc, "ConnectionHandle", TR_HDBC, 0, ConnectionHandle, kEnd);
    return rc;
}
