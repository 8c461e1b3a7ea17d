/*
 * Runs one server process at a time and points a private ODBC data source at it. The state is
 * static and shared by the suites of the process: startServer() fills it, SetUp() fails a test
 * when no server is up, and the stop, kill and freeze calls act on the same process. The first
 * port, the relay and the ODBC files are made once and outlive single servers, so later servers
 * must come back on that port. longRequestRuns() watches the server over a connection of its own.
 */
#include "qtapps/qvconsole/support/server_test.h"

#include <QTest>

#include <sql.h>
#include <sqlext.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qtapps/qvconsole/support/loopback_relay.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace qvctest {

namespace {

// Kept outside the fixture, because GoogleTest makes a new fixture object for each test while the
// server serves a whole suite.
std::unique_ptr<qvts::TestServerProcess> runningServer;
std::unique_ptr<qvtest::OdbcConfig> odbcFiles;
// Why the last start failed; SetUp() prints it.
std::string startError;
std::vector<std::string> startSwitches;
// The port of this process's first server. unixODBC keeps what it read of
// odbc.ini for some seconds under the file's name alone, and goes on
// looking for odbcinst.ini where it first found it: a second configuration
// in one process (the next suite, a repeated run) would be read half old.
// So the process keeps its first configuration, and every later server
// listens where the first did.
int firstPort = 0;
std::unique_ptr<LoopbackRelay> relay;
bool wantRelay = false;

std::unique_ptr<qvts::TestServerProcess> startOn(int port, const std::vector<std::string> &switches)
{
    std::vector<std::string> all;
    if (port)
        all = {"--listen", "127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), switches.begin(), switches.end());
    return std::make_unique<qvts::TestServerProcess>(all);
}

} // namespace

void ServerTest::startServer(const std::vector<std::string> &switches)
{
    // The old server has to go first: the new one listens on the same port.
    stopServer();
    startSwitches = switches;
    runningServer = startOn(firstPort, switches);
    if (!runningServer->ok()) {
        // The failed process object stays in place, so that SetUp() sees ok() false and reports
        // this text.
        startError = "qvtestserver did not start: " + runningServer->error;
        return;
    }
    firstPort = runningServer->port;
    // Made before the data source below, which has to name the relay's port. One relay serves
    // later servers too, as they listen on the port it forwards to.
    if (wantRelay && !relay)
        relay = std::make_unique<LoopbackRelay>(firstPort);
    if (!odbcFiles) {
        odbcFiles = std::make_unique<qvtest::OdbcConfig>();
        const int sourcePort = relay ? relay->port() : runningServer->port;
        odbcFiles->addDataSource("qvtest", {{"ServerAddress", "127.0.0.1"},
                                            {"ServerPort", std::to_string(sourcePort)}});
        // The ODBC files go to their own folder, but the console's settings
        // stay in the HOME the test main made.
        const char *home = getenv("HOME");
        // A copy, because the pointer from getenv() may not survive changes to the environment.
        const std::string keep = home ? home : "";
        odbcFiles->install();
        setenv("HOME", keep.c_str(), 1);
    }
    startError.clear();
}

void ServerTest::stopServer()
{
    runningServer.reset();
}

bool ServerTest::restartServer()
{
    if (!runningServer)
        return false;
    const int port = runningServer->port;
    // Stopped explicitly: the assignment below starts the new process before it destroys the old
    // object, and the port must be free by then.
    runningServer->stop();
    runningServer = startOn(port, startSwitches);
    if (!runningServer->ok() || runningServer->port != port) {
        startError = "qvtestserver did not start again on port " + std::to_string(port) + ": " + runningServer->error;
        return false;
    }
    return true;
}

void ServerTest::killServer()
{
    // The pid must be positive, since kill() with 0 signals the caller's whole process group.
    if (runningServer && runningServer->pid > 0)
        kill(runningServer->pid, SIGKILL);
    // Reaps it; the SIGTERM that goes with that finds nobody.
    stopServerForNow();
}

// Unlike stopServer() this keeps the process object, so server() does not become null.
void ServerTest::stopServerForNow()
{
    if (runningServer)
        runningServer->stop();
}

bool ServerTest::startServerAgain()
{
    // Uses the remembered port, so it works after stopServer() as well.
    const int port = firstPort;
    runningServer = startOn(port, startSwitches);
    if (!runningServer->ok() || runningServer->port != port) {
        startError = "qvtestserver did not start again on port " + std::to_string(port) + ": " + runningServer->error;
        return false;
    }
    return true;
}

// The kernel keeps the links of a frozen process open, so clients see silence rather than an
// error. A SIGTERM stays pending until the process is thawed.
void ServerTest::freezeServer()
{
    if (runningServer && runningServer->pid > 0)
        kill(runningServer->pid, SIGSTOP);
}

void ServerTest::thawServer()
{
    if (runningServer && runningServer->pid > 0)
        kill(runningServer->pid, SIGCONT);
}

void ServerTest::startServerBehindRelay(const std::vector<std::string> &switches)
{
    // Must be set before startServer(), which creates the relay ahead of the data source.
    wantRelay = true;
    startServer(switches);
}

int ServerTest::cutRelay()
{
    return relay ? relay->cut() : 0;
}

void ServerTest::SetUp()
{
    ASSERT_TRUE(runningServer && runningServer->ok()) << startError;
}

int ServerTest::port()
{
    // The server's own port, also when the data source goes through the relay.
    return runningServer ? runningServer->port : 0;
}

QString ServerTest::connectionString(const QString &user, const QString &password)
{
    // One arg() call with three values replaces in a single pass, so a "%1" inside a password
    // stays as it is.
    return QStringLiteral("DSN=%1;UID=%2;PWD=%3").arg(dataSource(), user, password);
}

qvts::TestServerProcess *ServerTest::server()
{
    // Still owned here; the pointer dies with the next start, restart or stopServer().
    return runningServer.get();
}

qvtest::OdbcConfig *ServerTest::odbc()
{
    return odbcFiles.get();
}

bool ServerTest::runsALongRequest(int session, const QString &connection)
{
    return longRequestRuns("SESSION = " + QByteArray::number(session), connection);
}

bool ServerTest::runsALongRequestOf(const QString &user, const QString &connection)
{
    // The name is upper-cased for the comparison: user "sys" looks for USER_ID 'SYS'.
    return longRequestRuns("SESSION in (select SESSION from SYS.OXA_CURSESSIONS where USER_ID = '" +
                               user.toUpper().toUtf8() + "')",
                           connection);
}

bool ServerTest::longRequestRuns(const QByteArray &sessions, const QString &connection)
{
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC link = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    // The version has to be set before a connection handle can be allocated.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &link);
    // A named, writable buffer, because SQLDriverConnect takes a non-const pointer.
    QByteArray text = connection.toUtf8();
    bool runs = false;
    if (SQL_SUCCEEDED(SQLDriverConnect(link, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT))) {
        QByteArray sql = "select count(*) from SYS.OXA_QUERY_QUEUES where " + sessions +
                         " and RUNNING = 1 and SECS_RUNNING >= 1 at now";
        // Polls for up to 60 seconds and handles events between tries, so the console under test
        // keeps working. A failed connection skips the wait and returns false.
        runs = QTest::qWaitFor(
            [&] {
                // A fresh statement for each try, so no cursor of the last one is left open.
                SQLHSTMT statement = SQL_NULL_HSTMT;
                SQLAllocHandle(SQL_HANDLE_STMT, link, &statement);
                SQLINTEGER count = 0;
                SQLLEN indicator = 0;
                // A step that fails counts as not found yet, and the next try starts over.
                const bool found = SQL_SUCCEEDED(SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS)) &&
                                   SQL_SUCCEEDED(SQLFetch(statement)) &&
                                   SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_SLONG, &count, 0, &indicator)) &&
                                   count > 0;
                SQLFreeHandle(SQL_HANDLE_STMT, statement);
                return found;
            },
            60000);
        SQLDisconnect(link);
    }
    // Handles are freed child first: statement, connection, environment.
    SQLFreeHandle(SQL_HANDLE_DBC, link);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return runs;
}

} // namespace qvctest
