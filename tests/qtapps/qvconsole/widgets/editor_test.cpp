// The line-numbered editor: its margin and markers as drawn, margin clicks,
// its keys with and without a completion popup, find and replace with
// scopes, indentation, and plain-text copies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"
#include "qtapps/qvconsole/widgets/qvc_textselectionrange.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "widgets_shell.h"

namespace {

// Records what the editor hands to its derived classes.
class ProbeEditor : public LineNumberedTextEdit
{
public:
    // Line numbers as the margin reports them, counted from 1.
    QList<int> clicked;
    // The word before the cursor at each request for completions, in order.
    QStringList words;
    bool drawCorner = false;

    // Makes the protected function callable; the caller owns the result.
    QMimeData *mimeForSelection() const { return createMimeDataFromSelection(); }
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::contentOffset;
    using QPlainTextEdit::firstVisibleBlock;

protected:
    void marginClicked(int line) override { clicked.append(line); }
    QStringList completionWords(QString word) override
    {
        // The answer is the same two words for any input, so FakePopup's record shows whether the
        // editor passed them on.
        words.append(word);
        return {QStringLiteral("ENAME"), QStringLiteral("EMPNO")};
    }
    void paintMargin(QPainter *painter) override
    {
        // Marks the margin's top left corner, where a test looks for pixel (2, 2).
        if (drawCorner)
            painter->fillRect(0, 0, 6, 6, Qt::green);
    }
};

// Stands in for the completion popup: it records what the editor passes and never shows a window.
// The test sets takes to decide whether popup() claims the key.
class FakePopup : public CompletionPopup
{
public:
    void setWordList(const QStringList &words, bool withKeywords) override
    {
        // Two words without keywords give "ENAME,EMPNO"; an empty list with keywords gives
        // "+keywords".
        lists.append(words.join(QLatin1Char(',')) + (withKeywords ? QStringLiteral("+keywords") : QString()));
    }
    bool popup(int trigger) override
    {
        triggers.append(trigger);
        return takes;
    }

    QStringList lists;
    QList<int> triggers;
    bool takes = false;
};

// Sets up a shown editor for each test. place() and marked() write and read text, cursor and
// selection as one string, so a table row can hold the state before and after an action.
class Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed size and a first round of events give the editor real geometry before a test
        // measures or clicks.
        editor.resize(400, 220);
        editor.show();
        QApplication::processEvents();
    }

    // Text with "|" standing for the cursor, or "[" and "]" for a selection.
    void place(const QString &marked)
    {
        // Every text needs its marker. "a[bc]d" gives anchor 1; with '[' gone the ']' is found at
        // 3, and "abcd" ends up selected from 1 to 3. Removing the first marker before looking for
        // the second is what makes both numbers positions in the final text.
        QString text = marked;
        int anchor = int(text.indexOf(QLatin1Char('[')));
        if (anchor >= 0)
            text.remove(anchor, 1);
        int position = int(text.indexOf(QLatin1Char(anchor >= 0 ? ']' : '|')));
        text.remove(position, 1);
        // Without '[' the anchor equals the position, so nothing is selected.
        if (anchor < 0)
            anchor = position;
        editor.setPlainText(text);
        QTextCursor cursor = editor.textCursor();
        // The first call moves both ends and the second only the cursor, which therefore stands at
        // the ']' end.
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }

    // The text with the selection marked as place() takes it.
    QString marked() const
    {
        // The result does not tell which end of a selection the cursor is at.
        QString text = editor.toPlainText();
        const QTextCursor cursor = editor.textCursor();
        if (!cursor.hasSelection())
            return text.insert(cursor.position(), QLatin1Char('|'));
        // The end goes in first: inserting the '[' earlier would shift the end by one.
        text.insert(cursor.selectionEnd(), QLatin1Char(']'));
        return text.insert(cursor.selectionStart(), QLatin1Char('['));
    }

    void setting(const char *key, const QString &value) { shell.settings->setString(key, value); }

    // Declared before the editor, so the settings exist when the editor is built and are still
    // there when it is destroyed.
    widgettest::WidgetShell shell;
    ProbeEditor editor;
};

TEST_F(Editor, ReturnKeepsTheLinesIndentationAsItStands)
{
    // Five rows carry no full indentation over or show its limits: the document's first line, a
    // line of blanks, a cursor inside the indentation and keypad Enter all start the new line
    // bare, while Shift+Return behaves like Return. Tabs and mixed blanks are copied character by
    // character.
    const struct {
        const char *before;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *after;
    } cases[] = {
        {"a\n    foo|", Qt::Key_Return, Qt::NoModifier, "a\n    foo\n    |"},
        {"a\n\tfoo|", Qt::Key_Return, Qt::NoModifier, "a\n\tfoo\n\t|"},
        {"a\n \t foo|", Qt::Key_Return, Qt::NoModifier, "a\n \t foo\n \t |"},
        {"    foo|", Qt::Key_Return, Qt::NoModifier, "    foo\n|"},
        {"a\n    |", Qt::Key_Return, Qt::NoModifier, "a\n    \n|"},
        {"a\n  |  foo", Qt::Key_Return, Qt::NoModifier, "a\n  \n|  foo"},
        {"a\n    foo|", Qt::Key_Return, Qt::ShiftModifier, "a\n    foo\n    |"},
        {"a\n    foo|", Qt::Key_Enter, Qt::KeypadModifier, "a\n    foo\n|"},
    };
    for (const auto &each : cases) {
        // Replaces the whole text, so no row depends on the one before.
        place(QString::fromLatin1(each.before));
        QTest::keyClick(&editor, Qt::Key(each.key), each.modifiers);
        EXPECT_EQ(marked(), QString::fromLatin1(each.after)) << each.before;
    }
}

// Only the line being edited keeps its shaped text between layouts: a long
// line is then shaped once per key instead of three times, and the memory
// held stays that of one line wherever the cursor went before.
TEST_F(Editor, OnlyTheCursorsLineKeepsItsLayout)
{
    const struct {
        const char *before;
        int key;
        int line;
    } cases[] = {
        {"ab\nc|d\nef", 0, 1},
        {"ab\nc|d\nef", Qt::Key_Down, 2},
        {"ab\nc|d\nef", Qt::Key_Up, 0},
        {"ab\nc|d\nef", Qt::Key_Return, 2},
        {"ab\n|cd\nef", Qt::Key_Backspace, 0},
        {"ab\ncd\nef|", Qt::Key_X, 2},
    };
    // Walks all blocks, so a layout left behind on any other line shows up as an extra number.
    const auto keptLines = [&] {
        QList<int> kept;
        for (QTextBlock block = editor.document()->firstBlock(); block.isValid(); block = block.next()) {
            if (block.layout()->cacheEnabled())
                kept.append(block.blockNumber());
        }
        return kept;
    };
    for (const auto &each : cases) {
        place(QString::fromLatin1(each.before));
        if (each.key)
            QTest::keyClick(&editor, Qt::Key(each.key));
        // Lets pending layout and paint work run before the kept lines are counted.
        QApplication::processEvents();
        EXPECT_EQ(editor.textCursor().blockNumber(), each.line) << each.before;
        EXPECT_EQ(keptLines(), QList<int>{each.line}) << each.before << " key " << each.key;
    }

    // An undo that takes lines away above the kept line and the cursor off it.
    place(QStringLiteral("|ab\ncd\nef"));
    // Two Returns make the text "\n\nab\ncd\nef" with the cursor on "ab"; two steps down reach
    // "ef", which is then the kept line.
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClick(&editor, Qt::Key_Down);
    QTest::keyClick(&editor, Qt::Key_Down);
    ASSERT_EQ(editor.textCursor().block().text(), QStringLiteral("ef"));
    editor.undo();
    QApplication::processEvents();
    // Makes sure the undo did move the cursor off "ef", as the next check would prove little
    // otherwise.
    ASSERT_NE(editor.textCursor().block().text(), QStringLiteral("ef"));
    // Compared with the cursor's own line rather than a fixed number, so it does not matter how
    // many Returns one undo takes back.
    EXPECT_EQ(keptLines(), QList<int>{editor.textCursor().blockNumber()});
}

TEST_F(Editor, TabAndBacktabIndentByTheSettingsWidth)
{
    // A Tab inserts at least one space and at most ten, as widths 0 and 25 show, and does nothing
    // once a character other than a space stands before the cursor. Without a selection, Backtab
    // removes the full width or nothing: one space stays at width 2. With a selection each line
    // loses what it has up to the width, so " ab" loses one space and "   cd" two.
    const struct {
        const char *width;
        const char *before;
        bool backtab;
        const char *after;
    } cases[] = {
        {"2", "|abc", false, "  |abc"},
        {"0", "|abc", false, " |abc"},
        {"25", "|abc", false, "          |abc"},
        {"2", "x |abc", false, "x |abc"},
        {"2", "  |abc", false, "    |abc"},
        {"2", "\t|abc", false, "\t|abc"},
        {"2", "[ab\ncd\n]", false, "[  ab\n  cd\n  ]"},
        {"2", "ab\nc[d\nef]", false, "ab\n[  cd\n  ef]"},
        {"2", "    |abc", true, "  |abc"},
        {"25", "                              |abc", true, "     |abc"},
        {"25", "    |abc", true, "    |abc"},
        {"2", " |abc", true, " |abc"},
        {"2", "foo   |", true, "foo   |"},
        {"2", "[ ab\n   cd]", true, "[ab\n cd]"},
    };
    for (const auto &each : cases) {
        // Changed while the editor lives, so the row passes only if the new width is used at the
        // next key.
        setting("options/sqloptions/tab@spaces", QString::fromLatin1(each.width));
        place(QString::fromLatin1(each.before));
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends it that
        // way.
        QTest::keyClick(&editor, each.backtab ? Qt::Key_Backtab : Qt::Key_Tab,
                        each.backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(marked(), QString::fromLatin1(each.after)) << each.width << " " << each.before;
    }
}

TEST_F(Editor, TabsDoNothingWhenIndentingIsOffAndCtrlTabIsPlain)
{
    setting("options/sqloptions/tab@indented", QStringLiteral("false"));
    // Starts with two spaces, so that a Backtab would have something to remove.
    place(QStringLiteral("  |abc"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(marked(), "  |abc");
    // Indenting is on again, so it is the Ctrl modifier alone that keeps the next Tab from
    // indenting.
    setting("options/sqloptions/tab@indented", QStringLiteral("true"));
    QTest::keyClick(&editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(marked(), "  |abc");
}

TEST_F(Editor, DotAndTabGoToTheCompletionPopupFirst)
{
    // Without a popup the dot is typed and Tab indents.
    place(QStringLiteral("select emp|"));
    // Nothing is shown without a popup, yet the editor already asks for the words of "emp", the
    // first entry checked below.
    QTest::keyClick(&editor, Qt::Key_Period, Qt::NoModifier);
    EXPECT_EQ(marked(), "select emp.|");
    place(QStringLiteral("|x"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(marked(), "  |x");

    FakePopup popup;
    editor.setCompletionPopup(&popup);
    // The word handed over is the whole dotted name "a.b", not just its last part.
    place(QStringLiteral("select a.b|"));
    QTest::keyClick(&editor, Qt::Key_Period);
    // After a blank the word is empty, but completions are still asked for.
    place(QStringLiteral("select |"));
    QTest::keyClick(&editor, Qt::Key_Period);
    EXPECT_EQ(editor.words, QStringList({"emp", "a.b", ""}));
    // The dot is typed as well as passed to the popup.
    EXPECT_EQ(marked(), "select .|");

    // The popup declines a Tab: the line is indented; it takes one: nothing.
    place(QStringLiteral("|sel"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(marked(), "  |sel");
    // From here the popup claims the key, and the editor must leave the text alone.
    popup.takes = true;
    place(QStringLiteral("sel|"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_EQ(marked(), "sel|");
    // Two dots with trigger 0, then two Tabs with trigger 1. The keys pressed before the popup was
    // set are missing, and a declined Tab counts too.
    EXPECT_EQ(popup.triggers, QList<int>({0, 0, 1, 1}));
    // Dots pass the editor's words without keywords, Tabs an empty list with them.
    EXPECT_EQ(popup.lists, QStringList({"ENAME,EMPNO", "ENAME,EMPNO", "+keywords", "+keywords"}));
}

TEST_F(Editor, MarginLinesAreFoundAlsoWhenScrolled)
{
    // Forty lines are more than the editor's 220 pixels can show, so there is something to scroll.
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("line %1").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    LineNumbersPanel *panel = editor.lineNumbersPanel();
    EXPECT_EQ(panel->width(), 50);
    EXPECT_EQ(panel->height(), editor.viewport()->height());
    // The first block's height serves for all lines, as each is short, unwrapped and in the same
    // font.
    const int lineHeight = int(editor.blockBoundingGeometry(editor.document()->firstBlock()).height());
    const int top = int(editor.contentOffset().y());
    const struct {
        int y;
        int line;
    } cases[] = {{top + 1, 1}, {top + lineHeight + 1, 2}, {top + 5 * lineHeight + lineHeight / 2, 6}};
    for (const auto &each : cases)
        EXPECT_EQ(panel->lineAt(each.y), each.line) << each.y;

    // The vertical bar of a QPlainTextEdit counts lines rather than pixels, so 6 puts block 6 at
    // the top.
    editor.verticalScrollBar()->setValue(6);
    QApplication::processEvents();
    ASSERT_EQ(editor.firstVisibleBlock().blockNumber(), 6);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(20, int(editor.contentOffset().y()) + 2));
    EXPECT_EQ(editor.clicked, QList<int>({7}));

    // Below the last line of a short text nothing is clicked.
    editor.setPlainText(QStringLiteral("one\ntwo"));
    // Drops the click recorded above, so that an empty list means this click reported nothing.
    editor.clicked.clear();
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(20, panel->height() - 3));
    EXPECT_TRUE(editor.clicked.isEmpty());
    EXPECT_EQ(panel->lineAt(panel->height() - 3), -1);
}

// The pixel colours of a widget as drawn.
QImage drawn(QWidget *widget)
{
    // Pending layout and scroll changes have to be done before the picture is taken.
    QApplication::processEvents();
    return widget->grab().toImage();
}

// Columns of the image that hold dark (text) pixels between y0 and y1.
QList<int> darkColumns(const QImage &image, int y0, int y1)
{
    // Columns are added from left to right, so first() and last() are the left and right edges of
    // the drawn text.
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        // The range is cut to the image, so a band that is partly out of view can be passed as it
        // is.
        for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y) {
            // One dark pixel is enough for a column. Grey values from 100 up, such as the faint
            // edges of smoothed glyphs, do not count.
            if (qGray(image.pixel(x, y)) < 100) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

TEST_F(Editor, NumbersAndMarkersAreDrawnWhereTheirLinesAre)
{
    // Tall enough for the twelve lines below to be visible without scrolling.
    editor.resize(400, 400);
    editor.setPlainText(QString());
    const int lineHeight = int(editor.blockBoundingGeometry(editor.document()->firstBlock()).height());
    // An empty document shows the number 1, right-aligned 2 pixels from the
    // margin's edge.
    QImage margin = drawn(editor.lineNumbersPanel());
    QList<int> dark = darkColumns(margin, 0, lineHeight);
    ASSERT_FALSE(dark.isEmpty());
    // The margin is 50 pixels wide, so text ending 2 pixels from its edge reaches column 47 at
    // most. The lower bound leaves room for the blank edge of the glyph.
    EXPECT_LE(dark.last(), 47);
    EXPECT_GE(dark.last(), 44);
    // A second digit would begin further left than this.
    EXPECT_GE(dark.first(), 35);

    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("x%1").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    // The ordinates of a line in the viewport, which the margin shares.
    auto band = [&](int line) {
        // Block geometry is in document coordinates; adding the content offset turns it into
        // viewport ordinates. Lines count from 1 and blocks from 0, hence the minus one.
        const QRectF geometry =
            editor.blockBoundingGeometry(editor.document()->findBlockByNumber(line - 1)).translated(editor.contentOffset());
        return QPair<int, int>(int(geometry.top()), int(geometry.bottom()));
    };
    margin = drawn(editor.lineNumbersPanel());
    // "12" is wider than "9", and both end at the same column.
    const QList<int> nine = darkColumns(margin, band(9).first, band(9).second);
    const QList<int> twelve = darkColumns(margin, band(12).first, band(12).second);
    ASSERT_FALSE(nine.isEmpty());
    ASSERT_FALSE(twelve.isEmpty());
    EXPECT_LT(twelve.first(), nine.first());
    // One pixel of tolerance, because the shapes of 2 and 9 need not fill their cells equally.
    EXPECT_NEAR(twelve.last(), nine.last(), 1);

    QColor red(255, 0, 0);
    QColor blue(0, 0, 255);
    // The markers are keyed by line number from 1 and hold pointers, so the colours must live as
    // long as they are drawn.
    editor.lineMarkers().insert(2, &red);
    editor.lineMarkers().insert(5, &blue);
    QImage text = drawn(editor.viewport());
    // Close to the right edge, well past the short texts, so the sample hits the line's background
    // and no glyph.
    const int x = text.width() - 20;
    auto middle = [&](int line) { return (band(line).first + band(line).second) / 2; };
    EXPECT_EQ(QColor(text.pixel(x, middle(2))), red);
    EXPECT_EQ(QColor(text.pixel(x, middle(5))), blue);
    // The lines beside a marked one must stay clear, which catches a marker drawn one line off.
    EXPECT_NE(QColor(text.pixel(x, middle(1))), red);
    EXPECT_NE(QColor(text.pixel(x, middle(3))), red);

    // A marker scrolled out of view paints nothing.
    editor.lineMarkers().remove(5);
    lines.clear();
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("y%1").arg(i);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    editor.verticalScrollBar()->setValue(10);
    text = drawn(editor.viewport());
    // Samples the whole height, as a misplaced marker could appear on any line.
    for (int y = 0; y < text.height(); y += 2)
        ASSERT_NE(QColor(text.pixel(x, y)), red) << y;

    // The derived editor draws its own marks after the numbers.
    editor.drawCorner = true;
    margin = drawn(editor.lineNumbersPanel());
    // The corner square shows in the finished picture, so the derived class was called and not
    // painted over.
    EXPECT_EQ(QColor(margin.pixel(2, 2)), QColor(Qt::green));
    // A family and size of their own change how the numbers are drawn.
    editor.verticalScrollBar()->setValue(0);
    const QList<int> before = darkColumns(drawn(editor.lineNumbersPanel()), 0, lineHeight);
    editor.setEditorFont(QStringLiteral("DejaVu Sans"), 30);
    // Three of the old line heights, because a number at size 30 needs more room than one old
    // line.
    const QList<int> after = darkColumns(drawn(editor.lineNumbersPanel()), 0, 3 * lineHeight);
    EXPECT_GT(after.size(), before.size());
}

TEST_F(Editor, FindWrapsAndStaysInItsScope)
{
    // A scope start of -1 means the whole text. Results count from the start of the scope: in
    // scope 3 to 8 the match at 3 gives 0, and a backward search finding the one at 6 gives 3. A
    // search goes on from the selection, wraps at the end of its range, and returns -1 with the
    // cursor unmoved when nothing matches, when the pattern is empty or when the expression is
    // invalid, as "[" is.
    const struct {
        const char *before;
        const char *pattern;
        bool matchCase;
        bool regExp;
        bool forward;
        int scopeStart;
        int scopeEnd;
        int result;
        const char *after;
    } cases[] = {
        {"ab ab ab|", "ab", true, false, true, -1, -1, 0, "[ab] ab ab"},
        {"ab [ab] ab", "ab", true, false, true, -1, -1, 6, "ab ab [ab]"},
        {"|ab ab ab", "ab", true, false, false, -1, -1, 6, "ab ab [ab]"},
        {"ab ab |ab", "ab", true, false, false, -1, -1, 3, "ab [ab] ab"},
        {"|x AB", "ab", false, false, true, -1, -1, 2, "x [AB]"},
        {"|x AB", "ab", true, false, true, -1, -1, -1, "|x AB"},
        {"|x a-b", "a.b", true, true, true, -1, -1, 2, "x [a-b]"},
        {"|x a-b", "a.b", true, false, true, -1, -1, -1, "|x a-b"},
        {"|ab ab ab", "ab", true, false, true, 3, 8, 0, "ab [ab] ab"},
        {"ab ab ab|", "ab", true, false, true, 2, 8, 1, "ab [ab] ab"},
        {"ab ab ab|", "ab", true, false, false, 0, 5, 3, "ab [ab] ab"},
        {"|ab ab ab", "ab", true, false, false, 3, 8, 3, "ab ab [ab]"},
        {"|x", "[", true, true, true, -1, -1, -1, "|x"},
        {"|x", "", true, false, true, -1, -1, -1, "|x"},
    };
    for (const auto &each : cases) {
        place(QString::fromLatin1(each.before));
        // Made after place(), since setting a new text would move the positions of an existing
        // cursor.
        QTextCursor scopeCursor(editor.document());
        if (each.scopeStart >= 0) {
            scopeCursor.setPosition(each.scopeStart);
            scopeCursor.setPosition(each.scopeEnd, QTextCursor::KeepAnchor);
        }
        // Built for each row, but passed on only when the row has a scope.
        TextSelectionRange scope(scopeCursor);
        EXPECT_EQ(editor.find(QString::fromLatin1(each.pattern), each.matchCase, each.regExp, each.forward,
                              each.scopeStart >= 0 ? &scope : nullptr),
                  each.result)
            << each.before << " " << each.pattern;
        EXPECT_EQ(marked(), QString::fromLatin1(each.after)) << each.before << " " << each.pattern;
    }
}

QColor background(QTextDocument *document, int position)
{
    QTextCursor cursor(document);
    // charFormat() describes the character before the cursor, so the cursor goes one past the
    // character asked for.
    cursor.setPosition(position + 1);
    return cursor.charFormat().background().color();
}

TEST_F(Editor, FindAllCountsOverlappingMatchesAndColoursThem)
{
    place(QStringLiteral("aaaa [b]b"));
    // Starts at a value no search reports, which shows that findAll() wrote it.
    int count = -1;
    EXPECT_EQ(editor.findAll(QStringLiteral("aa"), true, false, nullptr, &count, true), 0);
    // Matches begin at 0, 1 and 2 of "aaaa"; counting without overlap would give 2.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(editor.highlightCount(), 3);
    // The selection is dropped and the cursor stays where the selection ended.
    EXPECT_EQ(marked(), "aaaa b|b");
    EXPECT_EQ(background(editor.document(), 1), LineNumberedTextEdit::matchColour());
    // Position 5 is the first "b", which was selected before but is no match.
    EXPECT_NE(background(editor.document(), 5), LineNumberedTextEdit::matchColour());

    editor.clearHighlights();
    EXPECT_EQ(editor.highlightCount(), 0);
    // Clearing leaves a white background behind.
    EXPECT_EQ(background(editor.document(), 1), QColor(Qt::white));

    // Inside a scope: the scope itself coloured blue, matches counted in it.
    QTextCursor cursor(editor.document());
    // The scope covers positions 1 to 4, the last three letters of "aaaa".
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    TextSelectionRange scope(cursor);
    editor.highlightScope(1, 3);
    // The first match is at position 1 of the text and so at 0 of the scope. The last argument
    // turns match colouring off, so the scope's colour is still there to be checked below.
    EXPECT_EQ(editor.findAll(QStringLiteral("A"), false, false, &scope, &count, false), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(background(editor.document(), 2), LineNumberedTextEdit::scopeColour());
    EXPECT_EQ(editor.findAll(QStringLiteral("z"), false, false, nullptr, &count, true), -1);
    // The count of 3 from the search before must be overwritten, also when nothing is found.
    EXPECT_EQ(count, 0);
}

TEST_F(Editor, ReplaceTakesOnlyAWholeMatchOfTheSelection)
{
    // The match has to cover the selection from end to end: "a+" finds only "aa" in "aab" and is
    // refused, while "a+b" covers it all. No selection or an empty pattern replaces nothing. After
    // a replacement the cursor stands behind the new text.
    const struct {
        const char *before;
        const char *pattern;
        bool matchCase;
        bool regExp;
        bool replaced;
        const char *after;
    } cases[] = {
        {"x [AB] y", "ab", false, false, true, "x cd| y"},
        {"x [AB] y", "ab", true, false, false, "x [AB] y"},
        {"[aab]", "a+", true, true, false, "[aab]"},
        {"[aab]", "a+b", true, true, true, "cd|"},
        {"x |ab", "ab", true, false, false, "x |ab"},
        {"[ab]", "", true, false, false, "[ab]"},
    };
    for (const auto &each : cases) {
        place(QString::fromLatin1(each.before));
        EXPECT_EQ(editor.replace(QString::fromLatin1(each.pattern), QStringLiteral("cd"), each.matchCase, each.regExp),
                  each.replaced)
            << each.before;
        EXPECT_EQ(marked(), QString::fromLatin1(each.after)) << each.before;
    }
}

TEST_F(Editor, ReplaceAllIsOneUndoStepOverNonOverlappingMatches)
{
    // Matches do not overlap here: "aaaaa" holds "aa" at 0 and 2, and the fifth letter is left
    // over. Replaced text is not searched again, or "aa" for "aa" would not end at 2. Scope 2 to 6
    // of "ab ab ab" is " ab ", so only the middle match counts. The replacement "\\n" is a
    // backslash and an n, and goes in as those two characters.
    const struct {
        const char *text;
        const char *pattern;
        const char *replacement;
        bool regExp;
        int scopeStart;
        int scopeEnd;
        int count;
        const char *after;
    } cases[] = {
        {"x x x", "x", "yy", false, -1, -1, 3, "yy yy yy"},
        {"aaaa", "aa", "b", false, -1, -1, 2, "bb"},
        {"aaaaa", "aa", "aa", false, -1, -1, 2, "aaaaa"},
        {"x1 x22 x333", "x[0-9]+", "n", true, -1, -1, 3, "n n n"},
        {"ab ab ab", "ab", "c", false, 2, 6, 1, "ab c ab"},
        {"a-b", "-", "\\n", false, -1, -1, 1, "a\\nb"},
    };
    for (const auto &each : cases) {
        // A new text also clears the undo history, so the undo below can only take back this row's
        // replacement.
        editor.setPlainText(QString::fromLatin1(each.text));
        QTextCursor cursor(editor.document());
        if (each.scopeStart >= 0) {
            cursor.setPosition(each.scopeStart);
            cursor.setPosition(each.scopeEnd, QTextCursor::KeepAnchor);
        }
        TextSelectionRange scope(cursor);
        int count = -1;
        EXPECT_TRUE(editor.replaceAll(QString::fromLatin1(each.pattern), QString::fromLatin1(each.replacement), true,
                                      each.regExp, each.scopeStart >= 0 ? &scope : nullptr, &count))
            << each.text;
        EXPECT_EQ(count, each.count) << each.text;
        EXPECT_EQ(editor.toPlainText(), QString::fromLatin1(each.after)) << each.text;
        // A single undo must bring back the original text, however many matches were replaced.
        editor.undo();
        EXPECT_EQ(editor.toPlainText(), QString::fromLatin1(each.text)) << each.text;
    }
    editor.setPlainText(QStringLiteral("abc"));
    // Taken before the call, to show that a search without matches adds no empty undo step.
    const int steps = editor.document()->availableUndoSteps();
    int count = -1;
    EXPECT_FALSE(editor.replaceAll(QStringLiteral("z"), QStringLiteral("y"), true, false, nullptr, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(editor.document()->availableUndoSteps(), steps);
    EXPECT_EQ(editor.toPlainText(), "abc");
}

TEST_F(Editor, CopiesAndDragsCarryPlainTextOnly)
{
    // The selection spans a line end, because Qt's selectedText() separates lines with U+2029
    // while a copy must hold "\n".
    place(QStringLiteral("[one\ntwo]\nthree"));
    editor.copyPlainText();
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), "one\ntwo");
    std::unique_ptr<QMimeData> mime(editor.mimeForSelection());
    // The exact list matters: Qt's own text editors can offer formatted versions beside the plain
    // text, and a receiver might prefer those.
    EXPECT_EQ(mime->formats(), QStringList({"text/plain"}));
    EXPECT_EQ(mime->text(), "one\ntwo");
}

TEST_F(Editor, TheContextMenuIsASignal)
{
    int fired = 0;
    QObject::connect(&editor, &LineNumberedTextEdit::contextMenuEventFired, [&](QContextMenuEvent *) { ++fired; });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(80, 10), editor.mapToGlobal(QPoint(80, 10)));
    // Sent to the viewport, the child of a scroll area that receives pointer events and passes
    // them to the editor.
    QApplication::sendEvent(editor.viewport(), &event);
    EXPECT_EQ(fired, 1);
    // No menu may have opened by itself; showing one is left to whoever handles the signal.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
