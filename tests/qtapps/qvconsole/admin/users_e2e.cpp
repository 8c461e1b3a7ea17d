// The user and group view and the clone dialogs in a connected main window,
// against qvtestserver with the console's catalogue, ANNA and DAVE, and the
// server's statement log as the oracle: the editor's groups and privileges
// (what it loads, what drops and keys make of the state words), saving as
// one ordered batch, and cloning users and groups with their privileges.
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "qtapps/qvconsole/admin/admin_steps.h"
#include "qtapps/qvconsole/admin/qvc_clonegroupdialog.h"
#include "qtapps/qvconsole/admin/qvc_cloneuserdialog.h"
#include "qtapps/qvconsole/admin/qvc_userobjectview.h"
#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace users_e2e_detail {

using treesteps::waitFor;

const QString annaSecret = QStringLiteral("anna-secret-1");
const QString daveSecret = QStringLiteral("dave-secret-1");

QString statementLog()
{
    return qvctest::testHome() + QStringLiteral("/users-statements.log");
}

// Every text of a Messages subtree, depth first.
void collectTexts(DataItem *item, QStringList *texts)
{
    // A parent's text comes before those of its children. The text of the item passed in is not
    // collected.
    for (DataItem *child : item->childList()) {
        texts->append(child->text());
        collectTexts(child, texts);
    }
}

// The rows of "clone (...)" or "cloned (...)" under a clone's entry, with
// the object ids left out (the new principal's rows name the same objects).
QStringList privilegeRows(DataItem *root, const QString &heading)
{
    QStringList rows;
    for (DataItem *entry : root->childList()) {
        if (entry->text() != heading)
            continue;
        for (DataItem *row : entry->childList())
            rows << row->text();
    }
    // Sorted so that the rows of the source and of the clone can be compared whatever order the
    // server returned them in.
    rows.sort();
    return rows;
}

// One server serves the whole suite while each test opens its own window, so what a test changes
// in users, groups or privileges is there for the tests after it. Tests therefore create
// principals under names of their own or put back what they changed. The usual order in a test is
// elsewhere() to prepare the server, open() to connect, then the helpers that read the tree.
class AdminUsers : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite()
    {
        // Done before the server starts, so that statements left by an earlier run cannot be taken
        // for those of this one.
        QFile::remove(statementLog());
        startServer({"--fixture", QV_FIXTURES "/console/catalogue.sql", "--user", "ANNA:" + annaSecret.toStdString(),
                     "--user", "DAVE:" + daveSecret.toStdString(), "--log-statements",
                     statementLog().toStdString()});
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = statementLog();
        // sent() counts from this mark. A test that wants only the statements of one save sets the
        // mark again just before the click.
        log.setMark();
    }

    void TearDown() override { treesteps::closeWindow(window); }

    void makeWindow()
    {
        // elsewhere() and open() both call this, in any order and number, and must end up with the
        // same window.
        if (window)
            return;
        window = shelltest::makeWindow();
        window->resize(1200, 800);
        window->show();
    }

    // Runs sql as sys on a connection of its own, before the window opens
    // its own.
    void elsewhere(const QString &sql)
    {
        makeWindow();
        treesteps::runElsewhere(dataSource(), sql);
    }

    // Connects the window and sets view. The helpers below that use the tree or the metadata need
    // this to have succeeded. A failed ASSERT returns from this method only, and the test itself
    // goes on.
    void open(const QString &user, const QString &password)
    {
        makeWindow();
        window->openConnection(dataSource(), user, password);
        ASSERT_NE(window->currentDatabase(), nullptr);
        view = window->databaseView();
        // Tests look up tree paths right after this call, so it waits until hooverCount() has come
        // down to 0.
        ASSERT_TRUE(waitFor([&] { return window->currentDatabase()->metadata()->hooverCount() == 0; }));
    }

    Metadata *root() const { return window->currentDatabase()->metadata(); }
    DataItemTree *tree() const { return view->objectTree(view->currentDatabase()); }

    QTreeWidgetItem *entry(const QString &path) { return treesteps::entryAt(tree(), path); }
    DataItem *item(const QString &path) { return treesteps::itemAt(tree(), path); }

    // Opens the view of a user or group, its privileges read.
    UserObjectView *openView(const QString &path)
    {
        // Returns null if the entry or the view is missing. The checks are EXPECT and not ASSERT
        // because a method that returns a value cannot use ASSERT, so callers have to test the
        // result themselves.
        QTreeWidgetItem *found = entry(path);
        EXPECT_NE(found, nullptr) << path.toStdString();
        if (!found)
            return nullptr;
        tree()->setCurrentItem(found);
        view->displayDataItem(static_cast<DataItemTreeItem *>(found)->dataItem(), root(), tree(), 0, true, false);
        auto *shown = qobject_cast<UserObjectView *>(view->objectViewStack()->currentWidget());
        EXPECT_NE(shown, nullptr) << path.toStdString();
        if (shown) {
            // The privileges are read after the view appears; without the wait a test would look
            // at an editor that is still filling.
            EXPECT_TRUE(waitFor([&] { return !shown->editor()->isLoading(); }));
        }
        return shown;
    }

    // Makes path the object tree's current entry (the editor follows it).
    void select(const QString &path)
    {
        // An empty path gives the top entry, for which the editor shows the system privileges.
        QTreeWidgetItem *found = entry(path);
        ASSERT_NE(found, nullptr) << path.toStdString();
        tree()->clearSelection();
        tree()->setCurrentItem(found);
    }

    bool drag(const QStringList &paths, QAbstractScrollArea *target, Qt::DropAction action)
    {
        // The result says whether the target accepted the drop, so tests also use it to check
        // refusals.
        return treesteps::dragOnto(tree(), paths, target, action);
    }

    static void key(QWidget *target, int code)
    {
        // Plus and minus carry their character as the event's text, other keys carry none.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier,
                        code == Qt::Key_Plus ? QStringLiteral("+") : code == Qt::Key_Minus ? QStringLiteral("-") : QString());
        // Delivered straight to the widget whether or not it has the focus, and handled before the
        // call returns, so the effect can be checked at once.
        QApplication::sendEvent(target, &press);
    }

    QString actionsLog() const { return adminsteps::actionsLog(window); }

    // The rows a statement reads, each as its values joined by "|".
    QStringList rows(const QString &sql) { return adminsteps::rows(window, sql); }

    // The own word of a privilege of a domain on an object.
    int ownWord(UserWidget *editor, const ObjectKey &key, const QString &privilege)
    {
        // The states are keyed by object and privilege item, and a test knows only the privilege's
        // name, so the map is searched. The 0 returned for a privilege not found is the same as a
        // stored word of 0.
        for (auto it = editor->ownPrivilegeStates().cbegin(); it != editor->ownPrivilegeStates().cend(); ++it) {
            if (it.key().object == key && it.key().privilege->name() == privilege)
                return it.value();
        }
        return 0;
    }

    QTreeWidgetItem *row(PrivsListWidget *list, const QString &name)
    {
        // Matched by the start because a row's text goes on with padding and the inheritance note,
        // and recursively because the rows lie under domain headings. If several rows begin with
        // the name, the first one counts.
        const QList<QTreeWidgetItem *> found = list->findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    bool logsIn(const QString &user, const QString &password)
    {
        return adminsteps::logsIn(dataSource(), user, password);
    }

    // The server's own record since the last mark, which shows what really arrived and not what
    // the window claims to have sent.
    QStringList sent() const { return log.since(); }

    MainWindow *window = nullptr;
    DatabaseView *view = nullptr;
    metatest::StatementLog log;
};

// Icons have no comparison of their own, so both are drawn at 16 pixels and compared as images.
bool sameImage(const QIcon &icon, const char *resource)
{
    return icon.pixmap(16).toImage() == QIcon(QString::fromLatin1(resource)).pixmap(16).toImage();
}

} // namespace users_e2e_detail

using namespace users_e2e_detail;

// Follows one clone from the dialog to the server and back: the statements sent, the copied
// privileges, a login with the new password, and the absence of that password in every text the
// console or the server keeps.
TEST_F(AdminUsers, CloneUserCopiesMembershipsAndPrivilegesAndShowsNoPassword)
{
    // ANNA may pass on every privilege DAVE holds.
    const QString dave = "(select ID from SYS.OXA_USER where NAME = 'DAVE')";
    elsewhere("grant update (NAME) on SALES.CUSTOMERS to ANNA with grant option");
    // Copies DAVE's rows to ANNA with PRIVSET taken twice, the second time as the grant option
    // set, so that all she gets she may pass on. Table and column rows (3 and 4) are left out; the
    // column privilege came with the grant above.
    elsewhere(
                            "insert into SYS.OXA_PRIVS select OBJECT_ID, OBJECT_ID2, (select ID from SYS.OXA_USER "
                            "where NAME = 'ANNA'), DOMAIN, PRIVSET, PRIVSET from SYS.OXA_PRIVS where USER_ID = " +
                                dave + " and DOMAIN not in (3, 4)");
    open("ANNA", annaSecret);
    // The dialog offers the classes already read into the metadata, so they must be there before
    // it is built.
    ASSERT_TRUE(waitFor([&] { return root()->secClasses(false)->childCount() > 0; }));
    // The quote inside has to be escaped in the create statement, and the tail "pw-7" can be
    // searched for on its own.
    const QString password = QStringLiteral("carol-\"pw-7");
    auto *source = dynamic_cast<DataItemWithMetadata *>(item("Users/DAVE"));
    ASSERT_NE(source, nullptr);
    DataItem *messages = QvApplication::instance()->messagesItem();
    // The messages item belongs to the application and may hold entries already, so only those
    // added after this count are searched for the clone.
    const int before = messages->childCount();
    {
        CloneUserDialog dialog(source, window, window);
        ASSERT_FALSE(dialog.refused()) << dialog.refusal().toStdString();
        EXPECT_EQ(dialog.schemaChoice()->currentText(), "STOCK");
        EXPECT_EQ(dialog.secClassChoice()->currentText(), "STANDARD");
        // Typed without quotes, so the user is created as CAROL.
        dialog.nameField()->setText("carol");
        dialog.passwordField()->setText(password);
        dialog.confirmField()->setText(password);
        qvctest::ModalAnswerer answerer;
        EXPECT_TRUE(dialog.cloneUser());
        // No message box may have appeared; if one did, the failure prints its title and text.
        EXPECT_EQ(answerer.seen().size(), 0) << answerer.seen().value(0).title.toStdString() << " "
                                             << answerer.seen().value(0).text.toStdString();
    }
    // Succeeds only if the password, quote included, reached the server exactly as typed.
    EXPECT_TRUE(logsIn("CAROL", password));
    const QStringList statements = sent();
    EXPECT_TRUE(statements.contains("create user \"CAROL\" password \"********\" sec_class \"STANDARD\" default schema "
                                    "\"STOCK\""))
        << statements.join('\n').toStdString();
    EXPECT_TRUE(statements.contains("alter group \"ANALYSTS\" add user \"CAROL\""));
    // The column privilege keeps its column list: a grant on the whole table would give CAROL more
    // than DAVE has.
    EXPECT_TRUE(statements.contains("grant update (\"NAME\") on table \"SALES\".\"CUSTOMERS\" to \"CAROL\""))
        << statements.join('\n').toStdString();

    ASSERT_GT(messages->childCount(), before);
    DataItem *cloned = nullptr;
    for (int i = before; i < messages->childCount(); ++i) {
        if (messages->child(i)->text() == "Cloned user DAVE to CAROL")
            cloned = messages->child(i);
    }
    ASSERT_NE(cloned, nullptr);
    const QStringList sourceRows = privilegeRows(cloned, "clone (DAVE) privileges");
    // Two empty lists would be equal as well, so the source must be shown to have rows first.
    EXPECT_FALSE(sourceRows.isEmpty());
    EXPECT_EQ(privilegeRows(cloned, "cloned (CAROL) privileges"), sourceRows);

    QStringList shownTexts;
    collectTexts(messages, &shownTexts);
    const QString everything = shownTexts.join('\n') + actionsLog() + statements.join('\n');
    EXPECT_FALSE(everything.contains(password));
    // Escaping doubles the quote, and a search for the password as typed would miss that form. The
    // part after the quote is the same in both.
    EXPECT_FALSE(everything.contains("pw-7"));
    // The Actions log masks the password without quotes, the server's log above with them.
    EXPECT_TRUE(actionsLog().contains("create user \"CAROL\" password ******** sec_class")) << actionsLog().toStdString();
}

// Checks which grants come out of complete sets and out of the system-wide domain. The rows are
// written straight into the privilege table, so no grant statement has to exist for preparing
// them.
TEST_F(AdminUsers, CloneGrantsTheShortcutsAndSplitsSystemWidePrivileges)
{
    // A user holding all of every domain that has a shortcut, some of the
    // system-wide privileges on either side of the split and schema-wide
    // ones with a rewritten text.
    elsewhere("create user HOLDER password \"holder-pw-1\"");
    elsewhere("grant all on SALES.ORDERS to HOLDER");
    const QString holder = "(select ID from SYS.OXA_USER where NAME = 'HOLDER')";
    const QString schema = "(select ID from SYS.OXA_SCHEMA where NAME = '%1')";
    const QString user = "(select ID from SYS.OXA_USER where NAME = '%1')";
    // Object, domain, privset and grantset. Only the ANALYSTS row has its whole privset in the
    // grantset, so only its statement ends in "with grant option". The domain 11 row mixes table
    // bits (1, 32, 64) with schema bits (31, 34, 35) and must be sent as two statements.
    const struct {
        QString object;
        int domain;
        qint64 privset, grantset;
    } held[] = {
        {"0", 1, 2047, 0},
        {schema.arg("SALES"), 2, 31, 0},
        {user.arg("DAVE"), 5, 196615, 0},
        {user.arg("ANALYSTS"), 6, 15, 15},
        {"1", 7, 7, 0},
        {"1", 9, 7, 0},
        {"1", 10, 7, 0},
        {"1", 13, 7, 0},
        {"0", 11, 1 | 32 | 64 | (qint64(1) << 31) | (qint64(1) << 34) | (qint64(1) << 35), 0},
        {schema.arg("STOCK"), 12, 1 | 32, 0},
    };
    for (const auto &each : held) {
        // The second object is -1 in each of these rows, as none of them is about a column.
        elsewhere("insert into SYS.OXA_PRIVS select " + each.object + ", -1, " + holder +
                                                  ", " + QString::number(each.domain) + ", " +
                                                  QString::number(each.privset) + ", " + QString::number(each.grantset));
    }
    open("sys", "sys");
    auto *source = dynamic_cast<DataItemWithMetadata *>(item("Users/HOLDER"));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(waitFor([&] { return root()->secClasses(false)->childCount() > 0; }));
    {
        CloneUserDialog dialog(source, window, window);
        ASSERT_FALSE(dialog.refused()) << dialog.refusal().toStdString();
        dialog.nameField()->setText("holder2");
        // No password was entered: the two empty fields match, and the clone goes through without
        // any message.
        qvctest::ModalAnswerer answerer;
        EXPECT_TRUE(dialog.cloneUser());
        for (const auto &seen : answerer.seen())
            ADD_FAILURE() << seen.title.toStdString() << ": " << seen.text.toStdString();
    }
    QStringList grants;
    for (const QString &line : sent()) {
        // Narrowed to the new user, because the grant that prepared HOLDER is in the same log.
        if (line.startsWith(QLatin1String("grant ")) && line.contains(QLatin1String("to \"HOLDER2\"")))
            grants << line;
    }
    // In the order of the source's rows, which the server chooses.
    grants.sort();
    // Domain 12 holds only 1 and 32 and is spelled out as "select,drop table", where the complete
    // sets use the short "all" forms.
    QStringList expected({
                          "grant all system privileges on system to \"HOLDER2\"",
                          "grant all schema privileges on schema \"SALES\" to \"HOLDER2\"",
                          "grant all privileges on user \"DAVE\" to \"HOLDER2\"",
                          "grant all privileges on group \"ANALYSTS\" to \"HOLDER2\" with grant option",
                          "grant all module privileges on module \"GEO\" to \"HOLDER2\"",
                          "grant all on connector \"FILES\" to \"HOLDER2\"",
                          "grant all on script environment \"PYTHON\" to \"HOLDER2\"",
                          "grant all table select any table,drop table,view on system to \"HOLDER2\"",
                          "grant all schema create table,view,set comment on system to \"HOLDER2\"",
                          "grant all table select,drop table on schema \"STOCK\" to \"HOLDER2\"",
                          "grant all on external script \"SALES\".\"SCORE\" to \"HOLDER2\"",
                          "grant all table privileges on table \"SALES\".\"ORDERS\" to \"HOLDER2\"",
                      });
    expected.sort();
    EXPECT_EQ(grants, expected) << grants.join('\n').toStdString();
}

// Walks the tree with the editor of DAVE open and checks that caption and rows follow the current
// entry, then that drops of the wrong kind change nothing.
TEST_F(AdminUsers, EditorShowsGroupsAndInheritedPrivilegesAndFollowsTheTree)
{
    elsewhere("grant select on SALES.ORDERS to ANALYSTS");
    open("sys", "sys");
    UserObjectView *shown = openView("Users/DAVE");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->tabText(0), "User");
    EXPECT_EQ(shown->tabText(1), "Privileges");
    EXPECT_EQ(shown->tabText(2), "User Privileges");
    UserWidget *editor = shown->editor();
    GroupsListWidget *groups = editor->groupsListWidget();
    ASSERT_EQ(groups->count(), 1);
    EXPECT_EQ(groups->item(0)->text(), "ANALYSTS");
    EXPECT_EQ(editor->defaultSchemaBox()->currentText(), "STOCK");
    EXPECT_EQ(editor->secClassBox()->currentText(), "STANDARD");
    // Filling the fields while loading must not count as a change by the user.
    EXPECT_FALSE(shown->saveChangesButton()->isEnabled());

    select("Schemas/SALES/Tables/ORDERS");
    EXPECT_EQ(editor->privilegesCaption()->text(), "Privileges on table <b>ORDERS</b>:");
    QTreeWidgetItem *inherited = row(editor->privsListWidget(), "Select");
    ASSERT_NE(inherited, nullptr);
    // The name is padded to 34 characters, 6 for "Select" and 28 spaces, before the tab and the
    // note on the group it comes from.
    EXPECT_EQ(inherited->text(0), "Select" + QString(28, ' ') + "\t(inherited from ANALYSTS)");
    // An inherited row is disabled, since the privilege belongs to the group and cannot be taken
    // away here.
    EXPECT_FALSE(inherited->flags() & Qt::ItemIsEnabled);

    select("Schemas/SALES");
    EXPECT_EQ(editor->privilegesCaption()->text(), "Privileges on schema <b>SALES</b>:");
    PrivsListWidget *privileges = editor->privsListWidget();
    // A schema shows two domains at once: the privileges on the schema itself and those that hold
    // for all objects in it.
    ASSERT_EQ(privileges->topLevelItemCount(), 2);
    EXPECT_EQ(privileges->topLevelItem(0)->text(0), "Schema");
    EXPECT_EQ(privileges->topLevelItem(1)->text(0), "Schema Wide");
    QStringList schemaRows;
    for (int i = 0; i < privileges->topLevelItem(0)->childCount(); ++i)
        schemaRows << privileges->topLevelItem(0)->child(i)->text(0);
    EXPECT_EQ(schemaRows, QStringList({"Create Table", "Create View"}));

    select("");
    EXPECT_EQ(editor->privilegesCaption()->text(), "Privileges on <b>System</b>:");
    // A folder has no privileges: the caption stays.
    select("Schemas");
    EXPECT_EQ(editor->privilegesCaption()->text(), "Privileges on <b>System</b>:");

    // Only group entries go into "Groups".
    EXPECT_FALSE(drag({"Users/ANNA"}, groups, Qt::MoveAction));
    // One entry that is not a group refuses the whole drag; ANALYSTS is not taken on its own.
    EXPECT_FALSE(drag({"Groups/ANALYSTS", "Users/ANNA"}, groups, Qt::MoveAction));
    EXPECT_EQ(groups->count(), 1);
    EXPECT_FALSE(shown->saveChangesButton()->isEnabled());

    // A group: its own tab name, no schema or class.
    UserObjectView *group = openView("Groups/ANALYSTS");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->tabText(0), "Group");
    EXPECT_FALSE(group->editor()->defaultSchemaBox()->isVisible());
    // The box is not just hidden but also left without entries.
    EXPECT_EQ(group->editor()->defaultSchemaBox()->count(), 0);
}

// Steps one privilege through its states and then checks what the save would send. In a state
// word, 1 and 2 are the privilege and its grant option as they stand now, while 4 and 8 together
// keep what was loaded. Delete is loaded as 15, loses the option as 13 and is removed as 12.
TEST_F(AdminUsers, DropsKeysAndTheStateWords)
{
    elsewhere("grant delete, select on STOCK.ITEMS to DAVE with grant option");
    elsewhere("grant update on STOCK.ITEMS to DAVE");
    open("sys", "sys");
    UserObjectView *shown = openView("Users/DAVE");
    ASSERT_NE(shown, nullptr);
    UserWidget *editor = shown->editor();
    PrivsListWidget *list = editor->privsListWidget();
    // Nothing shown yet: every drag is refused.
    EXPECT_FALSE(drag({"Privileges/Table/Insert"}, list, Qt::MoveAction));
    select("Schemas/STOCK/Tables/ITEMS");
    const int items = item("Schemas/STOCK/Tables/ITEMS")->id();
    // Table domain, the table's id and -1 for no column, the key under which the editor files
    // these privileges.
    const ObjectKey itemsKey(3, items, -1);
    ASSERT_EQ(ownWord(editor, itemsKey, "Delete"), 15);

    // Selects the row and presses the key; always done.
    auto press = [&](const QString &name, int code) {
        list->clearSelection();
        if (QTreeWidgetItem *found = row(list, name))
            found->setSelected(true);
        key(list, code);
        return true;
    };
    // The steps depend on their order, each starting from the word the one before it left. In the
    // last step the result is inverted: it passes when the list of a table refuses a schema
    // privilege.
    const struct {
        const char *step;
        std::function<bool()> act;
        const char *privilege;
        int word;
        const char *icon; // null: no row
    } cases[] = {
        {"drop with move", [&] { return drag({"Privileges/Table/Insert"}, list, Qt::MoveAction); }, "Insert", 1,
         ":/images/spacer16.png"},
        {"drop again with copy", [&] { return drag({"Privileges/Table/Insert"}, list, Qt::CopyAction); }, "Insert", 3,
         ":/images/grant16.png"},
        {"minus on a new row", [&] { return press("Insert", Qt::Key_Minus); }, "Insert", 1,
         ":/images/spacer16.png"},
        {"delete a new row", [&] { return press("Insert", Qt::Key_Delete); }, "Insert", 0, nullptr},
        {"minus on a loaded row", [&] { return press("Delete", Qt::Key_Minus); }, "Delete", 13,
         ":/images/spacer16.png"},
        {"plus on it", [&] { return press("Delete", Qt::Key_Plus); }, "Delete", 15,
         ":/images/grant16.png"},
        {"backspace on a loaded row", [&] { return press("Delete", Qt::Key_Backspace); }, "Delete",
         12, nullptr},
        {"a privilege of another domain", [&] { return !drag({"Privileges/Schema/Create Table"}, list, Qt::MoveAction); },
         "Create Table", 0, nullptr},
    };
    for (const auto &each : cases) {
        EXPECT_TRUE(each.act()) << each.step;
        // A new privilege that is deleted goes back to 0 and leaves no trace, but a loaded one
        // keeps 12 although its row is gone. That remainder is what later produces the revoke.
        EXPECT_EQ(ownWord(editor, itemsKey, each.privilege), each.word) << each.step;
        QTreeWidgetItem *found = row(list, each.privilege);
        if (!each.icon) {
            EXPECT_EQ(found, nullptr) << each.step;
            continue;
        }
        ASSERT_NE(found, nullptr) << each.step;
        EXPECT_TRUE(sameImage(found->icon(0), each.icon)) << each.step;
    }
    EXPECT_TRUE(shown->saveChangesButton()->isEnabled());

    // The decision table: loaded rows whose grant option goes and comes,
    // and privileges of the system's two domains with their scope words.
    press("Update", Qt::Key_Plus);
    // Select was loaded with its grant option, so this takes away only the option and leaves the
    // privilege. Update above goes the other way.
    press("Select", Qt::Key_Minus);
    // Moving to another entry must not lose the changes made on ITEMS; they are expected among the
    // pending ones below.
    select("");
    // The system entry takes privileges of both its domains in one drop. The two View entries
    // differ only in the scope in parentheses, which decides between "all schema" and "all table".
    ASSERT_TRUE(drag({"Privileges/System Wide/Create Table", "Privileges/System Wide/View (schema)",
                      "Privileges/System Wide/View (table)", "Privileges/System/Lock System"},
                     list, Qt::MoveAction));
    // Description and statement of each change. For the system there is no object name, so the
    // description ends in a blank. Insert is missing because it was added and deleted again.
    const QList<QPair<QString, QString>> expected{
        {"adding privilege Lock System on ", "grant lock system on system to \"DAVE\""},
        {"removing privilege Delete on STOCK.ITEMS", "revoke delete on table \"STOCK\".\"ITEMS\" from \"DAVE\""},
        {"adding grant option Update on STOCK.ITEMS",
         "grant update on table \"STOCK\".\"ITEMS\" to \"DAVE\" with grant option"},
        {"removing grant option Select on STOCK.ITEMS",
         "revoke grant option for select on table \"STOCK\".\"ITEMS\" from \"DAVE\""},
        {"adding privilege Create Table on ", "grant all schema create table on system to \"DAVE\""},
        {"adding privilege View (schema) on ", "grant all schema view on system to \"DAVE\""},
        {"adding privilege View (table) on ", "grant all table view on system to \"DAVE\""},
    };
    QList<QPair<QString, QString>> pending = editor->pendingChanges();
    // Map order puts equal keys by item address: compare as sets.
    std::sort(pending.begin(), pending.end());
    QList<QPair<QString, QString>> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(pending, sorted);
}

// Columns have entries of their own in the tree, so a column privilege has to appear on its column
// and nowhere else, and revoking it must spare the other column.
TEST_F(AdminUsers, ColumnPrivilegesShowOnTheirColumnRevokeItAndCloneWithIt)
{
    // The fixture grants DAVE update on NAME (column 1); select on REGION
    // (column 2) besides.
    elsewhere("grant select (REGION) on SALES.CUSTOMERS to DAVE");
    open("sys", "sys");
    UserObjectView *shown = openView("Users/DAVE");
    ASSERT_NE(shown, nullptr);
    UserWidget *editor = shown->editor();
    PrivsListWidget *list = editor->privsListWidget();
    const struct {
        const char *column;
        const char *update;
        // A null pointer stands for a row that must not be there.
        const char *select;
    } shownOn[] = {{"ID", nullptr, nullptr}, {"NAME", "Update", nullptr}, {"REGION", nullptr, "Select"}};
    for (const auto &each : shownOn) {
        select(QStringLiteral("Schemas/SALES/Tables/CUSTOMERS/") + each.column);
        EXPECT_EQ(editor->privilegesCaption()->text(), QStringLiteral("Privileges on column <b>%1</b>:").arg(each.column));
        EXPECT_EQ(row(list, "Update") != nullptr, each.update != nullptr) << each.column;
        EXPECT_EQ(row(list, "Select") != nullptr, each.select != nullptr) << each.column;
    }

    // "User Privileges" names a column privilege's column by its number.
    shown->setCurrentIndex(2);
    auto *all = qobject_cast<UserAllPrivilegesTabWidget *>(shown->widget(2));
    ASSERT_NE(all, nullptr);
    // Returns an empty text while the row is missing, so the same lambda serves for waiting and
    // for comparing.
    auto privilegesOf = [&](const QString &key) {
        for (int i = 0; i < all->displayRows()->childCount(); ++i) {
            if (all->displayRows()->child(i)->valueString(0) == key)
                return all->displayRows()->child(i)->valueString(1);
        }
        return QString();
    };
    ASSERT_TRUE(waitFor([&] { return !privilegesOf("Column:SALES.CUSTOMERS column=1").isEmpty(); }));
    EXPECT_EQ(privilegesOf("Column:SALES.CUSTOMERS column=1"), "Update");
    EXPECT_EQ(privilegesOf("Column:SALES.CUSTOMERS column=2"), "Select");

    // A clone holds both.
    const QString columnRows = "select p.OBJECT_ID2, p.PRIVSET from sys.oxa_allprivs p, sys.oxa_alluser u where "
                               "p.DOMAIN = 4 and p.USER_ID = u.ID and u.NAME = '%1' order by 1";
    {
        // The clone dialog takes its classes from the metadata, so they have to be read by now.
        ASSERT_TRUE(waitFor([&] { return root()->secClasses(false)->childCount() > 0; }));
        CloneUserDialog dialog(dynamic_cast<DataItemWithMetadata *>(item("Users/DAVE")), window, window);
        ASSERT_FALSE(dialog.refused()) << dialog.refusal().toStdString();
        dialog.nameField()->setText("dave_two");
        dialog.passwordField()->setText("dave-two-secret");
        dialog.confirmField()->setText("dave-two-secret");
        qvctest::ModalAnswerer answerer;
        EXPECT_TRUE(dialog.cloneUser());
        for (const auto &seen : answerer.seen())
            ADD_FAILURE() << seen.title.toStdString() << ": " << seen.text.toStdString();
    }
    // Column 1 has update (4) and column 2 has select (1), the same as for DAVE.
    EXPECT_EQ(rows(columnRows.arg("DAVE_TWO")), QStringList({"1|4", "2|1"}));

    // Delete on NAME's row revokes NAME's privilege, and only it.
    shown->setCurrentIndex(0);
    // The list shows the privileges of the current entry only, so the column must be current
    // before its row can be selected.
    select("Schemas/SALES/Tables/CUSTOMERS/NAME");
    list->clearSelection();
    ASSERT_NE(row(list, "Update"), nullptr);
    row(list, "Update")->setSelected(true);
    key(list, Qt::Key_Delete);
    ASSERT_TRUE(shown->saveChangesButton()->isEnabled());
    log.setMark();
    shown->saveChangesButton()->click();
    const QString revoke = "revoke update (\"NAME\")  on \"SALES\".\"CUSTOMERS\" from \"DAVE\"";
    // Waits for the statement in the log and also for the reading that follows it; checking after
    // the first alone could still meet the old rows.
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains(revoke) && !editor->isLoading(); }, 15000))
        << sent().join('\n').toStdString();
    // The row of column 1 is gone and that of column 2 is untouched.
    EXPECT_EQ(rows(columnRows.arg("DAVE")), QStringList({"2|1"}));
    select("Schemas/SALES/Tables/CUSTOMERS/NAME");
    EXPECT_EQ(row(list, "Update"), nullptr);
    // Gives back the fixture's privilege on NAME, and the next line takes away the one on REGION,
    // because later tests read DAVE on the same server.
    elsewhere("grant update (NAME) on SALES.CUSTOMERS to DAVE");
    elsewhere("revoke select (REGION) on SALES.CUSTOMERS from DAVE");
}

// Changes the schema, the class, the groups and a privilege in one go, and expects one statement
// for each in a fixed order whatever the order of the clicks.
TEST_F(AdminUsers, SaveSendsOneOrderedBatchAndReloads)
{
    elsewhere("create group AUDITORS");
    open("sys", "sys");
    UserObjectView *shown = openView("Users/DAVE");
    ASSERT_NE(shown, nullptr);
    UserWidget *editor = shown->editor();
    editor->defaultSchemaBox()->setCurrentIndex(editor->defaultSchemaBox()->findText("SALES"));
    editor->secClassBox()->setCurrentIndex(editor->secClassBox()->findText("STRICT"));
    ASSERT_TRUE(drag({"Groups/AUDITORS"}, editor->groupsListWidget(), Qt::MoveAction));
    // AUDITORS sorts behind ANALYSTS, so row 0 is still the old group. The check of its text
    // guards the Delete that follows.
    editor->groupsListWidget()->clearSelection();
    editor->groupsListWidget()->item(0)->setSelected(true);
    ASSERT_EQ(editor->groupsListWidget()->item(0)->text(), "ANALYSTS");
    key(editor->groupsListWidget(), Qt::Key_Delete);
    select("Schemas/SALES/Tables/CUSTOMERS");
    ASSERT_TRUE(drag({"Privileges/Table/Select"}, editor->privsListWidget(), Qt::MoveAction));
    row(editor->privsListWidget(), "Select")->setSelected(true);
    // The plus is applied before the save, so adding the privilege and its grant option goes out
    // as a single grant.
    key(editor->privsListWidget(), Qt::Key_Plus);
    ASSERT_TRUE(shown->saveChangesButton()->isEnabled());
    log.setMark();
    shown->saveChangesButton()->click();
    // Off at once, before the answers are in, so that a second click cannot send the batch again.
    EXPECT_FALSE(shown->saveChangesButton()->isEnabled());
    const QString last = "grant select on table \"SALES\".\"CUSTOMERS\" to \"DAVE\" with grant option";
    ASSERT_TRUE(waitFor([&] { return actionsLog().contains(last) && !editor->isLoading(); }, 15000));
    QStringList batch;
    // The window's own reads run among the changes and are left out. What remains shows the order:
    // schema, class, groups joined, groups left, privileges.
    for (const QString &line : sent()) {
        if (!line.startsWith(QLatin1String("select")) && !line.startsWith(QLatin1String("explain")))
            batch << line;
    }
    EXPECT_EQ(batch, QStringList({"alter user \"DAVE\" set default schema \"SALES\"",
                                  "alter user \"DAVE\" set sec_class \"STRICT\"",
                                  "alter group \"AUDITORS\" add user \"DAVE\"",
                                  "alter group \"ANALYSTS\" drop user \"DAVE\"",
                                  "grant select on table \"SALES\".\"CUSTOMERS\" to \"DAVE\" with grant option"}));
    for (const QString &statement : batch)
        EXPECT_TRUE(actionsLog().contains(statement)) << statement.toStdString();
    const QString customers = QString::number(item("Schemas/SALES/Tables/CUSTOMERS")->id());
    // Reads the privilege table itself: 1 is the select bit, and it must be in both the privilege
    // set and the grant option set.
    EXPECT_EQ(rows("select PRIVSET, GRANTSET from sys.oxa_allprivs where DOMAIN = 3 and OBJECT_ID = " + customers +
                   " and USER_ID = " + QString::number(item("Users/DAVE")->id())),
              QStringList({"1|1"}));
    // The re-load shows the server's state; a second save sends nothing.
    ASSERT_EQ(editor->groupsListWidget()->count(), 1);
    EXPECT_EQ(editor->groupsListWidget()->item(0)->text(), "AUDITORS");
    EXPECT_EQ(editor->defaultSchemaBox()->currentText(), "SALES");
    // After the reload the loaded state and the shown state agree, so nothing is left to send.
    EXPECT_TRUE(editor->pendingChanges().isEmpty());
}

// One statement of the save fails and another succeeds. The failure must be shown once, and the
// editor must end up with what the server holds, not with what was asked for.
TEST_F(AdminUsers, ARefusedStatementIsReportedOnceAndTheModelKeepsTheServerState)
{
    elsewhere("create group VANISHING");
    open("sys", "sys");
    UserObjectView *shown = openView("Users/ANNA");
    ASSERT_NE(shown, nullptr);
    UserWidget *editor = shown->editor();
    ASSERT_TRUE(drag({"Groups/VANISHING"}, editor->groupsListWidget(), Qt::MoveAction));
    editor->secClassBox()->setCurrentIndex(editor->secClassBox()->findText("STANDARD"));
    // Has to come after the drag, which needs the group in the tree, and before the save, which
    // then names a group the server no longer has.
    elsewhere("drop group VANISHING");
    qvctest::ModalAnswerer answerer;
    // Scripted before the click, since the message box waits for an answer once it is open.
    answerer.press(QMessageBox::Ok);
    shown->saveChangesButton()->click();
    ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }, 15000));
    ASSERT_TRUE(waitFor([&] { return !editor->isLoading(); }));
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Errors saving user changes.");
    EXPECT_TRUE(answerer.seen()[0].text.startsWith("Error adding user to group vanishing\n"))
        << answerer.seen()[0].text.toStdString();
    // The change of class was made and is logged, while the refused statement must not appear in
    // the log of actions done.
    EXPECT_TRUE(actionsLog().contains("alter user \"ANNA\" set sec_class \"STANDARD\""));
    EXPECT_FALSE(actionsLog().contains("VANISHING"));
    QStringList listed;
    for (int i = 0; i < editor->groupsListWidget()->count(); ++i)
        listed << editor->groupsListWidget()->item(i)->text();
    // The dropped-in group was shown in the list until the reload took it out again.
    EXPECT_EQ(listed, QStringList({"ANALYSTS"}));
    EXPECT_EQ(editor->secClassBox()->currentText(), "STANDARD");
}

// A group is cloned by creating it and adding each member of the source.
TEST_F(AdminUsers, CloneGroupAddsItsMembers)
{
    open("sys", "sys");
    auto *source = dynamic_cast<DataItemWithMetadata *>(item("Groups/ANALYSTS"));
    ASSERT_NE(source, nullptr);
    {
        CloneGroupDialog dialog(source, window, window);
        EXPECT_EQ(dialog.windowTitle(), "Clone Group");
        // The quotes keep the case and the blank, so the group is not folded to upper case.
        dialog.nameField()->setText("\"Analysts Two\"");
        qvctest::ModalAnswerer answerer;
        EXPECT_TRUE(dialog.cloneGroup());
        EXPECT_EQ(answerer.seen().size(), 0);
    }
    const QStringList statements = sent();
    EXPECT_TRUE(statements.contains("create group \"Analysts Two\""));
    EXPECT_TRUE(statements.contains("alter group \"Analysts Two\" add user \"ANNA\""));
    auto members = [&](const QString &group) {
        // Users and groups are both in sys.oxa_alluser, so it is joined twice: G finds the group
        // by its name, U gives the names of the members.
        return rows("select U.NAME from sys.oxa_group_members M, sys.oxa_alluser U, sys.oxa_alluser G where "
                    "M.USER_ID = U.ID and M.GROUP_ID = G.ID and G.NAME = '" + group + "' order by U.NAME");
    };
    // Keeps the comparison below from passing on two empty lists.
    EXPECT_FALSE(members("ANALYSTS").isEmpty());
    EXPECT_EQ(members("Analysts Two"), members("ANALYSTS"));
}

// Reaches the clone dialog the way a user does, through the context menu, once with a user that
// can be cloned and once with one that cannot.
TEST_F(AdminUsers, TheTreeMenuClonesAUserAndRefusesOneWithoutItsSchema)
{
    elsewhere("create user FRANK password \"frank-pw-1\" schema FRANKS");
    // FRANK's default schema now refers to nothing, which is what makes the dialog refuse him.
    elsewhere("drop schema FRANKS");
    open("sys", "sys");
    ASSERT_TRUE(waitFor([&] { return root()->secClasses(false)->childCount() > 0; }));
    // ANNA's class asks for a long password of letters and digits in both cases.
    const QString password = QStringLiteral("Erin-Password-22");
    auto cloneFromMenu = [&](const QString &path) {
        DataItem *user = item(path);
        ASSERT_NE(user, nullptr) << path.toStdString();
        // The actions have to be set up for this item before one of them is triggered, otherwise
        // the trigger would not act on it.
        view->contextActionsForObject(user);
        view->contextAction(13)->trigger();
    };
    {
        qvctest::ModalAnswerer answerer;
        answerer.act([&](QWidget *shown) {
            auto *dialog = qobject_cast<CloneUserDialog *>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->nameField()->setText("erin");
            dialog->passwordField()->setText(password);
            dialog->confirmField()->setText(password);
            // The click is put off until the event loop runs again, so the callback has returned
            // before the clone starts.
            QTimer::singleShot(0, dialog->ok(), &QPushButton::click);
        });
        cloneFromMenu("Users/ANNA");
        // Everything the answerer was given to do has to be used up, which shows that the dialog
        // did open.
        ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }));
        ASSERT_EQ(answerer.seen().size(), 1)
            << answerer.seen().last().title.toStdString() << answerer.seen().last().text.toStdString();
        EXPECT_EQ(answerer.seen()[0].title, "Clone User");
    }
    EXPECT_TRUE(logsIn("ERIN", password));
    // The new user must appear in the tree without the connection being opened again.
    EXPECT_TRUE(waitFor([&] { return entry("Users/ERIN") != nullptr; }));
    {
        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Ok);
        cloneFromMenu("Users/FRANK");
        ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }));
        ASSERT_EQ(answerer.seen().size(), 1);
        // The message box has the same title as the dialog, so it is the text checked next that
        // tells the refusal from an opened dialog.
        EXPECT_EQ(answerer.seen()[0].title, "Clone User");
        EXPECT_EQ(answerer.seen()[0].text, "Cannot clone user 'FRANK': its default schema was not found.");
    }
}
