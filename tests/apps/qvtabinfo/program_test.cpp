// The command line of the built qvtabinfo, without a server.

#include <gtest/gtest.h>

#include "apps/qvnrb2csv/run_tool.h"

namespace {

// Runs the qvtabinfo program as a child process and compares its exit status, standard output and
// standard error with fixed text. The runs stop at the help or at an argument error, so no server
// is needed. The usage text here must match the program's own character for character, and a
// change there has to be repeated here.
const char kUsage[] =
    "Usage:\nqvtabinfo -s server -u user [-p password] [options] sch1.tab1 [sch2.tab2 ...]\nOptions:\n"
    "    -b    print sizes in bytes\n"
    "    -c    don't print table size, just column definitions\n"
    "    -t    print total size of tables at the end\n"
    "    -v    verbose (show total size, record length, row count, var column size)\n"
    "    -vv   very verbose (show column types and sizes as well)\n"
    "    -vvv  very very verbose (additionally show slab information)\n"
    "    -T    show only base tables\n"
    "    -V    show only views\n"
    "    -S    show only system tables\n"
    "    -X <expression>\n"
    "          exclude tables matching <expression>\n"
    "    -h    show this help\n";

std::string program()
{
    return tooltest::tool_path("src/apps/qvtabinfo/qvtabinfo");
}

// Extra environment entries are passed on to the child process, which the banner test relies on.
tooltest::Result run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    return tooltest::run(program(), args, env);
}

TEST(TabInfoProgram, UsageAndArgumentErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"-u", "sys", "t"}, 2, "", std::string("No server name specified.\n") + kUsage},
        {{"-s", "qv", "-b"}, 2, "", std::string("No user name specified.\n") + kUsage},
        {{"-s", "qv", "-z"}, 2, "", program() + ": invalid option -- 'z'\nUnknown option -z\n"},
    };
    for (const Case &c : cases) {
        tooltest::Result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(TabInfoProgram, BannerOnStandardError)
{
    tooltest::Result r = run({"-h"}, {"BRENVIK_COPYRIGHT_MESSAGE=on"});
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test and
    // other text may follow the banner.
    EXPECT_EQ(r.err.rfind("Brenvik QV7 Table Measurement Tool v7.09.02-s130116\n", 0), 0u) << r.err;
}

} // namespace
