// The shared widgets in a connected main window, against qvtestserver with
// the console's catalogue: the editor of a script view with its margin,
// keys and the window's Find / Replace; the grid of an ad-hoc query with its
// popups, copies and width memory; the table model over the query's column
// descriptions; "Results To Excel"; and quick charts saved from a grid and
// found again by another console process.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QGridLayout>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QColor>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/macros/qvc_barchart.h"
#include "qtapps/qvconsole/macros/qvc_macrochart.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/widgets/qvc_excelsession.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"
#include "qtapps/qvconsole/widgets/qvc_quickvizdialog.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"
#include "qtapps/qvconsole/widgets/qvc_xlsxspreadsheet.h"
#include "popup_entries.h"
#include "recording_spreadsheet.h"
#include "workbook_reader.h"

namespace {

bool waitFor(const std::function<bool()> &done)
{
    // A bound for a hang only: the local server answers at once.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

using widgettest::popup;

QString clipboard()
{
    return QApplication::clipboard()->text(QClipboard::Clipboard);
}

class Widgets : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite() { startServer({"--fixture", QV_FIXTURES "/console/catalogue.sql"}); }

    void SetUp() override
    {
        ServerTest::SetUp();
        window = shelltest::makeWindow([](Configuration *configuration) {
            configuration->setBool("options/generaloptions/quickviz", true);
        });
        window->resize(1200, 800);
        window->show();
        window->openConnection(dataSource(), "sys", "sys");
        ASSERT_NE(window->currentDatabase(), nullptr);
    }

    void TearDown() override
    {
        if (Database *database = window->currentDatabase())
            database->disconnect();
        delete window;
        window = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(shelltest::settingsFile());
        QDir(QDir::homePath() + "/.qvconsole/quickviz").removeRecursively();
        QDir(QDir::homePath() + "/.qvconsole/exports").removeRecursively();
    }

    // A new SQL query view (action 9) running sql (action 11) to its end.
    SQLView *query(const QString &sql, SQLView *view = nullptr)
    {
        if (!view) {
            window->action(9)->trigger();
            view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
        }
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        view->editor()->setPlainText(sql);
        EXPECT_TRUE(window->action(11)->isEnabled());
        window->action(11)->trigger();
        EXPECT_TRUE(waitFor([&] {
            return view->statement() && view->statement()->state() == SQLStatement::Complete && view->resultsTable() &&
                   view->resultsTable()->model()->rowCount() == view->statement()->results()->storedRowCount();
        })) << sql.toStdString();
        QApplication::processEvents();
        return view;
    }

    // A new query view running sql with room for 100,000 rows.
    SQLView *largeQuery(const QString &sql)
    {
        window->action(9)->trigger();
        auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        view->maxRowsEdit()->setText("100000");
        return query(sql, view);
    }

    static QStringList cellPopup(CopyEnabledTableView *grid, const QModelIndex &cell, const QString &choose = QString())
    {
        return popup(
            [&] {
                const QPoint at = grid->visualRect(cell).center();
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
                QApplication::sendEvent(grid->viewport(), &event);
            },
            choose);
    }

    MainWindow *window = nullptr;
};

// ---- The editor

TEST_F(Widgets, TheScriptEditorNumbersAndMarksItsLinesAndKeepsIndentation)
{
    window->action(10)->trigger();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    LineNumberedTextEdit *editor = view->editor();
    editor->setFocus();
    editor->setPlainText("select ONO\n  from SALES.ORDERS");
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "where");
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(editor->toPlainText(), "select ONO\n  from SALES.ORDERS\n  where");
    cursor.movePosition(QTextCursor::StartOfLine);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(editor->toPlainText(), "select ONO\n  from SALES.ORDERS\n    where");
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(editor->toPlainText(), "select ONO\n  from SALES.ORDERS\n  where");

    // Lines under the margin, and a marker drawn across its line.
    LineNumbersPanel *panel = editor->lineNumbersPanel();
    const QRect first = editor->cursorRect(QTextCursor(editor->document()->firstBlock()));
    const QRect second = editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(1)));
    const struct {
        int y;
        int line;
    } cases[] = {{first.center().y(), 1}, {second.center().y(), 2}, {second.center().y() + second.height(), 3}, {panel->height() - 2, -1}};
    for (const auto &each : cases)
        EXPECT_EQ(panel->lineAt(each.y), each.line) << each.y;
    QColor executed(160, 255, 160);
    editor->lineMarkers().insert(2, &executed);
    QApplication::processEvents();
    const QImage drawn = editor->viewport()->grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(drawn.width() - 10, second.center().y())), executed);
    EXPECT_NE(QColor(drawn.pixel(drawn.width() - 10, first.center().y())), executed);
    const QImage margin = panel->grab().toImage();
    int dark = 0;
    for (int x = 30; x < 50; ++x)
        dark += qGray(margin.pixel(x, second.center().y())) < 128;
    EXPECT_GT(dark, 0);
    editor->lineMarkers().clear();
}

TEST_F(Widgets, FindAndReplaceWorkOnTheScopeThroughTheMainWindow)
{
    window->action(10)->trigger();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    LineNumberedTextEdit *editor = view->editor();
    const QString original = "aaaa\nbb aaaa\ncc aaaa";
    editor->setPlainText(original);
    editor->selectText(5, 15);
    window->showFindDialog();
    FindDialog *dialog = window->findDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(window->findScope(), nullptr);
    dialog->setSelectedTextOnly(true);
    dialog->setFindText("aa");
    dialog->setReplaceText("x");
    emit dialog->findAll();
    // Overlapping matches are all found: three in each "aaaa".
    EXPECT_EQ(dialog->statusText(), "    6 found");
    EXPECT_EQ(editor->highlightCount(), 7);
    QTextCursor probe(editor->document());
    probe.setPosition(6);
    EXPECT_EQ(probe.charFormat().background().color(), LineNumberedTextEdit::scopeColour());
    probe.setPosition(9);
    EXPECT_EQ(probe.charFormat().background().color(), LineNumberedTextEdit::matchColour());
    probe.setPosition(2);
    EXPECT_NE(probe.charFormat().background().color(), LineNumberedTextEdit::matchColour());

    // Replaced left to right without overlapping: "aaaa" becomes "xx".
    emit dialog->replaceAll();
    EXPECT_EQ(editor->toPlainText(), "aaaa\nbb xx\ncc xx");
    EXPECT_EQ(dialog->statusText(), "    4 replaced");
    EXPECT_EQ(window->findScope()->end(), 16);
    // One undo step takes the whole replacement back.
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), original);

    // Finding goes on after the match, inside the scope, and around again.
    editor->selectText(5, 0);
    QList<int> found;
    for (int i = 0; i < 3; ++i) {
        emit dialog->findNext();
        found << editor->textCursor().selectionStart();
    }
    EXPECT_EQ(found, QList<int>({8, 10, 8}));
    emit dialog->findDialogClosed();
    EXPECT_EQ(editor->highlightCount(), 0);
}

TEST_F(Widgets, ADoubleClickOnTheQueryTabsHidesAndRestoresTheDocks)
{
    window->action(9)->trigger();
    QTabBar *bar = window->databaseView()->sqlTabWidget()->tabBar();
    QStringList visible;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->isVisible())
            visible << dock->objectName();
    }
    ASSERT_FALSE(visible.isEmpty());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    for (QDockWidget *dock : window->findChildren<QDockWidget *>())
        EXPECT_FALSE(dock->isVisible()) << dock->objectName().toStdString();
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QStringList again;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->isVisible())
            again << dock->objectName();
    }
    visible.sort();
    again.sort();
    EXPECT_EQ(again, visible);
}

// QTabBar's own wish for a tab's size: protected, and reached through a
// member pointer taken in a class that may name it.
struct TabBarSizes : QTabBar {
    static QSize hint(const QTabBar *bar, int index) { return (bar->*(&TabBarSizes::tabSizeHint))(index); }
};

// Thirteen query tabs on a bar a little narrower than their titles need:
// the titles stay whole and the bar scrolls, the newest tab in sight.
TEST_F(Widgets, ManyQueryTabsKeepTheirTitlesAndTheBarScrolls)
{
    for (int i = 0; i < 13; ++i)
        window->action(9)->trigger();
    QTabBar *bar = window->databaseView()->sqlTabWidget()->tabBar();
    ASSERT_EQ(bar->count(), 13);
    int wanted = 0;
    for (int i = 0; i < bar->count(); ++i)
        wanted += TabBarSizes::hint(bar, i).width();
    // Wide enough for every tab cut to a few letters, too narrow for all of
    // them whole.
    const int target = wanted * 9 / 10;
    window->resize(window->width() - (bar->width() - target), window->height());
    ASSERT_TRUE(waitFor([&] { return std::abs(bar->width() - target) <= 2; })) << bar->width() << " for " << target;
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_TRUE(bar->tabText(i).startsWith("Query ")) << bar->tabText(i).toStdString();
        EXPECT_GE(bar->tabRect(i).width(), TabBarSizes::hint(bar, i).width()) << bar->tabText(i).toStdString();
    }
    int arrows = 0;
    for (QToolButton *arrow : bar->findChildren<QToolButton *>())
        arrows += arrow->isVisible() ? 1 : 0;
    EXPECT_EQ(arrows, 2);
    EXPECT_EQ(bar->currentIndex(), 12);
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(12))) << bar->tabRect(12).x() << " in " << bar->width();
}

// ---- The grid

TEST_F(Widgets, AQuerysGridShowsItsRowsAndCopiesThem)
{
    SQLView *view = query("select * from SALES.ORDERS");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    QAbstractItemModel *rows = grid->model();
    ASSERT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(rows->headerData(4, Qt::Horizontal).toString(), "NOTE");
    EXPECT_EQ(grid->statementSql(), "select * from SALES.ORDERS");

    EXPECT_EQ(cellPopup(grid, rows->index(0, 0)),
              QStringList({"Resize To Fit", "-", "Copy Selected (off)", "Copy Selected (without headers) (off)",
                           "Copy All", "Copy All (without headers)", "-", "Results To Excel", "Save Table (off)", "-",
                           "Format Column> (off)", "Quick Viz>"}));
    cellPopup(grid, rows->index(0, 0), "Copy All");
    EXPECT_EQ(clipboard(), "ONO\tCUST\tAMOUNT\tODATE\tNOTE\n"
                           "10\t1\t150.00\t2024-01-02\t(null)\n"
                           "11\t2\t20.00\t(null)\tsmall\n"
                           "12\t1\t300.00\t(null)\t(null)");

    // The header popup selects a column by its name.
    const int note = grid->horizontalHeader()->sectionViewportPosition(4) + 5;
    const QStringList header = popup(
        [&] { QTest::mousePress(grid->horizontalHeader()->viewport(), Qt::RightButton, {}, QPoint(note, 5)); },
        "Select 'NOTE'");
    EXPECT_EQ(header, QStringList({"Select 'NOTE'", "Format Column> (off)", "Quick Viz>"}));
    cellPopup(grid, rows->index(1, 4), "Copy Selected");
    EXPECT_EQ(clipboard(), "NOTE\n(null)\nsmall\n(null)");

    grid->clearSelection();
    grid->selectionModel()->select(rows->index(1, 0), QItemSelectionModel::Select);
    grid->selectionModel()->select(rows->index(1, 2), QItemSelectionModel::Select);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "11\t20.00");
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard(), "ONO\tAMOUNT\n11\t20.00");

    // A row of empty cells keeps its line.
    query("select '' as E1, '' as E2 from SALES.ORDERS where ONO = 10 "
          "union all select NOTE, NOTE from SALES.ORDERS where ONO = 11",
          view);
    cellPopup(view->resultsTable(), view->resultsTable()->model()->index(0, 0), "Copy All (without headers)");
    EXPECT_EQ(clipboard(), "\t\nsmall\tsmall");
}

// 6,561 rows of four columns: more cells than a copy takes at once.
const QString manyRows = QStringLiteral(
    "select a.ONO, b.CUST, c.NOTE, d.AMOUNT from SALES.ORDERS a, SALES.ORDERS b, SALES.ORDERS c, SALES.ORDERS d, "
    "SALES.ORDERS e, SALES.ORDERS f, SALES.ORDERS g, SALES.ORDERS h");

// Every cell of model in its order, as a copy of the whole selection gives it.
QString everyCell(QAbstractItemModel *model)
{
    QStringList lines;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->data(model->index(r, c)).toString();
        lines << cells.join('\t');
    }
    return lines.join('\n');
}

TEST_F(Widgets, ALongCopyIsBuiltWhileTheWindowAnswersAndTakesTheGridAsShown)
{
    window->action(9)->trigger();
    auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    view->maxRowsEdit()->setText("100000");
    ASSERT_EQ(query(manyRows, view), view);
    CopyEnabledTableView *grid = view->resultsTable();
    QAbstractItemModel *rows = grid->model();
    ASSERT_EQ(rows->rowCount(), 6561);
    ASSERT_GT(qint64(rows->rowCount()) * rows->columnCount(), CopyEnabledTableView::copyAtOnceCells);

    struct Case
    {
        const char *name;
        std::function<void()> copy;
        std::function<QString()> expected;
    };
    const Case cases[] = {
        {"Ctrl+A, Ctrl+C",
         [&] {
             QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
         },
         [&] { return everyCell(rows); }},
        // Two ranges of different rows: the header line lists the columns as
        // they first occur, a row holds the cells of every range over it.
        {"Ctrl+Shift+C of two ranges",
         [&] {
             grid->clearSelection();
             grid->selectionModel()->select(QItemSelection(rows->index(0, 2), rows->index(6560, 3)),
                                            QItemSelectionModel::Select);
             grid->selectionModel()->select(QItemSelection(rows->index(100, 0), rows->index(6560, 1)),
                                            QItemSelectionModel::Select);
             QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
         },
         [&] {
             QStringList lines{"NOTE\tAMOUNT\tONO\tCUST"};
             for (int r = 0; r < rows->rowCount(); ++r) {
                 QStringList cells;
                 for (int c = r < 100 ? 2 : 0; c < 4; ++c)
                     cells << rows->data(rows->index(r, c)).toString();
                 lines << cells.join('\t');
             }
             return lines.join('\n');
         }},
        // The popup's entry, chosen without the popup's own event loop.
        {"Copy All",
         [&] {
             for (QAction *action : grid->cellMenu()->actions()) {
                 if (action->text() == "Copy All")
                     action->trigger();
             }
         },
         [&] { return "ONO\tCUST\tNOTE\tAMOUNT\n" + everyCell(rows); }},
        // A click on a column header while the copy is built does not sort
        // the rows under it.
        {"Ctrl+A, Ctrl+C, then a header click",
         [&] {
             QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
             QHeaderView *header = grid->horizontalHeader();
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(3) + 5, 5));
             EXPECT_EQ(header->sortIndicatorSection(), -1);
         },
         [&] { return everyCell(rows); }},
    };
    grid->setFocus();
    for (const Case &each : cases) {
        QApplication::clipboard()->setText("before");
        each.copy();
        // Built after the key, not under it: the grid shows it is busy.
        EXPECT_TRUE(grid->isCopying()) << each.name;
        EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::WaitCursor) << each.name;
        EXPECT_EQ(clipboard(), "before") << each.name;
        EXPECT_TRUE(waitFor([&] { return !grid->isCopying(); })) << each.name;
        EXPECT_EQ(clipboard(), each.expected()) << each.name;
        EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor) << each.name;
    }
    // The rows went to the clipboard unsorted; the headers sort again after.
    EXPECT_TRUE(clipboard().section('\n', 0, 0).endsWith("\t150.00")) << clipboard().left(40).toStdString();
    QHeaderView *header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(3) + 5, 5));
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_NE(rows->data(rows->index(0, 3)).toString(), "150.00");

    // A new query while a copy is built: the copy is dropped or done, never
    // half made, and the grid takes the new rows.
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    const QString whole = everyCell(rows);
    QApplication::clipboard()->setText("before");
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(grid->isCopying());
    query("select ONO from SALES.ORDERS", view);
    EXPECT_TRUE(waitFor([&] { return !grid->isCopying(); }));
    EXPECT_TRUE(clipboard() == "before" || clipboard() == whole);
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(view->resultsTable()->model()->rowCount(), 3);
}

// 59,049 rows: more than a sort orders at once. Three values a column, so
// that most keys are equal and the order of equal keys shows; NOTE holds
// NULLs, AMOUNT is a DECIMAL, NAME a text.
const QString sortRows = QStringLiteral(
    "select a.ONO, b.CUST, c.NOTE, d.AMOUNT, e.NAME from SALES.ORDERS a, SALES.ORDERS b, SALES.ORDERS c, "
    "SALES.ORDERS d, SALES.CUSTOMERS e, SALES.ORDERS f, SALES.ORDERS g, SALES.ORDERS h, SALES.ORDERS i, "
    "SALES.ORDERS j");
// The sort type of each of those columns, as their SQL types give it.
const int sortRowsTypes[] = {1, 1, 0, 2, 0};

QStringList shownRows(QAbstractItemModel *model)
{
    QStringList lines;
    lines.reserve(model->rowCount());
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->data(model->index(r, c)).toString();
        lines << cells.join('\t');
    }
    return lines;
}

// rows (as shownRows gives them) as a click on column should order them:
// by the column's sort type, rows of equal keys in the order they had.
QStringList sortedRows(const QStringList &rows, int column, Qt::SortOrder order)
{
    std::vector<std::pair<QVariant, int>> keys;
    for (int r = 0; r < rows.size(); ++r)
        keys.emplace_back(rows.at(r).section('\t', column, column), r);
    const int type = sortRowsTypes[column];
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &l, const auto &r) {
        return order == Qt::AscendingOrder ? sortTypeLessThan(l.first, r.first, type)
                                           : sortTypeLessThan(r.first, l.first, type);
    });
    QStringList sorted;
    for (const auto &each : keys)
        sorted << rows.at(each.second);
    return sorted;
}

void clickHeader(CopyEnabledTableView *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(column) + 5, 5));
}

// Every sort begun has ended and what it sent back has come in.
void settleSorts()
{
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
}

TEST_F(Widgets, AHeaderClickSortsManyRowsWhileTheWindowAnswersKeepingTheOrderOfEqualKeys)
{
    SQLView *view = largeQuery(sortRows);
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    auto *rows = qobject_cast<SQLStatementResultsProxyModel *>(grid->model());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 59049);
    ASSERT_GT(rows->rowCount(), SQLStatementResultsProxyModel::sortAtOnceRows);
    QHeaderView *header = grid->horizontalHeader();

    // The selected cells by the rows they show.
    SQLStatementResults *results = view->statement()->results();
    auto selectedRows = [&] {
        QStringList selected;
        for (const QModelIndex &index : grid->selectionModel()->selectedIndexes()) {
            const int stored = rows->mapToSource(index).row();
            QStringList shown;
            for (int c = 0; c < rows->columnCount(); ++c)
                shown << rows->data(rows->index(index.row(), c)).toString();
            selected << QString::number(index.column()) + " of row " + QString::number(stored) + ": " +
                            results->rowTexts(stored).join('\t') + " shown as " + shown.join('\t');
        }
        selected.sort();
        return selected;
    };

    QStringList expected = shownRows(rows);
    // CUST twice (ascending, then descending), NOTE with its NULLs,
    // AMOUNT as numbers, NAME as text: each from the order the one before
    // left.
    for (const int column : {1, 1, 2, 3, 4}) {
        const QString before = rows->data(rows->index(0, 0)).toString() + rows->data(rows->index(0, 1)).toString();
        clickHeader(grid, column);
        // Cells chosen while the grid is busy stay with their rows when the
        // order changes (the view then selects its current cell, which
        // follows its row too).
        grid->selectionModel()->select(QItemSelection(rows->index(4321, 2), rows->index(4322, 3)),
                                       QItemSelectionModel::ClearAndSelect);
        const QStringList selected = selectedRows();
        ASSERT_EQ(selected.size(), 4);
        const int current = rows->mapToSource(grid->currentIndex()).row();
        QStringList reordered;
        const QMetaObject::Connection seen =
            QObject::connect(rows, &QAbstractItemModel::layoutChanged, grid, [&] { reordered = selectedRows(); });
        // The rows are ordered after the click, not under it; the grid shows
        // that it is busy and keeps its rows meanwhile.
        ASSERT_TRUE(rows->isSorting()) << column;
        EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::WaitCursor) << column;
        EXPECT_EQ(rows->data(rows->index(0, 0)).toString() + rows->data(rows->index(0, 1)).toString(), before);
        EXPECT_EQ(header->sortIndicatorSection(), column);
        ASSERT_TRUE(waitFor([&] { return !rows->isSorting(); })) << column;
        expected = sortedRows(expected, column, header->sortIndicatorOrder());
        EXPECT_EQ(shownRows(rows), expected) << "column " << column << " order " << header->sortIndicatorOrder();
        EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor) << column;
        EXPECT_EQ(rows->headerData(0, Qt::Vertical).toString(), "1");
        QObject::disconnect(seen);
        EXPECT_EQ(reordered, selected) << column;
        if (current >= 0) {
            EXPECT_EQ(rows->mapToSource(grid->currentIndex()).row(), current) << column;
        }
    }
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // A copy takes the rows as shown.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !grid->isCopying(); }));
    EXPECT_EQ(clipboard(), expected.join('\n'));
}

TEST_F(Widgets, OfTwoQuickHeaderClicksTheLastOrdersTheRows)
{
    SQLView *view = largeQuery(sortRows);
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    auto *rows = qobject_cast<SQLStatementResultsProxyModel *>(grid->model());
    ASSERT_NE(rows, nullptr);
    const QStringList unsorted = shownRows(rows);

    // The second click comes before the first sort is shown: the rows were
    // still as the query gave them.
    clickHeader(grid, 4);
    ASSERT_TRUE(rows->isSorting());
    clickHeader(grid, 1);
    ASSERT_TRUE(waitFor([&] { return !rows->isSorting(); }));
    settleSorts();
    QHeaderView *header = grid->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(shownRows(rows), sortedRows(unsorted, 1, header->sortIndicatorOrder()));

    // A click while the rows of the one before are being ordered, after
    // the grid has answered in between.
    const QStringList shown = shownRows(rows);
    clickHeader(grid, 3);
    for (int turn = 0; turn < 3 && rows->isSorting(); ++turn)
        QApplication::processEvents();
    clickHeader(grid, 2);
    ASSERT_TRUE(waitFor([&] { return !rows->isSorting(); }));
    settleSorts();
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    const QStringList after = shownRows(rows);
    // Whether the sort on AMOUNT was shown before the last click or not,
    // the rows are ordered by NOTE from what was shown then.
    EXPECT_TRUE(after == sortedRows(shown, 2, header->sortIndicatorOrder()) ||
                after == sortedRows(sortedRows(shown, 3, Qt::AscendingOrder), 2, header->sortIndicatorOrder()));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Widgets, RowsThatArriveWhileTheGridIsSortedTakeTheirPlace)
{
    window->action(9)->trigger();
    auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    view->maxRowsEdit()->setText("100000");
    // A click as soon as the grid shows rows, most often while the rest
    // are still read.
    view->editor()->setPlainText(sortRows);
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return view->resultsTable() && view->resultsTable()->model()->rowCount() > 0; }));
    CopyEnabledTableView *grid = view->resultsTable();
    clickHeader(grid, 1);
    QHeaderView *header = grid->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    ASSERT_TRUE(waitFor([&] { return view->statement()->state() == SQLStatement::Complete; }));
    auto *rows = qobject_cast<SQLStatementResultsProxyModel *>(grid->model());
    ASSERT_NE(rows, nullptr);
    SQLStatementResults *results = view->statement()->results();
    ASSERT_TRUE(waitFor([&] { return rows->rowCount() == 59049 && !rows->isSorting(); }));
    settleSorts();
    // Rows that came later go after the earlier ones of the same key: the
    // query's order sorted once.
    auto stored = [&] {
        QStringList lines;
        for (int r = 0; r < results->storedRowCount(); ++r)
            lines << results->rowTexts(r).join('\t');
        return lines;
    };
    const Qt::SortOrder order = header->sortIndicatorOrder();
    EXPECT_EQ(shownRows(rows), sortedRows(stored(), 1, order));

    // Rows come in while a sort is being worked out (as a query's rows
    // would, published to the grid): they end in their place too.
    clickHeader(grid, 2);
    ASSERT_TRUE(rows->isSorting());
    const QStringList before = shownRows(rows);
    QStringList added;
    for (const char *cust : {"2", "0", "1", "2"}) {
        const QStringList cells{"13", cust, "late", "1.00", "Dee"};
        results->appendRow(cells);
        added << cells.join('\t');
    }
    results->publishRows();
    ASSERT_TRUE(waitFor([&] { return !rows->isSorting(); }));
    settleSorts();
    EXPECT_EQ(shownRows(rows), sortedRows(before + added, 2, header->sortIndicatorOrder()));
}

TEST_F(Widgets, ANewQueryWhileASortIsWorkedOutDropsTheSort)
{
    SQLView *view = largeQuery(sortRows);
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    auto *rows = qobject_cast<SQLStatementResultsProxyModel *>(grid->model());
    ASSERT_NE(rows, nullptr);
    // Once while the keys are read, once while they are ordered.
    clickHeader(grid, 4);
    ASSERT_TRUE(rows->isSorting());
    query("select ONO, NOTE from SALES.ORDERS", view);
    settleSorts();
    QAbstractItemModel *shown = view->resultsTable()->model();
    EXPECT_EQ(shownRows(shown), QStringList({"10\t(null)", "11\tsmall", "12\t(null)"}));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);

    ASSERT_EQ(query(sortRows, view), view);
    rows = qobject_cast<SQLStatementResultsProxyModel *>(view->resultsTable()->model());
    ASSERT_NE(rows, nullptr);
    clickHeader(grid, 4);
    for (int turn = 0; turn < 3 && rows->isSorting(); ++turn)
        QApplication::processEvents();
    query("select ONO, NOTE from SALES.ORDERS", view);
    settleSorts();
    EXPECT_EQ(shownRows(view->resultsTable()->model()), QStringList({"10\t(null)", "11\tsmall", "12\t(null)"}));
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Widgets, TheGridKeepsTheWidthsOfItsFirstResultsForTheNext)
{
    SQLView *view = query("select ONO, NOTE from SALES.ORDERS");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    const QList<int> first = grid->savedColumnWidths();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(grid->columnWidth(1), first.at(1));
    query("select ONO, 'a note very much longer than any note of the first results' as NOTE from SALES.ORDERS", view);
    EXPECT_EQ(view->resultsTable(), grid);
    EXPECT_EQ(grid->savedColumnWidths(), first);
    EXPECT_EQ(grid->columnWidth(1), first.at(1));
    // Fitted to its contents the column would be wider.
    grid->resizeColumnToContents(1);
    EXPECT_GT(grid->columnWidth(1), first.at(1));
}

// A query's columns are as wide as their first rows' contents, as "Resize
// To Fit" makes them, not as their headers: no value is cut.
TEST_F(Widgets, AQuerysColumnsFitTheirFirstRows)
{
    // The rows come a while after the columns are described.
    SQLView *view = query("select 123456789 * ONO as N, 'a note of some length' || NOTE as LONGER_NOTE, "
                          "qv_sleep(1500) as WAITED from SALES.ORDERS where ONO = 11");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    ASSERT_EQ(grid->model()->rowCount(), 1);
    ASSERT_EQ(grid->model()->index(0, 0).data().toString(), "1358024679");
    QList<int> shown;
    for (int c = 0; c < 3; ++c)
        shown << grid->columnWidth(c);
    cellPopup(grid, grid->model()->index(0, 0), "Resize To Fit");
    QList<int> fitted;
    for (int c = 0; c < 3; ++c)
        fitted << grid->columnWidth(c);
    EXPECT_EQ(shown, fitted);
    EXPECT_GT(shown.at(0), grid->fontMetrics().horizontalAdvance("1358024679"));
}

// So are a script's: its grid is made before the rows arrive, and takes
// the widths of the first rows, not of the headers alone.
TEST_F(Widgets, AScriptsColumnsFitTheirFirstRows)
{
    window->action(10)->trigger();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    view->editor()->setPlainText("select 123456789 * ONO as N, 'a note of some length' || NOTE as LONGER_NOTE, "
                                 "qv_sleep(1500) as WAITED from SALES.ORDERS where ONO = 11;");
    window->action(11)->trigger();
    CopyEnabledTableView *grid = nullptr;
    ASSERT_TRUE(waitFor([&] {
        grid = view->shownResultsTable();
        return !view->isStatementInFlight() && grid && grid->isVisible() && grid->model() &&
               grid->model()->rowCount() == 1 && !grid->savedColumnWidths().isEmpty();
    }));
    ASSERT_EQ(grid->model()->index(0, 0).data().toString(), "1358024679");
    QList<int> shown;
    for (int c = 0; c < 3; ++c)
        shown << grid->columnWidth(c);
    EXPECT_EQ(grid->savedColumnWidths(), shown);
    cellPopup(grid, grid->model()->index(0, 0), "Resize To Fit");
    QList<int> fitted;
    for (int c = 0; c < 3; ++c)
        fitted << grid->columnWidth(c);
    EXPECT_EQ(shown, fitted);
}

// A DOUBLE of round value reads as a DBA writes it, in the grid and in its
// copies; only digits that would run long keep the exponent.
TEST_F(Widgets, RoundDoublesShowInPlainDigits)
{
    treesteps::runElsewhere(dataSource(), "create table SALES.READINGS (ID integer, V double precision)");
    treesteps::runElsewhere(dataSource(), "insert into SALES.READINGS values (1, 500000), (2, 45000000), "
                                          "(3, 1234567.891), (4, 0.0625), (5, -2000), (6, 1e20)");
    SQLView *view = query("select V from SALES.READINGS order by ID");
    treesteps::runElsewhere(dataSource(), "drop table SALES.READINGS");
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *rows = view->resultsTable()->model();
    QStringList shown;
    for (int r = 0; r < rows->rowCount(); ++r)
        shown << rows->index(r, 0).data().toString();
    const QStringList expected{"500000", "45000000", "1234567.891", "0.0625", "-2000", "1e+20"};
    EXPECT_EQ(shown, expected);
    cellPopup(view->resultsTable(), rows->index(0, 0), "Copy All (without headers)");
    EXPECT_EQ(clipboard(), expected.join('\n'));
}

// ---- The table model over the statement's column descriptions

TEST_F(Widgets, TheColumnDescriptionsAreATableModelThatSortsAndLosesRows)
{
    SQLView *view = query("select * from SALES.ORDERS");
    ASSERT_NE(view, nullptr);
    TableModel *described = view->metadataModel();
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->dataItem(), view->statement()->metadata());
    EXPECT_EQ(view->resultsTable()->sourceModel(), described);
    QAbstractItemModelTester tester(described, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(described->rowCount(), 5);
    EXPECT_EQ(described->headerData(2, Qt::Horizontal).toString(), "DISPLAY_SIZE");

    TableProxyModel proxy;
    proxy.setSourceModel(described);
    auto column = [&](int c, Qt::SortOrder order) {
        proxy.sort(c, order);
        QStringList cells;
        for (int r = 0; r < proxy.rowCount(); ++r)
            cells << proxy.data(proxy.index(r, c)).toString();
        return cells;
    };
    EXPECT_EQ(column(2, Qt::AscendingOrder), QStringList({"10", "100", "11", "11", "12"}));
    proxy.setColumnSortType(2, 1);
    proxy.invalidate();
    EXPECT_EQ(column(2, Qt::AscendingOrder), QStringList({"10", "11", "11", "12", "100"}));
    EXPECT_EQ(column(2, Qt::DescendingOrder), QStringList({"100", "12", "11", "11", "10"}));
    proxy.setColumnSortType(3, 2);
    EXPECT_EQ(column(3, Qt::DescendingOrder), QStringList({"2", "0", "0", "0", "0"}));
    EXPECT_EQ(column(0, Qt::AscendingOrder), QStringList({"AMOUNT", "CUST", "NOTE", "ODATE", "ONO"}));

    // A grid over the descriptions deletes and moves rows in the item.
    CopyEnabledTableView grid;
    grid.setModel(described);
    // Selected through the selection model: the keyboard modifiers an
    // earlier test's key clicks left behind would change what selectRow does.
    auto selectRow = [&](int row) {
        grid.selectionModel()->select(described->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    selectRow(1);
    grid.deleteSelectedRow();
    EXPECT_EQ(described->rowCount(), 4);
    EXPECT_EQ(view->statement()->metadata()->childCount(), 4);
    EXPECT_EQ(described->data(described->index(1, 0)).toString(), "AMOUNT");
    EXPECT_EQ(proxy.rowCount(), 4);
    selectRow(3);
    grid.moveSelectedRowUp();
    EXPECT_EQ(described->data(described->index(2, 0)).toString(), "NOTE");
    EXPECT_EQ(grid.currentIndex(), described->index(2, 1));

    // The delegates measure their lines; a limit of 5 counts as 10.
    SQLView *texts = query("select 'abcdefghijklmnop' as T, 'one' || chr(10) || 'two' as L from SALES.ORDERS where ONO = 10");
    ASSERT_NE(texts, nullptr);
    QAbstractItemModel *rows = texts->resultsTable()->model();
    QStyleOptionViewItem option;
    option.font = texts->resultsTable()->font();
    const QFontMetrics metrics(option.font);
    TruncatedMultilineDelegate truncated(5);
    EXPECT_EQ(truncated.sizeHint(option, rows->index(0, 0)).width(),
              metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, "abcdefg...").width());
    MultilineDelegate multiline;
    EXPECT_EQ(multiline.sizeHint(option, rows->index(0, 1)).height(),
              2 * (metrics.leading() + metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, "one").height()));
}

// ---- Spreadsheet export

TEST_F(Widgets, ResultsToExcelWritesTheGridIntoAWorkbook)
{
    SQLView *view = query("select * from SALES.ORDERS");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    const QString nullText = QvApplication::instance()->configuration()->getString("options/sqloptions/exportnulltext", "");
    // The window's session forgets the spreadsheet it spoke to.
    auto startAfresh = [&] {
        ExcelSession *session = window->excelSession();
        for (SpreadsheetObject **object :
             {&session->workbook, &session->workbooks, &session->application, &session->excel}) {
            delete *object;
            *object = nullptr;
        }
        session->sheetIndex = 0;
    };

    // The requests, with the column types of the query's descriptions.
    {
        widgettest::RecordingSpreadsheet recorder;
        cellPopup(grid, grid->model()->index(0, 0), "Results To Excel");
        const QStringList log = recorder.state->log;
        EXPECT_TRUE(log.contains("range A1:E1 ! Value = ONO|CUST|AMOUNT|ODATE|NOTE"));
        EXPECT_TRUE(log.contains("range A2:E2 ! Value = 10|1|150.00|2024-01-02|" + nullText));
        QStringList formats;
        for (const QString &line : log) {
            if (line.endsWith("! NumberFormat = @"))
                formats << line;
        }
        EXPECT_EQ(formats, QStringList({"column 4 ! NumberFormat = @", "column 5 ! NumberFormat = @"}));
        EXPECT_EQ(log.last(), "column 5 . Autofit");
    }
    // A new workbook whose first sheet is in use: the export passes over it.
    // A row that cannot be written ends the writing with a warning, and the
    // columns are still fitted.
    startAfresh();
    {
        widgettest::RecordingSpreadsheet recorder;
        recorder.state->newWorkbookSheets = {3, 1};
        recorder.state->fails = [](const QString &, const QString &request) {
            return request == "Range(QString, QString) A3 E3";
        };
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        cellPopup(grid, grid->model()->index(0, 0), "Results To Excel");
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].title, "Export to Excel Failed");
        const QStringList log = recorder.state->log;
        EXPECT_FALSE(log.contains("sheet1 . Activate"));
        EXPECT_TRUE(log.contains("sheet2 . Activate"));
        const qsizetype failed = log.indexOf("sheet2 > Range(QString, QString) A3 E3 = null");
        ASSERT_GE(failed, 0);
        // The rows after it are not written; every column is fitted.
        EXPECT_EQ(log.mid(failed + 1).filter("Range(").size(), 0);
        EXPECT_EQ(log.mid(failed + 1).filter(". Autofit").size(), 5);
        EXPECT_EQ(log.last(), "column 5 . Autofit");
    }
    // The window's session starts afresh for the workbook writer.
    startAfresh();

    widgettest::OpenedFiles opened;
    QSignalSpy written(XlsxSpreadsheet::instance(), &XlsxSpreadsheet::workbookWritten);
    cellPopup(grid, grid->model()->index(0, 0), "Results To Excel");
    // The writer may have reported while the export still ran events.
    ASSERT_TRUE(!written.isEmpty() || written.wait(30000));
    const QString path = written.at(0).at(0).toString();
    EXPECT_EQ(written.at(0).at(1).toString(), "");
    EXPECT_EQ(opened.paths, QStringList({path}));
    const QJsonArray sheets = widgettest::readWorkbook(path);
    ASSERT_EQ(sheets.size(), 1);
    using widgettest::cellOf;
    const QStringList names{"ONO", "CUST", "AMOUNT", "ODATE", "NOTE"};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(cellOf(sheets, 0, 0, c).value("value").toString(), names.at(c));
        EXPECT_TRUE(cellOf(sheets, 0, 0, c).value("bold").toBool()) << c;
    }
    const QJsonObject columnFormats = sheets.at(0).toObject().value("columnFormats").toObject();
    EXPECT_EQ(columnFormats.value("D").toString(), "@");
    EXPECT_EQ(columnFormats.value("E").toString(), "@");
    EXPECT_EQ(columnFormats.value("A").toString(), "General");
    const QList<QVariantList> expected{{10, 1, 150, "2024-01-02", nullText},
                                       {11, 2, 20, nullText, "small"},
                                       {12, 1, 300, nullText, nullText}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            const QJsonObject cell = cellOf(sheets, 0, r + 1, c);
            if (!cell.value("value").isNull()) {
                // AMOUNT is DECIMAL(10,2): 300.00 stays 300.00 to the eye.
                EXPECT_EQ(cell.value("format").toString(), c >= 3 ? "@" : c == 2 ? "0.00" : "General")
                    << r << "," << c;
            }
            if (c < 3) {
                EXPECT_EQ(cell.value("value").toDouble(), expected.at(r).at(c).toDouble()) << r << "," << c;
            } else if (expected.at(r).at(c).toString().isEmpty()) {
                EXPECT_TRUE(cell.value("value").isNull()) << r << "," << c;
            } else {
                EXPECT_EQ(cell.value("value").toString(), expected.at(r).at(c).toString()) << r << "," << c;
            }
        }
    }

    // A second export of the session adds a sheet to the same workbook.
    const qsizetype before = written.size();
    cellPopup(grid, grid->model()->index(0, 0), "Results To Excel");
    ASSERT_TRUE(written.size() > before || written.wait(30000));
    XlsxSpreadsheet::instance()->waitForWrites();
    QApplication::processEvents();
    EXPECT_EQ(written.last().at(0).toString(), path);
    EXPECT_EQ(written.last().at(1).toString(), "");
    const QJsonArray both = widgettest::readWorkbook(path);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(cellOf(both, 1, 3, 2).value("value").toDouble(), 300);
    EXPECT_EQ(cellOf(both, 1, 3, 2).value("format").toString(), "0.00");
}

// A DOUBLE PRECISION column reaches the workbook as the numbers the grid
// shows, which a sum in the spreadsheet adds up; the driver's text for them
// (" 5.00000000000000e-001") is no cell's text.
TEST_F(Widgets, ResultsToExcelWritesDoublesAsNumbers)
{
    SQLView *view = query("select * from STOCK.ITEMS order by ID");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    ASSERT_EQ(grid->model()->index(0, 2).data().toString(), "0.5");
    widgettest::OpenedFiles opened;
    QSignalSpy written(XlsxSpreadsheet::instance(), &XlsxSpreadsheet::workbookWritten);
    cellPopup(grid, grid->model()->index(0, 0), "Results To Excel");
    ASSERT_TRUE(!written.isEmpty() || written.wait(30000));
    const QJsonArray sheets = widgettest::readWorkbook(written.at(0).at(0).toString());
    ASSERT_EQ(sheets.size(), 1);
    using widgettest::cellOf;
    EXPECT_EQ(cellOf(sheets, 0, 0, 2).value("value").toString(), "PRICE");
    const double prices[] = {0.5, 0.2, 45};
    for (int r = 0; r < 3; ++r) {
        const QJsonObject cell = cellOf(sheets, 0, r + 1, 2);
        EXPECT_TRUE(cell.value("value").isDouble()) << r << ": " << cell.value("value").toString().toStdString();
        EXPECT_EQ(cell.value("value").toDouble(), prices[r]) << r;
    }
}

// ---- Quick charts

// The quick chart dialog the main window shows, once it is there.
QuickVizDialog *shownDialog(MainWindow *window)
{
    QuickVizDialog *dialog = nullptr;
    waitFor([&] {
        dialog = window->findChild<QuickVizDialog *>();
        return dialog != nullptr;
    });
    return dialog;
}

// The quick chart dialog's name field, grid of column choices and its
// Visualise button.
struct QuickVizForm {
    QLineEdit *name = nullptr;
    QGridLayout *columns = nullptr;
    QPushButton *visualise = nullptr;
};

QuickVizForm quickVizForm(QuickVizDialog *dialog)
{
    QuickVizForm form;
    auto *content = qobject_cast<QVBoxLayout *>(dialog->findChild<QScrollArea *>()->widget()->layout());
    form.name = qobject_cast<QLineEdit *>(content->itemAt(0)->layout()->itemAt(1)->widget());
    form.columns = qobject_cast<QGridLayout *>(content->itemAt(1)->layout());
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == "Visualise")
            form.visualise = button;
    }
    return form;
}

TEST_F(Widgets, AQuickChartIsSavedFromTheGridAndFoundAgainByAnotherConsole)
{
    SQLView *view = query("select CUST, AMOUNT from SALES.ORDERS");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    cellPopup(grid, grid->model()->index(0, 0), "Create Quick Viz");
    QuickVizDialog *dialog = shownDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window);
    const QuickVizForm form = quickVizForm(dialog);
    QLineEdit *name = form.name;
    QGridLayout *columns = form.columns;
    QPushButton *visualise = form.visualise;
    ASSERT_NE(visualise, nullptr);
    qobject_cast<QCheckBox *>(columns->itemAtPosition(1, 0)->widget())->setChecked(true);
    qobject_cast<QCheckBox *>(columns->itemAtPosition(1, 1)->widget())->setChecked(true);
    qobject_cast<QCheckBox *>(columns->itemAtPosition(2, 0)->widget())->setChecked(true);

    // A name that leads out of the folder is refused; the dialog stays.
    {
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        name->setText("../x");
        visualise->click();
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_TRUE(answerer.seen()[0].text.startsWith("The name \"../x\" cannot name a chart file"));
        EXPECT_FALSE(QFile::exists(QDir::homePath() + "/.qvconsole/x.xml"));
    }
    name->setText("orders");
    visualise->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QuickVizDialog *>(), nullptr);
    const QString path = QuickViz::folder() + "/orders.xml";
    EXPECT_EQ(qvctest::readBytes(path), qvctest::readBytes(QV_FIXTURES "/console/quickviz/orders_amount_chart.xml"));

    // The chart is shown at once, drawn from the grid's own rows.
    MacroChartWidget *chart = nullptr;
    ASSERT_TRUE(waitFor([&] {
        chart = window->findChild<MacroChartWidget *>();
        return chart != nullptr;
    }));
    QAbstractItemModel *rows = grid->model();
    QStandardItemModel *points = chart->chartModel();
    ASSERT_GE(points->rowCount(), rows->rowCount());
    for (int r = 0; r < rows->rowCount(); ++r) {
        EXPECT_EQ(points->data(points->index(r, 1)).toDouble(), rows->data(rows->index(r, 1)).toDouble()) << r;
    }
    EXPECT_TRUE(chart->chartView()->threeD());
    EXPECT_EQ(chart->pendingJob, nullptr);

    // Another console process finds it for a result of the same columns.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QV_QUICKVIZ_HOME", QDir::homePath());
    environment.insert("QV_QUICKVIZ_KEY", QuickViz::modelKey(grid->model()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=AnotherConsole.ListsTheQuickChartsOfAShape"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("quick chart: " + path)) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The quick chart of two series in 3-D: the front row stands left of the
// y axis, and no column of it covers a value label (a 100 reading 10).
TEST_F(Widgets, AQuickChartKeepsItsValueLabelsWhole)
{
    SQLView *view = query("select ONO, AMOUNT, AMOUNT - 10 as LESS from SALES.ORDERS");
    ASSERT_NE(view, nullptr);
    CopyEnabledTableView *grid = view->resultsTable();
    cellPopup(grid, grid->model()->index(0, 0), "Create Quick Viz");
    QuickVizDialog *dialog = shownDialog(window);
    ASSERT_NE(dialog, nullptr);
    const QuickVizForm form = quickVizForm(dialog);
    ASSERT_NE(form.visualise, nullptr);
    // ONO gives the x values; AMOUNT and LESS are plotted.
    for (const QPoint &cell : {QPoint(0, 1), QPoint(1, 1), QPoint(0, 2), QPoint(0, 3)})
        qobject_cast<QCheckBox *>(form.columns->itemAtPosition(cell.y(), cell.x())->widget())->setChecked(true);
    form.name->setText("labels");
    form.visualise->click();
    MacroChartWidget *chart = nullptr;
    ASSERT_TRUE(waitFor([&] {
        chart = window->findChild<MacroChartWidget *>();
        return chart && chart->chartModel()->rowCount() >= 3;
    }));
    QvBarchart *bars = chart->chartView();
    ASSERT_TRUE(bars->threeD());
    ASSERT_EQ(bars->visibleSeriesCount(), 2);
    const QImage drawn = bars->viewport()->grab().toImage();
    // The same chart without columns shows the labels alone.
    QStandardItemModel *points = chart->chartModel();
    for (int c = 0; c < points->columnCount(); ++c) {
        const QVariant flags = points->headerData(c, Qt::Horizontal, ChartRole::ColumnFlagsRole);
        for (int r = 0; flags.isValid() && flags.toInt() == 0 && r < points->rowCount(); ++r)
            points->setData(points->index(r, c), 0.0);
    }
    const QImage bare = bars->viewport()->grab().toImage();
    ASSERT_EQ(drawn.size(), bare.size());
    // Left of the y axis and above the 3-D floor, every dark pixel of the
    // labels is still there with the columns drawn.
    const int axis = bars->plotOrigin().x() - bars->horizontalScrollBar()->value();
    const int bottom = bars->plotOrigin().y() + bars->plotSize().height() - bars->verticalScrollBar()->value();
    int glyphs = 0;
    int covered = 0;
    for (int x = 0; x < axis; ++x) {
        for (int y = 0; y < bottom; ++y) {
            if (qGray(bare.pixel(x, y)) > 96)
                continue;
            ++glyphs;
            covered += drawn.pixel(x, y) != bare.pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(glyphs, 0);
    EXPECT_EQ(covered, 0);
}

// Run by the test above as a console process of its own; skipped otherwise.
TEST(AnotherConsole, ListsTheQuickChartsOfAShape)
{
    const QByteArray home = qgetenv("QV_QUICKVIZ_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "run by AQuickChartIsSavedFromTheGridAndFoundAgainByAnotherConsole";
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", home);
    QuickViz charts;
    const QList<const QuickVizData *> records = charts.records(QString::fromUtf8(qgetenv("QV_QUICKVIZ_KEY")));
    qputenv("HOME", ownHome);
    ASSERT_EQ(records.size(), 1);
    printf("quick chart: %s\n", qPrintable(records.at(0)->path));
    EXPECT_TRUE(charts.records("QuickViz:CUST").isEmpty());
}

} // namespace
