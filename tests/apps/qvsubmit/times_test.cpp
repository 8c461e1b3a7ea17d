// The time fields of the times line.
#include <gtest/gtest.h>

#include <string>

#include "apps/qvsubmit/submit.h"

namespace {

// Checks how elapsed times are printed, first as single fields from format_time_field, then as
// whole lines from print_times_line. The line test points submit.times at a memory stream and
// fills submit.query_times by hand, so no query has to run.
struct TimeCase {
    // Zero means no time and prints as dashes, while 1 already prints as 0:00.0.
    long long ms;
    int mode;
    const char *field;
};

class TimeField : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeField, Formats)
{
    EXPECT_EQ(format_time_field(GetParam().ms, GetParam().mode), GetParam().field) << GetParam().ms;
}

// 3725000 ms is 3600 + 120 + 5 seconds. TIME_HOURS gives 1:02:05 without tenths, so 3725600 rounds
// up to 1:02:06, and TIME_MINUTES gives 62:05.0. Below an hour, TIME_HOURS prints minutes and
// tenths as well.
INSTANTIATE_TEST_SUITE_P(Cases, TimeField,
                         ::testing::Values(TimeCase{0, TIME_HOURS, "     ----"}, TimeCase{1, TIME_HOURS, "   0:00.0"},
                                           TimeCase{1234, TIME_HOURS, "   0:01.2"},
                                           TimeCase{1234, TIME_MINUTES, "   0:01.2"},
                                           TimeCase{1234, TIME_SECONDS, "      1.2"},
                                           TimeCase{3725000, TIME_HOURS, "  1:02:05"},
                                           TimeCase{3725600, TIME_HOURS, "  1:02:06"},
                                           TimeCase{3725000, TIME_MINUTES, "  62:05.0"},
                                           TimeCase{3725049, TIME_HMSS, " 1:02:05.0"},
                                           TimeCase{0, TIME_SECONDS, "     ----"}));

TEST(TimesLine, LayoutWithAndWithoutQueryNumbers)
{
    submit_state_init();
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    submit.times = out;
    submit.query_times[1] = 1234;
    print_times_line("Complete");
    submit.show_query_number = 0;
    // Printing the first line cleared the times, so this slot is set anew, and the earlier 1234 is
    // gone from the second line.
    submit.query_times[0] = 1;
    print_times_line("3 rows");
    // The text and size from open_memstream are valid after a flush or close, so the stream is
    // closed before the comparison. The buffer is then ours to free.
    fclose(out);
    // Without the query number, 17 blanks stand in for "Query" and its number, which keeps the
    // later columns in place.
    EXPECT_EQ(std::string(text), "Query           0             Complete     ----   0:01.2     ----     ----\n" +
                                     std::string(17 + 1 + 14, ' ') + "3 rows   0:00.0     ----     ----     ----\n");
    free(text);
    // The times are used up by the line.
    EXPECT_EQ(submit.query_times[1], 0);
    submit_state_init();
}

}  // namespace
