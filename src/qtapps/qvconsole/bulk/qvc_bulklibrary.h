// What the console's bulk jobs ask of the libraries beneath them: the
// connection a load or unload has to itself, the libraries' calls that
// reach the server, and the import/export library's option setter. The
// jobs reach them through bulkLibrary() alone, so that a test can put a
// fake library in their place and run a job whole without a server.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class Database;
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
};

class BulkLibrary
{
public:
    virtual ~BulkLibrary();

    // The one place a job gets and releases its connection: of its own, to
    // the server of the database, with the NRB version the library speaks
    // and, when given, a fetch buffer of that size. Null with the reason in
    // error when it cannot be made; the login's password is wiped either
    // way.
    static BulkLogin loginOf(Database *database);
    virtual void *connect(BulkLogin *login, int maxNrbVersion, int fetchBuffer, QString *error);
    virtual void disconnect(void *connection);

    virtual int loaderSetup(loader_ctx *ctx, void *connection, const loader_settings *settings, loader_input *input);
    virtual int loaderRun(loader_ctx *ctx, loader_input *input);
    virtual int unloaderSetup(unloader_ctx *ctx, void *connection, const unloader_settings *settings);
    virtual int unloaderHeader(unloader_ctx *ctx, unloader_output *output, int maxSize, int *length);
    virtual int unloaderRun(unloader_ctx *ctx, unloader_output *output);
    virtual int32_t setImportParam(ImportParams *params, int32_t kind, const void *value);
    virtual int32_t setExportParam(ExportParams *params, int32_t kind, const void *value);
    virtual int32_t runImport(ImportParams *params, ImpExpResult *result);
    virtual int32_t runExport(ExportParams *params, ImpExpResult *result);
};

// The library in use: a test's, while one is installed, else the real one.
BulkLibrary *bulkLibrary();
// A test's library, or null for the real one again; the caller keeps it.
void setBulkLibrary(BulkLibrary *library);

namespace bulkui {

// A one- or two-part name of plain or double-quoted identifiers.
bool isTableName(const QString &text);

} // namespace bulkui
