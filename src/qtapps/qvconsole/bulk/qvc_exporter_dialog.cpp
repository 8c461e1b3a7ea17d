// "Export Data": the export's settings on six pages, the rules that keep
// each control available only while the format uses it, the choosers, the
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

#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"

namespace {

const BulkDialog::Kind exportKind = {
    "Export Data",
    "Export",
    "Export File",
    "options/qvexport/directory",
    "Import / Export",
    {
        "Export Settings (*.exp);;All files (*.*)",
        "Open Export Settings",
        "Save Export Settings",
        "# QVConsole Export Settings",
    },
    // The log is appended to: an existing file is what the user wants.
    false,
    false,
    false,
};

} // namespace

ExporterDlg::ExporterDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(exporter, parent, flags, exportKind)
{
    buildFrame(0, {{filePage(), QStringLiteral("File")},
                   {sourcePage(), QStringLiteral("Source")},
                   {dateTimePage(), QStringLiteral("Date/Time")},
                   {delimitsPage(), QStringLiteral("Delimits")},
                   {handlingPage(), QStringLiteral("Handling")}});
    delimitedRadio->setChecked(true);
    deleteRadio->setChecked(true);
    validate();
}

ExporterDlg::~ExporterDlg() = default;

// ---------------------------------------------------------------- pages

QWidget *ExporterDlg::filePage()
{
    QVBoxLayout *format = bulkui::newFormatBox(this, &userDefinedRadio, &formatEdit, &delimitedRadio, &nrbRadio);
    // Shown, so that a character set a loaded settings file chose is seen.
    QVBoxLayout *charset = bulkui::newCharsetBox(this, &defaultCharsetRadio, &chooseCharsetRadio, &charsetEdit);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Format"), format),
                                   bulkui::newGroup(QStringLiteral("Character set"), charset)});
}

QWidget *ExporterDlg::sourcePage()
{
    auto *source = new QVBoxLayout;
    source->setSpacing(3);
    auto *tableRow = bulkui::newFileRow(QStringLiteral("Table or Query:"), &tableEdit, &tableButton);
    tableEdit->setMinimumWidth(100);
    source->addLayout(tableRow);
    bulkui::addModeRadios(this, source, QStringLiteral("Append exported data."),
                          QStringLiteral("Delete existing data."), &appendRadio, &deleteRadio);

    auto *queueing = new QVBoxLayout;
    queueQueriesCheck = bulkui::newCheck(QStringLiteral("Queue queries on server"));
    queueing->addWidget(queueQueriesCheck);

    QHBoxLayout *records = bulkui::newMaxRecordsRow(this, &maxRecordsEdit);

    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Source Data"), source),
                                   bulkui::newGroup(QStringLiteral("Query Queueing"), queueing),
                                   bulkui::newGroup(QStringLiteral("Records To Export"), records)});
}

QWidget *ExporterDlg::dateTimePage()
{
    auto *dates = new QVBoxLayout;
    dates->setSpacing(3);
    bulkui::addDateTimeRows(dates, &dateFormatEdit, &timeFormatEdit, &timestampFormatEdit);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Date / Time Conversion"), dates)});
}

QWidget *ExporterDlg::delimitsPage()
{
    auto *delimiting = new QVBoxLayout;
    delimiterEdit = bulkui::addRightRow(delimiting, QStringLiteral("Field delimiter:"), QStringLiteral(","), 24);

    auto *columns = new QVBoxLayout;
    includeColumnNamesCheck = bulkui::newCheck(QStringLiteral("Include column names"));
    columns->addWidget(includeColumnNamesCheck);

    auto *errors = new QVBoxLayout;
    maxErrorsEdit = bulkui::addRightRow(errors, QStringLiteral("Errors required to stop:"), QStringLiteral("1"), 24);
    maxErrorsToLogEdit =
        bulkui::addRightRow(errors, QStringLiteral("Errors required to log (0=all):"), QStringLiteral("0"), 24);
    ignoreWarningsCheck = bulkui::newCheck(QStringLiteral("Ignore Warnings"));
    errors->addWidget(ignoreWarningsCheck);

    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Delimiting"), delimiting),
                                   bulkui::newGroup(QStringLiteral("Columns"), columns),
                                   bulkui::newGroup(QStringLiteral("Error handling"), errors)});
}

QWidget *ExporterDlg::handlingPage()
{
    auto *nulls = new QVBoxLayout;
    defaultNullEdit = bulkui::addRightRow(nulls, QStringLiteral("Default null:"), QString(), 40);

    auto *strings = new QVBoxLayout;
    omitQuotesCheck = bulkui::newCheck(QStringLiteral("Omit string quotes"));
    trimCharsCheck = bulkui::newCheck(QStringLiteral("Trim Chars"));
    trimVarcharsCheck = bulkui::newCheck(QStringLiteral("Trim Varchars"));
    for (QCheckBox *check : {omitQuotesCheck, trimCharsCheck, trimVarcharsCheck})
        strings->addWidget(check);

    auto *numbers = new QVBoxLayout;
    impliedDecimalsCheck = bulkui::newCheck(QStringLiteral("Implied decimal places"));
    leftJustifyCheck = bulkui::newCheck(QStringLiteral("Left justify Ints"));
    numbers->addWidget(impliedDecimalsCheck);
    numbers->addWidget(leftJustifyCheck);

    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Null handling"), nulls),
                                   bulkui::newGroup(QStringLiteral("String handling"), strings),
                                   bulkui::newGroup(QStringLiteral("Number handling"), numbers)});
}

QList<transfersettings::Key> ExporterDlg::settingsKeys() const
{
    return {
        {"FILENAME", fileEdit},
        {"FIXEDWIDTH", userDefinedRadio},
        {"FORMAT", formatEdit},
        {"DELIMITED", delimitedRadio},
        {"NRB", nrbRadio},
        {"TABLE", tableEdit},
        {"APPEND", appendRadio},
        {"DELETE", deleteRadio},
        {"DEFAULTNULL", defaultNullEdit},
        {"DELIMITER", delimiterEdit},
        {"IMPLIEDDP", impliedDecimalsCheck},
        {"LEFTJUSTIFY", leftJustifyCheck},
        {"INCLUDECOLNAMES", includeColumnNamesCheck},
        {"TRIMCHARS", trimCharsCheck},
        {"TRIMVARCHARS", trimVarcharsCheck},
        {"OMITSTRINGQUOTES", omitQuotesCheck},
        {"DATEFORMAT", dateFormatEdit},
        {"TIMEFORMAT", timeFormatEdit},
        {"TIMESTAMPFORMAT", timestampFormatEdit},
        {"MAXERRORS", maxErrorsEdit},
        {"MAXERRORSTOLOG", maxErrorsToLogEdit},
        {"IGNOREWARN", ignoreWarningsCheck},
        {"MAXRECORDS", maxRecordsEdit},
        {"QUERYQUEUEING", queueQueriesCheck},
        {"DEFAULTCHARSET", defaultCharsetRadio},
        {"CHOOSECHARSET", chooseCharsetRadio},
        {"CHARSET", charsetEdit},
        {"LOGFILENAME", logFileEdit},
    };
}

// ---------------------------------------------------------------- slots

void ExporterDlg::validate()
{
    const bool userDefined = userDefinedRadio->isChecked();
    const bool delimited = delimitedRadio->isChecked();
    const bool nrb = nrbRadio->isChecked();
    runButton->setEnabled(readyToRun());
    formatEdit->setEnabled(userDefined);
    leftJustifyCheck->setEnabled(userDefined);
    for (QWidget *control : std::initializer_list<QWidget *>{delimiterEdit, includeColumnNamesCheck, defaultNullEdit,
                                                             trimCharsCheck, trimVarcharsCheck})
        control->setEnabled(delimited);
    for (QWidget *control : std::initializer_list<QWidget *>{
             dateFormatEdit, timeFormatEdit, timestampFormatEdit, omitQuotesCheck, impliedDecimalsCheck,
             maxErrorsEdit, maxErrorsToLogEdit, ignoreWarningsCheck, maxRecordsEdit, queueQueriesCheck,
             defaultCharsetRadio, chooseCharsetRadio})
        control->setEnabled(!nrb);
    charsetEdit->setEnabled(!nrb && chooseCharsetRadio->isChecked());
    logFileRow->setEnabled(true);
}

void ExporterDlg::fileClicked()
{
    QString filter = bulkui::dataFileFilter(delimitedRadio->isChecked(), nrbRadio->isChecked());
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export File"),
                                                      bulkui::startDirectory(kind().directoryKey), bulkui::dataFileFilters(),
                                                      &filter);
    if (path.isEmpty())
        return;
    fileEdit->setText(path);
    bulkui::rememberDirectory(kind().directoryKey, path);
}
