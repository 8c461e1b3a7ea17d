// Shared by the console's benchmarks: a stand-in shell for the console's
// core, the resident memory of the process, and isql (unixODBC) timing one
// statement on the same data source with its output sent to /dev/null.
#pragma once

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"

namespace consolebench {

class BenchShell : public ShellServices
{
public:
    Configuration *configuration() override { return nullptr; }
    int nextQueryNumber() override { return ++queries; }
    DataItem *adHocQueriesItem() override { return &adHoc; }
    Database *currentDatabase() override { return current; }
    QWidget *historyTree() override { return nullptr; }
    SQLScriptView *scriptViewForItem(DataItem *) override { return nullptr; }
    void addLogMessage(const QString &, const QString &, bool) override {}
    void addScriptHistoryItem(DataItem *) override {}

    int queries = 0;
    DataItem adHoc;
    Database *current = nullptr;
};

inline long residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Seconds isql takes for sql, or -1 when it fails.
inline double isqlSeconds(const QString &dsn, const QString &password, const QString &sql)
{
    QProcess isql;
    isql.setStandardOutputFile(QProcess::nullDevice());
    isql.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    // isql takes the login as arguments; the bench server's password is a
    // throw-away one.
    isql.start(QStringLiteral("isql"), {QStringLiteral("-b"), QStringLiteral("-q"), dsn, QStringLiteral("sys"), password});
    if (!isql.waitForStarted())
        return -1;
    isql.write((sql + QLatin1Char('\n')).toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(-1) || isql.exitCode() != 0) {
        std::fprintf(stderr, "isql: %s\n", isql.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

} // namespace consolebench
