// The console's load job: the "Load Data" dialog, the job that turns it
// into a load of the loader library on a worker thread of its own over a
// connection of its own, and the "Load Progress" window.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/loadcli/loader_lib.h"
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

class Loader : public BulkJob
{
public:
    // table: the object-tree item the load was asked for (a table fills
    // "Table:"), null from the main menu.
    Loader(QWidget *window, DataItem *table);
    ~Loader() override;

    LoaderDlg *dialog() const { return m_dialog; }
    LoadProgressDlg *progressDialog() const { return m_progress; }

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
    std::atomic<int> elapsedSeconds{0};
    QString stateText;

    // The options of the accepted dialog, turned into library calls, the
    // data file opened and the load set up on the job's own connection;
    // false with the reason in the failure text.
    bool setupParams() override;

protected:
    void customEvent(QEvent *event) override;
    QDialog *settingsDialog() const override;
    BulkProgressDlg *progressWindow() const override;
    void newProgressWindow() override;
    int jobEventType() const override { return LoaderEvent::eventType; }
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
    // Appends the first pending diagnostic to the failure text; with
    // rejected records, writes them to the error log file.
    void takeDiagnostics(bool failed);
    bool fail(int code, const QString &text = QString());

    QPointer<LoaderDlg> m_dialog;
    QPointer<LoadProgressDlg> m_progress;
    loader_ctx context;
    loader_input input;
    FILE *dataFile = nullptr;
    void *connection = nullptr;
    bool contextOpen = false;
    bool inputOpen = false;
    QElapsedTimer clock;
    // "Error log file:" and how many rejected records it takes (0: all).
    QString errorLogFile;
    int errorsToLog = 0;
    // The records the server refused in the run, and why, one paragraph
    // each as the loader program tells them; the worker writes them before
    // its finished event.
    qint64 rejectedRecords = 0;
    QString rejectReasons;
    // Those beyond what the driver keeps records for: only counted.
    qint64 unlistedRejects = 0;
    // The table's column names for those paragraphs, fetched at the first.
    std::vector<std::string> columnNames;
    bool columnsFetched = false;
};

class LoadProgressDlg : public BulkProgressDlg
{
    Q_OBJECT

public:
    // The window flags are its own: a title bar without a close button.
    LoadProgressDlg(Loader *loader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LoadProgressDlg() override;

    // Rows of the values.
    enum { File, FileSize, State, Bytes, Rows, Percent, Elapsed, Remaining };

private slots:
    void buttonClicked();
    void anotherLoadClicked();
};

class LoaderDlg : public QDialog
{
    Q_OBJECT
    friend class Loader;

public:
    LoaderDlg(Loader *loader, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~LoaderDlg() override;

    Loader *loader() const { return m_loader; }
    QTabWidget *tabWidget() const { return tabs; }
    // The ".ldr" keys in file order.
    QList<transfersettings::Key> settingsKeys() const;

private slots:
    void validate();
    void fileClicked();
    void file3Clicked();
    void tableSelect();
    void logFileClicked();
    void updateLogFile();
    void loadSettings();
    void saveSettings();

private:
    QWidget *filePage();
    QWidget *tablePage();
    QWidget *conversionPage();
    QWidget *selectionPage();
    QWidget *handlingPage();
    QWidget *columnsPage();

    Loader *m_loader;
    QTabWidget *tabs;
    QWidget *logFileRow;

    QLineEdit *fileEdit;
    QPushButton *fileButton;
    // File
    QRadioButton *userDefinedRadio;
    QLineEdit *formatEdit;
    QRadioButton *delimitedRadio;
    QRadioButton *nrbRadio;
    QLineEdit *maxNrbRecordSizeEdit;
    QLineEdit *errorsToStopEdit;
    QLineEdit *errorsToLogEdit;
    QCheckBox *ignoreWarningsCheck;
    QLineEdit *errorLogFileEdit;
    QPushButton *errorLogFileButton;
    QCheckBox *writeErrorsToTableCheck;
    QRadioButton *defaultCharsetRadio;
    QRadioButton *chooseCharsetRadio;
    QLineEdit *charsetEdit;
    // Table
    QLineEdit *tableEdit;
    QPushButton *tableButton;
    QRadioButton *appendRadio;
    QRadioButton *deleteRadio;
    QCheckBox *updateStatisticsCheck;
    // Selection
    QLineEdit *startRecordEdit;
    QLineEdit *delimiterEdit;
    QCheckBox *naiveDelimitingCheck;
    QCheckBox *separatorTerminatedCheck;
    QCheckBox *truncateColumnCheck;
    QCheckBox *truncateRowCheck;
    QCheckBox *padWithNullsCheck;
    QLineEdit *maxRecordsEdit;
    // Handling
    QLineEdit *defaultNullEdit;
    QCheckBox *noNullsCheck;
    QCheckBox *zeroLengthStringsCheck;
    QCheckBox *trimVarcharsCheck;
    QLineEdit *quoteCharEdit;
    QCheckBox *preserveLeadingSpacesCheck;
    QCheckBox *impliedDecimalPlacesCheck;
    QLineEdit *decimalPointEdit;
    QLineEdit *thousandsSeparatorEdit;
    QLineEdit *currencySymbolEdit;
    // Columns
    QLineEdit *excludedColumnsEdit;
    // Conversion
    QLineEdit *dateFormatEdit;
    QLineEdit *timeFormatEdit;
    QLineEdit *timestampFormatEdit;
    QLineEdit *codepointForUnknownEdit;
    // Log
    QLineEdit *logFileEdit;
    QPushButton *logFileButton;

    QPushButton *loadSettingsButton;
    QPushButton *saveSettingsButton;
    QPushButton *loadButton;
    QPushButton *cancelButton;
};
