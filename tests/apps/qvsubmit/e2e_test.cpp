// qvsubmit against qvtestserver, through unixODBC and the built driver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"
#include "support/scratch_folder.h"

namespace {

// Runs the built submitter as a child process against a live test server and judges it by its exit
// status and by what it prints on its two output streams. The server and the ODBC configuration
// are started once for the suite and shared, so a table one test creates is still there for later
// runs until it is dropped. A test builds an argument list around a login, feeds SQL through -x, a
// script file or standard input, and compares the result. The last test stands apart with a server
// of its own, because it has to read that server's statement log from the first line.
std::string qvsubmit_binary()
{
    return built_program("src/apps/qvsubmit/qvsubmit");
}

const std::string banner = "Brenvik QV7 SQL Submission Tool v7.09.02-s130116\n";

// A loopback port that nothing listens on.
int closed_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the zero initialisation, so the system picks a free port here and
    // getsockname has to read back which one it was.
    bind(fd, (sockaddr *)&address, sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, (sockaddr *)&address, &length);
    close(fd);
    // The port comes back in network byte order; converted, it is the plain number that
    // std::to_string puts into the data source.
    return ntohs(address.sin_port);
}

class Submit : public ::testing::Test {
protected:
    // The server comes first because its port goes into the data source. If it fails to start,
    // ASSERT_TRUE leaves this function with odbc still null, which TearDownTestSuite can delete
    // without harm.
    static void SetUpTestSuite()
    {
        server = new qvts::TestServerProcess({"--sys-password", "secret", "--user", "ann:annpw"});
        ASSERT_TRUE(server->ok()) << server->error;
        odbc = new qvtest::OdbcConfig();
        odbc->addDataSource("qvtest", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        // Same address as the working data source, but a port with no listener, so a connection
        // attempt is refused at once instead of reaching a login.
        odbc->addDataSource("closed", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(closed_port())}});
        odbc->install();
    }
    // Undoes the set-up in reverse: the configuration that points at the server goes before the
    // server. Nulling the pointers keeps the statics from holding addresses of deleted objects.
    static void TearDownTestSuite()
    {
        delete odbc;
        delete server;
        odbc = nullptr;
        server = nullptr;
    }
    static ProgramResult run(const std::vector<std::string> &args, const std::string &input = "")
    {
        return run_program(qvsubmit_binary(), args, input, {"NRV", "BRENVIK_COPYRIGHT_MESSAGE", "QV_LOGIN_VERBOSE"});
    }
    std::string script(const std::string &name, const std::string &text)
    {
        std::string path = odbc->path(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child program opens it.
        std::ofstream(path) << text;
        return path;
    }
    // Static because googletest builds a new fixture object for each test, while server and
    // configuration have to outlive them all.
    static qvts::TestServerProcess *server;
    static qvtest::OdbcConfig *odbc;
};

qvts::TestServerProcess *Submit::server = nullptr;
qvtest::OdbcConfig *Submit::odbc = nullptr;

TEST_F(Submit, ConnectionLineAndQuiet)
{
    ProgramResult loud = run({"-s", "qvtest", "sys", "-p", "secret", "-x", "quit 0"});
    EXPECT_EQ(loud.status, 0) << loud.out << loud.err;
    // rfind with position 0 can match only at the very start, so this is a starts-with check. The
    // banner belongs to standard error, while the connection line below opens standard output.
    EXPECT_EQ(loud.err.rfind(banner, 0), 0u) << loud.err;
    EXPECT_EQ(loud.out.rfind("Connected to qvtest ODBC Version ", 0), 0u) << loud.out;
    EXPECT_NE(loud.out.find(" Server Version "), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find("TotalQueries    0         Session Time"), std::string::npos) << loud.out;

    // The same run with -q in front: the status must stay 0 while banner, connection line and
    // session summary all vanish.
    ProgramResult quiet = run({"-q", "-s", "qvtest", "sys", "-p", "secret", "-x", "quit 0"});
    EXPECT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.err.find(banner), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out.find("Connected to"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.find("Session Time"), std::string::npos) << quiet.out;
}

TEST_F(Submit, WrongPasswordExits128)
{
    ProgramResult r = run({"-s", "qvtest", "sys", "-p", "wrong", "-x", "select 1"});
    EXPECT_EQ(r.status, 128) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("Unable to connect to server qvtest \n", 0), 0u) << r.out;
    // No session was opened, so the summary that a connected run prints at its end must be
    // missing.
    EXPECT_EQ(r.out.find("Session Time"), std::string::npos) << r.out;
}

TEST_F(Submit, RefusedConnectionIsRetriedSilently)
{
    // Three attempts five seconds apart: only the last failure is reported.
    ProgramResult r = run({"-y", "3", "-s", "closed", "sys", "-p", "secret", "-x", "select 1"});
    EXPECT_EQ(r.status, 128) << r.out << r.err;
    // The search for a second report starts one past the first, so the expected line does not
    // count against itself. If nothing is found, first is npos and the check at position 0 fails.
    size_t first = r.out.find("Unable to connect to server closed \n");
    EXPECT_EQ(first, 0u) << r.out;
    EXPECT_EQ(r.out.find("Unable to connect", first + 1), std::string::npos) << r.out;
    // 08001 is the ODBC state for a client that cannot establish its connection, so the driver's
    // own diagnosis must reach the user too.
    EXPECT_NE(r.out.find("08001: "), std::string::npos) << r.out;
}

// Here the login works, so 127 comes from the script file alone and stays distinct from the 128 of
// a failed connection.
TEST_F(Submit, MissingScriptExits127)
{
    ProgramResult r = run({"-s", "qvtest", "sys", "-p", "secret", "no-such-file.sql"});
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.err.find("Unable to read file 'no-such-file.sql'\n"), std::string::npos);
}

// A process exit status keeps eight bits: 300 passed straight through would arrive as 300 - 256 =
// 44. The test requires 255 instead.
TEST_F(Submit, QuitWithALargeCodeExits255)
{
    ProgramResult r = run({"-s", "qvtest", "sys", "-p", "secret", "-x", "quit 300"});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
}

// The exit status of a connected run that runs no statement: what leaving
// the connection itself contributes. Each failed statement adds one to it.
int baseline_status(const std::vector<std::string> &login)
{
    std::vector<std::string> args = login;
    // The submitter answers help itself, so a nonzero status here comes from the session and not
    // from any SQL.
    args.insert(args.end(), {"-q", "-x", "help"});
    // Calls run_program directly because run is a protected member of the fixture and this is a
    // free function.
    return run_program(qvsubmit_binary(), args, "", {"NRV"}).status;
}

// Tests that want quiet output copy this list and put -q at its front, which keeps -s next to its
// server and user.
const std::vector<std::string> sys_login = {"-s", "qvtest", "sys", "-p", "secret"};

TEST_F(Submit, RunsOneCommand)
{
    int baseline = baseline_status(sys_login);
    // The quit 9 on standard input is bait: with -x and a command, standard input must be left
    // unread, so the status has to be the baseline and not 9.
    ProgramResult r = run({"-s", "qvtest", "sys", "-p", "secret", "-x", "select 'one' from sys.oxa_system"}, "quit 9;\n");
    EXPECT_EQ(r.status, baseline) << r.out << r.err;
    EXPECT_NE(r.out.find("select 'one' from sys.oxa_system\n"), std::string::npos) << r.out;
    // The newlines on both sides pin a result line that holds just the value; the echoed statement
    // also contains the word one, but inside quotes.
    EXPECT_NE(r.out.find("\none\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("                1 row"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("retcode"), std::string::npos) << r.out;
}

TEST_F(Submit, UserTakenAfterTheServer)
{
    // The first run names ann after the data source and the second leaves the user out, so -p
    // follows the server directly and the default user sys applies. Asking the server for user
    // shows who was really logged in.
    ProgramResult r = run({"-q", "-s", "qvtest", "ann", "-p", "annpw", "-x", "select user from sys.oxa_system"});
    EXPECT_NE(r.out.find("\nANN\n"), std::string::npos) << r.out;
    ProgramResult other = run({"-q", "-s", "qvtest", "-p", "secret", "-x", "select user from sys.oxa_system"});
    EXPECT_NE(other.out.find("\nSYS\n"), std::string::npos) << other.out;
}

TEST_F(Submit, QuietRunShowsOnlyResults)
{
    // The loud run is the control: it proves the statement is normally echoed, so its absence from
    // the quiet run below means something.
    ProgramResult loud = run(sys_login, "select 'x' from sys.oxa_system;\n");
    EXPECT_NE(loud.out.find("select 'x' from sys.oxa_system\n"), std::string::npos) << loud.out;

    std::vector<std::string> args = sys_login;
    args.insert(args.begin(), "-q");
    ProgramResult quiet = run(args, "select 'x' from sys.oxa_system;\n");
    EXPECT_EQ(quiet.err.find(banner), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out.find("Connected to"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.find("select 'x' from sys.oxa_system\n"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.find("Session Time"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("1 row"), std::string::npos) << quiet.out;
}

TEST_F(Submit, ScriptCreatesInsertsAndQueries)
{
    int baseline = baseline_status(sys_login);
    // The select has no semicolon; the blank line after it ends the statement. Were the blank line
    // not a terminator, the drop would be read as part of the query.
    std::string path = script("sample.sql",
                              "create table e2e_items (code varchar(4), name varchar(20));\n"
                              "insert into e2e_items values ('a', 'one');\n"
                              "insert into e2e_items values ('b', 'two');\n"
                              "-- a comment line\n"
                              "select code, name\n"
                              "  from e2e_items\n"
                              " order by code\n"
                              "\n"
                              "drop table e2e_items;\n");
    std::vector<std::string> args = sys_login;
    args.insert(args.begin(), "-q");
    args.push_back(path);
    ProgramResult r = run(args);
    // Equal to the baseline means that no statement failed, the final drop included.
    EXPECT_EQ(r.status, baseline) << r.out << r.err;
    EXPECT_NE(r.out.find("   1 Row Inserted"), std::string::npos) << r.out;
    // code is varchar(4), so a is padded to four characters before the bar, while the last column
    // is printed without padding.
    EXPECT_NE(r.out.find("CODE|NAME\na   |one\nb   |two\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 rows"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("retcode"), std::string::npos) << r.out;
}

// A text of several statements that ends with a query is refused whole
// rather than reported as "No Rows Inserted" with its insert done.
TEST_F(Submit, ATextOfSeveralStatementsEndingInAQueryIsRefused)
{
    ProgramResult made = run({"-q", "-s", "qvtest", "sys", "-p", "secret", "-x", "create table e2e_batch (i integer)"});
    // Must stop here on failure: without the table, the refusal and the count below would prove
    // nothing.
    ASSERT_EQ(made.out.find("retcode"), std::string::npos) << made.out;
    ProgramResult r = run({"-q", "-s", "qvtest", "sys", "-p", "secret", "-x",
                           "insert into e2e_batch values (5); select count(*) from e2e_batch"});
    EXPECT_EQ(r.out.find("No Rows Inserted"), std::string::npos) << r.out;
    // The reported text starts at the second statement, which is where the parser gives up.
    EXPECT_NE(r.out.find("CI2012: Syntax error near select count(*) from e2e_batch"), std::string::npos) << r.out;
    // A separate run counts the rows: 0 shows that the insert of 5 in front of the refused query
    // left nothing behind.
    ProgramResult count = run({"-q", "-s", "qvtest", "sys", "-p", "secret", "-x", "select count(*) from e2e_batch"});
    EXPECT_NE(count.out.find("COUNT(*)\n          0\n"), std::string::npos) << count.out;
}

TEST_F(Submit, EachFailedStatementRaisesTheExitStatus)
{
    std::vector<std::string> args = sys_login;
    args.insert(args.begin(), "-q");
    int baseline = baseline_status(sys_login);
    ProgramResult one = run(args, "select * from no_such_table;\n");
    // Bad, good, bad: the status must be the baseline plus 2, so the good statement in between
    // neither adds to the count nor resets it.
    ProgramResult two = run(args, "select * from no_such_table;\nselect 'x' from sys.oxa_system;\nselect * from nor_this;\n");
    EXPECT_EQ(one.status, baseline + 1) << one.out;
    EXPECT_EQ(two.status, baseline + 2) << two.out;
    EXPECT_NE(one.out.find("retcode = -1 "), std::string::npos) << one.out;
}

TEST_F(Submit, TerminalPromptsAndHistory)
{
    // History numbers matter below: the typed query becomes entry 1, !! adds entry 2 and ^abc^xyz
    // adds entry 3.
    PtySession t(qvsubmit_binary(), {"-q", "-s", "qvtest", "sys", "-p", "secret"}, {"NRV"});
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.expect(">"));
    // No semicolon yet, so the program asks for the rest of the statement with + and stores both
    // lines as one history entry.
    t.send("select 'abc'\r");
    ASSERT_TRUE(t.expect("+"));
    t.send("from sys.oxa_system;\r");
    ASSERT_TRUE(t.expect("\r\nabc\r\n")) << t.output();
    ASSERT_TRUE(t.expect(">")) << t.output();
    t.send("!!\r");
    // The expanded line is shown, then run.
    ASSERT_TRUE(t.expect("select 'abc'\r\nfrom sys.oxa_system;\r\n")) << t.output();
    ASSERT_TRUE(t.expect("\r\nabc\r\n")) << t.output();
    t.send("^abc^xyz\r");
    ASSERT_TRUE(t.expect("select 'xyz'\r\nfrom sys.oxa_system;\r\n")) << t.output();
    ASSERT_TRUE(t.expect("\r\nxyz\r\n")) << t.output();
    // The p modifier prints the extended line and stores it as entry 4 without running it, which
    // is what the $h listing then confirms.
    t.send("!1:p: where 1=0;\r");
    ASSERT_TRUE(t.expect("from sys.oxa_system; where 1=0;\r\n")) << t.output();
    t.send("$h\r");
    ASSERT_TRUE(t.expect("4 select 'abc'\r\nfrom sys.oxa_system; where 1=0;")) << t.output();
    // Entry 3 is the one holding xyz; the newest entry, 4, was built from entry 1 and still has
    // abc.
    t.send("!3:s/xyz/pqr\r");
    ASSERT_TRUE(t.expect("\r\npqr\r\n")) << t.output();
    t.send("!nothing\r");
    ASSERT_TRUE(t.expect("Not found")) << t.output();
    t.send("!!:s/nowhere/x\r");
    ASSERT_TRUE(t.expect("Modifier failed")) << t.output();
    // The two failed history commands before this must leave the session alive, so quit still
    // decides the status.
    t.send("quit 7;\r");
    EXPECT_EQ(t.wait(), 7) << t.output();
}


TEST(SubmitAlone, GlobalLockAfterConnectingWithAConnectionString)
{
    const std::string dir = qvtest::make_scratch_folder("qvsubmit_lock_");
    std::string log = std::string(dir) + "/statements.log";
    {
        // The inner block ends the server before the log is read, so the file is no longer being
        // written to.
        qvts::TestServerProcess server({"--sys-password", "secret", "--log-statements", log});
        ASSERT_TRUE(server.ok()) << server.error;
        qvtest::OdbcConfig odbc;
        // No data source is added, as the connection string names the driver itself.
        odbc.install();
        // The outer braces mark the -s value as a connection string, the inner pair is ODBC
        // quoting for a driver name with a space. User and password travel inside it, so neither
        // is given separately.
        std::string connection =
            "{DRIVER={Brenvik QV7};SERVER=127.0.0.1:" + std::to_string(server.port) + ";UID=sys;PWD=secret}";
        ProgramResult r = run_program(qvsubmit_binary(), {"-q", "-g", "-s", connection, "-x", "quit 0"}, "", {"NRV"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Unable to connect"), std::string::npos) << r.out;
    }
    std::string statements = qvtest::read_file(log);
    // The lock has to be the very first statement logged: anything sent before it would run
    // without the lock.
    EXPECT_EQ(statements.rfind("1: lock system\n", 0), 0u) << statements;
    // rmdir removes only an empty folder, so the log has to go first.
    unlink(log.c_str());
    rmdir(dir.c_str());
}

}  // namespace
