// The ad-hoc query view in a connected main window against qvtestserver:
// what a run shows in its tabs and summary, row limits, errors, aborts,
// history navigation, the server status of a running query, sorting by
// column type, and the find dialog the window keeps.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QTest>
#include <QThread>

#include <functional>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/sqlview/qvc_intellisense.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"
#include "format_at.h"
#include "wait_for.h"

namespace {

using sqlviewtest::waitFor;
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/sqlediting-statements.log");
}

// 25 rows: three orders cubed, less two.
const QString twentyFive = QStringLiteral("select a.ONO, b.CUST, c.NOTE from SALES.ORDERS a, SALES.ORDERS b, "
                                          "SALES.ORDERS c where not (a.ONO = 12 and b.ONO = 12 and c.ONO > 10)");
// 30 rows.
const QString thirty = QStringLiteral("select a.ONO from SALES.ORDERS a, SALES.ORDERS b, SALES.ORDERS c "
                                      "union all select ONO from SALES.ORDERS");

class AdHocView : public shelltest::ConnectedWindowTest
{
protected:
    static void SetUpTestSuite() { startCatalogueServer(logPath()); }

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = logPath();
        log.setMark();
        openWindow();
    }

    SQLView *newView()
    {
        window->action(9)->trigger();
        auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
        EXPECT_NE(view, nullptr);
        QApplication::processEvents();
        return view;
    }

    // Types the text into the view and runs it with Execute; waits until
    // the statement has finished (or, with running, has begun).
    bool run(SQLView *view, const QString &sql, bool running = false)
    {
        view->editor()->setPlainText(sql);
        window->action(11)->trigger();
        return waitFor(
            [&] {
                SQLStatement *statement = view->statement();
                if (!statement)
                    return false;
                if (running)
                    return statement->state() == SQLStatement::Executing;
                return statement->state() == SQLStatement::Complete || statement->state() == SQLStatement::Errored;
            },
            60000);
    }

    static QStringList tabTexts(SQLView *view)
    {
        QStringList texts;
        for (int i = 0; i < view->resultsTabs()->count(); ++i)
            texts << view->resultsTabs()->tabText(i);
        return texts;
    }

    static QStringList column(QAbstractItemModel *model, int c)
    {
        QStringList values;
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->data(model->index(r, c)).toString();
        return values;
    }

    int statusQueries() const
    {
        int count = 0;
        for (const QString &line : log.since()) {
            if (line.contains(QLatin1String("sys.oxa_mysessions")))
                ++count;
        }
        return count;
    }

    SQLScriptView *scriptView()
    {
        window->action(10)->trigger();
        auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
        EXPECT_NE(view, nullptr);
        QApplication::processEvents();
        return view;
    }

    static void putCursor(SQLEdit *editor, int line, int column = 0, int selected = 0)
    {
        QTextCursor cursor(editor->document()->findBlockByNumber(line - 1));
        cursor.setPosition(cursor.position() + column);
        cursor.setPosition(cursor.position() + selected, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

    metatest::StatementLog log;
};

// ---------------------------------------------------------------- runs

TEST_F(AdHocView, AResultSetEndsWithItsTabsAndSummary)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(run(view, twentyFive));
    // The last refresh may come before or after the rows are counted; on a
    // busy machine the tab reads the count only once that update comes.
    ASSERT_TRUE(waitFor([&] {
        const QStringList texts = tabTexts(view);
        return texts.value(1) == "Metadata" &&
               (texts.value(0) == "Results (25, complete)" || texts.value(0) == "Results (25 rows)");
    })) << tabTexts(view).join("|").toStdString();
    const QStringList tabs = tabTexts(view);
    ASSERT_EQ(tabs.size(), 3) << tabs.join("|").toStdString();
    EXPECT_EQ(tabs.at(1), "Metadata");
    EXPECT_EQ(tabs.at(2), "Info");
    EXPECT_EQ(view->resultsTabs()->currentIndex(), 0);
    static const QRegularExpression summary(QStringLiteral("^Query \\d+ \\(Complete\\) 25 rows buffered in \\d+:\\d\\d\\.\\d\\.$"));
    // The summary follows the statement's last update, which a busy machine
    // may deliver after the tabs.
    EXPECT_TRUE(waitFor([&] { return summary.match(view->statusLabel()->text()).hasMatch(); }))
        << view->statusLabel()->text().toStdString();
    EXPECT_EQ(view->rowsText(), " 25 rows buffered");
    EXPECT_EQ(view->metadataModel()->rowCount(), 3);
    EXPECT_EQ(view->resultsTable()->model()->rowCount(), 25);
    // The landed defaults limit a run to 100 rows.
    EXPECT_EQ(view->maxRowsEdit()->text(), "100");
}

TEST_F(AdHocView, AnInsertReportsTheRowsAffectedWithoutResultTabs)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(run(view, "insert into SALES.ARCHIVE values (7, 'seven')"));
    ASSERT_EQ(view->statement()->state(), SQLStatement::Complete)
        << (view->statement()->errors().isEmpty() ? "" : view->statement()->errors().last().text().toStdString());
    EXPECT_TRUE(waitFor([&] { return view->statusLabel()->text().contains(" 1 row affected. in "); }))
        << view->statusLabel()->text().toStdString();
    EXPECT_TRUE(view->statusLabel()->text().endsWith(".")) << view->statusLabel()->text().toStdString();
    EXPECT_EQ(view->rowsText(), " 1 row affected.");
    EXPECT_FALSE(tabTexts(view).join("|").contains("Results")) << tabTexts(view).join("|").toStdString();
    EXPECT_FALSE(tabTexts(view).contains("Metadata"));
}

TEST_F(AdHocView, MaxRowsLimitsTheRunAndBadValuesGiveTheDefault)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    view->maxRowsEdit()->setText("10");
    ASSERT_TRUE(run(view, thirty));
    EXPECT_EQ(view->statement()->rowLimit(), 10);
    // The rows' count may reach the view in a later update than the end of
    // the run.
    EXPECT_TRUE(waitFor([&] { return view->rowsText() == " 10 rows buffered. Row limit was hit"; }))
        << view->rowsText().toStdString();
    EXPECT_TRUE(waitFor([&] { return view->statusLabel()->text().contains(" 10 rows buffered. Row limit was hit in "); }))
        << view->statusLabel()->text().toStdString();

    // Empty, letters, 0 and negative numbers run with 100000 rows.
    for (const char *bad : {"", "abc", "0", "-5"}) {
        view->maxRowsEdit()->setText(bad);
        ASSERT_TRUE(run(view, thirty)) << bad;
        EXPECT_EQ(view->statement()->rowLimit(), 100000) << bad;
        EXPECT_EQ(view->maxRowsEdit()->text(), "100000") << bad;
    }
}

TEST_F(AdHocView, AnErrorShowsItsStateAndMarksTheLine)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    const QString sql = "select * from NO_SUCH_TABLE";
    ASSERT_TRUE(run(view, sql));
    // Each update of the statement builds its error lines again: the line
    // is looked up at each use, never kept across events.
    auto errorLine = [view] { return view->findChild<QLineEdit *>("errorlineedit"); };
    ASSERT_TRUE(waitFor([&] { return !view->statement()->isRunning() && errorLine() != nullptr; }));
    const SQLExecutorError error = view->statement()->errors().last();
    const QString shown = errorLine()->text();
    EXPECT_EQ(shown, error.text());
    EXPECT_TRUE(shown.contains(" offset ")) << shown.toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9A-Z]{5} ").match(shown).hasMatch()) << shown.toStdString();
    EXPECT_EQ(view->editor()->lineMarkers().keys(), QList<int>{1});
    // A pass of the highlighter changes formats only: the marker stays.
    view->editor()->document()->markContentsDirty(0, int(sql.size()));
    QApplication::processEvents();
    EXPECT_EQ(view->editor()->lineMarkers().keys(), QList<int>{1});
    QTextCursor cursor = view->editor()->textCursor();
    cursor.setPosition(0);
    view->editor()->setTextCursor(cursor);
    ASSERT_NE(errorLine(), nullptr);
    errorLine()->setCursorPosition(4);
    EXPECT_EQ(view->editor()->textCursor().position(), int(sql.indexOf("NO_SUCH_TABLE")));
    static const QRegularExpression summary(QStringLiteral("^Query \\d+ \\(Errored\\) in \\d+:\\d\\d\\.\\d\\.$"));
    EXPECT_TRUE(summary.match(view->statusLabel()->text()).hasMatch()) << view->statusLabel()->text().toStdString();
    // Typing clears the marker and starts a new history entry.
    SQLStatement *failed = view->statement();
    view->editor()->insertPlainText(" ");
    EXPECT_TRUE(view->editor()->lineMarkers().isEmpty());
    EXPECT_NE(view->statement(), failed);
    EXPECT_EQ(view->statement()->state(), SQLStatement::New);
    EXPECT_EQ(view->findChild<QLineEdit *>("errorlineedit"), nullptr);
}

TEST_F(AdHocView, StopEndsARunningQuery)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    // Longer than the test waits for its end: only the abort ends it in time.
    ASSERT_TRUE(run(view, "select qv_sleep(120000)", true));
    EXPECT_TRUE(window->action(18)->isEnabled());
    // Once the server runs it, the abort has a session to name.
    ASSERT_TRUE(waitFor([&] { return view->statement()->session() >= 0; }));
    // The server aborts only what it already runs.
    ASSERT_TRUE(runsALongRequest(view->statement()->session()));
    const qsizetype aborts = shelltest::abortLines(logPath()).size();
    window->action(18)->trigger();
    ASSERT_TRUE(waitFor([&] { return !view->statement()->isRunning(); }));
    EXPECT_EQ(shelltest::abortLines(logPath()).size(), aborts + 1);
    EXPECT_FALSE(window->action(18)->isEnabled());
}

// The server's status of a query that was aborted while it ran is gone
// from the Info tab's title and its details.
TEST_F(AdHocView, AnAbortedQueryNoLongerReadsRunning)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(run(view, "select qv_sleep(60000)", true));
    ASSERT_TRUE(waitFor([&] { return view->statement()->session() >= 0; }));
    // The poll's first step now rather than 10 s on.
    QMetaObject::invokeMethod(view, "obtainQueryStatusText");
    ASSERT_TRUE(waitFor([&] { return tabTexts(view).contains("Info (Running)"); }))
        << tabTexts(view).join("|").toStdString();
    ASSERT_TRUE(view->infoText().contains("status\t\t= Running")) << view->infoText().toStdString();
    window->action(18)->trigger();
    ASSERT_TRUE(waitFor([&] { return view->statement()->state() == SQLStatement::Errored; }));
    // The view shows the end once the statement's last progress arrives,
    // which the queue thread posts after it has set the state.
    EXPECT_TRUE(waitFor([&] { return view->statusLabel()->text().contains("Errored"); }))
        << view->statusLabel()->text().toStdString();
    EXPECT_TRUE(tabTexts(view).contains("Info")) << tabTexts(view).join("|").toStdString();
    EXPECT_FALSE(view->infoText().contains("Running")) << view->infoText().toStdString();
}

TEST_F(AdHocView, HistoryNavigationEnablesAsThePositionAllows)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    DataItem *history = QvApplication::current()->adHocQueriesItem();
    ASSERT_TRUE(run(view, "select 1"));
    auto enabled = [&] {
        QString states;
        for (int id : {34, 35, 36, 37})
            states += window->action(id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return states;
    };
    if (history->childCount() == 1) {
        EXPECT_EQ(enabled(), "0000");
    }
    ASSERT_TRUE(run(view, "select 2"));
    ASSERT_TRUE(run(view, "select 3"));
    SQLStatement *newest = view->statement();
    ASSERT_EQ(history->child(0), newest);
    // The newest: only older ones to go to.
    EXPECT_EQ(enabled(), "1100");
    window->action(35)->trigger();
    EXPECT_EQ(view->editor()->toPlainText(), "select 2");
    EXPECT_EQ(enabled(), "1111");
    window->action(34)->trigger();
    EXPECT_EQ(view->statement(), history->child(history->childCount() - 1));
    EXPECT_EQ(enabled(), "0011");
    window->action(37)->trigger();
    EXPECT_EQ(view->statement(), newest);
    window->action(35)->trigger();
    window->action(36)->trigger();
    EXPECT_EQ(view->statement(), newest);
    EXPECT_EQ(view->editor()->toPlainText(), "select 3");
    // Stepping does not count as an edit: no new entry.
    EXPECT_EQ(history->child(0), newest);
}

// The new entry's statement reads what is typed, its history item follows,
// and each entry keeps its own text once the view runs it, moves to another
// entry or closes.
TEST_F(AdHocView, EachHistoryEntryKeepsTheTextTypedIntoIt)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    SQLEdit *editor = view->editor();
    QTest::keyClicks(editor, "select 1");
    QPointer<SQLStatement> first = view->statement();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sql(), "select 1");
    EXPECT_TRUE(first->text().endsWith(" - select 1")) << first->text().toStdString();
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return first && first->state() == SQLStatement::Complete; }, 60000));

    // The first key after the run starts a new entry; the run keeps what ran.
    QTest::keyClicks(editor, "0");
    QPointer<SQLStatement> second = view->statement();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(first->sql(), "select 1");
    EXPECT_EQ(second->sql(), "select 10");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, "2 as N");
    EXPECT_EQ(second->sql(), "select 12 as N");
    EXPECT_TRUE(second->text().endsWith(" - select 12 as N")) << second->text().toStdString();
    editor->undo();
    EXPECT_NE(editor->toPlainText(), "select 12 as N");
    EXPECT_EQ(second->sql(), editor->toPlainText());
    QTest::keyClicks(editor, " 9");
    const QString typed = editor->toPlainText();
    ASSERT_NE(typed, "select 1");
    EXPECT_EQ(second->sql(), typed);
    EXPECT_EQ(view->statement(), second);

    // Away to the run and back: neither entry takes the other's text.
    window->action(35)->trigger();
    ASSERT_EQ(view->statement(), first);
    EXPECT_EQ(editor->toPlainText(), "select 1");
    EXPECT_EQ(second->sql(), typed);
    window->action(36)->trigger();
    ASSERT_EQ(view->statement(), second);
    EXPECT_EQ(editor->toPlainText(), typed);
    EXPECT_EQ(first->sql(), "select 1");

    // Running the typed text runs what the editor shows.
    QTest::keyClicks(editor, "x");
    const QString ran = editor->toPlainText();
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return second && !second->isRunning() && second->state() != SQLStatement::New; }, 60000));
    EXPECT_EQ(second->sql(), ran);

    // A closed view leaves the entries their texts.
    QTest::keyClicks(editor, "y");
    const QString unrun = editor->toPlainText();
    QPointer<SQLStatement> third = view->statement();
    ASSERT_NE(third, second);
    QPointer<SQLView> closing = view;
    emit window->databaseView()->sqlTabWidget()->tabCloseRequested(
        window->databaseView()->sqlTabWidget()->indexOf(view));
    ASSERT_TRUE(waitFor([&] { return closing.isNull(); }));
    EXPECT_EQ(second->sql(), ran);
    if (third) {
        EXPECT_EQ(third->sql(), unrun);
    }
}

// ---------------------------------------------------------------- status

TEST_F(AdHocView, ARunningQueryShowsItsServerStatusUntilItCompletes)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(run(view, "select qv_sleep(16000)", true));
    ASSERT_TRUE(waitFor([&] { return view->statement()->session() >= 0; }));
    // The poll's first step now rather than 10 s on, well before the query
    // ends however slowly the machine runs.
    QMetaObject::invokeMethod(view, "obtainQueryStatusText");
    ASSERT_TRUE(waitFor([&] { return tabTexts(view).contains("Info (Running)"); }))
        << tabTexts(view).join("|").toStdString();
    const QStringList lines = view->infoText().split('\n');
    ASSERT_EQ(lines.size(), 9) << view->infoText().toStdString();
    EXPECT_EQ(lines.at(0), "session\t\t= " + QString::number(view->statement()->session()));
    EXPECT_EQ(lines.at(1), "user\t\t= SYS");
    EXPECT_TRUE(lines.at(2).startsWith("connectTime\t= "));
    EXPECT_EQ(lines.at(3), "status\t\t= Running");
    EXPECT_TRUE(lines.at(4).startsWith("client\t\t= "));
    EXPECT_TRUE(QRegularExpression("^netaddress\\t= .*:\\d+$").match(lines.at(5)).hasMatch()) << lines.at(5).toStdString();
    EXPECT_TRUE(lines.at(6).startsWith("duration\t\t= "));
    EXPECT_TRUE(lines.at(7).startsWith("workRAM\t\t= "));
    EXPECT_EQ(lines.at(8), "");
    EXPECT_TRUE(view->queryStatusActive());

    ASSERT_TRUE(waitFor([&] { return view->statusLabel()->text().contains("(Complete)"); }));
    EXPECT_TRUE(tabTexts(view).contains("Info")) << tabTexts(view).join("|").toStdString();
    log.setMark();
    // The next step comes 10 s after the last answer: it finds the stop
    // request, ends the poll and sends nothing.
    EXPECT_TRUE(waitFor([&] { return !view->queryStatusActive(); }));
    // The poll reads on the shared connection: what it sent has reached the
    // server once a later read there has come back.
    JobSink later;
    ASSERT_NE(window->currentDatabase()->runQuery("select 1 from SYS.OXA_SYSTEM", &later, 1, nullptr, -1), nullptr);
    ASSERT_TRUE(waitFor([&] { return later.done; }));
    EXPECT_EQ(statusQueries(), 0);
}

// ---------------------------------------------------------------- sorting

TEST_F(AdHocView, HeaderClicksSortByTheColumnsTypeAndKeepTheMultilineCells)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    // Integers whose text order differs from their order, intervals whose
    // text never reads as a number.
    ASSERT_TRUE(run(view, "select ONO * 3 - 25 as N, cast((13 - ONO) * 5000 as interval second(6)) as D, NOTE "
                          "from SALES.ORDERS"));
    ASSERT_TRUE(waitFor([&] { return view->metadataModel() && view->resultsTable()->model()->rowCount() == 3; }));
    TableModel *described = view->metadataModel();
    const QString intervalType = described->data(described->index(1, 1)).toString();
    ASSERT_TRUE(intervalType.toUpper().startsWith("INTERVAL")) << intervalType.toStdString();
    CopyEnabledTableView *grid = view->resultsTable();
    QAbstractItemModel *shown = grid->model();

    grid->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(column(shown, 0), QStringList({"5", "8", "11"}));
    grid->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    QStringList texts = column(shown, 1);
    QStringList ordered = texts;
    ordered.sort();
    EXPECT_EQ(texts, ordered);
    EXPECT_NE(texts.first(), column(view->statement()->results(), 1).first()) << "text order differs from source";
    // The character column keeps its multi-line delegate after a sort.
    EXPECT_NE(qobject_cast<TruncatedMultilineDelegate *>(grid->itemDelegateForColumn(2)), nullptr);
    EXPECT_EQ(grid->itemDelegateForColumn(0), nullptr);
    EXPECT_TRUE(grid->isVisible());
}

// A result of several slices reaches the grid over many turns of the event
// loop: every row shown once and in the server's order, a header click
// while rows still arrive sorts the later ones in as well, and the summary
// counts them all.
TEST_F(AdHocView, RowsPublishedInSlicesAreAllShownInOrderAndSortedByAClickInBetween)
{
    const int total = SQLStatementResults::publishThreshold + 3 * SQLStatementResults::publishSlice + 7;
    const QString sql = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                       "select i as N, %2 - i as R from n")
                            .arg(total)
                            .arg(total + 1);
    const auto expectedLinks = [](const QAbstractItemModel *shown, int rows) {
        for (int r = 0; r < rows; ++r) {
            const int n = shown->data(shown->index(r, 0)).toInt();
            if (shown->data(shown->index(r, 1)).toInt() != rows + 1 - n)
                return r;
        }
        return -1;
    };

    // Unsorted: the insertions follow each other and never exceed a slice
    // past the first threshold.
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    view->maxRowsEdit()->setText(QString::number(total));
    // The statement's line follows its state at its next update, which a
    // loaded machine may bring a while after the state.
    const auto summarised = [&] {
        return view->statement()->text().contains(QStringLiteral("(Complete, %1 rows buffered in ").arg(total));
    };
    QStringList ranges;
    QPointer<SQLStatementResults> watched;
    const auto watch = [&] {
        SQLStatement *statement = view->statement();
        SQLStatementResults *results = statement ? statement->results() : nullptr;
        if (results && !watched) {
            watched = results;
            if (results->rowCount() > 0)
                ranges << QStringLiteral("%1-%2").arg(0).arg(results->rowCount() - 1);
            QObject::connect(results, &QAbstractItemModel::rowsInserted, results,
                    [&](const QModelIndex &, int first, int last) { ranges << QStringLiteral("%1-%2").arg(first).arg(last); });
        }
    };
    ASSERT_TRUE(run(view, sql, true));
    ASSERT_TRUE(waitFor([&] {
        watch();
        SQLStatement *statement = view->statement();
        return statement->state() == SQLStatement::Complete && view->resultsTable() &&
               view->resultsTable()->model()->rowCount() == total && summarised();
    })) << view->statement()->text().toStdString();
    ASSERT_GT(ranges.size(), 2) << ranges.join(' ').toStdString();
    int next = 0;
    for (const QString &range : ranges) {
        const int first = range.section('-', 0, 0).toInt();
        const int last = range.section('-', 1, 1).toInt();
        EXPECT_EQ(first, next) << ranges.join(' ').toStdString();
        if (next > 0) {
            EXPECT_LE(last - first + 1, SQLStatementResults::publishThreshold) << range.toStdString();
        }
        next = last + 1;
    }
    EXPECT_EQ(next, total);
    QAbstractItemModel *shown = view->resultsTable()->model();
    QStringList numbers = column(shown, 0);
    bool inOrder = numbers.size() == total;
    for (int r = 0; inOrder && r < total; ++r)
        inOrder = numbers.at(r).toInt() == r + 1;
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expectedLinks(shown, total), -1);
    EXPECT_TRUE(view->statement()->text().contains(QStringLiteral("(Complete, %1 rows buffered in ").arg(total)))
        << view->statement()->text().toStdString();

    // Sorted by a click on R's header while the grid shows part of the rows.
    view = newView();
    ASSERT_NE(view, nullptr);
    view->maxRowsEdit()->setText(QString::number(total));
    ASSERT_TRUE(run(view, sql, true));
    CopyEnabledTableView *grid = nullptr;
    ASSERT_TRUE(waitFor([&] {
        grid = view->resultsTable();
        const int rows = grid && grid->model() ? grid->model()->rowCount() : 0;
        return rows > 0 && rows < total;
    })) << "the grid never showed part of the rows";
    QHeaderView *header = grid->horizontalHeader();
    // Where R's header is: the finished grid fits its columns anew.
    const auto onR = [&] {
        return QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
    };
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onR());
    ASSERT_EQ(header->sortIndicatorSection(), 1);
    const bool ascending = header->sortIndicatorOrder() == Qt::AscendingOrder;
    EXPECT_LT(grid->model()->rowCount(), total) << "clicked after the last publication";
    // A sort of many rows is shown once worked out, after the click.
    const auto sorting = [&] {
        auto *proxy = qobject_cast<SQLStatementResultsProxyModel *>(grid->model());
        return proxy && proxy->isSorting();
    };
    ASSERT_TRUE(waitFor([&] {
        return view->statement()->state() == SQLStatement::Complete && grid->model()->rowCount() == total &&
               !sorting() && summarised();
    })) << view->statement()->text().toStdString();
    shown = grid->model();
    const auto sortedByR = [&](bool up) {
        const QStringList values = column(shown, 1);
        if (values.size() != total)
            return false;
        for (int r = 0; r < total; ++r) {
            if (values.at(r).toInt() != (up ? r + 1 : total - r))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(sortedByR(ascending));
    EXPECT_EQ(expectedLinks(shown, total), -1);
    EXPECT_EQ(shown->headerData(total - 1, Qt::Vertical).toString(), QString::number(total));
    EXPECT_TRUE(view->statement()->text().contains(QStringLiteral("(Complete, %1 rows buffered in ").arg(total)))
        << view->statement()->text().toStdString();
    // A click after the fetch turns the order.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onR());
    ASSERT_EQ(header->sortIndicatorSection(), 1);
    ASSERT_TRUE(waitFor([&] { return !sorting(); }));
    EXPECT_TRUE(sortedByR(!ascending));
}

// Double columns come from the driver in exponent form; the grid shows
// the shortest text that reads back to the same value, and sorts by value.
TEST_F(AdHocView, DoublesShowAsPlainNumbers)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(run(view, "select ID, PRICE, PRICE / 3 as THIRD, NAME from STOCK.ITEMS order by ID"));
    ASSERT_TRUE(waitFor([&] { return view->metadataModel() && view->resultsTable()->model()->rowCount() == 3; }));
    // What the driver hands over stays as it is.
    EXPECT_TRUE(column(view->statement()->results(), 1).first().contains("e-001"))
        << column(view->statement()->results(), 1).join("|").toStdString();
    QAbstractItemModel *shown = view->resultsTable()->model();
    EXPECT_EQ(column(shown, 0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(column(shown, 1), QStringList({"0.5", "0.2", "45"}));
    EXPECT_EQ(column(shown, 2), QStringList({"0.166666666666667", "0.0666666666666667", "15"}));
    EXPECT_EQ(column(shown, 3), QStringList({"bolt", "nut", "drill"}));
    view->resultsTable()->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(column(shown, 1), QStringList({"0.2", "0.5", "45"}));
    // Copy All takes them as shown, in the order shown.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    for (QAction *action : view->resultsTable()->cellMenu()->actions()) {
        if (action->text() == QLatin1String("Copy All (without headers)"))
            action->trigger();
    }
    ASSERT_TRUE(waitFor([&] { return !view->resultsTable()->isCopying(); }));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("2\t0.2\t0.0666666666666667\tnut\n1\t0.5\t0.166666666666667\tbolt\n3\t45\t15\tdrill"));
}

TEST_F(AdHocView, ScriptResultsSortByTheSameRule)
{
    // The script window's results: the same type names, the same order.
    ScriptResultsProxyModel proxy(nullptr);
    SQLStatementResults rows({"N", "D"}, nullptr);
    for (const auto &row : {QStringList{"11", "0 01:23:20"}, QStringList{"5", "0 00:16:40"}, QStringList{"8", "0 00:50:00"}})
        rows.appendRow(row);
    rows.publishRows();
    proxy.setSourceModel(&rows);
    proxy.setColumnSortType(0, sortTypeForTypeName("INTEGER"));
    proxy.setColumnSortType(1, sortTypeForTypeName("INTERVAL DAY TO SECOND"));
    proxy.sort(0);
    EXPECT_EQ(column(&proxy, 0), QStringList({"5", "8", "11"}));
    proxy.sort(1);
    EXPECT_EQ(column(&proxy, 1), QStringList({"0 00:16:40", "0 00:50:00", "0 01:23:20"}));
}

// ---------------------------------------------------------------- find

TEST_F(AdHocView, TheFindDialogCountsAndClosesOnce)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    view->editor()->setPlainText("select ONO from SALES.ORDERS where ONO > 1 or ONO < 0");
    view->editor()->setFocus();
    // Ctrl+F.
    EXPECT_EQ(window->action(3)->shortcut(), QKeySequence("Ctrl+F"));
    window->action(3)->trigger();
    FindDialog *dialog = window->findDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Find / Replace");
    EXPECT_TRUE(dialog->searchDown());
    EXPECT_FALSE(dialog->matchCase());
    EXPECT_FALSE(dialog->regularExpression());
    EXPECT_FALSE(dialog->selectedTextOnly());
    EXPECT_TRUE(dialog->currentScope()->isChecked());
    EXPECT_FALSE(dialog->allScope()->isEnabled());
    EXPECT_EQ(dialog->statusText(), "");

    auto button = [&](const QString &text) {
        for (QPushButton *each : dialog->findChildren<QPushButton *>()) {
            if (each->text() == text)
                return each;
        }
        return static_cast<QPushButton *>(nullptr);
    };
    dialog->setFindText("ONO");
    button("Find All")->click();
    EXPECT_EQ(dialog->statusText(), "    3 found");
    button("Find Next")->click();
    EXPECT_EQ(dialog->statusText(), "");
    dialog->setFindText("nothing like it");
    dialog->setReplaceText("x");
    {
        // The window says it found nothing; the count stays.
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        button("Replace All")->click();
        EXPECT_EQ(answerer.seen().size(), 1);
    }
    EXPECT_EQ(dialog->statusText(), "    0 replaced");

    QSignalSpy closed(dialog, &FindDialog::findDialogClosed);
    button("Close")->click();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    // The window keeps it, with its texts.
    window->showFindDialog();
    EXPECT_EQ(window->findDialog(), dialog);
    EXPECT_EQ(dialog->replaceText(), "x");
    button("Close")->click();
}

// ---------------------------------------------------------------- margins

TEST_F(AdHocView, BreakpointsSitOnTheFirstLineOfTheirStatement)
{
    SQLScriptView *view = scriptView();
    ASSERT_NE(view, nullptr);
    auto *edit = qobject_cast<SQLScriptEdit *>(view->editor());
    ASSERT_NE(edit, nullptr);
    edit->setPlainText("select 1;\nselect ONO,\n  CUST\nfrom SALES.ORDERS;\nselect 2;\n");
    QApplication::processEvents();
    // A press in the margin on the statement's second line.
    LineNumbersPanel *panel = edit->lineNumbersPanel();
    const QRect second = edit->cursorRect(QTextCursor(edit->document()->findBlockByNumber(2 - 1)));
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, second.center().y()));
    EXPECT_EQ(edit->breakpointLines(), QList<int>{2});
    EXPECT_TRUE(edit->hasBreakpoint(2));
    // Its last line takes it off again; another statement has its own.
    edit->toggleBreakpoint(4);
    EXPECT_TRUE(edit->breakpointLines().isEmpty());
    edit->toggleBreakpoint(5);
    edit->toggleBreakpoint(3);
    EXPECT_EQ(edit->breakpointLines(), QList<int>({5, 2}));
    // The empty last line belongs to no statement.
    edit->toggleBreakpoint(6);
    EXPECT_EQ(edit->breakpointLines(), QList<int>({5, 2}));

    // Lines typed above move the markers with their text.
    putCursor(edit, 1);
    edit->textCursor().insertText("-- one\n-- two\n-- three\n");
    EXPECT_EQ(edit->breakpointLines(), QList<int>({8, 5}));
    // The line break before a marked line goes: the marker joins the line.
    QTextCursor cursor(edit->document()->findBlockByNumber(7));
    cursor.deletePreviousChar();
    EXPECT_EQ(edit->breakpointLines(), QList<int>({7, 5}));
}

TEST_F(AdHocView, AStatementScrolledPartlyOffStillTakesItsBreakpoint)
{
    SQLScriptView *view = scriptView();
    ASSERT_NE(view, nullptr);
    auto *edit = qobject_cast<SQLScriptEdit *>(view->editor());
    QString text;
    for (int i = 1; i < 60; ++i)
        text += QString("select %1;\n").arg(i);
    text += "select ONO,\n  CUST,\n  AMOUNT\nfrom SALES.ORDERS;\n";
    for (int i = 0; i < 60; ++i)
        text += "select 0;\n";
    edit->setPlainText(text);
    QApplication::processEvents();
    // Line 61 at the top: the statement's first line (60) is above it.
    edit->verticalScrollBar()->setValue(60);
    QApplication::processEvents();
    ASSERT_EQ(edit->cursorForPosition(QPoint(1, 1)).blockNumber() + 1, 61);
    edit->toggleBreakpoint(62);
    EXPECT_EQ(edit->breakpointLines(), QList<int>{60});
    edit->toggleBreakpoint(61);
    EXPECT_TRUE(edit->breakpointLines().isEmpty());
    // The arrow too.
    edit->setCurrentLine(3);
    EXPECT_EQ(edit->currentLine(), 3);
}

TEST_F(AdHocView, BookmarksWrapAndArrowsAddUp)
{
    SQLScriptView *view = scriptView();
    ASSERT_NE(view, nullptr);
    auto *edit = qobject_cast<SQLScriptEdit *>(view->editor());
    edit->setPlainText("select 1;\nselect 2;\nselect 3;\nselect 4;\nselect 5;\nselect 6;\nselect 7;\nselect 8;");
    edit->setFocus();
    EXPECT_FALSE(window->action(53)->isEnabled());
    putCursor(edit, 2, 7, 1);
    window->action(52)->trigger();
    EXPECT_TRUE(window->action(53)->isEnabled());
    EXPECT_TRUE(window->action(54)->isEnabled());
    putCursor(edit, 6, 0);
    window->action(52)->trigger();
    EXPECT_EQ(edit->bookmarkLines(), QList<int>({2, 6}));

    // Down from the last one wraps to the first, with its selection back.
    window->action(53)->trigger();
    EXPECT_EQ(edit->textCursor().blockNumber() + 1, 2);
    EXPECT_EQ(edit->textCursor().selectedText(), "2");
    window->action(53)->trigger();
    EXPECT_EQ(edit->textCursor().blockNumber() + 1, 6);
    // Up from the first wraps to the last.
    putCursor(edit, 1);
    window->action(54)->trigger();
    EXPECT_EQ(edit->textCursor().blockNumber() + 1, 6);
    window->action(54)->trigger();
    EXPECT_EQ(edit->textCursor().blockNumber() + 1, 2);
    // Two bookmarks that end on one line go together.
    edit->toggleBookmark(QTextCursor(edit->document()->findBlockByNumber(4)));
    EXPECT_EQ(edit->bookmarkLines(), QList<int>({2, 6, 5}));
    QTextCursor join(edit->document()->findBlockByNumber(5));
    join.deletePreviousChar();
    EXPECT_EQ(edit->bookmarkLines(), QList<int>({2, 5, 5}));
    edit->toggleBookmark(QTextCursor(edit->document()->findBlockByNumber(4)));
    EXPECT_EQ(edit->bookmarkLines(), QList<int>({2}));
    edit->toggleBookmark(QTextCursor(edit->document()->findBlockByNumber(1)));
    EXPECT_FALSE(edit->hasBookmarks());
    EXPECT_FALSE(window->action(53)->isEnabled());

    // Arrows add up until cleared; the first counts.
    edit->setCurrentLine(3);
    edit->setCurrentLine(7);
    EXPECT_EQ(edit->currentLines(), QList<int>({3, 7}));
    EXPECT_EQ(edit->currentLine(), 3);
    EXPECT_EQ(edit->currentLinePosition(), edit->document()->findBlockByNumber(2).position());
    EXPECT_EQ(edit->textCursor().selectedText(), "select 8;");
    edit->setCurrentLine(0);
    EXPECT_EQ(edit->currentLine(), -1);
    EXPECT_TRUE(edit->currentLines().isEmpty());
}

TEST_F(AdHocView, ADroppedFileOpensIntoAnEmptyEditorOrGoesInAtTheCursor)
{
    const QString path = qvctest::testHome() + "/dropped.sql";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("select 42;");
    }
    auto drop = [](SQLEdit *edit, const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(60, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent event(QPointF(60, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit->viewport(), &event);
        return accepted;
    };
    SQLScriptView *empty = scriptView();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(drop(empty->editor(), {QUrl::fromLocalFile(path)}));
    EXPECT_EQ(empty->editor()->toPlainText(), "select 42;");
    EXPECT_EQ(empty->name(), "dropped.sql");
    EXPECT_EQ(empty->filePath(), path);
    EXPECT_FALSE(empty->isModified());

    SQLScriptView *other = scriptView();
    ASSERT_NE(other, nullptr);
    other->editor()->setPlainText("select 1;\n\nselect 2;");
    putCursor(other->editor(), 2);
    drop(other->editor(), {QUrl::fromLocalFile(path)});
    EXPECT_EQ(other->editor()->toPlainText(), "select 1;\nselect 42;\nselect 2;");
    EXPECT_NE(other->name(), "dropped.sql");
    QFile::remove(path);
}

// ---------------------------------------------------------------- long lines

// A script on one long line, in both views: it stays one line, typing at its
// end keeps the cursor in sight, the scroll bar reaches the end, the words
// keep their colours, and only the edited line keeps its shaped text. The
// script view's Line Wrap still wraps it and unwraps it again.
TEST_F(AdHocView, ALongLineStaysOneScrollableColouredLine)
{
    QString line;
    while (line.size() < 60000)
        line += QStringLiteral("select ONO, abs(AMOUNT) from SALES.ORDERS where ONO > 12; ");
    for (const bool script : {false, true}) {
        SQLCommonView *view = script ? static_cast<SQLCommonView *>(scriptView()) : newView();
        ASSERT_NE(view, nullptr);
        SQLEdit *editor = view->editor();
        editor->setPlainText(line);
        ASSERT_TRUE(waitFor([&] { return !view->highlighter()->highlightPending(); }));
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClick(editor, Qt::Key_S);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QApplication::processEvents();

        const QTextBlock block = editor->document()->firstBlock();
        EXPECT_EQ(editor->document()->blockCount(), 1) << script;
        EXPECT_EQ(block.layout()->lineCount(), 1) << script;
        QScrollBar *bar = editor->horizontalScrollBar();
        const QRect inSight = editor->viewport()->rect();
        EXPECT_GT(bar->maximum(), 0) << script;
        EXPECT_TRUE(inSight.contains(editor->cursorRect().center())) << script;
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        EXPECT_TRUE(inSight.contains(editor->cursorRect(end).center())) << script;
        const int lastSelect = int(line.lastIndexOf(QLatin1String("select")));
        EXPECT_EQ(sqlviewtest::formatAt(editor->document(), lastSelect), view->keywordsFormat()) << script;
        EXPECT_TRUE(block.layout()->cacheEnabled()) << script;

        if (script) {
            QCheckBox *wrap = nullptr;
            for (QCheckBox *box : view->findChildren<QCheckBox *>()) {
                if (box->text() == QLatin1String("Line Wrap"))
                    wrap = box;
            }
            ASSERT_NE(wrap, nullptr);
            EXPECT_FALSE(wrap->isChecked());
            // The views lay lines out again when they are next shown.
            const auto lines = [&] { return editor->document()->firstBlock().layout()->lineCount(); };
            wrap->click();
            EXPECT_TRUE(waitFor([&] { return lines() > 1 && bar->maximum() == 0; })) << lines();
            wrap->click();
            EXPECT_TRUE(waitFor([&] { return lines() == 1 && bar->maximum() > 0; })) << lines();
        }
    }
}

// ---------------------------------------------------------------- save changes

TEST_F(AdHocView, ClosingWithModifiedScriptsListsThemInOrder)
{
    for (const char *name : {"b", "a", "c"}) {
        const QString path = qvctest::testHome() + "/" + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("select 1;");
        file.close();
        SQLScriptView *view = scriptView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->openFile(path));
        view->editor()->textCursor().insertText("-- changed\n");
        ASSERT_TRUE(view->isModified());
    }
    QStringList rows;
    qvctest::ModalAnswerer answerer;
    answerer.act([&](QWidget *widget) {
        EXPECT_EQ(widget->windowTitle(), "Save Changes");
        QTreeWidget *tree = widget->findChild<QTreeWidget *>();
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
            rows << tree->topLevelItem(i)->text(0);
            for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
                rows << "  " + tree->topLevelItem(i)->child(j)->text(0);
        }
        for (QPushButton *button : widget->findChildren<QPushButton *>()) {
            if (button->text() == "Cancel")
                button->click();
        }
    });
    EXPECT_FALSE(window->close());
    EXPECT_EQ(rows, QStringList({"SQL Script", "  a", "  b", "  c"}));
    for (const char *name : {"b", "a", "c"})
        QFile::remove(qvctest::testHome() + "/" + name);
}

// ---------------------------------------------------------------- completion

TEST_F(AdHocView, TabCompletesKeywordsAndTheListNarrowsWhileTyping)
{
    SQLView *view = newView();
    ASSERT_NE(view, nullptr);
    SQLEdit *edit = view->editor();
    edit->setFocus();
    auto *popup = dynamic_cast<Intellisense *>(edit->completionPopup());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Intellisense::keywords().size(), 374);

    const struct {
        const char *typed;
        const char *text;
    } at_once[] = {{"sel", "select "}, {"SeL", "select "}, {"xyz", "xyz"}, {"select", "select"}};
    for (const auto &each : at_once) {
        edit->clear();
        QTest::keyClicks(edit, each.typed);
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(edit->toPlainText(), each.text) << each.typed;
        EXPECT_FALSE(popup->isVisible()) << each.typed;
    }
    // At the start of a line Tab indents.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->toPlainText(), "  ");

    // Several candidates: the list under the cursor, narrowed by typing.
    edit->clear();
    QTest::keyClicks(edit, "c");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(popup->isVisible());
    IntellisenseList *list = popup->wordList();
    EXPECT_EQ(list->item(0)->text(), "cascade");
    EXPECT_TRUE(list->item(0)->isSelected());
    const int all = list->count();
    QTest::keyClick(list, Qt::Key_O);
    EXPECT_LT(list->count(), all);
    EXPECT_TRUE(popup->isVisible());
    QTest::keyClick(list, Qt::Key_U);
    EXPECT_EQ(edit->toPlainText(), "count ");
    EXPECT_FALSE(popup->isVisible());

    // Return takes the selected word and breaks the line.
    edit->clear();
    QTest::keyClicks(edit, "c");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(edit->toPlainText(), "case\n");
    EXPECT_FALSE(popup->isVisible());

    // Backspace over the last letter closes it.
    edit->clear();
    QTest::keyClicks(edit, "c");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(edit->toPlainText(), "");
}

} // namespace
