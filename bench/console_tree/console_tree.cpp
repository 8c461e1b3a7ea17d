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
#include "bench/lib/console_systems_dock.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

using consolebench::expandChild;
using consolebench::isqlSeconds;
using consolebench::showSystemsDock;
using consolebench::threadCpuMs;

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

// The root's set-up ends with the schema list; false when none came.
bool waitForSchemas(Schemas *schemas)
{
    QElapsedTimer wait;
    wait.start();
    while (schemas->childCount() == 0 && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return schemas->childCount() != 0;
}

qint64 columnsLoaded(Schemas *schemas)
{
    qint64 columns = 0;
    for (DataItem *child : schemas->childList()) {
        auto *schema = qobject_cast<Schema *>(child);
        for (DataItem *item : schema && schema->permanentTables() ? schema->permanentTables()->childList()
                                                                  : QList<DataItem *>()) {
            if (auto *table = qobject_cast<Table *>(item))
                columns += table->columnsItem()->columnNames().size();
        }
    }
    return columns;
}

struct LoadFigures
{
    double consoleSeconds = 0;
    qint64 longestAfterFetch = 0;
    qint64 longestDuringFetch = 0;
    int loaded = 0;
    qint64 columns = 0;
};

// The bulk load of every table, with the GUI thread's heartbeat; fetchEnd
// notes on clock when the fetch ended.
LoadFigures loadTree(Metadata *root, Schemas *schemas, QElapsedTimer &clock, FetchEnd &fetchEnd)
{
    LoadFigures figures;
    schemas->installEventFilter(&fetchEnd);
    qint64 last = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 stall = now - last - 10;
        if (fetchEnd.at >= 0 && now > fetchEnd.at)
            figures.longestAfterFetch = std::max(figures.longestAfterFetch, stall);
        else
            figures.longestDuringFetch = std::max(figures.longestDuringFetch, stall);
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
    figures.consoleSeconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    figures.loaded = tablesLoaded(schemas);
    figures.columns = columnsLoaded(schemas);
    return figures;
}

QTreeWidgetItem *tablesFolder(QTreeWidgetItem *schemaEntry)
{
    for (int i = 0; i < schemaEntry->childCount(); ++i) {
        if (schemaEntry->child(i)->text(0) == QLatin1String("Tables"))
            return schemaEntry->child(i);
    }
    return nullptr;
}

// The worker frees the bulk reply's rows once the tree has read them:
// the folder is opened when it has done so (at most a minute), as the
// user would a moment after the load.
void waitBeforeOpening(Metadata *root)
{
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
}

struct OpeningFigures
{
    qint64 expandedAt = 0;
    qint64 expandStall = 0;
    qint64 expandCpu = 0;
    ThreadUsage usage;
    int openedEntries = 0;
    int folderTables = 0;
    qint64 longestSettle = 0;
    qint64 longestSettleCpu = 0;
};

// Opening the folder of every table: the stall it causes, and the
// heartbeat while the folder's own refresh, started by the expansion,
// comes back.
OpeningFigures openFolder(DataItemTree *tree, QTreeWidgetItem *folder)
{
    OpeningFigures figures;
    QElapsedTimer expansion;
    expansion.start();
    const qint64 expandCpuStart = threadCpuMs();
    const ThreadUsage usageBefore = ThreadUsage::now();
    folder->setExpanded(true);
    figures.expandedAt = expansion.elapsed();
    // The stall lasts until the window has drawn the opened folder.
    tree->viewport()->repaint();
    figures.expandStall = expansion.elapsed();
    figures.expandCpu = threadCpuMs() - expandCpuStart;
    figures.usage = ThreadUsage::now() - usageBefore;
    figures.openedEntries = folder->childCount();
    auto *folderEntry = static_cast<DataItemTreeItem *>(folder);
    figures.folderTables = folderEntry->dataItem() ? folderEntry->dataItem()->childCount() : 0;
    QElapsedTimer settle;
    settle.start();
    qint64 lastBeat = 0;
    qint64 lastBeatCpu = threadCpuMs();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = settle.elapsed();
        const qint64 stall = now - lastBeat - 10;
        figures.longestSettle = std::max(figures.longestSettle, stall);
        const qint64 cpu = threadCpuMs();
        figures.longestSettleCpu = std::max(figures.longestSettleCpu, cpu - lastBeatCpu);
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
    return figures;
}

struct ScrollFigures
{
    qint64 scrollMs = 0;
    qint64 longestPage = 0;
    qint64 longestPageCpu = 0;
    size_t heapBefore = 0;
    size_t heapAfter = 0;
    int shownEntries = 0;
};

// The user scrolls down to the folder's last table, a page at a time: the
// entries below are made as they come into view. The heap they take is
// what each shown entry costs.
ScrollFigures scrollFolder(DataItemTree *tree, QTreeWidgetItem *folder, int folderTables)
{
    ScrollFigures figures;
    QCoreApplication::processEvents();
    malloc_trim(0);
    figures.heapBefore = mallinfo2().uordblks;
    const int entriesBefore = folder->childCount();
    QElapsedTimer scroll;
    scroll.start();
    while (folder->childCount() < folderTables && scroll.elapsed() < 120000) {
        QElapsedTimer page;
        page.start();
        const qint64 pageCpu = threadCpuMs();
        QScrollBar *bar = tree->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        figures.longestPage = std::max(figures.longestPage, page.elapsed());
        figures.longestPageCpu = std::max(figures.longestPageCpu, threadCpuMs() - pageCpu);
    }
    figures.scrollMs = scroll.elapsed();
    QCoreApplication::processEvents();
    figures.heapAfter = mallinfo2().uordblks;
    figures.shownEntries = folder->childCount() - entriesBefore;
    return figures;
}

void printFigures(const LoadFigures &load, qint64 fetchEndAt, double isqlTime, const OpeningFigures &opening,
                  const ScrollFigures &scrolling, bool reached)
{
    std::printf("%d tables with %lld columns in the tree, one bulk row per column\n", load.loaded,
                static_cast<long long>(load.columns));
    std::printf("isql to /dev/null       %8.2f s   (mean of two runs)\n", isqlTime);
    std::printf("console complete tree   %8.2f s   (fetch ended at %.2f s)\n", load.consoleSeconds,
                fetchEndAt / 1000.0);
    std::printf("console / isql          %8.2f     (target: at most 3)\n", load.consoleSeconds / isqlTime);
    std::printf("longest stall after the fetch %6lld ms  (target: at most 50; during the fetch %lld ms)\n",
                static_cast<long long>(load.longestAfterFetch), static_cast<long long>(load.longestDuringFetch));

    std::printf("opening the %d-table folder      %6lld ms  (target: at most 50; then %lld ms at most while it refreshes)\n",
                opening.folderTables, static_cast<long long>(opening.expandStall),
                static_cast<long long>(opening.longestSettle));
    std::printf("  the same in GUI thread CPU time %4lld ms  (then %lld ms at most between two heartbeats)\n",
                static_cast<long long>(opening.expandCpu), static_cast<long long>(opening.longestSettleCpu));
    std::printf("  entries made at the opening   %6d\n", opening.openedEntries);
    std::printf("  expanding %lld ms, drawing %lld ms; %ld waits, %ld preemptions, %ld minor and %ld major page faults\n",
                static_cast<long long>(opening.expandedAt),
                static_cast<long long>(opening.expandStall - opening.expandedAt), opening.usage.waits,
                opening.usage.preempted, opening.usage.minorFaults, opening.usage.majorFaults);
    std::printf("scrolling a page at a time to the last table: %lld ms, %lld ms at most a page (%lld ms CPU)%s\n",
                static_cast<long long>(scrolling.scrollMs), static_cast<long long>(scrolling.longestPage),
                static_cast<long long>(scrolling.longestPageCpu), reached ? "" : ", not reached");
    std::printf("memory per shown entry        %6.0f bytes (target: at most 512; %d entries made while scrolling)\n",
                scrolling.shownEntries > 0
                    ? (double(scrolling.heapAfter) - double(scrolling.heapBefore)) / scrolling.shownEntries
                    : 0.0,
                scrolling.shownEntries);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_tree DSN PASSWORD TABLES\n");
        return 2;
    }
    keepLargeBlocksInHeap(); // as the console does at start
    QApplication application(argc, argv);
    registerEventTypes();
    registerMetadataCreator();
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const int tables = std::atoi(argv[3]);

    consolebench::BenchConnection connection(dsn, password);
    if (!connection.database)
        return 1;
    Metadata *root = connection.database->metadata();
    Schemas *schemas = root->schemas();
    if (!waitForSchemas(schemas)) {
        std::fprintf(stderr, "no schemas listed\n");
        return 1;
    }
    const QString sql = Schemas::bulkSql(root->serverAtLeast792(), root->serverAtLeast720(), true);

    QMainWindow window;
    DataItemTree *tree = showSystemsDock(window, root);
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
    const LoadFigures load = loadTree(root, schemas, clock, fetchEnd);
    QTreeWidgetItem *folder = tablesFolder(schemaEntry);
    if (!folder) {
        std::fprintf(stderr, "no Tables folder under BENCH\n");
        return 1;
    }
    waitBeforeOpening(root);
    const OpeningFigures opening = openFolder(tree, folder);
    const ScrollFigures scrolling = scrollFolder(tree, folder, opening.folderTables);

    const double isqlAfter = isqlSeconds(dsn, password, sql);
    if (isqlBefore < 0 || isqlAfter < 0 || load.loaded < tables) {
        std::fprintf(stderr, "incomplete: %d of %d tables\n", load.loaded, tables);
        return 1;
    }
    printFigures(load, fetchEnd.at, (isqlBefore + isqlAfter) / 2, opening, scrolling,
                 folder->childCount() >= opening.folderTables);
    return 0;
}
