// A table of statements as the console sends them, each with the column
// labels and a row its answer must have: the read side of the console's
// tests against its fixture; and the administration tests' families of
// statements, explained and run by the fixture's users.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/console_odbc.h"

namespace qvts {

struct StatementCase {
    std::string what;
    std::string sql;
    std::vector<long> params; // bound to its markers
    std::vector<std::string> labels;
    Row row; // a row the answer holds ("*" for any value); empty: no rows
};

// Runs every case; QV_DUMP=1 prints each answer, to write a case from.
inline void expect_answers(OdbcSession &s, const std::vector<StatementCase> &cases)
{
    for (const StatementCase &c : cases) {
        Result r = s.run(c.sql, c.params);
        if (std::getenv("QV_DUMP")) {
            std::string l;
            for (const std::string &x : r.labels)
                l += "\"" + x + "\", ";
            std::printf("%s: %s\n  labels {%s}\n", c.what.c_str(), r.error.c_str(), l.c_str());
            for (const Row &row : r.rows) {
                std::string t;
                for (const std::string &x : row)
                    t += "\"" + x + "\", ";
                std::printf("  {%s}\n", t.c_str());
            }
        }
        EXPECT_TRUE(r.ok) << c.what << "\n" << c.sql << "\n" << r.error;
        EXPECT_EQ(r.labels, c.labels) << c.what;
        if (!c.row.empty())
            EXPECT_TRUE(has_row(r.rows, c.row)) << c.what << ": no row like " << c.row[0];
        else
            EXPECT_TRUE(r.rows.empty()) << c.what;
    }
}

// The fixture's administrators as the administration tests log them in:
// SYS, ANNA (who holds the system's administration privileges) and DAVE
// (who holds none). The passwords go to the server as --user options.
constexpr const char kAnnaPassword[] = "anna-password-1";
constexpr const char kDavePassword[] = "dave-password";
inline std::vector<std::string> admin_user_options()
{
    return {"--user", std::string("anna:") + kAnnaPassword, "--user", std::string("dave:") + kDavePassword};
}

// A suite of tests against one server with the console's fixture and the
// administrators' passwords, made once for all its tests.
struct AdministeredWorld : ::testing::Test {
    static inline ConsoleWorld *world = nullptr;
    static void SetUpTestSuite() { world = new ConsoleWorld(admin_user_options()); }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    void SetUp() override { ASSERT_EQ(world->error, ""); }
};

// The first value a query answers; "?" when it answers none.
inline std::string first_value(OdbcSession &s, const std::string &sql)
{
    Result r = s.run(sql);
    return r.rows.empty() || r.rows[0].empty() ? std::string("?") : r.rows[0][0];
}

struct Users {
    OdbcSession sys{"qv", "sys", "sys-pw"};
    OdbcSession anna{"qv", "anna", kAnnaPassword};
    OdbcSession dave{"qv", "dave", kDavePassword};
    bool ok() const { return sys.ok() && anna.ok() && dave.ok(); }
};

inline bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Runs a statement; a failed one's transaction is ended, as the session
// would otherwise go on reading what it saw before.
inline Result run(OdbcSession &s, const std::string &sql)
{
    Result r = s.run(sql);
    if (!r.ok)
        s.rollback();
    return r;
}

// A statement of a family: explained, it is accepted for SYS and (when she
// holds the right) for ANNA and refused for DAVE, and changes nothing; run
// by ANNA (or SYS), its effect shows in the check's rows.
struct Family {
    std::string sql;
    std::string check;
    Rows after;
    bool anna = true;
};

inline void run_family(Users &u, const std::vector<Family> &cases)
{
    for (const Family &c : cases) {
        SCOPED_TRACE(c.sql);
        Rows before = u.sys.run(c.check).rows;
        Result by_sys = u.sys.run("explain " + c.sql);
        EXPECT_TRUE(by_sys.ok) << by_sys.error;
        EXPECT_EQ(by_sys.rows, Rows{{"statement accepted"}});
        EXPECT_EQ(by_sys.labels, std::vector<std::string>{"PLAN"});
        Result by_anna = run(u.anna, "explain " + c.sql);
        EXPECT_EQ(by_anna.ok, c.anna) << by_anna.error;
        if (!c.anna) {
            EXPECT_TRUE(has(by_anna.error, "CI4101: User ANNA has no privilege to ")) << by_anna.error;
        }
        Result by_dave = run(u.dave, "explain " + c.sql);
        EXPECT_FALSE(by_dave.ok);
        EXPECT_TRUE(has(by_dave.error, "CI4101: User DAVE has no privilege to ")) << by_dave.error;
        EXPECT_EQ(u.sys.run(c.check).rows, before) << "explained, nothing changes";
        Result done = (c.anna ? u.anna : u.sys).run(c.sql);
        EXPECT_TRUE(done.ok) << done.error;
        EXPECT_EQ(u.sys.run(c.check).rows, c.after);
    }
}

// A statement refused with its coded message, explained or run, and the
// check's rows the same before and after.
struct Refusal {
    std::string sql;
    std::string message; // the message from its code on
    std::string check;
};

inline void run_refusals(OdbcSession &s, const std::vector<Refusal> &cases)
{
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.sql);
        Rows before = c.check.empty() ? Rows{} : s.run(c.check).rows;
        for (const std::string &sql : {"explain " + c.sql, c.sql}) {
            Result r = run(s, sql);
            EXPECT_FALSE(r.ok) << sql;
            EXPECT_TRUE(has(r.error, c.message)) << sql << "\n" << r.error;
        }
        if (!c.check.empty()) {
            EXPECT_EQ(s.run(c.check).rows, before);
        }
    }
}

} // namespace qvts
