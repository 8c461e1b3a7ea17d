// Servers that misbehave on purpose, for the tests of how the driver copes:
// a proxy in front of qvtestserver whose script sees every reply (parsed as
// one element by the test server's own codec) and may pass it, replace it
// or hold it back, and a server that accepts connections and never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/ber.h"

namespace hostile {

struct ReplyAction {
    enum Kind { kPass, kReplace, kHold } kind = kPass;
    std::string bytes; // the reply sent instead (kReplace)
    static ReplyAction pass() { return {}; }
    static ReplyAction replace(std::string b) { return {kReplace, std::move(b)}; }
    static ReplyAction hold() { return {kHold, {}}; }
};

// Called for every complete reply with its bytes and its parse.
using Script = std::function<ReplyAction(const std::string &bytes, const qvts::BerNode &reply)>;

inline int listen_loopback(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

inline int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

inline bool write_all(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Accepts connections on 127.0.0.1 and hands each to serve() on a thread of
// its own; the destructor shuts every socket down and joins the threads.
class LoopbackServer {
public:
    virtual ~LoopbackServer() { stop(); }
    int port() const { return port_; }
    bool ok() const { return listener_ >= 0; }

protected:
    void start()
    {
        listener_ = listen_loopback(&port_);
        if (listener_ >= 0)
            acceptor_ = std::thread([this] { accept_loop(); });
    }
    // Runs on its own thread; returns when the connection is over.
    virtual void serve(int client) = 0;
    // Sockets shut down when the server stops, so that blocked reads return.
    void track(int fd)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(fd);
        if (stopping_)
            shutdown(fd, SHUT_RDWR);
    }
    void stop()
    {
        if (stopping_.exchange(true))
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (listener_ >= 0)
                shutdown(listener_, SHUT_RDWR);
            for (int fd : sockets_)
                shutdown(fd, SHUT_RDWR);
        }
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread &t : workers_)
            t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : sockets_)
            close(fd);
        if (listener_ >= 0)
            close(listener_);
    }

private:
    void accept_loop()
    {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            track(client);
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> workers_;
};

// Reads whatever arrives and never writes a byte.
class SilentServer : public LoopbackServer {
public:
    SilentServer() { start(); }
    ~SilentServer() override { stop(); }
    int connections() const { return connections_; }

protected:
    void serve(int client) override
    {
        ++connections_;
        char buf[4096];
        while (recv(client, buf, sizeof buf, 0) > 0) {
        }
    }

private:
    std::atomic<int> connections_{0};
};

// Passes requests to qvtestserver unchanged and every reply through the script.
class ScriptedProxy : public LoopbackServer {
public:
    explicit ScriptedProxy(int upstream_port) : upstream_(upstream_port) { start(); }
    ~ScriptedProxy() override { stop(); }

    void set_script(Script script)
    {
        std::lock_guard<std::mutex> lock(script_mutex_);
        script_ = std::move(script);
    }

protected:
    void serve(int client) override
    {
        int server = connect_loopback(upstream_);
        if (server < 0)
            return;
        track(server);
        std::thread requests([client, server] {
            char buf[65536];
            ssize_t n;
            while ((n = recv(client, buf, sizeof buf, 0)) > 0)
                if (!write_all(server, std::string(buf, size_t(n))))
                    break;
            shutdown(server, SHUT_WR);
        });
        std::string pending;
        char buf[65536];
        ssize_t n;
        while ((n = recv(server, buf, sizeof buf, 0)) > 0) {
            pending.append(buf, size_t(n));
            for (;;) {
                qvts::BerNode node;
                size_t used = 0;
                qvts::BerParse r = qvts::ber_parse(reinterpret_cast<const uint8_t *>(pending.data()), pending.size(),
                                                   &node, &used);
                if (r != qvts::kBerComplete)
                    break;
                std::string reply = pending.substr(0, used);
                pending.erase(0, used);
                ReplyAction action;
                {
                    std::lock_guard<std::mutex> lock(script_mutex_);
                    if (script_)
                        action = script_(reply, node);
                }
                if (action.kind == ReplyAction::kReplace)
                    reply = action.bytes;
                if (action.kind != ReplyAction::kHold)
                    write_all(client, reply);
            }
        }
        shutdown(client, SHUT_RDWR);
        requests.join();
    }

private:
    int upstream_;
    std::mutex script_mutex_;
    Script script_;
};

// The rows element of a reply that carries rows ([2] holding a SEQUENCE of
// [1] row elements), or null.
inline qvts::BerNode *find_rows(qvts::BerNode &n)
{
    if (n.is_ctx(2) && n.constructed && !n.children.empty() && n.children[0].is(qvts::kUniversal, 16)) {
        for (qvts::BerNode &row : n.children[0].children)
            if (row.is_ctx(1) && row.constructed)
                return &n;
    }
    for (qvts::BerNode &c : n.children)
        if (qvts::BerNode *found = find_rows(c))
            return found;
    return nullptr;
}

} // namespace hostile
