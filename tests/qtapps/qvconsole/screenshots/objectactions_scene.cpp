// The object tree's context menu on the console's fixture server: for one
// table with an image, and for a selection of two tables and a view.
#include <QApplication>
#include <QElapsedTimer>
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
#include "qtapps/qvconsole/meta/recording_callbacks.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

struct MenuServer
{
    std::unique_ptr<qvts::TestServerProcess> process;
    std::unique_ptr<qvtest::OdbcConfig> odbc;
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    Metadata *root = nullptr;
    Tables *sales = nullptr;
    DataItem *view = nullptr;
    metatest::RecordingCallbacks callbacks;
};

void waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The fixture's SALES tables and views, loaded once for both scenes.
MenuServer *menuServer()
{
    static MenuServer server;
    if (server.root)
        return &server;
    registerMetadataCreator();
    server.process = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--fixture", std::string(QV_SCENE_FIXTURES) + "/console/catalogue.sql"});
    if (!server.process->ok())
        return nullptr;
    server.odbc = std::make_unique<qvtest::OdbcConfig>();
    const char *home = getenv("HOME");
    const std::string keep = home ? home : "";
    server.odbc->install();
    setenv("HOME", keep.c_str(), 1);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &server.env);
    SQLSetEnvAttr(server.env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    server.database = new Database(&server.env);
    server.database->connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"),
                                     server.process->port, QStringLiteral("sys"), QStringLiteral("sys"));
    server.root = server.database->metadata(&server.callbacks);
    waitUntil([&] { return server.callbacks.calls.contains(QStringLiteral("status|")); });

    SimpleQueriedItem probe(server.root, nullptr, QStringLiteral("probe"), QStringLiteral("probe"),
                            QStringLiteral("select ID from SYS.OXA_SCHEMA where NAME = 'SALES'"));
    probe.updateAndWait();
    auto *schema = new Schema(server.root);
    schema->setId(probe.childCount() ? probe.child(0)->valueInt(0) : 0);
    schema->setName(QStringLiteral("SALES"));
    schema->setText(QStringLiteral("SALES"));
    server.root->schemas()->appendChild(schema);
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
    QList<DataItem *> shown = server->sales->childList();
    if (server->view)
        shown.append(server->view);
    for (DataItem *item : shown) {
        auto *node = new QTreeWidgetItem(QStringList(item->text()));
        node->setIcon(0, item->icon());
        if (!item->foreground().isEmpty())
            node->setForeground(0, QColor(item->foreground()));
        top->addChild(node);
        if (selected.contains(item->text())) {
            node->setSelected(true);
            selection.append(item);
        }
    }
    top->setExpanded(true);
    tree->setFixedSize(220, 200);
    layout->addWidget(tree, 0, Qt::AlignTop);

    auto *menu = new QMenu;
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
qvcshots::Scene mixedMenuScene("object_actions_mixed", [] {
    return menuScene({QStringLiteral("CUSTOMERS"), QStringLiteral("ARCHIVE"), QStringLiteral("NORTH_CUSTOMERS")});
});

} // namespace
