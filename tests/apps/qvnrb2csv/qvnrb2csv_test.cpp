/*
 * Converts NRB files to CSV and compares output, messages and exit status with exact texts. Every
 * test starts the built tool; the two that go through many damaged files also call the library in
 * this process through convert_in_process, which gives back the same kind of Result, so one set of
 * checks serves both. Damaged files are made in the scratch directory, by patching or cutting a
 * good fixture or by building a header from nothing. In-process runs change the locale and
 * standard error of the test program itself, so these have to be put back before anything else is
 * checked.
 */
#include <gtest/gtest.h>

#include <clocale>

#include <array>
#include <set>

#include "apps/qvnrb2csv/nrb2csv.h"
#include "apps/qvnrb2csv/run_tool.h"

namespace {

using tooltest::fixture;
using tooltest::run;

std::string nrb2csv()
{
    return tooltest::tool_path("src/apps/qvnrb2csv/qvnrb2csv");
}

bool starts_with(const std::string &s, const std::string &head)
{
    // Searching backwards from position 0 can match only at the start, so the rest of a long
    // output is not scanned.
    return s.rfind(head, 0) == 0;
}

// What each message of the tool starts with. A report of several lines repeats it on every line,
// so expected texts add it more than once.
std::string prefix()
{
    return nrb2csv() + ": ";
}

// Converts a file as `qvnrb2csv <path>` does, through the library in this
// process: the same locale and program name as a run of the tool, and what
// it writes to standard error captured. Thousands of damaged files take
// seconds this way where a sanitized process each takes minutes; the
// sanitizers watch the conversion here just as they do in the tool.
tooltest::Result convert_in_process(const std::string &path)
{
    const std::string out_path = tooltest::scratch_dir() + "/inproc.out";
    const std::string err_path = tooltest::scratch_dir() + "/inproc.err";
    // Copied into a string, because a later setlocale call may overwrite the text the returned
    // pointer leads to.
    const std::string locale = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "C.UTF-8");
    nrb2csv_set_program_name(nrb2csv().c_str());

    tooltest::Result r;
    FILE *out = fopen(out_path.c_str(), "w");
    // Text already buffered for the real standard error must leave before the descriptor is
    // redirected, or it would end up in the captured file.
    fflush(stderr);
    // A second descriptor for the real standard error, the only way back to it once dup2 has
    // replaced the first.
    int saved_err = dup(STDERR_FILENO);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The conversion runs only when the output, the saved descriptor and the redirection are all
    // in place. dup2 comes last in the condition, so a failure before it leaves standard error as
    // it was.
    if (out && saved_err >= 0 && err >= 0 && dup2(err, STDERR_FILENO) >= 0) {
        r.status = nrb_to_csv(path.c_str(), out, nrb2csv_options{});
        // Flushed while the descriptor still leads to the file; after the next line the messages
        // would go to the terminal and be lost to r.err.
        fflush(stderr);
        dup2(saved_err, STDERR_FILENO);
    }
    if (err >= 0)
        close(err);
    if (saved_err >= 0)
        close(saved_err);
    // Closing writes out what is still buffered, so it must come before the file is read back. A
    // failed close turns a success into status 1, and a status that already tells of an error is
    // kept.
    if (out && fclose(out) != 0 && r.status == 0)
        r.status = 1;
    // The locale belongs to the whole process, so later tests would otherwise run under this one.
    setlocale(LC_ALL, locale.c_str());
    r.out = tooltest::read_file(out_path);
    r.err = tooltest::read_file(err_path);
    return r;
}

// Three records of v3_alltypes.nrb. The second is null in every column and shows that a null is an
// empty field, while an empty string, as in the third, is a pair of quotes. A quote inside a value
// is doubled, and an interval that is not negative has a blank where the minus sign would stand.
const char *ALLTYPES_CSV =
    "\"ab\"\"c  \",\"x y \",123.45,-1234567890.123,900000000000000001,-2147483648,-32768,-128,"
    "1.50000000000000e+00,2.500000e-01,-1.00000000000000e+300,2024-02-29,13:45:30.25,1999-12-31 23:59:59.99,"
    "06:00:00,0001-01-01 00:00:01, 0014-03,-007, 05,-01 12:00:00, 010:05, 00061\n"
    ",,,,,,,,,,,,,,,,,,,,,\n"
    "\"      \",\"\",-0.05,0.005,0,0,1,1,0.00000000000000e+00,-2.500000e+00,2.00000000000000e+00,0001-01-01,"
    "00:00:00.00,2021-07-29 12:00:00.00,00:00:00,2021-07-29 18:00:00, 0000-00, 000, 00, 00 00:00:00, 000:00, "
    "00000\n";

// The separator may be given as a character or as a code, decimal or hexadecimal. A lone digit is
// a code, so "9" is a tab and not the digit; 59 and 0X3b are both the semicolon. 8364 is U+20AC,
// which comes out as its three UTF-8 bytes.
TEST(Nrb2Csv, ConvertsTheSmallestExample)
{
    struct Case {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{}, "1970-01-01,-0.05\n"},
        {{"-f", "9"}, "1970-01-01\t-0.05\n"},
        {{"-f", "0x09"}, "1970-01-01\t-0.05\n"},
        {{"-f", "0X3b"}, "1970-01-01;-0.05\n"},
        {{"-f", "59"}, "1970-01-01;-0.05\n"},
        {{"-f", "|"}, "1970-01-01|-0.05\n"},
        {{"-f", "\xc2\xa7"}, "1970-01-01\xc2\xa7-0.05\n"},
        {{"-f", "8364"}, "1970-01-01\xe2\x82\xac-0.05\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(fixture("v3_example.nrb"));
        auto r = run(nrb2csv(), args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Nrb2Csv, ConvertsEveryColumnTypeAndNulls)
{
    auto r = run(nrb2csv(), {fixture("v3_alltypes.nrb")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ALLTYPES_CSV);

    // Trimming drops the blanks of CHAR values only.
    auto t = run(nrb2csv(), {"-t", fixture("v3_alltypes.nrb")});
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(starts_with(t.out, "\"ab\"\"c\",\"x y \",123.45,")) << t.out;
    // The third record's CHAR of six blanks shrinks to an empty quoted string. It must keep its
    // quotes, as a bare empty field would read as null.
    EXPECT_NE(t.out.find("\n\"\",\"\",-0.05"), std::string::npos);
}

TEST(Nrb2Csv, DayTimeIntervalsOfEveryQualifier)
{
    // Columns: DAY, HOUR, MINUTE, SECOND, MINUTE TO SECOND, HOUR TO MINUTE,
    // HOUR TO SECOND, DAY TO HOUR, DAY TO MINUTE, DAY TO SECOND. Each is
    // split from one count of its last unit, rounded once.
    auto r = run(nrb2csv(), {fixture("v3_intervals.nrb")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first row is one span in every qualifier: 1 day, 2 hours, 3 minutes and 5 seconds, or
    // 86400 + 7200 + 180 + 5 = 93785 seconds. The leading field takes up all larger units, so HOUR
    // shows 026 and MINUTE 1563. The third row is exactly one day, which stays 024 hours where no
    // day field stands before it.
    EXPECT_EQ(r.out, " 01, 026, 1563, 093785, 1563:05, 026:03, 026:03:05, 01 02, 01 02:03, 01 02:03:05\n"
                     "-01,-026,-1563,-093785,-1563:05,-026:03,-026:03:05,-01 02,-01 02:03,-01 02:03:05\n"
                     " 01, 024, 1440, 086400, 1440:00, 024:00, 024:00:00, 01 00, 01 00:00, 01 00:00:00\n"
                     ",,,,,,,,,\n");
    EXPECT_EQ(r.err, "");
}

TEST(Nrb2Csv, DecodesEveryCharacterSet)
{
    auto r = run(nrb2csv(), {fixture("v3_charsets.nrb")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Expected text in UTF-8, whatever the character set of the column. Literals are split after
    // some escapes because a hexadecimal escape takes in every hexadecimal digit that follows: the
    // "e" after \x99 would become part of the number.
    EXPECT_EQ(r.out, "\"plain \",\"caf\xc3\xa9  \",\"\xc5\x99" "e\xc5\xbe   \",\"\xe2\x82\xac" "5    \","
                     "\"\xe2\x96\x91\xc3\xa9    \",\"Hello \",\"\xe2\x80\x9cq\xe2\x80\x9d   \",\"\xc3\xbc" "ber \","
                     "\"\xc3\xa9t\xc3\xa9 \",\"\xc3\xa9\xf0\x9f\x98\x80   \",\"\xe4\xb8\xad\xe6\x96\x87    \","
                     "\"\xf0\x9f\x98\x80!    \",\"z\xc3\x9f    \",\"\xf0\x9f\x98\x80 \"\"x\"\" \",\"na\xc3\xafve  \"\n"
                     "\"      \",\"      \",\"      \",\"      \",\"      \",\"      \",\"      \",\"      \","
                     "\"      \",\"      \",\"      \",\"      \",\"      \",,\"\"\n");
}

TEST(Nrb2Csv, CharactersTheLocaleCannotExpress)
{
    auto r = run(nrb2csv(), {fixture("v3_charsets.nrb")}, {"LANG=C"});
    EXPECT_EQ(r.status, 1);
    // Output stops right before the character that failed. What was converted earlier, even within
    // the same field, has already been written.
    EXPECT_EQ(r.out, "\"plain \",\"caf");
    EXPECT_EQ(r.err, prefix() + "character U+00E9 cannot be expressed in current locale\n" + prefix() +
                         "failed to convert column 2 of record 1 which starts at offset 344 of NRB file\n" + prefix() +
                         "-: Invalid or incomplete multibyte or wide character\n");

    // 0x2A is the asterisk. One stands for each character and not for each byte, so the é of
    // "café", two bytes in UTF-8, becomes a single one and the width of the column is kept.
    auto s = run(nrb2csv(), {"-x", "0x2A", fixture("v3_charsets.nrb")}, {"LANG=C"});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_TRUE(starts_with(s.out, "\"plain \",\"caf*  \",\"*e*   \",\"*5    \",\"**")) << s.out;
}

// Without a substitute the conversion ends inside the damaged value, leaving record 1 whole and
// record 2 cut after its "a". With -x the damaged spot becomes one substitute and the rest of the
// value follows.
TEST(Nrb2Csv, MalformedCharacterData)
{
    auto r = run(nrb2csv(), {fixture("v3_bad_utf8.nrb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1,\"ok\"\n2,\"a");
    EXPECT_EQ(r.err, prefix() + "invalid UTF-8 character data in character set 1021\n" + prefix() +
                         "failed to convert column 2 of record 2 which starts at offset 84 of NRB file\n" + prefix() +
                         "-: Invalid or incomplete multibyte or wide character\n");
    auto s = run(nrb2csv(), {"-x", "?", fixture("v3_bad_utf8.nrb")});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "1,\"ok\"\n2,\"a?b\"\n");
}

TEST(Nrb2Csv, ReadsVersionOneAndTwoAlike)
{
    auto v1 = run(nrb2csv(), {fixture("v1_basic.nrb")});
    auto v2 = run(nrb2csv(), {fixture("v2_basic.nrb")});
    EXPECT_EQ(v1.status, 0) << v1.err;
    EXPECT_EQ(v2.status, 0) << v2.err;
    EXPECT_EQ(v1.out, v2.out);
    EXPECT_TRUE(starts_with(v1.out, "0,\"r00\",\"\",-350,2000-01-01\n1,\"r01\",\"v\",-349,2000-01-02\n"
                                     "2,\"r02\",\"vv\",-348,2000-01-03\n3,\"r03\",,-347,2000-01-04\n"));
    // The comparisons of text cover only the start and the end, so the count of lines makes sure
    // that no record between them is lost or repeated.
    EXPECT_EQ(std::count(v1.out.begin(), v1.out.end(), '\n'), 700);
    // The fourth column is the record number less 350, so record 699 holds 349. Its date is null,
    // which leaves the line ending in a comma.
    EXPECT_NE(v1.out.find("\n699,\"r99\",\"vvv\",349,\n"), std::string::npos);

    // A stream that fills its last unit exactly ends there.
    auto exact = run(nrb2csv(), {fixture("v1_exact_units.nrb")});
    EXPECT_EQ(exact.status, 0) << exact.err;
    // The last 27 characters are exactly the final record with its newline, so nothing may follow
    // it.
    EXPECT_EQ(exact.out.substr(exact.out.size() - 27), "9999,\"end\",\"\",0,0001-01-03\n");
}

// The file of 33 columns has its null in the last column of one record and in the first column of
// the next. A mix-up of null flags 33 and 1, as a 32-bit shift that wraps would cause, shows in
// both lines. A file without records, or a limit of 0, is a success with empty output.
TEST(Nrb2Csv, OtherFilesThatConvert)
{
    struct Case {
        const char *file;
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {"v3_33cols.nrb", {}, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,\n"
                              ",2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33\n"},
        {"v3_bit30.nrb", {}, "1970-01-01,-0.05\n"},
        {"v3_unknown_block.nrb", {}, "1970-01-02,0.01\n1970-01-03,0.02\n"},
        {"v3_unknown_block.nrb", {"-r", "1"}, "1970-01-02,0.01\n"},
        {"v3_empty.nrb", {}, ""},
        {"v3_alltypes.nrb", {"-r", "0"}, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(fixture(c.file));
        auto r = run(nrb2csv(), args);
        EXPECT_EQ(r.status, 0) << c.file << r.err;
        EXPECT_EQ(r.out, c.out) << c.file;
    }
}

// The report names the input file after the program, then the cause. Standard output is not
// compared, since records ahead of the damage may already have been written.
TEST(Nrb2Csv, RefusesWithMessageAndExitCode)
{
    struct Case {
        const char *file;
        std::string err;
    } cases[] = {
        {"v5_compressed.nrb", "NRB version number unknown (5)\n"},
        {"v3_binary.nrb", "NRB column 2 is a BINARY column. This cannot be converted to CSV.\n"},
        {"v3_bad_checksum.nrb", "NRB3 block checksum failure: alleged 0xfff50632, calculated 0xfff506cd\n\n"},
        {"v3_truncated.nrb", "unexpected EOF at offset 86\n"},
        {"v1_bad_checksum.nrb",
         "Checksum failure in block 2: given checksum 0x00596332, calculated checksum 0x00596333.\n\n"},
    };
    for (const Case &c : cases) {
        auto r = run(nrb2csv(), {fixture(c.file)});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, prefix() + fixture(c.file) + ": " + c.err);
    }
    auto missing = run(nrb2csv(), {"/nonexistent/in.nrb"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, prefix() + "/nonexistent/in.nrb: No such file or directory\n");
}

// The example's DECIMAL(5,2) holding -5, with the scale word (and the header
// checksum that covers it) replaced. The scale comes from the file: across
// the whole range a value is either written exactly or the column is refused
// by name; nothing is written past the output buffer.
TEST(Nrb2Csv, DecimalScalesFromDamagedFiles)
{
    const std::string bytes = tooltest::read_file(fixture("v3_example.nrb"));
    // Copies the four bytes out, because a position inside a string need not be aligned for a
    // uint32_t.
    auto word = [&](size_t at) {
        uint32_t w;
        memcpy(&w, bytes.data() + at, 4);
        return w;
    };
    const uint32_t scale_word = word(60), checksum = word(16);
    // Makes sure that offset 60 still holds the scale, 2 for a DECIMAL(5,2). With a changed
    // fixture the patches below would hit some other word and test nothing of use.
    ASSERT_EQ(scale_word, 2u);
    // 0 to 24 covers both sides of the limit of 19, and the values after it go up to the largest
    // signed 32-bit number.
    std::vector<uint32_t> scales;
    for (uint32_t s = 0; s <= 24; ++s)
        scales.push_back(s);
    for (uint32_t s : {62u, 64u, 70000u, 0x7FFFFFFFu})
        scales.push_back(s);
    // A fixed seed gives the same 16 scales on every run, so a failure can be repeated. The
    // remainder keeps them below 2^31.
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < 16; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        scales.push_back(uint32_t(seed % 0x80000000u));
    }
    // Every scale goes through the library; the tool itself converts the
    // edges of the range and one from each side of it.
    const std::set<uint32_t> spawned = {0u, 2u, 19u, 20u, 62u, 0x7FFFFFFFu};
    const std::string path = tooltest::scratch_dir() + "/scale.nrb";
    for (uint32_t s : scales) {
        std::string b = bytes;
        // The checksum is an XOR of words, so taking the old scale out and putting the new one in
        // needs no pass over the header. For scale 0 it is the old checksum ^ 2 ^ 0; for scale 2
        // the file comes out unchanged.
        uint32_t sum = checksum ^ scale_word ^ s;
        memcpy(b.data() + 60, &s, 4);
        memcpy(b.data() + 16, &sum, 4);
        tooltest::write_file(path, b);
        std::vector<tooltest::Result> runs = {convert_in_process(path)};
        if (spawned.count(s))
            runs.push_back(run(nrb2csv(), {path}));
        for (const tooltest::Result &r : runs) {
            if (s <= 19) {
                // The stored value is -5, so scale 1 gives -0.5 and scale 2 gives -0.05, with s -
                // 1 zeros after the point. Scale 0 is handled apart because s - 1 would wrap
                // around to a huge count.
                std::string value = s == 0 ? "-5" : "-0." + std::string(s - 1, '0') + "5";
                EXPECT_EQ(r.status, 0) << s << r.err;
                EXPECT_EQ(r.out, "1970-01-01," + value + "\n") << s;
                EXPECT_EQ(r.err, "") << s;
            } else {
                EXPECT_EQ(r.status, 1) << s;
                // The column is refused before any record is converted, so not even the date in
                // front of it is written.
                EXPECT_EQ(r.out, "") << s;
                EXPECT_EQ(r.err, prefix() + path + ": NRB column 2: type 7, prec 5, scale " + std::to_string(s) +
                                     " has a scale above the 19 digits its values can hold\n");
            }
        }
    }
}

// A version 3 file of the given column descriptors {type, precision, scale,
// character set} and no records.
std::string v3_header_only(const std::vector<std::array<uint32_t, 4>> &columns)
{
    std::string data;
    auto put = [](std::string &b, uint32_t w) { b.append(reinterpret_cast<const char *>(&w), 4); };
    put(data, 2); // field 2: the column descriptors
    // Each descriptor takes 24 bytes: a length word of 20, then the five words it counts, which
    // are the four given ones and a zero.
    put(data, uint32_t(columns.size() * 24));
    for (const auto &c : columns) {
        put(data, 20);
        for (uint32_t w : c)
            put(data, w);
        put(data, 0);
    }
    // XOR over all data words. Stepping by four never reads past the end, because put adds whole
    // words only.
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t w;
        memcpy(&w, data.data() + i, 4);
        sum ^= w;
    }
    std::string file = "QV7 ";
    put(file, 3);
    put(file, 1);
    // The block length counts the checksum word as well as the data. Two columns make 8 + 48 = 56
    // bytes of data and a length of 60.
    put(file, uint32_t(data.size() + 4));
    put(file, sum);
    return file + data;
}

// Column sizes come from the file too: a layout that no record can hold is
// refused before the offsets of its columns can overflow.
TEST(Nrb2Csv, RefusesLayoutsLongerThanAnyRecord)
{
    const std::string path = tooltest::scratch_dir() + "/wide.nrb";
    // 16400 columns of 131072 bytes add up to 2149580800, just above 2^31, so a signed 32-bit
    // offset would overflow.
    std::vector<std::array<uint32_t, 4>> wide(16400, {5, 32768, 1, 2001}); // 128 KiB each
    // 40000 bytes are over the limit of 32768 without any overflow, while the 32000 bytes of the
    // next layout stay below it and must be accepted.
    std::vector<std::array<uint32_t, 4>> two(2, {5, 20000, 1, 1});
    std::vector<std::array<uint32_t, 4>> fits(2, {5, 16000, 1, 1});
    for (const auto &[columns, refused] : {std::pair{wide, true}, {two, true}, {fits, false}}) {
        tooltest::write_file(path, v3_header_only(columns));
        auto r = run(nrb2csv(), {path});
        if (refused) {
            EXPECT_EQ(r.status, 1) << columns.size();
            EXPECT_EQ(r.err, prefix() + path + ": NRB columns need more than the 32768 bytes a record can hold\n");
        } else {
            // The accepted layout has no records, so success means empty output.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// 0x110000 is one above the last Unicode code point and 0xD800 is a surrogate, so both are
// well-formed numbers that name no character. They get two messages, one for the value and one for
// the option; the text 0xZZ is no number and gets only the second.
TEST(Nrb2Csv, OptionsAndTheirErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-f", "ab"}, 1, "-f requires a single character or character code as an argument\n"},
        {{"-x", "0xZZ"}, 1, "-x requires a single character or character code as an argument\n"},
        {{"-f", "0x110000"}, 1,
         "illegal character argument 0x110000: Invalid or incomplete multibyte or wide character\n" + prefix() +
             "-f requires a single character or character code as an argument\n"},
        {{"-f", "0xD800"}, 1,
         "illegal character argument 0xD800: Invalid or incomplete multibyte or wide character\n" + prefix() +
             "-f requires a single character or character code as an argument\n"},
        {{"-r", "ten"}, 1, "-r requires a numeric argument\n"},
        {{"-q"}, 1, "invalid option -- 'q'\n"},
        {{"-o", "/nonexistent/out.csv", fixture("v3_example.nrb")}, 1,
         "/nonexistent/out.csv: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        auto r = run(nrb2csv(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        // The prefix of the first line is added here, so only the second lines in the table carry
        // their own.
        EXPECT_EQ(r.err, prefix() + c.err);
        EXPECT_EQ(r.out, "");
    }
    auto help = run(nrb2csv(), {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, "Usage: qvnrb2csv [options] input.nrb\n"
                        "    -f <char>    Field separator character (default is comma)\n"
                        "    -h           Show this help\n"
                        "    -o <file>    Output file (default is stdout)\n"
                        "    -r <n>       Stop converting after <n> records\n"
                        "    -t           Trim trailing spaces from CHAR fields\n"
                        "    -v           More verbosity\n"
                        "    -x <char>    Substitute character to use for unprintable characters\n");
}

TEST(Nrb2Csv, OutputFileStandardInputAndProgress)
{
    std::string out = tooltest::scratch_dir() + "/example.csv";
    auto r = run(nrb2csv(), {"-o", out, fixture("v3_example.nrb")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tooltest::read_file(out), "1970-01-01,-0.05\n");

    // Both a lone "-" and no file name at all read the NRB data from standard input.
    for (std::vector<std::string> args : {std::vector<std::string>{"-"}, std::vector<std::string>{"-f", ","}}) {
        auto s = run(nrb2csv(), args, {}, fixture("v3_example.nrb"));
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, "1970-01-01,-0.05\n");
    }

    // With -r 0 nothing is converted, yet the closing progress line is still written. It goes to
    // standard error together with the version, so the CSV on standard output is not mixed with
    // it.
    auto v = run(nrb2csv(), {"-v", "-r", "0", fixture("v3_alltypes.nrb")});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "NRB version is 3\n          0 records converted           504 bytes    100%\r\n");

    auto vv = run(nrb2csv(), {"-vv", fixture("v1_basic.nrb")});
    EXPECT_EQ(vv.status, 0);
    // Only the start is compared: a second -v adds the create text and the column table, and more
    // text follows them.
    EXPECT_TRUE(starts_with(vv.err, "NRB version is 1\nCreate text follows (16 bytes)\nCREATE TABLE t12\n\n"
                                     "Column specification\n   Col  Type  Prec Scale  Type description\n"
                                     "     1     8     9     1  INTEGER\n     2     5     3     1  CHAR(3), "
                                     "charset -1 (unknown)\n"));
    EXPECT_NE(vv.err.find("        700 records converted         26720 bytes    100%\r\n"), std::string::npos);
}

// Only the lower-case "off" silences the banner; "OFF", "on", an empty value and an absent
// variable all leave it on. It goes to standard error, where it comes before any message.
TEST(Nrb2Csv, BannerUnlessSwitchedOff)
{
    const std::string banner = "Brenvik QV7 NRB to CSV converter v7.09.02-s130116\n";
    for (const char *value : {"OFF", "on", ""}) {
        auto r = run(nrb2csv(), {fixture("v3_example.nrb")}, {std::string("BRENVIK_COPYRIGHT_MESSAGE=") + value});
        // Compares just the length of the banner, so further text after it would not fail the
        // test.
        EXPECT_EQ(r.err.substr(0, banner.size()), banner) << value;
    }
    auto unset = run(nrb2csv(), {fixture("v3_example.nrb")}, {"BRENVIK_COPYRIGHT_MESSAGE"});
    EXPECT_EQ(unset.err.substr(0, banner.size()), banner);
    auto off = run(nrb2csv(), {fixture("v3_example.nrb")}, {"BRENVIK_COPYRIGHT_MESSAGE=off"});
    EXPECT_EQ(off.err, "");
}

// Every cut of a valid file either ends at a block boundary (and is a valid,
// shorter file) or is refused with a message naming the file; nothing
// crashes and the sanitizers stay quiet. The library converts every cut (the
// long version 1 file at a stride); the tool itself converts the block
// boundaries, the byte before each and a spread of other cuts, so
// its exit code and message are checked end to end.
TEST(Nrb2Csv, EveryTruncationIsRefusedCleanly)
{
    std::string cut = tooltest::scratch_dir() + "/cut.nrb";
    struct Case {
        const char *name;
        size_t step;      // of the cuts the library converts
        size_t old_step;  // cuts the library converts too
    } cases[] = {{"v3_example.nrb", 1, 1}, {"v3_unknown_block.nrb", 1, 3}, {"v3_charsets.nrb", 1, 9},
                 {"v3_alltypes.nrb", 1, 13}, {"v1_basic.nrb", 29, 331}};
    for (const Case &c : cases) {
        std::string bytes = tooltest::read_file(fixture(c.name));
        // The byte at offset 4 is the low byte of the version number. Versions 1 and 2 get no list
        // of block ends, so each of their cuts has to be refused.
        bool v12 = bytes[4] != 3;
        std::vector<size_t> ends = v12 ? std::vector<size_t>{} : tooltest::block_ends(bytes);
        // The empty file, a cut within the first few bytes, and the whole file less its last byte.
        std::set<size_t> spawned = {0, 8, bytes.size() - 1};
        // The cut at a block end and the one a byte before it sit on the two sides of the rule:
        // the first is a valid file, the second is not.
        for (size_t e : ends)
            spawned.insert({e - 1, e});
        for (size_t i = 1; i < 4; ++i)
            spawned.insert(bytes.size() * i / 4);
        // Stops short of the full size, so the undamaged file is never among the cuts.
        for (size_t n = 0; n < bytes.size(); ++n) {
            // With a step of 1 every length goes through the library. For v1_basic.nrb it is the
            // multiples of 29 and of 331, and other lengths are tried only if the tool itself is
            // to convert them.
            bool converted = n % c.step == 0 || n % c.old_step == 0;
            if (!converted && !spawned.count(n))
                continue;
            tooltest::write_file(cut, bytes.substr(0, n));
            std::vector<tooltest::Result> runs;
            if (converted)
                runs.push_back(convert_in_process(cut));
            if (spawned.count(n))
                runs.push_back(run(nrb2csv(), {cut}));
            // A cut at a block end has nothing missing that a reader could notice, so it must
            // convert with status 0; any other length must fail.
            bool whole = std::find(ends.begin(), ends.end(), n) != ends.end();
            for (const tooltest::Result &r : runs) {
                if (whole) {
                    EXPECT_EQ(r.status, 0) << c.name << " cut at " << n << r.err;
                    continue;
                }
                EXPECT_EQ(r.status, 1) << c.name << " cut at " << n << r.err;
                // The message has to begin with the program and the path of the cut file. The
                // cause after it is left open, since it depends on where the cut falls.
                EXPECT_EQ(r.err.rfind(prefix() + cut + ": ", 0), 0u) << c.name << " cut at " << n << r.err;
            }
        }
    }
}

} // namespace
