// The object tree of the console's fixture server with the privilege
// domains, the users, the groups with their members and the connectors
// loaded and expanded; and the groups of a server that holds two groups in
// each other, the one that would come below itself shown there as a leaf.
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QTreeWidget>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using qvcshots::waitUntil;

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

QTreeWidget *emptyTree(const QString &title, int height)
{
    auto *tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->resize(340, height);
    tree->setWindowTitle(title);
    return tree;
}

QWidget *adminTree()
{
    static qvcshots::FixtureServer server;
    QTreeWidget *tree = emptyTree(QStringLiteral("Privileges, users, groups and connectors"), 640);
    Metadata *root = server.start();
    if (!root)
        return tree;

    root->domains()->update();
    waitUntil([&] { return root->domains()->childCount() > 0; });
    root->privileges()->update();
    root->users()->loadUsers();
    if (root->connectors())
        root->connectors()->update();
    waitUntil([&] {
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

// AUDITORS and ANALYSTS hold each other, as an earlier server state may
// have left them (the server refuses such a membership now).
QWidget *groupCycleTree()
{
    static qvcshots::FixtureServer server;
    QTreeWidget *tree = emptyTree(QStringLiteral("Groups that hold each other"), 360);
    Metadata *root = server.start();
    if (!root)
        return tree;
    SQLProcessor *processor = server.database->executor()->processor();
    for (const char *statement :
         {"create group AUDITORS",
          "insert into SYS.OXA_GROUP_MEMBERS select G.ID, M.ID from SYS.OXA_USER G, SYS.OXA_USER M "
          "where G.NAME = 'AUDITORS' and M.NAME = 'ANALYSTS'",
          "insert into SYS.OXA_GROUP_MEMBERS select G.ID, M.ID from SYS.OXA_USER G, SYS.OXA_USER M "
          "where G.NAME = 'ANALYSTS' and M.NAME = 'AUDITORS'"})
        delete processor->execute(QString::fromLatin1(statement), nullptr, 0, nullptr, -1);
    root->users()->loadUsers();
    waitUntil([&] {
        DataItem *groups = root->usersAndGroups();
        return groups->childCount() > 1 && groups->child(0)->childCount() > 0 && groups->child(1)->childCount() > 0;
    });
    QTreeWidgetItem *groups = nodeFor(root->usersAndGroups());
    tree->addTopLevelItem(groups);
    tree->expandAll();
    return tree;
}

qvcshots::Scene groupCycleScene("object_tree_group_cycle", groupCycleTree);

} // namespace
