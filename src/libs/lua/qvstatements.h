// The statements and tokens that an engine keeps of its parsed script.
#pragma once

#include <bit>
#include <cassert>
#include <compare>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"

// A long script's tokens take most of what the engine holds, and every
// freshly touched page costs a fault (on a virtual machine some 10
// microseconds, more than the token's own work). Blocks
// from two megabytes on are therefore asked for in whole huge pages where
// the system gives them on request; smaller ones come from the heap.
constexpr size_t kHugePageBytes = size_t(2) << 20;
void *allocateTokenBlock(size_t bytes);
void freeTokenBlock(void *block, size_t bytes);

// A block of whole huge pages holding at least bytes, on a huge page's
// boundary and marked for huge pages; null when none is left. Released with
// free().
void *allocateHugePageBlock(size_t bytes) noexcept;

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

// How many blocks doubling from first stay below largest.
constexpr size_t doublingsBelow(size_t first, size_t largest)
{
    size_t count = 0;
    for (size_t capacity = first; capacity < largest; capacity *= 2)
        ++count;
    return count;
}

// Every token of a script's text: a token stays where it was made until
// the store is cleared, so that statements and the splitting buffer can
// point at it. Blocks double from 64 tokens up to one huge page, so that a
// short script takes little and a long one few blocks; since their sizes
// follow from their order, a token is found by its number alone.
class TokenStore {
public:
    TokenStore() = default;
    TokenStore(const TokenStore &) = delete;
    TokenStore &operator=(const TokenStore &) = delete;
    ~TokenStore() { clear(); }

    // The new token is the one numbered size() before the call.
    ImplQvToken *add(int kind, int start, int length, int line, int column);
    size_t size() const { return count_; }
    // The block that holds the token of that number: its tokens, the
    // number of its first and how many it can hold.
    struct Span {
        ImplQvToken *tokens;
        size_t first;
        size_t capacity;
    };
    Span spanOf(size_t index) const
    {
        size_t block;
        size_t first;
        if (index < kGrowingTokens) {
            block = static_cast<size_t>(std::bit_width(index / kFirstBlock + 1)) - 1;
            first = kFirstBlock * ((size_t(1) << block) - 1);
        } else {
            const size_t large = (index - kGrowingTokens) / kLargestBlock;
            block = kGrowingBlocks + large;
            first = kGrowingTokens + large * kLargestBlock;
        }
        return {blocks_[block].tokens, first, blocks_[block].capacity};
    }
    // Splitting reads the tokens it has just made: those of the last block
    // are found without working out their block.
    ImplQvToken *at(size_t index) const
    {
        if (index >= lastFirst_)
            return lastTokens_ + (index - lastFirst_);
        const Span span = spanOf(index);
        return span.tokens + (index - span.first);
    }
    void clear();

private:
    static constexpr size_t kFirstBlock = 64;
    // The largest block is a whole huge page: a token's size need not
    // divide it, and a block of its tokens alone would fall just short of
    // the size that is given in huge pages.
    static constexpr size_t kLargestBlock = kHugePageBytes / sizeof(ImplQvToken);
    // The blocks that double, and the tokens they hold between them.
    static constexpr size_t kGrowingBlocks = doublingsBelow(kFirstBlock, kLargestBlock);
    static constexpr size_t kGrowingTokens = kFirstBlock * ((size_t(1) << kGrowingBlocks) - 1);

    struct Block {
        ImplQvToken *tokens;
        size_t used;
        size_t capacity;
        size_t bytes;
    };
    std::vector<Block> blocks_;
    size_t count_ = 0;
    // The last block's tokens and the number of its first.
    ImplQvToken *lastTokens_ = nullptr;
    size_t lastFirst_ = 0;
};

// A run of consecutive tokens of one store, in the order of the text. The
// splitting buffer takes each token as the store makes it and a statement
// takes a run of the buffer, so that a list is two numbers however long:
// a pointer a token would be a fifth of a long script's memory.
class TokenList {
public:
    class iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::input_iterator_tag;
        using value_type = ImplQvToken *;
        using difference_type = std::ptrdiff_t;
        using reference = ImplQvToken *;
        using pointer = void;

        iterator() = default;
        iterator(const TokenStore *store, size_t index) : store_(store), index_(index) {}
        // A walk through a list finds each block once, not each token's.
        ImplQvToken *operator*() const
        {
            if (index_ - span_.first >= span_.capacity)
                span_ = store_->spanOf(index_);
            return span_.tokens + (index_ - span_.first);
        }
        ImplQvToken *operator[](difference_type n) const { return store_->at(index_ + n); }
        iterator &operator++()
        {
            ++index_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator was = *this;
            ++index_;
            return was;
        }
        iterator &operator--()
        {
            --index_;
            return *this;
        }
        iterator operator--(int)
        {
            iterator was = *this;
            --index_;
            return was;
        }
        iterator &operator+=(difference_type n)
        {
            index_ += n;
            return *this;
        }
        iterator &operator-=(difference_type n)
        {
            index_ -= n;
            return *this;
        }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator &a, const iterator &b)
        {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const iterator &a, const iterator &b) { return a.index_ == b.index_; }
        friend auto operator<=>(const iterator &a, const iterator &b) { return a.index_ <=> b.index_; }

    private:
        const TokenStore *store_ = nullptr;
        size_t index_ = 0;
        mutable TokenStore::Span span_ = {nullptr, 0, 0};
    };

    TokenList() = default;
    TokenList(const TokenStore *store, size_t begin, size_t end) : store_(store), begin_(begin), end_(end) {}

    size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    ImplQvToken *operator[](size_t i) const { return store_->at(begin_ + i); }
    ImplQvToken *front() const { return store_->at(begin_); }
    ImplQvToken *back() const { return store_->at(end_ - 1); }
    iterator begin() const { return {store_, begin_}; }
    iterator end() const { return {store_, end_}; }
    // The store's number of the token after the last.
    size_t endIndex() const { return end_; }
    // Where the token stands in the list; size() when it is not in it.
    // Looked up block by block: a long statement's first word may come
    // after many thousands of blank lines.
    size_t indexOf(const ImplQvToken *token) const;
    // The list after the first count tokens.
    TokenList from(size_t count) const { return {store_, begin_ + count, end_}; }

    // Takes the store's token of that number, which follows the list's
    // last; an empty list begins at it.
    void push_back(const TokenStore *store, size_t index)
    {
        assert(empty() || (store == store_ && index == end_));
        if (empty()) {
            store_ = store;
            begin_ = index;
        }
        end_ = index + 1;
    }
    void pop_back() { --end_; }
    void resize(size_t count) { end_ = begin_ + count; }
    void dropFront(size_t count) { begin_ += count; }
    void clear() { begin_ = end_; }

private:
    const TokenStore *store_ = nullptr;
    size_t begin_ = 0;
    size_t end_ = 0;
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

    std::vector<QvToken *> tokens() const override;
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
