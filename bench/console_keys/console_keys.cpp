// One cycle of the table inspector's Keys tab over a large catalogue: five
// system tables read whole (every column of every table among them), the
// tree built once all answers are in. Beside it, in the same run, isql
// (unixODBC) runs the same five queries through the same driver and server
// with its output sent to /dev/null. Prints the cycle's time against
// isql's, the longest stall of the GUI thread (a 10 ms heartbeat timer)
// and the peak resident memory. Prints, never asserts.
//   console_keys DSN PASSWORD TABLES
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/lib/console_bench.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_keystab.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_keys DSN PASSWORD TABLES\n");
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
    QElapsedTimer wait;
    wait.start();
    while (schemas->childCount() == 0 && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The table whose keys are shown: the first of the schema.
    schemas->loadObjects();
    while (root->hooverCount() > 0 && wait.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Table *table = nullptr;
    for (DataItem *child : schemas->childList()) {
        auto *schema = qobject_cast<Schema *>(child);
        if (schema && schema->name() == QLatin1String("BENCH") && schema->permanentTables())
            for (DataItem *item : schema->permanentTables()->childList())
                table = table ? table : qobject_cast<Table *>(item);
    }
    if (!table) {
        std::fprintf(stderr, "no table in schema BENCH\n");
        return 1;
    }
    const QString sql = QStringLiteral(
        "select TABLE_ID, UKEY_GROUP, UCOLUMN, USEQUENCE from SYS.OXA_UQFIELD at now\n"
        "select TABLE_ID, FKEY_GROUP, FSEQUENCE, FCOLUMN from SYS.OXA_FKFIELD at now\n"
        "select TABLE_ID, UNIQUE_GROUP, RSEQUENCE, FTABLE_ID, FKEY_GROUP from SYS.OXA_REF at now\n"
        "select TABLE_ID, NAME, SEQ from SYS.OXA_COLUMN at now\n"
        "select t.ID, s.NAME, t.NAME from SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where t.SCHEMA_ID = s.ID at now");
    const double isqlBefore = consolebench::isqlSeconds(dsn, password, sql);

    // The tree's own work after its load (freeing the bulk reply's rows)
    // is no part of the cycle: it ends first.
    QElapsedTimer idle;
    idle.start();
    while ((root->defaultProcessor() && root->defaultProcessor()->pendingDisposals() > 0 && idle.elapsed() < 60000) ||
           idle.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    KeysTabWidget keys(nullptr, table, root);
    keys.resize(900, 500);
    keys.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last - 10);
        if (now - last - 10 > 50 && getenv("STALLS"))
            std::fprintf(stderr, "stall %lld ms ending at %.2f s\n", static_cast<long long>(now - last - 10),
                         now / 1000.0);
        last = now;
    });
    clock.start();
    heartbeat.start(10);
    keys.updateContents(false);
    bool started = false;
    while (clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        started = started || keys.pendingUpdateCount() > 0;
        if (started && keys.pendingUpdateCount() == 0)
            break;
    }
    const double consoleSeconds = clock.nsecsElapsed() / 1e9;
    // The heartbeat after the tree: its last stall counts too.
    while (clock.elapsed() < consoleSeconds * 1000 + 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    heartbeat.stop();
    const double isqlAfter = consolebench::isqlSeconds(dsn, password, sql);
    if (isqlBefore < 0 || isqlAfter < 0 || !started) {
        std::fprintf(stderr, "incomplete\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double isqlTime = (isqlBefore + isqlAfter) / 2;
    std::printf("%d tables of 30 columns; the Keys tree of %s has %d top rows\n", tables,
                qPrintable(table->name()), keys.keysTree()->topLevelItemCount());
    std::printf("isql, the five queries     %8.2f s   (mean of two runs)\n", isqlTime);
    std::printf("console, one Keys cycle    %8.2f s\n", consoleSeconds);
    std::printf("console / isql             %8.2f     (target: at most 1.5)\n", consoleSeconds / isqlTime);
    std::printf("longest GUI stall          %8lld ms  (target: at most 50)\n", static_cast<long long>(longest));
    std::printf("peak resident memory       %8.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
