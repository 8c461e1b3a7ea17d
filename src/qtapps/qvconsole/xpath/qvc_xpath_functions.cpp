// The function library.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

namespace TinyXPath {

void XPathProcessor::callFunction(const QString &, unsigned, ExpressionResult **)
{
    throw ErrorNotYet();
}

}  // namespace TinyXPath
