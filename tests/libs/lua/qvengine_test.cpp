// The engine object: script variables in the three modes, resets, sub-engines,
// limits and the Lua states an engine makes, tells its host of and closes.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "lua.h"

#include "libs/lua/qvengine.h"
#include "libs/lua/qvhostapi.h"
#include "libs/lua/qvtext.h"
#include "libs/lua/tam_test_host.h"

namespace {

using Variables = std::map<std::u16string, std::u16string>;

// The first flag selects Lua and the second the plain form of it, so true with false is the Tam
// mode. There is no reset here, so no seeded variables are present until a test asks for them, and
// exact comparisons of the variable map stay short.
std::unique_ptr<ImplQvScript> engine(bool luaBased, bool plainLua, const std::u16string &text = u"")
{
    auto e = std::make_unique<ImplQvScript>(nullptr);
    EXPECT_TRUE(e->parse(text, nullptr, luaBased, plainLua));
    return e;
}

// Runs the chunk that parse left on the stack.
void runChunk(ImplQvScript &e)
{
    lua_State *L = e.luaState();
    // The call takes the compiled chunk off the stack, so it works once per parse or full reset.
    // On failure, Lua leaves its message on top, which the assertion then prints.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
}

std::string luaGlobal(lua_State *L, const char *name)
{
    lua_getglobal(L, name);
    // The type is checked first because lua_tostring would also accept a number. The text is
    // copied before the pop, since Lua may free the string once it has left the stack.
    std::string out = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(not a string)";
    lua_pop(L, 1);
    return out;
}

TEST(Variables, ClassicNamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    auto e = engine(false, false);
    e->setVariable(u"abc", u"1");
    e->setVariable(u"ABC", u"2");
    // One entry with the value "2" shows that the second call found the first despite the
    // different case, and the key keeps the spelling "abc".
    EXPECT_EQ(e->variables(nullptr), (Variables{{u"abc", u"2"}}));
    EXPECT_EQ(e->getVariable(u"Abc"), u"2");
    EXPECT_EQ(e->getVariable(u"missing"), u"");
}

TEST(Variables, TamVariablesAreLuaGlobals)
{
    auto e = engine(true, false, u"flag = true\nn = 42\ns = 'x'\n_hidden = 'h'\nt = {}\nf = function() end\n");
    runChunk(*e);
    e->setVariable(u"abc", u"1");
    EXPECT_EQ(luaGlobal(e->luaState(), "abc"), "1");
    EXPECT_EQ(e->getVariable(u"abc"), u"1");
    EXPECT_EQ(e->getVariable(u"ABC"), u""); // Lua names are case-sensitive
    EXPECT_EQ(e->getVariable(u"n"), u"42");
    EXPECT_EQ(e->getVariable(u"flag"), u""); // only strings and numbers read as text
    // Names beginning with "_" (_G, _VERSION), tables and functions are left out.
    EXPECT_EQ(e->variables(nullptr), (Variables{{u"abc", u"1"}, {u"flag", u"true"}, {u"n", u"42"}, {u"s", u"x"}}));
}

// Locals of a running function's frame override globals of the same name.
ImplQvScript *probed = nullptr;
// A C function registered with Lua cannot capture variables, so the engine to ask and the answer
// are passed through these two globals.
Variables probeResult;

int probe(lua_State *L)
{
    lua_Debug frame;
    // Level 0 is this function itself and level 1 is the Lua function that called it. The frame is
    // valid only while that function runs, so the variables have to be collected here and not
    // after the chunk has ended.
    if (lua_getstack(L, 1, &frame))
        probeResult = probed->variables(&frame);
    return 0;
}

TEST(Variables, TheLocalsOfAFrameOverrideGlobals)
{
    auto e = engine(true, true,
                    u"x = 'global'\n"
                    u"local function f(a)\n"
                    u"  local x = 'local'\n"
                    u"  local t = {}\n"
                    u"  local n = select('#', probe())\n" // a temporary holds "#"
                    u"end\n"
                    u"f(7)\n");
    probed = e.get();
    lua_register(e->luaState(), "probe", probe);
    runChunk(*e);
    // The parameter a reads as text "7", and the local table t is listed with an empty value,
    // although global tables are left out. The local n is missing because it comes into scope only
    // after its initialiser, which is where probe() runs. The unnamed temporary does not appear
    // either.
    EXPECT_EQ(probeResult, (Variables{{u"a", u"7"}, {u"t", u""}, {u"x", u"local"}}));
}

TEST(Variables, ResetSeedsTheVariablesOfEachMode)
{
    // Times and the query counter start at "0", while row and column values start empty but
    // present. They are listed so that a script can use them before its first query.
    const Variables common = {
        {u"SQLState", u"OK"},  {u"NRVerror", u"OK"},    {u"NumRows", u""},     {u"NumColumns", u""},
        {u"Col1", u""},        {u"Col2", u""},          {u"Col3", u""},        {u"Col4", u""},
        {u"Col5", u""},        {u"QueryNumber", u"0"},  {u"CompileTime", u"0"}, {u"ExecuteTime", u"0"},
        {u"FirstRowTime", u"0"}, {u"TotalTime", u"0"},  {u"sysver", u""},      {u"cliver", u""}};
    Variables classic = common;
    // The classic language also has forms in single quotes, ready to be placed in SQL text: OK
    // becomes 'OK', and an empty column becomes two quotes with nothing between them.
    classic.insert({{u"SQLStateStr", u"'OK'"}, {u"NRVerrorStr", u"'OK'"}, {u"Col1Str", u"''"}, {u"Col2Str", u"''"},
                    {u"Col3Str", u"''"}, {u"Col4Str", u"''"}, {u"Col5Str", u"''"}});

    auto c = engine(false, false);
    // Written in lower case on purpose. Names keep their first spelling, so if reset merely
    // assigned new values, the map would still hold "sqlstate"; the exact comparison shows that
    // old entries, "mine" among them, are dropped first.
    c->setVariable(u"sqlstate", u"stale");
    c->setVariable(u"mine", u"x");
    EXPECT_TRUE(c->reset(false));
    EXPECT_EQ(c->variables(nullptr), classic);

    auto tam = engine(true, false);
    tam->reset(false);
    EXPECT_EQ(tam->variables(nullptr), common);
    // The helper accepts strings alone, so this also shows that the counter is stored in Lua as
    // the text "0" and not as a number.
    EXPECT_EQ(luaGlobal(tam->luaState(), "QueryNumber"), "0");

    auto plain = engine(true, true);
    plain->setVariable(u"mine", u"x");
    plain->reset(false);
    EXPECT_EQ(plain->getVariable(u"SQLState"), u"");
    EXPECT_EQ(plain->variables(nullptr), (Variables{{u"mine", u"x"}})); // the Lua global stays
}

// The pointers serve as identities and are not followed, so an event may name an engine or a state
// that is already gone. The defaulted comparison lets whole lists of events be checked at once,
// order included.
struct StateEvent {
    QvScript *engine;
    lua_State *state;
    bool created;
    bool operator==(const StateEvent &) const = default;
};
std::vector<StateEvent> stateEvents;

void recordState(QvScript *engine, lua_State *state, bool created)
{
    stateEvents.push_back({engine, state, created});
}

TEST(Variables, AFullResetGivesATamEngineANewStateWithTheSeedsAsGlobals)
{
    // The list is shared by all tests of this program, so each one that reads it has to clear it
    // first.
    stateEvents.clear();
    auto e = engine(true, false, u"g = 1\n");
    // Set after parse, when the first state already exists. Its creation is therefore not
    // reported, and the expected list begins with its closing.
    e->setLuaStateCallback(recordState);
    runChunk(*e);
    EXPECT_EQ(e->getVariable(u"g"), u"1");
    lua_State *old = e->luaState();

    e->reset(true);
    lua_State *fresh = e->luaState();
    EXPECT_EQ(e->getVariable(u"g"), u""); // the run's globals went with the old state
    EXPECT_EQ(luaGlobal(fresh, "SQLState"), "OK");
    EXPECT_EQ(e->statements().size(), 1u); // rebuilt
    runChunk(*e);                          // and compiled again
    EXPECT_EQ(e->getVariable(u"g"), u"1");

    // The next line destroys the engine, as it resets the smart pointer and not the script. The
    // address is kept to compare with the events, the last of which comes from the destructor.
    ImplQvScript *raw = e.get();
    e.reset();
    // The old state is reported closed before the new one is reported made, so a host that keeps
    // one state at a time can drop and then store it.
    EXPECT_EQ(stateEvents, (std::vector<StateEvent>{{raw, old, false}, {raw, fresh, true}, {raw, fresh, false}}));

    // A classic engine's states are not announced.
    stateEvents.clear();
    auto c = engine(false, false);
    c->setLuaStateCallback(recordState);
    c->reset(true);
    c.reset();
    EXPECT_TRUE(stateEvents.empty());
}

TEST(Variables, AGivenStateStaysItsOwners)
{
    lua_State *given = luaL_newstate();
    luaL_openlibs(given);
    QvScript *e = createQvScript(given);
    EXPECT_EQ(e->luaState(), given);
    ASSERT_TRUE(e->parse(u"x = 1", nullptr, true, false));
    // Parsing in a Lua mode ties the state to its engine. The link must be undone when the engine
    // lets go of the state, or host functions called there would reach an engine that may be
    // deleted.
    EXPECT_EQ(lua_gethost(given), static_cast<ImplQvScript *>(e));
    e->reset(true); // the engine makes a state of its own instead of closing this one
    EXPECT_NE(e->luaState(), given);
    EXPECT_EQ(lua_gethost(given), nullptr); // and the given state no longer names it
    deleteQvScript(e);
    deleteQvScript(nullptr);
    lua_pushinteger(given, 5); // still open
    EXPECT_EQ(lua_tointeger(given, -1), 5);
    // The test made this state and closes it. If the engine had closed it too, the push above
    // would already have worked on freed memory.
    lua_close(given);
}

TEST(Variables, GlobalsWithFailingMetamethodsDoNotEndTheProcess)
{
    auto e = engine(true, false,
                    u"setmetatable(_G, {__index = function(t, k) error('undeclared ' .. k) end,\n"
                    u"                  __newindex = function(t, k, v) error('read-only') end})\n");
    runChunk(*e);
    // The metatable raises an error for any undeclared global. Outside a protected call, such an
    // error makes Lua end the process, so reads have to be protected and give empty text, and the
    // write below is dropped without notice.
    EXPECT_EQ(e->getVariable(u"missing"), u"");
    e->setVariable(u"v", u"1");
    EXPECT_EQ(e->getVariable(u"v"), u"");
    // A caught error leaves its message on the stack. A depth of 0 shows that every path removed
    // what it pushed, so repeated failures cannot fill the stack.
    EXPECT_EQ(lua_gettop(e->luaState()), 0);
}

TEST(Variables, NonAsciiTextRoundTripsThroughLua)
{
    const std::u16string text = u"Grüße € \U0001D11E";
    auto e = engine(true, false, u"s = 'Grüße € \U0001D11E'\nbytes = #s\nlatin = '\\255'\n");
    runChunk(*e);
    EXPECT_EQ(e->getVariable(u"s"), text);
    // The five letters of the first word take 7 bytes as two of them need 2 each, the two blanks
    // take 2, the euro sign 3 and the last character 4, which makes 16. The same text has 10 units
    // in UTF-16.
    EXPECT_EQ(e->getVariable(u"bytes"), u"16"); // UTF-8 in Lua
    // A lone byte 255 is not valid UTF-8; it is read as the character with that number instead of
    // being lost or failing the whole value.
    EXPECT_EQ(e->getVariable(u"latin"), u"\u00ff");
    e->setVariable(u"größe", text);
    EXPECT_EQ(e->getVariable(u"größe"), text);
    EXPECT_EQ(luaGlobal(e->luaState(), "größe"), narrowText(text));
    EXPECT_EQ(e->variables(nullptr)[u"größe"], text);
}

TEST(Engine, SubEnginesCopyTheParentsSettingsAndVariables)
{
    stateEvents.clear();
    auto parent = engine(false, false);
    parent->setLuaStateCallback(recordState);
    parent->parse(u"select 1; select $x; select 3;", nullptr, false, false);
    parent->setVariable(u"x", u"5");
    parent->setRowLimit(250, QV_FETCH_LIMIT);
    parent->setRowLimit(10, QV_STORE_LIMIT);

    // The text from 10 up to but not including 20 is "select $x;". The variable in it is filled in
    // from the child's own copy, giving "select 5" below.
    std::unique_ptr<QvScript> sub(parent->subScript(10, 20, false, false));
    ASSERT_NE(sub, nullptr);
    auto *settings = dynamic_cast<QvScriptFetchSettings *>(sub.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->fetchLimit(), 250);
    EXPECT_EQ(settings->storeLimit(), 10);
    EXPECT_FALSE(settings->isLuaBased());
    EXPECT_EQ(sub->nextStatement()->text(), u"select 5");
    // Both sides are changed after the copy to show that neither sees the other's later values.
    parent->setVariable(u"x", u"6");
    sub->setVariable(u"y", u"7");
    EXPECT_EQ(sub->getVariable(u"x"), u"5");
    EXPECT_EQ(parent->getVariable(u"y"), u"");
    EXPECT_NE(sub->luaState(), parent->luaState());

    // A range outside the text is cut to it.
    std::unique_ptr<QvScript> whole(parent->subScript(-5, 1000, false, false));
    EXPECT_EQ(whole->statements().size(), 4u);

    // A Lua-based range is compiled; one that does not compile gives none.
    parent->parse(u"x = 1\ny = = 2\n", nullptr, false, false);
    std::unique_ptr<QvScript> tam(parent->subScript(0, 5, true, false));
    ASSERT_NE(tam, nullptr);
    EXPECT_TRUE(dynamic_cast<QvScriptFetchSettings *>(tam.get())->isLuaBased());
    // One event is expected although several children were made: the callback was copied to all of
    // them, but only the Lua-based child announces its state.
    EXPECT_EQ(stateEvents, (std::vector<StateEvent>{{tam.get(), tam->luaState(), true}}));
    tamtest::Capture errors(std::cerr);
    // Characters 6 to 13 are the second line, "y = = 2", which is not valid Lua. The caller gets
    // null and has to check for it; the reason goes to the error stream, captured here.
    EXPECT_EQ(parent->subScript(6, 13, true, false), nullptr);
    EXPECT_NE(errors.text().find("<b>lua parse failure: </b>"), std::string::npos);
}

TEST(Engine, RowLimitsAndSettings)
{
    struct Case {
        int64_t n;
        int which;
        int64_t fetch, store;
    };
    // The middle number selects the limit: 0 fetch, 1 store, and 2 neither. A fetch limit of 0 or
    // below gives the default of 100000, while a store limit is kept even when negative, so -3
    // stays -3. An unknown selector changes nothing.
    const Case cases[] = {{0, 0, 100000, -1}, {-3, 0, 100000, -1}, {250, 0, 250, -1},
                          {-3, 1, 100000, -3}, {-1, 1, 100000, -1}, {7, 2, 100000, -1}};
    for (const Case &c : cases) {
        ImplQvScript e(nullptr);
        e.setRowLimit(c.n, c.which);
        EXPECT_EQ(e.rowLimit(0), c.fetch) << c.n << " " << c.which;
        EXPECT_EQ(e.rowLimit(1), c.store) << c.n << " " << c.which;
        // Asking for an unknown limit gives the default, even in the row where the fetch limit was
        // set to 250.
        EXPECT_EQ(e.rowLimit(2), 100000);
    }

    ImplQvScript e(nullptr);
    // Cancelling and aborting must be harmless before a session is set, since a host may call them
    // at any time.
    EXPECT_EQ(e.cancelStatement(), 0); // no session
    e.abortStatement();
    e.setSession(nullptr);
    EXPECT_EQ(e.getVariable(u"sysver"), u"");
    int marker;
    e.setUserData(&marker);
    EXPECT_EQ(e.userData(), &marker);
    EXPECT_TRUE(e.reservedTrueA(1, 2) && e.reservedTrueB(1, 2));
    EXPECT_TRUE(e.reservedList().empty());
    EXPECT_EQ(e.reservedZero(1, 2), 0);
}

TEST(Engine, TokensPrintTheirKindByName)
{
    struct Case {
        int kind;
        std::string line;
    };
    // Kinds 14 and -1 have no name, so the line is printed with an empty one and the rest
    // unchanged; the name lookup must not read outside its table.
    const Case cases[] = {{9, "Token type:TT_DQUOTED, Start:3, Length:4, Line:1, Col:2\n"},
                          {10, "Token type:TT_SUPERSTRING, Start:3, Length:4, Line:1, Col:2\n"},
                          {14, "Token type:, Start:3, Length:4, Line:1, Col:2\n"},
                          {-1, "Token type:, Start:3, Length:4, Line:1, Col:2\n"}};
    for (const Case &c : cases) {
        tamtest::Capture out(std::cout);
        ImplQvToken(c.kind, 3, 4, 1, 2).print();
        EXPECT_EQ(out.text(), c.line);
    }
}

// A token keeps its kind and its column in one word: neither may spill into
// the other, whatever the tokenizer or a host hands over.
TEST(Engine, ATokenKeepsItsKindAndColumnApart)
{
    struct Case {
        int kind;
        int column;
        const char *kindName;
        int keptColumn;
    };
    // The largest column that fits is 2^28 - 1, or 268435455. One more would set a bit beyond the
    // column's part of the word, so larger values are held at that maximum and negative ones at 0.
    // Unknown kinds lose their name but must not disturb the column.
    const Case cases[] = {{TT_SYMBOL_SEMICOLON, 5, "TT_SYMBOL_SEMICOLON", 5},
                          {TT_COMMENT, INT_MAX, "TT_COMMENT", (1 << 28) - 1},
                          {TT_TEXT, 1 << 28, "TT_TEXT", (1 << 28) - 1},
                          {TT_END_OF_LINE, -3, "TT_END_OF_LINE", 0},
                          {99, 7, "", 7},
                          {-1, (1 << 28) - 1, "", (1 << 28) - 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ImplQvToken token(c.kind, 1000, 2000000000, 3000000, c.column);
        EXPECT_STREQ(tokenKindName(token.kind()), c.kindName);
        EXPECT_EQ(token.column(), c.keptColumn);
        EXPECT_EQ(token.start(), 1000);
        // Start, length and line are not packed, so large values come back exactly.
        EXPECT_EQ(token.length(), 2000000000);
        EXPECT_EQ(token.line(), 3000000);
        // Changing the kind rewrites part of the shared word, and the column has to survive it,
        // even at its maximum, where all of its bits are set.
        token.setKind(TT_SYMBOL);
        EXPECT_EQ(token.kind(), TT_SYMBOL);
        EXPECT_EQ(token.column(), c.keptColumn);
    }
}

} // namespace
