// Keyword matching, word splitting and the text helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/qvsubmit/submit.h"

namespace {

// Checks the text layer beneath the commands: keyword_code looks up abbreviated words in a table,
// parse_words splits a line into the shared word_list, and small helpers compare, convert and
// format strings. describe turns one parse into a short string, so that a whole word list can be
// compared at once. The last test covers how a server name or connection string is displayed.
struct MatchCase {
    const char *word;
    const char *const *table;
    // -1 means that no keyword matched.
    int code;
};

class KeywordTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(KeywordTable, FindsTheCode)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(keyword_code(c.word, c.table), c.code) << c.word;
}

// An abbreviation matches once it reaches the keyword's shortest form and agrees with the rest:
// "con" gives CMD_CONNECT, "co" is too short, and "quits" runs past the full word. "allplu" does
// not fall back to "all". Codes belong to a table, so "q" is CMD_QUIT among the commands but 8 in
// help_keywords.
const MatchCase match_cases[] = {
    {"q", command_keywords, CMD_QUIT},
    {"qu", command_keywords, CMD_QUIT},
    {"QUIT", command_keywords, CMD_QUIT},
    {"quits", command_keywords, -1},
    {"desc", command_keywords, CMD_DESCRIBE},
    {"describe", command_keywords, CMD_DESCRIBE},
    {"des", command_keywords, -1},
    {"describes", command_keywords, -1},
    {"x", command_keywords, 14},
    {"xy", command_keywords, -1},
    {"setv", command_keywords, -1},
    {"setvar", command_keywords, CMD_SETVAR},
    {"set", command_keywords, CMD_SET},
    {"SET", command_keywords, CMD_SET},
    {"con", command_keywords, CMD_CONNECT},
    {"co", command_keywords, -1},
    {"?", command_keywords, CMD_QUESTION},
    {"endinclude", command_keywords, CMD_ENDINCLUDE},
    {"endincl", command_keywords, CMD_ENDINCLUDE},
    {"incl", command_keywords, CMD_INCLUDE},
    {"select", command_keywords, CMD_SELECT},
    {"sel", command_keywords, -1},
    {"MAXR", set_keywords, 1},
    {"maxrows", set_keywords, 1},
    {"max", set_keywords, -1},
    {"allp", set_keywords, -1},
    {"allplu", set_keywords, -1},
    {"allplus", set_keywords, 37},
    {"all", set_keywords, 36},
    {"ascii9", set_keywords, -1},
    {"ascii", set_keywords, 8},
    {"ascii96", set_keywords, 43},
    {"time", set_keywords, 12},
    {"times", set_keywords, 12},
    {"timestampx", set_keywords, -1},
    {"timestamp", set_keywords, 12},
    {"stopiferror", set_keywords, 38},
    {"diagnose", set_keywords, 52},
    {"opt", help_keywords, 1},
    {"opti", help_keywords, 1},
    {"o", help_keywords, -1},
    {"q", help_keywords, 8},
    {"pass", connect_keywords, 3},
    {"password", connect_keywords, 3},
    {"tstat", show_keywords, 3},
    {"stats", show_keywords, 4},
    {"stat", show_keywords, 2},
    {"if", if_keywords, 0},
    {"anything", no_keywords, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, KeywordTable, ::testing::ValuesIn(match_cases));

TEST(Keywords, TablesHaveTheirSizes)
{
    auto size = [](const char *const *table) {
        int n = 0;
        // Tables end with an empty string, which is not counted.
        while (table[n][0])
            ++n;
        return n;
    };
    EXPECT_EQ(size(command_keywords), 36);
    EXPECT_EQ(size(set_keywords), 53);
    EXPECT_EQ(size(show_keywords), 8);
    EXPECT_EQ(size(connect_keywords), 4);
    EXPECT_EQ(size(help_keywords), 10);
    // The slash in a table entry marks where the shortest accepted form ends; keyword_name removes
    // it to give the full word.
    EXPECT_EQ(keyword_name("con/nect"), "connect");
}

// One parse, written as kind:text-or-number entries for comparison.
std::string describe(const char *text, const char *const *table, const char *separators)
{
    // The result lives in the shared word_list, so it is turned into text here before another
    // parse can replace it.
    int count = parse_words(text, table, separators);
    std::string out;
    for (int i = 0; i < count; ++i) {
        const word_entry &e = word_list[i];
        if (!out.empty())
            out += ' ';
        switch (e.kind) {
        case WORD_SEPARATOR:
            // The end of the text is itself a separator entry, shown as "$"; other separators show
            // their number.
            out += e.separator == WORD_END ? std::string("$") : "s" + std::to_string(e.separator);
            break;
        case WORD_KEYWORD:
            out += "k" + std::to_string(e.keyword) + ":" + e.text;
            break;
        case WORD_NUMBER:
            // For a number this field holds the value; for other entries it is the offset in the
            // text.
            out += "n" + std::to_string(e.number_or_offset);
            break;
        default:
            out += std::string("w:") + e.text;
            break;
        }
    }
    return out;
}

TEST(Words, ParsesKindsAndSeparators)
{
    // The text after the last word yields two end entries, the separator closing the word and the
    // final one. When a real separator comes last, as in "quit 300\n", one end entry remains.
    EXPECT_EQ(describe("set MAXR 10", set_keywords, " "), "w:set s0 k1:MAXR s0 n10 $ $");
    EXPECT_EQ(describe("quit", command_keywords, " "), "k0:quit $ $");
    EXPECT_EQ(describe("quit 300\n", command_keywords, " "), "k0:quit s0 n300 s0 $");
    EXPECT_EQ(describe("", command_keywords, " "), "$");
    // Hexadecimal is accepted, so 0x1F is 31. A number stops at the first character that does not
    // fit, and the "ab" of "12ab" leaves no entry.
    EXPECT_EQ(describe("0x1F 12ab", no_keywords, " "), "n31 s0 n12 $ $");
    // A quoted string is one word, blanks included, and keeps its quotes and doubled quotes.
    EXPECT_EQ(describe("select 'it''s here' x", no_keywords, " "), "w:select s0 w:'it''s here' s0 w:x $ $");
    // Blanks before a real separator belong to it.
    EXPECT_EQ(describe("a  != b", no_keywords, SEPARATORS_LABEL), "w:a s4 s5 w:b $ $");
    EXPECT_EQ(describe("top: select 1", command_keywords, SEPARATORS_LABEL), "w:top s1 k31:select s0 n1 $ $");
    EXPECT_EQ(describe("(", command_keywords, SEPARATORS_FIRST_LOOK), "s10 $");
    // A comment between words counts as blank space and leaves no entry of its own.
    EXPECT_EQ(describe("a /* x y */ b", no_keywords, " "), "w:a s0 w:b $ $");
    EXPECT_EQ(describe("show s1.t*", show_keywords, SEPARATORS_SHOW), "w:show s0 w:s1 s1 w:t s2 $");
}

TEST(Words, EntriesKeepOffsets)
{
    int count = parse_words("goto   there", no_keywords, " ");
    ASSERT_GE(count, 3);
    EXPECT_EQ(word_list[0].number_or_offset, 0);
    EXPECT_EQ(word_list[2].number_or_offset, 7);
    // The separator entry carries the offset where the next word starts, after the skipped blanks:
    // "goto" fills 0 to 3, the blanks 4 to 6, so both entries say 7.
    EXPECT_EQ(word_list[1].number_or_offset, 7);
}

TEST(Text, CompareAndConvert)
{
    EXPECT_EQ(text_compare_nocase("abc", "ABC"), 0);
    EXPECT_EQ(text_compare_nocase("ab", "abc"), -1);
    EXPECT_EQ(text_compare_nocase("b", "A"), 1);
    EXPECT_EQ(wide_compare_nocase(L"Ab", L"aB"), 0);
    EXPECT_EQ(wide_compare_nocase(L"a", L"ab"), -1);
    // Zero means equal here too, despite the function's name, so the result must not be used
    // directly as a yes-or-no answer.
    EXPECT_EQ(wide_equal_nocase(L"sqlstate", L"SQLState"), 0);
    EXPECT_NE(wide_equal_nocase(L"a", L"b"), 0);
    char text[] = "mixed Case";
    text_upper(text);
    EXPECT_STREQ(text, "MIXED CASE");
    // Bytes outside ASCII become a question mark, whatever the locale. The caller frees the
    // returned text.
    wchar_t *wide = ascii_to_wide("a\xe9z");
    EXPECT_STREQ(wide, L"a?z");
    free(wide);
    // The result is 302 characters long, which shows that the block is sized to the formatted
    // text.
    char *formatted = format_alloc("%s-%d", std::string(300, 'x').c_str(), 7);
    EXPECT_EQ(std::string(formatted), std::string(300, 'x') + "-7");
    free(formatted);

    // The multibyte conversions follow the process locale, so UTF-8 must be active before they
    // run.
    ASSERT_TRUE(setlocale(LC_ALL, "C.UTF-8"));
    // The literal is split because the "b" would otherwise be read as another digit of the
    // hexadecimal escape. Both the invalid byte and the unfinished sequence at the end turn into
    // question marks, and the text between them survives.
    wchar_t *converted = mb_to_wide("a\xc3\xa9\xff" "b\xc3");
    EXPECT_STREQ(converted, L"a\u00e9?b?");
    char *back = wide_to_mb(converted);
    EXPECT_STREQ(back, "a\xc3\xa9?b?");
    free(converted);
    free(back);
    // The locale belongs to the whole process, so it is put back to "C" for later tests.
    setlocale(LC_ALL, "C");
}

}  // namespace

namespace {

TEST(Connection, ShownServerHidesThePassword)
{
    EXPECT_EQ(display_server("qvtest"), "qvtest");
    EXPECT_EQ(display_server(nullptr), "");
    // Text in braces is a connection string, and the value of its PWD key, in either case, is
    // replaced by eight asterisks.
    EXPECT_EQ(display_server("{DSN=x;UID=u;PWD=secret}"), "{DSN=x;UID=u;PWD=********}");
    EXPECT_EQ(display_server("{pwd=secret;DSN=x}"), "{pwd=********;DSN=x}");
    // Inside a braced value a doubled closing brace is a literal one and a semicolon is plain
    // text, so the password runs to the brace just before ";UID".
    EXPECT_EQ(display_server("{DSN=x;PWD={a;b}}c};UID=u}"), "{DSN=x;PWD=********;UID=u}");
    EXPECT_EQ(display_server("{DRIVER={Brenvik QV7};SERVER=h}"), "{DRIVER={Brenvik QV7};SERVER=h}");
    // An empty password gets the same eight asterisks, so the display does not tell whether one
    // was given. Empty fields stay as they are.
    EXPECT_EQ(display_server("{DSN=x;;PWD=;}"), "{DSN=x;;PWD=********;}");
}

}  // namespace
