// Loading .tam files and modules, the module search path, the base
// functions sql, shell, selectfrom and print, the output routed to the C++
// streams, and what coroutines take over from their creator.
#include "libs/lua/core/redirect.h"
#include "tam_test_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tamtest::Capture;
using tamtest::Host;
using tamtest::State;

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X's inside this buffer and returns a pointer to it, so the pattern
        // must be writable and path_ must copy the name before the buffer goes.
        std::string pattern = (fs::temp_directory_path() / "tamtest.XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string &path() const { return path_; }
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string file = path_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned and Lua opens it.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

private:
    std::string path_;
};

// Sets or unsets an environment variable for its lifetime.
class EnvVar {
public:
    // Only the pointer to the name is kept, so it must outlive the object; the callers pass
    // literals. Nested objects for one name restore correctly because they are destroyed in
    // reverse order.
    EnvVar(const char *name, const char *value) : name_(name)
    {
        // Copied at once, because the setenv or unsetenv below may invalidate what getenv
        // returned. An empty old_ means the variable was unset, which differs from one set to "".
        if (const char *old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(LoadFile, TamFilesCompileInSqlModeAndTheModeIsRestored)
{
    TempDir dir;
    struct Case {
        const char *name;
        bool sqlMode;
    };
    // The text "select 1;" compiles only in SQL mode, so the load status shows which mode was
    // chosen. The ending counts in any letter case, but it must be the last one and have something
    // before it.
    const Case cases[] = {{"x.TAM", true}, {"x.Tam", true}, {"x.tam", true}, {"x.lua", false},
                          {"x.tam.lua", false}, {"xtam", false}, {".tam", false}};
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);  // ".tam" is named as it stands
    for (const auto &c : cases) {
        dir.write(c.name, "select 1;");
        // Both starting modes are tried: x.lua must fail to compile even when the caller was in
        // SQL mode, and the caller's mode must be back after a failed load as well as a good one.
        for (int before : {0, 1}) {
            State state;
            lua_setsqlmode(state.get(), before);
            int status = luaL_loadfile(state.get(), c.name);
            EXPECT_EQ(status == LUA_OK, c.sqlMode) << c.name << ": " << lua_tostring(state.get(), -1);
            EXPECT_EQ(lua_getsqlmode(state.get()), before) << c.name;
        }
    }
    // Without the way back, later tests in this process would run in a folder that dir has
    // deleted.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(Require, TamModulesAndTheModeOfTheirLoaders)
{
    TempDir dir;
    // The select statement is compiled as SQL, but load is called only when the chunk runs,
    // outside SQL mode, so 'select 2;' does not compile and nested is false.
    dir.write("m.tam", "local r = select 1;\nreturn { text = r.text, nested = load('select 2;') ~= nil }\n");
    // Declared before the state, so that it is destroyed after the state that points to it.
    Host host;
    State state(&host);
    // m is compiled as a .tam file, but its name does not end in .tam: its
    // main chunk runs outside SQL mode. A loader whose name ends in .tam
    // runs in SQL mode, and the mode comes back also when it fails.
    EXPECT_EQ(state.value("package.path = '" + dir.path() + "/?.tam'\n"
                          "local m = require 'm'\n"
                          "package.preload['p.tam'] = function() return load('select 3;') ~= nil end\n"
                          "package.preload['bad.tam'] = function() error('boom') end\n"
                          "local ok, e = pcall(require, 'bad.tam')\n"
                          "return table.concat({m.text, tostring(m.nested), tostring(require 'p.tam'),\n"
                          "  tostring(ok), e, tostring(load('select 4;') ~= nil)}, ' ')",
                          false),
              "select 1 false true false [string \"script\"]:4: boom false");
    // The host gets the statement without its semicolon. The texts given to load are at most
    // compiled and never run, so none of them arrives here.
    EXPECT_EQ(host.sql, std::vector<std::string>{"select 1"});
    EXPECT_EQ(lua_getsqlmode(state.get()), 0);
}

int lanesOpened = 0;

// Stands in as the opener: require passes the module name as argument 1, which goes into a new
// table on each call, so two results can be told apart by identity.
int fakeLanesOpen(lua_State *L)
{
    ++lanesOpened;
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "name");
    return 1;
}

TEST(Require, LanesCoreIsOpenedByTheRegisteredOpenerEveryTime)
{
    State state;
    // pcall returns false and the message, and selectfrom(2, ...) keeps the message. The script is
    // compiled in SQL mode, where a plain select begins a statement.
    EXPECT_NE(state.value("return selectfrom(2, pcall(require, 'lanes.core'))").find("module 'lanes.core' not found"),
              std::string::npos);
    // The opener is registered without a state, so the state made earlier sees it too, and it has
    // to be taken out again at the end or later tests would find it.
    luaL_setlanesopener(&fakeLanesOpen);
    lanesOpened = 0;
    // Differing tables show that require does not answer the second call from its cache; the
    // global named after the module holds the newest one.
    EXPECT_EQ(state.value("local a = require 'lanes.core'\n"
                          "local b = require 'lanes.core'\n"
                          "return a.name .. ' ' .. tostring(a ~= b) .. ' ' .. tostring(_G['lanes.core'] == b)"),
              "lanes.core true true");
    EXPECT_EQ(lanesOpened, 2);
    luaL_setlanesopener(nullptr);
}

std::string exeDir()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "?";
    return fs::path(std::string(buffer, static_cast<size_t>(n))).parent_path().string();
}

// The expected default path. Templates are tried from left to right, so the home folder comes
// before the program's folder and the current folder comes last.
std::string defaultPath(const std::string &home)
{
    std::string exe = exeDir();
    return home + "/.qvconsole/tam/?.tam;" + home + "/.qvconsole/lua/?.lua;" + exe + "/lua/?.lua;" + exe +
           "/lua/?/init.lua;" + exe + "/?.lua;" + exe + "/?/init.lua;./?.tam;./?.lua";
}

std::string packageField(const char *field)
{
    // The package library reads the environment when it is opened, so each look needs a new state
    // to see the variables as they are now.
    State state;
    return state.value(std::string("return package.") + field, false);
}

TEST(SearchPath, DefaultsWithTheHomeAndProgramFolders)
{
    // All four variables are unset first, so that the settings of whoever runs the tests cannot
    // change the expected paths.
    EnvVar path52("LUA_PATH_5_2", nullptr), path("LUA_PATH", nullptr);
    EnvVar cpath52("LUA_CPATH_5_2", nullptr), cpath("LUA_CPATH", nullptr);
    {
        EnvVar home("HOME", "/home/tam user");
        EXPECT_EQ(packageField("path"), defaultPath("/home/tam user"));
        EXPECT_EQ(packageField("cpath"), exeDir() + "/?.so;" + exeDir() + "/loadall.so;./?.so");
        // The default path takes the place between the two semicolons, which is why one semicolon
        // remains at each side of it.
        EnvVar luaPath("LUA_PATH", "x/?.lua;;");
        EXPECT_EQ(packageField("path"), "x/?.lua;" + defaultPath("/home/tam user") + ";");
        // LUA_PATH is still set here, so the versioned variable is shown to win. '!' becomes the
        // program's folder and '|' the home folder; without ';;' no default is added.
        EnvVar luaPath52("LUA_PATH_5_2", "!/y/?.lua;|/z/?.lua");
        EXPECT_EQ(packageField("path"), exeDir() + "/y/?.lua;/home/tam user/z/?.lua");
    }
    {
        // With HOME unset, the home folder comes from the user's entry in the password database.
        EnvVar home("HOME", nullptr);
        const passwd *pw = getpwuid(getuid());
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(packageField("path"), defaultPath(pw->pw_dir));
    }
}

TEST(Output, PrintAndIoWriteGoToTheCppStreams)
{
    State state;
    Capture out(std::cout), err(std::cerr);
    EXPECT_EQ(state.run("print(1, nil, 'x') print() io.write('a\\0b', 5) io.stdout:write('z'):write('w')\n"
                        "io.stderr:write('e\\0', 1.5)"),
              "");
    // The explicit length keeps the zero byte: 8 bytes for the first print, 1 for the empty one, 3
    // for 'a\0b', then 5, z and w make 15.
    EXPECT_EQ(out.text(), std::string("1\tnil\tx\n\na\0b5zw", 15));
    // The literal is split because "\01" would be read as a single octal escape.
    EXPECT_EQ(err.text(), std::string("e\0" "1.5", 5));
}

TEST(Output, AFailedStreamIsReportedToTheScript)
{
    State state;
    Capture out(std::cout);
    // Set after the capture begins, because changing a stream's buffer clears its error state.
    std::cout.setstate(std::ios::badbit);
    EXPECT_EQ(state.value("local ok, message = io.write('x') return tostring(ok)"), "nil");
    std::cout.clear();
}

TEST(Output, PanicMessageGoesToStdCerr)
{
    State state;
    // lua_atpanic hands out the old handler only by replacing it. The handler is called directly,
    // with the message on top of the stack, since Lua aborts the program after a real panic.
    lua_CFunction panic = lua_atpanic(state.get(), nullptr);
    Capture err(std::cerr);
    lua_pushstring(state.get(), "boom");
    panic(state.get());
    lua_atpanic(state.get(), panic);
    EXPECT_EQ(err.text(), "PANIC: unprotected error in call to Lua API (boom)\n");
}

TEST(Redirect, StandardStreamsGetEveryByteOtherFilesTheCLibrary)
{
    {
        Capture out(std::cout);
        // Long enough that a small fixed buffer would cut it; the "end" shows that the tail
        // arrives.
        std::string longText(5000, 'a');
        longText += "end";
        EXPECT_EQ(redirect_fprintf(stdout, "%s", longText.c_str()), 5003);
        EXPECT_EQ(redirect_printf("%d-%s", 7, "x"), 3);
        // The result counts items, not bytes: 2 items of 2 bytes write 4 bytes, both zeros
        // included.
        EXPECT_EQ(redirect_fwrite("a\0b\0", 2, 2, stdout), 2u);
        EXPECT_EQ(out.text(), longText + "7-x" + std::string("a\0b\0", 4));
    }
    {
        Capture err(std::cerr);
        EXPECT_EQ(redirect_fwrite("x\0y", 1, 3, stderr), 3u);
        EXPECT_EQ(redirect_fprintf(stderr, "%.14g", 0.5), 3);
        EXPECT_EQ(err.text(), std::string("x\0y" "0.5", 6));
    }
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(redirect_fwrite("ab", 1, 2, file), 2u);
    EXPECT_EQ(redirect_fprintf(file, "%d", 12), 2);
    std::rewind(file);
    // Zero-filled, so the 4 bytes read back end as a C string.
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 4u);
    EXPECT_STREQ(back, "ab12");
    std::fclose(file);
}

TEST(BaseLibrary, SqlHandsItsTextToTheHost)
{
    Host host;
    State state(&host);
    Capture out(std::cout);
    EXPECT_EQ(state.value("local r = sql('select 1') return r.text .. ' ' .. r.status"), "select 1 2");
    // Without an argument the host is not called and nothing is returned. This call and the next
    // one, with two arguments, each print the complaint, but the latter still runs its first text.
    EXPECT_EQ(state.value("return tostring(selectfrom('#', sql()))"), "0");
    EXPECT_EQ(state.value("return sql('a', 'b').text"), "a");
    host.running = false;  // nothing pushed: the argument comes back, quietly
    // The host receives the text "5", while the script gets back its own argument, still a number.
    EXPECT_EQ(state.value("return type(sql(5)) .. sql('x')"), "numberx");
    EXPECT_EQ(host.sql, (std::vector<std::string>{"select 1", "a", "5", "x"}));
    EXPECT_EQ(out.text(),
              "luaB_sql: expecting one item on stack\n"
              "luaB_sql: expecting one item on stack\n");
}

TEST(BaseLibrary, SqlReportsAHostThatBreaksTheStack)
{
    Host host;
    host.extra = 1;
    State state(&host);
    Capture out(std::cout);
    // The host pushes the result table and then the integer 0. The script gets the 0, the topmost
    // value, along with the complaint.
    EXPECT_EQ(state.value("return sql('select 1')"), "0");
    EXPECT_EQ(out.text(), "luaB_sql: inconsistent stack\n");
}

TEST(BaseLibrary, ShellWritesTheCommandAroundTheHostCall)
{
    Host host;
    State state(&host);
    Capture out(std::cout);
    // shell writes the command, calls the host, which prints its marker, and then ends the line;
    // it returns no values to the script.
    EXPECT_EQ(state.value("return tostring(selectfrom('#', shell('dir')))"), "0");
    EXPECT_EQ(state.run("shell()"), "");
    EXPECT_EQ(host.shell, std::vector<std::string>{"dir"});
    EXPECT_EQ(out.text(), "dir<shell ran>\nluaB_shell: expecting one item on stack\n");
}

TEST(BaseLibrary, WithoutHostFunctionsSqlAndShellStillAnswer)
{
    State state;
    lua_sethostcallbacks(state.get(), nullptr, nullptr);
    Capture out(std::cout);
    EXPECT_EQ(state.value("shell('ls') return sql('select 1')"), "select 1");
    EXPECT_EQ(out.text(), "ls\n");
}

TEST(BaseLibrary, ToStringMustReturnAString)
{
    for (const char *fn : {"sql", "shell", "print"}) {
        // A new state for each function, as the script replaces the global tostring.
        State state;
        std::string error = state.run(std::string("tostring = function() return {} end ") + fn + "(1)");
        std::string target = std::string(fn) == "sql" ? "sqlselect" : fn;
        EXPECT_NE(error.find("'tostring' must return a string to '" + target + "'"), std::string::npos) << error;
    }
}

TEST(BaseLibrary, SelectFromIsSelect)
{
    State state;
    EXPECT_EQ(state.value("return tostring(selectfrom('#', 1, 2)) .. selectfrom(2, 'a', 'b', 'c') "
                          ".. tostring(selectfrom == _G['select'])"),
              "2btrue");
}

TEST(BaseLibrary, HostExceptionsBecomeLuaErrors)
{
    State state;
    lua_sethostcallbacks(state.get(), [](lua_State *, const char *) { throw std::runtime_error("no session"); },
                         nullptr);
    EXPECT_EQ(state.value("local ok, e = pcall(sql, 'select 1') return tostring(ok) .. ' ' .. e"),
              "false sql: no session");
    EXPECT_EQ(state.value("return 'still usable'"), "still usable");
}

bool guardReleased = false;

TEST(BaseLibrary, LuaErrorsUnwindCppFrames)
{
    // The flag is at namespace scope because a local class cannot use the test's local variables.
    struct Guard {
        ~Guard() { guardReleased = true; }
    };
    State state;
    lua_register(state.get(), "fail", [](lua_State *L) -> int {
        Guard guard;
        // The error must leave this frame as a C++ exception, so that the guard's destructor runs;
        // a longjmp would skip it.
        return luaL_error(L, "failed");
    });
    guardReleased = false;
    EXPECT_EQ(state.run("fail()"), "[string \"script\"]:1: failed");
    EXPECT_TRUE(guardReleased);
}

int hookTokens = 0;

TEST(Coroutines, TakeTheHostFieldsAndModeOfTheirCreator)
{
    Host host;
    State state(&host);
    lua_State *L = state.get();
    // Compiled before the hook is set, so the script's own tokens are not counted. The chunk stays
    // on the stack for lua_pcall.
    ASSERT_EQ(state.compile("local co = coroutine.create(function()\n"
                            "  local r = sql('select 9') shell('ls') load('x = 1') return r.text end)\n"
                            "return selectfrom(2, coroutine.resume(co))",
                            false),
              "");
    hookTokens = 0;
    // This call sets the host pointer together with the hook, so the host has to be passed again
    // or sql and shell would lose it.
    lua_setparsehook(L, [](lua_State *, LexState *, int event) { hookTokens += event == LUA_PARSE_TOKEN; return 0; },
                     &host);
    Capture out(std::cout);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "select 9");
    EXPECT_EQ(host.sql, std::vector<std::string>{"select 9"});
    EXPECT_EQ(host.shell, std::vector<std::string>{"ls"});
    EXPECT_EQ(hookTokens, 4);  // x = 1 <eof>, compiled inside the coroutine

    // Only its address matters, as a recognizable pointer that is compared and not followed.
    int universe = 0;
    lua_setlanesstate(L, reinterpret_cast<LanesState *>(&universe));
    lua_setsqlmode(L, 1);
    lua_State *co = lua_newthread(L);
    EXPECT_EQ(lua_getsqlmode(co), 1);
    EXPECT_EQ(lua_gethost(co), &host);
    EXPECT_EQ(reinterpret_cast<void *>(lua_getparsehook(co)), reinterpret_cast<void *>(lua_getparsehook(L)));
    lua_HostFn sqlFn = nullptr, shellFn = nullptr;
    lua_gethostcallbacks(co, &sqlFn, &shellFn);
    EXPECT_EQ(sqlFn, &Host::sqlFn);
    EXPECT_EQ(shellFn, &Host::shellFn);
    EXPECT_EQ(lua_getlanesstate(co), reinterpret_cast<LanesState *>(&universe));
    // The state is closed after 'universe' is gone, so it must not keep the address.
    lua_setlanesstate(L, nullptr);
}

TEST(StateFields, NewStatesStartEmpty)
{
    // A bare state, because the State class installs host functions in its constructor.
    lua_State *L = luaL_newstate();
    EXPECT_EQ(lua_getsqlmode(L), 0);
    EXPECT_EQ(lua_getparsehook(L), nullptr);
    EXPECT_EQ(lua_gethost(L), nullptr);
    EXPECT_EQ(lua_getlanesstate(L), nullptr);
    // Both start out non-null, so the nulls checked below can only come from the call.
    lua_HostFn sqlFn = &Host::sqlFn, shellFn = &Host::shellFn;
    lua_gethostcallbacks(L, &sqlFn, &shellFn);
    EXPECT_EQ(sqlFn, nullptr);
    EXPECT_EQ(shellFn, nullptr);
    // The host pointer is stored even when the hook is null; the address of sqlFn is just a handy
    // distinct value.
    EXPECT_EQ(lua_setparsehook(L, nullptr, &sqlFn), 1);
    EXPECT_EQ(lua_gethost(L), &sqlFn);
    lua_close(L);
}

} // namespace
