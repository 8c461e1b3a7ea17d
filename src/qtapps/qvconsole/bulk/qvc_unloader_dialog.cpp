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

const BulkDialog::Kind unloaderKind = {
    "Unload Data",
    "Unload",
    "Unload File",
    "options/qvunloader/directory",
    "Load / Unload",
    {
        "Unload Settings (*.uldr);;All files (*.*)",
        "Open Unload Settings",
        "Save Unload Settings",
        "# QVConsole Unload Settings",
    },
    false,
    true,
    true,
};

} // namespace

UnloaderDlg::UnloaderDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(unloader, parent, flags, unloaderKind)
{
    buildFrame(0, {{filePage(), QStringLiteral("File")},
                   {sourcePage(), QStringLiteral("Source")},
                   {dateTimePage(), QStringLiteral("Date/Time")},
                   {delimitsPage(), QStringLiteral("Delimits")},
                   {handlingPage(), QStringLiteral("Handling")}});
    delimitedRadio->setChecked(true);
    deleteRadio->setChecked(true);
    connect(compressedNrbRadio, &QAbstractButton::clicked, this, &UnloaderDlg::validate);
    validate();
}

UnloaderDlg::~UnloaderDlg() = default;

// ---------------------------------------------------------------- pages

QWidget *UnloaderDlg::filePage()
{
    QVBoxLayout *format = bulkui::newFormatBox(this, &userDefinedRadio, &formatEdit, &delimitedRadio, &nrbRadio);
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

QWidget *UnloaderDlg::dateTimePage()
{
    auto *dates = new QVBoxLayout;
    dates->setSpacing(3);
    bulkui::addDateTimeRows(dates, &dateFormatEdit, &timeFormatEdit, &timestampFormatEdit);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Date / Time Conversion"), dates)});
}

QWidget *UnloaderDlg::delimitsPage()
{
    auto *delimiting = new QVBoxLayout;
    delimiterEdit = bulkui::addRightRow(delimiting, QStringLiteral("Field delimiter:"), QStringLiteral(","), 24);
    auto *columns = new QVBoxLayout;
    includeColumnNamesCheck = bulkui::newCheck(QStringLiteral("Include column names"));
    columns->addWidget(includeColumnNamesCheck);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Delimiting"), delimiting),
                                   bulkui::newGroup(QStringLiteral("Columns"), columns)});
}

QWidget *UnloaderDlg::handlingPage()
{
    auto *nulls = new QVBoxLayout;
    defaultNullEdit = bulkui::addRightRow(nulls, QStringLiteral("Default null:"), QString(), 40);

    auto *strings = new QVBoxLayout;
    omitStringQuotesCheck = bulkui::newCheck(QStringLiteral("Omit string quotes (unless necessary)"));
    trimCharsCheck = bulkui::newCheck(QStringLiteral("Trim Chars"));
    trimVarcharsCheck = bulkui::newCheck(QStringLiteral("Trim Varchars"));
    for (QCheckBox *check : {omitStringQuotesCheck, trimCharsCheck, trimVarcharsCheck})
        strings->addWidget(check);

    auto *numbers = new QVBoxLayout;
    impliedDecimalPlacesCheck = bulkui::newCheck(QStringLiteral("Implied decimal places"));
    numbers->addWidget(impliedDecimalPlacesCheck);

    QVBoxLayout *charset = bulkui::newCharsetBox(this, &defaultCharsetRadio, &chooseCharsetRadio, &charsetEdit);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Null handling"), nulls),
                                   bulkui::newGroup(QStringLiteral("String handling"), strings),
                                   bulkui::newGroup(QStringLiteral("Number handling"), numbers),
                                   bulkui::newGroup(QStringLiteral("Character set"), charset)});
}

QList<transfersettings::Key> UnloaderDlg::settingsKeys() const
{
    return {
        {"FILENAME", fileEdit},
        {"FIXEDWIDTH", userDefinedRadio},
        {"FORMAT", formatEdit},
        {"DELIMITED", delimitedRadio},
        {"NRB", nrbRadio},
        {"COMPRESSEDNRB", compressedNrbRadio},
        {"TABLE", tableEdit},
        {"APPEND", appendRadio},
        {"DELETE", deleteRadio},
        {"DEFAULTNULL", defaultNullEdit},
        {"DELIMITER", delimiterEdit},
        {"IMPLIEDDP", impliedDecimalPlacesCheck},
        {"INCLUDECOLNAMES", includeColumnNamesCheck},
        {"TRIMCHARS", trimCharsCheck},
        {"TRIMVARCHARS", trimVarcharsCheck},
        {"OMITSTRINGQUOTES", omitStringQuotesCheck},
        {"DATEFORMAT", dateFormatEdit},
        {"TIMEFORMAT", timeFormatEdit},
        {"TIMESTAMPFORMAT", timestampFormatEdit},
        {"QUERYQUEUEING", nullptr},
        {"DEFAULTCHARSET", defaultCharsetRadio},
        {"CHOOSECHARSET", chooseCharsetRadio},
        {"CHARSET", charsetEdit},
        {"LOGFILENAME", logFileEdit},
    };
}

// ---------------------------------------------------------------- slots

void UnloaderDlg::validate()
{
    const bool userDefined = userDefinedRadio->isChecked();
    const bool delimited = delimitedRadio->isChecked();
    const bool nrb = nrbRadio->isChecked() || compressedNrbRadio->isChecked();
    runButton->setEnabled(readyToRun());
    formatEdit->setEnabled(userDefined);
    for (QWidget *control : std::initializer_list<QWidget *>{delimiterEdit, includeColumnNamesCheck, defaultNullEdit,
                                                             trimCharsCheck, trimVarcharsCheck})
        control->setEnabled(delimited);
    for (QWidget *control : std::initializer_list<QWidget *>{dateFormatEdit, timeFormatEdit, timestampFormatEdit,
                                                             omitStringQuotesCheck, impliedDecimalPlacesCheck,
                                                             defaultCharsetRadio, chooseCharsetRadio})
        control->setEnabled(!nrb);
    charsetEdit->setEnabled(!nrb && chooseCharsetRadio->isChecked());
    logFileRow->setEnabled(true);
}

void UnloaderDlg::fileClicked()
{
    QString filter = delimitedRadio->isChecked()       ? QStringLiteral("Delimited files (*.csv)")
                     : nrbRadio->isChecked()           ? QStringLiteral("NRB files (*.nrb)")
                     : compressedNrbRadio->isChecked() ? QStringLiteral("Compressed NRB files (*.znrb)")
                                                       : QStringLiteral("All files (*.*)");
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Unload File"), bulkui::startDirectory(kind().directoryKey),
        QStringLiteral("Text files (*.txt);;Delimited files (*.csv);;NRB files (*.nrb);;Compressed NRB files "
                       "(*.znrb);;All files (*.*)"),
        &filter);
    if (path.isEmpty())
        return;
    fileEdit->setText(path);
    bulkui::rememberDirectory(kind().directoryKey, path);
}
