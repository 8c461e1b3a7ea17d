/*
 * Accepts connections and turns the octets of each into requests for a session. The thread in
 * serve polls the listeners and starts a reader thread per connection; the reader creates the
 * Session, starts an executor thread and passes it parsed requests through a queue guarded by mu.
 * A Cancel skips the queue and acts on the reader thread, which is why it can reach a running
 * statement. Replies are written by the executor while the reader waits for input, so Stream locks
 * its TLS object for single calls only. On the way down the reader joins the executor, and serve
 * joins the reader before it frees the Connection.
 */
#include "server/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <thread>

#include "server/ber.h"
#include "server/session.h"

namespace qvts {

// Anonymous suites need no certificate, but OpenSSL offers them only at security level 0, which
// the last entry sets. The test client names the same suites; without a common one the handshake
// fails.
const char *const kTlsCipherList = "ADH-DES-CBC3-SHA:ADH-AES256-GCM-SHA384:ADH-AES128-GCM-SHA256:@SECLEVEL=0";

// ---------------------------------------------------------------- stream

long Stream::read_some(char *buf, size_t n)
{
    if (!ssl) {
        for (;;) {
            ssize_t r = recv(fd, buf, n, 0);
            if (r < 0 && errno == EINTR)
                continue;
            return static_cast<long>(r);
        }
    }
    for (;;) {
        int r, err = 0;
        {
            // SSL_get_error looks at the state the last call left behind, so it has to run under
            // the same lock, before the other thread uses the object.
            std::lock_guard<std::mutex> lock(ssl_mutex);
            r = SSL_read(ssl, buf, static_cast<int>(n));
            if (r <= 0)
                err = SSL_get_error(ssl, r);
        }
        if (r > 0)
            return r;
        if (err == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            return -1;
        // The wait is cut at 200 ms because the writer's SSL call may take octets off the socket
        // in the meantime; poll would then stay silent although SSL_read has something to deliver.
        pollfd p{fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, 200) < 0 && errno != EINTR)
            return -1;
        // A hang-up alone is not an error here: octets may still be unread, and the next SSL_read
        // reports the end.
        if (p.revents & (POLLERR | POLLNVAL))
            return -1;
    }
}

bool Stream::write_all(const std::string &octets)
{
    // Held until the whole message is out, so that two messages never mix. ssl_mutex is taken
    // inside it and only for single calls, so a long write does not lock the reader out.
    std::lock_guard<std::mutex> wlock(write_mutex);
    size_t off = 0;
    while (off < octets.size()) {
        if (!ssl) {
            // MSG_NOSIGNAL turns a write to a closed link into an error return instead of SIGPIPE.
            // A send may take only part of the data, hence the offset.
            ssize_t r = send(fd, octets.data() + off, octets.size() - off, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            off += static_cast<size_t>(r);
            continue;
        }
        int r, err = 0;
        {
            std::lock_guard<std::mutex> lock(ssl_mutex);
            // When OpenSSL asks to wait, off stays as it is, so the retry passes the same data and
            // length, as SSL_write demands.
            r = SSL_write(ssl, octets.data() + off, static_cast<int>(octets.size() - off));
            if (r <= 0)
                err = SSL_get_error(ssl, r);
        }
        if (r > 0) {
            off += static_cast<size_t>(r);
            continue;
        }
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            return false;
        pollfd p{fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, 200) < 0 && errno != EINTR)
            return false;
        if (p.revents & (POLLERR | POLLNVAL | POLLHUP))
            return false;
    }
    return true;
}

// Must run while no other thread uses the link, and before it is non-blocking, so that a single
// SSL_accept carries the whole handshake. After a failed handshake ssl stays set and the
// destructor frees it.
bool Stream::start_tls(SSL_CTX *ctx)
{
    if (!ctx)
        return false;
    ssl = SSL_new(ctx);
    if (!ssl)
        return false;
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        // The error queue belongs to the thread; left-over entries would confuse a later
        // SSL_get_error on it.
        ERR_clear_error();
        return false;
    }
    // The reader and the executor share the link: non-blocking, so that
    // neither waits while holding the lock.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// Only shuts the socket down, which wakes a thread waiting on it. The descriptor stays open until
// the destructor, so its number cannot be reused while another thread still holds it.
void Stream::shut()
{
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

Stream::~Stream()
{
    // SSL_set_fd leaves the descriptor to the caller, so SSL_free does not close it and the close
    // below is needed.
    if (ssl)
        SSL_free(ssl);
    if (fd >= 0)
        close(fd);
}

// The caller owns the result, which is null when the context cannot be built or the cipher list is
// not accepted.
SSL_CTX *tls_server_context()
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_security_level(ctx, 0);
    // TLS 1.3 has no anonymous suites, so the version has to stop at 1.2.
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(ctx, kTlsCipherList) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // Lets OpenSSL supply the Diffie-Hellman parameters, which the ADH suites need from the
    // server.
    SSL_CTX_set_dh_auto(ctx, 1);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    return ctx;
}

// ---------------------------------------------------------------- connection

namespace {

// Replaces every password literal in the strings under a statement element.
bool mask_statement(BerNode *node)
{
    bool changed = false;
    if (!node->constructed) {
        std::string masked = mask_passwords(node->octets);
        changed = masked != node->octets;
        node->octets = masked;
    }
    for (BerNode &c : node->children)
        changed = mask_statement(&c) || changed;
    return changed;
}

// The hex log never shows a password: an Initialize is logged with its
// password field replaced (markers stay visible, they are no secret), and
// the statement of an ExecuteDBL or DefineDBL with its password literals
// replaced.
std::string masked_request(const BerNode &node, const std::string &raw)
{
    if (!node.is(kContext, 0) || !node.constructed)
        return raw;
    for (size_t i = 0; i < node.children.size(); ++i) {
        const BerNode &op = node.children[i];
        // The statement sits in field 1 of operation 9 and in field 2 of operation 10. Without a
        // password literal the raw octets are returned, so the log shows exactly what arrived.
        if (op.cls == kContext && op.constructed && (op.tag == 9 || op.tag == 10)) {
            BerNode copy = node;
            BerNode *wrap = nullptr;
            for (BerNode &f : copy.children[i].children)
                if (f.is(kContext, op.tag == 9 ? 1 : 2))
                    wrap = &f;
            return wrap && mask_statement(wrap) ? ber_encode(copy) : raw;
        }
        if (op.cls != kContext || !op.constructed || (op.tag != 13 && op.tag != 0))
            continue;
        // Field 2 is the password. The two markers contain NUL octets, so they are compared with
        // explicit lengths.
        const BerNode *pw = op.child(kContext, 2);
        if (!pw || pw->text() == std::string("\0JQX", 4) || pw->text() == std::string("\0\0\0\0dtz-uib-qeqv\0\0", 18))
            return raw;
        // Works on a copy, because the reader still hands the original node to the session after
        // logging it.
        BerNode copy = node;
        for (BerNode &o : copy.children)
            if (o.cls == kContext && (o.tag == 13 || o.tag == 0))
                for (BerNode &f : o.children)
                    if (f.is(kContext, 2)) {
                        // A string may arrive in pieces as a constructed element; dropping the
                        // children removes them all. The fixed eight asterisks also hide the
                        // length.
                        f.constructed = false;
                        f.children.clear();
                        f.octets = "********";
                    }
        return ber_encode(copy);
    }
    return raw;
}

// Lives on the heap and is freed by serve after its reader thread has been joined. mu guards
// queue, running, reader_done and session; the Session itself is a local variable of reader_loop.
struct Connection {
    ServerContext *ctx = nullptr;
    Stream stream;
    std::thread reader;
    // Set last by the reader, to tell serve that joining it will not take long.
    std::atomic<bool> finished{false};

    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Request>> queue;
    std::shared_ptr<Request> running;
    bool reader_done = false;
    Session *session = nullptr; // guarded by mu for the other threads

    void executor_loop();
    void reader_loop();
    void cancel(int stmt);
    void abort(int level);
    void stop();
};

// Called by others through the callback in ctx->sessions. Below level 2 only the running statement
// is stopped; from level 2 on the queued requests are dropped and the link is shut, which ends the
// reader as well.
void Connection::abort(int level)
{
    std::lock_guard<std::mutex> lock(mu);
    if (running) {
        running->cancelled = true;
        if (session)
            session->interrupt();
    }
    if (level >= 2) {
        queue.clear();
        stream.shut();
    }
}

// Flags every queued request with this number and interrupts the running one if it matches. Queued
// requests stay in place and still reach the session, with the flag set. An unknown number has no
// effect.
void Connection::cancel(int stmt)
{
    std::lock_guard<std::mutex> lock(mu);
    for (auto &q : queue)
        if (q->stmt == stmt)
            q->cancelled = true;
    if (running && running->stmt == stmt) {
        running->cancelled = true;
        if (session)
            session->interrupt();
    }
}

// Only asks the threads to end and does not wait; serve joins the reader afterwards.
void Connection::stop()
{
    std::lock_guard<std::mutex> lock(mu);
    if (session)
        session->interrupt();
    stream.shut();
}

void Connection::executor_loop()
{
    for (;;) {
        std::shared_ptr<Request> req;
        {
            std::unique_lock<std::mutex> lock(mu);
            // After reader_done the loop still works through what is queued and returns only once
            // the queue is empty.
            cv.wait(lock, [&] { return !queue.empty() || reader_done; });
            if (queue.empty())
                return;
            req = queue.front();
            queue.pop_front();
            // Taking the request from the queue, marking it as running and copying its flag happen
            // under one lock. A Cancel therefore finds it either queued or running, never in
            // between, and the flag of the previous request is overwritten.
            running = req;
            session->cancel_flag = req->cancelled.load();
        }
        // Runs without mu, as cancel and abort need it while the statement executes.
        bool keep = session->handle(*req);
        {
            std::lock_guard<std::mutex> lock(mu);
            running.reset();
        }
        if (!keep) {
            // Shutting the link makes the reader's next read fail, so that thread ends too.
            stream.shut();
            return;
        }
    }
}

void Connection::reader_loop()
{
    int id = ctx->next_session_id++;
    // The session writes its replies through this function, mostly from the executor thread, so
    // write_all has to lock.
    Session s(ctx, id, [this](const std::string &octets) { return stream.write_all(octets); });
    {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
        if (getpeername(stream.fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr *>(&peer), len, host, sizeof host, port, sizeof port,
                        NI_NUMERICHOST | NI_NUMERICSERV) == 0)
            s.set_peer(host, std::atoi(port));
    }
    {
        // Has to be set before the executor starts, since that thread uses the pointer without a
        // null check.
        std::lock_guard<std::mutex> lock(mu);
        session = &s;
    }
    {
        std::lock_guard<std::mutex> lock(ctx->sessions_mutex);
        ctx->sessions[id] = [this](int level) { abort(level); };
    }
    std::thread executor([this] { executor_loop(); });
    std::string buf;
    char chunk[65536];
    bool any_request = false;
    bool open = true;
    while (open && !ctx->stopping) {
        long n = stream.read_some(chunk, sizeof chunk);
        if (n <= 0)
            break;
        buf.append(chunk, static_cast<size_t>(n));
        // Every request ends with an end-of-contents: a long buffer that does
        // not is still arriving, and parsing it again each time would cost
        // quadratic time for large requests.
        if (buf.size() > 4096 && !(buf[buf.size() - 1] == 0 && buf[buf.size() - 2] == 0))
            continue;
        // One read may bring several requests or part of one: complete ones are taken off the
        // front, and the rest waits in buf for more octets.
        while (open) {
            BerNode node;
            size_t used = 0;
            BerParse r = ber_parse(reinterpret_cast<const uint8_t *>(buf.data()), buf.size(), &node, &used);
            if (r == kBerIncomplete)
                break;
            if (r == kBerMalformed) {
                ctx->log_hex(id, "C->S (malformed)", buf);
                std::fprintf(stderr, "qvtestserver: session %d: malformed request, closing\n", id);
                open = false;
                break;
            }
            if (ctx->hex_log)
                ctx->log_hex(id, "C->S", masked_request(node, buf.substr(0, used)));
            buf.erase(0, used);
            if (!any_request && node.cls == kPrivate && !node.constructed)
                continue; // server debug level
            if (!any_request && node.is(kContext, 4) && node.constructed) {
                any_request = true;
                // StartSsl: nothing else is queued yet, so the link can change here.
                const Options &o = ctx->opt;
                if (!o.tls) {
                    open = false;
                    break;
                }
                // Built with an explicit length, because the answer contains NUL octets.
                std::string answer = o.tls_fault == "wrong-answer" ? std::string("\xA6\x80\x00\x00", 4)
                                                                   : std::string("\xA5\x80\x00\x00", 4);
                ctx->log_hex(id, "S->C", answer);
                // The answer goes out in plain octets before the handshake. Octets already in buf
                // would be missing from the handshake, since SSL_accept reads from the socket, so
                // such a connection is closed. For the two faults the condition ends before
                // start_tls.
                if (!stream.write_all(answer) || o.tls_fault == "wrong-answer" || o.tls_fault == "handshake" ||
                    !buf.empty() || !stream.start_tls(ctx->tls)) {
                    open = false;
                    break;
                }
                s.set_tls(true);
                continue;
            }
            any_request = true;
            auto req = std::make_shared<Request>();
            req->root = std::move(node);
            if (!request_parse(req.get())) {
                std::fprintf(stderr, "qvtestserver: session %d: not a request, closing\n", id);
                open = false;
                break;
            }
            const BerNode &op = req->operation();
            if (op.is_ctx(5) && op.constructed) {
                // Starts with the number in the request's header; an integer inside the operation
                // replaces it.
                int stmt = req->has_stmt ? req->stmt : 0;
                for (const BerNode &c : op.children)
                    if (c.cls == kUniversal && c.tag == 2)
                        stmt = static_cast<int>(c.integer());
                cancel(stmt);
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mu);
                queue.push_back(std::move(req));
            }
            cv.notify_one();
        }
    }
    {
        // reader_done changes under mu, so the executor cannot miss it between its test and its
        // wait.
        std::lock_guard<std::mutex> lock(mu);
        reader_done = true;
        // When the client just closed the link, open is still true and the queued requests are
        // run. After a bad request or on server stop they are dropped.
        if (!open || ctx->stopping)
            queue.clear();
        // A connection that went away stops what it still runs.
        s.interrupt();
    }
    cv.notify_one();
    // The executor uses the Session on this stack, so it must be gone before the function returns.
    executor.join();
    {
        std::lock_guard<std::mutex> lock(ctx->sessions_mutex);
        ctx->sessions.erase(id);
    }
    {
        // stop() may still come from the serve thread; from here on it finds null instead of a
        // pointer to a dead object.
        std::lock_guard<std::mutex> lock(mu);
        session = nullptr;
    }
    stream.shut();
    finished = true;
}

volatile sig_atomic_t g_signal_fd = -1;

// A signal handler may call only a few functions, and write is one of them. The octet in the pipe
// wakes the poll in serve, which does the real work.
void on_signal(int)
{
    if (g_signal_fd >= 0) {
        char c = 1;
        ssize_t r = write(g_signal_fd, &c, 1);
        (void)r;
    }
}

} // namespace

// Returns 1 if the pipe or a listener cannot be set up, otherwise 0 after all connections have
// ended.
int serve(ServerContext *ctx)
{
    // SSL_write reaches the socket without MSG_NOSIGNAL, so SIGPIPE has to be ignored for the
    // whole process.
    signal(SIGPIPE, SIG_IGN);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return 1;
    g_signal_fd = pipefd[1];
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::vector<int> listeners;
    for (const ListenAddress &a : ctx->opt.listen) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        std::string port = std::to_string(a.port);
        int rc = getaddrinfo(a.host.c_str(), port.c_str(), &hints, &res);
        if (rc != 0 || !res) {
            std::fprintf(stderr, "qvtestserver: cannot resolve listen address '%s': %s\n", a.host.c_str(),
                         gai_strerror(rc));
            return 1;
        }
        int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
        int one = 1;
        if (fd >= 0)
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            std::fprintf(stderr, "qvtestserver: cannot listen on %s:%d: %s\n", a.host.c_str(), a.port,
                         std::strerror(errno));
            freeaddrinfo(res);
            return 1;
        }
        freeaddrinfo(res);
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        // Asks for the bound address, because port 0 is replaced by a port the kernel picks.
        getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
        char host[NI_MAXHOST], serv[NI_MAXSERV];
        getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV);
        std::printf("listening on %s:%s\n", host, serv);
        listeners.push_back(fd);
    }
    // Output into a pipe is buffered; without the flush a program waiting for the port would not
    // see the lines.
    std::fflush(stdout);

    std::list<std::unique_ptr<Connection>> conns;
    while (!ctx->stopping) {
        std::vector<pollfd> fds;
        fds.push_back({pipefd[0], POLLIN, 0});
        for (int fd : listeners)
            fds.push_back({fd, POLLIN, 0});
        // The time limit makes the loop look at ctx->stopping and at finished connections every
        // half second, even when nobody connects.
        int n = poll(fds.data(), fds.size(), 500);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            ctx->stopping = true;
            break;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            int cfd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (cfd < 0)
                continue;
            int one = 1;
            setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->ctx = ctx;
            c->stream.fd = cfd;
            // The object stays where it is when the unique_ptr moves into the list, so the thread
            // may keep this pointer.
            Connection *raw = c.get();
            c->reader = std::thread([raw] { raw->reader_loop(); });
            conns.push_back(std::move(c));
        }
        for (auto it = conns.begin(); it != conns.end();) {
            if ((*it)->finished) {
                (*it)->reader.join();
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int fd : listeners)
        close(fd);
    // All connections are told to stop before the first join, so they wind down side by side.
    for (auto &c : conns)
        c->stop();
    for (auto &c : conns)
        c->reader.join();
    conns.clear();
    // Cleared before the pipe is closed, so that a late signal does not write to a closed
    // descriptor.
    g_signal_fd = -1;
    close(pipefd[0]);
    close(pipefd[1]);
    return 0;
}

} // namespace qvts
