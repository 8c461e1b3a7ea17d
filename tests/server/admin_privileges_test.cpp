// GRANT and REVOKE in every privilege domain, in the forms the console
// writes, through unixODBC and the built driver against the console's
// fixture: the bits they leave in sys.oxa_allprivs, their refusals, their
// explanations; and the statements the administration dialogs read, each
// exactly as the console sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/console_odbc.h"
#include "server/statement_cases.h"
#include "server/statement_cases.h"

using namespace qvts;

namespace {

// Passwords, not user names: they are the third argument of OdbcSession, after the data source and
// the user, so a session for Anna reads ("qv", "anna", kAnna).
const char *const kAnna = kAnnaPassword;
const char *const kDave = kDavePassword;

// Adds nothing to the world it inherits. TEST_F takes the struct's name as the name of the suite,
// so the tests below are run and filtered as AdminPrivileges.
struct AdminPrivileges : AdministeredWorld {};

// The privileges of one grantee in one domain, as the clone dialog reads
// them: "select *" by position (privset, grantset, user, object, object2).
Rows allprivs(OdbcSession &s, const std::string &user, int domain)
{
    // Reads the grantee's rows of every domain and keeps those of the one asked for. The user is
    // an ID as text, put into the statement without quotes, so it must have been looked up
    // successfully before.
    Rows out;
    // The cells are taken by position: 0 and 1 are the privilege and grant sets, 2 the user, 3 and
    // 4 the object and its second part, 5 the domain. The user and the domain are left out of the
    // result, as the caller named both. A row that does not have six cells is passed over rather
    // than read past its end, so a change of the column list shows as missing rows.
    for (const Row &r : s.run("select * from sys.oxa_allprivs where user_id=" + user + " at now").rows)
        if (r.size() == 6 && r[5] == std::to_string(domain))
            out.push_back({r[0], r[1], r[3], r[4]});
    // The query has no order by, so the rows are sorted here to be comparable with a literal list.
    // The cells are text and sort as text.
    std::sort(out.begin(), out.end());
    return out;
}

// A grant and the revoke that must undo it completely. The two need not mirror each other word for
// word: REF is taken back as REFERENCES, and ALL TABLE PRIVILEGES ON TABLE as plain ALL ON.
struct RoundTrip {
    std::string grant;
    std::string revoke;
    // The domain whose rows are read before and after both statements; a row that landed in
    // another domain would be seen as missing here.
    int domain;
    // Must be written in the sorted order allprivs gives. The fourth cell is -1 unless the
    // privilege is on a column, and then it is the column's position from 0: in SALES.CUSTOMERS,
    // ID is 0 and NAME is 1, so a grant on both columns leaves two rows that differ in that cell
    // alone.
    Rows granted; // privset, grantset, object, object2 once granted
};

// Takes a fresh user through grant and revoke pairs that cover domains 1 to 13. Both statements of
// a pair are first sent as an explain by SYS and by DAVE, which must change nothing, and then run
// by SYS, after which the grantee's rows are compared bit for bit.
TEST_F(AdminPrivileges, GrantAndRevokeInEveryDomain)
{
    OdbcSession sys("qv", "sys", "sys-pw"), dave("qv", "dave", kDave);
    // An ASSERT leaves the test at once, so nothing below runs on a connection that was not made.
    ASSERT_TRUE(sys.ok() && dave.ok()) << sys.error() << dave.error();
    ASSERT_TRUE(sys.run("create user KIM").ok);
    // Kept in a variable because it is needed after KIM is dropped, when the name no longer leads
    // to an ID.
    const std::string kim = first_value(sys, "select ID from SYS.OXA_USER where NAME = 'KIM'");
    // The IDs are read from the catalogue instead of being written down, so the expected rows do
    // not depend on the order in which the fixture makes its objects.
    auto id = [&](const std::string &sql) { return first_value(sys, sql); };
    const std::string sales = id("select ID from SYS.OXA_SCHEMA where NAME = 'SALES'");
    const std::string stock = id("select ID from SYS.OXA_SCHEMA where NAME = 'STOCK'");
    // An unfinished statement: the quoted table name is appended at each use. The schema is part
    // of the condition because a table name alone need not be unique.
    const std::string table = "select t.ID from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = t.SCHEMA_ID and "
                              "s.NAME = 'SALES' and t.NAME = ";
    const std::string orders = id(table + "'ORDERS'"), customers = id(table + "'CUSTOMERS'"),
                      north = id(table + "'NORTH_CUSTOMERS'");
    const std::string dave_id = id("select ID from SYS.OXA_USER where NAME = 'DAVE'");
    const std::string analysts = id("select ID from SYS.OXA_USER where NAME = 'ANALYSTS'");
    const std::string geo = id("select ID from SYS.OXA_PLUGINS where NAME = 'GEO'");
    // The queue's name is in lower case in the catalogue, and the statements below write it
    // without quotes, so they also require that such a name is still found.
    const std::string batch = id("select ID from SYS.OXA_QUEUES where NAME = 'batch'");
    const std::string files = id("select ID from SYS.OXA_EXTERNAL_CONNECTOR where NAME = 'FILES'");
    const std::string python = id("select ID from SYS.OXA_SCRIPT_ENVIRONMENT where NAME = 'PYTHON'");
    const std::string score = id("select ID from SYS.OXA_EXTERNAL_SCRIPT where NAME = 'SCORE'");
    // Create Table, View and Set Comment as system-wide schema privileges. The sum is 2147483648 +
    // 17179869184 + 34359738368 = 53687091200, which does not fit 32 bits; the LL keeps the shifts
    // in 64 bits.
    const std::string schema_privileges = std::to_string((1LL << 31) | (1LL << 34) | (1LL << 35));
    // A set is the sum of one bit per privilege. Select is 1, Insert 2 and Drop on a table 32, so
    // "select,drop table" gives 33, and with View (64) "select any table,drop table,view" gives
    // 97. Alter, Drop and Ref on a table make 512 + 32 + 16 = 560. ALL on a table is 31 and so
    // leaves out Drop. Password and Add Key on a user make 65536 + 4 = 65540. With the grant
    // option the second cell repeats the first; without it, it is 0.
    const RoundTrip cases[] = {
        {"grant create user, lock system on system to KIM with grant option",
         "revoke create user, lock system on system from KIM",
         1,
         {{"130", "130", "0", "-1"}}},
        {"grant all system privileges on system to KIM",
         "revoke all system privileges on system from KIM",
         1,
         {{"2047", "0", "0", "-1"}}},
        {"grant create table,create view on schema SALES to KIM",
         "revoke create table,create view on schema SALES from KIM",
         2,
         {{"3", "0", sales, "-1"}}},
        {"grant all schema privileges on schema \"SALES\" to KIM with grant option",
         "revoke all schema privileges on schema \"SALES\" from KIM",
         2,
         {{"31", "31", sales, "-1"}}},
        {"grant select,insert on table SALES.ORDERS to KIM",
         "revoke select,insert on table SALES.ORDERS from KIM",
         3,
         {{"3", "0", orders, "-1"}}},
        {"grant all table privileges on table SALES.ORDERS to KIM",
         "revoke all on SALES.ORDERS from KIM",
         3,
         {{"31", "0", orders, "-1"}}},
        {"grant alter,drop,ref on table \"SALES\".\"ORDERS\" to KIM with grant option",
         "revoke alter,drop,references on table SALES.ORDERS from KIM",
         3,
         {{"560", "560", orders, "-1"}}},
        {"grant select on view SALES.NORTH_CUSTOMERS to KIM",
         "revoke select on view SALES.NORTH_CUSTOMERS from KIM",
         3,
         {{"1", "0", north, "-1"}}},
        // A column privilege as the user editor writes it: no TABLE before the name.
        {"grant update (NAME)  on SALES.CUSTOMERS to kim",
         "revoke update (NAME)  on SALES.CUSTOMERS from kim",
         4,
         {{"4", "0", customers, "1"}}},
        {"grant select (\"ID\", \"NAME\") ,update (\"ID\", \"NAME\")  on table SALES.CUSTOMERS to kim with grant "
         "option",
         "revoke select (\"ID\", \"NAME\") ,update (\"ID\", \"NAME\")  on table SALES.CUSTOMERS from kim",
         4,
         {{"5", "5", customers, "0"}, {"5", "5", customers, "1"}}},
        {"grant password,add key on user DAVE to KIM",
         "revoke password,add key on user DAVE from KIM",
         5,
         {{"65540", "0", dave_id, "-1"}}},
        {"grant all privileges on user \"DAVE\" to KIM",
         "revoke all privileges on user DAVE from KIM",
         5,
         {{"196615", "0", dave_id, "-1"}}},
        {"grant add member,remove member on group ANALYSTS to KIM with grant option",
         "revoke add member,remove member on group ANALYSTS from KIM",
         6,
         {{"12", "12", analysts, "-1"}}},
        {"grant all privileges on group ANALYSTS to KIM",
         "revoke all privileges on group ANALYSTS from KIM",
         6,
         {{"15", "0", analysts, "-1"}}},
        {"grant execute on module GEO to KIM", "revoke execute on module GEO from KIM", 7, {{"1", "0", geo, "-1"}}},
        {"grant all module privileges on module GEO to KIM",
         "revoke all module privileges on module GEO from KIM",
         7,
         {{"7", "0", geo, "-1"}}},
        {"grant use,alter on queue batch to KIM",
         "revoke use,alter on queue batch from KIM",
         8,
         {{"3", "0", batch, "-1"}}},
        {"grant all on connector FILES to KIM", "revoke all on connector FILES from KIM", 9, {{"7", "0", files, "-1"}}},
        {"grant use on script environment PYTHON to KIM",
         "revoke use on script environment PYTHON from KIM",
         10,
         {{"1", "0", python, "-1"}}},
        {"grant all on script environment \"PYTHON\" to KIM",
         "revoke all on script environment \"PYTHON\" from KIM",
         10,
         {{"7", "0", python, "-1"}}},
        // System wide: table privileges up to 2^30, schema privileges above.
        {"grant all table select any table,drop table,view on system to KIM",
         "revoke all table select any table,drop table,view on system from KIM",
         11,
         {{"97", "0", "0", "-1"}}},
        {"grant all schema create table,view,set comment on system to KIM with grant option",
         "revoke all schema create table,view,set comment on system from KIM",
         11,
         {{schema_privileges, schema_privileges, "0", "-1"}}},
        {"grant all table select,drop table on schema STOCK to KIM",
         "revoke all table select,drop table on schema STOCK from KIM",
         12,
         {{"33", "0", stock, "-1"}}},
        {"grant execute on external script SALES.SCORE to KIM",
         "revoke execute on external script SALES.SCORE from KIM",
         13,
         {{"1", "0", score, "-1"}}},
        {"grant all on external script \"SALES\".\"SCORE\" to KIM",
         "revoke all on external script \"SALES\".\"SCORE\" from KIM",
         13,
         {{"7", "0", score, "-1"}}},
    };
    // The pairs run in order on the same grantee, and several share a domain, so each relies on
    // the one before it having been undone.
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.grant);
        // Leftovers of an earlier pair would add their bits to this one's result. The test stops
        // here instead of reporting a wrong sum for the cases that follow.
        ASSERT_EQ(allprivs(sys, kim, c.domain), Rows{});
        // Grant first, then revoke: the revoke's probes therefore run while the privilege is held,
        // and must leave it in place.
        for (const std::string &sql : {c.grant, c.revoke}) {
            // Empty in the grant's turn, the granted rows in the revoke's turn.
            Rows before = allprivs(sys, kim, c.domain);
            EXPECT_EQ(sys.run("explain " + sql).rows, (Rows{{"statement accepted"}})) << sql;
            // DAVE has the right to pass on none of these, so even the probe is refused. The
            // expected text stops after "to " because what follows names the action and the
            // object, which differ from case to case.
            Result refused = run(dave, "explain " + sql);
            EXPECT_TRUE(has(refused.error, "CI4101: User DAVE has no privilege to ")) << sql << "\n" << refused.error;
            // Checked after both probes, so neither the accepted one nor the refused one may have
            // written anything.
            EXPECT_EQ(allprivs(sys, kim, c.domain), before) << sql;
            Result done = sys.run(sql);
            EXPECT_TRUE(done.ok) << sql << "\n" << done.error;
            // The comparison of the texts tells which half of the pair has just run: after the
            // grant the listed rows are due, after the revoke none. A row left behind with an
            // empty set would fail as well, since no row at all is expected.
            EXPECT_EQ(allprivs(sys, kim, c.domain), sql == c.grant ? c.granted : Rows{}) << sql;
        }
    }
    // A revoked grant option leaves the privilege.
    ASSERT_TRUE(sys.run("grant use on connector FILES to KIM with grant option").ok);
    // Takes the bit out of the grant set and keeps it in the privilege set: the row goes from (1,
    // 1) to (1, 0) and is not removed.
    ASSERT_TRUE(sys.run("revoke grant option for use on connector FILES from KIM").ok);
    EXPECT_EQ(allprivs(sys, kim, 9), (Rows{{"1", "0", files, "-1"}}));
    ASSERT_TRUE(sys.run("drop user KIM").ok);
    // Counts in OXA_PRIVS over every domain by the ID read at the start. A row left behind would
    // belong to a user that no longer exists.
    EXPECT_EQ(first_value(sys, "select count(*) from SYS.OXA_PRIVS where USER_ID = " + kim), "0")
        << "dropped with the user";
}

// Who may hand on a right, and the exact refusal for texts, objects, columns and grantees that do
// not fit. The second half follows a right through nested groups, and shows a privilege on the
// object itself standing in for a system privilege.
TEST_F(AdminPrivileges, GrantorsNeedTheGrantOptionOrTheObject)
{
    OdbcSession sys("qv", "sys", "sys-pw"), anna("qv", "anna", kAnna), dave("qv", "dave", kDave);
    ASSERT_TRUE(sys.ok() && anna.ok() && dave.ok());
    ASSERT_TRUE(sys.run("create user LOU").ok);
    const std::string lou = first_value(sys, "select ID from SYS.OXA_USER where NAME = 'LOU'");
    // One statement, the session that sends it and the error expected of it.
    struct Case {
        // Borrowed: it points to one of the three sessions declared above, which outlive the
        // array.
        OdbcSession *who;
        std::string sql;
        // Compared as a part of the error text, so whatever the driver puts around the message
        // does not matter.
        std::string refusal; // empty: accepted
    } cases[] = {
        // ANNA holds Create Schema with the grant option, Create User without.
        {&anna, "grant create schema on system to LOU", ""},
        {&anna, "grant create user on system to LOU",
         "CI4101: User ANNA has no privilege to grant these privileges on the system"},
        // DAVE holds Execute on GEO without it; he owns nothing.
        {&dave, "grant execute on module GEO to LOU",
         "CI4101: User DAVE has no privilege to grant these privileges on module GEO"},
        {&dave, "revoke execute on module GEO from DAVE",
         "CI4101: User DAVE has no privilege to revoke these privileges on module GEO"},
        // Unknown texts, objects and grantees; privileges of another kind of object.
        {&sys, "grant fly on system to LOU", "CI4105: Privilege FLY does not exist on the system"},
        {&sys, "grant all table create table on system to LOU",
         "CI4105: Privilege CREATE TABLE does not exist on the system"},
        {&sys, "grant all schema privileges on table SALES.ORDERS to LOU",
         "CI4105: These privileges do not apply to SALES.ORDERS"},
        {&sys, "grant add key on group ANALYSTS to LOU", "CI4105: Privilege ADD KEY does not exist on a group"},
        {&sys, "grant use on queue nosuch to LOU", "CI4106: queue NOSUCH does not exist"},
        {&sys, "grant execute on external script SALES.NOSUCH to LOU",
         "CI4106: external script SALES.NOSUCH does not exist"},
        {&sys, "grant select on SALES.NOSUCH to LOU", "CI3013: Table SALES.NOSUCH does not exist"},
        {&sys, "grant select on schema NOSUCH to LOU", "CI4103: Schema NOSUCH does not exist"},
        {&sys, "grant alter on user ANALYSTS to LOU", "CI4102: User ANALYSTS does not exist"},
        {&sys, "grant use on queue batch to NOBODY", "CI4102: User or group NOBODY does not exist"},
        {&sys, "grant update (NOPE) on SALES.CUSTOMERS to LOU",
         "CI4106: Column NOPE of SALES.CUSTOMERS does not exist"},
        {&sys, "grant use on queue batch to LOU with option", "CI2012: Syntax error near OPTION"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // The probe goes first, so both texts meet the same state and must be accepted or refused
        // alike, with the same message.
        for (const std::string &sql : {"explain " + c.sql, c.sql}) {
            // Counts LOU's rows, which is enough to notice a row added or removed; a changed bit
            // in an existing row would not show in it.
            const std::string before = first_value(sys, "select count(*) from SYS.OXA_PRIVS where USER_ID = " + lou);
            Result r = run(*c.who, sql);
            // An empty refusal means that the statement must succeed, so both sides are true or
            // false together.
            EXPECT_EQ(r.ok, c.refusal.empty()) << sql << "\n" << r.error;
            if (!c.refusal.empty()) {
                EXPECT_TRUE(has(r.error, c.refusal)) << sql << "\n" << r.error;
            }
            // Nothing may change when the statement was refused or was merely the probe. The one
            // combination left out is an accepted statement in its own right: ANNA's grant of
            // Create Schema may add a row for LOU, while its explain may not.
            if (!c.refusal.empty() || sql != c.sql) {
                EXPECT_EQ(first_value(sys, "select count(*) from SYS.OXA_PRIVS where USER_ID = " + lou), before) << sql;
            }
        }
    }
    // A right held through a group, and through a group of that group.
    ASSERT_TRUE(sys.run("create group TEAM").ok);
    // The chain is DAVE in TEAM and TEAM in CREW, so a right granted to CREW reaches DAVE in two
    // steps.
    ASSERT_TRUE(sys.run("create group CREW").ok);
    ASSERT_TRUE(sys.run("alter group CREW add group TEAM").ok);
    ASSERT_TRUE(sys.run("alter group TEAM add user DAVE").ok);
    // An explain, so the same text can be sent before the grant, during it and after the revoke
    // without leaving a group behind.
    const std::string probe = "explain create group NEWCOMERS";
    EXPECT_FALSE(run(dave, probe).ok);
    ASSERT_TRUE(sys.run("grant create group on system to CREW").ok);
    EXPECT_EQ(dave.run(probe).rows, (Rows{{"statement accepted"}}));
    // DAVE's open session loses the right with the next statement; he does not have to connect
    // again.
    ASSERT_TRUE(sys.run("revoke create group on system from CREW").ok);
    EXPECT_FALSE(run(dave, probe).ok);
    // The object's own privilege: DAVE may drop LOU once he holds Drop on him.
    EXPECT_FALSE(run(dave, "explain drop user LOU").ok);
    // Granted to TEAM, one step away from DAVE, and on LOU alone. DAVE still has no general right
    // to drop users.
    ASSERT_TRUE(sys.run("grant drop on user LOU to TEAM").ok);
    EXPECT_EQ(dave.run("explain drop user LOU").rows, (Rows{{"statement accepted"}}));
    // Run for real by DAVE after the probe. It also removes LOU, together with the Create Schema
    // right that ANNA's grant gave him.
    EXPECT_TRUE(dave.run("drop user LOU").ok);
    for (const char *sql : {"drop group TEAM", "drop group CREW"})
        EXPECT_TRUE(sys.run(sql).ok) << sql;
}

// The statement forms the clone dialog writes from its tables, on the
// fixture's objects: every one is taken.
TEST_F(AdminPrivileges, TheCatalogueChangesOnlyWithTheRightToChangeIt)
{
    // Holds one open session each for SYS, ANNA and DAVE; the ok() check covers the three of them.
    Users u;
    ASSERT_TRUE(u.ok()) << u.sys.error() << u.anna.error() << u.dave.error();
    auto id = [&](const std::string &sql) { return first_value(u.sys, sql); };
    const std::string dave = id("select ID from SYS.OXA_USER where NAME = 'DAVE'");
    // Sorted, so that two readings of the table can be compared row by row.
    const std::string privs = "select * from SYS.OXA_PRIVS order by 1, 2, 3, 4";
    const std::string users = "select ID, STATUS, SEC_CLASS from SYS.OXA_USER order by ID";
    const std::string restrictions = "select * from SYS.OXA_LOGIN_RESTRICT order by 1, 2, 3, 4, 5, 6";
    // Ends in "SYS." and is completed with the table's name. The refusal names the schema even
    // where the statement wrote OXA_PRIVS without it.
    const std::string no_right = "CI4101: User DAVE has no privilege to change SYS.";
    // What only the administration statements change, DAVE's plain DML does
    // not; nor does it explain.
    run_refusals(
        u.dave,
        {
            {"update SYS.OXA_PRIVS set PRIVSET=2047 where DOMAIN=1 and USER_ID=" + dave, no_right + "OXA_PRIVS", privs},
            {"insert into OXA_PRIVS values (0, -1, " + dave + ", 1, 2047, 2047)", no_right + "OXA_PRIVS", privs},
            {"with x(v) as (select 1) delete from SYS.OXA_PRIVS where USER_ID in (select v from x)",
             no_right + "OXA_PRIVS", privs},
            {"update SYS.OXA_USER set STATUS=0, SEC_CLASS=0", no_right + "OXA_USER", users},
            {"update SYS.OXA_SEC_CLASS set PASSWD_MIN_LENGTH=0", no_right + "OXA_SEC_CLASS",
             "select * from SYS.OXA_SEC_CLASS order by 1"},
            {"delete from SYS.OXA_GROUP_MEMBERS", no_right + "OXA_GROUP_MEMBERS",
             "select * from SYS.OXA_GROUP_MEMBERS order by 1, 2"},
            {"update SYS.OXA_QUEUES set NAME='mine'", no_right + "OXA_QUEUES",
             "select * from SYS.OXA_QUEUES order by 1"},
            {"insert into SYS.OXA_LOGIN_RESTRICT values(" + dave + ", NULL, 0, NULL, NULL, NULL)",
             "CI4101: User DAVE has no privilege to change the login restrictions", restrictions},
            {"update SYS.OXA_SYSTEM set LOGIN_RESTRICT=1",
             "CI4101: User DAVE has no privilege to change the login restrictions",
             "select LOGIN_RESTRICT from SYS.OXA_SYSTEM"},
        });
    // Tried after the refused writes: had one of them got through, DAVE would now hold system
    // privileges and this would succeed.
    EXPECT_TRUE(has(run(u.dave, "create user HAL").error, "CI4101: User DAVE has no privilege to create users"));
    EXPECT_TRUE(has(run(u.dave, "lock system").error, "CI4101: User DAVE has no privilege to lock the system"));

    // ANNA administers users: the console's login restrictions are hers to
    // change, and their switch; SYS is not hers.
    const std::string restriction = "SYS.OXA_LOGIN_RESTRICT values(" + dave + ", NULL, 0, 'TCP/IP', NULL, '10.0.0.9')";
    EXPECT_EQ(run(u.anna, "explain insert into " + restriction).error, "");
    EXPECT_TRUE(run(u.anna, "insert into " + restriction).ok);
    // Read through SYS's session, not ANNA's, so the row is seen to have reached the shared
    // catalogue.
    EXPECT_EQ(first_value(u.sys, "select count(*) from SYS.OXA_LOGIN_RESTRICT where NET_ADDRESS = '10.0.0.9'"), "1");
    // Names each column of the row to find this one restriction and not another of DAVE's. The
    // NULL columns need "is null", since a comparison with = is not true for NULL.
    EXPECT_TRUE(run(u.anna, "delete from SYS.OXA_LOGIN_RESTRICT where USER_ID=" + dave +
                                " and SEC_CLASS is null and PROHIBIT=0 and NET_PROTOCOL='TCP/IP' and NET_IF_NAME is "
                                "null and NET_ADDRESS='10.0.0.9'")
                    .ok);
    EXPECT_EQ(first_value(u.sys, "select count(*) from SYS.OXA_LOGIN_RESTRICT where NET_ADDRESS = '10.0.0.9'"), "0");
    // Just the probe, so the switch is not written by this test.
    EXPECT_EQ(run(u.anna, "explain update SYS.OXA_SYSTEM set LOGIN_RESTRICT=0").rows, (Rows{{"statement accepted"}}));
    // Administering users does not reach SYS's own account, nor the privilege table. The password
    // case has no query to go with it; it is covered by the new connection made below.
    run_refusals(u.anna, {
                             {"alter user SYS alter password to \"QqRrSsTtUuVv_9753186420\"",
                              "CI4101: User ANNA has no privilege to change the password of user SYS", ""},
                             {"alter user \"SYS\" set sec_class DEFAULT",
                              "CI4101: User ANNA has no privilege to set the security class of user SYS", users},
                             {"alter user SYS set default schema SALES",
                              "CI4101: User ANNA has no privilege to set the default schema of user SYS", users},
                             {"alter user SYS revoke",
                              "CI4101: User ANNA has no privilege to revoke the access of user SYS", users},
                             {"update SYS.OXA_PRIVS set GRANTSET=PRIVSET",
                              "CI4101: User ANNA has no privilege to change SYS.OXA_PRIVS", privs},
                         });
    // A new connection is needed, because the session already open would go on working whatever
    // had become of the password.
    EXPECT_TRUE(OdbcSession("qv", "sys", "sys-pw").ok()) << "SYS keeps its password";
    // The same kind of change is accepted when SYS asks for it on itself, so it is the sender that
    // the refusals above turn on.
    EXPECT_EQ(run(u.sys, "explain alter user SYS set default schema SYS").rows, (Rows{{"statement accepted"}}));

    // An abort: of one's own sessions, or with the right to abort sessions.
    const std::string session = "select CURRENT_SESSION from SYS.OXA_SYSTEM";
    // Each session reads its own number this way, so the query has to be sent on the session that
    // is meant.
    const std::string sys_session = first_value(u.sys, session);
    // The console aborts a session by an update of this table, so the right is checked on a plain
    // UPDATE and not on a statement of its own.
    const std::string abort_sys = "update SYS.OXA_CURSESSIONS set ABORT=2 where SESSION=" + sys_session;
    run_refusals(u.dave, {{abort_sys,
                           "CI4101: User DAVE has no privilege to abort session " + sys_session + " of user SYS", ""}});
    EXPECT_EQ(u.sys.run("select 1").rows, (Rows{{"1"}})) << "SYS's session goes on";
    {
        // A second session of DAVE's, so that he aborts that one and keeps u.dave for the rest of
        // the test. The block ends its life before the next steps.
        OdbcSession other("qv", "dave", kDave);
        ASSERT_TRUE(other.ok()) << other.error();
        // The number is read on the other session. Asked on u.dave, the query would give the
        // number of the session that sends the abort.
        const std::string own = "update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=" + first_value(other, session);
        EXPECT_EQ(run(u.dave, "explain " + own).rows, (Rows{{"statement accepted"}}));
        Result aborted = run(u.dave, own);
        EXPECT_TRUE(aborted.ok) << aborted.error;
    }
    // With the right held, the abort of SYS's session is merely explained: carrying it out would
    // end the very session that has to revoke the right afterwards.
    ASSERT_TRUE(u.sys.run("grant abort session on system to DAVE").ok);
    EXPECT_EQ(run(u.dave, "explain " + abort_sys).rows, (Rows{{"statement accepted"}}));
    ASSERT_TRUE(u.sys.run("revoke abort session on system from DAVE").ok);
}

// The catalogue's tables stay as the server made them: nobody drops,
// renames or alters one, so no plain statement reaches their rows under
// another name either.
TEST_F(AdminPrivileges, NobodyDropsRenamesOrAltersTheCatalogue)
{
    Users u;
    ASSERT_TRUE(u.ok()) << u.sys.error() << u.anna.error() << u.dave.error();
    const std::string dave = first_value(u.sys, "select ID from SYS.OXA_USER where NAME = 'DAVE'");
    const std::string privs = "select * from SYS.OXA_PRIVS order by 1, 2, 3, 4";
    // Completed below with the table's name and with what was refused, altering or dropping.
    const std::string refused = "CI410C: The system table SYS.";
    run_refusals(
        u.dave,
        {
            // Out of the way, written under its new name, and back.
            {"alter table SYS.OXA_PRIVS rename to DAVES_PRIVS", refused + "OXA_PRIVS cannot be altered", privs},
            {"alter table OXA_USER add column NOTE varchar(10)", refused + "OXA_USER cannot be altered",
             "select * from SYS.OXA_USER order by ID"},
            {"create index PRIVS_OF_USER on SYS.OXA_PRIVS (USER_ID)", refused + "OXA_PRIVS cannot be altered", privs},
            // A query and a write in one text: the write does not run unseen.
            {"select 1 from SYS.OXA_SYSTEM; insert into SYS.OXA_PRIVS values (0, -1, " + dave + ", 1, 2047, 2047)",
             "CI2012: Syntax error near insert into SYS.OXA_PRIVS", privs},
        });
    // The insert that followed the query in one text would have given DAVE every system privilege,
    // so this refusal is a second sign that it did not run.
    EXPECT_TRUE(has(run(u.dave, "create user HAL").error, "CI4101: User DAVE has no privilege to create users"));

    // No table or view of the catalogue goes, as a table or as a view, for
    // DAVE nor for SYS; the bulk tools' job tables are anybody's.
    const std::string catalogue = "select NAME from SYS.OXA_TABLE where TYPE = 'S' and NAME not in ('OXA_FILE', "
                                  "'OXA_FILE_FORMAT', 'OXA_FIELD') order by NAME";
    // Taken before the drops and compared again at the end, so a table that went missing without
    // an error would be noticed.
    const Rows tables = u.sys.run(catalogue).rows;
    // Guards the loop below, which would pass without testing anything if the query came back
    // empty.
    ASSERT_TRUE(has_row(tables, {"OXA_PRIVS"}) && has_row(tables, {"OXA_ALLPRIVS"}));
    for (const Row &t : tables)
        for (const std::string &sql : {"drop table SYS." + t[0], "drop view SYS." + t[0]}) {
            // Both forms are sent for every name, so a view named in DROP TABLE and a table named
            // in DROP VIEW must get this refusal too, and not one about the kind of object.
            Result r = run(u.dave, sql);
            EXPECT_TRUE(has(r.error, refused + t[0] + " cannot be dropped")) << sql << "\n" << r.error;
        }
    // SYS gets the same answer, also with CASCADE. QVTS_GRANTS, where the table and column grants
    // live, is protected as well although it is written without a schema here.
    for (const char *sql : {"drop table SYS.OXA_PRIVS", "drop table SYS.OXA_USER cascade", "drop table QVTS_GRANTS",
                            "alter table SYS.OXA_USER rename to USERS"}) {
        Result r = run(u.sys, sql);
        EXPECT_TRUE(has(r.error, "CI410C: The system table SYS.")) << sql << "\n" << r.error;
    }
    // The sorted list is the same as before the attempts.
    EXPECT_EQ(u.sys.run(catalogue).rows, tables);
}

// No statement a client sends writes SQLite's own schema or sets a pragma,
// whoever sends it: the steps by which a user without rights planted a
// trigger on OXA_TABLE (for the server's own upkeep to fire) are each
// refused, and so is deleting a catalogue table's definition.
TEST_F(AdminPrivileges, NoStatementWritesTheSchemaBeneathTheCatalogue)
{
    Users u;
    ASSERT_TRUE(u.ok()) << u.sys.error() << u.anna.error() << u.dave.error();
    const std::string dave = first_value(u.sys, "select ID from SYS.OXA_USER where NAME = 'DAVE'");
    // The text is placed inside a quoted SQL literal below, which works without doubling because
    // it contains no single quote itself. Its row reads object 0, no second object, DAVE, domain
    // 1, and all eleven system privileges (2047) in both sets.
    const std::string trigger = "create trigger OWN_ALL after insert on OXA_TABLE begin insert into OXA_PRIVS values "
                                "(0, -1, " +
                                dave + ", 1, 2047, 2047); end";
    const std::string privs = "select * from SYS.OXA_PRIVS order by 1, 2, 3, 4";
    const std::string classes = "select * from SYS.OXA_SEC_CLASS order by 1";
    // Being SYS makes no difference here; just the name in the message changes. The first pair
    // spells out its type so that the second can be written in braces. sqlite_schema is SQLite's
    // other name for sqlite_master, and its refusal uses the latter.
    for (const auto &[session, name] : {std::pair<OdbcSession *, std::string>{&u.dave, "DAVE"}, {&u.sys, "SYS"}}) {
        SCOPED_TRACE(name);
        const std::string pragma = "CI4101: User " + name + " has no privilege to set the pragma ";
        run_refusals(
            *session,
            {
                {"pragma writable_schema = 1", pragma + "WRITABLE_SCHEMA", privs},
                {"insert into sqlite_master (type, name, tbl_name, rootpage, sql) values ('trigger', 'OWN_ALL', "
                 "'OXA_TABLE', 0, '" +
                     trigger + "')",
                 "CI410C: The system table sqlite_master cannot be changed", privs},
                {"pragma schema_version = 4242", pragma + "SCHEMA_VERSION", privs},
                {"pragma writable_schema = 0", pragma + "WRITABLE_SCHEMA", privs},
                {"delete from sqlite_schema where name = 'OXA_SEC_CLASS'",
                 "CI410C: The system table sqlite_master cannot be changed", classes},
                {"pragma user_version = 7", pragma + "USER_VERSION", ""},
                {"pragma main.user_version = 7", pragma + "USER_VERSION", ""},
            });
    }
    // The server's catalogue upkeep runs, and DAVE holds what he held.
    const std::string system_rights = "select count(*) from SYS.OXA_PRIVS where DOMAIN = 1 and USER_ID = " + dave;
    // The starting point for the check after the CREATE TABLE: DAVE holds no system privilege
    // directly.
    ASSERT_EQ(first_value(u.sys, system_rights), "0");
    // Creating a table makes the server add to OXA_TABLE, the event on which the trigger above was
    // to fire. Without this step an unchanged count would prove little.
    ASSERT_TRUE(u.sys.run("create table STOCK.OWN_X (X integer)").ok);
    EXPECT_EQ(first_value(u.sys, system_rights), "0");
    EXPECT_TRUE(has(run(u.dave, "create user MALLORY").error, "CI4101: User DAVE has no privilege to create users"));
    // Cut off after "to ", so this asks for a refusal for want of privilege and leaves the rest of
    // the wording open.
    EXPECT_TRUE(has(run(u.dave, "drop user ANNA").error, "CI4101: User DAVE has no privilege to "));
    EXPECT_NE(first_value(u.sys, "select count(*) from SYS.OXA_SEC_CLASS"), "?");
    ASSERT_TRUE(u.sys.run("drop table STOCK.OWN_X").ok);
}

// A table or view is made in a schema by its owner, by holders of the
// schema's right to create there and by holders of that right on every
// schema; DAVE, who holds Create Table and Create View on SALES only,
// makes none in SYS or STOCK.
TEST_F(AdminPrivileges, TablesAreMadeInASchemaByItsOwnerOrWithTheRightToCreateThere)
{
    Users u;
    ASSERT_TRUE(u.ok()) << u.sys.error() << u.anna.error() << u.dave.error();
    // The underscore in LIKE stands for any one character, so the pattern takes names that begin
    // with MADE and go on for at least one more. The tables and views of this test all begin with
    // MADE_, which keeps the fixture's own out of the list.
    const std::string tables = "select s.NAME, t.NAME from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = t.SCHEMA_ID "
                               "and t.NAME like 'MADE_%' order by 1, 2";
    // The name without a schema is refused for STOCK, the schema where DAVE's unqualified names
    // go, so leaving the schema out is no way round the check.
    run_refusals(u.dave, {
                             {"create table SYS.MADE_RELY (X integer)",
                              "CI4101: User DAVE has no privilege to create tables in schema SYS", tables},
                             {"create table STOCK.MADE_T (X integer)",
                              "CI4101: User DAVE has no privilege to create tables in schema STOCK", tables},
                             {"create table MADE_T (X integer)",
                              "CI4101: User DAVE has no privilege to create tables in schema STOCK", tables},
                             {"create view STOCK.MADE_V as select 1 X from SYS.OXA_SYSTEM",
                              "CI4101: User DAVE has no privilege to create views in schema STOCK", tables},
                         });
    // SALES is ANNA's default schema, which gives her no right to create in it.
    run_refusals(u.anna, {{"create table SALES.MADE_A (X integer)",
                           "CI4101: User ANNA has no privilege to create tables in schema SALES", tables}});
    // The temporary table has no schema in its name and is accepted, although an ordinary one
    // written like that was refused for STOCK just above.
    for (const char *sql :
         {"create table SALES.MADE_D (X integer)", "create view SALES.MADE_DV as select X from SALES.MADE_D",
          "create temporary table MADE_TMP (X integer)"}) {
        Result r = u.dave.run(sql);
        EXPECT_TRUE(r.ok) << sql << "\n" << r.error;
    }
    // Three separate grounds are set up: a right on one schema (STOCK), ownership of a schema
    // (MADE_OWN), and the right on all schemas (ANNA). The statements that follow each depend on
    // one of them.
    ASSERT_TRUE(u.sys.run("grant create table on schema STOCK to DAVE").ok);
    ASSERT_TRUE(u.sys.run("create schema MADE_OWN authorization DAVE").ok);
    ASSERT_TRUE(u.sys.run("grant all schema create table on system to ANNA").ok);
    // Two of these, STOCK.MADE_T by DAVE and SALES.MADE_A by ANNA, are word for word the ones
    // refused above, so it is the new grant that makes the difference.
    for (const auto &[session, sql] : std::vector<std::pair<OdbcSession *, std::string>>{
             {&u.dave, "create table STOCK.MADE_T (X integer)"},
             {&u.dave, "create table MADE_OWN.MADE_O (X integer)"},
             {&u.dave, "create view MADE_OWN.MADE_OV as select X from MADE_OWN.MADE_O"},
             {&u.anna, "create table SALES.MADE_A (X integer)"}}) {
        Result r = session->run(sql);
        EXPECT_TRUE(r.ok) << sql << "\n" << r.error;
    }
    // What was refused and later allowed appears once, and the temporary table is not listed.
    EXPECT_EQ(u.sys.run(tables).rows, (Rows{{"MADE_OWN", "MADE_O"},
                                            {"MADE_OWN", "MADE_OV"},
                                            {"SALES", "MADE_A"},
                                            {"SALES", "MADE_D"},
                                            {"SALES", "MADE_DV"},
                                            {"STOCK", "MADE_T"}}));
    // The view goes before the table it reads. MADE_OWN is dropped with CASCADE because it still
    // holds a table and a view.
    for (const char *sql : {"revoke all schema create table on system from ANNA",
                            "revoke create table on schema STOCK "
                            "from DAVE",
                            "drop view SALES.MADE_DV", "drop table SALES.MADE_D", "drop table SALES.MADE_A",
                            "drop table STOCK.MADE_T", "drop schema MADE_OWN cascade"}) {
        Result r = u.sys.run(sql);
        EXPECT_TRUE(r.ok) << sql << "\n" << r.error;
    }
}

// Table and column privileges that SYS writes into OXA_PRIVS itself last
// as GRANT's do, through the rebuilds that other statements make.
TEST_F(AdminPrivileges, TablePrivilegeRowsWrittenByHandLast)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    const std::string dave = first_value(sys, "select ID from SYS.OXA_USER where NAME = 'DAVE'");
    const std::string archive = first_value(sys, "select t.ID from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = "
                                                 "t.SCHEMA_ID and s.NAME = 'SALES' and t.NAME = 'ARCHIVE'");
    // Begins with a blank so that it can be appended directly to a table name, and further
    // conditions can follow it.
    const std::string of_dave = " where USER_ID = " + dave + " and OBJECT_ID = " + archive;
    const std::string held =
        "select DOMAIN, OBJECT_ID2, PRIVSET, GRANTSET from SYS.OXA_PRIVS" + of_dave + " order by 1, 2";
    // ARCHIVE must start without privileges for DAVE, or the inserted rows would mix with older
    // ones.
    ASSERT_EQ(sys.run(held).rows, Rows{});
    // The values are object, column, user, domain, privilege set and grant set. The first row is
    // Select on the whole table (column -1, domain 3); the second is Update with the grant option
    // on its first column (column 0, domain 4).
    for (const std::string &row :
         {"(" + archive + ", -1, " + dave + ", 3, 1, 0)", "(" + archive + ", 0, " + dave + ", 4, 4, 4)"})
        ASSERT_TRUE(sys.run("insert into SYS.OXA_PRIVS values " + row).ok) << row;
    const Rows inserted = {{"3", "-1", "1", "0"}, {"4", "0", "4", "4"}};
    EXPECT_EQ(sys.run(held).rows, inserted);
    // Making a user is unrelated to these rows but has the dictionary rebuilt. Rows that stood in
    // OXA_PRIVS and not in the grants would be gone after it.
    ASSERT_TRUE(sys.run("create user KAI").ok);
    EXPECT_EQ(sys.run(held).rows, inserted) << "after a user was made";
    // 3 is Select and Insert together. An update has to replace what the grants hold, and the
    // delete below has to remove it; otherwise the next rebuild would bring back the old rows.
    ASSERT_TRUE(sys.run("update SYS.OXA_PRIVS set PRIVSET = 3" + of_dave + " and DOMAIN = 3").ok);
    ASSERT_TRUE(sys.run("delete from SYS.OXA_PRIVS" + of_dave + " and DOMAIN = 4").ok);
    ASSERT_TRUE(sys.run("drop user KAI").ok);
    EXPECT_EQ(sys.run(held).rows, (Rows{{"3", "-1", "3", "0"}})) << "after a user was dropped";
    // An ordinary REVOKE works on a row that was written by hand: it takes out 1 and 2, which
    // leaves nothing of the 3, and the row goes.
    ASSERT_TRUE(sys.run("revoke select, insert on table SALES.ARCHIVE from DAVE").ok);
    EXPECT_EQ(sys.run(held).rows, Rows{});
}

// Asks just that SYS's statements are accepted; the bits they leave are the subject of
// GrantAndRevokeInEveryDomain.
TEST_F(AdminPrivileges, EveryFormOfTheCloneDialogParses)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok());
    ASSERT_TRUE(sys.run("create user NED").ok);
    // Run one after the other without revokes in between, so some grant what NED already holds,
    // such as Create User after all system privileges. Repeating a grant must not be an error. The
    // grantee is written in lower case and must be found as NED.
    const std::vector<std::string> forms = {
        "grant all system privileges on system to ned",
        "grant all system privileges on system to ned with grant option",
        "grant all schema privileges on schema SALES to ned",
        "grant all table privileges on table SALES.ORDERS to ned with grant option",
        "grant all privileges on user DAVE to ned",
        "grant all privileges on group ANALYSTS to ned",
        "grant all module privileges on module GEO to ned",
        "grant all on connector FILES to ned",
        "grant all on external script SALES.SCORE to ned",
        "grant all on script environment PYTHON to ned",
        "grant create user,lock system on system to ned with grant option",
        "grant all table select any table,drop table,view on system to ned with grant option",
        "grant all schema create view,drop schema,view,set comment on system to ned with grant option",
        "grant all table select any table on system to ned",
        "grant all schema create table on system to ned",
        "grant all table select,insert on schema STOCK to ned with grant option",
        "grant create table on schema SALES to ned",
        "grant alter,create image,drop image,update statistics,drop on table SALES.ORDERS to ned",
        "grant select (ID, NAME) ,update (ID, NAME)  on table SALES.CUSTOMERS to ned",
        "grant alter,drop,password,add key,drop key on user DAVE to ned",
        "grant alter,drop,add member,remove member on group ANALYSTS to ned",
        "grant execute,load,unload on module GEO to ned",
        "grant use,alter,drop on connector FILES to ned",
        "grant execute,alter,drop on external script SALES.SCORE to ned",
        "grant use,alter,drop on script environment PYTHON to ned",
        "grant use,alter,drop on queue interactive to ned",
    };
    for (const std::string &sql : forms) {
        Result r = sys.run(sql);
        EXPECT_TRUE(r.ok) << sql << "\n" << r.error;
    }
    // Takes back everything granted above in one step, since privileges go with their holder.
    EXPECT_TRUE(sys.run("drop user NED").ok);
}

// ---------------------------------------------------------------- what the dialogs read

TEST_F(AdminPrivileges, TheDialogsStatementsAnswer)
{
    OdbcSession sys("qv", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok());
    auto id = [&](const std::string &sql) { return first_value(sys, sql); };
    // The expected rows are built from IDs looked up here. The module, the connector, the script
    // and the script environment are asked for with ID 1 instead, so those cases depend on being
    // the first of their kind.
    const std::string anna = id("select ID from SYS.OXA_USER where NAME = 'ANNA'");
    const std::string dave = id("select ID from SYS.OXA_USER where NAME = 'DAVE'");
    const std::string analysts = id("select ID from SYS.OXA_USER where NAME = 'ANALYSTS'");
    const std::string sales = id("select ID from SYS.OXA_SCHEMA where NAME = 'SALES'");
    const std::string orders = id("select t.ID from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where s.ID = t.SCHEMA_ID and "
                                  "s.NAME = 'SALES' and t.NAME = 'ORDERS'");
    // The column order of OXA_ALLPRIVS. The function allprivs at the top reads by these positions,
    // so a change here has to be followed there.
    const std::vector<std::string> privs = {"PRIVSET", "GRANTSET", "USER_ID", "OBJECT_ID", "OBJECT_ID2", "DOMAIN"};
    // The statements are kept letter for letter, including "at now", since their exact text is
    // what is tested. ANNA's 1167 is 1024 + 128 + 8 + 4 + 2 + 1; her grant set of 1 is Create
    // Schema, the one right she may pass on in GrantorsNeedTheGrantOptionOrTheObject. The
    // privilege text for 2^34 is the View bit used in the system-wide schema grant.
    const std::vector<StatementCase> cases = {
        // The object tree's probes and the security-class actions.
        {"users and groups",
         "select name,id,status from sys.oxa_alluser at now",
         {},
         {"NAME", "ID", "STATUS"},
         {"ANALYSTS", analysts, "8"}},
        {"all users",
         "select * from sys.oxa_alluser",
         {},
         {"ID", "NAME", "DFLT_SCNO", "SEC_CLASS", "SCH_CLASS", "STATUS", "PTIME"},
         {anna, "ANNA", sales, "2", "0", "0"}},
        {"all users probe", "explain select * from sys.oxa_alluser", {}, {"PLAN"}, {"*"}},
        {"next class", "select max(SEC_CLASS) + 1 from SYS.OXA_SEC_CLASS", {}, {"MAX(SEC_CLASS) + 1"}, {"3"}},
        {"holders of a class",
         "select NAME from SYS.OXA_USER where SEC_CLASS=1 order by NAME at now",
         {},
         {"NAME"},
         {"DAVE"}},
        // The user editor and the pickers.
        {"privilege rows",
         "select PRIVSET, GRANTSET, OBJECT_ID, OBJECT_ID2, DOMAIN, USER_ID from SYS.OXA_PRIVS at now",
         {},
         {"PRIVSET", "GRANTSET", "OBJECT_ID", "OBJECT_ID2", "DOMAIN", "USER_ID"},
         {"1167", "1", "0", "-1", "1", anna}},
        {"schema of a user",
         "select s.name from SYS.OXA_SCHEMA s, SYS.OXA_USER u where u.DFLT_SCNO=s.id and u.id=" + anna + " at now",
         {},
         {"NAME"},
         {"SALES"}},
        {"class of a user",
         "select s.name from SYS.OXA_SEC_CLASS s, SYS.OXA_USER u where u.SEC_CLASS=s.SEC_CLASS and u.id=" + dave +
             " at now",
         {},
         {"NAME"},
         {"STANDARD"}},
        {"class of a group",
         "select s.name from SYS.OXA_SEC_CLASS s, SYS.OXA_USER u where u.SEC_CLASS=s.SEC_CLASS and u.id=" + analysts +
             " at now",
         {},
         {"NAME"},
         {"DEFAULT"}},
        // The clone dialogs.
        {"memberships",
         "select * from sys.oxa_group_members where group_id=" + analysts + " or user_id=" + analysts + " at now",
         {},
         {"GROUP_ID", "USER_ID"},
         {analysts, anna}},
        {"source privileges",
         "select * from sys.oxa_allprivs where user_id=" + anna + " at now",
         {},
         privs,
         {"1167", "1", anna, "0", "-1", "1"}},
        {"privilege texts",
         "select * from sys.oxa_allprivs_text at now",
         {},
         {"DOMAIN", "PRIVNO", "TEXT"},
         {"11", std::to_string(1LL << 34), "View (schema)"}},
        {"domain texts",
         "select * from sys.oxa_allprivs_domaintext at now",
         {},
         {"DOMAIN", "TEXT"},
         {"11", "System Wide"}},
        {"schema name", "select name from sys.oxa_allschema where id=" + sales + " at now", {}, {"NAME"}, {"SALES"}},
        {"table name",
         "select s.name, t.name from sys.oxa_alltable t, sys.oxa_allschema s where t.schema_id=s.id and t.id=" +
             orders + " at now",
         {},
         {"NAME", "NAME"},
         {"SALES", "ORDERS"}},
        {"principal name", "select name from sys.oxa_alluser where id=" + dave + " at now", {}, {"NAME"}, {"DAVE"}},
        {"module name", "select name from sys.oxa_allplugins where id=1 at now", {}, {"NAME"}, {"GEO"}},
        {"connector name", "select name from sys.oxa_allexternal_connector where id=1 at now", {}, {"NAME"}, {"FILES"}},
        {"script name",
         "select s.name, t.name from sys.oxa_allexternal_script t, sys.oxa_allschema s where t.schema_id=s.id and "
         "t.id=1"
         " at now",
         {},
         {"NAME", "NAME"},
         {"SALES", "SCORE"}},
        {"environment name",
         "select name from sys.oxa_allscript_environment where id=1 at now",
         {},
         {"NAME"},
         {"PYTHON"}},
        // The login restrictions.
        {"switch", "select LOGIN_RESTRICT from SYS.OXA_SYSTEM", {}, {"LOGIN_RESTRICT"}, {"0"}},
        {"restrictions",
         "select 'USER' as TYPE, u.NAME, r.PROHIBIT, r.NET_PROTOCOL, r.NET_IF_NAME, r.NET_ADDRESS from "
         "SYS.OXA_LOGIN_RESTRICT r, SYS.OXA_USER u where r.USER_ID = u.ID union select 'SEC CLASS' as TYPE, sc.NAME, "
         "r.PROHIBIT, r.NET_PROTOCOL, r.NET_IF_NAME, r.NET_ADDRESS from SYS.OXA_LOGIN_RESTRICT r, SYS.OXA_SEC_CLASS sc "
         "where r.SEC_CLASS = sc.SEC_CLASS order by 1,2 at now",
         {},
         {"TYPE", "NAME", "PROHIBIT", "NET_PROTOCOL", "NET_IF_NAME", "NET_ADDRESS"},
         {"USER", "DAVE", "1", "TCP/IP", "(null)", "10.0.0.1"}},
    };
    expect_answers(sys, cases);
}

} // namespace
