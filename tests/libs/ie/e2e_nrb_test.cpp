// NRB data and text samples against qvtestserver: the server's export
// stream decoded record by record, NRB files loaded directly in chunks (and
// converted for a server at version 2), rows written straight to the
// server in both versions, the server-converted load with its rejected
// records, and tables created from a sample of their data file.
#include "libs/ie/createtable.h"
#include "libs/ie/datafile.h"
#include "libs/ie/iecharsettranslate.h"
#include "libs/ie/iediag.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/tablestate.h"
#include "libs/ie/textreader.h"

#include "e2e_server.h"
#include "nrb_test_util.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

namespace {

using ietest::connect;
using ietest::count_of;
using ietest::has;
using ietest::joined;
using ietest::Msg;
using ietest::Plain;
using ietest::Server;
using ietest::take_messages;
using ietest::TmpFile;

// The layout of a table or query as an export or import builds it.
RecordLayout *layout_of(ImpExpHandle *h, const char *table)
{
    RecordLayout *layout = NewRecordLayout(h);
    layout->optimise_setup = 1;
    EXPECT_EQ(BuildConvDefs(h, layout, "CSV", "", table, -1), IMPEXP_SUCCESS) << table;
    return layout;
}

// A decoded row as text: NULL, characters (single-byte and UCS-2 shown as
// their low bytes), numbers as stored.
std::string row_text(RecordLayout *layout)
{
    std::string out;
    for (int32_t i = 0; i < layout->def_count; ++i) {
        const ConvDef &d = layout->defs[i];
        // Definitions without a column number are left out, so the text shows table columns only.
        if (d.ColNo == 0)
            continue;
        // The separator is added only once there is text before it, so the first column has to
        // yield some; the tables read here start with an integer.
        if (!out.empty())
            out += "|";
        // NULL is decided by the flag alone and the data is not looked at. This keeps it apart
        // from an empty string, which adds nothing between its separators.
        if (d.SetNull) {
            out += "NULL";
            continue;
        }
        const unsigned char *v = d.ColData;
        switch (d.ColType) {
        case SQL_CHAR:
        case SQL_VARCHAR: {
            const int32_t width = ConvDefCharWidth(&d) > 1 ? ConvDefCharWidth(&d) : 1;
            // CHAR always fills its declared width, padding included, while VARCHAR goes by the
            // length of this row in bytes. For 'caf' in UCS-2 the width is 2 and the length 6, so
            // the loop takes bytes 1, 3 and 5.
            const int32_t n = d.ColType == SQL_CHAR ? d.ColPrec * width : d.ConvLen;
            for (int32_t k = width - 1; k < n; k += width)
                out.push_back(static_cast<char>(v[k])); // big-endian units: the low byte last
            break;
        }
        case SQL_INTEGER:
        case SQL_DATE:
            // A date is shown as its stored day number: 0001-01-01 is 1 and 2000-01-01 is 730120.
            out += std::to_string(ietest::value_as<int32_t>(d));
            break;
        case SQL_SMALLINT:
            out += std::to_string(ietest::value_as<int16_t>(d));
            break;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            // Up to 9 digits the value is read as 32 bits, beyond that as 64. The scale is not
            // applied, so 12.5 in a DECIMAL(7,2) shows as 1250 and -0.05 as -5.
            out += d.ColPrec > 9 ? std::to_string(ietest::value_as<int64_t>(d))
                                 : std::to_string(ietest::value_as<int32_t>(d));
            break;
        case SQL_DOUBLE:
        case SQL_FLOAT: {
            char text[32];
            snprintf(text, sizeof text, "%g", ietest::value_as<double>(d));
            out += text;
            break;
        }
        default:
            // A type without a case shows as a question mark, so a comparison fails visibly
            // instead of losing a column.
            out += "?";
            break;
        }
    }
    return out;
}

TEST(NrbServer, TheExportStreamIsDecoded)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table XT (A INTEGER, B CHAR(4), C VARCHAR(10), D DECIMAL(7,2), E DATE, F SMALLINT, "
                     "G DOUBLE PRECISION, U VARCHAR(6) CHARACTER SET UCS2)",
                     "insert into XT values (1, 'ab', 'hello', 12.5, date '2000-01-01', -7, 0.25, 'caf'), "
                     "(2, NULL, '', -0.05, NULL, 32767, -1e10, NULL), "
                     "(3, 'wxyz', NULL, 0, date '0001-01-01', 0, 0, '')"}),
              "");
    ImpExpHandle *h = connect(OP_EXP_UNLOAD_CONV, s);
    RecordLayout *layout = layout_of(h, "xt");
    ASSERT_EQ(SetUpDirectExport(h, "xt"), IMPEXP_SUCCESS);
    FileDesc in;
    InitFileDesc(&in);
    // The descriptor was given no file, so header and records come from the export set up on the
    // handle. The header has to be read first: it settles the version and the character sets that
    // decoding the records relies on.
    ASSERT_EQ(ReadNRBHeader(h, layout, &in), IMPEXP_SUCCESS);
    EXPECT_EQ(layout->nrb_version, 3);
    EXPECT_EQ(layout->defs[7].ColCharset, CHARSET_UCS2);
    std::vector<std::string> rows;
    int16_t status;
    while ((status = ReadNRBRecord(h, layout, &in)) == IMPEXP_SUCCESS)
        rows.push_back(row_text(layout));
    // The loop ends on any status but success, so this check is what separates the regular end of
    // the data from a broken stream.
    EXPECT_EQ(status, IMPEXP_NO_MORE_DATA);
    EXPECT_TRUE(take_messages(h).empty());
    // The three rows cover a padded CHAR, an empty VARCHAR beside a NULL one, negative values and
    // the largest SMALLINT.
    EXPECT_EQ(rows, (std::vector<std::string>{"1|ab  |hello|1250|730120|-7|0.25|caf",
                                              "2|NULL||-5|NULL|32767|-1e+10|NULL", "3|wxyz|NULL|0|1|0|0|"}));
    EXPECT_EQ(in.record_count, 3);
    CloseFileDesc(&in);
    FreeRecordLayout(layout);
    ietest::close_handle(h);
    // The server is shared with other tests, so the table has to go. The handle is closed first,
    // which ends its transaction on the table.
    EXPECT_EQ(p.run({"drop table XT"}), "");
}

TEST(NrbServer, AnExportBlockLargerThanTheFetchBufferIsDecoded)
{
    // The server closes its blocks only once they pass 600000 bytes.
    Server s({"--export-row-bytes", "600000"});
    ASSERT_TRUE(s.ok());
    Plain p(s);
    ASSERT_EQ(p.run({"create table BIG (N INTEGER, V VARCHAR(1000))"}), "");
    // 700 rows of 996 characters make 697200 bytes of text alone, so the first block passes the
    // 600000 mark before the table is used up.
    std::string insert = "insert into BIG values ";
    for (int i = 0; i < 700; ++i)
        insert += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", '" +
                  std::string(996, static_cast<char>('a' + i % 26)) + "')";
    ASSERT_EQ(p.run({insert}), "");
    ImpExpHandle *h = connect(OP_EXP_UNLOAD_CONV, s);
    RecordLayout *layout = layout_of(h, "big");
    ASSERT_EQ(SetUpDirectExport(h, "big"), IMPEXP_SUCCESS);
    FileDesc in;
    InitFileDesc(&in);
    ASSERT_EQ(ReadNRBHeader(h, layout, &in), IMPEXP_SUCCESS);
    int rows = 0;
    int16_t status;
    while ((status = ReadNRBRecord(h, layout, &in)) == IMPEXP_SUCCESS) {
        const int32_t n = ietest::value_as<int32_t>(layout->defs[0]);
        EXPECT_EQ(layout->defs[1].ConvLen, 996);
        // The fill letter depends on the row number, so a row put together from the wrong part of
        // the block shows a wrong letter: row 27 must start with 'b'.
        EXPECT_EQ(layout->defs[1].ColData[0], static_cast<unsigned char>('a' + n % 26)) << n;
        ++rows;
    }
    std::vector<Msg> got = take_messages(h);
    const bool driver_limit =
        status == IMPEXP_ERROR && !got.empty() && got[0].text.find("result set ended with an error") != std::string::npos;
    // The buffer size is taken before the descriptor is closed, because the last check needs it
    // afterwards.
    const int32_t largest = in.buffer_size;
    CloseFileDesc(&in);
    FreeRecordLayout(layout);
    ietest::close_handle(h);
    // The skip returns from the test, so it stands after the clean-up. Only an error with this
    // particular text is excused; another failure still reaches the checks below.
    if (driver_limit)
        GTEST_SKIP() << "the driver does not deliver a value above 262140 bytes yet: " << got[0].text;
    EXPECT_EQ(status, IMPEXP_NO_MORE_DATA);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(rows, 700);
    // The buffer must have grown past its initial size; otherwise the large block was never met
    // and the test proved nothing.
    EXPECT_GT(largest, EXPORT_FETCH_BUFFER);
}

TEST(NrbServer, ColumnsInTheServersOwnSetsTakeTheirTranslations)
{
    using ietest::le;
    Server &s = ietest::shared_server();
    ImpExpHandle *h = connect(OP_EXP_CONV, s);
    ietest::TestLayout t;
    // Both columns start out as Latin-1. The set 3002 in the file's descriptors has to replace
    // that when the header is read, which the loop below checks.
    t.add(SQL_CHAR, 3, 0, CHARSET_LATIN1, "C");
    t.add(SQL_VARCHAR, 5, 0, CHARSET_LATIN1, "V");
    t.ready();
    // Set 3002 is the server's QVTEST_EURO: 128 is the euro sign.
    const std::string body = le(0) + ietest::reversed("A\x80z") + std::string(1, ' ') + le(8) + le(2) +
                             ietest::reversed("\x80!");
    TmpFile file(ietest::header(ietest::descriptor(5, 3, 1, 3002) + ietest::descriptor(5, 5, 0, 3002)) +
                 ietest::records({body}));
    FileDesc in;
    InitFileDesc(&in);
    // Here the descriptor is opened on a file, yet the handle is still connected, since the
    // meaning of set 3002 is known to the server and not to the file.
    ASSERT_EQ(SetupFileDesc(h, &in, file.path(), FILE_READ, nullptr), IMPEXP_SUCCESS);
    ASSERT_EQ(ReadNRBHeader(h, t.l, &in), IMPEXP_SUCCESS) << ::testing::PrintToString(take_messages(h));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(t[i].ColCharset, 3002);
        ASSERT_NE(t[i].Translation, nullptr);
        EXPECT_EQ(ConvDefCharWidth(&t[i]), 1);
        // The decoding direction: the set's code 128 is U+20AC.
        uint8_t code = 128;
        int32_t pos = 0;
        uint32_t status = 0;
        EXPECT_EQ(iecharsettranslate_decode(t[i].Translation, &code, &pos, 1, &status), 0x20ACu);
    }
    ASSERT_EQ(ReadNRBRecord(h, t.l, &in), IMPEXP_SUCCESS);
    // The decoded data keeps the set's own code 0x80. Reading a record does not translate; that is
    // left to whoever uses the column's Translation.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t[0].ColData)), "A\x80z");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t[1].ColData)), "\x80!");
    EXPECT_TRUE(take_messages(h).empty());
    CloseFileDesc(&in);
    ietest::close_handle(h);
}

// ---- direct loads ---------------------------------------------------------------------------

struct Loaded {
    // The status that ended the loop: IMPEXP_NO_MORE_DATA when the whole file was loaded,
    // otherwise the failure.
    int16_t status;
    // Counted before the chunk is sent, so a chunk that the server refuses is included.
    int chunks;
};

// Loads a file through the prepared IMPORT in chunks of the buffer size, as
// the NRB load step does for the server's highest version.
Loaded load_file(ImpExpHandle *h, const std::string &path, const char *table, int32_t buffer_size,
                 int32_t server_version)
{
    FileDesc f;
    InitFileDesc(&f);
    Loaded out = {IMPEXP_SUCCESS, 0};
    EXPECT_EQ(SetupFileDesc(h, &f, path.c_str(), FILE_READ, nullptr), IMPEXP_SUCCESS);
    f.buffer = static_cast<unsigned char *>(calloc(1, static_cast<size_t>(buffer_size)));
    f.buffer_size = buffer_size;
    char temp[TEMP_TABLE_NAME_SIZE] = "";
    // The import is set up on the address of the buffer and of its length, so the buffer must
    // exist before this call and must not move while chunks are sent. Each chunk is then read into
    // the same memory.
    EXPECT_EQ(SetUpDirectImport(h, table, f.buffer, &f.param_length, buffer_size, FOMODE_APPEND, temp),
              IMPEXP_SUCCESS);
    for (;;) {
        int16_t status = ReadNRBChunk(h, &f);
        if (status != IMPEXP_SUCCESS) {
            out.status = status;
            break;
        }
        ++out.chunks;
        // Versions 1 and 2 are sent as a run of 8192-byte blocks, and the division rounds up: a
        // fill of 8192 gives 1 block, 8193 gives 2 and 20000 gives 3. Version 3 goes as it is, or
        // is converted when the server takes nothing newer than version 2.
        if (f.nrb_version < 3)
            status = ImportHugeNRBBlock(h, &f, f.fill, (f.fill - 1) / 8192 + 1);
        else if (server_version >= 3)
            status = ImportNRB3Buffer(h, &f, f.fill);
        else
            status = SendNRB3AsNRB2(h, &f, f.fill);
        if (status != IMPEXP_SUCCESS) {
            out.status = status;
            break;
        }
    }
    CloseFileDesc(&f);
    // The load is committed only when the file was read to its end. After a failure in the middle,
    // the chunks already sent are rolled back too, so the table never keeps half a file.
    if (out.status == IMPEXP_NO_MORE_DATA)
        EXPECT_EQ(DoCommit(h), IMPEXP_SUCCESS);
    else
        DoRollback(h);
    return out;
}

TEST(NrbServer, NrbFilesAreLoadedDirectly)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table T12 (N INTEGER, S CHAR(3), V VARCHAR(12), K SMALLINT, D DATE)",
                     "create table EX (D DATE, X DECIMAL(5,2))"}),
              "");
    ImpExpHandle *h = connect(OP_IMP_LOAD, s);
    const struct {
        const char *file;
        const char *table;
        int32_t buffer;
        int32_t server_version;
        const char *count;
        // A text that must appear in the server's log and shows which version arrived, not which
        // one the file has: the last case reads a version 3 file and expects version 2.
        const char *version_logged;
    } cases[] = {
        {"v1_basic.nrb", "T12", 8192, 3, "700", "NRB version 1"},
        {"v2_basic.nrb", "T12", 20000, 3, "700", "NRB version 2"},
        {"v3_example.nrb", "EX", 4096, 3, "1", "NRB version 3"},
        {"v3_unknown_block.nrb", "EX", 4096, 3, "2", "NRB version 3"},
        // For a server that accepts nothing newer than version 2.
        {"v3_example.nrb", "EX", 4096, 2, "1", "NRB version 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at server version " + std::to_string(c.server_version));
        // Several cases load into the same table, so it is emptied first; otherwise the counts
        // would add up.
        ASSERT_EQ(p.run({std::string("delete from ") + c.table}), "");
        s.statements();
        Loaded loaded = load_file(h, ietest::fixture(c.file), c.table, c.buffer, c.server_version);
        if (std::string(c.file) == "v3_unknown_block.nrb" && c.server_version >= 3) {
            // The server refuses the block it does not know; the load is rolled back.
            EXPECT_EQ(loaded.status, IMPEXP_ERROR);
            // The messages are taken off the handle, because the same handle serves the next case,
            // which expects to find none.
            take_messages(h);
            continue;
        }
        EXPECT_EQ(loaded.status, IMPEXP_NO_MORE_DATA);
        EXPECT_TRUE(take_messages(h).empty());
        EXPECT_EQ(p.query(std::string("select count(*) from ") + c.table), c.count);
        std::vector<std::string> sent = s.statements();
        // One statement per chunk: the number the server logged must match what the loop in
        // load_file counted.
        EXPECT_EQ(count_of(sent, "IMPORT DATA"), loaded.chunks) << joined(sent);
        EXPECT_TRUE(has(sent, c.version_logged)) << joined(sent);
    }
    // T12 now holds the rows of the version 2 file, the last one loaded into it, so values are
    // compared here and not just counts.
    EXPECT_EQ(p.query("select N, S, V, K, D from T12 where N in (10, 11) order by N"),
              "10|r10|NULL|-340|2000-01-11;11|r11|vvvvvvvvvvv|-339|2000-01-12");
    // This row comes from the last case, so it has been through the conversion to version 2 and
    // still has its date and its negative decimal.
    EXPECT_EQ(p.query("select D, X from EX"), "1970-01-01|-0.05");
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table T12", "drop table EX"}), "");
}

TEST(NrbServer, RowsAreWrittenStraightToTheServer)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table WT (A INTEGER, B VARCHAR(10), C CHAR(3), D DECIMAL(12,3))"}), "");
    for (int version : {3, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        ASSERT_EQ(p.run({"delete from WT"}), "");
        ImpExpHandle *h = connect(OP_IMP_CONV_LOAD, s);
        RecordLayout *layout = layout_of(h, "wt");
        // The version has to be set before the header is written, since it selects the format of
        // everything that follows.
        layout->nrb_version = version;
        FileDesc out;
        InitFileDesc(&out);
        ASSERT_EQ(BlockBufferInit(h, &out), IMPEXP_SUCCESS);
        ASSERT_EQ(InitNRBWriter(h, &out, 65536), IMPEXP_SUCCESS);
        char temp[TEMP_TABLE_NAME_SIZE] = "";
        // The writer's buffers are made first, because the import is bound to out.buffer. The
        // header comes after this call, as it is sent through the statement prepared here.
        ASSERT_EQ(SetUpDirectImport(h, "wt", out.buffer, &out.param_length, 8192, FOMODE_APPEND, temp),
                  IMPEXP_SUCCESS)
            << ::testing::PrintToString(take_messages(h));
        s.statements();
        ASSERT_EQ(WriteNRBHeader(h, layout, &out), IMPEXP_SUCCESS);
        const int32_t fixed_end = BinaryRowSize(layout);
        const int rows = 3000;
        for (int i = 0; i < rows; ++i) {
            ietest::set_value<int32_t>(layout->defs[0], i);
            // Both patterns meet in the rows read back: 5 gives "row f", 7 is NULL as a multiple
            // of 7, and 8 is an empty string as a multiple of 4 that is not NULL.
            ietest::set_text(layout->defs[1], i % 4 ? U"row " + std::u32string(1, U'a' + i % 26) : U"");
            layout->defs[1].SetNull = i % 7 == 0;
            ietest::set_text(layout->defs[2], U"xyz");
            // The column has 12 digits, so the value is 64 bits wide. Row 2999 reaches
            // -3702466433, which 32 bits cannot hold. With a scale of 3, row 5 stores -6172835 and
            // reads back as -6172.835.
            ietest::set_value<int64_t>(layout->defs[3], -1234567LL * i);
            ASSERT_EQ(WriteNRBRec(h, layout, &out, nullptr, fixed_end), IMPEXP_SUCCESS) << i;
        }
        // The last block is usually not full and is still in the buffer, so it has to be sent
        // before the commit or its rows are lost. Each format has its own way to end.
        ASSERT_EQ(version > 2 ? nrb3_finish(h, &out) : FlushNRBData(h, &out), IMPEXP_SUCCESS);
        ASSERT_EQ(DoCommit(h), IMPEXP_SUCCESS);
        EXPECT_TRUE(take_messages(h).empty());
        std::vector<std::string> sent = s.statements();
        // Version 1 goes as huge blocks of the buffer's size, so more than one.
        EXPECT_GE(count_of(sent, "IMPORT DATA"), version == 1 ? 2 : 1) << joined(sent);
        EXPECT_EQ(p.query("select count(*) from WT"), std::to_string(rows));
        EXPECT_EQ(p.query("select A, B, C, D from WT where A in (5, 7, 8) order by A"),
                  "5|row f|xyz|-6172.835;7|NULL|xyz|-8641.969;8||xyz|-9876.536");
        CloseFileDesc(&out);
        FreeRecordLayout(layout);
        ietest::close_handle(h);
    }
    EXPECT_EQ(p.run({"drop table WT"}), "");
}

TEST(NrbServer, TheServerConvertsRawBlocksAndItsRejectedRecordsAreKept)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ASSERT_EQ(p.run({"create table K8 (A INTEGER, B VARCHAR(10))"}), "");
    ImpExpHandle *h = connect(OP_IMP_SERVER_CONV, s);
    LoadState &l = h->load;
    // The test fills in by hand the state that the conversion step works on: the input, the output
    // block and the bookkeeping of what was sent.
    InitFileDesc(&l.input);
    InitFileDesc(&l.raw_output);
    RejectedListInit(&l.send.rejected);
    l.send.total_records = -1;
    TmpFile input("1,one\nx,two\n3,three\n"), rejected("");
    ASSERT_EQ(SetupFileDesc(h, &l.input, input.path(), FILE_READ, nullptr), IMPEXP_SUCCESS);
    ASSERT_EQ(BlockBufferInit(h, &l.raw_output), IMPEXP_SUCCESS);
    // The output block points at the shared send state, so rejections met while sending reach the
    // list and counters of this load.
    l.raw_output.send = &l.send;
    l.rejected_file = fopen(rejected.path(), "wb");
    char temp[TEMP_TABLE_NAME_SIZE] = "";
    // The statement is bound to out_buffer, not to buffer as in the tests above, because raw text
    // blocks are sent from there.
    ASSERT_EQ(SetUpDirectImport(h, "k8", l.raw_output.out_buffer, &l.raw_output.param_length, 8192, FOMODE_APPEND,
                                temp),
              IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBImportHeader(h, &l.raw_output, "UTF-8", false), IMPEXP_SUCCESS);
    int64_t bytes = 0, records = 0, total = 0;
    int16_t status;
    // The byte count is per step and is added up to the size of the input, 6 + 6 + 8 = 20. The
    // record count is not added up; the check uses what the last call left.
    while ((status = ImportServerConvertStep(h, &bytes, &records)) == IMPEXP_SUCCESS)
        total += bytes;
    EXPECT_EQ(status, IMPEXP_NO_MORE_DATA);
    EXPECT_EQ(total, 20);
    // Read are the records the server took and the one it refused.
    EXPECT_EQ(records, 3);
    // Three records were read, but only the two that the server stored count as loaded.
    EXPECT_EQ(h->step_loaded, 2);
    EXPECT_EQ(h->state, HANDLE_EXHAUSTED);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].number, 360);
    ASSERT_EQ(DoCommit(h), IMPEXP_SUCCESS);
    // Closing the file writes out what is still buffered, so it must come before the file is read
    // back. The pointer is then cleared, so the handle does not keep a closed stream.
    fclose(l.rejected_file);
    l.rejected_file = nullptr;
    // The refused record is written as it stood in the input, newline included, so the file can be
    // corrected and loaded again.
    EXPECT_EQ(ietest::read_bytes(rejected.path()), "x,two\n");
    EXPECT_EQ(p.query("select A, B from K8 order by A"), "1|one;3|three");
    ietest::close_handle(h);
    EXPECT_EQ(p.run({"drop table K8"}), "");
}

// ---- tables created from a sample ---------------------------------------------------------------

class SampledTable : public ::testing::Test {
protected:
    // The handle keeps the address of params, not a copy, and the settings are derived from it
    // here. Fields that affect those settings must be filled in before the call, and params has to
    // stay alive while the test uses the handle.
    void start(ImpExpHandle *handle, const std::string &csv, ImportParams &params)
    {
        h = handle;
        input = std::make_unique<TmpFile>(csv);
        h->import_params = &params;
        InitImportConvSettings(&h->conv.settings, &params);
        TextReaderOptions options;
        TextReaderDefaultOptions(&options);
        h->conv.reader = TextReaderOpen(h, input->path(), nullptr, &options);
        // ASSERT leaves only this function, not the test that called it.
        ASSERT_NE(h->conv.reader, nullptr);
        h->conv.layout = NewRecordLayout(h);
        h->conv.layout->file_type = FILE_CSV;
    }
    void TearDown() override
    {
        // TearDown also runs when a test stops at a failed ASSERT, so the handle is closed in one
        // place. It is still null if start was never reached.
        if (h) {
            ietest::close_handle(h);
        }
    }
    ImpExpHandle *h = nullptr;
    std::unique_ptr<TmpFile> input;
};

TEST_F(SampledTable, TheTableIsCreatedFromItsDataFile)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    TmpFile names("id,name,amount,note,when,empty\n");
    ImportParams params = {};
    params.create_table = 1;
    params.table_name = const_cast<char *>("sampled");
    params.column_name_file = const_cast<char *>(names.path());
    // The entry names a column by its position, counted from 1, so it overrides "note", which
    // would otherwise be sized from its one-letter values.
    params.column_types = const_cast<char *>("4 varchar(30)");
    params.varchar_threshold = 8;
    params.excluded_columns = nullptr;
    start(connect(OP_IMP_CONV_LOAD, s, &params), "1,apple,1.5,x,2024-02-29,\n2,\"kiwi fruit\",12.25,y,2024-03-01,\n",
          params);
    s.statements();
    int32_t id = -1;
    ASSERT_EQ(GetTableIdCreate(h, "sampled", &id), IMPEXP_SUCCESS);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(take_messages(h).empty());
    std::vector<std::string> sent = s.statements();
    // The types follow from the two records: "kiwi fruit" has 10 characters, and 1.5 with 12.25
    // needs two digits on either side of the point. "empty" never has a value, so it stays a
    // varchar without a length.
    EXPECT_TRUE(has(sent, "Create table \"SAMPLED\"(\"id\" int1, \"name\" varchar(10), \"amount\" decimal(4,2), "
                          "\"note\" varchar(30), \"when\" date, \"empty\" varchar)"))
        << joined(sent);
    EXPECT_TRUE(has(sent, "drop table image \"SAMPLED\"")) << joined(sent);
    // The input is back at its start for the import.
    EXPECT_EQ(h->conv.reader->record_count, 0);
    ASSERT_EQ(TextReaderReadRecord(h->conv.reader), 6);
    int32_t length = 0;
    const uint32_t *text = TextReaderFieldText(h->conv.reader, 1, &length);
    // Fields are handed out as 32-bit code points with a length. Narrowing each one to a char is
    // enough here because the text is ASCII.
    EXPECT_EQ(std::string(text, text + length), "apple");
    // Sampling only reads the file; the rows come with the import itself, so the new table is
    // empty.
    EXPECT_EQ(p.query("select count(*) from sampled"), "0");
    EXPECT_EQ(p.run({"insert into sampled values (3, 'pear', 99.99, 'z', date '2024-01-01', NULL)"}), "");
    EXPECT_EQ(p.run({"drop table SAMPLED"}), "");
}

TEST_F(SampledTable, NamesFromTheFirstRecordAndExcludedFields)
{
    Server &s = ietest::shared_server();
    Plain p(s);
    ImportParams params = {};
    params.create_table = 1;
    params.table_name = const_cast<char *>("sampled2");
    params.column_names_in_header = 1;
    params.create_sample_records = 1;
    start(connect(OP_IMP_CONV_LOAD, s, &params), "A,B,C\n1,x,70000\n2,y,3000000000\n", params);
    // Field 2 is excluded before the table is created, so column B is missing from the statement
    // while C keeps the type found in the third field.
    ASSERT_EQ(ParseColumnList(h, "2"), IMPEXP_SUCCESS);
    s.statements();
    int32_t id = -1;
    ASSERT_EQ(GetTableIdCreate(h, "sampled2", &id), IMPEXP_SUCCESS);
    std::vector<std::string> sent = s.statements();
    // One record sampled: the 3000000000 of the second is not seen.
    EXPECT_TRUE(has(sent, "Create table \"SAMPLED2\"(\"A\" int1, \"C\" int)")) << joined(sent);
    EXPECT_EQ(p.run({"drop table SAMPLED2"}), "");

    // A standard input cannot be read twice.
    TextReaderClose(h->conv.reader);
    // The reader is opened on a stream instead of a path. Sampling would use up its records and
    // could not go back to the start for the import, so the call has to refuse.
    h->conv.reader = TextReaderOpen(h, nullptr, stdin, nullptr);
    // The refusal is printed to the error stream and not queued on the handle, so the stream is
    // captured before the call.
    ietest::CaptureStream err(stderr);
    EXPECT_EQ(CreateTableFromSample(h), IMPEXP_ERROR);
    EXPECT_EQ(err.text(), "Cannot create table if input is piped, as need to rescan\n");
}

} // namespace
