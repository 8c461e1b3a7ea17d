// tamrun run as a program, with no server behind it: the command line, the
// environment, scripts and their errors, SQL script files without SQL
// (includes, prompts, shell commands), and the interactive loop on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/tamrun/tamrun_test_support.h"
#include "support/odbc_fixture.h"

namespace {

// Runs tamrun as a child process with no database and compares status, output and errors with
// expected texts. The fixture's scratch folder holds the scripts and is where their relative names
// lead, and its environment points ODBC at nothing. Input comes through a pipe, save in the tests
// at a terminal, which use a pseudo-terminal and wait for a prompt before they type. Scripts that
// could hang or damage memory run under a time limit, and their error output is searched for
// sanitizer reports. The last test only lists the binary's libraries.
const std::string banner = "tamrun - version: 7.09.02-s130116 (64 bit)\n"
                           "Lua 5.2.4  Copyright (C) 1994-2015 Lua.org, PUC-Rio\n";
const std::string together = "All of s, u and p options must be used together\n";
const std::string braces =
    "Parameters u and p should not be used with s when specifies the entire connection using {} \n";

// The full text is compared, so a changed option must be changed here as well. It starts with the
// path tamrun was called by, which is known only at run time.
std::string usage()
{
    return "usage: " + tamrun_binary() +
           " [options] [script [args]]\n"
           "Available options are:\n"
           "  -e stat  execute string 'stat'\n"
           "  -i       enter interactive mode after executing 'script'\n"
           "  -l name  require library 'name'\n"
           "  -v       show version information\n"
           "  -E       ignore environment variables\n"
           "  -s sys   system for SQL connection\n"
           "  -u user  user name for SQL connection\n"
           "  -p pwd   password for SQL connection\n"
           "  -s {str} connect using this string\n"
           "  --       stop handling options\n"
           "  -        stop handling options and execute stdin\n"
           "SQL statements stand as statements only in scripts named *.tam; elsewhere use sql('...')\n";
}

class Tamrun : public ::testing::Test {
protected:
    // env is taken by value because three settings are added to it. The ODBC paths point to
    // nothing, so a data source set up on the machine cannot turn an expected refusal into a
    // connection.
    ProgramResult run(const std::vector<std::string> &args, const std::string &input = "",
                      std::vector<std::string> env = {})
    {
        env.push_back("HOME=" + scripts.dir());
        env.push_back("ODBCSYSINI=/nonexistent");
        env.push_back("ODBCINI=/nonexistent/odbc.ini");
        return run_tamrun(args, input, env, scripts.dir());
    }
    // run() under a time limit, for scripts that used to wait for ever:
    // timeout(1) ends tamrun with 124 when it runs out.
    ProgramResult run_limited(const std::vector<std::string> &args)
    {
        // After 120 seconds timeout sends a terminating signal and, if that does not end the
        // program, a killing one 10 seconds later. A run that ends in time passes its own status
        // on.
        std::vector<std::string> limited = {"-k", "10", "120", tamrun_binary()};
        limited.insert(limited.end(), args.begin(), args.end());
        return run_program("/usr/bin/timeout", limited, "",
                           tamrun_environment({"HOME=" + scripts.dir(), "ODBCSYSINI=/nonexistent",
                                               "ODBCINI=/nonexistent/odbc.ini"}),
                           scripts.dir());
    }
    ScratchDir scripts;
};

// What the sanitizers of a test build write when they catch a fault.
bool sanitizer_report(const std::string &err)
{
    // AddressSanitizer and its kin put their name in the report; the undefined-behaviour checks
    // write "runtime error:" instead.
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// line is the message without the program name and usage text, which the test adds around it.
struct UsageCase {
    std::vector<std::string> args;
    std::string line;
};

TEST_F(Tamrun, BadOptionsGiveTheUsageNamingTheOption)
{
    // An argument that starts with - is not taken as a value: -l followed by -v lacks one. Letters
    // after -i or -v are not read as further options, so -ix is refused whole.
    const UsageCase cases[] = {
        {{"-x"}, "unrecognized option '-x'\n"},
        {{"-ix"}, "unrecognized option '-ix'\n"},
        {{"-vx"}, "unrecognized option '-vx'\n"},
        {{"--x"}, "unrecognized option '--x'\n"},
        // the faulty argument is named even when it is not the first
        {{"-e", "print(1)", "-ix"}, "unrecognized option '-ix'\n"},
        {{"-e"}, "'-e' needs argument\n"},
        {{"-l", "-v"}, "'-l' needs argument\n"},
        {{"-s"}, "'-s' needs argument\n"},
        {{"-s", "qv", "-u"}, "'-u' needs argument\n"},
        {{"-s", "qv", "-u", "sys", "-p"}, "'-p' needs argument\n"},
    };
    for (const UsageCase &c : cases) {
        ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.line;
        // The output is empty also for -e print(1) -ix: the whole command line is checked before
        // the first chunk runs.
        EXPECT_EQ(r.out, "") << c.line;
        EXPECT_EQ(r.err, tamrun_prefix() + c.line + usage()) << c.line;
    }
}

TEST_F(Tamrun, VersionPrintsTheBannerOnly)
{
    ProgramResult r = run({"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner);
    EXPECT_EQ(r.err, "");
}

TEST_F(Tamrun, ConnectionIsAskedForBeforeEachChunkAndTheScript)
{
    // Everything is written to the error stream, where the connection message goes too, so one
    // text shows the order of both.
    scripts.write("s.lua", "io.stderr:write('script ', ...) io.stderr:write('\\n')");
    ProgramResult r =
        run({"-e", "io.stderr:write('one\\n')", "-eio.stderr:write('two\\n')", "s.lua", "a"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Three messages for two chunks and a script: a connection that was not made is asked for
    // again each time, and the lack of options does not end the run.
    EXPECT_EQ(r.err, together + "one\n" + together + "two\n" + together + "script a\n");

    // u or p with a whole connection string: nothing is built, the run goes on
    r = run({"-s", "{DSN=x;UID=y}", "-u", "ann", "-e", "io.stderr:write('ran\\n')"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, braces + "ran\n");
    // letters attached to -s are not its value: the next argument is
    r = run({"-sfoo", "{DSN=x;UID=y}", "-pbar", "pw", "-e", "io.stderr:write('ran\\n')"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, braces + "ran\n");
}

TEST_F(Tamrun, ThePasswordLeavesTheProcessList)
{
    // What ps shows is the process's own argument vector. LUA_INIT runs
    // before the refused connection ends the run.
    ProgramResult r =
        run({"-s", "nosuch", "-u", "ann", "-p", "Secret-pw-1", "-e", "print(1)"},
            "", {"LUA_INIT=io.write((io.open('/proc/self/cmdline'):read('*a'):gsub('%z+', ' ')))"});
    EXPECT_EQ(r.status, 1) << r.err;
    // The blanked password is a run of NULs, which %z+ folds with the ones around it into one
    // space, so -p is followed directly by -e.
    EXPECT_NE(r.out.find(" -s nosuch -u ann -p -e "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Secret"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Secret"), std::string::npos) << r.err;
}

TEST_F(Tamrun, ChunksLibrariesAndTheEnvironment)
{
    scripts.write("mod.lua", "return { value = 'from mod' }");
    scripts.write("init.lua", "print('init file')");
    ProgramResult r = run({"-l", "mod", "-e", "print(mod.value)", "-lmod", "-eprint(2)"});
    EXPECT_EQ(r.status, 0) << r.err;
    // -l stores the module in a global of the same name, which is how the chunk can use mod
    // without a require. The second -l and -e have their values attached.
    EXPECT_EQ(r.out, "from mod\n2\n");

    struct InitCase {
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string out;
    };
    // LUA_INIT_5_2 wins over LUA_INIT when both are set, and a leading @ names a file to run
    // instead of code. Each case must set at least one variable, as the failure message reads
    // env.front().
    const InitCase cases[] = {
        {{"LUA_INIT=print('init')"}, {"-e", "print('chunk')"}, "init\nchunk\n"},
        {{"LUA_INIT=print('init')", "LUA_INIT_5_2=print('init 5.2')"}, {"-e", ""}, "init 5.2\n"},
        {{"LUA_INIT=@init.lua"}, {"-e", ""}, "init file\n"},
        // -E: no LUA_INIT, and the libraries are told to leave the
        // environment alone
        {{"LUA_INIT=print('init')"}, {"-E", "-e", "print(debug.getregistry().LUA_NOENV)"}, "true\n"},
    };
    for (const InitCase &c : cases) {
        r = run(c.args, "", c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.env.front();
    }

    r = run({"-e", ""}, "", {"LUA_INIT=error('bad init')"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(tamrun_prefix() + "LUA_INIT:1: bad init\nstack traceback:", 0), 0u) << r.err;
}

TEST_F(Tamrun, TheArgTableAndTheScriptsArguments)
{
    scripts.write("args.lua", "print(select('#', ...), ...)\n"
                              "for i = -4, #arg do io.write(i, '=', tostring(arg[i]), ' ') end print()");
    ProgramResult r = run({"-e", "", "args.lua", "a", "b c"});
    EXPECT_EQ(r.status, 0) << r.err;
    // arg[0] is the script, and what stood before it counts down from there: the empty chunk is
    // -1, -e is -2, the program is -3. Index -4 is past the start and gives nil.
    EXPECT_EQ(r.out, "2\ta\tb c\n-4=nil -3=" + tamrun_binary() + " -2=-e -1= 0=args.lua 1=a 2=b c \n");

    // "-" is standard input, "--" ends the options ("-" after it is a file)
    r = run({"-", "x", "y"}, "print('stdin', ...)");
    EXPECT_EQ(r.out, "stdin\tx\ty\n");
    // A file with this name really exists now, so reading it and reading standard input give
    // different output.
    scripts.write("-", "print('a file named -')");
    r = run({"--", "-"});
    EXPECT_EQ(r.out, "a file named -\n");
    scripts.write("-v", "print('a file named -v')");
    r = run({"--", "-v"});
    EXPECT_EQ(r.out, "a file named -v\n");
}

TEST_F(Tamrun, ScriptErrorsEndTheRunWithOne)
{
    struct ErrorCase {
        std::string script;
        std::string err;
    };
    // An error value with __tostring is shown by the text that it returns, and a table without one
    // by a fixed message.
    const ErrorCase cases[] = {
        {"local x = 1\nerror('boom')", "bad.lua:2: boom\nstack traceback:\n\t[C]: in function 'error'"},
        {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "custom\n"},
        {"error({})", "(no error message)\n"},
        {"x = = 1", "bad.lua:1: unexpected symbol near '='\n"},
    };
    for (const ErrorCase &c : cases) {
        scripts.write("bad.lua", c.script);
        ProgramResult r = run({"-e", "print('before')", "bad.lua"});
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.out, "before\n");
        // One connection message for the -e chunk and one for the script come before the error.
        // Only the start is compared, since a traceback goes on from there.
        EXPECT_EQ(r.err.rfind(together + together + tamrun_prefix() + c.err, 0), 0u) << r.err;
    }
    ProgramResult r = run({"missing.lua"});
    EXPECT_EQ(r.status, 1);
    // The connection is asked for before the file is opened, so its message comes first.
    EXPECT_EQ(r.err, together + tamrun_prefix() + "cannot open missing.lua: No such file or directory\n");
}

TEST_F(Tamrun, HostileScriptsRunToTheirRightResult)
{
    struct HostileCase {
        const char *what;
        std::string script;
        std::string out;
        int status;
        std::string err; // found in the error output
    };
    // Several cases turn on the ends of a 32-bit int: -2^31 has no positive counterpart, so
    // negating it overflows, and a counter cannot step past 2^31 - 1 to meet its end test. In the
    // second script the keys 1, 2 and 3 add up to 6, which goes wrong if the extra value shifts k.
    const HostileCase cases[] = {
        // values past a generic for's three must not shift its variables
        {"for with four expressions", "for _ in _,_,_,_ do local function _() end end", "", 1,
         "attempt to call global '_' (a nil value)"},
        {"local function in a for with four expressions",
         "local n = 0\n"
         "for k in next, {1, 2, 3}, nil, 'extra' do local function f() return k end n = n + f() end\n"
         "for k, v in next, {10}, nil, 'x', 'y' do local function f() return v end print(k, f()) end\n"
         "print(n)",
         "1\t10\n6\n", 0, ""},
        {"smallest int as a table key",
         "local t = {} t[-2147483648] = 'min' t[-2^31] = t[-2^31] .. '!' print(t[-2147483648], #t)",
         "min!\t0\n", 0, ""},
        {"smallest int as a linda key",
         "local lanes = require 'lanes.core' lanes.configure(1, nil, 0)\n"
         "local l = lanes.linda() l:send(nil, -2^31, 'v') print(l:receive(0, -2^31))\n"
         "l:set(-2147483648, 'w') print(l:get(-2^31), l:count(-2^31))",
         "-2147483648\tv\nw\t1\n", 0, ""},
        {"vararg at the smallest int",
         "local function f(...) print(debug.getlocal(1, -2^31)) print(debug.setlocal(1, -2^31, 0)) "
         "print(debug.getlocal(1, -2)) print(debug.getlocal(1, -3)) end f('a', 'b')",
         "nil\nnil\n(*vararg)\tb\nnil\n", 0, ""},
        {"unpack up to the largest int",
         "print(select('#', table.unpack({}, 2^31 - 2, 2^31 - 1)))\n"
         "print(table.unpack({1, 2, 3}, 2^31 - 1, 2^31 - 1))\n"
         "print(table.unpack({1, 2, 3}, -1, 2))\n"
         "print(pcall(table.unpack, {}, -2^31, 2^31 - 1))",
         "2\nnil\nnil\tnil\t1\t2\nfalse\ttoo many results to unpack\n", 0, ""},
        // the goto must find y nil again, not the value of the round before
        {"label between local declarations",
         "local k = 0 local x ::again:: local y print(y) y = k k = k + 1 if k < 2 then goto again end",
         "nil\nnil\n", 0, ""},
    };
    for (const HostileCase &c : cases) {
        scripts.write("hostile.lua", c.script);
        // A loop that never ends then shows as a wrong status, not as a hung test run.
        ProgramResult r = run_limited({"hostile.lua"});
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        // An empty err is found in any text, so cases that leave it empty check nothing here.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_FALSE(sanitizer_report(r.err)) << c.what << "\n" << r.err;
    }
}

TEST_F(Tamrun, BinaryChunksLoadOnlyWhenAskedFor)
{
    // Lua runs a binary chunk without checking its code: one damaged byte
    // can write anywhere.
    scripts.write("binary.lua", "local bin = string.dump(function() return 'ran' end)\n"
                                "print(load(bin))\n"
                                "print(loadstring(bin))\n"
                                "print(load(bin, 'chunk', 'b')(), load(bin, 'chunk', 'bt')())\n"
                                "local out = io.open('chunk.luac', 'wb') out:write(bin) out:close()\n"
                                "print(loadfile('chunk.luac'))\n"
                                "print(loadfile('chunk.luac', 'b')())\n"
                                "print(pcall(dofile, 'chunk.luac'))\n"
                                "print(load('return \"text\"')(), dofile('text.lua'), loadfile('text.lua')())");
    scripts.write("text.lua", "return 'text file'");
    const std::string refused = "attempt to load a binary chunk (mode is 't')";
    ProgramResult r = run_limited({"binary.lua"});
    EXPECT_EQ(r.status, 0) << r.err;
    // In order: load and loadstring refuse by default, modes b and bt run the chunk, loadfile
    // refuses and then accepts with b, dofile raises the refusal as an error, and the text forms
    // all load.
    EXPECT_EQ(r.out, "nil\t" + refused + "\nnil\t" + refused + "\nran\tran\nnil\t" + refused +
                         "\nran\nfalse\t" + refused + "\ntext\ttext file\ttext file\n");
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
}

// Every other way a chunk reaches the interpreter takes text only too: a
// module found by require, a library name that the all-in-one searcher
// tries, code handed to a lane as a string, the script tamrun is given and
// a module it is told to load with -l.
TEST_F(Tamrun, BinaryChunksAreRefusedWhereverTheyComeFrom)
{
    const std::string refused = "attempt to load a binary chunk (mode is 't')";
    // One dump is written under three names so that each loader meets the same code: the package
    // searcher as binmod.lua, the all-in-one searcher as binlib.so, and the command line as
    // chunk.luac.
    scripts.write("make.lua", "local bin = string.dump(function() print('ran') return 'ran' end)\n"
                              "for _, name in ipairs({'binmod.lua', 'binlib.so', 'chunk.luac'}) do\n"
                              "  local out = io.open(name, 'wb') out:write(bin) out:close()\n"
                              "end\n"
                              "package.path = './?.lua' package.cpath = './?.so'\n"
                              "print(pcall(require, 'binmod'))\n"
                              "print(pcall(require, 'binlib.part'))\n"
                              "local lanes = require 'lanes.core' lanes.configure(1, nil, 0)\n"
                              "print(pcall(lanes.thread_new, bin, '*', nil, nil, nil, nil, nil, nil))\n"
                              "-- A function handed to a lane still travels as its own dump.\n"
                              "local lane = lanes.thread_new(function() return 'lane' end, '*', nil, nil, nil, nil,"
                              " nil, nil)\n"
                              "print(lane:join())\n");
    ProgramResult r = run_limited({"make.lua"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The dumped function prints "ran", so finding that word anywhere would mean that one of the
    // loaders had run it.
    EXPECT_EQ(r.out.find("ran"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("false\terror loading module 'binmod' from file './binmod.lua':\n\t" + refused + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("false\terror loading module 'binlib.part' from file './binlib.so':\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("false\terror when parsing lane function code\n"), std::string::npos) << r.out;
    // The lane that was given a function must still run; a ban on all binary code would break it.
    EXPECT_NE(r.out.find("\nlane\n"), std::string::npos) << r.out;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;

    // chunk.luac and binmod.lua were left in the scratch folder by the run before, so the order of
    // the runs matters.
    r = run_limited({"chunk.luac"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;

    r = run_limited({"-l", "binmod", "-e", "print('after')"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
}

TEST_F(Tamrun, ANaNTimeOutIsRefusedInsteadOfWaitingForEver)
{
    const std::string refused = "argument #2: the time-out is NaN (not a number)";
    // 0/0 is NaN, and an ordering comparison with NaN is false, so a wait that tests for its
    // deadline might never see it pass. The calls under pcall must be refused without side
    // effects: join then still gives 'lane', and count gives nil because nothing was sent.
    scripts.write("nan.lua", "local lanes = require 'lanes.core' lanes.configure(1, nil, 0)\n"
                             "local l = lanes.linda()\n"
                             "print(pcall(l.send, l, 0/0, 'k', 1))\n"
                             "print(pcall(l.receive, l, 0/0, l.batched, 'k', 1))\n"
                             "local lane = lanes.thread_new(function() return 'lane' end, '*', nil, nil, nil, nil, nil, nil)\n"
                             "print(pcall(lane.join, lane, 0/0))\n"
                             "print(pcall(lane.cancel, lane, 0/0))\n"
                             "print(lane:join(), l:count('k'))\n"
                             "l:receive(0/0, 'k')\n"
                             "print('not reached')");
    ProgramResult r = run_limited({"nan.lua"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "false\t" + refused + "\nfalse\t" + refused + "\nfalse\t" + refused + "\nfalse\t" +
                         refused + "\nlane\tnil\n");
    EXPECT_NE(r.err.find(tamrun_prefix() + refused + "\nstack traceback:\n\t[C]: in function 'receive'\n\tnan.lua:9:"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
}

TEST_F(Tamrun, StandardInputWithoutATerminalRunsAsAFile)
{
    ProgramResult r = run({}, "print('piped')\nprint(select('#', ...))");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "piped\n0\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Tamrun, SqlFilesGoToTheScriptRunnerWhateverTheirCase)
{
    scripts.write("x.SQL", "shell 'echo ran by the runner';\n");
    ProgramResult r = run({"x.SQL"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "script read\n\nshell 'echo ran by the runner'\nran by the runner\n");
    EXPECT_EQ(r.err, together);

    // exactly ".sql" is a Lua file
    scripts.write(".sql", "print('lua')");
    r = run({".sql"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "lua\n");

    r = run({"sub/nothing.sql"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // No connection message precedes this one: an SQL file is opened first, while a Lua script is
    // opened after the connection is asked for.
    EXPECT_EQ(r.err, tamrun_prefix() + "cannot open file sub/nothing.sql\n\n");
}

TEST_F(Tamrun, SqlScriptsIncludeFilesRelativeToTheIncludingFile)
{
    // Written for a file system that ignores case: the file is found by its
    // name lowered.
    scripts.write("a/main.sql", "set var x 1;\ninclude ../Common/Init.sql;\nset var x 2;\n");
    // sub/deeper.sql is looked for under common, the folder of the file that includes it, not
    // under a, the folder of the main file.
    scripts.write("common/init.sql", "set var y 1;\ninclude sub/deeper.sql;\nset var y 2;\n");
    scripts.write("common/sub/deeper.sql", "set var z 1;\n");
    ProgramResult r = run({"a\\main.sql"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "script read\n"
                     "\nset var x 1\n"
                     "\ninclude ../Common/Init.sql\n"
                     "\nset var y 1\n"
                     "\ninclude sub/deeper.sql\n"
                     "\nset var z 1\n"
                     "\nset var y 2\n"
                     "\nset var x 2\n");

    scripts.write("b/main.sql", "set var x 1;\ninclude missing.sql;\nset var x 2;\n");
    r = run({"b/main.sql"});
    EXPECT_EQ(r.status, 1);
    // The third statement is missing: an include that cannot be opened ends the run, even with no
    // whenever rule set.
    EXPECT_EQ(r.out, "script read\n\nset var x 1\n\ninclude missing.sql\n");
    EXPECT_EQ(r.err, together +
                         "cannot open included file b/missing.sql\n"
                         "   base directory b/\n"
                         "   include file missing.sql\n" +
                         tamrun_prefix() + "Aborting script execution\n\n");
}

// Twenty files may wait for the one they include; the next include is
// refused by name and ends the run, so that a file including itself, or a
// ring of two, stops instead of nesting until memory runs out.
TEST_F(Tamrun, SqlScriptsStopIncludingTwentyDeep)
{
    scripts.write("self.sql", "set var x 1;\ninclude self.sql;\nset var x 2;\n");
    scripts.write("ring/a.sql", "include b.sql;\n");
    scripts.write("ring/b.sql", "include a.sql;\n");
    // includes counts echoed statements: 20 that are carried out and the 21st, echoed before it is
    // refused. In the ring, odd includes name b.sql and even ones a.sql, so the 21st is refused as
    // ring/b.sql.
    struct Case {
        std::string script;
        std::string refused;
        size_t includes;
    } cases[] = {
        {"self.sql", "self.sql", 21},
        {"ring/a.sql", "ring/b.sql", 21},
    };
    for (const Case &c : cases) {
        ProgramResult r = run({c.script});
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err, together + "Maximum include nest level (20) reached: cannot include " + c.refused + "\n" +
                             tamrun_prefix() + "Aborting script execution\n\n")
            << c.script;
        size_t includes = 0;
        for (size_t at = r.out.find("\ninclude "); at != std::string::npos; at = r.out.find("\ninclude ", at + 1))
            ++includes;
        EXPECT_EQ(includes, c.includes) << c.script << r.out;
        EXPECT_EQ(r.out.find("set var x 2"), std::string::npos) << c.script;
    }

    // Twenty deep is allowed: each file goes on after its include.
    for (int i = 0; i < 20; ++i)
        scripts.write("deep/f" + std::to_string(i) + ".sql",
                      "include f" + std::to_string(i + 1) + ".sql;\nset var done" + std::to_string(i) + " 1;\n");
    // f0 to f19 each include the next, which makes 20 includes, the most allowed; f20 includes
    // nothing.
    scripts.write("deep/f20.sql", "set var bottom 1;\n");
    ProgramResult r = run({"deep/f0.sql"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nset var bottom 1\n"), std::string::npos) << r.out;
    // done0 is set in the first file after its include, so it appears only when all the levels
    // below have returned.
    EXPECT_NE(r.out.find("\nset var done0 1\n"), std::string::npos) << r.out;
}

TEST_F(Tamrun, SqlScriptsRunShellCommandsInTheMainFileOnly)
{
    // The semicolon inside the quotes belongs to the command and does not end the SQL statement,
    // so both echoes run from one statement.
    scripts.write("main.sql", "shell 'echo one; echo two';\ninclude inc.sql;\nshell \"echo three\";\n");
    scripts.write("inc.sql", "shell echo included;\n");
    ProgramResult r = run({"main.sql"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The included file's shell statement is echoed but prints no result; the complaint goes to
    // the error output and the main file carries on to its last line.
    EXPECT_EQ(r.out, "script read\n"
                     "\nshell 'echo one; echo two'\none\ntwo\n"
                     "\ninclude inc.sql\n"
                     "\nshell echo included\n"
                     "\nshell \"echo three\"\nthree\n");
    EXPECT_EQ(r.err.rfind(together + "Invalid syntax: 'shell' <command>\n", 0), 0u) << r.err;
}

// A statement of several megabytes is held in blocks that tamrun takes in
// whole huge pages: read, parsed, run and echoed, it must come through
// whole, and the next statement still runs.
TEST_F(Tamrun, ASqlStatementOfMegabytesRunsAndIsEchoedWhole)
{
    std::string ifs;
    // Each piece is 9 characters, so the conditions alone are 1350000 characters long, and each if
    // governs the next: one statement 150000 conditions deep, hard on a parser that uses stack for
    // each level.
    for (int i = 0; i < 150000; ++i)
        ifs += "if 1 = 1 ";
    const std::string statement = ifs + "set var x 1";
    scripts.write("long.sql", statement + ";\nshell 'echo after';\n");
    ProgramResult r = run({"long.sql"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err.substr(0, 2000);
    // EXPECT_TRUE on a comparison instead of EXPECT_EQ: a failure then prints the size and both
    // ends, not megabytes of text twice.
    EXPECT_TRUE(r.out == "script read\n\n" + statement + "\n\nshell 'echo after'\nafter\n")
        << r.out.size() << " bytes written: " << r.out.substr(0, 200) << " ... "
        << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
}

// The echo of a long statement is written a part at a time: a character
// outside the basic plane lies across the first part's end, and others
// further on, and each must come out as the file has it.
TEST_F(Tamrun, ALongStatementsEchoKeepsEveryCharacterWhole)
{
    const std::string prefix = "set var x ";
    // The first 32767 characters are plain, so the next one, which takes two units in UTF-16,
    // becomes units 32768 and 32769, on either side of the end of a part of 32768. The later runs
    // of b grow by one each round, which shifts the other wide characters against the part ends.
    std::string statement = prefix + std::string(32767 - prefix.size(), 'a');
    for (int i = 0; i < 5; ++i)
        statement += "\xF0\x9F\x98\x80" + std::string(20000 + i, 'b') + "\xC3\xA9\xE2\x82\xAC";
    scripts.write("wide.sql", statement + ";\n");
    ProgramResult r = run({"wide.sql"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_TRUE(r.out == "script read\n\n" + statement + "\n") << r.out.size() << " bytes written";
}

TEST_F(Tamrun, SqlScriptsPromptForVariables)
{
    scripts.write("ask.sql", "set prompt n number 'How MANY? ';\nset prompt s char \"Name: \";\n"
                             "shell \"echo n=$n\";\nshell \"echo s=$s\";\n");
    // Answers from a file: the line ends are not part of the values.
    ProgramResult r = run({"ask.sql"}, "12abc\n 12.5\r\nAnn Lee\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // 12abc is refused and the question is put again. The second answer keeps its leading blank
    // but loses its \r\n, so n is " 12.5". The prompt text is shown in lower case, although the
    // echoed statement keeps its own.
    EXPECT_EQ(r.out, "script read\n"
                     "\nset prompt n number 'How MANY? '\nhow many? ERROR: number expected\nhow many? "
                     "\nset prompt s char \"Name: \"\nname: "
                     "\nshell \"echo n= 12.5\"\nn= 12.5\n"
                     "\nshell \"echo s=Ann Lee\"\ns=Ann Lee\n");

    // At a terminal, as a person answers.
    PtySession t(tamrun_binary(), {scripts.path("ask.sql")}, tamrun_environment());
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.expect("how many? ")) << t.output();
    t.send("twelve\r");
    ASSERT_TRUE(t.expect("ERROR: number expected")) << t.output();
    ASSERT_TRUE(t.expect("how many? ")) << t.output();
    t.send("12\r");
    ASSERT_TRUE(t.expect("name: ")) << t.output();
    t.send("Jörg\r");
    ASSERT_TRUE(t.expect("n=12\r\n")) << t.output();
    ASSERT_TRUE(t.expect("s=Jörg\r\n")) << t.output();
    EXPECT_EQ(t.wait(), 0) << t.output();
}

TEST_F(Tamrun, TamScriptsRunShellCommands)
{
    scripts.write("sh.tam", "shell('echo from tam')\nprint('after')");
    ProgramResult r = run({"sh.tam"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first two literals join into one line: tamrun's echo of the command, with no line feed
    // after it, then the command's own output. An empty line follows before the text of print().
    EXPECT_EQ(r.out, "echo from tam" "from tam\n" "\nafter\n");
}

// Two lanes are left running on purpose. busy never waits, so the cancel does not reach it and it
// is killed; waiting sits in receive(), where it can be cancelled and its finalizer runs. The
// receives with 60 hold the script until both lanes are under way, or the end might come before
// they start.
TEST_F(Tamrun, LanesRunAndThoseLeftRunningAreSweptAtTheEnd)
{
    scripts.write("lanes.tam",
                  "local lanes = require 'lanes.core'\n"
                  "lanes.configure(1, nil, 2)\n"
                  "local function lane(f, ...)\n"
                  "  return lanes.thread_new(f, '*', nil, nil, nil, nil, nil, nil, ...)\n"
                  "end\n"
                  "local l = lanes.linda()\n"
                  "local sum = lane(function(a, b) return a + b, 'joined' end, 2, 3)\n"
                  "print(sum:join())\n"
                  "busy = lane(function(l) l:send('started', true) while true do end end, l)\n"
                  "print(l:receive(60, 'started'))\n"
                  // cancelled at the end while it waits: its finalizer runs
                  "waiting = lane(function(l)\n"
                  "  set_finalizer(function() io.stderr:write('finalizer ran\\n') end)\n"
                  "  l:send('waiting', true) l:receive('never')\n"
                  "end, l)\n"
                  "print(l:receive(60, 'waiting'))\n");
    ProgramResult r = run({"lanes.tam"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5\tjoined\nstarted\ttrue\nwaiting\ttrue\n");
    EXPECT_NE(r.err.find("finalizer ran\n"), std::string::npos) << r.err;
    // Just one remains, because waiting gave way to the cancel and the joined lane had already
    // ended.
    EXPECT_NE(r.err.find("1 uncancelled lane(s) remain after waiting "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Killed 1 lane(s) at process end.\n"), std::string::npos) << r.err;
}

TEST_F(Tamrun, SqlInAFinalizerAtTheEndHandsItsTextBack)
{
    // The engine has gone when the state closes: no statement runs, and
    // nothing is said about it.
    ProgramResult r = run({"-e", "x = setmetatable({}, {__gc = function() print('gc', sql('select 1')) end})"});
    EXPECT_EQ(r.status, 0) << r.err;
    // sql() returns its argument unchanged once the engine is gone, so print() shows the
    // statement.
    EXPECT_EQ(r.out, "gc\tselect 1\n");

    // The same after a statement has used the results of the run: they are
    // not renewed on an engine that has gone.
    r = run({"-e", "print(sql('select 1').status) "
                   "x = setmetatable({}, {__gc = function() shell('true') print('gc', sql('select 2')) end})"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The 1 is the status of a statement without a connection; "true" is the echo of the shell
    // command, which itself prints nothing.
    EXPECT_EQ(r.out, "1\ntrue\ngc\tselect 2\n");
    EXPECT_EQ(r.err, together);
}

TEST_F(Tamrun, InteractiveAtATerminal)
{
    PtySession t(tamrun_binary(), {}, tamrun_environment({"HOME=" + scripts.dir()}));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.expect("tamrun - version: 7.09.02-s130116 (64 bit)\r\nLua 5.2.4")) << t.output();
    ASSERT_TRUE(t.expect("\r\n> ")) << t.output();
    t.send("=1+1\r");
    ASSERT_TRUE(t.expect("2\r\n> ")) << t.output();
    t.send("for i = 1, 2 do\r");
    // The loop is not closed yet, so the second prompt asks for the rest instead of reporting an
    // error.
    ASSERT_TRUE(t.expect(">> ")) << t.output();
    t.send("print('i', i) end\r");
    ASSERT_TRUE(t.expect("i\t1\r\ni\t2\r\n> ")) << t.output();
    t.send("error('oops')\r");
    // no program name in front of errors here
    ASSERT_TRUE(t.expect("\r\nstdin:1: oops\r\nstack traceback:")) << t.output();
    ASSERT_TRUE(t.expect("> ")) << t.output();
    // _PROMPT is looked up again after a line has run, so setting it changes the very next prompt.
    t.send("_PROMPT = 'tam$ '\r");
    ASSERT_TRUE(t.expect("tam$ ")) << t.output();
    t.send("return 1, nil, 'x'\r");
    // A nil between other results is printed too and does not cut the list short.
    ASSERT_TRUE(t.expect("1\tnil\tx\r\ntam$ ")) << t.output();
    // Ctrl-C ends the call, not the program (sent once the call is under
    // way: before it, the interrupt has its default action)
    t.send("print('looping') while true do end\r");
    // The \r\n matters: in the echo of the typed line, looping is followed by a quote, so only the
    // running chunk's output matches.
    ASSERT_TRUE(t.expect("looping\r\n")) << t.output();
    t.send("\x03");
    ASSERT_TRUE(t.expect("interrupted!")) << t.output();
    ASSERT_TRUE(t.expect("tam$ ")) << t.output();
    t.send("print('still here')\r");
    ASSERT_TRUE(t.expect("still here\r\ntam$ ")) << t.output();
    t.send("\x04");
    EXPECT_EQ(t.wait(), 0) << t.output();
}

TEST_F(Tamrun, InteractiveAfterTheScriptWithI)
{
    scripts.write("first.lua", "answer = 42");
    PtySession t(tamrun_binary(), {"-i", scripts.path("first.lua")}, tamrun_environment({"HOME=" + scripts.dir()}));
    ASSERT_TRUE(t.started());
    // Only the banner's first line is compared, as the terminal turns the line feed after it into
    // \r\n.
    ASSERT_TRUE(t.expect(banner.substr(0, banner.find('\n')))) << t.output();
    ASSERT_TRUE(t.expect("> ")) << t.output();
    // A global set by the script is still there, since prompt and script share one Lua state.
    t.send("=answer\r");
    ASSERT_TRUE(t.expect("42\r\n> ")) << t.output();
    t.send("\x04");
    EXPECT_EQ(t.wait(), 0) << t.output();
}

TEST(TamrunBinary, NeedsNoQtLibrary)
{
    int status = -1;
    std::string libraries = qvtest::run_command("ldd '" + tamrun_binary() + "'", &status);
    ASSERT_EQ(status, 0) << libraries;
    // This also shows that the list is real: in an empty one the two checks after it would pass.
    EXPECT_NE(libraries.find("libodbc"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libX"), std::string::npos) << libraries;
}

} // namespace
