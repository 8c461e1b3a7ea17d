// Copying values from one script state into another: tables keep their
// shape and metatables, functions are rebuilt with their upvalues, C
// functions are found again by name; deep userdata shares one object
// through a proxy per state; new lane states and the serialized require.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lanes_test_support.h"

using namespace lanes;
using lanestest::lane_state;
using lanestest::run;
using lanestest::State;

namespace {

// Runs `source` in `from`, copies its one result into `to` as the global v.
// Returns the copy's error text ("" when it copied).
std::string copy_result(lua_State *from, lua_State *to, const std::string &source)
{
    // On success the script's result stays on top of the source stack, which is where copy_values
    // takes it from.
    std::string error = run(from, source);
    if (!error.empty())
        return "source failed: " + error;
    const int top = lua_gettop(to);
    int rc = copy_values(from, to, 1, &error);
    // copy_values leaves its source values in place, so the result is popped here whether or not
    // the copy worked.
    lua_pop(from, 1);
    if (rc != COPY_OK) {
        EXPECT_EQ(lua_gettop(to), top) << "a failed copy leaves the destination as it was";
        // Error text is used just for COPY_FAILED. Another status becomes "status N", so an
        // unexpected one shows up in the caller's comparison.
        return rc == COPY_FAILED ? error : "status " + std::to_string(rc);
    }
    EXPECT_EQ(lua_gettop(to), top + 1);
    lua_setglobal(to, "v");
    return {};
}

// Copies the result of `source`, then expects either `error` from the copy
// or `check` to run in the destination.
void expect_copy(lua_State *from, lua_State *to, const char *source, const char *check, const char *error)
{
    // A null `error` means the copy must succeed and `check` is run. Otherwise `check` is not used
    // and may be null.
    std::string copied = copy_result(from, to, source);
    if (error) {
        EXPECT_EQ(copied, error);
        return;
    }
    ASSERT_EQ(copied, "");
    EXPECT_EQ(run(to, check), "");
}

// The value 42 lets a test see that the function found by name in the destination really runs
// there.
int late_function(lua_State *L)
{
    lua_pushinteger(L, 42);
    return 1;
}

// Both states can open the module with this same opener, which gives them the same C function
// under the same name, "onlyhere.answer".
int open_only_here(lua_State *L)
{
    static const luaL_Reg functions[] = {{"answer", &late_function}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

} // namespace

TEST(LanesCopy, ValuesCrossAsTheirTypesSay)
{
    struct Case {
        const char *what;
        const char *source; // run in the source state, returns one value
        const char *check;  // run in the destination, v is the copy; "" or an error
        const char *error;  // the copy's error instead
    };
    // Each row gives either a check or an error, with the other one null. The recursive rows mark
    // a boundary: a function that is its own upvalue is rebuilt, so v(4) gives 4+3+2+1+0 = 10,
    // while two functions that hold each other are refused.
    const Case cases[] = {
        {"table containing itself", "local t = {1}; t.self = t; return t",
         "assert(v.self == v and v[1] == 1)", nullptr},
        {"two keys sharing a sub-table", "local s = {x = 1}; return {a = s, b = s, c = {x = 1}}",
         "assert(v.a == v.b and v.a ~= v.c and v.a.x == 1)", nullptr},
        {"function and table keys are dropped", "return {[print] = 1, [{}] = 2, x = 3}",
         "local n = 0; for _ in pairs(v) do n = n + 1 end; assert(n == 1 and v.x == 3)", nullptr},
        {"number and boolean keys", "return {[1.5] = 'a', [true] = 'b', [false] = 'c', [-2] = 'd'}",
         "assert(v[1.5] == 'a' and v[true] == 'b' and v[false] == 'c' and v[-2] == 'd')", nullptr},
        {"string with zero bytes", "return 'a\\0b\\0'", "assert(v == 'a\\0b\\0' and #v == 4)", nullptr},
        {"number", "return -0.125", "assert(v == -0.125)", nullptr},
        {"nil inside a table stays absent", "return {1, nil, 3}", "assert(v[1] == 1 and v[2] == nil and v[3] == 3)", nullptr},
        {"coroutine in a table", "return {co = coroutine.create(print)}", nullptr,
         "Unable to copy over type 'thread' (in table)"},
        {"coroutine in a metatable", "return setmetatable({}, {co = coroutine.create(print)})", nullptr,
         "Unable to copy over type 'thread' (in metatable)"},
        {"recursive local function",
         "local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end return sum",
         "assert(v(4) == 10)", nullptr},
        {"mutually recursive functions",
         "local f, g; function f(n) return g(n) end; function g(n) return f(n) end; return f", nullptr,
         "Recursive use of upvalues; cannot copy the function"},
        {"closure with a table upvalue", "local t = {n = 2}; return function(x) return t.n * x end",
         "assert(v(21) == 42)", nullptr},
        {"upvalue that cannot be copied", "local co = coroutine.create(print); return function() return co end",
         nullptr, "Cannot copy upvalue type 'thread'"},
        {"a function uses the globals of its new state",
         "marker = 'source'; return function() return marker, string.upper('x') end",
         "marker = 'destination'; local m, x = v(); assert(m == 'destination' and x == 'X')", nullptr},
        {"print crosses as the destination's print", "return print", "assert(v == print)", nullptr},
        {"library function", "return {f = string.format, g = table.concat}",
         "assert(v.f == string.format and v.g == table.concat)", nullptr},
        {"metatable and its functions",
         "local mt = {__index = function(t, k) return k .. '!' end, __tostring = tostring}; return setmetatable({}, mt)",
         "assert(v.hi == 'hi!' and getmetatable(v).__tostring == tostring)", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh states for each row keep globals such as `marker`, and anything an earlier copy
        // left behind, out of the next row.
        State from = lane_state("*");
        State to = lane_state("*");
        expect_copy(from.get(), to.get(), c.source, c.check, c.error);
    }
}

// A C function crosses in two steps, and each has its own error: the source must have a name for
// the function, and the destination must have a function under that name. The test fails the
// second step, makes it succeed, then fails the first.
TEST(LanesCopy, CFunctionsCrossOnlyWhenBothStatesKnowThem)
{
    State from = lane_state("*");
    State to = lane_state("*");
    luaL_requiref(from.get(), "onlyhere", &open_only_here, 1);
    // luaL_requiref leaves the module on the stack. It is popped so that the stack depths
    // copy_result checks start out clean.
    lua_pop(from.get(), 1);
    EXPECT_EQ(copy_result(from.get(), to.get(), "return onlyhere.answer"),
              "function onlyhere.answer not found in destination transfer database.");

    // Once the destination has loaded the module too, the name finds it.
    luaL_requiref(to.get(), "onlyhere", &open_only_here, 1);
    lua_pop(to.get(), 1);
    ASSERT_EQ(copy_result(from.get(), to.get(), "return onlyhere.answer"), "");
    EXPECT_EQ(run(to.get(), "assert(v == onlyhere.answer and v() == 42)"), "");

    // A C function that no library or module of the source holds.
    lua_register(from.get(), "stray", [](lua_State *) -> int { return 0; });
    EXPECT_EQ(copy_result(from.get(), to.get(), "return stray"),
              "function stray not found in origin transfer database.");
}

// The two copies are separate calls, so the match cannot come from bookkeeping kept for one copy.
// The destination has to remember which of its metatables stands for the source's `mt`.
TEST(LanesCopy, OneDestinationMetatableForSeparateCopies)
{
    State from = lane_state("*");
    State to = lane_state("*");
    ASSERT_EQ(run(from.get(), "mt = {__index = {kind = 'shared'}}"), "");
    ASSERT_EQ(copy_result(from.get(), to.get(), "return setmetatable({}, mt)"), "");
    // The first copy is kept as `a`, because the next copy_result overwrites `v`.
    ASSERT_EQ(run(to.get(), "a = v"), "");
    ASSERT_EQ(copy_result(from.get(), to.get(), "return setmetatable({}, mt)"), "");
    EXPECT_EQ(run(to.get(), "assert(a ~= v and getmetatable(a) == getmetatable(v) and v.kind == 'shared')"), "");
}

TEST(LanesCopy, ScalarsAndUserdataCrossUnchanged)
{
    State from = lane_state("*");
    State to = lane_state("*");
    lua_State *F = from.get();
    lua_State *T = to.get();
    int marker = 0;
    lua_pushlightuserdata(F, &marker);
    lua_pushboolean(F, 0);
    lua_pushnumber(F, 1e300);
    // The length is given because the string has a zero byte inside; measured as a C string it
    // would end after "x".
    lua_pushlstring(F, "x\0y", 3);
    lua_pushnil(F);
    // The block stays on the source stack during the comparison, so the collector cannot free it
    // and its address remains valid.
    void *block = lua_newuserdata(F, 16);
    ASSERT_EQ(copy_values(F, T, 6, nullptr), COPY_OK);
    EXPECT_EQ(lua_gettop(F), 6) << "copy_values leaves the source's values";
    ASSERT_EQ(lua_gettop(T), 6);
    EXPECT_EQ(lua_touserdata(T, 1), &marker);
    // The type is checked as well as the value, since nil would also convert to false.
    EXPECT_TRUE(lua_isboolean(T, 2) && !lua_toboolean(T, 2));
    EXPECT_EQ(lua_tonumber(T, 3), 1e300);
    size_t len = 0;
    const char *s = lua_tolstring(T, 4, &len);
    EXPECT_EQ(std::string(s, len), std::string("x\0y", 3));
    EXPECT_TRUE(lua_isnil(T, 5));
    // A block that is not a proxy is only an identity on the other side.
    EXPECT_EQ(lua_type(T, 6), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(T, 6), block);

    lua_settop(T, 0);
    // move_values differs from copy_values in that it removes what it moved: 6 values minus 2
    // leaves 4 in the source.
    EXPECT_EQ(move_values(F, T, 2, nullptr), COPY_OK);
    EXPECT_EQ(lua_gettop(F), 4);
    EXPECT_EQ(lua_gettop(T), 2);
}

// A thread given directly as a value returns COPY_UNSUPPORTED, unlike one inside a table, which
// gives COPY_FAILED with a message. In both failures here the two stacks must keep what they held.
TEST(LanesCopy, TopLevelFailuresAreStatusesNotErrors)
{
    State from = lane_state("*");
    State to = lane_state("*");
    lua_State *F = from.get();
    lua_State *T = to.get();
    // This value lies below anything the copies could push, so finding it alone afterwards shows
    // that nothing partial was left.
    lua_pushinteger(T, 7);
    lua_pushinteger(F, 1);
    // Two values are asked for while the source holds one.
    EXPECT_EQ(copy_values(F, T, 2, nullptr), COPY_TOO_FEW);
    lua_newthread(F);
    // The source now holds the integer and the thread. The integer could cross by itself, but the
    // call gives both or nothing.
    EXPECT_EQ(copy_values(F, T, 2, nullptr), COPY_UNSUPPORTED);
    EXPECT_EQ(lua_gettop(T), 1);
    EXPECT_EQ(lua_tointeger(T, 1), 7);
    EXPECT_EQ(lua_gettop(F), 2);
}

// The limit lies somewhere between 500 levels, which must copy, and 100000, which must be refused.
// The second copy uses the same two states, so it also shows that a refusal leaves them usable.
TEST(LanesCopy, DeeplyNestedValuesAreRefusedNotACrash)
{
    State from = lane_state("*");
    State to = lane_state("*");
    std::string error = copy_result(from.get(), to.get(),
                                    "local t = {} for i = 1, 100000 do t = {t} end return t");
    EXPECT_NE(error.find("nested more than"), std::string::npos) << error;
    ASSERT_EQ(copy_result(from.get(), to.get(), "local t = {} for i = 1, 500 do t = {t} end return t"), "");
}

TEST(LanesStates, NamedLibrariesAreKnownWithoutBecomingGlobals)
{
    State from = lane_state("*");
    struct Case {
        const char *libs;
        const char *source;
        const char *check;
        const char *error;
    };
    // Library names may be separated by commas, spaces or semicolons and may be shortened, as "str
    // tab" shows. Named libraries serve the transfer without becoming globals, while "*" does make
    // them globals. With "string;strx;table" the list stops at "strx": string.format crosses and
    // table.concat does not.
    const Case cases[] = {
        {"table,string", "return {f = string.format, g = table.concat}",
         "assert(table == nil and string == nil and print ~= nil and require == nil);"
         "assert(v.f('%d', 5) == '5' and v.g({1, 2}, '-') == '1-2')", nullptr},
        {"str tab", "return {f = string.format, g = table.concat}", "assert(v.f('%s', 'x') == 'x')", nullptr},
        {"*", "return string.format", "assert(table ~= nil and string ~= nil and v == string.format)", nullptr},
        {"coroutine", "return coroutine.wrap", "assert(coroutine == nil and v(print) ~= nil)", nullptr},
        // A name that stands for no library ends the list.
        {"strx,table", "return table.concat", nullptr, "function table.concat not found in destination transfer database."},
        {"string;strx;table", "return string.format", "assert(v('%d', 1) == '1')", nullptr},
        {"string;strx;table", "return table.concat", nullptr, "function table.concat not found in destination transfer database."},
        {"base", "return string.format", nullptr, "function string.format not found in destination transfer database."},
    };
    // The source state is shared because just the destination's library list changes from row to
    // row.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.libs) + ": " + c.source);
        State to = lane_state(c.libs);
        expect_copy(from.get(), to.get(), c.source, c.check, c.error);
    }

    std::string error;
    // new_lane_state returns a raw pointer that the caller owns. This one is closed by hand below,
    // while other tests wrap it in State.
    lua_State *bare = new_lane_state(nullptr, nullptr, &error);
    ASSERT_NE(bare, nullptr);
    lua_getglobal(bare, "print");
    EXPECT_TRUE(lua_isnil(bare, -1)) << "no libraries at all";
    lua_close(bare);
}

TEST(LanesStates, OnStateCreateRunsFirstAndItsFailureIsReported)
{
    // A lambda without captures converts to a lua_CFunction, so it has no place of its own for
    // results. It leaves its mark in the new state's registry, which is read back below.
    auto on_create = [](lua_State *L) -> int {
        lua_pushliteral(L, "set first");
        lua_setfield(L, LUA_REGISTRYINDEX, "lanes-test-created");
        return 0;
    };
    std::string error;
    State L(new_lane_state("base", on_create, &error));
    ASSERT_TRUE(L);
    lua_getfield(L.get(), LUA_REGISTRYINDEX, "lanes-test-created");
    EXPECT_STREQ(lua_tostring(L.get(), -1), "set first");

    auto failing = [](lua_State *L) -> int { return luaL_error(L, "cannot set up"); };
    // A failing callback gives no state at all, so there is nothing to close. Its message arrives
    // through `error` with no position in front, as luaL_error adds none when a C function raises
    // it.
    EXPECT_EQ(new_lane_state("*", failing, &error), nullptr);
    EXPECT_EQ(error, "cannot set up");
}

TEST(LanesStates, TransferDatabaseNamesFunctionsByTheirShortestPath)
{
    std::string error;
    // With no libraries opened, the names looked up below come from the table this test registers.
    State bare(new_lane_state(nullptr, nullptr, &error));
    lua_State *B = bare.get();
    // The four return different numbers so that their bodies differ. Identical bodies could be
    // merged into one address, and the functions would then share one name.
    const lua_CFunction functions[] = {
        [](lua_State *) -> int { return 0; }, [](lua_State *) -> int { return 1; },
        [](lua_State *) -> int { return 2; }, [](lua_State *) -> int { return 3; }};
    for (int i = 0; i < 4; ++i) {
        lua_pushcfunction(B, functions[i]);
        lua_setglobal(B, ("f" + std::to_string(i + 1)).c_str());
    }
    // f1 can be reached as a.b.deep and as a.also, while f4 sits behind a boolean key. The result
    // is at index 1, which is the index passed to register_native_functions.
    ASSERT_EQ(run(B, "return {a = {b = {deep = f1}, also = f1}, lua = function() end,"
                     "        first = f2, shared = {x = f3}, [true] = {hidden = f4}}"), "");
    register_native_functions(B, 1, "m");
    // The database is one registry table used in both directions: a function as key gives its
    // name, and a name as key gives the function.
    lua_getfield(B, LUA_REGISTRYINDEX, "ddea37aa-50c7-4d3f-8e0b-fb7a9d62bac5");
    const int db = lua_gettop(B);
    // lua_rawget replaces the function with its name or nil. The text is copied into a std::string
    // before the pop, since Lua may free its own string after that.
    auto name_of = [&](const char *global) {
        lua_getglobal(B, global);
        lua_rawget(B, db);
        std::string name = lua_isstring(B, -1) ? lua_tostring(B, -1) : "(none)";
        lua_pop(B, 1);
        return name;
    };
    EXPECT_EQ(name_of("f1"), "m.a.also") << "a table's own functions before its sub-tables";
    EXPECT_EQ(name_of("f2"), "m.first");
    EXPECT_EQ(name_of("f3"), "m.shared.x");
    EXPECT_EQ(name_of("f4"), "(none)") << "no name through a key that is neither a string nor a number";
    lua_pushliteral(B, "m.a.also");
    lua_rawget(B, db);
    lua_getglobal(B, "f1");
    EXPECT_TRUE(lua_rawequal(B, -1, -2)) << "the name leads back to the function";
    lua_pop(B, 2);
    int lua_functions = 0;
    lua_pushnil(B);
    // lua_next needs the previous key on top for its next step, so the body pops just the value.
    // The walk would reach the table's `lua` entry if it had been registered.
    while (lua_next(B, db)) {
        if (lua_isfunction(B, -1) && !lua_iscfunction(B, -1))
            ++lua_functions;
        lua_pop(B, 1);
    }
    EXPECT_EQ(lua_functions, 0) << "Lua functions cross by dump, never by name";
}

TEST(LanesStates, NameSearchFindsTheShortestDottedPath)
{
    State L = lane_state("*");
    struct Case {
        const char *value;
        const char *name;
    } cases[] = {
        {"string.format", "string.format"},
        {"a.b.c.d", "s.x"},
        {"{}", nullptr},
        {"42", nullptr},
    };
    // The innermost table has two paths, a.b.c.d with four parts and s.x with two, and the search
    // must give the shorter.
    ASSERT_EQ(run(L.get(), "a = {b = {c = {d = {}}}}; s = {x = a.b.c.d}"), "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(run(L.get(), std::string("return ") + c.value), "");
        // The search pushes a name, or nil when there is none. A new table that no global leads to
        // has no path, and neither does a plain number.
        name_search(L.get(), -1);
        if (c.name)
            EXPECT_STREQ(lua_tostring(L.get(), -1), c.name);
        else
            EXPECT_TRUE(lua_isnil(L.get(), -1));
        lua_settop(L.get(), 0);
    }
}

TEST(LanesStates, SerializedRequireHoldsTheProcessLockWhileLoading)
{
    State L = lane_state("package");
    // As a preloaded module's loader this runs inside require, and its return value becomes
    // require's result. The test can therefore see whether the lock was held while the module
    // loaded.
    auto probe = [](lua_State *L) -> int {
        lua_pushboolean(L, holds_mutex(&require_lock));
        return 1;
    };
    auto failing = [](lua_State *L) -> int { return luaL_error(L, "module fails"); };
    lua_getfield(L.get(), LUA_REGISTRYINDEX, "_PRELOAD");
    lua_pushcfunction(L.get(), probe);
    lua_setfield(L.get(), -2, "probe");
    lua_pushcfunction(L.get(), failing);
    lua_setfield(L.get(), -2, "failing");
    lua_pop(L.get(), 1);
    ASSERT_EQ(run(L.get(), "return require 'probe'"), "");
    EXPECT_TRUE(lua_toboolean(L.get(), -1));
    EXPECT_FALSE(holds_mutex(&require_lock));
    // The error leaves the loader by unwinding, so the release has to happen on that path as well.
    // A lock left held would block later loads on other threads.
    EXPECT_NE(run(L.get(), "require 'failing'").find("module fails"), std::string::npos);
    EXPECT_FALSE(holds_mutex(&require_lock)) << "released when the module fails";
}

// ---- Deep userdata

namespace {

struct Counted {
    int id;
};

// These are process-wide because an idfunc receives just a state and an action, with nowhere to
// pass test data. g_made also supplies the ids, so the first object after a reset has id 1.
int g_made = 0;
int g_deleted = 0;
const char *g_module = nullptr;

// The deep userdata code calls this with an action name and takes the answer from the stack: light
// userdata for "new", a table for "metatable", one string or nil for "module". The function's
// address also identifies the kind, which is why deep_of and prelude_of are given it.
void counted_idfunc(lua_State *L, const char *action)
{
    if (strcmp(action, "new") == 0) {
        lua_pushlightuserdata(L, new Counted{++g_made});
    } else if (strcmp(action, "delete") == 0) {
        // For "delete" the object is passed as the first stack value, and no result is pushed.
        delete static_cast<Counted *>(lua_touserdata(L, 1));
        ++g_deleted;
    } else if (strcmp(action, "metatable") == 0) {
        lua_newtable(L);
        // The metatable becomes its own __index, so obj:id() finds the method stored in it.
        lua_pushvalue(L, -1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, [](lua_State *L) -> int {
            // deep_of gives null when the argument is not a proxy of this kind, and the method
            // then returns -1.
            auto *c = static_cast<Counted *>(deep_of(L, &counted_idfunc, 1));
            lua_pushinteger(L, c ? c->id : -1);
            return 1;
        });
        lua_setfield(L, -2, "id");
    } else if (strcmp(action, "module") == 0) {
        if (g_module)
            lua_pushstring(L, g_module);
        else
            lua_pushnil(L);
    }
}

// Returns -1 when the value is not a proxy of this kind, so that case cannot be mistaken for a
// real count.
int32_t refcount(lua_State *L, int idx)
{
    prelude *p = prelude_of(L, &counted_idfunc, idx);
    return p ? p->refcount : -1;
}

} // namespace

// The count is of proxies, one per state, and not of references in scripts. The test follows it
// from 1 to 2 and back down, and expects "delete" once, when the last proxy is gone.
TEST(LanesDeep, OneProxyPerStateAndTheObjectLivesUntilTheLastGoes)
{
    g_made = g_deleted = 0;
    State a = lane_state("*");
    State b = lane_state("*");
    deep_userdata_new(a.get(), &counted_idfunc);
    lua_setglobal(a.get(), "obj");
    lua_getglobal(a.get(), "obj");
    EXPECT_EQ(refcount(a.get(), -1), 1);

    // Two copies in one state give one proxy.
    lua_pushvalue(a.get(), -1);
    ASSERT_EQ(copy_values(a.get(), b.get(), 2, nullptr), COPY_OK);
    lua_pop(a.get(), 2);
    EXPECT_TRUE(lua_rawequal(b.get(), -1, -2));
    // Two values were copied, yet the count rises from 1 to 2 and not to 3, because both are the
    // same proxy in b.
    EXPECT_EQ(refcount(b.get(), -1), 2);
    lua_setglobal(b.get(), "obj");
    lua_pop(b.get(), 1);
    EXPECT_EQ(run(b.get(), "assert(obj:id() == 1)"), "");
    EXPECT_EQ(lua_type(b.get(), 1), LUA_TNONE);

    // The same object pushed again in a state finds its existing proxy.
    lua_getglobal(a.get(), "obj");
    prelude *p = prelude_of(a.get(), &counted_idfunc, -1);
    // Pushing from the prelude must reuse the proxy this state already has. A second one would
    // raise the count to 3 and fail the raw comparison.
    push_deep_proxy(a.get(), &counted_idfunc, p);
    EXPECT_TRUE(lua_rawequal(a.get(), -1, -2));
    EXPECT_EQ(p->refcount, 2);
    // Stack slots keep a proxy alive just as globals do, so the stack is emptied before the
    // collection.
    lua_settop(a.get(), 0);

    ASSERT_EQ(run(a.get(), "obj = nil; collectgarbage(); collectgarbage()"), "");
    // p can still be read because b's proxy keeps the object alive. Once b lets go below, the
    // pointer must not be used again.
    EXPECT_EQ(p->refcount, 1);
    EXPECT_EQ(g_deleted, 0);
    ASSERT_EQ(run(b.get(), "assert(obj:id() == 1); obj = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(g_deleted, 1);

    // Closing a state releases its proxies too.
    deep_userdata_new(a.get(), &counted_idfunc);
    ASSERT_EQ(copy_values(a.get(), b.get(), 1, nullptr), COPY_OK);
    // a still has the proxy on its stack, so closing the state is what releases it. b's proxy
    // keeps the object until b closes too, which takes the deletions from 1 to 2.
    a.reset();
    EXPECT_EQ(g_deleted, 1);
    b.reset();
    EXPECT_EQ(g_deleted, 2);
}

TEST(LanesDeep, AReceivingStateLoadsTheModuleTheKindNames)
{
    State a = lane_state("*");
    State b = lane_state("*");
    // With "base" alone there is no package library, so this state has no means of loading the
    // module.
    State bare = lane_state("base");
    lua_getfield(b.get(), LUA_REGISTRYINDEX, "_PRELOAD");
    // A preloaded loader stands in for a module file. The string it returns ends up in
    // package.loaded, which the check below reads.
    lua_pushcfunction(b.get(), [](lua_State *L) -> int {
        lua_pushliteral(L, "loaded");
        return 1;
    });
    lua_setfield(b.get(), -2, "counted.module");
    lua_pop(b.get(), 1);

    // The object is made while g_module is still null, so a meets the kind without being told to
    // load a module it does not have.
    deep_userdata_new(a.get(), &counted_idfunc);
    // Asked the first time a state meets the kind.
    g_module = "counted.module";
    EXPECT_EQ(copy_values(a.get(), b.get(), 1, nullptr), COPY_OK);
    EXPECT_EQ(run(b.get(), "assert(package.loaded['counted.module'] == 'loaded')"), "");
    std::string error;
    EXPECT_EQ(copy_values(a.get(), bare.get(), 1, &error), COPY_FAILED);
    EXPECT_EQ(error, "lanes receiving deep userdata should register the 'package' library");
    // The failed copy leaves nothing on the destination stack.
    EXPECT_EQ(lua_gettop(bare.get()), 0);
    // The idfunc is shared with other tests, so the name is cleared to keep them from being asked
    // to load this module.
    g_module = nullptr;
}

TEST(LanesDeep, BadIdfuncsAreReported)
{
    State L = lane_state("*");
    struct Case {
        idfunc f;
        const char *error;
    };
    // Each row gets one step further than the one before: nothing pushed for "new", then no table
    // for "metatable", then two values where "module" allows one. The address of g_made serves as
    // any non-null pointer, and these idfuncs do not free it.
    const Case cases[] = {
        {[](lua_State *, const char *) {}, "Bad idfunc on \"new\": did not return light userdata"},
        {[](lua_State *L, const char *action) {
             if (strcmp(action, "new") == 0)
                 lua_pushlightuserdata(L, &g_made);
         },
         "Bad idfunc on \"metatable\": did not return one"},
        {[](lua_State *L, const char *action) {
             if (strcmp(action, "new") == 0)
                 lua_pushlightuserdata(L, &g_made);
             else if (strcmp(action, "metatable") == 0)
                 lua_newtable(L);
             else if (strcmp(action, "module") == 0) {
                 lua_pushnil(L);
                 lua_pushnil(L);
             }
         },
         "Bad idfunc on \"module\": should return a single value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // deep_userdata_new reports a bad idfunc by raising a Lua error, so it has to run under
        // lua_pcall; unprotected, the error would abort the process. The lambda cannot capture the
        // row and still be a C function, so the idfunc travels as a light userdata argument.
        lua_pushcfunction(L.get(), [](lua_State *L) -> int {
            deep_userdata_new(L, reinterpret_cast<idfunc>(lua_touserdata(L, 1)));
            return 1;
        });
        lua_pushlightuserdata(L.get(), reinterpret_cast<void *>(c.f));
        ASSERT_NE(lua_pcall(L.get(), 1, 1, 0), LUA_OK);
        EXPECT_STREQ(lua_tostring(L.get(), -1), c.error);
        // The error message is removed so that the next row starts from an empty stack in the same
        // state.
        lua_settop(L.get(), 0);
    }
}
