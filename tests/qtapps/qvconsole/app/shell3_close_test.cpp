// Closing the main window with changed scripts, the save-changes dialog,
// the window's dispatch of every command, the Query Analyser page and the
// crash reports dialog.
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include "qtapps/qvconsole/app/qvc_crashreportdialog.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"
#include "qtapps/qvconsole/sqlview/qvc_mainviewinterface.h"
#include "qtapps/qvconsole/sqlview/qvc_savechangesdialog.h"
#include "qtapps/qvconsole/support/gui_test_main.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "shell_fixture.h"

namespace {

// Compares the whole label exactly and returns the first match at any depth below the dialog.
// Callers click the result without a check, so a label here must match the button's text to the
// letter.
QPushButton *buttonOf(QWidget *dialog, const QString &text)
{
    for (QPushButton *each : dialog->findChildren<QPushButton *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

// A document as the save dialog sees it.
class FakeView : public MainViewInterface
{
public:
    // The parameters hide the members of the same name, but each initializer still sets the member
    // from the parameter.
    FakeView(const QString &name, const QString &type) : name(name), type(type) {}
    // Every fake counts as changed; the dialog tests tell the views apart by address, name and
    // type.
    bool isModified() override { return true; }
    bool save() override { return true; }
    QString documentName() override { return name; }
    QString documentType() override { return type; }
    void showFindScope(TextSelectionRange *) override {}
    int find(const QString &, bool, bool, bool, TextSelectionRange *) override { return -1; }
    int findAll(const QString &, bool, bool, TextSelectionRange *, int *) override { return -1; }
    bool replace(const QString &, const QString &, bool, bool) override { return false; }
    void replaceAll(const QString &, const QString &, bool, bool, TextSelectionRange *, int *) override {}
    void clearFindScope() override {}
    QTextCursor textCursor() override { return QTextCursor(); }
    void setTextCursor(const QTextCursor &) override {}
    void rehighlight() override {}

    QString name;
    QString type;
};

// The rows of the dialog's tree: "type" for a group, "  name" for an entry.
QStringList rows(SaveChangesDialog &dialog)
{
    QStringList texts;
    QTreeWidget *tree = dialog.findChild<QTreeWidget *>();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        texts << group->text(0);
        // A group is followed directly by its entries, so a group "SQL Script" with a and b gives
        // "SQL Script", "  a", "  b". The two spaces are what tells an entry from a group.
        for (int j = 0; j < group->childCount(); ++j)
            texts << "  " + group->child(j)->text(0);
    }
    return texts;
}

TEST(SaveChangesDialog, GroupsByTypeSortedAndEveryEntryChecked)
{
    // The views a and again share name and type but are two objects, so each must get a row of its
    // own. The view query has no name, and never is left out of the dialog on purpose.
    FakeView b("b", "SQL Script"), a("a", "SQL Script"), c("c", "SQL Script"), again("a", "SQL Script"),
        query("", "SQL"), never("never", "SQL Script");
    SaveChangesDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Save Changes");
    // Added out of order, so the sorted rows below can only come from the dialog.
    for (FakeView *view : {&b, &a, &c, &again, &query})
        dialog.addItem(view);
    // "SQL" is a prefix of "SQL Script" and sorts before it. The unnamed view leaves a row of just
    // the two spaces.
    EXPECT_EQ(rows(dialog), QStringList({"SQL", "  ", "SQL Script", "  a", "  a", "  b", "  c"}));
    for (FakeView *view : {&b, &a, &c, &again, &query})
        EXPECT_TRUE(dialog.isChecked(view));
    // A view that was never added reads as unchecked.
    EXPECT_FALSE(dialog.isChecked(&never));
    // Rows are not selectable: only their boxes change.
    QTreeWidgetItem *entry = dialog.findChild<QTreeWidget *>()->topLevelItem(1)->child(0);
    // Group 1 is "SQL Script", after "SQL", and its child 0 is the first "a".
    EXPECT_FALSE(entry->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(entry->flags() & Qt::ItemIsUserCheckable);
}

TEST(SaveChangesDialog, AllNoneOkCancelAndEscape)
{
    // Each row gives the button pressed first, the way the dialog is closed, and what isChecked
    // and isCancelled must say afterwards.
    const struct {
        const char *first;
        const char *close; // nullptr: Escape
        bool checked;
        bool cancelled;
    } cases[] = {
        {"None", "Ok", false, false},
        {"All", "Ok", true, false},
        {"None", "Cancel", false, true},
        {"None", nullptr, false, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(testing::Message() << each.first << " " << (each.close ? each.close : "Escape"));
        // Declared before the dialog and so destroyed after it: the dialog is handed their
        // addresses.
        FakeView one("one", "SQL Script"), two("two", "SQL Script");
        SaveChangesDialog dialog;
        dialog.addItem(&one);
        dialog.addItem(&two);
        qvctest::ModalAnswerer answerer;
        // Queued before exec, which blocks until the dialog closes; the lambda runs while exec is
        // waiting.
        answerer.act([&](QWidget *widget) {
            // Entries start out checked, so "All" would change nothing by itself. Clearing them
            // first makes its effect visible.
            if (QString(each.first) == "All")
                buttonOf(widget, "None")->click();
            buttonOf(widget, each.first)->click();
            if (each.close)
                buttonOf(widget, each.close)->click();
            else
                QTest::keyClick(widget, Qt::Key_Escape);
        });
        dialog.exec();
        // The state is read after exec has returned, so the dialog must keep it past its closing.
        EXPECT_EQ(dialog.isCancelled(), each.cancelled);
        EXPECT_EQ(dialog.isChecked(&one), each.checked);
        EXPECT_EQ(dialog.isChecked(&two), each.checked);
    }
}

// Shows a fresh window for each test and gives it a folder to save into. The window member itself
// comes from Shell.
class Closing : public shelltest::Shell
{
protected:
    void SetUp() override
    {
        window = shelltest::makeWindow();
        // Shown so that isVisible can later tell a refused close from an accepted one.
        window->show();
        folder = qvctest::testHome() + "/closing";
        QDir().mkpath(folder);
    }
    // The modified marks go first, because a changed script brings up the save dialog on closing
    // and no answer is queued for it here. Every script view must really be a SQLScriptView, as
    // the cast is used unchecked.
    void TearDown() override
    {
        // A window that stayed open goes without asking again.
        for (MainViewInterface *view : window->scriptViews())
            dynamic_cast<SQLScriptView *>(view)->editor()->document()->setModified(false);
        Shell::TearDown();
        QDir(folder).removeRecursively();
    }

    // A new, untitled script view with text in it.
    SQLScriptView *changedScript(const QString &text)
    {
        SQLScriptView *view = window->databaseView()->addSqlScriptView(nullptr);
        // The inserted text is what makes the view count as modified; a script view left empty is
        // not offered for saving.
        view->insertText(text);
        return view;
    }

    // Lies under the test home; made in SetUp and removed with all its contents in TearDown.
    QString folder;
};

TEST_F(Closing, NothingChangedClosesAtOnceAndStoresTheLayoutOnlyWhenAsked)
{
    // False goes first, when no earlier round has stored a layout that could be found in the file.
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        Configuration *configuration = QvApplication::current()->configuration();
        configuration->setBool("options/generaloptions/windowstate@restore", restore);
        configuration->setString("options/generaloptions/windowstate", "");
        // Closing reads the file again first.
        configuration->save();
        qvctest::ModalAnswerer answerer;
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(answerer.seen().isEmpty());
        QFile file(shelltest::settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Both layout values are looked up as hex text in the settings file: present when restore
        // is true, absent when it is false.
        EXPECT_EQ(text.contains(QString::fromLatin1(window->saveState(0).toHex())), restore);
        EXPECT_EQ(text.contains(QString::fromLatin1(window->saveGeometry().toHex())), restore);
        // The accepted close hid the window, so it is shown again for the next round.
        window->show();
    }
}

TEST_F(Closing, CancellingTheSaveDialogKeepsTheWindowAndSavesNothing)
{
    changedScript("select 1;");
    qvctest::ModalAnswerer answerer;
    answerer.act([](QWidget *widget) {
        EXPECT_EQ(widget->windowTitle(), "Save Changes");
        buttonOf(widget, "Cancel")->click();
    });
    // close returns false when the window refuses the close event, here because the dialog was
    // cancelled.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_TRUE(window->scriptViews().at(0)->isModified());
}

TEST_F(Closing, CheckedScriptsAreSavedUncheckedOnesLeftAndTheWindowCloses)
{
    SQLScriptView *kept = changedScript("select 'kept';");
    SQLScriptView *dropped = changedScript("select 'dropped';");
    // An unchanged script is not offered.
    window->databaseView()->addSqlScriptView(nullptr);
    const QString path = folder + "/kept.sql";
    qvctest::ModalAnswerer answerer;
    // Answers are used in the order they are queued: first the save dialog, then the file dialog
    // for the one script left checked, which is untitled and so needs a path.
    answerer
        .act([&](QWidget *widget) {
            QTreeWidget *tree = widget->findChild<QTreeWidget *>();
            ASSERT_EQ(tree->topLevelItemCount(), 1);
            ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
            for (int i = 0; i < 2; ++i) {
                QTreeWidgetItem *entry = tree->topLevelItem(0)->child(i);
                // The entry is found by its name, not its position, because the dialog sorts its
                // rows.
                if (entry->text(0) == dropped->name())
                    entry->setCheckState(0, Qt::Unchecked);
            }
            buttonOf(widget, "Ok")->click();
        })
        .fileName(path);
    EXPECT_TRUE(window->close());
    // The unchecked script must not bring up a file dialog; that would make three.
    EXPECT_EQ(answerer.seen().size(), 2); // the save dialog, one file dialog
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "select 'kept';");
    // Saving clears the modified mark, while the script left out keeps it even though the window
    // has closed.
    EXPECT_FALSE(kept->isModified());
    EXPECT_TRUE(dropped->isModified());
}

TEST_F(Closing, AFailedSaveKeepsTheWindowAndStopsBeforeTheNextScript)
{
    changedScript("select 1;");
    changedScript("select 2;");
    qvctest::ModalAnswerer answerer;
    // Three windows in turn: the save dialog, the file dialog and the error box. The path lies in
    // a folder that does not exist, so the file cannot be created.
    answerer.act([](QWidget *widget) { buttonOf(widget, "Ok")->click(); })
        .fileName(folder + "/no such folder/first.sql")
        .press(QMessageBox::Ok);
    EXPECT_FALSE(window->close());
    ASSERT_EQ(answerer.seen().size(), 3);
    EXPECT_EQ(answerer.seen()[2].title, "Unable to save file.");
    // No second file dialog: the second script was not tried.
    QApplication::processEvents();
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_TRUE(window->isVisible());
    // The first script failed to save and the second was never reached, so both must still count
    // as changed.
    EXPECT_TRUE(window->scriptViews().at(0)->isModified());
    EXPECT_TRUE(window->scriptViews().at(1)->isModified());
}

TEST_F(Closing, ARunningScriptWarnsFirstAndNoKeepsTheWindow)
{
    changedScript("select 1;");
    // The Stop action is enabled while a script runs in the view in front.
    window->stopAction()->setEnabled(true);
    qvctest::ModalAnswerer answerer;
    // One answer is enough although a script is changed: No ends the close before the save dialog
    // can come up.
    answerer.press(QMessageBox::No);
    EXPECT_FALSE(window->close());
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Running Scripts");
    EXPECT_EQ(answerer.seen()[0].text, "There are scripts or ad-hoc queries that are still running. They will be "
                                       "aborted on exit.\n\nDo you want to exit?");
    EXPECT_EQ(answerer.seen()[0].buttons, QStringList({"Yes", "No"}));
    // Switched off again so that the condition for the warning no longer holds when TearDown runs.
    window->stopAction()->setEnabled(false);
}

// ---- Dispatch

class Dispatch : public shelltest::Shell
{
protected:
    void SetUp() override
    {
        window = shelltest::makeWindow();
        window->show();
    }

    // Triggers the command whatever its state; the dispatch is under test.
    void trigger(int id)
    {
        QAction *action = window->action(id);
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_NE(action, nullptr) << id;
        // QAction::trigger does nothing on a disabled action.
        action->setEnabled(true);
        action->trigger();
        QApplication::processEvents();
        // Objects handed to deleteLater are destroyed here, so the checks that follow do not meet
        // a page or dialog that is on its way out.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Adds each comparison as 0 or 1, so tabs "A", "Query Analyser", "B" give 1 for "Query
    // Analyser". A count, unlike a search, also shows a page made twice.
    int tabsTitled(QTabWidget *tabs, const QString &title) const
    {
        int count = 0;
        for (int i = 0; i < tabs->count(); ++i)
            count += tabs->tabText(i) == title;
        return count;
    }
};

TEST_F(Dispatch, EveryCommandReachesItsHandler)
{
    const struct {
        int id;
        const char *modal; // the class of the modal window it shows, or ""
        const char *title;
    } cases[] = {
        {0, "ConnectDialog", "Connect to server"},
        {2, "QMessageBox", "Disconnect from server."},
        {20, "AboutDialog", "About Brenvik Console"},
        {21, "CrashReportDialog", "Brenvik Console Crash Reports"},
        // Passed on to the database view, which asks for a file to open.
        {25, "QFileDialog", nullptr},
        {38, "ImporterDlg", "Import Data"},
        {39, "ExporterDlg", "Export Data"},
        {40, "LoaderDlg", "Load Data"},
        {41, "UnloaderDlg", "Unload Data"},
        // Without a connection there is nothing to reconnect.
        {1, "", nullptr},
        // No data-source program beside the test: nothing starts.
        {42, "", nullptr},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.id);
        // A new answerer for each command, so seen() holds only the windows of that command.
        qvctest::ModalAnswerer answerer;
        answerer.reject();
        trigger(each.id);
        // An empty class name means that the command must show no modal window at all.
        if (!*each.modal) {
            EXPECT_TRUE(answerer.seen().isEmpty());
            continue;
        }
        ASSERT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(answerer.seen()[0].className, each.modal);
        // The file dialog's title is left unchecked; its class is enough.
        if (each.title) {
            EXPECT_EQ(answerer.seen()[0].title, each.title);
        }
    }
    // Checked after command 42, the last in the table: the window must own no process object.
    EXPECT_TRUE(window->findChildren<QProcess *>().isEmpty());

    // The find dialog stays open beside the window, so it is checked outside the table of modal
    // windows.
    trigger(3);
    ASSERT_NE(window->findDialog(), nullptr);
    EXPECT_TRUE(window->findDialog()->isVisible());

    // New script view: an id the window leaves to the database view.
    QTabWidget *scripts = window->databaseView()->sqlTabWidget();
    // Compared with the count before, so the test does not depend on how many tabs a new window
    // starts with.
    const int before = scripts->count();
    trigger(10);
    EXPECT_EQ(scripts->count(), before + 1);

    // Comes last because it closes the window the other commands need.
    trigger(24);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Dispatch, TheQueryAnalyserPageIsMadeOnceAndMadeAgainAfterItsTabCloses)
{
    DatabaseView *view = window->databaseView();
    trigger(43);
    ASSERT_EQ(tabsTitled(view, "Query Analyser"), 1);
    QWidget *page = view->currentWidget();
    EXPECT_NE(qobject_cast<QueryAnalyzerDialog *>(page), nullptr);

    // Another tab is brought to the front, so the second trigger has to return to the existing
    // page and not just leave it there.
    view->setCurrentIndex(0);
    trigger(43);
    EXPECT_EQ(tabsTitled(view, "Query Analyser"), 1);
    EXPECT_EQ(view->currentWidget(), page);

    // The request takes a tab index, looked up from the page. From here on the page pointer is not
    // used, since the widget may be deleted.
    view->reportTabCloseRequest(view->indexOf(page));
    EXPECT_EQ(tabsTitled(view, "Query Analyser"), 0);
    trigger(43);
    EXPECT_EQ(tabsTitled(view, "Query Analyser"), 1);
    EXPECT_NE(qobject_cast<QueryAnalyzerDialog *>(view->currentWidget()), nullptr);
}

// ---- Crash reports dialog

class CrashReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Ends in a slash because the file names are appended to it directly.
        folder = QDir::homePath() + "/.qvconsole/";
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // Removes only names starting with "qvc.debug", so other files in the shared folder stay.
        // entryList gives bare names, hence the folder in front.
        for (const QString &name : QDir(folder).entryList({"qvc.debug*"}, QDir::Files))
            QFile::remove(folder + name);
    }
    void write(const QString &name) const
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text carries the file's own name, so shown() can tell which report is on display.
        file.write(("report " + name).toUtf8());
    }
    static QStringList listed(CrashReportDialog &dialog)
    {
        QStringList names;
        QComboBox *box = dialog.findChild<QComboBox *>();
        for (int i = 0; i < box->count(); ++i)
            names << box->itemText(i);
        return names;
    }
    static QString shown(CrashReportDialog &dialog) { return dialog.findChild<QTextEdit *>()->toPlainText(); }

    QString folder;
};

TEST_F(CrashReports, ListedSortedAsTextTheFirstShownAndTheChosenDeleted)
{
    for (const char *name : {"qvc.debug.2", "qvc.debug", "qvc.debug.10", "qvc.debug.0", "qvc.debug-old"})
        write(name);
    CrashReportDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Brenvik Console Crash Reports");
    // Plain text order: the bare name is a prefix of the others and comes first, '-' sorts before
    // '.', and ".10" comes before ".2" because '1' is less than '2'.
    EXPECT_EQ(listed(dialog), QStringList({"qvc.debug", "qvc.debug-old", "qvc.debug.0", "qvc.debug.10", "qvc.debug.2"}));
    EXPECT_EQ(shown(dialog), "report qvc.debug");
    // The settings file in the same folder is not a report.
    EXPECT_FALSE(listed(dialog).contains("qvconsole.xml"));

    // Counting from 0, index 3 is "qvc.debug.10".
    dialog.findChild<QComboBox *>()->setCurrentIndex(3);
    EXPECT_EQ(shown(dialog), "report qvc.debug.10");
    buttonOf(&dialog, "Delete Report")->click();
    EXPECT_FALSE(QFile::exists(folder + "qvc.debug.10"));
    EXPECT_EQ(listed(dialog), QStringList({"qvc.debug", "qvc.debug-old", "qvc.debug.0", "qvc.debug.2"}));
    // After the deletion "qvc.debug.2" moves up to index 3, and its text replaces the deleted
    // report's.
    EXPECT_EQ(shown(dialog), "report qvc.debug.2");
}

TEST_F(CrashReports, DeletingTheLastLeavesAnEmptyDialogThatDeletesNothingMore)
{
    write("qvc.debug");
    CrashReportDialog dialog;
    buttonOf(&dialog, "Delete Report")->click();
    EXPECT_TRUE(listed(dialog).isEmpty());
    EXPECT_EQ(shown(dialog), "");
    EXPECT_FALSE(QFile::exists(folder + "qvc.debug"));
    buttonOf(&dialog, "Delete Report")->click();
    // With no entry left there is no name to append, and the folder's path alone would name the
    // folder itself, so the test makes sure it is still there.
    EXPECT_TRUE(QDir(folder).exists());
}

} // namespace
