// The grammar decoder. Each rule is the XPath 1.0 production of the same
// number (206 to 208 are the namespace names); a rule reports itself after
// its sub-rules, so the processor receives the expression in post-order.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

namespace TinyXPath {

// Gives -1 where there is no token n places ahead, so rules can compare kinds without a null
// check. nodeTest and nameTest look for a negative kind to recognise the end of the input.
LexKind TokenSyntaxDecoder::kindAt(int n) const
{
    const XPathToken *t = lookAhead(n);
    return t ? t->getKind() : -1;
}

// With on false nothing reaches action(), which is what allows a rule to be tried silently. A rule
// hands its own flag down to its sub-rules, so a whole trial stays quiet, including the trials
// nested inside it.
void TokenSyntaxDecoder::report(bool on, int rule, int subRule, int variable)
{
    static const QString none;
    if (on)
        action(rule, subRule, variable, none);
}

void TokenSyntaxDecoder::report(bool on, int rule, int subRule, int variable, const QString &literal)
{
    if (on)
        action(rule, subRule, variable, literal);
}

// Actions go out while the rules are still running, so some may already have been delivered when a
// syntax error or the call limit ends the decoding. The call count is reset here and covers the
// whole expression.
void TokenSyntaxDecoder::decode()
{
    mergeTokens();
    rewind();
    ruleCalls = 0;
    if (!decodeRule(14, true))
        throw SyntaxError{QStringLiteral("main level")};
    // Evaluating only the recognised prefix would give a wrong answer without
    // notice; only the blank that the merge leaves at the very end may stay.
    XPathToken *rest = getCurrent();
    // rest is null when the expression was read to its end. A blank is tolerated as the last token
    // but refused anywhere else.
    if (rest && !(rest == lastToken() && rest->getKind() == LK_SPACE))
        throw SyntaxError{QStringLiteral("unexpected '%1'").arg(rest->getText())};
}

// Returns whether the rule matched at the current token. On failure the position is not put back
// and actions may already have been reported, so a caller that wants to try something else must
// save the position and run the first attempt with report false.
bool TokenSyntaxDecoder::decodeRule(int rule, bool report)
{
    // Trial runs count as well, and they multiply: step decodes a predicate once silently and once
    // more for real, and the silent run does the same inside itself. In a[b[c]] the predicate [c]
    // is therefore decoded four times. The limit bounds this growth as well as the depth of the
    // recursion.
    if (++ruleCalls > maxRuleCalls)
        throw SyntaxOverflow{};
    switch (rule) {
    case 1:
        return locationPath(report);
    case 2:
        return absoluteLocationPath(report);
    case 3:
        return relativeLocationPath(report);
    case 4:
        return step(report);
    case 5:
        return axisSpecifier(report);
    case 6:
        if (!isAxisName(kindAt(0)))
            return false;
        // The parameter hides the member function of the same name, hence this->. The axis is
        // passed as the variable and must be read before advance() moves on to the next token.
        this->report(report, 6, 0, kindAt(0));
        advance(1);
        return true;
    case 7:
        return nodeTest(report);
    case 8:
        return predicate(report);
    case 9:
        if (!decodeRule(14, report))
            return false;
        this->report(report, 9, 0);
        return true;
    case 10:
        if (kindAt(0) != LK_2_SLASH)
            return false;
        advance(1);
        if (!decodeRule(3, report))
            return false;
        this->report(report, 10, 0);
        return true;
    case 12:
        if (kindAt(0) == LK_DOT) {
            advance(1);
            this->report(report, 12, 0);
            return true;
        }
        if (kindAt(0) == LK_2_DOT) {
            advance(1);
            this->report(report, 12, 1);
            return true;
        }
        return false;
    case 14:
        if (!decodeRule(21, report))
            return false;
        this->report(report, 14, 0);
        return true;
    case 15:
        return primaryExpr(report);
    case 16:
        return functionCall(report);
    case 17:
        if (!decodeRule(14, report))
            return false;
        this->report(report, 17, 0);
        return true;
    case 18:
        if (!decodeRule(19, report))
            return false;
        // The union recurses to the right: a|b|c reports its three paths first, then 36 for c,
        // then 37 for b and 37 for a. An operator without a path after it fails the rule.
        if (kindAt(0) == LK_OR_CHARACTER) {
            advance(1);
            if (!decodeRule(18, report))
                return false;
            this->report(report, 18, 37);
        } else {
            this->report(report, 18, 36);
        }
        return true;
    case 19:
        return pathExpr(report);
    case 20:
        if (!decodeRule(15, report))
            return false;
        if (kindAt(0) == LK_OPENING_BRACKET) {
            if (!decodeRule(8, report))
                return false;
            this->report(report, 20, 26);
        } else {
            this->report(report, 20, 25);
        }
        return true;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
        return binaryLevel(rule, report);
    case 27:
        return unaryExpr(report);
    case 36:
        if (!lookAhead(1) || kindAt(0) != LK_DOLLAR)
            return false;
        advance(1);
        if (!decodeRule(206, report))
            return false;
        this->report(report, 36, 0);
        return true;
    case 37:
        return nameTest(report);
    case 206:
        return qName(report);
    default:
        // Reached for rule numbers that have no case. Rules 13, 207 and 208 are among them,
        // because other rules report those directly instead of decoding them.
        this->report(report, 0, 0);
        return false;
    }
}

// "-" UnaryExpr nests once per sign. The nesting is counted as calls of its
// own but walked in a loop, so that the deepest expression the limit lets
// through needs no deeper stack than a shallow one.
bool TokenSyntaxDecoder::unaryExpr(bool report)
{
    int signs = 0;
    while (kindAt(0) == LK_MINUS) {
        advance(1);
        ++signs;
        if (++ruleCalls > maxRuleCalls)
            throw SyntaxOverflow{};
    }
    if (!decodeRule(18, report))
        return false;
    this->report(report, 27, 53);
    // The signs are reported after the operand, which keeps the post-order. For --3 the operand is
    // followed by 53 and then 54 twice.
    for (int i = 0; i < signs; ++i)
        this->report(report, 27, 54);
    return true;
}

bool TokenSyntaxDecoder::locationPath(bool report)
{
    if (kindAt(0) == LK_SLASH || kindAt(0) == LK_2_SLASH) {
        if (!decodeRule(2, report))
            return false;
        this->report(report, 1, 28);
    } else {
        if (!decodeRule(3, report))
            return false;
        this->report(report, 1, 27);
    }
    return true;
}

bool TokenSyntaxDecoder::absoluteLocationPath(bool report)
{
    // Read before any sub-rule reports, so the action carries the count as it stood where the path
    // began.
    const int n = actionCount();
    if (kindAt(0) == LK_SLASH) {
        advance(1);
        // A slash may stand alone or open a longer path, so rule 3 is tried silently first. With
        // no token after the slash, nodeTest fails and the path is reported as 1, the root alone.
        // The position is put back after either outcome.
        XPathToken *saved = getCurrent();
        const bool follows = decodeRule(3, false);
        setCurrent(saved);
        if (follows) {
            // The result can be ignored, since the same rule has just succeeded from the same
            // position.
            decodeRule(3, report);
            this->report(report, 2, 0, n);
        } else {
            this->report(report, 2, 1, n);
        }
        return true;
    }
    if (kindAt(0) == LK_2_SLASH) {
        if (!decodeRule(10, report))
            return false;
        this->report(report, 2, 2, n);
        return true;
    }
    return false;
}

bool TokenSyntaxDecoder::relativeLocationPath(bool report)
{
    // Each level of the recursion keeps its own count. In a/b/c the steps report first, then 5 for
    // c, 3 for b and 3 for a, each with the count taken before its own step.
    const int n = actionCount();
    if (!decodeRule(4, report))
        return false;
    // Kept in a variable because the choice between 3 and 4 is made after the separator and the
    // rest of the path have been consumed.
    const LexKind k = kindAt(0);
    if (k == LK_SLASH || k == LK_2_SLASH) {
        advance(1);
        if (!decodeRule(3, report))
            return false;
        this->report(report, 3, k == LK_SLASH ? 3 : 4, n);
    } else {
        this->report(report, 3, 5, n);
    }
    return true;
}

bool TokenSyntaxDecoder::step(bool report)
{
    if (kindAt(0) == LK_DOT || kindAt(0) == LK_2_DOT) {
        if (!decodeRule(12, report))
            return false;
        this->report(report, 4, 6);
        return true;
    }
    if (!decodeRule(5, report) || !decodeRule(7, report))
        return false;
    int count = 0;
    while (kindAt(0) == LK_OPENING_BRACKET) {
        XPathToken *saved = getCurrent();
        // Reported actions cannot be withdrawn, so the predicate is first decoded silently and
        // repeated with the caller's flag once it is known to be complete.
        const bool ok = decodeRule(8, false);
        setCurrent(saved);
        // A bracket that opens no complete predicate is not part of the step;
        // leaving it in place lets decode() refuse it instead of skipping it.
        if (!ok)
            break;
        decodeRule(8, report);
        ++count;
    }
    // The count tells the receiver how many predicates belong to this step: a[1][2] gives 2, a
    // plain a gives 0.
    this->report(report, 4, 7, count);
    return true;
}

bool TokenSyntaxDecoder::axisSpecifier(bool report)
{
    if (kindAt(0) == LK_AT) {
        advance(1);
        this->report(report, 5, 18);
        return true;
    }
    if (isAxisName(kindAt(0))) {
        if (!decodeRule(6, report) || kindAt(0) != LK_2_COLON)
            return false;
        advance(1);
        this->report(report, 5, 19);
        return true;
    }
    // No axis was written. This branch consumes nothing and still succeeds, reporting the
    // abbreviated form so that every step that is not a dot form has an axis action before its
    // node test.
    this->report(report, 13, 1);
    this->report(report, 5, 20);
    return true;
}

bool TokenSyntaxDecoder::nodeTest(bool report)
{
    const LexKind t = kindAt(0);
    // Failing at the end of the input is what makes a step, and so a path, fail when nothing
    // follows a slash.
    if (t < 0)
        return false;
    if (t == LK_PROCESSING_INSTRUCTION) {
        if (kindAt(2) == LK_CLOSING_PARENTHESIS) {
            advance(3);
            this->report(report, 7, 30, LK_PROCESSING_INSTRUCTION);
        } else {
            const XPathToken *literal = lookAhead(2);
            this->report(report, 7, 31, LK_PROCESSING_INSTRUCTION, literal ? literal->getText() : QString());
            advance(4);
        }
        return true;
    }
    if (t == LK_COMMENT || t == LK_NODE || t == LK_TEXT) {
        this->report(report, 7, 29, t);
        advance(3);
        return true;
    }
    if (!decodeRule(37, report))
        return false;
    this->report(report, 7, 32);
    return true;
}

bool TokenSyntaxDecoder::predicate(bool report)
{
    if (!lookAhead(1) || kindAt(0) != LK_OPENING_BRACKET)
        return false;
    advance(1);
    // Rule 9 leads back to rule 14, so a predicate can hold any expression, including paths with
    // predicates of their own.
    if (!decodeRule(9, report) || kindAt(0) != LK_CLOSING_BRACKET)
        return false;
    advance(1);
    this->report(report, 8, 0);
    return true;
}

bool TokenSyntaxDecoder::primaryExpr(bool report)
{
    const XPathToken *t = lookAhead(0);
    if (!t)
        return false;
    switch (t->getKind()) {
    case LK_DOLLAR:
        if (!decodeRule(36, report))
            return false;
        this->report(report, 15, 8);
        return true;
    case LK_OPENING_PARENTHESIS:
        advance(1);
        if (!decodeRule(14, report) || kindAt(0) != LK_CLOSING_PARENTHESIS)
            return false;
        advance(1);
        this->report(report, 15, 9);
        return true;
    case LK_NUMBER:
        // The number goes out as its source text; no conversion takes place here. The token's text
        // is handed over before the position moves.
        this->report(report, 15, 11, 0, t->getText());
        advance(1);
        return true;
    case LK_LITERAL:
        this->report(report, 15, 10, 0, t->getText());
        advance(1);
        return true;
    default:
        // An ordinary element name also arrives here. It fails for want of an opening parenthesis,
        // and pathExpr then reads it as a location path.
        if (!decodeRule(16, report))
            return false;
        this->report(report, 15, 12);
        return true;
    }
}

bool TokenSyntaxDecoder::functionCall(bool report)
{
    const LexKind k = kindAt(0);
    // The range test depends on the order of the LexKind values: a kind inserted between these two
    // would become a function name. The two actions match those of qName for a name without
    // prefix. A bare text() is thus reported as a function call, while child::text() goes through
    // nodeTest.
    if (k >= LK_PROCESSING_INSTRUCTION && k <= LK_TEXT) {
        this->report(report, 208, 0, 0, lookAhead(0)->getText());
        this->report(report, 206, 17);
        advance(1);
    } else if (!decodeRule(206, report)) {
        return false;
    }
    if (kindAt(0) != LK_OPENING_PARENTHESIS)
        return false;
    advance(1);
    if (!lookAhead(0))
        return false;
    if (kindAt(0) == LK_CLOSING_PARENTHESIS) {
        advance(1);
        this->report(report, 16, 0);
        return true;
    }
    int count = 0;
    // Marks the end of the last complete argument. In f(a,) the argument after the comma fails,
    // the position returns to the comma, and the test for the closing parenthesis then refuses the
    // call.
    XPathToken *saved = getCurrent();
    for (;;) {
        if (count > 0) {
            if (kindAt(0) != LK_COMMA)
                break;
            advance(1);
        }
        if (!decodeRule(17, report))
            break;
        ++count;
        saved = getCurrent();
    }
    setCurrent(saved);
    if (kindAt(0) != LK_CLOSING_PARENTHESIS)
        return false;
    advance(1);
    this->report(report, 16, 1, count);
    return true;
}

bool TokenSyntaxDecoder::pathExpr(bool report)
{
    XPathToken *saved = getCurrent();
    // The filter expression must be tried before the location path. nameTest accepts an unknown
    // token without consuming it, so rule 1 would succeed on an opening parenthesis or a number
    // and hide the real expression.
    const bool filter = decodeRule(20, false);
    if (filter) {
        setCurrent(saved);
        decodeRule(20, report);
        // (a)/b reports the filter expression, then the path b, then 23; with a double slash the
        // last is 24. Without a separator the filter expression stands alone as 22.
        const LexKind k = kindAt(0);
        if (k == LK_SLASH || k == LK_2_SLASH) {
            advance(1);
            if (decodeRule(3, report)) {
                this->report(report, 19, k == LK_SLASH ? 23 : 24);
                return true;
            }
        } else {
            this->report(report, 19, 22);
            return true;
        }
    }
    setCurrent(saved);
    if (!decodeRule(1, report))
        return false;
    this->report(report, 19, 21);
    return true;
}

// OrExpr down to MultiplicativeExpr: the operand rule, then the operators of
// the level. "or", "+" and "-" chain; the other levels take one operator.
bool TokenSyntaxDecoder::binaryLevel(int rule, bool report)
{
    // first is the sub-rule for the first operator of a level, further the one for each later
    // operator. Zero in further means that the level stops after one operator, so zero cannot
    // serve as a sub-rule number there.
    struct Operator {
        LexKind kind;
        int first;
        int further;
    };
    static const Operator orOps[] = {{LK_OR, 44, 45}};
    static const Operator andOps[] = {{LK_AND, 47, 0}};
    static const Operator equalityOps[] = {{LK_EQUAL, 33, 0}, {LK_NOT_EQUAL, 34, 0}};
    static const Operator relationalOps[] = {
        {LK_LESS_THAN, 49, 0}, {LK_GREATER_THAN, 50, 0}, {LK_LESS_EQUAL, 51, 0}, {LK_GREATER_EQUAL, 52, 0}};
    static const Operator additiveOps[] = {{LK_PLUS, 39, 41}, {LK_MINUS, 40, 42}};
    static const Operator multiplicativeOps[] = {{LK_STAR, 56, 0}, {LK_DIV, 57, 0}, {LK_MOD, 58, 0}};
    struct Level {
        int operand;
        int alone;
        const Operator *ops;
        int opCount;
    };
    // One row per rule from 21 to 26, in that order, because the index is rule - 21. Each row
    // names the next tighter rule as its operand, the sub-rule for an operand without operator,
    // and its operator table, whose length must match the last number.
    static const Level levels[] = {
        {22, 43, orOps, 1},         {23, 46, andOps, 1},        {24, 35, equalityOps, 2},
        {25, 48, relationalOps, 4}, {26, 38, additiveOps, 2}, {27, 55, multiplicativeOps, 3}};
    const Level &level = levels[rule - 21];

    auto find = [&](LexKind k) -> const Operator * {
        for (int i = 0; i < level.opCount; ++i)
            if (level.ops[i].kind == k)
                return &level.ops[i];
        return nullptr;
    };

    if (!decodeRule(level.operand, report))
        return false;
    const Operator *op = find(kindAt(0));
    if (!op) {
        // Levels without an operator still report. A lone 1 passes through all six, from 55 for
        // rule 26 up to 43 for rule 21.
        this->report(report, rule, level.alone);
        return true;
    }
    advance(1);
    if (!decodeRule(level.operand, report))
        return false;
    this->report(report, rule, op->first);
    if (!op->further)
        return true;
    // The loop groups from the left. 1+2-3 reports 1 and 2, then 39, then 3, then 42, so the
    // subtraction applies to the finished sum.
    while ((op = find(kindAt(0))) != nullptr) {
        advance(1);
        if (!decodeRule(level.operand, report))
            return false;
        this->report(report, rule, op->further);
    }
    return true;
}

bool TokenSyntaxDecoder::nameTest(bool report)
{
    const LexKind k = kindAt(0);
    if (k < 0)
        return false;
    if (k == LK_STAR) {
        advance(1);
        this->report(report, 37, 13);
        return true;
    }
    if (k == LK_NCNAME) {
        // Must be tested before rule 206, which refuses a colon that is not followed by a name.
        if (kindAt(1) == LK_COLON && kindAt(2) == LK_STAR) {
            advance(3);
            this->report(report, 37, 14);
            return true;
        }
        if (!decodeRule(206, report))
            return false;
        this->report(report, 37, 15);
        return true;
    }
    // Anything else is an empty name test; the executor refuses it.
    return true;
}

bool TokenSyntaxDecoder::qName(bool report)
{
    if (kindAt(0) != LK_NCNAME)
        return false;
    const QString first = lookAhead(0)->getText();
    // p:item reports 207 with p, 208 with item and then 206 with 16; item alone reports 208 and
    // then 206 with 17. The names are read before advance(), while the lookahead still counts from
    // the first token.
    if (kindAt(1) == LK_COLON) {
        if (kindAt(2) != LK_NCNAME)
            return false;
        this->report(report, 207, 0, 0, first);
        this->report(report, 208, 0, 0, lookAhead(2)->getText());
        this->report(report, 206, 16);
        advance(3);
        return true;
    }
    this->report(report, 208, 0, 0, first);
    this->report(report, 206, 17);
    advance(1);
    return true;
}

}  // namespace TinyXPath
