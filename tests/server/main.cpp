// qvtestserver: the stand-in QV7 server of the tests.
#include <openssl/ssl.h>

#include <malloc.h>

#include <cstdio>

#include "server/context.h"
#include "server/options.h"
#include "server/session.h"
#include "server/transport.h"

int main(int argc, char **argv)
{
    // Each connection's thread allocates and frees reply buffers of a few
    // hundred kilobytes per fetch. With glibc's adaptive thresholds a thread
    // arena could hand those pages back and fault them in again on every
    // fetch, depending on what the connection did first: the server's speed
    // then varied with the client (three quarters of a million page faults
    // in one bulk export, none in the same export from another client).
    // Fixed thresholds keep the pages.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    qvts::ServerContext ctx;
    int r = qvts::options_parse(argc, argv, &ctx.opt);
    if (r == 1)
        return 0;
    if (r < 0)
        return 2;
    if (!qvts::context_open(&ctx))
        return 1;
    {
        // The first session builds the dictionary: here, before the address
        // is printed, rather than within the first client's login time-out
        // (a loaded machine takes longer than that with the sanitizers).
        // The fixture session is no client's: it takes no session number.
        std::string error;
        qvts::Session first(&ctx, 0, [](const std::string &) { return true; });
        bool ok = ctx.opt.fixture.empty() ? first.prepare_shared(&error) : first.run_fixture(ctx.opt.fixture, &error);
        if (!ok) {
            std::fprintf(stderr, "qvtestserver: %s\n", error.c_str());
            qvts::context_close(&ctx);
            return 1;
        }
    }
    ctx.tls = qvts::tls_server_context();
    if (!ctx.tls)
        std::fprintf(stderr, "qvtestserver: TLS is not available; StartSsl will fail\n");
    int rc = qvts::serve(&ctx);
    if (ctx.tls)
        SSL_CTX_free(ctx.tls);
    qvts::context_close(&ctx);
    return rc;
}
