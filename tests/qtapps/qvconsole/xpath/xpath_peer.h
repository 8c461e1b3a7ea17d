// libxml2 as the peer of the engine's tests: its XPath 1.0 compiler and
// evaluator, called through its public API. Only test programs and
// benchmarks link it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class DataItem;

namespace TinyXPath {
class ExpressionResult;
}

namespace xpathtest {

// A root with groups of ten item elements, about `elements` elements in
// all: each item with an id counting from 0, kind "u" for every third id
// and "t" otherwise, and n = the id modulo 100.
QByteArray groupedDocument(int elements);

// Whether libxml2 compiles text as an XPath 1.0 expression.
bool peerCompiles(const QString &text);

// One evaluation's outcome in a form both sides share: a node set as the
// paths of its members ("/root[1]/group[2]/@id", the document "/") in
// document order, numbers, texts and booleans as they are.
struct PeerValue {
    enum Kind { NodeSet, Number, String, Boolean, Error };
    Kind kind = Error;
    QStringList paths;
    double number = 0.0;
    QString text;
    bool boolean = false;

    // "node-set /a[1] /a[1]/@b", "number 2", "string x", "boolean true",
    // "error": what a failed comparison prints and the corpus writes.
    QString describe() const;
    static QString kindName(Kind kind);
};

// Numbers numerically, everything else exactly.
bool sameValue(const PeerValue &a, const PeerValue &b);

// An XML document parsed by libxml2 without blank text nodes, and the
// console's mirror of it: each element an item named by its tag, each
// attribute a string property, the document a parentless item above the
// document element.
class PeerDocument
{
public:
    explicit PeerDocument(const QByteArray &xml);
    ~PeerDocument();
    PeerDocument(const PeerDocument &) = delete;
    PeerDocument &operator=(const PeerDocument &) = delete;

    bool ok() const { return doc != nullptr; }
    // The mirror; the caller owns the returned document item.
    DataItem *buildMirror() const;
    // xmlXPathEval with the document element as the context node.
    PeerValue evaluate(const QString &expression) const;
    // The same evaluation, for timing: the number of nodes of a node-set
    // result, or -1.
    int evaluateCount(const QByteArray &expression) const;
    // The elements below the document element named `name`, counted by a
    // plain walk of the parsed tree: the least any evaluator over it reads.
    int walkCount(const QByteArray &name) const;
    // The engine's result in the same form, its members mapped by their
    // paths in the mirror.
    PeerValue engineValue(const TinyXPath::ExpressionResult &result) const;

private:
    void index() const;
    QString pathOf(const void *node) const;
    void sortByDocumentOrder(QStringList &paths) const;

    struct Doc;
    Doc *doc = nullptr;
    mutable QHash<QString, int> rank;  // path -> place in document order
    mutable QHash<const void *, QString> paths;  // libxml2's nodes and attributes
};

}  // namespace xpathtest
