// Statements through unixODBC against qvtestserver: definitions and data
// changes, server cursors for queries, prepared statements, column
// descriptions of every server type, and cancelling a running query.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "server/testserver_process.h"
#include "support/odbc_fixture.h"
#include "support/thread_state.h"

namespace {

struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server, strict;
    std::string statement_log, strict_log, db;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        statement_log = config->path("statements.log");
        db = config->path("data.db");
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-1", "--log-statements", statement_log, "--db", db});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        strict_log = config->path("strict-statements.log");
        strict = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
            "--sys-password", "Sys-pw-1", "--strict-handles", "--share-statements", "0", "--log-statements",
            strict_log});
        if (!strict->ok()) {
            error = "server start failed: " + strict->error;
            return;
        }
        config->addDataSource("strict",
                              {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(strict->port)}});
        config->setOdbcSection({{"QV7ODBCDbg", "1"}, {"QV7ODBCDbgFilename", config->path("trace.log")}});
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config->install();
    }
};

World &world()
{
    static World *w = new World();
    return *w;
}

std::string diag_state(SQLSMALLINT type, SQLHANDLE h, std::string *message = nullptr)
{
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS)
        return "";
    if (message)
        *message = reinterpret_cast<char *>(msg);
    return reinterpret_cast<char *>(state);
}

// Waits up to a minute for the server to have received sql (its statement
// log holds it), so that the statement runs there from then on.
bool server_got(const std::string &log, const std::string &sql)
{
    for (int i = 0; i < 6000; ++i) {
        if (qvtest::read_file(log).find(": " + sql + "\n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A server the test stopped goes on when the test ends, whatever failed.
struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
};

// What the server has committed, read straight from its database.
std::string query_db(const std::string &sql)
{
    int status = 0;
    std::string out = qvtest::run_command("sqlite3 '" + world().db + "' \"" + sql + "\"", &status);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class Stmt : public ::testing::Test {
protected:
    virtual const char *dsn() const { return "qv"; }
    void SetUp() override
    {
        ASSERT_TRUE(world().error.empty()) << world().error;
        log_offset_ = qvtest::read_file(world().statement_log).size();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        SQLRETURN rc = SQLConnect(dbc_, (SQLCHAR *)dsn(), SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"Sys-pw-1",
                                  SQL_NTS);
        ASSERT_EQ(rc, SQL_SUCCESS) << diag_state(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_)
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    SQLRETURN exec(SQLHSTMT h, const std::string &sql) { return SQLExecDirect(h, (SQLCHAR *)sql.c_str(), SQL_NTS); }
    void run(const std::string &sql)
    {
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
        std::string message;
        SQLRETURN rc = exec(h, sql);
        EXPECT_EQ(rc, SQL_SUCCESS) << sql << ": " << diag_state(SQL_HANDLE_STMT, h, &message) << " " << message;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    std::string log()
    {
        std::string all = qvtest::read_file(world().statement_log);
        return all.size() > log_offset_ ? all.substr(log_offset_) : "";
    }
    std::string cursor_name(SQLHSTMT h)
    {
        SQLCHAR name[64] = {0};
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetCursorName(h, name, sizeof name, &len), SQL_SUCCESS);
        return reinterpret_cast<char *>(name);
    }
    SQLSMALLINT columns(SQLHSTMT h)
    {
        SQLSMALLINT n = -1;
        EXPECT_EQ(SQLNumResultCols(h, &n), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, h);
        return n;
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
    size_t log_offset_ = 0;
};

TEST_F(Stmt, DefinitionsAndDataChanges)
{
    ASSERT_EQ(exec(stmt_, "CREATE TABLE T1 (A INTEGER, B VARCHAR(20))"), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(columns(stmt_), 0);
    for (const char *sql : {"INSERT INTO T1 VALUES (1, 'one')", "INSERT INTO T1 VALUES (2, 'two')",
                            "INSERT INTO T1 VALUES ({fn abs(-3)}, 'three')"})
        EXPECT_EQ(exec(stmt_, sql), SQL_SUCCESS) << sql << " " << diag_state(SQL_HANDLE_STMT, stmt_);
    SQLLEN count = -1;
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(exec(stmt_, "UPDATE T1 SET B = 'big' WHERE A > 1"), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(exec(stmt_, "DELETE FROM T1 WHERE A = 1"), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(exec(stmt_, "DELETE FROM T1 WHERE A = 99"), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    // autocommit made every change visible to others
    EXPECT_EQ(query_db("SELECT group_concat(A || ':' || B, ',') FROM (SELECT * FROM T1 ORDER BY A)"), "2:big,3:big");
    // a failing statement reports the server's error
    EXPECT_EQ(exec(stmt_, "INSERT INTO NO_SUCH_TABLE VALUES (1)"), SQL_ERROR);
    EXPECT_FALSE(diag_state(SQL_HANDLE_STMT, stmt_).empty());
    std::string l = log();
    EXPECT_NE(l.find("CREATE TABLE T1 (A INTEGER, B VARCHAR(20))"), std::string::npos) << l;
    EXPECT_NE(l.find("INSERT INTO T1 VALUES (abs(-3), 'three')"), std::string::npos) << l;
}

TEST_F(Stmt, QueryOpensAServerCursor)
{
    run("CREATE TABLE T2 (A INTEGER, B VARCHAR(10))");
    run("INSERT INTO T2 VALUES (1, 'x')");
    std::string name = cursor_name(stmt_);
    EXPECT_EQ(name.rfind("SQL_CUR", 0), 0u) << name;
    ASSERT_EQ(exec(stmt_, "select A, B from T2 where A = 1"), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(columns(stmt_), 2);
    SQLCHAR col[32];
    SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt_, 2, col, sizeof col, &len, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(col), "B");
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);

    std::string l = log();
    size_t declare = l.find("DECLARE " + name + " CURSOR FOR select A, B from T2 where A = 1 FOR READ ONLY");
    size_t fetch = l.find("FETCH " + name);
    size_t open = l.find("OPEN " + name);
    ASSERT_NE(declare, std::string::npos) << l;
    ASSERT_NE(fetch, std::string::npos) << l;
    ASSERT_NE(open, std::string::npos) << l;
    EXPECT_LT(declare, fetch);
    EXPECT_LT(fetch, open);

    // a second statement needs the cursor closed first
    EXPECT_EQ(exec(stmt_, "select 1 from T2"), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "24000");
    EXPECT_EQ(SQLSetCursorName(stmt_, (SQLCHAR *)"other", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "24000");

    // releasing the statement closes and forgets the cursor on the server
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt_), SQL_SUCCESS);
    stmt_ = nullptr;
    l = log();
    EXPECT_NE(l.find("CLOSE " + name), std::string::npos) << l;
    EXPECT_NE(l.find("UNDECLARE CURSOR " + name), std::string::npos) << l;
}

TEST_F(Stmt, NamedCursorAndDebugPrefix)
{
    run("CREATE TABLE T4 (A INTEGER)");
    ASSERT_EQ(SQLSetCursorName(stmt_, (SQLCHAR *)"Rows_1", SQL_NTS), SQL_SUCCESS);
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other), SQL_SUCCESS);
    EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR *)"ROWS_1", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, other), "3C000");
    EXPECT_EQ(SQLSetCursorName(other, (SQLCHAR *)"x; DROP TABLE T4", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, other), "34000");
    SQLFreeHandle(SQL_HANDLE_STMT, other);

    ASSERT_EQ(exec(stmt_, "DEBUG 2 select A from T4"), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    std::string l = log();
    EXPECT_NE(l.find("DEBUG 2 DECLARE Rows_1 CURSOR FOR select A from T4 FOR READ ONLY"), std::string::npos) << l;
    EXPECT_NE(l.find("DEBUG FETCH Rows_1"), std::string::npos) << l;
    EXPECT_NE(l.find("DEBUG OPEN Rows_1"), std::string::npos) << l;
}

TEST_F(Stmt, PreparedStatements)
{
    run("CREATE TABLE T5 (A INTEGER, B VARCHAR(10))");
    run("INSERT INTO T5 VALUES (1, 'a')");
    run("INSERT INTO T5 VALUES (2, 'b')");

    // a query without markers is declared and its commands defined at once
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT A FROM T5 WHERE A > 1", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    std::string name = cursor_name(stmt_);
    EXPECT_EQ(columns(stmt_), 1);
    std::string l = log();
    EXPECT_NE(l.find("DECLARE " + name + " CURSOR FOR SELECT A FROM T5 WHERE A > 1 FOR READ ONLY"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("FETCH " + name), std::string::npos) << l;
    EXPECT_NE(l.find("OPEN " + name), std::string::npos) << l;
    EXPECT_NE(l.find("CLOSE " + name), std::string::npos) << l;
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "24000");

    // a data change runs as often as it is executed
    SQLHSTMT upd = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &upd), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(upd, (SQLCHAR *)"UPDATE T5 SET A = A + 10", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, upd);
    EXPECT_EQ(query_db("SELECT sum(A) FROM T5"), "3");
    EXPECT_EQ(SQLExecute(upd), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, upd);
    EXPECT_EQ(SQLExecute(upd), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, upd);
    EXPECT_EQ(query_db("SELECT sum(A) FROM T5"), "43");

    // with markers: compiled on trust, refused until the parameters are bound
    ASSERT_EQ(SQLPrepare(upd, (SQLCHAR *)"UPDATE T5 SET B = ? WHERE A = ?", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, upd);
    EXPECT_EQ(SQLExecute(upd), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, upd), "07001");
    SQLFreeHandle(SQL_HANDLE_STMT, upd);

    SQLHSTMT sel = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &sel), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(sel, (SQLCHAR *)"SELECT A, B FROM T5 WHERE A = ?", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, sel);
    EXPECT_EQ(columns(sel), 2);
    EXPECT_EQ(SQLExecute(sel), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, sel), "07001");
    EXPECT_EQ(exec(sel, "SELECT A FROM T5 WHERE A = ?"), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, sel), "07002");
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
}

TEST_F(Stmt, ExplainRunsAsTheCursorNamedExplain)
{
    run("CREATE TABLE T11 (A INTEGER)");
    ASSERT_EQ(exec(stmt_, "EXPLAIN SELECT A FROM T11"), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_GE(columns(stmt_), 1);
    std::string l = log();
    EXPECT_NE(l.find("EXPLAIN SELECT A FROM T11"), std::string::npos) << l;
    EXPECT_EQ(l.find("DECLARE SQL_CUR"), std::string::npos) << l;
    EXPECT_NE(l.find("FETCH \"EXPLAIN\""), std::string::npos) << l;
    EXPECT_NE(l.find("OPEN \"EXPLAIN\""), std::string::npos) << l;
    // the application's own cursor name is untouched
    EXPECT_EQ(cursor_name(stmt_).rfind("SQL_CUR", 0), 0u);
}

TEST_F(Stmt, QueriesDeliverTheirRows)
{
    run("CREATE TABLE T12 (A VARCHAR(5))");
    run("INSERT INTO T12 VALUES ('five')");
    auto fetch_one = [&](const char *expected) {
        std::string message;
        ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_, &message) << message;
        char a[8] = {0};
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, a, sizeof a, &ind), SQL_SUCCESS)
            << diag_state(SQL_HANDLE_STMT, stmt_);
        EXPECT_STREQ(a, expected);
        EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
        EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    };
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT A FROM T12", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    fetch_one("five");
    // the next statement on the same handle forgets the prepared one
    ASSERT_EQ(exec(stmt_, "SELECT A || '!' FROM T12"), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    fetch_one("five!");
}

// A block comment that is the only thing between two words still keeps
// them apart, in a query and in a statement that changes rows.
TEST_F(Stmt, ACommentBetweenTwoWordsSeparatesThem)
{
    run("CREATE TABLE T40 (A INTEGER)");
    run("INSERT/**/INTO T40 VALUES (7)");
    ASSERT_EQ(exec(stmt_, "select/**/A/* the column */from/**/T40"), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    SQLINTEGER a = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

// The server ends a searched UPDATE of no row with "no data" (here in the
// form of a text that locks the table first, which qvtestserver answers so).
// ODBC 3 applications see SQL_NO_DATA; for an ODBC 2 application SQLExecute
// turns it into SQL_SUCCESS while SQLExecDirect passes it on.
TEST_F(Stmt, NoRowTouchedIsNoData)
{
    run("CREATE TABLE NODATA (K INTEGER, V INTEGER)");
    run("INSERT INTO NODATA VALUES (1, 10)");
    struct Case {
        SQLULEN version;
        bool prepared;
        const char *where;
        SQLRETURN expected;
        SQLLEN rows;
    } cases[] = {
        {SQL_OV_ODBC3, false, "K = 2", SQL_NO_DATA, 0}, {SQL_OV_ODBC3, true, "K = 2", SQL_NO_DATA, 0},
        {SQL_OV_ODBC2, false, "K = 2", SQL_NO_DATA, 0}, {SQL_OV_ODBC2, true, "K = 2", SQL_SUCCESS, 0},
        {SQL_OV_ODBC3, false, "K = 1", SQL_SUCCESS, 1}, {SQL_OV_ODBC3, true, "K = 1", SQL_SUCCESS, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.version == SQL_OV_ODBC2 ? "ODBC 2 " : "ODBC 3 ") +
                     (c.prepared ? "SQLExecute " : "SQLExecDirect ") + c.where);
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(c.version), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ASSERT_EQ(SQLConnect(dbc, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"sys", SQL_NTS, (SQLCHAR *)"Sys-pw-1", SQL_NTS),
                  SQL_SUCCESS);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
        std::string sql =
            std::string("LOCK TABLE NODATA IN EXCLUSIVE MODE\n UPDATE NODATA SET V = V + 1 WHERE ") + c.where;
        SQLRETURN rc;
        if (c.prepared) {
            ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, h);
            rc = SQLExecute(h);
        } else {
            rc = exec(h, sql);
        }
        EXPECT_EQ(rc, c.expected) << diag_state(SQL_HANDLE_STMT, h);
        SQLLEN rows = -1;
        EXPECT_EQ(SQLRowCount(h, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.rows);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    EXPECT_EQ(query_db("SELECT V FROM NODATA"), "12");
}

TEST_F(Stmt, CommitIsNotSentAsText)
{
    EXPECT_EQ(exec(stmt_, "COMMIT WORK"), SQL_SUCCESS);
    EXPECT_EQ(exec(stmt_, "rollback"), SQL_SUCCESS);
    EXPECT_EQ(log().find("COMMIT"), std::string::npos);
}

// A transaction ended by a statement text has run like any statement:
// SQLRowCount answers -1 for it (pyodbc asks after every execute), with a
// transaction open or none, executed directly or prepared.
TEST_F(Stmt, CommitAndRollbackTextsHaveARowCount)
{
    run("CREATE TABLE RC1 (A INTEGER)");
    for (const char *sql : {"commit", "rollback", "commit work", "ROLLBACK TRANSACTION"}) {
        for (bool open : {false, true}) {
            for (bool prepared : {false, true}) {
                SCOPED_TRACE(std::string(sql) + (open ? ", transaction open" : "") + (prepared ? ", prepared" : ""));
                ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(open ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON),
                                            0),
                          SQL_SUCCESS);
                if (open) {
                    ASSERT_EQ(exec(stmt_, "INSERT INTO RC1 VALUES (1)"), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
                }
                SQLRETURN rc = prepared ? SQLPrepare(stmt_, (SQLCHAR *)sql, SQL_NTS) : exec(stmt_, sql);
                ASSERT_EQ(rc, SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
                if (prepared) {
                    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
                }
                SQLLEN rows = 0;
                EXPECT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
                EXPECT_EQ(rows, -1);
            }
        }
    }
    // the commits kept what they ended, the rollbacks did not
    EXPECT_EQ(query_db("SELECT count(*) FROM RC1"), "4");
}

TEST_F(Stmt, EveryServerTypeIsDescribed)
{
    run("CREATE TABLE T3 (C CHAR(5), V VARCHAR(20), BN BINARY(4), VB VARBINARY(8), N NUMERIC(10,2), "
        "D DECIMAL(10,2), BI BIGINT, I INTEGER, S SMALLINT, TI TINYINT, F FLOAT, R REAL, DP DOUBLE PRECISION, "
        "DT DATE, TM TIME(3), TS TIMESTAMP(6), TMZ TIME WITH TIME ZONE, TSZ TIMESTAMP(0) WITH TIME ZONE, "
        "IV INTERVAL DAY(2) TO SECOND, IY INTERVAL YEAR TO MONTH)");
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT * FROM T3", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    struct Col {
        const char *name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        const char *type_name;
    } cols[] = {
        {"C", SQL_CHAR, 5, 0, "CHAR(5)"},
        {"V", SQL_VARCHAR, 20, 0, "VARCHAR(20)"},
        {"BN", SQL_BINARY, 4, 0, "BINARY(4)"},
        {"VB", SQL_VARBINARY, 8, 0, "VARBINARY(8)"},
        {"N", SQL_NUMERIC, 10, 2, "NUMERIC(10,2)"},
        {"D", SQL_DECIMAL, 10, 2, "DECIMAL(10,2)"},
        {"BI", SQL_BIGINT, 19, 0, "BIGINT"},
        {"I", SQL_INTEGER, 10, 0, "INTEGER"},
        {"S", SQL_SMALLINT, 5, 0, "SMALLINT"},
        {"TI", SQL_TINYINT, 3, 0, "TINYINT"},
        {"F", SQL_FLOAT, 15, 0, "FLOAT"},
        {"R", SQL_REAL, 7, 0, "REAL"},
        {"DP", SQL_DOUBLE, 15, 0, "DOUBLE PRECISION"},
        {"DT", SQL_TYPE_DATE, 10, 0, "DATE"},
        {"TM", SQL_TYPE_TIME, 12, 3, "TIME(3)"},
        {"TS", SQL_TYPE_TIMESTAMP, 26, 6, "TIMESTAMP(6)"},
        {"TMZ", SQL_TYPE_TIME, 14, 0, "TIME(0) WITH TIME ZONE"},
        {"TSZ", SQL_TYPE_TIMESTAMP, 25, 0, "TIMESTAMP(0) WITH TIME ZONE"},
        {"IV", SQL_INTERVAL_DAY_TO_SECOND, 12, 0, "INTERVAL DAY TO SECOND"},
        {"IY", SQL_INTERVAL_YEAR_TO_MONTH, 6, 0, "INTERVAL YEAR TO MONTH"},
    };
    ASSERT_EQ(columns(stmt_), static_cast<SQLSMALLINT>(std::size(cols)));
    for (size_t i = 0; i < std::size(cols); ++i) {
        const Col &c = cols[i];
        SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        SQLCHAR name[32];
        SQLSMALLINT len = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt_, n, name, sizeof name, &len, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(name), c.name);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(digits, c.digits) << c.name;
        char type_name[64] = {0};
        SQLSMALLINT tlen = 0;
        EXPECT_EQ(SQLColAttribute(stmt_, n, SQL_DESC_TYPE_NAME, type_name, sizeof type_name, &tlen, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(type_name, c.type_name) << c.name;
    }
    SQLLEN v = 0;
    EXPECT_EQ(SQLColAttribute(stmt_, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &v), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLLEN>(std::size(cols)));
    EXPECT_EQ(SQLColAttribute(stmt_, 5, SQL_DESC_PRECISION, nullptr, 0, nullptr, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(SQLColAttribute(stmt_, 1, 7, nullptr, 0, nullptr, &v), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY091");
    SQLCHAR name[8];
    EXPECT_EQ(SQLDescribeCol(stmt_, 0, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "07009");
    EXPECT_EQ(SQLDescribeCol(stmt_, 21, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "07009");

    // the wide form counts characters
    SQLWCHAR wname[8];
    SQLSMALLINT wlen = 0;
    EXPECT_EQ(SQLDescribeColW(stmt_, 3, wname, 8, &wlen, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(wlen, 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wname)), u"BN");
}

// A cursor reads one query, and a batch of statements answers with a
// count: a text of several statements with a query anywhere in it (first,
// among them or last), or a statement that answers rows besides its count,
// is refused whole where its rest or that query begins, so that nothing of
// it runs and no rows are dropped unseen. Texts of statements that change
// rows run each of them, in order, as one result.
TEST_F(Stmt, AQueryInATextOfSeveralIsRefusedWhole)
{
    run("CREATE TABLE T20 (A INTEGER)");
    const struct {
        const char *sql;
        const char *near;
    } cases[] = {
        {"select 1 from SYS.OXA_SYSTEM; insert into T20 values (1)", "insert into T20 values (1)"},
        {"SELECT A FROM T20;insert into T20 values (1);", "insert into T20 values (1)"},
        {"explain select A from T20; insert into T20 values (1)", "insert into T20 values (1)"},
        {"insert into T20 values (1); select A from T20; insert into T20 values (2)",
         "select A from T20; insert into"},
        {"create table T21 (B INTEGER);  SELECT B FROM T21; insert into T20 values (3)",
         "SELECT B FROM T21; insert into"},
        {"insert into T20 values (5); select count(*) from T20", "select count(*) from T20"},
        {"insert into T20 values (6); insert into T20 values (7) returning A", "insert into T20 values (7) ret"},
        {"insert into T20 values (8); pragma table_info(T20)", "pragma table_info(T20)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        for (bool prepared : {false, true}) {
            SQLRETURN rc = prepared ? SQLPrepare(stmt_, (SQLCHAR *)c.sql, SQL_NTS) : exec(stmt_, c.sql);
            std::string message;
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_, &message), "42000");
            EXPECT_NE(message.find(std::string("CI2012: Syntax error near ") + c.near), std::string::npos)
                << message;
        }
    }
    EXPECT_EQ(query_db("SELECT count(*) FROM T20"), "0");
    EXPECT_EQ(query_db("SELECT count(*) FROM sqlite_schema WHERE name = 'T21'"), "0");
    ASSERT_EQ(exec(stmt_, "insert into T20 values (1); insert into T20 values (2)"), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
    EXPECT_EQ(query_db("SELECT group_concat(A) FROM (SELECT A FROM T20 ORDER BY A)"), "1,2");
}

// Rows come only from a query read through a cursor. A statement of another
// kind that would answer rows besides its count does not run; rows that a
// server sends all the same for a statement that is no cursor (a VALUES
// list) are not left described with nothing to fetch: a warning says they
// were not delivered.
TEST_F(Stmt, RowsOutsideACursorAreNeverDroppedUnseen)
{
    run("CREATE TABLE T22 (A INTEGER)");
    for (const char *sql : {"insert into T22 values (1) returning A", "pragma table_info(T22)"}) {
        for (bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(sql) + (prepared ? ", prepared" : ""));
            SQLRETURN rc = prepared ? SQLPrepare(stmt_, (SQLCHAR *)sql, SQL_NTS) : exec(stmt_, sql);
            if (prepared && rc == SQL_SUCCESS)
                rc = SQLExecute(stmt_);
            std::string message;
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_, &message), "42000");
            EXPECT_NE(message.find("a statement that is not a query on its own answers no rows: " + std::string(sql)),
                      std::string::npos)
                << message;
        }
    }
    EXPECT_EQ(query_db("SELECT count(*) FROM T22"), "0");

    std::string message;
    ASSERT_EQ(exec(stmt_, "values (7)"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_, &message), "01000");
    EXPECT_NE(message.find("The statement answered rows, which only a query read through a cursor delivers"),
              std::string::npos)
        << message;
    EXPECT_EQ(columns(stmt_), 0);
}

// A statement's parameters stay bound whatever happens to the connection's
// other statements: freeing one (its descriptors with it) once left every
// other statement's parameters without their descriptions, and the next
// execution failed without a diagnostic.
TEST_F(Stmt, ParametersStayBoundWhenAnotherStatementIsFreed)
{
    run("CREATE TABLE PB (A INTEGER)");
    SQLINTEGER v = 5;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"INSERT INTO PB VALUES (?)", SQL_NTS), SQL_SUCCESS);
    for (int round = 0; round < 2; ++round) {
        run("UPDATE PB SET A = A + 10"); // a statement allocated and freed
        ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << round << diag_state(SQL_HANDLE_STMT, stmt_);
    }
    run("UPDATE PB SET A = A + 100");
    ASSERT_EQ(exec(stmt_, "INSERT INTO PB VALUES (?)"), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(query_db("SELECT group_concat(A) FROM (SELECT A FROM PB ORDER BY A)"), "5,105,115");
}

// Each statement of a text takes the parameter markers that stand in it,
// numbered through the whole text; with a parameter array the text runs
// once per row, its statements in order, and the count is the last
// statement's over every row.
TEST_F(Stmt, EachStatementOfATextTakesItsOwnMarkers)
{
    run("CREATE TABLE BT (A INTEGER, B VARCHAR(4))");
    const std::string text = "insert into BT values (?, 'p1'); insert into BT values (?, 'p2')";
    SQLINTEGER first = 11, second = 12;
    SQLLEN ind[2] = {0, 0};
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &first, 0, &ind[0]),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &second, 0, &ind[1]),
                  SQL_SUCCESS);
        SQLRETURN rc = prepared ? SQLPrepare(stmt_, (SQLCHAR *)text.c_str(), SQL_NTS) : exec(stmt_, text);
        if (prepared && rc == SQL_SUCCESS)
            rc = SQLExecute(stmt_);
        ASSERT_EQ(rc, SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
        EXPECT_EQ(query_db("SELECT group_concat(A || B, ',') FROM (SELECT A, B FROM BT ORDER BY rowid)"),
                  "11p1,12p2");
        run("DELETE FROM BT");
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }

    const SQLULEN rows = 3;
    SQLINTEGER as[rows] = {21, 22, 23}, bs[rows] = {31, 32, 33}, cs[rows] = {0, 0, 41};
    SQLLEN inds[rows] = {0, 0, 0};
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, as, 0, inds), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, bs, 0, inds), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, cs, 0, inds), SQL_SUCCESS);
    // the third statement sees what the earlier rows' statements did
    const std::string three = "insert into BT values (?, 'q1'); insert into BT values (?, 'q2'); "
                              "update BT set B = 'r' where A = ? or A = 21";
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared array" : "direct array");
        SQLRETURN rc = prepared ? SQLPrepare(stmt_, (SQLCHAR *)three.c_str(), SQL_NTS) : exec(stmt_, three);
        ASSERT_EQ(rc, SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
        if (prepared) {
            ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
        }
        EXPECT_EQ(query_db("SELECT group_concat(A || B, ',') FROM (SELECT A, B FROM BT ORDER BY rowid)"),
                  "21r,31q2,22q1,32q2,23q1,33q2");
        SQLLEN count = 0;
        EXPECT_EQ(SQLRowCount(stmt_, &count), SQL_SUCCESS);
        EXPECT_EQ(count, 3); // 21 once per row: the update found one row each time
        run("DELETE FROM BT");
    }
}

TEST_F(Stmt, CancelStopsARunningQuery)
{
    run("CREATE TABLE T7 (A INTEGER)");
    run("INSERT INTO T7 VALUES (1)");
    SQLRETURN result = 0;
    // Long enough that only the cancel can end it within the test's limit.
    const std::string sql = "UPDATE T7 SET A = qv_sleep(60000)";
    std::thread runner([&] { result = exec(stmt_, sql.c_str()); });
    EXPECT_TRUE(server_got(world().statement_log, sql));
    EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
    runner.join();
    EXPECT_EQ(result, SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY008");
    // the connection goes on
    run("UPDATE T7 SET A = 2");
    EXPECT_EQ(query_db("SELECT A FROM T7"), "2");
    // and an idle statement is cancelled without a word to the server
    EXPECT_EQ(SQLCancel(stmt_), SQL_SUCCESS);
}

TEST_F(Stmt, CancelDuringTheSendReachesTheServer)
{
    run("CREATE TABLE T13 (A INTEGER)");
    run("INSERT INTO T13 VALUES (1)");
    // A stopped server reads nothing, so a request larger than the socket
    // buffers keeps the executing thread inside its send until it goes on.
    pid_t pid = world().server->pid;
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    Resume resume{pid};
    std::string big(8 << 20, 'x');
    SQLLEN length = static_cast<SQLLEN>(big.size());
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, big.size(), 0, big.data(), length,
                               &length),
              SQL_SUCCESS);
    SQLRETURN result = 0;
    std::atomic<pid_t> runner_id{0};
    std::thread runner([&] {
        runner_id = static_cast<pid_t>(syscall(SYS_gettid));
        // Longer than the test waits: only the cancel ends it in time.
        result = exec(stmt_, "UPDATE T13 SET A = qv_sleep(60000) WHERE ? IS NOT NULL");
    });
    // Wait until the runner sits in its send, where it stays while the
    // server is stopped.
    EXPECT_TRUE(qvtest::comes_to_block(runner_id, qvtest::kSysSendto)) << "the runner never blocked in its send";
    SQLRETURN cancelled = SQL_ERROR - 1;
    std::atomic<pid_t> canceller_id{0};
    std::thread canceller([&] {
        canceller_id = static_cast<pid_t>(syscall(SYS_gettid));
        cancelled = SQLCancel(stmt_);
    });
    // The cancel waits behind the send for the lock of the connection's
    // requests.
    EXPECT_TRUE(qvtest::comes_to_block(canceller_id, qvtest::kSysFutex)) << "the cancel never waited behind the send";
    kill(pid, SIGCONT);
    canceller.join();
    runner.join();
    EXPECT_EQ(cancelled, SQL_SUCCESS);
    EXPECT_EQ(result, SQL_ERROR);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, stmt_), "HY008");
    EXPECT_EQ(query_db("SELECT A FROM T13"), "1");
}

TEST_F(Stmt, WideTextsReachTheServerAsUtf8)
{
    run("CREATE TABLE T8 (A INTEGER, B VARCHAR(10))");
    const char16_t *sql = u"INSERT INTO T8 VALUES (1, 'gr\u00fc\u00dfe')";
    ASSERT_EQ(SQLExecDirectW(stmt_, (SQLWCHAR *)sql, SQL_NTS), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(query_db("SELECT B FROM T8"), "gr\xc3\xbc\xc3\x9f" "e");
    const char16_t *query = u"SELECT B AS \"\u00c4\" FROM T8";
    ASSERT_EQ(SQLPrepareW(stmt_, (SQLWCHAR *)query, SQL_NTS), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    SQLWCHAR name[4];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLDescribeColW(stmt_, 1, name, 4, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(name)), u"\u00c4");
}

// A server message of 12 KB, past the 10240 bytes a message is composed in,
// in characters of two to four UTF-8 bytes, read by an application that
// connected with the wide call (so that the Driver Manager hands it the
// driver's wide text): whatever character the work buffer ends in, the
// message arrives cut there, with SQL_SUCCESS_WITH_INFO, instead of being
// refused whole.
TEST_F(Stmt, ALongNonAsciiServerMessageArrivesCut)
{
    SQLHDBC dbc = nullptr;
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    const std::u16string dsn = u"qv", user = u"sys", password = u"Sys-pw-1";
    ASSERT_EQ(SQLConnectW(dbc, (SQLWCHAR *)dsn.c_str(), SQL_NTS, (SQLWCHAR *)user.c_str(), SQL_NTS,
                          (SQLWCHAR *)password.c_str(), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
    const std::string prefix = "[Brenvik][QV7 Driver][qv] ";
    for (int lead = 0; lead < 4; ++lead) {
        // The message, and what of it fits in 10239 bytes in whole characters.
        std::u16string text(static_cast<size_t>(lead), u'a');
        std::u16string expected(prefix.begin(), prefix.end());
        expected += text;
        size_t bytes = prefix.size() + text.size();
        bool full = false;
        const std::pair<std::u16string, size_t> chars[] = {{u"\U0001F600", 4}, {u"\u00e9", 2}, {u"\u20ac", 3}};
        for (size_t i = 0; text.size() < 6 * 1024; ++i) {
            const auto &[c, n] = chars[i % 3];
            text += c;
            full = full || bytes + n > 10239;
            if (!full) {
                expected += c;
                bytes += n;
            }
        }
        // The server raises it when the row is made, so the fetch fails.
        const std::u16string sql = u"SELECT qv_raise('NR0ABC', '" + text + u"') AS R";
        ASSERT_EQ(SQLExecDirectW(h, (SQLWCHAR *)sql.c_str(), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(h), SQL_ERROR);
        SQLWCHAR state[6] = {0};
        std::vector<SQLWCHAR> msg(12000);
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, h, 1, state, &native, msg.data(), 12000, &len),
                  SQL_SUCCESS_WITH_INFO)
            << lead;
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"HY000");
        EXPECT_EQ(native, 0x524E0ABC);
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(msg.data())) == expected) << lead;
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(expected.size()));
        SQLFreeStmt(h, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

TEST_F(Stmt, NativeSqlShowsTheTranslation)
{
    SQLCHAR out[256];
    SQLINTEGER len = 0;
    ASSERT_EQ(SQLNativeSql(dbc_,
                           (SQLCHAR *)"select * from t where d = {d '2001-02-03'} and ts = {ts '2001-02-03 "
                                      "04:05:06.789'} and a = ?",
                           SQL_NTS, out, sizeof out, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "select * from t where d = DATE'2001-02-03' and ts = "
                                                "TIMESTAMP'2001-02-03 04:05:06.789' and a = :H FOR READ ONLY");
    EXPECT_EQ(len, static_cast<SQLINTEGER>(strlen(reinterpret_cast<char *>(out))));
}

TEST_F(Stmt, ApplicationDescriptors)
{
    SQLHDESC desc = nullptr, copy = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &desc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &copy), SQL_SUCCESS);
    EXPECT_EQ(SQLSetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(20000), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diag_state(SQL_HANDLE_DESC, desc), "01S02");
    EXPECT_EQ(SQLSetDescField(desc, 2, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_TYPE_TIMESTAMP), 0),
              SQL_SUCCESS);
    SQLSMALLINT code = 0;
    EXPECT_EQ(SQLGetDescField(desc, 2, SQL_DESC_DATETIME_INTERVAL_CODE, &code, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(code, SQL_CODE_TIMESTAMP);
    ASSERT_EQ(SQLCopyDesc(desc, copy), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    SQLSMALLINT count = 0, type = 0;
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetDescField(copy, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SQLGetDescField(copy, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 10000u);
    EXPECT_EQ(SQLGetDescRec(copy, 2, nullptr, 0, nullptr, &type, &code, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(code, SQL_CODE_TIMESTAMP);
    SQLFreeHandle(SQL_HANDLE_DESC, copy);
}

// A server that refuses to define a command handle twice and runs each
// statement in its own connection.
class StrictStmt : public Stmt {
protected:
    const char *dsn() const override { return "strict"; }
};

TEST_F(StrictStmt, ReplacedStatementsGiveUpTheirHandles)
{
    run("CREATE TABLE T9 (A INTEGER)");
    run("INSERT INTO T9 VALUES (1)");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"UPDATE T9 SET A = A + 1", SQL_NTS), SQL_SUCCESS)
            << diag_state(SQL_HANDLE_STMT, stmt_);
        EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    }
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT A FROM T9", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR *)"SELECT A, A FROM T9", SQL_NTS), SQL_SUCCESS)
        << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(columns(stmt_), 2);

    // a prepared COMMIT has nothing on the server to give up
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"COMMIT", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(h), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(h, (SQLCHAR *)"UPDATE T9 SET A = 0", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(diag_state(SQL_HANDLE_STMT, h), "");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

TEST_F(StrictStmt, CancelWithoutSharedConnectionIsRefused)
{
    run("CREATE TABLE T10 (A INTEGER)");
    run("INSERT INTO T10 VALUES (1)");
    // A stopped server keeps the statement waiting for its reply, so that
    // it still runs when the cancel comes, however late that is.
    pid_t pid = world().strict->pid;
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    Resume resume{pid};
    SQLRETURN result = 0;
    std::atomic<pid_t> runner_id{0};
    std::thread runner([&] {
        runner_id = static_cast<pid_t>(syscall(SYS_gettid));
        result = exec(stmt_, "UPDATE T10 SET A = 2");
    });
    EXPECT_TRUE(qvtest::comes_to_block(runner_id, qvtest::kSysRecvfrom)) << "the statement never waited for its reply";
    EXPECT_EQ(SQLCancel(stmt_), SQL_ERROR);
    kill(pid, SIGCONT);
    runner.join();
    EXPECT_EQ(result, SQL_SUCCESS) << diag_state(SQL_HANDLE_STMT, stmt_);
}

} // namespace
