// SQLExecutor: one ODBC connection of the console and the statements run on
// it. Every operation that runs a statement starts a statement cycle and
// returns holding the executor's statement mutex; the same thread ends the
// cycle with exactly one freeStatement(), whatever the operation returned.
// Failures are kept as diagnostic records and never thrown.
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

#include "qtapps/qvconsole/exec/qvc_connectionlink.h"

class DataItem;
class SQLProcessor;

// One diagnostic record. The executor's own records have no SQLSTATE, so
// their text starts with a blank (" Invalid Handle").
class SQLExecutorError
{
public:
    SQLExecutorError() = default;
    SQLExecutorError(const SQLWCHAR *message, const SQLWCHAR *sqlState, int nativeError);
    SQLExecutorError(const QString &message, const QString &sqlState, int nativeError);

    QString text() const { return sqlState + QLatin1Char(' ') + message; }

    QString message;
    QString sqlState;
    int nativeError = 0;
};

// What the driver and the server say about a connection, read once.
struct ConnectionInfo
{
    QString driverVersion;
    QString driverName;
    QString driverOdbcVersion;
    QString dataSourceName;
    QString dbmsVersion;
    QString patchLevel;
    QString dbmsName;
    QString databaseName;
};

// A value as it goes into an ODBC connection string, written as
// ConnectionString writes it (libs/clientutil/connsecret.h), so that a
// password such as "x;DRIVER=..." stays one value. Every connection string
// the console builds puts its values through here.
QString connectionStringValue(const QString &value);

class SQLExecutor : public QObject
{
public:
    explicit SQLExecutor(SQLHENV *environment);
    ~SQLExecutor() override;

    SQLExecutor(const SQLExecutor &) = delete;
    SQLExecutor &operator=(const SQLExecutor &) = delete;

    SQLProcessor *processor() const { return processorThread; }
    SQLHDBC connectionHandle() const { return dbcHandle; }
    // Null between statement cycles: the shared connection is idle.
    SQLHSTMT statementHandle() const { return stmtHandle; }
    int session() const { return sessionNumber; }
    bool hasSession() const { return sessionKnown; }
    SQLSMALLINT columnCount() const { return numResultColumns; }
    QList<SQLExecutorError> errors() const { return errorRecords; }

    // Connecting. useQueueZero moves the session of every user but sys to
    // queue 0 once it is set up.
    int connectToDSN(const QString &dsn, const QString &user, const QString &password, bool useQueueZero);
    int connectToServer(const QString &driver, const QString &server, int port, const QString &user,
                        const QString &password, bool useQueueZero);
    int disconnect();
    // The state of this connection's link. Before each statement but the
    // execution of a prepared one, a link that was lost, or that the driver
    // finds dead, is made again with the stored login; a statement that met
    // a lost link is not sent again.
    ConnectionLink *link() { return &linkModel; }
    // Makes the link ready for a statement (see link()); false, with the
    // reason in errors() at the next cycle, when it could not be made again.
    // Not inside a statement cycle.
    bool readyToSend();
    // Makes the link again with the stored login, trying for a few seconds;
    // the ODBC code of the last try.
    int connectAgain();
    // The password the link is made again with, once the user's changed.
    void setPassword(const QString &password) { connPassword = password; }
    // Built on the first call and kept for the executor's life.
    ConnectionInfo *connectionInfo();
    QString dbmsVersion();
    QString patchLevel();
    int setAutocommit(bool on);

    // Diagnostics.
    int recordErrors(SQLSMALLINT handleType, SQLHANDLE handle);
    int recordInfos(SQLSMALLINT handleType, SQLHANDLE handle);
    bool hasError() const { return !errorRecords.isEmpty(); }
    QString errorText() const;
    QString infoText() const;

    // Statement cycles: each of these four starts one.
    int execDirect(const QString &sql);
    int execAction(const QString &sql);
    SQLHSTMT prepare(const QString &sql);
    // params: element 0 the count n, then n values; bound by address, so
    // the array stays untouched until the call returns.
    int execPrepared(const QString &sql, SQLHSTMT prepared, const int *params);

    // Inside a cycle.
    bool fetch();
    QString columnText(SQLUSMALLINT column);
    int columnInt(SQLUSMALLINT column);
    DataItem *describeResults();
    DataItem *newResultsItem(DataItem *description);
    DataItem *fetchInto(DataItem *description, int maxRows);
    // The labels of the columns described, as fetchInto gives them.
    QStringList resultLabels(DataItem *description) const;
    // As fetchInto, but each row goes to take as its texts and is made
    // into nothing else; take may move the texts out.
    void fetchEach(int maxRows, const std::function<void(QStringList &)> &take);
    QStringList readRow();
    // The current row as readRow gives it, without a string per cell: the
    // cells' units one after another in text, the end of each in ends. Both
    // are cleared first and keep their room for the next row.
    void readRowInto(std::u16string &text, std::vector<quint32> &ends);
    // Ends the cycle on every path.
    void freeStatement();

private:
    enum class Cycle { Direct, Action, Prepare, Prepared };

    SQLRETURN outcome(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
    void recordFailure(SQLSMALLINT handleType, SQLHANDLE handle);
    void appendOwnError(const QString &message, int nativeError);
    int readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QList<SQLExecutorError> &records);
    void startCycle(Cycle cycle);
    // Inside the cycle of a statement that is not sent because its link
    // could not be made again: the reason as its error.
    SQLRETURN linkUnavailable();
    int execute(const QString &sql, bool action);
    SQLRETURN allocateConnection();
    // After the connect call: its outcome, then the session set-up.
    int connected(SQLRETURN rc, bool useQueueZero);
    SQLRETURN setUpSession(bool useQueueZero);
    // After an explicit connect: the link's state follows its outcome.
    int settleLink(int code);
    // One try of making the link again: the failure's text, or empty.
    QString attemptConnect();
    bool driverFindsLinkDead();
    // A statement of the session's own set-up; its last return.
    SQLRETURN sessionStatement(const QString &sql);
    QString informationText(SQLUSMALLINT type);
    // Reads a whole value as text; false when a read failed (the code is
    // in lastReturn). *isNull tells an SQL NULL.
    bool readText(SQLUSMALLINT column, SQLWCHAR *buffer, QString *value, bool *isNull);
    // readText's reading: each piece of the value goes to append(units, count).
    template <class Append> bool readPieces(SQLUSMALLINT column, SQLWCHAR *buffer, bool *isNull, Append append);
    QString columnAttributeText(SQLUSMALLINT column, SQLUSMALLINT field, SQLWCHAR *buffer);
    qint64 columnAttributeNumber(SQLUSMALLINT column, SQLUSMALLINT field);
    QString columnLabel(DataItem *description, int column);
    // The fetch loop of fetchInto and fetchEach: take(number, values) for
    // each whole row read.
    template <class Values, class Take>
    void fetchRows(int maxRows, Take take);

    SQLHENV *envHandle;
    ConnectionInfo *connInfo = nullptr;
    SQLHDBC dbcHandle = SQL_NULL_HDBC;
    SQLHSTMT stmtHandle = SQL_NULL_HSTMT;
    bool stmtIsPrepared = false;
    SQLRETURN lastReturn = SQL_SUCCESS;
    bool connectedByDSN = false;
    QString connDsn;
    QString connUser;
    QString connPassword;
    QString connServer;
    QString connDriver;
    int connPort = 0;
    bool connQueueZero = false;
    ConnectionLink linkModel;
    // The records of the last try that could not make the link again,
    // written by the thread that tried while the link is Reconnecting.
    QList<SQLExecutorError> remakeErrors;
    int sessionNumber = 0;
    bool sessionKnown = false;
    QString cachedPatchLevel;
    bool patchLevelKnown = false;
    bool queueResetPending = false;
    bool lastValueNull = false;
    SQLSMALLINT numResultColumns = -1;
    SQLLEN rowCount = -1;
    QList<SQLExecutorError> errorRecords;
    QList<SQLExecutorError> infoRecords;
    SQLProcessor *processorThread = nullptr;
    QMutex statementMutex;
};
