// Classic scripts: how a text is split into statements, how a statement is
// prepared with the script variables, and how the host moves through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/lua/qvengine.h"

namespace {

std::string narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

// A statement as "tok|tok|... t=<trailing count> f=<first token>", with line
// ends shown as \n and the end of the text as <eof>.
std::string describe(const ImplQvScript &engine, QvStatement *statement)
{
    auto *s = static_cast<ImplQvStatement *>(statement);
    std::string out;
    for (ImplQvToken *token : s->tokenList()) {
        if (!out.empty())
            out += "|";
        if (token->kind() == TT_END_OF_LINE)
            out += "\\n";
        else if (token->kind() == TT_END_OF_FILE)
            out += "<eof>";
        else
            out += narrow(engine.text().substr(token->start(), token->length()));
    }
    out += " t=" + std::to_string(s->trailingCount()) + " f=";
    out += s->first() ? narrow(engine.text().substr(s->first()->start(), s->first()->length())) : "none";
    return out;
}

std::u16string repeated(const std::u16string &text, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::vector<std::string> split(const std::u16string &text, int blankLines = 0)
{
    ImplQvScript engine(nullptr);
    engine.setBlankLineTerminator(blankLines);
    EXPECT_TRUE(engine.parse(text, nullptr, false, false));
    std::vector<std::string> out;
    for (QvStatement *statement : engine.statements())
        out.push_back(describe(engine, statement));
    return out;
}

using Statements = std::vector<std::string>;

TEST(Splitting, StatementsEndAtSemicolonsBlankLinesAndTheEnd)
{
    struct Case {
        std::u16string text;
        int blankLines;
        Statements statements;
    };
    const Case cases[] = {
        {u"select 1; select 2;", 0, {"select| |1|; t=1 f=select", " |select| |2|; t=1 f=select", "<eof> t=1 f=none"}},
        {u"", 0, {"<eof> t=1 f=none"}},
        {u"select 1", 0, {"select| |1|<eof> t=1 f=select"}},
        // Semicolons inside quoted texts, superstrings and comments.
        {u"select 'a;b', \"c;d\", S'x(;)x' /* ; */ -- ;\n;", 0,
         {"select| |'a;b'|,| |\"c;d\"|,| |S'x(;)x'| |/* ; */| |-- ;|\\n|; t=1 f=select", "<eof> t=1 f=none"}},
        {u"select 1\n\nselect 2", 0, {"select| |1|\\n|\\n|select| |2|<eof> t=1 f=select"}},
        // One blank line: its two line ends begin the next statement.
        {u"select 1\n\nselect 2", 1, {"select| |1 t=0 f=select", "\\n|\\n|select| |2|<eof> t=1 f=select"}},
        {u"a\n\n\nb", 2, {"a|\\n|\\n|\\n t=3 f=a", "b|<eof> t=1 f=b"}},
        {u"a\r\n\r\nb", 1, {"a t=0 f=a", "\\n|\\n|b|<eof> t=1 f=b"}},
        // Lines of blanks or of a comment are not blank lines.
        {u"a\n  \nb", 1, {"a|\\n|  |\\n|b|<eof> t=1 f=a"}},
        {u"a\n-- c\nb", 1, {"a|\\n|-- c|\\n|b|<eof> t=1 f=a"}},
        // Blank lines before the first word do not end an empty statement.
        {u"\n\n\nselect 1;", 1, {"\\n|\\n|\\n|select| |1|; t=1 f=select", "<eof> t=1 f=none"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.text) + " N=" + std::to_string(c.blankLines));
        EXPECT_EQ(split(c.text, c.blankLines), c.statements);
    }
}

TEST(Splitting, StatementPositionsCoverTheirTokens)
{
    ImplQvScript engine(nullptr);
    engine.parse(u"select 1; select 2;", nullptr, false, false);
    std::vector<QvStatement *> statements = engine.statements();
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[1]->start(), 9);
    EXPECT_EQ(statements[1]->length(), 10);
    EXPECT_EQ(statements[1]->number(), 1);
    EXPECT_EQ(statements[2]->start(), 19);
    EXPECT_EQ(statements[2]->length(), 0);
    EXPECT_EQ(statements[1]->firstToken()->kind(), TT_SQL_KEYWORD);
    EXPECT_EQ(statements[0]->tokens().back()->kind(), TT_SYMBOL_SEMICOLON);
    EXPECT_TRUE(statements[0]->text().empty()); // not prepared yet
}

TEST(Splitting, LabelLinesEndAStatementAndAreRecorded)
{
    struct Case {
        std::u16string text;
        Statements statements;
        std::vector<std::string> labels; // label name and its statement's number
    };
    const Case cases[] = {
        {u"start:\nselect 1;", {"start|:|\\n t=1 f=start", "select| |1|; t=1 f=select", "<eof> t=1 f=none"}, {"start=0"}},
        {u"x;\n  -- c\n  again: \ngo", {"x|; t=1 f=x", "\\n|  |-- c|\\n|  |again|:| |\\n t=1 f=again", "go|<eof> t=1 f=go"},
         {"again=1"}},
        {u"end:", {"end|:|<eof> t=1 f=end"}, {"end=0"}},
        // A later label of the same name wins.
        {u"a:\nb:\na:\n", {"a|:|\\n t=1 f=a", "b|:|\\n t=1 f=b", "a|:|\\n t=1 f=a", "<eof> t=1 f=none"},
         {"a=2", "b=1"}},
        {u"start :\n", {"start| |:|\\n|<eof> t=1 f=start"}, {}},
        {u"x y:\n", {"x| |y|:|\\n|<eof> t=1 f=x"}, {}},
        {u"(x:\n", {"(|x|:|\\n|<eof> t=1 f=("}, {}},
        {u"'a:'\n", {"'a:'|\\n|<eof> t=1 f='a:'"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.text));
        ImplQvScript engine(nullptr);
        engine.parse(c.text, nullptr, false, false);
        Statements got;
        for (QvStatement *statement : engine.statements())
            got.push_back(describe(engine, statement));
        EXPECT_EQ(got, c.statements);
        std::vector<std::string> labels;
        for (const auto &[name, statement] : engine.labels())
            labels.push_back(narrow(name) + "=" + std::to_string(statement->number()));
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(Splitting, ALongScriptKeepsEveryTokenWhereItWasMade)
{
    // A statement of 600,001 tokens, more than one of the store's largest
    // blocks and a token list of several megabytes, between short ones;
    // parsed twice, so that the second parse reuses what the first let go.
    std::u16string text = u"a:\nselect ";
    for (int i = 0; i < 300000; ++i)
        text += u"x ";
    text += u";\nb:\n";
    for (int i = 0; i < 100; ++i)
        text += u"select 1;";
    ImplQvScript engine(nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(engine.parse(text, nullptr, false, false));
        std::vector<QvStatement *> statements = engine.statements();
        ASSERT_EQ(statements.size(), 104u);
        auto *longest = static_cast<ImplQvStatement *>(statements[1]);
        EXPECT_EQ(longest->tokenList().size(), 600003u);
        EXPECT_EQ(longest->firstToken()->kind(), TT_SQL_KEYWORD);
        std::u16string rebuilt;
        for (QvStatement *statement : statements) {
            for (ImplQvToken *token : static_cast<ImplQvStatement *>(statement)->tokenList())
                rebuilt += engine.text().substr(token->start(), token->length());
        }
        EXPECT_TRUE(rebuilt == text);
        std::vector<std::string> labels;
        for (const auto &[name, statement] : engine.labels())
            labels.push_back(narrow(name) + "=" + std::to_string(statement->number()));
        EXPECT_EQ(labels, (std::vector<std::string>{"a=0", "b=2"}));
    }
}

TEST(Splitting, ACommandTestsItsWordsAsScriptKeywordsUntilAnSqlKeywordOrSemicolon)
{
    struct Case {
        std::u16string text;
        std::vector<int> kinds; // of the statement's words, in order
    };
    const int KW = TT_KEYWORD, SQL = TT_SQL_KEYWORD, TEXT = TT_TEXT;
    const Case cases[] = {
        {u"CONNECT db USER u PASSWORD p", {KW, TEXT, KW, TEXT, KW, TEXT}},
        {u"connect to db user u password p", {KW, SQL, TEXT, SQL, TEXT, SQL, TEXT}},
        {u"select user, mode from t", {SQL, SQL, SQL, SQL, TEXT}},
        // Only a statement's first word can be a command.
        {u"x connect user", {TEXT, SQL, SQL}},
        // set is a command before it is an SQL keyword.
        {u"set var x = 1", {KW, KW, TEXT, 4}},
        // sqlerror is an SQL keyword, so the words after it are not tested as
        // script keywords.
        {u"whenever sqlerror exit failure", {KW, SQL, TEXT, TEXT}},
        {u"whenever oserror exit failure", {KW, TEXT, KW, KW}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.text));
        ImplQvScript engine(nullptr);
        engine.parse(c.text, nullptr, false, false);
        std::vector<int> kinds;
        for (QvToken *token : engine.statements().front()->tokens())
            if (token->kind() != TT_WHITESPACE && token->kind() != TT_END_OF_FILE && token->kind() != TT_SYMBOL)
                kinds.push_back(token->kind());
        EXPECT_EQ(kinds, c.kinds);
    }

    // The flag ends with the semicolon: the next statement is SQL again.
    ImplQvScript engine(nullptr);
    engine.parse(u"connect db user u; grant user", nullptr, false, false);
    std::vector<QvToken *> second = engine.statements()[1]->tokens();
    EXPECT_EQ(second[1]->kind(), TT_SQL_KEYWORD);
    EXPECT_EQ(second[3]->kind(), TT_SQL_KEYWORD);
}

TEST(Splitting, LabelsAreNotExecutable)
{
    struct Case {
        std::u16string text;
        bool executable;
    };
    const Case cases[] = {{u"start:", false}, {u"start: ", false}, {u"\tstart:\n", false}, {u"a b:", true},
                          {u"", true},        {u":", false},       {u"start", true},      {u"s:x", true}};
    for (const Case &c : cases)
        EXPECT_EQ(ImplQvScript::isExecutableStatement(c.text), c.executable) << narrow(c.text);
}

TEST(Preparation, VariablesAreSubstitutedOutsideSingleQuotes)
{
    struct Case {
        std::u16string statement;
        std::u16string prepared;
    };
    const Case cases[] = {
        {u"select $x", u"select 5"},
        {u"select ${x}", u"select 5"},
        {u"select ${x}y", u"select 5y"},
        {u"select $X;", u"select 5"},
        {u"select a$x", u"select a5"},
        {u"select \"$x\"", u"select \"5\""},
        {u"select '$x'", u"select '$x'"},
        {u"select S'$x'", u"select S'$x'"},
        {u"select $1", u"select $1"},
        {u"select $_x", u"select $_x"},
        {u"select $unknown", u"select "},
        {u"select name$ , 1", u"select name , 1"},
        {u"select x$", u"select x"},
        {u"  -- note\n  select $x;", u"select 5"},
        {u"select $x$y", u"select "},
        // The first word after more layout tokens than the store's growing
        // blocks hold, so that it lies in one of its largest blocks.
        {repeated(u" \n", 100000) + u"select $x", u"select 5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.statement));
        ImplQvScript engine(nullptr);
        engine.setVariable(u"x", u"5");
        engine.parse(c.statement, nullptr, false, false);
        QvStatement *statement = engine.nextStatement();
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(statement->text(), c.prepared);
    }
}

TEST(Navigation, NextStatementSkipsLabelsAndStopsAtTheEnd)
{
    ImplQvScript engine(nullptr);
    engine.parse(u"a;\nlab:\nb;\n", nullptr, false, false);
    std::vector<QvStatement *> statements = engine.statements();
    ASSERT_EQ(statements.size(), 4u);

    EXPECT_EQ(engine.nextStatementLine(), 1);
    EXPECT_EQ(engine.nextStatement(), statements[0]);
    EXPECT_EQ(engine.getVariable(u"line_number"), u"1");
    EXPECT_EQ(engine.nextStatementLine(), 2);
    EXPECT_EQ(engine.nextStatement(), statements[2]); // the label is skipped
    EXPECT_EQ(statements[2]->text(), u"b");
    EXPECT_EQ(engine.getVariable(u"line_number"), u"3");
    EXPECT_EQ(engine.currentStatement(), statements[2]);
    EXPECT_EQ(engine.nextStatementLine(), -1); // the last statement holds only the end
    EXPECT_EQ(engine.nextStatement(), nullptr);
    EXPECT_EQ(engine.currentStatement(), nullptr);
    EXPECT_EQ(engine.nextStatementLine(), 1); // back before the first

    EXPECT_TRUE(engine.setCurrentStatement(statements[1]));
    EXPECT_EQ(engine.currentStatement(), statements[2]);
    EXPECT_TRUE(engine.setCurrentStatement(statements[0]));
    EXPECT_EQ(engine.currentStatement(), statements[0]);
    EXPECT_FALSE(engine.setCurrentStatement(statements[3]));
    EXPECT_FALSE(engine.setCurrentStatement(nullptr));
    ImplQvScript other(nullptr);
    other.parse(u"a;", nullptr, false, false);
    EXPECT_FALSE(engine.setCurrentStatement(other.statements()[0]));

    // A classic engine only records the line and prepares its current
    // statement again.
    engine.setCurrentStatement(statements[2]);
    EXPECT_EQ(engine.moveToLine(1), statements[2]);
}

TEST(Navigation, AnEmptyTextHasNothingToRun)
{
    ImplQvScript engine(nullptr);
    engine.parse(u"", nullptr, false, false);
    ASSERT_EQ(engine.statements().size(), 1u);
    EXPECT_EQ(engine.statements()[0]->firstToken(), nullptr);
    EXPECT_EQ(engine.nextStatement(), nullptr);
    EXPECT_EQ(engine.nextStatementLine(), -1);
    EXPECT_EQ(engine.currentStatement(), nullptr);
}

TEST(Navigation, ParsingAgainReplacesTheStatements)
{
    ImplQvScript engine(nullptr);
    engine.parse(u"a:\nb;", nullptr, false, false);
    engine.parse(u"c;", nullptr, false, false);
    EXPECT_TRUE(engine.labels().empty());
    ASSERT_EQ(engine.statements().size(), 2u);
    EXPECT_EQ(engine.statements()[0]->number(), 0);
}

} // namespace
