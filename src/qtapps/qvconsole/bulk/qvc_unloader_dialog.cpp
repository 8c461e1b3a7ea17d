// "Unload Data": the unload's settings on six pages, the rules that keep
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

#include "qtapps/qvconsole/bulk/qvc_unloader.h"

namespace {

const BulkDialog::Kind unloaderKind = {"Unload Data", "Unload", "Unload File",
    "options/qvunloader/directory", "Load / Unload",
    {"Unload Settings (*.uldr);;All files (*.*)", "Open Unload Settings",
     "Save Unload Settings", "# QVConsole Unload Settings"},
    false, true, true, true};

} // namespace

// The page functions called through buildFrame create the radio buttons, so the defaults below can
// be set only after it. Compressed NRB is this dialog's own addition to the shared format box,
// which is why its click is connected to validate here.
UnloaderDlg::UnloaderDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(unloader, parent, flags, unloaderKind)
{
    buildFrame(0, {{filePage(), "File"}, {sourcePage(), "Source"}, {bulkui::newDateTimePage(&out), "Date/Time"},
                   {bulkui::newDelimitsPage(&out, {}), "Delimits"}, {handlingPage(), "Handling"}});
    // setChecked sends no clicked signal, so the defaults alone would leave the controls as they
    // were built. The validate call at the end brings them in line with the format chosen here.
    delimitedRadio->setChecked(true);
    deleteRadio->setChecked(true);
    connect(compressedNrbRadio, &QAbstractButton::clicked, this, &UnloaderDlg::validate);
    validate();
}


// ---------------------------------------------------------------- pages

QWidget *UnloaderDlg::filePage()
{
    QVBoxLayout *format = bulkui::newFormatBox(this, &userDefinedRadio, &formatEdit, &delimitedRadio, &nrbRadio);
    // Joining the group of nrbRadio makes this a fourth exclusive choice beside the three that
    // newFormatBox made, so checking it clears the others.
    compressedNrbRadio = bulkui::newRadio(QStringLiteral("Compressed NRB"), nrbRadio->group());
    // Before the group's closing stretch.
    format->insertWidget(format->count() - 1, compressedNrbRadio);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Format"), format)});
}

QWidget *UnloaderDlg::sourcePage()
{
    auto *source = new QVBoxLayout;
    source->setSpacing(3);
    source->addLayout(bulkui::newFileRow(QStringLiteral("Table or Query:"), &tableEdit, &tableButton));
    tableEdit->setMinimumWidth(100);
    auto *target = new QVBoxLayout;
    bulkui::addModeRadios(this, target, QStringLiteral("Append unloaded data."),
                          QStringLiteral("Delete existing data."), &appendRadio, &deleteRadio);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Source Data"), source),
                                   bulkui::newGroup(QStringLiteral("Target Data"), target)});
}

QWidget *UnloaderDlg::handlingPage()
{
    QVBoxLayout *charset = bulkui::newCharsetBox(this, &defaultCharsetRadio, &chooseCharsetRadio, &charsetEdit);
    return bulkui::newHandlingPage(&out, QStringLiteral("Omit string quotes (unless necessary)"), {},
                                   {bulkui::newGroup(QStringLiteral("Character set"), charset)});
}

// The concatenation order is the order of the keys in the settings file, so a new key has to go in
// at its place in the file. QUERYQUEUEING holds its position with a null control.
QList<transfersettings::Key> UnloaderDlg::settingsKeys() const
{
    using Keys = QList<transfersettings::Key>;
    return formatKeys() +
           Keys{{"COMPRESSEDNRB", compressedNrbRadio}, {"TABLE", tableEdit}, {"APPEND", appendRadio},
                {"DELETE", deleteRadio}} +
           bulkui::textOutputKeys(out, nullptr) + Keys{{"QUERYQUEUEING", nullptr}} + charsetKeys() +
           Keys{{"LOGFILENAME", logFileEdit}};
}

// ---------------------------------------------------------------- slots

void UnloaderDlg::enableFor(bool, bool delimited, bool nrb)
{
    // Compressed NRB counts as NRB for the rules below. With it checked, the delimiter group, the
    // date and time formats and the character set are all off; with a user-defined format only the
    // delimiter group is off.
    nrb = nrb || compressedNrbRadio->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{out.delimiter, out.includeColumnNames, out.defaultNull,
                                                             out.trimChars, out.trimVarchars})
        control->setEnabled(delimited);
    for (QWidget *control : std::initializer_list<QWidget *>{out.dateFormat, out.timeFormat, out.timestampFormat,
                                                             out.omitQuotes, out.impliedDecimals,
                                                             defaultCharsetRadio, chooseCharsetRadio})
        control->setEnabled(!nrb);
    // The edit needs both a text format and the choice of a character set of its own; the radio
    // can stay checked while NRB has it disabled.
    charsetEdit->setEnabled(!nrb && chooseCharsetRadio->isChecked());
}

QString UnloaderDlg::fileFilters() const
{
    return QStringLiteral("Text files (*.txt);;Delimited files (*.csv);;NRB files (*.nrb);;Compressed NRB files "
                          "(*.znrb);;All files (*.*)");
}

// The text returned has to equal one entry of fileFilters() to the letter, since a file dialog
// picks its filter by that string. A user-defined format has no extension of its own and falls
// through to all files.
QString UnloaderDlg::fileFilter() const
{
    return delimitedRadio->isChecked()       ? QStringLiteral("Delimited files (*.csv)")
           : nrbRadio->isChecked()           ? QStringLiteral("NRB files (*.nrb)")
           : compressedNrbRadio->isChecked() ? QStringLiteral("Compressed NRB files (*.znrb)")
                                             : QStringLiteral("All files (*.*)");
}
