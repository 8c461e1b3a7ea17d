// A library beneath the console's bulk jobs for tests that run a job
// without a server: each call is noted, and answers as the test says. By
// default the option setters are the import/export library's own, a
// connection is made (a handle that is never used) and stays up, and
// set-ups and runs succeed without a word.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "libs/ie/impexp.h"
#include "libs/loadcli/loader_job.h"
#include "libs/unloadcli/unloader_job.h"
#include "qtapps/qvconsole/bulk/qvc_bulklibrary.h"

namespace bulktest {

class FakeLibrary : public BulkLibrary
{
public:
    FakeLibrary() { setBulkLibrary(this); }
    ~FakeLibrary() override { setBulkLibrary(nullptr); }

    void *openConnection(BulkLogin *, int maxNrbVersion, int, QString *error, QString *sqlState) override
    {
        calls << QStringLiteral("connect(%1)").arg(maxNrbVersion);
        if (refusals > 0 || refusals == -1) {
            if (refusals > 0)
                --refusals;
            *error = refusal;
            *sqlState = refusalState;
            return nullptr;
        }
        return this;
    }
    void closeConnection(void *connection) override
    {
        if (connection)
            calls << QStringLiteral("disconnect");
    }
    bool connectionDead(void *) override { return dead; }
    int loaderSetup(loader_ctx *ctx, void *, const loader_settings *settings, loader_input *) override
    {
        calls << QStringLiteral("loader setup of ") + QString::fromStdString(settings->table);
        return onLoaderSetup ? onLoaderSetup(ctx) : 0;
    }
    int loaderRun(loader_ctx *ctx, loader_input *) override
    {
        calls << QStringLiteral("loader run");
        return onLoaderRun ? onLoaderRun(ctx) : 0;
    }
    int unloaderSetup(unloader_ctx *, void *, const unloader_settings *settings) override
    {
        calls << QStringLiteral("unloader setup of ") + QString::fromStdString(settings->query);
        return 0;
    }
    int unloaderHeader(unloader_ctx *, unloader_output *, int maxSize, int *) override
    {
        calls << QStringLiteral("unloader header of %1").arg(maxSize);
        return 0;
    }
    int unloaderRun(unloader_ctx *, unloader_output *) override
    {
        calls << QStringLiteral("unloader run");
        return 0;
    }
    int32_t setImportParam(ImportParams *params, int32_t kind, const void *value) override
    {
        if (onImportParam)
            onImportParam(kind, value);
        return BulkLibrary::setImportParam(params, kind, value);
    }
    int32_t setExportParam(ExportParams *params, int32_t kind, const void *value) override
    {
        if (onExportParam)
            onExportParam(kind, value);
        return BulkLibrary::setExportParam(params, kind, value);
    }

    QStringList calls;
    // How many connects are refused (-1: all), with this reason and
    // SQLSTATE.
    int refusals = 0;
    QString refusal;
    QString refusalState = QStringLiteral("28000");
    // What the driver says of every connection's link.
    bool dead = false;
    std::function<int(loader_ctx *)> onLoaderSetup;
    std::function<int(loader_ctx *)> onLoaderRun;
    std::function<void(int32_t kind, const void *value)> onImportParam;
    std::function<void(int32_t kind, const void *value)> onExportParam;
};

} // namespace bulktest
