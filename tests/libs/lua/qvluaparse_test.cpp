// Tam and plain Lua scripts: the statements built from Lua's tokens while the
// script compiles, the line map, and load failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"
#include "libs/lua/tam_test_host.h"

namespace {

// Parses short scripts and compares the statements and tokens built from them, without running
// any. The helpers tokenText and tokensOf cut each token's text out of engine.text() by its start
// and length, so an expected list checks positions too. Two tests share kTamScript: one checks its
// statements and tokens, the other moves between the lines where they begin. The rest cover a text
// that does not compile, the difference between Tam and plain Lua, and line ends ahead of a
// statement.
std::u16string tokenText(const ImplQvScript &engine, QvToken *token)
{
    return engine.text().substr(token->start(), token->length());
}

// A statement's tokens as "kind:text" pairs (kind by its number).
std::vector<std::string> tokensOf(const ImplQvScript &engine, QvStatement *statement)
{
    std::vector<std::string> out;
    for (QvToken *token : statement->tokens())
        out.push_back(std::to_string(token->kind()) + ":" + narrowText(tokenText(engine, token)));
    return out;
}

// The last line has no line feed, so the text ends right after end. The characters outside ASCII
// make byte offsets differ from offsets in the wide text.
const std::u16string kTamScript = u"local x = 'Grüße €'\n"               // 1
                                  u"for i = 1, 2 do\n"                   // 2
                                  u"  print(x)\n"                        // 3
                                  u"end\n"                               // 4
                                  u"select * from t where a = $x;\n"     // 5
                                  u"r = update t set a = 1;\n"           // 6
                                  u"if r then\n"                         // 7
                                  u"  y = \"ü\" .. 'ß' .. 0x1F .. 2.5\n" // 8
                                  u"end";                                // 9

TEST(LuaParsing, StatementsBeginWhereLuaStatementsBegin)
{
    ImplQvScript engine(nullptr);
    // The fourth argument is false for a Tam script and true for plain Lua.
    ASSERT_TRUE(engine.parse(kTamScript, nullptr, true, false));
    std::vector<QvStatement *> statements = engine.statements();

    struct Expected {
        int line;
        std::u16string first;
    };
    const Expected expected[] = {{1, u"local"}, {2, u"for"},   {3, u"print"}, {5, u"select"},
                                 {6, u"r"},     {7, u"if"},    {8, u"y"}};
    ASSERT_EQ(statements.size(), std::size(expected));
    for (size_t i = 0; i < statements.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(statements[i]->firstToken(), nullptr);
        EXPECT_EQ(statements[i]->firstToken()->line(), expected[i].line);
        EXPECT_EQ(tokenText(engine, statements[i]->firstToken()), expected[i].first);
        // Zero even for print and y, which are indented by two spaces, so column() is not the
        // distance from the start of the line.
        EXPECT_EQ(statements[i]->firstToken()->column(), 0);
        EXPECT_EQ(statements[i]->start(), statements[i]->firstToken()->start());
    }

    // Token positions are those of the wide text, also after non-ASCII
    // characters; an SQL statement's raw text lies between its keyword and
    // its semicolon.
    EXPECT_EQ(tokensOf(engine, statements[0]),
              (std::vector<std::string>{"2:local", "5: ", "3:x", "5: ", "12:=", "5: ", "8:'Grüße €'", "6:\n"}));
    EXPECT_EQ(tokensOf(engine, statements[3]),
              (std::vector<std::string>{"1:select", "5: * from t where a = $x", "13:;"}));
    EXPECT_EQ(tokensOf(engine, statements[4]),
              (std::vector<std::string>{"3:r", "5: ", "12:=", "5: ", "1:update", "5: t set a = 1", "13:;"}));
    // A token that is not reported by itself (a hexadecimal number) goes into
    // the blank before it; a number is its last run of digits.
    EXPECT_EQ(tokensOf(engine, statements[6]),
              (std::vector<std::string>{"3:y", "5: ", "12:=", "5: ", "9:\"ü\"", "5: ", "12:..", "5: ", "8:'ß'",
                                        "5: ", "12:..", "5: 0x1F", "5: ", "12:..", "5: 2.", "4:5", "6:\n", "2:end",
                                        "7:"}));
    // The closing token of kind 7 is empty and starts at the size of the wide text. In UTF-8 the
    // same place lies 6 bytes further: ü, ß, ü and ß take one byte more each, € two.
    EXPECT_EQ(statements[6]->tokens().back()->start(), static_cast<int>(kTamScript.size()));
}

TEST(LuaParsing, TheLineMapFindsAndPreparesStatements)
{
    ImplQvScript engine(nullptr);
    ASSERT_TRUE(engine.parse(kTamScript, nullptr, true, false));
    std::vector<QvStatement *> statements = engine.statements();

    EXPECT_EQ(engine.currentStatement(), nullptr);
    EXPECT_EQ(engine.nextStatementLine(), 1);
    EXPECT_EQ(engine.moveToLine(-1), statements[0]); // before the first line: the first statement

    EXPECT_EQ(engine.moveToLine(3), statements[2]);
    EXPECT_EQ(engine.nextStatementLine(), 5);
    EXPECT_EQ(engine.moveToLine(4), nullptr); // no statement begins there
    EXPECT_EQ(engine.nextStatementLine(), 5);
    EXPECT_EQ(engine.moveToLine(8), statements[6]);
    EXPECT_EQ(engine.nextStatementLine(), -1);

    // Preparation substitutes the script's variables, which are Lua globals.
    engine.setVariable(u"x", u"5");
    // The variable has to be set before this move, because the move prepares the statement: $x
    // becomes 5 in the text read below.
    QvStatement *select = engine.moveToLine(5);
    ASSERT_EQ(select, statements[3]);
    EXPECT_EQ(select->text(), u"select * from t where a = 5;");
    // The move also leaves the statement's line in a script variable; setCurrentStatement does the
    // same below, with 7.
    EXPECT_EQ(engine.getVariable(u"line_number"), u"5");

    EXPECT_TRUE(engine.setCurrentStatement(statements[5]));
    EXPECT_EQ(engine.currentStatement(), statements[5]);
    EXPECT_EQ(engine.getVariable(u"line_number"), u"7");
    EXPECT_EQ(engine.nextStatementLine(), 8);
    EXPECT_FALSE(engine.setCurrentStatement(nullptr));
}

// Kept outside the tests because recordLine ignores its context pointer; a test that uses it has
// to clear it first.
std::vector<std::tuple<int, QvStatement *, lua_Debug *, int, const char *>> lineEvents;

void recordLine(void *, QvScript *, int event, QvStatement *statement, lua_Debug *debug, int line, const char *text)
{
    lineEvents.emplace_back(event, statement, debug, line, text);
}

TEST(LuaParsing, ATextThatDoesNotCompileIsReported)
{
    lineEvents.clear();
    ImplQvScript engine(nullptr);
    engine.setLineCallback(nullptr, recordLine);
    tamtest::Capture errors(std::cerr);
    EXPECT_FALSE(engine.parse(u"x = 1\ny = = 2\nz = 3\n", nullptr, true, false));
    EXPECT_EQ(errors.text(), "<b>lua parse failure: </b>[string \"script\"]:2: unexpected symbol near '='\n");
    ASSERT_EQ(lineEvents.size(), 1u);
    EXPECT_EQ(lineEvents[0], std::make_tuple(2, nullptr, nullptr, -1, nullptr));
    // The statements built before the error stay.
    ASSERT_EQ(engine.statements().size(), 1u);
    EXPECT_EQ(engine.statements()[0]->firstToken()->line(), 1);
}

TEST(LuaParsing, SqlStatementsCompileOnlyInTam)
{
    struct Case {
        std::u16string text;
        bool tam;
        bool plain;
    };
    // Lowercase select is a keyword only in Tam, the capital form in neither. The semicolon inside
    // 'a;b' does not end the SQL statement, and table.insert is accepted only as plain Lua.
    const Case cases[] = {
        {u"select 1;", true, false},
        {u"local r = select count(*) from t where s = 'a;b';\n", true, false},
        {u"t = {}\ntable.insert(t, 1)\n", false, true},
        {u"SELECT 1;", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrowText(c.text));
        tamtest::Capture errors(std::cerr);
        ImplQvScript tam(nullptr);
        EXPECT_EQ(tam.parse(c.text, nullptr, true, false), c.tam);
        ImplQvScript plain(nullptr);
        EXPECT_EQ(plain.parse(c.text, nullptr, true, true), c.plain);
    }
}

TEST(LuaParsing, LineEndsBeforeAStatementAreNotPartOfIt)
{
    // CR LF ends a line as LF does.
    for (const std::u16string &text : {std::u16string(u"\nx = 1\ny = 2\n"), std::u16string(u"\r\nx = 1\r\ny = 2\r\n")}) {
        ImplQvScript engine(nullptr);
        ASSERT_TRUE(engine.parse(text, nullptr, true, false));
        std::vector<QvStatement *> statements = engine.statements();
        ASSERT_EQ(statements.size(), 2u);
        // With LF alone x is at 1 and y at 7; with CR LF they are at 2 and 9.
        EXPECT_EQ(statements[0]->start(), static_cast<int>(text.find(u'x')));
        EXPECT_EQ(statements[1]->start(), static_cast<int>(text.find(u'y')));
        EXPECT_EQ(statements[1]->firstToken()->line(), 3);
    }
}

} // namespace
