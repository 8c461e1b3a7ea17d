// The object tree widget follows its items: children that come and go, text
// changes, deleted items, and items with two parents.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"

namespace {

DataItem *item(const char *text, DataItem *parent = nullptr)
{
    auto *made = new DataItem;
    made->setText(text);
    if (parent)
        parent->appendChild(made);
    return made;
}

// The tree as text: "a(b,c)" for an entry with children.
QString shape(QTreeWidgetItem *entry)
{
    QString text = entry->text(0);
    if (entry->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < entry->childCount(); ++i)
            children << shape(entry->child(i));
        text += "(" + children.join(",") + ")";
    }
    return text;
}

QString shape(QTreeWidget &tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << shape(tree.topLevelItem(i));
    return top.join(",");
}

TEST(DataItemTreeTest, MirrorsChildrenAsTheyComeAndGo)
{
    DataItem *root = item("root");
    DataItem *tables = item("Tables", root);
    item("T1", tables);
    DataItemTree shown(root, true, true);
    DataItemTree hidden(root, false, false);
    EXPECT_EQ(shape(shown), "root(Tables(T1))");
    EXPECT_TRUE(shown.topLevelItem(0)->isExpanded());
    EXPECT_EQ(shape(hidden), "Tables(T1)");
    EXPECT_EQ(shown.rootItem(), root);

    DataItem *views = item("Views", root);
    DataItem *t2 = item("T2", tables);
    EXPECT_EQ(shape(shown), "root(Tables(T1,T2),Views)");
    EXPECT_EQ(shape(hidden), "Tables(T1,T2),Views");

    // An item with a second parent shows under both.
    views->appendChild(t2);
    EXPECT_EQ(shape(hidden), "Tables(T1,T2),Views(T2)");
    t2->setText("T2 renamed");
    EXPECT_EQ(shape(hidden), "Tables(T1,T2 renamed),Views(T2 renamed)");

    tables->removeChild(t2);
    EXPECT_EQ(shape(hidden), "Tables(T1),Views(T2 renamed)");
    delete t2;
    EXPECT_EQ(shape(hidden), "Tables(T1),Views");

    delete root;
    EXPECT_EQ(shown.topLevelItemCount(), 0);
    EXPECT_EQ(hidden.topLevelItemCount(), 0);
    EXPECT_EQ(shown.rootItem(), nullptr);
}

TEST(DataItemTreeTest, SelectionGivesTheItemsThatStillExist)
{
    DataItem *root = item("root");
    DataItem *a = item("a", root);
    DataItem *b = item("b", root);
    DataItemTree tree(root, false, false);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.topLevelItem(0)->setSelected(true);
    tree.topLevelItem(1)->setSelected(true);
    EXPECT_EQ(tree.selectedDataItems(), QList<DataItem *>({a, b}));
    const QModelIndex index = tree.model()->index(1, 0);
    EXPECT_EQ(tree.dataItemFor(index), b);
    EXPECT_EQ(tree.dataItemFor(QModelIndex()), nullptr);
    delete a;
    EXPECT_EQ(tree.selectedDataItems(), QList<DataItem *>({b}));
    delete root;
}

} // namespace
