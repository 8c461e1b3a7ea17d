/*
 * Turns requests on the root into SQL text and hands it to the connection's worker, so these calls
 * return before the server has answered; the RAM store count is the exception and waits for its
 * row. Finished jobs come back as events, to a one-shot receiver or, for login restrictions, to
 * the root itself, and each receiver here deletes its job and then itself. The queue answers meet
 * in two pieces of shared state, the user-to-queue map and the default queue, from which
 * rebuildQueueMembers derives the member list of each queue. A caller therefore gets what is known
 * now, and asks again from its callback for the fresh answer.
 */
#include "qtapps/qvconsole/meta/qvc_metadata_admin.h"

#include <QEvent>
#include <QSet>
#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

namespace {

const QString notConnected = QStringLiteral("Not connected.");

// Returns false so that a caller can refuse and give its reason in one return statement; a null
// error just drops the reason.
bool failWith(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// A network field of a restriction: NULL when empty, else a literal.
QString literalOrNull(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("NULL");
    // Doubling the quotes keeps a quote inside the text from ending the literal: O'Neil becomes
    // 'O''Neil'. The replacement works on a copy because replace changes its string in place.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// The delete's counterpart to literalOrNull. An empty field was stored as NULL, and in SQL a
// comparison with =NULL is not true for any row, so it has to be matched with "is null".
QString condition(const char *column, const QString &text)
{
    const QString name = QString::fromLatin1(column);
    if (text.isEmpty())
        return QStringLiteral(" and ") + name + QStringLiteral(" is null");
    return QStringLiteral(" and ") + name + QLatin1Char('=') + literalOrNull(text);
}

QObject *asQObject(CallbackObject *callback)
{
    // CallbackObject and QObject are unrelated bases, so only a run-time cast can cross between
    // them. The result is null for a null callback and for an asker that is not a Qt object.
    return dynamic_cast<QObject *>(callback);
}

// Receives the abort update: on success it is logged and the sessions are
// read at once and 5 s later; a rejection is reported.
class AbortReceiver : public QObject
{
public:
    // With the root as parent, a receiver whose job never finishes is destroyed together with the
    // root.
    AbortReceiver(Metadata *root, const QString &heading) : QObject(root), root(root), heading(heading) {}

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != SQLProcessorEvent::finishedType)
            return;
        SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
        if (root && job) {
            if (job->errored) {
                root->reportJobError(heading, job);
            } else {
                // The timer is bound to the root, so it lapses if the root goes within the 5 s.
                // Naming the slot through SLOT lets this class reach it although it is private.
                QTimer::singleShot(5000, root.data(), SLOT(updateSessionsLater()));
                if (Sessions *sessions = root->sessions())
                    sessions->update();
                root->logAction(job->sql);
            }
        }
        // The receiver owns the finished job. It is deleted only here, after its SQL and error
        // text have been used.
        delete job;
        event->accept();
        // Deferred, because the object is still inside its own event handler.
        deleteLater();
    }

private:
    QPointer<Metadata> root;
    QString heading;
};

} // namespace

// ---------------------------------------------------------------- RAM stores

int Metadata::ramStoreCount()
{
    // A negative total means not read yet. When no row arrives it stays negative, so the next call
    // queries again; a count of 0 is kept and not read again.
    if (ramStoreTotal < 0) {
        SimpleQueriedItem stores(this, nullptr, QStringLiteral("RAM Stores"), QStringLiteral("ramstores"),
                                 QStringLiteral("select count(*) from sys.oxa_process where type='rs' at now"));
        stores.updateAndWait();
        DataItem *row = stores.child(0);
        if (row && row->columnCount() >= 1)
            ramStoreTotal = row->valueInt(0);
    }
    // A stored 4 gives 4, while a stored 0 or a total still at -1 gives 1, so a caller can divide
    // by the result.
    return ramStoreTotal > 0 ? ramStoreTotal : 1;
}

// ---------------------------------------------------------------- aborts

void Metadata::abortQuery(DataItem *session)
{
    abortRunning(session, 1);
}

void Metadata::abortSession(DataItem *session)
{
    abortRunning(session, 2);
}

// Mode is the value written to ABORT: 1 for the query, 2 for the whole session. It also serves as
// the job's tag, which AbortReceiver does not look at.
void Metadata::abortRunning(DataItem *session, int mode)
{
    Database *database = db.data();
    if (!database || !database->executor() || !session)
        return;
    // A job on the shared connection rather than a direct call, so the
    // window never waits behind a catalogue load for the executor.
    const QString sql = QStringLiteral("update SYS.OXA_CURSESSIONS set ABORT=") + QString::number(mode) +
                        QStringLiteral(" where SESSION=") + QString::number(session->id());
    auto *receiver = new AbortReceiver(this, mode == 1 ? QStringLiteral("Abort Query") : QStringLiteral("Abort Session"));
    // When no job was made, no completion event will come to delete the receiver, so it is deleted
    // here. The queue reads below follow the same rule.
    if (!database->runQuery(sql, receiver, mode, nullptr, -1))
        delete receiver;
}

// ---------------------------------------------------------------- login restrictions

bool Metadata::addLoginRestriction(int kind, const QString &name, bool prohibit, const QString &protocol,
                                   const QString &address, const QString &interfaceName, QString *error)
{
    return sendLoginRestriction(true, kind, name, prohibit, protocol, address, interfaceName, error);
}

bool Metadata::deleteLoginRestriction(int kind, const QString &name, bool prohibit, const QString &protocol,
                                      const QString &address, const QString &interfaceName, QString *error)
{
    return sendLoginRestriction(false, kind, name, prohibit, protocol, address, interfaceName, error);
}

bool Metadata::sendLoginRestriction(bool add, int kind, const QString &name, bool prohibit, const QString &protocol,
                                    const QString &address, const QString &interfaceName, QString *error)
{
    Database *database = db.data();
    if (!database)
        return failWith(error, notConnected);
    // One of the two ids is replaced below and the other stays NULL, so a restriction belongs
    // either to a user or to a security class.
    QString userId = QStringLiteral("NULL");
    QString classId = QStringLiteral("NULL");
    if (kind == 1) {
        User *user = userList ? userList->userByName(name) : nullptr;
        if (!user)
            return failWith(error, QStringLiteral("Unknown user."));
        userId = QString::number(user->id());
    } else {
        // The name is looked up in the list the root already holds; without such a list the name
        // counts as unknown and nothing is sent.
        SecClass *secClass = secClassList ? secClassList->secClassByName(name) : nullptr;
        if (!secClass)
            return failWith(error, QStringLiteral("Unknown security class."));
        classId = QString::number(secClass->id());
    }
    QString sql;
    if (add) {
        // The insert names no columns, so the values must keep this order, with the interface
        // before the address, unlike the parameters. Prohibiting user 7 on protocol TCP with the
        // rest empty gives values(7, NULL, 1, 'TCP', NULL, NULL).
        sql = QStringLiteral("insert into SYS.OXA_LOGIN_RESTRICT values(") +
              (kind == 1 ? userId + QStringLiteral(", NULL") : QStringLiteral("NULL ,") + classId) +
              (prohibit ? QStringLiteral(", 1") : QStringLiteral(", 0")) + QStringLiteral(", ") +
              literalOrNull(protocol) + QStringLiteral(", ") + literalOrNull(interfaceName) + QStringLiteral(", ") +
              literalOrNull(address) + QLatin1Char(')');
    } else {
        // Every field takes part in the condition, so a restriction differing in one of them is
        // left alone. The example above is matched by USER_ID=7 and SEC_CLASS is null and
        // PROHIBIT=1 and NET_PROTOCOL='TCP', with the other two fields null.
        sql = QStringLiteral("delete from SYS.OXA_LOGIN_RESTRICT where ") +
              (kind == 1 ? QStringLiteral("USER_ID=") + userId + QStringLiteral(" and SEC_CLASS is null")
                         : QStringLiteral("USER_ID is null and SEC_CLASS=") + classId) +
              (prohibit ? QStringLiteral(" and PROHIBIT=1") : QStringLiteral(" and PROHIBIT=0")) +
              condition("NET_PROTOCOL", protocol) + condition("NET_IF_NAME", interfaceName) +
              condition("NET_ADDRESS", address);
    }
    // The root is its own receiver here, and the tag tells customEvent which of the two statements
    // has finished.
    if (!database->runQuery(sql, this, add ? 1 : 2, nullptr, -1))
        return failWith(error, notConnected);
    return true;
}

// ---------------------------------------------------------------- queues

Queue *Metadata::currentDefaultQueue() const
{
    // The guarded pointer turns null when the queue object is destroyed, and the cast passes null
    // through, so a reloaded queue list cannot leave a dangling default.
    return qobject_cast<Queue *>(defaultQueueItem.data());
}

void Metadata::setDefaultQueue(Queue *queue)
{
    // Member lists are not touched here; their by-default entries follow at the next
    // rebuildQueueMembers.
    defaultQueueItem = queue;
}

QList<QPair<User *, bool>> Metadata::queueMembers(CallbackObject *callback, Queue *queue, bool refresh)
{
    // Without a callback this is a plain look at the present lists: no read is started and nothing
    // is rebuilt.
    if (callback) {
        Database *database = db.data();
        if (database && (refresh || userQueues.isEmpty())) {
            auto *receiver = new UsersForQueue(this, callback);
            if (!database->runQuery(QStringLiteral("select USER_ID, PVALUE from OXA_USER_PARAM where "
                                                   "PNAME='queue_num' at now"),
                                    receiver, 1, nullptr, -1))
                delete receiver;
        }
        rebuildQueueMembers();
    }
    QList<QPair<User *, bool>> members;
    // A null queue gives an empty list, yet a read requested above has still been started.
    if (queue) {
        for (const Queue::Member &member : std::as_const(queue->members))
            members.append({member.user, member.byDefault});
    }
    return members;
}

void Metadata::rebuildQueueMembers()
{
    if (!queueList)
        return;
    QList<User *> users;
    if (userList) {
        for (DataItem *child : userList->childList()) {
            auto *user = qobject_cast<User *>(child);
            if (user && !user->isGroup())
                users.append(user);
        }
    }
    // Answers about users or queues that have gone since are dropped.
    QSet<Queue *> queues;
    for (DataItem *child : queueList->childList()) {
        if (auto *queue = qobject_cast<Queue *>(child))
            queues.insert(queue);
    }
    // The map's pointers may belong to objects already destroyed. They are only compared by
    // address with the living ones, never dereferenced, and this pruning must come before the
    // lists are filled.
    const QSet<User *> living(users.cbegin(), users.cend());
    for (auto it = userQueues.begin(); it != userQueues.end();) {
        if (!living.contains(it.key()) || !queues.contains(it.value()))
            it = userQueues.erase(it);
        else
            ++it;
    }
    Queue *byDefault = currentDefaultQueue();
    // Suppose users A, B and C, with A mapped to queue 1, B to queue 2, and queue 1 the default.
    // Queue 1 then gets A as assigned and C as by default, and queue 2 gets B. While the default
    // is unknown, C appears in no list.
    for (Queue *queue : std::as_const(queues)) {
        queue->members.clear();
        for (User *user : std::as_const(users)) {
            if (userQueues.value(user) == queue)
                queue->members.append({user, false});
        }
        if (queue == byDefault) {
            for (User *user : std::as_const(users)) {
                if (!userQueues.contains(user))
                    queue->members.append({user, true});
            }
        }
    }
}

Queue *Metadata::defaultQueue(CallbackObject *callback, bool refresh)
{
    Database *database = db.data();
    if (database && (refresh || !currentDefaultQueue())) {
        auto *receiver = new DefaultQueue(this, callback);
        if (!database->runQuery(QStringLiteral("select PVALUE from OXA_PARAM where PNAME='queue_num' at now"),
                                receiver, 1, nullptr, -1))
            delete receiver;
    }
    // Still the earlier answer, or null, when a read has just been started.
    return currentDefaultQueue();
}

SystemPrivilegesItem *Metadata::systemPrivilegesItem()
{
    if (!systemPrivileges)
        systemPrivileges = new SystemPrivilegesItem(this);
    return systemPrivileges;
}

// ---------------------------------------------------------------- receivers

// Held by the root, so that one whose job never finishes goes with it.
DefaultQueue::DefaultQueue(Metadata *metadata, CallbackObject *callback)
    : QObject(metadata), root(metadata), asker(callback), askerObject(asQObject(callback)), guarded(!askerObject.isNull())
{
}

void DefaultQueue::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    if (root && job) {
        if (job->errored) {
            root->reportJobError(QStringLiteral("Error retrieving default queue"), job);
            // Forgetting the old default makes the next defaultQueue call read again.
            root->setDefaultQueue(nullptr);
        } else {
            // No row means the parameter is not set, and queue 1 is then taken as the default. An
            // id the queue list does not hold leaves the default unknown.
            const int number = job->resultRowCount() > 0 ? job->resultRow(0)->valueInt(0) : 1;
            Queues *queues = root->queues();
            root->setDefaultQueue(queues ? queues->queueById(number) : nullptr);
            // A null askerObject alone is ambiguous: guarded tells a Qt asker that has since gone,
            // which must not be called, from one that never was a Qt object. The latter has to
            // outlive the read.
            if (asker && (!guarded || askerObject))
                asker->callback();
        }
    }
    delete job;
    event->accept();
    deleteLater();
}

UsersForQueue::UsersForQueue(Metadata *metadata, CallbackObject *callback)
    : QObject(metadata), root(metadata), asker(callback), askerObject(asQObject(callback)), guarded(!askerObject.isNull())
{
}

void UsersForQueue::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    // After a failed read the map keeps its earlier entries.
    if (root && job && !job->errored) {
        QMap<User *, Queue *> &map = root->queueOfUser();
        // Emptied first, so that a user whose parameter has been removed falls back to the default
        // queue.
        map.clear();
        Users *users = root->users();
        Queues *queues = root->queues();
        for (int i = 0; i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            User *user = users ? users->userById(row->valueInt(0)) : nullptr;
            Queue *queue = queues ? queues->queueById(row->valueInt(1)) : nullptr;
            if (user && queue)
                map.insert(user, queue);
        }
    }
    delete job;
    if (root) {
        // The lists are rebuilt before the callback, so an asker that calls queueMembers from it
        // sees the new members.
        root->rebuildQueueMembers();
        if (asker && (!guarded || askerObject))
            asker->callback();
    }
    event->accept();
    deleteLater();
}
