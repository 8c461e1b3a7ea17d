// Administration: the object tree's user, group, system and table menus of
// a connected main window, every dialog of the administration actions, the
// security class view with a field in red, the login restrictions with the
// fixture's rows, the user and group views beside the object tree and the
// clone dialogs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/admin/qvc_admin.h"
#include "qtapps/qvconsole/admin/qvc_changepassworddialog.h"
#include "qtapps/qvconsole/admin/qvc_clonegroupdialog.h"
#include "qtapps/qvconsole/admin/qvc_cloneuserdialog.h"
#include "qtapps/qvconsole/admin/qvc_loginrestrictdialog.h"
#include "qtapps/qvconsole/admin/qvc_newqueuedialog.h"
#include "qtapps/qvconsole/admin/qvc_newschemadialog.h"
#include "qtapps/qvconsole/admin/qvc_newuserdialog.h"
#include "qtapps/qvconsole/admin/qvc_secclassobjectview.h"
#include "qtapps/qvconsole/admin/qvc_setschemadialog.h"
#include "qtapps/qvconsole/admin/qvc_userobjectview.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

using qvcshots::expandChild;
using qvcshots::waitUntil;

// One server and window for the scenes of this file.
struct Connected
{
    // Holds the server and its metadata root; the scenes test root for null before they rely on
    // it.
    qvcshots::FixtureServer fixture;
    MainWindow *window = nullptr;
};

Connected *connected()
{
    // Made on the first call and kept until the process ends, so scenes that share it also share
    // what earlier ones loaded or expanded in the tree.
    static Connected *made = nullptr;
    if (!made) {
        made = new Connected;
        made->window = made->fixture.startWindow();
    }
    return made;
}

// The context menu of the tree entry at path, closed once it is up and
// kept as a plain widget of the scene.
QWidget *menuOf(Connected *at, const QStringList &path, QWidget *scene)
{
    DatabaseView *view = at->window->databaseView();
    DataItemTree *tree = view->objectTree(at->fixture.database);
    // An empty path leaves entry at the top-level item, which is how the System menu is asked for.
    // A part that is not found turns entry into null, and the null is carried through the
    // remaining parts.
    QTreeWidgetItem *entry = tree ? tree->topLevelItem(0) : nullptr;
    for (const QString &part : path)
        entry = entry ? expandChild(entry, part) : nullptr;
    if (!entry)
        return new QLabel(QStringLiteral("missing: ") + path.join(QLatin1Char('/')), scene);
    // Leaves the entry as the only one selected, so that the menu is not made for a selection left
    // by an earlier call.
    tree->clearSelection();
    entry->setSelected(true);
    // Scrolling comes before the rectangle is read: the rectangle is in viewport coordinates and
    // depends on the scroll position.
    tree->scrollToItem(entry);
    const QRect place = tree->visualItemRect(entry);
    // The event goes to the viewport, where a real right click would arrive, with the entry's
    // centre both in viewport and in screen coordinates.
    QMenu *shown = qvcshots::menuOpenedBy([&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, place.center(), tree->viewport()->mapToGlobal(place.center()));
        QApplication::sendEvent(tree->viewport(), &event);
    });
    if (!shown)
        return new QLabel(QStringLiteral("no menu: ") + path.join(QLatin1Char('/')), scene);
    // The menu's entries as a picture: the menu itself is the view's.
    auto *copy = new QMenu(scene);
    // Only icon, text and enabled state are taken over, so an entry that opens a submenu appears
    // in the copy as a plain one.
    for (QAction *action : shown->actions()) {
        if (action->isSeparator())
            copy->addSeparator();
        else
            copy->addAction(action->icon(), action->text())->setEnabled(action->isEnabled());
    }
    // A QMenu is a popup window by default; as a plain widget it can sit in the column's layout.
    // Changing the flags hides a widget, hence show() afterwards.
    copy->setWindowFlags(Qt::Widget);
    copy->show();
    return copy;
}

// The widgets are made inside the function and not at namespace scope, because Qt needs its
// application object before the first widget.
qvcshots::Scene menus("admin_object_menus", [] {
    Connected *at = connected();
    auto *scene = new QWidget;
    auto *layout = new QHBoxLayout(scene);
    const QList<QPair<QString, QStringList>> paths{
        {QStringLiteral("User DAVE"), {QStringLiteral("Users"), QStringLiteral("DAVE")}},
        {QStringLiteral("Group ANALYSTS"), {QStringLiteral("Groups"), QStringLiteral("ANALYSTS")}},
        {QStringLiteral("System"), {}},
        {QStringLiteral("Table SALES.ORDERS"),
         {QStringLiteral("Schemas"), QStringLiteral("SALES"), QStringLiteral("Tables"), QStringLiteral("ORDERS")}},
    };
    // The four menus are opened one after another on the same tree; the stretch keeps each copy at
    // the top of its column.
    for (const auto &[title, path] : paths) {
        auto *column = new QVBoxLayout;
        column->addWidget(new QLabel(title, scene));
        column->addWidget(menuOf(at, path, scene));
        column->addStretch(1);
        layout->addLayout(column);
    }
    scene->resize(1100, 340);
    return scene;
});

qvcshots::Scene changePassword("admin_change_password_dialog", [] {
    auto *dialog = new ChangePasswordDialog(false, nullptr);
    // Fills the dialog's line edits alike, found by type, so the scene does not depend on their
    // names or number.
    const QList<QLineEdit *> edits = dialog->findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits)
        edit->setText(QStringLiteral("secret"));
    return dialog;
});

qvcshots::Scene setSchema("admin_set_schema_dialog", [] {
    Connected *at = connected();
    Metadata *root = at->fixture.root;
    DataItem *anna = root ? root->users()->userByName(QStringLiteral("ANNA")) : nullptr;
    auto *dialog = new SetSchemaDialog(at->fixture.database, anna, nullptr);
    // The picture is held back until the combo shows ANNA's schema, not merely until the dialog
    // exists.
    waitUntil([&] { return dialog->combo()->currentText() == QLatin1String("SALES"); });
    return dialog;
});

qvcshots::Scene setSecClass("admin_set_sec_class_dialog", [] {
    Connected *at = connected();
    Metadata *root = at->fixture.root;
    // The classes are loaded into the metadata first, then the dialog is built and waited for
    // until its combo shows STRICT.
    if (root)
        waitUntil([&] { return root->secClasses(false)->childCount() > 0; });
    DataItem *anna = root ? root->users()->userByName(QStringLiteral("ANNA")) : nullptr;
    auto *dialog = new SetSecClassDialog(at->fixture.database, anna, nullptr);
    waitUntil([&] { return dialog->combo()->currentText() == QLatin1String("STRICT"); });
    return dialog;
});

qvcshots::Scene newUser("admin_new_user_dialog", [] {
    auto *dialog = new NewUserDialog(nullptr);
    // Schemas and classes are handed in as fixed lists, so this dialog needs no server.
    dialog->setSchemas({QStringLiteral("SALES"), QStringLiteral("STOCK")});
    dialog->setSecClasses({QStringLiteral("DEFAULT"), QStringLiteral("STANDARD"), QStringLiteral("STRICT")});
    // Takes the first line edit in child order; a field added before it in the dialog would get
    // the name instead.
    dialog->findChildren<QLineEdit *>().at(0)->setText(QStringLiteral("carl"));
    return dialog;
});

// This and the four scenes after it show dialogs as they open, without a server and with nothing
// filled in.
qvcshots::Scene newGroup("admin_new_group_dialog", [] { return new NewGroupDialog(nullptr); });
qvcshots::Scene newSchema("admin_new_schema_dialog", [] { return new NewSchemaDialog(nullptr); });
qvcshots::Scene newTable("admin_new_table_dialog", [] { return new NewTableDialog(nullptr); });
qvcshots::Scene newQueue("admin_new_queue_dialog", [] { return new NewQueueDialog(nullptr, nullptr); });
qvcshots::Scene newSecClass("admin_new_sec_class_dialog", [] { return new SecClassDialog(nullptr, {}); });

qvcshots::Scene restrictionEdit("admin_login_restriction_dialog", [] {
    return new LoginRestrictEditDialog({QStringLiteral("ANNA"), QStringLiteral("DAVE")},
                                       {QStringLiteral("DEFAULT"), QStringLiteral("STANDARD")}, nullptr);
});

qvcshots::Scene secClassView("admin_sec_class_view", [] {
    Connected *at = connected();
    Metadata *root = at->fixture.root;
    SecClass *strict = nullptr;
    if (root) {
        SecClasses *classes = root->secClasses(false);
        // The lookup by name is repeated until the class has arrived; if it never does, strict
        // stays null and an empty widget takes the view's place.
        waitUntil([&] { return classes->secClassByName(QStringLiteral("STRICT")) != nullptr; });
        strict = classes->secClassByName(QStringLiteral("STRICT"));
    }
    if (!strict)
        return new QWidget;
    auto *view = new SecClassObjectView(strict);
    // The value typed here is what brings the field in red into the picture; it is only put into
    // the editor and not saved by the scene.
    view->editor()->field(QStringLiteral("Minimum Length:"))->setText(QStringLiteral("33"));
    view->resize(760, 360);
    // The cast gives both returns of the lambda the same type, without which its return type could
    // not be deduced.
    return static_cast<QWidget *>(view);
});

qvcshots::Scene loginRestrictions("admin_login_restrictions", [] {
    Connected *at = connected();
    if (!at->fixture.root)
        return new QWidget;
    auto *dialog = new LoginRestrictDialog(at->fixture.root, at->fixture.database->executor(), nullptr);
    // Waits for both the rows and the check box, as either alone would allow a half-loaded
    // picture. Column widths are fitted afterwards, when there is content to measure.
    waitUntil([&] { return dialog->table()->rowCount() > 0 && dialog->enabledBox()->isEnabled(); });
    dialog->table()->resizeColumnsToContents();
    return static_cast<QWidget *>(dialog);
});

// The user's or group's view in the window's object view area, the object
// tree's current entry at objectPath; the window is the scene.
QWidget *userViewScene(const QStringList &entryPath, const QStringList &objectPath, int tab,
                       const QStringList &setUp = {})
{
    registerAdmin();
    // The scene takes the window: a server and window of its own.
    auto *at = new Connected;
    at->window = at->fixture.startWindow();
    if (!at->fixture.root)
        return at->window;
    // Runs before the view is opened, so that the view loads privileges with these grants in
    // place. The result of execute() belongs to the caller and is deleted unread.
    for (const QString &statement : setUp)
        delete at->fixture.database->executor()->processor()->execute(statement, nullptr, 0, nullptr, -1);
    DatabaseView *view = at->window->databaseView();
    DataItemTree *tree = view->objectTree(at->fixture.database);
    // The same walk as in menuOf(): an empty path gives the top-level entry, a missing part gives
    // null.
    auto find = [&](const QStringList &path) {
        QTreeWidgetItem *entry = tree ? tree->topLevelItem(0) : nullptr;
        for (const QString &part : path)
            entry = entry ? expandChild(entry, part) : nullptr;
        return static_cast<DataItemTreeItem *>(entry);
    };
    DataItemTreeItem *entry = find(entryPath);
    if (!entry || !entry->dataItem())
        return new QLabel(QStringLiteral("missing: ") + entryPath.join(QLatin1Char('/')));
    tree->setCurrentItem(entry);
    view->displayDataItem(entry->dataItem(), at->fixture.root, tree, 0, true, false);
    // Null when the area shows another kind of view; the window is then returned without a tab
    // chosen.
    auto *shown = qobject_cast<UserObjectView *>(view->objectViewStack()->currentWidget());
    if (shown) {
        waitUntil([&] { return !shown->editor()->isLoading(); });
        // The object becomes current only after the editor has loaded, so the view has its
        // privileges when the tree's current entry changes.
        if (DataItemTreeItem *object = find(objectPath)) {
            tree->setCurrentItem(object);
            tree->scrollToItem(object);
        }
        shown->setCurrentIndex(tab);
        // The condition is never true, so this is a plain wait that gives the later tabs time to
        // fill; the first tab was already covered by isLoading().
        if (tab > 0)
            waitUntil([] { return false; }, 1500);
    }
    at->window->resize(1280, 760);
    return at->window;
}

qvcshots::Scene userView("admin_user_view", [] {
    // Privileges of DAVE's group beside his own, so that inherited rows and
    // one with grant option show.
    return userViewScene({QStringLiteral("Users"), QStringLiteral("DAVE")},
                         {QStringLiteral("Schemas"), QStringLiteral("SALES"), QStringLiteral("Tables"),
                          QStringLiteral("CUSTOMERS")},
                         0,
                         {QStringLiteral("grant select, insert on SALES.CUSTOMERS to ANALYSTS"),
                          QStringLiteral("grant delete on SALES.CUSTOMERS to DAVE with grant option"),
                          QStringLiteral("grant update on SALES.CUSTOMERS to DAVE")});
});

// Passes no statements: the column privilege shown comes with the fixture, and the path goes one
// level deeper, to the column NAME.
qvcshots::Scene userViewColumn("admin_user_view_column", [] {
    // DAVE's update on the second column of SALES.CUSTOMERS shows on it.
    return userViewScene({QStringLiteral("Users"), QStringLiteral("DAVE")},
                         {QStringLiteral("Schemas"), QStringLiteral("SALES"), QStringLiteral("Tables"),
                          QStringLiteral("CUSTOMERS"), QStringLiteral("NAME")},
                         0);
});

// With an empty object path the tree's current entry moves to the top-level one before tab 1 is
// chosen.
qvcshots::Scene userPrivilegesTab("admin_user_view_privileges", [] {
    return userViewScene({QStringLiteral("Users"), QStringLiteral("DAVE")}, {}, 1);
});

qvcshots::Scene userAllPrivilegesTab("admin_user_view_user_privileges", [] {
    return userViewScene({QStringLiteral("Users"), QStringLiteral("DAVE")}, {}, 2);
});

// The grant is made to the group itself, with grant option, on the same table that becomes current
// in the tree.
qvcshots::Scene groupView("admin_group_view", [] {
    return userViewScene({QStringLiteral("Groups"), QStringLiteral("ANALYSTS")},
                         {QStringLiteral("Schemas"), QStringLiteral("STOCK"), QStringLiteral("Tables"),
                          QStringLiteral("ITEMS")},
                         0, {QStringLiteral("grant select, insert on STOCK.ITEMS to ANALYSTS with grant option")});
});

qvcshots::Scene cloneUser("admin_clone_user_dialog", [] {
    Connected *at = connected();
    Metadata *root = at->fixture.root;
    if (!root)
        return new QWidget;
    // The security classes are loaded before the dialog is built from DAVE's item.
    waitUntil([&] { return root->secClasses(false)->childCount() > 0; });
    auto *dialog = new CloneUserDialog(root->users()->userByName(QStringLiteral("DAVE")), nullptr, nullptr);
    dialog->nameField()->setText(QStringLiteral("carol"));
    dialog->passwordField()->setText(QStringLiteral("secret"));
    dialog->confirmField()->setText(QStringLiteral("secret"));
    return static_cast<QWidget *>(dialog);
});

qvcshots::Scene cloneGroup("admin_clone_group_dialog", [] {
    Connected *at = connected();
    Metadata *root = at->fixture.root;
    DataItem *group = nullptr;
    // Groups are searched by name among the children here. If there is no root or no match, group
    // stays null, the dynamic_cast passes the null on, and the dialog is built without a group.
    if (root && root->usersAndGroups()) {
        for (DataItem *child : root->usersAndGroups()->childList()) {
            if (child->name() == QLatin1String("ANALYSTS"))
                group = child;
        }
    }
    auto *dialog = new CloneGroupDialog(dynamic_cast<DataItemWithMetadata *>(group), nullptr, nullptr);
    dialog->nameField()->setText(QStringLiteral("analysts2"));
    return static_cast<QWidget *>(dialog);
});

} // namespace
