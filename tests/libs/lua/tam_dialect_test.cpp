// SQL statements in Lua: what reaches the function sql, where the dialect
// applies, line numbers and the parse hook's view of a compilation.
#include "tam_test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tamtest::Host;
using tamtest::State;

// Globals that the insertions below refer to.
const char *const prelude =
    "x, y, n = 5, 7, 2\n"
    "v, q, dq = 'abc', \"O'Brien\", 'a\"b'\n"
    "tbl, w, br = 's.t', 'a$b\\nc', 'x]]y'\n"
    "f = function(a) return a * 10 end\n"
    "t = { k = 'kv' }\n";

// Runs the prelude and then the script in one Lua state, so the script sees the prelude's globals.
// The prelude is run with the SQL mode off. A failure comes back as a single text beginning
// "prelude: " or "error: ", which matches no expected statement and so shows up in the caller's
// comparison.
std::vector<std::string> sqlTexts(const std::string &script)
{
    Host host;
    State state(&host);
    std::string error = state.run(prelude, false);
    if (!error.empty()) return {"prelude: " + error};
    error = state.run(script);
    if (!error.empty()) return {"error: " + error};
    return host.sql;
}

// The texts are in the order in which the host's sql received them; an empty list means it was not
// called at all.
struct TextCase {
    const char *script;
    std::vector<std::string> texts;
};

// An insertion is replaced by the value of its expression: with n = 2, "$(n+1)" gives 3, and
// "$t.k" follows the field to kv. Inside a literal the value's quotes are doubled if they are of
// the enclosing kind, so O'Brien becomes O''Brien between single quotes and a"b becomes a""b
// between double ones. Superstrings are passed on untouched, so the "$x" in S'a($x;y)a' stays as
// written.
TEST(SqlText, InsertionsAndQuotesGiveTheStatementText)
{
    // Rows with two statements check that the first ends at the right semicolon: if a quote of the
    // other kind opened a literal, "select 2" would be swallowed by the statement before it. In
    // the last row the statement calls the script's own local sql, so the host records nothing.
    const TextCase cases[] = {
        {"select * from t;", {"select * from t"}},
        {"delete from t where a = $x;", {"delete from t where a = 5"}},
        {"select * from t where a = '$v' and b = $(n+1);", {"select * from t where a = 'abc' and b = 3"}},
        {"select * from t where c in ($x);", {"select * from t where c in (5)"}},
        // A comma, a tab or a line break ends an insertion, and stays.
        {"select $x, $y from t;", {"select 5, 7 from t"}},
        {"select\t$x\tfrom t;", {"select\t5\tfrom t"}},
        {"select $x\nfrom t;", {"select 5\nfrom t"}},
        {"select $x\r\nfrom t;", {"select 5\r\nfrom t"}},
        {"select $(x)$(y) from t;", {"select 57 from t"}},
        {"select $(f(2)) from t;", {"select 20 from t"}},
        {"select $t.k from u;", {"select kv from u"}},
        {"select * from $tbl where a = 1;", {"select * from s.t where a = 1"}},
        {"update t set a = $(n * 2), b = '$v b';", {"update t set a = 4, b = 'abc b'"}},
        // "$" before anything but a letter, "_" or "(" is text.
        {"select 'US$5', '$', $ from t;", {"select 'US$5', '$', $ from t"}},
        // A value cannot end the literal it is inserted in.
        {"select * from t where name = '$q';", {"select * from t where name = 'O''Brien'"}},
        {"select \"$dq\" from t;", {"select \"a\"\"b\" from t"}},
        {"select * from t where a = 'it''s $v';", {"select * from t where a = 'it''s abc'"}},
        // Values and literal text keep "$", line breaks and "]]".
        {"insert into t values ('$w');", {"insert into t values ('a$b\nc')"}},
        {"insert into t values ('$br', ']]', ']');", {"insert into t values ('x]]y', ']]', ']')"}},
        // Semicolons inside quotes and superstrings belong to the statement.
        {"select 'a;b', \"x;y\" from t;", {"select 'a;b', \"x;y\" from t"}},
        {"select S'abc(x;y)abc' from t;", {"select S'abc(x;y)abc' from t"}},
        {"select S'abc(it's; here)abc' from t;", {"select S'abc(it's; here)abc' from t"}},
        {"select S'a($x;y)a' from t;", {"select S'a($x;y)a' from t"}},
        // Each quote kind ignores the other, as SQL reads them.
        {"select 'say \"hi' from t; select 2;", {"select 'say \"hi' from t", "select 2"}},
        {"select \"it's\" from t; select 3;", {"select \"it's\" from t", "select 3"}},
        {"select * from t where a = 'ABS'; select 4;", {"select * from t where a = 'ABS'", "select 4"}},
        // The value of a statement used as a value is what sql returned.
        {"local r = select 1; x = select 2; return r.text .. x.text", {"select 1", "select 2"}},
        // A local sql is the one called.
        {"local sql = function(s) end; select 1;", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sqlTexts(c.script), c.texts) << c.script;
}

// The statement has 71 insertions, the leading $x and 70 in the loop. With x = 5 the loop yields 5
// for i = 0 up to 74 for i = 69, so a value that is lost, repeated or out of order changes the
// expected text.
TEST(SqlText, ManyInsertionsInOneStatement)
{
    std::string script = "select $x", expected = "select 5";
    for (int i = 0; i < 70; ++i) {
        script += ", $(x + " + std::to_string(i) + ")";
        expected += ", " + std::to_string(5 + i);
    }
    script += " from t;";
    expected += " from t";
    EXPECT_EQ(sqlTexts(script), std::vector<std::string>{expected});
}

// The first script stores results in a local and in a table field and reads them back, which shows
// that each target keeps its own result. In the second a local function takes the place of sql: it
// sees the text "select 1", and its return value, a plain string, becomes the value of r.
TEST(SqlText, StatementValueIsTheResultOfSql)
{
    Host host;
    State state(&host);
    EXPECT_EQ(state.value("local r = update t set a = 1; t = {}; t.k = select 2; "
                          "return r.text .. '|' .. t.k.text .. '|' .. r.status"),
              "update t set a = 1|select 2|2");
    EXPECT_EQ(state.value("local got; local function sql(s) got = s; return 'value' end\n"
                          "local r = select 1;\nreturn got .. '=' .. r"),
              "select 1=value");
}

// A script, whether SQL words are reserved while it is compiled, and whether it is accepted.
struct CompileCase {
    const char *script;
    bool sqlMode;
    bool compiles;
};

// Reserving is by lower-case word, so in SQL mode SELECT is an ordinary name and "SELECT 1;" is no
// Lua statement. A reserved word cannot follow a dot either, which is why table.insert fails there
// and table['insert'] is the way to reach the function.
TEST(Dialect, SqlWordsAreReservedInSqlModeOnly)
{
    // As a value, a statement may stand as the whole right side of an assignment or local
    // declaration with one target. With two targets, or as an operand, argument, return value,
    // condition or table item, it is refused. The last row shows that an inserted expression is
    // compiled with the script: "$(1 +)" fails here and not when the statement runs.
    const CompileCase cases[] = {
        {"select 1;", true, true},
        {"select 1;", false, false},
        {"SELECT 1;", true, false},
        {"Select 1;", true, false},
        {"local select, insert = 1, 2", false, true},
        {"local select = 1", true, false},
        {"table.insert(t, 1)", true, false},
        {"table.insert(t, 1)", false, true},
        {"table['insert'](t, 1)", true, true},
        {"x = select 1;", true, true},
        {"t.x = select 1;", true, true},
        {"t[1] = select 1;", true, true},
        {"local r = update t set a = 1;", true, true},
        {"a, b = select 1;", true, false},
        {"local a, b = select 1;", true, false},
        {"f(select 1;)", true, false},
        {"return select 1;", true, false},
        {"if select 1; then end", true, false},
        {"x = { select 1; }", true, false},
        {"while false do commit; end", true, true},
        {"x = 1 + select 1;", true, false},
        {"select $(1 +) from t;", true, false},
    };
    for (const auto &c : cases) {
        // A new state for each row keeps one compilation from affecting the next. It gets no host,
        // since nothing is run.
        State state;
        std::string error = state.compile(c.script, c.sqlMode);
        EXPECT_EQ(error.empty(), c.compiles) << c.script << " (SQL mode " << c.sqlMode << "): " << error;
    }
}

TEST(Dialect, AllTwentyEightSqlWordsStartStatements)
{
    // These words and the tokens of the parser belong together: a word added to or taken from the
    // dialect changes this list, the count in the test's name and the token numbers checked at the
    // end of the file.
    const char *words[] = {"select", "alter", "set", "create", "rename", "drop", "insert",
                           "update", "delete", "defrag", "merge", "commit", "rollback", "connect",
                           "disconnect", "grant", "revoke", "explain", "picture", "diagnose",
                           "with", "import", "export", "lock", "redistribute", "repack",
                           "truncate", "reclaim"};
    std::string script;
    std::vector<std::string> expected;
    // All statements go into one script, so a word that failed to start a statement would spoil
    // the whole result. For "alter" the line is "alter x;" and the text expected at sql is "alter
    // x", without the semicolon.
    for (const char *word : words) {
        script += std::string(word) + " x;\n";
        expected.push_back(std::string(word) + " x");
    }
    EXPECT_EQ(sqlTexts(script), expected);
}

TEST(Dialect, MissingSemicolonNamesTheStatementAndItsLine)
{
    State state;
    EXPECT_EQ(state.compile("select 1"),
              "[string \"script\"]:1: ';' expected (to close 'select' at line 1) near <eof>");
    EXPECT_EQ(state.compile("x = 1\nupdate t\nset a = 'x;'\n"),
              "[string \"script\"]:4: ';' expected (to close 'update' at line 2) near <eof>");
}

TEST(Dialect, LinesAfterAStatementSpanningThreeLines)
{
    // Lua counts each of these as one line end, the two-character pairs included, so the line
    // numbers below are the same for all four.
    for (const char *eol : {"\n", "\r\n", "\n\r", "\r"}) {
        std::string e = eol;
        Host host;
        State state(&host);
        EXPECT_EQ(state.run("select a," + e + "  b" + e + "from t;" + e + "error('here')"),
                  "[string \"script\"]:4: here");
        // The line ends reach sql exactly as written and are not turned into "\n".
        EXPECT_EQ(host.sql, std::vector<std::string>{"select a," + e + "  b" + e + "from t"});
        EXPECT_EQ(state.compile("x = select a" + e + ", $x" + e + ", c;" + e + "y = = 1")
                      .rfind("[string \"script\"]:4:", 0),
                  0u);
    }
}

// The parse hook's record of a compilation: event, token, line and read
// offset.
struct HookEvent {
    // In the expected lists 2 is LUA_PARSE_TOKEN and 1 announces a statement. The offset is one
    // past the character after the token's last, because the lexer has read one character ahead:
    // "select" has six characters and gives 7. At the end of the text it is the text's length.
    int event;
    std::string token;
    int line;
    size_t offset;
    bool operator==(const HookEvent &) const = default;
};

std::ostream &operator<<(std::ostream &out, const HookEvent &e)
{
    return out << "{" << e.event << ", " << e.token << ", " << e.line << ", " << e.offset << "}";
}

// recordHook is a plain function and reaches its list through this pointer. hookEvents sets it
// before compiling and clears it afterwards, so the hook may run just in between.
std::vector<HookEvent> *recorded = nullptr;

int recordHook(lua_State *, LexState *ls, int event)
{
    lua_LexView view;
    lua_getlexview(ls, &view);
    std::string token;
    // Names, reserved words and strings carry their text, a string without its quotes. A number is
    // shown as an integer, which suffices for the scripts here. The last branch suits
    // one-character tokens such as "=", whose number is the character itself.
    if (view.text) token.assign(view.text, view.length);
    else if (view.token == LUA_TK_EOS) token = "<eof>";
    else if (view.token == LUA_TK_NUMBER) token = std::to_string(static_cast<int>(view.number));
    else token = std::string(1, static_cast<char>(view.token));
    recorded->push_back({event, token, view.line, view.offset});
    return 0;
}

std::vector<HookEvent> hookEvents(const std::string &script, bool sqlMode = true)
{
    std::vector<HookEvent> events;
    // Points to a local vector, so the compilation has to finish before this function returns.
    recorded = &events;
    State state;
    lua_setparsehook(state.get(), &recordHook, nullptr);
    std::string error = state.compile(script, sqlMode);
    EXPECT_EQ(error, "");
    recorded = nullptr;
    return events;
}

TEST(ParseHook, EveryStatementAfterItsFirstTokenThenEveryToken)
{
    // The semicolon after "select 1" is heard twice, as a token and as a statement of its own. The
    // 1 belongs to the SQL text and is not reported. The semicolon is at index 8, so with the
    // character read ahead the offset is 10.
    std::vector<HookEvent> expected = {
        {2, "select", 1, 7}, {1, "select", 1, 7}, {2, ";", 1, 10}, {1, ";", 1, 10}, {2, "<eof>", 2, 10}};
    EXPECT_EQ(hookEvents("select 1;\n"), expected);
    // The inserted expression is generated text: the hook hears nothing of it.
    expected = {{2, "select", 1, 7}, {1, "select", 1, 7}, {2, ";", 3, 18}, {1, ";", 3, 18}, {2, "<eof>", 4, 18}};
    EXPECT_EQ(hookEvents("select $x\nfrom\nt;\n"), expected);

    // "do" opens a statement and so does the "y" inside it, whereas "=", the values and "end" are
    // tokens alone.
    expected = {{2, "x", 1, 2},   {1, "x", 1, 2},    {2, "=", 1, 4},  {2, "ab", 1, 9},
                {2, "do", 2, 12}, {1, "do", 2, 12},  {2, "y", 2, 14}, {1, "y", 2, 14},
                {2, "=", 2, 16},  {2, "2", 2, 18},   {2, "end", 2, 22}, {2, "<eof>", 3, 22}};
    EXPECT_EQ(hookEvents("x = 'ab'\ndo y = 2 end\n"), expected);
    // SQL words are names outside SQL mode.
    EXPECT_EQ(hookEvents("select = 1", false).front().token, "select");
}

TEST(ParseHook, TokensReadAheadAreReportedWhenTheyBecomeCurrent)
{
    // A table constructor looks one token ahead to tell "a = 1" from "a".
    std::vector<std::string> tokens;
    for (const HookEvent &e : hookEvents("t = { a = 1, b }"))
        if (e.event == LUA_PARSE_TOKEN) tokens.push_back(e.token);
    // To see the "=" after "a" the parser has to read it early. It must still appear once and
    // after "a", and "b", which is followed by "}", must not be taken for a field name.
    EXPECT_EQ(tokens, (std::vector<std::string>{"t", "=", "{", "a", "=", "1", ",", "b", "}", "<eof>"}));
}

TEST(ParseHook, TokenNumbersFollowTheReservedWordOrder)
{
    std::vector<int> tokens;
    // The hook is passed as a function pointer, which a lambda can become only without captures. A
    // static pointer can be used in it without being captured.
    static std::vector<int> *seen;
    seen = &tokens;
    State state;
    lua_setparsehook(state.get(), [](lua_State *, LexState *ls, int event) {
        lua_LexView view;
        lua_getlexview(ls, &view);
        if (event == LUA_PARSE_TOKEN) seen->push_back(view.token);
        return 0;
    }, nullptr);
    EXPECT_EQ(state.compile("while false do end select 1; reclaim x; local a = 'a' .. 1"), "");
    // One-character tokens are compared by their character, the others by their constants. The
    // content of both statements is missing from the list, since the parser hands it on as text.
    std::vector<int> expected = {LUA_TK_WHILE, LUA_TK_FALSE, LUA_TK_DO, LUA_TK_END, LUA_TK_SELECT, ';',
                                 LUA_TK_RECLAIM, ';', LUA_TK_LOCAL, LUA_TK_NAME, '=', LUA_TK_STRING,
                                 LUA_TK_CONCAT, LUA_TK_NUMBER, LUA_TK_EOS};
    EXPECT_EQ(tokens, expected);
    // Hosts compare token numbers, so the order of the reserved words is part of the interface.
    // select has 21 words before it and while has 49; the difference of 28 is the number of SQL
    // words tested above. Inserting a word moves the numbers of those after it.
    EXPECT_EQ(LUA_TK_SELECT, 257 + 21);
    EXPECT_EQ(LUA_TK_WHILE, 257 + 49);
}

} // namespace
