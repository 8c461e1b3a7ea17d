/*
 * Gives command-line programs their common start and end: reports under a stored program name,
 * login options, an ODBC connection and small text helpers. The name set by lul_tool_set_program
 * is the one shared state, and reports made before that call carry an empty name. For a login,
 * lul_tool_login_option first fills a lul_tool_login from the arguments, then
 * lul_tool_connect_login hands it to lul_tool_connect, and lul_tool_disconnect releases what was
 * allocated, also after a failed connect. The fatal functions exit and do not return to their
 * caller.
 */
#include "libs/lulcommon/lul_tool.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <malloc.h>
#include <unistd.h>

#include "libs/clientutil/clientlogin.h"
#include "libs/clientutil/connsecret.h"
#include "libs/lulcommon/lul_charopt.h"
#include "libs/lulcommon/lul_driver.h"
#include "libs/lulcommon/lul_text.h"

namespace {

char g_program[128] = "";

void dump_handle(const log_sink *log, int level, SQLSMALLINT type, SQLHANDLE handle)
{
    if (!handle)
        return;
    // Diagnostic records are numbered from 1, and the loop ends at the first call that does not
    // succeed, which is how ODBC says there are no more. A message cut to the buffer still counts
    // as a success and is printed.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = "";
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        log_sink_printf(log, level, "%s\n", reinterpret_cast<char *>(message));
    }
}

} // namespace

void lul_tool_set_program(const char *argv0, int max_length)
{
    // The limit is cut to 127 so that the terminator has a byte in the 128-byte array.
    if (max_length >= int(sizeof g_program))
        max_length = int(sizeof g_program) - 1;
    size_t n = argv0 ? strlen(argv0) : 0;
    if (n > size_t(max_length))
        n = size_t(max_length);
    if (n)
        memcpy(g_program, argv0, n);
    g_program[n] = '\0';
}

const char *lul_tool_program(void)
{
    return g_program;
}

void lul_tool_report(int error_number, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_vreport(nullptr, g_program, error_number, format, args);
    va_end(args);
}

void lul_tool_fatal(int error_number, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_vreport(nullptr, g_program, error_number, format, args);
    va_end(args);
    exit(1);
}

void lul_tool_dump_odbc(const log_sink *log, int level, void *env, void *dbc, void *stmt)
{
    dump_handle(log, level, SQL_HANDLE_ENV, env);
    dump_handle(log, level, SQL_HANDLE_DBC, dbc);
    dump_handle(log, level, SQL_HANDLE_STMT, stmt);
}

int32_t lul_tool_char_option(const char *arg)
{
    lul_char_value value;
    if (lul_char_option(arg, LUL_CHAR_TOOL, &value))
        lul_tool_fatal(0, "%s is not a valid character or character code", arg);
    return value.code_point;
}

char *lul_tool_read_format_file(const char *path, const char *no_memory)
{
    FILE *f = fopen(path, "r");
    if (!f)
        lul_tool_fatal(errno, "%s", path);
    size_t capacity = 256, length = 0;
    char *text = static_cast<char *>(malloc(capacity));
    while (text) {
        // One byte is held back for the terminator. With 256 bytes the first fread asks for 255;
        // when these arrive, 255 + 1 reaches the capacity, the buffer doubles to 512 and the next
        // fread asks for 256.
        if (length + 1 >= capacity) {
            char *grown = static_cast<char *>(realloc(text, capacity * 2));
            if (!grown) {
                free(text);
                text = nullptr;
                break;
            }
            text = grown;
            capacity *= 2;
        }
        size_t n = fread(text + length, 1, capacity - length - 1, f);
        length += n;
        if (n == 0)
            break;
    }
    fclose(f);
    // Both ways of running out of memory, in malloc and in realloc, arrive here with a null text,
    // after the file has been closed.
    if (!text)
        lul_tool_fatal(0, "%s", no_memory);
    text[length] = '\0';
    return text;
}

void lul_tool_keep_block_memory()
{
    // A block of up to 20 MiB is allocated and freed for every read. Kept in
    // the heap instead of being mapped and unmapped each time, its pages are
    // faulted in once per run rather than once per block.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Freed memory at the top of the heap goes back to the system only beyond this size, so
    // freeing one block does not shrink the heap just before the next block needs it.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void lul_tool_write_all(int fd, const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A write may take fewer bytes than asked, as pipes and terminals do, so the next round
        // starts at the first byte not yet taken.
        bytes += n;
        length -= size_t(n);
    }
}

bool lul_tool_connect(lul_tool_connection *c, const log_sink *log, const char *server, const char *user,
                      const char *password, int max_nrb_version, const lul_tool_connect_texts &texts)
{
    // Each handle is stored in c as soon as it exists, so that after a false return
    // lul_tool_disconnect frees just what was made. The caller has to make that call on failure
    // too.
    c->env = c->dbc = nullptr;
    c->connected = 0;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        lul_tool_fatal(0, "unable to allocate ODBC environment handle");
    c->env = env;
    // ODBC wants the version set on the environment before a connection handle is allocated from
    // it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        lul_tool_dump_odbc(log, LOG_ERROR, env, nullptr, nullptr);
        lul_tool_report(0, "%s", texts.no_connection_handle);
        return false;
    }
    c->dbc = dbc;
    // The number itself travels in the pointer argument, as SQL_IS_INTEGER says. The attribute is
    // set before the login, and a refusal stops the connect only when the caller gave a text for
    // it.
    SQLRETURN rc = SQLSetConnectAttr(dbc, LUL_NRV_MAX_NRB_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t(max_nrb_version)),
                                     SQL_IS_INTEGER);
    if (texts.no_nrb_attribute && !SQL_SUCCEEDED(rc)) {
        lul_tool_dump_odbc(log, LOG_ERROR, env, dbc, nullptr);
        lul_tool_report(0, "%s", texts.no_nrb_attribute);
        return false;
    }
    client_login_set_password_option("-p");
    if (!SQL_SUCCEEDED(client_login(dbc, server, user, password ? password : "", "Password: "))) {
        // A password that could not be asked for has been named; the
        // driver's refusal would only blur that.
        if (!client_login_wanted_password())
            lul_tool_dump_odbc(log, LOG_ERROR, env, dbc, nullptr);
        return false;
    }
    c->connected = 1;
    log_sink_printf(log, LOG_NOTE, "Connected to %s as user %s\n", server, user);
    return true;
}

void lul_tool_disconnect(lul_tool_connection *c, bool commit)
{
    if (c->dbc) {
        if (c->connected) {
            // ODBC refuses to disconnect while a transaction is open, so it is ended first. The
            // connection handle must then be freed before the environment it belongs to.
            SQLEndTran(SQL_HANDLE_DBC, c->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
            SQLDisconnect(c->dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
    }
    if (c->env)
        SQLFreeHandle(SQL_HANDLE_ENV, c->env);
    c->env = c->dbc = nullptr;
    c->connected = 0;
}

std::string lul_tool_size_text(double value)
{
    static const char suffixes[] = "KMGTPEZY";
    int step = 0;
    // The suffix array's size counts its terminator, hence the minus one: at most eight divisions.
    // 20 MiB is divided twice, giving 20 and step 2, so the suffix is at index 1 and one decimal
    // is printed: "20.0M".
    while (value >= 1024 && step < int(sizeof suffixes) - 1) {
        value /= 1024;
        ++step;
    }
    char text[64];
    if (step == 0)
        snprintf(text, sizeof text, "%.0f", value);
    else
        snprintf(text, sizeof text, "%.*f%c", value < 10 ? 2 : value < 100 ? 1 : 0, value, suffixes[step - 1]);
    return text;
}

std::string lul_tool_codepoints_text(const int32_t *codes, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char bytes[8];
        int n = lul_codepoint_to_mb(codes[i], bytes);
        if (n < 0)
            out += '?';
        else
            out.append(bytes, size_t(n));
    }
    return out;
}

void lul_tool_usage_line(FILE *out, const char *short_form, const char *long_form, const char *text)
{
    fprintf(out, "  %-3s %-38s %s\n", short_form ? short_form : "", long_form ? long_form : "", text);
}

void lul_tool_usage_group(FILE *out, const char *heading, std::initializer_list<lul_tool_usage_row> rows,
                          const char *long_prefix)
{
    fputs(heading, out);
    for (const lul_tool_usage_row &r : rows)
        lul_tool_usage_line(out, r.short_form, (std::string(long_prefix) + r.long_form).c_str(), r.text);
}

bool lul_tool_login_option(lul_tool_login *login, int option, char *value)
{
    switch (option) {
    case 's':
        // The copy comes before the blanking, which changes the argument in place. server then
        // points into server_text, so a copied lul_tool_login would still point into the first
        // one.
        login->server_text = value;
        login->server = login->server_text.c_str();
        connstr_blank_braced_passwords(value, ' ');
        break;
    case 'u': login->user = value; break;
    case 'p':
        login->password = value;
        login->have_password = true;
        memset(value, ' ', strlen(value));
        break;
    default: return false;
    }
    return true;
}

bool lul_tool_connect_login(lul_tool_connection *c, const log_sink *log, lul_tool_login *login,
                            int max_nrb_version, const lul_tool_connect_texts &texts)
{
    bool connected = lul_tool_connect(c, log, login->server, login->user,
                                      login->have_password ? login->password.c_str() : "", max_nrb_version, texts);
    // This runs after a refused login too. The zeros make the password read as empty, so another
    // attempt with the same login needs the password set again.
    std::fill(login->password.begin(), login->password.end(), '\0');
    return connected;
}

const char *lul_tool_plural(int64_t n)
{
    return n == 1 ? "" : "s";
}

int64_t lul_tool_now_us(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
