// The date and time validators: the position tables, fixup, and typing
// into a line edit key by key as a user would.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace {

// One text and the state the validator must give it. A text that is a valid beginning, such as
// "2012-0", expects Intermediate, which lets a user go on typing; Invalid makes a line edit refuse
// the key.
struct Case {
    const char *text;
    QValidator::State state;
};

template <typename V>
void expectStates(const std::initializer_list<Case> &cases)
{
    // One validator serves the whole list, so a verdict that depended on an earlier text would
    // show up here.
    V validator;
    for (const Case &each : cases) {
        QString text = QString::fromLatin1(each.text);
        int pos = int(text.size());
        EXPECT_EQ(validator.validate(text, pos), each.state) << each.text;
        // validate takes its text by reference and could rewrite it; judging must leave the text
        // as it was, because repairs belong to fixup.
        EXPECT_EQ(text, QString::fromLatin1(each.text));
    }
}

template <typename V>
void expectFixups(const std::initializer_list<std::pair<const char *, const char *>> &cases)
{
    // fixup changes the text in place. The result is then validated too, so an expected value that
    // the position tables themselves refuse would fail here.
    V validator;
    for (const auto &[from, to] : cases) {
        QString text = QString::fromLatin1(from);
        validator.fixup(text);
        EXPECT_EQ(text, QString::fromLatin1(to)) << from;
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), QValidator::Acceptable) << from;
    }
}

TEST(DateValidator, PositionsAcceptTheYears2000To2029AndDaysUpTo31)
{
    expectStates<DateValidator>({
        {"2029-12-31", QValidator::Acceptable},
        {"2030-01-01", QValidator::Invalid},
        {"1999-12-31", QValidator::Invalid},
        {"2012-02-31", QValidator::Acceptable},
        {"2012-00-10", QValidator::Invalid},
        {"2012-10-00", QValidator::Invalid},
        {"2012-5-17", QValidator::Invalid},
        {"2012-05-17 and more", QValidator::Acceptable},
        {"2012-12-32", QValidator::Invalid},
        {"2012-13-01", QValidator::Invalid},
        {"2012/05/17", QValidator::Invalid},
        // Prefixes that can still become a date.
        {"", QValidator::Intermediate},
        {"2", QValidator::Intermediate},
        {"2012-0", QValidator::Intermediate},
        {"2012-05-3", QValidator::Intermediate},
        {"3", QValidator::Invalid},
        {"2012-1", QValidator::Intermediate},
        {"2012-13", QValidator::Invalid},
    });
}

TEST(DateValidator, FixupKeepsWhatItsRulesAcceptAndFillsTheRest)
{
    // Each position is judged by itself and a refused or missing character comes from 2013-01-01.
    // In "2012-15-40" the month keeps its 1 and the 5 becomes 1; the day's 4 becomes 0, after
    // which 0 is refused as well and becomes 1, giving 2012-11-01.
    expectFixups<DateValidator>({
        {"1999-12-31", "2019-12-31"},
        {"2012-15-40", "2012-11-01"},
        {"2012-13-32", "2012-11-31"},
        {"2012/05/17", "2012-05-17"},
        {"abcdefghijkl", "2013-01-01"},
        {"", "2013-01-01"},
        {"2012-05", "2012-05-01"},
        {"2024-1", "2024-11-01"},
    });
}

TEST(TimeValidator, PositionsAcceptATwentyFourHourClock)
{
    expectStates<TimeValidator>({
        {"23:59:59", QValidator::Acceptable},
        {"24:00:00", QValidator::Invalid},
        {"09:30:00", QValidator::Acceptable},
        {"12.30.00", QValidator::Invalid},
        {"12:60:00", QValidator::Invalid},
        {"12:30:00 tail", QValidator::Acceptable},
        {"", QValidator::Intermediate},
        {"2", QValidator::Intermediate},
        {"23:5", QValidator::Intermediate},
        {"3", QValidator::Invalid},
    });
}

TEST(TimeValidator, FixupKeepsWhatItsRulesAcceptAndFillsTheRest)
{
    // The filler is 00:00:00. In "25:61:99" the 2 stays and the 5 becomes 0, then 6 becomes 0
    // before the 1, and the first 9 becomes 0 before the second: 20:01:09.
    expectFixups<TimeValidator>({
        {"25:61:99", "20:01:09"},
        {"12-34-56", "12:34:56"},
        {"abcdefgh", "00:00:00"},
        {"", "00:00:00"},
        {"1", "10:00:00"},
        {"23:4", "23:40:00"},
    });
}

// A user types into the line edit; what the validator refuses never lands.
TEST(Validators, ADateAndATimeCanBeTypedKeyByKey)
{
    struct Typing {
        QValidator *validator;
        const char *keys;
        const char *shown;
        bool acceptable;
    };
    // A line edit does not take ownership of its validator, so both are declared before the edits
    // and outlive them.
    DateValidator date;
    TimeValidator time;
    // In the second case 3, 4, the dash and x are refused after "20"; then 0, 2 and a dash land,
    // and 2 and 9 cannot start a month, which leaves "2002-".
    const Typing cases[] = {
        {&date, "2024-02-29", "2024-02-29", true},
        {&date, "2034-x02-29", "2002-", false}, // refused keys never land
        {&time, "18:45:07", "18:45:07", true},
        {&time, "19:7:45:07", "19:45:07", true},
    };
    for (const Typing &each : cases) {
        QLineEdit edit;
        edit.setValidator(each.validator);
        QTest::keyClicks(&edit, QString::fromLatin1(each.keys));
        EXPECT_EQ(edit.text(), QString::fromLatin1(each.shown)) << each.keys;
        EXPECT_EQ(edit.hasAcceptableInput(), each.acceptable) << each.keys;
    }
    // Return on a short text lets fixup complete it.
    QLineEdit edit;
    edit.setValidator(&date);
    // "2024-1" is Intermediate, so Return calls fixup, which fills the month's second digit with 1
    // and the day with 01.
    QTest::keyClicks(&edit, "2024-1");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "2024-11-01");
}

} // namespace
