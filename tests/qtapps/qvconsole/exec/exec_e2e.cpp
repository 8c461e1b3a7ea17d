/*
 * Starts the server that the executor's tests talk to and gives each test an ODBC environment,
 * connections and a look at what the server received. A server start empties the log, brings up
 * the users and then lets sys grant fred his rights, so fred can create tables only after that.
 * The log file is the shared state: the server writes it and statements() reads one session's
 * texts back.
 */
#include "exec_e2e.h"

#include <QDir>
#include <QFile>

#include <sqlext.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/support/gui_test_main.h"

namespace exectest {

namespace {

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/statements.log");
}

} // namespace

void Executor::SetUpTestSuite()
{
    startLoggedServer({"--patch-level", "7"});
}

void Executor::startLoggedServer(const std::vector<std::string> &switches)
{
    // Sessions are numbered afresh by every server, so every suite starts
    // with an empty log.
    QFile::remove(logPath());
    std::vector<std::string> all{"--log-statements", logPath().toStdString(), "--user",
                                 "fred:" + fredPassword.toStdString(),    "--user",
                                 "sysop:sysop-pw",                        "--user",
                                 "odd:" + oddPassword.toStdString()};
    // Further switches follow the standard ones, so the log and the users are there whatever a
    // caller adds.
    all.insert(all.end(), switches.begin(), switches.end());
    startServer(all);
    // fred makes his tables where the tests look for them: in SYS, which
    // takes them only from those who may create there.
    SQLHENV own = SQL_NULL_HENV;
    // This function is static and has no fixture object, so it cannot use env and makes an
    // environment of its own.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &own);
    SQLSetEnvAttr(own, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    {
        // The inner block ends the executor before the environment it points to is freed.
        SQLExecutor sys(&own);
        if (SQL_SUCCEEDED(sys.connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"), port(),
                                              QStringLiteral("sys"), QStringLiteral("sys"), false)))
            delete sys.processor()->execute(QStringLiteral("grant create table, create view on schema SYS to FRED"),
                                            nullptr);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, own);
}

void Executor::SetUp()
{
    ServerTest::SetUp();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

void Executor::TearDown()
{
    // GoogleTest calls TearDown even when the assertion in SetUp failed, and then there may be no
    // handle to free.
    if (env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, env);
}

std::unique_ptr<SQLExecutor> Executor::connect(const QString &user, const QString &password, bool useQueueZero)
{
    // The executor gets the address of the fixture's env, so it must not outlive the test.
    auto executor = std::make_unique<SQLExecutor>(&env);
    const int rc = executor->connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"), port(), user,
                                             password, useQueueZero);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc << " " << executor->errorText().toStdString();
    if (!SQL_SUCCEEDED(rc))
        return nullptr;
    return executor;
}

QStringList Executor::statements(int session)
{
    metatest::StatementLog log;
    log.path = logPath();
    log.session = session;
    return log.since();
}

QString Executor::scalar(const QString &query)
{
    std::unique_ptr<SQLExecutor> own = connect(QStringLiteral("sys"), QStringLiteral("sys"));
    if (!own)
        return QStringLiteral("(no connection)");
    SQLProcessorJob *job = own->processor()->execute(query, nullptr);
    // An error comes back as its message and an empty result as an empty string, so either shows
    // up in the caller's comparison.
    const QString value = job->errored ? job->errorMessage : job->resultRow(0) ? job->resultRow(0)->valueString(0) : QString();
    delete job;
    return value;
}

} // namespace exectest
