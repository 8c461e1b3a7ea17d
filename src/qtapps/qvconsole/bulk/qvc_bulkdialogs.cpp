/*
 * Builds the settings dialogs and the progress window of the bulk transfers. A dialog's pages come
 * first, from the bulkui builders, which make widgets without parents, lay them out and hand the
 * pointers back through TextInput, TextOutput or out parameters. buildFrame() then puts the pages,
 * the log page and the buttons into the dialog and connects the signals, so what it connects must
 * be set by then. Edits and format clicks lead to validate(), and the key lists tie the same
 * widgets to the names their settings are stored under. The progress window reports presses to the
 * job by caption.
 */
#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/bulk/qvc_bulkjob.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_tableselectordlg.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

// ---------------------------------------------------------------- progress window

BulkProgressDlg::BulkProgressDlg(BulkJob *owner, QWidget *parent, const QString &title, const QStringList &captions,
                                 const QString &anotherCaption, const QString &abortCaption)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint), job(owner)
{
    setWindowTitle(title);
    setModal(false);
    setSizeGripEnabled(false);
    auto *grid = new QGridLayout(this);
    // The row number is the caption's index and is what setValue() expects later, so the order of
    // captions fixes which value goes where.
    for (int row = 0; row < captions.size(); ++row) {
        grid->addWidget(new QLabel(captions.at(row)), row, 0, Qt::AlignRight);
        auto *value = new QLabel;
        value->setObjectName(captions.at(row));
        value->setMinimumWidth(200);
        grid->addWidget(value, row, 1, Qt::AlignLeft);
        m_values.append(value);
    }
    auto *buttons = new QWidget;
    auto *buttonGrid = new QGridLayout(buttons);
    anotherButton = new QPushButton(anotherCaption);
    abortButton = new QPushButton(abortCaption);
    anotherButton->setEnabled(false);
    buttonGrid->addWidget(anotherButton, 0, 0, Qt::AlignRight);
    buttonGrid->addWidget(abortButton, 0, 1, Qt::AlignRight);
    grid->addWidget(buttons, int(captions.size()) + 1, 1, Qt::AlignRight);
    connect(abortButton, &QPushButton::clicked, this, &BulkProgressDlg::buttonClicked);
    connect(anotherButton, &QPushButton::clicked, this, &BulkProgressDlg::anotherClicked);
}

BulkProgressDlg::~BulkProgressDlg() = default;

// The button's meaning follows its caption: setButtonText() can change the text, and the job gets
// whatever it says at the click. A new caption therefore has to be one the job knows.
void BulkProgressDlg::buttonClicked()
{
    job->progressButtonClicked(abortButton->text());
}

void BulkProgressDlg::anotherClicked()
{
    job->progressButtonClicked(anotherButton->text());
}

// Besides the caption, this opens the other button when the job's run has finished or there is no
// job. The job's state has to be final before the call: made during the run, the call changes the
// text alone.
void BulkProgressDlg::setButtonText(const QString &caption)
{
    abortButton->setText(caption);
    if (!job || job->runFinished())
        anotherButton->setEnabled(true);
}

void BulkProgressDlg::setValue(int row, const QString &text)
{
    // value() yields null for a row outside the list, so a number without a caption is ignored.
    if (QLabel *label = m_values.value(row))
        label->setText(text);
}

// ---------------------------------------------------------------- transfer dialogs

BulkDialog::BulkDialog(BulkJob *job, QWidget *parent, Qt::WindowFlags flags, const Kind &kind)
    : QDialog(parent, flags), m_job(job), m_kind(kind)
{
}

BulkDialog::~BulkDialog() = default;

// Call it once, after the pages are built: tableButton, formatEdit and the radios are used here
// without a check. The log page is made here and comes last, behind the caller's pages.
void BulkDialog::buildFrame(int fileMinWidth, std::initializer_list<std::pair<QWidget *, const char *>> pages)
{
    QList<QPair<QWidget *, QString>> all;
    for (const auto &[page, name] : pages)
        all.append({page, QString::fromLatin1(name)});
    all.append({bulkui::newLogPage(&logFileRow, &logFileEdit, &logFileButton), QStringLiteral("Log")});
    tabs = bulkui::newDialogFrame(this, QString::fromLatin1(m_kind.title), fileMinWidth, &fileEdit, &fileButton, all,
                                  QString::fromLatin1(m_kind.runCaption), &loadSettingsButton, &saveSettingsButton,
                                  &runButton, &cancelButton);
    connect(fileButton, &QPushButton::clicked, this, &BulkDialog::fileClicked);
    connect(tableButton, &QPushButton::clicked, this, &BulkDialog::tableSelect);
    // This button may be null; dataFilePage() is what sets it.
    if (errorLogFileButton)
        connect(errorLogFileButton, &QPushButton::clicked, this, &BulkDialog::errorLogFileClicked);
    connect(logFileButton, &QPushButton::clicked, this, &BulkDialog::logFileClicked);
    connect(loadSettingsButton, &QPushButton::clicked, this, &BulkDialog::loadSettings);
    connect(saveSettingsButton, &QPushButton::clicked, this, &BulkDialog::saveSettings);
    // QDialog's own accept() just closes the dialog with Accepted. It is virtual, so an override
    // in a subclass is what the click reaches.
    connect(runButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // A name put in by a browse button counts as an edit too, since textChanged also fires for
    // setText().
    for (QLineEdit *field : {formatEdit, fileEdit, tableEdit})
        connect(field, &QLineEdit::textChanged, this, &BulkDialog::validate);
    // clicked is not emitted for setChecked(), so code that switches a radio has to call
    // validate() itself.
    for (QRadioButton *radio : {userDefinedRadio, delimitedRadio, nrbRadio, defaultCharsetRadio, chooseCharsetRadio})
        connect(radio, &QAbstractButton::clicked, this, &BulkDialog::validate);
}

QString BulkDialog::fileName() const
{
    return fileEdit->text();
}

QString BulkDialog::tableText() const
{
    return tableEdit->text();
}

// The two fixed formats win over the typed one: with Delimited checked the result is CSV even if
// the format field still holds a name. With User defined checked, an empty field gives an empty
// name, which readyToRun() refuses.
QByteArray BulkDialog::formatName() const
{
    if (delimitedRadio->isChecked())
        return "CSV";
    if (nrbRadio->isChecked())
        return "NRB";
    return formatEdit->text().toUtf8();
}

// Sets the states from what the widgets hold now and keeps nothing from the call before, so it can
// be repeated after any change. Fields beyond these few are left to enableFor().
void BulkDialog::validate()
{
    const bool userDefined = userDefinedRadio->isChecked();
    runButton->setEnabled(readyToRun());
    formatEdit->setEnabled(userDefined);
    enableFor(userDefined, delimitedRadio->isChecked(), nrbRadio->isChecked());
    logFileRow->setEnabled(true);
}

// Splits the page's widgets between the dialog, which needs the format, character set and error
// log ones for its own slots and keys, and in, which carries the rest to textInputKeys(). It has
// to run before buildFrame(), which connects the widgets stored here.
QWidget *BulkDialog::dataFilePage(const QString &writeErrorsText, bulkui::TextInput *in, QLineEdit **maxNrbRecordSize)
{
    bulkui::DataFilePage c;
    QWidget *page = bulkui::newDataFilePage(this, writeErrorsText, &c);
    userDefinedRadio = c.userDefined;
    formatEdit = c.format;
    delimitedRadio = c.delimited;
    nrbRadio = c.nrb;
    *maxNrbRecordSize = c.maxNrbRecordSize;
    defaultCharsetRadio = c.defaultCharset;
    chooseCharsetRadio = c.chooseCharset;
    charsetEdit = c.charset;
    in->errorsToStop = c.errorsToStop;
    in->errorsToLog = c.errorsToLog;
    in->ignoreWarnings = c.ignoreWarnings;
    in->errorLogFile = errorLogFileEdit = c.errorLogFile;
    errorLogFileButton = c.errorLogFileButton;
    in->writeErrors = c.writeErrors;
    return page;
}

// A file name and a table are needed in any case, a format name just for User defined. File
// "a.txt", table "t" and an empty format can run as Delimited but not as User defined.
bool BulkDialog::readyToRun() const
{
    return !fileEdit->text().isEmpty() && !tableEdit->text().isEmpty() &&
           (!userDefinedRadio->isChecked() || !formatEdit->text().isEmpty());
}

void BulkDialog::beforeSetting(const QString &, const QString &) {}

// The strings name the values in saved settings. Renaming one would leave settings saved under the
// old name without a widget.
QList<transfersettings::Key> BulkDialog::formatKeys() const
{
    return {{"FILENAME", fileEdit},
            {"FIXEDWIDTH", userDefinedRadio},
            {"FORMAT", formatEdit},
            {"DELIMITED", delimitedRadio},
            {"NRB", nrbRadio}};
}

QList<transfersettings::Key> BulkDialog::charsetKeys() const
{
    return {{"DEFAULTCHARSET", defaultCharsetRadio}, {"CHOOSECHARSET", chooseCharsetRadio}, {"CHARSET", charsetEdit}};
}

QString BulkDialog::nrbPatterns() const
{
    return QStringLiteral("(*.nrb)");
}

// This list and fileFilter() build on the same nrbPatterns(), because a file dialog preselects a
// filter by matching its whole text against the list.
QString BulkDialog::fileFilters() const
{
    return bulkui::dataFileFilters(nrbPatterns());
}

QString BulkDialog::fileFilter() const
{
    return bulkui::dataFileFilter(delimitedRadio->isChecked(), nrbRadio->isChecked(), nrbPatterns());
}

void BulkDialog::fileClicked()
{
    QString filter = fileFilter();
    const QString caption = QString::fromLatin1(m_kind.fileCaption);
    const QString start = bulkui::startDirectory(m_kind.directoryKey);
    const QString path = m_kind.writesFile ? QFileDialog::getSaveFileName(this, caption, start, fileFilters(), &filter)
                                           : QFileDialog::getOpenFileName(this, caption, start, fileFilters(), &filter);
    // A cancelled dialog returns an empty path; the field and the remembered directory then stay
    // as they were.
    if (path.isEmpty())
        return;
    fileEdit->setText(path);
    bulkui::rememberDirectory(m_kind.directoryKey, path);
}

void BulkDialog::tableSelect()
{
    bulkui::selectTable(this, m_kind.excludeViews, tableEdit);
}

void BulkDialog::errorLogFileClicked()
{
    const QString path = bulkui::chooseErrorLogFile(this, m_kind.directoryKey);
    if (!path.isEmpty())
        errorLogFileEdit->setText(path);
}

void BulkDialog::logFileClicked()
{
    const QString path = bulkui::chooseLogFile(this, m_kind.directoryKey, QString::fromLatin1(m_kind.fileCaption),
                                               m_kind.confirmLogOverwrite);
    if (!path.isEmpty())
        logFileEdit->setText(path);
}

void BulkDialog::updateLogFile()
{
    bulkui::appendToLogFile(logFileEdit->text(), m_job->runReport(), QString::fromLatin1(m_kind.logTab));
}

void BulkDialog::loadSettings()
{
    const bool chosen = transfersettings::load(this, m_kind.settings, settingsKeys(),
                                               [this](const QString &key, const QString &value) {
                                                   beforeSetting(key, value);
                                               });
    // Without it, the enabled states follow at the next edit or format
    // click, as for the user's own changes.
    if (chosen && m_kind.validateAfterLoad)
        validate();
}

void BulkDialog::saveSettings()
{
    transfersettings::save(this, m_kind.settings, settingsKeys());
}

// ---------------------------------------------------------------- settings dialogs

namespace bulkui {

QString notConnectedText()
{
    return QStringLiteral("Not connected to a server.");
}

// The label doubles as the object name, by which findChild() can reach the field, so a changed
// label changes the name too. The check boxes and radios below do the same with their text.
QLineEdit *newField(const QString &label, const QString &initial)
{
    auto *field = new QLineEdit(initial);
    field->setObjectName(label);
    return field;
}

QCheckBox *newCheck(const QString &text)
{
    auto *check = new QCheckBox(text);
    check->setObjectName(text);
    return check;
}

// The group makes its radios exclusive whatever widgets they end up in. None is checked here, so
// the first choice is the caller's to set.
QRadioButton *newRadio(const QString &text, QButtonGroup *group)
{
    auto *radio = new QRadioButton(text);
    radio->setObjectName(text);
    group->addButton(radio);
    return radio;
}

// Setting the layout makes the group the parent of the widgets in it, which were made without one;
// from then on they are deleted with the group.
QGroupBox *newGroup(const QString &title, QLayout *layout)
{
    auto *group = new QGroupBox(title);
    group->setLayout(layout);
    return group;
}

QWidget *newStackedPage(const QList<QGroupBox *> &groups, bool stretch)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    for (QGroupBox *group : groups)
        layout->addWidget(group);
    // The stretch takes the spare height so that the groups stay at the top; without it they share
    // that height among themselves.
    if (stretch)
        layout->addStretch();
    return page;
}

QHBoxLayout *newIndentedRow(const QString &label, QLineEdit *field)
{
    auto *row = new QHBoxLayout;
    row->addSpacing(6);
    row->addWidget(new QLabel(label));
    row->addWidget(field);
    return row;
}

QPushButton *newBrowseButton(const QString &label)
{
    auto *button = new QPushButton(QStringLiteral("..."));
    // The dots are the same on all of these buttons, so the name carries the label: "Log file:"
    // gives "Log file: ...".
    button->setObjectName(label + QStringLiteral(" ..."));
    button->setFixedSize(20, 20);
    // Return in a field is meant for the dialog's own button, not for the
    // chooser that happens to come next.
    button->setAutoDefault(false);
    return button;
}

// The leading stretch alone pushes the row to the right, 100 pixels short of the edge, so that
// rows with fields of equal width line up. With the trailing one both share the spare width and
// the row moves towards the middle.
QLineEdit *addRightRow(QBoxLayout *layout, const QString &label, const QString &initial, int width,
                       bool trailingStretch)
{
    auto *row = new QHBoxLayout;
    QLineEdit *field = newField(label, initial);
    field->setFixedWidth(width);
    row->addStretch();
    row->addWidget(new QLabel(label));
    row->addWidget(field);
    row->addSpacing(100);
    if (trailingStretch)
        row->addStretch();
    layout->addLayout(row);
    return field;
}

QHBoxLayout *newMaxRecordsRow(QObject *owner, QLineEdit **field)
{
    // -1 is both the lowest number accepted and the one for unlimited; the upper bound is the
    // largest 32-bit signed integer. The validator is made a child of owner, since a line edit
    // does not take ownership of it.
    auto *records = new QHBoxLayout;
    const QString label = QStringLiteral("Maximum number of records (-1=unlimited):");
    *field = newField(label, QStringLiteral("-1"));
    (*field)->setValidator(new QMyIntValidator(-1, 2147483647, owner));
    records->addWidget(new QLabel(label));
    records->addWidget(*field);
    records->addSpacing(100);
    return records;
}

// The new field and button come back through the pointers, which must not be null. The stretch of
// 1 gives the field the spare width, while a minWidth of 0 or less leaves its own minimum.
QHBoxLayout *newFileRow(const QString &label, QLineEdit **field, QPushButton **button, int minWidth)
{
    auto *row = new QHBoxLayout;
    *field = newField(label);
    if (minWidth > 0)
        (*field)->setMinimumWidth(minWidth);
    *button = newBrowseButton(label);
    row->addWidget(new QLabel(label));
    row->addWidget(*field, 1);
    row->addWidget(*button);
    return row;
}

// besideNrb may be null; otherwise its contents go to the right of the NRB radio and the box takes
// it over. owner gets the button group and has to outlive the radios for the group to keep them
// exclusive.
QVBoxLayout *newFormatBox(QObject *owner, QRadioButton **userDefined, QLineEdit **format, QRadioButton **delimited,
                          QRadioButton **nrb, QLayout *besideNrb)
{
    auto *formats = new QButtonGroup(owner);
    auto *box = new QVBoxLayout;
    box->setSpacing(3);
    *userDefined = newRadio(QStringLiteral("User defined"), formats);
    *format = newField(QStringLiteral("Format:"));
    (*format)->setMinimumWidth(64);
    *delimited = newRadio(QStringLiteral("Delimited"), formats);
    *nrb = newRadio(QStringLiteral("NRB"), formats);
    box->addWidget(*userDefined);
    box->addLayout(newIndentedRow(QStringLiteral("Format:"), *format));
    box->addWidget(*delimited);
    auto *nrbRow = new QHBoxLayout;
    nrbRow->addWidget(*nrb);
    if (besideNrb)
        nrbRow->addLayout(besideNrb);
    box->addLayout(nrbRow);
    box->addStretch();
    return box;
}

QVBoxLayout *newCharsetBox(QObject *owner, QRadioButton **byDefault, QRadioButton **choose, QLineEdit **charset)
{
    // These radios need a button group of their own; in one group with the format radios, choosing
    // a character set would clear the chosen format.
    auto *charsets = new QButtonGroup(owner);
    auto *box = new QVBoxLayout;
    box->setSpacing(3);
    *byDefault = newRadio(QStringLiteral("Default"), charsets);
    *choose = newRadio(QStringLiteral("Choose"), charsets);
    *charset = newField(QStringLiteral("Charset:"));
    (*charset)->setMinimumWidth(64);
    box->addWidget(*byDefault);
    box->addWidget(*choose);
    box->addLayout(newIndentedRow(QStringLiteral("Charset:"), *charset));
    return box;
}

QWidget *newDataFilePage(QObject *owner, const QString &writeErrorsText, DataFilePage *c)
{
    // The record size field is made first because its row has to be ready when newFormatBox()
    // places it beside the NRB radio. 32740 is both the starting value and the upper limit.
    c->maxNrbRecordSize = newField(QStringLiteral("Max NRB Record size:"), QStringLiteral("32740"));
    c->maxNrbRecordSize->setMinimumWidth(64);
    c->maxNrbRecordSize->setValidator(new QMyIntValidator(1, 32740, owner));
    auto *besideNrb = new QHBoxLayout;
    besideNrb->addStretch();
    besideNrb->addWidget(new QLabel(QStringLiteral("Max NRB Record size:")));
    besideNrb->addWidget(c->maxNrbRecordSize);
    besideNrb->addSpacing(100);
    QVBoxLayout *format = newFormatBox(owner, &c->userDefined, &c->format, &c->delimited, &c->nrb, besideNrb);
    QVBoxLayout *charset = newCharsetBox(owner, &c->defaultCharset, &c->chooseCharset, &c->charset);

    // By their labels, the starting values 1 and 0 mean that one error stops the run and that all
    // errors are logged.
    auto *errors = new QVBoxLayout;
    c->errorsToStop = addRightRow(errors, QStringLiteral("Errors required to stop:"), QStringLiteral("1"), 24);
    c->errorsToLog = addRightRow(errors, QStringLiteral("Errors required to log (0=all):"), QStringLiteral("0"), 24);
    c->ignoreWarnings = newCheck(QStringLiteral("Ignore Warnings"));
    errors->addWidget(c->ignoreWarnings);
    errors->addLayout(newFileRow(QStringLiteral("Error log file:"), &c->errorLogFile, &c->errorLogFileButton));
    c->writeErrors = newCheck(writeErrorsText);
    errors->addWidget(c->writeErrors);

    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(newGroup(QStringLiteral("Format"), format), 0, 0, Qt::AlignTop);
    grid->addWidget(newGroup(QStringLiteral("Character set"), charset), 1, 0, Qt::AlignTop);
    grid->addWidget(newGroup(QStringLiteral("Error handling"), errors), 2, 0, Qt::AlignTop);
    grid->setRowStretch(2, 1);
    return page;
}

void addDateTimeRows(QBoxLayout *layout, QLineEdit **date, QLineEdit **time, QLineEdit **timestamp)
{
    *date = addRightRow(layout, QStringLiteral("Date format:"), QString(), 100);
    *time = addRightRow(layout, QStringLiteral("Time format:"), QString(), 100);
    *timestamp = addRightRow(layout, QStringLiteral("Timestamp format:"), QString(), 100);
}

// The group keeps the two modes exclusive. Neither is checked on return, so both stay off until
// the caller sets a default.
void addModeRadios(QObject *owner, QBoxLayout *layout, const QString &appendText, const QString &deleteText,
                   QRadioButton **append, QRadioButton **remove)
{
    auto *modes = new QButtonGroup(owner);
    *append = newRadio(appendText, modes);
    *remove = newRadio(deleteText, modes);
    layout->addWidget(*append);
    layout->addWidget(*remove);
}

QGroupBox *newNullGroup(QLineEdit **defaultNull, QCheckBox **noNulls)
{
    auto *nulls = new QVBoxLayout;
    *defaultNull = addRightRow(nulls, QStringLiteral("Default null:"), QString(), 40);
    *noNulls = newCheck(QStringLiteral("Load no nulls"));
    nulls->addWidget(*noNulls);
    return newGroup(QStringLiteral("Null handling"), nulls);
}

QGroupBox *newNumberGroup(const QString &decimalLabel, QCheckBox **implied, QLineEdit **decimal,
                          QLineEdit **thousands, QLineEdit **currency)
{
    auto *numbers = new QVBoxLayout;
    *implied = newCheck(QStringLiteral("Implied decimal places"));
    numbers->addWidget(*implied);
    *decimal = addRightRow(numbers, decimalLabel, QStringLiteral("."), 24);
    *thousands = addRightRow(numbers, QStringLiteral("Thousands separator:"), QStringLiteral(","), 24);
    *currency = addRightRow(numbers, QStringLiteral("Currency symbol:"), QString(), 24);
    return newGroup(QStringLiteral("Number handling"), numbers);
}

// dates hands the layout back so that the caller can add rows to the group after the page exists.
// The group owns it by then, so the caller must not delete it.
QWidget *newConversionPage(TextInput *in, QVBoxLayout **dates)
{
    *dates = new QVBoxLayout;
    addDateTimeRows(*dates, &in->dateFormat, &in->timeFormat, &in->timestampFormat);
    auto *characters = new QVBoxLayout;
    in->codepoint = addRightRow(characters, QStringLiteral("Codepoint for unknown:"), QString(), 100);
    return newStackedPage({newGroup(QStringLiteral("Date / Time Conversion"), *dates),
                           newGroup(QStringLiteral("Character Conversion"), characters)},
                          false);
}

// start works like dates in newConversionPage(): rows the caller adds to it later appear in the
// starting position group.
QWidget *newSelectionPage(QObject *owner, TextInput *in, const QStringList &truncationTexts, const QString &recordsTitle,
                          QVBoxLayout **start)
{
    *start = new QVBoxLayout;
    in->startRecord = addRightRow(*start, QStringLiteral("Start record:"), QStringLiteral("1"), 24);
    auto *delimiting = new QVBoxLayout;
    in->delimiter = addRightRow(delimiting, QStringLiteral("Field delimiter:"), QStringLiteral(","), 24, true);
    in->naiveDelimiting = newCheck(QStringLiteral("Naive delimiting"));
    in->separatorTerminated = newCheck(QStringLiteral("Separator terminated rows"));
    delimiting->addWidget(in->naiveDelimiting);
    delimiting->addWidget(in->separatorTerminated);
    auto *truncation = new QVBoxLayout;
    // value() gives an empty text for a missing entry, so a list of two texts leaves the pad box
    // without a caption. The order is fixed: column, row, pad.
    in->truncateColumn = newCheck(truncationTexts.value(0));
    in->truncateRow = newCheck(truncationTexts.value(1));
    in->pad = newCheck(truncationTexts.value(2));
    for (QCheckBox *check : {in->truncateColumn, in->truncateRow, in->pad})
        truncation->addWidget(check);
    QHBoxLayout *records = newMaxRecordsRow(owner, &in->maxRecords);
    return newStackedPage({newGroup(QStringLiteral("Starting position"), *start),
                           newGroup(QStringLiteral("Delimiting"), delimiting),
                           newGroup(QStringLiteral("Truncation"), truncation), newGroup(recordsTitle, records)});
}

QWidget *newInputHandlingPage(TextInput *in, const QString &decimalLabel, QVBoxLayout **strings)
{
    *strings = new QVBoxLayout;
    in->zeroLength = newCheck(QStringLiteral("Zero length strings"));
    in->trimVarchars = newCheck(QStringLiteral("Trim Varchars"));
    (*strings)->addWidget(in->zeroLength);
    (*strings)->addWidget(in->trimVarchars);
    return newStackedPage({newNullGroup(&in->defaultNull, &in->noNulls),
                           newGroup(QStringLiteral("String handling"), *strings),
                           newNumberGroup(decimalLabel, &in->impliedDecimals, &in->decimal, &in->thousands,
                                          &in->currency)});
}

// The list is cut into four runs of 9, 11, 5 and 4 keys, so a caller can place keys of its own
// between them. A run other than 0, 1 or 2 gives the last part. The pointers are read at the call,
// so the pages have to exist first; updateStatistics and excludedColumns are filled by no builder
// here and are the caller's to set.
QList<transfersettings::Key> textInputKeys(const TextInput &in, int run)
{
    switch (run) {
    case 0:
        return {{"APPEND", in.append},         {"DELETE", in.remove},         {"UPDATESTATS", in.updateStatistics},
                {"TRUNCATECOLUMN", in.truncateColumn}, {"TRUNCATEROW", in.truncateRow}, {"PAD", in.pad},
                {"MAXRECORDS", in.maxRecords}, {"DEFAULTNULL", in.defaultNull}, {"STARTRECORD", in.startRecord}};
    case 1:
        return {{"MAXERRORS", in.errorsToStop},    {"MAXERRORSTOLOG", in.errorsToLog},
                {"ERRORLOGFILE", in.errorLogFile}, {"IGNOREWARN", in.ignoreWarnings},
                {"WRITEERRORSTOTABLE", in.writeErrors}, {"DELIMITER", in.delimiter},
                {"NAIVEDELIMITING", in.naiveDelimiting}, {"SEPARATORTERMINATED", in.separatorTerminated},
                {"NONULLS", in.noNulls},           {"ZEROLENGTHSTRINGS", in.zeroLength},
                {"TRIMVARCHARS", in.trimVarchars}};
    case 2:
        return {{"IMPLIEDDP", in.impliedDecimals}, {"DATEFORMAT", in.dateFormat}, {"TIMEFORMAT", in.timeFormat},
                {"TIMESTAMPFORMAT", in.timestampFormat}, {"CODEPOINTFORUNKNOWN", in.codepoint}};
    default:
        return {{"DECIMALS", in.decimal}, {"THOUSANDS", in.thousands}, {"CURRENCY", in.currency},
                {"EXCLUDEDCOLUMNS", in.excludedColumns}};
    }
}

// A leftJustify widget puts its key fourth, right after IMPLIEDDP, and makes 11 keys; null leaves
// it out and gives 10.
QList<transfersettings::Key> textOutputKeys(const TextOutput &out, QWidget *leftJustify)
{
    QList<transfersettings::Key> keys = {
        {"DEFAULTNULL", out.defaultNull}, {"DELIMITER", out.delimiter}, {"IMPLIEDDP", out.impliedDecimals}};
    if (leftJustify)
        keys.append({"LEFTJUSTIFY", leftJustify});
    return keys + QList<transfersettings::Key>{{"INCLUDECOLNAMES", out.includeColumnNames},
                                               {"TRIMCHARS", out.trimChars},
                                               {"TRIMVARCHARS", out.trimVarchars},
                                               {"OMITSTRINGQUOTES", out.omitQuotes},
                                               {"DATEFORMAT", out.dateFormat},
                                               {"TIMEFORMAT", out.timeFormat},
                                               {"TIMESTAMPFORMAT", out.timestampFormat}};
}

QWidget *newDateTimePage(TextOutput *out)
{
    auto *dates = new QVBoxLayout;
    dates->setSpacing(3);
    addDateTimeRows(dates, &out->dateFormat, &out->timeFormat, &out->timestampFormat);
    return newStackedPage({newGroup(QStringLiteral("Date / Time Conversion"), dates)});
}

QWidget *newDelimitsPage(TextOutput *out, const QList<QGroupBox *> &more)
{
    auto *delimiting = new QVBoxLayout;
    out->delimiter = addRightRow(delimiting, QStringLiteral("Field delimiter:"), QStringLiteral(","), 24);
    auto *columns = new QVBoxLayout;
    out->includeColumnNames = newCheck(QStringLiteral("Include column names"));
    columns->addWidget(out->includeColumnNames);
    return newStackedPage(QList<QGroupBox *>{newGroup(QStringLiteral("Delimiting"), delimiting),
                                             newGroup(QStringLiteral("Columns"), columns)} +
                          more);
}

// The caller's check boxes go under the implied decimals box inside the number group, while its
// groups go below the three made here. An empty list adds nothing.
QWidget *newHandlingPage(TextOutput *out, const QString &omitQuotesText, const QList<QCheckBox *> &moreNumbers,
                         const QList<QGroupBox *> &more)
{
    auto *nulls = new QVBoxLayout;
    out->defaultNull = addRightRow(nulls, QStringLiteral("Default null:"), QString(), 40);
    auto *strings = new QVBoxLayout;
    out->omitQuotes = newCheck(omitQuotesText);
    out->trimChars = newCheck(QStringLiteral("Trim Chars"));
    out->trimVarchars = newCheck(QStringLiteral("Trim Varchars"));
    for (QCheckBox *check : {out->omitQuotes, out->trimChars, out->trimVarchars})
        strings->addWidget(check);
    auto *numbers = new QVBoxLayout;
    out->impliedDecimals = newCheck(QStringLiteral("Implied decimal places"));
    numbers->addWidget(out->impliedDecimals);
    for (QCheckBox *check : moreNumbers)
        numbers->addWidget(check);
    return newStackedPage(QList<QGroupBox *>{newGroup(QStringLiteral("Null handling"), nulls),
                                             newGroup(QStringLiteral("String handling"), strings),
                                             newGroup(QStringLiteral("Number handling"), numbers)} +
                          more);
}

QWidget *newLogPage(QWidget **row, QLineEdit **field, QPushButton **button)
{
    // The row is a widget and not a bare layout, so that validate() can enable label, field and
    // button together.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    *row = new QWidget;
    QHBoxLayout *fields = newFileRow(QStringLiteral("Log file:"), field, button, 400);
    fields->setContentsMargins(0, 0, 0, 0);
    (*row)->setLayout(fields);
    layout->addWidget(*row);
    layout->addStretch();
    return page;
}

QTabWidget *newDialogFrame(QDialog *dialog, const QString &title, int fileMinWidth, QLineEdit **file,
                           QPushButton **fileButton, const QList<QPair<QWidget *, QString>> &pages,
                           const QString &runCaption, QPushButton **load, QPushButton **save, QPushButton **run,
                           QPushButton **cancel)
{
    dialog->setWindowTitle(title);
    // The dialog becomes the parent of what this layout holds, pages included, and deletes it all
    // with itself. The pointers handed back serve for connecting and reading, not for deleting.
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(newFileRow(QStringLiteral("Filename:"), file, fileButton, fileMinWidth));
    auto *tabs = new QTabWidget;
    // Every page's tab in sight: the dialog widens to them.
    tabs->tabBar()->setUsesScrollButtons(false);
    for (const QPair<QWidget *, QString> &page : pages)
        tabs->addTab(page.first, page.second);
    layout->addWidget(tabs);
    layout->addLayout(newButtonRow(runCaption, load, save, run, cancel));
    return tabs;
}

QHBoxLayout *newButtonRow(const QString &runCaption, QPushButton **load, QPushButton **save, QPushButton **run,
                          QPushButton **cancel)
{
    auto *row = new QHBoxLayout;
    *load = new QPushButton(QStringLiteral("Load Settings"));
    *save = new QPushButton(QStringLiteral("Save Settings"));
    *run = new QPushButton(runCaption);
    *cancel = new QPushButton(QStringLiteral("Cancel"));
    for (QPushButton *button : {*load, *save, *run, *cancel})
        button->setObjectName(button->text());
    // Return in a field runs the dialog's action, as its button would.
    for (QPushButton *button : {*load, *save, *cancel})
        button->setAutoDefault(false);
    (*run)->setDefault(true);
    row->addWidget(*load);
    row->addWidget(*save);
    row->addStretch();
    row->addWidget(*run);
    row->addWidget(*cancel);
    return row;
}

QString startDirectory(const char *key)
{
    // Falls back in steps: the key's own directory, then recentfiles/lastdirectory, then an empty
    // string, with which a Qt file dialog opens in the working directory.
    Configuration *configuration = appConfiguration();
    if (!configuration)
        return QString();
    QString directory = configuration->getString(key, QString());
    if (directory.isEmpty())
        directory = configuration->getString("recentfiles/lastdirectory", QString());
    return directory;
}

void rememberDirectory(const char *key, const QString &file)
{
    // "/data/in/t.csv" is kept as "/data/in", which the next startDirectory() with the same key
    // returns. Without a configuration nothing is kept.
    if (Configuration *configuration = appConfiguration())
        configuration->setString(key, QFileInfo(file).absolutePath());
}

QString dataFileFilters(const QString &nrbPatterns)
{
    // Two semicolons separate the filters of a Qt file dialog. nrbPatterns has to bring its own
    // parentheses, as "(*.nrb)" does.
    return QStringLiteral("Text files (*.txt);;Delimited files (*.csv);;NRB files ") + nrbPatterns +
           QStringLiteral(";;All files (*.*)");
}

QString dataFileFilter(bool delimited, bool nrb, const QString &nrbPatterns)
{
    // The results are spelled exactly like entries of dataFileFilters(), or the dialog would not
    // find the filter to preselect. Delimited goes before NRB if both are set; with neither, all
    // files are shown.
    return delimited ? QStringLiteral("Delimited files (*.csv)")
           : nrb     ? QStringLiteral("NRB files ") + nrbPatterns
                     : QStringLiteral("All files (*.*)");
}

// With confirmOverwrite false an existing file is accepted without a question; appendToLogFile()
// adds to such a file and keeps what it holds.
QString chooseLogFile(QWidget *dialog, const char *directoryKey, const QString &caption, bool confirmOverwrite)
{
    QString filter = QStringLiteral("Log files (*.log)");
    return QFileDialog::getSaveFileName(dialog, caption, startDirectory(directoryKey),
                                        QStringLiteral("Log files (*.log);;Text files (*.txt);;All files (*.*)"),
                                        &filter,
                                        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

QString chooseErrorLogFile(QWidget *dialog, const char *directoryKey)
{
    QString filter = QStringLiteral("Error files (*.err)");
    return QFileDialog::getOpenFileName(dialog, QStringLiteral("Error Log File"), startDirectory(directoryKey),
                                        QStringLiteral("Text files (*.txt);;Error files (*.err);;All files (*.*)"),
                                        &filter);
}

void selectTable(QDialog *dialog, bool excludeViews, QLineEdit *field)
{
    ShellServices *services = shellServices();
    // Missing shell services and a missing connection end the same way, with the warning, because
    // the selector needs a database's metadata.
    Database *database = services ? services->currentDatabase() : nullptr;
    if (!database) {
        QMessageBox::warning(dialog, dialog->windowTitle(), notConnectedText());
        return;
    }
    TableSelectorDlg selector(database->metadata(), excludeViews, dialog);
    if (selector.exec() == QDialog::Accepted)
        field->setText(selector.tableName());
}

void appendToLogFile(const QString &fileName, const QString &report, const QString &logTab)
{
    if (fileName.isEmpty())
        return;
    // The absolute path makes a failure message name the place actually tried, also when the field
    // holds a bare name like "run.log".
    QFile file(QFileInfo(fileName).absoluteFilePath());
    const QByteArray bytes = report.toUtf8();
    // The steps stop at the first failure. flush() is part of the test because write() may just
    // fill a buffer, and a full disk would then show up when the bytes leave it. Comparing the
    // sizes catches a write that took less than the whole report.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size() &&
                         file.flush();
    if (written)
        return;
    if (ShellServices *services = shellServices())
        services->addLogMessage(QStringLiteral("The run report could not be added to the log file '") +
                                    file.fileName() + QStringLiteral("': ") + file.errorString(),
                                logTab, true);
}

} // namespace bulkui
