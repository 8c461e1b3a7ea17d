// Text conversions, quoting, copy-out to application buffers and the
// Shift-JIS/EUC-JP converters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/nrvodbc/copyout.h"
#include "libs/nrvodbc/diag.h"
#include "libs/nrvodbc/euc.h"
#include "libs/nrvodbc/handles.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/stmt.h"

namespace {

// The cast reuses the string's own storage. For a temporary literal argument the pointer is good
// only until the end of the calling expression, so the callee has to finish with it before
// returning.
const SQLWCHAR *w(const std::u16string &s)
{
    return reinterpret_cast<const SQLWCHAR *>(s.c_str());
}

// A connection record on its own: enough for posting and the Unicode flag.
struct LooseConnection {
    // Owned here; the functions under test borrow it through get().
    std::unique_ptr<DbcRecord> dbc = std::make_unique<DbcRecord>();
    // Descriptor 0 would be a real one, so the session is marked with -1 as having no socket.
    LooseConnection() { dbc->session.socket = -1; }
    // This body runs before the members are destroyed, so the list is emptied while the record
    // that holds it still exists.
    ~LooseConnection() { clear_diag_list(&dbc->diags); }
    // Copies the states in list order. Tests compare the whole vector, so a surplus diagnostic
    // fails them just as a missing one does.
    std::vector<std::string> states() const
    {
        std::vector<std::string> out;
        for (DiagRecord *r = dbc->diags.head; r; r = r->next)
            out.push_back(r->sqlstate);
        return out;
    }
};

// The same walk for a list that belongs to some other record, such as a statement. The caller
// still has to clear that list.
std::vector<std::string> drvtest_states(const DiagList &list)
{
    std::vector<std::string> out;
    for (const DiagRecord *r = list.head; r; r = r->next)
        out.push_back(r->sqlstate);
    return out;
}

// The locale set here outlives a single test, and several tests switch to "C". Setting it before
// and after the body keeps one test's choice from changing the conversions of the next, even when
// a fatal assertion ends the body early.
class TextConv : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(odbc_locale_set("C.UTF-8"), 0); }
    void TearDown() override { odbc_locale_set("C.UTF-8"); }
};

TEST_F(TextConv, LocaleToUtf8ReplacesUndecodableBytesAndStopsAtNul)
{
    ASSERT_EQ(odbc_locale_set("C"), 0);
    int32_t replaced = -1;
    // The literal is split because a hex escape takes in all hex digits that follow: "\xE9b" would
    // be read as one escape, not as 0xE9 and then b. Other literals below are split for the same
    // reason.
    char *out = locale_to_utf8_alloc(0, nullptr, "a\xE9" "b", SQL_NTS, &replaced);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "a?b");
    EXPECT_EQ(replaced, 1);
    // The converters return malloc storage that the caller releases.
    free(out);

    // This array has no terminator of its own, so the count of 4 is the outer bound; the zero at
    // index 2 ends the text before it.
    const char with_nul[] = {'x', 'y', '\0', 'z'};
    out = locale_to_utf8_alloc(0, nullptr, with_nul, 4, &replaced);
    EXPECT_STREQ(out, "xy");
    // The variable still held 1 from the first call, so 0 shows that the count is set afresh and
    // not added to.
    EXPECT_EQ(replaced, 0);
    free(out);

    // A null text gives null, which a caller can tell apart from the empty string.
    EXPECT_EQ(locale_to_utf8_alloc(0, nullptr, nullptr, SQL_NTS, &replaced), nullptr);
}

TEST_F(TextConv, LocaleToUtf8GrowsPastItsFirstBuffer)
{
    // 300 characters of two bytes each make 600 bytes in and out, so a buffer sized by the
    // character count would be too short. The replacement counter is optional and passed as null
    // below.
    std::string big;
    for (int i = 0; i < 300; ++i)
        big += "\xC3\xA9"; // e acute in the UTF-8 locale
    char *out = locale_to_utf8_alloc(0, nullptr, big.c_str(), SQL_NTS, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), big);
    free(out);
}

TEST_F(TextConv, WideToLocaleAndUtf8)
{
    LooseConnection c;
    ASSERT_EQ(odbc_locale_set("C"), 0);
    // The accented letter is valid UTF-16 that the "C" locale cannot express: it turns into a
    // question mark and posts nothing.
    char *out = wide_to_locale_alloc(2, c.dbc.get(), w(u"caf\u00e9"), SQL_NTS);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "caf?");
    free(out);
    EXPECT_TRUE(c.states().empty());

    // 0xD800 is a high surrogate with no low one after it, so this is malformed input and not
    // merely an unrepresentable character. The whole conversion fails with null and 22021 on the
    // connection.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(wide_to_locale_alloc(2, c.dbc.get(), reinterpret_cast<const SQLWCHAR *>(lone), SQL_NTS), nullptr);
    EXPECT_EQ(c.states(), std::vector<std::string>{"22021"});

    ASSERT_EQ(odbc_locale_set("C.UTF-8"), 0);
    // In UTF-16 this character is the pair D83D DE00. The pair has to be joined into one code
    // point first, giving a single four-byte sequence and not two of three bytes.
    out = wide_to_utf8_alloc(0, nullptr, w(u"\U0001F600"), SQL_NTS);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
    free(out);

    out = wide_to_utf8_alloc(0, nullptr, w(u"abcdef"), 3);
    EXPECT_STREQ(out, "abc");
    free(out);
    // SQL_NTS is -3; another negative length is taken as an empty text, not as an error.
    out = wide_to_utf8_alloc(0, nullptr, w(u"abc"), -7);
    EXPECT_STREQ(out, "");
    free(out);
}

TEST_F(TextConv, Utf32AndNarrowCopies)
{
    // Three UTF-16 units become two code points plus a zero that ends the array.
    uint32_t *cp = wide_to_utf32_alloc(0, nullptr, w(u"a\U0001F600"), SQL_NTS);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp[0], 'a');
    EXPECT_EQ(cp[1], 0x1F600u);
    EXPECT_EQ(cp[2], 0u);
    free(cp);

    // A lone 0xE9 is not valid UTF-8, yet the locale is UTF-8 here. The byte becomes the code
    // point of the same value instead of a question mark.
    cp = narrow_to_utf32_alloc(0, nullptr, "A\xE9", SQL_NTS);
    EXPECT_EQ(cp[0], 0x41u);
    EXPECT_EQ(cp[1], 0xE9u);
    EXPECT_EQ(cp[2], 0u);
    free(cp);

    // The count cuts the copy to three bytes, and a terminator is added after them.
    char *d = narrow_dup_alloc(0, nullptr, "hello", 3);
    EXPECT_STREQ(d, "hel");
    free(d);
}

TEST_F(TextConv, CountTextChars)
{
    // With exclude set, trailing blanks are left out: "ab  " counts 2 instead of 4, while the
    // blank inside "a b" still counts. Characters are counted, not bytes, and an undecodable byte
    // makes the result -1.
    struct Case {
        const char *text;
        int exclude;
        int32_t expected;
    } cases[] = {
        {"ab  ", 1, 2},
        {"ab  ", 0, 4},
        {"a b", 1, 3},
        {"\xC3\xA9x ", 1, 2},
        {"a\xFF", 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(count_text_chars(ucs_decode_utf8, reinterpret_cast<const uint8_t *>(c.text),
                                   static_cast<int32_t>(strlen(c.text)), c.exclude),
                  c.expected)
            << c.text;
    // The decoder is a parameter. This one follows the locale from SetUp, so three bytes of UTF-8
    // count as two characters.
    EXPECT_EQ(count_text_chars(locale_to_wchar_t, reinterpret_cast<const uint8_t *>("\xC3\xA9z"), 3, 0), 2);
}

TEST_F(TextConv, WideUnitsOfUtf8)
{
    // The first character needs a surrogate pair, so 2 + 1 + 1 = 4 units. A length of -1 reads up
    // to the terminator.
    EXPECT_EQ(wide_units_of_utf8(nullptr, "\xF0\x9F\x98\x80" "ab", -1), 4);
    // The stray continuation byte gets no unit of its own: the result is what a and b need.
    EXPECT_EQ(wide_units_of_utf8(nullptr, "a\x80" "b", -1), 2);
    EXPECT_EQ(wide_units_of_utf8(nullptr, "\xC3\xA9", 2), 1);
}

TEST_F(TextConv, QuotingInEveryFlagCombination)
{
    // Only wide and unicode together give the U& form, with four-digit escapes up to U+FFFF, \+
    // and six digits above, and a doubled backslash. Otherwise the quotes are plain and a
    // backslash stays single. Without unicode, wide text comes out as UTF-8, while narrow text
    // keeps the low byte, so 0x1E9 gives 0xE9. Only the delimiter in use is doubled: a single
    // quote inside an identifier is left alone.
    struct Case {
        std::vector<uint32_t> text;
        int identifier;
        int wide;
        int unicode;
        const char *expected;
    } cases[] = {
        {{'O', '\'', 'B', 'r', 'i', 'e', 'n'}, 0, 1, 1, "U&'O''Brien'"},
        {{'O', '\'', 'B', 'r', 'i', 'e', 'n'}, 0, 0, 1, "'O''Brien'"},
        {{'O', '\'', 'B', 'r', 'i', 'e', 'n'}, 0, 1, 0, "'O''Brien'"},
        {{'O', '\'', 'B', 'r', 'i', 'e', 'n'}, 0, 0, 0, "'O''Brien'"},
        {{0xE9}, 0, 1, 1, "U&'\\00E9'"},
        {{0x1F600}, 0, 1, 1, "U&'\\+01F600'"},
        {{'a', '\\', 'b'}, 0, 1, 1, "U&'a\\\\b'"},
        {{'a', '\\', 'b'}, 0, 0, 0, "'a\\b'"},
        {{0xE9}, 0, 1, 0, "'\xC3\xA9'"},
        {{0x1E9}, 0, 0, 0, "'\xE9'"},
        {{'t', '"', 'x'}, 1, 1, 1, "U&\"t\"\"x\""},
        {{'t', '"', 'x'}, 1, 0, 0, "\"t\"\"x\""},
        {{'t', '\'', 'x'}, 1, 0, 0, "\"t'x\""},
        {{0xE9}, 1, 1, 1, "U&\"\\00E9\""},
        {{0xE9}, 1, 1, 0, "\"\xC3\xA9\""},
        {{}, 0, 1, 1, "U&''"},
    };
    for (const Case &c : cases) {
        // SQL_NTS needs a zero code point at the end, which the table rows leave out.
        std::vector<uint32_t> text = c.text;
        text.push_back(0);
        char *q = c.identifier ? quote_identifier(text.data(), SQL_NTS, c.wide, c.unicode)
                               : quote_string_literal(text.data(), SQL_NTS, c.wide, c.unicode);
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(q, c.expected);
        free(q);
    }
    // A counted text keeps its zero code points.
    const uint32_t with_zero[] = {'a', 0, 'b'};
    // Under SQL_NTS the same array would end after the a.
    char *q = quote_string_literal(with_zero, 3, 1, 1);
    EXPECT_STREQ(q, "U&'a\\0000b'");
    free(q);
}

TEST_F(TextConv, CopyOutTruncating)
{
    // With nul set, one byte of the capacity is kept for the terminator: "hello" is cut to "hell"
    // in 5 bytes and fits in 6, while without a terminator 5 are enough. Even an empty text is
    // truncated at capacity 0, as its terminator has no room. A negative length counts as empty.
    struct Case {
        const char *src;
        int32_t src_len;
        int32_t capacity;
        int nul;
        int expected_rc;
        const char *expected_text; // null: destination not examined
    } cases[] = {
        {"hello", 5, 5, 1, 1, "hell"},
        {"hello", 5, 6, 1, 0, "hello"},
        {"hello", 5, 5, 0, 0, "hello"},
        {"hello", 5, 3, 0, 1, "hel"},
        {"", 0, 0, 1, 1, nullptr},
        {"", 0, 1, 1, 0, ""},
        {"abc", -4, 4, 1, 0, ""},
    };
    for (const Case &c : cases) {
        LooseConnection conn;
        char buf[16];
        // The filler makes sure that a terminator found later was written by the call.
        memset(buf, 'X', sizeof buf);
        int32_t full = -1;
        int rc = copy_out_truncating(conn.dbc.get(), nullptr, buf, c.capacity, &full, c.src, c.src_len, c.nul);
        EXPECT_EQ(rc, c.expected_rc) << c.src << " cap " << c.capacity;
        // The reported length is that of the whole text, without terminator, even after a cut, so
        // an application can size its next buffer from it.
        EXPECT_EQ(full, c.src_len < 0 ? 0 : c.src_len);
        if (c.expected_text && c.nul) {
            EXPECT_STREQ(buf, c.expected_text);
        } else if (c.expected_text) {
            // No terminator was requested, so the buffer may only be compared by length.
            EXPECT_EQ(std::string(buf, strlen(c.expected_text)), c.expected_text);
        }
        EXPECT_EQ(conn.states(), rc ? std::vector<std::string>{"01004"} : std::vector<std::string>{});
    }
    int16_t short_len = 0;
    // With no destination and no terminator wanted, the call just reports the length; that is not
    // a truncation, although the capacity is 0.
    EXPECT_EQ(copy_out_truncating_short(nullptr, nullptr, nullptr, 0, &short_len, "abc", 3, 0), 0);
    EXPECT_EQ(short_len, 3);
}

TEST_F(TextConv, DescriptorFieldCopy)
{
    // The terminator's byte comes out of the capacity, so 4 leaves "nam". Truncation posts 22001
    // here, not the 01004 of the other copies.
    struct Case {
        const char *src;
        int32_t capacity;
        int expected_rc;
        const char *expected;
    } cases[] = {
        {"name", 8, 0, "name"},
        {"name", 4, 1, "nam"},
        {"name", 2, 1, "n"},
        {"", 1, 0, ""},
    };
    for (const Case &c : cases) {
        auto stmt = std::make_unique<StmtRecord>();
        char buf[8];
        memset(buf, 'X', sizeof buf);
        int rc = copy_bytes_truncating(nullptr, stmt.get(), nullptr, c.src, static_cast<int32_t>(strlen(c.src)), buf,
                                       c.capacity, 1);
        EXPECT_EQ(rc, c.expected_rc) << c.src << " " << c.capacity;
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(drvtest_states(stmt->diags), rc ? std::vector<std::string>{"22001"} : std::vector<std::string>{});
        // A bare statement record has no helper like LooseConnection around it, so its diagnostics
        // are cleared by hand in each round.
        clear_diag_list(&stmt->diags);
    }
}

TEST_F(TextConv, ServerTextToNarrowCutsWholeCharacters)
{
    LooseConnection c;
    c.dbc->unicode_server = 1;
    const char text[] = "ab\xC3\xA9" "c"; // a, b, e acute (2 bytes), c
    char buf[8];
    int32_t full = 0, delivered = 0;
    // Capacity 4 leaves three bytes before the terminator. After a and b one byte is free, but the
    // next character needs two, so it is left out whole. The delivered count is in source bytes
    // and marks where a later call could go on.
    int rc = copy_from_server_to_user(c.dbc.get(), nullptr, buf, 4, &full, text, 5, &delivered, 1, 0);
    EXPECT_EQ(rc, 1);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(full, 5);
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(c.states(), std::vector<std::string>{"01004"});

    LooseConnection lenient;
    lenient.dbc->unicode_server = 1;
    // The message copy is lenient and puts a question mark for the bad byte; the server text copy
    // below refuses the same input with -1 and HY000.
    rc = copy_message_text(lenient.dbc.get(), nullptr, buf, sizeof buf, &full, "a\xFF" "b", 3, 1, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buf, "a?b");
    EXPECT_TRUE(lenient.states().empty());

    LooseConnection strict;
    strict.dbc->unicode_server = 1;
    rc = copy_server_text(strict.dbc.get(), nullptr, buf, sizeof buf, &full, "a\xFF" "b", 3, 1, 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(strict.states(), std::vector<std::string>{"HY000"});
}

TEST_F(TextConv, UnrepresentableCharacterBecomesQuestionMark)
{
    ASSERT_EQ(odbc_locale_set("C"), 0);
    LooseConnection c;
    c.dbc->unicode_server = 1;
    char buf[8];
    int32_t full = 0;
    // These bytes are valid UTF-8 for a letter the "C" locale lacks, so even the strict copy goes
    // on. The full length measures the converted text, 3, not the 4 source bytes.
    int rc = copy_server_text(c.dbc.get(), nullptr, buf, sizeof buf, &full, "x\xCE\xB1y", 4, 1, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(buf, "x?y");
    EXPECT_EQ(full, 3);
}

TEST_F(TextConv, ServerTextToWide)
{
    LooseConnection c;
    c.dbc->unicode_server = 1;
    SQLWCHAR buf[8];
    int32_t full = 0, delivered = 0;
    // Wide capacities and full lengths are in bytes. Six bytes hold three units, one of them the
    // terminator, so only "ab" fits; the full text has four units, hence 8.
    int rc = copy_from_server_to_wchar(c.dbc.get(), nullptr, buf, 6, &full, "ab\xC3\xA9" "c", 5, &delivered, 1, 0);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf)), u"ab");
    EXPECT_EQ(full, 8);
    EXPECT_EQ(delivered, 2);

    // A character above U+FFFF is never stored by halves.
    LooseConnection d;
    d.dbc->unicode_server = 1;
    memset(buf, 0x55, sizeof buf);
    // Two units are free before the terminator. The a takes one and the surrogate pair needs two,
    // so the copy stops after the a.
    rc = copy_server_text(d.dbc.get(), nullptr, buf, 6, &full, "a\xF0\x9F\x98\x80", 5, 1, 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(buf[0], u'a');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(full, 6);

    // Not a Unicode server: the locale's text, here UTF-8 as well.
    LooseConnection e;
    rc = copy_server_text(e.dbc.get(), nullptr, buf, sizeof buf, &full, "\xC3\xA9", 2, 1, 1);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(buf[0], 0xE9);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(full, 2);

    // Undecodable UTF-8 ends a wide copy, strict or lenient.
    LooseConnection f;
    f.dbc->unicode_server = 1;
    // Both calls fail and differ only in the posting, and they share one connection, so the empty
    // list has to be checked before the strict call adds to it.
    EXPECT_EQ(copy_message_text(f.dbc.get(), nullptr, buf, sizeof buf, &full, "a\xFF", 2, 1, 1), -1);
    EXPECT_TRUE(f.states().empty());
    EXPECT_EQ(copy_server_text(f.dbc.get(), nullptr, buf, sizeof buf, &full, "a\xFF", 2, 1, 1), -1);
    EXPECT_EQ(f.states(), std::vector<std::string>{"22021"});
}

// ASCII, mixed with other characters, cut at every point of a buffer, from
// a Unicode server and from the locale's text in a UTF-8 and an ASCII locale.
TEST_F(TextConv, ServerTextToWideAsciiAndMixed)
{
    struct Case {
        const char *locale;
        int unicode_server;
        std::string text;
        int32_t capacity;
        int rc;
        std::u16string stored;
        int32_t full;
        int32_t delivered;
    };
    // The explicit length keeps the zero and the b; from the literal alone the string would end at
    // the a.
    const std::string nul_inside("a\0b", 3);
    // Nine characters need 18 bytes plus 2 for the terminator. Capacity 20 fits them, while 19 and
    // 18 both store eight, since an odd byte cannot hold a unit. In the locale rows an undecodable
    // 0xE9 becomes U+00E9, where a Unicode server's text would fail.
    const Case cases[] = {
        {"C.UTF-8", 1, "-1.5e+003", 20, 0, u"-1.5e+003", 18, 9},
        {"C.UTF-8", 1, "-1.5e+003", 19, 1, u"-1.5e+00", 18, 8},
        {"C.UTF-8", 1, "-1.5e+003", 18, 1, u"-1.5e+00", 18, 8},
        {"C.UTF-8", 1, "2024-02-29", 4, 1, u"2", 20, 1},
        {"C.UTF-8", 1, "2024-02-29", 1, 1, u"", 20, 0},
        {"C.UTF-8", 1, "x\xC3\xA9y", 8, 0, u"x\u00e9y", 6, 4},
        {"C.UTF-8", 1, "x\xC3\xA9y", 6, 1, u"x\u00e9", 6, 3},
        {"C.UTF-8", 1, "x\xF0\x9F\x98\x80y", 10, 0, u"x\U0001F600y", 8, 6},
        {"C.UTF-8", 1, nul_inside, 8, 0, std::u16string(u"a\0b", 3), 6, 3},
        {"C.UTF-8", 0, "x\xC3\xA9y", 8, 0, u"x\u00e9y", 6, 4},
        {"C.UTF-8", 0, "ab\xE9", 8, 0, u"ab\u00e9", 6, 3},
        {"C.UTF-8", 0, "-7", 6, 0, u"-7", 4, 2},
        {"C.UTF-8", 0, "-7", 5, 1, u"-", 4, 1},
        {"C", 0, "-7", 6, 0, u"-7", 4, 2},
        {"C", 0, "a\xE9" "b", 8, 0, u"a\u00e9b", 6, 3},
        {"C", 0, "a\xE9" "b", 5, 1, u"a", 6, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(odbc_locale_set(c.locale), 0);
        LooseConnection conn;
        conn.dbc->unicode_server = c.unicode_server;
        char16_t buf[16];
        memset(buf, 0x55, sizeof buf);
        // Starting from -1 proves that both are written, even in the row where 0 bytes are
        // delivered.
        int32_t full = -1, delivered = -1;
        const int rc = copy_from_server_to_wchar(conn.dbc.get(), nullptr, buf, c.capacity, &full, c.text.data(),
                                                 static_cast<int32_t>(c.text.size()), &delivered, 1, 0);
        const std::string what = std::string(c.locale) + (c.unicode_server ? ", Unicode server, " : ", ") +
                                  "capacity " + std::to_string(c.capacity) + ", text of " +
                                  std::to_string(c.text.size()) + " bytes";
        EXPECT_EQ(rc, c.rc) << what;
        EXPECT_EQ(full, c.full) << what;
        EXPECT_EQ(delivered, c.delivered) << what;
        const size_t units = c.stored.size();
        // At capacity 1 not even a terminator fits, so there is no unit to look at; the byte check
        // below still applies.
        if (c.capacity >= 2) {
            // Compared by unit count, because one row has a zero unit inside its text.
            EXPECT_EQ(std::u16string(buf, units), c.stored) << what;
            EXPECT_EQ(buf[units], 0) << what;
        }
        // Never a byte past the capacity.
        const auto *bytes = reinterpret_cast<const unsigned char *>(buf);
        for (size_t i = static_cast<size_t>(c.capacity); i < sizeof buf; ++i)
            ASSERT_EQ(bytes[i], 0x55u) << what << " at byte " << i;
    }
}

TEST_F(TextConv, EmptyTextWithAndWithoutRoom)
{
    LooseConnection c;
    c.dbc->unicode_server = 1;
    char buf[4] = "zz";
    int32_t full = -1;
    // No room for the terminator counts as truncation, even with nothing to copy. One byte is
    // enough in the second call.
    EXPECT_EQ(copy_server_text(c.dbc.get(), nullptr, buf, 0, &full, "", 0, 1, 0), 1);
    EXPECT_EQ(c.states(), std::vector<std::string>{"01004"});
    EXPECT_EQ(copy_server_text(c.dbc.get(), nullptr, buf, 1, &full, "", 0, 1, 0), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(full, 0);
}

TEST_F(TextConv, HexText)
{
    const uint8_t bytes[] = {0x0A, 0xFF};
    char buf[8];
    int32_t full = 0;
    EXPECT_EQ(copy_hex_text(nullptr, nullptr, buf, sizeof buf, &full, bytes, 2, 1, 0), 0);
    EXPECT_STREQ(buf, "0AFF");
    EXPECT_EQ(full, 4);
    // Three digits would fit before the terminator, but a source byte is shown by both its digits
    // or not at all: "0A", not "0AF".
    EXPECT_EQ(copy_hex_text(nullptr, nullptr, buf, 4, &full, bytes, 2, 1, 0), 1);
    EXPECT_STREQ(buf, "0A");
    SQLWCHAR wbuf[8];
    EXPECT_EQ(copy_hex_text(nullptr, nullptr, wbuf, sizeof wbuf, &full, bytes, 2, 1, 1), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wbuf)), u"0AFF");
}

TEST_F(TextConv, ExtractErrorField)
{
    // Quotes protect a comma and are dropped, and a missing closing quote lets the field run to
    // the end of the text. The length is that of the whole field, so 6 is reported although only
    // "abc" fits. Truncation does not change the return value of 0.
    struct Case {
        const char *text;
        int32_t capacity;
        const char *expected;
        int32_t length;
    } cases[] = {
        {"\"a,b\",x", 16, "a,b", 3},
        {"a\\,b,c", 16, "ab", 2},
        {"plain", 16, "plain", 5},
        {"abcdef,g", 4, "abc", 6},
        {"\"open", 16, "open", 4},
    };
    for (const Case &c : cases) {
        char buf[16];
        int32_t len = 0;
        EXPECT_EQ(extract_error_field(buf, c.capacity, &len, c.text, 1), 0);
        EXPECT_STREQ(buf, c.expected) << c.text;
        EXPECT_EQ(len, c.length) << c.text;
    }
}

TEST(EucConversion, ShiftJisAndEucJp)
{
    // Both double-byte encodings are built on the same JIS code: the first pair is JIS 0x2422, and
    // EUC sets the high bit of both bytes to give A4 A2. ASCII stays as it is.
    struct Case {
        std::vector<unsigned char> sjis;
        std::vector<unsigned char> euc;
    } cases[] = {
        {{0x82, 0xA0}, {0xA4, 0xA2}},
        {{0x88, 0x9F}, {0xB0, 0xA1}},
        {{'A', 'b', '1'}, {'A', 'b', '1'}},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> t = c.sjis;
        // The conversion happens in place, so the vector is widened to the capacity passed, and
        // the return value tells how much of it is text.
        t.resize(16);
        int32_t n = DoLocal2EUC(t.data(), static_cast<int32_t>(c.sjis.size()), 16);
        EXPECT_EQ(std::vector<unsigned char>(t.begin(), t.begin() + n), c.euc);
        t = c.euc;
        t.resize(16);
        n = DoEUC2Local(t.data(), static_cast<int32_t>(c.euc.size()), 16);
        EXPECT_EQ(std::vector<unsigned char>(t.begin(), t.begin() + n), c.sjis);
    }
    // Half-width katakana take one byte in Shift-JIS but two in EUC-JP, with 0x8E in front. The
    // text grows in place, which is why a capacity is needed beside the length.
    unsigned char kana[4] = {0xB1};
    EXPECT_EQ(DoLocal2EUC(kana, 1, 4), 2);
    EXPECT_EQ(kana[0], 0x8E);
    EXPECT_EQ(kana[1], 0xB1);
    EXPECT_EQ(DoEUC2Local(kana, 2, 4), 1);
    EXPECT_EQ(kana[0], 0xB1);

    // A lead byte with no second byte after it is passed through unchanged.
    unsigned char lead[2] = {'a', 0x82};
    EXPECT_EQ(DoLocal2EUC(lead, 2, 2), 2);
    EXPECT_EQ(lead[1], 0x82);

    // Converted, this needs three bytes (a, 0x8E, 0xB1) where the capacity is 2.
    unsigned char tail_kana[2] = {'a', 0xB1};
    EXPECT_EQ(DoLocal2EUC(tail_kana, 2, 2), 1); // a katakana that does not fit is left out whole
    EXPECT_EQ(tail_kana[0], 'a');

    std::vector<unsigned char> big(9000, 'x');
    EXPECT_EQ(DoLocal2EUC(big.data(), 9000, 9000), 9000); // no length limit

    DbcRecord *none = nullptr;
    char text[] = "\x82\xA0";
    // Without a connection record the text is left alone and its length is returned as it came.
    EXPECT_EQ(local_to_euc_if_needed(none, text, 2, 2), 2);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), 0x82);
}

} // namespace
