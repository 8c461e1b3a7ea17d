#include "qtapps/qvconsole/meta/qvc_users.h"

#include <QEvent>
#include <QSet>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

const QString keyQueuePriority = QStringLiteral("queuePriority");
const QString keyStatus = QStringLiteral("status");
const int groupBit = 8;
const int revokedBit = 1;

const QString priorityReadError = QStringLiteral("Error retrieving queue priority");
const QString prioritySetError = QStringLiteral("Error updating job on queue");

// The priorities before and after a SET travel with its job, so that a
// rejected one can be undone.
void *packPriorities(int previous, int next)
{
    const quint64 packed = (quint64(quint32(previous)) << 32) | quint32(next);
    return reinterpret_cast<void *>(static_cast<quintptr>(packed));
}

void unpackPriorities(void *data, int *previous, int *next)
{
    const quint64 packed = static_cast<quint64>(reinterpret_cast<quintptr>(data));
    *previous = static_cast<qint32>(quint32(packed >> 32));
    *next = static_cast<qint32>(quint32(packed & 0xffffffffu));
}

bool rowIsGroup(DataItem *row)
{
    return (row->valueInt(5) & groupBit) != 0;
}

} // namespace

// ---------------------------------------------------------------- User

User::User(int id, DataItem *row, Metadata *root) : DataItemWithMetadata(root)
{
    setId(id);
    setProperty(keyQueuePriority, QStringLiteral("-1"), false);
    setFromRow(row);
}

User::User(User *original) : DataItemWithMetadata(original->metadata()), copyOf(original)
{
    copyRowOf(original);
}

User::~User()
{
    const QList<QPointer<User>> copies = leafCopies;
    for (const QPointer<User> &copy : copies)
        delete copy.data();
    delete userPrivileges;
    delete groupPrivileges;
    delete allPrivileges;
}

void User::setFromRow(DataItem *row)
{
    applyRow(row, true);
}

void User::refreshFromRow(DataItem *row)
{
    const int stored = property(keyStatus).toInt();
    applyRow(row, row->valueInt(5) != stored);
}

void User::applyRow(DataItem *row, bool presentation)
{
    const QString name = row->valueString(1);
    const int status = row->valueInt(5);
    if (presentation)
        setForeground((status & revokedBit) ? QStringLiteral("gray") : QString());
    setName(name);
    setProperty(QStringLiteral("defaultschema"), QString::number(row->valueInt(2)), false);
    setProperty(QStringLiteral("secclass"), QString::number(row->valueInt(3)), false);
    setProperty(QStringLiteral("schClass"), QString::number(row->valueInt(4)), false);
    setProperty(keyStatus, QString::number(status), false);
    setProperty(keyObjectPrivText, name, false);
    setText(name);
    if (presentation) {
        const bool group = isGroup();
        Metadata *root = metadata();
        const QString icon = group ? QStringLiteral(":/images/users16.png") : QStringLiteral(":/images/user16.png");
        setIcon(root ? root->icon(icon) : QIcon(icon));
        setObjectName(group ? QStringLiteral("group") : QStringLiteral("user"));
        setLeaf(!group);
    }
    updateLeafCopies();
}

// A leaf copy shows what its entry shows, and never its members.
void User::copyRowOf(User *entry)
{
    const QMap<QString, QString> values = entry->properties();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        setProperty(it.key(), it.value(), false);
    setIcon(entry->icon());
    setObjectName(entry->objectName());
    setLeaf(true);
    notifyChanged();
}

void User::updateLeafCopies()
{
    leafCopies.removeAll(QPointer<User>());
    for (const QPointer<User> &copy : std::as_const(leafCopies))
        copy->copyRowOf(this);
}

bool User::isGroup() const
{
    return (property(keyStatus).toInt() & groupBit) != 0;
}

QString User::queuePriorityStatement(const QString &name, int priority)
{
    return QStringLiteral("ALTER USER ") + quotedIdentifier(name) + QStringLiteral(" SET QUEUE PRIORITY TO ") +
           QString::number(priority) + QLatin1Char(';');
}

int User::queuePriority()
{
    bool known = false;
    const int stored = property(keyQueuePriority).toInt(&known);
    if (known && stored != -1)
        return stored;
    Metadata *root = metadata();
    if (!root)
        return -1;
    const QString sql = QStringLiteral("select pvalue from sys.oxa_all_param where pname='queue_pri' and user_id=") +
                        idText() + QStringLiteral(" at now");
    SQLProcessor *worker = root->defaultProcessor();
    if (!worker) {
        root->showError(priorityReadError, QStringLiteral("Not connected."), sql);
        return -1;
    }
    // No receiver: the job comes back finished.
    SQLProcessorJob *job = worker->execute(sql, nullptr, 1, nullptr, -1);
    int priority = -1;
    if (!job || job->errored) {
        root->reportJobError(priorityReadError, job);
    } else {
        bool ok = false;
        const int read = job->resultRowCount() > 0 ? job->resultRow(0)->valueString(0).toInt(&ok) : -1;
        if (ok)
            priority = read;
        else
            root->showError(priorityReadError,
                            QStringLiteral("The server holds no queue priority for ") + name() + QLatin1Char('.'),
                            sql);
    }
    delete job;
    setProperty(keyQueuePriority, QString::number(priority), false);
    return priority;
}

void User::setQueuePriority(int priority)
{
    Metadata *root = metadata();
    if (!root)
        return;
    const int previous = property(keyQueuePriority).toInt();
    setProperty(keyQueuePriority, QString::number(priority), false);
    const QString sql = queuePriorityStatement(name(), priority);
    if (!root->submitQuery(nullptr, sql, this, 1, packPriorities(previous, priority), -1)) {
        setProperty(keyQueuePriority, QString::number(previous), false);
        root->showError(prioritySetError, QStringLiteral("Not connected."), sql);
    }
}

void User::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    Metadata *root = metadata();
    if (job && job->errored) {
        int previous = -1;
        int sent = -1;
        unpackPriorities(job->userData, &previous, &sent);
        // Unless a later SET has already replaced it.
        if (property(keyQueuePriority).toInt() == sent)
            setProperty(keyQueuePriority, QString::number(previous), false);
        if (root)
            root->reportJobError(prioritySetError, job);
    } else if (job && root) {
        root->logAction(job->sql);
    }
    delete job;
    event->accept();
}

void User::setSecClass(DataItem *secClass)
{
    if (secClass)
        setProperty(QStringLiteral("secclass"), QString::number(secClass->id()), false);
    updateLeafCopies();
}

void User::setDefaultSchema(DataItem *schema)
{
    if (schema)
        setProperty(QStringLiteral("defaultschema"), QString::number(schema->id()), false);
    updateLeafCopies();
}

User *User::memberEntry(const User *member) const
{
    for (DataItem *child : childList()) {
        auto *user = qobject_cast<User *>(child);
        if (user && user->original() == member)
            return user;
    }
    return nullptr;
}

bool User::holds(const User *member) const
{
    return member && memberEntry(member->original());
}

// Leaf copies have no members, so only entries lead further down.
bool User::reaches(const User *target) const
{
    QList<const User *> pending{this};
    QSet<const User *> seen{this};
    while (!pending.isEmpty()) {
        const User *group = pending.takeLast();
        if (group == target)
            return true;
        for (DataItem *child : group->childList()) {
            auto *member = qobject_cast<const User *>(child);
            if (member && !member->isLeafCopy() && !seen.contains(member)) {
                seen.insert(member);
                pending.append(member);
            }
        }
    }
    return false;
}

// A leaf copy linked before stands down once the member itself closes no
// cycle any more.
void User::addMember(User *member)
{
    if (copyOf) {
        copyOf->addMember(member);
        return;
    }
    if (!isGroup() || !member)
        return;
    member = member->original();
    if (member == this)
        return;
    User *entry = memberEntry(member);
    const bool cycle = member->reaches(this);
    if (entry && entry->isLeafCopy() == cycle)
        return;
    if (entry)
        removeMember(member);
    if (!cycle) {
        insertChildSorted(member);
        return;
    }
    auto *copy = new User(member);
    member->leafCopies.append(copy);
    insertChildSorted(copy);
}

void User::removeMember(User *member)
{
    if (copyOf) {
        copyOf->removeMember(member);
        return;
    }
    if (!isGroup() || !member)
        return;
    User *entry = memberEntry(member->original());
    if (!entry)
        return;
    removeChild(entry);
    if (entry->isLeafCopy())
        entry->deleteLater();
}

UserPrivilegesItem *User::privilegesItem()
{
    if (copyOf)
        return copyOf->privilegesItem();
    if (!userPrivileges)
        userPrivileges = new UserPrivilegesItem(metadata(), this);
    return userPrivileges;
}

GroupPrivilegesItem *User::groupPrivilegesItem()
{
    if (copyOf)
        return copyOf->groupPrivilegesItem();
    if (!groupPrivileges)
        groupPrivileges = new GroupPrivilegesItem(metadata(), this);
    return groupPrivileges;
}

UserAllPrivilegesItem *User::allPrivilegesItem(const QList<int> &granteeIds)
{
    if (copyOf)
        return copyOf->allPrivilegesItem(granteeIds);
    if (!allPrivileges)
        allPrivileges = new UserAllPrivilegesItem(metadata(), this, granteeIds);
    return allPrivileges;
}

// ---------------------------------------------------------------- Users

Users::Users(Users *groups, Metadata *root) : DataItemWithMetadata(root), groups(groups)
{
    setText(groups ? QStringLiteral("Users") : QStringLiteral("Groups"));
    setObjectName(groups ? QStringLiteral("users") : QStringLiteral("groups"));
}

QString Users::userQuery()
{
    return QStringLiteral("select ID, NAME, DFLT_SCNO, SEC_CLASS, SCH_CLASS, STATUS from SYS.OXA_USER order by NAME "
                          "at now");
}

QString Users::membershipQuery()
{
    return QStringLiteral("select GROUP_ID, USER_ID from SYS.OXA_GROUP_MEMBERS at now");
}

void Users::update()
{
    if (Metadata *root = metadata())
        root->submitQuery(groups ? "Updating users." : "Updating groups.", userQuery(), this, 0, nullptr, -1);
}

void Users::loadUsers()
{
    Metadata *root = metadata();
    if (root && groups)
        root->submitQuery("Updating users and groups.", userQuery(), this, 1, nullptr, -1);
}

void Users::submitMembership()
{
    if (Metadata *root = metadata())
        root->submitQuery("Updating group membership.", membershipQuery(), this, 2, nullptr, -1);
}

void Users::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void Users::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (!root) {
        delete job;
        return;
    }
    const int tag = job ? job->tag : 0;
    if (!job || job->errored) {
        QString heading;
        if (tag == 1)
            heading = QStringLiteral("Error Updating Users and Groups");
        else if (tag == 2)
            heading = QStringLiteral("Error Updating Group Membership");
        else
            heading = QStringLiteral("Error Updating ") + text();
        root->reportJobError(heading, job);
    } else if (job->results) {
        if (tag == 0)
            applyRows(job);
        else if (tag == 1)
            applyBoth(job);
        else if (tag == 2)
            applyMembership(job);
    }
    delete job;
    root->setStatusText(QString());
    if (groups || tag == 2)
        root->notifyObjectUpdated(this);
}

User *Users::addEntry(int id, DataItem *row)
{
    auto *user = new User(id, row, metadata());
    insertChildSorted(user);
    byId.insert(id, user);
    return user;
}

void Users::applyRows(SQLProcessorJob *job)
{
    QList<int> stale = byId.keys();
    const bool wantGroups = !groups;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        if (rowIsGroup(row) != wantGroups)
            continue;
        const int id = row->valueInt(0);
        if (User *user = byId.value(id))
            user->refreshFromRow(row);
        else
            addEntry(id, row);
        stale.removeAll(id);
    }
    for (int id : stale)
        removeUserById(id);
    if (wantGroups)
        submitMembership();
}

void Users::applyBoth(SQLProcessorJob *job)
{
    if (!groups)
        return;
    QList<int> staleUsers = byId.keys();
    QList<int> staleGroups = groups->byId.keys();
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        const bool group = rowIsGroup(row);
        Users *target = group ? groups : this;
        const int id = row->valueInt(0);
        if (User *user = target->byId.value(id))
            user->setFromRow(row);
        else
            target->addEntry(id, row);
        (group ? staleGroups : staleUsers).removeAll(id);
    }
    for (int id : staleUsers)
        removeUserById(id);
    for (int id : staleGroups)
        groups->removeUserById(id);
    submitMembership();
}

void Users::applyMembership(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    Users *groupList = groups ? groups : this;
    QList<QPair<User *, User *>> rows;
    QSet<QPair<User *, User *>> listed;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        auto *member = qobject_cast<User *>(root->userOrGroupById(row->valueInt(1)));
        auto *group = qobject_cast<User *>(root->userOrGroupById(row->valueInt(0)));
        if (!member || !group || member == group)
            continue;
        rows.append(qMakePair(group, member));
        listed.insert(qMakePair(group, member));
    }
    // Links the server no longer lists go first, so the tree shows its
    // groups as they are now, and a membership that closed a cycle through
    // one of them is linked as itself below.
    for (User *group : std::as_const(groupList->byId)) {
        const QList<DataItem *> children = group->childList();
        for (DataItem *child : children) {
            auto *member = qobject_cast<User *>(child);
            if (member && !listed.contains(qMakePair(group, member->original())))
                group->removeMember(member);
        }
    }
    for (const QPair<User *, User *> &link : std::as_const(rows))
        link.first->addMember(link.second);
}

void Users::removeUserById(int id)
{
    User *user = byId.take(id);
    if (!user)
        return;
    removeChild(user);
    user->deleteLater();
}

User *Users::userById(int id)
{
    if (childCount() == 0)
        update();
    return byId.value(id);
}

User *Users::userByName(const QString &name) const
{
    for (DataItem *child : childList()) {
        auto *user = qobject_cast<User *>(child);
        if (user && user->name() == name)
            return user;
    }
    return nullptr;
}

QStringList Users::userNames(bool sorted) const
{
    QStringList names;
    for (DataItem *child : childList()) {
        auto *user = qobject_cast<User *>(child);
        if (user && user->objectName() == QLatin1String("user") && !user->name().isEmpty())
            names.append(user->name());
    }
    if (sorted)
        std::sort(names.begin(), names.end());
    return names;
}
