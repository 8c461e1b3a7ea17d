#include "libs/nrvodbc/tls.h"

#include "libs/nrvodbc/debuglog.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

struct SslLink {
    SSL *ssl;
    SSL_CTX *ctx;
};

const char *const TLS_CIPHER_LIST =
    "ADH-DES-CBC3-SHA:ADH-AES256-GCM-SHA384:ADH-AES128-GCM-SHA256:@SECLEVEL=0";

namespace {

std::atomic<bool> g_crypto_bound{false};
std::atomic<bool> g_tls_initialised{false};
std::mutex g_tls_init_mutex;

// The library writes to the socket itself, without MSG_NOSIGNAL: while it
// may write, SIGPIPE is held back for this thread, and one raised by a
// closed peer is taken off again, so a lost server never ends the program.
struct NoSigpipe {
    sigset_t old;
    bool was_pending = false;
    NoSigpipe()
    {
        sigset_t pipe_set, pending;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigpending(&pending);
        was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    }
    ~NoSigpipe()
    {
        int saved = errno;
        if (!was_pending) {
            sigset_t pipe_set, pending;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                sigtimedwait(&pipe_set, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        errno = saved;
    }
};

} // namespace

bool crypto_bound() { return g_crypto_bound.load(); }

// OpenSSL 3 loads its error strings and algorithms and seeds its generator
// by itself; what is left is the flag the connect code tests.
void bind_crypto_functions()
{
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr);
    g_crypto_bound = true;
}

bool init_tls()
{
    std::lock_guard<std::mutex> guard(g_tls_init_mutex);
    if (g_tls_initialised)
        return true;
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) != 1)
        return false;
    g_tls_initialised = true;
    return true;
}

SslLink *ssl_link_create(int64_t socket)
{
    SslLink *link = static_cast<SslLink *>(calloc(1, sizeof(SslLink)));
    if (!link)
        return nullptr;
    bool ok = false;
    link->ctx = SSL_CTX_new(TLS_client_method());
    if (link->ctx) {
        // Anonymous suites exist up to TLS 1.2 only.
        SSL_CTX_set_max_proto_version(link->ctx, TLS1_2_VERSION);
        if (SSL_CTX_set_cipher_list(link->ctx, TLS_CIPHER_LIST) == 1) {
            link->ssl = SSL_new(link->ctx);
            if (link->ssl) {
                SSL_set_connect_state(link->ssl);
                NoSigpipe quiet;
                if (SSL_set_fd(link->ssl, static_cast<int>(socket)) == 1 && SSL_connect(link->ssl) == 1)
                    ok = true;
            }
        }
    }
    if (!ok) {
        unsigned long e = ERR_peek_last_error();
        if (e) {
            char text[256];
            ERR_error_string_n(e, text, sizeof text);
            debug_log("TLS handshake failed: %s\n", text);
        }
        ERR_clear_error();
        if (link->ssl)
            SSL_free(link->ssl);
        if (link->ctx)
            SSL_CTX_free(link->ctx);
        free(link);
        return nullptr;
    }
    return link;
}

// A read or write that the library wants repeated is reported as an
// interrupted call, which the transport repeats.
static int pass_result(SslLink *link, int n)
{
    if (n > 0)
        return n;
    int e = SSL_get_error(link->ssl, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        errno = EINTR;
        return -1;
    }
    if (e == SSL_ERROR_ZERO_RETURN)
        return 0;
    if (e == SSL_ERROR_SYSCALL && errno == 0)
        return 0; // the peer closed without a TLS close
    if (e == SSL_ERROR_SSL && errno == 0)
        errno = EPROTO;
    ERR_clear_error();
    return n < 0 ? n : -1;
}

int ssl_link_read(SslLink *link, void *buffer, int length)
{
    ERR_clear_error();
    NoSigpipe quiet;
    return pass_result(link, SSL_read(link->ssl, buffer, length));
}

int ssl_link_write(SslLink *link, const void *buffer, int length)
{
    ERR_clear_error();
    NoSigpipe quiet;
    return pass_result(link, SSL_write(link->ssl, buffer, length));
}

int ssl_link_pending(SslLink *link) { return SSL_pending(link->ssl); }

void ssl_link_free(SslLink *link)
{
    if (!link)
        return;
    if (link->ssl) {
        NoSigpipe quiet;
        SSL_shutdown(link->ssl);
        SSL_free(link->ssl);
    }
    if (link->ctx)
        SSL_CTX_free(link->ctx);
    ERR_clear_error();
    free(link);
}

unsigned char *sign_challenge(EVP_PKEY *key, const unsigned char *challenge, int length, int *signature_length)
{
    if (!key)
        return nullptr;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return nullptr;
    unsigned char *signature = nullptr;
    int size = EVP_PKEY_get_size(key);
    // SHA-1 serves both key kinds: a DSA key signs DSA over SHA-1 (DER), an
    // RSA key RSASSA-PKCS1-v1_5 over SHA-1, which is what the server checks.
    if (size > 0 && EVP_SignInit(ctx, EVP_sha1()) == 1 &&
        EVP_SignUpdate(ctx, challenge, static_cast<size_t>(length > 0 ? length : 0)) == 1) {
        signature = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
        unsigned int n = 0;
        if (signature && EVP_SignFinal(ctx, signature, &n, key) == 1) {
            *signature_length = static_cast<int>(n);
        } else {
            free(signature);
            signature = nullptr;
        }
    }
    EVP_MD_CTX_free(ctx);
    ERR_clear_error();
    return signature;
}

void free_private_key(void *key)
{
    if (key)
        EVP_PKEY_free(static_cast<EVP_PKEY *>(key));
}
