// Administration from the object tree in a connected main window, against
// qvtestserver with the console's catalogue, ANNA (who administers) and
// DAVE (who does not), and the server's statement log as the oracle: the
// context menus with their privilege probes, users and passwords, security
// classes, schemas, tables, queues, the system's lock and login
// restrictions, and the password-age check.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include "qtapps/qvconsole/admin/admin_steps.h"
#include "qtapps/qvconsole/admin/qvc_loginrestrictdialog.h"
#include "qtapps/qvconsole/admin/qvc_secclassobjectview.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_passwordexpiry.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/popup_entries.h"

namespace {

using treesteps::waitFor;

// The server is started with this password and the tests log in with it, so a test that changes a
// password on the shared server has to set it back for the tests after it.
const QString annaPassword = QStringLiteral("anna-secret-1");
const QString davePassword = QStringLiteral("dave-secret-1");

// Both the server's --log-statements switch and the fixture's log reader take the path from here,
// so what the tests read is the file that the server writes.
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/admin-statements.log");
}

// Builds the command line of the test server: the catalogue, the two users and the statement log,
// then whatever a suite adds, for example "--version" and "70199". A switch and its value are
// separate elements.
std::vector<std::string> serverSwitches(const std::vector<std::string> &more = {})
{
    // QV_FIXTURES has to expand to a string literal, because it is joined with the path after it
    // at compile time.
    std::vector<std::string> switches{"--fixture",
                                      QV_FIXTURES "/console/catalogue.sql",
                                      "--user",
                                      "ANNA:" + annaPassword.toStdString(),
                                      "--user",
                                      "DAVE:" + davePassword.toStdString(),
                                      "--log-statements",
                                      logPath().toStdString()};
    switches.insert(switches.end(), more.begin(), more.end());
    return switches;
}

// Fills a dialog's line edits in their order and presses its Ok.
std::function<void(QWidget *)> fill(const QStringList &texts)
{
    // The texts are captured by value, since the returned function runs when the dialog opens,
    // which can be after the caller's temporary list is gone.
    return [texts](QWidget *dialog) {
        const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
        int at = 0;
        for (QLineEdit *edit : edits) {
            // Hidden, disabled and read-only edits use up no text, so the list names just the
            // fields a user could type in. With fewer texts than fields the remaining fields keep
            // their contents; surplus texts are ignored.
            if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
                continue;
            if (at < texts.size())
                edit->setText(texts.at(at++));
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            // The label is compared exactly. The button is also the timer's context object, so the
            // click is dropped if the dialog and its button are destroyed before the event loop
            // gets to it.
            if (button->text() == QLatin1String("Ok")) {
                // After the answer: a box the click opens is a question of
                // its own.
                QTimer::singleShot(0, button, &QPushButton::click);
                return;
            }
        }
    };
}

// Fixture for tests that share one server per suite but get a window of their own. A test calls
// open, drives the object tree through menu and checks the outcome with sent, actionsLog or
// logsIn. Changes to the catalogue outlive the test, which is why several tests undo theirs at the
// end.
class Admin : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite()
    {
        // Removed before the server starts, so that the statements of an earlier run do not stand
        // in front of this one's.
        QFile::remove(logPath());
        startServer(serverSwitches());
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        // The path comes first, as the mark is a position in that file. From here on sent returns
        // this test's statements and none of those that earlier tests left in the shared log.
        log.path = logPath();
        log.setMark();
    }

    void TearDown() override { treesteps::closeWindow(window); }

    // Connects as the user, making the window on the first call. A second call with the window
    // still open adds a connection to it, as the password-age test does with ANNA and then DAVE.
    // The ASSERT macros return from this function alone, so it has to stay void.
    void open(const QString &user, const QString &password, bool useExplain = true)
    {
        if (!window) {
            // The option is written while the window is being made. On a later call with an open
            // window useExplain therefore has no effect.
            window = shelltest::makeWindow(
                [useExplain](Configuration *settings) { settings->setBool("options/dialog/useexplain", useExplain); });
            window->resize(1200, 800);
            window->show();
        }
        window->openConnection(dataSource(), user, password);
        // A refused login would leave no current database, and the wait below dereferences that
        // pointer.
        ASSERT_NE(window->currentDatabase(), nullptr);
        view = window->databaseView();
        // Waits until the metadata has no reading under way, so that a test starts on a settled
        // tree and its own statements are not mixed with those of the connect.
        ASSERT_TRUE(waitFor([&] { return window->currentDatabase()->metadata()->hooverCount() == 0; }));
    }

    // Looked up on each call, so it follows the current connection when a test opens another one
    // or a new window.
    DataItemTree *tree() const { return view->objectTree(view->currentDatabase()); }

    // The entry of the path below the tree's root ("Users/DAVE").
    QTreeWidgetItem *entry(const QString &path)
    {
        // Walks down from the root, expanding one level per part: "Schemas/SALES/Tables/ORDERS"
        // takes four steps. An empty path is the root itself, which carries the system's menu.
        QTreeWidgetItem *at = tree()->topLevelItem(0);
        if (path.isEmpty())
            return at;
        for (const QString &part : path.split(QLatin1Char('/'))) {
            // Once a part is missing, the rest of the walk stays null. That is no test failure
            // here, so callers can poll with entry until an object appears.
            at = at ? treesteps::expandEntry(at, part) : nullptr;
        }
        return at;
    }

    // The administration entries of the menu of these entries, as shown;
    // choose triggers one of them.
    QStringList menu(const QStringList &paths, const QString &choose = QString())
    {
        // Selects the entries of all the paths, opens the context menu over the selection and
        // reduces what popup reports to the administration entries. A missing path records a
        // failure and gives an empty list.
        tree()->clearSelection();
        for (const QString &path : paths) {
            QTreeWidgetItem *found = entry(path);
            EXPECT_NE(found, nullptr) << path.toStdString();
            if (!found)
                return {};
            found->setSelected(true);
            // The Select flag matters with several paths: the default command would clear the
            // selection and keep just the last entry. This way all stay selected and the last one
            // is also the current item.
            tree()->setCurrentItem(found, 0, QItemSelectionModel::Select);
        }
        const QStringList shown = widgettest::popup(
            [&] {
                QWidget *viewport = tree()->viewport();
                // The event goes straight to the viewport at a fixed point, whatever entry lies
                // there; the selection made above is what decides the menu.
                QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
                QApplication::sendEvent(viewport, &event);
            },
            choose);
        QStringList admin;
        for (QString text : shown) {
            // popup marks a disabled entry with a suffix of six characters. It is cut off to
            // compare the text with the action's own, then put back, so that an expected list can
            // tell disabled entries from enabled ones.
            const bool off = text.endsWith(QLatin1String(" (off)"));
            if (off)
                text.chop(6);
            // The administration actions have the ids 0 to 22. A shown text that matches none of
            // them belongs to another part of the menu and is left out. The match is on the text
            // the action has now, including the name of the selected user or class.
            for (int id = 0; id <= 22; ++id) {
                if (view->contextAction(id)->text() == text) {
                    admin << text + (off ? QStringLiteral(" (off)") : QString());
                    break;
                }
            }
        }
        return admin;
    }

    QString actionsLog() const { return adminsteps::actionsLog(window); }

    // The view the database view shows for the class, as a click on its
    // entry opens it.
    SecClassObjectView *showClass(const QString &name)
    {
        // Gives null if the class is not in the tree, which also records a failure, or if the view
        // on top is of another type. Callers check the result before they use the editor.
        QTreeWidgetItem *found = entry("Security Classes/" + name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        if (!found)
            return nullptr;
        tree()->setCurrentItem(found);
        view->displayDataItem(tree()->dataItemFor(tree()->indexFromItem(found)), view->currentDatabase()->metadata(),
                              tree(), 0, true, false);
        return qobject_cast<SecClassObjectView *>(view->objectViewStack()->currentWidget());
    }

    bool logsIn(const QString &user, const QString &password)
    {
        return adminsteps::logsIn(dataSource(), user, password);
    }

    // The statements logged since the last mark, which is set in SetUp and moved forward by tests
    // that look at a single step.
    QStringList sent() const { return log.since(); }

    // Null until open makes the window; open relies on that to tell a first call from a later one.
    MainWindow *window = nullptr;
    // Set by open after the connection is made. It belongs to the window, so it must be fetched
    // again after the window was closed.
    DatabaseView *view = nullptr;
    metatest::StatementLog log;
};

// ---------------------------------------------------------------- menus

struct MenuCase
{
    // One expected menu: the connected user, the path of the entry with "" for the root, and the
    // complete list of administration entries in the order shown, since the lists are compared as
    // a whole.
    const char *user;
    const char *path;
    QStringList entries;
};

TEST_F(Admin, MenusFollowKindOwnUserStatusAndProbes)
{
    // A revoked user, made by sys before the trees are read.
    open("ANNA", annaPassword);
    // Created from another connection while ANNA's first window is already open. The loop below
    // closes that window and connects again, so the tree it checks has been read with ROSE in it.
    treesteps::runElsewhere(dataSource(), QStringLiteral("create user ROSE password \"rose-secret-1\""));
    treesteps::runElsewhere(dataSource(), QStringLiteral("alter user ROSE revoke"));
    // The cases are grouped by user, which keeps it to one login each. They show three rules: your
    // own entry offers neither drop nor revoke, a revoked user gets Restore in place of Revoke,
    // and DAVE gets just Clone for users other than himself.
    const QList<MenuCase> cases{
        {"ANNA", "Users/ANNA",
         {"Clone user 'ANNA' ...", "Change your own ('ANNA') password...", "Change your own ('ANNA') default schema...",
          "Set security class for user 'ANNA'..."}},
        {"ANNA", "Users/DAVE",
         {"Drop User 'DAVE'", "Clone user 'DAVE' ...", "Change password for 'DAVE'...",
          "Change default schema for 'DAVE'...", "Set security class for user 'DAVE'...",
          "Revoke Brenvik database access for user 'DAVE"}},
        {"ANNA", "Users/ROSE",
         {"Drop User 'ROSE'", "Clone user 'ROSE' ...", "Change password for 'ROSE'...",
          "Change default schema for 'ROSE'...", "Set security class for user 'ROSE'...",
          "Restore Brenvik database access for user 'ROSE"}},
        // SYS is changed by SYS alone: the probes say so.
        {"ANNA", "Users/SYS", {"Clone user 'SYS' ..."}},
        {"ANNA", "Users", {"New User ..."}},
        {"ANNA", "Groups", {"New Group ..."}},
        {"ANNA", "Groups/ANALYSTS", {"Drop group 'ANALYSTS'", "Clone group 'ANALYSTS' ..."}},
        {"ANNA", "", {"Login Restrictions ...", "Lock System"}},
        {"ANNA", "Schemas", {"New Schema ..."}},
        {"ANNA", "Schemas/SALES", {"Drop Schema 'SALES'", "New Table ..."}},
        {"ANNA", "Schemas/SALES/Tables/ORDERS", {"Import ...", "Export ...", "Load ...", "Unload ..."}},
        {"ANNA", "Queues", {"Create Queue"}},
        {"ANNA", "Security Classes", {"New Sec Class ..."}},
        {"ANNA", "Security Classes/STRICT", {"Drop Sec Class 'STRICT'"}},
        {"DAVE", "Users/DAVE", {"Clone user 'DAVE' ...", "Change your own ('DAVE') password..."}},
        {"DAVE", "Users/ANNA", {"Clone user 'ANNA' ..."}},
        {"DAVE", "Users/ROSE", {"Clone user 'ROSE' ..."}},
        {"DAVE", "Groups/ANALYSTS", {"Drop group 'ANALYSTS'", "Clone group 'ANALYSTS' ..."}},
        {"DAVE", "", {"Login Restrictions ..."}},
    };
    QString current;
    for (const MenuCase &each : cases) {
        const QString user = QString::fromLatin1(each.user);
        // As current starts out empty, the first case reconnects as well. Closing the window first
        // makes open build a new one instead of adding a connection.
        if (user != current) {
            treesteps::closeWindow(window);
            open(user, user == QLatin1String("ANNA") ? annaPassword : davePassword);
            current = user;
        }
        EXPECT_EQ(menu({QString::fromLatin1(each.path)}), each.entries) << each.user << " " << each.path;
    }

    // The probes of another user's menu, in order, each only explained.
    log.setMark();
    // The last case left DAVE connected, so these are the probes of a user whose menu for ANNA
    // came out with nothing but the Clone entry.
    menu({"Users/ANNA"});
    QStringList probes;
    for (const QString &line : sent()) {
        // Other statements may be logged while the menu opens; the probes are told apart by their
        // explain prefix.
        if (line.startsWith(QLatin1String("explain ")))
            probes << line;
    }
    // An ASSERT, because the checks below index the list up to 4.
    ASSERT_EQ(probes.size(), 5) << probes.join('\n').toStdString();
    EXPECT_EQ(probes[0], "explain drop user \"ANNA\"");
    // Just the beginning is compared: the password in the probe is no part of what this test
    // fixes.
    EXPECT_TRUE(probes[1].startsWith("explain alter user \"ANNA\" alter password to ")) << probes[1].toStdString();
    EXPECT_EQ(probes[2], "explain alter user \"ANNA\" set sec_class DEFAULT");
    EXPECT_EQ(probes[3], "explain alter user \"ANNA\" set default schema \"SYS\"");
    EXPECT_EQ(probes[4], "explain alter user \"ANNA\" revoke");
}

TEST_F(Admin, SeveralUsersShareTheEntriesOfTheFirst)
{
    open("ANNA", annaPassword);
    // With several users selected the entries name none of them, and both Revoke and Restore are
    // offered, whatever the status of the users.
    EXPECT_EQ(menu({"Users/DAVE", "Users/ANNA"}),
              QStringList({"Drop multiple users...", "Set security class for multiple users...",
                           "Change default schema for multiple users...",
                           "Revoke Brenvik database access for multiple users...",
                           "Restore Brenvik database access for multiple users..."}));
    // A selection that mixes a user with a group has no administration entry at all.
    EXPECT_EQ(menu({"Users/DAVE", "Groups/ANALYSTS"}), QStringList());
}

// ---------------------------------------------------------------- users

TEST_F(Admin, CreatedUserLogsInWithAQuotedPassword)
{
    open("ANNA", annaPassword);
    // The double quote inside the password is the point: it would end the quoted string in the
    // create statement unless it were escaped.
    const QString password = QStringLiteral("it\"s-carl-1");
    {
        // The answers are used up in the order the windows open: the dialog is filled and its Ok
        // pressed, the message is confirmed, and the dialog, which comes back after the refusal,
        // is rejected. The name 'new user' is refused for its blank.
        qvctest::ModalAnswerer answerer;
        // A name that no statement could carry is refused, naming it.
        answerer.act(fill({"new user", "x-pass-word-1", "x-pass-word-1"})).press(QMessageBox::Ok).reject();
        menu({"Users"}, "New User ...");
        ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }));
        ASSERT_GE(answerer.seen().size(), 2);
        EXPECT_EQ(answerer.seen()[1].title, "Invalid name");
        EXPECT_TRUE(answerer.seen()[1].text.contains("'new user'")) << answerer.seen()[1].text.toStdString();
    }
    {
        qvctest::ModalAnswerer answerer;
        // The name is typed in lower case and reaches the server as "CARL", as the statement below
        // shows; the same goes for the schema in the last field.
        answerer.act(fill({"carl", password, password, "carl"}));
        menu({"Users"}, "New User ...");
        // A second window would be an error message. Ending the wait on it lets the next check
        // print its text at once instead of running into the timeout.
        ASSERT_TRUE(waitFor([&] { return entry("Users/CARL") != nullptr || answerer.seen().size() > 1; }, 15000));
        ASSERT_EQ(answerer.seen().size(), 1) << answerer.seen().last().text.toStdString();
    }
    const QStringList statements = sent();
    // The server's log shows stars in place of the password, so this line proves the form of the
    // statement but not the password itself.
    ASSERT_TRUE(statements.contains("create user \"CARL\" password \"********\" sec_class \"DEFAULT\" schema \"CARL\""))
        << statements.join('\n').toStdString();
    // With the password hidden in the logs, a real login is the proof that the quote in it arrived
    // unchanged.
    EXPECT_TRUE(logsIn("CARL", password));
    EXPECT_TRUE(actionsLog().contains("create user \"CARL\" password ******** sec_class")) << actionsLog().toStdString();
    EXPECT_FALSE(actionsLog().contains(password));
}

TEST_F(Admin, OwnPasswordNeedsTheOldOneAndRetriesAfterAFailure)
{
    open("DAVE", davePassword);
    const QString next = QStringLiteral("dave-next-\"2");
    qvctest::ModalAnswerer answerer;
    // Four windows in turn: the dialog with a wrong old password, the failure message, the dialog
    // once more, this time with the right one, and the success message.
    answerer.act(fill({"wrong-old-one", next, next}))
        .press(QMessageBox::Ok)
        .act(fill({davePassword, next, next}))
        .press(QMessageBox::Ok);
    menu({"Users/DAVE"}, "Change your own ('DAVE') password...");
    ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }, 15000));
    // pending counts the answers still to be given and seen the windows met. Both are checked, so
    // the four entries read below exist.
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 4; }));
    EXPECT_EQ(answerer.seen()[0].title, "Change Password");
    EXPECT_EQ(answerer.seen()[1].title, "Password change failed.");
    EXPECT_EQ(answerer.seen()[2].title, "Change Password");
    EXPECT_EQ(answerer.seen()[3].title, "Password changed");
    EXPECT_EQ(answerer.seen()[3].text, "Password for 'DAVE' was changed.");
    EXPECT_TRUE(logsIn("DAVE", next));
    // Neither the new nor the old password may stand in the actions log, where the statement
    // appears with stars for both.
    EXPECT_FALSE(actionsLog().contains(next));
    EXPECT_FALSE(actionsLog().contains(davePassword));
    EXPECT_TRUE(actionsLog().contains("alter user \"DAVE\" alter password from ******** to ********"))
        << actionsLog().toStdString();
    // Back, for the other tests.
    treesteps::runElsewhere(dataSource(), "alter user DAVE alter password to \"" + davePassword + "\"");
}

TEST_F(Admin, FileChangePasswordChangesTheConnectedUsersOwn)
{
    open("DAVE", davePassword);
    const QString next = QStringLiteral("dave-from-file-3");
    qvctest::ModalAnswerer answerer;
    answerer.act(fill({davePassword, next, next})).press(QMessageBox::Ok);
    // The main window's action 4 is the File menu's entry, as its text confirms below. It acts on
    // the connected user, so no entry of the tree is selected first.
    QAction *change = window->action(4);
    ASSERT_TRUE(change->isEnabled());
    EXPECT_EQ(change->text(), "Change Password ...");
    change->trigger();
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }, 15000));
    EXPECT_EQ(answerer.seen()[0].title, "Change Password");
    EXPECT_EQ(answerer.seen()[1].title, "Password changed");
    EXPECT_EQ(answerer.seen()[1].text, "Your password was changed.");
    EXPECT_TRUE(logsIn("DAVE", next));
    EXPECT_TRUE(actionsLog().contains("alter user \"DAVE\" alter password from ******** to ********"))
        << actionsLog().toStdString();
    // The console logs in with the new password from now on.
    window->updateConnectionInfo(window->currentDatabase());
    // The count is still two: updating the connection info brought up no further window, neither a
    // login dialog nor an error.
    EXPECT_EQ(answerer.seen().size(), 2) << answerer.seen().last().title.toStdString();
    // DAVE's password goes back to the one the other tests log in with.
    treesteps::runElsewhere(dataSource(), "alter user DAVE alter password to \"" + davePassword + "\"");
}

TEST_F(Admin, RevokeAndRestoreAskThenRecolourTheUser)
{
    open("ANNA", annaPassword);
    // MIA is created after the tree was read, so the window is closed and opened again to get a
    // tree that has her entry.
    treesteps::runElsewhere(dataSource(), QStringLiteral("create user MIA password \"mia-secret-1\""));
    treesteps::closeWindow(window);
    open("ANNA", annaPassword);
    QTreeWidgetItem *mia = entry("Users/MIA");
    ASSERT_NE(mia, nullptr);
    {
        qvctest::ModalAnswerer answerer;
        // One Ok for the question and one for the message that reports the result.
        answerer.press(QMessageBox::Ok).press(QMessageBox::Ok);
        menu({"Users/MIA"}, "Revoke Brenvik database access for user 'MIA");
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }));
        EXPECT_EQ(answerer.seen()[0].text, "Revoke access");
        EXPECT_EQ(answerer.seen()[0].informativeText, "Revoke user 'MIA' access to Brenvik database");
        EXPECT_EQ(answerer.seen()[1].title, "Brenivik access revoked");
    }
    // The entry is looked up anew in each round, because a refresh of the tree may replace its
    // items; the pointer taken before the change is not used again. Gray is the colour of a user
    // without access.
    EXPECT_TRUE(waitFor([&] {
        QTreeWidgetItem *now = entry("Users/MIA");
        return now && now->foreground(0).color() == QColor("gray");
    }));
    EXPECT_TRUE(sent().contains("alter user \"MIA\" revoke"));
    {
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok).press(QMessageBox::Ok);
        menu({"Users/MIA"}, "Restore Brenvik database access for user 'MIA");
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }));
        EXPECT_EQ(answerer.seen()[1].title, "Brenivik access restored");
    }
    // The same wait the other way round: after the restore the entry must lose the gray.
    EXPECT_TRUE(waitFor([&] {
        QTreeWidgetItem *now = entry("Users/MIA");
        return now && now->foreground(0).color() != QColor("gray");
    }));
}

TEST_F(Admin, SchemaAndClassPickersPreselectTheCurrentValues)
{
    open("ANNA", annaPassword);
    QString schema, secClass;
    qvctest::ModalAnswerer answerer;
    // Makes an answer that stores the text of the dialog's first combo box and then rejects the
    // dialog, so that nothing is changed. A dialog without a combo box gives an empty string,
    // which fails the comparison below.
    auto read = [](QString *into) {
        return [into](QWidget *dialog) {
            auto *combo = dialog->findChild<QComboBox *>();
            // While the dialog shows the wait cursor its values are still being fetched, and the
            // combo box would not yet show the preselected one.
            waitFor([&] { return dialog->cursor().shape() != Qt::WaitCursor; });
            *into = combo ? combo->currentText() : QString();
            static_cast<QDialog *>(dialog)->reject();
        };
    };
    // Both answers are queued before the first menu opens, one for each of the two dialogs.
    answerer.act(read(&schema)).act(read(&secClass));
    menu({"Users/ANNA"}, "Change your own ('ANNA') default schema...");
    menu({"Users/ANNA"}, "Set security class for user 'ANNA'...");
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }));
    EXPECT_EQ(answerer.seen()[0].title, "Set Default Schema for user 'ANNA'");
    EXPECT_EQ(schema, "SALES");
    EXPECT_EQ(secClass, "STRICT");
}

// ---------------------------------------------------------------- schemas, tables, queues

TEST_F(Admin, SchemaTableAndQueue)
{
    // The blocks build on one another: the table goes into the schema of the first block, and the
    // drop then removes that schema with the table in it.
    open("ANNA", annaPassword);
    {
        qvctest::ModalAnswerer answerer;
        answerer.act(fill({"scratch"}));
        menu({"Schemas"}, "New Schema ...");
        ASSERT_TRUE(waitFor([&] { return entry("Schemas/SCRATCH") != nullptr; }, 15000));
    }
    {
        qvctest::ModalAnswerer answerer;
        answerer.act(fill({"t1"}));
        menu({"Schemas/SCRATCH"}, "New Table ...");
        // The new table is not selected by the test: the view has to open it by itself, on the tab
        // with index 1.
        ASSERT_TRUE(waitFor([&] { return view->displayedItem() && view->displayedItem()->name() == "T1"; }, 15000));
        auto *tabs = qobject_cast<QTabWidget *>(view->objectViewStack()->currentWidget());
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->currentIndex(), 1);
    }
    // The names are typed as "scratch" and "t1" and are sent in upper case; the table starts out
    // with a single int column.
    EXPECT_TRUE(sent().contains("create table \"SCRATCH\".\"T1\" (newColumn int)")) << sent().join('\n').toStdString();
    {
        qvctest::ModalAnswerer answerer;
        // The check box is what puts cascade into the drop statement; the schema still holds T1 at
        // this point. The box is then answered through its own Yes button, as a user would.
        answerer.act([](QWidget *box) {
            box->findChild<QCheckBox *>()->setChecked(true);
            static_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click();
        });
        menu({"Schemas/SCRATCH"}, "Drop Schema 'SCRATCH'");
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
        EXPECT_EQ(answerer.seen()[0].title, "Confirm drop schema");
        ASSERT_TRUE(waitFor([&] { return sent().contains("drop schema \"SCRATCH\" cascade"); }));
    }
    {
        qvctest::ModalAnswerer answerer;
        // Sets the first line edit and the dialog's check box and accepts the dialog directly,
        // without going through its Ok button.
        answerer.act([](QWidget *dialog) {
            dialog->findChildren<QLineEdit *>().at(0)->setText("nightly");
            dialog->findChild<QCheckBox *>()->setChecked(true);
            static_cast<QDialog *>(dialog)->accept();
        });
        menu({"Queues"}, "Create Queue");
        ASSERT_TRUE(waitFor([&] { return entry("Queues/NIGHTLY") != nullptr; }, 15000));
    }
    // Collects each logged statement that names the queue. Comparing the whole list checks the
    // order too: the queue has to exist before it is altered, and it is set to running last.
    QStringList queue;
    for (const QString &line : sent()) {
        if (line.contains("queue \"NIGHTLY\""))
            queue << line;
    }
    EXPECT_EQ(queue, QStringList({"create queue \"NIGHTLY\"", "alter queue \"NIGHTLY\" set maxrun to 10",
                                  "alter queue \"NIGHTLY\" set maxwait to 0",
                                  "alter queue \"NIGHTLY\" set state to running"}));
}

// A name dialog opens with its name field in focus: what is typed at once
// goes there, and Enter takes it, as a click on Ok would.
TEST_F(Admin, EnterInTheNameDialogsCreatesTheObject)
{
    open("ANNA", annaPassword);
    // One dialog reached by a menu: where the menu opens, the entry chosen, the window's title,
    // the name typed, the statement expected and the path of the finished object.
    struct Case {
        QStringList path;
        const char *entry;
        const char *title;
        const char *name;
        const char *statement;
        const char *made;
    };
    // The order counts: the second case makes its table in the schema ENTERED that the first one
    // has created.
    const QList<Case> cases{
        {{"Schemas"}, "New Schema ...", "New Schema", "entered", "create schema \"ENTERED\"", "Schemas/ENTERED"},
        {{"Schemas/ENTERED"}, "New Table ...", "Table Schema", "typed",
         "create table \"ENTERED\".\"TYPED\" (newColumn int)", "Schemas/ENTERED/Tables/TYPED"},
        {{"Queues"}, "Create Queue", "Create Queue", "keyed", "create queue \"KEYED\"", "Queues/KEYED"},
        {{"Groups"}, "New Group ...", "New Group", "grouped", "create group \"GROUPED\"", "Groups/GROUPED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        qvctest::ModalAnswerer answerer;
        // Capturing the case by reference is fine because the list outlives the loop, and the wait
        // at the end of the round keeps this case current until its keys have been typed.
        answerer.act([&c](QWidget *dialog) {
            QWidget *focus = dialog->focusWidget();
            EXPECT_EQ(focus, dialog->findChildren<QLineEdit *>().at(0));
            // Typed once this answer is given, to whatever has the focus: a
            // window the keys open is answered in its turn.
            QPointer<QWidget> keys = focus ? focus : dialog;
            // The dialog is the timer's context, so no keys are sent once it is gone; the guarded
            // pointer covers the case that the focused field alone has been deleted.
            QTimer::singleShot(0, dialog, [keys, &c] {
                if (keys) {
                    QTest::keyClicks(keys, QString::fromLatin1(c.name));
                    QTest::keyClick(keys, Qt::Key_Return);
                }
            });
        });
        menu(c.path, QString::fromLatin1(c.entry));
        // A single window seen means that Enter completed the dialog without raising an error
        // message.
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
        EXPECT_EQ(answerer.seen()[0].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(waitFor([&] { return sent().contains(QString::fromLatin1(c.statement)); }, 15000))
            << sent().join('\n').toStdString();
        // Done once the tree shows it: no statement of it is left running.
        ASSERT_TRUE(waitFor([&] { return entry(QString::fromLatin1(c.made)) != nullptr; }, 15000));
    }
    // Removes the schema with its table, and the group.
    treesteps::runElsewhere(dataSource(), QStringLiteral("drop schema ENTERED cascade"));
    treesteps::runElsewhere(dataSource(), QStringLiteral("drop group GROUPED"));

    // The new user's dialog likewise starts at its user name.
    qvctest::ModalAnswerer answerer;
    QWidget *focus = nullptr;
    QWidget *first = nullptr;
    // The pointers are taken while the dialog is open. After the reject they are merely compared
    // and no longer dereferenced, as the dialog may be gone by then.
    answerer.act([&](QWidget *dialog) {
        focus = dialog->focusWidget();
        first = dialog->findChildren<QLineEdit *>().at(0);
        static_cast<QDialog *>(dialog)->reject();
    });
    menu({"Users"}, "New User ...");
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen()[0].title, "New User");
    // Without this check two null pointers would count as equal and the test would pass with no
    // field at all.
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(focus, first);
}

// ---------------------------------------------------------------- security classes

TEST_F(Admin, DroppingAHeldClassListsItsHolders)
{
    open("ANNA", annaPassword);
    qvctest::ModalAnswerer answerer;
    // One Ok is enough: DAVE holds the class, so the console shows the list of holders and asks
    // nothing.
    answerer.press(QMessageBox::Ok);
    menu({"Security Classes/STANDARD"}, "Drop Sec Class 'STANDARD'");
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1; }));
    EXPECT_EQ(answerer.seen()[0].title, "Unable to drop sec class 'STANDARD'");
    EXPECT_TRUE(answerer.seen()[0].text.startsWith(
        "The following users or groups are currently assigned to this sec class.\n"));
    // The line break in front makes sure that the name starts a line of its own in the list.
    EXPECT_TRUE(answerer.seen()[0].text.contains("\nDAVE")) << answerer.seen()[0].text.toStdString();
}

TEST_F(Admin, ClassViewMarksABadFieldAndKeepsSaveOff)
{
    open("ANNA", annaPassword);
    QTreeWidgetItem *standard = entry("Security Classes/STANDARD");
    ASSERT_NE(standard, nullptr);
    tree()->setCurrentItem(standard);
    view->displayDataItem(tree()->dataItemFor(tree()->indexFromItem(standard)), view->currentDatabase()->metadata(),
                          tree(), 0, true, false);
    auto *shown = qobject_cast<SecClassObjectView *>(view->objectViewStack()->currentWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->tabText(0), "Security Class");
    // Save starts out disabled, as nothing has been edited. It takes a change that is also valid
    // to enable it: 33 turns the label red and leaves it off, 8 turns it on.
    EXPECT_FALSE(shown->saveButton()->isEnabled());
    shown->editor()->field("Minimum Length:")->setText("33");
    EXPECT_EQ(shown->editor()->label("Minimum Length:")->styleSheet(), "color:red");
    EXPECT_FALSE(shown->saveButton()->isEnabled());
    shown->editor()->field("Minimum Length:")->setText("8");
    EXPECT_TRUE(shown->saveButton()->isEnabled());
    shown->saveButton()->click();
    // Save going off again is the sign that the class has been saved, so the actions log is read
    // after that.
    ASSERT_TRUE(waitFor([&] { return !shown->saveButton()->isEnabled(); }));
    EXPECT_TRUE(actionsLog().contains("alter sec_class \"STANDARD\"(passwd_min_length = 8"))
        << actionsLog().toStdString();
}

TEST_F(Admin, SavingAClassKeepsItsSessionLimit)
{
    open("ANNA", annaPassword);
    // Reads the stored limit straight from the catalogue. The number 1 is the id of STANDARD, the
    // same that secClassById is given below.
    const QString limit = "select SESS_INACTIVE_MAX from SYS.OXA_SEC_CLASS where SEC_CLASS = 1";
    // Saves the class with another repeat count; the statement sent.
    auto saveWithRepeat = [&](SecClassObjectView *shown, const char *repeat) {
        // The mark is moved so that the search below finds this save's statement and not an
        // earlier one. The lambda returns a string, hence the EXPECT macros: an ASSERT would need
        // it to return void. If no alter was sent, the result is empty.
        log.setMark();
        shown->editor()->field("Repeat:")->setText(QString::fromLatin1(repeat));
        EXPECT_TRUE(shown->saveButton()->isEnabled());
        shown->saveButton()->click();
        EXPECT_TRUE(waitFor([&] { return !shown->saveButton()->isEnabled(); }));
        for (const QString &line : sent()) {
            if (line.startsWith(QLatin1String("alter sec_class")))
                return line;
        }
        return QString();
    };

    // The fixture's one hour, as the class's row shows it.
    SecClassObjectView *shown = showClass("STANDARD");
    ASSERT_NE(shown, nullptr);
    // The stored "01:00" is split into the two fields, and the save joins them again: 1 hour and 0
    // minutes are sent as 60 minutes, which the server stores as "01:00" once more.
    EXPECT_EQ(shown->editor()->field("hours")->text(), "1");
    EXPECT_EQ(shown->editor()->field("minutes")->text(), "0");
    EXPECT_EQ(saveWithRepeat(shown, "6"),
              "alter sec_class \"STANDARD\"(passwd_min_length = 8, passwd_style = 1, passwd_repeat_prd = 6, "
              "passwd_change_prd_days = 90, login_fail_max = 5, user_inactive_max_days = 180, "
              "sess_inactive_max_minutes = 60)");
    EXPECT_EQ(adminsteps::rows(window, limit), QStringList({"01:00"}));

    // A limit in a form the fields cannot show is left as it is.
    treesteps::runElsewhere(dataSource(), "update SYS.OXA_SEC_CLASS set SESS_INACTIVE_MAX = '45' where SEC_CLASS = 1");
    SecClasses *classes = view->currentDatabase()->metadata()->secClasses(true);
    // The class is looked up in each round and may be null for a while as the list is read again.
    // The view is opened after the new value has arrived.
    ASSERT_TRUE(waitFor([&] {
        SecClass *standard = classes->secClassById(1);
        return standard && standard->property(QStringLiteral("sessioninactivemax")) == QLatin1String("45");
    }));
    shown = showClass("STANDARD");
    ASSERT_NE(shown, nullptr);
    // "45" has no hours part, so the field stays empty. The expected statement then has no
    // sess_inactive_max_minutes, and the row keeps its "45".
    EXPECT_EQ(shown->editor()->field("hours")->text(), "");
    EXPECT_EQ(saveWithRepeat(shown, "5"),
              "alter sec_class \"STANDARD\"(passwd_min_length = 8, passwd_style = 1, passwd_repeat_prd = 5, "
              "passwd_change_prd_days = 90, login_fail_max = 5, user_inactive_max_days = 180)");
    EXPECT_EQ(adminsteps::rows(window, limit), QStringList({"45"}));
    // Puts back the one hour that the next test expects to find.
    treesteps::runElsewhere(dataSource(),
                            "update SYS.OXA_SEC_CLASS set SESS_INACTIVE_MAX = '01:00' where SEC_CLASS = 1");
}

// A saved class shows what the server now holds when it is opened again,
// without a refresh of the object tree.
TEST_F(Admin, AClassOpenedAgainAfterItsSaveShowsTheSavedValues)
{
    open("ANNA", annaPassword);
    const QString limit = "select SESS_INACTIVE_MAX from SYS.OXA_SEC_CLASS where SEC_CLASS = 1";
    // The other tests find the fixture's hour again.
    const auto restore = qScopeGuard([&] {
        // Run by a scope guard, so that the row is put back also when an ASSERT leaves the test
        // early.
        treesteps::runElsewhere(dataSource(),
                                "update SYS.OXA_SEC_CLASS set SESS_INACTIVE_MAX = '01:00' where SEC_CLASS = 1");
    });
    const auto classReads = [&] { return sent().filter("from SYS.OXA_SEC_CLASS at now").size(); };
    // Counted before showClass, which triggers the new reading; the wait below needs the earlier
    // number to recognise it.
    const qsizetype before = classReads();
    SecClassObjectView *shown = showClass("STANDARD");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->editor()->field("hours")->text(), "1");
    // Opening the folder read the classes again: that reading is over, its
    // rows taken, before the save (a statement after it on the same
    // connection has its answer).
    ASSERT_TRUE(waitFor([&] {
        return classReads() > before && window->currentDatabase()->metadata()->hooverCount() == 0;
    }));
    ASSERT_EQ(adminsteps::rows(window, limit), QStringList({"01:00"}));
    // Delivers the events already posted, so that nothing left over from that reading arrives
    // after the fields have been edited.
    QCoreApplication::sendPostedEvents();
    shown->editor()->field("hours")->setText("0");
    shown->editor()->field("minutes")->setText("45");
    shown->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !shown->saveButton()->isEnabled(); }));
    // 0 hours and 45 minutes come back from the server as "00:45".
    EXPECT_EQ(adminsteps::rows(window, limit), QStringList({"00:45"}));

    SecClass *standard = view->currentDatabase()->metadata()->secClasses(false)->secClassById(1);
    ASSERT_NE(standard, nullptr);
    // The value has to reach the class object without any refresh asked for by the test, since
    // that object is what the view shows when it is opened again.
    EXPECT_TRUE(waitFor([&] { return standard->property(QStringLiteral("sessioninactivemax")) == QLatin1String("00:45"); }))
        << standard->property(QStringLiteral("sessioninactivemax")).toStdString();
    // Opening another class in between takes STANDARD off the view, so the next call really opens
    // it again instead of finding the edited fields still there.
    ASSERT_NE(showClass("STRICT"), nullptr);
    shown = showClass("STANDARD");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->editor()->field("hours")->text(), "0");
    EXPECT_EQ(shown->editor()->field("minutes")->text(), "45");
}

// ---------------------------------------------------------------- the system

TEST_F(Admin, LoginRestrictionAddedAndRemovedOpeningWritesNothing)
{
    open("ANNA", annaPassword);
    qvctest::ModalAnswerer answerer;
    // Both counts start at -1. If the dialog never ran, the later check of added against before +
    // 1 would compare -1 with 0 and fail.
    int before = -1;
    int added = -1;
    QString action, protocol;
    // The answers come in the order the windows open: the restrictions,
    // inside them the edit dialog, then the question before the removal.
    answerer
        .act([&](QWidget *widget) {
            auto *dialog = qobject_cast<LoginRestrictDialog *>(widget);
            if (!dialog)
                return;
            // Run once the answer is given, so that the windows it opens are
            // answered in their turn.
            QTimer::singleShot(0, dialog, [&, dialog] {
            // The dialog pointer is captured by value, as the outer function has returned when
            // this runs; the counts and strings are locals of the test and are captured by
            // reference. The table is read after the box is enabled and rows are there, so before
            // is the complete count.
            waitFor([&] { return dialog->enabledBox()->isEnabled() && dialog->table()->rowCount() > 0; });
            before = dialog->table()->rowCount();
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (button->text() == "New Restriction ...")
                    button->click();
            }
            waitFor([&] { return dialog->table()->rowCount() == before + 1; });
            added = dialog->table()->rowCount();
            // Finds the new row by its column 1, so the position at which the table shows it does
            // not matter. Without a match nothing is removed, and the empty action fails the check
            // below.
            int row = -1;
            for (int i = 0; i < dialog->table()->rowCount(); ++i) {
                if (dialog->table()->item(i, 1)->text() == "ANNA")
                    row = i;
            }
            if (row >= 0) {
                action = dialog->table()->item(row, 2)->text();
                protocol = dialog->table()->item(row, 3)->text();
                dialog->table()->selectRow(row);
                dialog->removeButton()->click();
                // Waits for the row to disappear before the dialog is closed, so that the removal
                // has been carried out when the log is read.
                waitFor([&] { return dialog->table()->rowCount() == before; });
            }
            dialog->accept();
            });
        })
        .act([](QWidget *edit) {
            auto *restriction = qobject_cast<LoginRestrictEditDialog *>(edit);
            if (!restriction)
                return;
            // Index 1 of the action list is the one the table shows as PROHIBIT. No protocol is
            // chosen, which is why the row shows "(null)" and the delete has to cope with a null.
            restriction->typeCombo()->setCurrentIndex(1);
            restriction->appliesCombo()->setCurrentText("ANNA");
            restriction->actionCombo()->setCurrentIndex(1);
            restriction->accept();
        })
        // The restrictions come to the front again after each inner window.
        .act([](QWidget *) {})
        .press(QMessageBox::Yes)
        .act([](QWidget *) {});
    menu({""}, "Login Restrictions ...");
    ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }, 20000));
    ASSERT_GE(answerer.seen().size(), 3);
    EXPECT_EQ(answerer.seen()[0].title, "Login Restrictions");
    EXPECT_EQ(answerer.seen()[3].title, "Confirm remove login restrictions20.");
    EXPECT_EQ(added, before + 1);
    EXPECT_EQ(action, "PROHIBIT");
    EXPECT_EQ(protocol, "(null)");
    const QStringList statements = sent();
    // Opening and closing the dialog must not write the system's settings; the two writes expected
    // here are the insert and the delete of the restriction.
    for (const QString &line : statements)
        EXPECT_FALSE(line.startsWith("update SYS.OXA_SYSTEM")) << line.toStdString();
    EXPECT_TRUE(std::any_of(statements.begin(), statements.end(),
                            [](const QString &line) { return line.startsWith("insert into SYS.OXA_LOGIN_RESTRICT"); }));
    // In SQL a comparison with = never matches a null, so the delete finds its row through "is
    // null".
    EXPECT_TRUE(std::any_of(statements.begin(), statements.end(), [](const QString &line) {
        return line.startsWith("delete from SYS.OXA_LOGIN_RESTRICT") && line.contains("NET_PROTOCOL is null");
    })) << statements.join('\n').toStdString();
}

// The console asks about a password's age two minutes after each connect:
// a test that runs that long on a loaded machine would meet the question
// among the windows it answers, so no user of the fixture is within the
// warning's days of the end of his password's period.
TEST_F(Admin, NoUserOfTheFixtureIsAskedAboutThePasswordsAge)
{
    // The two connections share a window, as it is not closed in between; each gets its own
    // answerer and its own check.
    for (const auto &[user, password] : {std::pair{"ANNA", annaPassword}, std::pair{"DAVE", davePassword}}) {
        SCOPED_TRACE(user);
        open(user, password);
        Metadata *root = window->currentDatabase()->metadata();
        qvctest::ModalAnswerer answerer;
        // The check is started directly, which spares the test the two minutes' wait.
        PasswordExpiry expiry(root);
        expiry.update();
        // A statement queued after the check's runs after it; a question
        // would be asked once the window is back in its event loop.
        JobSink sink;
        root->submitQuery(nullptr, "select 1 from SYS.OXA_SYSTEM at now", &sink, 1, nullptr, -1);
        ASSERT_TRUE(waitFor([&] { return sink.done; }));
        bool looped = false;
        QTimer::singleShot(0, window, [&] { looped = true; });
        ASSERT_TRUE(waitFor([&] { return looped; }));
        // Shows that the check really asked the server. Otherwise the absence of a question would
        // prove nothing.
        EXPECT_EQ(log.matching("PASSWORD_AGE").size(), 1);
        // No answers were queued, so a window met here is unexpected, and its title and text are
        // reported.
        for (const qvctest::ModalAnswerer::Seen &box : answerer.seen())
            ADD_FAILURE() << box.title.toStdString() << ": " << box.text.toStdString();
        // Starts the count of the check's statements afresh for the next user.
        log.setMark();
    }
}

TEST_F(Admin, PasswordAgeAsksAndOpensTheChangeDialog)
{
    // ANNA's password has 20 of its 30 days left: a warning for the last 30
    // days asks about it.
    Configuration *settings = QvApplication::instance()->configuration();
    // The value in force, or 14 if none is set, is kept so that the guard can put it back when the
    // test ends, also after a failed ASSERT. The configuration belongs to the application and is
    // shared with the other tests.
    const int days = settings->getInt("options/passwordagecheck@days", 14);
    // Has to be set before the check runs: 20 days left lie within 30 and bring up the question,
    // while with 14 there would be none.
    settings->setInt("options/passwordagecheck@days", 30);
    const auto restore = qScopeGuard([&] { settings->setInt("options/passwordagecheck@days", days); });
    open("ANNA", annaPassword);
    qvctest::ModalAnswerer answerer;
    // Yes leads on to the change dialog, which is rejected, so ANNA keeps her password.
    answerer.press(QMessageBox::Yes).reject();
    view->checkPasswordAge();
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }, 15000));
    EXPECT_EQ(answerer.seen()[0].title, "Password Expiry");
    EXPECT_EQ(answerer.seen()[1].title, "Change Password");
}

// The next four creates of security classes collide; the lock comes last,
// as it keeps everybody else out for the rest of the server's life.
class AdminCollisions : public Admin
{
protected:
    // Hides the base fixture's function of the same name, so this suite gets its own server. Its
    // collisions and its final lock do not touch the server of the Admin tests.
    static void SetUpTestSuite()
    {
        QFile::remove(logPath());
        startServer(serverSwitches({"--sec-class-collisions", "4"}));
    }
};

TEST_F(AdminCollisions, NewSecClassRetriesCollisionsUpToThreeTimes)
{
    open("ANNA", annaPassword);
    {
        qvctest::ModalAnswerer answerer;
        // Each of the three attempts meets a collision, after which the console gives up with a
        // message. That uses three of the four collisions.
        answerer.act(fill({"batch_one"})).press(QMessageBox::Ok);
        menu({"Security Classes"}, "New Sec Class ...");
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }, 15000));
        EXPECT_EQ(answerer.seen()[1].title, "Failed to create new Security Class.");
    }
    int creates = 0;
    for (const QString &line : sent())
        creates += line.startsWith("create sec_class") ? 1 : 0;
    EXPECT_EQ(creates, 3);
    {
        // One collision left: the class takes the next number silently.
        qvctest::ModalAnswerer answerer;
        // The first create meets the fourth and last collision and the second one succeeds. The
        // name dialog is the only window seen.
        answerer.act(fill({"batch_two"}));
        menu({"Security Classes"}, "New Sec Class ...");
        ASSERT_TRUE(waitFor([&] { return entry("Security Classes/BATCH_TWO") != nullptr; }, 15000));
        EXPECT_EQ(answerer.seen().size(), 1);
    }
}

TEST_F(AdminCollisions, ZLockSystemAsksThenRefusesNewLogins)
{
    open("ANNA", annaPassword);
    qvctest::ModalAnswerer answerer;
    // Yes to the question, then Ok to the message that the system is locked.
    answerer.press(QMessageBox::Yes).press(QMessageBox::Ok);
    menu({""}, "Lock System");
    ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 2; }, 15000));
    EXPECT_EQ(answerer.seen()[0].text, "Lock the system?");
    EXPECT_EQ(answerer.seen()[1].title, "System Locked.");
    // DAVE could log in with this password before, so the refusal comes from the lock.
    EXPECT_FALSE(logsIn("DAVE", davePassword));
}

// The table menu by server version: a server for each.
class AdminVersion : public Admin
{
protected:
    // Connects with the explain option off and compares the menu of one table, so that the list
    // reflects the server's version and not the answers to privilege probes.
    void tableMenuIs(const QStringList &entries)
    {
        open("ANNA", annaPassword, false);
        EXPECT_EQ(menu({"Schemas/SALES/Tables/ORDERS"}), entries);
    }
};

// 70199 is the last number below 70200, so together the two suites pin down the exact version at
// which Load appears.
class AdminVersion71 : public AdminVersion
{
protected:
    static void SetUpTestSuite() { startServer(serverSwitches({"--version", "70199"})); }
};

class AdminVersion72 : public AdminVersion
{
protected:
    static void SetUpTestSuite() { startServer(serverSwitches({"--version", "70200"})); }
};

TEST_F(AdminVersion71, TableOffersImportAndExportOnly)
{
    tableMenuIs({"Import ...", "Export ..."});
}

TEST_F(AdminVersion72, TableAddsLoad)
{
    // Unload is still absent here, while the Admin suite's server, started without a version
    // switch, offers all four entries.
    tableMenuIs({"Import ...", "Export ...", "Load ..."});
}

} // namespace
