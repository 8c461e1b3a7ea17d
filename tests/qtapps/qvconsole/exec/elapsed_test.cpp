// Elapsed-time texts: minutes below an hour, hours from an hour on, tenths
// cut rather than rounded; an empty interval adds nothing.
#include <gtest/gtest.h>

#include <QString>
#include <QTime>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_elapsed.h"

namespace {

struct Duration {
    int seconds;
    // The part beyond the whole seconds, below 1000000 in these rows.
    int microseconds;
    const char *text;
};

class FormattedDuration : public ::testing::TestWithParam<Duration>
{
};

TEST_P(FormattedDuration, ReadsAsExpected)
{
    char buffer[32];
    // The returned length bounds the string, so the check does not depend on a terminating zero in
    // the buffer.
    const int length = formatElapsedTime(GetParam().seconds, GetParam().microseconds, buffer);
    EXPECT_EQ(std::string(buffer, length), GetParam().text);
}

// 75 s and 450000 us give 1:15 and 4 tenths; 59.999999 s stays at 0:59.9 instead of rounding up to
// a minute. 3599 s is the last whole second without an hours field. 90061 s is 25 hours, 1 minute
// and 1 second, as hours do not wrap at 24.
INSTANTIATE_TEST_SUITE_P(Elapsed, FormattedDuration,
                         ::testing::Values(Duration{0, 0, "0:00.0"}, Duration{75, 450000, "1:15.4"},
                                           Duration{59, 999999, "0:59.9"}, Duration{3599, 0, "59:59.0"},
                                           Duration{3600, 0, "1:00:00.0"}, Duration{3723, 0, "1:02:03.0"},
                                           Duration{90061, 0, "25:01:01.0"}));

TEST(ElapsedTimeText, FromMilliseconds)
{
    // 3723400 ms is 1 h, 2 min, 3 s and 400 ms, so "1:02:03.4"; 999 ms is cut to 9 tenths.
    const std::pair<int, const char *> cases[] = {{1500, "0:01.5"},    {75300, "1:15.3"}, {3723400, "1:02:03.4"},
                                                  {999, "0:00.9"},     {1000, "0:01.0"},  {61500, "1:01.5"},
                                                  {0, "0:00.0"}};
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(elapsedTimeText(ms), QString::fromLatin1(text)) << ms;
}

// An interval with fixed parts, so the appended text can be foretold without measuring any time.
class Interval : public QvTimeInterval
{
public:
    Interval(int s, int us) : s(s), us(us) {}
    int seconds() const override { return s; }
    int microseconds() const override { return us; }
    int s;
    int us;
};

TEST(AppendElapsedTime, AddsLabelAndTimeOnlyForANonZeroInterval)
{
    QString text = QStringLiteral("rows 3");
    Interval zero(0, 0);
    // The text is extended in place, so each expectation below includes what the earlier calls
    // added. A zero interval leaves out the label as well as the time.
    appendElapsedTime(text, QStringLiteral(", execute "), &zero);
    EXPECT_EQ(text, QStringLiteral("rows 3"));
    Interval tenth(0, 100000);
    appendElapsedTime(text, QStringLiteral(", execute "), &tenth);
    EXPECT_EQ(text, QStringLiteral("rows 3, execute 0:00.1"));
    Interval long_(3723, 450000);
    appendElapsedTime(text, QStringLiteral(", all "), &long_);
    EXPECT_EQ(text, QStringLiteral("rows 3, execute 0:00.1, all 1:02:03.4"));
}

TEST(ElapsedMsecs, CrossesMidnightAndIgnoresMissingStamps)
{
    // An end before the start counts as the next day: 500 ms up to midnight and 1000 ms after it
    // make 1500. The plain difference would be negative.
    EXPECT_EQ(elapsedMsecs(QTime(23, 59, 59, 500), QTime(0, 0, 1, 0)), 1500);
    EXPECT_EQ(elapsedMsecs(QTime(10, 0, 0, 0), QTime(10, 0, 2, 250)), 2250);
    // A default QTime is invalid and stands for a missing stamp; on either side it gives 0.
    EXPECT_EQ(elapsedMsecs(QTime(10, 0, 0, 0), QTime()), 0);
    EXPECT_EQ(elapsedMsecs(QTime(), QTime(10, 0, 0, 0)), 0);
}

} // namespace
