// State shared by every session of one server process.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "server/admin_principals.h"
#include "server/live_state.h"
#include "server/options.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace qvts {

struct ServerContext {
    Options opt;
    std::string db_path;          // file every session opens
    bool db_is_temporary = false; // removed at shut-down
    std::atomic<int> next_session_id{1};
    std::atomic<bool> stopping{false};
    SSL_CTX *tls = nullptr;

    std::mutex log_mutex;
    FILE *statement_log = nullptr;
    FILE *hex_log = nullptr;
    std::atomic<int> capture_counter{0};

    // Live sessions by number: abort(level) stops the running query (1) or
    // ends the whole session (2).
    std::mutex sessions_mutex;
    std::map<int, std::function<void(int)>> sessions;
    bool abort_session(int session, int level);
    // What the sessions run, for the session and transaction tables.
    LiveState live;
    // Passwords set by statements, the system lock, fault counters.
    AdminState admin;

    void log_statement(int session, const std::string &text);
    void log_hex(int session, const char *direction, const std::string &octets);
};

// A statement text with every password literal replaced by ********
// ("PASSWORD 'x'", "PASSWORD TO \"x\"", "PASSWORD FROM \"a\" TO \"b\"").
std::string mask_passwords(const std::string &text);

// Opens the log files and prepares the shared database; prints the reason
// and returns false when something cannot be set up.
bool context_open(ServerContext *ctx);
void context_close(ServerContext *ctx);

} // namespace qvts
