// The parts the console's transfer dialogs share: the progress window of a
// running job, and the rows, choosers, table selection and log file of the
// settings dialogs. Every control carries its visible text (a field the
// text of its label) as its object name, the name by which the jobs, the
// settings files and the tests know it.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

class BulkJob;
class QBoxLayout;
namespace bulkui {
struct TextInput;
}
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLayout;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class QLineEdit;
class QPushButton;

// A job's small non-modal progress window: a caption and a value a row,
// then "Another ..." (disabled until a run has ended) and the abort button,
// whose caption is the state the job acts on ("Abort ...", "Aborted",
// "Ok"). It has no close button; the job fills the values, and each
// button hands its caption to the job.
class BulkProgressDlg : public QDialog
{
    Q_OBJECT

public:
    ~BulkProgressDlg() override;

    // The abort button's caption. "Another ..." is enabled from the moment
    // the job has no run under way, and stays so.
    void setButtonText(const QString &caption);
    void setValue(int row, const QString &text);
    QLabel *valueLabel(int row) const { return m_values.value(row); }

protected:
    BulkProgressDlg(BulkJob *job, QWidget *parent, const QString &title, const QStringList &captions,
                    const QString &anotherCaption, const QString &abortCaption);

    BulkJob *job;
    QPushButton *abortButton;
    QPushButton *anotherButton;

private slots:
    void buttonClicked();
    void anotherClicked();

private:
    QList<QLabel *> m_values;
};

// What the four transfer dialogs share: the frame (the "Filename:" row, the
// pages, the "Log" page and the button row), the format and character-set
// choices every one of them offers, the table chooser, the log and error
// log files, and the settings files. Each dialog adds its pages, its
// enabled-state rule and its data file chooser.
class BulkDialog : public QDialog
{
    Q_OBJECT

public:
    // What tells one transfer dialog from another.
    struct Kind
    {
        const char *title;        // "Load Data"
        const char *runCaption;   // "Load"
        const char *fileCaption;  // the choosers' caption: "Load File"
        const char *directoryKey; // where the choosers start
        const char *logTab;       // where a log file that cannot be written is told
        transfersettings::Texts settings;
        bool confirmLogOverwrite;
        bool excludeViews;      // the table selector offers tables only
        bool validateAfterLoad; // a settings file sets the enabled states at once
        bool writesFile;        // the data file chooser asks for a file to write
    };

    ~BulkDialog() override;

    BulkJob *job() const { return m_job; }
    QTabWidget *tabWidget() const { return tabs; }
    // "Filename:" and the table (or query) as typed.
    QString fileName() const;
    QString tableText() const;
    // The format the import/export library is given: "CSV", "NRB" or the
    // user-defined format's name.
    QByteArray formatName() const;
    // The keys of the dialog's settings file, in file order.
    virtual QList<transfersettings::Key> settingsKeys() const = 0;

protected:
    BulkDialog(BulkJob *job, QWidget *parent, Qt::WindowFlags flags, const Kind &kind);

    // Builds the frame round the pages (the "Log" page last) and connects
    // the shared controls; the file field at least fileMinWidth wide.
    void buildFrame(int fileMinWidth, std::initializer_list<std::pair<QWidget *, const char *>> pages);
    // The run button's rule: a file, a table and, for a user-defined format,
    // the format's name.
    bool readyToRun() const;
    // A settings-file line, before its control is set.
    virtual void beforeSetting(const QString &key, const QString &value);
    // The "File" page of the import and load dialogs (newDataFilePage),
    // its controls taken into the dialog's and the text input's.
    QWidget *dataFilePage(const QString &writeErrorsText, bulkui::TextInput *in, QLineEdit **maxNrbRecordSize);
    // The rule of the enabled states beyond the run button and the format
    // name, by the format chosen.
    virtual void enableFor(bool userDefined, bool delimited, bool nrb) = 0;
    // The data file chooser's filters and the one it preselects for the
    // format chosen: by default the data files', the NRB entry listing the
    // patterns given.
    virtual QString fileFilters() const;
    virtual QString fileFilter() const;
    virtual QString nrbPatterns() const;
    // The keys of the shared controls: "FILENAME" to "NRB", and
    // "DEFAULTCHARSET" to "CHARSET".
    QList<transfersettings::Key> formatKeys() const;
    QList<transfersettings::Key> charsetKeys() const;
    const Kind &kind() const { return m_kind; }

    QTabWidget *tabs = nullptr;
    QLineEdit *fileEdit = nullptr;
    QPushButton *fileButton = nullptr;
    QLineEdit *tableEdit = nullptr;
    QPushButton *tableButton = nullptr;
    QRadioButton *userDefinedRadio = nullptr;
    QLineEdit *formatEdit = nullptr;
    QRadioButton *delimitedRadio = nullptr;
    QRadioButton *nrbRadio = nullptr;
    QRadioButton *defaultCharsetRadio = nullptr;
    QRadioButton *chooseCharsetRadio = nullptr;
    QLineEdit *charsetEdit = nullptr;
    // "Error log file:" with its "...", on the dialogs that have one.
    QLineEdit *errorLogFileEdit = nullptr;
    QPushButton *errorLogFileButton = nullptr;
    QWidget *logFileRow = nullptr;
    QLineEdit *logFileEdit = nullptr;
    QPushButton *logFileButton = nullptr;
    QPushButton *loadSettingsButton = nullptr;
    QPushButton *saveSettingsButton = nullptr;
    QPushButton *runButton = nullptr;
    QPushButton *cancelButton = nullptr;

protected slots:
    // The one place that sets the enabled states.
    void validate();
    void fileClicked();
    void tableSelect();
    void errorLogFileClicked();
    void logFileClicked();
    void loadSettings();
    void saveSettings();

public slots:
    // Appends the job's run report to "Log file:".
    void updateLogFile();

private:
    BulkJob *m_job;
    Kind m_kind;
};

namespace bulkui {

// The box and the "..." of a table field without a connection.
QString notConnectedText();

// A line edit named after its label.
QLineEdit *newField(const QString &label, const QString &initial = QString());
QCheckBox *newCheck(const QString &text);
QRadioButton *newRadio(const QString &text, QButtonGroup *group);
QGroupBox *newGroup(const QString &title, QLayout *layout);
// A page of group boxes stacked from the top, with a stretch below them
// when asked.
QWidget *newStackedPage(const QList<QGroupBox *> &groups, bool stretch = true);
// A row indented by 6 pixels: the label and its field.
QHBoxLayout *newIndentedRow(const QString &label, QLineEdit *field);
// A "..." button of 20 by 20 pixels named after the field it serves.
QPushButton *newBrowseButton(const QString &label);
// Appends a row: a stretch, the label and the field, a 100-pixel space
// (and a further stretch when asked).
QLineEdit *addRightRow(QBoxLayout *layout, const QString &label, const QString &initial, int width,
                       bool trailingStretch = false);
// "Maximum number of records (-1=unlimited):" and its field (-1 and up).
QHBoxLayout *newMaxRecordsRow(QObject *owner, QLineEdit **field);
// A row of a label, its field taking the spare width (at least minWidth
// pixels) and its "..." button.
QHBoxLayout *newFileRow(const QString &label, QLineEdit **field, QPushButton **button, int minWidth = 0);
// The "Format" group's rows: "User defined" with "Format:" below it,
// "Delimited", and "NRB" followed on its row by what the caller gives.
QVBoxLayout *newFormatBox(QObject *owner, QRadioButton **userDefined, QLineEdit **format, QRadioButton **delimited,
                          QRadioButton **nrb, QLayout *besideNrb = nullptr);
// The "Character set" group's rows: "Default", "Choose" and "Charset:".
QVBoxLayout *newCharsetBox(QObject *owner, QRadioButton **byDefault, QRadioButton **choose, QLineEdit **charset);
// The "File" page of the import and load dialogs: the "Format" group
// ("Max NRB Record size:" beside "NRB"), "Character set" and "Error
// handling", whose last check box says writeErrorsText.
struct DataFilePage
{
    QRadioButton *userDefined;
    QLineEdit *format;
    QRadioButton *delimited;
    QRadioButton *nrb;
    QLineEdit *maxNrbRecordSize;
    QRadioButton *defaultCharset;
    QRadioButton *chooseCharset;
    QLineEdit *charset;
    QLineEdit *errorsToStop;
    QLineEdit *errorsToLog;
    QCheckBox *ignoreWarnings;
    QLineEdit *errorLogFile;
    QPushButton *errorLogFileButton;
    QCheckBox *writeErrors;
};
QWidget *newDataFilePage(QObject *owner, const QString &writeErrorsText, DataFilePage *controls);
// "Date format:", "Time format:" and "Timestamp format:" as rows of the
// layout.
void addDateTimeRows(QBoxLayout *layout, QLineEdit **date, QLineEdit **time, QLineEdit **timestamp);
// The two radio buttons of what becomes of the existing data, as one
// group of the owner, added to the layout.
void addModeRadios(QObject *owner, QBoxLayout *layout, const QString &appendText, const QString &deleteText,
                   QRadioButton **append, QRadioButton **remove);
// The "Null handling" and "Number handling" groups of the import and load
// dialogs' "Handling" page.
QGroupBox *newNullGroup(QLineEdit **defaultNull, QCheckBox **noNulls);
QGroupBox *newNumberGroup(const QString &decimalLabel, QCheckBox **implied, QLineEdit **decimal,
                          QLineEdit **thousands, QLineEdit **currency);
// The text-input choices the import and load dialogs share, and their
// pages: "Conversion" (more date rows may follow in *dates); "Selection"
// with "Starting position" (more rows may follow in *start), "Delimiting",
// "Truncation" (its three boxes saying truncationTexts) and the records;
// "Handling" with "Null handling", "String handling" (more may follow in
// *strings) and "Number handling".
struct TextInput
{
    QRadioButton *append;
    QRadioButton *remove;
    QCheckBox *updateStatistics;
    QLineEdit *startRecord;
    QLineEdit *delimiter;
    QCheckBox *naiveDelimiting;
    QCheckBox *separatorTerminated;
    QCheckBox *truncateColumn;
    QCheckBox *truncateRow;
    QCheckBox *pad;
    QLineEdit *maxRecords;
    QLineEdit *defaultNull;
    QCheckBox *noNulls;
    QCheckBox *zeroLength;
    QCheckBox *trimVarchars;
    QCheckBox *impliedDecimals;
    QLineEdit *decimal;
    QLineEdit *thousands;
    QLineEdit *currency;
    QLineEdit *dateFormat;
    QLineEdit *timeFormat;
    QLineEdit *timestampFormat;
    QLineEdit *codepoint;
    QLineEdit *excludedColumns;
    // On the "File" page.
    QLineEdit *errorsToStop;
    QLineEdit *errorsToLog;
    QLineEdit *errorLogFile;
    QCheckBox *ignoreWarnings;
    QCheckBox *writeErrors;
};
QWidget *newConversionPage(TextInput *in, QVBoxLayout **dates);
QWidget *newSelectionPage(QObject *owner, TextInput *in, const QStringList &truncationTexts, const QString &recordsTitle,
                          QVBoxLayout **start);
QWidget *newInputHandlingPage(TextInput *in, const QString &decimalLabel, QVBoxLayout **strings);
// Runs of the import and load settings files' keys, in file order: 0 from
// "APPEND" to "STARTRECORD", 1 from "MAXERRORS" to "TRIMVARCHARS", 2 from
// "IMPLIEDDP" to "CODEPOINTFORUNKNOWN", 3 from "DECIMALS" to
// "EXCLUDEDCOLUMNS".
QList<transfersettings::Key> textInputKeys(const TextInput &in, int run);
// The text-output choices the export and unload dialogs share, and their
// pages: "Date/Time"; "Delimits" with "Delimiting" and "Columns", then the
// groups given; "Handling" with "Null handling", "String handling" (its
// first box saying omitQuotesText), "Number handling" (the boxes given
// after "Implied decimal places"), then the groups given.
struct TextOutput
{
    QLineEdit *dateFormat;
    QLineEdit *timeFormat;
    QLineEdit *timestampFormat;
    QLineEdit *delimiter;
    QCheckBox *includeColumnNames;
    QLineEdit *defaultNull;
    QCheckBox *omitQuotes;
    QCheckBox *trimChars;
    QCheckBox *trimVarchars;
    QCheckBox *impliedDecimals;
};
QWidget *newDateTimePage(TextOutput *out);
QWidget *newDelimitsPage(TextOutput *out, const QList<QGroupBox *> &more);
QWidget *newHandlingPage(TextOutput *out, const QString &omitQuotesText, const QList<QCheckBox *> &moreNumbers,
                         const QList<QGroupBox *> &more);
// The keys of the export and unload files from "DEFAULTNULL" to
// "TIMESTAMPFORMAT", "LEFTJUSTIFY" after "IMPLIEDDP" when it is given.
QList<transfersettings::Key> textOutputKeys(const TextOutput &out, QWidget *leftJustify);
// The "Log" page: a row of "Log file:", its field and its "...".
QWidget *newLogPage(QWidget **row, QLineEdit **field, QPushButton **button);
// A transfer dialog's frame: its title, the "Filename:" row (the field at
// least fileMinWidth wide), the pages as tabs, every tab in sight, and the
// button row of newButtonRow. The tab widget.
QTabWidget *newDialogFrame(QDialog *dialog, const QString &title, int fileMinWidth, QLineEdit **file,
                           QPushButton **fileButton, const QList<QPair<QWidget *, QString>> &pages,
                           const QString &runCaption, QPushButton **load, QPushButton **save, QPushButton **run,
                           QPushButton **cancel);
// "Load Settings", "Save Settings", a stretch, the run button and "Cancel".
QHBoxLayout *newButtonRow(const QString &runCaption, QPushButton **load, QPushButton **save, QPushButton **run,
                          QPushButton **cancel);

// The start folder of a file chooser: the setting named, else the
// console's last folder.
QString startDirectory(const char *key);
// Keeps the folder of a chosen file under the setting named.
void rememberDirectory(const char *key, const QString &file);
// The data file choosers' filters, and the one preselected for a format;
// the NRB entry lists the patterns given.
QString dataFileFilters(const QString &nrbPatterns = QStringLiteral("(*.nrb)"));
QString dataFileFilter(bool delimited, bool nrb, const QString &nrbPatterns = QStringLiteral("(*.nrb)"));
// The log file chooser, starting where the data file chooser does: the
// chosen name, empty when cancelled.
QString chooseLogFile(QWidget *dialog, const char *directoryKey, const QString &caption, bool confirmOverwrite);
// "..." beside "Error log file:": the chosen name, empty when cancelled.
QString chooseErrorLogFile(QWidget *dialog, const char *directoryKey);
// "..." beside a table field: the "Select Table" window on the current
// connection's object tree; an accepted choice goes into the field.
void selectTable(QDialog *dialog, bool excludeViews, QLineEdit *field);

// Appends a run report to the log file named (relative names from the
// current folder); a file that cannot be written gets a line naming it in
// the job's log tab instead.
void appendToLogFile(const QString &fileName, const QString &report,
                     const QString &logTab = QStringLiteral("Import / Export"));

} // namespace bulkui
