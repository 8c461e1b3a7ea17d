/*
 * Checks conversion, validation, counting, cutting, copying and comparison of encoded text held in
 * raw byte buffers. Most tests walk a table that gives input bytes and the expected return value,
 * with the bytes written and the error word where the function has them. Output buffers are first
 * filled with 0xA5, so a byte written past the expected output shows up. The error word is input
 * as well as output: it must be 0 when a conversion starts, which is why the loops declare a new
 * one for each case.
 */
#include "libs/ziroduz/ravedevoz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Byte strings are compared as text so that a failed expectation prints readable hex. The buffer
// holds two digits, a space and the terminator. With n of 0 the pointer is not read, so an empty
// vector's data() is fine here.
std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, "%02X ", p[i]);
        s += buf;
    }
    return s;
}

std::string hex(const Bytes &b)
{
    return hex(b.data(), b.size());
}

// Stops at the first NUL, so input with a zero byte inside has to be written as a Bytes list
// instead.
Bytes bytes(const char *s)
{
    return Bytes(s, s + strlen(s));
}

// A range is its first code, its last code and an offset added modulo 2^32. 0xFFFFFFF3 is
// therefore -13: 0x5A + 0xFFFFFFF3 wraps to 0x4D, while 0x41 + 13 gives 0x4E.
const UcsCodeRange rot13[] = {{0x41, 0x4D, 13}, {0x4E, 0x5A, 0xFFFFFFF3}};
// The table holds the number of ranges, then the bytes per character, then the ranges.
const UcsCharsetTable rot13_table = {2, 1, rot13};

struct ConvertCase {
    const char *what;
    Bytes src;
    int32_t src_length; // -100: the size of src
    int32_t src_kind;
    const UcsCharsetTable *src_table;
    int32_t capacity;
    int32_t dst_kind;
    const UcsCharsetTable *dst_table;
    int32_t result;
    Bytes out; // what the destination holds, also on failure
    UcsError error;
};

// Lies outside the lengths under test. It can't be -1, because the "negative length" case passes
// that value on to the converter.
constexpr int32_t WHOLE = -100;

// A failed conversion returns -1 but keeps what it wrote. In the cut cases 0x41 takes four bytes
// and the incomplete character becomes a zero value: four zero bytes with capacity 16, two with
// capacity 6. Likewise one four-byte character with capacity 3 leaves three bytes. The
// pair-reversed form swaps whole surrogates and not bytes: U+1F600 is D83D DE00 and comes out as
// DE 00 D8 3D.
const ConvertCase convert_cases[] = {
    {"utf8 to utf16le", {0xC3, 0xA9}, WHOLE, 6, nullptr, 16, 10, nullptr, 2, {0xE9, 0x00}, 0},
    {"utf8 to ascii7 fails", {0xC3, 0xA9}, WHOLE, 6, nullptr, 16, 4, nullptr, -1, {}, UCS_UNREPRESENTABLE},
    {"empty", {}, 0, 6, nullptr, 16, 10, nullptr, 0, {}, 0},
    {"negative length", {0x41}, -1, 6, nullptr, 16, 10, nullptr, -1, {}, UCS_INVALID_REPRESENTATION},
    {"source kind 0", {0x41}, WHOLE, 0, nullptr, 16, 10, nullptr, -1, {}, UCS_BAD_CHARSET_KIND},
    {"destination kind 20", {0x41}, WHOLE, 6, nullptr, 16, 20, nullptr, -1, {}, UCS_BAD_CHARSET_KIND},
    {"cut character writes the zero value", {0x41, 0xE2, 0x82}, WHOLE, 6, nullptr, 16, 16, nullptr, -1,
     {0x41, 0, 0, 0, 0, 0, 0, 0}, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"cut character, no room for the zero value", {0x41, 0xE2, 0x82}, WHOLE, 6, nullptr, 6, 16, nullptr, -1,
     {0x41, 0, 0, 0, 0, 0}, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"destination too short", {0x41, 0x42}, WHOLE, 5, nullptr, 3, 17, nullptr, -1, {0, 0, 0}, UCS_DEST_BUFFER_TOO_SHORT},
    {"ucs4le and utf32le share a codec", {0x00, 0xF6, 0x01, 0x00}, WHOLE, 14, nullptr, 16, 15, nullptr, 4,
     {0x00, 0x01, 0xF6, 0x00}, 0},
    {"utf32be to pair-reversed utf16be", {0x00, 0x01, 0xF6, 0x00}, WHOLE, 17, nullptr, 16, 13, nullptr, 4,
     {0xDE, 0x00, 0xD8, 0x3D}, 0},
    {"utf8 to reversed utf8", {0x41, 0xE2, 0x82, 0xAC}, WHOLE, 6, nullptr, 16, 7, nullptr, 4,
     {0x41, 0xAC, 0x82, 0xE2}, 0},
    {"latin1 to hex4", {0xE9, 0x41}, WHOLE, 5, nullptr, 16, 2, nullptr, 8, {'0', '0', 'E', '9', '0', '0', '4', '1'}, 0},
    {"table to utf8", {0x41, 0x5A}, WHOLE, 18, &rot13_table, 16, 6, nullptr, 2, {0x4E, 0x4D}, 0},
    {"utf8 to big-endian table", {0x4E, 0x4D}, WHOLE, 6, nullptr, 16, 19, &rot13_table, 2, {0x41, 0x5A}, 0},
    {"unmapped table byte", {0x41, 0x30}, WHOLE, 18, &rot13_table, 16, 6, nullptr, -1, {0x4E, 0x30},
     UCS_INVALID_REPRESENTATION},
    {"table kind without a table", {0x41}, WHOLE, 18, nullptr, 16, 6, nullptr, -1, {0x00}, UCS_BAD_OCTET_COUNT},
    {"malformed utf8 writes 0", {0x41, 0x80, 0x42}, WHOLE, 6, nullptr, 16, 10, nullptr, -1, {0x41, 0, 0, 0},
     UCS_INVALID_REPRESENTATION},
};

TEST(UcsConvert, Cases)
{
    for (const ConvertCase &c : convert_cases) {
        SCOPED_TRACE(c.what);
        // Larger than the biggest capacity in the table, 16, so the check of the byte after the
        // output stays inside the array.
        uint8_t dst[32];
        // The filler is not zero, so a zero the converter wrote can be told from a byte it left
        // alone.
        memset(dst, 0xA5, sizeof dst);
        UcsError error = 0;
        const int32_t length = c.src_length == WHOLE ? static_cast<int32_t>(c.src.size()) : c.src_length;
        const int32_t n = ucs_convert(c.src.data(), length, static_cast<UcsCharsetKind>(c.src_kind), c.src_table, dst,
                                      c.capacity, static_cast<UcsCharsetKind>(c.dst_kind), c.dst_table, &error);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(hex(dst, c.out.size()), hex(c.out));
        EXPECT_EQ(dst[c.out.size()], 0xA5); // nothing beyond, and no terminator
    }
}

TEST(UcsConvert, SetErrorWordConvertsNothing)
{
    // The capacity of 4 is ample for one ASCII byte, so the -1 can come only from the error word
    // set beforehand. The word keeps its first value, which lets a chain of calls share one word
    // and test it at the end.
    const uint8_t src[] = {0x41};
    uint8_t dst[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    UcsError error = UCS_DEST_BUFFER_TOO_SHORT;
    EXPECT_EQ(ucs_convert(src, 1, UCS_KIND_LATIN1, nullptr, dst, 4, UCS_KIND_UTF8, nullptr, &error), -1);
    EXPECT_EQ(dst[0], 0xA5);
    EXPECT_EQ(error, UCS_DEST_BUFFER_TOO_SHORT);
    EXPECT_EQ(ucs_latin1_to_utf8(src, 1, dst, 4, &error), -1);
    EXPECT_EQ(dst[0], 0xA5);
}

// Every kind converts a sample text to UTF-32 and back byte for byte.
TEST(UcsConvert, EveryKindRoundTrips)
{
    // One range with offset 0 maps each value to itself. The table's width of two bytes is what
    // limits kinds 18 and 19 to code points below 0x10000.
    const UcsCodeRange identity[] = {{0, 0xFFFFFFFF, 0}};
    const UcsCharsetTable table2 = {1, 2, identity};
    const std::vector<uint32_t> text = {0x41, 0xE9, 0x20AC, 0x1F600};
    // These are the ends of the valid kinds: the cases above expect 0 and 20 to be refused.
    for (int32_t kind = 1; kind <= 19; ++kind) {
        SCOPED_TRACE(kind);
        std::vector<uint32_t> sample;
        // Keeps the code points that the kind can hold. ASCII7 is left with 0x41, Latin-1 with
        // 0x41 and 0xE9, and the two-byte kinds lose 0x1F600.
        for (uint32_t cp : text)
            if (kind == UCS_KIND_ASCII7 ? cp < 0x80
                : kind == UCS_KIND_HEX2 || kind == UCS_KIND_LATIN1 ? cp < 0x100
                : kind == UCS_KIND_HEX4 || kind == UCS_KIND_UCS2LE || kind == UCS_KIND_UCS2BE || kind >= 18 ? cp < 0x10000
                : true)
                sample.push_back(cp);
        Bytes utf32;
        // The UTF-32BE input is built by shifts, so it does not depend on the host's byte order:
        // 0x20AC becomes 00 00 20 AC.
        for (uint32_t cp : sample)
            for (int shift = 24; shift >= 0; shift -= 8)
                utf32.push_back(static_cast<uint8_t>(cp >> shift));
        const UcsCharsetTable *table = kind >= 18 ? &table2 : nullptr;
        uint8_t coded[64], back[64];
        UcsError error = 0;
        const int32_t n = ucs_convert(utf32.data(), static_cast<int32_t>(utf32.size()), UCS_KIND_UTF32BE, nullptr,
                                      coded, sizeof coded, static_cast<UcsCharsetKind>(kind), table, &error);
        // A fatal check, because n is the source length of the way back. It ends the whole test,
        // so later kinds are not tried after a failure.
        ASSERT_GT(n, 0);
        const int32_t m = ucs_convert(coded, n, static_cast<UcsCharsetKind>(kind), table, back, sizeof back,
                                      UCS_KIND_UTF32BE, nullptr, &error);
        // One check covers both calls, since they share the error word.
        EXPECT_EQ(error, 0u);
        // A result of -1 would turn into a huge size_t, so it is shown as no bytes.
        EXPECT_EQ(hex(back, m > 0 ? m : 0), hex(utf32));
    }
}

TEST(UcsText, IsAscii)
{
    EXPECT_EQ(ucs_is_ascii(""), 1);
    EXPECT_EQ(ucs_is_ascii("abc\x7F"), 1);
    EXPECT_EQ(ucs_is_ascii("ab\xC3\xA9"), 0);
}

// In these cases a NUL follows the copied bytes just when fewer than size bytes were copied. With
// size 3 the euro sign is cut, 1 is returned and a NUL is written at index 1; with size 4
// everything fits and no terminator is added. A caller that needs a C string must add its own in
// that case. Malformed input returns -1 and leaves even the valid first character uncopied.
TEST(UcsText, CopyWholeChars)
{
    const struct {
        const char *what;
        Bytes src;
        uint64_t size;
        int32_t result;
        Bytes dst; // what the destination starts with afterwards
    } cases[] = {
        {"cut character dropped", {0x61, 0xE2, 0x82, 0xAC}, 3, 1, {0x61, 0x00}},
        {"all of it, no NUL", {0x61, 0xE2, 0x82, 0xAC}, 4, 4, {0x61, 0xE2, 0x82, 0xAC, 0xA5}},
        {"stops at NUL", {0x61, 0x00, 0x62}, 3, 1, {0x61, 0x00, 0xA5}},
        {"malformed copies nothing", {0x61, 0xFF}, 2, -1, {0xA5}},
        {"empty", {}, 0, 0, {0xA5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char dst[16];
        memset(dst, 0xA5, sizeof dst);
        EXPECT_EQ(ucs_utf8_copy_whole_chars(dst, reinterpret_cast<const char *>(c.src.data()), c.size), c.result);
        EXPECT_EQ(hex(reinterpret_cast<uint8_t *>(dst), c.dst.size()), hex(c.dst));
    }
}

// The cut moves back only over a sequence that has begun properly and lacks its end. For 61 E2 82
// AC and limit 3, the last two bytes belong to an unfinished three-byte character, so the result
// is 1. The same happens when the text itself ends early, even with room to spare. Stray
// continuation bytes and invalid lead bytes are not part of such a sequence and stay.
TEST(UcsText, CutAtAWholeCharacter)
{
    const struct {
        const char *what;
        Bytes text;
        size_t limit;
        size_t cut;
    } cases[] = {
        {"room for all", {0x61, 0xC3, 0xA9}, 8, 3},
        {"a cut between characters stays", {0x61, 0xC3, 0xA9, 0x62}, 3, 3},
        {"two bytes cut after the lead", {0x61, 0xC3, 0xA9}, 2, 1},
        {"three bytes cut after one continuation", {0x61, 0xE2, 0x82, 0xAC}, 3, 1},
        {"four bytes cut after three", {0xF0, 0x9F, 0x98, 0x80, 0x61}, 3, 0},
        {"four bytes whole", {0xF0, 0x9F, 0x98, 0x80, 0x61}, 4, 4},
        {"a text that ends inside a character loses it", {0x61, 0xE2, 0x82}, 8, 1},
        {"ASCII at the limit", {0x61, 0x62, 0x63}, 2, 2},
        {"stray continuation bytes are kept", {0x80, 0x80, 0x80, 0x80, 0x80}, 4, 4},
        {"an invalid lead byte is kept", {0x61, 0xFF, 0x80}, 2, 2},
        {"nothing", {}, 4, 0},
        {"a limit of 0", {0xC3, 0xA9}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ucs_utf8_cut(reinterpret_cast<const char *>(c.text.data()), c.text.size(), c.limit), c.cut);
    }
}

// The maximum has no failure value: 41 80 E2 82 AC yields 0x41 because the scan ends at the stray
// byte and does not reach 0x20AC. Surrogates and values above 0x10FFFF are decoded and reported as
// a maximum but fail validation. Both functions accept the overlong form C0 80 as 0, unlike
// ucs_utf8_next, which reports it as invalid.
TEST(UcsText, MaxCodepointAndValidation)
{
    const struct {
        const char *what;
        Bytes text;
        uint32_t max;
        int valid;
    } cases[] = {
        {"empty", {}, 0, 1},
        {"mixed", {0x41, 0xE2, 0x82, 0xAC, 0xC3, 0xA9}, 0x20AC, 1},
        {"overlong accepted", {0xC0, 0x80}, 0, 1},
        {"surrogate", {0xED, 0xA0, 0x80}, 0xD800, 0},
        {"above plane 16", {0xF4, 0x90, 0x80, 0x80}, 0x110000, 0},
        {"highest valid", {0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF, 1},
        {"malformed stops the scan", {0x41, 0x80, 0xE2, 0x82, 0xAC}, 0x41, 0},
        {"cut at the end", {0xC3, 0xA9, 0xE2, 0x82}, 0xE9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(ucs_utf8_max_codepoint(c.text.data(), n), c.max);
        EXPECT_EQ(ucs_utf8_validate(c.text.data(), n), c.valid);
        // The generic form must agree with the UTF-8 one. The null argument is the charset table,
        // which the UTF-8 decoder does not need.
        EXPECT_EQ(ucs_validate(c.text.data(), n, nullptr, ucs_decode_utf8), c.valid);
    }
    for (uint32_t cp : {0u, 0xD7FFu, 0xE000u, 0x10FFFFu})
        EXPECT_EQ(ucs_is_valid_codepoint(cp), 1) << std::hex << cp;
    for (uint32_t cp : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(ucs_is_valid_codepoint(cp), 0) << std::hex << cp;
    // The generic form with another decoder: a lone low surrogate in UTF-16.
    const uint8_t utf16[] = {0x41, 0x00, 0x00, 0xDC};
    // Two bytes cover only the letter; four also take in the lone surrogate 0xDC00.
    EXPECT_EQ(ucs_validate(utf16, 2, nullptr, ucs_decode_utf16le), 1);
    EXPECT_EQ(ucs_validate(utf16, 4, nullptr, ucs_decode_utf16le), 0);
}

// The count is in characters, not bytes: C2 B7 61 gives 2. Empty text passes with count 0, so a
// caller that needs a name must test the count too. The last case is U+100000, for which
// ucs_general_category gives UCS_CAT_NONE, so it cannot pass as a letter.
TEST(UcsText, Identifier)
{
    const struct {
        const char *what;
        Bytes text;
        int result;
        int32_t count;
    } cases[] = {
        {"letter digit low line", bytes("a1_"), 1, 3},
        {"digit first", bytes("1a"), 0, -7},
        {"low line first", bytes("_a"), 0, -7},
        {"middle dot first", {0xC2, 0xB7, 0x61}, 1, 2},
        {"empty", {}, 1, 0},
        {"space", bytes("a b"), 0, -7},
        {"letter number first", {0xE2, 0x85, 0xA0}, 1, 1},        // U+2160 ROMAN NUMERAL ONE
        {"combining mark after a letter", {0x65, 0xCC, 0x81}, 1, 2}, // e + U+0301
        {"combining mark first", {0xCC, 0x81}, 0, -7},
        {"soft hyphen continues", {0x61, 0xC2, 0xAD}, 1, 2},      // U+00AD, Cf
        {"currency sign", {0x61, 0xE2, 0x82, 0xAC}, 0, -7},
        {"malformed", {0x61, 0x80}, 0, -7},
        {"plane 16 is never a letter", {0xF4, 0x80, 0x80, 0x80}, 0, -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // No count can be -7, so finding it afterwards proves that a refusal leaves the output
        // alone.
        int32_t count = -7;
        EXPECT_EQ(ucs_utf8_is_identifier(c.text.data(), static_cast<int32_t>(c.text.size()), &count), c.result);
        EXPECT_EQ(count, c.count);
    }
    // The count is optional and may be null.
    EXPECT_EQ(ucs_utf8_is_identifier(reinterpret_cast<const uint8_t *>("ab"), 2, nullptr), 1);
}

// The offset functions take no text length, so the caller must make sure that the text holds as
// many characters as it asks for. An index of 0 or below gives offset 0.
TEST(UcsText, CountsAndOffsets)
{
    const uint8_t text[] = {0xE2, 0x82, 0xAC, 0x41};
    EXPECT_EQ(ucs_utf8_char_count(text, 4), 2);
    EXPECT_EQ(ucs_utf8_char_count(text, 2), -1);
    EXPECT_EQ(ucs_utf8_char_count(text, 0), 0);
    EXPECT_EQ(ucs_utf8_char_offset(text, 1), 3);
    EXPECT_EQ(ucs_utf8_char_offset(text, 2), 4);
    EXPECT_EQ(ucs_utf8_char_offset(text, 0), 0);
    EXPECT_EQ(ucs_utf8_char_offset(text, -5), 0);
    // The first character is fine and the stray 0x80 is the second, so stepping over two
    // characters fails.
    const uint8_t bad[] = {0x41, 0x80, 0x41};
    EXPECT_EQ(ucs_utf8_char_offset(bad, 2), -1);
    EXPECT_EQ(ucs_utf8_char_count(bad, 3), -1);

    // The same euro sign with its three bytes in reverse order. The reversed reader must refuse
    // the ordinary order.
    const uint8_t reversed[] = {0xAC, 0x82, 0xE2, 0x41};
    EXPECT_EQ(ucs_utf8_reversed_char_count(reversed, 4), 2);
    EXPECT_EQ(ucs_utf8_reversed_char_count(text, 4), -1);

    // 3D D8 00 DE is one surrogate pair in little-endian order, so six bytes hold two characters
    // and the second starts at offset 4. Five bytes split the last unit and give -1.
    const uint8_t utf16[] = {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00};
    EXPECT_EQ(ucs_char_count(utf16, 6, nullptr, ucs_decode_utf16le), 2);
    EXPECT_EQ(ucs_char_offset(utf16, 1, nullptr, ucs_decode_utf16le), 4);
    EXPECT_EQ(ucs_char_count(utf16, 5, nullptr, ucs_decode_utf16le), -1);

    // Read through a two-byte table, the same six bytes are three characters, because a table
    // knows nothing of surrogate pairs.
    const UcsCodeRange all[] = {{0, 0xFFFF, 0}};
    const UcsCharsetTable table2 = {1, 2, all};
    EXPECT_EQ(ucs_char_count(utf16, 6, &table2, ucs_decode_table_be), 3);
    EXPECT_EQ(ucs_char_offset(utf16, 2, &table2, ucs_decode_table_be), 4);
}

// The converters for a fixed pair of forms share one signature without kinds or tables, so a plain
// function pointer can select them.
struct FixedCase {
    const char *what;
    int32_t (*convert)(const uint8_t *, int32_t, uint8_t *, int32_t, UcsError *);
    Bytes src;
    int32_t capacity;
    int32_t result;
    Bytes out;
    UcsError error;
};

// Bad input still leaves output behind: the digit 'z' counts as 0, so "z9" writes 0x09, and a lone
// '4' writes 0x40, both with -1. A cut UTF-32 character is filled up with zeros, so 41 00 00
// lowers to 0x61 before the error is reported. By contrast, 0x200000 becomes U+FFFD on the way to
// UTF-8 without any error.
const FixedCase fixed_cases[] = {
    {"latin1 to utf8", ucs_latin1_to_utf8, {0x41, 0xE9}, 16, 3, {0x41, 0xC3, 0xA9}, 0},
    {"latin1 to reversed utf8", ucs_latin1_to_utf8_reversed, {0xE9}, 16, 2, {0xA9, 0xC3}, 0},
    {"utf32be to utf8", ucs_utf32be_to_utf8, {0x00, 0x00, 0x20, 0xAC}, 16, 3, {0xE2, 0x82, 0xAC}, 0},
    {"utf32be too high substituted", ucs_utf32be_to_utf8, {0x00, 0x20, 0x00, 0x00}, 16, 3, {0xEF, 0xBF, 0xBD}, 0},
    {"utf32le to reversed utf8", ucs_utf32le_to_utf8_reversed, {0xAC, 0x20, 0x00, 0x00}, 16, 3, {0xAC, 0x82, 0xE2}, 0},
    {"utf8 to utf32be", ucs_utf8_to_utf32be, {0xE2, 0x82, 0xAC}, 16, 4, {0x00, 0x00, 0x20, 0xAC}, 0},
    {"utf8 to utf32be malformed", ucs_utf8_to_utf32be, {0x41, 0xE2, 0x41, 0x41}, 16, -1,
     {0x00, 0x00, 0x00, 0x41, 0, 0, 0, 0}, UCS_INVALID_REPRESENTATION},
    {"reversed utf8 to utf32le", ucs_utf8_reversed_to_utf32le, {0xAC, 0x82, 0xE2}, 16, 4, {0xAC, 0x20, 0x00, 0x00}, 0},
    {"hex2 to latin1", ucs_hex2_to_latin1, {'e', '9', '4', '1'}, 16, 2, {0xE9, 0x41}, 0},
    {"hex2 to latin1 bad digit", ucs_hex2_to_latin1, {'z', '9'}, 16, -1, {0x09}, UCS_INVALID_REPRESENTATION},
    {"hex2 to latin1 odd length", ucs_hex2_to_latin1, {'4', '1', '4'}, 16, -1, {0x41, 0x40},
     UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"latin1 to hex2", ucs_latin1_to_hex2, {0xE9}, 16, 2, {'E', '9'}, 0},
    {"latin1 to hex2 no room", ucs_latin1_to_hex2, {0xE9, 0x41}, 3, -1, {'E', '9', '4'}, UCS_DEST_BUFFER_TOO_SHORT},
    {"utf8 title case", ucs_utf8_to_titlecase, {'a', 'b', 'c', 0xC7, 0x86, 0xC3, 0x9F}, 16, 7,
     {'A', 'B', 'C', 0xC7, 0x85, 0xC3, 0x9F}, 0},
    {"reversed utf8 title case", ucs_utf8_reversed_to_titlecase, {0x86, 0xC7, 'z'}, 16, 3, {0x85, 0xC7, 'Z'}, 0},
    {"utf32le title case", ucs_utf32le_to_titlecase, {0x28, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 16, 8,
     {0x00, 0x04, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
    {"utf32le lower case", ucs_utf32le_to_lowercase, {0x30, 0x01, 0x00, 0x00, 0x2A, 0x21, 0x00, 0x00}, 16, 8,
     {0x69, 0x00, 0x00, 0x00, 0x6B, 0x00, 0x00, 0x00}, 0},
    {"utf32le lower case cut", ucs_utf32le_to_lowercase, {0x41, 0x00, 0x00}, 16, -1, {0x61, 0x00, 0x00, 0x00},
     UCS_SRC_ENDS_IN_PARTIAL_CHAR},
};

TEST(UcsText, FixedPairConverters)
{
    for (const FixedCase &c : fixed_cases) {
        SCOPED_TRACE(c.what);
        uint8_t dst[32];
        memset(dst, 0xA5, sizeof dst);
        UcsError error = 0;
        EXPECT_EQ(c.convert(c.src.data(), static_cast<int32_t>(c.src.size()), dst, c.capacity, &error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(hex(dst, c.out.size()), hex(c.out));
        EXPECT_EQ(dst[c.out.size()], 0xA5);
    }
}

// Both sides are compared by title case, one code point at a time. In "stra\xC3\x9F" "e" the fifth
// character stays 0xDF, which is above 'S' (0x53), hence 1. Malformed text also returns 0, the
// same as equality, so the error word must be read before the result is used. An overlong NUL
// compares equal to the end of the shorter text, and a character after it decides the order.
TEST(UcsText, CaseInsensitiveCompare)
{
    const struct {
        const char *a, *b;
        int result;
        UcsError error;
    } cases[] = {
        {"abc", "ABC", 0, 0},
        {"ab", "abc", -1, 0},
        {"abc", "ab", 1, 0},
        {"b", "A", 1, 0},
        {"", "", 0, 0},
        {"\xC7\x86", "\xC7\x84", 0, 0},            // U+01C6 and U+01C4
        {"stra\xC3\x9F" "e", "STRASSE", 1, 0},      // no special casing: U+00DF stays
        {"\xCE\xBC", "\xC2\xB5", 0, 0},             // U+03BC and MICRO SIGN both title-case to U+039C
        {"a\x80", "a\x80", 0, UCS_INVALID_REPRESENTATION},
        // An embedded overlong NUL must not walk the shorter string past its end.
        {"a", "a\xC0\x80" "b", -1, 0},
        {"a", "a\xC0\x80", 0, 0},
        // A sequence cut by the terminator is reported, not read past.
        {"\xE2", "\xE2", 0, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    };
    for (const auto &c : cases) {
        // The std::string is needed because two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        UcsError error = 0;
        EXPECT_EQ(ucs_utf8_casecmp(c.a, c.b, &error), c.result);
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
