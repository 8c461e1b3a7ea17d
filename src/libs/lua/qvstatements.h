// The statements and tokens that an engine keeps of its parsed script.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"

// A long script's tokens and their lists take most of what the engine
// holds, and every freshly touched page costs a fault (on a virtual
// machine some 10 microseconds, more than the token's own work). Blocks
// from two megabytes on are therefore asked for in whole huge pages where
// the system gives them on request; smaller ones come from the heap.
void *allocateTokenBlock(size_t bytes);
void freeTokenBlock(void *block, size_t bytes);

// A block of whole huge pages holding at least bytes, on a huge page's
// boundary and marked for huge pages; null when none is left. Released with
// free().
void *allocateHugePageBlock(size_t bytes) noexcept;

template <typename T>
struct TokenBlockAllocator {
    using value_type = T;
    TokenBlockAllocator() = default;
    template <typename U>
    TokenBlockAllocator(const TokenBlockAllocator<U> &) noexcept
    {
    }
    T *allocate(size_t n) { return static_cast<T *>(allocateTokenBlock(n * sizeof(T))); }
    void deallocate(T *p, size_t n) noexcept { freeTokenBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TokenBlockAllocator<U> &) const noexcept
    {
        return true;
    }
};

// One token of a statement. Its text is the script text from start for
// length characters. A long script holds millions of tokens, so the kind
// shares a word with the column: 24 bytes a token instead of 32. A column
// past what its bits hold (a line of 268 million characters) reads as the
// largest they hold, a negative one as 0; a kind they cannot hold reads as
// 15, which is outside the known kinds too.
class ImplQvToken final : public QvToken {
public:
    ImplQvToken(int kind, int start, int length, int line, int column)
        : start_(start), length_(length), line_(line), column_(packedColumn(column)), kind_(packedKind(kind))
    {
    }

    int kind() const override { return static_cast<int>(kind_); }
    int start() const override { return start_; }
    int length() const override { return length_; }
    int line() const override { return line_; }
    int column() const override { return static_cast<int>(column_); }
    std::u16string text() const override { return std::u16string(); }

    void setKind(int kind) { kind_ = packedKind(kind); }
    // A debugging aid: one line on standard output.
    void print() const;

private:
    static constexpr unsigned kKindBits = 4;
    static constexpr unsigned kColumnBits = 32 - kKindBits;
    static constexpr int kLargestColumn = (1 << kColumnBits) - 1;

    static unsigned packedColumn(int column)
    {
        return static_cast<unsigned>(column < 0 ? 0 : column > kLargestColumn ? kLargestColumn : column);
    }
    static unsigned packedKind(int kind)
    {
        return kind >= 0 && kind < (1 << kKindBits) ? static_cast<unsigned>(kind) : (1u << kKindBits) - 1;
    }

    int start_;
    int length_;
    int line_;
    unsigned column_ : kColumnBits;
    unsigned kind_ : kKindBits;
};
static_assert(sizeof(ImplQvToken) <= sizeof(void *) + 16, "a token's fields fill two words beside its table pointer");

// A list of tokens of the store below, in the order of the text.
using TokenList = std::vector<ImplQvToken *, TokenBlockAllocator<ImplQvToken *>>;

// Every token of a script's text: a token stays where it was made until
// the store is cleared, so that statements and the splitting buffer can
// point at it. Blocks double from a few kilobytes up to two megabytes, so
// that a short script takes little and a long one few blocks.
class TokenStore {
public:
    TokenStore() = default;
    TokenStore(const TokenStore &) = delete;
    TokenStore &operator=(const TokenStore &) = delete;
    ~TokenStore() { clear(); }

    ImplQvToken *add(int kind, int start, int length, int line, int column);
    void clear();

private:
    struct Block {
        ImplQvToken *tokens;
        size_t used;
        size_t capacity;
        size_t bytes;
    };
    std::vector<Block> blocks_;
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

    const TokenList &tokenList() const { return tokens_; }
    ImplQvToken *first() const { return firstToken_; }
    void setType(int type) { type_ = type; }
    void setFirstToken(ImplQvToken *token) { firstToken_ = token; }
    // The tokens at the end that end the statement (its terminator and the
    // line ends that ended it) and are left out of its text.
    void setTrailingCount(int count) { trailingCount_ = count; }
    int trailingCount() const { return trailingCount_; }
    void setText(std::u16string text) { text_ = std::move(text); }
    // The statement's tokens: the first gives its start.
    void takeTokens(TokenList &&tokens);

private:
    int start_ = 0;
    int length_ = 0;
    TokenList tokens_;
    ImplQvToken *firstToken_ = nullptr;
    int trailingCount_ = 0;
    std::u16string text_;
    int type_ = 0;
    int number_;
};
