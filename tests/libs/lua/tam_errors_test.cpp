// Raised Lua errors: what pcall, xpcall, coroutines, message handlers,
// finalizers and memory errors return, and the destructors of host C++
// frames that an error passes, whichever way the core raises it (a
// longjmp past Lua's own frames, a C++ exception past anyone else's).
#include "tam_test_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using tamtest::State;

// Guards alive and made: an error that skips a host frame leaves one alive.
int liveGuards = 0;
// Counts constructions, which tells a frame that was cleaned up from one that was never entered:
// in both cases liveGuards is 0.
int madeGuards = 0;

// Stands for whatever a host function holds on its stack. Copying is forbidden because a copy
// would be counted on destruction but not on construction, and liveGuards would fall below the
// true number.
struct Guard {
    Guard()
    {
        ++liveGuards;
        ++madeGuards;
    }
    ~Guard() { --liveGuards; }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

// hostcall(f, ...): calls f(...) from a host frame that holds a guard.
int hostCall(lua_State *L)
{
    Guard guard;
    // The function is at index 1 and its arguments above it, so their number is the top less one:
    // hostcall(error, 'x', 0) has a top of 3 and passes 2. The call removes all of them, so the
    // top afterwards is the number of results.
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// hostfail(message): raises the message from a host frame.
int hostFail(lua_State *L)
{
    Guard guard;
    // Cuts extra arguments, or supplies nil for a missing one, so that the message is on top where
    // lua_error takes it.
    lua_settop(L, 1);
    return lua_error(L);
}

// hostyield(v): yields v from a host frame; resumed, returns what resume passed.
int hostYield(lua_State *L)
{
    Guard guard;
    lua_settop(L, 1);
    // A yield leaves this frame for good, as an error does, so the guard must be gone by the time
    // the coroutine is suspended. When resumed, execution goes on in the caller of hostyield, with
    // the values given to resume as its results.
    return lua_yield(L, 1);
}

// Runs in place of the rest of hostPcallk when the called function has yielded, because that C
// frame no longer exists. lua_getctx gives the status of the protected call and the 7 passed to
// lua_pcallk; an error 'e' after the yield gives "status 2 ctx 7 e".
int pcallContinuation(lua_State *L)
{
    int ctx = 0;
    int status = lua_getctx(L, &ctx);
    lua_pushfstring(L, "status %d ctx %d %s", status, ctx, lua_tostring(L, -1));
    return 1;
}

// hostpcallk(f): calls f in a protected call that a coroutine may yield across.
int hostPcallk(lua_State *L)
{
    Guard guard;
    lua_settop(L, 1);
    int status = lua_pcallk(L, 0, 1, 0, 7, pcallContinuation);
    // Reached when the call ended without a yield. The text lacks "ctx", so a test can tell which
    // of the two ways was taken.
    lua_pushfstring(L, "status %d %s", status, lua_tostring(L, -1));
    return 1;
}

// hostgc(): a full collection from a host frame.
int hostGc(lua_State *L)
{
    Guard guard;
    // Finalizers run during this call, so an error in a __gc metamethod is raised through this
    // frame.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// hostalloc(): asks for more memory than the test allocator gives.
int hostAlloc(lua_State *L)
{
    Guard guard;
    // 1 << 22 is 4 MB, the smallest size that limitedAlloc refuses, so under that allocator the
    // call raises a memory error and does not return.
    lua_newuserdata(L, size_t(1) << 22);
    return 1;
}

// A count hook that clears itself and raises an error from its host frame.
void failingHook(lua_State *L, lua_Debug *)
{
    Guard guard;
    // Cleared before raising, as otherwise the hook would fire again on the instructions that run
    // after the error is caught.
    lua_sethook(L, nullptr, 0, 0);
    lua_pushliteral(L, "hooked");
    lua_error(L);
}

int hostSetHook(lua_State *L)
{
    // A count of 1 fires at the next instruction, so the error strikes in the Lua function that
    // called hostsethook and not in this frame.
    lua_sethook(L, failingHook, LUA_MASKCOUNT, 1);
    return 0;
}

// Refuses every block of 4 MB or more, so that memory errors are raised
// while the state stays usable.
void *limitedAlloc(void *, void *block, size_t, size_t size)
{
    // Lua's allocator contract: size 0 means free, and the answer is then null.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    // Null for any other size reports failure and must leave the old block as it was, since Lua
    // still uses it. string.rep('x', 2 ^ 23) asks for 8 MB and is refused here.
    if (size >= (size_t(1) << 22)) return nullptr;
    return std::realloc(block, size);
}

// A state with the standard libraries, the host functions above and show(...),
// which joins its arguments' tostring with spaces.
class ErrorState {
public:
    // Host functions are registered before show is defined, and the EXPECT reports a failure in
    // that definition at once. The chunks use select as Lua's own function, so they are compiled
    // with the SQL words unreserved.
    ErrorState() : L_(lua_newstate(limitedAlloc, nullptr))
    {
        luaL_openlibs(L_);
        lua_register(L_, "hostcall", hostCall);
        lua_register(L_, "hostfail", hostFail);
        lua_register(L_, "hostyield", hostYield);
        lua_register(L_, "hostpcallk", hostPcallk);
        lua_register(L_, "hostgc", hostGc);
        lua_register(L_, "hostalloc", hostAlloc);
        lua_register(L_, "hostsethook", hostSetHook);
        // The parentheses around select(i, ...) keep one value of the many it returns. tostring
        // turns nil and booleans into text, which table.concat would otherwise reject.
        EXPECT_EQ(run("function show(...) local t = {} for i = 1, select('#', ...) do "
                      "t[i] = tostring((select(i, ...))) end return table.concat(t, ' ') end"),
                  "");
    }
    // The state is owned by this object, which is why copying is deleted: two copies would close
    // it twice.
    ~ErrorState() { lua_close(L_); }
    ErrorState(const ErrorState &) = delete;
    ErrorState &operator=(const ErrorState &) = delete;

    lua_State *get() const { return L_; }

    // Runs 'code' as the chunk "script"; its string result, or "error: "
    // and the message.
    std::string run(const std::string &code)
    {
        // Drops what the previous run left, including after an error, so results do not pile up on
        // the stack.
        lua_settop(L_, 0);
        // The chunk name appears in runtime errors as [string "script"]. A failed load and a
        // failed call both leave their message on top, so one branch serves both.
        if (luaL_loadbuffer(L_, code.data(), code.size(), "script") != LUA_OK ||
            lua_pcall(L_, 0, 1, 0) != LUA_OK)
            return std::string("error: ") + (lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(no message)");
        // Numbers are converted to text, while nil, a boolean or a table gives an empty string.
        // The text is copied before the next run can release it.
        const char *s = lua_tostring(L_, -1);
        return s ? s : "";
    }

private:
    lua_State *L_;
};

struct Case {
    const char *name;
    const char *code;
    const char *expected;
};

// Errors that pass only Lua functions and the standard libraries.
const Case luaCases[] = {
    {"error called by pcall", "return show(pcall(error, 'x'))", "false x"},
    {"error value nil", "return show(pcall(error, nil))", "false nil"},
    {"error without a value", "return show(select('#', pcall(error)))", "2"},
    {"table as error value", "local ok, e = pcall(error, {code = 7}) return show(ok, e.code)", "false 7"},
    {"runtime error with its position", "return show(pcall(function() local t = nil return t.x end))",
     "false [string \"script\"]:1: attempt to index local 't' (a nil value)"},
    {"nested pcalls",
     "return show(pcall(function() local ok, e = pcall(error, 'inner', 0) error(e .. '+outer', 0) end))",
     "false inner+outer"},
    {"deep Lua stack", "local function f(n) if n == 0 then error('deep', 0) end return f(n - 1) + 0 end "
                       "return show(pcall(f, 1000))",
     "false deep"},
    {"many errors in a row", "local n = 0 for i = 1, 1000 do if not pcall(error, i) then n = n + 1 end end "
                             "return show(n)",
     "1000"},
    {"xpcall message handler", "return show(xpcall(function() error('x', 0) end, function(m) return 'handled ' .. m end))",
     "false handled x"},
    {"message handler that errors", "return show(xpcall(function() error('x', 0) end, function(m) error('y', 0) end))",
     "false error in error handling"},
    {"standard library argument error", "return show(pcall(string.rep))",
     "false bad argument #1 to 'string.rep' (string expected, got no value)"},
    {"comparator error inside table.sort",
     "return show(pcall(table.sort, {3, 2, 1}, function(a, b) error('cmp', 0) end))", "false cmp"},
    {"error inside a coroutine", "return show(coroutine.resume(coroutine.create(function() error('c', 0) end)))",
     "false c"},
    {"pcall inside a coroutine, then a yield",
     "local co = coroutine.wrap(function() local ok, e = pcall(error, 'y', 0) coroutine.yield(e) return 'after' end) "
     "return co() .. ' ' .. co()",
     "y after"},
    {"yield across pcall, then an error",
     "local co = coroutine.create(function() return pcall(function() coroutine.yield(1) error('z', 0) end) end) "
     "local first = show(coroutine.resume(co)) return first .. ' / ' .. show(coroutine.resume(co))",
     "true 1 / true false z"},
    {"error out of coroutine.wrap", "return show(pcall(coroutine.wrap(function() error('w', 0) end)))", "false w"},
    {"nested coroutines",
     "local outer = coroutine.wrap(function() local inner = coroutine.create(function() error('in', 0) end) "
     "local ok, e = coroutine.resume(inner) coroutine.yield(e) error('out', 0) end) "
     "local first = outer() return first .. ' ' .. show(pcall(outer))",
     "in false out"},
    {"resuming a dead coroutine",
     "local co = coroutine.create(function() end) coroutine.resume(co) return show(coroutine.resume(co))",
     "false cannot resume dead coroutine"},
    {"error in a __gc metamethod",
     "setmetatable({}, {__gc = function() error('gc', 0) end}) return show(pcall(collectgarbage))",
     "false error in __gc metamethod (gc)"},
    {"error in a debug hook",
     "return show(pcall(function() debug.sethook(function() debug.sethook() error('hooked', 0) end, 'c') "
     "local function g() end g() end))",
     "false hooked"},
    {"error in load's reader", "return show(load(function() error('r', 0) end))", "nil r"},
    {"syntax error", "return show(load('x = = 1', '=chunk'))", "nil chunk:1: unexpected symbol near '='"},
    {"memory error", "return show(pcall(string.rep, 'x', 2 ^ 23))", "false not enough memory"},
};

// Each row runs in the same state as those before it, so an error that left the stack, a hook or a
// coroutine in disorder can also show up in later rows. The second run in the loop checks that
// plain code still works and ties such damage to the row that caused it.
TEST(RaisedErrors, ReturnTheRightStatusAndMessage)
{
    ErrorState state;
    for (const Case &c : luaCases) {
        EXPECT_EQ(state.run(c.code), c.expected) << c.name;
        EXPECT_EQ(state.run("return 'usable'"), "usable") << c.name;
    }
}

// Errors that pass a host frame: the frame's destructors run.
const Case hostCases[] = {
    {"host function raising", "return show(pcall(hostfail, 'boom'))", "false boom"},
    {"Lua error through a host frame", "return show(pcall(hostcall, error, 'x', 0))", "false x"},
    {"runtime error through a host frame", "return show(pcall(hostcall, function() local t = nil return t.x end))",
     "false [string \"script\"]:1: attempt to index local 't' (a nil value)"},
    {"through two host frames", "return show(pcall(hostcall, hostcall, error, 'twice', 0))", "false twice"},
    {"host frame in a coroutine",
     "return show(coroutine.resume(coroutine.create(function() hostcall(error, 'c', 0) end)))", "false c"},
    {"host frame under pcall in a coroutine",
     "local co = coroutine.wrap(function() return show(pcall(hostcall, error, 'p', 0)) end) return co()",
     "false p"},
    {"host frame called after a resume",
     "local co = coroutine.wrap(function() coroutine.yield() hostfail('after') end) co() return show(pcall(co))",
     "false after"},
    {"host frame that yields",
     "local co = coroutine.wrap(function() local v = hostyield('y') return 'back ' .. v end) "
     "local first = co() return first .. ' ' .. co('v')",
     "y back v"},
    {"yield across a host lua_pcallk, then an error",
     "local co = coroutine.wrap(function() return hostpcallk(function() coroutine.yield('y') error('e', 0) end) end) "
     "local first = co() return first .. ' ' .. co()",
     "y status 2 ctx 7 e"},
    {"host lua_pcallk outside a coroutine", "return hostpcallk(function() hostcall(error, 'e', 0) end)",
     "status 2 e"},
    {"message handler for a host frame",
     "return show(xpcall(hostcall, function(m) return 'handled ' .. m end, error, 'x', 0))", "false handled x"},
    {"message handler that errors from a host frame",
     "return show(xpcall(function() error('x', 0) end, function(m) hostfail('again') end))",
     "false error in error handling"},
    {"error in a __gc metamethod under a host frame",
     "setmetatable({}, {__gc = function() error('gc', 0) end}) return show(pcall(hostgc))",
     "false error in __gc metamethod (gc)"},
    {"memory error in a host frame", "return show(pcall(hostalloc))", "false not enough memory"},
    {"error in a host hook", "return show(pcall(function() hostsethook() local x = 1 return x end))",
     "false hooked"},
    {"error out of coroutine.wrap through a host frame",
     "return show(pcall(hostcall, coroutine.wrap(function() error('w', 0) end)))", "false w"},
    {"error out of a gmatch iterator through a host frame",
     "return show(pcall(hostcall, string.gmatch('a', '%')))", "false malformed pattern (ends with '%')"},
    {"host frame between sort and the comparator",
     "return show(pcall(table.sort, {3, 2, 1}, function(a, b) return hostcall(error, 'cmp', 0) end))",
     "false cmp"},
};

TEST(RaisedErrors, RunTheDestructorsOfTheHostFramesTheyPass)
{
    ErrorState state;
    for (const Case &c : hostCases) {
        // Set back for each row, so a guard left alive by one row is not blamed on the next.
        liveGuards = 0;
        madeGuards = 0;
        EXPECT_EQ(state.run(c.code), c.expected) << c.name;
        // Without this a row whose host function was never called would pass the check on
        // liveGuards.
        EXPECT_GT(madeGuards, 0) << c.name;
        // Checked right after the run, while the state is still open, so it covers frames left by
        // a yield as well as those left by an error.
        EXPECT_EQ(liveGuards, 0) << c.name;
        EXPECT_EQ(state.run("return 'usable'"), "usable") << c.name;
    }
}

TEST(RaisedErrors, RunTheDestructorsOfAParseHook)
{
    ErrorState state;
    lua_State *L = state.get();
    const std::string code = "return show(load('x = 1'))";
    // The outer chunk is compiled before the hook is set. With the hook in place this load would
    // itself fail, and the load called by the script is the one under test.
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "script"), LUA_OK);
    lua_setparsehook(
        L,
        [](lua_State *L, LexState *, int) -> int {
            Guard guard;
            lua_pushliteral(L, "parse hook failed");
            return lua_error(L);
        },
        nullptr);
    liveGuards = 0;
    madeGuards = 0;
    // The call succeeds although the hook raises an error: the script's load catches it and
    // returns nil and the message, which show joins to "nil parse hook failed".
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "nil parse hook failed");
    // Exactly one guard means that the first event ended the compilation; the hook was not called
    // for the remaining tokens of "x = 1".
    EXPECT_EQ(madeGuards, 1);
    EXPECT_EQ(liveGuards, 0);
    lua_setparsehook(L, nullptr, nullptr);
}

// An error may jump straight past a plain function's C frame, without running destructors. Were a
// function that holds C++ objects reported as plain, they would be left undestroyed, so a host
// function such as hostcall has to be answered with false.
TEST(RaisedErrors, OnlyTheStandardLibrariesAreKnownPlain)
{
    State state;
    lua_State *L = state.get();
    lua_register(L, "hostcall", hostCall);
    // The expression is evaluated in Lua and must give a C function; plain is the expected answer
    // for it.
    struct Function {
        const char *expression;
        bool plain;
    };
    const Function functions[] = {
        {"pcall", true},
        {"error", true},
        {"xpcall", true},
        {"string.format", true},
        {"table.sort", true},
        {"coroutine.resume", true},
        {"coroutine.yield", true},
        {"getmetatable(io.stdout).__index.write", true},
        {"package.searchpath", true},
        {"sql", false},  // calls the host
        {"shell", false},
        {"require", false},  // keeps the SQL mode in a C++ object
        {"hostcall", false},
        // Made at run time by the standard libraries, as plain as their makers.
        {"coroutine.wrap(function() end)", true},
        {"ipairs({})", true},
        {"string.gmatch('a', 'a')", true},
        {"io.stdin:lines()", true},
        {"package.searchers[2]", false},  // loads files through the parser and its hooks
    };
    for (const Function &f : functions) {
        // An empty string means the chunk ran without error. Its value is left on top of the
        // stack, where the next line picks it up, so nothing may touch the state in between.
        EXPECT_EQ(state.run(std::string("return ") + f.expression), "") << f.expression;
        lua_CFunction fn = lua_tocfunction(L, -1);
        // lua_tocfunction gives null for anything but a C function, so a library function
        // rewritten in Lua would stop the test here.
        ASSERT_NE(fn, nullptr) << f.expression;
        // The answer depends on the C function alone and not on its upvalues, so one iterator from
        // string.gmatch stands for all of them.
        EXPECT_EQ(lua_isplaincfunction(fn) != 0, f.plain) << f.expression;
    }
}

} // namespace
