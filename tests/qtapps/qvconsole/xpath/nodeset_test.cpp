// Node sets: distinct members, the walks, document order and the dump.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::ItemTree;

namespace {

// Members as text: a node's name, an attribute as @name=value.
QString describe(const NodeSet &set)
{
    QStringList parts;
    // Members come out in the set's stored order, so a comparison with this text checks order as
    // well as content.
    for (unsigned i = 0; i < set.getNodeCount(); ++i) {
        // The kind has to be asked first: the accessor of the other kind gives null, which the
        // chained call would dereference.
        if (set.is_attrib(i))
            parts << QLatin1Char('@') + set.getAttributeInSet(i)->name() + QLatin1Char('=') + set.getMemberText(i);
        else
            parts << set.getNodeInSet(i)->value();
    }
    return parts.join(QLatin1Char(' '));
}

//  R
//  └ a (id=1)
//     ├ b (id=2, k=v)
//     │  ├ c
//     │  └ d
//     ├ e
//     │  └ f
//     └ g
struct Sample {
    // Members are initialised in declaration order, so each parent must be declared above its
    // children. That order also fixes the order of siblings, here b, e, g under a, on which the
    // expected texts below depend.
    ItemTree tree{QStringLiteral("R")};
    DataItem *a = tree.add(tree.root, QStringLiteral("a"), {{QStringLiteral("id"), QStringLiteral("1")}});
    DataItem *b = tree.add(a, QStringLiteral("b"), {{QStringLiteral("id"), QStringLiteral("2")}, {QStringLiteral("k"), QStringLiteral("v")}});
    DataItem *c = tree.add(b, QStringLiteral("c"));
    DataItem *d = tree.add(b, QStringLiteral("d"));
    DataItem *e = tree.add(a, QStringLiteral("e"));
    DataItem *f = tree.add(e, QStringLiteral("f"));
    DataItem *g = tree.add(a, QStringLiteral("g"));
    // The base wraps a, not the root, so that R lies above it and is reached through parent().
    DomDataItem base{a};

    // Finds the wrapper of an item by noting the way up to a and then going down again by name.
    // For f the path is e, f, so the result is a's first child named e and then its first child
    // named f. This needs names that are unique among siblings, as they are in this tree.
    Node *node(DataItem *item)
    {
        // Every wrapper of the evaluation comes from the base's arena.
        Node *n = base.canonical();
        QList<DataItem *> path;
        // For R the climb never meets a and ends at the missing parent; the path is then not used,
        // since the next check returns R's wrapper directly.
        for (DataItem *i = item; i && i != a; i = i->parent(0))
            path.prepend(i);
        if (item == tree.root)
            return n->parent();
        // For a itself the path is empty, and the base's own wrapper is returned.
        for (DataItem *step : path) {
            n = n->firstChild(step->objectName());
        }
        return n;
    }
};

// Membership goes by which node or attribute is meant, not by how it was reached, and members keep
// the order in which they were first added.
TEST(XPathNodeSet, MembersStayDistinct)
{
    Sample s;
    NodeSet set;
    EXPECT_EQ(set.getNodeCount(), 0u);
    set.addNode(s.node(s.c));
    set.addNode(s.node(s.d)->previousSibling());  // c again, reached another way
    set.addAttribute(s.node(s.b)->firstAttribute());
    set.addNode(s.node(s.b));  // the node is not its own attribute
    set.addAttribute(s.node(s.b)->firstAttribute());
    // Five additions leave three members: the second c and the second @id=2 were already there.
    EXPECT_EQ(describe(set), "c @id=2 b");
    EXPECT_TRUE(set.contains(s.node(s.c)));
    EXPECT_FALSE(set.contains(s.node(s.d)));

    // A copy is a value of its own.
    NodeSet copy(set);
    // Growing the copy to four members must leave the original at three.
    copy.addNode(s.node(s.d));
    EXPECT_EQ(set.getNodeCount(), 3u);
    EXPECT_EQ(copy.getNodeCount(), 4u);
    NodeSet empty;
    NodeSet emptyCopy(empty);
    EXPECT_EQ(emptyCopy.getNodeCount(), 0u);

    // The IfNamed variants add nothing when the name differs: c is refused under d and taken under
    // c, * takes d whatever its name, and of b's attributes the first, id, is refused and the
    // second, k, is taken.
    NodeSet named;
    named.addNodeIfNamed(s.node(s.c), QStringLiteral("d"));
    named.addNodeIfNamed(s.node(s.c), QStringLiteral("c"));
    named.addNodeIfNamed(s.node(s.d), QStringLiteral("*"));
    named.addAttributeIfNamed(s.node(s.b)->firstAttribute(), QStringLiteral("k"));
    named.addAttributeIfNamed(s.node(s.b)->firstAttribute()->next(), QStringLiteral("k"));
    EXPECT_EQ(describe(named), "c d @k=v");

    // Accessors outside the set or of the other kind give nothing.
    EXPECT_EQ(named.getNodeInSet(2), nullptr);
    // Index 0 is valid but holds the node c, so asking for it as an attribute gives null.
    EXPECT_EQ(named.getAttributeInSet(0), nullptr);
    // With three members, index 3 is the first one outside.
    EXPECT_EQ(named.getBaseInSet(3), nullptr);
    EXPECT_FALSE(named.is_attrib(3));
}

// Each row fills a fresh set by one walk from the sample tree and compares the members in the
// order the walk added them.
TEST(XPathNodeSet, Walks)
{
    Sample s;
    // A name given to copyNodeAndBelow filters nodes but not attributes, so d still brings every
    // attribute met on the way. copySelfAndBelow from R to e gives R, then e and what is below it,
    // without a in between. Preceding takes the nearest sibling's subtree first, each subtree from
    // its top down, so g gives e f and then b c d. Ancestors are left out: f gets neither e nor a.
    const struct {
        const char *what;
        std::function<void(NodeSet &)> fill;
        const char *members;
    } cases[] = {
        {"children", [&](NodeSet &n) { n.copyChildren(s.node(s.a)); }, "b e g"},
        {"children named", [&](NodeSet &n) { n.copyChildren(s.node(s.a), QStringLiteral("e")); }, "e"},
        {"descendants", [&](NodeSet &n) { n.copyDescendants(s.node(s.a), QString()); }, "b c d e f g"},
        {"descendants named", [&](NodeSet &n) { n.copyDescendants(s.node(s.a), QStringLiteral("f")); }, "f"},
        {"node and below", [&](NodeSet &n) { n.copyNodeAndBelow(s.node(s.a)); }, "a @id=1 b @id=2 @k=v c d e f g"},
        {"node and below named", [&](NodeSet &n) { n.copyNodeAndBelow(s.node(s.a), QStringLiteral("d")); },
         "@id=1 @id=2 @k=v d"},
        {"self and below", [&](NodeSet &n) { n.copySelfAndBelow(s.node(s.tree.root), s.node(s.e)); }, "R e f"},
        {"following", [&](NodeSet &n) { n.copyFollowing(s.node(s.c), QStringLiteral("*")); }, "d e f g"},
        {"following named", [&](NodeSet &n) { n.copyFollowing(s.node(s.c), QStringLiteral("f")); }, "f"},
        {"following of the last", [&](NodeSet &n) { n.copyFollowing(s.node(s.g), QStringLiteral("*")); }, ""},
        {"preceding", [&](NodeSet &n) { n.copyPreceding(s.node(s.g), QStringLiteral("*")); }, "e f b c d"},
        {"preceding of a leaf", [&](NodeSet &n) { n.copyPreceding(s.node(s.f), QStringLiteral("*")); }, "b c d"},
        {"preceding named", [&](NodeSet &n) { n.copyPreceding(s.node(s.g), QStringLiteral("d")); }, "d"},
        {"preceding of the first", [&](NodeSet &n) { n.copyPreceding(s.node(s.b), QStringLiteral("*")); }, ""},
    };
    for (const auto &c : cases) {
        NodeSet set;
        c.fill(set);
        EXPECT_EQ(describe(set), c.members) << c.what;
    }
}

// The answer is 1 when x comes first, 2 when y does, 3 when both are the same, and 0 when it
// cannot be told. An element comes before its attributes, and these before its children.
TEST(XPathNodeSet, DocumentOrder)
{
    Sample s;
    Node *a = s.node(s.a);
    Attribute *aId = a->firstAttribute();
    // Order is judged by a walk from the given node. From b, c is found and f is not, so c counts
    // as first and the answer is 1; f and g both lie outside b and give 0. A null start or a null
    // member gives 0 too.
    const struct {
        Node *from;
        Base *x;
        Base *y;
        int order;
    } cases[] = {
        {a, s.node(s.c), s.node(s.d), 1},
        {a, s.node(s.d), s.node(s.c), 2},
        {a, s.node(s.c), s.node(s.c), 3},
        {a, a, aId, 1},
        {a, aId, s.node(s.b), 1},
        {a, s.node(s.b)->firstAttribute()->next(), s.node(s.c), 1},
        {a, s.node(s.g), s.node(s.f), 2},
        {s.node(s.b), s.node(s.c), s.node(s.f), 1},
        {s.node(s.b), s.node(s.f), s.node(s.g), 0},
        {nullptr, s.node(s.c), s.node(s.d), 0},
        {a, nullptr, s.node(s.d), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NodeSet::documentOrder(c.from, c.x, c.y), c.order);
}

// Sorting rearranges the members by a walk from the given node. Attributes take their element's
// place even when the element is no member, as b's do here.
TEST(XPathNodeSet, DocumentSort)
{
    Sample s;
    NodeSet set;
    set.addNode(s.node(s.g));
    set.addAttribute(s.node(s.b)->firstAttribute()->next());
    set.addNode(s.node(s.c));
    set.addNode(s.node(s.a));
    set.addAttribute(s.node(s.b)->firstAttribute());
    set.addNode(s.node(s.e));
    set.documentSort(s.node(s.a));
    EXPECT_EQ(describe(set), "a @id=2 @k=v c e g");

    // Members the walk does not reach follow the others in their order.
    ItemTree other(QStringLiteral("O"));
    DomDataItem x1(other.add(other.root, QStringLiteral("x1")));
    DomDataItem x2(other.add(other.root, QStringLiteral("x2")));
    // Added as x1, g, x2, b: the walk from a finds b and g, and the two items of the other tree
    // come after them, still x1 before x2.
    NodeSet mixed;
    mixed.addNode(x1.canonical());
    mixed.addNode(s.node(s.g));
    mixed.addNode(x2.canonical());
    mixed.addNode(s.node(s.b));
    mixed.documentSort(s.node(s.a));
    EXPECT_EQ(describe(mixed), "b g x1 x2");

    // Sets of one member and of none are sorted too, and stay as they are.
    NodeSet one;
    one.addNode(s.node(s.g));
    one.documentSort(s.node(s.a));
    EXPECT_EQ(describe(one), "g");
    NodeSet none;
    none.documentSort(s.node(s.a));
    EXPECT_EQ(none.getNodeCount(), 0u);
}

// An item under two parents is reached through its first parent's child
// list, as the adapter gives its siblings.
TEST(XPathNodeSet, ItemsWithSeveralParents)
{
    ItemTree tree(QStringLiteral("R"));
    DataItem *p1 = tree.add(tree.root, QStringLiteral("p1"));
    DataItem *p2 = tree.add(tree.root, QStringLiteral("p2"));
    DataItem *shared = tree.add(p1, QStringLiteral("s"));
    tree.add(p1, QStringLiteral("z"));
    tree.add(p2, QStringLiteral("x"));
    // The shared item now stands between x and y under p2, but p1 stays its first parent, so its
    // next sibling is z and not y.
    p2->appendChild(shared);
    tree.add(p2, QStringLiteral("y"));
    DomDataItem root(tree.root);

    Node *n2 = root.firstChild(QStringLiteral("p2"));
    NodeSet children;
    children.copyChildren(n2);
    // The chain goes from x to s and then on through p1's list to z, so y is not reached.
    EXPECT_EQ(describe(children), "x s z");
    NodeSet below;
    below.copyDescendants(root.canonical(), QString());
    // Under p2 the walk meets s and z again; they are members already and are not repeated.
    EXPECT_EQ(describe(below), "p1 s z p2 x");

    NodeSet set;
    // This is y, taken straight from the end of p2's list. The walk of the sort does not reach it,
    // so it ends up last although it was added first.
    set.addNode(n2->lastChild());
    set.addNode(n2->firstChild()->nextSibling());  // s
    set.addNode(root.firstChild());
    set.documentSort(root.canonical());
    EXPECT_EQ(describe(set), "p1 s y");
}

// Where two items are each other's next sibling through their first
// parents, the chains run in a circle; walks and sorting still end.
TEST(XPathNodeSet, CrossedSiblingChainsEnd)
{
    ItemTree left(QStringLiteral("L"));
    ItemTree right(QStringLiteral("Q"));
    DataItem *a = left.add(left.root, QStringLiteral("A"));
    DataItem *b = right.add(right.root, QStringLiteral("B"));
    // L now lists A, B and Q lists B, A. A's first parent is L, so B follows it; B's first parent
    // is Q, so A follows it again.
    left.root->appendChild(b);
    right.root->appendChild(a);
    DomDataItem l(left.root);

    NodeSet children;
    children.copyChildren(l.canonical());
    EXPECT_EQ(describe(children), "A B");
    NodeSet below;
    below.copyNodeAndBelow(l.canonical());
    EXPECT_EQ(describe(below), "L A B");
    NodeSet following;
    following.copyFollowing(l.firstChild(), QStringLiteral("*"));
    // Starting after A, the walk takes B and then A itself, and stops on coming round to B.
    EXPECT_EQ(describe(following), "B A");

    ItemTree elsewhere(QStringLiteral("E"));
    DomDataItem e(elsewhere.root);
    // Both arguments are the same node, yet the answer is 0 and not 3, because the walk under L
    // never meets it. The search must end although the siblings run in a circle.
    EXPECT_EQ(NodeSet::documentOrder(l.canonical(), e.canonical(), e.canonical()), 0);
    NodeSet set;
    set.addNode(e.canonical());
    set.addNode(l.firstChild()->nextSibling());
    set.addNode(l.firstChild());
    set.documentSort(l.canonical());
    EXPECT_EQ(describe(set), "A B E");
}

TEST(XPathNodeSet, MemberValues)
{
    ItemTree tree(QStringLiteral("R"));
    DomDataItem root(tree.root);
    // The items are added after the root was wrapped, and the wrapper still gives them. An item's
    // name serves as its value, so numeric names test the number readings.
    for (const char *name : {"12", "abc", "2.5"})
        tree.add(tree.root, QString::fromLatin1(name));
    NodeSet set;
    set.copyChildren(root.canonical());
    EXPECT_EQ(set.getMemberInt(0), 12);
    EXPECT_EQ(set.getMemberInt(1), 0);
    // The text 2.5 is no integer and reads as 0, not as a truncated 2, while the double reading
    // below gives 2.5.
    EXPECT_EQ(set.getMemberInt(2), 0);
    EXPECT_DOUBLE_EQ(set.getMemberDouble(2), 2.5);
    EXPECT_DOUBLE_EQ(set.getMemberDouble(1), 0.0);
    EXPECT_EQ(set.getMemberText(5), QString());
    // Items are elements, never text nodes.
    EXPECT_EQ(set.textValue(), QString());
}

TEST(XPathNodeSet, Dump)
{
    Sample s;
    NodeSet set;
    set.addNode(s.node(s.a));
    set.addAttribute(s.node(s.b)->firstAttribute()->next());
    // Capturing has to start before the dump, which writes to standard output; fetching the
    // captured text ends it.
    testing::internal::CaptureStdout();
    set.dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-- start node set (2 items) --\n"
              "   [0] : Node : a\n"
              "   [1] : Attribute : k=v\n"
              "-- end node set --\n");
}

}  // namespace
