#include "qtapps/qvconsole/meta/qvc_metadata.h"

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"

Metadata::Metadata(Database *database, MetadataCallbackInterface *callbacks)
    : callbacks(callbacks), database(database)
{
    if (database) {
        atLeast700 = database->serverVersionAtLeast(7, 0, 0, QString());
        atLeast720 = database->serverVersionAtLeast(7, 2, 0, QString());
        atLeast721 = database->serverVersionAtLeast(7, 2, 1, QString());
        atLeast792 = database->serverVersionAtLeast(7, 9, 2, QString());
        setText(QStringLiteral("System: ") + database->serverName() + QStringLiteral(" as ") + database->user());
    }
    setName(QStringLiteral("system"));
    setProperty(keyObjectPrivText, QString(), false);
}

Metadata::~Metadata()
{
    // The tree goes with its root, also items that views still hold.
    setForceDeleteChildren(true);
}

void Metadata::setStatusText(const QString &text)
{
    if (callbacks)
        callbacks->showStatusMessage(text);
}

void Metadata::showError(const QString &heading, const QString &message, const QString &sql)
{
    if (callbacks)
        callbacks->showError(heading, message, sql);
}

void Metadata::reportJobError(const QString &heading, SQLProcessorJob *job)
{
    if (!callbacks)
        return;
    if (!job)
        callbacks->showError(heading, QStringLiteral("invalid SQL Processor Job"), QString());
    else
        callbacks->showError(heading, job->errorMessage, job->sql);
}

namespace {

Metadata *createMetadata(Database *database, MetadataCallbackInterface *callbacks)
{
    return new Metadata(database, callbacks);
}

void releaseMetadata(Metadata *root)
{
    root->deleteLater();
}

} // namespace

void registerMetadataCreator()
{
    MetadataCreator creator;
    creator.create = createMetadata;
    creator.release = releaseMetadata;
    setMetadataCreator(creator);
}
