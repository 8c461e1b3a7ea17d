// NRB writing without a server: rows of every column type written as
// version 3 and version 1 and decoded again, the landed tools reading what
// was written, the fixtures written again byte for byte, record blocks,
// headers and the refusals.
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"

#include "nrb_test_util.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;
using ietest::TestLayout;
using ietest::TmpFile;

// The columns of the round trip: every type the writers produce, the
// character types in single-byte, fixed two- and four-byte and variable
// sets, padded to 33 columns so that the null flags take two words.
void add_all_types(TestLayout &t)
{
    // The order of these calls fixes the column indices. set_row fills t[0] to t[21] by number and
    // the CSV expectations list the values in the same sequence, so a column added or moved here
    // has to move there too.
    t.add(SQL_CHAR, 4, 0, CHARSET_LATIN1);
    t.add(SQL_CHAR, 3, 0, CHARSET_UCS2);
    t.add(SQL_CHAR, 2, 0, CHARSET_UTF32);
    t.add(SQL_VARCHAR, 10, 0, CHARSET_LATIN1);
    t.add(SQL_VARCHAR, 6, 0, CHARSET_UCS2);
    t.add(SQL_VARCHAR, 6, 0, CHARSET_UTF16);
    t.add(SQL_VARCHAR, 5, 0, CHARSET_UTF32);
    t.add(SQL_NUMERIC, 5, 2, 0);
    t.add(SQL_NUMERIC, 15, 3, 0);
    t.add(SQL_DECIMAL, 18, 0, 0);
    t.add(SQL_BIGINT, 8, 0, 0);
    t.add(SQL_INTEGER, 4, 0, 0);
    t.add(SQL_TINYINT, 1, 0, 0);
    t.add(SQL_SMALLINT, 2, 0, 0);
    t.add(SQL_FLOAT, 8, 0, 0);
    t.add(SQL_REAL, 4, 0, 0);
    t.add(SQL_DOUBLE, 8, 0, 0);
    t.add(SQL_DATE, 4, 0, 0);
    t.add(SQL_TIME, 4, 2, 0);
    t.add(SQL_TIMESTAMP, 8, 2, 0);
    // set_row gives type 15 a float day fraction and type 16 a double day count with fraction, the
    // same forms as TIME and TIMESTAMP above. The converter shows them as 06:00:00 and 0001-01-01
    // 00:00:01.00 for row 0.
    t.add(15, 4, 0, 0);
    t.add(16, 8, 3, 0);
    // The 22 columns above leave indices 22 to 32 for fillers. set_row runs over exactly that
    // range, so the 33 here and the bound there belong together.
    while (t.l->column_count < 33)
        t.add(SQL_INTEGER, 4, 0, 0);
    t.ready();
}

// Turns a time of day into a fraction of a day by counting hundredths of a second, of which a day
// has 24 * 60 * 60 * 100 = 8640000. For example 06:00:00.00 is 2160000 / 8640000 = 0.25. The count
// is exact integer arithmetic and only the last division rounds.
double day_fraction(int h, int m, int s, int hundredths)
{
    return static_cast<double>(((h * 60 + m) * 60 + s) * 100 + hundredths) / 8640000.0;
}

// Row 0: values; row 1: every column NULL; row 2: empty VARCHARs and the
// other extremes.
void set_row(TestLayout &t, int row)
{
    using ietest::set_text;
    using ietest::set_value;
    // The NULL row sets flags only, and the column buffers keep whatever the row before left in
    // them. Row 2 and a later row 0 are expected to come out non-null, so set_text and set_value
    // must clear SetNull again.
    if (row == 1) {
        for (int32_t i = 0; i < t.l->def_count; ++i)
            t[i].SetNull = 1;
        return;
    }
    const bool first = row == 0;
    set_text(t[0], first ? U"ab\"c" : U"z");
    // Two characters in a CHAR(3) column, and none at all in row 2, exercise the blank padding:
    // the converter shows the first with one trailing blank and the second as three blanks.
    set_text(t[1], first ? U"\u4e2d\u6587" : U"");
    set_text(t[2], first ? U"\U0001F600!" : U"q");
    // The trailing blank belongs to the VARCHAR value. It has to survive the trip, unlike the
    // padding of a CHAR, which the format adds.
    set_text(t[3], first ? U"x y " : U"");
    set_text(t[4], first ? U"caf\u00e9" : U"");
    // U+1F600 lies outside the basic plane, so UTF-16 needs a surrogate pair for it. The text is
    // two characters but three 16-bit units, or 6 bytes, which shows up any confusion of
    // characters with units.
    set_text(t[5], first ? U"\u00e9\U0001F600" : U"");
    set_text(t[6], first ? U"z\u00df" : U"");
    // Decimals are stored as integers scaled by the column's scale: 12345 in NUMERIC(5,2) is
    // 123.45 and -5 is -0.05. The integer is 32 bits wide up to 9 digits of precision and 64 bits
    // above, hence the int64_t for the next two columns.
    set_value<int32_t>(t[7], first ? 12345 : -5);
    set_value<int64_t>(t[8], first ? -1234567890123LL : 5);
    set_value<int64_t>(t[9], first ? 900000000000000001LL : 0);
    set_value<int64_t>(t[10], first ? INT64_MIN : INT64_MAX);
    set_value<int32_t>(t[11], first ? INT32_MIN : INT32_MAX);
    set_value<int8_t>(t[12], first ? -128 : 127);
    set_value<int16_t>(t[13], first ? -32768 : 32767);
    set_value<double>(t[14], first ? 1.5 : 0.0);
    set_value<float>(t[15], first ? 0.25f : -2.5f);
    set_value<double>(t[16], first ? -1e300 : 2.0);
    // Dates are day numbers with 0001-01-01 as day 1. The timestamps below use the same count with
    // the time as fraction, so 738000.5 is 2021-07-29 at noon.
    set_value<int32_t>(t[17], first ? 738945 : 1); // 2024-02-29, 0001-01-01
    // A float is just fine enough for this. Between 0.5 and 1 its steps are about 6e-8 of a day
    // while a hundredth of a second is about 1.16e-7, so rounding to the nearest hundredth gives
    // the time back.
    set_value<float>(t[18], static_cast<float>(first ? day_fraction(13, 45, 30, 25) : 0.0));
    set_value<double>(t[19], first ? 730119 + day_fraction(23, 59, 59, 99) : 738000.5);
    set_value<float>(t[20], static_cast<float>(first ? day_fraction(6, 0, 0, 0) : 0.0));
    set_value<double>(t[21], first ? 1 + day_fraction(0, 0, 1, 0) : 738000.75);
    // The fillers carry their own index, 22000 to 32000 in row 0 and -22 to -32 in row 2, so a
    // value decoded into the wrong column is noticed.
    for (int32_t i = 22; i < 33; ++i)
        set_value<int32_t>(t[i], first ? i * 1000 : -i);
    if (!first)
        t[32].SetNull = 1; // column 33: bit 0 of the second flag word
}

// Opens the file and then sets up the NRB writer on it, returning the first status that is not
// success. InitNRBWriter must run before the first WriteNRBRec, which otherwise refuses the row
// with message 917.
int16_t open_for_writing(ImpExpHandle *h, FileDesc *f, const char *path)
{
    int16_t status = SetupFileDesc(h, f, path, FILE_WRITE | FILE_REPLACE, nullptr);
    if (status == IMPEXP_SUCCESS)
        status = InitNRBWriter(h, f, 2 * 8192);
    return status;
}

// Writes rows with set_row into a new file of the layout's version.
void write_rows(ImpExpHandle *h, TestLayout &t, const char *path, const std::vector<int> &rows)
{
    // ASSERT_EQ returns from this function only, not from the test that called it. After a fatal
    // failure here the caller still goes on to read the file and may report further failures that
    // merely follow from the first.
    FileDesc f;
    InitFileDesc(&f);
    ASSERT_EQ(open_for_writing(h, &f, path), IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    // The end of the fixed part depends on the column definitions and not on the row's values, so
    // it is computed once and passed with every row.
    const int32_t fixed_end = BinaryRowSize(t.l);
    for (int row : rows) {
        set_row(t, row);
        ASSERT_EQ(WriteNRBRec(h, t.l, &f, nullptr, fixed_end), IMPEXP_SUCCESS) << row;
    }
    // The closing call depends on the version: nrb3_finish ends the record blocks of version 3,
    // FlushNRBData the units of the older format. It has to come before CloseFileDesc.
    EXPECT_EQ(t.l->nrb_version > 2 ? nrb3_finish(h, &f) : FlushNRBData(h, &f), IMPEXP_SUCCESS);
    // A row of nothing but NULLs counts as a record like the others, so the count equals the
    // number of rows asked for, zero included.
    EXPECT_EQ(f.record_count, static_cast<int64_t>(rows.size()));
    CloseFileDesc(&f);
}

// The bytes a column's slot holds in the value buffer after decoding.
int32_t value_size(const ConvDef &d)
{
    // These widths must agree with the types set_row stores. Nine decimal digits are the most that
    // fit 32 bits whatever their value, so precision 9 takes 4 bytes and 10 takes 8. The default
    // covers INTEGER, REAL, DATE, TIME and type 15. Character columns never get here, as
    // expect_same_row compares them on its own.
    switch (d.ColType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return d.ColPrec <= 9 ? 4 : 8;
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_TIMESTAMP:
    case 16:
        return 8;
    case SQL_SMALLINT:
        return 2;
    case SQL_TINYINT:
        return 1;
    default:
        return 4;
    }
}

// Checks the decoded layout against the written one: character values come
// back in their natural byte order, everything else as it was.
void expect_same_row(TestLayout &written, TestLayout &read, int row)
{
    // A layout holds one row at a time, so the caller must have filled the written layout with the
    // same row number again before calling this.
    for (int32_t i = 0; i < written.l->def_count; ++i) {
        const ConvDef &w = written[i];
        const ConvDef &r = read[i];
        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(i + 1));
        // Fatal, because comparing the data of a column that is NULL on one side only would just
        // add noise to the report.
        ASSERT_EQ(r.SetNull, w.SetNull);
        if (w.SetNull) {
            // A NULL VARCHAR must still come back with length 0, so that code going by ConvLen
            // alone sees no stale text. Other NULL columns have no defined value and nothing more
            // is checked.
            if (w.ColType == SQL_VARCHAR) {
                EXPECT_EQ(r.ConvLen, 0);
            }
            continue;
        }
        if (w.ColType == SQL_CHAR || w.ColType == SQL_VARCHAR) {
            // A CHAR fills its column, so its length is characters times character width: CHAR(3)
            // in UCS-2 is 6 bytes. A VARCHAR has its own byte length.
            int32_t n = w.ColType == SQL_CHAR ? w.ColPrec * ConvDefCharWidth(&w) : w.ConvLen;
            std::string expected(reinterpret_cast<const char *>(w.ColData), static_cast<size_t>(n));
            // The written side holds text with its last byte first. Reversing the whole string
            // puts both the characters and the bytes within each wide character into natural
            // order; swapping character by character would get the multi-byte sets wrong.
            std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.ColData), static_cast<size_t>(n)), expected);
            // The decoder puts a zero byte behind the value, beyond the length compared above.
            EXPECT_EQ(r.ColData[n], 0);
            if (w.ColType == SQL_VARCHAR) {
                EXPECT_EQ(r.ConvLen, w.ConvLen);
            }
            continue;
        }
        // This compares bits, with no tolerance for floats. It would even tell 0.0 from -0.0.
        EXPECT_EQ(memcmp(r.ColData, w.ColData, static_cast<size_t>(value_size(w))), 0);
    }
}

// Runs a tool of the build on a file: its exit code and standard output.
int run_tool(const char *variable, const std::string &arguments, std::string *out)
{
    // The environment names the tool to run. Without the variable the result is -1, so a test
    // expecting exit code 0 fails instead of passing unnoticed.
    const char *tool = getenv(variable);
    if (!tool)
        return -1;
    std::string command = std::string(tool) + " " + arguments + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    size_t n;
    out->clear();
    // The pipe is read to its end before pclose, since a tool still writing to a closed pipe would
    // be stopped by a signal and lose its exit code.
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out->append(buffer, n);
    int rc = pclose(p);
    // pclose returns a wait status, not an exit code. A tool ended by a signal has no exit code
    // and is reported as -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The lines of the tool's output that are not its banner.
std::vector<std::string> data_lines(const std::string &text)
{
    // Lines end at a newline or at the end of the text, and a carriage return before the newline
    // is dropped. "a\r\nb\n" gives "a" and "b": the loop stops at the end of the text, so the last
    // newline adds no empty line. Empty lines in between are kept.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // rfind with position 0 can only match at the start of the line, so a data line with one
        // of these words further on is kept.
        if (line.rfind("Brenvik", 0) != 0 && line.rfind("Copyright", 0) != 0)
            out.push_back(line);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// The data of a version 1 or 2 file without its unit checksums.
std::string stream_of(const std::string &file)
{
    // Each 8192-byte unit is a 4-byte checksum followed by 8188 bytes of data. The last unit may
    // be short, where substr takes what there is, but it must have its 4 checksum bytes or substr
    // throws.
    std::string out;
    for (size_t unit = 0; unit < file.size(); unit += 8192)
        out += file.substr(unit + 4, 8188);
    return out;
}

// Every test gets a handle of its own, so messages left over from one test can't turn up in the
// expectations of another.
class NrbWrite : public ::testing::Test {
protected:
    void SetUp() override { h = ietest::make_handle(OP_IMP_CONV); }
    void TearDown() override { ietest::close_handle(h); }
    ImpExpHandle *h = nullptr;
};

TEST_F(NrbWrite, EveryColumnTypeRoundTripsInBothVersions)
{
    for (int version : {3, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        TestLayout written;
        add_all_types(written);
        written.l->nrb_version = version;
        TmpFile file("");
        write_rows(h, written, file.path(), {0, 1, 2});
        EXPECT_TRUE(take_messages(h).empty());

        // The reading layout declares the same columns but sets no version. ReadNRBHeader must
        // find the version in the file, which is checked right after.
        TestLayout read;
        add_all_types(read);
        FileDesc f;
        InitFileDesc(&f);
        ASSERT_EQ(SetupFileDesc(h, &f, file.path(), FILE_READ, nullptr), IMPEXP_SUCCESS);
        ASSERT_EQ(ReadNRBHeader(h, read.l, &f), IMPEXP_SUCCESS);
        EXPECT_EQ(read.l->nrb_version, version);
        for (int row : {0, 1, 2}) {
            ASSERT_EQ(ReadNRBRecord(h, read.l, &f), IMPEXP_SUCCESS) << row;
            // Writing left the layout on row 2, so each row's values are set again before they are
            // compared.
            set_row(written, row);
            expect_same_row(written, read, row);
        }
        // The end of the file is its own status and not an error, so no message may be queued for
        // it.
        EXPECT_EQ(ReadNRBRecord(h, read.l, &f), IMPEXP_NO_MORE_DATA);
        EXPECT_TRUE(take_messages(h).empty());
        CloseFileDesc(&f);

        std::string out;
        EXPECT_EQ(run_tool("QV_CRACKNRB", std::string("-c -r ") + file.path(), &out), 0) << out;
        EXPECT_NE(out.find("Found 3 records"), std::string::npos) << out;
    }
}

TEST_F(NrbWrite, TheConverterReadsTheValuesWritten)
{
    TestLayout t;
    add_all_types(t);
    t.l->nrb_version = 3;
    TmpFile file("");
    write_rows(h, t, file.path(), {0, 1, 2});
    std::string out;
    ASSERT_EQ(run_tool("QV_NRB2CSV", file.path(), &out), 0) << out;
    // The values of columns 23 to 33. In the last row column 33 is NULL, which is why that list
    // ends in a bare comma.
    const std::string fillers_first = ",22000,23000,24000,25000,26000,27000,28000,29000,30000,31000,32000";
    const std::string fillers_last = ",-22,-23,-24,-25,-26,-27,-28,-29,-30,-31,";
    // The converter quotes every character value and shows times to the
    // hundredths the format keeps.
    const std::vector<std::string> expected = {
        "\"ab\"\"c\",\"\u4e2d\u6587 \",\"\U0001F600!\",\"x y \",\"caf\u00e9\",\"\u00e9\U0001F600\",\"z\u00df\","
        "123.45,-1234567890.123,900000000000000001,-9223372036854775808,-2147483648,-128,-32768,"
        "1.50000000000000e+00,2.500000e-01,-1.00000000000000e+300,2024-02-29,13:45:30.25,"
        "1999-12-31 23:59:59.99,06:00:00,0001-01-01 00:00:01.00" +
            fillers_first,
        std::string(32, ','),
        "\"z   \",\"   \",\"q \",\"\",\"\",\"\",\"\",-0.05,0.005,0,9223372036854775807,2147483647,127,32767,"
        "0.00000000000000e+00,-2.500000e+00,2.00000000000000e+00,0001-01-01,00:00:00.00,"
        "2021-07-29 12:00:00.00,00:00:00,2021-07-29 18:00:00.00" +
            fillers_last,
    };
    // The NULL row is 33 empty fields and hence 32 commas. An empty VARCHAR appears as a pair of
    // quotes instead, which keeps it apart from NULL.
    EXPECT_EQ(data_lines(out), expected);
}

// Decodes a version 1 fixture and writes its rows again: the file comes out
// byte for byte, units and their checksums included.
TEST_F(NrbWrite, VersionOneFixturesAreWrittenAgainByteForByte)
{
    for (const char *name : {"v1_basic.nrb", "v1_exact_units.nrb"}) {
        SCOPED_TRACE(name);
        TestLayout t;
        // The layout must match the columns of the fixtures. It serves both sides: each row is
        // decoded into it and encoded from it again.
        t.add(SQL_INTEGER, 4);
        t.add(SQL_CHAR, 3);
        t.add(SQL_VARCHAR, 12);
        t.add(SQL_SMALLINT, 2);
        t.add(SQL_DATE, 4);
        t.ready();
        const std::string original = ietest::read_bytes(ietest::fixture(name));
        ASSERT_FALSE(original.empty());
        FileDesc in, out;
        InitFileDesc(&in);
        InitFileDesc(&out);
        ASSERT_EQ(SetupFileDesc(h, &in, ietest::fixture(name).c_str(), FILE_READ, nullptr), IMPEXP_SUCCESS);
        TmpFile copy("");
        ASSERT_EQ(open_for_writing(h, &out, copy.path()), IMPEXP_SUCCESS);
        // The header is read before the new one is written because reading sets nrb_version in the
        // shared layout, and WriteNRBHeader goes by that.
        ASSERT_EQ(ReadNRBHeader(h, t.l, &in), IMPEXP_SUCCESS);
        ASSERT_EQ(t.l->nrb_version, 1);
        ASSERT_EQ(WriteNRBHeader(h, t.l, &out), IMPEXP_SUCCESS);
        const int32_t fixed_end = BinaryRowSize(t.l);
        int rows = 0;
        int16_t status;
        while ((status = ReadNRBRecord(h, t.l, &in)) == IMPEXP_SUCCESS) {
            // The decoder gives characters in their natural order; the
            // writer takes them as the conversions leave them.
            std::reverse(t[1].ColData, t[1].ColData + 3);
            // Only the bytes in use are turned round. With a length of 0, as an empty or NULL
            // value has, this does nothing.
            std::reverse(t[2].ColData, t[2].ColData + t[2].ConvLen);
            ASSERT_EQ(WriteNRBRec(h, t.l, &out, nullptr, fixed_end), IMPEXP_SUCCESS);
            ++rows;
        }
        EXPECT_EQ(status, IMPEXP_NO_MORE_DATA);
        EXPECT_EQ(FlushNRBData(h, &out), IMPEXP_SUCCESS);
        CloseFileDesc(&in);
        CloseFileDesc(&out);
        EXPECT_TRUE(take_messages(h).empty());
        EXPECT_GT(rows, 1);
        const std::string written = ietest::read_bytes(copy.path());
        // The first word of a unit is the XOR of all the words after it. The last unit may end
        // before 8192 bytes, so its sum stops at the end of the file.
        for (size_t unit = 0; unit < written.size(); unit += 8192) {
            size_t end = std::min(written.size(), unit + 8192);
            EXPECT_EQ(ietest::word_of(written, unit), ietest::xor_words(written, unit + 4, end)) << unit;
        }
        if (strcmp(name, "v1_exact_units.nrb") == 0) {
            EXPECT_EQ(written.size(), 16384u);
            EXPECT_TRUE(written == original);
        } else {
            // The fixture has a create text, which the writer never writes:
            // the streams are the same from the records on.
            const std::string a = stream_of(written), b = stream_of(original);
            // Without the checksums the stream starts with a version word and the header's length,
            // so the records begin at 8 plus that length. The two headers differ in length, which
            // moves every later unit boundary; that is why the streams are compared here and not
            // the files.
            const size_t header_a = 8 + ietest::word_of(a, 4), header_b = 8 + ietest::word_of(b, 4);
            EXPECT_TRUE(a.substr(header_a) == b.substr(header_b));
            // Two units carry 2 * 8188 = 16376 data bytes, so more than 16384 bytes of records
            // make sure that records run across unit boundaries.
            EXPECT_GT(a.size() - header_a, 16384u);
        }
    }
}

TEST_F(NrbWrite, AnEmptyTableIsTheHeaderAlone)
{
    TestLayout t;
    t.add(SQL_DATE, 4);
    t.add(SQL_DECIMAL, 5, 2);
    t.ready();
    t.l->nrb_version = 3;
    TmpFile file("");
    write_rows(h, t, file.path(), {});
    using ietest::le;
    // Each field is a code, a length and its data. Field 1 is empty. Field 2 holds 40 bytes, two
    // column entries of a length word 16 and four words each, 2 * 20 = 40. The DATE is declared
    // with 4 in the layout but is written with 10.
    const std::string fields = le(1) + le(0) + le(2) + le(40) + le(16) + le(13) + le(10) + le(0) + le(0) + le(16) +
                               le(7) + le(5) + le(2) + le(0);
    // A block's length counts its checksum word as well as its data: 14 words of fields are 56
    // bytes, so the length is 60. The checksum covers the data only. Finishing without rows must
    // not add an empty record block.
    const std::string expected = "QV7 " + le(3) + le(1) + le(static_cast<uint32_t>(fields.size() + 4)) +
                                 le(ietest::xor_words(fields, 0, fields.size())) + fields;
    EXPECT_EQ(ietest::read_bytes(file.path()), expected);
}

TEST_F(NrbWrite, RecordBlocksCloseWithTheRowThatPassesTheLimit)
{
    TestLayout t;
    t.add(SQL_VARCHAR, 1000);
    t.ready();
    t.l->nrb_version = 3;
    TmpFile file("");
    FileDesc f;
    InitFileDesc(&f);
    ASSERT_EQ(open_for_writing(h, &f, file.path()), IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    const int32_t rows = 1000;
    for (int32_t i = 0; i < rows; ++i) {
        // The lengths run from 500 to 899 characters, so records differ in size and the blocks do
        // not all close at the same fill.
        ietest::set_text(t[0], std::u32string(static_cast<size_t>(500 + i % 400), U'a'));
        ASSERT_EQ(WriteNRBRec(h, t.l, &f, nullptr, BinaryRowSize(t.l)), IMPEXP_SUCCESS);
    }
    ASSERT_EQ(nrb3_finish(h, &f), IMPEXP_SUCCESS);
    CloseFileDesc(&f);
    const std::string bytes = ietest::read_bytes(file.path());
    // The first block starts behind the 4-byte signature and the version word.
    size_t at = 8;
    int blocks = 0;
    uint32_t records = 0;
    while (at < bytes.size()) {
        const uint32_t type = ietest::word_of(bytes, at);
        const uint32_t length = ietest::word_of(bytes, at + 4);
        // The length counts from the checksum word, so 8 bytes for type and length come on top.
        // Blocks start on 4-byte boundaries: a length of 61 would move on by 64.
        const size_t next = at + 8 + ((length + 3) & ~3u);
        if (type == NRB_RECORD_BLOCK) {
            ++blocks;
            const uint32_t count = ietest::word_of(bytes, at + 12);
            records += count;
            // The last record's length: the block without it is within the limit.
            size_t record = at + 16, last = record;
            // Each record is a length word and that many bytes. At the end of the loop, last is
            // the start of the final record and record the end of the block's data.
            for (uint32_t r = 0; r < count; ++r) {
                last = record;
                record += 4 + ietest::word_of(bytes, record);
            }
            EXPECT_EQ(record, next);
            // A block closes after the row that takes it over the limit, not before it. Up to its
            // last record it is within the limit, and every block followed by another is over it.
            // The final block is simply what was left, so only its lower part is checked.
            EXPECT_LE(last - at, static_cast<size_t>(NRB3_RECORD_BLOCK_LIMIT));
            if (next < bytes.size()) {
                EXPECT_GT(next - at, static_cast<size_t>(NRB3_RECORD_BLOCK_LIMIT));
            }
            EXPECT_EQ(ietest::word_of(bytes, at + 8), ietest::xor_words(bytes, at + 12, at + 8 + length));
        }
        at = next;
    }
    // Landing exactly on the end shows that the lengths of all blocks add up and nothing trails
    // them.
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(records, static_cast<uint32_t>(rows));
    EXPECT_GE(blocks, 2);
}

TEST_F(NrbWrite, VersionTwoAskedForWritesVersionOne)
{
    TestLayout t;
    t.add(SQL_INTEGER, 4);
    t.add(SQL_VARCHAR, 8);
    t.ready();
    t.l->nrb_version = 2;
    TmpFile file("");
    FileDesc f;
    InitFileDesc(&f);
    ASSERT_EQ(open_for_writing(h, &f, file.path()), IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    ietest::set_value<int32_t>(t[0], 7);
    ietest::set_text(t[1], U"ab");
    ASSERT_EQ(WriteNRBRec(h, t.l, &f, nullptr, BinaryRowSize(t.l)), IMPEXP_SUCCESS);
    ASSERT_EQ(FlushNRBData(h, &f), IMPEXP_SUCCESS);
    CloseFileDesc(&f);
    const std::string bytes = ietest::read_bytes(file.path());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(ietest::word_of(bytes, 4), 1u);
    // The record after the 44 bytes of checksum, version and header: its
    // VARCHAR offset counts from the null flags plus 24.
    const size_t record = 4 + 4 + 4 + 44;
    // The record's length leaves out its own length word: 4 bytes of null flags, 4 of INTEGER, 8
    // for the VARCHAR's offset and length, and "ab" padded from 2 to 4 bytes, 20 in all.
    EXPECT_EQ(ietest::word_of(bytes, record), 20u);              // 4 + 4 + 8, and 2 rounded up
    EXPECT_EQ(ietest::word_of(bytes, record + 12), 16u + 24u); // offset: data at 16
    // The stored length is that of the value, without the padding.
    EXPECT_EQ(ietest::word_of(bytes, record + 16), 2u);
}

TEST_F(NrbWrite, RowsThatCannotBeWrittenAreRefusedWhole)
{
    TestLayout t;
    t.add(SQL_INTEGER, 4);
    t.add(SQL_VARCHAR, 32760);
    t.ready();
    t.l->nrb_version = 3;
    TmpFile file("");
    FileDesc f;
    InitFileDesc(&f);
    ASSERT_EQ(open_for_writing(h, &f, file.path()), IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBHeader(h, t.l, &f), IMPEXP_SUCCESS);
    const int32_t fixed_end = BinaryRowSize(t.l);
    ietest::set_value<int32_t>(t[0], 1);

    // Too long for the job's limit: message 393 and nothing written.
    ImportConvSettings settings = {};
    settings.MaxRecordLength = 100;
    ietest::set_text(t[1], std::u32string(90, U'x'));
    // The fixed part is 16 bytes and 90 characters are padded to 92, giving 108 against a limit of
    // 100. The status is a warning, so a job can drop the row and carry on.
    EXPECT_EQ(WriteNRBRec(h, t.l, &f, &settings, fixed_end), IMPEXP_WARNING);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{393, 3, "Record too large (108 bytes)"}}));
    // Beyond the format's own limit whatever the job allows.
    settings.MaxRecordLength = 1000000;
    ietest::set_text(t[1], std::u32string(32760, U'x'));
    // 16 + 32760 = 32776 bytes, with no padding needed. The large job limit must not lift the one
    // of the format.
    EXPECT_EQ(WriteNRBRec(h, t.l, &f, &settings, fixed_end), IMPEXP_WARNING);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{393, 3, "Record too large (32776 bytes)"}}));
    // A column type the format does not carry: the row is refused.
    t[0].ColType = SQL_BIT;
    // Unlike a row that is too long, this is an error, since every later row would have the same
    // column type.
    EXPECT_EQ(WriteNRBRec(h, t.l, &f, nullptr, fixed_end), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{906, 4, "Bad Column Type -7 on column C1"}}));
    // -1 means no block is open. None of the three refused rows may have started a block or been
    // counted, so finishing now leaves a file with just its header.
    EXPECT_EQ(f.nrb3_open_block_type, -1);
    EXPECT_EQ(f.record_count, 0);
    ASSERT_EQ(nrb3_finish(h, &f), IMPEXP_SUCCESS);
    CloseFileDesc(&f);

    // Without the VARCHAR buffer the writer was not set up.
    t[0].ColType = SQL_INTEGER;
    InitFileDesc(&f);
    EXPECT_EQ(WriteNRBRec(h, t.l, &f, nullptr, fixed_end), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{917, 4, "Memory not initialised for NRB varchars"}}));
}

TEST_F(NrbWrite, AppendingToAnNrbFileIsRefused)
{
    TestLayout t;
    t.add(SQL_INTEGER, 4);
    t.ready();
    for (int version : {3, 1}) {
        t.l->nrb_version = version;
        TmpFile file("QV7 already here");
        FileDesc f;
        InitFileDesc(&f);
        ASSERT_EQ(SetupFileDesc(h, &f, file.path(), FILE_WRITE | FILE_APPEND, nullptr), IMPEXP_SUCCESS);
        // Opening for append and setting up the writer both succeed. The refusal comes from
        // WriteNRBHeader, for either version, and must come before anything reaches the file; the
        // contents are checked after closing.
        ASSERT_EQ(InitNRBWriter(h, &f, 8192), IMPEXP_SUCCESS);
        EXPECT_EQ(WriteNRBHeader(h, t.l, &f), IMPEXP_ERROR);
        EXPECT_EQ(take_messages(h), (std::vector<Msg>{{252, 4, "Appending to an existing NRB file is not supported"}}));
        CloseFileDesc(&f);
        EXPECT_EQ(ietest::read_bytes(file.path()), "QV7 already here");
    }
}

TEST_F(NrbWrite, TheImportStreamHeader)
{
    TmpFile file("");
    FileDesc f;
    InitFileDesc(&f);
    ASSERT_EQ(SetupFileDesc(h, &f, file.path(), FILE_WRITE, nullptr), IMPEXP_SUCCESS);
    ASSERT_EQ(WriteNRBImportHeader(h, &f, "UTF-8", true), IMPEXP_SUCCESS);
    CloseFileDesc(&f);
    using ietest::le;
    // The length of field 8 is 5, that of the name itself, though the data is padded to 8 bytes.
    // The explicit count keeps the zero bytes, which a plain literal would lose at the first one.
    const std::string fields = le(8) + le(5) + std::string("UTF-8\0\0\0", 8) + le(3) + le(4) + le(0) + le(5) + le(4) + le(0) + le(9) +
                               le(0) + le(10) + le(0);
    EXPECT_EQ(ietest::read_bytes(file.path()), std::string("QV7 ") + le(4) + le(1) +
                                                   le(static_cast<uint32_t>(fields.size() + 4)) +
                                                   le(ietest::xor_words(fields, 0, fields.size())) + fields);
}

TEST_F(NrbWrite, VersionThreeDataForAVersionTwoServerIsRefusedWhereItCannotBeConverted)
{
    using ietest::le;
    // Builds a well-formed block with a correct length and checksum, so that each case is refused
    // for its own reason and not for a damaged block.
    auto block = [](uint32_t type, const std::string &data) {
        return le(type) + le(static_cast<uint32_t>(data.size() + 4)) + le(ietest::xor_words(data, 0, data.size())) +
               data;
    };
    // One column entry in field 2: 16 bytes of data in four words, the last being the character
    // set 1022 that the third case is refused for.
    const std::string specs = le(2) + le(20) + le(16) + le(5) + le(10) + le(0) + le(1022);
    const struct {
        std::string data;
        Msg message;
    } cases[] = {
        {"QV7 " + le(5) + block(1, specs), {927, 4, "NRBv3 file has version number 5 (internal error)."}},
        {block(1, le(1) + le(0)), {395, 3, "NRB3 header has no column spec field."}},
        {block(1, specs),
         {396, 3, "Field 1 of NRB3 file has character set 1022. Only single-byte character sets may be converted to NRB v2."}},
        {block(9, le(0)), {397, 3, "NRB3 file has block with unrecognised code 9."}},
    };
    // The data is put into the buffer by hand, without a file. The first case starts with
    // signature and version, the others directly with a block. The status is an error for each of
    // them, whichever message goes with it.
    for (const auto &c : cases) {
        FileDesc f;
        InitFileDesc(&f);
        f.buffer = static_cast<unsigned char *>(malloc(4096));
        f.buffer_size = 4096;
        memcpy(f.buffer, c.data.data(), c.data.size());
        // The count passed is that of the bytes filled in, not the size of the buffer.
        EXPECT_EQ(SendNRB3AsNRB2(h, &f, static_cast<int32_t>(c.data.size())), IMPEXP_ERROR);
        EXPECT_EQ(take_messages(h), (std::vector<Msg>{c.message}));
        CloseFileDesc(&f);
    }
}

} // namespace
