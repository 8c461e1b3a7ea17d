// The item adapter: DataItems seen as XPath elements, string properties as
// attributes.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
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

    // Room for that many more wrappers at once: a hash that grows by
    // doubling while a walk over a long list fills it moves all it holds
    // each time, which one slice of an evaluation would pay at once.
    void reserveNodes(qsizetype more)
    {
        if (more > 4096 && nodes.capacity() < nodes.size() + more)
            nodes.reserve(nodes.size() + more);
    }

    // Where child stands among parent's children (its first place), -1
    // when nowhere. A walk through children that hang under several
    // parents asks this of one long list for each of them: such a list is
    // read once into an index.
    int position(const DataItem *parent, DataItem *child)
    {
        const QList<DataItem *> &list = parent->childList();
        if (list.size() <= 32)
            return int(list.indexOf(child));
        auto index = positions.find(parent);
        if (index == positions.end()) {
            index = positions.insert(parent, {});
            index->reserve(list.size());
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                index->insert(list.at(i), int(i));
        }
        return index->value(child, -1);
    }

private:
    QHash<const DataItem *, QHash<DataItem *, int>> positions;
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
    return item->nameText();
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
    return parentWrapper();
}

DomDataItem *DomDataItem::parentWrapper()
{
    DataItem *p = item->parent(0);
    if (!parentSeen || parentSeen->item != p)
        parentSeen = arena->node(p);
    return parentSeen;
}

// The wrapper of the child at index, made once and kept by position; the
// item the slot was made for tells whether the list changed since. A
// child's place is told to its wrapper only where this item is its first
// parent, whose list its siblings are.
DomDataItem *DomDataItem::childWrapper(qsizetype index, DataItem *child)
{
    if (index < 0)
        return nullptr;
    if (childWrappers.size() <= size_t(index))
        childWrappers.resize(std::max(size_t(index) + 1, size_t(item->childCount())), {nullptr, nullptr});
    std::pair<DataItem *, DomDataItem *> &slot = childWrappers[size_t(index)];
    if (slot.first != child || !slot.second) {
        slot.first = child;
        slot.second = arena->node(child);
        if (slot.second && child->parent(0) == item)
            slot.second->siblingHint = int(index);
    }
    return slot.second;
}

Node *DomDataItem::firstChild()
{
    return childWrapper(0, item->child(0));
}

Node *DomDataItem::firstChild(const QString &name)
{
    const QList<DataItem *> &list = item->childList();
    for (qsizetype i = 0; i < list.size(); ++i) {
        DataItem *c = list.at(i);
        if (c && c->nameText() == name)
            return childWrapper(i, c);
    }
    return nullptr;
}

Node *DomDataItem::lastChild()
{
    const int last = item->childCount() - 1;
    return childWrapper(last, item->child(last));
}

Node *DomDataItem::lastChild(const QString &name)
{
    const QList<DataItem *> &list = item->childList();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        DataItem *c = list.at(i);
        if (c && c->nameText() == name)
            return childWrapper(i, c);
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
    siblingHint = arena->position(p, item);
    return siblingHint;
}

Node *DomDataItem::sibling(int direction, const QString *name)
{
    const int i = indexInFirstParent();
    if (i < 0)
        return nullptr;
    // Siblings come from the first parent's wrapper, by their places.
    DomDataItem *above = parentWrapper();
    const int n = above->item->childCount();
    for (int j = i + direction; j >= 0 && j < n; j += direction) {
        DataItem *c = above->item->child(j);
        if (!name || (c && c->nameText() == *name))
            return above->childWrapper(j, c);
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

bool Node::childElements(NameTest &name, std::vector<Node *> &out)
{
    return Node::firstChildElements(name, SIZE_MAX, out);
}

bool Node::firstChildElements(NameTest &name, size_t limit, std::vector<Node *> &out)
{
    ChainGuard guard;
    size_t found = 0;
    const QString *text = name.text();
    Node *c = text ? firstChildElement(*text) : firstChildElement();
    WalkSpending spending;
    while (found < limit && c && !guard.seenBefore(c)) {
        spending.read();
        out.push_back(c);
        ++found;
        if (found < limit)
            c = text ? c->nextSiblingElement(*text) : c->nextSiblingElement();
    }
    spending.done(1);
    return false;
}

bool Node::ownChildElements(NameTest &, std::vector<Node *> &)
{
    return false;
}

bool Node::childrenBelow(NameTest &name, std::vector<Node *> &out, std::vector<size_t> *ends)
{
    std::vector<Node *> pending{this};
    std::vector<Node *> kids;
    NameTest any;
    while (!pending.empty()) {
        Node *node = pending.back();
        pending.pop_back();
        kids.clear();
        if (!node->childElements(any, kids))
            return false;
        const size_t before = out.size();
        for (Node *k : kids) {
            // Back at the start: the items below hold each other.
            if (k->identity() == identity())
                return false;
            if (!name.text() || name.matches(k->value()))
                out.push_back(k);
        }
        if (ends && out.size() > before)
            ends->push_back(out.size());
        pending.insert(pending.end(), kids.rbegin(), kids.rend());
    }
    return true;
}

bool Node::countChildElements(NameTest &name, size_t &count)
{
    std::vector<Node *> kids;
    if (!childElements(name, kids))
        return false;
    count = kids.size();
    return true;
}

bool Node::countBelow(NameTest &, size_t &, size_t &)
{
    return false;
}

int Node::elementChildCount(bool *own)
{
    if (own)
        *own = false;
    int count = 0;
    ChainGuard guard;
    for (Node *c = firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement())
        ++count;
    return count;
}

bool Node::childElementAt(NameTest &name, size_t n, Node *&found)
{
    std::vector<Node *> kids;
    const bool known = firstChildElements(name, n, kids);
    found = n >= 1 && kids.size() >= n ? kids[n - 1] : nullptr;
    return known;
}

Attribute *Node::attributeNamed(NameTest &name)
{
    for (Attribute *a = firstAttribute(); a; a = a->next())
        if (name.matches(a->name()))
            return a;
    return nullptr;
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

bool DomDataItem::childElements(NameTest &name, std::vector<Node *> &out)
{
    return collectChildren(name, SIZE_MAX, out);
}

bool DomDataItem::firstChildElements(NameTest &name, size_t limit, std::vector<Node *> &out)
{
    return collectChildren(name, limit, out);
}

// Over a large tree the walks wait for memory: the item a few children on
// is asked for while this one is read.
constexpr qsizetype prefetchAhead = 2;

// Whether a walk down from start meets the child c only once: c hangs
// under one parent and is not start, which it would be where items hold
// each other, each the other's only parent, and the walk would not end.
static bool metOnce(const DataItem *c, const DataItem *start)
{
    return c && c->parentCount() == 1 && c != start;
}

// Where a child hangs under several parents the chain leaves this item's
// list, so only the general walk gives the same nodes.
bool DomDataItem::collectChildren(NameTest &name, size_t limit, std::vector<Node *> &out)
{
    return collectOwnChildren(name, limit, out) || Node::firstChildElements(name, limit, out);
}

bool DomDataItem::ownChildElements(NameTest &name, std::vector<Node *> &out)
{
    return collectOwnChildren(name, SIZE_MAX, out);
}

bool DomDataItem::collectOwnChildren(NameTest &name, size_t limit, std::vector<Node *> &out)
{
    const QList<DataItem *> &list = item->childList();
    arena->reserveNodes(qsizetype(std::min(limit, size_t(list.size()))));
    const size_t start = out.size();
    size_t found = 0;
    const bool any = !name.text();
    WalkSpending spending;
    for (qsizetype i = 0; i < list.size() && found < limit; ++i) {
        if (i + prefetchAhead < list.size())
            __builtin_prefetch(list.at(i + prefetchAhead));
        DataItem *c = list.at(i);
        if (!c || c->parentCount() != 1) {
            out.resize(start);
            spending.done();
            return false;
        }
        spending.read();
        if (!any && !name.matches(c->nameText()))
            continue;
        out.push_back(childWrapper(i, c));
        ++found;
    }
    spending.done(1);
    return true;
}

// Walks the items themselves and touches the wrapper of a child only when
// it is selected or has children to visit: over a large tree the walk is
// bound by the memory it reads.
bool DomDataItem::childrenBelow(NameTest &name, std::vector<Node *> &out, std::vector<size_t> *ends)
{
    std::vector<DomDataItem *> pending{this};
    const bool any = !name.text();
    while (!pending.empty()) {
        DomDataItem *node = pending.back();
        pending.pop_back();
        const QList<DataItem *> &list = node->item->childList();
        const qsizetype count = list.size();
        if (count == 0)
            continue;
        if (node->childWrappers.size() < size_t(count))
            node->childWrappers.resize(size_t(count), {nullptr, nullptr});
        std::pair<DataItem *, DomDataItem *> *wrappers = node->childWrappers.data();
        const size_t mark = pending.size();
        const size_t before = out.size();
        WalkSpending spending;
        for (qsizetype i = 0; i < count; ++i) {
            spending.read();
            if (i + prefetchAhead < count)
                __builtin_prefetch(list.at(i + prefetchAhead));
            DataItem *c = list.at(i);
            if (!metOnce(c, item)) {
                spending.done();
                return false;
            }
            const bool selected = any || name.matches(c->nameText());
            const bool below = c->childCount() > 0;
            if (!selected && !below)
                continue;
            DomDataItem *wrapper = wrappers[i].first == c && wrappers[i].second ? wrappers[i].second
                                                                                : node->childWrapper(i, c);
            if (selected)
                out.push_back(wrapper);
            if (below)
                pending.push_back(wrapper);
        }
        spending.done();
        std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
        if (ends && out.size() > before)
            ends->push_back(out.size());
    }
    return true;
}

// Counting needs no wrapper: the walk reads the items alone.
bool DomDataItem::countChildElements(NameTest &name, size_t &count)
{
    const bool any = !name.text();
    const QList<DataItem *> &list = item->childList();
    WorkBudget::spend(quint64(list.size()) + 1);
    size_t found = 0;
    for (DataItem *c : list) {
        if (!c || c->parentCount() != 1)
            return false;
        if (any || name.matches(c->nameText()))
            ++found;
    }
    count = found;
    return true;
}

bool DomDataItem::countBelow(NameTest &name, size_t &selected, size_t &visited)
{
    const bool any = !name.text();
    size_t found = 0;
    size_t walked = 0;
    std::vector<DataItem *> pending{item};
    while (!pending.empty()) {
        const QList<DataItem *> &list = pending.back()->childList();
        pending.pop_back();
        const qsizetype count = list.size();
        WorkBudget::spend(quint64(count));
        for (qsizetype i = 0; i < count; ++i) {
            if (i + prefetchAhead < count)
                __builtin_prefetch(list.at(i + prefetchAhead));
            DataItem *c = list.at(i);
            if (!metOnce(c, item))
                return false;
            ++walked;
            if (any || name.matches(c->nameText()))
                ++found;
            if (c->childCount() > 0)
                pending.push_back(c);
        }
    }
    selected = found;
    visited = walked;
    return true;
}

bool DomDataItem::childElementAt(NameTest &name, size_t n, Node *&found)
{
    found = nullptr;
    const QList<DataItem *> &list = item->childList();
    const bool any = !name.text();
    size_t seen = 0;
    qsizetype i = 0;
    for (; i < list.size() && seen < n; ++i) {
        if (i + prefetchAhead < list.size())
            __builtin_prefetch(list.at(i + prefetchAhead));
        DataItem *c = list.at(i);
        if (!c || c->parentCount() != 1) {
            WorkBudget::spend(quint64(i));
            return Node::childElementAt(name, n, found);
        }
        if (!any && !name.matches(c->nameText()))
            continue;
        if (++seen == n)
            found = childWrapper(i, c);
    }
    WorkBudget::spend(quint64(i) + 1);
    return true;
}

// Children that hang under this item alone make a chain that is the list.
int DomDataItem::elementChildCount(bool *own)
{
    for (DataItem *c : item->childList())
        if (!c || c->parentCount() != 1)
            return Node::elementChildCount(own);
    if (own)
        *own = true;
    return int(item->childCount());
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

// The keys of the items of one kind share their texts too: walked in key
// order, each is compared once in a step.
Attribute *DomDataItem::attributeNamed(NameTest &name)
{
    const QMap<QString, QString> properties = item->properties();
    size_t index = 0;
    auto it = properties.constBegin();
    for (; it != properties.constEnd() && !name.matches(it.key()); ++it)
        ++index;
    if (it == properties.constEnd())
        return nullptr;
    if (attributeWrappers.size() <= index)
        attributeWrappers.resize(index + 1, nullptr);
    DomDataItemAttr *&slot = attributeWrappers[index];
    if (!slot)
        slot = arena->attribute(item, int(index));
    return slot;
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
