// The module "lanes.core" as scripts use it, run through the script engine:
// opening and configuring it, lanes returning results and errors, every
// argument error of thread_new, cancelling and killing lanes, and the
// sweep that closing the configuring state runs.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "lauxlib.h"
#include "lua.h"

#include "libs/lua/lanes.h"
#include "libs/lua/qvengine.h"
#include "libs/lua/qvhostapi.h"
#include "libs/lua/qvtext.h"
#include "libs/lua/tam_test_host.h"
#include "support/scratch_folder.h"

namespace {

// Ids of this process's threads, from /proc.
std::set<int> thread_ids()
{
    // The folder has one entry per thread, named by its id; the test on the first character skips
    // "." and "..". If the folder cannot be opened the set stays empty, so callers see no threads
    // and not an error.
    std::set<int> ids;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.insert(atoi(entry->d_name));
        closedir(dir);
    }
    return ids;
}

int thread_count()
{
    return static_cast<int>(thread_ids().size());
}

// Waits up to a minute for the thread count to come back to `n`.
bool threads_back_to(int n)
{
    // The check comes before the sleep, so nothing is lost when the threads are gone already;
    // 12000 rounds of 5 ms make the minute. Fewer threads than n also pass, because a thread that
    // was counted at the start may have ended meanwhile.
    for (int i = 0; i < 12000; ++i) {
        if (thread_count() <= n)
            return true;
        usleep(5000);
    }
    return false;
}

// Threads of `ids` that still run.
std::set<int> still_running(const std::set<int> &ids)
{
    // Takes one snapshot and keeps the ids found in it, so the answer is for a single moment.
    // Callers that wait for an end have to ask again.
    std::set<int> now = thread_ids(), left;
    for (int id : ids)
        if (now.count(id))
            left.insert(id);
    return left;
}

// A script engine with its own state (a universe once the script configures
// the module); run() runs a script in it as a host runs a plain Lua or Tam
// script, one after the other in the same state.
class Script {
public:
    // The flag goes to each parse() of this engine: true for plain Lua, false for a Tam script.
    explicit Script(bool plainLua = true) : plain_(plainLua), engine_(new ImplQvScript(nullptr)) {}

    // "" when the script ran, else the errors of the run.
    std::string run(const std::string &text)
    {
        // The engine stays the same from one run to the next, so globals set by one script are
        // there for the following one; several tests set up in one run and check in another. Each
        // run gets its own results object, and the messages are copied into a string before it is
        // deleted. They are joined without a separator.
        if (!engine_->parse(widenText(text), nullptr, true, plain_))
            return "parse failed";
        engine_->reset(false);
        std::unique_ptr<QvResults, void (*)(QvResults *)> results(createQvResults(QV_RESULTS_LUA_RUN),
                                                                  &deleteQvResults);
        std::string errors;
        engine_->runScript(results.get());
        for (QvError *e : results->errors())
            errors += narrowText(e->message());
        return errors;
    }

    // Values come back as text whatever their Lua type, so a number is compared with a string such
    // as "3".
    std::string global(const char *name) { return narrowText(engine_->getVariable(widenText(name))); }
    lua_State *state() { return engine_->luaState(); }
    // Closes the engine and its state.
    void close() { engine_.reset(); }

private:
    bool plain_;
    std::unique_ptr<ImplQvScript> engine_;
};

// Configures the module in the script's global `lanes`.
const char *const kConfigure = "lanes = require 'lanes.core'\nlanes.configure(1, nil, 0)\n";

// What a script needs to make lanes: lane(body, ...) with all standard
// libraries and nothing else, and wait_for(cond) polling up to a minute.
const char *const kHelpers = R"(
function lane(body, ...)
    return lanes.thread_new(body, "*", nil, nil, nil, nil, nil, nil, ...)
end
local pause = nil
function wait_for(cond)
    pause = pause or lanes.linda()
    local deadline = lanes.now_secs() + 60
    while not cond() do
        if lanes.now_secs() > deadline then return false end
        pause:receive(0.005, "nothing")
    end
    return true
end
)";

// Puts the configuring lines and the helpers in front of a script. Configuring takes the function
// configure out of the module, so a state should go through this once; later runs in it use the
// globals left behind. Tests that need another shutdown time configure the module themselves.
std::string configured(const std::string &text)
{
    return std::string(kConfigure) + kHelpers + text;
}

TEST(LanesModule, OpeningGivesOnlyConfigureAndConfiguringGivesTheModule)
{
    Script s;
    // The same table m is listed before and after configuring: configure() fills it in place and
    // removes itself. The keys are sorted because pairs() visits them in no fixed order, and the
    // text could not be compared otherwise.
    ASSERT_EQ(s.run(R"(
        local m = require 'lanes.core'
        local keys = {}
        for k in pairs(m) do keys[#keys + 1] = k end
        table.sort(keys)
        before = table.concat(keys, ",")
        assert(m == _G["lanes.core"])
        m.configure(1, nil, 0)
        keys = {}
        for k, v in pairs(m) do keys[#keys + 1] = k .. ":" .. type(v) end
        table.sort(keys)
        after = table.concat(keys, ",")
        version, max_prio = m.version, m.max_prio
        gateway = tostring(m.timer_gateway)
    )"), "");
    EXPECT_EQ(s.global("before"), "configure");
    EXPECT_EQ(s.global("after"),
              "cancel_error:userdata,linda:function,max_prio:number,nameof:function,now_secs:function,"
              "set_singlethreaded:function,thread_new:function,timer_gateway:userdata,version:string,"
              "wakeup_conv:function");
    EXPECT_EQ(s.global("version"), "3.4.0");
    EXPECT_EQ(s.global("max_prio"), "3");
    EXPECT_EQ(s.global("gateway"), "Linda: lanes-timer");
}

// Until the module is configured each require gives a new table that offers configure. Once one of
// them has been configured, a further opening must return the finished module and not offer
// configure again. The timer lindas are compared by deep(), which gives the shared record and not
// the proxy.
TEST(LanesModule, TwoRequiresInOneStateBothOpenTheModule)
{
    Script s;
    ASSERT_EQ(s.run(R"(
        local a = require 'lanes.core'
        local b = require 'lanes.core'
        assert(a ~= b and a.configure and b.configure)
        a.configure(1, nil, 0)
        -- the universe is set up now: a third opening comes back configured
        local c = require 'lanes.core'
        assert(c.configure == nil and c.thread_new and c.timer_gateway:deep() == a.timer_gateway:deep())
    )"), "");
}

// The lane has a Lua state of its own and opens the module there for the first time, yet it must
// find it configured. The address from deep() can travel back through join() and be compared,
// whereas the proxies in the two states are different objects.
TEST(LanesModule, ALaneRequiresAConfiguredModuleWithTheSameTimerLinda)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local h = lane(function()
            local m = require 'lanes.core'
            return m.configure == nil, m.version, m.timer_gateway:deep()
        end)
        local unconfigured, version, deep = h:join()
        assert(unconfigured == true, "configure left in the lane's table")
        assert(version == "3.4.0", tostring(version))
        assert(deep == lanes.timer_gateway:deep(), "another timer linda")
    )")), "");
}

TEST(LanesModule, ModuleFunctions)
{
    // nameof() gives the type and then a name: the path of a library function, the value itself
    // for a number, nil for a table without a name. In the loop "none" stands for a nil argument,
    // because a nil in the list would end ipairs() early.
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local t, path = lanes.nameof(string.format)
        assert(t == "function" and path == "string.format", tostring(path))
        t, path = lanes.nameof(42)
        assert(t == "number" and path == 42)
        t, path = lanes.nameof()
        assert(t == "nil" and path == nil)
        t, path = lanes.nameof({})
        assert(t == "table" and path == nil)
        local ok, err = pcall(lanes.nameof, 1, 2)
        assert(not ok and err:find("bad argument #2", 1, true) and err:find("too many arguments.", 1, true), err)
        for _, arg in ipairs({"none", 0, 5}) do
            ok, err = pcall(lanes.set_singlethreaded, arg ~= "none" and arg or nil)
            assert(not ok and err == "not implemented", err)
        end
        local now = os.time()
        assert(math.abs(lanes.now_secs() - now) < 60) -- the epoch's clock, not the boot's
        conv = lanes.wakeup_conv({year = 2012, month = 1, day = 1, hour = 0, min = 0, sec = 0})
        conv_dst = lanes.wakeup_conv({year = 2012, month = 7, day = 1, isdst = false})
    )")), "");
    // Builds the expected times with mktime(), so the test holds in any time zone. tm_year counts
    // from 1900, which makes 112 the year 2012, and months count from 0, so 6 is July. A tm_isdst
    // of -1 lets mktime() decide, as when the script gives no isdst, and 0 matches its isdst =
    // false. July has no hour in the script, and the expected value has it at midnight.
    std::tm jan{};
    jan.tm_year = 112;
    jan.tm_mday = 1;
    jan.tm_isdst = -1;
    std::tm jul{};
    jul.tm_year = 112;
    jul.tm_mon = 6;
    jul.tm_mday = 1;
    jul.tm_isdst = 0;
    EXPECT_EQ(s.global("conv"), std::to_string(static_cast<long long>(mktime(&jan))));
    EXPECT_EQ(s.global("conv_dst"), std::to_string(static_cast<long long>(mktime(&jul))));
}

// join() hands the results over and keeps nothing, so neither a second join nor an index finds
// them again. Indexing instead waits for the lane and keeps what it fetched: i[2] is the same
// table each time. With x = 21 the lane returns 21 and {y = 42}, and an index past the last result
// is nil.
TEST(Lanes, ResultsComeBackThroughJoinAndIndexing)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local g = lane(function(a, b) return a, nil, b end, 1, 3)
        local r = table.pack(g:join())
        assert(r.n == 3 and r[1] == 1 and r[2] == nil and r[3] == 3)
        assert(select("#", g:join()) == 0, "a second join answers nothing")
        assert(g[1] == nil, "nor does indexing after a join took the results")
        local i = lane(function(t) return t.x, {y = t.x * 2} end, {x = 21})
        assert(i[2].y == 42 and i[1] == 21 and i[2] == i[2] and i[3] == nil)
        assert(i.status == "done")
        assert(getmetatable(i) == "Lane" and type(i.join) == "function" and i.cancel == i.cancel)
        local ok, err = pcall(function() return i[true] end)
        assert(not ok and err:find("attempt to concatenate a boolean value", 1, true), err)
        local none = lane(function() end)
        assert(select("#", none:join()) == 0)
        -- a string body is compiled in the lane
        local code = lane("local a, b = ... ; return a + b", 40, 2)
        assert(code[1] == 42)
    )")), "");
}

// The first status check allows three answers because the new thread may have got to any of them.
// After that the script waits until the lane reports "waiting" before it tests join(0), which must
// return nothing and leave the lane as it was. Sending "go" then lets it end, and reading h[1]
// waits for that end.
TEST(Lanes, StatusesFromStartToEnd)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local l = lanes.linda()
        local h = lane(function(l) l:send("started", 1) ; l:receive("go") ; return "ok" end, l)
        assert(h.status == "pending" or h.status == "running" or h.status == "waiting")
        assert(l:receive(60, "started"))
        assert(wait_for(function() return h.status == "waiting" end), h.status)
        assert(select("#", h:join(0)) == 0 and h.status == "waiting", "join(0) must not wait")
        l:send("go", true)
        assert(h[1] == "ok" and h.status == "done")
        local e = lane(function() error("bad") end)
        e:join()
        assert(e.status == "error")
        local c = lane(function(l) l:receive("never") end, l)
        c:cancel(60)
        assert(c.status == "cancelled", c.status)
    )")), "");
}

// A failed lane joins as nil, the error value and a trace. The value keeps its type, so a table
// raised in the lane arrives as a table. Trace entries are "source:line" strings by default and
// tables in the extended mode, where the first one is the C function error itself. Reading a
// result by index raises the lane's error again, while index -1 returns it.
TEST(Lanes, ErrorsComeBackWithTheirTrace)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local function fails() error("went wrong") end
        local h = lane(function() fails() end)
        local nothing, message, trace = h:join()
        assert(nothing == nil and message:find("went wrong", 1, true), message)
        assert(type(trace) == "table" and #trace > 0)
        for _, entry in ipairs(trace) do
            assert(type(entry) == "string" and entry:match("^.+:%d+$"), tostring(entry))
        end

        local x = lane(function() set_error_reporting("extended") ; fails() end)
        nothing, message, trace = x:join()
        assert(message:find("went wrong", 1, true) and #trace > 0)
        for _, entry in ipairs(trace) do
            assert(type(entry) == "table" and entry.source and entry.currentline and entry.what
                   and entry.namewhat, "extended entry")
        end
        assert(trace[1].what == "C" and trace[1].name == "error", tostring(trace[1].name))

        local t = lane(function() error({code = 7}) end)
        nothing, message = t:join()
        assert(type(message) == "table" and message.code == 7)

        local i = lane(function() error("indexed") end)
        -- indexing raises through the error and tostring of configure time
        local saved_error, saved_tostring = error, tostring
        error, tostring = nil, nil
        local ok, err = pcall(function() return i[1] end)
        error, tostring = saved_error, saved_tostring
        assert(not ok and err:find("indexed", 1, true), err)
        assert(i[-1]:find("indexed", 1, true))
        ok, err = pcall(function() return i[2] end)
        assert(not ok and err:find("indexed", 1, true), "every index but -1 raises")

        local bad = lane(function() set_error_reporting("verbose") end)
        nothing, message = bad:join()
        assert(message == "unsupported error reporting model", message)
    )")), "");
}

// Filling Lua's whole stack takes about two seconds under the sanitizers;
// the trace of such a lane must not take minutes more.
TEST(Lanes, ABodyThatOverflowsTheStackFailsLikeAnyOther)
{
    // The addition after the call is what fills the stack: it keeps f() from being a tail call, so
    // every level needs its own frame. A plain return f() would reuse one frame and loop forever.
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local deep = lane(function()
            local function f() return 1 + f() end
            return f()
        end)
        local nothing, message, trace = deep:join()
        assert(nothing == nil and message:find("stack overflow", 1, true), tostring(message))
        assert(#trace > 0 and trace[1]:match(":%d+$"))
    )")), "");
}

// The finalizer set last runs first, so "second" is queued before "first". Each gets the error and
// the trace, which is why select("#", ...) gives 2. An error raised in a finalizer takes the place
// of the results: the lane that returned 1 joins as a failure, here with an empty trace.
TEST(Lanes, FinalizersRunLastFirstAndTheirErrorReplacesTheOutcome)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local l = lanes.linda()
        local h = lane(function(l)
            set_finalizer(function(...) l:send("f", "first " .. select("#", ...)) end)
            set_finalizer(function(err, trace)
                l:send("f", "second " .. tostring(err):match("boom") .. " " .. type(trace))
            end)
            error("boom")
        end, l)
        h:join()
        local _, a = l:receive(60, "f")
        local _, b = l:receive(60, "f")
        assert(a == "second boom table" and b == "first 2", tostring(a) .. " / " .. tostring(b))

        local f = lane(function() set_finalizer(function() error("in finalizer") end) ; return 1 end)
        local nothing, message, trace = f:join()
        assert(nothing == nil and message:find("in finalizer", 1, true) and next(trace) == nil, message)
        local g = lane(function() set_finalizer(function() error("again") end) ; return 1 end)
        assert(g.status and select(2, pcall(function() return g[1] end)):find("again", 1, true))
        assert(g.status == "error")
    )")), "");
}

TEST(Lanes, ThreadNewArgumentErrors)
{
    struct Case {
        const char *call;
        const char *error; // the whole message, or (after '~') a part of it
    };
    // The arguments go by position: the body, the libraries, then the count for the cancel hook as
    // the fourth, the priority as the fifth, and after it the globals, the package table and the
    // list of modules. Unused ones must be given as nil: leaving out the package fails with "got
    // no value", while an explicit nil is accepted. The module list must have no gaps, so one with
    // only entries 1 and 3 is refused.
    const Case cases[] = {
        {"lanes.thread_new(f, '*', nil, nil, 4, nil, nil, nil)", "Priority out of range: -3..+3 (4)"},
        {"lanes.thread_new(f, '*', nil, nil, -4, nil, nil, nil)", "Priority out of range: -3..+3 (-4)"},
        {"lanes.thread_new(f, '*')", "expected package as table, got no value"},
        {"lanes.thread_new(f, '*', nil, nil, nil, nil, 'x', nil)", "expected package as table, got string"},
        {"lanes.thread_new(f, '*', nil, nil, nil, nil, nil, 'x')",
         "expected required module list as a table, got string"},
        {"lanes.thread_new(f, '*', nil, nil, nil, nil, nil, {[1] = 'string', [3] = 'table'})",
         "required module list should be a list of strings"},
        {"lanes.thread_new(f, '*', nil, nil, nil, nil, nil, {'string', 42})",
         "required module list should be a list of strings"},
        {"lanes.thread_new(f, nil, nil, nil, nil, nil, nil, {'string'})",
         "cannot pre-require modules without loading 'package' library first"},
        {"lanes.thread_new(f, '*', nil, nil, nil, nil, nil, {'no_such_module'})",
         "~error requiring 'no_such_module' in lane state: module 'no_such_module' not found"},
        {"lanes.thread_new(f, '*', nil, nil, nil, 7, nil, nil)", "Expected table, got number"},
        {"lanes.thread_new('return +', '*', nil, nil, nil, nil, nil, nil)", "error when parsing lane function code"},
        {"lanes.thread_new(42, '*', nil, nil, nil, nil, nil, nil)", "~ASSERT failed: lanes.cpp:"},
        {"lanes.thread_new(f, '*', nil, nil, nil, nil, nil, nil, coroutine.create(f))",
         "tried to copy unsupported types"},
        {"lanes.thread_new(f, '*', nil, 'x', nil, nil, nil, nil)", "~bad argument #4"},
    };
    Script s;
    // Defines f once as a global; the scripts in the loop refer to it because they run in the same
    // state.
    ASSERT_EQ(s.run(configured("f = function() end")), "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        // Two things are checked apart. The assert in the script makes the run fail if the call
        // raised nothing, and the message goes into a global so that its exact text can be
        // compared here. tostring() covers errors that are not strings.
        std::string error = s.run(std::string("local ok, err = pcall(function() return ") + c.call +
                                  " end)\nassert(not ok)\nmessage = tostring(err)");
        ASSERT_EQ(error, "");
        std::string message = s.global("message");
        // The mark '~' is skipped by the + 1 before the search. It serves messages with a part
        // that may change, such as a source position or a list of searched paths.
        if (c.error[0] == '~')
            EXPECT_NE(message.find(c.error + 1), std::string::npos) << message;
        else
            EXPECT_EQ(message, c.error);
    }
    // Every failed creation left no thread and no lane behind.
    EXPECT_EQ(s.run("collectgarbage()"), "");
}

TEST(Lanes, GlobalsPackageAndRequiredModulesReachTheLane)
{
    Script s;
    // The lane starts with a state of its own, so what it sees of the caller is what these
    // arguments carry. fmt arrives as a working function, and the package table brings both its
    // path and its preload entry. In the last case no library is named, and multiplication still
    // works because it needs none: 21 gives 42.
    ASSERT_EQ(s.run(configured(R"(
        local h = lanes.thread_new(function()
                return greeting, fmt("%d", 7), package.path, package.preload.mine ~= nil
            end, "*", nil, nil, 1, {greeting = "hi", fmt = string.format},
            {path = "/nowhere/?.lua", preload = {mine = function() return {} end}}, {"string", "table"})
        local r = table.pack(h:join())
        assert(r[1] == "hi" and r[2] == "7" and r[3] == "/nowhere/?.lua" and r[4] == true, tostring(r[2]))
        -- the lane's thread names itself and keeps the name as a global
        local n = lane(function() set_debug_threadname("worker") ; return decoda_name, cancel_test() end)
        local name, cancelled = n:join()
        assert(name == "worker" and cancelled == false)
        -- a lane with only the base library still runs
        local bare = lanes.thread_new(function(x) return x * 2 end, nil, nil, nil, nil, nil, nil, nil, 21)
        assert(bare[1] == 42)
    )")), "");
}

TEST(Lanes, SqlAndShellAreNotAvailableInALane)
{
    // This engine is made for a Tam script, unlike those of the other tests here. The refusal is
    // an ordinary error of the lane and comes back as the second value of join(), without a source
    // position in front.
    Script s(false);
    ASSERT_EQ(s.run(configured(R"(
        local h = lane(function() return sql("select 1") end)
        local _, err = h:join()
        assert(err == "sql() is not available in a lane", tostring(err))
        local t = lane(function() shell("ls") end)
        _, err = t:join()
        assert(err == "shell() is not available in a lane", tostring(err))
    )")), "");
}

// cancel() without a timeout may return before the lane has ended, hence the two accepted answers;
// the join() after it does the waiting. A lane can notice a request in three ways, each tested
// here: when it blocks on a linda, when it calls cancel_test(), or in a hook that runs after every
// 100 instructions. The second one ends normally, so its result "stopped" is still there.
TEST(Cancel, WakesALaneBlockedInReceive)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        local l = lanes.linda()
        local h = lane(function(l) l:receive("never") ; return "received" end, l)
        assert(wait_for(function() return h.status == "waiting" end))
        local ok, why = h:cancel()
        assert(ok == true or why == "timeout", tostring(why))
        assert(select("#", h:join()) == 0)
        assert(h.status == "cancelled")

        local g = lane(function(l) l:receive("never") end, l)
        assert(wait_for(function() return g.status == "waiting" end))
        assert(g:cancel(60) == true)
        assert(g:cancel() == true, "a finished lane answers true")

        -- a lane that tests for cancellation on its own
        local c = lane(function() while not cancel_test() do end return "stopped" end)
        assert(c:cancel(60) == true and c[1] == "stopped")
        -- and one that leaves it to a count hook
        local k = lanes.thread_new(function() while true do end end, "*", nil, 100, nil, nil, nil, nil)
        assert(k:cancel(60) == true and k.status == "cancelled")
        local ok2, err = pcall(k.cancel)
        assert(not ok2 and err == "invalid argument #1, did you use ':' as you should?", err)
        local ok3, err3 = pcall(function() return k.foo end)
        assert(not ok3 and err3 == "can't index a lane with 'foo'", err3)
    )")), "");
}

TEST(Cancel, ForcedCancelKillsBusyLanes)
{
    // Counted before the engine exists, so the final check covers the threads that the script
    // starts.
    const int threads = thread_count();
    Script s;
    // The messages about joining a killed thread go to std::cerr, so the capture must be in place
    // before the script runs and last until the text has been compared.
    tamtest::Capture err(std::cerr);
    // None of the bodies ends on a plain request in time: one never tests for it, and the others
    // wrap their work in pcall() and start again. cancel(0, true) gives no time and then kills,
    // which it reports as false and "killed". join() must still return for such a lane, and a
    // later cancel() answers false, unlike for a lane that finished.
    ASSERT_EQ(s.run(configured(R"(
        local bodies = {
            function() while true do end end,
            -- a pcall cannot keep the kill
            function() while true do pcall(function() while true do end end) end end,
            function(l) while true do pcall(l.receive, l, "never") end end,
        }
        local l = lanes.linda()
        for i, body in ipairs(bodies) do
            local h = lane(body, l)
            assert(wait_for(function() return h.status == "running" or h.status == "waiting" end))
            local ok, why = h:cancel(0, true)
            assert(ok == false and why == "killed", i .. ": " .. tostring(why))
            assert(h.status == "killed")
            local nothing, what = h:join(60)
            assert(nothing == nil and what == "killed", i .. ": " .. tostring(what))
            assert(h:cancel() == false)
        end
    )")), "");
    // Collects the handles of the killed lanes before the thread count is compared. The loop in
    // the script kept them in a local variable, so nothing refers to them any more.
    EXPECT_EQ(s.run("collectgarbage() collectgarbage()"), "");
    EXPECT_NE(err.text().find("** Joining with a killed thread (needs testing) **\n** Joined ok **\n"),
              std::string::npos);
    EXPECT_TRUE(threads_back_to(threads));
}

// The script drops the handle while the lane waits for "go". The lane then has no owner to free it
// and is entered in the universe's list, which the count of 1 shows. The linda is a global so that
// the next run can still wake the lane.
TEST(Cancel, ACollectedHandleLeavesTheLaneRunningAndItFreesItself)
{
    Script s;
    ASSERT_EQ(s.run(configured(R"(
        l = lanes.linda()
        lane(function(l) l:receive("go") ; l:send("done", true) end, l)
        collectgarbage() collectgarbage()
    )")), "");
    LanesState *universe = lua_getlanesstate(s.state());
    EXPECT_EQ(lanes::selfdestruct_count(universe), 1);
    ASSERT_EQ(s.run("l:send('go', 1) ; assert(l:receive(60, 'done'))"), "");
    // The lane sends "done" before its thread has ended, so the list may still hold it when the
    // script returns. Polling covers that gap, for up to a minute.
    for (int i = 0; i < 12000 && lanes::selfdestruct_count(universe) > 0; ++i)
        usleep(5000);
    EXPECT_EQ(lanes::selfdestruct_count(universe), 0);
}

TEST(Sweep, ClosingTheConfiguringStateCancelsThenKillsItsLanes)
{
    const int threads = thread_count();
    Script s;
    // The third argument of configure() is the time in seconds that closing gives to lanes that
    // were asked to cancel. Both lanes first report on the linda, so they are surely running when
    // the state closes. The first one wakes from its receive and ends; the second never looks at
    // the request and uses up the 2 seconds.
    ASSERT_EQ(s.run(R"(
        lanes = require 'lanes.core'
        -- Time enough for the cancelled lane to end however loaded the
        -- machine; the other lane holds the sweep for all of it.
        lanes.configure(1, nil, 2)
        l = lanes.linda()
        -- one lane is cancelled by the sweep, the other keeps running and is killed
        lanes.thread_new(function(l) l:send("up", 1) ; l:receive("never") end, "*", nil, nil, nil, nil, nil, nil, l)
        lanes.thread_new(function(l) l:send("up", 2) ; while true do end end, "*", nil, nil, nil, nil, nil, nil, l)
        assert(l:receive(60, "up") and l:receive(60, "up"))
    )"), "");
    std::string err;
    {
        // The sweep runs inside close() and writes to std::cerr, so the capture starts just before
        // it. The text is copied out while the capture still exists.
        tamtest::Capture sweep(std::cerr);
        s.close();
        err = sweep.text();
    }
    // The message is matched in two pieces because the digits after "2." depend on how long the
    // wait really took. The count of 1 proves that the other lane ended on request.
    EXPECT_NE(err.find("1 uncancelled lane(s) remain after waiting 2."), std::string::npos) << err;
    EXPECT_NE(err.find("s at process end.\nKilled 1 lane(s) at process end.\n"), std::string::npos) << err;
    EXPECT_TRUE(threads_back_to(threads));
}

// A lane inside a C call cannot be made to unwind: after its second of
// grace the sweep leaves it to end on its own. Its call here lasts until the
// test opens a gate, so that the lane is still inside it whatever the load.
TEST(Sweep, ALaneStuckInACCallIsLeftToEndOnItsOwn)
{
    // Taken before the engine starts anything. The ids that are new once the lane is in its C call
    // are taken as the lane's, and the later checks follow those ids and not a mere count.
    const std::set<int> before = thread_ids();
    const std::string folder = qvtest::make_scratch_folder("lanes-gate-");
    const std::string gate = folder + "/open";
    const std::string inside = folder + "/inside";
    Script s;
    // Two files connect the test with the lane. The shell command first creates "inside", which
    // tells the test that the C call has begun, and then loops until "open" exists. The paths are
    // joined into the script's text as arguments of the lane. The endless loop after the call
    // ensures that the lane ends only by being stopped.
    ASSERT_EQ(s.run(R"(
        lanes = require 'lanes.core'
        lanes.configure(1, nil, 0)
        l = lanes.linda()
        lanes.thread_new(function(l, gate, inside)
                             l:send("up", 1)
                             os.execute(": > '" .. inside .. "'; while [ ! -e '" .. gate .. "' ]; do sleep 0.05; done")
                             while true do end
                         end, "*", nil, nil, nil, nil, nil, nil, l, ")" + gate + R"(", ")" + inside + R"(")
        assert(l:receive(60, "up"))
    )"), "");
    // Until the lane is inside its C call: a sweep that came before would
    // stop it in its Lua code, as it should.
    bool entered = false;
    for (int i = 0; i < 12000 && !entered; ++i) {
        entered = access(inside.c_str(), F_OK) == 0;
        if (!entered)
            usleep(5000);
    }
    ASSERT_TRUE(entered) << "the lane never reached its C call";
    std::set<int> lane;
    // Done once the lane is known to be inside its call, so its thread must be among the new ids.
    // An empty set would make the later checks pass or fail for no reason, hence the assertion.
    for (int id : thread_ids())
        if (!before.count(id))
            lane.insert(id);
    ASSERT_FALSE(lane.empty());
    // A sweep that waited for the lane would only end once this opens the gate.
    std::mutex lock;
    std::condition_variable closed;
    bool done = false;
    bool openedByWatchdog = false;
    // Turns a hang into a failure: if close() did wait for the lane, neither would ever end, so
    // after 120 seconds the thread opens the gate and records that it did. The predicate lets
    // wait_for() ignore wake-ups without cause and also return at once when done is already set.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(lock);
        if (!closed.wait_for(hold, std::chrono::seconds(120), [&] { return done; })) {
            openedByWatchdog = true;
            std::ofstream(gate).put('\n');
        }
    });
    std::string err;
    {
        tamtest::Capture sweep(std::cerr);
        s.close();
        err = sweep.text();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the mutex, so the watchdog cannot miss it between testing the predicate and
        // going to sleep.
        done = true;
    }
    closed.notify_all();
    // The join comes before openedByWatchdog is read, so the watchdog can no longer be writing it.
    // A std::thread must also be joined before it is destroyed, or the program is terminated.
    watchdog.join();
    EXPECT_FALSE(openedByWatchdog) << "the sweep waited for the stuck lane";
    EXPECT_NE(err.find("Killed 1 lane(s) at process end.\n"), std::string::npos) << err;
    // Must be checked before the gate is opened. It shows that the sweep, though it reports the
    // lane as killed, returned while the thread was still alive.
    EXPECT_FALSE(still_running(lane).empty()) << "the stuck lane still runs";
    // The lane's loop only tests whether the file exists, so its content does not matter. The
    // temporary stream creates and closes it in this one statement.
    std::ofstream(gate).put('\n');
    bool ended = false;
    for (int i = 0; i < 12000 && !ended; ++i) {
        ended = still_running(lane).empty();
        if (!ended)
            usleep(5000);
    }
    EXPECT_TRUE(ended) << "and unwinds once its call returns";
}

TEST(Sweep, LanesThatEndInTimeAreNotKilled)
{
    // The counterpart of the test with the busy lane: this one blocks in a receive, which a cancel
    // request wakes, so it ends well within the 5 seconds. The script waits for "up" first, so
    // that there is a running lane for the sweep to deal with.
    Script s;
    ASSERT_EQ(s.run(R"(
        lanes = require 'lanes.core'
        lanes.configure(1, nil, 5)
        l = lanes.linda()
        lanes.thread_new(function(l) l:send("up", 1) ; l:receive("never") end, "*", nil, nil, nil, nil, nil, nil, l)
        assert(l:receive(60, "up"))
    )"), "");
    tamtest::Capture sweep(std::cerr);
    s.close();
    EXPECT_EQ(sweep.text().find("Killed"), std::string::npos) << sweep.text();
}

TEST(Sweep, LanesOfAnotherUniverseKeepRunning)
{
    Script a;
    Script b;
    // Universe a gets a lane of its own that is finished and collected, so its sweep has nothing
    // to do and any output would have to come from b's lane.
    ASSERT_EQ(a.run(configured("h = lane(function() end) ; h:join() ; h = nil ; collectgarbage()")), "");
    // B's lane runs on with nobody holding its handle: it is listed for the
    // sweep, but for B's sweep only.
    ASSERT_EQ(b.run(configured(R"(
        l = lanes.linda()
        lane(function(l) l:send("up", 1) ; local _, v = l:receive("go") ; l:send("back", v) end, l)
        assert(l:receive(60, "up"))
        collectgarbage() collectgarbage()
    )")), "");
    ASSERT_EQ(lanes::selfdestruct_count(lua_getlanesstate(b.state())), 1);
    {
        tamtest::Capture sweep(std::cerr);
        a.close();
        EXPECT_EQ(sweep.text(), "");
    }
    // Proves that b's lane was neither cancelled nor killed: it must still be waiting for "go" and
    // send the same value back. Had a's sweep reached it, the receive would time out and out would
    // be nil.
    ASSERT_EQ(b.run("l:send('go', 'still here') ; out = select(2, l:receive(60, 'back'))"), "");
    EXPECT_EQ(b.global("out"), "still here");
}

} // namespace
