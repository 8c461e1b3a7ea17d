// The export writers (fixed-width and delimited records, the output
// character set) and the field format texts of a server-converted load.
#include "libs/ie/fieldconv.h"
#include "libs/ie/fieldformat.h"
#include "libs/ie/iecharsets.h"
#include "libs/ie/layout.h"
#include "libs/ie/procexp.h"

#include "ie_test_util.h"
#include "nrb_test_util.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;
using ietest::TestLayout;

// An output descriptor over a temporary stream, and what reached it.
struct Output {
    FileDesc f;
    explicit Output(ImpExpHandle *h)
    {
        // Zeroed before any member is set, so counters and pointers that the test does not fill
        // start from zero.
        memset(&f, 0, sizeof f);
        f.stream = tmpfile();
        f.named_file = 1;
        AllocTextOutput(h, &f);
    }
    ~Output()
    {
        fclose(f.stream);
        // The text buffer belongs to the descriptor but is not released by fclose, so it is freed
        // separately. The stream is closed without a flush of that buffer; a test that wants the
        // output calls bytes() first.
        IeFree(f.out_buffer);
    }
    std::string bytes()
    {
        // Output passes through two buffers: FlushOutput empties the descriptor's own into the
        // stream, and fflush empties the stream into the file. Without the first, the end of the
        // record would be absent from the text read back after the rewind.
        FlushOutput(&f);
        fflush(f.stream);
        rewind(f.stream);
        std::string out;
        char buffer[4096];
        size_t n;
        // Reads in pieces because the output can exceed the buffer: 5000 two-byte characters in
        // UTF-8 make 10000 bytes. tmpfile opens in binary mode, so CR LF pairs come back
        // unchanged.
        while ((n = fread(buffer, 1, sizeof buffer, f.stream)) > 0)
            out.append(buffer, n);
        return out;
    }
};

std::string hex(const std::string &bytes)
{
    std::string out;
    // Two digits, a blank and the closing zero fill the four bytes exactly.
    char b[4];
    // Unsigned, so that a byte such as 0xFF prints as FF and is not sign-extended to FFFFFFFF.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    // Drops the blank after the last byte. The check is needed because pop_back on an empty string
    // is undefined.
    if (!out.empty())
        out.pop_back();
    return out;
}

// Gives each test its own handle of an export kind. The handle collects the messages, which the
// tests fetch with take_messages; fetching also empties the list, so a loop can check its cases
// one at a time.
class ExportWriters : public ::testing::Test {
protected:
    void SetUp() override { h = ietest::make_handle(OP_EXP_UNLOAD_CONV); }
    void TearDown() override { ietest::close_handle(h); }
    ImpExpHandle *h = nullptr;
};

// One field of a fixed-width record: its bytes as the field converter left
// them, and what the writer puts in the file.
TEST_F(ExportWriters, FixedWidthFieldsByTypeAndByteOrder)
{
    struct Case {
        const char *what;
        uint8_t type;
        int16_t length;
        uint8_t endian;
        uint8_t prefix;
        std::string field; // the converter's bytes; empty with null set
        bool null;
        const char *written;
    };
    // Binary values are stored low byte first. With endian 1 the bytes 34 12 are written as 12 34,
    // with endian 0 as they stand. The same setting orders a length prefix: "xyz" with two prefix
    // bytes and endian 1 gives 00 03 and then the text. A NULL with a prefix is a count of zero
    // with no data after it.
    const Case cases[] = {
        {"16 bits big-endian", FIELD_INT2, 2, 1, 0, std::string("\x34\x12", 2), false, "12 34"},
        {"16 bits little-endian", FIELD_INT2, 2, 0, 0, std::string("\x34\x12", 2), false, "34 12"},
        {"32 bits big-endian", FIELD_INT4, 4, 1, 0, std::string("\x04\x03\x02\x01", 4), false, "01 02 03 04"},
        {"64 bits big-endian", FIELD_INT8, 8, 1, 0, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), false,
         "01 02 03 04 05 06 07 08"},
        {"64 bits little-endian", FIELD_FLOAT8, 8, 0, 0, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), false,
         "08 07 06 05 04 03 02 01"},
        {"a NULL in a binary field is zero bytes", FIELD_INT4, 4, 0, 0, std::string("\x01\x01\x01\x01", 4), true,
         "00 00 00 00"},
        {"characters padded to the width", FIELD_CHAR, 4, 0, 0, "ab", false, "61 62 20 20"},
        {"characters cut to the width", FIELD_CHAR, 2, 0, 0, "abc", false, "61 62"},
        {"a prefix of two bytes counts the bytes that follow", FIELD_NCHAR, 0, 1, 2, "xyz", false,
         "00 03 78 79 7A"},
        {"a one-byte prefix of a NULL", FIELD_NCHAR, 0, 0, 1, "", true, "00"},
        {"a terminated field", FIELD_VARCHAR, 0, 0, 0, "pq", false, "70 71 7C"},
        {"packed decimal bytes as they are", FIELD_PACKED, 2, 0, 0, std::string("\x12\x3C", 2), false, "12 3C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        ConvDef &d = t.add(SQL_INTEGER, 10);
        t.add(SQL_INTEGER, 10); // a second field, so the first is not the last
        t.l->field_count = 2;
        t.ready(FILE_UDF);
        // by_field is indexed from 0 by position in the file, while FieldNo counts from 1. The
        // pointers are taken after both columns have been added.
        t.l->by_field[0] = &t[0];
        t.l->by_field[1] = &t[1];
        ConvDef &first = t[0];
        (void)d;
        first.FieldNo = 1;
        first.FieldType = c.type;
        first.FieldLen = c.length;
        first.Endian = c.endian;
        first.PrefixSize = c.prefix;
        // Set for all cases, yet 7C appears in just one expected text, the one with neither a
        // length nor a prefix. A field whose end is known in another way gets no terminator.
        first.Terminator = '|';
        first.SetNull = c.null;
        // The buffer has to exist before the copy below; its 64 bytes are more than the longest
        // value in the table, which has 8.
        ASSERT_EQ(AllocTextBuffer(nullptr, &first, 64), IMPEXP_SUCCESS);
        memcpy(first.FieldData, c.field.data(), c.field.size());
        ConvDef &second = t[1];
        second.FieldNo = 2;
        second.FieldType = FIELD_INT1;
        second.FieldLen = 1;
        ASSERT_EQ(AllocTextBuffer(nullptr, &second, 8), IMPEXP_SUCCESS);
        // The mark shows where the first field stopped: a byte too many or too few would shift the
        // 21 that ends the expected text. It also shows that no line end is added when the last
        // field has a column.
        static_cast<char *>(second.FieldData)[0] = '!';
        Output out(h);
        EXPECT_EQ(WriteUDFRecord(h, t.l, &out.f), IMPEXP_SUCCESS);
        EXPECT_EQ(hex(out.bytes()), std::string(c.written) + " 21");
        EXPECT_TRUE(take_messages(h).empty());
    }
}

TEST_F(ExportWriters, AFixedWidthRecordWithoutAColumnAtTheEndEndsInCrLf)
{
    TestLayout t;
    t.add(SQL_INTEGER, 10);
    t.l->field_count = 2;
    t.ready(FILE_UDF);
    ConvDef &first = t[0];
    first.FieldNo = 1;
    first.FieldType = FIELD_INT2;
    first.Endian = 1;
    ASSERT_EQ(AllocTextBuffer(nullptr, &first, 8), IMPEXP_SUCCESS);
    memcpy(first.FieldData, "\x34\x12", 2);
    // The file's second field has no column: blanks, the line end last.
    ConvDef &filler = t.next();
    filler.FieldNo = 2;
    filler.FieldType = FIELD_CHAR;
    // The line end counts towards the width: of the four bytes two are blanks and two are CR LF.
    // The record is thus 2 + 4 = 6 bytes long.
    filler.FieldLen = 4;
    t.l->by_field[0] = &t[0];
    t.l->by_field[1] = &t[1];
    Output out(h);
    EXPECT_EQ(WriteUDFRecord(h, t.l, &out.f), IMPEXP_SUCCESS);
    EXPECT_EQ(hex(out.bytes()), "12 34 20 20 0D 0A");
}

// Writes the same record twice, the second time with implied decimals, so one comparison covers
// both forms. The values are stored in the form the server's types use, and their widths must
// match the column types.
TEST_F(ExportWriters, DelimitedValuesOfEveryKind)
{
    TestLayout t;
    t.add(SQL_DECIMAL, 12, 2);
    t.add(SQL_DECIMAL, 12, 2);
    t.add(SQL_NUMERIC, 5, 2);
    t.add(SQL_TIME, 8, 2);
    t.add(SQL_DATE, 10);
    t.add(SQL_INTEGER, 10);
    t.add(SQL_BIGINT, 19);
    t.add(SQL_TIMESTAMP, 22, 2);
    t.ready(FILE_CSV);
    t.l->separator = ',';
    t.l->nrb_version = 3;
    // DECIMAL(12,2) is a 64-bit integer scaled by 100, so -12345 stands for -123.45. The next
    // value, -5, needs both a zero before the point and one after it: -0.05. NUMERIC(5,2) fits in
    // 32 bits and is stored that way.
    ietest::set_value<int64_t>(t[0], -12345);
    ietest::set_value<int64_t>(t[1], -5);
    ietest::set_value<int32_t>(t[2], 12345);
    // A time is a fraction of a day: 0.5 is noon and 0.5 / 86400 adds half a second. A float near
    // 0.5 moves in steps of about 5 ms, fine enough for the two decimals expected.
    ietest::set_value<float>(t[3], 0.5f + 0.5f / 86400.0f);
    // Dates are day numbers with 1 January of year 1 as day 1, which makes 730120 the first day of
    // 2000. The timestamp below adds a quarter of a day, hence 06:00.
    ietest::set_value<int32_t>(t[4], 730120);
    // A NULL is written as nothing between its two separators, without quotes.
    t[5].SetNull = 1;
    // This value has no positive counterpart in 64 bits, so a writer that negates first and then
    // prints the digits would overflow.
    ietest::set_value<int64_t>(t[6], INT64_MIN);
    ietest::set_value<double>(t[7], 730120.25);
    ASSERT_EQ(OpenOutputConverter(h, "UTF-8"), IMPEXP_SUCCESS);
    ExportConvSettings settings = {};
    Output out(h);
    EXPECT_EQ(WriteExportRecord(h, t.l, &out.f, &settings), IMPEXP_SUCCESS);
    // Drops the point from the decimals and leaves the scaled integer: -0.05 becomes -5, without
    // leading zeros. The fraction in times and timestamps keeps its point.
    settings.ImpliedDp = 1;
    EXPECT_EQ(WriteExportRecord(h, t.l, &out.f, &settings), IMPEXP_SUCCESS);
    EXPECT_EQ(out.bytes(), "-123.45,-0.05,123.45,12:00:00.50,2000-01-01,,-9223372036854775808,2000-01-01 06:00:00.00\r\n"
                           "-12345,-5,12345,12:00:00.50,2000-01-01,,-9223372036854775808,2000-01-01 06:00:00.00\r\n");
    EXPECT_TRUE(take_messages(h).empty());
}

// Character values of the server's sets, as the record decoder leaves them.
TEST_F(ExportWriters, CharacterValuesAreDecodedQuotedAndConverted)
{
    struct Case {
        const char *what;
        int32_t charset;
        std::string value;
        int32_t mode;
        const char *output_set;
        const char *written;
        std::vector<int> messages;
    };
    // Mode 0 quotes the value and doubles inner quotes, mode 1 quotes when the content calls for
    // it, and mode 2 writes it bare even with a separator inside. UTF-16 data is high byte first:
    // 00 61 is "a", and the pair D83D DE00 becomes the four bytes of U+1F600. Message 507 goes
    // with input that cannot be decoded, 506 with a character the output set cannot hold; both put
    // "?" in the file.
    const Case cases[] = {
        {"a character above U+FFFF in UTF8", CHARSET_UTF8, "\xF0\x9F\x98\x80", 0, "UTF-8", "\"\xF0\x9F\x98\x80\"\r\n",
         {}},
        {"UTF-16 data", CHARSET_UTF16, std::string("\x00\x61\xD8\x3D\xDE\x00", 6), 2, "UTF-8",
         "a\xF0\x9F\x98\x80\r\n", {}},
        {"an undecodable byte", CHARSET_UTF8, "a\xFFz", 2, "UTF-8", "a?z\r\n", {507}},
        {"a character the output set lacks", CHARSET_LATIN1, "caf\xE9", 2, "ASCII", "caf?\r\n", {506}},
        {"a separator inside asks for quotes", CHARSET_LATIN1, "a,b", 1, "UTF-8", "\"a,b\"\r\n", {}},
        {"a quote after blanks asks for quotes", CHARSET_LATIN1, "  'q", 1, "UTF-8", "\"  'q\"\r\n", {}},
        {"an inner quote is doubled when quoting", CHARSET_LATIN1, "a\"b", 0, "UTF-8", "\"a\"\"b\"\r\n", {}},
        {"nothing is quoted in mode 2", CHARSET_LATIN1, "a\"b,c", 2, "UTF-8", "a\"b,c\r\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        ConvDef &d = t.add(SQL_VARCHAR, 20, 0, c.charset);
        t.ready(FILE_CSV);
        t.l->separator = ',';
        t.l->nrb_version = 3;
        memcpy(d.ColData, c.value.data(), c.value.size());
        // The length counts bytes, not characters: the UTF-16 case has three 16-bit units and a
        // length of 6.
        d.ConvLen = static_cast<int32_t>(c.value.size());
        d.SetNull = 0;
        ASSERT_EQ(OpenOutputConverter(h, c.output_set), IMPEXP_SUCCESS);
        ExportConvSettings settings = {};
        settings.QuotingMode = c.mode;
        Output out(h);
        // The count is of records already written, so the one being written is number 3 in a
        // message.
        out.f.record_count = 2;
        EXPECT_EQ(WriteExportRecord(h, t.l, &out.f, &settings), IMPEXP_SUCCESS);
        EXPECT_EQ(out.bytes(), c.written);
        std::vector<Msg> got = take_messages(h);
        std::vector<int> numbers;
        for (const Msg &m : got) {
            numbers.push_back(m.number);
            // Messages name the third record and the column's field.
            EXPECT_NE(m.text.find("Record 3, field 1:"), std::string::npos) << m.text;
        }
        EXPECT_EQ(numbers, c.messages);
    }
}

// Numbers are written without printf: each value must come out as the
// printf conversion the format names would write it.
TEST_F(ExportWriters, NumbersAreWrittenAsPrintfWouldWriteThem)
{
    struct Case {
        int16_t type, prec, scale;
        // A double holds 8-, 16- and 32-bit integers exactly, so one member can carry the values
        // of all the types tested here.
        double value; // stored as the column's own type
        std::string expected;
    };
    auto printf_text = [](const char *format, auto... args) {
        char text[128];
        snprintf(text, sizeof text, format, args...);
        return std::string(text);
    };
    std::vector<Case> cases;
    // INT32_MIN cannot be negated in 32 bits; its neighbour INT32_MIN + 1 can, so the pair shows
    // whether the extreme value is handled apart.
    for (int32_t n : {0, 7, -7, 123456789, -123456789, INT32_MAX, INT32_MIN + 1, INT32_MIN}) {
        cases.push_back({SQL_INTEGER, 10, 0, double(n), printf_text("%d", n)});
        // The scales go past the number of digits. 7 with scale 12 must become 0.000000000007,
        // with the zeros after the point filled in.
        for (int16_t scale : {0, 1, 2, 5, 9, 12})
            cases.push_back({SQL_DECIMAL, 9, scale, double(n),
                             printf_text("%.*lf", int(scale), double(n) / std::pow(10.0, scale))});
    }
    for (int16_t n : {int16_t(0), int16_t(-32768), int16_t(32767), int16_t(-5)})
        cases.push_back({SQL_SMALLINT, 5, 0, double(n), printf_text("%hd", n)});
    for (int n : {-128, 127, 0})
        cases.push_back({SQL_TINYINT, 3, 0, double(n), printf_text("%d", n)});
    const double inf = std::numeric_limits<double>::infinity();
    // Includes the sign of negative zero, the smallest subnormal, the largest finite double, both
    // infinities and NaN, which a hand-written conversion has to treat apart from ordinary
    // numbers.
    for (double d : {0.0, -0.0, 1.0, -1.5, 650934.47304, 1e-300, 4.9e-324, 1.7976931348623157e308, 0.1, 1.0 / 3,
                     -2.5e-7, 123456789012345678.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        // One digit stands before the point, so a precision of 15 gives 14 decimals and a
        // precision of 7 gives 6.
        cases.push_back({SQL_DOUBLE, 15, 0, d, printf_text("%.14e", d)});
        // The value is narrowed to float before the expected text is made, because the column
        // stores a float; 0.1 and 1/3 are different numbers after that.
        cases.push_back({SQL_REAL, 7, 0, d, printf_text("%.6e", double(float(d)))});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.scale) + " " + c.expected);
        TestLayout t;
        t.add(c.type, c.prec, c.scale);
        t.ready(FILE_CSV);
        t.l->separator = ',';
        t.l->nrb_version = 3;
        // The stored width must be the one the writer reads for the type. DECIMAL shares the
        // 32-bit branch because its precision here is 9; the default branch takes SQL_REAL.
        switch (c.type) {
        case SQL_INTEGER:
        case SQL_DECIMAL: ietest::set_value<int32_t>(t[0], int32_t(c.value)); break;
        case SQL_SMALLINT: ietest::set_value<int16_t>(t[0], int16_t(c.value)); break;
        case SQL_TINYINT: ietest::set_value<int8_t>(t[0], int8_t(c.value)); break;
        case SQL_DOUBLE: ietest::set_value<double>(t[0], c.value); break;
        default: ietest::set_value<float>(t[0], float(c.value)); break;
        }
        ASSERT_EQ(OpenOutputConverter(h, "UTF-8"), IMPEXP_SUCCESS);
        ExportConvSettings settings = {};
        Output out(h);
        EXPECT_EQ(WriteExportRecord(h, t.l, &out.f, &settings), IMPEXP_SUCCESS);
        EXPECT_EQ(out.bytes(), c.expected + "\r\n");
    }
}

// UTF-8 and ASCII are written without iconv; an alias of the same set that
// still goes through iconv must give the same bytes and the same messages.
TEST_F(ExportWriters, DirectOutputSetsWriteWhatIconvWrites)
{
    const std::u16string texts[] = {
        u"plain", u"caf\u00e9 \u20ac", u"\U0001F600 pair", std::u16string(1, char16_t(0xD83D)) + u"x",
        u"a" + std::u16string(1, char16_t(0xDE00)), u"end" + std::u16string(1, char16_t(0xD83D)),
        std::u16string(5000, u'\u00e9'),
    };
    const std::pair<const char *, const char *> sets[] = {{"UTF-8", "ISO-10646/UTF8/"}, {"ASCII", "ASCII//"}};
    for (const auto &set : sets) {
        for (const std::u16string &text : texts) {
            SCOPED_TRACE(std::string(set.first) + " " + std::to_string(text.size()));
            std::string written[2];
            std::vector<Msg> messages[2];
            // Pass 0 takes the direct path and pass 1 the iconv alias, with the same arguments to
            // the two writers. Any difference between the results therefore comes from the path.
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(OpenOutputConverter(h, i == 0 ? set.first : set.second), IMPEXP_SUCCESS);
                Output out(h);
                WriteUtf16Text(h, &out.f, text.data(), int32_t(text.size()), 4, 2);
                // Bytes above 127 stand at both ends of the eight, so the first and the last
                // position of a narrow text are covered.
                WriteNarrowText(h, &out.f, "\x80narrow\xff", 8, 4, 2);
                written[i] = out.bytes();
                messages[i] = take_messages(h);
            }
            EXPECT_EQ(written[0], written[1]);
            EXPECT_EQ(messages[0], messages[1]);
        }
    }
}

TEST_F(ExportWriters, AnUnknownOutputSetIsRefused)
{
    EXPECT_EQ(OpenOutputConverter(h, "NO-SUCH-SET"), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{224, 4, "Unknown destination character set: NO-SUCH-SET"}}));
}

// ---- field format texts --------------------------------------------------------------------

std::string narrow(const wchar_t *w)
{
    std::string out;
    for (; *w; ++w)
        out.push_back(static_cast<char>(*w));
    return out;
}

TEST(FieldFormat, ItemsAndAttributes)
{
    struct Case {
        const char *what;
        int32_t separator;
        void (*set)(ImportParams &, RecordLayout *);
        const char *format;
        const char *attributes;
    };
    // The separator appears inside the item of a text column as the character that stops it, and
    // again between items. With separator_terminated it also follows the last item. blanknull is
    // dropped when zero_length_strings is set. In the third case the null text \N "x" must have
    // its backslash and quotes escaped, since it stands inside a quoted attribute.
    const Case cases[] = {
        {"no options", ',', [](ImportParams &, RecordLayout *) {}, "%[^,] , %d , %D , %T , %S , %*[^,]",
         "blanknull=\"1\""},
        {"every record ends with a tab", '\t',
         [](ImportParams &p, RecordLayout *) {
             p.separator_terminated = 1;
             p.zero_length_strings = 1;
         },
         "%[^\t] \t %d \t %D \t %T \t %S \t %*[^\t] \t ", ""},
        {"formats, null text and options", ',',
         [](ImportParams &p, RecordLayout *l) {
             SetLayoutTexts(nullptr, l, "DD/MM/YYYY", nullptr, nullptr, "\\N \"x\"");
             p.implied_decimals = 1;
             p.pad_short_rows = 1;
             p.century_base = 1900;
             l->naive_delimiting = 1;
         },
         "%[^,] , %d , %D , %T , %S , %*[^,]",
         "dateformat=\"DD/MM/YYYY\", nullvalue=\"\\\\N \\\"x\\\"\", implieddp=\"1\", defaultval=\"\", blanknull=\"1\", "
         "minyear=\"1900\", openquotes=\"\", escapechars=\"\", closequotes=\"\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestLayout t;
        t.add(SQL_CHAR, 4);
        t.add(SQL_INTEGER, 10);
        t.add(SQL_DATE, 10);
        t.add(COLUMN_TIME_ZONE, 8);
        t.add(COLUMN_TIMESTAMP_ZONE, 22);
        // An excluded column still takes up a field in the file, so its item has the star that
        // reads and discards, and it is treated as text although the column is an integer.
        t.add(SQL_INTEGER, 10).Excluded = 1;
        t.ready(FILE_CSV);
        t.l->separator = c.separator;
        ImportParams p;
        ImpExpInitImportParams(&p);
        // Runs after the init call, which would otherwise put the defaults back over the case's
        // options.
        c.set(p, t.l);
        wide_text format, attributes;
        ASSERT_EQ(csv_field_format_string(t.l, &p, &format, &attributes), 0);
        EXPECT_EQ(narrow(format.text), c.format);
        EXPECT_EQ(narrow(attributes.text), c.attributes);
        wide_text_free(&format);
        wide_text_free(&attributes);
        char *f8 = nullptr, *a8 = nullptr;
        // The UTF-8 variant must give the same two texts. It hands them over as plain heap
        // strings, released with free, where the wide ones need wide_text_free.
        ASSERT_EQ(csv_field_format_strings_utf8(t.l, &p, &f8, &a8), 0);
        EXPECT_STREQ(f8, c.format);
        EXPECT_STREQ(a8, c.attributes);
        free(f8);
        free(a8);
        ImpExpClearImportParams(&p);
    }
}

TEST(FieldFormat, WideTexts)
{
    wide_text w;
    ASSERT_EQ(wide_text_init(&w), 0);
    std::wstring long_text(250, L'x');
    // The text starts empty, so 250 is both the number of characters added and the new length.
    EXPECT_EQ(wide_text_append(&w, long_text.c_str()), 250);
    EXPECT_EQ(w.length, 250);
    EXPECT_EQ(std::wstring(w.text), long_text);
    wide_text_free(&w);
    EXPECT_EQ(w.text, nullptr);
    // An invalid byte of the locale's text becomes "?" (the C locale takes
    // bytes above 127 as invalid).
    wchar_t *converted = wide_text_from_mb("a\xFF\"b", true);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(std::wstring(converted), L"a?\\\"b");
    free(converted);
}

} // namespace

namespace {

// The step calls check the handle's state and the set size before any work.
TEST(Steps, StateAndSetSizeAreChecked)
{
    struct Case {
        int16_t kind;
        int16_t state;
        int32_t set_size;
        int16_t status;
        std::vector<int> messages;
    };
    // The status tells two outcomes apart: an exhausted handle reports the end of the data without
    // a message, while a wrong state or set size is an error with one. State 7 gives 901 instead
    // of 152. Both 0 and -1 are refused as set sizes.
    const Case cases[] = {
        {OP_IMP_CONV_LOAD, HANDLE_ALLOCATED, 10, IMPEXP_ERROR, {152}},
        {OP_IMP_CONV_LOAD, HANDLE_SET_UP, 0, IMPEXP_ERROR, {153}},
        {OP_IMP_CONV_LOAD, HANDLE_EXHAUSTED, 10, IMPEXP_NO_MORE_DATA, {}},
        {OP_IMP_LOAD, 7, 10, IMPEXP_ERROR, {901}},
        {OP_EXP_UNLOAD_CONV, HANDLE_ALLOCATED, 10, IMPEXP_ERROR, {152}},
        {OP_EXP_UNLOAD, HANDLE_RUNNING, -1, IMPEXP_ERROR, {153}},
        {OP_EXP_CONV, HANDLE_EXHAUSTED, 10, IMPEXP_NO_MORE_DATA, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " in state " + std::to_string(c.state));
        ImpExpHandle *h = ietest::make_handle(c.kind);
        h->state = c.state;
        // Nonzero at the start, so the check for 0 further down proves that a refused call resets
        // the count instead of leaving it alone.
        int64_t bytes = 7, records = 7, count = 7;
        // Relies on the numeric order of the operation constants: the export kinds must lie
        // between OP_EXP_UNLOAD and OP_EXP_CONV, with no import kind among them.
        const bool exp = c.kind >= OP_EXP_UNLOAD && c.kind <= OP_EXP_CONV;
        EXPECT_EQ(exp ? ImpExpExport(h, c.set_size, &count) : ImpExpImport(h, c.set_size, &bytes, &records),
                  c.status);
        std::vector<int> numbers;
        for (const Msg &m : take_messages(h))
            numbers.push_back(m.number);
        EXPECT_EQ(numbers, c.messages);
        EXPECT_EQ(exp ? count : bytes, 0);
        ietest::close_handle(h);
    }
    // A null handle is reported by the status alone, as there is no handle to hold a message. The
    // null result pointers must not be written to on this path.
    EXPECT_EQ(ImpExpImport(nullptr, 1, nullptr, nullptr), IMPEXP_BAD_HANDLE);
}

// Each step supplies what the previous refusal asked for, which fixes the order of the checks:
// table, open mode, server, user, password. The test stops at the missing password, so no
// connection is needed.
TEST(Steps, ExportOptionsAreChecked)
{
    ExportParams p;
    ImpExpInitExportParams(&p);
    ImpExpResult r;
    EXPECT_EQ(ImpExpRunExport(&p, &r), IMPEXP_NO_TABLE);
    // A heap copy and not a literal, because ImpExpClearExportParams at the end releases the texts
    // of the block.
    p.table_name = strdup("t");
    EXPECT_EQ(ImpExpRunExport(&p, &r), IMPEXP_NO_OPEN_MODE);
    // Subtracting is for imports only.
    p.file_open_mode = FOMODE_SUBTRACT;
    EXPECT_EQ(ImpExpRunExport(&p, &r), IMPEXP_BAD_OPEN_MODE);
    p.file_open_mode = FOMODE_CREATE;
    EXPECT_EQ(ImpExpRunExport(&p, &r), IMPEXP_NO_SERVER);
    p.server_name = strdup("s");
    EXPECT_EQ(ImpExpRunExport(&p, &r), IMPEXP_NO_USER);
    p.user_name = strdup("u");
    EXPECT_EQ(ImpExpRunExport(&p, &r), IMPEXP_NO_PASSWORD);
    // The test does not set r itself, so the zero must have been written by a run that was refused
    // before it started.
    EXPECT_EQ(r.start_time, 0);
    ImpExpClearExportParams(&p);
}

} // namespace
