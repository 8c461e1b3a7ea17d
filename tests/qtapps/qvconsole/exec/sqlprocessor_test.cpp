// The executor's worker thread against qvtestserver: jobs of the four
// kinds, asynchronous and synchronous, and stopping under load.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "exec_e2e.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "support/thread_state.h"

namespace {

using exectest::Executor;

// Takes finished jobs in the order they arrive and deletes them at the end.
class Receiver : public QObject
{
public:
    ~Receiver() override { qDeleteAll(jobs); }

    std::vector<SQLProcessorJob *> jobs;

    bool waitFor(size_t count, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return jobs.size() >= count; }, timeoutMs);
    }

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == SQLProcessorEvent::finishedType) {
            auto *finished = static_cast<SQLProcessorEvent *>(event);
            EXPECT_EQ(finished->index(), 0);
            jobs.push_back(finished->job());
        }
    }
};

QStringList column(SQLProcessorJob *job)
{
    QStringList values;
    for (int i = 0; i < job->resultRowCount(); ++i)
        values.append(job->resultRow(i)->valueString(0));
    return values;
}

TEST_F(Executor, AsynchronousJobsFinishInOrderWithOneEventEach)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    Receiver receiver;
    int marker = 0;
    SQLProcessorJob *first = executor->processor()->execute(QStringLiteral("select 1, qv_sleep(50)"), &receiver, 11);
    executor->processor()->execute(QStringLiteral("select 2"), &receiver, 12, &marker);
    executor->processor()->executeAction(QStringLiteral("create table jobs3 (x integer)"), &receiver, 13);
    ASSERT_TRUE(receiver.waitFor(3));
    // Jobs run in order: once a later one is back, every event of the three
    // has been posted, and so is delivered now.
    delete executor->processor()->execute(QStringLiteral("select 1"), nullptr);
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.jobs.size(), 3u);
    EXPECT_EQ(receiver.jobs[0], first);
    std::vector<int> tags;
    for (SQLProcessorJob *job : receiver.jobs) {
        tags.push_back(job->tag);
        EXPECT_FALSE(job->errored) << job->errorMessage.toStdString();
    }
    EXPECT_EQ(tags, (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(column(receiver.jobs[1]), QStringList{"2"});
    EXPECT_EQ(receiver.jobs[1]->userData, &marker);
    EXPECT_EQ(receiver.jobs[2]->kind, SQLProcessorJob::Action);
    EXPECT_FALSE(receiver.jobs[2]->hasResultSet);
}

// A synchronous job behind an asynchronous one waits for the worker; it may
// finish before its submitter starts to wait, or after: both must return,
// and at once. With the worker idle, the submitter runs the job itself.
TEST_F(Executor, SynchronousJobsAlwaysReturnInTheirPlace)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    delete executor->processor()->execute(QStringLiteral("create table seen (x integer)"), nullptr);
    Receiver receiver;
    for (int i = 0; i < 50; ++i) {
        executor->processor()->executeAction(QStringLiteral("insert into seen values (%1)").arg(i), &receiver);
        SQLProcessorJob *job = executor->processor()->execute(QStringLiteral("select count(*) from seen"), nullptr);
        ASSERT_TRUE(job->done);
        // The insert queued first has run first.
        ASSERT_EQ(column(job), QStringList{QString::number(i + 1)});
        delete job;
    }
    for (int i = 0; i < 50; ++i) {
        SQLProcessorJob *job = executor->processor()->execute(QStringLiteral("select %1").arg(i), nullptr);
        ASSERT_EQ(column(job), QStringList{QString::number(i)});
        delete job;
    }
    ASSERT_TRUE(receiver.waitFor(50));
}

TEST_F(Executor, JobResults)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    SQLProcessor *processor = executor->processor();
    delete processor->execute(QStringLiteral("create table twenty (x integer)"), nullptr);
    QStringList values;
    for (int i = 1; i <= 20; ++i)
        values.append(QStringLiteral("(%1)").arg(i));
    delete processor->execute(QStringLiteral("insert into twenty values ") + values.join(QLatin1Char(',')), nullptr);

    SQLProcessorJob *update = processor->execute(QStringLiteral("update twenty set x = x where x <= 3"), nullptr);
    EXPECT_FALSE(update->errored);
    EXPECT_FALSE(update->hasResultSet);
    EXPECT_EQ(update->affectedRows, 3);
    EXPECT_EQ(update->results, nullptr);
    EXPECT_EQ(update->resultRowCount(), 0);
    EXPECT_FALSE(update->hasResultRows());
    delete update;

    SQLProcessorJob *limited = processor->execute(QStringLiteral("select x from twenty order by x"), nullptr, 0, nullptr, 10);
    EXPECT_TRUE(limited->hasResultSet);
    ASSERT_EQ(limited->resultRowCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(limited->resultRow(i)->text(), QString::number(i + 1));
    EXPECT_EQ(limited->resultRow(10), nullptr);
    EXPECT_EQ(limited->resultRow(-1), nullptr);
    ASSERT_TRUE(limited->description);
    EXPECT_EQ(limited->description->childCount(), 1);
    delete limited;

    SQLProcessorJob *mode = processor->execute(QStringLiteral("set mode autocommit"), nullptr);
    EXPECT_FALSE(mode->errored);
    EXPECT_EQ(mode->description, nullptr);
    EXPECT_FALSE(mode->hasResultSet);
    EXPECT_EQ(mode->affectedRows, 0);
    delete mode;

    SQLProcessorJob *failed = processor->execute(QStringLiteral("select x from no_such_table"), nullptr);
    EXPECT_TRUE(failed->errored);
    EXPECT_TRUE(failed->errorMessage.startsWith(QStringLiteral("42S02 "))) << failed->errorMessage.toStdString();
    delete failed;
}

TEST_F(Executor, PreparedJobs)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    SQLProcessor *processor = executor->processor();
    const QString sql = QStringLiteral("select ? + ? + ? + ?");
    SQLProcessorJob *prepared = processor->prepare(sql, nullptr);
    EXPECT_EQ(prepared->tag, 1);
    EXPECT_EQ(prepared->kind, SQLProcessorJob::Prepare);
    EXPECT_FALSE(prepared->errored) << prepared->errorMessage.toStdString();
    EXPECT_FALSE(prepared->hasResultSet);
    EXPECT_EQ(prepared->description, nullptr);
    ASSERT_NE(prepared->statement, nullptr);

    // At most four parameters are kept.
    const int params[] = {6, 1, 2, 3, 4, 5, 6};
    for (int run = 0; run < 2; ++run) {
        SQLProcessorJob *job = processor->executePrepared(sql, prepared->statement, params, nullptr);
        EXPECT_EQ(job->kind, SQLProcessorJob::ExecutePrepared);
        EXPECT_EQ(std::vector<int>(job->params, job->params + 5), (std::vector<int>{4, 1, 2, 3, 4}));
        EXPECT_FALSE(job->errored) << job->errorMessage.toStdString();
        EXPECT_EQ(column(job), QStringList{"10"});
        delete job;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, prepared->statement);
    delete prepared;

    SQLProcessorJob *direct = processor->executePrepared(QStringLiteral("select 5"), SQL_NULL_HSTMT, params, nullptr, 3);
    EXPECT_EQ(direct->kind, SQLProcessorJob::Execute);
    EXPECT_EQ(direct->tag, 3);
    EXPECT_EQ(column(direct), QStringList{"5"});
    delete direct;

    SQLProcessorJob *refused = processor->prepare(QStringLiteral("select x from no_such_table"), nullptr);
    EXPECT_TRUE(refused->errored);
    EXPECT_EQ(refused->statement, nullptr);
    EXPECT_EQ(refused->tag, 1);
    delete refused;
}

TEST_F(Executor, AServerErrorOfAnyLengthFailsTheJob)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    QString text;
    for (int i = 0; text.size() < 3000; ++i)
        text += QStringLiteral("part%1 ").arg(i);
    text.truncate(3000);
    SQLProcessorJob *job =
        executor->processor()->execute(QStringLiteral("select qv_raise('NR0ABC', '%1')").arg(text), nullptr);
    EXPECT_TRUE(job->errored);
    // One record, read whole although it is longer than the first buffer.
    EXPECT_TRUE(job->errorMessage.startsWith(QStringLiteral("HY000 "))) << job->errorMessage.left(100).toStdString();
    EXPECT_TRUE(job->errorMessage.endsWith(QLatin1Char(' ') + text)) << job->errorMessage.left(100).toStdString();
    EXPECT_FALSE(job->errorMessage.contains(QLatin1Char('\n')));
    delete job;
}

// Keeps the rows with an even first value, on the worker thread, and
// leaves the rows the worker's.
class EvenRows : public SQLProcessorJobFilter
{
public:
    explicit EvenRows(std::atomic<QThread *> *ranOn) : ranOn(ranOn) {}

    void filter(SQLProcessorJob *job) override
    {
        *ranOn = QThread::currentThread();
        for (int i = job->resultRowCount() - 1; i >= 0; --i) {
            DataItem *row = job->resultRow(i);
            if (row->valueInt(0) % 2) {
                job->results->removeChildAt(i);
                delete row;
            }
        }
    }
    bool rowsStayOnWorker() const override { return true; }

private:
    std::atomic<QThread *> *ranOn;
};

TEST_F(Executor, AFilteredJobsRowsAreDroppedAndFreedByTheWorker)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    SQLProcessor *processor = executor->processor();
    const QString sql = QStringLiteral("select 1 union all select 2 union all select 3 union all select 4");
    for (const bool workerStays : {true, false}) {
        SCOPED_TRACE(workerStays ? "worker alive" : "worker gone");
        std::atomic<QThread *> filteredOn = nullptr;
        Receiver receiver;
        processor->execute(sql, &receiver, 0, nullptr, -1, std::make_unique<EvenRows>(&filteredOn));
        ASSERT_TRUE(receiver.waitFor(1));
        SQLProcessorJob *job = receiver.jobs.front();
        receiver.jobs.clear();
        EXPECT_EQ(filteredOn.load(), processor);
        EXPECT_EQ(column(job), QStringList({"2", "4"}));
        EXPECT_TRUE(job->rowsGoBackToWorker());
        ASSERT_TRUE(job->results);
        EXPECT_EQ(job->results->thread(), processor);
        std::atomic<QThread *> freedOn = nullptr;
        QObject::connect(job->resultRow(0), &QObject::destroyed, [&freedOn] { freedOn = QThread::currentThread(); });
        if (workerStays) {
            delete job;
            EXPECT_TRUE(QTest::qWaitFor([&] { return freedOn.load() != nullptr; }, 60000));
            EXPECT_EQ(freedOn.load(), processor);
        } else {
            // Rows that outlive their worker are freed with the job.
            executor.reset();
            delete job;
            EXPECT_EQ(freedOn.load(), QThread::currentThread());
        }
    }
}

TEST_F(Executor, AReceiverDeletedBeforeTheEndGetsNothing)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    auto *gone = new Receiver;
    QPointer<SQLProcessorJob> job = executor->processor()->execute(QStringLiteral("select qv_sleep(100)"), gone);
    delete gone;
    // Jobs run in order: once this one is back, the first has finished.
    delete executor->processor()->execute(QStringLiteral("select 1"), nullptr);
    EXPECT_TRUE(job.isNull()); // deleted by the worker, never delivered
}

TEST_F(Executor, DestroyingTheExecutorFinishesTheRunningJobAndAnswersTheQueued)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    SQLExecutor *ex = executor.get();
    Receiver running, queued;
    // The running job lasts until the test ends it, so that it is still
    // running when the executor goes, however slowly the machine runs.
    const QString runningSql = QStringLiteral("select 7, qv_sleep(600000)");
    ex->processor()->execute(runningSql, &running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statements(ex->session()).contains(runningSql); }, 60000));
    const SQLHSTMT runningStatement = ex->statementHandle();
    ASSERT_NE(runningStatement, nullptr);
    QPointer<SQLProcessorJob> dropped = ex->processor()->execute(QStringLiteral("select 8"), &queued);
    std::atomic<pid_t> waiterId{0}, destroyerId{0};
    SQLProcessorJob *waited = nullptr;
    std::thread waiter([&] {
        waiterId = static_cast<pid_t>(syscall(SYS_gettid));
        waited = ex->processor()->execute(QStringLiteral("select 9"), nullptr);
    });
    // The waiter has queued its job once it sleeps in the wait for its end.
    ASSERT_TRUE(QTest::qWaitFor(qvtest::BlockedIn(waiterId, qvtest::kSysFutex), 60000));
    // The executor's end waits for the running job to end.
    std::thread destroyer([&] {
        destroyerId = static_cast<pid_t>(syscall(SYS_gettid));
        executor.reset();
    });
    const bool destroyerWaits = QTest::qWaitFor(qvtest::BlockedIn(destroyerId, qvtest::kSysFutex), 60000);
    SQLCancel(runningStatement);
    destroyer.join();
    waiter.join();
    ASSERT_TRUE(destroyerWaits);
    ASSERT_NE(waited, nullptr);
    EXPECT_TRUE(waited->errored);
    EXPECT_EQ(waited->errorMessage, QStringLiteral("job aborted because processor stopped"));
    delete waited;
    // The running job is answered, with the end the cancel gave it.
    ASSERT_TRUE(running.waitFor(1));
    EXPECT_TRUE(running.jobs[0]->errored);
    // The queued job was dropped with the executor, never run nor answered.
    EXPECT_TRUE(dropped.isNull());
    QCoreApplication::processEvents();
    EXPECT_TRUE(queued.jobs.empty());
}

// Executors torn down in the middle of streams of jobs, for the sanitizers.
TEST_F(Executor, DestroyingExecutorsUnderLoad)
{
    for (int round = 0; round < 6; ++round) {
        Receiver receiver;
        std::unique_ptr<SQLExecutor> executor = connect();
        ASSERT_TRUE(executor);
        std::atomic<bool> stop{false};
        std::thread submitter([&] {
            for (int i = 0; i < 30 && !stop; ++i)
                delete executor->processor()->execute(QStringLiteral("select %1").arg(i), nullptr);
        });
        for (int i = 0; i < 40; ++i)
            executor->processor()->execute(QStringLiteral("select %1").arg(i), &receiver, i, nullptr, 5);
        QTest::qWait(round * 3);
        stop = true;
        submitter.join();
        executor.reset();
        QCoreApplication::processEvents();
        for (size_t i = 0; i < receiver.jobs.size(); ++i)
            EXPECT_EQ(receiver.jobs[i]->tag, int(i));
    }
}

// The console makes a lost connection again on the window's thread while
// the connection's worker may be running a tree job on it. unixODBC locks a
// handle it has just made by the environment's lock and changes the lock in
// the middle of the connect: a job that came in between kept the
// environment's lock for good, and the next connection made anywhere in the
// process waited for ever.
TEST_F(Executor, ConnectingAgainWhileTheWorkerRunsJobsLeavesNoLockTaken)
{
    std::unique_ptr<SQLExecutor> executor = connect();
    ASSERT_TRUE(executor);
    std::atomic<bool> finished{false};
    std::atomic<int> failures{0};
    // Run where a hang can be waited out: a lock left taken would hold this
    // thread for good.
    std::thread reconnecting([&] {
        std::atomic<bool> stop{false};
        std::thread submitter([&] {
            while (!stop)
                delete executor->processor()->execute(QStringLiteral("select 1"), nullptr);
        });
        for (int round = 0; round < 60; ++round) {
            executor->disconnect();
            if (!SQL_SUCCEEDED(executor->connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"),
                                                         port(), QStringLiteral("fred"), exectest::fredPassword, true)))
                ++failures;
        }
        stop = true;
        submitter.join();
        // A connection of its own, made once every job has ended.
        SQLHDBC other = SQL_NULL_HDBC;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &other)))
            ++failures;
        else
            SQLFreeHandle(SQL_HANDLE_DBC, other);
        finished = true;
    });
    if (!QTest::qWaitFor([&] { return finished.load(); }, 240000)) {
        ADD_FAILURE() << "a connect or a new connection waited for a lock that nobody gives back";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    reconnecting.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
