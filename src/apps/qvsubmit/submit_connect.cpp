// The one connection of the session: log in with retries, read the versions,
// and leave the connection again with its work committed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "apps/qvsubmit/submit.h"
#include "libs/clientutil/clientlogin.h"

SQLRETURN (*submit_get_diag_rec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR *, SQLINTEGER *, SQLCHAR *,
                                 SQLSMALLINT, SQLSMALLINT *) = SQLGetDiagRec;

namespace {

// ANSWER_CALL_AGAIN repeats the login on the same connection handle. ANSWER_RETRY ends the
// attempt: connect_server frees the handle, then waits for the next attempt or gives up.
enum connect_answer { ANSWER_CALL_AGAIN, ANSWER_RETRY };

const int max_calls_per_attempt = 3;

// Unlike report_error, this counts the error whatever the sqlerror rule says, and shows only the
// connection's records. It must run before connect_server frees the handle that holds them.
void report_connect_error(const char *failure)
{
    ++submit.errors_since_command;
    if (!submit.explicit_exit)
        ++submit.error_count;
    print_monitor("%s \n", failure);
    if (submit.hdbc)
        show_diagnostics(SQL_HANDLE_DBC, submit.hdbc);
}

// Decides what follows a failed login call from the connection's first
// diagnostic record.
connect_answer check_connect_error(const char *failure, bool attempts_remain, int calls)
{
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH];
    SQLSMALLINT length = 0;
    SQLRETURN rc = submit_get_diag_rec(SQL_HANDLE_DBC, submit.hdbc, 1, state, &native, message, sizeof message, &length);
    bool have = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
    const char *sqlstate = (const char *)state;
    // The tool runs as an ODBC 2 application, so the Driver Manager may hand
    // back the old form of the code.
    if (have && (strcmp(sqlstate, "HY090") == 0 || strcmp(sqlstate, "S1090") == 0)) {
        // Calls count from 1, so the first two failures with this state ask for another call and
        // the third is reported.
        if (calls < max_calls_per_attempt)
            return ANSWER_CALL_AGAIN;
        report_connect_error(failure);
        return ANSWER_RETRY;
    }
    // These two connection states are retried silently while attempts remain: with 3 attempts,
    // only the third failure is reported. Other errors are reported each time, yet the next
    // attempt is still made.
    if (have && attempts_remain && (strcmp(sqlstate, "08001") == 0 || strcmp(sqlstate, "08S02") == 0))
        return ANSWER_RETRY;
    report_connect_error(failure);
    return ANSWER_RETRY;
}

// Runs after the last attempt has failed and its connection handle is gone, as ODBC does not free
// an environment that still has connections. Clearing all three handles makes is_connected return
// false.
void free_environment(void)
{
    if (submit.henv)
        SQLFreeHandle(SQL_HANDLE_ENV, submit.henv);
    submit.henv = nullptr;
    submit.hdbc = nullptr;
    submit.hstmt = nullptr;
}

// The target must hold SUBMIT_VERSION_MAX + 1 bytes. A failed query gives an empty string, and
// first_word cuts at the first blank, so "3.51 beta" becomes "3.51".
void read_version(SQLUSMALLINT info, char *target, bool first_word)
{
    char text[256] = {0};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(submit.hdbc, info, text, sizeof text, &length)))
        text[0] = 0;
    if (first_word) {
        if (char *blank = strchr(text, ' '))
            *blank = 0;
    }
    // Cutting at 99 characters is what keeps the strcpy within the target.
    text[SUBMIT_VERSION_MAX] = 0;
    strcpy(target, text);
}

}  // namespace

// Only text enclosed in braces is taken for a connection string and scanned key by key; a plain
// server name comes back unchanged and null gives an empty string. For example, "{DSN=a;PWD=b}"
// becomes "{DSN=a;PWD=********}".
std::string display_server(const char *server)
{
    std::string text = server ? server : "";
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return text;
    // A whole connection string may carry a password; it is never shown.
    std::string out = "{";
    // The scan covers the text between the outer braces; end is the index of the closing one,
    // which is added back on return.
    size_t p = 1, end = text.size() - 1;
    while (p < end) {
        size_t eq = p;
        while (eq < end && text[eq] != '=' && text[eq] != ';')
            ++eq;
        std::string key = text.substr(p, eq - p);
        out += key;
        // A part without "=" has no value to hide and is copied as it stands.
        if (eq >= end || text[eq] == ';') {
            if (eq < end)
                out += ';';
            p = eq + 1;
            continue;
        }
        out += '=';
        size_t value = eq + 1, value_end = value;
        if (value_end < end && text[value_end] == '{') {
            // A braced value runs to its closing brace; "}}" stands for "}".
            ++value_end;
            // Without this scan a semicolon inside the braces would end the value early and the
            // rest of a password would be printed. In "PWD={a;b}}c}" the whole of "{a;b}}c}" is
            // the value.
            while (value_end < end) {
                if (text[value_end] == '}' && value_end + 1 < end && text[value_end + 1] == '}')
                    value_end += 2;
                else if (text[value_end] == '}') {
                    ++value_end;
                    break;
                } else
                    ++value_end;
            }
        }
        // Text between a closing brace and the next semicolon still counts as part of the value,
        // so it is masked along with it.
        while (value_end < end && text[value_end] != ';')
            ++value_end;
        // Blanks are removed only for the comparison, which ignores case, so " pwd " is recognised
        // too; the output keeps the key as written.
        std::string trimmed = key;
        trimmed.erase(0, trimmed.find_first_not_of(" \t"));
        trimmed.erase(trimmed.find_last_not_of(" \t") + 1);
        if (strcasecmp(trimmed.c_str(), "PWD") == 0)
            out += "********";
        else
            out += text.substr(value, value_end - value);
        if (value_end < end)
            out += ';';
        p = value_end + 1;
    }
    return out + "}";
}

// The connection handle doubles as the connected flag, so code that frees it must also set it to
// null.
int is_connected(void)
{
    return submit.hdbc != nullptr;
}

// Returns 0 with a statement handle ready, or -1 after the last attempt with all handles released.
// At least one attempt is made even when attempts is 0. Failure to allocate a handle ends the
// process instead of returning.
int connect_server(int attempts)
{
    // The session has one set of handles, so an existing connection is committed and closed before
    // they are overwritten.
    disconnect_server();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &submit.henv)))
        fatal_error("SQLAllocEnv()");
    // ODBC requires the version to be set before a connection handle is allocated from the
    // environment.
    SQLSetEnvAttr(submit.henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);

    const char *server = submit.server ? submit.server : "";
    std::string shown = display_server(server);
    // Built from the masked form of the server so that no password reaches the error output. The
    // buffer is owned here and freed on both the failure and the success path.
    char *failure = format_alloc("Unable to connect to server %s", shown.c_str());
    client_login_set_password_option("-p");
    for (int attempt = 1;; ++attempt) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, submit.henv, &submit.hdbc))) {
            submit.hdbc = nullptr;
            fatal_error("SQLAllocConnect()");
        }
        SQLRETURN rc = SQL_ERROR;
        // The inner loop repeats the login on one handle; the outer loop starts each attempt with
        // a new one.
        for (int calls = 1;; ++calls) {
            rc = client_login(submit.hdbc, server, submit.user, submit.password, "Password: ");
            // A login that succeeded with a warning is a live connection.
            if (SQL_SUCCEEDED(rc))
                break;
            // A password that could not be asked for has been named; trying
            // again cannot supply it.
            if (client_login_wanted_password()) {
                // Jumping to the last attempt makes the test below give up at once, without the
                // pause.
                attempt = attempts;
                break;
            }
            if (check_connect_error(failure, attempt < attempts, calls) != ANSWER_CALL_AGAIN)
                break;
        }
        if (SQL_SUCCEEDED(rc))
            break;
        SQLFreeHandle(SQL_HANDLE_DBC, submit.hdbc);
        submit.hdbc = nullptr;
        if (attempt >= attempts) {
            free(failure);
            free_environment();
            return -1;
        }
        sleep(5);
    }
    free(failure);

    read_version(SQL_DRIVER_VER, submit.client_version, true);
    read_version(SQL_DBMS_VER, submit.server_version, false);
    set_variable("cliver", submit.client_version, VAR_NARROW, 0);
    set_variable("sysver", submit.server_version, VAR_NARROW, 0);
    // The size allows for 99 characters, two quotes and the terminating null.
    char quoted[SUBMIT_VERSION_MAX + 3];
    snprintf(quoted, sizeof quoted, "'%s'", submit.client_version);
    set_variable("cliverStr", quoted, VAR_NARROW, 0);
    snprintf(quoted, sizeof quoted, "'%s'", submit.server_version);
    set_variable("sysverStr", quoted, VAR_NARROW, 0);
    load_version_keys(submit.server_version);
    if (!submit.quiet)
        print_monitor("Connected to %s ODBC Version %s Server Version %s\n", shown.c_str(), submit.client_version,
                      submit.server_version);
    // disconnect_server left no statement handle, so this allocates one; the lock statement below
    // needs it.
    reset_statement();
    if (submit.global_lock) {
        SQLRETURN rc = SQLExecDirect(submit.hstmt, (SQLCHAR *)"lock system", SQL_NTS);
        // A refused lock is reported, but the connection stays open and the function still returns
        // 0.
        if (!SQL_SUCCEEDED(rc))
            report_error("!Can't acquire global session.");
    }
    return 0;
}

// Makes the one statement handle ready for the next command: closes its cursor and drops column
// bindings and parameters, without giving up the handle. The first call on a new connection
// allocates it, so the connection must exist by then.
void reset_statement(void)
{
    if (submit.hstmt) {
        SQLFreeStmt(submit.hstmt, SQL_CLOSE);
        SQLFreeStmt(submit.hstmt, SQL_UNBIND);
        SQLFreeStmt(submit.hstmt, SQL_RESET_PARAMS);
        return;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, submit.hdbc, &submit.hstmt))) {
        submit.hstmt = nullptr;
        fatal_error("Can't alloc hstmt");
    }
}

// Releases in the order ODBC needs: statement, connection, environment. A step that fails is
// reported and the rest still run, so the three handles are null at the end. Without an
// environment it does nothing, which lets connect_server call it before the first login.
void disconnect_server(void)
{
    if (!submit.henv)
        return;
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_ENV, submit.henv, SQL_COMMIT)))
        report_error("Commit");
    if (submit.hdbc) {
        // Besides closing an open cursor, this allocates a handle if none exists, so the next line
        // has one to free.
        reset_statement();
        if (!SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_STMT, submit.hstmt)))
            report_error("Drop Stmt");
        // Cleared at once because report_error reads diagnostics from any handle that is not null.
        submit.hstmt = nullptr;
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(submit.hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)))
            report_error("AutoCommit");
    }
    // SQLDisconnect fails while a transaction is open, so any remaining work is committed first.
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_ENV, submit.henv, SQL_COMMIT)))
        report_error("Commit");
    if (submit.hdbc) {
        if (!SQL_SUCCEEDED(SQLDisconnect(submit.hdbc)))
            report_error("DisConnect");
        if (!SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_DBC, submit.hdbc)))
            report_error("FreeConnect");
    }
    SQLFreeHandle(SQL_HANDLE_ENV, submit.henv);
    submit.henv = nullptr;
    submit.hdbc = nullptr;
    submit.hstmt = nullptr;
}
