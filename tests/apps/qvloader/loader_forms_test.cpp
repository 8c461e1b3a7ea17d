// The progress line, the durations and the character-set names of
// qvloader, and the forms it shares with qvunloader.
#include <gtest/gtest.h>

#include <clocale>

#include "apps/qvloader/qvloader.h"
#include "libs/lulcommon/lul_tool.h"

namespace {

// Checks each piece at its exact column. 3723000000 microseconds are 3723 seconds, shown as
// 01:02:03; 1536 * 1024 bytes a second are 1.50MB/s; 25 of 50 MiB are 50%.
TEST(LoaderLine, PiecesStandInTheirColumns)
{
    LoaderLine line;
    LoaderLineFigures f{};
    f.records = 1234567;
    f.rejected = 3;
    f.bytes = 25 * 1024 * 1024;
    f.speed = 1536.0 * 1024;
    f.total = 50 * 1024 * 1024;
    f.elapsed_us = 3723000000LL;
    f.show_timings = true;
    loader_line_compose(&line, f);
    // The cursor is the length of the line in use, so the text is taken by length and not up to a
    // NUL.
    std::string text(line.text, size_t(line.cursor));
    EXPECT_EQ(text, "      1234567 records read         3 rejected  01:02:03  25.0M   1.50MB/s   50%");
    EXPECT_EQ(text.size(), 79u);
}

// A total of -1 means unknown and leaves the percentage blank, while the cursor still goes to the
// end of the line. One record reads "record", not "records".
TEST(LoaderLine, UnknownSpeedAndTotalLeaveBlanks)
{
    LoaderLine line;
    LoaderLineFigures f{};
    f.records = 1;
    f.bytes = 1023;
    f.speed = 0.5;
    f.total = -1;
    loader_line_compose(&line, f);
    EXPECT_EQ(std::string(line.text, size_t(line.cursor)),
              "            1 record read                                 1023                 ");
    // A total of 0 counts as complete, where a plain division would have no answer. The percentage
    // takes the six columns from 73 to 78.
    f.total = 0;
    loader_line_compose(&line, f);
    EXPECT_EQ(std::string(line.text + 73, size_t(line.cursor - 73)), "  100%");
}

// Five characters at column 75 would reach column 80 and are dropped whole, not cut short. Four
// end at 79 and fit, which keeps the last column blank.
TEST(LoaderLine, APieceThatDoesNotFitIsLeftOut)
{
    LoaderLine line;
    loader_line_clear(&line);
    loader_line_put(&line, 75, "%s", "12345");
    EXPECT_EQ(std::string(line.text, 80), std::string(80, ' '));
    loader_line_put(&line, 75, "%s", "1234");
    EXPECT_EQ(std::string(line.text + 75, 5), "1234 ");
    EXPECT_EQ(line.cursor, 79);
}

TEST(LoaderForms, Durations)
{
    const struct {
        int64_t us;
        const char *text;
    } cases[] = {
        {0, "0.00s"},
        {5004999, "5.00s"},
        {59994999, "59.99s"},
        {75000000, "1m15.00s"},
        {3599990000LL, "59m59.99s"},
        {3700000000LL, "1h01m40.00s"},
        {4500000000LL, "1h15m00.00s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loader_duration_text(c.us), c.text) << c.us;
}

// No name at all gives UTF-8. Known aliases become the name to send, and others such as utf-16 go
// through as given, letter case included.
TEST(LoaderForms, CharacterSetAliases)
{
    const struct {
        const char *given;
        const char *sent;
    } cases[] = {
        {nullptr, "UTF-8"},     {"us-ascii", "ASCII7"},   {"ANSI_X3.4-1968", "ASCII7"}, {"latin-1", "LATIN1"},
        {"iso_8859-1", "LATIN1"}, {"ISO88591", "LATIN1"}, {"utf-16", "utf-16"},         {"LATIN2", "LATIN2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(loader_charset_name(c.given), c.sent) << (c.given ? c.given : "(none)");
}

// Below 1024 the plain count is shown; above it three digits are kept, as in 1.50K, 10.0K and
// 300K.
TEST(BulkToolForms, SizeForm)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},           {1023, "1023"},         {1024, "1.00K"},       {1536, "1.50K"},
        {10 * 1024, "10.0K"}, {300 * 1024, "300K"}, {20 * 1048576.0, "20.0M"}, {3 * 1073741824.0, "3.00G"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lul_tool_size_text(c.value), c.text) << c.value;
}

} // namespace
