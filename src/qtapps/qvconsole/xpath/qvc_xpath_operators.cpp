// Operators and comparisons. Integers wrap around in 32 bits, as the
// macro authors' numbers always did; the arithmetic goes through unsigned
// values so that the wrap is defined.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <climits>
#include <cmath>

namespace TinyXPath {

namespace {

bool isDouble(const ExpressionResult *r)
{
    return r->getType() == ResultType::Double;
}

bool isNumber(const ExpressionResult *r)
{
    return r->getType() == ResultType::Int || r->getType() == ResultType::Double;
}

// Addition is done modulo 2^32 and converted back, so 2147483647 + 1 gives -2147483648. The same
// sum in plain int would be undefined behaviour.
int wrapAdd(int a, int b)
{
    return int(unsigned(a) + unsigned(b));
}

int wrapSubtract(int a, int b)
{
    return int(unsigned(a) - unsigned(b));
}

int wrapMultiply(int a, int b)
{
    return int(unsigned(a) * unsigned(b));
}

// The remainder takes the sign of the dividend; the smallest int by -1 is
// 0, which the hardware division would trap on.
int remainder(int a, int b)
{
    // The check comes after any conversion to int, so a divisor of 0.5, truncated to 0 by
    // opMultiplicative, ends here as well.
    if (b == 0)
        throw ExecutionError(33);
    if (b == -1)
        return 0;
    return a % b;
}

// A node set against one value: any member that matches.
bool setEqualsValue(const NodeSet &set, const ExpressionResult *value)
{
    switch (value->getType()) {
    case ResultType::Bool:
        // Against a Bool the members' contents play no part, only whether there are any.
        return (set.getNodeCount() > 0) == value->getBool();
    case ResultType::Int:
    case ResultType::Double: {
        // The value is converted once and each member's text is read as an int, so numbers are
        // compared here as ints, not as doubles as in valuesEqual.
        const int wanted = value->getInt();
        for (unsigned i = 0; i < set.getNodeCount(); ++i)
            if (set.getMemberInt(i) == wanted)
                return true;
        return false;
    }
    default: {
        const QString wanted = value->getString();
        for (unsigned i = 0; i < set.getNodeCount(); ++i)
            if (set.getMemberText(i) == wanted)
                return true;
        return false;
    }
    }
}

}  // namespace

// Both operands are already evaluated on entry; the short circuit only skips the second conversion
// to bool.
void XPathProcessor::opOr(ExpressionResult **operands)
{
    pushBool(operands[0]->getBool() || operands[1]->getBool());
}

void XPathProcessor::opAnd(ExpressionResult **operands)
{
    pushBool(operands[0]->getBool() && operands[1]->getBool());
}

void XPathProcessor::opEqual(ExpressionResult **operands)
{
    const ExpressionResult *left = operands[0];
    const ExpressionResult *right = operands[1];
    const bool leftSet = left->getType() == ResultType::NodeSet;
    const bool rightSet = right->getType() == ResultType::NodeSet;
    bool equal = false;
    // Thrown before anything is pushed, so the stack gains no result.
    if (leftSet && rightSet)
        throw ErrorNotYet();
    if (leftSet)
        equal = setEqualsValue(left->nodeSet(), right);
    else if (rightSet)
        equal = setEqualsValue(right->nodeSet(), left);
    else
        equal = valuesEqual(*left, *right);
    pushBool(equal);
}

// The stronger type decides how both sides are converted: Bool first, then number, then text. Int
// 2 and Double 2.0 meet as doubles and are equal. opEqual settles node sets before calling this.
bool XPathProcessor::valuesEqual(const ExpressionResult &left, const ExpressionResult &right)
{
    if (left.getType() == ResultType::Bool || right.getType() == ResultType::Bool)
        return left.getBool() == right.getBool();
    if (isNumber(&left) || isNumber(&right))
        return left.getDouble() == right.getDouble();
    return left.getString() == right.getString();
}

// Negates the result opEqual leaves on the stack, so exactly one Bool remains. For a node set this
// means that no member matches: members 1 and 2 against 1 give false, and an empty set against 1
// gives true.
void XPathProcessor::opNotEqual(ExpressionResult **operands)
{
    opEqual(operands);
    pushBool(!popBool());
}

void XPathProcessor::opRelational(ExpressionResult **operands, int subRule)
{
    pushBool(relationHolds(*operands[0], *operands[1], subRule));
}

bool XPathProcessor::relationHolds(const ExpressionResult &left, const ExpressionResult &right, int subRule)
{
    int order = 0;  // -1 less, 0 equal, 1 greater, 2 unordered
    if (isDouble(&left) || isDouble(&right)) {
        const double a = left.getDouble();
        const double b = right.getDouble();
        // A NaN on either side fails all three tests and yields 2, which none of the four
        // relations accepts, so even "less or equal" is false.
        order = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
    } else {
        const int a = left.getInt();
        const int b = right.getInt();
        order = a < b ? -1 : a > b ? 1 : 0;
    }
    bool holds = false;
    switch (subRule) {
    case 49:
        holds = order == -1;
        break;
    case 50:
        holds = order == 1;
        break;
    case 51:
        holds = order == -1 || order == 0;
        break;
    case 52:
        holds = order == 1 || order == 0;
        break;
    }
    // A subRule outside 49 to 52 leaves this false.
    return holds;
}

// One Double operand makes the sum a Double; otherwise both sides are taken as ints and the sum
// wraps.
void XPathProcessor::opPlus(ExpressionResult **operands)
{
    if (isDouble(operands[0]) || isDouble(operands[1]))
        pushDouble(operands[0]->getDouble() + operands[1]->getDouble());
    else
        pushInt(wrapAdd(operands[0]->getInt(), operands[1]->getInt()));
}

void XPathProcessor::opMinus(ExpressionResult **operands)
{
    if (isDouble(operands[0]) || isDouble(operands[1]))
        pushDouble(operands[0]->getDouble() - operands[1]->getDouble());
    else
        pushInt(wrapSubtract(operands[0]->getInt(), operands[1]->getInt()));
}

void XPathProcessor::opMultiplicative(ExpressionResult **operands, int subRule)
{
    const bool anyDouble = isDouble(operands[0]) || isDouble(operands[1]);
    switch (subRule) {
    case 56:
        if (anyDouble)
            pushDouble(operands[0]->getDouble() * operands[1]->getDouble());
        else
            pushInt(wrapMultiply(operands[0]->getInt(), operands[1]->getInt()));
        break;
    case 57: {
        // Division is done in doubles even for two Ints, so 7 by 2 pushes 3.5. A divisor closer to
        // zero than 1e-6 counts as zero and raises the error.
        const double divisor = operands[1]->getDouble();
        if (std::fabs(divisor) < 1e-6)
            throw ExecutionError(33);
        pushDouble(operands[0]->getDouble() / divisor);
        break;
    }
    // The sign follows the dividend, so -7 by 3 gives -1. With a Double operand the result is
    // still pushed as a Double: 7.9 by 3.2 becomes 7 % 3, pushed as 1.0.
    case 58:
        // Number values truncated toward zero, kept inside 32 bits.
        if (anyDouble)
            pushDouble(double(remainder(toIntClamped(operands[0]->getDouble()),
                                        toIntClamped(operands[1]->getDouble()))));
        else
            pushInt(remainder(operands[0]->getInt(), operands[1]->getInt()));
        break;
    }
}

void XPathProcessor::opUnaryMinus()
{
    // Copied before the pop, as the value is still needed once its stack entry is gone.
    const ExpressionResult operand = stack.top();
    stack.pop();
    if (operand.getType() == ResultType::Double)
        pushDouble(-operand.getDouble());
    else
        pushInt(wrapSubtract(0, operand.getInt()));
}

// Members of the first set come first, then those of the second not yet present, so a, b joined
// with b, c gives a, b, c. No document order is established here.
void XPathProcessor::opUnion(const NodeSet &first, const NodeSet &second)
{
    NodeSet joined(first);
    for (unsigned i = 0; i < second.getNodeCount(); ++i)
        joined.addMember(second.getBaseInSet(i), second.is_attrib(i));
    pushNodeSet(joined);
}

}  // namespace TinyXPath
