// An ad-hoc query of many rows through the console's whole road: Database,
// its statement queue and per-query connection, SQLStatement, the results
// model and the console's results grid (CopyEnabledTableView) over the
// sorting proxy, with the event loop
// running. Beside it, in the same run, isql (unixODBC) runs the same query
// on the same data source with its output sent to /dev/null. Prints rows
// per second of both and their ratio, the longest stall of the GUI thread
// (a 10 ms heartbeat timer), and the resident memory added per row against
// the UTF-16 size of the cell texts. Prints, never asserts.
//   console_fetch DSN PASSWORD [ROWS]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "bench/lib/console_bench.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

using consolebench::isqlSeconds;
using consolebench::residentBytes;

const QString table = QStringLiteral("CONSOLE_FETCH");

bool run(Database &database, const QString &sql, bool quiet = false)
{
    SQLProcessorJob *job = database.runQuery(sql, nullptr, 1, nullptr, -1);
    const bool ok = job && !job->errored;
    if (!ok && !quiet)
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), job ? qPrintable(job->errorMessage) : "no connection");
    delete job;
    return ok;
}

qint64 scalar(Database &database, const QString &sql)
{
    SQLProcessorJob *job = database.runQuery(sql, nullptr, 1, nullptr, -1);
    const qint64 value = job && !job->errored && job->resultRow(0) ? job->resultRow(0)->valueLongLong(0) : -1;
    delete job;
    return value;
}

// ROWS rows of INTEGER, VARCHAR(20), DOUBLE PRECISION and DATE, made by the
// server from a table of digits; kept between runs of the same size.
bool fill(Database &database, long rows)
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

struct ConsoleRun
{
    double seconds = 0;
    qint64 longestStallMs = 0;
    long residentAdded = 0;
    qint64 textUnits = 0;
    qint64 cells = 0;
    int rows = 0;
    bool ok = false;
};

ConsoleRun consoleRun(Database &database, const QString &sql)
{
    ConsoleRun result;
    CopyEnabledTableView view;
    SQLStatementResultsProxyModel proxy(&view);
    view.setModel(&proxy);
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();

    // The heartbeat: a 10 ms timer on the GUI thread; the longest gap
    // beyond its period is the longest the window did not answer.
    QElapsedTimer beat;
    qint64 last = 0;
    SQLStatement *statement = nullptr;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = beat.elapsed();
        if (now - last - 10 > 50 && getenv("STALLS"))
            std::fprintf(stderr, "stall %lld ms ending at %.2f s, %d rows shown, state %d\n", now - last - 10, now / 1000.0,
                         proxy.rowCount(), statement ? statement->state() : -1);
        result.longestStallMs = std::max(result.longestStallMs, now - last - 10);
        last = now;
    });

    const long residentBefore = residentBytes();
    QElapsedTimer clock;
    clock.start();
    beat.start();
    heartbeat.start(10);

    statement = database.newStatement();
    statement->setSQL(sql);
    statement->setRowLimit(-1);
    QObject::connect(statement, &DataItem::itemChanged, &view, [&] {
        if (!proxy.sourceModel() && statement->results())
            proxy.setSourceModel(statement->results());
    });
    statement->execute();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int state = statement->state();
        if (state == SQLStatement::Errored ||
            (state == SQLStatement::Complete && statement->results() &&
             statement->results()->rowCount() == statement->results()->storedRowCount()))
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    result.seconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    QCoreApplication::processEvents();
    result.residentAdded = residentBytes() - residentBefore;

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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_fetch DSN PASSWORD [ROWS]\n");
        return 2;
    }
    QApplication application(argc, argv);
    registerEventTypes();
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const long rows = argc > 3 ? std::atol(argv[3]) : 1000000;

    consolebench::BenchConnection connection(dsn, password);
    if (!connection.database)
        return 1;
    std::unique_ptr<Database> &database = connection.database;
    if (!fill(*database, rows))
        return 1;

    const QString sql = QStringLiteral("select * from ") + table;
    // isql first and last, the console between: both see the same load.
    const double isqlBefore = isqlSeconds(dsn, password, sql);
    const ConsoleRun console = consoleRun(*database, sql);
    const double isqlAfter = isqlSeconds(dsn, password, sql);
    if (isqlBefore < 0 || isqlAfter < 0 || !console.ok)
        return 1;
    const double isqlTime = (isqlBefore + isqlAfter) / 2;

    const double consoleRate = console.rows / console.seconds;
    const double isqlRate = rows / isqlTime;
    const double perRow = double(console.residentAdded) / console.rows;
    const double textPerRow = 2.0 * console.textUnits / console.rows;
    const double cellsPerRow = double(console.cells) / console.rows;
    const double budget = 1.5 * textPerRow + 12 * cellsPerRow;
    std::printf("%d rows of INTEGER, VARCHAR(20), DOUBLE PRECISION, DATE; \"%s\", no row limit\n", console.rows,
                qPrintable(sql));
    std::printf("isql to /dev/null       %10.0f rows/s  (%.2f s, mean of two runs)\n", isqlRate, isqlTime);
    std::printf("console into the grid   %10.0f rows/s  (%.2f s)\n", consoleRate, console.seconds);
    std::printf("console / isql          %10.2f         (target: at least 1.0)\n", consoleRate / isqlRate);
    std::printf("longest GUI stall       %10lld ms      (target: at most 50)\n",
                static_cast<long long>(console.longestStallMs));
    std::printf("resident memory added   %10.1f bytes/row; cell text %.1f bytes/row (UTF-16), %.1f cells/row\n",
                perRow, textPerRow, cellsPerRow);
    std::printf("memory / budget         %10.2f         (budget 1.5 x text + 12 bytes per cell = %.1f bytes/row)\n",
                perRow / budget, budget);

    return 0;
}
