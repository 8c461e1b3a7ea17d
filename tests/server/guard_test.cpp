// The guard on a session's connection, against a bare database: what a
// trigger that a client made would do to the catalogue for whoever fires
// it, and the tables SQLite keeps for itself. (The server's statements and
// rights end to end are admin_privileges_test.cpp.)
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>

#include "server/guard.h"

using namespace qvts;

namespace {

struct GuardedDatabase : ::testing::Test {
    sqlite3 *db = nullptr;
    TranslateContext ctx;
    SqlGuard guard;
    AdminEnv env;

    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // Made before the guard, as no client could: the statement split
        // at ';' gives a client no trigger body.
        ASSERT_EQ(
            exec("CREATE TABLE OXA_PRIVS (OBJECT_ID INTEGER, USER_ID INTEGER, PRIVSET INTEGER); "
                 "CREATE TABLE T (X INTEGER); "
                 "CREATE TRIGGER T_ALL AFTER INSERT ON T BEGIN INSERT INTO OXA_PRIVS VALUES (0, 7, 2047); END; "
                 "CREATE TABLE U (X INTEGER); CREATE TABLE S (ID INTEGER PRIMARY KEY AUTOINCREMENT); "
                 "CREATE TRIGGER QVTS_U_CHECK AFTER INSERT ON U BEGIN INSERT INTO OXA_PRIVS VALUES (1, 7, 1); END"),
            "");
        ctx.user_id = 1;
        ctx.user_name = "SYS";
        std::string error;
        ASSERT_TRUE(guard.attach(db, &ctx, false, &error)) << error;
        env.db = db;
        env.ctx = &ctx;
    }
    void TearDown() override { sqlite3_close(db); }
    std::string exec(const std::string &sql)
    {
        char *msg = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
        std::string out = rc == SQLITE_OK ? "" : (msg ? msg : "error");
        sqlite3_free(msg);
        return out;
    }
    // A client's statement: "" when it may run, else the refusal.
    std::string client(const std::string &sql)
    {
        sqlite3_stmt *st = nullptr;
        SqlError refusal;
        int rc = guard.prepare(env, sql, &st, nullptr, &refusal);
        if (rc == SQLITE_OK && sqlite3_step(st) != SQLITE_DONE)
            refusal.text = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return rc == SQLITE_OK ? refusal.text : refusal.text.empty() ? sqlite3_errmsg(db) : refusal.text;
    }
    std::string privileges()
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM OXA_PRIVS", -1, &st, nullptr);
        sqlite3_step(st);
        std::string n = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return n;
    }
};

TEST_F(GuardedDatabase, AClientsTriggerWritesNoCatalogueTableForAnybody)
{
    EXPECT_NE(client("INSERT INTO T VALUES (1)")
                  .find("User SYS has no privilege to change SYS.OXA_PRIVS through the "
                        "trigger T_ALL"),
              std::string::npos);
    // The server's own statements fire it no more.
    EXPECT_EQ(exec("INSERT INTO T VALUES (2)"), "not authorized");
    EXPECT_EQ(privileges(), "0");
    // The server's own triggers do their work.
    EXPECT_EQ(exec("INSERT INTO U VALUES (3)"), "");
    EXPECT_EQ(privileges(), "1");
    // SYS writes the catalogue itself; what SQLite keeps for itself nobody does.
    EXPECT_EQ(client("INSERT INTO OXA_PRIVS VALUES (2, 7, 4)"), "");
    EXPECT_EQ(privileges(), "2");
    for (const char *sql : {"INSERT INTO sqlite_master VALUES ('table', 'X', 'X', 0, 'CREATE TABLE X (A)')",
                            "DELETE FROM sqlite_schema WHERE name = 'T'",
                            "UPDATE sqlite_master SET sql = '' WHERE name = 'T'", "DELETE FROM sqlite_sequence"})
        EXPECT_NE(client(sql).find("CI410C: The system table sqlite_"), std::string::npos)
            << sql << ": " << client(sql);
    EXPECT_EQ(client("CREATE TABLE W (X INTEGER)"), "") << "a definition writes the schema";
}

} // namespace
