/*
 * Gives libxml2's answers to XPath expressions in a form that the TinyXPath engine's answers can
 * be compared with. A PeerDocument parses the XML once; buildMirror copies its elements into a
 * DataItem tree for the engine to query. evaluate and engineValue then turn the two kinds of
 * result into PeerValues for sameValue. Nodes of the two trees have no pointers in common, so both
 * sides name them by path strings, built by the same counting rule and sorted by the ranks that
 * index makes on first use.
 */
#include "qtapps/qvconsole/xpath/xpath_peer.h"

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <QHash>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace xpathtest {

namespace {

void quiet(void *, const char *, ...) {}

// libxml2 reports every refused expression on standard error; the tests
// only want the answer.
void silenceOnce()
{
    // The initialiser of a local static runs once, however often this is called. With no
    // structured handler set, libxml2 sends its messages to the generic one, which is quiet.
    static const bool done = [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// The path of each child of node below the path up: the 1-based place
// among the children of the same kind (and name, for elements), counted in
// one pass over them so that a parent of many children costs what it holds.
void childPaths(xmlNodePtr node, const QString &up, QHash<const void *, QString> &paths)
{
    // A missing key starts at 0 and is incremented before use, so places begin at 1. Children a,
    // b, a below "/r[1]" become "/r[1]/a[1]", "/r[1]/b[1]" and "/r[1]/a[2]".
    QHash<QString, int> elements;
    QHash<int, int> others;
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            const QString name = fromXml(c->name);
            paths.insert(c, QStringLiteral("%1/%2[%3]").arg(up, name).arg(++elements[name]));
        } else {
            // The count is per node type: node()[2] is the second comment, say, and not the second
            // child as it would be in XPath.
            const int k = ++others[int(c->type)];
            paths.insert(c, c->type == XML_TEXT_NODE ? QStringLiteral("%1/text()[%2]").arg(up).arg(k)
                                                     : QStringLiteral("%1/node()[%2]").arg(up).arg(k));
        }
    }
}

// The mirror's items by the same rule, each parent's children in one pass.
class ItemPaths
{
public:
    // Finds the parent's path first, by recursion up to the item without a parent, whose path is
    // empty like that of the XML document node. It then stores the paths of all the parent's
    // children, so that asking for a sibling later is a plain lookup.
    QString of(DataItem *item)
    {
        if (const auto known = paths.constFind(item); known != paths.constEnd())
            return *known;
        DataItem *parent = item->parent(0);
        if (!parent)
            return QString();
        const QString up = of(parent);
        QHash<QString, int> seen;
        for (DataItem *c : parent->childList())
            paths.insert(c, QStringLiteral("%1/%2[%3]").arg(up, c->objectName()).arg(++seen[c->objectName()]));
        return paths.value(item);
    }

private:
    QHash<DataItem *, QString> paths;
};

QString shown(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The object model's items of one kind share their name's text, and the
// keys of their properties, each a literal of its class; so do the
// mirror's items of one tag and their attributes (libxml2 interns its
// names the same way). The texts are kept for the whole run, so that the
// items hold them as they hold literals, without counting references.
QString interned(const xmlChar *text)
{
    static QHash<QByteArray, QString> kept;
    const QByteArray key(reinterpret_cast<const char *>(text));
    auto name = kept.constFind(key);
    if (name == kept.constEnd())
        name = kept.insert(key, fromXml(text));
    // The returned string points into the characters of the kept entry without owning them.
    // Entries are never changed or removed, and a growing hash moves the QString but not its
    // characters, so the pointer holds. Removing entries from kept would leave the items' names
    // dangling.
    return QString::fromRawData(name->constData(), name->size());
}

// Copies elements and their attributes only; text, comments and other nodes have no item in the
// mirror. The recursion goes as deep as the XML is nested.
void mirrorChildren(xmlNodePtr node, DataItem *item)
{
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        auto *child = new DataItem;
        child->setObjectName(interned(c->name));
        for (xmlAttrPtr a = c->properties; a; a = a->next) {
            // libxml2 hands out an allocated copy that must be freed here; fromXml has made its
            // own copy by then and turns a null value into a null QString.
            xmlChar *value = xmlNodeListGetString(c->doc, a->children, 1);
            child->setProperty(interned(a->name), fromXml(value), false);
            xmlFree(value);
        }
        item->appendChild(child);
        mirrorChildren(c, child);
    }
}

}  // namespace

// Both pointers are owned by the PeerDocument. The context refers to the document, so it has to be
// freed first.
struct PeerDocument::Doc {
    xmlDocPtr xml = nullptr;
    xmlXPathContextPtr context = nullptr;
};

QByteArray groupedDocument(int elements)
{
    // One root and eleven elements per group, the group and its ten items. For 100 elements this
    // is 99 / 11 = 9 groups and exactly 100 elements; for 50 it is 4 groups and 45 elements. There
    // is at least one group, so the smallest document has 12.
    const int groups = std::max(1, (elements - 1) / 11);
    QByteArray xml = "<root id=\"r\">";
    int id = 0;
    for (int g = 0; g < groups; ++g) {
        xml += "<group id=\"g" + QByteArray::number(g) + "\">";
        for (int i = 0; i < 10; ++i, ++id)
            xml += "<item id=\"" + QByteArray::number(id) + "\" kind=\"" + (id % 3 ? "t" : "u") + "\" n=\"" +
                   QByteArray::number(id % 100) + "\"/>";
        xml += "</group>";
    }
    xml += "</root>";
    return xml;
}

// Checks the syntax alone: the expression is compiled and thrown away, without a document or
// context to run it in.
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

QString PeerValue::kindName(Kind kind)
{
    // Indexed by the Kind itself, so the order must match the enum, and a new kind needs its name
    // here.
    static const char *const names[] = {"node-set", "number", "string", "boolean", "error"};
    return QString::fromLatin1(names[kind]);
}

QString PeerValue::describe() const
{
    QString out = kindName(kind);
    switch (kind) {
    case NodeSet:
        for (const QString &p : paths)
            out += QLatin1Char(' ') + shown(p);
        break;
    case Number:
        // Seventeen significant digits tell any two different doubles apart, so a mismatch in the
        // last bit is visible in the description.
        out += QLatin1Char(' ') + QString::number(number, 'g', 17);
        break;
    case String:
        out += QLatin1Char(' ') + text;
        break;
    case Boolean:
        out += boolean ? QStringLiteral(" true") : QStringLiteral(" false");
        break;
    case Error:
        break;
    }
    return out;
}

bool sameValue(const PeerValue &a, const PeerValue &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case PeerValue::NodeSet:
        // Compares the lists in order, so both must have gone through sortByDocumentOrder.
        return a.paths == b.paths;
    case PeerValue::Number:
        // NaN is unequal to itself, yet two results that are both NaN agree.
        return a.number == b.number || (std::isnan(a.number) && std::isnan(b.number));
    case PeerValue::String:
        return a.text == b.text;
    case PeerValue::Boolean:
        return a.boolean == b.boolean;
    case PeerValue::Error:
        return true;
    }
    return false;
}

PeerDocument::PeerDocument(const QByteArray &xml)
{
    silenceOnce();
    // Blank-only text nodes are dropped, so indentation in the XML does not add text nodes to the
    // answers, and the parser may not fetch anything over the network.
    xmlDocPtr parsed = xmlReadMemory(xml.constData(), int(xml.size()), "peer.xml", nullptr,
                                     XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    // XML that fails to parse leaves no Doc behind; the other methods test for that before they
    // use it.
    if (!parsed || !xmlDocGetRootElement(parsed)) {
        xmlFreeDoc(parsed);
        return;
    }
    doc = new Doc;
    doc->xml = parsed;
    doc->context = xmlXPathNewContext(parsed);
    doc->context->node = xmlDocGetRootElement(parsed);
    // Position 1 of 1 is what position() and last() see outside any predicate.
    doc->context->contextSize = 1;
    doc->context->proximityPosition = 1;

}

// The paths of every node and their document order (a node, its
// attributes, then its children), made on first use, so that timing runs
// that never compare paths do not pay for it.
void PeerDocument::index() const
{
    // A filled rank marks the index as built, since the document's empty path is entered below in
    // every case.
    if (!rank.isEmpty() || !doc)
        return;
    int next = 0;
    rank.insert(QString(), next++);
    xmlNodePtr top = xmlDocGetRootElement(doc->xml);
    // The root element needs its path before the walk looks it up. The cast works because
    // libxml2's documents and nodes begin with the same fields, children among them.
    childPaths(reinterpret_cast<xmlNodePtr>(doc->xml), QString(), paths);
    // The lambda receives itself as self in order to recurse. For a root a with attribute x and a
    // child b, the ranks are 0 for the document, 1 for "/a[1]", 2 for "/a[1]/@x" and 3 for
    // "/a[1]/b[1]".
    auto walk = [&](auto &&self, xmlNodePtr node) -> void {
        const QString path = paths.value(node);
        rank.insert(path, next++);
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = node->properties; a; a = a->next) {
                const QString attribute = QStringLiteral("%1/@%2").arg(path, fromXml(a->name));
                paths.insert(a, attribute);
                rank.insert(attribute, next++);
            }
        }
        childPaths(node, path, paths);
        for (xmlNodePtr c = node->children; c; c = c->next)
            self(self, c);
    };
    walk(walk, top);
}

QString PeerDocument::pathOf(const void *node) const
{
    if (!doc || node == doc->xml)
        return QString();
    index();
    // A node the index did not reach, such as a namespace node, shows as a question mark.
    return paths.value(node, QStringLiteral("?"));
}

// The parameter hides the member of the same name. Paths without a rank go to the end and keep
// their order among themselves.
void PeerDocument::sortByDocumentOrder(QStringList &paths) const
{
    index();
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const QString &a, const QString &b) { return rank.value(a, INT_MAX) < rank.value(b, INT_MAX); });
}

PeerDocument::~PeerDocument()
{
    if (doc) {
        xmlXPathFreeContext(doc->context);
        xmlFreeDoc(doc->xml);
        delete doc;
    }
}

// The returned item stands for the document node and has the root element as its child, so
// ItemPaths gives "/root[1]" for it as childPaths does. No pointer to the tree is kept here.
DataItem *PeerDocument::buildMirror() const
{
    auto *document = new DataItem;
    if (doc)
        mirrorChildren(reinterpret_cast<xmlNodePtr>(doc->xml), document);
    return document;
}


PeerValue PeerDocument::evaluate(const QString &expression) const
{
    PeerValue value;
    if (!doc)
        return value;
    // The context is shared by all evaluations, so its node is set back to the root element each
    // time; relative paths start there.
    doc->context->node = xmlDocGetRootElement(doc->xml);
    const QByteArray utf8 = expression.toUtf8();
    xmlXPathObjectPtr r = xmlXPathEval(reinterpret_cast<const xmlChar *>(utf8.constData()), doc->context);
    if (!r)
        return value;
    switch (r->type) {
    case XPATH_NODESET:
        value.kind = PeerValue::NodeSet;
        // An empty node set may come without a nodesetval.
        if (r->nodesetval)
            for (int i = 0; i < r->nodesetval->nodeNr; ++i)
                value.paths << pathOf(r->nodesetval->nodeTab[i]);
        sortByDocumentOrder(value.paths);
        break;
    case XPATH_NUMBER:
        value.kind = PeerValue::Number;
        value.number = r->floatval;
        break;
    case XPATH_STRING:
        value.kind = PeerValue::String;
        value.text = fromXml(r->stringval);
        break;
    case XPATH_BOOLEAN:
        value.kind = PeerValue::Boolean;
        value.boolean = r->boolval != 0;
        break;
    default:
        break;
    }
    xmlXPathFreeObject(r);
    return value;
}

namespace {

int countBelow(const xmlNode *node, const xmlChar *name)
{
    int count = 0;
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // xmlStrEqual gives 1 or 0, so it adds directly to the count. The starting node itself is
        // not counted.
        count += xmlStrEqual(child->name, name) + countBelow(child, name);
    }
    return count;
}

}  // namespace

int PeerDocument::walkCount(const QByteArray &name) const
{
    if (!doc)
        return -1;
    return countBelow(xmlDocGetRootElement(doc->xml), reinterpret_cast<const xmlChar *>(name.constData()));
}

// Returns the size of a node set or a number cut to an int, and -1 for a failed evaluation or
// another type. It never asks for paths, so index does not run and add to a measured time.
int PeerDocument::evaluateCount(const QByteArray &expression) const
{
    if (!doc)
        return -1;
    doc->context->node = xmlDocGetRootElement(doc->xml);
    xmlXPathObjectPtr r = xmlXPathEval(reinterpret_cast<const xmlChar *>(expression.constData()), doc->context);
    if (!r)
        return -1;
    int count = -1;
    if (r->type == XPATH_NODESET)
        count = r->nodesetval ? r->nodesetval->nodeNr : 0;
    else if (r->type == XPATH_NUMBER)
        count = int(r->floatval);
    xmlXPathFreeObject(r);
    return count;
}

PeerValue PeerDocument::engineValue(const TinyXPath::ExpressionResult &result) const
{
    using TinyXPath::ResultType;
    PeerValue value;
    switch (result.getType()) {
    case ResultType::NodeSet: {
        value.kind = PeerValue::NodeSet;
        // Lives for this one result, so no path outlasts the items whose pointers are its keys.
        ItemPaths itemPaths;
        const auto itemPath = [&](DataItem *item) { return itemPaths.of(item); };
        const TinyXPath::NodeSet &set = result.nodeSet();
        for (unsigned i = 0; i < set.getNodeCount(); ++i) {
            if (set.is_attrib(i)) {
                auto *a = dynamic_cast<TinyXPath::DomDataItemAttr *>(set.getAttributeInSet(i));
                value.paths << (a ? itemPath(a->dataItem()) + QStringLiteral("/@") + a->name() : QStringLiteral("?"));
            } else {
                auto *n = dynamic_cast<TinyXPath::DomDataItem *>(set.getNodeInSet(i));
                value.paths << (n ? itemPath(n->dataItem()) : QStringLiteral("?"));
            }
        }
        // The ranks are those of this document, so the result must come from its own mirror for
        // the order to mean anything.
        sortByDocumentOrder(value.paths);
        break;
    }
    // XPath has one number type, so an integer 3 from the engine has to equal libxml2's 3.0.
    case ResultType::Int:
    case ResultType::Double:
        value.kind = PeerValue::Number;
        value.number = result.getDouble();
        break;
    case ResultType::String:
        value.kind = PeerValue::String;
        value.text = result.getString();
        break;
    case ResultType::Bool:
        value.kind = PeerValue::Boolean;
        value.boolean = result.getBool();
        break;
    // Leaves the value as constructed, just as evaluate does when libxml2 returns no result, so
    // two failures compare equal.
    case ResultType::Invalid:
        break;
    }
    return value;
}

}  // namespace xpathtest
