// Macros of the user's folder in a main window connected to the console's
// fixture server: the View menu with a macro's submenu path opened, and a
// table's context menu ending in two macro entries; a report macro's tab
// beside the object tree, a report of every control and container, a
// dockable macro's dock beside the object tree, and the example report that
// macros/examples ships.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrochart.h"
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

using qvcshots::expandChild;
using qvcshots::waitUntil;

// Builds main windows connected to a fixture server, with macro files in a temporary home folder,
// and registers scenes that return a widget to be pictured. connectedWindow() does the shared
// set-up and hands its result to a scene as a Connected, whose tree pointers may be null. The menu
// scenes lift menus out of that window into a bare widget, while the report and dock scenes call
// triggerMacro() to write one more macro file and open it by its action text. Rows arrive from the
// server after the call that asks for them, so scenes that show rows wait for them first.
const char *const macroFiles[][2] = {
    {"disk.xml", "<qv7macro type=\"objectaction\"><name>Slab usage of the server</name>"
                 "<menu>Reports/Disk</menu><actiontext>Slab usage</actiontext></qv7macro>"},
    {"tables.xml", "<qv7macro type=\"objectaction\"><menu>Reports/Disk</menu><actiontext>Table sizes</actiontext>"
                   "</qv7macro>"},
    {"rows.xml", "<qv7macro type=\"objectaction\"><name>Counts the rows of the selected tables</name>"
                 "<actiontext>Count rows</actiontext><objects><object objectname=\"table\"/></objects></qv7macro>"},
    {"describe.xml", "<qv7macro type=\"objectaction\"><actiontext>Describe table</actiontext>"
                     "<requiredtableaccess table=\"SALES.ORDERS\"/>"
                     "<objects><object objectname=\"table\" option=\"1\"/></objects></qv7macro>"},
};

// Holds the fixture by value, so the server lives as long as this struct does. When the server
// does not start, window is still set but tree and tables stay null.
struct Connected
{
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    DataItemTree *tree = nullptr;
    // Null as well when one step of the path Schemas, SALES, Tables is not found.
    QTreeWidgetItem *tables = nullptr;
};

// A window with the scene's macros in the user's folder, connected, with
// SALES's tables expanded.
Connected *connectedWindow()
{
    // Static, so the folder outlasts this call and is removed at program exit. A second call in
    // the same process gets the same folder, with the macro files written earlier still in it.
    static QTemporaryDir home;
    // Comes before the macro folder is asked for and the window is made, so that paths taken from
    // HOME lead into the temporary folder.
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    registerMacros();
    QDir().mkpath(MacroManager::userMacroFolder());
    // The first string of a pair is the file name, the second its XML. The file closes at the end
    // of its pass, so its text is on disk before refreshMacroActions() runs below. A file that
    // cannot be opened is left out.
    for (const auto &file : macroFiles) {
        QFile out(MacroManager::userMacroFolder() + QLatin1Char('/') + QLatin1String(file[0]));
        if (out.open(QIODevice::WriteOnly))
            out.write(file[1]);
    }
    // On the heap, because the server and window must outlive this function: the scene uses them
    // after it returns.
    auto *made = new Connected;
    Metadata *root = made->fixture.start();
    QvApplication::instance();
    made->window = new MainWindow;
    made->window->resize(1000, 640);
    made->window->refreshMacroActions();
    // The check comes only after the window is made, so a failed start still gives the scenes a
    // window of 1000 by 640 with its macro actions refreshed.
    if (!root)
        return made;
    DatabaseView *view = made->window->databaseView();
    made->fixture.showIn(made->window);
    made->window->show();
    // The tree is not walked before the root's hooverCount() is back to 0.
    waitUntil([&] { return root->hooverCount() == 0; });
    made->tree = view->objectTree(made->fixture.database);
    // Opens one level at a time, and a level that is not found ends the walk with tables left
    // null.
    QTreeWidgetItem *schemas = expandChild(made->tree->topLevelItem(0), QStringLiteral("Schemas"));
    QTreeWidgetItem *sales = schemas ? expandChild(schemas, QStringLiteral("SALES")) : nullptr;
    made->tables = sales ? expandChild(sales, QStringLiteral("Tables")) : nullptr;
    // The tables come in after the node is expanded. The result of the wait is not used here, so
    // contextMenu checks the child count itself.
    if (made->tables)
        waitUntil([&] { return made->tables->childCount() >= 3; });
    return made;
}

// A menu drawn as a plain widget inside the scene.
QMenu *asWidget(QMenu *menu, QWidget *scene)
{
    // The scene becomes the menu's owner and deletes it with itself. Reparenting and changing
    // window flags both hide a widget, so show() has to come last. Without the Qt::Widget flag the
    // menu would remain a popup window instead of taking its place in the layout.
    menu->setParent(scene);
    menu->setWindowFlags(Qt::Widget);
    menu->show();
    return menu;
}

// Looks only at the menu's own entries, so a nested path takes one call per level. The title must
// match exactly, including any ampersand that marks a shortcut key. Gives null when there is no
// such submenu.
QMenu *submenu(QMenu *in, const QString &title)
{
    for (QAction *action : in->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

qvcshots::Scene viewMenu("macros_view_menu", [] {
    Connected *connected = connectedWindow();
    auto *scene = new QWidget;
    auto *layout = new QHBoxLayout(scene);
    QMenu *view = nullptr;
    // The search goes through the whole window, and the title is compared with its ampersand. If
    // several menus match, the last one is taken.
    for (QMenu *each : connected->window->findChildren<QMenu *>()) {
        if (each->title() == QLatin1String("&View"))
            view = each;
    }
    if (!view)
        return scene;
    // The menu never pops up here, so the signal is sent by hand. Whatever is connected to it has
    // then run before Reports is looked up.
    emit view->aboutToShow();
    // The path Reports/Disk in disk.xml and tables.xml stands for two nested menus. Both are
    // looked up before the first menu is moved into the scene.
    QMenu *reports = submenu(view, QStringLiteral("Reports"));
    QMenu *disk = reports ? submenu(reports, QStringLiteral("Disk")) : nullptr;
    layout->addWidget(asWidget(view, scene), 0, Qt::AlignTop);
    if (reports)
        layout->addWidget(asWidget(reports, scene), 0, Qt::AlignTop);
    if (disk)
        layout->addWidget(asWidget(disk, scene), 0, Qt::AlignTop);
    // The stretch takes the spare width, so the menus stand together at the left.
    layout->addStretch(1);
    scene->resize(560, 220);
    return scene;
});

qvcshots::Scene contextMenu("macros_table_context_menu", [] {
    Connected *connected = connectedWindow();
    auto *scene = new QWidget;
    auto *layout = new QHBoxLayout(scene);
    // tables is set only after tree, so this check covers both pointers.
    if (!connected->tables || connected->tables->childCount() < 2)
        return scene;
    DataItemTree *tree = connected->tree;
    QTreeWidgetItem *entry = nullptr;
    for (int i = 0; i < connected->tables->childCount(); ++i) {
        if (connected->tables->child(i)->text(0) == QLatin1String("CUSTOMERS"))
            entry = connected->tables->child(i);
    }
    // Leaves CUSTOMERS as the one selected item, whatever was selected before, so the menu is
    // opened for a single table.
    tree->clearSelection();
    if (entry) {
        entry->setSelected(true);
        tree->scrollToItem(entry);
    }
    // The callback sends the event and menuOpenedBy() hands back the menu that came of it. The
    // event goes to the viewport, where a scroll area receives its context menu events, and
    // carries the same point in viewport and in screen coordinates.
    QMenu *shown = qvcshots::menuOpenedBy([&] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), tree->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(tree->viewport(), &event);
    });
    // A picture of the tree: the database view keeps the tree itself.
    tree->resize(260, 380);
    // Grabbed after the resize, so the picture is 260 by 380 in widget units and shows the
    // selection and scroll position set above.
    auto *treePicture = new QLabel;
    treePicture->setPixmap(tree->grab());
    layout->addWidget(treePicture, 0, Qt::AlignTop);
    if (shown)
        layout->addWidget(asWidget(shown, scene), 0, Qt::AlignTop);
    layout->addStretch(1);
    scene->resize(620, 420);
    return scene;
});

// The title spans both columns of row 0, the chart and table share row 1, and the button sits
// under the table. No widget has a data element, so reportTab does not wait for rows.
const char reportMacro[] =
    "<qv7macro type=\"objectaction\"><menu>Reports</menu><actiontext>Customer report</actiontext>"
    "<report id=\"rep\">"
    "<widget type=\"label\" id=\"title\" row=\"0\" column=\"0\" colspan=\"2\" minheight=\"30\">Customers</widget>"
    "<widget type=\"chart\" id=\"chart\" row=\"1\" column=\"0\" minwidth=\"220\" minheight=\"200\"/>"
    "<widget type=\"table\" id=\"table\" row=\"1\" column=\"1\" minwidth=\"220\" minheight=\"200\"/>"
    "<widget type=\"button\" id=\"refresh\" row=\"2\" column=\"1\" width=\"90\" height=\"28\">Refresh</widget>"
    "</report></qv7macro>";

// Opens the macro of that action text from the user's folder as the
// database view does when its action is triggered.
void triggerMacro(Connected *connected, const char *fileName, const char *text, const QString &actionText)
{
    // An existing file of that name is overwritten. When the file cannot be opened nothing is
    // triggered, and the scene shows the window without the macro.
    QFile out(MacroManager::userMacroFolder() + QLatin1Char('/') + QLatin1String(fileName));
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(text);
    // Flushes the text to disk before the macro manager is asked; otherwise it could still sit in
    // the buffer while the file is read.
    out.close();
    // The empty list means no object is selected. Every macro with a matching text is triggered,
    // so an action text must be unique among the macros in the folder.
    for (Macro *macro : QvApplication::instance()->macroManager()->objectActionMacros({})) {
        if (macro->actionText() == actionText)
            connected->window->databaseView()->macroActionTriggered(macro->action());
    }
}

// Waits until the report's combo box of that id has its entries from the server.
void waitForEntries(MacroReportView *report, const char *id)
{
    // A null report, an unknown id or a widget of another type all give null, and the function
    // then returns without waiting.
    auto *box = report ? qobject_cast<QComboBox *>(report->findWidget(QLatin1String(id), nullptr)) : nullptr;
    if (box)
        waitUntil([&] { return box->count() > 0; });
}

qvcshots::Scene reportTab("macros_report_tab", [] {
    Connected *connected = connectedWindow();
    triggerMacro(connected, "report.xml", reportMacro, QStringLiteral("Customer report"));
    QApplication::processEvents();
    return connected->window;
});

// Every control and container of a report, filled from the fixture server.
const char controlsMacro[] =
    "<qv7macro type=\"objectaction\"><menu>Reports</menu><actiontext>Customer overview</actiontext>"
    "<report id=\"rep\">"
    "<widget type=\"label\" row=\"0\" column=\"0\" style=\"font-weight: bold; font-size: 14px\">Customer overview"
    "</widget>"
    "<widget type=\"hbox\" row=\"0\" column=\"1\"><widget type=\"label\">Server:</widget><widget type=\"server\"/>"
    "<widget type=\"label\">User:</widget><widget type=\"username\"/><widget type=\"stretch\"/></widget>"
    "<widget type=\"groupbox\" title=\"Filter\" row=\"1\" column=\"0\"><widget type=\"grid\">"
    "<widget type=\"label\" row=\"0\" column=\"0\">Customer</widget>"
    "<widget type=\"combobox\" id=\"customer\" row=\"0\" column=\"1\" col=\"1\">"
    "<data>select ID, NAME from SALES.CUSTOMERS order by ID</data>"
    "<onactivated target=\"chosen\" property=\"text\"/></widget>"
    "<widget type=\"label\" row=\"1\" column=\"0\">Since</widget>"
    "<widget type=\"lineedit\" row=\"1\" column=\"1\" value=\"2024-01-01\"><validator type=\"date\"/></widget>"
    "<widget type=\"label\" row=\"2\" column=\"0\">Code</widget>"
    "<widget type=\"lineedit\" row=\"2\" column=\"1\" value=\"AB12\">"
    "<validator type=\"regexp\" regexp=\"[A-Z]{2}\\d+\"/></widget>"
    "</widget></widget>"
    "<widget type=\"groupbox\" title=\"Options\" row=\"1\" column=\"1\"><widget type=\"vbox\">"
    "<widget type=\"checkbox\" checked=\"yes\">Include archived orders</widget>"
    "<widget type=\"hbox\"><widget type=\"radiobutton\" selected=\"yes\">By name</widget>"
    "<widget type=\"radiobutton\">By number</widget><widget type=\"stretch\"/></widget>"
    "<widget type=\"hbox\"><widget type=\"label\">Rows:</widget>"
    "<widget type=\"slider\" id=\"rows\" horizontal=\"yes\" minimum=\"1\" maximum=\"50\" tickposition=\"below\" "
    "tickinterval=\"5\" stretch=\"1\"><onvaluechanged target=\"rowcount\" property=\"text\"/></widget>"
    "<widget type=\"label\" id=\"rowcount\" minwidth=\"24\">1</widget></widget>"
    "</widget></widget>"
    "<widget type=\"label\" id=\"chosen\" row=\"2\" column=\"0\">No customer chosen</widget>"
    "<widget type=\"hbox\" row=\"2\" column=\"1\"><widget type=\"stretch\"/>"
    "<widget type=\"button\" width=\"90\">Refresh<onclick target=\"chosen\" property=\"text\" value=\"Refreshed\"/>"
    "</widget></widget>"
    "<widget type=\"chart\" row=\"3\" column=\"0\" colspan=\"2\" minheight=\"30\"/>"
    "</report></qv7macro>";

qvcshots::Scene controlsReport("macros_controls_report", [] {
    Connected *connected = connectedWindow();
    triggerMacro(connected, "overview.xml", controlsMacro, QStringLiteral("Customer overview"));
    // The macro just triggered should have made its report the current tab; any other widget there
    // gives null, which the steps below accept.
    auto *report = qobject_cast<MacroReportView *>(connected->window->databaseView()->currentWidget());
    waitForEntries(report, "customer");
    // The slider runs from 1 to 50, so 20 is kept as it is. The macro's onvaluechanged ties it to
    // the text of rowcount, the label that starts at 1.
    if (auto *rows = report ? qobject_cast<QSlider *>(report->findWidget(QStringLiteral("rows"), nullptr)) : nullptr)
        rows->setValue(20);
    QApplication::processEvents();
    return connected->window;
});

// A dockable macro with a script: its dock stands beside the object tree.
const char dockMacro[] =
    "<qv7macro type=\"objectaction\"><menu>Monitors</menu><actiontext>Load monitor</actiontext>"
    "<script>select 1 from SALES.CUSTOMERS where ID = 1;</script>"
    "<dockable><report>"
    "<widget type=\"label\" row=\"0\" column=\"0\" style=\"font-weight: bold\">Customers</widget>"
    "<widget type=\"combobox\" id=\"who\" row=\"1\" column=\"0\" col=\"1\">"
    "<data>select ID, NAME from SALES.CUSTOMERS order by ID</data></widget>"
    "<widget type=\"checkbox\" row=\"2\" column=\"0\" checked=\"yes\">Follow selection</widget>"
    "<widget type=\"slider\" row=\"3\" column=\"0\" horizontal=\"yes\" maximum=\"10\" tickposition=\"below\"/>"
    "<widget type=\"vbox\" row=\"4\" column=\"0\"><widget type=\"stretch\"/></widget>"
    "</report></dockable></qv7macro>";

qvcshots::Scene dockableView("macros_dockable_view", [] {
    Connected *connected = connectedWindow();
    triggerMacro(connected, "dock.xml", dockMacro, QStringLiteral("Load monitor"));
    // The dock is found by its object name, which is the macro's action text.
    auto *dock = connected->window->findChild<MacroDockableView *>(QStringLiteral("Load monitor"));
    waitForEntries(dock ? dock->reportView() : nullptr, "who");
    // Room for the whole report under the object tree.
    MainWindow *window = connected->window;
    window->resize(1000, 760);
    // Systems and the macro's dock are sized in one call, because they share the height in the
    // ratio 260 to 300. Without a dock the first branch is skipped and Systems keeps its size.
    for (QDockWidget *each : window->findChildren<QDockWidget *>()) {
        if (each->windowTitle() == QLatin1String("Systems") && dock)
            window->resizeDocks({each, dock}, {260, 300}, Qt::Vertical);
        else if (each->windowTitle() == QLatin1String("Query History"))
            window->resizeDocks({each}, {120}, Qt::Vertical);
    }
    QApplication::processEvents();
    return connected->window;
});

// The example macro as a user opens it from View > Examples, read from the
// source tree, once its table and chart hold the region's rows.
qvcshots::Scene exampleReport("macros_example_report", [] {
    Connected *connected = connectedWindow();
    QFile example(QStringLiteral(QV_SCENE_MACRO_EXAMPLES "/orders_by_region.xml"));
    // Without the example file the scene is the plain connected window. The casts give the
    // lambda's returns one common type.
    if (!example.open(QIODevice::ReadOnly))
        return static_cast<QWidget *>(connected->window);
    // The byte array is a temporary that lives until the call ends, long enough for triggerMacro()
    // to write its text out.
    triggerMacro(connected, "orders_by_region.xml", example.readAll().constData(), QStringLiteral("Orders by region"));
    auto *report = qobject_cast<MacroReportView *>(connected->window->databaseView()->currentWidget());
    auto *table = report ? qobject_cast<MacroTableWidget *>(report->findWidget(QStringLiteral("orders"), nullptr))
                         : nullptr;
    auto *chart = report ? qobject_cast<MacroChartWidget *>(report->findWidget(QStringLiteral("amounts"), nullptr))
                         : nullptr;
    if (table && chart)
        waitUntil([&] {
            // The grid may have no model at first, so that is tested before its rows are counted.
            // Table and chart fill separately: both must reach 2 rows, and the chart must also
            // have an item for its first row.
            return table->grid()->model() && table->grid()->model()->rowCount() == 2 &&
                   chart->chartModel()->rowCount() == 2 && chart->rowItem(0);
        });
    // Room for the whole report beside the object tree.
    MainWindow *window = connected->window;
    window->resize(1240, 820);
    for (QDockWidget *each : window->findChildren<QDockWidget *>()) {
        if (each->windowTitle() == QLatin1String("Query History"))
            window->resizeDocks({each}, {110}, Qt::Vertical);
    }
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

} // namespace
