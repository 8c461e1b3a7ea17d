// The one rule by which text held in memory moves between UTF-16, UTF-8,
// UTF-32 and the locale's form, as a table of inputs against every output.
#include "libs/ziroduz/ravedevoz.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Makes a locale current for this thread only, as the driver does.
class ThreadLocale {
public:
    explicit ThreadLocale(const char *name) : locale_(newlocale(LC_ALL_MASK, name, nullptr))
    {
        if (locale_)
            previous_ = uselocale(locale_);
    }
    ~ThreadLocale()
    {
        if (locale_) {
            uselocale(previous_);
            freelocale(locale_);
        }
    }
    bool ok() const { return locale_ != nullptr; }

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

std::string hex(const std::string &bytes)
{
    std::string s;
    char buf[4];
    for (unsigned char b : bytes) {
        snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

const uint32_t Q = '?';
const uint32_t R = UCS_REPLACEMENT_CHARACTER;

// UTF-16 in; out by the rule (lone surrogates as U+FFFD) and with "?" as the
// stand-in, the form that some file formats fix. "C" is the single-byte
// locale: it writes ASCII and nothing else.
struct Utf16Case {
    const char *what;
    std::u16string units;
    std::string utf8;
    std::u32string utf32;
    std::string c_locale;
    std::string utf8_question;
    std::u32string utf32_question;
};

const Utf16Case utf16_cases[] = {
    {"lone high", u"a\xD800" u"b", "a\xEF\xBF\xBD" "b", {'a', R, 'b'}, "a?b", "a?b", {'a', Q, 'b'}},
    {"lone high at the end", u"a\xDBFF", "a\xEF\xBF\xBD", {'a', R}, "a?", "a?", {'a', Q}},
    {"lone low", u"\xDC00" u"b", "\xEF\xBF\xBD" "b", {R, 'b'}, "?b", "?b", {Q, 'b'}},
    {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", {R, R}, "??", "??", {Q, Q}},
    {"two highs then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", {R, 0x1F600}, "??", "?\xF0\x9F\x98\x80",
     {Q, 0x1F600}},
    {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", {0x1F600}, "?", "\xF0\x9F\x98\x80", {0x1F600}},
    {"last code point", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", {0x10FFFF}, "?", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"BMP", u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC", {'A', 0xE9, 0x20AC}, "A??", "A\xC3\xA9\xE2\x82\xAC",
     {'A', 0xE9, 0x20AC}},
    {"U+FFFD itself", u"\uFFFD", "\xEF\xBF\xBD", {R}, "?", "\xEF\xBF\xBD", {R}},
    {"empty", u"", "", {}, "", "", {}},
};

TEST(HeldText, Utf16ToEveryOutput)
{
    ThreadLocale utf8_locale("C.UTF-8");
    ASSERT_TRUE(utf8_locale.ok());
    for (const Utf16Case &c : utf16_cases) {
        SCOPED_TRACE(c.what);
        const char16_t *u = c.units.data();
        const size_t n = c.units.size();
        std::string utf8;
        ucs_utf16_append_utf8(utf8, u, n);
        EXPECT_EQ(hex(utf8), hex(c.utf8));
        std::u32string utf32;
        ucs_utf16_append_utf32(utf32, u, n);
        EXPECT_EQ(utf32, c.utf32);
        std::string in_utf8_locale;
        ucs_utf16_append_locale(in_utf8_locale, u, n);
        EXPECT_EQ(hex(in_utf8_locale), hex(c.utf8));
        {
            ThreadLocale single_byte("C");
            std::string in_c_locale;
            ucs_utf16_append_locale(in_c_locale, u, n);
            EXPECT_EQ(hex(in_c_locale), hex(c.c_locale));
        }
        std::string question;
        ucs_utf16_append_utf8(question, u, n, '?');
        EXPECT_EQ(hex(question), hex(c.utf8_question));
        std::u32string question32;
        ucs_utf16_append_utf32(question32, u, n, '?');
        EXPECT_EQ(question32, c.utf32_question);
        // Back again: what the rule wrote is well-formed and reads as itself.
        std::u16string back;
        ucs_utf8_append_utf16(back, utf8.data(), utf8.size());
        std::string again;
        ucs_utf16_append_utf8(again, back.data(), back.size());
        EXPECT_EQ(again, utf8);
    }
}

// UTF-8 in: each ill-formed byte reads as U+FFFD, or as the character of its
// own value where single-byte text must survive; the first error tells a
// sequence cut by the end from a malformed one.
struct Utf8Case {
    const char *what;
    std::string bytes;
    std::u16string utf16;
    std::u16string latin1;
    UcsError first_error;
};

const Utf8Case utf8_cases[] = {
    {"well-formed", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"A\u00E9\u20AC\xD83D\xDE00", u"A\u00E9\u20AC\xD83D\xDE00", 0},
    {"stray continuation", "\x80" "A", u"\uFFFD" "A", u"\x80" "A", UCS_INVALID_REPRESENTATION},
    {"cut by the end", "\xE2\x82", u"\uFFFD\uFFFD", u"\xE2\x82", UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"continuation missing", "\xE2" "AB", u"\uFFFD" "AB", u"\xE2" "AB", UCS_INVALID_REPRESENTATION},
    {"overlong NUL", std::string("\xC0\x80", 2), u"\uFFFD\uFFFD", u"\xC0\x80", UCS_INVALID_REPRESENTATION},
    {"overlong three bytes", "\xE0\x81\x81", u"\uFFFD\uFFFD\uFFFD", u"\xE0\x81\x81", UCS_INVALID_REPRESENTATION},
    {"surrogate value", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\xED\xA0\x80", UCS_INVALID_REPRESENTATION},
    {"0x110000", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\xF4\x90\x80\x80", UCS_INVALID_REPRESENTATION},
    {"lead byte F5", "\xF5", u"\uFFFD", u"\xF5", UCS_INVALID_REPRESENTATION},
    {"U+FFFD itself", "\xEF\xBF\xBD", u"\uFFFD", u"\uFFFD", 0},
};

TEST(HeldText, Utf8ToUtf16)
{
    for (const Utf8Case &c : utf8_cases) {
        SCOPED_TRACE(c.what);
        std::u16string utf16;
        ucs_utf8_append_utf16(utf16, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(utf16, c.utf16);
        std::u16string latin1;
        ucs_utf8_append_utf16(latin1, c.bytes.data(), c.bytes.size(), UCS_INVALID_AS_LATIN1);
        EXPECT_EQ(latin1, c.latin1);
        size_t at = 0;
        UcsError error = 0;
        ucs_utf8_next(c.bytes.data(), c.bytes.size(), &at, &error);
        EXPECT_EQ(error, c.first_error);
    }
}

// One code point out: what UTF-8, UTF-16 and each locale can hold.
struct CodePointCase {
    uint32_t cp;
    std::string utf8; // empty: not a character
    std::u16string utf16;
    std::string c_locale; // empty: the locale has no form for it
};

const CodePointCase code_point_cases[] = {
    {'A', "A", u"A", "A"},
    {0xE9, "\xC3\xA9", u"\u00E9", ""},
    {0xFFFD, "\xEF\xBF\xBD", u"\uFFFD", ""},
    {0x10FFFF, "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", ""},
    {0xD800, "", u"?", ""},
    {0xDFFF, "", u"?", ""},
    {0x110000, "", u"?", ""},
    {0xFFFFFFFF, "", u"?", ""},
};

TEST(HeldText, OneCodePointToEachOutput)
{
    for (const CodePointCase &c : code_point_cases) {
        SCOPED_TRACE(c.cp);
        char bytes[UCS_LOCALE_CHAR_MAX];
        const int n = ucs_utf8_put(c.cp, bytes);
        EXPECT_EQ(n < 0 ? "" : std::string(bytes, static_cast<size_t>(n)), c.utf8);
        char16_t units[2];
        EXPECT_EQ(std::u16string(units, static_cast<size_t>(ucs_utf16_put(c.cp, units, '?'))), c.utf16);
        {
            // The UTF-8 shortcut writes what the C library's UTF-8 locale
            // writes, and refuses what the rule refuses.
            ThreadLocale utf8_locale("C.UTF-8");
            ASSERT_TRUE(utf8_locale.ok());
            ASSERT_EQ(ucs_locale_is_utf8(), 1);
            const int m = ucs_locale_put_mb(c.cp, bytes);
            EXPECT_EQ(m < 0 ? "" : std::string(bytes, static_cast<size_t>(m)), c.utf8);
        }
        ThreadLocale single_byte("C");
        EXPECT_EQ(ucs_locale_is_utf8(), 0);
        const int m = ucs_locale_put(c.cp, 0, bytes);
        EXPECT_EQ(m < 0 ? "" : std::string(bytes, static_cast<size_t>(m)), c.c_locale);
    }
}

// The locale's text in: what its C library decodes, less what is no
// character (a UTF-8 locale of the C library reads F4 90 80 80 as 0x110000).
TEST(HeldText, LocaleToUtf16)
{
    struct Case {
        const char *locale;
        std::string bytes;
        std::u16string utf16;
    } cases[] = {
        {"C.UTF-8", "A\xC3\xA9\xF0\x9F\x98\x80", u"A\u00E9\xD83D\xDE00"},
        {"C.UTF-8", "\xF4\x90\x80\x80" "A", u"????A"},
        {"C.UTF-8", "\xED\xA0\x80", u"???"},
        {"C.UTF-8", "\xC3", u"?"},
        {"C", "A\xE9" "B", u"A?B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale + (" " + hex(c.bytes)));
        ThreadLocale locale(c.locale);
        ASSERT_TRUE(locale.ok());
        std::u16string utf16;
        ucs_locale_append_utf16(utf16, c.bytes.data(), c.bytes.size(), '?');
        EXPECT_EQ(utf16, c.utf16);
    }
}

} // namespace
