// The connection object without a server: the stored login and what it
// gives, the version of a connection that failed, the caches, and new
// statements in the query history.
#include <gtest/gtest.h>

#include <QPointer>

#include <sql.h>
#include <sqlext.h>

#include "fake_shell.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"

namespace {

using exectest::FakeShell;

// Each test builds its Database on the address of this ODBC environment handle, so the handle has
// to outlive it. No test reaches a server: the names given do not resolve, or no connect is tried
// at all.
class DatabaseUnconnected : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        // ODBC wants the version attribute set before a connection handle is allocated from the
        // environment; without it that allocation fails with a sequence error.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    // Runs after the test body has returned, so the local Database is already destroyed when its
    // environment is freed.
    void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env); }

    SQLHENV env = SQL_NULL_HENV;
};

TEST_F(DatabaseUnconnected, FailedConnectKeepsTheLoginAndVersionZero)
{
    Database database(&env);
    EXPECT_EQ(database.text(), QStringLiteral("Database"));
    // The driver manager itself turns down the unknown source name, which leaves an error text on
    // the executor and the login in place.
    EXPECT_FALSE(SQL_SUCCEEDED(database.connectToDSN(QStringLiteral("qv no such source"), QStringLiteral("SYS"),
                                                      QStringLiteral("pw"))));
    ASSERT_NE(database.executor(), nullptr) << "the shared executor stays after a failed connect";
    EXPECT_FALSE(database.executor()->errorText().isEmpty());
    EXPECT_EQ(database.serverName(), QStringLiteral("qv no such source"));
    EXPECT_EQ(database.connectionString(), QStringLiteral("DSN=qv no such source;UID=SYS;PWD=pw"));
    EXPECT_EQ(database.versionText(), QString());
    EXPECT_EQ(database.majorVersion(), 0);
    // A version that was never read compares as 0.0.0: it is at least 0.0.0 but below 7.0.0, so
    // version checks take the oldest branch.
    EXPECT_TRUE(database.serverVersionAtLeast(0, 0, 0, QString()));
    EXPECT_FALSE(database.serverVersionAtLeast(7, 0, 0, QString()));

    SQLExecutor *shared = database.executor();
    // The return value is not looked at, since only the login matters here: it replaces the DSN
    // login, the server name becomes host and port joined by a colon, and the empty password still
    // leaves a "PWD=" entry.
    database.connectToServer(QStringLiteral("qv no such driver"), QStringLiteral("dbhost"), 1234,
                             QStringLiteral("SYS"), QString());
    EXPECT_EQ(database.executor(), shared) << "every connect reuses the shared executor";
    EXPECT_EQ(database.serverName(), QStringLiteral("dbhost:1234"));
    EXPECT_EQ(database.connectionString(), QStringLiteral("DRIVER=qv no such driver;SERVER=dbhost:1234;UID=SYS;PWD="));
    EXPECT_EQ(database.user(), QStringLiteral("SYS"));
}

TEST_F(DatabaseUnconnected, ConnectionStringKeepsEachValueWhole)
{
    Database database(&env);
    // A value with a semicolon is wrapped in braces, and a closing brace inside it is doubled:
    // "p;DRIVER={evil}" ends in "}}" plus the outer "}". Unwrapped, the text after the semicolon
    // would read as a keyword of its own. An equals sign alone needs no braces, so "a=b" stays
    // bare.
    database.connectToDSN(QStringLiteral("qv;x"), QStringLiteral("a=b"), QStringLiteral("p;DRIVER={evil}"));
    EXPECT_EQ(database.connectionString(), QStringLiteral("DSN={qv;x};UID=a=b;PWD={p;DRIVER={evil}}}"));
}

TEST_F(DatabaseUnconnected, NothingToAskWithoutAConnection)
{
    Database database(&env);
    // Without any connect there is no executor yet, unlike after a failed one, which leaves it
    // behind.
    EXPECT_EQ(database.executor(), nullptr);
    EXPECT_EQ(database.processor(), nullptr);
    EXPECT_EQ(database.connectionInfo(), nullptr);
    EXPECT_EQ(database.runQuery(QStringLiteral("select 1"), nullptr, 1, nullptr, -1), nullptr);
    EXPECT_FALSE(database.canSelect(QStringLiteral("sys.oxa_table")));
    EXPECT_FALSE(database.canSelectAll({QStringLiteral("sys.oxa_table")}));
    // An empty list has no table that could be refused, so the answer is true even with no
    // connection.
    EXPECT_TRUE(database.canSelectAll({}));
    EXPECT_FALSE(database.hasNumType305Text());
    EXPECT_FALSE(database.hasLiveRowCounts());
    EXPECT_EQ(database.reconnect(), SQL_ERROR);
    EXPECT_EQ(database.metadata(), nullptr) << "no object model registered in this program";
    // Nothing is checked after these two calls; they only have to return normally when there is no
    // connection to close.
    database.disconnectAll();
    database.disconnect();
}

TEST_F(DatabaseUnconnected, MacroCache)
{
    Database database(&env);
    // Three answers are told apart: 0 for a macro with no cached decision, 1 for allowed and 2 for
    // refused. Testing the result as a plain boolean would take a refusal for a permission.
    EXPECT_EQ(database.macroAllowed(QStringLiteral("m")), 0);
    database.setMacroAllowed(QStringLiteral("m"), false);
    EXPECT_EQ(database.macroAllowed(QStringLiteral("m")), 2);
    database.setMacroAllowed(QStringLiteral("m"), true);
    EXPECT_EQ(database.macroAllowed(QStringLiteral("m")), 1);
    database.clearMacroCache();
    EXPECT_EQ(database.macroAllowed(QStringLiteral("m")), 0);
}

TEST_F(DatabaseUnconnected, NewStatementsGoFirstIntoTheHistory)
{
    // Declared before the database, so it is destroyed after it; its adHoc item is the parent that
    // receives the new statements.
    FakeShell shell;
    Database database(&env);
    SQLStatement *first = database.newStatement();
    first->setSQL(QStringLiteral("select 1"));
    first->setRowLimit(7);
    // Copies the SQL and the row limit but takes the next number, so the two texts differ only in
    // "Query 1" and "Query 2".
    SQLStatement *second = database.newStatementFrom(first);
    EXPECT_EQ(first->text(), QStringLiteral("Query 1 - select 1"));
    EXPECT_EQ(second->text(), QStringLiteral("Query 2 - select 1"));
    EXPECT_EQ(second->rowLimit(), 7);
    // The newest statement goes to position 0 and pushes the earlier one to 1.
    EXPECT_EQ(shell.adHoc->child(0), second);
    EXPECT_EQ(shell.adHoc->child(1), first);
}

// Only whitespace may follow the semicolon that is removed, and that whitespace is kept: "select
// 1; \n" becomes "select 1 \n". In "select ';'" the last character is a quote, so nothing is cut.
TEST(StripTrailingSemicolon, RemovesOneFinalSemicolonOnly)
{
    const std::pair<const char *, const char *> cases[] = {
        {"select 1;", "select 1"},
        {"select 1; \n", "select 1 \n"},
        {"select 1;;", "select 1;"},
        {"select ';'", "select ';'"},
        {"select 1;\t\r\n", "select 1\t\r\n"},
        {"", ""},
        {";", ""},
        {"select 1", "select 1"},
    };
    for (const auto &[sql, stripped] : cases)
        EXPECT_EQ(QueueProcessor::stripTrailingSemicolon(QString::fromUtf8(sql)), QString::fromUtf8(stripped)) << sql;
}

} // namespace
