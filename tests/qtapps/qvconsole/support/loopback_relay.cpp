/*
 * Forwards TCP bytes both ways between clients of a loopback port and a target port on the same
 * machine, and can break the live connections on demand. One worker thread polls, accepts,
 * forwards and closes. The other threads set a flag and write a byte to a pipe that the worker's
 * poll also watches, so a request takes effect without waiting for traffic. The destructor joins
 * the worker before it closes what is left.
 */
#include "qtapps/qvconsole/support/loopback_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qvctest {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Closes with a reset rather than an orderly end, as a cut link looks to
// both ends.
void reset(int fd)
{
    // Lingering switched on with a time of zero makes close() drop unsent data and send a reset.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

// All of it, or false when the peer is gone.
bool sendAll(int fd, const char *data, ssize_t length)
{
    // send() may take only part: of 10 bytes with 4 sent, the next round starts 4 further on with
    // 6 left. MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end
    // the process.
    while (length > 0) {
        const ssize_t sent = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= sent;
    }
    return true;
}

} // namespace

LoopbackRelay::LoopbackRelay(int targetPort) : targetPort(targetPort)
{
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the kernel pick a free port; getsockname() reads it back below.
    sockaddr_in address = loopback(0);
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener, 16);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    listenPort = ntohs(address.sin_port);
    int ends[2];
    // The read end must not block, or the loop that drains it would hang once the pipe is empty.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
    // Started last because the worker uses the listener and the pipe at once.
    worker = std::thread([this] { loop(); });
}

LoopbackRelay::~LoopbackRelay()
{
    // The flag goes before the wake-up; the other way round, the worker could drain the byte, see
    // no flag and sleep on until poll times out.
    stopping = true;
    wake();
    if (worker.joinable())
        worker.join();
    closePairs();
    close(listener);
    close(wakeRead);
    close(wakeWrite);
}

void LoopbackRelay::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
}

void LoopbackRelay::closePairs()
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const Pair &pair : pairs) {
        reset(pair.client);
        reset(pair.server);
    }
    // Taken before the list is cleared; cut() returns it once the worker lowers the flag.
    lastCut = static_cast<int>(pairs.size());
    pairs.clear();
}

int LoopbackRelay::cut()
{
    // The worker closes the pairs itself, between two polls, so that it
    // never polls a closed descriptor.
    cutting = true;
    wake();
    while (cutting)
        std::this_thread::yield();
    return lastCut;
}

void LoopbackRelay::loop()
{
    char buffer[65536];
    while (!stopping) {
        // Slots 0 and 1 are fixed; each pair then adds its client and its server, in the order of
        // the snapshot.
        std::vector<pollfd> watched = {{wakeRead, POLLIN, 0}, {listener, POLLIN, 0}};
        std::vector<Pair> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now = pairs;
        }
        for (const Pair &pair : now) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.server, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), 1000) < 0 && errno != EINTR)
            break;
        if (watched[0].revents) {
            while (read(wakeRead, buffer, sizeof buffer) > 0) {
            }
        }
        if (cutting) {
            closePairs();
            cutting = false;
            // The snapshot now names closed descriptors, so the round ends here.
            continue;
        }
        if (watched[1].revents & POLLIN) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
            sockaddr_in target = loopback(targetPort);
            if (server >= 0 && connect(server, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0) {
                const int on = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                std::lock_guard<std::mutex> lock(mutex);
                // Not in this round's snapshot, so it is first polled in the next one.
                pairs.push_back({client, server});
            } else {
                if (server >= 0)
                    close(server);
                if (client >= 0)
                    close(client);
            }
        }
        std::vector<int> ended;
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            // Slot 5 gives (5 - 2) / 2 = 1, the second pair, and being odd it is the server side.
            const Pair &pair = now[(i - 2) / 2];
            const bool fromClient = (i % 2) == 0;
            const int from = fromClient ? pair.client : pair.server;
            const int to = fromClient ? pair.server : pair.client;
            const ssize_t got = recv(from, buffer, sizeof buffer, 0);
            // Zero is an orderly end, negative an error; either side ending ends the whole pair.
            if (got <= 0 || !sendAll(to, buffer, got))
                ended.push_back(pair.client);
        }
        if (!ended.empty()) {
            std::lock_guard<std::mutex> lock(mutex);
            // Closing waits until all slots are handled, so no descriptor in the snapshot goes
            // stale midway. A pair noted twice, once per direction, is still closed once.
            for (auto it = pairs.begin(); it != pairs.end();) {
                bool gone = false;
                for (int client : ended)
                    gone = gone || it->client == client;
                if (gone) {
                    close(it->client);
                    close(it->server);
                    it = pairs.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}

} // namespace qvctest
