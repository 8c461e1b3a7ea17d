// Statement splitting: the engine's own token handler turns the tokens of
// its text into statements. A statement ends at a semicolon, at a run of
// blank lines (when the host asks for that), after a label line and at the
// end of the text; a Lua-based script's statements are also ended by the
// Lua parse hook wherever Lua begins a statement.
#include <algorithm>

#include "libs/lua/qvengine.h"
#include "libs/lua/qvtext.h"

namespace {

bool isLayoutKind(int kind)
{
    return kind == TT_COMMENT || kind == TT_WHITESPACE || kind == TT_END_OF_LINE;
}

} // namespace

void ImplQvScript::handleToken(int kind, int start, int length, int line, int column)
{
    int current = kind;
    if (kind == TT_TEXT) {
        // A statement's first word is tested as a command before it is
        // tested as an SQL keyword: "set" and "connect" open commands.
        std::string word;
        std::u16string_view view(text_);
        if (start >= 0 && start <= static_cast<int>(view.size()))
            view = view.substr(start, length > 0 ? length : 0);
        else
            view = {};
        lowerNarrowCopy(word, view);
        if (!firstToken_ && isScriptCommand(word)) {
            current = TT_KEYWORD;
            commandFlag_ = true;
        } else if (commandFlag_ && isScriptKeyword(word)) {
            current = TT_KEYWORD;
        } else if (isSqlKeyword(word)) {
            current = TT_SQL_KEYWORD;
            commandFlag_ = false;
        }
    }

    const size_t index = tokenStore_.size();
    ImplQvToken *token = tokenStore_.add(current, start, length, line, column);
    if (!firstToken_ && kind != TT_UNKNOWN && kind != TT_WHITESPACE && kind != TT_END_OF_LINE &&
        kind != TT_END_OF_FILE && kind != TT_COMMENT)
        firstToken_ = token;

    bool complete = false;
    int trailing = 0;
    bool isLabel = false;
    std::u16string labelName;
    if (kind == TT_END_OF_LINE || kind == TT_END_OF_FILE) {
        size_t size = tokenBuffer_.size();
        if (size >= 2) {
            // A label line: a name and a colon (and maybe one blank), with
            // nothing but layout before them on the statement's lines.
            size_t m = tokenBuffer_.back()->kind() == TT_WHITESPACE ? 3 : 2;
            if (size >= m) {
                ImplQvToken *colon = tokenBuffer_[size - (m - 1)];
                ImplQvToken *name = tokenBuffer_[size - m];
                int last = colon->start() + colon->length() - 1;
                if (colon->kind() != TT_COMMENT && colon->length() > 0 && last >= 0 &&
                    last < static_cast<int>(text_.size()) && text_[last] == u':' && onlyLayoutBefore(size - m)) {
                    complete = true;
                    trailing = 1;
                    isLabel = true;
                    labelName = text_.substr(name->start(), name->length());
                }
            }
        }
        if (!isLabel) {
            if (building_) {
                // Only a run of exactly N line ends matters: counting stops
                // past N, so a long run of blank lines is not counted again
                // at each of its lines.
                int lineEnds = 0;
                for (size_t i = tokenBuffer_.size();
                     i > 0 && tokenBuffer_[i - 1]->kind() == TT_END_OF_LINE && lineEnds <= blankLineTerminator_; --i)
                    ++lineEnds;
                if (blankLineTerminator_ >= 1 && lineEnds == blankLineTerminator_) {
                    complete = true;
                    trailing = lineEnds + 1;
                }
            } else if (firstToken_) {
                building_ = true;
            }
        }
    } else {
        building_ = false;
    }

    if (kind == TT_END_OF_FILE) {
        complete = true;
        trailing = 1;
    }
    // The Lua parse hook sends its semicolons as TT_SYMBOL_SEMICOLON: Lua,
    // not the semicolon, decides where its statements end.
    if (kind == TT_SYMBOL && start >= 0 && start < static_cast<int>(text_.size()) && text_[start] == u';') {
        token->setKind(TT_SYMBOL_SEMICOLON);
        complete = true;
        trailing = 1;
        commandFlag_ = false;
    }

    tokenBuffer_.push_back(&tokenStore_, index);
    if (complete) {
        ImplQvStatement *statement = finishStatement(trailing);
        if (isLabel)
            labels_[labelName] = statement;
    }
}

bool ImplQvScript::onlyLayoutBefore(size_t end)
{
    // The buffer's leading layout is measured once as it grows, not again
    // at every line end of a long statement.
    layoutPrefix_ = std::min(layoutPrefix_, tokenBuffer_.size());
    for (auto it = tokenBuffer_.begin() + static_cast<std::ptrdiff_t>(layoutPrefix_);
         layoutPrefix_ < end && isLayoutKind((*it)->kind()); ++it)
        ++layoutPrefix_;
    return layoutPrefix_ >= end;
}

ImplQvStatement *ImplQvScript::finishStatement(int trailingCount)
{
    // With one blank line ending statements, the two line ends that made it
    // begin the next statement instead of ending this one.
    TokenList heldBack;
    size_t size = tokenBuffer_.size();
    if (trailingCount == 2 && size > 1 && tokenBuffer_[size - 1]->kind() == TT_END_OF_LINE &&
        tokenBuffer_[size - 2]->kind() == TT_END_OF_LINE) {
        heldBack = tokenBuffer_.from(size - 2);
        tokenBuffer_.resize(size - 2);
        trailingCount = 0;
    }

    auto *statement = new ImplQvStatement(static_cast<int>(statements_.size()));
    statement->setFirstToken(firstToken_);
    statement->setTrailingCount(trailingCount);
    // The buffer becomes the statement's list as it is, not a second copy
    // of a long statement's tokens.
    statement->takeTokens(std::move(tokenBuffer_));
    statements_.push_back(statement);

    if (luaBased_ && firstToken_) {
        if (lineMap_.empty())
            firstLuaStatement_ = statement;
        lineMap_[firstToken_->line()] = statement;
    }

    tokenBuffer_ = std::move(heldBack);
    layoutPrefix_ = 0;
    firstToken_ = nullptr;
    building_ = false;
    return statement;
}

bool ImplQvScript::isExecutableStatement(const std::u16string &text)
{
    // Only a statement of one word that ends in a colon is a label line:
    // two words are enough to tell, however long the statement.
    std::u16string_view words[2];
    size_t rest;
    size_t count = leadingWordViews(text, words, 2, false, &rest);
    return !(count == 1 && words[0].back() == u':');
}
