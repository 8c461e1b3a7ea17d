/*
 * Starts programs with an altered environment and collects what they print, in two ways.
 * run_program() passes input and output through scratch files and blocks until the program ends.
 * PtySession leaves the program running on a pseudo-terminal, and its output reaches output_ only
 * while expect() or wait() is reading.
 */
#include "support/program_runner.h"
#include "support/scratch_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

std::string built_program(const std::string &relative)
{
    const char *dir = getenv("QV_BUILD_DIR");
    return std::string(dir && *dir ? dir : ".") + "/" + relative;
}

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// In a forked child: becomes the program, or ends with 122.
[[noreturn]] void exec_program(const std::string &program, const std::vector<std::string> &args,
                               std::vector<std::string> &environment)
{
    // The arrays borrow the strings' own storage, which stays alive until execve replaces the
    // process. The path itself serves as argv[0], and both arrays must end in a null pointer.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output that the
    // child copied from its parent.
    _exit(122);
}

}  // namespace

std::vector<std::string> changed_environment(const std::vector<std::string> &env)
{
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        environment.push_back(*e);
    for (const std::string &change : env) {
        std::string name = change.substr(0, change.find('='));
        // The '=' is part of the comparison, so the change A=2 drops A=1 but keeps AB=1. Changes
        // apply in order, so the last one for a name wins.
        std::erase_if(environment, [&](const std::string &e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    return environment;
}

ProgramResult run_program(const std::string &program, const std::vector<std::string> &args, const std::string &input,
                          const std::vector<std::string> &env, const std::string &cwd)
{
    ProgramResult result;
    const std::string dir = qvtest::make_scratch_folder("qvtest_run_");
    std::string in_path = dir + "/in", out_path = dir + "/out", err_path = dir + "/err";
    // The temporary stream closes at the end of this statement, so the input is complete before
    // the child opens it.
    std::ofstream(in_path, std::ios::binary) << input;

    std::vector<std::string> environment = changed_environment(env);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The scratch files are opened before the folder changes, while a relative program path is
        // resolved after it, against cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(121);
        exec_program(program, args, environment);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, so the peak is not mixed with that of earlier
    // runs.
    wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_kb = usage.ru_maxrss;
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    unlink(in_path.c_str());
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(dir.c_str());
    return result;
}

PtySession::PtySession(const std::string &program, const std::vector<std::string> &args,
                       const std::vector<std::string> &env)
{
    std::vector<std::string> environment = changed_environment(env);
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = 200;
    // The child gets the terminal as its standard streams and the parent keeps the other end in
    // fd_. When forking fails, pid_ stays -1 and started() is false.
    pid_t pid = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid < 0)
        return;
    if (pid == 0) {
        exec_program(program, args, environment);
    }
    pid_ = pid;
}

PtySession::~PtySession()
{
    // wait() sets pid_ to -1 once it has collected the program, so a process number that may be
    // reused is not signalled here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

void PtySession::send(const std::string &text)
{
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from where it stopped.
    while (done < text.size()) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

void PtySession::read_some(int timeout_ms)
{
    struct pollfd p {fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return;
    char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    // Once the program is gone, poll returns at once and read fails; the pause keeps the callers'
    // loops from spinning.
    if (n > 0)
        output_.append(buffer, (size_t)n);
    else
        usleep(10000);
}

bool PtySession::expect(const std::string &text, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // With "> ok", a newline and "> " in the output, expecting ">" twice matches at 0 and then
        // at 5. Text split over two reads is still found, because the whole unmatched rest is
        // searched again.
        size_t at = output_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        read_some(50);
    }
}

int PtySession::wait(int timeout_ms)
{
    // A terminal whose program has gone answers poll at once, so the time is
    // measured by the clock, not by the number of polls.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reading while waiting keeps a program that prints a lot from blocking on a full terminal
        // buffer.
        read_some(50);
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // Drain what is left on the terminal.
            for (int i = 0; i < 5; ++i)
                read_some(10);
            // Death by signal 9 gives 1009, which cannot be confused with an exit status of 0 to
            // 255.
            return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
        }
    }
    return -1;
}
