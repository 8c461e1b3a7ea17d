// Attributes and driver information through unixODBC against qvtestserver:
// autocommit, the driver's own statement attributes, the server version
// text, and the ODBC 2 forms the Driver Manager maps.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Starts three test servers once per program and lets each test reach the one it needs by data
// source name. world() builds the shared World on first use; a failed start leaves its message in
// error, and the Attrs fixture stops a test on that before it connects. Connection then owns the
// environment and connection handles for a test and hands out statements, one-off commands and
// single values. The servers outlive the tests, so tables and log lines left by one test are still
// there for the next.
constexpr SQLINTEGER kSessionId = 1941, kRowCount64 = 1944;

struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> known, queried, unknown;
    std::string log, queried_log;
    std::string error;

    std::unique_ptr<qvts::TestServerProcess> start(const std::string &name, std::vector<std::string> args)
    {
        args.insert(args.end(), {"--sys-password", "Sys-pw-1"});
        auto p = std::make_unique<qvts::TestServerProcess>(args);
        // A server that failed is still returned, but it gets no data source. A later failure
        // replaces an earlier message in error.
        if (!p->ok())
            error = "server start failed: " + p->error;
        else
            config->addDataSource(name, {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(p->port)}});
        return p;
    }

    // config has to exist first, because the log paths and start() use it; install() follows once
    // the data sources have been added.
    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        log = config->path("known.log");
        queried_log = config->path("queried.log");
        known = start("known", {"--log-statements", log, "--first-session-id", "700"});
        queried = start("queried", {"--no-version", "--log-statements", queried_log});
        unknown = start("unknown", {"--no-version", "--no-system-table"});
        config->install();
    }
};

World &world()
{
    static World *w = new World();
    return *w;
}

SQLCHAR *M(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// Gives the first record as state, blank and message, so callers that check only the state compare
// the first five characters. Without a record the text is empty.
std::string diag_state(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
        return "";
    return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(msg);
}

struct Connection {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    explicit Connection(const char *dsn, SQLINTEGER version = SQL_OV_ODBC3)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // ODBC wants the version set before a connection handle is allocated. The integer travels
        // inside the pointer argument, hence the widening to pointer size.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLRETURN rc = SQLConnect(dbc, M(dsn), SQL_NTS, M("sys"), SQL_NTS, M("Sys-pw-1"), SQL_NTS);
        EXPECT_EQ(rc, SQL_SUCCESS) << diag_state(SQL_HANDLE_DBC, dbc);
    }
    ~Connection()
    {
        // The order matters: a connection handle can be freed only once disconnected, and the
        // environment only after its connections are gone.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHSTMT stmt()
    {
        SQLHSTMT h = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        return h;
    }
    void run(const char *sql)
    {
        SQLHSTMT h = stmt();
        EXPECT_EQ(SQLExecDirect(h, M(sql), SQL_NTS), SQL_SUCCESS) << sql << ": " << diag_state(SQL_HANDLE_STMT, h);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    // Returns column 1 of the first row as an integer. The value starts at -1, which tells an
    // unread result from a real 0.
    SQLINTEGER scalar(const char *sql)
    {
        SQLHSTMT h = stmt();
        SQLINTEGER v = -1;
        EXPECT_EQ(SQLExecDirect(h, M(sql), SQL_NTS), SQL_SUCCESS) << sql << ": " << diag_state(SQL_HANDLE_STMT, h);
        EXPECT_EQ(SQLFetch(h), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, h);
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(h, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        return v;
    }
    std::string info(SQLUSMALLINT type)
    {
        char buf[2048] = {0};
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetInfo(dbc, type, buf, sizeof buf, &len), SQL_SUCCESS) << diag_state(SQL_HANDLE_DBC, dbc);
        return buf;
    }
};

class Attrs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world().error.empty()) << world().error; }
};

TEST_F(Attrs, ServerVersionText)
{
    // Only log text added from here on is searched. Another test selects from SYS.OXA_System on
    // this same server, so a search of the whole log would depend on test order.
    size_t before = qvtest::read_file(world().log).size();
    {
        Connection c("known");
        EXPECT_EQ(c.info(SQL_DBMS_VER), "07.09.0002");
        EXPECT_EQ(c.info(SQL_DBMS_NAME), "QV7");
        EXPECT_EQ(c.info(SQL_DRIVER_NAME), "NRVOD32.DLL");
    }
    EXPECT_EQ(qvtest::read_file(world().log).substr(before).find("OXA_System"), std::string::npos);
    {
        // This server runs with --no-version, and the same version text now comes from a query,
        // which its log must show. The third server lacks the system table as well, which leaves
        // the driver with question marks.
        Connection c("queried");
        EXPECT_EQ(c.info(SQL_DBMS_VER), "07.09.0002");
    }
    EXPECT_NE(qvtest::read_file(world().queried_log).find("SELECT Version FROM SYS.OXA_System"), std::string::npos);
    Connection c("unknown");
    EXPECT_EQ(c.info(SQL_DBMS_VER), "?.?.?");
}

TEST_F(Attrs, TheDriverManagerSeesTheCatalogAndAttributeFunctions)
{
    Connection c("known");
    for (SQLUSMALLINT f : {SQL_API_SQLTABLES, SQL_API_SQLCOLUMNS, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLGETTYPEINFO,
                           SQL_API_SQLSETCONNECTATTR, SQL_API_SQLGETSTMTATTR, SQL_API_SQLGETINFO}) {
        SQLUSMALLINT supported = 0;
        EXPECT_EQ(SQLGetFunctions(c.dbc, f, &supported), SQL_SUCCESS);
        EXPECT_EQ(supported, SQL_TRUE) << f;
    }
    EXPECT_NE(c.info(SQL_KEYWORDS).find(",CURRENT_SCHEMA,CURRENT_SCHEMA_ID,"), std::string::npos);
    EXPECT_EQ(c.info(SQL_DATA_SOURCE_NAME), "known");
    EXPECT_EQ(c.info(SQL_USER_NAME), "sys");
}

TEST_F(Attrs, SessionIdentifierAndRowCount)
{
    Connection c("known");
    SQLHSTMT h = c.stmt();
    SQLINTEGER id = 0;
    EXPECT_EQ(SQLGetStmtAttr(h, kSessionId, &id, 0, nullptr), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, h);
    // Numbering starts at 700 on this server, but earlier connections may have used up some
    // numbers, so only the lower bound is fixed. The exact value is compared with what the server
    // itself reports for the session.
    EXPECT_GE(id, 700);
    EXPECT_EQ(id, c.scalar("SELECT CURRENT_SESSION FROM SYS.OXA_System"));

    int64_t count = -1;
    SQLINTEGER len = 0;
    // Nothing has been executed on h yet, so there is no row count to give. The run() calls below
    // use statements of their own and leave h untouched.
    EXPECT_EQ(SQLGetStmtAttr(h, kRowCount64, &count, -108, &len), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, h).substr(0, 5), "HY010");
    c.run("CREATE TABLE COUNTED (A INTEGER)");
    for (int i = 0; i < 3; ++i)
        c.run("INSERT INTO COUNTED VALUES (1)");
    // The three inserts leave three rows, and selecting them back into the table adds three more.
    // The count is therefore 3, the rows inserted, not the 6 now stored; len is 8, the size of the
    // 64-bit count.
    ASSERT_EQ(SQLExecDirect(h, M("INSERT INTO COUNTED SELECT A + 1 FROM COUNTED"), SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLGetStmtAttr(h, kRowCount64, &count, -108, &len), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, h);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(len, 8);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(Attrs, AutocommitOffKeepsTheTransactionOpen)
{
    Connection c("known"), other("known");
    c.run("CREATE TABLE TXN (A INTEGER)");
    ASSERT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS)
        << diag_state(SQL_HANDLE_DBC, c.dbc);
    // Starts at 9, neither of the two autocommit values, so reading 0 proves that the call wrote
    // it.
    SQLUINTEGER v = 9;
    EXPECT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    c.run("INSERT INTO TXN VALUES (1)");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    // The second connection sees committed rows only: 0 after the rollback, then 1 once the second
    // insert is committed.
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM TXN"), 0);
    c.run("INSERT INTO TXN VALUES (2)");
    // Switching autocommit on commits what is open.
    EXPECT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_SUCCESS)
        << diag_state(SQL_HANDLE_DBC, c.dbc);
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM TXN"), 1);

    SQLINTEGER dead = -1;
    EXPECT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, 0);
}

TEST_F(Attrs, Odbc2OptionsReachTheDriver)
{
    Connection c("known", SQL_OV_ODBC2);
    EXPECT_EQ(SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_DBC, c.dbc);
    SQLUINTEGER v = 9;
    EXPECT_EQ(SQLGetConnectOption(c.dbc, SQL_AUTOCOMMIT, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 0u);
    SQLHSTMT h = c.stmt();
    EXPECT_EQ(SQLSetStmtOption(h, SQL_MAX_ROWS, 2), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, h);
    SQLULEN rows = 0;
    EXPECT_EQ(SQLGetStmtOption(h, SQL_MAX_ROWS, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 2u);
    // A static cursor is not granted as asked: the call succeeds with 01S02, the state for a
    // changed option value.
    EXPECT_EQ(SQLSetStmtOption(h, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, h).substr(0, 5), "01S02");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    // Autocommit is still off here, so the transaction is ended explicitly before the destructor
    // disconnects.
    EXPECT_EQ(SQLTransact(c.env, c.dbc, SQL_COMMIT), SQL_SUCCESS);
}

} // namespace
