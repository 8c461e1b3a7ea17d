// "Import Data": the import's settings on eight pages, the rules that keep
// each control available only while the choices use it, the choosers, the
// settings files and the log file.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/bulk/qvc_importer.h"

namespace {

const BulkDialog::Kind importKind = {
    "Import Data",
    "Import",
    "Import File",
    "options/qvimport/directory",
    "Import / Export",
    {
        "Import Settings (*.imp);;All files (*.*)",
        "Open Import Settings",
        "Save Import Settings",
        "# QVConsole Import Settings",
    },
    true,
    true,
    true,
};

} // namespace

ImporterDlg::ImporterDlg(Importer *importer, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(importer, parent, flags, importKind)
{
    buildFrame(400, {{filePage(), QStringLiteral("File")},
                     {tablePage(), QStringLiteral("Table")},
                     {conversionPage(), QStringLiteral("Conversion")},
                     {selectionPage(), QStringLiteral("Selection")},
                     {handlingPage(), QStringLiteral("Handling")},
                     {columnsPage(), QStringLiteral("Columns")},
                     {checkpointsPage(), QStringLiteral("Checkpoints")}});

    delimitedRadio->setChecked(true);
    appendRadio->setChecked(true);
    updateStatisticsCheck->setChecked(true);
    sampleRowsRadio->setChecked(true);
    defaultCharsetRadio->setChecked(true);
    defaultColumnNamesRadio->setChecked(true);

    connect(columnNameFileButton, &QPushButton::clicked, this, &ImporterDlg::file2Clicked);
    for (QAbstractButton *button :
         std::initializer_list<QAbstractButton *>{createTableCheck, sampleRowsRadio, sampleBytesRadio})
        connect(button, &QAbstractButton::clicked, this, &ImporterDlg::validate);
    connect(createTableCheck, &QAbstractButton::clicked, this, &ImporterDlg::updateSampleSizeState);
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             appendRadio, deleteRadio, defaultColumnNamesRadio, includeColumnNamesRadio, fileColumnNamesRadio,
             useCheckpointsCheck, restartCheckpointCheck})
        connect(button, &QAbstractButton::clicked, this, &ImporterDlg::validate);

    validate();
}

ImporterDlg::~ImporterDlg() = default;

// ---------------------------------------------------------------- pages

QWidget *ImporterDlg::filePage()
{
    bulkui::DataFilePage c;
    QWidget *page = bulkui::newDataFilePage(this, QStringLiteral("Write errors to OXA_IMPORT_ERRORS"), &c);
    userDefinedRadio = c.userDefined;
    formatEdit = c.format;
    delimitedRadio = c.delimited;
    nrbRadio = c.nrb;
    maxNrbRecordEdit = c.maxNrbRecordSize;
    defaultCharsetRadio = c.defaultCharset;
    chooseCharsetRadio = c.chooseCharset;
    charsetEdit = c.charset;
    maxErrorsEdit = c.errorsToStop;
    maxErrorsToLogEdit = c.errorsToLog;
    ignoreWarningsCheck = c.ignoreWarnings;
    errorLogFileEdit = c.errorLogFile;
    errorLogFileButton = c.errorLogFileButton;
    writeErrorsCheck = c.writeErrors;
    return page;
}

QWidget *ImporterDlg::tablePage()
{
    auto *target = new QVBoxLayout;
    target->setSpacing(3);
    auto *tableRow = bulkui::newFileRow(QStringLiteral("Table:"), &tableEdit, &tableButton);
    tableEdit->setMinimumWidth(100);
    target->addLayout(tableRow);
    createTableCheck = bulkui::newCheck(QStringLiteral("Create table"));
    target->addWidget(createTableCheck);
    // The sampling choice and the fate of existing rows are two choices.
    auto *samples = new QButtonGroup(this);
    sampleRowsRadio = bulkui::newRadio(QStringLiteral("Sample rows"), samples);
    sampleRowsEdit = bulkui::newField(QStringLiteral("Sample rows size"), QStringLiteral("1000"));
    sampleBytesRadio = bulkui::newRadio(QStringLiteral("Sample bytes"), samples);
    sampleBytesEdit = bulkui::newField(QStringLiteral("Sample bytes size"), QStringLiteral("1000"));
    auto *sampling = new QGridLayout;
    sampling->addWidget(sampleRowsRadio, 0, 0);
    sampling->addWidget(sampleRowsEdit, 0, 1);
    sampling->addWidget(sampleBytesRadio, 1, 0);
    sampling->addWidget(sampleBytesEdit, 1, 1);
    sampling->setColumnStretch(2, 1);
    target->addLayout(sampling);
    bulkui::addModeRadios(this, target, QStringLiteral("Append imported data"), QStringLiteral("Delete existing data"),
                          &appendRadio, &deleteRadio);
    updateStatisticsCheck = bulkui::newCheck(QStringLiteral("Update statistics"));
    target->addWidget(updateStatisticsCheck);

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(bulkui::newGroup(QStringLiteral("Target Table"), target), 0, Qt::AlignTop);
    return page;
}

QWidget *ImporterDlg::conversionPage()
{
    auto *dates = new QVBoxLayout;
    bulkui::addDateTimeRows(dates, &dateFormatEdit, &timeFormatEdit, &timestampFormatEdit);
    centuryCombo = new QComboBox;
    centuryCombo->setObjectName(QStringLiteral("Century:"));
    centuryCombo->addItems({QStringLiteral("1930 - 2029"), QStringLiteral("1900 - 1999"), QStringLiteral("2000 - 2099")});
    centuryCombo->setFixedWidth(100);
    auto *centuryRow = new QHBoxLayout;
    centuryRow->addStretch();
    centuryRow->addWidget(new QLabel(QStringLiteral("Century:")));
    centuryRow->addWidget(centuryCombo);
    centuryRow->addSpacing(100);
    dates->addLayout(centuryRow);

    auto *characters = new QVBoxLayout;
    codepointEdit = bulkui::addRightRow(characters, QStringLiteral("Codepoint for unknown:"), QString(), 100);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Date / Time Conversion"), dates),
                        bulkui::newGroup(QStringLiteral("Character Conversion"), characters)},
                       false);
}

QWidget *ImporterDlg::selectionPage()
{
    auto *start = new QVBoxLayout;
    startRecordEdit = bulkui::addRightRow(start, QStringLiteral("Start record:"), QStringLiteral("1"), 24);
    startByteEdit = bulkui::addRightRow(start, QStringLiteral("Start byte:"), QStringLiteral("0"), 24);
    startLineEdit = bulkui::addRightRow(start, QStringLiteral("Start line:"), QStringLiteral("0"), 24);

    auto *delimiting = new QVBoxLayout;
    delimiterEdit = bulkui::addRightRow(delimiting, QStringLiteral("Field delimiter:"), QStringLiteral(","), 24, true);
    naiveDelimitingCheck = bulkui::newCheck(QStringLiteral("Naive delimiting"));
    separatorTerminatedCheck = bulkui::newCheck(QStringLiteral("Separator terminated rows"));
    delimiting->addWidget(naiveDelimitingCheck);
    delimiting->addWidget(separatorTerminatedCheck);

    auto *truncation = new QVBoxLayout;
    truncateColumnCheck = bulkui::newCheck(QStringLiteral("Truncate column"));
    truncateRowCheck = bulkui::newCheck(QStringLiteral("Truncate row"));
    padCheck = bulkui::newCheck(QStringLiteral("Pad with nulls"));
    // The library refuses the option: the box keeps its settings key only.
    padCheck->setToolTip(QStringLiteral("Not supported by the import library"));
    for (QCheckBox *check : {truncateColumnCheck, truncateRowCheck, padCheck})
        truncation->addWidget(check);

    QHBoxLayout *records = bulkui::newMaxRecordsRow(this, &maxRecordsEdit);

    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Starting position"), start),
                        bulkui::newGroup(QStringLiteral("Delimiting"), delimiting),
                        bulkui::newGroup(QStringLiteral("Truncation"), truncation),
                        bulkui::newGroup(QStringLiteral("Records To Import"), records)});
}

QWidget *ImporterDlg::handlingPage()
{
    auto *strings = new QVBoxLayout;
    zeroLengthCheck = bulkui::newCheck(QStringLiteral("Zero length strings"));
    trimVarcharsCheck = bulkui::newCheck(QStringLiteral("Trim Varchars"));
    strings->addWidget(zeroLengthCheck);
    strings->addWidget(trimVarcharsCheck);
    varcharThresholdEdit = bulkui::addRightRow(strings, QStringLiteral("Varchar threshold"), QStringLiteral("0"), 24);

    return bulkui::newStackedPage(
        {bulkui::newNullGroup(&defaultNullEdit, &noNullsCheck),
         bulkui::newGroup(QStringLiteral("String handling"), strings),
         bulkui::newNumberGroup(QStringLiteral("Decimal:"), &impliedDecimalsCheck, &decimalEdit, &thousandsEdit,
                                &currencyEdit)});
}

QWidget *ImporterDlg::columnsPage()
{
    auto *names = new QButtonGroup(this);
    auto *columns = new QVBoxLayout;
    defaultColumnNamesRadio = bulkui::newRadio(QStringLiteral("Use default Column names"), names);
    includeColumnNamesRadio = bulkui::newRadio(QStringLiteral("Column names in first line of file"), names);
    fileColumnNamesRadio = bulkui::newRadio(QStringLiteral("Take column names from file"), names);
    for (QRadioButton *radio : {defaultColumnNamesRadio, includeColumnNamesRadio, fileColumnNamesRadio})
        columns->addWidget(radio);
    columns->addLayout(
        bulkui::newFileRow(QStringLiteral("Column Name File:"), &columnNameFileEdit, &columnNameFileButton));
    excludedColumnsEdit = bulkui::addRightRow(columns, QStringLiteral("Excluded Columns:"), QString(), 100);
    columnTypesEdit = bulkui::addRightRow(columns, QStringLiteral("Column Types:"), QString(), 100);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Column handling"), columns)});
}

QWidget *ImporterDlg::checkpointsPage()
{
    auto *checkpoints = new QVBoxLayout;
    useCheckpointsCheck = bulkui::newCheck(QStringLiteral("Use Checkpoints"));
    checkpoints->addWidget(useCheckpointsCheck);
    const QString nameLabel = QStringLiteral("Checkpoint name (in OXA_IMPORT_CHECKPOINT):");
    checkpointNameEdit = bulkui::newField(nameLabel);
    checkpointNameEdit->setFixedWidth(100);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(nameLabel));
    nameRow->addWidget(checkpointNameEdit);
    nameRow->addSpacing(100);
    checkpoints->addLayout(nameRow);
    restartCheckpointCheck = bulkui::newCheck(QStringLiteral("Restart Checkpoint"));
    checkpoints->addWidget(restartCheckpointCheck);
    checkpointFrequencyEdit =
        bulkui::addRightRow(checkpoints, QStringLiteral("Checkpoint Frequency:"), QStringLiteral("10000"), 100);
    checkpointFrequencyEdit->setValidator(new QMyIntValidator(1000, 2147483647, this));
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Checkpoint handling"), checkpoints)});
}

QList<transfersettings::Key> ImporterDlg::settingsKeys() const
{
    return {
        {"FILENAME", fileEdit},
        {"FIXEDWIDTH", userDefinedRadio},
        {"FORMAT", formatEdit},
        {"DELIMITED", delimitedRadio},
        {"NRB", nrbRadio},
        {"MAXNRBRECORDSIZE", maxNrbRecordEdit},
        {"DEFAULTCHARSET", defaultCharsetRadio},
        {"CHOOSECHARSET", chooseCharsetRadio},
        {"CHARSET", charsetEdit},
        {"TABLE", tableEdit},
        {"CREATETABLE", createTableCheck},
        {"CREATETABLESAMPLEROWS", sampleRowsRadio},
        {"CREATETABLEROWS", sampleRowsEdit},
        {"CREATETABLESAMPLEBYTES", sampleBytesRadio},
        {"CREATETABLEBYTES", sampleBytesEdit},
        {"APPEND", appendRadio},
        {"DELETE", deleteRadio},
        {"UPDATESTATS", updateStatisticsCheck},
        {"TRUNCATECOLUMN", truncateColumnCheck},
        {"TRUNCATEROW", truncateRowCheck},
        {"PAD", padCheck},
        {"MAXRECORDS", maxRecordsEdit},
        {"DEFAULTNULL", defaultNullEdit},
        {"STARTRECORD", startRecordEdit},
        {"STARTBYTE", startByteEdit},
        {"STARTLINE", startLineEdit},
        {"MAXERRORS", maxErrorsEdit},
        {"MAXERRORSTOLOG", maxErrorsToLogEdit},
        {"ERRORLOGFILE", errorLogFileEdit},
        {"IGNOREWARN", ignoreWarningsCheck},
        {"WRITEERRORSTOTABLE", writeErrorsCheck},
        {"DELIMITER", delimiterEdit},
        {"NAIVEDELIMITING", naiveDelimitingCheck},
        {"SEPARATORTERMINATED", separatorTerminatedCheck},
        {"NONULLS", noNullsCheck},
        {"ZEROLENGTHSTRINGS", zeroLengthCheck},
        {"TRIMVARCHARS", trimVarcharsCheck},
        {"VARCHARTHRESHOLD", varcharThresholdEdit},
        {"IMPLIEDDP", impliedDecimalsCheck},
        {"DATEFORMAT", dateFormatEdit},
        {"TIMEFORMAT", timeFormatEdit},
        {"TIMESTAMPFORMAT", timestampFormatEdit},
        {"CODEPOINTFORUNKNOWN", codepointEdit},
        {"CENTURY", centuryCombo},
        {"DECIMALS", decimalEdit},
        {"THOUSANDS", thousandsEdit},
        {"CURRENCY", currencyEdit},
        {"EXCLUDEDCOLUMNS", excludedColumnsEdit},
        {"DEFAULTCOLUMNNAMES", defaultColumnNamesRadio},
        {"INCLUDECOLUMNNAMES", includeColumnNamesRadio},
        {"FILECOLUMNNAMES", fileColumnNamesRadio},
        {"COLUMNNAMEFILE", columnNameFileEdit},
        {"COLUMNTYPES", columnTypesEdit},
        {"USECHECKPOINTS", useCheckpointsCheck},
        {"CHECKPOINTNAME", checkpointNameEdit},
        {"RESTARTCHECKPOINT", restartCheckpointCheck},
        {"CHECKPOINTFREQ", checkpointFrequencyEdit},
        {"LOGFILENAME", logFileEdit},
    };
}

// ---------------------------------------------------------------- slots

void ImporterDlg::validate()
{
    const bool userDefined = userDefinedRadio->isChecked();
    const bool delimited = delimitedRadio->isChecked();
    const bool nrb = nrbRadio->isChecked();
    const bool checkpoints = useCheckpointsCheck->isChecked();
    runButton->setEnabled(readyToRun());
    formatEdit->setEnabled(userDefined);
    createTableCheck->setEnabled(!userDefined);
    charsetEdit->setEnabled(chooseCharsetRadio->isChecked());
    updateSampleSizeState();
    maxNrbRecordEdit->setEnabled(nrb);
    for (QWidget *control : std::initializer_list<QWidget *>{
             dateFormatEdit, timeFormatEdit, timestampFormatEdit, centuryCombo, truncateColumnCheck, defaultNullEdit,
             startRecordEdit, startByteEdit, startLineEdit, maxErrorsEdit, maxErrorsToLogEdit, errorLogFileEdit,
             errorLogFileButton, ignoreWarningsCheck, writeErrorsCheck, noNullsCheck, trimVarcharsCheck,
             impliedDecimalsCheck, decimalEdit, thousandsEdit, currencyEdit, excludedColumnsEdit,
             defaultColumnNamesRadio, includeColumnNamesRadio, fileColumnNamesRadio, columnTypesEdit,
             useCheckpointsCheck})
        control->setEnabled(!nrb);
    for (QWidget *control : std::initializer_list<QWidget *>{truncateRowCheck, delimiterEdit, naiveDelimitingCheck,
                                                             separatorTerminatedCheck, zeroLengthCheck})
        control->setEnabled(delimited);
    padCheck->setEnabled(false);
    varcharThresholdEdit->setEnabled(delimited && createTableCheck->isChecked());
    const bool nameFile = !nrb && fileColumnNamesRadio->isChecked();
    columnNameFileEdit->setEnabled(nameFile);
    columnNameFileButton->setEnabled(nameFile);
    checkpointNameEdit->setEnabled(checkpoints);
    restartCheckpointCheck->setEnabled(checkpoints && !deleteRadio->isChecked() && !createTableCheck->isChecked());
    checkpointFrequencyEdit->setEnabled(checkpoints && !restartCheckpointCheck->isChecked());
    maxRecordsEdit->setEnabled(true);
    logFileRow->setEnabled(true);
}

void ImporterDlg::updateSampleSizeState()
{
    const bool sampling = createTableCheck->isEnabled() && createTableCheck->isChecked();
    sampleRowsRadio->setEnabled(sampling);
    sampleBytesRadio->setEnabled(sampling);
    sampleRowsEdit->setEnabled(sampling && sampleRowsRadio->isChecked());
    sampleBytesEdit->setEnabled(sampling && sampleBytesRadio->isChecked());
}

void ImporterDlg::fileClicked()
{
    QString filter = bulkui::dataFileFilter(delimitedRadio->isChecked(), nrbRadio->isChecked());
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Import File"),
                                                      bulkui::startDirectory(kind().directoryKey), bulkui::dataFileFilters(),
                                                      &filter);
    if (path.isEmpty())
        return;
    fileEdit->setText(path);
    bulkui::rememberDirectory(kind().directoryKey, path);
}

void ImporterDlg::file2Clicked()
{
    QString filter = QStringLiteral("Delimited files (*.csv)");
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Column Names File"), bulkui::startDirectory(kind().directoryKey),
        QStringLiteral("Text files (*.txt);;Delimited files (*.csv);;All files (*.*)"), &filter);
    if (!path.isEmpty())
        columnNameFileEdit->setText(path);
}

void ImporterDlg::beforeSetting(const QString &key, const QString &value)
{
    // "CREATETABLE" also starts both sample sizes afresh.
    if (key != QLatin1String("CREATETABLE"))
        return;
    sampleRowsEdit->setText(QStringLiteral("1000"));
    sampleBytesEdit->setText(QStringLiteral("1000"));
    if (value == QLatin1String("1"))
        sampleRowsRadio->setChecked(true);
}
