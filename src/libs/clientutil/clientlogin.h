// Client login routine shared by the command-line tools and the
// import/export library.
//
// client_login logs an allocated ODBC connection handle in through the
// Driver Manager. Without a password it tries key-based login first (an
// empty password, which the driver turns into key authentication) and, when
// the server refuses that and standard input is a terminal, asks for the
// password there without echo and tries once more. Without a terminal it
// says on standard error that a password is needed and which option gives
// it, and returns the refusal.
//
// Every new string these functions return is a heap block the caller
// releases with safe_free (or free).
#pragma once

#include <sql.h>

// Driver description used when a connection string names no driver and no
// data source.
#define CLIENT_LOGIN_DRIVER "Brenvik QV7"

// server: a data-source name, or a whole connection string in braces.
// prompt: shown when a password is asked for; null gives "Password: ".
// Returns the ODBC return code of the last connect call; the diagnostic
// records stay on the connection handle.
SQLRETURN client_login(SQLHDBC dbc, const char *server, const char *user, const char *password, const char *prompt);

SQLRETURN client_login_attempts(SQLHDBC dbc, const char *connstr, const char *server, const char *user,
                                const char *password, const char *prompt);

// -1 when the fall-back string for an unknown data source cannot be built.
SQLRETURN connect_or_driver_connect(SQLHDBC dbc, const char *connstr, const char *server, const char *user,
                                    const char *password);

SQLRETURN driver_connect_with_default(SQLHDBC dbc, const char *connstr);

// 1 when the connection string has the key (compared without case), else 0.
int connstr_has_key(const char *connstr, const char *key);

// Appends key=value pairs to a copy of base (or to nothing); the arguments
// after base are key and value texts in pairs, ended by a null key. Values
// are written as ConnectionString writes them (connsecret.h), so that each
// stays one value. Null when memory runs out.
char *connstr_add_keys(const char *base, ...) __attribute__((sentinel));

// Reads one line from standard input with the terminal's echo off, after
// writing the prompt to standard output. Null when standard input is not a
// terminal, when memory runs out, or when the read was interrupted by a
// signal that ends the prompt. The terminal mode is restored on every path,
// also when SIGINT, SIGQUIT, SIGTERM or SIGHUP end the process meanwhile.
char *read_password_noecho(const char *prompt);

// Writes all bytes; the count, or -1 when a write fails.
int write_all(int fd, const void *bytes, int length);

// 1 when the process has a standard input descriptor, else 0.
int have_console_input(void);

// The Driver Manager calls the routine makes. Tests put a fake in place with
// client_login_set_odbc; null puts the Driver Manager back.
// The formatter would split each pointer member's name from its parameters.
// clang-format off
struct ClientLoginOdbc {
    SQLRETURN (*connect)(SQLHDBC dbc, SQLCHAR *dsn, SQLSMALLINT dsn_length, SQLCHAR *user,
                         SQLSMALLINT user_length, SQLCHAR *password, SQLSMALLINT password_length);
    SQLRETURN (*driver_connect)(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                                SQLSMALLINT out_capacity, SQLSMALLINT *out_length, SQLUSMALLINT completion);
    SQLRETURN (*get_diag_rec)(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR *sqlstate,
                              SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT message_capacity,
                              SQLSMALLINT *message_length);
};
// clang-format on

void client_login_set_odbc(const ClientLoginOdbc *odbc);

// The command-line option that gives the password ("-p", "/P"), named when a
// password is needed and cannot be asked for; null names none.
void client_login_set_password_option(const char *option);

// 1 when the last login of this thread was refused for a password that
// could not be asked for (the message has been written), else 0.
int client_login_wanted_password(void);

// The environment, connection and statement handles of a tool's session.
// Whatever was allocated is freed when the session ends, the connection
// closed first.
struct ClientHandles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;

    ClientHandles() = default;
    ClientHandles(const ClientHandles &) = delete;
    ClientHandles &operator=(const ClientHandles &) = delete;
    ~ClientHandles();
};
