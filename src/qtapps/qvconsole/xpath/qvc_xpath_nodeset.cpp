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
// ends even where sibling chains cross; visit returns true to stop it. The
// open levels are kept in a list of their own, not on the call stack, as a
// tree may be far deeper than the stack allows.
class DocumentWalk
{
public:
    explicit DocumentWalk(std::function<bool(const NodeKey &)> visit) : visit(std::move(visit)) {}

    bool run(Node *node)
    {
        if (!node || !visited.insert(node->identity()))
            return false;
        if (enter(node))
            return true;
        // The next child to look at on each open level.
        std::vector<Node *> next{node->firstChild()};
        while (!next.empty()) {
            Node *child = next.back();
            // A child met before ends its chain: the rest was walked with it.
            if (!child || !visited.insert(child->identity())) {
                next.pop_back();
                continue;
            }
            next.back() = child->nextSibling();
            if (enter(child))
                return true;
            next.push_back(child->firstChild());
        }
        return false;
    }

private:
    bool enter(Node *node)
    {
        WorkBudget::spend(1);
        if (visit(node->identity()))
            return true;
        if (Node *element = node->toElement()) {
            for (Attribute *a = element->firstAttribute(); a; a = a->next())
                if (visit(a->identity()))
                    return true;
        }
        return false;
    }

    struct Seen {
        QSet<NodeKey> keys;
        bool insert(const NodeKey &k)
        {
            if (keys.contains(k))
                return false;
            keys.insert(k);
            return true;
        }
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

void NodeSet::addDistinctNodes(std::span<Node *const> nodes)
{
    if (nodes.empty())
        return;
    const qsizetype at = members.size();
    members.resize(at + qsizetype(nodes.size()));
    flags.resize(at + qsizetype(nodes.size()));
    Base **out = members.data() + at;
    for (Node *node : nodes)
        *out++ = node;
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

QString NodeSet::getMemberText(unsigned which) const
{
    if (which >= getNodeCount())
        return QString();
    return flags.at(which) ? static_cast<Attribute *>(members.at(which))->value()
                           : static_cast<Node *>(members.at(which))->value();
}

int NodeSet::getMemberInt(unsigned which) const
{
    return textToInt(getMemberText(which));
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
    for (Node *c = node->firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement()) {
        WorkBudget::spend(1);
        if (matches(c, name))
            addNode(c);
    }
}

// The element descendants of node in document order, each chain of
// children from a node's first child on (as the adapter links siblings).
// A visited item's subtree is not walked again; where the walks of the
// step only go forward along chains (cutAtVisited), the rest of a chain
// after a visited item was walked with it, and the chain ends there.
void NodeSet::walkBelow(Node *node, const QString &name, StepWalks &walks, bool cutAtVisited)
{
    struct Chain {
        Node *next;
        ChainGuard guard;
    };
    std::vector<Chain> chains;
    chains.push_back({node->firstChildElement(), {}});
    while (!chains.empty()) {
        Chain &chain = chains.back();
        Node *c = chain.next;
        if (!c || chain.guard.seenBefore(c)) {
            chains.pop_back();
            continue;
        }
        if (!walks.firstVisit(c)) {
            if (cutAtVisited)
                chains.pop_back();
            else
                chain.next = c->nextSiblingElement();
            continue;
        }
        chain.next = c->nextSiblingElement();
        WorkBudget::spend(1);
        if (matches(c, name))
            addNode(c);
        chains.push_back({c->firstChildElement(), {}});
    }
}

void NodeSet::copyDescendants(Node *node, const QString &name)
{
    StepWalks walks;
    copyDescendants(node, name, walks);
}

void NodeSet::copyDescendants(Node *node, const QString &name, StepWalks &walks)
{
    if (node)
        walkBelow(node, name, walks, true);
}

void NodeSet::copyNodeAndBelow(Node *node, const QString &name)
{
    if (!node)
        return;
    StepWalks walks;
    struct Chain {
        Node *next;
        ChainGuard guard;
    };
    std::vector<Chain> chains;
    Node *n = node;
    for (;;) {
        if (n && walks.firstVisit(n)) {
            WorkBudget::spend(1);
            if (matches(n, name))
                addNode(n);
            if (n->type() == 1) {
                if (Node *element = n->toElement())
                    for (Attribute *a = element->firstAttribute(); a; a = a->next())
                        addAttribute(a);
            }
            chains.push_back({n->firstChild(), {}});
        }
        n = nullptr;
        while (!chains.empty() && !n) {
            Chain &chain = chains.back();
            Node *c = chain.next;
            if (!c || chain.guard.seenBefore(c) || walks.visited(c)) {
                chains.pop_back();
                continue;
            }
            chain.next = c->nextSiblingElement();
            n = c;
        }
        if (!n)
            break;
    }
}

void NodeSet::copySelfAndBelow(Node *self, Node *below)
{
    addNode(self);
    copyNodeAndBelow(below);
}

void NodeSet::copyFollowing(Node *node, const QString &name)
{
    StepWalks walks;
    copyFollowing(node, name, walks);
}

void NodeSet::copyPreceding(Node *node, const QString &name)
{
    StepWalks walks;
    copyPreceding(node, name, walks);
}

// The later siblings of node and of each of its ancestors, each with its
// subtree. For the context nodes of one step together the walks visit
// each item once: a chain stops at an item that an earlier walk reached,
// and the climb at a level that an earlier walk passed, so the whole step
// costs what it finds.
void NodeSet::copyFollowing(Node *node, const QString &name, StepWalks &walks)
{
    const QString n = name == QLatin1String("*") ? QString() : name;
    std::vector<Node *> levels;
    ChainGuard climb;
    while (node && !climb.seenBefore(node) && !walks.climbed.contains(node->identity())) {
        levels.push_back(node);
        ChainGuard guard;
        for (Node *s = node->nextSiblingElement(); s && !guard.seenBefore(s); s = s->nextSiblingElement()) {
            if (!walks.firstVisit(s))
                break;
            WorkBudget::spend(1);
            addNodeIfNamed(s, name);
            walkBelow(s, n, walks, true);
        }
        Node *p = node->parent();
        if (!p || p->type() != 1)
            break;
        node = p;
    }
    for (Node *level : levels)
        walks.climbed.insert(level->identity());
}

// The earlier siblings of node and of each of its ancestors, nearest
// first, each followed by its subtree. Chains are walked backwards here,
// so a chain stops at an item from which an earlier walk went backwards,
// while an item visited otherwise only keeps its subtree from being
// walked again.
void NodeSet::copyPreceding(Node *node, const QString &name, StepWalks &walks)
{
    const QString n = name == QLatin1String("*") ? QString() : name;
    std::vector<Node *> levels;
    ChainGuard climb;
    while (node && !climb.seenBefore(node) && !walks.climbed.contains(node->identity())) {
        levels.push_back(node);
        ChainGuard guard;
        for (Node *s = node->previousSibling(); s && !guard.seenBefore(s); s = s->previousSibling()) {
            if (!StepWalks::insert(walks.walkedBack, s->identity()))
                break;
            if (s->type() != 1 || !walks.firstVisit(s))
                continue;
            WorkBudget::spend(1);
            addNodeIfNamed(s, name);
            walkBelow(s, n, walks, false);
        }
        Node *p = node->parent();
        if (!p || p->type() != 1)
            break;
        node = p;
    }
    for (Node *level : levels)
        walks.climbed.insert(level->identity());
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
