// The console's object tree of a large catalogue: the schema list, then the
// bulk load of every table with its columns in one query, turned into items
// a hundred rows per event while the event loop runs. Beside it, in the same
// run, isql (unixODBC) fetches the same bulk statement through the same
// driver and server with its output sent to /dev/null. Prints the time to a
// complete tree against isql's, and the longest stall of the GUI thread (a
// 10 ms heartbeat timer) after the fetch. The tree is shown as the console
// shows it, a DataItemTree with the object tree's filter in a "Systems"
// dock, the schema's "Tables" folder closed while it loads; then the folder
// is opened, timing the stall that causes, and scrolled down to its last
// table a page at a time, timing each page and the memory each entry made
// on the way costs. Prints, never asserts.
//   console_tree DSN PASSWORD TABLES
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>
#include <sys/resource.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "bench/lib/console_bench.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

using consolebench::isqlSeconds;

// Notes when the bulk reply reaches the collection: the fetch has ended,
// what follows is the console's own work.
class FetchEnd : public QObject
{
public:
    qint64 at = -1;
    QElapsedTimer *clock = nullptr;
    QString sql;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (at < 0 && event->type() == SQLProcessorEvent::finishedType) {
            // The receiver takes the job all the same.
            SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
            if (job && job->sql == sql)
                at = clock->elapsed();
        }
        return false;
    }
};

// The entry with that text among the entry's children, expanded.
QTreeWidgetItem *expandChild(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text) {
            parent->child(i)->setExpanded(true);
            return parent->child(i);
        }
    }
    return nullptr;
}

// The GUI thread's own CPU time: on a loaded machine a stall in wall time
// is mostly the wait for a CPU, its CPU time is the work.
qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The GUI thread's waits and faults: a voluntary context switch is a wait
// (a lock, a reply, the disk), an involuntary one a CPU taken away.
struct ThreadUsage
{
    long waits = 0, preempted = 0, minorFaults = 0, majorFaults = 0;

    static ThreadUsage now()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return {usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_minflt, usage.ru_majflt};
    }
    ThreadUsage operator-(const ThreadUsage &before) const
    {
        return {waits - before.waits, preempted - before.preempted, minorFaults - before.minorFaults,
                majorFaults - before.majorFaults};
    }
};

int tablesLoaded(Schemas *schemas)
{
    int count = 0;
    for (DataItem *child : schemas->childList()) {
        if (auto *schema = qobject_cast<Schema *>(child))
            count += schema->permanentTables() ? schema->permanentTables()->childCount() : 0;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_tree DSN PASSWORD TABLES\n");
        return 2;
    }
    QApplication application(argc, argv);
    registerEventTypes();
    registerMetadataCreator();
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const int tables = std::atoi(argv[3]);

    consolebench::BenchConnection connection(dsn, password);
    if (!connection.database)
        return 1;
    std::unique_ptr<Database> &database = connection.database;

    // The root's set-up ends with the schema list.
    Metadata *root = database->metadata();
    Schemas *schemas = root->schemas();
    QElapsedTimer wait;
    wait.start();
    while (schemas->childCount() == 0 && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (schemas->childCount() == 0) {
        std::fprintf(stderr, "no schemas listed\n");
        return 1;
    }
    const QString sql = Schemas::bulkSql(root->serverAtLeast792(), root->serverAtLeast720(), true);

    // The "Systems" dock as the database view makes it, down to the schema.
    QMainWindow window;
    window.resize(1200, 800);
    auto *dock = new QDockWidget(QStringLiteral("Systems"), &window);
    auto *tree = new DataItemTree(root, true, true);
    tree->addFilter(new ObjectTreeFilter(false));
    tree->setHeaderHidden(true);
    dock->setWidget(tree);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.show();
    QTreeWidgetItem *schemaEntry = expandChild(expandChild(tree->topLevelItem(0), QStringLiteral("Schemas")),
                                               QStringLiteral("BENCH"));
    if (!schemaEntry) {
        std::fprintf(stderr, "no schema BENCH in the tree\n");
        return 1;
    }
    QCoreApplication::processEvents();

    const double isqlBefore = isqlSeconds(dsn, password, sql);

    QElapsedTimer clock;
    FetchEnd fetchEnd;
    fetchEnd.clock = &clock;
    fetchEnd.sql = sql;
    schemas->installEventFilter(&fetchEnd);
    qint64 last = 0;
    qint64 longestAfterFetch = 0;
    qint64 longestDuringFetch = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 stall = now - last - 10;
        if (fetchEnd.at >= 0 && now > fetchEnd.at)
            longestAfterFetch = std::max(longestAfterFetch, stall);
        else
            longestDuringFetch = std::max(longestDuringFetch, stall);
        if (stall > 50 && getenv("STALLS"))
            std::fprintf(stderr, "stall %lld ms ending at %.2f s, %d tables\n", static_cast<long long>(stall),
                         now / 1000.0, tablesLoaded(schemas));
        last = now;
    });
    clock.start();
    heartbeat.start(10);
    schemas->loadObjects();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (root->hooverCount() == 0 || clock.elapsed() > 600000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const double consoleSeconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    const int loaded = tablesLoaded(schemas);
    qint64 columns = 0;
    for (DataItem *child : schemas->childList()) {
        auto *schema = qobject_cast<Schema *>(child);
        for (DataItem *item : schema && schema->permanentTables() ? schema->permanentTables()->childList()
                                                                  : QList<DataItem *>()) {
            if (auto *table = qobject_cast<Table *>(item))
                columns += table->columnsItem()->columnNames().size();
        }
    }

    // Opening the folder of every table: the stall it causes, and what the
    // entries cost (the tree's look-up and the items' connections included).
    QTreeWidgetItem *folder = nullptr;
    for (int i = 0; i < schemaEntry->childCount() && !folder; ++i) {
        if (schemaEntry->child(i)->text(0) == QLatin1String("Tables"))
            folder = schemaEntry->child(i);
    }
    if (!folder) {
        std::fprintf(stderr, "no Tables folder under BENCH\n");
        return 1;
    }
    // The worker frees the bulk reply's rows once the tree has read them:
    // the folder is opened when it has done so (at most a minute), as the
    // user would a moment after the load.
    for (int i = 0; i < 600 && root->defaultProcessor() && root->defaultProcessor()->pendingDisposals() > 0; ++i) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    malloc_trim(0);
    if (const char *delay = getenv("OPEN_DELAY")) {
        // Time to attach a tracer to the GUI thread (strace -T -p TID).
        std::fprintf(stderr, "opening in %s s; GUI thread %ld\n", delay, static_cast<long>(gettid()));
        QThread::sleep(std::atoi(delay));
    }
    if (getenv("STALLS")) {
        // perf record -k CLOCK_MONOTONIC stamps its samples with this clock.
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        std::fprintf(stderr, "opening at %ld.%09ld s (monotonic clock)\n", static_cast<long>(at.tv_sec), at.tv_nsec);
    }
    QElapsedTimer expansion;
    expansion.start();
    const qint64 expandCpuStart = threadCpuMs();
    const ThreadUsage usageBefore = ThreadUsage::now();
    folder->setExpanded(true);
    const qint64 expandedAt = expansion.elapsed();
    // The stall lasts until the window has drawn the opened folder.
    tree->viewport()->repaint();
    const qint64 expandStall = expansion.elapsed();
    const qint64 expandCpu = threadCpuMs() - expandCpuStart;
    const ThreadUsage openingUsage = ThreadUsage::now() - usageBefore;
    const int openedEntries = folder->childCount();
    auto *folderEntry = static_cast<DataItemTreeItem *>(folder);
    const int folderTables = folderEntry->dataItem() ? folderEntry->dataItem()->childCount() : 0;
    // The folder's own refresh, started by the expansion, comes back meanwhile.
    QElapsedTimer settle;
    settle.start();
    qint64 lastBeat = 0;
    qint64 longestSettle = 0;
    qint64 lastBeatCpu = threadCpuMs();
    qint64 longestSettleCpu = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = settle.elapsed();
        const qint64 stall = now - lastBeat - 10;
        longestSettle = std::max(longestSettle, stall);
        const qint64 cpu = threadCpuMs();
        longestSettleCpu = std::max(longestSettleCpu, cpu - lastBeatCpu);
        lastBeatCpu = cpu;
        if (stall > 50 && getenv("STALLS"))
            std::fprintf(stderr, "stall %lld ms ending %.2f s after the opening\n", static_cast<long long>(stall),
                         now / 1000.0);
        lastBeat = now;
    });
    beat.start(10);
    while (settle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    beat.stop();

    // Then the user scrolls down to the folder's last table, a page at a
    // time: the entries below are made as they come into view. The heap
    // they take is what each shown entry costs.
    QCoreApplication::processEvents();
    malloc_trim(0);
    const size_t heapBefore = mallinfo2().uordblks;
    const int entriesBefore = folder->childCount();
    QElapsedTimer scroll;
    scroll.start();
    qint64 longestPage = 0;
    qint64 longestPageCpu = 0;
    while (folder->childCount() < folderTables && scroll.elapsed() < 120000) {
        QElapsedTimer page;
        page.start();
        const qint64 pageCpu = threadCpuMs();
        QScrollBar *bar = tree->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        longestPage = std::max(longestPage, page.elapsed());
        longestPageCpu = std::max(longestPageCpu, threadCpuMs() - pageCpu);
    }
    const qint64 scrollMs = scroll.elapsed();
    QCoreApplication::processEvents();
    const size_t heapAfter = mallinfo2().uordblks;
    const int shownEntries = folder->childCount() - entriesBefore;

    const double isqlAfter = isqlSeconds(dsn, password, sql);
    if (isqlBefore < 0 || isqlAfter < 0 || loaded < tables) {
        std::fprintf(stderr, "incomplete: %d of %d tables\n", loaded, tables);
        return 1;
    }
    const double isqlTime = (isqlBefore + isqlAfter) / 2;
    std::printf("%d tables with %lld columns in the tree, one bulk row per column\n", loaded,
                static_cast<long long>(columns));
    std::printf("isql to /dev/null       %8.2f s   (mean of two runs)\n", isqlTime);
    std::printf("console complete tree   %8.2f s   (fetch ended at %.2f s)\n", consoleSeconds, fetchEnd.at / 1000.0);
    std::printf("console / isql          %8.2f     (target: at most 3)\n", consoleSeconds / isqlTime);
    std::printf("longest stall after the fetch %6lld ms  (target: at most 50; during the fetch %lld ms)\n",
                static_cast<long long>(longestAfterFetch), static_cast<long long>(longestDuringFetch));

    std::printf("opening the %d-table folder      %6lld ms  (target: at most 50; then %lld ms at most while it refreshes)\n",
                folderTables, static_cast<long long>(expandStall), static_cast<long long>(longestSettle));
    std::printf("  the same in GUI thread CPU time %4lld ms  (then %lld ms at most between two heartbeats)\n",
                static_cast<long long>(expandCpu), static_cast<long long>(longestSettleCpu));
    std::printf("  entries made at the opening   %6d\n", openedEntries);
    std::printf("  expanding %lld ms, drawing %lld ms; %ld waits, %ld preemptions, %ld minor and %ld major page faults\n",
                static_cast<long long>(expandedAt), static_cast<long long>(expandStall - expandedAt),
                openingUsage.waits, openingUsage.preempted, openingUsage.minorFaults, openingUsage.majorFaults);
    std::printf("scrolling a page at a time to the last table: %lld ms, %lld ms at most a page (%lld ms CPU)%s\n",
                static_cast<long long>(scrollMs), static_cast<long long>(longestPage),
                static_cast<long long>(longestPageCpu), folder->childCount() < folderTables ? ", not reached" : "");
    std::printf("memory per shown entry        %6.0f bytes (target: at most 512; %d entries made while scrolling)\n",
                shownEntries > 0 ? (double(heapAfter) - double(heapBefore)) / shownEntries : 0.0, shownEntries);

    return 0;
}
