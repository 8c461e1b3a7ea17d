// The tokenizer of the script engine and its keyword tests. The SQL editor's
// highlighter tokenizes every block it colours on the GUI thread, so the
// tokenizer makes one pass with one character of look-ahead, allocates
// nothing and keeps all that must survive between pieces in its arguments.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "libs/lua/qvengine.h"

namespace {

// A bare pointer and count, so that keyword arrays of different lengths can share one table. A
// null pointer is allowed with a count of 0, because contains then reads nothing through it.
struct KeywordList {
    const std::string_view *words;
    size_t count;
};

// Linear search by exact, case-sensitive comparison. The lists are in lower case, so a caller has
// to lower-case the word first; "SELECT" is not found.
bool contains(const std::string_view *words, size_t count, std::string_view word)
{
    for (size_t i = 0; i < count; ++i)
        if (words[i] == word)
            return true;
    return false;
}

// Takes the length from the array's type, so a list can gain or lose words without a count to keep
// in step.
template <size_t N> bool contains(const std::string_view (&words)[N], std::string_view word)
{
    return contains(words, N, word);
}

// The server's keywords; spellings such as "maxdeptch" and "regr_xyy" are
// the server's own.
constexpr std::string_view kSqlA[] = {
    "activate", "add", "after", "all", "allow", "alter", "and", "any", "as", "asc", "asymmetric", "at",
    "authorization", "avg"};
constexpr std::string_view kSqlB[] = {
    "before", "begin", "between", "bigint", "binary", "bitwise_and", "bitwise_or", "bitwise_xor", "bivar_sumx",
    "bivar_sumx2", "bivar_sumxy", "bivar_sumy", "bivar_sumy2", "both", "by"};
constexpr std::string_view kSqlC[] = {
    "cascade", "case", "cast", "char", "character", "characters", "char_length", "character_length", "check",
    "close", "cluster", "coalesce", "collate", "collation", "column", "command", "comment", "commit", "compressed",
    "connect", "connector", "corr", "covar_pop", "covar_samp", "count", "create", "cross", "cube", "cume_dist",
    "current", "current_date", "current_group_id_list", "current_schema", "current_schema_id", "current_session",
    "current_time", "current_timestamp", "current_transaction_number", "current_user_id", "cursor"};
constexpr std::string_view kSqlD[] = {
    "data", "date", "day", "deactivate", "debug", "dec", "decimal", "declare", "decode", "default", "defrag",
    "delete", "dense_rank", "dependent", "desc", "diagnose", "disconnect", "disk", "distinct", "distributions",
    "double", "down", "drop", "dynparameter"};
constexpr std::string_view kSqlE[] = {
    "else", "end", "environment", "errorcode", "errornum", "errors", "escape", "every", "except", "exclude",
    "exclusive", "exec", "exists", "explain", "export", "extract", "external"};
constexpr std::string_view kSqlF[] = {
    "false", "fetch", "file", "filter", "first", "float", "following", "for", "force", "foreign", "format",
    "fragmented", "from", "full"};
constexpr std::string_view kSqlG[] = {
    "gb", "grant", "group", "grouping"};
constexpr std::string_view kSqlH[] = {
    "hashed", "having", "hex_string", "hour"};
constexpr std::string_view kSqlI[] = {
    "ignore", "ilike", "image", "images", "image_id", "imatching", "import", "in", "index", "inner", "input",
    "insert", "int", "int1", "int2", "int4", "int8", "integer", "interval", "intersect", "into", "invalidate",
    "invalidated", "invoke", "is", "isnull", "isolate"};
constexpr std::string_view kSqlJ[] = {
    "join"};
constexpr std::string_view kSqlK[] = {
    "key"};
constexpr std::string_view kSqlL[] = {
    "lag", "last", "lead", "leading", "left", "length", "light", "like", "limit", "local", "lock", "login",
    "login_fail_max", "lower"};
constexpr std::string_view kSqlM[] = {
    "maintenance", "map", "matched", "matching", "max", "maxdeptch", "maxrun", "maxwait", "merge", "migrate", "min",
    "minus", "minute", "mod", "mode", "module", "month"};
constexpr std::string_view kSqlN[] = {
    "name", "names", "national", "natural", "nchar", "ndiv", "net_address", "net_if_name", "net_protocol", "new",
    "no", "node", "normalize", "normalized", "not", "now", "nrb", "ntile", "null", "nullif", "nulls", "number",
    "numeric", "nvarchar", "nvl", "nvl2", "n_string"};
constexpr std::string_view kSqlO[] = {
    "octets", "octet_length", "of", "on", "only", "open", "option", "or", "order", "others", "outer", "output",
    "over", "overlaps", "overlay"};
constexpr std::string_view kSqlP[] = {
    "parameter", "partition", "partitions", "password", "passwd_change_prd_days", "passwd_min_length",
    "passwd_repeat_prd", "passwd_style", "paused", "per", "percent_rank", "picture", "placing", "position",
    "preceding", "precision", "prejoin", "preserve", "primary", "priority", "privileges", "procedure", "public",
    "pure"};
constexpr std::string_view kSqlQ[] = {
    "queue", "queue_id"};
constexpr std::string_view kSqlR[] = {
    "rack", "ram", "random", "range", "rank", "ratio_to_report", "read", "real", "receives", "reclaim",
    "reconfigure", "recreate", "redistribute", "references", "regr_avgx", "regr_avgy", "regr_count",
    "regr_intercept", "regr_r2", "regr_slope", "regr_sxx", "regr_sxy", "regr_xyy", "reload", "rename", "repack",
    "repair", "replace", "replicated", "requires", "restore", "restrict", "revoke", "right", "rollback", "rollup",
    "row", "rows", "row_number", "run", "running"};
constexpr std::string_view kSqlS[] = {
    "schema", "schema_id", "script", "sdev", "second", "sec_class", "select", "sends", "separate",
    "sess_inactive_minutes", "set", "sets", "share", "similar", "slabs", "smallint", "snapshot", "some", "source",
    "spin", "sqlcode", "sqlerror", "sqlstate", "state", "statistics", "stddev", "stddev_pop", "stddev_samp", "stdev",
    "subrack", "substr", "substring", "sum", "symmetric", "sysdate", "system"};
constexpr std::string_view kSqlT[] = {
    "table", "table_id", "target", "temp", "temporary", "then", "threads", "ties", "time", "timestamp",
    "timezone_hour", "timezone_minute", "tinyint", "to", "top", "trailing", "transliterate", "treat", "trim", "true",
    "truncate", "type"};
constexpr std::string_view kSqlU[] = {
    "uescape", "unbounded", "undeclare", "union", "unique", "unknown", "up", "update", "updated", "upgradable",
    "upgrade", "upper", "user", "user_bucket", "user_bucket_label", "user_id", "user_inactive_max_days", "using",
    "u_quotedident", "u_quotedqualifiedstart", "ustring"};
constexpr std::string_view kSqlV[] = {
    "validate", "values", "var", "varbinary", "varchar", "varchar2", "varying", "var_pop", "var_samp", "verify",
    "view", "views", "view_id"};
constexpr std::string_view kSqlW[] = {
    "when", "where", "width_bucket", "window", "with", "without", "work"};
// There is no list for x: kSqlByLetter holds an empty entry at that place so that the later
// letters keep their index.
constexpr std::string_view kSqlY[] = {
    "year"};
constexpr std::string_view kSqlZ[] = {
    "zone"};

// Indexed by the first letter, a to z.
constexpr KeywordList kSqlByLetter[26] = {
    {kSqlA, std::size(kSqlA)},
    {kSqlB, std::size(kSqlB)},
    {kSqlC, std::size(kSqlC)},
    {kSqlD, std::size(kSqlD)},
    {kSqlE, std::size(kSqlE)},
    {kSqlF, std::size(kSqlF)},
    {kSqlG, std::size(kSqlG)},
    {kSqlH, std::size(kSqlH)},
    {kSqlI, std::size(kSqlI)},
    {kSqlJ, std::size(kSqlJ)},
    {kSqlK, std::size(kSqlK)},
    {kSqlL, std::size(kSqlL)},
    {kSqlM, std::size(kSqlM)},
    {kSqlN, std::size(kSqlN)},
    {kSqlO, std::size(kSqlO)},
    {kSqlP, std::size(kSqlP)},
    {kSqlQ, std::size(kSqlQ)},
    {kSqlR, std::size(kSqlR)},
    {kSqlS, std::size(kSqlS)},
    {kSqlT, std::size(kSqlT)},
    {kSqlU, std::size(kSqlU)},
    {kSqlV, std::size(kSqlV)},
    {kSqlW, std::size(kSqlW)},
    {nullptr, 0},
    {kSqlY, std::size(kSqlY)},
    {kSqlZ, std::size(kSqlZ)},
};

// Order carries no meaning here or in the three lists below, as contains tests for membership
// alone. The spellings must be in lower case.
constexpr std::string_view kScriptCommands[] = {
    "set", "if", "connect", "disconnect", "whenever", "edit", "quit", "help", "goto", "endinclude",
    "include", "show", "setvar", "returncode", "errorcodenot", "errorcode", "results", "export", "shell"};

// Lua statements that begin like script commands in Lua-based scripts.
constexpr std::string_view kLuaCommands[] = {"function", "repeat", "return", "do", "until", "nil", "while", "for"};

// Serves alone as the keyword list of plain Lua and as an addition to kScriptKeywords in Lua-based
// scripts.
constexpr std::string_view kLuaReservedWords[] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if",
    "in", "local", "nil", "not", "or", "repeat", "until", "while", "return", "then", "true"};

constexpr std::string_view kScriptKeywords[] = {
    "var", "mode", "then", "user", "using", "password", "continue", "exit", "success",
    "failure", "commit", "rollback", "none", "sqlstate", "sqlstatestr", "nrverror", "nrverrorstr", "executetime",
    "firstrowtime", "totaltime", "history_mode", "history_group", "error_mode", "fail_mode", "stop", "debug", "all",
    "sql", "script", "transaction", "autocommit", "goto", "prompt", "char", "number", "variable"};

// DashSlash is apart from Symbol because these two characters can begin or end a comment; when
// they do neither, step treats them as symbols.
enum CharClass { Blank, LineBreak, Quote, DoubleQuote, Digit, DashSlash, Symbol, Word };

// Whatever is not listed counts as Word, which takes in underscores, "$", "%", backslashes and the
// non-ASCII characters other than U+2029. Digits are the ASCII ones. A character added to the
// symbols here stops being part of words everywhere in the tokenizer.
CharClass classify(char16_t c)
{
    switch (c) {
    case u'\t':
    case u' ':
        return Blank;
    case u'\n':
    case u'\r':
    case u'\u2029':
        return LineBreak;
    case u'\'':
        return Quote;
    case u'"':
        return DoubleQuote;
    case u'-':
    case u'/':
        return DashSlash;
    case u'!':
    case u'&':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u'.':
    case u':':
    case u';':
    case u'<':
    case u'=':
    case u'>':
    case u'?':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'~':
        return Symbol;
    default:
        return c >= u'0' && c <= u'9' ? Digit : Word;
    }
}

// The kinds that swallow blanks, symbols and line breaks until their closing quote. A new quoted
// kind has to be added here, or those characters would end it early.
bool isQuotedKind(int state)
{
    return state == TT_QUOTED || state == TT_DQUOTED || state == TT_SUPERSTRING;
}

// One call of tokenize. Every report carries the line and column of the
// character being examined.
class Tokenizer {
public:
    // A nonzero state continues a token from an earlier piece. Its part in this text then starts
    // at offset 0, the initial value of start_.
    Tokenizer(QvTokenHandler *handler, std::u16string_view text, int state, bool inBlockComment,
              std::u16string_view marker)
        : handler_(handler), text_(text), marker_(marker), state_(state), inBlockComment_(inBlockComment)
    {
    }

    void run();
    int state() const { return state_; }
    bool inBlockComment() const { return inBlockComment_; }

private:
    // The token in progress, up to (not including) end. A piece that begins
    // inside a token has nothing of it yet at its first character.
    void reportOpen(int end)
    {
        // Leaves state_ as it is: open replaces it afterwards, and run needs it to survive as the
        // result handed to the next piece.
        if (state_ != 0 && end > start_)
            handler_->handleToken(state_, start_, end - start_, line_, column_);
    }
    // The token in progress through the character at pos, which ends it.
    void reportThrough(int pos)
    {
        // For 'ab' at offset 0 the closing quote is at pos 3, so the report has start 0, length 4
        // and column 4. State 0 makes the next character begin a new token, even directly after
        // the quote.
        handler_->handleToken(state_, start_, pos + 1 - start_, line_, column_);
        state_ = 0;
    }
    // Ends the token in progress just before pos and begins another there. In "ab cd" the blank at
    // offset 2 reports the word with start 0 and length 2, at column 3, the blank's own column.
    void open(int kind, int pos)
    {
        reportOpen(pos);
        state_ = kind;
        start_ = pos;
    }
    // Returns int so that -1, the end of this text, differs from every char16_t value. A
    // two-character opener is therefore recognised when both characters lie in the same piece.
    int lookAhead(int pos) const { return pos + 1 < static_cast<int>(text_.size()) ? text_[pos + 1] : -1; }
    bool superstringCloses(int pos) const;
    void step(int &pos);

    QvTokenHandler *handler_;
    std::u16string_view text_;
    // What follows S' in the opener of a superstring begun in an earlier piece. A continued piece
    // does not contain that text, yet the closing test has to compare with it.
    std::u16string_view marker_;
    // The TT_ kind of the token in progress, 0 when there is none.
    int state_;
    // Tells the two sorts of TT_COMMENT apart: a block comment runs over line breaks up to its
    // closing mark, a line comment ends at the first line break.
    bool inBlockComment_;
    int start_ = 0;
    int line_ = 1;
    int column_ = 1;
    // The character before the current one, needed to recognise the end of a block comment; -1 at
    // the start of a piece.
    int previous_ = -1;
    // The last ")" before the current character: the superstring closing
    // test needs the nearest one, and keeping it saves a backward search.
    int lastParen_ = -1;
};

// A quote inside S'tag(...)tag' closes the superstring when the text between
// the nearest ")" before it and the quote is the tag that the superstring
// opened with, followed by "(".
bool Tokenizer::superstringCloses(int pos) const
{
    // Without a ")" in this text so far there is no tag to compare, so the quote belongs to the
    // contents.
    if (lastParen_ < 0)
        return false;
    // Take S'q(it's)q' at offset 0 with no marker. The quote at 6 has no ")" before it and stays
    // inside. For the quote at 10 the nearest ")" is at 8, so the tag is "q"; the source begins
    // "q(", and the superstring closes. An empty tag works too, as the source then has to begin
    // with "(".
    std::u16string_view tag = text_.substr(lastParen_ + 1, pos - lastParen_ - 1);
    std::u16string_view source;
    // Start 0 together with a marker means that the opener is taken from the marker. Otherwise it
    // is in this text, two characters after the token's start, past the S and the quote. The min
    // matters for a continued piece of one character, where substr would throw for offset 2.
    if (start_ > 0 || marker_.empty())
        source = text_.substr(std::min<size_t>(text_.size(), start_ + 2));
    else
        source = marker_;
    // The size has to exceed the tag's, not just equal it, before the character after the tag is
    // read.
    return source.size() > tag.size() && source.substr(0, tag.size()) == tag && source[tag.size()] == u'(';
}

// Handles the character at pos and brings line_, column_, previous_ and lastParen_ up to date for
// the next one. pos is a reference because the opener S' takes two characters in one step.
void Tokenizer::step(int &pos)
{
    char16_t c = text_[pos];
    if (state_ == 0)
        start_ = pos;
    switch (classify(c)) {
    case Blank:
        // A blank ends words, numbers and line ends, but is content in quoted tokens and comments.
        // Runs of blanks and tabs make one token.
        if (state_ != TT_WHITESPACE && !isQuotedKind(state_) && state_ != TT_COMMENT)
            open(TT_WHITESPACE, pos);
        break;
    case Digit:
        // Digits extend a word, so a1 is one TT_TEXT. A point is a symbol, so 1.5 arrives as three
        // tokens: number, symbol, number.
        if (state_ != TT_TEXT && state_ != TT_NUMERIC && !isQuotedKind(state_) && state_ != TT_COMMENT)
            open(TT_NUMERIC, pos);
        break;
    case Word:
        // This test comes before the one for S', so an S at the end of a word opens no
        // superstring: in xS'a' the word is xS and an ordinary quoted token follows.
        if (state_ == TT_TEXT || isQuotedKind(state_) || state_ == TT_COMMENT)
            break;
        if (state_ == TT_NUMERIC) {
            state_ = TT_TEXT; // 12ab is one word
        } else if (c == u'S' && lookAhead(pos) == u'\'') {
            // The quote is consumed here so that it does not reach the Quote case as a possible
            // end of the superstring. Setting c to it lets the bookkeeping at the end of step see
            // the last character consumed, and column_ moves by two in all.
            open(TT_SUPERSTRING, pos);
            ++pos; // the opener's quote
            ++column_;
            c = u'\'';
        } else {
            open(TT_TEXT, pos);
        }
        break;
    case Quote:
        if (state_ == TT_DQUOTED || state_ == TT_COMMENT)
            break;
        // A doubled quote is not joined here: 'it''s' gives two adjacent TT_QUOTED tokens, 'it'
        // and 's', because the first quote of the pair closes and the second opens. A quote that
        // does not close a superstring falls through both branches and stays content.
        if (state_ == TT_QUOTED || (state_ == TT_SUPERSTRING && superstringCloses(pos)))
            reportThrough(pos);
        else if (state_ != TT_SUPERSTRING)
            open(TT_QUOTED, pos);
        break;
    case DoubleQuote:
        if (state_ == TT_QUOTED || state_ == TT_SUPERSTRING || state_ == TT_COMMENT)
            break;
        if (state_ == TT_DQUOTED)
            reportThrough(pos);
        else
            open(TT_DQUOTED, pos);
        break;
    case DashSlash:
        if (isQuotedKind(state_))
            break;
        // Block comments do not nest, and an opener inside a line comment is plain text: both are
        // kept out by the test on TT_COMMENT.
        if (c == u'/' && lookAhead(pos) == u'*' && !inBlockComment_ && state_ != TT_COMMENT) {
            open(TT_COMMENT, pos);
            inBlockComment_ = true;
            break;
        }
        // inBlockComment_ is tested so that the same two characters do not end a line comment.
        if (c == u'/' && inBlockComment_ && state_ == TT_COMMENT && previous_ == u'*') {
            reportThrough(pos);
            inBlockComment_ = false;
            break;
        }
        // Clearing the flag marks this as a line comment, which the LineBreak case relies on to
        // end it.
        if (c == u'-' && lookAhead(pos) == u'-' && state_ != TT_COMMENT) {
            open(TT_COMMENT, pos);
            inBlockComment_ = false;
            break;
        }
        [[fallthrough]];
    case Symbol:
        if (isQuotedKind(state_) || state_ == TT_COMMENT)
            break;
        // Symbols are reported at once and one by one, so "<=" arrives as two tokens and the
        // handler has to join them. No symbol token stays open.
        reportOpen(pos);
        handler_->handleToken(TT_SYMBOL, pos, 1, line_, column_);
        state_ = 0;
        break;
    case LineBreak:
        if (state_ == 0) {
            // The break itself is reported later, when the next token opens or the text ends.
            open(TT_END_OF_LINE, pos);
        } else if (state_ == TT_END_OF_LINE) {
            // CR LF and LF CR are one line end, so that CR LF texts have
            // the same blank lines as LF texts.
            char16_t first = pos - start_ == 1 ? text_[start_] : 0;
            if (!((first == u'\r' && c == u'\n') || (first == u'\n' && c == u'\r')))
                open(TT_END_OF_LINE, pos);
        } else if (!isQuotedKind(state_) && !(state_ == TT_COMMENT && inBlockComment_)) {
            open(TT_END_OF_LINE, pos); // this is also how a line comment ends
        }
        break;
    }
    // Set after the switch, so a quote is tested against the ")" before it.
    if (c == u')')
        lastParen_ = pos;
    previous_ = c;
    // Line feeds alone count lines. A CR or U+2029 gives a line-end token but just moves the
    // column, so CR LF advances the line once.
    if (c == u'\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
}

// The token still open at the end is reported as far as it goes, and its kind stays in state_ for
// the next piece. TT_END_OF_FILE with length 0 then ends every run, that of an empty text
// included.
void Tokenizer::run()
{
    int size = static_cast<int>(text_.size());
    for (int pos = 0; pos < size; ++pos)
        step(pos);
    reportOpen(size);
    handler_->handleToken(TT_END_OF_FILE, size, 0, line_, column_);
}

} // namespace

// To tokenize a text in pieces, pass the same state and inBlockComment to each call: TT_COMMENT
// alone does not say which sort of comment goes on. Either may be null, which means a fresh start
// and nothing handed back. The result is 0 in every case, and without a handler the two values
// stay untouched.
int ImplQvScript::tokenize(QvTokenHandler *handler, std::u16string_view text, int *state, bool *inBlockComment,
                           std::u16string_view superstringMarker)
{
    if (!handler)
        return 0;
    Tokenizer tokenizer(handler, text, state ? *state : 0, inBlockComment ? *inBlockComment : false,
                        superstringMarker);
    tokenizer.run();
    if (state)
        *state = tokenizer.state();
    if (inBlockComment)
        *inBlockComment = tokenizer.inBlockComment();
    return 0;
}

// Expects a lower-case word. The range test comes first because the first letter indexes a table
// of 26 entries: "select" gives 's' - 'a' = 18, the list for s.
bool ImplQvScript::isSqlKeyword(const std::string &word)
{
    if (word.empty() || word[0] < 'a' || word[0] > 'z')
        return false;
    const KeywordList &list = kSqlByLetter[word[0] - 'a'];
    return contains(list.words, list.count, word);
}

// In Lua-based scripts the words of kLuaCommands count as commands as well.
bool ImplQvScript::isScriptCommand(const std::string &word)
{
    return contains(kScriptCommands, word) || (luaBased_ && contains(kLuaCommands, word));
}

// Plain Lua knows the reserved words alone, so script keywords such as "prompt" are ordinary names
// there. The luaBased_ test is reached just when plainLua_ is off.
bool ImplQvScript::isScriptKeyword(const std::string &word)
{
    if (plainLua_)
        return contains(kLuaReservedWords, word);
    return contains(kScriptKeywords, word) || (luaBased_ && contains(kLuaReservedWords, word));
}
