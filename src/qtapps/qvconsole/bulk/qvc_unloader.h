// The console's unload job: the "Unload Data" dialog, the job that turns it
// into the unloader library's settings and runs the unload, set-up
// included, on a worker thread of its own over a connection of its own,
// and the "Unload Progress" window.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "libs/unloadcli/unloader_job.h"
#include "qtapps/qvconsole/bulk/qvc_bulklibrary.h"
#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

class UnloaderDlg;
class UnloaderProgressDlg;
class QCheckBox;
class QRadioButton;
class QTabWidget;

class Unloader;

using UnloaderEvent = BulkJobEventOf<Unloader>;

class Unloader : public BulkJobOf<Unloader, UnloaderDlg, UnloaderProgressDlg>
{
public:
    // table: the object-tree item the unload was asked for (a table or a
    // view fills "Table or Query:"), null from the main menu.
    Unloader(QWidget *window, DataItem *table);
    ~Unloader() override;


    // The library's progress callback; user is the Unloader.
    static void progressCallback(void *user, int64_t records, int64_t bytes);
    // The header row's buffer: a longer row is refused.
    static constexpr int headerBufferSize = 10000;

    std::atomic<qint64> rowsUnloaded{0};
    std::atomic<qint64> bytesUnloaded{0};
    std::atomic<int> elapsedSeconds{0};

    // The dialog's values as the unloader library takes them; the query
    // is empty when "Table or Query:" holds neither.
    unloader_settings dialogSettings() const;
    // The accepted dialog's settings and the login of the current
    // connection, for the run to come.
    bool readSettings() override;

protected:
    int jobEventType() const override { return UnloaderEvent::eventType; }
    int setupTransfer() override;
    int runTransfer() override;
    void endTransfer() override;
    void abortTransfer() override;
    void freeParams() override;
    void updateProgress() override;
    QString reportSuccess() const override;
    void composeFailureText() override {}
    QString failureBoxText() const override;

private:
    // Every pending diagnostic into the report; the first is the failure
    // text.
    void takeDiagnostics();
    // A failed step of the set-up: its text, then what the library said.
    int fail(const QString &text = QString());
    int openOutput();

    // Written on the GUI thread before the run, read by the worker.
    unloader_settings m_settings;
    BulkLogin m_login;
    QString m_fileName;
    QString m_source;
    // The worker's from its set-up to its end.
    unloader_ctx context;
    unloader_output output;
    void *connection = nullptr;
    bool outputOpen = false;
    // Replace mode: the library's output puts the new file in place only
    // after a successful unload. Append mode: the stream and the length
    // the file had, to take back what a run that did not finish added.
    bool replacing = false;
    FILE *appendStream = nullptr;
    QString appendedFile;
    qint64 appendedFrom = 0;
    QElapsedTimer clock;
    lul_report m_report;
    std::string m_lines;
};

class UnloaderProgressDlg : public BulkProgressDlg
{
public:
    // The window flags are its own: a title bar without a close button.
    UnloaderProgressDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // Rows of the values.
    enum { File, Rows, Bytes, Elapsed };
};

class UnloaderDlg : public BulkDialog
{
    Q_OBJECT
    friend class Unloader;

public:
    UnloaderDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // The ".uldr" keys in file order (QUERYQUEUEING has no control).
    QList<transfersettings::Key> settingsKeys() const override;

private:
    void enableFor(bool userDefined, bool delimited, bool nrb) override;
    QString fileFilters() const override;
    QString fileFilter() const override;
    QWidget *filePage();
    QWidget *sourcePage();
    QWidget *handlingPage();

    QRadioButton *compressedNrbRadio;
    QRadioButton *appendRadio;
    QRadioButton *deleteRadio;
    // Date/Time, Delimits and Handling
    bulkui::TextOutput out;
};
