// The XPath value, the processor's result stack and its action store.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace TinyXPath {

// Carries an XPath value through an evaluation: a type tag says which field of a result holds it,
// and the getters convert that field to the type asked for. The stack links such results from the
// top down. Its typed pushes build the value in place, and its typed pops read the top before
// unlinking it. Conversions fall back on zero, false or a marker text, whereas the stack, the work
// budget and the action store report trouble by throwing ExecutionError. The budget also calls the
// pause hook each time a slice is used up and the limit still holds.
int toIntClamped(double value)
{
    // NaN would fail both range checks below and reach the cast, where the result is undefined.
    if (std::isnan(value))
        return 0;
    // Casting a double outside the range of int is undefined too, so 1e10 becomes INT_MAX here.
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    // The cast drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2.
    return int(value);
}

// Short runs of plain digits are converted by hand, and the rest goes to QString::toInt. plain,
// which may be null, tells which way was taken: "42" gives 42 and true, "-42" gives -42 and false,
// "3.7" and empty text give 0 and false.
int textToInt(const QString &text, bool *plain)
{
    // Up to nine digits cannot overflow.
    const qsizetype size = text.size();
    if (size > 0 && size <= 9) {
        const QChar *c = text.constData();
        int value = 0;
        qsizetype i = 0;
        for (; i < size && c[i].unicode() >= '0' && c[i].unicode() <= '9'; ++i)
            value = value * 10 + (c[i].unicode() - '0');
        // The loop stops at the first character that is no digit, so "12a" leaves i at 2 and falls
        // through to toInt, which rejects it.
        if (i == size) {
            if (plain)
                *plain = true;
            return value;
        }
    }
    if (plain)
        *plain = false;
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

namespace {

// Text that does not parse, empty text included, counts as 0.0.
double stringToDouble(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

}  // namespace

// The text getString() gives for an invalid result. The static is built once, on the first call,
// even if several threads ask together.
const QString &ExpressionResult::errorText()
{
    static const QString text = QStringLiteral("!!!ERROR!!!");
    return text;
}

ExpressionResult::ExpressionResult(Node *base)
{
    setBase(base);
}

// Goes through the assignment, so a copy takes the base and the active value only.
ExpressionResult::ExpressionResult(const ExpressionResult &other)
{
    *this = other;
}

ExpressionResult::~ExpressionResult() = default;

// Only the value of the source's type travels; the others keep what they
// held.
ExpressionResult &ExpressionResult::operator=(const ExpressionResult &other)
{
    if (this == &other)
        return *this;
    baseNode = other.baseNode;
    // The keeper belongs to the base node, so the two are copied together.
    keeper = other.keeper;
    type = other.type;
    switch (type) {
    case ResultType::Bool:
        boolValue = other.boolValue;
        break;
    case ResultType::String:
        stringValue = other.stringValue;
        break;
    case ResultType::Int:
        intValue = other.intValue;
        break;
    case ResultType::Double:
        doubleValue = other.doubleValue;
        break;
    case ResultType::NodeSet:
        nodes = other.nodes;
        break;
    case ResultType::Invalid:
        break;
    }
    return *this;
}

// Like the other setters, writes its own field and switches the type. Values of other types stay
// in their fields, where the getters no longer look.
void ExpressionResult::setBool(bool value)
{
    boolValue = value;
    type = ResultType::Bool;
}

void ExpressionResult::setString(const QString &value)
{
    stringValue = value;
    type = ResultType::String;
}

void ExpressionResult::setInt(int value)
{
    intValue = value;
    type = ResultType::Int;
}

void ExpressionResult::setDouble(double value)
{
    doubleValue = value;
    type = ResultType::Double;
}

void ExpressionResult::setNodeSet(const NodeSet &value)
{
    nodes = value;
    type = ResultType::NodeSet;
}

void ExpressionResult::setBase(Node *base)
{
    baseNode = base;
    keeper = base ? base->lifetime() : nullptr;
}

// A string is true when it has any text, so "false" and "0" are both true. Zero, NaN, an empty
// node set and an invalid result are false.
bool ExpressionResult::getBool() const
{
    switch (type) {
    case ResultType::Bool:
        return boolValue;
    case ResultType::String:
        return !stringValue.isEmpty();
    case ResultType::Int:
        return intValue != 0;
    case ResultType::Double:
        return doubleValue != 0.0 && !std::isnan(doubleValue);
    case ResultType::NodeSet:
        return nodes.getNodeCount() > 0;
    case ResultType::Invalid:
        break;
    }
    return false;
}

// A string must be a whole number to count: the double 3.7 gives 3, but the string "3.7" gives 0.
// A node set is read through its string value.
int ExpressionResult::getInt() const
{
    switch (type) {
    case ResultType::Bool:
        return boolValue ? 1 : 0;
    case ResultType::String:
        return textToInt(stringValue);
    case ResultType::Int:
        return intValue;
    case ResultType::Double:
        return toIntClamped(doubleValue);
    case ResultType::NodeSet:
        return textToInt(getString());
    case ResultType::Invalid:
        break;
    }
    return 0;
}

double ExpressionResult::getDouble() const
{
    switch (type) {
    case ResultType::Bool:
        return boolValue ? 1.0 : 0.0;
    case ResultType::String:
        return stringToDouble(stringValue);
    case ResultType::Int:
        return intValue;
    case ResultType::Double:
        return doubleValue;
    case ResultType::NodeSet:
        return stringToDouble(getString());
    case ResultType::Invalid:
        break;
    }
    return 0.0;
}

QString ExpressionResult::getString() const
{
    switch (type) {
    case ResultType::Bool:
        return boolValue ? QStringLiteral("true") : QStringLiteral("false");
    case ResultType::String:
        return stringValue;
    case ResultType::Int:
        return QString::number(intValue);
    case ResultType::Double:
        // Six significant digits: 1234567.0 becomes "1.23457e+06".
        return QString::number(doubleValue, 'g', 6);
    case ResultType::NodeSet:
        if (nodes.getNodeCount() == 0)
            return QString();
        // The string value of a node set is the text of its first node in document order, so the
        // sort has to come before member 0 is read.
        nodes.documentSort(baseNode);
        return nodes.getMemberText(0);
    case ResultType::Invalid:
        break;
    }
    return errorText();
}

// ---------------------------------------------------------------------------

void WorkBudget::setSlices(quint64 units, std::function<bool()> hook)
{
    // Work already done still counts towards the limit after the slices change.
    before = spent();
    slice = units;
    pause = std::move(hook);
    // A slice of 0 means one window as large as the limit. The inner min keeps the unsigned
    // subtraction from wrapping when before exceeds the limit.
    window = left = std::min(slice ? slice : limit, limit - std::min(limit, before));
}

// Books the units, then lets the hook wait for the next slice. Reaching the limit exactly is
// allowed; only going beyond it throws. A hook that returns false ends the evaluation through
// ErrorAbandoned.
void WorkBudget::take(quint64 units)
{
    const quint64 total = spent() + units;
    if (total > limit) {
        left = 0;
        throw ExecutionError(ErrorTooMuchWork);
    }
    // Nothing is spent while the evaluation waits for its next slice.
    before = total;
    window = left = 0;
    if (pause && !pause())
        throw ExecutionError(ErrorAbandoned);
    // The last window shrinks to what is left: with a limit of 1000, slices of 300 and 900 spent,
    // it is 100.
    window = left = std::min(slice ? slice : limit, limit - before);
}

// ---------------------------------------------------------------------------

void ResultStack::push(const ExpressionResult &value)
{
    head = new ResultStackElement{value, head};
    ++size;
}

// A new value on top, made in place rather than copied there.
ExpressionResult &ResultStack::emplace()
{
    // The new value gets the stack's base node, which getString() later needs to sort a node set.
    // The reference returned holds until the element is popped.
    head = new ResultStackElement{ExpressionResult(baseNode), head};
    ++size;
    return head->value;
}

void ResultStack::pushBool(bool value)
{
    emplace().setBool(value);
}

void ResultStack::pushInt(int value)
{
    emplace().setInt(value);
}

void ResultStack::pushDouble(double value)
{
    emplace().setDouble(value);
}

void ResultStack::pushString(const QString &value)
{
    emplace().setString(value);
}

void ResultStack::pushNodeSet(const NodeSet &value)
{
    emplace().setNodeSet(value);
}

ExpressionResult &ResultStack::top()
{
    if (!head)
        throw ExecutionError(ErrorEmptyStackTop);
    return head->value;
}

void ResultStack::pop()
{
    // The count and the links are checked apart, so a stack whose size disagrees with its head
    // throws instead of following a null pointer.
    if (size == 0)
        throw ExecutionError(ErrorEmptyStackPop);
    if (!head)
        throw ExecutionError(ErrorNoHead);
    ResultStackElement *gone = head;
    head = gone->below;
    --size;
    delete gone;
}

// Not all or nothing: with two values on the stack, pop(3) removes both and then throws.
void ResultStack::pop(unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        pop();
}

// The value is converted before the pop, because top() refers into the element that pop() deletes.
// The other typed pops keep the same order.
bool ResultStack::popBool()
{
    const bool v = top().getBool();
    pop();
    return v;
}

int ResultStack::popInt()
{
    const int v = top().getInt();
    pop();
    return v;
}

QString ResultStack::popString()
{
    const QString v = top().getString();
    pop();
    return v;
}

// Nothing is converted here: a value of another type is dropped and an empty set returned.
NodeSet ResultStack::popNodeSet()
{
    const ExpressionResult &t = top();
    NodeSet v = t.getType() == ResultType::NodeSet ? t.nodeSet() : NodeSet();
    pop();
    return v;
}

int ResultStack::topInt()
{
    return top().getInt();
}

// Counts down from the top, which is 0. Going past the bottom gives null, where top() would throw.
ExpressionResult *ResultStack::peek(unsigned nb)
{
    ResultStackElement *e = head;
    for (unsigned i = 0; i < nb && e; ++i)
        e = e->below;
    return e ? &e->value : nullptr;
}

void ResultStack::clear()
{
    while (head)
        pop();
}

// ---------------------------------------------------------------------------

void ActionStore::add(int rule, int subRule, int variable, const QString &literal)
{
    // Room is reserved 100 records at a time. Growing moves the records, so a reference from at()
    // must not be kept across an add.
    if (count() == allocated) {
        allocated += 100;
        records.reserve(size_t(allocated));
    }
    records.push_back(ActionRecord{rule, subRule, variable, literal});
}

// at() throws on a bad index before any of the outputs is written.
void ActionStore::get(int index, int &rule, int &subRule, int &variable, QString &literal) const
{
    const ActionRecord &r = at(index);
    rule = r.rule;
    subRule = r.subRule;
    variable = r.variable;
    literal = r.literal;
}

const ActionRecord &ActionStore::at(int index) const
{
    if (index < 0 || index >= count())
        throw ExecutionError(ErrorNoAction);
    return records[size_t(index)];
}

}  // namespace TinyXPath
