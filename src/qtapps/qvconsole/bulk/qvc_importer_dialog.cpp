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

// The constructor hands this record to BulkDialog, and file2Clicked reads its directory key back
// through kind(). The column names chooser therefore starts from the directory stored under that
// key, with no key of its own.
const BulkDialog::Kind importKind = {"Import Data", "Import", "Import File",
    "options/qvimport/directory", "Import / Export",
    {"Import Settings (*.imp);;All files (*.*)", "Open Import Settings",
     "Save Import Settings", "# QVConsole Import Settings"},
    true, true, true, false};

} // namespace

// Construction runs in a fixed order: the page builders create the controls, the defaults are set
// on them, the signals are connected, and one validate() call brings the dialog to its first
// consistent state. A default set before buildFrame would go through a pointer that no page has
// filled yet.
ImporterDlg::ImporterDlg(Importer *importer, QWidget *parent, Qt::WindowFlags flags)
    : BulkDialog(importer, parent, flags, importKind)
{
    buildFrame(400, {{filePage(), "File"}, {tablePage(), "Table"}, {conversionPage(), "Conversion"},
                     {selectionPage(), "Selection"}, {handlingPage(), "Handling"}, {columnsPage(), "Columns"},
                     {checkpointsPage(), "Checkpoints"}});

    // One button of each radio choice is checked here, so no choice starts out without an answer.
    // setChecked does not emit clicked, which is why the explicit validate() at the end of the
    // constructor is needed.
    delimitedRadio->setChecked(true);
    in.append->setChecked(true);
    in.updateStatistics->setChecked(true);
    sampleRowsRadio->setChecked(true);
    defaultCharsetRadio->setChecked(true);
    defaultColumnNamesRadio->setChecked(true);

    connect(columnNameFileButton, &QPushButton::clicked, this, &ImporterDlg::file2Clicked);
    // The element type is spelled out because check boxes and radio buttons are different classes,
    // and plain braces could not deduce a common pointer type.
    for (QAbstractButton *button :
         std::initializer_list<QAbstractButton *>{createTableCheck, sampleRowsRadio, sampleBytesRadio})
        connect(button, &QAbstractButton::clicked, this, &ImporterDlg::validate);
    // Slots run in the order they were connected, so for a click on this box the sample fields are
    // refreshed after validate() has run.
    connect(createTableCheck, &QAbstractButton::clicked, this, &ImporterDlg::updateSampleSizeState);
    // enableFor reads most of these buttons to decide what else is available. Their opposites are
    // listed too, since choosing "Append imported data" has to undo what "Delete existing data"
    // switched off.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             in.append, in.remove, defaultColumnNamesRadio, includeColumnNamesRadio, fileColumnNamesRadio,
             useCheckpointsCheck, restartCheckpointCheck})
        connect(button, &QAbstractButton::clicked, this, &ImporterDlg::validate);

    validate();
}

// ---------------------------------------------------------------- pages

QWidget *ImporterDlg::filePage()
{
    return dataFilePage(QStringLiteral("Write errors to OXA_IMPORT_ERRORS"), &in, &maxNrbRecordEdit);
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
    // Qt makes ungrouped radio buttons with the same parent exclude one another. Without a group
    // of its own, this pair could lose its choice when the user picks what happens to existing
    // rows.
    sampleRowsRadio = bulkui::newRadio(QStringLiteral("Sample rows"), samples);
    sampleRowsEdit = bulkui::newField(QStringLiteral("Sample rows size"), QStringLiteral("1000"));
    sampleBytesRadio = bulkui::newRadio(QStringLiteral("Sample bytes"), samples);
    sampleBytesEdit = bulkui::newField(QStringLiteral("Sample bytes size"), QStringLiteral("1000"));
    auto *sampling = new QGridLayout;
    sampling->addWidget(sampleRowsRadio, 0, 0);
    sampling->addWidget(sampleRowsEdit, 0, 1);
    sampling->addWidget(sampleBytesRadio, 1, 0);
    sampling->addWidget(sampleBytesEdit, 1, 1);
    // Column 2 holds no widget. It takes the spare width, so the buttons and their fields stay
    // together at the left.
    sampling->setColumnStretch(2, 1);
    target->addLayout(sampling);
    bulkui::addModeRadios(this, target, QStringLiteral("Append imported data"), QStringLiteral("Delete existing data"),
                          &in.append, &in.remove);
    in.updateStatistics = bulkui::newCheck(QStringLiteral("Update statistics"));
    target->addWidget(in.updateStatistics);

    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(bulkui::newGroup(QStringLiteral("Target Table"), target), 0, Qt::AlignTop);
    return page;
}

QWidget *ImporterDlg::conversionPage()
{
    // The shared page builder hands back its inner layout through this pointer, and the century
    // row is then added to it. The builder must set it, as it is used below without a check. The
    // selection and handling pages are extended in the same way.
    QVBoxLayout *dates = nullptr;
    QWidget *page = bulkui::newConversionPage(&in, &dates);
    centuryCombo = new QComboBox;
    centuryCombo->setObjectName(QStringLiteral("Century:"));
    // Each range spans exactly a hundred years, so a two-digit year has one place in it: in the
    // first range 30 falls on 1930 and 29 on 2029.
    centuryCombo->addItems({QStringLiteral("1930 - 2029"), QStringLiteral("1900 - 1999"), QStringLiteral("2000 - 2099")});
    centuryCombo->setFixedWidth(100);
    auto *centuryRow = new QHBoxLayout;
    centuryRow->addStretch();
    centuryRow->addWidget(new QLabel(QStringLiteral("Century:")));
    centuryRow->addWidget(centuryCombo);
    centuryRow->addSpacing(100);
    dates->addLayout(centuryRow);
    return page;
}

QWidget *ImporterDlg::selectionPage()
{
    QVBoxLayout *start = nullptr;
    QWidget *page = bulkui::newSelectionPage(
        this, &in, {QStringLiteral("Truncate column"), QStringLiteral("Truncate row"), QStringLiteral("Pad with nulls")},
        QStringLiteral("Records To Import"), &start);
    startByteEdit = bulkui::addRightRow(start, QStringLiteral("Start byte:"), QStringLiteral("0"), 24);
    startLineEdit = bulkui::addRightRow(start, QStringLiteral("Start line:"), QStringLiteral("0"), 24);
    // The library refuses the option: the box keeps its settings key only.
    in.pad->setToolTip(QStringLiteral("Not supported by the import library"));
    return page;
}

QWidget *ImporterDlg::handlingPage()
{
    QVBoxLayout *strings = nullptr;
    QWidget *page = bulkui::newInputHandlingPage(&in, QStringLiteral("Decimal:"), &strings);
    varcharThresholdEdit = bulkui::addRightRow(strings, QStringLiteral("Varchar threshold"), QStringLiteral("0"), 24);
    return page;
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
    // The edit and its button are created together here, and enableFor switches them together, so
    // the chooser cannot fill a field that is not in use.
    columns->addLayout(
        bulkui::newFileRow(QStringLiteral("Column Name File:"), &columnNameFileEdit, &columnNameFileButton));
    in.excludedColumns = bulkui::addRightRow(columns, QStringLiteral("Excluded Columns:"), QString(), 100);
    columnTypesEdit = bulkui::addRightRow(columns, QStringLiteral("Column Types:"), QString(), 100);
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Column handling"), columns)});
}

QWidget *ImporterDlg::checkpointsPage()
{
    auto *checkpoints = new QVBoxLayout;
    useCheckpointsCheck = bulkui::newCheck(QStringLiteral("Use Checkpoints"));
    checkpoints->addWidget(useCheckpointsCheck);
    // The same text names the field and labels it on the page, so one constant keeps the two
    // alike.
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
    // The upper bound is the largest signed 32-bit integer. The default of 10000 lies inside the
    // range.
    checkpointFrequencyEdit->setValidator(new QMyIntValidator(1000, 2147483647, this));
    return bulkui::newStackedPage({bulkui::newGroup(QStringLiteral("Checkpoint handling"), checkpoints)});
}

// Pairs each settings key with the control that holds its value, so the pages must be built before
// this is called. The shared text input keys come in four portions, 0 to 3, with the import's own
// keys between them. CREATETABLE stands ahead of the sampling keys: applied in this order, the
// resets in beforeSetting come first and the stored sizes then replace them.
QList<transfersettings::Key> ImporterDlg::settingsKeys() const
{
    using Keys = QList<transfersettings::Key>;
    return formatKeys() + Keys{{"MAXNRBRECORDSIZE", maxNrbRecordEdit}} + charsetKeys() +
           Keys{{"TABLE", tableEdit},
                {"CREATETABLE", createTableCheck},
                {"CREATETABLESAMPLEROWS", sampleRowsRadio},
                {"CREATETABLEROWS", sampleRowsEdit},
                {"CREATETABLESAMPLEBYTES", sampleBytesRadio},
                {"CREATETABLEBYTES", sampleBytesEdit}} +
           bulkui::textInputKeys(in, 0) + Keys{{"STARTBYTE", startByteEdit}, {"STARTLINE", startLineEdit}} +
           bulkui::textInputKeys(in, 1) + Keys{{"VARCHARTHRESHOLD", varcharThresholdEdit}} +
           bulkui::textInputKeys(in, 2) + Keys{{"CENTURY", centuryCombo}} + bulkui::textInputKeys(in, 3) +
           Keys{{"DEFAULTCOLUMNNAMES", defaultColumnNamesRadio},
                {"INCLUDECOLUMNNAMES", includeColumnNamesRadio},
                {"FILECOLUMNNAMES", fileColumnNamesRadio},
                {"COLUMNNAMEFILE", columnNameFileEdit},
                {"COLUMNTYPES", columnTypesEdit},
                {"USECHECKPOINTS", useCheckpointsCheck},
                {"CHECKPOINTNAME", checkpointNameEdit},
                {"RESTARTCHECKPOINT", restartCheckpointCheck},
                {"CHECKPOINTFREQ", checkpointFrequencyEdit},
                {"LOGFILENAME", logFileEdit}};
}

// ---------------------------------------------------------------- slots

void ImporterDlg::enableFor(bool userDefined, bool delimited, bool nrb)
{
    const bool checkpoints = useCheckpointsCheck->isChecked();
    createTableCheck->setEnabled(!userDefined);
    charsetEdit->setEnabled(chooseCharsetRadio->isChecked());
    // This must follow the line that enables or disables createTableCheck, because the sample
    // state depends on whether that box is enabled as well as checked.
    updateSampleSizeState();
    maxNrbRecordEdit->setEnabled(nrb);
    for (QWidget *control : std::initializer_list<QWidget *>{
             in.dateFormat, in.timeFormat, in.timestampFormat, centuryCombo, in.truncateColumn, in.defaultNull,
             in.startRecord, startByteEdit, startLineEdit, in.errorsToStop, in.errorsToLog, errorLogFileEdit,
             errorLogFileButton, in.ignoreWarnings, in.writeErrors, in.noNulls, in.trimVarchars,
             in.impliedDecimals, in.decimal, in.thousands, in.currency, in.excludedColumns,
             defaultColumnNamesRadio, includeColumnNamesRadio, fileColumnNamesRadio, columnTypesEdit,
             useCheckpointsCheck})
        control->setEnabled(!nrb);
    for (QWidget *control : std::initializer_list<QWidget *>{in.truncateRow, in.delimiter, in.naiveDelimiting,
                                                             in.separatorTerminated, in.zeroLength})
        control->setEnabled(delimited);
    in.pad->setEnabled(false);
    // The threshold needs both conditions: a delimited file and a table that the import creates.
    varcharThresholdEdit->setEnabled(delimited && createTableCheck->isChecked());
    // A disabled radio button keeps its check mark, so the format has to be tested as well. With
    // "Take column names from file" chosen and nrb true, the file row is still switched off.
    const bool nameFile = !nrb && fileColumnNamesRadio->isChecked();
    columnNameFileEdit->setEnabled(nameFile);
    columnNameFileButton->setEnabled(nameFile);
    checkpointNameEdit->setEnabled(checkpoints);
    // A restart is offered only with checkpoints on, existing rows kept and no table to create.
    restartCheckpointCheck->setEnabled(checkpoints && !in.remove->isChecked() && !createTableCheck->isChecked());
    // Choosing a restart closes the frequency field, which is why a click on the restart box also
    // runs validate().
    checkpointFrequencyEdit->setEnabled(checkpoints && !restartCheckpointCheck->isChecked());
    in.maxRecords->setEnabled(true);
}

// Works from createTableCheck alone, so it can serve both as a slot and as a step of enableFor.
// With the box enabled and checked and "Sample rows" chosen, both radio buttons and the rows field
// are open and the bytes field is closed. If the box is disabled, all four close, even though its
// check mark remains.
void ImporterDlg::updateSampleSizeState()
{
    const bool sampling = createTableCheck->isEnabled() && createTableCheck->isChecked();
    sampleRowsRadio->setEnabled(sampling);
    sampleBytesRadio->setEnabled(sampling);
    sampleRowsEdit->setEnabled(sampling && sampleRowsRadio->isChecked());
    sampleBytesEdit->setEnabled(sampling && sampleBytesRadio->isChecked());
}


void ImporterDlg::file2Clicked()
{
    // The preset picks the entry shown first and has to match one in the list below word for word.
    // Here it selects the second entry, not the text files.
    QString filter = QStringLiteral("Delimited files (*.csv)");
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Column Names File"), bulkui::startDirectory(kind().directoryKey),
        QStringLiteral("Text files (*.txt);;Delimited files (*.csv);;All files (*.*)"), &filter);
    // A cancelled chooser returns an empty path, and the name already in the field is then kept.
    if (!path.isEmpty())
        columnNameFileEdit->setText(path);
}

void ImporterDlg::beforeSetting(const QString &key, const QString &value)
{
    // "CREATETABLE" also starts both sample sizes afresh.
    if (key != QLatin1String("CREATETABLE"))
        return;
    // A size that the settings do not mention ends up at 1000 and does not keep what the dialog
    // showed before. If CREATETABLEROWS with 500 is applied afterwards, rows become 500 and bytes
    // stay at 1000.
    sampleRowsEdit->setText(QStringLiteral("1000"));
    sampleBytesEdit->setText(QStringLiteral("1000"));
    // Sampling by rows is the starting choice when a table is to be created, and a sampling key
    // applied later can still change it. Other values leave the radio buttons alone. setChecked
    // emits no clicked signal, so the slots connected in the constructor do not run from here.
    if (value == QLatin1String("1"))
        sampleRowsRadio->setChecked(true);
}
