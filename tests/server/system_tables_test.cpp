// The system tables behind the submitter's function-key reports: present,
// filled, following the dictionary, and still built when a table they draw
// from is hidden.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/testserver_process.h"
#include "server/wire_client.h"

using namespace qvts;

namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Session {
    WireClient c;
    bool ok = false;
    explicit Session(TestServerProcess &p) { ok = c.connect_to(p.host, p.port) && !login(c, "sys", "pw").empty(); }
    ReplyRows run(const std::string &text)
    {
        c.send(execute_request(1, text));
        return reply_rows(c.read_reply());
    }
};

// The errors of a reply; end of data is none.
std::string errors(const ReplyRows &r)
{
    std::string out;
    for (const auto &e : r.exceptions)
        if (e.first != 100 && e.first != 0)
            out += std::to_string(e.first) + " " + e.second + "\n";
    return out;
}

Rows query(Session &s, const std::string &text)
{
    ReplyRows r = s.run(text);
    EXPECT_EQ(errors(r), "") << text;
    return r.rows;
}

TEST(SystemTables, FilledForTheReports)
{
    TestServerProcess server({"--sys-password", "pw"});
    ASSERT_TRUE(server.ok()) << server.error;
    Session s(server);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(errors(s.run("create table items (id integer, name varchar(20))")), "");

    struct Case {
        const char *sql;
        Rows expected;
    };
    const Case cases[] = {
        {"select count(*), sum(slab_size) / power(1024,3) from sys.oxa_disk_slab", {{"3", "120"}}},
        // Sessions are the live ones: nobody else is connected.
        {"select count(*) from sys.oxa_mysessions where session_id <> (select current_session from sys.oxa_system)",
         {{"0"}}},
        {"select count(*) from sys.oxa_boot", {{"1"}}},
        {"select sum(cores) from sys.oxa_cpuinfo c join sys.oxa_nodeinfo n on n.node_id = c.node_id", {{"32"}}},
        // Two file-table fragments and a RAM image for the new table, and a
        // fragment of a table that was dropped.
        {"select count(*), count(distinct mpid) from sys.oxa_ftable f join sys.oxa_table t on t.id = f.table_id "
         "where t.name = 'ITEMS'",
         {{"2", "2"}}},
        {"select image_name from sys.oxa_ram_images r join sys.oxa_table t on t.id = r.table_id where t.name = "
         "'ITEMS'",
         {{"IMG_ITEMS"}}},
        {"select count(*) from sys.oxa_ftable f where not exists (select 1 from sys.oxa_table t where t.id = "
         "f.table_id)",
         {{"1"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(query(s, c.sql), c.expected) << c.sql;
    // The submitter's and the console's columns describe the same fragments.
    EXPECT_EQ(query(s, "select count(*) from sys.oxa_ftable where num_rows <> nrows or disk_space <> block_count"),
              (Rows{{"0"}}));

    // Dropping the table takes its file table along.
    ASSERT_EQ(errors(s.run("drop table items")), "");
    EXPECT_EQ(query(s, "select count(*) from sys.oxa_ram_images where image_name = 'IMG_ITEMS'"), (Rows{{"0"}}));
}

TEST(SystemTables, BuiltWhenTheBaseTableIsHidden)
{
    TestServerProcess server({"--sys-password", "pw", "--hide-system-table", "oxa_base"});
    ASSERT_TRUE(server.ok()) << server.error;
    Session s(server);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(errors(s.run("create table items (id integer)")), "");
    EXPECT_EQ(query(s, "select count(*) from sys.oxa_ftable"), (Rows{{"1"}}));
    EXPECT_EQ(query(s, "select count(*) from sys.oxa_ram_images"), (Rows{{"0"}}));
}

} // namespace
