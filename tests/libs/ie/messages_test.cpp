// The message catalogue, the typed formatter, issuing messages with record
// locations, allocation failures, trace and the small string routines.
#include "libs/clientutil/logsink.h"
#include "libs/ie/iemessages.h"

#include "ie_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>

// Allocation failures are part of what these tests check: the sanitizer's
// allocator answers an impossible request with null instead of ending.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using ietest::CaptureStream;
using ietest::make_handle;
using ietest::Msg;
using ietest::take_messages;

// States the type ranges apart from the catalogue, so changing a type there without changing it
// here fails the test. It also answers for numbers the catalogue does not have, such as 386. The
// gaps are therefore checked separately.
int expected_type(int n)
{
    if (n <= 219 || (n >= 222 && n <= 259) || (n >= 263 && n <= 292) || n == 385 || (n >= 398 && n <= 400) ||
        n >= 901)
        return MSG_FATAL;
    if (n == 220 || n == 221 || (n >= 260 && n <= 262) || (n >= 500 && n <= 508))
        return MSG_WARNING;
    return MSG_ERROR; // 300 to 384, 390 to 397
}

TEST(Catalogue, NumbersAndTypes)
{
    // The count includes the closing "Unknown Error" entry. An assertion, because the size is used
    // as an index right after.
    ASSERT_EQ(g_MsgCatalogueSize, 175);
    const MsgDef &last = g_MsgCatalogue[g_MsgCatalogueSize - 1];
    EXPECT_EQ(last.number, -1);
    EXPECT_EQ(last.type, MSG_FATAL);
    EXPECT_STREQ(last.text, "Unknown Error");
    // Stops before the last entry, whose number of -1 would break the ascending order.
    for (int i = 0; i < g_MsgCatalogueSize - 1; ++i) {
        const MsgDef &d = g_MsgCatalogue[i];
        if (i > 0) {
            // Strictly ascending, so a duplicate number fails as well as a misplaced one.
            EXPECT_LT(g_MsgCatalogue[i - 1].number, d.number) << "catalogue order at " << d.number;
        }
        EXPECT_EQ(d.type, expected_type(d.number)) << d.number;
        // Compares addresses: the lookup has to return the catalogue's own entry.
        EXPECT_EQ(FindMsgDef(d.number), &d);
    }
    EXPECT_EQ(g_MsgCatalogue[0].number, 0);
    EXPECT_EQ(g_MsgCatalogue[g_MsgCatalogueSize - 2].number, 933);
    // Gaps between the groups, the numbers next to both ends and a negative one. All of them have
    // to give the closing entry, not null, so callers can use the result unchecked.
    for (int missing : {1, 100, 229, 267, 293, 340, 386, 401, 509, 900, 934, -2})
        EXPECT_EQ(FindMsgDef(missing), &last) << missing;
}

TEST(Catalogue, SampleTexts)
{
    // The texts are compared exactly, spelling included. Their conversions, such as %lld, %08lX,
    // %ls and %1X, are the ones FormatText has to understand, and their order fixes the order of
    // the arguments passed to IssueMessage.
    const std::pair<int, const char *> cases[] = {
        {0, "No error"},
        {101, "Unable to allocate sufficient memory"},
        {102, "SQL Error occurred during %s"},
        {151, "Unknown import/export operation code: %d"},
        {203, "No row exists in %sOXA_FILE with job name %s, or the OXA_FILE row refers to a format that does not "
              "exist in OXA_FILE_FORMAT\nCould not determine the pathname of the data file"},
        {217, "Table %s contains %ld rows but NEW mode was requested\nRemove the table rows or retry with DELETE or "
              "APPEND mode as required"},
        {253, "File %s does not appear to be a NRB file\nNRB version number %08lX is out of range"},
        {261, "File size of %s changed from %lld at start to %lld at end"},
        {302, "Field %d (%ls): codepoint 0x%04x does not exist in column character set"},
        {338, "Packed decimal field %d (%ls) contains an invalid digit '%1X'"},
        {360, "Failed to convert record %lld at offset %lld\n%s"},
        {377, "Could not convert the timestamp in field %d (%ls): '%04hd-%02hd-%02hd %02hd:%02hd:%02hd'"},
        {382, "Bad %s format '%s' while convertiong column %d (%ls)"},
        {390, "Column %d ('%ls') is NOT NULL but field %d contains a NULL value"},
        {400, "Processing halted - limit of %ld errors has been exceeded"},
        {508, "NRB version %d requested, but server only supports version %d."},
        {915, "Bad record size during generation of NRB file\nRecord size is %lu, count of bytes is %lu"},
        {933, "Couldn't add data file chunk to history buffer. Bad rows will not be written to a file from this "
              "point."},
    };
    for (const auto &[number, text] : cases)
        EXPECT_STREQ(FindMsgDef(number)->text, text) << number;
}

TEST(Format, ConversionsByMeaning)
{
    // The last character lies outside the 16-bit range and takes two units here, which must come
    // out as one four-byte UTF-8 sequence.
    const char16_t name[] = u"Gr\u00f6\u00dfe\U0001F600";
    struct Case {
        std::string got;
        const char *want;
    };
    // Arguments carry their own types, so a conversion that does not match reads no wrong memory:
    // %d shows 5000000000 in full and %s accepts a number. For hexadecimal the modifier sets the
    // width: -1 is FFFFFFFF with %08lX, as l counts as 32 bits, and ffff with %hx. A star takes
    // its width or precision from the argument list first, so 5, 42 gives 00042. An unknown
    // conversion such as %q stays in the text.
    const Case cases[] = {
        // Integers are shown whole whatever the length modifier says.
        {FormatText("%d|%ld|%lld", 5000000000LL, -7L, 9000000000000000000LL), "5000000000|-7|9000000000000000000"},
        {FormatText("%hd %02hd:%02hd %04hd", int16_t(-3), int16_t(7), int16_t(5), int16_t(2013)), "-3 07:05 2013"},
        // Unsigned and hexadecimal conversions show a negative value in the width named.
        {FormatText("%08lX %x %u", -1, 255, -1), "FFFFFFFF ff 4294967295"},
        {FormatText("%04x|%02X|%1X|%hx", 0x1F, 0xAB, 10, int16_t(-1)), "001f|AB|A|ffff"},
        {FormatText("%lu", 4000000000U), "4000000000"},
        {FormatText("column %d (%ls)", 3, name), "column 3 (Gr\xc3\xb6\xc3\x9f" "e\xf0\x9f\x98\x80)"},
        {FormatText("[%s] [%5s] [%-5s] [%.2s]", "ab", "ab", "ab", "abc"), "[ab] [   ab] [ab   ] [ab]"},
        {FormatText("%s", static_cast<const char *>(nullptr)), "(null)"},
        {FormatText("%f %lf %.1f", 1.5, 2.25, 3.0), "1.500000 2.250000 3.0"},
        {FormatText("%c%c%%", 'x', 0xE9), "x\xc3\xa9%"},
        {FormatText("%0*d|%.*s", 5, 42, 2, "xyz"), "00042|xy"},
        // A number given where text is asked for, and the reverse.
        {FormatText("%s %d", 12, "t"), "12 t"},
        // A conversion without an argument is shown as written.
        {FormatText("%d and %s", 1), "1 and %s"},
        {FormatText("50%% done, %q", 1), "50% done, %q"},
        {FormatText("Bad %s format '%s' while convertiong column %d (%ls)", "date", "YY", 4, u"D"),
         "Bad date format 'YY' while convertiong column 4 (D)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

void fixed_location(const TextReader *, RecordLocation *location)
{
    *location = {12, 7, 345};
}

// Passed to the library cast to a TextReader pointer and cast back in reader_location. This works
// as long as the library hands the pointer to the callback without reading through it. A test
// moves the position by changing loc.
struct Located {
    RecordLocation loc;
};

// The reader of these tests says where it is through its own record.
void reader_location(const TextReader *reader, RecordLocation *location)
{
    *location = reinterpret_cast<const Located *>(reader)->loc;
}

TEST(IssueMessage, TypesGiveStatusesWithoutLocation)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV_LOAD);
    // Any non-null pointer would do here, because fixed_location does not look at it. With a
    // reader set, the missing line prefixes below are due to the message types alone.
    h->conv.reader = reinterpret_cast<TextReader *>(h);
    h->conv.reader_location = fixed_location;
    EXPECT_EQ(IssueMessage(h, 220, 3, u"C3"), IMPEXP_WARNING);
    EXPECT_EQ(IssueMessage(h, 205, "T"), IMPEXP_ERROR);
    // An unknown number keeps itself in the message but takes the text and the fatal type of the
    // closing entry. The surplus argument is ignored.
    EXPECT_EQ(IssueMessage(h, 9999, 1), IMPEXP_ERROR);
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{220, 2, "Column 3 (C3) has no OXA_FIELD entry; NULLs will be loaded"},
                                                  {205, 4, "Table 'T' does not exist"},
                                                  {9999, 4, "Unknown Error"}}));
    h->conv.reader = nullptr; // not a reader the handle owns
    ietest::close_handle(h);
}

TEST(IssueMessage, ErrorsOfTextImportsCarryTheLineAndNoteTheRecord)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV);
    // The three values are the line, the record number and the offset. The message text shows the
    // line and offset, and the bad record list keeps the record number and offset.
    Located reader{{12, 7, 345}};
    h->conv.reader = reinterpret_cast<TextReader *>(&reader);
    h->conv.reader_location = reader_location;
    ASSERT_EQ(InitBadRecordList(h, 3), 0);

    // A record error returns the warning status, not the error status, unlike a fatal message.
    EXPECT_EQ(IssueMessage(h, 391), IMPEXP_WARNING);
    EXPECT_EQ(IssueMessage(h, 301, 2, u"NAME", 40, 30), IMPEXP_WARNING); // the same record again
    EXPECT_EQ(take_messages(h),
              (std::vector<Msg>{{391, 3, "Error occurred on line 12, offset 345\nExtra field(s) in a delimited (CSV) record"},
                                {301, 3, "Error occurred on line 12, offset 345\n"
                                         "Field 2 (NAME) would be truncated; data length 40, column length 30"}}));
    // Two messages about record 7 make one entry, so the count is of records and not of messages.
    ASSERT_EQ(h->conv.bad_count, 1);
    EXPECT_EQ(h->conv.bad_records[0].record_number, 7);
    EXPECT_EQ(h->conv.bad_records[0].record_offset, 345);

    // Beyond the maximum only the count rises.
    const int64_t offsets[] = {5000000000LL, 6000000000LL, 7000000000LL};
    // Record 8 raises the count to 2 and record 9 to 3, which fills the list. Record 10 raises it
    // to 4 without being stored. Code that walks bad_records must therefore stop at the maximum,
    // not at bad_count.
    for (int i = 0; i < 3; ++i) {
        reader.loc = {20 + i, 8 + i, offsets[i]};
        IssueMessage(h, 391);
    }
    EXPECT_EQ(h->conv.bad_count, 4);
    EXPECT_EQ(h->conv.bad_records[1].record_number, 8);
    EXPECT_EQ(h->conv.bad_records[1].record_offset, 5000000000LL);
    EXPECT_EQ(h->conv.bad_records[2].record_number, 9);
    std::vector<Msg> last = take_messages(h);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[2].text, "Error occurred on line 22, offset 7000000000\nExtra field(s) in a delimited (CSV) record");
    h->conv.reader = nullptr; // not a reader the handle owns
    ietest::close_handle(h);
}

TEST(IssueMessage, BadRecordListGrowsPastItsFirstCapacity)
{
    ImpExpHandle *h = make_handle(OP_IMP_CONV_LOAD);
    Located reader{{1, 1, 0}};
    h->conv.reader = reinterpret_cast<TextReader *>(&reader);
    h->conv.reader_location = reader_location;
    // The maximum of 100 lies well above the 40 records below, so here the list has to grow and
    // not just count.
    ASSERT_EQ(InitBadRecordList(h, 100), 0);
    for (int i = 1; i <= 40; ++i) {
        reader.loc = {i, i, i * 10};
        IssueMessage(h, 393, i);
    }
    EXPECT_EQ(h->conv.bad_count, 40);
    EXPECT_GE(h->conv.bad_capacity, 40);
    // Record 40 sits at index 39 with offset 40 * 10.
    EXPECT_EQ(h->conv.bad_records[39].record_offset, 400);
    take_messages(h);
    h->conv.reader = nullptr; // not a reader the handle owns
    ietest::close_handle(h);
}

TEST(IssueMessage, ErrorsOfTextExportsCarryTheRecord)
{
    for (int16_t kind : {OP_EXP_UNLOAD_CONV, OP_EXP_CONV}) {
        ImpExpHandle *h = make_handle(kind);
        // An export has no reader. Its location is the record count and start offset kept with the
        // output, so setting these two fields is enough.
        h->exp.output.record_count = 41;
        h->exp.output.record_start_offset = 4096;
        EXPECT_EQ(IssueMessage(h, 352, 70000, 2, u"S"), IMPEXP_WARNING);
        EXPECT_EQ(take_messages(h),
                  (std::vector<Msg>{{352, 3, "Error occurred in record 41 which started at offset 4096\n"
                                             "Integer '70000' in column 2 (S) is beyond the range of a 2-byte integer"}}));
        ietest::close_handle(h);
    }
}

TEST(IssueMessage, OtherKindsAndReaderlessImportsCarryNoLocation)
{
    // OP_IMP_CONV is in the list because make_handle leaves its reader null. The kind alone does
    // not bring a location.
    for (int16_t kind : {OP_IMP_CONV, OP_IMP_LOAD, OP_EXP_UNLOAD, OP_IMP_WRAP, OP_IMP_SERVER_CONV}) {
        ImpExpHandle *h = make_handle(kind);
        IssueMessage(h, 391);
        EXPECT_EQ(take_messages(h), (std::vector<Msg>{{391, 3, "Extra field(s) in a delimited (CSV) record"}}))
            << kind;
        ietest::close_handle(h);
    }
}

TEST(IssueMessage, LongTextsAreCutWithoutSplittingACharacter)
{
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    std::string long_name(300, 'x');
    IssueMessage(h, 205, long_name);
    std::string euros;
    // 200 characters of three bytes, 600 bytes in all, far beyond the limit of 249.
    for (int i = 0; i < 200; ++i)
        euros += "\xe2\x82\xac";
    IssueMessage(h, 205, euros);
    std::vector<Msg> got = take_messages(h);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text.size(), 249u);
    EXPECT_EQ(got[0].text.substr(0, 7), "Table '");
    // "Table '" is 7 bytes: 242 bytes of three-byte characters would split one.
    EXPECT_EQ(got[1].text.size(), 247u);
    // 80 whole characters fit: 7 + 240 = 247, while one more would make 250. The last of them
    // starts at 7 + 79 * 3 = 244.
    EXPECT_EQ(got[1].text.substr(244), "\xe2\x82\xac");
    ietest::close_handle(h);
}

TEST(IssueMessage, WithoutAHandleOnlyTheStatus)
{
    // The status follows from the message type, so it is right even when there is no queue to post
    // to. Code without a handle can pass it on as usual.
    EXPECT_EQ(IssueMessage(nullptr, 391), IMPEXP_WARNING);
    EXPECT_EQ(IssueMessage(nullptr, 101), IMPEXP_ERROR);
}

TEST(Allocation, FailuresPostMessage101)
{
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    // Larger than any allocation can be, so the failure does not depend on the memory of the
    // machine.
    const size_t impossible = SIZE_MAX / 2;
    EXPECT_EQ(IeCalloc(h, impossible), nullptr);
    void *block = IeCalloc(h, 16);
    ASSERT_NE(block, nullptr);
    // A failed resize returns null and keeps the old block, which the caller still owns. Assigning
    // the result straight to the only pointer would lose it.
    EXPECT_EQ(IeRealloc(h, block, impossible), nullptr);
    memset(block, 1, 16); // still valid
    IeFree(block);
    IeFree(nullptr);
    EXPECT_EQ(IeCalloc(nullptr, impossible), nullptr);
    // Three requests failed but two messages are queued: the one made without a handle had nowhere
    // to report.
    EXPECT_EQ(take_messages(h), (std::vector<Msg>{{101, 4, "Unable to allocate sufficient memory"},
                                                  {101, 4, "Unable to allocate sufficient memory"}}));
    ietest::close_handle(h);
}

TEST(MinResult, TheMoreSevereWins)
{
    // Statuses are zero or negative and the lower one is the more severe, so the order of the
    // arguments does not matter.
    EXPECT_EQ(MinResult(0, -2), -2);
    EXPECT_EQ(MinResult(-2, 0), -2);
    EXPECT_EQ(MinResult(-2, -4), -4);
    EXPECT_EQ(MinResult(-3, -2), -3);
}

TEST(Strings, CopyOutString)
{
    char buffer[10];
    int16_t copied = 0;
    memset(buffer, '#', sizeof buffer);
    CopyOutString(buffer, 10, &copied, "abcd", 4);
    // When the text fits, the count includes the terminator: 4 + 1. When it is cut, as below, the
    // count is the bytes kept without it. The two cases count differently.
    EXPECT_EQ(copied, 5);
    EXPECT_STREQ(buffer, "abcd");

    memset(buffer, '#', sizeof buffer);
    CopyOutString(buffer, 10, &copied, "abcdefghijklmnopqrst", 20);
    EXPECT_EQ(copied, 9);
    // Compares all ten bytes, so the terminator has to be in the last one and not beyond the
    // buffer.
    EXPECT_EQ(std::string(buffer, 10), std::string("abcdefghi\0", 10));

    // Room for the terminator alone gives an empty text and a count of 0.
    CopyOutString(buffer, 1, &copied, "abc", 3);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(buffer[0], '\0');

    // A cut never leaves half a character.
    CopyOutString(buffer, 10, &copied, "abcdefgh\xc3\xa9", 10);
    // Nine bytes would fit, but the ninth is the first half of a two-byte character, so the copy
    // stops at 8.
    EXPECT_EQ(copied, 8);
    EXPECT_STREQ(buffer, "abcdefgh");
}

TEST(Strings, FoldIdentifier)
{
    // Parts outside quotes go to upper case, quoted parts keep their case and lose the quotes, and
    // a doubled quote inside them becomes one. Each part of a dotted name is handled by itself.
    const std::pair<const char *, const char *> cases[] = {
        {"orders", "ORDERS"},
        {"", ""},
        {"\"Mixed\"", "Mixed"},
        {"sales.\"Orders 2013\"", "SALES.Orders 2013"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"a\".b", "a.B"},
    };
    for (const auto &[in, out] : cases) {
        std::string text = in;
        // Works in place, which is possible because the result is not longer than the input. The
        // string keeps its old size(), so the check goes through c_str() and stops at the new
        // terminator.
        FoldIdentifier(text.data());
        EXPECT_STREQ(text.c_str(), out) << in;
        char *copy = nullptr;
        ASSERT_EQ(DupFoldIdentifier(in, &copy), 0);
        EXPECT_STREQ(copy, out);
        // The copy belongs to the caller and is released with free.
        free(copy);
    }
}

TEST(Strings, TrimRightAndCaseCompare)
{
    char text[] = "name \t \t";
    TrimRight(text);
    EXPECT_STREQ(text, "name");
    char blank[] = "   ";
    // A text of blanks alone has to stop at its start and become empty.
    TrimRight(blank);
    EXPECT_STREQ(blank, "");

    EXPECT_EQ(StrNCaseCmp("jan", "JAN", 3), 0);
    EXPECT_EQ(StrNCaseCmp("janet", "JANUARY", 3), 0);
    EXPECT_LT(StrNCaseCmp("feb", "MAR", 3), 0);
    // The difference is taken between the upper-case letters, not the letters as given.
    EXPECT_EQ(StrNCaseCmp("abc", "abd", 3), 'C' - 'D');
    // A short text ends the comparison: nothing beyond it is read.
    EXPECT_NE(StrNCaseCmp("ja", "JAN", 3), 0);
    // Heap blocks of exactly two bytes, so the sanitizer would notice a read past the terminator
    // although the limit is 3.
    std::unique_ptr<char[]> tight(new char[2]{'j', '\0'});
    std::unique_ptr<char[]> other(new char[2]{'J', '\0'});
    EXPECT_EQ(StrNCaseCmp(tight.get(), other.get(), 3), 0);
}

TEST(Strings, DumpBytes)
{
    const unsigned char bytes[] = {0x01, 0x00, 0x00, 0x00, 0xff, 0xff};
    CaptureStream out(stdout);
    // Six bytes make two groups of four. The second is filled up with zeros, and its number reads
    // the first byte as the lowest: ff ff 00 00 is 65535.
    int32_t groups = DumpBytes("header", bytes, 6);
    EXPECT_EQ(groups, 2);
    EXPECT_EQ(out.text(), "header incoming (len=6)\n"
                          "Bytes    0 to    3:  01 00 00 00            1\n"
                          "Bytes    4 to    7:  ff ff 00 00        65535\n");
    const unsigned char negative[] = {0xfe, 0xff, 0xff, 0xff};
    // The first capture ended when its text() was called, so further output needs a new one. The
    // number is signed, so fe ff ff ff shows as -2.
    CaptureStream again(stdout);
    DumpBytes("x", negative, 4);
    EXPECT_EQ(again.text(), "x incoming (len=4)\nBytes    0 to    3:  fe ff ff ff           -2\n");
}

// The sink's callback. It copies the line, so the list does not depend on how long the caller's
// text lives.
void collect_line(void *user, int, const char *line)
{
    static_cast<std::vector<std::string> *>(user)->push_back(line);
}

TEST(Trace, StandardErrorOrTheThreadsSink)
{
    CaptureStream err(stderr);
    TraceMsg(">ImpExpFreeHandle, operation %d\n", 2);
    // On standard error each message gets a prefix, and a line end when it has none. The sink
    // further down receives the text without either.
    TraceMsg("no newline %s", "here");
    EXPECT_EQ(err.text(), "QVIMPEXP: >ImpExpFreeHandle, operation 2\nQVIMPEXP: no newline here\n");

    std::vector<std::string> lines;
    // Held in an optional so that reset() can end the redirection before the lines are compared.
    std::optional<log_sink_scope> tracing(std::in_place, log_sink{collect_line, &lines, log_style::lines});
    ImpExpHandle *h = make_handle(OP_IMP_LOAD);
    // Switches on the library's own trace lines for this handle. The direct TraceMsg calls above
    // need no handle.
    h->trace = TRACE_ALL;
    IssueMessage(h, 205, "T");
    char text[100];
    int16_t n, t, c;
    ImpExpMessage(h, &n, &t, text, sizeof text, &c);
    // The queue is empty by now, so this call traces its start and the result -3, with no message
    // line between them.
    ImpExpMessage(h, &n, &t, text, sizeof text, &c);
    ietest::close_handle(h);
    tracing.reset();
    // The close traces its operation as 3, the value of OP_IMP_LOAD. It traces the disconnect
    // steps even though this handle was not connected.
    const std::vector<std::string> want = {
        ">AddMsgToList, MsgNo 205, MsgType 4, Msg:\nTable 'T' does not exist",
        "<AddMsgToList",
        ">ImpExpMessage",
        " MsgNo 205, MsgType 4, Msg\nTable 'T' does not exist",
        "<ImpExpMessage, result 0",
        ">ImpExpMessage",
        "<ImpExpMessage, result -3",
        ">ImpExpFreeHandle, operation 3",
        ">DoDisconnect",
        "<DoDisconnect",
        "<ImpExpFreeHandle 0",
    };
    EXPECT_EQ(lines, want);
}

TEST(Trace, PasswordsOfConnectionStringsAreMasked)
{
    // The key is matched in any case and with blanks around it, and the mask has eight characters
    // even for an empty password, so its length tells nothing. A braced value runs to its closing
    // brace: the semicolon and the doubled brace inside it do not end it, or the rest of the
    // password would stay visible. Other braced values are left as they are.
    const std::pair<const char *, const char *> cases[] = {
        {"DSN=qv;UID=bob;PWD=secret", "DSN=qv;UID=bob;PWD=********"},
        {"pwd=a;Password = b ;DSN=x", "pwd=********;Password =********;DSN=x"},
        {"DSN=qv;PWD={a;b}}c};UID=bob", "DSN=qv;PWD=********;UID=bob"},
        {"DRIVER={Brenvik QV7};PWD=", "DRIVER={Brenvik QV7};PWD=********"},
        {"DSN=qv", "DSN=qv"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(MaskConnectionPasswords(in), out) << in;
}

} // namespace
