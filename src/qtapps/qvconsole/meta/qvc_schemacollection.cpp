#include "qtapps/qvconsole/meta/qvc_schemacollection.h"

#include <QEvent>
#include <QSet>
#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// A key whose preparation is under way is looked up again after this
// long, so that one preparation serves every schema.
constexpr int preparingRetryMs = 100;

} // namespace

SchemaCollection::SchemaCollection(Metadata *root, int schemaId, const QString &kind, const QString &errorHeading)
    : QueriedItem(root, nullptr), schemaNumber(schemaId), kind(kind), errorHeading(errorHeading)
{
}

Schema *SchemaCollection::schema() const
{
    Metadata *root = metadata();
    return root && root->schemas() ? root->schemas()->schemaById(schemaNumber) : nullptr;
}

bool SchemaCollection::listsPrepared() const
{
    Database *database = metadata() ? metadata()->database() : nullptr;
    return database && database->usePreparedStatements();
}

void SchemaCollection::lookUpStatements()
{
    listStatement = metadata()->preparedStatement(listKey());
}

void SchemaCollection::update()
{
    Metadata *root = metadata();
    Schema *owner = schema();
    // A schema the root does not know yet has no id to ask about.
    if (!root || !owner)
        return;
    root->setStatusText(QStringLiteral("Updating ") + kind + QStringLiteral(" for schema ") + owner->name() +
                        QStringLiteral(" ."));
    if (!listsPrepared()) {
        submitPlain();
        return;
    }
    lookUpStatements();
    if (listStatement != SQL_NULL_HSTMT)
        updateUsingPreparedStatement();
    else if (!prepareRequested)
        createPreparedStatement();
}

void SchemaCollection::createPreparedStatement()
{
    Metadata *root = metadata();
    if (!root || listStatement != SQL_NULL_HSTMT)
        return;
    lookUpStatements();
    if (listStatement != SQL_NULL_HSTMT) {
        updateUsingPreparedStatement();
        return;
    }
    // Another schema's collection prepares the same text: one prepare per
    // key and connection.
    if (root->isPreparing(listKey())) {
        QTimer::singleShot(preparingRetryMs, this, [this] { update(); });
        return;
    }
    prepareCompanions();
    prepareRequested = true;
    root->prepareStatement(this, listKey(), listTextToPrepare());
}

void SchemaCollection::requestUpdate()
{
    if (!metadata())
        return;
    lookUpStatements();
    updateUsingPreparedStatement();
}

void SchemaCollection::updateUsingPreparedStatement()
{
    Metadata *root = metadata();
    SQLProcessor *worker = root ? root->defaultProcessor() : nullptr;
    if (!worker || listStatement == SQL_NULL_HSTMT || !schema())
        return;
    listParameters[0] = 1;
    listParameters[1] = schemaNumber;
    worker->executePrepared(listTextToPrepare(), listStatement, listParameters, this, 1);
    preparedListSubmitted();
}

void SchemaCollection::prepareFailed(SQLProcessorJob *job)
{
    prepareRequested = false;
    Metadata *root = metadata();
    if (!root)
        return;
    root->reportJobError(errorHeading, job);
    if (schema())
        submitPlain();
}

void SchemaCollection::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
}

void SchemaCollection::jobFinished(SQLProcessorJob *job)
{
    finishList(job, errorHeading, [this](SQLProcessorJob *done) { applyRows(done); });
}

void SchemaCollection::finishList(SQLProcessorJob *job, const QString &heading,
                                  const std::function<void(SQLProcessorJob *)> &apply)
{
    Metadata *root = metadata();
    if (!root || !schema()) {
        delete job;
        return;
    }
    if (job && job->results && !job->errored)
        apply(job);
    else if (!job || job->errored)
        root->reportJobError(heading, job);
    delete job;
    root->setStatusText(QString());
    root->notifyObjectUpdated(this);
}

void SchemaCollection::applyRows(SQLProcessorJob *job)
{
    const QList<int> known = knownIds(job);
    QSet<int> listed;
    const int rows = job->resultRowCount();
    for (int i = 0; i < rows; ++i) {
        DataItem *row = job->resultRow(i);
        const int id = row->valueInt(0);
        applyRow(id, row, job);
        listed.insert(id);
    }
    for (int id : known) {
        if (!listed.contains(id))
            removeMember(id);
    }
}

void SchemaCollection::resort(DataItem *member)
{
    TableOrViewOrScript::resort(member, this, schema());
}
