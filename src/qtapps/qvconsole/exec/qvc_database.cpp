/*
 * Holds one server login and runs SQL with it in two ways: probes and short queries go through the
 * shared executor, while queued statements run on a thread per connection. queueStatement()
 * appends to one queue shared by the connections and starts the QueueProcessor of the chosen one,
 * which takes its statements in order, runs them and ends when none is left. The queue and each
 * processor's `finishing` flag are guarded by statementQueueMutex, so that a thread about to end
 * and a statement just arriving cannot miss each other. disconnectAll() empties the queue and
 * waits for the threads before their connections go.
 */
#include "qtapps/qvconsole/exec/qvc_database.h"

#include <QMutexLocker>

#include <algorithm>

#include <sqlext.h>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/exec/qvc_workerthread.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

// Shared by every Database. While its create function is unset, metadata() returns null and looks
// again at the next call.
MetadataCreator metadataCreator;

bool isPlainNameChar(QChar c)
{
    return c.isLetter() || c.isDigit() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}

// Names reach the probes from macro files and the server's catalogue and
// are pasted into SQL, so only names the server reads as one object name
// pass: dot-separated parts, each plain (letters, digits, "_", "$", "#") or
// double-quoted with inner quotes doubled.
bool isSafeObjectName(const QString &name)
{
    const qsizetype n = name.size();
    qsizetype i = 0;
    // One turn reads one part and then needs the end of the name or a dot. So a."b""c" passes,
    // while "a." fails at the top of the next turn, where a part is missing, and "a b" fails at
    // the blank.
    for (;;) {
        if (i >= n)
            return false;
        if (name.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            qsizetype length = 0;
            while (i < n) {
                if (name.at(i) == QLatin1Char('"')) {
                    // A doubled quote is one character of the name, so both are stepped over; a
                    // single one closes the part. An empty pair of quotes closes with length 0 and
                    // is refused below.
                    if (i + 1 < n && name.at(i + 1) == QLatin1Char('"')) {
                        i += 2;
                        ++length;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                ++i;
                ++length;
            }
            if (!closed || length == 0)
                return false;
        } else {
            const qsizetype start = i;
            while (i < n && isPlainNameChar(name.at(i)))
                ++i;
            if (i == start)
                return false;
        }
        if (i == n)
            return true;
        if (name.at(i) != QLatin1Char('.'))
            return false;
        ++i;
    }
}

} // namespace

void setMetadataCreator(const MetadataCreator &creator)
{
    metadataCreator = creator;
}

// ---------------------------------------------------------------- Database

Database::Database(SQLHENV *environment) : envHandle(environment)
{
    setText(QStringLiteral("Database"));
}

Database::~Database()
{
    // The owner disconnects first; a queue thread left running would
    // outlive the queue it reads.
    if (!queryProcessors.isEmpty())
        disconnectAll();
    delete sharedExecutor;
    sharedExecutor = nullptr;
    // The shared executor is gone by now and processor() answers null, so the release function
    // cannot send statements through this object.
    if (metadataRoot && metadataCreator.release)
        metadataCreator.release(metadataRoot);
    metadataRoot = nullptr;
}

// The executor is made once and kept over later connects, so its link is watched once. The login
// is stored whether or not the connect succeeds: newConnection() and connectionString() build on
// it, choosing the fields by connectedByDSN.
int Database::connectToDSN(const QString &dsn, const QString &user, const QString &password)
{
    if (!sharedExecutor) {
        sharedExecutor = new SQLExecutor(envHandle);
        watchLink(sharedExecutor, true);
    }
    dsnName = dsn;
    userName = user;
    userPassword = password;
    odbcDriver.clear();
    serverHost.clear();
    serverPort = 0;
    connectedByDSN = true;
    return connected(sharedExecutor->connectToDSN(dsn, user, password, true));
}

int Database::connectToServer(const QString &driver, const QString &server, int port, const QString &user,
                              const QString &password)
{
    if (!sharedExecutor) {
        sharedExecutor = new SQLExecutor(envHandle);
        watchLink(sharedExecutor, true);
    }
    // serverName() prefers a DSN name, so one left from an earlier connect would hide the server's
    // address.
    dsnName.clear();
    userName = user;
    userPassword = password;
    odbcDriver = driver;
    serverHost = server;
    serverPort = port;
    connectedByDSN = false;
    return connected(sharedExecutor->connectToServer(driver, server, port, user, password, true));
}

// Finishes both kinds of connect and passes the ODBC code through. The version is reset before the
// code is tested, so a failed connect leaves 0.0.0 rather than the numbers of the server before.
int Database::connected(int code)
{
    versionString.clear();
    versionMajor = 0;
    versionMinor = 0;
    versionIncrement = 0;
    if (!SQL_SUCCEEDED(code))
        return code;
    sharedExecutor->connectionInfo();
    versionString = sharedExecutor->dbmsVersion();
    // "7.2.1" gives 7, 2 and 1; "7.2" leaves the increment at 0, and a part that is not a number
    // also counts as 0.
    const QStringList parts = versionString.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 0)
        versionMajor = parts.at(0).toInt(nullptr, 10);
    if (parts.size() > 1)
        versionMinor = parts.at(1).toInt(nullptr, 10);
    if (parts.size() > 2)
        versionIncrement = parts.at(2).toInt(nullptr, 10);
    return code;
}

int Database::reconnect()
{
    if (!sharedExecutor)
        return SQL_ERROR;
    return sharedExecutor->connectAgain();
}

// Called once for a new executor, before it connects. With this object as the context, the reports
// run in its thread and stop when it is destroyed. An explicit connect that succeeds is not
// reported here, as ConnectionLink::connected() emits nothing.
void Database::watchLink(SQLExecutor *executor, bool shared)
{
    // Queued: a link changes on whichever thread met it, possibly inside a
    // statement cycle of that very executor.
    ConnectionLink *link = executor->link();
    connect(
        link, &ConnectionLink::lost, this,
        [this, shared](const QString &reason) {
            if (ShellServices *services = shellServices())
                services->linkChanged(this, shared, LinkState::Lost, reason);
        },
        Qt::QueuedConnection);
    connect(
        link, &ConnectionLink::madeAgain, this,
        [this, shared] {
            if (ShellServices *services = shellServices())
                services->linkChanged(this, shared, LinkState::Connected, QString());
        },
        Qt::QueuedConnection);
    connect(
        link, &ConnectionLink::failed, this,
        [this, shared](const QString &reason) {
            if (ShellServices *services = shellServices())
                services->linkChanged(this, shared, LinkState::Failed, reason);
        },
        Qt::QueuedConnection);
}

// The queue threads have to end first, because one of them may be running on the shared executor.
void Database::disconnect()
{
    disconnectAll();
    if (sharedExecutor)
        sharedExecutor->disconnect();
}

// Blocks until the queue holds no live statement and its threads have ended. It belongs on the
// thread that queues statements: one added by another thread after the copy would not be asked to
// stop, yet would be waited for.
void Database::disconnectAll()
{
    // The statements are asked to stop without the queue's lock: an abort
    // updates the statement's summary, and no signal goes out under a lock.
    // Only this thread adds to the queue, so the copy misses nothing.
    StatementQueue queued;
    {
        QMutexLocker locker(&statementQueueMutex);
        queued = statementQueue;
    }
    // Goes from last to first: a connection's running statement stands before those waiting behind
    // it, so the waiting ones are asked to stop before its thread can take the next.
    for (qsizetype i = queued.size() - 1; i >= 0; --i) {
        if (SQLStatement *statement = queued.at(i).data())
            statement->abort();
    }
    {
        QMutexLocker locker(&statementQueueMutex);
        for (;;) {
            // Entries of destroyed statements are null, and no queue thread would take them off,
            // so they are dropped before the test. The wait gives up the mutex, which the threads
            // need to dequeue what they have finished.
            statementQueue.removeAll(QPointer<SQLStatement>());
            if (statementQueue.isEmpty())
                break;
            queueChanged.wait(&statementQueueMutex);
        }
    }
    // Each queue thread ends by itself once the queue holds nothing for it;
    // it is waited for before its connection goes.
    const QList<int> ids = queryExecutors.keys();
    for (int id : ids) {
        if (QueueProcessor *processor = queryProcessors.take(id)) {
            processor->wait();
            delete processor;
        }
        SQLExecutor *executor = queryExecutors.take(id);
        // A connection made while systemLocked was set runs on the shared executor, which outlives
        // this loop; it just leaves the map.
        if (executor && executor != sharedExecutor) {
            executor->disconnect();
            delete executor;
        }
    }
    queryProcessors.clear();
}

void Database::setPassword(const QString &password)
{
    userPassword = password;
    // The links made again log in as they were made first.
    if (sharedExecutor)
        sharedExecutor->setPassword(password);
    // A connection that runs on the shared executor is skipped, as that one has its password from
    // above.
    for (SQLExecutor *executor : std::as_const(queryExecutors)) {
        if (executor != sharedExecutor)
            executor->setPassword(password);
    }
}

// The text holds the password in the clear, so keep it out of logs and messages. Without a DSN the
// server is written as host:port in one value.
QString Database::connectionString() const
{
    QString text;
    if (connectedByDSN) {
        text = QStringLiteral("DSN=") + connectionStringValue(dsnName);
    } else {
        text = QStringLiteral("DRIVER=") + connectionStringValue(odbcDriver) + QStringLiteral(";SERVER=") +
               connectionStringValue(serverHost + QLatin1Char(':') + QString::number(serverPort));
    }
    return text + QStringLiteral(";UID=") + connectionStringValue(userName) + QStringLiteral(";PWD=") +
           connectionStringValue(userPassword);
}

SQLProcessor *Database::processor() const
{
    return sharedExecutor ? sharedExecutor->processor() : nullptr;
}

ConnectionInfo *Database::connectionInfo() const
{
    return sharedExecutor ? sharedExecutor->connectionInfo() : nullptr;
}

// Runs on the shared executor's processor; null before the first connect.
SQLProcessorJob *Database::runQuery(const QString &sql, QObject *receiver, int tag, void *userData, int maxRows)
{
    SQLProcessor *worker = processor();
    if (!worker)
        return nullptr;
    return worker->execute(sql, receiver, tag, userData, maxRows);
}

Metadata *Database::metadata()
{
    return metadata(nullptr);
}

// The callbacks count only in the call that creates the root; later calls return the existing root
// and ignore theirs.
Metadata *Database::metadata(MetadataCallbackInterface *callbacks)
{
    if (!metadataRoot && metadataCreator.create)
        metadataRoot = metadataCreator.create(this, callbacks);
    return metadataRoot;
}

QString Database::serverName() const
{
    if (!dsnName.isEmpty())
        return dsnName;
    return serverHost + QLatin1Char(':') + QString::number(serverPort);
}

// Compares major, minor, increment and then patch, and the first difference decides. A server at
// 7.2.1 meets 7.1.5 by its minor number alone. When either patch is empty, patches play no part
// and an equal increment is enough.
bool Database::serverVersionAtLeast(int major, int minor, int increment, const QString &patch) const
{
    if (versionMajor > major)
        return true;
    if (versionMajor == major && versionMinor > minor)
        return true;
    const bool sameMinor = versionMajor == major && versionMinor == minor;
    if (patch.isEmpty() || patchString.isEmpty())
        return sameMinor && versionIncrement >= increment;
    if (!sameMinor)
        return false;
    if (versionIncrement > increment)
        return true;
    if (versionIncrement < increment)
        return false;
    // Patch levels of older releases were one letter; later ones are
    // compared whole.
    const bool olderRequest = major <= 6 || (major == 7 && minor <= 1) || (major == 7 && minor == 2 && increment == 0);
    // For a request of 7.1.3 with patch "ab", a server patch "aa" passes, since just the first
    // letters are compared. Compared whole, as for later releases, it would fail.
    if (olderRequest)
        return patch.at(0) <= patchString.at(0);
    return patch <= patchString;
}

// ---------------------------------------------------------------- probes

SQLProcessorJob *Database::probe(const QString &sql)
{
    SQLProcessor *worker = processor();
    return worker ? worker->execute(sql, nullptr, 1, nullptr, -1) : nullptr;
}

// A missing connection gives no job and counts as a no. The job belongs to this method, which
// deletes it once the flag is read.
bool Database::probeSucceeds(const QString &sql)
{
    SQLProcessorJob *job = probe(sql);
    const bool ok = job && !job->errored;
    delete job;
    return ok;
}

// The statement is pasted in as it stands, so a caller that builds it from a name has to check the
// name first, as canSelect() does.
bool Database::canExplain(const QString &statement)
{
    return probeSucceeds(QStringLiteral("explain ") + statement);
}

bool Database::canSelect(const QString &table)
{
    const auto cached = selectCache.constFind(table);
    if (cached != selectCache.constEnd())
        return cached.value();
    // These refusals are not cached: a table asked for before the first connect is probed once
    // there is an executor.
    if (!isSafeObjectName(table) || !sharedExecutor)
        return false;
    const bool answer = canExplain(QStringLiteral("select * from ") + table);
    selectCache.insert(table, answer);
    return answer;
}

// Stops at the first table that fails; an empty list passes. Names are looked up and cached in
// lower case, while canSelect() uses them as given. A cached no settles the matter, but a cached
// yes is probed again and the new answer stored.
bool Database::canSelectAll(const QStringList &tables)
{
    for (const QString &name : tables) {
        const QString key = name.toLower();
        const auto cached = selectCache.constFind(key);
        if (cached != selectCache.constEnd() && !cached.value())
            return false;
        if (!isSafeObjectName(key) || !sharedExecutor)
            return false;
        const bool answer = canExplain(QStringLiteral("select * from ") + key);
        selectCache.insert(key, answer);
        if (!answer)
            return false;
    }
    return true;
}

// The state is -1 until the server has answered, then 0 or 1. Without a connection or a job it
// stays -1, so the answer is no for now and a later call asks again.
bool Database::hasNumType305Text()
{
    if (numType305State == -1 && sharedExecutor) {
        SQLProcessorJob *job = probe(QStringLiteral("select * from sys.oxa_numtype_text where numtype=305 at now"));
        if (job) {
            // An accepted query is not enough: the row for this type has to be there too.
            numType305State = !job->errored && job->hasResultRows() ? 1 : 0;
            delete job;
        }
    }
    return numType305State == 1;
}

bool Database::hasCommentTable()
{
    if (commentTableState == -1 && sharedExecutor)
        commentTableState = canSelect(QStringLiteral("sys.oxa_comment")) ? 1 : 0;
    return commentTableState == 1;
}

bool Database::hasLiveRowCounts()
{
    if (liveRowCountsState == -1 && sharedExecutor) {
        bool answer = canSelect(QStringLiteral("sys.oxa_ftable"));
        // The second probe names both columns, so a table that can be read but lacks one of them
        // still counts as a no. It is spared when the table itself is refused.
        if (answer)
            answer = canExplain(QStringLiteral("select nrows-del_rows from sys.oxa_ftable"));
        liveRowCountsState = answer ? 1 : 0;
    }
    return liveRowCountsState == 1;
}

// The first call settles the answer for the later ones, so ask only after a successful connect:
// against a version of 0.0.0 the test for 7.2.1 fails. A setting changed afterwards is not read
// again.
bool Database::usePreparedStatements()
{
    if (preparedStatementsState == -1) {
        ShellServices *services = shellServices();
        Configuration *configuration = services ? services->configuration() : nullptr;
        const bool wanted =
            configuration && configuration->getBool("options/generaloptions/useprepare", false);
        preparedStatementsState = wanted && serverVersionAtLeast(7, 2, 1, QString()) ? 1 : 0;
    }
    return preparedStatementsState == 1;
}

// Three answers: 0 when nothing is recorded for the macro, 1 when it is allowed, 2 when it is
// refused.
int Database::macroAllowed(const QString &macroName) const
{
    const auto found = macroCache.constFind(macroName);
    if (found == macroCache.constEnd())
        return 0;
    return found.value() ? 1 : 2;
}

// ---------------------------------------------------------------- statement queue

SQLStatement *Database::newStatement()
{
    return newStatementFrom(nullptr);
}

// Takes over the SQL and the row limit of the source, not its results or its connection. The new
// statement goes to the top of the history. Without a history item it has no parent here, and
// takeNextStatement() deletes it after its run.
SQLStatement *Database::newStatementFrom(SQLStatement *source)
{
    ShellServices *services = shellServices();
    auto *statement = new SQLStatement(services ? services->nextQueryNumber() : 0);
    if (source) {
        statement->setSQL(source->sql());
        statement->setRowLimit(source->rowLimit());
    }
    if (DataItem *history = services ? services->adHocQueriesItem() : nullptr)
        history->insertChild(statement, 0);
    return statement;
}

// Uses the connection with the lowest id, or makes the first one. Appending and reading
// `finishing` share one lock: a thread not finishing will still find the statement, one that is
// finishing is waited for and started again.
void Database::queueStatement(SQLStatement *statement)
{
    const int id = queryExecutors.isEmpty() ? newConnection(false) : queryExecutors.firstKey();
    statement->setConnectionId(id);
    QueueProcessor *processor = queryProcessors.value(id);
    if (!processor)
        return;
    bool finishing;
    {
        QMutexLocker locker(&statementQueueMutex);
        statementQueue.append(QPointer<SQLStatement>(statement));
        finishing = processor->isFinishing();
    }
    // A thread that has decided to end would not see the new statement.
    if (finishing)
        processor->wait();
    if (!processor->isRunning())
        processor->resume();
    // Queueing the same statement twice still makes one connection. It lets a destroyed statement
    // leave the queue, so that disconnectAll() does not wait for it.
    connect(statement, &QObject::destroyed, this, &Database::removeFromStatementQueue, Qt::UniqueConnection);
}

// Returns the id under which the executor and its processor are kept until disconnectAll() removes
// them. With systemLocked set and a shared executor at hand, the connection runs on that one
// instead of logging in again. The thread is not started here; queueStatement() does that.
int Database::newConnection(bool useQueueZero)
{
    const int id = nextConnectionId++;
    SQLExecutor *executor = sharedExecutor;
    if (!systemLocked || !sharedExecutor) {
        // A connection that fails shows its errors with its first statement.
        executor = new SQLExecutor(envHandle);
        watchLink(executor, false);
        if (connectedByDSN)
            executor->connectToDSN(dsnName, userName, userPassword, useQueueZero);
        else
            executor->connectToServer(odbcDriver, serverHost, serverPort, userName, userPassword, useQueueZero);
    }
    queryExecutors.insert(id, executor);
    queryProcessors.insert(id, new QueueProcessor(id, executor, this, &statementQueue));
    return id;
}

bool Database::queueThreadRunning(int connectionId) const
{
    const QueueProcessor *processor = queryProcessors.value(connectionId);
    return processor && processor->isRunning();
}

bool Database::connectionIsShared(int connectionId) const
{
    SQLExecutor *executor = queryExecutors.value(connectionId);
    return executor && executor == sharedExecutor;
}

// By the time destroyed() is emitted, the QPointer entries for the object are null, so the null
// entries are cleared and the argument is not needed.
void Database::removeFromStatementQueue(QObject *)
{
    QMutexLocker locker(&statementQueueMutex);
    dequeue(nullptr);
}

// The caller holds statementQueueMutex. A given statement loses its first entry, so one queued
// twice keeps the second; null clears the entries of destroyed statements. For a given statement
// the waiters wake even when it was no longer listed.
void Database::dequeue(SQLStatement *statement)
{
    qsizetype removed = 0;
    if (statement) {
        for (qsizetype i = 0; i < statementQueue.size(); ++i) {
            if (statementQueue.at(i).data() == statement) {
                statementQueue.removeAt(i);
                removed = 1;
                break;
            }
        }
    } else {
        removed = statementQueue.removeAll(QPointer<SQLStatement>());
    }
    if (removed > 0 || statement)
        queueChanged.wakeAll();
}

// ---------------------------------------------------------------- QueueProcessor

QueueProcessor::QueueProcessor(int connectionId, SQLExecutor *executor, Database *database, StatementQueue *queue)
    : connectionId(connectionId), executor(executor), database(database), queue(queue), holder(new DataItem)
{
}

QueueProcessor::~QueueProcessor()
{
    delete holder;
}

// Takes off one semicolon and leaves the blanks after it: "select 1;" plus a blank and a newline
// keeps both, and "a;;" becomes "a;". Text that is empty, blank or ends otherwise comes back
// unchanged.
QString QueueProcessor::stripTrailingSemicolon(const QString &sql)
{
    qsizetype i = sql.size() - 1;
    while (i >= 0) {
        const QChar c = sql.at(i);
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            break;
        --i;
    }
    if (i < 0 || sql.at(i) != QLatin1Char(';'))
        return sql;
    QString stripped = sql;
    stripped.remove(i, 1);
    return stripped;
}

void QueueProcessor::resume()
{
    {
        QMutexLocker locker(&database->statementQueueMutex);
        // Cleared before the start: a statement queued before run() gets going would otherwise
        // find the old flag and wait for the whole run of this thread.
        finishing = false;
    }
    start(QThread::InheritPriority);
}

// The lock is held for choosing a statement, not for running it, so others can queue meanwhile.
// `current` is null once nothing is left for this connection, which ends the thread.
void QueueProcessor::run()
{
    workerThreadStarted();
    {
        QMutexLocker locker(&database->statementQueueMutex);
        finishing = false;
        takeNextStatement();
    }
    while (current) {
        runStatement(current);
        QMutexLocker locker(&database->statementQueueMutex);
        // Has to come before takeNextStatement(): while still queued, this statement would be the
        // first match and run again, and afterwards it may be on its way to deletion.
        database->dequeue(current);
        takeNextStatement();
    }
}

void QueueProcessor::runStatement(SQLStatement *statement)
{
    QString sql = statement->sql();
    statement->setStartTime();
    sql = stripTrailingSemicolon(sql);
    const int limit = statement->rowLimit();
    // When the statement refuses to start, nothing is sent; run() still takes it off the queue.
    if (!statement->setExecuting())
        return;
    // A link lost since the last statement is made again first, so that
    // the session the statement names for an abort is the one it runs in.
    executor->readyToSend();
    if (executor->hasSession())
        statement->setSession(executor->session());

    bool errored = false;
    const int code = executor->execDirect(sql);
    statement->setExecutedTime();
    // A searched UPDATE or DELETE that touches no row answers SQL_NO_DATA:
    // a success with no row affected, not a failure.
    if (!SQL_SUCCEEDED(code) && code != SQL_NO_DATA) {
        errored = true;
        statement->setErrored(executor->errors());
    }
    DataItem *description = nullptr;
    if (!errored) {
        description = executor->describeResults();
        if (code == SQL_NO_DATA && description) {
            for (int i = 0; i < description->childCount(); ++i) {
                DataItem *child = description->child(i);
                if (child->text() == QLatin1String("Row Count"))
                    child->setValues({QVariant(qint64(0))});
            }
        }
        statement->setMetadata(description);
    }
    if (executor->columnCount() > 0) {
        SQLStatementResults *results = nullptr;
        if (!errored && description) {
            QStringList headers;
            // One header per child of the description, in its order, so the headers line up with
            // the cells of a row.
            for (int i = 0; i < description->childCount(); ++i)
                headers.append(description->child(i)->headerData(0).toString());
            results = new SQLStatementResults(headers, nullptr);
            statement->setResults(results);
        }
        int rows = 0;
        // One text for the whole row, reused: no string per cell.
        std::u16string rowText;
        std::vector<quint32> cellEnds;
        while (executor->fetch()) {
            // Tested after the fetch: with a limit of 2 and five rows, the third is fetched and
            // dropped. -1 sets no limit; 0 keeps no row and records no first-row time.
            if (limit != -1 && rows >= limit)
                break;
            if (rows == 0)
                statement->setFirstRowTime();
            ++rows;
            executor->readRowInto(rowText, cellEnds);
            // The pointers lead into buffers that the next row overwrites, so whatever the results
            // keep must be copied within this call.
            if (results)
                results->appendRow(rowText.data(), cellEnds.data(), int(cellEnds.size()));
        }
        // A failed fetch ends the loop just as the end of the data does; the error records tell
        // them apart. Rows read before the failure stay in the results.
        if (!executor->errors().isEmpty()) {
            statement->setErrored(executor->errors());
            errored = true;
        }
    }
    // Comes before setComplete(), so that whoever reacts to the completion finds the executor done
    // with this statement.
    executor->freeStatement();
    if (!errored)
        statement->setComplete();
}

// The caller holds statementQueueMutex. `holder` is a parent of the running statement, so one
// removed from the history meanwhile still has a parent until its run is over.
void QueueProcessor::takeNextStatement()
{
    if (current) {
        holder->removeChild(current);
        if (current->parentCount() == 0)
            current->deleteLater();
        current = nullptr;
    }
    // The queue serves several connections, so entries for other ids are passed over; within one
    // connection the order of queueing holds.
    for (const QPointer<SQLStatement> &entry : std::as_const(*queue)) {
        SQLStatement *statement = entry.data();
        if (statement && statement->connectionId() == connectionId) {
            current = statement;
            break;
        }
    }
    if (!current)
        finishing = true;
    else
        holder->appendChild(current);
}
