// "Load Data": the load's settings on seven pages, the rules that keep each
// control available only while the format uses it, the choosers, the
// settings files and the log file.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"

namespace {

const BulkDialog::Kind loaderKind = {
    "Load Data",
    "Load",
    "Load File",
    "options/qvloader/directory",
    "Load / Unload",
    {
        "Loader Settings (*.ldr);;All files (*.*)",
        "Open Load Settings",
        "Save Load Settings",
        "# QVConsole Loader Settings",
    },
    false,
    true,
    true,
};

} // namespace

LoaderDlg::LoaderDlg(Loader *loader, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(loader, parent, flags, loaderKind)
{
    buildFrame(400, {{filePage(), QStringLiteral("File")},
                     {tablePage(), QStringLiteral("Table")},
                     {conversionPage(), QStringLiteral("Conversion")},
                     {selectionPage(), QStringLiteral("Selection")},
                     {handlingPage(), QStringLiteral("Handling")},
                     {columnsPage(), QStringLiteral("Columns")}});
    delimitedRadio->setChecked(true);
    defaultCharsetRadio->setChecked(true);
    appendRadio->setChecked(true);
    logFileRow->setEnabled(false);
    validate();
}

LoaderDlg::~LoaderDlg() = default;

// ---------------------------------------------------------------- pages

QWidget *LoaderDlg::filePage()
{
    bulkui::DataFilePage c;
    QWidget *page = bulkui::newDataFilePage(this, QStringLiteral("Write errors to OXA_LOAD_ERRORS"), &c);
    userDefinedRadio = c.userDefined;
    formatEdit = c.format;
    delimitedRadio = c.delimited;
    nrbRadio = c.nrb;
    maxNrbRecordSizeEdit = c.maxNrbRecordSize;
    defaultCharsetRadio = c.defaultCharset;
    chooseCharsetRadio = c.chooseCharset;
    charsetEdit = c.charset;
    charsetEdit->setText(QStringLiteral("ASCII"));
    errorsToStopEdit = c.errorsToStop;
    errorsToLogEdit = c.errorsToLog;
    ignoreWarningsCheck = c.ignoreWarnings;
    errorLogFileEdit = c.errorLogFile;
    errorLogFileButton = c.errorLogFileButton;
    writeErrorsToTableCheck = c.writeErrors;
    // The loader library has nothing for these: kept for the settings
    // files only.
    for (QWidget *unused : std::initializer_list<QWidget *>{ignoreWarningsCheck, writeErrorsToTableCheck})
        unused->setToolTip(QStringLiteral("Not supported by the loader"));
    maxNrbRecordSizeEdit->setToolTip(QStringLiteral("Not supported by the loader"));
    return page;
}

QWidget *LoaderDlg::tablePage()
{
    auto *target = new QVBoxLayout;
    target->setSpacing(3);
    target->addLayout(bulkui::newFileRow(QStringLiteral("Table:"), &tableEdit, &tableButton));
    tableEdit->setMinimumWidth(100);
    bulkui::addModeRadios(this, target, QStringLiteral("Append loaded data"), QStringLiteral("Delete existing data"),
                          &appendRadio, &deleteRadio);
    updateStatisticsCheck = bulkui::newCheck(QStringLiteral("Update statistics"));
    target->addWidget(updateStatisticsCheck);
    // The group at the top, the page's spare height below it.
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Target Table"), target)});
}

QWidget *LoaderDlg::conversionPage()
{
    auto *dates = new QVBoxLayout;
    bulkui::addDateTimeRows(dates, &dateFormatEdit, &timeFormatEdit, &timestampFormatEdit);
    auto *characters = new QVBoxLayout;
    codepointForUnknownEdit = bulkui::addRightRow(characters, QStringLiteral("Codepoint for unknown:"), QString(), 100);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Date / Time Conversion"), dates),
                                   bulkui::newGroup(QStringLiteral("Character Conversion"), characters)},
                                  false);
}

QWidget *LoaderDlg::selectionPage()
{
    auto *start = new QVBoxLayout;
    startRecordEdit = bulkui::addRightRow(start, QStringLiteral("Start record:"), QStringLiteral("1"), 24);

    auto *delimiting = new QVBoxLayout;
    delimiterEdit = bulkui::addRightRow(delimiting, QStringLiteral("Field delimiter:"), QStringLiteral(","), 24, true);
    naiveDelimitingCheck = bulkui::newCheck(QStringLiteral("Naive delimiting"));
    separatorTerminatedCheck = bulkui::newCheck(QStringLiteral("Separator terminated rows"));
    delimiting->addWidget(naiveDelimitingCheck);
    delimiting->addWidget(separatorTerminatedCheck);

    auto *truncation = new QVBoxLayout;
    truncateColumnCheck = bulkui::newCheck(QStringLiteral("Truncate column strings which are too long"));
    truncateRowCheck = bulkui::newCheck(QStringLiteral("Truncate row (ignore extra fields)"));
    padWithNullsCheck = bulkui::newCheck(QStringLiteral("Pad with nulls (if not enough fields)"));
    for (QCheckBox *check : {truncateColumnCheck, truncateRowCheck, padWithNullsCheck})
        truncation->addWidget(check);

    QHBoxLayout *records = bulkui::newMaxRecordsRow(this, &maxRecordsEdit);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Starting position"), start),
                                   bulkui::newGroup(QStringLiteral("Delimiting"), delimiting),
                                   bulkui::newGroup(QStringLiteral("Truncation"), truncation),
                                   bulkui::newGroup(QStringLiteral("Records To Load"), records)});
}

QWidget *LoaderDlg::handlingPage()
{
    auto *strings = new QVBoxLayout;
    zeroLengthStringsCheck = bulkui::newCheck(QStringLiteral("Zero length strings"));
    trimVarcharsCheck = bulkui::newCheck(QStringLiteral("Trim Varchars"));
    preserveLeadingSpacesCheck = bulkui::newCheck(QStringLiteral("Preserve leading spaces"));
    for (QCheckBox *check : {zeroLengthStringsCheck, trimVarcharsCheck, preserveLeadingSpacesCheck})
        strings->addWidget(check);
    quoteCharEdit = bulkui::addRightRow(strings, QStringLiteral("Quote Character"), QStringLiteral("\""), 24);

    return bulkui::newStackedPage({bulkui::newNullGroup(&defaultNullEdit, &noNullsCheck),
                                   bulkui::newGroup(QStringLiteral("String handling"), strings),
                                   bulkui::newNumberGroup(QStringLiteral("Decimal point:"), &impliedDecimalPlacesCheck,
                                                          &decimalPointEdit, &thousandsSeparatorEdit,
                                                          &currencySymbolEdit)});
}

QWidget *LoaderDlg::columnsPage()
{
    auto *columns = new QVBoxLayout;
    excludedColumnsEdit = bulkui::addRightRow(columns, QStringLiteral("Excluded Columns:"), QString(), 100);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Column handling"), columns)});
}

QList<transfersettings::Key> LoaderDlg::settingsKeys() const
{
    return {
        {"FILENAME", fileEdit},
        {"FIXEDWIDTH", userDefinedRadio},
        {"FORMAT", formatEdit},
        {"DELIMITED", delimitedRadio},
        {"NRB", nrbRadio},
        {"MAXNRBRECORDSIZE", maxNrbRecordSizeEdit},
        {"DEFAULTCHARSET", defaultCharsetRadio},
        {"CHOOSECHARSET", chooseCharsetRadio},
        {"CHARSET", charsetEdit},
        {"TABLE", tableEdit},
        {"APPEND", appendRadio},
        {"DELETE", deleteRadio},
        {"UPDATESTATS", updateStatisticsCheck},
        {"TRUNCATECOLUMN", truncateColumnCheck},
        {"TRUNCATEROW", truncateRowCheck},
        {"PAD", padWithNullsCheck},
        {"MAXRECORDS", maxRecordsEdit},
        {"DEFAULTNULL", defaultNullEdit},
        {"STARTRECORD", startRecordEdit},
        {"MAXERRORS", errorsToStopEdit},
        {"MAXERRORSTOLOG", errorsToLogEdit},
        {"ERRORLOGFILE", errorLogFileEdit},
        {"IGNOREWARN", ignoreWarningsCheck},
        {"WRITEERRORSTOTABLE", writeErrorsToTableCheck},
        {"DELIMITER", delimiterEdit},
        {"NAIVEDELIMITING", naiveDelimitingCheck},
        {"SEPARATORTERMINATED", separatorTerminatedCheck},
        {"NONULLS", noNullsCheck},
        {"ZEROLENGTHSTRINGS", zeroLengthStringsCheck},
        {"TRIMVARCHARS", trimVarcharsCheck},
        {"IMPLIEDDP", impliedDecimalPlacesCheck},
        {"DATEFORMAT", dateFormatEdit},
        {"TIMEFORMAT", timeFormatEdit},
        {"TIMESTAMPFORMAT", timestampFormatEdit},
        {"CODEPOINTFORUNKNOWN", codepointForUnknownEdit},
        {"DECIMALS", decimalPointEdit},
        {"THOUSANDS", thousandsSeparatorEdit},
        {"CURRENCY", currencySymbolEdit},
        {"EXCLUDEDCOLUMNS", excludedColumnsEdit},
        {"LOGFILENAME", logFileEdit},
    };
}

// ---------------------------------------------------------------- slots

void LoaderDlg::validate()
{
    const bool delimited = delimitedRadio->isChecked();
    const bool nrb = nrbRadio->isChecked();
    const bool userDefined = userDefinedRadio->isChecked();
    runButton->setEnabled(readyToRun());
    formatEdit->setEnabled(userDefined);
    charsetEdit->setEnabled(chooseCharsetRadio->isChecked());
    // The loader takes no record size: the field is kept for the settings
    // files, but never offered.
    maxNrbRecordSizeEdit->setEnabled(false);
    for (QWidget *control : std::initializer_list<QWidget *>{delimiterEdit, naiveDelimitingCheck,
                                                             separatorTerminatedCheck, truncateRowCheck,
                                                             padWithNullsCheck, zeroLengthStringsCheck})
        control->setEnabled(delimited);
    for (QWidget *control : std::initializer_list<QWidget *>{
             dateFormatEdit, timeFormatEdit, timestampFormatEdit, truncateColumnCheck, defaultNullEdit,
             startRecordEdit, errorsToStopEdit, errorsToLogEdit, errorLogFileEdit, errorLogFileButton,
             noNullsCheck, trimVarcharsCheck, impliedDecimalPlacesCheck, decimalPointEdit, thousandsSeparatorEdit,
             currencySymbolEdit, excludedColumnsEdit})
        control->setEnabled(!nrb);
    // Nothing in the loader for these either.
    ignoreWarningsCheck->setEnabled(false);
    writeErrorsToTableCheck->setEnabled(false);
    maxRecordsEdit->setEnabled(true);
    logFileRow->setEnabled(true);
}

void LoaderDlg::fileClicked()
{
    // Compressed dumps only for a server that writes them.
    ShellServices *services = shellServices();
    Database *database = services ? services->currentDatabase() : nullptr;
    const bool compressed = database && database->metadata() && database->metadata()->serverAtLeast792();
    const QString patterns = compressed ? QStringLiteral("(*.nrb;*.znrb)") : QStringLiteral("(*.nrb)");
    QString filter = bulkui::dataFileFilter(delimitedRadio->isChecked(), nrbRadio->isChecked(), patterns);
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load File"),
                                                      bulkui::startDirectory(kind().directoryKey),
                                                      bulkui::dataFileFilters(patterns), &filter);
    if (path.isEmpty())
        return;
    fileEdit->setText(path);
    bulkui::rememberDirectory(kind().directoryKey, path);
}
