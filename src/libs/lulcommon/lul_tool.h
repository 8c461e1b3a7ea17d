// What the qvloader and qvunloader programs share around their libraries:
// the fatal report, the dump of ODBC diagnostics, the
// character option, the login, the size form and the clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "libs/clientutil/compat.h"
#include "libs/clientutil/logsink.h"

// The program name for fatal reports, as invoked, cut to max_length bytes.
void lul_tool_set_program(const char *argv0, int max_length);
const char *lul_tool_program(void);

// "<program>: <message>[: <system text>]\n" to the calling thread's sink
// (standard error) after flushing standard output; error_number 0 adds no
// system text.
void lul_tool_report(int error_number, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);
// The same report, then exit with status 1.
[[noreturn]] void lul_tool_fatal(int error_number, const char *format, ...) COMPAT_PRINTF_LIKE(2, 3);

// Every diagnostic message of each handle given (each may be null), one per
// line, at the level.
void lul_tool_dump_odbc(const log_sink *log, int level, void *env, void *dbc, void *stmt);

// A character option's value by the tools' rule (lul_charopt.h): one
// character of the locale's encoding, the escapes \n, \r, \\ and \t, or a
// code in C notation; a value it refuses is a fatal report.
int32_t lul_tool_char_option(const char *arg);

// The whole file as a format string; the file that cannot be opened is a
// fatal report with the system's message, running out of memory one with
// no_memory.
char *lul_tool_read_format_file(const char *path, const char *no_memory);

// Large blocks stay in the heap between reads (called at start-up).
void lul_tool_keep_block_memory();

// Every byte to the descriptor, over short and interrupted writes.
void lul_tool_write_all(int fd, const char *bytes, size_t length);

// The login options as given.
struct lul_tool_login {
    const char *server = nullptr;
    std::string server_text; // -s as given, before its password was blanked
    const char *user = nullptr;
    std::string password;
    bool have_password = false;
};
// -s, -u and -p as getopt_long returns them; false for another option. The
// password, and that of a whole connection string given with -s, is taken
// and overwritten with spaces in the argument list at once, so that it does
// not stay in the process list.
bool lul_tool_login_option(lul_tool_login *login, int option, char *value);

// A connection of the loader and unloader programs.
struct lul_tool_connection {
    void *env;
    void *dbc;
    int connected;
};

struct lul_tool_connect_texts {
    const char *no_connection_handle; // reported when the handle cannot be made
    const char *no_nrb_attribute;     // reported when the NRB version is refused; null: not checked
};

// Environment (a failure is fatal), connection handle, the highest NRB
// version, then the client login with the prompt "Password: " when it needs
// one. Failures dump the ODBC diagnostics at level 1 and return false; on
// success "Connected to <server> as user <user>" is logged at level 0.
bool lul_tool_connect(lul_tool_connection *c, const log_sink *log, const char *server, const char *user,
                      const char *password, int max_nrb_version, const lul_tool_connect_texts &texts);
// lul_tool_connect with the login's server, user and password (empty when
// none was given); the login's copy of the password is cleared after.
bool lul_tool_connect_login(lul_tool_connection *c, const log_sink *log, lul_tool_login *login,
                            int max_nrb_version, const lul_tool_connect_texts &texts);
// Ends the transaction (a commit, or a rollback), disconnects and frees the
// handles.
void lul_tool_disconnect(lul_tool_connection *c, bool commit);

// 1023 -> "1023", 1536 -> "1.50K", 20 MiB -> "20.0M", 300 KiB -> "300K".
std::string lul_tool_size_text(double value);

// Code points as text in the locale's encoding; '?' for what it cannot
// write.
std::string lul_tool_codepoints_text(const int32_t *codes, size_t count);

// One line of a usage group: "  -F  --long-form <arg>   description".
void lul_tool_usage_line(FILE *out, const char *short_form, const char *long_form, const char *text);

struct lul_tool_usage_row {
    const char *short_form; // or null
    const char *long_form;  // with its argument, after the prefix
    const char *text;
};
// A usage group: its heading, then a line a row with the long forms after
// the prefix ("--", or "" where the rows hold it).
void lul_tool_usage_group(FILE *out, const char *heading, std::initializer_list<lul_tool_usage_row> rows,
                          const char *long_prefix);

// "" for one, "s" otherwise.
const char *lul_tool_plural(int64_t n);

// Microseconds of the monotonic clock.
int64_t lul_tool_now_us(void);
