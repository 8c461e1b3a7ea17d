// The console's unload job: the "Unload Data" dialog, the job that turns it
// into an unload of the unloader library on a worker thread of its own over
// a connection of its own, and the "Unload Progress" window.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "libs/unloadcli/unloader_lib.h"
#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

class UnloaderDlg;
class UnloaderProgressDlg;
class QCheckBox;
class QRadioButton;
class QTabWidget;

class UnloaderEvent : public BulkJobEvent
{
public:
    UnloaderEvent(int type, int value);
    ~UnloaderEvent() override;

    // Numbered by registerBulk().
    static int eventType;
};

class Unloader : public BulkJob
{
public:
    // table: the object-tree item the unload was asked for (a table or a
    // view fills "Table or Query:"), null from the main menu.
    Unloader(QWidget *window, DataItem *table);
    ~Unloader() override;

    UnloaderDlg *dialog() const { return m_dialog; }
    UnloaderProgressDlg *progressDialog() const { return m_progress; }

    // The library's progress callback; user is the Unloader.
    static void progressCallback(void *user, int64_t records, int64_t bytes);
    // The header row's buffer: a longer row is refused.
    static constexpr int headerBufferSize = 10000;

    std::atomic<qint64> rowsUnloaded{0};
    std::atomic<qint64> bytesUnloaded{0};
    std::atomic<int> elapsedSeconds{0};

    // The options of the accepted dialog, turned into library calls, the
    // output opened and the export set up on the job's own connection (the
    // header row written); false with the reason in the failure text.
    bool setupParams() override;

protected:
    QDialog *settingsDialog() const override;
    BulkProgressDlg *progressWindow() const override;
    void newProgressWindow() override;
    int jobEventType() const override { return UnloaderEvent::eventType; }
    int runTransfer() override;
    void abortTransfer() override;
    void freeParams() override;
    void updateProgress() override;
    QString dataFileName() const override;
    QString reportSubject() const override;
    QString reportSuccess() const override;
    void updateLogFile() override;
    void composeFailureText() override {}
    void setupFailed() override;

private:
    void takeDiagnostic();
    bool fail(int code, const QString &text = QString());
    bool writeHeaderRow();

    QPointer<UnloaderDlg> m_dialog;
    QPointer<UnloaderProgressDlg> m_progress;
    unloader_ctx context;
    unloader_output output;
    void *connection = nullptr;
    bool contextOpen = false;
    bool outputOpen = false;
    // Replace mode: the library's output puts the new file in place only
    // after a successful unload. Append mode: the stream and the length
    // the file had, to take back what a run that did not finish added.
    bool replacing = false;
    FILE *appendStream = nullptr;
    QString appendedFile;
    qint64 appendedFrom = 0;
    QElapsedTimer clock;
};

class UnloaderProgressDlg : public BulkProgressDlg
{
    Q_OBJECT

public:
    // The window flags are its own: a title bar without a close button.
    UnloaderProgressDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UnloaderProgressDlg() override;

    // Rows of the values.
    enum { File, Rows, Bytes, Elapsed };

private slots:
    void buttonClicked();
    void anotherUnloadClicked();
};

class UnloaderDlg : public QDialog
{
    Q_OBJECT
    friend class Unloader;

public:
    UnloaderDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~UnloaderDlg() override;

    Unloader *unloader() const { return m_unloader; }
    QTabWidget *tabWidget() const { return tabs; }
    // The ".uldr" keys in file order (QUERYQUEUEING has no control).
    QList<transfersettings::Key> settingsKeys() const;

private slots:
    void loadSettings();
    void saveSettings();
    void validate();
    void fileClicked();
    void tableSelect();
    void updateLogFile();
    void logFileClicked();

private:
    QWidget *filePage();
    QWidget *sourcePage();
    QWidget *dateTimePage();
    QWidget *delimitsPage();
    QWidget *handlingPage();

    Unloader *m_unloader;
    QTabWidget *tabs;

    QLineEdit *fileEdit;
    QPushButton *fileButton;
    QRadioButton *userDefinedRadio;
    QLineEdit *formatEdit;
    QRadioButton *delimitedRadio;
    QRadioButton *nrbRadio;
    QRadioButton *compressedNrbRadio;
    QLineEdit *tableEdit;
    QPushButton *tableButton;
    QRadioButton *appendRadio;
    QRadioButton *deleteRadio;
    QLineEdit *defaultNullEdit;
    QLineEdit *delimiterEdit;
    QCheckBox *impliedDecimalPlacesCheck;
    QCheckBox *includeColumnNamesCheck;
    QCheckBox *trimCharsCheck;
    QCheckBox *trimVarcharsCheck;
    QCheckBox *omitStringQuotesCheck;
    QLineEdit *dateFormatEdit;
    QLineEdit *timeFormatEdit;
    QLineEdit *timestampFormatEdit;
    QRadioButton *defaultCharsetRadio;
    QRadioButton *chooseCharsetRadio;
    QLineEdit *charsetEdit;
    QLineEdit *logFileEdit;
    QPushButton *logFileButton;
    QWidget *logFileRow;

    QPushButton *loadSettingsButton;
    QPushButton *saveSettingsButton;
    QPushButton *unloadButton;
    QPushButton *cancelButton;
};
