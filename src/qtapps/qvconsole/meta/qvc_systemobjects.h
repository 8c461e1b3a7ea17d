// The system collections of a connection's object tree: security classes,
// sessions, queues and plugins. Each refreshes from one statement and keeps
// one member per server object, matched by its numeric id: a refresh
// updates members in place (they keep their identity and their place),
// inserts new ones in text order and removes the vanished ones.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class PluginPrivilegesItem;
class QueuePrivilegesItem;
class User;

// The keyed refresh, written once. Applies the rows of results to the
// members in byId: makeMember builds a new member from (id, row), apply
// updates one in place, remove takes out the ids the result no longer has.
void applyKeyedRows(DataItem *collection, QMap<int, DataItem *> &byId, DataItem *results,
                    const std::function<DataItem *(int, DataItem *)> &makeMember,
                    const std::function<void(DataItem *, DataItem *)> &apply, const std::function<void(int)> &remove);

// A collection refreshed by its own statement with itself as receiver.
class KeyedCollection : public DataItemWithMetadata
{
    Q_OBJECT

public:
    // Starts an asynchronous refresh; nothing without a root.
    void update() override;
    void jobFinished(SQLProcessorJob *job);
    DataItem *memberById(int id) const { return byId.value(id); }

protected:
    KeyedCollection(Metadata *root, const QString &text, const QString &objectName, const char *statusText,
                    const QString &errorText);
    void customEvent(QEvent *event) override;
    void removeMemberById(int id);

    virtual QString statement() = 0;
    virtual DataItem *newMember(int id, DataItem *row) = 0;
    virtual void applyRow(DataItem *member, DataItem *row) = 0;

private:
    QMap<int, DataItem *> byId;
    const char *status;
    QString errorHeading;
};

// ---------------------------------------------------------------- security classes

class SecClass : public DataItemWithMetadata
{
    Q_OBJECT

public:
    SecClass(int id, DataItem *row, Metadata *root);
    void setFromRow(DataItem *row);
};

class SecClasses : public KeyedCollection
{
    Q_OBJECT

public:
    explicit SecClasses(Metadata *root);

    void removeSecClassById(int id) { removeMemberById(id); }
    // Never asks the server.
    SecClass *secClassById(int id) const { return static_cast<SecClass *>(memberById(id)); }
    // Exact, case-sensitive.
    SecClass *secClassByName(const QString &name) const;
    QStringList secClassNames(bool sorted) const;

protected:
    QString statement() override;
    DataItem *newMember(int id, DataItem *row) override;
    void applyRow(DataItem *member, DataItem *row) override;
};

// ---------------------------------------------------------------- sessions

class Session : public DataItemWithMetadata
{
    Q_OBJECT

public:
    Session(int number, DataItem *row, Metadata *root);
    // A row of 8 columns is the plain form, any other the extended one.
    void setFromRow(DataItem *row);
};

// Nothing makes one: pending locks reach the console as the " (blocked)"
// of a session's status.
class Lock : public DataItem
{
    Q_OBJECT
};

class Sessions : public KeyedCollection
{
    Q_OBJECT

public:
    explicit Sessions(Metadata *root);

    void removeSessionById(int number) { removeMemberById(number); }
    Session *sessionById(int number) const { return static_cast<Session *>(memberById(number)); }

    static QString plainStatement();
    static QString extendedStatement();
    // The status text of COMMAND_RUNNING in the plain form.
    static QString statusText(int commandRunning);

protected:
    QString statement() override;
    DataItem *newMember(int id, DataItem *row) override;
    void applyRow(DataItem *member, DataItem *row) override;
};

// ---------------------------------------------------------------- queues

class Queue : public DataItemWithMetadata
{
    Q_OBJECT

public:
    struct Member
    {
        User *user = nullptr;
        // On this queue only because it is the default queue.
        bool byDefault = false;
    };

    Queue(int id, DataItem *row, Metadata *root);
    // The privileges item goes with the queue (qvc_privileges.cpp).
    ~Queue() override;
    void setFromRow(DataItem *row);
    // Made on the first call and kept.
    QueuePrivilegesItem *privilegesItem();

    // Filled and cleared by the root's membership rebuild only.
    QList<Member> members;

private:
    QueuePrivilegesItem *privileges = nullptr;
};

class Queues : public QueriedItem
{
    Q_OBJECT

public:
    explicit Queues(Metadata *root);

    void requestUpdate() override;
    void takeResults(DataItem *results) override;
    void removeQueueById(int id);
    // Blocks for a refresh while the collection is empty; on a server with
    // no queues only once, until the next explicit refresh.
    Queue *queueById(int id);

private:
    QMap<int, DataItem *> byId;
    bool emptyAfterLookup = false;
};

// ---------------------------------------------------------------- plugins

class Plugin : public DataItemWithMetadata
{
    Q_OBJECT

public:
    Plugin(int id, DataItem *row, Metadata *root);
    // The privileges item goes with the plugin (qvc_privileges.cpp).
    ~Plugin() override;
    void setFromRow(DataItem *row);
    // Made on the first call and kept.
    PluginPrivilegesItem *privilegesItem();

private:
    PluginPrivilegesItem *privileges = nullptr;
};

class Plugins : public KeyedCollection
{
    Q_OBJECT

public:
    explicit Plugins(Metadata *root);

    void removePluginById(int id) { removeMemberById(id); }
    Plugin *pluginById(int id) const { return static_cast<Plugin *>(memberById(id)); }

protected:
    QString statement() override;
    DataItem *newMember(int id, DataItem *row) override;
    void applyRow(DataItem *member, DataItem *row) override;
};
