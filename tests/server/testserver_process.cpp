/*
 * Runs the test server as a child process for the lifetime of an object. The constructor forks
 * with the child's stdout on a pipe and reads it until each requested listener has printed its
 * address, the child ends its output or the deadline passes. The first address becomes host and
 * port, and a failed start leaves its reason in error. stop() ends and reaps the child, and the
 * destructor calls it too.
 */
#include "server/testserver_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace qvts {

std::string testserver_binary()
{
    const char *dir = std::getenv("QV_BUILD_DIR");
    return std::string(dir && *dir ? dir : ".") + "/tests/server/qvtestserver";
}

TestServerProcess::TestServerProcess(const std::vector<std::string> &args)
{
    std::vector<std::string> argv_s{testserver_binary()};
    size_t expected = 0;
    for (const std::string &a : args) {
        argv_s.push_back(a);
        if (a == "--listen" || a.rfind("--listen=", 0) == 0)
            ++expected;
    }
    // Port 0 lets the kernel pick a free port, which is then learned from the server's output.
    if (expected == 0) {
        argv_s.push_back("--listen");
        argv_s.push_back("127.0.0.1:0");
        expected = 1;
    }
    // These pointers refer into argv_s, which must not change from here until execv.
    std::vector<char *> argv;
    for (std::string &s : argv_s)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    if (access(argv[0], X_OK) != 0) {
        error = "no qvtestserver at " + argv_s[0] + " (is QV_BUILD_DIR set and the target built?)";
        return;
    }
    int out[2];
    if (pipe(out) != 0) {
        error = "pipe failed";
        return;
    }
    pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // A test that dies must not leave its server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come, so the child
        // checks for a new parent.
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, read reports end of file once the server dies, instead
    // of waiting for the deadline.
    close(out[1]);
    if (pid < 0) {
        pid = -1;
        close(out[0]);
        error = "cannot start " + argv_s[0];
        return;
    }
    std::string pending;
    // A sanitizer build loading a fixture on a machine busy with other test
    // programs can take well over the usual second to listen: seconds of
    // work that, at a few times more runnable threads than cores, take a
    // minute or more. The bound is for a server that hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (listening.size() < expected && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[512];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // A read may end in the middle of a line, so the tail stays in pending until its newline
        // arrives.
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            const std::string prefix = "listening on ";
            if (line.rfind(prefix, 0) == 0)
                listening.push_back(line.substr(prefix.size()));
        }
    }
    close(out[0]);
    if (listening.empty()) {
        error = "qvtestserver printed no listening address";
        stop();
        return;
    }
    const std::string &first = listening[0];
    size_t colon = first.rfind(':');
    host = first.substr(0, colon);
    port = std::atoi(first.c_str() + colon + 1);
}

int TestServerProcess::stop()
{
    // kill with 0 or -1 would signal a whole group of processes.
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = 0;
    pid_t r = waitpid(pid, &status, 0);
    // Makes a second call, such as the destructor's, return early.
    pid = -1;
    if (r <= 0)
        return -1;
    // Death by signal is reported as in a shell: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TestServerProcess::~TestServerProcess()
{
    stop();
}

} // namespace qvts
