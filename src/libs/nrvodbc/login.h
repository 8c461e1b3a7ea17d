// Server selection, connection, login and the end of the dialogue. The
// entry points lclConnect and lclDisconnect are declared in connect.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EnvRecord;
struct DbcRecord;
struct WireSession;

// One candidate server of a connect.
struct ServerEntry {
    int32_t port;          // 6550 when none was given
    int32_t contactable;   // 0 once TCP or the first send failed in this connect
    char host[513];
    char dsn[513];         // the data-source section that describes it
    int32_t tls_enabled;
    int32_t tls_fallback;
    char failed_redirect[530]; // "host:port" this server redirected to and that failed, or empty
};

// The next item of a server list ("a,b:7000/c", '\' quotes a character);
// a new text, or null at the end. *port is -1 when the item gave none.
char *get_next_host_from_list(const char **cursor, int *port);
void init_server_entry(ServerEntry *entry, const char *host, const char *dsn, int port, const char *connection_string);
// 0, or -1 with *error naming a port setting (ServerPort, ServerPortN, or
// the port of a list item) that is not a number from 1 to 65535.
int build_server_list(const char *data_source, const char *connection_string, std::vector<ServerEntry> *list,
                      std::string *error = nullptr);
// A port from a setting or the server: a whole number from 1 to 65535.
bool valid_port(long long port);
// Brings the server to try first to the front, keeping the cyclic order.
void choose_first_server(const char *data_source, const char *connection_string, std::vector<ServerEntry> *list);

// A connected TCP socket; -1 on failure, -2 on time-out.
int tcp_connect(const char *data_source, const char *host, int port, int debug_level, int keep_alive, int timeout);
bool peer_is_loopback(int socket);
bool socket_in_use_elsewhere(EnvRecord *env, DbcRecord *dbc, int socket);

// Tells the server the dialogue ends (CloseDataResource, Terminate) and
// closes the link. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO with 01002 when the
// server could not be told, SQL_ERROR with 25000 while a transaction is open.
int16_t end_dialogue(WireSession *s);

// The texts the login dialog shows and returns (at most 32 characters each).
struct LoginDialogBlock {
    char server[33];
    char user[33];
    char password[33];
};

// The entry point the setup library offers for the login dialog:
// returns 1 after OK (the block then holds what was entered), else 0.
typedef int (*LoginDialogFn)(void *parent, LoginDialogBlock *block);
#define QV7_LOGIN_DIALOG_ENTRY "QV7ShowLoginDialog"

// The driver has no windows of its own: inside a Qt application the setup
// library (libqv7odbcs.so, next to the driver) shows the dialog; anywhere
// else, and when that library is missing, the dialog counts as cancelled.
// 1 after OK; -1 when no dialog could be shown or it was cancelled.
int show_login_dialog(void *parent, LoginDialogBlock *block);
