// The processor: the evaluation of one expression against one base node,
// the rule executor that replays the decoder's actions, and the entry that
// the rest of the console calls.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

namespace TinyXPath {

XPathProcessor::XPathProcessor(Node *base, const QString &expression) : XpathStream(expression)
{
    // Without a base node or an expression there is nothing to evaluate;
    // compute() then reports an execution error.
    if (base && !expression.isEmpty()) {
        keeper = base->lifetime();
        baseNode = base->canonical();
    }
    result.setBase(baseNode);
    stack.setBaseNode(baseNode);
}

XPathProcessor::~XPathProcessor() = default;

ExpressionResult XPathProcessor::compute()
{
    WorkBudget budget(workLimit);
    if (slicePause)
        budget.setSlices(sliceUnits, slicePause);
    try {
        if (!baseNode)
            throw ExecutionError(ErrorNoParent);
        rootNode = baseNode->parent();
        if (!rootNode)
            throw ExecutionError(ErrorNoParent);
        if (Node *element = baseNode->toElement())
            contextNode = element;
        decode();
        execute();
        if (stack.getSize() == 1) {
            setResult(stack.top());
            stack.pop();
            errorState = 0;
        } else {
            setResult(ExpressionResult());
            errorState = 4;
        }
    } catch (const SyntaxError &) {
        setResult(ExpressionResult());
        errorState = 1;
    } catch (const SyntaxOverflow &) {
        setResult(ExpressionResult());
        errorState = 2;
    } catch (const ExecutionError &) {
        setResult(ExpressionResult());
        errorState = 3;
    }
    spentWork = budget.spent();
    return result;
}

// Assignment keeps the values of the other types; the caller relies on the
// node set of a result being empty unless the result is a node set.
void XPathProcessor::setResult(const ExpressionResult &value)
{
    result.nodeSet() = NodeSet();
    result = value;
}

QString XPathProcessor::computeString()
{
    return compute().getString();
}

int XPathProcessor::computeInt()
{
    return compute().getInt();
}

double XPathProcessor::computeDouble()
{
    return compute().getDouble();
}

bool XPathProcessor::computeBool()
{
    return compute().getBool();
}

int XPathProcessor::computeCount()
{
    const ExpressionResult r = compute();
    return r.getType() == ResultType::NodeSet ? int(r.nodeSet().getNodeCount()) : 0;
}

void XPathProcessor::resultMember(unsigned index, Base *&member, bool &isAttribute) const
{
    member = nullptr;
    isAttribute = false;
    if (result.getType() != ResultType::NodeSet || index >= result.nodeSet().getNodeCount())
        return;
    member = result.nodeSet().getBaseInSet(index);
    isAttribute = result.nodeSet().is_attrib(index);
}

Node *XPathProcessor::resultNode(unsigned index) const
{
    Base *member = nullptr;
    bool isAttribute = false;
    resultMember(index, member, isAttribute);
    return member && !isAttribute ? static_cast<Node *>(member) : nullptr;
}

Attribute *XPathProcessor::resultAttribute(unsigned index) const
{
    Base *member = nullptr;
    bool isAttribute = false;
    resultMember(index, member, isAttribute);
    return member && isAttribute ? static_cast<Attribute *>(member) : nullptr;
}

void XPathProcessor::action(int rule, int subRule, int variable, const QString &literal)
{
    actions.add(rule, subRule, variable, literal);
}

int XPathProcessor::actionCount()
{
    return actions.count();
}

void XPathProcessor::execute()
{
    actions.setCursor(actions.count() - 1);
    executeRule(14, false);
}

void XPathProcessor::nextAction(int &rule, int &subRule, int &variable, QString &literal)
{
    actions.get(actions.cursor(), rule, subRule, variable, literal);
    actions.decrement();
}

void XPathProcessor::nextActionOf(int rule, int &subRule, int &variable)
{
    int r = 0;
    QString literal;
    nextAction(r, subRule, variable, literal);
    if (r != rule)
        throw ExecutionError(2);
}

void XPathProcessor::setContext(Node *node, bool byName)
{
    contextNode = node;
    contextByName = byName;
}

// Reads its own action and those of its sub-rules from the cursor backwards.
// In skip mode the cursor moves exactly as in an evaluation, but nothing is
// pushed, popped or computed. Operands, arguments and numbers are handled in
// functions of their own, so that the frame that deep expressions repeat
// stays small.
void XPathProcessor::executeRule(int rule, bool skip)
{
    // The store does not change while its actions run: the literal is read
    // where it lies.
    WorkBudget::spend(1);
    const ActionRecord &record = actions.at(actions.cursor());
    actions.decrement();
    const int r = record.rule;
    const int s = record.subRule;
    const int v = record.variable;
    const QString &literal = record.literal;
    if (r != rule)
        throw ExecutionError(2);
    switch (rule) {
    case 1:
        if (s == 27)
            executeRule(3, skip);
        else if (s == 28)
            executeRule(2, skip);
        break;
    case 2:
        if (s > 2)
            break;
        if (skip) {
            if (s != 1)
                actions.setCursor(v - 1);
        } else {
            evaluateLocationPath(v, s != 1, s == 2);
        }
        break;
    case 3:
        if (s < 3 || s > 5)
            break;
        if (skip)
            actions.setCursor(v - 1);
        else
            evaluateRelativePath(v);
        break;
    case 5:
        if (s == 19)
            executeRule(6, skip);
        else if (!skip && s == 20)
            pushInt(0);
        else if (!skip && s == 18)
            pushInt(1);
        break;
    case 6:
        if (!skip && s == 0)
            pushInt(v);
        break;
    case 7:
        if (s == 29) {
            if (!skip) {
                stack.pop();
                pushInt(v);
                pushString(QStringLiteral("*"));
            }
        } else if (s == 32) {
            executeRule(37, skip);
        }
        break;
    case 8:
        if (s == 0)
            executeRule(9, skip);
        break;
    case 9:
    case 17:
        if (s == 0)
            executeRule(14, skip);
        break;
    case 14:
        if (s == 0)
            executeRule(21, skip);
        break;
    case 15:
        switch (s) {
        case 8:
            executeRule(36, skip);
            break;
        case 9:
            executeRule(14, skip);
            break;
        case 10:
            if (!skip)
                pushString(literal);
            break;
        case 11:
            if (!skip)
                pushNumberLiteral(literal);
            break;
        case 12:
            executeRule(16, skip);
            break;
        }
        break;
    case 16:
        executeFunctionCall(s, v, skip);
        break;
    case 18:
        if (s == 36)
            executeRule(19, skip);
        else if (s == 37)
            executeUnion(skip);
        break;
    case 19:
        if (s == 21) {
            executeRule(1, skip);
        } else if (s == 22) {
            executeRule(20, skip);
        } else if (s == 23 || s == 24) {
            executeRule(20, skip);
            executeRule(3, skip);
        }
        break;
    case 20:
        if (s == 25) {
            executeRule(15, skip);
        } else if (s == 26) {
            executeRule(20, skip);
            executeRule(8, skip);
        }
        break;
    case 21:
        if (s == 43)
            executeRule(22, skip);
        else if (s == 44)
            executeBinary(22, 22, skip, 3, &XPathProcessor::callOr, s);
        else if (s == 45)
            executeBinary(22, 21, skip, 7, &XPathProcessor::callOr, s);
        break;
    case 22:
        if (s == 46)
            executeRule(23, skip);
        else if (s == 47)
            executeBinary(23, 23, skip, 4, &XPathProcessor::callAnd, s);
        break;
    case 23:
        if (s == 35)
            executeRule(24, skip);
        else if (s == 33 || s == 34)
            executeBinary(24, 24, skip, 5, &XPathProcessor::callEquality, s);
        break;
    case 24:
        if (s == 48)
            executeRule(25, skip);
        else if (s >= 49 && s <= 52)
            executeBinary(25, 25, skip, 6, &XPathProcessor::opRelational, s);
        break;
    case 25:
        if (s == 38)
            executeRule(26, skip);
        else if (s == 39 || s == 40)
            executeBinary(26, 26, skip, 7, &XPathProcessor::callAdditive, s);
        else if (s == 41 || s == 42)
            executeBinary(26, 25, skip, 7, &XPathProcessor::callAdditive, s);
        break;
    case 26:
        if (s == 55)
            executeRule(27, skip);
        else if (s >= 56 && s <= 58)
            executeBinary(27, 27, skip, 8, &XPathProcessor::opMultiplicative, s);
        break;
    case 27:
        if (s == 53) {
            executeRule(18, skip);
        } else if (s == 54) {
            executeUnary(skip);
        }
        break;
    case 37:
        if (!skip && s == 13)
            pushString(QStringLiteral("*"));
        else if (s == 15)
            executeRule(206, skip);
        break;
    case 206:
        if (s == 16) {
            executeRule(208, skip);
            executeRule(207, skip);
        } else if (s == 17) {
            executeRule(208, skip);
        }
        break;
    case 207:
        if (!skip && s == 0) {
            const QString local = popString();
            pushString(literal + QLatin1Char(':') + local);
        }
        break;
    case 208:
        if (!skip && s == 0)
            pushString(literal);
        break;
    default:
        throw ExecutionError(12);
    }
}

void XPathProcessor::callEquality(ExpressionResult **operands, int subRule)
{
    if (subRule == 33)
        opEqual(operands);
    else
        opNotEqual(operands);
}

void XPathProcessor::callAdditive(ExpressionResult **operands, int subRule)
{
    if (subRule == 39 || subRule == 41)
        opPlus(operands);
    else
        opMinus(operands);
}

// The right operand is met first in the store; any execution error inside
// an evaluation becomes the operator's own code. Skipping keeps the codes
// as they are: nothing is computed there to fail.
void XPathProcessor::executeBinary(int rightRule, int leftRule, bool skip, int errorCode, BinaryOperator op,
                                   int subRule)
{
    if (skip) {
        executeRule(rightRule, true);
        executeRule(leftRule, true);
        return;
    }
    try {
        ExpressionResult right;
        ExpressionResult left;
        executeRule(rightRule, false);
        right = stack.top();
        stack.pop();
        executeRule(leftRule, false);
        left = stack.top();
        stack.pop();
        ExpressionResult *operands[2] = {&left, &right};
        (this->*op)(operands, subRule);
    } catch (const ExecutionError &) {
        throw ExecutionError(errorCode);
    }
}

// A run of signs is read in a loop rather than one call per sign, as the
// decoder reads it; the innermost operand comes last.
void XPathProcessor::executeUnary(bool skip)
{
    int signs = 1;
    for (;;) {
        int s = 0;
        int v = 0;
        nextActionOf(27, s, v);
        if (s == 54) {
            ++signs;
            continue;
        }
        if (s == 53)
            executeRule(18, skip);
        break;
    }
    if (!skip)
        for (int i = 0; i < signs; ++i)
            opUnaryMinus();
}

// Arguments are met from the last to the first.
void XPathProcessor::executeFunctionCall(int subRule, int variable, bool skip)
{
    if (subRule != 0 && subRule != 1)
        return;
    const int n = subRule == 1 ? std::max(variable, 0) : 0;
    if (skip) {
        for (int i = 0; i < n; ++i)
            executeRule(17, true);
        executeRule(206, true);
        return;
    }
    try {
        const bool countsPath = n == 1 && countOfPath();
        std::vector<ExpressionResult> values(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            countRequested = countsPath;
            counted = -1;
            executeRule(17, false);
            countRequested = false;
            if (stack.getSize() == 0)
                throw ExecutionError(10);
            values[size_t(n - 1 - i)] = stack.top();
            stack.pop();
        }
        if (const qint64 members = std::exchange(counted, -1); countsPath && members >= 0) {
            executeRule(206, true);
            pushInt(int(members));
            return;
        }
        executeRule(206, false);
        const QString name = popString();
        std::vector<ExpressionResult *> arguments;
        for (ExpressionResult &value : values)
            arguments.push_back(&value);
        callFunction(name, unsigned(n), arguments.empty() ? nullptr : arguments.data());
    } catch (const ExecutionError &) {
        throw ExecutionError(11);
    }
}

// Whether the call whose one argument starts at the cursor is count() of a
// location path: the argument's actions lead straight down to the path's,
// below which lie the function's name and then nothing of the argument.
bool XPathProcessor::countOfPath() const
{
    static constexpr std::pair<int, int> chain[] = {{17, 0}, {14, 0}, {21, 43}, {22, 46}, {23, 35}, {24, 48},
                                                    {25, 38}, {26, 55}, {27, 53}, {18, 36}, {19, 21}};
    int at = actions.cursor();
    const auto is = [&](int index, int rule, int subRule) {
        if (index < 0 || index >= actions.count())
            return false;
        const ActionRecord &record = actions.at(index);
        return record.rule == rule && record.subRule == subRule;
    };
    for (const auto &[rule, subRule] : chain)
        if (!is(at--, rule, subRule))
            return false;
    if (!is(at, 1, 27) && !is(at, 1, 28))
        return false;
    --at;
    // "/" alone selects nothing and is not counted here.
    if (!is(at, 3, 3) && !is(at, 3, 4) && !is(at, 3, 5) && !is(at, 2, 0) && !is(at, 2, 2))
        return false;
    const int end = actions.at(at).variable;
    return is(end - 1, 206, 17) && is(end - 2, 208, 0) && actions.at(end - 2).literal == QLatin1String("count");
}

// The right-hand side must be a node set; the left-hand side is taken as
// one whatever it is. The right's members come first.
void XPathProcessor::executeUnion(bool skip)
{
    executeRule(18, skip);
    NodeSet first;
    if (!skip) {
        if (stack.top().getType() != ResultType::NodeSet)
            throw ExecutionError(9);
        first = popNodeSet();
    }
    executeRule(19, skip);
    if (!skip) {
        const NodeSet second = popNodeSet();
        opUnion(first, second);
    }
}

// Number tokens hold digits and at most one dot. They are read as the C
// library's atof and atoi read them in the C locale, whatever the locale of
// the program: with a dot a double, otherwise an int, clamped to 32 bits
// where atoi would be undefined.
void XPathProcessor::pushNumberLiteral(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.contains('.')) {
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value,
                                               std::chars_format::fixed);
        (void)ptr;
        if (ec == std::errc::result_out_of_range) {
            bool nonZero = false;
            for (char c : bytes) {
                if (c == '.')
                    break;
                nonZero = nonZero || (c >= '1' && c <= '9');
            }
            value = nonZero ? HUGE_VAL : 0.0;
        }
        pushDouble(value);
        return;
    }
    long long value = 0;
    for (char c : bytes) {
        if (c < '0' || c > '9')
            break;
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    pushInt(int(value));
}

ExpressionResult evaluateXPath(Node *base, const QString &expression)
{
    try {
        const QString text = expression;
        XPathProcessor processor(base, text);
        return processor.compute();
    } catch (...) {
        // Only running out of memory gets here; the caller still gets an
        // answer it can show.
        return ExpressionResult();
    }
}

}  // namespace TinyXPath
