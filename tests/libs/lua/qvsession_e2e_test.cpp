// Script sessions against qvtestserver, through unixODBC and the built
// driver, as the console and tamrun use them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvresults.h"
#include "libs/lua/qvsession.h"
#include "libs/lua/lua_server_fixture.h"
#include "libs/lua/recording_script.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Drives ImplQvSession without script text and checks connections, results, limits, transactions
// and the ending of running statements. run() gives each statement a new results object and
// executes it on the fixture's session or on one passed in; a RecordingScript supplies the limits
// and catches the variables, and one test puts a real engine in its place. Tests that connect or
// disconnect do so on sessions of their own, and a test that turns autocommit off turns it on
// again. The helpers first convert text for calls and messages; this one widens byte by byte, so
// it is right for ASCII only.
std::u16string wide(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

// For failure messages and not for comparisons: a code unit outside ASCII becomes a question mark,
// so different texts can come out equal.
std::string narrow(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The cast comes before the multiplication, since a 32-bit product would overflow from 2148
// seconds on. 2 seconds and 5 microseconds give 2000005.
int64_t micros(QvTimeInterval *t)
{
    return int64_t(t->seconds()) * 1000000 + t->microseconds();
}

// Puts the status and each error on one line, in the order they were recorded, such as "status N |
// 42S02 message".
std::string describe(const ImplQvResults &r)
{
    std::string out = "status " + std::to_string(r.status());
    for (QvError *e : r.errors())
        out += " | " + narrow(e->sqlState()) + " " + narrow(e->message());
    return out;
}

class Session : public LuaServerTest {
protected:
    static void SetUpTestSuite() { startServer({}); }

    // The caller owns the returned results, which start empty for each statement. Without a script
    // the session uses its own limits and no variables are set; without a session the fixture's is
    // used.
    std::unique_ptr<ImplQvResults> run(const std::u16string &sql, QvScript *script = nullptr,
                                       ImplQvSession *on = nullptr)
    {
        auto r = std::make_unique<ImplQvResults>(QV_RESULTS_STATEMENT);
        (on ? on : session.get())->execute(sql, r.get(), script);
        return r;
    }
    // For setup statements. The ASSERT leaves only this helper, so after a failure the calling
    // test goes on and reports its own mismatches too.
    void ok(const std::u16string &sql)
    {
        auto r = run(sql);
        ASSERT_EQ(r->status(), QV_STATUS_COMPLETE) << narrow(sql) << ": " << describe(*r);
    }
};

TEST_F(Session, ConnectsByDataSourceAndByDriverAndKnowsItsServer)
{
    const std::u16string byDriver =
        u"DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + wide(std::to_string(server->port)) + u";UID=sys;PWD=Sys-pw-1";
    // Both forms of connection string go through the same cycle: connect, disconnect twice, then
    // connect again with empty text.
    for (const std::u16string &text : {dsn, byDriver}) {
        ImplQvSession s;
        EXPECT_FALSE(s.isConnected());
        QvError *error = s.connect(text);
        ASSERT_EQ(error, nullptr) << narrow(error->message());
        EXPECT_TRUE(s.isConnected());
        EXPECT_EQ(s.connectionString(), text);
        EXPECT_TRUE(s.sessionKnown());
        EXPECT_NE(s.sessionNumber(), u"");
        // Digits only, which is what lets a later test append the number to an SQL statement
        // unquoted.
        EXPECT_EQ(s.sessionNumber().find_first_not_of(u"0123456789"), std::u16string::npos);
        EXPECT_EQ(s.serverVersion(), u"07.09.0002");
        EXPECT_NE(s.driverVersion(), u"");
        EXPECT_EQ(s.driverVersion().find(u' '), std::u16string::npos);

        // Two sessions are two server sessions.
        EXPECT_NE(s.sessionNumber(), session->sessionNumber());

        EXPECT_EQ(s.disconnect(), nullptr);
        EXPECT_FALSE(s.isConnected());
        EXPECT_FALSE(s.sessionKnown());
        EXPECT_EQ(s.serverVersion(), u"");
        // The visible string is cleared here, yet the session still remembers the text, as the
        // connect with empty text below shows.
        EXPECT_EQ(s.connectionString(), u"");
        // A second disconnect has nothing to close and reports no error.
        EXPECT_EQ(s.disconnect(), nullptr);

        // Empty text reconnects with the stored string.
        error = s.connect(u"");
        ASSERT_EQ(error, nullptr) << narrow(error->message());
        EXPECT_TRUE(s.isConnected());
        EXPECT_EQ(s.connectionString(), text);
    }
}

// A server that ends and comes back on the same port: the session reads
// as disconnected once its link is closed, and a connect with the stored
// string reaches the server that is back.
TEST_F(Session, ASessionWhoseServerCameBackConnectsAgain)
{
    const std::vector<std::string> options = {"--sys-password", "Sys-pw-1"};
    // Held by pointer so that the server can be ended in the middle of the test; its port is noted
    // before that.
    auto first = std::make_unique<qvts::TestServerProcess>(options);
    ASSERT_TRUE(first->ok()) << first->error;
    const std::string port = std::to_string(first->port);
    ImplQvSession s;
    QvError *error = s.connect(u"DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + wide(port) + u";UID=sys;PWD=Sys-pw-1");
    ASSERT_EQ(error, nullptr) << narrow(error->message());

    first.reset();
    // The second server must listen on the old port, because the stored connection string names
    // it.
    std::vector<std::string> again = {"--listen", "127.0.0.1:" + port};
    again.insert(again.end(), options.begin(), options.end());
    qvts::TestServerProcess second(again);
    ASSERT_TRUE(second.ok()) << second.error;
    // Polls for at most 6000 times 10 ms, one minute, and leaves as soon as the closed link is
    // noticed.
    for (int i = 0; i < 6000 && s.isConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(s.isConnected());

    // No disconnect comes first: the session has to replace the lost connection by itself.
    std::unique_ptr<QvError> refused(s.connect(u""));
    ASSERT_EQ(refused, nullptr) << narrow(refused->message());
    EXPECT_TRUE(s.isConnected());
    auto r = run(u"select 1", nullptr, &s);
    EXPECT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
    delete s.disconnect();
}

TEST_F(Session, AWrongPasswordReturnsTheServersDiagnostic)
{
    ImplQvSession s;
    // Before any successful connect, empty text reaches the Driver Manager.
    std::unique_ptr<QvError> none(s.connect(u""));
    ASSERT_NE(none, nullptr);
    EXPECT_NE(none->sqlState(), u"");

    std::unique_ptr<QvError> error(s.connect(u"DSN=qv;UID=sys;PWD=wrong"));
    ASSERT_NE(error, nullptr);
    // The server's code survives the way through the driver, next to a SQLSTATE of the standard
    // five characters.
    EXPECT_EQ(errorCodeText(error->nativeError()), u"AM0020");
    EXPECT_EQ(error->sqlState().size(), 5u);
    // rfind with position 0 looks at the start only, so this tests for a prefix.
    EXPECT_EQ(error->message().rfind(u"[Brenvik][QV7 Driver]", 0), 0u) << narrow(error->message());
    EXPECT_FALSE(s.isConnected());
    EXPECT_FALSE(s.sessionKnown());
    // A failed attempt leaves no string behind.
    EXPECT_EQ(s.connectionString(), u"");

    // The handle kept from the failed attempt serves the next one.
    QvError *again = s.connect(dsn);
    ASSERT_EQ(again, nullptr) << narrow(again->message());
    EXPECT_TRUE(s.sessionKnown());
}

TEST_F(Session, AQueryFillsTheResultsAndTheFirstRowVariables)
{
    ok(u"create table q1 (n integer, t varchar(20), d decimal(9,2))");
    ok(u"insert into q1 values (1, 'abc', 12.5)");
    ok(u"insert into q1 values (2, null, null)");
    // The same query runs for a classic and for a Lua-based script, as the two receive different
    // sets of variables.
    for (bool luaBased : {false, true}) {
        RecordingScript script;
        script.luaBased = luaBased;
        // An old value shows that the query overwrites the variable.
        script.vars[u"NumRows"] = u"old";
        auto r = run(u"select n as num, t, d from q1 order by n", &script);
        ASSERT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
        EXPECT_EQ(r->kind(), QV_RESULTS_ROWS);
        EXPECT_EQ(r->columnCount(), 3);
        EXPECT_EQ(r->rowCount(), 2);
        EXPECT_FALSE(r->rowLimitHit());
        // The unquoted alias num is reported in upper case.
        EXPECT_EQ(r->columnInfo(0, QV_COLUMN_LABEL), u"NUM");
        EXPECT_EQ(r->columnInfo(0, QV_COLUMN_TYPE_NAME), u"INTEGER");
        EXPECT_EQ(r->columnInfo(1, QV_COLUMN_LABEL), u"T");
        EXPECT_EQ(r->columnInfo(1, QV_COLUMN_TYPE_NAME), u"VARCHAR(20)");
        EXPECT_EQ(r->columnInfo(1, QV_COLUMN_DISPLAY_SIZE), u"20");
        EXPECT_EQ(r->columnInfo(2, QV_COLUMN_TYPE_NAME), u"DECIMAL(9,2)");
        EXPECT_EQ(r->columnInfo(2, QV_COLUMN_PRECISION), u"9");
        EXPECT_EQ(r->columnInfo(2, QV_COLUMN_SCALE), u"2");
        EXPECT_EQ(r->value(0, 0), u"1");
        EXPECT_EQ(r->value(0, 1), u"abc");
        // The column has scale 2, so 12.5 is shown with both decimals.
        EXPECT_EQ(r->value(0, 2), u"12.50");
        // An SQL null is turned into this text, so value() alone does not tell it from a string
        // with the same characters.
        EXPECT_EQ(r->value(1, 1), u"(null)");
        EXPECT_EQ(r->value(1, 2), u"(null)");

        EXPECT_EQ(script.vars[u"NumColumns"], u"3");
        EXPECT_EQ(script.vars[u"NumRows"], u"2");
        EXPECT_EQ(script.vars[u"Col1"], u"1");
        EXPECT_EQ(script.vars[u"Col2"], u"abc");
        EXPECT_EQ(script.vars[u"Col3"], u"12.50");
        // Only a classic script gets the quoted twins of the column variables, and numbers are
        // quoted in them as well.
        if (luaBased) {
            EXPECT_FALSE(script.has(u"col2str"));
        } else {
            EXPECT_EQ(script.vars[u"col1str"], u"'1'");
            EXPECT_EQ(script.vars[u"col2str"], u"'abc'");
        }

        // The three times are cumulative and not separate phases: execute is at most first row,
        // which is at most all rows. For a query the total equals the last of them.
        int64_t execute = micros(r->executeTime());
        int64_t firstRow = micros(r->firstRowTime());
        int64_t allRows = micros(r->allRowsTime());
        EXPECT_GT(allRows, 0);
        EXPECT_LE(execute, firstRow);
        EXPECT_LE(firstRow, allRows);
        EXPECT_EQ(micros(r->elapsed()), allRows);
        EXPECT_TRUE(r->errors().empty());
    }

    // No rows: the earlier first-row variables stay.
    RecordingScript script;
    // Col1 is set beforehand to tell a kept value from one that was cleared.
    script.vars[u"Col1"] = u"kept";
    auto r = run(u"select n from q1 where n > 5", &script);
    EXPECT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
    EXPECT_EQ(r->kind(), QV_RESULTS_ROWS);
    EXPECT_EQ(r->rowCount(), 0);
    EXPECT_EQ(script.vars[u"NumRows"], u"0");
    EXPECT_EQ(script.vars[u"Col1"], u"kept");
}

TEST_F(Session, StatementsWithoutResultSetsReportRowsAffected)
{
    ok(u"create table d1 (n integer)");
    // The cases build on each other and must keep their order: the insert leaves 1, 2, 3, the
    // update changes two of them to 12 and 13, nothing is above 100, and the last delete meets all
    // three rows.
    struct Case {
        std::u16string sql;
        int64_t rows;
    } cases[] = {
        {u"insert into d1 values (1), (2), (3)", 3},
        {u"update d1 set n = n + 10 where n > 1", 2},
        // Meeting no row is no failure.
        {u"delete from d1 where n > 100", 0},
        {u"delete from d1", 3},
    };
    for (const Case &c : cases) {
        RecordingScript script;
        auto r = run(c.sql, &script);
        EXPECT_EQ(r->status(), QV_STATUS_COMPLETE) << narrow(c.sql) << ": " << describe(*r);
        EXPECT_EQ(r->kind(), QV_RESULTS_NO_ROWS) << narrow(c.sql);
        EXPECT_EQ(r->rowsAffected(), c.rows) << narrow(c.sql);
        EXPECT_EQ(script.vars[u"NumColumns"], u"0");
        // Without a result set NumRows is not touched at all, while NumColumns is set to 0.
        EXPECT_FALSE(script.has(u"NumRows"));
    }
}

TEST_F(Session, AFailingStatementCarriesEveryDiagnostic)
{
    RecordingScript script;
    auto r = run(u"select * from no_such_table", &script);
    EXPECT_EQ(r->status(), QV_STATUS_FAILED);
    ASSERT_EQ(r->errors().size(), 1u);
    QvError *e = r->errors()[0];
    // 42S02 is the SQLSTATE for a table that was not found. The message names it in upper case, as
    // the server folded it.
    EXPECT_EQ(e->sqlState(), u"42S02");
    EXPECT_EQ(errorCodeText(e->nativeError()), u"CI3013");
    EXPECT_NE(e->message().find(u"NO_SUCH_TABLE"), std::u16string::npos) << narrow(e->message());
    // A failed statement sets no column count, so a script would keep the value from before.
    EXPECT_FALSE(script.has(u"NumColumns"));

    // A message far longer than a first read takes is read whole.
    std::u16string text;
    // Numbered parts make a lost or repeated piece show up in the comparison. The loop may
    // overshoot, and the resize cuts the text to exactly 3000 characters.
    for (int i = 0; text.size() < 3000; ++i)
        text += u"part " + wide(std::to_string(i)) + u", ";
    text.resize(3000);
    r = run(u"select qv_raise('NR0ABC', '" + text + u"')");
    EXPECT_EQ(r->status(), QV_STATUS_FAILED);
    ASSERT_EQ(r->errors().size(), 1u);
    e = r->errors()[0];
    EXPECT_EQ(e->sqlState(), u"HY000");
    EXPECT_EQ(errorCodeText(e->nativeError()), u"NR0ABC");
    EXPECT_EQ(e->message(), u"[Brenvik][QV7 Driver][qv] " + text);
}

TEST_F(Session, AStatementOnASessionThatNeverConnectedFails)
{
    ImplQvSession s;
    RecordingScript script;
    auto r = run(u"select 1", &script, &s);
    EXPECT_EQ(r->status(), QV_STATUS_FAILED);
    ASSERT_FALSE(r->errors().empty());
    // 08003 is the SQLSTATE for a connection that is not open.
    EXPECT_EQ(r->errors()[0]->sqlState(), u"08003") << narrow(r->errors()[0]->message());
    EXPECT_FALSE(script.has(u"NumColumns"));
    // Nothing to end or cancel there.
    s.abort();
    s.commit();
    s.rollback();
    s.setSchemaDefault();
    EXPECT_FALSE(s.cancel());
    // The fixture's session is connected but idle, and a cancel is refused there as well.
    EXPECT_FALSE(session->cancel());
}

TEST_F(Session, FetchAndStoreLimits)
{
    // One row more than the limit that applies without a script, so the limit is reached with a
    // row still left over.
    const std::u16string rows100001 =
        u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 100001) select i from n";
    auto r = run(rows100001);
    EXPECT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
    EXPECT_EQ(r->rowCount(), 100000);
    EXPECT_TRUE(r->rowLimitHit());
    // Rows count from 0 and the values from 1, so the last stored row, 99999, holds 100000.
    EXPECT_EQ(r->value(99999, 0), u"100000");

    // The query has 200 rows. The fetch limit of 50 ends it early whatever is stored; of the
    // fetched rows a store value of 10 keeps ten, -1 keeps all, and 0 and -2 keep none. With a
    // fetch limit of 500 the rows run out first, so no limit is reported.
    struct Case {
        int64_t fetch, store;
        int64_t stored;
        bool limitHit;
    } cases[] = {
        {50, 0, 0, true},   {50, 10, 10, true},  {50, -1, 50, true},
        {50, -2, 0, true},  {500, -1, 200, false},
    };
    for (const Case &c : cases) {
        RecordingScript script;
        script.fetch = c.fetch;
        script.store = c.store;
        r = run(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 200) select i from n",
                &script);
        EXPECT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
        EXPECT_EQ(r->rowCount(), c.stored) << c.fetch << "/" << c.store;
        EXPECT_EQ(r->rowLimitHit(), c.limitHit) << c.fetch << "/" << c.store;
        // NumRows follows the stored rows and not the fetched ones, so it is 0 when nothing is
        // kept, while Col1 below still gets the first row.
        EXPECT_EQ(script.vars[u"NumRows"], wide(std::to_string(c.stored)));
        EXPECT_EQ(script.vars[u"Col1"], u"1");
    }
}

TEST_F(Session, LongValuesAreStoredWhole)
{
    // 40000 characters with a non-ASCII one where a first read would end.
    std::u16string expected;
    for (int i = 0; expected.size() < 40000; ++i)
        expected += wide(std::to_string(i % 10));
    // Two neighbours are replaced in place, so the length stays at 40000 code units. In UTF-8 they
    // take two and three bytes, so units and bytes no longer run in step from here on.
    expected[32766] = u'\u00e9';
    expected[32767] = u'\u20ac';
    ok(u"create table long1 (v varchar(50000))");
    ok(u"insert into long1 values ('" + expected + u"')");
    auto r = run(u"select v, 'short' from long1");
    ASSERT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
    EXPECT_EQ(r->value(0, 0).size(), 40000u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both long texts.
    EXPECT_TRUE(r->value(0, 0) == expected);
    // The column after the long one must still be read correctly.
    EXPECT_EQ(r->value(0, 1), u"short");
}

TEST_F(Session, AbortAndCancelEndARunningStatement)
{
    for (bool useCancel : {false, true}) {
        // Each pass has its own alias, so the search for the running query cannot find the one
        // from the pass before.
        const std::string name = useCancel ? "cancelled" : "aborted";
        // Longer than the test's limit: only the abort or cancel ends it.
        const std::u16string sql = u"select qv_sleep(60000) as " + wide(name);
        // The worker fills these locals by reference; they outlive it because the join comes
        // before the end of the loop body.
        ImplQvResults results(QV_RESULTS_STATEMENT);
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        std::thread worker([&] {
            session->execute(sql, &results, nullptr);
            // The flag is set under the mutex, so a waiter cannot miss the change between its test
            // and its sleep.
            std::lock_guard<std::mutex> lock(doneMutex);
            done = true;
            doneChanged.notify_all();
        });
        // True once the query has ended, waiting for that at most `limit`.
        const auto endsWithin = [&](std::chrono::milliseconds limit) {
            std::unique_lock<std::mutex> lock(doneMutex);
            // Returns the state of the flag when the time is up, and returns at once if the query
            // had already ended.
            return doneChanged.wait_for(lock, limit, [&] { return done; });
        };
        // The query waits in the server once its cursor is open. The driver
        // takes a cancel that meets it while it is still sending as one for
        // an idle statement, and an abort that arrives between the query's
        // requests finds nothing running: either is repeated until the query
        // ends.
        bool open = serverReceived("as " + name, "OPEN ");
        bool accepted = true;
        while (open) {
            // A cancel that finds the statement already ended and freed is
            // refused; only one refused while the query still runs counts,
            // and the query sleeps far longer than this wait.
            if (useCancel && !session->cancel())
                accepted = endsWithin(std::chrono::seconds(20)) && accepted;
            else if (!useCancel)
                session->abort();
            // This is also the pause between two attempts; it is cut short as soon as the query
            // ends.
            if (endsWithin(std::chrono::milliseconds(50)))
                break;
        }
        // The results are read only after the join, since the worker writes them until then. An
        // ASSERT before it would leave a joinable thread behind.
        worker.join();
        ASSERT_TRUE(open) << qvtest::read_file(log);
        if (useCancel) {
            EXPECT_TRUE(accepted);
        }
        EXPECT_EQ(results.status(), QV_STATUS_FAILED) << describe(results);
        ASSERT_FALSE(results.errors().empty()) << describe(results);
        const std::u16string code = errorCodeText(results.errors()[0]->nativeError());
        if (useCancel) {
            // The server ends the query (AH2003), or the driver does when the
            // cancel meets it between two of its requests (no server code):
            // a loaded machine decides which.
            EXPECT_EQ(results.errors()[0]->sqlState(), u"HY008") << describe(results);
            EXPECT_TRUE(code == u"AH2003" || code.empty()) << describe(results);
        } else {
            EXPECT_EQ(code, u"AH2003") << describe(results);
        }
        EXPECT_FALSE(session->cancel());

        // The session goes on.
        auto next = run(u"select 7");
        EXPECT_EQ(next->status(), QV_STATUS_COMPLETE) << describe(*next);
        EXPECT_EQ(next->value(0, 0), u"7");
    }
}

TEST_F(Session, TransactionsEndThroughTheSession)
{
    ok(u"create table tx1 (n integer)");
    ImplQvResults switched(QV_RESULTS_STATEMENT);
    EXPECT_TRUE(session->isAutoCommit());
    session->setAutoCommit(false, &switched);
    EXPECT_EQ(switched.status(), QV_STATUS_COMPLETE) << describe(switched);
    EXPECT_FALSE(session->isAutoCommit());

    ImplQvSession other;
    ASSERT_EQ(other.connect(dsn), nullptr);
    // Asks the second session, which sees a row only once it is committed.
    auto count = [&] {
        auto r = run(u"select count(*) from tx1", nullptr, &other);
        return r->value(0, 0);
    };

    ok(u"insert into tx1 values (1)");
    session->rollback();
    // Read on the session that made the insert: it would see its own pending row, so 0 means that
    // the rollback really removed it.
    EXPECT_EQ(run(u"select count(*) from tx1")->value(0, 0), u"0");

    ok(u"insert into tx1 values (2)");
    session->commit();
    EXPECT_EQ(count(), u"1");
    // A rollback after the commit finds nothing to undo, and row 2 stays.
    session->rollback();
    EXPECT_EQ(run(u"select n from tx1")->value(0, 0), u"2");

    session->setAutoCommit(true, &switched);
    EXPECT_TRUE(session->isAutoCommit());
    delete other.disconnect();
}

TEST_F(Session, DestroyingAConnectedSessionEndsItsServerSession)
{
    // Kept outside the block, because the session that knows the number is destroyed at its end.
    std::u16string number;
    {
        auto s = std::unique_ptr<QvSession>(createQvSession());
        ASSERT_EQ(s->connect(dsn), nullptr);
        number = static_cast<ImplQvSession *>(s.get())->sessionNumber();
    }
    // The abort statement counts the sessions it found: none, once the
    // server has seen the connection close.
    const std::u16string probe = u"update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=" + number;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int64_t found = -1;
    // The server notices the closed connection with some delay, so the probe repeats every 20 ms
    // for up to a minute. It runs at least once and stops at the first count of 0.
    do {
        auto r = run(probe);
        ASSERT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
        found = r->rowsAffected();
        if (found == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(found, 0);
    // The counter-check: for a live session the same statement counts one, so the 0 above does not
    // come from a condition that never matches. It marks the very session that runs it for abort,
    // so it has to stay the last use of that session.
    EXPECT_EQ(run(u"update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=" + session->sessionNumber())->rowsAffected(),
              1);
}


// A real engine: the session reads its limits, and the outcome reaches a Tam
// script's globals whole, non-ASCII text included.
TEST_F(Session, AnEngineGivesItsLimitsAndReceivesTheOutcome)
{
    auto engine = std::unique_ptr<QvScript>(createQvScript(nullptr));
    // The script is only parsed and not run: the test needs an engine in Lua mode, and the
    // statement comes from run().
    ASSERT_TRUE(engine->parse(u"x = 1", nullptr, true, false));
    engine->setSession(session.get());
    // Binding a connected session is enough to fill the version variables.
    EXPECT_EQ(engine->getVariable(u"sysver"), u"07.09.0002");
    EXPECT_EQ(engine->getVariable(u"cliver"), session->driverVersion());
    EXPECT_FALSE(session->driverVersion().empty());

    // Three of five rows, so the limit set on the engine must be what ends the fetch.
    engine->setRowLimit(3, QV_FETCH_LIMIT);
    auto r = run(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 5) "
                 u"select 'Grüße €' as g from n",
                 engine.get());
    EXPECT_EQ(r->status(), QV_STATUS_COMPLETE) << describe(*r);
    EXPECT_EQ(r->rowCount(), 3);
    EXPECT_TRUE(r->rowLimitHit());
    EXPECT_EQ(engine->getVariable(u"NumRows"), u"3");
    EXPECT_EQ(engine->getVariable(u"Col1"), u"Grüße €");
    lua_State *L = engine->luaState();
    lua_getglobal(L, "Col1");
    // The Lua global holds UTF-8 bytes, while getVariable gives the same text as UTF-16. The
    // literal is split before the e because a hex escape would otherwise take it as a further
    // digit.
    EXPECT_STREQ(lua_tostring(L, -1), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
    // Takes the pushed value off again, so the engine's Lua stack is as it was before.
    lua_pop(L, 1);

    // A full reset puts the session back on its default schema.
    engine->reset(true);
    EXPECT_TRUE(serverReceived("Grüße", "set schema default"));
    // The reset does not unbind the session, so the version is still there afterwards.
    EXPECT_EQ(engine->getVariable(u"sysver"), u"07.09.0002");
}

} // namespace
