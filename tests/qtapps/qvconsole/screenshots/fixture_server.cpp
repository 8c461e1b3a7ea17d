/*
 * Starts a test server on the console's catalogue, connects to it over ODBC and, if wanted, puts
 * the connection into a new main window. startWindow is the full path: it prepares HOME, calls
 * start for the server and connection, then showIn to hand the connection to the window. Answers
 * from the server arrive through the Qt event loop, so the free helpers turn that loop by hand
 * until a condition holds or a time has passed. None of them reports a timeout as an error;
 * callers must test what they get back.
 */
#include "qtapps/qvconsole/screenshots/fixture_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTimer>
#include <QTemporaryDir>

#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"

namespace qvcshots {

Metadata *FixtureServer::start(const std::vector<std::string> &switches)
{
    registerMetadataCreator();
    // The caller's switches follow the fixture option.
    std::vector<std::string> all{"--fixture", std::string(QV_SCENE_FIXTURES) + "/console/catalogue.sql"};
    all.insert(all.end(), switches.begin(), switches.end());
    process = std::make_unique<qvts::TestServerProcess>(all);
    // Leaving here keeps database null as well, which callers use as the sign that there is no
    // connection.
    if (!process->ok())
        return nullptr;
    odbc = std::make_unique<qvtest::OdbcConfig>();
    // The ODBC files go to their own folder; the console's settings stay.
    const char *home = getenv("HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // environment is changed; install() changes HOME, and the next line puts it back.
    const std::string keep = home ? home : "";
    odbc->install();
    setenv("HOME", keep.c_str(), 1);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version declared on the environment before a connection is allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    database = new Database(&env);
    database->connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"), process->port, user,
                              password);
    Metadata *root = database->metadata(&callbacks);
    // The recorded "status|" call marks the end of the connection's set-up. If it does not come
    // within ten seconds, the root is returned all the same.
    waitUntil([&] { return callbacks.calls.contains(QStringLiteral("status|")); });
    return root;
}

MainWindow *FixtureServer::startWindow()
{
    // Static, so all windows of the process share one folder, which is removed at exit. It must be
    // set before start(), which saves and restores the HOME it finds.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    root = start(windowSwitches);
    QvApplication::instance();
    auto *window = new MainWindow;
    window->resize(1200, 760);
    if (!root)
        return window;
    showIn(window);
    window->show();
    // Runs after show(), so the window is painted while the root's outstanding work counts down to
    // zero.
    waitUntil([&] { return root->hooverCount() == 0; });
    return window;
}

void FixtureServer::showIn(MainWindow *window)
{
    window->databaseView()->addDatabase(database);
    // The scenes connect by address, where the dialog names a data source.
    if (ConnectionInfo *info = database->connectionInfo())
        window->setServerInfo(info->dataSourceName.isEmpty() ? database->serverName() : info->dataSourceName,
                              info->dbmsVersion, info->patchLevel,
                              info->driverVersion.section(QLatin1Char(' '), 0, 0));
}

// The condition is tested first, so one that already holds returns without handling a single
// event. It is called again after each turn of at most about 20 ms and should be cheap.
void waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QTreeWidgetItem *expandChild(QTreeWidgetItem *parent, const QString &text)
{
    return dbviewtest::expandEntry(parent, text);
}

void settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QTabWidget *openByPath(DatabaseView *dbView, DataItemTree *tree, const QStringList &path)
{
    QTreeWidgetItem *entry = tree->topLevelItem(0);
    // Each entry is expanded before its child is looked for, since children may load only then.
    // For {"Schemas", "SALES"} the connection and Schemas are expanded and SALES is
    // double-clicked, not expanded.
    for (const QString &step : path) {
        entry->setExpanded(true);
        QTreeWidgetItem *next = nullptr;
        waitUntil([&] {
            // The search stops at the first child with the text, so of two equal names the upper
            // one is taken.
            for (int i = 0; i < entry->childCount() && !next; ++i)
                next = entry->child(i)->text(0) == step ? entry->child(i) : nullptr;
            return next != nullptr;
        });
        if (!next)
            return nullptr;
        entry = next;
    }
    tree->setCurrentItem(entry);
    emit tree->doubleClicked(tree->indexFromItem(entry));
    return qobject_cast<QTabWidget *>(dbView->objectViewStack()->currentWidget());
}

QMenu *menuOpenedBy(const std::function<void()> &open)
{
    QMenu *shown = nullptr;
    QTimer closer;
    // open() blocks in the menu's own loop, and this timer fires inside that loop every 20 ms.
    // Closing the menu ends the loop and lets open() return.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (shown) {
            // Stopped before closing, so that a later tick can't overwrite shown with null.
            closer.stop();
            shown->close();
        }
    });
    closer.start(20);
    open();
    closer.stop();
    return shown;
}

} // namespace qvcshots
