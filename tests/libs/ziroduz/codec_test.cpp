/*
 * Checks the character set codecs, each call of which converts one code point, moves the caller's
 * position and reports through an error word. Two case tables drive the decoders and the encoders
 * with exact bytes, positions and errors, using the small charset tables defined first. A round
 * trip then feeds the output of each encoder to its decoder. The last tests cover the byte and
 * digit helpers, an error word that is already set, and decoding from the middle of a buffer.
 */
#include "libs/ziroduz/ravedevoz.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Spells bytes as text so that a failed comparison is easy to read: {0xE2, 0x82} gives "E2 82 ".
// The buffer holds two digits, a space and the final NUL.
std::string hex(const Bytes &b)
{
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// A range holds its first and last encoded value and the offset that leads to the code point: 0x41
// + 13 = 0x4E. Encoding subtracts the offset again.
const UcsCodeRange rot13_up[] = {{0x41, 0x4D, 13}};
// A table holds the number of ranges, the octets per character and the ranges themselves.
const UcsCharsetTable rot13_table = {1, 1, rot13_up};
// 0xFFFFFFF3 is -13 in 32-bit unsigned arithmetic, so 0x5A wraps around to 0x4D.
const UcsCodeRange rot13_down[] = {{0x4E, 0x5A, 0xFFFFFFF3}};
const UcsCharsetTable rot13_down_table = {1, 1, rot13_down};
// Has a valid range but a width the table codecs do not support.
const UcsCharsetTable three_octets = {1, 3, rot13_up};
// Two ranges overlapping on 0x80..0x8F: the first one listed wins, both ways.
const UcsCodeRange overlap[] = {{0x80, 0x8F, 0x100}, {0x00, 0xFF, 0}};
const UcsCharsetTable overlap_table = {2, 1, overlap};
// Both ranges lead to code points 0x10000 to 0x1FFFF, so the order matters when encoding: 0x11234
// becomes 0x1234 through the first range, although decoding the four-octet value 0x11234 gives
// 0x11234 through the second.
const UcsCodeRange wide[] = {{0x0000, 0xFFFF, 0x10000}, {0x10000, 0x1FFFF, 0}};
const UcsCharsetTable wide2_table = {2, 2, wide};
const UcsCharsetTable wide4_table = {2, 4, wide};
// Only the second wide range, whose encoded values start at 0x10000 and so fit neither one octet
// nor two. These two tables provoke UCS_TABLE_VALUE_TOO_WIDE.
const UcsCharsetTable too_wide1_table = {1, 1, &wide[1]};
const UcsCharsetTable too_wide2_table = {1, 2, &wide[1]};
// One range over all 32-bit values with no offset, for the round trip.
const UcsCodeRange identity[] = {{0, 0xFFFFFFFF, 0}};
const UcsCharsetTable identity2_table = {1, 2, identity};
const UcsCharsetTable identity4_table = {1, 4, identity};

// One decoder call that starts at position 0 and may read up to the end of src.
struct DecodeCase {
    const char *what;
    UcsDecodeFn decode;
    const UcsCharsetTable *table;
    Bytes src;
    // Compared even when an error is expected, so the value returned on failure is fixed too.
    // Missing bytes count as zero in the fixed-width forms: a big-endian UTF-32 character cut to
    // 00 01 gives 0x10000.
    uint32_t cp;
    int32_t pos; // position after the call
    UcsError error;
};

// Forward UTF-8 consumes the length its lead byte announces even when a later byte is wrong, so E2
// 41 42 moves by 3, while the reversed form stops right after the bad byte. When the source ends
// before the announced length, as in F0 41, the cut is what gets reported. For a surrogate pair,
// D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A reversed pair swaps the two units
// but keeps the byte order inside each.
const DecodeCase decode_cases[] = {
    {"utf8 euro", ucs_decode_utf8, nullptr, {0xE2, 0x82, 0xAC}, 0x20AC, 3, 0},
    {"utf8 ascii", ucs_decode_utf8, nullptr, {0x41, 0x42}, 0x41, 1, 0},
    {"utf8 two bytes", ucs_decode_utf8, nullptr, {0xC3, 0xA9}, 0xE9, 2, 0},
    {"utf8 cut", ucs_decode_utf8, nullptr, {0xE2, 0x82}, 0, 2, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"utf8 malformed consumes announced length", ucs_decode_utf8, nullptr, {0xE2, 0x41, 0x42}, 0, 3,
     UCS_INVALID_REPRESENTATION},
    {"utf8 lone continuation", ucs_decode_utf8, nullptr, {0x80, 0x41}, 0, 1, UCS_INVALID_REPRESENTATION},
    {"utf8 byte F8", ucs_decode_utf8, nullptr, {0xF8, 0x80, 0x80, 0x80}, 0, 1, UCS_INVALID_REPRESENTATION},
    {"utf8 malformed then cut reports the end", ucs_decode_utf8, nullptr, {0xF0, 0x41}, 0, 2,
     UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"utf8 overlong accepted", ucs_decode_utf8, nullptr, {0xC0, 0x80}, 0, 2, 0},
    {"utf8 surrogate accepted", ucs_decode_utf8, nullptr, {0xED, 0xA0, 0x80}, 0xD800, 3, 0},
    {"utf8 above plane 16", ucs_decode_utf8, nullptr, {0xF4, 0x90, 0x80, 0x80}, 0x110000, 4, 0},
    {"utf8 highest", ucs_decode_utf8, nullptr, {0xF7, 0xBF, 0xBF, 0xBF}, 0x1FFFFF, 4, 0},
    {"utf8 reversed euro", ucs_decode_utf8_reversed, nullptr, {0xAC, 0x82, 0xE2}, 0x20AC, 3, 0},
    {"utf8 reversed two bytes", ucs_decode_utf8_reversed, nullptr, {0xA9, 0xC3}, 0xE9, 2, 0},
    {"utf8 reversed four bytes", ucs_decode_utf8_reversed, nullptr, {0x80, 0x98, 0x9F, 0xF0}, 0x1F600, 4, 0},
    {"utf8 reversed lead first", ucs_decode_utf8_reversed, nullptr, {0xE2, 0x82, 0xAC}, 0, 1,
     UCS_INVALID_REPRESENTATION},
    {"utf8 reversed stops at the bad byte", ucs_decode_utf8_reversed, nullptr, {0xAC, 0x41, 0xE2}, 0, 2,
     UCS_INVALID_REPRESENTATION},
    {"utf8 reversed cut", ucs_decode_utf8_reversed, nullptr, {0xAC, 0x82}, 0, 2, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"utf16le pair", ucs_decode_utf16le, nullptr, {0x00, 0xD8, 0x00, 0xDC}, 0x10000, 4, 0},
    {"utf16le highest", ucs_decode_utf16le, nullptr, {0xFF, 0xDB, 0xFF, 0xDF}, 0x10FFFF, 4, 0},
    {"utf16le lone low", ucs_decode_utf16le, nullptr, {0x00, 0xDC}, 0xDC00, 2, 0},
    {"utf16le high without low", ucs_decode_utf16le, nullptr, {0x00, 0xD8, 0x41, 0x00}, 0, 4,
     UCS_INVALID_REPRESENTATION},
    {"utf16le high at the end", ucs_decode_utf16le, nullptr, {0x00, 0xD8}, 0, 2, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"utf16le odd byte", ucs_decode_utf16le, nullptr, {0x41}, 0x41, 1, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"utf16be pair", ucs_decode_utf16be, nullptr, {0xD8, 0x3D, 0xDE, 0x00}, 0x1F600, 4, 0},
    {"utf16le pair reversed", ucs_decode_utf16le_pair_reversed, nullptr, {0x00, 0xDE, 0x3D, 0xD8}, 0x1F600, 4, 0},
    {"utf16be pair reversed", ucs_decode_utf16be_pair_reversed, nullptr, {0xDE, 0x00, 0xD8, 0x3D}, 0x1F600, 4, 0},
    {"pair reversed lone high", ucs_decode_utf16le_pair_reversed, nullptr, {0x3D, 0xD8}, 0xD83D, 2, 0},
    {"pair reversed low then other", ucs_decode_utf16le_pair_reversed, nullptr, {0x00, 0xDE, 0x00, 0xDC}, 0, 4,
     UCS_INVALID_REPRESENTATION},
    {"ucs2le surrogate unit", ucs_decode_ucs2le, nullptr, {0x00, 0xD8, 0x00, 0xDC}, 0xD800, 2, 0},
    {"ucs2be", ucs_decode_ucs2be, nullptr, {0x20, 0xAC}, 0x20AC, 2, 0},
    {"utf32le", ucs_decode_utf32le, nullptr, {0x00, 0xF6, 0x01, 0x00}, 0x1F600, 4, 0},
    {"utf32be any value", ucs_decode_utf32be, nullptr, {0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFE, 4, 0},
    {"utf32be cut", ucs_decode_utf32be, nullptr, {0x00, 0x01}, 0x10000, 2, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"ascii7", ucs_decode_ascii7, nullptr, {0x41}, 0x41, 1, 0},
    {"ascii7 high byte", ucs_decode_ascii7, nullptr, {0xE9}, 0xE9, 1, UCS_INVALID_REPRESENTATION},
    {"latin1", ucs_decode_latin1, nullptr, {0xE9}, 0xE9, 1, 0},
    {"hex2", ucs_decode_hex2, nullptr, {'e', '9'}, 0xE9, 2, 0},
    {"hex4 lower case", ucs_decode_hex4, nullptr, {'0', '0', 'e', '9'}, 0xE9, 4, 0},
    {"hex4 bad digit counts as 0", ucs_decode_hex4, nullptr, {'0', 'G', 'e', '9'}, 0xE9, 4,
     UCS_INVALID_REPRESENTATION},
    {"hex4 bad digit keeps the others", ucs_decode_hex4, nullptr, {'1', 'G', 'E', '9'}, 0x10E9, 4,
     UCS_INVALID_REPRESENTATION},
    {"hex6", ucs_decode_hex6, nullptr, {'0', '1', 'F', '6', '0', '0'}, 0x1F600, 6, 0},
    {"hex6 cut", ucs_decode_hex6, nullptr, {'0', '1', 'F'}, 0x1F000, 3, UCS_SRC_ENDS_IN_PARTIAL_CHAR},
    {"table up", ucs_decode_table_le, &rot13_table, {0x41}, 0x4E, 1, 0},
    {"table unmapped returns the byte", ucs_decode_table_le, &rot13_table, {0x5A}, 0x5A, 1,
     UCS_INVALID_REPRESENTATION},
    {"table negative offset", ucs_decode_table_le, &rot13_down_table, {0x5A}, 0x4D, 1, 0},
    {"table first range wins", ucs_decode_table_le, &overlap_table, {0x85}, 0x185, 1, 0},
    {"table second range", ucs_decode_table_le, &overlap_table, {0x90}, 0x90, 1, 0},
    {"table octets 3 reads nothing", ucs_decode_table_le, &three_octets, {0x41}, 0, 0, UCS_BAD_OCTET_COUNT},
    {"table null reads nothing", ucs_decode_table_le, nullptr, {0x41}, 0, 0, UCS_BAD_OCTET_COUNT},
    {"table 2 octets le", ucs_decode_table_le, &wide2_table, {0x34, 0x12}, 0x11234, 2, 0},
    {"table 2 octets be", ucs_decode_table_be, &wide2_table, {0x12, 0x34}, 0x11234, 2, 0},
    {"table 4 octets le", ucs_decode_table_le, &wide4_table, {0x34, 0x12, 0x01, 0x00}, 0x11234, 4, 0},
    {"table 4 octets be", ucs_decode_table_be, &wide4_table, {0x00, 0x01, 0x12, 0x34}, 0x11234, 4, 0},
    {"table 4 octets unmapped", ucs_decode_table_be, &wide4_table, {0x00, 0x02, 0x00, 0x00}, 0x20000, 4,
     UCS_INVALID_REPRESENTATION},
};

TEST(UcsDecode, Cases)
{
    for (const DecodeCase &c : decode_cases) {
        SCOPED_TRACE(c.what);
        // Starts at zero for each case, because the codecs keep an error that is already there.
        UcsError error = 0;
        int32_t pos = 0;
        const uint32_t cp = c.decode(c.table, c.src.data(), &pos, static_cast<int32_t>(c.src.size()), &error);
        EXPECT_EQ(cp, c.cp);
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(error, c.error);
    }
}

// One encoder call into an empty buffer.
struct EncodeCase {
    const char *what;
    UcsEncodeFn encode;
    const UcsCharsetTable *table;
    uint32_t cp;
    // The limit passed to the encoder, not the size of the test's buffer.
    int32_t capacity;
    // The code point to write when cp cannot be represented, or -1 for none. Zero is a real
    // substitute and writes a zero byte. A substitute that the codec cannot represent either gives
    // UCS_UNREPRESENTABLE.
    int32_t substitute;
    Bytes out; // bytes written (the position after the call is their count)
    UcsError error;
};

// A character that does not fit is written as far as there is room: 0x20AC with a capacity of 2
// leaves E2 82 and an error. The substitute goes through the same codec, so 0x5A under rot13_table
// is written as 0x5A - 13 = 0x4D. It stands in only for code points without a representation; a
// covered code point in a table of 3 octets reports the bad count and writes nothing. An uncovered
// one is unrepresentable before the octet count matters.
const EncodeCase encode_cases[] = {
    {"utf8 euro", ucs_encode_utf8, nullptr, 0x20AC, 8, -1, {0xE2, 0x82, 0xAC}, 0},
    {"utf8 euro cut by capacity", ucs_encode_utf8, nullptr, 0x20AC, 2, -1, {0xE2, 0x82}, UCS_DEST_BUFFER_TOO_SHORT},
    {"utf8 full buffer", ucs_encode_utf8, nullptr, 0x41, 0, -1, {}, UCS_DEST_BUFFER_TOO_SHORT},
    {"utf8 ascii", ucs_encode_utf8, nullptr, 0x7F, 8, -1, {0x7F}, 0},
    {"utf8 two bytes", ucs_encode_utf8, nullptr, 0x7FF, 8, -1, {0xDF, 0xBF}, 0},
    {"utf8 surrogate", ucs_encode_utf8, nullptr, 0xD800, 8, -1, {0xED, 0xA0, 0x80}, 0},
    {"utf8 above plane 16", ucs_encode_utf8, nullptr, 0x110000, 8, -1, {0xF4, 0x90, 0x80, 0x80}, 0},
    {"utf8 highest", ucs_encode_utf8, nullptr, 0x1FFFFF, 8, -1, {0xF7, 0xBF, 0xBF, 0xBF}, 0},
    {"utf8 too high", ucs_encode_utf8, nullptr, 0x200000, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"utf8 too high substituted", ucs_encode_utf8, nullptr, 0x200000, 8, 0xFFFD, {0xEF, 0xBF, 0xBD}, 0},
    {"utf8 reversed euro", ucs_encode_utf8_reversed, nullptr, 0x20AC, 8, -1, {0xAC, 0x82, 0xE2}, 0},
    {"utf8 reversed cut", ucs_encode_utf8_reversed, nullptr, 0x20AC, 1, -1, {0xAC}, UCS_DEST_BUFFER_TOO_SHORT},
    {"utf8 reversed too high", ucs_encode_utf8_reversed, nullptr, 0x200000, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"utf16le plane 1", ucs_encode_utf16le, nullptr, 0x10000, 8, -1, {0x00, 0xD8, 0x00, 0xDC}, 0},
    {"utf16le highest", ucs_encode_utf16le, nullptr, 0x10FFFF, 8, -1, {0xFF, 0xDB, 0xFF, 0xDF}, 0},
    {"utf16le too high", ucs_encode_utf16le, nullptr, 0x110000, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"utf16le surrogate", ucs_encode_utf16le, nullptr, 0xD800, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"utf16le surrogate substituted", ucs_encode_utf16le, nullptr, 0xD800, 8, 63, {0x3F, 0x00}, 0},
    {"utf16le bad substitute", ucs_encode_utf16le, nullptr, 0xD800, 8, 0xDC00, {}, UCS_UNREPRESENTABLE},
    {"utf16be bmp", ucs_encode_utf16be, nullptr, 0x20AC, 8, -1, {0x20, 0xAC}, 0},
    {"utf16be pair cut", ucs_encode_utf16be, nullptr, 0x1F600, 3, -1, {0xD8, 0x3D, 0xDE}, UCS_DEST_BUFFER_TOO_SHORT},
    {"utf16le pair reversed", ucs_encode_utf16le_pair_reversed, nullptr, 0x1F600, 8, -1, {0x00, 0xDE, 0x3D, 0xD8}, 0},
    {"utf16be pair reversed", ucs_encode_utf16be_pair_reversed, nullptr, 0x1F600, 8, -1, {0xDE, 0x00, 0xD8, 0x3D}, 0},
    {"pair reversed bmp", ucs_encode_utf16be_pair_reversed, nullptr, 0x20AC, 8, -1, {0x20, 0xAC}, 0},
    {"pair reversed surrogate", ucs_encode_utf16le_pair_reversed, nullptr, 0xDC00, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"ucs2le surrogate", ucs_encode_ucs2le, nullptr, 0xD800, 8, -1, {0x00, 0xD8}, 0},
    {"ucs2be surrogate", ucs_encode_ucs2be, nullptr, 0xD800, 8, -1, {0xD8, 0x00}, 0},
    {"ucs2le plane 1", ucs_encode_ucs2le, nullptr, 0x10000, 8, 63, {0x3F, 0x00}, 0},
    {"ucs2be plane 1", ucs_encode_ucs2be, nullptr, 0x10000, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"utf32le", ucs_encode_utf32le, nullptr, 0x1F600, 8, -1, {0x00, 0xF6, 0x01, 0x00}, 0},
    {"utf32be any value", ucs_encode_utf32be, nullptr, 0xFFFFFFFF, 8, -1, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
    {"utf32be cut", ucs_encode_utf32be, nullptr, 0x1F600, 2, -1, {0x00, 0x01}, UCS_DEST_BUFFER_TOO_SHORT},
    {"ascii7", ucs_encode_ascii7, nullptr, 0x41, 8, -1, {0x41}, 0},
    {"ascii7 substitute unrepresentable", ucs_encode_ascii7, nullptr, 0xE9, 8, 0xFFFD, {}, UCS_UNREPRESENTABLE},
    {"ascii7 substituted", ucs_encode_ascii7, nullptr, 0xE9, 8, 63, {0x3F}, 0},
    {"latin1", ucs_encode_latin1, nullptr, 0xFF, 8, -1, {0xFF}, 0},
    {"latin1 too high", ucs_encode_latin1, nullptr, 0x100, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"latin1 substitute 0", ucs_encode_latin1, nullptr, 0x20AC, 8, 0, {0x00}, 0},
    {"hex2", ucs_encode_hex2, nullptr, 0xE9, 8, -1, {'E', '9'}, 0},
    {"hex2 too high", ucs_encode_hex2, nullptr, 0x100, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"hex4", ucs_encode_hex4, nullptr, 0xE9, 8, -1, {'0', '0', 'E', '9'}, 0},
    {"hex4 substituted", ucs_encode_hex4, nullptr, 0x1F600, 8, 0xFFFD, {'F', 'F', 'F', 'D'}, 0},
    {"hex6", ucs_encode_hex6, nullptr, 0xABCDEF, 8, -1, {'A', 'B', 'C', 'D', 'E', 'F'}, 0},
    {"hex6 too high", ucs_encode_hex6, nullptr, 0x1000000, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"hex6 cut", ucs_encode_hex6, nullptr, 0x1F600, 4, -1, {'0', '1', 'F', '6'}, UCS_DEST_BUFFER_TOO_SHORT},
    {"table up", ucs_encode_table_le, &rot13_table, 0x4E, 8, -1, {0x41}, 0},
    {"table uncovered", ucs_encode_table_le, &rot13_table, 0x41, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"table uncovered substituted", ucs_encode_table_le, &rot13_table, 0x41, 8, 0x5A, {0x4D}, 0},
    {"table negative offset", ucs_encode_table_be, &rot13_down_table, 0x41, 8, -1, {0x4E}, 0},
    {"table first range wins", ucs_encode_table_le, &overlap_table, 0x185, 8, -1, {0x85}, 0},
    {"table octets 3 covered", ucs_encode_table_le, &three_octets, 0x4E, 8, 63, {}, UCS_BAD_OCTET_COUNT},
    {"table octets 3 uncovered", ucs_encode_table_le, &three_octets, 0x20AC, 8, -1, {}, UCS_UNREPRESENTABLE},
    {"table value too wide for 1 octet", ucs_encode_table_le, &too_wide1_table, 0x10041, 8, 0x10042, {},
     UCS_TABLE_VALUE_TOO_WIDE},
    {"table value too wide for 2 octets", ucs_encode_table_le, &too_wide2_table, 0x1ABCD, 8, -1, {},
     UCS_TABLE_VALUE_TOO_WIDE},
    {"table 2 octets le", ucs_encode_table_le, &wide2_table, 0x11234, 8, -1, {0x34, 0x12}, 0},
    {"table 2 octets be", ucs_encode_table_be, &wide2_table, 0x11234, 8, -1, {0x12, 0x34}, 0},
    {"table 4 octets le", ucs_encode_table_le, &wide4_table, 0x11234, 8, -1, {0x34, 0x12, 0x00, 0x00}, 0},
    {"table 4 octets be", ucs_encode_table_be, &wide4_table, 0x11234, 8, -1, {0x00, 0x00, 0x12, 0x34}, 0},
    {"table null", ucs_encode_table_be, nullptr, 0x41, 8, 63, {}, UCS_UNREPRESENTABLE},
};

TEST(UcsEncode, Cases)
{
    for (const EncodeCase &c : encode_cases) {
        SCOPED_TRACE(c.what);
        UcsError error = 0;
        int32_t pos = 0;
        // Guard bytes past the capacity show any write beyond it.
        Bytes dst(16, 0xA5);
        c.encode(c.cp, c.table, dst.data(), &pos, c.capacity, c.substitute, &error);
        EXPECT_EQ(pos, static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(hex(Bytes(dst.begin(), dst.begin() + pos)), hex(c.out));
        // The byte right after the output must still be the guard value. The index stays inside
        // the 16 bytes, since no case has a capacity above 8.
        EXPECT_EQ(dst[pos], 0xA5);
        EXPECT_EQ(error, c.error);
    }
}

// Encoding then decoding gives the code point back for a spread of values in
// each codec's accepted range.
TEST(UcsCodec, RoundTrip)
{
    // A decoder and an encoder that must undo each other, with the table both receive.
    struct Pair {
        const char *what;
        UcsDecodeFn decode;
        UcsEncodeFn encode;
        const UcsCharsetTable *table;
        // The highest code point the encoder accepts; larger samples are skipped for this pair.
        uint32_t max;
    };
    const Pair pairs[] = {
        {"hex2", ucs_decode_hex2, ucs_encode_hex2, nullptr, 0xFF},
        {"hex4", ucs_decode_hex4, ucs_encode_hex4, nullptr, 0xFFFF},
        {"hex6", ucs_decode_hex6, ucs_encode_hex6, nullptr, 0xFFFFFF},
        {"ascii7", ucs_decode_ascii7, ucs_encode_ascii7, nullptr, 0x7F},
        {"latin1", ucs_decode_latin1, ucs_encode_latin1, nullptr, 0xFF},
        {"utf8", ucs_decode_utf8, ucs_encode_utf8, nullptr, 0x1FFFFF},
        {"utf8 reversed", ucs_decode_utf8_reversed, ucs_encode_utf8_reversed, nullptr, 0x1FFFFF},
        {"ucs2le", ucs_decode_ucs2le, ucs_encode_ucs2le, nullptr, 0xFFFF},
        {"ucs2be", ucs_decode_ucs2be, ucs_encode_ucs2be, nullptr, 0xFFFF},
        {"utf16le", ucs_decode_utf16le, ucs_encode_utf16le, nullptr, 0x10FFFF},
        {"utf16be", ucs_decode_utf16be, ucs_encode_utf16be, nullptr, 0x10FFFF},
        {"utf16le pair reversed", ucs_decode_utf16le_pair_reversed, ucs_encode_utf16le_pair_reversed, nullptr,
         0x10FFFF},
        {"utf16be pair reversed", ucs_decode_utf16be_pair_reversed, ucs_encode_utf16be_pair_reversed, nullptr,
         0x10FFFF},
        {"utf32le", ucs_decode_utf32le, ucs_encode_utf32le, nullptr, 0xFFFFFFFF},
        {"utf32be", ucs_decode_utf32be, ucs_encode_utf32be, nullptr, 0xFFFFFFFF},
        {"table le 4", ucs_decode_table_le, ucs_encode_table_le, &identity4_table, 0xFFFFFFFF},
        {"table be 4", ucs_decode_table_be, ucs_encode_table_be, &identity4_table, 0xFFFFFFFF},
        {"table le 2", ucs_decode_table_le, ucs_encode_table_le, &identity2_table, 0xFFFF},
        {"table be 2", ucs_decode_table_be, ucs_encode_table_be, &identity2_table, 0xFFFF},
    };
    // The values sit on both sides of the points where an encoding changes length or a codec
    // reaches its limit, such as 0x7F and 0x80 or 0xFFFF and 0x10000. Surrogates are left out
    // because the UTF-16 encoders refuse them; 0xD7FF and 0xE000 are their nearest neighbours.
    const uint32_t samples[] = {0,       0x41,    0x7F,    0x80,     0xE9,     0xFF,     0x100,      0x7FF,
                                0x800,   0x20AC,  0xD7FF,  0xE000,   0xFFFD,   0xFFFF,   0x10000,    0x1F600,
                                0x10FFFF, 0x110000, 0x1FFFFF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.what);
        for (uint32_t cp : samples) {
            if (cp > p.max)
                continue;
            // Large enough for the longest form here, the six digits of hex6.
            uint8_t buf[8];
            // Shared by both calls: an error from the encoder would survive the decoder, so one
            // check at the end covers the two.
            UcsError error = 0;
            int32_t written = 0;
            p.encode(cp, p.table, buf, &written, sizeof buf, -1, &error);
            int32_t read = 0;
            // The number of bytes written is the decoder's limit, so a decoder that wants more
            // than the encoder produced reports a cut character.
            EXPECT_EQ(p.decode(p.table, buf, &read, written, &error), cp) << std::hex << cp;
            EXPECT_EQ(read, written);
            EXPECT_EQ(error, 0u) << std::hex << cp;
        }
    }
}

TEST(UcsPrimitives, BoundsAndFirstErrorWins)
{
    UcsError error = 0;
    ucs_set_error(&error, UCS_SRC_ENDS_IN_PARTIAL_CHAR);
    // This second error must not replace the first.
    ucs_set_error(&error, UCS_INVALID_REPRESENTATION);
    EXPECT_EQ(error, UCS_SRC_ENDS_IN_PARTIAL_CHAR);

    uint8_t buf[2] = {0x11, 0x22};
    // The position already equals the limit, so the put must store nothing, leave the position
    // alone and report the error.
    int32_t pos = 2;
    error = 0;
    ucs_put_byte(0x33, buf, &pos, 2, &error);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(error, UCS_DEST_BUFFER_TOO_SHORT);
    // The last free slot: the byte is stored and the position ends up at the limit.
    pos = 1;
    error = 0;
    ucs_put_byte(0x33, buf, &pos, 2, &error);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(buf[1], 0x33);
    EXPECT_EQ(error, 0u);

    pos = 2;
    // Reading at the limit returns 0 without moving, which is how the missing bytes of a cut
    // character come to count as zero. The error word is still clear from the put above.
    EXPECT_EQ(ucs_get_byte(buf, &pos, 2, &error), 0);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(error, UCS_SRC_ENDS_IN_PARTIAL_CHAR);

    const char digits[] = "0123456789ABCDEF";
    for (uint32_t v = 0; v < 16; ++v) {
        error = 0;
        // Digits are produced in upper case only, while both cases are accepted when reading.
        EXPECT_EQ(ucs_hex_digit(v, &error), digits[v]);
        EXPECT_EQ(ucs_hex_value(static_cast<uint8_t>(digits[v]), &error), v);
        EXPECT_EQ(ucs_hex_value(static_cast<uint8_t>(tolower(digits[v])), &error), v);
        EXPECT_EQ(error, 0u);
    }
    // The characters just outside the three digit ranges: '/' and ':' around 0 to 9, '@' and 'G'
    // around A to F, '`' and 'g' around a to f.
    for (uint8_t bad : {uint8_t{'/'}, uint8_t{':'}, uint8_t{'@'}, uint8_t{'G'}, uint8_t{'`'}, uint8_t{'g'}}) {
        error = 0;
        // A bad digit counts as 0, which is why hex4 decodes 1GE9 to 0x10E9 along with its error.
        EXPECT_EQ(ucs_hex_value(bad, &error), 0u) << bad;
        EXPECT_EQ(error, UCS_INVALID_REPRESENTATION) << bad;
    }
}

// A word that is already set does not stop a codec; it keeps its first value.
TEST(UcsCodec, PresetErrorWordIsKept)
{
    // An error that none of the calls below would raise themselves, so an overwritten word would
    // be noticed.
    UcsError error = UCS_BAD_CHARSET_KIND;
    uint8_t out[4] = {};
    int32_t pos = 0;
    ucs_encode_utf8(0x20AC, nullptr, out, &pos, 4, -1, &error);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(out[0], 0xE2);
    // Starts at position 3 with room for one byte. The call still writes that byte and moves to 4,
    // but the lack of space is not recorded because the word is taken.
    ucs_encode_utf8(0x20AC, nullptr, out, &pos, 4, -1, &error);
    EXPECT_EQ(pos, 4);

    pos = 0;
    // The limit of 3 leaves out the stray fourth byte.
    EXPECT_EQ(ucs_decode_utf8(nullptr, out, &pos, 3, &error), 0x20ACu);
    EXPECT_EQ(pos, 3);
    const uint8_t bad[] = {0x80};
    pos = 0;
    // A lone continuation byte is consumed and gives 0, as it would with a clear word; only the
    // report of it is lost.
    EXPECT_EQ(ucs_decode_utf8(nullptr, bad, &pos, 1, &error), 0u);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(error, UCS_BAD_CHARSET_KIND);
}

// A decoder that starts in the middle of a buffer reads from there.
TEST(UcsCodec, DecodesFromTheGivenPosition)
{
    const uint8_t text[] = {0x41, 0xE2, 0x82, 0xAC, 0x42};
    UcsError error = 0;
    int32_t pos = 0;
    std::vector<uint32_t> cps;
    // The limit is the end of the whole buffer, not the number of bytes left. The position goes 0,
    // 1, 4, 5, and the loop ends only because each call moves it forward.
    while (pos < 5)
        cps.push_back(ucs_decode_utf8(nullptr, text, &pos, 5, &error));
    EXPECT_EQ(cps, (std::vector<uint32_t>{0x41, 0x20AC, 0x42}));
    EXPECT_EQ(error, 0u);
}

} // namespace
