// The console's load job: the "Load Data" dialog, the job that turns it
// into the loader library's settings and runs the load, set-up included,
// on a worker thread of its own over a connection of its own, and the
// "Load Progress" window.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "libs/loadcli/loader_job.h"
#include "qtapps/qvconsole/bulk/qvc_bulklibrary.h"
#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

class LoaderDlg;
class LoadProgressDlg;
class QCheckBox;
class QRadioButton;
class QTabWidget;

// started (0), progress or state (1, with the state's text when it
// changed), finished (2).
class LoaderEvent : public BulkJobEvent
{
public:
    LoaderEvent(int type, int value, const QString &state = QString());
    ~LoaderEvent() override;

    QString state() const { return m_state; }

    // Numbered by registerBulk().
    static int eventType;

private:
    QString m_state;
};

class Loader : public BulkJobOf<Loader, LoaderDlg, LoadProgressDlg>
{
public:
    // table: the object-tree item the load was asked for (a table fills
    // "Table:"), null from the main menu.
    Loader(QWidget *window, DataItem *table);
    ~Loader() override;


    // The library's callbacks; user is the Loader.
    static void progressCallback(loader_ctx *ctx, int64_t records, int64_t bytes, void *user);
    static void stateCallback(loader_ctx *ctx, void *user, int state, int result);
    // The text the progress window shows for a library state; empty for
    // one it does not show.
    static QString stateName(int state);

    // Figures of the run, for the progress window and the report.
    std::atomic<qint64> rowsLoaded{0};
    std::atomic<qint64> bytesLoaded{0};
    std::atomic<qint64> fileSize{0};
    std::atomic<qint64> rejectedRecords{0};
    std::atomic<int> elapsedSeconds{0};
    QString stateText;

    // The dialog's values as the loader library takes them.
    loader_settings dialogSettings() const;
    // The accepted dialog's settings and the login of the current
    // connection, for the run to come.
    bool readSettings() override;

protected:
    void customEvent(QEvent *event) override;
    int jobEventType() const override { return LoaderEvent::eventType; }
    int setupTransfer() override;
    int runTransfer() override;
    void endTransfer() override;
    void abortTransfer() override;
    void freeParams() override;
    void updateProgress() override;
    QString reportSuccess() const override;
    void takeResult() override;
    bool rowsKept() const override { return status != 0 && m_committed; }
    void composeFailureText() override {}
    QString failureBoxText() const override;

private:
    // Every pending diagnostic into the report; the first is the failure
    // text of a run that failed.
    void takeDiagnostics(bool failed);
    // A failed step of the set-up: its text, then what the library said.
    int fail(const QString &text = QString());

    // Written on the GUI thread before the run, read by the worker.
    loader_settings m_settings;
    BulkLogin m_login;
    QString m_fileName;
    QString m_table;
    // The worker's from its set-up to its end.
    loader_ctx context;
    loader_input input;
    FILE *dataFile = nullptr;
    void *connection = nullptr;
    bool inputOpen = false;
    QElapsedTimer clock;
    // What the run's diagnostics came to, and their lines as qvloader
    // tells them; the worker writes them before its finished event.
    lul_report m_report;
    std::string m_lines;
    // Why a failed run failed, in a few words.
    QString m_reason;
    // The run committed its rows, whatever came after.
    bool m_committed = false;
};

class LoadProgressDlg : public BulkProgressDlg
{
public:
    // The window flags are its own: a title bar without a close button.
    LoadProgressDlg(Loader *loader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // Rows of the values.
    enum { File, FileSize, State, Bytes, Rows, Rejected, Percent, Elapsed, Remaining };
};

class LoaderDlg : public BulkDialog
{
    Q_OBJECT
    friend class Loader;

public:
    LoaderDlg(Loader *loader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // The ".ldr" keys in file order.
    QList<transfersettings::Key> settingsKeys() const override;

private:
    void enableFor(bool userDefined, bool delimited, bool nrb) override;
    QString nrbPatterns() const override;
    QWidget *filePage();
    QWidget *tablePage();
    QWidget *conversionPage();
    QWidget *selectionPage();
    QWidget *handlingPage();
    QWidget *columnsPage();

    // What the import dialog has too.
    bulkui::TextInput in;
    QLineEdit *maxNrbRecordSizeEdit;
    QLineEdit *quoteCharEdit;
    QCheckBox *preserveLeadingSpacesCheck;
};
