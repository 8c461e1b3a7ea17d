#include "libs/nrvodbc/openssl_api.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

// The sonames of the OpenSSL the driver was built against, from the build.
#ifndef QV_OPENSSL_SSL_SONAME
#error QV_OPENSSL_SSL_SONAME must name the libssl to load (e.g. "libssl.so.3")
#endif
#ifndef QV_OPENSSL_CRYPTO_SONAME
#error QV_OPENSSL_CRYPTO_SONAME must name the libcrypto to load (e.g. "libcrypto.so.3")
#endif

namespace {

OpenSslApi g_api;
std::atomic<bool> g_loaded{false};
std::mutex g_load_mutex;

std::string loader_text()
{
    const char *text = dlerror();
    return text ? text : "no reason given";
}

// Opens one library, keeping it for the life of the process: OpenSSL
// registers exit handlers and thread-local cleanups that must outlive us.
void *open_library(const char *name, std::string *error)
{
    void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error)
        *error = std::string("could not load ") + name + " (" + loader_text() + ")";
    return handle;
}

template <typename F>
bool resolve(void *handle, const char *library, const char *name, F *target, std::string *error)
{
    dlerror();
    void *symbol = dlsym(handle, name);
    if (!symbol) {
        if (error)
            *error = std::string(library) + " has no " + name + " (" + loader_text() + ")";
        return false;
    }
    *target = reinterpret_cast<F>(symbol);
    return true;
}

} // namespace

bool openssl_load(std::string *error)
{
    if (g_loaded.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> guard(g_load_mutex);
    if (g_loaded.load(std::memory_order_relaxed))
        return true;
    // libcrypto first: libssl needs it, and the EVP, PEM and ERR entries
    // are looked up in it by name rather than through libssl's dependencies.
    void *crypto = open_library(QV_OPENSSL_CRYPTO_SONAME, error);
    if (!crypto)
        return false;
    void *ssl = open_library(QV_OPENSSL_SSL_SONAME, error);
    if (!ssl) {
        dlclose(crypto);
        return false;
    }
    OpenSslApi api;
    bool ok = true;
#define QV_OPENSSL_RESOLVE_SSL(name) ok = ok && resolve(ssl, QV_OPENSSL_SSL_SONAME, #name, &api.name, error);
#define QV_OPENSSL_RESOLVE_CRYPTO(name)                                                                               \
    ok = ok && resolve(crypto, QV_OPENSSL_CRYPTO_SONAME, #name, &api.name, error);
    QV_OPENSSL_SSL_FUNCTIONS(QV_OPENSSL_RESOLVE_SSL)
    QV_OPENSSL_CRYPTO_FUNCTIONS(QV_OPENSSL_RESOLVE_CRYPTO)
#undef QV_OPENSSL_RESOLVE_SSL
#undef QV_OPENSSL_RESOLVE_CRYPTO
    if (!ok) {
        dlclose(ssl);
        dlclose(crypto);
        return false;
    }
    g_api = api;
    g_loaded.store(true, std::memory_order_release);
    return true;
}

const OpenSslApi *openssl_api() { return g_loaded.load(std::memory_order_acquire) ? &g_api : nullptr; }
