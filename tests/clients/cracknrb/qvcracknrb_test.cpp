/*
 * Runs the built command-line inspector on NRB files and compares its exit status and printed text
 * with what is expected. Intact fixtures pin down whole reports. Damaged inputs are made in
 * memory, by overwriting words of good fixtures or cutting them short, then written to scratch
 * files and passed by path. Expected text holds "@" wherever the path belongs, because paths are
 * known only at run time. The tests share no changing state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "apps/qvnrb2csv/run_tool.h"

namespace {

using tooltest::fixture;
using tooltest::run;

std::string cracknrb()
{
    return tooltest::tool_path("src/clients/cracknrb/qvcracknrb");
}

// Begins with ": " because the caller puts the shown name in front, either a path or "<stdin>".
// That left operand must be a std::string, as two character pointers cannot be added.
const char *EXAMPLE_HEAD = ": NRB version 3\n"
                           "No create text.\n"
                           "Col  Type  Prec Scale  CSet   Pos  Size  Description\n"
                           "  1    13    10     0     0     8     4  DATE\n"
                           "  2     7     5     2     0    12     4  DECIMAL(5,2)\n";

TEST(CrackNrb, DescribesTheSmallestExample)
{
    std::string f = fixture("v3_example.nrb");
    auto r = run(cracknrb(), {"-c", "-r", f});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The 100 bytes are the whole file: 8 bytes before the first block, a 60-byte header block at
    // offset 8 and a 32-byte record block at offset 68. Those are the two blocks of the checksum
    // line. A blank line ends the report of each file.
    EXPECT_EQ(r.out, f + EXAMPLE_HEAD + "Checksums OK on all 2 blocks of " + f + "\nFound 1 record (100 bytes) in " + f +
                         "\n\n");
    // -e is accepted and changes nothing; upper-case letters work too.
    auto e = run(cracknrb(), {"-E", "-C", "-R", "-e", f});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, r.out);
}

// Each row fixes the whole of stdout for one fixture and one set of options. Some fixtures appear
// twice to show what an option changes: the files with a bad checksum fail with -c but pass
// without it, and the compression percentage appears only with -r.
TEST(CrackNrb, ReportsPerFile)
{
    // Versions 1 and 2 of the layout text have no heading row, unlike the column table below. It
    // is a std::string so that the literals in the cases can be joined to it with +.
    const std::string V12_LAYOUT = "typ =     sql_integer len =    9, scale = 1, offset =  8\n"
                                   "typ =        sql_char len =    3, scale = 1, offset = 12\n"
                                   "typ =     sql_varchar len =   12, scale = 0, offset = 16\n"
                                   "typ =    sql_smallint len =    4, scale = 1, offset = 24\n"
                                   "typ =        sql_date len =   10, scale = 0, offset = 28\n";
    // The same table as in EXAMPLE_HEAD but without the version and create-text lines, which
    // differ between the fixtures that use it.
    const std::string EXAMPLE_COLUMNS = "Col  Type  Prec Scale  CSet   Pos  Size  Description\n"
                                        "  1    13    10     0     0     8     4  DATE\n"
                                        "  2     7     5     2     0    12     4  DECIMAL(5,2)\n";
    struct Case {
        const char *file;
        std::vector<std::string> options;
        // Exit status of a run on this one file: 0 if it is accepted, 1 if it is refused.
        int status;
        std::string out; // "@" stands for the file's path
    } cases[] = {
        {"v1_basic.nrb", {"-c"}, 0,
         "@: NRB version 1\nCREATE TABLE t12\n" + V12_LAYOUT +
             "Checksums OK on all 4 blocks of @\nFound 700 records (26720 bytes) in @\n"},
        {"v1_exact_units.nrb", {"-c"}, 0,
         "@: NRB version 1\n" + V12_LAYOUT + "Checksums OK on all 2 blocks of @\nFound 508 records (16384 bytes) in @\n"},
        {"v1_bad_checksum.nrb", {"-c"}, 1,
         "@: NRB version 1\nCREATE TABLE t12\n" + V12_LAYOUT +
             "Checksum failure in block 2: given checksum 0x00596332, calculated checksum 0x00596333.\n\n"
             "@ is not a valid NRB file\n"},
        {"v1_bad_checksum.nrb", {}, 0,
         "@: NRB version 1\nCREATE TABLE t12\n" + V12_LAYOUT + "Found 700 records (26720 bytes) in @\n"},
        {"v3_bit30.nrb", {}, 1, "@: unrecognised version number 1073741827\n@ is not a valid NRB file\n"},
        {"v3_bad_checksum.nrb", {"-c"}, 1,
         "@: NRB version 3\nNo create text.\n" + EXAMPLE_COLUMNS +
             "@: block 1 (record block, offset 68) has checksum 0xfff50632, but calculated as 0xfff506cd\n"
             "@ is not a valid NRB file\n"},
        {"v3_bad_checksum.nrb", {"-r"}, 0,
         "@: NRB version 3\nNo create text.\n" + EXAMPLE_COLUMNS + "Found 2 records (132 bytes) in @\n"},
        {"v3_truncated.nrb", {}, 1,
         "@: NRB version 3\nNo create text.\n" + EXAMPLE_COLUMNS +
             "@: unexpected EOF at file offset 86\n@ is not a valid NRB file\n"},
        {"v3_unknown_block.nrb", {"-c"}, 0,
         "@: NRB version 3\nNo create text.\n" + EXAMPLE_COLUMNS +
             "Ignored 1 block of unknown type.\nChecksums OK on all 4 blocks of @\nFound 2 records (152 bytes) in @\n"},
        {"v3_empty.nrb", {"-c", "-r"}, 0,
         "@: NRB version 3\nCREATE TABLE empty_t (d DATE, x DECIMAL(5,2))\n" + EXAMPLE_COLUMNS +
             "Checksums OK on all 1 blocks of @\nFound 0 records (124 bytes) in @\n"},
        {"v5_compressed.nrb", {"-r"}, 0,
         "@: NRB version 5\nCREATE TABLE z (d DATE, x DECIMAL(5,2))\n" + EXAMPLE_COLUMNS +
             "Found 5 records (300 bytes, 72.0% compressed) in @\n"},
        {"v5_compressed.nrb", {}, 0,
         "@: NRB version 5\nCREATE TABLE z (d DATE, x DECIMAL(5,2))\n" + EXAMPLE_COLUMNS +
             "Found 5 records (300 bytes) in @\n"},
        {"v5_bad_subcount.nrb", {"-r"}, 1,
         "@: NRB version 5\nNo create text.\n" + EXAMPLE_COLUMNS +
             "Block 1 (offset 68) has a record count of 5 but the sum of its sub-blocks' record counts is 4.\n\n"
             "@ is not a valid NRB file\n"},
    };
    // A fresh process for each row, so a refused file cannot affect the status or output of the
    // next row.
    for (const Case &c : cases) {
        std::string path = fixture(c.file);
        std::vector<std::string> args = c.options;
        args.push_back(path);
        auto r = run(cracknrb(), args);
        std::string expected;
        // Adds the blank line that closes each report, then puts the path in place of every "@". A
        // literal "@" can therefore not be expected in the output.
        for (char ch : c.out + "\n")
            expected += ch == '@' ? path : std::string(1, ch);
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(r.out, expected) << c.file;
        // Refusals are part of the report on stdout, so stderr stays empty even for rows with
        // status 1.
        EXPECT_EQ(r.err, "") << c.file;
    }
}

// Damages one thing at a time in a good file and checks that the closing lines name that fault.
// Only the end of the output is compared, since the amount printed before the fault is found
// differs from case to case.
TEST(CrackNrb, BrokenBlockStructure)
{
    std::string bytes = tooltest::read_file(fixture("v3_example.nrb"));
    std::string v1 = tooltest::read_file(fixture("v1_basic.nrb"));
    // Takes the bytes by value, so the good originals stay unchanged for the next case. Each pair
    // is a byte offset and the 32-bit value to store there.
    auto with_words = [](std::string b, std::vector<std::pair<size_t, uint32_t>> words) {
        // Copies in the byte order of the host, which has to match that of the file. There is no
        // bounds check: an offset must leave four bytes before the end of the string.
        for (auto [at, w] : words)
            memcpy(b.data() + at, &w, 4);
        return b;
    };
    auto with_word = [&](size_t at, uint32_t w) { return with_words(bytes, {{at, w}}); };
    // The DECIMAL column of the example turned into a CHAR whose size in
    // bytes overflows 32 bits.
    std::string huge_char = with_words(bytes, {{52, 5}, {56, 0x7FFFFFFF}, {60, 1}, {64, 2001}});
    std::string dir = tooltest::scratch_dir();
    // Offsets used in the version 3 example: 0 magic number, 8 and 12 type and length of the
    // header block, 52 to 64 type, precision, scale and character set of column 2, 68 and 72 type
    // and length of block 1, 80 its record count, 84 the length of its first record. That record
    // may take at most 16 bytes, as 84 + 16 = 100 is the end of the file, so a length of 20 runs
    // past it. The CHAR of 2147483647 four-byte characters needs 8589934588 bytes, which would
    // wrap to 4294967292 in 32 bits.
    struct Case {
        std::string bytes;
        // What comes just before the closing "is not a valid NRB file" line, which the loop adds
        // to every case.
        std::string last_lines;
    } cases[] = {
        {with_word(0, 0x12345678), "@: incorrect magic number 0x12345678: should be 0x20375651.\n\n"},
        {with_word(8, 2), "@: first block is not a header block as it should be, but a record block (type 2).\n"},
        {with_word(8, 7), "@: first block is not a header block as it should be, but an unknown block (type 7).\n"},
        {with_word(12, 3), "@: block 0 doesn't have a sane length at offset 12: 3\n"},
        {with_word(72, 0xA00001), "@: block 1 doesn't have a sane length at offset 72: 10485761\n"},
        {with_word(20, 9), "@: header contains no column spec.\n"},
        {with_word(24, 400), "@: column spec field extends outside the header block.\n"},
        {with_word(80, 9), "Block 1 (offset 68) claims to have 9 records but actually has 1.\n\n"},
        {with_word(84, 4), "Invalid record length of 4 encountered for record 1 which is in block 1 (offset 68)\n"},
        {with_word(84, 20), "Record 1, in block 1 (offset 68), has length 20 which extends past end of block.\n"},
        {bytes + bytes.substr(8, 60), "@: found a second header block at block 2 (offset 100)\n"},
        {bytes.substr(0, 8), "@: file ends before its header block.\n"},
        {huge_char, "@: column 2 (CHAR(2147483647), charset 2001 (UTF-32)) takes 8589934588 bytes, which no "
                    "record can hold.\n"},
        {with_words(bytes, {{52, 5}, {56, 40000}, {60, 1}, {64, 1}}),
         "@: column 2 (CHAR(40000), charset 1 (LATIN1)) takes 40000 bytes, which no record can hold.\n"},
        {with_words(v1, {{56, 0x7FFFFFFF}}),
         "Field 2 of NRB colspec has length 2147483647, which no record can hold\nImproperly formed NRB file\n"},
        {with_words(v1, {{56, 0xFFFFFFF0}}),
         "Field 2 of NRB colspec has length -16, which no record can hold\nImproperly formed NRB file\n"},
        {"", "@: unexpected EOF at file offset 0\n"},
    };
    int i = 0;
    // The counter rises before its use, so the first case is broken1.nrb and a failure message
    // showing 1 means the first row.
    for (const Case &c : cases) {
        std::string path = dir + "/broken" + std::to_string(++i) + ".nrb";
        tooltest::write_file(path, c.bytes);
        // Run without -c: overwriting a word leaves the stored checksum as it was, and these cases
        // are about structure, not checksums.
        auto r = run(cracknrb(), {"-r", path});
        std::string expected;
        for (char ch : c.last_lines + "@ is not a valid NRB file\n\n")
            expected += ch == '@' ? path : std::string(1, ch);
        EXPECT_EQ(r.status, 1) << i;
        // Must stop the test here, because a shorter output would make the subtraction below wrap
        // round and substr throw.
        ASSERT_GE(r.out.size(), expected.size()) << i << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected) << i;
    }
}

TEST(CrackNrb, CommandLine)
{
    const std::string USAGE = "Usage: qvcracknrb [options] files\n"
                              "Options:\n"
                              " -c       validate checksums in the NRB file\n"
                              " -h       for this message\n"
                              " -o file  send output to <file> rather than stdout\n"
                              " -r       record checks applied, record count given at end\n"
                              "To read from stdin, use the filename \"-\"\n";
    // Without arguments the program prints its usage to stderr and still counts as successful.
    auto none = run(cracknrb(), {});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.err, USAGE);
    // Help wins over the file named after it: nothing is reported on stdout.
    auto help = run(cracknrb(), {"-H", fixture("v3_example.nrb")});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, USAGE);
    EXPECT_EQ(help.out, "");
    auto bad = run(cracknrb(), {"-z", fixture("v3_example.nrb")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");

    // The last argument supplies the content of stdin, and the report then uses "<stdin>" where a
    // path would stand.
    auto in = run(cracknrb(), {"-"}, {}, fixture("v3_example.nrb"));
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.out, std::string("<stdin>") + EXAMPLE_HEAD + "Found 1 record (100 bytes) in <stdin>\n\n");

    std::string report = tooltest::scratch_dir() + "/report.txt";
    // One good and one missing file in the same run: the missing one does not stop the other from
    // being reported, and it alone makes the status 1.
    auto o = run(cracknrb(), {"-O", report, fixture("v3_example.nrb"), "/nonexistent/a.nrb"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    std::string text = tooltest::read_file(report);
    EXPECT_NE(text.find("Found 1 record (100 bytes)"), std::string::npos);
    // The leading blank line belongs to the end of the first report, so this also proves the
    // order, and that the message about the missing file goes to the report file.
    EXPECT_NE(text.find("\n\n/nonexistent/a.nrb: No such file or directory\n\n"),
              std::string::npos);

    auto unwritable = run(cracknrb(), {"-o", "/nonexistent/r.txt", fixture("v3_example.nrb")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "/nonexistent/r.txt: No such file or directory\n");

    // The status counts failing files but stops at 127. An exit status keeps only 8 bits, so an
    // uncapped count of 256 would look like success.
    std::vector<std::string> many(200, "/nonexistent/x.nrb");
    EXPECT_EQ(run(cracknrb(), many).status, 127);

    auto banner = run(cracknrb(), {}, {"BRENVIK_COPYRIGHT_MESSAGE=Off"});
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with". The usage text may follow the banner.
    EXPECT_EQ(banner.err.rfind("Brenvik QV7 NRB File Inspector v7.09.02-s130116\n", 0), 0u);
}

// All cuts of valid files in one run: a cut at a block boundary is a valid
// shorter file, every other cut is reported as invalid, and the exit code
// counts them.
TEST(CrackNrb, EveryTruncationIsRefusedCleanly)
{
    for (const char *name : {"v3_alltypes.nrb", "v5_compressed.nrb", "v3_unknown_block.nrb", "v1_basic.nrb"}) {
        std::string bytes = tooltest::read_file(fixture(name));
        // Byte 4 is the low byte of the version number, which follows the 4-byte magic number.
        bool v12 = bytes[4] != 3 && bytes[4] != 5;
        // For the older layout the list stays empty, so every cut tried is expected to be refused.
        // A fixture or step that happened to leave a valid shorter file would fail the test.
        std::vector<size_t> ends = v12 ? std::vector<size_t>{} : tooltest::block_ends(bytes);
        // The older fixture is much larger: 26720 bytes in steps of 97 give 276 files, where a
        // step of 1 would give 26720.
        size_t step = v12 ? 97 : 1;
        std::vector<std::string> paths;
        std::vector<bool> whole;
        // Starts with an empty file and stops one short of the full length, so the intact file is
        // not among the cuts.
        for (size_t n = 0; n < bytes.size(); n += step) {
            std::string path = tooltest::scratch_dir() + "/" + name + "." + std::to_string(n);
            tooltest::write_file(path, bytes.substr(0, n));
            paths.push_back(path);
            // Kept in step with paths: entry i tells whether the cut in paths[i] ends exactly at a
            // block boundary.
            whole.push_back(std::find(ends.begin(), ends.end(), n) != ends.end());
        }
        std::vector<std::string> args = {"-c", "-r"};
        args.insert(args.end(), paths.begin(), paths.end());
        auto r = run(cracknrb(), args);
        size_t failing = size_t(std::count(whole.begin(), whole.end(), false));
        // Same cap as for the many missing files. A run with 276 refused cuts ends with 127, so
        // the loop below is needed to check each file by itself.
        EXPECT_EQ(r.status, int(std::min<size_t>(failing, 127))) << name << r.err;
        EXPECT_EQ(r.err, "") << name;
        for (size_t i = 0; i < paths.size(); ++i) {
            // The newline in front ties the match to the start of a line, and the space after the
            // path keeps the cut ".1" from matching the line for ".10".
            bool refused = r.out.find("\n" + paths[i] + " is not a valid NRB file\n") != std::string::npos;
            EXPECT_EQ(refused, !whole[i]) << paths[i];
            unlink(paths[i].c_str());
        }
    }
}

} // namespace
