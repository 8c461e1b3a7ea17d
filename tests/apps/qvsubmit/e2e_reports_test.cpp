// qvsubmit against qvtestserver: report layouts, row counts, error rules,
// function keys, catalog listings, variables from results, edit, and the
// growth of the fetch array.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"
#include "support/scratch_folder.h"

namespace {

std::string qvsubmit_binary()
{
    return built_program("src/apps/qvsubmit/qvsubmit");
}

// The tests in this suite share one server and one data source, so a test that creates a table
// drops it again to leave the catalog as it was for the others.
class Reports : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new qvts::TestServerProcess({"--sys-password", "secret"});
        ASSERT_TRUE(server->ok()) << server->error;
        odbc = new qvtest::OdbcConfig();
        // The port is read from the running server, which is why the server must be started before
        // the data source is written.
        odbc->addDataSource("qvtest", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)}});
        odbc->install();
    }
    static void TearDownTestSuite()
    {
        // Torn down in the reverse order of setup: the data source that names the server's port
        // goes before the server itself.
        delete odbc;
        delete server;
        odbc = nullptr;
        server = nullptr;
    }
    // A quiet session as sys that reads input from standard input.
    static ProgramResult run(const std::string &input, const std::vector<std::string> &env = {})
    {
        std::vector<std::string> full_env = {"NRV", "BRENVIK_COPYRIGHT_MESSAGE", "QV_LOGIN_VERBOSE"};
        full_env.insert(full_env.end(), env.begin(), env.end());
        // No file argument is given, so the commands come from standard input. Each call is a new
        // process and a new login: settings, variables and the query counter start afresh.
        return run_program(qvsubmit_binary(), {"-q", "-s", "qvtest", "sys", "-p", "secret"}, input, full_env);
    }
    static qvts::TestServerProcess *server;
    static qvtest::OdbcConfig *odbc;
};

qvts::TestServerProcess *Reports::server = nullptr;
qvtest::OdbcConfig *Reports::odbc = nullptr;

// Counts overlapping matches too, since the search resumes one character further on: "|||" holds
// "||" twice.
size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The statements are ordered so that each count is known: the first update matches nothing, the
// second changes both rows (5 to 6 and 7 to 8), and the last delete and select find no row with b
// = 0.
TEST_F(Reports, DefaultLayoutAndRowCounts)
{
    ProgramResult r = run("create table rpt (a char(3), b integer);\n"
                          "insert into rpt values ('ab', 5);\n"
                          "select a, b from rpt;\n"
                          "update rpt set b = 6 where b = 99;\n"
                          "insert into rpt values ('cd', 7);\n"
                          "update rpt set b = b + 1;\n"
                          "delete from rpt where b = 0;\n"
                          "select a from rpt where b = 0;\n"
                          "drop table rpt;\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Columns are padded to a fixed width: 3 for char(3), and 11 for an integer, enough for a sign
    // and ten digits.
    EXPECT_NE(r.out.find("A  |          B\nab |          5\n"), std::string::npos) << r.out;
    // The number is the statement's place in the session: create is 1, the first insert 2 and this
    // select 3.
    EXPECT_NE(r.out.find("Query           3                1 row     ----"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Query           2       1 Row Inserted     ----"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     No Rows  Updated     ----"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      2 Rows  Updated     ----"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     No Rows  Deleted     ----"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("             No Rows.     ----"), std::string::npos) << r.out;
    // A failed statement prints its retcode, so its absence shows that all nine statements worked.
    EXPECT_EQ(r.out.find("retcode"), std::string::npos) << r.out;
}

// The setting is sent on a line before the query. The expected text is searched for within the
// output, so it need not cover all of it.
struct FormatCase {
    const char *setting;
    const char *query;
    const char *expected;
};

TEST_F(Reports, SixFormats)
{
    const std::string from = " from sys.oxa_system";
    // The default cuts the heading LONGNAME to the column's width of 3, while wide widens the
    // column to the 8 letters of the name. Vertical prints one column per line and keeps the
    // value's trailing blank. Hex shows two bytes per character, low byte first, so AB becomes
    // 41004200. Narrow leaves one character of 'abc' and counts one truncation. In ascii96 the tab
    // from chr(9) comes out as a question mark.
    const FormatCase cases[] = {
        {"set format;", "select cast('ab' as char(3)) as longname, 5 as b",
         "LON|          B\nab |          5\n"},
        {"set format wide;", "select cast('ab' as char(3)) as longname, 5 as b",
         "LONGNAME|          B\nab      |          5\n"},
        {"set format vertical;", "select cast('ab' as char(3)) as longname, 5 as b",
         "LON|ab \nB  |          5\nQuery"},
        {"set format hex;", "select cast('AB' as char(2)) as c, 5 as b", "C   |          B\n|41004200|          5\n"},
        {"set format narrow;", "select cast('abc' as char(3)) as c, 5 as b",
         "C|          B\na|          5\nTruncation occurred 1 times\n"},
        {"set format ascii96;", "select cast('x' || chr(9) || 'y' as varchar(3)) as c", "C\nx?y\n"},
    };
    for (const FormatCase &c : cases) {
        // A session for each case keeps one format from carrying over into the next.
        ProgramResult r = run(std::string(c.setting) + "\n" + c.query + from + ";\n");
        EXPECT_EQ(r.status, 0) << c.setting << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.setting << "\n" << r.out;
    }
}

TEST_F(Reports, NullsMaxRowsAndTheQueryHeader)
{
    const std::string dir = qvtest::make_scratch_folder("qvsubmit_rows_");
    std::string rows = std::string(dir) + "/rows.txt";
    // The three selects are the only statements that advance the query counter; the set commands
    // between them do not. That is why the last select is number 3 both in the row count line and
    // in the header in the file.
    ProgramResult r = run("select cast(null as varchar(4)) as n, 1 as one from sys.oxa_system;\n"
                          "set maxrows 2;\n"
                          "select id from sys.oxa_table;\n"
                          "set maxrows 0;\n"
                          "set qname Mine;\n"
                          "set output rows " + rows + ";\n"
                          "select 'in file' as t from sys.oxa_system;\n"
                          "set output rows stdout;\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The null marker is six characters in a column four wide: it is printed whole and pushes the
    // break to the right instead of being cut.
    EXPECT_NE(r.out.find("N   |        ONE\n<null>|          1\n"), std::string::npos) << r.out;
    // A result stopped by maxrows is marked as such, so it can be told from one that really has
    // two rows.
    EXPECT_NE(r.out.find("2 rows(max)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Mine            3                1 row"), std::string::npos) << r.out;
    std::string text = qvtest::read_file(rows);
    // The query header goes to the rows file together with the rows, and carries the name given by
    // set qname in place of Query.
    EXPECT_EQ(text.rfind("** Mine           3 ** select 'in file' as t from sys.oxa_system\n", 0), 0u) << text;
    EXPECT_NE(text.find("in file"), std::string::npos) << text;
    // The folder can be removed only once it is empty, so the file goes first.
    unlink(rows.c_str());
    rmdir(dir.c_str());
}

// Both rules are checked against the same failing select: exit ends the session with the given
// status before the next statement, and continue success lets two failures pass with status 0.
TEST_F(Reports, WheneverSqlErrorExitEndsTheSession)
{
    ProgramResult r = run("whenever sqlerror exit 4;\n"
                          "select * from no_such_table;\n"
                          "select 'after' from sys.oxa_system;\n");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("retcode = -1 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("after"), std::string::npos) << r.out;

    ProgramResult quiet = run("whenever sqlerror continue success;\n"
                              "select * from no_such_table;\nselect * from no_such_table;\n");
    EXPECT_EQ(quiet.status, 0) << quiet.out << quiet.err;
}

TEST_F(Reports, ErrorVariablesAndTheLastErrorDisplay)
{
    // The misspelt word can be taken as a name for the column, so the error is placed at the word
    // after it: the s of sys is character 14 of the command, and the marker stands after 14
    // characters.
    ProgramResult r = run("select 1 frm sys.oxa_system;\n"
                          "show err;\n"
                          "if SQLState != OK select cast($SQLStateStr as char(5)) as s, cast($NRVerrorStr as char(6)) as e from sys.oxa_system;\n");
    // The server's offset counts from 1: the marker follows the character it names.
    EXPECT_NE(r.out.find("Last command:\nselect 1 frm s<<<<<ys.oxa_system\n"), std::string::npos) << r.out;
    // The condition comes after show err, so this also shows that displaying the error does not
    // clear the variables. The casts give the text columns fixed widths of 5 and 6.
    EXPECT_NE(r.out.find("\n37000|CI2012\n"), std::string::npos) << r.out;
}

TEST_F(Reports, ResultVariablesAndConditions)
{
    // Col2 is the second column of the result just fetched. The select run by the first condition
    // also returns one row, so NumRows is 1 at the second condition whichever result it refers to.
    ProgramResult r = run("select 'v1' as a, 42 as b from sys.oxa_system;\n"
                          "if Col2 = 42 select 'matched' as m from sys.oxa_system;\n"
                          "if NumRows > 1 select 'wrong' as m from sys.oxa_system;\n");
    EXPECT_NE(r.out.find("\nmatched\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("wrong\n"), std::string::npos) << r.out;
}

TEST_F(Reports, FunctionKeysRun)
{
    // Each key is typed as a line of its own, and $f6 is run both with its default and with an
    // argument. The keys run as ordinary queries, so a broken one would show up as a retcode.
    ProgramResult r = run("$f1\n$f2\n$f3\n$f4\n$f5\n$f6\n$f6 sys\n$f7\n$f8\n$f0\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("retcode"), std::string::npos) << r.out;
    for (const char *header : {"Disk GB  |Used GB", "RAM GB   |Used GB", "MPID   |CLID|Disk Status", "Slab |Slab GB",
                               "Session |User", "Table Name", "Image Name", "Used Slabs", "System ID"})
        EXPECT_NE(r.out.find(header), std::string::npos) << header << "\n" << r.out;
    EXPECT_NE(r.out.find("_Total"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<dropped #999999>"), std::string::npos) << r.out;

    // The key's argument replaces its default.
    ProgramResult odbc_only = run("$f6 odbc\n");
    // One table from the named schema must be listed and one from SYS must not: had the argument
    // been added to the default, both would appear.
    EXPECT_NE(odbc_only.out.find("ODBC.OXA_TYPEINFO3"), std::string::npos) << odbc_only.out;
    EXPECT_EQ(odbc_only.out.find("SYS.OXA_TABLE"), std::string::npos) << odbc_only.out;
}

// The catalog reports hide some columns (width 0): a hidden column is
// neither printed nor separated, so no line carries two breaks in a row. The
// break stands before every shown column but the result's first: these
// reports hide their first column, and their lines start with the break.
TEST_F(Reports, ShowListsTablesAndColumns)
{
    ProgramResult r = run("create table shw (id integer, label varchar(10));\n"
                          "create index shw_ix on shw (label);\n"
                          "show tables;\n"
                          "show columns shw;\n"
                          "show sys.shw;\n"
                          "show statistics shw;\n"
                          "show tstats shw;\n"
                          "drop table shw;\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Completes a three-letter name to the column width of 32: 3 letters and 29 blanks. It serves
    // for both SYS and SHW.
    const std::string pad32 = std::string(29, ' ');
    EXPECT_NE(r.out.find("\n|TABLE_SCHEM                     |TABLE_NAME                      |TABLE_TYPE"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n|SYS" + pad32 + "|SHW" + pad32 + "|TABLE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n|SYS" + pad32 + "|SHW" + pad32 + "|ID "), std::string::npos) << r.out;
    // The two matches come from show columns shw and show sys.shw, which print the same column
    // report. The index on label also puts that column into the statistics, but not in this
    // position on the line.
    EXPECT_EQ(count(r.out, "\n|SYS" + pad32 + "|SHW" + pad32 + "|LABEL"), 2u) << r.out;
    // The overlapping count matters here: two hidden columns side by side would leave three
    // breaks, and those are found as well.
    EXPECT_EQ(count(r.out, "||"), 0u) << r.out;
    // Every line of the four reports, headings and rows, starts with the
    // break: show tables, show columns (twice), show statistics.
    EXPECT_EQ(count(r.out, "\n|TABLE_SCHEM "), 4u) << r.out;
    // show tstats shows its first column: no break before it.
    EXPECT_NE(r.out.find("\nNAME        |NAME              |SEQ|"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSYS         |SHW               |  0|"), std::string::npos) << r.out;
}

TEST_F(Reports, EditRunsTheEditorWithoutAShell)
{
    // EDITOR holds a program and its arguments, so the value has to be split into words and not
    // taken as one path. sed changes the file in place, and the edited statement then runs without
    // a further command: the row changes from abc to xyz.
    ProgramResult r = run("select 'abc' as t from sys.oxa_system;\nedit;\n", {"EDITOR=sed -i s/abc/xyz/"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nxyz\n"), std::string::npos) << r.out;

    // The program false does nothing but exit with status 1. The failure is reported on standard
    // error and makes the session itself end with status 1.
    ProgramResult failed = run("select 'abc' as t from sys.oxa_system;\nedit;\n", {"EDITOR=false"});
    EXPECT_NE(failed.err.find("Shell command failed with status 1\n"), std::string::npos) << failed.err;
    EXPECT_EQ(failed.status, 1) << failed.out;
}

TEST_F(Reports, IncludesLabelsAndStopOnError)
{
    std::string inner = odbc->path("inner.sql"), stop = odbc->path("stop.sql");
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before the tool starts. Its last select stands after endinclude and must not run.
    std::ofstream(inner) << "select 'included' as s from sys.oxa_system;\nendinclude;\nselect 'never' as s from "
                            "sys.oxa_system;\n";
    // With stopiferror on, the failing select hands control to standard input; the select after it
    // shows whether the script is resumed.
    std::ofstream(stop) << "set mode stopiferror on;\nselect * from no_such_table;\n"
                           "select 'script goes on' as s from sys.oxa_system;\n";
    // The goto passes over input until the label later, and the if command carries a label of its
    // own between condition and statement. The last line is typed while the second script is
    // interrupted, and the end of the input lets that script go on.
    ProgramResult r = run("include " + inner + ";\n"
                          "goto later;\n"
                          "select 'skipped' as s from sys.oxa_system;\n"
                          "later:;\n"
                          "n=3;\n"
                          "if $n >= 3 ok: select 'labelled and true' as s from sys.oxa_system;\n"
                          "include " + stop + ";\n"
                          "select 'typed after the error' as s from sys.oxa_system;\n");
    EXPECT_NE(r.out.find("\nincluded\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("never"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nlabelled and true\n"), std::string::npos) << r.out;
    // The failing script reads standard input, then goes on.
    size_t switched = r.out.find("'Include'ing stdin\n");
    size_t typed = r.out.find("\ntyped after the error\n");
    size_t goes_on = r.out.find("\nscript goes on\n");
    EXPECT_NE(switched, std::string::npos) << r.out;
    EXPECT_LT(switched, typed) << r.out;
    // This check is needed besides the order: npos is the largest size_t, so a missing line would
    // still pass as coming after the typed one.
    EXPECT_NE(goes_on, std::string::npos) << r.out;
    EXPECT_LT(typed, goes_on) << r.out;
    // The failed select sets the exit status even though the session ran to its end, as no
    // whenever rule says otherwise.
    EXPECT_EQ(r.status, 1) << r.out;

    // A file that is missing and a directory, which opens but cannot be
    // read, are the same OS error.
    for (const std::string &name : {odbc->path("missing.sql"), odbc->dir()}) {
        // The exit rule is set before the include, so the status tells this failure from an
        // ordinary error, which ends with 1.
        ProgramResult missing =
            run("whenever oserror exit 7;\ninclude " + name + ";\nselect 'not reached' as s from sys.oxa_system;\n");
        EXPECT_EQ(missing.status, 7) << name << missing.out;
        EXPECT_NE(missing.out.find("No such file on command 'include' at or before '" + name + "'"),
                  std::string::npos)
            << missing.out;
        EXPECT_EQ(missing.out.find("not reached"), std::string::npos) << missing.out;
    }
}

// Needs a pseudo-terminal, because the question after each vertical row is put to a person at a
// terminal; the other tests feed input through run_program and are not asked.
TEST_F(Reports, VerticalRowsAskAtATerminal)
{
    PtySession t(qvsubmit_binary(), {"-q", "-s", "qvtest", "sys", "-p", "secret"}, {"NRV"});
    ASSERT_TRUE(t.started());
    t.send("set format vertical;\r");
    t.send("select cast('first' as char(6)) as w from sys.oxa_system union all select 'second' from sys.oxa_system;\r");
    // The value is padded to char(6), hence the blank after first, and the terminal turns each
    // line end into a carriage return and a line feed.
    ASSERT_TRUE(t.expect("W|first \r\nQuit or Continue? ")) << t.output();
    t.send("q\r");
    // Waiting for the row count first makes the next check meaningful: before the report has
    // ended, the second row could be absent merely because it had not arrived yet.
    ASSERT_TRUE(t.expect("1 row")) << t.output();
    EXPECT_EQ(t.output().find("W|second"), std::string::npos) << t.output();
    t.send("quit 0;\r");
    EXPECT_EQ(t.wait(), 0) << t.output();
}

// These runs need no server: -x gives one command and no connection is asked for. The whole output
// is compared, so anything printed besides the usage text fails the test.
TEST(ReportsAlone, HelpOptionsPrintsTheUsageText)
{
    const std::string usage =
        "Usage: qvsubmit [/opt1 . . -optn] [file]\n\t-i[n]\tInteractive input. Use -IN for non ANSI.\n\t-s s u\t"
        "Specify server and user for connection\n\t-p pwd\tPassword for connection\n\t-r n\tSpecify maximum rows\n"
        "\t-n\tSpecify maximum rows of 1\n\t-x cmd\tExecute a single command\n\t-g\tAcquire a global lock for a "
        "session\n\t-l [n [i]]\tRetry on lock timeout n times at interval i secs\n\t-q\tQuiet mode (reduced "
        "output)\n\tfile\tProcess commands from file\n";
    // The topic can be shortened as far as opt, and a question mark stands for help. The single
    // letter o is not enough and brings up the help index instead.
    for (const char *command : {"help opt", "help opti", "help options", "? opti"}) {
        ProgramResult r = run_program(qvsubmit_binary(), {"-q", "-x", command}, "", {"NRV"});
        EXPECT_EQ(r.out, usage) << command;
    }
    ProgramResult index = run_program(qvsubmit_binary(), {"-q", "-x", "help o"}, "", {"NRV"});
    EXPECT_EQ(index.out.rfind("For help on help (this display)", 0), 0u) << index.out;
    // Topics are separated by a blank line when nobody can be asked to go on.
    ProgramResult all = run_program(qvsubmit_binary(), {"-q", "-x", "help all"}, "", {"NRV"});
    EXPECT_NE(all.out.find("type 'help all;'\n\nAll commands"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("is taken as 255.\n\n"), std::string::npos) << all.out;
}

// A command of megabytes is split into words only as far as its class
// needs: memory stays within a small multiple of its size (it was sixty
// times, and time grew with the square of the words).
TEST(ReportsAlone, ALongCommandCostsASmallMultipleOfItsSize)
{
    std::string command = "insert into t values (1";
    // Appends values until the command reaches 4 MiB. Taking each value from the current length
    // varies the numbers without keeping a counter.
    while (command.size() < (4u << 20))
        command += ", " + std::to_string(command.size() % 1000);
    command += ");\n";
    // No quarantine of freed memory: what is measured is what is held.
    std::vector<std::string> env = {"NRV", "BRENVIK_COPYRIGHT_MESSAGE=off", "ASAN_OPTIONS=quarantine_size_mb=0"};
    // The same insert with a single value is the baseline: it must give the same output and
    // status, and subtracting its peak removes what the program uses whatever the command's
    // length.
    ProgramResult small = run_program(qvsubmit_binary(), {"-q"}, "insert into t values (1);\n", env);
    ProgramResult big = run_program(qvsubmit_binary(), {"-q"}, command, env);
    EXPECT_EQ(big.out, small.out);
    EXPECT_EQ(big.status, small.status);
    long grown_kb = big.peak_kb - small.peak_kb;
    // The command is about 4096 kB, so the growth must stay below 8 times that, 32768 kB.
    EXPECT_LT(grown_kb, 8 * long(command.size() / 1024)) << "peak " << big.peak_kb << " kB against " << small.peak_kb;
}

// Reads the size of the fetch requests from the server's log of the traffic, since the tool's
// output does not show how many rows it asks for at a time.
TEST(ReportsAlone, FetchArrayGrowsToItsLimit)
{
    const std::string dir = qvtest::make_scratch_folder("qvsubmit_fetch_");
    std::string log = std::string(dir) + "/hex.log";
    ProgramResult r;
    {
        // The inner block ends the server before the log is read, so the file is no longer being
        // written to.
        qvts::TestServerProcess server({"--sys-password", "secret", "--hex-log", log});
        ASSERT_TRUE(server.ok()) << server.error;
        qvtest::OdbcConfig odbc;
        odbc.addDataSource("qvtest", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server.port)}});
        odbc.install();
        // The recursive query makes a million rows without a table to fill first, and row output
        // is switched off so that they are not printed.
        r = run_program(qvsubmit_binary(), {"-q", "-s", "qvtest", "sys", "-p", "secret"},
                        "set out row off;\nwith recursive c(x) as (select 1 union all select x + 1 from c where x < "
                        "1000000) select x from c;\n",
                        {"NRV"});
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("No Rows."), std::string::npos) << r.out;
    // Fetch requests of the cursor: an invocation that asks for a number of
    // rows. The number grows with the array and the requests stay few.
    std::ifstream in(log);
    std::string line;
    int fetches = 0;
    long largest = 0;
    const std::string marker = " AB 80 80 01 ";
    while (std::getline(in, line)) {
        if (line.find(" C->S ") == std::string::npos)
            continue;
        size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        // The request is picked apart octet by octet after the marker. A line that ends too early
        // leaves these strings empty, so the comparison below passes over it.
        std::istringstream octets(line.substr(at + marker.size()));
        std::string handle, a1, b80, b80b, length;
        octets >> handle >> a1 >> b80 >> b80b >> length;
        if (a1 != "A1" || b80b != "80")
            continue;
        long rows = 0;
        int n = std::stoi(length, nullptr, 16);
        for (int i = 0; i < n; ++i) {
            std::string octet;
            octets >> octet;
            // Builds the number from its octets, highest first. With the length 02 and the octets
            // 19 00, rows becomes 25 and then 25 * 256 + 0 = 6400.
            rows = rows * 256 + std::stol(octet, nullptr, 16);
        }
        ++fetches;
        largest = std::max(largest, rows);
    }
    // The two limits belong together. At 6400 rows a request, a million rows take 157 requests,
    // which leaves 42 below the limit of 200 for the smaller ones while the array grows. A fixed
    // array of 1000 rows would need 1000 requests.
    EXPECT_GE(largest, 6400) << fetches;
    EXPECT_LT(fetches, 200) << largest;
    unlink(log.c_str());
    rmdir(dir.c_str());
}

}  // namespace
