// Location paths, steps and predicates over the action store.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

namespace TinyXPath {

// "/" alone selects nothing and pushes nothing; every other path is not
// evaluated yet.
void XPathProcessor::evaluateLocationPath(int, bool evaluate, bool)
{
    if (!evaluate)
        return;
    throw ErrorNotYet();
}

void XPathProcessor::evaluateRelativePath(int)
{
    throw ErrorNotYet();
}

void XPathProcessor::evaluateStep(int *)
{
    throw ErrorNotYet();
}

bool XPathProcessor::predicateHolds(Node *, bool)
{
    throw ErrorNotYet();
}

int XPathProcessor::siblingPosition(Node *, bool)
{
    throw ErrorNotYet();
}

}  // namespace TinyXPath
