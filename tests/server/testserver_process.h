// Starts the built qvtestserver for a test and stops it again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvts {

struct TestServerProcess {
    // args are passed as they are; without a --listen among them the server
    // listens on 127.0.0.1:0. Reads the port from the first line of output.
    // The server ends with the thread that started it, so start it from a
    // thread that outlives it (a test's own thread).
    explicit TestServerProcess(const std::vector<std::string> &args = {});
    ~TestServerProcess(); // SIGTERM, then waits for the process
    TestServerProcess(const TestServerProcess &) = delete;
    TestServerProcess &operator=(const TestServerProcess &) = delete;

    bool ok() const { return pid > 0 && port > 0; }
    // Sends SIGTERM and waits; returns the exit status (or -1).
    int stop();

    pid_t pid = -1;
    std::string host; // of the first "listening on" line
    int port = 0;
    std::vector<std::string> listening; // every "HOST:PORT" printed
    std::string error;                  // why the start failed
};

// $QV_BUILD_DIR/tests/server/qvtestserver
std::string testserver_binary();

} // namespace qvts
