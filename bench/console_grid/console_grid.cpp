// "Copy All" and "Results To Excel" of the console's results grid over
// ROWS rows of 10 columns, against sqlite3 writing the same rows as
// tab-separated text and python3-xlsxwriter writing the same workbook, each
// run before and after the console in the same run (the mean counts). The
// grid is the console's: CopyEnabledTableView over the sorting proxy over
// SQLStatementResults, holding the texts sqlite3 printed, with the column
// descriptions the export reads its text columns from. Prints the times,
// their ratios and the longest stall of the GUI thread (a 10 ms heartbeat)
// during each; checks that the copy equals sqlite3's text with the
// floating-point columns as the grid shows them. Prints, never asserts.
//   console_grid DB PEER_SCRIPT WORK
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <time.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_excelsession.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"
#include "qtapps/qvconsole/widgets/qvc_xlsxspreadsheet.h"

namespace {

// The grid's columns: name, SQL type, and whether the export writes text.
struct Column
{
    const char *name;
    const char *type;
};
const Column columns[] = {{"ID", "INTEGER"},          {"NAME", "VARCHAR(40)"}, {"AMOUNT", "DOUBLE PRECISION"},
                          {"ODATE", "DATE"},          {"QTY", "INTEGER"},      {"CITY", "VARCHAR(20)"},
                          {"PRICE", "DECIMAL(10,2)"}, {"NOTE", "VARCHAR(40)"}, {"CODE", "CHAR(2)"},
                          {"RATIO", "REAL"}};

// What the export asks of the main window: its spreadsheet session.
class GridShell : public ShellServices
{
public:
    Configuration *configuration() override { return nullptr; }
    int nextQueryNumber() override { return 1; }
    DataItem *adHocQueriesItem() override { return &adHoc; }
    Database *currentDatabase() override { return nullptr; }
    QWidget *historyTree() override { return nullptr; }
    SQLScriptView *scriptViewForItem(DataItem *) override { return nullptr; }
    void addLogMessage(const QString &, const QString &, bool) override {}
    void addScriptHistoryItem(DataItem *) override {}
    ExcelSession *excelSession() override { return &session; }

    DataItem adHoc;
    ExcelSession session;
};

// Stands in for the desktop's spreadsheet program.
class OpenedFiles : public QObject
{
    Q_OBJECT

public slots:
    void open(const QUrl &) {}
};

// Seconds sqlite3 takes to print the table as tab-separated text into out.
double sqliteSeconds(const QString &db, const QString &out)
{
    QProcess sqlite;
    sqlite.setStandardOutputFile(out);
    QElapsedTimer clock;
    clock.start();
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-separator"), QStringLiteral("\t"), db,
                                             QStringLiteral("select * from grid")});
    if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// Seconds python3-xlsxwriter takes to make the workbook from the text, the
// whole run as the peers are timed (sqlite3 here, isql in console_fetch).
double peerSeconds(const QString &script, const QString &headed, const QString &textColumns, const QString &out)
{
    QProcess python;
    QElapsedTimer clock;
    clock.start();
    python.start(QStringLiteral("/usr/bin/python3"), {script, headed, textColumns, out});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "xlsx peer: %s\n", python.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// The CPU time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest gap of a 10 ms timer beyond its period while work runs;
// STALLS lists each gap over 50 ms with the CPU time the GUI thread used in
// it (near the gap: it worked; far below: it waited for a core).
struct Heartbeat
{
    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { beat("ending at"); });
        clock.start();
        lastCpu = threadCpuMs();
        timer.start(10);
    }
    qint64 stop()
    {
        timer.stop();
        beat("at the end,");
        return longest;
    }
    void beat(const char *where)
    {
        const qint64 now = clock.elapsed();
        const double cpu = threadCpuMs();
        if (now - last - 10 > 50 && qEnvironmentVariableIsSet("STALLS"))
            std::fprintf(stderr, "stall %lld ms %s %lld ms (GUI thread CPU %.1f ms)\n", now - last - 10, where, now,
                         cpu - lastCpu);
        longest = std::max(longest, now - last - 10);
        mostCpu = std::max(mostCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = 0;
    qint64 longest = 0;
    // The most CPU time the GUI thread used between two beats.
    double mostCpu = 0;
};

// Seconds `sort -n` takes over the values of the grid's column QTY, one a
// line, the same values the console sorts.
double sortSeconds(const QString &values)
{
    QProcess sort;
    sort.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    sort.start(QStringLiteral("sort"), {QStringLiteral("-n"), values});
    if (!sort.waitForFinished(-1) || sort.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// A click on a column header, a sort back to the rows' order, and Ctrl+A
// then Ctrl+C: their times and the longest GUI stall of each, against
// `sort -n` of the same column before and after.
int sortAndCopy(CopyEnabledTableView &grid, SQLStatementResultsProxyModel &proxy, SQLStatementResults &results,
                const QString &work)
{
    const int qty = 4;
    const QString values = work + QStringLiteral("/qty-values.txt");
    {
        QFile out(values);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        QByteArray lines;
        for (int r = 0; r < results.rowCount(); ++r)
            lines += results.data(results.index(r, qty)).toString().toLatin1() + '\n';
        out.write(lines);
    }
    const double sortBefore = sortSeconds(values);
    QHeaderView *header = grid.horizontalHeader();

    Heartbeat sortBeat;
    QElapsedTimer clock;
    clock.start();
    // What a click on the header does.
    header->setSortIndicator(qty, Qt::AscendingOrder);
    while (proxy.sortColumn() != qty || proxy.isSorting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double sortTime = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    const qint64 sortStall = sortBeat.stop();
    bool ordered = true;
    for (int r = 1; r < proxy.rowCount() && ordered; ++r)
        ordered = proxy.data(proxy.index(r - 1, qty)).toLongLong() <= proxy.data(proxy.index(r, qty)).toLongLong();

    Heartbeat textBeat;
    clock.restart();
    header->setSortIndicator(1, Qt::DescendingOrder);
    while (proxy.sortColumn() != 1 || proxy.isSorting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double textTime = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    const qint64 textStall = textBeat.stop();

    // Ctrl+A as the user presses it, and what the grid does with it (its
    // repaint, the headers' too) before the copy.
    Heartbeat selectBeat;
    grid.setFocus();
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(&grid, &selectAll);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 selectStall = selectBeat.stop();
    const QItemSelection selection = grid.selectionModel()->selection();
    const bool everyRow = selection.size() == 1 && selection.first().top() == 0 &&
                          selection.first().bottom() == proxy.rowCount() - 1 && selection.first().left() == 0 &&
                          selection.first().right() == proxy.columnCount() - 1;
    Heartbeat copyBeat;
    clock.restart();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    QApplication::sendEvent(&grid, &press);
    while (grid.isCopying())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double copyTime = clock.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    const qint64 copyStall = copyBeat.stop();
    const qsizetype copied = QApplication::clipboard()->text().size();

    const double sortAfter = sortSeconds(values);
    if (sortBefore < 0 || sortAfter < 0) {
        std::fprintf(stderr, "sort -n failed\n");
        return 1;
    }
    const double peer = (sortBefore + sortAfter) / 2;
    std::printf("%d rows x 10 columns\n", results.rowCount());
    std::printf("sort -n of QTY                %8.3f s   (mean of two runs)\n", peer);
    std::printf("header click, QTY (integer)   %8.3f s   (%s)\n", sortTime, ordered ? "in order" : "OUT OF ORDER");
    std::printf("sort / sort -n                %8.2f     (target: at most 2.0)\n", sortTime / peer);
    std::printf("longest GUI stall, sort       %8lld ms  (target: at most 50)\n", static_cast<long long>(sortStall));
    std::printf("header click, NAME (text)     %8.3f s\n", textTime);
    std::printf("longest GUI stall, text sort  %8lld ms  (target: at most 50)\n", static_cast<long long>(textStall));
    std::printf("longest GUI stall, Ctrl+A     %8lld ms  (target: at most 50; %s)\n",
                static_cast<long long>(selectStall), everyRow ? "every cell selected" : "NOT EVERY CELL SELECTED");
    std::printf("most GUI CPU in a beat, Ctrl+A %7.1f ms\n", selectBeat.mostCpu);
    std::printf("Ctrl+C of every cell          %8.3f s   (%.1f M characters)\n", copyTime, copied / 1e6);
    std::printf("longest GUI stall, copy       %8lld ms  (target: at most 50)\n", static_cast<long long>(copyStall));
    return 0;
}

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_grid DB PEER_SCRIPT WORK [sortcopy]\n");
        return 2;
    }
    const bool sortCopyOnly = argc > 4 && std::strcmp(argv[4], "sortcopy") == 0;
    keepLargeBlocksInHeap(); // as the console does at start
    QApplication application(argc, argv);
    const QString db = QString::fromLocal8Bit(argv[1]);
    const QString peer = QString::fromLocal8Bit(argv[2]);
    const QString work = QString::fromLocal8Bit(argv[3]);
    const QString tsv = work + QStringLiteral("/grid.tsv");
    const QString headed = work + QStringLiteral("/grid-headed.tsv");
    QStringList textColumns;
    QStringList headers;
    for (int c = 0; c < 10; ++c) {
        headers << QString::fromLatin1(columns[c].name);
        const QString type = QString::fromLatin1(columns[c].type).toLower();
        bool numeric = false;
        for (const char *kind : {"int", "real", "float", "double", "decimal", "numeric"})
            numeric = numeric || type.contains(QLatin1String(kind));
        if (!numeric)
            textColumns << QString::number(c);
    }

    // Peers first and last, the console between: all see the same load.
    const double sqliteBefore = sqliteSeconds(db, tsv);
    const QString sortPeer = work + QStringLiteral("/peer-sorted.txt");
    QFile text(tsv);
    if (sqliteBefore < 0 || !text.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sqlite3 failed\n");
        return 1;
    }
    const QByteArray bytes = text.readAll();
    text.close();
    {
        QFile withHeader(headed);
        if (!withHeader.open(QIODevice::WriteOnly))
            return 1;
        withHeader.write(headers.join(QLatin1Char('\t')).toUtf8() + '\n' + bytes);
    }
    const double peerBefore =
        sortCopyOnly ? 0 : peerSeconds(peer, headed, textColumns.join(QLatin1Char(',')), work + "/peer.xlsx");

    // The grid, as an ad-hoc query leaves it.
    GridShell shell;
    setShellServices(&shell);
    OpenedFiles opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    SQLStatementResults results(headers, nullptr);
    const QString all = QString::fromUtf8(bytes);
    int rows = 0;
    for (const QStringView line : QStringView(all).split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        QStringList cells;
        for (const QStringView cell : line.split(QLatin1Char('\t')))
            cells << cell.toString();
        results.appendRow(cells);
        ++rows;
    }
    auto description = std::make_unique<DataItem>();
    description->setValues({"COLUMN_LABEL", "TYPE_NAME", "DISPLAY_SIZE", "SCALE", "PRECISION"});
    for (const Column &column : columns) {
        auto *child = new DataItem;
        child->setValues({QString::fromLatin1(column.name), QString::fromLatin1(column.type), "0", "0", "0"});
        description->appendChild(child);
    }
    TableModel columnInfo(description.get());
    CopyEnabledTableView grid;
    SQLStatementResultsProxyModel proxy(&grid);
    proxy.setSourceModel(&results);
    for (int c = 0; c < 10; ++c)
        proxy.describeColumn(c, QString::fromLatin1(columns[c].type));
    grid.setSourceModel(&columnInfo);
    grid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid.setModel(&proxy);
    grid.setSortingEnabled(true);
    grid.resize(1000, 700);
    grid.show();
    results.publishRows();
    // The grid has every row (a large publication comes in slices), lays
    // them out and paints before anything is measured.
    while (proxy.rowCount() < rows)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    if (sortCopyOnly)
        return sortAndCopy(grid, proxy, results, work);

    // "Copy All (without headers)": sqlite3's text without its last line feed.
    QAction *copyAll = menuAction(grid.cellMenu(), QStringLiteral("Copy All (without headers)"));
    QAction *toExcel = menuAction(grid.cellMenu(), QStringLiteral("Results To Excel"));
    if (!copyAll || !toExcel)
        return 1;
    Heartbeat copyBeat;
    QElapsedTimer clock;
    clock.start();
    copyAll->trigger();
    while (grid.isCopying())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double copySeconds = clock.nsecsElapsed() / 1e9;
    if (qEnvironmentVariableIsSet("STALLS"))
        std::fprintf(stderr, "copy ended at %lld ms\n", copyBeat.clock.elapsed());
    QCoreApplication::processEvents();
    const qint64 copyStall = copyBeat.stop();
    // The copy takes the cells as shown: sqlite3's "3.0" shows as "3".
    QStringList shownLines;
    for (const QStringView line : QStringView(all).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList cells;
        for (const QStringView cell : line.split(QLatin1Char('\t')))
            cells << (proxy.showsPlainNumbers(int(cells.size())) ? plainFloatingText(cell.toString()) : cell.toString());
        shownLines << cells.join(QLatin1Char('\t'));
    }
    const bool copySame = QApplication::clipboard()->text() == shownLines.join(QLatin1Char('\n'));

    // "Results To Excel", until the workbook is written.
    QString written;
    QString failure;
    QEventLoop loop;
    QObject::connect(XlsxSpreadsheet::instance(), &XlsxSpreadsheet::workbookWritten,
                     [&](const QString &path, const QString &error) {
                         written = path;
                         failure = error;
                         loop.quit();
                     });
    Heartbeat exportBeat;
    clock.restart();
    toExcel->trigger();
    const double exportAsked = clock.nsecsElapsed() / 1e9;
    if (qEnvironmentVariableIsSet("STALLS"))
        std::fprintf(stderr, "export requests ended at %lld ms\n", exportBeat.clock.elapsed());
    if (written.isEmpty())
        loop.exec();
    const double exportSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 exportStall = exportBeat.stop();
    setShellServices(nullptr);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const double sqliteAfter = sqliteSeconds(db, tsv);
    const double peerAfter = peerSeconds(peer, headed, textColumns.join(QLatin1Char(',')), work + "/peer.xlsx");
    if (sqliteAfter < 0 || peerBefore < 0 || peerAfter < 0 || !failure.isEmpty()) {
        std::fprintf(stderr, "a run failed: %s\n", qPrintable(failure));
        return 1;
    }
    const qint64 workbookBytes = QFile(written).size();
    QFile::remove(written);
    const double sqliteTime = (sqliteBefore + sqliteAfter) / 2;
    const double peerTime = (peerBefore + peerAfter) / 2;
    std::printf("%d rows x 10 columns, %.1f MB of text\n", rows, bytes.size() / 1e6);
    std::printf("sqlite3 -separator to a file  %8.3f s   (mean of two runs)\n", sqliteTime);
    std::printf("console Copy All              %8.3f s   (%s sqlite3's text as shown)\n", copySeconds,
                copySame ? "equal to" : "DIFFERENT FROM");
    std::printf("copy / sqlite3                %8.2f     (target: at most 1.0)\n", copySeconds / sqliteTime);
    std::printf("longest GUI stall, copy       %8lld ms  (target: under 100)\n", static_cast<long long>(copyStall));
    std::printf("python3-xlsxwriter workbook   %8.3f s   (mean of two runs, from the text)\n", peerTime);
    std::printf("console Results To Excel      %8.3f s   (%.1f MB workbook; the export's requests %.3f s)\n",
                exportSeconds, workbookBytes / 1e6, exportAsked);
    std::printf("export / python3-xlsxwriter   %8.2f     (target: at most 0.3)\n", exportSeconds / peerTime);
    std::printf("longest GUI stall, export     %8lld ms  (target: under 100)\n", static_cast<long long>(exportStall));
    return 0;
}

#include "console_grid.moc"
