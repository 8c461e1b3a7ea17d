// The console's administration statements, exactly as it sends them,
// against its fixture: each changes exactly the rows it names, and a wrong
// one is refused with an error that names what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/console_odbc.h"

using namespace qvts;

namespace {

// One ConsoleWorld serves the whole suite, so what a test changes stays changed for the tests
// after it. The order of the tests therefore matters: ImagesAndStatistics needs SALES.ORDERS to be
// there for its unknown column error, and DropsFollowTheirDependentViews drops that table. A new
// test should go where the rows it reads still exist, or make its own.
struct ConsoleAdmin : ::testing::Test {
    static ConsoleWorld *world;
    // googletest runs this once, before the first test of the suite. Later checks rest on these
    // options: bob is the ordinary user who is refused, and the last test reads back the denied
    // table, the hidden table and the patch level.
    static void SetUpTestSuite()
    {
        world = new ConsoleWorld({"--user", "bob:pw", "--deny-read", "bob:SYS.OXA_CURTRANS", "--hide-system-table",
                                  "OXA_PLUGINS", "--patch-level", "s121026"});
    }
    // The pointer is cleared along with the object, so that a repeated run of the suite starts
    // from null and never meets the deleted world.
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a world that did not start
    // shows its own error in place of a row of failed logins.
    void SetUp() override { ASSERT_EQ(world->error, ""); }
};
ConsoleWorld *ConsoleAdmin::world = nullptr;

// A statement, then a query and the rows it must answer afterwards; or the
// part of the error a wrong statement must be refused with.
struct Step {
    // Sent exactly as written, line breaks and closing semicolons included.
    std::string sql;
    // Empty means the statement must succeed. Otherwise it need only occur somewhere in the error,
    // so the message may say more around it.
    std::string refused;
    // Run after the statement whether that was accepted or refused; empty skips the query, and
    // rows is then not looked at.
    std::string check;
    // Compared whole and in order, every value as text, with NULL as "(null)". A query that can
    // answer several rows is best given an order by.
    Rows rows;
};

// Runs the steps in order on one session, each on the state the one before it left. The checks are
// EXPECTs, so a failed step does not stop the rest, and one early failure can bring on several
// later ones; read the first one reported.
void run_steps(OdbcSession &s, const std::vector<Step> &steps)
{
    for (const Step &st : steps) {
        Result r = s.run(st.sql);
        if (st.refused.empty()) {
            EXPECT_TRUE(r.ok) << st.sql << "\n" << r.error;
        } else {
            EXPECT_FALSE(r.ok) << st.sql;
            EXPECT_NE(r.error.find(st.refused), std::string::npos) << st.sql << "\n" << r.error;
        }
        if (st.check.empty())
            continue;
        // Asking again after a refusal is what shows that the refused statement left the rows as
        // they were.
        Result c = s.run(st.check);
        EXPECT_TRUE(c.ok) << st.check << "\n" << c.error;
        EXPECT_EQ(c.rows, st.rows) << st.sql << "\nthen: " << st.check;
    }
}

// Answers the first column of the first row as text, ready to be pasted into another statement.
// With no row it gives "?" and so never indexes an empty result; the mistake then shows up in the
// statement that uses it.
std::string id(OdbcSession &s, const std::string &sql)
{
    Result r = s.run(sql);
    return r.rows.empty() ? std::string("?") : r.rows[0][0];
}

// The schema must be part of the search because a table name is unique only within its schema:
// STOCK and SALES both have an ORDERS. The names are pasted in unescaped and compared as stored,
// so pass them in upper case and without quotes.
std::string table_id(OdbcSession &s, const std::string &schema, const std::string &name)
{
    return id(s, "select t.id from sys.oxa_table t, sys.oxa_schema s where s.id = t.schema_id and s.name = '" + schema +
                     "' and t.name = '" + name + "'");
}

// Follows one setting at three levels through SYS.OXA_SLABS. The pair SCHEMA_ID, TABLE_ID tells
// whose row it is: -1, -1 is the system default, a schema id with -1 a schema's list, and -1 with
// a table id a table's own list. With a table id, -10 marks a slab added to the default and -13
// one taken from it.
TEST_F(ConsoleAdmin, SlabSettingsRewriteTheirRows)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    const std::string stock = id(sys, "select id from sys.oxa_schema where name = 'STOCK'");
    const std::string orders = table_id(sys, "STOCK", "ORDERS");
    // Ends in "where " so that each step adds its own condition, and the order by if it expects
    // several rows.
    const std::string rows_of = "select SCHEMA_ID, TABLE_ID, SEQ, SLAB_ID from SYS.OXA_SLABS where ";
    // ALL is stored in two ways. For the system it leaves no rows; for a schema or table it is one
    // row with SLAB_ID -1, because no rows there already means that the default above applies. The
    // refused steps at the end expect what earlier ones left: 3, 1 for the system and the -1 row
    // for STOCK, so a step put in between must not disturb those.
    run_steps(
        sys,
        {
            {"ALTER SYSTEM SET DEFAULT SLABS TO ALL", "", rows_of + "TABLE_ID = -1 and SCHEMA_ID = -1", {}},
            // SEQ counts each owner's slabs from 0.
            {"ALTER SYSTEM SET DEFAULT SLABS TO 3, 1",
             "",
             rows_of + "TABLE_ID = -1 and SCHEMA_ID = -1 order by SEQ",
             {{"-1", "-1", "0", "3"}, {"-1", "-1", "1", "1"}}},
            {"ALTER SCHEMA \"STOCK\" SET SLABS TO 1, 2 MIGRATE DEFRAG",
             "",
             rows_of + "SCHEMA_ID = " + stock + " order by SEQ",
             {{stock, "-1", "0", "1"}, {stock, "-1", "1", "2"}}},
            {"ALTER SCHEMA \"STOCK\" SET SLABS TO SYSTEM DEFAULT", "", rows_of + "SCHEMA_ID = " + stock, {}},
            {"ALTER SCHEMA \"STOCK\" SET SLABS TO ALL",
             "",
             rows_of + "SCHEMA_ID = " + stock,
             {{stock, "-1", "0", "-1"}}},
            // A table on its schema's default, with one slab added and one excepted.
            {"ALTER TABLE \"STOCK\".\"ORDERS\" ADD SLABS 2",
             "",
             rows_of + "TABLE_ID = " + orders,
             {{"-10", orders, "0", "2"}}},
            {"ALTER TABLE \"STOCK\".\"ORDERS\" DROP SLABS 1",
             "",
             rows_of + "TABLE_ID = " + orders + " order by SCHEMA_ID",
             {{"-13", orders, "0", "1"}, {"-10", orders, "0", "2"}}},
            {"ALTER TABLE \"STOCK\".\"ORDERS\" ADD SLABS 3",
             "",
             rows_of + "TABLE_ID = " + orders +
                 " and SCHEMA_ID = -10 "
                 "order by SEQ",
             {{"-10", orders, "0", "2"}, {"-10", orders, "1", "3"}}},
            {"ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO 3 MIGRATE",
             "",
             rows_of + "TABLE_ID = " + orders,
             {{"-1", orders, "0", "3"}}},
            {"ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO ALL",
             "",
             rows_of + "TABLE_ID = " + orders,
             {{"-1", orders, "0", "-1"}}},
            {"ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO SCHEMA DEFAULT", "", rows_of + "TABLE_ID = " + orders, {}},
            // Wrong ones change nothing.
            {"ALTER SYSTEM SET DEFAULT SLABS TO ",
             "Syntax error near end of statement",
             rows_of + "SCHEMA_ID = -1 and "
                       "TABLE_ID = -1 order by SEQ",
             {{"-1", "-1", "0", "3"}, {"-1", "-1", "1", "1"}}},
            {"ALTER TABLE \"STOCK\".\"ORDERS\" ADD SLABS ", "Syntax error", rows_of + "TABLE_ID = " + orders, {}},
            {"ALTER SCHEMA \"STOCK\" SET SLABS TO 1, 9",
             "unknown slab 9",
             rows_of + "SCHEMA_ID = " + stock,
             {{stock, "-1", "0", "-1"}}},
            {"ALTER SCHEMA \"NOWHERE\" SET SLABS TO 1", "unknown schema NOWHERE", "", {}},
            {"ALTER TABLE \"STOCK\".\"NOPE\" SET SLABS TO 1", "Table STOCK.NOPE does not exist", "", {}},
        });
    // Another user may not change the system's setting.
    OdbcSession bob("qv", "bob", "pw");
    // bob has a valid login, so the refusal comes from who he is and not from the wording, which
    // SYS used with success in the first step.
    Result denied = bob.run("ALTER SYSTEM SET DEFAULT SLABS TO ALL");
    EXPECT_NE(denied.error.find("only SYS"), std::string::npos) << denied.error;
}

// Login restrictions are written with plain inserts and deletes on the catalog table, while a
// queue priority is set with ALTER USER and read back as the user's queue_pri parameter.
TEST_F(ConsoleAdmin, LoginRestrictionsAndQueuePriorities)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    const std::string anna = id(sys, "select id from sys.oxa_user where name = 'ANNA'");
    const std::string dave = id(sys, "select id from sys.oxa_user where name = 'DAVE'");
    // Covers both kinds of restriction the steps add, the one on ANNA and the one on security
    // class 1, so each check also shows that the other kind was left alone.
    const std::string restrictions =
        "select * from SYS.OXA_LOGIN_RESTRICT where USER_ID = " + anna + " or SEC_CLASS = 1";
    // Each delete names all six columns, with "is null" for the empty ones since "= NULL" matches
    // nothing, and so removes just its own row. The three refused inserts carry the messages of
    // the trigger that console_catalog_seed creates: an unknown user, an unknown class, and
    // neither of the two. Setting DAVE to 20 and then 30 must replace his value, so his query
    // answers the single row 30.
    run_steps(sys,
              {
                  {"insert into SYS.OXA_LOGIN_RESTRICT values(" + anna + ", NULL, 1, 'TCP/IP', NULL, '10.0.0.1')",
                   "",
                   restrictions,
                   {{anna, "(null)", "1", "TCP/IP", "(null)", "10.0.0.1"}}},
                  {"insert into SYS.OXA_LOGIN_RESTRICT values(NULL ,1, 0, NULL, NULL, NULL)",
                   "",
                   restrictions,
                   {{anna, "(null)", "1", "TCP/IP", "(null)", "10.0.0.1"},
                    {"(null)", "1", "0", "(null)", "(null)", "(null)"}}},
                  {"delete from SYS.OXA_LOGIN_RESTRICT where USER_ID=" + anna +
                       " and SEC_CLASS is null and PROHIBIT=1 and NET_PROTOCOL='TCP/IP' and NET_IF_NAME is null and "
                       "NET_ADDRESS='10.0.0.1'",
                   "",
                   restrictions,
                   {{"(null)", "1", "0", "(null)", "(null)", "(null)"}}},
                  {"delete from SYS.OXA_LOGIN_RESTRICT where USER_ID is null and SEC_CLASS=1 and PROHIBIT=0 and "
                   "NET_PROTOCOL is "
                   "null and NET_IF_NAME is null and NET_ADDRESS is null",
                   "",
                   restrictions,
                   {}},
                  {"insert into SYS.OXA_LOGIN_RESTRICT values(999, NULL, 1, NULL, NULL, NULL)",
                   "unknown user id 999",
                   restrictions,
                   {}},
                  {"insert into SYS.OXA_LOGIN_RESTRICT values(NULL ,77, 0, NULL, NULL, NULL)",
                   "unknown security class 77",
                   restrictions,
                   {}},
                  {"insert into SYS.OXA_LOGIN_RESTRICT values(NULL, NULL, 0, NULL, NULL, NULL)",
                   "either a user or a security",
                   restrictions,
                   {}},
                  {"ALTER USER DAVE SET QUEUE PRIORITY TO 20;",
                   "",
                   "select pvalue from sys.oxa_all_param where pname='queue_pri' and user_id=" + dave + " at now",
                   {{"20"}}},
                  {"ALTER USER DAVE SET QUEUE PRIORITY TO 30;",
                   "",
                   "select pvalue from sys.oxa_all_param where pname='queue_pri' and user_id=" + dave + " at now",
                   {{"30"}}},
                  {"ALTER USER NOBODY SET QUEUE PRIORITY TO 20;",
                   "unknown user NOBODY",
                   "select count(*) from sys.oxa_all_param where pname='queue_pri'",
                   {{"2"}}},
              });
}

// Takes SALES.ARCHIVE through the life of an image: none, created, statistics updated, dropped,
// created again. View images follow, and then the text that explain gives for making an image
// again.
TEST_F(ConsoleAdmin, ImagesAndStatistics)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    const std::string archive = table_id(sys, "SALES", "ARCHIVE"), cheap = table_id(sys, "STOCK", "CHEAP_ITEMS");
    // Without an image this answers 1, 0. The image with HASHED ON and REPLICATED makes it 0, 4
    // and the RANDOM one 0, 1.
    const std::string image = "select DISC_FRAG, DISTRIBUTION from SYS.OXA_BASE where TABLE_ID = " + archive;
    // The image is made on DATA alone, so after the statistics one column has RSTART 0 and the
    // other -1. Dropping the image must take both rows away.
    const std::string columns = "select SEQ, RSTART from sys.oxa_col_img where TABLE_ID = " + archive + " order by SEQ";
    const std::string q = "\"SALES\".\"ARCHIVE\"";
    // The steps lean on each other: the second create is refused because the first one worked, and
    // the RAM statistics are refused because the drop before them worked. The RANDOM image made
    // last on ARCHIVE must stay, as the explain below prints it.
    run_steps(sys,
              {
                  {"drop table image " + q, "has no table image", image, {{"1", "0"}}},
                  {"create table image " + q +
                       " (\"DATA\")\n    HASHED ON (\"DATA\")\n    REPLICATED\n    VALUES ( (7), ('x') ) "
                       "WHERE ID > 5",
                   "",
                   image,
                   {{"0", "4"}}},
                  {"UPDATE STATISTICS FOR " + q + " FULL RAM", "", columns, {{"0", "-1"}, {"1", "0"}}},
                  {"select PRED from SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=" + archive + " at now",
                   "",
                   "select count(*) from SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=" + archive,
                   {{"1"}}},
                  {"create table image " + q, "already has an image", image, {{"0", "4"}}},
                  {"drop table image " + q, "", columns, {}},
                  {"UPDATE STATISTICS FOR " + q + " RAM", "has no image in RAM", image, {{"1", "0"}}},
                  {"create table image " + q + "\n    RANDOM", "", image, {{"0", "1"}}},
                  {"create table image \"SALES\".\"ORDERS\" (\"NOPE\")", "unknown column NOPE", "", {}},
                  {"drop view image \"STOCK\".\"CHEAP_ITEMS\"", "", "select count(*) from sys.oxa_view_img", {{"0"}}},
                  {"create view image \"STOCK\".\"CHEAP_ITEMS\"\n    RANDOM",
                   "",
                   "select TABLE_ID, DISTRIBUTION from sys.oxa_view_img",
                   {{cheap, "1"}}},
                  {"create view image \"STOCK\".\"ITEMS\"", "is a table", "", {}},
              });
    // The explanation ends with the statement that makes the image again.
    Result ex = sys.run("explain " + q);
    // Fatal, because the rows read next mean nothing if the explain failed.
    ASSERT_TRUE(ex.ok) << ex.error;
    Rows tail;
    bool after = false;
    for (const Row &r : ex.rows) {
        if (after)
            tail.push_back(r);
        // Set after the push above, so the heading itself stays out of tail and collecting starts
        // with the row that follows it.
        after = after || r[0] == "Create image text:-";
    }
    // The statement comes back one line to a row, with RANDOM indented as it was sent, and an
    // empty row closes it.
    EXPECT_EQ(tail, (Rows{{"create table image " + q}, {"    RANDOM"}, {""}}));
    Result none = sys.run("explain \"STOCK\".\"ORDERS\"");
    // Guards the end() - 2 below, which would step outside a shorter result.
    ASSERT_GE(none.rows.size(), 2u);
    // With no image the heading is still printed, followed at once by the closing empty row.
    EXPECT_EQ(Rows(none.rows.end() - 2, none.rows.end()), (Rows{{"Create image text:-"}, {""}}));
}

// Covers the ways a drop can treat the views built on its object: refuse, mark them invalid, or
// drop them too. Names shared by two schemas, new ids and the tree of dependent views come after.
TEST_F(ConsoleAdmin, DropsFollowTheirDependentViews)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    const std::string views = "select t.NAME, t.TYPE from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = t.SCHEMA_ID "
                              "and s.NAME = 'SALES' and t.NAME like 'NORTH%' order by 1";
    // A drop without an option is refused like restrict while views depend on the table. Once
    // NORTH_NAMES is gone NORTH_COUNT is I, and the later cascade from CUSTOMERS takes
    // NORTH_CUSTOMERS but leaves NORTH_COUNT, which no longer hangs on it. Offsets count from 1:
    // "select * from " has 14 characters, so the missing table stands at 15. A bare ORDERS is
    // looked up in the user's own schema, hence SYS.ORDERS.
    run_steps(sys, {
                       {"drop view \"SALES\".\"NORTH_NAMES\" restrict",
                        "views depend on \"SALES\".\"NORTH_NAMES\": "
                        "\"SALES\".\"NORTH_COUNT\"",
                        views,
                        {{"NORTH_COUNT", "V"}, {"NORTH_CUSTOMERS", "V"}, {"NORTH_NAMES", "V"}}},
                       {"drop table \"SALES\".\"CUSTOMERS\"",
                        "views depend on",
                        views,
                        {{"NORTH_COUNT", "V"}, {"NORTH_CUSTOMERS", "V"}, {"NORTH_NAMES", "V"}}},
                       {"drop table \"SALES\".\"NORTH_NAMES\"", "is a view", "", {}},
                       {"drop view \"SALES\".\"NORTH_NAMES\" invalidate dependent views",
                        "",
                        views,
                        {{"NORTH_COUNT", "I"}, {"NORTH_CUSTOMERS", "V"}}},
                       {"explain \"SALES\".\"CUSTOMERS\" dependent views",
                        "",
                        "select count(*) from SYS.OXA_VIEW_DEPENDENCY",
                        {{"5"}}},
                       {"drop table \"SALES\".\"CUSTOMERS\" cascade", "", views, {{"NORTH_COUNT", "I"}}},
                       // Tables of one name in two schemas are two tables.
                       {"drop table \"SALES\".\"ORDERS\"",
                        "",
                        "select * from \"STOCK\".\"ORDERS\"",
                        {{"1", "bolt", "100"}, {"2", "nut", "250"}}},
                       {"select * from \"SALES\".\"ORDERS\"", "Table SALES.ORDERS does not exist, offset 15", "", {}},
                       {"select * from ORDERS", "Table SYS.ORDERS does not exist", "", {}},
                   });
    // A table made again under its old name is a new object: ids are never given twice.
    const std::string old_id = table_id(sys, "STOCK", "ORDERS");
    ASSERT_TRUE(sys.run("drop table \"STOCK\".\"ORDERS\"").ok);
    ASSERT_TRUE(sys.run("create table \"STOCK\".\"ORDERS\" (ONO INTEGER)").ok);
    // The ids are text and must be compared as numbers, since "9" sorts after "10". Greater, and
    // not just different, is what rules out an old id being given again.
    EXPECT_GT(std::stol(table_id(sys, "STOCK", "ORDERS")), std::stol(old_id));
    // The circle of V1 and V2 is shown once round.
    Result items = sys.run("explain \"STOCK\".\"ITEMS\" dependent views");
    // Each level is indented three more spaces. V2 stands under V1, and V1 is not listed again
    // below V2 although the two depend on each other.
    EXPECT_EQ(items.rows, (Rows{{"Views dependent on \"STOCK\".\"ITEMS\":"},
                                {"   \"STOCK\".\"CHEAP_ITEMS\""},
                                {"   \"STOCK\".\"V1\""},
                                {"      \"STOCK\".\"V2\""}}));
    Result nothing = sys.run("explain \"STOCK\".\"ORDERS\" dependent views");
    // Fatal, because the next line indexes the second row.
    ASSERT_EQ(nothing.rows.size(), 2u);
    // rfind from position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(nothing.rows[1][0].rfind("[no", 0), 0u);
}

// Dropping a script or a connector must also take what belongs to it: the script's column rows,
// and with cascade the connector's external tables.
TEST_F(ConsoleAdmin, ScriptsAndConnectors)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    // The last column counts the external tables that use the connector: 1 for FILES, whose table
    // is STOCK.SUPPLIERS, and 0 for ARCHIVE.
    const std::string connectors = "select NAME, ACTIVE, EXTERNAL_TABLES from SYS.OXA_EXTERNAL_CONNECTOR order by 1";
    // Counts cannot be negative, so a sum of 0 proves both script tables empty. After a reload
    // FILES is inactive, like after deactivate. ARCHIVE can be dropped without an option because
    // no table uses it, while FILES needs cascade, which takes SUPPLIERS along.
    run_steps(sys,
              {
                  {"drop external script \"SALES\".\"SCORE\"",
                   "",
                   "select (select count(*) from SYS.OXA_EXTERNAL_SCRIPT) + (select count(*) from "
                   "SYS.OXA_EXTERNAL_SCRIPT_COLUMN)",
                   {{"0"}}},
                  {"drop external script \"SALES\".\"SCORE\"", "external script SALES.SCORE does not exist", "", {}},
                  {"alter connector FILES deactivate", "", connectors, {{"ARCHIVE", "0", "0"}, {"FILES", "0", "1"}}},
                  {"alter connector FILES activate", "", connectors, {{"ARCHIVE", "0", "0"}, {"FILES", "1", "1"}}},
                  {"alter connector FILES reload", "", connectors, {{"ARCHIVE", "0", "0"}, {"FILES", "0", "1"}}},
                  {"alter connector NONE activate", "connector NONE does not exist", "", {}},
                  {"drop connector FILES restrict",
                   "external tables use connector FILES: \"STOCK\".\"SUPPLIERS\"",
                   connectors,
                   {{"ARCHIVE", "0", "0"}, {"FILES", "0", "1"}}},
                  {"drop connector ARCHIVE", "", connectors, {{"FILES", "0", "1"}}},
                  {"drop connector FILES cascade",
                   "",
                   "select count(*) from SYS.OXA_TABLE where NAME = 'SUPPLIERS'",
                   {{"0"}}},
              });
}

// Checks the effect of the options given in SetUpTestSuite, with SYS and bob side by side to show
// which limits hold for one user and which for both.
TEST_F(ConsoleAdmin, ReadsRefusedOneUserAndHiddenTablesAndThePatchLevel)
{
    OdbcSession sys("qv", "sys", "sys-pw"), bob("qv", "bob", "pw");
    ASSERT_TRUE(sys.ok() && bob.ok());
    // --deny-read bob:SYS.OXA_CURTRANS
    EXPECT_TRUE(sys.run("explain select * from SYS.OXA_CURTRANS").ok);
    Result denied = bob.run("explain select * from SYS.OXA_CURTRANS");
    EXPECT_FALSE(denied.ok);
    EXPECT_NE(denied.error.find("BOB has no privilege to read SYS.OXA_CURTRANS"), std::string::npos) << denied.error;
    // The same table in lower case and without its schema is refused too, so the refusal goes by
    // the table and not by its spelling.
    EXPECT_FALSE(bob.run("select TNO from oxa_curtrans").ok);
    // Other system tables stay open to bob; the refusal covers the one table named.
    EXPECT_TRUE(bob.run("explain select * from SYS.OXA_CURSESSIONS").ok);
    EXPECT_FALSE(bob.run("explain select * from SYS.NOPE").ok);
    // --hide-system-table OXA_PLUGINS: the ALL-prefixed name still answers.
    Result hidden = sys.run("explain select * from sys.oxa_plugins");
    // Hiding holds for SYS as well, unlike the read refusal above.
    EXPECT_NE(hidden.error.find("CI3013"), std::string::npos) << hidden.error;
    EXPECT_EQ(sys.run("select NAME from SYS.OXA_ALLPLUGINS order by NAME at now").rows,
              (Rows{{"GEO"}, {"TEXTSEARCH"}}));
    EXPECT_EQ(sys.run("select patch_level from SYS.OXA_SYSTEM at now").rows, (Rows{{"s121026"}}));
}

} // namespace
