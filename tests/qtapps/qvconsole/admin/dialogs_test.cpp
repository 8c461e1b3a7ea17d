// The administration dialogs on their own: what they hand back, what they
// refuse, and the security class editor's checks and statements.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "qtapps/qvconsole/admin/qvc_changepassworddialog.h"
#include "qtapps/qvconsole/admin/qvc_newqueuedialog.h"
#include "qtapps/qvconsole/admin/qvc_newuserdialog.h"
#include "qtapps/qvconsole/admin/qvc_secclassobjectview.h"
#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace {

// An unquoted name must start with a letter and is folded to upper case. A quoted one keeps its
// case and spaces, and a doubled quote inside stands for one: "a""b" reads as a"b. A single quote
// inside or a missing closing one is refused.
TEST(TypedObjectName, ReadsNamesAsTheServerDoes)
{
    const struct {
        const char *typed;
        bool ok;
        const char *name;
    } cases[] = {
        {"carl", true, "CARL"},          {"Mixed_1$#", true, "MIXED_1$#"}, {"\"Keep Case\"", true, "Keep Case"},
        {"\"a\"\"b\"", true, "a\"b"},    {"new user", false, ""},          {"", false, ""},
        {"1abc", false, ""},             {"a;drop", false, ""},            {"\"open", false, ""},
        {"\"a\"b\"", false, ""},
    };
    for (const auto &each : cases) {
        QString name;
        EXPECT_EQ(typedObjectName(QString::fromUtf8(each.typed), &name), each.ok) << each.typed;
        // The name is compared only for accepted input; what the output holds after a refusal is
        // not laid down here.
        if (each.ok) {
            EXPECT_EQ(name, QString::fromUtf8(each.name)) << each.typed;
        }
    }
}

// Opens the dialog with no class to start from and checks that untouched fields give a complete
// create statement.
TEST(SecClassDialog, DefaultsGiveTheBaseStatement)
{
    SecClassDialog dialog(nullptr, {});
    EXPECT_EQ(dialog.windowTitle(), "New Sec Class");
    SecClassWidget *editor = dialog.editor();
    EXPECT_EQ(editor->field("Name:")->text(), "NEW_SEC_CLASS");
    EXPECT_FALSE(editor->field("Id:")->isEnabled());
    // Without an id the statement keeps the placeholder %1 for the caller to fill in later; with
    // an id, as with 7 below, the number stands in its place.
    EXPECT_EQ(dialog.createStatement(),
              "create sec_class \"NEW_SEC_CLASS\"(sec_class = %1, passwd_min_length = 6, passwd_style = 0, "
              "passwd_repeat_prd = 0, passwd_change_prd_days = 14)");
    EXPECT_TRUE(dialog.createStatement(7).startsWith("create sec_class \"NEW_SEC_CLASS\"(sec_class = 7, "));
}

// Walks the limits of each field: 32 is the longest minimum length and 33 is too much, Repeat may
// be 0 while Change may not, and an empty Change is allowed where an empty minimum length is not.
TEST(SecClassDialog, FieldChecksMarkTheLabelAndHoldOk)
{
    const struct {
        const char *field;
        const char *text;
        // Named apart from the field because hours and minutes share the label "Inactive:", which
        // turns red for either of them.
        const char *label;
        bool valid;
    } cases[] = {
        {"Minimum Length:", "33", "Minimum Length:", false}, {"Minimum Length:", "abc", "Minimum Length:", false},
        {"Minimum Length:", "", "Minimum Length:", false},   {"Minimum Length:", "32", "Minimum Length:", true},
        {"Repeat:", "-1", "Repeat:", false},                 {"Repeat:", "0", "Repeat:", true},
        {"Change:", "0", "Change:", false},                  {"Change:", "", "Change:", true},
        {"minutes", "60", "Inactive:", false},               {"minutes", "0", "Inactive:", false},
        {"minutes", "30", "Inactive:", true},                {"Max Failed:", "0", "Max Failed:", false},
        {"Name:", "bad name", "Name:", false},               {"Name:", "\"Good Name\"", "Name:", true},
    };
    for (const auto &each : cases) {
        // A new dialog for each case, since a field left invalid by one case would keep Ok
        // disabled in the next.
        SecClassDialog dialog(nullptr, {});
        QPushButton *ok = nullptr;
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (button->text() == "Ok")
                ok = button;
        }
        dialog.editor()->field(QString::fromLatin1(each.field))->setText(QString::fromLatin1(each.text));
        EXPECT_EQ(dialog.editor()->label(QString::fromLatin1(each.label))->styleSheet(),
                  each.valid ? "" : "color:red")
            << each.field << "=" << each.text;
        EXPECT_EQ(ok->isEnabled(), each.valid) << each.field << "=" << each.text;
    }
}

// One hour and 30 minutes are sent as 1 * 60 + 30 = 90 minutes, in the last clause of the
// statement.
TEST(SecClassDialog, SessionClauseFromHoursAndMinutes)
{
    SecClassDialog dialog(nullptr, {});
    dialog.editor()->field("hours")->setText("1");
    dialog.editor()->field("minutes")->setText("30");
    EXPECT_TRUE(dialog.createStatement().endsWith(", sess_inactive_max_minutes = 90)"));
    // Numbers go in from their values: "007" is 7.
    dialog.editor()->field("Repeat:")->setText("007");
    EXPECT_TRUE(dialog.createStatement().contains(", passwd_repeat_prd = 7,"));
}

// Clearing both fields removes a stored limit only if the fields had been able to show it.
// Otherwise empty fields say nothing about the user's wish, and the statement must not touch the
// limit.
TEST(SecClassWidget, EmptySessionFieldsDropOnlyALimitTheyShowed)
{
    // The stored limit, what the two fields show, and what the alter
    // statement says of the limit once the fields were cleared.
    const struct {
        const char *stored;
        const char *hours, *minutes;
        const char *cleared;
    } cases[] = {
        {"02:05", "2", "5", ", drop sess_inactive_max_minutes"},
        {"00:15", "0", "15", ", drop sess_inactive_max_minutes"},
        {"", "", "", ""},
        // Forms the fields cannot show: the limit stays as it is.
        {"60", "", "", ""},
        {"1:30:00", "", "", ""},
        {"x:y", "0", "0", ""},
    };
    // Left without its closing parenthesis so that each case can add its own clause. The change
    // period is not set on the item, and so it has no clause either.
    const QString head = "alter sec_class \"STAFF\"(passwd_min_length = 8, passwd_style = 0, passwd_repeat_prd = 10";
    for (const auto &each : cases) {
        // Declared before the editor, which works on a pointer to it, so that it is destroyed
        // after the editor.
        DataItemWithMetadata item(nullptr);
        item.setName(QStringLiteral("STAFF"));
        item.setProperty(QStringLiteral("passwordminlength"), QStringLiteral("8"), false);
        item.setProperty(QStringLiteral("passwordrepeatperiod"), QStringLiteral("10"), false);
        item.setProperty(QStringLiteral("sessioninactivemax"), QString::fromLatin1(each.stored), false);
        SecClassWidget editor(&item);
        // Fills the fields from the item's properties, so the properties have to be set before
        // this call.
        editor.load();
        EXPECT_EQ(editor.field("hours")->text(), each.hours) << each.stored;
        EXPECT_EQ(editor.field("minutes")->text(), each.minutes) << each.stored;
        // For "x:y" the fields show 0 and 0, which was never the stored limit, so clearing them
        // must not drop it. For "60" they are empty already and the calls change nothing.
        editor.field("hours")->clear();
        editor.field("minutes")->clear();
        EXPECT_EQ(editor.alterStatement(), head + QString::fromLatin1(each.cleared) + ")") << each.stored;
    }
    // Untouched fields send a limit back as it was read.
    DataItemWithMetadata item(nullptr);
    item.setName(QStringLiteral("STAFF"));
    item.setProperty(QStringLiteral("sessioninactivemax"), QStringLiteral("02:05"), false);
    SecClassWidget editor(&item);
    editor.load();
    // The fields show 2 and 5, and 2 * 60 + 5 gives back the 125 minutes that "02:05" stands for.
    EXPECT_TRUE(editor.alterStatement().endsWith(", sess_inactive_max_minutes = 125)"))
        << editor.alterStatement().toStdString();
}

// Checks the starting values and the filter on the digits.
TEST(NewQueueDialog, StartsWithItsDefaultsAndTakesDigitsOnly)
{
    NewQueueDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.maxRun(), 10);
    EXPECT_EQ(dialog.maxWait(), 0);
    EXPECT_FALSE(dialog.initiallyRunning());
    dialog.maxRunEdit()->clear();
    dialog.maxRunEdit()->setCursorPosition(0);
    // The letter is swallowed and the field is full after six digits, so of "12a3456789" only
    // "123456" stays.
    QTest::keyClicks(dialog.maxRunEdit(), "12a3456789");
    EXPECT_EQ(dialog.maxRunEdit()->text(), "123456");
    dialog.maxRunEdit()->clear();
    // An empty field reads as 0 and does not fall back to the default of 10.
    EXPECT_EQ(dialog.maxRun(), 0);
}

// The same following of names as in the clone dialog, here in the dialog for a new user.
TEST(NewUserDialog, SchemaFollowsTheUserName)
{
    NewUserDialog dialog(nullptr);
    // The fields are found by position: user, password, confirmation, schema. The indexes depend
    // on the order in which the dialog creates them.
    const QList<QLineEdit *> edits = dialog.findChildren<QLineEdit *>();
    QLineEdit *user = edits.at(0);
    QLineEdit *schema = edits.at(3);
    QTest::keyClicks(user, "bob");
    EXPECT_EQ(schema->text(), "bob");
    QTest::keyClick(user, Qt::Key_Backspace);
    QTest::keyClick(user, Qt::Key_Backspace);
    EXPECT_EQ(schema->text(), "b");
    // A schema text set by hand ends the following, so the "x" typed into the user name no longer
    // reaches it.
    schema->setText("other");
    QTest::keyClicks(user, "x");
    EXPECT_EQ(schema->text(), "other");

    dialog.setSecClasses({"Admin", "DEFAULT", "guest"});
    QString name, password, chosenSchema, secClass;
    dialog.getValues(name, password, chosenSchema, secClass);
    // DEFAULT is chosen although "Admin" is the first entry.
    EXPECT_EQ(secClass, "DEFAULT");
    edits.at(1)->setText("Secret");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    edits.at(2)->setText("Secret");
    EXPECT_TRUE(dialog.okButton()->isEnabled());
}

// With the constructor's flag set, two fields are left to fill in: the new password and its
// confirmation.
TEST(ChangePasswordDialog, OldPasswordOnlyWhenNeededAndOkFollowsTheMatch)
{
    ChangePasswordDialog privileged(true, nullptr);
    int shown = 0;
    for (QLineEdit *edit : privileged.findChildren<QLineEdit *>())
        shown += edit->isVisibleTo(&privileged) ? 1 : 0;
    EXPECT_EQ(shown, 2);
    ChangePasswordDialog own(false, nullptr);
    const QList<QLineEdit *> edits = own.findChildren<QLineEdit *>();
    QPushButton *ok = own.findChildren<QPushButton *>().at(0);
    EXPECT_TRUE(ok->isEnabled());
    // Index 0 is the old password, which stays empty throughout. Ok depends only on whether the
    // other two match, case included.
    edits.at(1)->setText("Abc");
    edits.at(2)->setText("abc");
    EXPECT_FALSE(ok->isEnabled());
    edits.at(2)->setText("Abc");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(own.newPassword(), "Abc");
}

} // namespace
