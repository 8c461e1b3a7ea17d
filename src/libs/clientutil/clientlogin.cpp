/*
 * Logs in to a server over ODBC, trying the user's key first and asking for a password only when
 * the server refuses the key. client_login sorts out the form of the server argument,
 * client_login_attempts decides which attempts to make, and the connect helpers below it choose
 * between a data source and a driver connection string. The ODBC table and the password option are
 * process-wide and should be set before logins start. The saved terminal mode and signal handlers
 * are process-wide too, so only one password prompt may run at a time.
 */
#include "libs/clientutil/clientlogin.h"

#include "libs/clientutil/connsecret.h"
#include "libs/clientutil/endsignals.h"
#include "libs/clientutil/logsink.h"

#include <sqlext.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The server error code the driver writes as "AM0020": the user has no key
// the server accepts, so a password may still get in.
constexpr SQLINTEGER kNoKeyNativeError = 0x4d410020;

const ClientLoginOdbc kDriverManager = {SQLConnect, SQLDriverConnect, SQLGetDiagRec};
// The connect and diagnostic calls of a login go through this table, so a replacement can stand in
// for the driver manager; the handle cleanup at the end calls ODBC directly.
ClientLoginOdbc g_odbc = kDriverManager;

const char *g_password_option = nullptr;
// Kept per thread, so logins on different threads do not overwrite each other's answer.
thread_local bool g_wanted_password = false;

// The ODBC signatures take non-const text; this only changes the pointer's type, and null stays
// null.
SQLCHAR *sql_text(const char *text)
{
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text));
}

// Off when the variable is unset, 0 or does not start with a number, since atoi then gives 0.
bool login_verbose()
{
    const char *value = getenv("QV_LOGIN_VERBOSE");
    return value && atoi(value) != 0;
}

void verbose_line(bool verbose, const char *format, ...) __attribute__((format(printf, 2, 3)));

void verbose_line(bool verbose, const char *format, ...)
{
    if (!verbose)
        return;
    // The tag becomes part of the format string, so it must not contain a percent sign.
    const std::string tagged = std::string("[QV7 LOGIN] ") + format + "\n";
    va_list args;
    va_start(args, format);
    log_sink_vprintf(nullptr, LOG_NOTE, nullptr, tagged.c_str(), args);
    va_end(args);
}

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

bool is_given(const char *text)
{
    return text && *text;
}

// Texts that may hold a password are cleared before their memory goes back.
void wipe_free(char *text)
{
    if (!text)
        return;
    explicit_bzero(text, strlen(text));
    free(text);
}

// --- terminal state while the password is read -----------------------------
//
// A signal that ends the process while echo is off would leave the user's
// shell without echo, so the saved mode is put back from the handler, and the
// signal is then delivered again under the disposition the program had.

struct termios g_saved_mode;
volatile sig_atomic_t g_mode_changed = 0;
volatile sig_atomic_t g_interrupted = 0;
EndingSignalHandlers g_handlers;

// Echo comes back before the signal is raised again, since that may end the process. If the
// process survives, g_interrupted makes the prompt give up. errno is kept because the interrupted
// code may be about to test it.
void restore_on_signal(int sig)
{
    int saved_errno = errno;
    if (g_mode_changed)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    g_interrupted = 1;
    ending_signals_restore(&g_handlers, sig);
    // Blocked while this handler runs: delivered under the previous
    // disposition as soon as it returns.
    raise(sig);
    errno = saved_errno;
}

void install_signal_handlers()
{
    // Cleared before the handler goes in: a flag left from an earlier prompt would end this one at
    // once, and clearing it later could lose a new signal.
    g_interrupted = 0;
    // No SA_RESTART: the read must see the interruption.
    ending_signals_install(&g_handlers, restore_on_signal, 0);
}

// Puts the terminal mode and the previous signal dispositions back; signals
// that arrive meanwhile wait until both are restored.
void restore_terminal()
{
    sigset_t block, previous_mask;
    ending_signal_set(&block);
    pthread_sigmask(SIG_BLOCK, &block, &previous_mask);
    if (g_mode_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_mode_changed = 0;
    }
    ending_signals_restore_all(&g_handlers);
    // A signal held back meanwhile is delivered here, under the program's own disposition and with
    // echo already restored.
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

} // namespace

// Null puts the driver manager's own functions back.
void client_login_set_odbc(const ClientLoginOdbc *odbc)
{
    g_odbc = odbc ? *odbc : kDriverManager;
}

// Only the pointer is kept, so the text must stay valid for as long as logins may run.
void client_login_set_password_option(const char *option)
{
    g_password_option = option;
}

// Tells about this thread's latest login: 1 when it needed a password but stdin was no terminal.
// Each round of attempts clears it first.
int client_login_wanted_password(void)
{
    return g_wanted_password ? 1 : 0;
}

// Returns length once everything is written, or -1. A short write continues with the rest, so 600
// of 1024 bytes leaves 424 for the next round; a write of 0 bytes counts as failure, which keeps
// the loop from spinning.
int write_all(int fd, const void *bytes, int length)
{
    if (length < 0)
        return -1;
    const char *next = static_cast<const char *>(bytes);
    int left = length;
    while (left > 0) {
        ssize_t written = write(fd, next, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 1)
            return -1;
        next += written;
        left -= static_cast<int>(written);
    }
    return length;
}

// Tests only that stdin is open; a pipe or a file passes too.
int have_console_input(void)
{
    return fcntl(STDIN_FILENO, F_GETFD) != -1 ? 1 : 0;
}

// Returns a malloc'ed line without its newline, which the caller must wipe and free. Null means
// stdin is no terminal, memory ran out or a signal broke off the prompt; end of input instead
// returns what was typed so far, possibly an empty string.
char *read_password_noecho(const char *prompt)
{
    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
        log_printf(LOG_ERROR, "GetStdHandle() failed.\n");
        return nullptr;
    }
    struct termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) {
        log_printf(LOG_ERROR, "GetConsoleMode() failed.\n");
        return nullptr;
    }

    // The mode is saved and flagged before the handler is installed, and the handler before echo
    // goes off, so a signal at any point finds a valid mode to put back.
    g_saved_mode = mode;
    g_mode_changed = 1;
    install_signal_handlers();
    struct termios quiet = mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0)
        log_printf(LOG_ERROR, "SetConsoleMode() failed.\n");

    size_t capacity = 100;
    size_t length = 0;
    char *line = static_cast<char *>(malloc(capacity));
    if (!line) {
        restore_terminal();
        return nullptr;
    }
    // Written after the echo change, so an answer typed as soon as the prompt appears is already
    // covered by it.
    if (prompt)
        write_all(STDOUT_FILENO, prompt, static_cast<int>(strlen(prompt)));

    // The ending signals are let through only while waiting for input, so
    // that one arriving between the flag test and the wait cannot leave the
    // prompt waiting for a line that the user has already broken off.
    sigset_t ending, wait_mask;
    ending_signal_set(&ending);
    pthread_sigmask(SIG_BLOCK, &ending, &wait_mask);
    for (;;) {
        if (g_interrupted)
            break;
        struct pollfd input = {STDIN_FILENO, POLLIN, 0};
        // ppoll swaps in the caller's mask and waits in one atomic step. After EINTR the loop
        // tests g_interrupted again, so an unrelated signal just resumes the wait.
        int ready = ppoll(&input, 1, nullptr, &wait_mask);
        if (ready < 0 && errno == EINTR)
            continue;
        char c;
        // Reading a byte at a time leaves input after the newline for whoever reads stdin next.
        ssize_t got = ready < 0 ? -1 : read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        // One byte is kept for the terminator: a 100-byte buffer takes 99 characters, and the next
        // one doubles it to 200.
        if (length + 1 >= capacity) {
            // Grown by hand so that no copy of the typed text is left behind.
            char *bigger = static_cast<char *>(malloc(capacity * 2));
            if (!bigger) {
                explicit_bzero(line, capacity);
                free(line);
                pthread_sigmask(SIG_SETMASK, &wait_mask, nullptr);
                restore_terminal();
                return nullptr;
            }
            memcpy(bigger, line, length);
            explicit_bzero(line, capacity);
            free(line);
            line = bigger;
            capacity *= 2;
        }
        line[length++] = c;
    }
    line[length] = '\0';
    // An ending signal still pending after the last byte is delivered here, while the handler is
    // installed, so the g_interrupted test below sees it.
    pthread_sigmask(SIG_SETMASK, &wait_mask, nullptr);

    // The user's own newline was not echoed.
    write_all(STDOUT_FILENO, "\n", 1);
    restore_terminal();
    if (g_interrupted) {
        // The user broke off the prompt: what was typed so far is no password.
        wipe_free(line);
        return nullptr;
    }
    return line;
}

// Finds key, in any letter case, only where a key may stand. Braces are counted so that a
// semicolon inside a braced value does not end it: in "DRIVER={a;b};UID=me" the scan passes over
// the whole value and then matches UID.
int connstr_has_key(const char *connstr, const char *key)
{
    if (!connstr || !key)
        return 0;
    size_t n = strlen(key);
    const char *p = connstr;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '{')
            ++p;
        // The character after the name must end it, so "UID" does not match "UIDX=1". A key with
        // no equals sign still counts as present.
        if (strncasecmp(p, key, n) == 0 && (p[n] == '\0' || p[n] == ';' || p[n] == '=' || p[n] == '}'))
            return 1;

        int depth = 0;
        while (*p && !(depth == 0 && (*p == ';' || *p == '=' || *p == '}'))) {
            if (*p == '{')
                ++depth;
            else if (*p == '}')
                --depth;
            ++p;
        }
        if (*p == '}')
            ++p;
        if (*p == '=') {
            ++p;
            depth = 0;
            while (*p && !(depth == 0 && *p == ';')) {
                if (*p == '{')
                    ++depth;
                else if (*p == '}')
                    --depth;
                ++p;
            }
        }
        if (*p == ';')
            ++p;
    }
    return 0;
}

// Takes key and value pairs closed by a null key. A null value becomes an empty text and does not
// end the list. The result comes from strdup and belongs to the caller; null means out of memory,
// as bad_alloc is caught here.
char *connstr_add_keys(const char *base, ...)
{
    va_list args;
    va_start(args, base);
    char *out = nullptr;
    try {
        ConnectionString text;
        if (base)
            text.append(base).append(";");
        while (const char *key = va_arg(args, const char *)) {
            const char *value = va_arg(args, const char *);
            text.add(key, value ? value : "");
        }
        out = strdup(text.c_str());
    } catch (const std::bad_alloc &) {
        out = nullptr;
    }
    va_end(args);
    return out;
}

SQLRETURN driver_connect_with_default(SQLHDBC dbc, const char *connstr)
{
    char *with_driver = nullptr;
    const char *text = connstr;
    // A string naming neither a driver nor a data source gives the driver manager nothing to load,
    // so the default driver is added.
    if (!connstr_has_key(connstr, "DRIVER") && !connstr_has_key(connstr, "DSN")) {
        with_driver = connstr_add_keys(connstr, "DRIVER", CLIENT_LOGIN_DRIVER, nullptr);
        if (!with_driver)
            return SQL_ERROR;
        text = with_driver;
    }
    SQLRETURN rc =
        g_odbc.driver_connect(dbc, nullptr, sql_text(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    wipe_free(with_driver);
    return rc;
}

// A non-null connstr takes precedence, and server, user and password are then ignored.
SQLRETURN connect_or_driver_connect(SQLHDBC dbc, const char *connstr, const char *server, const char *user,
                                    const char *password)
{
    if (connstr)
        return driver_connect_with_default(dbc, connstr);

    SQLRETURN rc = g_odbc.connect(dbc, sql_text(server), SQL_NTS, sql_text(user), SQL_NTS, sql_text(password), SQL_NTS);
    if (rc == SQL_SUCCESS)
        return rc;

    SQLCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLRETURN diag = g_odbc.get_diag_rec(SQL_HANDLE_DBC, dbc, 1, sqlstate, &native, nullptr, 0, nullptr);
    // IM002 is the driver manager's state for an unknown data source name. With any other state
    // the first result stands, including success with info.
    if (!succeeded(diag) || memcmp(sqlstate, "IM002", 5) != 0)
        return rc;

    // Not a configured data source: reach the server through the driver
    // itself. A missing text counts as empty.
    char *fallback = connstr_add_keys(nullptr, "SERVER", server ? server : "", "UID", user ? user : "", "PWD",
                                      password ? password : "", "DRIVER", CLIENT_LOGIN_DRIVER, nullptr);
    if (!fallback)
        return SQL_ERROR;
    // The fallback already names a driver, so it is passed on unchanged.
    rc = driver_connect_with_default(dbc, fallback);
    wipe_free(fallback);
    return rc;
}

SQLRETURN client_login_attempts(SQLHDBC dbc, const char *connstr, const char *server, const char *user,
                                const char *password, const char *prompt)
{
    bool verbose = login_verbose();
    g_wanted_password = false;

    bool names_server, names_user, has_password;
    if (connstr) {
        names_server = connstr_has_key(connstr, "DSN") || connstr_has_key(connstr, "SERVER");
        names_user = connstr_has_key(connstr, "UID");
        has_password = connstr_has_key(connstr, "PWD");
    } else {
        names_server = is_given(server);
        names_user = is_given(user);
        has_password = is_given(password);
    }

    // Without both a server and a user there is one plain attempt and no prompt.
    if (!names_server || !names_user) {
        verbose_line(verbose, "%s", names_server ? "warning: username not given." : "warning: DSN not given.");
        return connect_or_driver_connect(dbc, connstr, server, user, password);
    }
    if (has_password) {
        verbose_line(verbose, "Password supplied, so attempting login with that.");
        return connect_or_driver_connect(dbc, connstr, server, user, password);
    }

    verbose_line(verbose, "Attempting key-based authentication.");
    SQLRETURN key_rc = connect_or_driver_connect(dbc, connstr, server, user, "");
    verbose_line(verbose, "%s",
                 key_rc == SQL_SUCCESS ? "Key-based authentication succeeded." : "Key-based authentication failed.");
    // Only SQL_ERROR leads on to a password; success with info is returned as it is.
    if (key_rc != SQL_ERROR)
        return key_rc;

    SQLCHAR sqlstate[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[500] = {};
    SQLSMALLINT message_length = 0;
    // Read before anything else uses dbc, because the next ODBC call on the handle replaces its
    // diagnostics.
    SQLRETURN diag =
        g_odbc.get_diag_rec(SQL_HANDLE_DBC, dbc, 1, sqlstate, &native, message, sizeof message, &message_length);
    sqlstate[5] = '\0';
    message[sizeof message - 1] = '\0';
    if (!succeeded(diag))
        return key_rc;
    // A password can help only if the login itself was refused: state 28000 or the no-key code. An
    // unreachable server, say state 08001, returns here without a prompt.
    if (native != kNoKeyNativeError && strcmp(reinterpret_cast<char *>(sqlstate), "28000") != 0)
        return key_rc;

    verbose_line(verbose, "%s: %s", reinterpret_cast<char *>(sqlstate), reinterpret_cast<char *>(message));
    if (!isatty(STDIN_FILENO)) {
        // Run from a pipe, a file or a scheduler: nobody can answer a prompt,
        // so say what is missing and where it goes instead of trying.
        g_wanted_password = true;
        if (g_password_option)
            log_printf(LOG_ERROR, "A password is needed, and there is no terminal to ask for it: give it with %s.\n",
                       g_password_option);
        else
            log_printf(LOG_ERROR, "A password is needed, and there is no terminal to ask for it.\n");
        return key_rc;
    }
    verbose_line(verbose, "Prompting for password.");
    char *typed = read_password_noecho(prompt ? prompt : "Password: ");
    // Null is a broken-off or failed prompt, empty is a bare Enter; both give the caller the key
    // attempt's result.
    if (!typed || !*typed) {
        verbose_line(verbose, "No password entered. Not attempting further login.");
        wipe_free(typed);
        return key_rc;
    }

    char *with_password = nullptr;
    if (connstr) {
        with_password = connstr_add_keys(connstr, "PWD", typed, nullptr);
        // Going on with null would make the next call ignore the connection string and use server
        // and user, which are null when the string came from client_login.
        if (!with_password) {
            wipe_free(typed);
            return SQL_ERROR;
        }
    }
    SQLRETURN rc = connect_or_driver_connect(dbc, with_password, server, user, typed);
    verbose_line(verbose, "%s",
                 rc == SQL_SUCCESS ? "Password authentication succeeded." : "Password authentication failed.");
    wipe_free(typed);
    wipe_free(with_password);
    return rc;
}

// A server text in braces is a whole connection string, and user and password are then ignored.
// For "{DSN=x}", 7 characters long, 6 bytes are allocated, the inner 5 copied and the terminator
// put at index 5.
SQLRETURN client_login(SQLHDBC dbc, const char *server, const char *user, const char *password, const char *prompt)
{
    size_t length = server ? strlen(server) : 0;
    if (length >= 2 && server[0] == '{' && server[length - 1] == '}') {
        char *connstr = static_cast<char *>(malloc(length - 1));
        if (!connstr)
            return SQL_ERROR;
        memcpy(connstr, server + 1, length - 2);
        connstr[length - 2] = '\0';
        SQLRETURN rc = client_login_attempts(dbc, connstr, nullptr, nullptr, nullptr, prompt);
        // The string may carry a PWD value, so it is wiped as well as freed.
        wipe_free(connstr);
        return rc;
    }
    return client_login_attempts(dbc, nullptr, server, user, password, prompt);
}

// ODBC wants children released before their parents: the statement first, then the connection,
// which must be disconnected before it is freed, and the environment last. Null handles are
// skipped, so a partly set up object can be destroyed.
ClientHandles::~ClientHandles()
{
    if (stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (dbc) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env)
        SQLFreeHandle(SQL_HANDLE_ENV, env);
}
