// The command line, the exit statuses and the prompts of qvsubmit, run as a
// program with no server behind it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_folder.h"
#include "apps/qvsubmit/submit.h"

namespace {

// Runs the submitter with no server behind it, so what is tested is its own work: options, exit
// statuses, prompts, echo and the commands it handles itself. Most tests start it as a child
// process in a controlled environment, through run or a pseudo-terminal, and compare its output.
// The Options tests instead call process_options in this process and read the global submit
// structure, which they reset first. SQL sent without a connection fails, and tests use such
// failures to raise the error count.
std::string qvsubmit_binary()
{
    return built_program("src/apps/qvsubmit/qvsubmit");
}

const std::string banner = "Brenvik QV7 SQL Submission Tool v7.09.02-s130116\n";

// Some tests compare this with the whole standard output, so it has to match the program's text
// byte for byte, tabs included.
const std::string usage =
    "Usage: qvsubmit [/opt1 . . -optn] [file]\n\t-i[n]\tInteractive input. Use -IN for non ANSI.\n\t-s s u\tSpecify "
    "server and user for connection\n\t-p pwd\tPassword for connection\n\t-r n\tSpecify maximum rows\n\t-n\tSpecify "
    "maximum rows of 1\n\t-x cmd\tExecute a single command\n\t-g\tAcquire a global lock for a session\n\t-l [n "
    "[i]]\tRetry on lock timeout n times at interval i secs\n\t-q\tQuiet mode (reduced output)\n\tfile\tProcess "
    "commands from file\n";

const std::string help_index_start = "For help on help (this display), type 'help;' or 'help help;'\n";

// No profile, no data sources, the banner on.
std::vector<std::string> clean_env(std::vector<std::string> extra = {})
{
    // HOME and the ODBC paths point to places that do not exist, so neither a personal nrv.ini nor
    // a registered data source can influence a test.
    std::vector<std::string> env = {"NRV", "HOME=/nonexistent", "BRENVIK_COPYRIGHT_MESSAGE",
                                    "QVSUBMIT_BLANKLINETERM", "ODBCSYSINI=/nonexistent", "ODBCINI=/nonexistent/odbc.ini"};
    // Added last, so a test's own value for a variable follows the bare name already in the list.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

ProgramResult run(const std::vector<std::string> &args, const std::string &input = "",
                  const std::vector<std::string> &env = {})
{
    return run_program(qvsubmit_binary(), args, input, clean_env(env));
}

size_t count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    // Moves on by one character rather than by the length of part, so overlapping matches count
    // too: aa is found twice in aaa.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(Program, NoArgumentsPrintsTheHelpIndexThenReadsStandardInput)
{
    // The 4 can come only from standard input, which proves that the program reads it after
    // printing the help.
    ProgramResult r = run({}, "quit 4;\n");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out.rfind(help_index_start, 0), 0u) << r.out;
    EXPECT_EQ(r.err.rfind(banner, 0), 0u) << r.err;
}

TEST(Program, QuestionMarkPrintsUsageAndGoesOn)
{
    // Asking for usage is not an exit: the -x command after it still runs and sets the status to
    // 2.
    ProgramResult r = run({"-?", "-x", "quit 2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
    EXPECT_EQ(count(r.out, "Usage:"), 1u);
}

// The arguments of one faulty command line and the message it must put on standard error.
struct OptionErrorCase {
    std::vector<std::string> args;
    std::string message;
};

class OptionErrors : public ::testing::TestWithParam<OptionErrorCase> {};

TEST_P(OptionErrors, ReportAndPrintUsageOnce)
{
    const OptionErrorCase &c = GetParam();
    std::vector<std::string> args = c.args;
    // The quit ends the run once the options are handled. Its 0 stands, so a bad option does not
    // count towards the exit status.
    ProgramResult r = run(args, "quit 0;\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Must hold for several bad options too: with -z and -w both are wrong, yet the usage text
    // appears once.
    EXPECT_EQ(count(r.out, "Usage:"), 1u) << r.out;
    // The usage text follows the banner's run and comes before any command.
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
}

// The -p, -R and -server cases put the option last, so its operand is missing; the message repeats
// the option as it was typed. Both - and / introduce an option.
INSTANTIATE_TEST_SUITE_P(Cases, OptionErrors,
                         ::testing::Values(OptionErrorCase{{"-z"}, "Unrecognised option '-z'\n"},
                                           OptionErrorCase{{"/Zap"}, "Unrecognised option '/Zap'\n"},
                                           OptionErrorCase{{"-i", "-p"}, "Password expected after -p\n"},
                                           OptionErrorCase{{"-i", "-R"}, "Row count expected after -R\n"},
                                           OptionErrorCase{{"-i", "-server"}, "Server expected after -server\n"},
                                           OptionErrorCase{{"-z", "-w"}, "Unrecognised option '-w'\n"}));

TEST(Program, AcceptedOptionsGiveNoErrors)
{
    // The numbers after -l, -y and -r must be taken as operands; one left over would be treated as
    // a script name and end the run with 127.
    ProgramResult r = run({"-e", "-m", "-t", "-g", "-n", "-IN", "-l", "3", "4", "-y", "2", "-r", "5", "-quiet"},
                          "quit 0;\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Unrecognised"), std::string::npos) << r.err;
}

TEST(Program, PasswordLength)
{
    // 255 characters is the longest password accepted; one more is refused outright rather than
    // shortened.
    ProgramResult ok = run({"-p", std::string(255, 'p'), "-x", "quit 0"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err.find("too long"), std::string::npos);

    // A cut password must not reach the server: the run stops before connecting.
    ProgramResult bad = run({"-p", std::string(256, 'p'), "-x", "quit 0"});
    EXPECT_EQ(bad.status, 128);
    EXPECT_NE(bad.err.find("Password is too long.\n"), std::string::npos);
    EXPECT_EQ(bad.out.rfind(usage, 0), 0u) << bad.out;
}

TEST(Program, MissingScriptExits127)
{
    ProgramResult r = run({"-q", "no-such-script.sql"});
    EXPECT_EQ(r.status, 127);
    // With -q there is no banner, so the message must be all there is on standard error.
    EXPECT_EQ(r.err, "Unable to read file 'no-such-script.sql'\n");
}

TEST(Program, FailedStartUpConnectionExits128)
{
    // The ODBC configuration paths lead nowhere, so the driver manager cannot know this name and
    // the connection fails without any server.
    ProgramResult r = run({"-s", "nosuchdsn", "sys", "-p", "pw", "-x", "quit 0"});
    EXPECT_EQ(r.status, 128);
    EXPECT_NE(r.out.find("Unable to connect to server nosuchdsn \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Session Time"), std::string::npos) << r.out;
}

// Commands given on standard input and the exit status they must lead to.
struct QuitCase {
    std::string input;
    int status;
};

class QuitStatus : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitStatus, EndsWithTheStatus)
{
    ProgramResult r = run({"-q"}, GetParam().input);
    EXPECT_EQ(r.status, GetParam().status) << GetParam().input << r.out;
}

// A number given to quit wins over everything: select 1 fails, but quit 0 still ends with 0.
// Without a number, or when the input just ends, the status is the count of failed statements, so
// two selects give 2. 300 is held at 255, and 0x10 is read as hexadecimal, giving 16. Comments,
// labels and empty statements add nothing.
INSTANTIATE_TEST_SUITE_P(Cases, QuitStatus,
                         ::testing::Values(QuitCase{"quit 300;\n", 255}, QuitCase{"quit 255;\n", 255},
                                           QuitCase{"q 7;\n", 7}, QuitCase{"QUIT 0x10;\n", 16},
                                           QuitCase{"q\n", 0}, QuitCase{"",  0},
                                           // Statements that cannot run count as errors.
                                           QuitCase{"select 1;\nselect 2;\nquit;\n", 2},
                                           QuitCase{"select 1;\nquit 0;\n", 0},
                                           QuitCase{"select 1;\n", 1},
                                           QuitCase{"-- a comment\nlabel:\n\n;\nquit;\n", 0}));

TEST(Program, QuietDropsBannerEchoAndSessionTime)
{
    const std::string script = qvtest::make_scratch_folder("qvsubmit_quiet_") + "/quiet.sql";
    std::ofstream(script) << "help opt;\n";
    // A command from a script is echoed before its output, which is why the text help opt is
    // expected on standard output here.
    ProgramResult loud = run({script});
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.err.rfind(banner, 0), 0u) << loud.err;
    EXPECT_NE(loud.out.find("help opt\n"), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find("TotalQueries    0         Session Time"), std::string::npos) << loud.out;
    EXPECT_NE(loud.out.find(usage), std::string::npos);

    ProgramResult quiet = run({"-q", script});
    EXPECT_EQ(quiet.status, 0);
    // Commands come from a file, so no prompts are written and standard error must be completely
    // empty.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, usage);
    unlink(script.c_str());
}

TEST(Program, BannerSwitchedOffByEnvironment)
{
    EXPECT_EQ(run({"-x", "quit 0"}, "", {"BRENVIK_COPYRIGHT_MESSAGE=off"}).err, "");
    // The value is compared with case: OFF is not off, so the banner stays.
    EXPECT_EQ(run({"-x", "quit 0"}, "", {"BRENVIK_COPYRIGHT_MESSAGE=OFF"}).err.rfind(banner, 0), 0u);
}

TEST(Program, SingleCommandSkipsStandardInputUnlessAsked)
{
    // The quit 5 on standard input works as a probe: 5 means that standard input was read after
    // the command, 0 that it was skipped. -i asks for it, whether it stands before or after -x.
    EXPECT_EQ(run({"-q", "-x", "help"}, "quit 5;\n").status, 0);
    EXPECT_EQ(run({"-q", "-i", "-x", "help"}, "quit 5;\n").status, 5);
    EXPECT_EQ(run({"-q", "-x", "help", "-i"}, "quit 5;\n").status, 5);
    // -x with no command runs the default query and still reads standard input.
    ProgramResult r = run({"-x", "-q"}, "quit 6;\n");
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.out.find("No Connection.\n"), std::string::npos);
}

TEST(Program, PromptsOnStandardInput)
{
    ProgramResult r = run({"-q"}, "\nhelp\nopt;\n");
    // Four prompts for three lines and the end of input: > for a new command, + after the blank
    // line, + because help has no semicolon yet, and > once opt; completes it. Prompts go to
    // standard error, so standard output holds just the usage text.
    EXPECT_EQ(r.err, ">++>");
    EXPECT_EQ(r.out, usage);
}

TEST(Program, BlankLineTerminationFromTheEnvironment)
{
    // By default the blank line ends the select, which fails, and quit 6 then runs as a command of
    // its own.
    EXPECT_EQ(run({"-q"}, "select\n\nquit 6;\n").status, 6);
    // With the setting at 0 the quit becomes part of the select, so one failed statement and the
    // end of input give 1. A value that is not a number, as in the next check, leaves the default
    // in force.
    EXPECT_EQ(run({"-q"}, "select\n\nquit 6;\n", {"QVSUBMIT_BLANKLINETERM=0"}).status, 1);
    EXPECT_EQ(run({"-q"}, "select\n\nquit 6;\n", {"QVSUBMIT_BLANKLINETERM=x"}).status, 6);
}

TEST(Program, AbsolutePathIsAScriptNotAnOption)
{
    const std::string script = qvtest::make_scratch_folder("qvsubmit_abs_") + "/abs.sql";
    std::ofstream(script) << "quit 9;\n";
    // The path starts with /, which also introduces options, so status 9 shows that it was opened
    // as a script instead.
    EXPECT_EQ(run({"-q", script}).status, 9);
    unlink(script.c_str());
}

// ---- Option parsing in-process -------------------------------------------

struct Argv {
    // Builds an argument vector that can be written to, like the one main receives, because
    // process_options overwrites the password in place.
    explicit Argv(std::vector<std::string> args)
        : storage(std::move(args))
    {
        // The program name has to go in before the pointers are taken, since inserting moves the
        // strings and would leave earlier pointers dangling.
        storage.insert(storage.begin(), "qvsubmit");
        for (std::string &s : storage)
            pointers.push_back(s.data());
        // A real argument vector ends with a null pointer, which argc does not count.
        pointers.push_back(nullptr);
    }
    int argc() const { return (int)storage.size(); }
    char **argv() { return pointers.data(); }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
};

TEST(Options, ServerUserPasswordAndTheArgumentVector)
{
    submit_state_init();
    Argv a({"-s", "dsn1", "-p", "secret", "-R", "12"});
    EXPECT_EQ(process_options(a.argc(), a.argv()), 0);
    EXPECT_STREQ(submit.server, "dsn1");
    // The word after the server is taken as the user unless it looks like an option; here it is
    // -p, so the default sys stays.
    EXPECT_STREQ(submit.user, "sys");
    // Still readable although the argument itself has been wiped, so submit holds its own copy.
    EXPECT_STREQ(submit.password, "secret");
    EXPECT_EQ(submit.max_rows, 12);
    // The password no longer shows in the process list.
    EXPECT_EQ(std::string(a.storage[4].c_str()), "");
    // Index 4 is the password, counting the program name as 0. All six bytes must be zero, not
    // just the first, or the rest could still be read from the process arguments.
    EXPECT_EQ(a.storage[4], std::string(6, '\0'));

    submit_state_init();
    // The option is given with a slash and in upper case, and the braced connection string must
    // arrive whole, with its braces.
    Argv b({"/S", "{DSN=x;UID=u}", "dba", "-n"});
    EXPECT_EQ(process_options(b.argc(), b.argv()), 0);
    EXPECT_STREQ(submit.server, "{DSN=x;UID=u}");
    EXPECT_STREQ(submit.user, "dba");
    EXPECT_EQ(submit.max_rows, 1);
}

TEST(Options, LockRetryAndSingleCommand)
{
    submit_state_init();
    // With no numbers after it, -l means 10 retries with no wait between them.
    Argv a({"-l"});
    process_options(a.argc(), a.argv());
    EXPECT_EQ(submit.lock_repeat_count, 10);
    EXPECT_EQ(submit.lock_repeat_interval, 0);

    submit_state_init();
    // One number sets the count alone. -q is not a number, so it is left to be handled as the next
    // option.
    Argv b({"-l", "3", "-q"});
    process_options(b.argc(), b.argv());
    EXPECT_EQ(submit.lock_repeat_count, 3);
    EXPECT_EQ(submit.lock_repeat_interval, 0);
    EXPECT_EQ(submit.quiet, 1);

    submit_state_init();
    // Far too small on purpose: neither the default query nor select 1 fits into 4 bytes, so
    // process_options has to provide more room and must be told the present size.
    submit.command = (char *)calloc(1, 4);
    submit.command_size = 4;
    Argv c({"-l", "3", "7", "-x"});
    process_options(c.argc(), c.argv());
    EXPECT_EQ(submit.lock_repeat_interval, 7);
    EXPECT_STREQ(submit.command, "select user, current_session, current_timestamp from sys.oxa_system");
    // -x without a command falls back to the default query and leaves standard input enabled,
    // while a given command, as in the next block, turns it off.
    EXPECT_EQ(submit.read_stdin, 1);

    submit_state_init();
    submit.command = (char *)calloc(1, 4);
    submit.command_size = 4;
    Argv d({"-x", "select 1", "-y", "4", "-g"});
    process_options(d.argc(), d.argv());
    EXPECT_STREQ(submit.command, "select 1");
    EXPECT_EQ(submit.read_stdin, 0);
    EXPECT_EQ(submit.connect_attempts, 4);
    EXPECT_EQ(submit.global_lock, 1);
    // Puts the global settings back to their defaults so that nothing set here reaches later
    // tests.
    submit_state_init();
}

}  // namespace

namespace {

TEST(Terminal, PromptsMultiLineCommandsAndHistoryMessages)
{
    PtySession t(qvsubmit_binary(), {"-q"}, clean_env());
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.expect(">"));
    // Return is sent as \r, as a terminal does. There is no semicolon, so the command is not
    // finished.
    t.send("help\r");
    // The command goes on: the next line is asked for with "+".
    ASSERT_TRUE(t.expect("+")) << t.output();
    t.send("opt;\r");
    ASSERT_TRUE(t.expect("\t-q\tQuiet mode (reduced output)")) << t.output();
    ASSERT_TRUE(t.expect(">")) << t.output();
    // At a terminal the command is not echoed back to the monitor.
    EXPECT_EQ(t.output().find("help\r\nopt\r\n"), std::string::npos) << t.output();
    // The help command just run is not in the history, so even the newest entry does not exist.
    t.send("!!\r");
    ASSERT_TRUE(t.expect("No Record")) << t.output();
    t.send("!3:s/a/b\r");
    ASSERT_TRUE(t.expect("No Record")) << t.output();
    t.send("$z\r");
    ASSERT_TRUE(t.expect("No such variable")) << t.output();
    // An empty line counts as the start of a command, so the next prompt is + and not >.
    t.send("\r");
    ASSERT_TRUE(t.expect("+")) << t.output();
    t.send("quit 3;\r");
    EXPECT_EQ(t.wait(), 3) << t.output();
}

}  // namespace

// Commands of the submitter's own, without a server: what show vars lists
// afterwards, or the message printed.
struct CommandCase {
    // Plain commands, fed through standard input in a quiet run.
    const char *input;
    const char *expected;
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, ShowTheirEffect)
{
    ProgramResult r = run({"-q"}, GetParam().input);
    // Looks for the expected text anywhere in the output, since some cases print other lines
    // around it.
    EXPECT_NE(r.out.find(GetParam().expected), std::string::npos) << GetParam().input << "\n" << r.out;
}

// show vars right-aligns names to 20 columns, which explains the leading spaces. A doubled quote
// inside quotes becomes one, and quotes in the middle of a word are removed, so a 'b c'd gives a b
// cd. The if cases show that 5 equals 05 and that Abc equals ABC, so numbers compare by value and
// text without regard to case. set bogus is not one of the program's own settings and is passed on
// as SQL, hence the missing connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, Commands,
    ::testing::Values(
        CommandCase{"x='it''s';\nshow vars x;\n", "                   x = it's\n"},
        CommandCase{"sq='''';\nshow vars sq;\n", "                  sq = '\n"},
        CommandCase{"fred=\"cat's whisker\";\nshow vars fred;\n", "                fred = cat's whisker\n"},
        CommandCase{"setvar v=a 'b c'd;\nshow vars v;\n", "                   v = a b cd\n"},
        CommandCase{"set var foo 10;\nshow vars foo;\n", "                 foo = 10\n"},
        CommandCase{"set var foo 5;\nif foo = 05 v=yes;\nshow vars v;\n", "                   v = yes\n"},
        CommandCase{"set var foo 5;\nif ${foo} <> 5 v=no;\nif $foo <= 5 v=le;\nshow vars v;\n",
                    "                   v = le\n"},
        CommandCase{"w=Abc;\nif w != abc v=no;\nlbl: if w = ABC v=same;\nshow vars v;\n",
                    "                   v = same\n"},
        CommandCase{"set var foo 5;\nif foo ! 5 v=x;\n", "Unknown comparison operator\n"},
        CommandCase{"if nothing_here = 5 v=x;\n", "Variable not found\n"},
        CommandCase{"if ${foo = 5 v=x;\n", "Unclosed brace\n"},
        CommandCase{"if foo = 5;\n", "Incomplete if\n"},
        CommandCase{"set colbreak on;\n", "Syntax Error on command 'set' at or before 'on'\n"},
        CommandCase{"set repeat;\n", "Syntax Error on command 'set' at or before ''\n"},
        CommandCase{"whenever sqlerror exit 4 maybe;\n", "Syntax Error on command 'whenever' at or before 'maybe'\n"},
        CommandCase{"include;\n", "Missing filename on command 'include' at or before ''\n"},
        CommandCase{"goto 5;\n", "Syntax Error on command 'goto' at or before '5'\n"},
        CommandCase{"set bogus 1;\n", "No Connection.\n"},
        CommandCase{"show err;\n", "Last command had no error.\n"},
        CommandCase{"goto nowhere;\n", "End-of-File found searching for label: nowhere\nNote: only forward gotos are "
                                       "allowed when reading from standard input.\n"}));

// setvar with no name before its "=" is a syntax error at the name, and the
// script goes on with the next command.
TEST(Program, SetvarWithoutANameIsASyntaxError)
{
    struct Case {
        const char *command;
        const char *at;
    };
    // The reported text is the next word up to a blank: = x is reported as =, but 1=2 as a whole.
    // The last case has leading blanks and capitals, yet the message still names setvar in lower
    // case.
    const Case cases[] = {{"setvar =", "="}, {"setvar = x", "="}, {"setvar 1=2", "1=2"}, {"  SETVAR =y", "=y"}};
    for (const Case &c : cases) {
        // Setting and showing z proves that the next command ran, and quit 3 that the script was
        // followed to its end.
        ProgramResult r = run({"-q"}, std::string(c.command) + ";\nz=after;\nshow vars z;\nquit 3;\n");
        EXPECT_EQ(r.status, 3) << c.command << "\n" << r.err;
        EXPECT_EQ(r.out, "Syntax Error on command 'setvar' at or before '" + std::string(c.at) +
                             "'\n                   z = after\n")
            << c.command;
    }

    // With stopiferror on, the error turns the script over to standard input.
    const std::string script = qvtest::make_scratch_folder("qvsubmit_setvar_") + "/setvar.sql";
    // quit 4 must never be reached: the error on the line before hands control to standard input,
    // whose quit 6 decides the status.
    std::ofstream(script) << "set mode stopiferror on;\nsetvar 1=2;\nquit 4;\n";
    ProgramResult r = run({"-q", script}, "quit 6;\n");
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.out.find("Syntax Error on command 'setvar' at or before '1=2'\n'Include'ing stdin\n"),
              std::string::npos)
        << r.out;
    unlink(script.c_str());
}

TEST(Program, NoConnectionCountsAsAnError)
{
    // No quit is given, so the end of input returns the error count: two statements without a
    // connection make 2.
    EXPECT_EQ(run({"-q"}, "select 1;\nselect 2;\n").status, 2);
    // The whenever setting changes how the same failure is counted, and the run ends with 0.
    EXPECT_EQ(run({"-q"}, "whenever sqlerror continue success;\nselect 1;\n").status, 0);
}
