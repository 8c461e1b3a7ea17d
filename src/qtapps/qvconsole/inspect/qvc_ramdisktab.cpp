/*
 * Shows how one table is stored in RAM and on disk: a summary of sizes and fragmentation above a
 * set of inner tabs. RamDiskTabWidget creates the query items and all sub-tabs in its constructor,
 * but lays them out only on the first updateContents. After that, updateSubTab loads just the
 * sub-tab in front, and the items' itemChanged signals bring the answers into the fields. The disk
 * distribution tab is added later, once a probe statement has shown that its query can be run. The
 * items must outlive the sub-tabs that show them.
 */
#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_ramusagetab.h"
#include "qtapps/qvconsole/inspect/qvc_rowestimate.h"
#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace ramdisk_detail {

// Consulted only for refreshes: opening a tab loads its contents whatever this is set to.
const char *const ramDiskSetting = "options/generaloptions/metadataupdate@ramdisk";

// At most maximumWidth wide, unless the text needs more, and never
// narrower than the text: a figure is read whole ("2 RAM stores" is wider
// than its field in some fonts).
QLineEdit *readOnlyField(const QString &text, int maximumWidth)
{
    auto *field = new QLineEdit(text);
    field->setReadOnly(true);
    field->setCursorPosition(0);
    // Text 100 pixels wide with a maximum of 85 needs 116, so both limits become 116; text 40 wide
    // gives a minimum of 56 and keeps the maximum of 85.
    const int needed = field->fontMetrics().horizontalAdvance(text) + 16;
    field->setMinimumWidth(needed);
    // A maximum of 0 or less leaves the field free to grow.
    if (maximumWidth > 0)
        field->setMaximumWidth(qMax(maximumWidth, needed));
    return field;
}

// The ids 1, 2, 5 become "1, 2, 5"; an empty list gives an empty string.
QString joinedIds(const QList<int> &ids)
{
    QStringList texts;
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

// The "Yes, where " form ends open because the predicate follows in the text field beside the
// label.
QString horizontalText(bool horizontally)
{
    return QStringLiteral("Horizontally Fragmented: ") +
           (horizontally ? QStringLiteral("Yes, where ") : QStringLiteral("No"));
}

} // namespace ramdisk_detail

using namespace ramdisk_detail;

// ---------------------------------------------------------------- DetailsTabWidget

DetailsTabWidget::DetailsTabWidget() = default;

// Does nothing, as this widget only holds the sub-tabs and stands as their view;
// RamDiskTabWidget::updateSubTab is what loads them.
void DetailsTabWidget::refresh() {}

DataItem *DetailsTabWidget::displayedItem()
{
    return nullptr;
}

// ---------------------------------------------------------------- DiskDistributionTabWidget

DiskDistributionTabWidget::DiskDistributionTabWidget(ObjectViewWidget *view, Table *table, QueriedItem *item)
    : TabWidget(view, item, table)
{
}

// The first call builds the tree and connects the item, later calls only ask for new rows. The
// setting is checked after the building, so a refresh that sends no query still leaves a usable
// tree.
void DiskDistributionTabWidget::updateContents(bool refresh)
{
    if (!built()) {
        auto *box = new QVBoxLayout;
        tree = new QTreeWidget;
        tree->setColumnCount(3);
        tree->setHeaderLabels({QStringLiteral("Diskstore / Slabs"), QStringLiteral("Rows"), QStringLiteral("8K Blocks")});
        tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        box->addWidget(tree);
        setLayout(box);
        if (queriedItem) {
            connect(queriedItem, &DataItem::itemChanged, this, &DiskDistributionTabWidget::itemChanged);
            // Shows what the item already holds, or at least the Total line, without waiting for
            // the request below to be answered.
            itemChanged(queriedItem);
        }
    }
    if (refresh && !setting(ramDiskSetting, false))
        return;
    if (queriedItem)
        queriedItem->requestUpdate();
}

// Rebuilds the whole tree from the item's rows of store, slab, rows and blocks. The rows 1, 0,
// 100, 2 and 1, 1, 50, 1 give one node Mpid:1 with the children Slab:0 and Slab:1, and a Total of
// 150 and 3. A null or empty item leaves a Total of 0 and 0.
void DiskDistributionTabWidget::itemChanged(DataItem *item)
{
    if (!tree)
        return;
    while (tree->topLevelItemCount() > 0) {
        // Taking an item out of the tree hands it to the caller, which must then delete it.
        QTreeWidgetItem *top = tree->takeTopLevelItem(0);
        clearTreeItem(top);
        delete top;
    }
    // Finds a store's node by its id, so rows of one store share a node even if they do not follow
    // each other.
    QMap<int, QTreeWidgetItem *> stores;
    qint64 rows = 0;
    qint64 blocks = 0;
    for (int i = 0; item && i < item->childCount(); ++i) {
        DataItem *row = item->child(i);
        const int mpid = row->valueInt(0);
        // The server counts in 64 bits: rows of a large table pass 2^31.
        const qint64 nrows = row->valueLongLong(2);
        const qint64 nblocks = row->valueLongLong(3);
        QTreeWidgetItem *store = stores.value(mpid);
        if (!store) {
            store = new QTreeWidgetItem(QStringList{QStringLiteral("Mpid:%1").arg(mpid)});
            stores.insert(mpid, store);
            tree->addTopLevelItem(store);
        }
        // Constructing the item with a parent attaches it to the store node, which then owns it.
        new QTreeWidgetItem(store, QStringList{QStringLiteral("Slab:%1").arg(row->valueInt(1)),
                                               QString::number(nrows), QString::number(nblocks)});
        rows += nrows;
        blocks += nblocks;
    }
    tree->addTopLevelItem(
        new QTreeWidgetItem(QStringList{QStringLiteral("Total"), QString::number(rows), QString::number(blocks)}));
}

// ---------------------------------------------------------------- SlabsTabWidget

SlabsTabWidget::SlabsTabWidget(ObjectViewWidget *view, Table *table) : TabWidget(view, nullptr, table) {}

// Prefers the metadata of the table's schema and falls back to the table's own. The result is null
// when the object has gone or is of another kind, so callers must check it.
Metadata *SlabsTabWidget::root() const
{
    auto *table = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (!table)
        return nullptr;
    Schema *schema = table->schema();
    if (schema && schema->metadata())
        return schema->metadata();
    return table->metadata();
}

// The refresh flag is ignored here: both fields are filled at each call. setSlabs also calls this
// to show the state after a change.
void SlabsTabWidget::updateContents(bool)
{
    if (!built()) {
        auto *grid = new QGridLayout;
        allSlabsEdit = new QLineEdit;
        allSlabsEdit->setReadOnly(true);
        allSlabsEdit->setMinimumWidth(200);
        currentSlabsEdit = new QLineEdit;
        currentSlabsEdit->setReadOnly(true);
        currentSlabsEdit->setMinimumWidth(200);
        setSlabsButton = new QPushButton(QStringLiteral("Set Slabs ..."));
        grid->addWidget(new QLabel(QStringLiteral("Slabs in system:")), 0, 0, Qt::AlignRight);
        grid->addWidget(allSlabsEdit, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Current slabs for table:")), 1, 0, Qt::AlignRight);
        grid->addWidget(currentSlabsEdit, 1, 1);
        grid->addWidget(setSlabsButton, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(2, 1);
        setLayout(grid);
        connect(setSlabsButton, &QPushButton::clicked, this, &SlabsTabWidget::setSlabs);
    }
    // Paired with the itemUpdateComplete call that ends updateCurrentSlabsLineEdit, so that
    // function must stay the last step here.
    TabWidget::itemUpdateRequested(nullptr);
    updateAllSlabsLineEdit();
    updateCurrentSlabsLineEdit();
}

void SlabsTabWidget::updateAllSlabsLineEdit()
{
    Metadata *metadata = root();
    if (!metadata)
        return;
    if (diskSlabsItem != metadata->diskSlabsItem()) {
        diskSlabsItem = metadata->diskSlabsItem();
        // Connected once: the item is the root's for the connection's life.
        connect(diskSlabsItem, &DataItem::itemChanged, this, &SlabsTabWidget::updateAllSlabs);
    }
    // Fills the field from what the item holds now; later answers come through the connection.
    updateAllSlabs(diskSlabsItem);
}

// Reads the guarded member and not the argument, so it serves both as a slot and as a direct call.
// The field is emptied when there is no slabs item.
void SlabsTabWidget::updateAllSlabs(DataItem *)
{
    auto *slabs = qobject_cast<SlabsItem *>(diskSlabsItem.data());
    if (allSlabsEdit)
        allSlabsEdit->setText(slabs ? joinedIds(slabs->slabIds()) : QString());
}

void SlabsTabWidget::updateCurrentSlabsLineEdit()
{
    Metadata *metadata = root();
    if (metadata) {
        QueriedItem *usage = metadata->slabUsageItem();
        // Connecting only when the item is a different one keeps repeated updates from adding
        // connections, each of which would run the slot once more per change.
        if (usage != slabUsageItem) {
            slabUsageItem = usage;
            connect(usage, &DataItem::itemChanged, this, &SlabsTabWidget::updateCurrentSlabs);
        }
        updateCurrentSlabs(usage);
    }
    // Outside the metadata check, so that the request announced in updateContents is ended even
    // when there is no metadata to ask.
    TabWidget::itemUpdateComplete(nullptr);
}

void SlabsTabWidget::updateCurrentSlabs(DataItem *)
{
    Metadata *metadata = root();
    if (metadata && currentSlabsEdit && object)
        currentSlabsEdit->setText(
            metadata->slabsText(object, slabUsageItem, nullptr, nullptr, nullptr, nullptr));
}

// Runs the dialog and passes its choices on as one to three calls of Metadata::setSlabs. The
// dialog is modal, and any result but 1, which is QDialog::Accepted, changes nothing.
void SlabsTabWidget::setSlabs()
{
    auto *table = qobject_cast<Table *>(object.data());
    Metadata *metadata = root();
    if (!table || !metadata)
        return;
    SlabsDialog dialog(table, this, {});
    if (dialog.exec() != 1)
        return;
    const int mode = dialog.slabMode();
    const bool migrate = dialog.migrateData();
    // Defragmenting counts only together with migrating; on its own the choice is dropped.
    const bool defragment = migrate && dialog.defragmentData();
    // Mode 1 sets the first of the four flags and mode 0 the second; any other mode sends the
    // selection with all four false.
    metadata->setSlabs(dialog.selectedSlabs(), table, nullptr, mode == 1, mode == 0, false, false, migrate,
                       defragment);
    // Only mode 1 has separate lists to add and to drop, each sent in its own call and only if it
    // has entries. With slab 4 to add and none to drop, two calls are made in all: the selection,
    // then slab 4 with the third flag set.
    if (mode == 1) {
        if (!dialog.addSlabs().isEmpty())
            metadata->setSlabs(dialog.addSlabs(), table, nullptr, false, false, true, false, migrate, defragment);
        if (!dialog.dropSlabs().isEmpty())
            metadata->setSlabs(dialog.dropSlabs(), table, nullptr, false, false, false, true, migrate, defragment);
    }
    updateContents(false);
}

// ---------------------------------------------------------------- RamDiskTabWidget

RamDiskTabWidget::RamDiskTabWidget(TableView *view, Table *table, Metadata *metadata)
    : TabWidget(view, nullptr, table), root(metadata), details(new DetailsTabWidget)
{
    // The query items come before the sub-tabs because the tabs take them as arguments. Each one
    // is bound to the table's id, and the destructor deletes all three.
    diskDistributionItem = newIdQueryItem(
        metadata, table, QStringLiteral("Disk Distribution"), QStringLiteral("diskdistribution"),
        QStringLiteral("select MPID, PARTITION_ID, NROWS, BLOCK_COUNT from SYS.OXA_FTABLE where TABLE_ID=? order by "
                       "MPID, PARTITION_ID at now"),
        QStringLiteral("diskDistributionItem"), {table->id()});
    // Feeds the Ram Size and Ram Free fields of the summary; the RAM Usage sub-tab is given the
    // row count and alignment items instead.
    ramUsage = newIdQueryItem(metadata, table, QStringLiteral("RAM Usage"), QStringLiteral("ramusage"),
                              QStringLiteral("select sum(RAM_USED), sum(FREE_SPACE) from SYS.OXA_RAM_IMAGES where "
                                             "table_id=? at now"),
                              QStringLiteral("ramUsageItem"), {table->id()});
    // Shared by the RAM Usage, Alignment and Optimization sub-tabs, so it may go only after all
    // three.
    alignmentItem = newIdQueryItem(metadata, table, QStringLiteral("Alignment"), QStringLiteral("alignment"),
                                   QStringLiteral("select NAME, SEQ, DATATYPE, NUMTYPE, LENGTH, DSTART, SCALE from "
                                                  "SYS.OXA_COLUMN where TABLE_ID=? order by SEQ at now"),
                                   QStringLiteral("alignmentItem"), {table->id()});
    diskDistributionTab = new DiskDistributionTabWidget(details, table, diskDistributionItem);
    slabsTab = new SlabsTabWidget(details, table);
    ramUsageTab = new RamUsageTabWidget(details, this, table, table->rowCountItem(), alignmentItem);
    alignmentTab = new AlignmentTabWidget(details, table, alignmentItem);
    optimizationTab = new OptimizationTabWidget(details, table, table->createTextItem(), alignmentItem);
}

RamDiskTabWidget::~RamDiskTabWidget()
{
    // The sub-tabs go before the items they show; those never placed in
    // the container have no parent to take them.
    for (QWidget *tab : std::initializer_list<QWidget *>{diskDistributionTab, slabsTab, ramUsageTab, alignmentTab,
                                                         optimizationTab}) {
        // Tabs added to the container have it as an ancestor and go with it. The disk distribution
        // tab stays without a parent when its probe failed, and all five do if the contents were
        // never built.
        if (!tab->parent())
            delete tab;
    }
    // Deleted by hand although the layout makes it a child of this widget: Qt would delete the
    // children only after this body, when the items below are already gone.
    delete details;
    delete diskDistributionItem;
    delete ramUsage;
    delete alignmentItem;
}

// Codes without a text here, such as 3, give an empty field.
QString RamDiskTabWidget::fragmentationText(int fragmentation)
{
    switch (fragmentation) {
    case 0:
        return QStringLiteral("Fully in RAM");
    case 1:
        return QStringLiteral("Not in RAM");
    case 2:
        return QStringLiteral("Fragmented");
    case 6:
        return QStringLiteral("Only in RAM");
    default:
        return QString();
    }
}

// Only the Ram Size and Ram Free fields are kept as members, because ramUsageItemChanged rewrites
// them when the measured sums arrive. The others show the table's values as they are at this
// moment.
void RamDiskTabWidget::buildSummary(Table *table, QGridLayout *grid)
{
    ramSizeEdit = readOnlyField(byteSizeText(usedBytes), 85);
    ramFreeEdit = readOnlyField(byteSizeText(freeBytes), 85);
    grid->addWidget(new QLabel(QStringLiteral("Ram Size:")), 0, 0, Qt::AlignRight);
    grid->addWidget(ramSizeEdit, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Ram stats Size:")), 0, 2, Qt::AlignRight);
    grid->addWidget(readOnlyField(byteSizeText(table->curSize()), 85), 0, 3, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Fragmentation:")), 0, 4, Qt::AlignRight);
    grid->addWidget(readOnlyField(fragmentationText(table->fragmentation()), 100), 0, 5, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Ram Free:")), 1, 0, Qt::AlignRight);
    grid->addWidget(ramFreeEdit, 1, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Hist stats Size:")), 1, 2, Qt::AlignRight);
    grid->addWidget(readOnlyField(byteSizeText(table->histSize()), 85), 1, 3, Qt::AlignLeft);
}

// The first call builds the summary, starts its queries and fills the container; each call then
// loads the current sub-tab, unless it is a refresh and the setting is off. If the object is not a
// table nothing is built, and the next call tries again.
void RamDiskTabWidget::updateContents(bool refresh)
{
    if (!built()) {
        auto *table = qobject_cast<Table *>(object.data());
        if (!table)
            return;
        auto *grid = new QGridLayout;
        buildSummary(table, grid);
        if (root && root->hasFragmentingPreds()) {
            FragmentationItem *fragmentation = table->fragmentationItem();
            // True only if there is a fragmentation item, which is why predicate() can be called
            // below without another null check.
            const bool horizontally = fragmentation && fragmentation->isHorizontallyFragmented();
            horizontalFragmentationLabel = new QLabel(horizontalText(horizontally));
            grid->addWidget(horizontalFragmentationLabel, 1, 4, Qt::AlignLeft);
            predicateEdit = new QTextEdit;
            predicateEdit->setReadOnly(true);
            // Beside the two summary rows, not as tall as a text editor.
            predicateEdit->setMaximumHeight(predicateEdit->fontMetrics().lineSpacing() * 3 + 8);
            if (horizontally)
                predicateEdit->setText(fragmentation->predicate());
            predicateEdit->setVisible(horizontally);
            grid->addWidget(predicateEdit, 1, 5, 2, 1, Qt::AlignLeft);
            const int distribution = table->distribution();
            // Only these two distributions get the Replicated field; with three RAM stores it
            // reads "3 RAM stores".
            if (distribution == 2 || distribution == 4) {
                grid->addWidget(new QLabel(QStringLiteral("Replicated:")), 0, 6, Qt::AlignRight);
                replicatedEdit = readOnlyField(QString::number(root->ramStoreCount()) + QStringLiteral(" RAM stores"), 95);
                grid->addWidget(replicatedEdit, 0, 7, Qt::AlignLeft);
            }
            // The label shows what is known so far; the answer to this request corrects it through
            // fragmentationItemChanged.
            if (fragmentation) {
                connect(fragmentation, &DataItem::itemChanged, this, &RamDiskTabWidget::fragmentationItemChanged);
                fragmentation->requestUpdate();
            }
        }
        // Also without the predicates table: the sizes are then still
        // measured, not shown as 0.
        connect(ramUsage, &DataItem::itemChanged, this, &RamDiskTabWidget::ramUsageItemChanged);
        ramUsage->requestUpdate();
        setCursor(Qt::WaitCursor);
        // Asks the server to explain the disk distribution query without running it. The answer
        // comes to customEvent, which adds the tab only if the statement worked.
        const QString probe = QStringLiteral("explain select MPID, PARTITION_ID, NROWS, BLOCK_COUNT from "
                                             "SYS.OXA_FTABLE where TABLE_ID = ") +
                              QString::number(table->id()) + QStringLiteral(" order by MPID, PARTITION_ID");
        // A statement that was not submitted brings no answer to restore the cursor, so it is done
        // here.
        if (!table->submitQuery(probe, this, 1, nullptr, -1))
            unsetCursor();
        // The order must match the array in updateSubTab, which is indexed by tab position. Disk
        // Distribution is added last of all and so gets index 4.
        details->addTab(slabsTab, QStringLiteral("Slab Administration"));
        details->addTab(ramUsageTab, QStringLiteral("RAM Usage"));
        details->addTab(alignmentTab, QStringLiteral("Alignment"));
        details->addTab(optimizationTab, QStringLiteral("Optimization"));
        auto *row = new QHBoxLayout;
        row->addLayout(grid);
        row->addStretch(1);
        auto *box = new QVBoxLayout;
        box->addLayout(row);
        box->addSpacing(8);
        box->addWidget(details, 1);
        setLayout(box);
        // Connected after the tabs are added, since adding the first one already emits
        // currentChanged; the call at the end of this function does the first load instead.
        connect(details, &QTabWidget::currentChanged, this, &RamDiskTabWidget::tabChanged);
    }
    if (refresh && !setting(ramDiskSetting, false))
        return;
    updateSubTab(currentSubTab, refresh);
}

// Receives the answer to the probe started in updateContents and deletes its job. An error or an
// answer without rows just leaves the Disk Distribution tab out.
void RamDiskTabWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    // The indexOf test keeps the tab from being added a second time.
    if (job && !job->errored && job->hasResultRows() && details->indexOf(diskDistributionTab) < 0)
        details->addTab(diskDistributionTab, QStringLiteral("Disk Distribution"));
    unsetCursor();
    delete job;
}

// The predicate field is created together with the label, so testing the label covers both. When
// the table is not horizontally fragmented the old predicate text stays in the field, but hidden.
void RamDiskTabWidget::fragmentationItemChanged(DataItem *item)
{
    auto *fragmentation = qobject_cast<FragmentationItem *>(item);
    if (!fragmentation || !horizontalFragmentationLabel)
        return;
    const bool horizontally = fragmentation->isHorizontallyFragmented();
    horizontalFragmentationLabel->setText(horizontalText(horizontally));
    if (horizontally)
        predicateEdit->setText(fragmentation->predicate());
    predicateEdit->setVisible(horizontally);
}

// The query returns sums, so one row is expected; with several the last would count, and with none
// the previous figures stay.
void RamDiskTabWidget::ramUsageItemChanged(DataItem *)
{
    for (int i = 0; i < ramUsage->childCount(); ++i) {
        usedBytes = ramUsage->child(i)->valueLongLong(0);
        freeBytes = ramUsage->child(i)->valueLongLong(1);
    }
    if (ramSizeEdit)
        ramSizeEdit->setText(byteSizeText(usedBytes));
    if (ramFreeEdit)
        ramFreeEdit->setText(byteSizeText(freeBytes));
}

// Passes false for refresh, so a tab the user turns to is loaded even if the setting is off.
void RamDiskTabWidget::tabChanged(int index)
{
    updateSubTab(index, false);
}

void RamDiskTabWidget::updateSubTab(int index, bool refresh)
{
    // Remembered so that the next updateContents reloads the tab the user is on.
    currentSubTab = index;
    setCursor(Qt::WaitCursor);
    // Must keep the order in which the tabs were added to the container.
    TabWidget *tabs[] = {slabsTab, ramUsageTab, alignmentTab, optimizationTab, diskDistributionTab};
    // QTabWidget reports -1 when it has no current tab, so the index is checked at both ends.
    if (index >= 0 && index < 5)
        tabs[index]->updateContents(refresh);
    unsetCursor();
}
