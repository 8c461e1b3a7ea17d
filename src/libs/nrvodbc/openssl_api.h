// OpenSSL, loaded when a connection first needs it.
//
// Most connections never use it (a password login over loopback), yet a
// library linked at build time would cost every program that loads the
// driver the loading and relocation of libssl and libcrypto. The driver
// therefore opens both with dlopen at the first TLS link or key file and
// calls them through one table. OpenSSL's headers still give the types,
// the constants and, through decltype, the exact type of every entry.
#pragma once

#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

// Every OpenSSL function the driver calls. Macros of the library
// (SSL_CTX_set_max_proto_version, EVP_SignInit, ...) are written out as the
// functions they stand for, so that nothing reaches the library directly.
#define QV_OPENSSL_SSL_FUNCTIONS(X)                                                                                   \
    X(OPENSSL_init_ssl)                                                                                               \
    X(TLS_client_method)                                                                                              \
    X(SSL_CTX_new)                                                                                                    \
    X(SSL_CTX_free)                                                                                                   \
    X(SSL_CTX_ctrl)                                                                                                   \
    X(SSL_CTX_set_cipher_list)                                                                                        \
    X(SSL_new)                                                                                                        \
    X(SSL_free)                                                                                                       \
    X(SSL_set_connect_state)                                                                                          \
    X(SSL_set_fd)                                                                                                     \
    X(SSL_connect)                                                                                                    \
    X(SSL_get_error)                                                                                                  \
    X(SSL_read)                                                                                                       \
    X(SSL_write)                                                                                                      \
    X(SSL_pending)                                                                                                    \
    X(SSL_shutdown)

#define QV_OPENSSL_CRYPTO_FUNCTIONS(X)                                                                                \
    X(ERR_clear_error)                                                                                                \
    X(ERR_error_string_n)                                                                                             \
    X(ERR_peek_last_error)                                                                                            \
    X(EVP_DigestInit)                                                                                                 \
    X(EVP_DigestUpdate)                                                                                               \
    X(EVP_SignFinal)                                                                                                  \
    X(EVP_MD_CTX_new)                                                                                                 \
    X(EVP_MD_CTX_free)                                                                                                \
    X(EVP_PKEY_free)                                                                                                  \
    X(EVP_PKEY_get_size)                                                                                              \
    X(EVP_sha1)                                                                                                       \
    X(PEM_read_PrivateKey)

struct OpenSslApi {
#define QV_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    QV_OPENSSL_SSL_FUNCTIONS(QV_OPENSSL_MEMBER)
    QV_OPENSSL_CRYPTO_FUNCTIONS(QV_OPENSSL_MEMBER)
#undef QV_OPENSSL_MEMBER
};

// Loads both libraries and fills the table once per process; safe to call
// from any thread, and cheap once it has succeeded. A failure leaves the
// table unfilled, is tried again at the next call, and is described in
// *error (the library or function and what the loader said).
bool openssl_load(std::string *error);

// The filled table, or null while openssl_load has not succeeded.
const OpenSslApi *openssl_api();
