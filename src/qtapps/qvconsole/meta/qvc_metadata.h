// Metadata: the root of one connection's tree of server objects, and
// DataItemWithMetadata, the base of every item in that tree that needs the
// connection. The root builds the tree in steps: its constructor makes the
// collections every server has, then eight 1 ms timers probe the server's
// system tables one per event-loop turn and add only the collections the
// server offers, so the window stays live while the tree grows. Through the
// root an item runs SQL on the connection's worker, reports status, errors
// and logged actions, gets shared icons, looks up other objects and learns
// which words name objects (for the highlighter).
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include <sql.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

class Configuration;
class CallbackObject;
class Connectors;
class Database;
class DependenciesItem;
class Domains;
class MetadataCallbackInterface;
class ObjectAction;
class Plugins;
class Privilege;
class Privileges;
class QueriedItem;
class Queue;
class Queues;
class Schemas;
class ScriptEnvs;
class SecClasses;
class Sessions;
class SimpleQueriedItem;
class SlabSetter;
class SlabsItem;
class SystemPrivilegesItem;
class SQLExecutor;
class SQLProcessor;
class SQLProcessorJob;
class User;
class Users;

class Metadata;

class DataItemWithMetadata : public DataItem
{
public:
    explicit DataItemWithMetadata(Metadata *root);
    ~DataItemWithMetadata() override;

    // Null once the root is gone; every service then quietly does nothing.
    Metadata *metadata() const { return root.data(); }
    // Null, with nothing submitted, without a root or a connected worker.
    SQLProcessorJob *submitQuery(const QString &sql, QObject *receiver, int tag, void *userData = nullptr,
                                 int maxRows = -1);

private:
    QPointer<Metadata> root;
};

// The root of an item that has one (null for other items and once the root
// is gone).
Metadata *rootOf(DataItem *item);

// Names the object a privilege is about: its domain (1 to 13), the object's
// id within it and a sub-object (the column number of a column privilege).
struct ObjectKey
{
    ObjectKey() = default;
    ObjectKey(int domain, int objectId, int subObjectId)
        : domain(domain), objectId(objectId), subObjectId(subObjectId)
    {
    }

    bool operator<(const ObjectKey &other) const;
    bool operator==(const ObjectKey &other) const;

    int domain = -1;
    int objectId = -1;
    int subObjectId = -1;
};

// A key with a privilege bit set, as the privilege editor keys its pending
// grants: by key, then by the bits compared unsigned.
using ObjectKeyBits = QPair<ObjectKey, quint64>;
bool operator<(const ObjectKeyBits &a, const ObjectKeyBits &b);

class Metadata : public DataItem
{
    Q_OBJECT

public:
    // callbacks may be null; it is never owned.
    Metadata(Database *database, MetadataCallbackInterface *callbacks);
    ~Metadata() override;

    // The connection and its worker.
    Database *database() const;
    SQLProcessor *defaultProcessor() const;
    SQLProcessorJob *submitQuery(const char *statusText, const QString &sql, QObject *receiver, int tag,
                                 void *userData = nullptr, int maxRows = -1);
    // The worker on which queries about item run: the connection recorded
    // for it (a session's temporary table), else the shared one.
    SQLProcessor *processorFor(DataItem *item) const;
    void setExecutorForItem(DataItem *item, SQLExecutor *executor);

    // Reaching the user. Each does nothing without a callback interface.
    MetadataCallbackInterface *callbackInterface() const { return callbacks; }
    void setCallbackInterface(MetadataCallbackInterface *callbackInterface) { callbacks = callbackInterface; }
    void setStatusText(const QString &text);
    void showError(const QString &heading, const QString &message, const QString &sql);
    // The job's error text and SQL, or "invalid SQL Processor Job" when
    // there is no job.
    void reportJobError(const QString &heading, SQLProcessorJob *job);
    // Every statement that changes the server goes to the "Actions" log.
    void logAction(const QString &text);
    void notifyObjectUpdated(DataItem *item) { emit objectUpdated(item); }
    // One icon per resource path, shared by the whole tree.
    QIcon icon(const QString &resourcePath);

    // The collections; those the server lacks stay null.
    Schemas *schemas() const { return schemaList; }
    Users *users() const { return userList; }
    Users *usersAndGroups() const { return groupList; }
    Domains *domains() const { return domainList; }
    Privileges *privileges() const { return privilegeList; }
    SecClasses *secClasses(bool refresh);
    Sessions *sessions() const { return sessionList; }
    Queues *queues() const { return queueList; }
    Plugins *plugins() const { return pluginList; }
    Connectors *connectors() const { return connectorList; }
    ScriptEnvs *scriptEnvs() const { return scriptEnvList; }

    // Look-ups.
    DataItem *userOrGroupById(int id);
    DataItem *objectForPrivilegeKey(const ObjectKey &key);
    // mask -1: all of the domain; 0: none; else those whose bits all lie
    // within mask.
    QList<Privilege *> privilegesInDomain(int domain, qint64 mask);

    // What the server offers, fixed for the root's life.
    bool serverAtLeast700() const { return atLeast700; }
    bool serverAtLeast720() const { return atLeast720; }
    bool serverAtLeast721() const { return atLeast721; }
    bool serverAtLeast792() const { return atLeast792; }
    bool hasPluginsTable() const { return plainPluginsTable; }
    bool hasFragmentingPreds() const { return fragmentingPreds; }
    bool scriptEnvsAvailable() const { return scriptEnvsFound; }

    // Background loads in progress; never below 0.
    void adjustHooverCount(bool started);
    int hooverCount() const { return backgroundLoads; }

    // The default queue as last read (null while unknown, or when a read
    // failed); the queue view sets it after making another the default.
    Queue *currentDefaultQueue() const;
    void setDefaultQueue(Queue *queue);
    QMap<User *, Queue *> &queueOfUser() { return userQueues; }
    int ramStores() const { return ramStoreTotal; }

    // Server work that belongs to no single tree item (defined in
    // qvc_metadata_admin.cpp).
    // The number of RAM stores, never below 1; read once.
    int ramStoreCount();
    // Asks the server to abort a session's running query, or the whole
    // session; session is a session item whose "id" is its number. Runs as
    // a job on the shared connection; once it is done the sessions are
    // read at once and 5 s later. A rejection is reported.
    void abortQuery(DataItem *session);
    void abortSession(DataItem *session);
    // kind 1: a user by name; 0: a security class by name. True when the
    // statement was sent; false with the reason in *error (may be null).
    // The completion arrives in customEvent.
    bool addLoginRestriction(int kind, const QString &name, bool prohibit, const QString &protocol,
                             const QString &address, const QString &interfaceName, QString *error);
    bool deleteLoginRestriction(int kind, const QString &name, bool prohibit, const QString &protocol,
                                const QString &address, const QString &interfaceName, QString *error);
    // The queue's members as known now: (user, on it only by default).
    // With a callback, a read of the users' queues may start first; the
    // callback hears when it is done.
    QList<QPair<User *, bool>> queueMembers(CallbackObject *callback, Queue *queue, bool refresh);
    void rebuildQueueMembers();
    // The default queue as known now; when unknown or refresh is set, a
    // read starts and the callback (may be null) hears when it is done.
    Queue *defaultQueue(CallbackObject *callback, bool refresh);
    // Made on first use; not in the tree; goes with the root.
    SystemPrivilegesItem *systemPrivilegesItem();
    bool destroying() const { return beingDestroyed; }

    // The console's settings: the application's, else the process's own;
    // null in a program without settings.
    static Configuration *settings();

    // Disk distribution, slabs and character sets (qvc_slabs.cpp): items
    // outside the tree, made on the first request and kept by the root.
    // The distributions and the slab usage are queried again on every
    // request, the slab ids and character sets once.
    SimpleQueriedItem *diskDistributionItem();
    SimpleQueriedItem *schemaDiskDistributionItem(int schemaId);
    SlabsItem *diskSlabsItem();
    SimpleQueriedItem *slabUsageItem();
    // Null before 7.0.0 or without the connection; tried again next time.
    SimpleQueriedItem *characterSetsItem();
    // What the slab setting of object (the root, a schema or a table) reads
    // in slabRows, the slab usage item. Out-parameters may be null.
    QString slabsText(DataItem *object, DataItem *slabRows, QList<int> *slabIds, bool *all, QList<int> *addedIds,
                      QList<int> *exceptedIds);
    // One slab change of the system (neither object), a schema or a table,
    // queued behind the root's earlier slab changes.
    void setSlabs(QList<int> slabIds, DataItem *table, DataItem *schema, bool toDefault, bool toAll, bool add,
                  bool drop, bool migrate, bool defrag);

    // Every view dependency of the server: one item for the connection,
    // outside the tree (qvc_detailitems.cpp).
    DependenciesItem *dependenciesItem();

    // The context-menu actions on objects (qvc_objectactions.cpp): one per
    // code, made by the constructor; a null entry of objectActions is a
    // separator.
    void createObjectActions();
    void addObjectAction(const char *text, int code);
    ObjectAction *objectAction(int code) const { return objectActionMap.value(code); }
    QList<ObjectAction *> objectActions(const QList<DataItem *> &selection);
    void performObjectAction(ObjectAction *action);
    void updateStatisticsOfObjects(ObjectAction *action);
    void changeObjects(ObjectAction *action);

    // Prepared statements of the shared connection, by key. A handle is
    // prepared on and executed by the shared connection's worker only.
    SQLHSTMT preparedStatement(const QString &key) const;
    void setPreparedStatement(const QString &key, SQLHSTMT handle);
    // Prepares sql on the shared worker and returns at once; item (may be
    // null) is updated again when the handle is cached, or told that the
    // preparation failed. The caller looks into the cache first.
    void prepareStatement(QueriedItem *item, const QString &key, const QString &sql);
    // Whether a preparation under key is under way: another asker waits
    // for it instead of preparing the same text again.
    bool isPreparing(const QString &key) const { return preparing.contains(key); }
    // How long an item that found its key being prepared waits before it
    // looks again, so that one preparation serves every item that asked.
    static constexpr int preparingRetryMs = 100;
    void preparationEnded(const QString &key) { preparing.remove(key); }

    // The names the highlighter marks. A name stays known while any live
    // object registered it; each item counts once, however often it is
    // unregistered (by its drop, then by its destruction).
    void registerTable(DataItem *item) { addNames(tableAndViewSet, item, true); }
    void unregisterTable(DataItem *item) { removeNames(tableAndViewSet, item); }
    void registerView(DataItem *item) { addNames(tableAndViewSet, item, true); }
    void unregisterView(DataItem *item) { removeNames(tableAndViewSet, item); }
    void registerExtScript(DataItem *item) { addNames(extScriptSet, item, true); }
    void unregisterExtScript(DataItem *item) { removeNames(extScriptSet, item); }
    void registerScriptEnv(DataItem *item) { addNames(scriptEnvSet, item, false); }
    void unregisterScriptEnv(DataItem *item) { removeNames(scriptEnvSet, item); }
    void registerConnector(DataItem *item) { addNames(connectorSet, item, false); }
    void unregisterConnector(DataItem *item) { removeNames(connectorSet, item); }
    void addPluginFunction(const QString &name);
    bool isTableOrViewName(const QString &word) const { return tableAndViewSet.counts.contains(word.toLower()); }
    bool isExtScriptName(const QString &word) const { return extScriptSet.counts.contains(word.toLower()); }
    bool isScriptEnvName(const QString &word) const { return scriptEnvSet.counts.contains(word.toLower()); }
    bool isConnectorName(const QString &word) const { return connectorSet.counts.contains(word.toLower()); }
    bool isPluginFunctionName(const QString &word) const { return pluginFunctionSet.contains(word.toLower()); }

signals:
    void objectUpdated(DataItem *object);

protected:
    // Finished login-restriction jobs: tag 1 creates, tag 2 deletes.
    void customEvent(QEvent *event) override;

private slots:
    void setupOnTimer1();
    void setupOnTimer2();
    void setupOnTimer3();
    void setupOnTimer4();
    void setupOnTimer5();
    void setupOnTimer6();
    void setupOnTimer7();
    void setupOnTimer8();
    void updateSessionsLater();

private:
    struct NameSet
    {
        QHash<QString, int> counts;
        QHash<const DataItem *, QStringList> byItem;
    };
    void addNames(NameSet &set, DataItem *item, bool withPlainName);
    void removeNames(NameSet &set, DataItem *item);
    bool probe(const QString &table);
    // The items and actions the root keeps outside its tree.
    void releaseOutsideItems();
    void abortRunning(DataItem *session, int mode);
    bool sendLoginRestriction(bool add, int kind, const QString &name, bool prohibit, const QString &protocol,
                              const QString &address, const QString &interfaceName, QString *error);
    void next(void (Metadata::*step)());

    MetadataCallbackInterface *callbacks;
    QPointer<Database> db;
    Schemas *schemaList = nullptr;
    Users *userList = nullptr;
    Users *groupList = nullptr;
    Domains *domainList = nullptr;
    Privileges *privilegeList = nullptr;
    SecClasses *secClassList = nullptr;
    Plugins *pluginList = nullptr;
    Connectors *connectorList = nullptr;
    ScriptEnvs *scriptEnvList = nullptr;
    Queues *queueList = nullptr;
    Sessions *sessionList = nullptr;
    bool sessionShown = false;
    QMap<User *, Queue *> userQueues;
    QPointer<QObject> defaultQueueItem;
    SystemPrivilegesItem *systemPrivileges = nullptr;
    NameSet tableAndViewSet;
    NameSet extScriptSet;
    NameSet scriptEnvSet;
    NameSet connectorSet;
    QSet<QString> pluginFunctionSet;
    QMap<DataItem *, QPointer<SQLExecutor>> itemExecutors;
    QMap<QString, SQLHSTMT> prepared;
    QMap<QString, QIcon> icons;
    QSet<QString> preparing;
    bool atLeast700 = false;
    bool atLeast720 = false;
    bool atLeast721 = false;
    bool atLeast792 = false;
    bool fragmentingPreds = false;
    bool plainPluginsTable = false;
    bool pluginsFound = false;
    bool connectorsFound = false;
    bool scriptEnvsFound = false;
    int backgroundLoads = 0;
    int ramStoreTotal = -1;
    bool beingDestroyed = false;
    SlabsItem *slabsItem = nullptr;
    SimpleQueriedItem *slabUsage = nullptr;
    SimpleQueriedItem *characterSets = nullptr;
    SlabSetter *slabSetter = nullptr;
    SimpleQueriedItem *diskDistribution = nullptr;
    QMap<int, SimpleQueriedItem *> schemaDistributions;
    DependenciesItem *dependencies = nullptr;
    QMap<int, ObjectAction *> objectActionMap;
};

// True when a's id is greater than b's: drops go from the highest id down.
bool objectIdGreater(DataItem *a, DataItem *b);

// Receives the completion of one prepare job: caches the handle and updates
// the waiting item again, or tells it that the preparation failed. It
// deletes itself after its event, or goes with the root.
class PreparedQueryCallbackObj : public QObject
{
public:
    PreparedQueryCallbackObj(Metadata *root, QueriedItem *item, const QString &key);

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<Metadata> root;
    QPointer<QueriedItem> item;
    QString key;
};

// Makes Database::metadata() create Metadata roots. Called once at start-up
// by main() and by the test main of every layer above the core.
void registerMetadataCreator();
