// The console's import job: the "Import Data" dialog, the job that turns it
// into an import of the import/export library on a worker thread, the
// progress window, and the whole-number field rule the bulk dialogs share.
#pragma once

#include <QIntValidator>
#include <QList>
#include <QPointer>

#include <atomic>
#include <cstdint>

#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

class ImporterDlg;
class ImportProgressDlg;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;
class BulkParams;
class QTabWidget;
struct ImportParams;

// A whole-number field that holds a number within its range after every
// keystroke: an edit that would leave anything else (an empty text, a lone
// sign, a number out of range) is refused. Text set by a program stays as
// set.
class QMyIntValidator : public QIntValidator
{
public:
    QMyIntValidator(int bottom, int top, QObject *parent);
    ~QMyIntValidator() override;

    State validate(QString &input, int &pos) const override;
};

class Importer;

using ImporterEvent = BulkJobEventOf<Importer>;

class Importer : public BulkJobOf<Importer, ImporterDlg, ImportProgressDlg>
{
    Q_OBJECT

public:
    // table: the object-tree item the import was asked for (a table fills
    // "Table:"), null from the main menu.
    Importer(QWidget *window, DataItem *table);
    ~Importer() override;


    // The library's file progress callback; user is the Importer.
    static int progressCallback(ImportParams *params, void *user, int64_t bytes, int64_t records, int64_t fileSize,
                                int32_t elapsedSeconds);

    // The last progress report (0 until the first; the file size -1 when
    // the library has none).
    std::atomic<qint64> lastBytes{0};
    std::atomic<qint64> lastRows{0};
    std::atomic<qint64> lastFileSize{0};
    std::atomic<int> lastElapsed{0};

    // The options of the accepted dialog, set on a new parameter block.
    bool readSettings() override;

protected:
    int jobEventType() const override { return ImporterEvent::eventType; }
    int runTransfer() override;
    void abortTransfer() override;
    void freeParams() override;
    void updateProgress() override;
    QString reportSuccess() const override;
    void takeResult() override;
    void composeFailureText() override;

private:
    // "Rows imported:", and the records read and refused when any were.
    QString recordCounts() const;
    // A created table's sample: rows, or bytes.
    void readSampleSize(BulkParams &params) const;

    ImportParams *params = nullptr;
    // What the ended run's result says: the rows the server took (-1 while
    // a run is under way, or when the library counts no rows), the records
    // read (-1 when not counted), the records refused, and the library's
    // messages about them.
    qint64 m_rowsTaken = -1;
    qint64 m_recordsRead = -1;
    qint64 m_refused = 0;
    QString m_rejects;
};

class ImportProgressDlg : public BulkProgressDlg
{
public:
    // The window flags are its own: a title bar without a close button.
    ImportProgressDlg(Importer *importer, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // Rows of the values.
    enum { File, FileSize, Bytes, Rows, Percent, Elapsed, Remaining };
};

class ImporterDlg : public BulkDialog
{
    Q_OBJECT
    friend class Importer;

public:
    ImporterDlg(Importer *importer, QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());

    // The ".imp" keys in file order.
    QList<transfersettings::Key> settingsKeys() const override;

private slots:
    void file2Clicked();
    void updateSampleSizeState();

private:
    void enableFor(bool userDefined, bool delimited, bool nrb) override;
    void beforeSetting(const QString &key, const QString &value) override;
    QWidget *filePage();
    QWidget *tablePage();
    QWidget *conversionPage();
    QWidget *selectionPage();
    QWidget *handlingPage();
    QWidget *columnsPage();
    QWidget *checkpointsPage();

    // What the load dialog has too.
    bulkui::TextInput in;
    // File
    QLineEdit *maxNrbRecordEdit;
    // Table
    QCheckBox *createTableCheck;
    QRadioButton *sampleRowsRadio;
    QLineEdit *sampleRowsEdit;
    QRadioButton *sampleBytesRadio;
    QLineEdit *sampleBytesEdit;
    // Conversion
    QComboBox *centuryCombo;
    // Selection
    QLineEdit *startByteEdit;
    QLineEdit *startLineEdit;
    // Handling
    QLineEdit *varcharThresholdEdit;
    // Columns
    QRadioButton *defaultColumnNamesRadio;
    QRadioButton *includeColumnNamesRadio;
    QRadioButton *fileColumnNamesRadio;
    QLineEdit *columnNameFileEdit;
    QPushButton *columnNameFileButton;
    QLineEdit *columnTypesEdit;
    // Checkpoints
    QCheckBox *useCheckpointsCheck;
    QLineEdit *checkpointNameEdit;
    QCheckBox *restartCheckpointCheck;
    QLineEdit *checkpointFrequencyEdit;
};
