/*
 * Runs statements over one ODBC connection and hands their results on as DataItem trees, string
 * lists or packed text. Work goes in cycles: execute(), prepare() or execPrepared() takes the
 * statement mutex, the results are described and fetched through stmtHandle, and freeStatement()
 * gives the mutex back, so a start that failed needs that call too. Before a new statement or
 * preparation, readyToSend() lets the link model connect again with the parameters kept from the
 * last connect. The steps share lastReturn, the error records and the column count, which belong
 * to the thread that holds the cycle.
 */
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "libs/clientutil/connsecret.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

namespace {

// Values are read into a buffer of this many bytes; a longer one comes in
// further pieces.
constexpr SQLLEN kValueBytes = 65536;
// Counts the terminator too: with two-byte units that is 32768, so one piece carries at most 32767
// units of text.
constexpr int kValueUnits = kValueBytes / sizeof(SQLWCHAR);
// This size is in characters and the next one in bytes, because SQLGetDiagRecW counts its buffer
// in characters while SQLColAttributeW counts bytes.
constexpr SQLSMALLINT kMessageUnits = 2048;
constexpr SQLSMALLINT kAttributeBytes = 1024;

const QString sessionQuery = QStringLiteral("select current_session, patch_level from SYS.OXA_SYSTEM at now");
const QString patchLevelQuery = QStringLiteral("select patch_level from SYS.OXA_SYSTEM at now");
// These two belong together: execute() sends the drop before an action, and freeStatement() sends
// the zero when that cycle ends.
const QString queueDrop = QStringLiteral("drop current_session parameter queue_num to 0");
const QString queueZero = QStringLiteral("set current_session parameter queue_num to 0");

// ODBC takes input strings as non-const pointers, hence the cast. The pointer is good only while
// the string lives unchanged; utf16() ends it with a zero, which the SQL_NTS lengths in the calls
// below rely on.
SQLWCHAR *wide(const QString &text)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(text.utf16()));
}

// Stops at the first zero unit or at capacity, whichever comes first, so a buffer that was filled
// without a terminator is not read past its end.
int wideLength(const SQLWCHAR *text, int capacity)
{
    int length = 0;
    while (length < capacity && text[length])
        ++length;
    return length;
}

QString fromWide(const SQLWCHAR *text, int capacity)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), wideLength(text, capacity));
}

bool isSys(const QString &user)
{
    return user.toLower() == QLatin1String("sys");
}

// The console's own statement that switches autocommit without asking the
// server. Each thread keeps its own compiled copy.
bool matchSetMode(const QString &sql, bool *autocommit)
{
    // The pattern must match the whole text: " SET  Mode AutoCommit " is taken here, while "set
    // mode autocommit;" with its semicolon does not match and goes to the server like other
    // statements.
    thread_local const QRegularExpression setMode(
        QRegularExpression::anchoredPattern(QStringLiteral("\\s*set\\s+mode\\s+(transaction|autocommit)\\s*")),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = setMode.match(sql);
    if (!match.hasMatch())
        return false;
    *autocommit = match.captured(1).compare(QLatin1String("autocommit"), Qt::CaseInsensitive) == 0;
    return true;
}

} // namespace

// Both strings must end with a zero unit, since INT_MAX sets no real limit on the search for it. A
// null pointer becomes an empty string.
SQLExecutorError::SQLExecutorError(const SQLWCHAR *message, const SQLWCHAR *sqlState, int nativeError)
    : message(message ? fromWide(message, INT_MAX) : QString()),
      sqlState(sqlState ? fromWide(sqlState, INT_MAX) : QString()),
      nativeError(nativeError)
{
}

SQLExecutorError::SQLExecutorError(const QString &message, const QString &sqlState, int nativeError)
    : message(message), sqlState(sqlState), nativeError(nativeError)
{
}

QString connectionStringValue(const QString &value)
{
    ConnectionString16 quoted;
    quoted.append_value(std::u16string_view(QStringView(value).utf16(), size_t(value.size())));
    return QString::fromUtf16(quoted.c_str(), qsizetype(quoted.size()));
}

// Only the pointer to the environment is kept, and allocateConnection() reads through it at each
// connect, so the variable it points to must outlive the executor.
SQLExecutor::SQLExecutor(SQLHENV *environment) : envHandle(environment)
{
    processorThread = new SQLProcessor(this);
}

SQLExecutor::~SQLExecutor()
{
    // The worker may be in a statement cycle on this connection: it ends
    // first, then the connection goes.
    delete processorThread;
    processorThread = nullptr;
    delete connInfo;
    if (dbcHandle != SQL_NULL_HDBC) {
        SQLDisconnect(dbcHandle);
        SQLFreeHandle(SQL_HANDLE_DBC, dbcHandle);
    }
}

// ---------------------------------------------------------------- diagnostics

int SQLExecutor::readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, QList<SQLExecutorError> &records)
{
    // Replaces what the list held. The result counts the records that could be read, which may be
    // fewer than the driver announced; recordFailure() depends on that to notice a failure that
    // left nothing readable.
    records.clear();
    SQLINTEGER count = 0;
    SQLGetDiagField(handleType, handle, 0, SQL_DIAG_NUMBER, &count, SQL_IS_INTEGER, nullptr);
    // Record numbers start at 1 and are passed as SQLSMALLINT, so the loop also stops at the
    // largest value that type holds.
    for (SQLINTEGER record = 1; record <= count && record <= SHRT_MAX; ++record) {
        // An SQLSTATE has five characters; the sixth unit is for the terminator.
        SQLWCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLWCHAR message[kMessageUnits];
        message[0] = 0;
        SQLSMALLINT length = 0;
        const SQLSMALLINT number = static_cast<SQLSMALLINT>(record);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, number, state, &native, message, kMessageUnits, &length);
        if (rc == SQL_SUCCESS) {
            records.append(SQLExecutorError(message, state, native));
        } else if (rc == SQL_SUCCESS_WITH_INFO && length >= kMessageUnits && length < SHRT_MAX) {
            // A long message is read again whole rather than lost.
            std::vector<SQLWCHAR> longer(length + 1);
            // The length reported excludes the terminator: a message of 3000 units is read again
            // into 3001. The test for less than SHRT_MAX above keeps that sum within SQLSMALLINT.
            SQLSMALLINT full = 0;
            rc = SQLGetDiagRecW(handleType, handle, number, state, &native, longer.data(),
                                static_cast<SQLSMALLINT>(length + 1), &full);
            if (rc == SQL_SUCCESS)
                records.append(SQLExecutorError(longer.data(), state, native));
        }
    }
    return records.size();
}

int SQLExecutor::recordErrors(SQLSMALLINT handleType, SQLHANDLE handle)
{
    return readDiagnostics(handleType, handle, errorRecords);
}

int SQLExecutor::recordInfos(SQLSMALLINT handleType, SQLHANDLE handle)
{
    return readDiagnostics(handleType, handle, infoRecords);
}

void SQLExecutor::appendOwnError(const QString &message, int nativeError)
{
    errorRecords.append(SQLExecutorError(message, QString(), nativeError));
}

// A failed call always leaves a record, so that hasError() tells the
// failure even when the driver has nothing readable to say.
void SQLExecutor::recordFailure(SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (recordErrors(handleType, handle) == 0)
        appendOwnError(QStringLiteral("SQL Error"), -1);
    // The link model sees the records of each failure that comes through here, which is how an
    // error met by a statement can mark the link as lost.
    linkModel.noteErrors(errorRecords);
}

// Records what a return code stands for and passes the code through, so that calls can be wrapped
// in it. SQL_NO_DATA and SQL_STILL_EXECUTING leave no record; callers for whom these are failures
// read the diagnostics themselves. An error replaces the earlier error records, while an invalid
// handle has no diagnostics to read and only adds one.
SQLRETURN SQLExecutor::outcome(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle)
{
    lastReturn = rc;
    switch (rc) {
    case SQL_SUCCESS_WITH_INFO:
        recordInfos(handleType, handle);
        break;
    case SQL_INVALID_HANDLE:
        appendOwnError(QStringLiteral("Invalid Handle"), SQL_INVALID_HANDLE);
        break;
    case SQL_ERROR:
        recordFailure(handleType, handle);
        break;
    default:
        break;
    }
    return rc;
}

namespace {

QString joined(const QList<SQLExecutorError> &records)
{
    QString text;
    for (int i = 0; i < records.size(); ++i) {
        if (i)
            text += QLatin1Char('\n');
        text += records.at(i).text();
    }
    return text;
}

} // namespace

QString SQLExecutor::errorText() const
{
    return joined(errorRecords);
}

QString SQLExecutor::infoText() const
{
    return joined(infoRecords);
}

// ---------------------------------------------------------------- connection

// Called with the statement mutex held, so that no job of the worker calls
// on the handle until its connect has ended: unixODBC guards a handle it has
// just made by the environment's lock and switches to the driver's own
// level in the middle of the connect, so a call that came in between would
// return keeping the environment's lock, and every connection made after it
// would wait for ever.
SQLRETURN SQLExecutor::allocateConnection()
{
    if (dbcHandle != SQL_NULL_HDBC) {
        // A reconnect: the earlier handle is released, not left behind.
        SQLDisconnect(dbcHandle);
        SQLFreeHandle(SQL_HANDLE_DBC, dbcHandle);
        dbcHandle = SQL_NULL_HDBC;
    }
    SQLHENV environment = envHandle ? *envHandle : SQL_NULL_HENV;
    // A failed allocation yields no connection handle to ask, so its diagnostics are read from the
    // environment, the parent handle.
    return outcome(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbcHandle), SQL_HANDLE_ENV, environment);
}

int SQLExecutor::connectToDSN(const QString &dsn, const QString &user, const QString &password, bool useQueueZero)
{
    // The parameters are kept for attemptConnect(), which passes these same members back in as the
    // arguments. Only the members of the other way of connecting may therefore be cleared here:
    // clearing connDsn or connUser first would empty the argument as well.
    connectedByDSN = true;
    connDsn = dsn;
    connServer.clear();
    connDriver.clear();
    connPort = 0;
    connUser = user;
    connPassword = password;
    connQueueZero = useQueueZero;
    linkModel.connecting();

    SQLRETURN rc;
    {
        // The lock covers allocation and connect only. It ends with this block because connected()
        // runs the session query as a cycle of its own, which takes the mutex itself.
        QMutexLocker locker(&statementMutex);
        rc = allocateConnection();
        if (!SQL_SUCCEEDED(rc))
            return settleLink(rc);
        rc = SQLConnectW(dbcHandle, wide(dsn), SQL_NTS, wide(user), SQL_NTS, wide(password), SQL_NTS);
    }
    return settleLink(connected(rc, useQueueZero));
}

int SQLExecutor::connectToServer(const QString &driver, const QString &server, int port, const QString &user,
                                 const QString &password, bool useQueueZero)
{
    // As in connectToDSN, the arguments may be these very members during a reconnect, so only
    // connDsn, which this way does not use, is cleared.
    connectedByDSN = false;
    connDsn.clear();
    connDriver = driver;
    connServer = server;
    connPort = port;
    connUser = user;
    connPassword = password;
    connQueueZero = useQueueZero;
    linkModel.connecting();

    QMutexLocker locker(&statementMutex);
    SQLRETURN rc = allocateConnection();
    if (!SQL_SUCCEEDED(rc))
        return settleLink(rc);
    // Filled in one pass, so that a "%" in a value is never taken for a
    // place holder; server and port form one value.
    QString text = QStringLiteral("DRIVER=%1;SERVER=%2;UID=%3;PWD=%4;")
                       .arg(connectionStringValue(driver),
                            connectionStringValue(server + QLatin1Char(':') + QString::number(port)),
                            connectionStringValue(user), connectionStringValue(password));
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    rc = SQLDriverConnectW(dbcHandle, nullptr, wide(text), SQL_NTS, completed, 1024, &completedLength,
                           SQL_DRIVER_NOPROMPT);
    // The text holds the password, and the completed string the driver wrote may hold it too. Both
    // are overwritten before the result is looked at, so each way out below has passed this step.
    text.fill(QLatin1Char(' '));
    std::fill(std::begin(completed), std::end(completed), SQLWCHAR(0));
    // A prompt that was not answered leaves its reasons on the connection.
    if (rc == SQL_NO_DATA) {
        // outcome() records nothing for SQL_NO_DATA, so the return code and the diagnostics are
        // stored by hand before settleLink() takes its reason from errorText().
        lastReturn = rc;
        recordErrors(SQL_HANDLE_DBC, dbcHandle);
        locker.unlock();
        return settleLink(rc);
    }
    locker.unlock();
    return settleLink(connected(rc, useQueueZero));
}

// Tells the link model how a connect ended and passes the code on. The code includes the session
// set-up, so a connection whose set-up returns a failure counts as a failed connect. It must run
// while the error records are still those of this attempt, since they become the reason.
int SQLExecutor::settleLink(int code)
{
    if (SQL_SUCCEEDED(code))
        linkModel.connected();
    else
        linkModel.connectFailed(errorText());
    return code;
}

// The link model's callback for one attempt: an empty string means connected, anything else is the
// reason for the failure. That is why a failure without text still returns "SQL Error".
QString SQLExecutor::attemptConnect()
{
    const int code = connectedByDSN ? connectToDSN(connDsn, connUser, connPassword, connQueueZero)
                                    : connectToServer(connDriver, connServer, connPort, connUser, connPassword,
                                                      connQueueZero);
    if (SQL_SUCCEEDED(code)) {
        remakeErrors.clear();
        return QString();
    }
    // Copied because execute() and prepare() start their cycle after the attempt, and startCycle()
    // clears errorRecords. linkUnavailable() brings the copy back as the statement's own errors.
    remakeErrors = errorRecords;
    if (remakeErrors.isEmpty())
        remakeErrors.append(SQLExecutorError(QStringLiteral("SQL Error"), QString(), -1));
    return errorText().isEmpty() ? QStringLiteral("SQL Error") : errorText();
}

// What the driver knows of the link without sending anything: a server
// that went away (restarted, killed, cut off) has closed its end.
bool SQLExecutor::driverFindsLinkDead()
{
    QMutexLocker locker(&statementMutex);
    if (dbcHandle == SQL_NULL_HDBC)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(dbcHandle, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
    // A driver that does not support the attribute fails the call, and the link then counts as
    // alive; a statement that fails will show the loss instead.
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

bool SQLExecutor::readyToSend()
{
    // The driver is asked only when the model believes the link is up. Asking takes the statement
    // mutex, so this waits while another thread is in a cycle.
    const bool dead = linkModel.state() == LinkState::Connected && driverFindsLinkDead();
    return linkModel.ensure(dead, [this] { return attemptConnect(); });
}

// Connects again on request through the model's remake() and reduces the result to SQL_SUCCESS or
// SQL_ERROR. The details of a failure are in the error records and in remakeErrors.
int SQLExecutor::connectAgain()
{
    const bool up = linkModel.remake([this] { return attemptConnect(); });
    return up ? SQL_SUCCESS : SQL_ERROR;
}

// Ends a start whose link could not be made ready. It runs after startCycle(), so the mutex is
// held and stays held; with stmtHandle null, the caller's freeStatement() has only the mutex to
// give back.
SQLRETURN SQLExecutor::linkUnavailable()
{
    errorRecords = remakeErrors;
    if (errorRecords.isEmpty())
        errorRecords.append(SQLExecutorError(linkModel.reason(), QString(), -1));
    stmtHandle = SQL_NULL_HSTMT;
    lastReturn = SQL_ERROR;
    return SQL_ERROR;
}

int SQLExecutor::connected(SQLRETURN rc, bool useQueueZero)
{
    outcome(rc, SQL_HANDLE_DBC, dbcHandle);
    if (!SQL_SUCCEEDED(rc))
        return rc;
    return setUpSession(useQueueZero);
}

SQLRETURN SQLExecutor::setUpSession(bool useQueueZero)
{
    // A new connection is a new session, perhaps on a server patched meanwhile, so both cached
    // answers are dropped before they are asked for again.
    sessionKnown = false;
    patchLevelKnown = false;
    const SQLRETURN asked = execDirect(sessionQuery);
    // The query goes through the ordinary cycle, so it takes the mutex, and freeStatement() below
    // must follow even when the query or its fetch failed. Without a row both flags stay false.
    if (SQL_SUCCEEDED(asked) && fetch()) {
        sessionNumber = columnInt(1);
        sessionKnown = true;
        cachedPatchLevel = columnText(2);
        patchLevelKnown = true;
    }
    freeStatement();
    // The outcome is this set-up's own, never the shared last return: once
    // the cycle above has ended, the worker's jobs may run on the new
    // connection (a connect made again while jobs keep coming) and set it.
    // The sys user's session stays on its own queue.
    if (useQueueZero && !isSys(connUser)) {
        QMutexLocker locker(&statementMutex);
        return sessionStatement(queueZero);
    }
    return asked;
}

// Runs one side statement on a handle of its own, so that stmtHandle and the error records of the
// cycle around it stay as they are; only lastReturn changes. The caller must hold the statement
// mutex. The code returned tells whether the handle could be made and released, not how the server
// answered the statement.
SQLRETURN SQLExecutor::sessionStatement(const QString &sql)
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbcHandle, &statement);
    if (SQL_SUCCEEDED(rc)) {
        SQLExecDirectW(statement, wide(sql), SQL_NTS);
        SQLFreeStmt(statement, SQL_CLOSE);
        rc = SQLFreeHandle(SQL_HANDLE_STMT, statement);
    }
    lastReturn = rc;
    return rc;
}

// Answers from the cache when it can, and otherwise runs a full statement cycle, so it must not be
// called between a start and its freeStatement(). A failed read leaves the flag false, and the
// next call asks again.
QString SQLExecutor::patchLevel()
{
    if (patchLevelKnown)
        return cachedPatchLevel;
    if (SQL_SUCCEEDED(execDirect(patchLevelQuery)) && fetch()) {
        cachedPatchLevel = columnText(1);
        patchLevelKnown = true;
    }
    freeStatement();
    return cachedPatchLevel;
}

// Information reads may overlap a worker's statement cycle, so they leave
// the executor's state alone.
QString SQLExecutor::informationText(SQLUSMALLINT type)
{
    char buffer[1024];
    buffer[0] = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbcHandle, type, buffer, sizeof buffer, &length)))
        return QString();
    buffer[sizeof buffer - 1] = 0;
    return QString::fromLatin1(buffer);
}

// Built on the first call and kept; the executor owns it until its destructor, so callers must not
// delete it. The driver calls here overlap a worker's cycle, but patchLevel() may have to wait for
// one to end.
ConnectionInfo *SQLExecutor::connectionInfo()
{
    if (!connInfo) {
        auto *info = new ConnectionInfo;
        info->driverVersion = informationText(SQL_DRIVER_VER);
        info->driverName = informationText(SQL_DRIVER_NAME);
        info->driverOdbcVersion = informationText(SQL_DRIVER_ODBC_VER);
        info->dataSourceName = informationText(SQL_DATA_SOURCE_NAME);
        info->dbmsVersion = informationText(SQL_DBMS_VER);
        info->patchLevel = patchLevel();
        info->dbmsName = informationText(SQL_DBMS_NAME);
        info->databaseName = informationText(SQL_DATABASE_NAME);
        connInfo = info;
    }
    return connInfo;
}

// Asks for the same value as informationText() would, but sets lastReturn and leaves error
// records, so that a caller can learn why the text is empty.
QString SQLExecutor::dbmsVersion()
{
    char buffer[1024];
    buffer[0] = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(dbcHandle, SQL_DBMS_VER, buffer, sizeof buffer, &length);
    lastReturn = rc;
    if (SQL_SUCCEEDED(rc)) {
        buffer[sizeof buffer - 1] = 0;
        return QString::fromLatin1(buffer);
    }
    if (rc == SQL_INVALID_HANDLE)
        appendOwnError(QStringLiteral("Invalid Handle"), SQL_INVALID_HANDLE);
    else if (rc == SQL_ERROR)
        recordFailure(SQL_HANDLE_DBC, dbcHandle);
    else
        recordErrors(SQL_HANDLE_DBC, dbcHandle);
    return QString();
}

int SQLExecutor::setAutocommit(bool on)
{
    // The attribute is an integer that travels in the pointer argument itself, not behind it,
    // hence the two casts.
    const SQLRETURN rc =
        SQLSetConnectAttr(dbcHandle, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                          SQL_IS_UINTEGER);
    outcome(rc, SQL_HANDLE_DBC, dbcHandle);
    // outcome() passes SQL_STILL_EXECUTING without a record, so the failure is recorded here to
    // let hasError() show it.
    if (rc == SQL_STILL_EXECUTING)
        recordFailure(SQL_HANDLE_DBC, dbcHandle);
    return rc;
}

int SQLExecutor::disconnect()
{
    // On purpose: nothing makes this link again by itself.
    linkModel.closed();
    QMutexLocker locker(&statementMutex);
    // Only the connection ends here. The handle stays allocated until allocateConnection() or the
    // destructor releases it.
    lastReturn = SQLDisconnect(dbcHandle);
    return lastReturn;
}

// ---------------------------------------------------------------- statements

void SQLExecutor::startCycle(Cycle cycle)
{
    // The fields below belong to whoever holds the cycle, so they change
    // only once the mutex is ours.
    statementMutex.lock();
    errorRecords.clear();
    // An action has queue 0 put back at its end, except for the sys user. Direct statements and
    // preparations switch that off, and a prepared execution leaves the flag as it finds it.
    if (cycle == Cycle::Action)
        queueResetPending = !isSys(connUser);
    else if (cycle != Cycle::Prepared)
        queueResetPending = false;
    // A prepared execution keeps the column count, so its rows can be read with the count from an
    // earlier describeResults(). Another kind of cycle in between sets it to -1, and the loops
    // over the columns then read nothing until the results are described again.
    if (cycle != Cycle::Prepared) {
        rowCount = -1;
        numResultColumns = -1;
    }
}

int SQLExecutor::execute(const QString &sql, bool action)
{
    // Must come before startCycle(): connecting again takes the statement mutex and runs a session
    // query in a cycle of its own.
    const bool up = readyToSend();
    startCycle(action ? Cycle::Action : Cycle::Direct);
    if (!up)
        return linkUnavailable();
    bool autocommit = false;
    // Handled by a connection attribute, with no statement handle made. freeStatement() left
    // stmtHandle null after the cycle before, so describeResults() returns null for it.
    if (matchSetMode(sql, &autocommit))
        return setAutocommit(autocommit);
    // An action runs without the session's queue 0 setting, which the end
    // of the cycle puts back.
    if (queueResetPending)
        sessionStatement(queueDrop);
    stmtHandle = SQL_NULL_HSTMT;
    const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_STMT, dbcHandle, &stmtHandle);
    outcome(allocated, SQL_HANDLE_DBC, dbcHandle);
    if (allocated == SQL_ERROR) {
        // Null tells freeStatement() that there is nothing to close, so it only gives back the
        // mutex.
        stmtHandle = SQL_NULL_HSTMT;
        return allocated;
    }
    // This cycle made the handle, so freeStatement() must release it as well as close it.
    stmtIsPrepared = false;
    return outcome(SQLExecDirectW(stmtHandle, wide(sql), SQL_NTS), SQL_HANDLE_STMT, stmtHandle);
}

int SQLExecutor::execDirect(const QString &sql)
{
    return execute(sql, false);
}

int SQLExecutor::execAction(const QString &sql)
{
    return execute(sql, true);
}

SQLHSTMT SQLExecutor::prepare(const QString &sql)
{
    const bool up = readyToSend();
    startCycle(Cycle::Prepare);
    if (!up) {
        linkUnavailable();
        return SQL_NULL_HSTMT;
    }
    // Kept in a local and not in stmtHandle, so that the freeStatement() ending this cycle leaves
    // the prepared handle alive. The caller owns it from then on, runs it with execPrepared() and
    // frees it in the end.
    SQLHSTMT statement = SQL_NULL_HSTMT;
    const SQLRETURN allocated = SQLAllocHandle(SQL_HANDLE_STMT, dbcHandle, &statement);
    outcome(allocated, SQL_HANDLE_DBC, dbcHandle);
    if (allocated == SQL_ERROR)
        return SQL_NULL_HSTMT;
    const SQLRETURN rc = outcome(SQLPrepareW(statement, wide(sql), SQL_NTS), SQL_HANDLE_STMT, statement);
    if (rc == SQL_ERROR) {
        // Nobody else gets the handle of a failed preparation.
        if (statement != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return SQL_NULL_HSTMT;
    }
    return statement;
}

// Runs a handle from prepare(), which must not be null. There is no readyToSend() here: the handle
// belongs to the connection it was prepared on, and a new connection could not run it. The text
// argument is ignored.
int SQLExecutor::execPrepared(const QString &, SQLHSTMT prepared, const int *params)
{
    startCycle(Cycle::Prepared);
    stmtHandle = prepared;
    stmtIsPrepared = true;
    // Bindings of an earlier execution point into an array that may be gone.
    SQLFreeStmt(prepared, SQL_RESET_PARAMS);
    // The first element is the number of parameters that follow: {2, 10, 20} binds 10 to the first
    // marker and 20 to the second. ODBC keeps the addresses and reads the values at SQLExecute, so
    // the array must stay in place until then. Null means no parameters.
    const int count = params ? params[0] : 0;
    for (int i = 1; i <= count; ++i) {
        const SQLRETURN rc = SQLBindParameter(prepared, static_cast<SQLUSMALLINT>(i), SQL_PARAM_INPUT, SQL_C_LONG,
                                              SQL_INTEGER, 0, 0, const_cast<int *>(params + i), 0, nullptr);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            recordInfos(SQL_HANDLE_STMT, prepared);
        } else if (!SQL_SUCCEEDED(rc)) {
            // Never executed with a parameter left unbound.
            if (rc == SQL_INVALID_HANDLE)
                appendOwnError(QStringLiteral("Invalid Handle"), SQL_INVALID_HANDLE);
            else
                recordFailure(SQL_HANDLE_STMT, prepared);
            lastReturn = SQL_ERROR;
            return SQL_ERROR;
        }
    }
    return outcome(SQLExecute(stmtHandle), SQL_HANDLE_STMT, stmtHandle);
}

// False means the end of the rows as well as a failure. The end leaves no error record, so
// hasError() tells the two apart.
bool SQLExecutor::fetch()
{
    const SQLRETURN rc = outcome(SQLFetch(stmtHandle), SQL_HANDLE_STMT, stmtHandle);
    return SQL_SUCCEEDED(rc);
}

// Gathers the pieces of one value into value, which is emptied first. The buffer is the caller's,
// of kValueUnits units, so that a loop over many cells uses one. After false, value may hold the
// pieces read before the failure.
bool SQLExecutor::readText(SQLUSMALLINT column, SQLWCHAR *buffer, QString *value, bool *isNull)
{
    value->clear();
    return readPieces(column, buffer, isNull, [value](const SQLWCHAR *units, int length) {
        value->append(QString::fromUtf16(reinterpret_cast<const char16_t *>(units), length));
    });
}

// Reads one column of the current row and gives each piece to append as it comes. With two-byte
// units a value of 40000 takes two calls: the first brings 32767 and reports 80000 bytes, more
// than the 65534 received, so the loop goes on; the second brings the other 7233 and succeeds. For
// null it appends nothing and sets isNull.
template <class Append>
bool SQLExecutor::readPieces(SQLUSMALLINT column, SQLWCHAR *buffer, bool *isNull, Append append)
{
    *isNull = false;
    for (bool first = true;; first = false) {
        buffer[0] = 0;
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmtHandle, column, SQL_C_WCHAR, buffer, kValueBytes, &indicator);
        lastReturn = rc;
        // After a first piece, no data means the value ended exactly there. On the first call it
        // means the column has nothing left to read, which counts as a failure.
        if (!first && rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return false;
        if (indicator == SQL_NULL_DATA) {
            *isNull = true;
            return true;
        }
        // The last unit of the buffer belongs to the terminator. The test below for length above 0
        // ends the loop when a piece brings no text, which could otherwise repeat for ever.
        const int length = wideLength(buffer, kValueUnits - 1);
        append(buffer, length);
        // 01004: the rest of the value comes with the next calls.
        const bool more = rc == SQL_SUCCESS_WITH_INFO && length > 0 &&
                          (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(length * sizeof(SQLWCHAR)));
        if (!more)
            return true;
    }
}

// Returns an empty string for null, for an empty value and for a failed read. lastValueNull is
// true only for the first, and lastReturn shows the last.
QString SQLExecutor::columnText(SQLUSMALLINT column)
{
    SQLWCHAR buffer[kValueUnits];
    QString value;
    bool isNull = false;
    if (!readText(column, buffer, &value, &isNull))
        value.clear();
    lastValueNull = isNull;
    return value;
}

int SQLExecutor::columnInt(SQLUSMALLINT column)
{
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmtHandle, column, SQL_C_SLONG, &value, sizeof value, &indicator);
    outcome(rc, SQL_HANDLE_STMT, stmtHandle);
    // outcome() is silent on these two codes, so their diagnostics are read here; a column value
    // was expected, and its absence is an error.
    if (rc == SQL_NO_DATA || rc == SQL_STILL_EXECUTING)
        recordErrors(SQL_HANDLE_STMT, stmtHandle);
    if (!SQL_SUCCEEDED(rc)) {
        lastValueNull = false;
        return 0;
    }
    lastValueNull = indicator == SQL_NULL_DATA;
    // A null gives 0 like a failed read does, and lastValueNull separates the two.
    return lastValueNull ? 0 : value;
}

// ---------------------------------------------------------------- results

QString SQLExecutor::columnAttributeText(SQLUSMALLINT column, SQLUSMALLINT field, SQLWCHAR *buffer)
{
    buffer[0] = 0;
    SQLSMALLINT length = 0;
    lastReturn = SQLColAttributeW(stmtHandle, column, field, buffer, kAttributeBytes, &length, nullptr);
    if (!SQL_SUCCEEDED(lastReturn))
        return QString();
    // The size is given in bytes to the driver and in units here: 1024 bytes are 512 units. A
    // longer label arrives cut and still counts as read.
    return fromWide(buffer, kAttributeBytes / sizeof(SQLWCHAR));
}

qint64 SQLExecutor::columnAttributeNumber(SQLUSMALLINT column, SQLUSMALLINT field)
{
    SQLLEN number = 0;
    SQLSMALLINT length = 0;
    lastReturn = SQLColAttributeW(stmtHandle, column, field, nullptr, 0, &length, &number);
    return SQL_SUCCEEDED(lastReturn) ? number : 0;
}

QString SQLExecutor::columnLabel(DataItem *description, int column)
{
    // Columns count from 1 and children from 0. The label is value 0 because describeResults()
    // puts it first in each column's values.
    DataItem *child = description ? description->child(column - 1) : nullptr;
    return child ? child->valueString(0) : QString();
}

DataItem *SQLExecutor::describeResults()
{
    // Without a statement, as after a switched autocommit or a link that could not be made, there
    // is nothing to describe, and the column count becomes 0 for the loops that follow.
    if (stmtHandle == SQL_NULL_HSTMT) {
        numResultColumns = 0;
        return nullptr;
    }
    auto *description = new DataItem;
    description->setText(QStringLiteral("Metadata"));
    lastReturn = SQLNumResultCols(stmtHandle, &numResultColumns);
    // No columns means that the statement gave no result set, so the row count is reported
    // instead, as a single "Row Count" child.
    if (numResultColumns == 0) {
        SQLLEN count = 0;
        const SQLRETURN rc = SQLRowCount(stmtHandle, &count);
        lastReturn = rc;
        if (rc == SQL_SUCCESS_WITH_INFO)
            recordInfos(SQL_HANDLE_STMT, stmtHandle);
        else if (rc == SQL_ERROR)
            recordFailure(SQL_HANDLE_STMT, stmtHandle);
        if (SQL_SUCCEEDED(rc)) {
            rowCount = count;
            auto *child = new DataItem;
            child->setText(QStringLiteral("Row Count"));
            child->setValues({QVariant(static_cast<qint64>(rowCount))});
            description->appendChild(child);
        }
        return description;
    }
    description->setValues({QStringLiteral("COLUMN_LABEL"), QStringLiteral("TYPE_NAME"), QStringLiteral("DISPLAY_SIZE"),
                            QStringLiteral("SCALE"), QStringLiteral("PRECISION")});
    SQLWCHAR buffer[kAttributeBytes / sizeof(SQLWCHAR)];
    for (int n = 1; n <= numResultColumns; ++n) {
        const auto column = static_cast<SQLUSMALLINT>(n);
        const QString label = columnAttributeText(column, SQL_DESC_LABEL, buffer);
        auto *child = new DataItem;
        // Both arguments are filled in one pass, so a label that itself contains "%1" stays as it
        // is.
        child->setText(QStringLiteral("Column %1 : %2").arg(QString::number(n), label));
        description->appendChild(child);
        const QString typeName = columnAttributeText(column, SQL_DESC_TYPE_NAME, buffer);
        const qint64 displaySize = columnAttributeNumber(column, SQL_DESC_DISPLAY_SIZE);
        const qint64 scale = columnAttributeNumber(column, SQL_DESC_SCALE);
        const qint64 precision = columnAttributeNumber(column, SQL_DESC_PRECISION);
        child->setValues({label, typeName, QString::number(displaySize), QString::number(scale),
                          QString::number(precision)});
    }
    return description;
}

// Makes the parent under which fetchInto() hangs the rows; its own values are the column labels.
// Without a description each label is empty, but the number of them still fits the columns.
DataItem *SQLExecutor::newResultsItem(DataItem *description)
{
    auto *results = new DataItem;
    results->setText(QStringLiteral("Results"));
    QList<QVariant> labels;
    for (int n = 1; n <= numResultColumns; ++n)
        labels.append(columnLabel(description, n));
    results->setValues(labels);
    return results;
}

// The shared loop behind fetchInto() and fetchEach(): Values is the list type for one row, and
// take gets the row's number, counted from 1, with its values. A negative maxRows reads to the
// end; with 2 the loop stops after the second row without fetching a third.
template <class Values, class Take>
void SQLExecutor::fetchRows(int maxRows, Take take)
{
    SQLWCHAR buffer[kValueUnits];
    static const QString nullText = QStringLiteral("(null)");
    qint64 count = 0;
    bool valueFailed = false;
    // Judged below: without a fetch there is nothing to judge.
    lastReturn = SQL_SUCCESS;
    // The limit is looked at before a row is fetched: 0 reads none.
    while (maxRows < 0 || count < maxRows) {
        lastReturn = SQLFetch(stmtHandle);
        if (!SQL_SUCCEEDED(lastReturn))
            break;
        Values values;
        // The column count is -1 until describeResults() has set it, and reserve() needs a size of
        // at least 0.
        values.reserve(qMax<int>(numResultColumns, 0));
        for (int n = 1; n <= numResultColumns; ++n) {
            QString value;
            bool isNull = false;
            if (!readText(static_cast<SQLUSMALLINT>(n), buffer, &value, &isNull)) {
                valueFailed = true;
                break;
            }
            values.append(isNull ? nullText : value);
        }
        if (valueFailed)
            break;
        // Counted only once the whole row has been read, so a row with an unreadable value neither
        // gets a number nor reaches take.
        ++count;
        take(count, values);
    }
    // A value that cannot be read ends the fetch as a failure: the rows read
    // before it stay, the row it belongs to is not kept half filled.
    if (lastReturn == SQL_INVALID_HANDLE)
        appendOwnError(QStringLiteral("Invalid Handle"), SQL_INVALID_HANDLE);
    else if (lastReturn == SQL_ERROR)
        recordFailure(SQL_HANDLE_STMT, stmtHandle);
    else if (valueFailed && recordErrors(SQL_HANDLE_STMT, stmtHandle) == 0)
        appendOwnError(QStringLiteral("Unknown error for SQLGetData"), lastReturn);
}

DataItem *SQLExecutor::fetchInto(DataItem *description, int maxRows)
{
    // The item is returned even when the fetch fails, with the rows read until then, so callers
    // must look at hasError() and not for null. The executor keeps no pointer to it.
    DataItem *results = newResultsItem(description);
    fetchRows<QList<QVariant>>(maxRows, [results](qint64 count, QList<QVariant> &values) {
        auto *row = new DataItem;
        row->setText(QString::number(count));
        row->setValues(values);
        results->appendChild(row);
    });
    return results;
}

QStringList SQLExecutor::resultLabels(DataItem *description) const
{
    QStringList labels;
    for (int n = 1; n <= numResultColumns; ++n) {
        DataItem *child = description ? description->child(n - 1) : nullptr;
        labels.append(child ? child->valueString(0) : QString());
    }
    return labels;
}

void SQLExecutor::fetchEach(int maxRows, const std::function<void(QStringList &)> &take)
{
    // Each row exists only during its call of take, which may therefore change or move out the
    // values; no row is kept here.
    fetchRows<QStringList>(maxRows, [&take](qint64, QStringList &values) { take(values); });
}

// Reads the row that the last successful fetch() stands on. Call it once per row, since SQLGetData
// hands a column's value out only once with most drivers.
QStringList SQLExecutor::readRow()
{
    QStringList row;
    for (int n = 1; n <= numResultColumns; ++n) {
        const QString value = columnText(static_cast<SQLUSMALLINT>(n));
        row.append(lastValueNull ? QStringLiteral("(null)") : value);
    }
    return row;
}

// Packs the current row into one string and notes where each cell ends: the cells "ab", null and
// an empty one give "ab(null)" and the ends 2, 8, 8. A cell starts where the one before it ended,
// the first at 0. Both arguments are emptied first, so a caller can pass the same ones for each
// row.
void SQLExecutor::readRowInto(std::u16string &text, std::vector<quint32> &ends)
{
    static const std::u16string nullText = u"(null)";
    text.clear();
    ends.clear();
    SQLWCHAR buffer[kValueUnits];
    for (int n = 1; n <= numResultColumns; ++n) {
        // Remembered because a read can fail after some pieces were appended; cutting back to this
        // point drops them and leaves the earlier cells whole.
        const size_t start = text.size();
        bool isNull = false;
        const bool read = readPieces(static_cast<SQLUSMALLINT>(n), buffer, &isNull,
                                     [&text](const SQLWCHAR *units, int length) {
                                         text.append(reinterpret_cast<const char16_t *>(units), size_t(length));
                                     });
        // As readRow: a value that cannot be read is an empty cell.
        if (!read)
            text.resize(start);
        lastValueNull = isNull;
        if (isNull)
            text += nullText;
        ends.push_back(quint32(text.size()));
    }
}

// Ends the cycle and must be called exactly once for each start, by the thread that started it.
// Its own errors are added to the records instead of replacing them, so what the statement
// reported can still be read afterwards.
void SQLExecutor::freeStatement()
{
    if (stmtHandle == SQL_NULL_HSTMT) {
        statementMutex.unlock();
        return;
    }
    // SQL_CLOSE also for a prepared statement: it closes an open cursor and,
    // unlike SQLCloseCursor, does not call it an error when the statement
    // (an INSERT, say) left none.
    SQLRETURN rc = SQLFreeStmt(stmtHandle, SQL_CLOSE);
    lastReturn = rc;
    switch (rc) {
    case SQL_SUCCESS:
        break;
    case SQL_SUCCESS_WITH_INFO:
        infoRecords.append(
            SQLExecutorError(QStringLiteral("Success Info for SQLFreeStmt, but no way to access it"), QString(), rc));
        break;
    case SQL_INVALID_HANDLE:
        appendOwnError(QStringLiteral("invalid handle for SQLFreeStmt"), rc);
        break;
    case SQL_ERROR:
        appendOwnError(QStringLiteral("SQL Error for SQLFreeStmt"), rc);
        break;
    default:
        appendOwnError(QStringLiteral("Unknown error for SQLFreeStmt"), rc);
        break;
    }
    // A handle from prepare() is only closed, so that it can be executed again; releasing it is
    // left to the caller who prepared it.
    if (!stmtIsPrepared) {
        rc = SQLFreeHandle(SQL_HANDLE_STMT, stmtHandle);
        lastReturn = rc;
        if (rc == SQL_INVALID_HANDLE)
            appendOwnError(QStringLiteral("invalid handle for SQLFreeHandle"), rc);
        else if (rc == SQL_ERROR)
            appendOwnError(QStringLiteral("SQL Error for SQLFreeHandle"), rc);
        else if (rc != SQL_SUCCESS)
            appendOwnError(QStringLiteral("Unknown error for SQLFreeHandle"), rc);
    }
    // Cleared before the mutex goes, because the next cycle and describeResults() take null to
    // mean that no statement is open.
    stmtHandle = SQL_NULL_HSTMT;
    // Sent while the mutex is still held, as sessionStatement() requires, so that no other cycle
    // can start before the setting is back. It overwrites lastReturn, which then no longer tells
    // how the statement was closed.
    if (queueResetPending)
        sessionStatement(queueZero);
    statementMutex.unlock();
}
