// The bulk tools against qvtestserver through unixODBC and the built
// driver: one server with a statement log, data sources for it ("qv" and
// "localhost"), a server that does not convert CSV ("nocsv"), a listener
// that never answers ("silent"), and connections for checking the tables.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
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
    // A run to stop half way: tooltest::finish collects it.
    static tooltest::Started start(const std::string &tool, const std::vector<std::string> &args)
    {
        return tooltest::start(program(tool), args, case_env(), "/dev/null");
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
