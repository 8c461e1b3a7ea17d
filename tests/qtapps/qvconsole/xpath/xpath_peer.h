// libxml2 as the peer of the engine's tests: its XPath 1.0 compiler and
// evaluator, called through its public API. Only test programs link it.
#pragma once

#include <QString>

namespace xpathtest {

// Whether libxml2 compiles text as an XPath 1.0 expression.
bool peerCompiles(const QString &text);

}  // namespace xpathtest
