// Transport layer: listening sockets, one reader thread per connection with
// an executor thread behind it (so that a Cancel is read while a statement
// runs), plain or TLS streams.
#pragma once

#include <mutex>
#include <string>

#include "server/context.h"

typedef struct ssl_st SSL;

namespace qvts {

// A connection's byte stream; reading and writing may happen on two threads.
struct Stream {
    int fd = -1;
    SSL *ssl = nullptr;
    std::mutex ssl_mutex; // OpenSSL objects are not safe for concurrent use
    std::mutex write_mutex;

    long read_some(char *buf, size_t n); // >0 octets, 0 end of stream, <0 failure
    bool write_all(const std::string &octets);
    bool start_tls(SSL_CTX *ctx);
    void shut();
    ~Stream();
};

// Builds the TLS context the clients expect: anonymous Diffie-Hellman, no
// certificates, TLS 1.2 at most.
SSL_CTX *tls_server_context();
extern const char *const kTlsCipherList;

// Listens on every address of the options, prints "listening on HOST:PORT"
// for each and serves until a stop signal. Returns the process exit code.
int serve(ServerContext *ctx);

} // namespace qvts
