// Trees far deeper than the call stack allows a recursion over: every walk
// along the tree's depth (descendants, ancestors, following and preceding
// nodes, document order, a node set's text) must answer, and the tree must
// go again without a crash.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::ItemTree;

namespace {

// doc / root / item 1 / item 2 / ... / item depth, each item with n = its
// level, named b at every thousandth level and a elsewhere; a b item's
// first child is a leaf x with the same n, the next item its second.
struct DeepChain {
    explicit DeepChain(int depth) : depth(depth)
    {
        root = tree.add(tree.root, QStringLiteral("root"));
        DataItem *above = root;
        for (int level = 1; level <= depth; ++level) {
            const QString n = QString::number(level);
            const bool b = level % 1000 == 0;
            DataItem *item = tree.add(above, b ? QStringLiteral("b") : QStringLiteral("a"), {{QStringLiteral("n"), n}});
            if (b)
                tree.add(item, QStringLiteral("x"), {{QStringLiteral("n"), n}});
            above = item;
        }
    }

    int depth;
    ItemTree tree{QStringLiteral("doc")};
    DataItem *root = nullptr;
};

QString levelOf(const NodeSet &set, unsigned i)
{
    return static_cast<DomDataItem *>(set.getNodeInSet(i))->dataItem()->property(QStringLiteral("n"));
}

TEST(XPathDeepTree, WalksAlongTheDepthAnswer)
{
    DeepChain chain(200000);
    DomDataItem base(chain.root);

    struct Case {
        const char *expression;
        const char *text;  // getString of the result
        int count;         // members of a node set, -1 for other results
    };
    const Case cases[] = {
        {"//b", "b", 200},
        {"count(//*)", "200201", -1},
        {"count(descendant::x)", "200", -1},
        {"//a[@n = 150001]/descendant::x", "x", 50},
        {"//x[@n = '200000']/ancestor::*", "root", 200001},
        {"count(//x[@n = '200000']/ancestor::b)", "200", -1},
        {"//x[@n = '200000']/preceding::*", "x", 199},
        {"//x[@n = '1000']/following::*", "a", 199199},
        {"sum(//x/@n)", "20100000", -1},
        {"//x | //b", "b", 400},
        {"name(//*[@n = 200000])", "b", -1},
    };
    for (const Case &c : cases) {
        XPathProcessor p(&base, QString::fromLatin1(c.expression));
        const ExpressionResult r = p.compute();
        EXPECT_EQ(p.getErrorState(), 0) << c.expression;
        if (c.count >= 0) {
            ASSERT_EQ(r.getType(), ResultType::NodeSet) << c.expression;
            EXPECT_EQ(int(r.nodeSet().getNodeCount()), c.count) << c.expression;
        }
        // A node set's text is its first member in document order, which
        // sorts the set by a walk down the whole chain.
        EXPECT_EQ(r.getString().toStdString(), c.text) << c.expression;
    }

    // Document order between the chain's two ends: the union lists its
    // right-hand side first, the deepest member here.
    const ExpressionResult ends = evaluateXPath(&base, QStringLiteral("//b[@n = '1000'] | //x[@n = '200000']"));
    NodeSet set = ends.nodeSet();
    ASSERT_EQ(set.getNodeCount(), 2u);
    EXPECT_EQ(levelOf(set, 0), "200000");
    EXPECT_EQ(NodeSet::documentOrder(&base, set.getBaseInSet(0), set.getBaseInSet(1)), 2);
    EXPECT_EQ(NodeSet::documentOrder(&base, set.getBaseInSet(1), set.getBaseInSet(0)), 1);
    set.documentSort(&base);
    EXPECT_EQ(levelOf(set, 0), "1000");
    EXPECT_EQ(levelOf(set, 1), "200000");
}

}  // namespace
