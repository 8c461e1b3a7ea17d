// The text record reader over small files: quoting of both kinds, naive
// delimiting, line ends, blanks, bound buffers, switches, heading records,
// positioning and the location of records in messages.
#include "libs/ie/textreader.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ietest::Msg;
using ietest::take_messages;

using ietest::TmpFile;

// Turns the reader's 32-bit characters back into UTF-8 so that expectations can be plain strings.
// Its longest form is three bytes, which covers characters up to U+FFFF.
std::string utf8(const uint32_t *text, int32_t n)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = text[i];
        // The reader marks a byte it could not decode by setting the top eight bits and keeping
        // the byte in the lowest eight, so 0xFF is shown as <FF>. This test must come first, or
        // such a value would be encoded as a three-byte character.
        if (c >= 0xFF000000u) {
            char b[8];
            snprintf(b, sizeof b, "<%02X>", c & 0xFF);
            out += b;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // For example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A reader over a file of the given text, with a handle that locates
// messages as an import of kind 1 does.
struct Fixture {
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    TmpFile file;
    TextReader *r = nullptr;
    Fixture(const std::string &text, const TextReaderOptions *options = nullptr) : file(text)
    {
        // The file is a member, so it exists before the reader opens it and is removed after the
        // destructor body has closed the reader. If opening fails, r is null, and tests that
        // expect trouble check it first.
        r = TextReaderOpen(h, file.path(), nullptr, options);
        // Storing the reader here hands it over to the handle. It also lets a message issued on
        // the handle name the record just read.
        h->conv.reader = r;
    }
    ~Fixture()
    {
        // The handle closes the reader it holds.
        ietest::close_handle(h);
    }

    // Every record: fields joined by "|", a quoted field prefixed "q:", a
    // blank one "b:", a negative status in front; records joined by " / ".
    std::string all()
    {
        std::string out;
        for (;;) {
            // Zero means the end of the data. A negative status rejects one record but does not
            // stop the reading, so the loop goes on after it.
            const int32_t n = TextReaderReadRecord(r);
            if (n == 0)
                break;
            if (!out.empty())
                out += " / ";
            if (n < 0)
                out += "!" + std::to_string(n) + " ";
            // The fields of a rejected record are listed as well, which lets a test see what was
            // kept of it.
            for (int32_t i = 0; i < TextReaderFieldCount(r); ++i) {
                int32_t length = 0;
                const uint32_t *text = TextReaderFieldText(r, i, &length);
                out += std::string(i ? "|" : "") + (TextReaderFieldQuoted(r, i) ? "q:" : "") +
                       (TextReaderFieldBlank(r, i) ? "b:" : "") + utf8(text, length);
            }
        }
        return out;
    }
};

TextReaderOptions options(bool naive, bool preserve, const char *charset = "UTF-8", int32_t separator = ',')
{
    // The defaults go in first, since the structure starts out uninitialised and the terminator is
    // not among the parameters; it stays a line feed unless a test changes it.
    TextReaderOptions o;
    TextReaderDefaultOptions(&o);
    o.naive_delimiting = naive;
    o.preserve_spaces = preserve;
    o.separator = separator;
    snprintf(o.charset, sizeof o.charset, "%s", charset);
    return o;
}

TEST(TextReader, SplitsRecords)
{
    struct Case {
        const char *what;
        std::string text;
        bool naive, preserve;
        std::string records;
    };
    const std::string long_field(64, 'x'); // exactly the own buffer's first size
    // Some cases fix easily missed rules. A terminator at the end of the file starts no further
    // record, yet a lone line feed is a record with one blank field. An empty pair of quotes is
    // quoted but not blank. A carriage return is dropped just before a line feed, in naive mode
    // too, and is otherwise data. Naive mode ignores quotes, so 'b,c' splits in two.
    const Case cases[] = {
        {"a quoted separator", "a,\"b,c\",d\n", false, false, "a|q:b,c|d"},
        {"doubled quotes of both kinds", "\"a\"\"b\",'c''d',\"e'f\"\n", false, false, "q:a\"b|q:c'd|q:e'f"},
        {"quotes inside unquoted text", "ab\"c,d'e\n", false, false, "ab\"c|d'e"},
        {"naive delimiting keeps quotes", "\"a\",'b,c'\n", true, false, "\"a\"|'b|c'"},
        {"a quoted line feed", "\"a\nb\",c\nd\n", false, false, "q:a\nb|c / d"},
        {"CR LF", "a,b\r\nc\r\n", false, false, "a|b / c"},
        {"CR LF, naive", "a,b\r\nc\r\n", true, false, "a|b / c"},
        {"a CR inside a field stays", "a\rb,c\n", false, false, "a\rb|c"},
        {"a CR inside quotes stays", "\"a\r\"\n", false, false, "q:a\r"},
        {"an empty line", "\n", false, false, "b:"},
        {"two double quotes", "\"\"\n", false, false, "q:"},
        {"blanks", "a,   ,b\n", false, true, "a|b:   |b"},
        {"leading blanks skipped", "  x,  'y'\n", false, false, "x|q:y"},
        {"leading blanks kept", "  x\n", false, true, "  x"},
        {"blanks after a closing quote", "\"abc\"  ,d\r\n", false, false, "q:abc|d"},
        {"an unclosed quote ends with the data", "a,\"bc\nd", false, false, "a|q:bc\nd"},
        {"the last record without a terminator", "a,b\nc,d", false, false, "a|b / c|d"},
        {"a one-field last record", "x\ny", false, false, "x / y"},
        {"a blank last line", "x\n   ", false, true, "x / b:   "},
        {"nothing after the final terminator", "x\n", false, false, "x"},
        {"an empty file", "", false, false, ""},
        {"UTF-8 text", "\xC3\xA9t\xC3\xA9,\xE2\x82\xAC\n", false, false, "\xC3\xA9t\xC3\xA9|\xE2\x82\xAC"},
        {"a field the size of the own buffer", long_field + "," + long_field + "y\n", false, false,
         long_field + "|" + long_field + "y"},
    };
    for (const Case &c : cases) {
        TextReaderOptions o = options(c.naive, c.preserve);
        Fixture f(c.text, &o);
        ASSERT_NE(f.r, nullptr) << c.what;
        EXPECT_EQ(f.all(), c.records) << c.what;
        // None of these inputs may raise a message, not even the quote left unclosed at the end of
        // the data.
        EXPECT_TRUE(take_messages(f.h).empty()) << c.what;
    }
}

TEST(TextReader, CountsRecordsAndQuotedLines)
{
    Fixture f("\"a\nb\nc\",d\n\ne\n");
    EXPECT_EQ(TextReaderReadRecord(f.r), 2);
    // Counts the line feeds inside quotes, which end a line of the file but not a record.
    EXPECT_EQ(f.r->quoted_lines, 2);
    // The empty line returns 1 for its one blank field, which keeps it apart from the 0 that means
    // the end.
    EXPECT_EQ(TextReaderReadRecord(f.r), 1);
    EXPECT_EQ(TextReaderReadRecord(f.r), 1);
    EXPECT_EQ(f.r->record_count, 3);
    EXPECT_EQ(TextReaderReadRecord(f.r), 0);
    EXPECT_EQ(f.r->record_count, 3);
    EXPECT_EQ(TextReaderAtEnd(f.r), 1);
    // Three records plus the two quoted line feeds make five lines.
    EXPECT_EQ(TextReaderLineNumber(f.r), 5);
    EXPECT_EQ(TextReaderBlankLines(f.r), 1);
}

TEST(TextReader, JunkAfterAClosingQuoteRejectsTheRecord)
{
    // The blank after "junk" is not part of what the message shows.
    struct Case {
        const char *junk;
        const char *shown;
    } cases[] = {
        {"junk ", "junk"},
        {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80x"}, // a character above U+FFFF is shown, not "?"
    };
    TextReaderOptions o = options(false, false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.junk);
        Fixture f(std::string("x,y\n\"abc\"") + c.junk + ",d\ne\n", &o);
        // The record is rejected with -2 but read to its terminator, so the next one starts
        // cleanly at "e".
        EXPECT_EQ(f.all(), "x|y / !-2 q:abc|d / e");
        EXPECT_EQ(take_messages(f.h),
                  (std::vector<Msg>{{504, 2, std::string("Ignored junk after closing quote in field 1 (") + c.shown +
                                                 ") on line 2"}}));
    }
}

TEST(TextReader, UndecodableByteRejectsTheRecordWithItsLocation)
{
    TextReaderOptions o = options(false, false);
    // The byte 0xFF cannot occur in UTF-8. Two lines of four bytes come before the record, which
    // puts it at offset 8, counted from zero, while lines and fields count from one.
    Fixture f("a,b\nc,d\n\xC3\xA9,x\xFFy,z\nlast\n", &o);
    EXPECT_EQ(f.all(), "a|b / c|d / !-2 \xC3\xA9|x<FF>y|z / last");
    EXPECT_EQ(take_messages(f.h),
              (std::vector<Msg>{{383, 3, "Error occurred on line 3, offset 8\nInvalid character in field 2: 0xFF"}}));
    ASSERT_EQ(f.h->conv.bad_records, nullptr); // no list was set up: nothing noted
}

TEST(TextReader, MessagesLocateTheRecordJustRead)
{
    struct Case {
        const char *charset;
        std::string bytes;
        int records;
        const char *location;
    };
    // The length is given because the text contains zero bytes, which would otherwise end it at
    // the first one. The literal is split after \xFE because the following "a" would be read as
    // another hexadecimal digit.
    const std::string utf16 = std::string("\xFF\xFE" "a\0\n\0\"\0b\0\n\0\"\0,\0c\0\n\0", 20);
    // Offsets count bytes of the file, including the byte-order mark, and point to the start of
    // the record. In the first case 3 bytes of mark, 2 for "x" and 1 for the empty line give 6. In
    // UTF-16 the second record follows a 2-byte mark and two 2-byte characters, again 6. A record
    // spread over several lines is located by its first line.
    const Case cases[] = {
        {"UTF-8", "\xEF\xBB\xBF" "x\n\n\"a\nb\",\xC3\xA9\nz\n", 3, "Error occurred on line 3, offset 6\n"},
        {"UTF-8", "x\r\ny\r\n", 2, "Error occurred on line 2, offset 3\n"},
        {"ISO-8859-1", "\xE9\xE9\n\xE9\n", 2, "Error occurred on line 2, offset 3\n"},
        // The byte-order mark is no part of the first record.
        {"UTF-16LE", utf16, 1, "Error occurred on line 1, offset 2\n"},
        {"UTF-16LE", utf16, 2, "Error occurred on line 2, offset 6\n"},
        {"UTF-16", utf16, 2, "Error occurred on line 2, offset 6\n"},
    };
    for (const Case &c : cases) {
        TextReaderOptions o = options(false, false, c.charset);
        Fixture f(c.bytes, &o);
        ASSERT_NE(f.r, nullptr) << c.charset;
        // Reading stops after the wanted record, because a message locates the one read last.
        for (int i = 0; i < c.records; ++i)
            EXPECT_GT(TextReaderReadRecord(f.r), 0) << c.charset;
        // A field converter's complaint about the record.
        EXPECT_EQ(IssueMessage(f.h, 391), -2);
        std::vector<Msg> got = take_messages(f.h);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, std::string(c.location) + "Extra field(s) in a delimited (CSV) record")
            << c.charset << " " << c.records;
    }
}

TEST(TextReader, BoundBuffersAndSwitches)
{
    Fixture f("0123456789,skip me,  z,a\nb\n");
    uint32_t small[8];
    int32_t small_length = -1;
    uint32_t third[8];
    int32_t third_length = -1;
    // The room is passed in bytes, so sizeof gives 32 for eight characters.
    ASSERT_EQ(TextReaderBindField(f.r, 0, small, sizeof small, &small_length), 0);
    ASSERT_EQ(TextReaderSkipField(f.r, 1), 0);
    ASSERT_EQ(TextReaderBindField(f.r, 2, third, sizeof third, &third_length), 0);
    // Without this switch the line feed after "a" would end the record. With it both lines form
    // one record of four fields.
    ASSERT_EQ(TextReaderTerminatorInFieldOn(f.r, 3), 0);
    // An index that is negative or too large is refused with -1, and the binding made for field 0
    // stays in force, as the checks below show.
    EXPECT_EQ(TextReaderBindField(f.r, 2000, small, sizeof small, &small_length), -1);
    EXPECT_EQ(TextReaderBindField(f.r, -1, small, sizeof small, &small_length), -1);

    EXPECT_EQ(TextReaderReadRecord(f.r), 4);
    // Eight characters of room keep seven and the terminator; ten were read.
    EXPECT_EQ(small_length, 7);
    EXPECT_EQ(utf8(small, 8), std::string("0123456") + '\0');
    // The full length is counted even when the buffer is too small, so comparing it with the
    // stored 7 reveals the truncation.
    EXPECT_EQ(f.r->fields[0].chars_read, 10);
    EXPECT_EQ(f.r->fields[1].own, nullptr); // a skipped field stores nothing
    EXPECT_EQ(utf8(third, third_length), "z");
    int32_t length = 0;
    const uint32_t *text = TextReaderFieldText(f.r, 3, &length);
    EXPECT_EQ(utf8(text, length), "a\nb\n"); // the terminator is data in field 3, up to the end
}

TEST(TextReader, TrimLeadingWithPreservedSpaces)
{
    TextReaderOptions o = options(false, true);
    Fixture f("  x,  y\n", &o);
    // Trimming is switched on for the first field alone; the second keeps its leading blanks under
    // the preserve option.
    TextReaderTrimLeadingOn(f.r, 0);
    EXPECT_EQ(f.all(), "x|  y");
}

TEST(TextReader, HeadingRecordLeavesBindingsAsTheyWere)
{
    Fixture f("Name,\"Age\",Town\nbob,42,Leeds\n");
    uint32_t name[16];
    int32_t name_length = 0;
    // The binding and the skip are set before the heading is read, so the test can tell whether
    // they survive it.
    TextReaderBindField(f.r, 0, name, sizeof name, &name_length);
    TextReaderSkipField(f.r, 1);
    // The heading yields all three names, including the one in the skipped field.
    EXPECT_EQ(TextReaderReadStrings(f.r), 3);
    int32_t count = 0;
    char16_t **strings = TextReaderStrings(f.r, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(strings[0]), u"Name");
    EXPECT_EQ(std::u16string(strings[1]), u"Age");
    EXPECT_EQ(std::u16string(strings[2]), u"Town");
    EXPECT_EQ(name_length, 0); // the heading did not go into the bound buffer
    EXPECT_EQ(f.r->field_capacity, 2); // the entry the heading added is gone

    // The skipped field still counts, so three fields are reported and the town stays at index 2.
    EXPECT_EQ(TextReaderReadRecord(f.r), 3);
    EXPECT_EQ(utf8(name, name_length), "bob");
    EXPECT_EQ(f.r->fields[1].skip, 1);
    int32_t length = 0;
    const uint32_t *town = TextReaderFieldText(f.r, 2, &length);
    EXPECT_EQ(utf8(town, length), "Leeds");
}

TEST(TextReader, SkipSeekAndRewind)
{
    Fixture f("h1\nh2\na,\"x\ny\"\nb\nc\n");
    // Skipping lines counts physical lines, while skipping records honours quotes and so passes
    // over the line feed between x and y.
    EXPECT_EQ(TextReaderSkipLines(f.r, 2), 0);
    EXPECT_EQ(TextReaderSkipRecords(f.r, 1), 0); // one record over two lines
    EXPECT_EQ(f.all(), "b / c");
    // The file is 18 bytes long: two headings of 3, the quoted record of 8, and two lines of 2.
    EXPECT_EQ(TextReaderByteOffset(f.r), 18);
    EXPECT_EQ(TextReaderBytesRead(f.r), 18);

    // Byte 14 is where "b" starts. The second number becomes the record count, so the next record
    // read is number 101. The offset has to be the start of a record, since the reader resumes
    // there with no quote open.
    ASSERT_EQ(TextReaderSeek(f.r, 14, 100), 0);
    EXPECT_EQ(TextReaderReadRecord(f.r), 1);
    EXPECT_EQ(f.r->record_count, 101);

    // The reader has moved well past the start by now, so rewinding must reset both position and
    // count before the whole file can be read again.
    ASSERT_EQ(TextReaderRewind(f.r), 0);
    EXPECT_EQ(f.r->record_count, 0);
    EXPECT_EQ(f.all(), "h1 / h2 / a|q:x\ny / b / c");
}

TEST(TextReader, OpenFailureAndDefaults)
{
    ImpExpHandle *h = ietest::make_handle(OP_IMP_CONV);
    TextReaderOptions o = options(false, false, "NO-SUCH-SET");
    TmpFile file("a\n");
    EXPECT_EQ(TextReaderOpen(h, file.path(), nullptr, &o), nullptr);
    // Opening fails with a message on the handle as well as a null reader. Using at() makes an
    // empty list throw instead of reading past its end.
    EXPECT_EQ(take_messages(h).at(0).number, 225);
    // Without options: comma, line feed and the locale's set.
    TextReader *r = TextReaderOpen(h, file.path(), nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->options->separator, ',');
    EXPECT_EQ(r->options->terminator, '\n');
    EXPECT_EQ(TextReaderReadRecord(r), 1);
    // This reader was never stored in the handle, so the test closes it itself, and does so while
    // the handle it was opened with still exists.
    TextReaderClose(r);
    ietest::close_handle(h);
}

TEST(TextReader, OtherSeparatorsAndTerminators)
{
    // The separator is given as a character, not as bytes: 0x2502 is the three bytes E2 94 82 in
    // the UTF-8 text below.
    TextReaderOptions o = options(false, false, "UTF-8", 0x2502); // a box-drawing bar
    o.terminator = ';';
    // With a semicolon as terminator, the line feed is plain data in the second field, and a
    // semicolon inside quotes does not end the record.
    Fixture f("a\xE2\x94\x82" "b\nc;'d;e';", &o);
    EXPECT_EQ(f.all(), "a|b\nc / q:d;e");
}

} // namespace
