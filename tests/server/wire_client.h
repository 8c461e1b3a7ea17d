// A raw protocol client for the server's own tests: bytes over a socket
// (optionally TLS), no driver.
#pragma once

#include <string>
#include <vector>

#include "server/ber.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace qvts {

struct WireClient {
    int fd = -1;
    SSL *ssl = nullptr;
    SSL_CTX *tls = nullptr;
    std::string pending;

    bool connect_to(const std::string &host, int port);
    bool send(const std::string &octets);
    // One complete reply element as raw octets; empty on timeout or close.
    // Generous: a sanitizer build on a loaded machine answers a 20,000-row fetch
    // in well over ten seconds.
    std::string read_reply(int timeout_ms = 60000);
    // True when the server closes the connection within the time.
    bool wait_closed(int timeout_ms = 60000);
    // StartSsl exchange then a TLS handshake with the clients' cipher list.
    bool start_tls(std::string *answer);
    void close_now();
    ~WireClient();
};

// Hex octets with "quoted text" in between: wire("81 03 \"sys\"").
std::string wire(const std::string &tmpl);

// Requests as the driver writes them.
std::string initialize_request(const std::string &user, const std::string &password, int force = 0, int session = -1);
std::string open_data_resource_request(int stmt = 0);
std::string execute_request(int stmt, const std::string &text, const std::string &params_desc = "",
                            const std::string &param_rows = "");
std::string execute_two_part_request(int stmt, const std::string &text, const std::string &name,
                                     const std::string &param_rows = "");
std::string define_request(int stmt, int handle, const std::string &text, const std::string &name = "",
                           const std::string &params_desc = "");
std::string invoke_request(int stmt, int handle, int rows = 0, const std::string &param_rows = "");
std::string simple_request(int stmt, const std::string &op, int handle = 0);

// Parses a reply; fails the calling test on malformed octets.
BerNode parse_reply(const std::string &octets);
// Values of the rows of a [9]/[11] result (as text, numbers in decimal), and
// exception codes/texts; for compact assertions.
struct ReplyRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::pair<int64_t, std::string>> exceptions;
    std::vector<std::string> column_names;
    std::vector<int> column_tags;
    std::vector<std::pair<int64_t, int64_t>> column_ab;
};
ReplyRows reply_rows(const std::string &octets);

// Full login; returns the Initialize reply (empty on failure).
std::string login(WireClient &c, const std::string &user, const std::string &password);

} // namespace qvts
