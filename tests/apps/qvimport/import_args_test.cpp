// qvimport's command line: usage, error blocks under one banner, the
// open-mode conflicts, the integer and character rules, the checks after
// parsing, /E before and after a bad option, and the prompts.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/qvloader/bulk_tool_test.h"

namespace {

using bulktool::ArgCase;
using bulktool::block;

std::string prog()
{
    return bulktool::program("qvimport");
}

TEST(QvimportArgs, UsageText)
{
    std::string usage = bulktool::tool_fixture("qvimport-usage.txt");
    ASSERT_FALSE(usage.empty());
    // A question mark asks for the usage whatever follows it: "-?x" shows it although a letter is
    // attached and both names are given.
    bulktool::expect_cases(prog(), {{{}, 4, "", usage}, {{"/?"}, 4, "", usage}, {{"-?x", "f", "t"}, 4, "", usage}});
}

TEST(QvimportArgs, ErrorBlocks)
{
    // The two passwords lie on either side of the limit: 100 characters pass and 101 are refused.
    std::string p101(101, 'p'), p100(100, 'p');
    // One character more than the 259 the message allows.
    std::string longName(260, 'e');
    // Reaching this prompt means the command line was accepted. A refused one also ends with
    // status 4, so the text has to tell them apart.
    const std::string server = "Server:   ";
    // A number that /nr, /ct or /ctv refuses is not used up: in "/ct 0 t" the 0 is read next as
    // the file name and t as the table, which is why no block about a missing table follows. /cp
    // does use up its bad value, so in "/cp 21 f t" f and t keep their places. /ct may also stand
    // without a number: before "f" it passes, and f is the file. Blocks found while parsing come
    // before those of the checks after it, as with /ctv, where 5 precedes 24.
    std::vector<ArgCase> cases = {
        // Open modes.
        {{"/a", "/d", "f", "t"}, 4, "", block(5, "Options /d and /a are incompatible")},
        {{"/d", "/a", "f", "t"}, 4, "", block(5, "Options /a and /d are incompatible")},
        {{"/m", "/a", "f", "t"}, 4, "", block(5, "Options /a and /m are incompatible")},
        {{"/d", "/m", "f", "t"}, 4, "", block(5, "Options /d and /m are incompatible")},
        {{"/a", "/a", "f", "t"}, 4, "", server},
        // Letters of no option pass; sub-options of a letter do not.
        {{"/x", "/G", "/9", "f", "t"}, 4, "", server},
        {{"/cx", "f", "t"}, 4, "", block(10, "Unrecognised option '/cx'")},
        {{"/op", "f", "t"}, 4, "", block(10, "Unrecognised option '/op'")},
        {{"/dpx", "f", "t"}, 4, "", block(10, "Unrecognised option '/dpx'")},
        {{"-", "t"}, 4, "", server},
        // Absolute paths are file names, not options.
        {{"/tmp/data.csv", "t", "/nu=N/A"}, 4, "", server},
        {{"//data.csv", "t"}, 4, "", server},
        {{"f", "t", "u"}, 4, "", block(10, "Unrecognised option 'u'")},
        // The integer rule.
        {{"/nr", "-1", "f", "t"}, 4, "", block(5, "non-negative integer expected after /nr")},
        {{"/NR", "12x", "t"}, 4, "", block(5, "non-negative integer expected after /NR")},
        {{"f", "t", "/ne"}, 4, "", block(5, "integer expected after /ne")},
        {{"/ne", "ALL", "/nel", "-3", "f", "t"}, 4, "", server},
        {{"/sr", "0", "/ctv", "0", "t"}, 4, "",
         block(5, "positive integer expected after /ctv") + block(24,
                                                                   "cannot specify varchar threshold without create "
                                                                   "table\n")},
        {{"/ct", "0", "t"}, 4, "", block(5, "positive integer expected after /ct")},
        {{"/ct", "f", "t"}, 4, "", server},
        {{"f", "t", "/ct"}, 4, "", block(5, "positive integer expected after /ct")},
        {{"/cp", "21", "f", "t"}, 4, "", block(5, "Invalid century prefix (/cp) '21' - must be 19 or 20")},
        {{"/cp", "19", "f", "t"}, 4, "", server},
        {{"/k", "ck", "-1", "f", "t"}, 4, "", block(5, "positive integer expected after ck")},
        {{"f", "t", "/k"}, 4, "", block(5, "Checkpoint name expected after /k")},
        {{"f", "t", "/kt"}, 4, "", block(5, "Checkpoint time period expected after /kt\n")},
        // The character rule.
        {{"/cs", "ab", "f", "t"}, 4, "", block(5, "Illegal character code given to /cs\n")},
        {{"/cs", "0x09", "/ic", "59", "/ucp", "\xc3\xa9", "f", "t"}, 4, "", server},
        {{"/ucp", "\xff", "f", "t"}, 4, "", block(5, "Illegal character given to /ucp\n")},
        {{"f", "t", "/ucp"}, 4, "", block(5, "Character argument expected after /ucp\n")},
        {{"f", "t", "/ic"}, 4, "", block(4, "Argument expected after /ic\n")},
        // Texts.
        {{"/p", p101, "f", "t"}, 4, "", block(5, "Password is too long")},
        {{"/p", p100, "f", "t"}, 4, "", server},
        {{"f", "t", "/p"}, 4, "", block(5, "Password expected after /p")},
        {{"/nu=", "f", "t"}, 4, "", block(5, "Default NULL value expected after /nu=")},
        {{"/er", longName, "f", "t"}, 4, "", block(4, "File name after /er is too long (max 259 characters)\n")},
        {{"f", "t", "/s", "srv"}, 4, "",
         block(5, "Server and User expected after /s") + block(10, "Unrecognised option 'srv'")},
        // Display options act in command-line order.
        {{"/ro", "/n", "f", "t"}, 4, "", block(5, "Options /n and /ro are incompatible")},
        {{"/t", "/n", "f", "t"}, 4, "", block(5, "Options /n and /t are incompatible")},
        {{"/n", "/ro", "f", "t"}, 4, "", server},
        // Checks after parsing.
        {{"/o", "f", "t"}, 4, "", block(15, "Option 'o' required option 'w'")},
        {{"/r", "ck", "f", "t"}, 4, "", block(16, "Option 'a' must be specified with 'r'")},
        {{"/r", "ck", "/d", "f", "t"}, 4, "",
         block(5, "Options /r and /d are incompatible") + block(16, "Option 'a' must be specified with 'r'")},
        {{"/sb", "1", "/sl", "2", "/sr", "3", "f", "t"}, 4, "",
         block(5, "Options /sb and /sr are incompatible") + block(5, "Options /sb and /sl are incompatible") +
             block(5, "Options /sl and /sr are incompatible")},
        {{"/n"}, 4, "", block(20, "File name is missing") + block(22, "Table name is missing")},
        {{"/w", "out.nrb", "/k", "ck", "5", "f", "t"}, 4, "",
         block(5, "Options /w and /k are incompatible") + block(21, "Table name and w option specified")},
        {{"/ct", "5", "/ctb", "10", "f", "t"}, 4, "", block(23, "sample rows and bytes both specified")},
        {{"/icnf", "names", "/st", "i", "f", "t"}, 4, "",
         block(25, "cannot specify column name file without create table\n") +
             block(26, "cannot specify column types without create table\n")},
        {{"/ct", "/icnf", "names", "/icn", "f", "t"}, 4, "",
         block(26, "cannot specify -icn and -icnf: names must be in import file or separate file, not both\n")},
        {{"/f", "NrB", "/nu=x", "/nr", "5", "/ct", "f", "t"}, 4, "",
         block(5, "Option /nu is incompatible with NRB format") +
             block(5, "Option /nr is incompatible with NRB format") +
             block(5, "Option /ct is incompatible with NRB format")},
        {{"/b", "/f", "csv", "f", "t"}, 4, "", block(5, "-b is incompatible with -f for any format other than NRB")},
        {{"/f", "csv", "/b", "f", "t"}, 4, "", block(5, "-b is incompatible with -f for any format other than NRB")},
    };
    bulktool::expect_cases(prog(), cases);
}

TEST(QvimportArgs, OneBannerAboveEveryBlock)
{
    // The banner is wanted here, so the run gets an environment of its own instead of going
    // through expect_cases, whose expected texts hold no banner. Two bad options are needed to
    // show that the second block brings no second banner.
    tooltest::Result r = tooltest::run(prog(), {"/cx", "/dx", "f", "t"}, {"LC_ALL=C.UTF-8", "BRENVIK_COPYRIGHT_MESSAGE"});
    EXPECT_EQ(r.status, 4);
    // The newline found here still belongs to the banner, hence first + 1 in both cuts below.
    size_t first = r.err.find("\nERROR 010");
    // This has to stop the test: npos + 1 wraps to 0, and the cuts would then give an empty banner
    // and the whole text as blocks.
    ASSERT_NE(first, std::string::npos) << r.err;
    std::string banner = r.err.substr(0, first + 1);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix. The rest of the banner is left open.
    EXPECT_EQ(banner.rfind("Brenvik QV7 Data Import Tool v7.09.02-s130116\n", 0), 0u) << r.err;
    // Comparing everything after the banner leaves no room for a second banner between the blocks
    // or after them.
    EXPECT_EQ(r.err.substr(first + 1),
              block(10, "Unrecognised option '/cx'") + block(10, "Unrecognised option '/dx'"));
}

TEST(QvimportArgs, ErrorFileOpensOnlyWhenNothingWentWrongBefore)
{
    std::string dir = tooltest::scratch_dir();
    std::string e1 = dir + "/import-e1.txt", e2 = dir + "/import-e2.txt";
    // /E with a bad option anywhere: the file stays unopened.
    bulktool::expect_cases(prog(), {{{"/e", e1, "/cx", "f", "t"}, 4, "", block(10, "Unrecognised option '/cx'")},
                                    {{"/cx", "/e", e2, "f", "t"}, 4, "", block(10, "Unrecognised option '/cx'")}});
    // Here /e came before the bad option and still no file was made: the tool opens it only once
    // the whole command line has been read. qvexport, in contrast, opens its file as soon as it
    // meets /e.
    EXPECT_EQ(access(e1.c_str(), F_OK), -1);
    // A problem found after parsing goes into the file.
    std::string e3 = dir + "/import-e3.txt";
    // By the time the missing table is noticed the file is open, so the message goes there and
    // standard error stays empty.
    bulktool::expect_cases(prog(), {{{"/e", e3, "f"}, 4, "", ""}});
    EXPECT_EQ(tooltest::read_file(e3), block(22, "Table name is missing"));
    // The /C problem does not keep the file closed.
    std::string e4 = dir + "/import-e4.txt";
    // HOME and NRV both point to the scratch folder, so an nrv.ini of the user running the tests
    // is not picked up and /c finds no defaults.
    bulktool::expect_cases(prog(),
                           {{{"/c", "/e", e4, "f"}, 4, "", block(4, "Server and User defaults not available - check NRV.INI")}},
                           {"HOME=" + dir, "NRV=" + dir});
    // The two messages part ways: the one about /c came before the file was opened and went to
    // standard error, the one about the table came after and is in the file.
    EXPECT_EQ(tooltest::read_file(e4), block(22, "Table name is missing"));
    bulktool::expect_cases(prog(), {{{"/e", dir + "/no/such/e", "f", "t"}, 4, "",
                                     block(6, "Unable to open error message file " + dir +
                                                  "/no/such/e\nError cause was: No such file or directory")}});
}

TEST(QvimportArgs, ConnectionDefaultsComeFromNrvIni)
{
    // The settings go into a folder of their own. In the scratch folder itself they would be found
    // by the /c case of the test above, which expects no defaults there.
    std::string dir = tooltest::scratch_dir() + "/nrvini";
    mkdir(dir.c_str(), 0700);
    tooltest::write_file(dir + "/nrv.ini", "[Defaults]\nServer=qvhost\nUser=loader\n");
    // With server and user known, the next prompt would be nothing: the run
    // starts (and, without a server of that name, fails).
    tooltest::Result r =
        tooltest::run(prog(), {"/c", "/n", "f", "t"}, bulktool::case_env({"NRV=" + dir}), "/dev/null");
    // Neither the prompt nor the complaint about missing defaults may appear, which together show
    // that both values were read from the file. The status is not checked, as the run cannot
    // connect.
    EXPECT_EQ(r.err.find("Server:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("check NRV.INI"), std::string::npos) << r.err;
}

TEST(QvimportArgs, PromptsReadStandardInput)
{
    std::string dir = tooltest::scratch_dir();
    // There is an answer for the server only, so the user prompt finds the end of the input and
    // the run stops there with status 4.
    tooltest::write_file(dir + "/answers-one", "qvhost\n");
    bulktool::expect_cases(prog(), {{{"f", "t"}, 4, "", "Server:   User:     "}}, {}, dir + "/answers-one");
}

TEST(QvimportArgs, ThePasswordLeavesTheProcessList)
{
    // The process waits at the server prompt on a pipe that stays open.
    int input[2];
    // While this process holds the write end and sends nothing, the tool's read at the prompt
    // blocks, which keeps it alive long enough to look at its arguments.
    ASSERT_EQ(pipe(input), 0);
    std::string program = prog();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], 0);
        // The child must give up its copy of the write end. If it kept one, its standard input
        // would never end, not even after the parent closed its own.
        close(input[1]);
        int null = open("/dev/null", O_WRONLY);
        // The prompts are of no interest here and would otherwise mix with the test's output.
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), "/p", "TopSecret1", "f", "t", static_cast<char *>(nullptr));
        // Reached only if the program could not be started. _exit leaves at once, without running
        // the exit handlers inherited from the test program, and 127 fails the status check at the
        // end.
        _exit(127);
    }
    close(input[0]);
    std::string file = "/proc/" + std::to_string(pid) + "/cmdline", line;
    // Arguments in /proc are separated by null characters, so this is the program's path and the
    // option just before the password.
    std::string start = program + std::string(1, '\0') + "/p";
    // The wait lasts at most 3000 times 20 ms, about a minute. Until execl takes effect the child
    // still shows the test program's own arguments, which do not contain the password either, so
    // its absence counts only once the line begins with the tool's path and /p.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        line = tooltest::read_file(file);
        if (line.rfind(start, 0) == 0 && line.find("TopSecret1") == std::string::npos)
            break;
        usleep(20000);
    }
    // Closing the last write end gives the tool its end of input. It has to happen before waitpid,
    // or both processes would wait for each other.
    close(input[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string zero(1, '\0');
    // The password is overwritten in place: its ten characters become ten nulls, followed by the
    // null that ended it anyway, so the arguments f and t keep their positions.
    EXPECT_EQ(line, start + zero + std::string(10, '\0') + zero + "f" + zero + "t" + zero);
    // The tool ended by itself at the unanswered prompt, with the same status as in the prompt
    // test above.
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

} // namespace
