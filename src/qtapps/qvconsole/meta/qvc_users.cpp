#include "qtapps/qvconsole/meta/qvc_users.h"

#include <QEvent>
#include <QSet>
#include <QTimer>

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

// Counts the changes to memberships made outside a membership build: an
// editor's link, an entry that goes. A build that finds it changed between
// two of its slices starts again from its rows, as what it had found of the
// groups may no longer hold.
quint64 membershipEdits = 0;

// The work one slice of a membership build may do before the event loop
// runs again: a step is a row read, a child looked at or a link followed.
// Linking a member costs more, as the views hear of it.
constexpr int sliceSteps = 2000;
constexpr int linkSteps = 20;

// The collections only read the rows of their statements (the membership's
// a slice at a time): the rows stay the worker's, which frees them between
// its jobs, as freeing a large reply costs what making it did.
void submitReadOnly(Metadata *root, const char *statusText, const QString &sql, QObject *receiver, int tag)
{
    SQLProcessor *worker = root ? root->defaultProcessor() : nullptr;
    if (!worker)
        return;
    root->setStatusText(QString::fromUtf8(statusText));
    worker->execute(sql, receiver, tag, nullptr, -1, std::make_unique<ReadOnlyRows>());
}

} // namespace

// ---------------------------------------------------------------- membership build

// The membership rows made into links in steps: the members each row names
// are found, links the server no longer lists go, the links that would
// close a cycle are found, then each group's new members are placed in one
// walk over its children. Entries are held by plain pointers between
// slices: anything that deletes one counts as an edit, and an edit starts
// the build again before the next slice reads them.
struct MembershipBuild
{
    // Places children as insertChildSorted would one after the other, each
    // before the first child whose text sorts after its own, when they come
    // in the order of their texts (equal texts in the order they are to
    // keep): each then lies after the one placed before it, so one walk over
    // the children serves them all. The walk starts again from the front
    // when the children before its place are no longer the ones it left
    // there.
    class SortedRun
    {
    public:
        // How many children it looked at.
        int place(DataItem *parent, DataItem *child)
        {
            const QString key = child->text();
            if (at > parent->childCount() || (at > 0 && parent->child(at - 1) != last))
                at = 0;
            int steps = 1;
            while (at < parent->childCount() && !(parent->child(at)->text() > key)) {
                ++at;
                ++steps;
            }
            parent->insertChild(child, at++);
            last = child;
            return steps;
        }

    private:
        int at = 0;
        QPointer<DataItem> last;
    };

    using Link = QPair<User *, User *>; // (group, member)

    struct Placement
    {
        User *member;
        bool asCopy;
        QString text; // read as the link is decided, sorted by later
    };

    // One group's share of the last step.
    struct GroupWork
    {
        User *group = nullptr;
        QList<User *> dropped; // leaf copies that give way to their entry
        QList<Placement> placements;
        bool started = false;
        qsizetype next = 0;
        SortedRun run;
    };

    enum Phase { Resolving, Unlinking, Graphing, Searching, Seeding, Deciding, Linking, Done };

    MembershipBuild() = default;
    MembershipBuild(const MembershipBuild &) = delete;
    MembershipBuild &operator=(const MembershipBuild &) = delete;
    ~MembershipBuild() { delete job; }

    // Its rows (GROUP_ID, USER_ID) as the server listed them, read a slice
    // at a time.
    SQLProcessorJob *job = nullptr;
    // Collections whose notice waits for the build, also those of a build
    // that this one replaced.
    QList<QPointer<Users>> receivers;
    quint64 edits = 0;

    Phase phase = Resolving;
    qsizetype next = 0;
    QList<Link> links; // listed, in row order, once each
    QSet<Link> listed;
    QList<User *> groups;
    QHash<Link, User *> entries; // the entry linked for a listed link
    // The graph of groups and the search's state.
    QHash<User *, int> node;
    QList<User *> nodes;
    QList<QList<int>> out;
    QList<int> index;
    QList<int> low;
    QList<bool> onStack;
    QList<int> stack;
    QList<QPair<int, int>> calls; // node, next edge
    int counter = 0;
    QHash<User *, int> cyclicComponent;
    QHash<User *, QList<User *>> within; // entries linked inside cyclic components
    QList<GroupWork> linking;
    QHash<User *, qsizetype> linkingOf;

    void restart()
    {
        phase = Resolving;
        next = 0;
        links.clear();
        listed.clear();
        groups.clear();
        entries.clear();
        node.clear();
        nodes.clear();
        out.clear();
        index.clear();
        low.clear();
        onStack.clear();
        stack.clear();
        calls.clear();
        counter = 0;
        cyclicComponent.clear();
        within.clear();
        linking.clear();
        linkingOf.clear();
    }

    // Works through at most budget steps (a step taken whole may pass it);
    // true once every link is made.
    bool run(Metadata *root, const QMap<int, User *> &groupsById, int budget)
    {
        int steps = 0;
        while (steps < budget && phase != Done) {
            switch (phase) {
            case Resolving:
                steps += resolve(root);
                break;
            case Unlinking:
                if (next == 0 && groups.isEmpty())
                    groups = groupsById.values();
                steps += unlink();
                break;
            case Graphing:
                steps += graph();
                break;
            case Searching:
                steps += search(budget - steps);
                break;
            case Seeding:
                steps += seed();
                break;
            case Deciding:
                steps += decide();
                break;
            case Linking:
                steps += link(budget - steps);
                break;
            case Done:
                break;
            }
        }
        return phase == Done;
    }

    void nextPhase(Phase to)
    {
        phase = to;
        next = 0;
    }

    int resolve(Metadata *root)
    {
        if (next >= job->resultRowCount()) {
            nextPhase(Unlinking);
            return 1;
        }
        DataItem *row = job->resultRow(int(next++));
        auto *member = qobject_cast<User *>(root->userOrGroupById(row->valueInt(1)));
        auto *group = qobject_cast<User *>(root->userOrGroupById(row->valueInt(0)));
        if (!member || !group || member == group)
            return 1;
        const Link link(group, member);
        if (!listed.contains(link)) {
            listed.insert(link);
            // Only groups take members.
            if (group->isGroup())
                links.append(link);
        }
        return 1;
    }

    // Links the server no longer lists go first, so the tree shows its
    // groups as they are now, and a membership that closed a cycle through
    // one of them is linked as itself below.
    int unlink()
    {
        if (next >= groups.size()) {
            nextPhase(Graphing);
            return 1;
        }
        User *group = groups.at(next++);
        int steps = 1;
        for (int i = group->childCount() - 1; i >= 0; --i, ++steps) {
            auto *entry = qobject_cast<User *>(group->child(i));
            if (!entry)
                continue;
            const Link link(group, entry->original());
            if (listed.contains(link)) {
                entries.insert(link, entry);
                continue;
            }
            group->removeChildAt(i);
            if (entry->isLeafCopy())
                entry->deleteLater();
        }
        return steps;
    }

    // A cycle can only close between groups that hold each other, directly
    // or through others: the components of more than one group of the
    // graph of every listed link. The graph first, a link at a time.
    int graph()
    {
        if (next >= links.size()) {
            nextPhase(Searching);
            index.fill(-1, nodes.size());
            low.fill(0, nodes.size());
            onStack.fill(false, nodes.size());
            return 1;
        }
        const Link link = links.at(next++);
        if (link.second->isGroup()) {
            const int from = nodeOf(link.first);
            const int to = nodeOf(link.second);
            out[from].append(to);
        }
        return 1;
    }

    int nodeOf(User *user)
    {
        const auto found = node.constFind(user);
        if (found != node.constEnd())
            return *found;
        node.insert(user, int(nodes.size()));
        nodes.append(user);
        out.append(QList<int>());
        return int(nodes.size() - 1);
    }

    // Tarjan's search for the components, without recursion (a chain of
    // nested groups may be long) and in steps: next is the node to start
    // from once the search from the last one has ended.
    int search(int budget)
    {
        int steps = 1;
        while (steps < budget) {
            if (calls.isEmpty()) {
                while (next < nodes.size() && index[next] >= 0)
                    ++next;
                if (next >= nodes.size()) {
                    nextPhase(Seeding);
                    return steps;
                }
                const int start = int(next);
                index[start] = low[start] = counter++;
                stack.append(start);
                onStack[start] = true;
                calls.append(qMakePair(start, 0));
            }
            ++steps;
            const int at = calls.last().first;
            const int edge = calls.last().second;
            if (edge < out[at].size()) {
                ++calls.last().second;
                const int to = out[at][edge];
                if (index[to] < 0) {
                    index[to] = low[to] = counter++;
                    stack.append(to);
                    onStack[to] = true;
                    calls.append(qMakePair(to, 0));
                } else if (onStack[to]) {
                    low[at] = qMin(low[at], index[to]);
                }
                continue;
            }
            calls.removeLast();
            if (!calls.isEmpty())
                low[calls.last().first] = qMin(low[calls.last().first], low[at]);
            if (low[at] != index[at])
                continue;
            const qsizetype first = stack.lastIndexOf(at);
            for (qsizetype i = first; i < stack.size(); ++i) {
                onStack[stack[i]] = false;
                if (stack.size() - first > 1)
                    cyclicComponent.insert(nodes[stack[i]], at);
            }
            steps += int(stack.size() - first);
            stack.resize(first);
        }
        return steps;
    }

    // The links inside cyclic components that are entries already: the
    // walks of the decisions follow them from the start.
    int seed()
    {
        if (next >= links.size()) {
            nextPhase(Deciding);
            return 1;
        }
        const Link link = links.at(next++);
        if (!cyclicComponent.isEmpty()) {
            User *entry = entries.value(link);
            if (entry && !entry->isLeafCopy() && sameCycle(link))
                within[link.first].append(link.second);
        }
        return 1;
    }

    bool sameCycle(const Link &link) const
    {
        const int component = cyclicComponent.value(link.first, -1);
        return component >= 0 && cyclicComponent.value(link.second, -1) == component;
    }

    // Whether target is from or lies below it through the entries linked
    // inside their component; a path between two groups of one component
    // never leaves it.
    bool reaches(User *from, User *target, int *steps) const
    {
        QList<User *> pending{from};
        QSet<User *> seen{from};
        while (!pending.isEmpty()) {
            User *at = pending.takeLast();
            ++*steps;
            if (at == target)
                return true;
            for (User *member : within.value(at)) {
                if (!seen.contains(member)) {
                    seen.insert(member);
                    pending.append(member);
                }
            }
        }
        return false;
    }

    GroupWork &linkingFor(User *group)
    {
        auto found = linkingOf.constFind(group);
        if (found == linkingOf.constEnd()) {
            found = linkingOf.insert(group, linking.size());
            GroupWork work;
            work.group = group;
            linking.append(work);
        }
        return linking[*found];
    }

    // In row order, as single links would be made: a member that reaches
    // its group through the links made so far is linked as a leaf copy, and
    // a leaf copy linked before gives way to its entry once that closes no
    // cycle any more.
    int decide()
    {
        if (next >= links.size()) {
            nextPhase(Linking);
            return 1;
        }
        const Link link = links.at(next++);
        int steps = 1;
        User *entry = entries.value(link);
        if (entry && !entry->isLeafCopy())
            return steps;
        bool cycle = false;
        if (sameCycle(link)) {
            cycle = reaches(link.second, link.first, &steps);
            if (!cycle)
                within[link.first].append(link.second);
        }
        if (entry && cycle)
            return steps;
        GroupWork &group = linkingFor(link.first);
        if (entry)
            group.dropped.append(entry);
        group.placements.append(Placement{link.second, cycle, link.second->text()});
        return steps;
    }

    int link(int budget)
    {
        if (next >= linking.size()) {
            nextPhase(Done);
            return 1;
        }
        GroupWork &work = linking[next];
        User *group = work.group;
        int steps = 1;
        if (!work.started) {
            work.started = true;
            if (!work.dropped.isEmpty()) {
                const QSet<User *> dropped(work.dropped.cbegin(), work.dropped.cend());
                for (int i = group->childCount() - 1; i >= 0; --i, ++steps) {
                    auto *entry = qobject_cast<User *>(group->child(i));
                    if (entry && dropped.contains(entry)) {
                        group->removeChildAt(i);
                        entry->deleteLater();
                    }
                }
            }
            std::stable_sort(work.placements.begin(), work.placements.end(),
                             [](const Placement &a, const Placement &b) { return a.text < b.text; });
            steps += int(work.placements.size());
        }
        while (work.next < work.placements.size() && steps < budget) {
            const Placement placement = work.placements.at(work.next++);
            User *entry = placement.asCopy ? User::newLeafCopy(placement.member) : placement.member;
            steps += work.run.place(group, entry) + linkSteps;
        }
        if (work.next >= work.placements.size())
            ++next;
        return steps;
    }
};

namespace {

// The entries made from one row set, placed among the collection's
// children in one walk: sorted by their texts first (equal texts in row
// order), each text read once.
void placeSorted(DataItem *collection, const QList<User *> &made)
{
    QList<QPair<QString, User *>> sorted;
    sorted.reserve(made.size());
    for (User *user : made)
        sorted.append(qMakePair(user->text(), user));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QPair<QString, User *> &a, const QPair<QString, User *> &b) { return a.first < b.first; });
    MembershipBuild::SortedRun run;
    for (const auto &entry : std::as_const(sorted))
        run.place(collection, entry.second);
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
    // Whatever held this entry by its address must look again; a leaf copy
    // that no group links any more leaves nothing behind.
    if (!copyOf || parentCount() > 0)
        ++membershipEdits;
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

User *User::newLeafCopy(User *member)
{
    auto *copy = new User(member);
    member->leafCopies.append(copy);
    return copy;
}

void User::addMember(User *member)
{
    ++membershipEdits;
    linkMember(member);
}

void User::removeMember(User *member)
{
    ++membershipEdits;
    unlinkMember(member);
}

// A leaf copy linked before stands down once the member itself closes no
// cycle any more.
void User::linkMember(User *member)
{
    if (copyOf) {
        copyOf->linkMember(member);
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
        unlinkMember(member);
    insertChildSorted(cycle ? newLeafCopy(member) : member);
}

void User::unlinkMember(User *member)
{
    if (copyOf) {
        copyOf->unlinkMember(member);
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

Users::~Users() = default;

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
    submitReadOnly(metadata(), groups ? "Updating users." : "Updating groups.", userQuery(), this, 0);
}

void Users::loadUsers()
{
    if (groups)
        submitReadOnly(metadata(), "Updating users and groups.", userQuery(), this, 1);
}

void Users::submitMembership()
{
    submitReadOnly(metadata(), "Updating group membership.", membershipQuery(), this, 2);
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
        if (tag == 0) {
            applyRows(job);
        } else if (tag == 1) {
            applyBoth(job);
        } else if (tag == 2) {
            applyMembership(job);
            return;
        }
    }
    delete job;
    root->setStatusText(QString());
    if (groups || tag == 2)
        root->notifyObjectUpdated(this);
}

// Entered in the id map; placed with the others of its row set.
User *Users::makeEntry(int id, DataItem *row)
{
    auto *user = new User(id, row, metadata());
    byId.insert(id, user);
    return user;
}

void Users::applyRows(SQLProcessorJob *job)
{
    const QList<int> known = byId.keys();
    QSet<int> listed;
    QList<User *> made;
    const bool wantGroups = !groups;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        if (rowIsGroup(row) != wantGroups)
            continue;
        const int id = row->valueInt(0);
        if (User *user = byId.value(id))
            user->refreshFromRow(row);
        else
            made.append(makeEntry(id, row));
        listed.insert(id);
    }
    placeSorted(this, made);
    for (int id : known) {
        if (!listed.contains(id))
            removeUserById(id);
    }
    if (wantGroups)
        submitMembership();
}

void Users::applyBoth(SQLProcessorJob *job)
{
    if (!groups)
        return;
    const QList<int> knownUsers = byId.keys();
    const QList<int> knownGroups = groups->byId.keys();
    QSet<int> listedUsers;
    QSet<int> listedGroups;
    QList<User *> madeUsers;
    QList<User *> madeGroups;
    for (int i = 0; i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        const bool group = rowIsGroup(row);
        Users *target = group ? groups : this;
        const int id = row->valueInt(0);
        if (User *user = target->byId.value(id))
            user->setFromRow(row);
        else
            (group ? madeGroups : madeUsers).append(target->makeEntry(id, row));
        (group ? listedGroups : listedUsers).insert(id);
    }
    placeSorted(this, madeUsers);
    placeSorted(groups, madeGroups);
    for (int id : knownUsers) {
        if (!listedUsers.contains(id))
            removeUserById(id);
    }
    for (int id : knownGroups) {
        if (!listedGroups.contains(id))
            groups->removeUserById(id);
    }
    submitMembership();
}

void Users::applyMembership(SQLProcessorJob *job)
{
    Users *holder = groups ? groups : this;
    auto build = std::make_unique<MembershipBuild>();
    build->job = job;
    // The later rows replace those of a build still going; its notices
    // follow this one's end.
    if (holder->membership)
        build->receivers = holder->membership->receivers;
    if (!build->receivers.contains(QPointer<Users>(this)))
        build->receivers.append(this);
    build->edits = membershipEdits;
    holder->membership = std::move(build);
    // A slice already queued goes on with the new rows.
    if (!holder->membershipQueued)
        holder->continueMembership();
}

void Users::continueMembership()
{
    membershipQueued = false;
    MembershipBuild *build = membership.get();
    Metadata *root = metadata();
    if (!build || !root)
        return;
    if (build->edits != membershipEdits) {
        build->restart();
        build->edits = membershipEdits;
    }
    if (build->run(root, byId, sliceSteps)) {
        finishMembership();
        return;
    }
    membershipQueued = true;
    QTimer::singleShot(0, this, &Users::continueMembership);
}

void Users::finishMembership()
{
    const std::unique_ptr<MembershipBuild> build = std::move(membership);
    Metadata *root = metadata();
    if (!root)
        return;
    root->setStatusText(QString());
    for (const QPointer<Users> &receiver : build->receivers) {
        if (receiver)
            root->notifyObjectUpdated(receiver);
    }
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
