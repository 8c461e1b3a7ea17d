/*
 * Gives a load or unload run its own ODBC connection, turns a library diagnostic into text and
 * checks table names before they reach the library. A connection from openConnection() belongs to
 * the caller, who hands it back to closeConnection(); on failure the caller gets null and a
 * reason, with no handle left over. The ODBC calls here do not pass through the recorder, so code
 * that records has to skip openConnection() itself.
 */
#include "qtapps/qvconsole/bulk/qvc_lulcalls.h"

#include <sql.h>
#include <sqlext.h>

#include <QRegularExpression>

#include <cstdlib>

#include "libs/loadcli/loader_fmt.h"
#include "libs/lulcommon/lul_diag.h"
#include "libs/lulcommon/lul_driver.h"
#include "qtapps/qvconsole/exec/qvc_database.h"

namespace lulcalls {

// Empty unless set, and an empty std::function tests as false, so call() then makes the real
// library call.
std::function<void(const QString &call)> recorder;

namespace {

// Reads the first diagnostic record of the handle. It has to be called before the handle is freed
// or used for another ODBC call, either of which discards the record.
QString odbcError(SQLSMALLINT type, SQLHANDLE handle)
{
    // An SQLSTATE has five characters; the sixth place is for the terminator.
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length)))
        return QStringLiteral("no reason given");
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(state)) + QLatin1Char(' ') +
           QString::fromUtf16(reinterpret_cast<const char16_t *>(message));
}

} // namespace

void *openConnection(Database *database, int maxNrbVersion, int fetchBuffer, QString *error)
{
    if (!database) {
        *error = QStringLiteral("Not connected to a server.");
        return nullptr;
    }
    SQLHENV environment = database->environment();
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc))) {
        *error = QStringLiteral("unable to allocate ODBC connection handle: ") + odbcError(SQL_HANDLE_ENV, environment);
        return nullptr;
    }
    // Set on the fresh handle, ahead of the connect; the fetch buffer follows once the connection
    // stands.
    SQLSetConnectAttr(dbc, LUL_NRV_MAX_NRB_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t(maxNrbVersion)),
                      SQL_IS_INTEGER);
    // The login stays in memory: it is wiped once the driver has it.
    QString login = database->connectionString();
    // With SQL_DRIVER_NOPROMPT an incomplete login fails instead of opening a driver dialog.
    // data() gives the string a buffer of its own, so the fill below does not blank a copy held
    // elsewhere. The result is kept in rc so that the wipe comes first on success and failure
    // alike.
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(login.data()), SQL_NTS,
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    login.fill(QLatin1Char(' '));
    if (!SQL_SUCCEEDED(rc)) {
        *error = QStringLiteral("cannot connect to the server: ") + odbcError(SQL_HANDLE_DBC, dbc);
        // Freed only after odbcError() has read the reason from it.
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return nullptr;
    }
    if (fetchBuffer > 0)
        SQLSetConnectAttr(dbc, LUL_NRV_MAX_PREFETCH_BUFFER, reinterpret_cast<SQLPOINTER>(intptr_t(fetchBuffer)),
                          SQL_IS_INTEGER);
    return dbc;
}

void closeConnection(void *connection)
{
    if (!connection)
        return;
    // A handle that is still connected cannot be freed, so the disconnect comes first.
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
}

// Each part brings its own leading comma, so the result is meant to follow other text. A record
// with only the SQLSTATE 42000 gives ", SQL state:42000", and one with nothing set gives an empty
// string.
QString diagnosticText(const lul_diag_record &record)
{
    QString text;
    if (record.server_error[0])
        text += QStringLiteral(", QV7 state: ") + QString::fromLatin1(record.server_error);
    if (record.sqlstate[0])
        text += QStringLiteral(", SQL state:") + QString::fromLatin1(record.sqlstate);
    if (record.message)
        text += QStringLiteral(", ODBC message:") + QString::fromUtf8(record.message);
    if (record.text)
        text += QStringLiteral(", context:") + QString::fromUtf8(record.text);
    return text;
}

bool isTableName(const QString &text)
{
    // The library would take blanks and punctuation outside quotes into
    // the name, and so into its statements.
    static const QRegularExpression name(QStringLiteral(
        "^(?:[A-Za-z_][A-Za-z0-9_$#]*|\"(?:[^\"]|\"\")+\")(?:\\.(?:[A-Za-z_][A-Za-z0-9_$#]*|\"(?:[^\"]|\"\")+\"))?$"));
    // Passes orders and admin."My ""T""", but not my table, a.b.c or an empty pair of quotes. A
    // name that passes must then also be split by the library without an error.
    if (!name.match(text).hasMatch())
        return false;
    const QByteArray bytes = text.toUtf8();
    char *schema = nullptr;
    char *table = nullptr;
    const int rc = loader_split_table_name(bytes.constData(), &schema, &table);
    // Both pointers start as null, so freeing them is right also when the split set neither.
    free(schema);
    free(table);
    return rc == 0;
}

} // namespace lulcalls
