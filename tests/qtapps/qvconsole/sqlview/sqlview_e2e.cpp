// The SQL views in a connected main window, against qvtestserver with the
// console's catalogue and its statement log as the oracle: the session
// combo over two connections, formats and fonts from the settings, the
// jump to a failed query's error, find and replace through the window's
// dialog, the highlighter over the connection's names, the editor's status
// text, drops, macros and keys, reformatting and the query plan requests.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>

#include <functional>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configdialog.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"
#include "format_at.h"
#include "wait_for.h"

namespace {

using dbviewtest::expandEntry;
using sqlviewtest::formatAt;
using sqlviewtest::waitFor;

// One path for both sides: SetUpTestSuite hands it to the server as the file to log statements to,
// and SetUp points the reader at the same file. Were the two to differ, log.since() would not show
// what the console sent.
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/sqlview-statements.log");
}

// Fixture for the tests below. The server is started once for the suite, while each test gets its
// own mark in the log and opens its own window. What a test creates on the server can therefore be
// met by the tests that run after it, whereas views and editors are new each time.
class SqlViews : public shelltest::ConnectedWindowTest
{
protected:
    static void SetUpTestSuite() { startCatalogueServer(logPath()); }

    void SetUp() override
    {
        // The mark goes in after the base set-up, so that log.since() leaves out the statements of
        // the tests that ran before. Statements sent while the test opens its own window still
        // count as new.
        ServerTest::SetUp();
        log.path = logPath();
        log.setMark();
    }

    // Most tests open their window here. The preset receives the configuration, so a test can
    // store the settings that it depends on; the empty default leaves them alone.
    void open(const std::function<void(Configuration *)> &preset = {}) { openWindow(preset); }

    // Opens a tab through the window's action and returns its view. The action number and the type
    // must agree: the tests use 9 for SQLView and 10 for SQLScriptView, and a mismatch makes the
    // cast return null. A function that returns a value can't use ASSERT_NE, so it only records
    // the failure here and the callers assert again before they touch the view.
    template <typename View>
    View *newView(int action)
    {
        window->action(action)->trigger();
        auto *view = qobject_cast<View *>(window->databaseView()->sqlTabWidget()->currentWidget());
        EXPECT_NE(view, nullptr);
        // Handles the events that opening the tab has queued, so that the caller gets a view that
        // has settled.
        QApplication::processEvents();
        return view;
    }

    // The text of the log tab titled "General", or an empty string when there is no such tab. The
    // tab's widget must be a QPlainTextEdit, since the result of the cast is used without a check.
    QString generalLog() const
    {
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; i < logs->count(); ++i) {
            if (logs->tabText(i) == "General")
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    // textCursor() returns a copy, so moving it changes nothing in the editor until it is set
    // back. Setting the position without an anchor also drops any selection.
    static void putCursor(SQLEdit *editor, int position)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(position);
        editor->setTextCursor(cursor);
    }

    // The tree's selected entries dragged and dropped on the editor.
    static void drop(DataItemTree *tree, SQLEdit *editor)
    {
        QString picture;
        // The caller owns the mime data. Both events hold just the pointer, so it is deleted after
        // the second one has been handled and not before.
        DataItemsMimeData *data = tree->makeDragData(&picture);
        // A drag enter goes first, as in a real drag, and both events go to the viewport, which is
        // the widget of a scroll area that receives drops. The point (5, 5) lies at the top left
        // corner, so the drop lands at the start of the text wherever the text cursor stands.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &event);
        delete data;
    }

    // Reads the statements that reached the server, which lets a test check what was really sent
    // and not just what the window shows.
    metatest::StatementLog log;
};

// ---------------------------------------------------------------- combo

TEST_F(SqlViews, TheSessionComboListsBothConnectionsAndKeepsAGoneOneSelected)
{
    // The window is built here and not by open(), because the test makes its two connections
    // itself: one through the dialog by address, one by data source name. The setting
    // "allowmanyservers" is turned on for the second.
    window = shelltest::makeWindow([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/allowmanyservers", true);
        configuration->setString("options/sqloptions/font@size", "abc");
        configuration->setColor("options/sqloptions/syntax/keywords@color", QColor("darkred"));
        configuration->setBool("options/sqloptions/syntax/keywords@bold", true);
        configuration->setBool("options/sqloptions/syntax/comments@italic", true);
    });
    window->show();
    qvctest::ModalAnswerer answerer;
    // The answer is prepared before connectToServer, as that call shows a modal dialog and does
    // not return until something has answered it.
    answerer.act(shelltest::byAddress(port(), "sys", "sys"));
    window->connectToServer();
    window->openConnection(dataSource(), "sys", "sys");
    ASSERT_EQ(window->databases()->size(), 2);
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    const QString address = view->databaseDisplayName(window->databases()->at(0));
    const QString named = view->databaseDisplayName(window->databases()->at(1));
    // A connection made by address is shown with host and port, one made by name with its data
    // source. The comparison is made in upper case, so the letter case of the display names does
    // not matter here.
    EXPECT_EQ(address.toUpper(), QString("127.0.0.1:%1 AS SYS").arg(port()));
    EXPECT_EQ(named.toUpper(), "QVTEST AS SYS");
    QStringList entries;
    for (int i = 0; i < view->sessionCombo()->count(); ++i)
        entries << view->sessionCombo()->itemText(i);
    EXPECT_EQ(entries, QStringList({"<current>", "<any>", "<none>", address, named}));
    EXPECT_EQ(view->sessionCombo()->currentText(), "<current>");
    EXPECT_EQ(view->selectedDatabase(), window->currentDatabase());

    // Index 4 is 3 + 1, the second connection. Choosing it also makes it the window's current
    // connection, which the assertion below makes sure of, because disconnectFromServer acts on
    // the current one.
    view->sessionCombo()->setCurrentIndex(4);
    EXPECT_EQ(view->selectedDatabase(), window->databases()->at(1));
    ASSERT_EQ(window->currentDatabase(), window->databases()->at(1));
    // Disconnecting asks for confirmation in a modal box, so the Yes has to be waiting before the
    // call.
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    ASSERT_EQ(window->databases()->size(), 1);
    entries.clear();
    for (int i = 0; i < view->sessionCombo()->count(); ++i)
        entries << view->sessionCombo()->itemText(i);
    // The entry of the closed connection stays in the list and stays chosen, but no longer stands
    // for a database: selectedDatabase() gives null and does not fall back to the connection that
    // is left. Code that uses the result must expect null.
    EXPECT_EQ(entries, QStringList({"<current>", "<any>", "<none>", address, named}));
    EXPECT_EQ(view->sessionCombo()->currentText(), named);
    EXPECT_EQ(view->selectedDatabase(), nullptr);
    EXPECT_FALSE(view->refreshSessionCombo());

    // The settings' formats and fonts: letters for a size give 8 points.
    EXPECT_EQ(view->editor()->font().pointSize(), 8);
    EXPECT_EQ(view->editor()->editorFontPointSize(), 8);
    // The highlighter's formats carry the editor's point size too, so a size that can't be read as
    // a number has to end up as the same 8 in all of these places.
    EXPECT_EQ(view->keywordsFormat().fontPointSize(), 8);
    EXPECT_EQ(view->keywordsFormat().foreground().color(), QColor("darkred"));
    EXPECT_EQ(view->keywordsFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(view->commentsFormat().fontItalic());
    EXPECT_EQ(view->commentsFormat().fontWeight(), QFont::Normal);
}

// ---------------------------------------------------------------- errors

TEST_F(SqlViews, AFailedQueryPutsTheCursorBeforeTheFailingWord)
{
    open();
    // The word's first position in the text is the expected cursor position: 14 in the first
    // query, 43 in the second and 27 in the third. The comments and line breaks before the word
    // count in full, so an offset that left them out would put the cursor too early.
    const struct {
        QString sql;
        QString word;
    } cases[] = {
        {"select * from NO_SUCH_TABLE", "NO_SUCH_TABLE"},
        {"-- the orders\n  /* none */ select ONO from NO_SUCH_TABLE", "NO_SUCH_TABLE"},
        {"select ONO,\n -- a comment\n NO_SUCH_COLUMN from SALES.ORDERS", "NO_SUCH_COLUMN"},
    };
    for (const auto &each : cases) {
        // A new view for each query, so that the error field found below belongs to this query and
        // not to the one before.
        auto *view = newView<SQLView>(9);
        ASSERT_NE(view, nullptr);
        view->editor()->setPlainText(each.sql);
        window->action(11)->trigger();
        // The query runs asynchronously, and the field is looked up by its object name until it
        // exists. Its appearance is the sign that the failure has come back.
        ASSERT_TRUE(waitFor([&] { return view->findChild<QLineEdit *>("errorlineedit") != nullptr; }))
            << each.sql.toStdString();
        auto *field = view->findChild<QLineEdit *>("errorlineedit");
        EXPECT_TRUE(field->text().contains(" offset ")) << field->text().toStdString();
        EXPECT_EQ(view->editor()->textCursor().position(), int(each.sql.indexOf(each.word)))
            << each.sql.toStdString() << " / " << field->text().toStdString();
        // A click into the message jumps there again.
        putCursor(view->editor(), 0);
        // Moving the field's cursor by code stands in for the click. The editor's cursor was put
        // to 0 just before, so the expected position can't be left over from the first jump.
        field->setCursorPosition(3);
        EXPECT_EQ(view->editor()->textCursor().position(), int(each.sql.indexOf(each.word)));
    }
}

TEST_F(SqlViews, TheCursorRestingBesideABracketMarksThePair)
{
    open();
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    editor->setFocus();
    editor->setPlainText("select count(*) from SALES.ORDERS where NOTE in ('(', \")\") -- )\n  and (ONO > 1)");
    const QString text = editor->toPlainText();
    // The cursor goes to 12, just before the bracket of "count(*)". Its partner is the character
    // at 14, found as the "*" at 13 plus one.
    putCursor(editor, int(text.indexOf("(*")));
    // The pair is marked some time after the cursor has moved, so the test has to wait for it. The
    // highlighter holds -1 for as long as no pair is marked.
    ASSERT_TRUE(waitFor([&] { return view->highlighter()->bracketFirst() >= 0; }));
    EXPECT_EQ(view->highlighter()->bracketSecond(), int(text.indexOf("*)")) + 1);
    EXPECT_EQ(formatAt(editor->document(), int(text.indexOf("*)")) + 1).foreground().color(), QColor(Qt::red));
    // The "in" list's brackets pass over the quoted ones and the comment.
    putCursor(editor, int(text.indexOf("('(")));
    ASSERT_TRUE(waitFor([&] { return view->highlighter()->bracketFirst() == int(text.indexOf("('(")); }));
    // The list opens at 48. The brackets at 50 and 55 stand inside quotes and the one at 62 inside
    // a comment, so the partner is the bracket at 57. Counting every bracket character would end
    // at another place.
    EXPECT_EQ(view->highlighter()->bracketSecond(), int(text.indexOf("\") --")) + 1);
    // Moving on before the cursor rests marks nothing in between: the pair
    // is looked for where the cursor rests.
    putCursor(editor, int(text.lastIndexOf(")")) + 1);
    // Position 2 lies inside "select" with no bracket beside it. The stop before it, at 79, is
    // just behind the final bracket and would have marked the pair at 70 and 78 had the cursor
    // rested there.
    putCursor(editor, 2);
    EXPECT_TRUE(waitFor([&] { return view->highlighter()->bracketFirst() == -1; }));
}

// ---------------------------------------------------------------- find

TEST_F(SqlViews, FindAndReplaceShowTheScopeInOrangeAndUndoInOneStep)
{
    open();
    auto *view = newView<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    const QString original = "select ONO from SALES.ORDERS;\nselect ONO, CUST from SALES.ORDERS;\nselect ONO;";
    editor->setPlainText(original);
    // The arguments are a start and a length: the first line takes 29 characters and its line
    // break, so the second starts at 30, and its 35 characters with their line break make 36. The
    // selection ends at 66, the value the scope's end is checked against.
    editor->selectText(30, 36);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setSelectedTextOnly(true);
    dialog->setFindText("ONO");
    dialog->setReplaceText("ID");
    // The dialog's signals are emitted directly in place of pressing its buttons. The first search
    // turns the selection into the scope, which must outlast the selection itself, since finding
    // "ONO" selects the match instead.
    emit dialog->findNext();
    EXPECT_EQ(editor->styleSheet(), "selection-color: white;selection-background-color: rgb(197, 106, 4);");
    EXPECT_EQ(view->highlighter()->findScopeStart(), 30);
    EXPECT_EQ(view->highlighter()->findScopeEnd(), 66);
    // Position 31 is inside the scope from 30 to 66 and wears the band; position 10 is in the
    // first line, outside it. The band is the highlighter's work, apart from the selection colours
    // in the style sheet.
    EXPECT_EQ(formatAt(editor->document(), 31).background().color(), SQLHighlighter::bandColour());
    EXPECT_EQ(formatAt(editor->document(), 31).foreground().color(), QColor(Qt::white));
    EXPECT_NE(formatAt(editor->document(), 10).background().color(), SQLHighlighter::bandColour());

    emit dialog->replaceAll();
    // All three lines contain "ONO", but just the one inside the scope becomes "ID". The first and
    // last lines show that the limit holds on both sides.
    EXPECT_EQ(editor->toPlainText(), "select ONO from SALES.ORDERS;\nselect ID, CUST from SALES.ORDERS;\nselect ONO;");
    EXPECT_EQ(view->highlighter()->findScopeStart(), 30);
    // One undo has to bring the whole text back, so the replacement must be a single step in the
    // document's undo history.
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), original);

    // Closing the dialog ends the scope: the style sheet goes back to the blue selection colours,
    // the scope's start to -1 and the band leaves the text.
    emit dialog->findDialogClosed();
    EXPECT_EQ(editor->styleSheet(), "selection-color: white;selection-background-color: rgb(4, 106, 197);");
    EXPECT_EQ(view->highlighter()->findScopeStart(), -1);
    EXPECT_NE(formatAt(editor->document(), 31).background().color(), SQLHighlighter::bandColour());
}

// A replacement typed after Tab from "Find what:" lands in "Replace with:",
// and "Replace All" puts it in; Tab goes on through the options and then
// the buttons.
TEST_F(SqlViews, TabFromFindWhatReachesReplaceWithAndReplaceAllUsesIt)
{
    open();
    auto *view = newView<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    editor->setPlainText("select NAME from SALES.CUSTOMERS where NAME like 'Town 1%';");
    window->action(3)->trigger();
    FindDialog *dialog = window->findDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // The dialog must open with the focus in "Find what:". The keys are sent to the dialog's
    // focusWidget(), so each text goes to the field that Tab has really reached and not to one
    // looked up by name.
    QWidget *findWhat = dialog->focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit *>(findWhat), nullptr);
    QTest::keyClicks(findWhat, "Town 1");
    QTest::keyClick(findWhat, Qt::Key_Tab);
    QTest::keyClicks(dialog->focusWidget(), "City 2");
    EXPECT_EQ(dialog->findText(), "Town 1");
    EXPECT_EQ(dialog->replaceText(), "City 2");
    QPushButton *replaceAll = nullptr;
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == "Replace All")
            replaceAll = button;
    }
    ASSERT_NE(replaceAll, nullptr);
    replaceAll->click();
    // The search text is part of a longer literal. The "%" and the quotes around it stay, so only
    // the six characters that matched are exchanged.
    EXPECT_EQ(editor->toPlainText(), "select NAME from SALES.CUSTOMERS where NAME like 'City 2%';");

    // The whole chain, from "Find what:" round to it again.
    QStringList chain;
    findWhat->setFocus();
    QWidget *at = dialog->focusWidget();
    ASSERT_EQ(at, findWhat);
    // The limit of 20 steps is above the 13 entries expected. Should the chain never come back to
    // its start, the loop still ends and the comparison below shows where the focus went.
    for (int step = 0; step < 20; ++step) {
        if (auto *button = qobject_cast<QAbstractButton *>(at))
            chain << button->text();
        else
            chain << (at == findWhat ? "find what" : qobject_cast<QLineEdit *>(at) ? "replace with" : "?");
        QTest::keyClick(at, Qt::Key_Tab);
        at = dialog->focusWidget();
        if (at == findWhat)
            break;
    }
    EXPECT_EQ(chain, QStringList({"find what", "replace with", "Match case", "Regular expression", "Up", "Down",
                                  "Current query or script", "Selected text", "Find Next", "Find All", "Replace",
                                  "Replace All", "Close"}));
    emit dialog->findDialogClosed();
}

// ---------------------------------------------------------------- highlighter

TEST_F(SqlViews, TheHighlighterKnowsTheConnectionsNames)
{
    open();
    Metadata *root = window->currentDatabase()->metadata();
    // The names of functions and tables may become known some time after the connection is open.
    // Waiting for one of each keeps the colours checked below from depending on how fast they
    // arrive.
    ASSERT_TRUE(waitFor([&] { return root->isPluginFunctionName("GEO_DISTANCE") && root->isTableOrViewName("ORDERS"); }));
    auto *view = newView<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    QTextDocument *document = view->editor()->document();
    view->editor()->setPlainText("select GEO_DISTANCE(a, b), abs(c), CUSTOMERS.ID from SALES.ORDERS, ORDERS,\n"
                                 "  SALES . ORDERS, NOWHERE, \"ORDERS\";\n"
                                 "set autocommit on;\n"
                                 "/* spans\n   three\n   lines */ select 42;");
    const QString text = view->editor()->toPlainText();
    // For each needle the first place where it occurs is checked, character by character, against
    // the view's own format, so the test holds for whatever colours are set. "SALES.ORDERS" has to
    // be coloured over all 12 characters, the dot included, and "three" is on a line with no
    // comment sign of its own.
    const struct {
        QString needle;
        int length;
        const QTextCharFormat *format;
    } cases[] = {
        {"GEO_DISTANCE", 12, &view->pluginFunctionsFormat()},
        {"abs", 3, &view->pluginFunctionsFormat()},
        {"SALES.ORDERS", 12, &view->tablesFormat()},
        {", ORDERS,", 0, nullptr},
        {"\"ORDERS\"", 8, &view->dquotedFormat()},
        {"set", 3, &view->keywordsFormat()},
        {"autocommit", 10, &view->keywordsFormat()},
        {"three", 5, &view->commentsFormat()},
        {"42", 2, &view->numbersFormat()},
        {"select", 6, &view->keywordsFormat()},
    };
    for (const auto &each : cases) {
        // The entry without a format marks a place that is checked on its own after the loop,
        // where the comma and blank before the name have to be skipped.
        if (!each.format)
            continue;
        const int position = int(text.indexOf(each.needle));
        ASSERT_GE(position, 0);
        for (int i = 0; i < each.length; ++i)
            EXPECT_EQ(formatAt(document, position + i), *each.format) << each.needle.toStdString() << " +" << i;
    }
    // The plain name, known too; blanks around "." break the qualification,
    // leaving the table's own name; names nothing knows stay plain.
    const int plain = int(text.indexOf(", ORDERS,")) + 2;
    EXPECT_EQ(formatAt(document, plain), view->tablesFormat());
    const int spaced = int(text.indexOf("SALES . ORDERS"));
    // A foreground brush of style NoBrush means that no colour was set at all, which is how plain
    // text is recognised here.
    EXPECT_EQ(formatAt(document, spaced).foreground().style(), Qt::NoBrush);
    // In "SALES . ORDERS" the second name starts 8 characters in: five letters, a blank, the dot
    // and a blank.
    EXPECT_EQ(formatAt(document, spaced + 8), view->tablesFormat());
    EXPECT_EQ(formatAt(document, int(text.indexOf("NOWHERE"))).foreground().style(), Qt::NoBrush);

    // "<none>" still colours the current connection's names.
    view->sessionCombo()->setCurrentIndex(2);
    EXPECT_EQ(formatAt(document, plain), view->tablesFormat());
}

// ---------------------------------------------------------------- editor

TEST_F(SqlViews, TheStatusBarShowsTheCursorsLineAndColumn)
{
    open();
    auto *view = newView<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    view->editor()->setFocus();
    view->editor()->setPlainText("select 1;\nselect 2;\nselect 3;");
    // Each of the first two lines has nine characters and a line break, so position 20 is the
    // start of the third. Line and column are both shown counting from 1, which gives
    // "Line:3,Col:1" and not "Line:2,Col:0".
    putCursor(view->editor(), 20);
    QStringList shown;
    for (QLabel *label : window->statusBar()->findChildren<QLabel *>())
        shown << label->text();
    EXPECT_TRUE(shown.contains("Line:3,Col:1")) << shown.join("|").toStdString();
}

TEST_F(SqlViews, DroppedTablesBecomeNamesOrSelectStatementsQuotedWhereNeeded)
{
    open([](Configuration *configuration) {
        // These settings are what the expected texts rest on: the schema is put before the table,
        // and quotes appear just where a name needs them, as for the blank in "MY TABLE".
        configuration->setBool("options/sqloptions/drag@alwaysqualify", false);
        configuration->setBool("options/sqloptions/drag@includeschema", true);
        configuration->setInt("options/sqloptions/drag@insertstyle", 0);
    });
    {
        // The table is created over a connection of its own, which is closed and removed again
        // before the window's tree is used.
        Database *other = QvApplication::current()->addDatabase();
        ASSERT_TRUE(SQL_SUCCEEDED(other->connectToDSN(dataSource(), "sys", "sys")));
        JobSink sink;
        ASSERT_NE(other->runQuery("create table SALES.\"MY TABLE\" (X integer)", &sink, 1, nullptr, -1), nullptr);
        // The sink is a local object that the running query reports to, so the test waits for the
        // end of the query before it disconnects and before the sink goes out of scope.
        ASSERT_TRUE(waitFor([&] { return sink.done; }));
        other->disconnect();
        QvApplication::current()->removeDatabase(other);
    }
    DatabaseView *dbView = window->databaseView();
    // The table was made behind the window's back, so the tree is refreshed before its entries are
    // looked up.
    dbView->refreshObjectTree();
    DataItemTree *tree = dbView->objectTree(window->currentDatabase());
    tree->topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem *schemas = expandEntry(tree->topLevelItem(0), "Schemas");
    ASSERT_NE(schemas, nullptr);
    QTreeWidgetItem *sales = expandEntry(schemas, "SALES");
    ASSERT_NE(sales, nullptr);
    QTreeWidgetItem *tables = expandEntry(sales, "Tables");
    ASSERT_NE(tables, nullptr);
    QTreeWidgetItem *orders = expandEntry(tables, "ORDERS");
    QTreeWidgetItem *mine = expandEntry(tables, "MY TABLE");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(mine, nullptr);
    // The drag takes all selected entries. Clearing the selection first leaves exactly the two
    // tables in it.
    tree->clearSelection();
    orders->setSelected(true);
    mine->setSelected(true);

    auto *view = newView<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    // The tree gives the items in its own order.
    auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // In an empty editor each table becomes a whole select statement on a line of its own. Once
    // there is text, the second drop below gives bare names separated by commas.
    drop(tree, editor);
    const QString lines = editor->toPlainText();
    EXPECT_TRUE(lines.endsWith(";\n")) << lines.toStdString();
    EXPECT_EQ(sorted(lines.split("\n", Qt::SkipEmptyParts)),
              QStringList({"select * from SALES.\"MY TABLE\";", "select * from SALES.ORDERS;"}));
    editor->setPlainText("select ");
    putCursor(editor, 7);
    drop(tree, editor);
    const QString names = editor->toPlainText();
    // The names land at the drop point, before the "select " that was there, although the text
    // cursor stands at 7 behind it. Cutting the last 7 characters off therefore leaves just the
    // list of names.
    EXPECT_TRUE(names.endsWith("select ")) << names.toStdString();
    EXPECT_EQ(sorted(names.chopped(7).split(", ")), QStringList({"SALES.\"MY TABLE\"", "SALES.ORDERS"}));
}

// Choosing a font family in Configure keeps the size the editor has (8 with
// the default font), not the smallest the family offers.
TEST_F(SqlViews, AFontFamilyChosenInConfigureKeepsTheEditorsSize)
{
    open();
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->editor()->font().pointSize(), 8);
    window->action(23)->trigger();
    auto *dialog = window->findChild<ConfigDialog *>();
    ASSERT_NE(dialog, nullptr);
    auto *families = dialog->findChild<QComboBox *>("fontFamily");
    auto *sizes = dialog->findChild<QComboBox *>("fontSize");
    ASSERT_TRUE(families && sizes);
    ASSERT_EQ(families->currentIndex(), 0) << "the default font";
    // The test needs this family to be installed. Without the check, a missing font would show up
    // as a puzzling failure further down.
    ASSERT_GE(families->findText("DejaVu Sans Mono"), 0);
    families->setCurrentText("DejaVu Sans Mono");
    // Choosing a family changes the sizes on offer, and the editor's 8 must still be the chosen
    // one afterwards. Ok then applies both to the view that is already open.
    EXPECT_EQ(sizes->currentText(), "8");
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == "Ok")
            button->click();
    }
    EXPECT_EQ(view->editor()->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(view->editor()->font().pointSize(), 8);
}

// A settings file that does not parse is set aside, named in the box with
// where it went, and the fresh one holds the defaults: a table dragged into
// the editor keeps its schema, as on any other start.
TEST_F(SqlViews, AfterAnUnreadableSettingsFileADroppedTableKeepsItsSchema)
{
    const QString settings = shelltest::settingsFile();
    // The options element is never closed, so the end tag of the root does not match and the file
    // is not well-formed XML. It has to be in place before open(), since the settings are read as
    // the window starts.
    const QByteArray broken = "<qvconsole>\n  <options>\n</qvconsole>\n";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_TRUE(qvctest::writeBytes(settings, broken));
    qvctest::ModalAnswerer answerer;
    int boxWidth = 0;
    int titleWidth = 0;
    // The box is measured before its button is clicked, because it can't be relied on once it has
    // been closed. The widths are kept in locals that outlive the call to open().
    answerer.act([&](QWidget *box) {
        boxWidth = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    open();
    ASSERT_EQ(answerer.seen().size(), 1);
    const qvctest::ModalAnswerer::Seen &box = answerer.seen().first();
    EXPECT_EQ(box.title, "Failed to read configuration file");
    EXPECT_TRUE(box.text.contains(" at line ") && box.text.contains(settings) &&
                box.text.contains(settings + ".bad"))
        << box.text.toStdString();
    // Room for the whole title beside a title bar's buttons.
    EXPECT_GE(boxWidth, titleWidth + 100);
    // The set-aside copy must match the broken file byte for byte, so that nothing the user had
    // written is lost.
    EXPECT_EQ(qvctest::readBytes(settings + ".bad"), broken);
    EXPECT_TRUE(QString::fromUtf8(qvctest::readBytes(settings)).contains("includeschema=\"true\""));

    DataItemTree *tree = window->databaseView()->objectTree(window->currentDatabase());
    tree->topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem *tables = expandEntry(expandEntry(expandEntry(tree->topLevelItem(0), "Schemas"), "SALES"), "Tables");
    ASSERT_NE(tables, nullptr);
    QTreeWidgetItem *customers = expandEntry(tables, "CUSTOMERS");
    ASSERT_NE(customers, nullptr);
    tree->clearSelection();
    customers->setSelected(true);
    auto *view = newView<SQLScriptView>(10);
    ASSERT_NE(view, nullptr);
    drop(tree, view->editor());
    // Under the default settings both parts of the name are quoted, unlike in the drop test above,
    // which turns "alwaysqualify" off.
    EXPECT_EQ(view->editor()->toPlainText(), "select * from \"SALES\".\"CUSTOMERS\";\n");
    // Takes the set-aside file away again, so that the next run starts without it.
    QFile::remove(settings + ".bad");
}

TEST_F(SqlViews, FunctionKeysInsertTheirMacrosAndTheKeysReachTheView)
{
    open([](Configuration *configuration) {
        configuration->setString("options/sqloptions/functionkeys/CTRL-F3", "select 3;");
        // A macro can come with an Old and a New text. Ctrl+F4 still holds its Old text and so
        // inserts "new four"; Ctrl+F6 differs from its Old text, which marks it as the user's own,
        // and "my six" is kept.
        configuration->setString("options/sqloptions/functionkeys/CTRL-F4", "old four");
        configuration->setString("options/sqloptions/functionkeys/CTRL-F4Old", "old four");
        configuration->setString("options/sqloptions/functionkeys/CTRL-F4New", "new four");
        configuration->setString("options/sqloptions/functionkeys/CTRL-F6", "my six");
        configuration->setString("options/sqloptions/functionkeys/CTRL-F6Old", "old six");
        configuration->setString("options/sqloptions/functionkeys/CTRL-F6New", "new six");
        configuration->setString("options/sqloptions/functionkeys/CTRL-F2", "");
        configuration->setString("options/sqloptions/functionkeys/ALT-F7", "alt seven");
    });
    // The macro texts expected below are those for a server that passes this check, so it is
    // asserted before any key is pressed.
    ASSERT_TRUE(window->currentDatabase()->metadata()->serverAtLeast721());
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    editor->setFocus();
    // An empty expected text means that the key must leave the editor empty: Ctrl+F2 has an empty
    // macro, and F3 without Ctrl must not insert the macro of Ctrl+F3.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString inserted;
    } cases[] = {
        {Qt::Key_F3, Qt::ControlModifier, "select 3;"},
        {Qt::Key_F4, Qt::ControlModifier, "new four"},
        {Qt::Key_F6, Qt::ControlModifier, "my six"},
        {Qt::Key_F7, Qt::AltModifier, "alt seven"},
        {Qt::Key_F2, Qt::ControlModifier, ""},
        {Qt::Key_F3, Qt::NoModifier, ""},
        // Keys for script views only are swallowed in a query view.
        {Qt::Key_F5, Qt::NoModifier, ""},
        {Qt::Key_F9, Qt::NoModifier, ""},
        {Qt::Key_Return, Qt::NoModifier, "\n"},
    };
    for (const auto &each : cases) {
        editor->clear();
        QTest::keyClick(editor, each.key, each.modifiers);
        EXPECT_EQ(editor->toPlainText(), each.inserted) << int(each.key);
    }

    // Shift+Return runs the text when Execute is enabled.
    editor->setPlainText("select ONO from SALES.ORDERS");
    ASSERT_TRUE(window->action(11)->isEnabled());
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    // Shift+Return must not add the line break that plain Return adds.
    EXPECT_EQ(editor->toPlainText(), "select ONO from SALES.ORDERS");
    // There may be no statement yet right after the key press, so the pointer is tested before its
    // state is asked for.
    ASSERT_TRUE(waitFor([&] { return view->statement() && view->statement()->state() == SQLStatement::Complete; }));
    EXPECT_TRUE(log.since().contains("select ONO from SALES.ORDERS")) << log.since().join("\n").toStdString();
    // Paste follows the editor: after a key press it is enabled.
    window->action(31)->setEnabled(false);
    QTest::keyClick(editor, Qt::Key_A);
    QApplication::processEvents();
    EXPECT_TRUE(window->action(31)->isEnabled());
}

TEST_F(SqlViews, TheContextMenuNamesTheTableUnderTheMouse)
{
    open();
    ASSERT_TRUE(waitFor([&] { return window->currentDatabase()->metadata()->isTableOrViewName("SALES.ORDERS"); }));
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    // With no text there is no name under the point, so the action shows an empty name and is
    // disabled.
    editor->updateExplainObjectAction(QPoint(20, 5));
    EXPECT_EQ(window->action(51)->text(), "Explain ''");
    EXPECT_FALSE(window->action(51)->isEnabled());
    editor->setPlainText("select * from SALES.ORDERS");
    // Position 18 lies within "SALES", which starts at 14. The rectangle is that of the gap
    // between two characters, so the point is moved 2 pixels right to lie on a letter. The whole
    // qualified name is expected, not just the part under the mouse.
    const QRect at = editor->cursorRect([&] {
        QTextCursor cursor(editor->document());
        cursor.setPosition(18);
        return cursor;
    }());
    editor->updateExplainObjectAction(at.center() + QPoint(2, 0));
    EXPECT_EQ(window->action(51)->text(), "Explain 'SALES.ORDERS'");
    EXPECT_TRUE(window->action(51)->isEnabled());

    // The submenu: no diagnose unless the settings show it.
    QStringList entries;
    for (QAction *action : editor->querySubmenu()->actions())
        entries << action->text();
    // The empty entry is the separator, whose action has no text.
    EXPECT_EQ(entries, QStringList({"Picture and Explain selection/statement", "", "Reformat selection/statement"}));
    EXPECT_FALSE(window->action(50)->isEnabled());

    // The window closes while the report's answer is still on its way: no
    // event is handled between the statement reaching the server and the
    // end of the test, and the view takes its request with it.
    window->action(51)->trigger();
    // waitFor is not used here because the wait must not handle events. The loop only sleeps and
    // reads the server's log, and gives up after 60 seconds.
    QElapsedTimer clock;
    clock.start();
    while (!log.since().contains("explain SALES.ORDERS") && clock.elapsed() < 60000)
        QThread::msleep(10);
    EXPECT_TRUE(log.since().contains("explain SALES.ORDERS")) << log.since().join("\n").toStdString();
}

// ---------------------------------------------------------------- reformat

TEST_F(SqlViews, ReformatChangesLetterCaseAsTheSettingsSay)
{
    open();
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    Configuration *configuration = QvApplication::current()->configuration();
    // With a setting off, the words are turned to lower case and not left as they were: "Amount"
    // becomes "amount" in the first case. The quoted name and the literal keep their letters in
    // all three cases.
    const struct {
        bool keywords;
        bool text;
        QString out;
    } cases[] = {
        {false, false, "select amount from t1 where \"Mixed\" = 'Text'"},
        {true, false, "SELECT amount FROM t1 WHERE \"Mixed\" = 'Text'"},
        {false, true, "select AMOUNT from T1 where \"Mixed\" = 'Text'"},
    };
    for (const auto &each : cases) {
        // The settings are changed with the view already open, so reformatting has to read them
        // each time it runs.
        configuration->setBool("options/prettyprint/sqlkeyworduppercase", each.keywords);
        configuration->setBool("options/prettyprint/textuppercase", each.text);
        view->editor()->setPlainText("SELECT Amount FROM T1 where \"Mixed\" = 'Text'");
        ASSERT_TRUE(window->action(45)->isEnabled());
        window->action(45)->trigger();
        EXPECT_EQ(view->editor()->toPlainText(), each.out);
        // A single undo has to restore the text as it was before the reformatting.
        view->editor()->undo();
        EXPECT_EQ(view->editor()->toPlainText(), "SELECT Amount FROM T1 where \"Mixed\" = 'Text'");
    }

    // A Tam script keeps its own names as written.
    const QString path = qvctest::testHome() + "/names.tam";
    ASSERT_TRUE(qvctest::writeBytes(path, "local myVar = sql(Select Amount From T1)\n"));
    window->databaseView()->openFile(path);
    auto *script = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(script, nullptr);
    QApplication::processEvents();
    window->action(45)->trigger();
    // The last case above left keywords in lower and other text in upper case. The keywords inside
    // sql() follow that, so "Select" becomes "select", but "Amount" does not become "AMOUNT" as it
    // would in a plain query.
    EXPECT_EQ(script->editor()->toPlainText(), "local myVar = sql(select Amount from T1)\n");
    QFile::remove(path);
}

// ---------------------------------------------------------------- analysis

TEST_F(SqlViews, PictureAndExplainFollowTheSessionCombo)
{
    open();
    auto *view = newView<SQLView>(9);
    ASSERT_NE(view, nullptr);
    view->editor()->setPlainText("select ONO from SALES.ORDERS");
    view->sessionCombo()->setCurrentIndex(1);
    ASSERT_EQ(view->sessionCombo()->currentText(), "<any>");
    ASSERT_TRUE(window->action(49)->isEnabled());
    window->action(49)->trigger();
    auto *text = qobject_cast<QPlainTextEdit *>(window->pictureSqlDock()->widget());
    ASSERT_NE(text, nullptr);
    // The plan arrives asynchronously, so the dock's text is empty until the answer has come.
    ASSERT_TRUE(waitFor([&] { return !text->toPlainText().isEmpty(); }));
    EXPECT_TRUE(log.since().contains("picture select ONO from SALES.ORDERS")) << log.since().join("\n").toStdString();

    // A new mark and an emptied dock keep the first request out of the checks that follow, which
    // have to show that nothing was sent and nothing displayed.
    log.setMark();
    text->clear();
    view->sessionCombo()->setCurrentIndex(2);
    window->action(49)->trigger();
    EXPECT_TRUE(waitFor([&] { return generalLog().contains("Can't find session: <none>\n"); })) << generalLog().toStdString();
    EXPECT_TRUE(text->toPlainText().isEmpty());
    for (const QString &line : log.since())
        EXPECT_FALSE(line.contains("picture")) << line.toStdString();
}

} // namespace
