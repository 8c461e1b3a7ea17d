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
#include "bench/lib/console_fetch_run.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

using consolebench::isqlSeconds;
using consolebench::consoleRun;
using consolebench::ConsoleRun;
using consolebench::fill;

const QString table = QStringLiteral("CONSOLE_FETCH");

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
    if (!fill(*database, table, rows))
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
