/*
 * Keeps the objects of one schema in step with the server by running a list statement and merging
 * its rows into the members. An update runs plain text, runs a cached prepared handle, or starts a
 * preparation that ends in requestUpdate or prepareFailed. The finished job arrives as an event
 * and goes through finishList to applyRows, which updates, adopts and removes members. For signed
 * members a filter first drops unchanged rows on the worker, and applyRows checks those drops
 * against the members as they are by then.
 */
#include "qtapps/qvconsole/meta/qvc_schemacollection.h"

#include <QEvent>
#include <QSet>
#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// Compares a list with the members' signatures on the worker thread. It
// owns all it uses: the collection may be gone when it runs.
class ListDiff : public SQLProcessorJobFilter
{
public:
    ListDiff(QHash<int, quint64> members, SchemaCollection::RowSignature sign)
        : members(std::move(members)), sign(sign)
    {
    }

    void filter(SQLProcessorJob *job) override
    {
        DataItem *all = job->results;
        const QList<DataItem *> rows = all->childList();
        listed.reserve(rows.size());
        auto *changed = new DataItem;
        changed->setValues(all->values());
        for (DataItem *row : rows) {
            const int id = row->valueInt(0);
            // Recorded before the comparison, because applyRows removes known members missing from
            // this set and a dropped row must still count as listed.
            listed.insert(id);
            const quint64 was = members.value(id);
            // A member that is new or has signature 0 is not compared, so its row is kept. With
            // members {7: 50, 8: 0}, a row for 7 that signs as 50 is dropped, while one that signs
            // as 51 and a row for 8 go on to the GUI thread.
            const quint64 now = was ? sign(row) : 0;
            if (now && now == was)
                unchanged.append({id, now});
            else
                changed->appendChild(row);
        }
        members = {};
        if (unchanged.isEmpty()) {
            delete changed;
            return;
        }
        // The dropped rows go with the reply; the changed ones stay under
        // the new one.
        job->results = changed;
        delete all;
    }

    // The rows apply only through their collection; they stay the worker's.
    bool rowsStayOnWorker() const override { return true; }

    // Every id the list holds, and the dropped rows' ids and signatures.
    QSet<int> listed;
    QList<QPair<int, quint64>> unchanged;

private:
    QHash<int, quint64> members;
    SchemaCollection::RowSignature sign;
};

} // namespace

SchemaCollection::SchemaCollection(Metadata *root, int schemaId, const QString &kind, const QString &errorHeading)
    : QueriedItem(root, nullptr), schemaNumber(schemaId), kind(kind), errorHeading(errorHeading)
{
}

// Looked up by id at each call, so a collection whose schema has been removed gets null instead of
// a dangling pointer.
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

// Needs a root; the callers here check for one first.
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
    // Looked up at each update, since another collection may have cached the handle meanwhile.
    // Without a handle and with our own preparation still running, nothing is sent; requestUpdate
    // runs the list once the handle is there.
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
        QTimer::singleShot(Metadata::preparingRetryMs, this, [this] { update(); });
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
    // The count comes first, then the value: schema 42 gives {1, 42, 0, 0, 0}.
    listParameters[0] = 1;
    listParameters[1] = schemaNumber;
    worker->executePrepared(listTextToPrepare(), listStatement, listParameters, this, 1, nullptr, -1, newListFilter());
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

// A null job is reported like a failed one. A job that neither failed nor has results is neither
// applied nor reported, yet the status still clears and the root is notified. The job is deleted
// after apply returns, so apply must not keep it.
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

std::unique_ptr<SQLProcessorJobFilter> SchemaCollection::newListFilter() const
{
    RowSignature sign = listRowSignature();
    if (!sign)
        return nullptr;
    return std::make_unique<ListDiff>(memberSignatures(), sign);
}

void SchemaCollection::applyRows(SQLProcessorJob *job)
{
    const QList<int> known = knownIds(job);
    auto *diff = dynamic_cast<ListDiff *>(job->rowFilter.get());
    QSet<int> listed;
    // A dropped row whose member went or changed since the list was sent
    // would have been applied: the list is read again.
    bool readAgain = false;
    if (diff) {
        // If member 7 signed as 50 when the list was sent and signs as 60 now, its dropped row
        // would have changed it; one such case is enough to read the whole list again.
        for (const auto &[id, signature] : std::as_const(diff->unchanged)) {
            if (memberSignature(id) != signature) {
                readAgain = true;
                break;
            }
        }
        listed = std::move(diff->listed);
    }
    const int rows = job->resultRowCount();
    for (int i = 0; i < rows; ++i) {
        DataItem *row = job->resultRow(i);
        const int id = row->valueInt(0);
        applyRow(id, row, job);
        if (!diff)
            listed.insert(id);
    }
    // With members 3, 5 and 9 known and only 3 and 9 listed, 5 is removed.
    for (int id : known) {
        if (!listed.contains(id))
            removeMember(id);
    }
    // Deferred to the event loop, so that finishList first deletes this job, clears the status and
    // notifies the root.
    if (readAgain)
        QTimer::singleShot(0, this, [this] { update(); });
}

void SchemaCollection::resort(DataItem *member)
{
    TableOrViewOrScript::resort(member, this, schema());
}
