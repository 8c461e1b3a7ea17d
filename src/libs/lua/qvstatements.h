// The statements and tokens that an engine keeps of its parsed script.
#pragma once

#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"

// One token of a statement. Its text is the script text from start for
// length characters.
class ImplQvToken : public QvToken {
public:
    ImplQvToken(int kind, int start, int length, int line, int column)
        : kind_(kind), start_(start), length_(length), line_(line), column_(column)
    {
    }

    int kind() const override { return kind_; }
    int start() const override { return start_; }
    int length() const override { return length_; }
    int line() const override { return line_; }
    int column() const override { return column_; }
    std::u16string text() const override { return std::u16string(); }

    void setKind(int kind) { kind_ = kind; }
    // A debugging aid: one line on standard output.
    void print() const;

private:
    int kind_;
    int start_;
    int length_;
    int line_;
    int column_;
};

// The name of a token kind ("TT_QUOTED"), empty outside the known kinds.
const char *tokenKindName(int kind);

// One statement of a parsed script. Its tokens belong to the script's
// token store, which outlives every statement.
class ImplQvStatement : public QvStatement {
public:
    explicit ImplQvStatement(int number) : number_(number) {}
    ImplQvStatement(const ImplQvStatement &) = delete;
    ImplQvStatement &operator=(const ImplQvStatement &) = delete;

    std::vector<QvToken *> tokens() const override { return {tokens_.begin(), tokens_.end()}; }
    int type() const override { return type_; }
    int start() const override { return start_; }
    int length() const override { return length_; }
    QvToken *firstToken() const override { return firstToken_; }
    std::u16string text() const override { return text_; }
    int number() const override { return number_; }

    const std::vector<ImplQvToken *> &tokenList() const { return tokens_; }
    ImplQvToken *first() const { return firstToken_; }
    void setType(int type) { type_ = type; }
    void setFirstToken(ImplQvToken *token) { firstToken_ = token; }
    // The tokens at the end that end the statement (its terminator and the
    // line ends that ended it) and are left out of its text.
    void setTrailingCount(int count) { trailingCount_ = count; }
    int trailingCount() const { return trailingCount_; }
    void setText(std::u16string text) { text_ = std::move(text); }
    // The statement's tokens: the first gives its start.
    void takeTokens(std::vector<ImplQvToken *> &&tokens);

private:
    int start_ = 0;
    int length_ = 0;
    std::vector<ImplQvToken *> tokens_;
    ImplQvToken *firstToken_ = nullptr;
    int trailingCount_ = 0;
    std::u16string text_;
    int type_ = 0;
    int number_;
};
