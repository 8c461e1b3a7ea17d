/*
 * Checks the codec in both directions: written-out octets go through the parser and the node tree
 * is compared, and writer output is held against expected hex. Cut-off and malformed inputs have
 * separate tests, because a stream reader waits on the first and gives up on the second.
 */
#include <gtest/gtest.h>

#include "server/ber.h"
#include "server/wire_client.h"

using namespace qvts;

namespace {

BerParse parse(const std::string &s, BerNode *n, size_t *used)
{
    return ber_parse(reinterpret_cast<const uint8_t *>(s.data()), s.size(), n, used);
}

TEST(BerCodec, ReadsRequestFormsTheClientsWrite)
{
    // Header, high-tag primitive, long definite length, indefinite nesting.
    std::string big(300, 'x');
    // A0 holds two integers and A9; A9 holds A1 with the 300-octet string (01 2C) and tag 200 (9F
    // 81 48). Three 00 00 pairs close A1, A9 and A0.
    std::string req =
        wire("A0 80 02 01 00 02 01 07 A9 80 A1 80 80 82 01 2C") + big + wire("00 00 9F 81 48 01 05 00 00 00 00");
    BerNode n;
    size_t used = 0;
    ASSERT_EQ(parse(req + "trailing", &n, &used), kBerComplete);
    EXPECT_EQ(used, req.size());
    ASSERT_EQ(n.children.size(), 3u);
    EXPECT_EQ(n.children[1].integer(), 7);
    const BerNode &op = n.children[2];
    EXPECT_TRUE(op.is_ctx(9));
    EXPECT_EQ(op.children[0].children[0].octets, big);
    EXPECT_TRUE(op.children[1].is_ctx(200));
    EXPECT_EQ(op.children[1].integer(), 5);
}

TEST(BerCodec, LongLengthForms)
{
    // Lengths need not be minimal: 84 00 01 00 01 is 65537 with a zero on top.
    struct Case {
        std::string prefix;
        size_t n;
    } cases[] = {{wire("80 05"), 5},
                 {wire("80 81 80"), 128},
                 {wire("80 82 01 00"), 256},
                 {wire("80 83 01 00 00"), 65536},
                 {wire("80 84 00 01 00 01"), 65537}};
    for (const Case &c : cases) {
        std::string s = c.prefix + std::string(c.n, 'a');
        BerNode n;
        size_t used = 0;
        ASSERT_EQ(parse(s, &n, &used), kBerComplete) << hex_string(c.prefix);
        EXPECT_EQ(n.octets.size(), c.n);
    }
}

TEST(BerCodec, EverySplitOfARequestIsIncompleteUntilTheLastOctet)
{
    std::string req = execute_request(1, "SELECT A FROM T");
    // Starts at 0, so an empty buffer has to count as incomplete too.
    for (size_t cut = 0; cut < req.size(); ++cut) {
        BerNode n;
        size_t used = 0;
        EXPECT_EQ(parse(req.substr(0, cut), &n, &used), kBerIncomplete) << cut;
    }
}

TEST(BerCodec, RefusesMalformedInput)
{
    // In order: indefinite length on a primitive, five length octets, a child announcing 5 octets
    // inside a parent of 3, and a tag of five digits.
    for (const char *hex : {"80 80 00 00", "80 85 00 00 00 00 01", "A0 03 02 05 00", "BF FF FF FF FF 7F 00"}) {
        BerNode n;
        size_t used = 0;
        EXPECT_EQ(parse(wire(hex), &n, &used), kBerMalformed) << hex;
    }
}

TEST(BerCodec, SegmentedStringIsReadAsOneText)
{
    BerNode n;
    size_t used = 0;
    // 0x24 is tag 4 with the constructed bit, so text() has to join the two 04 segments.
    ASSERT_EQ(parse(wire("24 80 04 02 \"ab\" 04 01 \"c\" 00 00"), &n, &used), kBerComplete);
    EXPECT_EQ(n.text(), "abc");
}

TEST(BerCodec, WriterForms)
{
    // 127 fits one octet, 128 needs 00 in front. The int32_t cast makes 0x88000000 negative; as a
    // positive value it would take five octets.
    struct Case {
        int64_t v;
        const char *hex;
    } ints[] = {{0, "02 01 00"},
                {127, "02 01 7F"},
                {128, "02 02 00 80"},
                {-1, "02 01 FF"},
                {-129, "02 02 FF 7F"},
                {70902, "02 03 01 14 F6"},
                {65536, "02 03 01 00 00"},
                {int32_t(0x88000000u), "02 04 88 00 00 00"},
                {INT64_MIN, "02 08 80 00 00 00 00 00 00 00"}};
    for (const Case &c : ints) {
        BerWriter w;
        w.univ_int(c.v);
        EXPECT_EQ(hex_string(w.out), c.hex) << c.v;
    }
    BerWriter w;
    w.open_ctx(2);
    w.ctx_octets(0, std::string(200, 'z'));
    w.ctx_double(7, 1.5);
    w.primitive(kContext, 102, "");
    w.close();
    // Tag 102 is above 30 and takes the long form 9F 66.
    std::string expect =
        wire("A2 80 80 82 00 C8") + std::string(200, 'z') + wire("87 08 00 00 00 00 00 00 F8 3F 9F 66 00 00 00");
    EXPECT_EQ(hex_string(w.out), hex_string(expect));
    BerNode n;
    size_t used = 0;
    ASSERT_EQ(parse(w.out, &n, &used), kBerComplete);
    EXPECT_DOUBLE_EQ(n.children[1].real(), 1.5);
}

} // namespace
