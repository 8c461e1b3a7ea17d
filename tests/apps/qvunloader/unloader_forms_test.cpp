// qvunloader's progress line and time forms.
#include <gtest/gtest.h>

#include "apps/qvunloader/qvunloader.h"

namespace {

// Checks three text helpers by exact output: one puts a piece into the fixed 79-character progress
// line, one composes the whole line from the run's figures, and one words the time taken.
TEST(UnloaderLine, PiecesStandInTheirColumns)
{
    UnloaderLineFigures f;
    f.records = 1;
    f.bytes = 2048;
    f.speed = 0;
    EXPECT_EQ(unloader_line_compose(f),
              "           1 record out                                  2.00K                 ");
    f.records = 123456789012345LL;
    f.bytes = 5LL << 40;
    f.speed = 300 * 1024;
    f.elapsed_us = 75 * 60 * 1000000LL;
    f.show_timings = true;
    std::string line = unloader_line_compose(f);
    EXPECT_EQ(line, "123456789012345 records out                    01:15:00  5.00T    300KB/s      ");
    EXPECT_EQ(line.size(), 79u);
}

TEST(UnloaderLine, APieceIsCutAtTheEndOfTheLine)
{
    std::string line(79, ' ');
    // Column 75 of 79 leaves four cells, so "1234" goes in, "56" is dropped, and the line does not
    // grow.
    unloader_line_put(line, 75, "%s", "123456");
    EXPECT_EQ(line.substr(75), "1234");
    EXPECT_EQ(line.size(), 79u);
}

TEST(UnloaderForms, TimeTakenTakesTheFormOfItsLength)
{
    // Rounding to hundredths comes before the choice of form: 59994999 stays 59.99s, while
    // 59995000 rounds to 60.00 and so becomes 1m00.00s.
    const struct {
        int64_t us;
        const char *text;
    } cases[] = {
        {0, "Time taken: 0.00s\n"},
        {12345678, "Time taken: 12.35s\n"},
        {59994999, "Time taken: 59.99s\n"},
        {59995000, "Time taken: 1m00.00s\n"},
        {61500000, "Time taken: 1m01.50s\n"},
        {75 * 60 * 1000000LL, "Time taken: 1h15m00.00s\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unloader_duration_text(c.us), c.text) << c.us;
}

} // namespace
