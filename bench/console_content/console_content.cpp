// The inspector's Content tab over a table of many rows with the row limit
// off: the table's content item, its worker, the tab's model and sorting
// proxy in the console's grid, with the event loop running. In the same
// run, on the same rows: isql (unixODBC) with its output sent to
// /dev/null, and the ad-hoc query road into the results grid (that of
// bench/console_fetch), each grid in a process of its own so that neither
// reuses the other's memory. Prints rows per second, the longest stall of
// the GUI thread (a 10 ms heartbeat timer) and the resident memory added
// per row of both grids, and the ratios against the targets. Prints, never
// asserts.
//   console_content DSN PASSWORD [ROWS [content|adhoc]]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "bench/lib/console_bench.h"
#include "bench/lib/console_fetch_run.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

const QString table = QStringLiteral("CONSOLE_CONTENT");

consolebench::ConsoleRun contentRun(Database &database, long rows)
{
    consolebench::ConsoleRun result;
    Metadata *root = database.metadata();
    if (!root)
        return result;
    // The table as the object tree would hold it: in a schema the root
    // knows, named as the content item selects it.
    const int schemaId = int(consolebench::scalar(
        database, QStringLiteral("select SCHEMA_ID from SYS.OXA_TABLE where NAME = '") + table + QLatin1Char('\'')));
    QElapsedTimer waited;
    waited.start();
    while ((!root->schemas() || !root->schemas()->schemaById(schemaId)) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TableOrView object(1, root, schemaId);
    object.setProperty(QStringLiteral("qualifiedName"), table, false);
    ContentItem *content = object.contentItem(-1);
    ContentTabWidget tab(nullptr, &object, content, content, QString());
    tab.resize(1000, 700);
    tab.show();
    QCoreApplication::processEvents();

    QElapsedTimer beat;
    qint64 last = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = beat.elapsed();
        if (now - last - 10 > 50 && getenv("STALLS"))
            std::fprintf(stderr, "stall %lld ms ending at %.2f s\n", now - last - 10, now / 1000.0);
        result.longestStallMs = std::max(result.longestStallMs, now - last - 10);
        last = now;
    });
    bool complete = false;
    QObject::connect(content, &QueriedItem::itemUpdateComplete, [&] { complete = true; });

    const long residentBefore = consolebench::residentBytes();
    QElapsedTimer clock;
    clock.start();
    beat.start();
    heartbeat.start(10);
    tab.updateContents(false);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (complete)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    // The grid is filled when the model behind it shows every row stored.
    const auto stored = [&] { return content->rows() ? content->rows()->storedRowCount() : 0; };
    while (!tab.grid()->model() || tab.grid()->model()->rowCount() < stored())
        QCoreApplication::processEvents();
    result.seconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    QCoreApplication::processEvents();
    result.residentAdded = consolebench::residentBytes() - residentBefore;
    result.rows = tab.grid()->model()->rowCount();
    result.ok = result.rows == rows;
    if (!result.ok)
        std::fprintf(stderr, "the content tab shows %d rows of %ld\n", result.rows, rows);
    return result;
}

void printRun(const char *mode, const consolebench::ConsoleRun &run)
{
    std::printf("%s %.6f %d %lld %ld\n", mode, run.seconds, run.rows, static_cast<long long>(run.longestStallMs),
                run.residentAdded);
}

// Runs this program in mode and reads its one line of figures.
bool childRun(const char *self, const QStringList &arguments, consolebench::ConsoleRun *run)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(self), arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return false;
    const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (figures.size() != 5)
        return false;
    run->seconds = figures.at(1).toDouble();
    run->rows = figures.at(2).toInt();
    run->longestStallMs = figures.at(3).toLongLong();
    run->residentAdded = figures.at(4).toLong();
    run->ok = true;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_content DSN PASSWORD [ROWS [content|adhoc]]\n");
        return 2;
    }
    keepLargeBlocksInHeap(); // as the console does at start
    QApplication application(argc, argv);
    registerEventTypes();
    registerMetadataCreator();
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const long rows = argc > 3 ? std::atol(argv[3]) : 1000000;
    const QString mode = argc > 4 ? QString::fromLatin1(argv[4]) : QString();
    const QString sql = QStringLiteral("select * from ") + table;

    if (!mode.isEmpty()) {
        consolebench::BenchConnection connection(dsn, password);
        if (!connection.database)
            return 1;
        const consolebench::ConsoleRun run = mode == QLatin1String("content")
                                                 ? contentRun(*connection.database, rows)
                                                 : consolebench::consoleRun(*connection.database, sql);
        if (!run.ok)
            return 1;
        printRun(argv[4], run);
        return 0;
    }

    {
        consolebench::BenchConnection connection(dsn, password);
        if (!connection.database || !consolebench::fill(*connection.database, table, rows))
            return 1;
    }
    const QStringList common{dsn, password, QString::number(rows)};
    consolebench::ConsoleRun content, adhoc;
    // isql first and last, the grids between: all see the same load.
    const double isqlBefore = consolebench::isqlSeconds(dsn, password, sql);
    const bool ran = childRun(argv[0], common + QStringList{"content"}, &content) &&
                     childRun(argv[0], common + QStringList{"adhoc"}, &adhoc);
    const double isqlAfter = consolebench::isqlSeconds(dsn, password, sql);
    if (isqlBefore < 0 || isqlAfter < 0 || !ran)
        return 1;
    const double isqlTime = (isqlBefore + isqlAfter) / 2;
    const double isqlRate = rows / isqlTime;
    const double contentRate = content.rows / content.seconds;
    const double adhocRate = adhoc.rows / adhoc.seconds;
    const double contentPerRow = double(content.residentAdded) / content.rows;
    const double adhocPerRow = double(adhoc.residentAdded) / adhoc.rows;
    std::printf("%d rows of INTEGER, VARCHAR(20), DOUBLE PRECISION, DATE; \"%s\", no row limit\n", content.rows,
                qPrintable(sql));
    std::printf("isql to /dev/null          %10.0f rows/s  (%.2f s, mean of two runs)\n", isqlRate, isqlTime);
    std::printf("Content tab                %10.0f rows/s  (%.2f s)\n", contentRate, content.seconds);
    std::printf("ad-hoc query grid          %10.0f rows/s  (%.2f s)\n", adhocRate, adhoc.seconds);
    std::printf("Content tab / isql         %10.2f         (target: at least 0.5)\n", contentRate / isqlRate);
    std::printf("longest GUI stall          %10lld ms      (target: at most 50; ad-hoc grid %lld ms)\n",
                static_cast<long long>(content.longestStallMs), static_cast<long long>(adhoc.longestStallMs));
    std::printf("resident memory added      %10.1f bytes/row (ad-hoc grid %.1f bytes/row)\n", contentPerRow,
                adhocPerRow);
    std::printf("Content tab / ad-hoc grid  %10.2f         (target: at most 2.0)\n", contentPerRow / adhocPerRow);
    return 0;
}
