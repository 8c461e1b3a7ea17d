/*
 * Runs one SQL statement for a metadata item and then disposes of itself. execute hands the
 * statement to the root's default processor, the completion returns through customEvent, and
 * jobFinished reports the outcome, lets afterSuccess react and schedules the deletion. An action
 * therefore serves a single execute and must live on the heap.
 */
#include "qtapps/qvconsole/meta/qvc_sqlactions.h"

#include <QEvent>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"

bool hasNoImage(int fragmentation)
{
    return fragmentation == 1 || fragmentation == 9;
}

SQLAction::SQLAction(DataItem *target, bool ask) : DataItemWithMetadata(rootOf(target)), ask(ask)
{
    setObjectName(QStringLiteral("sqlaction"));
}

SQLAction::~SQLAction() = default;

MetadataCallbackInterface *SQLAction::callbacks() const
{
    Metadata *root = metadata();
    return root ? root->callbackInterface() : nullptr;
}

// The first option set wins, in the order tested. With invalidateDependentViews and cascade both
// set, this gives " invalidate dependent views", whereas connectorSuffix ignores the former and
// gives " cascade". The leading space lets callers append the result directly.
QString SQLAction::dropSuffix(const DropOptions &options)
{
    if (options.invalidateDependentViews)
        return QStringLiteral(" invalidate dependent views");
    if (options.cascade)
        return QStringLiteral(" cascade");
    if (options.restrict)
        return QStringLiteral(" restrict");
    return QString();
}

QString SQLAction::connectorSuffix(const DropOptions &options)
{
    if (options.cascade)
        return QStringLiteral(" cascade");
    if (options.restrict)
        return QStringLiteral(" restrict");
    return QString();
}

void SQLAction::execute(const QString &sql)
{
    // Kept for the log, and for the error message when the completion carries no job.
    statement = sql;
    Metadata *root = metadata();
    SQLProcessor *worker = root ? root->defaultProcessor() : nullptr;
    if (!worker) {
        if (MetadataCallbackInterface *interface = callbacks())
            interface->showError(QStringLiteral("Error Can't ") + text(), QStringLiteral("Not connected."), sql);
        discard();
        return;
    }
    worker->executeAction(sql, this, 1, nullptr, -1);
}

void SQLAction::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void SQLAction::jobFinished(SQLProcessorJob *job)
{
    MetadataCallbackInterface *interface = callbacks();
    if (job && !job->errored) {
        if (interface && ask && !job->infoMessage.isEmpty())
            interface->showInfo(text() + QStringLiteral(" succeeded with message: "), job->infoMessage, nullptr);
        // Runs before the job is deleted below, so an override may read the job but must not keep
        // the pointer.
        afterSuccess(job, job->results);
    } else if (interface) {
        interface->showError(QStringLiteral("Error Can't ") + text(),
                             job ? job->errorMessage : QStringLiteral("invalid SQL Processor Job"),
                             job ? job->sql : statement);
    }
    delete job;
    // The tree update may have reached a question or a view: ask again.
    interface = callbacks();
    if (interface)
        interface->showStatusMessage(QString());
    // Failed statements are logged too, and the root is fetched afresh because afterSuccess may
    // have changed the tree.
    if (Metadata *root = metadata())
        root->logAction(statement);
    // Deferred, because the action is still inside its own event handler.
    deleteLater();
}

void SQLAction::afterSuccess(SQLProcessorJob *, DataItem *) {}

// ---------------------------------------------------------------- TargetedSQLAction

TargetedSQLAction::TargetedSQLAction(DataItemWithMetadata *target, bool ask, const QString &text)
    : SQLAction(target, ask), targetItem(target)
{
    setText(text);
}

QString TargetedSQLAction::qualifiedTarget() const
{
    DataItemWithMetadata *item = targetItem.data();
    return item ? item->property(prop::qualifiedName) : QString();
}
