/*
 * Implements the run shared by both clone dialogs and the dialog that clones a group. A run finds
 * the connection's executor, creates the new principal, reads the names and ids of users and
 * groups, and then repeats the source's memberships, members and privileges for the copy. Every
 * statement goes through runStatement, which waits, reports failures and logs successful changes.
 * The order matters: findExecutor must come before the first statement, and readPrincipals must
 * fill the name maps before readMemberships uses them. Failure to create the principal or find its
 * id ends the run, while later failures are reported and passed over.
 */
#include "qtapps/qvconsole/admin/qvc_clonegroupdialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "qtapps/qvconsole/admin/qvc_copyprivileges.h"
#include "qtapps/qvconsole/dbview/qvc_admindialogs.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace clonegroup_detail {

// The label has no parent yet; it gets one when the grid that holds it becomes part of the
// dialog's layout.
QLabel *rightLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QCheckBox *checked(const char *text)
{
    auto *box = new QCheckBox(QString::fromLatin1(text));
    box->setChecked(true);
    return box;
}

} // namespace clonegroup_detail

using namespace clonegroup_detail;

// ---------------------------------------------------------------- CloneRun

CloneRun::CloneRun(DataItemWithMetadata *source, MetadataCallbackInterface *messages, QWidget *owner)
    : source(source), messages(messages), owner(owner)
{
}

// Masks the secret in a text meant for display. An empty secret has to return early, because
// QString::replace with an empty search text would insert the mask around every character.
QString CloneRun::shown(const QString &text) const
{
    if (secret.isEmpty())
        return text;
    QString masked = text;
    return masked.replace(secret, QStringLiteral("********"));
}

SQLProcessorJob *CloneRun::runStatement(const QString &sql, const QString &failureText)
{
    // Null comes back if findExecutor has not succeeded or no job was made. A failed statement
    // still returns its job, so callers that need the result must check both for null and for
    // errored.
    SQLProcessor *processor = executor ? executor->processor() : nullptr;
    SQLProcessorJob *job = processor ? processor->execute(sql, nullptr, 1, nullptr, -1) : nullptr;
    if (!job)
        return nullptr;
    if (job->errored) {
        // The job's own message is preferred, with the executor's error text as the fallback. The
        // statement is masked as well as the error, since a create user statement carries the
        // password.
        const QString error = shown(job->errorMessage.isEmpty() ? executor->errorText() : job->errorMessage);
        if (messages)
            messages->showError(failureText, error, shown(sql));
        QMessageBox::warning(owner, failureText, QStringLiteral("sql=") + shown(sql) + QStringLiteral("\n\n") + error,
                             QMessageBox::Ok, QMessageBox::NoButton);
    } else if (!sql.startsWith(QLatin1String("select"))) {
        // The test above is case-sensitive, so a query must begin with lower-case "select" to stay
        // out of the action log.
        if (Metadata *root = source ? source->metadata() : nullptr)
            root->logAction(shown(sql));
    }
    return job;
}

bool CloneRun::findExecutor()
{
    // Each link may be missing, and any gap leaves executor null.
    Metadata *root = source ? source->metadata() : nullptr;
    Database *database = root ? root->database() : nullptr;
    executor = database ? database->executor() : nullptr;
    return executor != nullptr;
}

bool CloneRun::readPrincipals()
{
    // The job owns the rows read below; the names are copied into the maps before it is freed at
    // the end of the method.
    std::unique_ptr<SQLProcessorJob> job(runStatement(QStringLiteral("select name,id,status from sys.oxa_alluser at now"),
                                                      QStringLiteral("Failed to select from sys.oxa_alluser.")));
    if (!job || job->errored)
        return false;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        const QString name = row->valueString(0);
        const int id = row->valueInt(1);
        const QString status = row->valueString(2).trimmed();
        // Status "8" is taken as a group and "0" as a user, after trimming. Rows with another
        // status enter no map, so such a principal can later be found neither by name nor by id.
        if (status == QLatin1String("8")) {
            groupIdByName.insert(name, id);
            groupNameById.insert(id, name);
        } else if (status == QLatin1String("0")) {
            userNameById.insert(id, name);
            userIdByName.insert(name, id);
        }
    }
    return true;
}

// Once the create statement has succeeded, every failing path refreshes the collection, because
// the new principal exists even though the clone stops.
bool CloneRun::createAndFind(const QString &statement, const QString &kind, const QString &newName,
                             const QString &sourceName, int *newId, int *sourceId)
{
    {
        // The inner block frees the create job before the next statement runs on the same
        // executor.
        std::unique_ptr<SQLProcessorJob> job(runStatement(
            statement, QStringLiteral("Failed to create ") + kind + QStringLiteral(" '") + newName + QStringLiteral("'.")));
        // Nothing was made: the collection stays as it is.
        if (!job || job->errored)
            return false;
    }
    if (!readPrincipals()) {
        refreshCollection();
        return false;
    }
    // The kind picks the map, so a user and a group of the same name are not confused. A name that
    // is not found gives -2, and any negative id counts as missing. Cloning ops (id 7) to ops2 (id
    // 12) sets newId to 12 and sourceId to 7.
    const QMap<QString, int> &ids = kind == QLatin1String("group") ? groupIdByName : userIdByName;
    *newId = ids.value(newName, -2);
    *sourceId = ids.value(sourceName, -2);
    if (*newId >= 0 && *sourceId >= 0)
        return true;
    // If both ids are missing, the box names the new principal only.
    QMessageBox::warning(owner,
                         (*newId < 0 ? QStringLiteral("Cannot find new ") + kind + QStringLiteral(" '") + newName
                                     : QStringLiteral("Cannot find ") + kind + QStringLiteral(" '") + sourceName) +
                             QStringLiteral("' in sys.oxa_alluser."),
                         QStringLiteral("failed to find ") + kind, QMessageBox::Ok, QMessageBox::NoButton);
    refreshCollection();
    return false;
}

// Sorts the rows that mention the source into two lists by the side on which it stands. With
// sourceId 7, the row (7, 12) makes 12 a member of the source, and the row (3, 7) makes the source
// a member of group 3. If the select fails, both lists stay as they were and the run goes on.
void CloneRun::readMemberships(int sourceId, bool log)
{
    const QString id = QString::number(sourceId);
    std::unique_ptr<SQLProcessorJob> job(runStatement(QStringLiteral("select * from sys.oxa_group_members where group_id=") +
                                                          id + QStringLiteral(" or user_id=") + id +
                                                          QStringLiteral(" at now"),
                                                      QStringLiteral("Failed to select from sys.oxa_group_members.")));
    if (!job || job->errored)
        return;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        const int groupId = row->valueInt(0);
        const int userId = row->valueInt(1);
        if (groupId == sourceId) {
            // A member can be a group or a user, so the group names are tried first. An id in
            // neither map keeps an empty name but is still listed, which lets cloneGroup report it
            // by number.
            QString name = groupNameById.value(userId);
            if (name.isEmpty())
                name = userNameById.value(userId);
            memberList.append({name, userId});
            if (log && messages)
                messages->showInfo(QStringLiteral("has member group: ") + name, QString(), logRoot);
        } else if (userId == sourceId) {
            const QString name = groupNameById.value(groupId);
            membershipList.append(name);
            if (log && messages)
                messages->showInfo(QStringLiteral("member of group: ") + name, QString(), logRoot);
        }
    }
}

// The buttons and the widgets in the grid are made without a parent; adding them to the dialog's
// layout gives them the dialog as parent, which then deletes them.
QPushButton *CloneRun::placeWithButtons(QDialog *dialog, QGridLayout *grid)
{
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(grid);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QDialog::tr("Ok"));
    auto *cancel = new QPushButton(QDialog::tr("Cancel"));
    for (QPushButton *button : {ok, cancel}) {
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}

void CloneRun::refreshCollection()
{
    // collection is a QPointer, so it reads as null if the item was destroyed in the meantime.
    if (collection)
        collection->update();
}

// ---------------------------------------------------------------- CloneGroupDialog

CloneGroupDialog::CloneGroupDialog(DataItemWithMetadata *source, MetadataCallbackInterface *messages,
                                   QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), CloneRun(source, messages, this)
{
    const QString t = source ? source->text() : QString();
    auto *grid = new QGridLayout;
    grid->addWidget(rightLabel(QStringLiteral("Create a new group called:")), 0, 0, 1, 1);
    nameEdit = new QLineEdit;
    nameEdit->setMinimumWidth(150);
    grid->addWidget(nameEdit, 0, 1, 1, 1, Qt::AlignLeft);
    grid->addWidget(rightLabel(QStringLiteral("Clone the ") + t + QStringLiteral(" group's membership of other groups?")),
                    1, 0, 2, 1);
    grid->addWidget(rightLabel(QString()), 2, 0, 1, 1);
    membershipBox = checked("Clone membership");
    grid->addWidget(membershipBox, 2, 1, 1, 1, Qt::AlignLeft);
    grid->addWidget(rightLabel(QStringLiteral("Make members of the group ") + t +
                               QStringLiteral(" members of the new group?")),
                    3, 0, 2, 1);
    membersBox = checked("Clone members");
    grid->addWidget(membersBox, 4, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(rightLabel(QStringLiteral("Clone the privileges specific to group ") + t), 5, 0, 2, 1);
    privilegesBox = checked("Clone privileges");
    grid->addWidget(privilegesBox, 6, 1, 1, 2, Qt::AlignLeft);

    // The grid must be filled before this call, which installs it as the dialog's layout.
    okButton = placeWithButtons(this, grid);
    setWindowTitle(QStringLiteral("Clone Group"));
    okButton->setEnabled(true);
}

QString CloneGroupDialog::newName() const
{
    return nameEdit->text();
}

bool CloneGroupDialog::cloneMembership() const
{
    return membershipBox->checkState() == Qt::Checked;
}

bool CloneGroupDialog::cloneMembers() const
{
    return membersBox->checkState() == Qt::Checked;
}

bool CloneGroupDialog::clonePrivileges() const
{
    return privilegesBox->checkState() == Qt::Checked;
}

// Runs the whole clone from the current state of the widgets. True means that the group was
// created and its id found; single memberships, members or privileges may still have failed, each
// with its own report.
bool CloneGroupDialog::cloneGroup()
{
    setCursor(Qt::WaitCursor);
    // The guard's deleter only restores the cursor and does not delete the dialog. It runs on
    // every return below.
    const std::unique_ptr<QDialog, void (*)(QDialog *)> restore(this, [](QDialog *d) { d->unsetCursor(); });
    // The source's first parent is the collection that gets refreshed once the new group exists.
    collection = source && source->parentCount() >= 1 ? source->parent(0) : nullptr;
    const QString s = source ? source->name() : QString();
    QString n;
    // The name is checked before anything is sent, so a refusal leaves the server unchanged.
    if (!typedObjectName(newName(), &n)) {
        QMessageBox::warning(this, QStringLiteral("Failed to create group '") + newName() + QStringLiteral("'."),
                             QStringLiteral("'") + newName() + QStringLiteral("' is not a valid group name."),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    // Later messages of this run are hung under this entry.
    logRoot = messages ? messages->showInfo(QStringLiteral("Cloned group ") + s + QStringLiteral(" to ") + n, QString(),
                                            nullptr)
                       : nullptr;
    const bool membership = cloneMembership();
    const bool members = cloneMembers();
    const bool privileges = clonePrivileges();
    if (!findExecutor())
        return false;
    int newId = -2, sourceId = -2;
    if (!createAndFind(QStringLiteral("create group ") + quotedIdentifier(n), QStringLiteral("group"), n, s, &newId,
                       &sourceId))
        return false;
    // One query fills both lists, so it is needed if either option is set.
    if (membership || members)
        readMemberships(sourceId, true);
    if (membership) {
        for (const QString &g : std::as_const(membershipList)) {
            // The caller owns the job, and deleting null is harmless. A failed statement does not
            // stop the loop. If ops belongs to staff, cloning it to ops2 sends "alter group staff
            // add group ops2", with both names quoted.
            delete runStatement(
                QStringLiteral("alter group ") + quotedIdentifier(g) + QStringLiteral(" add group ") + quotedIdentifier(n),
                QStringLiteral("Failed to add '") + n + QStringLiteral("' to group '") + g + QStringLiteral("'."));
        }
    }
    if (members) {
        for (const auto &[m, id] : std::as_const(memberList)) {
            QString kind;
            // Groups are looked up by name, with 0 standing for not found, so only a positive id
            // counts as a group. Users are looked up by id. A member whose name could not be
            // resolved fails both tests and leaves kind empty.
            if (groupIdByName.value(m, 0) > 0)
                kind = QStringLiteral(" add group ");
            else if (userNameById.contains(id))
                kind = QStringLiteral(" add user ");
            if (kind.isEmpty()) {
                // A statement naming it could only fail.
                if (messages)
                    messages->showInfo(QStringLiteral("member ") + QString::number(id) +
                                           QStringLiteral(" is neither a user nor a group: not added"),
                                       QString(), logRoot);
                continue;
            }
            delete (
                runStatement(QStringLiteral("alter group ") + quotedIdentifier(n) + kind + quotedIdentifier(m),
                             QStringLiteral("Failed to add '") + m + QStringLiteral("' to group '") + n +
                                 QStringLiteral("'.")));
        }
    }
    if (privileges) {
        // The callback sends the privilege statements through runStatement too, so they are
        // reported and logged like the rest. The last argument is true for a group; the user
        // dialog passes false.
        copyPrivileges([this](const QString &sql, const QString &failure) { return runStatement(sql, failure); },
                       messages, logRoot, sourceId, s, newId, n, true);
    }
    refreshCollection();
    return true;
}
