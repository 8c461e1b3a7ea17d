/*
 * Builds NRB data in memory and runs the reader over it: plain reads with their offset and end
 * flag, checksummed units, blocks, skipping, field lists, and the descriptions of types and
 * character sets. The builders units_of and block write little-endian words and sums from
 * nrb_checksum, so a test gets a damaged file by changing a byte, a length or a sum. Because they
 * rely on nrb_checksum, that function is checked against literal sums. Reader joins a temporary
 * stream and an nrb_reader for the length of a test.
 */
#include "libs/lulcommon/nrb_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the lowest byte first whatever the byte order of the host: 0x04030201 becomes 1, 2, 3, 4.
void put_word(Bytes &b, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(w >> (8 * i)));
}

// A stream over the bytes that the reader can seek in.
FILE *stream_of(const Bytes &bytes)
{
    FILE *f = tmpfile();
    // The data pointer of an empty vector may be null, so nothing is written for it.
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    // Writing left the position at the end. Going back is also what C requires between writing to
    // a stream and reading from it.
    rewind(f);
    return f;
}

// Cuts logical data into checksummed units, as a version 1/2 file stores it.
Bytes units_of(const Bytes &data)
{
    Bytes out;
    // Each unit is the checksum word followed by at most NRB_UNIT_DATA_SIZE bytes. The last one
    // may be shorter, and empty data gives no unit at all.
    for (size_t pos = 0; pos < data.size(); pos += NRB_UNIT_DATA_SIZE) {
        size_t n = std::min(data.size() - pos, size_t(NRB_UNIT_DATA_SIZE));
        put_word(out, nrb_checksum(data.data() + pos, n));
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(pos + n));
    }
    return out;
}

// The pattern repeats after 256 bytes and not sooner, because 7 is odd; data shifted by a few
// bytes therefore does not compare equal.
Bytes counting_data(size_t n)
{
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<unsigned char>(i * 7 + 3);
    return d;
}

// The reader is attached to a stream it does not own, so the destructor closes the reader first
// and then the stream.
struct Reader {
    nrb_reader r{};
    FILE *f = nullptr;
    explicit Reader(const Bytes &bytes) : f(stream_of(bytes)) { nrb_reader_attach(f, &r); }
    ~Reader()
    {
        nrb_reader_close(&r);
        fclose(f);
    }
    std::string error() const { return r.error_text ? r.error_text : ""; }
    std::string printed(const char *prefix = "file") const
    {
        char *buf = nullptr;
        size_t len = 0;
        FILE *out = open_memstream(&buf, &len);
        nrb_reader_print_error(&r, prefix, out);
        // The buffer and length of open_memstream are valid once the stream is closed, so this
        // comes before they are read. The buffer then belongs to the caller, hence the free.
        fclose(out);
        std::string s(buf, len);
        free(buf);
        return s;
    }
};

// The words are combined by exclusive or, and a short tail counts as a word filled up with zeroes:
// 04030201 with the tail 00 01 02, read as 00020100, gives 04010301, where adding would give
// 04050301.
TEST(NrbChecksum, FoldsLittleEndianWordsAndPartialTail)
{
    struct Case {
        Bytes bytes;
        uint32_t sum;
    } cases[] = {
        {{}, 0},
        {{0x01, 0x02, 0x03, 0x04}, 0x04030201},
        {{0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40}, 0x44332211},
        {{0x01, 0x02, 0x03, 0x04, 0xAA}, 0x040302AB},
        {{0x01, 0x02, 0x03, 0x04, 0x00, 0x01, 0x02}, 0x04010301},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, 0xFFFFFFFE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nrb_checksum(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes.size() << " bytes";
    // Zero padding after an unaligned end leaves the sum alone.
    Bytes padded = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(nrb_checksum(padded.data(), 5), nrb_checksum(padded.data(), 8));
}

TEST(NrbReader, ReadCountsOffsetAndFlagsEnd)
{
    Reader rd({1, 2, 3, 4, 5, 6});
    unsigned char buf[8];
    EXPECT_EQ(nrb_reader_read(&rd.r, buf, 4), 4u);
    EXPECT_EQ(rd.r.offset, 4);
    EXPECT_EQ(rd.r.at_end, 0);
    EXPECT_EQ(nrb_reader_read_bytes(&rd.r, buf, 4), 2u);
    EXPECT_EQ(rd.r.offset, 6);
    EXPECT_EQ(rd.r.at_end, 1);
    // No error text has been set, so the message comes from the end flag and the offset.
    EXPECT_EQ(rd.printed("in.nrb"), "in.nrb: unexpected EOF at file offset 6\n");
    // The end flag speaks for the latest read: asking for nothing is not a short read and clears
    // it.
    EXPECT_EQ(nrb_reader_read(&rd.r, buf, 0), 0u);
    EXPECT_EQ(rd.r.at_end, 0);
}

TEST(NrbReader, OpenMissingFileFailsWithoutTouchingReader)
{
    nrb_reader r;
    // A known pattern in every byte lets the last check show that the failed open left the offset
    // as it was.
    memset(&r, 0x5A, sizeof r);
    errno = 0;
    EXPECT_EQ(nrb_reader_open("/nonexistent/dir/x.nrb", &r), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(r.offset, 0x5A5A5A5A5A5A5A5ALL);
}

// Reads the whole stream in word-aligned pieces, as the tools do.
Bytes read_all_checksummed(nrb_reader &r, int64_t *status)
{
    Bytes got;
    // 1000 is a multiple of four, which keeps every piece but the last aligned to words.
    unsigned char piece[1000];
    for (;;) {
        int64_t n = nrb_reader_read_checksummed(&r, piece, sizeof piece);
        *status = n;
        // Pieces read before the failure stay in the result, and the negative status tells the
        // caller why it ends there.
        if (n < 0)
            break;
        got.insert(got.end(), piece, piece + n);
        // A short piece means the end. When the data ends exactly with a full piece, one more call
        // returns 0 and stops the loop.
        if (n < int64_t(sizeof piece))
            break;
    }
    return got;
}

TEST(NrbReaderChecksummed, ReadsUnitsToCleanEnd)
{
    for (size_t size : {size_t(0), size_t(40), size_t(NRB_UNIT_DATA_SIZE), size_t(NRB_UNIT_DATA_SIZE * 3),
                        size_t(NRB_UNIT_DATA_SIZE * 2 + 1000)}) {
        Bytes data = counting_data(size);
        Reader rd(units_of(data));
        int64_t status = 0;
        Bytes got = read_all_checksummed(rd.r, &status);
        EXPECT_GE(status, 0) << size;
        EXPECT_EQ(got, data) << size;
        EXPECT_EQ(rd.error(), "") << size;
        EXPECT_EQ(rd.r.at_end, 1) << size;
        // The number of units is rounded up: no data gives 0, three full units give 3, and a part
        // of a unit counts as one.
        EXPECT_EQ(rd.r.unit_number, int64_t((size + NRB_UNIT_DATA_SIZE - 1) / NRB_UNIT_DATA_SIZE)) << size;
    }
}

TEST(NrbReaderChecksummed, ContinuesAfterRawFirstWords)
{
    // The version word, then counting data (built in place: g++ 12 at -O3
    // misreads an insert after the word as an out-of-bounds copy).
    Bytes data = counting_data(4 + NRB_UNIT_DATA_SIZE + 100);
    const unsigned char version[4] = {1, 0, 0, 0};
    // The version goes in before units_of runs, so the first unit's checksum covers it.
    memcpy(data.data(), version, 4);
    const Bytes rest(data.begin() + 4, data.end());
    Reader rd(units_of(data));
    unsigned char head[8];
    // Reads the first unit's checksum word and its first data word, the version, past the checksum
    // logic.
    ASSERT_EQ(nrb_reader_read(&rd.r, head, 8), 8u);
    // Hands over both words, so that the unit's sum can be completed over the version as well.
    // Without them the data that follows would not match the stored checksum.
    nrb_reader_continue_first_unit(&rd.r, nrb_get_word(head), nrb_get_word(head + 4));
    int64_t status = 0;
    Bytes got = read_all_checksummed(rd.r, &status);
    EXPECT_EQ(got, rest);
    EXPECT_EQ(rd.error(), "");
    EXPECT_EQ(rd.r.unit_number, 2);
    // The offset counts bytes of the file, including the checksum words and the eight bytes read
    // raw, not just the data delivered.
    EXPECT_EQ(rd.r.offset, int64_t(units_of(data).size()));
}

TEST(NrbReaderChecksummed, ReportsBadUnitByNumberUnlessVerifyIsOff)
{
    Bytes data = counting_data(NRB_UNIT_DATA_SIZE * 2 + 50);
    Bytes file = units_of(data);
    file[NRB_UNIT_SIZE + 4 + 10] ^= 0x01; // a data byte of unit 2
    {
        Reader rd(file);
        int64_t status = 0;
        read_all_checksummed(rd.r, &status);
        EXPECT_EQ(status, -1);
        // The stored sum was made before the byte was changed. The checksum is an exclusive or, so
        // the calculated one differs in just the flipped bit: 10 % 4 is 2, which moves 0x01 up by
        // 16 bits.
        uint32_t given = nrb_get_word(file.data() + NRB_UNIT_SIZE);
        char expect[200];
        snprintf(expect, sizeof expect,
                 "Checksum failure in block 2: given checksum 0x%08x, calculated checksum 0x%08x.\n", given,
                 given ^ 0x00010000u); // byte 10 of the unit is in lane 2
        EXPECT_EQ(rd.error(), expect);
        // The text already ends in a newline and printing adds another, so a blank line follows
        // it.
        EXPECT_EQ(rd.printed(), std::string(expect) + "\n");
    }
    {
        Reader rd(file);
        // Set after attaching and before the first unit is read. The damaged data then comes
        // through in full length and without an error text.
        rd.r.verify = 0;
        int64_t status = 0;
        Bytes got = read_all_checksummed(rd.r, &status);
        EXPECT_GE(status, 0);
        EXPECT_EQ(got.size(), data.size());
        EXPECT_EQ(rd.error(), "");
    }
}

TEST(NrbReaderChecksummed, PartialChecksumWordIsAnError)
{
    Bytes data = counting_data(NRB_UNIT_DATA_SIZE);
    for (int extra = 1; extra <= 3; ++extra) {
        Bytes file = units_of(data);
        // One to three bytes begin the next unit's checksum word but do not complete it. With none
        // of them the file would end cleanly after the unit.
        file.insert(file.end(), size_t(extra), 0);
        Reader rd(file);
        int64_t status = 0;
        Bytes got = read_all_checksummed(rd.r, &status);
        // The complete unit before the broken word is still delivered.
        EXPECT_EQ(got.size(), data.size());
        EXPECT_EQ(rd.error(), "Unexpected EOF during checksum.") << extra;
    }
}

// Asks for the length to be worked out. The cases use 3 and -8 as real lengths, so the mark has to
// be a value that none of them passes.
constexpr int32_t AUTO = INT32_MIN;

// A block is three words, type, length and checksum, followed by the data and zeroes up to the
// next word. The length covers the checksum word and the data but not the padding: five data bytes
// give the length 9 and 20 bytes in the file.
Bytes block(uint32_t type, const Bytes &data, int32_t length = AUTO, int checksum_delta = 0)
{
    Bytes b;
    put_word(b, type);
    put_word(b, uint32_t(length == AUTO ? int32_t(data.size() + 4) : length));
    // The delta is added to the right sum, so 1 gives a block that is sound apart from its
    // checksum.
    put_word(b, nrb_checksum(data.data(), data.size()) + uint32_t(checksum_delta));
    b.insert(b.end(), data.begin(), data.end());
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

TEST(NrbReaderBlock, ReadsBlocksAndEnd)
{
    Bytes file = block(1, {1, 2, 3, 4, 5});
    Bytes empty = block(7, {});
    file.insert(file.end(), empty.begin(), empty.end());
    Reader rd(file);
    nrb_block b;
    char err[200] = "";
    ASSERT_EQ(nrb_reader_read_block(&rd.r, &b, err, sizeof err), 1);
    EXPECT_EQ(b.type, 1u);
    EXPECT_EQ(b.data_length, 5);
    EXPECT_EQ(memcmp(b.data, "\1\2\3\4\5", 5), 0);
    EXPECT_EQ(b.calculated_checksum, b.given_checksum);
    nrb_block_free(&b);
    EXPECT_EQ(b.data, nullptr);
    ASSERT_EQ(nrb_reader_read_block(&rd.r, &b, err, sizeof err), 1);
    EXPECT_EQ(b.type, 7u);
    // The stored length is 4, the checksum word alone, which leaves no data and a sum of 0.
    EXPECT_EQ(b.data_length, 0);
    EXPECT_EQ(b.given_checksum, 0u);
    nrb_block_free(&b);
    // An end exactly between two blocks is 0 and no error; the text stays empty.
    EXPECT_EQ(nrb_reader_read_block(&rd.r, &b, err, sizeof err), 0);
    EXPECT_STREQ(err, "");
    // The padding was passed over too: 20 bytes for the first block and 12 for the second.
    EXPECT_EQ(rd.r.offset, int64_t(file.size()));
}

Bytes cut(Bytes b, size_t n)
{
    b.resize(b.size() - n);
    return b;
}

// A length below 4 has no room for the checksum word and is refused as such. The offsets tell how
// far reading got: a header of 12 and 8 data bytes, cut by 3, end at 17, and the huge length finds
// nothing after its header at 12. A wrong sum has its own result, -2, without a text.
TEST(NrbReaderBlock, RefusesBadLengthsMismatchesAndShortBlocks)
{
    struct Case {
        Bytes file;
        int result;
        const char *error;
    } cases[] = {
        {block(2, {}, 3), -1, "Preposterous NRB block length 3"},
        {block(2, {}, -8), -1, "Preposterous NRB block length -8"},
        {Bytes{2, 0, 0}, -1, "unexpected EOF at offset 3"},
        {cut(block(2, {9, 9, 9, 9, 9, 9, 9, 9}), 3), -1, "unexpected EOF at offset 17"},
        {block(2, {}, 0x7FFFFFF0), -1, "unexpected EOF at offset 12"},
        {block(2, {1, 2, 3, 4}, AUTO, 1), -2, ""},
    };
    for (const auto &c : cases) {
        Reader rd(c.file);
        nrb_block b;
        char err[200] = "";
        EXPECT_EQ(nrb_reader_read_block(&rd.r, &b, err, sizeof err), c.result) << c.error;
        EXPECT_STREQ(err, c.error);
        // After a refusal there is no data to free.
        EXPECT_EQ(b.data, nullptr);
        // The header fields stay filled in after a mismatch, so a caller can report both sums; the
        // given one is larger by the delta of 1.
        if (c.result == -2) {
            EXPECT_EQ(b.given_checksum, 0x04030202u);
            EXPECT_EQ(b.calculated_checksum, 0x04030201u);
            EXPECT_EQ(b.data_length, 4);
        }
    }
}

TEST(NrbReaderBlock, VerifyOffKeepsMismatchingBlock)
{
    Reader rd(block(2, {1, 2, 3, 4}, AUTO, 1));
    rd.r.verify = 0;
    nrb_block b;
    char err[200] = "";
    // The block counts as read, and the two differing sums are left for the caller to compare. Its
    // data has to be freed like that of a sound block.
    ASSERT_EQ(nrb_reader_read_block(&rd.r, &b, err, sizeof err), 1);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.given_checksum, 0x04030202u);
    EXPECT_EQ(b.calculated_checksum, 0x04030201u);
    EXPECT_EQ(nrb_get_word(b.data), 0x04030201u);
    nrb_block_free(&b);
}

TEST(NrbReaderSkip, SeekableStreamStopsAtEnd)
{
    Reader rd(counting_data(100));
    EXPECT_EQ(nrb_reader_skip(&rd.r, 0), 0);
    EXPECT_EQ(nrb_reader_skip(&rd.r, 40), 40);
    EXPECT_EQ(rd.r.offset, 40);
    EXPECT_EQ(rd.r.at_end, 0);
    unsigned char c;
    // Reads a byte after the skip, because the counters alone would not show that the stream
    // itself had moved.
    ASSERT_EQ(nrb_reader_read(&rd.r, &c, 1), 1u);
    EXPECT_EQ(c, static_cast<unsigned char>(40 * 7 + 3));
    // 40 bytes were skipped and one read, so 59 of the 100 are left. The result is what was really
    // passed over, not what was asked for.
    EXPECT_EQ(nrb_reader_skip(&rd.r, 500), 59);
    EXPECT_EQ(rd.r.offset, 100);
    EXPECT_EQ(rd.r.at_end, 1);
}

TEST(NrbReaderSkip, PipeIsReadAndDiscarded)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Bytes data = counting_data(20000);
    // Nothing reads yet, so the bytes must fit into the pipe's own buffer or this call would
    // block. On Linux the default capacity is 65536 bytes.
    ASSERT_EQ(write(fds[1], data.data(), data.size()), ssize_t(data.size()));
    // With a writing end still open the reader would wait for more data and not see the end.
    close(fds[1]);
    FILE *f = fdopen(fds[0], "rb");
    nrb_reader r;
    nrb_reader_attach(f, &r);
    EXPECT_EQ(nrb_reader_skip(&r, 9000), 9000);
    unsigned char c;
    ASSERT_EQ(nrb_reader_read(&r, &c, 1), 1u);
    EXPECT_EQ(c, data[9000]);
    // 9000 bytes were skipped and one read, which leaves 10999 for a request of 50000.
    EXPECT_EQ(nrb_reader_skip(&r, 50000), 20000 - 9001);
    EXPECT_EQ(r.offset, 20000);
    EXPECT_EQ(r.at_end, 1);
    nrb_reader_close(&r);
    // Also closes the pipe's reading end, which fdopen gave to this stream.
    fclose(f);
}

TEST(NrbFindField, WalksTaggedFields)
{
    Bytes list;
    put_word(list, 5);
    put_word(list, 3);
    // Three data bytes and one of padding: the length says 3, but the next field starts on a word
    // boundary, so the walk has to round up.
    list.insert(list.end(), {1, 2, 3, 0});
    put_word(list, 2);
    put_word(list, 4);
    put_word(list, 77);
    uint32_t len = 0;
    const unsigned char *f = nrb_find_field(list.data(), list.size(), 2, &len);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(nrb_get_word(f), 77u);
    // A tag that is not in the list gives null after the walk has passed both fields.
    EXPECT_EQ(nrb_find_field(list.data(), list.size(), 1, &len), nullptr);

    Bytes zero_first;
    put_word(zero_first, 0);
    put_word(zero_first, 0);
    zero_first.insert(zero_first.end(), list.begin(), list.end());
    // A tag of 0 ends the list, so field 2 is not found although it stands behind it.
    EXPECT_EQ(nrb_find_field(zero_first.data(), zero_first.size(), 2, &len), nullptr);

    // A length running past the list ends the walk instead of reading on.
    Bytes runaway;
    put_word(runaway, 9);
    put_word(runaway, 0xFFFFFFF0u);
    // A well-formed field 2 right behind the bad header; it must not be found, because the length
    // before it reaches far past the 16 bytes of the list.
    put_word(runaway, 2);
    put_word(runaway, 0);
    EXPECT_EQ(nrb_find_field(runaway.data(), runaway.size(), 2, &len), nullptr);
}

// For type 5 the scale tells CHAR (1) from VARCHAR (0), and a CHAR's width is its length times the
// bytes per character: 10 in UTF-16 take 20. Precision picks the storage of decimals, 4 bytes for
// 9 digits and 8 for 12, and 18 digits with scale 0 are called BIGINT. Interval precisions add up
// start field, end field and digits.
TEST(NrbTypeDescription, DescribesEveryType)
{
    struct Case {
        int type, precision, scale, charset;
        const char *text;
        // Wider than an int because of damaged precisions: 0x7FFFFFFF characters of four bytes
        // come to 0x1FFFFFFFC.
        int64_t width;
        int alignment;
    } cases[] = {
        {5, 10, 1, 1022, "CHAR(10), charset 1022 (UTF-16)", 20, 1},
        // A damaged precision: the width no longer fits an int.
        {5, 0x7FFFFFFF, 1, 2001, "CHAR(2147483647), charset 2001 (UTF-32)", 0x1FFFFFFFCll, 1},
        {5, 0x40000000, 1, 1022, "CHAR(1073741824), charset 1022 (UTF-16)", 0x80000000ll, 1},
        {5, 3, 1, 2001, "CHAR(3), charset 2001 (UTF-32)", 12, 1},
        {5, 7, 1, 1021, "CHAR(7), charset 1021 (UTF-8)", 7, 1},
        {5, 40, 0, 1, "VARCHAR(40), charset 1 (LATIN1)", 8, 4},
        {5, 4, 1, 99, "CHAR(4), charset 99 (unknown)", 4, 1},
        {6, 5, 2, 0, "NUMERIC(5,2)", 4, 4},
        {7, 12, 3, 0, "DECIMAL(12,3)", 8, 4},
        {7, 18, 0, 0, "BIGINT", 8, 4},
        {7, 9, 0, 0, "DECIMAL(9,0)", 4, 4},
        {8, 9, 1, 0, "INTEGER", 4, 4},
        {9, 4, 1, 0, "SMALLINT", 2, 2},
        {9, 3, 1, 0, "TINYINT", 1, 1},
        {10, 51, 11, 0, "FLOAT", 8, 4},
        {11, 23, 7, 0, "REAL", 4, 4},
        {12, 51, 11, 0, "DOUBLE PRECISION", 8, 4},
        {13, 10, 0, 0, "DATE", 4, 4},
        {14, 11, 2, 0, "TIME(2)", 4, 4},
        {16, 14, 0, 0, "TIME(0) WITH TIME ZONE", 4, 4},
        {15, 19, 0, 0, "TIMESTAMP(0)", 8, 4},
        {17, 31, 6, 0, "TIMESTAMP(6) WITH TIME ZONE", 8, 4},
        {18, 2048 + 256 + 2, 0, 0, "INTERVAL DAY(2) TO SECOND", 8, 4},
        {18, 8192 + 4096 + 4, 0, 0, "INTERVAL YEAR(4) TO MONTH", 4, 4},
        {18, 4096 + 5, 0, 0, "INTERVAL MONTH(5)", 4, 4},
        {19, 3, 1, 0, "BINARY(3)", 3, 3},
        {19, 100, 0, 0, "VARBINARY(100)", 8, 4},
        {42, 1, 2, 0, "UNKNOWN TYPE 42 (1, 2)", 0, 1},
    };
    for (const auto &c : cases) {
        char text[100];
        // Neither -1 is an expected value, so an output that was not set fails its check.
        int64_t width = -1;
        int alignment = -1;
        nrb_type_description(c.type, c.precision, c.scale, c.charset, text, sizeof text, &width, &alignment);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(width, c.width) << c.text;
        EXPECT_EQ(alignment, c.alignment) << c.text;
    }
    char small[8];
    // Seven characters and the terminator fit, so the text ends after the blank. Null is accepted
    // for an unwanted width and alignment.
    nrb_type_description(12, 51, 11, 0, small, sizeof small, nullptr, nullptr);
    EXPECT_STREQ(small, "DOUBLE ");
}

TEST(NrbNames, CharsetsAndIntervals)
{
    EXPECT_STREQ(nrb_charset_name(2000), "UTF-8");
    EXPECT_STREQ(nrb_charset_name(1031), "UCS-2");
    EXPECT_STREQ(nrb_charset_name(1252), "WINDOWS-1252");
    EXPECT_STREQ(nrb_charset_name(-1), "unknown");
    EXPECT_EQ(nrb_charset_char_width(1031), 2);
    EXPECT_EQ(nrb_charset_char_width(2001), 4);
    // For UTF-8 this is the width of one code unit, not of the longest character.
    EXPECT_EQ(nrb_charset_char_width(2000), 1);
    EXPECT_STREQ(nrb_interval_field_name(1024), "HOUR");
    EXPECT_STREQ(nrb_interval_field_name(3), "UNKNOWN");
    char text[50];
    nrb_interval_description(0, text, sizeof text);
    EXPECT_STREQ(text, "UNKNOWN(0)");
    // The sum holds the start field 1024 (HOUR), the end field 512 (MINUTE) and 9 digits. An
    // interval without an end field is described without the TO part.
    nrb_interval_description(1024 + 512 + 9, text, sizeof text);
    EXPECT_STREQ(text, "HOUR(9) TO MINUTE");
}

TEST(NrbReaderErrors, PrintsNumberAndTextAndFormatsLongTexts)
{
    Reader rd({});
    std::string long_arg(1000, 'x');
    nrb_reader_set_error(&rd.r, "first %s", "one");
    // Replaces the first text. The result is over 1000 characters long and the number does not fit
    // 32 bits, so neither may be cut.
    nrb_reader_set_error(&rd.r, "%s: %lld", long_arg.c_str(), 12345678901LL);
    EXPECT_EQ(rd.error(), long_arg + ": 12345678901");
    // Sets the error number and leaves the text in place, which is why the printed form has two
    // lines: the number in the system's words behind the prefix, then the text.
    nrb_reader_set_out_of_memory(&rd.r);
    EXPECT_EQ(rd.r.error_number, 12);
    EXPECT_EQ(rd.printed("p"), "p: " + std::string(strerror(12)) + "\n" + long_arg + ": 12345678901\n");
}

} // namespace
