// Data files without a server: opening descriptors, companion names,
// positioning an input, the checksum, rejected records, and the import
// steps that convert a text file into a local NRB file or wrap a raw one.
#include "libs/ie/iediag.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/textreader.h"

#include "nrb_test_util.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;
using ietest::TestLayout;
using ietest::TmpFile;

// Gives each test a live handle and one descriptor, both released in TearDown even when an
// assertion ends the test early. A test that opens f itself may leave the closing to the fixture.
class DataFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = ietest::make_handle(OP_IMP_CONV);
        // The descriptor has no initialiser of its own, and TearDown closes it even in tests that
        // never open it, so it has to be set up here.
        InitFileDesc(&f);
    }
    void TearDown() override
    {
        // The descriptor goes first, while the handle it was opened with still exists.
        CloseFileDesc(&f);
        ietest::close_handle(h);
    }
    ImpExpHandle *h = nullptr;
    FileDesc f;
};

TEST_F(DataFile, OpeningDescriptors)
{
    const std::string dir = qvtest::make_scratch_folder("iedf");
    const std::string empty = dir + "/empty", full = dir + "/full";
    // Opening for writing and closing at once leaves an existing file of zero bytes, which
    // FILE_CREATE_NEW accepts, whereas it refuses the one-byte file below.
    fclose(fopen(empty.c_str(), "w"));
    FILE *one = fopen(full.c_str(), "w");
    fputc('x', one);
    fclose(one);
    struct Case {
        std::string name;
        uint8_t mode;
        int16_t status;
        const char *stored; // the descriptor's name, for a success
        uint8_t named;
        std::vector<Msg> messages;
    };
    // A name of "-" is stored as "stdin" for reading but stays "-" for writing. An empty name is
    // accepted for writing, while for reading it is tried as a file and fails, which leaves two
    // spaces in the message. Mode 0x10 is reported in decimal, as 16.
    const Case cases[] = {
        {"-", FILE_READ, 0, "stdin", 0, {}},
        {"", FILE_WRITE, 0, "", 0, {}},
        {"-", FILE_WRITE, 0, "-", 0, {}},
        {"", FILE_READ, -4, nullptr, 0, {{242, 4, "Data file  could not be opened for reading: No such file or directory"}}},
        {empty, FILE_WRITE | FILE_CREATE_NEW, 0, empty.c_str(), 1, {}},
        {full, FILE_WRITE | FILE_CREATE_NEW, -4, nullptr, 0, {{240, 4, "File " + full + " exists but is not empty"}}},
        {full, FILE_WRITE | FILE_APPEND, 0, full.c_str(), 1, {}},
        {dir, FILE_READ, -4, nullptr, 0,
         {{222, 4, "File '" + dir + "' is a directory, so cannot be used as requested"}}},
        {empty, 0x10, -4, nullptr, 0, {{909, 4, "Bad File Open Mode 16 for file " + empty}}},
        {dir + "/no/such", FILE_WRITE, -4, nullptr, 0,
         {{242, 4, "Data file " + dir + "/no/such could not be opened for writing: No such file or directory"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + " mode " + std::to_string(c.mode));
        // The same descriptor is used for every case, so it must be usable again after the
        // CloseFileDesc at the end of the loop body, also when the opening failed.
        EXPECT_EQ(SetupFileDesc(h, &f, c.name.c_str(), c.mode, nullptr), c.status);
        EXPECT_EQ(take_messages(h), c.messages);
        if (c.status == IMPEXP_SUCCESS) {
            EXPECT_STREQ(f.name, c.stored);
            EXPECT_EQ(f.named_file, c.named);
            EXPECT_NE(f.stream, nullptr);
            // A newly opened descriptor has no block under way, which is marked by -1 because 0 is
            // a valid file position.
            EXPECT_EQ(f.nrb3_block_start, -1);
            EXPECT_NE(f.out_buffer, nullptr);
        }
        CloseFileDesc(&f);
    }
    // The file that was opened for appending kept its byte.
    EXPECT_EQ(ietest::read_bytes(full), "x");
    // Both files have to go before rmdir, which removes only an empty directory.
    unlink(empty.c_str());
    unlink(full.c_str());
    rmdir(dir.c_str());
}

TEST_F(DataFile, SiblingNames)
{
    // Only a dot in the last path component starts an extension, so the one in v1.2 is left alone
    // and ".nrb" is appended to orders. Backslashes separate components as slashes do. Of several
    // extensions just the last is replaced: archive.tar.gz becomes archive.tar.err.
    const struct {
        const char *source;
        const char *extension;
        const char *name; // null: refused
    } cases[] = {
        {"data.csv", "nrb", "data.nrb"},
        {"data", "nrb", "data.nrb"},
        {"archive.tar.gz", "err", "archive.tar.err"},
        {"/data/v1.2/orders", "nrb", "/data/v1.2/orders.nrb"},
        {"c:\\data\\v1.2\\orders", "err", "c:\\data\\v1.2\\orders.err"},
        {"data.nrb", "nrb", nullptr},
    };
    for (const auto &c : cases) {
        // The call hands over an allocated name, which the caller releases with IeFree. Starting
        // from null keeps the pointer defined for the refused case, which reaches IeFree as well.
        char *name = nullptr;
        int16_t status = MakeSiblingFileName(h, c.source, &name, c.extension);
        if (c.name) {
            EXPECT_EQ(status, IMPEXP_SUCCESS) << c.source;
            EXPECT_STREQ(name, c.name);
            EXPECT_TRUE(take_messages(h).empty());
        } else {
            EXPECT_EQ(status, IMPEXP_ERROR) << c.source;
            // The text can be fixed because the table has a single refused name.
            EXPECT_EQ(take_messages(h),
                      (std::vector<Msg>{{241, 4, "Unable to create file data.nrb\nData file already has '.nrb' extension"}}));
        }
        IeFree(name);
    }
}

TEST_F(DataFile, ChecksumAndBuffers)
{
    // The first four bytes form the little-endian word 1 and the leftover byte counts as the word
    // 2, which together give 3. The length therefore need not be a multiple of four.
    const unsigned char five[] = {1, 0, 0, 0, 2};
    EXPECT_EQ(BlockChecksum(five, 5), 3u);
    EXPECT_EQ(BlockChecksum(five, 0), 0u);
    unsigned char *buffer = nullptr;
    int32_t size = 0;
    ASSERT_EQ(AllocOutputBuffer(h, &buffer, 2, &size), IMPEXP_SUCCESS);
    // The third argument counts units of 524288 bytes, so 2 gives 1048576.
    EXPECT_EQ(size, 2 * 524288);
    EXPECT_EQ(buffer[size], 0); // one byte beyond the size reported
    IeFree(buffer);
    EXPECT_EQ(MaxNrbVersion(nullptr), 2);
}

// A reader over text, with the handle's job block.
struct Positioned {
    ImportParams params = {};
    TextReader *reader = nullptr;
    // The destructor closes the reader even when an ASSERT leaves the loop body early. It also
    // runs when opening failed and the reader is still null.
    ~Positioned() { TextReaderClose(reader); }
};

TEST_F(DataFile, PositioningTheInput)
{
    std::string csv;
    for (int i = 1; i <= 20; ++i)
        csv += "row" + std::to_string(i) + ",value " + std::to_string(i) + "\n";
    std::string udf;
    for (int i = 1; i <= 20; ++i) {
        char line[32];
        // Padding to 26 characters plus the newline makes each record 27 bytes, so the start of
        // any record can be worked out from its number.
        snprintf(line, sizeof line, "%-26d\n", i);
        udf += line;
    }
    ASSERT_EQ(udf.size(), 20u * 27u);
    TmpFile csv_file(csv), udf_file(udf);
    h->conv.settings.IgnoreWarnings = 0;
    struct Case {
        const char *what;
        const TmpFile *file;
        uint8_t type;
        int32_t record_size;
        int32_t start_record;
        int64_t start_byte;
        int32_t skip_lines;
        int16_t status;
        int64_t offset;  // of the reader afterwards
        int64_t records; // counted as read
        std::vector<int> messages;
    };
    // Record 11 of the fixed-width file starts at (11 - 1) * 27 = 270, while in the delimited file
    // ten records have to be passed to find it. With a start byte, the start record only sets the
    // count: byte 100 and record 5 give 4 records counted and no lines passed. Skipped lines are
    // not counted as records.
    const Case cases[] = {
        {"a start record in a fixed-width file", &udf_file, FILE_UDF, 27, 11, 0, 0, 0, 270, 10, {}},
        {"a start record in a delimited file", &csv_file, FILE_CSV, 0, 11, 0, 0, 0, 0, 10, {}},
        {"a start byte with a start record", &csv_file, FILE_CSV, 0, 5, 100, 0, 0, 100, 4, {}},
        {"a start byte alone", &csv_file, FILE_CSV, 0, 0, 100, 0, -2, 100, 0, {505}},
        {"lines to skip", &csv_file, FILE_CSV, 0, 0, 0, 3, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Positioned p;
        p.params.start_record = c.start_record;
        p.params.start_byte = c.start_byte;
        p.params.skip_lines = c.skip_lines;
        TextReaderOptions options;
        TextReaderDefaultOptions(&options);
        p.reader = TextReaderOpen(h, c.file->path(), nullptr, &options);
        ASSERT_NE(p.reader, nullptr);
        // The layout is declared inside the loop, so no column or file type carries over from the
        // case before.
        TestLayout t;
        t.l->file_type = c.type;
        EXPECT_EQ(PositionInput(h, t.l, &p.params, c.type, c.record_size, p.reader), c.status);
        std::vector<int> got;
        for (const Msg &m : take_messages(h))
            got.push_back(m.number);
        EXPECT_EQ(got, c.messages);
        EXPECT_EQ(p.reader->record_count, c.records);
        // An offset of 0 in the table means that the position is not compared, as in the delimited
        // cases without a start byte.
        if (c.offset) {
            EXPECT_EQ(TextReaderByteOffset(p.reader), c.offset);
        }
        // The next record read is the one asked for.
        ASSERT_GT(TextReaderReadRecord(p.reader), 0);
        int32_t length = 0;
        const uint32_t *text = TextReaderFieldText(p.reader, 0, &length);
        // The reader returns code points, which are narrowed to char here. That loses nothing
        // because the inputs are plain ASCII.
        std::string first(text, text + length);
        if (c.type == FILE_UDF) {
            EXPECT_EQ(first.substr(0, 2), "11");
        } else if (c.start_byte == 0) {
            EXPECT_EQ(first, c.skip_lines ? "row4" : "row11");
        } else {
            // A start byte need not fall on the start of a record. The first seven lines take 13
            // bytes each, so byte 100 is the tenth character of the line for row8 and the first
            // field read is "e 8".
            EXPECT_EQ(first, csv.substr(100, csv.find_first_of(",\n", 100) - 100));
        }
    }
}

TEST_F(DataFile, TheStartByteOfAStream)
{
    TmpFile file("0123456789abcdef");
    ImportParams params = {};
    params.start_byte = 10;
    // A start record given along with the byte sets the count to 3 - 1 = 2 and avoids the warning
    // seen further down.
    params.start_record = 3;
    ASSERT_EQ(SetupFileDesc(h, &f, file.path(), FILE_READ, nullptr), IMPEXP_SUCCESS);
    EXPECT_EQ(SetFilePosition(h, &params, &f), IMPEXP_SUCCESS);
    // Byte offsets count from 0, so offset 10 of the sixteen digits is 'a'.
    EXPECT_EQ(fgetc(f.stream), 'a');
    EXPECT_EQ(f.record_count, 2);
    EXPECT_EQ(f.byte_count, 10);
    // A stream that cannot seek is read up to the byte.
    f.named_file = 0;
    // The fgetc above left the stream at byte 11. Reading forward ten bytes must begin at the
    // start to end on 'a' again.
    rewind(f.stream);
    // Without a start record the true line number at the byte is unknown, hence warning 505.
    params.start_record = 0;
    EXPECT_EQ(SetFilePosition(h, &params, &f), IMPEXP_WARNING);
    EXPECT_EQ(fgetc(f.stream), 'a');
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{505, 2, "Skipping to byte offset 10. Line numbers will be counted from this point."}}));
    // Restored so that the fixture closes the descriptor as the named file it really is.
    f.named_file = 1;
}

TEST_F(DataFile, RejectedRecordsAreWrittenAndTheListEmptied)
{
    RejectedRecordList list;
    RejectedListInit(&list);
    // The arguments after the list are the record number, its byte offset, the text and the
    // length; number and offset come back in the failure message below.
    RejectedListAppend(&list, 3, 40, "bad,1\n", 6);
    RejectedListAppend(&list, 7, 90, "bad,2", 5);
    TmpFile out("");
    FILE *rejected = fopen(out.path(), "wb");
    // The result is the number of records written. The second text has no newline, and one is
    // added so that the records stay on separate lines.
    EXPECT_EQ(WriteBadRecordChunks(h, rejected, &list), 2);
    fclose(rejected);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(ietest::read_bytes(out.path()), "bad,1\nbad,2\n");

    RejectedListAppend(&list, 7, 90, "bad,2\n", 6);
    // A stream opened for reading makes the write fail. The record is then dropped from the list
    // all the same and not kept for another attempt.
    FILE *read_only = fopen(out.path(), "rb");
    EXPECT_EQ(WriteBadRecordChunks(h, read_only, &list), 0);
    fclose(read_only);
    EXPECT_EQ(list.count, 0);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // What follows the prefix is the system's own error text, which varies.
    EXPECT_EQ(got[0].text.rfind("Couldn't write bad record starting at offset 90 which is record number 7: ", 0), 0u)
        << got[0].text;
}

// ---- the import steps -------------------------------------------------------------------------

class ConvertStep : public DataFile {
protected:
    // Puts the handle into the state ImportTextToNrbStep expects: a layout of an integer and a
    // text column, an open reader, and an output that already carries its header. A failed ASSERT
    // in here returns from this helper only and does not stop the calling test.
    void start(const std::string &csv, int64_t error_limit)
    {
        input = std::make_unique<TmpFile>(csv);
        output = std::make_unique<TmpFile>("");
        rejected = std::make_unique<TmpFile>("");
        layout.add(SQL_INTEGER, 4, 0, 0, "N", false);
        layout.add(SQL_VARCHAR, 10, 0, CHARSET_LATIN1, "V");
        // The layout is made ready after both columns are added and before the handle or the
        // header writer uses it.
        layout.ready(FILE_CSV);
        layout.l->nrb_version = 3;
        ConvImportState &c = h->conv;
        // The handle only borrows the layout, which is a member of the fixture; TearDown takes the
        // pointer back.
        c.layout = layout.l;
        c.error_limit = error_limit;
        c.record_limit = -1;
        TextReaderOptions options;
        TextReaderDefaultOptions(&options);
        c.reader = TextReaderOpen(h, input->path(), nullptr, &options);
        ASSERT_NE(c.reader, nullptr);
        // The output exists already as an empty temporary file, so it is opened for replacement.
        // The writer is then set up on the open descriptor, and the header goes out before any
        // row.
        ASSERT_EQ(SetupFileDesc(h, &c.nrb, output->path(), FILE_WRITE | FILE_REPLACE, nullptr), IMPEXP_SUCCESS);
        ASSERT_EQ(InitNRBWriter(h, &c.nrb, 8192), IMPEXP_SUCCESS);
        ASSERT_EQ(WriteNRBHeader(h, layout.l, &c.nrb), IMPEXP_SUCCESS);
        c.rejected_file = fopen(rejected->path(), "wb");
    }
    void TearDown() override
    {
        // The handle closes its reader; the layout is the test's own.
        h->conv.layout = nullptr;
        // This comes last because it closes the handle, which must no longer point to the layout
        // by then.
        DataFile::TearDown();
    }
    // The rows of the NRB file written: N and V of each.
    std::vector<std::string> rows_written()
    {
        // The file is read through a second descriptor, which would not see bytes still held in
        // the writer's stream buffer.
        fflush(h->conv.nrb.stream);
        // A separate layout receives the rows, so the column buffers used for the conversion are
        // left alone. Its columns must match those added in start().
        TestLayout t;
        t.add(SQL_INTEGER, 4);
        t.add(SQL_VARCHAR, 10);
        t.ready();
        FileDesc in;
        InitFileDesc(&in);
        std::vector<std::string> out;
        EXPECT_EQ(SetupFileDesc(h, &in, output->path(), FILE_READ, nullptr), IMPEXP_SUCCESS);
        EXPECT_EQ(ReadNRBHeader(h, t.l, &in), IMPEXP_SUCCESS);
        // The loop stops at any result other than success, so a damaged block shows up as missing
        // rows in the comparison.
        while (ReadNRBRecord(h, t.l, &in) == IMPEXP_SUCCESS)
            out.push_back(std::to_string(ietest::value_as<int32_t>(t[0])) + ":" +
                          std::string(reinterpret_cast<char *>(t[1].ColData)));
        CloseFileDesc(&in);
        return out;
    }
    TestLayout layout;
    // Held by pointer because the files are created in start(), once the input text is known.
    std::unique_ptr<TmpFile> input, output, rejected;
};

TEST_F(ConvertStep, TextBecomesALocalNrbFile)
{
    start("1,one\n2,two\nx,bad\n3,three\n", 10);
    int64_t records = 0;
    // A step handles at most the given number of input records, here the first two of four.
    EXPECT_EQ(ImportTextToNrbStep(h, 2, &records), IMPEXP_SUCCESS);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(h->state, HANDLE_RUNNING);
    EXPECT_EQ(ImportTextToNrbStep(h, 100, &records), IMPEXP_NO_MORE_DATA);
    // The count is for this step alone and includes the rejected record: "x,bad" and "3,three"
    // make 2, of which one was loaded.
    EXPECT_EQ(records, 2);
    EXPECT_EQ(h->step_loaded, 1);
    EXPECT_EQ(h->error_records, 1);
    EXPECT_EQ(h->state, HANDLE_EXHAUSTED);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 332);
    // Closing flushes the rejected record to disk before it is read back. The pointer is cleared
    // so that the handle is not left with a closed stream.
    fclose(h->conv.rejected_file);
    h->conv.rejected_file = nullptr;
    EXPECT_EQ(ietest::read_bytes(rejected->path()), "x,bad\n");
    EXPECT_EQ(rows_written(), (std::vector<std::string>{"1:one", "2:two", "3:three"}));
}

TEST_F(ConvertStep, TheErrorLimitStopsTheConversionWithAFinishedFile)
{
    // The limit is reached by the third bad record, "z,bad", which is the fifth line. The last
    // line is never read, although it is valid.
    start("1,one\nx,bad\n2,two\ny,bad\nz,bad\n3,three\n", 3);
    int64_t records = 0;
    EXPECT_EQ(ImportTextToNrbStep(h, 100, &records), IMPEXP_ERROR);
    EXPECT_EQ(records, 5);
    EXPECT_EQ(h->error_records, 3);
    std::vector<Msg> got = take_messages(h);
    // One message for each of the three bad records, then the one that reports the limit.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], (Msg{400, 4, "Processing halted - limit of 3 errors has been exceeded"}));
    EXPECT_EQ(h->state, HANDLE_EXHAUSTED);
    // What was converted before the limit is in a complete file.
    EXPECT_EQ(rows_written(), (std::vector<std::string>{"1:one", "2:two"}));
}

TEST_F(DataFile, RawDataIsWrappedIntoImportBlocks)
{
    std::string raw;
    for (int i = 0; i < 40000; ++i)
        raw += "line " + std::to_string(i) + "\n";
    ASSERT_GT(raw.size(), static_cast<size_t>(RAW_WRAP_BUFFER));
    TmpFile input(raw), output("");
    // The handle was made for a conversion, so after the change of kind the wrap descriptor is
    // initialised by hand.
    h->kind = OP_IMP_WRAP;
    InitFileDesc(&h->wrap.nrb);
    h->wrap.input = fopen(input.path(), "rb");
    ASSERT_EQ(SetupFileDesc(h, &h->wrap.nrb, output.path(), FILE_WRITE, nullptr), IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBImportHeader(h, &h->wrap.nrb, "UTF-8", false), IMPEXP_SUCCESS);
    int64_t bytes = 0, total = 0;
    int16_t status;
    int steps = 0;
    // Each step reports only its own bytes. The call that ends the loop adds none, and the two
    // successful steps alone account for the whole input.
    while ((status = ImportRawWrapStep(h, &bytes)) == IMPEXP_SUCCESS) {
        total += bytes;
        ++steps;
    }
    EXPECT_EQ(status, IMPEXP_NO_MORE_DATA);
    EXPECT_EQ(total, static_cast<int64_t>(raw.size()));
    EXPECT_EQ(steps, 2);
    fclose(h->wrap.input);
    h->wrap.input = nullptr;
    // The descriptor is closed before the file is read, so that buffered output is on disk.
    CloseFileDesc(&h->wrap.nrb);
    // The blocks after the header carry the input in order.
    const std::string file = ietest::read_bytes(output.path());
    // Passes the first 8 bytes and the 8-byte head of the header block, whose length is the word
    // at offset 12. Adding 3 and clearing the low two bits rounds the length up to a multiple of
    // 4, so 5 becomes 8.
    size_t at = 8 + 8 + ((ietest::word_of(file, 12) + 3) & ~3u);
    std::string carried;
    while (at < file.size()) {
        EXPECT_EQ(ietest::word_of(file, at), static_cast<uint32_t>(NRB_IMPORT_DATA_BLOCK));
        const uint32_t length = ietest::word_of(file, at + 4);
        // The length counts the checksum word as well. The checksum is at offset 8 of the block
        // and the data runs from offset 12 to 8 + length, which is why length - 4 bytes are
        // carried.
        EXPECT_EQ(ietest::word_of(file, at + 8), ietest::xor_words(file, at + 12, at + 8 + length));
        carried += file.substr(at + 12, length - 4);
        // Blocks start on multiples of 4, so padding after the data is passed over although the
        // length does not include it.
        at += 8 + ((length + 3) & ~3u);
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, which are over
    // 400000 bytes long.
    EXPECT_TRUE(carried == raw);
}

} // namespace
