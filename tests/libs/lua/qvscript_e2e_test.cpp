// Scripts against qvtestserver, through unixODBC and the built driver, run
// the way the console and tamrun run them: a classic script statement by
// statement, a Tam script as a whole with sql() tables, sqldebug reports,
// connect phrases, whenever with transactions, and an abort from another
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvresults.h"
#include "libs/lua/qvsession.h"
#include "libs/lua/lua_server_fixture.h"
#include "libs/lua/script_test_host.h"
#include "libs/lua/tam_test_host.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

using namespace scripttest;

// Runs script text through an ImplQvScript bound to an ImplQvSession and checks what comes out:
// step results, script variables, the server's log and the rows left in tables. engine() parses,
// resets and binds the fixture's session; a test with a connection of its own binds that one
// before it runs anything. Classic scripts go through runStatements, which yields one Step for
// each statement run, while Lua-based ones go through runScript into a single results object. The
// server is started once for the suite, so the tests keep to table names of their own.
class Scripts : public LuaServerTest {
protected:
    // The semicolon and the brace in carol's password both have a meaning in an ODBC connection
    // string, so a connect as carol depends on the value being quoted.
    static void SetUpTestSuite() { startServer({"--user", "bob:secret", "--user", "carol:p;q}x"}); }

    // The host is attached before the parse and the session is set after the reset. Both are
    // passed as raw pointers and stay owned by the caller or the fixture. A failed parse is
    // recorded with EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a
    // value.
    std::unique_ptr<ImplQvScript> engine(const std::u16string &text, bool luaBased, Host *host = nullptr)
    {
        auto e = std::make_unique<ImplQvScript>(nullptr);
        if (host)
            host->attach(e.get(), luaBased);
        EXPECT_TRUE(e->parse(text, nullptr, luaBased, false));
        e->reset(false);
        e->setSession(session.get());
        return e;
    }

    // The count is what the given session sees, its own uncommitted rows included, so the same
    // table can give different answers on two sessions. A failure comes back as text, which makes
    // a comparison with "0" or "1" fail and show the diagnostic.
    std::u16string count(const std::u16string &table, ImplQvSession *on)
    {
        ImplQvResults r(QV_RESULTS_STATEMENT);
        on->execute(u"select count(*) from " + table, &r, nullptr);
        return r.status() == QV_STATUS_COMPLETE ? r.value(0, 0) : u"failed: " + firstMessage(r);
    }

    static std::string address() { return "127.0.0.1:" + std::to_string(server->port); }
};

TEST_F(Scripts, ConnectByAddressLogsTheUserIn)
{
    // Declared before the engine that gets its address: locals are destroyed in reverse order, so
    // the engine goes first.
    ImplQvSession fresh;
    auto e = engine(wide("connect to " + address() + " user bob password secret;\nselect user;\ndisconnect"), false);
    e->setSession(&fresh);
    // The newly bound session has no connection yet, so the version is empty until the script's
    // own connect has run.
    EXPECT_EQ(e->getVariable(u"sysver"), u"");
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].results->status(), QV_STATUS_COMPLETE) << describe(*steps[0].results);
    // Each Step has its own view of the variables: sysver is filled in the connect step and empty
    // again in the disconnect step, although both are read after the whole script has ended.
    EXPECT_EQ(steps[0].variable(u"sysver"), "07.09.0002");
    EXPECT_NE(steps[0].variable(u"cliver"), "");
    // The unquoted name bob is folded to upper case by the server.
    EXPECT_EQ(steps[1].variable(u"Col1"), "BOB");
    EXPECT_EQ(steps[2].results->status(), QV_STATUS_COMPLETE);
    EXPECT_EQ(steps[2].variable(u"sysver"), "");
    EXPECT_FALSE(fresh.isConnected());

    // A password that holds ";" and "}" stays the password (Tam's sql()
    // takes the phrase whole, semicolon and all).
    ImplQvSession other;
    // The first sql() opens the connection that the second one uses. The first column of the
    // second arrives as the global Col1, which the script copies to who.
    auto t = engine(wide("c = sql('connect to " + address() +
                         " user carol password p;q}x')\nu = sql('select user')\nwho = Col1"),
                    true);
    t->setSession(&other);
    Results run = newResults(QV_RESULTS_LUA_RUN);
    t->runScript(run.get());
    EXPECT_EQ(run->status(), QV_STATUS_COMPLETE) << describe(*run);
    EXPECT_EQ(t->getVariable(u"who"), u"CAROL");
    // The value is put in braces because of the semicolon, and the brace inside it is doubled:
    // p;q}x becomes {p;q}}x}. A password cut at the semicolon would give PWD=p instead.
    EXPECT_EQ(other.connectionString(),
              wide("DRIVER={Brenvik QV7};SERVER=" + address() + ";UID=carol;PWD={p;q}}x}"));

    // A refused login keeps the driver's own error.
    ImplQvSession refused;
    auto bad = engine(wide("connect to " + address() + " user bob password wrong"), false);
    bad->setSession(&refused);
    std::vector<Step> failed = runStatements(*bad);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].answer, 0);
    EXPECT_EQ(failed[0].results->status(), QV_STATUS_FAILED);
    ASSERT_FALSE(failed[0].results->errors().empty());
    // 28000 is the SQLSTATE for a refused authorization. The ASSERT before it keeps this index
    // valid when no error was recorded.
    EXPECT_EQ(failed[0].results->errors()[0]->sqlState(), u"28000");
}

TEST_F(Scripts, SqlOutcomesBecomeVariables)
{
    auto e = engine(u"create table outcome1 (n integer, s varchar(10));\n"
                    u"insert into outcome1 values (1, 'one'), (2, 'two');\n"
                    u"select n, s from outcome1 order by n;\n"
                    u"x = 1;\n"
                    u"select qv_raise('NR0ABC', 'boom');\n"
                    u"select count(*) from outcome1",
                    false);
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 6u);
    // QueryNumber counts statements sent as SQL, failed ones included: the assignment x = 1 leaves
    // it at 3, the failing select makes it 4 and the last select 5. SQLState and NRVerror describe
    // the latest SQL statement, so they return to OK after the failure.
    struct Expect {
        int status;
        const char *sqlState, *nrvError, *queryNumber;
    } expect[] = {
        {QV_STATUS_COMPLETE, "OK", "OK", "1"}, {QV_STATUS_COMPLETE, "OK", "OK", "2"},
        {QV_STATUS_COMPLETE, "OK", "OK", "3"}, {QV_STATUS_COMPLETE, "OK", "OK", "3"},
        {QV_STATUS_FAILED, "HY000", "NR0ABC", "4"}, {QV_STATUS_COMPLETE, "OK", "OK", "5"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].results->status(), expect[i].status) << i << " " << describe(*steps[i].results);
        EXPECT_EQ(steps[i].variable(u"SQLState"), expect[i].sqlState) << i;
        EXPECT_EQ(steps[i].variable(u"NRVerror"), expect[i].nrvError) << i;
        EXPECT_EQ(steps[i].variable(u"QueryNumber"), expect[i].queryNumber) << i;
    }
    // Statements without rows report their execute time as the total.
    for (size_t i : {0, 1})
        EXPECT_EQ(steps[i].variable(u"TotalTime"), steps[i].variable(u"ExecuteTime")) << i;
    EXPECT_EQ(steps[2].variable(u"NumRows"), "2");
    EXPECT_EQ(steps[2].variable(u"NumColumns"), "2");
    // The ColN variables hold the first row of the result, here (1, 'one').
    EXPECT_EQ(steps[2].variable(u"Col2"), "one");
    EXPECT_EQ(steps[2].type, 1);
    // The count still finds both inserted rows after the failed statement in between.
    EXPECT_EQ(steps[5].variable(u"Col1"), "2");
}

TEST_F(Scripts, ServerSetStatementsAndDescribeReachTheServerUnchanged)
{
    Host host;
    // The first three statements are for the server. The variable, the prompt and the two mode
    // changes act on the engine, its host and the session.
    auto e = engine(u"set schema sys;\nset time zone local;\ndescribe SYS.OXA_SYSTEM;\nset var v hello there;\n"
                    u"set prompt answer char 'Your answer?';\nset mode transaction;\nset mode autocommit",
                    false, &host);
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 7u);
    std::string seen = qvtest::read_file(log);
    // The leading colon and the closing newline are part of the search, so a statement that was
    // rewritten, extended or sent with its semicolon would not be found.
    for (const char *text : {": set schema sys\n", ": set time zone local\n", ": describe SYS.OXA_SYSTEM\n"})
        EXPECT_NE(seen.find(text), std::string::npos) << text << seen;
    // The value runs to the end of the statement, so the space inside it is kept without quotes.
    EXPECT_EQ(e->getVariable(u"v"), u"hello there");
    ASSERT_EQ(host.prompts.size(), 1u);
    // The host gets the prompt text with its quotes still on.
    EXPECT_EQ(host.prompts[0].prompt, u"'Your answer?'");
    EXPECT_EQ(host.prompts[0].variable, u"answer");
    EXPECT_EQ(host.prompts[0].type, u"char");
    for (size_t i : {3, 4, 5, 6})
        EXPECT_EQ(steps[i].results->status(), QV_STATUS_COMPLETE) << i << describe(*steps[i].results);
    EXPECT_EQ(steps[5].type, 1);
    // The last statement takes back the transaction mode set just before it.
    EXPECT_TRUE(session->isAutoCommit());
}

// The transaction behaviour of whenever, seen in the data: from the
// script's own session and from another one.
TEST_F(Scripts, WheneverEndsTheTransactionOnlyInTransactionMode)
{
    // A second connection sees only committed rows, which tells a commit from a row that is merely
    // still pending.
    ImplQvSession other;
    ASSERT_EQ(other.connect(dsn), nullptr);
    // In transaction mode the inserted row is gone after a rollback (0, 0), visible to both after
    // a commit (1, 1), and pending when the rule names neither (1, 0). In autocommit mode the
    // insert was final before the select failed, so the rollback has nothing to undo. The return
    // code is the number after exit, or 0 without one.
    struct Case {
        std::u16string table, mode, whenever;
        int answer, returnCode;
        const char16_t *own, *others; // rows each session sees afterwards
    } cases[] = {
        {u"tx_rollback", u"transaction", u"whenever sqlerror continue rollback", 0, 0, u"0", u"0"},
        {u"tx_commit", u"transaction", u"whenever sqlerror continue commit", 0, 0, u"1", u"1"},
        {u"tx_none", u"transaction", u"whenever sqlerror continue", 0, 0, u"1", u"0"},
        {u"tx_exit", u"transaction", u"whenever sqlerror exit 3 rollback", 1, 3, u"0", u"0"},
        {u"tx_auto", u"autocommit", u"whenever sqlerror exit rollback", 1, 0, u"1", u"1"},
    };
    for (const Case &c : cases) {
        ImplQvResults made(QV_RESULTS_STATEMENT);
        // Created before the script switches the mode, so the rollback of a case takes away the
        // row and not the table.
        session->execute(u"create table " + c.table + u" (n integer)", &made, nullptr);
        ASSERT_EQ(made.status(), QV_STATUS_COMPLETE) << describe(made);
        auto e = engine(u"set mode " + c.mode + u";\n" + c.whenever + u";\ninsert into " + c.table +
                            u" values (1);\nselect * from no_such_table;\nx = after",
                        false);
        std::vector<Step> steps = runStatements(*e);
        // An answer of 1 stops the run at the failing select, the fourth statement. With 0 the
        // assignment after it runs as a fifth step.
        ASSERT_EQ(steps.size(), c.answer ? 4u : 5u) << narrow(c.table);
        const Step &failing = steps[3];
        EXPECT_EQ(failing.answer, c.answer) << narrow(c.table);
        EXPECT_EQ(failing.results->returnCode(), c.returnCode) << narrow(c.table);
        // Ending the transaction worked, so it added no error to the one of the select.
        EXPECT_EQ(failing.results->errors().size(), 1u) << narrow(c.table) << describe(*failing.results);
        // Both counts come before the rollback below, which would discard the pending row of
        // tx_none.
        EXPECT_EQ(count(c.table, session.get()), c.own) << narrow(c.table);
        EXPECT_EQ(count(c.table, &other), c.others) << narrow(c.table);
        // The rollback has to precede the switch: in ODBC, turning autocommit on commits an open
        // transaction, and the next case must start with none.
        session->rollback();
        ImplQvResults back(QV_RESULTS_STATEMENT);
        session->setAutoCommit(true, &back);
    }
    // disconnect() hands its error to the caller; deleting the null pointer of a success does
    // nothing.
    delete other.disconnect();
}

TEST_F(Scripts, AFailingCommitOfWheneverAddsItsDiagnostics)
{
    // A server whose first commit of each session fails with TX0001; the
    // session starts without autocommit, so that the commit of the whenever
    // rule is that first one.
    const int code = ('X' << 24) | ('T' << 16) | 0x0001;
    // The option changes how commits behave for the whole server, so this test starts a server
    // apart from the suite's.
    qvts::TestServerProcess failing({"--sys-password", "Sys-pw-1", "--fail-commit", std::to_string(code)});
    ASSERT_TRUE(failing.ok()) << failing.error;
    ImplQvSession s;
    QvError *error = s.connect(u"DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + wide(std::to_string(failing.port)) +
                               u";UID=sys;PWD=Sys-pw-1;QV7AutoCommit=0");
    // The streamed message is evaluated only when the assertion fails, so a null error is not
    // dereferenced.
    ASSERT_EQ(error, nullptr) << narrow(error->message());
    auto e = engine(u"set mode transaction;\nwhenever sqlerror continue commit;\ncreate table fc (n integer);\n"
                    u"select qv_raise('NR0ABC', 'boom')",
                    false);
    e->setSession(&s);
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 4u);
    const Step &last = steps[3];
    EXPECT_EQ(last.results->status(), QV_STATUS_FAILED);
    // The order matters: the statement's error comes first and what the commit added comes last.
    std::vector<QvError *> errors = last.results->errors();
    ASSERT_EQ(errors.size(), 2u) << describe(*last.results);
    EXPECT_EQ(errorCodeText(errors.front()->nativeError()), u"NR0ABC");
    // The commit's own record, or (while the driver puts that record on the
    // connection only) the session's entry that names the commit.
    EXPECT_TRUE(errorCodeText(errors.back()->nativeError()) == u"TX0001" ||
                errors.back()->message() == u"ImplQvSession::commit failed without a diagnostic record.")
        << describe(*last.results);
    // The statement's own error names it in the variables.
    EXPECT_EQ(last.variable(u"NRVerror"), "NR0ABC");
    delete s.disconnect();
}

TEST_F(Scripts, TamSqlAnswersForTheStatementItRan)
{
    Host host;
    // The bare insert between the sql() calls is run as SQL too and adds the third row that q
    // reads. The string with single quotes inside is written in double quotes, so Lua needs no
    // escapes.
    auto e = engine(u"sql('create table tam1 (a integer, b varchar(5))')\n"
                    u"d = sql(\"insert into tam1 values (1, 'x'), (2, 'y')\")\n"
                    u"insert into tam1 values (3, 'z');\n"
                    u"q = sql('select a as A, b as B from tam1 order by a')\n"
                    u"q2 = sql('select 7 as Seven')\n"
                    u"out = d.status .. d.numRows .. d.numCols .. '|' .. q.status .. q.numRows .. q.numCols .. ' ' ..\n"
                    u"  q.colNames[0] .. q.colNames[1] .. tostring(q.colNames[2]) .. ' ' ..\n"
                    u"  q.rows[1].a .. q.rows[1].b .. q.rows[3].a .. q.rows[3].b .. tostring(q.rows[4]) .. '|' ..\n"
                    u"  q2.numRows .. q2.numCols .. q2.colNames[0] .. q2.rows[1].seven .. tostring(q2.rows[2])\n"
                    u"e = sql(\"select qv_raise('NR0ABC', 'boom')\")\n"
                    u"failed = e.status .. NRVerror .. SQLState\n"
                    u"ok = sql('select 1')\n"
                    u"after = ok.status .. NRVerror .. SQLState\n",
                    true, &host);
    // One results object collects the rows of the whole run: three from q, one from q2 and one
    // from the final select make the five checked below. The inserts and the failing select add
    // none.
    Results run = newResults(QV_RESULTS_LUA_RUN);
    tamtest::Capture errors(std::cerr);
    e->runScript(run.get());
    // Read from the left: the insert has status, rows and columns 0, 0, 0; q has 0, 3, 2, then its
    // names a and b with nil at index 2, then rows 1 and 3 with nil at 4; q2 has one row and one
    // column. So colNames counts from 0, rows counts from 1, and names are in lower case whatever
    // the query wrote.
    EXPECT_EQ(e->getVariable(u"out"), u"000|032 abnil 1x3znil|11seven7nil") << errors.text();
    EXPECT_EQ(e->getVariable(u"failed"), u"1NR0ABCHY000");
    // The run's results still hold the failure; the statement after it had none.
    EXPECT_EQ(e->getVariable(u"after"), u"0OKOK");
    EXPECT_EQ(host.events().back(), 3);
    // For the host the run's results keep every row stored.
    EXPECT_EQ(run->rowCount(), 5);
    ASSERT_GE(e->statements().size(), 3u);
    EXPECT_EQ(e->statements()[2]->type(), 0); // no line was attached
}

TEST_F(Scripts, SqldebugPrintsTheOutcome)
{
    const std::u16string threeRows =
        u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3) select i from n";
    // Level 1 prints the bare outcome, and levels 2 and 3 add the row count with its time. For a
    // failure, level 2 adds the message after the code.
    struct Case {
        int level;
        bool fail;
        std::string pattern;
    } cases[] = {
        {1, false, "OK\n\n"},
        {2, false, "OK\n3 rows \\(([0-9]+) ms\\)\n\n"},
        {3, false, "OK\n3 rows \\(([0-9]+) ms\\)\n\n"},
        {1, true, "error\tNR0ABC\n"},
        {2, true, "error\tNR0ABC\t\\[Brenvik\\]\\[QV7 Driver\\]\\[qv\\] boom\n"},
    };
    for (const Case &c : cases) {
        std::u16string statement = c.fail ? u"select qv_raise('NR0ABC', 'boom')" : threeRows;
        auto e = engine(u"sqldebug = " + wide(std::to_string(c.level)) + u"\nsql(\"" + statement + u"\")\n", true);
        Results run = newResults(QV_RESULTS_LUA_RUN);
        tamtest::Capture out(std::cout);
        e->runScript(run.get());
        std::smatch m;
        // Kept in a named string because the match object holds iterators into it and is read
        // again below.
        std::string printed = out.text();
        // regex_match has to cover the whole text, so any extra output fails the case as well.
        ASSERT_TRUE(std::regex_match(printed, m, std::regex(c.pattern))) << c.level << " [" << printed << "]";
        // A match without groups has size 1. Only the patterns with a time have a second entry,
        // and that time must equal the variable the script sees.
        if (m.size() > 1) {
            EXPECT_EQ(wide(m[1].str()), e->getVariable(u"ExecuteTime"));
        }
        EXPECT_EQ(run->outputLevel(), c.level);
    }
}

TEST_F(Scripts, AbortStatementFromAnotherThreadEndsARunningQuery)
{
    // Longer than the test's limit: only the abort ends it.
    auto e = engine(u"r = sql('select qv_sleep(60000) as slept')\nst = r.status\nerr = NRVerror\n", true);
    Results run = newResults(QV_RESULTS_LUA_RUN);
    // Atomic because the worker writes it while this thread reads it in the loop.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        e->runScript(run.get());
        done = true;
    });
    bool open = serverReceived("as slept", "OPEN ");
    // An abort that arrives between the query's requests finds nothing
    // running, so it is repeated until the run ends.
    while (open && !done) {
        e->abortStatement();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Joined before any ASSERT can leave the test: destroying a thread that is still joinable ends
    // the process, and the worker uses locals of this function.
    worker.join();
    ASSERT_TRUE(open) << qvtest::read_file(log);
    // The aborted sql() returns to the script as a failure with status 1 instead of ending the
    // run, so the two assignments after it still execute.
    EXPECT_EQ(e->getVariable(u"st"), u"1");
    EXPECT_EQ(e->getVariable(u"err"), u"AH2003");
    EXPECT_EQ(e->cancelStatement(), 0); // nothing is running now
}

} // namespace
