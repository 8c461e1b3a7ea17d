// Macros of the user's folder in a main window connected to the console's
// fixture server: the View menu with a macro's submenu path opened, and a
// table's context menu ending in two macro entries; a report macro's tab
// beside the object tree.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using qvcshots::expandChild;
using qvcshots::waitUntil;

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

struct Connected
{
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    DataItemTree *tree = nullptr;
    QTreeWidgetItem *tables = nullptr;
};

// A window with the scene's macros in the user's folder, connected, with
// SALES's tables expanded.
Connected *connectedWindow()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    registerMacros();
    QDir().mkpath(MacroManager::userMacroFolder());
    for (const auto &file : macroFiles) {
        QFile out(MacroManager::userMacroFolder() + QLatin1Char('/') + QLatin1String(file[0]));
        if (out.open(QIODevice::WriteOnly))
            out.write(file[1]);
    }
    auto *made = new Connected;
    Metadata *root = made->fixture.start();
    QvApplication::instance();
    made->window = new MainWindow;
    made->window->resize(1000, 640);
    made->window->refreshMacroActions();
    if (!root)
        return made;
    DatabaseView *view = made->window->databaseView();
    view->addDatabase(made->fixture.database);
    made->window->show();
    waitUntil([&] { return root->hooverCount() == 0; });
    made->tree = view->objectTree(made->fixture.database);
    QTreeWidgetItem *schemas = expandChild(made->tree->topLevelItem(0), QStringLiteral("Schemas"));
    QTreeWidgetItem *sales = schemas ? expandChild(schemas, QStringLiteral("SALES")) : nullptr;
    made->tables = sales ? expandChild(sales, QStringLiteral("Tables")) : nullptr;
    if (made->tables)
        waitUntil([&] { return made->tables->childCount() >= 3; });
    return made;
}

// A menu drawn as a plain widget inside the scene.
QMenu *asWidget(QMenu *menu, QWidget *scene)
{
    menu->setParent(scene);
    menu->setWindowFlags(Qt::Widget);
    menu->show();
    return menu;
}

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
    for (QMenu *each : connected->window->findChildren<QMenu *>()) {
        if (each->title() == QLatin1String("&View"))
            view = each;
    }
    if (!view)
        return scene;
    emit view->aboutToShow();
    QMenu *reports = submenu(view, QStringLiteral("Reports"));
    QMenu *disk = reports ? submenu(reports, QStringLiteral("Disk")) : nullptr;
    layout->addWidget(asWidget(view, scene), 0, Qt::AlignTop);
    if (reports)
        layout->addWidget(asWidget(reports, scene), 0, Qt::AlignTop);
    if (disk)
        layout->addWidget(asWidget(disk, scene), 0, Qt::AlignTop);
    layout->addStretch(1);
    scene->resize(560, 220);
    return scene;
});

qvcshots::Scene contextMenu("macros_table_context_menu", [] {
    Connected *connected = connectedWindow();
    auto *scene = new QWidget;
    auto *layout = new QHBoxLayout(scene);
    if (!connected->tables || connected->tables->childCount() < 2)
        return scene;
    DataItemTree *tree = connected->tree;
    QTreeWidgetItem *entry = nullptr;
    for (int i = 0; i < connected->tables->childCount(); ++i) {
        if (connected->tables->child(i)->text(0) == QLatin1String("CUSTOMERS"))
            entry = connected->tables->child(i);
    }
    tree->clearSelection();
    if (entry) {
        entry->setSelected(true);
        tree->scrollToItem(entry);
    }
    QMenu *shown = qvcshots::menuOpenedBy([&] {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), tree->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(tree->viewport(), &event);
    });
    // A picture of the tree: the database view keeps the tree itself.
    tree->resize(260, 380);
    auto *treePicture = new QLabel;
    treePicture->setPixmap(tree->grab());
    layout->addWidget(treePicture, 0, Qt::AlignTop);
    if (shown)
        layout->addWidget(asWidget(shown, scene), 0, Qt::AlignTop);
    layout->addStretch(1);
    scene->resize(620, 420);
    return scene;
});

// The controls of reports come later: each widget shows as its blue
// placeholder, laid out as the file asks.
const char reportMacro[] =
    "<qv7macro type=\"objectaction\"><menu>Reports</menu><actiontext>Customer report</actiontext>"
    "<report id=\"rep\">"
    "<widget type=\"label\" id=\"title\" row=\"0\" column=\"0\" colspan=\"2\" minheight=\"30\"/>"
    "<widget type=\"chart\" id=\"chart\" row=\"1\" column=\"0\" minwidth=\"220\" minheight=\"200\"/>"
    "<widget type=\"table\" id=\"table\" row=\"1\" column=\"1\" minwidth=\"220\" minheight=\"200\"/>"
    "<widget type=\"button\" id=\"refresh\" row=\"2\" column=\"1\" width=\"90\" height=\"28\"/>"
    "</report></qv7macro>";

qvcshots::Scene reportTab("macros_report_tab", [] {
    Connected *connected = connectedWindow();
    QWidget *window = connected->window;
    QFile out(MacroManager::userMacroFolder() + QStringLiteral("/report.xml"));
    if (!out.open(QIODevice::WriteOnly))
        return window;
    out.write(reportMacro);
    out.close();
    for (Macro *macro : QvApplication::instance()->macroManager()->objectActionMacros({})) {
        if (macro->actionText() == QLatin1String("Customer report"))
            connected->window->databaseView()->macroActionTriggered(macro->action());
    }
    QApplication::processEvents();
    return window;
});

} // namespace
