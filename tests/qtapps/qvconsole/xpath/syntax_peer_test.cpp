// The engine's grammar against libxml2's XPath compiler: over the corpus,
// every prefix of its expressions and seeded random edits of them, the
// engine ends in the syntax-error state exactly where libxml2 refuses the
// text, apart from the differences listed below, each of which the engine's
// grammar requires.
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_corpus.h"
#include "qtapps/qvconsole/xpath/xpath_peer.h"
#include "qtapps/qvconsole/xpath/xpath_support.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <iostream>

using namespace TinyXPath;
using namespace xpathtest;

namespace {

// Names the one of the two that rejects a text the other takes. A class explains a disagreement
// only in its own direction, so a mark from the opposite side never excuses one.
enum class Side { EngineRefuses, PeerRefuses };

// One accepted kind of disagreement. The name is the key that ties a row to the marks made by
// classify and to the first field of the corpus entries, so all three must change together.
struct DifferenceClass {
    const char *name;
    Side side;
    const char *why;
};

// Where the engine's grammar and XPath 1.0 as libxml2 reads it part.
const DifferenceClass differenceClasses[] = {
    {"one-operator", Side::EngineRefuses,
     "\"and\", equality, relational and multiplicative expressions take one operator; a second one is left over"},
    {"keyword-name", Side::EngineRefuses,
     "operator, axis and node-type names are keywords wherever they stand, never element names"},
    {"text-blank-paren", Side::EngineRefuses, "\"text\" is the node-type test only when \"(\" follows at once"},
    {"filter-predicates", Side::EngineRefuses, "a primary expression takes at most one predicate"},
    {"number-exponent", Side::EngineRefuses,
     "numbers are digits with at most one dot; libxml2 also reads an exponent"},
    {"union-trailing-bar", Side::EngineRefuses, "libxml2 accepts a union that ends with \"|\""},
    {"glued-operator", Side::EngineRefuses,
     "a name that begins with an operator name is one name; libxml2 reads the operator and the rest apart"},
    {"unclosed-call", Side::EngineRefuses,
     "libxml2 accepts a function call that stops right after \"(\" or \",\" at the end of the text"},
    {"empty-name-test", Side::PeerRefuses,
     "a step whose name test is neither \"*\" nor a name is taken with an empty name test, which execution refuses"},
    {"node-type-skip", Side::PeerRefuses,
     "the tokens after a node-type keyword in a step are passed over without being examined"},
    {"node-type-function", Side::PeerRefuses,
     "node-type keywords are function names where a path expression begins, with any arguments"},
    {"lone-slash", Side::PeerRefuses,
     "a \"/\" that no relative path follows is the root alone, and the expression goes on after it "
     "(\"*\" then multiplies)"},
    {"spaced-variable", Side::PeerRefuses, "\"$\" and the variable's name are two tokens, blanks between them allowed"},
    {"spaced-qname", Side::PeerRefuses, "a prefix, its colon and the local name are three tokens, blanks allowed"},
    {"wide-name-characters", Side::PeerRefuses, "every character above Latin-1 is a name character"},
    {"non-ascii-step", Side::PeerRefuses,
     "libxml2 refuses some steps that start with a letter beyond ASCII right after \"/\" (\"/\u00e9*b\"), which XPath 1.0 allows"},
    {"empty-expression", Side::PeerRefuses, "the empty expression is an execution error, not a syntax error"},
    {"rule-call-limit", Side::PeerRefuses, "the decoder gives up after 10000 rule decodings"},
};

// Returns a pointer into the static table, or null for an unlisted name. ListedDifferences checks
// for null because its names come from the corpus; judge uses the result directly, so each name
// that classify marks needs a row in the table.
const DifferenceClass *differenceClass(const QString &name)
{
    for (const DifferenceClass &c : differenceClasses)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// Whether token i ends an operand, so that what follows is an operator. A
// star does when it is a name test, that is when no operand precedes it.
bool endsOperand(const std::vector<Token> &t, size_t i)
{
    switch (t[i].kind) {
    case LK_NCNAME:
    case LK_NUMBER:
    case LK_LITERAL:
    case LK_CLOSING_PARENTHESIS:
    case LK_CLOSING_BRACKET:
    case LK_DOT:
    case LK_2_DOT:
        return true;
    // The recursion alternates along a run of stars. In "***" the first is a name test, the second
    // multiplies because an operand precedes it, and the third is a name test again.
    case LK_STAR:
        return i == 0 || !endsOperand(t, i - 1);
    default:
        return false;
    }
}

// The binding level of the operator at token i, 0 when it is none: 1 or,
// 2 and, 3 equality, 4 relational, 5 additive, 6 multiplicative, 7 union.
int operatorLevel(const std::vector<Token> &t, size_t i)
{
    // Separates the two readings of one token: a star, a minus or a word such as "or" is a binary
    // operator only after an operand. In "1--2" the first minus gets level 5 and the second, a
    // sign, gets 0.
    const bool afterOperand = i > 0 && endsOperand(t, i - 1);
    switch (t[i].kind) {
    case LK_OR:
        return afterOperand ? 1 : 0;
    case LK_AND:
        return afterOperand ? 2 : 0;
    case LK_EQUAL:
    case LK_NOT_EQUAL:
        return 3;
    case LK_LESS_THAN:
    case LK_GREATER_THAN:
    case LK_LESS_EQUAL:
    case LK_GREATER_EQUAL:
        return 4;
    case LK_PLUS:
        return 5;
    case LK_MINUS:
        return afterOperand ? 5 : 0;
    case LK_STAR:
    case LK_DIV:
    case LK_MOD:
        return afterOperand ? 6 : 0;
    case LK_OR_CHARACTER:
        return 7;
    default:
        return 0;
    }
}

// Two operators of a one-operator level within one operand of every looser
// operator, at one bracket depth.
bool hasOperatorChain(const std::vector<Token> &t)
{
    // A stack with one record per open bracket, whose index is the operator level; index 0 stays
    // false. An operator inside brackets therefore neither meets nor clears those outside.
    std::vector<std::array<bool, 8>> seen(1, std::array<bool, 8>{});
    for (size_t i = 0; i < t.size(); ++i) {
        const int k = t[i].kind;
        if (k == LK_OPENING_PARENTHESIS || k == LK_OPENING_BRACKET) {
            seen.push_back(std::array<bool, 8>{});
            continue;
        }
        // The bottom record is never popped, so back() stays valid on malformed text. A closing
        // bracket without a partner falls through and is passed over as a token of level 0.
        if ((k == LK_CLOSING_PARENTHESIS || k == LK_CLOSING_BRACKET) && seen.size() > 1) {
            seen.pop_back();
            continue;
        }
        // Arguments are separate expressions: "f(1=2,3=4)" holds no chain although both equal
        // signs stand at the same depth.
        if (k == LK_COMMA) {
            seen.back() = std::array<bool, 8>{};
            continue;
        }
        const int level = operatorLevel(t, i);
        if (!level)
            continue;
        // Levels 1, 5 and 7 are left out because "or", additive and union operators may repeat.
        // "1*2*3" is a chain, since the second star finds level 6 already set.
        if (seen.back()[size_t(level)] && (level == 2 || level == 3 || level == 4 || level == 6))
            return true;
        seen.back()[size_t(level)] = true;
        // A looser operator starts a new operand for the tighter ones. In "1*2+3*4" the plus
        // clears level 6, so the second star is no repeat.
        for (int tighter = level + 1; tighter < 8; ++tighter)
            seen.back()[size_t(tighter)] = false;
    }
    return false;
}

// Tests four situations in turn: a keyword after a prefix's colon, an operator word where no
// operand precedes it, an axis name without "::" and a node-type word without "(". The range
// comparisons depend on the order of the token kinds, so reordering or inserting kinds can change
// the answer.
bool hasKeywordAsName(const std::vector<Token> &t)
{
    for (size_t i = 0; i < t.size(); ++i) {
        const int k = t[i].kind;
        // Minus one stands for the end of the tokens. It equals none of the kinds compared below,
        // so an axis or node-type word at the very end counts as a name.
        const int next = i + 1 < t.size() ? t[i + 1].kind : -1;
        if (k >= LK_OR && k <= LK_TEXT && i > 0 && t[i - 1].kind == LK_COLON)
            return true;
        if (k >= LK_OR && k <= LK_DIV && !(i > 0 && endsOperand(t, i - 1)))
            return true;
        if (isAxisName(k) && next != LK_2_COLON)
            return true;
        if (k >= LK_PROCESSING_INSTRUCTION && k <= LK_NODE && next != LK_OPENING_PARENTHESIS)
            return true;
    }
    return false;
}

bool hasGluedOperator(const std::vector<Token> &t)
{
    // The final dot demands one more character, so "1 divx" is marked while a plain "div" is not.
    // The operand required before the name keeps ordinary element names such as "order" at the
    // start of a text unmarked.
    static const QRegularExpression glued(QStringLiteral("^(and|or|div|mod)."));
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i].kind == LK_NCNAME && endsOperand(t, i - 1) && glued.match(t[i].text).hasMatch())
            return true;
    return false;
}

bool hasSecondFilterPredicate(const std::vector<Token> &t)
{
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i].kind != LK_OPENING_BRACKET)
            continue;
        const int before = t[i - 1].kind;
        // A name counts as primary only after "$"; otherwise it is a step, which may carry several
        // predicates. "$v[1][2]" goes on to the bracket search, "a[1][2]" does not.
        const bool primary = before == LK_CLOSING_PARENTHESIS || before == LK_LITERAL || before == LK_NUMBER
                             || (before == LK_NCNAME && i >= 2 && t[i - 2].kind == LK_DOLLAR);
        if (!primary)
            continue;
        // Finds the bracket that closes this predicate and looks at the token after it. In
        // "$v[a[1]][2]" the depth runs 1, 2, 1, 0, and the "[" that follows is the second
        // predicate. An unclosed predicate runs to the end without a match.
        int depth = 0;
        for (size_t j = i; j < t.size(); ++j) {
            if (t[j].kind == LK_OPENING_BRACKET)
                ++depth;
            else if (t[j].kind == LK_CLOSING_BRACKET && --depth == 0) {
                if (j + 1 < t.size() && t[j + 1].kind == LK_OPENING_BRACKET)
                    return true;
                break;
            }
        }
    }
    return false;
}

// An exponent shows up as a number token followed by a name that starts with "e" or "E", as in
// "1e5". No digit is required after the letter.
bool hasNumberExponent(const std::vector<Token> &t)
{
    // libxml2 reads the exponent's letter and digits and lexes the rest
    // of the name anew ("1ediv." is 1e0 div .).
    static const QRegularExpression exponent(QStringLiteral("^[eE][0-9]*"));
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].kind == LK_NUMBER && t[i + 1].kind == LK_NCNAME && exponent.match(t[i + 1].text).hasMatch())
            return true;
    return false;
}

// A bar is trailing at the end of the tokens and also before a closing bracket or a comma, so
// "(a|)" is marked as well as "a|".
bool hasTrailingBar(const std::vector<Token> &t)
{
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != LK_OR_CHARACTER)
            continue;
        const int next = i + 1 < t.size() ? t[i + 1].kind : -1;
        if (next == -1 || next == LK_SPACE || next == LK_CLOSING_PARENTHESIS || next == LK_CLOSING_BRACKET
            || next == LK_COMMA)
            return true;
    }
    return false;
}

bool endsInOpenCall(const std::vector<Token> &t)
{
    // One blank token at the end is ignored, so "f( " is judged like "f(". At least two tokens
    // must remain, which leaves out a text that is nothing but "(".
    size_t n = t.size();
    if (n > 0 && t[n - 1].kind == LK_SPACE)
        --n;
    return n >= 2 && (t[n - 1].kind == LK_COMMA || t[n - 1].kind == LK_OPENING_PARENTHESIS);
}

// Needs evidence from both lists: the action 2/1 shows that a slash was taken alone, the tokens
// show that something other than a blank follows a slash. Hence "/" by itself, which XPath allows,
// is not marked.
bool hasLoneSlashFollowed(const std::vector<Token> &t, const std::vector<Action> &a)
{
    const bool lone = std::any_of(a.cbegin(), a.cend(), [](const Action &x) { return x.rule == 2 && x.subRule == 1; });
    if (!lone)
        return false;
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].kind == LK_SLASH && t[i + 1].kind != LK_SPACE)
            return true;
    return false;
}

// Relies on the order of the recorded actions: a 7/32 action has its name only if a 37 action
// stands directly before it. One at the start of the list counts as empty.
bool hasEmptyNameTest(const std::vector<Action> &a)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].rule == 7 && a[i].subRule == 32 && (i == 0 || a[i - 1].rule != 37))
            return true;
    return false;
}

// First asks the actions whether a node-type test was decoded at all, then looks for a node-type
// word with unusual tokens after it. "node()" and "processing-instruction('x')" pass; "comment(1)"
// is marked. The comparison has no upper bound, so it treats all kinds from
// LK_PROCESSING_INSTRUCTION onwards as node types.
bool hasSkippedNodeTypeTokens(const std::vector<Token> &t, const std::vector<Action> &a)
{
    bool nodeTypeTest = false;
    for (const Action &x : a)
        nodeTypeTest = nodeTypeTest || (x.rule == 7 && x.subRule >= 29 && x.subRule <= 31);
    if (!nodeTypeTest)
        return false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind < LK_PROCESSING_INSTRUCTION)
            continue;
        // Looking past the last token gives -1, so a test cut off after "(" matches neither
        // accepted form and is marked.
        const auto kindAt = [&](size_t j) { return j < t.size() ? t[j].kind : -1; };
        const bool empty = kindAt(i + 1) == LK_OPENING_PARENTHESIS && kindAt(i + 2) == LK_CLOSING_PARENTHESIS;
        const bool literal = t[i].kind == LK_PROCESSING_INSTRUCTION && kindAt(i + 1) == LK_OPENING_PARENTHESIS
                             && kindAt(i + 2) == LK_LITERAL && kindAt(i + 3) == LK_CLOSING_PARENTHESIS;
        if (!empty && !literal)
            return true;
    }
    return false;
}

// Recognises such a call by two neighbouring actions, a 208 whose literal is one of the four words
// and then a 206. The order matters here too.
bool hasNodeTypeFunction(const std::vector<Action> &a)
{
    static const QStringList keywords = {QStringLiteral("processing-instruction"), QStringLiteral("comment"),
                                         QStringLiteral("node"), QStringLiteral("text")};
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i].rule == 208 && keywords.contains(a[i].literal) && a[i + 1].rule == 206)
            return true;
    return false;
}

bool hasSpacedColon(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(':'))
            continue;
        const QChar before = i > 0 ? text[i - 1] : QChar();
        const QChar after = i + 1 < text.size() ? text[i + 1] : QChar();
        // Both halves of an axis "::" are skipped, so "child :: a" is not marked while "a : b" is.
        // At either end of the text the neighbour is a null character, which is no blank.
        if (before == QLatin1Char(':') || after == QLatin1Char(':'))
            continue;
        if (before.isSpace() || after.isSpace())
            return true;
    }
    return false;
}

// The classes whose marks the text shows.
QStringList classify(const QString &text, const Decoded &d, int state)
{
    // The character before "text" may not belong to a name, so "context (" and "my-text (" are not
    // marked.
    static const QRegularExpression textBlankParen(QStringLiteral("(^|[^\\w.\\-])text\\s+\\("));
    static const QRegularExpression spacedVariable(QStringLiteral("\\$\\s"));
    QStringList marks;
    // Marks are collected in call order, and judge credits the first one on the right side. Moving
    // a call changes the counts per class, not whether a text is explained.
    const auto mark = [&](bool on, const char *name) {
        if (on)
            marks << QLatin1String(name);
    };
    mark(hasOperatorChain(d.tokens), "one-operator");
    mark(hasKeywordAsName(d.tokens), "keyword-name");
    mark(textBlankParen.match(text).hasMatch(), "text-blank-paren");
    mark(hasSecondFilterPredicate(d.tokens), "filter-predicates");
    mark(hasGluedOperator(d.tokens), "glued-operator");
    mark(hasNumberExponent(d.tokens), "number-exponent");
    mark(hasTrailingBar(d.tokens), "union-trailing-bar");
    mark(endsInOpenCall(d.tokens), "unclosed-call");
    mark(hasEmptyNameTest(d.actions), "empty-name-test");
    mark(hasLoneSlashFollowed(d.tokens, d.actions), "lone-slash");
    mark(hasSkippedNodeTypeTokens(d.tokens, d.actions), "node-type-skip");
    mark(hasNodeTypeFunction(d.actions), "node-type-function");
    mark(spacedVariable.match(text).hasMatch(), "spaced-variable");
    mark(hasSpacedColon(text), "spaced-qname");
    mark(std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; }), "wide-name-characters");
    static const QRegularExpression nonAsciiStep(QStringLiteral("/[\\x{80}-\\x{ffff}]"));
    mark(nonAsciiStep.match(text).hasMatch(), "non-ascii-step");
    mark(text.isEmpty(), "empty-expression");
    // The one mark taken from the engine's outcome, since neither text nor tokens show that the
    // limit was reached.
    mark(state == 2, "rule-call-limit");
    return marks;
}

// The outcome for one text. State 1 is the engine's syntax error and state 2 its rule-call limit;
// the tests treat these two separately.
struct Checked {
    int state;
    bool peerAccepts;
    QStringList marks;
};

class SyntaxPeer : public testing::Test
{
protected:
    Checked check(const QString &text)
    {
        // Runs the full computation, but keeps only the error state, as the value does not matter
        // here. The text is then decoded separately to give classify its tokens and actions.
        XPathProcessor processor(&base, text);
        processor.compute();
        const int state = processor.getErrorState();
        return Checked{state, peerCompiles(text), classify(text, decodeText(text), state)};
    }

    // Empty when the engine and the peer agree or a class of the right side
    // explains the difference, else what went wrong.
    QString judge(const QString &text, QMap<QString, int> &explained)
    {
        const Checked c = check(text);
        const bool engineRefuses = c.state == 1;
        // One value says "refuses", the other "accepts", so being unequal means agreement. State 2
        // counts as not refusing: it agrees when libxml2 accepts and needs an explanation when
        // libxml2 refuses.
        if (engineRefuses != c.peerAccepts)
            return QString();
        const Side side = engineRefuses ? Side::EngineRefuses : Side::PeerRefuses;
        for (const QString &mark : c.marks) {
            if (differenceClass(mark)->side == side) {
                ++explained[mark];
                return QString();
            }
        }
        return QStringLiteral("\"%1\": engine state %2, libxml2 %3, marks {%4}")
            .arg(text)
            .arg(c.state)
            .arg(c.peerAccepts ? QStringLiteral("accepts") : QStringLiteral("refuses"))
            .arg(c.marks.join(QStringLiteral(", ")));
    }

    // Must stay declared before base, whose initialiser adds the root item to this tree; members
    // are initialised in declaration order.
    xpathtest::ItemTree tree{QStringLiteral("doc")};
    DomDataItem base{tree.add(tree.root, QStringLiteral("root"))};
    std::vector<CorpusEntry> corpus = readCorpus(xpathFixture(QStringLiteral("corpus.txt")));
};

TEST_F(SyntaxPeer, CommonExpressionsAreReadByBoth)
{
    const auto common = corpusSection(corpus, QStringLiteral("common"));
    // Without this an empty or renamed section would let the loop pass with nothing checked.
    ASSERT_FALSE(common.empty());
    for (const CorpusEntry &e : common) {
        const Checked c = check(e.expression);
        EXPECT_TRUE(c.peerAccepts) << "line " << e.line << ": " << e.expression.toStdString();
        EXPECT_NE(c.state, 1) << "line " << e.line << ": " << e.expression.toStdString();
        // Checked apart from state 1 because judge would take the limit for agreement on a text
        // that libxml2 accepts. Other states are allowed, so an expression may still fail in
        // execution.
        EXPECT_NE(c.state, 2) << "line " << e.line << ": " << e.expression.toStdString();
    }
}

TEST_F(SyntaxPeer, ListedDifferences)
{
    const auto listed = corpusSection(corpus, QStringLiteral("syntax-differences"));
    QSet<QString> shown;
    for (const CorpusEntry &e : listed) {
        const std::string where = "line " + std::to_string(e.line) + ": " + e.expression.toStdString();
        // The two fields are the class name and the expected engine state. The assertion stops the
        // test before either is read from a malformed entry.
        ASSERT_EQ(e.fields.size(), 2) << where;
        const DifferenceClass *kind = differenceClass(e.fields.at(0));
        ASSERT_NE(kind, nullptr) << where;
        shown.insert(e.fields.at(0));
        const Checked c = check(e.expression);
        EXPECT_EQ(c.state, e.fields.at(1).toInt()) << where;
        EXPECT_EQ(c.peerAccepts, kind->side == Side::EngineRefuses) << where;
        // Tests the classifier as well: the example must carry the mark of its own class, though
        // it may carry others besides.
        EXPECT_TRUE(c.marks.contains(e.fields.at(0))) << where << " marks " << c.marks.join(',').toStdString();
    }
    // Every class but the decoder's limit has an example in the corpus.
    for (const DifferenceClass &c : differenceClasses) {
        if (QLatin1String(c.name) != QLatin1String("rule-call-limit")) {
            EXPECT_TRUE(shown.contains(QLatin1String(c.name))) << c.name;
        }
    }
}

TEST_F(SyntaxPeer, PrefixesAndMutationsAgreeButForTheListedDifferences)
{
    const QStringList texts = corpusVariants(corpus, 20000, 20261214u);

    QMap<QString, int> explained;
    QStringList unexplained;
    for (const QString &text : texts) {
        // Problems are gathered instead of failing one by one, so a run reports their total and
        // shows at most 40 of them.
        const QString problem = judge(text, explained);
        if (!problem.isEmpty())
            unexplained << problem;
    }
    // Printed on success too, so that a class which suddenly explains many more texts can be
    // noticed although nothing fails.
    std::cout << texts.size() << " texts checked; differences by class:";
    for (auto it = explained.cbegin(); it != explained.cend(); ++it)
        std::cout << ' ' << it.key().toStdString() << '=' << it.value();
    std::cout << '\n';
    EXPECT_TRUE(unexplained.isEmpty()) << unexplained.size() << " unexplained, for example:\n"
                                       << unexplained.mid(0, 40).join(QLatin1Char('\n')).toStdString();
}

}  // namespace
