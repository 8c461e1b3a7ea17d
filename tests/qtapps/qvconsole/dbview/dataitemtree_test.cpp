// The object tree widget follows its items: children built when an entry is
// first expanded, appends and removals at their indices, repaints, deleted
// items left blank, filters, open and select requests, drags; the object
// tree's filter; and the object views' navigation history.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QTreeWidget>

#include <memory>

#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace {

DataItem *item(const char *text, DataItem *parent = nullptr, const char *kind = nullptr)
{
    auto *made = new DataItem;
    made->setText(text);
    if (kind)
        made->setObjectName(kind);
    if (parent)
        parent->appendChild(made);
    return made;
}

// The tree as text: "a(b,c)" for an entry with built children, hidden
// entries in brackets.
QString shape(QTreeWidgetItem *entry)
{
    QString text = entry->isHidden() ? "[" + entry->text(0) + "]" : entry->text(0);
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

// Counts refreshes; optionally appends a child from inside its update, as
// a collection that answers at once does.
class CountingItem : public DataItem
{
public:
    int updates = 0;
    bool appendOnUpdate = false;

    void update() override
    {
        ++updates;
        if (appendOnUpdate) {
            appendOnUpdate = false;
            auto *late = new DataItem;
            late->setText("late");
            appendChild(late);
        }
    }
};

TEST(DataItemTreeTest, BuildsChildrenAtTheFirstExpansionAndFollowsThemAtTheirIndices)
{
    DataItem *root = item("root");
    auto *tables = new CountingItem;
    tables->setText("Tables");
    root->appendChild(tables);
    DataItem *t1 = item("T1", tables);
    DataItem *views = item("Views", root);
    DataItemTree shown(root, true, true);
    // The root is built, its children are not until expanded.
    EXPECT_EQ(shape(shown), "root(Tables,Views)");
    EXPECT_EQ(shown.topLevelItem(0)->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // Never expanded: appends wait for the first expansion.
    DataItem *t2 = item("T2", tables);
    EXPECT_EQ(shape(shown), "root(Tables,Views)");
    shown.topLevelItem(0)->child(0)->setExpanded(true);
    EXPECT_EQ(shape(shown), "root(Tables(T1,T2),Views)");
    EXPECT_EQ(tables->updates, 1);

    // Expanded: at the signalled index.
    auto *t0 = new DataItem;
    t0->setText("T0");
    tables->insertChild(t0, 0);
    EXPECT_EQ(shape(shown), "root(Tables(T0,T1,T2),Views)");
    tables->removeChildAt(1);
    delete t1;
    EXPECT_EQ(shape(shown), "root(Tables(T0,T2),Views)");

    // An item under two parents shows under both and repaints in both.
    views->appendChild(t2);
    shown.topLevelItem(0)->child(1)->setExpanded(true);
    t2->setText("T2 renamed");
    EXPECT_EQ(shape(shown), "root(Tables(T0,T2 renamed),Views(T2 renamed))");

    // Expanding again asks for fresh data but builds nothing.
    shown.topLevelItem(0)->child(0)->setExpanded(false);
    shown.topLevelItem(0)->child(0)->setExpanded(true);
    EXPECT_EQ(tables->updates, 2);
    EXPECT_EQ(shape(shown), "root(Tables(T0,T2 renamed),Views(T2 renamed))");
    delete root;
}

TEST(DataItemTreeTest, AHiddenRootsTopLevelFollowsItsChildren)
{
    // The query history grows at the top level of a tree without its root.
    DataItem *root = item("root");
    item("a", root);
    DataItemTree hidden(root, false, false);
    item("b", root);
    auto *first = new DataItem;
    first->setText("first");
    root->insertChild(first, 0);
    EXPECT_EQ(shape(hidden), "first,a,b");
    DataItem *a = root->child(1);
    root->removeChildAt(1);
    delete a;
    EXPECT_EQ(shape(hidden), "first,b");
    delete root;
}

TEST(DataItemTreeTest, ADestroyedItemStaysBlankUntilItsParentRemovesIt)
{
    DataItem *root = item("root");
    DataItem *a = item("a", root);
    DataItemTree tree(root, true, true);
    auto *entry = static_cast<DataItemTreeItem *>(tree.topLevelItem(0));
    // The root itself is held by nothing: deleting it leaves its entry.
    delete root;
    Q_UNUSED(a);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(entry->dataItem(), nullptr);
    EXPECT_EQ(entry->text(0), "");
    EXPECT_TRUE(entry->data(0, Qt::DecorationRole).isNull());
}

TEST(DataItemTreeTest, EveryTreeShowingAnItemHearsItsChangesAndAGoneTreeNone)
{
    DataItem *root = item("root");
    DataItem *a = item("a", root);
    DataItemTree first(root, true, true);
    auto second = std::make_unique<DataItemTree>(root, true, true);
    QSignalSpy firstChanged(first.model(), &QAbstractItemModel::dataChanged);
    QSignalSpy secondChanged(second->model(), &QAbstractItemModel::dataChanged);
    a->setText("renamed");
    EXPECT_EQ(firstChanged.size(), 1);
    EXPECT_EQ(secondChanged.size(), 1);
    EXPECT_EQ(first.topLevelItem(0)->child(0)->text(0), "renamed");

    // A tree that has gone hears nothing more (the sanitizers watch).
    second.reset();
    a->setText("again");
    EXPECT_EQ(firstChanged.size(), 2);

    // A change made in a worker reaches the tree in its own thread.
    std::unique_ptr<QThread> worker(QThread::create([a] { a->setText("from a worker"); }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(dbviewtest::waitFor([&] { return firstChanged.size() == 3; }));
    EXPECT_EQ(first.topLevelItem(0)->child(0)->text(0), "from a worker");

    // An item no tree shows changes without the trees hearing of it.
    DataItem *loose = item("loose");
    loose->setText("changed");
    EXPECT_EQ(firstChanged.size(), 3);
    delete loose;
    delete root;
}

TEST(DataItemTreeTest, AChildAppendedDuringItsParentsExpansionDoesNotHang)
{
    DataItem *root = item("root");
    auto *folder = new CountingItem;
    folder->setText("folder");
    folder->appendOnUpdate = true;
    root->appendChild(folder);
    DataItemTree tree(root, true, true);
    tree.topLevelItem(0)->child(0)->setExpanded(true);
    EXPECT_EQ(shape(tree), "root(folder(late))");
    // Opening an item from a tree slot, expanding and updating on the way.
    folder->appendOnUpdate = true;
    tree.topLevelItem(0)->child(0)->setExpanded(false);
    static_cast<DataItemTreeItem *>(tree.topLevelItem(0)->child(0))->setExpandedOnce(false);
    folder->open(true, true);
    EXPECT_TRUE(tree.topLevelItem(0)->child(0)->isExpanded());
    EXPECT_EQ(shape(tree), "root(folder(late,late))");
    delete root;
}

TEST(DataItemTreeTest, AShownTreeUpdatesAnOpenedItemOnceTheOpeningIsDrawn)
{
    DataItem *root = item("root");
    auto *folder = new CountingItem;
    folder->setText("folder");
    root->appendChild(folder);
    item("first", folder);
    DataItemTree tree(root, true, true);
    tree.resize(300, 200);
    tree.show();
    folder->appendOnUpdate = true;
    tree.topLevelItem(0)->child(0)->setExpanded(true);
    // The entries first; the refresh, which may answer at once, after.
    EXPECT_EQ(shape(tree), "root(folder(first))");
    EXPECT_EQ(folder->updates, 0);
    EXPECT_TRUE(dbviewtest::waitFor([&] { return folder->updates == 1; }));
    EXPECT_EQ(shape(tree), "root(folder(first,late))");
    // Each expansion asks once, drawn or not.
    tree.topLevelItem(0)->child(0)->setExpanded(false);
    tree.topLevelItem(0)->child(0)->setExpanded(true);
    tree.hide();
    EXPECT_TRUE(dbviewtest::waitFor([&] { return folder->updates >= 2; }));
    QApplication::processEvents();
    EXPECT_EQ(folder->updates, 2);
    delete root;
}

TEST(DataItemTreeTest, OpenAndSelectReachEveryEntryOfTheItem)
{
    DataItem *root = item("root");
    DataItem *a = item("a", root);
    DataItem *b = item("b", root);
    DataItem *shared = item("shared", a);
    b->appendChild(shared);
    DataItemTree tree(root, true, true);
    shared->open(true, true);
    EXPECT_TRUE(tree.topLevelItem(0)->child(0)->isExpanded());
    EXPECT_TRUE(tree.topLevelItem(0)->child(1)->isExpanded());
    shared->requestSelectViews();
    // ClearAndSelect: only the last entry stays selected.
    EXPECT_EQ(tree.selectedItems().size(), 1);
    EXPECT_EQ(tree.selectedDataItems(), QList<DataItem *>{shared});
    a->requestCloseViews();
    EXPECT_FALSE(tree.topLevelItem(0)->child(0)->isExpanded());
    delete root;
}

TEST(DataItemTreeTest, AChildTheFiltersHideGetsNoEntryAndTheOthersStayAtTheirPlaces)
{
    DataItem *root = item("root", nullptr, "schemas");
    DataItem *schema = item("SALES", root, "schema");
    item("Tables", schema, "tables");
    DataItem *orders = item("ORDERS", schema, "table");
    DataItem *views = item("Views", schema, "views");
    item("All", schema, "tablesandviews");
    DataItemTree tree(root, true, true);
    tree.addFilter(new ObjectTreeFilter(false));
    QTreeWidgetItem *schemaEntry = tree.topLevelItem(0)->child(0);
    schemaEntry->setExpanded(true);
    EXPECT_EQ(shape(tree), "root(SALES(Tables,Views))");
    EXPECT_EQ(tree.treeItemsFor(orders), QList<DataItemTreeItem *>());

    // Appends and removals on either side of the hidden children.
    schema->insertChild(item("AAA", nullptr, "table"), 0);
    schema->insertChild(item("Temporary Tables", nullptr, "temptables"), 3);
    EXPECT_EQ(shape(tree), "root(SALES(Tables,Temporary Tables,Views))");
    schema->removeChild(views);
    delete views;
    DataItem *first = schema->child(0);
    schema->removeChild(first);
    delete first;
    item("External Scripts", schema, "extscripts");
    EXPECT_EQ(shape(tree), "root(SALES(Tables,Temporary Tables,External Scripts))");

    // New filters, as a change of settings brings them: the expanded
    // schema keeps following its children until it is built again.
    tree.lock();
    tree.clearFilters();
    tree.addFilter(new ObjectTreeFilter(true));
    static_cast<DataItemTreeItem *>(schemaEntry)->setExpandedOnce(false);
    tree.unlock();
    schema->removeChild(orders);
    schema->insertChild(orders, 0);
    DataItem *tables = schema->child(1);
    schema->removeChild(tables);
    EXPECT_EQ(shape(tree), "root(SALES(ORDERS,Temporary Tables,External Scripts))");
    schema->insertChild(tables, 1);
    schemaEntry->setExpanded(false);
    schemaEntry->setExpanded(true);
    EXPECT_EQ(shape(tree), "root(SALES(ORDERS))");
    delete root;
}

// ---------------------------------------------------------------- large folders

// The texts of an entry's children, and of the item's first children.
QStringList entryTexts(QTreeWidgetItem *entry)
{
    QStringList texts;
    for (int i = 0; i < entry->childCount(); ++i)
        texts << entry->child(i)->text(0);
    return texts;
}

QStringList itemTexts(DataItem *item, int count)
{
    QStringList texts;
    for (int i = 0; i < count && i < item->childCount(); ++i)
        texts << item->child(i)->text();
    return texts;
}

// A shown tree of a folder of many tables, the folder's entry expanded.
struct LargeFolder
{
    DataItem *root = item("root");
    DataItem *folder = item("Tables", root);
    std::unique_ptr<DataItemTree> tree;
    QTreeWidgetItem *entry = nullptr;

    explicit LargeFolder(int tables)
    {
        for (int i = 0; i < tables; ++i)
            item(QStringLiteral("T%1").arg(i, 5, 10, QLatin1Char('0')).toUtf8().constData(), folder);
        tree = std::make_unique<DataItemTree>(root, true, true);
        tree->resize(300, 200);
        tree->show();
        entry = tree->topLevelItem(0)->child(0);
        entry->setExpanded(true);
    }
    ~LargeFolder()
    {
        tree.reset();
        delete root;
    }
};

TEST(DataItemTreeTest, ALargeFolderMakesTheEntriesShownAndTheRestAsTheyScrollIntoView)
{
    LargeFolder large(1000);
    QTreeWidgetItem *entry = large.entry;
    DataItem *folder = large.folder;
    // A screenful at the opening, and no more while nothing scrolls: the
    // tree draws, and what the drawing asks for is built.
    EXPECT_EQ(entry->childCount(), DataItemTree::sliceSize);
    large.tree->viewport()->repaint();
    QCoreApplication::processEvents();
    const int shown = entry->childCount();
    EXPECT_LT(shown, 1000);
    EXPECT_EQ(entryTexts(entry), itemTexts(folder, shown));

    // Appends and removals in the made part land at their indices; those
    // beyond it wait for their slice.
    auto *early = new DataItem;
    early->setText("A-first");
    folder->insertChild(early, 0);
    auto *late = new DataItem;
    late->setText("Z-last");
    folder->appendChild(late);
    DataItem *second = folder->child(2);
    folder->removeChild(second);
    delete second;
    DataItem *far = folder->child(900);
    folder->removeChild(far);
    delete far;
    EXPECT_EQ(entry->childCount(), shown);
    EXPECT_EQ(entryTexts(entry), itemTexts(folder, shown));

    // Scrolling down makes the rest, slice by slice, in the item's order.
    EXPECT_TRUE(dbviewtest::waitFor([&] {
        large.tree->scrollToBottom();
        return entry->childCount() == folder->childCount();
    }));
    EXPECT_EQ(entryTexts(entry), itemTexts(folder, folder->childCount()));
    EXPECT_EQ(entry->child(entry->childCount() - 1)->text(0), "Z-last");
}

TEST(DataItemTreeTest, AnItemDeepInALargeFolderIsOpenedSelectedAndDragged)
{
    LargeFolder large(1000);
    DataItem *deep = large.folder->child(950);
    ASSERT_LT(large.entry->childCount(), 950);
    // As the SQL editor shows an object: opened (its parents first), then
    // selected.
    deep->open(true, true);
    deep->requestSelectViews();
    EXPECT_EQ(large.tree->selectedDataItems(), QList<DataItem *>{deep});
    EXPECT_EQ(large.tree->dataItemFor(large.tree->selectionModel()->selectedIndexes().value(0)), deep);
    EXPECT_EQ(entryTexts(large.entry), itemTexts(large.folder, 1000));
    QString picture;
    std::unique_ptr<DataItemsMimeData> data(large.tree->makeDragData(&picture));
    EXPECT_EQ(data->text(), "T00950");
    // Its item changing repaints its entry; its removal takes it away.
    deep->setText("T00950 renamed");
    EXPECT_EQ(large.entry->child(950)->text(0), "T00950 renamed");
    large.folder->removeChild(deep);
    delete deep;
    EXPECT_EQ(large.entry->child(950)->text(0), "T00951");
    EXPECT_TRUE(large.tree->selectedDataItems().isEmpty());
}

TEST(DataItemTreeTest, ASchemasFoldersAfterItsManyHiddenTablesShowAtTheOpening)
{
    // A schema of many tables sorted before its folders, each table also
    // in the "Tables" folder, as the object model holds them.
    DataItem *root = item("root", nullptr, "schemas");
    DataItem *schema = item("SALES", root, "schema");
    auto *tablesFolder = new DataItem;
    tablesFolder->setText("Tables");
    tablesFolder->setObjectName("tables");
    for (int i = 0; i < 5 * DataItemTree::sliceSize; ++i) {
        DataItem *table = item(QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')).toUtf8().constData(), schema,
                               "table");
        tablesFolder->appendChild(table);
    }
    schema->appendChild(tablesFolder);
    item("Views", schema, "views");
    DataItemTree tree(root, true, true);
    tree.addFilter(new ObjectTreeFilter(false));
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.resize(300, 200);
    tree.show();
    QTreeWidgetItem *schemaEntry = tree.topLevelItem(0)->child(0);
    schemaEntry->setExpanded(true);
    EXPECT_EQ(entryTexts(schemaEntry), QStringList({"Tables", "Views"}));

    // A table opened and selected, as the SQL editor shows one: its entry
    // is the folder's, and nothing is added beside the schema's folders.
    DataItem *deep = tablesFolder->child(900);
    deep->open(true, true);
    deep->requestSelectViews();
    EXPECT_EQ(entryTexts(schemaEntry), QStringList({"Tables", "Views"}));
    ASSERT_EQ(tree.treeItemsFor(deep).size(), 1);
    EXPECT_EQ(tree.treeItemsFor(deep).first()->parent(), schemaEntry->child(0));
    EXPECT_EQ(tree.selectedDataItems(), QList<DataItem *>{deep});
    EXPECT_EQ(tree.dataItemFor(tree.selectionModel()->selectedIndexes().value(0)), deep);

    // A table dropped leaves the folder's entry and the schema's folders
    // where they were; one created comes into the folder only.
    schema->removeChild(deep);
    tablesFolder->removeChild(deep);
    delete deep;
    DataItem *created = item("T0900b", nullptr, "table");
    schema->insertChild(created, 900);
    tablesFolder->insertChild(created, 900);
    EXPECT_EQ(entryTexts(schemaEntry), QStringList({"Tables", "Views"}));
    EXPECT_EQ(entryTexts(schemaEntry->child(0)), itemTexts(tablesFolder, tablesFolder->childCount()));
    EXPECT_EQ(tree.treeItemsFor(created).size(), 1);
    delete root;
}

TEST(DataItemTreeTest, EntriesFollowAppendsAndRemovalsAmongHiddenChildren)
{
    // A fixed pseudo-random run of inserts and removals, shown ("views")
    // and hidden ("table") children mixed, against the filtered children:
    // the entries stay their shown ones, in order, in a small schema built
    // whole and in a large one built a slice at a time.
    for (const int start : {6, 6 * DataItemTree::sliceSize}) {
        SCOPED_TRACE(start);
        DataItem *root = item("root", nullptr, "schemas");
        DataItem *schema = item("S", root, "schema");
        unsigned seed = 12345;
        auto next = [&seed](unsigned bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % bound;
        };
        int made = 0;
        auto child = [&] {
            const bool shown = next(3) == 0;
            return item(QByteArray::number(made++).constData(), nullptr, shown ? "views" : "table");
        };
        for (int i = 0; i < start; ++i)
            schema->appendChild(child());
        DataItemTree tree(root, true, true);
        tree.addFilter(new ObjectTreeFilter(false));
        tree.resize(300, 200);
        tree.show();
        QTreeWidgetItem *entry = tree.topLevelItem(0)->child(0);
        entry->setExpanded(true);
        auto shownTexts = [&] {
            QStringList texts;
            for (DataItem *each : schema->childList()) {
                if (each->objectName() == QLatin1String("views"))
                    texts << each->text();
            }
            return texts;
        };
        for (int step = 0; step < 400; ++step) {
            if (schema->childCount() > 0 && next(2) == 0) {
                DataItem *gone = schema->child(int(next(unsigned(schema->childCount()))));
                schema->removeChild(gone);
                delete gone;
            } else {
                schema->insertChild(child(), int(next(unsigned(schema->childCount() + 1))));
            }
            const QStringList entries = entryTexts(entry);
            ASSERT_EQ(entries, shownTexts().mid(0, entries.size())) << "step " << step;
        }
        EXPECT_TRUE(dbviewtest::waitFor([&] {
            tree.scrollToBottom();
            return entryTexts(entry) == shownTexts();
        }));
        delete root;
    }
}

TEST(DataItemTreeTest, ObjectTreeFilterByKindAndMode)
{
    DataItem *schema = item("S", nullptr, "schema");
    DataItem *other = item("O", nullptr, "tables");
    const struct {
        const char *kind;
        bool underSchemaFlat;
        bool underSchemaGrouped;
    } cases[] = {
        {"table", false, true},     {"view", false, true},       {"extscript", false, true},
        {"tables", true, false},    {"temptables", true, false}, {"views", true, false},
        {"extscripts", true, false}, {"tablesandviews", false, false}, {"privileges", true, true},
    };
    ObjectTreeFilter flat(false);
    ObjectTreeFilter grouped(true);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.kind);
        DataItem *child = item("x", nullptr, each.kind);
        EXPECT_EQ(flat.filter(child, schema), each.underSchemaFlat);
        EXPECT_EQ(grouped.filter(child, schema), each.underSchemaGrouped);
        // Nothing is hidden below any other parent, nor at the top.
        EXPECT_TRUE(flat.filter(child, other));
        EXPECT_TRUE(grouped.filter(child, nullptr));
        delete child;
    }
    delete schema;
    delete other;
}

TEST(DataItemTreeTest, ADragOfTheSelectionCarriesTheItemsAndTheirTexts)
{
    DataItem *root = item("root");
    DataItem *a = item("ORDERS", root);
    item("MIDDLE", root);
    DataItem *c = item("CUSTOMERS", root);
    DataItemTree tree(root, true, true);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.topLevelItem(0)->child(0)->setSelected(true);
    tree.topLevelItem(0)->child(2)->setSelected(true);
    QString picture;
    std::unique_ptr<DataItemsMimeData> data(tree.makeDragData(&picture));
    EXPECT_EQ(data->text(), "ORDERS, CUSTOMERS");
    EXPECT_EQ(picture, "ORDERS\nCUSTOMERS");
    EXPECT_EQ(data->dataItems(), QList<DataItem *>({a, c}));
    EXPECT_EQ(tree.dataItemFor(tree.indexFromItem(tree.topLevelItem(0)->child(2))), c);
    EXPECT_EQ(tree.dataItemFor(QModelIndex()), nullptr);
    delete root;
}

// ---------------------------------------------------------------- history

TEST(DataItemHistoryTest, KeepsTheMostRecentEntriesAndDropsWhatFollowsThePosition)
{
    // Each case: how many objects are shown, how many steps back before a
    // last one is shown; then the texts of the first and last entries and
    // the size.
    const struct {
        int shown;
        int back;
        int size;
        int first;
        int last;
    } cases[] = {
        {3, 0, 4, 0, 3},      // plain growth
        {5, 2, 4, 0, 5},      // the two after the position go
        {100, 0, 101, 0, 100}, // fills up
        {101, 0, 101, 1, 101}, // full: the oldest goes
        {150, 0, 101, 50, 150},
        {101, 1, 101, 0, 101}, // full but back one: the newest goes, not the oldest
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(testing::Message() << each.shown << " shown, " << each.back << " back");
        QList<DataItem *> items;
        DataItemHistory history;
        for (int i = 0; i <= each.shown; ++i) {
            items.append(item(QByteArray::number(i).constData()));
            if (i < each.shown)
                history.add(items.last(), nullptr, nullptr);
        }
        for (int i = 0; i < each.back; ++i)
            ASSERT_NE(history.previous(), nullptr);
        history.add(items.last(), nullptr, nullptr);
        EXPECT_EQ(history.count(), each.size);
        EXPECT_EQ(history.entry(0)->item->text(), QString::number(each.first));
        EXPECT_EQ(history.entry(history.count() - 1)->item->text(), QString::number(each.last));
        EXPECT_EQ(history.currentPosition(), history.count() - 1);
        EXPECT_TRUE(history.hasPrevious());
        EXPECT_FALSE(history.hasNext());
        qDeleteAll(items);
    }
}

TEST(DataItemHistoryTest, StepsAndRemovalsKeepThePositionOnTheEntryShown)
{
    DataItem *a = item("a");
    DataItem *b = item("b");
    DataItem *c = item("c");
    DataItemHistory history;
    EXPECT_EQ(history.first(), nullptr);
    EXPECT_EQ(history.previous(), nullptr);
    EXPECT_EQ(history.next(), nullptr);
    for (DataItem *each : {a, b, c, a})
        history.add(each, nullptr, nullptr);
    EXPECT_EQ(history.previous()->item, c);
    EXPECT_EQ(history.previous()->item, b);
    EXPECT_TRUE(history.hasNext());
    history.setTabIndex(b, 2);
    // a goes twice (entries 0 and 3); the position stays on b.
    delete a;
    EXPECT_EQ(history.count(), 2);
    EXPECT_EQ(history.entry(history.currentPosition())->item, b);
    EXPECT_EQ(history.entry(history.currentPosition())->tab, 2);
    // The entry shown goes: the one before it (none here) or the first.
    delete b;
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(history.currentPosition(), 0);
    EXPECT_EQ(history.last()->item, c);
    delete c;
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(history.currentPosition(), -1);
    EXPECT_FALSE(history.hasPrevious());
    EXPECT_FALSE(history.hasNext());
}

} // namespace
