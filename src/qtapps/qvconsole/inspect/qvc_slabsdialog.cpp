/*
 * Shows the slab setting of one object, lets the user change it and keeps the answer for the
 * caller to read. The main form finds the metadata root from its object, builds the widgets and
 * fills them through slabUsageItemUpdated, which runs again when the usage item reports a change,
 * until noteChoice records that the user has acted. The picker form leaves object null and builds
 * only the list, so the code shared by both forms must cope with missing buttons. slabRows ties a
 * slab id to its cell, and selectedSlabs works from the ticks in those cells.
 */
#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace slabsdialog_detail {

// Slabs 1 and 2 hold the system's own data: they are never offered.
bool offered(int id)
{
    return id != 1 && id != 2;
}

QString joined(const QList<int> &ids)
{
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

} // namespace slabsdialog_detail

using namespace slabsdialog_detail;

SlabsDialog::SlabsDialog(DataItem *object, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), object(object)
{
    // The object's name, not its class, decides the form. A null object matches none of the three
    // kinds, so root, schema and slabUsage stay null and the slab list comes out empty.
    const QString kind = object ? object->objectName() : QString();
    isSystem = kind == QLatin1String("system");
    isSchema = kind == QLatin1String("schema");
    isTable = kind == QLatin1String("table");
    if (isSystem) {
        root = qobject_cast<Metadata *>(object);
    } else if (isSchema) {
        schema = qobject_cast<Schema *>(object);
        root = schema ? schema->metadata() : nullptr;
    } else if (isTable) {
        auto *table = dynamic_cast<TableOrViewOrScript *>(object);
        schema = table ? table->schema() : nullptr;
        tableName = table ? table->qualifiedName() : QString();
        root = schema ? schema->metadata() : (table ? table->metadata() : nullptr);
    }
    if (root)
        slabUsage = root->slabUsageItem();

    title = new QLabel;
    allSlabsButton = new QRadioButton(QStringLiteral("All slabs"));
    defaultSlabsButton = new QRadioButton(QStringLiteral("Default"));
    defaultDescription = new QLabel;
    selectedSlabsButton = new QRadioButton(QStringLiteral("Selected slabs"));
    migrateCheck = new QCheckBox(QStringLiteral("Migrate data"));
    defragmentCheck = new QCheckBox(QStringLiteral("Defragment data"));
    // Defragmenting can be chosen only once "Migrate data" is ticked; migrateClicked switches this
    // box.
    defragmentCheck->setEnabled(false);
    okButton = new QPushButton(QStringLiteral("Ok"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    diskSlabs = root ? root->diskSlabsItem() : nullptr;
    buildSlabList();
    if (isTable) {
        addEdit = new QLineEdit;
        addEdit->setReadOnly(true);
        dropEdit = new QLineEdit;
        dropEdit->setReadOnly(true);
        addMore = new QPushButton(QStringLiteral("..."));
        addMore->setMaximumSize(20, 20);
        dropMore = new QPushButton(QStringLiteral("..."));
        dropMore->setMaximumSize(20, 20);
    }
    // The first filling, so all widgets it touches must exist by now, the add and drop fields
    // included. The radio buttons have no common parent yet and do not exclude one another, but
    // one call ticks exactly one of them.
    slabUsageItemUpdated(slabUsage);

    auto *box = new QVBoxLayout(this);
    box->addWidget(title);
    auto *modes = new QVBoxLayout;
    modes->setSpacing(3);
    modes->addWidget(allSlabsButton);
    modes->addWidget(defaultSlabsButton);
    modes->addWidget(defaultDescription);
    if (isTable) {
        auto *lists = new QGridLayout;
        lists->addWidget(new QLabel(QStringLiteral("Add slabs:")), 0, 1, Qt::AlignRight);
        lists->addWidget(addEdit, 0, 2);
        lists->addWidget(addMore, 0, 3);
        lists->addWidget(new QLabel(QStringLiteral("Drop slabs:")), 1, 1, Qt::AlignRight);
        lists->addWidget(dropEdit, 1, 2);
        lists->addWidget(dropMore, 1, 3);
        lists->setColumnMinimumWidth(0, 12);
        lists->setColumnStretch(2, 1);
        modes->addLayout(lists);
    }
    modes->addWidget(selectedSlabsButton);
    box->addLayout(modes);
    box->addWidget(slabTable);
    auto *options = new QVBoxLayout;
    options->setSpacing(3);
    options->addWidget(migrateCheck);
    options->addWidget(defragmentCheck);
    box->addLayout(options);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    box->addLayout(buttons);

    if (isTable) {
        connect(addMore, &QPushButton::clicked, this, &SlabsDialog::addClicked);
        connect(dropMore, &QPushButton::clicked, this, &SlabsDialog::dropClicked);
    }
    setWindowTitle(QStringLiteral("Select Slabs"));
    connect(okButton, &QPushButton::clicked, this, &SlabsDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &SlabsDialog::reject);
    connect(migrateCheck, &QCheckBox::clicked, this, &SlabsDialog::migrateClicked);
    connect(selectedSlabsButton, &QRadioButton::toggled, this, &SlabsDialog::updateSlabsEnabledState);
    if (slabUsage)
        connect(slabUsage, &DataItem::itemChanged, this, &SlabsDialog::slabUsageItemUpdated);
    // setChecked does not emit clicked, so filling the form from the stored setting does not count
    // as a choice.
    for (QAbstractButton *choice : std::initializer_list<QAbstractButton *>{
             allSlabsButton, defaultSlabsButton, selectedSlabsButton, migrateCheck, defragmentCheck})
        connect(choice, &QAbstractButton::clicked, this, &SlabsDialog::noteChoice);
    // The table also reports ticks and flags set by code; applying filters out those made while
    // slabUsageItemUpdated runs.
    connect(slabTable, &QTableWidget::itemChanged, this, [this] {
        if (!applying)
            noteChoice();
    });
}

// object stays null here, and so do the pointers to the radio buttons and check boxes: slabMode
// then answers 2, migrateData and defragmentData answer false, and accept lets an empty list
// through.
SlabsDialog::SlabsDialog(SlabsItem *slabs, const QList<int> &checked, const QString &text, QWidget *parent,
                         Qt::WindowFlags flags)
    : QDialog(parent, flags), diskSlabs(slabs)
{
    auto *box = new QVBoxLayout(this);
    title = new QLabel(text);
    box->addWidget(title);
    buildSlabList();
    checkSlabs(checked);
    box->addWidget(slabTable);
    okButton = new QPushButton(QStringLiteral("Ok"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    box->addLayout(buttons);
    setWindowTitle(QStringLiteral("Select Slabs"));
    connect(okButton, &QPushButton::clicked, this, &SlabsDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &SlabsDialog::reject);
}

// Needs diskSlabs set beforehand and must run before checkSlabs, which finds its cells through
// slabRows. The table owns the cells; slabRows only points to them.
void SlabsDialog::buildSlabList()
{
    slabTable = new QTableWidget(0, 1);
    slabTable->setHorizontalHeaderLabels({QStringLiteral("Slab")});
    slabTable->verticalHeader()->hide();
    slabTable->verticalHeader()->setDefaultSectionSize(16);
    slabTable->setMinimumHeight(80);
    slabTable->setMinimumWidth(64);
    const QList<int> ids = diskSlabs ? diskSlabs->slabIds() : QList<int>();
    for (int id : ids) {
        if (!offered(id))
            continue;
        const int row = slabTable->rowCount();
        slabTable->insertRow(row);
        auto *cell = new QTableWidgetItem(QString::number(id));
        cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        cell->setCheckState(Qt::Unchecked);
        slabTable->setItem(row, 0, cell);
        slabRows.insert(id, cell);
    }
}

// For the ids 1, 3 and 5, slab 1 goes into unlistedSlabs and the rows of 3 and 5 are ticked.
// unlistedSlabs is rebuilt on each call.
void SlabsDialog::checkSlabs(const QList<int> &ids)
{
    unlistedSlabs.clear();
    for (int id : ids) {
        if (!offered(id))
            unlistedSlabs << id;
        else if (QTableWidgetItem *row = slabRows.value(id))
            row->setCheckState(Qt::Checked);
    }
}

void SlabsDialog::noteChoice()
{
    userChose = true;
}

// The picker has no radio buttons, so object is tested before they are touched. In the main form,
// anything but the first two buttons counts as mode 2.
int SlabsDialog::slabMode() const
{
    if (!object)
        return 2;
    if (allSlabsButton->isChecked())
        return 0;
    if (defaultSlabsButton->isChecked())
        return 1;
    return 2;
}

bool SlabsDialog::migrateData() const
{
    return migrateCheck && migrateCheck->isChecked();
}

bool SlabsDialog::defragmentData() const
{
    return defragmentCheck && defragmentCheck->isChecked();
}

// Follows the order of the disk's slabs, not that of the clicks. With slabs 1 to 4 on disk, 1 in
// unlistedSlabs and 4 ticked, the answer is 1, 4. The ticks are returned whatever the mode is;
// slabMode tells whether they apply.
QList<int> SlabsDialog::selectedSlabs() const
{
    QList<int> ids;
    const QList<int> order = diskSlabs ? diskSlabs->slabIds() : QList<int>();
    for (int id : order) {
        QTableWidgetItem *row = slabRows.value(id);
        if ((row && row->checkState() == Qt::Checked) || (!row && unlistedSlabs.contains(id)))
            ids << id;
    }
    // Unlisted ids that the disk list lacks go to the end, so that they are not lost either.
    for (int id : unlistedSlabs) {
        if (!order.contains(id))
            ids << id;
    }
    return ids;
}

// Returning without QDialog::accept keeps the dialog open. Unlisted slabs count as selected, so a
// setting of slab 1 alone passes although no row is ticked. The picker has no object and may
// answer with an empty list, which lets the user empty the add or drop list.
void SlabsDialog::accept()
{
    if (object && slabMode() == 2 && selectedSlabs().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Select Slabs"),
                             QStringLiteral("Tick at least one slab, or choose \"All slabs\" or the default."));
        return;
    }
    QDialog::accept();
}

void SlabsDialog::slabUsageItemUpdated(DataItem *)
{
    // Once the user has chosen, a late re-read of the setting must not
    // undo the choice.
    if (userChose)
        return;
    // Ticks and flags set from here on reach the table's itemChanged handler, which would
    // otherwise take them for the user's and block later re-reads.
    applying = true;
    if (isSystem) {
        title->setText(QStringLiteral("Select slabs for system."));
        // An explicitly hidden child stays hidden when the dialog is shown, so hiding before the
        // first show is enough.
        defaultSlabsButton->hide();
        defaultDescription->hide();
        migrateCheck->hide();
        defragmentCheck->hide();
    } else if (isSchema) {
        title->setText(QStringLiteral("Select slabs for schema ") + (schema ? schema->name() : QString()) +
                       QLatin1Char('.'));
        defaultSlabsButton->setText(QStringLiteral("Set to system default"));
        defaultDescription->setText(QStringLiteral("   System slabs: ") +
                                    (root ? root->slabsText(root, slabUsage, nullptr, nullptr, nullptr, nullptr)
                                          : QString()));
    } else if (isTable) {
        title->setText(QStringLiteral("Select slabs for table ") + tableName + QLatin1Char('.'));
        defaultSlabsButton->setText(QStringLiteral("Set to schema default"));
        defaultDescription->setText(QStringLiteral("   Schema slabs: ") +
                                    (root && schema
                                         ? root->slabsText(schema, slabUsage, nullptr, nullptr, nullptr, nullptr)
                                         : QString()));
    }
    addList.clear();
    dropList.clear();
    QList<int> ids;
    bool all = false;
    if (root)
        root->slabsText(isSystem ? static_cast<DataItem *>(root) : object, slabUsage, &ids, &all, &addList,
                        &dropList);
    // The all flag wins over a list, and a list over the default: with no flag and an empty list
    // the object shows as using the default.
    if (all) {
        allSlabsButton->setChecked(true);
    } else if (!ids.isEmpty()) {
        selectedSlabsButton->setChecked(true);
        checkSlabs(ids);
    } else {
        defaultSlabsButton->setChecked(true);
    }
    if (isTable)
        showAddDropLists();
    // Called directly because the toggled signal is not connected yet during the first filling,
    // and later does not fire when the button keeps its state.
    updateSlabsEnabledState();
    applying = false;
}

// Only the enabled flag comes and goes. The ticks stay, so switching to another mode and back
// brings up the same slabs.
void SlabsDialog::updateSlabsEnabledState()
{
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    const bool enabled = selectedSlabsButton && selectedSlabsButton->isChecked();
    for (QTableWidgetItem *row : std::as_const(slabRows))
        row->setFlags(enabled ? flags | Qt::ItemIsEnabled : flags);
}

void SlabsDialog::migrateClicked()
{
    defragmentCheck->setEnabled(migrateCheck->isChecked());
}

void SlabsDialog::showAddDropLists()
{
    if (addEdit)
        addEdit->setText(joined(addList));
    if (dropEdit)
        dropEdit->setText(joined(dropList));
}

// Cancel returns checked and does not count as a choice. checked refers to the caller's own
// addList or dropList, so if a re-read changes that list while the picker is open, Cancel returns
// the new content.
QList<int> SlabsDialog::pick(const QList<int> &checked, const QString &text)
{
    SlabsDialog picker(diskSlabs, checked, text, this, {});
    if (picker.exec() != QDialog::Accepted)
        return checked;
    // Without this, a later re-read would replace the list just picked, since slabUsageItemUpdated
    // refills both lists.
    noteChoice();
    return picker.selectedSlabs();
}

void SlabsDialog::addClicked()
{
    addList = pick(addList, QStringLiteral("Select add slabs for table ") + tableName + QLatin1Char('.'));
    showAddDropLists();
}

void SlabsDialog::dropClicked()
{
    dropList = pick(dropList, QStringLiteral("Select drop slabs for table ") + tableName + QLatin1Char('.'));
    showAddDropLists();
}
