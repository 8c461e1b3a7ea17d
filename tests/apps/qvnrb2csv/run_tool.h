// Runs a built tool as a user would and captures what it writes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

extern char **environ;

namespace tooltest {

struct Result {
    int status = -1; // exit code, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline std::string env_or(const char *name, const char *fallback)
{
    const char *v = getenv(name);
    return v ? v : fallback;
}

inline std::string fixture(const std::string &name)
{
    return env_or("QV_FIXTURES", "tests/fixtures") + "/nrb/" + name;
}

inline std::string tool_path(const std::string &relative)
{
    return env_or("QV_BUILD_DIR", ".") + "/" + relative;
}

// A scratch folder for one test program.
inline std::string scratch_dir()
{
    static std::string dir = qvtest::make_scratch_folder("qvtooltest.");
    return dir;
}

// A tool started and not yet waited for: what it writes goes to two files.
struct Started {
    pid_t pid = -1;
    std::string out_path, err_path;
};

// Starts the tool. env: variables to set ("NAME=value") or remove ("NAME");
// the banner is switched off unless the test sets BRENVIK_COPYRIGHT_MESSAGE
// itself.
inline Started start(const std::string &program, const std::vector<std::string> &args,
                     const std::vector<std::string> &env = {}, const std::string &stdin_path = "/dev/null")
{
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        size_t eq = kv.find('=');
        vars[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    }
    vars["BRENVIK_COPYRIGHT_MESSAGE"] = "off";
    vars["LANG"] = "C.UTF-8";
    vars.erase("LC_ALL");
    vars["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:exitcode=99";
    vars["UBSAN_OPTIONS"] = "exitcode=98";
    for (const std::string &e : env) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            vars.erase(e);
        else
            vars[e.substr(0, eq)] = e.substr(eq + 1);
    }
    std::vector<std::string> env_strings;
    for (auto &[k, v] : vars)
        env_strings.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings = {program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    static int counter = 0;
    std::string base = scratch_dir() + "/run" + std::to_string(++counter);
    Started started;
    started.out_path = base + ".out";
    started.err_path = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The signals that end a tool act as they do from a terminal, even where
    // the test itself was started with them ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0)
        started.pid = pid;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Waits for a started tool and collects what it wrote.
inline Result finish(const Started &started)
{
    Result r;
    if (started.pid > 0) {
        int st = 0;
        waitpid(started.pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    r.out = read_file(started.out_path);
    r.err = read_file(started.err_path);
    unlink(started.out_path.c_str());
    unlink(started.err_path.c_str());
    return r;
}

inline Result run(const std::string &program, const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {}, const std::string &stdin_path = "/dev/null")
{
    return finish(start(program, args, env, stdin_path));
}

// Ends of the blocks of a version 3/5 file: the lengths at which a cut
// leaves a complete, valid file.
inline std::vector<size_t> block_ends(const std::string &bytes)
{
    std::vector<size_t> ends;
    size_t pos = 8;
    while (pos + 12 <= bytes.size()) {
        uint32_t len;
        memcpy(&len, bytes.data() + pos + 4, 4);
        pos += 8 + ((size_t(len) + 3) & ~size_t(3));
        if (pos <= bytes.size())
            ends.push_back(pos);
    }
    return ends;
}

} // namespace tooltest
