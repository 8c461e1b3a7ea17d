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
#include "qtapps/qvconsole/meta/qvc_schemas.h"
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
    if (!item->foreground().isEmpty())
        node->setForeground(0, QColor(item->foreground()));
    node->setToolTip(0, item->toolTip());
    // A leaf's rows are its details, not tree items.
    if (item->isLeaf())
        return node;
    for (DataItem *child : item->childList())
        node->addChild(treeItem(child));
    return node;
}

// The root of a connection to the fixture server, made once for every scene
// of the program; null when the server did not start.
Metadata *fixtureRoot()
{
    registerMetadataCreator();
    FixtureServer &server = fixtureServer();
    if (server.database)
        return server.database->metadata();
    server.process = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--fixture", std::string(QV_SCENE_FIXTURES) + "/console/catalogue.sql"});
    if (!server.process->ok())
        return nullptr;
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
    return root;
}

QWidget *objectTree()
{
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->resize(340, 330);
    Metadata *root = fixtureRoot();
    if (!root)
        return tree;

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

// A schema's part of the tree after the bulk load: coloured tables, views
// (one invalidated, one imaged), the columns of a table and an external
// script with its columns.
QWidget *schemaTree()
{
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->resize(360, 470);
    Metadata *root = fixtureRoot();
    if (!root)
        return tree;
    Schemas *schemas = root->schemas();
    waitUntil([&] { return schemas->childCount() > 0; });
    schemas->loadObjects();
    schemas->loadExtScripts();
    schemas->loadFragmentingPredicates();
    waitUntil([&] { return root->hooverCount() == 0; });
    // The invalidated view has no columns, so only the views list shows it.
    for (DataItem *child : schemas->childList()) {
        if (auto *schema = qobject_cast<Schema *>(child); schema && schema->views())
            schema->views()->update();
    }
    waitUntil([&] {
        for (DataItem *child : schemas->childList()) {
            if (child->text() == QLatin1String("STOCK"))
                return static_cast<Schema *>(child)->views()->childCount() >= 2;
        }
        return false;
    });
    QApplication::processEvents();

    for (const char *name : {"SALES", "STOCK"}) {
        Schema *schema = nullptr;
        for (DataItem *child : schemas->childList()) {
            if (child->text() == QLatin1String(name))
                schema = qobject_cast<Schema *>(child);
        }
        if (!schema)
            continue;
        auto *top = new QTreeWidgetItem(QStringList(schema->text()));
        top->setIcon(0, schema->icon());
        tree->addTopLevelItem(top);
        top->setExpanded(true);
        // The collections; the schema's direct objects repeat them.
        for (DataItem *collection : {schema->tables(), schema->views(), schema->extScripts()}) {
            if (!collection || collection->childCount() == 0)
                continue;
            QTreeWidgetItem *node = treeItem(collection);
            top->addChild(node);
            node->setExpanded(true);
            for (int i = 0; i < node->childCount(); ++i) {
                const QString text = node->child(i)->text(0);
                node->child(i)->setExpanded(text == QLatin1String("SCORE") ||
                                            (QLatin1String(name) == QLatin1String("SALES") &&
                                             text == QLatin1String("ORDERS")));
            }
        }
    }
    tree->setWindowTitle(QStringLiteral("Schemas"));
    return tree;
}

qvcshots::Scene schemaTreeScene("object_tree_schema", schemaTree);

} // namespace
