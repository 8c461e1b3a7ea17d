/*
 * Carries the bulk jobs' requests to ODBC and to the transfer libraries. The virtual methods of
 * BulkLibrary mostly forward one call each, and bulkLibrary() picks the object that answers them.
 * connect() is the part with logic: it wraps openConnection() in a repeatable attempt, reports
 * each outcome to the job's link and wipes the login when no further attempt can follow.
 * BulkParams turns dialog controls into option calls on a parameter block, and isTableName()
 * checks a typed name before it is used.
 */
#include "qtapps/qvconsole/bulk/qvc_bulklibrary.h"

#include <sql.h>
#include <sqlext.h>

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

#include <cstdlib>

#include "libs/ie/impexp.h"
#include "libs/loadcli/loader_fmt.h"
#include "libs/loadcli/loader_job.h"
#include "libs/lulcommon/lul_charopt.h"
#include "libs/lulcommon/lul_driver.h"
#include "libs/unloadcli/unloader_job.h"
#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/exec/qvc_connectionlink.h"
#include "qtapps/qvconsole/exec/qvc_database.h"

namespace {

// The installed pointer is borrowed: nothing here deletes it, so it must outlive its use or be
// reset with setBulkLibrary(nullptr).
BulkLibrary realLibrary;
BulkLibrary *installed = nullptr;

// Reads the first diagnostic record only and gives "state message". A message longer than the
// buffer arrives cut, which ODBC reports as success with information and SQL_SUCCEEDED accepts.
// Without a record, sqlState is left as it was. The casts need SQLWCHAR to be a 16-bit type.
QString odbcError(SQLSMALLINT type, SQLHANDLE handle, QString *sqlState = nullptr)
{
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length)))
        return QStringLiteral("no reason given");
    const QString stateText = QString::fromUtf16(reinterpret_cast<const char16_t *>(state));
    if (sqlState)
        *sqlState = stateText;
    return stateText + QLatin1Char(' ') + QString::fromUtf16(reinterpret_cast<const char16_t *>(message));
}

} // namespace

BulkLibrary::~BulkLibrary() = default;

BulkLibrary *bulkLibrary()
{
    return installed ? installed : &realLibrary;
}

void setBulkLibrary(BulkLibrary *library)
{
    installed = library;
}

// Without a database the login stays invalid, and openConnection() turns that into "Not connected
// to a server." without calling the driver.
BulkLogin BulkLibrary::loginOf(Database *database)
{
    BulkLogin login;
    if (!database)
        return login;
    login.environment = database->environment();
    login.connectionString = database->connectionString();
    login.valid = true;
    return login;
}

// The first attempt is made directly and its outcome told to the link; link->ensure() gets the
// same attempt for making the connection again. A refused login, for instance SQLSTATE 28000, is
// no link state, so it skips ensure() and returns null with the reason.
void *BulkLibrary::connect(ConnectionLink *link, BulkLogin *login, int maxNrbVersion, int fetchBuffer,
                           QString *error)
{
    void *connection = nullptr;
    QString state;
    // Each attempt closes what the one before it left, so a repeat leaks no handle, and clears
    // state, so that it describes the latest failure only. An empty string means success.
    const ConnectionLink::Attempt attempt = [&] {
        closeConnection(connection);
        state.clear();
        QString why;
        connection = openConnection(login, maxNrbVersion, fetchBuffer, &why, &state);
        return connection ? QString() : why;
    };
    link->connecting();
    const QString why = attempt();
    bool up = why.isEmpty();
    if (up)
        link->connected();
    else
        link->connectFailed(why);
    // A server that is away may be back in a moment; one that refused the
    // login refuses it again.
    if (up || ConnectionLink::isLinkState(state))
        up = link->ensure(up && connectionDead(connection), attempt);
    // Must come after ensure(), which may run the attempt again and needs the connection string
    // intact.
    login->wipe();
    if (up)
        return connection;
    *error = link->reason();
    // A connection can still be held here if it opened but the link did not come up in the end;
    // null is ignored.
    closeConnection(connection);
    return nullptr;
}

void BulkLibrary::disconnect(ConnectionLink *link, void *connection)
{
    closeConnection(connection);
    link->closed();
}

// An error on a connection that still answers as alive, such as a rejected row, leaves the link's
// state alone. A run that never had a connection has nothing to note.
void BulkLibrary::runFailed(ConnectionLink *link, void *connection, const QString &sqlState, const QString &reason)
{
    if (connection && connectionDead(connection))
        link->noteStates({sqlState}, reason);
}

void *BulkLibrary::openConnection(BulkLogin *login, int maxNrbVersion, int fetchBuffer, QString *error,
                                  QString *sqlState)
{
    if (!login->valid) {
        *error = QStringLiteral("Not connected to a server.");
        return nullptr;
    }
    SQLHENV environment = login->environment;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // No connection handle exists after this failure, so the diagnostics are read from the
    // environment handle.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc))) {
        *error = QStringLiteral("unable to allocate ODBC connection handle: ") +
                 odbcError(SQL_HANDLE_ENV, environment, sqlState);
        return nullptr;
    }
    // Set before connecting so that it is in force during the login. ODBC takes an integer
    // attribute in the pointer argument itself, hence the cast through intptr_t.
    SQLSetConnectAttr(dbc, LUL_NRV_MAX_NRB_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t(maxNrbVersion)),
                      SQL_IS_INTEGER);
    // The login stays in memory only until the driver has it: the driver
    // gets a copy that is blanked at once.
    QString text = login->connectionString;
    // data() detaches text from the login's shared string, so the driver works on a separate
    // buffer. SQL_NTS relies on the terminating null QString keeps there. NOPROMPT with a null
    // window means the driver asks nothing and fails if the string is incomplete.
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(text.data()), SQL_NTS, nullptr,
                                           0, nullptr, SQL_DRIVER_NOPROMPT);
    // Blanks the detached copy only; login->connectionString survives for another attempt until
    // connect() wipes it.
    text.fill(QLatin1Char(' '));
    // The diagnostics belong to the handle, so they are read before it is freed.
    if (!SQL_SUCCEEDED(rc)) {
        *error = QStringLiteral("cannot connect to the server: ") + odbcError(SQL_HANDLE_DBC, dbc, sqlState);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return nullptr;
    }
    if (fetchBuffer > 0)
        SQLSetConnectAttr(dbc, LUL_NRV_MAX_PREFETCH_BUFFER, reinterpret_cast<SQLPOINTER>(intptr_t(fetchBuffer)),
                          SQL_IS_INTEGER);
    return dbc;
}

// The order matters: ODBC refuses to free a connection handle that is still connected.
void BulkLibrary::closeConnection(void *connection)
{
    if (!connection)
        return;
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
}

// If the driver cannot answer, the connection counts as alive, so only a definite "dead" makes
// connect() replace it or runFailed() mark the link.
bool BulkLibrary::connectionDead(void *connection)
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

int BulkLibrary::loaderSetup(loader_ctx *ctx, void *connection, const loader_settings *settings, loader_input *input)
{
    return loader_setup_settings(ctx, connection, settings, input);
}

int BulkLibrary::loaderRun(loader_ctx *ctx, loader_input *input)
{
    return loader_run(ctx, input);
}

int BulkLibrary::unloaderSetup(unloader_ctx *ctx, void *connection, const unloader_settings *settings)
{
    return unloader_setup_settings(ctx, connection, settings);
}

int BulkLibrary::unloaderHeader(unloader_ctx *ctx, unloader_output *output, int maxSize, int *length)
{
    return unloader_write_header(ctx, output, maxSize, length);
}

int BulkLibrary::unloaderRun(unloader_ctx *ctx, unloader_output *output)
{
    return unloader_run(ctx, output);
}

int32_t BulkLibrary::setImportParam(ImportParams *params, int32_t kind, const void *value)
{
    return ImpExpSetImportParam(params, kind, value);
}

int32_t BulkLibrary::setExportParam(ExportParams *params, int32_t kind, const void *value)
{
    return ImpExpSetExportParam(params, kind, value);
}

int32_t BulkLibrary::runImport(ImportParams *params, ImpExpResult *result)
{
    return ImpExpRunImport(params, result);
}

int32_t BulkLibrary::runExport(ExportParams *params, ImpExpResult *result)
{
    return ImpExpRunExport(params, result);
}

BulkParams::BulkParams(std::function<int32_t(int32_t kind, const void *value)> setter) : m_setter(std::move(setter))
{
}

// The library is looked up at each option, not when the object is built. Only the pointer to the
// block is captured, so the block must outlive this object.
BulkParams::BulkParams(ImportParams *params)
    : BulkParams([params](int32_t kind, const void *value) { return bulkLibrary()->setImportParam(params, kind, value); })
{
}

BulkParams::BulkParams(ExportParams *params)
    : BulkParams([params](int32_t kind, const void *value) { return bulkLibrary()->setExportParam(params, kind, value); })
{
}

// The file name goes through encodeName() because it is a path for the file system; texts from
// edit fields go as UTF-8. As in the other methods, the value pointer is good only during the
// setter call.
void BulkParams::transfer(int32_t versionKind, int32_t jobKind, int32_t formatKind, const BulkDialog *dialog)
{
    number(versionKind, 3);
    text(jobKind, QFile::encodeName(dialog->fileName()));
    text(formatKind, dialog->formatName());
}

// A box that is unchecked or disabled writes nothing, not a 0, so the option keeps whatever the
// block already holds.
void BulkParams::flags(std::initializer_list<std::pair<int32_t, const QAbstractButton *>> boxes)
{
    for (const auto &[kind, box] : boxes) {
        if (box->isEnabled() && box->isChecked())
            flag(kind, 1);
    }
}

void BulkParams::texts(std::initializer_list<std::pair<int32_t, const QLineEdit *>> fields)
{
    for (const auto &[kind, field] : fields) {
        if (field->isEnabled() && !field->text().isEmpty())
            text(kind, field->text().toUtf8());
    }
}

// Text that is no number, such as "" or "12x", converts to 0. A rule like "greater than 0"
// therefore also drops blank and mistyped fields, while a rule that takes 0 would pass them on as
// 0.
void BulkParams::numberIf(int32_t kind, const QLineEdit *field, const std::function<bool(int)> &taken)
{
    const int value = field->text().toInt(nullptr, 10);
    if (field->isEnabled() && taken(value))
        number(kind, value);
}

// The return code is tested before value.kind, so the value is looked at only after a successful
// parse.
void BulkParams::firstCharacter(int32_t kind, const QLineEdit *field)
{
    lul_char_value value;
    if (field->isEnabled() && lul_char_option(field->text().toUtf8().constData(), LUL_CHAR_FIRST, &value) == 0 &&
        value.kind == lul_char_value::code)
        number(kind, value.code_point);
}

// The parsed kind selects the option: a code goes as a number under codeKind, a text as bytes
// under textKind. One call sets at most one of the two.
void BulkParams::separator(int32_t codeKind, int32_t textKind, const QLineEdit *field)
{
    if (!field->isEnabled())
        return;
    lul_char_value value;
    lul_char_option(field->text().toUtf8().constData(), LUL_CHAR_TRANSFER_FIELD, &value);
    if (value.kind == lul_char_value::code)
        number(codeKind, value.code_point);
    else if (value.kind == lul_char_value::text)
        text(textKind, QByteArray::fromStdString(value.bytes));
}

// With no database all three options stay unset. BulkJob::showDialog() checks for a connection
// before it has the settings read.
void BulkParams::login(int32_t connectionKind, int32_t userKind, int32_t passwordKind, Database *database)
{
    if (!database)
        return;
    set(connectionKind, database->connectionString().toUtf8().constData());
    text(userKind, database->user().toUtf8());
    text(passwordKind, database->password().toUtf8());
}

namespace bulkui {

bool isTableName(const QString &text)
{
    // The library would take blanks and punctuation outside quotes into
    // the name, and so into its statements.
    static const QRegularExpression name(QStringLiteral(
        "^(?:[A-Za-z_][A-Za-z0-9_$#]*|\"(?:[^\"]|\"\")+\")(?:\\.(?:[A-Za-z_][A-Za-z0-9_$#]*|\"(?:[^\"]|\"\")+\"))?$"));
    // The pattern lets through orders, sales.orders and "my table", also with a doubled quote
    // inside as in "a""b". It turns away my table, 1abc, a.b.c and an empty pair of quotes.
    if (!name.match(text).hasMatch())
        return false;
    // A name of the right shape must also be one the loader can split itself. The two parts are
    // wanted only for that test and are freed at once; they start as null because free() ignores
    // null if the split leaves one unset.
    const QByteArray bytes = text.toUtf8();
    char *schema = nullptr;
    char *table = nullptr;
    const int rc = loader_split_table_name(bytes.constData(), &schema, &table);
    free(schema);
    free(table);
    return rc == 0;
}

} // namespace bulkui
