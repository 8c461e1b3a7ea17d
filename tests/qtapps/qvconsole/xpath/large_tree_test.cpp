// Paths over the largest shapes of the console's object tree: a path whose
// work grows with the tree alone answers, also where items hang under
// several parents and their sibling chains run into each other; work that
// grows faster than the tree ends with the engine's error, whatever the
// tree's size.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::ConsoleTree;

namespace {

struct Case {
    const char *expression;
    const char *text;  // getString of the result; the error text when stopped
    int count;         // members of a node set, -1 for other results
};

void expectCases(Node *base, std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        XPathProcessor p(base, QString::fromLatin1(c.expression));
        const ExpressionResult r = p.compute();
        const bool stopped = QByteArray(c.text) == "!!!ERROR!!!";
        EXPECT_EQ(p.getErrorState(), stopped ? 3 : 0) << c.expression;
        if (c.count >= 0) {
            ASSERT_EQ(r.getType(), ResultType::NodeSet) << c.expression;
            EXPECT_EQ(int(r.nodeSet().getNodeCount()), c.count) << c.expression;
        }
        EXPECT_EQ(r.getString().toStdString(), c.text) << c.expression;
    }
}

TEST(XPathLargeTrees, ManyChildrenOfOneItem)
{
    ConsoleTree console;
    DomDataItem list(console.wide(100000));
    expectCases(&list, {
                           {"*[position() = last()]", "b", 1},
                           {"count(*[position() = last()])", "1", -1},
                           {"count(*[position() = last() - 1])", "1", -1},
                           {"count(b)", "100", -1},
                           // Each child walks the siblings after it.
                           {"count(*[following-sibling::b])", "!!!ERROR!!!", -1},
                       });
}

TEST(XPathLargeTrees, GroupsOfFiveOverTenThousandUsers)
{
    ConsoleTree console;
    console.groups(3000, 10000);
    DomDataItem system(console.system);
    expectCases(&system, {
                             {"count(users/user)", "10000", -1},
                             {"count(//user)", "10000", -1},
                             {"count(//group)", "3000", -1},
                             {"count(//*)", "13003", -1},
                             {"//user[@name=\"V17\"]", "user", 1},
                             {"count(//group/user)", "10000", -1},
                         });
}

TEST(XPathLargeTrees, GroupsNestedSeventyThousandDeep)
{
    ConsoleTree console;
    console.chain(70000);
    DomDataItem system(console.system);
    expectCases(&system, {
                             {"count(//group)", "70000", -1},
                             {"count(groups/group/group)", "69999", -1},
                             {"//group[@name = 'G69999']", "group", 1},
                         });
}

}  // namespace
