// Node sets: distinct members, the tree walks that fill them, and document
// order.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <QHash>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace TinyXPath {

namespace {

bool matches(Node *node, const QString &name)
{
    return name.isEmpty() || node->value() == name;
}

// Depth first in document order: a node, its attributes, then its children
// (firstChild, then nextSibling). Each node is visited once, so the walk
// ends even where sibling chains cross; visit returns true to stop it.
class DocumentWalk
{
public:
    explicit DocumentWalk(std::function<bool(const NodeKey &)> visit) : visit(std::move(visit)) {}

    bool run(Node *node)
    {
        if (!node || !visited.insert(node->identity()))
            return false;
        if (visit(node->identity()))
            return true;
        if (Node *element = node->toElement()) {
            for (Attribute *a = element->firstAttribute(); a; a = a->next())
                if (visit(a->identity()))
                    return true;
        }
        for (Node *child = node->firstChild(); child; child = child->nextSibling()) {
            if (visited.contains(child->identity()))
                break;
            if (run(child))
                return true;
        }
        return false;
    }

private:
    struct Seen {
        QSet<NodeKey> keys;
        bool insert(const NodeKey &k)
        {
            if (keys.contains(k))
                return false;
            keys.insert(k);
            return true;
        }
        bool contains(const NodeKey &k) const { return keys.contains(k); }
    } visited;
    std::function<bool(const NodeKey &)> visit;
};

}  // namespace

// Most sets a step builds along the way hold a handful of members: those
// are searched in place, and only a larger set keeps a hash of its keys.
constexpr qsizetype hashedFrom = 16;

bool NodeSet::holds(const NodeKey &key) const
{
    if (members.size() <= hashedFrom) {
        for (const Base *m : members)
            if (m->identity() == key)
                return true;
        return false;
    }
    if (keyed < members.size()) {
        if (keys.isEmpty())
            keys.reserve(members.size() * 2);
        for (qsizetype i = keyed; i < members.size(); ++i)
            keys.insert(members.at(i)->identity());
        keyed = members.size();
    }
    return keys.contains(key);
}

bool NodeSet::contains(const Base *member) const
{
    return member && holds(member->identity());
}

void NodeSet::addMember(Base *member, bool isAttribute)
{
    if (!member || holds(member->identity()))
        return;
    members.append(member);
    flags.append(isAttribute);
}

void NodeSet::addDistinct(Base *member, bool isAttribute)
{
    if (!member)
        return;
    members.append(member);
    flags.append(isAttribute);
}

void NodeSet::addNodeIfNamed(Node *node, const QString &name)
{
    if (node && (name == QLatin1String("*") || node->value() == name))
        addNode(node);
}

void NodeSet::addAttributeIfNamed(Attribute *attribute, const QString &name)
{
    if (attribute && (name == QLatin1String("*") || attribute->name() == name))
        addAttribute(attribute);
}

Base *NodeSet::getBaseInSet(unsigned which) const
{
    return which < getNodeCount() ? members.at(which) : nullptr;
}

Node *NodeSet::getNodeInSet(unsigned which) const
{
    return which < getNodeCount() && !flags.at(which) ? static_cast<Node *>(members.at(which)) : nullptr;
}

Attribute *NodeSet::getAttributeInSet(unsigned which) const
{
    return which < getNodeCount() && flags.at(which) ? static_cast<Attribute *>(members.at(which)) : nullptr;
}

QString NodeSet::getMemberText(unsigned which) const
{
    if (which >= getNodeCount())
        return QString();
    return flags.at(which) ? static_cast<Attribute *>(members.at(which))->value()
                           : static_cast<Node *>(members.at(which))->value();
}

int NodeSet::getMemberInt(unsigned which) const
{
    bool ok = false;
    const int v = getMemberText(which).toInt(&ok, 10);
    return ok ? v : 0;
}

double NodeSet::getMemberDouble(unsigned which) const
{
    bool ok = false;
    const double v = getMemberText(which).toDouble(&ok);
    return ok ? v : 0.0;
}

QString NodeSet::textValue() const
{
    QString text;
    for (qsizetype i = 0; i < members.size(); ++i)
        if (!flags.at(i) && static_cast<Node *>(members.at(i))->type() == 4)
            text += static_cast<Node *>(members.at(i))->value();
    return text;
}

void NodeSet::copyChildren(Node *node, const QString &name)
{
    if (!node)
        return;
    ChainGuard guard;
    for (Node *c = node->firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement())
        if (matches(c, name))
            addNode(c);
}

void NodeSet::copyDescendants(Node *node, const QString &name)
{
    if (!node)
        return;
    ChainGuard guard;
    for (Node *c = node->firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement()) {
        if (matches(c, name))
            addNode(c);
        copyDescendants(c, name);
    }
}

void NodeSet::copyNodeAndBelow(Node *node, const QString &name)
{
    if (!node)
        return;
    if (matches(node, name))
        addNode(node);
    if (node->type() == 1) {
        if (Node *element = node->toElement())
            for (Attribute *a = element->firstAttribute(); a; a = a->next())
                addAttribute(a);
    }
    ChainGuard guard;
    for (Node *c = node->firstChild(); c && !guard.seenBefore(c); c = c->nextSiblingElement())
        copyNodeAndBelow(c, name);
}

void NodeSet::copySelfAndBelow(Node *self, Node *below)
{
    addNode(self);
    copyNodeAndBelow(below);
}

void NodeSet::copyFollowing(Node *node, const QString &name)
{
    const QString n = name == QLatin1String("*") ? QString() : name;
    for (; node; node = node->parent()) {
        ChainGuard guard;
        for (Node *s = node->nextSiblingElement(); s && !guard.seenBefore(s); s = s->nextSiblingElement()) {
            addNodeIfNamed(s, name);
            copyDescendants(s, n);
        }
        Node *p = node->parent();
        if (!p || p->type() != 1)
            break;
    }
}

void NodeSet::copyPreceding(Node *node, const QString &name)
{
    const QString n = name == QLatin1String("*") ? QString() : name;
    for (; node; node = node->parent()) {
        ChainGuard guard;
        for (Node *s = node->previousSibling(); s && !guard.seenBefore(s); s = s->previousSibling()) {
            if (s->type() == 1) {
                addNodeIfNamed(s, name);
                copyDescendants(s, n);
            }
        }
        Node *p = node->parent();
        if (!p || p->type() != 1)
            break;
    }
}

int NodeSet::documentOrder(Node *from, Base *a, Base *b)
{
    if (!from || !a || !b)
        return 0;
    const NodeKey ka = a->identity();
    const NodeKey kb = b->identity();
    int order = 0;
    DocumentWalk walk([&](const NodeKey &k) {
        if (k == ka)
            order = k == kb ? 3 : 1;
        else if (k == kb)
            order = 2;
        return order != 0;
    });
    walk.run(from);
    return order;
}

// Numbers the tree under root once, in document order, and sorts the members
// by their numbers; members the walk does not reach follow, in their order.
void NodeSet::documentSort(Node *root)
{
    if (members.size() < 2 || !root)
        return;
    QHash<NodeKey, qsizetype> rank;
    for (qsizetype i = 0; i < members.size(); ++i)
        rank.insert(members.at(i)->identity(), -1);
    qsizetype next = 0;
    qsizetype unreached = rank.size();
    DocumentWalk walk([&](const NodeKey &k) {
        auto it = rank.find(k);
        if (it != rank.end() && it.value() < 0) {
            it.value() = next;
            --unreached;
        }
        ++next;
        return unreached == 0;
    });
    walk.run(root);

    std::vector<qsizetype> order(size_t(members.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::vector<qsizetype> keyOf(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const qsizetype r = rank.value(members.at(qsizetype(i))->identity());
        keyOf[i] = r < 0 ? next + qsizetype(i) : r;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) { return keyOf[size_t(x)] < keyOf[size_t(y)]; });
    QList<Base *> sortedMembers;
    QList<bool> sortedFlags;
    sortedMembers.reserve(members.size());
    sortedFlags.reserve(members.size());
    for (qsizetype i : order) {
        sortedMembers.append(members.at(i));
        sortedFlags.append(flags.at(i));
    }
    members = sortedMembers;
    flags = sortedFlags;
    // The keys of a prefix are those of other members now.
    if (keyed != members.size()) {
        keys.clear();
        keyed = 0;
    }
}

void NodeSet::dump() const
{
    std::printf("-- start node set (%d items) --\n", int(members.size()));
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (flags.at(i)) {
            auto *a = static_cast<Attribute *>(members.at(i));
            std::printf("   [%d] : Attribute : %s=%s\n", int(i), a->name().toLatin1().constData(),
                        a->value().toLatin1().constData());
        } else {
            std::printf("   [%d] : Node : %s\n", int(i), static_cast<Node *>(members.at(i))->value().toLatin1().constData());
        }
    }
    std::printf("-- end node set --\n");
    std::fflush(stdout);
}

}  // namespace TinyXPath
