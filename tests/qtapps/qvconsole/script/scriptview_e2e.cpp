// The script view in a connected main window against qvtestserver: names
// and script types, runs with their history, error modes, debugging,
// connect and disconnect statements with the session stack, the run
// options read back from the script, the results area, and closing a view
// while its statement runs.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBlock>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/script/script_window.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"
#include "../sqlview/wait_for.h"

namespace scriptview_e2e_detail {

using sqlviewtest::waitFor;

// Handed to the server as fred's password and typed into the connect statements. The password test
// searches node texts, the log tab and the server's statement log for it, so it must be a string
// that cannot turn up there for another reason.
const QString fredPassword = QStringLiteral("Fr3d-secret");

// SetUpTestSuite() gives this path to the server and the password test opens the same file, so
// both take it from here.
QString statementLogPath()
{
    return qvctest::testHome() + QStringLiteral("/scriptview-statements.log");
}

// 30 rows.
const QString thirtyRows = QStringLiteral("select a.ONO from SALES.ORDERS a, SALES.ORDERS b, SALES.ORDERS c "
                                          "union all select ONO from SALES.ORDERS");

// Statements run asynchronously, so a test triggers a window action, waits through act() or
// running(), and then reads the history nodes, tabs and labels. The window actions go to the
// current tab, which matters as soon as a test has two views.
class ScriptViewRuns : public scriptwindowtest::ScriptWindowTest
{
protected:
    // GoogleTest calls this once before the first test of the suite, while SetUp() runs before
    // each test. The added account is the one the connect statements log in with.
    static void SetUpTestSuite()
    {
        startCatalogueServer(statementLogPath(), {"--user", "fred:" + fredPassword.toStdString()});
    }

    // The window is opened here so that the row limit can be switched on in its configuration.
    // Without it the 25-row check would buffer the full 30 rows.
    void SetUp() override
    {
        ServerTest::SetUp();
        openWindow([](Configuration *configuration) {
            configuration->setBool("options/sqloptions/limitrows@limited", true);
        });
    }

    // Says nothing about the run state: a run held at a breakpoint or after an error is settled
    // too. Tests that care check runState() as well.
    static bool settled(SQLScriptView *view) { return !view->isStatementInFlight(); }

    // Triggers a main-window action and waits until the view has nothing
    // in flight any more.
    bool act(SQLScriptView *view, int action, int ms = 60000)
    {
        window->action(action)->trigger();
        // Also true at once when the action started nothing, so success here does not prove that a
        // statement ran. Callers check the nodes or the run state afterwards.
        return waitFor([&] { return settled(view); }, ms);
    }

    // Stricter than act(): a run that ends up held, for instance after an error in a pausing mode,
    // gives false although nothing is in flight.
    bool runAll(SQLScriptView *view) { return act(view, 11) && view->runState() == SQLScriptView::RunState::Idle; }

    static bool running(SQLScriptView *view, const QString &part)
    {
        ScriptResults *node = view->boundResults();
        // Both halves are needed. The bound node may belong to an earlier, finished statement with
        // the same text, and the statement in flight may be a different one of the script.
        return view->isStatementInFlight() && node && node->statementText().contains(part);
    }

    // The history lists its newest child first, so the first one is the latest run. The result is
    // null when there is no child or when the first one is not a ScriptRun.
    static ScriptRun *lastRun(SQLScriptView *view)
    {
        const QList<DataItem *> runs = view->script()->childList();
        return runs.isEmpty() ? nullptr : qobject_cast<ScriptRun *>(runs.first());
    }

    static QStringList tabTexts(SQLScriptView *view)
    {
        QStringList texts;
        for (int i = 0; i < view->resultsTabs()->count(); ++i)
            texts << view->resultsTabs()->tabText(i);
        return texts;
    }

    // A negative anchor means a plain cursor. For a selection the anchor has to be set first,
    // because setPosition() without KeepAnchor moves both ends: position 29 with anchor 10 selects
    // 10 to 29 and leaves the cursor at 29.
    static void placeCursor(SQLScriptView *view, int position, int anchor = -1)
    {
        QTextCursor cursor = view->editor()->textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0)
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        view->editor()->setTextCursor(cursor);
    }

    // The cast is unchecked and relies on a script view's editor being a SQLScriptEdit. Lines
    // count from 1, so the third line of a script is 3.
    static QList<int> arrowLines(SQLScriptView *view)
    {
        return static_cast<SQLScriptEdit *>(view->editor())->currentLines();
    }

    // The log tab is found by its title, which has to equal the view's name. With no such tab the
    // result is a null string, so a wait for some text in it simply goes on waiting.
    QString logOf(SQLScriptView *view) const
    {
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; i < logs->count(); ++i) {
            if (logs->tabText(i) == view->name())
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    // Closes the view's tab as its close button does, without the question
    // about unsaved text.
    void closeTab(SQLScriptView *view)
    {
        view->editor()->document()->setModified(false);
        // The view may be deleted from here on, at once or after its statement has ended, so a
        // caller must not use the pointer again without a guard such as QPointer.
        emit tabs()->tabCloseRequested(tabs()->indexOf(view));
    }
};

TEST_F(ScriptViewRuns, ViewsAreNumberedWithoutReuseAndTheirTypeFollowsTheName)
{
    SQLScriptView *first = newScript();
    // "Untitled " is nine characters long, so mid(9) leaves the number: "Untitled 4" gives 4. It
    // is read rather than assumed to be 1, and the later views are checked relative to it.
    const int n = first->name().mid(9).toInt();
    EXPECT_EQ(first->name(), QStringLiteral("Untitled ") + QString::number(n));
    SQLScriptView *second = newScript();
    EXPECT_EQ(second->name(), QStringLiteral("Untitled ") + QString::number(n + 1));
    // Closing view n + 1 first is the point of the next check: the view after it must get n + 2
    // and not the number just given up.
    closeTab(second);
    EXPECT_EQ(newScript()->name(), QStringLiteral("Untitled ") + QString::number(n + 2));
    // The settings' own limit.
    EXPECT_EQ(first->maxRowsEdit()->text(), "100");

    // With Tam scripting off every name is an SQL script.
    first->setName("report.tam", true);
    EXPECT_EQ(first->scriptTypeBox()->currentIndex(), 2);
    EXPECT_FALSE(first->isLuaBased());

    Configuration *configuration = QvApplication::instance()->configuration();
    configuration->setBool("options/sqloptions/scripting/tamscript", true);
    // The extension decides, whatever its case: .TAM gives index 0, .Lua 1 and .sql 2. Only a name
    // without one of these follows the default, so "Untitled 3" is 0 or 2 depending on defaultTam,
    // while "Untitled 3.sql" stays 2 even with the default on.
    const struct {
        const char *name;
        bool defaultTam;
        int type;
    } cases[] = {{"report.TAM", false, 0}, {"x.Lua", false, 1},        {"x.sql", false, 2},
                 {"Untitled 3", true, 0},  {"Untitled 3.sql", true, 2}, {"Untitled 3", false, 2}};
    for (const auto &c : cases) {
        // Set before the name, because setName() is what works out the type here; configChanged()
        // is not called in this loop.
        configuration->setBool("options/sqloptions/scripting/tamscript@default", c.defaultTam);
        first->setName(c.name, true);
        EXPECT_EQ(first->scriptTypeBox()->currentIndex(), c.type) << c.name;
        EXPECT_EQ(first->isLuaBased(), c.type != 2) << c.name;
        EXPECT_EQ(first->isPlainLua(), c.type == 1) << c.name;
    }
    // Switching Tam scripting off turns the view into an SQL script again.
    first->setName("report.tam", true);
    configuration->setBool("options/sqloptions/scripting/tamscript", false);
    // The name is still report.tam, so the change to SQL comes from the setting alone.
    first->configChanged();
    EXPECT_EQ(first->scriptTypeBox()->currentIndex(), 2);
    EXPECT_FALSE(first->isLuaBased());
    EXPECT_TRUE(first->scriptTypeBox()->isHidden());
}

TEST_F(ScriptViewRuns, ThreeStatementsMakeOneRunWithThreeNodesAndTheRowLimitHolds)
{
    SQLScriptView *view = newScript("create table SCR3 (N integer);\n"
                                    "insert into SCR3 values (1), (2), (3);\n"
                                    "select N\n  from SCR3 order by N;");
    ASSERT_TRUE(runAll(view));
    ScriptRun *run = lastRun(view);
    ASSERT_NE(run, nullptr);
    const QString user = window->currentDatabase()->user();
    // The running time differs from run to run, so only its form is checked: digits, a point, one
    // digit and "secs", as in "(0.3secs)".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Run 1 on qvtest as ") + user + QStringLiteral(" \\(\\d+\\.\\dsecs\\)$"))
                    .match(run->text())
                    .hasMatch())
        << (run->text()).toStdString();
    // nodeTexts() gives the statements in the order they ran, the reverse of childList(): texts[0]
    // is the create and texts[2] the select.
    const QStringList texts = nodeTexts(run);
    ASSERT_EQ(texts.size(), 3) << (texts.join('\n')).toStdString();
    EXPECT_TRUE(texts[0].contains("create table SCR3")) << (texts[0]).toStdString();
    EXPECT_TRUE(texts[2].contains("3 rows buffered")) << (texts[2]).toStdString();
    EXPECT_EQ(tabTexts(view), QStringList({"Results (3 rows)", "Metadata", "Info"}));
    EXPECT_EQ(view->rowsLabel()->text(), "Rows: 3 rows buffered.");

    // SALES.ORDERS has 3 rows, so the triple join gives 27 and the union adds 3, 30 in all. The
    // default limit of 100 would let them through; 25 cuts them off.
    view->maxRowsEdit()->setText("25");
    view->editor()->setPlainText(thirtyRows + ";");
    ASSERT_TRUE(runAll(view));
    EXPECT_EQ(view->boundResults()->results()->rowCount(), 25);
    EXPECT_EQ(tabTexts(view).first(), "Results (25 rows, limit hit)");
    EXPECT_EQ(view->rowsLabel()->text(), "Rows: 25 rows buffered. Row limit was hit.");
    EXPECT_TRUE(lastRun(view)->text().startsWith("Run 2 on qvtest as " + user + " ("));
}

TEST_F(ScriptViewRuns, OneStatementWritesBoundedRowsToTheLogAndCountsTheRest)
{
    // Narrow rows stop at a row count, wide ones at a text size; either way
    // the summary says how many rows the log left out, and the grid keeps
    // them all.
    const struct {
        const char *name;
        QString sql;
        qint64 rows;
    } cases[] = {
        {"narrow", "with recursive n(i) as (select 1 union all select i + 1 from n where i < 25000) select i from n;",
         25000},
        {"wide",
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
         "select i, replace(hex(zeroblob(1000)), '0', 'x') from n;",
         1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SQLScriptView *view = newScript(c.sql);
        // Must lie above the largest case, 25000 rows, or the default limit of 100 would end the
        // result long before the log's own bounds matter.
        view->maxRowsEdit()->setText("100000");
        ASSERT_TRUE(runAll(view));
        ASSERT_EQ(view->boundResults()->results()->rowCount(), c.rows);
        // The summary may be built off the window's thread.
        ASSERT_TRUE(waitFor([&] { return logOf(view).contains(QString::number(c.rows) + " rows buffered"); }));
        const QStringList lines = logOf(view).split('\n');
        qint64 written = 0;
        QString leftOut;
        for (const QString &line : lines) {
            // A data row starts with its number. The summary "25000 rows buffered" starts with a
            // digit too and has to be excluded, while the line about rows left out starts with a
            // bracket and is not counted.
            if (!line.isEmpty() && line.at(0).isDigit() && !line.contains("rows buffered"))
                ++written;
            if (line.endsWith("more rows not written to the log)"))
                leftOut = line;
        }
        EXPECT_LE(written, ScriptResults::logRows);
        EXPECT_LT(logOf(view).size(), 2 * ScriptResults::logText);
        // The count must add up with what was really written: with 1000 of 25000 rows in the log,
        // the line has to say 24000.
        EXPECT_EQ(leftOut, "(" + QString::number(c.rows - written) + " more rows not written to the log)");
        // indexOf() on a string list compares whole lines, so the count must stand on a line of
        // its own, directly below the one about the rows left out.
        const int counted = lines.indexOf(QString::number(c.rows) + " rows buffered");
        EXPECT_EQ(lines.indexOf(leftOut) + 1, counted);
        // The grid shows every row in order once its columns are fitted,
        // with the widths it keeps for later results.
        CopyEnabledTableView *grid = view->shownResultsTable();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(waitFor([&] { return grid->isVisible() && grid->model()->rowCount() == c.rows; }));
        // The query counts up from 1, so grid row r holds r + 1. ASSERT ends the test at the first
        // wrong row instead of reporting thousands of them.
        for (int r = 0; r < c.rows; ++r)
            ASSERT_EQ(grid->model()->index(r, 0).data().toString(), QString::number(r + 1)) << "row " << r;
        const QList<int> widths = grid->savedColumnWidths();
        ASSERT_EQ(widths.size(), grid->model()->columnCount());
        for (int column = 0; column < widths.size(); ++column)
            EXPECT_EQ(widths.at(column), grid->columnWidth(column)) << "column " << column;
        closeTab(view);
    }
}

TEST_F(ScriptViewRuns, TheRunningStatementsLinesAreMarked)
{
    // Longer than the test waits: only the abort ends it in time.
    SQLScriptView *view = newScript("select 1;\nselect qv_sleep(120000)\n  from SALES.ORDERS where ONO = 10;\nselect 2;");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    EXPECT_EQ(view->editor()->lineMarkers().keys(), QList<int>({2, 3}));
    // The server aborts only a query it already runs.
    ASSERT_TRUE(runsALongRequestOf("SYS"));
    ASSERT_TRUE(act(view, 18));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Idle);
    // lastRun() is null when the newest child is not a ScriptRun; the child itself is used then.
    const QStringList texts = nodeTexts(lastRun(view) ? lastRun(view) : view->script()->childList().first());
    EXPECT_EQ(texts.last(), "(Script aborted)") << (texts.join('\n')).toStdString();
    // The three nodes are the first select, the aborted one and the closing note. The last select
    // was not sent, or there would be a fourth.
    EXPECT_EQ(texts.size(), 3) << (texts.join('\n')).toStdString();
}

TEST_F(ScriptViewRuns, TheServerErrorModeDecidesWhatFollowsAFailure)
{
    const QString script = QStringLiteral("select 1;\nselect * from NO_SUCH_TABLE;\nselect 3;");
    // The mode is the index in the server error box: 0 goes on, 1 holds and 2 ends the run. The
    // last two cases both give three nodes, so the count cannot tell them apart: in one the third
    // is the abort note, in the other the result of select 3, because the ignored code let the run
    // go on.
    const struct {
        int mode;
        bool ignoreCode;
        int nodes;
        const char *last;
        SQLScriptView::RunState state;
    } cases[] = {
        {0, false, 3, "select 3", SQLScriptView::RunState::Idle},
        {1, false, 2, "NO_SUCH_TABLE", SQLScriptView::RunState::Held},
        {2, false, 3, "(Script aborted)", SQLScriptView::RunState::Idle},
        {2, true, 3, "select 3", SQLScriptView::RunState::Idle},
    };
    Configuration *configuration = QvApplication::instance()->configuration();
    for (const auto &c : cases) {
        QStringList codes;
        if (c.ignoreCode)
            codes << "CI3013";
        // Set in every turn, with an empty list too, so that no case inherits the codes of the one
        // before.
        configuration->setIgnoredErrorCodes(codes);
        SQLScriptView *view = newScript(script);
        view->serverErrorBox()->setCurrentIndex(c.mode);
        // act() and not runAll(), since mode 1 properly ends in Held.
        ASSERT_TRUE(act(view, 11)) << c.mode;
        const QStringList texts = nodeTexts(view->script()->childList().first());
        SCOPED_TRACE(texts.join('\n').toStdString());
        EXPECT_EQ(texts.size(), c.nodes);
        EXPECT_TRUE(texts.last().contains(c.last));
        EXPECT_EQ(view->runState(), c.state);
        if (c.state == SQLScriptView::RunState::Held) {
            EXPECT_EQ(arrowLines(view), QList<int>({2}));
            // Going on from the failed statement runs the rest.
            ASSERT_TRUE(act(view, 15));
            EXPECT_EQ(view->runState(), SQLScriptView::RunState::Idle);
            EXPECT_TRUE(nodeTexts(view->script()->childList().first()).last().contains("select 3"));
        }
    }
    // The configuration is the application's and not the view's, so the ignored code is taken out
    // again for the tests that follow.
    QStringList none;
    configuration->setIgnoredErrorCodes(none);
}

TEST_F(ScriptViewRuns, PauseDuringAStatementPausesAfterItAndStopAfterStatementEndsTheRun)
{
    // The sleep has to be long enough for the pause or the stop to arrive while it is in flight,
    // yet short enough to be waited out, since neither cuts it short.
    SQLScriptView *view = newScript("select qv_sleep(1500);\nselect 2;\nselect 3;");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    window->action(17)->trigger();
    ASSERT_TRUE(waitFor([&] { return settled(view); }));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Held);
    EXPECT_EQ(arrowLines(view), QList<int>({1}));
    EXPECT_EQ(nodeTexts(lastRun(view)).size(), 1);
    // Nothing is in flight in a held run, so here the action has no query to abort and just takes
    // the run to Idle.
    ASSERT_TRUE(act(view, 18));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Idle);

    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    // Calling abort() on the view lets the statement end and closes the run with "(Script
    // stopped)". Action 18 during a statement gives "(Script aborted)" instead.
    view->abort();
    ASSERT_TRUE(waitFor([&] { return settled(view); }));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Idle);
    const QStringList texts = nodeTexts(view->script()->childList().first());
    EXPECT_EQ(texts.size(), 2) << (texts.join('\n')).toStdString();
    EXPECT_EQ(texts.last(), "(Script stopped)");
}

TEST_F(ScriptViewRuns, DebugStopsAtBreakpointsAndStepRunsOneStatement)
{
    SQLScriptView *view = newScript("select 1;\nselect 2;\nselect 3;");
    auto *edit = static_cast<SQLScriptEdit *>(view->editor());
    edit->toggleBreakpoint(3);
    ASSERT_TRUE(act(view, 15));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Held);
    EXPECT_EQ(arrowLines(view), QList<int>({3}));
    EXPECT_EQ(nodeTexts(lastRun(view)).size(), 2);
    // The step runs the third statement. None is left to hold at, so the run ends in Idle and not
    // in Held.
    ASSERT_TRUE(act(view, 16));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Idle);
    EXPECT_EQ(nodeTexts(view->script()->childList().first()).size(), 3);

    // A breakpoint on the first statement stops before anything is sent.
    edit->toggleBreakpoint(3);
    edit->toggleBreakpoint(1);
    ASSERT_TRUE(act(view, 15));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Held);
    EXPECT_EQ(arrowLines(view), QList<int>({1}));
    EXPECT_TRUE(nodeTexts(lastRun(view)).isEmpty());
    ASSERT_TRUE(act(view, 18));
    edit->toggleBreakpoint(1);

    // Step from idle runs the statement at the cursor and pauses at the next.
    placeCursor(view, view->editor()->document()->findBlockByNumber(1).position() + 3);
    ASSERT_TRUE(act(view, 16));
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Held);
    EXPECT_EQ(arrowLines(view), QList<int>({3}));
    QStringList texts = nodeTexts(lastRun(view));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("select 2"));
    ASSERT_TRUE(act(view, 18));
}

TEST_F(ScriptViewRuns, RunsFromAndToTheCursorAndOfASelection)
{
    const QString script = QStringLiteral("select 1;\nselect 2;\nselect 3;");
    SQLScriptView *view = newScript(script);
    // Takes lines counted from 1 while blocks count from 0. "select 1;" and its line break are ten
    // characters, so lineStart(2) is 10 and lineStart(3) is 20.
    auto lineStart = [&](int line) { return view->editor()->document()->findBlockByNumber(line - 1).position(); };
    // A node's text may begin with a summary of the result; cutting at "select" leaves the
    // statement, which can then be compared exactly.
    auto ran = [&] {
        QStringList statements;
        for (const QString &text : nodeTexts(view->script()->childList().first()))
            statements << text.mid(text.indexOf(QLatin1String("select")));
        return statements;
    };
    // Just after the first statement's ";" still counts as in it.
    placeCursor(view, lineStart(1) + 9);
    ASSERT_TRUE(act(view, 12));
    EXPECT_EQ(ran(), QStringList({"select 1", "select 2", "select 3"}));

    // The cursor is at the very start of the third statement, which does not count as before the
    // cursor: the run ends with the second.
    placeCursor(view, lineStart(3));
    ASSERT_TRUE(act(view, 13));
    EXPECT_EQ(ran(), QStringList({"select 1", "select 2"}));

    // Running a selection must not swap the view's engine or disturb the selection, so the engine
    // is remembered here and both are compared afterwards.
    QvScript *own = view->engine();
    placeCursor(view, lineStart(3) + 9, lineStart(2));
    ASSERT_TRUE(act(view, 14));
    EXPECT_EQ(ran(), QStringList({"select 2", "select 3"}));
    EXPECT_EQ(view->engine(), own);
    EXPECT_EQ(view->editor()->textCursor().selectionStart(), lineStart(2));
    EXPECT_EQ(view->editor()->textCursor().selectionEnd(), lineStart(3) + 9);
    // The selection's lines are the editor's, not the selection's own.
    EXPECT_EQ(view->boundResults()->lines(), QList<int>({3}));
}

TEST_F(ScriptViewRuns, ConnectStatementsStackSessionsAndPasswordsStayHidden)
{
    ScriptViewHost *host = QvApplication::instance();
    // The short forms of both statements must behave like the long ones, the hiding of the
    // password included.
    for (const char *words : {"connect disconnect", "con disc"}) {
        const QStringList pair = QString::fromLatin1(words).split(' ');
        SQLScriptView *view = newScript(pair[0] + " to dsn qvtest user fred password " + fredPassword +
                                        ";\nselect USER;\n" + pair[1] + ";\nselect USER;");
        const QList<int> sessionsBefore = host->scriptSessionIds();
        ASSERT_TRUE(runAll(view)) << words;
        const QStringList texts = nodeTexts(lastRun(view));
        SCOPED_TRACE(texts.join('\n').toStdString());
        ASSERT_EQ(texts.size(), 4);
        QList<ScriptResults *> nodes;
        // childList() is newest first; prepending turns it round, so that nodes[i] belongs to the
        // same statement as texts[i].
        for (DataItem *child : lastRun(view)->childList())
            nodes.prepend(qobject_cast<ScriptResults *>(child));
        // Reads the single cell of a "select USER" result. Index 1 is the one inside fred's
        // session, index 3 the one after the disconnect.
        auto user = [&](int i) {
            return QString::fromStdU16String(nodes[i]->results()->value(0, 0)).toLower();
        };
        EXPECT_EQ(user(1), "fred") << words;
        EXPECT_EQ(user(3), "sys") << words;
        EXPECT_TRUE(view->sessionStackForTests().isEmpty());
        // The fred session went with its disconnect; only the connection's
        // own script session may have come.
        for (int id : host->scriptSessionIds()) {
            if (!sessionsBefore.contains(id)) {
                EXPECT_EQ(id, window->currentDatabase()->scriptSessionId());
            }
        }
        // After the disconnect the engine must be back on a live session and not left without one,
        // or the next run would have nothing to send to.
        ASSERT_NE(view->engine()->session(), nullptr);
        EXPECT_TRUE(view->engine()->session()->isConnected());
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(fredPassword));
        // The masked form is looked for as well: an empty log would pass the check that the
        // password is absent.
        EXPECT_TRUE(logOf(view).contains("password ********")) << logOf(view).toStdString();
        EXPECT_FALSE(logOf(view).contains(fredPassword));
    }
    QFile log(statementLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(fredPassword));
}

TEST_F(ScriptViewRuns, ClosingAViewDisconnectsOnlyTheSessionsItsScriptOpened)
{
    ScriptViewHost *host = QvApplication::instance();
    SQLScriptView *view = newScript("select 1;");
    ASSERT_TRUE(runAll(view));
    QvSession *own = view->engine()->session();
    ASSERT_NE(own, nullptr);
    // Counted after the first run, so the session that the view shares with its connection is
    // already included and only the script's own ones add to it.
    const int sessions = int(host->scriptSessionIds().size());
    const QString connect = "connect to dsn qvtest user fred password " + fredPassword + ";\n";
    // The same connect twice must open two sessions and not reuse the first, hence a stack of 2
    // and a count two higher.
    view->editor()->setPlainText(connect + connect);
    ASSERT_TRUE(runAll(view));
    EXPECT_EQ(view->sessionStackForTests().size(), 2);
    EXPECT_EQ(int(host->scriptSessionIds().size()), sessions + 2);
    closeTab(view);
    // Qt carries out deleteLater() from the event loop. Sending the deferred deletes now makes
    // sure a view waiting to be deleted is gone before the sessions are counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(int(host->scriptSessionIds().size()), sessions);
    EXPECT_TRUE(own->isConnected());
}

TEST_F(ScriptViewRuns, RunOptionsSetByTheScriptAreReadBack)
{
    SQLScriptView *view = newScript("set var error_mode DEBUG;\nset var history_mode off;\n"
                                    "set var history_group Load Phase;");
    ASSERT_TRUE(runAll(view));
    // The values are matched loosely: DEBUG selects "Debug", and "off" selects "None" in the
    // history box.
    EXPECT_EQ(view->serverErrorBox()->currentText(), "Debug");
    EXPECT_EQ(view->historyModeBox()->currentText(), "None");
    EXPECT_EQ(view->historyGroupBox()->text(), "Load Phase");
    // Reading back never writes: the script's own spelling stays.
    EXPECT_EQ(QString::fromStdU16String(view->engine()->getVariable(u"history_mode")), "off");

    // A new run starts from what the bar shows.
    view->editor()->setPlainText("set var fail_mode 1;");
    // The script before left error_mode at DEBUG. The new script does not set it, so "continue"
    // below can only have come from this box.
    view->serverErrorBox()->setCurrentIndex(0);
    ASSERT_TRUE(runAll(view));
    EXPECT_EQ(QString::fromStdU16String(view->engine()->getVariable(u"error_mode")), "continue");
    EXPECT_EQ(view->testFailBox()->currentIndex(), 1);

    // An option chosen while a statement runs reaches the engine once the
    // statement is back, and the bar keeps it.
    view->editor()->setPlainText("select qv_sleep(1000);\nselect 2;");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    // Changed only once the sleep is known to be in flight, which is the case where the engine
    // cannot take the value at once.
    view->scriptFailBox()->setCurrentIndex(2);
    // Waits for the end of the whole run and not just for a settled view, so the value has been
    // handed over by the time it is read.
    ASSERT_TRUE(waitFor([&] { return view->runState() == SQLScriptView::RunState::Idle; }));
    EXPECT_EQ(QString::fromStdU16String(view->engine()->getVariable(u"script_fail_mode")), "stop");
    EXPECT_EQ(view->scriptFailBox()->currentText(), "Stop");
}

TEST_F(ScriptViewRuns, TheResultsAreaShowsCountsRunningTimesAndErrors)
{
    SQLScriptView *view = newScript("update SALES.ORDERS set NOTE = 'seen';");
    ASSERT_TRUE(runAll(view));
    EXPECT_EQ(tabTexts(view), QStringList({"Info"}));
    EXPECT_EQ(view->rowsLabel()->text(), "Rows: 3 rows affected.");
    // Kept so that an older result can be bound again after a later statement has failed.
    ScriptResults *done = view->boundResults();

    view->editor()->setPlainText("select * from NO_SUCH_TABLE;");
    ASSERT_TRUE(runAll(view));
    // The error line is found by its object name. It exists only while a failed result is bound:
    // binding the earlier one must remove it again.
    QList<QLineEdit *> errors = view->findChildren<QLineEdit *>("errorlineedit");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0]->text().contains("NO_SUCH_TABLE")) << (errors[0]->text()).toStdString();
    view->bindResults(done);
    EXPECT_TRUE(view->findChildren<QLineEdit *>("errorlineedit").isEmpty());
    EXPECT_EQ(view->rowsLabel()->text(), "Rows: 3 rows affected.");

    view->editor()->setPlainText("select qv_sleep(20000);");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    EXPECT_EQ(view->allResultsTimeLabel()->text(), "still running");
    EXPECT_TRUE(view->rowsLabel()->isHidden());
    // This abort is not preceded by a check that the server already runs the query. Should it come
    // too early, act() waits up to 60 s, longer than the 20 s sleep.
    ASSERT_TRUE(act(view, 18));
}

// The server's status of a statement that was aborted while it ran is gone
// from the Info tab's title and its details, as in the query view.
TEST_F(ScriptViewRuns, AnAbortedStatementNoLongerReadsRunning)
{
    SQLScriptView *view = newScript("select qv_sleep(60000);");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    // The poll's first step now rather than 10 s on.
    QMetaObject::invokeMethod(view, "obtainQueryStatusText");
    ASSERT_TRUE(waitFor([&] { return tabTexts(view).contains("Info (Running)"); }, 15000))
        << tabTexts(view).join("|").toStdString();
    ASSERT_TRUE(view->infoLabel()->text().contains("status\t\t= Running")) << view->infoLabel()->text().toStdString();
    ASSERT_TRUE(act(view, 18));
    ASSERT_TRUE(waitFor([&] { return view->runState() == SQLScriptView::RunState::Idle; }));
    ScriptResults *node = view->boundResults();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->results(), nullptr);
    EXPECT_EQ(node->results()->status(), QV_STATUS_FAILED);
    // contains() on a string list compares whole entries, so a title still reading "Info
    // (Running)" would not pass.
    EXPECT_TRUE(tabTexts(view).contains("Info")) << tabTexts(view).join("|").toStdString();
    EXPECT_FALSE(view->infoLabel()->text().contains("Running")) << view->infoLabel()->text().toStdString();
}

// The script views of a connection share its session. Execute in a second
// view while the first view's statement runs leaves the window working at
// once, and the second statement runs once the first has ended.
TEST_F(ScriptViewRuns, ExecuteInASecondViewWaitsForTheSharedSessionWithoutHoldingTheWindow)
{
    // Longer than the test waits: only the stop ends it in time.
    SQLScriptView *first = newScript("select qv_sleep(120000);");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(first, "qv_sleep"); }));
    // The session has to be really busy on the server before the second Execute, or the second
    // statement might not have to wait at all.
    ASSERT_TRUE(runsALongRequestOf("SYS"));

    SQLScriptView *second = newScript("select 'two';");
    // The same action as before, but the new view is now the current tab, so it starts the second
    // script.
    window->action(11)->trigger();
    // Execute came back while the sleep still ran on the server.
    EXPECT_TRUE(runsALongRequestOf("SYS"));
    EXPECT_TRUE(second->isStatementInFlight());
    EXPECT_EQ(second->runState(), SQLScriptView::RunState::Running);

    // Action 18 goes to the current view; without this switch it would stop the waiting second
    // script and leave the sleep running.
    tabs()->setCurrentWidget(first);
    ASSERT_TRUE(act(first, 18));
    ASSERT_TRUE(waitFor([&] { return first->runState() == SQLScriptView::RunState::Idle; }));
    ASSERT_TRUE(waitFor([&] { return settled(second) && second->runState() == SQLScriptView::RunState::Idle; }));
    const QStringList texts = nodeTexts(lastRun(second));
    ASSERT_EQ(texts.size(), 1);
    // "Complete" shows that the stop hit the first view's statement alone, although both use one
    // session.
    EXPECT_TRUE(texts[0].startsWith("(Complete, 1 row buffered")) << texts[0].toStdString();
}

TEST_F(ScriptViewRuns, ClosingAViewWhileItsStatementRunsAbortsItAndTheViewGoesLater)
{
    // Longer than the test waits: only the abort ends it in time.
    SQLScriptView *view = newScript("select qv_sleep(120000);\nselect 2;");
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return running(view, "qv_sleep"); }));
    // The server aborts only a query it already runs.
    ASSERT_TRUE(runsALongRequestOf("SYS"));
    // Turns null when the view is deleted, which is how the test sees the end of a view it may no
    // longer touch.
    QPointer<SQLScriptView> guard(view);
    // Fetched while the view still exists. The script item belongs to the history and is read
    // after the view has gone.
    DataItem *script = view->script();
    closeTab(view);
    EXPECT_EQ(tabs()->indexOf(view), -1);
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    // The history keeps the script and the aborted statement.
    const QStringList texts = nodeTexts(script->childList().first());
    // One node means that select 2 was not sent after the abort.
    EXPECT_EQ(texts.size(), 1) << (texts.join('\n')).toStdString();
}

} // namespace scriptview_e2e_detail
