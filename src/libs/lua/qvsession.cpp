// Script sessions over the platform's ODBC Driver Manager. Every call that
// carries text is the wide form; texts are UTF-16 as SQLWCHAR is.
#include "libs/lua/qvsession.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <map>
#include <vector>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvresults.h"

namespace {

// Runs SQL for scripts over ODBC and puts the outcome into an ImplQvResults. connect allocates and
// links a connection handle, then asks the server for its session number and versions. execute is
// the central path: it allocates a statement, sends the text, then either takes the row count or
// describes the columns and fetches the rows, and frees the statement at the end. The worker
// shares statement_, inCall_ and cancelled_ with cancel() under lock_. lastReturn_ is overwritten
// by nearly every ODBC call, so a step must judge it before making the next one.
bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The ODBC prototypes take non-const text, hence the cast. The pointer is good only while the
// string lives unchanged.
SQLWCHAR *sqlText(const std::u16string &text)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(text.c_str()));
}

// The text of a NUL-terminated buffer of capacity units.
std::u16string bufferText(const SQLWCHAR *buffer, size_t capacity)
{
    const char16_t *text = reinterpret_cast<const char16_t *>(buffer);
    size_t n = 0;
    while (n < capacity && text[n] != 0)
        ++n;
    return std::u16string(text, n);
}

std::u16string decimal(int64_t n)
{
    std::string narrow = std::to_string(n);
    return std::u16string(narrow.begin(), narrow.end());
}

// Without a space, find returns npos and substr takes the whole text; "12.1 build 7" gives "12.1".
std::u16string firstWord(const std::u16string &text)
{
    return text.substr(0, text.find(u' '));
}

// For failures that have no diagnostic record to read: the SQLSTATE stays empty and the native
// code is 0. The caller owns the new error until some results take it over.
QvError *ownError(const char16_t *message)
{
    return new ImplQvError(QV_ERROR_ODBC, message, std::u16string(), 0);
}

// An error that a step hands back but that its results do not hold belongs
// to nobody else: the caller that discards it deletes it.
void discard(QvError *error, const ImplQvResults *results)
{
    if (!error)
        return;
    if (results) {
        std::vector<QvError *> held = results->errors();
        if (std::find(held.begin(), held.end(), error) != held.end())
            return;
    }
    delete error;
}

// In bytes, as SQLGetData counts its buffer; fetchRows divides by the size of SQLWCHAR to get
// units.
constexpr SQLLEN kValueBufferBytes = 65536;

} // namespace

OdbcEnvironment::OdbcEnvironment()
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_);
    // ODBC wants the version declared before a connection handle is allocated from this
    // environment.
    SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 4);
}

OdbcEnvironment *OdbcEnvironment::instance()
{
    // Created on first use and not deleted, so the handle that sessions copy in their constructor
    // stays valid even while static objects are being destroyed at exit.
    static OdbcEnvironment *environment = new OdbcEnvironment();
    return environment;
}

ImplQvSession::ImplQvSession()
    : environmentHandle_(OdbcEnvironment::instance()->handle()), environment_(OdbcEnvironment::instance())
{
}

ImplQvSession::~ImplQvSession()
{
    // A session dropped while connected would otherwise keep its server
    // session open for the life of the process.
    freeStatement();
    // The order matters: ODBC does not free a connection handle that is still connected, so the
    // disconnect comes first.
    if (connection_) {
        SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    }
}

// Returns the first diagnostic record, or null when there is none. With results given, they drop
// their earlier errors, take over all the records and become failed, so the returned pointer is
// only borrowed. Without results the caller owns the returned error and the remaining records are
// deleted here.
QvError *ImplQvSession::collectErrors(SQLSMALLINT handleType, SQLHANDLE handle, ImplQvResults *results)
{
    std::vector<QvError *> records = readDiagnostics(handleType, handle);
    if (records.empty())
        return nullptr;
    if (results) {
        results->clearErrors();
        for (QvError *record : records)
            results->addError(record);
        return records.front();
    }
    for (size_t i = 1; i < records.size(); ++i)
        delete records[i];
    return records.front();
}

QvError *ImplQvSession::allocateConnection(ImplQvResults *results)
{
    if (connection_)
        return nullptr;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_DBC, environmentHandle_, &connection_);
    if (lastReturn_ == SQL_SUCCESS)
        return nullptr;
    // SQL_SUCCESS_WITH_INFO leaves a usable handle, which is kept although the warning is still
    // returned.
    if (!succeeded(lastReturn_))
        connection_ = nullptr;
    switch (lastReturn_) {
    case SQL_SUCCESS_WITH_INFO:
    case SQL_INVALID_HANDLE:
    case SQL_ERROR:
        // The records are read from the environment, since a connection handle that was not
        // allocated cannot carry any.
        return collectErrors(SQL_HANDLE_ENV, environmentHandle_, results);
    default:
        return ownError(u"ImplQvSession::connect call to SQLAllocHandle returned invalid return code.");
    }
}

QvError *ImplQvSession::connect(const std::u16string &connectionString)
{
    // A handle whose link the server has closed is still connected for the
    // Driver Manager, which refuses to connect it again until it is
    // disconnected.
    if (linked_ || isConnected())
        delete disconnect(nullptr);
    if (QvError *error = allocateConnection(nullptr))
        return error;
    // An empty argument means the string of the last successful connect; connectionString_ is
    // replaced only after the link stands.
    std::u16string used = connectionString.empty() ? this->connectionString_ : connectionString;
    std::vector<SQLWCHAR> completed(1024);
    SQLSMALLINT completedLength = 0;
    // The driver must not open a dialog for missing details: with SQL_DRIVER_NOPROMPT an
    // incomplete string fails instead. The 1024 is counted in characters here.
    lastReturn_ = SQLDriverConnectW(connection_, nullptr, sqlText(used), SQL_NTS, completed.data(), 1024,
                                    &completedLength, SQL_DRIVER_NOPROMPT);
    QvError *result = nullptr;
    switch (lastReturn_) {
    case SQL_SUCCESS:
        linked_ = true;
        break;
    case SQL_SUCCESS_WITH_INFO:
        linked_ = true;
        // A non-null result here is a warning, not a refusal: the rest of the connect still runs
        // and the caller gets the error object along with a linked session.
        result = collectErrors(SQL_HANDLE_DBC, connection_, nullptr);
        break;
    case SQL_NO_DATA:
    case SQL_ERROR:
    case SQL_INVALID_HANDLE:
    case SQL_STILL_EXECUTING:
        result = collectErrors(SQL_HANDLE_DBC, connection_, nullptr);
        // A refused connect is never reported as success, even when the
        // Driver Manager left no record to say why.
        return result ? result
                      : ownError(u"ImplQvSession::connect call to SQLDriverConnectW failed without a diagnostic "
                                 u"record.");
    default:
        return ownError(u"ImplQvSession::connect call to SQLDriverConnectW returned invalid return code.");
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        connectionString_ = used;
    }
    // Both steps make further ODBC calls on this connection and overwrite lastReturn_, so the
    // warnings of the connect had to be collected before them.
    currentSession();
    readVersions();
    return result;
}

QvError *ImplQvSession::disconnect(QvResults *results)
{
    if (!connection_)
        return nullptr;
    ImplQvResults *target = static_cast<ImplQvResults *>(results);
    SQLHDBC handle = connection_;
    // The member is cleared before the call, so the session counts as unconnected from here on
    // whatever SQLDisconnect returns; the local copy serves the remaining steps.
    connection_ = nullptr;
    linked_ = false;
    lastReturn_ = SQLDisconnect(handle);
    QvError *result = nullptr;
    switch (lastReturn_) {
    case SQL_SUCCESS:
        serverVersion_.clear();
        forgetSession();
        lastReturn_ = SQLFreeHandle(SQL_HANDLE_DBC, handle);
        return nullptr;
    case SQL_SUCCESS_WITH_INFO:
        forgetSession();
        // Diagnostics live on the handle and must be read before it is freed.
        result = collectErrors(SQL_HANDLE_DBC, handle, target);
        lastReturn_ = SQLFreeHandle(SQL_HANDLE_DBC, handle);
        return result;
    case SQL_ERROR:
    case SQL_INVALID_HANDLE:
    case SQL_STILL_EXECUTING:
        return collectErrors(SQL_HANDLE_DBC, handle, target);
    default:
        // With a target the results own this error and the caller must not delete it; without one
        // it is the caller's.
        result = ownError(u"ImplQvSession::disconnect call to SQLDisconnect returned invalid return code.");
        if (target)
            target->addError(result);
        return result;
    }
}

std::u16string ImplQvSession::connectionString()
{
    if (!connection_)
        return std::u16string();
    std::lock_guard<std::mutex> guard(lock_);
    return connectionString_;
}

void ImplQvSession::forgetSession()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only the flag falls; the old number stays readable through sessionNumber. While the flag is
    // false, runOnce and abort return without sending anything.
    sessionKnown_ = false;
}

std::u16string ImplQvSession::sessionNumber() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return sessionNumber_;
}

bool ImplQvSession::sessionKnown() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return sessionKnown_;
}

bool ImplQvSession::isConnected()
{
    if (!connection_)
        return false;
    // Starts out as dead, so the session counts as connected only if the call succeeds and the
    // driver says otherwise.
    SQLUINTEGER dead = SQL_CD_TRUE;
    SQLINTEGER length = 0;
    lastReturn_ = SQLGetConnectAttrW(connection_, SQL_ATTR_CONNECTION_DEAD, &dead, 4, &length);
    return succeeded(lastReturn_) && dead == SQL_CD_FALSE;
}

bool ImplQvSession::isAutoCommit()
{
    if (!connection_)
        return false;
    SQLUINTEGER value = SQL_AUTOCOMMIT_OFF;
    SQLINTEGER length = 0;
    lastReturn_ = SQLGetConnectAttrW(connection_, SQL_ATTR_AUTOCOMMIT, &value, 4, &length);
    return succeeded(lastReturn_) && value == SQL_AUTOCOMMIT_ON;
}

void ImplQvSession::setAutoCommit(bool on, ImplQvResults *results)
{
    if (!connection_)
        discard(allocateConnection(results), results);
    // With SQL_IS_UINTEGER the pointer argument carries the number 1 or 0 itself, not the address
    // of a variable.
    lastReturn_ = SQLSetConnectAttrW(connection_, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(on ? 1 : 0)),
                                     SQL_IS_UINTEGER);
    switch (lastReturn_) {
    case SQL_SUCCESS_WITH_INFO:
    case SQL_INVALID_HANDLE:
    case SQL_ERROR:
    case SQL_STILL_EXECUTING:
        collectErrors(SQL_HANDLE_DBC, connection_, results);
        break;
    default:
        break;
    }
    // The switch failed even when nothing was left to read about it.
    if (!succeeded(lastReturn_))
        results->setStatus(QV_STATUS_FAILED);
    // A failure is not overwritten. That includes a warning whose records were collected above,
    // because addError marks the results failed for every record it takes.
    if (results->status() != QV_STATUS_FAILED)
        results->setStatus(QV_STATUS_COMPLETE);
}

void ImplQvSession::currentSession()
{
    ImplQvResults results(QV_RESULTS_STATEMENT);
    // Goes through the same execute as a script's statement, but with local results and no script,
    // so no script variables are touched.
    execute(u"select current_session from SYS.OXA_SYSTEM", &results, nullptr);
    if (results.kind() == QV_RESULTS_ROWS && results.status() == QV_STATUS_COMPLETE && results.rowCount() > 0 &&
        results.columnCount() > 0) {
        std::lock_guard<std::mutex> guard(lock_);
        sessionNumber_ = results.value(0, 0);
        sessionKnown_ = true;
    }
}

void ImplQvSession::readVersions()
{
    std::vector<SQLWCHAR> buffer(512);
    SQLSMALLINT length = 0;
    // The size is in bytes: 1024 for 512 two-byte units.
    lastReturn_ = SQLGetInfoW(connection_, SQL_DBMS_VER, buffer.data(), 1024, &length);
    serverVersion_ = succeeded(lastReturn_) ? firstWord(bufferText(buffer.data(), buffer.size())) : std::u16string();
    // Cleared between the calls, so that nothing of the server version can turn up in the driver
    // version.
    std::fill(buffer.begin(), buffer.end(), 0);
    lastReturn_ = SQLGetInfoW(connection_, SQL_DRIVER_VER, buffer.data(), 1024, &length);
    driverVersion_ = succeeded(lastReturn_) ? firstWord(bufferText(buffer.data(), buffer.size())) : std::u16string();
}

// Marks the time spent inside a driver call, so that cancel() knows whether SQLCancel has
// something to interrupt. The lock is released during the call itself; held, it would make
// cancel() wait for the very call it is meant to end.
template <typename Call> SQLRETURN ImplQvSession::cancellable(Call call)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        inCall_ = true;
    }
    SQLRETURN rc = call();
    std::lock_guard<std::mutex> guard(lock_);
    inCall_ = false;
    return rc;
}

void ImplQvSession::endCancelled(ImplQvResults *results)
{
    // A cancel that met the statement between two of its calls leaves no
    // record behind; the results still say why the statement ended.
    if (results->errors().empty())
        results->addError(new ImplQvError(QV_ERROR_ODBC, u"Statement cancelled.", u"HY008", 0));
    results->setStatus(QV_STATUS_FAILED);
}

bool ImplQvSession::cancelRequested()
{
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
}

// The status goes from running to complete or failed. A null script is allowed and only means that
// no variables are set.
void ImplQvSession::execute(const std::u16string &sql, ImplQvResults *results, QvScript *script)
{
    results->startTime() = QvTimeRecord::now();
    results->setStatus(QV_STATUS_RUNNING);
    allocateStatement(results);
    // allocateStatement has already put the failed status into the results.
    if (!statement_)
        return;
    bool executed = false;
    // A cancel can arrive as soon as the handle is published; the SQL is then not sent at all.
    if (!cancelRequested())
        executed = executeStatement(sql, results);
    results->executeInterval().setDifference(results->startTime(), QvTimeRecord::now());
    if (!executed) {
        if (cancelRequested())
            endCancelled(results);
        results->setStatus(QV_STATUS_FAILED);
        freeStatement();
        return;
    }
    // Once the driver has taken a cancel, what the call reported cannot be
    // trusted (a cancelled query may look like a statement without
    // columns): the statement ends as cancelled.
    if (cancelRequested()) {
        endCancelled(results);
        freeStatement();
        return;
    }
    // The column count decides the path: 0 means no result set, so only the row count is read;
    // otherwise the columns are described and the rows fetched.
    int columns = numResultColumns();
    results->setColumnCount(columns);
    if (script)
        script->setVariable(u"NumColumns", decimal(columns));
    if (columns == 0) {
        finishRowCount(results);
        freeStatement();
        return;
    }
    describeColumns(results);
    // Taken once the columns are described and before the first fetch. All three intervals count
    // from startTime, so they include one another and must not be added up.
    results->firstRowInterval().setDifference(results->startTime(), QvTimeRecord::now());
    fetchRows(results, script);
    results->allRowsInterval().setDifference(results->startTime(), QvTimeRecord::now());
    // Counts stored rows, not fetched ones: with a store limit of 10 and 50 rows fetched, NumRows
    // is 10.
    if (script)
        script->setVariable(u"NumRows", decimal(results->rowCount()));
    freeStatement();
    // fetchRows reports a failed or cancelled fetch only through the status, which must survive
    // this step.
    if (results->status() != QV_STATUS_FAILED)
        results->setStatus(connection_ ? QV_STATUS_COMPLETE : QV_STATUS_FAILED);
}

void ImplQvSession::allocateStatement(ImplQvResults *results)
{
    if (!connection_)
        discard(allocateConnection(results), results);
    SQLHSTMT handle = nullptr;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle);
    switch (lastReturn_) {
    case SQL_SUCCESS:
        break;
    case SQL_SUCCESS_WITH_INFO:
        collectErrors(SQL_HANDLE_DBC, connection_, results);
        break;
    case SQL_INVALID_HANDLE:
    case SQL_ERROR:
        collectErrors(SQL_HANDLE_DBC, connection_, results);
        results->setStatus(QV_STATUS_FAILED);
        handle = nullptr;
        break;
    default:
        results->addError(
            ownError(u"ImplQvSession::executeStatement call to SQLAllocHandle returned invalid return code."));
        results->setStatus(QV_STATUS_FAILED);
        if (handle)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
        handle = nullptr;
        break;
    }
    // The handle appears and the old cancel request is cleared in one locked step. cancel()
    // therefore meets either no statement, and returns false, or the new one with a fresh flag; a
    // request for the previous statement cannot end this one.
    std::lock_guard<std::mutex> guard(lock_);
    statement_ = handle;
    cancelled_ = false;
}

bool ImplQvSession::executeStatement(const std::u16string &sql, ImplQvResults *results)
{
    if (!connection_) {
        results->setStatus(QV_STATUS_FAILED);
        return false;
    }
    lastReturn_ = cancellable([&] { return SQLExecDirectW(statement_, sqlText(sql), SQL_NTS); });
    switch (lastReturn_) {
    case SQL_SUCCESS:
        return true;
    case SQL_SUCCESS_WITH_INFO:
        // Collecting a warning marks the results failed through addError, yet returning true lets
        // execute go on to the rows or the row count.
        collectErrors(SQL_HANDLE_STMT, statement_, results);
        return true;
    case SQL_NO_DATA:
        // A searched UPDATE or DELETE that met no row: the statement
        // succeeded, and its row count says 0.
        return true;
    case SQL_NEED_DATA:
    case SQL_STILL_EXECUTING:
    case SQL_INVALID_HANDLE:
    case SQL_ERROR:
        // SQL_NEED_DATA asks for parameter values at execution time; none are supplied here, so it
        // ends as a failure like the others.
        collectErrors(SQL_HANDLE_STMT, statement_, results);
        results->setStatus(QV_STATUS_FAILED);
        return false;
    default:
        results->addError(
            ownError(u"ImplQvSession::executeStatement call to SQLExecDirectW returned invalid return code."));
        results->setStatus(QV_STATUS_FAILED);
        return false;
    }
}

int ImplQvSession::numResultColumns()
{
    if (!connection_)
        return 0;
    // Reset first, so a failed call cannot leave the previous statement's count behind:
    // describeColumns and fetchRows loop up to this member.
    resultColumns_ = 0;
    lastReturn_ = SQLNumResultCols(statement_, &resultColumns_);
    return resultColumns_;
}

void ImplQvSession::finishRowCount(ImplQvResults *results)
{
    SQLLEN n = 0;
    lastReturn_ = SQLRowCount(statement_, &n);
    rowsAffected_ = succeeded(lastReturn_) ? n : 0;
    // Trouble with the count does not fail the statement: the records are read only to be deleted,
    // and a failed call counts as 0 rows.
    if (lastReturn_ == SQL_SUCCESS_WITH_INFO || lastReturn_ == SQL_ERROR)
        for (QvError *error : readDiagnostics(SQL_HANDLE_STMT, statement_))
            delete error;
    results->setKind(QV_RESULTS_NO_ROWS);
    // A warning of the execution has already failed the results.
    if (results->status() != QV_STATUS_FAILED)
        results->setStatus(QV_STATUS_COMPLETE);
    results->setRowsAffected(rowsAffected_);
}

std::u16string ImplQvSession::textColumnAttribute(int column, SQLUSMALLINT field)
{
    std::vector<SQLWCHAR> buffer(512);
    SQLLEN numeric = 0;
    // Columns are counted from 1, and the buffer length is in bytes, twice the 512 units.
    lastReturn_ = SQLColAttributeW(statement_, static_cast<SQLUSMALLINT>(column), field, buffer.data(), 1024,
                                   &attributeLength_, &numeric);
    return succeeded(lastReturn_) ? bufferText(buffer.data(), buffer.size()) : std::u16string();
}

int64_t ImplQvSession::numericColumnAttribute(int column, SQLUSMALLINT field)
{
    SQLLEN value = 0;
    // No text buffer is passed, because a numeric attribute arrives through the last argument.
    lastReturn_ =
        SQLColAttributeW(statement_, static_cast<SQLUSMALLINT>(column), field, nullptr, 0, &attributeLength_, &value);
    return succeeded(lastReturn_) ? value : 0;
}

void ImplQvSession::describeColumns(ImplQvResults *results)
{
    if (!connection_) {
        results->setStatus(QV_STATUS_FAILED);
        return;
    }
    for (int column = 1; column <= resultColumns_; ++column) {
        std::map<int, std::u16string> description;
        description[QV_COLUMN_LABEL] = textColumnAttribute(column, SQL_DESC_LABEL);
        description[QV_COLUMN_TYPE_NAME] = textColumnAttribute(column, SQL_DESC_TYPE_NAME);
        description[QV_COLUMN_DISPLAY_SIZE] = decimal(numericColumnAttribute(column, SQL_DESC_DISPLAY_SIZE));
        description[QV_COLUMN_SCALE] = decimal(numericColumnAttribute(column, SQL_DESC_SCALE));
        description[QV_COLUMN_PRECISION] = decimal(numericColumnAttribute(column, SQL_DESC_PRECISION));
        results->setColumnInfo(column, description);
    }
    // Set after the loop, so a host that sees the kind change to rows finds every column already
    // described.
    results->setKind(QV_RESULTS_ROWS);
}

void ImplQvSession::fetchRows(ImplQvResults *results, QvScript *script)
{
    if (!connection_) {
        results->setStatus(QV_STATUS_FAILED);
        return;
    }
    // These limits hold when the script is null or offers no fetch settings. A negative fetch
    // limit means no limit. A store limit of -1 keeps every row, while 0 keeps none.
    int64_t fetchLimit = 100000;
    int64_t storeLimit = -1;
    bool luaBased = false;
    if (const QvScriptFetchSettings *settings = dynamic_cast<const QvScriptFetchSettings *>(script)) {
        fetchLimit = settings->fetchLimit();
        storeLimit = settings->storeLimit();
        luaBased = settings->isLuaBased();
    }
    // Kept for the session's life: made and cleared again for every query,
    // it cost a scripted one-row SELECT more than its round trip.
    std::vector<SQLWCHAR> &buffer = valueBuffer_;
    buffer.resize(kValueBufferBytes / sizeof(SQLWCHAR));
    // One unit is left for the NUL that SQLGetData writes after each piece: 32767 of 32768 units
    // with a two-byte SQLWCHAR.
    const size_t room = buffer.size() - 1;
    int64_t fetched = 0;
    bool firstRow = true;
    // One row of buffers for every row: the results copy the texts into
    // their own store, and the strings keep their room for the next row.
    std::vector<std::u16string> row(static_cast<size_t>(resultColumns_));
    for (;;) {
        lastReturn_ = cancellable([&] { return SQLFetch(statement_); });
        // Checked before the return code, since a cancelled fetch need not come back as an error.
        // Records are collected first, so that endCancelled adds its own error only if there are
        // none.
        if (cancelRequested()) {
            if (lastReturn_ == SQL_ERROR)
                collectErrors(SQL_HANDLE_STMT, statement_, results);
            endCancelled(results);
            return;
        }
        // SQL_NO_DATA is the normal end of the rows: it leaves the status alone and execute
        // completes it.
        if (!succeeded(lastReturn_)) {
            if (lastReturn_ == SQL_ERROR) {
                collectErrors(SQL_HANDLE_STMT, statement_, results);
                results->setStatus(QV_STATUS_FAILED);
            }
            return;
        }
        ++fetched;
        for (int column = 1; column <= resultColumns_; ++column) {
            std::u16string &value = row[static_cast<size_t>(column - 1)];
            value.clear();
            SQLLEN indicator = 0;
            lastReturn_ = cancellable([&] {
                return SQLGetData(statement_, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, buffer.data(),
                                  kValueBufferBytes, &indicator);
            });
            if (indicator == SQL_NULL_DATA && succeeded(lastReturn_)) {
                value = u"(null)";
            } else {
                // A value longer than the buffer arrives in pieces, each
                // with a warning until the last.
                while (succeeded(lastReturn_)) {
                    // The indicator holds the bytes that were left before this call. A value of
                    // 100000 bytes first reports 100000, above 65534, so 32767 units are appended
                    // and more is true; the next call reports 34466, appends 17233 units and ends
                    // the loop. A warning with a shorter length is not about truncation and does
                    // not loop.
                    bool more = lastReturn_ == SQL_SUCCESS_WITH_INFO &&
                                (indicator == SQL_NO_TOTAL ||
                                 indicator > static_cast<SQLLEN>(room * sizeof(SQLWCHAR)));
                    size_t units = room;
                    if (!more && indicator >= 0)
                        units = std::min(room, static_cast<size_t>(indicator) / sizeof(SQLWCHAR));
                    value.append(reinterpret_cast<const char16_t *>(buffer.data()), units);
                    if (!more)
                        break;
                    lastReturn_ = cancellable([&] {
                        return SQLGetData(statement_, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR,
                                          buffer.data(), kValueBufferBytes, &indicator);
                    });
                }
            }
            // Only the first row reaches the script, as Col1, Col2 and so on. A script that is not
            // Lua-based also gets col1str with the value in single quotes: abc becomes 'abc'.
            if (script && firstRow) {
                std::u16string number = decimal(column);
                script->setVariable(u"Col" + number, value);
                if (!luaBased)
                    script->setVariable(u"col" + number + u"str", u"'" + value + u"'");
            }
        }
        // Rows beyond the store limit are still fetched and counted: a store limit of 10 with a
        // fetch limit of 50 reads up to 50 rows and keeps 10.
        if (storeLimit == -1 || (storeLimit >= 0 && fetched <= storeLimit))
            results->addRow(row);
        firstRow = false;
        // Reaching the limit sets the flag without a further fetch, so it does not tell whether
        // more rows would have followed.
        if (fetchLimit >= 0 && fetched >= fetchLimit) {
            results->setRowLimitHit();
            return;
        }
    }
}

void ImplQvSession::freeStatement()
{
    SQLHSTMT handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        handle = statement_;
        // Taken out under the lock before the handle is freed: from here cancel() finds no
        // statement and cannot pass a freed handle to SQLCancel. A repeated call finds null and
        // does nothing.
        statement_ = nullptr;
    }
    if (!handle)
        return;
    lastReturn_ = SQLFreeStmt(handle, SQL_CLOSE);
    lastReturn_ = SQLFreeHandle(SQL_HANDLE_STMT, handle);
}

bool ImplQvSession::cancel()
{
    // Only SQLCancel happens here: the worker inside its own call on the
    // handle releases it when that call returns, never this thread. Between
    // the worker's calls the driver is not asked at all: SQLCancel on an
    // idle statement would clear the diagnostics the worker is about to
    // read, and the worker stops at its next step anyway.
    std::lock_guard<std::mutex> guard(lock_);
    if (!statement_)
        return false;
    // The lock stays held across SQLCancel. The worker needs it to leave cancellable, so it cannot
    // free the handle meanwhile.
    if (inCall_ && !succeeded(SQLCancel(statement_)))
        return false;
    // Set only once the driver has accepted the cancel or was not in a call. True means the
    // request is recorded; the worker ends the statement at its next check.
    cancelled_ = true;
    return true;
}

void ImplQvSession::abort()
{
    std::u16string connection;
    std::u16string number;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!sessionKnown_)
            return;
        // Copied out so that the lock is not held during the slow connect and update below.
        connection = connectionString_;
        number = sessionNumber_;
    }
    // The number comes from the server and goes into SQL text: only digits.
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return;
    // This session's connection may be busy with the statement to be ended, so a second one sends
    // the update. Its errors are deleted or stay in the local results; the caller learns nothing
    // of them.
    ImplQvSession second;
    delete second.connect(connection);
    ImplQvResults results(QV_RESULTS_STATEMENT);
    second.execute(u"update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=" + number, &results, nullptr);
    delete second.disconnect(nullptr);
}

void ImplQvSession::runOnce(const std::u16string &sql, ImplQvResults *report)
{
    // Without a known server session nothing is sent and nothing is reported.
    if (!sessionKnown())
        return;
    ImplQvResults results(QV_RESULTS_STATEMENT);
    execute(sql, &results, nullptr);
    if (!report || results.status() != QV_STATUS_FAILED)
        return;
    std::vector<QvError *> errors = results.errors();
    // Copies are needed: the local results delete their own errors when this function returns, and
    // the report deletes the ones it was given.
    for (QvError *error : errors)
        report->addError(new ImplQvError(error->kind(), error->message(), error->sqlState(), error->nativeError()));
    // A transaction that failed to end is a failure even when the driver
    // left nothing to read about it.
    if (errors.empty())
        report->addError(ownError((u"ImplQvSession::" + sql + u" failed without a diagnostic record.").c_str()));
}

// Sent as SQL text through execute like any other statement, not through SQLEndTran. The same
// holds for rollback.
void ImplQvSession::commit(ImplQvResults *report)
{
    runOnce(u"commit", report);
}

void ImplQvSession::rollback(ImplQvResults *report)
{
    runOnce(u"rollback", report);
}

void ImplQvSession::setSchemaDefault()
{
    runOnce(u"set schema default");
}

QvSession *createQvSession()
{
    return new ImplQvSession();
}

void deleteQvSession(QvSession *session)
{
    delete session;
}
