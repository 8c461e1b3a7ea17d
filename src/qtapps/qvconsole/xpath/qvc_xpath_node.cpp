// The item adapter: DataItems seen as XPath elements, string properties as
// attributes.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

#include <QHash>

#include <iterator>

namespace TinyXPath {

size_t qHash(const NodeKey &key, size_t seed) noexcept
{
    return ::qHash(std::pair<quintptr, int>(quintptr(key.item), key.index), seed);
}

// Owns the wrappers that navigation hands out: one per item and one per item
// and property index, so that node sets can hold them for as long as a
// result needs them.
class DomArena : public std::enable_shared_from_this<DomArena>
{
public:
    DomArena() = default;
    ~DomArena()
    {
        qDeleteAll(nodes);
        qDeleteAll(attributes);
    }
    DomArena(const DomArena &) = delete;
    DomArena &operator=(const DomArena &) = delete;

    DomDataItem *node(DataItem *item)
    {
        if (!item)
            return nullptr;
        DomDataItem *&slot = nodes[item];
        if (!slot)
            slot = new DomDataItem(item, this);
        return slot;
    }

    DomDataItemAttr *attribute(DataItem *item, int index)
    {
        DomDataItemAttr *&slot = attributes[std::pair<DataItem *, int>(item, index)];
        if (!slot)
            slot = new DomDataItemAttr(item, index, this);
        return slot;
    }

private:
    QHash<DataItem *, DomDataItem *> nodes;
    QHash<std::pair<DataItem *, int>, DomDataItemAttr *> attributes;
};

DomDataItem::DomDataItem(DataItem *item) : item(item), arena(nullptr), ownArena(std::make_shared<DomArena>())
{
    arena = ownArena.get();
}

DomDataItem::DomDataItem(DataItem *item, DomArena *arena) : item(item), arena(arena) {}

DomDataItem::~DomDataItem() = default;

QString DomDataItem::value()
{
    return item->objectName();
}

Node *DomDataItem::canonical()
{
    return arena->node(item);
}

std::shared_ptr<void> DomDataItem::lifetime() const
{
    return arena->shared_from_this();
}

Node *DomDataItem::parent()
{
    return arena->node(item->parent(0));
}

Node *DomDataItem::firstChild()
{
    return arena->node(item->child(0));
}

Node *DomDataItem::firstChild(const QString &name)
{
    const int n = item->childCount();
    for (int i = 0; i < n; ++i) {
        DataItem *c = item->child(i);
        if (c && c->objectName() == name)
            return arena->node(c);
    }
    return nullptr;
}

Node *DomDataItem::lastChild()
{
    return arena->node(item->child(item->childCount() - 1));
}

Node *DomDataItem::lastChild(const QString &name)
{
    for (int i = item->childCount() - 1; i >= 0; --i) {
        DataItem *c = item->child(i);
        if (c && c->objectName() == name)
            return arena->node(c);
    }
    return nullptr;
}

// The item's position among its first parent's children, -1 when it has no
// parent or is not among them. Walking siblings one by one asks for the
// position each time, so the last answer is tried first.
int DomDataItem::indexInFirstParent() const
{
    DataItem *p = item->parent(0);
    if (!p)
        return -1;
    if (siblingHint >= 0 && p->child(siblingHint) == item)
        return siblingHint;
    siblingHint = p->indexOfChild(item);
    return siblingHint;
}

Node *DomDataItem::sibling(int direction, const QString *name)
{
    const int i = indexInFirstParent();
    if (i < 0)
        return nullptr;
    DataItem *p = item->parent(0);
    const int n = p->childCount();
    for (int j = i + direction; j >= 0 && j < n; j += direction) {
        DataItem *c = p->child(j);
        if (!name || (c && c->objectName() == *name)) {
            DomDataItem *wrapper = arena->node(c);
            if (wrapper && wrapper->siblingHint < 0)
                wrapper->siblingHint = j;
            return wrapper;
        }
    }
    return nullptr;
}

Node *DomDataItem::nextSibling()
{
    return sibling(1, nullptr);
}

Node *DomDataItem::nextSibling(const QString &name)
{
    return sibling(1, &name);
}

Node *DomDataItem::previousSibling()
{
    return sibling(-1, nullptr);
}

Node *DomDataItem::previousSibling(const QString &name)
{
    return sibling(-1, &name);
}

bool Node::childElements(const QString *name, std::vector<Node *> &out)
{
    ChainGuard guard;
    if (name) {
        for (Node *c = firstChildElement(*name); c && !guard.seenBefore(c); c = c->nextSiblingElement(*name))
            out.push_back(c);
    } else {
        for (Node *c = firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement())
            out.push_back(c);
    }
    return false;
}

bool Node::attributeValue(const QString &name, QString &value)
{
    for (Attribute *a = firstAttribute(); a; a = a->next()) {
        if (a->name() == name) {
            value = a->value();
            return true;
        }
    }
    return false;
}

// Where a child hangs under several parents the chain leaves this item's
// list, so only the general walk gives the same nodes.
bool DomDataItem::childElements(const QString *name, std::vector<Node *> &out)
{
    const QList<DataItem *> &list = item->childList();
    const size_t start = out.size();
    if (childWrappers.size() < size_t(list.size()))
        childWrappers.resize(size_t(list.size()), nullptr);
    for (qsizetype i = 0; i < list.size(); ++i) {
        DataItem *c = list.at(i);
        if (!c || c->parentCount() != 1) {
            out.resize(start);
            return Node::childElements(name, out);
        }
        if (name && c->objectName() != *name)
            continue;
        DomDataItem *&wrapper = childWrappers[size_t(i)];
        if (!wrapper || wrapper->item != c)
            wrapper = arena->node(c);
        if (wrapper->siblingHint != int(i))
            wrapper->siblingHint = int(i);
        out.push_back(wrapper);
    }
    return true;
}

bool DomDataItem::attributeValue(const QString &name, QString &value)
{
    const QMap<QString, QString> properties = item->properties();
    const auto it = properties.constFind(name);
    if (it == properties.constEnd())
        return false;
    value = it.value();
    return true;
}

Attribute *DomDataItem::firstAttribute()
{
    if (item->properties().isEmpty())
        return nullptr;
    return arena->attribute(item, 0);
}

DomDataItemAttr::DomDataItemAttr(DataItem *item, int index)
    : item(item), index(index), arena(nullptr), ownArena(std::make_shared<DomArena>())
{
    arena = ownArena.get();
}

DomDataItemAttr::DomDataItemAttr(DataItem *item, int index, DomArena *arena) : item(item), index(index), arena(arena)
{
}

DomDataItemAttr::~DomDataItemAttr() = default;

Attribute *DomDataItemAttr::next()
{
    if (index + 1 >= item->properties().size())
        return nullptr;
    return arena->attribute(item, index + 1);
}

// A property that went away since the wrapper was made reads as empty.
QString DomDataItemAttr::name()
{
    const QMap<QString, QString> properties = item->properties();
    if (index < 0 || index >= properties.size())
        return QString();
    return std::next(properties.constBegin(), index).key();
}

QString DomDataItemAttr::value()
{
    const QMap<QString, QString> properties = item->properties();
    if (index < 0 || index >= properties.size())
        return QString();
    return std::next(properties.constBegin(), index).value();
}

}  // namespace TinyXPath
