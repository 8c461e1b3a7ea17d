// ODBC diagnostics as numbered messages, and the end of a session, against
// qvtestserver through unixODBC and the built driver.
#include "libs/ie/iediag.h"

#include "ie_test_util.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <memory>
#include <string>

namespace {

using ietest::Msg;
using ietest::take_messages;

struct World {
    std::unique_ptr<qvtest::OdbcConfig> config;
    std::unique_ptr<qvts::TestServerProcess> server;
    std::string error;

    World()
    {
        config = std::make_unique<qvtest::OdbcConfig>();
        server = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{"--user", "bob:secret"});
        if (!server->ok()) {
            error = "server start failed: " + server->error;
            return;
        }
        config->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        config->install();
    }
};

World &world()
{
    static World *w = new World();
    return *w;
}

// A handle connected as the library's session does: autocommit off.
ImpExpHandle *connected_handle(int16_t kind)
{
    ImpExpHandle *h = ietest::make_handle(kind);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env);
    SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc);
    SQLRETURN rc = SQLConnect(h->dbc, (SQLCHAR *)"qv", SQL_NTS, (SQLCHAR *)"bob", SQL_NTS, (SQLCHAR *)"secret", SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc));
    SQLSetConnectAttr(h->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLAllocHandle(SQL_HANDLE_STMT, h->dbc, &h->stmt);
    return h;
}

SQLRETURN exec(ImpExpHandle *h, const char *sql)
{
    return SQLExecDirect(h->stmt, (SQLCHAR *)sql, SQL_NTS);
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!world().error.empty())
            GTEST_SKIP() << world().error;
    }
};

TEST_F(Diagnostics, AStatementWithoutDiagnostics)
{
    ImpExpHandle *h = connected_handle(OP_IMP_LOAD);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "select 1 from sys.oxa_schema where 1 = 0")));
    int32_t count = -1;
    EXPECT_EQ(ReportImportErrors(h, "direct import", &count, nullptr), IMPEXP_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{102, 4, "SQL Error occurred during \nNo error message returned from server"}}));
    ietest::close_handle(h);
}

TEST_F(Diagnostics, StatementAndConnectionRecordsWithTheirContext)
{
    ImpExpHandle *h = connected_handle(OP_EXP_UNLOAD);
    ASSERT_EQ(exec(h, "select * from no_such_table"), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[256] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, h->stmt, 1, state, &native, message, sizeof message, &length),
              SQL_SUCCESS);
    const std::string statement_text = std::string("query of table\n[") + (char *)state +
                                       "]: " + SkipBracketPrefixes((char *)message);
    // A refused attribute leaves a record on the connection.
    ASSERT_EQ(SQLSetConnectAttr(h->dbc, 123456, nullptr, 0), SQL_ERROR);

    int32_t count = -1;
    EXPECT_EQ(ReportDiagnostics(h, "query of table", h->stmt, &count, nullptr), IMPEXP_ERROR);
    EXPECT_EQ(count, 0);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Msg{102, 4, "SQL Error occurred during " + statement_text}));
    EXPECT_EQ(got[1].number, 102);
    EXPECT_EQ(got[1].text.rfind("SQL Error occurred during query of table\n[HY", 0), 0u) << got[1].text;
    EXPECT_EQ(got[1].text.find("]["), std::string::npos) << got[1].text;
    ietest::close_handle(h);
}

TEST_F(Diagnostics, ClosingTheHandleRollsBackWhatWasNotCommitted)
{
    ImpExpHandle *h = connected_handle(OP_IMP_CONV_LOAD);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "create table ie_rollback (n integer)")));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, h->dbc, SQL_COMMIT)));
    ASSERT_TRUE(SQL_SUCCEEDED(exec(h, "insert into ie_rollback values (1)")));
    std::vector<Msg> closing;
    ietest::close_handle(h, &closing);
    EXPECT_TRUE(closing.empty());

    ImpExpHandle *again = connected_handle(OP_IMP_CONV_LOAD);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(again, "select count(*) from ie_rollback")));
    SQLINTEGER rows = -1;
    SQLBindCol(again->stmt, 1, SQL_C_SLONG, &rows, 0, nullptr);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(again->stmt)));
    EXPECT_EQ(rows, 0);
    ietest::close_handle(again);
}

} // namespace
