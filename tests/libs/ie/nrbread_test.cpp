// NRB reading without a server: the corpus decoded against matching
// tables, damaged files refused, the header checked against the table, the
// record decoder on hand-built records, and the chunks of a direct load.
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"

#include "nrb_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ietest::le;
using ietest::Msg;
using ietest::take_messages;
using ietest::TestLayout;
using ietest::TmpFile;
using ietest::value_as;

// Dates are held as a day count in which 0001-01-01 is day 1, so 1970-01-01 is 719163. 2000-01-01
// comes 10957 days later, at 730120.
constexpr int32_t DAY_1970_01_01 = 719163;
constexpr int32_t DAY_2000_01_01 = 730120;

using ietest::block;
using ietest::descriptor;
using ietest::header;
using ietest::records;
using ietest::reversed;

// Each test gets its own handle and one file descriptor, which open() reuses for file after file.
// Messages pile up on the handle, so a test that expects an exact list has to take the earlier
// ones first. TearDown() closes the file before the handle it was set up with.
class NrbRead : public ::testing::Test {
protected:
    void SetUp() override { h = ietest::make_handle(OP_EXP_CONV); }
    void TearDown() override
    {
        CloseFileDesc(&f);
        ietest::close_handle(h);
    }
    // Closes whatever the last call left open, so a loop over cases needs no clean-up of its own.
    // The ASSERT leaves only this helper: after a failed open the calling test still runs on.
    void open(const std::string &path)
    {
        CloseFileDesc(&f);
        ASSERT_EQ(SetupFileDesc(h, &f, path.c_str(), FILE_READ, nullptr), IMPEXP_SUCCESS);
    }
    // Takes the queued messages and keeps just their numbers, in order, for the cases where the
    // text is not of interest.
    std::vector<int> numbers()
    {
        std::vector<int> out;
        for (const Msg &m : take_messages(h))
            out.push_back(m.number);
        return out;
    }
    ImpExpHandle *h = nullptr;
    // Initialised as the fixture is constructed, because the first open(), and TearDown() in a
    // test that opens nothing, already pass it to CloseFileDesc().
    FileDesc f = [] {
        FileDesc d;
        InitFileDesc(&d);
        return d;
    }();
};

// The DECIMAL(5,2) is compared as a 32-bit integer without its point: a stored -5 with scale 2 is
// -0.05.
void example_columns(TestLayout &t)
{
    t.add(SQL_DATE, 4);
    t.add(SQL_DECIMAL, 5, 2);
}

// The table of the version 1 and 2 corpus files. v12_row reads the columns by these positions, so
// the two have to change together.
void v12_columns(TestLayout &t)
{
    t.add(SQL_INTEGER, 4);
    t.add(SQL_CHAR, 3);
    t.add(SQL_VARCHAR, 12);
    t.add(SQL_SMALLINT, 2);
    t.add(SQL_DATE, 4);
}

// Each file is read to its end against a table that fits it: the layout is made ready, the header
// read, then every record decoded into the same column buffers and checked before the next one
// overwrites them.
TEST_F(NrbRead, TheCorpusDecodesAgainstMatchingTables)
{
    struct Case {
        const char *file;
        std::function<void(TestLayout &)> columns;
        std::function<void(TestLayout &, int)> check; // per record
        int records;
    };
    auto example_row = [](int32_t day, int32_t value) {
        return [day, value](TestLayout &t, int) {
            EXPECT_EQ(value_as<int32_t>(t[0]), day);
            EXPECT_EQ(value_as<int32_t>(t[1]), value);
        };
    };
    // The expected values follow from the record's index alone. Record 10 has "r10", a null
    // VARCHAR (10 % 7 is 3), -340 and day 730130; record 9 has nine v's and a null date (9 % 5 is
    // 4).
    auto v12_row = [](TestLayout &t, int i) {
        EXPECT_EQ(value_as<int32_t>(t[0]), i);
        char text[8];
        snprintf(text, sizeof text, "r%02d", i % 100);
        EXPECT_STREQ(reinterpret_cast<char *>(t[1].ColData), text);
        // Compared with a bool, so the null mark has to be exactly 0 or 1.
        EXPECT_EQ(t[2].SetNull, i % 7 == 3);
        if (!t[2].SetNull) {
            // Every twelfth index gives a length of 0, so record 0 has an empty string that must
            // not come back as null.
            EXPECT_EQ(std::string(reinterpret_cast<char *>(t[2].ColData)), std::string(static_cast<size_t>(i % 12), 'v'));
        }
        EXPECT_EQ(value_as<int16_t>(t[3]), i - 350);
        EXPECT_EQ(t[4].SetNull, i % 5 == 4);
        if (!t[4].SetNull) {
            EXPECT_EQ(value_as<int32_t>(t[4]), DAY_2000_01_01 + i);
        }
    };
    // The empty file can go without a check function because its record count is 0. With any
    // records, calling the empty std::function would throw.
    const Case cases[] = {
        {"v3_example.nrb", example_columns, example_row(DAY_1970_01_01, -5), 1},
        {"v3_empty.nrb", example_columns, nullptr, 0},
        {"v3_unknown_block.nrb", example_columns,
         [](TestLayout &t, int i) {
             EXPECT_EQ(value_as<int32_t>(t[0]), DAY_1970_01_01 + 1 + i);
             EXPECT_EQ(value_as<int32_t>(t[1]), 1 + i);
         },
         2},
        {"v3_33cols.nrb",
         [](TestLayout &t) {
             for (int i = 0; i < 33; ++i)
                 t.add(SQL_INTEGER, 4);
         },
         [](TestLayout &t, int r) {
             for (int c = 0; c < 33; ++c) {
                 // 33 columns are one more than a 32-bit word has bits. The first record has only
                 // the last column null and the second only the first, so a flag taken from the
                 // wrong word or bit shows up.
                 const bool null = r == 0 ? c == 32 : c == 0;
                 EXPECT_EQ(t[c].SetNull, null) << c;
                 if (!null) {
                     EXPECT_EQ(value_as<int32_t>(t[c]), c + 1) << c;
                 }
             }
         },
         2},
        {"v3_bad_utf8.nrb",
         [](TestLayout &t) {
             t.add(SQL_INTEGER, 4);
             t.add(SQL_VARCHAR, 10, 0, CHARSET_UTF8);
         },
         [](TestLayout &t, int i) {
             EXPECT_EQ(value_as<int32_t>(t[0]), i + 1);
             // The length comes from ConvLen, and the invalid byte 0xFF must arrive unchanged,
             // neither refused nor replaced. The literal is split because the b would otherwise be
             // read as another hex digit of the escape.
             EXPECT_EQ(std::string(reinterpret_cast<char *>(t[1].ColData), static_cast<size_t>(t[1].ConvLen)),
                       i == 0 ? std::string("ok") : std::string("a\xff" "b"));
         },
         2},
        {"v1_basic.nrb", v12_columns, v12_row, 700},
        {"v2_basic.nrb", v12_columns, v12_row, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TestLayout t;
        c.columns(t);
        // Has to come after the last column is added, since it sizes the buffers the records are
        // decoded into.
        t.ready();
        open(ietest::fixture(c.file));
        ASSERT_EQ(ReadNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
        for (int i = 0; i < c.records; ++i) {
            ASSERT_EQ(ReadNRBRecord(h, t.l, &f), IMPEXP_SUCCESS) << i;
            c.check(t, i);
        }
        // The end of the file is a status of its own and queues no message, and the descriptor's
        // count agrees with the records handed out.
        EXPECT_EQ(ReadNRBRecord(h, t.l, &f), IMPEXP_NO_MORE_DATA);
        EXPECT_EQ(f.record_count, c.records);
        EXPECT_TRUE(take_messages(h).empty());
    }
}

// A file fails either at its header or at a record, and leaves exactly one message on the handle.
// The table matches the file in each case, so the damage is the only thing left to report.
TEST_F(NrbRead, DamagedFilesAreRefused)
{
    struct Case {
        const char *file;
        int header_message; // 0: the header is read
        int record_message; // the first failing record's message
    };
    const Case cases[] = {
        {"v3_bad_checksum.nrb", 0, 255}, // the first record block
        {"v3_truncated.nrb", 0, 264},    // cut inside the first record block
        {"v3_bit30.nrb", 256, 0},        // the version word's marks are for the server
        {"v5_compressed.nrb", 256, 0},
        {"v1_bad_checksum.nrb", 255, 0}, // its units are checked as a buffer arrives
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TestLayout t;
        // The second character of the name is the version digit: "v1_bad_checksum.nrb" needs the
        // five-column table, the others take the two-column one.
        if (c.file[1] == '1')
            v12_columns(t);
        else
            example_columns(t);
        t.ready();
        open(ietest::fixture(c.file));
        int16_t status = ReadNRBHeader(h, t.l, &f);
        if (c.header_message) {
            EXPECT_EQ(status, IMPEXP_ERROR);
            EXPECT_EQ(numbers(), std::vector<int>{c.header_message});
            continue;
        }
        ASSERT_EQ(status, IMPEXP_SUCCESS);
        int read = 0;
        // The loop also stops at a normal end of file, so the status after it is what tells a
        // refused file from one read through.
        while ((status = ReadNRBRecord(h, t.l, &f)) == IMPEXP_SUCCESS)
            ++read;
        EXPECT_EQ(status, IMPEXP_ERROR);
        EXPECT_EQ(numbers(), std::vector<int>{c.record_message});
        EXPECT_LT(read, 700);
    }
    // The texts name what failed.
    TestLayout t;
    example_columns(t);
    t.ready();
    open(ietest::fixture("v3_bit30.nrb"));
    ReadNRBHeader(h, t.l, &f);
    // 1073741827 is 0x40000003, version 3 with bit 30 set. The range check sees the whole word and
    // does not strip the mark first.
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{256, 4, "Version read is 1073741827, expected to be in range 1 to 3"}}));
    open(ietest::fixture("v3_truncated.nrb"));
    ASSERT_EQ(ReadNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    ReadNRBRecord(h, t.l, &f);
    const std::string path = ietest::fixture("v3_truncated.nrb");
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{264, 4, "Unexpected EOF occurred in NRB file " + path + " at offset 86"}}));
}

// Each case pairs a file with a table that disagrees with it, or a header that no table could
// match, and expects one message with its full text.
TEST_F(NrbRead, TheHeaderIsCheckedAgainstTheTable)
{
    struct Case {
        const char *what;
        std::string file; // a fixture name, or the bytes of a file
        std::function<void(TestLayout &)> columns;
        Msg message;
    };
    // Differs from v12_columns only in the CHAR, 4 instead of 3, and in that column's name. The
    // message gives the table's column name but the file's precision, 3.
    auto v12_wrong = [](TestLayout &t) {
        t.add(SQL_INTEGER, 4);
        t.add(SQL_CHAR, 4, 0, CHARSET_LATIN1, "NAME");
        t.add(SQL_VARCHAR, 12);
        t.add(SQL_SMALLINT, 2);
        t.add(SQL_DATE, 4);
    };
    // Four integers do not match the types in v1_basic.nrb either, yet the length message is the
    // one expected: the header's length is compared before its columns. The 108 and 92 bytes
    // differ by 16, the share of the one missing column.
    auto ints = [](int n) {
        return [n](TestLayout &t) {
            for (int i = 0; i < n; ++i)
                t.add(SQL_INTEGER, 4);
        };
    };
    // In a descriptor, type 5 serves both CHAR and VARCHAR, and the scale tells them apart: 1 for
    // CHAR, 0 for VARCHAR. That is why the UTF-8 case, with scale 1, is refused as a CHAR.
    const Case cases[] = {
        {"a column of another size", "v1_basic.nrb", v12_wrong,
         {259, 4, "Column 2 (NAME) in the table does not match the NRB specification, Type 5, Prec 3, Scale 1"}},
        {"a version 1 file of more columns", "v1_basic.nrb", ints(4),
         {257, 4,
          "Table indicates that header length should be 92 bytes\nHowever, the header length read was 108 bytes\n"
          "Probable cause: too few columns in the table"}},
        {"a version 3 file of more columns", "v3_33cols.nrb", ints(32),
         {922, 4, "NRB file has too many columns: got 33, expected 32."}},
        {"a version 3 file of fewer columns", "v3_33cols.nrb", ints(34),
         {923, 4, "NRB file has too few columns: got 33, expected 34."}},
        {"no column descriptors", "QV7 " + le(3) + block(1, le(1) + le(0)), ints(1),
         {919, 4, "NRB file has no column specification in the header block."}},
        {"a CHAR in UTF-8", header(descriptor(5, 4, 1, 1021)),
         [](TestLayout &t) { t.add(SQL_CHAR, 4); },
         {921, 4, "NRB file has a CHAR with a variable-width character set (UTF8)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        c.columns(t);
        t.ready();
        // Size alone would not do: the file without column descriptors is only 28 bytes long. The
        // search for ".nrb" is what marks it as contents and not a name.
        const bool named = c.file.size() < 40 && c.file.find(".nrb") != std::string::npos;
        TmpFile bytes(named ? "" : c.file);
        open(named ? ietest::fixture(c.file.c_str()) : bytes.path());
        EXPECT_EQ(ReadNRBHeader(h, t.l, &f), IMPEXP_ERROR);
        EXPECT_EQ(take_messages(h), std::vector<Msg>{c.message});
    }

    // A column left out of the load takes no descriptor; a UCS-2 VARCHAR
    // takes the descriptor's character set.
    TestLayout t;
    t.add(SQL_DATE, 4);
    // next() takes a slot without counting a table column, so the VARCHAR after it is t[2] but
    // column number 2, and the file's two descriptors go to t[0] and t[2]. The mark is set before
    // the next add(), which may grow the definitions.
    ConvDef &skipped = t.next();
    skipped.Excluded = 1;
    t.add(SQL_VARCHAR, 5, 0, CHARSET_LATIN1);
    t.ready();
    TmpFile file(header(descriptor(13, 10, 0) + descriptor(5, 5, 0, CHARSET_UCS2)));
    open(file.path());
    EXPECT_EQ(ReadNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    // The table said Latin-1. Reading the header changes the layout, and the records that follow
    // would be decoded in the file's set.
    EXPECT_EQ(t[2].ColCharset, CHARSET_UCS2);
    EXPECT_TRUE(take_messages(h).empty());
}

// Every file here has a valid header and valid block checksums, since block() computes them over
// whatever data it is given. What fails in the bad cases is therefore the check on the record
// itself.
TEST_F(NrbRead, RecordsAreDecodedSlotBySlot)
{
    // CHAR(3), SMALLINT, INTEGER, VARCHAR(4) twice and VARCHAR(4) empty.
    auto columns = [](TestLayout &t) {
        t.add(SQL_CHAR, 3);
        t.add(SQL_SMALLINT, 2);
        t.add(SQL_INTEGER, 4);
        t.add(SQL_VARCHAR, 4);
        t.add(SQL_VARCHAR, 4);
        t.add(SQL_VARCHAR, 4);
    };
    const std::string descriptors = descriptor(5, 3, 1, 1) + descriptor(9, 4, 1) + descriptor(8, 9, 1) +
                                    descriptor(5, 4, 0, 1) + descriptor(5, 4, 0, 1) + descriptor(5, 4, 0, 1);
    // flags 0-3, CHAR 4-6 and a blank, SMALLINT 8-9 and two zero bytes,
    // INTEGER 12, VARCHAR slots 16, 24, 32, data from 40.
    auto body = [](uint32_t flags, uint32_t first_offset, uint32_t second_offset, uint32_t length) {
        // Character data is stored back to front, and a VARCHAR's offset counts from its own slot:
        // 24 in the slot at 16 points to 40, and 18 in the slot at 24 points to 42. With no
        // trailing blanks the body is 44 bytes.
        return le(flags) + reversed("abc") + " " + le(0x0000FFFE).substr(0, 2) + std::string(2, '\0') + le(77) +
               le(first_offset) + le(2) + le(second_offset) + le(2) + le(0) + le(0) + reversed("xy") +
               reversed("zw") + std::string(length, ' ');
    };
    struct Case {
        const char *what;
        std::string file;
        int16_t status;
        Msg message;
    };
    // VARCHAR data must follow in column order without gaps. An offset of 22 in the slot at 24
    // gives 46, while the first value, two bytes from 40, ends at 42. The wrong lengths are
    // written by hand because records() would derive the right one; 40000 is refused before a
    // single byte is decoded, hence the count of 0.
    const Case cases[] = {
        {"values", header(descriptors) + records({body(0, 40 - 16, 42 - 24, 0)}), IMPEXP_SUCCESS, {}},
        {"a type 1 block and an empty record block before the records",
         header(descriptors) + block(1, le(7) + le(0)) + records({}) + records({body(0, 40 - 16, 42 - 24, 0)}),
         IMPEXP_SUCCESS, {}},
        {"VARCHAR data that is not where its slot says",
         header(descriptors) + records({body(0, 40 - 16, 46 - 24, 0)}), IMPEXP_ERROR,
         {918, 4, "Could not locate VARCHAR data in NRB block\nColumn 5 (C5), expected offset 46, current offset 42"}},
        {"a record length shorter than its slots",
         header(descriptors) + block(2, le(1) + le(40) + body(0, 24, 18, 0)), IMPEXP_ERROR,
         {916, 4, "Bad record size while reading a NRB record\nRecord size is 40, count of bytes is 44"}},
        {"a record longer than any the format has",
         header(descriptors) + block(2, le(1) + le(40000) + body(0, 24, 18, 0)), IMPEXP_ERROR,
         {916, 4, "Bad record size while reading a NRB record\nRecord size is 40000, count of bytes is 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        columns(t);
        t.ready();
        TmpFile file(c.file);
        open(file.path());
        ASSERT_EQ(ReadNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
        // The body built above leaves two zero bytes between the SMALLINT and the INTEGER at 12.
        // It only fits a layout that aligns the column this way, so a change there stops the test
        // here.
        ASSERT_EQ(t[1].Alignment, 4);
        EXPECT_EQ(ReadNRBRecord(h, t.l, &f), c.status);
        if (c.status != IMPEXP_SUCCESS) {
            EXPECT_EQ(take_messages(h), std::vector<Msg>{c.message});
            continue;
        }
        // Four bytes are compared, terminator included: the blank that fills the CHAR's slot in
        // the file must be replaced by a zero in the column.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(t[0].ColData), 4), std::string("abc\0", 4));
        EXPECT_EQ(value_as<int16_t>(t[1]), -2);
        EXPECT_EQ(value_as<int32_t>(t[2]), 77);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(t[3].ColData)), "xy");
        EXPECT_EQ(std::string(reinterpret_cast<char *>(t[4].ColData)), "zw");
        // A length of 0 with no null flag is an empty string, not a null.
        EXPECT_EQ(t[5].ConvLen, 0);
        EXPECT_EQ(t[5].SetNull, 0);
        EXPECT_EQ(ReadNRBRecord(h, t.l, &f), IMPEXP_NO_MORE_DATA);
        EXPECT_TRUE(take_messages(h).empty());
    }
}

// The flags, the INTEGER and the VARCHAR's slot take 16 bytes, and 32752 of data bring the body to
// 32768, or 32772 with its length word. The slot is at 8 and the data at 16, hence the offset of
// 8.
TEST_F(NrbRead, TheLargestRecordOfTheFormatIsRead)
{
    TestLayout t;
    t.add(SQL_INTEGER, 4);
    t.add(SQL_VARCHAR, 32752);
    t.ready();
    const std::string data(32752, 'q');
    const std::string body = le(0) + le(5) + le(8) + le(32752) + data;
    ASSERT_EQ(body.size() + 4, 32772u);
    TmpFile file(header(descriptor(8, 9, 1) + descriptor(5, 32752, 0, 1)) + records({body}));
    open(file.path());
    ASSERT_EQ(ReadNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(ReadNRBRecord(h, t.l, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(t[1].ConvLen, 32752);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t[1].ColData)), data);
    EXPECT_TRUE(take_messages(h).empty());
}

// ---- direct-load chunks -------------------------------------------------------------------

class NrbChunks : public NrbRead {
protected:
    // The buffer is attached after open(), which begins by closing the descriptor. Its size is
    // what each test varies, as it decides how many units or blocks go into one chunk.
    void load(const std::string &path, int32_t size)
    {
        open(path);
        f.buffer = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(size)));
        f.buffer_size = size;
    }
    // Only the first fill bytes belong to the chunk. The length is passed because the bytes are
    // binary and contain zeros.
    std::string chunk() const { return std::string(reinterpret_cast<char *>(f.buffer), static_cast<size_t>(f.fill)); }
};

// Chunks are read until the file ends and compared with the file's own 8192-byte units, then the
// parts after each checksum word are added up to show that nothing was lost or sent twice.
TEST_F(NrbChunks, VersionOneTravelsAsHugeBlocksOfItsUnits)
{
    const std::string file = ietest::read_bytes(ietest::fixture("v1_basic.nrb"));
    load(ietest::fixture("v1_basic.nrb"), 8192);
    std::string data;
    for (int n = 0;; ++n) {
        int16_t status = ReadNRBChunk(h, &f);
        if (status == IMPEXP_NO_MORE_DATA)
            break;
        ASSERT_EQ(status, IMPEXP_SUCCESS) << n;
        // For a version 1 file a chunk gives -1 in place of a record count.
        EXPECT_EQ(f.chunk_records, -1);
        // The checksum is a separate step after the read. It takes the chunk's length in 32-bit
        // words and fills the first word with the XOR of the rest.
        SetNRBChunkChecksum(f.buffer, f.fill / 4);
        const std::string c = chunk();
        EXPECT_EQ(ietest::word_of(c, 0), ietest::xor_words(c, 4, c.size())) << n;
        // An 8192-byte buffer holds one unit: the chunk is that unit, its
        // version word marked for the server.
        std::string unit = file.substr(static_cast<size_t>(n) * 8192, 8192);
        if (n == 0) {
            EXPECT_EQ(ietest::word_of(c, 4), 0x80000001u);
            // The checksum is an XOR, so setting one bit of the version word flips that same bit
            // of the sum and no other.
            EXPECT_EQ(ietest::word_of(c, 0), ietest::word_of(unit, 0) ^ 0x80000000u);
            unit.replace(4, 4, le(0x80000001u));
        }
        EXPECT_TRUE(c.substr(4) == unit.substr(4)) << n;
        data += c.substr(4);
    }
    // Each unit loses its 4-byte checksum, and a short last unit counts as a whole one: a file of
    // 20000 bytes would have 3 units and leave 19988.
    EXPECT_EQ(data.size(), file.size() - (file.size() + 8191) / 8192 * 4);
    EXPECT_TRUE(take_messages(h).empty());

    load(ietest::fixture("v1_bad_checksum.nrb"), 8192);
    int16_t status;
    // Chunks before the damaged unit may be handed out; the failure comes from the chunk that
    // contains it.
    while ((status = ReadNRBChunk(h, &f)) == IMPEXP_SUCCESS) {
    }
    EXPECT_EQ(status, IMPEXP_ERROR);
    EXPECT_EQ(numbers(), std::vector<int>{255});
}

TEST_F(NrbChunks, VersionThreeTravelsInWholeBlocks)
{
    // The header alone, then the record blocks that fit.
    load(ietest::fixture("v3_alltypes.nrb"), 65536);
    const std::string file = ietest::read_bytes(ietest::fixture("v3_alltypes.nrb"));
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(f.chunk_records, 0);
    // The magic and version take 8 bytes, the block's type and length words 8 more. The length at
    // offset 12 covers the checksum and the data but not the padding, so it is rounded up to a
    // multiple of 4: a length of 32 ends the header at 48.
    const size_t header_end = 8 + 8 + ((ietest::word_of(file, 12) + 3) & ~3u);
    EXPECT_TRUE(chunk() == file.substr(0, header_end));
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(f.chunk_records, 3);
    // With room to spare in the buffer, all remaining blocks travel in one chunk, byte for byte as
    // in the file.
    EXPECT_TRUE(chunk() == file.substr(header_end));
    EXPECT_EQ(ReadNRBChunk(h, &f), IMPEXP_NO_MORE_DATA);

    // A block that does not fit the rest of the buffer waits for the next
    // chunk; one larger than the whole buffer stops the load.
    const std::string text(1000, 't');
    const std::string record_block = records({le(0) + le(4) + le(1000) + text});
    const int32_t block_size = static_cast<int32_t>(record_block.size());
    TmpFile two(header(descriptor(5, 1000, 0, 1)) + record_block + record_block);
    // A record block is 1032 bytes here and the buffer 1040, so 8 bytes are left after the first
    // and the second has to wait. The 48-byte header goes out in a chunk of its own before them.
    load(two.path(), block_size + 8);
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS) << i;
        EXPECT_EQ(f.fill, block_size) << i;
        EXPECT_EQ(f.chunk_records, 1) << i;
    }
    EXPECT_EQ(ReadNRBChunk(h, &f), IMPEXP_NO_MORE_DATA);
    // At 200 bytes the header still fits, so the error comes only with the second chunk, when the
    // 1032-byte block could never fit even an empty buffer.
    load(two.path(), 200);
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(ReadNRBChunk(h, &f), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{924, 4, "NRB file has a block that is too large."}}));

    // A wrong magic is not looked at; a zero type word ends the file; the
    // version word's marks are the library's own to set.
    const std::string example = ietest::read_bytes(ietest::fixture("v3_example.nrb"));
    // The chunk is expected to begin with the right magic whatever the file has there. After the
    // zero word "trailing" must be neither sent nor reported as a damaged block.
    TmpFile odd("XXXX" + example.substr(4) + le(0) + "trailing");
    load(odd.path(), 4096);
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(chunk().substr(0, 4), "QV7 ");
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(f.chunk_records, 1);
    EXPECT_EQ(ReadNRBChunk(h, &f), IMPEXP_NO_MORE_DATA);
    // The same word as in v3_bit30.nrb, but the chunk reader reports it with its own message, 253,
    // and prints the version in hex.
    TmpFile marked("QV7 " + le(0x40000003u) + example.substr(8));
    load(marked.path(), 4096);
    EXPECT_EQ(ReadNRBChunk(h, &f), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{253, 4,
                                                   "File " + std::string(marked.path()) +
                                                       " does not appear to be a NRB file\nNRB version number "
                                                       "40000003 is out of range"}}));
    TmpFile no_verify(example);
    load(no_verify.path(), 4096);
    // Set before the first chunk, since that is the one carrying the version word. Version 3 then
    // leaves with bit 30 set, as 0x40000003, the very value refused when it comes from a file.
    f.no_verify = 1;
    ASSERT_EQ(ReadNRBChunk(h, &f), IMPEXP_SUCCESS);
    EXPECT_EQ(ietest::word_of(chunk(), 4), 0x40000003u);
}

} // namespace
