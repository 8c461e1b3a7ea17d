// The table inspector in a main window connected to the console's fixture
// server: each of the ten tabs of a table, every sub-tab of its RAM / Disk
// tab, and the slab dialog in its main and picker forms.
#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"
#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace tableinspect_scene_detail {

using qvcshots::waitUntil;

// Runs the event loop for a fixed 1.2 seconds, handing it slices of up to 20 ms, so that queued
// events and late answers reach the widgets before they are pictured. It checks no condition, so a
// caller that needs a certain widget or item must wait for that separately.
void settleTable()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1200)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What openTable() hands to the scenes. The scenes return only a widget and never delete this
// object, so the fixture server stays alive behind the window after the scene function has ended.
// A null view means that the inspector was not reached, while the window can still be pictured.
struct Opened
{
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    TableView *view = nullptr;
};

// schema.name's inspector, opened by a double click in the object tree.
Opened *openTable(const QString &schema, const QString &name)
{
    registerInspectorViews();
    // On the heap because the window goes on using the fixture after this function and its caller
    // have returned.
    auto *made = new Opened;
    made->window = made->fixture.startWindow();
    // Without a connection there is no tree to walk, so view stays null and the callers fall back
    // to the bare window.
    if (!made->fixture.root)
        return made;
    DatabaseView *dbView = made->window->databaseView();
    DataItemTree *tree = dbView->objectTree(made->fixture.database);
    QTreeWidgetItem *entry = tree->topLevelItem(0);
    // Four steps down from the first top-level entry, for example Schemas, SALES, Tables,
    // CUSTOMERS. Each step is matched by the exact text of column 0 among the direct children of
    // the entry found before.
    for (const QString &step : {QStringLiteral("Schemas"), schema, QStringLiteral("Tables"), name}) {
        // Expanded before the search, so that children which appear only after an expansion can
        // still be found while the wait runs.
        entry->setExpanded(true);
        QTreeWidgetItem *next = nullptr;
        waitUntil([&] {
            // Stops at the first match, since a set next ends the loop; children with another text
            // leave it null.
            for (int i = 0; i < entry->childCount() && !next; ++i)
                next = entry->child(i)->text(0) == step ? entry->child(i) : nullptr;
            return next != nullptr;
        });
        // The wait can end without a match, and then the walk gives up with view still null.
        if (!next)
            return made;
        entry = next;
    }
    tree->setCurrentItem(entry);
    // The signal is emitted by hand in place of a real mouse event, with the index of the table's
    // own entry, as the tree would send it.
    emit tree->doubleClicked(tree->indexFromItem(entry));
    // The cast gives null when the page in front is no TableView, so view doubles as the sign that
    // the double click opened the inspector.
    made->view = qobject_cast<TableView *>(dbView->objectViewStack()->currentWidget());
    return made;
}

// Trees are shown opened, as a user reads them.
void expandTrees(QWidget *widget)
{
    for (QTreeWidget *tree : widget->findChildren<QTreeWidget *>())
        tree->expandAll();
}

// The tab is chosen before the wait, so that whatever it loads on being shown has time to arrive.
// The trees are expanded only afterwards, because expandAll() opens just the items that exist at
// that moment.
QWidget *tableTab(const QString &name, int index)
{
    Opened *made = openTable(QStringLiteral("SALES"), name);
    if (made->view)
        made->view->setCurrentIndex(index);
    settleTable();
    if (made->view)
        expandTrees(made->view->currentWidget());
    return made->window;
}

// Works inside the inspector's tab 8, the RAM / Disk tab, and picks the sub-tab with the given
// index, counted from 0.
QWidget *ramDiskSubTab(int index)
{
    Opened *made = openTable(QStringLiteral("SALES"), QStringLiteral("CUSTOMERS"));
    if (!made->view)
        return made->window;
    made->view->setCurrentIndex(8);
    auto *ramDisk = qobject_cast<RamDiskTabWidget *>(made->view->currentWidget());
    if (ramDisk) {
        // The sub-tabs may not be there at once. Index 4, for example, can be selected only when
        // at least five exist.
        waitUntil([&] { return ramDisk->detailsTabs()->count() > index; });
        ramDisk->detailsTabs()->setCurrentIndex(index);
    }
    // Two rounds give the sub-tab at least 2.4 seconds before its trees are expanded.
    settleTable();
    settleTable();
    if (ramDisk)
        expandTrees(ramDisk);
    return made->window;
}

} // namespace tableinspect_scene_detail

namespace {

using namespace tableinspect_scene_detail;

// The number is the position of the tab in the inspector, from 0 to 9, so a change in the tab
// order must be followed here. The scene names don't take part in the choice.
qvcshots::Scene tab0("inspect_table_tab_info", [] { return tableTab("PRODUCTS", 0); });
qvcshots::Scene tab1("inspect_table_tab_columns", [] { return tableTab("PRODUCTS", 1); });
qvcshots::Scene tab2("inspect_table_tab_content", [] { return tableTab("PRODUCTS", 2); });
qvcshots::Scene tab3("inspect_table_tab_rowcount", [] { return tableTab("PRODUCTS", 3); });
qvcshots::Scene tab4("inspect_table_tab_keys", [] { return tableTab("PRODUCTS", 4); });
qvcshots::Scene tab5("inspect_table_tab_privileges", [] { return tableTab("PRODUCTS", 5); });
qvcshots::Scene tab6("inspect_table_tab_dependencies", [] { return tableTab("CUSTOMERS", 6); });
qvcshots::Scene tab7("inspect_table_tab_createtext", [] { return tableTab("PRODUCTS", 7); });
qvcshots::Scene tab8("inspect_table_tab_ramdisk", [] { return tableTab("ORDERS", 8); });
qvcshots::Scene tab9("inspect_table_tab_compressedmaps", [] { return tableTab("CUSTOMERS", 9); });

qvcshots::Scene sub0("inspect_table_ramdisk_slabs", [] { return ramDiskSubTab(0); });
qvcshots::Scene sub1("inspect_table_ramdisk_ramusage", [] { return ramDiskSubTab(1); });
qvcshots::Scene sub2("inspect_table_ramdisk_alignment", [] { return ramDiskSubTab(2); });
qvcshots::Scene sub3("inspect_table_ramdisk_optimization", [] { return ramDiskSubTab(3); });
qvcshots::Scene sub4("inspect_table_ramdisk_diskdistribution", [] { return ramDiskSubTab(4); });

// The main form for SALES.CUSTOMERS (its schema's default with a slab
// added and one dropped), and the picker form for its add list.
qvcshots::Scene slabsDialog("inspect_slabs_dialog", [] {
    Opened *made = openTable(QStringLiteral("SALES"), QStringLiteral("CUSTOMERS"));
    if (!made->view)
        return static_cast<QWidget *>(made->window);
    auto *table = dynamic_cast<Table *>(made->view->displayedItem());
    Metadata *root = table->metadata();
    // Both items are asked for ahead of the dialog and their results dropped; the wait below gives
    // anything these calls set going time to finish before the dialog is built.
    root->diskSlabsItem();
    root->slabUsageItem();
    settleTable();
    auto *dialog = new SlabsDialog(table, made->window, {});
    // Set before the dialog is shown, so that it doesn't block input to the main window behind it.
    dialog->setWindowModality(Qt::NonModal);
    settleTable();
    return static_cast<QWidget *>(dialog);
});

qvcshots::Scene slabsPicker("inspect_slabs_picker", [] {
    Opened *made = openTable(QStringLiteral("SALES"), QStringLiteral("CUSTOMERS"));
    if (!made->view)
        return static_cast<QWidget *>(made->window);
    auto *table = dynamic_cast<Table *>(made->view->displayedItem());
    // The picker is built from the slabs item itself, not from the table as the main form is.
    SlabsItem *slabs = table->metadata()->diskSlabsItem();
    settleTable();
    auto *dialog = new SlabsDialog(slabs, {3}, "Select add slabs for table \"SALES\".\"CUSTOMERS\".", made->window, {});
    dialog->setWindowModality(Qt::NonModal);
    return static_cast<QWidget *>(dialog);
});

} // namespace
