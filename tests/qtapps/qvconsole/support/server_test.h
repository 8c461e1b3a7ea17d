// End-to-end console tests: one qvtestserver on 127.0.0.1 for each test
// suite, and a private ODBC configuration whose data source "qvtest" reaches
// it through unixODBC and the built driver, as the console reaches a server.
//
//   class Queries : public qvctest::ServerTest {};
//   TEST_F(Queries, Run) { ... connect with connectionString() ... }
//
// A suite that needs server switches starts the server itself:
//
//   class Locked : public qvctest::ServerTest {
//   protected:
//       static void SetUpTestSuite() { startServer({"--patch-level", "b2"}); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace qvts {
struct TestServerProcess;
}

namespace qvtest {
class OdbcConfig;
}

namespace qvctest {

class ServerTest : public ::testing::Test
{
public:
    // Starts qvtestserver with these switches (sys logs in with password
    // "sys" unless they say otherwise) and writes odbcinst.ini and odbc.ini.
    // HOME stays the test's own; only ODBCSYSINI and ODBCINI change.
    static void startServer(const std::vector<std::string> &switches = {});
    static void stopServer();
    // Stops the server and starts it again with the same switches on the
    // same port, as a restarted server comes back: with its data as the
    // switches make it and no session of before.
    static bool restartServer();
    // The other ways a server goes away: ended by SIGKILL (nothing closed
    // by itself, the kernel resets its links), and frozen by SIGSTOP until
    // thawed by SIGCONT. A killed or stopped server comes back with
    // startServerAgain(), on the same port with the same switches.
    static void killServer();
    static void stopServerForNow();
    static bool startServerAgain();
    static void freezeServer();
    static void thawServer();
    // As startServer, with a LoopbackRelay between the data source and the
    // server: the data source names the relay's port. For the first server
    // of a test program only (the program keeps its first configuration).
    static void startServerBehindRelay(const std::vector<std::string> &switches);
    // Resets every link the relay carries, which keeps listening; the
    // number of links cut.
    static int cutRelay();

    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() { stopServer(); }

protected:
    void SetUp() override;

    static QString dataSource() { return QStringLiteral("qvtest"); }
    static int port();
    // "DSN=qvtest;UID=user;PWD=password"
    static QString connectionString(const QString &user = QStringLiteral("sys"),
                                    const QString &password = QStringLiteral("sys"));
    static qvts::TestServerProcess *server();
    static qvtest::OdbcConfig *odbc();
    // Waits, up to a minute and handling events meanwhile, until session has
    // run its current request for a second or more, as the server's query
    // queues show it over a connection of the test's own: a long query then
    // sits in its fetch, where an abort reaches it. Its text is in the
    // statement log from its declaration on, a request or two earlier, and
    // an abort that falls between two requests finds nothing to stop.
    static bool runsALongRequest(int session, const QString &connection = connectionString());
    // The same for any session of user.
    static bool runsALongRequestOf(const QString &user, const QString &connection = connectionString());

private:
    static bool longRequestRuns(const QByteArray &sessions, const QString &connection);
};

} // namespace qvctest
