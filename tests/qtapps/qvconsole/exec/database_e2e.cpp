// The connection object and the ad-hoc road against qvtestserver, through
// unixODBC and the built driver: connecting, the version and its
// comparison, the capability probes as the server's statement log shows
// them, and ad-hoc statements on their own connection with their texts,
// limits and aborts. One suite, one server (see exec_e2e.h).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <memory>

#include "exec_e2e.h"
#include "fake_shell.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_functionkeys.h"
#include "server/testserver_process.h"

namespace {

// Ends up in the DRIVER part of the connection string that connectToServer builds, so the expected
// string in the first test has to match it.
const QString driverName = QStringLiteral("Brenvik QV7");

// Fixture for tests that share one running server but have a shell and connections of their own.
// Because the server outlives the single test, each test that creates a table gives it a name no
// other test uses. Two roads are driven: run() uses the shared connection and reads the result at
// once, execute() queues an ad-hoc statement that waitForEnd() then follows.
class Core : public exectest::Executor
{
public:
    // The digits 70902 stand for version 7.9.2, which the driver reports as 07.09.0002; the
    // version checks below rest on it.
    static void SetUpTestSuite() { startLoggedServer({"--version", "70902"}); }

protected:
    void SetUp() override
    {
        Executor::SetUp();
        shell = std::make_unique<exectest::FakeShell>();
    }
    // The order matters: the connections go while the shell, whose current one points at them, is
    // still there. Deletes that were only posted are then delivered by hand, before the base class
    // takes down its part.
    void TearDown() override
    {
        for (auto &database : databases) {
            database->disconnect();
            database.reset();
        }
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Executor::TearDown();
    }

    // Connected by server as SYS, the current connection of the shell.
    Database *connected(const QString &user = QStringLiteral("SYS"), const QString &password = QStringLiteral("sys"))
    {
        // The fixture keeps ownership, so the returned pointer is good until TearDown. A failed
        // connect is only recorded as a test failure, because ASSERT cannot be used in a function
        // that returns a value; the object is still returned.
        auto database = std::make_unique<Database>(&env);
        const int rc = database->connectToServer(driverName, QStringLiteral("127.0.0.1"), port(), user, password);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << database->executor()->errorText().toStdString();
        shell->current = database.get();
        // The move leaves the local pointer null, hence back().get() below. A growing vector moves
        // the unique_ptrs and not the objects, so pointers handed out earlier stay valid.
        databases.push_back(std::move(database));
        return databases.back().get();
    }

    // For preparation on the shared connection. No sink is passed, the job is read right after the
    // call, and the caller has to delete it. ASSERT_NE leaves only this helper, not the test that
    // called it.
    static void run(Database *database, const QString &sql)
    {
        SQLProcessorJob *job = database->runQuery(sql, nullptr, 1, nullptr, -1);
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(job->errored) << sql.toStdString() << ": " << job->errorMessage.toStdString();
        delete job;
    }

    // Returns without waiting for the statement to end, so the state seen next may be Pending,
    // Executing or already an end state. The default limit of -1 reads all rows.
    SQLStatement *execute(Database *database, const QString &sql, int limit = -1)
    {
        SQLStatement *statement = database->newStatement();
        statement->setSQL(sql);
        statement->setRowLimit(limit);
        statement->execute();
        return statement;
    }

    // Aborting does not count as an end: the server has still to answer, after which the queue
    // thread sets the final state.
    static bool finished(SQLStatement *statement)
    {
        const int state = statement->state();
        return state == SQLStatement::Complete || state == SQLStatement::Errored || state == SQLStatement::Cancelled;
    }

    // Until the statement has ended and its last progress has been shown:
    // the queue thread posts that progress only after it has set the state.
    static bool waitForEnd(SQLStatement *statement)
    {
        // qWaitFor keeps handling events, without which progress posted by the queue thread would
        // not be shown. It gives false after 60 seconds, so callers wrap it in ASSERT_TRUE.
        return QTest::qWaitFor(
            [&] {
                const QString shown = statement->property(QStringLiteral("querystatustext"));
                return finished(statement) && (shown == QLatin1String("Complete") ||
                                               shown == QLatin1String("Errored") || shown == QLatin1String("Cancelled"));
            },
            60000);
    }

    static QString withoutTime(QString text)
    {
        static const QRegularExpression time(QStringLiteral("\\d+:\\d\\d\\.\\d"));
        return text.replace(time, QStringLiteral("T"));
    }

    QString on(Database *database) const
    {
        return QStringLiteral(" on 127.0.0.1:%1 as %2").arg(port()).arg(database->user());
    }

    std::unique_ptr<exectest::FakeShell> shell;
    // Declared after the shell and therefore destroyed before it, the same order TearDown follows.
    std::vector<std::unique_ptr<Database>> databases;
};

// ---------------------------------------------------------------- connecting

TEST_F(Core, ConnectsByDataSourceAndByServer)
{
    // Not one of the fixture's connections: TearDown does not know it, so the test disconnects it
    // itself.
    Database byDsn(&env);
    ASSERT_TRUE(SQL_SUCCEEDED(byDsn.connectToDSN(dataSource(), QStringLiteral("sys"), QStringLiteral("sys"))));
    EXPECT_EQ(byDsn.serverName(), dataSource());
    // User and password appear as they were passed, in lower case here and with an upper-case user
    // for the connection by server below.
    EXPECT_EQ(byDsn.connectionString(), QStringLiteral("DSN=qvtest;UID=sys;PWD=sys"));
    EXPECT_EQ(byDsn.versionText(), QStringLiteral("07.09.0002"));
    EXPECT_EQ(byDsn.majorVersion(), 7);
    EXPECT_EQ(byDsn.minorVersion(), 9);
    // An equal version counts as "at least": 7.9.2 passes for 7.9.2 and fails for 7.9.3.
    EXPECT_TRUE(byDsn.serverVersionAtLeast(7, 9, 2, QString()));
    EXPECT_FALSE(byDsn.serverVersionAtLeast(7, 9, 3, QString())) << "the third part is 2";
    ASSERT_NE(byDsn.connectionInfo(), nullptr);
    EXPECT_EQ(byDsn.connectionInfo()->dbmsVersion, QStringLiteral("07.09.0002"));
    byDsn.disconnect();

    Database *byServer = connected();
    EXPECT_EQ(byServer->serverName(), QStringLiteral("127.0.0.1:%1").arg(port()));
    EXPECT_EQ(byServer->connectionString(),
              QStringLiteral("DRIVER=Brenvik QV7;SERVER=127.0.0.1:%1;UID=SYS;PWD=sys").arg(port()));

    // The connection string is what another ODBC client logs in with.
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    // Kept in a variable because utf16() points into the string, which has to live through the
    // call. The cast only drops const, which the ODBC signature does not take.
    const QString text = byServer->connectionString();
    const SQLRETURN rc =
        SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(text.utf16())), SQL_NTS,
                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // With SQL_DRIVER_NOPROMPT no dialog can fill a gap, so success means that the string alone
    // holds all the login needs.
    EXPECT_TRUE(SQL_SUCCEEDED(rc));
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

TEST_F(Core, FailedConnectLeavesVersionZero)
{
    Database database(&env);
    // Connects successfully first, so that there is a version 7 to forget; on a new object the
    // zero checked below would prove nothing.
    database.connectToDSN(dataSource(), QStringLiteral("sys"), QStringLiteral("sys"));
    EXPECT_EQ(database.majorVersion(), 7);
    database.disconnect();
    EXPECT_FALSE(SQL_SUCCEEDED(database.connectToDSN(dataSource(), QStringLiteral("sys"), QStringLiteral("wrong"))));
    EXPECT_FALSE(database.executor()->errorText().isEmpty());
    EXPECT_EQ(database.versionText(), QString());
    EXPECT_EQ(database.majorVersion(), 0);
    // Version 0.0.0 still satisfies a request for 0.0.0 but none for 7.0.0, so whatever asks for a
    // real version is answered no after a failed connect.
    EXPECT_TRUE(database.serverVersionAtLeast(0, 0, 0, QString()));
    EXPECT_FALSE(database.serverVersionAtLeast(7, 0, 0, QString()));
}

TEST_F(Core, PatchLevelsCountWholeFromSevenTwoOne)
{
    Database *database = connected();
    // Patch levels are compared only when the three numbers are equal. "b2" passes for "b10"
    // because '2' sorts after '1', and fails for "b3".
    database->setPatchLevel(QStringLiteral("b2"));
    EXPECT_TRUE(database->serverVersionAtLeast(7, 9, 2, QStringLiteral("b10"))) << "text order, not numbers";
    EXPECT_FALSE(database->serverVersionAtLeast(7, 9, 2, QStringLiteral("b3")));
    // The third part decides, 2 against 1, so the high patch level "z" is not looked at. In the
    // last check 7 against 6 decides in the same way.
    EXPECT_TRUE(database->serverVersionAtLeast(7, 9, 1, QStringLiteral("z")));
    EXPECT_TRUE(database->serverVersionAtLeast(7, 9, 2, QString()));
    EXPECT_FALSE(database->serverVersionAtLeast(8, 0, 0, QString()));
    EXPECT_TRUE(database->serverVersionAtLeast(6, 9, 9, QStringLiteral("zz")));
}

// Servers of older versions, reached by server through the same driver.
struct OlderServer {
    // The version goes to the server as a switch, the patch level is set on the client's object,
    // and the fields from major on hold the question and its expected answer.
    const char *version;
    const char *patch;
    int major, minor, increment;
    const char *requested;
    bool atLeast;
};

TEST_F(Core, OlderVersionsCompareAsTheirPatchLevelsWereWritten)
{
    // 7.2.1 without a patch level passes even when "x" is asked for, while 7.2.0 with "b" passes
    // for "a" and "az" but not for "c". The other rows are settled by the numbers alone.
    const OlderServer cases[] = {
        {"70201", "", 7, 2, 1, "x", true},   {"70201", "", 7, 2, 2, "", false}, {"70201", "", 7, 1, 9, "", true},
        {"70201", "", 6, 9, 9, "", true},    {"70201", "", 8, 0, 0, "", false}, {"70200", "b", 7, 2, 0, "a", true},
        {"70200", "b", 7, 2, 0, "az", true}, {"70200", "b", 7, 2, 0, "c", false},
    };
    for (const char *version : {"70201", "70200"}) {
        // One server for each turn of the loop. The Database is declared after it and so is
        // destroyed first, and it disconnects while its server still runs.
        qvts::TestServerProcess older({"--version", version});
        ASSERT_TRUE(older.ok()) << older.error;
        Database database(&env);
        ASSERT_TRUE(SQL_SUCCEEDED(database.connectToServer(driverName, QStringLiteral("127.0.0.1"), older.port,
                                                           QStringLiteral("sys"), QStringLiteral("sys"))));
        for (const OlderServer &c : cases) {
            // The table mixes both versions; only the rows for the server now running may be
            // asked.
            if (strcmp(c.version, version) != 0)
                continue;
            database.setPatchLevel(QString::fromLatin1(c.patch));
            EXPECT_EQ(database.serverVersionAtLeast(c.major, c.minor, c.increment, QString::fromLatin1(c.requested)),
                      c.atLeast)
                << c.version << " " << c.patch << " asked " << c.major << "." << c.minor << "." << c.increment
                << " " << c.requested;
        }
        database.disconnect();
    }
}

// ---------------------------------------------------------------- probes

TEST_F(Core, ProbesAskOnceAndOnlyForPlainNames)
{
    Database *database = connected();
    const int session = database->executor()->session();
    // Connecting may have logged statements already, so the test remembers how many there were and
    // later compares only what came after.
    const qsizetype before = statements(session).size();

    // canSelect keeps its answer under the name as written, so the lower-case and the upper-case
    // name are each sent once. A no is kept as well: the second question about no_such_table sends
    // nothing.
    EXPECT_TRUE(database->canSelect(QStringLiteral("sys.oxa_table")));
    EXPECT_TRUE(database->canSelect(QStringLiteral("sys.oxa_table")));
    EXPECT_TRUE(database->canSelect(QStringLiteral("SYS.OXA_TABLE"))) << "cached apart from the lower-case name";
    EXPECT_FALSE(database->canSelect(QStringLiteral("no_such_table")));
    EXPECT_FALSE(database->canSelect(QStringLiteral("no_such_table")));
    EXPECT_TRUE(database->canSelect(QStringLiteral("\"SYS\".\"OXA_TABLE\"")));
    // canSelectAll asks in lower case: SYS.OXA_TABLE shows up in the log as sys.oxa_table. For the
    // same reason NO_SUCH_TABLE below meets the failure stored for no_such_table, and sys.oxa_user
    // after it is never sent.
    EXPECT_TRUE(database->canSelectAll({QStringLiteral("SYS.OXA_TABLE"), QStringLiteral("sys.oxa_column")}));
    EXPECT_TRUE(database->canSelectAll({QStringLiteral("sys.oxa_column")})) << "names that passed are asked again";
    EXPECT_FALSE(database->canSelectAll({QStringLiteral("NO_SUCH_TABLE"), QStringLiteral("sys.oxa_user")}))
        << "a name known to fail answers at once";
    // The name is pasted into "explain select * from ...", so text that is more than a name would
    // reach the server as SQL. These are answered no without being sent, which the log comparison
    // at the end confirms. "a..b" and "sys." fail for an empty part.
    for (const char *unsafe : {"sys.oxa_comment\"; drop table t", "sys.oxa_comment; drop table t", "t where 1=1",
                               "\"a\"\"", "a..b", "", "sys.", "t -- x"}) {
        EXPECT_FALSE(database->canSelect(QString::fromUtf8(unsafe))) << unsafe;
        EXPECT_FALSE(database->canSelectAll({QString::fromUtf8(unsafe)})) << unsafe;
    }
    EXPECT_FALSE(database->usePreparedStatements()) << "the option is off by default";
    // Comes after the first question on purpose: the answer was kept then, so switching the option
    // on changes nothing for this connection.
    shell->settings->setBool("options/generaloptions/useprepare", true);
    EXPECT_FALSE(database->usePreparedStatements()) << "read once per connection";

    const QStringList sent = statements(session).mid(before);
    // Seven statements in all: four from canSelect, two from the first canSelectAll and one from
    // the second, which asks for sys.oxa_column again.
    EXPECT_EQ(sent, QStringList({"explain select * from sys.oxa_table", "explain select * from SYS.OXA_TABLE",
                                 "explain select * from no_such_table", "explain select * from \"SYS\".\"OXA_TABLE\"",
                                 "explain select * from sys.oxa_table", "explain select * from sys.oxa_column",
                                 "explain select * from sys.oxa_column"}));
}

TEST_F(Core, CachedProbesRunOnce)
{
    Database *database = connected();
    const int session = database->executor()->session();
    const qsizetype before = statements(session).size();
    // Which answer this server gives is left open; what counts is that the second call agrees with
    // the first and sends nothing.
    const bool numType = database->hasNumType305Text();
    EXPECT_EQ(database->hasNumType305Text(), numType);
    const bool liveCounts = database->hasLiveRowCounts();
    EXPECT_TRUE(liveCounts);
    EXPECT_EQ(database->hasLiveRowCounts(), liveCounts);
    database->hasCommentTable();
    database->hasCommentTable();
    // Set before the first question this time, so the option is seen and the version decides the
    // answer.
    shell->settings->setBool("options/generaloptions/useprepare", true);
    EXPECT_TRUE(database->usePreparedStatements()) << "7.9.2 is newer than 7.2.1";
    // The number type takes one statement, the live row counts two and the comment table one.
    // usePreparedStatements sends none, because the version is already known.
    EXPECT_EQ(statements(session).mid(before),
              QStringList({"select * from sys.oxa_numtype_text where numtype=305 at now",
                           "explain select * from sys.oxa_ftable", "explain select nrows-del_rows from sys.oxa_ftable",
                           "explain select * from sys.oxa_comment"}));
}

// ---------------------------------------------------------------- the ad-hoc road

TEST_F(Core, StatementsRunInOrderOnTheirOwnConnection)
{
    Database *database = connected();
    run(database, QStringLiteral("create table ordered (a integer)"));
    // The sleep holds the first statement on the server for 300 ms, so a second one that did not
    // wait would show an earlier start time.
    SQLStatement *first = execute(database, QStringLiteral("insert into ordered select qv_sleep(300);"));
    SQLStatement *second = execute(database, QStringLiteral("insert into ordered values (2) ;\n"));
    EXPECT_EQ(first->connectionId(), 1);
    EXPECT_EQ(second->connectionId(), 1);
    ASSERT_TRUE(waitForEnd(second));
    ASSERT_TRUE(waitForEnd(first));
    EXPECT_EQ(first->state(), SQLStatement::Complete);
    EXPECT_EQ(second->state(), SQLStatement::Complete);
    // Five milliseconds of slack for rounding: with the first started at 1000, a second start at
    // 1296 passes and one at 1294 fails.
    EXPECT_GE(second->startTime().msecsSinceStartOfDay() + 5, first->startTime().msecsSinceStartOfDay() + 300)
        << "the second started only after the first had ended";

    ASSERT_EQ(database->connectionExecutors().size(), 1);
    // Taken from the executor of the ad-hoc connection; its session differs from the shared one,
    // where the create table ran.
    const int adHocSession = database->connectionExecutors().at(0)->session();
    EXPECT_NE(adHocSession, database->executor()->session());
    // The closing semicolon is cut off before sending. In the second statement the blank before it
    // and the line feed after it remain, hence the two blanks at the end.
    EXPECT_EQ(statements(adHocSession).filter(QStringLiteral("ordered")),
              QStringList({"insert into ordered select qv_sleep(300)", "insert into ordered values (2)  "}))
        << "the log writes a line feed as a blank";
}

TEST_F(Core, QueueingBehindARestartedQueueThreadReturnsAtOnce)
{
    Database *database = connected();
    SQLStatement *first = execute(database, QStringLiteral("select 1"));
    ASSERT_TRUE(waitForEnd(first));
    // The queue thread ends once its queue is empty; the next statement
    // starts it again, and the one after must not wait for the first to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !database->queueThreadRunning(first->connectionId()); }, 60000));
    // Longer than the test waits for it: only the abort ends it in time.
    SQLStatement *sleeping = execute(database, QStringLiteral("select qv_sleep(20000)"));
    // Queued at once behind a statement that sleeps 20 seconds. Had this call waited for it, the
    // sleeper would no longer be running at the next check.
    SQLStatement *behind = execute(database, QStringLiteral("select 2"));
    EXPECT_TRUE(sleeping->isRunning()) << "queueing waited for the running statement";
    EXPECT_EQ(behind->state(), SQLStatement::Pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeping->state() == SQLStatement::Executing; }, 60000));
    // The state turns to Executing on the client; this makes sure that the server is working on
    // the request too, so that the abort finds something to stop.
    ASSERT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
    sleeping->abort();
    ASSERT_TRUE(waitForEnd(behind));
    EXPECT_EQ(behind->state(), SQLStatement::Complete);
}

TEST_F(Core, RowLimitStopsReading)
{
    Database *database = connected();
    run(database, QStringLiteral("create table ten (a integer)"));
    run(database, QStringLiteral("insert into ten values (1),(2),(3),(4),(5),(6),(7),(8),(9),(10)"));
    struct Case {
        int limit;
        int rows;
        bool firstRow;
        bool reached;
    };
    // Limit 3 stops after three rows and reports the limit as reached. Limit 0 reads none, so
    // there is no time for a first row, yet the limit still counts as reached. Limit -1 reads all
    // ten and reaches nothing.
    for (const Case c : {Case{3, 3, true, true}, Case{0, 0, false, true}, Case{-1, 10, true, false}}) {
        // The first row takes a while, so that its time shows.
        SQLStatement *statement = execute(database, QStringLiteral("select a, qv_sleep(30) from ten"), c.limit);
        ASSERT_TRUE(waitForEnd(statement));
        ASSERT_EQ(statement->state(), SQLStatement::Complete) << c.limit;
        ASSERT_NE(statement->results(), nullptr);
        EXPECT_EQ(statement->results()->rowCount(), c.rows) << c.limit;
        // Each row sleeps 30 ms on the server, so a first row that was read cannot show a time of
        // zero.
        EXPECT_EQ(statement->firstRowMsecs() > 0, c.firstRow) << c.limit;
        EXPECT_EQ(statement->rowLimitReached(), c.reached) << c.limit;
        // Column names come back in upper case, and an unnamed expression is headed by its own
        // text.
        EXPECT_EQ(statement->results()->headers(), QStringList({"A", "QV_SLEEP(30)"}));
    }
}

TEST_F(Core, SummaryTexts)
{
    Database *database = connected();
    run(database, QStringLiteral("create table twelve (a integer)"));
    run(database, QStringLiteral("insert into twelve values (1),(2),(3),(4),(5),(6),(7),(8),(9),(10),(11),(12)"));

    // Queued behind a running statement, the first is pending however soon
    // the queue thread would have taken it; only the abort ends the other.
    SQLStatement *sleeping = execute(database, QStringLiteral("select qv_sleep(600000)"));
    SQLStatement *one = execute(database, QStringLiteral("select 1"));
    // Read right after execute, when the counter still stands at the statement just made; one more
    // execute in between would shift the number.
    const QString prefix = QStringLiteral("Query %1").arg(shell->queries) + on(database);
    EXPECT_EQ(one->text(), prefix + QStringLiteral(" (Pending) - select 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeping->state() == SQLStatement::Executing; }, 60000));
    ASSERT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
    // Ending the sleeper lets the queue go on to the waiting statement, whose summary then changes
    // from Pending to Complete.
    sleeping->abort();
    ASSERT_TRUE(waitForEnd(one));
    EXPECT_EQ(withoutTime(one->text()), prefix + QStringLiteral(" (Complete, 1 row buffered in T) - select 1"));

    struct Case {
        const char *sql;
        const char *status;
    };
    // The order of the cases matters: the first delete removes all twelve rows, so the second
    // affects none and the last select buffers none. Deletes count rows as affected, selects as
    // buffered.
    const Case cases[] = {
        {"delete from twelve", "(Complete, 12 rows affected in T)"},
        {"delete from twelve where a < 0", "(Complete, 0 rows affected in T)"},
        {"selec 1", "(Errored in T)"},
        {"select a,\n       a\nfrom twelve", "(Complete, 0 rows buffered in T)"},
    };
    for (const Case &c : cases) {
        SQLStatement *statement = execute(database, QString::fromUtf8(c.sql));
        const QString start = QStringLiteral("Query %1").arg(shell->queries) + on(database);
        ASSERT_TRUE(waitForEnd(statement));
        // The last case spans several lines, while the summary shows the statement folded, so the
        // expected text goes through the same foldedSQL.
        EXPECT_EQ(withoutTime(statement->text()),
                  start + QLatin1Char(' ') + QLatin1String(c.status) + QStringLiteral(" - ") +
                      SQLStatement::foldedSQL(QString::fromUtf8(c.sql)));
    }
}

TEST_F(Core, ExecutingShowsRowsAsTheyArrive)
{
    Database *database = connected();
    // Two halves of 1.5 seconds each keep the statement running long enough for its progress text
    // to be seen before it ends.
    SQLStatement *statement =
        execute(database, QStringLiteral("select qv_sleep(1500) union all select qv_sleep(1500)"));
    const QString prefix = QStringLiteral("Query %1").arg(shell->queries) + on(database);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statement->state() == SQLStatement::Executing; }, 60000));
    // Waits for the text apart from the state, since the progress is posted after the state has
    // been set and may arrive later.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return withoutTime(statement->text()).startsWith(prefix + QStringLiteral(" (Executing, ")); }, 60000))
        << statement->text().toStdString();
    EXPECT_EQ(statement->property(QStringLiteral("querystatustext")), QStringLiteral("Executing"));
    EXPECT_TRUE(statement->isRunning());
    ASSERT_TRUE(waitForEnd(statement));
    EXPECT_EQ(statement->results()->rowCount(), 2);
}

TEST_F(Core, AbortingARunningStatementStopsItOnTheServer)
{
    Database *database = connected();
    SQLStatement *running = execute(database, QStringLiteral("select qv_sleep(20000)"));
    SQLStatement *pending = execute(database, QStringLiteral("select 'never sent'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->state() == SQLStatement::Executing; }, 60000));
    // A pending statement is cancelled on the spot, with no need for the server; the log is
    // checked at the end for its text never having been sent.
    pending->abort();
    EXPECT_EQ(pending->state(), SQLStatement::Cancelled);
    EXPECT_TRUE(pending->text().contains(QStringLiteral(" (Cancelled) - ")));

    ASSERT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
    running->abort();
    // The abort waits for the server, which may stop the query before the
    // abort returns; the queue thread then reports Errored.
    const int afterAbort = running->state();
    EXPECT_TRUE(afterAbort == SQLStatement::Aborting || afterAbort == SQLStatement::Errored) << afterAbort;
    EXPECT_FALSE(running->isRunning());
    // A second abort must do nothing; the single update in the log below shows that it sent no
    // request.
    running->abort();
    ASSERT_TRUE(waitForEnd(running));
    EXPECT_EQ(running->state(), SQLStatement::Errored);
    ASSERT_TRUE(waitForEnd(pending));
    EXPECT_EQ(pending->state(), SQLStatement::Cancelled);

    const int adHocSession = database->connectionExecutors().at(0)->session();
    // The ad-hoc connection is busy with the query, so the abort goes over the shared one as an
    // update that names the ad-hoc session.
    EXPECT_EQ(statements(database->executor()->session()).filter(QStringLiteral("OXA_CURSESSIONS")),
              QStringList({QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=%1").arg(adHocSession)}))
        << "one abort, on the shared connection";
    EXPECT_TRUE(statements(adHocSession).filter(QStringLiteral("never sent")).isEmpty());
}

TEST_F(Core, DisconnectEndsTheAdHocActivityAndReconnectOpensTheNextConnection)
{
    Database *database = connected();
    SQLStatement *first = execute(database, QStringLiteral("select 1"));
    ASSERT_TRUE(waitForEnd(first));
    // Noted now, because disconnecting empties the list of executors and the later comparison
    // needs the old number.
    const int firstSession = database->connectionExecutors().at(0)->session();

    SQLStatement *running = execute(database, QStringLiteral("select qv_sleep(20000)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->state() == SQLStatement::Executing; }, 60000));
    // An abort that reaches the server before the query does finds nothing
    // to stop.
    ASSERT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
    database->disconnect();
    EXPECT_TRUE(database->connectionExecutors().isEmpty());
    // The statement outlives its connection: it has to reach an end state of its own instead of
    // staying in Executing.
    ASSERT_TRUE(waitForEnd(running));
    EXPECT_EQ(running->state(), SQLStatement::Errored);

    ASSERT_TRUE(SQL_SUCCEEDED(database->reconnect()));
    SQLStatement *next = execute(database, QStringLiteral("select 2"));
    // Connection numbers go on counting after a reconnect. The new connection is 2 and not 1
    // again, and the server gives it another session.
    EXPECT_EQ(next->connectionId(), 2);
    ASSERT_TRUE(waitForEnd(next));
    EXPECT_EQ(next->state(), SQLStatement::Complete);
    EXPECT_NE(database->connectionExecutors().at(0)->session(), firstSession);
}

TEST_F(Core, AStatementRemovedFromTheHistoryWhileItRunsEndsAndGoes)
{
    Database *database = connected();
    // A QPointer turns null when its object is destroyed, which is how the test sees the statement
    // go without touching freed memory.
    QPointer<SQLStatement> running = execute(database, QStringLiteral("select qv_sleep(2000)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->state() == SQLStatement::Executing; }, 60000));
    // Taken out of the history while its queue thread still works on it: the object has to stay
    // until the sleep is over and is deleted only then.
    running->removeFromHistory(shell->adHoc);
    ASSERT_FALSE(running.isNull()) << "its queue thread still holds it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return running.isNull(); }, 60000));

    QPointer<SQLStatement> queued = execute(database, QStringLiteral("select qv_sleep(500)"));
    QPointer<SQLStatement> dropped = execute(database, QStringLiteral("select 'dropped'"));
    // Still waiting behind the sleeper, so no thread uses it and it is destroyed within this call.
    dropped->removeFromHistory(shell->adHoc);
    EXPECT_TRUE(dropped.isNull()) << "nothing else held it";
    ASSERT_TRUE(waitForEnd(queued));
    database->disconnectAll();
}

TEST_F(Core, FetchFailureKeepsTheRowsReadBefore)
{
    Database *database = connected();
    // The first half of the union gives a row and the second raises an error, so the statement
    // starts well and fails later. Checked are the Errored state and the server's own text in the
    // first error.
    SQLStatement *statement = execute(
        database, QStringLiteral("select 1 union all select qv_raise('NR0ABC', 'no more rows for you')"));
    ASSERT_TRUE(waitForEnd(statement));
    EXPECT_EQ(statement->state(), SQLStatement::Errored);
    ASSERT_FALSE(statement->errors().isEmpty());
    EXPECT_TRUE(statement->errors().at(0).message.contains(QStringLiteral("no more rows for you")));
}

} // namespace

namespace {

// ---------------------------------------------------------------- refusals and older servers

// A server of its own with these switches, reached by server through the
// same driver.
struct OwnServer {
    explicit OwnServer(const std::vector<std::string> &switches) : process(switches) {}
    // Ends with the test that holds it. The tests declare their connections after it, so those are
    // destroyed first.
    qvts::TestServerProcess process;
};

TEST_F(Core, ProbesAnswerNoWhereTheServerRefusesOrLacksTheTable)
{
    // A user fred with a password, a refusal to let him read one system table, and another system
    // table hidden. The first two concern fred alone, as the connection as sys below shows.
    OwnServer own({"--user", "fred:fred-pw", "--deny-read", "FRED:OXA_COMMENT", "--hide-system-table",
                   "OXA_NUMTYPE_TEXT"});
    ASSERT_TRUE(own.process.ok()) << own.process.error;
    Database fred(&env);
    ASSERT_TRUE(SQL_SUCCEEDED(fred.connectToServer(driverName, QStringLiteral("127.0.0.1"), own.process.port,
                                                   QStringLiteral("fred"), QStringLiteral("fred-pw"))));
    // A refused read and a missing table lead to the same plain no. The question about
    // sys.oxa_table shows that fred can otherwise use the connection.
    EXPECT_FALSE(fred.canSelect(QStringLiteral("sys.oxa_comment"))) << "--deny-read";
    EXPECT_FALSE(fred.hasCommentTable());
    EXPECT_TRUE(fred.canSelect(QStringLiteral("sys.oxa_table")));
    EXPECT_FALSE(fred.hasNumType305Text()) << "the table is hidden";
    fred.disconnect();

    Database sys(&env);
    ASSERT_TRUE(SQL_SUCCEEDED(sys.connectToServer(driverName, QStringLiteral("127.0.0.1"), own.process.port,
                                                  QStringLiteral("sys"), QStringLiteral("sys"))));
    EXPECT_TRUE(sys.canSelect(QStringLiteral("sys.oxa_comment"))) << "only fred is refused";
    sys.disconnect();
}

// ---------------------------------------------------------------- the locked server

TEST_F(Core, AfterLockSystemAdHocStatementsShareTheConnection)
{
    // Before the lock an ad-hoc statement has a connection of its own. This first part fixes that
    // state, so that the sharing seen later can only come from the lock.
    Database *database = connected();
    SQLStatement *before = execute(database, QStringLiteral("select 1"));
    ASSERT_TRUE(waitForEnd(before));
    EXPECT_TRUE(database->connectionIsShared(before->connectionId()) == false);

    // As the database view locks: the ad-hoc activity ends first.
    database->disconnectAll();
    SQLProcessorJob *lock = database->runQuery(QStringLiteral("lock system"), nullptr, 1, nullptr, -1);
    ASSERT_NE(lock, nullptr);
    ASSERT_FALSE(lock->errored) << lock->errorMessage.toStdString();
    delete lock;
    // The lock itself went out as ordinary SQL; this call tells the object about it, and later
    // ad-hoc statements then use the shared connection.
    database->setSystemLocked(true);

    const int shared = database->executor()->session();
    SQLStatement *locked = execute(database, QStringLiteral("select 2;"));
    // Sharing does not change the numbering: the statement still gets the next connection number,
    // while its executor is the very one of the shared connection.
    EXPECT_EQ(locked->connectionId(), 2);
    ASSERT_TRUE(waitForEnd(locked));
    EXPECT_EQ(locked->state(), SQLStatement::Complete);
    ASSERT_EQ(database->connectionExecutors().size(), 1);
    EXPECT_EQ(database->connectionExecutors().at(0), database->executor());
    EXPECT_TRUE(statements(shared).contains(QStringLiteral("select 2")));

    // A disconnect while a statement runs on the shared connection ends:
    // its abort waits for the statement's cycle, not the other way round.
    SQLStatement *running = execute(database, QStringLiteral("select qv_sleep(1500)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->state() == SQLStatement::Executing; }, 60000));
    database->disconnect();
    ASSERT_TRUE(waitForEnd(running));
    // Either way of ending is accepted, completed or stopped, since that depends on how far the
    // sleep had come. What matters is that the disconnect does not hang and the statement does not
    // stay in Executing.
    EXPECT_NE(running->state(), SQLStatement::Executing);
}

TEST_F(Core, LockSystemIsRefusedToOtherUsers)
{
    Database *fred = connected(QStringLiteral("fred"), exectest::fredPassword);
    // Not sent through run(), which would report the expected error as a failure. A refusal still
    // yields a job, which carries the error and has to be deleted here.
    SQLProcessorJob *lock = fred->runQuery(QStringLiteral("lock system"), nullptr, 1, nullptr, -1);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->errored);
    EXPECT_TRUE(lock->errorMessage.contains(QStringLiteral("lock the system"))) << lock->errorMessage.toStdString();
    delete lock;
}

// ---------------------------------------------------------------- the function keys

struct KeyReport {
    const char *name;
    // Index into functionKeyTexts, where the statement for the key is found; the name above serves
    // only the failure messages.
    FunctionKeyText key;
    QStringList headings;
};

TEST_F(Core, EachDefaultFunctionKeyTextRunsAsSys)
{
    // The headings are compared whole and in order, so a renamed, added or moved column in a key's
    // text fails here and has to be changed in both places.
    const KeyReport reports[] = {
        {"CTRL-F1", FunctionKeyCtrlF1, {"Disk GB", "Used GB", "Free GB", "Avail GB", "% Used", "% Unav"}},
        {"CTRL-F2",
         FunctionKeyCtrlF2,
         {"RAM GB", "Used GB", "Free GB", "Avail GB", "% Used", "% UnFr", "RS GB", "RS No"}},
        {"CTRL-F3", FunctionKeyCtrlF3, {"MPID", "CLID", "Disk Status", "MPID GB", "Used GB", "Free GB", "% Used"}},
        {"CTRL-F4", FunctionKeyCtrlF4, {"Slab ID", "Slab GB", "Used GB", "Free GB", "% Used"}},
        {"CTRL-F4New",
         FunctionKeyCtrlF4New,
         {"Slab", "Slab GB", "Used GB", "Inact GB", "Free GB", "Avail GB", "% Used", "% Free", "% Avail"}},
        {"CTRL-F5", FunctionKeyCtrlF5, {"Session", "User", "Client", "Status", "Dur", "Work GB", "S"}},
        {"CTRL-F6", FunctionKeyCtrlF6, {"Table Name", "Num Rows", "Size GB"}},
        {"CTRL-F6New", FunctionKeyCtrlF6New, {"Table Name", "Num Rows", "Act GB", "Del GB", "TrDr GB"}},
        {"CTRL-F7", FunctionKeyCtrlF7, {"Image Name", "Num Rows", "Size GB", "Details"}},
        {"CTRL-F8", FunctionKeyCtrlF8, {"Table Name", "Used Slabs", "Type", "Available Slabs"}},
        {"CTRL-F9", FunctionKeyCtrlF9, {"Session", "User", "Start", "End", "Duration", "Outcome", "Command"}},
    };
    Database *database = connected();
    for (const KeyReport &report : reports) {
        SQLStatement *statement = execute(database, QString::fromUtf8(functionKeyTexts[report.key]));
        ASSERT_TRUE(waitForEnd(statement)) << report.name;
        EXPECT_EQ(statement->state(), SQLStatement::Complete)
            << report.name << ": "
            << (statement->errors().isEmpty() ? std::string() : statement->errors().at(0).message.toStdString());
        // A statement that failed may have no results. The checks are EXPECTs, so one broken
        // report does not keep the remaining ones from being run.
        if (statement->results()) {
            EXPECT_EQ(statement->results()->headers(), report.headings) << report.name;
        }
    }
}

TEST_F(Core, TheQueryHistoryShowsWhatRanWithItsOutcome)
{
    Database *database = connected();
    run(database, QStringLiteral("create table history_kept (a integer)"));
    // Fails on purpose, as the table has no column of that name, to give the history an entry that
    // ended in an error.
    SQLStatement *failed = execute(database, QStringLiteral("select nothing from history_kept"));
    SQLStatement *selected = execute(database, QStringLiteral("select a from history_kept"));
    // Both have to end before the report is run, otherwise it could show them without an outcome.
    ASSERT_TRUE(waitForEnd(failed));
    ASSERT_TRUE(waitForEnd(selected));

    SQLStatement *report = execute(database, QString::fromUtf8(functionKeyTexts[FunctionKeyCtrlF9]));
    ASSERT_TRUE(waitForEnd(report));
    ASSERT_EQ(report->state(), SQLStatement::Complete);
    SQLStatementResults *rows = report->results();
    ASSERT_NE(rows, nullptr);
    // Keyed by the command text; when the same text ran more than once, insert keeps the row read
    // last.
    QMap<QString, QStringList> byCommand;
    for (int r = 0; r < rows->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < rows->columnCount(); ++c)
            row << rows->data(rows->index(r, c)).toString().trimmed();
        // Columns as in the CTRL-F9 headings above: 0 session, 1 user, 3 end, 5 outcome, 6
        // command.
        byCommand.insert(row.at(6), row);
    }
    const QStringList create = byCommand.value(QStringLiteral("create table history_kept (a integer)"));
    // value() gives an empty list for a command that is not there, and at() on that list would be
    // out of range, hence the ASSERT. Its message lists the commands that were found.
    ASSERT_FALSE(create.isEmpty()) << byCommand.keys().join(QLatin1Char('|')).toStdString();
    // The create table went through run(), so its entry carries the session of the shared
    // connection and not that of the ad-hoc one.
    EXPECT_EQ(create.at(0), QString::number(database->executor()->session()));
    EXPECT_EQ(create.at(1), QStringLiteral("SYS"));
    EXPECT_EQ(create.at(5), QStringLiteral("OK"));
    EXPECT_FALSE(create.at(3).isEmpty()) << "it has ended";
    // value(5) gives an empty string if the command is missing, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(byCommand.value(QStringLiteral("select a from history_kept")).value(5), QStringLiteral("OK"));
    EXPECT_EQ(byCommand.value(QStringLiteral("select nothing from history_kept")).value(5), QStringLiteral("Error"));
    // Statements on the system tables, the report's own text among them, must not show up in the
    // history; the spelling of the name does not matter.
    for (const QString &command : byCommand.keys())
        EXPECT_FALSE(command.contains(QStringLiteral("SYS.OXA"), Qt::CaseInsensitive)) << command.toStdString();
}

} // namespace
