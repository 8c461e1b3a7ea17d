// Operators and comparisons.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

namespace TinyXPath {

void XPathProcessor::opOr(ExpressionResult **)
{
    throw ErrorNotYet();
}

void XPathProcessor::opAnd(ExpressionResult **)
{
    throw ErrorNotYet();
}

void XPathProcessor::opEqual(ExpressionResult **)
{
    throw ErrorNotYet();
}

void XPathProcessor::opNotEqual(ExpressionResult **)
{
    throw ErrorNotYet();
}

void XPathProcessor::opRelational(ExpressionResult **, int)
{
    throw ErrorNotYet();
}

void XPathProcessor::opPlus(ExpressionResult **)
{
    throw ErrorNotYet();
}

void XPathProcessor::opMinus(ExpressionResult **)
{
    throw ErrorNotYet();
}

void XPathProcessor::opMultiplicative(ExpressionResult **, int)
{
    throw ErrorNotYet();
}

void XPathProcessor::opUnaryMinus()
{
    throw ErrorNotYet();
}

void XPathProcessor::opUnion(const NodeSet &, const NodeSet &)
{
    throw ErrorNotYet();
}

}  // namespace TinyXPath
