// qvloader's command line: usage, the banner, and every fatal report that
// comes before a connection.
#include "apps/qvloader/bulk_tool_test.h"

namespace {

using bulktool::ArgCase;

// The name as invoked, which the tool puts in front of each of its messages. Passing the same
// string to expect_cases is what makes %P in the expected texts match.
std::string prog()
{
    return bulktool::program("qvloader");
}

TEST(QvloaderArgs, UsageAndVersion)
{
    std::string usage = bulktool::tool_fixture("qvloader-usage.txt");
    // An empty usage text would let the three usage cases below pass against a tool that prints
    // nothing, so the test stops here instead.
    ASSERT_FALSE(usage.empty());
    // A call without arguments prints the usage on standard output like -h, but exits with 1 where
    // -h exits with 0. "--he" checks that a long option may be shortened. expect_cases switches
    // the banner off, so --version has nothing left to print.
    bulktool::expect_cases(prog(), {
                                       {{}, 1, usage, ""},
                                       {{"-h"}, 0, usage, ""},
                                       {{"--he"}, 0, usage, ""},
                                       {{"--version"}, 0, "", ""},
                                   });
    // With the banner on, the usage and --version start with it.
    tooltest::Result r = tooltest::run(prog(), {"--version"}, {"LC_ALL=C.UTF-8", "BRENVIK_COPYRIGHT_MESSAGE=OFF"});
    EXPECT_EQ(r.status, 0);
    // The output up to and including its first newline. Without any newline, npos + 1 wraps to 0
    // and the empty string fails the comparison. The upper-case OFF in the environment does not
    // count as off, so the banner appears.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Brenvik QV7 Data Loading Tool v7.09.02-s130116\n");
    EXPECT_EQ(r.err, "");
}

// No server is needed here: each command line must end with status 1, one message on standard
// error and nothing on standard output.
TEST(QvloaderArgs, FatalReports)
{
    std::string dir = tooltest::scratch_dir();
    // The data file exists, so a case that names it fails for its options and not for a missing
    // input.
    tooltest::write_file(dir + "/data.csv", "1,a\n");
    std::string data = dir + "/data.csv";
    // Messages name the option in full even when it was given shortened or under another name:
    // --max-conv is reported as --max-conversion-errors and --minimum-year as --min-year.
    // --speed-test takes its value only after an equals sign, so a -w that follows it is read as
    // an option of its own. Paths are built from dir because the scratch folder is known only at
    // run time.
    std::vector<ArgCase> cases = {
        {{"-t", "T"}, 1, "", "%P: no file name specified. Use -h for help.\n"},
        {{data}, 1, "", "%P: no table name specified. Use -h for help.\n"},
        {{"-t", "T", "a", data}, 1, "", "%P: too many arguments. Use -h for help.\n"},
        {{"T", data, "x"}, 1, "", "%P: too many arguments. Use -h for help.\n"},
        {{"--max-conversion-errors", "many", "T", data}, 1, "",
         "%P: --max-conversion-errors requires a numeric argument\n"},
        {{"--max-conv", "12x", "T", data}, 1, "", "%P: --max-conversion-errors requires a numeric argument\n"},
        {{"--skip-records", "x", "T", data}, 1, "", "%P: --skip-records requires a numeric argument\n"},
        {{"--skip-records", "-1", "T", data}, 1, "", "%P: --skip-records requires a non-negative argument\n"},
        {{"--progress-interval", "0", "T", data}, 1, "", "%P: --progress-interval requires a positive argument\n"},
        {{"--progress-interval-bytes", "1k", "T", data}, 1, "",
         "%P: --progress-interval-bytes requires a numeric argument\n"},
        {{"--progress-interval-seconds", "-0.5", "T", data}, 1, "",
         "%P: --progress-interval-seconds requires a positive numeric argument\n"},
        {{"--file-start-offset", "0x1g", "T", data}, 1, "", "%P: --file-start-offset requires a numeric argument\n"},
        {{"--min-year", "9901", "T", data}, 1, "", "%P: --min-year: minimum year must be between 0 and 9900\n"},
        {{"--minimum-year", "x", "T", data}, 1, "", "%P: --min-year requires a numeric argument\n"},
        {{"--max-records", "1e3", "T", data}, 1, "", "%P: --max-records requires a numeric argument\n"},
        {{"--speed-test=fast", "T", data}, 1, "", "%P: --speed-test requires a numeric argument\n"},
        {{"--speed-test", "-w", "T", data}, 1, "", "%P: --speed-test cannot be used with an NRB file (-w)\n"},
        {{"--record-type", "lines", "T", data}, 1, "",
         "%P: unknown record type: valid arguments are term, qterm, fixed, auto\n"},
        {{"--record-type", "fixed", "T", data}, 1, "",
         "%P: fixed-length record specified but no record width given with --record-width\n"},
        {{"--record-width", "0", "T", data}, 1, "", "%P: record width must be a positive number\n"},
        {{"-f", "ab", "T", data}, 1, "", "%P: ab is not a valid character or character code\n"},
        {{"--quote", "\\q", "T", data}, 1, "", "%P: \\q is not a valid character or character code\n"},
        {{"--exclude-fields", "1,x", "T", data}, 1, "", "%P: invalid field list given to --exclude-fields\n"},
        {{"-F", dir + "/missing.fmt", "T", data}, 1, "", "%P: " + dir + "/missing.fmt: No such file or directory\n"},
        {{"T", dir + "/missing.csv"}, 1, "", "%P: " + dir + "/missing.csv: No such file or directory\n"},
        {{"T", dir}, 1, "", "%P: " + dir + ": Is a directory\n"},
        {{"-e", dir + "/no/such/log", "T", data}, 1, "", "%P: " + dir + "/no/such/log: No such file or directory\n"},
        {{"--bogus", "T", data}, 1, "", "%P: unrecognized option '--bogus'\n"},
        {{"--no-stat", "--progress", "1", "T"}, 1, "",
         "%P: option '--progress' is ambiguous; possibilities: '--progress-interval' '--progress-interval-bytes' "
         "'--progress-interval-seconds'\n"},
    };
    // Runs with standard input from /dev/null, and names the command line in any failure, so a
    // broken row of the table can be found by its arguments.
    bulktool::expect_cases(prog(), cases);
}

} // namespace
