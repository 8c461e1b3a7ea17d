/*
 * Runs an item's statement on a connection's worker and turns the answer into the item's rows. An
 * update goes from requestUpdate through submitUpdate to the worker, and the finished job returns
 * as an event that customEvent hands to jobFinished, while updateAndWait calls the worker and
 * jobFinished directly. Batched items fill a shared row store that rowsArrived can show before the
 * job ends; other items move the result's child rows in takeResults. Prepared items first need a
 * handle cached by the root, and poll for it until it is there. Signals can lead to an item's
 * deletion, so code that emits after notifying others checks a guarded pointer first.
 */
#include "qtapps/qvconsole/meta/qvc_querieditem.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"

namespace {

const QString keyQualifiedName = QStringLiteral("qualifiedName");

QList<QVariant> labelsOf(DataItem *item)
{
    QList<QVariant> labels;
    const int count = item->columnCount();
    labels.reserve(count);
    for (int i = 0; i < count; ++i)
        labels.append(item->headerData(i));
    return labels;
}

QList<QVariant> labelsOf(const QStringList &headers)
{
    return QList<QVariant>(headers.cbegin(), headers.cend());
}

// A row store goes on the thread it belongs to, whichever holds it last.
void releaseRows(SQLStatementResults *rows)
{
    // Deleting the store directly from another thread could collide with an event being delivered
    // to it; deleteLater leaves the deletion to the store's own thread.
    if (rows->thread() == QThread::currentThread())
        delete rows;
    else
        rows->deleteLater();
}

// The worker's side of an item that takes its rows in batches: it stores
// each row as it is fetched and tells the item now and then. The first
// batch waits for enough rows to size the grid's columns by; the others go
// at a steady pace, each a single event however many rows it holds.
class RowBatches : public SQLProcessorJobFilter
{
public:
    static constexpr int firstBatchRows = 1000;
    static constexpr qint64 firstBatchMs = 100;
    static constexpr qint64 batchMs = 100;

    // The thread is read while the item surely exists, so beginRows can use it later without
    // touching an item that may be gone.
    explicit RowBatches(QueriedItem *item) : item(item), itemThread(item->thread()) {}

    bool takesRows() const override { return true; }

    void beginRows(const QStringList &labels) override
    {
        // The store has no parent because Qt refuses to move an object that has one to another
        // thread. It is moved before any row is added, so events posted to it run on the item's
        // thread.
        store = std::shared_ptr<SQLStatementResults>(new SQLStatementResults(labels, nullptr), releaseRows);
        store->moveToThread(itemThread);
        clock.start();
    }

    void takeRow(QStringList &row) override
    {
        store->appendRow(row);
        // Before the first batch the clock is read at rows 64, 128 and so on, and 1000 waiting
        // rows announce it whatever the time. After it, the clock is read at 256, 512 and so on
        // waiting rows. Rows left below a threshold are not lost: they are in the store already,
        // and jobFinished publishes them.
        ++unannounced;
        // The clock is read every so many rows only.
        if (announced ? (unannounced & 255) == 0 && clock.elapsed() >= batchMs
                      : unannounced >= firstBatchRows || ((unannounced & 63) == 0 && clock.elapsed() >= firstBatchMs))
            announce();
    }

    std::shared_ptr<SQLStatementResults> rows() const { return store; }

private:
    void announce()
    {
        announced = true;
        unannounced = 0;
        clock.restart();
        // Posted to the store, which this batch keeps alive; the item may
        // be gone by the time it arrives.
        QMetaObject::invokeMethod(
            store.get(),
            [to = item, rows = store] {
                // The test runs on the item's thread, so the item cannot be deleted there between
                // the test and the call.
                if (QueriedItem *shown = to.data())
                    shown->rowsArrived(rows);
            },
            Qt::QueuedConnection);
    }

    QPointer<QueriedItem> item;
    QThread *itemThread;
    std::shared_ptr<SQLStatementResults> store;
    QElapsedTimer clock;
    qint64 unannounced = 0;
    bool announced = false;
};

} // namespace

// ---------------------------------------------------------------- QueriedItem

QueriedItem::QueriedItem(Metadata *root, DataItem *owner) : DataItemWithMetadata(root), ownerItem(owner) {}

QueriedItem::QueriedItem(Metadata *root, int id, DataItem *owner) : QueriedItem(root, owner)
{
    setId(id);
}

QueriedItem::~QueriedItem() = default;

// Element 0 holds the count and the values follow from element 1. A null array means no
// parameters; a count of 6 is cut to 4 and a negative one to 0, which keeps the copy within
// bounds.
void QueriedItem::setParameters(const int *values)
{
    params[0] = 0;
    if (!values)
        return;
    params[0] = std::clamp(values[0], 0, 4);
    for (int i = 1; i <= params[0]; ++i)
        params[i] = values[i];
}

QString QueriedItem::statusText() const
{
    DataItem *objectItem = ownerItem.data();
    if (!objectItem)
        return QStringLiteral("Updating ") + text() + QLatin1Char('.');
    QString kind = QStringLiteral("table");
    if (objectItem->inherits("View"))
        kind = QStringLiteral("view");
    else if (objectItem->inherits("ExtScript"))
        kind = QStringLiteral("external script");
    return QStringLiteral("Updating ") + text() + QStringLiteral(" for ") + kind + QLatin1Char(' ') +
           objectItem->property(keyQualifiedName) + QStringLiteral(" .");
}

// Writes the parameters in place of the question marks outside quotes, from left to right. With
// params {1, 42}, "A = ? AND B = '?'" becomes "A = 42 AND B = '?'". Question marks beyond the
// parameter count stay as they are.
QString QueriedItem::literalSql() const
{
    QString out;
    out.reserve(statement.size() + 16);
    int next = 1;
    QChar quote;
    for (const QChar c : statement) {
        if (!quote.isNull()) {
            // A doubled quote inside a literal closes it and opens it again at the next character,
            // so nothing in between is taken for a placeholder.
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?') && next <= params[0]) {
            out += QString::number(params[next++]);
            continue;
        }
        out += c;
    }
    return out;
}

// Returns false, with no status text set and no signal sent, when there is no root or no worker
// for the owner. True means only that the job was handed over, not that it succeeded.
bool QueriedItem::submitUpdate(const QString &sqlText, SQLHSTMT handle)
{
    Metadata *root = metadata();
    SQLProcessor *worker = root ? root->processorFor(ownerItem.data()) : nullptr;
    if (!worker)
        return false;
    root->setStatusText(statusText());
    emit itemUpdateRequested(this);
    QString text = sqlText;
    // A handle belongs to the shared connection it was prepared on; a
    // session's own worker runs the text instead.
    if (handle != SQL_NULL_HSTMT && worker != root->defaultProcessor()) {
        handle = SQL_NULL_HSTMT;
        text = literalSql();
    }
    worker->executePrepared(text, handle, params, this, 1, nullptr, rowLimit,
                            batched ? std::make_unique<RowBatches>(this) : nullptr);
    return true;
}

void QueriedItem::requestUpdate()
{
    if (!metadata())
        return;
    submitUpdate(statement, prepared);
}

// Passes no receiver, so the job comes back from the call and is processed before this returns. It
// takes no batches and does not apply rowLimit. Without a worker the completion signal is still
// sent, so listeners see each request end.
void QueriedItem::updateAndWait()
{
    QPointer<QueriedItem> self(this);
    Metadata *root = metadata();
    if (root)
        root->setStatusText(statusText());
    emit itemUpdateRequested(this);
    SQLProcessor *worker = root ? root->processorFor(ownerItem.data()) : nullptr;
    if (worker) {
        QString text = statement;
        SQLHSTMT handle = prepared;
        if (handle != SQL_NULL_HSTMT && worker != root->defaultProcessor()) {
            handle = SQL_NULL_HSTMT;
            text = literalSql();
        }
        jobFinished(worker->executePrepared(text, handle, params, nullptr, 1, nullptr, -1));
    } else if (root) {
        root->setStatusText(QString());
    }
    // A view that heard of the change may have let the item go.
    if (self)
        emit itemUpdateComplete(this);
}

void QueriedItem::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    QPointer<QueriedItem> self(this);
    // jobFinished deletes the job, so the event's job must not be used after this call.
    jobFinished(static_cast<SQLProcessorEvent *>(event)->job());
    event->accept();
    // Those told of the answer may have let the item go meanwhile: then
    // there is no one left to tell that the update is complete.
    if (self)
        emit itemUpdateComplete(this);
}

// Takes over the job and deletes it. An answer comes from the batch store if one was begun,
// otherwise from the job's results; a null or errored job is reported and replaces no rows here.
// Status text is cleared and the root notified in each case where there is a root.
void QueriedItem::jobFinished(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    bool changed = true;
    auto *batches = job ? dynamic_cast<RowBatches *>(job->rowFilter.get()) : nullptr;
    if (batches && !job->errored && batches->rows()) {
        // Views that show the answer's rows since its first batch only
        // hear of the last ones: rebuilt, a sorted grid would sort them all
        // again.
        changed = batches->rows() != rowStore;
        if (changed) {
            rowStore = batches->rows();
            setValues(labelsOf(rowStore->headers()));
        }
        rowStore->publishRows();
    } else if (job && job->results && !job->errored) {
        takeResults(job->results);
    } else if ((!job || job->errored) && root) {
        root->reportJobError(QStringLiteral("Error Updating ") + text(), job);
    }
    // The batch filter goes with the job, but rowStore shares the store, so the rows outlive it.
    delete job;
    // Set up before the root is told, since a listener may delete this item during that call.
    QPointer<QueriedItem> self(this);
    if (root) {
        root->setStatusText(QString());
        root->notifyObjectUpdated(this);
    }
    if (changed && self)
        notifyChanged();
}

void QueriedItem::rowsArrived(const std::shared_ptr<SQLStatementResults> &rows)
{
    if (!rows)
        return;
    // Only the first batch of a store replaces the rows and labels; later ones just publish more
    // rows of the same store.
    const bool fresh = rows != rowStore;
    if (fresh) {
        rowStore = rows;
        setValues(labelsOf(rows->headers()));
    }
    // Announced before the views change over, so that a grid sorts and
    // sizes its columns by the rows already there.
    rows->publishRows();
    if (fresh)
        notifyChanged();
}

void QueriedItem::takeResults(DataItem *results)
{
    // The list is taken before the removal empties it. A row that still has another parent
    // afterwards is left to that parent.
    const QList<DataItem *> old = childList();
    removeAllChildren();
    // Rows no one else holds go now; views heard of each removal.
    for (DataItem *row : old) {
        if (row->parentCount() == 0)
            delete row;
    }
    takeChildrenFrom(results);
    setValues(labelsOf(results));
}

void QueriedItem::prepareFailed(SQLProcessorJob *job)
{
    if (Metadata *root = metadata())
        root->reportJobError(QStringLiteral("Error Updating ") + text(), job);
}

// Each row is duplicated, so a later update that replaces the original rows leaves the copy
// unchanged. The copy gets no statement, and the caller receives it without a parent.
QueriedItem *QueriedItem::copyResults()
{
    auto *copy = new QueriedItem(metadata(), ownerItem.data());
    for (DataItem *row : childList()) {
        auto *rowCopy = new DataItem;
        rowCopy->setValues(labelsOf(row));
        copy->appendChild(rowCopy);
    }
    copy->setValues(labelsOf(this));
    return copy;
}

// ---------------------------------------------------------------- SimpleQueriedItem

SimpleQueriedItem::SimpleQueriedItem(Metadata *root, DataItem *owner, const QString &text, const QString &objectName,
                                     const QString &sql)
    : QueriedItem(root, owner)
{
    setText(text);
    setObjectName(objectName);
    setSql(sql);
}

// ---------------------------------------------------------------- PreparedQueriedItem

PreparedQueriedItem::PreparedQueriedItem(Metadata *root, DataItem *owner, const QString &text,
                                         const QString &objectName, const QString &sql, const QString &key,
                                         const int *params)
    : QueriedItem(root, owner), cacheKey(key)
{
    setText(text);
    setObjectName(objectName);
    setSql(sql);
    retry.setSingleShot(true);
    retry.setInterval(100);
    connect(&retry, &QTimer::timeout, this, &PreparedQueriedItem::updateLater);
    if (root) {
        // A handle already cached under this key is used at once; otherwise a preparation is
        // requested, and requestUpdate picks the handle up later.
        setPreparedStatement(root->preparedStatement(key));
        if (preparedStatement() == SQL_NULL_HSTMT)
            root->prepareStatement(this, key, sql);
    }
    setParameters(params);
}

// Without a handle this looks in the root's cache, and if it is still missing starts the 100 ms
// timer, which calls back here through updateLater. The update thus waits for the preparation
// without blocking.
void PreparedQueriedItem::requestUpdate()
{
    Metadata *root = metadata();
    if (preparedStatement() == SQL_NULL_HSTMT) {
        if (!root)
            return;
        setPreparedStatement(root->preparedStatement(cacheKey));
    }
    if (preparedStatement() == SQL_NULL_HSTMT) {
        if (prepareAgain) {
            // Cleared before asking, so one failure leads to one new request and not to another at
            // every timer tick.
            prepareAgain = false;
            root->prepareStatement(this, cacheKey, sql());
        }
        retry.start();
        return;
    }
    // A retry still pending would run the same update a second time.
    retry.stop();
    QueriedItem::requestUpdate();
}

void PreparedQueriedItem::updateLater()
{
    requestUpdate();
}

void PreparedQueriedItem::prepareFailed(SQLProcessorJob *job)
{
    // The literal text run below answers the waiting update, so polling for the handle must end
    // first.
    retry.stop();
    prepareAgain = true;
    QueriedItem::prepareFailed(job);
    if (metadata())
        submitUpdate(literalSql(), SQL_NULL_HSTMT);
}

// ---------------------------------------------------------------- SlabsItem

SlabsItem::SlabsItem(Metadata *root, const QString &sql)
    : SimpleQueriedItem(root, nullptr, QStringLiteral("Slabs"), QStringLiteral("slabs"), sql)
{
}

void SlabsItem::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    // The ids are read before jobFinished, which moves the rows away and deletes the job. Ids add
    // up over updates without duplicates, and text that is no number counts as 0: rows "7", "7",
    // "x" add 7 and 0.
    if (job && !job->errored) {
        for (int i = 0; i < job->resultRowCount(); ++i) {
            bool ok = false;
            int id = job->resultRow(i)->valueString(0).toInt(&ok, 10);
            if (!ok)
                id = 0;
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    QPointer<SlabsItem> self(this);
    QueriedItem::jobFinished(job);
    event->accept();
    if (self)
        emit itemUpdateComplete(this);
}

// ---------------------------------------------------------------- newIdQueryItem

QueriedItem *newIdQueryItem(Metadata *root, DataItem *owner, const QString &text, const QString &objectName,
                            const QString &sql, const QString &key, const QList<int> &ids)
{
    // Ids {12, 30} give {2, 12, 30, 0, 0}. Only the first four ids are used, as the array has room
    // for no more.
    int params[5] = {static_cast<int>(std::min<qsizetype>(ids.size(), 4)), 0, 0, 0, 0};
    for (int i = 0; i < params[0]; ++i)
        params[i + 1] = ids.at(i);
    Database *database = root ? root->database() : nullptr;
    if (database && database->usePreparedStatements())
        return new PreparedQueriedItem(root, owner, text, objectName, sql, key, params);
    auto *item = new SimpleQueriedItem(root, owner, text, objectName, sql);
    // The parameters are set just long enough for literalSql to write them into the text, then
    // cleared, so the item keeps a complete statement that needs none.
    item->setParameters(params);
    item->setSql(item->literalSql());
    item->setParameters(nullptr);
    return item;
}
