// What the XPath engine's tests share: small item trees, and the engine's
// token and action lists for one expression.
#pragma once

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/xpath/qvc_xpath.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace xpathtest {

// A tree of items named by their object names; deleting the root deletes
// everything appended below it.
class ItemTree
{
public:
    explicit ItemTree(const QString &rootName = QString()) : root(new DataItem)
    {
        root->setObjectName(rootName);
    }
    ~ItemTree() { delete root; }
    ItemTree(const ItemTree &) = delete;
    ItemTree &operator=(const ItemTree &) = delete;

    DataItem *add(DataItem *parent, const QString &name,
                  std::initializer_list<std::pair<QString, QString>> properties = {})
    {
        auto *item = new DataItem;
        item->setObjectName(name);
        for (const auto &p : properties)
            item->setProperty(p.first, p.second, false);
        parent->appendChild(item);
        return item;
    }

    DataItem *root;
};

// The shapes of the console's object tree that cost most: under doc (the
// holder the console gives its root) a root named system, and below it
//  - wide: a list of `count` children named a, every thousandth one b;
//  - groups: users with `users` user items (name V0, V1, ...) and groups
//    with `groups` group items, each group holding five members: its five
//    sub-groups where it has them (the groups of a tree of fan-out 5), else
//    five users; members are the items of those lists, so each hangs under
//    its list first, as the console links them;
//  - chain: groups with `groups` group items, each holding the next.
struct ConsoleTree {
    ItemTree tree{QStringLiteral("doc")};
    DataItem *system = tree.add(tree.root, QStringLiteral("system"));

    DataItem *wide(int count)
    {
        DataItem *list = tree.add(system, QStringLiteral("list"));
        for (int i = 1; i <= count; ++i)
            tree.add(list, i % 1000 == 0 ? QStringLiteral("b") : QStringLiteral("a"));
        return list;
    }

    void groups(int groupCount, int userCount)
    {
        const QList<DataItem *> users = named(tree.add(system, QStringLiteral("users")), QStringLiteral("user"),
                                              QStringLiteral("V"), userCount);
        const QList<DataItem *> groups = named(tree.add(system, QStringLiteral("groups")), QStringLiteral("group"),
                                               QStringLiteral("G"), groupCount);
        for (int g = 0; g < groupCount; ++g) {
            for (int k = 0; k < 5; ++k) {
                const int sub = 5 * g + 1 + k;
                groups[g]->appendChild(5 * g + 5 < groupCount ? groups[sub] : users[(5 * g + k) % userCount]);
            }
        }
    }

    void chain(int groupCount)
    {
        const QList<DataItem *> groups = named(tree.add(system, QStringLiteral("groups")), QStringLiteral("group"),
                                               QStringLiteral("G"), groupCount);
        for (int g = 1; g < groupCount; ++g)
            groups[g - 1]->appendChild(groups[g]);
    }

private:
    QList<DataItem *> named(DataItem *list, const QString &kind, const QString &prefix, int count)
    {
        QList<DataItem *> made;
        made.reserve(count);
        for (int i = 0; i < count; ++i)
            made << tree.add(list, kind, {{QStringLiteral("name"), prefix + QString::number(i)}});
        return made;
    }
};

struct Action {
    int rule;
    int subRule;
    int variable;
    QString literal;
    friend bool operator==(const Action &a, const Action &b)
    {
        return a.rule == b.rule && a.subRule == b.subRule && a.variable == b.variable && a.literal == b.literal;
    }
};

// Lexes and decodes like the processor, keeping every reported action.
class RecordingStream : public TinyXPath::XpathStream
{
public:
    explicit RecordingStream(const QString &text) : XpathStream(text) {}
    void action(int rule, int subRule, int variable, const QString &literal) override
    {
        actions.push_back(Action{rule, subRule, variable, literal});
    }
    int actionCount() override { return int(actions.size()); }

    std::vector<Action> actions;
};

struct Token {
    int kind;
    QString text;
    friend bool operator==(const Token &a, const Token &b) { return a.kind == b.kind && a.text == b.text; }
};

inline std::vector<Token> tokenList(TinyXPath::TokenList &list)
{
    std::vector<Token> out;
    for (TinyXPath::XPathToken *t = list.firstToken(); t && t->isReal(); t = t->getNext())
        out.push_back(Token{t->getKind(), t->getText()});
    return out;
}

// The tokens of text after lexing, and after the merge when merged is set.
inline std::vector<Token> tokensOf(const QString &text, bool merged)
{
    RecordingStream stream(text);
    stream.lex();
    if (merged)
        stream.tokens().mergeTokens();
    return tokenList(stream.tokens());
}

enum class Outcome { Accepted, SyntaxError, Overflow };

struct Decoded {
    Outcome outcome;
    std::vector<Action> actions;
    std::vector<Token> tokens;  // after the merge
};

inline Decoded decodeText(const QString &text)
{
    RecordingStream stream(text);
    Decoded d{Outcome::Accepted, {}, {}};
    try {
        stream.decode();
    } catch (const TinyXPath::SyntaxError &) {
        d.outcome = Outcome::SyntaxError;
    } catch (const TinyXPath::SyntaxOverflow &) {
        d.outcome = Outcome::Overflow;
    }
    d.actions = stream.actions;
    d.tokens = tokenList(stream.tokens());
    return d;
}

}  // namespace xpathtest
