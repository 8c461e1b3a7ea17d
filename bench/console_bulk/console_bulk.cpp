// One import, export, load or unload through the console's job, as its
// dialog starts it: the dialog's fields filled, its run button pressed, the
// worker thread running the library, the progress events handled on the
// GUI thread. Prints one line:
//   seconds bytes progress_events busiest_10s rss_before_kb peak_growth_kb status
// seconds: from the dialog's acceptance to the run's last event; bytes: the
// data file's size; busiest_10s: the most progress events handled within any
// ten seconds (a busy GUI thread can take two events sent a second apart in
// the same second, so a one-second count would report the queue's jitter); peak_growth_kb: the process's peak resident set during the
// run less its resident set before it. Prints, never asserts.
//   console_bulk import|export|load|unload DSN PASSWORD FILE TABLE
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/lib/console_bench.h"
#include "qtapps/qvconsole/bulk/qvc_bulk.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/exec/qvc_eventtypes.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"

namespace {

long statusKb(const char *key)
{
    long value = -1;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, key, n) == 0)
                value = std::atol(line + n);
        }
        std::fclose(f);
    }
    return value;
}

// The peak resident set counts from here on.
void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Notes when each of the job's progress events arrives.
class EventCounter : public QObject
{
public:
    EventCounter(int type) : m_type(type) { clock.start(); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type && static_cast<BulkJobEvent *>(event)->value() == 1)
            arrivals.push_back(clock.elapsed());
        // The run's last event: its handling ends before anything posted now.
        if (event->type() == m_type && static_cast<BulkJobEvent *>(event)->value() == 2)
            QMetaObject::invokeMethod(
                this, [this] { endedNs = clock.nsecsElapsed(); }, Qt::QueuedConnection);
        return false;
    }
    int total() const { return int(arrivals.size()); }
    // The most arrivals within any window of the given length.
    int busiest(qint64 windowMs) const
    {
        int most = 0;
        size_t first = 0;
        for (size_t last = 0; last < arrivals.size(); ++last) {
            while (arrivals[last] - arrivals[first] >= windowMs)
                ++first;
            most = std::max(most, int(last - first + 1));
        }
        return most;
    }

    QElapsedTimer clock;
    std::vector<qint64> arrivals;
    // When the run's last event had been handled; 0 before.
    qint64 endedNs = 0;

private:
    int m_type;
};

void fill(QDialog *dialog, const char *name, const QString &text)
{
    dialog->findChild<QLineEdit *>(QString::fromLatin1(name))->setText(text);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: console_bulk import|export|load|unload DSN PASSWORD FILE TABLE\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    keepLargeBlocksInHeap(); // as the console does at start
    QApplication application(qtArgc, argv);
    std::setlocale(LC_NUMERIC, "C");
    registerEventTypes();
    registerBulk();
    const QString kind = QString::fromLatin1(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[4]);
    const QString table = QString::fromLocal8Bit(argv[5]);
    consolebench::BenchConnection connection(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (!connection.database)
        return 1;

    BulkJob *job = nullptr;
    QDialog *dialog = nullptr;
    QDialog *progress = nullptr;
    int eventType = 0;
    QString runButton;
    // The job's dialog with the file and the table (or query) filled.
    auto make = [&](auto *made, const char *tableField, int type, const char *button) {
        job = made;
        dialog = made->dialog();
        progress = made->progressDialog();
        eventType = type;
        runButton = QString::fromLatin1(button);
        fill(dialog, "Filename:", file);
        fill(dialog, tableField, table);
    };
    if (kind == QLatin1String("import")) {
        make(new Importer(nullptr, nullptr), "Table:", ImporterEvent::eventType, "Import");
        // As the tools run with /ns.
        dialog->findChild<QAbstractButton *>(QStringLiteral("Update statistics"))->setChecked(false);
    } else if (kind == QLatin1String("export")) {
        make(new Exporter(nullptr, nullptr), "Table or Query:", ExporterEvent::eventType, "Export");
    } else if (kind == QLatin1String("load")) {
        // "Update statistics" is off, as qvloader runs with --no-stats.
        make(new Loader(nullptr, nullptr), "Table:", LoaderEvent::eventType, "Load");
    } else if (kind == QLatin1String("unload")) {
        make(new Unloader(nullptr, nullptr), "Table or Query:", UnloaderEvent::eventType, "Unload");
    } else {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    EventCounter counter(eventType);
    job->installEventFilter(&counter);
    // A failure box would wait for a person: it is noted and closed.
    bool failed = false;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            failed = true;
            box->reject();
        }
    });
    boxes.start(100);

    QApplication::processEvents();
    const long before = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    QTimer::singleShot(0, dialog, [&] {
        clock.start();
        counter.clock.start();
        dialog->findChild<QPushButton *>(runButton)->click();
    });
    job->showDialog();
    // The console's own event loop, idle between events, until the run's
    // last event has been handled.
    QEventLoop loop;
    bool started = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        started = started || progress->isVisible();
        if (started && job->runFinished())
            loop.quit();
    });
    watch.start(50);
    loop.exec();
    // Up to one poll late: the run ended when its last event was handled.
    const double seconds = (counter.endedNs > 0 ? counter.endedNs : clock.nsecsElapsed()) / 1e9;
    const long peak = statusKb("VmHWM:");
    const long long bytes = QFileInfo(file).size();
    // A load or unload reports its failure in the log tab only.
    failed = failed || job->runReport().contains(QLatin1String(" Failed.\n"));
    std::printf("%.3f %lld %d %d %ld %ld %d\n", seconds, bytes, counter.total(), counter.busiest(10000), before,
                peak - before, failed ? 1 : 0);
    job->progressButtonClicked(QStringLiteral("Ok"));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failed ? 1 : 0;
}
