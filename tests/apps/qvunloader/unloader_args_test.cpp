// qvunloader's command line: usage, the checks before a connection and the
// conflicts of its output and log streams.
#include "apps/qvloader/bulk_tool_test.h"

namespace {

using bulktool::ArgCase;

TEST(QvunloaderArgs, UsageAndFatalReports)
{
    std::string prog = bulktool::program("qvunloader");
    std::string usage = bulktool::tool_fixture("qvunloader-usage.txt");
    // Without this check a missing fixture would leave an empty expected text, and the usage cases
    // would fail with a misleading difference.
    ASSERT_FALSE(usage.empty());
    std::string dir = tooltest::scratch_dir();
    // Each case gives the arguments, the status, standard output and standard error, with %P
    // standing for the program. No arguments at all count as an error, so the usage goes to
    // standard error with 1; -h sends the same text to standard output with 0. No server is
    // needed, as these checks come before the connection. Data go to standard output when -o is
    // missing, so -l - conflicts even without -o -. An output that cannot be opened is reported
    // under the name given, with or without -a.
    std::vector<ArgCase> cases = {
        {{}, 1, "", usage},
        {{"-h"}, 0, usage, ""},
        {{"-u", "sys", "-t", "T"}, 1, "", "%P: no server specified. Use -h for help.\n"},
        {{"-s", "qv", "-t", "T"}, 1, "", "%P: no user name specified. Use -h for help.\n"},
        {{"-s", "qv", "-u", "sys"}, 1, "", "%P: no table name or query given. Use -h for help.\n"},
        {{"-s", "qv", "-u", "sys", "-t", "T", "select 1"}, 1, "",
         "%P: both table name and query given: please use one or the other\n"},
        {{"-s", "qv", "-u", "sys", "select 1", "select 2"}, 1, "", "%P: too many arguments. Use -h for help.\n"},
        {{"-s", "qv", "-u", "sys", "-t", "a.b.c"}, 1, "",
         "%P: table a.b.c is not a valid table or schema.table pair\n"},
        {{"-s", "qv", "-u", "sys", "-t", "T", "-l", "-"}, 1, "",
         "%P: can't write both data file and log to stdout\n"},
        {{"-s", "qv", "-u", "sys", "-t", "T", "-o", "-", "--log-file=-"}, 1, "",
         "%P: can't write both data file and log to stdout\n"},
        {{"-s", "qv", "-u", "sys", "-t", "T", "-o", dir + "/no/such/out"}, 1, "",
         "%P: failed to open " + dir + "/no/such/out for writing: No such file or directory\n"},
        {{"-s", "qv", "-u", "sys", "-t", "T", "-a", "-o", dir + "/no/such/out"}, 1, "",
         "%P: failed to open " + dir + "/no/such/out for writing: No such file or directory\n"},
        {{"-s", "qv", "-u", "sys", "-t", "T", "-o", dir + "/x.out", "-l", dir + "/no/such/log"}, 1, "",
         "%P: couldn't open " + dir + "/no/such/log for writing: No such file or directory\n"},
        {{"-s", "qv", "-u", "sys", "-f", "ab", "-t", "T"}, 1, "",
         "%P: ab is not a valid character or character code\n"},
        {{"-s", "qv", "-u", "sys", "-F", dir + "/missing.fmt", "-t", "T"}, 1, "",
         "%P: " + dir + "/missing.fmt: No such file or directory\n"},
        // The usage shows --username; the option is --user.
        {{"-s", "qv", "--username", "sys", "-t", "T"}, 1, "", "%P: unrecognized option '--username'\n"},
    };
    bulktool::expect_cases(prog, cases);
}

} // namespace
