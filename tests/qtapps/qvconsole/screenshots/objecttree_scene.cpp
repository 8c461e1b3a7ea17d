// The object tree of the console's fixture server, as the root builds it,
// with the system collections refreshed and expanded.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeWidget>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/recording_callbacks.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

// The server and the connection stay for the life of the program.
struct FixtureServer
{
    std::unique_ptr<qvts::TestServerProcess> process;
    std::unique_ptr<qvtest::OdbcConfig> odbc;
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    metatest::RecordingCallbacks callbacks;
};

FixtureServer &fixtureServer()
{
    static FixtureServer server;
    return server;
}

void waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QTreeWidgetItem *treeItem(DataItem *item)
{
    auto *node = new QTreeWidgetItem(QStringList(item->text()));
    node->setIcon(0, item->icon());
    for (DataItem *child : item->childList())
        node->addChild(treeItem(child));
    return node;
}

QWidget *objectTree()
{
    registerMetadataCreator();
    FixtureServer &server = fixtureServer();
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->resize(340, 330);
    server.process = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--fixture", std::string(QV_SCENE_FIXTURES) + "/console/catalogue.sql"});
    if (!server.process->ok())
        return tree;
    server.odbc = std::make_unique<qvtest::OdbcConfig>();
    // The ODBC files go to their own folder; the console's settings stay.
    const char *home = getenv("HOME");
    const std::string keep = home ? home : "";
    server.odbc->install();
    setenv("HOME", keep.c_str(), 1);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &server.env);
    SQLSetEnvAttr(server.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    server.database = new Database(&server.env);
    server.database->connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"),
                                     server.process->port, QStringLiteral("sys"), QStringLiteral("sys"));
    Metadata *root = server.database->metadata(&server.callbacks);
    waitUntil([&] { return server.callbacks.calls.contains(QStringLiteral("status|")); });

    SecClasses *classes = root->secClasses(true);
    if (root->plugins())
        root->plugins()->update();
    root->sessions()->update();
    if (root->queues())
        root->queues()->updateAndWait();
    waitUntil([&] {
        return classes->childCount() > 0 && root->sessions()->childCount() > 0 &&
               (!root->plugins() || root->plugins()->childCount() > 0);
    });

    QTreeWidgetItem *top = treeItem(root);
    tree->addTopLevelItem(top);
    top->setExpanded(true);
    for (int i = 0; i < top->childCount(); ++i) {
        const QString text = top->child(i)->text(0);
        top->child(i)->setExpanded(text == QLatin1String("Security Classes") || text == QLatin1String("Plugins") ||
                                   text == QLatin1String("Sessions") || text == QLatin1String("Queues"));
    }
    tree->setWindowTitle(QStringLiteral("Object tree"));
    return tree;
}

qvcshots::Scene objectTreeScene("object_tree_system", objectTree);

} // namespace
