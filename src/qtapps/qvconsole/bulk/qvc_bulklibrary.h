// What the console's bulk jobs ask of the libraries beneath them: the
// connection a load or unload has to itself, the libraries' calls that
// reach the server, and the import/export library's option setter. The
// jobs reach them through bulkLibrary() alone, so that a test can put a
// fake library in their place and run a job whole without a server.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

class BulkDialog;
class ConnectionLink;
class Database;
class QAbstractButton;
class QLineEdit;
struct ExportParams;
struct ImpExpResult;
struct ImportParams;
struct loader_ctx;
struct loader_input;
struct loader_settings;
struct unloader_ctx;
struct unloader_output;
struct unloader_settings;

// What a run needs of the current connection to make one of its own,
// taken on the GUI thread when the run starts.
struct BulkLogin
{
    void *environment = nullptr; // the application's ODBC environment
    QString connectionString;    // with the password: wiped once used
    bool valid = false;

    // Blanks the password, also of a login no connection used.
    void wipe() { connectionString.fill(QLatin1Char(' ')); }
};

class BulkLibrary
{
public:
    virtual ~BulkLibrary();

    // The one place a job gets and releases its connection: of its own, to
    // the server of the database, with the NRB version the library speaks
    // and, when given, a fetch buffer of that size. The job's link follows
    // it as every connection of the console follows its own: a connect that
    // finds no server (SQLSTATE class 08) tries again for the link's retry
    // window, and a connection the driver finds dead before the job's
    // set-up is made again first. Null with the reason in error when it
    // cannot be made; the login's password is wiped either way.
    static BulkLogin loginOf(Database *database);
    void *connect(ConnectionLink *link, BulkLogin *login, int maxNrbVersion, int fetchBuffer, QString *error);
    void disconnect(ConnectionLink *link, void *connection);
    // A run that failed on its connection: a link the driver finds dead is
    // lost, for the reason the run gives (with its SQLSTATE), and never
    // made again for this run, which may have reached the server.
    void runFailed(ConnectionLink *link, void *connection, const QString &sqlState, const QString &reason);

    virtual int loaderSetup(loader_ctx *ctx, void *connection, const loader_settings *settings, loader_input *input);
    virtual int loaderRun(loader_ctx *ctx, loader_input *input);
    virtual int unloaderSetup(unloader_ctx *ctx, void *connection, const unloader_settings *settings);
    virtual int unloaderHeader(unloader_ctx *ctx, unloader_output *output, int maxSize, int *length);
    virtual int unloaderRun(unloader_ctx *ctx, unloader_output *output);
    virtual int32_t setImportParam(ImportParams *params, int32_t kind, const void *value);
    virtual int32_t setExportParam(ExportParams *params, int32_t kind, const void *value);
    virtual int32_t runImport(ImportParams *params, ImpExpResult *result);
    virtual int32_t runExport(ExportParams *params, ImpExpResult *result);

protected:
    // One attempt at the connection: null with the reason and its SQLSTATE
    // when it fails.
    virtual void *openConnection(BulkLogin *login, int maxNrbVersion, int fetchBuffer, QString *error,
                                 QString *sqlState);
    virtual void closeConnection(void *connection);
    // What the driver knows of the link without sending anything.
    virtual bool connectionDead(void *connection);
};

// The library in use: a test's, while one is installed, else the real one.
BulkLibrary *bulkLibrary();
// A test's library, or null for the real one again; the caller keeps it.
void setBulkLibrary(BulkLibrary *library);

// Writes a dialog's values into a parameter block of the import/export
// library, one option at a time through the library's setter, which
// refuses a value it cannot take. A control is read only while it is
// enabled.
class BulkParams
{
public:
    explicit BulkParams(std::function<int32_t(int32_t kind, const void *value)> setter);
    // Through the installed library's setter.
    explicit BulkParams(ImportParams *params);
    explicit BulkParams(ExportParams *params);

    void set(int32_t kind, const void *value) { m_setter(kind, value); }
    void text(int32_t kind, const QByteArray &value) { set(kind, value.constData()); }
    void number(int32_t kind, int32_t value) { set(kind, &value); }
    void flag(int32_t kind, uint8_t value) { set(kind, &value); }
    // 1 for each box that is checked.
    void flags(std::initializer_list<std::pair<int32_t, const QAbstractButton *>> boxes);
    // Each field's text, when there is one.
    void texts(std::initializer_list<std::pair<int32_t, const QLineEdit *>> fields);
    // The field's number, when it is one the rule takes.
    void numberIf(int32_t kind, const QLineEdit *field, const std::function<bool(int)> &taken);
    // The code of the field's first character, when it has one.
    void firstCharacter(int32_t kind, const QLineEdit *field);
    // "Field delimiter:" as the library takes it (lul_charopt.h): a code
    // or a text.
    void separator(int32_t codeKind, int32_t textKind, const QLineEdit *field);
    // What every import and export is given first: the NRB version, the
    // job (the dialog's file) and the format.
    void transfer(int32_t versionKind, int32_t jobKind, int32_t formatKind, const BulkDialog *dialog);
    // The current connection's login, which reaches the library in memory
    // only.
    void login(int32_t connectionKind, int32_t userKind, int32_t passwordKind, Database *database);

private:
    std::function<int32_t(int32_t, const void *)> m_setter;
};

namespace bulkui {

// A one- or two-part name of plain or double-quoted identifiers.
bool isTableName(const QString &text);

} // namespace bulkui
