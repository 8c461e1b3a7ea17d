// The object tree of the console's fixture server, as the root builds it,
// with the system collections refreshed and expanded.
#include <QApplication>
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
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using qvcshots::waitUntil;

// The server and the connection stay for the life of the program.
qvcshots::FixtureServer &fixtureServer()
{
    static qvcshots::FixtureServer server;
    return server;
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
    qvcshots::FixtureServer &server = fixtureServer();
    if (server.database)
        return server.database->metadata();
    return server.start();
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
    tree->resize(360, 560);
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
