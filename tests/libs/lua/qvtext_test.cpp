// The command language's text helpers and the server error code text.
#include <gtest/gtest.h>

#include <sql.h>

#include <string>
#include <vector>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvtext.h"

namespace {

typedef std::vector<std::u16string> Parts;

std::string narrow(const std::u16string &s)
{
    return std::string(s.begin(), s.end());
}

std::string show(const Parts &parts)
{
    std::string out;
    for (const std::u16string &p : parts)
        out += "[" + narrow(p) + "]";
    return out;
}

TEST(TextHelpers, TrimBlanksRemovesOnlySpaces)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"  x  ", u"x"}, {u"   ", u""}, {u"", u""}, {u"\ta ", u"\ta"}, {u"x", u"x"}, {u" a b\n ", u"a b\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trimBlanks(c.in), c.out) << narrow(c.in);
}

// The quoted splitter splits as the plain one outside quotes.
TEST(TextHelpers, SplittingKeepsTheRestAsTheLastPartAndQuotedSeparators)
{
    typedef std::vector<std::u16string> (*Splitter)(const std::u16string &, int);
    struct Case {
        Splitter split;
        std::u16string in;
        int maximum;
        Parts out;
    } cases[] = {
        {splitWords, u"  set a  =\t1 ", -1, {u"set", u"a", u"=", u"1"}},
        {splitWords, u"connect to  srv", 2, {u"connect", u"to  srv"}},
        {splitWords, u"a  b", 2, {u"a", u" b"}},
        {splitWords, u"a b", 0, {u"a b"}},
        {splitWords, u"a b", 1, {u"a b"}},
        {splitWords, u"a\r\nb c d", 3, {u"a", u"b", u"c d"}},
        {splitWords, u" \t\n ", -1, {}},
        {splitWords, u"", 2, {}},
        {splitWords, u"'a b'", -1, {u"'a", u"b'"}},
        {splitQuotedWords, u"if 'a b' = \"c d\"", -1, {u"if", u"'a b'", u"=", u"\"c d\""}},
        {splitQuotedWords, u"'it''s here' x", -1, {u"'it''s here'", u"x"}},
        // A quote of the other kind inside a quoted stretch is ordinary.
        {splitQuotedWords, u"\"it's x\" y", -1, {u"\"it's x\"", u"y"}},
        {splitQuotedWords, u"'unclosed a b", -1, {u"'unclosed a b"}},
        {splitQuotedWords, u"set v 'a b' c", 3, {u"set", u"v", u"'a b' c"}},
        {splitQuotedWords, u"connect to  srv", 2, {u"connect", u"to  srv"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(c.split(c.in, c.maximum)), show(c.out)) << narrow(c.in) << " / " << c.maximum;
}

// The words before a command's rest, and where the rest begins, as the
// splitters' last part holds it.
TEST(TextHelpers, LeadingWordsTellWhereTheRestBegins)
{
    struct Case {
        std::u16string in;
        size_t count;
        bool quotes;
        Parts words;
        size_t rest;
    } cases[] = {
        {u"if 1 = 1 x = y", 4, true, {u"if", u"1", u"=", u"1"}, 9},
        {u"if 'a b' = c  x", 4, true, {u"if", u"'a b'", u"=", u"c"}, 13},
        {u"if 1 = 1", 4, true, {u"if", u"1", u"=", u"1"}, std::u16string::npos},
        {u"if 1 = 1 ", 4, true, {u"if", u"1", u"=", u"1"}, std::u16string::npos},
        {u"if 1 = 1  ", 4, true, {u"if", u"1", u"=", u"1"}, 9},
        {u"  a  b", 2, false, {u"a", u"b"}, std::u16string::npos},
        {u"a b c", 0, false, {}, 0},
        {u"", 0, false, {}, std::u16string::npos},
        {u"'a b' c", 1, false, {u"'a"}, 3},
    };
    for (const Case &c : cases) {
        size_t rest = 0;
        EXPECT_EQ(show(leadingWords(c.in, c.count, c.quotes, &rest)), show(c.words)) << narrow(c.in);
        EXPECT_EQ(rest, c.rest) << narrow(c.in);
    }
}

TEST(TextHelpers, UnquoteRemovesOneMatchingPair)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"'abc'", u"abc"}, {u"\"abc\"", u"abc"}, {u"'abc\"", u"'abc\""}, {u"'", u"'"},
        {u"''", u""},       {u"''a''", u"'a'"},   {u"abc", u"abc"},       {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unquote(c.in), c.out) << narrow(c.in);
}

TEST(TextHelpers, LowerNarrowCopyKeepsOneBytePerCharacter)
{
    std::string out = "old";
    EXPECT_FALSE(lowerNarrowCopy(out, u"SeT Ab_9"));
    EXPECT_EQ(out, "set ab_9");
    // Above U+00FF only the low byte survives: U+0141 becomes 0x41, then 'a'.
    lowerNarrowCopy(out, u"X\u0141");
    EXPECT_EQ(out, "xA");
    lowerNarrowCopy(out, u"");
    EXPECT_EQ(out, "");
}

TEST(TextHelpers, TextForLuaIsUtf8AndMalformedBytesWidenOneByOne)
{
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"select 1", u"select 1"},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", u"Grüße €"},
        {"\xf0\x9d\x84\x9e", u"\U0001D11E"},
        // Not UTF-8: a lone byte, a cut sequence, an overlong form, an
        // encoded surrogate and a value above U+10FFFF.
        {"\xff\xfe", u"\u00ff\u00fe"},
        {"a\xe2\x82", u"a\u00e2\u0082"},
        {"\xc0\xaf", u"\u00c0\u00af"},
        {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},
        {"\xf4\x90\x80\x80", u"\u00f4\u0090\u0080\u0080"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(widenText(c.bytes), c.wide) << c.bytes;
    }
    // Well-formed texts go both ways unchanged.
    for (const std::u16string &wide : {std::u16string(u"Grüße € \U0001D11E"), std::u16string(u"\u00ff\u0000x", 3)})
        EXPECT_EQ(widenText(narrowText(wide)), wide);
    EXPECT_EQ(narrowText(u"a\xd800" u"b"), "a\xef\xbf\xbd" "b"); // a lone surrogate

    // Each byte knows the character it came from.
    std::vector<int> offsets;
    EXPECT_EQ(narrowText(u"aü€\U0001D11Ez", &offsets).size(), 11u);
    EXPECT_EQ(offsets, (std::vector<int>{0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5, 6}));
}

TEST(Diagnostics, ErrorCodeTextPutsTheLowLetterFirst)
{
    struct Case {
        uint32_t code;
        std::u16string text;
    } cases[] = {
        {0x41530001u, u"SA0001"},
        {0x524E0ABCu, u"NR0ABC"},
        {0x4D41FFFFu, u"AMFFFF"},
        // A zero letter ends the text, as it would a C string.
        {0x00000123u, u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorCodeText(static_cast<int>(c.code)), c.text) << std::hex << c.code;
}

TEST(Diagnostics, ANullHandleHasNoRecords)
{
    EXPECT_EQ(diagnosticCount(SQL_HANDLE_STMT, SQL_NULL_HANDLE), 0);
    EXPECT_TRUE(readDiagnostics(SQL_HANDLE_DBC, SQL_NULL_HANDLE).empty());
}

} // namespace
