// A server that dies under its clients, through unixODBC and the built
// driver: every call that fails says why. The clients work at once, each
// by another road (prepared inserts with the commit after each, inserts
// run directly, a long result fetched in batches), so that the kill meets
// them writing a request, waiting for its reply, in the middle of one and
// between a statement and its commit.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// One failed call: which, what it returned, and its first record.
struct Failure {
    std::string call;
    SQLRETURN rc = SQL_SUCCESS;
    SQLRETURN diag = SQL_NO_DATA;  // what SQLGetDiagRec answered for record 1
    std::string state;
};

Failure failure_of(const char *call, SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h)
{
    Failure f;
    f.call = call;
    f.rc = rc;
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    f.diag = SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &length);
    f.state = reinterpret_cast<char *>(state);
    return f;
}

struct Client {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::atomic<int> done{0};  // calls that succeeded
    std::atomic<bool> failed{false};
    std::vector<Failure> failures;  // read once the client's thread has ended

    bool connect(const char *dataSource = "lost")
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)dataSource, SQL_NTS, (SQLCHAR *)"sys", SQL_NTS,
                                      (SQLCHAR *)"Sys-pw-1", SQL_NTS)))
            return false;
        return SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
    }
    ~Client()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Notes a call's result; false once it failed.
    bool note(const char *call, SQLRETURN rc)
    {
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
            return true;
        failures.push_back(failure_of(call, rc, SQL_HANDLE_STMT, stmt));
        failed = true;
        return false;
    }
};

enum Road { kPrepared, kDirect, kQuery };

// Works until a call fails, then makes one call more on the broken link.
void work(Client &c, Road road, int number)
{
    SQLINTEGER value = number;
    if (road == kPrepared &&
        (!c.note("SQLPrepare", SQLPrepare(c.stmt, (SQLCHAR *)"INSERT INTO LOG VALUES (?, 'prepared')", SQL_NTS)) ||
         !c.note("SQLBindParameter", SQLBindParameter(c.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                      &value, 0, nullptr))))
        return;
    const std::string direct = "INSERT INTO LOG VALUES (" + std::to_string(number) + ", 'direct')";
    for (int round = 0; round < 2; ++round) {
        for (bool going = true; going;) {
            switch (road) {
            case kPrepared:
                going = c.note("SQLExecute", SQLExecute(c.stmt));
                break;
            case kDirect:
                going = c.note("SQLExecDirect", SQLExecDirect(c.stmt, (SQLCHAR *)direct.c_str(), SQL_NTS));
                break;
            case kQuery:
                going = c.note("SQLExecDirect", SQLExecDirect(c.stmt, (SQLCHAR *)"SELECT * FROM BIG", SQL_NTS));
                while (going) {
                    SQLRETURN rc = SQLFetch(c.stmt);
                    going = c.note("SQLFetch", rc);
                    if (rc == SQL_NO_DATA)
                        break;
                }
                SQLFreeStmt(c.stmt, SQL_CLOSE);
                break;
            }
            if (going)
                ++c.done;
            // Only the first round loops; the second is the one call after the failure.
            if (round == 1)
                break;
        }
    }
}

// A server of the test's own, reached as the data source named. A killed
// server leaves its database behind: in the folder that goes with the test.
std::unique_ptr<qvts::TestServerProcess> serve(qvtest::OdbcConfig &config, const std::string &name)
{
    auto server = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--sys-password", "Sys-pw-1", "--db", config.path(name + ".db")});
    if (server->ok()) {
        config.addDataSource(name, {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config.install();
    }
    return server;
}

TEST(LostLink, EveryFailedCallCarriesItsDiagnostic)
{
    qvtest::OdbcConfig config;
    auto server = serve(config, "lost");
    ASSERT_TRUE(server->ok()) << server->error;
    {
        Client setup;
        ASSERT_TRUE(setup.connect());
        // Rows enough that a fetch batch is a large reply.
        for (const char *sql : {"CREATE TABLE LOG (N INTEGER, ROAD VARCHAR(10))", "CREATE TABLE D (X INTEGER)",
                                "INSERT INTO D VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)",
                                "CREATE TABLE BIG (N INTEGER, PAD VARCHAR(200))",
                                "INSERT INTO BIG SELECT a.X * 1000 + b.X * 100 + c.X * 10 + d.X, "
                                "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' FROM D a, D b, D c, D d"})
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(setup.stmt, (SQLCHAR *)sql, SQL_NTS))) << sql;
    }
    // Most of them write, so that some are sure to be between a statement and its commit.
    const Road roads[] = {kPrepared, kPrepared, kPrepared, kPrepared, kPrepared, kPrepared, kPrepared,
                          kPrepared, kDirect,   kDirect,   kDirect,   kDirect,   kDirect,   kDirect,
                          kDirect,   kDirect,   kQuery,    kQuery,    kQuery,    kQuery};
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < std::size(roads); ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(clients.back()->connect()) << "client " << i;
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back(work, std::ref(*clients[i]), roads[i], static_cast<int>(i));
    // The kill comes once every client is under way.
    auto all_working = [&] {
        for (const auto &c : clients)
            if (c->done < 3 && !c->failed)
                return false;
        return true;
    };
    for (int i = 0; i < 6000 && !all_working(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(all_working()) << "the clients never got going";
    ASSERT_EQ(kill(server->pid, SIGKILL), 0);
    for (std::thread &t : threads)
        t.join();

    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        const std::vector<Failure> &failed = clients[i]->failures;
        // The failure, and the call after it.
        EXPECT_EQ(failed.size(), 2u);
        for (const Failure &f : failed) {
            EXPECT_EQ(f.rc, SQL_ERROR) << f.call;
            EXPECT_EQ(f.diag, SQL_SUCCESS) << f.call << " failed without a diagnostic record";
            EXPECT_TRUE(f.state == "08S01" || f.state == "08S02") << f.call << ": " << f.state;
        }
    }
}

// A server that ends while a connection is idle closes its end of the
// link; the connection reads as dead at once, before any call has to fail
// on it, so that a client can connect again first.
TEST(LostLink, AnIdleConnectionWhoseServerEndedReadsAsDead)
{
    qvtest::OdbcConfig config;
    // A name of its own: the Driver Manager keeps the first test's entries.
    auto server = serve(config, "idle");
    ASSERT_TRUE(server->ok()) << server->error;
    Client c;
    ASSERT_TRUE(c.connect("idle"));
    auto dead = [&] {
        SQLUINTEGER value = 7;
        EXPECT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    };
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(c.stmt, (SQLCHAR *)"SELECT 1", SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLCloseCursor(c.stmt)));
    EXPECT_EQ(dead(), static_cast<SQLUINTEGER>(SQL_CD_FALSE));

    server->stop();
    bool seen = false;
    for (int i = 0; i < 6000 && !seen; ++i) {
        seen = dead() == SQL_CD_TRUE;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen) << "the connection still reads as alive";
    // The next call says what happened.
    const Failure f =
        failure_of("SQLExecDirect", SQLExecDirect(c.stmt, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_HANDLE_STMT, c.stmt);
    EXPECT_EQ(f.rc, SQL_ERROR);
    EXPECT_TRUE(f.state == "08S01" || f.state == "08S02") << f.state;
}

} // namespace
