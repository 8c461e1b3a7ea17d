// TinyXPath: the console's XPath 1.0 engine over its item tree. It sees the
// items only through the Node and Attribute interfaces below, keeps no state
// between evaluations and depends on no XML library. The entries for the
// rest of the console are evaluateXPath and, where the window must go on
// while an evaluation runs, evaluateXPathInSlices.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

class DataItem;
class QObject;

namespace TinyXPath {

// ---------------------------------------------------------------------------
// Nodes and attributes

// What makes two wrappers the same node: the wrapped item, and for an
// attribute also its property index (nodes carry -1). The engine never
// compares wrapper addresses.
struct NodeKey {
    const void *item = nullptr;
    int index = -1;
    friend bool operator==(const NodeKey &a, const NodeKey &b) { return a.item == b.item && a.index == b.index; }
};
size_t qHash(const NodeKey &key, size_t seed = 0) noexcept;

// The common type under which a node set stores nodes and attributes.
class Base
{
public:
    Base() = default;
    virtual ~Base() = default;
    virtual NodeKey identity() const = 0;
};

class Attribute;

// A step's name test over many items; without a name it takes every item.
// The items of one kind share the text of their name, so each shared text
// is compared once: while the tree stands still (as it does during an
// evaluation), a text with the same characters at the same place as one
// compared before is that text.
class NameTest
{
public:
    explicit NameTest(const QString *name = nullptr) : name(name) {}

    const QString *text() const { return name; }
    bool matches(const QString &text)
    {
        if (!name)
            return true;
        const QChar *data = text.constData();
        const qsizetype size = text.size();
        for (const Seen &seen : recent)
            if (seen.data == data && seen.size == size)
                return seen.result;
        Seen &slot = recent[next++ % std::size(recent)];
        slot = Seen{data, size, text == *name};
        return slot.result;
    }

private:
    struct Seen {
        const QChar *data = nullptr;
        qsizetype size = -1;
        bool result = false;
    };
    const QString *name;
    Seen recent[4];
    unsigned next = 0;
};

class Node : public Base
{
public:
    Node() = default;

    virtual int type() = 0;  // 1 element, 2 comment, 4 text
    virtual QString value() = 0;
    virtual Node *toElement() = 0;
    virtual Node *toNode() = 0;
    virtual Node *getDocument() = 0;
    virtual Node *parent() = 0;
    virtual Node *firstChild() = 0;
    virtual Node *firstChild(const QString &name) = 0;
    virtual Node *firstChildElement() = 0;
    virtual Node *firstChildElement(const QString &name) = 0;
    virtual Node *lastChild() = 0;
    virtual Node *lastChild(const QString &name) = 0;
    virtual Node *nextSibling() = 0;
    virtual Node *nextSibling(const QString &name) = 0;
    virtual Node *nextSiblingElement() = 0;
    virtual Node *nextSiblingElement(const QString &name) = 0;
    virtual Node *previousSibling() = 0;
    virtual Node *previousSibling(const QString &name) = 0;
    virtual Node *previousSiblingElement() = 0;
    virtual Node *previousSiblingElement(const QString &name) = 0;
    virtual Attribute *firstAttribute() = 0;

    // The walks below read many children in one call. Each spends one unit
    // of the work budget (see WorkBudget) per child it reads, but for
    // elementChildCount and the attribute lookups, whose callers spend.
    //
    // Appends the element children that pass the name test, in the order
    // of the firstChild/nextSibling chain. Returns true when every child
    // has this node as its only parent: the children of distinct such
    // nodes are then distinct, and a child's sibling position is its place
    // in the list. The default walks the chain and returns false.
    virtual bool childElements(NameTest &name, std::vector<Node *> &out);
    // The same, but stops after limit children; true when every child it
    // looked at has this node as its only parent. A positional predicate
    // needs no name beyond the child it picks.
    virtual bool firstChildElements(NameTest &name, size_t limit, std::vector<Node *> &out);
    // The same where every child has this node as its only parent; false,
    // with nothing appended, where that is not so or not known. The
    // default does not know.
    virtual bool ownChildElements(NameTest &name, std::vector<Node *> &out);
    // For this node and then each element below it in document order,
    // appends its element children that pass the name test and, when ends
    // is given, the end in out of each node's non-empty run. Returns true
    // when every element below this node has its parent as its only
    // parent: then no child comes twice and a child's sibling position is
    // its place in its run. False otherwise, with out and ends unspecified.
    // The default walks childElements.
    virtual bool childrenBelow(NameTest &name, std::vector<Node *> &out, std::vector<size_t> *ends);
    // The n-th (from 1) element child that passes the name test, or null,
    // with what firstChildElements returns for the first n.
    virtual bool childElementAt(NameTest &name, size_t n, Node *&found);
    // The number of element children along the firstChildElement and
    // nextSiblingElement chain; own, when given, tells whether every child
    // has this node as its only parent (the default does not know).
    virtual int elementChildCount(bool *own = nullptr);
    // How many element children pass the name test, for count(): true
    // under what childElements returns true for, and only then is count
    // set. The default asks childElements.
    virtual bool countChildElements(NameTest &name, size_t &count);
    // How many elements below this node pass the name test (selected), and
    // how many elements are below it (visited), for count(): true only
    // when every element below has its parent as its only parent, so that
    // none comes twice. The default does not know.
    virtual bool countBelow(NameTest &name, size_t &selected, size_t &visited);
    // The attribute whose name passes the test (which has a name), or
    // null; an element never has two of one name.
    virtual Attribute *attributeNamed(NameTest &name);
    // The value of the attribute called name; false when there is none. An
    // element never has two attributes of one name.
    virtual bool attributeValue(const QString &name, QString &value);

    NodeKey identity() const override { return NodeKey{this, -1}; }
    // The wrapper of this node that lives as long as lifetime() is held;
    // the processor evaluates against it so that a result never points at
    // the caller's own wrapper.
    virtual Node *canonical() { return this; }
    // Keeps alive every wrapper that navigation from this node hands out.
    virtual std::shared_ptr<void> lifetime() const { return nullptr; }
};

class Attribute : public Base
{
public:
    Attribute() = default;

    virtual Attribute *next() = 0;
    virtual QString name() = 0;
    virtual QString value() = 0;

    NodeKey identity() const override { return NodeKey{this, 0}; }
};

// Sibling chains follow each item's first parent, so in a graph where an
// item hangs under several parents a chain can run in a circle. Brent's
// cycle finding stops it with no memory beyond one remembered key.
class ChainGuard
{
public:
    bool seenBefore(const Base *node)
    {
        const NodeKey key = node->identity();
        if (remembered && key == saved)
            return true;
        if (++steps == power) {
            saved = key;
            remembered = true;
            power *= 2;
            steps = 0;
        }
        return false;
    }

private:
    NodeKey saved;
    bool remembered = false;
    unsigned power = 1;
    unsigned steps = 0;
};

// What the walks of one step share, so that each item is visited at most
// once however the graph links it. Every visit walks the item's whole
// subtree, and a forward sibling chain is walked to its end or to an item
// visited before, from which on everything was walked already: a walk
// that meets a visited item along such a chain stops there. The following
// and preceding walks also remember the levels they climbed through,
// whose siblings and everything above are then done.
class StepWalks
{
public:
    // True the first time; the caller walks the node's subtree.
    bool firstVisit(const Base *node) { return insert(seen, node->identity()); }
    bool visited(const Base *node) const { return seen.contains(node->identity()); }
    // True the first time a walk along a sibling chain meets the node in
    // the step: the chain from a node on is the same whichever walk gets
    // there, so a walk that meets it again has nothing left to find.
    bool firstInChain(const Base *node) { return insert(chained, node->identity()); }

private:
    friend class NodeSet;
    static bool insert(QSet<NodeKey> &set, const NodeKey &key)
    {
        const qsizetype before = set.size();
        set.insert(key);
        return set.size() != before;
    }

    QSet<NodeKey> seen;
    QSet<NodeKey> chained;
    QSet<NodeKey> climbed;
    // Preceding walks: the nodes from which a sibling chain has been
    // walked backwards to its start.
    QSet<NodeKey> walkedBack;
};

// How much one evaluation may do: each item a walk reads, each candidate a
// step tests and each action replayed costs one. The evaluation running on
// this thread spends from its budget; past the limit it fails with an
// execution error like any other. The limit does not grow with the tree: a
// path whose work is linear in the tree spends a unit or two per item for
// each of its steps, so the default lets it answer over millions of items,
// while work that grows faster than the tree (a path repeated for every
// candidate) is stopped within a second or two of work. An evaluation run
// in slices (evaluateXPathInSlices) pauses each time a slice is spent.
class WorkBudget
{
public:
    static constexpr quint64 defaultLimit = 16'000'000;
    // A slice: about what the window may wait for between its events.
    static constexpr quint64 defaultSlice = 100'000;

    // Active on this thread until destroyed.
    explicit WorkBudget(quint64 limit = defaultLimit) : limit(limit), left(limit), window(limit), previous(active)
    {
        active = this;
    }
    ~WorkBudget() { active = previous; }
    WorkBudget(const WorkBudget &) = delete;
    WorkBudget &operator=(const WorkBudget &) = delete;

    // From now on pause is called each time another slice of units has
    // been spent; when it returns false the evaluation ends with
    // ErrorAbandoned.
    void setSlices(quint64 slice, std::function<bool()> pause);
    quint64 spent() const { return before + (window - left); }

    static void spend(quint64 units)
    {
        WorkBudget *budget = active;
        if (!budget)
            return;
        if (units <= budget->left)
            budget->left -= units;
        else
            budget->take(units);
    }

private:
    // At the end of the window: the limit, or a slice.
    void take(quint64 units);

    quint64 limit;
    // What may still be spent before take() is asked, of a window of
    // units that began when before had been spent.
    quint64 left;
    quint64 window;
    quint64 before = 0;
    quint64 slice = 0;
    std::function<bool()> pause;
    WorkBudget *previous;
    static inline thread_local WorkBudget *active = nullptr;
};

// A walk over a long list spends as it reads, a batch of items at a time,
// so that a slice of an evaluation can end within the walk: read() for each
// item, done() once at the end (also where the walk ends early), which
// spends what is left and whatever else the walk costs.
class WalkSpending
{
public:
    static constexpr quint64 batch = 4096;

    void read()
    {
        if (++pending == batch) {
            pending = 0;
            WorkBudget::spend(batch);
        }
    }
    void done(quint64 extra = 0)
    {
        const quint64 units = pending + extra;
        pending = 0;
        WorkBudget::spend(units);
    }

private:
    quint64 pending = 0;
};

class DomArena;
class DomDataItemAttr;

// A DataItem seen as an element: its object name is its name and value, its
// children are its children, its parent is its first parent and its
// attributes are its string properties in key order. Navigation hands out
// one wrapper per item, owned by an arena that the wrapper the caller made
// and every result of an evaluation share.
class DomDataItem : public Node
{
public:
    explicit DomDataItem(DataItem *item);
    ~DomDataItem() override;
    DomDataItem(const DomDataItem &) = delete;
    DomDataItem &operator=(const DomDataItem &) = delete;

    DataItem *dataItem() const { return item; }

    int type() override { return 1; }
    QString value() override;
    Node *toElement() override { return this; }
    Node *toNode() override { return this; }
    Node *getDocument() override { return this; }
    Node *parent() override;
    Node *firstChild() override;
    Node *firstChild(const QString &name) override;
    Node *firstChildElement() override { return firstChild(); }
    Node *firstChildElement(const QString &name) override { return firstChild(name); }
    Node *lastChild() override;
    Node *lastChild(const QString &name) override;
    Node *nextSibling() override;
    Node *nextSibling(const QString &name) override;
    Node *nextSiblingElement() override { return nextSibling(); }
    Node *nextSiblingElement(const QString &name) override { return nextSibling(name); }
    Node *previousSibling() override;
    Node *previousSibling(const QString &name) override;
    Node *previousSiblingElement() override { return previousSibling(); }
    Node *previousSiblingElement(const QString &name) override { return previousSibling(name); }
    Attribute *firstAttribute() override;
    bool childElements(NameTest &name, std::vector<Node *> &out) override;
    bool firstChildElements(NameTest &name, size_t limit, std::vector<Node *> &out) override;
    bool ownChildElements(NameTest &name, std::vector<Node *> &out) override;
    bool childrenBelow(NameTest &name, std::vector<Node *> &out, std::vector<size_t> *ends) override;
    bool countChildElements(NameTest &name, size_t &count) override;
    bool countBelow(NameTest &name, size_t &selected, size_t &visited) override;
    bool attributeValue(const QString &name, QString &value) override;
    Attribute *attributeNamed(NameTest &name) override;
    int elementChildCount(bool *own = nullptr) override;
    bool childElementAt(NameTest &name, size_t n, Node *&found) override;

    NodeKey identity() const override { return NodeKey{item, -1}; }
    Node *canonical() override;
    std::shared_ptr<void> lifetime() const override;

private:
    friend class DomArena;
    DomDataItem(DataItem *item, DomArena *arena);
    int indexInFirstParent() const;
    DomDataItem *parentWrapper();
    Node *sibling(int direction, const QString *name);
    DomDataItem *childWrapper(qsizetype index, DataItem *child);
    bool collectChildren(NameTest &name, size_t limit, std::vector<Node *> &out);
    bool collectOwnChildren(NameTest &name, size_t limit, std::vector<Node *> &out);

    DataItem *item;
    DomArena *arena;
    std::shared_ptr<DomArena> ownArena;  // set on the caller's wrapper only
    mutable int siblingHint = -1;
    // The wrapper of the first parent, once asked for.
    DomDataItem *parentSeen = nullptr;
    // The wrappers of the children by position, with the item each was
    // made for, checked against the item's child list at each use: they
    // save the arena's hash on walks that come back to the same items, and
    // the check reads no wrapper.
    std::vector<std::pair<DataItem *, DomDataItem *>> childWrappers;
    // The wrappers of the string properties by position.
    std::vector<DomDataItemAttr *> attributeWrappers;
};

// One string property of a DataItem, by its position in key order.
class DomDataItemAttr : public Attribute
{
public:
    DomDataItemAttr(DataItem *item, int index);
    ~DomDataItemAttr() override;
    DomDataItemAttr(const DomDataItemAttr &) = delete;
    DomDataItemAttr &operator=(const DomDataItemAttr &) = delete;

    DataItem *dataItem() const { return item; }

    Attribute *next() override;
    QString name() override;
    QString value() override;

    NodeKey identity() const override { return NodeKey{item, index}; }

private:
    friend class DomArena;
    DomDataItemAttr(DataItem *item, int index, DomArena *arena);

    DataItem *item;
    int index;
    DomArena *arena;
    std::shared_ptr<DomArena> ownArena;
};

// ---------------------------------------------------------------------------
// Exceptions: only XPathProcessor::compute catches them.

struct SyntaxError {
    QString message;
};
struct SyntaxOverflow {
};
struct ExecutionError {
    explicit ExecutionError(int code) : code(code) {}
    int code;
};
// A feature the engine does not implement.
struct ErrorNotYet : ExecutionError {
    ErrorNotYet() : ExecutionError(-2) {}
};

// ---------------------------------------------------------------------------
// Lexical kinds and tokens

using LexKind = int;
enum : LexKind {
    LK_NULL = 0, LK_NONE, LK_SPACE, LK_DIGIT, LK_BASE_CHAR, LK_EXTENDER, LK_SLASH, LK_AT, LK_DOT, LK_MINUS,
    LK_UNDER, LK_COLON, LK_SEMI_COLON, LK_DOUBLE_QUOTE, LK_SIMPLE_QUOTE, LK_DOLLAR, LK_OPENING_PARENTHESIS,
    LK_CLOSING_PARENTHESIS, LK_STAR, LK_PLUS, LK_COMMA, LK_LESS_THAN, LK_GREATER_THAN, LK_EQUAL,
    LK_OPENING_BRACKET, LK_CLOSING_BRACKET, LK_OR_CHARACTER, LK_EXCLAMATION,
    LK_NCNAME, LK_NUMBER, LK_LITERAL,
    LK_2_COLON, LK_2_SLASH, LK_2_DOT, LK_NOT_EQUAL, LK_LESS_EQUAL, LK_GREATER_EQUAL,
    LK_OR, LK_AND, LK_MOD, LK_DIV,
    LK_ANCESTOR, LK_ANCESTOR_OR_SELF, LK_ATTRIBUTE, LK_CHILD, LK_DESCENDANT, LK_DESCENDANT_OR_SELF,
    LK_FOLLOWING, LK_FOLLOWING_SIBLING, LK_NAMESPACE, LK_PARENT, LK_PRECEDING, LK_PRECEDING_SIBLING, LK_SELF,
    LK_PROCESSING_INSTRUCTION, LK_COMMENT, LK_NODE, LK_TEXT
};

QString kindName(LexKind kind);
// The class of one UTF-16 unit: Latin-1 units by the fixed table, every
// unit above it a name character.
LexKind characterClass(char16_t unit);
bool isAxisName(LexKind kind);
LexKind keywordKind(const QChar *text, int length, LexKind followingClass);

// The expression text, read one UTF-16 unit at a time; it ends at its first
// NUL.
class ByteStream
{
public:
    explicit ByteStream(const QString &text);
    virtual ~ByteStream() = default;
    ByteStream(const ByteStream &) = delete;
    ByteStream &operator=(const ByteStream &) = delete;

    char16_t peek() const { return *current; }
    char16_t peekAt(unsigned n) const { return n < remaining() ? current[n] : 0; }
    char16_t next();
    unsigned remaining() const { return unsigned(end - current); }
    const QChar *textBack(unsigned n) const { return reinterpret_cast<const QChar *>(current - (n - 1)); }

protected:
    unsigned length;
    std::unique_ptr<char16_t[]> buffer;
    const char16_t *current;
    const char16_t *end;
    bool more;
};

class XPathToken
{
public:
    XPathToken(LexKind kind, const QString &text) : kind(kind), text(text) {}
    LexKind getKind() const { return kind; }
    QString getText() const { return text; }
    XPathToken *getNext() const { return next; }
    XPathToken *getPrevious() const { return previous; }
    bool isReal() const { return kind != LK_NULL; }

private:
    friend class TokenList;
    LexKind kind;
    QString text;
    XPathToken *next = nullptr;
    XPathToken *previous = nullptr;
};

// A ring of tokens through a sentinel, with the cursor the decoder moves.
class TokenList
{
public:
    TokenList();
    virtual ~TokenList();
    TokenList(const TokenList &) = delete;
    TokenList &operator=(const TokenList &) = delete;

    void addToken(LexKind kind, const QChar *text, int length);
    void rewind() { current = step(first, 1); }
    XPathToken *lookAhead(int n) const { return current ? step(current, n) : nullptr; }
    void advance(int n)
    {
        if (current)
            current = step(current, n);
    }
    XPathToken *getCurrent() const { return current; }
    void setCurrent(XPathToken *token) { current = token; }
    void replaceCurrent(LexKind kind, const QString &text);
    void deleteCurrent();
    void deleteNext();
    void mergeTokens();

    XPathToken *firstToken() const { return step(first, 1); }
    XPathToken *lastToken() const { return last == first ? nullptr : last; }

protected:
    static XPathToken *step(XPathToken *token, int n);

    XPathToken *first;
    XPathToken *last;
    XPathToken *current = nullptr;
};

// ---------------------------------------------------------------------------
// Grammar decoder: a recursive-descent recogniser that reports each rule it
// recognises, after its sub-rules, as one action.

class TokenSyntaxDecoder : public TokenList
{
public:
    static constexpr unsigned maxRuleCalls = 10000;

    void decode();
    bool decodeRule(int rule, bool report);
    virtual void action(int rule, int subRule, int variable, const QString &literal) = 0;
    virtual int actionCount() = 0;

protected:
    unsigned ruleCalls = 0;

private:
    LexKind kindAt(int n) const;
    void report(bool on, int rule, int subRule, int variable = 0);
    void report(bool on, int rule, int subRule, int variable, const QString &literal);
    bool locationPath(bool report);
    bool absoluteLocationPath(bool report);
    bool relativeLocationPath(bool report);
    bool step(bool report);
    bool axisSpecifier(bool report);
    bool nodeTest(bool report);
    bool predicate(bool report);
    bool primaryExpr(bool report);
    bool functionCall(bool report);
    bool pathExpr(bool report);
    bool binaryLevel(int rule, bool report);
    bool unaryExpr(bool report);
    bool nameTest(bool report);
    bool qName(bool report);
};

class XpathStream;

class token_redef : public TokenSyntaxDecoder
{
public:
    explicit token_redef(XpathStream *stream) : stream(stream) {}
    void action(int rule, int subRule, int variable, const QString &literal) override;
    int actionCount() override;

private:
    XpathStream *stream;
};

class XpathStream : public ByteStream
{
public:
    explicit XpathStream(const QString &text);
    ~XpathStream() override;

    void lex();
    void decode();
    virtual void action(int rule, int subRule, int variable, const QString &literal) = 0;
    virtual int actionCount() = 0;

    token_redef &tokens() { return *decoder; }

private:
    std::unique_ptr<token_redef> decoder;
    bool openLiteral = false;
};

// ---------------------------------------------------------------------------
// Node sets: distinct members in order of addition until sorted.

class NodeSet
{
public:
    NodeSet() = default;

    bool contains(const Base *member) const;
    void addMember(Base *member, bool isAttribute);
    // For a member the caller knows is not in the set yet.
    void addDistinct(Base *member, bool isAttribute);
    // For nodes the caller knows are distinct and not in the set yet.
    void addDistinctNodes(std::span<Node *const> nodes);
    void reserve(qsizetype count)
    {
        members.reserve(count);
        flags.reserve(count);
    }
    void addNode(Node *node) { addMember(node, false); }
    void addAttribute(Attribute *attribute) { addMember(attribute, true); }
    void addNodeIfNamed(Node *node, const QString &name);
    void addAttributeIfNamed(Attribute *attribute, const QString &name);

    unsigned getNodeCount() const { return unsigned(members.size()); }
    Base *getBaseInSet(unsigned which) const { return which < getNodeCount() ? members.at(which) : nullptr; }
    Node *getNodeInSet(unsigned which) const
    {
        return which < getNodeCount() && !flags.at(which) ? static_cast<Node *>(members.at(which)) : nullptr;
    }
    Attribute *getAttributeInSet(unsigned which) const
    {
        return which < getNodeCount() && flags.at(which) ? static_cast<Attribute *>(members.at(which)) : nullptr;
    }
    bool is_attrib(unsigned which) const { return which < getNodeCount() && flags.at(which); }
    QString getMemberText(unsigned which) const;
    int getMemberInt(unsigned which) const;
    double getMemberDouble(unsigned which) const;
    QString textValue() const;

    void copyChildren(Node *node, const QString &name = QString());
    void copyDescendants(Node *node, const QString &name);
    void copyNodeAndBelow(Node *node, const QString &name = QString());
    void copySelfAndBelow(Node *self, Node *below);
    void copyFollowing(Node *node, const QString &name);
    void copyPreceding(Node *node, const QString &name);
    // The same walks for one of the context nodes of a step: what the
    // step's walks visited before is not walked again.
    void copyDescendants(Node *node, const QString &name, StepWalks &walks);
    void copyFollowing(Node *node, const QString &name, StepWalks &walks);
    void copyPreceding(Node *node, const QString &name, StepWalks &walks);

    void documentSort(Node *root);
    static int documentOrder(Node *from, Base *a, Base *b);
    void dump() const;

private:
    bool holds(const NodeKey &key) const;
    void walkBelow(Node *node, const QString &name, StepWalks &walks, bool cutAtVisited);

    QList<Base *> members;
    QList<bool> flags;
    // The keys of the first `keyed` members, brought up to date when a
    // large set is asked whether it holds a key.
    mutable QSet<NodeKey> keys;
    mutable qsizetype keyed = 0;
};

// ---------------------------------------------------------------------------
// Results

enum class ResultType : unsigned { Bool = 0, String = 1, Int = 2, Double = 3, NodeSet = 4, Invalid = 5 };

class ExpressionResult
{
public:
    explicit ExpressionResult(Node *base = nullptr);
    ExpressionResult(const ExpressionResult &other);
    ExpressionResult &operator=(const ExpressionResult &other);
    ~ExpressionResult();

    ResultType getType() const { return type; }
    void setBool(bool value);
    void setString(const QString &value);
    void setInt(int value);
    void setDouble(double value);
    void setNodeSet(const NodeSet &value);
    void setBase(Node *base);
    Node *getBase() const { return baseNode; }
    NodeSet &nodeSet() { return nodes; }
    const NodeSet &nodeSet() const { return nodes; }

    bool getBool() const;
    int getInt() const;
    double getDouble() const;
    // A node set is put into document order under the base node first.
    QString getString() const;

    static const QString &errorText();

private:
    QString stringValue;
    bool boolValue = false;
    int intValue = 0;
    double doubleValue = 0.0;
    mutable NodeSet nodes;
    Node *baseNode = nullptr;
    ResultType type = ResultType::Invalid;
    std::shared_ptr<void> keeper;  // the wrappers the node set points at
};

// A double as an int: truncated toward zero, NaN as 0, and beyond the
// 32-bit range the nearest 32-bit value.
int toIntClamped(double value);
// A text as QString::toInt reads it in base 10, 0 when it is no integer.
// plain, when given, tells whether the text was digits alone (so that it
// holds no "."), which are read without the general reading.
int textToInt(const QString &text, bool *plain = nullptr);

class ResultStack
{
public:
    ResultStack() = default;
    ~ResultStack() { clear(); }
    ResultStack(const ResultStack &) = delete;
    ResultStack &operator=(const ResultStack &) = delete;

    void setBaseNode(Node *base) { baseNode = base; }
    void push(const ExpressionResult &value);
    void pushBool(bool value);
    void pushInt(int value);
    void pushDouble(double value);
    void pushString(const QString &value);
    void pushNodeSet(const NodeSet &value);
    ExpressionResult &top();
    void pop();
    void pop(unsigned n);
    bool popBool();
    int popInt();
    QString popString();
    NodeSet popNodeSet();
    int topInt();
    ExpressionResult *peek(unsigned nb);
    void clear();
    unsigned getSize() const { return size; }

private:
    ExpressionResult &emplace();

    struct ResultStackElement {
        ExpressionResult value;
        ResultStackElement *below;
    };
    ResultStackElement *head = nullptr;
    unsigned size = 0;
    Node *baseNode = nullptr;
};

struct ActionRecord {
    int rule = 0;
    int subRule = 0;
    int variable = 0;
    QString literal;
};

class ActionStore
{
public:
    void add(int rule, int subRule, int variable, const QString &literal);
    int count() const { return int(records.size()); }
    int capacity() const { return allocated; }
    int cursor() const { return position; }
    void setCursor(int value) { position = value; }
    void decrement() { --position; }
    // ExecutionError(ErrorNoAction) outside the store.
    void get(int index, int &rule, int &subRule, int &variable, QString &literal) const;
    // The record itself; it stays where it is until the next add.
    const ActionRecord &at(int index) const;

private:
    std::vector<ActionRecord> records;
    int allocated = 0;
    int position = 0;
};

// Execution error codes that are not the rule executor's own.
enum : int {
    ErrorNoParent = 1,
    ErrorEmptyStackTop = 34,
    ErrorEmptyStackPop = 35,
    ErrorNoHead = 36,
    ErrorNoAction = 37,
    ErrorTooMuchWork = 41,
    ErrorAbandoned = 42
};

// ---------------------------------------------------------------------------
// The processor: lexes, decodes into the action store, then replays the
// actions from the last one backwards on a result stack.

class XPathProcessor : public XpathStream
{
public:
    XPathProcessor(Node *base, const QString &expression);
    ~XPathProcessor() override;

    ExpressionResult compute();
    QString computeString();
    int computeInt();
    double computeDouble();
    bool computeBool();
    int computeCount();
    int getErrorState() const { return errorState; }
    // The work compute() may do before it fails (see WorkBudget).
    void setWorkLimit(quint64 limit) { workLimit = limit; }
    // Has compute() call pause each time it has spent another slice of
    // work; the evaluation ends when pause returns false.
    void setSlices(quint64 slice, std::function<bool()> pause)
    {
        sliceUnits = slice;
        slicePause = std::move(pause);
    }
    // What the last compute() spent of its budget.
    quint64 workSpent() const { return spentWork; }

    void resultMember(unsigned index, Base *&member, bool &isAttribute) const;
    Node *resultNode(unsigned index) const;
    Attribute *resultAttribute(unsigned index) const;

    void action(int rule, int subRule, int variable, const QString &literal) override;
    int actionCount() override;
    void execute();
    void nextAction(int &rule, int &subRule, int &variable, QString &literal);
    // The next action, which must belong to rule (execution error 2).
    void nextActionOf(int rule, int &subRule, int &variable);
    void executeRule(int rule, bool skip);
    void setContext(Node *node, bool byName);
    // The position that numbers and position() compare with inside a
    // predicate after the first of its step; 0 means the sibling position.
    void setContextPosition(int position) { contextPosition = position; }
    int getContextPosition() const { return contextPosition; }

    void pushBool(bool value) { stack.pushBool(value); }
    void pushInt(int value) { stack.pushInt(value); }
    void pushDouble(double value) { stack.pushDouble(value); }
    void pushString(const QString &value) { stack.pushString(value); }
    void pushNodeSet(const NodeSet &value) { stack.pushNodeSet(value); }
    bool popBool() { return stack.popBool(); }
    int popInt() { return stack.popInt(); }
    QString popString() { return stack.popString(); }
    NodeSet popNodeSet() { return stack.popNodeSet(); }
    Node *getContextNode() const { return contextNode; }
    bool getContextByName() const { return contextByName; }

    ActionStore &actionStore() { return actions; }
    ResultStack &resultStack() { return stack; }

    // Location paths, steps and predicates.
    void evaluateLocationPath(int entryCount, bool evaluate, bool fromAnywhere);
    void evaluateRelativePath(int entryCount);
    void evaluateStep(int *startCode);
    bool predicateHolds(Node *node, bool byName);
    bool predicateHoldsAt(Node *node, bool byName, int position);
    int siblingPosition(Node *node, bool byName);

    // The function library.
    void callFunction(const QString &name, unsigned argumentCount, ExpressionResult **arguments);

    // Operators; the two-operand ones get {left, right}.
    void opOr(ExpressionResult **operands);
    void opAnd(ExpressionResult **operands);
    void opEqual(ExpressionResult **operands);
    void opNotEqual(ExpressionResult **operands);
    void opRelational(ExpressionResult **operands, int subRule);
    void opPlus(ExpressionResult **operands);
    void opMinus(ExpressionResult **operands);
    void opMultiplicative(ExpressionResult **operands, int subRule);
    void opUnaryMinus();
    void opUnion(const NodeSet &first, const NodeSet &second);

private:
    using BinaryOperator = void (XPathProcessor::*)(ExpressionResult **, int);
    void executeBinary(int rightRule, int leftRule, bool skip, int errorCode, BinaryOperator op, int subRule);
    void executeFunctionCall(int subRule, int variable, bool skip);
    bool countOfPath() const;
    void executeUnion(bool skip);
    void executeUnary(bool skip);
    void pushNumberLiteral(const QString &text);
    void walkPath(int j, int startCode, int entryCount);
    void expandToDescendants();
    void addAxis(NodeSet &out, Node *r, int axis, const QString &name, NameTest &test, StepWalks &walks);
    bool stepChildren(Node *node, NameTest &test, StepWalks *walks, std::vector<Node *> &out);
    bool countStep(const NodeSet &context, int start, int axis, const QString &name, NameTest &test,
                   qint64 &count);
    struct QuickPredicate;
    struct PredicateTerm;
    struct PredicateReader;
    struct TermValue;
    bool quickPredicate(int at, QuickPredicate &quick);
    bool quickShape(int at, QuickPredicate &quick);
    bool compilePredicate(int at, QuickPredicate &quick);
    bool quickHolds(const QuickPredicate &quick, Node *node, bool byName, int position);
    TermValue evaluateTerm(PredicateTerm &term, Node *node, bool byName, int position);
    // opEqual of two values neither of which is a node set.
    static bool valuesEqual(const ExpressionResult &left, const ExpressionResult &right);
    int lastOf(Node *node);
    // The comparison of opRelational (sub-rule 49 to 52) of two values.
    static bool relationHolds(const ExpressionResult &left, const ExpressionResult &right, int subRule);
    void filter(std::span<Node *const> candidates, bool childrenKnown, const std::vector<int> &predicates,
                const std::vector<QuickPredicate> &quick, bool byName, NodeSet &out);
    static bool knownAxis(int axis);
    void functionLast();
    void functionName(unsigned argumentCount, ExpressionResult **arguments);
    void functionSum(const NodeSet &set);
    void setResult(const ExpressionResult &value);
    void callOr(ExpressionResult **operands, int) { opOr(operands); }
    void callAnd(ExpressionResult **operands, int) { opAnd(operands); }
    void callEquality(ExpressionResult **operands, int subRule);
    void callAdditive(ExpressionResult **operands, int subRule);

    int errorState = 0;
    ResultStack stack;
    ActionStore actions;
    Node *contextNode = nullptr;
    ExpressionResult result;
    bool contextByName = false;
    int contextPosition = 0;
    // count() of a location path: the path's evaluation takes the request
    // and hands it to its last step, which may count what it selects
    // instead of collecting it; counted is then its number, else -1.
    bool countRequested = false;
    bool countLastStep = false;
    qint64 counted = -1;
    Node *baseNode = nullptr;
    Node *rootNode = nullptr;
    std::shared_ptr<void> keeper;
    // The parent whose element children lastOf counted last, and their
    // number.
    NodeKey lastParent;
    int lastCount = 0;
    quint64 workLimit = WorkBudget::defaultLimit;
    quint64 sliceUnits = 0;
    std::function<bool()> slicePause;
    quint64 spentWork = 0;
};

// Evaluates expression against base. Never throws: every failure gives an
// Invalid result whose text is "!!!ERROR!!!".
ExpressionResult evaluateXPath(Node *base, const QString &expression);

// Evaluates expression against the DomDataItem of base as evaluateXPath
// does, but holds the calling thread (the GUI thread, whose items base and
// the tree below it are) for no more than a slice of work at a time. The
// evaluation runs on a thread of its own while the caller waits for each
// slice, and the caller's event loop runs between slices: only one of the
// two touches the tree at any time. A tree that changed between two slices
// (DataItem::changesOnThisThread) may hold items the walk half done would
// still meet, so the evaluation then starts again, within what is left of
// its budget; it fails once base is gone.
//
// done gets the result on the calling thread: at once when the evaluation
// ends within its first slice and no earlier one is still running (they
// run one after another, in the order started), else from the event loop
// once it has ended, while the tree is as the evaluation saw it. done is
// never called once receiver is gone, nor for an evaluation that a later
// one for the same receiver has replaced.
void evaluateXPathInSlices(DataItem *base, const QString &expression, QObject *receiver,
                           std::function<void(const ExpressionResult &)> done,
                           quint64 slice = WorkBudget::defaultSlice, quint64 limit = WorkBudget::defaultLimit);

}  // namespace TinyXPath
