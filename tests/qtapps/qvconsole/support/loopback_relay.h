// A TCP forwarder on loopback that a test puts between a client and
// qvtestserver and then cuts, as a broken network cuts a link: every
// connection it carries is reset at once, while it keeps listening, so
// that the next connection goes through again.
//
//   LoopbackRelay relay(serverPort);
//   ... connect clients to relay.port() ...
//   relay.cut();
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qvctest {

class LoopbackRelay
{
public:
    // Listens on 127.0.0.1, on a port of its own choice.
    explicit LoopbackRelay(int targetPort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay &) = delete;
    LoopbackRelay &operator=(const LoopbackRelay &) = delete;

    int port() const { return listenPort; }
    // Resets every connection carried now; returns how many there were.
    int cut();

private:
    struct Pair {
        int client;
        int server;
    };
    void loop();
    void wake();
    void closePairs();

    int targetPort;
    int listener = -1;
    int listenPort = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> cutting{false};
    std::atomic<int> lastCut{0};
    std::mutex mutex;
    std::vector<Pair> pairs;
    std::thread worker;
};

} // namespace qvctest
