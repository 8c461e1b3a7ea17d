// The console's export job: the "Export Data" dialog, the job that turns it
// into an export of the import/export library on a worker thread, and the
// progress window.
#pragma once

#include <QList>
#include <QPointer>

#include <atomic>
#include <cstdint>

#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

class ExporterDlg;
class ExportProgressDlg;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QTabWidget;
struct ExportParams;

class ExporterEvent : public BulkJobEvent
{
public:
    ExporterEvent(int type, int value);
    ~ExporterEvent() override;

    // Numbered by registerBulk().
    static int eventType;
};

class Exporter : public BulkJob
{
    Q_OBJECT

public:
    // table: the object-tree item the export was asked for (a table or a
    // view fills "Table or Query:"), null from the main menu.
    Exporter(QWidget *window, DataItem *table);
    ~Exporter() override;

    ExporterDlg *dialog() const { return m_dialog; }
    ExportProgressDlg *progressDialog() const { return m_progress; }

    // The library's option setter; a test may record the calls instead.
    static int32_t (*setExportParam)(ExportParams *params, int32_t kind, const void *value);
    // The library's progress callback; user is the Exporter.
    static int progressCallback(ExportParams *params, void *user, int64_t count, int32_t elapsedSeconds);
    // What "Table or Query:" hands the library: a query (a text that begins
    // with "select" and white space) as a derived table.
    static QString sourceText(const QString &field);

    // The last progress report: seconds, and rows (bytes for an NRB file).
    std::atomic<int> lastElapsed{0};
    std::atomic<qint64> lastCount{0};

    // The options of the accepted dialog, set on a new parameter block.
    bool setupParams() override;

protected:
    QDialog *settingsDialog() const override;
    BulkProgressDlg *progressWindow() const override;
    void newProgressWindow() override;
    int jobEventType() const override { return ExporterEvent::eventType; }
    int runTransfer() override;
    void abortTransfer() override;
    void freeParams() override;
    void updateProgress() override;
    QString dataFileName() const override;
    QString reportSubject() const override;
    QString reportSuccess() const override;
    void updateLogFile() override;
    void runFailed() override;

private:
    QPointer<ExporterDlg> m_dialog;
    QPointer<ExportProgressDlg> m_progress;
    ExportParams *params = nullptr;
    // An append-mode run's file and its length before the run (-1: it was
    // not there), to take back what a run that did not finish added.
    QString appendedFile;
    qint64 appendedFrom = -1;
};

class ExportProgressDlg : public BulkProgressDlg
{
    Q_OBJECT

public:
    // The window flags are its own: a title bar without a close button.
    ExportProgressDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ExportProgressDlg() override;

    // Rows of the values.
    enum { File, Rows, Elapsed };

private slots:
    void buttonClicked();
    void anotherExportClicked();
};

class ExporterDlg : public QDialog
{
    Q_OBJECT
    friend class Exporter;

public:
    ExporterDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ExporterDlg() override;

    Exporter *exporter() const { return m_exporter; }
    // The ".exp" keys in file order.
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

    Exporter *m_exporter;
    QTabWidget *tabs;

    QLineEdit *filenameEdit;
    QPushButton *fileButton;
    // File
    QRadioButton *userDefinedRadio;
    QLineEdit *formatEdit;
    QRadioButton *delimitedRadio;
    QRadioButton *nrbRadio;
    QRadioButton *defaultCharsetRadio;
    QRadioButton *chooseCharsetRadio;
    QLineEdit *charsetEdit;
    // Source
    QLineEdit *tableEdit;
    QPushButton *tableButton;
    QRadioButton *appendRadio;
    QRadioButton *deleteRadio;
    QCheckBox *queueQueriesCheck;
    QLineEdit *maxRecordsEdit;
    // Date/Time
    QLineEdit *dateFormatEdit;
    QLineEdit *timeFormatEdit;
    QLineEdit *timestampFormatEdit;
    // Delimits
    QLineEdit *delimiterEdit;
    QCheckBox *includeColumnNamesCheck;
    QLineEdit *maxErrorsEdit;
    QLineEdit *maxErrorsToLogEdit;
    QCheckBox *ignoreWarningsCheck;
    // Handling
    QLineEdit *defaultNullEdit;
    QCheckBox *omitQuotesCheck;
    QCheckBox *trimCharsCheck;
    QCheckBox *trimVarcharsCheck;
    QCheckBox *impliedDecimalsCheck;
    QCheckBox *leftJustifyCheck;
    // Log
    QWidget *logRow;
    QLineEdit *logFileEdit;
    QPushButton *logFileButton;

    QPushButton *loadButton;
    QPushButton *saveButton;
    QPushButton *exportButton;
    QPushButton *cancelButton;
};
