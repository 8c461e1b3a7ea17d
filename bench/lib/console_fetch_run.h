// The road of an ad-hoc query into the console's results grid, shared by
// the console's fetch and content benchmarks: the bench table of ROWS rows
// and one timed run of "select *" into the grid.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <time.h>

#include "bench/lib/console_bench.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace consolebench {

inline bool run(Database &database, const QString &sql, bool quiet = false)
{
    SQLProcessorJob *job = database.runQuery(sql, nullptr, 1, nullptr, -1);
    const bool ok = job && !job->errored;
    if (!ok && !quiet)
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), job ? qPrintable(job->errorMessage) : "no connection");
    delete job;
    return ok;
}

inline qint64 scalar(Database &database, const QString &sql)
{
    SQLProcessorJob *job = database.runQuery(sql, nullptr, 1, nullptr, -1);
    const qint64 value = job && !job->errored && job->resultRow(0) ? job->resultRow(0)->valueLongLong(0) : -1;
    delete job;
    return value;
}

// ROWS rows of INTEGER, VARCHAR(20), DOUBLE PRECISION and DATE, made by the
// server from a table of digits; the date is 2000-01-01 plus the row's last
// four digits in days. Kept between runs of the same size.
inline bool fill(Database &database, const QString &table, long rows)
{
    if (scalar(database, QStringLiteral("select count(*) from ") + table) == rows)
        return true;
    run(database, QStringLiteral("drop table ") + table, true);
    run(database, QStringLiteral("drop table CONSOLE_FETCH_DIGITS"), true);
    if (!run(database, QStringLiteral("create table CONSOLE_FETCH_DIGITS (X integer)")) ||
        !run(database, QStringLiteral("insert into CONSOLE_FETCH_DIGITS values (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)")) ||
        !run(database, QStringLiteral("create table %1 (I integer, V varchar(20), D double precision, DT date)")
                           .arg(table)))
        return false;
    const QString number = QStringLiteral("(a.X*100000 + b.X*10000 + c.X*1000 + d.X*100 + e.X*10 + f.X)");
    const QString insert =
        QStringLiteral("insert into %1 select %2, 'row ' || %2, %2 * 1.25 + 0.5, "
                       "date '2000-01-01' + (%2 - (%2 / 10000) * 10000) "
                       "from CONSOLE_FETCH_DIGITS a, CONSOLE_FETCH_DIGITS b, CONSOLE_FETCH_DIGITS c, "
                       "CONSOLE_FETCH_DIGITS d, CONSOLE_FETCH_DIGITS e, CONSOLE_FETCH_DIGITS f where %2 < %3")
            .arg(table, number)
            .arg(rows);
    return run(database, insert) && scalar(database, QStringLiteral("select count(*) from ") + table) == rows;
}

// The CPU time the calling thread has used, in milliseconds.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CLOCK_MONOTONIC, as a profile's time stamps (perf record -k CLOCK_MONOTONIC).
inline double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A 10 ms timer on the GUI thread: the longest gap beyond its period is
// the longest the window did not answer. report, when given, hears of
// every gap over 50 ms, when it ended and the CPU time the GUI thread
// used in it: near the gap, the thread was busy; far below, it waited (for
// a core, or with the timer held back behind other events). With
// STALLS=cpu it also hears of every beat in which the GUI thread used
// more than 8 ms of CPU, however short the gap: on a loaded machine the
// wall-time stalls hide where the thread's own work goes.
class Heartbeat
{
public:
    explicit Heartbeat(std::function<void(qint64 gap, qint64 at, double cpuMs)> report = {})
        : report(std::move(report))
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = beat.elapsed();
            const double cpu = threadCpuMs();
            const qint64 gap = now - last - 10;
            if ((gap > 50 || (listBusyBeats && cpu - lastCpu > 8)) && this->report)
                this->report(gap, now, cpu - lastCpu);
            longest = std::max(longest, gap);
            mostCpu = std::max(mostCpu, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
            if (everyBeat)
                everyBeat();
        });
    }
    void start()
    {
        beat.start();
        last = 0;
        mostCpu = 0;
        lastCpu = threadCpuMs();
        timer.start(10);
    }
    void stop() { timer.stop(); }
    qint64 longestStallMs() const { return longest; }
    // The most CPU time the GUI thread used between two beats: its own work
    // in the longest stall it made, whatever the load added to the wait.
    double mostCpuMs() const { return mostCpu; }
    // Called after every beat, after the report.
    std::function<void()> everyBeat;

private:
    std::function<void(qint64, qint64, double)> report;
    QElapsedTimer beat;
    QTimer timer;
    qint64 last = 0;
    const bool listBusyBeats = qEnvironmentVariable("STALLS") == QLatin1String("cpu");
    double lastCpu = 0;
    qint64 longest = 0;
    double mostCpu = 0;
};

// Runs the event loop until done() holds, asking every 5 ms.
inline void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

struct ConsoleRun
{
    double seconds = 0;
    qint64 longestStallMs = 0;
    double mostStallCpuMs = 0;
    long residentAdded = 0;
    qint64 textUnits = 0;
    qint64 cells = 0;
    int rows = 0;
    bool ok = false;
};

inline ConsoleRun consoleRun(Database &database, const QString &sql)
{
    ConsoleRun result;
    CopyEnabledTableView view;
    SQLStatementResultsProxyModel proxy(&view);
    view.setModel(&proxy);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();

    SQLStatement *statement = nullptr;
    // Insertions the grid saw since the heartbeat's last beat.
    int insertions = 0;
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, &view, [&] { ++insertions; });
    Heartbeat heartbeat([&](qint64 gap, qint64 at, double cpuMs) {
        if (getenv("STALLS"))
            std::fprintf(stderr,
                         "stall %lld ms ending at %.2f s (GUI thread CPU %.1f ms, %d insertions), %d rows shown, "
                         "state %d, monotonic clock %.3f s\n",
                         gap, at / 1000.0, cpuMs, insertions, proxy.rowCount(), statement ? statement->state() : -1,
                         monotonicSeconds());
    });
    heartbeat.everyBeat = [&] { insertions = 0; };

    const long residentBefore = consolebench::residentBytes();
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();

    statement = database.newStatement();
    statement->setSQL(sql);
    statement->setRowLimit(-1);
    QObject::connect(statement, &DataItem::itemChanged, &view, [&] {
        if (!proxy.sourceModel() && statement->results())
            proxy.setSourceModel(statement->results());
    });
    statement->execute();
    runUntil([&] {
        const int state = statement->state();
        return state == SQLStatement::Errored ||
               (state == SQLStatement::Complete && statement->results() &&
                statement->results()->rowCount() == statement->results()->storedRowCount());
    });
    result.seconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    result.longestStallMs = heartbeat.longestStallMs();
    QCoreApplication::processEvents();
    result.residentAdded = consolebench::residentBytes() - residentBefore;

    if (statement->state() != SQLStatement::Complete) {
        const QList<SQLExecutorError> errors = statement->errors();
        std::fprintf(stderr, "the query failed: %s\n", errors.isEmpty() ? "" : qPrintable(errors.first().text()));
        return result;
    }
    SQLStatementResults *model = statement->results();
    result.rows = model->rowCount();
    for (int r = 0; r < result.rows; ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QVariant value = model->data(model->index(r, c));
            if (value.isValid()) {
                result.textUnits += value.toString().size();
                ++result.cells;
            }
        }
    }
    result.ok = true;
    return result;
}

} // namespace consolebench
