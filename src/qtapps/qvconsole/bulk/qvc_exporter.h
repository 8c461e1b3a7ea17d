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

class Exporter;

using ExporterEvent = BulkJobEventOf<Exporter>;

class Exporter : public BulkJobOf<Exporter, ExporterDlg, ExportProgressDlg>
{
    Q_OBJECT

public:
    // table: the object-tree item the export was asked for (a table or a
    // view fills "Table or Query:"), null from the main menu.
    Exporter(QWidget *window, DataItem *table);
    ~Exporter() override;


    // The library's progress callback; user is the Exporter.
    static int progressCallback(ExportParams *params, void *user, int64_t count, int32_t elapsedSeconds);
    // What "Table or Query:" hands the library: a query (a text that begins
    // with "select" and white space) as a derived table.
    static QString sourceText(const QString &field);

    // The last progress report: seconds, and rows (bytes for an NRB file).
    std::atomic<int> lastElapsed{0};
    std::atomic<qint64> lastCount{0};

    // The options of the accepted dialog, set on a new parameter block.
    bool readSettings() override;

protected:
    int jobEventType() const override { return ExporterEvent::eventType; }
    int runTransfer() override;
    void abortTransfer() override;
    void freeParams() override;
    void updateProgress() override;
    QString reportSuccess() const override;
    void runFailed() override;

private:
    ExportParams *params = nullptr;
    // An append-mode run's file and its length before the run (-1: it was
    // not there), to take back what a run that did not finish added.
    QString appendedFile;
    qint64 appendedFrom = -1;
};

class ExportProgressDlg : public BulkProgressDlg
{
public:
    // The window flags are its own: a title bar without a close button.
    ExportProgressDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // Rows of the values.
    enum { File, Rows, Elapsed };
};

class ExporterDlg : public BulkDialog
{
    Q_OBJECT
    friend class Exporter;

public:
    ExporterDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // The ".exp" keys in file order.
    QList<transfersettings::Key> settingsKeys() const override;

private:
    void enableFor(bool userDefined, bool delimited, bool nrb) override;
    QWidget *filePage();
    QWidget *sourcePage();
    QWidget *delimitsPage();
    QWidget *handlingPage();

    // Source
    QRadioButton *appendRadio;
    QRadioButton *deleteRadio;
    QCheckBox *queueQueriesCheck;
    QLineEdit *maxRecordsEdit;
    // Date/Time, Delimits and Handling
    bulkui::TextOutput out;
    QLineEdit *maxErrorsEdit;
    QLineEdit *maxErrorsToLogEdit;
    QCheckBox *ignoreWarningsCheck;
    QCheckBox *leftJustifyCheck;
};
