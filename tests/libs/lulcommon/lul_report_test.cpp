// What the bulk front ends share around a run's diagnostics: the record
// texts, the refused-records file, the report a run's records come to, and
// the rule by which a front end reads a character option.
#include "libs/lulcommon/lul_report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libs/lulcommon/lul_charopt.h"
#include "libs/lulcommon/lul_diag.h"

namespace {

// A sink that keeps its lines.
struct Lines {
    // The level and the text of each call, in the order of the calls.
    std::vector<std::pair<int, std::string>> lines;
    // The sink gets a plain function and the address of this object as its user pointer. A copy of
    // a Lines would still write into the object it was copied from, so tests pass the sink of the
    // original by address.
    lul_sink sink{[](void *user, int level, const char *text) {
                      static_cast<Lines *>(user)->lines.emplace_back(level, text);
                  },
                  this};
    // Joins the texts with nothing in between, because they bring their own newlines.
    std::string text() const
    {
        std::string all;
        for (const auto &l : lines)
            all += l.second;
        return all;
    }
};

// The records a list hands out, in order.
std::vector<lul_diag_record> records(lul_diag *diag)
{
    std::vector<lul_diag_record> out;
    lul_diag_record r;
    // The record is copied member by member and not freed here, so its pointers now belong to the
    // vector's element and the caller must free each element once.
    while (lul_diag_next(diag, &r))
        out.push_back(r);
    return out;
}

// Owns the list under test and the records taken from it. Popped records no longer belong to the
// list, so the fixture frees the two separately.
class Records : public ::testing::Test
{
protected:
    void SetUp() override { lul_diag_reset(&diag); }
    void TearDown() override
    {
        for (lul_diag_record &r : taken)
            lul_diag_record_free(&r);
        lul_diag_clear(&diag);
    }
    // Replaces the vector without freeing what it held. A test that calls this more than once has
    // to free and clear the earlier records first, or their memory is lost.
    const std::vector<lul_diag_record> &take()
    {
        taken = records(&diag);
        return taken;
    }
    std::string folder() const { return ::testing::TempDir(); }

    lul_diag diag;
    std::vector<lul_diag_record> taken;
};

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same argument means different things under different rules: "59x" is 59 for the import tool
// and refused for the export tool, and "||" is a text for a load field, a comma (44) for an unload
// field and nothing for LUL_CHAR_ONE. A lone "0" is the character 48, while "010" is read as octal
// 8.
TEST(CharacterOptions, EachRuleReadsItsForms)
{
    // The C library's multibyte conversion follows the locale, and UTF-8 arguments need this one.
    // The setting holds for the whole process, so the end of the test puts "C" back for later
    // tests.
    setlocale(LC_ALL, "C.UTF-8");
    // Three of these are successes with a different content, where none means that the argument
    // names no character. Refused stands for a negative return code.
    enum Kind { none, code, text, refused };
    const struct {
        lul_char_rule rule;
        const char *arg;
        Kind kind;
        // Compared for the kind code alone; in the other rows the 0 is a filler. The text below is
        // likewise compared for the kind text alone.
        int32_t code;
        const char *text;
    } cases[] = {
        // The loader and unloader programs.
        {LUL_CHAR_TOOL, ",", code, 44, nullptr},
        {LUL_CHAR_TOOL, "\\t", code, 9, nullptr},
        {LUL_CHAR_TOOL, "\\n", code, 10, nullptr},
        {LUL_CHAR_TOOL, "\\r", code, 13, nullptr},
        {LUL_CHAR_TOOL, "\\\\", code, 92, nullptr},
        {LUL_CHAR_TOOL, "0x7C", code, 124, nullptr},
        {LUL_CHAR_TOOL, "010", code, 8, nullptr},
        {LUL_CHAR_TOOL, "0", code, 48, nullptr},
        {LUL_CHAR_TOOL, "\xc3\xa9", code, 0xE9, nullptr},
        {LUL_CHAR_TOOL, "ab", refused, 0, nullptr},
        {LUL_CHAR_TOOL, "\\x", refused, 0, nullptr},
        {LUL_CHAR_TOOL, "", refused, 0, nullptr},
        {LUL_CHAR_TOOL, "-1", refused, 0, nullptr},
        {LUL_CHAR_TOOL, "0x110000", refused, 0, nullptr},
        {LUL_CHAR_TOOL, "12a", refused, 0, nullptr},
        // Bytes that the C library reads as 0x110000 are no character.
        {LUL_CHAR_TOOL, "\xf4\x90\x80\x80", refused, 0, nullptr},
        // qvimport and qvexport.
        {LUL_CHAR_IMPORT_TOOL, ";", code, 59, nullptr},
        {LUL_CHAR_IMPORT_TOOL, "0X41", code, 65, nullptr},
        {LUL_CHAR_IMPORT_TOOL, "59x", code, 59, nullptr},
        {LUL_CHAR_IMPORT_TOOL, "x1", refused, 0, nullptr},
        {LUL_CHAR_IMPORT_TOOL, "\xf0\x9f\x98\x80", refused, 0, nullptr},
        {LUL_CHAR_EXPORT_TOOL, "|", code, 124, nullptr},
        {LUL_CHAR_EXPORT_TOOL, "0x41", code, 65, nullptr},
        {LUL_CHAR_EXPORT_TOOL, "59x", refused, 0, nullptr},
        {LUL_CHAR_EXPORT_TOOL, "1114112", refused, 0, nullptr},
        {LUL_CHAR_EXPORT_TOOL, "\xf4\x90\x80\x80", refused, 0, nullptr},
        // The console's fields.
        {LUL_CHAR_LOAD_FIELD, ",", none, 0, nullptr},
        {LUL_CHAR_LOAD_FIELD, "", none, 0, nullptr},
        {LUL_CHAR_LOAD_FIELD, "\\t", code, 9, nullptr},
        {LUL_CHAR_LOAD_FIELD, "09", code, 9, nullptr},
        {LUL_CHAR_LOAD_FIELD, "|", code, 124, nullptr},
        {LUL_CHAR_LOAD_FIELD, "\xc2\xa7", code, 0xA7, nullptr},
        {LUL_CHAR_LOAD_FIELD, "||", text, 0, "||"},
        {LUL_CHAR_UNLOAD_FIELD, "", none, 0, nullptr},
        {LUL_CHAR_UNLOAD_FIELD, "\\t", code, 9, nullptr},
        {LUL_CHAR_UNLOAD_FIELD, "09", code, 9, nullptr},
        {LUL_CHAR_UNLOAD_FIELD, "|", code, 124, nullptr},
        {LUL_CHAR_UNLOAD_FIELD, "||", code, 44, nullptr},
        {LUL_CHAR_TRANSFER_FIELD, "", none, 0, nullptr},
        {LUL_CHAR_TRANSFER_FIELD, "\\t", text, 0, "\t"},
        {LUL_CHAR_TRANSFER_FIELD, "09", text, 0, "\t"},
        {LUL_CHAR_TRANSFER_FIELD, ";", text, 0, ";"},
        {LUL_CHAR_TRANSFER_FIELD, "\xc2\xa7", code, 0xA7, nullptr},
        {LUL_CHAR_ONE, "'", code, 39, nullptr},
        {LUL_CHAR_ONE, "''", none, 0, nullptr},
        {LUL_CHAR_ONE, "", none, 0, nullptr},
        // Bytes that are no UTF-8 (an encoded surrogate, an overlong form)
        // each stand for themselves.
        {LUL_CHAR_ONE, "\xed\xa0\x80", none, 0, nullptr},
        {LUL_CHAR_FIRST, "\xc0\xbc", code, 0xC0, nullptr},
        {LUL_CHAR_FIRST, "$x", code, 36, nullptr},
        {LUL_CHAR_FIRST, "", none, 0, nullptr},
    };
    for (const auto &c : cases) {
        lul_char_value value;
        const int rc = lul_char_option(c.arg, c.rule, &value);
        SCOPED_TRACE(std::string("rule ") + std::to_string(c.rule) + " on '" + c.arg + "'");
        // After a refusal the value is not looked at, since the negative result is the whole
        // outcome.
        if (c.kind == refused) {
            EXPECT_LT(rc, 0);
            continue;
        }
        // An assertion, so that a value left by a failed call is not read below.
        ASSERT_EQ(rc, 0);
        // The table has its own enum because it also needs refused, so its kinds are mapped to
        // those of lul_char_value before the comparison.
        EXPECT_EQ(int(value.kind), c.kind == none ? lul_char_value::none
                                   : c.kind == code ? lul_char_value::code
                                                    : lul_char_value::text);
        if (c.kind == code) {
            EXPECT_EQ(value.code_point, c.code);
        }
        if (c.kind == text) {
            EXPECT_EQ(value.bytes, c.text);
        }
    }
    setlocale(LC_ALL, "C");
}

// Bracketed groups at the front go, together with the blanks after them, and nested brackets are
// matched: "[a[b]c]  text [kept]" loses its first group alone. A bracket that is not closed leaves
// the message whole, and null gives an empty string.
TEST(RecordTexts, TagsAreStrippedFromMessages)
{
    EXPECT_STREQ(lul_diag_strip_tags("[Brenvik][QV7 ODBC][Server] table missing"), "table missing");
    EXPECT_STREQ(lul_diag_strip_tags("[a[b]c]  text [kept]"), "text [kept]");
    EXPECT_STREQ(lul_diag_strip_tags("[unclosed text"), "[unclosed text");
    EXPECT_STREQ(lul_diag_strip_tags(nullptr), "");
}

TEST_F(Records, EachKindHasItsLogTextFailureTextAndReason)
{
    // The native code 0x49430BC5 reads as CI0BC5: 0x43 is 'C', 0x49 is 'I', and the lower half
    // follows in hex.
    lul_diag_add_odbc_record(&diag, int32_t(0x49430BC5u), "42S02", "[Brenvik][QV7 Driver] no table T",
                             "Unable to prepare");
    // With a native code of 0 there is no server code, which changes the log tag to ODBC ERROR,
    // moves the SQL state into the log line and drops the QV7 state from the failure text.
    lul_diag_add_odbc_record(&diag, 0, "08S01", "[Brenvik][QV7 Driver] link lost", nullptr);
    lul_diag_error(&diag, "too many conversion errors (more than %d)", 0);
    lul_diag_warning(&diag, "%d more", 3);
    lul_diag_system_error(&diag, 2, "failed to read from input file");
    lul_diag_add_conversion(&diag, int32_t(0x45490101u), "22018", "[x] not a number", "1,x", 3, 5, 2, 2, 0);
    // The log text and the reason lose the bracketed tags, while the failure text keeps the
    // message whole and starts with a comma, ready to be appended. For a system error the log and
    // the reason add the errno's words and the failure text does not.
    const struct {
        const char *log;
        const char *failure;
        const char *reason;
    } expected[] = {
        {"[SQL ERROR] Unable to prepare\n    no table T\n\n",
         ", QV7 state: CI0BC5, SQL state:42S02, ODBC message:[Brenvik][QV7 Driver] no table T, context:Unable to "
         "prepare",
         "no table T"},
        {"[ODBC ERROR] \n    08S01 link lost\n\n", ", SQL state:08S01, ODBC message:[Brenvik][QV7 Driver] link lost",
         "link lost"},
        {"[ERROR] too many conversion errors (more than 0)\n\n", ", context:too many conversion errors (more than 0)",
         "too many conversion errors (more than 0)"},
        {"[WARNING] 3 more\n\n", ", context:3 more", "3 more"},
        {"[ERROR] failed to read from input file: No such file or directory\n\n",
         ", context:failed to read from input file", "failed to read from input file: No such file or directory"},
        {"[CONVERSION ERROR] file offset 5, record 2, column 2 (B), offset 0\n    not a number\n\n",
         ", QV7 state: IE0101, SQL state:22018, ODBC message:[x] not a number", "not a number"},
    };
    const std::vector<lul_diag_record> &got = take();
    // An assertion, because the loop uses the same index in both lists.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Column numbers count from 1, so column 2 of the conversion record is shown with the
        // second name, B.
        EXPECT_EQ(lul_diag_log_text(&got[i], {"A", "B"}), expected[i].log);
        EXPECT_EQ(lul_diag_failure_text(&got[i]), expected[i].failure);
        EXPECT_EQ(lul_diag_reason(&got[i]), expected[i].reason);
    }
}

// Refused records go back to a file so that it can be corrected and loaded
// again: a text record gets its terminator back, an NRB record, which
// carries its length, stays as it is.
TEST_F(Records, TheRefusedRecordsFileTakesEachRecordAsItCanBeLoadedAgain)
{
    // The first four bytes are the length 5, low byte first, and the five data bytes follow. A
    // terminator added after them would be taken for the start of the next record.
    const char nrb[] = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    const struct {
        const char *name;
        std::string record;
        // A code point, not a byte: 0xA7 lies past ASCII and nothing is appended for it, whereas
        // ';' is written as one byte.
        int32_t terminator;
        bool nrb;
        std::string written;
    } cases[] = {
        {"a text record", "1,x", '\n', false, "1,x\n"},
        {"one that has its terminator", "1,x\n", '\n', false, "1,x\n"},
        {"another terminator", "1,x", ';', false, "1,x;"},
        {"a terminator past ASCII", "1,x", 0xA7, false, "1,x"},
        {"an NRB record", std::string(nrb, sizeof nrb), '\n', true, std::string(nrb, sizeof nrb)},
        {"an NRB record that ends in the terminator byte", std::string("\x02\0\0\0a\n", 6), '\n', true,
         std::string("\x02\0\0\0a\n", 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder() + "rejects-case.err";
        lul_rejects rejects;
        // Append is false, so every case starts the shared path afresh, and the limit 0 does not
        // hold records back.
        lul_rejects_init(&rejects, path.c_str(), false, 0);
        // The size is passed along because the NRB records contain zero bytes.
        lul_diag_add_conversion(&diag, int32_t(0x45490101u), "22018", "no", c.record.data(), int32_t(c.record.size()),
                                0, 1, 1, 0);
        Lines lines;
        for (const lul_diag_record &r : take())
            EXPECT_EQ(lul_rejects_write(&rejects, &r, c.terminator, c.nrb, &lines.sink), 0);
        // The file is closed before it is read back, so buffered output has reached it.
        EXPECT_EQ(lul_rejects_close(&rejects, &lines.sink), 0);
        EXPECT_EQ(read_file(path), c.written);
        EXPECT_TRUE(lines.lines.empty());
        // Frees this case's records before the next take() overwrites the vector that owns them.
        for (lul_diag_record &r : taken)
            lul_diag_record_free(&r);
        taken.clear();
    }
}

TEST_F(Records, TheRefusedRecordsFileAppendsKeepsItsLimitAndTellsWhatWentWrong)
{
    const std::string path = folder() + "rejects-append.err";
    {
        // The inner block closes this stream, so its line is in the file before the rejects file
        // is opened for appending.
        std::ofstream old(path, std::ios::binary);
        old << "old\n";
    }
    for (const char *record : {"1", "2", "3"})
        lul_diag_add_conversion(&diag, 0x45490101, "22018", "no", record, 1, 0, 1, 1, 0);
    // Has no refused record to give back, so it must leave no line in the file.
    lul_diag_error(&diag, "not a refused record");
    lul_rejects rejects;
    // Appends and allows two records. The third is left out without a word to the sink, and the
    // old line does not count towards the limit.
    lul_rejects_init(&rejects, path.c_str(), true, 2);
    Lines lines;
    for (const lul_diag_record &r : take())
        lul_rejects_write(&rejects, &r, '\n', false, &lines.sink);
    lul_rejects_close(&rejects, &lines.sink);
    EXPECT_EQ(read_file(path), "old\n1\n2\n");
    EXPECT_TRUE(lines.lines.empty());

    // A file that cannot be opened is told once; one that cannot be written
    // each time.
    const std::string missing = folder() + "no-such-folder/rejects.err";
    // The same structure can be set up again once it has been closed. The records in taken are
    // still owned by the fixture and are offered a second time.
    lul_rejects_init(&rejects, missing.c_str(), false, 0);
    // Four records are offered, three of them refused ones, yet a single line is told: after the
    // failed opening the file is not tried and reported again.
    for (const lul_diag_record &r : taken)
        lul_rejects_write(&rejects, &r, '\n', false, &lines.sink);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0].first, 1);
    EXPECT_EQ(lines.lines[0].second, "Unable to open rejected record file " + missing +
                                         ": No such file or directory. Rejected records will not be written "
                                         "anywhere.\n");
    lines.lines.clear();
    // On Linux this device can be opened, but what is written to it fails for lack of space, which
    // separates the writing error from the opening error.
    lul_rejects_init(&rejects, "/dev/full", false, 0);
    lul_rejects_write(&rejects, &taken[0], '\n', false, &lines.sink);
    // Buffered output can fail as late as the flush on closing, so the lines are checked after
    // this call; write and close together tell the failure once.
    lul_rejects_close(&rejects, &lines.sink);
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0].second, "Unable to write to rejected record file /dev/full: No space left on device.\n");
}

// What a run's records come to: each told in the tools' words, the refused
// ones counted and written back, the first for the failure text, and as
// the reason the first error that says why the run stopped.
TEST_F(Records, AReportCountsTheRefusedRecordsAndKeepsTheFirstFailureAndTheDecisiveReason)
{
    const std::string path = folder() + "report.err";
    // Placed first to part the two summaries: the failure text takes the first record even though
    // it is a warning, while the reason passes over the warning and both conversion errors.
    lul_diag_warning(&diag, "a warning first");
    lul_diag_add_conversion(&diag, 0x45490101, "22018", "[x] not a number", "1,x", 3, 0, 1, 2, 0);
    lul_diag_add_conversion(&diag, 0x45490101, "22018", "[x] not a date", "2,y", 3, 4, 2, 2, 0);
    lul_diag_error(&diag, "too many conversion errors (more than %d)", 1);
    // Must not replace the reason, which the error before it has already settled.
    lul_diag_error(&diag, "a later error");
    lul_report report;
    // Both conversion errors name column 2, which the log lines show as N.
    report.columns = {"ID", "N"};
    lul_rejects_init(&report.rejects, path.c_str(), false, 0);
    Lines lines;
    for (const lul_diag_record &r : take())
        lul_report_take(&report, &r, '\n', false, &lines.sink);
    lul_rejects_close(&report.rejects, &lines.sink);
    // Every record counts here, warnings included; the refused ones are counted a second time in
    // rejected.
    EXPECT_EQ(report.records, 5);
    EXPECT_EQ(report.rejected, 2);
    EXPECT_EQ(report.failure, ", context:a warning first");
    EXPECT_EQ(report.reason, "too many conversion errors (more than 1)");
    EXPECT_EQ(read_file(path), "1,x\n2,y\n");
    EXPECT_EQ(lines.text(), "[WARNING] a warning first\n\n"
                            "[CONVERSION ERROR] file offset 0, record 1, column 2 (N), offset 0\n    not a number\n\n"
                            "[CONVERSION ERROR] file offset 4, record 2, column 2 (N), offset 0\n    not a date\n\n"
                            "[ERROR] too many conversion errors (more than 1)\n\n[ERROR] a later error\n\n");
    // Warnings and errors reach the sink at the same level; the difference lies in the tag of the
    // text.
    for (const auto &l : lines.lines)
        EXPECT_EQ(l.first, 1);
}

} // namespace
