// Sessions and transactions as the console and its problem-query analyser
// see them: read live from the server's own sessions, aborted by session
// or by transaction number.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "server/console_odbc.h"

using namespace qvts;

namespace {

// A statement that another session runs for a while, on its own thread.
struct Running {
    OdbcSession session;
    Result result;
    std::thread thread;
    Running(const std::string &user, const std::string &password, const std::string &sql)
        : session("qv", user, password)
    {
        thread = std::thread([this, sql] { result = session.run(sql); });
    }
    ~Running()
    {
        if (thread.joinable())
            thread.join();
    }
};

// Polls (the other session needs a moment to start its statement) until
// the query answers a row like the one given, for up to a minute.
Result wait_for_row(OdbcSession &s, const std::string &sql, const Row &like)
{
    Result r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        r = s.run(sql);
        if (r.ok && has_row(r.rows, like))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return r;
}

// One server for the program: unixODBC reads its data sources once.
struct ConsoleLive : ::testing::Test {
    static ConsoleWorld *world;
    static void SetUpTestSuite()
    {
        world = new ConsoleWorld({"--user", "bob:pw", "--user-schema", "bob:BOB", "--no-numtype-305"}, false);
    }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    void SetUp() override { ASSERT_EQ(world->error, ""); }
};
ConsoleWorld *ConsoleLive::world = nullptr;

TEST_F(ConsoleLive, ARunningQueryShowsItsTransactionAndAbortsByNumber)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    {
        // Longer than the test waits, so that it is still running while it
        // is read and aborted, however slowly.
        Running bob("bob", "pw", "select qv_sleep(120000)");
        ASSERT_TRUE(bob.session.ok()) << bob.session.error();
        Result sessions = wait_for_row(sys, kConsoleSessions, {"*", "BOB", "*", "1", "Running"});
        ASSERT_TRUE(sessions.ok) << sessions.error;
        ASSERT_TRUE(has_row(sessions.rows, {"*", "BOB", "*", "1", "Running"}));
        std::string last;
        for (const Row &r : sessions.rows)
            if (r[1] == "BOB")
                last = r[10];
        EXPECT_EQ(last.rfind("select qv_sleep(120000)", 0), 0u) << last;
        // The reader itself runs, in the status group before the idle ones.
        EXPECT_TRUE(has_row(sessions.rows, {"*", "SYS", "*", "1", "Running"}));

        Result trans = sys.run("select TNO, USER_ID, LAST_COMMAND from SYS.OXA_CURTRANS at now");
        ASSERT_TRUE(trans.ok) << trans.error;
        std::string tno;
        for (const Row &r : trans.rows)
            if (r[1] == "BOB")
                tno = r[0];
        ASSERT_NE(tno, "");
        // Its own transaction is the reader's current one.
        Result own = sys.run("select tno, current_transaction_number, secs_running from sys.oxa_query_queues at now");
        ASSERT_TRUE(own.ok) << own.error;
        bool equal = false;
        for (const Row &r : own.rows)
            equal = equal || r[0] == r[1];
        EXPECT_TRUE(equal);
        EXPECT_TRUE(has_row(own.rows, {tno}));

        Result abort = sys.run("update SYS.OXA_CURTRANS set ABORT=1 where TNO in (" + tno + ")");
        EXPECT_TRUE(abort.ok) << abort.error;
        bob.thread.join();
        EXPECT_FALSE(bob.result.ok);
        EXPECT_NE(bob.result.error.find("AH2003"), std::string::npos) << bob.result.error;
        // The session lives on and runs the next statement.
        EXPECT_TRUE(bob.session.run("select 1 from sys.oxa_system").ok);
    }
    {
        // ABORT=2 ends the session of the transaction.
        Running bob("bob", "pw", "select qv_sleep(120000)");
        Result trans =
            wait_for_row(sys, "select TNO, USER_ID, LAST_COMMAND from SYS.OXA_CURTRANS at now", {"*", "BOB"});
        std::string tno;
        for (const Row &r : trans.rows)
            if (r[1] == "BOB")
                tno = r[0];
        ASSERT_NE(tno, "");
        EXPECT_TRUE(sys.run("update SYS.OXA_CURTRANS set ABORT=2 where TNO in (" + tno + ", 999999)").ok);
        bob.thread.join();
        EXPECT_FALSE(bob.result.ok);
        EXPECT_FALSE(bob.session.run("select 1 from sys.oxa_system").ok);
        Result left = wait_for_row(sys, "select count(*) from SYS.OXA_CURSESSIONS where USER_ID = 'BOB' at now", {"0"});
        EXPECT_EQ(left.rows, (Rows{{"0"}}));
    }
    // A wrong level is refused.
    Result wrong = sys.run("update SYS.OXA_CURTRANS set ABORT=3 where TNO in (1)");
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("ABORT is 1"), std::string::npos) << wrong.error;
}

TEST_F(ConsoleLive, SessionsShowTheirClientsAndTheCallersOwn)
{
    OdbcSession sys("qv", "sys", "sys-pw"), bob("qv", "bob", "pw");
    ASSERT_TRUE(sys.ok() && bob.ok());
    ASSERT_TRUE(bob.run("select 2 from sys.oxa_system").ok);
    Result all = sys.run("select SESSION, USER_ID, CONNECT_TIME, COMMAND_RUNNING, CLIENT_NAME, NET_ADDRESS, "
                         "CLIENT_PORT, LAST_COMMAND from SYS.OXA_CURSESSIONS order by SESSION at now");
    ASSERT_TRUE(all.ok) << all.error;
    int bobs = 0;
    for (const Row &r : all.rows)
        bobs += r[1] == "BOB";
    ASSERT_EQ(bobs, 1);
    // bob is idle after his last statement, whose text is kept as received.
    EXPECT_TRUE(has_row(all.rows, {"*", "BOB", "*", "0", "*", "127.0.0.1"}));
    for (const Row &r : all.rows) {
        if (r[1] == "BOB") {
            EXPECT_NE(r[7].find("select 2 from sys.oxa_system"), std::string::npos) << r[7];
        }
    }
    // OXA_MYSESSIONS holds the caller's own sessions only, under both column sets.
    Result mine = bob.run("select SESSION, USER_ID, SESSION_ID, USER_NAME, STATE from SYS.OXA_MYSESSIONS at now");
    ASSERT_TRUE(mine.ok) << mine.error;
    ASSERT_EQ(mine.rows.size(), 1u);
    EXPECT_EQ(mine.rows[0][1], "BOB");
    EXPECT_EQ(mine.rows[0][0], mine.rows[0][2]);
}

TEST_F(ConsoleLive, OlderServersLackTheTextOfVarbinary)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    Result r = sys.run("select * from sys.oxa_numtype_text where numtype=305 at now");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, Rows{});
    EXPECT_EQ(sys.run("select TEXT from sys.oxa_numtype_text where numtype=304 at now").rows, (Rows{{"Varchar"}}));
}

TEST_F(ConsoleLive, TemporaryTablesAreTheirSessionsOwnWithIdsThatAreNeverGivenTwice)
{
    OdbcSession sys("qv", "sys", "sys-pw"), bob("qv", "bob", "pw");
    ASSERT_TRUE(sys.ok() && bob.ok());
    const std::string mine = "select ID, NAME, SESSIONID from SYS.OXA_TABLE where SESSIONID <> -1 at now";
    ASSERT_TRUE(bob.run("create temporary table scratch (a integer)").ok);
    Result first = bob.run(mine);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_GE(std::atol(first.rows[0][0].c_str()), 20000000L);
    EXPECT_EQ(first.rows[0][1], "SCRATCH");
    Result session = bob.run("select current_session from sys.oxa_system");
    EXPECT_EQ(first.rows[0][2], session.rows.at(0).at(0));
    EXPECT_EQ(sys.run(mine).rows, Rows{});
    // Made again, a table is a new one.
    ASSERT_TRUE(bob.run("drop table scratch").ok);
    ASSERT_TRUE(bob.run("create temporary table scratch (a integer)").ok);
    Result again = bob.run(mine);
    ASSERT_EQ(again.rows.size(), 1u);
    EXPECT_GT(std::atol(again.rows[0][0].c_str()), std::atol(first.rows[0][0].c_str()));
}

} // namespace

namespace {

// The query history: a start and an end record per statement, the end
// carrying the error it met, and the text each ran.
TEST_F(ConsoleLive, TheQueryHistoryRecordsEachStatementWithItsOutcome)
{
    OdbcSession bob("qv", "bob", "pw");
    ASSERT_TRUE(bob.ok()) << bob.error();
    ASSERT_TRUE(bob.run("create table bob_history (a integer)").ok);
    ASSERT_TRUE(bob.run("select a from bob_history").ok);
    ASSERT_FALSE(bob.run("select missing from bob_history").ok);

    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    Result r =
        sys.run("select cm.command, st.user_id, en.user_id, case when en.errorcode = 0 then 'OK' else 'Error' end "
                "from sys.oxa_command cm join sys.oxa_transaction st on st.tno = cm.tno and st.record_type = 'S' "
                "left join sys.oxa_transaction en on en.tno = cm.tno and en.record_type = 'E' "
                "where cm.user_id = 'BOB' order by cm.tno");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(has_row(r.rows, {"create table bob_history (a integer)", "BOB", "BOB", "OK"}));
    EXPECT_TRUE(has_row(r.rows, {"select a from bob_history", "BOB", "BOB", "OK"})) << "the cursor's query";
    EXPECT_TRUE(has_row(r.rows, {"select missing from bob_history", "BOB", "BOB", "Error"}));

    // The statement reading the history is running: it has a start record
    // and no end yet.
    Result own = sys.run(
        "select count(*) from sys.oxa_transaction st where st.record_type = 'S' and st.session = current_session "
        "and not exists (select 1 from sys.oxa_transaction en where en.tno = st.tno and en.record_type = 'E')");
    ASSERT_TRUE(own.ok) << own.error;
    ASSERT_EQ(own.rows.size(), 1u);
    EXPECT_EQ(own.rows[0][0], "1");
}

TEST_F(ConsoleLive, LockSystemIsForSysAndItsPrivilege)
{
    OdbcSession bob("qv", "bob", "pw");
    Result refused = bob.run("lock system");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("CI4101: User BOB has no privilege to lock the system"), std::string::npos)
        << refused.error;
    OdbcSession sys("qv", "sys", "sys-pw");
    Result locked = sys.run("lock system");
    EXPECT_TRUE(locked.ok) << locked.error;
}

} // namespace
