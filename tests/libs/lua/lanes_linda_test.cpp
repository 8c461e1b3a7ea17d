// Lindas driven from Lua: their methods, limits, timeouts and keys; lindas
// crossing states and lindas; the keeper states behind them; two threads
// exchanging values through one linda.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "libs/lua/lanes_keeper.h"
#include "lanes_test_support.h"

using namespace lanes;
using lanestest::lane_state;
using lanestest::run;
using lanestest::State;

namespace {

// Two keepers, so that lindas map to different keeper states.
class LindaTest : public ::testing::Test {
protected:
    // create_keepers() answers with an error text, so an empty string means that it succeeded. The
    // number two matters to the test that collects a linda under another keeper's lock: it needs
    // two lindas that belong to different keepers and could not find such a pair if there were
    // one.
    void SetUp() override { ASSERT_EQ(create_keepers(2, nullptr), ""); }

    // A state with every library and the function linda().
    static State linda_state()
    {
        State L = lane_state("*");
        lua_register(L.get(), "linda", &lanes::linda);
        // The lambda captures nothing, which lets it convert to the plain function pointer that
        // Lua takes. Scripts call now() before and after a timed operation to prove that it really
        // blocked.
        lua_pushcfunction(L.get(), [](lua_State *L) -> int {
            lua_pushnumber(L, now_secs());
            return 1;
        });
        lua_setglobal(L.get(), "now");
        return L;
    }

    // Copies the global `name` of one state into another under the same name.
    static void share(lua_State *from, lua_State *to, const char *name)
    {
        // The value is fetched by name on one side and stored under the same name on the other, so
        // both states must be idle while this runs: a Lua state may be used by one thread at a
        // time. ASSERT_EQ returns from this helper only, so a failed copy marks the test as failed
        // and the caller goes on.
        lua_getglobal(from, name);
        ASSERT_EQ(move_values(from, to, 1, nullptr), COPY_OK);
        lua_setglobal(to, name);
    }

    // Asks each keeper's lock in turn. Tests call it after operations that raised an error,
    // because an error that left with a lock still held would block the next operation on
    // whichever linda maps to that keeper.
    static bool any_keeper_held()
    {
        for (int i = 0; i < keeper_count(); ++i)
            if (holds_mutex(&keeper_at(i)->lock))
                return true;
        return false;
    }
};

} // namespace

// A send is all or nothing: with a limit of 2, sending three values returns false and the count
// stays 0, while a limit of 3 takes them all. The fourth value then waits its 0.05 seconds and is
// refused, until a limit of -1 lifts the bound. The checks accept 0.04 seconds, which leaves a
// margin for clock and timer rounding.
TEST_F(LindaTest, SendAndReceiveKeepOrderLimitsAndNils)
{
    State L = linda_state();
    // run() returns the error text of the chunk, so comparing it with an empty string makes a
    // failing assert in the script show up in the test's output with its message. The chunk's
    // asserts are the real checks, and they depend on each other's leftovers in the queues.
    EXPECT_EQ(run(L.get(), R"(
        local l = linda("queues")
        assert(l:send("k", 1, 2, 3) == true)
        local k, v = l:receive(0, "k")
        assert(k == "k" and v == 1)
        assert(select(2, l:receive("k")) == 2)

        -- a send never stores part of its values
        l:limit("q", 2)
        assert(l:send(0, "q", 1, 2, 3) == false)
        assert(l:count("q") == 0)
        l:limit("q", 3)
        assert(l:send(0, "q", 1, 2, 3) == true)
        assert(l:count("q") == 3)
        local t0 = now()
        assert(l:send(0.05, "q", 4) == false)
        assert(now() - t0 >= 0.04)
        l:limit("q", -1)
        assert(l:send(0, "q", 4) == true)

        -- nil is queued like any value
        assert(l:send("n", nil, "x", nil) == true)
        assert(l:count("n") == 3)
        assert(select("#", l:get("n")) == 1 and l:get("n") == nil)
        k, v = l:receive("n")
        assert(k == "n" and v == nil)
        assert(l:get("n") == "x")
        l:receive("n")
        assert(select("#", l:get("n")) == 1 and l:get("n") == nil)
        l:receive("n")
        assert(select("#", l:get("n")) == 0)

        -- the first key in the order given that has a value
        l:send("b", "from b")
        k, v = l:receive(0, "a", "b")
        assert(k == "b" and v == "from b")
        assert(select("#", l:receive(0, "a", "b")) == 0)
        t0 = now()
        assert(select("#", l:receive(0.05, "a")) == 0)
        assert(now() - t0 >= 0.04)

        -- keys of every kind, and values that are tables and functions
        l:send(true, {x = {1, 2}}) ; l:send(nil, 1.5, string.format) ; l:send(l:deep(), l)
        assert(select(2, l:receive(true)).x[2] == 2)
        assert(select(2, l:receive(nil, 1.5)) == string.format)
        assert(select(2, l:receive(l:deep())) == l)
    )"), "");
}

// A batched receive returns the key and then the values, so three queued values with min 2 and max
// 5 give four results. With one value queued the minimum is not met: nothing is returned and the
// value stays. Leaving out the maximum makes it equal to the minimum: of 1, 2, 3, 4 a call with 2
// takes 1 and 2, and the last call finds 3 at the front.
TEST_F(LindaTest, BatchedReceiveTakesBetweenMinAndMax)
{
    State L = linda_state();
    EXPECT_EQ(run(L.get(), R"(
        local l = linda()
        l:send("k", 1, 2, 3)
        local r = {l:receive(0, l.batched, "k", 2, 5)}
        assert(#r == 4 and r[1] == "k" and r[2] == 1 and r[4] == 3)
        l:send("k", 1)
        assert(select("#", l:receive(0, l.batched, "k", 2, 5)) == 0)
        assert(l:count("k") == 1)
        l:send("k", 2, 3, 4)
        r = {l:receive(l.batched, "k", 2)}
        assert(#r == 3 and r[2] == 1 and r[3] == 2)
        assert(l:count("k") == 2)
        local ok, err = pcall(l.receive, l, 0, l.batched, "k", 3, 2)
        assert(not ok and err == "batched min/max error", err)
        -- the marker is compared by value
        r = {l:receive(0, "270e6c9d-280f-4983-8fee-a7ecdda01475", "k", 1, 1)}
        assert(#r == 2 and r[2] == 3)
    )"), "");
}

// set() replaces the whole queue by one value and drops the limit, so two more values fit after a
// limit of 1. A set() without a value removes the key, which count() reports as nil, whereas a key
// that was merely emptied, or that only got a limit, counts 0. The shape of the answer follows the
// arguments: one key gives a number or nil, no key or several give a table.
TEST_F(LindaTest, SetGetCountAndLimit)
{
    State L = linda_state();
    EXPECT_EQ(run(L.get(), R"(
        local l = linda()
        l:limit("s", 1)
        l:send("s", 1)
        l:set("s", 9)
        assert(l:count("s") == 1 and l:get("s") == 9)
        assert(l:send(0, "s", 10, 11) == true, "set removes the limit")
        l:set("s")
        assert(l:count("s") == nil)
        assert(select("#", l:get("s")) == 0)

        l:send("a", 1) ; l:receive("a") ; l:send("b", 1, 2) ; l:limit("c", 5) ; l:set("d", false)
        local all = l:count()
        assert(all.a == 0 and all.b == 2 and all.c == 0 and all.d == 1 and all.s == nil)
        local some = l:count("a", "b", "zz")
        assert(some.a == 0 and some.b == 2 and some.zz == nil)
        assert(l:count("zz") == nil)
        assert(l:count("b") == 2)
    )"), "");
}

TEST_F(LindaTest, ArgumentErrors)
{
    State L = linda_state();
    ASSERT_EQ(run(L.get(), "l = linda('checked')"), "");
    // Argument numbers in the messages count the linda itself as the first. In l:send({}, 1) the
    // bad key is therefore #2, and in l:send(0, print, 1) the timeout moves it to #3. In l:send(1,
    // 'k') the number is taken as the timeout, which leaves a key with no data.
    struct Case {
        const char *call;
        const char *message; // contained in the error
    } cases[] = {
        {"l:send({}, 1)", "argument #2: invalid key type (not a boolean, string, number or light userdata)"},
        {"l:send(0, print, 1)", "argument #3: invalid key type (not a boolean, string, number or light userdata)"},
        {"l:receive(0, 'a', {})", "argument #4: invalid key type (not a boolean, string, number or light userdata)"},
        {"l:get()", "argument #2: invalid key type"},
        {"l:count('a', {})", "argument #3: invalid key type"},
        {"l:send('k')", "no data to send"},
        {"l:send(1, 'k')", "no data to send"},
        {"l:set('k', 1, 2)", "too many arguments"},
        {"l:limit('k')", "wrong number of arguments"},
        {"l:limit('k', 1, 2)", "wrong number of arguments"},
        {"l:limit('k', 'x')", "number expected, got string"},
        {"l:limit({}, 1)", "argument #2: invalid key type"},
        {"linda('a', 'b')", "too many arguments"},
        {"linda(5)", "string expected, got number"},
        {"l.send({}, 'k', 1)", "expected a linda object!"},
        {"l.deep(5)", "expected a linda object!"},
        {"l:send('k', coroutine.create(print))", "tried to copy unsupported types"},
        {"l:send('k', {coroutine.create(print)})", "Unable to copy over type 'thread' (in table)"},
        {"l:set('k', coroutine.create(print))", "tried to copy unsupported types"},
        {"return l .. {}", "attempt to concatenate a table value"},
    };
    // The cases run one after the other on the same linda, and SCOPED_TRACE adds the call to each
    // failure message. A new case must not store anything under 'k', because the check after the
    // loop covers them all together.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        std::string error = run(L.get(), c.call);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(any_keeper_held()) << "errors are raised once the keeper is released";
    }
    // A nil count says that the key never came into being, which is stronger than an empty queue.
    // The send with a zero timeout then shows that the linda still works after all those errors.
    EXPECT_EQ(run(L.get(), "assert(l:count('k') == nil and l:send(0, 'k', 1))"), "") << "nothing was stored";
}

// The string "5" converts to a number and so becomes the timeout; the key is "k", and nothing is
// counted under "5". A nil in that slot means that no timeout is given and is skipped too. A
// number can therefore serve as a key only when something stands in the timeout's place, as in
// l:send(nil, 1.5, value).
TEST_F(LindaTest, SlotTwoIsATimeoutOnlyWhenItReadsAsANumber)
{
    State L = linda_state();
    EXPECT_EQ(run(L.get(), R"(
        local l = linda()
        assert(l:send("5", "k", "v") == true)
        assert(l:count("5") == nil and l:count("k") == 1)
        assert(l:send(nil, "k", "w") == true)
        assert(l:count("k") == 2)
        local k, v = l:receive("0", "k")
        assert(k == "k" and v == "v")
        local t0 = now()
        assert(select("#", l:receive("0.05", "none")) == 0 and now() - t0 >= 0.04)
    )"), "");
}

// The text is cut to 31 characters with its prefix: 7 for "Linda: " and the first 24 of the name,
// which ends at "charact". An empty name counts as no name, so such a linda shows an address.
// getmetatable() gives the string "Linda" instead of the table, which keeps scripts from changing
// the metatable by accident.
TEST_F(LindaTest, TextAndMetatable)
{
    State L = linda_state();
    EXPECT_EQ(run(L.get(), R"(
        local named = linda("a name of thirty characters..")
        assert(tostring(named) == "Linda: a name of thirty charact", tostring(named))
        assert(("<" .. named) == "<Linda: a name of thirty charact")
        assert((named .. 1) == "Linda: a name of thirty charact1")
        local unnamed = linda()
        assert(tostring(unnamed):match("^Linda: 0x%x+$"), tostring(unnamed))
        assert((named .. unnamed) == tostring(named) .. tostring(unnamed))
        assert(tostring(linda("")):match("^Linda: 0x"))
        assert(getmetatable(named) == "Linda")
        assert(named.batched == "270e6c9d-280f-4983-8fee-a7ecdda01475")
        assert(type(named:deep()) == "userdata" and named:deep() ~= unnamed:deep())
    )"), "");
    // debug.getmetatable() ignores that protection, and this is how the script gets hold of
    // __concat itself. The .. operator would not call it for two plain tables, so the branch for
    // two operands that are not lindas can be reached only by a direct call.
    std::string error = run(L.get(), "local mt = debug.getmetatable(linda()); return mt.__concat({}, {})");
    EXPECT_EQ(error, "internal error: linda_concat called on non-Linda");
}

// Positions in the dump are absolute. After 1, nil, 3 are sent and one is received, first is 2,
// count is 2 and slot 1 is empty. The queued nil appears as a userdata, since a Lua table cannot
// hold nil as a value. A key that has only a limit is listed with an empty fifo, and a dump of
// something that is not a linda returns no values.
TEST_F(LindaTest, DumpShowsTheStorageAndReleasesTheKeeper)
{
    State L = linda_state();
    EXPECT_EQ(run(L.get(), R"(
        local l = linda()
        assert(select("#", l:dump()) == 0)
        assert(select("#", l.dump(5)) == 0)
        l:send("k", 1, nil, 3) ; l:receive("k") ; l:limit("k", 7) ; l:limit("other", 1)
        local d = l:dump()
        assert(d.k.first == 2 and d.k.count == 2 and d.k.limit == 7, d.k.first)
        assert(d.k.fifo[1] == nil and type(d.k.fifo[2]) == "userdata" and d.k.fifo[3] == 3)
        assert(d.other.count == 0 and d.other.limit == 1 and next(d.other.fifo) == nil)
        assert(getmetatable(l).__towatch == nil) -- protected
        assert(debug.getmetatable(l).__towatch == l.dump)
    )"), "");
    EXPECT_FALSE(any_keeper_held());
}

TEST_F(LindaTest, ALindaSentThroughALindaLivesUntilItsLastProxyGoes)
{
    State a = linda_state();
    State b = linda_state();
    ASSERT_EQ(run(a.get(), "carrier = linda('carrier'); passenger = linda('passenger')"), "");
    share(a.get(), b.get(), "carrier");
    // Despite its name this returns the prelude, not a count. The value can be popped before the
    // pointer is used because the global still refers to the proxy.
    auto refcount = [](lua_State *L) {
        lua_getglobal(L, "passenger");
        prelude *p = prelude_of(L, &linda_idfunc, -1);
        lua_pop(L, 1);
        return p;
    };
    // p is a bare pointer that holds no count of its own, so it may be read only while some proxy
    // lives. The count goes 1 for a's global, 2 with the copy in the keeper, 3 with b's copy, 2
    // once the keeper collects and 1 once a lets go.
    prelude *p = refcount(a.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->refcount, 1);

    ASSERT_EQ(run(a.get(), "carrier:send('x', passenger) ; passenger:send('k', 'inside')"), "");
    EXPECT_EQ(p->refcount, 2) << "the carrier's keeper state holds a proxy";
    ASSERT_EQ(run(b.get(), "local _ ; _, passenger = carrier:receive('x')"), "");
    EXPECT_EQ(p->refcount, 3);
    EXPECT_EQ(refcount(b.get()), p);

    // The keeper drops its proxy when it collects.
    lua_getglobal(a.get(), "carrier");
    auto *carrier = static_cast<linda_record *>(deep_of(a.get(), &linda_idfunc, -1));
    lua_pop(a.get(), 1);
    // keeper_for() returns the keeper with its lock taken, and release_keeper() must follow. The
    // collection runs between the two because the keeper's Lua state is shared by every thread
    // that uses its lindas. The received value has left the queue, but its proxy remains as
    // garbage in that state until this collection.
    keeper *k = keeper_for(carrier);
    ASSERT_NE(k, nullptr);
    lua_gc(k->L, LUA_GCCOLLECT, 0);
    release_keeper(k);
    EXPECT_EQ(p->refcount, 2);

    ASSERT_EQ(run(a.get(), "passenger = nil ; collectgarbage() ; collectgarbage()"), "");
    EXPECT_EQ(p->refcount, 1);
    EXPECT_EQ(run(b.get(), "assert(select(2, passenger:receive(0, 'k')) == 'inside')"), "")
        << "still alive through its last proxy";
    // This removes the last proxy, so p must not be read from here on. What can still be checked
    // is that the clean-up left no keeper locked.
    ASSERT_EQ(run(b.get(), "passenger = nil ; collectgarbage() ; collectgarbage()"), "");
    EXPECT_FALSE(any_keeper_held());
}

// Of 100 values one is taken, then 40 more, so 42 is at the front with 59 left; sending 101 and
// 102 makes 61. Slots below the front must be empty and the one after 102 unused. Draining the
// queue does not start the numbering again: the next value lands in slot 103.
TEST_F(LindaTest, LongQueuesKeepTheirOrder)
{
    State L = linda_state();
    EXPECT_EQ(run(L.get(), R"(
        local l = linda()
        for i = 1, 100 do l:send("k", i) end
        local expect = 1
        local function take(key, ...)
            assert(key == "k")
            for i = 1, select("#", ...) do
                assert(select(i, ...) == expect, tostring(select(i, ...)) .. " for " .. expect)
                expect = expect + 1
            end
        end
        take(l:receive("k"))
        take(l:receive(l.batched, "k", 40))
        l:send("k", 101, 102)
        local d = l:dump()
        assert(d.k.first == 42 and d.k.count == 61, d.k.first .. " " .. d.k.count)
        assert(d.k.fifo[41] == nil and d.k.fifo[42] == 42 and d.k.fifo[102] == 102 and d.k.fifo[103] == nil)
        assert(l:get("k") == 42)
        take(l:receive(l.batched, "k", 61))
        assert(expect == 103 and l:count("k") == 0 and l:get("k") == nil)
        l:send("k", "again")
        assert(l:get("k") == "again" and l:dump().k.first == 103)
    )"), "");
}

// A library function crosses states by its name, which the receiving state looks up among its own
// functions. The failure thus appears at the receiver, after the sender has succeeded, and the
// value must go back to the front of the queue so that it is neither lost nor out of order.
TEST_F(LindaTest, AValueTheReceiverCannotTakeStaysQueued)
{
    State a = linda_state();
    State b = lane_state("table"); // no os library
    lua_register(b.get(), "linda", &lanes::linda);
    ASSERT_EQ(run(a.get(), "l = linda() ; l:send('k', os.time, 'next')"), "");
    share(a.get(), b.get(), "l");
    EXPECT_EQ(run(b.get(), "l:receive('k')"), "function os.time not found in destination transfer database.");
    EXPECT_EQ(run(a.get(), "assert(l:count('k') == 2 and l:get('k') == os.time)"), "");
    // Also when the values before it were taken and it goes back inside
    // the queue's storage, and for a batched receive.
    ASSERT_EQ(run(a.get(), "l:set('k') ; for i = 1, 40 do l:send('k', i) end ; l:send('k', os.time, 'last')"
                           "for i = 1, 40 do assert(select(2, l:receive('k')) == i) end"), "");
    // Forty of the 42 values are gone, so os.time sits in slot 41 and 'last' in slot 42. The batch
    // asks for both and fails on the first. Neither may be lost, and first must be 41 again.
    EXPECT_EQ(run(b.get(), "l:receive(l.batched, 'k', 2)"), "function os.time not found in destination transfer database.");
    EXPECT_EQ(run(a.get(), "assert(l:count('k') == 2 and l:get('k') == os.time and l:dump().k.first == 41)"), "");
    EXPECT_FALSE(any_keeper_held());
}

TEST_F(LindaTest, LindasAreSharedAcrossStatesAndKeepers)
{
    State a = linda_state();
    State b = linda_state();
    ASSERT_EQ(run(a.get(), "lindas = {} for i = 1, 8 do lindas[i] = linda(tostring(i)) end"), "");
    share(a.get(), b.get(), "lindas");
    // Each send is finished before b starts to receive, and that is why b can use a timeout of 0.
    // A value that went to the wrong linda would show up here as a wrong number or a missing one.
    EXPECT_EQ(run(a.get(), "for i, l in ipairs(lindas) do l:send('k', i) end"), "");
    EXPECT_EQ(run(b.get(), R"(
        for i, l in ipairs(lindas) do
            assert(select(2, l:receive(0, 'k')) == i)
            assert(tostring(l) == "Linda: " .. i)
        end
    )"), "");
    // deep() gives the same record in every state.
    ASSERT_EQ(run(a.get(), "return lindas[3]:deep()"), "");
    ASSERT_EQ(run(b.get(), "return lindas[3]:deep()"), "");
    // run() leaves the values that a chunk returns on the state's stack, where they are read at
    // the top. Each state has its own proxy userdata, so comparing proxies would prove nothing;
    // the equal address is that of the shared record.
    EXPECT_EQ(lua_touserdata(a.get(), -1), lua_touserdata(b.get(), -1));
}

TEST_F(LindaTest, ALindaCollectedUnderAnotherKeepersLockIsClearedAfterItsRelease)
{
    // Taking a second keeper's lock while holding one could deadlock with a
    // thread doing the opposite, so the clean-up waits for the release.
    ASSERT_EQ(keeper_count(), 2);
    State L = linda_state();
    ASSERT_EQ(run(L.get(), "x = linda() ; others = {} for i = 1, 64 do others[i] = linda() end"), "");
    // Evaluates an expression in L and returns the linda's record as a bare pointer. The pop
    // leaves the stack as it was, and it is the Lua variables, not this pointer, that keep the
    // linda alive.
    auto record = [&](const char *expression) {
        EXPECT_EQ(run(L.get(), std::string("return ") + expression), "");
        auto *r = static_cast<linda_record *>(deep_of(L.get(), &linda_idfunc, -1));
        lua_pop(L.get(), 1);
        return r;
    };
    // keeper_for() locks, so the lock is given back at once and only the address is kept for
    // comparison. Skipping the release would leave every keeper looked at in the search below
    // locked.
    auto keeper_of = [](linda_record *r) {
        keeper *k = keeper_for(r);
        release_keeper(k);
        return k;
    };
    linda_record *x = record("x");
    keeper *kx = keeper_of(x);
    int other = 0;
    // Which keeper a linda belongs to follows from its record, so the script cannot ask for a
    // certain one. The test makes 64 and takes the first that is not under x's keeper.
    for (int i = 1; i <= 64 && !other; ++i)
        if (keeper_of(record(("others[" + std::to_string(i) + "]").c_str())) != kx)
            other = i;
    ASSERT_NE(other, 0);
    // Dropping the table leaves the global y as the only holder of that linda, so clearing y later
    // really ends it. The send gives it storage in its keeper, whose disappearance can then be
    // observed.
    ASSERT_EQ(run(L.get(), "y = others[" + std::to_string(other) + "] ; others = nil ; y:send('k', 1)"), "");
    linda_record *y = record("y");
    keeper *ky = keeper_of(y);
    // Tells whether y's keeper still has entries for it. It goes to the keeper directly because by
    // then no proxy is left to call count() on. Counting without keys gives a table: one with an
    // entry for k before the clean-up and an empty one after it. It takes ky's lock even while kx
    // is held, which cannot deadlock here as no other thread in this test takes keeper locks.
    auto storage = [&] {
        lock_mutex(&ky->lock);
        std::string error;
        int n = run_in_keeper(ky->L, &keeper_op_count, L.get(), y, 0, &error);
        unlock_mutex(&ky->lock);
        EXPECT_EQ(n, 1);
        lua_setglobal(L.get(), "stored");
        return run(L.get(), "return next(stored) ~= nil") == "" && lua_toboolean(L.get(), -1);
    };
    ASSERT_TRUE(storage());

    // From here until release_keeper(kx) this thread holds x's keeper. Collecting y in between
    // asks for a clean-up in the other keeper, which has to be postponed. Nothing but the release
    // stands between the two storage() checks, so it is the release that carries out the postponed
    // work.
    ASSERT_EQ(keeper_for(x), kx);
    ASSERT_EQ(run(L.get(), "y = nil ; collectgarbage() ; collectgarbage()"), "");
    EXPECT_TRUE(storage()) << "not cleared while another keeper is held";
    release_keeper(kx);
    EXPECT_FALSE(storage()) << "cleared once it is released";
    EXPECT_FALSE(any_keeper_held());
}

TEST_F(LindaTest, RequireInKeepersLoadsTheModuleInEveryKeeper)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("lanes_keepers_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The stream is a temporary and closes at the end of the statement, so the module is fully
    // written before a keeper tries to load it. The process id in the folder's name keeps test
    // processes that run at the same time apart.
    std::ofstream(dir / "keepermod.lua") << "return {answer = 42}\n";
    State L = linda_state();
    ASSERT_EQ(run(L.get(), "package.path = '" + (dir / "?.lua").string() + "'"), "");

    // The module's name is passed on top of L's stack. Only L had its package.path changed, so the
    // keepers can find the module only if L's search path is applied to them.
    lua_pushliteral(L.get(), "keepermod");
    require_in_keepers(L.get());
    for (int i = 0; i < keeper_count(); ++i) {
        keeper *k = keeper_at(i);
        lock_mutex(&k->lock);
        EXPECT_EQ(run(k->L, "assert(package.loaded.keepermod.answer == 42)"), "");
        EXPECT_EQ(run(k->L, "assert(decoda_name == 'Keeper #" + std::to_string(i + 1) + "')"), "");
        unlock_mutex(&k->lock);
    }

    // A failing require is raised as a Lua error. It is wrapped in a C function and run by
    // lua_pcall() because an error outside a protected call would end the process.
    lua_pushcfunction(L.get(), [](lua_State *L) -> int {
        lua_pushliteral(L, "no_such_module");
        require_in_keepers(L);
        return 0;
    });
    ASSERT_NE(lua_pcall(L.get(), 0, 0, 0), LUA_OK);
    std::string error = lua_tostring(L.get(), -1);
    EXPECT_EQ(error.rfind("error requiring 'no_such_module' in keeper state: module 'no_such_module' not found:", 0), 0u)
        << error;
    EXPECT_FALSE(any_keeper_held());
    fs::remove_all(dir);
}

// ---- Across threads

namespace {

// One Lua state with the code that a thread runs in it. The test may touch the state before
// start() and after join(), but in general not in between. The thread gets the object's address,
// so the object must stay in place until it is joined. The initial text of error makes a thread
// that never ran differ from one that succeeded.
struct LaneThread {
    explicit LaneThread(State state) : L(std::move(state)) {}
    State L;
    std::string code;
    std::string error = "(not run)";
    Thread thread;

    static void *body(void *p)
    {
        auto *self = static_cast<LaneThread *>(p);
        self->error = run(self->L.get(), self->code);
        return nullptr;
    }
    void start() { ASSERT_EQ(start_thread(&thread, &LaneThread::body, this, 0), 0); }
    bool join(double seconds = 60) { return wait_thread(&thread, seconds); }
};

} // namespace

TEST_F(LindaTest, TwoThreadsExchangeValuesInOrder)
{
    // 100,000 values through a queue of at most 100, so that both sides
    // block and wake each other many times; a few seconds under the
    // sanitizers.
    LaneThread sender(linda_state());
    LaneThread receiver(linda_state());
    ASSERT_EQ(run(sender.L.get(), "l = linda('exchange') ; l:limit('k', 100)"), "");
    share(sender.L.get(), receiver.L.get(), "l");
    // A number and its table are sent in one call, so they enter the queue together or not at all.
    // The "done" key is separate and is not held back by the limit on "k".
    sender.code = R"(
        for i = 1, 100000 do
            if i % 3 == 0 then l:send("k", i, {i}) else l:send("k", i) end
        end
        l:send("done", true)
    )";
    // Only numbers advance the expected value; a table must repeat the number just before it.
    // After 3 the script expects 4, and {3} passes because 3 is 4 - 1. The switch between single
    // and batched receives mixes both paths. The last number, 100000, is no multiple of 3 and has
    // no table after it, so the loop can end on it and still find the queue empty.
    receiver.code = R"(
        local expected = 1
        while expected <= 100000 do
            local r
            if expected % 2 == 0 then
                r = {l:receive(l.batched, "k", 1, 50)}
            else
                r = {l:receive("k")}
            end
            for j = 2, #r do
                local v = r[j]
                if type(v) == "table" then
                    assert(v[1] == expected - 1, "table out of order")
                else
                    assert(v == expected, "expected " .. expected .. ", got " .. tostring(v))
                    expected = expected + 1
                end
            end
        end
        assert(l:receive("done") == "done")
        assert(l:count("k") == 0)
    )";
    receiver.start();
    sender.start();
    EXPECT_TRUE(sender.join());
    EXPECT_TRUE(receiver.join());
    EXPECT_EQ(sender.error, "");
    EXPECT_EQ(receiver.error, "");
}

TEST_F(LindaTest, AWaitingLaneRecordsItsWaitAndWakesOnCancel)
{
    LaneThread lane(linda_state());
    // This makes the thread pass for a lane: the linda code finds the record in the registry under
    // lane_self_key(), reports its status there and looks there for a cancel request. The test
    // plays the part of the lane's owner.
    lane_record record;
    record.status.store(RUNNING);
    lua_pushlightuserdata(lane.L.get(), lane_self_key());
    lua_pushlightuserdata(lane.L.get(), &record);
    lua_rawset(lane.L.get(), LUA_REGISTRYINDEX);
    lua_register(lane.L.get(), "is_cancel", [](lua_State *L) -> int {
        lua_pushboolean(L, lua_touserdata(L, 1) == cancel_error());
        return 1;
    });
    ASSERT_EQ(run(lane.L.get(), "l = linda('waits')"), "");
    // Looked up before the lane runs: a waiting lane still uses its state
    // each time it looks at its cancel flag.
    lua_getglobal(lane.L.get(), "l");
    auto *waited = static_cast<linda_record *>(deep_of(lane.L.get(), &linda_idfunc, -1));
    lua_pop(lane.L.get(), 1);
    ASSERT_NE(waited, nullptr);
    lane.code = R"(
        local ok, err = pcall(l.receive, l, "never")
        assert(not ok and is_cancel(err), tostring(err))
    )";
    lane.start();
    // Polls for up to a minute, 60000 times one millisecond. waiting_on is read only after the
    // status says WAITING, so the lane must have set it by then. A receive waits for data to
    // arrive, hence the linda's write_signal.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 60000 && record.status.load() != WAITING; ++i)
            usleep(1000);
        return record.status.load() == WAITING;
    }());
    EXPECT_EQ(record.waiting_on.load(), &waited->write_signal);

    // As a cancel request does it: flag, then wake without the keeper lock.
    record.cancel_requested.store(1);
    // The order matters: a lane woken before the flag is set would find no request and go back to
    // a wait that has no timeout.
    wake_all(record.waiting_on.load());
    EXPECT_TRUE(lane.join(60));
    EXPECT_EQ(lane.error, "");
    // After the wait both fields are back to their idle values. A stale waiting_on would make a
    // later cancel wake a signal that the lane no longer waits on, perhaps one of a linda that is
    // gone.
    EXPECT_EQ(record.status.load(), RUNNING);
    EXPECT_EQ(record.waiting_on.load(), nullptr);
}

TEST(LindaKeepersDeathTest, LindasOutlivingTheKeepersAreFreedQuietly)
{
    // The "threadsafe" style runs the test program afresh for the child instead of going on from a
    // fork of a process that may have threads. Each step has its own exit code, from 2 to 5, so a
    // failure tells which one went wrong. L is closed last, when its linda has no keeper to be
    // cleared from, and that must not crash.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        if (!create_keepers(1, nullptr).empty())
            _exit(2);
        State L = lane_state("*");
        lua_register(L.get(), "linda", &lanes::linda);
        if (!run(L.get(), "l = linda() ; l:send('k', 1)").empty())
            _exit(3);
        close_keeper_states();
        if (keeper_count() != 0)
            _exit(4);
        std::string error = run(L.get(), "l:send('k', 2)");
        if (error.find("no keeper states") == std::string::npos)
            _exit(5);
        L.reset();
        _exit(0);
    }, ::testing::ExitedWithCode(0), "");
}
