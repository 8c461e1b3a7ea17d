// qvunloader against qvtestserver: text with a header row, NRB and
// compressed NRB, the log and its figures, a failed set-up that leaves the
// old file alone, and appending; text that reads back through the loader,
// a server that dies, runs that are interrupted and logs that cannot be
// written.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "apps/qvloader/bulk_tool_e2e.h"

namespace {

using namespace bulktool;
using bulke2e::Conn;

// Takes the arguments by value and puts the login in front, so a test names just what it is about.
// Tests that need another server or a wrong password write out their own login.
std::vector<std::string> with_login(std::vector<std::string> args)
{
    args.insert(args.begin(), {"-s", "qv", "-u", "sys", "-p", "sys"});
    return args;
}

// Fills UT1 once for the suite. The tests compare output byte for byte and rely on these three
// rows, so a test that has to change data should use a table of its own, as the loader round trip
// does.
class Qvunloader : public ToolTest {
protected:
    static void SetUpTestSuite()
    {
        // If the shared set-up failed there is no server to fill, and connecting would just add a
        // second failure.
        if (!tool_world().error.empty())
            return;
        Conn c;
        ASSERT_TRUE(c.exec("create table UT1 (ID INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2), D DATE)"));
        ASSERT_TRUE(c.exec("insert into UT1 values (1, 'alpha', 12.5, DATE'2020-01-31')"));
        // The comma in the value makes the text output quote it, and the NULL in the next row
        // shows as an empty field.
        ASSERT_TRUE(c.exec("insert into UT1 values (2, 'be,ta', -3.25, DATE'1999-12-31')"));
        ASSERT_TRUE(c.exec("insert into UT1 values (3, NULL, 0, DATE'2024-02-29')"));
    }
};

TEST_F(Qvunloader, WritesTextWithAHeaderRowAndReportsOnTheLog)
{
    std::string out = path("ut1.csv");
    // The table is named in lower case on purpose: the tool has to fold it to "UT1" before quoting
    // it, since a quoted lower-case name would be a different identifier.
    tooltest::Result r = run("qvunloader", with_login({"--no-progress", "--include-header", "-o", out, "-t", "ut1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::read_file(out),
              "ID,NAME,AMOUNT,D\n1,alpha,12.50,2020-01-31\n2,\"be,ta\",-3.25,1999-12-31\n3,,0.00,2024-02-29\n");
    EXPECT_EQ(r.out, "");
    // The bytes are those of the records, 25 + 27 + 19 = 71; the 17 bytes of the header line are
    // not counted, nor is the header among the 3 records.
    EXPECT_EQ(r.err, "Connected to qv as user sys\n"
                     "          71 bytes\n"
                     "           3 records exported\n"
                     "\nUnload completed successfully.\n");
    // The table name went to the server as quoted identifiers.
    EXPECT_NE(tooltest::read_file(tool_world().log).find("select * from \"UT1\""), std::string::npos);

    // -v shows the format string; a query goes to standard output as given,
    // with the log on a file and the timings.
    std::string log = path("ut1.log");
    r = run("qvunloader", with_login({"-v", "--no-progress", "--show-timings", "-f", "|", "-l", log,
                                      "select NAME from UT1 where ID < 3 order by ID"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // With | as separator the comma in be,ta needs no quotes, unlike in the first run.
    EXPECT_EQ(r.out, "alpha\nbe,ta\n");
    std::string text = tooltest::read_file(log);
    EXPECT_NE(text.find("Format string generated: "), std::string::npos) << text;
    // The time varies, so just its form is checked: seconds with two decimals on a line of their
    // own.
    EXPECT_TRUE(std::regex_search(text, std::regex("\nTime taken: [0-9]+\\.[0-9][0-9]s\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\nUnload completed successfully.\n$"))) << text;
}

TEST_F(Qvunloader, WritesNrbAndCompressedNrb)
{
    // Both formats begin with the same four characters and differ in the fifth byte, 3 for plain
    // and 5 for compressed.
    for (const auto &[mode, version] : {std::pair<std::string, char>{"-w", 3}, {"--compressed", 5}}) {
        SCOPED_TRACE(mode);
        std::string out = path("ut1" + mode + ".nrb");
        tooltest::Result r = run("qvunloader", with_login({"-q", mode, "-o", out, "-t", "UT1"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string dump = tooltest::read_file(out);
        // Checked before the prefix is compared, so that an empty or cut-off file is reported as
        // such.
        ASSERT_GE(dump.size(), 8u);
        EXPECT_EQ(dump.substr(0, 5), std::string("QV7 ") + version);
    }
    // A header row belongs to text only: the set-up fails, and the file
    // that was there stays as it was.
    std::string kept = path("ut1-kept.nrb");
    // The earlier contents let the test see whether the target was touched, which a file that did
    // not exist could not show.
    tooltest::write_file(kept, "old contents");
    tooltest::Result r = run("qvunloader", with_login({"--no-progress", "--include-header", "-w", "-o", kept, "-t", "UT1"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("[ERROR] column name header only available for CSV-like formats\n\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("exported"), std::string::npos);
    EXPECT_EQ(tooltest::read_file(kept), "old contents");
}

TEST_F(Qvunloader, AppendsAndShowsProgressOnStandardError)
{
    // The file starts with a line of its own, so that an overwritten file can be told from an
    // appended one.
    std::string out = path("ut1-append.csv");
    tooltest::write_file(out, "0,zero,,\n");
    tooltest::Result r = run("qvunloader", with_login({"-a", "-P", "-o", out, "select * from UT1 where ID = 1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::read_file(out), "0,zero,,\n1,alpha,12.50,2020-01-31\n");
    // The progress line is written again and again, so the last one is looked for. It is padded to
    // 79 characters, and the carriage return and line ends come right after it.
    size_t line = r.err.rfind("           1 record out");
    // Has to be an ASSERT: with npos, line + 79 would wrap round to 78 and the next check would
    // read an unrelated place.
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(line + 79, 3), "\r\n\n") << r.err;
    // -q after -P switches the line off again; -P after -q on.
    r = run("qvunloader", with_login({"-P", "-q", "-o", out, "-t", "UT1"}));
    // The later of the two options wins, and -q silences the rest of the log too, so nothing at
    // all is left on standard error.
    EXPECT_EQ(r.err, "");
    r = run("qvunloader", with_login({"-q", "-P", "-o", out, "-t", "UT1"}));
    EXPECT_NE(r.err.find("records out"), std::string::npos);
}

TEST_F(Qvunloader, LogsToStandardOutputWhenTheDataGoToAFile)
{
    // The same -l - is refused when the data also go to standard output; with -o naming a file the
    // log may have the stream to itself.
    std::string out = path("ut1-log.csv");
    tooltest::Result r = run("qvunloader", with_login({"--no-progress", "-l", "-", "-o", out, "-t", "UT1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("           3 records exported\n"), std::string::npos) << r.out;
}

TEST_F(Qvunloader, AFailedQueryIsReportedAndEndsWithOne)
{
    tooltest::Result r = run("qvunloader", with_login({"--no-progress", "select * from NO_SUCH_TABLE"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The offset counts from 1: "select * from " is 14 characters long, so the table name starts
    // at 15. The unqualified name is looked up in the schema of the user, hence SYS.
    EXPECT_EQ(r.err, "Connected to qv as user sys\n"
                     "[SQL ERROR] unable to prepare query\n"
                     "    CI3013: Table SYS.NO_SUCH_TABLE does not exist, offset 15\n\n");
    // A wrong password ends it before anything is written.
    r = run("qvunloader", {"-s", "qv", "-u", "sys", "-p", "wrong", "-t", "UT1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(Qvunloader, AnOutputThatCannotBeWrittenEndsWithOne)
{
    // /dev/full takes the open and refuses the bytes.
    tooltest::Result r = run("qvunloader", with_login({"--no-progress", "-o", "/dev/full", "-t", "UT1"}));
    // So little data may sit in a buffer until the end, and the error can then come as late as the
    // last flush. The figures and the success line must therefore wait until the output is known
    // to be written.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("exported"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unload completed successfully."), std::string::npos) << r.err;
}

TEST_F(Qvunloader, NaiveDelimitingWritesTextTheLoaderReadsBack)
{
    // Values that hold the separator, the quote and line ends come back as
    // they were, with the default separator and another one.
    Conn c;
    ASSERT_TRUE(c.exec("create table UN1 (ID INTEGER, S VARCHAR(40))"));
    ASSERT_TRUE(c.exec("create table UN2 (ID INTEGER, S VARCHAR(40))"));
    ASSERT_TRUE(c.exec("insert into UN1 values (1, 'a,b'), (2, 'say \"hi\"'), (3, 'line' || chr(10) || 'feed'), "
                       "(4, 'cr' || chr(13) || 'here'), (5, '\"quoted\"'), (6, 'semi;colon'), (7, 'plain'), "
                       "(8, '\"')"));
    // The length is queried along with the text, so that a lost or doubled line end shows as a
    // different number too.
    const std::string original = c.query("select ID, S, length(S) from UN1 order by ID");
    // A failed query yields the text ERROR. Without this check two failing queries would compare
    // equal below.
    ASSERT_NE(original, "ERROR");
    // An empty list means the default comma. 'a,b' needs quoting in the first pass and
    // 'semi;colon' in the second, and both tools get the same separator.
    for (const std::vector<std::string> &separator : {std::vector<std::string>{}, {"-f", ";"}}) {
        SCOPED_TRACE(joined(separator));
        std::string out = path("un1.csv");
        std::vector<std::string> args = {"-q", "-N", "-o", out};
        args.insert(args.end(), separator.begin(), separator.end());
        args.push_back("select * from UN1 order by ID");
        tooltest::Result r = run("qvunloader", with_login(args));
        ASSERT_EQ(r.status, 0) << r.err;
        // UN2 is loaded in both passes, and each must end with exactly the original eight rows.
        // That holds only if the load with -d replaces what the pass before left there.
        std::vector<std::string> load = {"-s", "qv", "-u", "sys", "-p", "sys", "-q", "-d"};
        load.insert(load.end(), separator.begin(), separator.end());
        load.insert(load.end(), {"UN2", out});
        r = run("qvloader", load);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(c.query("select ID, S, length(S) from UN2 order by ID"), original) << tooltest::read_file(out);
    }
}

TEST_F(Qvunloader, AServerThatDiesHalfWayIsReported)
{
    std::string fixture = path("dying.sql");
    {
        std::ofstream f(fixture);
        f << "create table DYING (ID INTEGER, S VARCHAR(100));\n"
          << "insert into DYING values (0, '" << std::string(80, 'x') << "');\n";
        // Each statement doubles the table and shifts the IDs by the rows already there, so they
        // stay distinct: 17 rounds give 2^17 = 131072 rows. At more than 80 bytes each that is
        // over 10 MB, enough to still be under way when the first progress line appears.
        for (int i = 0; i < 17; ++i)
            f << "insert into DYING select ID + " << (1 << i) << ", S from DYING;\n";
    }
    // Killed, it cannot remove a database of its own: this one goes with the
    // test's files.
    qvts::TestServerProcess dying({"--fixture", fixture, "--db", path("dying.db")});
    ASSERT_TRUE(dying.ok()) << dying.error;
    // A connection string in braces takes the place of a data source name; it starts from qv and
    // sets another address and port, which spares a separate data source for this server.
    std::string server = "{DSN=qv;ServerAddress=127.0.0.1;ServerPort=" + std::to_string(dying.port) +
                         ";SSLEnabled=N;UID=sys;PWD=sys}";
    std::string out = path("dying.csv");
    bool halfway = false;
    tooltest::Started started = start_half_way(
        "qvunloader", {"-s", server, "-u", "sys", "-P", "-o", out, "-t", "DYING"}, " records out", &halfway);
    // SIGKILL gives the server no chance to end the connection in an orderly way, so the tool
    // meets a broken link in the middle of fetching.
    kill(dying.pid, SIGKILL);
    tooltest::Result r = tooltest::finish(started);
    // Checked after finish(), so that the tool has been waited for even when it never got half
    // way.
    ASSERT_TRUE(halfway) << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("[ODBC ERROR] unable to fetch from export statement\n    08S01 Communication link failure\n\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Unload completed successfully."), std::string::npos) << r.err;
    // A failed unload must leave neither a cut-off file under the final name nor the hidden part
    // file beside it.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(path(".dying.csv.part")));
}

TEST_F(Qvunloader, AnInterruptedUnloadLeavesTheOldFileAndNothingElse)
{
    Conn c;
    make_big_table(c, "UBIG", 17);
    // A folder of its own, because the checks below compare its entire listing.
    std::string dir = path("interrupted");
    mkdir(dir.c_str(), 0700);
    std::string target = dir + "/t.csv";
    // The long run is interrupted once its progress text appears; the short query supplies the
    // three lines that the file holds afterwards. The loop below depends on those contents.
    expect_interrupted_runs_leave_the_old_file("qvunloader", dir, with_login({"-P", "-o", target, "-t", "UBIG"}),
                                               " records out",
                                               with_login({"-q", "-o", target,
                                                           "select ID from UBIG where ID < 3 order by ID"}),
                                               "0\n1\n2\n");

    // Runs that fail after the new file was begun leave nothing either.
    const std::vector<std::string> failing[] = {
        {"-q", "-o", target, "select * from NO_SUCH_TABLE"},
        {"-q", "-l", dir + "/no/such/folder/log", "-o", target, "-t", "UBIG"},
    };
    // One case fails at the query and the other at opening the log. In both, the target must keep
    // its three lines and be the one entry in the folder.
    for (const auto &args : failing) {
        SCOPED_TRACE(joined(args));
        tooltest::Result r = run("qvunloader", with_login(args));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(folder_listing(dir), "t.csv");
        EXPECT_EQ(tooltest::read_file(target), "0\n1\n2\n");
    }
}

TEST_F(Qvunloader, ALogThatCannotBeWrittenEndsWithOne)
{
    // /dev/full takes the open and refuses every line.
    std::string out = path("ut1-full-log.csv");
    tooltest::Result r = run("qvunloader", with_login({"--no-progress", "-l", "/dev/full", "-o", out, "-t", "UT1"}));
    // The status is 1 although the unload itself went through, because an incomplete log counts as
    // a failure too.
    EXPECT_EQ(r.status, 1);
    // With the log on a file, standard error holds nothing but this report, so the comparison is
    // exact.
    EXPECT_EQ(r.err, expand("%P: couldn't flush log file /dev/full: No space left on device\n", program("qvunloader")));
    // The data went where they were sent.
    EXPECT_EQ(tooltest::read_file(out),
              "1,alpha,12.50,2020-01-31\n2,\"be,ta\",-3.25,1999-12-31\n3,,0.00,2024-02-29\n");
}

} // namespace
