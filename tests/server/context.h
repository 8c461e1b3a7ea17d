// State shared by every session of one server process.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "server/options.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace qvts {

struct ServerContext {
    Options opt;
    std::string db_path;            // file every session opens
    bool db_is_temporary = false;   // removed at shut-down
    std::atomic<int> next_session_id{1};
    std::atomic<bool> stopping{false};
    SSL_CTX* tls = nullptr;

    std::mutex log_mutex;
    FILE* statement_log = nullptr;
    FILE* hex_log = nullptr;
    std::atomic<int> capture_counter{0};

    void log_statement(int session, const std::string& text);
    void log_hex(int session, const char* direction, const std::string& octets);
};

// Opens the log files and prepares the shared database; prints the reason
// and returns false when something cannot be set up.
bool context_open(ServerContext* ctx);
void context_close(ServerContext* ctx);

}  // namespace qvts
