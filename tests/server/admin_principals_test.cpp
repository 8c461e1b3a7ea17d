// Users, groups and logins, security classes, schemas and the system lock,
// through unixODBC and the built driver, against the console's fixture: each
// statement changes the rows the console reads, each refusal names its
// code, and every statement explained is checked and changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/console_odbc.h"
#include "server/statement_cases.h"
#include "support/odbc_fixture.h"
#include "support/scratch_folder.h"

using namespace qvts;

namespace {

// Short names for the fixture's passwords. They go into the server's --user options and into the
// logins, so both sides use the same text.
const char *const kAnna = kAnnaPassword;
// The password test writes this one out in SQL as "dave-password" and then logs in with kDave, so
// the constant must keep that value.
const char *const kDave = kDavePassword;

// Both servers live for the whole suite, so what one test leaves behind is there for the next. The
// tests therefore put back what others rely on, such as DAVE's password and LOGIN_RESTRICT, and
// the log test has to come last to see the statements of the others.
struct AdminPrincipals : ::testing::Test {
    static ConsoleWorld *world;
    static TestServerProcess *colliding; // data source "collide"
    // Static because GoogleTest makes a new fixture object for each test, while the paths are set
    // once before the first test and read in the last.
    static std::string statement_log, hex_log;
    // Runs once, before the first test. It asserts nothing itself; SetUp checks both servers
    // afterwards.
    static void SetUpTestSuite()
    {
        // The folder comes first because both log paths are part of the server's command line.
        const std::string folder = qvtest::make_scratch_folder("qvts-logs-");
        statement_log = folder + "/statements.log";
        hex_log = folder + "/hex.log";
        // The fixture makes ANNA and DAVE; the options give their passwords.
        world = new ConsoleWorld({"--user", std::string("anna:") + kAnna, "--user", std::string("dave:") + kDave,
                                  "--log-statements", statement_log, "--hex-log", hex_log});
        // A server of its own, because the collision count belongs to the process: on the main
        // server it would make the first creates of the security class test fail.
        colliding = new TestServerProcess({"--sec-class-collisions", "2", "--sys-password", "sys-pw"});
        // The data source needs both the configuration and the port of a running server. If either
        // is missing this step is passed over, and SetUp reports the server's own error.
        if (world->config && colliding->ok()) {
            world->config->addDataSource(
                "collide", {{"ServerAddress", "127.0.0.1"}, {"ServerPort", std::to_string(colliding->port)}});
            world->config->install();
        }
    }
    // Takes the servers down in the reverse order of their creation and clears the pointers, so
    // nothing can reach a deleted server through them.
    static void TearDownTestSuite()
    {
        delete colliding;
        delete world;
        colliding = nullptr;
        world = nullptr;
    }
    // A fatal failure here keeps the test body from running, so a server that did not start shows
    // its own error instead of a row of failed logins.
    void SetUp() override
    {
        ASSERT_EQ(world->error, "");
        ASSERT_TRUE(colliding->ok()) << colliding->error;
    }
};
ConsoleWorld *AdminPrincipals::world = nullptr;
TestServerProcess *AdminPrincipals::colliding = nullptr;
std::string AdminPrincipals::statement_log, AdminPrincipals::hex_log;

// Ends in an open comparison: each use appends a quoted name and may add further conditions, as
// the ERIN case does to check who owns ERINS. The row holds the name, the class id, the status (1
// once revoked, 0 again once restored) and the default schema. The join finds that schema through
// DFLT_SCNO.
const std::string kUserRow = "select u.NAME, u.SEC_CLASS, u.STATUS, s.NAME from SYS.OXA_USER u, SYS.OXA_SCHEMA s "
                             "where s.ID = u.DFLT_SCNO and u.NAME = ";

// The cases build on one another: ERIN is created first, then moved between schemas and classes,
// revoked and restored. She outlives the first list because the refusals further down need an
// existing user to leave unchanged.
TEST_F(AdminPrincipals, UsersAreCreatedChangedAndDropped)
{
    Users u;
    ASSERT_TRUE(u.ok()) << u.sys.error() << u.anna.error() << u.dave.error();
    // The fixture's users log in with the passwords of the options.
    EXPECT_EQ(u.sys.run(kUserRow + "'ANNA'").rows, (Rows{{"ANNA", "2", "0", "SALES"}}));
    // Each case is a statement, a query and the rows expected after it. The class column shows
    // ids: STANDARD reads back as 1, STRICT as 2 and DEFAULT as 0. Gil, created with no clauses,
    // gets class 0 and schema SYS, and the quoted name keeps its lower-case letters. FRANK's
    // password has 15 characters, enough for the 12 that STRICT asks for.
    run_family(u,
               {
                   // A new schema of its own, owned by the user.
                   {"create user ERIN password \"erin\"\"s pass\" sec_class STANDARD schema ERINS",
                    kUserRow + "'ERIN' and s.USER_ID = u.ID",
                    {{"ERIN", "1", "0", "ERINS"}}},
                   // An existing schema, and the class quoted as the console may send it.
                   {"create user FRANK password \"franks-password\" sec_class \"STRICT\" default schema SALES;",
                    kUserRow + "'FRANK'",
                    {{"FRANK", "2", "0", "SALES"}}},
                   {"create user \"Gil\"", kUserRow + "'Gil'", {{"Gil", "0", "0", "SYS"}}},
                   {"alter user \"ERIN\" set default schema \"SYS\"", kUserRow + "'ERIN'", {{"ERIN", "1", "0", "SYS"}}},
                   {"alter user \"ERIN\" set sec_class \"DEFAULT\"", kUserRow + "'ERIN'", {{"ERIN", "0", "0", "SYS"}}},
                   {"alter user \"ERIN\" set sec_class STRICT", kUserRow + "'ERIN'", {{"ERIN", "2", "0", "SYS"}}},
                   {"alter user \"ERIN\" set sec_class DEFAULT", kUserRow + "'ERIN'", {{"ERIN", "0", "0", "SYS"}}},
                   {"alter user ERIN revoke", kUserRow + "'ERIN'", {{"ERIN", "0", "1", "SYS"}}},
                   {"alter user ERIN restore", kUserRow + "'ERIN'", {{"ERIN", "0", "0", "SYS"}}},
                   {"drop user \"FRANK\"", kUserRow + "'FRANK'", {}},
                   {"drop user \"Gil\";", kUserRow + "'Gil'", {}},
               });
    // The created user logs in with a password holding a double quote.
    OdbcSession erin("qv", "erin", "erin\"s pass");
    // The statement doubled the quote inside the password; the login gives it once, so this passes
    // only if the server stored the unescaped text.
    ASSERT_TRUE(erin.ok()) << erin.error();
    // The login name was given in lower case, yet the session runs as ERIN.
    EXPECT_EQ(erin.run("select USER from SYS.OXA_SYSTEM").rows, (Rows{{"ERIN"}}));
    // A dropped user has no login.
    EXPECT_FALSE(OdbcSession("qv", "frank", "franks-password").ok());
    // ANNA may administer users, so apart from the SYS revoke these errors come from the checks
    // behind the privilege. "short-pw" has 8 characters where STRICT wants 12. ANALYSTS is a
    // group, so the user statements answer that no such user exists. The unquoted password is
    // masked in the syntax error, which would otherwise repeat it to the client and the logs.
    run_refusals(
        u.anna,
        {
            {"create user ANNA", "CI4107: User or group ANNA already exists", kUserRow + "'ANNA'"},
            {"create user HAL password \"short-pw\" sec_class STRICT schema HALS",
             "CI4109: The password of user HAL needs at least 12 characters (security class STRICT)",
             kUserRow + "'HAL'"},
            {"create user HAL password \"long-enough-pw\" sec_class NOSUCH schema HALS",
             "CI4104: Security class NOSUCH does not exist", kUserRow + "'HAL'"},
            {"create user HAL default schema NOSUCH", "CI4103: Schema NOSUCH does not exist", kUserRow + "'HAL'"},
            {"create user HAL schema STOCK", "CI4107: Schema STOCK already exists", kUserRow + "'HAL'"},
            {"create user HAL password secret", "CI2012: Syntax error near ********", ""},
            {"alter user NOBODY revoke", "CI4102: User NOBODY does not exist", ""},
            {"alter user ANALYSTS revoke", "CI4102: User ANALYSTS does not exist", ""},
            {"alter user ERIN set sec_class 99", "CI4104: Security class 99 does not exist", kUserRow + "'ERIN'"},
            {"alter user ERIN set default schema NOSUCH", "CI4103: Schema NOSUCH does not exist", kUserRow + "'ERIN'"},
            {"alter user SYS revoke", "CI4101: User ANNA has no privilege to revoke the access of user SYS",
             kUserRow + "'SYS'"},
            {"drop user SYS", "CI410C: User SYS cannot be dropped", kUserRow + "'SYS'"},
            {"drop user ANALYSTS", "CI4102: User ANALYSTS does not exist", ""},
            {"drop user ERIN now", "CI2012: Syntax error near NOW", kUserRow + "'ERIN'"},
        });
    // DAVE may do none of it.
    run_refusals(u.dave,
                 {
                     {"create user HAL", "CI4101: User DAVE has no privilege to create users", kUserRow + "'HAL'"},
                     {"drop user ERIN", "CI4101: User DAVE has no privilege to drop user ERIN", kUserRow + "'ERIN'"},
                     {"alter user ERIN set default schema SALES",
                      "CI4101: User DAVE has no privilege to set the default schema of user ERIN", kUserRow + "'ERIN'"},
                 });
    // Dropped last, since the refused statements above name her and read her row.
    EXPECT_TRUE(u.anna.run("drop user ERIN").ok);
}

// IDA's password goes from "first-pass" to the long one by a privileged statement, then to
// "second-pass" by her own. The form with only "to" needs the privilege; the form with "from" lets
// a user change her own password by proving the old one. After each change a login with the
// previous password must fail.
TEST_F(AdminPrincipals, PasswordsChangeWithTheRightOrTheOldPassword)
{
    Users u;
    ASSERT_TRUE(u.ok());
    // Class STANDARD sets the minimum of 8 characters that the "2short" attempt runs into.
    ASSERT_TRUE(u.sys.run("create user IDA password \"first-pass\" sec_class STANDARD default schema STOCK").ok);
    // Used near the end of the test, before IDA is dropped, as her row is gone after that.
    const std::string ptime = "select PTIME from SYS.OXA_USER where NAME = 'IDA'";
    // The console's probe, then the privileged form.
    run_family(u, {{"alter user \"IDA\" alter password to \"QqRrSsTtUuVv_9753186420\"", "select 1", {{"1"}}}});
    // The new password replaces the old one at once; the two are not both accepted for a while.
    EXPECT_FALSE(OdbcSession("qv", "ida", "first-pass").ok());
    {
        // One session makes all of IDA's attempts, so the query at its end also shows that
        // changing her password does not cut off the session that did it.
        OdbcSession ida("qv", "ida", "QqRrSsTtUuVv_9753186420");
        ASSERT_TRUE(ida.ok()) << ida.error();
        // Her own password, with the old one: only the new one works afterwards.
        Result wrong = run(ida, "alter user \"IDA\" alter password from \"not-it\" to \"second-pass\"");
        EXPECT_FALSE(wrong.ok);
        EXPECT_TRUE(has(wrong.error, "CI410A: The old password of user IDA is wrong")) << wrong.error;
        // The probe gives the right old password and is accepted without changing it: the real
        // change below still has to name the same old password.
        Result own = ida.run("explain alter user \"IDA\" alter password from \"QqRrSsTtUuVv_9753186420\" to "
                             "\"second-pass\"");
        EXPECT_TRUE(own.ok) << own.error;
        // Being the user concerned does not stand in for the privilege: without the old password,
        // IDA is refused even for herself.
        Result privileged = run(ida, "explain alter user \"IDA\" alter password to \"second-pass\"");
        EXPECT_TRUE(has(privileged.error, "CI4101: User IDA has no privilege to change the password of user IDA"))
            << privileged.error;
        // The old password is right here, so the length alone decides: "2short" has 6 characters
        // and the class wants 8.
        Result shorter = run(ida, "alter user \"IDA\" alter password from \"QqRrSsTtUuVv_9753186420\" to \"2short\"");
        EXPECT_TRUE(has(shorter.error, "CI4109: The password of user IDA needs at least 8 characters"))
            << shorter.error;
        Result changed =
            ida.run("alter user \"IDA\" alter password from \"QqRrSsTtUuVv_9753186420\" to \"second-pass\"");
        EXPECT_TRUE(changed.ok) << changed.error;
        EXPECT_EQ(ida.run("select 1").rows, (Rows{{"1"}})) << "the session goes on";
    }
    EXPECT_FALSE(OdbcSession("qv", "ida", "QqRrSsTtUuVv_9753186420").ok());
    EXPECT_TRUE(OdbcSession("qv", "ida", "second-pass").ok());
    // Another user's password needs the right even with the old one.
    Result dave = run(u.dave, "alter user IDA alter password from \"second-pass\" to \"third-pass\"");
    // DAVE gave the correct old password, so this refusal can come only from the missing
    // privilege.
    EXPECT_TRUE(has(dave.error, "CI4101: User DAVE has no privilege to change the password of user IDA")) << dave.error;
    // An option's user changes the option's password the same way.
    ASSERT_TRUE(u.dave.run("alter user DAVE alter password from \"dave-password\" to \"dave-password-2\"").ok);
    // A password set by statement takes the place of the one from the --user option, which no
    // longer logs DAVE in.
    EXPECT_FALSE(OdbcSession("qv", "dave", kDave).ok());
    // Puts the option's password back, since later tests log DAVE in with kDave.
    EXPECT_TRUE(u.sys.run("alter user DAVE alter password to \"dave-password\"").ok);
    EXPECT_TRUE(OdbcSession("qv", "dave", kDave).ok());
    EXPECT_FALSE(u.sys.run(ptime).rows.empty());
    EXPECT_TRUE(u.sys.run("drop user IDA").ok);
}

// Both refusals come after the password check and concern new logins only. Revoking hits one user;
// the lock hits everyone but SYS. Sessions already open go on working in both cases, which is why
// some are opened before the revoke and before the lock.
TEST_F(AdminPrincipals, RevokedUsersAndALockedSystemRefuseLogins)
{
    Users u;
    ASSERT_TRUE(u.ok());
    ASSERT_TRUE(u.sys.run("create user JO password \"jo-password\"").ok);
    {
        // Opened before the revoke, so that it can show afterwards that an open session survives
        // it.
        OdbcSession jo("qv", "jo", "jo-password");
        ASSERT_TRUE(jo.ok()) << jo.error();
        ASSERT_TRUE(u.anna.run("alter user JO revoke").ok);
        // The password is the right one, so the refusal comes from the user's status.
        OdbcSession refused("qv", "jo", "jo-password");
        EXPECT_FALSE(refused.ok());
        EXPECT_TRUE(has(refused.error(), "[qv] AM0021: Login refused: the database access of this user has been "
                                         "revoked. Ask the database administrator to restore it."))
            << refused.error();
        EXPECT_EQ(jo.run("select 1").rows, (Rows{{"1"}})) << "an open session goes on";
        // Restoring leaves the password as it was: the same login works again without a new one
        // being set.
        ASSERT_TRUE(u.anna.run("alter user JO restore").ok);
        EXPECT_TRUE(OdbcSession("qv", "jo", "jo-password").ok());
    }
    {
        // ANNA holds the lock-system privilege; DAVE does not.
        Result dave = run(u.dave, "lock system");
        EXPECT_TRUE(has(dave.error, "CI4101: User DAVE has no privilege to lock the system")) << dave.error;
        // The lock belongs to a session, not to a user. This session is local to the block, so
        // leaving the block closes it and releases the lock; taken through u.anna, the lock would
        // last as long as u.
        OdbcSession locker("qv", "anna", kAnna);
        EXPECT_EQ(locker.run("explain lock system").rows, (Rows{{"statement accepted"}}));
        EXPECT_TRUE(OdbcSession("qv", "jo", "jo-password").ok()) << "explained, nothing is locked";
        ASSERT_TRUE(locker.run("lock system;").ok);
        // ANNA is in the list although her own session holds the lock: holding it gives her no
        // further logins.
        for (const auto &[user, password] :
             {std::pair<const char *, const char *>{"jo", "jo-password"}, {"anna", kAnna}, {"dave", kDave}}) {
            OdbcSession refused("qv", user, password);
            EXPECT_FALSE(refused.ok()) << user;
            EXPECT_TRUE(has(refused.error(), "[qv] AM0023: Login refused: the system is locked and only SYS may "
                                             "log in. Try again once the administrator has released the lock."))
                << user << ": " << refused.error();
        }
        // SYS stays able to log in, so a locked system can still be administered.
        EXPECT_TRUE(OdbcSession("qv", "sys", "sys-pw").ok());
        EXPECT_EQ(u.dave.run("select 1").rows, (Rows{{"1"}})) << "open sessions go on";
    }
    // The lock ends with the session that took it.
    EXPECT_TRUE(OdbcSession("qv", "jo", "jo-password").ok());
    EXPECT_TRUE(u.sys.run("drop user JO").ok);
}

// Joins OXA_USER twice, because groups and users share that table. It lists group and member pairs
// with AUDITORS on either side, so AUDITORS inside ANALYSTS shows up while ANNA's own membership
// of ANALYSTS does not. The ordering makes the rows comparable.
const std::string kMembers =
    "select g.NAME, m.NAME from SYS.OXA_GROUP_MEMBERS gm, SYS.OXA_USER g, SYS.OXA_USER m where g.ID = gm.GROUP_ID "
    "and m.ID = gm.USER_ID and 'AUDITORS' in (g.NAME, m.NAME) order by 1, 2";

// Follows AUDITORS as a holder of members, as a member itself and as the top of a chain of groups.
// A group may hold groups, but a membership that would close a loop is refused, however many steps
// the loop takes.
TEST_F(AdminPrincipals, GroupsHoldUsersAndGroupsButNeverInACycle)
{
    Users u;
    ASSERT_TRUE(u.ok());
    ASSERT_TRUE(u.sys.run("create user KIM").ok);
    // The order matters: AUDITORS is emptied before it joins ANALYSTS, as the other way round
    // would be a cycle. It is then dropped while still a member, so the check after the list shows
    // that the membership goes with the group.
    run_family(
        u, {
               {"create group AUDITORS",
                "select NAME, STATUS, SEC_CLASS from SYS.OXA_USER where NAME = 'AUDITORS'",
                {{"AUDITORS", "8", "0"}}},
               {"alter group AUDITORS add user KIM", kMembers, {{"AUDITORS", "KIM"}}},
               {"alter group AUDITORS add group ANALYSTS", kMembers, {{"AUDITORS", "ANALYSTS"}, {"AUDITORS", "KIM"}}},
               {"alter group AUDITORS drop user KIM", kMembers, {{"AUDITORS", "ANALYSTS"}}},
               {"alter group AUDITORS drop group ANALYSTS", kMembers, {}},
               {"alter group ANALYSTS add group AUDITORS", kMembers, {{"ANALYSTS", "AUDITORS"}}},
               {"drop group \"AUDITORS\"", "select NAME from SYS.OXA_USER where NAME = 'AUDITORS'", {}},
           });
    EXPECT_EQ(u.sys.run(kMembers).rows, Rows{}) << "a dropped group's memberships go";
    ASSERT_TRUE(u.sys.run("create group AUDITORS").ok);
    // AUDITORS holds ANALYSTS, which holds TRAINEES: neither may hold
    // AUDITORS, nor AUDITORS itself.
    ASSERT_TRUE(u.sys.run("create group TRAINEES").ok);
    // With the next statement this builds a chain of three. Adding AUDITORS to ANALYSTS would
    // close a loop of two groups; adding it to TRAINEES would close one through ANALYSTS, which is
    // found only by following memberships beyond the first step.
    ASSERT_TRUE(u.sys.run("alter group AUDITORS add group ANALYSTS").ok);
    ASSERT_TRUE(u.sys.run("alter group ANALYSTS add group TRAINEES").ok);
    // The shared start of the two messages; each case adds the group that was to take the member.
    const std::string cycleRefused = "CI410D: Group AUDITORS cannot be a member of group ";
    run_refusals(
        u.anna,
        {
            {"alter group ANALYSTS add group AUDITORS", cycleRefused + "ANALYSTS, which belongs to AUDITORS", kMembers},
            {"alter group TRAINEES add group AUDITORS", cycleRefused + "TRAINEES, which belongs to AUDITORS", kMembers},
            {"alter group AUDITORS add group AUDITORS", "CI410D: Group AUDITORS cannot be a member of itself",
             kMembers},
        });
    // Takes the chain apart, so that AUDITORS has no members when the refusals below begin.
    ASSERT_TRUE(u.sys.run("alter group AUDITORS drop group ANALYSTS").ok);
    ASSERT_TRUE(u.sys.run("drop group TRAINEES").ok);
    // Users and groups share one set of names, so no group can be called KIM while the user
    // exists. Lookups do tell them apart by the word in the statement: "add group KIM" finds no
    // group, and "add user ANALYSTS" finds no user.
    run_refusals(
        u.anna,
        {
            {"create group KIM", "CI4107: User or group KIM already exists", ""},
            {"alter group NOGROUP add user KIM", "CI4102: Group NOGROUP does not exist", ""},
            {"alter group AUDITORS add user ANALYSTS", "CI4102: User ANALYSTS does not exist", kMembers},
            {"alter group AUDITORS add group KIM", "CI4102: Group KIM does not exist", kMembers},
            {"alter group ANALYSTS add user ANNA", "CI410D: ANNA is a member of group ANALYSTS already", kMembers},
            {"alter group AUDITORS drop user KIM", "CI410D: KIM is no member of group AUDITORS", kMembers},
            {"drop group KIM", "CI4102: Group KIM does not exist", ""},
        });
    run_refusals(u.dave, {{"alter group AUDITORS add user KIM",
                           "CI4101: User DAVE has no privilege to add members to group AUDITORS", kMembers}});
    EXPECT_TRUE(u.sys.run("drop group AUDITORS").ok);
    EXPECT_TRUE(u.sys.run("drop user KIM").ok);
}

// Selects every column, so the expected rows depend on the table's column order: id, name, then
// the limits in the order the create statement gives them.
const std::string kClassRow = "select * from SYS.OXA_SEC_CLASS where SEC_CLASS = 7";

// Takes class 7 through its whole life and then tries the refusals. A class is dropped by a delete
// on SYS.OXA_SEC_CLASS, which goes through checks of its own: the privilege, whether a user holds
// the class, and whether it is DEFAULT.
TEST_F(AdminPrincipals, SecurityClassesAreCreatedAlteredAndDroppedWhenNobodyHoldsThem)
{
    Users u;
    ASSERT_TRUE(u.ok());
    // The class every user starts in.
    EXPECT_EQ(u.sys.run("select SEC_CLASS, NAME from SYS.OXA_SEC_CLASS where SEC_CLASS = 0").rows,
              (Rows{{"0", "DEFAULT"}}));
    // The 90 minutes of the session limit read back as 01:30. In an alter, "drop" sets a limit to
    // null, while a limit not mentioned keeps its value: the last alter leaves out passwd_style,
    // which stays 2, and brings login_fail_max back from null to 3.
    run_family(
        u, {
               {"create sec_class LAX(sec_class = 7, passwd_min_length = 4, passwd_style = 1, passwd_repeat_prd = 2, "
                "passwd_change_prd_days = 30, login_fail_max = 9, user_inactive_max_days = 60, "
                "sess_inactive_max_minutes = 90)",
                kClassRow,
                {{"7", "LAX", "4", "1", "2", "30", "9", "60", "01:30"}}},
               {"alter sec_class LAX(passwd_min_length = 5, passwd_style = 2, passwd_repeat_prd = 3, drop "
                "passwd_change_prd_days, drop login_fail_max, drop user_inactive_max_days, drop "
                "sess_inactive_max_minutes)",
                kClassRow,
                {{"7", "LAX", "5", "2", "3", "(null)", "(null)", "(null)", "(null)"}}},
               {"alter sec_class LAX(passwd_min_length = 6, passwd_repeat_prd = 0, login_fail_max = 3)",
                kClassRow,
                {{"7", "LAX", "6", "2", "0", "(null)", "3", "(null)", "(null)"}}},
               {"delete from SYS.OXA_SEC_CLASS where SEC_CLASS=7", kClassRow, {}},
           });
    // Goes with each refusal below: a create or delete that got through after all would change the
    // count.
    const std::string classes = "select count(*) from SYS.OXA_SEC_CLASS";
    // A taken id and a taken name have different codes, CI4118 and CI4107, so a client can tell
    // when another id would help. The values 33 and 4 lie one past the upper limits of 32 and 3.
    // STRICT cannot go because ANNA is in it.
    run_refusals(
        u.anna,
        {
            {"create sec_class TWO(sec_class = 2, passwd_min_length = 6, passwd_style = 0, passwd_repeat_prd = 0)",
             "CI4118: The security class id already exists", classes},
            {"create sec_class STRICT(sec_class = 9, passwd_min_length = 6, passwd_style = 0, passwd_repeat_prd = 0)",
             "CI4107: Security class STRICT already exists", classes},
            {"create sec_class BAD(sec_class = 9, passwd_min_length = 33, passwd_style = 0, passwd_repeat_prd = 0)",
             "CI4108: passwd_min_length = 33 is out of range (0 to 32)", classes},
            {"create sec_class BAD(sec_class = 9, passwd_min_length = 6, passwd_style = 4, passwd_repeat_prd = 0)",
             "CI4108: passwd_style = 4 is out of range (0 to 3)", classes},
            {"create sec_class BAD(sec_class = 9, passwd_min_length = , passwd_style = 0, passwd_repeat_prd = 0)",
             "CI4108: passwd_min_length needs a whole number", classes},
            {"alter sec_class NOSUCH(passwd_min_length = 6, passwd_repeat_prd = 0)",
             "CI4104: Security class NOSUCH does not exist", classes},
            {"delete from SYS.OXA_SEC_CLASS where SEC_CLASS=2", "CI410B: Security class STRICT is held by ANNA",
             classes},
            {"delete from SYS.OXA_SEC_CLASS where SEC_CLASS=0", "CI410C: Security class DEFAULT cannot be dropped",
             classes},
        });
    // Class 1 exists and is not DEFAULT, but DAVE is stopped by the missing privilege.
    run_refusals(u.dave, {{"delete from SYS.OXA_SEC_CLASS where SEC_CLASS=1",
                           "CI4101: User DAVE has no privilege to drop security classes", classes}});
    // The console's id query, and a class nobody has: nothing to delete.
    EXPECT_EQ(u.sys.run("select max(SEC_CLASS) + 1 from SYS.OXA_SEC_CLASS").rows, (Rows{{"3"}}));
    // Like an ordinary delete that matches no row, this succeeds.
    EXPECT_TRUE(u.anna.run("delete from SYS.OXA_SEC_CLASS where SEC_CLASS=42").ok);
}

// Shows two ways to be allowed to drop a schema: ANNA by her rights, DAVE by owning it.
TEST_F(AdminPrincipals, SchemasForTheirHoldersAndOwners)
{
    Users u;
    ASSERT_TRUE(u.ok());
    // Lists the schemas whose names begin with PLAN, each with its owner.
    const std::string plans = "select s.NAME, u.NAME from SYS.OXA_SCHEMA s, SYS.OXA_USER u where u.ID = s.USER_ID "
                              "and s.NAME like 'PLAN%' order by 1";
    // Without an authorization clause the schema belongs to the user who runs the statement, here
    // ANNA; with one, to the user it names.
    run_family(u, {
                      {"create schema PLANS", plans, {{"PLANS", "ANNA"}}},
                      {"create schema PLANS2 authorization DAVE", plans, {{"PLANS", "ANNA"}, {"PLANS2", "DAVE"}}},
                      {"drop schema \"PLANS\" restrict", plans, {{"PLANS2", "DAVE"}}},
                  });
    // DAVE may drop what he owns, with what is in it.
    ASSERT_TRUE(u.dave.run("create table PLANS2.T (A INTEGER)").ok);
    // The table DAVE has just made in PLANS2 is what "restrict" trips over, so it must exist
    // before this list runs.
    run_refusals(u.anna, {{"drop schema \"PLANS2\" restrict", "CI410E: Schema PLANS2 is not empty", plans},
                          {"drop schema \"SYS\" cascade", "CI410C: Schema SYS cannot be dropped", plans},
                          {"drop schema NOSUCH", "CI4103: Schema NOSUCH does not exist", plans},
                          {"create schema SALES", "CI4107: Schema SALES already exists", plans}});
    // Owning PLANS2 gives DAVE no wider rights: he can neither create a schema nor drop one that
    // is not his.
    run_refusals(u.dave,
                 {{"create schema PLANS3", "CI4101: User DAVE has no privilege to create schemas", plans},
                  {"drop schema \"SALES\" cascade", "CI4101: User DAVE has no privilege to drop schema SALES", plans}});
    // The probe of a cascade leaves the schema in place, which the real drop after it needs.
    EXPECT_EQ(u.dave.run("explain drop schema \"PLANS2\" cascade").rows, (Rows{{"statement accepted"}}));
    EXPECT_TRUE(u.dave.run("drop schema \"PLANS2\" cascade").ok);
    EXPECT_EQ(u.sys.run(plans).rows, Rows{});
}

// The switch is one value for the server, not one for each session: SYS sets it, and DAVE's open
// session and a new one of ANNA's both read the change.
TEST_F(AdminPrincipals, LoginRestrictionSwitchIsTheServers)
{
    Users u;
    ASSERT_TRUE(u.ok());
    const std::string read = "select LOGIN_RESTRICT from SYS.OXA_SYSTEM";
    EXPECT_EQ(u.dave.run(read).rows, (Rows{{"0"}}));
    Result set = u.sys.run("update SYS.OXA_SYSTEM set LOGIN_RESTRICT=1");
    EXPECT_TRUE(set.ok) << set.error;
    EXPECT_EQ(u.dave.run(read).rows, (Rows{{"1"}})) << "every session reads the one value";
    EXPECT_EQ(OdbcSession("qv", "anna", kAnna).run(read).rows, (Rows{{"1"}}));
    // The switch stands at 1 here, and the refused value 2 must leave it so.
    run_refusals(u.sys,
                 {{"update SYS.OXA_SYSTEM set LOGIN_RESTRICT=2", "CI4108: LOGIN_RESTRICT is 0 or 1, not 2", read}});
    // Back to 0, the value this test expects to find at its start.
    EXPECT_TRUE(u.sys.run("update SYS.OXA_SYSTEM set LOGIN_RESTRICT=0").ok);
    EXPECT_EQ(u.anna.run(read).rows, (Rows{{"0"}}));
    // The console's list of restrictions, exactly as it sends it.
    Result list = u.sys.run(
        "select 'USER' as TYPE, u.NAME, r.PROHIBIT, r.NET_PROTOCOL, r.NET_IF_NAME, r.NET_ADDRESS from "
        "SYS.OXA_LOGIN_RESTRICT r, SYS.OXA_USER u where r.USER_ID = u.ID union select 'SEC CLASS' as TYPE, sc.NAME, "
        "r.PROHIBIT, r.NET_PROTOCOL, r.NET_IF_NAME, r.NET_ADDRESS from SYS.OXA_LOGIN_RESTRICT r, SYS.OXA_SEC_CLASS sc "
        "where r.SEC_CLASS = sc.SEC_CLASS order by 1,2 at now");
    ASSERT_TRUE(list.ok) << list.error;
    // In a union the first select names the columns, so the second select needs no labels of its
    // own.
    EXPECT_EQ(list.labels,
              (std::vector<std::string>{"TYPE", "NAME", "PROHIBIT", "NET_PROTOCOL", "NET_IF_NAME", "NET_ADDRESS"}));
    // One row from each half of the union; sorting by TYPE puts "SEC CLASS" before "USER".
    EXPECT_EQ(list.rows, (Rows{{"SEC CLASS", "STRICT", "0", "(null)", "(null)", "(null)"},
                               {"USER", "DAVE", "1", "TCP/IP", "(null)", "10.0.0.1"}}));
}

// Works on the second server, started with two collisions to hand out. The same create fails twice
// with the code of a taken id and then succeeds, as when another session takes the id between the
// console's query and its create.
TEST_F(AdminPrincipals, SecClassCollisionsFailTheNextCreates)
{
    OdbcSession sys("collide", "sys", "sys-pw");
    ASSERT_TRUE(sys.ok()) << sys.error();
    // An empty table but for DEFAULT: the console's next id is 1.
    EXPECT_EQ(sys.run("select max(SEC_CLASS) + 1 from SYS.OXA_SEC_CLASS").rows, (Rows{{"1"}}));
    // The text stays the same for all attempts. Id 1 is free throughout, so the failures come from
    // the option and not from an existing class.
    const std::string create =
        "create sec_class NEW_SEC_CLASS(sec_class = 1, passwd_min_length = 6, passwd_style = 0, passwd_repeat_prd = 0, "
        "passwd_change_prd_days = 14)";
    // Must come before the loop: if the probe used up one of the two collisions, the second
    // attempt below would succeed and the test would fail.
    EXPECT_TRUE(sys.run("explain " + create).ok) << "a probe takes no collision";
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result r = run(sys, create);
        EXPECT_FALSE(r.ok) << attempt;
        EXPECT_TRUE(has(r.error, "CI4118: The security class id already exists")) << r.error;
    }
    Result third = sys.run(create);
    EXPECT_TRUE(third.ok) << third.error;
    // Reads the class back to show that the third create really stored it.
    EXPECT_EQ(sys.run("select SEC_CLASS, NAME, PASSWD_CHANGE_PRD from SYS.OXA_SEC_CLASS where SEC_CLASS = 1").rows,
              (Rows{{"1", "NEW_SEC_CLASS", "14"}}));
}

// Last: the logs hold the statements of every test before.
TEST_F(AdminPrincipals, NoPasswordReachesALog)
{
    {
        // These passwords share the start "Zq9-", so one search finds any of them. The statements
        // cover a create, a probe, both forms of the password change, both kinds of quotes and a
        // doubled quote inside the text.
        OdbcSession sys("qv", "sys", "sys-pw");
        ASSERT_TRUE(sys.ok());
        for (const char *sql :
             {"create user LEO password \"Zq9-first-pw\" sec_class STANDARD schema LEOS",
              "explain alter user \"LEO\" alter password to \"Zq9-second-pw\"",
              "alter user \"LEO\" alter password to \"Zq9-second-pw\"", "create user MIA password 'Zq9-single''pw'"})
            EXPECT_TRUE(sys.run(sql).ok) << sql;
        OdbcSession leo("qv", "leo", "Zq9-second-pw");
        ASSERT_TRUE(leo.ok()) << leo.error();
        EXPECT_TRUE(leo.run("alter user LEO alter password from \"Zq9-second-pw\" to \"Zq9-third-pw\"").ok);
        // A refused statement is recorded too, so the wrong old password has to be masked just
        // like a right one.
        EXPECT_FALSE(run(leo, "alter user LEO alter password from \"Zq9-wrong-pw\" to \"Zq9-fourth-pw\"").ok);
        // Neither do the sessions' last commands nor the query history show one.
        Result seen = sys.run("select COMMAND from SYS.OXA_COMMAND where COMMAND like '%Zq' || '9%' union select "
                              "LAST_COMMAND from SYS.OXA_CURSESSIONS where LAST_COMMAND like '%Zq' || '9%'");
        // The query joins its pattern from two pieces, '%Zq' and '9%', so that its own text does
        // not hold the marker. Written in one piece, it could find itself in the command history.
        EXPECT_TRUE(seen.ok) << seen.error;
        EXPECT_EQ(seen.rows, Rows{});
    }
    std::string log = qvtest::read_file(statement_log);
    // Shows that the log did record these statements, in masked form; without this the searches
    // below would also pass on an empty log. The next check does the same for a password in single
    // quotes.
    EXPECT_NE(log.find("alter password from \"********\" to \"********\""), std::string::npos) << log;
    EXPECT_NE(log.find("password '********'"), std::string::npos) << log;
    std::string hex = qvtest::read_file(hex_log);
    // As for the text log, searching an empty file would prove nothing.
    ASSERT_FALSE(hex.empty());
    // Every password the tests used: as text, in hexadecimal, in UTF-16.
    for (std::string password :
         {std::string("Zq9-"), std::string("erin\"s pass"), std::string("QqRrSsTt"), std::string("franks-password"),
          std::string("second-pass"), std::string("jo-password")}) {
        EXPECT_EQ(log.find(password), std::string::npos) << password;
        // The password as the hex log would spell its bytes: capital digits, separated by one
        // space. "Zq9-" becomes "5A 71 39 2D" in octets and "5A 00 71 00 39 00 2D 00" in wide,
        // which is UTF-16 with the low byte first. Adding a zero byte is enough because these
        // passwords are plain ASCII.
        std::string octets, wide;
        for (unsigned char c : password) {
            // The longest piece, such as " 5A 00", takes 6 characters and the closing zero, so 8
            // bytes are enough.
            char b[8];
            std::snprintf(b, sizeof b, "%s%02X", octets.empty() ? "" : " ", c);
            octets += b;
            std::snprintf(b, sizeof b, "%s%02X 00", wide.empty() ? "" : " ", c);
            wide += b;
        }
        EXPECT_EQ(hex.find(octets), std::string::npos) << password;
        EXPECT_EQ(hex.find(wide), std::string::npos) << password;
    }
}

} // namespace
