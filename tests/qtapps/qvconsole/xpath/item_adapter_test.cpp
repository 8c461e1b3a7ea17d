// DataItems seen as XPath nodes and their string properties as attributes.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::ItemTree;

namespace {

// Turns a missed navigation into the text "null", so a name check fails with a readable mismatch
// instead of a crash on a null pointer. It can't tell a null node from an item named "null", so
// checks for absence compare with nullptr directly.
QString nameOf(Node *n)
{
    return n ? n->value() : QStringLiteral("null");
}

// The children of p are x, y, x, X in that order. The two x items share a name, so the test tells
// them apart by identity, and X shows that case matters.
TEST(XPathItemAdapter, NavigatesChildrenAndSiblingsByName)
{
    ItemTree tree(QStringLiteral("r"));
    DataItem *p = tree.add(tree.root, QStringLiteral("p"));
    DataItem *x1 = tree.add(p, QStringLiteral("x"));
    tree.add(p, QStringLiteral("y"));
    DataItem *x3 = tree.add(p, QStringLiteral("x"));
    tree.add(p, QStringLiteral("X"));
    DomDataItem node(p);

    EXPECT_EQ(node.type(), 1);
    EXPECT_EQ(node.value(), "p");
    EXPECT_EQ(nameOf(node.firstChild()), "x");
    EXPECT_EQ(nameOf(node.firstChildElement(QStringLiteral("y"))), "y");
    EXPECT_EQ(nameOf(node.lastChild()), "X");
    // The last child is X, so the search by name has to step back over it to x3. In a NodeKey, -1
    // in the second place goes with the item itself.
    Node *lastX = node.lastChild(QStringLiteral("x"));
    ASSERT_NE(lastX, nullptr);
    EXPECT_EQ(lastX->identity(), (NodeKey{x3, -1}));
    // Going back from x3 by name skips y and lands on x1. A check of the name alone would also
    // pass if the search had stayed on x3.
    Node *firstX = lastX->previousSibling(QStringLiteral("x"));
    ASSERT_NE(firstX, nullptr);
    EXPECT_EQ(firstX->identity(), (NodeKey{x1, -1}));
    EXPECT_EQ(firstX->nextSiblingElement(QStringLiteral("x"))->identity(), lastX->identity());
    EXPECT_EQ(nameOf(firstX->nextSibling()), "y");
    EXPECT_EQ(firstX->previousSibling(), nullptr);
    EXPECT_EQ(node.lastChild()->nextSibling(), nullptr);
    EXPECT_EQ(node.firstChild(QStringLiteral("z")), nullptr);
    EXPECT_EQ(node.lastChild(QStringLiteral("z")), nullptr);
    EXPECT_EQ(firstX->nextSibling(QStringLiteral("z")), nullptr);
    // Names compare case-sensitively.
    EXPECT_EQ(node.firstChild(QStringLiteral("Y")), nullptr);
    EXPECT_EQ(nameOf(node.firstChild(QStringLiteral("X"))), "X");

    // These calls return the wrapper itself, so the pointers are compared here and not the
    // identities. The document is the wrapper that was asked, even though p has a parent.
    EXPECT_EQ(node.toElement(), &node);
    EXPECT_EQ(node.toNode(), &node);
    EXPECT_EQ(node.getDocument(), &node);
}

TEST(XPathItemAdapter, ItemWithoutParentOrChildren)
{
    // The item never joins a tree, so each step away from it has to end in null. Its object name
    // is what value() reads, and it doesn't show up as an attribute.
    DataItem lone;
    lone.setObjectName(QStringLiteral("lone"));
    DomDataItem node(&lone);
    EXPECT_EQ(node.value(), "lone");
    EXPECT_EQ(node.parent(), nullptr);
    EXPECT_EQ(node.nextSibling(), nullptr);
    EXPECT_EQ(node.previousSiblingElement(QStringLiteral("lone")), nullptr);
    EXPECT_EQ(node.firstChild(), nullptr);
    EXPECT_EQ(node.lastChild(), nullptr);
    EXPECT_EQ(node.firstChildElement(QStringLiteral("a")), nullptr);
    EXPECT_EQ(node.firstAttribute(), nullptr);
}

// An item under two parents has the parent and the siblings of the first.
TEST(XPathItemAdapter, SharedItemFollowsItsFirstParent)
{
    ItemTree tree(QStringLiteral("r"));
    DataItem *first = tree.add(tree.root, QStringLiteral("first"));
    DataItem *second = tree.add(tree.root, QStringLiteral("second"));
    tree.add(first, QStringLiteral("before"));
    DataItem *shared = tree.add(first, QStringLiteral("shared"));
    tree.add(first, QStringLiteral("after"));
    tree.add(second, QStringLiteral("other"));
    // The append adds a second parent without dropping the first. Under second the neighbours
    // would be other and last, under first they are before and after, so the names below show
    // which parent was followed.
    second->appendChild(shared);
    tree.add(second, QStringLiteral("last"));

    DomDataItem node(shared);
    EXPECT_EQ(nameOf(node.parent()), "first");
    EXPECT_EQ(nameOf(node.nextSibling()), "after");
    EXPECT_EQ(nameOf(node.previousSibling()), "before");
}

// Navigation hands out one wrapper per item, so two navigations to one item
// are the same node; identity is by item, not by wrapper.
TEST(XPathItemAdapter, IdentityIsTheWrappedItem)
{
    ItemTree tree(QStringLiteral("r"));
    // The property k gives the item an attribute, which the checks below dereference without a
    // null test.
    DataItem *a = tree.add(tree.root, QStringLiteral("a"), {{QStringLiteral("k"), QStringLiteral("v")}});
    DomDataItem node(a);
    Node *p1 = node.parent();
    Node *p2 = node.parent();
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->identity(), p2->identity());
    EXPECT_EQ(p1->identity(), (NodeKey{tree.root, -1}));
    // Going up to r and down again reaches the same item as node, which was built on the stack
    // here, so the keys have to match.
    EXPECT_EQ(node.identity(), p1->firstChild()->identity());
    // An attribute belongs to the same item as its element, so the item pointer alone can't
    // separate them and the rest of the key must differ.
    EXPECT_NE(node.identity(), node.firstAttribute()->identity());

    DomDataItem other(a);
    EXPECT_EQ(other.identity(), node.identity());
    EXPECT_EQ(other.firstAttribute()->identity(), node.firstAttribute()->identity());
}

TEST(XPathItemAdapter, AttributesAreThePropertiesInKeyOrder)
{
    ItemTree tree(QStringLiteral("r"));
    DataItem *a = tree.add(tree.root, QStringLiteral("a"));
    // The properties are set as b, then a, so a walk in order of insertion would give b first and
    // fail.
    a->setProperty(QStringLiteral("b"), QStringLiteral("2"), false);
    a->setProperty(QStringLiteral("a"), QStringLiteral("1"), false);
    DomDataItem node(a);
    Attribute *first = node.firstAttribute();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "a");
    EXPECT_EQ(first->value(), "1");
    Attribute *second = first->next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name(), "b");
    EXPECT_EQ(second->value(), "2");
    EXPECT_EQ(second->next(), nullptr);

    // A property that went away reads as empty instead of failing.
    DomDataItemAttr stale(a, 5);
    // The item has two properties, so index 5 lies past the end. A null QString equals an empty
    // one, so either result passes.
    EXPECT_EQ(stale.name(), QString());
    EXPECT_EQ(stale.value(), QString());
    EXPECT_EQ(stale.next(), nullptr);
}

// The wrappers handed out stay valid as long as anything holds the arena,
// also after the wrapper that made it is gone.
TEST(XPathItemAdapter, WrappersOutliveTheBaseWrapperWhileHeld)
{
    ItemTree tree(QStringLiteral("r"));
    DataItem *a = tree.add(tree.root, QStringLiteral("a"));
    // Declared outside the block so that it outlives base. The parent pointer owns nothing and is
    // usable afterwards only because held keeps the arena alive.
    std::shared_ptr<void> held;
    Node *parent = nullptr;
    {
        DomDataItem base(a);
        held = base.lifetime();
        parent = base.parent();
    }
    EXPECT_EQ(parent->value(), "r");
    // The wrapper base is destroyed by now, so the way back down to a must yield a wrapper other
    // than that one.
    EXPECT_EQ(parent->firstChild()->value(), "a");
}

}  // namespace
