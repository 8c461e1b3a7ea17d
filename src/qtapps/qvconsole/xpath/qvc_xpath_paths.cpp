// Location paths, steps and predicates over the action store.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <vector>

namespace TinyXPath {

namespace {

bool sameNode(const Node *a, const Node *b)
{
    return a && b && a->identity() == b->identity();
}

// Restores the evaluation context when a predicate test ends, also when it
// ends with an error, so that whatever the expression evaluates after the
// predicate still starts from the node it started from.
class ContextScope
{
public:
    ContextScope(XPathProcessor &processor, Node *node, bool byName, int position)
        : processor(processor), savedNode(processor.getContextNode()), savedByName(processor.getContextByName()),
          savedPosition(processor.getContextPosition())
    {
        processor.setContext(node, byName);
        processor.setContextPosition(position);
    }
    ~ContextScope()
    {
        processor.setContext(savedNode, savedByName);
        processor.setContextPosition(savedPosition);
    }
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

private:
    XPathProcessor &processor;
    Node *savedNode;
    bool savedByName;
    int savedPosition;
};

}  // namespace

// "/" alone selects nothing and pushes nothing. The rule-2 action has been
// read: the path's outermost rule-3 action lies just below it, and for "//"
// the rule-10 action lies between them.
void XPathProcessor::evaluateLocationPath(int entryCount, bool evaluate, bool fromAnywhere)
{
    if (!evaluate)
        return;
    const int outermost = actions.cursor() - (fromAnywhere ? 1 : 0);
    walkPath(outermost - 1, fromAnywhere ? -1 : 0, entryCount);
}

// The rule-3 action has been read; what lies below it is the path's first
// step or the rule-3 action of the path's remainder.
void XPathProcessor::evaluateRelativePath(int entryCount)
{
    walkPath(actions.cursor(), -2, entryCount);
}

// Walks the steps from the first to the last. The rule-3 action that starts
// at a step also tells what follows the step: "/" (3), "//" (4) or nothing
// (5). After a "//" the next step works on the descendants-or-self of the
// nodes the step selected, as XPath 1.0 reads it.
void XPathProcessor::walkPath(int j, int startCode, int entryCount)
{
    int r = 0;
    int s = 0;
    int v = 0;
    QString literal;
    actions.get(j + 1, r, s, v, literal);
    int separator = s;
    actions.get(j, r, s, v, literal);
    if (r != 3) {
        actions.setCursor(j);
        evaluateStep(&startCode);
    } else {
        actions.setCursor(v - 1);
        evaluateStep(&startCode);
        for (;;) {
            if (separator == 4)
                expandToDescendants();
            separator = s;
            --j;
            actions.get(j, r, s, v, literal);
            if (r != 3)
                break;
            actions.setCursor(v - 1);
            evaluateStep(&startCode);
        }
        actions.setCursor(j);
        evaluateStep(&startCode);
    }
    actions.setCursor(entryCount - 1);
}

void XPathProcessor::expandToDescendants()
{
    const NodeSet selected = popNodeSet();
    NodeSet expanded;
    for (unsigned i = 0; i < selected.getNodeCount(); ++i) {
        if (selected.is_attrib(i))
            continue;
        Node *node = selected.getNodeInSet(i);
        expanded.addNode(node);
        if (node->toElement())
            expanded.copyDescendants(node, QString());
    }
    pushNodeSet(expanded);
}

// The node test is evaluated before the predicates, which are replayed once
// per candidate; the axis code lies below the name test on the stack.
void XPathProcessor::evaluateStep(int *startCode)
{
    NodeSet context;
    switch (*startCode) {
    case 0:
        context.addNode(rootNode);
        break;
    case -1:
        // The root, then the base node and every element below it. The
        // attributes that copySelfAndBelow also collects would only be
        // passed over, so they are left out at once.
        context.addNode(rootNode);
        context.addNode(baseNode);
        context.copyDescendants(baseNode, QString());
        break;
    case -2:
        if (contextNode)
            context.addNode(contextNode);
        break;
    default:
        context = popNodeSet();
        break;
    }
    *startCode = 1;

    int s = 0;
    int predicateCount = 0;
    nextActionOf(4, s, predicateCount);
    // Where each predicate's last action lies, the one written first at the
    // front.
    std::vector<int> predicates(size_t(std::max(predicateCount, 0)));
    for (size_t i = predicates.size(); i-- > 0;) {
        predicates[i] = actions.cursor();
        executeRule(8, true);
    }
    const int nodeTest = actions.cursor();
    executeRule(7, true);
    executeRule(5, false);
    actions.setCursor(nodeTest);
    const unsigned before = stack.getSize();
    executeRule(7, false);
    // Processing-instruction tests and "prefix:*" leave no name test.
    if (stack.getSize() != before + 1)
        throw ErrorNotYet();
    const QString name = popString();
    const int axis = popInt();
    const bool byName = name != QLatin1String("*");

    if (!knownAxis(axis))
        throw ErrorNotYet();
    NodeSet selected;
    for (unsigned i = 0; i < context.getNodeCount(); ++i) {
        if (context.is_attrib(i))
            continue;
        Node *node = context.getNodeInSet(i);
        if (!node)
            continue;
        if (predicates.empty()) {
            addAxis(selected, node, axis, name);
        } else {
            NodeSet candidates;
            addAxis(candidates, node, axis, name);
            filter(candidates, predicates, byName, selected);
        }
    }
    pushNodeSet(selected);
}

// The first predicate compares numbers with the sibling position, each
// later one with the position among the candidates that the predicates
// before it kept from the same context node, as XPath 1.0 has it.
// Attributes never pass a predicate.
void XPathProcessor::filter(const NodeSet &candidates, const std::vector<int> &predicates, bool byName,
                            NodeSet &out)
{
    std::vector<Node *> kept;
    for (unsigned i = 0; i < candidates.getNodeCount(); ++i) {
        if (candidates.is_attrib(i))
            continue;
        Node *element = candidates.getNodeInSet(i)->toElement();
        if (!element)
            continue;
        actions.setCursor(predicates[0]);
        if (predicateHolds(element, byName))
            kept.push_back(element);
    }
    for (size_t p = 1; p < predicates.size(); ++p) {
        std::vector<Node *> next;
        for (size_t i = 0; i < kept.size(); ++i) {
            actions.setCursor(predicates[p]);
            if (predicateHoldsAt(kept[i], byName, int(i + 1)))
                next.push_back(kept[i]);
        }
        kept.swap(next);
    }
    for (Node *element : kept)
        out.addNode(element);
}

bool XPathProcessor::knownAxis(int axis)
{
    switch (axis) {
    case 0:
    case 1:
    case LK_ANCESTOR:
    case LK_ANCESTOR_OR_SELF:
    case LK_ATTRIBUTE:
    case LK_CHILD:
    case LK_DESCENDANT:
    case LK_DESCENDANT_OR_SELF:
    case LK_FOLLOWING:
    case LK_FOLLOWING_SIBLING:
    case LK_PARENT:
    case LK_PRECEDING:
    case LK_PRECEDING_SIBLING:
    case LK_SELF:
    case LK_COMMENT:
    case LK_NODE:
    case LK_TEXT:
        return true;
    default:
        return false;
    }
}

void XPathProcessor::addAxis(NodeSet &out, Node *r, int axis, const QString &name)
{
    const bool any = name == QLatin1String("*");
    ChainGuard guard;
    switch (axis) {
    case 0:
    case LK_CHILD:
        if (any) {
            for (Node *c = r->firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement())
                out.addNode(c);
        } else {
            for (Node *c = r->firstChildElement(name); c && !guard.seenBefore(c); c = c->nextSiblingElement(name))
                out.addNode(c);
        }
        break;
    case 1:
    case LK_ATTRIBUTE:
        if (Node *element = r->toElement())
            for (Attribute *a = element->firstAttribute(); a; a = a->next())
                out.addAttributeIfNamed(a, name);
        break;
    case LK_ANCESTOR_OR_SELF:
        if (r->toElement() && !sameNode(r, rootNode))
            out.addNodeIfNamed(r, name);
        [[fallthrough]];
    case LK_ANCESTOR:
        for (Node *u = r->parent(); u && !sameNode(u, rootNode) && !guard.seenBefore(u); u = u->parent())
            out.addNodeIfNamed(u, name);
        break;
    case LK_DESCENDANT_OR_SELF:
        if (r->toElement() && !sameNode(r, rootNode))
            out.addNodeIfNamed(r, name);
        [[fallthrough]];
    case LK_DESCENDANT:
        if (r->toElement())
            out.copyDescendants(r, any ? QString() : name);
        break;
    case LK_FOLLOWING:
        out.copyFollowing(r, name);
        break;
    case LK_FOLLOWING_SIBLING:
        for (Node *s = r->nextSiblingElement(); s && !guard.seenBefore(s); s = s->nextSiblingElement())
            out.addNodeIfNamed(s, name);
        break;
    case LK_PARENT:
        out.addNodeIfNamed(r->parent(), name);
        break;
    case LK_PRECEDING:
        out.copyPreceding(r, name);
        break;
    case LK_PRECEDING_SIBLING:
        for (Node *s = r->previousSibling(); s && !guard.seenBefore(s); s = s->previousSibling())
            if (s->type() == 1)
                out.addNodeIfNamed(s, name);
        break;
    case LK_SELF:
        if (r->toElement() && !sameNode(r, rootNode))
            out.addNodeIfNamed(r, name);
        break;
    case LK_COMMENT:
    case LK_NODE:
    case LK_TEXT:
        for (Node *c = r->firstChild(); c && !guard.seenBefore(c); c = c->nextSibling())
            if (axis == LK_NODE || c->type() == (axis == LK_COMMENT ? 2 : 4))
                out.addNode(c);
        break;
    default:
        throw ErrorNotYet();
    }
}

bool XPathProcessor::predicateHolds(Node *node, bool byName)
{
    return predicateHoldsAt(node, byName, 0);
}

// position 0 compares numbers with the node's sibling position.
bool XPathProcessor::predicateHoldsAt(Node *node, bool byName, int position)
{
    {
        ContextScope scope(*this, node, byName, position);
        executeRule(8, false);
    }
    const ExpressionResult &value = stack.top();
    bool holds = false;
    if (value.getType() == ResultType::Int || value.getType() == ResultType::Double)
        holds = value.getInt() == (position > 0 ? position : siblingPosition(node, byName));
    else
        holds = value.getBool();
    stack.pop();
    return holds;
}

// A node without a parent stands alone: position 1, as XPath gives a
// single node.
int XPathProcessor::siblingPosition(Node *node, bool byName)
{
    if (!node)
        return 1;
    Node *p = node->parent();
    if (!p)
        return 1;
    const NodeKey self = node->identity();
    ChainGuard guard;
    int count = 0;
    if (byName) {
        const QString name = node->value();
        for (Node *c = p->firstChildElement(name); c && !guard.seenBefore(c); c = c->nextSiblingElement(name)) {
            ++count;
            if (c->identity() == self)
                return count;
        }
    } else {
        for (Node *c = p->firstChildElement(); c && !guard.seenBefore(c); c = c->nextSiblingElement()) {
            ++count;
            if (c->identity() == self)
                return count;
        }
    }
    return count + 1;
}

}  // namespace TinyXPath
