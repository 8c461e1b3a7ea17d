// Parsing and the statement model: the statements an engine builds from its
// text, and how the host moves through them. A classic script is split by
// the tokenizer; a Lua-based script is compiled by Lua, whose parse hook
// hands the engine every token and every statement start, so that the host
// can step through and break on the statements of a Lua script too.
#include "libs/lua/qvstatements.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

#include "lauxlib.h"
#include "lua.h"

#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"

// Keeps a script's tokens in growing blocks, groups them into statements and hands the host one
// statement at a time, its text made when it is reached. Tokens are numbered in text order, and
// the buffer and the statements hold ranges of those numbers, so the statements have to go
// whenever the store is cleared. Building comes first: a Lua load drives onLuaToken, which turns
// byte positions into character positions through luaOffsets_. After that the place in the script
// is currentIndex_ for a classic script and currentLine_ with lineMap_ for a Lua one, and
// prepareStatement resolves either.
const char *tokenKindName(int kind)
{
    static const char *const names[] = {
        "TT_UNKNOWN",     "TT_SQL_KEYWORD", "TT_KEYWORD", "TT_TEXT",    "TT_NUMERIC",
        "TT_WHITESPACE",  "TT_END_OF_LINE", "TT_END_OF_FILE", "TT_QUOTED", "TT_DQUOTED",
        "TT_SUPERSTRING", "TT_COMMENT",     "TT_SYMBOL",  "TT_SYMBOL_SEMICOLON"};
    return kind >= 0 && kind < static_cast<int>(std::size(names)) ? names[kind] : "";
}

void ImplQvToken::print() const
{
    std::cout << "Token type:" << tokenKindName(kind()) << ", Start:" << start_ << ", Length:" << length_
              << ", Line:" << line_ << ", Col:" << column() << std::endl;
}

void *allocateHugePageBlock(size_t bytes) noexcept
{
    // Whole pages, so that the block's last huge page lies inside it too.
    if (bytes > SIZE_MAX - kHugePageBytes)
        return nullptr;
    // Rounds up to whole huge pages: 2097153 bytes become 4194304. The test above keeps the sum
    // from wrapping.
    const size_t length = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void *block = nullptr;
    if (posix_memalign(&block, kHugePageBytes, length) != 0)
        return nullptr;
    // Only a hint: its result is ignored because the block can be used with ordinary pages too.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void *allocateTokenBlock(size_t bytes)
{
    if (bytes < kHugePageBytes)
        return ::operator new(bytes);
    void *block = allocateHugePageBlock(bytes);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// The size alone tells which allocator made the block, so it must be the very size given to
// allocateTokenBlock.
void freeTokenBlock(void *block, size_t bytes)
{
    if (bytes < kHugePageBytes)
        ::operator delete(block);
    else
        free(block);
}

ImplQvToken *TokenStore::add(int kind, int start, int length, int line, int column)
{
    // With 24-byte tokens the capacities run 64, 128 and so on to 65536, then stay at 87381, which
    // is 2097152 / 24. spanOf computes a token's block from this same series, so a change here
    // must be made there as well.
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
        // at() finds a token by these sizes.
        size_t capacity = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, kLargestBlock);
        // 87381 tokens take 2097144 bytes, eight short of a huge page; asking for the full page
        // keeps the block on the huge page path.
        size_t bytes = capacity == kLargestBlock ? kHugePageBytes : capacity * sizeof(ImplQvToken);
        // Room for the entry is made before the block is allocated: push_back then cannot throw
        // and leak the block.
        blocks_.reserve(blocks_.size() + 1);
        auto *tokens = static_cast<ImplQvToken *>(allocateTokenBlock(bytes));
        blocks_.push_back({tokens, 0, capacity, bytes});
        lastTokens_ = tokens;
        // count_ is still the number of the token about to be made, which is the first of the new
        // block.
        lastFirst_ = count_;
    }
    Block &block = blocks_.back();
    ++count_;
    return new (block.tokens + block.used++) ImplQvToken(kind, start, length, line, column);
}

// Ends the life of every token: pointers and lists taken from the store earlier must not be
// followed afterwards. Only the used slots hold constructed tokens, so only those are destroyed.
void TokenStore::clear()
{
    for (const Block &block : blocks_) {
        std::destroy_n(block.tokens, block.used);
        freeTokenBlock(block.tokens, block.bytes);
    }
    blocks_.clear();
    count_ = 0;
    lastTokens_ = nullptr;
    lastFirst_ = 0;
}

size_t TokenList::indexOf(const ImplQvToken *token) const
{
    // The blocks are separate allocations, and comparing pointers into different ones gives no
    // dependable order; integer addresses do.
    const auto address = reinterpret_cast<std::uintptr_t>(token);
    // Each pass checks the part of the list that lies in one block. For a list of tokens 60 to 199
    // and token 70, the first pass covers 60 to 63; the second starts at 64, finds the address 6
    // tokens in and returns 64 - 60 + 6 = 10.
    for (size_t index = begin_; index < end_;) {
        const TokenStore::Span span = store_->spanOf(index);
        const size_t last = std::min(end_, span.first + span.capacity);
        const auto from = reinterpret_cast<std::uintptr_t>(span.tokens + (index - span.first));
        const auto to = reinterpret_cast<std::uintptr_t>(span.tokens + (last - span.first));
        if (address >= from && address < to)
            return index - begin_ + (address - from) / sizeof(ImplQvToken);
        index = last;
    }
    return size();
}

std::vector<QvToken *> ImplQvStatement::tokens() const
{
    std::vector<QvToken *> list;
    list.reserve(tokens_.size());
    for (ImplQvToken *token : tokens_)
        list.push_back(token);
    return list;
}

// The range is two numbers and a store pointer, so moving it leaves the caller's list as it was.
// The length is the sum over all tokens, trailing ones included, whereas the statement's text
// leaves those out.
void ImplQvStatement::takeTokens(TokenList &&tokens)
{
    tokens_ = std::move(tokens);
    start_ = tokens_.empty() ? 0 : tokens_.front()->start();
    length_ = 0;
    for (ImplQvToken *token : tokens_)
        length_ += token->length();
}

// ---- Parsing

bool ImplQvScript::parse(const std::u16string &text, int * /*errorPosition*/, bool luaBased, bool plainLua)
{
    // The mode and the text must be in place before building, which reads them. Tokens store only
    // positions in text_, so text_ has to stay unchanged as long as the statements are used.
    luaBased_ = luaBased;
    plainLua_ = plainLua;
    text_ = text;
    return buildStatements();
}

QvScript *ImplQvScript::subScript(int start, int end, bool luaBased, bool plainLua)
{
    auto *engine = new ImplQvScript(this, start, end, luaBased, plainLua);
    // Only a Lua-based part can be refused: if its chunk did not load, the new engine is deleted
    // and the caller gets null.
    if (luaBased && !engine->chunkLoaded_) {
        delete engine;
        return nullptr;
    }
    return engine;
}

void ImplQvScript::clearStatements()
{
    for (ImplQvStatement *statement : statements_)
        delete statement;
    statements_.clear();
    // The buffer's tokens go with the store; clearTokenBuffer, which always
    // follows, resets the rest of the buffer's state.
    tokenBuffer_.clear();
    tokenStore_.clear();
    // Labels and the line map name statements of this list only.
    labels_.clear();
    lineMap_.clear();
    // This pointer names a deleted statement by now; left set, prepareStatement would follow it
    // while currentLine_ is negative.
    firstLuaStatement_ = nullptr;
}

void ImplQvScript::clearTokenBuffer()
{
    tokenBuffer_.clear();
    layoutPrefix_ = 0;
    firstToken_ = nullptr;
    building_ = false;
}

bool ImplQvScript::buildStatements()
{
    return luaBased_ ? buildLuaStatements() : buildClassicStatements();
}

bool ImplQvScript::buildClassicStatements()
{
    clearStatements();
    clearTokenBuffer();
    commandFlag_ = false;
    int state = 0;
    bool inBlockComment = false;
    tokenize(this, text_, &state, &inBlockComment, std::u16string_view());
    // Text that ends without a terminator leaves its last tokens in the buffer; they become the
    // last statement here.
    if (!tokenBuffer_.empty())
        finishStatement(0);
    return true;
}

// Loads the text once for two results: the compiled chunk, and the statements that the parse hook
// collects on the way. The hook needs luaChunk_ and luaOffsets_, so both are filled before the
// load and released only after the hook is taken off.
bool ImplQvScript::buildLuaStatements()
{
    clearStatements();
    clearTokenBuffer();
    commandFlag_ = false;
    lua_State *L = luaState_;
    lua_setparsehook(L, &ImplQvScript::luaParseHook, this);
    lua_setsqlmode(L, !plainLua_);

    luaChunk_ = narrowText(text_, &luaOffsets_);
    luaChunk_.push_back('\n');
    // The added line end needs its own entry, as the table holds one more entry than the chunk has
    // bytes. For "a=1" the chunk has 4 bytes and the table reads 0, 1, 2, 3, 4.
    luaOffsets_.push_back(luaOffsets_.back() + 1);
    lastTokenEnd_ = 0;
    currentLine_ = -1;
    lua_settop(L, 0);

    int status = luaL_loadbufferx(L, luaChunk_.c_str(), std::strlen(luaChunk_.c_str()), "script", nullptr);
    if (status != LUA_OK) {
        chunkLoaded_ = false;
        // The message belongs to the Lua stack, so it is used before the pop below. It is null
        // when the error value is neither a string nor a number.
        const char *message = lua_tostring(L, -1);
        if (!message || !*message)
            message = "Unknown Error";
        std::cerr << "<b>lua parse failure: </b>" << message << '\n';
        if (lineCallback_)
            lineCallback_(lineUserData_, this, QV_LINE_LOAD_FAILED, nullptr, nullptr, -1, nullptr);
        lua_pop(L, 1);
    } else {
        chunkLoaded_ = true; // the compiled chunk stays on the stack for runScript
    }
    lua_setparsehook(L, nullptr, this);
    luaChunk_.clear();
    luaChunk_.shrink_to_fit();
    luaOffsets_.clear();
    luaOffsets_.shrink_to_fit();
    return chunkLoaded_;
}

int ImplQvScript::luaParseHook(lua_State *state, LexState *lexer, int event)
{
    auto *engine = static_cast<ImplQvScript *>(lua_gethost(state));
    // An empty chunk means that this engine is not loading its script, so there is no text to
    // match the tokens with.
    if (!engine || engine->luaChunk_.empty())
        return 0;
    lua_LexView view;
    lua_getlexview(lexer, &view);
    // Lua modules that the script loads are not part of its statements.
    size_t sourceLength = view.source ? std::strlen(view.source) : 0;
    if (sourceLength >= 4 && std::strcmp(view.source + sourceLength - 4, ".lua") == 0)
        return 0;
    engine->onLuaToken(lexer, event);
    return 0;
}

namespace {

// The kind and length (in bytes of the chunk) of the Lua token that ends at
// end; length 0 for a token that is not reported by itself.
void mapLuaToken(const lua_LexView &view, const std::string &chunk, int end, int &kind, int &length)
{
    kind = TT_UNKNOWN;
    length = 0;
    int token = view.token;
    if (token < 256) {
        // An operator not listed here, such as '<', keeps length 0. onLuaToken then reports its
        // character within the gap, as white space: for "a < b" the gap after a is " <", two
        // characters long.
        switch (token) {
        case '(': case ')': case '*': case '+': case ',': case '-':
        case '.': case '=': case '[': case ']': case '{': case '}':
            kind = TT_SYMBOL;
            length = 1;
            break;
        case ';':
            kind = TT_SYMBOL_SEMICOLON;
            length = 1;
            break;
        default:
            break;
        }
        return;
    }
    switch (token) {
    case LUA_TK_AND:
    case LUA_TK_BREAK:
        return;
    case LUA_TK_SET:
    case LUA_TK_TRUNCATE:
        kind = TT_KEYWORD;
        length = static_cast<int>(view.length);
        return;
    case LUA_TK_CONCAT:
    case LUA_TK_EQ:
    case LUA_TK_GE:
    case LUA_TK_LE:
    case LUA_TK_NE:
    case LUA_TK_DBCOLON:
        kind = TT_SYMBOL;
        length = 2;
        return;
    case LUA_TK_DOTS:
        kind = TT_SYMBOL;
        length = 3;
        return;
    case LUA_TK_EOS:
        kind = TT_END_OF_FILE;
        return;
    case LUA_TK_NUMBER: {
        // The run of decimal digits that ends the number.
        kind = TT_NUMERIC;
        // For 3.14 with end 4 the walk stops at the point, i is 1 and the length is 4 - 1 - 1 = 2;
        // the characters before that run go to the gap.
        int i = end - 1;
        while (i >= 0 && i < static_cast<int>(chunk.size()) && chunk[i] >= '0' && chunk[i] <= '9')
            --i;
        length = end - 1 - i;
        return;
    }
    case LUA_TK_NAME:
        kind = TT_TEXT;
        length = static_cast<int>(view.length);
        return;
    case LUA_TK_STRING:
        // The closing character decides: anything but a single quote gives TT_DQUOTED. The 2 added
        // to the length stands for the quotes.
        kind = end >= 1 && end <= static_cast<int>(chunk.size()) && chunk[end - 1] == '\'' ? TT_QUOTED : TT_DQUOTED;
        length = static_cast<int>(view.length) + 2;
        return;
    default:
        break;
    }
    // Both ranges rest on the order of the token constants, so a constant added or moved among
    // them changes its kind here.
    if (token >= LUA_TK_SELECT && token <= LUA_TK_WHILE) {
        kind = TT_SQL_KEYWORD;
        length = static_cast<int>(view.length);
    } else if (token >= LUA_TK_DO && token <= LUA_TK_UNTIL) {
        kind = TT_KEYWORD;
        length = static_cast<int>(view.length);
    }
}

// True for exactly one line end. Two in a row, or one followed by an indent, count as white space.
bool isLineBreak(std::string_view gap)
{
    return gap == "\n" || gap == "\r" || gap == "\r\n" || gap == "\n\r";
}

} // namespace

void ImplQvScript::onLuaToken(LexState *lexer, int event)
{
    if (event == LUA_PARSE_TOKEN) {
        lua_LexView view;
        lua_getlexview(lexer, &view);
        int chunkSize = static_cast<int>(luaChunk_.size());
        // The read position is one past the character after the token.
        int end = std::clamp(static_cast<int>(view.offset) - 1, lastTokenEnd_, chunkSize);
        int kind;
        int length;
        mapLuaToken(view, luaChunk_, end, kind, length);
        length = std::clamp(length, 0, end - lastTokenEnd_);
        int start = end - length;
        int line = view.line;
        // Byte positions of the chunk become character positions of the text.
        auto at = [this](int byte) { return luaOffsets_[byte]; };
        if (start != lastTokenEnd_) {
            int gapStart = at(lastTokenEnd_);
            int gapLength = at(start) - gapStart;
            std::string_view gap(luaChunk_.data() + lastTokenEnd_, start - lastTokenEnd_);
            handleToken(isLineBreak(gap) ? TT_END_OF_LINE : TT_WHITESPACE, gapStart, gapLength, line, 0);
        }
        // The end of the file is reported although it has no length.
        if (length > 0 || kind == TT_END_OF_FILE)
            handleToken(kind, at(start), at(end) - at(start), line, 0);
        lastTokenEnd_ = end;
        return;
    }
    if (event != LUA_PARSE_STATEMENT)
        return;

    // A statement begins with the token just read: what is buffered before
    // it is the previous statement.
    auto lineEnds = std::find_if(tokenBuffer_.begin(), tokenBuffer_.end(),
                                 [](ImplQvToken *token) { return token->kind() != TT_END_OF_LINE; });
    const auto dropped = static_cast<size_t>(lineEnds - tokenBuffer_.begin());
    // The prefix counts tokens at the buffer's front, so it shrinks with the dropped ones but not
    // below zero.
    layoutPrefix_ -= std::min(layoutPrefix_, dropped);
    tokenBuffer_.dropFront(dropped);

    ImplQvToken *first = nullptr;
    // Taken before the pop, as the number under which the token is put back later. With an empty
    // buffer the value means nothing and is not used.
    const size_t firstIndex = tokenBuffer_.endIndex() - 1;
    if (!tokenBuffer_.empty()) {
        first = tokenBuffer_.back();
        // A semicolon stays in the buffer as part of the statement that it ends; any other token
        // starts the new one.
        if (first->kind() != TT_SYMBOL_SEMICOLON)
            tokenBuffer_.pop_back();
    }
    if (!tokenBuffer_.empty() && !isBlankStatement(tokenBuffer_))
        finishStatement(0);
    if (first && first->kind() != TT_SYMBOL_SEMICOLON) {
        if (first->length() >= 1) {
            int kind = first->kind();
            if (kind != TT_WHITESPACE && kind != TT_END_OF_LINE && kind != TT_END_OF_FILE && kind != TT_COMMENT &&
                kind != TT_UNKNOWN)
                firstToken_ = first;
            // The pop moved only the end of the range; the token itself is still in the store and
            // returns under its old number.
            tokenBuffer_.push_back(&tokenStore_, firstIndex);
        }
    }
}

// ---- Moving through the statements

QvStatement *ImplQvScript::currentStatement()
{
    if (!luaBased_) {
        if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(statements_.size()))
            return nullptr;
        return statements_[currentIndex_];
    }
    if (lineMap_.empty() || currentLine_ < 0)
        return nullptr;
    // Only the line that a statement is filed under finds it; any other line gives null.
    auto found = lineMap_.find(currentLine_);
    return found == lineMap_.end() ? nullptr : found->second;
}

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

// Resolves the current place to a statement and makes its text anew each time, so that variables
// have the values of this moment. Classic statements that are not executable are passed over until
// one is or the list ends.
ImplQvStatement *ImplQvScript::prepareStatement()
{
    for (;;) {
        ImplQvStatement *candidate = nullptr;
        if (luaBased_) {
            if (currentLine_ < 0) {
                candidate = firstLuaStatement_;
            } else {
                auto found = lineMap_.find(currentLine_);
                candidate = found == lineMap_.end() ? nullptr : found->second;
            }
        } else if (currentIndex_ >= 0 && currentIndex_ < static_cast<int>(statements_.size())) {
            candidate = statements_[currentIndex_];
        }
        if (!candidate || !candidate->first()) {
            prepared_ = false;
            // Puts a classic walk before its start again: the next call of nextStatement goes to
            // index 0.
            currentIndex_ = -1;
            return nullptr;
        }
        prepared_ = true;
        int line = candidate->first()->line();

        // $name and ${name} in unquoted and double-quoted text become the
        // variable's value; single-quoted text is taken as it stands.
        const TokenList &tokens = candidate->tokenList();
        // indexOf gives size() for a token outside the list; the loop then does not run and the
        // text stays empty.
        auto from = tokens.begin() + static_cast<std::ptrdiff_t>(tokens.indexOf(candidate->first()));
        int last = static_cast<int>(tokens.size()) - candidate->trailingCount();
        // Sized once: a long statement's text is not copied again as it grows.
        std::u16string text;
        text.reserve(static_cast<size_t>(std::max(candidate->length(), 0)));
        bool dollarPending = false;
        bool inBraces = false;
        bool skipNext = false;
        const std::u16string_view all(text_);
        for (auto it = from; it < tokens.begin() + last; ++it) {
            ImplQvToken *token = *it;
            std::u16string_view t = all.substr(std::min<size_t>(token->start(), all.size()), token->length());
            if (token->kind() == TT_QUOTED) {
                text += t;
            } else if (skipNext) {
                skipNext = false;
            } else if (inBraces) {
                // One token is taken as the name and the next, the closing brace, is skipped. With
                // x holding 5, the tokens "abc$", "{", "x" and "}" give "abc", nothing, "5" and
                // nothing: "abc5".
                text += getVariable(std::u16string(t));
                inBraces = false;
                skipNext = true;
            } else if (dollarPending && t == u"{") {
                dollarPending = false;
                inBraces = true;
            } else {
                size_t p = token->kind() == TT_SUPERSTRING ? std::u16string::npos : t.find(u'$');
                // For an empty token size() - 1 wraps to npos, so the first test is needed to keep
                // it from matching.
                dollarPending = p != std::u16string::npos && p == t.size() - 1;
                if (dollarPending) {
                    t.remove_suffix(1);
                    p = std::u16string::npos;
                }
                if (p != std::u16string::npos && token->length() >= 2) {
                    // The name runs from the dollar sign to the token's end, less a closing double
                    // quote that is put back after the value. With name holding 7, the token
                    // "$name" in its double quotes becomes "7", still in quotes. A dollar sign
                    // before anything but an ASCII letter stays as text.
                    std::u16string name(t.substr(p + 1));
                    bool quoted = false;
                    if (!name.empty() && name.back() == u'"') {
                        name.pop_back();
                        quoted = true;
                    }
                    if (name.empty() || !isAsciiLetter(name[0])) {
                        text += t;
                    } else {
                        text += t.substr(0, p);
                        text += getVariable(name);
                        if (quoted)
                            text += u'"';
                    }
                } else {
                    text += t;
                }
            }
        }
        // Judged on the text after variables are filled in, so their values can decide it.
        bool executable = luaBased_ || isExecutableStatement(text);
        candidate->setText(std::move(text));

        if (!executable) {
            ++currentIndex_; // a label line: its statement is the next one
            continue;
        }
        setVariable(u"line_number", widenText(std::to_string(line)));
        return candidate;
    }
}

QvStatement *ImplQvScript::moveToLine(int line)
{
    // In a Lua script a negative line selects the first statement, and a line without a statement
    // gives null.
    currentLine_ = line;
    return prepareStatement();
}

QvStatement *ImplQvScript::nextStatement()
{
    ++currentIndex_;
    return prepareStatement();
}

// A Lua statement is accepted by its first token's line alone. A classic one must be in the list,
// compared by pointer, and the place may end up further on when it is a label line.
bool ImplQvScript::setCurrentStatement(QvStatement *statement)
{
    if (!statement)
        return false;
    if (luaBased_) {
        QvToken *first = statement->firstToken();
        if (!first || first->line() < 0)
            return false;
        currentLine_ = first->line();
        prepareStatement();
        return true;
    }
    for (size_t i = 0; i < statements_.size(); ++i) {
        if (statements_[i] == statement) {
            currentIndex_ = static_cast<int>(i);
            if (prepareStatement())
                return true;
        }
    }
    return false;
}

int ImplQvScript::nextStatementLine()
{
    if (luaBased_) {
        auto next = lineMap_.upper_bound(currentLine_);
        return next == lineMap_.end() ? -1 : next->first;
    }
    int next = currentIndex_ + 1;
    if (next >= 0 && next < static_cast<int>(statements_.size()) && statements_[next]->first())
        return statements_[next]->first()->line();
    return -1;
}
