// The main window as the object model's way to the user: questions that a
// setting silences, message entries, the status bar, the drop presets and
// dialogs, and the column chooser.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include "qtapps/qvconsole/app/qvc_columnselectdialog.h"
#include "qtapps/qvconsole/app/qvc_droptabledialog.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/app/test_objects.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/support/modal_answerer.h"

namespace {

using shelltest::Shell;
using shelltest::TestTable;
using shelltest::TestView;

// Searches all descendants of parent, hidden ones included, and returns the first whose text
// matches exactly, or null. Some tests rely on that null as proof that a widget was never created,
// so it must not become an assertion here.
template <typename T>
T *childWithText(QWidget *parent, const QString &text)
{
    // findChildren() goes down through nested layouts and group boxes, so callers can pass the
    // dialog itself.
    for (T *each : parent->findChildren<T *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

void click(QWidget *parent, const QString &text)
{
    // Looking for QAbstractButton lets one helper serve push buttons, radio buttons and check
    // boxes alike.
    auto *button = childWithText<QAbstractButton>(parent, text);
    // ASSERT_NE leaves only this helper, which must therefore return void. The failure is
    // recorded, but the calling test goes on with its next line.
    ASSERT_NE(button, nullptr) << qPrintable(text);
    button->click();
}

// Reads the file's bytes directly instead of asking the live Configuration, so a value held only
// in memory does not show up. A file that can't be opened gives an empty string, which makes a
// contains() check fail.
QString settingsText()
{
    QFile file(shelltest::settingsFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ---- askQuestion

TEST_F(Shell, QuestionSilencedByItsKeyGoesAheadWithoutAsking)
{
    // The key means "ask": false silences the question.
    window = shelltest::makeWindow([](Configuration *c) { c->setBool("options/dialog/droptableimage", false); });
    qvctest::ModalAnswerer answerer;
    // 0 is the answer for going ahead, the same one that a pressed Yes gives. The answerer has no
    // press prepared, and its empty list shows that no box came up.
    EXPECT_EQ(window->askQuestion("Drop Table Image", "Drop table image t", "options/dialog/droptableimage"), 0);
    EXPECT_TRUE(answerer.seen().isEmpty());
}

TEST_F(Shell, YesToAllStoresFalseInTheFileAtOnce)
{
    window = shelltest::makeWindow();
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::YesToAll);
    // Yes to All answers this question like a plain Yes, with 0, and also turns the key off for
    // later ones.
    EXPECT_EQ(window->askQuestion("Update Statistics", "Update statistics for t", "options/dialog/updatestatistics"),
              0);
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Update Statistics");
    EXPECT_EQ(answerer.seen()[0].text, "Update statistics for t");
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Yes", "Yes to All", "No"}));
    // Saved before the question returns, not when the window goes.
    EXPECT_TRUE(settingsText().contains("updatestatistics")) << qPrintable(settingsText());
    // A second Configuration shows that the stored value can be read back apart from the
    // application's own object. The fallback of true makes a missing key fail the check.
    Configuration reread;
    EXPECT_FALSE(reread.getBool("options/dialog/updatestatistics", true));
    // The next question with that key is not asked.
    EXPECT_EQ(window->askQuestion("Update Statistics", "again", "options/dialog/updatestatistics"), 0);
    EXPECT_EQ(answerer.seen().size(), 1);
}

TEST_F(Shell, NoAndEscapeDeclineAndLeaveTheKey)
{
    window = shelltest::makeWindow();
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);
    answerer.press(QMessageBox::No);
    // Escape is sent as a key press because it has no button of its own. The answers are used up
    // in order, one for each askQuestion() call below.
    answerer.act([](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(window->askQuestion("Drop View Image", "Drop view image v", "options/dialog/dropviewimage"), 0);
    EXPECT_NE(window->askQuestion("Drop View Image", "Drop view image v", "options/dialog/dropviewimage"), 0);
    EXPECT_NE(window->askQuestion("Drop View Image", "Drop view image v", "options/dialog/dropviewimage"), 0);
    EXPECT_EQ(answerer.seen().size(), 3);
    // Here the fallback is false, so the check passes only if the key itself still reads true
    // after Yes, No and Escape.
    EXPECT_TRUE(QvApplication::instance()->configuration()->getBool("options/dialog/dropviewimage", false));
}

// ---- Messages

TEST_F(Shell, ErrorEntriesHaveTheMessageAndTheSqlAndShowTheDock)
{
    window = shelltest::makeWindow();
    // A dock reports isVisible() only inside a shown window, so without this the last check would
    // fail whatever showError() did.
    window->show();
    QDockWidget *dock = window->messagesDock();
    // Hidden first, so that finding it visible at the end can only come from the error entries.
    dock->hide();
    DataItem *root = QvApplication::instance()->messagesItem();
    // The messages item may already hold entries, so counts and positions are taken relative to
    // this number.
    const int before = root->childCount();

    // The arguments are title, message and SQL. The title becomes the entry, the message its first
    // child and the SQL its second.
    window->showError("Error Can't Drop Table", "", "drop table t");
    window->showError("Error", "no such table", "");
    ASSERT_EQ(root->childCount(), before + 2);
    DataItem *withSql = root->child(before);
    EXPECT_EQ(withSql->text(), "Error Can't Drop Table");
    ASSERT_EQ(withSql->childCount(), 2);
    EXPECT_EQ(withSql->child(0)->text(), ""); // an empty message still has its line
    EXPECT_EQ(withSql->child(1)->text(), "drop table t");
    EXPECT_TRUE(withSql->child(0)->isLeaf());
    EXPECT_TRUE(withSql->child(1)->isLeaf());
    EXPECT_FALSE(withSql->icon().isNull());
    // Empty SQL adds no line, unlike an empty message: this entry has the message as its single
    // child.
    ASSERT_EQ(root->child(before + 1)->childCount(), 1);
    EXPECT_TRUE(dock->isVisible());
}

TEST_F(Shell, WarningsAndInformationLeaveAHiddenDockHidden)
{
    window = shelltest::makeWindow();
    window->show();
    QDockWidget *dock = window->messagesDock();
    dock->hide();
    DataItem *root = QvApplication::instance()->messagesItem();
    const int before = root->childCount();

    // An empty detail gives an entry without children, where showError() would add an empty line.
    // The next call, with a detail, gets one child.
    window->showWarning("careful", "");
    window->showWarning("careful", "detail");
    // A null parent puts the entry directly under the messages item. The returned pointer is that
    // entry and can serve as the parent of later ones.
    DataItem *info = window->showInfo("Drop Table succeeded with message: ", "", nullptr);
    EXPECT_FALSE(dock->isVisible());
    ASSERT_EQ(root->childCount(), before + 3);
    EXPECT_TRUE(root->child(before)->isLeaf());
    EXPECT_EQ(root->child(before)->childCount(), 0);
    EXPECT_EQ(root->child(before + 1)->childCount(), 1);
    EXPECT_EQ(root->child(before + 2), info);
    EXPECT_TRUE(info->isLeaf());

    // A later entry under it makes it a parent again.
    DataItem *nested = window->showInfo("step", "done", info);
    EXPECT_FALSE(info->isLeaf());
    ASSERT_EQ(info->childCount(), 1);
    EXPECT_EQ(info->child(0), nested);
    EXPECT_FALSE(nested->isLeaf());
    EXPECT_EQ(nested->child(0)->text(), "done");
    EXPECT_EQ(root->childCount(), before + 3);
}

TEST_F(Shell, StatusMessagesStayUntilClearedByAnEmptyText)
{
    window = shelltest::makeWindow();
    window->showStatusMessage("Loading schemas");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Loading schemas");
    window->showStatusMessage("");
    EXPECT_EQ(window->statusBar()->currentMessage(), "");
}

// ---- Drop presets and dialogs

struct PresetCase {
    // Chooses the object the row is tried on: the table if true, the view if false.
    bool table;
    // Written to droptable@opt for each row, even a row that tests the view.
    int option;
    bool invalidate, cascade, restrict;
};

TEST_F(Shell, DropPresetsAnswerWithoutADialog)
{
    // With both dialog keys off, the matching @opt value decides instead of the user. The view's
    // stays at 3 throughout, while the loop changes the table's.
    window = shelltest::makeWindow([](Configuration *c) {
        c->setBool("options/dialog/droptable", false);
        c->setBool("options/dialog/dropview", false);
        c->setInt("options/dialog/dropview@opt", 3);
    });
    Configuration *configuration = QvApplication::instance()->configuration();
    TestTable table("orders", {});
    TestView view("recent", {});
    qvctest::ModalAnswerer answerer;
    // For the table 1 gives restrict, 2 cascade and 3 invalidate; 0 and the out-of-range 5 set no
    // flag but still confirm. In the last row the view would get restrict if the table's 1 were
    // read, but it gets invalidate from its own 3.
    const PresetCase cases[] = {
        {true, 2, false, true, false}, {true, 1, false, false, true}, {true, 3, true, false, false},
        {true, 5, false, false, false}, {true, 0, false, false, false},
        // A view reads only its own keys: droptable@opt stays out of it.
        {false, 1, true, false, false},
    };
    for (const PresetCase &each : cases) {
        configuration->setInt("options/dialog/droptable@opt", each.option);
        // A new record for each row, so that a flag set by an earlier one can't make a later one
        // pass or fail.
        DropOptions options;
        // The cast gives both branches of the conditional a common type; pointers to the two test
        // classes alone have none.
        EXPECT_TRUE(window->confirmDropTable(each.table ? static_cast<DataItemWithMetadata *>(&table) : &view,
                                             "Drop Table", &options));
        EXPECT_EQ(options.invalidateDependentViews, each.invalidate) << each.table << " " << each.option;
        EXPECT_EQ(options.cascade, each.cascade) << each.table << " " << each.option;
        EXPECT_EQ(options.restrict, each.restrict) << each.table << " " << each.option;
    }
    // An external script reads the table keys; the database-wide drop the view keys.
    configuration->setInt("options/dialog/droptable@opt", 2);
    DropOptions script;
    EXPECT_TRUE(window->confirmDropExtScript(&table, "Drop External Script", &script));
    EXPECT_TRUE(script.cascade);
    DropOptions noTarget;
    // Without a target the value comes from dropview@opt, still 3, so invalidate is set and the
    // table's 2 (cascade) is not.
    EXPECT_TRUE(window->confirmDropExtScript(nullptr, "Drop External Script", &noTarget));
    EXPECT_TRUE(noTarget.invalidateDependentViews);
    EXPECT_FALSE(noTarget.cascade);
    EXPECT_TRUE(answerer.seen().isEmpty());
}

TEST_F(Shell, DropDialogsNameTheObjectAndReportTheChoice)
{
    window = shelltest::makeWindow();
    TestTable table("orders", {});
    TestView view("recent", {});
    qvctest::ModalAnswerer answerer;
    QStringList labels;
    // Builds the action for one dialog: note its labels, pick the named option if there is one,
    // then accept. The option is captured by value because the action runs after choose() has
    // returned; labels is shared by all five.
    auto choose = [&labels](const QString &option) {
        return [&labels, option](QWidget *dialog) {
            for (QLabel *label : dialog->findChildren<QLabel *>())
                labels.append(label->text());
            if (!option.isEmpty())
                click(dialog, option);
            click(dialog, "Ok");
        };
    };
    // Queued in the order of the five confirm calls below; moving a call means moving its action
    // too.
    answerer.act(choose("invalidate dependent views"));
    answerer.act(choose("cascade"));
    answerer.act(choose(""));
    answerer.act(choose("restrict"));
    answerer.act(choose(""));

    DropOptions tableOptions;
    ASSERT_TRUE(window->confirmDropTable(&table, "Drop Table", &tableOptions));
    EXPECT_TRUE(tableOptions.invalidateDependentViews);
    EXPECT_FALSE(tableOptions.cascade);
    EXPECT_FALSE(tableOptions.restrict);

    DropOptions viewOptions;
    ASSERT_TRUE(window->confirmDropTable(&view, "Drop View", &viewOptions));
    EXPECT_TRUE(viewOptions.cascade);

    DropOptions scriptOptions;
    ASSERT_TRUE(window->confirmDropExtScript(&table, "Drop External Script", &scriptOptions));
    EXPECT_FALSE(scriptOptions.cascade || scriptOptions.restrict || scriptOptions.invalidateDependentViews);

    DropOptions connectorOptions;
    // Set beforehand to show that accepting overwrites the whole record: this dialog has no button
    // for the flag, yet it comes back false.
    connectorOptions.invalidateDependentViews = true;
    ASSERT_TRUE(window->confirmDropConnector(&table, "Drop Connector", &connectorOptions));
    EXPECT_TRUE(connectorOptions.restrict);
    EXPECT_FALSE(connectorOptions.invalidateDependentViews);

    DropOptions reload;
    // The same function under this title offers no drop options, just Ok and Cancel.
    ASSERT_TRUE(window->confirmDropConnector(&table, "Reload Connector", &reload));
    EXPECT_FALSE(reload.cascade || reload.restrict);

    ASSERT_EQ(answerer.seen().size(), 5);
    EXPECT_EQ(answerer.seen()[0].title, "Drop Table");
    EXPECT_EQ(answerer.seen()[1].title, "Drop View");
    // Five dialogs yield five labels, so each has a single one, made of the title and the object's
    // name.
    EXPECT_EQ(labels, (QStringList{"Drop Table orders", "Drop View recent", "Drop External Script orders",
                                   "Drop Connector orders", "Reload Connector orders"}));
    EXPECT_EQ(answerer.seen()[0].buttons,
              (QStringList{"Default", "restrict", "cascade", "invalidate dependent views", "Ok", "Cancel"}));
    EXPECT_EQ(answerer.seen()[2].buttons, (QStringList{"Ok", "Cancel"}));
    EXPECT_EQ(answerer.seen()[3].buttons, (QStringList{"Default", "restrict", "cascade", "Ok", "Cancel"}));
    EXPECT_EQ(answerer.seen()[4].buttons, (QStringList{"Ok", "Cancel"}));
}

TEST_F(Shell, CancelledDropDialogsLeaveTheRecordUntouched)
{
    window = shelltest::makeWindow();
    TestTable table("orders", {});
    qvctest::ModalAnswerer answerer;
    // The three actions leave by the Cancel button, by Escape and by closing the window. Two of
    // them pick an option first, so a choice copied too early would show in the record.
    answerer.act([](QWidget *dialog) {
        click(dialog, "cascade");
        click(dialog, "Cancel");
    });
    answerer.act([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    answerer.act([](QWidget *dialog) {
        click(dialog, "restrict");
        dialog->close();
    });
    // One record goes through all three calls, so the single check after them covers each.
    DropOptions options;
    EXPECT_FALSE(window->confirmDropTable(&table, "Drop Table", &options));
    EXPECT_FALSE(window->confirmDropExtScript(&table, "Drop External Script", &options));
    EXPECT_FALSE(window->confirmDropConnector(&table, "Drop Connector", &options));
    EXPECT_FALSE(options.cascade || options.restrict || options.invalidateDependentViews);
    EXPECT_EQ(answerer.seen().size(), 3);
}

// ---- Column selection

TEST_F(Shell, ColumnSelectionAcceptedAtOnceIsRandomWithEmptyLists)
{
    window = shelltest::makeWindow();
    TestTable table("orders", {"id", "amount"});
    qvctest::ModalAnswerer answerer;
    answerer.press("Ok");
    ColumnSelection selection;
    // Left over on purpose: accepting must replace it with the empty text, not just skip it.
    selection.where = "stale";
    ASSERT_TRUE(window->selectColumns(&table, "Select Columns", false, 0, &selection));
    // 1 is Random, which starts ticked. The dialog reports 2 for Replicated and 0 when neither is
    // ticked.
    EXPECT_EQ(selection.distribution, 1);
    EXPECT_TRUE(selection.columns.isEmpty());
    EXPECT_TRUE(selection.hashColumns.isEmpty());
    EXPECT_TRUE(selection.exceptions.isEmpty());
    EXPECT_EQ(selection.where, "");
    // Opening the chooser asks the table's columns item for its names exactly once.
    EXPECT_EQ(table.columnsItem->requests, 1);
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Select Columns");

    answerer.press("Cancel");
    ColumnSelection untouched;
    // A value the dialog doesn't produce in these tests, so finding it again shows that Cancel
    // wrote nothing.
    untouched.distribution = 7;
    EXPECT_FALSE(window->selectColumns(&table, "Select Columns", true, 1, &untouched));
    EXPECT_EQ(untouched.distribution, 7);
}

// Drives the dialog directly, without a main window and without exec(), so a test can work its
// widgets step by step and read its getters between clicks.
class ColumnDialog : public ::testing::Test
{
protected:
    QCheckBox *box(const QString &text) { return childWithText<QCheckBox>(dialog.get(), text); }
    // Finds a list by its object name: 0 is the columns, 1 the hashed columns, 2 the exceptions.
    // The index isn't checked, and renaming a list in the dialog makes this return null.
    QListWidget *list(int index)
    {
        static const char *const names[] = {"columns", "hashedon", "exceptions"};
        return dialog->findChild<QListWidget *>(names[index]);
    }

    std::unique_ptr<ColumnSelectDialog> dialog;
};

TEST_F(ColumnDialog, ReplicatedAndRandomExcludeEachOther)
{
    TestTable table("orders", {"id", "amount"});
    dialog = std::make_unique<ColumnSelectDialog>(&table, "Select Columns", false, true);
    QCheckBox *hashed = box("Hashed");
    QCheckBox *random = box("Random");
    QCheckBox *replicated = box("Replicated");
    EXPECT_TRUE(random->isChecked());
    // Ticked but disabled: without Hashed, Random is the fallback and can't be switched off by
    // itself.
    EXPECT_FALSE(random->isEnabled());

    // Without Hashed, Replicated replaces Random and gives it back.
    replicated->click();
    EXPECT_FALSE(random->isChecked());
    EXPECT_EQ(dialog->distribution(), 2);
    replicated->click();
    EXPECT_TRUE(random->isChecked());

    // With Hashed, Random becomes a choice; ticking it on an empty
    // Exceptions list adds the placeholder.
    hashed->click();
    EXPECT_TRUE(random->isEnabled());
    // Random is already ticked at this point, so ticking it by hand takes two clicks, and the
    // first one shows the state with Hashed alone.
    random->click(); // off
    EXPECT_EQ(dialog->distribution(), 0);
    random->click(); // on again
    ASSERT_EQ(list(2)->count(), 1);
    EXPECT_EQ(list(2)->item(0)->text(), "edit me");
    EXPECT_TRUE(list(2)->item(0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(list(2)->isEnabled());
    // While Hashed stays on, moving from Random to Replicated keeps the exceptions and adds no
    // second placeholder.
    replicated->click();
    EXPECT_FALSE(random->isChecked());
    EXPECT_EQ(dialog->exceptionValues(), QStringList{"edit me"});
    EXPECT_EQ(list(2)->count(), 1);

    // Replicated without Hashed has no exceptions, whatever the list holds.
    hashed->click();
    EXPECT_TRUE(replicated->isChecked());
    EXPECT_TRUE(dialog->exceptionValues().isEmpty());
    EXPECT_TRUE(dialog->selectedHashColumns().isEmpty());
}

TEST_F(ColumnDialog, OkWarnsWithoutColumnsOrHashedColumns)
{
    TestTable table("orders", {"id", "amount"});
    dialog = std::make_unique<ColumnSelectDialog>(&table, "Select Columns", true, true);
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok).press(QMessageBox::Ok);
    click(dialog.get(), "Ok");
    // A QDialog's result starts as Rejected, so this shows that the click on Ok did not accept it.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    // Ticking "amount" satisfies the first check, so the next Ok gets as far as the one for hashed
    // columns.
    list(0)->item(1)->setCheckState(Qt::Checked);
    box("Hashed")->click();
    click(dialog.get(), "Ok");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen()[0].title, "No columns selected");
    EXPECT_EQ(answerer.seen()[0].text, "Please select at least 1 column.");
    EXPECT_EQ(answerer.seen()[1].title, "No hashed columns selected");
    EXPECT_EQ(answerer.seen()[1].text, "Please select at least 1 hashed column.");

    // Row 0 is "id", which is not ticked among the columns: the two lists are chosen
    // independently, as the results below show.
    list(1)->item(0)->setCheckState(Qt::Checked);
    box("Where")->click();
    dialog->findChild<QTextEdit *>()->setPlainText("amount > 10");
    click(dialog.get(), "Ok");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedColumns(), QStringList{"amount"});
    EXPECT_EQ(dialog->selectedHashColumns(), QStringList{"id"});
    EXPECT_EQ(dialog->whereText(), "amount > 10");
    // Still the two earlier warnings: the third Ok passed both checks silently.
    EXPECT_EQ(answerer.seen().size(), 2);
}

TEST_F(ColumnDialog, NamesArrivingLaterRebuildBothListsUnticked)
{
    TestTable table("orders", {"id"});
    dialog = std::make_unique<ColumnSelectDialog>(&table, "Select Columns", false, true);
    list(0)->item(0)->setCheckState(Qt::Checked);
    list(1)->item(0)->setCheckState(Qt::Checked);
    box("Hashed")->click();
    // Random starts ticked, so it is clicked off and on to bring in the placeholder that must
    // outlast the rebuild.
    box("Random")->click();
    box("Random")->click();
    ASSERT_EQ(list(2)->count(), 1);

    // The same names keep the ticks.
    table.columnsItem->arrive({"id"});
    EXPECT_EQ(list(0)->item(0)->checkState(), Qt::Checked);

    // "id" is among the new names too, but a changed list is rebuilt as a whole, so even its tick
    // is lost.
    table.columnsItem->arrive({"id", "amount", "placed"});
    for (int l = 0; l < 2; ++l) {
        ASSERT_EQ(list(l)->count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list(l)->item(i)->checkState(), Qt::Unchecked);
    }
    EXPECT_EQ(list(1)->item(2)->text(), "placed");
    EXPECT_EQ(list(2)->count(), 1); // the exceptions stay
}

TEST_F(ColumnDialog, AViewHasNoWhereAndNoColumnsSection)
{
    TestView view("recent", {"id"});
    dialog = std::make_unique<ColumnSelectDialog>(&view, "Select Columns", false, true);
    // Null means that the box doesn't exist at all; a merely hidden one would still be found.
    EXPECT_EQ(box("Where"), nullptr);
    EXPECT_EQ(dialog->findChild<QTextEdit *>(), nullptr);
    EXPECT_EQ(childWithText<QLabel>(dialog.get(), "Columns"), nullptr);
    EXPECT_NE(childWithText<QLabel>(dialog.get(), "Table: recent"), nullptr);
    // With no editor to read from, the getter must still answer, with an empty text.
    EXPECT_EQ(dialog->whereText(), "");
}

} // namespace
