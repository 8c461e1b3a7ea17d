// The function library. Argument counts are checked before anything is
// converted; each function pushes exactly one value or raises its code.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <cmath>

namespace TinyXPath {

namespace {

void expectCount(unsigned count, unsigned wanted, int code)
{
    if (count != wanted)
        throw ExecutionError(code);
}

// Bool and Int give their integer value, a Double its rounded value in the
// int range, any other type 0: a string is not converted.
int rounded(const ExpressionResult *argument, double (*round)(double))
{
    switch (argument->getType()) {
    case ResultType::Bool:
    case ResultType::Int:
        return argument->getInt();
    case ResultType::Double:
        return toIntClamped(round(argument->getDouble()));
    default:
        return 0;
    }
}

QString translated(const QString &source, const QString &from, const QString &to)
{
    QString out;
    out.reserve(source.size());
    for (const QChar c : source) {
        const qsizetype j = from.indexOf(c);
        if (j < 0)
            out.append(c);
        else if (j < to.size())
            out.append(to.at(j));
    }
    return out;
}

}  // namespace

void XPathProcessor::callFunction(const QString &name, unsigned argumentCount, ExpressionResult **arguments)
{
    const unsigned n = argumentCount;
    ExpressionResult **a = arguments;
    if (name == QLatin1String("ceiling")) {
        expectCount(n, 1, 14);
        pushInt(rounded(a[0], std::ceil));
    } else if (name == QLatin1String("concat")) {
        if (n == 0)
            throw ExecutionError(15);
        QString text;
        for (unsigned i = 0; i < n; ++i)
            text += a[i]->getString();
        pushString(text);
    } else if (name == QLatin1String("contains")) {
        expectCount(n, 2, 16);
        pushBool(a[0]->getString().indexOf(a[1]->getString()) >= 0);
    } else if (name == QLatin1String("count")) {
        if (n == 0)
            throw ExecutionError(17);
        pushInt(a[0]->getType() == ResultType::NodeSet ? int(a[0]->nodeSet().getNodeCount()) : 0);
    } else if (name == QLatin1String("false")) {
        expectCount(n, 0, 18);
        pushBool(false);
    } else if (name == QLatin1String("floor")) {
        expectCount(n, 1, 19);
        pushInt(rounded(a[0], std::floor));
    } else if (name == QLatin1String("last")) {
        expectCount(n, 0, 20);
        functionLast();
    } else if (name == QLatin1String("name")) {
        functionName(n, a);
    } else if (name == QLatin1String("normalize-space")) {
        expectCount(n, 1, 23);
        pushString(a[0]->getString().trimmed());
    } else if (name == QLatin1String("not")) {
        expectCount(n, 1, 24);
        pushBool(!a[0]->getBool());
    } else if (name == QLatin1String("position")) {
        expectCount(n, 0, 25);
        if (!contextNode)
            throw ExecutionError(26);
        pushInt(contextPosition > 0 ? contextPosition : siblingPosition(contextNode, contextByName));
    } else if (name == QLatin1String("starts-with")) {
        expectCount(n, 2, 27);
        pushBool(a[0]->getString().startsWith(a[1]->getString()));
    } else if (name == QLatin1String("string-length")) {
        expectCount(n, 1, 28);
        pushInt(int(a[0]->getString().size()));
    } else if (name == QLatin1String("substring")) {
        if (n != 2 && n != 3)
            throw ExecutionError(29);
        pushString(a[0]->getString().mid(a[1]->getInt(), n == 3 ? a[2]->getInt() : -1));
    } else if (name == QLatin1String("sum")) {
        expectCount(n, 1, 30);
        if (a[0]->getType() != ResultType::NodeSet)
            throw ExecutionError(31);
        functionSum(a[0]->nodeSet());
    } else if (name == QLatin1String("text")) {
        expectCount(n, 0, 38);
        if (!contextNode)
            throw ExecutionError(39);
        QString text;
        ChainGuard guard;
        for (Node *c = contextNode->firstChild(); c && !guard.seenBefore(c); c = c->nextSibling())
            if (c->type() == 4)
                text += c->value();
        pushString(text);
    } else if (name == QLatin1String("translate")) {
        expectCount(n, 3, 40);
        pushString(translated(a[0]->getString(), a[1]->getString(), a[2]->getString()));
    } else if (name == QLatin1String("true")) {
        expectCount(n, 0, 32);
        pushBool(true);
    } else {
        throw ExecutionError(13);
    }
}

// All element children of the parent count, whatever the step's name test.
// A node without a parent is alone, so it is its own last.
void XPathProcessor::functionLast()
{
    if (!contextNode)
        throw ExecutionError(21);
    pushInt(lastOf(contextNode));
}

void XPathProcessor::functionName(unsigned argumentCount, ExpressionResult **arguments)
{
    if (argumentCount >= 2)
        throw ExecutionError(22);
    if (argumentCount == 0) {
        if (!contextNode)
            throw ExecutionError(22);
        pushString(contextNode->value());
        return;
    }
    const ExpressionResult *argument = arguments[0];
    if (argument->getType() != ResultType::NodeSet || argument->nodeSet().getNodeCount() == 0) {
        pushString(QString());
        return;
    }
    const NodeSet &set = argument->nodeSet();
    pushString(set.is_attrib(0) ? set.getAttributeInSet(0)->name() : set.getNodeInSet(0)->value());
}

// Integer members add up as an Int; once any text has a ".", the number
// values of all members add up as a Double. Each text is read once, and
// again only where there is a ".": reading a text as a double costs
// several times reading it as an integer.
void XPathProcessor::functionSum(const NodeSet &set)
{
    int intSum = 0;
    bool anyDot = false;
    for (unsigned i = 0; i < set.getNodeCount() && !anyDot; ++i) {
        const QString text = set.getMemberText(i);
        bool plain = false;
        intSum = int(unsigned(intSum) + unsigned(textToInt(text, &plain)));
        anyDot = !plain && text.contains(QLatin1Char('.'));
    }
    if (!anyDot) {
        pushInt(intSum);
        return;
    }
    double doubleSum = 0.0;
    for (unsigned i = 0; i < set.getNodeCount(); ++i)
        doubleSum += set.getMemberDouble(i);
    pushDouble(doubleSum);
}

}  // namespace TinyXPath
