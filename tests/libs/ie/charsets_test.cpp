// Character sets: the built-in table, column value encoding, the text
// helpers, the locale's set, the excluded-column list, and the merging and
// checking of translation ranges.
#include "libs/ie/iecharsets.h"
#include "libs/ie/iecharsettranslate.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <vector>

// Has to stand outside the unnamed namespace: the comparison of two vectors looks for the
// element's == in the namespace of TranslationRange, which is the global one, and would not find
// it elsewhere.
static bool operator==(const TranslationRange &a, const TranslationRange &b)
{
    return a.charset_id == b.charset_id && a.domain_start == b.domain_start && a.domain_end == b.domain_end &&
           a.target_start == b.target_start;
}

namespace {

using ietest::take_messages;

// The functions under test take code points as uint32_t, a different type from the char32_t of the
// literals.
std::vector<uint32_t> cps(const std::u32string &s) { return std::vector<uint32_t>(s.begin(), s.end()); }

// Bytes as upper-case pairs with single blanks between them, such as "41 00"; no bytes give an
// empty string, which is how the cases say that nothing was written.
std::string hex(const uint8_t *bytes, int32_t n)
{
    std::string out;
    char b[4];
    for (int32_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02X", bytes[i]);
        out += (i ? " " : "") + std::string(b);
    }
    return out;
}

TEST(Charsets, BuiltinTable)
{
    struct Case {
        int32_t id;
        const char *name;
        int32_t width, max_bytes;
        bool builtin;
    };
    // A width of 0 stands for characters of varying length as well as for an unknown set; only the
    // maximum of 0 bytes sets the unknown one apart. Two ids may share a name, as 1021 and 2000
    // do.
    const Case cases[] = {
        {0, "ASCII7", 1, 1, true},   {1, "LATIN1", 1, 1, true},  {1021, "UTF8", 0, 4, true},
        {2000, "UTF8", 0, 4, true},  {1022, "UTF16", 0, 4, true}, {1023, "UTF32", 4, 4, true},
        {2001, "UTF32", 4, 4, true}, {1031, "UCS2", 2, 2, true},  {7, "UNKNOWN CHARSET", 0, 0, false},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(CharsetName(c.id), c.name) << c.id;
        EXPECT_EQ(CharsetCharWidth(c.id), c.width) << c.id;
        EXPECT_EQ(CharsetMaxBytes(c.id), c.max_bytes) << c.id;
        EXPECT_EQ(IsBuiltinCharset(c.id), c.builtin) << c.id;
    }
}

// A set of the server: codes 0-127 as ASCII, 128 the euro sign, two bytes a code.
CharsetTranslation *euro_table()
{
    // Allocated with calloc because iecharsettranslate_free releases it; the caller owns the
    // table.
    CharsetTranslation *t = static_cast<CharsetTranslation *>(calloc(1, sizeof(CharsetTranslation)));
    t->octets_per_character = 2;
    // Given back when decoding meets a code that no range holds.
    t->codepoint_for_unknown = 0xFFFD;
    t->ranges = static_cast<TranslationRange *>(calloc(2, sizeof(TranslationRange)));
    // A range is the set's id, the first and last value of its domain, both included, and the
    // target of the first value; later values follow on from that target.
    t->ranges[0] = {9, 0, 127, 0};
    // The code 0x180 has two different non-zero bytes, so a wrong byte order shows up in the
    // results.
    t->ranges[1] = {9, 0x20AC, 0x20AC, 0x180};
    t->range_count = 2;
    return t;
}

TEST(Charsets, EncodeColumnText)
{
    CharsetTranslation *euro = euro_table();
    struct Case {
        const char *what;
        int16_t type;
        int32_t charset;
        int16_t prec;
        std::u32string text;
        int32_t substitute;
        bool with_table;
        const char *bytes; // as stored: last byte first
        bool truncated;
        uint32_t error, bad;
    };
    // The whole value is stored back to front, not each character. "abc" in five places becomes 61
    // 62 63 20 20 and is stored as 20 20 63 62 61. In the sets with wider codes, the bytes within
    // each character are turned round as well: U+1F600 in UTF16 is D8 3D DE 00 and is stored as 00
    // DE 3D D8.
    const Case cases[] = {
        {"CHAR pads, then reverses", SQL_CHAR, 1, 5, U"abc", -1, false, "20 20 63 62 61", false, 0, 0},
        {"CHAR cut at its size", SQL_CHAR, 1, 2, U"abc", -1, false, "62 61", true, 0, 0},
        {"VARCHAR in UTF8 takes bytes", SQL_VARCHAR, 1021, 2, U"abc", -1, false, "63 62 61", true, 0, 0},
        {"VARCHAR multibyte", SQL_VARCHAR, 2000, 2, U"\u00e9", -1, false, "A9 C3", false, 0, 0},
        {"VARCHAR full buffer", SQL_VARCHAR, 1, 2, U"abc", -1, false, "62 61", true, 0, 0},
        {"LATIN1 lacks the euro", SQL_VARCHAR, 1, 4, U"a\u20ac", -1, false, "61", false, 4, 0x20AC},
        {"a substitute stands in", SQL_VARCHAR, 1, 4, U"a\u20ac", '?', false, "3F 61", false, 0, 0},
        {"UCS2 big-endian, padded", SQL_CHAR, 1031, 2, U"a", -1, false, "20 00 61 00", false, 0, 0},
        {"UCS2 lacks astral", SQL_VARCHAR, 1031, 2, U"\U0001F600", -1, false, "", false, 4, 0x1F600},
        {"UTF16 pair", SQL_VARCHAR, 1022, 1, U"\U0001F600", -1, false, "00 DE 3D D8", false, 0, 0},
        {"UTF32", SQL_CHAR, 2001, 1, U"\U0001F600", -1, false, "00 F6 01 00", false, 0, 0},
        {"table, two bytes a code", SQL_CHAR, 9, 3, U"\u20aca", -1, true, "00 20 00 61 01 80", false, 0, 0},
        {"table lacks the code", SQL_VARCHAR, 9, 3, U"a\u00e9", -1, true, "00 61", false, 4, 0xE9},
    };
    for (const Case &c : cases) {
        ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
        uint8_t buffer[64];
        // A filler that is in none of the expected values, so a byte counted but not written shows
        // up.
        memset(buffer, 0xEE, sizeof buffer);
        ConvDef def = {};
        def.ColType = c.type;
        def.ColCharset = c.charset;
        def.ColPrec = c.prec;
        def.ColData = buffer;
        // A value the call would not set, so that the check below can tell whether it stored a
        // length.
        def.ConvLen = -1;
        def.Translation = c.with_table ? euro : nullptr;
        std::vector<uint32_t> in = cps(c.text);
        bool truncated = false;
        // Neither is 0 beforehand, which proves that the call clears them on success.
        uint32_t error = 9, bad = 9;
        int32_t n = EncodeColumnText(h, &def, in.data(), static_cast<int32_t>(in.size()), &truncated, c.substitute,
                                     &error, &bad);
        // When a character can't be encoded, what came before it is still counted: "a€" in LATIN1
        // gives 61 together with error 4 and the code point 0x20AC.
        EXPECT_EQ(hex(buffer, n), c.bytes) << c.what;
        EXPECT_EQ(truncated, c.truncated) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(bad, c.bad) << c.what;
        // Only the VARCHAR cases get a length; for CHAR the field keeps its -1, as the padding
        // fixes the size.
        EXPECT_EQ(def.ConvLen, c.type == SQL_VARCHAR ? n : -1) << c.what;
        EXPECT_TRUE(take_messages(h).empty()) << c.what;
        ietest::close_handle(h);
    }
    // Shared by all the cases, so it is freed only after the last one.
    iecharsettranslate_free(euro);
}

TEST(Charsets, EncodeColumnTextUnknownSet)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    uint8_t buffer[8];
    ConvDef def = {};
    def.ColType = SQL_CHAR;
    def.ColCharset = 7;
    def.ColPrec = 2;
    def.ColData = buffer;
    const uint32_t in[] = {'a'};
    bool truncated = true;
    uint32_t error = 0, bad = 0;
    // An unknown set yields no bytes, and unlike a character that can't be encoded it also leaves
    // a message on the handle.
    EXPECT_EQ(EncodeColumnText(h, &def, in, 1, &truncated, -1, &error, &bad), 0);
    EXPECT_EQ(error, 31u);
    EXPECT_EQ(take_messages(h), (std::vector<ietest::Msg>{{920, 4, "NRB file has unrecognised charset 7"}}));
    ietest::close_handle(h);
}

TEST(Charsets, EncodeUtf16Value)
{
    struct Case {
        int16_t prec;
        std::u32string text;
        const char *bytes; // with the terminator
        bool truncated;
        uint32_t bad;
    };
    // Unlike the column text above, these values are stored low byte first and not reversed. The
    // lone surrogate is appended as a number because a string literal may not contain one; it is
    // written as "?" and reported in bad.
    const Case cases[] = {
        {3, U"ab", "61 00 62 00 00 00", false, 0},
        // A column of three characters takes three, the terminator after them.
        {3, U"abc", "61 00 62 00 63 00 00 00", false, 0},
        {2, U"abc", "61 00 62 00 00 00", true, 0},
        {4, std::u32string(U"a") + char32_t(0xD800), "61 00 3F 00 00 00", false, 0xD800},
        {4, U"\U0001F600", "3D D8 00 DE 00 00", false, 0},
    };
    for (const Case &c : cases) {
        uint8_t buffer[32];
        ConvDef def = {};
        def.ColPrec = c.prec;
        def.ColData = buffer;
        std::vector<uint32_t> in = cps(c.text);
        bool truncated = false;
        uint32_t bad = 0;
        // No handle is passed, as none of these cases leads to a message.
        int32_t n = EncodeUtf16Value(nullptr, &def, in.data(), static_cast<int32_t>(in.size()), &truncated, &bad);
        EXPECT_EQ(n, def.ConvLen);
        // The returned length leaves out the terminator, so two more bytes are looked at to see
        // it: "abc" returns 6, with 00 00 behind it.
        EXPECT_EQ(hex(buffer, n + 2), c.bytes) << c.prec;
        EXPECT_EQ(truncated, c.truncated) << c.prec;
        EXPECT_EQ(bad, c.bad) << c.prec;
    }
}

TEST(Charsets, QuoteWideIdentifier)
{
    // A low surrogate without its partner, which needs an array with its own closing 0 because a
    // literal can't hold it.
    const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
    struct Case {
        const char16_t *name;
        const char *quoted;
    };
    // Plain ASCII is put in double quotes, with inner quotes doubled. Other characters, and also a
    // backslash, call for the U& form, where a backslash starts four hex digits, or a plus sign
    // and six for code points above U+FFFF, and is itself doubled. A lone surrogate turns into
    // "?", which needs no U&.
    const Case cases[] = {
        {u"Name", "\"Name\""},
        {u"Caf\u00e9", "U&\"Caf\\00E9\""},
        {u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"a\\b", "U&\"a\\\\b\""},
        {u"x\U0001F600", "U&\"x\\+01F600\""},
        {lone, "\"a?b\""},
        {u"", "\"\""},
    };
    for (const Case &c : cases) {
        // The result belongs to the caller and is released with free.
        char *q = QuoteWideIdentifier(c.name);
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(q, c.quoted);
        free(q);
    }
}

TEST(Charsets, TextHelpers)
{
    char16_t wide[16];
    // Each byte becomes the code point of the same value, so E9 turns into é. The returned pointer
    // stands at the terminator, from which the length follows.
    char16_t *end = WidenText(wide, "Caf\xe9");
    EXPECT_EQ(end - wide, 4);
    EXPECT_EQ(std::u16string(wide), u"Caf\u00e9");
    EXPECT_EQ(CompareNarrowWide("abc", u"abc"), 0);
    EXPECT_LT(CompareNarrowWide("ab", u"abc"), 0);
    EXPECT_EQ(CompareNarrowWide("abd", u"abc"), 1);

    // The 0 in the middle followed by an 'x' shows whether the comparison runs past the end of the
    // name.
    const uint32_t name[] = {'N', 'U', 'L', 'L', 0, 'x'};
    EXPECT_EQ(CompareCodePoints(name, "NULL", 10), 0); // stops after the terminating 0
    EXPECT_EQ(CompareCodePoints(name, "NUL", 3), 0);
    // A limit of 4 brings in the second L against the terminator of "NUL"; with 3 the two were
    // equal.
    EXPECT_GT(CompareCodePoints(name, "NUL", 4), 0);

    uint32_t text[] = {'a', 0xE9, 'b', 0x1F600, 'c', 0, 'z'};
    // Converts in place: one byte is written for each four-byte element read, so the output never
    // overtakes the input. It ends at the 0, although the count of 7 includes the 'z' behind it.
    char *stop = CodePointsToAscii(text, 7);
    EXPECT_STREQ(reinterpret_cast<char *>(text), "a?b?c");
    EXPECT_EQ(stop - reinterpret_cast<char *>(text), 5);

    uint32_t units[] = {'a', 0x1F600, 0xD800, 0xE9, 0};
    // Also in place, and the result counts bytes: two for a, four for the pair, two for the "?"
    // that replaces the lone surrogate and two for é make 10.
    EXPECT_EQ(CodePointsToUtf16(units, 4), 10);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(units)), u"a\U0001F600?\u00e9");

    const uint32_t zt[] = {'a', 0x1F600, 'b', 0};
    char16_t out[8];
    EXPECT_EQ(ZeroTerminatedToUtf16(out, zt, 16), 8);
    EXPECT_EQ(std::u16string(out), u"a\U0001F600b");
    // The limit is in bytes. After the two for a, a pair of four bytes would go beyond 4, so no
    // half of it is written and the text is terminated right after a.
    EXPECT_EQ(ZeroTerminatedToUtf16(out, zt, 4), 2); // the pair does not fit
    EXPECT_EQ(std::u16string(out), u"a");
}

// Saves the three locale variables and puts them back when it goes out of scope, also when a
// failed assertion leaves the test early.
class EnvGuard {
public:
    EnvGuard()
    {
        for (const char *v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char *s = getenv(v);
            // "\x01" marks a variable that was not set. An empty string would not do, because a
            // variable can be set and empty.
            saved_.push_back(s ? std::string(s) : std::string("\x01"));
        }
    }
    ~EnvGuard()
    {
        // Must be in the same order as in the constructor, since the saved values are matched by
        // position.
        const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
        for (int i = 0; i < 3; ++i)
            set(names[i], saved_[i] == "\x01" ? nullptr : saved_[i].c_str());
    }
    // A null value removes the variable, which is not the same as setting it to an empty string.
    static void set(const char *name, const char *value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::string> saved_;
};

TEST(Charsets, LocaleCharsetName)
{
    EnvGuard guard;
    struct Case {
        const char *lc_all, *lc_ctype, *lang;
        const char *name;
    };
    // LC_ALL comes before LC_CTYPE and that before LANG, and an empty variable is passed over like
    // a missing one. The set is what follows the dot, without a modifier such as "@euro". C, POSIX
    // and no setting give glibc's name for ASCII.
    const Case cases[] = {
        {nullptr, nullptr, "en_GB.UTF-8", "UTF-8"},
        {nullptr, nullptr, "C", "ANSI_X3.4-1968"},
        {nullptr, nullptr, "POSIX", "ANSI_X3.4-1968"},
        {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
        {nullptr, "de_DE.ISO-8859-15@euro", "en_GB.UTF-8", "ISO-8859-15"},
        {nullptr, "", "fr_FR.ISO-8859-1", "ISO-8859-1"},
        {"ja_JP.EUC-JP", "de_DE.ISO-8859-1", "en_GB.UTF-8", "EUC-JP"},
        {"C.UTF-8", nullptr, nullptr, "UTF-8"},
    };
    for (const Case &c : cases) {
        EnvGuard::set("LC_ALL", c.lc_all);
        EnvGuard::set("LC_CTYPE", c.lc_ctype);
        EnvGuard::set("LANG", c.lang);
        CharsetSettings s;
        // Without import parameters, the set comes from the environment alone.
        InitCharsetSettings(&s, nullptr);
        EXPECT_STREQ(s.source_charset, c.name) << (c.lang ? c.lang : "-");
        FreeCharsetSettings(&s);
    }
    // The job's set wins over the locale.
    ImportParams *p = ImpExpNewImportParams();
    char latin[] = "LATIN1";
    p->charset = latin;
    p->separator = ';';
    CharsetSettings s;
    InitCharsetSettings(&s, p);
    // The last case left LC_ALL at C.UTF-8, so LATIN1 can only have come from the job.
    EXPECT_STREQ(s.source_charset, "LATIN1");
    EXPECT_EQ(s.separator, ';');
    // The name is a local array, so the parameters must not point at it any more when they are
    // freed.
    p->charset = nullptr;
    ImpExpFreeImportParams(p);
}

TEST(Charsets, ParseColumnList)
{
    struct Case {
        const char *text;
        int16_t status;
        std::vector<int32_t> list;
    };
    // The list is kept in ascending order whatever the order of the text, and a blank after a
    // comma is allowed. Any fault, including a comma at the end or an empty text, gives -4 and
    // leaves no columns, not even those read before the fault.
    const Case cases[] = {
        {"3,5,9", 0, {3, 5, 9}},
        {"9, 3", 0, {3, 9}},
        {"7", 0, {7}},
        {"3,x", -4, {}},
        {"3,", -4, {}},
        {"", -4, {}},
        {"3;5", -4, {}},
    };
    for (const Case &c : cases) {
        ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
        EXPECT_EQ(ParseColumnList(h, c.text), c.status) << c.text;
        std::vector<int32_t> got(h->excluded_columns, h->excluded_columns + h->excluded_count);
        EXPECT_EQ(got, c.list) << c.text;
        ietest::close_handle(h);
    }
    // Far more numbers than any fixed array would hold.
    std::string many;
    // Builds "1,2,3" and so on up to 3000, with a comma before each number but the first.
    for (int i = 1; i <= 3000; ++i)
        many += (i > 1 ? "," : "") + std::to_string(i);
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    ASSERT_EQ(ParseColumnList(h, many.c_str()), 0);
    EXPECT_EQ(h->excluded_count, 3000);
    // Both the count and the last entry are checked, so a list cut short or overwritten while
    // growing would be noticed.
    EXPECT_EQ(h->excluded_columns[2999], 3000);
    ietest::close_handle(h);
}

// Inserts the sets in the order given, the farthest ancestor first, because a later set overrides
// the earlier ones. The list starts as null with no capacity and is grown by the insert; it is
// copied before being freed.
std::vector<TranslationRange> merged(const std::vector<std::vector<TranslationRange>> &sets_from_ancestor)
{
    TranslationRange *list = nullptr;
    int32_t count = 0, capacity = 0;
    for (const auto &set : sets_from_ancestor)
        for (const TranslationRange &r : set)
            EXPECT_EQ(iecharsettranslate_insert(&list, &count, &capacity, r), 0);
    std::vector<TranslationRange> out(list, list + count);
    free(list);
    return out;
}

TEST(CharsetTranslation, MergeNearerSetsWin)
{
    struct Case {
        const char *what;
        std::vector<std::vector<TranslationRange>> sets;
        std::vector<TranslationRange> want;
    };
    // When a range loses its beginning, its target moves by the same amount: 30 to 40 with target
    // 300, cut to 36 to 40, starts at 306. In the split, the right-hand piece starts at 160 and so
    // gets the target 160.
    const Case cases[] = {
        {"a child's range splits its parent's",
         {{{1, 0, 255, 0}}, {{2, 128, 159, 8364}}},
         {{1, 0, 127, 0}, {2, 128, 159, 8364}, {1, 160, 255, 160}}},
        {"the same domain is replaced", {{{1, 10, 20, 100}}, {{2, 10, 20, 500}}}, {{2, 10, 20, 500}}},
        {"a covered range goes", {{{1, 10, 20, 100}, {1, 30, 40, 300}}, {{2, 5, 35, 0}}},
         {{2, 5, 35, 0}, {1, 36, 40, 306}}},
        {"an overlap at the end is cut", {{{1, 10, 20, 100}}, {{2, 15, 30, 0}}}, {{1, 10, 14, 100}, {2, 15, 30, 0}}},
        {"apart ranges keep their order", {{{1, 50, 60, 0}, {1, 10, 20, 0}}, {{2, 30, 40, 0}}},
         {{1, 10, 20, 0}, {2, 30, 40, 0}, {1, 50, 60, 0}}},
    };
    for (const Case &c : cases) {
        std::vector<TranslationRange> got = merged(c.sets);
        EXPECT_TRUE(got == c.want) << c.what;
        // A null result means no fault: after merging, the ranges are in order and apart.
        EXPECT_EQ(iecharsettranslate_check(got.data(), static_cast<int32_t>(got.size())), nullptr) << c.what;
    }
    // Rows of one set do not override each other: their overlap is a fault.
    std::vector<TranslationRange> got = merged({{{1, 0, 100, 0}, {1, 50, 150, 1000}}});
    EXPECT_TRUE(got == (std::vector<TranslationRange>{{1, 0, 100, 0}, {1, 50, 150, 1000}}));
    EXPECT_STREQ(iecharsettranslate_check(got.data(), static_cast<int32_t>(got.size())), "ranges overlap");
}

TEST(CharsetTranslation, Check)
{
    struct Case {
        std::vector<TranslationRange> ranges;
        const char *fault;
    };
    // Both ends belong to a range, so 0 to 10 and 10 to 20 already overlap in the value 10. The
    // ranges must also rise: one that lies wholly before its predecessor is reported as out of
    // order, not as an overlap.
    const Case cases[] = {
        {{{1, 5, 4, 0}}, "start greater than end"},
        {{{1, -2, 4, 0}}, "domain start negative"},
        {{{1, 0, 4, -1}}, "range start negative"},
        {{{1, 10, 20, 0}, {1, 0, 5, 0}}, "ranges not in order"},
        {{{1, 0, 10, 0}, {1, 10, 20, 0}}, "ranges overlap"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(iecharsettranslate_check(c.ranges.data(), static_cast<int32_t>(c.ranges.size())), c.fault);
}

TEST(CharsetTranslation, EncodeAndDecode)
{
    CharsetTranslation *t = euro_table();
    uint8_t out[8];
    struct Enc {
        uint32_t cp;
        int32_t replacement, capacity;
        const char *bytes;
        uint32_t status;
    };
    // A replacement of -1 means none, and the missing character gives status 4. Otherwise the
    // replacement is looked up in the same table, and "?" takes over if that is missing too. Codes
    // take two bytes, low byte first, so a capacity of 1 gives status 1 and writes nothing.
    const Enc enc[] = {
        {'A', -1, 8, "41 00", 0},
        {0x20AC, -1, 8, "80 01", 0},
        {0xE9, -1, 8, "", 4},
        {0xE9, 0x20AC, 8, "80 01", 0}, // the replacement's code
        {0xE9, 0x2603, 8, "3F 00", 0}, // then "?"
        {'A', -1, 1, "", 1},
    };
    for (const Enc &e : enc) {
        // The call moves pos past what it wrote, so pos is also the number of bytes to compare.
        int32_t pos = 0;
        uint32_t status = 0;
        iecharsettranslate_encode(e.cp, t, out, &pos, e.capacity, e.replacement, &status);
        EXPECT_EQ(hex(out, pos), e.bytes) << e.cp;
        EXPECT_EQ(status, e.status) << e.cp;
    }
    // The other direction: the set's codes are the domain.
    t->ranges[1] = {9, 0x180, 0x180, 0x20AC};
    // Two bytes a code, low byte first: 0x41, 0x180, then 0x999, which lies in no range, and a
    // single byte left over. The first range maps 0 to 127 onto itself, so it serves both
    // directions unchanged.
    const uint8_t in[] = {0x41, 0x00, 0x80, 0x01, 0x99, 0x09, 0x42};
    int32_t pos = 0;
    uint32_t status = 0;
    EXPECT_EQ(iecharsettranslate_decode(t, in, &pos, 7, &status), 'A');
    EXPECT_EQ(iecharsettranslate_decode(t, in, &pos, 7, &status), 0x20ACu);
    EXPECT_EQ(iecharsettranslate_decode(t, in, &pos, 7, &status), 0xFFFDu); // no range holds it
    // An unknown code isn't an error: it gives the table's replacement, and pos moves on past it.
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(iecharsettranslate_decode(t, in, &pos, 7, &status), 0u); // one byte left
    EXPECT_EQ(status, 1u);
    // Half a code isn't consumed, so pos stays after the three whole ones.
    EXPECT_EQ(pos, 6);
    iecharsettranslate_free(t);
}

} // namespace
