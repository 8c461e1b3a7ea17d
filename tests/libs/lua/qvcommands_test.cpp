// The script command language as a host meets it, without a server: which
// statements are commands and which go to the session, assignments, quit,
// goto, if, include, shell, whenever, set and the connect phrases. With no
// session set, every SQL statement fails with "Script session not set" and
// still counts in QueryNumber: that is how these tests see what went to the
// server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/script_test_host.h"

namespace {

using namespace scripttest;

// Compared in full, so a reworded message breaks many cases at once. The message alone does not
// show that a statement was counted as SQL: "set mode transaction" gives it too while QueryNumber
// stays 0, which is why the tests check the counter as well.
const std::u16string kNoSession = u"Script session not set";

// Both Lua flags are false, which selects the classic language, and no Lua state is handed in. The
// reset after parse matters: it seeds QueryNumber with "0", which queries() needs. EXPECT is used
// because ASSERT cannot appear in a function that returns a value.
std::unique_ptr<ImplQvScript> classic(const std::u16string &text)
{
    auto e = std::make_unique<ImplQvScript>(nullptr);
    EXPECT_TRUE(e->parse(text, nullptr, false, false));
    e->reset(false);
    return e;
}

// Runs a one-statement script; its one step.
Step runOne(ImplQvScript &e)
{
    std::vector<Step> steps = runStatements(e);
    EXPECT_EQ(steps.size(), 1u);
    // The size check above records a failure but does not leave the function, and front() on an
    // empty vector is undefined. The filler step carries results of its own, so a caller can go on
    // reading it, and its -1 values match none of the expected answers or types.
    if (steps.empty())
        return {u"", -1, -1, newResults(), {}};
    return std::move(steps.front());
}

// A variable that is not set reads as empty text, on which std::stoi throws, so this needs an
// engine that has been reset at least once.
int queries(ImplQvScript &e)
{
    return std::stoi(narrow(e.getVariable(u"QueryNumber")));
}

TEST(Commands, EachStatementIsACommandOrGoesToTheSession)
{
    // The flag sql decides everything checked below: the counter, the step type and whether an
    // error is expected. Close pairs mark the borders, such as "x = 5", an assignment, against
    // "a=1", which has no blanks and goes to the session.
    struct Case {
        std::u16string text;
        bool sql;
    } cases[] = {
        {u"x = 5", false},
        {u"SET = 3", false}, // the assignment test comes before the command words
        {u"a=1", true},      // one word: not an assignment
        {u"1x = 5", true},   // a name begins with a letter
        {u"set", true},      // set alone is the server's
        {u"edit", false},
        {u"help me", false},
        {u"?", false},
        {u"endinclude", false},
        {u"ENDINCL", false},
        {u"show tables", false},
        {u"describe orders", true},
        {u"setvar x", false},
        {u"returncode 5", false},
        {u"returncodes", false},
        {u"errorcodenot x", false},
        {u"errorcode 1", false},
        {u"results on", false},
        {u"resultset", false},
        {u"export x using 'f'", true},
        {u"selec 1", true}, // a misspelt command word is for the server to refuse
        {u"update t set a = 1", true},
    };
    for (const Case &c : cases) {
        auto e = classic(c.text);
        Step step = runOne(*e);
        // The counter starts at 0 after the reset in classic(), so a single statement leaves
        // exactly 1 if it went to the session and 0 if the engine dealt with it.
        EXPECT_EQ(queries(*e), c.sql ? 1 : 0) << narrow(c.text);
        EXPECT_EQ(step.answer, 0) << narrow(c.text);
        // Type 1 stands for a statement meant for the session and 3 for one the engine handles
        // itself. Connect and disconnect report 1 as well, although they are not counted here as
        // queries.
        EXPECT_EQ(step.type, c.sql ? 1 : 3) << narrow(c.text);
        if (c.sql) {
            EXPECT_EQ(step.results->status(), QV_STATUS_FAILED) << narrow(c.text);
            EXPECT_EQ(firstMessage(*step.results), kNoSession) << narrow(c.text);
            EXPECT_EQ(step.results->errors()[0]->kind(), QV_ERROR_ENGINE);
            EXPECT_EQ(step.text, c.text);
        } else {
            // No host is attached, and words such as edit, help and show still complete without an
            // error entry, so a host does not have to handle them for a script to go on.
            EXPECT_EQ(step.results->status(), QV_STATUS_COMPLETE) << narrow(c.text) << describe(*step.results);
            EXPECT_TRUE(step.results->errors().empty()) << narrow(c.text);
        }
    }
}

TEST(Commands, AnAssignmentKeepsItsValueFromAfterTheEqualsSign)
{
    auto e = classic(u"x = 5;\ngreeting =    two words ;\nSET = 3;\nempty =");
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(e->getVariable(u"x"), u"5");
    // Blanks between the equals sign and the value are dropped, but the one before the semicolon
    // belongs to the value: "=    two words ;" gives "two words " with its trailing blank.
    EXPECT_EQ(e->getVariable(u"greeting"), u"two words ");
    EXPECT_EQ(e->getVariable(u"SET"), u"3");
    // An unset variable reads as empty too, so this line cannot tell the two apart. What shows
    // that "empty =" was taken as an assignment is the query count of 0 below.
    EXPECT_EQ(e->getVariable(u"empty"), u"");
    EXPECT_EQ(queries(*e), 0);
}

TEST(Commands, QuitEndsTheRunAfterItsStatement)
{
    // The last entry reaches quit through an if. Its condition holds when 10 and 9 are compared as
    // integers, so the nested quit must end the run just as a plain one does.
    for (const char16_t *quit : {u"quit", u"QUIT", u"Quit", u"if 10 > 9 quit"}) {
        auto e = classic(u"a = 1;\n" + std::u16string(quit) + u";\nb = 2;\nselect 1");
        std::vector<Step> steps = runStatements(*e);
        // The script has four statements, and two steps mean that the run stopped right after
        // quit, which itself still counts as a completed step.
        ASSERT_EQ(steps.size(), 2u) << narrow(quit);
        EXPECT_EQ(steps[1].results->status(), QV_STATUS_COMPLETE);
        EXPECT_EQ(e->getVariable(u"b"), u"");
    }
}

TEST(Commands, GotoContinuesAfterItsLabel)
{
    // The run goes from "goto first" past the first assignment to the label, then "goto Second:"
    // jumps again, its target written with the colon, and "y = reached" is last. Labels are not
    // statements of their own, so this makes three steps, and x is never assigned.
    auto e = classic(u"goto first;\nx = skipped;\nfirst:\ngoto Second:;\nx = skipped too;\nSecond:\ny = reached;\n");
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 3u);
    for (const Step &s : steps)
        EXPECT_EQ(s.results->status(), QV_STATUS_COMPLETE) << narrow(s.text);
    EXPECT_EQ(e->getVariable(u"x"), u"");
    EXPECT_EQ(e->getVariable(u"y"), u"reached");

    // A goto that finds nowhere to go fails without an entry and reports
    // ten milliseconds.
    for (const char16_t *text : {u"goto", u"goto nowhere", u"goto first second"}) {
        auto f = classic(text);
        Step step = runOne(*f);
        EXPECT_EQ(step.results->status(), QV_STATUS_FAILED) << narrow(text);
        // The failure is visible in the status alone. A host that prints error entries shows
        // nothing for a goto without a target, with an unknown one or with two words.
        EXPECT_TRUE(step.results->errors().empty());
        EXPECT_EQ(step.results->allRowsTime()->seconds(), 0);
        EXPECT_EQ(step.results->allRowsTime()->microseconds(), 10000);
        // TotalTime is in milliseconds: the 10000 microseconds checked above become "10". A failed
        // goto thus changes this variable even though it is not SQL.
        EXPECT_EQ(f->getVariable(u"TotalTime"), u"10");
    }
}

TEST(Commands, IfComparesIntegersOrTextsAndRunsItsCommand)
{
    // Two sides that begin with digits are compared as integers made of those leading digits, so
    // 12abc equals 12; otherwise they are compared as texts, with either kind of quote removed
    // first. In the last row, 99999999999 cut to 32 bits would be 1215752191, which is less than
    // 2147483647, so the row fails if the numbers are narrowed.
    struct Case {
        std::u16string condition;
        bool holds;
    } cases[] = {
        {u"10 > 9", true},   // integers; as texts it would be false
        {u"9 > 10", false},  // as texts it would be true
        {u"10 > 9x", true},  // 9x counts as 9
        {u"12abc = 12", true},
        {u"abc < abd", true},
        {u"abc = ABC", false}, // texts are case-sensitive
        {u"'a b' = 'a b'", true},
        {u"\"a\" == 'a'", true},
        {u"a != b", true},
        {u"a <> a", false},
        {u"5 <= 5", true},
        {u"5 >= 6", false},
        {u"99999999999 > 2147483647", true},
    };
    for (const Case &c : cases) {
        auto e = classic(u"if " + c.condition + u" x = yes");
        Step step = runOne(*e);
        // A false condition is not an error: the statement completes either way, and only the
        // value of x tells whether the command part ran.
        EXPECT_EQ(step.results->status(), QV_STATUS_COMPLETE) << narrow(c.condition) << describe(*step.results);
        EXPECT_EQ(e->getVariable(u"x"), c.holds ? u"yes" : u"") << narrow(c.condition);
    }

    // The command part may be any command: a nested if, or SQL.
    std::u16string chain;
    // Each round adds nine characters, so the chain is 18000 characters long with 2000 conditions.
    // An implementation that calls itself for each if would go 2000 levels deep, and one that
    // copies the remaining text at each level would copy about 18 million characters.
    for (int i = 0; i < 2000; ++i)
        chain += u"if 1 = 1 ";
    // x is expected to be empty both where a condition is false and where the syntax is wrong, so
    // the status is what separates "x = no" behind 1 = 2 from the broken "=!" deep in a chain. An
    // if with nothing after its last condition fails as well.
    struct Nested {
        std::u16string text;
        std::u16string x;
        int status;
    } nestedCases[] = {
        {u"if 1 = 1 if b = b x = nested", u"nested", QV_STATUS_COMPLETE},
        {u"if 1 = 1  if 'b c' = 'b c'\tx =  spaced", u"spaced", QV_STATUS_COMPLETE},
        {u"if 1 = 1 if 1 = 2 x = no", u"", QV_STATUS_COMPLETE},
        {u"if 1 = 1 if 2 = 2 if 1 =! 1 x = y", u"", QV_STATUS_FAILED},
        {u"if 1 = 1 if 2 = 2 if 3 = 3", u"", QV_STATUS_FAILED},
        {chain + u"x = deep", u"deep", QV_STATUS_COMPLETE},
    };
    for (const Nested &c : nestedCases) {
        auto nested = classic(c.text);
        Step step = runOne(*nested);
        // The deep chain would fill the test output with thousands of characters if it failed, so
        // the label is cut to the first 60.
        EXPECT_EQ(step.results->status(), c.status) << narrow(c.text.substr(0, 60));
        EXPECT_EQ(nested->getVariable(u"x"), c.x) << narrow(c.text.substr(0, 60));
    }
    // When the command part is SQL, the statement's text is replaced by that part, so hosts and
    // error displays see what was sent. A chain that ends in a command keeps its full text, as the
    // step texts of the script cases further down show.
    auto sql = classic(u"if 1 = 1 select 1");
    Step step = runOne(*sql);
    EXPECT_EQ(firstMessage(*step.results), kNoSession);
    EXPECT_EQ(step.text, u"select 1"); // the statement now shows what ran
    EXPECT_EQ(step.type, 1);

    // The same usage text answers every malformed if, whichever part is wrong, and it is compared
    // character by character, including tabs and the blank before "any script command".
    const std::u16string syntax =
        u"Invalid if syntax: 'if' <value> <space> <cmp> <space> <value> <command>\n<value>\n\tstring\n\tinteger\n"
        u"\tscript variable\n<space>\n\twhitespace character\n<cmp>\n\t'=': equality\n\t'==': equality\n"
        u"\t'!=', '<>': not equals\n\t'>': greater than\n\t'<=': less than or equals\n"
        u"\t'>=': greater than or equals\n<command>\n\t any script command\n";
    // The three texts break at different points: an unknown operator, a condition with no command
    // after it, and the bare word. In the first, x must stay unset, because nothing may run before
    // the condition is understood.
    for (const char16_t *text : {u"if 1 =! 1 x = y", u"if 1 = 1", u"if"}) {
        auto e = classic(text);
        Step bad = runOne(*e);
        EXPECT_EQ(bad.results->status(), QV_STATUS_FAILED) << narrow(text);
        ASSERT_EQ(bad.results->errors().size(), 1u) << narrow(text);
        EXPECT_EQ(bad.results->errors()[0]->kind(), QV_ERROR_SYNTAX);
        EXPECT_EQ(bad.results->errors()[0]->message(), syntax);
        EXPECT_EQ(e->getVariable(u"x"), u"");
    }
}

// Whole scripts, statement after statement: what ran (the statement's text
// after it ran and whether it completed) and the variables left. The cases
// hold what a shortcut in splitting, label lines or an if chain would get
// wrong: false conditions deep in a chain, quotes holding keywords, blanks
// and semicolons, labels among comments and blank lines, words that end in
// a colon without being a label, and integers past the widest one.
TEST(Commands, ScriptsRunStatementByStatementAsWritten)
{
    // Two rows test numbers past 64 bits. 18446744073709551617 is 2^64 + 1, which would wrap to 1
    // and make "> 1" false, yet z must be set. The two twenty-digit numbers differ by one but must
    // compare equal, since both are held at the widest integer.
    struct Case {
        std::u16string script;
        int blankLines;
        std::vector<std::string> steps; // "text: c" completed, "text: f" failed
        std::string variables;          // x, y, z, w, s as name=value where set
    } cases[] = {
        {u"if 1 = 1 if 2 = 3 if 1 = 1 x = no;\nif 1 = 1 if b = b y = yes;",
         0,
         {"if 1 = 1 if 2 = 3 if 1 = 1 x = no: c", "if 1 = 1 if b = b y = yes: c"},
         "y=yes "},
        {u"if 'if 1 = 1;' = 'if 1 = 1;' x = quoted;\nif \"a b\" = 'a b' if a = b y = no;\nz = 'goto x; y = 2';",
         0,
         {"if 'if 1 = 1;' = 'if 1 = 1;' x = quoted: c", "if \"a b\" = 'a b' if a = b y = no: c",
          "z = 'goto x; y = 2': c"},
         "x=quoted z='goto x; y = 2' "},
        {u"if 99999999999999999999 = 99999999999999999998 x = both widest;\nif 007 = 7 y = seven;"
         u"\nif 18446744073709551617 > 1 z = wide;",
         0,
         {"if 99999999999999999999 = 99999999999999999998 x = both widest: c", "if 007 = 7 y = seven: c",
          "if 18446744073709551617 > 1 z = wide: c"},
         "x=both widest y=seven z=wide "},
        {u"goto skip:;\nx = skipped;\n-- skip:\n\n  skip:  \n/* done: */ y = reached;\nw = b:;\nz = c :",
         0,
         {"goto skip:: c", "y = reached: c", "w = b:: c", "z = c :: c"},
         "w=b: y=reached z=c : "},
        {u"x = 1\n\n\n\ny = if 1 = 1\nif 1 = 1 if 1 = 2 z = no\n\n-- a comment\nw = 4\n\nlabel:\ns = $x and ${w}",
         1,
         {"x = 1: c", "y = if 1 = 1\nif 1 = 1 if 1 = 2 z = no: c", "w = 4: c", "s = 1 and 4: c"},
         "s=1 and 4 w=4 x=1 y=if 1 = 1\nif 1 = 1 if 1 = 2 z = no "},
    };
    for (const Case &c : cases) {
        // The engine is built by hand instead of through classic(), because the blank line setting
        // has to be in place before parse splits the text into statements.
        auto e = std::make_unique<ImplQvScript>(nullptr);
        // With 1, a blank line ends a statement that has no semicolon, while a single line break
        // does not. So "y = if 1 = 1" and the line below it form one assignment whose value
        // contains the line break, and the if in it is plain text.
        e->setBlankLineTerminator(c.blankLines);
        ASSERT_TRUE(e->parse(c.script, nullptr, false, false));
        e->reset(false);
        std::vector<std::string> steps;
        // The text is read after the run, so it shows the variables already filled in: "s = $x and
        // ${w}" is expected as "s = 1 and 4".
        for (const Step &step : runStatements(*e))
            steps.push_back(narrow(step.text) + (step.results->status() == QV_STATUS_COMPLETE ? ": c" : ": f"));
        EXPECT_EQ(steps, c.steps) << narrow(c.script);
        std::string variables;
        // The names are visited in this fixed order, so the expected strings must list them
        // alphabetically. Empty values are skipped, which is how an assignment behind a false
        // condition shows up: its name is simply absent from the string.
        for (const char16_t *name : {u"s", u"w", u"x", u"y", u"z"}) {
            std::u16string value = e->getVariable(name);
            if (!value.empty())
                variables += narrow(name) + "=" + narrow(value) + " ";
        }
        EXPECT_EQ(variables, c.variables) << narrow(c.script);
    }
}

TEST(Commands, IncludeAndShellPassTheirArgumentToTheHost)
{
    // Only the first word or quoted text becomes the argument; what follows is dropped, so "shell
    // dir /w" asks for "dir" and the quotes are needed to pass "dir /w". A quote that is not
    // closed takes the rest of the statement.
    struct Case {
        std::u16string text;
        bool include;
        std::u16string argument;
    } cases[] = {
        {u"include plain.sql", true, u"plain.sql"},
        {u"INCLUDE 'my file.sql' ignored", true, u"my file.sql"},
        {u"include \"a b.sql\"", true, u"a b.sql"},
        {u"include \"unclosed name", true, u"unclosed name"},
        {u"shell dir /w", false, u"dir"},
        {u"shell \"dir /w\"", false, u"dir /w"},
        {u"shell 'ls -l' x", false, u"ls -l"},
    };
    for (const Case &c : cases) {
        auto e = classic(c.text);
        Host host;
        host.attach(e.get());
        Step step = runOne(*e);
        EXPECT_EQ(step.results->status(), QV_STATUS_COMPLETE) << narrow(c.text) << describe(*step.results);
        const std::vector<Host::Request> &got = c.include ? host.includes : host.shells;
        ASSERT_EQ(got.size(), 1u) << narrow(c.text);
        EXPECT_EQ(got[0].text, c.argument) << narrow(c.text);
        // This compares the statement object, not its text: the host receives the very statement
        // the engine holds, so it can find its place in the script.
        EXPECT_EQ(got[0].statement, e->statements()[0]);
        EXPECT_TRUE((c.include ? host.shells : host.includes).empty());
    }

    const std::u16string includeSyntax = u"Invalid syntax: 'include' <filename>\n<filename>\n\tstringWithoutSpaces\n"
                                         u"\t'string with spaces'\n\t\"string with spaces\"\n";
    const std::u16string shellSyntax = u"Invalid syntax: 'shell' <command>\n<command>\n\tstringWithoutSpaces\n"
                                       u"\t'string with spaces'\n\t\"string with spaces\"\n";
    // Where callbacks is false, the command is well formed but no host is there to serve it. The
    // engine answers with the same syntax message as for a missing argument, so the two causes
    // cannot be told apart from the results.
    struct Bad {
        std::u16string text;
        bool callbacks;
        std::u16string message;
    } bad[] = {
        {u"include", true, includeSyntax},
        {u"include x.sql", false, includeSyntax},
        {u"shell", true, shellSyntax},
        {u"shell ls", false, shellSyntax},
    };
    for (const Bad &b : bad) {
        auto e = classic(b.text);
        Host host;
        if (b.callbacks)
            host.attach(e.get());
        Step step = runOne(*e);
        EXPECT_EQ(step.results->status(), QV_STATUS_FAILED) << narrow(b.text);
        ASSERT_EQ(step.results->errors().size(), 1u);
        EXPECT_EQ(step.results->errors()[0]->kind(), QV_ERROR_SYNTAX);
        EXPECT_EQ(step.results->errors()[0]->message(), b.message) << narrow(b.text);
        // A refused command must not reach the host first and fail afterwards, so both request
        // lists have to be empty.
        EXPECT_TRUE(host.includes.empty() && host.shells.empty());
    }
}

// What a failing SQL statement gives after each whenever command.
TEST(Commands, WheneverDecidesWhatAFailingStatementMeans)
{
    // Status, answer and return code vary separately. Plain exit and exit success complete the
    // failing statement yet abandon the script, while exit failure and exit 0 give identical
    // results. A return code comes from a number after exit, read up to its first non-digit: 12x
    // gives 12.
    struct Case {
        std::u16string whenever;
        int status;     // of the failing statement
        int answer;     // 1: the host abandons the script
        int returnCode;
    } cases[] = {
        {u"", QV_STATUS_FAILED, 0, 0},
        {u"whenever sqlerror continue", QV_STATUS_FAILED, 0, 0}, // as continue failure
        {u"whenever sqlerror continue success", QV_STATUS_COMPLETE, 0, 0},
        {u"whenever sqlerror continue failure none", QV_STATUS_FAILED, 0, 0},
        {u"whenever sqlerror exit", QV_STATUS_COMPLETE, 1, 0},
        {u"WHENEVER SQLERROR EXIT SUCCESS", QV_STATUS_COMPLETE, 1, 0},
        {u"whenever sqlerror exit failure", QV_STATUS_FAILED, 1, 0},
        {u"whenever sqlerror exit 0", QV_STATUS_FAILED, 1, 0},
        {u"whenever sqlerror exit 3 rollback", QV_STATUS_FAILED, 1, 3},
        {u"whenever sqlerror exit 12x commit", QV_STATUS_FAILED, 1, 12},
        {u"whenever oserror exit 4", QV_STATUS_FAILED, 0, 0}, // stored, read by nothing
        // Written word by word: what came before the bad word stays.
        {u"whenever sqlerror exit 5 bogus", QV_STATUS_FAILED, 1, 5},
        {u"whenever sqlerror exit 6 rollback spurious", QV_STATUS_FAILED, 1, 6},
    };
    for (const Case &c : cases) {
        // The failing select is the first step when no whenever precedes it and the second step
        // otherwise; all checks below use this index.
        size_t at = c.whenever.empty() ? 0 : 1;
        auto e = classic((c.whenever.empty() ? u"" : c.whenever + u";\n") + u"select 1;\nx = after");
        std::vector<Step> steps = runStatements(*e);
        // An abandoned script ends with the failing statement, and any other goes on to "x =
        // after". So "whenever sqlerror exit" gives 1 + 1 = 2 steps, and "whenever sqlerror
        // continue" gives 1 + 2 = 3.
        ASSERT_EQ(steps.size(), at + (c.answer ? 1 : 2)) << narrow(c.whenever);
        const Step &failing = steps[at];
        EXPECT_EQ(failing.results->status(), c.status) << narrow(c.whenever);
        EXPECT_EQ(failing.answer, c.answer) << narrow(c.whenever);
        EXPECT_EQ(failing.results->returnCode(), c.returnCode) << narrow(c.whenever);
        // The error entry stays, whatever the outcome.
        EXPECT_EQ(firstMessage(*failing.results), kNoSession) << narrow(c.whenever);
        // The variable confirms the step count from the other side: it is set exactly when the
        // script was allowed to go on.
        EXPECT_EQ(e->getVariable(u"x"), c.answer ? u"" : u"after");
    }
}

TEST(Commands, WheneverReportsItsOwnMistakes)
{
    const std::u16string syntax =
        u"Invalid whenever syntax: 'whenever' {'sqlerror'|'oserror'} <perform-action> [<transaction-behaviour>]\n"
        u"<perform-action>\n\t'continue success': don't increment error count\n"
        u"\t'continue failure': increment the error count\n"
        u"\t'continue': as 'continue' failure which is the default.\n"
        u"\t'exit success': on error, exit with code 0.\n\t'exit failure': on error, exit with code 1.\n"
        u"\t'exit <exit-code>': on error, exit with code <exit-code>.\n\t'exit': as 'exit success'.\n"
        u"<transaction-behaviour> (only relevant in transaction mode)\n\t'commit': commit the transaction.\n"
        u"\t'rollback': roll back the transaction.\n"
        u"\t'none': do not change the transaction state. this is the default if\n"
        u"\t        the transaction behaviour is not specified";
    // A kind of 0 marks a row that has to succeed, and its message and state are then not looked
    // at. A wrong word where a transaction behaviour is expected is a syntax error, but a word
    // left over after a full statement, as in "exit 3 rollback now", gives an engine error with a
    // message of its own.
    struct Case {
        std::u16string text;
        int kind;
        std::u16string message;
        std::u16string sqlState;
    } cases[] = {
        {u"whenever sqlerror continue", 0, u"", u""},
        {u"whenever oserror continue", 0, u"", u""},
        {u"whenever", QV_ERROR_SYNTAX, syntax, u""},
        {u"whenever sqlerror", QV_ERROR_SYNTAX, syntax, u""},
        {u"whenever error continue", QV_ERROR_SYNTAX, syntax, u""},
        {u"whenever sqlerror stop", QV_ERROR_SYNTAX, syntax, u""},
        {u"whenever sqlerror exit -1", QV_ERROR_SYNTAX, syntax, u""},
        {u"whenever sqlerror continue success maybe", QV_ERROR_SYNTAX, syntax, u""},
        {u"whenever sqlerror exit 3 rollback now", QV_ERROR_ENGINE, u"Spurious tokens at end of whenever statement",
         u"Failed"},
    };
    for (const Case &c : cases) {
        auto e = classic(c.text);
        Step step = runOne(*e);
        // A mistaken whenever does not abandon the script, even when it contains exit; that action
        // is for SQL statements that fail later.
        EXPECT_EQ(step.answer, 0);
        if (c.kind == 0) {
            EXPECT_EQ(step.results->status(), QV_STATUS_COMPLETE) << narrow(c.text);
            EXPECT_TRUE(step.results->errors().empty());
            continue;
        }
        EXPECT_EQ(step.results->status(), QV_STATUS_FAILED) << narrow(c.text);
        ASSERT_EQ(step.results->errors().size(), 1u) << narrow(c.text);
        QvError *error = step.results->errors()[0];
        EXPECT_EQ(error->kind(), c.kind) << narrow(c.text);
        EXPECT_EQ(error->message(), c.message) << narrow(c.text);
        // The state is empty for syntax errors and the word "Failed" for the left-over words, so
        // code that reads it cannot count on a five-character SQLSTATE.
        EXPECT_EQ(error->sqlState(), c.sqlState);
        EXPECT_EQ(error->nativeError(), 0);
    }
}

TEST(Commands, SqlOutcomesBecomeVariables)
{
    // Failed statements count, commands do not; the variables come from the
    // failing statement's entry.
    auto e = classic(u"select 1;\nx = 1;\nselect 2;\ngoto nowhere;\nwhenever sqlerror continue success;\nselect 3");
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 6u);
    // The three selects count, including the last one, which whenever turns into a completed
    // statement. The assignment, the failed goto and the whenever leave the counter alone.
    EXPECT_EQ(queries(*e), 3);
    // The reset seeded this variable and NRVerror with "OK". Reading them as empty shows that they
    // were overwritten from the error entry, whose state is empty when no session is set.
    EXPECT_EQ(e->getVariable(u"SQLState"), u"");
    EXPECT_EQ(e->getVariable(u"NRVerror"), u"");
    EXPECT_EQ(e->getVariable(u"ExecuteTime"), u"0");
    EXPECT_EQ(e->getVariable(u"TotalTime"), u"0");
    EXPECT_EQ(steps[5].results->status(), QV_STATUS_COMPLETE);
    EXPECT_EQ(steps[5].results->outputLevel(), 3); // only Tam scripts set it

    // A reset without a new state puts the counter back to 0 and returns to the first statement,
    // so the script can run again without another parse and counts up to 3 once more.
    e->reset(false);
    EXPECT_EQ(queries(*e), 0);
    runStatements(*e);
    EXPECT_EQ(queries(*e), 3);
}

TEST(Commands, SetVariablesPromptsAndServerForms)
{
    const std::u16string syntax =
        u"Invalid syntax:\n\t'set {'var' | 'variable'} <variable> [<value>] ';'\n"
        u"\t'set' 'prompt' <variable> <type> <prompt> ';'\n\t'set' 'mode' {'transaction' | 'autocommit'} ';'\n"
        u"\t'set' 'schema' <schema name> ';'\n\t'set' 'time' 'zone' { <interval> | 'local' }\n"
        u"\t'set' 'parameter' <parameter name> 'to' <value>\n"
        u"\t'set' [ 'current_session' | 'global' | 'user' ] parameter' <parameter name> 'to' <value>\n"
        u"<variable>\n\tscript variable name\n<value>\n\tstring (may include spaces, newlines) up to ';'\n"
        u"<type>\n\t'NUMBER': only allow numbers in the variable\n"
        u"\t'CHAR': the variable can be any sequence of characters\n<prompt>\n\tString to show to the user\n";
    // The outcome "sql" means counted and then refused for want of a session, and "no session"
    // means refused without being counted, because the engine handles the transaction mode itself.
    // Comments between set and its next word must not change which form is recognised.
    struct Case {
        std::u16string text;
        std::u16string outcome; // "sql", "syntax", "no session", or "ok"
    } cases[] = {
        {u"set x", u"syntax"},
        {u"set a b", u"syntax"},
        {u"set bogus on", u"syntax"},
        {u"set mode sometimes", u"syntax"},
        {u"set prompt n date 'When?'", u"syntax"},
        {u"set prompt n number", u"syntax"},
        {u"set schema mine", u"sql"},
        {u"SET TIME ZONE LOCAL", u"sql"},
        {u"set current_session parameter p to 1", u"sql"},
        {u"set global parameter p to 1", u"sql"},
        {u"set user parameter p to 1", u"sql"},
        {u"set parameter p to 1", u"sql"},
        {u"set /*why*/ schema mine", u"sql"},
        {u"set --why\nschema mine", u"sql"},
        {u"set mode transaction", u"no session"},
        {u"set var greeting hello", u"ok"},
    };
    for (const Case &c : cases) {
        auto e = classic(c.text);
        Host host;
        host.attach(e.get());
        Step step = runOne(*e);
        // Since "sql" and "no session" end with the same message and error kind, the counter is
        // what separates them.
        EXPECT_EQ(queries(*e), c.outcome == u"sql" ? 1 : 0) << narrow(c.text);
        if (c.outcome == u"ok") {
            EXPECT_EQ(step.results->status(), QV_STATUS_COMPLETE) << narrow(c.text);
            continue;
        }
        EXPECT_EQ(step.results->status(), QV_STATUS_FAILED) << narrow(c.text);
        ASSERT_EQ(step.results->errors().size(), 1u) << narrow(c.text);
        EXPECT_EQ(step.results->errors()[0]->message(), c.outcome == u"syntax" ? syntax : kNoSession)
            << narrow(c.text);
        EXPECT_EQ(step.results->errors()[0]->kind(), c.outcome == u"syntax" ? QV_ERROR_SYNTAX : QV_ERROR_ENGINE);
        // The host is attached, so a malformed "set prompt" with a wrong type or no text could
        // have asked it; the check makes sure that the syntax is settled before the user is
        // bothered.
        EXPECT_TRUE(host.prompts.empty());
    }

    // set var: only blanks and tabs part the words; the value runs on over
    // line breaks to the end of the statement.
    auto e = classic(u"set var greeting hello  world ;\nset\tvariable text a\n  b;\nset var cleared;\nset var");
    // Given a value beforehand because an unset variable also reads as empty. Without this line,
    // the check on "cleared" would pass even if "set var cleared" did nothing.
    e->setVariable(u"cleared", u"before");
    // The last statement, a bare "set var", names no variable and still completes, unlike "set x"
    // or "set a b" in the table above.
    for (const Step &s : runStatements(*e))
        EXPECT_EQ(s.results->status(), QV_STATUS_COMPLETE) << narrow(s.text);
    EXPECT_EQ(e->getVariable(u"greeting"), u"hello  world ");
    EXPECT_EQ(e->getVariable(u"text"), u"a\n  b");
    EXPECT_EQ(e->getVariable(u"cleared"), u"");
}

TEST(Commands, SetPromptAsksTheHostWithTheQuotedPrompt)
{
    auto e = classic(u"set prompt age NUMBER 'How old are you?' ignored;\nset prompt name char \"Name\";\n"
                     u"set prompt x char ;\nset prompt y char");
    Host host;
    host.attach(e.get());
    std::vector<Step> steps = runStatements(*e);
    ASSERT_EQ(steps.size(), 4u);
    // Four statements make three requests: the last has neither a prompt nor a semicolon after its
    // type, so it fails before the host is asked.
    ASSERT_EQ(host.prompts.size(), 3u);
    // The quotes stay on the prompt, so a host has to strip them itself, while include and shell
    // hand over their argument without quotes. The word after the closing quote is dropped.
    EXPECT_EQ(host.prompts[0].prompt, u"'How old are you?'");
    EXPECT_EQ(host.prompts[0].variable, u"age");
    // The type arrives as it was written, "NUMBER" here and "char" below, so a host must compare
    // it without regard to case.
    EXPECT_EQ(host.prompts[0].type, u"NUMBER");
    EXPECT_EQ(host.prompts[0].statement, e->statements()[0]);
    EXPECT_EQ(host.prompts[1].prompt, u"\"Name\"");
    EXPECT_EQ(host.prompts[1].type, u"char");
    EXPECT_EQ(steps[0].results->status(), QV_STATUS_COMPLETE);
    // The statement's own terminator as the prompt: an empty prompt.
    EXPECT_EQ(host.prompts[2].prompt, u"");
    EXPECT_EQ(host.prompts[2].variable, u"x");
    // No token there at all: not understood.
    EXPECT_EQ(steps[3].results->status(), QV_STATUS_FAILED);

    // Without a prompt callback set prompt is not understood either.
    auto quiet = classic(u"set prompt age number 'Age?'");
    EXPECT_EQ(runOne(*quiet).results->status(), QV_STATUS_FAILED);
}

// A session that records the connection strings it is given.
class RecordingSession : public QvSession {
public:
    // Strings are kept in call order, so a test can check both how often the engine connected and
    // with what.
    std::vector<std::u16string> connects;
    int disconnects = 0;
    QvError *failure = nullptr; // handed out once

    QvError *connect(const std::u16string &text) override
    {
        connects.push_back(text);
        return take();
    }
    QvError *disconnect(QvResults *) override
    {
        ++disconnects;
        return take();
    }
    // Returns the last string given, or empty text before the first connect. A bare "connect" asks
    // for this string and passes it back to connect(), which is why that case expects one recorded
    // empty string.
    std::u16string connectionString() override { return connects.empty() ? u"" : connects.back(); }
    bool isConnected() override { return false; }

private:
    // Clearing the pointer hands the error over to the caller and makes the next call return null,
    // which means success. Without that, two results would receive the same error object.
    QvError *take()
    {
        QvError *e = failure;
        failure = nullptr;
        return e;
    }
};

TEST(Commands, ConnectPhrasesGiveConnectionStrings)
{
    // A name that begins with a letter is a data source and one that begins with a digit is a
    // server, to which port 6550 is added if none is given. A user without a password is left out.
    // Values that contain a semicolon or begin with a brace are wrapped in braces with closing
    // braces doubled: {odd} becomes {{odd}}}. Single quotes are removed, but double quotes stay.
    struct Case {
        std::u16string phrase;
        std::u16string connection;
    } cases[] = {
        {u"connect to dsn sales user bob password s3cret", u"DSN=sales;UID=bob;PWD=s3cret"},
        {u"CONNECT TO DSN sales USER bob PASSWORD s3cret", u"DSN=sales;UID=bob;PWD=s3cret"},
        {u"con to 10.1.2.3 user bob using s3cret", u"DRIVER={Brenvik QV7};SERVER=10.1.2.3:6550;UID=bob;PWD=s3cret"},
        {u"connect to 10.1.2.3:7000 user bob", u"DRIVER={Brenvik QV7};SERVER=10.1.2.3:7000"},
        {u"connect to sales user John Smith password s3cret", u"DSN=sales;UID=John Smith;PWD=s3cret"},
        {u"connect to dsn sales", u"DSN=sales"},
        {u"connect to dsn 1sales", u"DRIVER={Brenvik QV7};SERVER=1sales:6550"},
        {u"connect to 'sales' user 'bob' password 'two'", u"DSN=sales;UID=bob;PWD=two"},
        {u"connect to \"sales\" user bob password x", u"DSN=\"sales\";UID=bob;PWD=x"},
        // Values that would end their pair or open a braced one stay values.
        {u"connect to dsn sales user bob password 'x;SERVER=elsewhere'",
         u"DSN=sales;UID=bob;PWD={x;SERVER=elsewhere}"},
        {u"connect to dsn sales user bob password a}b", u"DSN=sales;UID=bob;PWD=a}b"},
        {u"connect to dsn {odd} user 'b;c' password p", u"DSN={{odd}}};UID={b;c};PWD=p"},
        {u"connect", u""}, // reconnects with the session's own string
    };
    for (const Case &c : cases) {
        auto e = classic(c.phrase);
        RecordingSession session;
        e->setSession(&session);
        Step step = runOne(*e);
        EXPECT_EQ(step.answer, 0);
        EXPECT_EQ(step.type, 1);
        EXPECT_EQ(step.results->status(), QV_STATUS_COMPLETE) << narrow(c.phrase) << describe(*step.results);
        // Exactly one call is required before the string is read, so a phrase that connected
        // twice, or not at all, is caught here and not by an invalid index.
        ASSERT_EQ(session.connects.size(), 1u) << narrow(c.phrase);
        EXPECT_EQ(session.connects[0], c.connection) << narrow(c.phrase);
    }

    // "connect to sales" fails for lack of the word dsn, since it has no user and password after
    // it; with them, a bare name is accepted in the table above.
    for (const char16_t *phrase : {u"connect to sales", u"connect to dsn", u"connect me"}) {
        auto e = classic(phrase);
        RecordingSession session;
        e->setSession(&session);
        Step step = runOne(*e);
        // The phrase must be refused before the session is touched, because a connect could
        // replace a connection that still works.
        EXPECT_TRUE(session.connects.empty()) << narrow(phrase);
        EXPECT_EQ(step.answer, 0);
        EXPECT_EQ(step.results->status(), QV_STATUS_FAILED);
        ASSERT_EQ(step.results->errors().size(), 1u);
        EXPECT_EQ(step.results->errors()[0]->message(), u"Invalid connect syntax.");
        EXPECT_EQ(step.results->errors()[0]->kind(), QV_ERROR_SYNTAX);
    }
}

TEST(Commands, ConnectAndDisconnectReportTheSession)
{
    // A refused connect keeps the session's own error.
    auto e = classic(u"connect to dsn sales;\nx = next;\ndisconnect;\ndisc");
    RecordingSession session;
    e->setSession(&session);
    // Taken by the first connect, so both disconnects later get null and succeed. The numbers and
    // texts are arbitrary marks that must come through unchanged.
    session.failure = new ImplQvError(QV_ERROR_ODBC, u"refused", u"28000", 0x4D410020);
    std::vector<Step> steps = runStatements(*e);
    // All four statements ran: with a session present, a refused connect fails its own statement
    // and the script goes on.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].results->status(), QV_STATUS_FAILED);
    ASSERT_EQ(steps[0].results->errors().size(), 1u);
    QvError *error = steps[0].results->errors()[0];
    EXPECT_EQ(error->kind(), QV_ERROR_ODBC);
    EXPECT_EQ(error->message(), u"refused");
    EXPECT_EQ(error->sqlState(), u"28000");
    EXPECT_EQ(error->nativeError(), 0x4D410020);
    EXPECT_EQ(steps[0].answer, 0);
    EXPECT_EQ(e->getVariable(u"x"), u"next");
    // Both spellings, "disconnect" and the short "disc", reach the session.
    EXPECT_EQ(session.disconnects, 2);
    EXPECT_EQ(steps[2].results->status(), QV_STATUS_COMPLETE);
    EXPECT_EQ(steps[2].type, 1);

    // Without a session connect abandons the script; disconnect does nothing.
    auto lone = classic(u"disconnect;\nconnect to dsn sales;\nx = never");
    // Set by hand so that the check below proves something: by the end of the run, this variable
    // must have been emptied, not merely left unset.
    lone->setVariable(u"sysver", u"stale");
    std::vector<Step> alone = runStatements(*lone);
    ASSERT_EQ(alone.size(), 2u);
    // Disconnect without a session is neither a success nor a failure: its status stays at not
    // started, there is no error, and the script continues to the connect.
    EXPECT_EQ(alone[0].results->status(), QV_STATUS_NOT_STARTED);
    EXPECT_TRUE(alone[0].results->errors().empty());
    EXPECT_EQ(alone[0].answer, 0);
    // This differs from a refused connect, which answers 0. Without a session object, no later
    // statement could reach a server, so the script stops before x is assigned.
    EXPECT_EQ(alone[1].answer, 1);
    EXPECT_EQ(alone[1].results->status(), QV_STATUS_FAILED);
    EXPECT_EQ(firstMessage(*alone[1].results), kNoSession);
    EXPECT_EQ(lone->getVariable(u"sysver"), u"");
    EXPECT_EQ(lone->getVariable(u"x"), u"");
}

TEST(Commands, ExecuteRunsThePreparedStatementUntilTheHostMovesOn)
{
    auto e = classic(u"n = 1;\nselect 1");
    Results r = newResults();
    EXPECT_EQ(e->execute(r.get()), 0); // prepares the first statement
    EXPECT_EQ(e->execute(r.get()), 0); // and runs it again
    EXPECT_EQ(queries(*e), 0);
    // Until this call, execute() keeps running the same statement, here the assignment, which is
    // not counted. After it, the two calls both run "select 1", and each run counts, giving 2.
    e->nextStatement();
    e->execute(r.get());
    e->execute(r.get());
    EXPECT_EQ(queries(*e), 2);

    // With no statement to prepare, execute() still answers 0, and the line of the next statement
    // is -1 instead of a valid number.
    auto empty = classic(u"");
    EXPECT_EQ(empty->execute(r.get()), 0);
    EXPECT_EQ(empty->nextStatementLine(), -1);
}

} // namespace
