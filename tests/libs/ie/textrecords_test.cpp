// The record readers of text files: delimited records with their field
// counts, NULLs, trimming, currency symbols and conversions (also as the
// text of parameterised inserts), and fixed-width records with every field
// kind in both byte orders, their NULL rules and the end of the input.
#include "libs/ie/fieldconv.h"
#include "libs/ie/textreader.h"
#include "libs/ie/textrecords.h"

#include "nrb_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;
using ietest::TestLayout;
using ietest::TmpFile;

// Writes small inputs to temporary files, reads them back through the record readers and compares
// the status, the queued messages and the rendered column values with the expected ones. In the
// table-driven tests a case starts from a fresh layout: columns are added, the layout is made
// ready, the case's changes are applied, the file is opened, and only then are records read.
// Delimited input also needs BindReaderFields before the first read, fixed-width input
// SelectConversions for its loaded columns. The fixture owns the handle and the one open reader,
// and render() turns the column buffers into one comparable line.
struct Record {
    int16_t status;
    std::string row;          // the values as render() shows them, for status 0
    std::vector<int> numbers; // the messages queued for the record
};

// The column values: NULL, character values as text, numbers and day
// numbers as they are stored; in parameterised mode the text kept for the
// INSERT (character values as their UTF-16 read back).
std::string render(TestLayout &t, bool param)
{
    std::string out;
    for (int32_t i = 0; i < t.l->def_count; ++i) {
        ConvDef &d = t[i];
        // Fields that are read but not loaded have column number 0; they leave no trace in the
        // result, not even a separator.
        if (d.ColNo == 0 || d.Excluded)
            continue;
        if (!out.empty())
            out += "|";
        // Tested before the buffer is looked at, so a NULL column renders the same whatever its
        // data bytes hold.
        if (d.SetNull) {
            out += "NULL";
            continue;
        }
        const unsigned char *v = d.ColData;
        char text[64];
        switch (d.ColType) {
        case SQL_CHAR:
        case SQL_VARCHAR: {
            if (param) {
                // Takes the low byte of each UTF-16 unit, which comes first: a ConvLen of 4 gives
                // the bytes at 0 and 2, so "ab" comes back as two characters. This is enough for
                // test values below U+0100 only.
                for (int32_t k = 0; k + 1 < d.ConvLen + 1 && k < d.ConvLen; k += 2)
                    out.push_back(static_cast<char>(v[k]));
                continue;
            }
            // A CHAR value fills its whole precision, so its padding blanks show up in the result;
            // a VARCHAR ends at its converted length.
            int32_t n = d.ColType == SQL_CHAR ? d.ColPrec : d.ConvLen;
            std::string s(reinterpret_cast<const char *>(v), static_cast<size_t>(n));
            // Character values lie in the buffer last byte first, so they are turned round here to
            // read like the input.
            std::reverse(s.begin(), s.end());
            out += "'" + s + "'";
            continue;
        }
        case SQL_INTEGER:
            snprintf(text, sizeof text, "%d", ietest::value_as<int32_t>(d));
            break;
        case SQL_SMALLINT:
            snprintf(text, sizeof text, "%d", ietest::value_as<int16_t>(d));
            break;
        case SQL_TINYINT:
            snprintf(text, sizeof text, "%d", ietest::value_as<int8_t>(d));
            break;
        case SQL_BIGINT:
            snprintf(text, sizeof text, "%lld", static_cast<long long>(ietest::value_as<int64_t>(d)));
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // The precision decides the width of the stored integer: up to 9 digits take four
            // bytes, more take eight. The value is scaled, so 12.5 in a DECIMAL(6,2) renders as
            // 1250.
            if (d.ColPrec > 9)
                snprintf(text, sizeof text, "%lld", static_cast<long long>(ietest::value_as<int64_t>(d)));
            else
                snprintf(text, sizeof text, "%d", ietest::value_as<int32_t>(d));
            break;
        case SQL_REAL:
            snprintf(text, sizeof text, "%g", static_cast<double>(ietest::value_as<float>(d)));
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            snprintf(text, sizeof text, "%g", ietest::value_as<double>(d));
            break;
        case SQL_DATE:
            snprintf(text, sizeof text, "d%d", ietest::value_as<int32_t>(d));
            break;
        case SQL_TIME:
            snprintf(text, sizeof text, "t%.6f", static_cast<double>(ietest::value_as<float>(d)));
            break;
        default:
            snprintf(text, sizeof text, "ts%.6f", ietest::value_as<double>(d));
            break;
        }
        // In parameterised mode the buffer of a number or date holds NUL-terminated text, which is
        // used as it stands; the number formatted above counts only in the other mode.
        out += param ? std::string(reinterpret_cast<const char *>(v)) : std::string(text);
    }
    return out;
}

std::vector<int> numbers_of(const std::vector<Msg> &messages)
{
    // Keeps the order and the duplicates of the queue, so the expected lists are sensitive to
    // both.
    std::vector<int> out;
    for (const Msg &m : messages)
        out.push_back(m.number);
    return out;
}

class TextRecords : public ::testing::Test {
protected:
    void SetUp() override { h = ietest::make_handle(OP_IMP_CONV); }
    void TearDown() override
    {
        // The reader is closed before the handle it was opened with, and the handle's pointer to
        // it is cleared in between, so that close_handle() does not meet a closed reader.
        if (reader)
            TextReaderClose(reader);
        h->conv.reader = nullptr;
        ietest::close_handle(h);
    }
    TextReader *open(const std::string &path, const char *charset = "UTF-8")
    {
        TextReaderOptions options;
        TextReaderDefaultOptions(&options);
        snprintf(options.charset, sizeof options.charset, "%s", charset);
        // Loops over cases call this repeatedly, so the previous reader is closed first. The
        // member is then overwritten even when opening fails, which keeps TearDown() from closing
        // the old one a second time.
        if (reader)
            TextReaderClose(reader);
        reader = TextReaderOpen(h, path.c_str(), nullptr, &options);
        h->conv.reader = reader;
        return reader;
    }
    ImpExpHandle *h = nullptr;
    TextReader *reader = nullptr;
};

// ---- delimited records --------------------------------------------------------------

// N INTEGER, S CHAR(4), V VARCHAR(6), D DECIMAL(6,2), T DATE, K SMALLINT.
void csv_columns(TestLayout &t)
{
    // The order is part of the contract with the cases: they supply fields in this order and
    // change columns by index, where t[4] is the date T and t[5] the SMALLINT K.
    t.add(SQL_INTEGER, 4, 0, 0, "N");
    t.add(SQL_CHAR, 4, 0, CHARSET_LATIN1, "S");
    t.add(SQL_VARCHAR, 6, 0, CHARSET_LATIN1, "V");
    t.add(SQL_DECIMAL, 6, 2, 0, "D");
    t.add(SQL_DATE, 4, 0, 0, "T");
    t.add(SQL_SMALLINT, 2, 0, 0, "K");
}

// The expected statuses are 0 for a loaded record, -2 for a refused one, which also queues
// messages, and -3 for the end of the input between records.
TEST_F(TextRecords, DelimitedRecords)
{
    struct Case {
        const char *what;
        std::string input;
        // Runs on a layout that is already complete and on zeroed settings, so a case states only
        // what differs from the defaults.
        std::function<void(TestLayout &, ImportConvSettings &)> set;
        std::vector<Record> records;
        TextRecordCounts counts;
    };
    auto none = [](TestLayout &, ImportConvSettings &) {};
    // The row that "1,ab,xy,12.5,2000-01-01,7" must give: S is padded to four characters, 12.5 is
    // stored as 1250 at scale 2, and the date becomes day number 730120.
    const std::string good = "1|'ab  '|'xy'|1250|d730120|7";
    // One refused record can queue several messages: "abcdef" is too long for CHAR(4) and gives
    // 301, 40000 exceeds the SMALLINT maximum of 32767 and gives 330, and both are expected in
    // column order. Padding and truncating rows change the outcome of a record but not the counts,
    // which still report the lacking or extra fields.
    const Case cases[] = {
        {"a full record, the end of the input between records", "1,ab,xy,12.5,2000-01-01,7\n", none,
         {{0, good, {}}, {-3, "", {}}}, {}},
        {"the last record without its line end", "1,ab,xy,12.5,2000-01-01,7", none, {{0, good, {}}, {-3, "", {}}}, {}},
        {"a short record", "1,ab\n", none, {{-2, "", {392}}}, {0, 1, 0, 0, 0}},
        {"a short record padded with NULLs", "1,ab\n",
         [](TestLayout &, ImportConvSettings &s) { s.PadShortRows = 1; },
         {{0, "1|'ab  '|NULL|NULL|NULL|NULL", {}}}, {0, 1, 0, 0, 0}},
        {"a short record that a NOT NULL column cannot pad", "1,ab,xy,1,2000-01-01\n",
         [](TestLayout &t, ImportConvSettings &s) {
             s.PadShortRows = 1;
             // The five fields leave only K to be padded. Forbidding NULL there turns the padding
             // into message 390, and the record is still counted as short.
             t[5].Nullable = 0;
         },
         {{-2, "", {390}}}, {0, 1, 0, 0, 0}},
        {"extra fields", "1,ab,xy,12.5,2000-01-01,7,more\n", none, {{-2, "", {391}}}, {1, 0, 0, 0, 0}},
        {"extra fields dropped", "1,ab,xy,12.5,2000-01-01,7,more\n",
         [](TestLayout &, ImportConvSettings &s) { s.TruncateRows = 1; }, {{0, good, {}}}, {1, 0, 0, 0, 0}},
        {"separators that end the fields", "1,ab,xy,12.5,2000-01-01,7,\n",
         [](TestLayout &, ImportConvSettings &s) { s.SeparatorTerminated = 1; }, {{0, good, {}}}, {}},
        {"empty fields and the null text", ",,,,,\nNULL,NULL,NULL,NULL,NULL,NULL\n",
         [](TestLayout &t, ImportConvSettings &) { SetLayoutTexts(nullptr, t.l, nullptr, nullptr, nullptr, "NULL"); },
         {{0, "NULL|NULL|NULL|NULL|NULL|NULL", {}}, {0, "NULL|NULL|NULL|NULL|NULL|NULL", {}}}, {}},
        {"an empty field of a NOT NULL column", "1,ab,xy,1,2000-01-01,\n",
         [](TestLayout &t, ImportConvSettings &) { t[5].Nullable = 0; }, {{-2, "", {390}}}, {}},
        {"trailing blanks: CHAR always, VARCHAR when asked", "1,ab  ,xy  ,1,2000-01-01,7\n1,ab  ,xy  ,1,2000-01-01,7\n",
         [](TestLayout &t, ImportConvSettings &) { t.l->trim_varchars = 0; },
         {{0, "1|'ab  '|'xy  '|100|d730120|7", {}}, {0, "1|'ab  '|'xy  '|100|d730120|7", {}}}, {}},
        {"trimmed VARCHARs", "1,ab,xy  ,1,2000-01-01,7\n",
         [](TestLayout &t, ImportConvSettings &) { t.l->trim_varchars = 1; },
         {{0, "1|'ab  '|'xy'|100|d730120|7", {}}}, {}},
        {"the currency symbol before a number", "1,ab,xy,$12.50,2000-01-01,7\n2,ab,xy,-$5,2000-01-01,7\n"
                                                "3,ab,xy,5$,2000-01-01,7\n",
         [](TestLayout &t, ImportConvSettings &) { t.l->currency_symbol = '$'; },
         {{0, good, {}}, {0, "2|'ab  '|'xy'|-500|d730120|7", {}}, {-2, "", {332}}}, {}},
        {"a euro sign is a currency symbol too", "1,ab,xy,\u20ac12.5,2000-01-01,7\n",
         [](TestLayout &t, ImportConvSettings &) { t.l->currency_symbol = 0x20AC; }, {{0, good, {}}}, {}},
        {"values that do not fit", "1,abcdef,xy,1,2000-01-01,40000\n", none, {{-2, "", {301, 330}}}, {}},
        {"character values cut when asked", "1,abcdef,xy,1,2000-01-01,4\n",
         [](TestLayout &, ImportConvSettings &s) { s.Truncate = 1; }, {{0, "1|'abcd'|'xy'|100|d730120|4", {}}}, {}},
        {"a zero date: NULL where the column allows it", "1,ab,xy,1,0000-00-00,7\n1,ab,xy,1,0000-00-00,7\n",
         [](TestLayout &t, ImportConvSettings &) { t[4].Nullable = 1; },
         {{0, "1|'ab  '|'xy'|100|NULL|7", {}}, {0, "1|'ab  '|'xy'|100|NULL|7", {}}}, {}},
        {"a zero date in a NOT NULL column", "1,ab,xy,1,0000-00-00,7\n",
         [](TestLayout &t, ImportConvSettings &) { t[4].Nullable = 0; }, {{-2, "", {371}}}, {}},
        {"names in the first record", "N,S,V,D,T,K\n1,ab,xy,12.5,2000-01-01,7\n",
         [](TestLayout &, ImportConvSettings &s) { s.NamesInHeader = 1; }, {{0, good, {}}, {-3, "", {}}}, {}},
        {"a record over two lines and blank lines", "\n\n1,\"a\nb\",xy,12.5,2000-01-01,7\n", none,
         {{0, "1|'a\nb '|'xy'|1250|d730120|7", {}}}, {0, 0, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The layout is built anew for each case, because the cases alter nullability, texts and
        // trimming in place.
        TestLayout t;
        csv_columns(t);
        t.ready(FILE_CSV);
        ImportConvSettings settings = {};
        c.set(t, settings);
        TmpFile file(c.input);
        ASSERT_NE(open(file.path()), nullptr);
        // Binding comes after the case's changes, so that it and the reads below work with the
        // same layout and settings.
        BindReaderFields(reader, t.l, &settings);
        // The counters run on over all reads of a case, so the expected counts are totals and not
        // values per record.
        TextRecordCounts counts = {};
        // Reads just as many records as the case lists; the end of the input is checked only where
        // a case ends with status -3.
        for (size_t r = 0; r < c.records.size(); ++r) {
            const Record &want = c.records[r];
            EXPECT_EQ(ReadTextRecord(h, FILE_CSV, t.l, reader, &settings, &counts), want.status) << r;
            EXPECT_EQ(numbers_of(take_messages(h)), want.numbers) << r;
            // The column buffers are compared only after a successful read; for a refused record
            // or the end of the input no row is expected.
            if (want.status == IMPEXP_SUCCESS) {
                EXPECT_EQ(render(t, false), want.row) << r;
            }
        }
        EXPECT_EQ(counts.extra_fields, c.counts.extra_fields);
        EXPECT_EQ(counts.lacking_fields, c.counts.lacking_fields);
        // These two counters are compared only when a case expects one of them to be above zero.
        // The last case does: two empty lines before the record and one line break inside the
        // quoted field.
        if (c.counts.blank_lines || c.counts.continued_lines) {
            EXPECT_EQ(counts.blank_lines, c.counts.blank_lines);
            EXPECT_EQ(counts.continued_lines, c.counts.continued_lines);
        }
    }
}

TEST_F(TextRecords, TheTextOfParameterisedInserts)
{
    struct Case {
        const char *what;
        std::string input;
        std::function<void(TestLayout &, ImportConvSettings &)> set;
        Record record;
    };
    auto none = [](TestLayout &, ImportConvSettings &) {};
    // With implied places the digits of D are read as units of its scale: 12345 becomes 123.45 and
    // -5 becomes -0.05 at scale 2. The integer columns N and K keep their text, and a D that
    // already has a decimal point is refused with 330.
    auto implied = [](TestLayout &, ImportConvSettings &s) { s.ImpliedDp = 1; };
    // Dates reach the INSERT in year-month-day form whatever the input looked like, so 01/02/2003
    // read as DD/MM/YYYY gives 2003-02-01.
    const Case cases[] = {
        {"values as text, NULL as NULL", "12,ab,,12.5,2000-01-01,7\n", none,
         {0, "12|ab|NULL|12.5|2000-01-01|7", {}}},
        {"implied decimal places", "12,ab,xy,12345,2000-01-01,7\n", implied, {0, "12|ab|xy|123.45|2000-01-01|7", {}}},
        {"a negative value with implied decimal places", "12,ab,xy,-5,2000-01-01,7\n", implied,
         {0, "12|ab|xy|-0.05|2000-01-01|7", {}}},
        {"a value with implied places that is no whole number", "12,ab,xy,1.5,2000-01-01,7\n", implied,
         {-2, "", {330}}},
        {"a date by the job's format", "12,ab,xy,1,01/02/2003,7\n",
         [](TestLayout &t, ImportConvSettings &) { SetLayoutTexts(nullptr, t.l, "DD/MM/YYYY", nullptr, nullptr, nullptr); },
         {0, "12|ab|xy|1|2003-02-01|7", {}}},
        {"a zero date in a nullable column", "12,ab,xy,1,0000-00-00,7\n",
         [](TestLayout &t, ImportConvSettings &) { t[4].Nullable = 1; }, {0, "12|ab|xy|1|NULL|7", {}}},
        // Sixteen characters are no INTEGER: the text is refused, never cut
        // into another number.
        {"an integer text longer than any integer", "0000000000000001,ab,xy,1,2000-01-01,7\n", none, {-2, "", {330}}},
        {"a character value too long", "12,abcdef,xy,1,2000-01-01,7\n", none, {-2, "", {301}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        csv_columns(t);
        t.ready(FILE_CSV);
        ImportConvSettings settings = {};
        // Set before the case's own changes and before binding, so that the values are kept as
        // text for the whole read; render() must then be called with true to match.
        settings.ParameterisedInserts = 1;
        c.set(t, settings);
        TmpFile file(c.input);
        ASSERT_NE(open(file.path()), nullptr);
        BindReaderFields(reader, t.l, &settings);
        // The counters are optional: a null pointer is passed here and the record must be read all
        // the same.
        EXPECT_EQ(ReadTextRecord(h, FILE_CSV, t.l, reader, &settings, nullptr), c.record.status);
        EXPECT_EQ(numbers_of(take_messages(h)), c.record.numbers);
        if (c.record.status == IMPEXP_SUCCESS) {
            EXPECT_EQ(render(t, true), c.record.row);
        }
    }
}

TEST_F(TextRecords, MessagesNameTheRecordAndTheField)
{
    TestLayout t;
    csv_columns(t);
    t.ready(FILE_CSV);
    ImportConvSettings settings = {};
    TmpFile file("1,ab,xy,1,2000-01-01,7\n2,ab\n");
    ASSERT_NE(open(file.path()), nullptr);
    BindReaderFields(reader, t.l, &settings);
    EXPECT_EQ(ReadCSVRecord(h, t.l, reader, &settings, nullptr), IMPEXP_SUCCESS);
    // The second record stops after two of its six fields. Its offset in the message is counted
    // from zero: the first record takes 22 characters and a line feed, so the second starts at 23.
    // The field named is the last one found, S. Taking the messages only after both reads also
    // shows that the good record queued none.
    EXPECT_EQ(ReadCSVRecord(h, t.l, reader, &settings, nullptr), IMPEXP_WARNING);
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{392, 3, "Error occurred on line 2, offset 23\nDelimited (CSV) record terminated early in field 2 (S)"}}));
    TmpFile other("1\n");
    ASSERT_NE(open(other.path()), nullptr);
    // An unknown file type is an error of the call and not of a record, hence IMPEXP_ERROR where a
    // bad record gives a warning.
    EXPECT_EQ(ReadTextRecord(h, 5, t.l, reader, &settings, nullptr), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{908, 4, "Bad File Type 5 - should be UDF or CSV"}}));
}

// ---- fixed-width records --------------------------------------------------------------

struct UdfField {
    uint8_t type;
    // Zero for the kinds whose length is in the data: FIELD_VARCHAR runs to its terminator, and
    // FIELD_NCHAR follows a length prefix.
    int16_t length;
    int16_t col_type;
    int16_t prec;
    int16_t scale;
};

// Pairs each field with a column of its own; fields of column type 0 are
// read and not loaded.
void udf_columns(TestLayout &t, const std::vector<UdfField> &fields, uint8_t endian)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const UdfField &f = fields[i];
        // Both calls append a definition to the layout, so its index equals the field's position
        // even when no column is loaded. The cases rely on this when they change t[0].
        ConvDef &d = f.col_type ? t.add(f.col_type, f.prec, f.scale) : t.next();
        d.FieldNo = static_cast<int16_t>(i + 1);
        d.FieldType = f.type;
        d.FieldLen = f.length;
        d.Endian = endian;
        // The terminator, prefix size and decimal point are set on all fields for simplicity. The
        // prefix of two bytes has to agree with the length that the test writes in front of its
        // FIELD_NCHAR text.
        d.Terminator = '|';
        d.PrefixSize = 2;
        d.DecimalPoint = '.';
        if (!f.col_type) {
            std::string name = "F" + std::to_string(i + 1);
            Utf8ToWideName(d.Name, name.c_str());
        }
        t.l->field_count = static_cast<int16_t>(i + 1);
    }
}

// Gives the low `size` bytes of the value in the wanted order, with size from 0 to 8. For -300
// passed as uint16_t, which is 0xFED4, the result is FE D4 when big and D4 FE otherwise.
std::string bytes_of(uint64_t v, int size, bool big)
{
    std::string s;
    for (int i = 0; i < size; ++i) {
        int shift = big ? 8 * (size - 1 - i) : 8 * i;
        s.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    return s;
}

template <typename T>
uint64_t bits_of(T v)
{
    // Starts at zero so that a four-byte float leaves the upper half clear. bytes_of() takes the
    // low bytes, which is where the copy lands on a little-endian host; T may have at most eight
    // bytes.
    uint64_t u = 0;
    memcpy(&u, &v, sizeof v);
    return u;
}

TEST_F(TextRecords, EveryFixedWidthFieldKindInBothByteOrders)
{
    // The last field has no column: it consumes the line feed, without which the second record
    // would start one byte early.
    const std::vector<UdfField> fields = {
        {FIELD_CHAR, 4, SQL_CHAR, 4, 0},         {FIELD_VARCHAR, 0, SQL_VARCHAR, 10, 0},
        {FIELD_INT1, 1, SQL_INTEGER, 4, 0},      {FIELD_INT2, 2, SQL_SMALLINT, 2, 0},
        {FIELD_INT4, 4, SQL_INTEGER, 4, 0},      {FIELD_INT8, 8, SQL_BIGINT, 8, 0},
        {FIELD_FLOAT4, 4, SQL_REAL, 4, 0},       {FIELD_FLOAT8, 8, SQL_DOUBLE, 8, 0},
        {FIELD_NCHAR, 0, SQL_VARCHAR, 5, 0},     {FIELD_PACKED, 3, SQL_DECIMAL, 5, 2},
        {FIELD_YYYYMMDD, 8, SQL_DATE, 4, 0},     {FIELD_CHAR, 1, 0, 0, 0},
    };
    for (uint8_t endian : {0, 1}) {
        SCOPED_TRACE("endian " + std::to_string(endian));
        const bool big = endian == 1;
        TestLayout t;
        udf_columns(t, fields, endian);
        t.ready(FILE_UDF);
        for (int32_t i = 0; i < t.l->def_count; ++i) {
            // Conversions are chosen once per column before the first read; a field without a
            // column has none to choose.
            if (t[i].ColNo) {
                ASSERT_EQ(SelectConversions(h, &t[i]), IMPEXP_SUCCESS) << i;
            }
        }
        // A packed decimal of 12.34 (digits 01234, sign C), placed as the
        // byte order says.
        const std::string packed = big ? std::string("\xC0\x12\x34", 3) : std::string("\x01\x23\x4C", 3);
        // The pieces must follow the order of `fields`. "hello" carries its terminator, and "xyz"
        // is preceded by its length 3 in two bytes of the byte order under test.
        std::string record = "ab  " + std::string("hello|") + bytes_of(static_cast<uint8_t>(-5), 1, big) +
                             bytes_of(static_cast<uint16_t>(-300), 2, big) + bytes_of(123456789, 4, big) +
                             bytes_of(static_cast<uint64_t>(-9000000000LL), 8, big) + bytes_of(bits_of(2.5f), 4, big) +
                             bytes_of(bits_of(-0.125), 8, big) + bytes_of(3, 2, big) + "xyz" + packed + "20240229" +
                             "\n";
        TmpFile file(record + record);
        // In LATIN1 every byte is a character, so the binary fields hold no malformed sequences as
        // they could in UTF-8.
        ASSERT_NE(open(file.path(), "LATIN1"), nullptr);
        // The record mixes text with raw numbers, so converting ahead is switched off before
        // anything is read.
        iecharsetconv_set_convert_ahead(reader->stream, false);
        // Reading the same record twice shows that the first read took exactly one record and that
        // no value depends on what the buffers held before.
        for (int r = 0; r < 2; ++r) {
            ASSERT_EQ(ReadTextRecord(h, FILE_UDF, t.l, reader, nullptr, nullptr), IMPEXP_SUCCESS) << r;
            // 2024-02-29 is 8825 days after 2000-01-01, so its day number is 730120 + 8825 =
            // 738945. The packed 12.34 shows as 1234 at scale 2.
            EXPECT_EQ(render(t, false), "'ab  '|'hello'|-5|-300|123456789|-9000000000|2.5|-0.125|'xyz'|1234|d738945")
                << r;
        }
        EXPECT_EQ(ReadTextRecord(h, FILE_UDF, t.l, reader, nullptr, nullptr), IMPEXP_NO_MORE_DATA);
        // The read that met the end of the input must not be counted as a record.
        EXPECT_EQ(reader->record_count, 2);
        EXPECT_TRUE(take_messages(h).empty());
    }
}

// The end of the input gives -3 only between records. Once part of a record has been read it gives
// -4 with message 251, even if the input stops exactly after a complete field.
TEST_F(TextRecords, FixedWidthNullsAndEnds)
{
    struct Case {
        const char *what;
        std::string input;
        std::function<void(TestLayout &, ImportConvSettings &)> set;
        std::vector<Record> records;
    };
    auto none = [](TestLayout &, ImportConvSettings &) {};
    // A CHAR(5) field, a DATE field of ten characters and a terminated field.
    const Case cases[] = {
        {"blank fields of nullable columns are NULL", "     |          |x|\n", none, {{0, "NULL|NULL|'x'", {}}}},
        {"unless NULLs are not loaded", "     |2000-01-01|x|\n",
         [](TestLayout &, ImportConvSettings &s) { s.LoadNoNulls = 1; }, {{0, "'     '|d730120|'x'", {}}}},
        {"a NOT NULL column keeps its blanks", "     |2000-01-01|x|\n",
         [](TestLayout &t, ImportConvSettings &) { t[0].Nullable = 0; }, {{0, "'     '|d730120|'x'", {}}}},
        {"a date of zeros is NULL", "ab   |0000000000|x|\n", none, {{0, "'ab   '|NULL|'x'", {}}}},
        {"the null text matches the whole field", "N    |2000-01-01|x|\nNORTH|2000-01-01|x|\n",
         [](TestLayout &t, ImportConvSettings &) { SetLayoutTexts(nullptr, t.l, nullptr, nullptr, nullptr, "N"); },
         {{0, "NULL|d730120|'x'", {}}, {0, "'NORTH'|d730120|'x'", {}}}},
        {"an empty terminated field is NULL", "ab   |2000-01-01||\n", none, {{0, "'ab   '|d730120|NULL", {}}}},
        {"a terminated field longer than 199 characters", "ab   |2000-01-01|" + std::string(250, 'y') + "|\n", none,
         {{-2, "", {301}}}},
        {"cut when asked", "ab   |2000-01-01|" + std::string(250, 'y') + "|\n",
         [](TestLayout &, ImportConvSettings &s) { s.Truncate = 1; },
         {{0, "'ab   '|d730120|'" + std::string(199, 'y') + "'", {}}}},
        {"the end of the input inside a record", "ab   |2000-01-01|x|\nab  ", none, {{0, "'ab   '|d730120|'x'", {}}, {-4, "", {251}}}},
        {"the end of the input after the first field", "ab   |2000-01-01|x|\nab   |", none,
         {{0, "'ab   '|d730120|'x'", {}}, {-4, "", {251}}}},
        {"the end of the input between records", "ab   |2000-01-01|x|\n", none,
         {{0, "'ab   '|d730120|'x'", {}}, {-3, "", {}}}},
        {"a byte that is not UTF-8", "a\xff" "b  |2000-01-01|x|\n",
         [](TestLayout &, ImportConvSettings &) {}, {{-2, "", {384}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        // The one-character fields without a column swallow the bar after each fixed field and the
        // line feed at the end; the terminated field consumes its own bar. Its column takes 300
        // characters, so the cut at 199 in the cases comes from the field and not from the column.
        const std::vector<UdfField> fields = {{FIELD_CHAR, 5, SQL_CHAR, 5, 0},
                                              {FIELD_CHAR, 1, 0, 0, 0},
                                              {FIELD_CHAR, 10, SQL_DATE, 4, 0},
                                              {FIELD_CHAR, 1, 0, 0, 0},
                                              {FIELD_VARCHAR, 0, SQL_VARCHAR, 300, 0},
                                              {FIELD_CHAR, 1, 0, 0, 0}};
        udf_columns(t, fields, 0);
        t.ready(FILE_UDF);
        ImportConvSettings settings = {};
        // Applied before SelectConversions, so that the conversions are chosen for the nullability
        // and texts the case asks for.
        c.set(t, settings);
        for (int32_t i = 0; i < t.l->def_count; ++i) {
            if (t[i].ColNo) {
                ASSERT_EQ(SelectConversions(h, &t[i]), IMPEXP_SUCCESS);
            }
        }
        TmpFile file(c.input);
        // Opened as UTF-8, in which the byte 0xFF can never occur; the case holding it expects
        // message 384.
        ASSERT_NE(open(file.path()), nullptr);
        iecharsetconv_set_convert_ahead(reader->stream, false);
        for (size_t r = 0; r < c.records.size(); ++r) {
            const Record &want = c.records[r];
            EXPECT_EQ(ReadTextRecord(h, FILE_UDF, t.l, reader, &settings, nullptr), want.status) << r;
            EXPECT_EQ(numbers_of(take_messages(h)), want.numbers) << r;
            if (want.status == IMPEXP_SUCCESS) {
                EXPECT_EQ(render(t, false), want.row) << r;
            }
        }
    }
}

} // namespace
