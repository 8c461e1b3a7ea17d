// The object tree of the console's fixture server with the privilege
// domains, the users, the groups with their members and the connectors
// loaded and expanded.
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/meta/recording_callbacks.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "server/testserver_process.h"
#include "support/odbc_fixture.h"

namespace {

struct AdminServer
{
    std::unique_ptr<qvts::TestServerProcess> process;
    std::unique_ptr<qvtest::OdbcConfig> odbc;
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    metatest::RecordingCallbacks callbacks;
};

void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The item as the tree draws it: text, icon, colour and tooltip.
QTreeWidgetItem *nodeFor(DataItem *item)
{
    auto *node = new QTreeWidgetItem(QStringList(item->text()));
    node->setIcon(0, item->icon());
    if (!item->foreground().isEmpty())
        node->setForeground(0, QBrush(QColor(item->foreground())));
    node->setToolTip(0, item->toolTip());
    for (DataItem *child : item->childList())
        node->addChild(nodeFor(child));
    return node;
}

QWidget *adminTree()
{
    static AdminServer server;
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->resize(340, 640);
    tree->setWindowTitle(QStringLiteral("Privileges, users, groups and connectors"));
    server.process = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--fixture", std::string(QV_SCENE_FIXTURES) + "/console/catalogue.sql"});
    if (!server.process->ok())
        return tree;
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
    Metadata *root = server.database->metadata(&server.callbacks);
    waitFor([&] { return server.callbacks.calls.contains(QStringLiteral("status|")); });

    root->domains()->update();
    waitFor([&] { return root->domains()->childCount() > 0; });
    root->privileges()->update();
    root->users()->loadUsers();
    if (root->connectors())
        root->connectors()->update();
    waitFor([&] {
        DataItem *groups = root->usersAndGroups();
        return root->privileges()->property(QStringLiteral("hasPrivileges")) == valueTrue &&
               groups->childCount() > 0 && groups->child(0)->childCount() > 0 &&
               (!root->connectors() || root->connectors()->childCount() > 0);
    });

    QTreeWidgetItem *top = nodeFor(root);
    tree->addTopLevelItem(top);
    top->setExpanded(true);
    for (int i = 0; i < top->childCount(); ++i) {
        QTreeWidgetItem *folder = top->child(i);
        const QString text = folder->text(0);
        const bool open = text == QLatin1String("Privileges") || text == QLatin1String("Users") ||
                          text == QLatin1String("Groups") || text == QLatin1String("Connectors");
        folder->setExpanded(open);
        if (text == QLatin1String("Groups")) {
            for (int g = 0; g < folder->childCount(); ++g)
                folder->child(g)->setExpanded(true);
        }
    }
    return tree;
}

qvcshots::Scene adminTreeScene("object_tree_admin", adminTree);

} // namespace
