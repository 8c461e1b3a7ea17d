// The executor without a server: connection string values, and what an
// executor that never connected answers.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

namespace {

// The rule is the connection-string builder's; here only that a value
// crosses from QString and back whole.
TEST(ConnectionStringValue, KeepsEveryCharacterOfTheValue)
{
    // One character outside the basic plane, which QString holds as two UTF-16 units; losing or
    // splitting either one would show as a different string.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(connectionStringValue(QStringLiteral("J\u00F6rg") + smile), QStringLiteral("J\u00F6rg") + smile);
    // The value is put in braces and its own closing brace is doubled, so the tail ";}" comes back
    // as ";}}}": the semicolon, two braces for the one in the value, and the brace that ends it.
    EXPECT_EQ(connectionStringValue(smile + QStringLiteral(";}")), QStringLiteral("{") + smile + QStringLiteral(";}}}"));
    EXPECT_EQ(connectionStringValue(QString()), QString());
}

TEST(SQLExecutorError, TextIsStateBlankMessage)
{
    // The blank between state and message stays when the state is empty, which is why the "Invalid
    // Handle" texts expected further down begin with one.
    EXPECT_EQ(SQLExecutorError(QStringLiteral("Invalid Handle"), QString(), -2).text(), QStringLiteral(" Invalid Handle"));
    const SQLWCHAR message[] = {'n', 'o', 0};
    const SQLWCHAR state[] = {'4', '2', 'S', '0', '2', 0};
    const SQLExecutorError error(message, state, 7);
    EXPECT_EQ(error.text(), QStringLiteral("42S02 no"));
    EXPECT_EQ(error.nativeError, 7);
    EXPECT_EQ(SQLExecutorError().text(), QStringLiteral(" "));
}

// Gives each test an environment but no connection. The executors are locals of the test bodies,
// so they are gone before TearDown frees the environment they point to.
class Unconnected : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        // ODBC wants the version set before a connection handle is allocated on the environment.
        // The number itself travels in the pointer argument.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env); }

    SQLHENV env = SQL_NULL_HENV;
};

TEST_F(Unconnected, StatementsFailWithOneRecordPerCall)
{
    SQLExecutor executor(&env);
    ASSERT_NE(executor.processor(), nullptr);
    // Allocating the statement and executing it each add their record.
    EXPECT_EQ(executor.execDirect(QStringLiteral("select 1")), SQL_INVALID_HANDLE);
    EXPECT_TRUE(executor.hasError());
    EXPECT_EQ(executor.errorText(), QStringLiteral(" Invalid Handle\n Invalid Handle"));
    EXPECT_EQ(executor.statementHandle(), nullptr);
    EXPECT_EQ(executor.describeResults(), nullptr);
    EXPECT_EQ(executor.columnCount(), 0);
    executor.freeStatement();

    // A new cycle starts with no errors of the last one.
    EXPECT_EQ(executor.prepare(QStringLiteral("select 1")), nullptr);
    EXPECT_EQ(executor.errors().size(), 2);
    executor.freeStatement();
}

TEST_F(Unconnected, ConnectionInfoIsBuiltOnceAndKept)
{
    SQLExecutor executor(&env);
    ConnectionInfo *info = executor.connectionInfo();
    ASSERT_NE(info, nullptr);
    // The same pointer must come back, although building the information failed to reach a server.
    // The test does not delete it.
    EXPECT_EQ(executor.connectionInfo(), info);
    EXPECT_TRUE(info->driverName.isEmpty());
    EXPECT_TRUE(info->patchLevel.isEmpty());
    EXPECT_FALSE(executor.hasSession());
    EXPECT_TRUE(executor.dbmsVersion().isEmpty());
    ASSERT_FALSE(executor.errors().isEmpty());
    EXPECT_EQ(executor.errors().last().text(), QStringLiteral(" Invalid Handle"));
}

TEST_F(Unconnected, AJobOnAnUnconnectedExecutorFailsWithTheExecutorsText)
{
    SQLExecutor executor(&env);
    // With no receiver the call is synchronous: the job comes back finished, and the caller
    // deletes it.
    SQLProcessorJob *job = executor.processor()->execute(QStringLiteral("select 1"), nullptr);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->errored);
    EXPECT_EQ(job->errorMessage, QStringLiteral(" Invalid Handle\n Invalid Handle"));
    EXPECT_EQ(job->description, nullptr);
    EXPECT_EQ(job->resultRowCount(), 0);
    delete job;
}

} // namespace
