// qvexport against qvtestserver: CSV, a user-defined format and NRB, a
// local NRB file converted without a server, the version-downgrade
// warning shown only when a version was asked for, interrupted runs and a
// connection string's password out of the process list.
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include "apps/qvloader/bulk_tool_e2e.h"

namespace {

using namespace bulktool;
using bulke2e::Conn;

// The login goes in front because the callers' lists end with the file and the table or query,
// which have to stay last. /s takes two values, the server qv and the user sys.
std::vector<std::string> with_login(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/s", "qv", "sys", "/p", "sys"});
    return args;
}

// The tables are made once for the whole suite and shared by its tests, which only read them. A
// test that changed ET1 would break the exact file contents the others expect.
class Qvexport : public ToolTest {
protected:
    static void SetUpTestSuite()
    {
        // With an error recorded for the tool world, no connection is tried and no table is made.
        if (!tool_world().error.empty())
            return;
        Conn c;
        ASSERT_TRUE(c.exec("create table ET1 (ID INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2))"));
        ASSERT_TRUE(c.exec("insert into ET1 values (1, 'alpha', 12.5)"));
        // The comma inside the name shows whether a writer quotes its texts: it must not be taken
        // for a separator.
        ASSERT_TRUE(c.exec("insert into ET1 values (2, 'be,ta', -3.25)"));
        // EBIG is for the tests that catch an export while it is running. They wait for "Rows
        // read: 1000", so it needs well over 1000 rows.
        make_big_table(c, "EBIG", 17);
    }
};

TEST_F(Qvexport, WritesCsvAndShowsTheQueryItRan)
{
    std::string out = path("et1.csv");
    tooltest::Result r = run("qvexport", with_login({"/f", "csv", out, "select * from ET1 order by ID"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Texts are quoted, numbers are not, and each record ends in CR LF. 12.5 comes back as 12.50
    // because the column has two decimals.
    EXPECT_EQ(tooltest::read_file(out), "1,\"alpha\",12.50\r\n2,\"be,ta\",-3.25\r\n");
    EXPECT_NE(r.err.find("Connected to qv, user sys, exporting from \"select * from ET1 order by ID\" to " + out +
                         "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Rows read: 2\n"), std::string::npos) << r.err;
    // Naive delimiting, a separator and the column names reach the file.
    r = run("qvexport", with_login({"/ro", "/nd", "/cs", ";", "/icn", "/d", "/f", "CSV", out, "ET1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The second run writes to the same path, and comparing the whole content shows that nothing
    // of the first run is left. Without quotes be,ta still reads as one field, as the separator is
    // now a semicolon.
    EXPECT_EQ(tooltest::read_file(out), "ID;NAME;AMOUNT\r\n1;alpha;12.50\r\n2;be,ta;-3.25\r\n");
}

TEST_F(Qvexport, WritesAUserDefinedFormatThroughItsJob)
{
    // A job names its file and its format; the format's fields are fixed
    // widths.
    std::string out = path("et1.udf");
    Conn c;
    ASSERT_TRUE(c.exec("insert into OXA_FILE values ('FIXED', '" + out + "', 'FIX')"));
    ASSERT_TRUE(c.exec("insert into OXA_FILE_FORMAT values ('FIX', 0, 0, 0)"));
    // The widths are 4, 6 and 7, so a record takes 17 characters.
    ASSERT_TRUE(c.exec("insert into OXA_FIELD values ('FIX', 1, 'ID', 1, 0, 4, 0, 0, 0), "
                       "('FIX', 2, 'NAME', 1, 0, 6, 0, 0, 0), ('FIX', 3, 'AMOUNT', 1, 0, 7, 0, 0, 0)"));
    // The job is stored as FIXED and found by "fixed". Its row supplies the path of the file,
    // which is why the command line does not name one.
    tooltest::Result r = run("qvexport", with_login({"/ro", "fixed", "select * from ET1 order by ID"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The first record is "0001", "alpha " and "12.50  ". The number in ID is filled with zeros on
    // the left, the other two fields with blanks on the right, and no line end separates the
    // records.
    EXPECT_EQ(tooltest::read_file(out), "0001alpha 12.50  0002be,ta -3.25  ");
    r = run("qvexport", with_login({"/ro", "/d", "/lj", "fixed", "select * from ET1 order by ID"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // /lj changes only the ID field here, from "0001" to "1   ".
    EXPECT_EQ(tooltest::read_file(out), "1   alpha 12.50  2   be,ta -3.25  ");
    // The job tables belong to the server, not to this test, so its rows are taken out again.
    EXPECT_TRUE(c.exec("delete from OXA_FILE"));
    EXPECT_TRUE(c.exec("delete from OXA_FILE_FORMAT"));
    EXPECT_TRUE(c.exec("delete from OXA_FIELD"));
}

TEST_F(Qvexport, WritesNrbAndConvertsALocalNrbFile)
{
    std::string dump = path("et1.nrb");
    tooltest::Result r = run("qvexport", with_login({"/ro", "/b", "/f", "nrb", dump, "ET1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::read_file(dump).substr(0, 4), "QV7 ");
    EXPECT_NE(r.err.find("Bytes read: "), std::string::npos) << r.err;
    // The dump converted to CSV, without a table.
    std::string csv = path("et1-from-nrb.csv");
    // The table is named by /w and the input by /if, which leaves the CSV file as the only bare
    // argument.
    r = run("qvexport", with_login({"/ro", "/f", "csv", "/w", "ET1", "/if", dump, csv}));
    EXPECT_EQ(r.status, 0) << r.err;
    // These are the same bytes as the direct CSV export of ET1 gives, so the detour through NRB
    // loses nothing.
    EXPECT_EQ(tooltest::read_file(csv), "1,\"alpha\",12.50\r\n2,\"be,ta\",-3.25\r\n");
}

TEST_F(Qvexport, TheVersionDowngradeIsToldOnlyWhenAVersionWasAskedFor)
{
    // A server that writes NRB version 2 at most, reached by a connection
    // string that takes the data source and gives it another port.
    qvts::TestServerProcess old({"--nrb-version", "2"});
    ASSERT_TRUE(old.ok()) << old.error;
    std::string cs = "DSN=qv;ServerAddress=127.0.0.1;ServerPort=" + std::to_string(old.port) +
                     ";SSLEnabled=N;UID=sys;PWD=sys";
    {
        // V2T has to exist on the old server, so it is created over a plain ODBC connection opened
        // with the same string the exports use.
        SQLHENV env;
        SQLHDBC dbc;
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The ODBC version must be set before a connection handle is allocated, otherwise the
        // driver manager refuses that call.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        // A state is five characters and a terminating null. The buffers start out empty so that
        // the assertion can print them even if no diagnostic record is found.
        SQLCHAR state[6] = "", text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(rc))
            SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &length);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << state << " " << text;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)"create table V2T (I INTEGER)", SQL_NTS)));
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // ODBC wants the reverse order of creation: the statement goes first, then the connection
        // is closed, and only then are its handle and the environment freed.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    const struct {
        std::vector<std::string> version;
        bool told;
    } cases[] = {{{}, false}, {{"/3"}, true}};
    for (const auto &c : cases) {
        std::vector<std::string> args = {"/cn", cs, "/ro", "/b", "/f", "nrb", "/d"};
        // The version option, if there is one, goes before the file and the table. The first case
        // adds nothing, so the tool picks the version itself.
        args.insert(args.end(), c.version.begin(), c.version.end());
        args.insert(args.end(), {path("v2t.nrb"), "V2T"});
        tooltest::Result r = run("qvexport", args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 0);
        // The text must be there exactly when a version was asked for. The status is 0 both times:
        // falling back to version 2 is not an error.
        EXPECT_EQ(r.err.find("NRB version 3 requested, but server only supports version 2.") != std::string::npos,
                  c.told);
    }
}

TEST_F(Qvexport, AnInterruptedExportLeavesTheOldFileAndNothingElse)
{
    // In a folder of its own, a temporary file left behind by an interrupted run can be noticed.
    std::string dir = path("interrupted");
    mkdir(dir.c_str(), 0700);
    std::string target = dir + "/t.csv";
    // The first command line is the one to interrupt, once it has told of 1000 rows. The second is
    // a short export to the same target that runs to its end: ID < 3 gives the rows 0, 1 and 2.
    expect_interrupted_runs_leave_the_old_file(
        "qvexport", dir, with_login({"/pl", "/pf", "1000", "/d", "/f", "csv", target, "EBIG"}), "Rows read: 1000\n",
        with_login({"/n", "/d", "/f", "csv", target, "select ID from EBIG where ID < 3 order by ID"}),
        "0\r\n1\r\n2\r\n");
}

TEST_F(Qvexport, AConnectionStringKeepsItsPasswordOutOfTheProcessList)
{
    std::string target = path("ebig-cn.csv");
    tooltest::write_file(target, "old\n");
    bool halfway = false;
    tooltest::Started started = start_half_way(
        "qvexport", {"/cn", "DSN=qv;UID=sys;PWD=sys", "/pl", "/pf", "1000", "/d", "/f", "csv", target, "EBIG"},
        "Rows read: 1000\n", &halfway);
    // The arguments have to be read while the process lives. It is then stopped and collected
    // before the assertion on halfway, so a failure there leaves no child behind.
    std::string arguments = process_arguments(started.pid);
    kill(started.pid, SIGTERM);
    tooltest::Result r = tooltest::finish(started);
    ASSERT_TRUE(halfway) << r.err;
    // The length is given because the text holds null characters. It counts 1 + 3 + 1 for the
    // option between its nulls, 19 up to "PWD=", 3 for the blanked password, 1 for its terminator
    // and 4 for "/pl" with its null: 32.
    EXPECT_NE(arguments.find(std::string("\0/cn\0DSN=qv;UID=sys;PWD=\0\0\0\0/pl\0", 32)), std::string::npos)
        << arguments;
    // The search includes "PWD=" because sys alone is also the user name, which stays visible.
    EXPECT_EQ(arguments.find("sys;PWD=sys"), std::string::npos) << arguments;
}

TEST_F(Qvexport, AMessageFileThatCannotBeWrittenIsTold)
{
    // /dev/full takes the open and refuses the messages.
    std::string out = path("et1-full.csv");
    tooltest::Result r = run("qvexport", with_login({"/e", "/dev/full", "/ro", "/f", "csv", out, "ET1"}));
    // The export itself succeeds. A message file that cannot be written is told on standard error
    // and does not change the status.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to write error message file /dev/full\nError cause was: No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tooltest::read_file(out), "1,\"alpha\",12.50\r\n2,\"be,ta\",-3.25\r\n");
}

} // namespace
