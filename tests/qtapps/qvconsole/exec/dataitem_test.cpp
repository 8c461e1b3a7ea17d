// The item graph: links, ownership, sorted insertion and the signals that
// views follow.
#include <gtest/gtest.h>

#include <QPointer>
#include <QProperty>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

namespace {

// Items named after their text, and a log of what they emit.
struct Graph {
    // One list for all watched items, so it also shows the order of signals between different
    // items. Tests clear it after building their graph.
    QStringList log;
    // In order of creation, which lets a test reach an item by index. A QPointer turns null when
    // its item is deleted, so reading an entry afterwards is defined.
    std::vector<QPointer<DataItem>> items;

    // The text is set before the item is watched: the change stays out of the log, and the watcher
    // can copy the name.
    DataItem *item(const QString &name)
    {
        auto *item = new DataItem;
        item->setText(name);
        watch(item);
        return item;
    }

    void watch(DataItem *item)
    {
        // Copied because destroyed is emitted from the QObject destructor, when the DataItem part
        // is gone and text() can no longer be called.
        const QString name = item->text();
        items.emplace_back(item);
        auto nameOf = [](DataItem *i) { return i ? i->text() : QStringLiteral("null"); };
        // Makes one slot per signal, writing "parent what parentIndex child childIndex". "P2 about
        // 1 C 0" means that P2 is parent 1 of C, and C is child 0 of P2.
        auto links = [this, nameOf](const char *what) {
            return [this, nameOf, what](DataItem *parent, int parentIndex, DataItem *child, int childIndex) {
                log << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(nameOf(parent), QLatin1String(what))
                           .arg(parentIndex)
                           .arg(nameOf(child))
                           .arg(childIndex);
            };
        };
        QObject::connect(item, &DataItem::aboutToAppendChild, links("about"));
        QObject::connect(item, &DataItem::childAppended, links("appended"));
        QObject::connect(item, &DataItem::childRemoved, links("removed"));
        // Reads the text at the time of the signal, so a rename is logged under the new name.
        QObject::connect(item, &DataItem::itemChanged, [this, nameOf](DataItem *i) { log << nameOf(i) + " changed"; });
        QObject::connect(item, &DataItem::openViews,
                         [this, name](bool visible) { log << name + (visible ? " open visible" : " open"); });
        QObject::connect(item, &QObject::destroyed, [this, name] { log << name + " destroyed"; });
    }

    // Compares current texts and skips deleted items, so the names within one test have to differ
    // for the answer to mean one item.
    bool alive(const QString &name) const
    {
        for (const auto &item : items) {
            if (item && item->text() == name)
                return true;
        }
        return false;
    }

    ~Graph()
    {
        // Roots the test left behind; their descendants go with them.
        for (const auto &item : items) {
            // Deleting a root can null later entries, which the check on item then skips. The log
            // is still there for the slots, since members are destroyed only after this body has
            // run.
            if (item && item->parentCount() == 0)
                delete item.data();
        }
    }
};

QStringList texts(const DataItem *parent)
{
    QStringList result;
    for (DataItem *child : parent->childList())
        result << child->text();
    return result;
}

TEST(DataItem, SharedChildLivesWhileAParentHoldsIt)
{
    Graph g;
    DataItem *first = g.item("P1");
    DataItem *second = g.item("P2");
    DataItem *child = g.item("C");
    first->appendChild(child);
    second->appendChild(child);
    // C already has P1 as parent 0, so P2 becomes parent 1, while C is the first child in both
    // lists.
    EXPECT_EQ(g.log, QStringList({"P1 about 0 C 0", "P1 appended 0 C 0", "P2 about 1 C 0", "P2 appended 1 C 0"}));
    ASSERT_EQ(child->parentCount(), 2);

    g.log.clear();
    // P2 still holds C, so only the link goes. The parents of C close up, and P2 moves from index
    // 1 to 0.
    delete first;
    EXPECT_EQ(g.log, QStringList({"P1 removed 0 C 0", "P1 destroyed"}));
    ASSERT_TRUE(g.alive("C"));
    EXPECT_EQ(child->parentCount(), 1);
    EXPECT_EQ(child->parent(0), second);
    EXPECT_EQ(texts(second), QStringList({"C"}));

    g.log.clear();
    delete second;
    // With its last parent going, C is deleted during the destruction of P2, before P2 emits its
    // own destroyed signal.
    EXPECT_EQ(g.log, QStringList({"P2 removed 0 C 0", "C destroyed", "P2 destroyed"}));
}

TEST(DataItem, ForcedDeletionTakesSharedChildrenFromTheirOtherParents)
{
    Graph g;
    DataItem *doomed = g.item("A");
    DataItem *keeper = g.item("B");
    DataItem *child = g.item("C");
    DataItem *grandchild = g.item("G");
    keeper->appendChild(g.item("K0"));
    doomed->appendChild(child);
    keeper->appendChild(child);
    child->appendChild(grandchild);
    // B now lists K0, C and G at 0, 1 and 2, and G has the parents C and B.
    keeper->appendChild(grandchild);
    doomed->setForceDeleteChildren(true);

    g.log.clear();
    // Once A has let go of C, B is parent 0 of C and drops it from position 1. G then slides from
    // 2 to 1 in B, which is why both removals from B report child index 1. The destroyed signals
    // come deepest item first.
    delete doomed;
    // The other parent hears of each removal before the item goes, and the
    // flag travels down to the grandchild.
    EXPECT_EQ(g.log, QStringList({"A removed 0 C 0", "B removed 0 C 1", "C removed 0 G 0", "B removed 0 G 1",
                                  "G destroyed", "C destroyed", "A destroyed"}));
    EXPECT_EQ(texts(keeper), QStringList({"K0"}));
}

TEST(DataItem, SurvivingChildTakesTheFlagOfTheDeletedParent)
{
    Graph g;
    DataItem *parent = g.item("P");
    DataItem *other = g.item("O");
    DataItem *child = g.item("C");
    parent->appendChild(child);
    other->appendChild(child);
    // Set to the opposite of the parent's flag, so the check below can only pass if deleting the
    // parent overwrites the value on the child it leaves behind.
    child->setForceDeleteChildren(true);

    delete parent;
    ASSERT_TRUE(g.alive("C"));
    EXPECT_FALSE(child->forceDeleteChildren());
}

TEST(DataItem, DeletingAChildThatTakesASiblingAlongSkipsTheVanishedPosition)
{
    // R holds X and Y; X also holds Y. With the flag on R, deleting X takes
    // Y with it while R's list shrinks under its own walk.
    Graph g;
    DataItem *root = g.item("R");
    DataItem *x = g.item("X");
    DataItem *y = g.item("Y");
    // The order matters: R lists Y at 0 and X at 1. If X goes first, Y disappears from a position
    // that the walk has still to visit.
    root->appendChild(y);
    root->appendChild(x);
    x->appendChild(y);
    root->setForceDeleteChildren(true);
    delete root;
    EXPECT_FALSE(g.alive("X"));
    EXPECT_FALSE(g.alive("Y"));
}

// Items that count how many of them are alive.
class CountedItem : public DataItem
{
public:
    CountedItem() { ++alive; }
    ~CountedItem() override { --alive; }
    // Shared by all instances, so each test using it has to start and end at 0. It stands in for
    // the name lookup of Graph, which would be slow with this many items.
    static inline int alive = 0;
};

// A chain far deeper than a recursion down it could go. Deleting its top
// deletes every item that no other item holds; with the flag set it deletes
// the shared ones too, which their other parent then no longer lists.
TEST(DataItem, DeletingAVeryDeepChainDeletesItsItems)
{
    const int depth = 200000;
    for (const bool forced : {false, true}) {
        // Created anew in each pass. Its destructor deletes the two items left over by the
        // unforced pass, so the count is back at 0 when the next pass starts.
        DataItem keeper;
        auto *top = new CountedItem;
        DataItem *above = top;
        for (int level = 1; level <= depth; ++level) {
            auto *item = new CountedItem;
            above->appendChild(item);
            // Unforced, the keeper shares only item 199999, which survives with item 200000 below
            // it. Forced, it shares each thousandth item, 200 in all, and none may survive.
            if (forced ? level % 1000 == 0 : level == depth - 1)
                keeper.appendChild(item);
            above = item;
        }
        // The top is level 0 and the loop adds levels 1 to 200000, hence one more than the depth.
        ASSERT_EQ(CountedItem::alive, depth + 1);
        top->setForceDeleteChildren(forced);
        delete top;
        if (forced) {
            EXPECT_EQ(CountedItem::alive, 0);
            EXPECT_EQ(keeper.childCount(), 0);
        } else {
            // The item the keeper holds stays, with the one below it.
            EXPECT_EQ(CountedItem::alive, 2);
            ASSERT_EQ(keeper.childCount(), 1);
            // The link from the deleted item above is gone, and the keeper is the one parent left.
            EXPECT_EQ(keeper.child(0)->parentCount(), 1);
            EXPECT_EQ(keeper.child(0)->childCount(), 1);
        }
    }
    EXPECT_EQ(CountedItem::alive, 0);
}

struct SortCase {
    // Becomes the suffix of the test name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    // The insertion method under test, called with the parent first and the new child second.
    std::function<void(DataItem *, DataItem *)> insert;
    QStringList existing; // texts; the key property holds the same text
    QString added;
    int position;
};

class SortedInsertion : public ::testing::TestWithParam<SortCase>
{
};

TEST_P(SortedInsertion, PlacesTheChildAfterEqualKeys)
{
    const SortCase &c = GetParam();
    Graph g;
    DataItem *parent = g.item("P");
    for (const QString &text : c.existing) {
        DataItem *child = g.item(text);
        // Text and key property are equal, so the same row format serves methods that sort by text
        // and methods that sort by property.
        child->setProperty("key", text, false);
        parent->appendChild(child);
    }
    DataItem *added = g.item(c.added);
    added->setProperty("key", c.added, false);
    c.insert(parent, added);
    EXPECT_EQ(parent->indexOfChild(added), c.position);
    // Holds for the replacing method too, because its row has no existing child with an equal key.
    EXPECT_EQ(parent->childCount(), c.existing.size() + 1);
}

// Text order goes by code unit, capitals before small letters: "B" goes after the "B" at 1 and
// before "a", giving 2. As integers "", "x" and "0" all count as 0, so another "0" lands behind
// them at 3. "9" goes between 2 and 10, at 1, whereas as text it would come after "30".
INSTANTIATE_TEST_SUITE_P(
    DataItem, SortedInsertion,
    ::testing::Values(
        SortCase{"TextCodeUnitOrder", [](DataItem *p, DataItem *c) { p->insertChildSorted(c); }, {"A", "B", "a"}, "B",
                 2},
        SortCase{"TextAtTheEnd", [](DataItem *p, DataItem *c) { p->insertChildSorted(c); }, {"A", "B"}, "b", 2},
        SortCase{"TextAtTheStart", [](DataItem *p, DataItem *c) { p->insertChildSorted(c); }, {"B", "C"}, "A", 0},
        SortCase{"Property", [](DataItem *p, DataItem *c) { p->insertChildSortedByProperty("key", c); },
                 {"a", "c", "c", "d"}, "c", 3},
        SortCase{"IntNonNumbersCountAsZero",
                 [](DataItem *p, DataItem *c) { p->insertChildSortedByIntProperty("key", c); }, {"", "x", "0", "5"}, "0",
                 3},
        SortCase{"IntNumericNotTextOrder",
                 [](DataItem *p, DataItem *c) { p->insertChildSortedByIntProperty("key", c); }, {"2", "10", "30"}, "9",
                 1},
        SortCase{"ReplaceInsertsBeforeGreater",
                 [](DataItem *p, DataItem *c) { p->insertOrReplaceChildByIntProperty("key", c); }, {"1", "3"}, "2", 1}),
    [](const ::testing::TestParamInfo<SortCase> &info) { return info.param.name; });

TEST(DataItem, ReplacingByIntKeyUnlinksTheOldChildAndKeepsItsPlace)
{
    Graph g;
    DataItem *parent = g.item("P");
    for (const char *key : {"1", "2", "3"}) {
        DataItem *child = g.item(QStringLiteral("old") + key);
        child->setProperty("n", key, false);
        parent->appendChild(child);
    }
    DataItem *replacement = g.item("new2");
    replacement->setProperty("n", "2", false);
    g.log.clear();
    // The old child with key 2 is unlinked from position 1 first, then the new one is added at
    // that same position, so views see a removal followed by an insertion.
    parent->insertOrReplaceChildByIntProperty("n", replacement);
    EXPECT_EQ(g.log, QStringList({"P removed 0 old2 1", "P about 0 new2 1", "P appended 0 new2 1"}));
    EXPECT_EQ(texts(parent), QStringList({"old1", "new2", "old3"}));
    ASSERT_TRUE(g.alive("old2"));
    // Entry 0 is P and entry 1 is old1, so entry 2 is old2. It is unlinked but not deleted, and
    // without a parent it is now the caller's to delete; here the destructor of Graph does that.
    EXPECT_EQ(g.items[2]->parentCount(), 0);
}

TEST(DataItem, RemovingAllChildrenGoesFromTheLastAndDeletesNone)
{
    Graph g;
    DataItem *parent = g.item("P");
    // Declared after the graph and so destroyed before it: the children are deleted here, and the
    // graph then finds their pointers null.
    std::vector<std::unique_ptr<DataItem>> owned;
    for (const char *text : {"a", "b", "c"}) {
        owned.emplace_back(g.item(text));
        parent->appendChild(owned.back().get());
    }
    g.log.clear();
    parent->removeAllChildren();
    // Going from the last to the first keeps each reported index valid, as no remaining child has
    // to move.
    EXPECT_EQ(g.log, QStringList({"P removed 0 c 2", "P removed 0 b 1", "P removed 0 a 0"}));
    for (const auto &child : owned)
        EXPECT_EQ(child->parentCount(), 0);
}

TEST(DataItem, TakingChildrenMovesThemSilently)
{
    Graph g;
    DataItem *from = g.item("F");
    DataItem *to = g.item("T");
    DataItem *elsewhere = g.item("E");
    DataItem *a = g.item("a");
    DataItem *b = g.item("b");
    from->appendChild(a);
    elsewhere->appendChild(b);
    // F becomes the second parent of b, after E; the checks on b below depend on that order.
    from->appendChild(b);
    to->appendChild(g.item("t0"));
    g.log.clear();

    // The children go behind the existing t0 in their old order. No signal is emitted, so a view
    // on either parent is not told of the move.
    to->takeChildrenFrom(from);
    EXPECT_TRUE(g.log.isEmpty()) << g.log.join(", ").toStdString();
    EXPECT_EQ(texts(to), QStringList({"t0", "a", "b"}));
    EXPECT_EQ(from->childCount(), 0);
    EXPECT_EQ(a->parentCount(), 1);
    EXPECT_EQ(a->parent(0), to);
    EXPECT_EQ(b->parentCount(), 2);
    EXPECT_EQ(b->parent(0), elsewhere);
    // T takes over the parent position that F had, and the link to E stays at 0.
    EXPECT_EQ(b->parent(1), to);
}

TEST(DataItem, OpeningExpandsFromTheRootDown)
{
    Graph g;
    DataItem *root = g.item("R");
    DataItem *middle = g.item("M");
    DataItem *leaf = g.item("L");
    root->appendChild(middle);
    middle->appendChild(leaf);
    g.log.clear();
    // The ancestors open first, and only the item itself asks to be made visible; a view could not
    // expand M before R shows it.
    leaf->open(true, true);
    EXPECT_EQ(g.log, QStringList({"R open", "M open", "L open visible"}));
    EXPECT_EQ(leaf->root(), root);
    // The path starts with the item itself and ends with the root, the reverse of the opening
    // order.
    EXPECT_EQ(leaf->pathToRoot(), QList<DataItem *>({leaf, middle, root}));
}

TEST(DataItem, OnlyTextChangesAndNotifiedPropertiesEmit)
{
    Graph g;
    DataItem *item = g.item("I");
    g.log.clear();
    // The same text as before, so this is no change and emits nothing.
    item->setText("I");
    item->setName("n");
    item->setId(7);
    item->setToolTip("tip");
    item->setValues({1, "x"});
    item->setIcon(QIcon());
    item->setProperty("p", "v", false);
    EXPECT_TRUE(g.log.isEmpty()) << g.log.join(", ").toStdString();

    // The value is already "v" from the silent call above; the last argument alone decides on the
    // signal, not whether the value differs.
    item->setProperty("p", "v", true);
    item->setForeground("blue");
    item->setText("J");
    EXPECT_EQ(g.log, QStringList({"I changed", "I changed", "J changed"}));
    EXPECT_EQ(item->id(), 7);
    EXPECT_EQ(item->idText(), "7");
}

// The name as walks read it is the object name, however it was set and
// however often it changes; an item that was never named reads as null.
TEST(DataItem, NameTextIsTheObjectName)
{
    // Four ways to the same name: on the item, through a QObject pointer, through the property
    // system and through the bindable. The third names QObject explicitly because DataItem has a
    // setProperty of its own that hides it.
    const std::vector<std::function<void(DataItem *, const QString &)>> setters = {
        [](DataItem *item, const QString &name) { item->setObjectName(name); },
        [](DataItem *item, const QString &name) { static_cast<QObject *>(item)->setObjectName(name); },
        [](DataItem *item, const QString &name) { item->QObject::setProperty("objectName", name); },
        [](DataItem *item, const QString &name) { item->bindableObjectName().setValue(name); },
    };
    for (size_t k = 0; k < setters.size(); ++k) {
        SCOPED_TRACE(k);
        DataItem item;
        EXPECT_TRUE(item.nameText().isNull());
        setters[k](&item, QStringLiteral("first"));
        EXPECT_EQ(item.nameText(), "first");
        // nameText returns a reference. Its address is taken after the first naming and has to
        // stay the same through later renames, so code may hold on to it and read the current
        // name.
        const QString *stored = &item.nameText();
        for (int round = 0; round < 3; ++round) {
            const QString name = QStringLiteral("name%1").arg(round);
            setters[k](&item, name);
            EXPECT_EQ(item.nameText(), name);
            EXPECT_EQ(item.nameText(), item.objectName());
            EXPECT_EQ(&item.nameText(), stored);
        }
        setters[k](&item, QString());
        EXPECT_TRUE(item.nameText().isEmpty());
    }
}

TEST(DataItem, ReadsOutsideTheListsAreNeutral)
{
    DataItem item;
    // Two values, so 0 and 1 are the valid indexes; 2 and -1 below test both ends. The text "12"
    // is converted when read as an integer.
    item.setValues({QStringLiteral("12"), 3.5});
    EXPECT_EQ(item.child(-1), nullptr);
    EXPECT_EQ(item.child(0), nullptr);
    EXPECT_EQ(item.parent(0), nullptr);
    EXPECT_EQ(item.valueInt(0), 12);
    EXPECT_EQ(item.valueDouble(1), 3.5);
    EXPECT_EQ(item.valueInt(2), 0);
    EXPECT_EQ(item.valueLongLong(-1), 0);
    EXPECT_EQ(item.valueString(2), QString(""));
    EXPECT_FALSE(item.headerData(2).isValid());
    EXPECT_EQ(item.columnCount(), 2);
    EXPECT_TRUE(item.property("missing").isNull());
    // A text that is not a number gives the id 0 rather than an error.
    item.setProperty(keyId, "x", false);
    EXPECT_EQ(item.id(), 0);
}

} // namespace
