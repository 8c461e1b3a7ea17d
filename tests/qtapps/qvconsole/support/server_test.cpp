#include "qtapps/qvconsole/support/server_test.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace qvctest {

namespace {

std::unique_ptr<qvts::TestServerProcess> runningServer;
std::unique_ptr<qvtest::OdbcConfig> odbcFiles;
std::string startError;
std::vector<std::string> startSwitches;

} // namespace

void ServerTest::startServer(const std::vector<std::string> &switches)
{
    stopServer();
    startSwitches = switches;
    runningServer = std::make_unique<qvts::TestServerProcess>(switches);
    if (!runningServer->ok()) {
        startError = "qvtestserver did not start: " + runningServer->error;
        return;
    }
    odbcFiles = std::make_unique<qvtest::OdbcConfig>();
    odbcFiles->addDataSource("qvtest", {{"ServerAddress", "127.0.0.1"},
                                        {"ServerPort", std::to_string(runningServer->port)}});
    // The ODBC files go to their own folder, but the console's settings
    // stay in the HOME the test main made.
    const char *home = getenv("HOME");
    const std::string keep = home ? home : "";
    odbcFiles->install();
    setenv("HOME", keep.c_str(), 1);
    startError.clear();
}

void ServerTest::stopServer()
{
    odbcFiles.reset();
    runningServer.reset();
}

bool ServerTest::restartServer()
{
    if (!runningServer)
        return false;
    const int port = runningServer->port;
    runningServer->stop();
    std::vector<std::string> switches = {"--listen", "127.0.0.1:" + std::to_string(port)};
    switches.insert(switches.end(), startSwitches.begin(), startSwitches.end());
    runningServer = std::make_unique<qvts::TestServerProcess>(switches);
    if (!runningServer->ok() || runningServer->port != port) {
        startError = "qvtestserver did not start again on port " + std::to_string(port) + ": " + runningServer->error;
        return false;
    }
    return true;
}

void ServerTest::SetUp()
{
    ASSERT_TRUE(runningServer && runningServer->ok()) << startError;
}

int ServerTest::port()
{
    return runningServer ? runningServer->port : 0;
}

QString ServerTest::connectionString(const QString &user, const QString &password)
{
    return QStringLiteral("DSN=%1;UID=%2;PWD=%3").arg(dataSource(), user, password);
}

qvts::TestServerProcess *ServerTest::server()
{
    return runningServer.get();
}

qvtest::OdbcConfig *ServerTest::odbc()
{
    return odbcFiles.get();
}

} // namespace qvctest
