// Results and their conversions, the result stack, the action store, the
// processor's error states, the rule executor and the evaluation entry.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

#include <clocale>
#include <functional>
#include <climits>
#include <cmath>
#include <limits>

using namespace TinyXPath;
using xpathtest::ItemTree;

namespace {

// These four helpers make a result of one type with no base node. A result that is never set stays
// Invalid, as the last row of the conversion table uses it.
ExpressionResult boolResult(bool v)
{
    ExpressionResult r;
    r.setBool(v);
    return r;
}
ExpressionResult stringResult(const QString &v)
{
    ExpressionResult r;
    r.setString(v);
    return r;
}
ExpressionResult intResult(int v)
{
    ExpressionResult r;
    r.setInt(v);
    return r;
}
ExpressionResult doubleResult(double v)
{
    ExpressionResult r;
    r.setDouble(v);
    return r;
}

TEST(XPathResult, Conversions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char *what;
        ExpressionResult value;
        bool asBool;
        int asInt;
        double asDouble;
        QString asString;
    } cases[] = {
        {"true", boolResult(true), true, 1, 1.0, "true"},
        {"false", boolResult(false), false, 0, 0.0, "false"},
        {"string false", stringResult("false"), true, 0, 0.0, "false"},
        {"empty string", stringResult(""), false, 0, 0.0, ""},
        {"string 12", stringResult("12"), true, 12, 12.0, "12"},
        {"string 2.5", stringResult("2.5"), true, 0, 2.5, "2.5"},
        {"string abc", stringResult("abc"), true, 0, 0.0, "abc"},
        {"int -7", intResult(-7), true, -7, -7.0, "-7"},
        {"int 0", intResult(0), false, 0, 0.0, "0"},
        {"double 2.5", doubleResult(2.5), true, 2, 2.5, "2.5"},
        {"double 3", doubleResult(3.0), true, 3, 3.0, "3"},
        {"double 1e6", doubleResult(1000000.0), true, 1000000, 1e6, "1e+06"},
        {"double 0.25", doubleResult(0.25), true, 0, 0.25, "0.25"},
        {"double 0", doubleResult(0.0), false, 0, 0.0, "0"},
        {"double 2.7", doubleResult(2.7), true, 2, 2.7, "2.7"},
        {"double -2.7", doubleResult(-2.7), true, -2, -2.7, "-2.7"},
        {"double 1e12", doubleResult(1e12), true, INT_MAX, 1e12, "1e+12"},
        {"double -1e12", doubleResult(-1e12), true, INT_MIN, -1e12, "-1e+12"},
        {"invalid", ExpressionResult(), false, 0, 0.0, "!!!ERROR!!!"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.value.getBool(), c.asBool) << c.what;
        EXPECT_EQ(c.value.getInt(), c.asInt) << c.what;
        EXPECT_DOUBLE_EQ(c.value.getDouble(), c.asDouble) << c.what;
        EXPECT_EQ(c.value.getString(), c.asString) << c.what;
    }
    // NaN is checked apart from the table, because it equals nothing, itself included, and the
    // comparison of doubles would fail.
    const ExpressionResult notANumber = doubleResult(nan);
    EXPECT_FALSE(notANumber.getBool());
    EXPECT_EQ(notANumber.getInt(), 0);
}

// Texts of digits alone are read without QString::toInt; every text reads
// as that reads it.
TEST(XPathResult, TextsReadAsIntegersAsQtReadsThem)
{
    // The lengths lie around the edge of the int range: nine digits always fit, while ten may fit,
    // as 2147483647 does, or not, as 2147483648. Signs, blanks, an empty text and a digit outside
    // ASCII are no plain runs of ASCII digits.
    for (const char *text : {"0", "7", "007", "123456789", "999999999", "1234567890", "2147483647", "2147483648",
                             "-5", "+5", " 5", "5 ", "2.5", "1e3", "12a", "", "abc", "\u0663"}) {
        const QString t = QString::fromUtf8(text);
        bool ok = false;
        const int qt = t.toInt(&ok, 10);
        // A text that Qt refuses counts as 0, whatever the reason.
        EXPECT_EQ(textToInt(t), ok ? qt : 0) << text;
        EXPECT_EQ(stringResult(t).getInt(), ok ? qt : 0) << text;
    }
}

// A node set reads as its first member in document order under the base
// node, and only its boolean looks at the member count.
TEST(XPathResult, NodeSetConversions)
{
    ItemTree tree(QStringLiteral("R"));
    DataItem *a = tree.add(tree.root, QStringLiteral("a"));
    tree.add(a, QStringLiteral("12"));
    tree.add(a, QStringLiteral("x"));
    DomDataItem base(a);

    // The base node is handed to the result because reading a node set needs a place from which
    // document order is judged. An empty set reads as false, empty text and 0.
    ExpressionResult empty(base.canonical());
    empty.setNodeSet(NodeSet());
    EXPECT_FALSE(empty.getBool());
    EXPECT_EQ(empty.getString(), QString());
    EXPECT_EQ(empty.getInt(), 0);

    NodeSet set;
    // The members are added in reverse, x before 12, so a reading that took the first stored
    // member without sorting would give x.
    set.addNode(base.lastChild());
    set.addNode(base.firstChild());
    ExpressionResult r(base.canonical());
    r.setNodeSet(set);
    EXPECT_TRUE(r.getBool());
    EXPECT_EQ(r.getString(), "12");
    EXPECT_EQ(r.getInt(), 12);
    EXPECT_DOUBLE_EQ(r.getDouble(), 12.0);
    // Reading the text sorted the stored set.
    EXPECT_EQ(r.nodeSet().getNodeInSet(0)->value(), "12");

    ExpressionResult assigned(r);
    EXPECT_EQ(assigned.getType(), ResultType::NodeSet);
    // Assigning over a node-set result replaces its type together with its value.
    assigned = intResult(5);
    EXPECT_EQ(assigned.getType(), ResultType::Int);
    EXPECT_EQ(assigned.getString(), "5");
}

// The members of a node-set result stay readable once the processor and
// the caller's own base wrapper are gone.
TEST(XPathResult, OutlivesTheWrappersThatMadeIt)
{
    ItemTree tree(QStringLiteral("R"));
    DataItem *a = tree.add(tree.root, QStringLiteral("a"), {{QStringLiteral("id"), QStringLiteral("7")}});
    tree.add(a, QStringLiteral("b"));
    // Declared outside the block, so it is still there when the base wrapper and the first result
    // have been destroyed. The tree stays alive throughout, as the wrappers lead to its items.
    ExpressionResult kept;
    {
        auto base = std::make_unique<DomDataItem>(a);
        NodeSet set;
        set.addNode(base->firstChild());
        set.addAttribute(base->firstAttribute());
        ExpressionResult r(base->canonical());
        r.setNodeSet(set);
        kept = r;
    }
    ASSERT_EQ(kept.nodeSet().getNodeCount(), 2u);
    // The set was filled as b, @id. Reading the text sorts it, and a's attribute comes before a's
    // child, so the text is 7 and b moves to index 1, where the next two checks look for it. They
    // depend on this call having run first.
    EXPECT_EQ(kept.getString(), "7");
    EXPECT_EQ(kept.nodeSet().getNodeInSet(1)->value(), "b");
    EXPECT_EQ(static_cast<DomDataItem *>(kept.nodeSet().getNodeInSet(1))->dataItem()->objectName(), "b");
}

// Runs a call and gives the code of the ExecutionError it throws, or 0 when it returns normally.
// Other exceptions pass through and fail the test.
int errorCode(const std::function<void()> &run)
{
    try {
        run();
    } catch (const ExecutionError &e) {
        return e.code;
    }
    return 0;
}

// Reading the top of an empty stack and popping from one are told apart by their codes, 34 and 35.
TEST(XPathResultStack, PushPopAndFailures)
{
    ResultStack stack;
    EXPECT_EQ(errorCode([&] { stack.top(); }), 34);
    EXPECT_EQ(errorCode([&] { stack.pop(); }), 35);
    stack.pushInt(1);
    stack.pushString(QStringLiteral("two"));
    stack.pushDouble(2.5);
    EXPECT_EQ(stack.getSize(), 3u);
    // peek counts from the top: 0 is the last value pushed and 2 the first of three. An index past
    // the bottom gives null and does not throw.
    EXPECT_EQ(stack.peek(0)->getType(), ResultType::Double);
    EXPECT_EQ(stack.peek(2)->getInt(), 1);
    EXPECT_EQ(stack.peek(3), nullptr);
    // topInt converts 2.5 to 2 and leaves the value in place; popInt gives the same and removes
    // it.
    EXPECT_EQ(stack.topInt(), 2);
    EXPECT_EQ(stack.popInt(), 2);
    EXPECT_EQ(stack.getSize(), 2u);
    // A value that is not a node set pops as an empty one.
    EXPECT_EQ(stack.popNodeSet().getNodeCount(), 0u);
    // The string two went with the pop above although it was no node set, so what is left is the
    // integer 1, which reads as true.
    EXPECT_TRUE(stack.popBool());
    EXPECT_EQ(stack.getSize(), 0u);
    stack.pushBool(true);
    stack.pushBool(false);
    // Popping more than the stack holds throws, but the two values that were there are gone
    // afterwards.
    EXPECT_THROW(stack.pop(3), ExecutionError);
    EXPECT_EQ(stack.getSize(), 0u);
}

// Room is made a hundred actions at a time: the first hundred fill the capacity exactly, and the
// next one raises it to 200.
TEST(XPathActionStore, GrowsByAHundredAndRefusesOutsideIndexes)
{
    ActionStore store;
    EXPECT_EQ(store.capacity(), 0);
    for (int i = 0; i < 100; ++i)
        store.add(i, i + 1, i + 2, QString::number(i));
    EXPECT_EQ(store.capacity(), 100);
    store.add(100, 0, 0, QString());
    EXPECT_EQ(store.capacity(), 200);
    int r = 0, s = 0, v = 0;
    QString l;
    store.get(42, r, s, v, l);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(s, 43);
    EXPECT_EQ(v, 44);
    EXPECT_EQ(l, "42");
    // The store holds 101 actions, at indexes 0 to 100. Index 101 lies within the capacity of 200
    // and must still be refused, so the limit is the count and not the allocated room.
    for (int bad : {-1, 101}) {
        try {
            store.get(bad, r, s, v, l);
            ADD_FAILURE() << bad;
        } catch (const ExecutionError &e) {
            EXPECT_EQ(e.code, ErrorNoAction);
        }
    }
}

// A base the engine accepts: a has the root as its parent, and a parentless base would be refused.
// The tree is declared first because the other two members are built from it.
struct Evaluation {
    ItemTree tree{QStringLiteral("R")};
    DataItem *a = tree.add(tree.root, QStringLiteral("a"));
    DomDataItem base{a};
};

// A number's type follows its spelling: 2.0 stays a double although its text is 2, and 007 is the
// integer 7. An integer too large for int stops at 2147483647.
TEST(XPathProcessor, LiteralsAndNumbers)
{
    Evaluation e;
    const struct {
        const char16_t *text;
        ResultType type;
        QString string;
    } cases[] = {
        {u"'abc'", ResultType::String, "abc"},
        {u"\"it's\"", ResultType::String, "it's"},
        {u"'\u2192\u0436'", ResultType::String, QString::fromUtf16(u"\u2192\u0436")},
        {u"''", ResultType::String, ""},
        {u"12", ResultType::Int, "12"},
        {u"007", ResultType::Int, "7"},
        {u"2.5", ResultType::Double, "2.5"},
        {u"2.0", ResultType::Double, "2"},
        {u".5", ResultType::Double, "0.5"},
        {u"5.", ResultType::Double, "5"},
        {u"1234567.0", ResultType::Double, "1.23457e+06"},
        {u"99999999999", ResultType::Int, "2147483647"},
        {u"((('x')))", ResultType::String, "x"},
        {u" 3 ", ResultType::Int, "3"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        XPathProcessor p(&e.base, text);
        const ExpressionResult r = p.compute();
        EXPECT_EQ(p.getErrorState(), 0) << text.toStdString();
        EXPECT_EQ(r.getType(), c.type) << text.toStdString();
        EXPECT_EQ(r.getString(), c.string) << text.toStdString();
    }
}

// Numbers are read in the C manner whatever the program's locale.
TEST(XPathProcessor, NumbersIgnoreTheLocale)
{
    Evaluation e;
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // The text returned by setlocale may be overwritten by the next call, so the name is copied
    // before the loop changes the locale.
    const std::string saved = previous ? previous : "C";
    bool commaLocale = false;
    // The first of these locales that is installed stays set for the checks below; both languages
    // write a comma as the decimal sign.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            commaLocale = true;
            break;
        }
    XPathProcessor dot(&e.base, QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(dot.computeDouble(), 2.5);
    // Under such a locale a locale-aware reader would take 2,5 as a number; here it must remain a
    // syntax error.
    XPathProcessor comma(&e.base, QStringLiteral("2,5"));
    comma.compute();
    EXPECT_EQ(comma.getErrorState(), 1);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Without such a locale installed the checks above ran in the C locale.
    (void)commaLocale;
}

TEST(XPathProcessor, TypedVariants)
{
    Evaluation e;
    EXPECT_EQ(XPathProcessor(&e.base, QStringLiteral("'12'")).computeInt(), 12);
    EXPECT_EQ(XPathProcessor(&e.base, QStringLiteral("2.5")).computeString(), "2.5");
    EXPECT_DOUBLE_EQ(XPathProcessor(&e.base, QStringLiteral("'1.5'")).computeDouble(), 1.5);
    // The literal is a string that is not empty, hence true, whatever word it holds.
    EXPECT_TRUE(XPathProcessor(&e.base, QStringLiteral("'false'")).computeBool());
    EXPECT_FALSE(XPathProcessor(&e.base, QStringLiteral("0")).computeBool());
    // The count is that of a node set's members, so a number gives 0.
    EXPECT_EQ(XPathProcessor(&e.base, QStringLiteral("3")).computeCount(), 0);

    XPathProcessor p(&e.base, QStringLiteral("'s'"));
    p.compute();
    // Both variables start with values the call must not leave in place, so the checks show that
    // resultMember overwrites them when there is no such member.
    Base *member = &e.base;
    bool isAttribute = true;
    p.resultMember(0, member, isAttribute);
    EXPECT_EQ(member, nullptr);
    EXPECT_FALSE(isAttribute);
    EXPECT_EQ(p.resultNode(0), nullptr);
    EXPECT_EQ(p.resultAttribute(0), nullptr);
}

// State 1 stands for text that could not be parsed, 2 for too many nested rule calls, 3 for an
// evaluation that failed or was refused, and 4 for one that ended without a result. An empty or
// blank expression gives 3, while an unclosed literal, which yields no tokens either, gives 1.
TEST(XPathProcessor, ErrorStates)
{
    Evaluation e;
    DataItem lone;
    DomDataItem parentless(&lone);
    const struct {
        const char *what;
        Node *base;
        QString text;
        int state;
    } cases[] = {
        {"refused by the grammar", &e.base, "a and b and c", 1},
        {"left-over tokens", &e.base, "'a' 'b'", 1},
        {"no tokens", &e.base, "'abc", 1},
        {"rule-call limit", &e.base, QString(20, QLatin1Char('(')) + "1" + QString(20, QLatin1Char(')')), 2},
        {"variable reference", &e.base, "$v", 3},
        {"base without parent", &parentless, "'x'", 3},
        {"no base", nullptr, "'x'", 3},
        {"empty expression", &e.base, "", 3},
        {"blanks alone", &e.base, "   ", 3},
        {"union of numbers", &e.base, "1 | 2", 3},
        {"filter with a predicate", &e.base, "(1)[1]", 3},
        {"/ alone pushes nothing", &e.base, "/", 4},
    };
    for (const auto &c : cases) {
        XPathProcessor p(c.base, c.text);
        const ExpressionResult r = p.compute();
        EXPECT_EQ(p.getErrorState(), c.state) << c.what;
        // Every failure gives the same invalid result without a base, so the error state is what
        // tells them apart.
        EXPECT_EQ(r.getType(), ResultType::Invalid) << c.what;
        EXPECT_EQ(r.getString(), "!!!ERROR!!!") << c.what;
        EXPECT_EQ(r.getBase(), nullptr) << c.what;
    }
}

// Decodes text into a processor and leaves the cursor on the last action.
struct Replay {
    // The evaluation must be declared before the processor, which is built with the address of its
    // base.
    Evaluation e;
    XPathProcessor p;
    explicit Replay(const QString &text) : p(&e.base, text)
    {
        p.decode();
        // Actions are replayed from the last one stored back to the first, so the cursor starts at
        // the end, and -1 afterwards means that everything was consumed.
        p.actionStore().setCursor(p.actionStore().count() - 1);
    }
    // Gives 0 when the replay completes and otherwise the code of the error, so tests can compare
    // codes directly instead of the processor's error states.
    int run(bool skip)
    {
        try {
            p.executeRule(14, skip);
            return 0;
        } catch (const ExecutionError &error) {
            return error.code;
        }
    }
};

// In skip mode the cursor passes over exactly the actions an evaluation
// reads, and the stack keeps what it held.
TEST(XPathExecutor, SkipModeMovesTheCursorOnly)
{
    // Several of these fail when evaluated, such as f(1, 2, g()) and count(/), as the table of
    // error codes shows for such calls. Skipping must get past them without calling or computing
    // anything.
    const char *const texts[] = {"a",
                                 "/a/b[1]",
                                 "//a[@x='1']/b",
                                 "f(1, 2, g())",
                                 "concat('a', 'b', 'c')",
                                 "1 + 2 * 3 - 4 div 5",
                                 "a | b | c",
                                 "-(1)",
                                 "- - 2",
                                 "x[y[1]][2]",
                                 "1 or 2 or 3 and 4",
                                 "a = b",
                                 "a != b",
                                 "a < b",
                                 "a:b/c:*",
                                 "@*",
                                 "child::a[2]/ancestor::*",
                                 "'s'",
                                 "/",
                                 "x/processing-instruction('p')",
                                 "x/node()",
                                 ".",
                                 "../a",
                                 "text()",
                                 "count(/)"};
    for (const char *text : texts) {
        Replay r(QString::fromUtf8(text));
        // A marker is put on the stack first: one entry with this text afterwards shows that
        // skipping neither pushed nor popped.
        r.p.resultStack().pushString(QStringLiteral("below"));
        EXPECT_EQ(r.run(true), 0) << text;
        EXPECT_EQ(r.p.actionStore().cursor(), -1) << text;
        ASSERT_EQ(r.p.resultStack().getSize(), 1u) << text;
        EXPECT_EQ(r.p.resultStack().top().getString(), "below") << text;
    }
    // Evaluated, the same expressions consume the same actions.
    for (const char *text : {"'s'", "((3))", "(('a'))"}) {
        // Evaluated, each expression leaves exactly one value on the stack.
        Replay r(QString::fromUtf8(text));
        EXPECT_EQ(r.run(false), 0) << text;
        EXPECT_EQ(r.p.actionStore().cursor(), -1) << text;
        EXPECT_EQ(r.p.resultStack().getSize(), 1u) << text;
    }
}

// Codes change on the way out. In 1 + 2 mod 0 the failing mod gives 8, and the enclosing addition
// turns it into 7. This happens when evaluating but not when skipping: $v = 1 gives 5 evaluated
// and the variable's own 12 skipped. A predicate on a parenthesised value gives 2 in both modes.
TEST(XPathExecutor, ErrorCodes)
{
    const struct {
        const char *text;
        bool skip;
        int code;
    } cases[] = {
        {"(1)[1]", false, 2},
        {"(1)[1]", true, 2},
        {"(a)/b", false, 2},
        {"1 | 2", false, 9},
        {"$v", false, 12},
        {"$v", true, 12},
        // An error inside an operator's operands or the operator itself
        // becomes the operator's code, the outermost one's when they nest.
        {"1 or $v", false, 3},
        {"1 or 2 or $v", false, 7},
        {"1 and $v", false, 4},
        {"1 = $v", false, 5},
        {"1 != $v", false, 5},
        {"1 < $v", false, 6},
        {"1 >= $v", false, 6},
        {"1 + $v", false, 7},
        {"1 - 2 - $v", false, 7},
        {"2 * $v", false, 8},
        {"2 mod 0", false, 8},
        {"1 + 2 mod 0", false, 7},
        {"f(1)", false, 11},
        {"count(/)", false, 11},
        {"$v = 1", false, 5},
        {"$v = 1", true, 12},
        {"f($v)", true, 12},
        // What the engine does not implement.
        {"namespace::x", false, -2},
        {"a/processing-instruction()", false, -2},
        {"a/processing-instruction('p')", false, -2},
        {"a:*", false, -2},
        {"a = a", false, 5},
    };
    for (const auto &c : cases) {
        Replay r(QString::fromUtf8(c.text));
        EXPECT_EQ(r.run(c.skip), c.code) << c.text << (c.skip ? " (skip)" : "");
    }
}

TEST(XPathExecutor, NextActionOutsideTheStoreIsAnError)
{
    Replay r(QStringLiteral("1"));
    // This is where a finished replay leaves the cursor, so running again without setting it back
    // is an error and not an empty success.
    r.p.actionStore().setCursor(-1);
    EXPECT_EQ(r.run(false), ErrorNoAction);
    // The count is one past the last index, so the cursor is just outside at the other end, this
    // time in skip mode.
    r.p.actionStore().setCursor(r.p.actionStore().count());
    EXPECT_EQ(r.run(true), ErrorNoAction);
}

// The deepest expressions the decoder's limit lets through are decoded and
// replayed without running out of stack.
TEST(XPathExecutor, DeepestExpression)
{
    // That makes 9986 minus signs before the 1. Their number is even, so the signs cancel out and
    // the evaluated result is 1 again.
    const QString text = QString(10000 - 14, QLatin1Char('-')) + QStringLiteral("1");
    Replay r(text);
    EXPECT_EQ(r.run(true), 0);
    EXPECT_EQ(r.p.actionStore().cursor(), -1);
    // The skipped run used up the cursor, so it goes back to the last action before the same
    // actions are evaluated.
    r.p.actionStore().setCursor(r.p.actionStore().count() - 1);
    EXPECT_EQ(r.run(false), 0);
    EXPECT_EQ(r.p.resultStack().top().getString(), "1");

    // Long paths and unions nest one rule per step or operand.
    QString path = QStringLiteral("a");
    QString unionOfPaths = QStringLiteral("a");
    // Each round adds one step to the path and one operand to the union, for 1701 of each.
    for (int i = 0; i < 1700; ++i) {
        path += QStringLiteral("/a");
        unionOfPaths += QStringLiteral("|a");
    }
    for (const QString &text : {path, unionOfPaths}) {
        Evaluation e;
        XPathProcessor p(&e.base, text);
        p.compute();
        // Either the rule-call limit or a failed evaluation is accepted here. What matters is that
        // compute returns with an error state and does not run out of stack.
        EXPECT_TRUE(p.getErrorState() == 2 || p.getErrorState() == 3) << p.getErrorState();
    }
}

TEST(XPathEntry, EvaluateXPath)
{
    ItemTree tree(QStringLiteral("R"));
    DataItem *a = tree.add(tree.root, QStringLiteral("a"));
    DataItem lone;
    lone.setObjectName(QStringLiteral("a"));
    // The wrapper is made while the item has no parent and is used again after it has been given
    // one.
    DomDataItem parentless(&lone);

    ExpressionResult refused = evaluateXPath(&parentless, QStringLiteral("'x'"));
    EXPECT_EQ(refused.getType(), ResultType::Invalid);
    EXPECT_EQ(refused.getString(), "!!!ERROR!!!");
    EXPECT_EQ(refused.nodeSet().getNodeCount(), 0u);

    // The same item once it has a parent.
    tree.root->appendChild(&lone);
    // The same wrapper is now accepted, so the parent is looked up when evaluating and not when
    // wrapping.
    ExpressionResult accepted = evaluateXPath(&parentless, QStringLiteral("'x'"));
    EXPECT_EQ(accepted.getType(), ResultType::String);
    EXPECT_EQ(accepted.getString(), "x");
    // lone is a local of this test and was not made by the tree, so it leaves the tree again
    // before either is destroyed.
    tree.root->removeChild(&lone);

    DomDataItem base(a);
    for (const char *text : {"not xpath at all", ")", "a[", "$"}) {
        const ExpressionResult r = evaluateXPath(&base, QString::fromUtf8(text));
        EXPECT_EQ(r.getString(), "!!!ERROR!!!") << text;
        // A caller that goes straight to the node set finds it empty after a failure and needs no
        // separate check.
        EXPECT_EQ(r.nodeSet().getNodeCount(), 0u) << text;
    }
    EXPECT_EQ(evaluateXPath(nullptr, QStringLiteral("1")).getType(), ResultType::Invalid);
    // A wrapper without an item is refused like a missing wrapper, and so is a null expression on
    // a good base.
    DomDataItem nothing(nullptr);
    EXPECT_EQ(evaluateXPath(&nothing, QStringLiteral("1")).getType(), ResultType::Invalid);
    EXPECT_EQ(evaluateXPath(&base, QString()).getType(), ResultType::Invalid);
}

}  // namespace
