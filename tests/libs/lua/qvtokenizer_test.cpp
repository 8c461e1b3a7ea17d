// The engine's tokenizer: exact token sequences, resumption across pieces,
// and the keyword tests in each mode.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/lua/qvengine.h"

namespace {

// One handleToken call. Start and length count UTF-16 units from the beginning of the piece handed
// to the tokenizer, while line and column count from 1. The defaulted comparison covers all five
// fields, so one EXPECT_EQ on two vectors checks kinds, extents and positions together.
struct Tok {
    int kind, start, length, line, column;
    bool operator==(const Tok &) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints failed comparisons
// with kind names instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Tok &t)
{
    return out << "{" << tokenKindName(t.kind) << "," << t.start << "," << t.length << "," << t.line << ","
               << t.column << "}";
}

struct Recorder : QvTokenHandler {
    std::vector<Tok> tokens;
    void handleToken(int kind, int start, int length, int line, int column) override
    {
        tokens.push_back({kind, start, length, line, column});
    }
};

// What one call leaves behind: state and inBlockComment are the values the engine wrote back, and
// the following piece must be started with them.
struct Piece {
    std::vector<Tok> tokens;
    int state;
    bool inBlockComment;
};

// The defaults describe the beginning of a text. state and inBlock are taken by value and their
// addresses go to the engine, so the caller's copies stay as they were and the updated ones come
// back in the Piece.
Piece tokenize(std::u16string_view text, int state = 0, bool inBlock = false, std::u16string_view marker = {})
{
    // One engine serves every call, so a text that left something behind in it could disturb the
    // tokens expected for the next one.
    static ImplQvScript engine(nullptr);
    Recorder recorder;
    engine.tokenize(&recorder, text, &state, &inBlock, marker);
    return {recorder.tokens, state, inBlock};
}

constexpr int TEXT = TT_TEXT, NUM = TT_NUMERIC, WS = TT_WHITESPACE, EOL = TT_END_OF_LINE, END = TT_END_OF_FILE,
              Q = TT_QUOTED, DQ = TT_DQUOTED, SS = TT_SUPERSTRING, COM = TT_COMMENT, SYM = TT_SYMBOL;

// The expected state is 0 when the last token was closed by its own last character, as with
// "select a;" or a closing quote. Otherwise it is the kind of the token that ran into the end of
// the text: "12.5" ends in NUM, "'abc" in Q.
struct Case {
    std::u16string text;
    std::vector<Tok> tokens;
    int state;
    bool inBlockComment;
};

// The column is where reading stood when the token was reported. A token that ends itself gives
// the column of its last character: the ";" of "select a;" has 9. A token ended by what follows
// it, or by the end of the text, gives the column after it: "select" covers columns 1 to 6 and
// reports 7. An EOL reports the position after the line end, so LF gives column 1 of the next
// line.
TEST(Tokenizer, TextsGiveExactTokensLinesAndColumns)
{
    const Case cases[] = {
        {u"", {{END, 0, 0, 1, 1}}, 0, false},
        {u"select a;",
         {{TEXT, 0, 6, 1, 7}, {WS, 6, 1, 1, 8}, {TEXT, 7, 1, 1, 9}, {SYM, 8, 1, 1, 9}, {END, 9, 0, 1, 10}}, 0, false},
        {u"12ab", {{TEXT, 0, 4, 1, 5}, {END, 4, 0, 1, 5}}, TEXT, false},
        {u"12.5", {{NUM, 0, 2, 1, 3}, {SYM, 2, 1, 1, 3}, {NUM, 3, 1, 1, 5}, {END, 4, 0, 1, 5}}, NUM, false},
        {u"ab12", {{TEXT, 0, 4, 1, 5}, {END, 4, 0, 1, 5}}, TEXT, false},
        {u"'it''s'", {{Q, 0, 4, 1, 4}, {Q, 4, 3, 1, 7}, {END, 7, 0, 1, 8}}, 0, false},
        {u"\"a'b\"'c\"d'", {{DQ, 0, 5, 1, 5}, {Q, 5, 5, 1, 10}, {END, 10, 0, 1, 11}}, 0, false},
        {u"S'x(a'b)x' rest",
         {{SS, 0, 10, 1, 10}, {WS, 10, 1, 1, 12}, {TEXT, 11, 4, 1, 16}, {END, 15, 0, 1, 16}}, TEXT, false},
        {u"s'abc'", {{TEXT, 0, 1, 1, 2}, {Q, 1, 5, 1, 6}, {END, 6, 0, 1, 7}}, 0, false},
        {u"XS'a'", {{TEXT, 0, 2, 1, 3}, {Q, 2, 3, 1, 5}, {END, 5, 0, 1, 6}}, 0, false},
        {u"S'(abc)'", {{SS, 0, 8, 1, 8}, {END, 8, 0, 1, 9}}, 0, false},
        // A quote after a ")" whose tag does not match stays inside.
        {u"S'ab(x)a'b)ab'", {{SS, 0, 14, 1, 14}, {END, 14, 0, 1, 15}}, 0, false},
        {u"a--b\nc", {{TEXT, 0, 1, 1, 2}, {COM, 1, 3, 1, 5}, {EOL, 4, 1, 2, 1}, {TEXT, 5, 1, 2, 2}, {END, 6, 0, 2, 2}},
         TEXT, false},
        {u"/* a\n b */x", {{COM, 0, 10, 2, 5}, {TEXT, 10, 1, 2, 7}, {END, 11, 0, 2, 7}}, TEXT, false},
        {u"/*/", {{COM, 0, 3, 1, 3}, {END, 3, 0, 1, 4}}, 0, false},
        {u"/* it's -- \"x */;", {{COM, 0, 16, 1, 16}, {SYM, 16, 1, 1, 17}, {END, 17, 0, 1, 18}}, 0, false},
        {u"a-b", {{TEXT, 0, 1, 1, 2}, {SYM, 1, 1, 1, 2}, {TEXT, 2, 1, 1, 4}, {END, 3, 0, 1, 4}}, TEXT, false},
        {u"a/b", {{TEXT, 0, 1, 1, 2}, {SYM, 1, 1, 1, 2}, {TEXT, 2, 1, 1, 4}, {END, 3, 0, 1, 4}}, TEXT, false},
        {u"<=", {{SYM, 0, 1, 1, 1}, {SYM, 1, 1, 1, 2}, {END, 2, 0, 1, 3}}, 0, false},
        {u"x\ny", {{TEXT, 0, 1, 1, 2}, {EOL, 1, 1, 2, 1}, {TEXT, 2, 1, 2, 2}, {END, 3, 0, 2, 2}}, TEXT, false},
        // CR LF is one line end; a CR alone is one too but starts no line.
        {u"a\r\n\r\nb", {{TEXT, 0, 1, 1, 2}, {EOL, 1, 2, 2, 1}, {EOL, 3, 2, 3, 1}, {TEXT, 5, 1, 3, 2}, {END, 6, 0, 3, 2}},
         TEXT, false},
        {u"a\rb\u2029c",
         {{TEXT, 0, 1, 1, 2}, {EOL, 1, 1, 1, 3}, {TEXT, 2, 1, 1, 4}, {EOL, 3, 1, 1, 5}, {TEXT, 4, 1, 1, 6},
          {END, 5, 0, 1, 6}},
         TEXT, false},
        // Word characters, non-ASCII letters included.
        {u"#a$b%c@\\^`|Grüße€ 7", {{TEXT, 0, 17, 1, 18}, {WS, 17, 1, 1, 19}, {NUM, 18, 1, 1, 20}, {END, 19, 0, 1, 20}},
         NUM, false},
        {u"'a--b' \"/*\"", {{Q, 0, 6, 1, 6}, {WS, 6, 1, 1, 8}, {DQ, 7, 4, 1, 11}, {END, 11, 0, 1, 12}}, 0, false},
        // Unclosed texts are reported to the end and passed on.
        {u"'abc", {{Q, 0, 4, 1, 5}, {END, 4, 0, 1, 5}}, Q, false},
        {u"x /* a", {{TEXT, 0, 1, 1, 2}, {WS, 1, 1, 1, 3}, {COM, 2, 4, 1, 7}, {END, 6, 0, 1, 7}}, COM, true},
        {u"S'a(", {{SS, 0, 4, 1, 5}, {END, 4, 0, 1, 5}}, SS, false},
    };
    for (const Case &c : cases) {
        // The trace narrows each UTF-16 unit to a char, so non-ASCII letters appear garbled in it;
        // it merely tells the rows apart.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Piece piece = tokenize(c.text);
        // EXPECT rather than ASSERT lets a row report a wrong state besides wrong tokens, and lets
        // the later rows run.
        EXPECT_EQ(piece.tokens, c.tokens);
        EXPECT_EQ(piece.state, c.state);
        EXPECT_EQ(piece.inBlockComment, c.inBlockComment);
    }
}

TEST(Tokenizer, PiecesResumeInsideQuotesSuperstringsAndComments)
{
    struct Resume {
        std::u16string text;
        int state;
        bool inBlock;
        // What the earlier piece held after S'. The tag is the part before "(": "ab(c" gives ab,
        // so ")ab'" closes the superstring after five characters of "d)ab' x".
        std::u16string marker;
        std::vector<Tok> tokens;
        int stateAfter;
        bool inBlockAfter;
    };
    const Resume cases[] = {
        {u"def' x", Q, false, u"", {{Q, 0, 4, 1, 4}, {WS, 4, 1, 1, 6}, {TEXT, 5, 1, 1, 7}, {END, 6, 0, 1, 7}}, TEXT,
         false},
        {u"b\" c", DQ, false, u"", {{DQ, 0, 2, 1, 2}, {WS, 2, 1, 1, 4}, {TEXT, 3, 1, 1, 5}, {END, 4, 0, 1, 5}}, TEXT,
         false},
        {u"x */ y", COM, true, u"",
         {{COM, 0, 4, 1, 4}, {WS, 4, 1, 1, 6}, {TEXT, 5, 1, 1, 7}, {END, 6, 0, 1, 7}}, TEXT, false},
        {u"still open", COM, true, u"", {{COM, 0, 10, 1, 11}, {END, 10, 0, 1, 11}}, COM, true},
        // The superstring opened in an earlier piece with the tag "ab".
        {u"d)ab' x", SS, false, u"ab(c", {{SS, 0, 5, 1, 5}, {WS, 5, 1, 1, 7}, {TEXT, 6, 1, 1, 8}, {END, 7, 0, 1, 8}},
         TEXT, false},
        // Without the marker the tag cannot be known, so the quote stays inside.
        {u"d)ab' x", SS, false, u"", {{SS, 0, 7, 1, 8}, {END, 7, 0, 1, 8}}, SS, false},
        // A piece that begins at the closing quote.
        {u"'", Q, false, u"", {{Q, 0, 1, 1, 1}, {END, 1, 0, 1, 2}}, 0, false},
    };
    for (const Resume &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Piece piece = tokenize(c.text, c.state, c.inBlock, c.marker);
        EXPECT_EQ(piece.tokens, c.tokens);
        EXPECT_EQ(piece.state, c.stateAfter);
        EXPECT_EQ(piece.inBlockComment, c.inBlockAfter);
    }

    // The first piece of a split quoted text leaves the state that the
    // second one needs.
    Piece first = tokenize(u"'abc");
    // No marker is passed, since a quoted text finds its end from the state alone.
    Piece second = tokenize(u"def' x", first.state, first.inBlockComment);
    EXPECT_EQ(second.tokens.front(), (Tok{Q, 0, 4, 1, 4}));
}

// Tokens follow each other without gap or overlap and end with the
// end-of-text token, whatever the text and wherever it is cut.
TEST(Tokenizer, TokensCoverEveryTextExactly)
{
    // The set is small and rich in quotes, parentheses and comment signs, so that random texts
    // form openers, tags and closers. Every character in it is a single UTF-16 unit, so no cut can
    // split a surrogate pair.
    const std::u16string alphabet = u"aSs1 \t\n\r\u2029'\"-/*();:.{}$é€";
    // A fixed seed repeats the same texts on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<size_t> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        for (size_t n = length(random); n > 0; --n)
            text.push_back(alphabet[pick(random)]);
        size_t cut = std::uniform_int_distribution<size_t>(0, text.size())(random);
        std::u16string_view whole(text);
        Piece head = tokenize(whole.substr(0, cut));
        // The marker the highlighter would pass: what follows the last S'.
        size_t opener = whole.substr(0, cut).rfind(u"S'");
        // Adding 2 skips the S and its quote. With the head "a S'x(b" the opener is at 2 and the
        // cut at 7, so the marker is the three characters "x(b". A head that ended in another
        // state gets an empty marker.
        std::u16string_view marker =
            head.state == SS && opener != std::u16string::npos ? whole.substr(opener + 2, cut - opener - 2) : u"";
        Piece tail = tokenize(whole.substr(cut), head.state, head.inBlockComment, marker);
        for (const Piece *piece : {&head, &tail}) {
            // Token offsets are relative to their own piece, so each list is compared with the
            // part it came from.
            std::u16string_view part = piece == &head ? whole.substr(0, cut) : whole.substr(cut);
            std::u16string joined;
            int expected = 0;
            for (const Tok &t : piece->tokens) {
                // ASSERT stops at the first gap or overlap, since one wrong start would make later
                // checks fail as well.
                ASSERT_EQ(t.start, expected) << std::string(text.begin(), text.end());
                ASSERT_GE(t.length, 0);
                ASSERT_GE(t.line, 1);
                // substr cuts an overlong length at the end of the part, so the joined text alone
                // would not reveal it; the next token's start, compared with expected, does.
                joined += part.substr(t.start, t.length);
                expected = t.start + t.length;
            }
            ASSERT_EQ(joined, part);
            ASSERT_EQ(piece->tokens.back().kind, END);
            // Together with the check on t.start this pins the total length of the tokens before
            // END to the size of the part.
            ASSERT_EQ(piece->tokens.back().start, static_cast<int>(part.size()));
        }
    }
}

TEST(Keywords, SqlKeywordsUnderEveryLetterAndWordsJustOutside)
{
    ImplQvScript engine(nullptr);
    // The words are given as the engine spells them, such as "maxdeptch" and "regr_xyy";
    // "maxdepth" and "regr_syy" must be refused below. The listed words begin with every letter
    // but x.
    const char *const keywords[] = {
        "activate", "authorization", "avg", "begin", "bivar_sumy2", "by", "cascade", "char_length",
        "current_transaction_number", "cursor", "data", "dynparameter", "else", "external", "false", "full", "gb",
        "grouping", "hashed", "hour", "ignore", "int1", "isolate", "join", "key", "lag", "lower", "maintenance",
        "maxdeptch", "month", "name", "n_string", "nrb", "octets", "overlay", "parameter", "passwd_change_prd_days",
        "pure", "queue", "queue_id", "rack", "regr_xyy", "running", "schema", "select", "system", "table", "type",
        "uescape", "u_quotedqualifiedstart", "ustring", "validate", "varchar2", "view_id", "when", "work", "year",
        "zone"};
    for (const char *word : keywords)
        EXPECT_TRUE(engine.isSqlKeyword(word)) << word;
    // Lookup is by the exact lower-case word: a capital, a letter too few or too many, a leading
    // digit or underscore, an empty word and a non-ASCII letter all have to be refused.
    const char *const others[] = {
        "", "Select", "SELECT", "_select", "1abc", "selects", "selec", "selectx", "maxdepth", "regr_syy",
        "characterss", "image_ids", "nrbs", "zones", "x", "xml", "while", "goto", "é", "int3", "a", "z"};
    for (const char *word : others)
        EXPECT_FALSE(engine.isSqlKeyword(word)) << word;
}

TEST(Keywords, ScriptCommandsAndKeywordsDependOnTheMode)
{
    ImplQvScript classic(nullptr);
    // Each engine gets its mode from parsing an empty script. Both flags false give classic mode,
    // the third argument selects Lua, and the fourth, added to it, plain Lua.
    classic.parse(u"", nullptr, false, false);
    ImplQvScript tam(nullptr);
    ASSERT_TRUE(tam.parse(u"", nullptr, true, false));
    ImplQvScript plain(nullptr);
    ASSERT_TRUE(plain.parse(u"", nullptr, true, true));

    // Command and keyword are separate answers: "if" is a command in all three modes but a keyword
    // in the two Lua modes alone, while "then" is a keyword in all three and a command in none.
    struct Word {
        const char *word;
        bool command[3]; // classic, Tam, plain Lua
        bool keyword[3];
    };
    // "user", "variable", "nrverrorstr" and "prompt" are keywords that plain Lua drops. Matching
    // is case-sensitive, so "Set" is neither command nor keyword, and "select" is refused in every
    // mode because it belongs to isSqlKeyword.
    const Word words[] = {
        {"set", {true, true, true}, {false, false, false}},
        {"errorcodenot", {true, true, true}, {false, false, false}},
        {"endinclude", {true, true, true}, {false, false, false}},
        {"shell", {true, true, true}, {false, false, false}},
        {"if", {true, true, true}, {false, true, true}},
        {"goto", {true, true, true}, {true, true, true}},
        {"while", {false, true, true}, {false, true, true}},
        {"function", {false, true, true}, {false, true, true}},
        {"nil", {false, true, true}, {false, true, true}},
        {"end", {false, false, false}, {false, true, true}},
        {"and", {false, false, false}, {false, true, true}},
        {"break", {false, false, false}, {false, true, true}},
        {"user", {false, false, false}, {true, true, false}},
        {"variable", {false, false, false}, {true, true, false}},
        {"nrverrorstr", {false, false, false}, {true, true, false}},
        {"then", {false, false, false}, {true, true, true}},
        {"prompt", {false, false, false}, {true, true, false}},
        {"Set", {false, false, false}, {false, false, false}},
        {"users", {false, false, false}, {false, false, false}},
        {"select", {false, false, false}, {false, false, false}},
    };
    // The order has to match the columns of the Word arrays, because mode indexes both.
    ImplQvScript *engines[] = {&classic, &tam, &plain};
    for (const Word &w : words) {
        for (int mode = 0; mode < 3; ++mode) {
            EXPECT_EQ(engines[mode]->isScriptCommand(w.word), w.command[mode]) << w.word << " mode " << mode;
            EXPECT_EQ(engines[mode]->isScriptKeyword(w.word), w.keyword[mode]) << w.word << " mode " << mode;
        }
    }
}

} // namespace
