// The inspectors in a main window connected to the console's fixture
// server: each of the seven tabs of a view's inspector, each of the ten
// tabs of a table's with every RAM / Disk sub-tab and the slabs dialog in
// both forms, the Columns tab of a table in editing mode with the type
// editor open and with its SQL shown, the storage tabs, and the column,
// connector, script environment and external script inspectors.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QStackedWidget>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"
#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"
#include "qtapps/qvconsole/inspect/qvc_storagetabs.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

using qvcshots::openByPath;
using qvcshots::settle;
using qvcshots::waitUntil;

struct Inspected
{
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    // The inspector that the double click opened, owned by the window. Null when the server did
    // not start, an entry of the path did not come, or what opened is no tab widget.
    QTabWidget *view = nullptr;
};

// The common start of nearly all scenes here: a server and window of its own, then the object at
// path opened from the tree. The inspector views are registered first, as opening an object needs
// them. Callers must test view before using it; window is set in every case.
Inspected *inspect(const QStringList &path)
{
    registerInspectorViews();
    auto *made = new Inspected;
    made->window = made->fixture.startWindow();
    if (!made->fixture.root)
        return made;
    DatabaseView *dbView = made->window->databaseView();
    made->view = openByPath(dbView, dbView->objectTree(made->fixture.database), path);
    return made;
}

// A tab of the view's inspector, brought to the front and filled.
QWidget *viewTab(const QString &title)
{
    Inspected *made = inspect({"Schemas", "SALES", "Views", "NORTH_CUSTOMERS"});
    if (!made->view)
        return made->window;
    // Tabs are found by their title. If none matches, the tab that was in front stays there and is
    // what gets shown.
    for (int i = 0; i < made->view->count(); ++i) {
        if (made->view->tabText(i) == title)
            made->view->setCurrentIndex(i);
    }
    // Done before the wait below, which expects rows in the grid. The box is ticked only on a tab
    // that has one.
    if (auto *content = qobject_cast<ContentTabWidget *>(made->view->currentWidget()); content && content->checkBox())
        content->checkBox()->setChecked(true);
    auto *tab = qobject_cast<TabWidget *>(made->view->currentWidget());
    // A tab without a grid is done at once; one with a grid needs a model with at least one row.
    // An empty result therefore costs the full ten seconds, as does a page that is no TabWidget.
    waitUntil([&] { return tab && (!tab->grid() || (tab->grid()->model() && tab->grid()->model()->rowCount() > 0)); });
    settle();
    return made->window;
}

// The string has to equal the tab's title exactly, blanks included: "RowCount" would not find "Row
// Count".
qvcshots::Scene viewInfo("inspect_view_info", [] { return viewTab("Info"); });
qvcshots::Scene viewColumns("inspect_view_columns", [] { return viewTab("Columns"); });
qvcshots::Scene viewContent("inspect_view_content", [] { return viewTab("Content"); });
qvcshots::Scene viewRowCount("inspect_view_rowcount", [] { return viewTab("Row Count"); });
qvcshots::Scene viewPrivileges("inspect_view_privileges", [] { return viewTab("Privileges"); });
qvcshots::Scene viewDependencies("inspect_view_dependencies", [] { return viewTab("Dependencies"); });
qvcshots::Scene viewCreateText("inspect_view_createtext", [] { return viewTab("Create Text"); });

// Both ways out are cast to QWidget * because a lambda without a stated return type needs the same
// type in each return. The order matters: the columns must be loaded before editing is switched
// on, and the editor is opened only after that has settled.
qvcshots::Scene tableColumnsEditing("inspect_table_columns_editing", [] {
    Inspected *made = inspect({"Schemas", "SALES", "Tables", "ORDERS"});
    if (!made->view)
        return static_cast<QWidget *>(made->window);
    made->view->setCurrentIndex(1);
    auto *columns = qobject_cast<ColumnsTabWidget *>(made->view->currentWidget());
    if (!columns)
        return static_cast<QWidget *>(made->window);
    // ORDERS has five columns, one row each. The last of them is edited below, so a partly filled
    // model would not do.
    waitUntil([&] { return columns->tableModel() && columns->tableModel()->rowCount() == 5; });
    columns->editCheck()->setChecked(true);
    settle();
    // The type of NOTE, a VARCHAR: its family is offered.
    QModelIndex note = columns->grid()->model()->index(4, 1);
    // Row 4 is the fifth and last column of the table, and column 1 of the grid holds the type.
    // The cell is made current and then opened, which leaves its editor showing in the picture.
    columns->grid()->setCurrentIndex(note);
    columns->grid()->edit(note);
    return static_cast<QWidget *>(made->window);
});

// A tab of the inspector at path, brought to the front and settled.
template <typename Tab>
Tab *shownTab(Inspected *made, const QString &title)
{
    // Lets callers pass on the result of inspect() untested: no inspector gives null, just as a
    // tab of another type does. The function does not wait for the tab's data; that is left to the
    // caller, who knows what to expect.
    if (!made->view)
        return nullptr;
    for (int i = 0; i < made->view->count(); ++i) {
        if (made->view->tabText(i) == title)
            made->view->setCurrentIndex(i);
    }
    return qobject_cast<Tab *>(made->view->currentWidget());
}

// The Columns tab of SALES.ARCHIVE with two renames and a longer DATA,
// and the box that "View SQL" shows for them.
qvcshots::Scene tableColumnsViewSql("inspect_table_columns_viewsql", [] {
    Inspected *made = inspect({"Schemas", "SALES", "Tables", "ARCHIVE"});
    auto *columns = shownTab<ColumnsTabWidget>(made, "Columns");
    if (!columns)
        return static_cast<QWidget *>(made->window);
    waitUntil([&] { return columns->tableModel() && columns->tableModel()->rowCount() == 2; });
    columns->editCheck()->setChecked(true);
    settle();
    // The edits go through the grid's model with the edit role, as typing into the cells would, so
    // the tab records them as changes to the table.
    QAbstractItemModel *grid = columns->grid()->model();
    grid->setData(grid->index(0, 0), "archive_id", Qt::EditRole);
    // Row 1 is the table's second column. Its length is raised to 400 here and in the type text of
    // the next line, so that the two cells agree.
    grid->setData(grid->index(1, 4), "400", Qt::EditRole);
    grid->setData(grid->index(1, 1), "VARCHAR(400)", Qt::EditRole);
    settle();
    // Only the text of the statements is shown; the scene does not run them. The box belongs to
    // the window and is returned instead of being run with exec(), which would wait for an answer.
    auto *box = new QMessageBox(QMessageBox::Information, "SQL to change table",
                                columns->buildAlterStatements().preview(), QMessageBox::Ok, made->window);
    box->setWindowModality(Qt::NonModal);
    return static_cast<QWidget *>(box);
});

qvcshots::Scene tableCompressedMaps("inspect_table_compressed_maps", [] {
    Inspected *made = inspect({"Schemas", "SALES", "Tables", "CUSTOMERS"});
    auto *maps = shownTab<CompressedDataMapWidget>(made, "Compressed Data Maps");
    // One row for each of the three columns of CUSTOMERS. When the tab is missing the wait is
    // skipped and the picture shows the window as it is.
    if (maps)
        waitUntil([&] { return maps->tableModel() && maps->tableModel()->rowCount() == 3; });
    settle();
    return static_cast<QWidget *>(made->window);
});

// Needs no server: the table's name and columns are passed in directly. ID and NAME are ticked and
// REGION is not, so both states can be seen.
qvcshots::Scene compressedIndexDialog("inspect_compressed_index_dialog", [] {
    auto *dialog = new CompressedIndexDialog(0, "\"SALES\".\"CUSTOMERS\"", {"ID", "NAME", "REGION"});
    dialog->columnTable()->item(0, 0)->setCheckState(Qt::Checked);
    // Typed into the cell beside ID only; the one beside NAME keeps what the dialog put there.
    dialog->columnTable()->item(0, 1)->setText("8");
    dialog->columnTable()->item(1, 0)->setCheckState(Qt::Checked);
    return static_cast<QWidget *>(dialog);
});

qvcshots::Scene tableExternal("inspect_table_external", [] {
    Inspected *made = inspect({"Schemas", "STOCK", "Tables", "SUPPLIERS"});
    auto *external = shownTab<ExternalTableTabWidget>(made, "External Table");
    // The connector's name arrives with the object's details, so a filled field shows that they
    // have loaded.
    if (external)
        waitUntil([&] { return !external->connectorField()->text().isEmpty(); });
    settle();
    return static_cast<QWidget *>(made->window);
});

// For objects whose inspector offers no simple sign of being filled. An empty tab leaves the
// inspector on the page it opened with.
QWidget *objectScene(const QStringList &path, const QString &tab)
{
    Inspected *made = inspect(path);
    // Asked for as a plain QWidget, so a page of any type will do; only the switch to the tab
    // matters and the result is dropped.
    if (made->view && !tab.isEmpty())
        shownTab<QWidget>(made, tab);
    // Twice the default 800 ms, about 1.6 seconds in all, for answers that set off further
    // requests.
    settle();
    settle();
    return made->window;
}

// The path goes one step past the table, so the table is expanded on the way and its column NAME
// is what gets opened.
qvcshots::Scene columnInspector("inspect_column", [] {
    return objectScene({"Schemas", "SALES", "Tables", "CUSTOMERS", "NAME"}, {});
});
qvcshots::Scene connectorInspector("inspect_connector", [] { return objectScene({"Connectors", "FILES"}, {}); });
qvcshots::Scene scriptEnvInspector("inspect_scriptenv", [] { return objectScene({"ScriptEnvs", "PYTHON"}, {}); });
qvcshots::Scene extScriptScript("inspect_extscript_script", [] {
    return objectScene({"Schemas", "SALES", "ExtScripts", "SCORE"}, "Script");
});
qvcshots::Scene extScriptReceives("inspect_extscript_receives", [] {
    return objectScene({"Schemas", "SALES", "ExtScripts", "SCORE"}, "Receives Columns");
});

// ---------------------------------------------------------------- the table inspector

// Trees are shown opened, as a user reads them.
void expandTrees(QWidget *widget)
{
    // Searches all levels below the widget. Items added later may come closed, so this has to be
    // called once the trees are filled.
    for (QTreeWidget *tree : widget->findChildren<QTreeWidget *>())
        tree->expandAll();
}

// Picks the tab by position, not by title as viewTab does. After the switch there is no test for
// the data, only two fixed waits, and the trees are expanded last.
QWidget *tableTab(const QString &name, int index)
{
    Inspected *made = inspect({"Schemas", "SALES", "Tables", name});
    if (!made->view)
        return made->window;
    made->view->setCurrentIndex(index);
    settle();
    settle();
    expandTrees(made->view->currentWidget());
    return made->window;
}

// The numbers follow the order of the tabs in the table inspector. A tab inserted among them would
// shift the later ones and leave these scenes showing the wrong page under their names.
qvcshots::Scene tableInfo("inspect_table_tab_info", [] { return tableTab("PRODUCTS", 0); });
qvcshots::Scene tableColumns("inspect_table_tab_columns", [] { return tableTab("PRODUCTS", 1); });
qvcshots::Scene tableContent("inspect_table_tab_content", [] { return tableTab("PRODUCTS", 2); });
qvcshots::Scene tableRowCount("inspect_table_tab_rowcount", [] { return tableTab("PRODUCTS", 3); });
qvcshots::Scene tableKeys("inspect_table_tab_keys", [] { return tableTab("PRODUCTS", 4); });
qvcshots::Scene tablePrivileges("inspect_table_tab_privileges", [] { return tableTab("PRODUCTS", 5); });
qvcshots::Scene tableDependencies("inspect_table_tab_dependencies", [] { return tableTab("CUSTOMERS", 6); });
qvcshots::Scene tableCreateText("inspect_table_tab_createtext", [] { return tableTab("PRODUCTS", 7); });
qvcshots::Scene tableRamDisk("inspect_table_tab_ramdisk", [] { return tableTab("ORDERS", 8); });
qvcshots::Scene tableMaps("inspect_table_tab_compressedmaps", [] { return tableTab("CUSTOMERS", 9); });

QWidget *ramDiskSubTab(int index, const char *table = "CUSTOMERS")
{
    Inspected *made = inspect({"Schemas", "SALES", "Tables", table});
    auto *ramDisk = shownTab<RamDiskTabWidget>(made, "RAM / Disk");
    if (!ramDisk)
        return made->window;
    // The sub-tabs may be added after the tab itself is shown. Index 4, for example, can be
    // selected only once there are five of them.
    waitUntil([&] { return ramDisk->detailsTabs()->count() > index; });
    ramDisk->detailsTabs()->setCurrentIndex(index);
    settle();
    settle();
    // Given the whole RAM / Disk tab, so trees outside the chosen sub-tab are opened too.
    expandTrees(ramDisk);
    return made->window;
}

qvcshots::Scene ramDiskSlabs("inspect_table_ramdisk_slabs", [] { return ramDiskSubTab(0); });
qvcshots::Scene ramDiskUsage("inspect_table_ramdisk_ramusage", [] { return ramDiskSubTab(1); });
// ORDERS: integers, a decimal, a date and a varchar side by side.
qvcshots::Scene ramDiskAlignment("inspect_table_ramdisk_alignment", [] { return ramDiskSubTab(2, "ORDERS"); });
qvcshots::Scene ramDiskOptimization("inspect_table_ramdisk_optimization", [] { return ramDiskSubTab(3, "ORDERS"); });
qvcshots::Scene ramDiskDistribution("inspect_table_ramdisk_diskdistribution", [] { return ramDiskSubTab(4); });

// SALES.CUSTOMERS follows its schema's default with a slab added and one
// dropped: the main form, and the picker form of its add list.
QWidget *slabsScene(bool picker)
{
    Inspected *made = inspect({"Schemas", "SALES", "Tables", "CUSTOMERS"});
    auto *view = qobject_cast<TableView *>(made->view);
    // Each step passes a null on: no inspector gives no view, and no view gives no table. One test
    // below then covers them all and falls back to the plain window.
    auto *table = view ? dynamic_cast<Table *>(view->displayedItem()) : nullptr;
    if (!table || !table->metadata())
        return made->window;
    SlabsItem *slabs = table->metadata()->diskSlabsItem();
    // Asked for before settle(), as is the item above, so that whatever loading they start can
    // finish before a dialog is built on them.
    table->metadata()->slabUsageItem();
    settle();
    // One class serves both forms, and the first argument chooses between them: the slabs item
    // makes the picker, the table makes the main form.
    QDialog *dialog = picker ? new SlabsDialog(slabs, {3}, "Select add slabs for table \"SALES\".\"CUSTOMERS\".",
                                               made->window, {})
                             : new SlabsDialog(table, made->window, {});
    // Like the message box above, the dialog is handed back without exec(), so nothing waits here
    // for it to be closed. The settle() after this gives its contents time to load.
    dialog->setWindowModality(Qt::NonModal);
    settle();
    return static_cast<QWidget *>(dialog);
}

qvcshots::Scene slabsDialog("inspect_slabs_dialog", [] { return slabsScene(false); });
qvcshots::Scene slabsPicker("inspect_slabs_picker", [] { return slabsScene(true); });

} // namespace
