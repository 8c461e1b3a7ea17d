// qvexport's command line: usage, error blocks, unknown letters, the /CS
// argument rule, the checks after parsing and /E before and after a bad
// option.
#include <unistd.h>

#include "apps/qvloader/bulk_tool_test.h"

namespace {

using bulktool::ArgCase;
using bulktool::block;

std::string prog()
{
    return bulktool::program("qvexport");
}

TEST(QvexportArgs, UsageText)
{
    std::string usage = bulktool::tool_fixture("qvexport-usage.txt");
    // An empty fixture would turn both cases into a check for no output, so the test stops here.
    ASSERT_FALSE(usage.empty());
    bulktool::expect_cases(prog(), {{{}, 4, "", usage}, {{"-?"}, 4, "", usage}});
}

TEST(QvexportArgs, ErrorBlocks)
{
    // The prompt marks a command line that was accepted: parsing and its checks are over and the
    // tool asks for the missing server. The status is 4 then too, so only the text on standard
    // error tells acceptance from refusal.
    const std::string server = "Server:   ";
    // Parsing goes on after a bad option, so "/k /z" gives two blocks. Of two open modes the later
    // one is named first: "/a /d" reports "/d and /a". A code for /cs needs a lower-case x: 0x3B
    // passes while 0X3B is refused. "/s srv" at the end lacks the user, and srv is then read as a
    // word of its own, a third after f and t, which gives the second block.
    std::vector<ArgCase> cases = {
        {{"/x", "f", "t"}, 4, "", block(10, "Unrecognised option '/x'")},
        {{"/k", "/z", "f", "t"}, 4, "", block(10, "Unrecognised option '/k'") + block(10, "Unrecognised option '/z'")},
        {{"/dx", "f", "t"}, 4, "", block(10, "Unrecognised option '/dx'")},
        {{"/ndx", "f", "t"}, 4, "", block(10, "Unrecognised option '/ndx'")},
        {{"/o", "/ox", "/ND-Broken", "f", "t"}, 4, "", server},
        {{"f", "t", "u"}, 4, "", block(10, "Unrecognised option 'u'")},
        {{"/tmp/out.csv", "t", "/nu=N/A"}, 4, "", server},
        {{"/t", "/n", "f", "t"}, 4, "", server},
        {{"/a", "/d", "f", "t"}, 4, "", block(5, "Options /d and /a are incompatible")},
        {{"/d", "/a", "f", "t"}, 4, "", block(5, "Options /a and /d are incompatible")},
        // The separator: one character, or a code.
        {{"/cs", ",", "f", "t"}, 4, "", server},
        {{"/cs", "0x3B", "f", "t"}, 4, "", server},
        {{"/cs", "\xc3\xa9", "f", "t"}, 4, "", server},
        {{"/cs", "0X3B", "f", "t"}, 4, "", block(5, "char code expected after /cs")},
        {{"/cs", "-1", "f", "t"}, 4, "", block(5, "char code > 0 expected after /cs")},
        {{"f", "t", "/cs"}, 4, "", block(5, "Number expected after /cs")},
        {{"/nr", "abc", "f", "t"}, 4, "", block(5, "Invalid maximum record number: abc")},
        {{"/nr", "-2", "f", "t"}, 4, "", block(5, "Invalid maximum record number: -2")},
        {{"f", "t", "/nel"}, 4, "", block(6, "Number expected after /nel")},
        {{"/nu=" + std::string(129, 'n'), "f", "t"}, 4, "",
         block(5, "Default NULL value '" + std::string(129, 'n') + "' is too large")},
        {{"/p", std::string(100, 'p'), "f", "t"}, 4, "", block(5, "Password is too long")},
        {{"f", "t", "/s", "srv"}, 4, "",
         block(5, "Server and User expected after /s") + block(10, "Unrecognised option 'srv'")},
        // Checks after parsing.
        {{"/b", "/nu=x", "/icn", "/tv", "f", "t"}, 4, "",
         block(5, "Option /nu is incompatible with NRB format") +
             block(5, "Option /tv is incompatible with NRB format") +
             block(5, "Option /icn is incompatible with NRB format")},
        {{"/f", "nrb", "/nr", "0", "f", "t"}, 4, "", server},
        {{"/b", "/f", "csv", "f", "t"}, 4, "", block(5, "-b is incompatible with -f for any format other than NRB")},
        {{"/n"}, 4, "", block(20, "File name is missing") + block(22, "Table name is missing")},
        {{"f"}, 4, "", block(22, "Table name is missing")},
        {{"/w", "in.nrb", "f", "t"}, 4, "", block(21, "Table name and w option specified")},
        {{"/w", "in.nrb", "f"}, 4, "", server},
    };
    bulktool::expect_cases(prog(), cases);
}

TEST(QvexportArgs, ErrorFileOpensAtOnce)
{
    std::string dir = tooltest::scratch_dir();
    std::string before = dir + "/export-e1.txt", after = dir + "/export-e2.txt";
    // Options take effect in the order given. With /e first, the complaint about /x goes into the
    // file and standard error stays empty. With /x first, the complaint has already gone to
    // standard error when the file is opened.
    bulktool::expect_cases(prog(), {{{"/e", before, "/x", "f", "t"}, 4, "", ""},
                                    {{"/x", "/e", after, "f", "t"}, 4, "", block(10, "Unrecognised option '/x'")}});
    EXPECT_EQ(tooltest::read_file(before), block(10, "Unrecognised option '/x'"));
    // The file named after the bad option receives nothing, since no further message follows.
    EXPECT_EQ(tooltest::read_file(after), "");
    // The folder is missing, so the open fails. That message has no file to go to and appears on
    // standard error with the system's reason.
    bulktool::expect_cases(prog(), {{{"/e", dir + "/no/such/e", "f", "t"}, 4, "",
                                     block(6, "Unable to open error message file " + dir +
                                                  "/no/such/e\nError cause was: No such file or directory")}});
}

TEST(QvexportArgs, PromptsEndAtTheEndOfInput)
{
    std::string dir = tooltest::scratch_dir();
    // One line answers the server prompt, and the user prompt then meets the end of the input,
    // which ends the run with status 4. The answer is not echoed, so both prompts stand on one
    // line.
    tooltest::write_file(dir + "/export-answers", "qvhost\n");
    bulktool::expect_cases(prog(), {{{"f", "t"}, 4, "", "Server:   User:     "}}, {}, dir + "/export-answers");
}

} // namespace
