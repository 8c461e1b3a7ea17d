// The whole engine over well-formed and malformed texts: the corpus, every
// prefix of its expressions, random edits of them and random texts. Nothing
// may crash, leak or trip the sanitizers, every answer is a result, and
// whatever the decoder accepts replays in skip mode over exactly its own
// actions.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_corpus.h"
#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using namespace xpathtest;

namespace {

QStringList robustnessTexts()
{
    QStringList texts = corpusVariants(readCorpus(xpathFixture(QStringLiteral("corpus.txt"))), 5000, 76u);
    texts << randomTexts(3000, 77u);
    texts.removeDuplicates();
    return texts;
}

TEST(XPathRobustness, EveryTextGivesAResult)
{
    ItemTree tree(QStringLiteral("doc"));
    DataItem *root = tree.add(tree.root, QStringLiteral("root"), {{QStringLiteral("id"), QStringLiteral("r")}});
    DataItem *group = tree.add(root, QStringLiteral("group"), {{QStringLiteral("id"), QStringLiteral("g1")}});
    tree.add(group, QStringLiteral("item"), {{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("n"), QStringLiteral("2")}});
    DomDataItem base(root);
    for (const QString &text : robustnessTexts()) {
        const ExpressionResult r = evaluateXPath(&base, text);
        if (r.getType() == ResultType::Invalid) {
            EXPECT_EQ(r.getString(), "!!!ERROR!!!");
            EXPECT_EQ(r.nodeSet().getNodeCount(), 0u);
        }
    }
}

TEST(XPathRobustness, AcceptedTextsReplayOverTheirOwnActions)
{
    ItemTree tree(QStringLiteral("doc"));
    DomDataItem base(tree.add(tree.root, QStringLiteral("root")));
    for (const QString &text : robustnessTexts()) {
        XPathProcessor p(&base, text);
        try {
            p.decode();
        } catch (const SyntaxError &) {
            continue;
        } catch (const SyntaxOverflow &) {
            continue;
        }
        p.actionStore().setCursor(p.actionStore().count() - 1);
        try {
            p.executeRule(14, true);
            EXPECT_EQ(p.actionStore().cursor(), -1) << text.toStdString();
        } catch (const ExecutionError &e) {
            // Filter expressions with a predicate or a path after them, and
            // variable references, have no evaluation.
            EXPECT_TRUE(e.code == 2 || e.code == 12) << text.toStdString() << ": code " << e.code;
        }
        EXPECT_EQ(p.resultStack().getSize(), 0u) << text.toStdString();
    }
}

}  // namespace
