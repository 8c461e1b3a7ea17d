/*
 * Checks how BER elements are written, read and carried over a socket, with a session holding all
 * the state between calls. Writer tests put elements into the output buffer and compare it as hex
 * text. Reader tests feed octets in: ber_next_tag reads a header, and a value getter then consumes
 * the contents and already reads the next header, so ber_next_tag is called again only to enter a
 * constructed value or to go on after an end. An end shows as tag word 0. Transport tests put a
 * socket pair behind the session and follow refills, partial sends, lost connections and the
 * request lock, which is held from the first octet written until the flush.
 */
#include "libs/nrvodbc/ber.h"

#include "libs/nrvodbc/wire_test_util.h"
#include "support/scratch_folder.h"
#include "support/thread_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace wiretest;

namespace {

// A folder for socket logs: the data-source key names the log in at most
// 40 characters, so it lies directly under /tmp whatever TMPDIR says.
std::filesystem::path socket_log_dir(const char *prefix)
{
    return qvtest::make_scratch_folder(prefix, "/tmp");
}

// The path for a socket log, which must fit the session's file name.
std::string socket_log_path(WireSession *s, const std::filesystem::path &dir, const char *name)
{
    std::string path = (dir / name).string();
    // The comparison is strict because the terminator needs room too. A longer path would be cut
    // by snprintf, and the returned path would then name a different file from the one logged to.
    EXPECT_LT(path.size(), sizeof s->socket_log_file) << path;
    snprintf(s->socket_log_file, sizeof s->socket_log_file, "%s", path.c_str());
    return path;
}

// ------------------------------------------------------------ writers

TEST(BerWriter, TagWords)
{
    // The top bits of a word hold the class and the constructed flag, the low bits the number.
    // Constructed tags are followed by 80, the indefinite length, so 0xA0000009 gives A9 80.
    // Numbers up to 30 fit the first octet; from 31 on it ends in 1F and the number follows in
    // groups of seven bits: 200 is 1 * 128 + 72, hence 81 48.
    struct Case {
        uint32_t word;
        const char *bytes;
    } cases[] = {
        {0xA0000009u, "A9 80"},
        {0x80000000u, "80"},
        {TAG_IA5STRING, "16"},
        {31, "1F 1F"},
        {ber_ctx(200), "9F 81 48"},
        {TAG_SEQUENCE, "30 80"},
        {BER_CLASS_PRIVATE | 5, "C5"},
        {ber_ctx_c(16), "B0 80"},
        {ber_ctx(30), "9E"},
    };
    for (const Case &c : cases) {
        // A new session for each case keeps the output down to the octets of that case.
        TestSession s;
        ber_put_tag(s.get(), c.word);
        EXPECT_EQ(s.output(), c.bytes) << std::hex << c.word;
        s.clear_output();
    }
}

TEST(BerWriter, Lengths)
{
    // Lengths up to 127 take one octet. Above that the writer goes straight to two length octets
    // and passes over the 81 form, so 128 becomes 82 00 80 and not 81 80.
    struct Case {
        int length;
        const char *bytes;
    } cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "82 00 80"},
        {65535, "82 FF FF"},
        {65536, "83 01 00 00"},
        {16777215, "83 FF FF FF"},
        {16777216, "84 01 00 00 00"},
    };
    for (const Case &c : cases) {
        TestSession s;
        ber_put_length(s.get(), c.length);
        EXPECT_EQ(s.output(), c.bytes) << c.length;
        s.clear_output();
    }
}

TEST(BerWriter, Integers)
{
    // Integers take the fewest octets that keep their sign. 128 needs a leading 00, since 80 alone
    // means -128, and -129 needs FF 7F, since 7F alone means 127. The cases sit on both sides of
    // each change of size.
    struct Case {
        int32_t value;
        const char *bytes;
    } cases[] = {
        {0, "02 01 00"},
        {127, "02 01 7F"},
        {128, "02 02 00 80"},
        {-128, "02 01 80"},
        {-129, "02 02 FF 7F"},
        {32767, "02 02 7F FF"},
        {32768, "02 03 00 80 00"},
        {8388607, "02 03 7F FF FF"},
        {8388608, "02 04 00 80 00 00"},
        {-8388609, "02 04 FF 7F FF FF"},
        {INT32_MIN, "02 04 80 00 00 00"},
    };
    for (const Case &c : cases) {
        TestSession s;
        ber_put_integer(s.get(), c.value);
        EXPECT_EQ(s.output(), c.bytes) << c.value;
        s.clear_output();
    }
}

TEST(BerWriter, Int64Bodies)
{
    // A body is the length and the contents without a tag, so the caller can put its own tag in
    // front. 2147483648 takes five octets because its fourth already has the sign bit set.
    struct Case {
        int64_t value;
        const char *bytes;
    } cases[] = {
        {0, "01 00"},
        {2147483648LL, "05 00 80 00 00 00"},
        {-1, "01 FF"},
        {127, "01 7F"},
        {128, "02 00 80"},
        {-128, "01 80"},
        {-129, "02 FF 7F"},
        {INT64_MAX, "08 7F FF FF FF FF FF FF FF"},
        {INT64_MIN, "08 80 00 00 00 00 00 00 00"},
    };
    for (const Case &c : cases) {
        TestSession s;
        ber_put_int64_body(s.get(), &c.value);
        EXPECT_EQ(s.output(), c.bytes) << c.value;
        s.clear_output();
    }
}

TEST(BerWriter, DoubleOctetsAndEmptyBodies)
{
    TestSession s;
    ber_put_double_body(s.get(), 1.0);
    // The eight octets of the double go out least significant first: 1.0 is 3FF0000000000000 in
    // IEEE 754 and ends in F0 3F. Integers go the other way round.
    EXPECT_EQ(s.output(), "08 00 00 00 00 00 00 F0 3F");
    s.clear_output();
    ber_put_tag(s.get(), ber_ctx(2));
    ber_put_zero_length(s.get());
    ber_put_eoc(s.get());
    // The tag gives 82, the empty length 00 and the end-of-contents 00 00.
    EXPECT_EQ(s.output(), "82 00 00 00");
    s.clear_output();
    ber_put_octets(s.get(), "abc", 3);
    EXPECT_EQ(s.output(), "03 61 62 63");
    s.clear_output();
}

// ------------------------------------------------------------ reader

TEST(BerReader, IntegerValues)
{
    // The reader also takes forms that the integer writer never makes: more octets than needed, as
    // in the six that give 258, and no contents at all, which read as 0.
    struct Case {
        const char *bytes;
        int32_t value;
    } cases[] = {
        {"02 03 FF FF FE", -2},
        {"02 06 00 00 00 00 01 02", 258},
        {"02 00", 0},
        {"02 01 80", -128},
        {"02 02 00 80", 128},
        {"02 04 80 00 00 00", INT32_MIN},
    };
    for (const Case &c : cases) {
        TestSession s;
        // The appended 05 00 gives the reader an element to move on to after the integer.
        s.feed(std::string(c.bytes) + " 05 00");
        ASSERT_EQ(ber_next_tag(s.get()), 1);
        EXPECT_EQ(s->tag_word, TAG_INTEGER);
        EXPECT_EQ(ber_get_int(s.get()), c.value) << c.bytes;
        // the reader moved on to the next element
        EXPECT_EQ(s->tag_word, 5u);
    }
}

TEST(BerReader, Int64Values)
{
    struct Case {
        const char *bytes;
        int64_t value;
    } cases[] = {
        {"82 00", 0},
        {"82 01 FF", -1},
        {"82 05 00 80 00 00 00", 2147483648LL},
        {"82 08 80 00 00 00 00 00 00 00", INT64_MIN},
        {"82 09 00 7F FF FF FF FF FF FF FF", INT64_MAX},
        {"82 02 FF 7F", -129},
    };
    for (const Case &c : cases) {
        TestSession s;
        s.feed(c.bytes);
        ASSERT_EQ(ber_next_tag(s.get()), 1);
        // The preset value would show through if the getter stored nothing, which matters most for
        // the empty contents that must give 0.
        int64_t v = 12345;
        ber_get_int64(s.get(), &v);
        EXPECT_EQ(v, c.value) << c.bytes;
    }
}

TEST(BerReader, DoubleNeedsEightOctets)
{
    TestSession s;
    // The second double has only four octets. They must be consumed all the same, or 01 02 03 04
    // would be read as elements and the INTEGER 7 would be lost.
    s.feed("85 08 00 00 00 00 00 00 F0 3F 85 04 01 02 03 04 02 01 07");
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_double(s.get()), 1.0);
    EXPECT_EQ(ber_get_double(s.get()), 0.0); // wrong length: skipped
    EXPECT_EQ(s->tag_word, TAG_INTEGER);
    EXPECT_EQ(ber_get_int(s.get()), 7);
}

TEST(BerReader, HighTagNumbersAndLongLengths)
{
    TestSession s;
    // The tag number is 1 * 128 + 72 = 200 and the length 128, in the long forms that the writer
    // produces for these values.
    Bytes b = hex("9F 81 48 82 00 80");
    b.insert(b.end(), 128, 'x');
    b.push_back(0x02);
    b.push_back(0x01);
    b.push_back(0x09);
    s.feed(b);
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(s->tag_word, ber_ctx(200));
    EXPECT_EQ(s->content_length, 128);
    char buf[200];
    EXPECT_EQ(ber_get_octets(s.get(), buf, sizeof buf), 128);
    // No ber_next_tag is needed here, because reading the octets already brought in the header of
    // the INTEGER.
    EXPECT_EQ(ber_get_int(s.get()), 9);
}

TEST(BerReader, DefiniteAndIndefiniteEndsRestoreTheEnclosingEnd)
{
    // [1] indefinite { [2] definite(3) { INTEGER 5 } INTEGER 6 } INTEGER 7
    TestSession s;
    s.feed("A1 80 A2 03 02 01 05 02 01 06 00 00 02 01 07");
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(s->tag_word, ber_ctx_c(1));
    EXPECT_EQ(s->depth, 1);
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(s->tag_word, ber_ctx_c(2));
    EXPECT_EQ(s->depth, 2);
    // Two octets of A1 80, two of A2 03 and three of contents put the end of [2] at offset 7.
    EXPECT_EQ(s->end_offset, 7);
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 5); // reads the end of [2]: no end-of-contents needed
    // The end of a definite value looks just like an end-of-contents: tag word 0 and one level
    // less. Callers therefore need not know which form the server chose.
    EXPECT_EQ(s->tag_word, 0u);
    EXPECT_EQ(s->depth, 1);
    EXPECT_EQ(s->end_offset, BER_NO_END);
    // A getter stops at an end and does not read past it, so this call is what goes on within [1].
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 6); // then the 00 00 of [1]
    EXPECT_EQ(s->tag_word, 0u);
    EXPECT_EQ(s->depth, 0);
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 7);
}

TEST(BerReader, NestedDefiniteValuesEndTogether)
{
    // two definite values ending at the same octet each end once
    TestSession s;
    // Both values end at offset 7: [1] has five octets from offset 2, [2] three from offset 4.
    // ber_get_int reports the end of [2]; the next call reports the end of [1] without consuming
    // an octet, and only the one after that reaches INTEGER 9.
    s.feed("A1 05 A2 03 02 01 05 02 01 09");
    ber_next_tag(s.get());
    ber_next_tag(s.get());
    ber_next_tag(s.get());
    EXPECT_EQ(ber_get_int(s.get()), 5);
    EXPECT_EQ(s->depth, 1);
    EXPECT_EQ(s->end_offset, 7);
    EXPECT_EQ(ber_next_tag(s.get()), 0);
    EXPECT_EQ(s->depth, 0);
    EXPECT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 9);
}

TEST(BerReader, NineLevelsNestAndTheTenthOverflows)
{
    std::string nine;
    for (int i = 0; i < 9; i++)
        nine += "A1 80 ";
    TestSession s;
    s.feed(nine + "02 01 01");
    testing::internal::CaptureStderr();
    // Ten reads cover the nine headers and the INTEGER inside them, which opens no level of its
    // own.
    for (int i = 0; i < 10; i++)
        ber_next_tag(s.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s->depth, 9);
    EXPECT_EQ(err.find("ASN1 stack overflow"), std::string::npos);

    // The tenth ends the reply as malformed, with one message however deep
    // the nesting goes on.
    std::string deep;
    for (int i = 0; i < 500; i++)
        deep += "A1 80 ";
    TestSession t;
    t.feed(nine + deep + "02 01 01");
    testing::internal::CaptureStderr();
    int results = 0;
    // There are more calls than elements, so reading goes on long after the overflow. Only the
    // nine levels that fit may count as read, and the overflow must be reported once and not for
    // each later call.
    for (int i = 0; i < 600; i++)
        results += ber_next_tag(t.get());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(results, 9);
    EXPECT_LT(t->input_count, 0);
    EXPECT_EQ(t->depth, 0);
    // Nine headers of two octets make 18 and the tenth ends at 20. The input is 18 + 1000 + 3 =
    // 1021 octets.
    EXPECT_EQ(err, "NRVODBC: *** ASN1 stack overflow ***\noffset=20 ibuf_index=20 ibuf_size=1021\n");
}

// Lengths and tags a server cannot mean end the reply as malformed: the
// session is broken and every later read gives the end state.
TEST(BerReader, MalformedElementsBreakTheSession)
{
    struct Case {
        const char *what;
        std::string bytes;
        int reads_before; // elements read before the malformed one
    } cases[] = {
        {"primitive longer than its definite parent", "A1 05 04 7F 01 02 03", 1},
        {"constructed longer than its definite parent", "A1 06 A2 84 7F FF FF FF 02 01", 1},
        {"length above 2^31 - 1", "A1 80 04 84 80 00 00 00", 1},
        {"length of more octets than 4 can hold", "04 85 01 00 00 00 00", 0},
        {"tag number of six octets", "1F 81 81 81 81 81 01 00", 0},
    };
    for (const Case &c : cases) {
        TestSession s;
        // Well-formed integers follow each bad element. A reader that merely skipped the bad one
        // would find them and return 1, so the second read below shows that the session stays
        // broken.
        s.feed(c.bytes + " 02 01 07 02 01 07");
        for (int i = 0; i < c.reads_before; i++)
            EXPECT_EQ(ber_next_tag(s.get()), 1) << c.what;
        EXPECT_EQ(ber_next_tag(s.get()), 0) << c.what;
        EXPECT_EQ(s->tag_word, 0u) << c.what;
        EXPECT_LT(s->input_count, 0) << c.what;
        EXPECT_EQ(ber_next_tag(s.get()), 0) << c.what;
    }
    // A tag number of five octets is still read (its top bits dropped).
    TestSession ok;
    // The five groups 81 80 80 80 01 give 1 * 2^28 + 1, which is 0x10000001. The 01 05 after them
    // is the length and the value.
    ok.feed("9F 81 80 80 80 01 01 05");
    ASSERT_EQ(ber_next_tag(ok.get()), 1);
    EXPECT_EQ(ok->tag_word, ber_ctx(0x10000001u));
    EXPECT_EQ(ber_get_int(ok.get()), 5);
}

// Offsets are 64-bit: the largest definite length, and values that end past
// 2 GiB into one reply, are read like any other.
TEST(BerReader, OffsetsBeyondTwoGigabytes)
{
    TestSession s;
    // The first INTEGER takes three octets and the header of [1] six, so the contents start at
    // offset 9 and end at 2147483656, more than a signed 32-bit offset can hold.
    s.feed("02 01 01 A1 84 7F FF FF FF 02 01 05 02 01 09");
    ASSERT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 1);
    EXPECT_EQ(s->tag_word, ber_ctx_c(1));
    EXPECT_EQ(s->end_offset, 9 + 0x7FFFFFFFll);
    EXPECT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 5);
    EXPECT_EQ(s->tag_word, TAG_INTEGER);
    // A value that claims more than has arrived is no error by itself; the session goes on as long
    // as the elements inside can be read.
    EXPECT_GE(s->input_count, 0);

    TestSession t;
    t.feed("A1 06 02 01 05 02 01 06 02 01 07");
    // Offsets count from stream_base, so it is set before the first read. The header and six
    // octets of contents end at base + 8 = 0x80000004, and the second INTEGER inside lies across
    // 2^31.
    t->stream_base = 0x7FFFFFFC; // this buffer starts just before 2 GiB
    ASSERT_EQ(ber_next_tag(t.get()), 1);
    EXPECT_EQ(t->end_offset, 0x7FFFFFFCll + 8);
    ASSERT_EQ(ber_next_tag(t.get()), 1);
    EXPECT_EQ(ber_get_int(t.get()), 5);
    EXPECT_EQ(ber_get_int(t.get()), 6);
    EXPECT_EQ(t->tag_word, 0u); // the end of [1], past 2^31
    EXPECT_EQ(ber_next_tag(t.get()), 1);
    EXPECT_EQ(ber_get_int(t.get()), 7);
}

TEST(BerReader, Strings)
{
    {
        // segmented: two 2-octet segments into a 4-octet buffer
        TestSession s;
        s.feed("24 80 04 02 61 62 04 02 63 64 00 00 02 01 05");
        ber_next_tag(s.get());
        char buf[4] = {'?', '?', '?', '?'};
        // The result is the whole length of the value, not what was stored: four octets came, but
        // only three fit beside the terminator. A caller can tell from this that the text was cut.
        EXPECT_EQ(ber_get_string(s.get(), buf, 4), 4);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(s->tag_word, TAG_INTEGER);
        // Depth 0 shows that the getter also consumed the end-of-contents before it moved on to
        // the INTEGER.
        EXPECT_EQ(s->depth, 0);
        EXPECT_EQ(ber_get_int(s.get()), 5);
    }
    {
        // primitive longer than the buffer: the rest is skipped
        TestSession s;
        s.feed("81 05 68 65 6C 6C 6F 02 01 05");
        ber_next_tag(s.get());
        char buf[3];
        EXPECT_EQ(ber_get_string(s.get(), buf, 3), 5);
        EXPECT_STREQ(buf, "he");
        EXPECT_EQ(ber_get_int(s.get()), 5);
    }
    {
        // octets are stored without a terminator, up to the size
        TestSession s;
        s.feed("81 03 01 00 02");
        ber_next_tag(s.get());
        // The filling shows that the fourth octet stays untouched. The 00 in the middle of the
        // value is data and does not end it.
        char buf[4] = {9, 9, 9, 9};
        EXPECT_EQ(ber_get_octets(s.get(), buf, 4), 3);
        EXPECT_EQ(buf[0], 1);
        EXPECT_EQ(buf[1], 0);
        EXPECT_EQ(buf[2], 2);
        EXPECT_EQ(buf[3], 9);
    }
    {
        // a definite-length segmented string
        TestSession s;
        // The eight octets of [2] end the segments here, without any 00 00.
        s.feed("A2 08 04 02 41 42 04 02 43 44 02 01 03");
        ber_next_tag(s.get());
        char buf[10];
        EXPECT_EQ(ber_get_string(s.get(), buf, 10), 4);
        EXPECT_STREQ(buf, "ABCD");
        EXPECT_EQ(ber_get_int(s.get()), 3);
    }
}

TEST(BerReader, GrowingStrings)
{
    TestSession s;
    std::string text(250, 'q');
    // The segments hold 3 and 250 octets, together 253. With the terminator 254 are needed, so the
    // buffer of 8 has to grow while the text already read is kept.
    Bytes b = hex("24 80 04 03 61 62 63 04 82 00 FA");
    b.insert(b.end(), text.begin(), text.end());
    Bytes tail = hex("00 00 02 01 04");
    b.insert(b.end(), tail.begin(), tail.end());
    s.feed(b);
    ber_next_tag(s.get());
    // The buffer comes from malloc because the getter may replace it. The caller goes on with the
    // pointer it gets back and frees that one.
    char *buf = static_cast<char *>(malloc(8));
    int length = 0, capacity = 8;
    EXPECT_EQ(ber_get_string_alloc(s.get(), &buf, &length, &capacity), 253);
    EXPECT_EQ(length, 253);
    EXPECT_EQ(std::string(buf), "abc" + text);
    EXPECT_GE(capacity, 254);
    EXPECT_EQ(ber_get_int(s.get()), 4);
    free(buf);

    // from no buffer at all
    TestSession t;
    t.feed("81 00 02 01 04");
    ber_next_tag(t.get());
    char *none = nullptr;
    // The odd start value shows that the length is set even for an empty value, which still gives
    // an allocated, terminated string.
    length = -1;
    capacity = 0;
    EXPECT_EQ(ber_get_string_alloc(t.get(), &none, &length, &capacity), 0);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    free(none);
}

// A length the server claims is no promise: the buffer grows with the octets
// that really arrive, so a claim of a gigabyte followed by two octets costs
// two octets, however often it comes (a doubled claim overflowed before).
TEST(BerReader, AClaimedLengthIsNoAllocation)
{
    char *buf = nullptr;
    int length = 0, capacity = 0;
    // Buffer and capacity are carried from round to round, so growth that followed the claims
    // would add up here.
    for (int round = 0; round < 3; ++round) {
        TestSession s;
        s.feed("04 84 41 48 00 30 61 62");
        ber_next_tag(s.get());
        // The result repeats the claimed length, while the length argument counts the octets that
        // came. Only the second may be used to read the buffer.
        EXPECT_EQ(ber_get_string_alloc(s.get(), &buf, &length, &capacity), 0x41480030);
        EXPECT_EQ(length, 2);
        EXPECT_STREQ(buf, "ab");
        EXPECT_LE(capacity, 65537);
        EXPECT_LT(s->input_count, 0); // the reply ended early
    }
    free(buf);
}

TEST(BerReader, Skipping)
{
    // [1]{ [2]{ INT INT } INT } [3] 1-octet INT
    TestSession s;
    s.feed("A1 80 A2 80 02 01 01 02 01 02 00 00 02 01 03 00 00 83 01 2A 02 01 07");
    ber_next_tag(s.get());
    EXPECT_EQ(ber_skip_element(s.get()), 1); // skips [1] with all it holds
    EXPECT_EQ(s->tag_word, ber_ctx(3));
    EXPECT_EQ(ber_skip_element(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 7);

    TestSession t;
    t.feed("A1 80 A2 80 02 01 01 02 01 02 00 00 02 01 03 00 00 02 01 07");
    ber_next_tag(t.get());
    ber_next_tag(t.get());
    ber_next_tag(t.get()); // first INTEGER inside [2]
    EXPECT_EQ(ber_skip_rest(t.get()), 1);  // rest of [2] consumed, back in [1]
    EXPECT_EQ(ber_skip_to_depth(t.get(), 0), 0); // INTEGER 3 and the end of [1]
    // ber_skip_to_depth stops at the end of [1] without reading on, so the next header has to be
    // asked for. ber_skip_element, by contrast, already leaves the reader at the following
    // element.
    ber_next_tag(t.get());
    EXPECT_EQ(ber_get_int(t.get()), 7);

    TestSession u;
    u.feed("02 01 01");
    EXPECT_EQ(ber_skip_element(u.get()), 0); // nothing read yet: tag word 0
}

TEST(BerReader, BrokenSessionReadsTheEndState)
{
    TestSession s;
    // The INTEGER announces one octet that never comes. It must read as 0, and later calls must
    // return instead of waiting or looping.
    s.feed("A1 80 02 01");
    ber_next_tag(s.get());
    ber_next_tag(s.get());
    EXPECT_EQ(ber_get_int(s.get()), 0);
    EXPECT_EQ(s->input_count, BER_BROKEN); // no socket to read the rest from
    EXPECT_EQ(ber_next_tag(s.get()), 0);
    EXPECT_EQ(s->tag_word, 0u);
    EXPECT_EQ(s->content_length, 0);
    EXPECT_LE(ber_skip_to_depth(s.get(), 0), 0);
}

// ------------------------------------------------------------ transport

TEST(BerTransport, ReceivesAcrossRefills)
{
    TestSession s;
    SocketPair pair(s.get());
    // A count of 0 means an empty buffer on a working session, so the next read goes to the
    // socket; a negative count would mean a broken one.
    s->input_count = 0;
    // The first piece stops between the header of the INTEGER and its value, so the refill happens
    // in the middle of an element.
    pair.send_bytes(hex("A1 80 02 01"));
    // The rest comes once the reader waits for it in a receive of its own.
    const std::atomic<pid_t> reader{static_cast<pid_t>(syscall(SYS_gettid))};
    std::thread later([&] {
        qvtest::comes_to_block(reader, qvtest::kSysRecvfrom);
        pair.send_bytes(hex("2A 00 00"));
    });
    ber_reset_reader(s.get());
    EXPECT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_next_tag(s.get()), 1);
    EXPECT_EQ(ber_get_int(s.get()), 42);
    EXPECT_EQ(s->tag_word, 0u);
    EXPECT_EQ(s->depth, 0);
    later.join();
    // Four octets came before the refill, so the second buffer starts at offset 4 of the reply.
    EXPECT_EQ(s->stream_base, 4);
}

// Large values are received straight into the reader's memory and the
// receives after them ask for a few octets; smaller ones come through the
// session's buffer. Whatever pieces the octets arrive in, every value and
// every element between them comes out whole and in order.
TEST(BerTransport, LargeAndSmallValuesArriveWholeWhateverThePieces)
{
    // The sizes lie at and around powers of two, with small and empty values between large ones,
    // so the reader has to change between its two ways of receiving within one reply.
    const std::vector<int> sizes = {100000, 5, 16384, 16383, 70000, 4095, 4096, 4097, 0, 65536, 131072, 1, 20000};
    // The pattern depends on the value and on the position, and repeats only after 256 octets, so
    // shifted, lost or swapped octets show up as wrong.
    auto octet = [](size_t value, size_t at) { return static_cast<unsigned char>((value * 31 + at * 7) & 0xFF); };
    Bytes stream = hex("A1 80");
    for (size_t i = 0; i < sizes.size(); ++i) {
        Bytes number = hex("02 01");
        number.push_back(static_cast<unsigned char>(i));
        stream.insert(stream.end(), number.begin(), number.end());
        const auto n = static_cast<size_t>(sizes[i]);
        // Each length is written with three octets, even for small values: 100000 becomes 83 01 86
        // A0.
        unsigned char head[] = {0x04, 0x83, static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
                                static_cast<unsigned char>(n)};
        stream.insert(stream.end(), head, head + sizeof head);
        for (size_t at = 0; at < n; ++at)
            stream.push_back(octet(i, at));
    }
    stream.push_back(0);
    stream.push_back(0);
    // The piece sizes do not line up with the elements, so the cuts fall in headers as well as in
    // contents.
    for (size_t piece : {stream.size(), size_t(1000), size_t(4093), size_t(65537)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        TestSession s;
        SocketPair pair(s.get());
        s->input_count = 0;
        // The stream is over 430000 octets, which may be more than the socket pair holds. Writing
        // on a thread of its own keeps the writer from blocking the reader that has to empty it.
        std::thread writer([&] {
            for (size_t at = 0; at < stream.size(); at += piece)
                if (write(pair.peer, stream.data() + at, std::min(piece, stream.size() - at)) < 0)
                    break;
        });
        ber_reset_reader(s.get());
        ASSERT_EQ(ber_next_tag(s.get()), 1);
        ASSERT_EQ(ber_next_tag(s.get()), 1);
        // This is the largest of the sizes, so no value is cut.
        std::vector<char> value(131072);
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(ber_get_int(s.get()), static_cast<int>(i));
            ASSERT_EQ(ber_get_octets(s.get(), value.data(), static_cast<int>(value.size())), sizes[i]) << i;
            size_t wrong = 0;
            for (size_t at = 0; at < static_cast<size_t>(sizes[i]); ++at)
                wrong += static_cast<unsigned char>(value[at]) != octet(i, at);
            EXPECT_EQ(wrong, 0u) << "value " << i;
        }
        EXPECT_EQ(s->tag_word, 0u);
        EXPECT_GE(s->input_count, 0);
        writer.join();
    }
}

// A login's request carries the password: after it the session clears
// what the output buffer can hold, and no writer ever goes past that.
TEST(BerTransport, WipingTheOutputLeavesNothingAnyRequestWrote)
{
    // The filler moves everything after it, so that the limit falls at different points of the
    // elements. The 300 integers alone take 1800 octets, six each.
    for (int filler : {0, 1300, 1385, 1391, 1399, 3000}) {
        SCOPED_TRACE("filler " + std::to_string(filler));
        TestSession s;
        SocketPair pair(s.get());
        s->input_count = 0;
        s->output_limit = BER_INITIAL_OUTPUT_LIMIT;
        // Octets that still hold 0xAA after the wipe were touched by nobody. The search from the
        // end of the buffer finds where they begin, and everything before that must be zero.
        memset(s->output, 0xAA, BER_BUFFER_SIZE);
        std::string text(static_cast<size_t>(filler), 'f');
        ber_put_tag(s.get(), ber_ctx_c(9));
        ber_put_octets(s.get(), text.data(), static_cast<int>(text.size()));
        for (int i = 0; i < 300; ++i)
            ber_put_integer(s.get(), 0x01020304 + i);
        ber_put_octets(s.get(), "s3cret-pw", 9);
        ber_put_eoc(s.get());
        ber_flush_request(s.get());
        pair.receive_available();
        ber_wipe_output(s.get());
        int first_untouched = BER_BUFFER_SIZE;
        while (first_untouched > 0 && s->output[first_untouched - 1] == 0xAA)
            --first_untouched;
        for (int i = 0; i < first_untouched; ++i)
            ASSERT_EQ(s->output[i], 0) << "octet " << i;
        // A short element is copied as one 8-octet word, so a writer may
        // reach that far past the limit, and no farther.
        EXPECT_LE(first_untouched, BER_INITIAL_OUTPUT_LIMIT + 8);
    }
}

TEST(BerTransport, LostConnectionBreaksTheSessionAndDropsTheNextRequest)
{
    TestSession s;
    SocketPair pair(s.get());
    s->input_count = 0;
    auto dir = socket_log_dir("qvber.");
    std::string log = socket_log_path(s.get(), dir, "sock.log");
    // With the peer closed before the first read, the receive returns 0, an orderly end without an
    // error number, as the log line checked below says.
    pair.close_peer();
    ber_reset_reader(s.get());
    EXPECT_EQ(ber_next_tag(s.get()), 0);
    EXPECT_EQ(s->input_count, BER_BROKEN);
    EXPECT_EQ(s->aborted, 1);
    EXPECT_EQ(ber_next_tag(s.get()), 0);

    // The next request is written as usual but dropped by the flush, which still has to empty the
    // buffer and release the lock, or the following request would be stuck.
    ber_put_tag(s.get(), ber_ctx(2));
    ber_put_zero_length(s.get());
    ber_flush_request(s.get());
    EXPECT_EQ(s->output_length, 0);
    EXPECT_TRUE(s.request_lock.try_lock()); // released by the flush
    s.request_lock.unlock();

    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("DBG: recv() gave 0, error 0 at ", 0), 0u) << line;
}

// The socket log follows the debug file's rules: created 0600, an existing
// file made private, a symbolic link never followed (the line is dropped).
TEST(BerTransport, TheSocketLogIsPrivateAndNeverFollowsALink)
{
    auto dir = socket_log_dir("qvbersock.");
    std::string fresh = (dir / "new.log").string(), old = (dir / "old.log").string();
    std::string target = (dir / "victim").string(), link = (dir / "link.log").string();
    { std::ofstream(old) << "before\n"; }
    // The mode is set outright so that the umask does not decide what the log finds; 0644 must
    // become 0600.
    std::filesystem::permissions(old, std::filesystem::perms(0644));
    { std::ofstream(target) << "keep"; }
    std::filesystem::create_symlink(target, link);
    for (const std::string &path : {fresh, old, link}) {
        TestSession s;
        socket_log_path(s.get(), dir, std::filesystem::path(path).filename().c_str());
        socket_log(s.get(), "a line");
    }
    // The link is left out because stat would follow it. Its case is checked by the unchanged
    // contents of the target.
    for (const std::string &path : {fresh, old}) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        std::ifstream in(path);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(all.find("DBG: a line at "), std::string::npos) << path;
    }
    std::ifstream in(target);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep");
}

TEST(BerTransport, SendFailureMarksTheSessionBroken)
{
    TestSession s;
    SocketPair pair(s.get());
    s->input_count = 0;
    auto dir = socket_log_dir("qvbersend.");
    std::string log = socket_log_path(s.get(), dir, "sock.log");
    pair.close_peer();
    ber_put_integer(s.get(), 1);
    ber_flush_request(s.get());
    EXPECT_EQ(s->input_count, BER_BROKEN);
    EXPECT_EQ(s->aborted, 1); // the peer is gone: EPIPE
    // A result of 1 here does not mean that anything was sent: on a broken session there is
    // nothing left to try, and that does not count as a failure.
    EXPECT_EQ(ber_try_flush(s.get()), 1); // broken: nothing attempted

    std::ifstream in(log);
    std::vector<std::string> lines;
    // Each line is cut before its time, so that the rest can be compared exactly. Ten numbered
    // attempts and one final line with the error make eleven.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find(" at ")));
    ASSERT_EQ(lines.size(), 11u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(lines[static_cast<size_t>(i)], "DBG: attempting send() retry " + std::to_string(i + 1));
    EXPECT_EQ(lines[10], "DBG: send() returned -1, error " + std::to_string(EPIPE));
}

TEST(BerTransport, TryFlushReportsAFailedSend)
{
    TestSession s;
    SocketPair pair(s.get());
    s->input_count = 0;
    pair.close_peer();
    ber_put_integer(s.get(), 1);
    // Unlike ber_flush_request, this reports the failure through its result and leaves the session
    // unbroken, so the caller decides what follows. The lock is released either way.
    EXPECT_EQ(ber_try_flush(s.get()), 0);
    EXPECT_EQ(s->input_count, 0); // unchanged
    EXPECT_TRUE(s.request_lock.try_lock());
    s.request_lock.unlock();
}

TEST(BerTransport, LongRequestKeepsTheRequestLockAcrossPartialSends)
{
    TestSession s;
    SocketPair pair(s.get());
    s->input_count = 0;
    std::vector<char> big(70000, 'z');
    std::vector<unsigned char> received;
    // The peer is read on a thread of its own, so that the request can be sent even where it does
    // not fit the socket's buffers.
    std::thread reader([&] {
        unsigned char buf[65536];
        // The nine extra octets are A9 80, the tag 81, the four length octets 83 01 11 70 and the
        // closing 00 00.
        while (received.size() < 70000 + 9) {
            ssize_t n = recv(pair.peer, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            received.insert(received.end(), buf, buf + n);
        }
    });
    ber_put_tag(s.get(), ber_ctx_c(9));
    ber_put_tag(s.get(), ber_ctx(1));
    ber_put_octets(s.get(), big.data(), static_cast<int>(big.size()));
    // one partial send has happened; the request lock is still held
    EXPECT_LT(s->output_length, 70000);
    // The lock is tried from another thread because a try by the thread that holds it would prove
    // nothing.
    auto other = std::async(std::launch::async, [&] { return s.request_lock.try_lock(); });
    EXPECT_FALSE(other.get());
    ber_put_eoc(s.get());
    ber_flush_request(s.get());
    reader.join();
    ASSERT_EQ(received.size(), 70000u + 9);
    EXPECT_EQ(to_hex(received.data(), 6), "A9 80 81 83 01 11");
    EXPECT_EQ(received[6], 0x70);
    EXPECT_EQ(received[received.size() - 2], 0);
    auto after = std::async(std::launch::async, [&] {
        bool ok = s.request_lock.try_lock();
        if (ok)
            s.request_lock.unlock();
        return ok;
    });
    EXPECT_TRUE(after.get());
}

TEST(BerTransport, OctetsEndingAtTheLimitAreSentAtOnce)
{
    TestSession s;
    SocketPair pair(s.get());
    s->input_count = 0;
    s->output_limit = 1400;
    // The 1396 octets follow one tag octet and the three length octets 82 05 74, which makes
    // exactly 1400. Reaching the limit is enough to send; no further octet is needed.
    std::vector<char> data(1400 - 1 - 3, 'k'); // tag + 0x82 length + data fills 1400
    ber_put_tag(s.get(), ber_ctx(0));
    ber_put_octets(s.get(), data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(s->output_length, 0);
    Bytes first = pair.receive_available();
    EXPECT_EQ(first.size(), 1400u);
    // the end-of-contents starts the emptied buffer under the same lock
    ber_put_eoc(s.get());
    EXPECT_EQ(s->output_length, 2);
    ber_flush_request(s.get());
    EXPECT_EQ(pair.receive_available().size(), 2u);
    auto after = std::async(std::launch::async, [&] {
        bool ok = s.request_lock.try_lock();
        if (ok)
            s.request_lock.unlock();
        return ok;
    });
    EXPECT_TRUE(after.get());
}

TEST(BerTransport, OutputIsSentInUnitsOfTheLimit)
{
    TestSession s;
    SocketPair pair(s.get());
    s->input_count = 0;
    s->output_limit = 1400;
    // Each integer takes three octets, so the limit falls inside the 467th, after two of its
    // octets. Units are cut by size and not by element: 1400 go out and 100 wait for the flush.
    for (int i = 0; i < 500; i++)
        ber_put_integer(s.get(), 1); // 1500 octets
    EXPECT_EQ(s->output_length, 100);
    EXPECT_EQ(pair.receive_available().size(), 1400u);
    ber_flush_request(s.get());
    EXPECT_EQ(pair.receive_available().size(), 100u);
}

TEST(BerTransport, SendAll)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(send_all(fds[0], "hello", 5, 0), 5);
    // Sending nothing gives 0, which counts as success; only a negative result, as after the peer
    // closes, is a failure.
    EXPECT_EQ(send_all(fds[0], "", 0, 0), 0);
    char buf[8];
    EXPECT_EQ(recv(fds[1], buf, sizeof buf, 0), 5);
    close(fds[1]);
    EXPECT_LT(send_all(fds[0], "x", 1, 0), 0);
    close(fds[0]);
}

} // namespace
