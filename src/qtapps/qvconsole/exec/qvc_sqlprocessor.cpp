#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_workerthread.h"

int SQLProcessorEvent::finishedType = 0;
int SQLProcessorEvent::continueType = 0;

namespace {

// An idle worker still looks at its queue and its executor this often.
constexpr unsigned long kIdleWaitMs = 5000;

// Rows a worker frees between two looks at its queue: a job queued
// meanwhile waits for one slice at most.
constexpr int kDisposeSlice = 2000;

void handOver(SQLProcessorJob *job, QThread *target)
{
    // The worker pushes the result items to the thread that will use and
    // delete them.
    moveItemTree(job->results, target);
    moveItemTree(job->description.data(), target);
}

} // namespace

SQLProcessorJob::SQLProcessorJob() = default;

SQLProcessorJob::~SQLProcessorJob()
{
    delete description.data();
    // Rows that stayed the worker's go back to it; once it is gone, or on
    // its own thread, they are freed here.
    SQLProcessor *owner = rowOwner.data();
    if (results && owner && QThread::currentThread() != owner)
        owner->dispose(results);
    else
        delete results;
}

DataItem *SQLProcessorJob::resultRow(int i) const
{
    return results ? results->child(i) : nullptr;
}

bool SQLProcessorJob::hasResultRows() const
{
    return results && results->childCount() > 0;
}

int SQLProcessorJob::resultRowCount() const
{
    return results ? results->childCount() : 0;
}

SQLProcessorEvent::SQLProcessorEvent(int type, SQLProcessorJob *job, int index)
    : QEvent(static_cast<QEvent::Type>(type)), m_job(job), m_index(index)
{
}

// A delivered job is its receiver's, not the event's.
SQLProcessorEvent::~SQLProcessorEvent()
{
    if (!m_taken)
        delete m_job;
}

SQLProcessor::SQLProcessor(SQLExecutor *executor) : executor(executor)
{
    start(QThread::InheritPriority);
}

SQLProcessor::~SQLProcessor()
{
    {
        // The worker looks at the flag before each job, so the job in
        // progress finishes and is answered, and no queued job starts.
        QMutexLocker queue(&queueMutex);
        stopRequested = true;
        workAvailable.wakeAll();
    }
    runMutex.lock();
    runMutex.unlock();
    wait();
    QList<SQLProcessorJob *> left;
    QList<DataItem *> leftRows;
    {
        QMutexLocker queue(&queueMutex);
        left.swap(jobs);
        leftRows.swap(disposals);
    }
    // The worker has ended: its rows can go from here.
    qDeleteAll(leftRows);
    for (SQLProcessorJob *job : left) {
        if (job->synchronous) {
            job->errored = true;
            job->errorMessage = QStringLiteral("job aborted because processor stopped");
            finishWaiting(job);
        } else {
            delete job;
        }
    }
}

namespace {

SQLProcessorJob *newJob(const QString &sql, SQLProcessorJob::Kind kind, int tag, void *userData, int maxRows)
{
    auto *job = new SQLProcessorJob;
    job->sql = sql;
    job->kind = kind;
    job->tag = tag;
    job->userData = userData;
    job->maxRows = maxRows;
    return job;
}

} // namespace

SQLProcessorJob *SQLProcessor::execute(const QString &sql, QObject *receiver, int tag, void *userData, int maxRows,
                                       std::unique_ptr<SQLProcessorJobFilter> filter)
{
    SQLProcessorJob *job = newJob(sql, SQLProcessorJob::Execute, tag, userData, maxRows);
    job->rowFilter = std::move(filter);
    return submit(job, receiver);
}

SQLProcessorJob *SQLProcessor::executeAction(const QString &sql, QObject *receiver, int tag, void *userData,
                                             int maxRows)
{
    return submit(newJob(sql, SQLProcessorJob::Action, tag, userData, maxRows), receiver);
}

SQLProcessorJob *SQLProcessor::executePrepared(const QString &sql, SQLHSTMT statement, const int *params,
                                               QObject *receiver, int tag, void *userData, int maxRows,
                                               std::unique_ptr<SQLProcessorJobFilter> filter)
{
    SQLProcessorJob *job =
        newJob(sql, statement != SQL_NULL_HSTMT ? SQLProcessorJob::ExecutePrepared : SQLProcessorJob::Execute, tag,
               userData, maxRows);
    job->statement = statement;
    job->rowFilter = std::move(filter);
    if (params) {
        const int count = std::min(params[0], 4);
        job->params[0] = count;
        for (int i = 1; i <= count; ++i)
            job->params[i] = params[i];
    }
    return submit(job, receiver);
}

SQLProcessorJob *SQLProcessor::prepare(const QString &sql, QObject *receiver)
{
    return submit(newJob(sql, SQLProcessorJob::Prepare, 1, nullptr, -1), receiver);
}

void SQLProcessor::dispose(DataItem *rows)
{
    if (!rows)
        return;
    QMutexLocker queue(&queueMutex);
    disposals.append(rows);
    workAvailable.wakeAll();
}

int SQLProcessor::pendingDisposals()
{
    QMutexLocker queue(&queueMutex);
    return disposals.size();
}

bool SQLProcessor::disposeSome()
{
    DataItem *rows;
    {
        QMutexLocker queue(&queueMutex);
        if (disposals.isEmpty())
            return false;
        // Only this thread takes disposals away: the first stays first.
        rows = disposals.first();
    }
    for (int n = 0; n < kDisposeSlice && rows->childCount() > 0; ++n) {
        const int last = rows->childCount() - 1;
        DataItem *row = rows->child(last);
        rows->removeChildAt(last);
        if (row->parentCount() == 0)
            delete row;
    }
    if (rows->childCount() == 0) {
        {
            QMutexLocker queue(&queueMutex);
            disposals.removeFirst();
        }
        delete rows;
    }
    return true;
}

SQLProcessorJob *SQLProcessor::submit(SQLProcessorJob *job, QObject *receiver)
{
    const bool synchronous = receiver == nullptr;
    job->receiver = receiver;
    job->synchronous = synchronous;
    {
        QMutexLocker queue(&queueMutex);
        // A caller that waits for a job the idle worker would take at once
        // runs it itself: the same steps in the same order, without two
        // thread switches. runMutex keeps the worker from starting another
        // job meanwhile; jobs submitted meanwhile queue behind this one.
        if (synchronous && jobs.isEmpty() && !stopRequested && !executor.isNull() && runMutex.tryLock()) {
            queue.unlock();
            runJob(job);
            runMutex.unlock();
            return job;
        }
        // Appended and woken under the lock the worker holds when it decides
        // to wait, so the job starts at once.
        jobs.append(job);
        workAvailable.wakeAll();
    }
    // An asynchronous job may already be finished and deleted here.
    if (synchronous) {
        QMutexLocker lock(&job->mutex);
        while (!job->done)
            job->doneCondition.wait(&job->mutex);
    }
    return job;
}

void SQLProcessor::finishWaiting(SQLProcessorJob *job)
{
    QMutexLocker lock(&job->mutex);
    job->done = true;
    job->doneCondition.wakeAll();
}

void SQLProcessor::run()
{
    workerThreadStarted();
    runMutex.lock();
    for (;;) {
        queueMutex.lock();
        if (executor.isNull() || stopRequested) {
            queueMutex.unlock();
            break;
        }
        if (jobs.isEmpty() && !disposals.isEmpty()) {
            // Rows handed back are freed while no job waits.
            queueMutex.unlock();
            disposeSome();
            continue;
        }
        if (jobs.isEmpty()) {
            // The destructor may take runMutex while the worker waits.
            runMutex.unlock();
            workAvailable.wait(&queueMutex, kIdleWaitMs);
            queueMutex.unlock();
            runMutex.lock();
            continue;
        }
        SQLProcessorJob *job = jobs.takeFirst();
        queueMutex.unlock();
        runJob(job);
    }
    runMutex.unlock();
}

void SQLProcessor::runJob(SQLProcessorJob *job)
{
    SQLExecutor *ex = executor.data();
    int code;
    switch (job->kind) {
    case SQLProcessorJob::ExecutePrepared:
        code = ex->execPrepared(job->sql, job->statement, job->params);
        break;
    case SQLProcessorJob::Action:
        code = ex->execAction(job->sql);
        break;
    case SQLProcessorJob::Prepare:
        job->statement = ex->prepare(job->sql);
        code = SQL_SUCCESS;
        break;
    default:
        code = ex->execDirect(job->sql);
        break;
    }
    if (code == SQL_SUCCESS_WITH_INFO)
        job->infoMessage = ex->infoText();
    bool ok = !ex->hasError();
    if (ok) {
        job->description = ex->describeResults();
        ok = !ex->hasError();
    }
    if (ok) {
        DataItem *description = job->description.data();
        job->hasResultSet = job->kind != SQLProcessorJob::Prepare && description && description->columnCount() >= 1;
        if (!job->hasResultSet) {
            if (job->kind != SQLProcessorJob::Prepare && description && description->childCount() > 0)
                job->affectedRows = description->child(0)->valueLongLong(0);
        } else if (!job->description) {
            job->errored = true;
            job->errorMessage = QStringLiteral("job aborted because metadata destroyed");
        } else if (job->rowFilter && job->rowFilter->takesRows()) {
            SQLProcessorJobFilter *rows = job->rowFilter.get();
            rows->beginRows(ex->resultLabels(description));
            ex->fetchEach(job->maxRows, [rows](QStringList &row) { rows->takeRow(row); });
            ok = !ex->hasError();
        } else {
            job->results = ex->fetchInto(description, job->maxRows);
            ok = !ex->hasError();
        }
    }
    if (!ok) {
        job->errored = true;
        job->errorMessage = ex->errorText();
    }
    ex->freeStatement();
    if (ok && job->results && job->rowFilter)
        job->rowFilter->filter(job);

    if (job->synchronous) {
        handOver(job, job->thread());
        finishWaiting(job);
    } else if (QObject *receiver = job->receiver.data()) {
        if (job->rowFilter && job->rowFilter->rowsStayOnWorker() && receiver->thread() != this) {
            job->rowOwner = this;
            moveItemTree(job->description.data(), receiver->thread());
        } else {
            handOver(job, receiver->thread());
        }
        QCoreApplication::postEvent(receiver, new SQLProcessorEvent(SQLProcessorEvent::finishedType, job, 0));
    } else {
        // Nobody is left to take it.
        delete job;
    }
}
