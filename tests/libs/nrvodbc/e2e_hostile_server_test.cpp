// The driver through unixODBC against servers that misbehave: rows that lack
// a value, replies nested deeper than any reply can be, a server that accepts
// and never answers, and a reply held back. The stand-in server does the
// real work; a scripted proxy in front of it changes what the driver reads.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <memory>
#include <string>

#include "libs/nrvodbc/scripted_server.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server, redirector;
    std::unique_ptr<hostile::ScriptedProxy> proxy, redirect_proxy;
    std::unique_ptr<hostile::SilentServer> silent;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--sys-password", "Sys-pw-1"});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        redirector = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-1", "--redirect", "127.0.0.1:" + std::to_string(server->port)});
        if (!redirector->ok()) {
            error = "redirecting server start failed: " + redirector->error;
            return;
        }
        proxy = std::make_unique<hostile::ScriptedProxy>(server->port);
        redirect_proxy = std::make_unique<hostile::ScriptedProxy>(redirector->port);
        silent = std::make_unique<hostile::SilentServer>();
        if (!proxy->ok() || !redirect_proxy->ok() || !silent->ok()) {
            error = "loopback listeners failed";
            return;
        }
        config->addDataSource("redirected",
                              {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(redirect_proxy->port())}});
        config->addDataSource("proxied", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(proxy->port())}});
        config->addDataSource("silent", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(silent->port())}});
        config->addDataSource("silent1", {{"ServerAddress", "127.0.0.1"},
                                          {"ServerPort", std::to_string(silent->port())},
                                          {"Timeout", "1"}});
        config->install();
    }
};

World &world()
{
    static World *w = new World();
    return *w;
}

struct Diag {
    std::string state;
    std::string message;
};

Diag first_diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    Diag d;
    if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS) {
        d.state = reinterpret_cast<char *>(state);
        d.message = reinterpret_cast<char *>(msg);
    }
    return d;
}

class HostileServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        world().proxy->set_script(nullptr);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        world().proxy->set_script(nullptr);
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    SQLRETURN connect(const std::string &dsn)
    {
        std::string cs = "DSN=" + dsn + ";UID=SYS;PWD=Sys-pw-1";
        SQLCHAR out[512];
        SQLSMALLINT out_len = 0;
        return SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(cs.data()), SQL_NTS, out, sizeof out,
                                &out_len, SQL_DRIVER_NOPROMPT);
    }
    void connect_proxied()
    {
        ASSERT_TRUE(SQL_SUCCEEDED(connect("proxied"))) << first_diag(SQL_HANDLE_DBC, dbc_).message;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    // From now on the first reply that carries rows goes through change().
    void change_first_rows(std::function<std::string(qvts::BerNode &reply)> change)
    {
        auto done = std::make_shared<bool>(false);
        world().proxy->set_script([done, change](const std::string &, const qvts::BerNode &reply) {
            qvts::BerNode copy = reply;
            if (*done || !hostile::find_rows(copy))
                return hostile::ReplyAction::pass();
            *done = true;
            return hostile::ReplyAction::replace(change(copy));
        });
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
};

// A row that arrives without its second value is a protocol error for that
// fetch; before, the value was read from the row's own header.
TEST_F(HostileServer, ARowWithoutAValueIsAProtocolError)
{
    connect_proxied();
    change_first_rows([](qvts::BerNode &reply) {
        qvts::BerNode *rows = hostile::find_rows(reply);
        qvts::BerNode &columns = rows->children[0].children[0].children[0];
        columns.children.pop_back();
        return qvts::ber_encode(reply);
    });
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)"select 41 as a, 42 as b", SQL_NTS)))
        << first_diag(SQL_HANDLE_STMT, stmt_).message;
    SQLINTEGER a = 0, b = 0;
    SQLLEN la = 0, lb = 0;
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &a, 0, &la);
    SQLBindCol(stmt_, 2, SQL_C_SLONG, &b, 0, &lb);
    EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR) << "a=" << a << " b=" << b;
    Diag d = first_diag(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(d.state, "08S01");
    EXPECT_NE(d.message.find("row without a value for result column 2"), std::string::npos) << d.message;

    // The reply was read to its end: the connection goes on in step.
    SQLCloseCursor(stmt_);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)"select 43 as a, 44 as b", SQL_NTS)));
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(a, 43);
    EXPECT_EQ(b, 44);
}

// A reply nested deeper than the reader's stack ends as malformed at the
// first level too many, with one message, instead of one line per level
// and a reply misread to its end.
TEST_F(HostileServer, NestingDeeperThanTheReaderEndsTheReply)
{
    connect_proxied();
    change_first_rows([](qvts::BerNode &) {
        std::string deep;
        for (int i = 0; i < 2000; i++)
            deep += "\xA1\x80";
        for (int i = 0; i < 2000; i++)
            deep += std::string("\0\0", 2);
        return deep;
    });
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)"select 41 as a", SQL_NTS)));
    testing::internal::CaptureStderr();
    SQLRETURN rc = SQLFetch(stmt_);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt_).state, "08S01");
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("ASN1 stack overflow", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 1u) << err.substr(0, 300);
    // The session is broken: the next statement fails at once.
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"select 1", SQL_NTS), SQL_ERROR);
}

// The first element of the given context tag anywhere in a reply, or null.
qvts::BerNode *find_ctx(qvts::BerNode &n, uint32_t tag, bool constructed)
{
    if (n.is_ctx(tag) && n.constructed == constructed)
        return &n;
    for (qvts::BerNode &c : n.children)
        if (qvts::BerNode *found = find_ctx(c, tag, constructed))
            return found;
    return nullptr;
}

// A redirect to a port no socket can have is refused by name; before, the
// port was cut to 16 bits and the login went wherever that led.
TEST_F(HostileServer, ARedirectToNoPortIsRefused)
{
    for (int64_t port : {70000ll, -5ll}) {
        world().redirect_proxy->set_script([port](const std::string &, const qvts::BerNode &reply) {
            qvts::BerNode copy = reply;
            qvts::BerNode *attributes = find_ctx(copy, 30, true);
            qvts::BerNode *target = attributes ? find_ctx(*attributes, 3, false) : nullptr;
            if (!target)
                return hostile::ReplyAction::pass();
            target->octets = qvts::ber_int_octets(port);
            return hostile::ReplyAction::replace(qvts::ber_encode(copy));
        });
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
        std::string cs = "DSN=redirected;UID=SYS;PWD=Sys-pw-1";
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(cs.data()), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_ERROR);
        Diag d = first_diag(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(d.state, "08001");
        std::string expected = "127.0.0.1:" + std::to_string(world().redirect_proxy->port()) +
                               " redirected the login to port " + std::to_string(port) +
                               ", which is not a port number (1 to 65535)";
        EXPECT_NE(d.message.find(expected), std::string::npos) << d.message;
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    world().redirect_proxy->set_script(nullptr);
}

// A server that accepts and never answers: the login ends with HYT00 after
// the application's login time-out, or after the data source's Timeout when
// the application set none. Each case waits its one second out.
TEST_F(HostileServer, ASilentServerEndsTheLoginWithHYT00)
{
    struct Case {
        const char *dsn;
        long login_timeout; // 0: not set
    } cases[] = {{"silent", 1}, {"silent1", 0}};
    for (const Case &c : cases) {
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
        if (c.login_timeout) {
            ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(c.login_timeout), 0),
                      SQL_SUCCESS);
        }
        std::string cs = std::string("DSN=") + c.dsn + ";UID=SYS;PWD=Sys-pw-1";
        auto start = std::chrono::steady_clock::now();
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(cs.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(rc, SQL_ERROR) << c.dsn;
        EXPECT_EQ(first_diag(SQL_HANDLE_DBC, dbc).state, "HYT00") << c.dsn;
        // Not cut short; a login that never timed out would hang the test.
        EXPECT_GE(seconds, 0.9) << c.dsn;
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}

// With a connection time-out, a reply that does not come within it answers
// HYT01 and leaves the connection broken; without one the driver waits.
TEST_F(HostileServer, AHeldReplyEndsWithHYT01UnderAConnectionTimeout)
{
    connect_proxied();
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    // Waits well within the time-out are not cut short.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR *)"select 1 as a", SQL_NTS)));
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    SQLCloseCursor(stmt_);
    world().proxy->set_script(
        [](const std::string &, const qvts::BerNode &) { return hostile::ReplyAction::hold(); });
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"select 2 as a", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt_).state, "HYT01");
    world().proxy->set_script(nullptr);
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR *)"select 3 as a", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(first_diag(SQL_HANDLE_STMT, stmt_).state, "08S01");
}

} // namespace
