// Database: one server connection of the console. It keeps the login the
// user gave, a shared SQLExecutor on which the object tree, the probes and
// background queries run through its worker thread, the root of the
// connection's object tree, the server version and cached answers to "may
// this user do this here". Ad-hoc SQL does not run on the shared
// connection: each Database opens a per-query connection of its own when
// the first statement is queued, and a QueueProcessor thread runs the
// queued statements on it one after another.
//
// Lock order: statementQueueMutex, then a statement's progressMutex, then
// its results' rowsMutex. Every change to the links of a queued or running
// statement (the queue thread's holder, the history's unlinking and
// deleting) is made under statementQueueMutex (lockQueue()).
#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <sql.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

struct ConnectionInfo;
class Database;
class Metadata;
class MetadataCallbackInterface;
class QueueProcessor;
class SQLExecutor;
class SQLExecutorError;
class SQLProcessor;
class SQLProcessorJob;
class SQLStatement;

// The object model makes the root of a connection's object tree; it
// registers how at start-up (the console core sits below it).
struct MetadataCreator
{
    Metadata *(*create)(Database *database, MetadataCallbackInterface *callbacks) = nullptr;
    // Hands a root to deferred deletion.
    void (*release)(Metadata *root) = nullptr;
};
void setMetadataCreator(const MetadataCreator &creator);

using StatementQueue = QList<QPointer<SQLStatement>>;

class Database : public DataItem
{
    Q_OBJECT

public:
    explicit Database(SQLHENV *environment);
    ~Database() override;

    // Connecting; each returns the ODBC code of the failing or last call.
    int connectToDSN(const QString &dsn, const QString &user, const QString &password);
    int connectToServer(const QString &driver, const QString &server, int port, const QString &user,
                        const QString &password);
    // Requires an earlier connect; without one it fails with SQL_ERROR.
    // Tries for a few seconds before it gives up: a restarted server
    // listens again only after a moment.
    int reconnect();
    void disconnect();
    void disconnectAll();
    // The stored login for other ODBC clients (script sessions, bulk
    // transfer). It holds the password: never log or show it.
    QString connectionString() const;
    // The application's ODBC environment, for connections of their own.
    SQLHENV environment() const { return envHandle ? *envHandle : SQL_NULL_HENV; }

    // The shared connection; null before the first connect.
    SQLExecutor *executor() const { return sharedExecutor; }
    SQLProcessor *processor() const;
    ConnectionInfo *connectionInfo() const;
    SQLProcessorJob *runQuery(const QString &sql, QObject *receiver, int tag, void *userData, int maxRows);
    Metadata *metadata();
    Metadata *metadata(MetadataCallbackInterface *callbacks);
    QList<SQLExecutor *> connectionExecutors() const { return queryExecutors.values(); }

    QString user() const { return userName; }
    QString password() const { return userPassword; }
    // The connected user's password changed on the server: the connections
    // made from now on (ad-hoc queries, a reconnect, bulk jobs) log in with
    // the new one.
    void setPassword(const QString &password);
    QString serverName() const;
    QString versionText() const { return versionString; }
    int majorVersion() const { return versionMajor; }
    int minorVersion() const { return versionMinor; }
    QString patchLevel() const { return patchString; }
    void setPatchLevel(const QString &patch) { patchString = patch; }
    bool serverVersionAtLeast(int major, int minor, int increment, const QString &patch) const;
    int scriptSessionId() const { return scriptSession; }
    void setScriptSessionId(int id) { scriptSession = id; }
    void setSystemLocked(bool locked) { systemLocked = locked; }

    // Capability probes: each a synchronous query on the shared connection,
    // so never called from its worker thread.
    bool canExplain(const QString &statement);
    bool canSelect(const QString &table);
    bool canSelectAll(const QStringList &tables);
    bool hasNumType305Text();
    bool hasCommentTable();
    bool hasLiveRowCounts();
    bool usePreparedStatements();

    // 0 not known, 1 allowed, 2 not allowed.
    int macroAllowed(const QString &macroName) const;
    void setMacroAllowed(const QString &macroName, bool allowed) { macroCache.insert(macroName, allowed); }
    void clearMacroCache() { macroCache.clear(); }

    // The ad-hoc statement queue.
    SQLStatement *newStatement();
    SQLStatement *newStatementFrom(SQLStatement *source);
    void queueStatement(SQLStatement *statement);
    int newConnection(bool useQueueZero);
    // Whether the thread of that per-query connection runs: it ends once
    // its queue is empty, and the next statement starts it again.
    bool queueThreadRunning(int connectionId) const;
    void lockQueue() { statementQueueMutex.lock(); }
    void unlockQueue() { statementQueueMutex.unlock(); }
    // Whether that per-query connection is the shared one (the server was
    // locked through this connection when it was opened). GUI thread.
    bool connectionIsShared(int connectionId) const;

public slots:
    void removeFromStatementQueue(QObject *obj);

private:
    friend class QueueProcessor;
    friend class SQLStatement;

    int connected(int code);
    // Tells the shell how the links of executor change; shared: the
    // executor of the object tree and the inspectors.
    void watchLink(SQLExecutor *executor, bool shared);
    SQLProcessorJob *probe(const QString &sql);
    bool probeSucceeds(const QString &sql);
    // Removes one entry, or every entry whose statement is gone, and wakes
    // the waiters of queueChanged. Under statementQueueMutex.
    void dequeue(SQLStatement *statement);

    SQLHENV *envHandle;
    QString dsnName;
    QString userName;
    QString userPassword;
    QString odbcDriver;
    QString serverHost;
    int serverPort = 0;
    bool connectedByDSN = false;
    bool systemLocked = false;
    SQLExecutor *sharedExecutor = nullptr;
    Metadata *metadataRoot = nullptr;
    StatementQueue statementQueue;
    QMutex statementQueueMutex;
    QWaitCondition queueChanged;
    int nextConnectionId = 1;
    QMap<int, SQLExecutor *> queryExecutors;
    QMap<int, QueueProcessor *> queryProcessors;
    QMap<QString, bool> selectCache;
    QMap<QString, bool> macroCache;
    int scriptSession = -1;
    QString versionString;
    int versionMajor = 0;
    int versionMinor = 0;
    int versionIncrement = 0;
    QString patchString;
    int numType305State = -1;
    int commentTableState = -1;
    int liveRowCountsState = -1;
    int preparedStatementsState = -1;
};

// The thread of one per-query connection: it runs the statements queued
// for that connection, in queue order, and ends when none is left.
class QueueProcessor : public QThread
{
public:
    QueueProcessor(int connectionId, SQLExecutor *executor, Database *database, StatementQueue *queue);
    // Only once the thread has ended.
    ~QueueProcessor() override;

    // Under the Database's statementQueueMutex.
    bool isFinishing() const { return finishing; }
    // Starts the ended thread again. The flag of its last run is cleared
    // first, so that a statement queued right after does not wait for the
    // whole new run to end.
    void resume();

    // Drops one ";" that ends the text, keeping what follows it.
    static QString stripTrailingSemicolon(const QString &sql);

protected:
    void run() override;

private:
    void takeNextStatement();
    void runStatement(SQLStatement *statement);

    int connectionId;
    SQLExecutor *executor;
    Database *database;
    StatementQueue *queue;
    SQLStatement *current = nullptr;
    // While the thread works on a statement, the statement is a child of
    // holder, so that it stays alive when the user removes it from the
    // history meanwhile.
    DataItem *holder;
    bool finishing = false;
};
