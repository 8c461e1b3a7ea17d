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

// The values are matched to BulkDialog::Kind by position. The four flags at the end are plain
// bools, so two of them swapped would still compile; compare with the struct when it gains a
// member.
const BulkDialog::Kind loaderKind = {"Load Data", "Load", "Load File",
    "options/qvloader/directory", "Load / Unload",
    {"Loader Settings (*.ldr);;All files (*.*)", "Open Load Settings",
     "Save Load Settings", "# QVConsole Loader Settings"},
    false, true, true, false};

} // namespace

// The kind's strings and flags go to the base first; the pages, the starting choices and the first
// check follow in the body.
LoaderDlg::LoaderDlg(Loader *loader, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(loader, parent, flags, loaderKind)
{
    // Building the argument list is what runs the six page functions, from left to right. They
    // create the controls that the lines below and the other methods use, such as in.append from
    // tablePage(), so nothing may touch those controls before this call.
    buildFrame(400, {{filePage(), "File"}, {tablePage(), "Table"}, {conversionPage(), "Conversion"},
                     {selectionPage(), "Selection"}, {handlingPage(), "Handling"}, {columnsPage(), "Columns"}});
    // The starting choices are set before validate(), so that it judges the dialog as the user
    // will first see it.
    delimitedRadio->setChecked(true);
    defaultCharsetRadio->setChecked(true);
    in.append->setChecked(true);
    logFileRow->setEnabled(false);
    validate();
}

// ---------------------------------------------------------------- pages

QWidget *LoaderDlg::filePage()
{
    // The helper fills in and maxNrbRecordSizeEdit through the pointers, so the tool tips can be
    // set only after it has returned.
    QWidget *page = dataFilePage(QStringLiteral("Write errors to OXA_LOAD_ERRORS"), &in, &maxNrbRecordSizeEdit);
    charsetEdit->setText(QStringLiteral("ASCII"));
    // The loader library has nothing for these: kept for the settings
    // files only.
    for (QWidget *unused : std::initializer_list<QWidget *>{in.ignoreWarnings, in.writeErrors, maxNrbRecordSizeEdit})
        unused->setToolTip(QStringLiteral("Not supported by the loader"));
    return page;
}

QWidget *LoaderDlg::tablePage()
{
    auto *target = new QVBoxLayout;
    target->setSpacing(3);
    // tableEdit and tableButton are set by this call; the minimum width below needs the field to
    // exist.
    target->addLayout(bulkui::newFileRow(QStringLiteral("Table:"), &tableEdit, &tableButton));
    tableEdit->setMinimumWidth(100);
    bulkui::addModeRadios(this, target, QStringLiteral("Append loaded data"), QStringLiteral("Delete existing data"),
                          &in.append, &in.remove);
    in.updateStatistics = bulkui::newCheck(QStringLiteral("Update statistics"));
    target->addWidget(in.updateStatistics);
    // The group at the top, the page's spare height below it.
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Target Table"), target)});
}

QWidget *LoaderDlg::conversionPage()
{
    // The helper wants a place to hand back a layout for extra controls. The load adds none here,
    // while handlingPage() uses its own to add two.
    QVBoxLayout *dates = nullptr;
    return bulkui::newConversionPage(&in, &dates);
}

QWidget *LoaderDlg::selectionPage()
{
    QVBoxLayout *start = nullptr;
    return bulkui::newSelectionPage(this, &in,
                                    {QStringLiteral("Truncate column strings which are too long"),
                                     QStringLiteral("Truncate row (ignore extra fields)"),
                                     QStringLiteral("Pad with nulls (if not enough fields)")},
                                    QStringLiteral("Records To Load"), &start);
}

QWidget *LoaderDlg::handlingPage()
{
    QVBoxLayout *strings = nullptr;
    // strings is null until the helper sets it to the layout inside the page; the check box and
    // the quote field are then appended below the controls it already holds.
    QWidget *page = bulkui::newInputHandlingPage(&in, QStringLiteral("Decimal point:"), &strings);
    preserveLeadingSpacesCheck = bulkui::newCheck(QStringLiteral("Preserve leading spaces"));
    strings->addWidget(preserveLeadingSpacesCheck);
    quoteCharEdit = bulkui::addRightRow(strings, QStringLiteral("Quote Character"), QStringLiteral("\""), 24);
    return page;
}

QWidget *LoaderDlg::columnsPage()
{
    auto *columns = new QVBoxLayout;
    in.excludedColumns = bulkui::addRightRow(columns, QStringLiteral("Excluded Columns:"), QString(), 100);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Column handling"), columns)});
}

// Joins the base's format and character set keys with the load's own. The order of the terms is
// the order in the settings file, so a new key's place here matters. The entries point at the
// controls, which therefore have to be built first.
QList<transfersettings::Key> LoaderDlg::settingsKeys() const
{
    using Keys = QList<transfersettings::Key>;
    return formatKeys() + Keys{{"MAXNRBRECORDSIZE", maxNrbRecordSizeEdit}} + charsetKeys() + Keys{{"TABLE", tableEdit}} +
           bulkui::textInputKeys(in, 0) + bulkui::textInputKeys(in, 1) + bulkui::textInputKeys(in, 2) +
           bulkui::textInputKeys(in, 3) + Keys{{"LOGFILENAME", logFileEdit}};
}

// ---------------------------------------------------------------- slots

void LoaderDlg::enableFor(bool, bool delimited, bool nrb)
{
    // This depends on the radio button alone, not on the format.
    charsetEdit->setEnabled(chooseCharsetRadio->isChecked());
    // The loader takes no record size: the field is kept for the settings
    // files, but never offered.
    maxNrbRecordSizeEdit->setEnabled(false);
    // Settings that mean something only where fields are separated. The list type is spelled out
    // because the controls are of different classes, from which no common type would be deduced.
    for (QWidget *control : std::initializer_list<QWidget *>{in.delimiter, in.naiveDelimiting,
                                                             in.separatorTerminated, in.truncateRow,
                                                             in.pad, in.zeroLength})
        control->setEnabled(delimited);
    // Settings for text input of either kind. No control is in both lists, so the loops do not
    // undo each other: with delimited and nrb both false the first list is off and this one is on;
    // with nrb true this one is off.
    for (QWidget *control : std::initializer_list<QWidget *>{
             in.dateFormat, in.timeFormat, in.timestampFormat, in.truncateColumn, in.defaultNull,
             in.startRecord, in.errorsToStop, in.errorsToLog, errorLogFileEdit, errorLogFileButton,
             in.noNulls, in.trimVarchars, in.impliedDecimals, in.decimal, in.thousands,
             in.currency, in.excludedColumns})
        control->setEnabled(!nrb);
    // Nothing in the loader for these either.
    in.ignoreWarnings->setEnabled(false);
    in.writeErrors->setEnabled(false);
    // A limit on the number of records applies to each format, NRB included.
    in.maxRecords->setEnabled(true);
}

QString LoaderDlg::nrbPatterns() const
{
    // Compressed dumps only for a server that writes them.
    ShellServices *services = shellServices();
    // Without services, a current database or its metadata the server's version is unknown, and
    // only the uncompressed pattern is offered.
    Database *database = services ? services->currentDatabase() : nullptr;
    const bool compressed = database && database->metadata() && database->metadata()->serverAtLeast792();
    return compressed ? QStringLiteral("(*.nrb;*.znrb)") : QStringLiteral("(*.nrb)");
}
