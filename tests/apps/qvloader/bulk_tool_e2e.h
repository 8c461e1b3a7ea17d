// The bulk tools against qvtestserver through unixODBC and the built
// driver: one server with a statement log, data sources for it ("qv" and
// "localhost"), a server that does not convert CSV ("nocsv"), a listener
// that never answers ("silent"), and connections for checking the tables.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/qvloader/bulk_tool_test.h"
#include "libs/loadcli/bulk_e2e.h"
#include "support/refusable_nrb.h"

namespace bulktool {

struct ToolWorld {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server, nocsv;
    int silent = -1;
    std::string log;
    std::string error;

    ToolWorld()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        log = config->path("statements.log");
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--log-statements", log});
        nocsv = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--csv-conversion", "0"});
        if (!server->ok() || !nocsv->ok()) {
            error = "server start failed: " + server->error + nocsv->error;
            return;
        }
        // Takes connections and never answers them.
        silent = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(silent, 8) != 0 ||
            getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            error = "no silent listener";
            return;
        }
        auto source = [](int port) {
            return qvtest::IniKeys{
                {"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(port)}, {"SSLEnabled", "N"}};
        };
        config->addDataSource("qv", source(server->port));
        config->addDataSource("localhost", source(server->port));
        config->addDataSource("nocsv", source(nocsv->port));
        config->addDataSource("silent", source(ntohs(address.sin_port)));
        config->install();
    }
};

inline ToolWorld &tool_world()
{
    static ToolWorld *w = new ToolWorld();
    return *w;
}

// A connection as SYS to the main server.
struct Db : bulke2e::Conn {
    Db() : bulke2e::Conn() {}
};

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tool_world().error.empty())
            GTEST_SKIP() << tool_world().error;
    }
    static std::string path(const std::string &name) { return tool_world().config->path(name); }
    static tooltest::Result run(const std::string &tool, const std::vector<std::string> &args,
                                const std::string &stdin_path = "/dev/null",
                                const std::vector<std::string> &env = {})
    {
        return tooltest::run(program(tool), args, case_env(env), stdin_path);
    }
};

// Polls until done() holds, for at most timeout_ms; whether it did.
inline bool wait_until(const std::function<bool()> &done, int timeout_ms = 60000)
{
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        if (done())
            return true;
        usleep(10000);
    }
    return done();
}

// The names in a folder, sorted, one blank between them.
inline std::string folder_listing(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string &n : names)
        listing += (listing.empty() ? "" : " ") + n;
    return listing;
}

// The argument list of a running process as others see it (ps,
// /proc/PID/cmdline): the arguments with a NUL after each.
inline std::string process_arguments(pid_t pid)
{
    return tooltest::read_file("/proc/" + std::to_string(pid) + "/cmdline");
}

// A run let go until its standard error shows the text; *halfway says
// whether it did. tooltest::finish collects it.
inline tooltest::Started start_half_way(const std::string &tool, const std::vector<std::string> &args,
                                        const std::string &text, bool *halfway)
{
    tooltest::Started started = tooltest::start(program(tool), args, case_env(), "/dev/null");
    *halfway = wait_until([&] { return tooltest::read_file(started.err_path).find(text) != std::string::npos; });
    return started;
}

// A run that replaces dir/t.csv (args, writing rows once its standard error
// shows the text) and is ended half way by SIGINT or SIGTERM leaves the old
// t.csv and nothing else; one killed outright leaves .t.csv.part, which the
// next run (rerun, writing rerun_contents) takes for its own.
inline void expect_interrupted_runs_leave_the_old_file(const std::string &tool, const std::string &dir,
                                                       const std::vector<std::string> &args, const std::string &text,
                                                       const std::vector<std::string> &rerun,
                                                       const std::string &rerun_contents)
{
    const std::string target = dir + "/t.csv";
    auto interrupt = [&](int sig) {
        bool halfway = false;
        tooltest::Started started = start_half_way(tool, args, text, &halfway);
        EXPECT_TRUE(std::filesystem::exists(dir + "/.t.csv.part"));
        kill(started.pid, sig);
        tooltest::Result r = tooltest::finish(started);
        EXPECT_TRUE(halfway) << r.err;
        EXPECT_EQ(r.status, 128 + sig) << r.err;
    };
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        tooltest::write_file(target, "old\n");
        interrupt(sig);
        EXPECT_EQ(folder_listing(dir), "t.csv");
        EXPECT_EQ(tooltest::read_file(target), "old\n");
    }
    interrupt(SIGKILL);
    EXPECT_EQ(folder_listing(dir), ".t.csv.part t.csv");
    tooltest::Result r = tooltest::run(program(tool), rerun, case_env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_listing(dir), "t.csv");
    EXPECT_EQ(tooltest::read_file(target), rerun_contents);
}

// An NRB dump, written by qvimport as sys on "qv", of CSV rows (I, S)
// that the table name refuses as qvtest::refusable_nrb_dump tells. Empty
// when qvimport fails.
inline std::string refusable_nrb_dump(bulke2e::Conn &c, const std::string &name, const std::string &csv)
{
    const std::string data = tool_world().config->path(name + ".csv");
    tooltest::write_file(data, csv);
    auto exec = [&c](const std::string &statement) {
        const bool done = c.exec(statement);
        EXPECT_TRUE(done) << statement;
        return done;
    };
    auto qvimport = [](const std::vector<std::string> &args) {
        std::vector<std::string> all = {"/s", "qv", "sys", "/p", "sys"};
        all.insert(all.end(), args.begin(), args.end());
        tooltest::Result w = tooltest::run(program("qvimport"), all, case_env(), "/dev/null");
        EXPECT_EQ(w.status, 0) << w.err;
        return w.status == 0 ? w.out : std::string();
    };
    return qvtest::refusable_nrb_dump(exec, qvimport, name, data);
}

// A table of 2^doublings rows of about 90 bytes (ID, S), made on the server
// itself so that no load is needed for it.
inline void make_big_table(bulke2e::Conn &c, const std::string &name, int doublings)
{
    ASSERT_TRUE(c.exec("create table " + name + " (ID INTEGER, S VARCHAR(100))"));
    ASSERT_TRUE(c.exec("insert into " + name + " values (0, '" + std::string(80, 'x') + "')"));
    for (int i = 0; i < doublings; ++i)
        ASSERT_TRUE(c.exec("insert into " + name + " select ID + " + std::to_string(1 << i) + ", S from " + name));
}

} // namespace bulktool
