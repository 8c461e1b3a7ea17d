// What the console's bulk jobs (import, export, load, unload) share: a
// thread object made by a main-window command for one use, which runs its
// settings dialog, then on its own worker thread the set-up that talks to
// the server and the transfer, with a progress window shown from the
// start, and at the end a failure box and a run report for the job's log
// tab and the dialog's log file. The worker reports only through events it
// posts to the job (started, progress, finished); the GUI thread alone
// touches widgets. "Another ..." in the progress window runs the dialog
// again on the same job.
//
// Lifetime: the main window keeps no pointer to a job. A job whose dialog
// was refused, or whose ended run was dismissed with "Ok", deletes itself
// later, never while its worker runs.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "qtapps/qvconsole/exec/qvc_connectionlink.h"

class BulkDialog;
class BulkProgressDlg;
class DataItem;
class Database;
class QDialog;
struct ImpExpResult;

// An event of a job's worker to the job: value 0 started, 1 progress
// values stored, 2 finished with the job's status set.
class BulkJobEvent : public QEvent
{
public:
    BulkJobEvent(int type, int value) : QEvent(static_cast<QEvent::Type>(type)), m_value(value) {}
    ~BulkJobEvent() override;

    int value() const { return m_value; }

private:
    int m_value;
};

class BulkJob : public QThread
{
public:
    // What the job says, by kind.
    struct Texts
    {
        const char *name;            // "Import"
        const char *abortCaption;    // "Abort Import"
        const char *anotherCaption;  // "Another Import"
        const char *failedTitle;     // "Import Failed"
        const char *abortedText;     // "Import aborted."
        const char *reportRule;      // what follows the report's time line
        const char *reportSubject;   // "Importing to: ", before the table or query
        bool blankLineBeforeMessage; // else after each message but the first
        const char *logTab = "Import / Export";
        // A failed run is also told in a message box; an aborted one too
        // unless abortBox is off (the user knows why it stopped).
        bool failureBox = true;
        bool abortBox = true;
    };

    ~BulkJob() override;

    // Runs the settings dialog; an accepted one starts a run.
    void showDialog();
    // A click on a button of the progress window, by its caption.
    void progressButtonClicked(const QString &caption);
    // The run report as it stands: at an abort before the run has ended it
    // says so, at the end it tells the outcome.
    QString runReport() const;
    int shownProgress() const { return m_shownProgress; }
    // No run is under way, so "Another ..." may act.
    bool runFinished() const { return !m_running; }
    // The object-tree item the job was made for, while it exists.
    DataItem *table() const;
    // Milliseconds of a monotonic clock that paces progress events; a test
    // may put its own clock in.
    static qint64 (*progressClock)();
    // The least time between two progress events.
    static constexpr qint64 progressIntervalMs = 1000;
    // The local date and time a report tells; a test may put its own
    // clock in.
    static QDateTime (*reportClock)();

protected:
    BulkJob(QWidget *window, DataItem *item, const Texts &texts);

    void customEvent(QEvent *event) override;
    void run() override;

    // The job's settings dialog and its first progress window, both hidden,
    // which the job owns from here on.
    void setWindows(BulkDialog *dialog, BulkProgressDlg *progress);
    BulkDialog *settingsDialog() const;
    BulkProgressDlg *progressWindow() const;
    // A new, hidden progress window for the next run.
    virtual BulkProgressDlg *makeProgressWindow() = 0;
    virtual int jobEventType() const = 0;
    // GUI thread, from the accepted dialog: the run's settings as the
    // library takes them, without a word to the server; false when memory
    // for them ran out.
    virtual bool readSettings() = 0;
    // Worker thread: what the run needs of the server before its transfer
    // (a connection, the library's set-up); returns its status.
    virtual int setupTransfer() { return 0; }
    // Worker thread, after a set-up that succeeded: the transfer; returns
    // its status.
    virtual int runTransfer() = 0;
    // Worker thread, whatever the run came to: what the run took is given
    // back before its finished event.
    virtual void endTransfer() {}
    // GUI thread, while the worker runs: from its set-up on.
    virtual void abortTransfer() = 0;
    virtual void freeParams() = 0;
    virtual void updateProgress() = 0;
    // The dialog's "Filename:".
    QString dataFileName() const;
    // The report's line naming the table or query.
    QString reportSubject() const;
    // The report's lines after a successful run, or after one that failed
    // once its rows were kept (rowsKept).
    virtual QString reportSuccess() const = 0;
    // A run that failed after its rows were committed: they are in the
    // table, and the report and the box say so instead of a failure.
    virtual bool rowsKept() const { return false; }
    // The dialog appends the run report to its log file.
    void updateLogFile();
    // A run has ended without success; before it is reported.
    virtual void runFailed() {}
    // A run has ended: what the report needs of the library's result
    // record is taken before the record goes.
    virtual void takeResult() {}
    // The failure text of an ended run, from the library's result.
    virtual void composeFailureText();
    // What the failure box of an ended run says.
    virtual QString failureBoxText() const { return failureText; }
    // The library's messages of the ended run, one "ID n, type t: text"
    // line each, separated as the job's failure text separates them.
    QString resultMessages() const;
    // readSettings() said no: a message box about memory.
    void setupFailed();
    // The time of the report about to be written: the log file and the log
    // tab tell one report, so they show one time.
    void stampReport();
    const Texts &texts() const { return m_texts; }

    // Worker thread, from a progress callback: true for a run's first
    // progress and then when a second has passed since the last progress
    // event, which then counts as posted. The libraries' elapsed seconds are
    // whole seconds of the wall clock, which can move on twice within a few
    // milliseconds; the GUI thread gets at most one event a second however
    // fast steps come.
    bool progressDue();
    void postJobEvent(int value);
    void setShownProgress(int seconds) { m_shownProgress = seconds; }
    // Any thread: the user has asked this run to stop.
    bool abortRequested() const { return m_abortRequested; }
    // The library context of a load or unload: made and destroyed on the
    // worker, reached by an abort from the GUI thread only while it exists.
    void openContext(const std::function<void()> &make);
    void closeContext(const std::function<void()> &destroy);
    void abortContext(const std::function<void()> &abort);
    bool contextOpen() const { return m_contextOpen; }
    // The main window's current connection, or null.
    static Database *currentDatabase();
    // A query typed into "Table or Query:": a text that begins with
    // "select" (any case) and white space, without its trailing blanks and
    // one final ";". Null for any other text.
    static QString userQuery(const QString &field);

    QPointer<QWidget> mainWindow;
    // The link of the connection a load or unload has to itself.
    ConnectionLink link;
    ImpExpResult *result = nullptr;
    std::atomic<int> status{0};
    QString failureText;

private:
    void startRun();
    void runEnded();
    void release();

    Texts m_texts;
    QPointer<DataItem> m_item;
    QPointer<BulkDialog> m_dialog;
    QPointer<BulkProgressDlg> m_progress;
    std::atomic<int> m_shownProgress{0};
    // When the last progress event was posted; none yet this run.
    static constexpr qint64 noProgressPosted = INT64_MIN;
    std::atomic<qint64> m_postedAt{noProgressPosted};
    bool m_running = false;
    std::atomic<bool> m_abortRequested{false};
    std::mutex m_contextMutex;
    bool m_contextOpen = false;
    bool m_dismissed = false;
    QDateTime m_reportTime; // invalid until a report is stamped
};

// What a job of one kind knows of its own windows: their types, the new
// windows it makes, and its events' type.
template <class Job, class Dialog, class Progress>
class BulkJobOf : public BulkJob
{
public:
    Dialog *dialog() const { return static_cast<Dialog *>(settingsDialog()); }
    Progress *progressDialog() const { return static_cast<Progress *>(progressWindow()); }

protected:
    BulkJobOf(QWidget *window, DataItem *item, const Texts &texts) : BulkJob(window, item, texts) {}

    // The settings dialog and the first progress window, both hidden.
    void makeWindows() { setWindows(new Dialog(self(), mainWindow), new Progress(self(), mainWindow)); }
    BulkProgressDlg *makeProgressWindow() override { return new Progress(self(), mainWindow); }

private:
    Job *self() { return static_cast<Job *>(this); }
};

// The events of a job of one kind: numbered by registerBulk().
template <class Job>
class BulkJobEventOf : public BulkJobEvent
{
public:
    BulkJobEventOf(int type, int value) : BulkJobEvent(type, value) {}

    static inline int eventType = -1;
};

