// The server object views in a main window connected to the console's
// fixture server: a session and the sessions list, a plugin, the queue,
// connector and script environment lists, the queue inspector with both
// inner tabs and both dialogs, and the system and schema inspectors with
// both inner tabs.
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/inspect/qvc_queueobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_sessionobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_systemobjectview.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

namespace serverviews_scene {

using qvcshots::waitUntil;

// Starts a main window on a fixture server for each scene, opens one entry of the object tree by
// its path and returns the window or a dialog for the picture. showObject does the opening for all
// but the plain sessions list, and objectView, diskInfo and the remaining scenes go on from its
// result to choose a tab, select a row or make a dialog. Where a picture depends on loaded data,
// the scene waits for that data before it selects or expands anything.
void settleViews()
{
    qvcshots::settle(1200);
}

// Stays allocated when the scene function returns, since the runner shows and grabs the widget
// after that and the fixture must still be there. The runner deletes the widget it was given after
// the grab.
struct Shown
{
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
    // Stays null when the fixture has no root, so users test it or pass it through qobject_cast,
    // which gives null for null.
    QTabWidget *view = nullptr;
};

// Opens the entry at path (empty: the connection itself) by a double click.
Shown *showObject(const QStringList &path)
{
    // Runs again for each scene made in the same process, so it has to tolerate repeated calls.
    registerInspectorViews();
    auto *made = new Shown;
    made->window = made->fixture.startWindow();
    if (!made->fixture.root)
        return made;
    DatabaseView *dbView = made->window->databaseView();
    made->view = qvcshots::openByPath(dbView, dbView->objectTree(made->fixture.database), path);
    settleViews();
    return made;
}

// tab is an index into the opened view; 0 leaves the tab the view opened with instead of forcing
// the first.
QWidget *objectView(const QStringList &path, int tab = 0)
{
    Shown *made = showObject(path);
    if (made->view && tab > 0)
        made->view->setCurrentIndex(tab);
    // showObject has settled once already; this second round is for a tab chosen just above.
    settleViews();
    return made->window;
}

qvcshots::Scene session("serverviews_session", [] { return objectView({"Sessions", "DAVE (session 9001)"}); });
qvcshots::Scene sessions("serverviews_sessions", [] {
    Shown *made = showObject({"Sessions"});
    if (auto *view = qobject_cast<SessionsObjectView *>(made->view)) {
        // Waits for at least two rows, so that the selection falls on a filled list.
        waitUntil([&] { return view->grid()->rowCount() > 1; });
        view->grid()->selectRow(0);
    }
    return static_cast<QWidget *>(made->window);
});
// The plain list that a server older than 7.9.2 gives a user other than
// sys: eight columns.
qvcshots::Scene sessionsPlain("serverviews_sessions_plain", [] {
    registerInspectorViews();
    auto *made = new Shown;
    // The user, password and switches have to be set before startWindow. showObject starts the
    // window itself, which is why this scene repeats its steps.
    made->fixture.user = QStringLiteral("FRED");
    made->fixture.password = QStringLiteral("fred");
    made->fixture.windowSwitches = {"--user", "FRED:fred", "--user-version", "FRED:70901"};
    made->window = made->fixture.startWindow();
    if (!made->fixture.root)
        return static_cast<QWidget *>(made->window);
    DatabaseView *dbView = made->window->databaseView();
    made->view = qvcshots::openByPath(dbView, dbView->objectTree(made->fixture.database), {"Sessions"});
    if (auto *view = qobject_cast<SessionsObjectView *>(made->view)) {
        waitUntil([&] { return view->grid()->rowCount() > 1; });
        view->grid()->selectRow(0);
    }
    settleViews();
    return static_cast<QWidget *>(made->window);
});
qvcshots::Scene plugin("serverviews_plugin", [] { return objectView({"Plugins", "GEO"}); });
qvcshots::Scene queues("serverviews_queues", [] { return objectView({"Queues"}); });
qvcshots::Scene connectors("serverviews_connectors", [] { return objectView({"Connectors"}); });
qvcshots::Scene scriptEnvs("serverviews_scriptenvs", [] { return objectView({"ScriptEnvs"}); });

// Null both when nothing was opened and when the view is of another type, so one test covers both.
QueueObjectView *queueView(Shown *made)
{
    return qobject_cast<QueueObjectView *>(made->view);
}

qvcshots::Scene queueJobs("serverviews_queue_jobs", [] {
    Shown *made = showObject({"Queues", "batch"});
    if (QueueObjectView *view = queueView(made))
        view->jobs()->selectRow(0);
    return static_cast<QWidget *>(made->window);
});
qvcshots::Scene queueUsers("serverviews_queue_users", [] {
    Shown *made = showObject({"Queues", "interactive"});
    if (QueueObjectView *view = queueView(made))
        view->innerTabWidget()->setCurrentIndex(1);
    settleViews();
    return static_cast<QWidget *>(made->window);
});
qvcshots::Scene queueBefore("serverviews_queue_before_dialog", [] {
    Shown *made = showObject({"Queues", "batch"});
    QueueObjectView *view = queueView(made);
    if (!view)
        return static_cast<QWidget *>(made->window);
    // Second row, second column, as both count from zero. With fewer than two rows item() gives
    // null and the dialog gets an empty text.
    QTableWidgetItem *job = view->jobs()->item(1, 1);
    auto *dialog = new QueueSelectBeforeDialog(job ? job->text() : QString(), view->jobs(), made->window);
    return static_cast<QWidget *>(dialog);
});
qvcshots::Scene queuePriority("serverviews_queue_priority_dialog", [] {
    Shown *made = showObject({"Users", "DAVE"});
    DataItemTree *tree = made->window->databaseView()->objectTree(made->fixture.database);
    // The user is not looked up by name: this relies on the opening by path having left DAVE as
    // the tree's current item.
    QTreeWidgetItem *current = tree->currentItem();
    // The static_cast requires the tree to hold DataItemTreeItem entries only, while the
    // dynamic_cast checks the data item. With no current entry, or one without metadata, the
    // dialog is given null.
    auto *user = current ? dynamic_cast<DataItemWithMetadata *>(static_cast<DataItemTreeItem *>(current)->dataItem())
                         : nullptr;
    auto *dialog = new ChangePriorityDialog(user, made->window);
    return static_cast<QWidget *>(dialog);
});

QWidget *diskInfo(const QStringList &path, int inner)
{
    Shown *made = showObject(path);
    if (auto *view = qobject_cast<DiskInfoObjectView *>(made->view)) {
        view->diskInfo()->setCurrentIndex(inner);
        // A filled slabs field is the sign that the figures have arrived. expandAll reaches only
        // entries already in the tree, so it has to come after this wait.
        waitUntil([&] { return view->currentSlabsField() && !view->currentSlabsField()->text().isEmpty(); });
        view->distributionTree()->expandAll();
    }
    settleViews();
    return made->window;
}

qvcshots::Scene systemDisk("serverviews_system_distribution", [] { return diskInfo({}, 0); });
qvcshots::Scene systemSlabs("serverviews_system_slabs", [] { return diskInfo({}, 1); });
qvcshots::Scene schemaDisk("serverviews_schema_distribution", [] { return diskInfo({"Schemas", "SALES"}, 0); });
qvcshots::Scene schemaSlabs("serverviews_schema_slabs", [] { return diskInfo({"Schemas", "SALES"}, 1); });

} // namespace serverviews_scene
