#include "qtapps/qvconsole/xpath/xpath_peer.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

namespace xpathtest {

namespace {

void quiet(void *, const char *, ...) {}

// libxml2 reports every refused expression on standard error; the tests
// only want the answer.
void silenceOnce()
{
    static const bool done = [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

bool peerCompiles(const QString &text)
{
    silenceOnce();
    const QByteArray utf8 = text.toUtf8();
    xmlXPathCompExprPtr compiled = xmlXPathCompile(reinterpret_cast<const xmlChar *>(utf8.constData()));
    if (!compiled)
        return false;
    xmlXPathFreeCompExpr(compiled);
    return true;
}

}  // namespace xpathtest
