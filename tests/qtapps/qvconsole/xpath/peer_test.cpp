// The engine against libxml2 on one document: the console's mirror of
// evaluation.xml (each element an item named by its tag, each attribute a
// string property, the document a parentless item above the document
// element) and libxml2's own tree of it, both evaluated from the document
// element. Every expression of the common part gives the same result on
// both sides; every listed difference gives the result the engine must
// give, and libxml2 something else.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_corpus.h"
#include "qtapps/qvconsole/xpath/xpath_peer.h"
#include "qtapps/qvconsole/xpath/xpath_support.h"

#include <QFile>

#include <memory>

using namespace TinyXPath;
using namespace xpathtest;

namespace {

PeerValue parseExpected(const QString &field)
{
    PeerValue v;
    const QString kind = field.section(QLatin1Char(' '), 0, 0);
    const QString rest = field.section(QLatin1Char(' '), 1);
    for (int k = PeerValue::NodeSet; k <= PeerValue::Error; ++k)
        if (kind == PeerValue::kindName(PeerValue::Kind(k)))
            v.kind = PeerValue::Kind(k);
    switch (v.kind) {
    case PeerValue::NodeSet:
        for (const QString &p : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            v.paths << (p == QLatin1String("/") ? QString() : p);
        break;
    case PeerValue::Number:
        v.number = rest.toDouble();
        break;
    case PeerValue::String:
        v.text = rest;
        break;
    case PeerValue::Boolean:
        v.boolean = rest == QLatin1String("true");
        break;
    case PeerValue::Error:
        break;
    }
    return v;
}

class XPathPeer : public testing::Test
{
protected:
    void SetUp() override
    {
        QFile file(xpathFixture(QStringLiteral("evaluation.xml")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        peer = std::make_unique<PeerDocument>(file.readAll());
        ASSERT_TRUE(peer->ok());
        document.reset(peer->buildMirror());
        ASSERT_EQ(document->childCount(), 1);
        base = std::make_unique<DomDataItem>(document->child(0));
    }

    PeerValue engine(const QString &expression) const
    {
        return peer->engineValue(evaluateXPath(base.get(), expression));
    }

    std::vector<CorpusEntry> corpus = readCorpus(xpathFixture(QStringLiteral("corpus.txt")));
    std::unique_ptr<PeerDocument> peer;
    std::unique_ptr<DataItem> document;
    std::unique_ptr<DomDataItem> base;
};

TEST_F(XPathPeer, MirrorHoldsTheDocument)
{
    DataItem *root = document->child(0);
    EXPECT_EQ(root->objectName(), "root");
    EXPECT_EQ(root->childCount(), 4);
    DataItem *item = root->child(0)->child(0);
    EXPECT_EQ(item->objectName(), "item");
    EXPECT_EQ(item->properties().keys(), QStringList({"id", "kind", "n"}));
    EXPECT_EQ(item->property(QStringLiteral("n")), "1");
    EXPECT_EQ(engine(QStringLiteral("//item")).describe(), peer->evaluate(QStringLiteral("//item")).describe());
    EXPECT_EQ(peer->evaluate(QStringLiteral("//item")).paths.size(), 6);
}

TEST_F(XPathPeer, CommonExpressionsGiveTheSameResult)
{
    const auto common = corpusSection(corpus, QStringLiteral("evaluation"));
    ASSERT_FALSE(common.empty());
    for (const CorpusEntry &e : common) {
        const PeerValue ours = engine(e.expression);
        const PeerValue theirs = peer->evaluate(e.expression);
        EXPECT_NE(theirs.kind, PeerValue::Error) << "line " << e.line << ": libxml2 refused " << e.expression.toStdString();
        EXPECT_TRUE(sameValue(ours, theirs)) << "line " << e.line << ": " << e.expression.toStdString() << "\n  engine:  "
                                             << ours.describe().toStdString() << "\n  libxml2: "
                                             << theirs.describe().toStdString();
    }
}

TEST_F(XPathPeer, ListedDifferencesGiveTheRequiredResult)
{
    const auto listed = corpusSection(corpus, QStringLiteral("evaluation-differences"));
    ASSERT_FALSE(listed.empty());
    for (const CorpusEntry &e : listed) {
        const std::string where = "line " + std::to_string(e.line) + ": " + e.expression.toStdString();
        ASSERT_EQ(e.fields.size(), 2) << where;
        const PeerValue required = parseExpected(e.fields.at(0));
        const PeerValue ours = engine(e.expression);
        const PeerValue theirs = peer->evaluate(e.expression);
        EXPECT_TRUE(sameValue(ours, required)) << where << "\n  engine:   " << ours.describe().toStdString()
                                               << "\n  required: " << required.describe().toStdString();
        EXPECT_FALSE(sameValue(theirs, required)) << where << ": libxml2 agrees, so this is no difference";
    }
}

// The document of groups of ten items at 100,000 elements, made once for
// the tests below, and its mirror.
class XPathPeerLargeTree : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        peer = std::make_unique<PeerDocument>(groupedDocument(100000));
        document.reset(peer->buildMirror());
    }
    static void TearDownTestSuite()
    {
        document.reset();
        peer.reset();
    }

    static inline std::unique_ptr<PeerDocument> peer;
    static inline std::unique_ptr<DataItem> document;
};

// Paths whose work grows with the tree alone answer as libxml2 does:
// predicates that combine comparisons, compare numbers or call a function,
// read once into terms or (in brackets) replayed for every candidate, which
// on this tree spends more than the budget's first limit.
TEST_F(XPathPeerLargeTree, LinearPathsAnswer)
{
    ASSERT_TRUE(peer->ok());
    DomDataItem base(document->child(0));
    for (const char *e : {
             "//item[@n = 7 or @n = 8]",
             "//item[@n = 7 and @kind = 't']",
             "/root/group/item[@n = 7 or @n = 8]",
             "//item[@n > 50]",
             "//item[not(@kind='t')]",
             "//item[starts-with(@id, '99')]",
             "//item[contains(@kind, 'u')]",
             "//group[count(item) = 10]",
             "sum(//item/@n)",
             "//item[(@n = 7 or @n = 8)]",
             "//item[(@n = 7 and @kind = 't')]",
             "//item[(@n > 50)]",
         }) {
        const QString expression = QString::fromLatin1(e);
        const PeerValue theirs = peer->evaluate(expression);
        ASSERT_NE(theirs.kind, PeerValue::Error) << e;
        const PeerValue ours = peer->engineValue(evaluateXPath(&base, expression));
        EXPECT_TRUE(sameValue(ours, theirs)) << e << "\n  engine:  " << ours.describe().left(200).toStdString()
                                             << "\n  libxml2: " << theirs.describe().left(200).toStdString();
    }
}

// Paths repeated for every candidate, whose work grows with the square of
// the tree, answer on a small tree and are stopped on the large one; also
// where what they select is little or nothing of what they read.
TEST_F(XPathPeerLargeTree, WorkGrowingFasterThanTheTreeIsStopped)
{
    const PeerDocument small(groupedDocument(1000));
    std::unique_ptr<DataItem> smallDocument(small.buildMirror());
    DomDataItem smallBase(smallDocument->child(0));
    DomDataItem base(document->child(0));
    for (const char *e : {"count(//item[//group])", "//item[//nothing]", "//item[/root/nothing]",
                          "count(//item[count(//nothing) = 0])"}) {
        const QString expression = QString::fromLatin1(e);
        XPathProcessor onSmall(&smallBase, expression);
        EXPECT_TRUE(sameValue(small.engineValue(onSmall.compute()), small.evaluate(expression))) << e;
        EXPECT_EQ(onSmall.getErrorState(), 0) << e;

        XPathProcessor onLarge(&base, expression);
        EXPECT_EQ(onLarge.compute().getString(), "!!!ERROR!!!") << e;
        EXPECT_EQ(onLarge.getErrorState(), 3) << e;
    }
}

}  // namespace
