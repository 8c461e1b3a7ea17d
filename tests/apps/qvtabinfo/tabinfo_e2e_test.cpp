// qvtabinfo against qvtestserver through unixODBC and the built driver.

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "apps/qvnrb2csv/run_tool.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// Runs statements as SYS through the Driver Manager.
void execute(const std::string &dsn, const std::vector<std::string> &statements)
{
    // The handles are local, so each call opens its own connection and leaves nothing open for the
    // next one once it has run to its end.
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The environment must be told its ODBC version before a connection handle is allocated from
    // it; the Driver Manager refuses the next call with a sequence error otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string connect = "DSN=" + dsn + ";UID=sys;PWD=sys";
    // ASSERT_TRUE in a void helper returns from the helper alone: a failed connection records a
    // fatal failure and skips the statements, while the caller carries on. SQL_DRIVER_NOPROMPT
    // means the string has to hold everything needed to connect.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)connect.c_str(), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)));
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    for (const std::string &s : statements) {
        // EXPECT rather than ASSERT, so one rejected statement is printed with its text and the
        // rest still run. Later statements may then fail as well, because they build on earlier
        // ones; the first text reported is the one to look at.
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)s.c_str(), SQL_NTS))) << s;
        // Closes any cursor the statement left open, so that the same handle can execute the next
        // one. A cursor still open would make that SQLExecDirect fail with an invalid cursor
        // state.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Handles go in the reverse order of their creation: a connection handle can be freed only
    // after SQLDisconnect, and the environment only after its connections.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The order matters: schemas come before their tables and tables before their rows. The sizes
// expected in the tests follow from these rows as rows * (record length + 4) + variable-width
// bytes. ORDERS gives 2 * (40 + 4) + 12 = 100 and WIDE gives 1 * (32 + 4) + 4 = 40, so a changed
// column or value changes several expected texts.
std::vector<std::string> sampleTables()
{
    std::vector<std::string> s = {
        "create schema SALES",
        "create table SALES.ORDERS (ID INTEGER, NAME VARCHAR(20), CODE CHAR(3), AMOUNT DECIMAL(10,2), D DATE, "
        "TS TIMESTAMP)",
        "insert into SALES.ORDERS values (1, 'abc', 'x', 1.5, DATE'2020-01-01', TIMESTAMP'2020-01-01 00:00:00')",
        "insert into SALES.ORDERS values (2, 'abcdefgh', 'y', 2.5, DATE'2020-01-02', TIMESTAMP'2020-01-02 "
        "00:00:00')",
        // Its name read as a pattern would also match ORDERXITEMS.
        "create table SALES.ORDER_ITEMS (ID INTEGER, QTY SMALLINT)",
        "create table SALES.ORDERXITEMS (A INTEGER, B INTEGER, C INTEGER)",
        "create table SALES.\"order_lower\" (ID INTEGER)",
        "create view SALES.V_ORDERS as select ID from SALES.ORDERS",
        "create table SALES.BIG (ID INTEGER, PAD CHAR(100))",
        "create table SALES.\"we\"\"ird\" (\"no\"\"te\" VARCHAR(10))",
        "create table SALES.WIDE (ID INTEGER, W CHAR(4) CHARACTER SET UTF32, V VARCHAR(8) CHARACTER SET UTF8)",
        "insert into SALES.WIDE values (1, 'ab', 'xyz')",
        "create schema OPS",
        "create table OPS.LOG (ID INTEGER)",
        "insert into SALES.\"we\"\"ird\" values ('12345')",
    };
    // Forty rows bring BIG above 1024 bytes, so that a scaled size appears. Its record is 4 + 100
    // + 4 = 108 bytes, hence 40 * (108 + 4) = 4480, and 4480 / 1024 = 4.375 prints as 4.38K.
    for (int i = 0; i < 40; ++i)
        s.push_back("insert into SALES.BIG values (" + std::to_string(i) + ", 'x')");
    return s;
}

// Holds two servers with the same tables, the second started with version 60100, for the whole
// suite. They are static because GoogleTest makes a new object for each test. The statement logs
// grow across tests, so a search for a text can also be met by an earlier test, and changes made
// to a server stay for the tests that follow.
class TabInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The configuration comes first because it supplies the paths of the two logs, which the
        // servers take as arguments when they start.
        odbc = new qvtest::OdbcConfig();
        log = odbc->path("statements.log");
        oldLog = odbc->path("old-statements.log");
        server = new qvts::TestServerProcess({"--log-statements", log});
        ASSERT_TRUE(server->ok()) << server->error;
        oldServer = new qvts::TestServerProcess({"--log-statements", oldLog, "--version", "60100"});
        ASSERT_TRUE(oldServer->ok()) << oldServer->error;
        // The data sources can be written only now, since the ports are known once the servers
        // run. Both have to be in place before install(), and execute() below connects by these
        // names.
        odbc->addDataSource("qv", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(server->port)},
                                   {"SSLEnabled", "N"}});
        odbc->addDataSource("old", {{"ServerAddress", "127.0.0.1"},
                                    {"ServerPort", std::to_string(oldServer->port)},
                                    {"SSLEnabled", "N"}});
        odbc->install();
        execute("qv", sampleTables());
        execute("old", sampleTables());
    }
    static void TearDownTestSuite()
    {
        // If the set-up stopped early, some pointers are still null, and delete does nothing on
        // those. The configuration goes last because the servers log to paths it handed out.
        delete server;
        delete oldServer;
        delete odbc;
    }
    // Puts the login in front of the test's own arguments and points unixODBC at the suite's files
    // through HOME, ODBCSYSINI and ODBCINI, so that data sources of the machine play no part. The
    // dsn goes to -s unchanged and may also be an address with a port, as one test below uses.
    static tooltest::Result run(const std::string &dsn, std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-s", dsn, "-u", "sys", "-p", "sys"});
        return tooltest::run(tooltest::tool_path("src/apps/qvtabinfo/qvtabinfo"), args,
                             {"NRV", "HOME=" + odbc->dir(), "ODBCSYSINI=" + odbc->dir(), "ODBCINI=" + odbc->path("odbc.ini")});
    }
    // Reads the whole log afresh, so a test has to call it after the run whose statements it looks
    // for.
    static std::string statements(const std::string &path) { return qvtest::read_file(path); }

    static qvtest::OdbcConfig *odbc;
    static qvts::TestServerProcess *server, *oldServer;
    static std::string log, oldLog;
};

// Null until SetUpTestSuite fills them, which TearDownTestSuite relies on after an incomplete
// set-up.
qvtest::OdbcConfig *TabInfo::odbc = nullptr;
qvts::TestServerProcess *TabInfo::server = nullptr;
qvts::TestServerProcess *TabInfo::oldServer = nullptr;
std::string TabInfo::log, TabInfo::oldLog;

TEST_F(TabInfo, ScaledAndByteSizes)
{
    // The order is by character code: X sorts before the underscore, so ORDERXITEMS precedes
    // ORDER_ITEMS, and lower-case names follow the upper-case ones. The view is measured like a
    // table: 2 * (8 + 4) = 24.
    tooltest::Result r = run("qv", {"sales.%"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   4.38K SALES.BIG (T)\n"
                     "     100 SALES.ORDERS (T)\n"
                     "       0 SALES.ORDERXITEMS (T)\n"
                     "       0 SALES.ORDER_ITEMS (T)\n"
                     "      24 SALES.V_ORDERS (V)\n"
                     "      40 SALES.WIDE (T)\n"
                     "       0 SALES.order_lower (T)\n"
                     "      24 SALES.we\"ird (T)\n");
    // -b prints plain bytes in a column 20 wide in place of the scaled 8, and -t adds the closing
    // sum, 4480 + 100 = 4580.
    r = run("qv", {"-b", "-t", "sales.big", "sales.orders"});
    EXPECT_EQ(r.out, "                4480 SALES.BIG (T)\n"
                     "                 100 SALES.ORDERS (T)\n"
                     "                4580 total\n");
}

TEST_F(TabInfo, VerboseLines)
{
    // An unquoted pattern is compared in upper case, so order_lower is found too. Empty tables
    // still have a record length: ORDER_ITEMS has 4 + 2, rounded up to 8 for the bitmap word,
    // which makes 12, while its size is 0 because it has no rows.
    tooltest::Result r = run("qv", {"-v", "sales.order%"});
    EXPECT_EQ(r.status, 0) << r.err;
    // VColSz rounds each value up to a multiple of 4 before summing: 'abc' counts 4 and 'abcdefgh'
    // counts 8, which gives 12 for ORDERS.
    EXPECT_EQ(r.out, "    Size RecSz         Rows   VColSz Name\n"
                     "     100    40            2       12 SALES.ORDERS (T)\n"
                     "       0    16            0        0 SALES.ORDERXITEMS (T)\n"
                     "       0    12            0        0 SALES.ORDER_ITEMS (T)\n"
                     "       0     8            0        0 SALES.order_lower (T)\n");
    // -b widens both the Size and the VColSz column, so the heading line has to change along with
    // the figures.
    r = run("qv", {"-v", "-b", "sales.orders"});
    EXPECT_EQ(r.out, "                Size RecSz         Rows       VColSz Name\n"
                     "                 100    40            2           12 SALES.ORDERS (T)\n");
}

TEST_F(TabInfo, ColumnTables)
{
    const std::string rule = "-----+-------+----------------------------------+----------------------------\n";
    // Inside a quoted part a doubled quote stands for one quote, so the second pattern selects the
    // table we"ird.
    tooltest::Result r = run("qv", {"-vv", "-t", "sales.orders", "sales.\"we\"\"ird\""});
    EXPECT_EQ(r.status, 0) << r.err;
    // The record of ORDERS is laid out as ID 0-4, NAME 4-12, CODE 12-15, AMOUNT 16-24, D 24-28 and
    // TS 28-36, and one bitmap word makes it 40. NAME takes 8 bytes there whatever its declared
    // length; the 12 in brackets is its variable-width total. The last line adds both tables, 100
    // + 24 = 124.
    EXPECT_EQ(r.out, "\nTable SALES.ORDERS, 6 columns (1 varchar), 2 rows\n"
                     "Col  | Size  | Name                             | Type\n" +
                         rule +
                         "   1 |     4 | ID                               | INTEGER\n"
                         "   2 |     8 | NAME                             | VARCHAR(20) LATIN1 (12)\n"
                         "   3 |     3 | CODE                             | CHAR(3) LATIN1\n"
                         "   4 |     8 | AMOUNT                           | DECIMAL(10,2)\n"
                         "   5 |     4 | D                                | DATE\n"
                         "   6 |     8 | TS                               | TIMESTAMP(6)\n"
                         "Fixed record length: 40\n"
                         "Row count: 2\n"
                         "Total variable-width column size: 12\n"
                         "Table size: 100\n"
                         "\nTable SALES.we\"ird, 1 column (1 varchar), 1 row\n"
                         "Col  | Size  | Name                             | Type\n" +
                         rule +
                         "   1 |     8 | no\"te                            | VARCHAR(10) LATIN1 (8)\n"
                         "Fixed record length: 12\n"
                         "Row count: 1\n"
                         "Total variable-width column size: 8\n"
                         "Table size: 24\n"
                         "\n     124 total\n");
    // Names reach the measuring queries as identifiers.
    EXPECT_NE(statements(log).find("select coalesce(sum(((octet_length(\"no\"\"te\") + 3) / 4) * 4), 0)  from "
                                   "\"SALES\".\"we\"\"ird\""),
              std::string::npos);

    // ORDER_ITEMS as a pattern also matches ORDERXITEMS; each table shows
    // only its own columns all the same.
    r = run("qv", {"-c", "-t", "sales.order_items", "sales.v_orders"});
    EXPECT_EQ(r.status, 0) << r.err;
    // -c lists columns without measuring: the headings carry no row count, the closing size lines
    // are missing, and even with -t there is no total.
    EXPECT_EQ(r.out, "\nTable SALES.ORDERXITEMS, 3 columns\n"
                     "Col  | Size  | Name                             | Type\n" +
                         rule +
                         "   1 |     4 | A                                | INTEGER\n"
                         "   2 |     4 | B                                | INTEGER\n"
                         "   3 |     4 | C                                | INTEGER\n"
                         "\nTable SALES.ORDER_ITEMS, 2 columns\n"
                     "Col  | Size  | Name                             | Type\n" +
                         rule +
                         "   1 |     4 | ID                               | INTEGER\n"
                         "   2 |     2 | QTY                              | SMALLINT\n"
                         "\nView SALES.V_ORDERS, 1 column\n"
                         "Col  | Size  | Name                             | Type\n" +
                         rule + "   1 |     4 | ID                               | INTEGER\n");
}

TEST_F(TabInfo, MultiByteCharacterSets)
{
    // The size follows as 1 * (32 + 4) + 4 = 40, where 'xyz' takes 3 octets and is rounded up to
    // 4. W is counted in the record alone, being of fixed width.
    tooltest::Result r = run("qv", {"-vv", "sales.wide"});
    EXPECT_EQ(r.status, 0) << r.err;
    // CHAR(4) in a four-octet set holds 16 bytes: 4 + 16, then V aligned to 20.
    EXPECT_EQ(r.out, "\nTable SALES.WIDE, 3 columns (1 varchar), 1 row\n"
                     "Col  | Size  | Name                             | Type\n"
                     "-----+-------+----------------------------------+----------------------------\n"
                     "   1 |     4 | ID                               | INTEGER\n"
                     "   2 |    16 | W                                | CHAR(4) UTF-32\n"
                     "   3 |     8 | V                                | VARCHAR(8) UTF-8 (4)\n"
                     "Fixed record length: 32\n"
                     "Row count: 1\n"
                     "Total variable-width column size: 4\n"
                     "Table size: 40\n");
}

TEST_F(TabInfo, SlabLines)
{
    // Slab rows of the two tables themselves are deleted first, so that the defaults come into
    // play. SALES gets a list of its own under table_id -1, and the list with both ids at -1
    // serves OPS, which has none. Slab 7 has the lower seq and slab 5 the higher, which tells
    // ordering by seq from ordering by slab id.
    execute("qv", {
        "update sys.oxa_ftable set partition_id = 3, first_ptr = 1, last_ptr = 2 where table_id = (select id from "
        "sys.oxa_table where name = 'ORDERS')",
        "delete from sys.oxa_slabs where table_id in (select id from sys.oxa_table where name in ('ORDERS', 'LOG'))",
        "insert into sys.oxa_slabs (slab_id, schema_id, table_id, seq) select 7, id, -1, 0 from sys.oxa_schema "
        "where name = 'SALES'",
        "insert into sys.oxa_slabs (slab_id, schema_id, table_id, seq) select 5, id, -1, 1 from sys.oxa_schema "
        "where name = 'SALES'",
        "insert into sys.oxa_slabs (slab_id, schema_id, table_id, seq) values (2, -1, -1, 0), (3, -1, -1, 1)",
    });
    tooltest::Result r = run("qv", {"-vvv", "sales.orders", "ops.log", "sales.v_orders"});
    EXPECT_EQ(r.status, 0) << r.err;
    // ORDERS uses the partition 3 set above and falls back to the list of its schema, in seq
    // order.
    EXPECT_NE(r.out.find("Table size: 100\nUsing slabs: 3\nAvailable slabs: 7, 5 (schema-wide default)\n"),
              std::string::npos)
        << r.out;
    // LOG is empty and so uses no slab; with neither a list of its own nor one for OPS, it shows
    // the system-wide slabs.
    EXPECT_NE(r.out.find("Table size: 0\nUsing slabs: none\nAvailable slabs: 2, 3 (system-wide default)\n"),
              std::string::npos)
        << r.out;
    // Views have no slabs.
    EXPECT_EQ(r.out.substr(r.out.rfind("Table size:")), "Table size: 24\n");
}

TEST_F(TabInfo, TypesPatternsAndExclusions)
{
    // -X takes the pattern after it as an exclusion, and the last argument selects. Compared in
    // upper case, %O% removes the ORDER tables, order_lower and V_ORDERS, so no view is left in
    // the first case although -V asks for views.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-T", "-V", "-X", "sales.%o%", "sales.%"},
         "   4.38K SALES.BIG (T)\n      40 SALES.WIDE (T)\n      24 SALES.we\"ird (T)\n"},
        {{"-V", "sales.%"}, "      24 SALES.V_ORDERS (V)\n"},
    };
    for (const Case &c : cases) {
        tooltest::Result r = run("qv", c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    // -S restricts the run to system tables, so sales.% adds nothing although it matches names.
    tooltest::Result system = run("qv", {"-S", "sys.oxa_schema", "sales.%"});
    // The first 8 characters are the size, which depends on how many schemas the server holds, so
    // they are cut off. Comparing the entire rest also shows that just one table was listed.
    EXPECT_EQ(system.out.substr(8), " SYS.OXA_SCHEMA (S)\n");
    // The stand-in server's like ignores case, so the exact comparison of a
    // quoted part shows in the statement only.
    run("qv", {"\"SALES\".\"order%\"", "sales.\"ORDER_%\""});
    std::string sent = statements(log);
    // A quoted part with lower-case letters is compared as it stands, as 'order%' is here. "SALES"
    // and "ORDER_%" hold none and get the same upper-case comparison as unquoted parts. Several
    // patterns are joined with or.
    EXPECT_NE(sent.find("(trim(upper(s.name)) like 'SALES' and trim(t.name) like 'order%') or (trim(upper(s.name)) like "
                        "'SALES' and trim(upper(t.name)) like 'ORDER_%')"),
              std::string::npos);
}

TEST_F(TabInfo, PatternWithAQuoteMatchesNothing)
{
    // A quote in a pattern is doubled inside the SQL literal. Were it passed on singly, it would
    // end the literal early and the rest of the pattern would be read as SQL. Finding nothing is
    // no error: the status stays 0 and the message goes to standard error.
    for (const char *pattern : {"x'y", "sales.' or 1=1 --"}) {
        tooltest::Result r = run("qv", {pattern});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "No matching tables.\n");
    }
    // Shows how the second pattern arrived: the first and last quotes delimit the literal, the
    // doubled one between them is data, and the rest, in upper case, is still part of the name
    // compared.
    EXPECT_NE(statements(log).find("like ''' OR 1=1 --')"), std::string::npos);
}

TEST_F(TabInfo, OlderServerCountsCharactersAndNamesNoCharacterSets)
{
    // CHAR(3) ends in a blank because the place of the character set stays empty. The size is
    // still 100, as the sample names have one octet per character.
    tooltest::Result r = run("old", {"-vv", "sales.orders"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("   3 |     3 | CODE                             | CHAR(3) \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Table size: 100\n"), std::string::npos) << r.out;
    // The older server is asked for char_length where the other one gets octet_length, with the
    // same rounding up to 4.
    std::string sent = statements(oldLog);
    EXPECT_NE(sent.find("select coalesce(sum(((char_length(\"NAME\") + 3) / 4) * 4), 0)  from \"SALES\".\"ORDERS\""),
              std::string::npos);
    // This server has a log of its own, so the absence holds for all the statements it has
    // received; in a shared log the other server's queries could get in the way.
    EXPECT_EQ(sent.find("oxa_character_set"), std::string::npos);
}

TEST_F(TabInfo, WithoutTheTableListTheRunEndsWithTwo)
{
    // A third server, living just for this test, hides the table that the selection reads. It has
    // no data source, so the tool is given its address and port directly.
    qvts::TestServerProcess bare({"--hide-system-table", "OXA_TABLE"});
    ASSERT_TRUE(bare.ok()) << bare.error;
    tooltest::Result r = run("127.0.0.1:" + std::to_string(bare.port), {"sales.%"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 tests for a prefix. What follows, the rest of the statement and the
    // server's message, is left open and printed on failure.
    EXPECT_EQ(r.err.rfind("Error executing: select s.name, t.name, t.type from sys.oxa_schema s, sys.oxa_table t ", 0),
              0u)
        << r.err;
}

TEST_F(TabInfo, FailedConnectionEndsWithTwo)
{
    // Calls the tool directly because run() puts the right password in front. The data source
    // exists and its server is up, so the login alone is what fails.
    tooltest::Result r = tooltest::run(tooltest::tool_path("src/apps/qvtabinfo/qvtabinfo"),
                                       {"-s", "qv", "-u", "sys", "-p", "wrong", "x"},
                                       {"NRV", "HOME=" + odbc->dir(), "ODBCSYSINI=" + odbc->dir(),
                                        "ODBCINI=" + odbc->path("odbc.ini")});
    EXPECT_EQ(r.status, 2);
    // 28000 is the SQLSTATE for a refused authorization, which tells this failure from a server
    // that cannot be reached. The wording after the code is not compared.
    EXPECT_EQ(r.err.rfind("Unable to connect to database server.\n[28000] AM0020: ", 0), 0u) << r.err;
}

} // namespace
