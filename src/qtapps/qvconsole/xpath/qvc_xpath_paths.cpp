// Location paths, steps and predicates over the action store.
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <utility>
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

// The elements below node in document order (nodes), when every one of
// them has its parent as its only parent: then they are distinct and none
// is node or above it. False, with below unspecified, otherwise. The
// children of node and of each element found are kept too: those of node
// at children[0], those of nodes[i] at children[i + 1].
struct TreeBelow {
    std::vector<Node *> nodes;
    std::vector<Node *> kids;
    std::vector<std::pair<size_t, size_t>> children;  // ranges of kids
};

bool treeDescendants(Node *node, TreeBelow &below)
{
    std::vector<Node *> &kids = below.kids;
    NameTest any;
    if (!node->childElements(any, kids))
        return false;
    below.children.emplace_back(0, kids.size());
    std::vector<Node *> pending(kids.rbegin(), kids.rend());
    while (!pending.empty()) {
        Node *n = pending.back();
        pending.pop_back();
        // Items that hold each other, each the other's only parent.
        if (n->identity() == node->identity())
            return false;
        below.nodes.push_back(n);
        const size_t from = kids.size();
        if (!n->childElements(any, kids))
            return false;
        below.children.emplace_back(from, kids.size());
        pending.insert(pending.end(), kids.rbegin(), kids.rbegin() + std::ptrdiff_t(kids.size() - from));
    }
    return true;
}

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
    // A path evaluated for count() counts in its last step; the paths that
    // its steps' predicates evaluate are not counted.
    const bool counting = std::exchange(countRequested, false);
    int r = 0;
    int s = 0;
    int v = 0;
    QString literal;
    actions.get(j + 1, r, s, v, literal);
    int separator = s;
    actions.get(j, r, s, v, literal);
    if (r != 3) {
        actions.setCursor(j);
        countLastStep = counting;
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
        countLastStep = counting;
        evaluateStep(&startCode);
    }
    actions.setCursor(entryCount - 1);
}

void XPathProcessor::expandToDescendants()
{
    const NodeSet selected = popNodeSet();
    NodeSet expanded;
    StepWalks walks;
    for (unsigned i = 0; i < selected.getNodeCount(); ++i) {
        if (selected.is_attrib(i))
            continue;
        Node *node = selected.getNodeInSet(i);
        expanded.addNode(node);
        if (node->toElement())
            expanded.copyDescendants(node, QString(), walks);
    }
    pushNodeSet(expanded);
}

// A predicate made of the terms below is read once into a tree of them
// and tested on each candidate without the replay, with the replay's
// answers: "or", "and", "=", "!=", "<", ">", "<=" and ">=" over literals,
// "@name", a child's name (tested for being there or counted) and the
// functions not, true, false, starts-with, contains, string-length, count,
// position, last and name without an argument. Anything else, and what
// the replay fails on (two node sets compared), is replayed.
struct XPathProcessor::PredicateTerm {
    enum Op {
        Constant,
        Attribute,
        Children,
        CountChildren,
        CountAttribute,
        Position,
        Last,
        Name,
        Not,
        StartsWith,
        Contains,
        StringLength,
        Or,
        And,
        Equal,
        NotEqual,
        Relational
    };
    Op op = Constant;
    int relation = 0;  // the relational operator's sub-rule
    QString name;      // the attribute's or the children's; null for any child
    NameTest test;     // on name, kept for the candidates of the step
    ExpressionResult constant;
    // The operands; a function of one argument has it on the left.
    std::unique_ptr<PredicateTerm> left;
    std::unique_ptr<PredicateTerm> right;

    // Attributes and children are node sets; children are only counted or
    // tested for being there.
    bool isSet() const { return op == Attribute || op == Children; }
};

// One term's value: a scalar as the replay's result holds it, or the node
// set of an attribute, which then also holds the text the replay reads of
// it (its value, or the empty text when the candidate has none), or the
// set of a candidate's children of a name, of which only whether there
// are any is kept.
struct XPathProcessor::TermValue {
    ExpressionResult scalar;
    bool isSet = false;
    bool member = false;

    bool getBool() const { return isSet ? member : scalar.getBool(); }
};

// A predicate of one of the shapes below gives the same answer as its
// replay from the action store, without the replay: a number, last(), a
// child's name, an attribute compared with a literal by = or !=, or
// position() compared with a number by =, !=, <, >, <= or >=; or one read
// into terms.
struct XPathProcessor::QuickPredicate {
    enum Kind {
        Replay,
        Number,
        Last,
        AttributeEquals,
        AttributeNotEquals,
        ChildExists,
        PositionEquals,
        PositionNotEquals,
        PositionRelational,
        Terms
    };
    Kind kind = Replay;
    int number = 0;
    int relation = 0;  // the relational operator's sub-rule
    bool positionLeft = false;
    QString attribute;  // or the child's name
    ExpressionResult constant;
    std::shared_ptr<PredicateTerm> terms;
};

// The node test is evaluated before the predicates, which are replayed once
// per candidate; the axis code lies below the name test on the stack.
void XPathProcessor::evaluateStep(int *startCode)
{
    const bool counting = std::exchange(countLastStep, false);
    NodeSet context;
    const int start = *startCode;
    switch (start) {
    case 0:
        context.addNode(rootNode);
        break;
    case -1:
        // The root, then the base node and every element below it (taken
        // once the step's test is known). The attributes that
        // copySelfAndBelow also collects would only be passed over, so
        // they are left out at once.
        context.addNode(rootNode);
        context.addNode(baseNode);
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
    std::vector<QuickPredicate> quick(predicates.size());
    for (size_t p = 0; p < predicates.size(); ++p)
        quickPredicate(predicates[p], quick[p]);
    const bool childAxis = axis == 0 || axis == LK_CHILD;
    NameTest test(byName ? &name : nullptr);
    if (counting && predicates.empty() && countStep(context, start, axis, name, test, counted)) {
        pushNodeSet(NodeSet());
        return;
    }
    NodeSet selected;
    std::vector<Node *> candidates;

    // Children that have their context node as their only parent are
    // distinct over the context's distinct members (known).
    const auto addChildren = [&](std::span<Node *const> children, bool known) {
        if (predicates.empty()) {
            if (known) {
                selected.addDistinctNodes(children);
                return;
            }
            for (Node *c : children)
                selected.addNode(c);
        } else {
            filter(children, known, predicates, quick, byName, selected);
        }
    };

    // After "//" a child step takes the children of the base node and of
    // every element below it from one walk, run by run, when the walk
    // proves them distinct. The root's own children come first, as the
    // root is the context's first member; nothing is left for the loop.
    TreeBelow below;
    bool belowKnown = false;
    if (start == -1) {
        std::vector<Node *> runs;
        std::vector<size_t> ends;
        if (childAxis && baseNode->childrenBelow(test, runs, predicates.empty() ? nullptr : &ends)) {
            context = NodeSet();
            const bool known = rootNode->childElements(test, candidates);
            addChildren(candidates, known);
            if (predicates.empty()) {
                addChildren(runs, true);
            } else {
                size_t from = 0;
                for (size_t to : ends) {
                    addChildren(std::span<Node *const>(runs.data() + from, to - from), true);
                    from = to;
                }
            }
        } else {
            // When the walk proves them distinct, the elements below stay
            // in its list instead of being copied into the set.
            belowKnown = treeDescendants(baseNode, below);
            if (!belowKnown)
                context.copyDescendants(baseNode, QString());
        }
    }

    // A leading number picks one child: the names after it need no reading.
    const QuickPredicate *leading = predicates.empty() ? nullptr : &quick[0];
    const bool picksOne = leading && leading->kind == QuickPredicate::Number;
    const size_t contextCount = context.getNodeCount() + (belowKnown ? below.nodes.size() : 0);
    // [last()] alone picks the child whose place is the number of element
    // children, where the list holds them.
    const bool picksLast = leading && leading->kind == QuickPredicate::Last && predicates.size() == 1;
    // A named attribute is one at most per element, and an element's own.
    const bool attributeNamed = (axis == 1 || axis == LK_ATTRIBUTE) && byName && predicates.empty();
    const bool oneEach = (childAxis && (picksOne || picksLast) && predicates.size() == 1) || attributeNamed;
    if (oneEach)
        selected.reserve(contextCount);
    if (attributeNamed)
        WorkBudget::spend(contextCount);
    StepWalks walks;
    for (size_t i = 0; i < contextCount; ++i) {
        Node *node = nullptr;
        if (i < context.getNodeCount()) {
            if (context.is_attrib(unsigned(i)))
                continue;
            node = context.getNodeInSet(unsigned(i));
        } else {
            node = below.nodes[i - context.getNodeCount()];
        }
        if (!node)
            continue;
        candidates.clear();
        if (childAxis) {
            bool known = false;
            if (belowKnown && i >= 1) {
                // The walk that found the context has the children already.
                const auto [from, to] = below.children[i - 1];
                for (size_t k = from; k < to; ++k)
                    if (!byName || test.matches(below.kids[k]->value()))
                        candidates.push_back(below.kids[k]);
                known = true;
            } else if (picksOne && leading->number < 1) {
                continue;
            } else if ((picksOne || picksLast) && predicates.size() == 1) {
                // The child at the number alone, where the list holds it.
                // With last() every child must be the node's own: a child
                // beyond a shared one has a place under another parent.
                Node *picked = nullptr;
                bool own = picksOne;
                const int at = picksOne ? leading->number : node->elementChildCount(&own);
                if (picksLast)
                    WorkBudget::spend(unsigned(at));
                if (own && at >= 1 && node->childElementAt(test, size_t(at), picked)) {
                    WorkBudget::spend(1);
                    if (picked && (picked = picked->toElement()))
                        selected.addDistinct(picked, false);
                    continue;
                }
                known = stepChildren(node, test, &walks, candidates);
            } else if (picksOne) {
                known = node->firstChildElements(test, size_t(leading->number), candidates);
                // Beyond the list, a child's position is counted under its
                // own first parent: every child may be the one.
                if (!known) {
                    candidates.clear();
                    known = stepChildren(node, test, nullptr, candidates);
                }
            } else {
                // Only the first predicate gives a shared child the same
                // answer from every chain it lies on: the later ones count
                // places among what the one before kept from this node.
                known = stepChildren(node, test, predicates.size() <= 1 ? &walks : nullptr, candidates);
            }
            // The children read are spent by the walks that read them.
            WorkBudget::spend(1);
            addChildren(candidates, known);
        } else if (attributeNamed) {
            if (Node *element = node->toElement())
                selected.addDistinct(element->attributeNamed(test), true);
        } else if (predicates.empty()) {
            addAxis(selected, node, axis, name, test, walks);
        } else {
            NodeSet found;
            addAxis(found, node, axis, name, test, walks);
            WorkBudget::spend(found.getNodeCount());
            for (unsigned k = 0; k < found.getNodeCount(); ++k)
                if (!found.is_attrib(k))
                    candidates.push_back(found.getNodeInSet(k));
            filter(candidates, false, predicates, quick, byName, selected);
        }
    }
    pushNodeSet(selected);
}

// The number of members the step would select, without collecting them,
// where no member can come twice: a child step whose children each have
// one parent, a named attribute step, or a descendant step from a single
// node whose elements below each have one parent. False where the step
// must build its set to drop duplicates. The counting walks spend the
// items they read.
bool XPathProcessor::countStep(const NodeSet &context, int start, int axis, const QString &name, NameTest &test,
                               qint64 &count)
{
    const bool childAxis = axis == 0 || axis == LK_CHILD;
    size_t total = 0;
    quint64 work = 0;
    if (start == -1) {
        // "//" with a child step: the root's children, then the children
        // of the base node and of every element below it.
        size_t selected = 0;
        size_t visited = 0;
        if (!childAxis || !rootNode->countChildElements(test, total) ||
            !baseNode->countBelow(test, selected, visited))
            return false;
        total += selected;
    } else if (childAxis) {
        for (unsigned i = 0; i < context.getNodeCount(); ++i) {
            Node *node = context.getNodeInSet(i);
            if (!node)
                continue;
            size_t found = 0;
            if (!node->countChildElements(test, found))
                return false;
            total += found;
        }
    } else if ((axis == 1 || axis == LK_ATTRIBUTE) && test.text()) {
        for (unsigned i = 0; i < context.getNodeCount(); ++i) {
            Node *node = context.getNodeInSet(i);
            if (!node)
                continue;
            ++work;
            if (Node *element = node->toElement(); element && element->attributeNamed(test))
                ++total;
        }
    } else if (axis == LK_DESCENDANT || axis == LK_DESCENDANT_OR_SELF) {
        // The walks of several context nodes can meet: only one is counted.
        if (context.getNodeCount() != 1)
            return false;
        Node *node = context.getNodeInSet(0);
        if (!node || !node->toElement())
            return false;
        size_t visited = 0;
        if (!node->countBelow(test, total, visited))
            return false;
        work = 1;
        if (axis == LK_DESCENDANT_OR_SELF && !sameNode(node, rootNode) &&
            (!test.text() || node->value() == name))
            ++total;
    } else {
        return false;
    }
    WorkBudget::spend(work);
    count = qint64(total);
    return true;
}

namespace {

// Reads the action store downwards from a predicate's last action.
class ActionReader
{
public:
    ActionReader(const ActionStore &actions, int at) : actions(actions), at(at) {}

    bool expect(int rule, int subRule)
    {
        if (at < 0 || at >= actions.count())
            return false;
        actions.get(at, r, s, v, literal);
        if (r != rule || s != subRule)
            return false;
        --at;
        return true;
    }
    bool expectChain(std::initializer_list<std::pair<int, int>> chain)
    {
        for (const auto &[rule, subRule] : chain)
            if (!expect(rule, subRule))
                return false;
        return true;
    }

    const ActionStore &actions;
    int at;
    int r = 0;
    int s = 0;
    int v = 0;
    QString literal;
};

// One operand: a literal (10 string, 11 number), "@name", "name",
// "position()" or "last()". The operand of a relational operator starts
// below the relational level.
struct Operand {
    int literalKind = 0;
    QString text;
    bool child = false;
    bool position = false;
    bool last = false;
};

bool readOperand(ActionReader &reader, Operand &operand, bool relationalLevel = true)
{
    if (relationalLevel && !reader.expect(24, 48))
        return false;
    if (!reader.expectChain({{25, 38}, {26, 55}, {27, 53}, {18, 36}}))
        return false;
    if (reader.expect(19, 22)) {
        if (!reader.expect(20, 25))
            return false;
        if (reader.expect(15, 12)) {
            if (!reader.expectChain({{16, 0}, {206, 17}, {208, 0}}))
                return false;
            operand.position = reader.literal == QLatin1String("position");
            operand.last = reader.literal == QLatin1String("last");
            return operand.position || operand.last;
        }
        if (reader.expect(15, 10))
            operand.literalKind = 10;
        else if (reader.expect(15, 11))
            operand.literalKind = 11;
        else
            return false;
        operand.text = reader.literal;
        return true;
    }
    if (!reader.expectChain({{19, 21}, {1, 27}, {3, 5}}))
        return false;
    if (!reader.expect(4, 7) || reader.v != 0)
        return false;
    if (!reader.expectChain({{7, 32}, {37, 15}, {206, 17}, {208, 0}}))
        return false;
    operand.text = reader.literal;
    if (reader.expect(5, 18))
        return true;
    operand.child = true;
    return reader.expect(5, 20);
}

bool textEquals(const QString &text, const ExpressionResult &value)
{
    if (value.getType() == ResultType::Int || value.getType() == ResultType::Double)
        return textToInt(text) == value.getInt();
    return text == value.getString();
}

}  // namespace

bool XPathProcessor::quickPredicate(int at, QuickPredicate &quick)
{
    return quickShape(at, quick) || compilePredicate(at, quick);
}

bool XPathProcessor::quickShape(int at, QuickPredicate &quick)
{
    ActionReader reader(actions, at);
    if (!reader.expectChain({{8, 0}, {9, 0}, {14, 0}, {21, 43}, {22, 46}}))
        return false;
    const auto literalValue = [this](const Operand &o) {
        if (o.literalKind == 11) {
            pushNumberLiteral(o.text);
        } else {
            pushString(o.text);
        }
        ExpressionResult value = stack.top();
        stack.pop();
        return value;
    };
    if (reader.expect(23, 35)) {
        for (int relation = 49; relation <= 52; ++relation) {
            if (!reader.expect(24, relation))
                continue;
            Operand right;
            Operand left;
            if (!readOperand(reader, right, false) || !readOperand(reader, left, false))
                return false;
            const Operand &number = left.position ? right : left;
            if (left.position == right.position || number.literalKind != 11 || left.last || right.last)
                return false;
            quick.constant = literalValue(number);
            quick.kind = QuickPredicate::PositionRelational;
            quick.relation = relation;
            quick.positionLeft = left.position;
            return true;
        }
        Operand o;
        if (!readOperand(reader, o))
            return false;
        if (o.last) {
            quick.kind = QuickPredicate::Last;
            return true;
        }
        if (o.position)
            return false;
        if (o.literalKind == 0 && o.child) {
            quick.kind = QuickPredicate::ChildExists;
            quick.attribute = o.text;
            return true;
        }
        if (o.literalKind != 11)
            return false;
        quick.constant = literalValue(o);
        quick.number = quick.constant.getInt();
        quick.kind = QuickPredicate::Number;
        return true;
    }
    bool equals = true;
    if (reader.expect(23, 33))
        equals = true;
    else if (reader.expect(23, 34))
        equals = false;
    else
        return false;
    Operand right;
    Operand left;
    if (!readOperand(reader, right) || !readOperand(reader, left) || right.last || left.last)
        return false;
    if (right.position != left.position && (right.literalKind == 11 || left.literalKind == 11)) {
        quick.constant = literalValue(right.position ? left : right);
        quick.kind = equals ? QuickPredicate::PositionEquals : QuickPredicate::PositionNotEquals;
        return true;
    }
    if (right.position || left.position)
        return false;
    if ((right.literalKind == 0) == (left.literalKind == 0) || right.child || left.child)
        return false;
    const Operand &literal = right.literalKind ? right : left;
    quick.attribute = right.literalKind ? left.text : right.text;
    quick.constant = literalValue(literal);
    quick.kind = equals ? QuickPredicate::AttributeEquals : QuickPredicate::AttributeNotEquals;
    return true;
}

// Reads a predicate's actions downwards, in the order the replay meets
// them (following executeRule), into terms; each reading gives null at the
// first action of anything else.
struct XPathProcessor::PredicateReader {
    using Term = PredicateTerm;
    using TermPointer = std::unique_ptr<Term>;

    XPathProcessor &processor;
    int at;
    int v = 0;
    QString literal;

    // The sub-rule of the next action, which must belong to rule; -1 when
    // it does not.
    int next(int rule)
    {
        if (at < 0 || at >= processor.actions.count())
            return -1;
        const ActionRecord &record = processor.actions.at(at);
        if (record.rule != rule)
            return -1;
        --at;
        v = record.variable;
        literal = record.literal;
        return record.subRule;
    }
    static TermPointer made(Term::Op op, TermPointer left = nullptr, TermPointer right = nullptr)
    {
        auto term = std::make_unique<Term>();
        term->op = op;
        term->left = std::move(left);
        term->right = std::move(right);
        return term;
    }
    TermPointer read(int rule);
    TermPointer binary(Term::Op op, int rightRule, int leftRule);
    TermPointer primary();
    TermPointer function();
    static TermPointer knownFunction(const QString &name, int n, TermPointer (&arguments)[2]);
    TermPointer path();
};

// One rule of the expression levels, from the expression down to a path
// or a primary expression.
XPathProcessor::PredicateReader::TermPointer XPathProcessor::PredicateReader::read(int rule)
{
    const int s = next(rule);
    switch (rule) {
    case 14:
        return s == 0 ? read(21) : nullptr;
    case 21:
        if (s == 43)
            return read(22);
        if (s == 44 || s == 45)
            return binary(Term::Or, 22, s == 44 ? 22 : 21);
        return nullptr;
    case 22:
        if (s == 46)
            return read(23);
        return s == 47 ? binary(Term::And, 23, 23) : nullptr;
    case 23:
        if (s == 35)
            return read(24);
        if (s == 33 || s == 34)
            return binary(s == 33 ? Term::Equal : Term::NotEqual, 24, 24);
        return nullptr;
    case 24: {
        if (s == 48)
            return read(25);
        if (s < 49 || s > 52)
            return nullptr;
        TermPointer term = binary(Term::Relational, 25, 25);
        if (term)
            term->relation = s;
        return term;
    }
    case 25:
        return s == 38 ? read(26) : nullptr;
    case 26:
        return s == 55 ? read(27) : nullptr;
    case 27:
        return s == 53 ? read(18) : nullptr;
    case 18:
        return s == 36 ? read(19) : nullptr;
    case 19:
        if (s == 21)
            return next(1) == 27 ? path() : nullptr;
        if (s == 22)
            return next(20) == 25 ? primary() : nullptr;
        return nullptr;
    case 17:
        return s == 0 ? read(14) : nullptr;
    default:
        return nullptr;
    }
}

// A two-operand operator: the right operand comes first.
XPathProcessor::PredicateReader::TermPointer XPathProcessor::PredicateReader::binary(Term::Op op, int rightRule,
                                                                                     int leftRule)
{
    TermPointer right = read(rightRule);
    if (!right)
        return nullptr;
    TermPointer left = read(leftRule);
    if (!left)
        return nullptr;
    // Children are only tested for being there.
    const bool logical = op == Term::Or || op == Term::And;
    if (!logical && (left->op == Term::Children || right->op == Term::Children))
        return nullptr;
    // Two node sets compared fail in the replay.
    if ((op == Term::Equal || op == Term::NotEqual) && left->isSet() && right->isSet())
        return nullptr;
    return made(op, std::move(left), std::move(right));
}

XPathProcessor::PredicateReader::TermPointer XPathProcessor::PredicateReader::primary()
{
    const int s = next(15);
    if (s == 10 || s == 11) {
        TermPointer term = made(Term::Constant);
        if (s == 10)
            processor.pushString(literal);
        else
            processor.pushNumberLiteral(literal);
        term->constant = processor.stack.top();
        processor.stack.pop();
        // A literal is no node set: it needs no base node to keep.
        term->constant.setBase(nullptr);
        return term;
    }
    return s == 12 ? function() : nullptr;
}

// A call of at most two arguments, each read as an expression.
XPathProcessor::PredicateReader::TermPointer XPathProcessor::PredicateReader::function()
{
    const int s = next(16);
    if (s != 0 && s != 1)
        return nullptr;
    const int n = s == 1 ? v : 0;
    if (n > 2)
        return nullptr;
    TermPointer arguments[2];
    for (int i = n - 1; i >= 0; --i)
        if (!(arguments[i] = read(17)))
            return nullptr;
    if (next(206) != 17 || next(208) != 0)
        return nullptr;
    return knownFunction(literal, n, arguments);
}

// The functions a term stands for, with what their arguments may be.
XPathProcessor::PredicateReader::TermPointer XPathProcessor::PredicateReader::knownFunction(
    const QString &name, int n, TermPointer (&arguments)[2])
{
    const auto is = [&](const char *function, int count) { return n == count && name == QLatin1String(function); };
    TermPointer &first = arguments[0];
    const bool firstText = n >= 1 && first->op != Term::Children;
    const bool texts = firstText && (n < 2 || arguments[1]->op != Term::Children);
    if (is("true", 0) || is("false", 0)) {
        TermPointer term = made(Term::Constant);
        term->constant.setBool(name == QLatin1String("true"));
        return term;
    }
    if (is("position", 0))
        return made(Term::Position);
    if (is("last", 0))
        return made(Term::Last);
    if (is("name", 0))
        return made(Term::Name);
    if (is("not", 1))
        return made(Term::Not, std::move(first));
    if (is("string-length", 1) && firstText)
        return made(Term::StringLength, std::move(first));
    if ((is("starts-with", 2) || is("contains", 2)) && texts)
        return made(name == QLatin1String("contains") ? Term::Contains : Term::StartsWith, std::move(first),
                    std::move(arguments[1]));
    if (is("count", 1) && first->op == Term::Children) {
        first->op = Term::CountChildren;
        return std::move(first);
    }
    if (is("count", 1) && first->op == Term::Attribute)
        return made(Term::CountAttribute, std::move(first));
    return nullptr;
}

// A relative path of one step without predicates: "@name",
// "attribute::name", "name", "*" or "child::name".
XPathProcessor::PredicateReader::TermPointer XPathProcessor::PredicateReader::path()
{
    if (next(3) != 5)
        return nullptr;
    const int entry = v;
    if (next(4) != 7 || v != 0 || next(7) != 32)
        return nullptr;
    QString name;
    const int test = next(37);
    if (test == 15) {
        if (next(206) != 17 || next(208) != 0)
            return nullptr;
        name = literal;
    } else if (test != 13) {
        return nullptr;
    }
    int axis = next(5);
    if (axis == 19 && next(6) == 0)
        axis = v == LK_ATTRIBUTE ? 18 : v == LK_CHILD ? 20 : -1;
    else if (axis == 20 && next(13) != 1)
        return nullptr;
    const bool attribute = axis == 18;
    if ((!attribute && axis != 20) || (attribute && name.isNull()) || at != entry - 1)
        return nullptr;
    TermPointer term = made(attribute ? Term::Attribute : Term::Children);
    term->name = name;
    return term;
}

// The predicate read into terms; false, with quick unchanged, where it is
// anything else.
bool XPathProcessor::compilePredicate(int at, QuickPredicate &quick)
{
    PredicateReader reader{*this, at, 0, QString()};
    if (reader.next(8) != 0 || reader.next(9) != 0)
        return false;
    std::shared_ptr<PredicateTerm> terms = reader.read(14);
    if (!terms)
        return false;
    // Each name test points at its term's name, which stays where it is
    // from here on.
    std::vector<PredicateTerm *> pending{terms.get()};
    while (!pending.empty()) {
        PredicateTerm *term = pending.back();
        pending.pop_back();
        term->test = NameTest(term->name.isNull() ? nullptr : &term->name);
        for (PredicateTerm *operand : {term->left.get(), term->right.get()})
            if (operand)
                pending.push_back(operand);
    }
    quick.kind = QuickPredicate::Terms;
    quick.terms = std::move(terms);
    return true;
}

XPathProcessor::TermValue XPathProcessor::evaluateTerm(PredicateTerm &term, Node *node, bool byName, int position)
{
    using Term = PredicateTerm;
    TermValue value;
    switch (term.op) {
    case Term::Constant:
        value.scalar = term.constant;
        break;
    case Term::Attribute: {
        QString text;
        value.isSet = true;
        value.member = node->attributeValue(term.name, text);
        value.scalar.setString(text);
        break;
    }
    case Term::Children:
        value.isSet = true;
        value.member = term.name.isNull() ? node->firstChildElement() != nullptr
                                          : node->firstChildElement(term.name) != nullptr;
        break;
    case Term::CountAttribute:
        value.scalar.setInt(evaluateTerm(*term.left, node, byName, position).member ? 1 : 0);
        break;
    case Term::CountChildren: {
        size_t count = 0;
        if (!node->countChildElements(term.test, count)) {
            std::vector<Node *> children;
            if (node->childElements(term.test, children)) {
                count = children.size();
            } else {
                NodeSet distinct;
                for (Node *c : children)
                    distinct.addNode(c);
                count = distinct.getNodeCount();
            }
        }
        value.scalar.setInt(int(count));
        break;
    }
    case Term::Position:
        value.scalar.setInt(position > 0 ? position : siblingPosition(node, byName));
        break;
    case Term::Last:
        value.scalar.setInt(lastOf(node));
        break;
    case Term::Name:
        value.scalar.setString(node->value());
        break;
    case Term::Not:
        value.scalar.setBool(!evaluateTerm(*term.left, node, byName, position).getBool());
        break;
    case Term::StringLength:
        value.scalar.setInt(int(evaluateTerm(*term.left, node, byName, position).scalar.getString().size()));
        break;
    case Term::StartsWith:
    case Term::Contains: {
        const QString text = evaluateTerm(*term.left, node, byName, position).scalar.getString();
        const QString part = evaluateTerm(*term.right, node, byName, position).scalar.getString();
        value.scalar.setBool(term.op == Term::StartsWith ? text.startsWith(part) : text.indexOf(part) >= 0);
        break;
    }
    case Term::Or:
    case Term::And: {
        // Both sides, as the replay evaluates both.
        const bool right = evaluateTerm(*term.right, node, byName, position).getBool();
        const bool left = evaluateTerm(*term.left, node, byName, position).getBool();
        value.scalar.setBool(term.op == Term::Or ? left || right : left && right);
        break;
    }
    case Term::Equal:
    case Term::NotEqual: {
        const TermValue right = evaluateTerm(*term.right, node, byName, position);
        const TermValue left = evaluateTerm(*term.left, node, byName, position);
        bool equal = false;
        if (left.isSet || right.isSet) {
            // A set of one attribute against a value, as opEqual compares
            // each member.
            const TermValue &set = left.isSet ? left : right;
            const ExpressionResult &other = left.isSet ? right.scalar : left.scalar;
            switch (other.getType()) {
            case ResultType::Bool:
                equal = set.member == other.getBool();
                break;
            case ResultType::Int:
            case ResultType::Double:
                equal = set.member && set.scalar.getInt() == other.getInt();
                break;
            default:
                equal = set.member && set.scalar.getString() == other.getString();
                break;
            }
        } else {
            equal = valuesEqual(left.scalar, right.scalar);
        }
        value.scalar.setBool(term.op == Term::Equal ? equal : !equal);
        break;
    }
    case Term::Relational: {
        const TermValue right = evaluateTerm(*term.right, node, byName, position);
        const TermValue left = evaluateTerm(*term.left, node, byName, position);
        value.scalar.setBool(relationHolds(left.scalar, right.scalar, term.relation));
        break;
    }
    }
    return value;
}

// What last() gives for a node: the number of element children of its
// parent, whatever their names; a node without a parent is alone.
int XPathProcessor::lastOf(Node *node)
{
    Node *p = node->parent();
    if (!p)
        return 1;
    // The candidates of a step share their parent, which is counted once.
    if (p->identity() == lastParent) {
        WorkBudget::spend(1);
        return lastCount;
    }
    lastCount = p->elementChildCount();
    lastParent = p->identity();
    WorkBudget::spend(unsigned(lastCount));
    return lastCount;
}

// position 0 stands for the node's sibling position.
bool XPathProcessor::quickHolds(const QuickPredicate &quick, Node *node, bool byName, int position)
{
    if (quick.kind == QuickPredicate::Number)
        return quick.number == (position > 0 ? position : siblingPosition(node, byName));
    if (quick.kind == QuickPredicate::Last)
        return lastOf(node) == (position > 0 ? position : siblingPosition(node, byName));
    if (quick.kind == QuickPredicate::PositionRelational) {
        ExpressionResult at;
        at.setInt(position > 0 ? position : siblingPosition(node, byName));
        return quick.positionLeft ? relationHolds(at, quick.constant, quick.relation)
                                  : relationHolds(quick.constant, at, quick.relation);
    }
    if (quick.kind == QuickPredicate::ChildExists)
        return node->firstChildElement(quick.attribute) != nullptr;
    if (quick.kind == QuickPredicate::PositionEquals || quick.kind == QuickPredicate::PositionNotEquals) {
        const int at = position > 0 ? position : siblingPosition(node, byName);
        const bool equal = double(at) == quick.constant.getDouble();
        return quick.kind == QuickPredicate::PositionEquals ? equal : !equal;
    }
    if (quick.kind == QuickPredicate::Terms) {
        WorkBudget::spend(1);
        const TermValue value = evaluateTerm(*quick.terms, node, byName, position);
        const ResultType type = value.isSet ? ResultType::NodeSet : value.scalar.getType();
        if (type == ResultType::Int || type == ResultType::Double)
            return value.scalar.getInt() == (position > 0 ? position : siblingPosition(node, byName));
        return value.getBool();
    }
    QString text;
    const bool equal = node->attributeValue(quick.attribute, text) && textEquals(text, quick.constant);
    return quick.kind == QuickPredicate::AttributeEquals ? equal : !equal;
}

// The first predicate compares numbers with the sibling position, each
// later one with the position among the candidates that the predicates
// before it kept from the same context node, as XPath 1.0 has it.
// Attributes never pass a predicate. childrenKnown: the candidates are all
// the children (of the step's name) of one node, each with that node as
// its only parent, so a candidate's sibling position is its place in the
// list and the candidates of distinct context nodes are distinct.
void XPathProcessor::filter(std::span<Node *const> candidates, bool childrenKnown,
                            const std::vector<int> &predicates, const std::vector<QuickPredicate> &quick, bool byName,
                            NodeSet &out)
{
    std::vector<Node *> kept;
    const QuickPredicate &first = quick[0];
    if (childrenKnown && (first.kind == QuickPredicate::Number || first.kind == QuickPredicate::Last)) {
        // One place at most: a known child's sibling position is its place
        // in the list, and last() counts its parent's element children.
        if (candidates.empty())
            return;
        const int wanted = first.kind == QuickPredicate::Number ? first.number : lastOf(candidates.front());
        Node *element = wanted >= 1 && size_t(wanted) <= candidates.size()
                            ? candidates[size_t(wanted - 1)]->toElement()
                            : nullptr;
        if (!element)
            return;
        if (predicates.size() == 1) {
            out.addDistinct(element, false);
            return;
        }
        kept.push_back(element);
    } else {
        for (size_t i = 0; i < candidates.size(); ++i) {
            Node *element = candidates[i]->toElement();
            if (!element)
                continue;
            bool holds = false;
            if (first.kind == QuickPredicate::Replay) {
                // Known children have their place in the list as their
                // sibling position: position() need not count it again.
                actions.setCursor(predicates[0]);
                holds = predicateHoldsAt(element, byName, childrenKnown ? int(i + 1) : 0);
            } else {
                holds = quickHolds(first, element, byName, childrenKnown ? int(i + 1) : 0);
            }
            if (holds)
                kept.push_back(element);
        }
    }
    for (size_t p = 1; p < predicates.size(); ++p) {
        std::vector<Node *> next;
        for (size_t i = 0; i < kept.size(); ++i) {
            bool holds = false;
            if (quick[p].kind == QuickPredicate::Replay) {
                actions.setCursor(predicates[p]);
                holds = predicateHoldsAt(kept[i], byName, int(i + 1));
            } else {
                holds = quickHolds(quick[p], kept[i], byName, int(i + 1));
            }
            if (holds)
                next.push_back(kept[i]);
        }
        kept.swap(next);
    }
    if (childrenKnown) {
        out.addDistinctNodes(kept);
        return;
    }
    for (Node *element : kept)
        out.addNode(element);
}

// A chain through shared children goes on through each one's first parent,
// so the chains of many nodes run into each other: the walks of the step
// then meet each child once.
bool XPathProcessor::stepChildren(Node *node, NameTest &test, StepWalks *walks, std::vector<Node *> &out)
{
    if (node->ownChildElements(test, out))
        return true;
    if (!walks)
        return node->childElements(test, out);
    const QString *name = test.text();
    ChainGuard guard;
    WalkSpending spending;
    for (Node *c = name ? node->firstChildElement(*name) : node->firstChildElement();
         c && !guard.seenBefore(c) && walks->firstInChain(c); c = name ? c->nextSiblingElement(*name) : c->nextSiblingElement()) {
        spending.read();
        out.push_back(c);
    }
    spending.done(1);
    return false;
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

void XPathProcessor::addAxis(NodeSet &out, Node *r, int axis, const QString &name, NameTest &test,
                             StepWalks &walks)
{
    WorkBudget::spend(1);
    const bool any = !test.text();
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
        // An element's attributes are its own and its chain never repeats
        // one, so over distinct context nodes they are distinct.
        if (Node *element = r->toElement()) {
            if (!any) {
                out.addDistinct(element->attributeNamed(test), true);
                break;
            }
            for (Attribute *a = element->firstAttribute(); a; a = a->next())
                out.addDistinct(a, true);
        }
        break;
    case LK_ANCESTOR_OR_SELF:
        if (r->toElement() && !sameNode(r, rootNode))
            out.addNodeIfNamed(r, name);
        [[fallthrough]];
    case LK_ANCESTOR:
        for (Node *u = r->parent(); u && !sameNode(u, rootNode) && !guard.seenBefore(u); u = u->parent()) {
            WorkBudget::spend(1);
            out.addNodeIfNamed(u, name);
        }
        break;
    case LK_DESCENDANT_OR_SELF:
        if (r->toElement() && !sameNode(r, rootNode))
            out.addNodeIfNamed(r, name);
        [[fallthrough]];
    case LK_DESCENDANT:
        if (r->toElement())
            out.copyDescendants(r, any ? QString() : name, walks);
        break;
    case LK_FOLLOWING:
        out.copyFollowing(r, name, walks);
        break;
    case LK_FOLLOWING_SIBLING:
        for (Node *s = r->nextSiblingElement(); s && !guard.seenBefore(s); s = s->nextSiblingElement()) {
            WorkBudget::spend(1);
            out.addNodeIfNamed(s, name);
        }
        break;
    case LK_PARENT:
        out.addNodeIfNamed(r->parent(), name);
        break;
    case LK_PRECEDING:
        out.copyPreceding(r, name, walks);
        break;
    case LK_PRECEDING_SIBLING:
        for (Node *s = r->previousSibling(); s && !guard.seenBefore(s); s = s->previousSibling()) {
            WorkBudget::spend(1);
            if (s->type() == 1)
                out.addNodeIfNamed(s, name);
        }
        break;
    case LK_SELF:
        if (r->toElement() && !sameNode(r, rootNode))
            out.addNodeIfNamed(r, name);
        break;
    case LK_COMMENT:
    case LK_NODE:
    case LK_TEXT:
        for (Node *c = r->firstChild(); c && !guard.seenBefore(c); c = c->nextSibling()) {
            WorkBudget::spend(1);
            if (axis == LK_NODE || c->type() == (axis == LK_COMMENT ? 2 : 4))
                out.addNode(c);
        }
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
    bool found = false;
    const QString name = byName ? node->value() : QString();
    for (Node *c = byName ? p->firstChildElement(name) : p->firstChildElement(); c && !guard.seenBefore(c);
         c = byName ? c->nextSiblingElement(name) : c->nextSiblingElement()) {
        ++count;
        if (c->identity() == self) {
            found = true;
            break;
        }
    }
    WorkBudget::spend(unsigned(count));
    return found ? count : count + 1;
}

}  // namespace TinyXPath
