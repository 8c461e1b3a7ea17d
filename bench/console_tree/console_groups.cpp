// The console's users and groups of a large server: the combined load of
// users and groups, then the membership rows turned into the groups'
// members while the event loop runs. Beside it, in the same run, isql
// (unixODBC) fetches the same two statements through the same driver and
// server with its output sent to /dev/null. Prints the time from the
// membership rows' arrival to complete groups, the whole load against
// isql's, and the longest stall of the GUI thread (a 10 ms heartbeat timer)
// while the rows become members, and before, while the users and groups
// themselves load. The tree is shown as the console shows
// it, a DataItemTree with the object tree's filter in a "Systems" dock, its
// "Groups" folder open. Checks that every member came, in order, and prints;
// never asserts.
//   console_groups DSN PASSWORD members|nested COUNT
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/lib/console_bench.h"
#include "bench/lib/console_systems_dock.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

namespace {

using consolebench::expandChild;
using consolebench::isqlSeconds;
using consolebench::threadCpuMs;

// Notes when the membership rows reach the console: the fetch has ended,
// what follows is the console's own work.
class RowsArrival : public QObject
{
public:
    qint64 at = -1;
    QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (at < 0 && event->type() == SQLProcessorEvent::finishedType) {
            SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
            if (job && job->sql == Users::membershipQuery())
                at = clock->elapsed();
        }
        return false;
    }
};

struct Figures
{
    double loadSeconds = 0;
    qint64 rowsAt = -1;
    qint64 longestStall = 0;
    qint64 longestStallCpu = 0;
    qint64 longestBefore = 0;
    int slices = 0;
};

// Users and groups as the console loads them at start-up, with the GUI
// thread's heartbeat once the membership rows have come.
Figures load(Metadata *root)
{
    Figures figures;
    QElapsedTimer clock;
    RowsArrival arrival;
    arrival.clock = &clock;
    Users *users = root->users();
    users->installEventFilter(&arrival);
    int notices = 0;
    QObject::connect(root, &Metadata::objectUpdated, [&](DataItem *item) {
        if (item == users)
            ++notices;
    });
    qint64 last = 0;
    qint64 lastCpu = threadCpuMs();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 cpu = threadCpuMs();
        if (arrival.at >= 0 && now > arrival.at) {
            figures.longestStall = std::max(figures.longestStall, now - last - 10);
            figures.longestStallCpu = std::max(figures.longestStallCpu, cpu - lastCpu);
            ++figures.slices;
        } else {
            figures.longestBefore = std::max(figures.longestBefore, now - last - 10);
        }
        if (now - last - 10 > 50 && getenv("STALLS"))
            std::fprintf(stderr, "stall %lld ms ending at %.2f s\n", static_cast<long long>(now - last - 10),
                         now / 1000.0);
        last = now;
        lastCpu = cpu;
    });
    clock.start();
    heartbeat.start(10);
    users->loadUsers();
    // The combined load's notice, then the membership's.
    while (notices < 2 && clock.elapsed() < 3600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.loadSeconds = clock.nsecsElapsed() / 1e9;
    figures.rowsAt = arrival.at;
    heartbeat.stop();
    return figures;
}

// Whether every child sorts after the one before it.
bool inOrder(DataItem *item)
{
    for (int i = 1; i < item->childCount(); ++i) {
        if (item->child(i - 1)->text() > item->child(i)->text())
            return false;
    }
    return true;
}

// The members found: of the one group, or the length of the chain from
// the first group down.
int membersFound(Users *groups, bool nested, bool *ordered)
{
    *ordered = true;
    if (!nested) {
        DataItem *group = groups->child(0);
        *ordered = group && inOrder(group);
        return group ? group->childCount() : 0;
    }
    int depth = 0;
    for (DataItem *at = groups->child(0); at && at->childCount() > 0; at = at->child(0)) {
        *ordered = *ordered && at->childCount() == 1;
        ++depth;
    }
    return depth;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: console_groups DSN PASSWORD members|nested COUNT\n");
        return 2;
    }
    keepLargeBlocksInHeap(); // as the console does at start
    QApplication application(argc, argv);
    registerEventTypes();
    registerMetadataCreator();
    const QString dsn = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const bool nested = std::strcmp(argv[3], "nested") == 0;
    const int count = std::atoi(argv[4]);

    consolebench::BenchConnection connection(dsn, password);
    if (!connection.database)
        return 1;
    Metadata *root = connection.database->metadata();

    QMainWindow window;
    DataItemTree *tree = consolebench::showSystemsDock(window, root);
    expandChild(tree->topLevelItem(0), QStringLiteral("Groups"));
    QCoreApplication::processEvents();

    const QString both = Users::userQuery() + QLatin1Char('\n') + Users::membershipQuery();
    const double isqlBefore = isqlSeconds(dsn, password, both);
    const Figures figures = load(root);
    const double isqlAfter = isqlSeconds(dsn, password, both);
    const double isql = (isqlBefore + isqlAfter) / 2;

    bool ordered = false;
    const int found = membersFound(root->usersAndGroups(), nested, &ordered);
    const double build = figures.rowsAt >= 0 ? figures.loadSeconds - figures.rowsAt / 1000.0 : -1;
    std::printf("%s: %d %s\n", nested ? "nested" : "members", count,
                nested ? "groups, each holding the next" : "users in one group");
    std::printf("isql, both statements   %8.2f s   (mean of two runs)\n", isql);
    std::printf("console, users and groups with their members %8.2f s (membership rows came at %.2f s)\n",
                figures.loadSeconds, figures.rowsAt / 1000.0);
    std::printf("console / isql          %8.2f\n", figures.loadSeconds / isql);
    std::printf("membership rows to complete groups %8.3f s\n", build);
    std::printf("longest stall meanwhile %6lld ms (%lld ms of GUI thread CPU; %d heartbeats)\n",
                static_cast<long long>(figures.longestStall), static_cast<long long>(figures.longestStallCpu),
                figures.slices);
    std::printf("longest stall before, while the users and groups load and the rows come %lld ms\n",
                static_cast<long long>(figures.longestBefore));
    std::printf("%s found: %d of %d, %s\n", nested ? "chain length" : "members", found, nested ? count - 1 : count,
                ordered ? "in order" : "NOT in order");
    return found == (nested ? count - 1 : count) && ordered ? 0 : 1;
}
