#include "libs/nrvodbc/tls.h"

#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/openssl_api.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>

struct SslLink {
    SSL *ssl;
    SSL_CTX *ctx;
};

const char *const TLS_CIPHER_LIST =
    "ADH-DES-CBC3-SHA:ADH-AES256-GCM-SHA384:ADH-AES128-GCM-SHA256:@SECLEVEL=0";

namespace {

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

bool crypto_bound() { return openssl_api() != nullptr; }

// OpenSSL 3 loads its error strings and algorithms and seeds its generator
// by itself: binding is loading.
bool bind_crypto_functions(std::string *error)
{
    std::string reason;
    if (openssl_load(&reason))
        return true;
    debug_log("OpenSSL not available: %s\n", reason.c_str());
    if (error)
        *error = reason;
    return false;
}

bool init_tls(std::string *error)
{
    if (g_tls_initialised)
        return true;
    if (!bind_crypto_functions(error))
        return false;
    std::lock_guard<std::mutex> guard(g_tls_init_mutex);
    if (g_tls_initialised)
        return true;
    if (openssl_api()->OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) != 1) {
        if (error)
            *error = "OpenSSL could not be initialised";
        return false;
    }
    g_tls_initialised = true;
    return true;
}

SslLink *ssl_link_create(int64_t socket)
{
    const OpenSslApi *api = openssl_api();
    if (!api)
        return nullptr;
    SslLink *link = static_cast<SslLink *>(calloc(1, sizeof(SslLink)));
    if (!link)
        return nullptr;
    bool ok = false;
    link->ctx = api->SSL_CTX_new(api->TLS_client_method());
    if (link->ctx) {
        // Anonymous suites exist up to TLS 1.2 only.
        api->SSL_CTX_ctrl(link->ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        if (api->SSL_CTX_set_cipher_list(link->ctx, TLS_CIPHER_LIST) == 1) {
            link->ssl = api->SSL_new(link->ctx);
            if (link->ssl) {
                api->SSL_set_connect_state(link->ssl);
                NoSigpipe quiet;
                if (api->SSL_set_fd(link->ssl, static_cast<int>(socket)) == 1 && api->SSL_connect(link->ssl) == 1)
                    ok = true;
            }
        }
    }
    if (!ok) {
        unsigned long e = api->ERR_peek_last_error();
        if (e) {
            char text[256];
            api->ERR_error_string_n(e, text, sizeof text);
            debug_log("TLS handshake failed: %s\n", text);
        }
        api->ERR_clear_error();
        if (link->ssl)
            api->SSL_free(link->ssl);
        if (link->ctx)
            api->SSL_CTX_free(link->ctx);
        free(link);
        return nullptr;
    }
    return link;
}

// A read or write that the library wants repeated is reported as an
// interrupted call, which the transport repeats.
static int pass_result(const OpenSslApi *api, SslLink *link, int n)
{
    if (n > 0)
        return n;
    int e = api->SSL_get_error(link->ssl, n);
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
    api->ERR_clear_error();
    return n < 0 ? n : -1;
}

// A link exists only once the library is loaded: the table is there.
int ssl_link_read(SslLink *link, void *buffer, int length)
{
    const OpenSslApi *api = openssl_api();
    api->ERR_clear_error();
    NoSigpipe quiet;
    return pass_result(api, link, api->SSL_read(link->ssl, buffer, length));
}

int ssl_link_write(SslLink *link, const void *buffer, int length)
{
    const OpenSslApi *api = openssl_api();
    api->ERR_clear_error();
    NoSigpipe quiet;
    return pass_result(api, link, api->SSL_write(link->ssl, buffer, length));
}

int ssl_link_pending(SslLink *link) { return openssl_api()->SSL_pending(link->ssl); }

void ssl_link_free(SslLink *link)
{
    if (!link)
        return;
    const OpenSslApi *api = openssl_api();
    if (link->ssl) {
        NoSigpipe quiet;
        api->SSL_shutdown(link->ssl);
        api->SSL_free(link->ssl);
    }
    if (link->ctx)
        api->SSL_CTX_free(link->ctx);
    api->ERR_clear_error();
    free(link);
}

// The key may come from a program of its own that links OpenSSL (and so
// from the same library): binding here costs nothing once loaded.
unsigned char *sign_challenge(EVP_PKEY *key, const unsigned char *challenge, int length, int *signature_length)
{
    if (!key || !bind_crypto_functions())
        return nullptr;
    const OpenSslApi *api = openssl_api();
    EVP_MD_CTX *ctx = api->EVP_MD_CTX_new();
    if (!ctx)
        return nullptr;
    unsigned char *signature = nullptr;
    int size = api->EVP_PKEY_get_size(key);
    // SHA-1 serves both key kinds: a DSA key signs DSA over SHA-1 (DER), an
    // RSA key RSASSA-PKCS1-v1_5 over SHA-1, which is what the server checks.
    if (size > 0 && api->EVP_DigestInit(ctx, api->EVP_sha1()) == 1 &&
        api->EVP_DigestUpdate(ctx, challenge, static_cast<size_t>(length > 0 ? length : 0)) == 1) {
        signature = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
        unsigned int n = 0;
        if (signature && api->EVP_SignFinal(ctx, signature, &n, key) == 1) {
            *signature_length = static_cast<int>(n);
        } else {
            free(signature);
            signature = nullptr;
        }
    }
    api->EVP_MD_CTX_free(ctx);
    api->ERR_clear_error();
    return signature;
}

EVP_PKEY *read_private_key(FILE *file, const char *pass_phrase)
{
    const OpenSslApi *api = openssl_api();
    if (!api)
        return nullptr;
    EVP_PKEY *key = api->PEM_read_PrivateKey(file, nullptr, nullptr, const_cast<char *>(pass_phrase));
    api->ERR_clear_error();
    return key;
}

void free_private_key(void *key)
{
    if (key && bind_crypto_functions())
        openssl_api()->EVP_PKEY_free(static_cast<EVP_PKEY *>(key));
}
