// Runs a piece of a test in a child process whose standard streams are a new
// pseudo-terminal, so that a prompt can be answered as a person would.
#pragma once

#include "libs/clientutil/clientlogin.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace ptytest {

struct PtyRun {
    std::string screen;  // what the child wrote to its terminal
    std::string report;  // what the child wrote to the report pipe
    int status = -1;
    bool echo_during_prompt = true;
    bool echo_after = false;
};

// Reads the terminal until text has been seen (or 10 s passed).
inline bool expect_on(int master, const std::string &text, std::string &screen)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (screen.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        screen.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

inline void drain(int master, std::string &screen)
{
    char buffer[256];
    for (;;) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0)
            return;
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            return;
        screen.append(buffer, static_cast<size_t>(got));
    }
}

// Runs child in a process whose standard streams are a new terminal. When
// the prompt shows, the terminal's echo flag is noted and keys are typed;
// with no prompt nothing is typed.
inline PtyRun run_in_pty(const std::function<std::string()> &child, const std::string &prompt, const std::string &keys)
{
    PtyRun run;
    int report[2];
    if (pipe(report) != 0)
        return run;
    fflush(nullptr);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close(report[0]);
        std::string text = child();
        write_all(report[1], text.data(), static_cast<int>(text.size()));
        _exit(0);
    }
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return run;
    }
    if (!prompt.empty() && expect_on(master, prompt, run.screen)) {
        termios mode;
        if (tcgetattr(master, &mode) == 0)
            run.echo_during_prompt = (mode.c_lflag & ECHO) != 0;
        write_all(master, keys.data(), static_cast<int>(keys.size()));
    }
    // A child that hangs in its prompt is a failure, not a stuck test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        drain(master, run.screen);
        if (waitpid(pid, &run.status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &run.status, 0);
            break;
        }
    }
    termios mode;
    if (tcgetattr(master, &mode) == 0)
        run.echo_after = (mode.c_lflag & ECHO) != 0;
    drain(master, run.screen);
    close(master);
    char buffer[256];
    ssize_t got;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0)
        run.report.append(buffer, static_cast<size_t>(got));
    close(report[0]);
    return run;
}

inline std::string screen_after(const PtyRun &run, const std::string &prompt)
{
    size_t at = run.screen.find(prompt);
    return at == std::string::npos ? "" : run.screen.substr(at + prompt.size());
}

} // namespace ptytest
