// Loads that meet trouble, through the running console against
// qvtestserver: a server that stops answering while the load is set up, a
// set-up the server refuses, refused records with nowhere to write them,
// and a load an administrator aborts. The window answers throughout, and
// says what happened where the user is looking.
#include <signal.h>
#include <sys/types.h>

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bulk_e2e_test.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "support/program_runner.h"

namespace {

using bulke2e::BulkConsole;
using bulke2e::password;
using bulktest::button;
using bulktest::field;

const QString faultsTab = QStringLiteral("Load / Unload");

// A server stopped with SIGSTOP until resume(), or until the test ends, or
// after a minute at the most: a window that waits for it cannot wait for
// ever.
class StoppedServer
{
public:
    explicit StoppedServer(pid_t pid) : m_pid(pid)
    {
        kill(m_pid, SIGSTOP);
        m_guard = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return !m_stopped; });
            m_stopped = false;
            kill(m_pid, SIGCONT);
        });
    }
    ~StoppedServer()
    {
        resume();
        m_guard.join();
    }
    void resume()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = false;
        m_changed.notify_all();
    }
    bool stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

private:
    pid_t m_pid;
    bool m_stopped = true;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_guard;
};

// The window's own set-up asks the server on the GUI thread: it is over
// once the tree holds the schemas.
bool windowSetUp(Database *database)
{
    return database && QTest::qWaitFor(
                           [&] { return database->metadata() && database->metadata()->schemas()->childCount() > 0; },
                           60000);
}

QPushButton *faultsButton(QDialog *progress, const QString &text)
{
    for (QPushButton *each : progress->findChildren<QPushButton *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

QString shownValue(QDialog *progress, const char *caption)
{
    auto *label = progress->findChild<QLabel *>(QString::fromLatin1(caption));
    EXPECT_NE(label, nullptr) << "no row " << caption;
    return label ? label->text() : QString();
}

// The server stops answering as the load begins: the set-up waits for it on
// the job's thread, while the window goes on answering, shows the progress
// window and takes an abort.
TEST_F(BulkConsole, ALoadWhoseServerStopsDuringItsSetUpLeavesTheWindowAnsweringAndTakesAnAbort)
{
    auto own = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--sys-password", password.toStdString()});
    ASSERT_TRUE(own->ok());
    bulke2e::Sql db = sqlAt(own->port);
    ASSERT_TRUE(db.exec("create table ST (ID INTEGER)")) << db.error;
    ASSERT_TRUE(windowSetUp(connectTo(own->port)));
    const QString csv = path("stalled.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1\n2\n3\n"));

    std::unique_ptr<StoppedServer> stopped;
    bool timerRan = false;
    bool answeredDuringSetUp = false;
    QPointer<Loader> job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("ST");
        stopped = std::make_unique<StoppedServer>(own->pid);
        // Runs as soon as the window is back in its event loop: while the
        // set-up still waits for the stopped server, no report is written.
        QTimer::singleShot(0, window, [&] {
            timerRan = true;
            answeredDuringSetUp = stopped->stopped() && logTab(faultsTab).isEmpty();
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 60000));
    ASSERT_TRUE(answeredDuringSetUp) << logTab(faultsTab).toStdString();
    ASSERT_FALSE(job.isNull());
    LoadProgressDlg *progress = job->progressDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 60000));
    EXPECT_TRUE(stopped->stopped());
    QPushButton *abort = faultsButton(progress, "Abort Load");
    ASSERT_NE(abort, nullptr);
    abort->click();
    EXPECT_EQ(abort->text(), "Aborted");

    stopped->resume();
    ASSERT_TRUE(runEnds(1, faultsTab)) << logTab(faultsTab).toStdString();
    EXPECT_TRUE(logTab(faultsTab).contains("Load Failed.\nLoad aborted.")) << logTab(faultsTab).toStdString();
    EXPECT_EQ(abort->text(), "Ok");
    EXPECT_EQ(db.rows("select count(*) from ST"), QStringList({"0"}));
    dismiss(job, progress);
    delete window;
    window = nullptr;
}

// A set-up the server refuses, or a server that goes during the set-up: the
// user hears why in a box and in the progress window, and the report keeps
// its form.
TEST_F(BulkConsole, ALoadThatFailsInItsSetUpSaysWhyInABoxAndInItsProgressWindow)
{
    bulke2e::Sql db = sql();
    db.exec("create schema SALES");
    connect();
    const QString csv = path("nosuch.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1,a\n"));
    QPointer<Loader> job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("\"SALES\".\"NOSUCH\"");
    });
    ASSERT_TRUE(runEnds(1, faultsTab));
    ASSERT_TRUE(boxShown("Load Failed"));
    EXPECT_TRUE(answerer.seen().last().text.contains("Table SALES.NOSUCH does not exist"))
        << answerer.seen().last().text.toStdString();
    EXPECT_TRUE(logTab(faultsTab).contains("Load Failed.\n, QV7 state: CI3013, SQL state:")) << logTab(faultsTab).toStdString();
    ASSERT_FALSE(job.isNull());
    LoadProgressDlg *progress = job->progressDialog();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(shownValue(progress, "Progress"), "Failed: CI3013: Table SALES.NOSUCH does not exist, offset 15");
    dismiss(job, progress);
    delete window;
    window = nullptr;

    // The server dies while the job's set-up waits for it.
    auto own = std::make_unique<qvts::TestServerProcess>(
        std::vector<std::string>{"--sys-password", password.toStdString()});
    ASSERT_TRUE(own->ok());
    {
        bulke2e::Sql ownDb = sqlAt(own->port);
        ASSERT_TRUE(ownDb.exec("create table GONE (ID INTEGER)")) << ownDb.error;
    }
    ASSERT_TRUE(windowSetUp(connectTo(own->port)));
    std::unique_ptr<StoppedServer> stopped;
    job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("GONE");
        stopped = std::make_unique<StoppedServer>(own->pid);
    });
    ASSERT_FALSE(job.isNull());
    // The set-up cannot end before the server goes: what comes from here
    // on is the failure's.
    const int boxes = int(answerer.seen().size());
    progress = job->progressDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 60000));
    kill(own->pid, SIGKILL);
    stopped->resume();
    ASSERT_TRUE(runEnds(1, faultsTab)) << logTab(faultsTab).toStdString();
    // The window's own connection went with the server too: its box may
    // come before the load's or after it.
    const auto loadBox = [&] {
        for (int i = boxes; i < int(answerer.seen().size()); ++i) {
            if (answerer.seen().at(i).title == "Load Failed")
                return i;
        }
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadBox() >= 0; }, 60000));
    const qvctest::ModalAnswerer::Seen box = answerer.seen().at(loadBox());
    for (int i = boxes; i < int(answerer.seen().size()); ++i) {
        const QString title = answerer.seen().at(i).title;
        EXPECT_TRUE(title == "Load Failed" || title == "Reconnect failed.") << title.toStdString();
    }
    const QString state = shownValue(progress, "Progress");
    EXPECT_TRUE(state.startsWith("Failed: ")) << state.toStdString();
    EXPECT_TRUE(box.text.contains(state.mid(8))) << box.text.toStdString() << "\n" << state.toStdString();
    EXPECT_TRUE(logTab(faultsTab).contains("Load Failed.\n")) << logTab(faultsTab).toStdString();
    dismiss(job, progress);
    delete window;
    window = nullptr;
}

// A refused record whose error log file cannot be opened: the report says
// so in qvloader's words, and the load still goes through.
TEST_F(BulkConsole, ALoadWhoseErrorLogFileCannotBeOpenedSaysSoAsQvloaderDoes)
{
    bulke2e::Sql db = sql();
    for (const char *table : {"LE", "LET"})
        ASSERT_TRUE(db.exec(std::string("create table ") + table + " (ID INTEGER PRIMARY KEY, N INTEGER)")) << db.error;
    connect();
    const QString csv = path("le.csv");
    ASSERT_FALSE(bulke2e::writeRefusedRows(csv, 1).isEmpty());
    const QString errors = path("no-such-folder/le.err");
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("LE");
        field(d, "Errors required to stop:")->setText("10");
        field(d, "Error log file:")->setText(errors);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds(1, faultsTab)) << logTab(faultsTab).toStdString();
    const QString told = "Unable to open rejected record file " + errors +
                         ": No such file or directory. Rejected records will not be written anywhere.\n";
    const QString report = logTab(faultsTab);
    EXPECT_TRUE(report.contains("Load succeeded.\nRows loaded: 2.\nRecords rejected: 1.\n")) << report.toStdString();
    EXPECT_TRUE(report.contains(told)) << report.toStdString();

    const ProgramResult tool = run_program(built_program("src/apps/qvloader/qvloader"),
                                           {"-s", "qvtest", "-u", "sys", "-p", password.toStdString(), "--no-progress",
                                            "--max-conversion-errors", "9", "-b", errors.toStdString(), "LET",
                                            csv.toStdString()});
    EXPECT_EQ(tool.status, 0) << tool.out << tool.err;
    EXPECT_NE(tool.out.find(told.toStdString()), std::string::npos) << tool.out;
    dismiss(job, job->progressDialog());
}

// A load whose rows were committed before its statistics could be updated
// (the loading user may not update them): the rows are kept, and the
// report, the progress window and the box say so, in qvloader's words,
// instead of a plain failure that a second load would answer with the same
// rows again.
TEST_F(BulkConsole, ALoadCommittedBeforeItsStatisticsFailedSaysItsRowsAreKept)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create table KEPT (ID INTEGER)")) << db.error;
    ASSERT_TRUE(db.exec("create user KEEPER password \"keeper-pw-1\"")) << db.error;
    ASSERT_TRUE(windowSetUp(connectTo(port(), QStringLiteral("KEEPER"), QStringLiteral("keeper-pw-1"))));
    const QString csv = path("kept.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1\n2\n"));
    const QString kept = "The records imported are committed, but the table's statistics were not updated.";
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("KEPT");
        button(d, "Update statistics")->setChecked(true);
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds(1, faultsTab)) << logTab(faultsTab).toStdString();
    const QString report = logTab(faultsTab);
    EXPECT_TRUE(report.contains(kept + "\nRows loaded: 2.\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("Update statistics failed")) << report.toStdString();
    EXPECT_FALSE(report.contains("Load Failed.")) << report.toStdString();
    ASSERT_TRUE(boxShown("Load"));
    EXPECT_EQ(answerer.seen().last().icon, QMessageBox::Warning);
    EXPECT_TRUE(answerer.seen().last().text.startsWith(kept)) << answerer.seen().last().text.toStdString();
    LoadProgressDlg *progress = job->progressDialog();
    const QString state = shownValue(progress, "Progress");
    EXPECT_TRUE(state.startsWith("Committed, statistics not updated: ")) << state.toStdString();
    EXPECT_EQ(shownValue(progress, "Rows loaded:"), "2");
    EXPECT_EQ(db.rows("select count(*) from KEPT"), QStringList({"2"}));
    dismiss(job, progress);
    delete window;
    window = nullptr;
}

// The progress window tells how many records were refused, and why a load
// rolled back once an administrator has aborted it; an estimate of the
// time left only while one can be made.
TEST_F(BulkConsole, TheLoadProgressWindowCountsRefusedRecordsAndSaysWhyALoadRolledBack)
{
    bulke2e::Sql db = sql();
    ASSERT_TRUE(db.exec("create table RW (ID INTEGER PRIMARY KEY, AMOUNT DOUBLE PRECISION, D DATE, CC CHAR(2))"))
        << db.error;
    connect();
    const QString csv = path("rw.csv");
    ASSERT_TRUE(qvctest::writeBytes(csv, "1,1.5,2001-02-28,NO\n2,x1,2001-02-28,NO\n3,2.5,2001-02-30,SE\n"
                                         "4,3.5,2001-03-01,GBR\n1,4.5,2001-03-02,DK\n5,5.5\n"
                                         "6,6.5,2001-03-03,FI\n7,7.5,2001-03-04,IS\n"));
    Loader *job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(csv);
        field(d, "Table:")->setText("RW");
        field(d, "Errors required to stop:")->setText("10");
    });
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(runEnds(1, faultsTab)) << logTab(faultsTab).toStdString();
    LoadProgressDlg *progress = job->progressDialog();
    EXPECT_EQ(shownValue(progress, "Rows loaded:"), "3");
    EXPECT_EQ(shownValue(progress, "Records rejected:"), "5");
    EXPECT_EQ(shownValue(progress, "Progress"), "Complete");
    EXPECT_EQ(shownValue(progress, "Estimated time remaining:"), "");
    dismiss(job, progress);
    delete window;
    window = nullptr;

    // A server whose every IMPORT execution waits ten seconds: the set-up's
    // and then the first block's, which an administrator aborts.
    const QString statements = path("aborted-statements.log");
    auto own = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
        "--sys-password", password.toStdString(), "--bulk-delay", "10000", "--log-statements",
        statements.toStdString()});
    ASSERT_TRUE(own->ok());
    bulke2e::Sql admin = sqlAt(own->port);
    ASSERT_TRUE(admin.exec("create table RB (ID INTEGER, NAME VARCHAR(20))")) << admin.error;
    ASSERT_NE(connectTo(own->port), nullptr);
    const QString rows = path("rb.csv");
    ASSERT_TRUE(qvctest::writeBytes(rows, "1,a\n2,b\n3,c\n"));
    job = loadThroughMenu([&](QDialog *d) {
        field(d, "Filename:")->setText(rows);
        field(d, "Table:")->setText("RB");
    });
    ASSERT_NE(job, nullptr);
    progress = job->progressDialog();
    // The second IMPORT execution is the data block's.
    QString session;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList lines = QString::fromUtf8(qvctest::readBytes(statements)).split('\n');
            QStringList imports;
            for (const QString &line : lines) {
                if (line.contains("IMPORT DATA "))
                    imports << line;
            }
            if (imports.size() < 2)
                return false;
            session = imports.last().section(':', 0, 0).trimmed();
            return true;
        },
        60000));
    ASSERT_TRUE(admin.exec(("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=" + session).toStdString()))
        << admin.error;
    ASSERT_TRUE(runEnds(1, faultsTab)) << logTab(faultsTab).toStdString();
    const QString state = shownValue(progress, "Progress");
    EXPECT_TRUE(state.startsWith("Rolled back: ") && state.size() > 13) << state.toStdString();
    EXPECT_EQ(shownValue(progress, "Estimated time remaining:"), "");
    EXPECT_EQ(admin.rows("select count(*) from RB"), QStringList({"0"}));
    dismiss(job, progress);
    delete window;
    window = nullptr;
}

} // namespace
