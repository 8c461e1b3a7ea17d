// Location paths, axes, predicates, the function library and the operators
// over a small item tree, as tables of (expression, type, text). Node sets
// are written as their members in the order the result holds them: an item
// by its id property (or its name when it has none), an attribute as
// "@name=value".
#include <gtest/gtest.h>

#include "qtapps/qvconsole/xpath/xpath_support.h"

#include <QStringList>

#include <climits>

using namespace TinyXPath;
using xpathtest::ItemTree;

namespace {

// doc
//   root            id=r
//     group         id=g1
//       item        id=1 kind=t n=1
//       item        id=2 kind=u n=2
//       note        id=n1
//     group         id=g2
//       item        id=3 kind=t n=3
//       item        id=4 kind=t n=2.5
struct SmallTree {
    SmallTree()
    {
        root = tree.add(tree.root, "root", {{"id", "r"}});
        DataItem *g1 = tree.add(root, "group", {{"id", "g1"}});
        tree.add(g1, "item", {{"id", "1"}, {"kind", "t"}, {"n", "1"}});
        tree.add(g1, "item", {{"id", "2"}, {"kind", "u"}, {"n", "2"}});
        tree.add(g1, "note", {{"id", "n1"}});
        DataItem *g2 = tree.add(root, "group", {{"id", "g2"}});
        tree.add(g2, "item", {{"id", "3"}, {"kind", "t"}, {"n", "3"}});
        tree.add(g2, "item", {{"id", "4"}, {"kind", "t"}, {"n", "2.5"}});
    }
    ItemTree tree{QStringLiteral("doc")};
    DataItem *root = nullptr;
};

// The small tree with item 2 also under g2, between 3 and 4, and item 3
// also below item 1; unlinked again before the tree goes.
struct SharedTree : SmallTree {
    SharedTree() : g1(root->child(0)), g2(root->child(1))
    {
        g2->insertChild(g1->child(1), 1);
        g1->child(0)->appendChild(g2->child(0));
    }
    ~SharedTree()
    {
        g1->child(0)->removeChild(g2->child(0));
        g2->removeChild(g1->child(1));
    }
    DataItem *g1;
    DataItem *g2;
};

QString label(const NodeSet &set, unsigned i)
{
    if (set.is_attrib(i)) {
        Attribute *a = set.getAttributeInSet(i);
        return QLatin1Char('@') + a->name() + QLatin1Char('=') + a->value();
    }
    DataItem *item = static_cast<DomDataItem *>(set.getNodeInSet(i))->dataItem();
    const QString id = item->property(QStringLiteral("id"));
    return id.isEmpty() ? item->objectName() : id;
}

QString members(const ExpressionResult &r)
{
    QStringList out;
    for (unsigned i = 0; i < r.nodeSet().getNodeCount(); ++i)
        out << label(r.nodeSet(), i);
    return out.join(QLatin1Char(','));
}

struct Case {
    const char *expression;
    ResultType type;
    const char *text;  // members for a node set, else getString
    int state = 0;
};

void checkCases(Node *base, std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.expression);
        XPathProcessor p(base, text);
        const ExpressionResult r = p.compute();
        EXPECT_EQ(p.getErrorState(), c.state) << c.expression;
        EXPECT_EQ(int(r.getType()), int(c.type)) << c.expression;
        const QString got = r.getType() == ResultType::NodeSet ? members(r) : r.getString();
        EXPECT_EQ(got.toStdString(), c.text) << c.expression;
    }
}

constexpr ResultType Set = ResultType::NodeSet;
constexpr ResultType Int = ResultType::Int;
constexpr ResultType Dbl = ResultType::Double;
constexpr ResultType Str = ResultType::String;
constexpr ResultType Bool = ResultType::Bool;
constexpr ResultType Bad = ResultType::Invalid;

// Each pair's two expressions select the same members in the same order
// on every tree.
template <std::size_t N>
void expectSameMembers(std::initializer_list<SmallTree *> trees, const char *const (&pairs)[N][2])
{
    for (SmallTree *t : trees) {
        DomDataItem base(t->root);
        for (const auto &pair : pairs) {
            const ExpressionResult quick = evaluateXPath(&base, QString::fromLatin1(pair[0]));
            const ExpressionResult replayed = evaluateXPath(&base, QString::fromLatin1(pair[1]));
            ASSERT_EQ(quick.getType(), Set) << pair[0];
            ASSERT_EQ(replayed.getType(), Set) << pair[1];
            EXPECT_EQ(members(quick).toStdString(), members(replayed).toStdString()) << pair[0];
        }
    }
}

TEST(XPathPaths, AbsoluteRelativeAndAnywhere)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"/root", Set, "r"},
        {"/group", Set, ""},
        {"/*", Set, "r"},
        {"/", Bad, "!!!ERROR!!!", 4},
        {"/root/group/item", Set, "1,2,3,4"},
        {"group", Set, "g1,g2"},
        {"*", Set, "g1,g2"},
        {"group/*", Set, "1,2,n1,3,4"},
        {"group/item/@n", Set, "@n=1,@n=2,@n=3,@n=2.5"},
        {"//item", Set, "1,2,3,4"},
        {"//root", Set, "r"},
        {"//@id", Set, "@id=r,@id=g1,@id=1,@id=2,@id=n1,@id=g2,@id=3,@id=4"},
        // "//" inside a path reaches every level below, not only children.
        {"/root//item", Set, "1,2,3,4"},
        {"//group//@kind", Set, "@kind=t,@kind=u,@kind=t,@kind=t"},
        {"/root//item[1]", Set, "1,3"},
        {"@*", Set, "@id=r"},
        {"group/item[2]/@*", Set, "@id=2,@kind=u,@n=2,@id=4,@kind=t,@n=2.5"},
        {"@id[1]", Set, ""},
        {"group/text()", Set, ""},
        {"text()", Str, ""},
        // At the start of a path node() is a function call, which fails.
        {"node()", Bad, "!!!ERROR!!!", 3},
        {"child::node()", Set, "g1,g2"},
        {"ancestor::node()", Set, "g1,g2"},
    });
}

TEST(XPathPaths, AxesAndTheirOrder)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"ancestor::*", Set, ""},
        {"ancestor-or-self::*", Set, "r"},
        {"parent::*", Set, "doc"},
        {"parent::doc", Set, "doc"},
        {"self::root", Set, "r"},
        {"self::group", Set, ""},
        {"/self::*", Set, ""},
        {"child::group", Set, "g1,g2"},
        {"attribute::id", Set, "@id=r"},
        {"descendant::item", Set, "1,2,3,4"},
        {"descendant-or-self::*", Set, "r,g1,1,2,n1,g2,3,4"},
        {"//item[@id='4']/ancestor::*", Set, "g2,r"},
        {"//item[@id='4']/ancestor-or-self::*", Set, "4,g2,r"},
        {"//note/preceding-sibling::*", Set, "2,1"},
        {"//item[@id='1']/following-sibling::*", Set, "2,n1"},
        {"//item[@id='2']/following::*", Set, "n1,g2,3,4"},
        {"//item[@id='2']/following::item", Set, "3,4"},
        {"//item[@id='3']/preceding::*", Set, "g1,1,2,n1"},
        {"//item[@id='3']/preceding::item", Set, "1,2"},
        {"//item/parent::*", Set, "g1,g2"},
        // Two context nodes yield their members one after the other.
        {"group/item[1]/following-sibling::*", Set, "2,n1,4"},
        {"namespace::*", Bad, "!!!ERROR!!!", 3},
        {"group/processing-instruction()", Bad, "!!!ERROR!!!", 3},
        {"a:*", Bad, "!!!ERROR!!!", 3},
        {".", Bad, "!!!ERROR!!!", 3},
    });
}

TEST(XPathPaths, Predicates)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"group[2]", Set, "g2"},
        {"group/item[2]", Set, "2,4"},
        {"group/*[3]", Set, "n1"},
        {"group/item[0]", Set, ""},
        {"group/item[1.5]", Set, "1,3"},
        {"group/item[position() = 2]", Set, "2,4"},
        {"group/*[position() = 3]", Set, "n1"},
        {"group/item[@kind = 't']", Set, "1,3,4"},
        // The text 2.5 has the integer value 0.
        {"group/item[@n > 1]", Set, "2,3"},
        {"group/item[@n = 2]", Set, "2"},
        {"group[item/@kind = 'u']", Set, "g1"},
        {"group[item[@kind = 'u']]", Set, "g1"},
        {"group[count(item) = 2]/@id", Set, "@id=g1,@id=g2"},
        {"group[not(note)]", Set, "g2"},
        {"group/*[name() != 'item']", Set, "n1"},
        // Later predicates count among the candidates the earlier ones kept,
        // per context node.
        {"group/item[@kind = 't'][2]", Set, "4"},
        {"group/item[@kind = 't'][1]", Set, "1,3"},
        {"group/item[@kind = 't'][position() = 1]", Set, "1,3"},
        {"group/*[@kind][2]", Set, "2,4"},
        // last() counts every element child; positions count by name.
        {"group/item[last()]", Set, "4"},
        {"group/*[last()]", Set, "n1,4"},
        // Positions are sibling positions whatever the axis.
        {"//note/preceding-sibling::item[1]", Set, "1"},
        {"//item[@id='4']/ancestor::*[1]", Set, "r"},
        // The context comes back after a predicate: the left operand is
        // evaluated after the right one.
        {"count(group) + count(group/item[1])", Int, "4"},
        {"(name() = 'root' and group[2]) and position() = 1", Bool, "true"},
        {"parent::*[1]", Set, "doc"},
        {"parent::*[last()]", Set, "doc"},
    });
}

// Numbers, child names, attribute comparisons and position() compared with
// a number are tested without replaying the predicate; in brackets the same
// predicate is replayed. Both must select the same members in the same
// order, also where an item hangs under two parents and the sibling chains
// leave a parent's child list. A leading "//" walks the tree once;
// descendant-or-self takes the general way.
TEST(XPathPaths, PredicateShortcutsAgreeWithTheReplay)
{
    SmallTree plain;
    SmallTree nested;
    DataItem *inner = nested.tree.add(nested.root->child(0)->child(0), "item", {{"id", "5"}, {"kind", "t"}});
    nested.tree.add(inner, "item", {{"id", "6"}, {"kind", "u"}});
    nested.tree.add(nested.root->child(0)->child(2), "group", {{"id", "g3"}});
    SharedTree shared;
    const char *const pairs[][2] = {
        {"group/item[2]", "group/item[(2)]"},
        {"group/*[3]", "group/*[(3)]"},
        {"//item[1]", "//item[(1)]"},
        {"//*[2]", "//*[(2)]"},
        {"group/item[1.5]", "group/item[(1.5)]"},
        {"group/item[0]", "group/item[(0)]"},
        {"group/item[@kind = 't']", "group/item[(@kind = 't')]"},
        {"//item['u' != @kind]", "//item[('u' != @kind)]"},
        {"group/item[@n = 2]", "group/item[(@n = 2)]"},
        {"group/item[@n = 2.5]", "group/item[(@n = 2.5)]"},
        {"group/item[@none != 'x']", "group/item[(@none != 'x')]"},
        {"group[item]", "group[(item)]"},
        {"//*[item]", "//*[(item)]"},
        {"//item[@kind = 't'][2]", "//item[(@kind = 't')][(2)]"},
        {"//item[2][@kind = 't']", "//item[(2)][(@kind = 't')]"},
        {"group/item/following-sibling::*[1]", "group/item/following-sibling::*[(1)]"},
        {"//item/@id", "//item/attribute::id"},
        {"//item", "descendant-or-self::*/item"},
        {"//*[@kind]", "descendant-or-self::*/*[@kind]"},
        {"//item[2]", "descendant-or-self::*/item[2]"},
        {"//item[@kind = 't'][1]", "descendant-or-self::*/item[@kind = 't'][1]"},
        {"//group[item]", "descendant-or-self::*/group[item]"},
        {"//item/@kind", "descendant-or-self::*/item/@kind"},
        {"/root/group/item[2]/@id", "/root/group/item[(2)]/@id"},
        {"group/item[3]", "group/item[(3)]"},
        {"group/*[2]/@n", "group/*[(2)]/@n"},
        {"group/item[position() = 2]", "group/item[(position() = 2)]"},
        {"//item[position() != 1]", "//item[(position() != 1)]"},
        {"group/*[2 = position()]", "group/*[(2 = position())]"},
        {"group/item[position() = 1.5]", "group/item[(position() = 1.5)]"},
        {"//item[@kind = 't'][position() = 2]", "//item[@kind = 't'][(position() = 2)]"},
        {"group/item/following-sibling::*[position() = 1]", "group/item/following-sibling::*[(position() = 1)]"},
        {"//item[(position() = 2)]", "descendant-or-self::*/item[(position() = 2)]"},
    };
    expectSameMembers({&plain, &nested, &shared}, pairs);
    // g2's chain runs 3, 2, note: item 2 is the second item of both
    // groups, and item 4 is not reached.
    DomDataItem base(shared.root);
    checkCases(&base, {
        {"group/item[2]", Set, "2"},
        {"group/item[@kind = 't']", Set, "1,3"},
        {"//*[item]", Set, "g1,g2,1"},
    });
}

// last() and position() compared with a number by <, >, <= or >= are
// tested without replaying the predicate too: in brackets the same
// predicate replayed, on a plain tree and where items hang under two
// parents.
TEST(XPathPaths, PositionalShortcutsAgreeWithTheReplay)
{
    SmallTree plain;
    SharedTree shared;
    const char *const pairs[][2] = {
        {"group/item[last()]", "group/item[(last())]"},
        {"group/*[last()]", "group/*[(last())]"},
        {"//item[last()]", "//item[(last())]"},
        {"group/item[@kind = 't'][last()]", "group/item[@kind = 't'][(last())]"},
        {"group/*[position() < 3]", "group/*[(position() < 3)]"},
        {"//item[position() > 1]", "//item[(position() > 1)]"},
        {"group/*[position() <= 2.5]", "group/*[(position() <= 2.5)]"},
        {"group/*[2 >= position()]", "group/*[(2 >= position())]"},
        {"group/*[1 < position()]/@id", "group/*[(1 < position())]/@id"},
        {"//*[position() > 1][position() < 2]", "//*[(position() > 1)][(position() < 2)]"},
        {"group/item/following-sibling::*[position() < 2]", "group/item/following-sibling::*[(position() < 2)]"},
    };
    expectSameMembers({&plain, &shared}, pairs);
    DomDataItem base(plain.root);
    checkCases(&base, {
        // last() counts every element child, whatever the step's name.
        {"group/item[last()]", Set, "4"},
        {"group/*[last()]", Set, "n1,4"},
        {"group/*[position() < 3]", Set, "1,2,3,4"},
        {"group/*[position() >= 2.5]", Set, "n1"},
    });
}

// Predicates of comparisons, "or", "and" and the functions on a candidate's
// attributes, children, name and position are read once and tested
// without the replay; in brackets the same predicate replayed. Both must
// select the same members, also where items hang under two parents.
TEST(XPathPaths, PredicateTermsAgreeWithTheReplay)
{
    SmallTree plain;
    SmallTree nested;
    DataItem *inner = nested.tree.add(nested.root->child(0)->child(0), "item", {{"id", "5"}, {"kind", "t"}});
    nested.tree.add(inner, "item", {{"id", "6"}, {"kind", "u"}, {"n", "7"}});
    SharedTree shared;
    const char *const pairs[][2] = {
        {"group/item[@kind = 't' or @n = 2]", "group/item[(@kind = 't' or @n = 2)]"},
        {"group/item[@n > 1 and @kind = 't']", "group/item[(@n > 1 and @kind = 't')]"},
        {"//item[@n = 1 or @n = 3 or @kind = 'u']", "//item[(@n = 1 or @n = 3 or @kind = 'u')]"},
        {"//item[not(@kind = 't')]", "//item[(not(@kind = 't'))]"},
        {"//*[not(@kind)]", "//*[(not(@kind))]"},
        {"//item[@n >= 2.5]", "//item[(@n >= 2.5)]"},
        {"//item[2 < @n]", "//item[(2 < @n)]"},
        {"//item[@n <= '2']", "//item[(@n <= '2')]"},
        {"//item[@kind != 'x' and @n = 2.5]", "//item[(@kind != 'x' and @n = 2.5)]"},
        {"//item[@kind = true()]", "//item[(@kind = true())]"},
        {"//item[false() = @n]", "//item[(false() = @n)]"},
        {"//item[starts-with(@id, '1') or contains(@kind, 'u')]", "//item[(starts-with(@id, '1') or contains(@kind, 'u'))]"},
        {"//*[string-length(@id) = 2]", "//*[(string-length(@id) = 2)]"},
        {"//item[string-length(@kind)]", "//item[(string-length(@kind))]"},
        {"//group[count(item) = 2]", "//group[(count(item) = 2)]"},
        {"//*[count(*) > 1]", "//*[(count(*) > 1)]"},
        {"//*[count(child::item) = 0]", "//*[(count(child::item) = 0)]"},
        {"group/*[count(@kind)]", "group/*[(count(@kind))]"},
        {"//*[item and @id]", "//*[(item and @id)]"},
        {"//*[* or @n]", "//*[(* or @n)]"},
        {"//*[not(item)]", "//*[(not(item))]"},
        {"group/item[position() = last()]", "group/item[(position() = last())]"},
        {"group/*[name() = 'note' or position() = 1]", "group/*[(name() = 'note' or position() = 1)]"},
        {"//item[name() = 'item' and position() > 1]", "//item[(name() = 'item' and position() > 1)]"},
        {"//item[true() and not(false())]", "//item[(true() and not(false()))]"},
        {"//item[@kind = 't'][not(@n = 1)]", "//item[@kind = 't'][(not(@n = 1))]"},
        {"//item[not(@kind = 't')][position() = 1 or @n = 2]", "//item[not(@kind = 't')][(position() = 1 or @n = 2)]"},
        {"group/item/following-sibling::*[@kind = 'u' or not(@kind)]",
         "group/item/following-sibling::*[(@kind = 'u' or not(@kind))]"},
        {"//*[child::item or attribute::kind = 'u']", "//*[(child::item or attribute::kind = 'u')]"},
    };
    expectSameMembers({&plain, &nested, &shared}, pairs);
    DomDataItem base(plain.root);
    checkCases(&base, {
        {"group/item[@kind = 't' or @n = 2]", Set, "1,2,3,4"},
        // The text 2.5 has the integer value 0.
        {"group/item[@n > 1 and @kind = 't']", Set, "3"},
        {"group[count(item) = 2]", Set, "g1,g2"},
        // A number compares with the position.
        {"group/*[count(@kind)]", Set, "1,3"},
        {"group/*[name() = 'note' or position() = 2]", Set, "2,n1,4"},
        // Two node sets compared fail, read once or replayed.
        {"group/item[@n = @id]", Bad, "!!!ERROR!!!", 3},
        {"group/item[(@n = @id)]", Bad, "!!!ERROR!!!", 3},
    });
}

TEST(XPathFunctions, Results)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"ceiling(2.5)", Int, "3"},
        {"ceiling(-2.5)", Int, "-2"},
        {"floor(-2.5)", Int, "-3"},
        {"floor(2)", Int, "2"},
        {"ceiling('2.5')", Int, "0"},
        {"ceiling(true())", Int, "1"},
        {"floor(group)", Int, "0"},
        {"floor(10000000000.5)", Int, "2147483647"},
        {"ceiling(-10000000000.5)", Int, "-2147483648"},
        {"concat('a')", Str, "a"},
        {"concat('a', 'b', 'c')", Str, "abc"},
        {"concat('a', 1, true(), 2.5)", Str, "a1true2.5"},
        {"concat(group)", Str, "group"},
        {"contains('abc', 'b')", Bool, "true"},
        {"contains('abc', '')", Bool, "true"},
        {"contains('abc', 'B')", Bool, "false"},
        {"count(group)", Int, "2"},
        {"count(1)", Int, "0"},
        {"count(group, 1)", Int, "2"},
        {"count(//@*)", Int, "16"},
        {"false()", Bool, "false"},
        {"true()", Bool, "true"},
        {"last()", Int, "1"},
        {"position()", Int, "1"},
        {"name()", Str, "root"},
        {"name(group)", Str, "group"},
        {"name(@id)", Str, "id"},
        {"name(nothing)", Str, ""},
        {"name('x')", Str, ""},
        {"name(1)", Str, ""},
        {"normalize-space('  a  b  ')", Str, "a  b"},
        {"not(0)", Bool, "true"},
        {"not(group)", Bool, "false"},
        {"starts-with('abc', 'ab')", Bool, "true"},
        {"starts-with('abc', 'b')", Bool, "false"},
        {"string-length('abc')", Int, "3"},
        {"string-length('')", Int, "0"},
        {"substring('12345', 1, 2)", Str, "23"},
        {"substring('12345', 5)", Str, ""},
        {"substring('12345', 0)", Str, "12345"},
        {"substring('12345', 1.9, 2)", Str, "23"},
        {"sum(group/item/@n)", Dbl, "8.5"},
        {"sum(group[1]/item/@n)", Int, "3"},
        // A text that is no number counts 0.
        {"sum(group/*/@id)", Int, "10"},
        {"sum(nothing)", Int, "0"},
        {"translate('abcabc', 'ab', 'A')", Str, "AcAc"},
        {"translate(name(), 'o', '0')", Str, "r00t"},
        {"Count(group)", Bad, "!!!ERROR!!!", 3},
        {"comment()", Bad, "!!!ERROR!!!", 3},
        {"child::node()[1]", Set, "g1"},
    });
}

// The codes of the functions themselves, before the call's own code
// replaces them.
TEST(XPathFunctions, ArgumentErrors)
{
    SmallTree t;
    DomDataItem base(t.root);
    XPathProcessor p(&base, QStringLiteral("1"));
    p.compute();
    ExpressionResult text;
    text.setString(QStringLiteral("x"));
    ExpressionResult *one[] = {&text};
    ExpressionResult *two[] = {&text, &text};
    ExpressionResult *three[] = {&text, &text, &text};
    ExpressionResult *four[] = {&text, &text, &text, &text};
    ExpressionResult *const *byCount[] = {nullptr, one, two, three, four};
    const struct {
        const char *name;
        unsigned count;
        int code;
    } cases[] = {
        {"ceiling", 0, 14},        {"ceiling", 2, 14},      {"concat", 0, 15},     {"contains", 1, 16},
        {"contains", 3, 16},       {"count", 0, 17},        {"false", 1, 18},      {"floor", 0, 19},
        {"last", 1, 20},           {"name", 2, 22},         {"normalize-space", 0, 23},
        {"not", 2, 24},            {"position", 1, 25},     {"starts-with", 1, 27},
        {"string-length", 2, 28},  {"substring", 1, 29},    {"substring", 4, 29},  {"sum", 0, 30},
        {"sum", 2, 30},            {"sum", 1, 31},          {"text", 1, 38},       {"translate", 2, 40},
        {"true", 1, 32},           {"Ceiling", 1, 13},      {"node", 0, 13},       {"string", 1, 13},
    };
    for (const auto &c : cases) {
        p.setContext(&base, false);
        const unsigned before = p.resultStack().getSize();
        try {
            p.callFunction(QString::fromLatin1(c.name), c.count, const_cast<ExpressionResult **>(byCount[c.count]));
            ADD_FAILURE() << c.name << "/" << c.count << " did not fail";
        } catch (const ExecutionError &e) {
            EXPECT_EQ(e.code, c.code) << c.name << "/" << c.count;
        }
        EXPECT_EQ(p.resultStack().getSize(), before) << c.name << " pushed a value";
    }
    // Without a context node.
    p.setContext(nullptr, false);
    for (const auto &[name, code] : {std::pair{"last", 21}, {"name", 22}, {"position", 26}, {"text", 39}}) {
        try {
            p.callFunction(QString::fromLatin1(name), 0, nullptr);
            ADD_FAILURE() << name;
        } catch (const ExecutionError &e) {
            EXPECT_EQ(e.code, code) << name;
        }
    }
}

TEST(XPathOperators, Arithmetic)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"1 + 2", Int, "3"},
        {"1 - 2 - 3", Int, "-4"},
        {"7 - 2", Int, "5"},
        {"6 div 3", Dbl, "2"},
        {"2 * 3", Int, "6"},
        {"2 * 1.5", Dbl, "3"},
        {"7 mod 3", Int, "1"},
        {"-7 mod 3", Int, "-1"},
        {"7 mod -3", Int, "1"},
        {"7.5 mod 2", Dbl, "1"},
        {"'7.5' mod 2.0", Dbl, "1"},
        {"7 mod 0", Bad, "!!!ERROR!!!", 3},
        {"7 mod 0.5", Bad, "!!!ERROR!!!", 3},
        {"1 div 0", Bad, "!!!ERROR!!!", 3},
        {"1 div 0.0000009", Bad, "!!!ERROR!!!", 3},
        {"1 div 0.000001", Dbl, "1e+06"},
        {"'1.5' + 1", Int, "1"},
        {"1.5 + '1'", Dbl, "2.5"},
        {"-2", Int, "-2"},
        {"-2.0", Dbl, "-2"},
        {"-0.0", Dbl, "0"},
        {"-'abc'", Int, "0"},
        {"- -2", Int, "2"},
        {"-(1 + 2)", Int, "-3"},
        {"1 + 2 * 3", Int, "7"},
        // 32-bit integers wrap; the smallest int mod -1 is 0.
        {"2147483647 + 1", Int, "-2147483648"},
        {"(0 - 2147483647 - 1) * -1", Int, "-2147483648"},
        {"-(0 - 2147483647 - 1)", Int, "-2147483648"},
        {"(0 - 2147483647 - 1) mod -1", Int, "0"},
        {"(0 - 2147483647 - 1.0) mod -1", Dbl, "0"},
        {"99999999999.0 mod -1", Dbl, "0"},
        {"@id + 1", Int, "1"},
        {"group/item/@n * 2", Int, "2"},
        {"-group/item/@n", Int, "-1"},
        {"count(//item) div count(//group)", Dbl, "2"},
    });
}

TEST(XPathOperators, ComparisonsAndLogic)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"1 = 1", Bool, "true"},
        {"1 != 2", Bool, "true"},
        {"1 = '1'", Bool, "true"},
        {"0 = ''", Bool, "true"},
        {"true() = 'x'", Bool, "true"},
        {"false() = 0", Bool, "true"},
        {"'a' = 'A'", Bool, "false"},
        {"1.0 = 1", Bool, "true"},
        {"'10' > '9'", Bool, "true"},
        {"'1.5' > 1", Bool, "false"},
        {"1.5 > 1", Bool, "true"},
        {"1 < 2", Bool, "true"},
        {"2 <= 2", Bool, "true"},
        {"2 >= 3", Bool, "false"},
        {"true() > 0", Bool, "true"},
        {"1 or 0", Bool, "true"},
        {"0 or 0", Bool, "false"},
        {"1 and 0", Bool, "false"},
        {"'x' and 1", Bool, "true"},
        {"1 or 0 or 1", Bool, "true"},
        // A node set against a value: any member matches; numbers compare
        // as integers and a Double is truncated first.
        {"group/item/@n = 2", Bool, "true"},
        {"group/item/@n = 2.9", Bool, "true"},
        {"group/item/@n != 2", Bool, "false"},
        {"group/item/@n = '2'", Bool, "true"},
        {"group/item/@n = '2.0'", Bool, "false"},
        {"group/item[4]/@n = 2", Bool, "false"},
        {"group[2]/item[2]/@n = 2", Bool, "false"},
        {"group/item/@n = 7", Bool, "false"},
        {"group/item/@n != 7", Bool, "true"},
        {"group = true()", Bool, "true"},
        {"nothing = false()", Bool, "true"},
        {"2 = group/item/@n", Bool, "true"},
        {"group = 'group'", Bool, "true"},
        {"group/item/@n > 2", Bool, "false"},
        {"group/item/@n < 2", Bool, "true"},
        {"group = group", Bad, "!!!ERROR!!!", 3},
        {"group != nothing", Bad, "!!!ERROR!!!", 3},
    });
}

TEST(XPathOperators, Union)
{
    SmallTree t;
    DomDataItem base(t.root);
    checkCases(&base, {
        {"group | group", Set, "g1,g2"},
        // The right-hand side's members come first.
        {"group/item | group", Set, "g1,g2,1,2,3,4"},
        {"group | @id | group/note", Set, "n1,@id=r,g1,g2"},
        {"group/item[1] | group/item | group/item[2]", Set, "2,4,1,3"},
        {"count(group | group/item)", Int, "6"},
        {"group | 1", Bad, "!!!ERROR!!!", 3},
    });
    // Read as text, a union is in document order.
    EXPECT_EQ(evaluateXPath(&base, QStringLiteral("group/item | group")).getString(), "group");
    EXPECT_EQ(evaluateXPath(&base, QStringLiteral("group/item[2]/@n | group/item[1]/@n")).getString(), "1");
}

// count() of a path gives the number of members the path selects on its
// own: on a tree, on one where a group holds another, on one where besides
// an item hangs under two groups, and where nothing matches. Positions,
// duplicates and unions stay as the path has them.
TEST(XPathFunctions, CountIsTheNumberOfMembersThePathSelects)
{
    SmallTree plain;
    SmallTree shared;
    // g1 and g2 both hold item 3; g3 lies inside g2 and holds an item.
    DataItem *g1 = shared.root->child(0);
    DataItem *g2 = shared.root->child(1);
    g1->appendChild(g2->child(0));
    DataItem *g3 = shared.tree.add(g2, "group", {{"id", "g3"}});
    shared.tree.add(g3, "item", {{"id", "5"}, {"kind", "u"}});
    // g3 inside g2 as above, but no item under two groups.
    SmallTree nested;
    DataItem *inner = nested.tree.add(nested.root->child(1), "group", {{"id", "g3"}});
    nested.tree.add(inner, "item", {{"id", "5"}, {"kind", "u"}});
    ItemTree bare(QStringLiteral("doc"));
    DataItem *lone = bare.add(bare.root, "root", {{"id", "r"}});

    struct Expected {
        const char *path;
        int plain;
        int shared;
        int nested;
    };
    const Expected table[] = {
        {"//item", 4, 5, 5},
        {"/descendant::item", 4, 5, 5},
        {"descendant::item", 4, 5, 5},
        {"descendant-or-self::*", 8, 10, 10},
        {"/descendant-or-self::root", 1, 1, 1},
        {"//*", 8, 10, 10},
        {"//nothing", 0, 0, 0},
        {"nothing/item", 0, 0, 0},
        {"group/item", 4, 4, 4},
        {"/root/group/item", 4, 4, 4},
        {"*/*", 5, 6, 6},
        {"//group/item", 4, 5, 5},
        {"//group/descendant::item", 4, 5, 5},
        {"group//item", 4, 5, 5},
        {"group/@id", 2, 2, 2},
        {"//item/@kind", 4, 5, 5},
        {"//item/@nothing", 0, 0, 0},
        {"group/item[1]", 2, 2, 2},
        {"//item[2]", 2, 2, 2},
        {"//item[position() < 2]", 2, 3, 3},
        {"group/item[last()]", 1, 0, 0},
        {"//item[@kind='t']", 3, 3, 3},
        {"group | group/item", 6, 6, 6},
        {"//item | //item", 4, 5, 5},
        {"//item/parent::*", 2, 3, 3},
    };
    for (const Expected &e : table) {
        for (const auto &[tree, expected] :
             {std::pair{&plain, e.plain}, std::pair{&shared, e.shared}, std::pair{&nested, e.nested}}) {
            DomDataItem base(tree->root);
            const QString path = QString::fromLatin1(e.path);
            const ExpressionResult members = evaluateXPath(&base, path);
            ASSERT_EQ(members.getType(), Set) << e.path;
            EXPECT_EQ(int(members.nodeSet().getNodeCount()), expected) << e.path;
            const ExpressionResult counted = evaluateXPath(&base, QStringLiteral("count(%1)").arg(path));
            ASSERT_EQ(counted.getType(), Int) << e.path;
            EXPECT_EQ(counted.getInt(), expected) << e.path << (tree == &shared ? " (shared)" : "")
                                                  << (tree == &nested ? " (nested)" : "");
        }
        DomDataItem base(lone);
        EXPECT_EQ(evaluateXPath(&base, QStringLiteral("count(%1)").arg(QLatin1String(e.path))).getInt(),
                  evaluateXPath(&base, QString::fromLatin1(e.path)).nodeSet().getNodeCount())
            << e.path << " (empty)";
    }
    // Counts inside a counted path's predicates and beside it.
    DomDataItem base(shared.root);
    checkCases(&base, {
        {"count(group[count(item) = 2]/item)", Int, "2"},
        {"count(//group[count(descendant::item) > 1])", Int, "2"},
        {"count(//item) - count(group/item)", Int, "1"},
        {"count(//item) = count(/descendant::item)", Bool, "true"},
        {"concat(count(//item), count(nothing))", Str, "50"},
    });
    g1->removeChild(g2->child(0));
}

// The items a result holds are the tree's own, and their attributes its
// properties.
TEST(XPathPaths, ResultsAreTheTreesItems)
{
    ItemTree tree{QString()};
    DataItem *a = tree.add(tree.root, "a");
    DataItem *b = tree.add(a, "b", {{"val", "123"}});
    DataItem *x = tree.add(a, "x", {{"target", "xyz"}});
    DomDataItem base(a);
    const ExpressionResult r = evaluateXPath(&base, QStringLiteral("/a/*[name()!='b']"));
    ASSERT_EQ(r.nodeSet().getNodeCount(), 1u);
    EXPECT_EQ(static_cast<DomDataItem *>(r.nodeSet().getNodeInSet(0))->dataItem(), x);
    EXPECT_EQ(r.getString(), "x");
    const ExpressionResult attribute = evaluateXPath(&base, QStringLiteral("/a/x/attribute::target"));
    ASSERT_EQ(attribute.nodeSet().getNodeCount(), 1u);
    ASSERT_TRUE(attribute.nodeSet().is_attrib(0));
    auto *target = dynamic_cast<DomDataItemAttr *>(attribute.nodeSet().getAttributeInSet(0));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->dataItem(), x);
    EXPECT_EQ(target->name(), "target");
    EXPECT_EQ(attribute.getString(), "xyz");
    const ExpressionResult both = evaluateXPath(&base, QStringLiteral("b/@val | x"));
    ASSERT_EQ(both.nodeSet().getNodeCount(), 2u);
    EXPECT_FALSE(both.nodeSet().is_attrib(0));
    EXPECT_TRUE(both.nodeSet().is_attrib(1));
    EXPECT_EQ(static_cast<DomDataItemAttr *>(both.nodeSet().getAttributeInSet(1))->dataItem(), b);

    DomDataItem parentless(tree.root);
    EXPECT_EQ(evaluateXPath(&parentless, QStringLiteral("/a/*[name()!='b']")).getType(), ResultType::Invalid);
    EXPECT_EQ(evaluateXPath(&parentless, QStringLiteral("/a/x/attribute::target")).getType(), ResultType::Invalid);
}

// An item under two parents makes a sibling chain that runs in a circle;
// the axes still end.
// Names are read where the item keeps them: an item named after it joined
// the tree, or renamed between evaluations (by its own setter, through a
// plain QObject, as a property), is found by its new name alone, in
// document order, whether the wrapper is the one used before or new.
TEST(XPathPaths, RenamedItemsAreFoundByTheirNewName)
{
    ItemTree tree{QString()};
    DataItem *doc = tree.add(tree.root, "doc");
    DataItem *g = tree.add(doc, "g");
    std::vector<DataItem *> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(tree.add(g, i % 2 ? "x" : "y", {{"id", QString::number(i)}}));
    auto *unnamed = new DataItem;
    unnamed->setProperty(QStringLiteral("id"), QStringLiteral("late"), false);
    g->appendChild(unnamed);
    DomDataItem base(doc);
    const auto check = [&](DomDataItem &on, const char *all, const char *second, const char *count) {
        SCOPED_TRACE(all);
        EXPECT_EQ(members(evaluateXPath(&on, QStringLiteral("//x"))), all);
        EXPECT_EQ(members(evaluateXPath(&on, QStringLiteral("/doc/g/x"))), all);
        EXPECT_EQ(members(evaluateXPath(&on, QStringLiteral("//g/x[2]"))), second);
        EXPECT_EQ(evaluateXPath(&on, QStringLiteral("count(//x)")).getString(), count);
    };
    check(base, "1,3", "3", "2");

    unnamed->setObjectName(QStringLiteral("x"));
    check(base, "1,3,late", "3", "3");
    static_cast<QObject *>(items[0])->setObjectName(QStringLiteral("x"));
    items[1]->QObject::setProperty("objectName", QStringLiteral("z"));
    check(base, "0,3,late", "3", "3");
    // A name made at run time, its old text gone.
    items[3]->setObjectName(QString::number(7).prepend(QLatin1Char('q')));
    items[2]->setObjectName(QString::fromLatin1("x"));
    check(base, "0,2,late", "2", "3");
    DomDataItem fresh(doc);
    check(fresh, "0,2,late", "2", "3");
    EXPECT_EQ(members(evaluateXPath(&fresh, QStringLiteral("//q7"))), "3");
    EXPECT_EQ(evaluateXPath(&fresh, QStringLiteral("count(//y)")).getString(), "0");
}

TEST(XPathPaths, CircularSiblingChainsEnd)
{
    ItemTree tree(QStringLiteral("doc"));
    DataItem *root = tree.add(tree.root, "root");
    DataItem *p = tree.add(root, "p");
    DataItem *q = tree.add(root, "q");
    DataItem *s = tree.add(p, "s");
    DataItem *u = tree.add(q, "u");
    // s follows p's first child list, u q's: s is followed by u, u by s.
    p->appendChild(u);
    q->appendChild(s);
    DomDataItem base(root);
    for (const char *text : {"//s", "p/*[2]", "p/s/following-sibling::*", "//*/preceding-sibling::*", "count(//*)",
                             "p/*[last()]"}) {
        const ExpressionResult r = evaluateXPath(&base, QString::fromLatin1(text));
        EXPECT_NE(r.getType(), ResultType::Invalid) << text;
    }
    p->removeChild(u);
    q->removeChild(s);
}

// Two items that hold each other and nothing else: each has the other as
// its only parent. Every path ends.
TEST(XPathPaths, ItemsHoldingEachOtherEnd)
{
    auto *a = new DataItem;
    auto *b = new DataItem;
    a->setObjectName(QStringLiteral("x"));
    b->setObjectName(QStringLiteral("x"));
    a->setProperty(QStringLiteral("id"), QStringLiteral("a"), false);
    b->setProperty(QStringLiteral("id"), QStringLiteral("b"), false);
    a->appendChild(b);
    b->appendChild(a);
    DomDataItem base(a);
    checkCases(&base, {
        {"//x", Set, "a,b"},
        {"count(//x)", Int, "2"},
        {"count(descendant::x)", Int, "2"},
        {"count(//x/x)", Int, "2"},
    });
    a->removeChild(b);
    delete a;
    delete b;
}

// Items that come below themselves, as two groups holding each other
// would: every path ends, and selects each item once.
TEST(XPathPaths, ItemsBelowThemselvesEnd)
{
    ItemTree tree(QStringLiteral("doc"));
    DataItem *root = tree.add(tree.root, "root", {{"id", "r"}});
    DataItem *a = tree.add(root, "group", {{"id", "a"}});
    DataItem *b = tree.add(a, "group", {{"id", "b"}});
    tree.add(b, "user", {{"id", "u"}});
    b->appendChild(a);
    DomDataItem base(root);
    checkCases(&base, {
        {"//group", Set, "a,b"},
        {"//user", Set, "u"},
        {"count(//*)", Int, "4"},
        {"count(group//user)", Int, "1"},
        {"count(//user/ancestor::*)", Int, "3"},
    });
    for (const char *text : {"descendant::*", "//*/descendant-or-self::*", "//*/following::*", "//*/preceding::*",
                             "//user/following::group", "//group/preceding::*", "//group//*"}) {
        const ExpressionResult r = evaluateXPath(&base, QString::fromLatin1(text));
        EXPECT_EQ(r.getType(), Set) << text;
        EXPECT_LE(r.nodeSet().getNodeCount(), 4u) << text;
    }
    b->removeChild(a);
}

// Levels of two items, each item a child of both items of the level above:
// walked as a tree, the paths would meet the last level 2^depth times.
TEST(XPathPaths, SharedItemsAreWalkedOnce)
{
    ItemTree tree(QStringLiteral("doc"));
    DataItem *root = tree.add(tree.root, "root", {{"id", "r"}});
    QList<DataItem *> above{root};
    const int depth = 40;
    for (int level = 0; level < depth; ++level) {
        QList<DataItem *> here;
        for (int k = 0; k < 2; ++k) {
            DataItem *item = tree.add(above.first(), k ? "right" : "left",
                                      {{"id", QString::number(level) + QLatin1Char(k ? 'r' : 'l')}});
            for (DataItem *parent : above.mid(1))
                parent->appendChild(item);
            here << item;
        }
        above = here;
    }
    DomDataItem base(root);
    const quint64 limit = 200 * depth;
    for (const auto &[text, count] : std::initializer_list<std::pair<const char *, int>>{
             {"//*", 2 * depth + 1},
             {"descendant::*", 2 * depth},
             {"//*/descendant::left", depth},
             {"//*/following::*", 2 * depth - 1},
             {"//*/preceding::*", 2 * depth - 1},
             {"//left//right", depth - 1},
         }) {
        XPathProcessor p(&base, QString::fromLatin1(text));
        p.setWorkLimit(limit);
        const ExpressionResult r = p.compute();
        ASSERT_EQ(r.getType(), Set) << text;
        EXPECT_EQ(int(r.nodeSet().getNodeCount()), count) << text;
    }
}

// The following and preceding nodes of every node of a tree, as the walk
// of each node alone gives them one after another (members a node adds
// again are already in); at a cost of the order of the tree's size.
TEST(XPathPaths, FollowingAndPrecedingCostWhatTheyFind)
{
    ItemTree tree(QStringLiteral("doc"));
    DataItem *root = tree.add(tree.root, "root", {{"id", "r"}});
    int made = 1;
    QList<DataItem *> level{root};
    for (int depth = 0; depth < 3; ++depth) {
        QList<DataItem *> next;
        for (DataItem *parent : level)
            for (int k = 0; k < (depth == 0 ? 10 : 4); ++k)
                next << tree.add(parent, k % 3 ? "item" : "group", {{"id", QString::number(made++)}});
        level = next;
    }
    // A deep chain as well.
    DataItem *deep = level.last();
    for (int k = 0; k < 60; ++k)
        deep = tree.add(deep, "item", {{"id", QString::number(made++)}});
    DomDataItem base(root);

    for (const char *axis : {"following", "preceding"}) {
        for (const char *test : {"*", "item"}) {
            const QString text = QStringLiteral("//*/%1::%2").arg(QLatin1String(axis), QLatin1String(test));
            const ExpressionResult contexts = evaluateXPath(&base, QStringLiteral("//*"));
            NodeSet expected;
            for (unsigned i = 0; i < contexts.nodeSet().getNodeCount(); ++i) {
                NodeSet one;
                if (QLatin1String(axis) == QLatin1String("following"))
                    one.copyFollowing(contexts.nodeSet().getNodeInSet(i), QLatin1String(test));
                else
                    one.copyPreceding(contexts.nodeSet().getNodeInSet(i), QLatin1String(test));
                for (unsigned k = 0; k < one.getNodeCount(); ++k)
                    expected.addNode(one.getNodeInSet(k));
            }
            XPathProcessor p(&base, text);
            p.setWorkLimit(quint64(40 * made));
            const ExpressionResult r = p.compute();
            ASSERT_EQ(r.getType(), Set) << text.toStdString();
            ASSERT_EQ(r.nodeSet().getNodeCount(), expected.getNodeCount()) << text.toStdString();
            for (unsigned k = 0; k < expected.getNodeCount(); ++k)
                ASSERT_EQ(label(r.nodeSet(), k), label(expected, k)) << text.toStdString() << " member " << k;
        }
    }
}

// Past its work limit an evaluation fails as every failed evaluation does;
// within it the same expression answers.
TEST(XPathProcessor, WorkBeyondTheLimitFailsTheEvaluation)
{
    SmallTree t;
    for (int k = 0; k < 60; ++k)
        t.tree.add(t.root->child(0), "item", {{"id", QString::number(100 + k)}});
    DomDataItem base(t.root);
    const QString text = QStringLiteral("count(//*[count(//*) > 2])");
    {
        XPathProcessor p(&base, text);
        p.setWorkLimit(2000);
        const ExpressionResult r = p.compute();
        EXPECT_EQ(p.getErrorState(), 3);
        EXPECT_EQ(r.getType(), Bad);
        EXPECT_EQ(r.getString(), "!!!ERROR!!!");
        EXPECT_EQ(r.nodeSet().getNodeCount(), 0u);
    }
    {
        XPathProcessor p(&base, text);
        p.setWorkLimit(100000);
        EXPECT_EQ(p.compute().getString(), "68");
        EXPECT_EQ(p.getErrorState(), 0);
    }
}

}  // namespace
