// qvexport against qvtestserver: CSV, a user-defined format and NRB, and a
// local NRB file converted without a server. They need the import/export
// library's runs; until it has them the tests are skipped.
#include "apps/qvloader/bulk_tool_e2e.h"

namespace {

using namespace bulktool;
using bulke2e::Conn;

std::vector<std::string> with_login(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/s", "qv", "sys", "/p", "sys"});
    return args;
}

class Qvexport : public ToolTest {
protected:
    void SetUp() override
    {
#if !QV_IE_RUNS
        GTEST_SKIP() << "the import/export library does not run exports yet";
#endif
        ToolTest::SetUp();
    }
    static void SetUpTestSuite()
    {
#if QV_IE_RUNS
        if (!tool_world().error.empty())
            return;
        Conn c;
        ASSERT_TRUE(c.exec("create table ET1 (ID INTEGER, NAME VARCHAR(20), AMOUNT DECIMAL(12,2))"));
        ASSERT_TRUE(c.exec("insert into ET1 values (1, 'alpha', 12.5)"));
        ASSERT_TRUE(c.exec("insert into ET1 values (2, 'be,ta', -3.25)"));
#endif
    }
};

TEST_F(Qvexport, WritesCsvAndShowsTheQueryItRan)
{
    std::string out = path("et1.csv");
    tooltest::Result r = run("qvexport", with_login({"/f", "csv", out, "select * from ET1 order by ID"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::read_file(out), "1,alpha,12.50\n2,\"be,ta\",-3.25\n");
    EXPECT_NE(r.err.find("Connected to qv, user sys, exporting from \"select * from ET1 order by ID\" to " + out +
                         "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Rows read: 2\n"), std::string::npos) << r.err;
}

TEST_F(Qvexport, WritesAUserDefinedFormat)
{
    std::string out = path("et1.udf");
    tooltest::Result r = run("qvexport", with_login({"/ro", "/cs", "|", "/f", "udf", out, "ET1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(tooltest::read_file(out).empty());
}

TEST_F(Qvexport, WritesNrbAndConvertsALocalNrbFile)
{
    std::string dump = path("et1.nrb");
    tooltest::Result r = run("qvexport", with_login({"/ro", "/b", dump, "ET1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::read_file(dump).substr(0, 4), "QV7 ");
    EXPECT_NE(r.err.find("Bytes read: "), std::string::npos) << r.err;
    // The dump converted to CSV, without a table.
    std::string csv = path("et1-from-nrb.csv");
    r = run("qvexport", with_login({"/ro", "/f", "csv", "/w", dump, csv}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::read_file(csv), "1,alpha,12.50\n2,\"be,ta\",-3.25\n");
}

} // namespace
