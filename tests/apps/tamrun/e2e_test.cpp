// tamrun against qvtestserver, through unixODBC and the built driver: Tam
// scripts with SQL statements, the connection options, and SQL script files
// with their rows, counts, times, errors, whenever rules and nested
// connects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/tamrun/tamrun_test_support.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Runs the built tamrun as a child process against a live test server and compares its exit
// status, output and errors with expected texts. One server, data source and statement log serve
// the whole suite; a test writes its scripts to its own scratch folder, runs tamrun over them, and
// may then look in the log for what reached the server and in which session. As log and server
// outlive a test, tables and searched texts need names that no other test uses. The Ctrl-C test
// uses a pseudo-terminal in place of pipes.
const std::vector<std::string> connectAsSys = {"-s", "qv", "-u", "sys", "-p", "Sys-pw-1"};

// What is costly to start is static and made once for the suite. The scratch folder is an ordinary
// member, and since GoogleTest builds a new fixture object for each test, scripts of one test
// cannot be picked up by another.
class TamrunServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        odbc = new qvtest::OdbcConfig();
        log = odbc->path("statements.log");
        server = new qvts::TestServerProcess(
            {"--sys-password", "Sys-pw-1", "--user", "ann:Ann-pw-1", "--log-statements", log});
        // A failed assertion leaves this function at once: the data source is then not installed,
        // server stays set but not ok, and SetUp() fails each test before its body.
        ASSERT_TRUE(server->ok()) << server->error;
        // The port is read from the running server, so the data source can be written only after
        // the server has started.
        odbc->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        odbc->install();
    }
    static void TearDownTestSuite()
    {
        // The server goes first, since its log lies at a path that odbc gave out. The null
        // pointers then keep the check in SetUp() valid.
        delete server;
        delete odbc;
        server = nullptr;
        odbc = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server && server->ok()); }

    ProgramResult run(std::vector<std::string> args, const std::string &input = "")
    {
        return run_tamrun(args, input, {}, scripts.dir());
    }
    ProgramResult runConnected(const std::vector<std::string> &args, const std::string &input = "")
    {
        // The login options must come before args: what follows a script name belongs to the
        // script, not to tamrun.
        std::vector<std::string> all = connectAsSys;
        all.insert(all.end(), args.begin(), args.end());
        return run(all, input);
    }

    // The session number that the server logged for the first statement
    // containing text, or "" when there is none.
    static std::string sessionOf(const std::string &text)
    {
        // The log is read anew at each call, so a caller can poll for a statement that has yet to
        // arrive. The first match over the whole suite's log wins.
        std::istringstream lines(qvtest::read_file(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos)
                return line.substr(0, line.find(':'));
        }
        return std::string();
    }

    inline static qvtest::OdbcConfig *odbc = nullptr;
    inline static qvts::TestServerProcess *server = nullptr;
    inline static std::string log;
    ScratchDir scripts;
};

// The three time lines with their times replaced by "T".
std::string withoutTimes(const std::string &out)
{
    // The time is optional in the pattern, so a line whose time is left empty is matched as well.
    // Only the form below an hour is covered, such as 0:00.1; an hour form would stay in the text
    // and fail the comparison.
    static const std::regex times("(Execute time|Frist row time|All rows time): (\\d+:\\d\\d\\.\\d)?\n");
    return std::regex_replace(out, times, "$1: T\n");
}

// tamrun fills in $i before it sends a statement, so the round with i = 2 sends values (2, 'v2').
// colNames counts from 0 and rows from 1. The delete prints OK because sqldebug is on; with it
// off, the failed select prints nothing and only sets SQLState and NRVerror.
TEST_F(TamrunServer, TamScriptsRunStatementsInsertionsAndSqlTables)
{
    scripts.write("load.tam", "create table tam_t (i integer, s varchar(10));\n"
                              "for i = 1, 3 do\n"
                              "  insert into tam_t values ($i, 'v$i');\n"
                              "end\n"
                              "local r = sql(\"select i, s from tam_t order by i\")\n"
                              "print(r.status, r.numRows, r.numCols, r.colNames[0], r.colNames[1])\n"
                              "for _, row in ipairs(r.rows) do print(row.i, row.s) end\n"
                              "sqldebug = 1\n"
                              "delete from tam_t where i = 3;\n"
                              "sqldebug = 0\n"
                              "select * from missing_table;\n"
                              "print(SQLState, NRVerror)\n"
                              "print(sql('select count(*) as n from tam_t').rows[1].n)\n");
    ProgramResult r = runConnected({"load.tam"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\t3\t2\ti\ts\n"
                     "1\tv1\n2\tv2\n3\tv3\n"
                     "OK\n\n"
                     "42S02\tCI3013\n"
                     "2\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(sessionOf("insert into tam_t values (2, 'v2')").empty());
}

// A text of several statements answers with a count: one that ends with a
// query is refused whole, so that sql() never reports success with no rows
// for a query whose row the server had.
TEST_F(TamrunServer, ATextOfSeveralStatementsEndingInAQueryIsRefused)
{
    scripts.write("batch.tam", "create table tam_b (i integer);\n"
                               "local r = sql(\"insert into tam_b values (5); select count(*) from tam_b\")\n"
                               "print(r.status == 0, r.numRows, SQLState)\n"
                               "print(sql('select count(*) as n from tam_b').rows[1].n)\n");
    ProgramResult r = runConnected({"batch.tam"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The count of 0 shows that the insert did not run either: the refusal covers the whole text,
    // not just the query at its end.
    EXPECT_EQ(r.out, "false\t0\t42000\n0\n");
}

TEST_F(TamrunServer, ConnectionOptionsConnectChunksAndScripts)
{
    // a whole connection string in braces, -e and a script on one connection
    scripts.write("q.lua", "print(sql('select 3 as n').rows[1].n)");
    ProgramResult r = run({"-s", "{DSN=qv;UID=sys;PWD=Sys-pw-1}", "-e", "print(sql('select 2 as n').rows[1].n)",
                           "q.lua"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n3\n");
    EXPECT_EQ(r.err, "");


    // Typed or piped statements use the connection of the command line.
    r = runConnected({}, "print(sql('select 4 as n').rows[1].n)");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4\n");
}

// A connection that the command line asks for and cannot get is reported
// once, with its SQLSTATE and never the password, and ends the run before
// any statement could fail for want of it.
TEST_F(TamrunServer, ARefusedConnectionIsReportedAndEndsTheRun)
{
    // Both scripts would print a line if they ran, so an exact comparison of the output also shows
    // that they did not.
    scripts.write("s.tam", "print('script ran')");
    scripts.write("s.sql", "select 'script ran' as v;");
    const std::string wrongPassword = "cannot connect (SQLSTATE 28000): ";
    const std::string unknownSource = "cannot connect (SQLSTATE IM002): [unixODBC][Driver Manager]Data source name "
                                      "not found and no default driver specified\n";
    // out is "script read" for the .sql cases alone, because an SQL file is read before the
    // connection is made.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string reason;
    } cases[] = {
        {{"-s", "qv", "-u", "sys", "-p", "Wrong-pw-9", "-e", "print(1)", "-e", "print(2)"}, "", "", wrongPassword},
        {{"-s", "qv", "-u", "sys", "-p", "Wrong-pw-9", "s.tam"}, "", "", wrongPassword},
        {{"-s", "qv", "-u", "sys", "-p", "Wrong-pw-9", "s.sql"}, "", "script read\n", wrongPassword},
        {{"-s", "qv", "-u", "sys", "-p", "Wrong-pw-9"}, "print('script ran')", "", wrongPassword},
        {{"-s", "{DSN=qv;UID=sys;PWD=Wrong-pw-9}", "s.tam"}, "", "", wrongPassword},
        {{"-s", "nosuch", "-u", "sys", "-p", "Wrong-pw-9", "s.tam"}, "", "", unknownSource},
        {{"-s", "nosuch", "-u", "sys", "-p", "Wrong-pw-9", "s.sql"}, "", "script read\n", unknownSource},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        ProgramResult r = run(c.args, c.input);
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        // rfind(text, 0) can match only at position 0, so this asks whether the errors start with
        // the reason, whatever follows it.
        EXPECT_EQ(r.err.rfind(tamrun_prefix() + c.reason, 0), 0u) << shown << r.err;
        // First and last place are the same only when the message stands there once; with two -e
        // chunks a second report would show here.
        EXPECT_EQ(r.err.find("cannot connect"), r.err.rfind("cannot connect")) << shown << r.err;
        EXPECT_EQ(r.err.find("Wrong-pw-9"), std::string::npos) << shown << r.err;
    }
    // The server's own reason follows the SQLSTATE.
    ProgramResult r = run({"-s", "qv", "-u", "sys", "-p", "Wrong-pw-9", "s.tam"});
    EXPECT_EQ(r.err, tamrun_prefix() + wrongPassword + "[Brenvik][QV7 Driver][qv] AM0020: Password check failed \n") << r.err;
}

// Ctrl-C while a statement runs ends the script with "interrupted!" once the
// statement returns; at the prompt the loop goes on with the next line.
TEST_F(TamrunServer, CtrlCDuringAStatementInterruptsTheScript)
{
    // Ctrl-C is pressed once the server has the statement.
    auto serverRuns = [](const std::string &text) {
        for (int i = 0; i < 6000 && sessionOf(text).empty(); ++i)
            usleep(10000);
        return !sessionOf(text).empty();
    };
    // The two sleeps have different column names because sessionOf() searches the whole log: with
    // one name, the second wait would end on the first statement.
    std::string script = scripts.write("sleep.tam", "r = select qv_sleep(3000) as FILE_SLEEP;\n"
                                                   "print('not reached')\n");
    std::vector<std::string> args = connectAsSys;
    args.push_back(script);
    PtySession file(tamrun_binary(), args, tamrun_environment());
    ASSERT_TRUE(file.started());
    ASSERT_TRUE(serverRuns("FILE_SLEEP")) << file.output();
    // The terminal turns this byte into SIGINT for the program in its foreground.
    file.send("\x03");
    EXPECT_EQ(file.wait(), 1) << file.output();
    EXPECT_NE(file.output().find(tamrun_prefix() + "interrupted!\r\nstack traceback:"), std::string::npos)
        << file.output();
    EXPECT_EQ(file.output().find("not reached"), std::string::npos) << file.output();

    PtySession prompt(tamrun_binary(), connectAsSys, tamrun_environment());
    ASSERT_TRUE(prompt.started());
    ASSERT_TRUE(prompt.expect("> ")) << prompt.output();
    // The terminal echoes what is typed, so the words are joined only when the code runs; written
    // whole, "not reached" would be found in the echo.
    prompt.send("r = sql('select qv_sleep(3000) as prompt_sleep') print('not' .. ' reached')\n");
    ASSERT_TRUE(serverRuns("prompt_sleep")) << prompt.output();
    prompt.send("\x03");
    ASSERT_TRUE(prompt.expect("interrupted!\r\nstack traceback:")) << prompt.output();
    ASSERT_TRUE(prompt.expect("> ")) << prompt.output();
    prompt.send("print('after ' .. 'the interrupt', sql('select 5 as n').rows[1].n)\n");
    EXPECT_TRUE(prompt.expect("after the interrupt\t5\r\n")) << prompt.output();
    // Ctrl-D at an empty line is end of input, which leaves the loop with status 0.
    prompt.send("\x04");
    EXPECT_EQ(prompt.wait(), 0) << prompt.output();
    EXPECT_EQ(prompt.output().find("not reached"), std::string::npos) << prompt.output();
}

TEST_F(TamrunServer, PasswordsStayOutOfTheProcessList)
{
    // What ps shows while the chunks run, NUL bytes written as "|"; the
    // second chunk still connects with the password it was given.
    const std::string show = "print((io.open('/proc/self/cmdline'):read('*a'):gsub('%z', '|')))";
    const std::string query = "print(sql('select 2 as n').rows[1].n)";
    // The password's bytes are overwritten with NULs in place and its length stays: eight bars for
    // Sys-pw-1, ten when its braces go too. After -p there are ten as well: the eight bytes, the
    // NUL that ends -p before them and the NUL that ends the password.
    const struct {
        std::vector<std::string> login;
        std::string shown;
    } cases[] = {
        {{"-s", "{DSN=qv;UID=sys;PWD=Sys-pw-1}"}, "-s|{DSN=qv;UID=sys;PWD=||||||||}|"},
        {{"-s", "{DSN=qv;PWD={Sys-pw-1};UID=sys}"}, "-s|{DSN=qv;PWD=||||||||||;UID=sys}|"},
        {connectAsSys, "-s|qv|-u|sys|-p||||||||||"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.login;
        args.insert(args.end(), {"-e", show, "-e", query});
        ProgramResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, tamrun_binary() + "|" + c.shown + "-e|" + show + "|-e|" + query + "|\n2\n");
    }
}

TEST_F(TamrunServer, SqlScriptsPrintRowsInCellsCountsAndTimes)
{
    scripts.write("cells.sql", "create table cells (a varchar(20), b varchar(20), c integer);\n"
                               "insert into cells values ('abcdefghijklmnop', 'next', 1);\r\n"
                               "insert into cells values ('two\nlines', 'Grüße', 2);\n"
                               "insert into cells values ('x', '', 3);\n"
                               "select a, b, c from cells order by c;\n"
                               "update cells set c = c + 10 where c > 1;\n"
                               "select * from missing_table;\n"
                               "select c from cells where c > 100;\n");
    ProgramResult r = runConnected({"cells.sql"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Cells are 16 wide, counted in characters and not bytes: Grüße has 11 blanks after it. A
    // value of 16 runs straight into the next cell, a line break starts the count again (11 blanks
    // after lines), and an empty value takes no cell, so the 3 of the last row moves up. The
    // failed select gives its echo but no count, and the script goes on.
    EXPECT_EQ(withoutTimes(r.out), "script read\n"
                                   "\ncreate table cells (a varchar(20), b varchar(20), c integer)\n0 rows effected"
                                   "\ninsert into cells values ('abcdefghijklmnop', 'next', 1)\n1 rows effected"
                                   "\ninsert into cells values ('two\nlines', 'Grüße', 2)\n1 rows effected"
                                   "\ninsert into cells values ('x', '', 3)\n1 rows effected"
                                   "\nselect a, b, c from cells order by c\n"
                                   "abcdefghijklmnopnext            1\n"
                                   "two\nlines           Grüße           2\n"
                                   "x               3\n"
                                   "3 rows buffered\n"
                                   "Execute time: T\nFrist row time: T\nAll rows time: T\n"
                                   "\nupdate cells set c = c + 10 where c > 1\n2 rows effected"
                                   "\nselect * from missing_table\n"
                                   "\nselect c from cells where c > 100\n"
                                   "0 rows buffered\n"
                                   "Execute time: T\nFrist row time: T\nAll rows time: T\n");
    // The offset counts from 1: missing_table starts at the 15th character of its statement.
    EXPECT_EQ(r.err, "[Brenvik][QV7 Driver][qv] CI3013: Table SYS.MISSING_TABLE does not exist, offset 15\n");
    // the time lines hold times
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Execute time: \\d+:\\d\\d\\.\\d\n"))) << r.out;
}

TEST_F(TamrunServer, WheneverRulesEndTheProcessWithTheirStatus)
{
    struct Case {
        const char *rule;
        int status;
    };
    // A bare exit counts as success. The status comes from the rule alone, as the same statement
    // fails in all the cases.
    const Case cases[] = {
        {"whenever sqlerror exit 3", 3},
        {"whenever sqlerror exit failure", 1},
        {"whenever sqlerror exit success", 0},
        {"whenever sqlerror exit", 0},
    };
    for (const Case &c : cases) {
        scripts.write("rule.sql", std::string(c.rule) + ";\nselect * from missing_table;\nselect 'not reached' as v;\n");
        ProgramResult r = runConnected({"rule.sql"});
        EXPECT_EQ(r.status, c.status) << c.rule;
        // The second select must not even be echoed: the output has to end with the line that
        // abandons the script.
        EXPECT_EQ(r.out, std::string("script read\n\n") + c.rule +
                             "\n\nselect * from missing_table\nAbandoning script execution\n")
            << c.rule;
        EXPECT_EQ(r.err, "[Brenvik][QV7 Driver][qv] CI3013: Table SYS.MISSING_TABLE does not exist, offset 15\n") << c.rule;
    }

    scripts.write("rule.sql", "whenever sqlerror continue;\nselect * from missing_table;\nselect 'reached' as v;\n");
    ProgramResult r = runConnected({"rule.sql"});
    EXPECT_EQ(r.status, 0);
    // The line feeds around the word pick out the printed row; in the echoed statement it stands
    // between quotes.
    EXPECT_NE(r.out.find("\nreached\n"), std::string::npos) << r.out;
}

TEST_F(TamrunServer, ConnectAndDisconnectNest)
{
    scripts.write("nest.sql", "select 'outer one' as v;\n"
                              "connect to qv user ann password Ann-pw-1;\n"
                              "select 'inner one' as v;\n"
                              "disconnect;\n"
                              "select 'outer two' as v;\n"
                              "disconnect;\n"
                              "select 'after all' as v;\n");
    ProgramResult r = runConnected({"nest.sql"});
    // The last statement fails for want of a connection, yet without a whenever rule the run ends
    // with 0.
    EXPECT_EQ(r.status, 0) << r.err;
    // The echo hides the password.
    EXPECT_NE(r.out.find("\nconnect to qv user ann password ********\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ann-pw-1"), std::string::npos) << r.out;

    // The outer session waited connected while the inner one ran, and is
    // the one that runs after disconnect; the second disconnect ends it.
    std::string outer = sessionOf("'outer one'");
    std::string inner = sessionOf("'inner one'");
    ASSERT_FALSE(outer.empty());
    ASSERT_FALSE(inner.empty());
    EXPECT_NE(outer, inner);
    // Equal numbers show that the outer connection was kept and taken up again, not opened anew.
    EXPECT_EQ(sessionOf("'outer two'"), outer);
    EXPECT_EQ(sessionOf("'after all'"), "");
    EXPECT_NE(r.err.find("Connection not open"), std::string::npos) << r.err;
}

} // namespace
