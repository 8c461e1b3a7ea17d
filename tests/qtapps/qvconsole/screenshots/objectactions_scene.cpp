// The object tree's context menu on the console's fixture server: for one
// table with an image, and for a selection of two tables and a view.
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QTreeWidget>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectactions.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_views.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using qvcshots::waitUntil;

// Shows a tree of SALES tables and one view beside the context menu that the metadata root offers
// for the selected ones. menuServer() starts the server and loads the items on first use, and
// keeps them in a static MenuServer. menuScene() then builds a fresh tree and menu from them for
// each scene, given the names to select.
struct MenuServer
{
    qvcshots::FixtureServer fixture;
    Metadata *root = nullptr;
    Tables *sales = nullptr;
    // Null when the views hold no NORTH_CUSTOMERS; the tree then shows the tables alone.
    DataItem *view = nullptr;
};

// The fixture's SALES tables and views, loaded once for both scenes.
MenuServer *menuServer()
{
    static MenuServer server;
    // A set root marks the work as done. After a failed start it is still null, so the next call
    // tries again.
    if (server.root)
        return &server;
    server.root = server.fixture.start();
    if (!server.root)
        return nullptr;

    SimpleQueriedItem probe(server.root, nullptr, QStringLiteral("probe"), QStringLiteral("probe"),
                            QStringLiteral("select ID from SYS.OXA_SCHEMA where NAME = 'SALES'"));
    // Blocks until the row is there, since the next lines read the id from it. Without a row the
    // id is 0.
    probe.updateAndWait();
    auto *schema = new Schema(server.root);
    schema->setId(probe.childCount() ? probe.child(0)->valueInt(0) : 0);
    schema->setName(QStringLiteral("SALES"));
    schema->setText(QStringLiteral("SALES"));
    server.root->schemas()->appendChild(schema);
    // Takes the schema's id when it is made, so the id must be set before this.
    server.sales = new Tables(server.root, schema->id());
    schema->appendChild(server.sales);
    server.sales->update();
    waitUntil([&] { return server.sales->childCount() > 0; });
    auto *views = new Views(server.root, schema->id());
    schema->appendChild(views);
    views->update();
    waitUntil([&] { return views->childCount() > 0; });
    for (DataItem *child : views->childList()) {
        if (child->name() == QLatin1String("NORTH_CUSTOMERS"))
            server.view = child;
    }
    return &server;
}

// The SALES tables and the view with the selection highlighted, and the
// menu the root offers for it beside them, drawn as the popup draws it.
QWidget *menuScene(const QStringList &selected)
{
    auto *scene = new QWidget;
    scene->setWindowTitle(QStringLiteral("Object actions"));
    auto *layout = new QHBoxLayout(scene);
    MenuServer *server = menuServer();
    if (!server)
        return scene;
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *top = new QTreeWidgetItem(QStringList(QStringLiteral("SALES")));
    tree->addTopLevelItem(top);
    QList<DataItem *> selection;
    // A copy of the list, so adding the view leaves the children of sales as they are.
    QList<DataItem *> shown = server->sales->childList();
    if (server->view)
        shown.append(server->view);
    for (DataItem *item : shown) {
        auto *node = new QTreeWidgetItem(QStringList(item->text()));
        node->setIcon(0, item->icon());
        if (!item->foreground().isEmpty())
            node->setForeground(0, QColor(item->foreground()));
        // The node must be in the tree before setSelected(), which does nothing on an item outside
        // a tree.
        top->addChild(node);
        // The same test fills the highlight and the list given to objectActions(), so picture and
        // menu agree. The list follows tree order, not the order of the names.
        if (selected.contains(item->text())) {
            node->setSelected(true);
            selection.append(item);
        }
    }
    top->setExpanded(true);
    tree->setFixedSize(220, 200);
    layout->addWidget(tree, 0, Qt::AlignTop);

    auto *menu = new QMenu;
    // A null entry in the list stands for a separator.
    for (ObjectAction *action : server->root->objectActions(selection)) {
        if (action)
            menu->addAction(action);
        else
            menu->addSeparator();
    }
    menu->setWindowFlags(Qt::Widget);
    layout->addWidget(menu, 0, Qt::AlignTop);
    return scene;
}

qvcshots::Scene tableMenuScene("object_actions_table", [] { return menuScene({QStringLiteral("CUSTOMERS")}); });
// The selection mixes tables and a view, so the root is asked for actions on items of two kinds at
// once.
qvcshots::Scene mixedMenuScene("object_actions_mixed", [] {
    return menuScene({QStringLiteral("CUSTOMERS"), QStringLiteral("ARCHIVE"), QStringLiteral("NORTH_CUSTOMERS")});
});

} // namespace
