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

// Given to the BulkDialog constructor, and matched to the fields of BulkDialog::Kind by position.
const BulkDialog::Kind exportKind = {"Export Data", "Export", "Export File",
    "options/qvexport/directory", "Import / Export",
    {"Export Settings (*.exp);;All files (*.*)", "Open Export Settings",
     "Save Export Settings", "# QVConsole Export Settings"},
    // The log is appended to: an existing file is what the user wants.
    false, false, false, true};

} // namespace

ExporterDlg::ExporterDlg(Exporter *exporter, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(exporter, parent, flags, exportKind)
{
    // The page functions create the controls and store them in the members, which hold no usable
    // pointer before that. Braced lists are evaluated from left to right, so the pages are built
    // in the order of their tabs, and several of them share the struct out.
    buildFrame(0, {{filePage(), "File"}, {sourcePage(), "Source"}, {bulkui::newDateTimePage(&out), "Date/Time"},
                   {delimitsPage(), "Delimits"}, {handlingPage(), "Handling"}});
    // The defaults can be set only now that the pages have made the radio buttons.
    delimitedRadio->setChecked(true);
    deleteRadio->setChecked(true);
    // Comes last, when all controls exist and the defaults are in place.
    validate();
}


// ---------------------------------------------------------------- pages

QWidget *ExporterDlg::filePage()
{
    // The helper creates the controls and hands them back through the pointers; the format radios
    // set here are what the constructor and readSettings() work with later.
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
    // The field takes a table name or a query; Exporter::sourceText() tells them apart when the
    // settings are read.
    auto *tableRow = bulkui::newFileRow(QStringLiteral("Table or Query:"), &tableEdit, &tableButton);
    tableEdit->setMinimumWidth(100);
    source->addLayout(tableRow);
    // Only deleteRadio is asked by readSettings(): when it is not checked, the run appends.
    bulkui::addModeRadios(this, source, QStringLiteral("Append exported data."),
                          QStringLiteral("Delete existing data."), &appendRadio, &deleteRadio);

    auto *queueing = new QVBoxLayout;
    queueQueriesCheck = bulkui::newCheck(QStringLiteral("Queue queries on server"));
    queueing->addWidget(queueQueriesCheck);

    // A number of 0 here is not passed on by readSettings(), so the dialog then sets no limit.
    QHBoxLayout *records = bulkui::newMaxRecordsRow(this, &maxRecordsEdit);

    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Source Data"), source),
                                   bulkui::newGroup(QStringLiteral("Query Queueing"), queueing),
                                   bulkui::newGroup(QStringLiteral("Records To Export"), records)});
}

QWidget *ExporterDlg::delimitsPage()
{
    auto *errors = new QVBoxLayout;
    // The starting 1 is a value readSettings() leaves out, so an untouched field sets no
    // ERROR_LIMIT, while 5 would.
    maxErrorsEdit = bulkui::addRightRow(errors, QStringLiteral("Errors required to stop:"), QStringLiteral("1"), 24);
    // The starting 0 is not passed on either; readSettings() sets ERROR_LOG_LIMIT from 2 upwards.
    maxErrorsToLogEdit =
        bulkui::addRightRow(errors, QStringLiteral("Errors required to log (0=all):"), QStringLiteral("0"), 24);
    ignoreWarningsCheck = bulkui::newCheck(QStringLiteral("Ignore Warnings"));
    errors->addWidget(ignoreWarningsCheck);
    return bulkui::newDelimitsPage(&out, {bulkui::newGroup(QStringLiteral("Error handling"), errors)});
}

QWidget *ExporterDlg::handlingPage()
{
    // Has to exist before the next call, which takes the pointer by value.
    leftJustifyCheck = bulkui::newCheck(QStringLiteral("Left justify Ints"));
    return bulkui::newHandlingPage(&out, QStringLiteral("Omit string quotes"), {leftJustifyCheck}, {});
}

QList<transfersettings::Key> ExporterDlg::settingsKeys() const
{
    using Keys = QList<transfersettings::Key>;
    // Refers to the live controls, so it is usable only after the constructor has built the pages.
    // The names and their order make up the settings file: a renamed key would no longer match
    // files saved earlier. APPEND and DELETE are separate keys although only one of the two radios
    // is meant to be on.
    return formatKeys() + Keys{{"TABLE", tableEdit}, {"APPEND", appendRadio}, {"DELETE", deleteRadio}} +
           bulkui::textOutputKeys(out, leftJustifyCheck) +
           Keys{{"MAXERRORS", maxErrorsEdit},
                {"MAXERRORSTOLOG", maxErrorsToLogEdit},
                {"IGNOREWARN", ignoreWarningsCheck},
                {"MAXRECORDS", maxRecordsEdit},
                {"QUERYQUEUEING", queueQueriesCheck}} +
           charsetKeys() + Keys{{"LOGFILENAME", logFileEdit}};
}

// ---------------------------------------------------------------- slots

void ExporterDlg::enableFor(bool userDefined, bool delimited, bool nrb)
{
    // For a delimited format (false, true, false) this box is off and both groups below are on.
    // For a user-defined one (true, false, false) this box and the second group are on. For NRB
    // (false, false, true) all of them are off.
    leftJustifyCheck->setEnabled(userDefined);
    // The list type is spelled out because the controls have different pointer types, from which
    // the compiler could not deduce a common one.
    for (QWidget *control : std::initializer_list<QWidget *>{out.delimiter, out.includeColumnNames, out.defaultNull,
                                                             out.trimChars, out.trimVarchars})
        control->setEnabled(delimited);
    // Disabling a control does not clear it: a ticked omitQuotes stays ticked, which is why
    // readSettings() asks isEnabled() as well before it passes NAIVE_DELIMITING.
    for (QWidget *control : std::initializer_list<QWidget *>{
             out.dateFormat, out.timeFormat, out.timestampFormat, out.omitQuotes, out.impliedDecimals,
             maxErrorsEdit, maxErrorsToLogEdit, ignoreWarningsCheck, maxRecordsEdit, queueQueriesCheck,
             defaultCharsetRadio, chooseCharsetRadio})
        control->setEnabled(!nrb);
    // Needs both conditions, since the field has a use only while its own radio button is chosen.
    // Enabling it with the group above would open it under the default character set too.
    charsetEdit->setEnabled(!nrb && chooseCharsetRadio->isChecked());
}
