// SQLProcessor: the worker thread of one SQLExecutor. It runs queued jobs on
// the executor's connection one after another, in submission order, and
// hands each finished job to its receiver as a posted SQLProcessorEvent, or
// to the thread that submitted it without a receiver and waits for it. A
// waiting submitter whose job the idle worker would take at once runs it on
// its own thread instead, in the same place in the order.
//
// A finished job belongs to its receiver (or to the waiting submitter),
// which deletes it. A job whose receiver is gone when it finishes, and every
// asynchronous job still queued when the processor stops, is deleted here;
// a waiting submitter of a job that never ran gets it back failed.
//
// A receiver that only reads a job's rows can ask the worker to do part of
// the work (SQLProcessorJobFilter): drop the rows it would discard, and keep
// the rows the worker's own objects, so that the worker frees them too when
// the job goes. Freeing a large reply costs the thread that does it as much
// as making it did; the GUI thread is spared both.
#pragma once

#include <QEvent>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <sql.h>

#include <memory>

class DataItem;
class SQLExecutor;
class SQLProcessor;
class SQLProcessorJob;

// What a receiver asks of the worker thread for its job. Owned by the job;
// it must own whatever it refers to, since the receiver may be gone when
// the worker runs it.
class SQLProcessorJobFilter
{
public:
    virtual ~SQLProcessorJobFilter() = default;
    // Runs on the worker thread once the rows are fetched, before the job
    // is handed over: may remove rows from job->results and delete them.
    virtual void filter(SQLProcessorJob *) {}
    // The rows stay the worker's objects (the receiver only reads them) and
    // go back to the worker to be freed when the job is deleted.
    virtual bool rowsStayOnWorker() const { return false; }
    // The rows go to the filter as they are fetched, and job->results stays
    // null: a receiver that keeps rows in a compact form of its own, and
    // shows them while they come, gets no object per row at all.
    virtual bool takesRows() const { return false; }
    // Worker thread, when takesRows: the column labels once, before any
    // row; then the texts of each row (which may be moved out).
    virtual void beginRows(const QStringList &) {}
    virtual void takeRow(QStringList &) {}
};

// A reply that its receiver only reads: its rows stay the worker's, which
// frees them between its jobs.
class ReadOnlyRows : public SQLProcessorJobFilter
{
public:
    bool rowsStayOnWorker() const override { return true; }
};

class SQLProcessorJob : public QObject
{
    Q_OBJECT

public:
    enum Kind { Execute = 0, Prepare = 1, ExecutePrepared = 2, Action = 3 };

    SQLProcessorJob();
    ~SQLProcessorJob() override;

    DataItem *resultRow(int i) const;
    bool hasResultRows() const;
    int resultRowCount() const;
    // The rows stayed the worker's and go back to it with the job.
    bool rowsGoBackToWorker() const { return !rowOwner.isNull(); }

    QPointer<QObject> receiver;
    QString sql;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    QPointer<DataItem> description;
    DataItem *results = nullptr;
    int tag = 0;
    QString errorMessage;
    QString infoMessage;
    bool errored = false;
    void *userData = nullptr;
    QWaitCondition doneCondition;
    QMutex mutex;
    bool done = false;
    int params[5] = {0, 0, 0, 0, 0};
    bool hasResultSet = false;
    qint64 affectedRows = 0;
    int maxRows = -1;
    Kind kind = Execute;
    std::unique_ptr<SQLProcessorJobFilter> rowFilter;

private:
    friend class SQLProcessor;
    // Submitted without a receiver: someone waits on doneCondition.
    bool synchronous = false;
    // Set when the rows stayed the worker's: it frees them.
    QPointer<SQLProcessor> rowOwner;
};

class SQLProcessorEvent : public QEvent
{
public:
    // Numbered once at start-up by registerEventTypes().
    static int finishedType;
    static int continueType;

    SQLProcessorEvent(int type, SQLProcessorJob *job, int index);
    ~SQLProcessorEvent() override;

    // Whoever asks for the job owns it from then on. An event that is
    // never delivered (its receiver went first) deletes its job.
    SQLProcessorJob *job() const
    {
        m_taken = true;
        return m_job;
    }
    int index() const { return m_index; }

private:
    SQLProcessorJob *m_job;
    int m_index;
    mutable bool m_taken = false;
};

class SQLProcessor : public QThread
{
public:
    explicit SQLProcessor(SQLExecutor *executor);
    ~SQLProcessor() override;

    // With a receiver these return at once and the job arrives later as a
    // finished event; without one they return the job finished.
    SQLProcessorJob *execute(const QString &sql, QObject *receiver, int tag = 0, void *userData = nullptr,
                             int maxRows = -1, std::unique_ptr<SQLProcessorJobFilter> filter = nullptr);
    SQLProcessorJob *executeAction(const QString &sql, QObject *receiver, int tag = 0, void *userData = nullptr,
                                   int maxRows = -1);
    // A null statement runs sql as an Execute job. params: count (at most 4
    // are kept), then the values.
    SQLProcessorJob *executePrepared(const QString &sql, SQLHSTMT statement, const int *params, QObject *receiver,
                                     int tag = 0, void *userData = nullptr, int maxRows = -1,
                                     std::unique_ptr<SQLProcessorJobFilter> filter = nullptr);
    SQLProcessorJob *prepare(const QString &sql, QObject *receiver);
    // Takes rows made on this worker and frees them there, between jobs.
    void dispose(DataItem *rows);
    // Rows handed back and not freed yet (whole replies).
    int pendingDisposals();

protected:
    void run() override;

private:
    SQLProcessorJob *submit(SQLProcessorJob *job, QObject *receiver);
    void runJob(SQLProcessorJob *job);
    static void finishWaiting(SQLProcessorJob *job);
    // Frees a slice of the oldest disposal; false when none is left.
    bool disposeSome();

    QMutex queueMutex; // guards jobs, disposals and stopRequested
    QWaitCondition workAvailable;
    QMutex runMutex; // held by the worker except while it waits for work
    QPointer<SQLExecutor> executor;
    QList<SQLProcessorJob *> jobs;
    QList<DataItem *> disposals;
    bool stopRequested = false;
};
