// The results grid and the table widget: their popups, the texts they copy
// and drag, the header popup, column formats through the owner, the quick
// chart menu, row editing on the result item, width memory and row heights.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProxyStyle>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "popup_entries.h"
#include "widgets_shell.h"

namespace {

using widgettest::menuEntries;
using widgettest::popup;

// Reads the clipboard proper, not the mouse selection that some platforms keep beside it.
QString clipboard()
{
    return QApplication::clipboard()->text(QClipboard::Clipboard);
}

// Gives each test its own three-by-three model, outside any grid. The grids are locals of the test
// bodies, so they go before the model they show.
class Grid : public ::testing::Test
{
protected:
    // Fills the model and puts a known text on the clipboard, so that a copy that does nothing
    // shows up as "before" instead of passing on an older text.
    void SetUp() override
    {
        model.setHorizontalHeaderLabels({"A", "B", "C"});
        for (int r = 0; r < 3; ++r) {
            QList<QStandardItem *> cells;
            // A cell's text is its column letter and row number, so "b2" is column B, row 2. The
            // expected clipboard texts can be read back to cells this way.
            for (const char *column : {"a", "b", "c"})
                cells << new QStandardItem(QString::fromLatin1(column) + QString::number(r));
            model.appendRow(cells);
        }
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Returns a shown, laid-out grid that the caller owns even when it has a parent widget. The
    // pointer must therefore go before the owner does, as it does when the owner is declared
    // first.
    std::unique_ptr<CopyEnabledTableView> makeGrid(QWidget *owner = nullptr)
    {
        auto grid = std::make_unique<CopyEnabledTableView>(owner);
        grid->setModel(&model);
        grid->resize(400, 200);
        grid->show();
        // Lets the pending layout run, because the tests take cell rectangles and header positions
        // from the grid right afterwards.
        QApplication::processEvents();
        return grid;
    }

    // Replaces the selection with exactly these (row, column) pairs, added one by one so that they
    // need not form a rectangle. Hidden columns can be selected this way too.
    void select(CopyEnabledTableView *grid, const QList<QPair<int, int>> &cells)
    {
        grid->clearSelection();
        for (const auto &cell : cells)
            grid->selectionModel()->select(model.index(cell.first, cell.second), QItemSelectionModel::Select);
    }

    // Opens the cell popup over the cell at row 0, column 0 and returns its entries as texts,
    // where "(off)" marks a disabled entry, ">" a submenu and "-" a separator. A text in choose
    // picks that entry, and submenu receives the entries of the submenu named by submenuName.
    static QStringList cellPopup(CopyEnabledTableView *grid, const QString &choose = QString(),
                                 QStringList *submenu = nullptr, const QString &submenuName = QString())
    {
        return popup(
            [grid] {
                // visualRect() answers in viewport coordinates, so the event goes to the viewport
                // and the global point is mapped from there, not from the grid, whose origin lies
                // beyond the headers.
                const QPoint at = grid->visualRect(grid->model()->index(0, 0)).center();
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
                QApplication::sendEvent(grid->viewport(), &event);
            },
            choose, submenu, submenuName);
    }

    // Sends a plain mouse press and no context menu event, since the header popup opens on the
    // press. x counts from the left edge of the header's viewport.
    static void rightClickHeader(CopyEnabledTableView *grid, int x, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(grid->horizontalHeader()->viewport(), Qt::RightButton, modifiers, QPoint(x, 5));
    }

    // Declared before the model, so it is built first and outlives it. Tests reach the settings
    // and the main window through it.
    widgettest::WidgetShell shell;
    QStandardItemModel model;
};

TEST_F(Grid, CellPopupEnablesItsEntriesByState)
{
    auto grid = makeGrid();
    const QStringList plain{"Resize To Fit", "-", "Copy Selected (off)", "Copy Selected (without headers) (off)",
                            "Copy All", "Copy All (without headers)", "-", "Results To Excel", "Save Table (off)",
                            "-", "Format Column> (off)"};
    EXPECT_EQ(cellPopup(grid.get()), plain);

    // Cells of a hidden column alone are no selection to copy.
    grid->setColumnHidden(2, true);
    // The two cells are in the selection model although column C is hidden, so this tells a
    // selection that exists from one that has something visible to copy.
    select(grid.get(), {{0, 2}, {1, 2}});
    EXPECT_EQ(cellPopup(grid.get()), plain);
    grid->setColumnHidden(2, false);

    select(grid.get(), {{0, 0}});
    QStringList withSelection = plain;
    // Entries 2 and 3 are the two "Copy Selected" ones, after "Resize To Fit" and the separator.
    // The rest of the popup must stay the same.
    withSelection[2] = "Copy Selected";
    withSelection[3] = "Copy Selected (without headers)";
    EXPECT_EQ(cellPopup(grid.get()), withSelection);

    // "Save Table" wants the column descriptions, a dialog parent and the
    // table saver.
    struct Saver : TableSaverOpener {
        // Only notes what the grid passes on, so the test can check the arguments without a
        // dialog.
        void saveTable(QAbstractItemModel *shown, QAbstractTableModel *, QWidget *parent, const QString &nullText) override
        {
            models.append(shown);
            parents.append(parent);
            nulls.append(nullText);
        }
        QList<QAbstractItemModel *> models;
        QList<QWidget *> parents;
        QStringList nulls;
    } saver;
    // The model below works on this item through a plain pointer, so the item is declared first
    // and outlives it.
    auto description = std::make_unique<DataItem>();
    description->setValues({"COLUMN_LABEL", "TYPE_NAME"});
    TableModel columns(description.get());
    QWidget dialogParent;
    grid->setSourceModel(&columns);
    grid->setDialogParent(&dialogParent);
    // The column descriptions and the dialog parent are set by now, but no saver is registered,
    // and that alone keeps the entry off.
    EXPECT_TRUE(cellPopup(grid.get()).contains("Save Table (off)"));
    // The saver is registered for the whole process, not for this grid, so it has to be taken back
    // before the local object goes out of scope.
    setTableSaverOpener(&saver);
    shell.settings->setString("options/sqloptions/exportnulltext", QStringLiteral("<NULL>"));
    EXPECT_TRUE(cellPopup(grid.get(), "Save Table").contains("Save Table"));
    setTableSaverOpener(nullptr);
    ASSERT_EQ(saver.models.size(), 1);
    // The saver gets the model the grid shows. The column descriptions given to setSourceModel()
    // are a different object.
    EXPECT_EQ(saver.models.at(0), &model);
    EXPECT_EQ(saver.parents.at(0), &dialogParent);
    EXPECT_EQ(saver.nulls.at(0), "<NULL>");
}

TEST_F(Grid, CopiesTheSelectionAndEverythingAsTabSeparatedText)
{
    auto grid = makeGrid();
    // The selection has gaps on purpose. Row 0 gives a0 and c0 and row 1 gives b1, with no tabs
    // for the cells left out. The header line reads A, C, B, the order in which the columns turn
    // up when the cells are read row by row.
    select(grid.get(), {{0, 0}, {0, 2}, {1, 1}});
    cellPopup(grid.get(), "Copy Selected");
    EXPECT_EQ(clipboard(), "A\tC\tB\na0\tc0\nb1");
    cellPopup(grid.get(), "Copy Selected (without headers)");
    EXPECT_EQ(clipboard(), "a0\tc0\nb1");

    // Row 1 has no selected cell between the two that are copied, and it leaves no blank line
    // behind.
    select(grid.get(), {{0, 1}, {2, 1}});
    cellPopup(grid.get(), "Copy Selected (without headers)");
    EXPECT_EQ(clipboard(), "b0\nb2");

    // A row of empty cells keeps its line, also as the first row.
    model.item(0, 0)->setText(QString());
    model.item(0, 1)->setText(QString());
    model.item(0, 2)->setText(QString());
    cellPopup(grid.get(), "Copy All (without headers)");
    EXPECT_EQ(clipboard(), "\t\t\na1\tb1\tc1\na2\tb2\tc2");
    cellPopup(grid.get(), "Copy All");
    EXPECT_EQ(clipboard(), "A\tB\tC\n\t\t\na1\tb1\tc1\na2\tb2\tc2");

    // Hidden columns are left out of a selection, not of "Copy All".
    grid->setColumnHidden(1, true);
    // selectAll() runs with column B hidden, so the empty row 0 has two cells left and is copied
    // as a single tab.
    grid->selectAll();
    cellPopup(grid.get(), "Copy Selected (without headers)");
    EXPECT_EQ(clipboard(), "\t\na1\tc1\na2\tc2");
}

// "Copy All" of the console's result rows, which it reads as they are
// stored, a batch of rows at a time: the rows in the order shown by a
// sorting or a filtering proxy, empty cells, a first row of empty cells,
// rows that grow longer than the first ones promise, and more cells than a
// copy takes at once.
TEST_F(Grid, CopyAllTakesResultRowsInTheOrderShown)
{
    SQLStatementResults results({"N", "NAME", "NOTE", "X"}, nullptr);
    const int rows = 7001;
    for (int r = 0; r < rows; ++r) {
        // The moduli spread empty cells over the columns, and row 0 meets each of the conditions,
        // so the first row is wholly empty.
        results.appendRow({r % 7 == 0 ? QString() : QString::number(r),
                           r == 0 ? QString() : QStringLiteral("name ") + QString(r / 500, QLatin1Char('x')),
                           r % 3 == 0 ? QString() : QStringLiteral("n") + QString::number(r % 13),
                           // A floating-point column as the driver sends it.
                           r % 5 == 0 ? QString() : QString::number(r * 0.25, 'e', 14)});
    }
    results.publishRows();
    ASSERT_EQ(results.rowCount(), rows);
    // 7001 rows of 4 cells make 28004 cells. Should the limit grow beyond that, the copy would no
    // longer be split and the test would miss the case it is for, so it stops here.
    ASSERT_GT(qint64(rows) * 4, CopyEnabledTableView::copyAtOnceCells);

    SQLStatementResultsProxyModel unsorted(nullptr);
    unsorted.setSourceModel(&results);
    // Naming the column's type matters for the text shown: row 2 stores 2 * 0.25 as
    // 5.00000000000000e-01, and the proxy is checked below to show it as 0.5.
    unsorted.describeColumn(3, QStringLiteral("DOUBLE PRECISION"));
    SQLStatementResultsProxyModel sorted(nullptr);
    sorted.setSourceModel(&results);
    sorted.describeColumn(3, QStringLiteral("REAL"));
    sorted.sort(1, Qt::DescendingOrder);
    QSortFilterProxyModel filtered;
    filtered.setSourceModel(&results);
    filtered.setFilterKeyColumn(0);
    // Keeps the rows whose number ends in 1 to 4. Multiples of 7 have an empty N and drop out as
    // well, so roughly a third of the rows remain, in line with the check below.
    filtered.setFilterRegularExpression(QStringLiteral("[1-4]$"));
    filtered.sort(2);
    ASSERT_LT(filtered.rowCount(), rows / 2);
    ASSERT_NE(sorted.index(0, 0).data().toString(), "1");
    // The grid shows plain numbers, which the copy takes.
    ASSERT_EQ(unsorted.index(2, 3).data().toString(), "0.5");

    const std::pair<const char *, QAbstractItemModel *> cases[] = {
        {"the results", &results}, {"a sorting proxy", &unsorted}, {"sorted", &sorted}, {"filtered", &filtered}};
    // Each model gets a fresh grid, and the same grid makes both copies, so the second one also
    // shows that a finished copy leaves the grid ready for another.
    for (const auto &[name, shown] : cases) {
        CopyEnabledTableView grid;
        grid.setModel(shown);
        for (const bool withHeaders : {false, true}) {
            QStringList lines;
            if (withHeaders)
                lines << "N\tNAME\tNOTE\tX";
            // The expected text is put together cell by cell from what the shown model displays, a
            // slow way that does not depend on how the grid reads stored rows in batches.
            for (int r = 0; r < shown->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < 4; ++c)
                    cells << shown->index(r, c).data().toString();
                lines << cells.join('\t');
            }
            // Reset before each copy, so a copy that never arrives cannot pass on the text of the
            // one before.
            QApplication::clipboard()->setText("before");
            const QString entry = withHeaders ? "Copy All" : "Copy All (without headers)";
            // Triggers the action straight from the menu, without opening the popup.
            for (QAction *action : grid.cellMenu()->actions()) {
                if (action->text() == entry)
                    action->trigger();
            }
            // The copy goes on while events are processed, so the loop keeps them running until
            // the grid reports the end, for at most a minute.
            QDeadlineTimer limit(60000);
            while (grid.isCopying() && !limit.hasExpired())
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            // Stops the test here if time ran out, as the clipboard would not hold the finished
            // text yet.
            ASSERT_FALSE(grid.isCopying()) << name;
            EXPECT_EQ(clipboard(), lines.join('\n')) << name << (withHeaders ? ", with headers" : "");
        }
    }
}

TEST_F(Grid, TheCKeyCopiesOnlyWithCtrl)
{
    auto grid = makeGrid();
    grid->setFocus();
    grid->clearSelection();
    // With nothing selected the key still writes to the clipboard: "before" is replaced by an
    // empty text.
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "");
    // Adding Shift asks for headers. With no columns the header line is empty and just its line
    // break is left.
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard(), "\n");

    select(grid.get(), {{1, 0}, {1, 1}});
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "a1\tb1");
    // Alt added to Ctrl gives the headers too, just as Shift did above.
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(clipboard(), "A\tB\na1\tb1");

    QApplication::clipboard()->setText(QStringLiteral("kept"));
    grid->setCurrentIndex(model.index(0, 0));
    // None of these may copy: C alone, Shift+C, and Ctrl with both Shift and Alt, although Ctrl
    // with either one of them copies with headers.
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)}) {
        QTest::keyClick(grid.get(), Qt::Key_C, modifiers);
        EXPECT_EQ(clipboard(), "kept");
        // No keyboard search moved to the cell starting with "c".
        EXPECT_EQ(grid->currentIndex(), model.index(0, 0));
    }
}

TEST_F(Grid, PrettyPrintedColumnsAreCopiedAsShownBySelectionOnly)
{
    auto grid = makeGrid();
    const QString sql = QStringLiteral("select a, b from t where x in (1, 2)");
    model.item(0, 1)->setText(sql);
    PrettyPrintSQLDelegate pretty;
    // The delegate changes what is painted while the model keeps the raw text. The two copies
    // below differ in which of these they take.
    grid->setItemDelegateForColumn(1, &pretty);
    select(grid.get(), {{0, 1}});
    cellPopup(grid.get(), "Copy Selected (without headers)");
    EXPECT_EQ(clipboard(), pretty.prettyPrint(sql));
    // Makes sure the delegate really alters this statement. If it did not, the check above would
    // pass for a copy of the raw text as well.
    EXPECT_NE(clipboard(), sql);
    cellPopup(grid.get(), "Copy All (without headers)");
    EXPECT_TRUE(clipboard().startsWith("a0\t" + sql + "\tc0\n"));
    // The view does not own its delegates, and this one is destroyed before the grid, so the
    // column lets go of it first.
    grid->setItemDelegateForColumn(1, nullptr);
}

TEST_F(Grid, TheHeaderPopupSelectsItsColumn)
{
    auto grid = makeGrid();
    // A point five pixels into the section of column B.
    const int second = grid->horizontalHeader()->sectionViewportPosition(1) + 5;
    const QStringList shown = popup([&] { rightClickHeader(grid.get(), second); }, "Select 'B'");
    EXPECT_EQ(shown, QStringList({"Select 'B'", "Format Column> (off)"}));
    QModelIndexList selected = grid->selectionModel()->selectedIndexes();
    // Three cells, found below to lie in column 1, are the whole column, so nothing else is
    // selected.
    ASSERT_EQ(selected.size(), 3);
    for (const QModelIndex &index : selected)
        EXPECT_EQ(index.column(), 1);

    // Alt keeps the press from the header; beside the last section it is
    // the header's own.
    EXPECT_TRUE(popup([&] { rightClickHeader(grid.get(), second, Qt::AltModifier); }).isEmpty());
    EXPECT_TRUE(popup([&] { rightClickHeader(grid.get(), 395); }).isEmpty());
}

// Stands in for the window around the grid: it is passed as the grid's parent widget, answers
// which format a column has and notes what it is asked.
class FormatOwner : public QWidget, public ColumnFormatOwner
{
public:
    QString columnFormat(int column) override
    {
        // Noted before answering, so the test can tell how often and for which columns the grid
        // asked. A column without an entry gets a null string.
        asked.append(column);
        return formats.value(column);
    }
    void setColumnFormat(const QModelIndex &index, const QString &format) override
    {
        // Notes the request as "row,column=format", such as "0,0=prettyPrintSQL", and leaves
        // formats as they are, so picking an entry does not change later answers.
        set.append(QStringLiteral("%1,%2=%3").arg(index.row()).arg(index.column()).arg(format));
    }

    QMap<int, QString> formats;
    QList<int> asked;
    QStringList set;
};

// The format entries with the ticked one marked "*".
QStringList ticks(QMenu *cellMenu)
{
    QStringList shown;
    for (QAction *action : cellMenu->actions()) {
        // The submenu is found by its text among the entries, and the check of menu() skips plain
        // actions.
        if (action->menu() && action->text() == "Format Column") {
            for (QAction *format : action->menu()->actions()) {
                // The tick shows as an icon that is made visible on the current format's action,
                // so its visibility is what is read here.
                if (!format->isSeparator())
                    shown << format->text() + (format->isIconVisibleInMenu() ? "*" : "");
            }
        }
    }
    return shown;
}

TEST_F(Grid, FormatColumnGoesThroughTheOwner)
{
    FormatOwner owner;
    owner.resize(400, 200);
    owner.formats.insert(0, QStringLiteral("multiline"));
    auto grid = makeGrid(&owner);
    owner.show();
    QStringList formats;
    const QStringList shown = cellPopup(grid.get(), "Pretty Print SQL", &formats, "Format Column");
    EXPECT_TRUE(shown.contains("Format Column>"));
    // One popup asks the owner once, for the column under the pointer.
    EXPECT_EQ(owner.asked, QList<int>({0}));
    // The owner said "multiline" for column 0, so that entry carries the tick, and it stays there
    // after "Pretty Print SQL" was picked because the owner did not change its answer.
    EXPECT_EQ(ticks(grid->cellMenu()), QStringList({"Default", "Multiline*", "Pretty Print SQL"}));
    EXPECT_EQ(owner.set, QStringList({"0,0=prettyPrintSQL"}));

    // Over a grid without rows there is no column under the header popup.
    model.removeRows(0, model.rowCount());
    const QStringList header = popup([&] { rightClickHeader(grid.get(), 5); });
    EXPECT_EQ(header, QStringList({"Select 'A'", "Format Column> (off)"}));
    // The list is as long as before: the owner was not asked again for the header popup.
    EXPECT_EQ(owner.asked, QList<int>({0}));
}

// Notes what the Quick Viz menu asks for and hands out made-up macros, so that no chart has to be
// loaded.
class FakeMacros : public QuickVizMacros
{
public:
    Macro *loadQuickVizMacro(const QString &path) override
    {
        loaded.append(path);
        return nullptr;
    }
    QList<Macro *> quickVizMacros(const QString &key) override
    {
        keys.append(key);
        // The two pointers are mere numbers that tell the macros apart and must never be followed.
        // The null between them checks that the menu leaves out a macro that is missing.
        return {reinterpret_cast<Macro *>(1), nullptr, reinterpret_cast<Macro *>(2)};
    }
    void setVariable(Macro *macro, const QString &name, QObject *object) override
    {
        // Written as "number:name", so "1:data1" is the variable data1 set on the first macro.
        variables.append(QStringLiteral("%1:%2").arg(quintptr(macro)).arg(name));
        objects.append(object);
    }
    QAction *macroAction(Macro *macro, QWidget *listener) override
    {
        listeners.append(listener);
        // One action per macro, so asking again returns the same object. The actions are children
        // of owner and go with it.
        if (!actions.contains(macro))
            actions.insert(macro, new QAction(QStringLiteral("QuickViz: chart %1").arg(quintptr(macro)), &owner));
        return actions.value(macro);
    }
    void showMacro(Macro *macro, QWidget *listener) override
    {
        shown.append(macro);
        listeners.append(listener);
    }

    QObject owner;
    QStringList loaded;
    QStringList keys;
    QStringList variables;
    QList<QObject *> objects;
    QList<QWidget *> listeners;
    QList<Macro *> shown;
    QMap<Macro *, QAction *> actions;
};

TEST_F(Grid, TheQuickVizMenuListsTheChartsOfTheResultsShape)
{
    // Made while the setting is still off. The submenu is decided when the grid is made, which is
    // why the setting is switched on afterwards and the same grid is asked again.
    auto without = makeGrid();
    EXPECT_FALSE(cellPopup(without.get()).contains("Quick Viz>"));
    // Switched on later, an existing grid still has no submenu.
    shell.settings->setBool("options/generaloptions/quickviz", true);
    EXPECT_FALSE(cellPopup(without.get()).contains("Quick Viz>"));

    FakeMacros macros;
    // Registered for the whole process, so it is taken back at the end of the test, before the
    // local object goes.
    setQuickVizMacros(&macros);
    QWidget mainWindow;
    shell.window = &mainWindow;
    auto grid = makeGrid();
    QStringList submenu;
    EXPECT_EQ(cellPopup(grid.get(), QString(), &submenu, "Quick Viz").last(), "Quick Viz>");
    // Two charts follow the entry for creating one; the null macro in the list left no entry.
    EXPECT_EQ(submenu, QStringList({"Create Quick Viz", "QuickViz: chart 1", "QuickViz: chart 2"}));
    // The key is the prefix and the header labels joined by colons, so results with the same
    // columns share their charts.
    EXPECT_EQ(macros.keys, QStringList({"QuickViz:A:B:C"}));
    EXPECT_EQ(macros.variables, QStringList({"1:data1", "2:data1"}));
    // Both macros receive the grid's model as their data.
    EXPECT_EQ(macros.objects, QList<QObject *>({&model, &model}));
    EXPECT_EQ(macros.listeners, QList<QWidget *>({&mainWindow, &mainWindow}));
    const QStringList header = popup([&] { rightClickHeader(grid.get(), 5); });
    EXPECT_EQ(header.last(), "Quick Viz>");

    // Switched off, the menus keep what the last popup put there.
    shell.settings->setBool("options/generaloptions/quickviz", false);
    // The list still holds the entries of the first popup, so it is emptied before it is filled
    // again.
    submenu.clear();
    cellPopup(grid.get(), QString(), &submenu, "Quick Viz");
    EXPECT_EQ(submenu.size(), 3);
    // Still one key in the list: neither the header popup nor this one, with the setting off,
    // looked up the charts again.
    EXPECT_EQ(macros.keys.size(), 1);
    setQuickVizMacros(nullptr);
}

TEST_F(Grid, RowSlotsEditTheResultItemBehindATableModel)
{
    auto item = std::make_unique<DataItem>();
    item->setValues({"K", "V"});
    for (int r = 0; r < 3; ++r) {
        auto *child = new DataItem;
        child->setValues({QString::number(r), QStringLiteral("v%1").arg(r)});
        item->appendChild(child);
    }
    TableModel table(item.get());
    CopyEnabledTableView grid;
    grid.setModel(&table);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Replaces the selection with the whole row, as the row slots work on a single selected row.
    auto selectRow = [&](int r) {
        grid.selectionModel()->select(table.index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    // Reads the order from the item's children and not from the model, so the checks below show
    // that the slots changed the data itself.
    auto keys = [&] {
        QStringList shown;
        for (DataItem *child : item->childList())
            shown << child->valueString(0);
        return shown.join(QLatin1Char(','));
    };
    selectRow(0);
    // The first row has nowhere to go, so the order stays.
    grid.moveSelectedRowUp();
    EXPECT_EQ(keys(), "0,1,2");
    grid.moveSelectedRowDown();
    EXPECT_EQ(keys(), "1,0,2");
    // The selection and the current cell follow the moved row. That is why the calls below need no
    // new selectRow(): row "0" goes on from position 1 to 2, stays there at the end, and comes
    // back to 1.
    EXPECT_EQ(grid.currentIndex(), table.index(1, 1));
    grid.moveSelectedRowDown();
    EXPECT_EQ(keys(), "1,2,0");
    grid.moveSelectedRowDown();
    EXPECT_EQ(keys(), "1,2,0");
    grid.moveSelectedRowUp();
    EXPECT_EQ(keys(), "1,0,2");

    // Deleting the last row selects the new last one and frees the row.
    selectRow(2);
    // A QPointer turns null when its object is destroyed, which is how the test sees that the row
    // was freed and not just taken out of the list.
    QPointer<DataItem> last = item->child(2);
    grid.deleteSelectedRow();
    EXPECT_EQ(keys(), "1,0");
    EXPECT_TRUE(last.isNull());
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
    // Row 2 is gone, so the current cell is in row 1, now the last one.
    EXPECT_EQ(grid.currentIndex(), table.index(1, 1));

    // Two rows selected: nothing happens.
    grid.selectAll();
    grid.deleteSelectedRow();
    EXPECT_EQ(keys(), "1,0");

    selectRow(0);
    grid.deleteSelectedRow();
    // After the first deletion the remaining row has index 0, so the same index is selected again.
    selectRow(0);
    grid.deleteSelectedRow();
    EXPECT_EQ(keys(), "");
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(Grid, ColumnWidthsAreKeptPerGridAndRowsFitEveryColumn)
{
    auto grid = makeGrid();
    // An empty list stands for "nothing saved yet".
    EXPECT_TRUE(grid->savedColumnWidths().isEmpty());
    grid->setColumnWidth(0, 40);
    grid->setColumnWidth(1, 70);
    grid->setColumnWidth(2, 90);
    grid->saveColumnWidths();
    EXPECT_EQ(grid->savedColumnWidths(), QList<int>({40, 70, 90}));
    // The next grid shows the same model, so an empty list there means the widths belong to the
    // grid and not to the model.
    grid.reset();
    auto next = makeGrid();
    EXPECT_TRUE(next->savedColumnWidths().isEmpty());

    // A tall cell of a hidden column still sets the row's height.
    model.item(1, 2)->setText(QStringLiteral("one\ntwo\nthree\nfour"));
    MultilineDelegate multiline;
    next->setItemDelegateForColumn(2, &multiline);
    next->setColumnHidden(2, true);
    const int plain = next->sizeHintForRow(0);
    // Row 1 has four lines against one in row 0. Half as tall again is asked for, which leaves
    // room for fonts and margins and still fails if the hidden column were left out.
    EXPECT_GT(next->sizeHintForRow(1), 3 * plain / 2);
    next->setItemDelegateForColumn(2, nullptr);
    CopyEnabledTableView empty;
    // Without a model there is no row to measure, and -1 says so.
    EXPECT_EQ(empty.sizeHintForRow(0), -1);
}

// Rows are fitted when they come into view, so a grid of many rows is not
// measured at once; a new order is fitted afresh.
TEST(GridRows, FitWhenTheyComeIntoView)
{
    QStandardItemModel tall(2000, 1);
    for (int r = 0; r < tall.rowCount(); ++r)
        tall.setItem(r, 0, new QStandardItem(QStringLiteral("line %1\nsecond\nthird").arg(r)));
    CopyEnabledTableView grid;
    grid.setModel(&tall);
    MultilineDelegate multiline;
    grid.setItemDelegateForColumn(0, &multiline);
    grid.resize(300, 200);
    grid.show();
    // Taken before any fitting, so this is the default height that unmeasured rows keep.
    const int plain = grid.rowHeight(0);
    grid.fitRowsAsShown();
    const int fitted = grid.rowHeight(0);
    EXPECT_GT(fitted, plain);
    EXPECT_EQ(grid.rowHeight(1500), plain) << "far below the view: not measured yet";
    // Brings row 1500 to the top. It gets its height while the events below are processed, with no
    // further call to fitRowsAsShown().
    grid.scrollTo(tall.index(1500, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    EXPECT_EQ(grid.rowHeight(1500), fitted);
    // Asks for the row at the lowest pixel of the view, since a fitting that stopped early would
    // leave rows of the default height there.
    EXPECT_EQ(grid.rowHeight(grid.rowAt(grid.viewport()->height() - 1)), fitted) << "the view is filled with fitted rows";

    // Replacing the text changes no height by itself here; the call below measures the rows in
    // view afresh, so a row can shrink as well as grow.
    tall.setItem(1500, 0, new QStandardItem(QStringLiteral("one line")));
    grid.fitRowsAsShown();
    EXPECT_LT(grid.rowHeight(1500), fitted);
}

// How a header draws each of its sections: the selection states and the
// neighbours' selection, as the style is asked to paint them.
class HeaderLook : public QProxyStyle
{
public:
    using Look = std::map<int, std::pair<int, int>>;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_Header) {
            if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
                // Keeps the two bits that express selection. Others, such as those for the active
                // window or the mouse, can differ between two windows that are drawn alike
                // otherwise.
                const int state = int(header->state & (State_Sunken | State_On));
                drawn[header->section] = {state, int(header->selectedPosition)};
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    Look of(QHeaderView *header)
    {
        // Emptied first, so that a section which is not painted this time is absent instead of
        // keeping its last look. grab() paints at once, and the result is complete when it
        // returns.
        drawn.clear();
        header->grab();
        return drawn;
    }

private:
    // Mutable because drawControl() is const in QStyle but has to record here.
    mutable Look drawn;
};

// The results grid paints its column header itself, reading whole selected
// columns from the selection's ranges: for every selection it must draw the
// sections as Qt's own header over the same rows does.
TEST(GridHeader, DrawsTheSectionsAsQtsHeaderForEverySelection)
{
    SQLStatementResults results({"A", "B", "C", "D"}, nullptr);
    const int rows = 6;
    for (int r = 0; r < rows; ++r)
        results.appendRow(QStringList{QString::number(r), "b", "c", "d"});
    results.publishRows();
    SQLStatementResultsProxyModel proxy(nullptr);
    proxy.setSourceModel(&results);
    ASSERT_EQ(proxy.rowCount(), rows);
    CopyEnabledTableView grid;
    // Shows the same proxy, but setModel() gives each view a selection model of its own, so each
    // case has to be applied to both.
    QTableView reference;
    for (QTableView *view : {static_cast<QTableView *>(&grid), &reference}) {
        view->setModel(&proxy);
        view->resize(500, 300);
        view->show();
    }
    QApplication::processEvents();
    // One recorder for each header, so the two drawings do not mix.
    HeaderLook gridLook, referenceLook;
    grid.horizontalHeader()->setStyle(&gridLook);
    reference.horizontalHeader()->setStyle(&referenceLook);

    // Both corners are included, so range(2, 1, 2, 1) is the single cell of column B in row 2.
    auto range = [&](int top, int left, int bottom, int right) {
        return QItemSelection(proxy.index(top, left), proxy.index(bottom, right));
    };
    using Select = std::function<void(QTableView *)>;
    const struct Case {
        const char *name;
        Select select;
    } cases[] = {
        {"nothing", [](QTableView *) {}},
        {"Ctrl+A",
         [](QTableView *view) {
             view->setFocus();
             QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
         }},
        {"one cell", [&](QTableView *view) { view->selectionModel()->select(range(2, 1, 2, 1), QItemSelectionModel::Select); }},
        {"column B", [](QTableView *view) { view->selectColumn(1); }},
        {"B and C but the last row",
         [&](QTableView *view) { view->selectionModel()->select(range(0, 1, rows - 2, 2), QItemSelectionModel::Select); }},
        {"C in two ranges that meet",
         [&](QTableView *view) {
             // Rows 0 to 2 and rows 3 to 5 together cover C, though neither range does alone. The
             // second range also takes D, which is then covered by half.
             view->selectionModel()->select(range(0, 2, 2, 2), QItemSelectionModel::Select);
             view->selectionModel()->select(range(3, 2, rows - 1, 3), QItemSelectionModel::Select);
         }},
        {"D in two ranges with a gap",
         [&](QTableView *view) {
             // Rows 0 and 1 and rows 3 to 5 leave out row 2, so D has five of its six cells and
             // does not count as wholly selected.
             view->selectionModel()->select(range(0, 3, 1, 3), QItemSelectionModel::Select);
             view->selectionModel()->select(range(3, 3, rows - 1, 3), QItemSelectionModel::Select);
         }},
        {"everything but one cell",
         [&](QTableView *view) {
             view->selectAll();
             // Taking one cell out leaves the selection in several ranges around it, where C alone
             // is no longer complete.
             view->selectionModel()->select(range(4, 2, 4, 2), QItemSelectionModel::Deselect);
         }},
        {"Ctrl+A while the headers take no clicks",
         [](QTableView *view) {
             view->horizontalHeader()->setSectionsClickable(false);
             view->selectAll();
         }},
    };
    std::map<std::string, HeaderLook::Look> looks;
    for (const Case &c : cases) {
        for (QTableView *view : {static_cast<QTableView *>(&grid), &reference}) {
            // Undoes what the last case switches off and drops the earlier selection, so the cases
            // do not depend on their order.
            view->horizontalHeader()->setSectionsClickable(true);
            view->clearSelection();
            c.select(view);
        }
        QApplication::processEvents();
        const HeaderLook::Look drawn = gridLook.of(grid.horizontalHeader());
        // Both headers drawing nothing would compare equal, so all four sections have to be there.
        EXPECT_EQ(drawn.size(), 4u) << c.name;
        EXPECT_EQ(drawn, referenceLook.of(reference.horizontalHeader())) << c.name;
        looks[c.name] = drawn;
    }
    // The cases reach the states that tell a wholly selected column.
    const HeaderLook::Look &columnB = looks["column B"];
    ASSERT_EQ(columnB.size(), 4u);
    EXPECT_EQ(columnB.at(1).first & QStyle::State_Sunken, QStyle::State_Sunken);
    // The section of A is told that its right neighbour is selected, a state that depends on the
    // neighbour and not on A itself.
    EXPECT_EQ(columnB.at(0).second, QStyleOptionHeader::NextIsSelected);
    EXPECT_EQ(looks["everything but one cell"].at(2).first & QStyle::State_Sunken, 0);
}

// Columns of many rows are fitted one per turn while the grid is hidden,
// to the widths a fitting at once gives; a new model drops the rest.
TEST(GridColumns, FitInPartsToTheWidthsOfAFittingAtOnce)
{
    QStandardItemModel rows(1500, 4);
    for (int r = 0; r < rows.rowCount(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            // The widest cell of each column lies within the rows a
            // fitting reads, a wider one beyond them.
            const int length = r == 900 + c ? 30 + 5 * c : r == 1200 ? 80 : 3 + (r + c) % 7;
            rows.setItem(r, c, new QStandardItem(QString(length, QChar(u'a' + c))));
        }
    }
    rows.setItem(17, 2, new QStandardItem(QStringLiteral("one\ntwo\nthree lines, the longest")));
    rows.setHorizontalHeaderLabels({"A", "B", "A header wider than its cells", "D"});
    // A model with fewer rows than the header reads would not reach the case of a partial reading.
    ASSERT_GE(rows.rowCount(), QHeaderView(Qt::Horizontal).resizeContentsPrecision());
    MultilineDelegate multiline;
    CopyEnabledTableView atOnce, inParts;
    // Both grids get the same model, delegate and size, so a difference in width can come only
    // from the way of fitting.
    for (CopyEnabledTableView *grid : {&atOnce, &inParts}) {
        grid->setModel(&rows);
        grid->setItemDelegateForColumn(2, &multiline);
        grid->resize(600, 300);
        grid->show();
    }
    QApplication::processEvents();
    atOnce.resizeColumnsToContents();

    int done = 0;
    inParts.resizeColumnsToContentsInParts([&] {
        EXPECT_TRUE(inParts.isVisible()) << "shown before the caller hears of it";
        ++done;
    });
    // The call returns with the grid hidden and the work still to do; the callback has not run.
    EXPECT_FALSE(inParts.isVisible());
    EXPECT_EQ(done, 0);
    // Runs the event loop until the last column is done, since the parts are worked off in it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 60000));
    for (int c = 0; c < rows.columnCount(); ++c)
        EXPECT_EQ(inParts.columnWidth(c), atOnce.columnWidth(c)) << "column " << c;
    // Column 3 has the longer widest cell, 45 characters against 30, so equal widths would mean
    // that the contents were not measured.
    EXPECT_GT(atOnce.columnWidth(3), atOnce.columnWidth(0));

    // A new model before the last column: nothing more is done.
    QStandardItemModel other(1500, 4);
    inParts.resizeColumnsToContentsInParts([&] { ++done; });
    // Changing the model drops the fitting just asked for, together with its callback.
    inParts.setModel(&other);
    QStandardItemModel few(3, 4);
    inParts.setModel(&few);
    inParts.show();
    // Few rows are fitted at once.
    inParts.resizeColumnsToContentsInParts([&] { done += 10; });
    EXPECT_EQ(done, 11);
    // Two turns of the event loop give a callback that was not dropped the chance to run and be
    // noticed.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(done, 11);
}

// A result whose rows come after its grid is made: the headers fit and show
// meanwhile, and the columns take the first rows' widths before done.
TEST(GridColumns, AGridWithoutRowsYetFitsItsFirstRows)
{
    QStandardItemModel rows(0, 2);
    rows.setHorizontalHeaderLabels({"N", "LONGER_NOTE"});
    CopyEnabledTableView grid, reference;
    grid.setModel(&rows);
    grid.resize(600, 300);
    grid.hide();
    int done = 0;
    grid.resizeColumnsToContentsInParts([&] {
        // The callback runs before any widths are saved, so the caller finds an empty list.
        EXPECT_EQ(grid.savedColumnWidths(), QList<int>());
        ++done;
    });
    // The grid was hidden above and is visible right after the call, though no row has come yet.
    EXPECT_TRUE(grid.isVisible());
    QApplication::processEvents();
    EXPECT_EQ(done, 0);
    // The width that the label "N" alone asks for, kept to show below that the first row widened
    // the column.
    const int headerOnly = grid.columnWidth(0);

    rows.appendRow({new QStandardItem("1358024679"), new QStandardItem("a note of some length, and more")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 60000));
    // Set up after the first row is in, so that it measures the same contents as the waiting grid
    // did.
    reference.setModel(&rows);
    reference.show();
    reference.resizeColumnsToContents();
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(grid.columnWidth(c), reference.columnWidth(c)) << "column " << c;
    EXPECT_GT(grid.columnWidth(0), headerOnly);
    // Later rows leave the widths to the caller.
    rows.appendRow({new QStandardItem(QString(40, QLatin1Char('9'))), new QStandardItem("x")});
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(done, 1);

    // A new model before the rows come: nothing is done.
    QStandardItemModel empty(0, 2), other(0, 2);
    grid.setModel(&empty);
    grid.resizeColumnsToContentsInParts([&] { done += 10; });
    grid.setModel(&other);
    // Rows go into the abandoned model and into the new one, as a fitting still waiting on either
    // would now run and add its 10.
    empty.appendRow({new QStandardItem("1"), new QStandardItem("2")});
    other.appendRow({new QStandardItem("1"), new QStandardItem("2")});
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(done, 1);
}

// The text of the drag the grid started last; the platform ends drags at
// once here.
QString lastDrag(QObject *grid)
{
    // A drag is a child of the object it starts from, and children are listed in the order they
    // were added, so the last one is the newest.
    const QList<QDrag *> drags = grid->findChildren<QDrag *>();
    return drags.isEmpty() ? QString() : drags.last()->mimeData()->text();
}

TEST_F(Grid, AltDragsCarryTheSelectionOrAColumnName)
{
    auto grid = makeGrid();
    grid->selectAll();
    const QPoint cell = grid->visualRect(model.index(1, 1)).center();
    // A plain press would reduce the selection to this cell. With Alt held the nine cells stay
    // selected, ready to be dragged.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::AltModifier, cell);
    EXPECT_EQ(grid->selectionModel()->selectedIndexes().size(), 9);
    // Built by hand so that it carries the held left button and Alt. Thirty pixels are well beyond
    // Qt's usual distance for starting a drag.
    QMouseEvent move(QEvent::MouseMove, cell + QPoint(30, 0), grid->viewport()->mapToGlobal(cell + QPoint(30, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    EXPECT_EQ(lastDrag(grid.get()), "a0\tb0\tc0\na1\tb1\tc1\na2\tb2\tc2");
    const int drags = int(grid->findChildren<QDrag *>().size());
    // One drag per press.
    QApplication::sendEvent(grid->viewport(), &move);
    EXPECT_EQ(grid->findChildren<QDrag *>().size(), drags);

    // The press on the header lands in column C, and the drag carries that column's label, not the
    // cells that are still selected.
    const int third = grid->horizontalHeader()->sectionViewportPosition(2) + 5;
    QTest::mousePress(grid->horizontalHeader()->viewport(), Qt::LeftButton, Qt::AltModifier, QPoint(third, 5));
    QMouseEvent headerMove(QEvent::MouseMove, QPoint(third + 30, 5),
                           grid->horizontalHeader()->viewport()->mapToGlobal(QPoint(third + 30, 5)), Qt::NoButton,
                           Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(grid->horizontalHeader()->viewport(), &headerMove);
    EXPECT_EQ(lastDrag(grid.get()), "C");
}

TEST_F(Grid, TheTableWidgetCopiesAsTheGridWithoutPrettyPrinting)
{
    CopyEnabledTableWidget table(2, 2);
    table.setHorizontalHeaderLabels({"X", "SQL"});
    const QString sql = QStringLiteral("select a, b from t where x in (1, 2)");
    table.setItem(0, 0, new QTableWidgetItem(QStringLiteral("1")));
    table.setItem(0, 1, new QTableWidgetItem(sql));
    // The cell at row 1, column 1 never gets an item. It is copied as empty text, which leaves "2"
    // and a tab in the expected lines.
    table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("2")));
    PrettyPrintSQLDelegate pretty;
    table.setItemDelegateForColumn(1, &pretty);
    table.resize(300, 150);
    table.show();
    // Like cellPopup(), but for the table widget and at a fixed point near its top left corner.
    auto open = [&](const QString &choose) {
        return popup(
            [&] {
                const QPoint at(20, 10);
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
                QApplication::sendEvent(table.viewport(), &event);
            },
            choose);
    };
    // The entries of the grid up to "Results To Excel"; saving the table, column formats and
    // charts are not offered here.
    EXPECT_EQ(open(QString()), QStringList({"Resize To Fit", "-", "Copy Selected (off)",
                                            "Copy Selected (without headers) (off)", "Copy All",
                                            "Copy All (without headers)", "-", "Results To Excel"}));
    table.selectAll();
    open("Copy Selected");
    // The statement comes out as stored although a pretty-printing delegate is set, where the grid
    // would copy the printed form of a selection.
    EXPECT_EQ(clipboard(), "X\tSQL\n1\t" + sql + "\n2\t");
    open("Copy All (without headers)");
    EXPECT_EQ(clipboard(), "1\t" + sql + "\n2\t");
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "1\t" + sql + "\n2\t");
    // The delegate is destroyed before the table, so the column lets go of it first.
    table.setItemDelegateForColumn(1, nullptr);
}

} // namespace
