// The loader's inputs: the file input and the NRB input over the corpus of
// dumps and small hand-made ones.
#include "libs/loadcli/loader_lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libs/lulcommon/nrb_reader.h"

namespace {

// Opens the loader's file and NRB inputs over bytes in memory and checks what each read hands
// over. Small dumps are put together from words, fields and blocks by the helpers; larger ones
// come from the fixture directory. Source owns the bytes, the stream and the input, and its
// read_all collects payloads until the end or the first failure. Faults in a dump's header are
// expected when it is opened, faults in its records only when it is read.
std::string fixture(const std::string &name)
{
    const char *dir = getenv("QV_FIXTURES");
    std::ifstream f(std::string(dir ? dir : "tests/fixtures") + "/nrb/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

uint32_t word_at(const std::string &s, size_t at)
{
    return nrb_get_word(s.data() + at);
}

// The length word counts the checksum and the data but not the padding: "odd" gives length 7 and a
// block of 16 bytes. A nonzero checksum_delta flips bits of the checksum and so makes a damaged
// block.
std::string block(uint32_t type, const std::string &data, uint32_t checksum_delta = 0)
{
    std::string b = le32(type) + le32(uint32_t(data.size() + 4)) +
                    le32(nrb_checksum(data.data(), data.size()) ^ checksum_delta) + data;
    b.resize((b.size() + 3) & ~size_t(3), '\0');
    return b;
}

// Unlike a block's, a field's length counts its data alone; the padding to 4 bytes is again left
// out.
std::string field(uint32_t tag, const std::string &data)
{
    std::string f = le32(tag) + le32(uint32_t(data.size())) + data;
    f.resize((f.size() + 3) & ~size_t(3), '\0');
    return f;
}

// The first word is the number of bytes after it, so 16 matches the four words written here. Other
// lengths are passed to build descriptors that are too short or longer than usual.
std::string descriptor(uint32_t length, uint32_t type, uint32_t precision, uint32_t scale, uint32_t charset)
{
    return le32(length) + le32(type) + le32(precision) + le32(scale) + le32(charset);
}

// An input over bytes kept by the test.
struct Source {
    // The stream reads directly from this string, so it must not change while the Source is in
    // use.
    std::string bytes;
    FILE *stream = nullptr;
    loader_input input;
    std::string error;
    int opened = -1;

    explicit Source(std::string b, bool nrb = true) : bytes(std::move(b))
    {
        // Cleared first, so that close stays null if opening fails without setting it; the
        // destructor looks at that.
        memset(&input, 0, sizeof input);
        // fmemopen refuses an empty buffer: a file stands in for those.
        stream = bytes.empty() ? tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
        char text[256];
        opened = nrb ? loader_nrb_input_init(&input, stream, text, sizeof text) : loader_file_input_init(&input, stream);
        // Only the NRB input gets the text buffer. For the file input it is never written and must
        // not be read.
        if (nrb)
            error = text;
    }
    ~Source()
    {
        // The input goes first, since the stream it reads from is closed right after.
        if (input.close)
            input.close(&input);
        fclose(stream);
    }
    // Each read's payload, until the end or a failure ("FAIL:" and the text).
    std::vector<std::string> read_all(std::vector<int> *whole = nullptr)
    {
        std::vector<std::string> out;
        for (;;) {
            loader_block b;
            memset(&b, 0, sizeof b);
            int n = input.read(&input, &b);
            // A failure becomes the last entry, after the payloads that came before it, so tests
            // can look for it at the back.
            if (n < 0) {
                out.push_back(std::string("FAIL:") + input.error_text(&input));
                break;
            }
            if (n == 0)
                break;
            out.emplace_back(reinterpret_cast<char *>(b.data), size_t(b.length));
            EXPECT_EQ(n, b.length);
            // Notes for each payload whether the input marked it as a whole block, as version 5
            // dumps expect.
            if (whole)
                whole->push_back(b.whole);
            loader_block_free(&b);
        }
        return out;
    }
};

TEST(LoaderFileInput, HandsOverTheBytesUntouched)
{
    Source empty("", false);
    ASSERT_EQ(empty.opened, 0);
    EXPECT_TRUE(empty.read_all().empty());
    EXPECT_EQ(empty.input.at_end(&empty.input), 1);

    // The length is given because the data has a zero byte in it, where a plain literal would end.
    const std::string bytes("a,b\r\nc\0d", 8);
    Source some(bytes, false);
    EXPECT_EQ(some.read_all(), (std::vector<std::string>{bytes}));
}

// Takes any version word, so it also builds headers of version 5 and ones with bit 30 set.
std::string v3(uint32_t version_word, const std::string &header_fields)
{
    return "QV7 " + le32(version_word) + block(NRB_HEADER_BLOCK, header_fields);
}

TEST(LoaderNrbInput, RefusesDumpsItCannotRead)
{
    const std::string specs = field(2, descriptor(16, 8, 9, 1, 0));
    std::string bad_header = v3(3, specs);
    // Magic, version, block type and length take 4 bytes each, so the checksum starts at byte 16.
    bad_header[16] ^= 1; // the header block's checksum
    struct Case {
        std::string bytes;
        // Compared in full. The bad magic is printed as a little-endian word: the letters XQV7 are
        // 58 51 56 37, read as 0x37565158.
        const char *error;
    } cases[] = {
        {"", "Unexpected EOF"},
        {"QV7 " + le32(4) + block(1, specs), "invalid NRB version 4"},
        {le32(0) + le32(0), "invalid NRB version 0"},
        {"XQV7" + le32(3) + block(1, specs), "NRB3 file has bad magic number 0x37565158\n"},
        {"QV7 " + le32(3) + block(2, le32(0)), "Header block not first in NRB file"},
        {v3(5, field(1, "CREATE TABLE T (I INTEGER)")), "NRB file has no column types field"},
        {v3(3, field(2, descriptor(16, 8, 9, 1, 0) + descriptor(12, 8, 9, 1, 0))),
         "NRB file has column descriptor length less than 16 (12) for column 2"},
        {bad_header, "NRB header checksum not correct"},
        {"QV7 " + le32(3) + le32(1), "Unexpected EOF"},
    };
    for (const Case &c : cases) {
        Source s(c.bytes);
        EXPECT_EQ(s.opened, -1) << c.error;
        EXPECT_EQ(s.error, c.error);
    }
    // Bit 30 of the version word: the header's checksum is not looked at.
    bad_header[7] |= 0x40;
    Source lenient(bad_header);
    EXPECT_EQ(lenient.opened, 0) << lenient.error;
}

TEST(LoaderNrbInput, DescribesTheColumns)
{
    // A longer descriptor is read as 16 bytes and stepped over whole; a
    // length of 0 ends the list.
    std::string specs = descriptor(20, 5, 6, 1, 1022) + le32(0) + descriptor(16, 9, 4, 1, 0) + le32(0) +
                        descriptor(16, 8, 9, 1, 0);
    Source s(v3(5, field(1, "CREATE TABLE T") + field(2, specs)));
    ASSERT_EQ(s.opened, 0) << s.error;
    int32_t version = 0, count = 0;
    loader_column *columns = nullptr;
    ASSERT_EQ(loader_nrb_input_describe(&s.input, &version, &columns, &count), 0);
    EXPECT_EQ(version, 5);
    // Three descriptors are in the field. The zero word after the first belongs to it, as its
    // length is 20 and not 16; the zero after the second ends the list, and the third is not seen.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(columns[0].type, 5);
    EXPECT_EQ(columns[0].scale, 1);
    EXPECT_EQ(columns[0].precision, 6);
    EXPECT_EQ(columns[0].charset, 1022);
    EXPECT_EQ(columns[1].type, 9);
    EXPECT_EQ(columns[1].precision, 4);
    // The columns are the caller's to free; the statement's text below stays with the input.
    free(columns);
    EXPECT_STREQ(loader_nrb_input_create_text(&s.input), "CREATE TABLE T");
    EXPECT_EQ(loader_nrb_input_version(&s.input), 5);
}

TEST(LoaderNrbInput, Version3RecordsWithoutTheirBlocks)
{
    std::string example = fixture("v3_example.nrb");
    ASSERT_EQ(example.size(), 100u);
    Source s(example);
    ASSERT_EQ(s.opened, 0) << s.error;
    // Byte 84 is where the records begin, so the 16 bytes left are handed over without the framing
    // and count word before them.
    EXPECT_EQ(s.read_all(), (std::vector<std::string>{example.substr(84)}));
    EXPECT_EQ(s.input.at_end(&s.input), 1);

    // Blocks of other types are stepped over; the records of every record
    // block come in one loader block.
    const std::string header = v3(3, field(2, descriptor(16, 8, 9, 1, 0)));
    // A record is its length, its null bits and the INTEGER; r2 has the null bit set. In the dump
    // each record block starts with a count, here 1, which must not show up in the payload.
    const std::string r1 = le32(4) + le32(0) + le32(7), r2 = le32(4) + le32(1) + le32(0);
    std::string dump = header + block(2, le32(1) + r1) + block(9, "odd") + block(2, le32(1) + r2);
    Source gathered(dump);
    ASSERT_EQ(gathered.opened, 0);
    EXPECT_EQ(gathered.read_all(), (std::vector<std::string>{r1 + r2}));

    Source only_others(header + block(9, "x") + block(7, ""));
    ASSERT_EQ(only_others.opened, 0);
    // A dump without record blocks is an empty load and not an error.
    EXPECT_TRUE(only_others.read_all().empty());
}

TEST(LoaderNrbInput, Version3Failures)
{
    const std::string header = v3(3, field(2, descriptor(16, 8, 9, 1, 0)));
    const std::string header_bit30 = v3(0x40000003u, field(2, descriptor(16, 8, 9, 1, 0)));
    const std::string r1 = le32(4) + le32(0) + le32(7);
    struct Case {
        const char *name;
        std::string bytes;
        // Only the beginning is compared, because the rest of a checksum message depends on the
        // values.
        std::string failure;
    } cases[] = {
        {"bad checksum", header + block(2, le32(1) + r1, 0x10),
         "FAIL:Block has checksum 0x" },
        // Bit 30 concerns the header only: record blocks are still checked.
        {"bad checksum, bit 30", header_bit30 + block(2, le32(1) + r1, 0x10), "FAIL:Block has checksum 0x"},
        {"cut in the records", (header + block(2, le32(1) + r1)).substr(0, header.size() + 20), "FAIL:Unexpected EOF"},
        {"cut in a type word", header + "\x02\x00", "FAIL:Unexpected EOF"},
        {"short record block", header + le32(2) + le32(4) + le32(0), "FAIL:Preposterous NRB block length 4"},
    };
    for (const Case &c : cases) {
        Source s(c.bytes);
        // The header is sound in each case, so opening must succeed and the fault show up in the
        // first read.
        ASSERT_EQ(s.opened, 0) << c.name << ": " << s.error;
        std::vector<std::string> got = s.read_all();
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].substr(0, c.failure.size()), c.failure) << c.name << ": " << got[0];
    }
    Source fixture_bad(fixture("v3_bad_checksum.nrb"));
    ASSERT_EQ(fixture_bad.opened, 0);
    // Looked for at the back, since payloads may come before the damaged block.
    EXPECT_EQ(fixture_bad.read_all().back().substr(0, 26), "FAIL:Block has checksum 0x");
    Source bit30(fixture("v3_bit30.nrb"));
    ASSERT_EQ(bit30.opened, 0);
    EXPECT_EQ(bit30.read_all().back().substr(0, 26), "FAIL:Block has checksum 0x");
}

TEST(LoaderNrbInput, Version5BlocksGoWhole)
{
    std::string dump = fixture("v5_compressed.nrb");
    Source s(dump);
    ASSERT_EQ(s.opened, 0) << s.error;
    std::vector<int> whole;
    std::vector<std::string> got = s.read_all(&whole);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(whole, std::vector<int>{1});
    // The compressed block as stored: the file's last block.
    EXPECT_EQ(word_at(got[0], 0), uint32_t(NRB_COMPRESSED_RECORD_BLOCK));
    // The payload keeps the block's own type, length and checksum words, so it equals the end of
    // the file byte for byte.
    EXPECT_EQ(got[0], dump.substr(dump.size() - got[0].size()));

    // A block header cut short is a truncated dump, not its end.
    Source cut(dump + le32(4) + "\x10");
    // The type word is complete but only one byte of the length follows. The good block before it
    // is still handed over first.
    ASSERT_EQ(cut.opened, 0);
    got = cut.read_all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "FAIL:Unexpected EOF");

    // An ordinary record block of type 2 is refused in a version 5 dump, even though its checksum
    // is right.
    Source plain(dump + block(2, le32(0)));
    got = plain.read_all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "FAIL:Block code should be NRB_COMPRESSED_RECORD_BLOCK (4) but is 2\n");
}

// The record stream of a version 1/2 dump: its units' data, after the header.
std::string unit_records(const std::string &file)
{
    // The file is made of units of 8192 bytes. The first 4 of each are left out and the other 8188
    // joined, so a record may run across units. The joined stream starts with a header of 8 bytes
    // plus the length held in its second word.
    std::string stream;
    for (size_t u = 0; u < file.size(); u += 8192)
        stream += file.substr(u + 4, 8188);
    return stream.substr(8 + word_at(stream, 4));
}

TEST(LoaderNrbInput, Version1And2RecordStreams)
{
    for (const char *name : {"v1_basic.nrb", "v2_basic.nrb", "v1_exact_units.nrb"}) {
        std::string file = fixture(name);
        Source s(file);
        ASSERT_EQ(s.opened, 0) << name << ": " << s.error;
        int32_t version = 0, count = 0;
        loader_column *columns = nullptr;
        ASSERT_EQ(loader_nrb_input_describe(&s.input, &version, &columns, &count), 0);
        // The expected version is the digit in the fixture's name, so a new file in this list has
        // to be named the same way.
        EXPECT_EQ(version, name[1] - '0');
        ASSERT_EQ(count, 5) << name;
        EXPECT_EQ(columns[1].type, 5);
        EXPECT_EQ(columns[1].scale, 1);
        EXPECT_EQ(columns[1].precision, 3);
        EXPECT_EQ(columns[2].scale, 0);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(columns[i].charset, 1);
        free(columns);
        std::vector<std::string> got = s.read_all();
        ASSERT_EQ(got.size(), 1u) << name;
        // However many units the dump has, its records arrive in one payload.
        EXPECT_EQ(got[0], unit_records(file)) << name;
    }
    Source bad(fixture("v1_bad_checksum.nrb"));
    ASSERT_EQ(bad.opened, 0);
    std::vector<std::string> got = bad.read_all();
    // The failure is the only entry: no payload is handed over before it, and opening had not
    // noticed the damage.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(0, 30), "FAIL:Checksum failure in block") << got[0];
}

} // namespace
