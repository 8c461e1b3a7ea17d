// The test server of the script engine's end-to-end tests: one qvtestserver
// per test program with its statement log, a data source "qv" for it, and a
// session connected as sys for each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/lua/qvsession.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

class LuaServerTest : public ::testing::Test {
protected:
    // Starts the server with the sys password, the statement log and the
    // options given; a test suite calls it from SetUpTestSuite.
    static void startServer(std::vector<std::string> options)
    {
        odbc = new qvtest::OdbcConfig();
        log = odbc->path("statements.log");
        std::vector<std::string> all = {"--sys-password", "Sys-pw-1", "--log-statements", log};
        all.insert(all.end(), options.begin(), options.end());
        server = new qvts::TestServerProcess(all);
        ASSERT_TRUE(server->ok()) << server->error;
        odbc->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        odbc->install();
    }
    static void TearDownTestSuite()
    {
        delete server;
        delete odbc;
        server = nullptr;
        odbc = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server && server->ok());
        session = std::make_unique<ImplQvSession>();
        QvError *error = session->connect(dsn);
        ASSERT_EQ(error, nullptr) << std::string(error->message().begin(), error->message().end());
    }
    void TearDown() override
    {
        if (session)
            delete session->disconnect();
    }

    // Waits until the server has received a statement containing text and,
    // after it, one containing then.
    static bool serverReceived(const std::string &text, const std::string &then)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            std::string seen = qvtest::read_file(log);
            size_t at = seen.find(text);
            if (at != std::string::npos && seen.find(then, at) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    inline static qvtest::OdbcConfig *odbc = nullptr;
    inline static qvts::TestServerProcess *server = nullptr;
    inline static std::string log;
    inline static const std::u16string dsn = u"DSN=qv;UID=sys;PWD=Sys-pw-1";
    std::unique_ptr<ImplQvSession> session;
};
