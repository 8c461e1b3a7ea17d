// The SQL views' common base on its own, with the settings in the test's
// HOME and no host above it: the built-in function names, reformatting,
// the error offset, the highlighter's classes, bands and bracket marks,
// bracket matching, and how little an edit re-highlights.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QStringListModel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextLayout>

#include <functional>
#include <vector>
#include <memory>

#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "format_at.h"
#include "wait_for.h"

namespace {

// Gives each test its own Configuration and its own SQLView. The Configuration is also installed
// as the application-wide one, which the view and other widgets made in a test read. The tests
// then drive the view, its editor and its highlighter directly, with no parent window.
class SqlViewBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configuration = std::make_unique<Configuration>();
        // Passes a raw pointer, so the fixture stays the owner. TearDown has to clear it again
        // before the object goes.
        setAppConfiguration(configuration.get());
        // Every class its own colour, so that formats tell them apart.
        const struct {
            const char *key;
            const char *colour;
        } colours[] = {{"options/sqloptions/syntax/dquoted@color", "blue"},
                       {"options/sqloptions/syntax/quoted@color", "navy"},
                       {"options/sqloptions/syntax/numbers@color", "purple"},
                       {"options/sqloptions/syntax/keywords@color", "darkred"},
                       {"options/sqloptions/syntax/comments@color", "green"},
                       {"options/sqloptions/syntax/tables@color", "teal"},
                       {"options/sqloptions/syntax/pluginfunctions@color", "maroon"}};
        // The colours have to be stored before the view is made. Many tests expect them, darkred
        // for keywords for example, without ever calling configChanged().
        for (const auto &each : colours)
            configuration->setColor(each.key, QColor(QString::fromLatin1(each.colour)));
        view = std::make_unique<SQLView>(nullptr, nullptr);
    }

    void TearDown() override
    {
        // The view goes first, while the configuration it was built on is still installed. Then
        // the global pointer is cleared, and only after that is the object it pointed to
        // destroyed.
        view.reset();
        setAppConfiguration(nullptr);
        configuration.reset();
        // Comes last, so that settings stored up to the configuration's end are not read back by
        // the next test's SetUp.
        QFile::remove(qvctest::testHome() + "/.qvconsole/qvconsole.xml");
    }

    // The format the highlighter gave the character at position.
    QTextCharFormat formatAt(int position) const
    {
        // Positions count over the whole document with one for each line break, so an index found
        // in toPlainText() can be passed in unchanged.
        return sqlviewtest::formatAt(view->editor()->document(), position);
    }

    // Returns -1 when the needle does not occur at or after from. A caller that may miss has to
    // check before using the result as a position.
    int at(const QString &needle, int from = 0) const
    {
        return int(view->editor()->toPlainText().indexOf(needle, from));
    }

    // Declared before the view, so that even without TearDown the view would be destroyed first,
    // members being destroyed in reverse order.
    std::unique_ptr<Configuration> configuration;
    std::unique_ptr<SQLView> view;
};

TEST_F(SqlViewBase, BuiltinFunctionNamesMatchWholeWordsWithoutCase)
{
    for (const char *name : {"abs", "Abs", "ABS", "qv_ramproc", "DATE", "TIME", "LEFT", "RIGHT", "HOUR", "ERRORVAL",
                             "to_timestamp"})
        EXPECT_TRUE(SQLCommonView::isBuiltinFunctionName(name)) << name;
    // One letter too many, a mere prefix, the empty text and a leading blank all fail: the whole
    // argument has to be a name, and nothing is trimmed from it.
    for (const char *name : {"ABSX", "AB", "", " ABS", "GEO_DISTANCE"})
        EXPECT_FALSE(SQLCommonView::isBuiltinFunctionName(name)) << name;
}

TEST_F(SqlViewBase, ReformattingChangesOnlyTheLetterCaseOfWords)
{
    // Each row gives the two case settings, then the text before and after. A word is either a
    // keyword or other text, and each kind follows its own setting: with both off, "SELECT Amount"
    // becomes "select amount"; with only the second on, "select AMOUNT".
    const struct {
        bool keywordsUpper;
        bool textUpper;
        QString in;
        QString out;
    } cases[] = {
        {false, false, "SELECT Amount FROM T1", "select amount from t1"},
        {true, false, "SELECT Amount FROM T1", "SELECT amount FROM t1"},
        {false, true, "SELECT Amount FROM T1", "select AMOUNT from T1"},
        // Quoted texts and names, comments, numbers and the layout stay.
        {true, false, "Select 'Abc', \"Mixed Name\"\n\tfrom  T -- Note It\n/* Keep */ where 1E5 > x;",
         "SELECT 'Abc', \"Mixed Name\"\n\tFROM  t -- Note It\n/* Keep */ WHERE 1E5 > x;"},
        // U& opens a Unicode literal and keeps its case.
        {true, false, "select U&'\\00e9' from t", "SELECT U&'\\00e9' FROM t"},
    };
    for (const auto &each : cases) {
        // The settings change without a configChanged() call, so prettyPrintSql() has to read them
        // anew at each call for the rows to differ.
        configuration->setBool("options/prettyprint/sqlkeyworduppercase", each.keywordsUpper);
        configuration->setBool("options/prettyprint/textuppercase", each.textUpper);
        EXPECT_EQ(view->prettyPrintSql(each.in), each.out) << each.in.toStdString();
    }
}

// Both uppercase settings are on, under which a plain SQL view would turn myVar into MYVAR as
// well. In the .tam script the words local, myVar and sql keep their case, and the change is
// limited to Select and From inside the sql(...) call.
TEST_F(SqlViewBase, ATamViewReformatsOnlySqlKeywords)
{
    const QString path = qvctest::testHome() + "/reformat.tam";
    ASSERT_TRUE(qvctest::writeBytes(path, "local myVar = 1\n"));
    // A second view beside the fixture's. It opens a real file because the .tam name is what sets
    // it apart from a plain SQL view.
    SQLScriptView script;
    ASSERT_TRUE(script.openFile(path));
    configuration->setBool("options/prettyprint/sqlkeyworduppercase", true);
    configuration->setBool("options/prettyprint/textuppercase", true);
    EXPECT_EQ(script.prettyPrintSql("local myVar = sql(Select X From T)"), "local myVar = sql(SELECT X FROM T)");
    QFile::remove(path);
}

TEST_F(SqlViewBase, TheErrorOffsetCountsFromWhatTheDriverSends)
{
    // findErrorOffset() gets no error text as an argument. It looks for a field of this object
    // name below the widget it is given, so the name has to match exactly.
    auto *field = new QLineEdit(view.get());
    field->setObjectName("errorlineedit");
    // Position is the index in the statement as typed, lines the number of line feeds passed on
    // the way. In the second row the comment, its line feed and two blanks take 11 characters, so
    // offset 8 lands on 11 + 8 = 19. In the fourth, "select " and the comment's line feed are the
    // first 8 characters sent, x is the ninth, and offset 9 is the blank after x, at 13 in the
    // typed text.
    const struct {
        QString statement;
        QString error;
        int position;
        int lines;
    } cases[] = {
        {"select x from t", "CI2012: syntax error, offset 8", 8, 0},
        // Leading comments and blanks never reach the server.
        {"-- first\n  select x from t", "bad, offset 8", 19, 1},
        {"/* a\nb */ select x from t", "bad, offset 8", 18, 1},
        // Inside, a line comment is its line feed and a block comment nothing.
        {"select -- c\nx from t", "bad, offset 9", 13, 1},
        {"select /* c */x from t", "bad, offset 8", 15, 0},
        // The text ends inside a comment: the scan stops at its end.
        {"select 1 -- all the rest", "bad, offset 40", 24, 0},
        {"select x from t", "no position here", -1, 0},
        {"select x from t", "bad, offset x", -1, 0},
    };
    for (const auto &each : cases) {
        field->setText(each.error);
        // Reset for each row, so that a count left by the row before cannot make this one pass.
        int lines = 0;
        EXPECT_EQ(view->findErrorOffset(view.get(), each.statement, &lines), each.position)
            << each.statement.toStdString();
        EXPECT_EQ(lines, each.lines) << each.statement.toStdString();
    }
    delete field;
    // With the field deleted there is no error text to read, and the answer is -1 as for a message
    // without an offset. The line counter may be null here.
    EXPECT_EQ(view->findErrorOffset(view.get(), "select x", nullptr), -1);
}

TEST_F(SqlViewBase, TheHighlighterColoursEachClassOverLines)
{
    // The superstring opened by S'tag( ends at )tag' and nowhere else, so the single quote after
    // "second" must not close it. The block comment likewise runs over three lines, and the code
    // after its end on the same line is coloured again.
    view->editor()->setPlainText("select 'it''s', \"Mixed Name\", 42 from T; -- tail\n"
                                 "/* one\n"
                                 "two\n"
                                 "three */ abs(x)\n"
                                 "insert into T values (S'tag(first\n"
                                 "second ' still\n"
                                 "third\n"
                                 "fourth)tag', 7);\n"
                                 "set autocommit on;\n"
                                 "select autocommit from T;");
    // The needle "''s'" starts at the doubled quote, which belongs to the literal and does not end
    // it. The word autocommit counts as a keyword after set, while the last line uses the same
    // word as a plain name.
    const struct {
        QString needle;
        int from;
        const QTextCharFormat *format;
    } cases[] = {
        {"select", 0, &view->keywordsFormat()},
        {"'it''s'", 0, &view->quotedFormat()},
        {"''s'", 0, &view->quotedFormat()},
        {"Mixed", 0, &view->dquotedFormat()},
        {"42", 0, &view->numbersFormat()},
        {"tail", 0, &view->commentsFormat()},
        {"two", 0, &view->commentsFormat()},
        {"three", 0, &view->commentsFormat()},
        {"abs", 0, &view->pluginFunctionsFormat()},
        {"first", 0, &view->quotedFormat()},
        {"second", 0, &view->quotedFormat()},
        {"still", 0, &view->quotedFormat()},
        {"third", 0, &view->quotedFormat()},
        {"fourth)tag'", 0, &view->quotedFormat()},
        {"7", at("fourth"), &view->numbersFormat()},
        {"set", 0, &view->keywordsFormat()},
        {"autocommit", 0, &view->keywordsFormat()},
    };
    for (const auto &each : cases) {
        const int position = at(each.needle, each.from);
        ASSERT_GE(position, 0) << each.needle.toStdString();
        // Checks every character of the needle, not just its first, so that a token coloured in
        // part is caught.
        for (int i = 0; i < each.needle.size(); ++i)
            EXPECT_EQ(formatAt(position + i).foreground().color(), each.format->foreground().color())
                << each.needle.toStdString() << " +" << i;
    }
    // Plain: a name nothing knows, a script keyword outside a command, and
    // the text after the superstring's close.
    for (const QString &plain : {QString("T;"), QString("autocommit from")})
        EXPECT_EQ(formatAt(at(plain, at("on;"))).foreground().style(), Qt::NoBrush) << plain.toStdString();
    // The first "x)" in the text is the argument of abs, which shows that the function's colour
    // stops at its name.
    EXPECT_EQ(formatAt(at("x)")).foreground().style(), Qt::NoBrush);
    // One superstring opening, kept on its first line only.
    QTextDocument *document = view->editor()->document();
    // Counts the blocks that carry user data: the line opening the superstring and the two after
    // it. The line with )tag' has none, and the lines of the block comment must not add to the
    // count either.
    int opened = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
        opened += block.userData() != nullptr;
    EXPECT_EQ(opened, 3); // the lines that end inside it
}

// Every character's whole format (colour, weight, slant, font), against
// the view's format of its class or none, over a script holding each kind of
// token; again after new settings give two classes one look and others a new
// one, so that formats shared between classes or kept from the last settings
// show.
TEST_F(SqlViewBase, EachCharacterTakesTheWholeFormatOfItsClass)
{
    // Holds each class at least once, and plain names, operators and brackets between them, which
    // must come out with no format at all.
    const QString text = "select 'it''s', \"Mixed Name\", 42 from T; -- tail\n"
                         "/* one\n"
                         "two */ abs(x) + Ceil(y)\n"
                         "insert into T values (S'tag(first\n"
                         "second\n"
                         "end)tag', 7);\n"
                         "set autocommit on;\n"
                         "update T set NOTE = upper(NOTE) where ID = 3;";
    view->editor()->setPlainText(text);
    // Takes the view's formats anew at each call, so the same check serves before and after the
    // settings change. It returns nothing, as the ASSERT macros require of a function they are
    // used in.
    const auto expectFormats = [&](const char *when) {
        // The order has to follow the text, because each search starts where the last needle
        // ended. That is how "set" after "update" finds the one in the update statement and not
        // the earlier set command.
        const struct {
            QString needle;
            const QTextCharFormat *format;
        } classes[] = {
            {"select", &view->keywordsFormat()},      {"'it''s'", &view->quotedFormat()},
            {"\"Mixed Name\"", &view->dquotedFormat()}, {"42", &view->numbersFormat()},
            {"from", &view->keywordsFormat()},
            {"-- tail", &view->commentsFormat()},     {"/* one", &view->commentsFormat()},
            {"two */", &view->commentsFormat()},      {"abs", &view->pluginFunctionsFormat()},
            {"Ceil", &view->pluginFunctionsFormat()}, {"insert", &view->keywordsFormat()},
            {"into", &view->keywordsFormat()},        {"values", &view->keywordsFormat()},
            {"S'tag(first", &view->quotedFormat()},   {"second", &view->quotedFormat()},
            {"end)tag'", &view->quotedFormat()},      {"7", &view->numbersFormat()},
            {"set autocommit on", &view->keywordsFormat()}, {"update", &view->keywordsFormat()},
            {"set", &view->keywordsFormat()},         {"upper", &view->keywordsFormat()},
            {"where", &view->keywordsFormat()},       {"3;", &view->numbersFormat()},
        };
        // One entry per character of the text; a null entry means that the character belongs to no
        // class.
        std::vector<const QTextCharFormat *> expected(size_t(text.size()), nullptr);
        int from = 0;
        for (const auto &each : classes) {
            // A needle may hold blanks, which no class colours.
            const int position = int(text.indexOf(each.needle, from));
            ASSERT_GE(position, 0) << each.needle.toStdString();
            for (int i = 0; i < each.needle.size(); ++i) {
                const QChar c = each.needle.at(i);
                // Comments and quoted texts colour their blanks and semicolons too; keywords and
                // numbers do not. "set autocommit on" thus marks 15 of its 17 characters, and "3;"
                // only the digit. The classes are compared by address, since two of them may hold
                // equal formats after the settings change.
                const bool ownFormat = each.format == &view->commentsFormat() || each.format == &view->quotedFormat() ||
                                       each.format == &view->dquotedFormat() || (c != ' ' && c != ';');
                if (ownFormat)
                    expected[size_t(position + i)] = each.format;
            }
            // Moves past the whole needle, so that a repeated word is found at its next place and
            // not at the same one again.
            from = position + int(each.needle.size());
        }
        const QTextCharFormat none;
        for (int position = 0; position < text.size(); ++position) {
            // A line feed separates two blocks and is no part of either one's text, so it has no
            // format to compare.
            if (text.at(position) == '\n')
                continue;
            const QTextCharFormat *format = expected[size_t(position)];
            EXPECT_EQ(formatAt(position), format ? *format : none)
                << when << ": '" << text.mid(position, 8).toStdString() << "' at " << position;
        }
    };
    expectFormats("first settings");
    // Keywords and numbers one look; quoted texts the colour of quoted
    // names, but in italics; comments another colour.
    configuration->setColor("options/sqloptions/syntax/numbers@color", QColor("darkred"));
    // Quoted texts now share blue with quoted names and differ from them by the italics alone, so
    // a comparison of colours could not tell the two apart.
    configuration->setColor("options/sqloptions/syntax/quoted@color", QColor("blue"));
    configuration->setBool("options/sqloptions/syntax/quoted@italic", true);
    configuration->setColor("options/sqloptions/syntax/comments@color", QColor("olive"));
    // Unlike the reformatting settings, the stored formats and the colours already in the text
    // change only once the view is told.
    view->configChanged();
    // Confirms that the settings really made two classes equal and kept two others apart. Without
    // that the second check would not test shared formats.
    ASSERT_EQ(view->numbersFormat(), view->keywordsFormat());
    ASSERT_NE(view->quotedFormat(), view->dquotedFormat());
    expectFormats("new settings");
}

TEST_F(SqlViewBase, TheBandAndTheBracketPairLieOverTheFormats)
{
    // The positions below count in this text: "select" is 0 to 5, f is 7, the opening bracket 8, a
    // is 9 and the closing bracket 10.
    view->editor()->setPlainText("select f(a) from t where 'x(' = '('");
    SQLHighlighter *highlighter = view->highlighter();
    // A band from the middle of "select" into "f(".
    highlighter->setFindScope(3, 9);
    // The scope's end is exclusive: 3 to 9 covers 3 up to 8. The positions checked are keyword
    // letters, a plain name and a bracket, and the band replaces the text colour of each with
    // white.
    for (int position : {3, 5, 7, 8}) {
        EXPECT_EQ(formatAt(position).background().color(), SQLHighlighter::bandColour()) << position;
        EXPECT_EQ(formatAt(position).foreground().color(), QColor(Qt::white)) << position;
    }
    // The band starts in the middle of "select", so the keyword has to be split: 2 keeps its own
    // colour and has no background.
    EXPECT_EQ(formatAt(2).foreground().color(), view->keywordsFormat().foreground().color());
    EXPECT_EQ(formatAt(2).background().style(), Qt::NoBrush);
    EXPECT_EQ(formatAt(9).background().style(), Qt::NoBrush);
    // A scope of -1 takes the band away again, and the text below has to lose its background with
    // it.
    highlighter->setFindScope(-1, -1);
    EXPECT_EQ(formatAt(5).background().style(), Qt::NoBrush);

    // Marks the two brackets and not what lies between them, so the a at 9 must not turn red.
    highlighter->setMatchingBrackets(8, 10, true);
    EXPECT_EQ(formatAt(8).foreground().color(), QColor(Qt::red));
    EXPECT_EQ(formatAt(10).foreground().color(), QColor(Qt::red));
    EXPECT_NE(formatAt(9).foreground().color(), QColor(Qt::red));
    // A bracket in a quoted text is never marked.
    const int quoted = at("x(") + 1;
    // The first "x(" stands in the quoted text, so its bracket is at 27. A position handed in from
    // outside does not override the colour of the quoted text.
    highlighter->setMatchingBrackets(quoted, 8, true);
    EXPECT_EQ(formatAt(quoted).foreground().color(), view->quotedFormat().foreground().color());
    // Passing -1 for both clears the marks, including the one the call before put on 8.
    highlighter->setMatchingBrackets(-1, -1, true);
    EXPECT_NE(formatAt(8).foreground().color(), QColor(Qt::red));
}

TEST_F(SqlViewBase, BracketsPairAcrossLinesSkippingQuotesAndComments)
{
    // An opening bracket is looked up right after the cursor, a closing one right before it: in
    // "f(a)" cursor 1 means the bracket at 1, cursor 4 the one at 3. First is the bracket at the
    // cursor, second its partner, so second is the smaller when the search runs backwards. In the
    // third row the closing brackets at 3, 9, 15 and 21 are in quotes or comments, which leaves
    // 27.
    const struct {
        QString text;
        int cursor;
        int bracket;
        int first;
        int second;
    } cases[] = {
        {"f(a)", 1, '(', 1, 3},
        {"f(a)", 4, ')', 3, 1},
        {"f(')' , \")\" -- )\n /* ) */ a)", 1, '(', 1, 27},
        {"g([x], {y})", 2, '[', 2, 4},
        {"g([x], {y})", 11, ')', 10, 1},
        {") x", 1, ')', -1, -1},
        {"(a", 0, '(', -1, -1},
        // A bracket inside a quoted text has no partner.
        {"select '(' , (1)", 8, '(', -1, -1},
        {"(S'q(a)q' )", 0, '(', 0, 10},
    };
    for (const auto &each : cases) {
        view->editor()->setPlainText(each.text);
        QTextCursor cursor = view->editor()->textCursor();
        cursor.setPosition(each.cursor);
        view->editor()->setTextCursor(cursor);
        // Takes the place from the view's text cursor and only the kind of bracket from its
        // argument, so the cursor has to be set first. A failed search leaves both ends at -1.
        view->matchBracket(view->editor()->document(), each.bracket, true);
        EXPECT_EQ(view->highlighter()->bracketFirst(), each.first) << each.text.toStdString();
        EXPECT_EQ(view->highlighter()->bracketSecond(), each.second) << each.text.toStdString();
    }
    // With no document and no bracket the call just removes the pair left by the last row.
    view->matchBracket(nullptr, -1, true);
    EXPECT_EQ(view->highlighter()->bracketFirst(), -1);
}

TEST_F(SqlViewBase, BracketMatchingLooksNoFurtherThanItsBudget)
{
    // With the opening bracket at 0 and 49990 characters after it, the closing one stands at
    // 49991, which the search must still reach.
    const QString filler(49990, QLatin1Char('x'));
    view->editor()->setPlainText("(" + filler + ")");
    QTextCursor cursor = view->editor()->textCursor();
    cursor.setPosition(0);
    view->editor()->setTextCursor(cursor);
    view->matchBracket(view->editor()->document(), '(', true);
    EXPECT_EQ(view->highlighter()->bracketSecond(), 49991);
    // Twenty more characters move the closing bracket to 50011, which has to be out of reach. The
    // limit therefore lies between the two distances, and changing it beyond them breaks one check
    // or the other.
    view->editor()->setPlainText("(" + filler + QString(20, QLatin1Char('y')) + ")");
    view->editor()->setTextCursor(cursor);
    view->matchBracket(view->editor()->document(), '(', true);
    EXPECT_EQ(view->highlighter()->bracketSecond(), -1);
}

TEST_F(SqlViewBase, AnEditReHighlightsOnlyTheBlocksWhoseStateChanges)
{
    // 100000 lines of 17 characters make 1.7 million characters, so any work that grows with the
    // whole text would show clearly in the count.
    QString script;
    for (int i = 0; i < 100000; ++i)
        script += QStringLiteral("select a from T;\n");
    view->editor()->setPlainText(script);
    SQLHighlighter *highlighter = view->highlighter();
    QTextCursor cursor(view->editor()->document());
    // Position 7 is just before the a of the first line. The insertion leaves the state at the end
    // of that line as it was, so the next line has no reason to be coloured again.
    cursor.setPosition(7);
    // The counter runs on over the highlighter's life, so the difference is what counts. The event
    // loop does not turn before the check, and no waiting slice can add to it.
    quint64 before = highlighter->highlightedBlocks();
    cursor.insertText("b, ");
    EXPECT_EQ(highlighter->highlightedBlocks() - before, 1u);
}

// The editor's own copy of its text follows it edit by edit, across the
// kinds of change whose reports differ: typing, lines pasted and taken out,
// undo and redo, the whole text replaced or cleared, characters the plain
// text writes otherwise.
TEST_F(SqlViewBase, ThePlainTextFollowsEveryKindOfEdit)
{
    SQLEdit *editor = view->editor();
    editor->setPlainText("select a from T;\n/* open\n comment */ select 'x' from U;");
    ASSERT_EQ(editor->plainText(), editor->toPlainText());
    // Makes a cursor of its own on the document, with the range selected; inserting then replaces
    // that range, or just inserts when both ends are equal. The editor's visible cursor is not
    // touched.
    auto cursorAt = [&](int from, int to) {
        QTextCursor cursor(editor->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        return cursor;
    };
    // The rows form one sequence: each edit works on the text the one before it left, and undo and
    // redo depend on what came earlier. The positions are resolved when a row runs, so adding or
    // moving a row can change what the later ones do.
    const struct {
        const char *name;
        std::function<void()> edit;
    } edits[] = {
        {"one character", [&] { cursorAt(7, 7).insertText("b, "); }},
        {"lines pasted", [&] { cursorAt(3, 3).insertText("1\n2\n\n3"); }},
        {"a line break typed", [&] {
             // Key presses act at the editor's own cursor, so it has to be moved first. The edits
             // through cursorAt() alone do not need this.
             editor->setTextCursor(cursorAt(5, 5));
             QTest::keyClick(editor, Qt::Key_Return);
         }},
        {"backspace over a line break", [&] {
             editor->setTextCursor(cursorAt(6, 6));
             QTest::keyClick(editor, Qt::Key_Backspace);
         }},
        {"a range over lines replaced", [&] { cursorAt(2, 30).insertText("Z"); }},
        {"same length replaced", [&] { cursorAt(0, 3).insertText("SEL"); }},
        {"undo", [&] { editor->undo(); }},
        {"undo again", [&] { editor->undo(); }},
        {"redo", [&] { editor->redo(); }},
        {"no-break space and line separator", [&] {
             // toPlainText() writes a no-break space as a blank and the two separators as line
             // feeds, and the paragraph separator also starts a new block. A copy that took the
             // inserted characters as they are would differ from it.
             cursorAt(1, 1).insertText(QString(QChar::Nbsp) + QChar::LineSeparator + QChar::ParagraphSeparator);
         }},
        {"at the very end", [&] {
             QTextCursor end(editor->document());
             end.movePosition(QTextCursor::End);
             end.insertText("\nlast");
         }},
        {"the last line removed", [&] {
             QTextCursor end(editor->document());
             end.movePosition(QTextCursor::End);
             // Goes to the start of the line before, then to its end with the anchor kept. The
             // selection is then the line break and the last line's text, so the block itself
             // disappears and not just its content.
             end.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor);
             end.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
             end.removeSelectedText();
         }},
        {"everything selected and typed over", [&] {
             editor->selectAll();
             QTest::keyClick(editor, Qt::Key_Q);
         }},
        {"the whole text set", [&] { editor->setPlainText("select 1;\nselect 2;"); }},
        {"typing after it", [&] { QTest::keyClicks(editor, "ab"); }},
        {"cleared", [&] { editor->clear(); }},
        {"typing into the empty editor", [&] {
             QTest::keyClicks(editor, "x");
             QTest::keyClick(editor, Qt::Key_Return);
             QTest::keyClicks(editor, "y");
         }},
        {"appended", [&] { editor->appendPlainText("appended"); }},
    };
    // Compares after every edit, so that the first one the copy fails to follow is reported by its
    // name.
    for (const auto &each : edits) {
        each.edit();
        EXPECT_EQ(editor->plainText(), editor->toPlainText()) << each.name;
    }
}

TEST_F(SqlViewBase, OnlyChangesOfTheTextAdvanceTheRevision)
{
    SQLEdit *editor = view->editor();
    editor->setPlainText("select (a) from T;\nselect b from U;");
    const QString text = editor->plainText();
    SQLHighlighter *highlighter = view->highlighter();
    // The filling of the editor has already counted, so the revision is read only now, as the base
    // for the checks that follow.
    quint64 revision = editor->textRevision();
    // This call and the ones after it change how the text looks and not one of its characters.
    // Both the revision and the editor's copy therefore have to stay as they were read above.
    highlighter->rehighlight();
    highlighter->setFindScope(0, 10);
    highlighter->setMatchingBrackets(7, 9, true);
    // A find's marks: character formats over the text.
    editor->highlightMatch(0, 6, true);
    editor->clearHighlights();
    EXPECT_EQ(editor->textRevision(), revision);
    EXPECT_EQ(editor->plainText(), text);

    QTextCursor cursor(editor->document());
    cursor.setPosition(1);
    cursor.insertText("x");
    // Asks only that the revision has grown; by how much one edit advances it is left open.
    EXPECT_GT(editor->textRevision(), revision);
    revision = editor->textRevision();
    // Undo brings the old text back but moves the revision on once more. Equal texts can thus have
    // different revisions, and the number does not go back to an earlier value.
    editor->undo();
    EXPECT_GT(editor->textRevision(), revision);
    EXPECT_EQ(editor->plainText(), text);
}

// A large script: statements, a block comment and a superstring over many
// hundreds of lines each, so that they run across the slices.
QString slicedScript(int lines)
{
    QString script;
    for (int i = 0; i < lines; ++i) {
        if (i == 250)
            script += QStringLiteral("/* a comment that opens here\n");
        else if (i == 1250)
            script += QStringLiteral("and closes here */ select 1;\n");
        else if (i == 1400)
            script += QStringLiteral("insert into T values (S'tag(a superstring\n");
        else if (i == 2100)
            script += QStringLiteral("ends here)tag');\n");
        else
            script += QStringLiteral("select a, 'it''s' from T where b = 12; -- line\n");
    }
    // The text ends in a line feed, so the document has one more block than lines asked for, and
    // that last block is empty.
    return script;
}

QList<QList<QTextLayout::FormatRange>> blockFormats(QTextDocument *document)
{
    // Collects each block's ranges of start, length and format from its layout, where the
    // highlighter puts its colours. Two results are equal only if every range agrees, which is
    // stricter than comparing colours at chosen positions.
    QList<QList<QTextLayout::FormatRange>> formats;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        formats.append(block.layout()->formats());
    return formats;
}

TEST_F(SqlViewBase, ALargeScriptIsColouredFirstWhereShownAndTheRestInSlices)
{
    // An ordinary line has 47 characters, so 12000 of them make about 564000, more than twice the
    // 262144 asserted next.
    const QString script = slicedScript(12000);
    ASSERT_GT(script.size(), 256 * 1024);
    SQLEdit *editor = view->editor();
    SQLHighlighter *highlighter = view->highlighter();
    editor->setPlainText(script);
    // The first lines at once; the comment, the superstring and what
    // follows once the slices have run.
    EXPECT_EQ(formatAt(0).foreground().color(), QColor("darkred"));
    // Turns the event loop until no line is left waiting. The slices run from that loop, so
    // without the wait the lower lines would still be plain.
    ASSERT_TRUE(sqlviewtest::waitFor([&] { return !highlighter->highlightPending(); }));
    auto lineStart = [&](int line) { return editor->document()->findBlockByNumber(line).position(); };
    const struct {
        int position;
        const char *colour;
    } expected[] = {
        {lineStart(700), "green"},
        {lineStart(1249), "green"},
        {at("and closes here */ select") + 19, "darkred"},
        {lineStart(1800), "navy"},
        {lineStart(2100), "navy"},
        {lineStart(2101), "darkred"},
        {lineStart(11999), "darkred"},
        {int(script.size()) - 3, "green"},
    };
    for (const auto &each : expected)
        EXPECT_EQ(formatAt(each.position).foreground().color(), QColor(each.colour))
            << "line " << editor->document()->findBlock(each.position).blockNumber();

    // The slices together colour as one full pass does.
    const auto sliced = blockFormats(editor->document());
    // Colours the same document again in place, so the formats left by the slices have to be
    // copied before this call.
    highlighter->rehighlight();
    const auto full = blockFormats(editor->document());
    ASSERT_EQ(sliced.size(), full.size());
    // Counts the lines that differ, so that a fault gives one failure and not thousands.
    int differing = 0;
    for (qsizetype i = 0; i < sliced.size(); ++i)
        differing += sliced[i] == full[i] ? 0 : 1;
    EXPECT_EQ(differing, 0);
}

// A view just made, its text set before the event loop turns, as a script
// opened from a file: the lines left for the slices are not visited before
// the slices reach them.
TEST_F(SqlViewBase, ALargeScriptSetIsNotVisitedWholeBeforeItsSlices)
{
    SQLEdit *editor = view->editor();
    SQLHighlighter *highlighter = view->highlighter();
    // Nothing turns the event loop between making the view and this call, so whatever the new view
    // had put off until then is still outstanding when the text arrives.
    editor->setPlainText(slicedScript(12000));
    ASSERT_TRUE(sqlviewtest::waitFor([&] { return !highlighter->highlightPending(); }));
    EXPECT_EQ(formatAt(editor->document()->findBlockByNumber(11999).position()).foreground().color(),
              QColor("darkred"));
    // Each block coloured once, and a waiting one visited at the end of
    // each slice's pass at most.
    EXPECT_LT(highlighter->visitedBlocks() - highlighter->highlightedBlocks(), 1000u);
    // The document has 12001 blocks and each needs one pass, which leaves room for just under a
    // thousand repeats.
    EXPECT_LT(highlighter->highlightedBlocks(), 12000u + 1000u);
}

// Edits while the slices run, above the slices' front and behind it: each
// colours as a full pass over the final text does.
TEST_F(SqlViewBase, EditsWhileTheSlicesRunColourAsOneFullPass)
{
    SQLEdit *editor = view->editor();
    SQLHighlighter *highlighter = view->highlighter();
    auto lineStart = [&](int line) { return editor->document()->findBlockByNumber(line).position(); };
    const struct {
        const char *name;
        int line;
        const char *text;
        int commented; // a line the edit turns into comment
        int kept;      // a line it leaves as it was
    } cases[] = {
        {"a block comment opened in the first lines", 3, "/* ", 200, 2},
        {"a block comment opened where the slices have not been", 6000, "/* ", 9000, 5999},
        {"a superstring opened in the first lines", 10, "S'q(", 150, 9},
    };
    for (const auto &each : cases) {
        editor->setPlainText(slicedScript(12000));
        // The edit has to fall while lines are still waiting. Had the slices finished already, the
        // row would test an ordinary edit.
        ASSERT_TRUE(highlighter->highlightPending()) << each.name;
        QTextCursor cursor(editor->document());
        cursor.setPosition(lineStart(each.line));
        cursor.insertText(each.text);
        ASSERT_TRUE(sqlviewtest::waitFor([&] { return !highlighter->highlightPending(); })) << each.name;
        // The table has no colour of its own: text that opens a block comment expects the
        // comments' green, the superstring the quoted texts' navy.
        const QColor expected = QString(each.text).startsWith("/*") ? QColor("green") : QColor("navy");
        EXPECT_EQ(formatAt(lineStart(each.commented) + 2).foreground().color(), expected) << each.name;
        EXPECT_EQ(formatAt(lineStart(each.kept)).foreground().color(), QColor("darkred")) << each.name;
        const auto sliced = blockFormats(editor->document());
        // A full pass over the edited text is the measure, so the slices' result has to be taken
        // before it replaces the formats.
        highlighter->rehighlight();
        const auto full = blockFormats(editor->document());
        ASSERT_EQ(sliced.size(), full.size()) << each.name;
        int differing = 0;
        for (qsizetype i = 0; i < sliced.size(); ++i)
            differing += sliced[i] == full[i] ? 0 : 1;
        EXPECT_EQ(differing, 0) << each.name;
    }
}

// A large paste above a coloured script, then lines removed from the first
// ones to beyond the paste while the slices run: lines coloured before the
// paste, inside a block comment whose opening went, come up among the first
// ones and take the colours of their new place.
TEST_F(SqlViewBase, LinesRemovedAcrossTheSlicesFrontAreColouredAgain)
{
    SQLEdit *editor = view->editor();
    SQLHighlighter *highlighter = view->highlighter();
    QTextDocument *document = editor->document();
    auto lineStart = [&](int line) { return document->findBlockByNumber(line).position(); };
    editor->setPlainText(slicedScript(12000));
    // Waits for the end here, so that the lines carry finished colours and states before the paste
    // moves them down by 6000.
    ASSERT_TRUE(sqlviewtest::waitFor([&] { return !highlighter->highlightPending(); }));
    QString paste;
    for (int i = 0; i < 6000; ++i)
        paste += QStringLiteral("select a, 'it''s' from T where b = 12; -- line\n");
    QTextCursor cursor(document);
    cursor.insertText(paste);
    ASSERT_TRUE(highlighter->highlightPending());
    // Up to the old line 300, inside the old block comment (lines 251 to
    // 1249), which now has no opening.
    cursor.setPosition(lineStart(100));
    cursor.setPosition(lineStart(6000 + 300), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ASSERT_TRUE(sqlviewtest::waitFor([&] { return !highlighter->highlightPending(); }));
    EXPECT_EQ(formatAt(lineStart(150)).foreground().color(), QColor("darkred"));
    const auto sliced = blockFormats(document);
    highlighter->rehighlight();
    const auto full = blockFormats(document);
    ASSERT_EQ(sliced.size(), full.size());
    int differing = 0;
    for (qsizetype i = 0; i < sliced.size(); ++i)
        differing += sliced[i] == full[i] ? 0 : 1;
    EXPECT_EQ(differing, 0);
}

// Colouring is no edit: neither the slices nor the colours of a typed key
// enter the undo history or mark the script modified.
TEST_F(SqlViewBase, ColouringInSlicesLeavesUndoAndModifiedAlone)
{
    SQLEdit *editor = view->editor();
    QTextDocument *document = editor->document();
    const QString script = slicedScript(12000);
    // Setting the text clears the undo history and the modified mark, so the two checks below
    // start from zero while the slices are still to come.
    editor->setPlainText(script);
    ASSERT_TRUE(view->highlighter()->highlightPending());
    EXPECT_FALSE(document->isModified());
    EXPECT_EQ(document->availableUndoSteps(), 0);
    QTextCursor cursor(document);
    cursor.setPosition(document->findBlockByNumber(5).position());
    cursor.insertText("/* ");
    ASSERT_TRUE(sqlviewtest::waitFor([&] { return !view->highlighter()->highlightPending(); }));
    EXPECT_TRUE(document->isModified());
    // One step for the typed text and none for the colours; otherwise the single undo below would
    // not bring the script back.
    EXPECT_EQ(document->availableUndoSteps(), 1);
    editor->undo();
    EXPECT_FALSE(document->isModified());
    EXPECT_EQ(document->availableUndoSteps(), 0);
    EXPECT_EQ(editor->toPlainText(), script);
    EXPECT_EQ(formatAt(document->findBlockByNumber(200).position()).foreground().color(), QColor("darkred"));
}

TEST_F(SqlViewBase, LinesScrolledIntoViewAreColouredBeforeTheyArePainted)
{
    // The view needs a size and a shown window, because which lines are in view depends on the
    // editor's real height.
    view->resize(700, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    SQLEdit *editor = view->editor();
    editor->setPlainText(slicedScript(30000));
    ASSERT_TRUE(view->highlighter()->highlightPending());
    // No turn of the event loop between: the slices have not come so far.
    editor->verticalScrollBar()->setValue(20000);
    // The scroll bar of a plain text edit counts in lines, so 20000 puts that line at the top, and
    // 20005 is among those shown below it.
    const QTextBlock shown = editor->document()->findBlockByNumber(20005);
    EXPECT_EQ(formatAt(shown.position()).foreground().color(), QColor("darkred"));
    // Work is still waiting, which shows that the jump coloured what came into view without
    // running through all the lines above it.
    EXPECT_TRUE(view->highlighter()->highlightPending());
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    // The script ends in a line feed, so the last block is empty, and the one before it is the
    // last with a word to check.
    const QTextBlock last = editor->document()->lastBlock().previous();
    EXPECT_EQ(formatAt(last.position()).foreground().color(), QColor("darkred"));
}

// A pass over every block (new settings, another connection) asks the
// editor for one repaint of all of it, not one for each block, and the
// editor goes on hearing of each later edit.
TEST_F(SqlViewBase, AFullPassAsksForOneRepaintAndEditsStillRepaint)
{
    view->resize(700, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    SQLEdit *editor = view->editor();
    editor->setPlainText(slicedScript(2000));
    ASSERT_TRUE(sqlviewtest::waitFor([&] { return !view->highlighter()->highlightPending(); }));
    QAbstractTextDocumentLayout *layout = editor->document()->documentLayout();
    // The spies are set up after the wait, so that the signals of the first colouring are not
    // counted.
    QSignalSpy repaints(layout, &QAbstractTextDocumentLayout::update);
    QSignalSpy blockRepaints(layout, &QAbstractTextDocumentLayout::updateBlock);

    view->rehighlight();
    // Signals have to be let through again once the pass is over, or the editor would miss the
    // repaints of later edits.
    ASSERT_FALSE(layout->signalsBlocked());
    EXPECT_EQ(blockRepaints.count(), 0);
    ASSERT_EQ(repaints.count(), 1);
    // The one rectangle has to cover the whole document, since no signal for a single block will
    // follow to make up for a missing part.
    EXPECT_TRUE(repaints.at(0).at(0).toRectF().contains(QRectF(QPointF(0, 0), layout->documentSize())));
    EXPECT_EQ(formatAt(editor->document()->findBlockByNumber(1399).position()).foreground().color(),
              QColor("darkred"));

    repaints.clear();
    QTest::keyClick(editor, Qt::Key_X);
    // Either signal will do, as a typed key may be reported for a block or for a rectangle, so the
    // two counts are added.
    EXPECT_GT(repaints.count() + blockRepaints.count(), 0);
}

} // namespace

// The very first start writes the bare root and applies no defaults; a view
// made then must still colour its classes as every later start does, and
// what it stores must be those colours, not plain black.
TEST(SqlViewFirstStart, TheSyntaxClassesTakeTheSettingsDefaults)
{
    const QString file = qvctest::testHome() + "/.qvconsole/qvconsole.xml";
    // A settings file left behind would make this a later start, and the case under test would not
    // arise.
    QFile::remove(file);
    auto configuration = std::make_unique<Configuration>();
    setAppConfiguration(configuration.get());
    {
        // The inner scope ends the view's life before the configuration is taken away below, the
        // same order the fixture keeps.
        SQLView view(nullptr, nullptr);
        const struct {
            const char *syntaxClass;
            const QTextCharFormat *format;
        } cases[] = {{"dquoted", &view.dquotedFormat()},
                     {"quoted", &view.quotedFormat()},
                     {"numbers", &view.numbersFormat()},
                     {"keywords", &view.keywordsFormat()},
                     {"comments", &view.commentsFormat()}};
        for (const auto &each : cases) {
            // The settings are named by class and property, so "quoted" gives
            // "options/sqloptions/syntax/quoted@color" and, with the other ending, the key for
            // bold.
            const QByteArray base = QByteArray("options/sqloptions/syntax/") + each.syntaxClass;
            const QColor colour(Configuration::builtInDefault((base + "@color").constData(), QString()));
            // The fallback is an empty text, which gives an invalid colour. Stopping here keeps a
            // class without a default from being compared with nothing.
            ASSERT_TRUE(colour.isValid()) << each.syntaxClass;
            EXPECT_EQ(each.format->foreground().color(), colour) << each.syntaxClass;
            EXPECT_EQ(each.format->fontWeight() == QFont::Bold,
                      Configuration::builtInDefault((base + "@bold").constData(), QString()) == "true")
                << each.syntaxClass;
            // Black is the fallback if nothing was stored, so any other answer proves that making
            // the view wrote the default into the configuration.
            EXPECT_EQ(configuration->getColor((base + "@color").constData(), QColor(Qt::black)), colour)
                << each.syntaxClass;
        }
        // A class whose default is itself black would pass the checks above even if no default
        // were applied. This one must differ from black, so it shows that they were.
        EXPECT_NE(view.dquotedFormat().foreground().color(), QColor(Qt::black));
    }
    setAppConfiguration(nullptr);
    configuration.reset();
    QFile::remove(file);
}

namespace {

// ---------------------------------------------------------------- sorted results

// Column descriptions as the grids' source model holds them: one row per
// result column, its type name in column 1.
class Descriptions : public QAbstractTableModel
{
public:
    explicit Descriptions(QStringList types) : types(std::move(types)) {}
    int rowCount(const QModelIndex & = QModelIndex()) const override { return int(types.size()); }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 5; }
    // Answers for the display role alone. The index has to lie within the model, because the row
    // is used directly to pick the type name.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        // The other columns hold the same filler, so code that reads the type from the wrong
        // column finds no usable name.
        return index.column() == 1 ? QVariant(types.at(index.row())) : QVariant(QStringLiteral("C"));
    }

private:
    QStringList types;
};

// Opens the view's pointer to its shown grid to the test, so that afterSorted() can run on a grid
// made by hand, with no query behind it.
class GridView : public SQLView
{
public:
    GridView() : SQLView(nullptr, nullptr) {}
    void setGrid(CopyEnabledTableView *grid) { m_shownResultsTable = grid; }
};

TEST(SortedResults, OnlyCharacterColumnsGetTheMultilineDelegate)
{
    // The numbers are the columns expected to get the delegate, counted from 0. Upper or lower
    // case and a length in brackets make no difference to the type, and INTERVAL and DATE get
    // nothing.
    const struct {
        QStringList types;
        QList<int> multiline;
    } cases[] = {{{"INTEGER", "VARCHAR(20)", "CHAR(1)"}, {1, 2}},
                 {{"integer", "DATE", "INTERVAL"}, {}},
                 {{"NCHAR(4)", "character varying"}, {0, 1}}};
    for (const auto &each : cases) {
        GridView view;
        auto *grid = new CopyEnabledTableView(&view);
        // This model has a single column, but a table view keeps its delegates by column number,
        // so columns 1 and 2 can still be asked for theirs.
        QStringListModel rows(QStringList{"a", "b"});
        grid->setModel(&rows);
        Descriptions described(each.types);
        grid->setSourceModel(&described);
        view.setGrid(grid);
        // A child widget counts as visible only while its parents are shown, so the check on the
        // grid below depends on this call.
        view.show();
        view.afterSorted();
        QList<int> multiline;
        // One row of the description stands for one column of the result, so the row count is the
        // number of columns to look at.
        for (int c = 0; c < described.rowCount(); ++c) {
            // The cast gives null for a column without a delegate and for one with a delegate of
            // another class, so both count as not multiline.
            if (qobject_cast<TruncatedMultilineDelegate *>(grid->itemDelegateForColumn(c)))
                multiline << c;
        }
        EXPECT_EQ(multiline, each.multiline) << each.types.join(",").toStdString();
        EXPECT_TRUE(grid->isVisible()) << each.types.join(",").toStdString();
        // The view gives up its pointer before the grid is deleted, and the grid is deleted while
        // both models are still alive. The models are locals declared after the view and would
        // otherwise be destroyed before it and its child.
        view.setGrid(nullptr);
        grid->setModel(nullptr);
        delete grid;
    }
}

// ---------------------------------------------------------------- query status

TEST(QueryStatus, TheDetailsAreEightLabelledLines)
{
    DataItem full;
    // The values are taken by their place in the list. The status text goes to the short form in
    // brackets of its own, hence the doubled brackets below; the 1 before it and the query text at
    // the end do not appear in the details.
    full.setValues({7, "SYS", "2026-12-14 22:00:00", 1, "Running (blocked)", "host1", "10.0.0.5", 40001,
                    "0:00:12.000000", "0.5", "select qv_sleep(25000)"});
    EXPECT_EQ(SQLCommonView::queryStatusTextFor(&full), "(Running (blocked))");
    // The address and the port, two separate values, are joined with a colon into one line. Each
    // line ends in a line feed, the last one too.
    EXPECT_EQ(SQLCommonView::queryStatusDetailsFor(&full),
              "session\t\t= 7\nuser\t\t= SYS\nconnectTime\t= 2026-12-14 22:00:00\nstatus\t\t= Running (blocked)\n"
              "client\t\t= host1\nnetaddress\t= 10.0.0.5:40001\nduration\t\t= 0:00:12.000000\nworkRAM\t\t= 0.5\n");
    // NULLs: no port, no queue entry, no temporary images.
    DataItem idle;
    // The missing values do not all read alike: the port and the work memory become 0, while the
    // duration keeps its "(null)" text.
    idle.setValues({"8", "ANNA", "2026-12-14 21:00:00", 0, "Idle", "host2", "10.0.0.6", "(null)", "(null)", "(null)",
                    "<none>"});
    const QStringList lines = SQLCommonView::queryStatusDetailsFor(&idle).split('\n');
    // Eight lines that each end in a line feed split into nine parts, the last one empty. The test
    // stops here if the count is off, since the parts are then read by number.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.at(5), "netaddress\t= 10.0.0.6:0");
    EXPECT_EQ(lines.at(6), "duration\t\t= (null)");
    EXPECT_EQ(lines.at(7), "workRAM\t\t= 0");
}

} // namespace
