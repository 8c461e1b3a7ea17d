// How input lines become commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/qvsubmit/submit.h"

namespace {

// Feeds text to read_command through an in-memory stream and compares the commands it returns with
// the expected ones. read_all resets the shared submit state and the history, then calls
// read_command until it returns zero. The table cases go through read_all with their own
// blank-line setting. The history test calls read_command itself, because it needs a stored
// command in place and has to look at standard error.
std::vector<std::string> read_all(const std::string &input, int blank_line_term = 1)
{
    submit_state_init();
    // Set after submit_state_init, so the value from the case is the one in force while reading.
    submit.blank_line_term = blank_line_term;
    history_reset();
    std::string copy = input;
    // The size leaves out the string's terminating null, so the stream ends right after the last
    // input byte. That is how the case without a final newline reaches end of file in the middle
    // of a line.
    FILE *in = fmemopen(copy.data(), copy.size(), "r");
    std::vector<std::string> commands;
    // read_command gets the addresses of both the pointer and the size, so it can put a larger
    // block in place: the 3000-character case does not fit in 256 bytes. The block comes from
    // malloc to match the free below, which must use the pointer as the last call left it.
    char *buffer = (char *)malloc(256);
    int size = 256;
    while (read_command(in, &buffer, &size))
        commands.push_back(buffer);
    free(buffer);
    fclose(in);
    return commands;
}

struct ReaderCase {
    const char *name;
    std::string input;
    // With 1 a blank line ends a pending command; with 0 it becomes part of the text.
    int blank_line_term;
    // Expected in reading order. An empty list means that the first read_command call already
    // returns zero.
    std::vector<std::string> commands;
};

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, GathersCommands)
{
    const ReaderCase &c = GetParam();
    EXPECT_EQ(read_all(c.input, c.blank_line_term), c.commands) << c.name;
}

// What ends a command decides what stays in its text: a final semicolon goes together with its
// newline, while a closing blank line or label line is kept. Quotes and comments carry over line
// ends. In "select 'a\nb;c'\n;\n" the quote is still open at "b;c", so that semicolon is text, and
// the line holding just a semicolon ends the command.
const ReaderCase reader_cases[] = {
    {"semicolon ends and is dropped with the newline", "select 1;\nselect 2;\n", 1, {"select 1", "select 2"}},
    {"semicolon before a line comment becomes a blank", "select 1; -- note\n", 1, {"select 1  -- note\n"}},
    {"semicolon before a block comment becomes a blank", "select 1; /* c */\n", 1, {"select 1  /* c */\n"}},
    {"semicolon followed by text stays", "select 1; select 2 x\n", 1, {"select 1; select 2 x\n"}},
    {"the last semicolon of a line is cut", "select 1; select 2;\n", 1, {"select 1; select 2"}},
    {"quoted semicolon, blank line ends", "select ';'\n\nselect 2;\n", 1, {"select ';'\n\n", "select 2"}},
    {"quoted semicolon, blank lines do not end when off", "select ';'\n\nfrom t;\n", 0, {"select ';'\n\nfrom t"}},
    {"double quotes hide a semicolon", "select \"a;b\" from t;\n", 1, {"select \"a;b\" from t"}},
    {"quote spanning lines", "select 'a\nb;c'\n;\n", 1, {"select 'a\nb;c'\n"}},
    {"semicolon inside a block comment", "select /* ; */ 1;\n", 1, {"select /* ; */ 1"}},
    {"block comment spanning lines keeps the command open", "select /* a;\nb; */ 1;\n", 1,
     {"select /* a;\nb; */ 1"}},
    {"semicolon inside a line comment", "select 1 -- a;\nfrom t;\n", 1, {"select 1 -- a;\nfrom t"}},
    {"comment line alone is a command", "-- only a note\nselect 1;\n", 1, {"-- only a note\n", "select 1"}},
    {"block comment alone over two lines", "/* start\nend */\nselect 1;\n", 1, {"/* start\nend */\n", "select 1"}},
    {"label line ends the pending command", "select 1\nlabel_1:\n", 1, {"select 1\nlabel_1:\n"}},
    {"label line alone", "  top:  \nselect 1;\n", 1, {"  top:  \n", "select 1"}},
    {"not a label: text after the colon", "a: b\n\n", 1, {"a: b\n\n"}},
    {"blank lines before a command are skipped", "\n   \nselect 1\n\n", 1, {"select 1\n\n"}},
    {"blank lines only", "\n\n\n", 1, {}},
    {"unterminated command at the end", "select 1\nfrom t", 1, {"select 1\nfrom t"}},
    {"q alone ends at once", "q\nselect 1;\n", 1, {"q\n", "select 1"}},
    {"upper-case Q alone", "Q\n", 0, {"Q\n"}},
    {"q with more on its line", "q x;\n", 0, {"q x"}},
    {"a line of only a semicolon ends the command", "select 1\n;\n", 0, {"select 1\n"}},
    {"dashes inside quotes are no comment", "select '--;' ;\n", 1, {"select '--;' "}},
    {"opening pair does not close itself", "select /*/ ; */ 1;\n", 1, {"select /*/ ; */ 1"}},
    {"long line is kept whole", std::string(3000, 'x') + ";\n", 1, {std::string(3000, 'x')}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTable, ::testing::ValuesIn(reader_cases));

TEST(Reader, BlankAndLabelLines)
{
    EXPECT_TRUE(is_blank_line(""));
    // Carriage return and newline count as blank too, so lines with either ending are treated
    // alike.
    EXPECT_TRUE(is_blank_line(" \t\r\n"));
    EXPECT_FALSE(is_blank_line(" x\n"));
    // A label is one word directly followed by a colon, with nothing but blanks around the two.
    // The rejected samples below each break one part of this: no name, two words, text after the
    // colon, a dash in the name.
    EXPECT_TRUE(is_label_line("abc_1:\n"));
    EXPECT_TRUE(is_label_line("  x: \t\n"));
    EXPECT_FALSE(is_label_line(":\n"));
    EXPECT_FALSE(is_label_line("a b:\n"));
    EXPECT_FALSE(is_label_line("a:b\n"));
    EXPECT_FALSE(is_label_line("a-b:\n"));
}

TEST(Reader, HistoryExpansionOnlyOnTheFirstLine)
{
    submit_state_init();
    history_reset();
    history_create();
    // The text and its terminator are passed separately. The terminator shows up in the echo on
    // standard error but not in the returned command.
    history_add("select 1", ";\n");
    // The first "!!" is replaced by "select 1" and returned at once. The second one follows
    // "select 2" inside a pending command, so it stays as typed until the semicolon line ends that
    // command.
    std::string input = "!!\nselect 2\n!!\n;\n";
    FILE *in = fmemopen(input.data(), input.size(), "r");
    char *buffer = (char *)malloc(16);
    int size = 16;
    // Capturing has to start before the first read, since the recalled command is echoed during
    // that call.
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_command(in, &buffer, &size), 1);
    EXPECT_STREQ(buffer, "select 1");
    ASSERT_EQ(read_command(in, &buffer, &size), 1);
    EXPECT_STREQ(buffer, "select 2\n!!\n");
    std::string err = testing::internal::GetCapturedStderr();
    // A single echo for both reads confirms that the second "!!" was not expanded.
    EXPECT_EQ(err, "select 1;\n");
    free(buffer);
    fclose(in);
}

}  // namespace
