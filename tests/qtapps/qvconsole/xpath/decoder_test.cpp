// The grammar decoder's action lists, its failures and its limit.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

using namespace TinyXPath;
using xpathtest::Action;
using xpathtest::decodeText;
using xpathtest::Outcome;
using xpathtest::RecordingStream;

namespace {

// (rule,sub) when variable and literal are empty, (rule,sub,variable) when
// only the literal is, else all four.
QString describe(const std::vector<Action> &actions)
{
    QStringList parts;
    for (const Action &a : actions) {
        if (!a.literal.isEmpty())
            parts << QStringLiteral("(%1,%2,%3,%4)").arg(a.rule).arg(a.subRule).arg(a.variable).arg(a.literal);
        else if (a.variable)
            parts << QStringLiteral("(%1,%2,%3)").arg(a.rule).arg(a.subRule).arg(a.variable);
        else
            parts << QStringLiteral("(%1,%2)").arg(a.rule).arg(a.subRule);
    }
    return parts.join(QLatin1Char(' '));
}

// The reports every expression ends with, from UnionExpr up to Expr.
const QString tail = QStringLiteral("(18,36) (27,53) (26,55) (25,38) (24,48) (23,35) (22,46) (21,43) (14,0)");
// A primary expression standing alone as an expression.
QString primary(const QString &p)
{
    return p + QStringLiteral(" (20,25) (19,22) ") + tail;
}
// A location path standing alone as an expression.
QString path(const QString &p)
{
    return p + QStringLiteral(" (19,21) ") + tail;
}
QString nameStep(const QString &name, int predicates = 0, const QString &inner = QString())
{
    return QStringLiteral("(13,1) (5,20) (208,0,0,%1) (206,17) (37,15) (7,32) ").arg(name) + inner
           + (predicates ? QStringLiteral("(4,7,%1)").arg(predicates) : QStringLiteral("(4,7)"));
}
QString predicate(const QString &expression)
{
    return expression + QStringLiteral(" (9,0) (8,0) ");
}

struct DecodeCase {
    const char *text;
    QString actions;
};

TEST(XPathDecoder, ActionLists)
{
    const DecodeCase cases[] = {
        {"/", QStringLiteral("(2,1) (1,28) (19,21) ") + tail},
        {"a", path(nameStep("a") + " (3,5) (1,27)")},
        {"$x", primary("(208,0,0,x) (206,17) (36,0) (15,8)")},
        {"child::a", path("(6,0,44) (5,19) (208,0,0,a) (206,17) (37,15) (7,32) (4,7) (3,5) (1,27)")},
        {"@a", path("(5,18) (208,0,0,a) (206,17) (37,15) (7,32) (4,7) (3,5) (1,27)")},
        {"a:b", path("(13,1) (5,20) (207,0,0,a) (208,0,0,b) (206,16) (37,15) (7,32) (4,7) (3,5) (1,27)")},
        {"a:*", path("(13,1) (5,20) (37,14) (7,32) (4,7) (3,5) (1,27)")},
        {"*", path("(13,1) (5,20) (37,13) (7,32) (4,7) (3,5) (1,27)")},
        {"'lit'", primary("(15,10,0,lit)")},
        {"2.5", primary("(15,11,0,2.5)")},
        {"(1)", primary(primary("(15,11,0,1)") + " (15,9)")},
        {"f()", primary("(208,0,0,f) (206,17) (16,0) (15,12)")},
        {"f(1,'x')", primary("(208,0,0,f) (206,17) " + primary("(15,11,0,1)") + " (17,0) " + primary("(15,10,0,x)")
                             + " (17,0) (16,1,2) (15,12)")},
        {"text()", primary("(208,0,0,text) (206,17) (16,0) (15,12)")},
        {"x/y", path(nameStep("x") + " " + nameStep("y") + " (3,5,7) (3,3) (1,27)")},
        {"x//y", path(nameStep("x") + " " + nameStep("y") + " (3,5,7) (3,4) (1,27)")},
        {"/x", path(nameStep("x") + " (3,5) (2,0) (1,28)")},
        {"//x", path(nameStep("x") + " (3,5) (10,0) (2,2) (1,28)")},
        {"x/processing-instruction()", path(nameStep("x") + " (13,1) (5,20) (7,30,54) (4,7) (3,5,7) (3,3) (1,27)")},
        {"x/processing-instruction('p')",
         path(nameStep("x") + " (13,1) (5,20) (7,31,54,p) (4,7) (3,5,7) (3,3) (1,27)")},
        {"x/node()", path(nameStep("x") + " (13,1) (5,20) (7,29,56) (4,7) (3,5,7) (3,3) (1,27)")},
        {"a[1][2]", path(nameStep("a", 2, predicate(primary("(15,11,0,1)")) + predicate(primary("(15,11,0,2)")))
                         + " (3,5) (1,27)")},
        {".", path("(12,0) (4,6) (3,5) (1,27)")},
        {"..", path("(12,1) (4,6) (3,5) (1,27)")},
        {"(1)[2]", "(15,11,0,1) (20,25) (19,22) " + tail + " (15,9) " + predicate(primary("(15,11,0,2)"))
                       + "(20,26) (19,22) " + tail},
        {"-1", "(15,11,0,1) (20,25) (19,22) (18,36) (27,53) (27,54) (26,55) (25,38) (24,48) (23,35) (22,46) (21,43) (14,0)"},
        // An expression of spaces alone is a step with an empty name test.
        {"  ", path("(13,1) (5,20) (7,32) (4,7) (3,5) (1,27)")},
    };
    for (const DecodeCase &c : cases) {
        const auto d = decodeText(QString::fromUtf8(c.text));
        EXPECT_EQ(d.outcome, Outcome::Accepted) << c.text;
        EXPECT_EQ(describe(d.actions), c.actions) << c.text;
    }
}

// Chains of "or", "+" and "-" decode in full, left to right; the levels
// below take one operator each.
TEST(XPathDecoder, OperatorChains)
{
    const struct {
        const char *text;
        const char *reports;
    } cases[] = {
        {"a or b or c", "(21,44) (21,45)"},
        {"1 + 2 + 3", "(25,39) (25,41)"},
        {"1 - 2 - 3", "(25,40) (25,42)"},
        {"1 + 2 - 3", "(25,39) (25,42)"},
        {"a and b", "(22,47)"},
        {"a = b", "(23,33)"},
        {"a != b", "(23,34)"},
        {"a < b", "(24,49)"},
        {"a > b", "(24,50)"},
        {"a <= b", "(24,51)"},
        {"a >= b", "(24,52)"},
        {"a * b", "(26,56)"},
        {"a div b", "(26,57)"},
        {"a mod b", "(26,58)"},
        {"a | b", "(18,37)"},
        {"a | b | c", "(18,37) (18,37)"},
    };
    const QList<int> operatorRules = {18, 21, 22, 23, 24, 25, 26};
    for (const auto &c : cases) {
        const auto d = decodeText(QString::fromUtf8(c.text));
        ASSERT_EQ(d.outcome, Outcome::Accepted) << c.text;
        std::vector<Action> reports;
        for (const Action &a : d.actions)
            if (operatorRules.contains(a.rule) && !QList<int>{36, 43, 46, 35, 48, 38, 55}.contains(a.subRule))
                reports.push_back(a);
        EXPECT_EQ(describe(reports), c.reports) << c.text;
    }
}

TEST(XPathDecoder, RefusedExpressions)
{
    const char *const mainLevel[] = {"",  "'abc", "a and", "child::", "@",     "//",       "a/",
                                     "1 +", "-",    "a |",   "child",   "and", "a = child"};
    for (const char *text : mainLevel) {
        RecordingStream stream(QString::fromUtf8(text));
        try {
            stream.decode();
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SyntaxError &e) {
            EXPECT_EQ(e.message, "main level") << text;
        }
    }
    // What the rules do not take is refused instead of being ignored.
    const char *const leftOver[] = {"a and b and c", "a = b = c", "a != b = c", "1 < 2 > 3", "2 * 3 div 4",
                                    "a mod b mod c", "a[1", "f(", "(1", "$", "a b", "a)", "(1)[1][2]", "a[1]a", "..[1]",
                                    "1.2.3", "a;", "a ! = b", "a/text ()", "and", "div", "a  b "};
    // A literal left open is refused, not dropped.
    for (const char *text : {"1 = 1'", "a[@x=\"1]", "concat('a', 'b)"}) {
        RecordingStream stream(QString::fromUtf8(text));
        EXPECT_THROW(stream.decode(), SyntaxError) << text;
    }
    for (const char *text : leftOver)
        EXPECT_EQ(decodeText(QString::fromUtf8(text)).outcome, Outcome::SyntaxError) << text;
    // A trailing comma gives the call an argument with an empty name test,
    // which execution refuses.
    const auto call = decodeText(QStringLiteral("f(1,)"));
    EXPECT_EQ(call.outcome, Outcome::Accepted);
    EXPECT_TRUE(describe(call.actions).contains(QStringLiteral("(5,20) (7,32) (4,7)")));
    // The one blank the merge leaves at the end is not left over.
    for (const char *text : {"a ", "a  ", " a ", "1 + 2 "})
        EXPECT_EQ(decodeText(QString::fromUtf8(text)).outcome, Outcome::Accepted) << text;
}

// Each rule decoding counts, trials included; the limit holds for well
// formed expressions too. "-" repeated k times before 1 takes k + 14 calls.
TEST(XPathDecoder, RuleCallLimit)
{
    const auto minuses = [](int k) { return QString(k, QLatin1Char('-')) + QStringLiteral("1"); };
    EXPECT_EQ(decodeText(minuses(10000 - 14)).outcome, Outcome::Accepted);
    EXPECT_EQ(decodeText(minuses(10000 - 13)).outcome, Outcome::Overflow);
    // Parentheses double the work at each level through the trials.
    EXPECT_EQ(decodeText(QString(16, QLatin1Char('(')) + QStringLiteral("1") + QString(16, QLatin1Char(')'))).outcome,
              Outcome::Overflow);
}

TEST(XPathDecoder, UnknownRuleReportsZero)
{
    RecordingStream stream(QStringLiteral("a"));
    stream.lex();
    stream.tokens().rewind();
    EXPECT_FALSE(stream.tokens().decodeRule(11, true));
    EXPECT_FALSE(stream.tokens().decodeRule(207, false));
    ASSERT_EQ(stream.actions.size(), 1u);
    EXPECT_EQ(stream.actions.front(), (Action{0, 0, 0, QString()}));
}

}  // namespace
