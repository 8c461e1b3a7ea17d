// An ad-hoc query of many rows through the console's whole road: Database,
// its statement queue and per-query connection, SQLStatement, the results
// model and the console's results grid (CopyEnabledTableView) over the
// sorting proxy, with the event loop
// running. Beside it, in the same run, isql (unixODBC) runs the same query
// on the same data source with its output sent to /dev/null. Prints rows
// per second of both and their ratio, the longest stall of the GUI thread
// (a 10 ms heartbeat timer), and the resident memory added per row against
// the UTF-16 size of the cell texts. A second console run goes through the
// ad-hoc query view itself (SQLView: its tabs, multi-line delegates, timing
// panel and fitting), and a header click then sorts its rows by the
// INTEGER column, timed against sort -n of the same values. A third run
// sends the query as one statement of a script view (SQLScriptView) to a
// script session's worker and shows it in the view's "Results" tab. Prints,
// never asserts.
//   console_fetch DSN PASSWORD [ROWS]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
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
#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

using consolebench::isqlSeconds;
using consolebench::consoleRun;
using consolebench::ConsoleRun;
using consolebench::fill;

const QString table = QStringLiteral("CONSOLE_FETCH");

struct ViewRun : ConsoleRun
{
    double sortSeconds = -1;
    double sortNSeconds = -1;
};

// The query typed into a real ad-hoc query view and run with its Execute,
// with the auto-resize setting on so that character columns get their
// multi-line delegate; then a click on the INTEGER column's header.
ViewRun viewRun(Database &database, const QString &sql, long rows)
{
    ViewRun result;
    SQLView view(&database, database.newStatement());
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();

    consolebench::Heartbeat heartbeat;
    const long residentBefore = consolebench::residentBytes();
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();
    view.editor()->setPlainText(sql);
    view.maxRowsEdit()->setText(QString::number(rows));
    view.execute();
    consolebench::runUntil([&] {
        SQLStatement *statement = view.statement();
        const int state = statement ? statement->state() : -1;
        return state == SQLStatement::Errored ||
               (state == SQLStatement::Complete && view.resultsTable() && view.resultsTable()->model() &&
                view.resultsTable()->model()->rowCount() == statement->results()->storedRowCount() &&
                view.statusLabel()->text().contains(QLatin1String(" in ")));
    });
    result.seconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    result.longestStallMs = heartbeat.longestStallMs();
    QCoreApplication::processEvents();
    result.residentAdded = consolebench::residentBytes() - residentBefore;
    SQLStatement *statement = view.statement();
    if (!statement || statement->state() != SQLStatement::Complete) {
        std::fprintf(stderr, "the view's query failed\n");
        return result;
    }
    SQLStatementResults *model = statement->results();
    result.rows = model->rowCount();
    QString values;
    for (int r = 0; r < result.rows; ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QVariant value = model->data(model->index(r, c));
            if (value.isValid()) {
                result.textUnits += value.toString().size();
                ++result.cells;
            }
        }
        values += model->data(model->index(r, 0)).toString() + QLatin1Char('\n');
    }
    result.ok = true;

    // The rows come in ascending order: the click sorts them descending.
    CopyEnabledTableView *grid = view.resultsTable();
    QElapsedTimer sorting;
    sorting.start();
    grid->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    // A sort of many rows ends on later turns of the event loop.
    if (auto *sorted = qobject_cast<SQLStatementResultsProxyModel *>(grid->model())) {
        while (sorted->isSorting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    result.sortSeconds = sorting.nsecsElapsed() / 1e9;

    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("values")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(values.toUtf8());
        file.close();
        QProcess sort;
        sort.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timing;
        timing.start();
        sort.start(QStringLiteral("sort"), {QStringLiteral("-n"), file.fileName()});
        if (sort.waitForFinished(-1) && sort.exitCode() == 0)
            result.sortNSeconds = timing.nsecsElapsed() / 1e9;
    }
    return result;
}

// The script sessions a script view asks for, connected as the bench's
// connection is.
class BenchScriptHost : public ScriptViewHost
{
public:
    explicit BenchScriptHost(Database *database) : database(database) {}
    ~BenchScriptHost()
    {
        for (int id : sessions.keys())
            destroyScriptSession(id);
    }

    int nextScriptViewNumber() override { return ++views; }
    void redirectStdStreams() override {}
    int createScriptSession(bool connect, bool bind) override
    {
        QvSession *session = createQvSession();
        if (connect)
            delete session->connect(database->connectionString().toStdU16String());
        const int id = nextId++;
        if (bind)
            database->setScriptSessionId(id);
        sessions.insert(id, session);
        workers.insert(session, new SessionQueueProcessor(id));
        return id;
    }
    QvSession *scriptSession(int id) const override { return sessions.value(id, nullptr); }
    QList<int> scriptSessionIds() const override { return sessions.keys(); }
    void destroyScriptSession(int id) override
    {
        QvSession *session = sessions.take(id);
        delete workers.take(session);
        if (session)
            delete session->disconnect(nullptr);
        deleteQvSession(session);
    }
    SessionQueueProcessor *sessionQueueProcessor(QvSession *session) const override
    {
        return workers.value(session, nullptr);
    }

private:
    Database *database;
    int views = 0;
    int nextId = 0;
    QMap<int, QvSession *> sessions;
    QMap<QvSession *, SessionQueueProcessor *> workers;
};

// The query as the one statement of a script view, run with its Execute,
// until its "Results" tab shows every row.
ConsoleRun scriptRun(Database &database, const QString &sql, long rows)
{
    ConsoleRun result;
    BenchScriptHost host(&database);
    setScriptViewHost(&host);
    {
        SQLScriptView view;
        view.resize(1200, 800);
        view.show();
        QCoreApplication::processEvents();
        // The grid's rows when a stall ends, and CLOCK_MONOTONIC then, for
        // perf record -k CLOCK_MONOTONIC.
        auto shown = [&] {
            const CopyEnabledTableView *grid = view.shownResultsTable();
            return grid && grid->model() ? grid->model()->rowCount() : 0;
        };
        consolebench::Heartbeat heartbeat([&](qint64 gap, qint64 at, double cpuMs) {
            if (getenv("STALLS"))
                std::fprintf(stderr,
                             "script view stall %lld ms ending at %.2f s (GUI thread CPU %.1f ms), %d rows shown, "
                             "monotonic clock %.3f s\n",
                             gap, at / 1000.0, cpuMs, shown(), consolebench::monotonicSeconds());
        });
        const long residentBefore = consolebench::residentBytes();
        QElapsedTimer clock;
        clock.start();
        heartbeat.start();
        view.editor()->setPlainText(sql + QLatin1Char(';'));
        // The limit is the table's size: nothing is cut.
        view.maxRowsEdit()->setText(QString::number(rows));
        view.execute();
        consolebench::runUntil([&] {
            if (view.isStatementInFlight())
                return false;
            QAbstractItemModel *grid = view.shownResultsTable() ? view.shownResultsTable()->model() : nullptr;
            ScriptResults *node = view.boundResults();
            return !node || !grid || node->results()->status() != QV_STATUS_COMPLETE ||
                   grid->rowCount() == node->results()->rowCount();
        });
        result.seconds = clock.nsecsElapsed() / 1e9;
        heartbeat.stop();
        result.longestStallMs = heartbeat.longestStallMs();
        result.mostStallCpuMs = heartbeat.mostCpuMs();
        QCoreApplication::processEvents();
        result.residentAdded = consolebench::residentBytes() - residentBefore;
        ScriptResults *node = view.boundResults();
        QvResults *results = node ? node->results() : nullptr;
        if (!results || results->status() != QV_STATUS_COMPLETE) {
            std::fprintf(stderr, "the script view's statement failed\n");
        } else {
            result.rows = int(results->rowCount());
            for (int r = 0; r < result.rows; ++r) {
                for (int c = 0; c < results->columnCount(); ++c) {
                    const std::u16string value = results->value(r, c);
                    result.textUnits += qint64(value.size());
                    ++result.cells;
                }
            }
            result.ok = result.rows > 0;
        }
    }
    setScriptViewHost(nullptr);
    return result;
}

void printScript(const ConsoleRun &script, double isqlRate, double budget)
{
    const double scriptRate = script.rows / script.seconds;
    const double scriptPerRow = double(script.residentAdded) / script.rows;
    std::printf("as one statement of a script view (SQLScriptView: session worker, Results tab)\n");
    std::printf("script into its grid    %10.0f rows/s  (%.2f s, %d rows)\n", scriptRate, script.seconds, script.rows);
    std::printf("script / isql           %10.2f         (target: at least 1.0)\n", scriptRate / isqlRate);
    std::printf("longest GUI stall       %10lld ms      (target: at most 50)\n",
                static_cast<long long>(script.longestStallMs));
    std::printf("most GUI CPU in a stall %10.1f ms      (target: at most 16)\n", script.mostStallCpuMs);
    std::printf("resident memory added   %10.1f bytes/row\n", scriptPerRow);
    std::printf("memory / budget         %10.2f         (budget %.1f bytes/row)\n", scriptPerRow / budget, budget);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_fetch DSN PASSWORD [ROWS]\n");
        return 2;
    }
    keepLargeBlocksInHeap(); // as the console does at start
    QApplication application(argc, argv);
    registerEventTypes();
    // The view reads its settings: results fitted, delegates on.
    Configuration configuration;
    configuration.setBool("options/sqloptions/results@autoresize", true);
    setAppConfiguration(&configuration);
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const long rows = argc > 3 ? std::atol(argv[3]) : 1000000;

    consolebench::BenchConnection connection(dsn, password);
    if (!connection.database)
        return 1;
    std::unique_ptr<Database> &database = connection.database;
    if (!fill(*database, table, rows))
        return 1;

    // One row as the server holds it: the DATE column holds dates.
    if (SQLProcessorJob *sample =
            database->runQuery(QStringLiteral("select * from ") + table + QStringLiteral(" where I = 12345"), nullptr,
                               1, nullptr, -1)) {
        if (!sample->errored && sample->resultRow(0)) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << sample->resultRow(0)->valueString(c);
            std::printf("row 12345: %s\n", qPrintable(cells.join(QStringLiteral(" | "))));
        }
        delete sample;
    }

    const QString sql = QStringLiteral("select * from ") + table;
    // isql first and last, the console between: both see the same load.
    // ONLY=script runs isql and the script view alone (for a profiler);
    // the budget then comes from the script's own cells.
    // ONLY=console runs isql and the grid alone, the same way.
    const bool scriptOnly = qEnvironmentVariable("ONLY") == QLatin1String("script");
    const bool consoleOnly = qEnvironmentVariable("ONLY") == QLatin1String("console");
    const double isqlBefore = isqlSeconds(dsn, password, sql);
    const ConsoleRun console = scriptOnly ? ConsoleRun() : consoleRun(*database, sql);
    const ViewRun view = scriptOnly || consoleOnly ? ViewRun() : viewRun(*database, sql, rows);
    const ConsoleRun script = consoleOnly ? ConsoleRun() : scriptRun(*database, sql, rows);
    const double isqlAfter = isqlSeconds(dsn, password, sql);
    if (isqlBefore < 0 || isqlAfter < 0 || (!consoleOnly && !script.ok) ||
        (!scriptOnly && !console.ok) || (!scriptOnly && !consoleOnly && !view.ok))
        return 1;
    const double isqlTime = (isqlBefore + isqlAfter) / 2;
    const double isqlRate = rows / isqlTime;
    const ConsoleRun &cells = scriptOnly ? script : console;
    const double textPerRow = 2.0 * cells.textUnits / cells.rows;
    const double cellsPerRow = double(cells.cells) / cells.rows;
    const double budget = 1.5 * textPerRow + 12 * cellsPerRow;
    if (scriptOnly) {
        std::printf("isql to /dev/null       %10.0f rows/s  (%.2f s, mean of two runs)\n", isqlRate, isqlTime);
        printScript(script, isqlRate, budget);
        setAppConfiguration(nullptr);
        return 0;
    }

    const double consoleRate = console.rows / console.seconds;
    const double perRow = double(console.residentAdded) / console.rows;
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
    if (consoleOnly) {
        setAppConfiguration(nullptr);
        return 0;
    }

    const double viewRate = view.rows / view.seconds;
    const double viewPerRow = double(view.residentAdded) / view.rows;
    std::printf("\nthrough the ad-hoc query view (SQLView: tabs, delegates, timing panel)\n");
    std::printf("view into its grid      %10.0f rows/s  (%.2f s)\n", viewRate, view.seconds);
    std::printf("view / isql             %10.2f         (target: at least 1.0)\n", viewRate / isqlRate);
    std::printf("longest GUI stall       %10lld ms      (target: at most 50)\n",
                static_cast<long long>(view.longestStallMs));
    std::printf("resident memory added   %10.1f bytes/row\n", viewPerRow);
    std::printf("memory / budget         %10.2f         (budget %.1f bytes/row)\n", viewPerRow / budget, budget);
    std::printf("header click sort       %10.2f s       (INTEGER column, descending)\n", view.sortSeconds);
    std::printf("sort -n of the values   %10.2f s\n", view.sortNSeconds);
    std::printf("click / sort -n         %10.2f         (target: at most 3)\n",
                view.sortNSeconds > 0 ? view.sortSeconds / view.sortNSeconds : -1.0);

    std::printf("\n");
    printScript(script, isqlRate, budget);
    setAppConfiguration(nullptr);
    return 0;
}
