/*
 * Connects the database view's administration actions to their dialogs. registerAdmin installs one
 * Dialogs object and the factories that make the object views of security classes, users and
 * groups. Each action builds its dialog on the stack and runs it modally; the methods returning
 * bool write their out parameters only after acceptance, so on false the caller's values are
 * untouched. Names typed for new objects pass through readName on the way out, while the clone
 * actions and the login restrictions leave the work to the dialog itself.
 */
#include "qtapps/qvconsole/admin/qvc_admin.h"

#include <QMessageBox>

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
#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

namespace {

// The user an action without a user item is about: the connected one.
DataItem *userItem(Database *database, DataItem *user)
{
    // A given item is used as it is. If a link between the database and its user list is missing,
    // null comes back, so the dialogs below may be built with a null user.
    if (user || !database || !database->metadata() || !database->metadata()->users())
        return user;
    return database->metadata()->users()->userByName(database->user());
}

// Turns typed text into the name it stands for. Text that typedObjectName does not accept is
// passed on unchanged, so the caller still gets what was typed.
QString readName(const QString &typed)
{
    QString name;
    return typedObjectName(typed, &name) ? name : typed;
}

class Dialogs : public AdminDialogs
{
public:
    // privileged becomes the dialog's oldPasswordNotNeeded, which hides the old password field;
    // oldPassword then comes back empty.
    bool changePassword(QWidget *parent, bool privileged, QString *oldPassword, QString *newPassword) override
    {
        ChangePasswordDialog dialog(privileged, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *oldPassword = dialog.oldPassword();
        *newPassword = dialog.newPassword();
        return true;
    }

    bool chooseDefaultSchema(QWidget *parent, Database *database, DataItem *user, QString *schema) override
    {
        SetSchemaDialog dialog(database, userItem(database, user), parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *schema = dialog.schema();
        return true;
    }

    bool chooseSecClass(QWidget *parent, Database *database, DataItem *user, QString *secClass) override
    {
        SetSecClassDialog dialog(database, userItem(database, user), parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *secClass = dialog.secClass();
        return true;
    }

    bool newUser(QWidget *parent, const QStringList &schemas, const QStringList &secClasses, QString *user,
                 QString *password, QString *schema, QString *secClass) override
    {
        NewUserDialog dialog(parent);
        // Both lists have to be in place before exec, since the user chooses from them while it
        // runs.
        dialog.setSchemas(schemas);
        dialog.setSecClasses(secClasses);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // getValues writes straight into the caller's strings, and the names are then converted in
        // place. With "Sales" in schemas, a chosen "Sales" is kept letter for letter; a text that
        // is not in the list goes through readName.
        dialog.getValues(*user, *password, *schema, *secClass);
        *user = readName(*user);
        // A chosen existing schema is named as stored; a typed one as read.
        if (!schemas.contains(*schema))
            *schema = readName(*schema);
        return true;
    }

    bool newGroup(QWidget *parent, QString *group) override
    {
        NewGroupDialog dialog(parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *group = readName(dialog.groupName());
        return true;
    }

    bool newSchema(QWidget *parent, QString *schema) override
    {
        NewSchemaDialog dialog(parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *schema = readName(dialog.schemaName());
        return true;
    }

    bool newTable(QWidget *parent, QString *table) override
    {
        NewTableDialog dialog(parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *table = readName(dialog.tableName());
        return true;
    }

    // An empty queue name comes back as a null string without passing through readName; the other
    // values are taken just as the dialog gives them.
    bool newQueue(QWidget *parent, Database *database, QString *name, int *maxRun, int *maxWait,
                  bool *running) override
    {
        NewQueueDialog dialog(database, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *name = dialog.queueName().isEmpty() ? QString() : readName(dialog.queueName());
        *maxRun = dialog.maxRun();
        *maxWait = dialog.maxWait();
        *running = dialog.initiallyRunning();
        return true;
    }

    bool newSecClass(QWidget *parent, QString *createStatement) override
    {
        SecClassDialog dialog(parent, {});
        dialog.exec();
        // The return value of exec is dropped and result() is read instead; 1 is the value of
        // QDialog::Accepted.
        if (dialog.result() != 1)
            return false;
        *createStatement = dialog.createStatement();
        return true;
    }

    void loginRestrictions(QWidget *parent, Metadata *metadata, SQLExecutor *executor) override
    {
        LoginRestrictDialog dialog(metadata, executor, parent);
        dialog.exec();
    }

    void cloneUser(QWidget *parent, DataItem *user) override
    {
        // The cast gives null for a null item as well as for one of another class, and the action
        // then ends silently. The metadata root is needed for the message interface that the
        // dialog reports through.
        auto *source = dynamic_cast<DataItemWithMetadata *>(user);
        Metadata *root = source ? source->metadata() : nullptr;
        if (!root)
            return;
        CloneUserDialog dialog(source, root->callbackInterface(), parent);
        // The constructor has already looked up the source's default schema and security class. If
        // one of them is missing, the reason is shown in place of the dialog.
        if (dialog.refused()) {
            QMessageBox::warning(parent, QStringLiteral("Clone User"), dialog.refusal(), QMessageBox::Ok,
                                 QMessageBox::NoButton);
            return;
        }
        // The clone runs after exec has closed the window but while the dialog object still lives,
        // because it reads its input from the widgets. Failed statements are reported by the run
        // itself, so the result is not used here.
        if (dialog.exec() == QDialog::Accepted)
            dialog.cloneUser();
    }

    void cloneGroup(QWidget *parent, DataItem *group) override
    {
        auto *source = dynamic_cast<DataItemWithMetadata *>(group);
        Metadata *root = source ? source->metadata() : nullptr;
        if (!root)
            return;
        CloneGroupDialog dialog(source, root->callbackInterface(), parent);
        if (dialog.exec() == QDialog::Accepted)
            dialog.cloneGroup();
    }
};

QWidget *makeSecClassView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    // An item of another class gives null instead of a view.
    auto *secClass = qobject_cast<SecClass *>(object);
    return secClass ? new SecClassObjectView(secClass) : nullptr;
}

// Registered for both "user" and "group", so items of either kind must pass the cast to User to
// get a view.
QWidget *makeUserView(DataItem *object, Metadata *root, DataItemTree *tree, DatabaseView *, bool)
{
    // A leaf copy of a group in a cycle of memberships shows its group.
    auto *user = qobject_cast<User *>(object);
    return user ? new UserObjectView(user->original(), root, tree) : nullptr;
}

} // namespace

void registerAdmin()
{
    // Static because setAdminDialogs is handed the address: the object has to outlive this call.
    static Dialogs dialogs;
    setAdminDialogs(&dialogs);
    DatabaseView::registerObjectView(QStringLiteral("secclass"), makeSecClassView);
    DatabaseView::registerObjectView(QStringLiteral("user"), makeUserView);
    DatabaseView::registerObjectView(QStringLiteral("group"), makeUserView);
}
