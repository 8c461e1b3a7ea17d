/*
 * Fills the inspector of the system or of one schema with a Disk Info tab of two pages and a
 * Privileges tab. Each subclass constructor hands its object, metadata root and a schema flag to
 * the shared base and then calls build(), which makes the tabs and fills the distribution page at
 * once. The slab page waits for update(), started by a timer, by refresh() or after a slab change.
 * From then on the change signals of three metadata items drive the display, and the slots read
 * those items from members rather than from the signal's argument.
 */
#include "qtapps/qvconsole/inspect/qvc_systemobjectview.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

namespace systemview_detail {

// The flag decides where the privileges come from, not the type of the object. A schema view whose
// object is no Schema gets null, even when a root is there, and null then goes on to the
// privileges tab.
QueriedItem *privilegesOf(DataItem *object, Metadata *root, bool schema)
{
    if (schema) {
        auto *shown = qobject_cast<Schema *>(object);
        return shown ? shown->privilegesItem() : nullptr;
    }
    return root ? root->systemPrivilegesItem() : nullptr;
}

// The row comes back without a parent, so the caller has to add it to a tree or to another row,
// which then owns it. Columns 1 and 2 hold numbers and are aligned right.
QTreeWidgetItem *treeRow(const QStringList &texts)
{
    auto *item = new QTreeWidgetItem(texts);
    item->setTextAlignment(1, Qt::AlignRight);
    item->setTextAlignment(2, Qt::AlignRight);
    return item;
}

} // namespace systemview_detail

using namespace systemview_detail;

DiskInfoObjectView::DiskInfoObjectView(DataItem *shown, Metadata *metadata, bool schema)
    : object(shown), root(metadata), forSchema(schema)
{
}

SystemObjectView::SystemObjectView(Metadata *root) : DiskInfoObjectView(root, root, false)
{
    build();
}

namespace systemview_detail {

// Null when the item is null or carries no metadata. The view then still opens, but
// buildDistributionPage() and update() return early and both disk pages stay empty.
Metadata *schemaRoot(DataItem *schema)
{
    auto *withRoot = dynamic_cast<DataItemWithMetadata *>(schema);
    return withRoot ? withRoot->metadata() : nullptr;
}

} // namespace systemview_detail

SchemaObjectView::SchemaObjectView(DataItem *schema) : DiskInfoObjectView(schema, schemaRoot(schema), true)
{
    build();
}

void DiskInfoObjectView::build()
{
    diskInfoTabs = forSchema ? new ExtendedTabWidget : new QTabWidget;
    addTab(diskInfoTabs, QStringLiteral("Disk Info"));
    distributionPage = new QWidget;
    slabsPage = new QWidget;
    diskInfoTabs->addTab(distributionPage, QStringLiteral("Disk Distribution"));
    diskInfoTabs->addTab(slabsPage, QStringLiteral("Slab Administration"));
    privilegesTab = new PrivilegesTabWidget(this, nullptr, privilegesOf(object, root, forSchema));
    addTab(privilegesTab, QStringLiteral("Privileges"));
    // Connected after both tabs are in place: adding the first tab makes it current and would
    // otherwise run tabChanged() during construction.
    connect(this, &QTabWidget::currentChanged, this, &DiskInfoObjectView::tabChanged);
    buildDistributionPage();
    // Set after buildDistributionPage(), because the itemChanged() call in there takes the cursor
    // away again. The wait cursor then stays until the distribution rows arrive or a tab is
    // changed.
    setCursor(Qt::WaitCursor);
    // Passing this as the receiver drops the call if the view is destroyed within the 100 ms.
    QTimer::singleShot(100, this, &DiskInfoObjectView::update);
}

void DiskInfoObjectView::buildDistributionPage()
{
    // The layout doubles as the mark that the page is built, so refresh() can call this repeatedly
    // without a second tree or a second connection.
    if (distributionPage->layout() || !root)
        return;
    distributionItem = forSchema ? root->schemaDiskDistributionItem(object ? object->id() : 0)
                                 : root->diskDistributionItem();
    tree = new QTreeWidget;
    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("Diskstore / Slabs"), QStringLiteral("Rows"), QStringLiteral("8K Blocks"),
                           QString()});
    // Run once by hand to show rows that are already there; without any, the tree holds just a
    // Total row of 0 and 0.
    itemChanged(distributionItem);
    auto *box = new QVBoxLayout(distributionPage);
    box->addWidget(tree);
    if (distributionItem)
        connect(distributionItem, &DataItem::itemChanged, this, &DiskInfoObjectView::itemChanged);
}

void DiskInfoObjectView::refresh()
{
    buildDistributionPage();
    update();
}

DataItem *DiskInfoObjectView::displayedItem()
{
    return object.data();
}

void DiskInfoObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    currentTabIndex = index;
    // Index 1 is the Privileges tab by the order of the addTab calls in build(). Disk Info needs
    // nothing here, as update() and the item signals keep it filled.
    if (index == 1)
        privilegesTab->updateContents(force);
    unsetCursor();
}

void DiskInfoObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

void DiskInfoObjectView::itemChanged(DataItem *)
{
    if (!tree)
        return;
    tree->clear();
    // The system's totals pass the range of an int.
    qint64 rows = 0;
    qint64 blocks = 0;
    // Finds the node of a store already met in this run, so rows of one store need not follow each
    // other. Rows (1, slab 1, 10, 2), (2, slab 1, 7, 3) and (1, slab 2, 5, 1) give two store
    // nodes, the first with two slabs, and a total of 22 rows and 6 blocks.
    QMap<int, QTreeWidgetItem *> stores;
    for (DataItem *row : distributionItem ? distributionItem->childList() : QList<DataItem *>()) {
        const int mpid = row->valueInt(0);
        QTreeWidgetItem *store = stores.value(mpid);
        if (!store) {
            store = treeRow({QStringLiteral("Mpid:") + QString::number(mpid), QString(), QString()});
            stores.insert(mpid, store);
            tree->addTopLevelItem(store);
        }
        store->addChild(treeRow({QStringLiteral("Slab:") + row->valueString(1), row->valueString(2),
                                 row->valueString(3)}));
        rows += row->valueLongLong(2);
        blocks += row->valueLongLong(3);
    }
    tree->addTopLevelItem(treeRow({QStringLiteral("Total"), QString::number(rows), QString::number(blocks)}));
    tree->resizeColumnToContents(0);
    unsetCursor();
}

void DiskInfoObjectView::update()
{
    if (!root)
        return;
    // As on the distribution page, the layout marks the widgets as made, so later calls neither
    // build nor connect again.
    if (!slabsPage->layout()) {
        auto *grid = new QGridLayout;
        slabsEdit = new QLineEdit;
        currentSlabsEdit = new QLineEdit;
        for (QLineEdit *edit : {slabsEdit, currentSlabsEdit}) {
            edit->setReadOnly(true);
            edit->setMinimumWidth(200);
        }
        slabsButton = new QPushButton(QStringLiteral("Set Slabs ..."));
        grid->addWidget(new QLabel(QStringLiteral("Slabs in system:")), 0, 0, Qt::AlignRight);
        grid->addWidget(slabsEdit, 0, 1);
        grid->addWidget(new QLabel(forSchema ? QStringLiteral("Current slabs for schema:")
                                             : QStringLiteral("Current default slabs:")),
                        1, 0, Qt::AlignRight);
        grid->addWidget(currentSlabsEdit, 1, 1);
        grid->addWidget(slabsButton, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(2, 1);
        slabsPage->setLayout(grid);
        connect(slabsButton, &QPushButton::clicked, this, &DiskInfoObjectView::setSlabs);
        // Assigned before the call below, since updateFromSlabsItem() ignores its argument and
        // reads this member.
        diskSlabs = root->diskSlabsItem();
        updateFromSlabsItem(diskSlabs);
        slabUsage = root->slabUsageItem();
        if (diskSlabs)
            connect(diskSlabs, &DataItem::itemChanged, this, &DiskInfoObjectView::updateFromSlabsItem);
        if (slabUsage)
            connect(slabUsage, &DataItem::itemChanged, this, &DiskInfoObjectView::updateCurrentSlabs);
    }
    // Outside the block above, so each later update() rewrites the current slabs even though the
    // page exists.
    updateCurrentSlabs(slabUsage);
}

void DiskInfoObjectView::updateFromSlabsItem(DataItem *)
{
    if (!slabsEdit || !diskSlabs)
        return;
    QStringList ids;
    for (int id : diskSlabs->slabIds())
        ids << QString::number(id);
    slabsEdit->setText(ids.join(QStringLiteral(", ")));
}

void DiskInfoObjectView::updateCurrentSlabs(DataItem *)
{
    if (!currentSlabsEdit || !root || !object)
        return;
    currentSlabsEdit->setText(root->slabsText(object, slabUsage, nullptr, nullptr, nullptr, nullptr));
}

void DiskInfoObjectView::setSlabs()
{
    if (!root || !object)
        return;
    SlabsDialog dialog(object, this, {});
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int mode = dialog.slabMode();
    const QList<int> ids = dialog.selectedSlabs();
    if (forSchema) {
        const bool migrate = dialog.migrateData();
        // Defragmenting is passed on only together with migrating: checked without migration it
        // still goes out as false.
        const bool defragment = migrate && dialog.defragmentData();
        root->setSlabs(ids, nullptr, object, mode == 1, mode == 0, false, false, migrate, defragment);
    } else {
        // The system default has no object to pass and no counterpart to mode 1, so of the
        // dialog's answers just the ids and mode 0 count here.
        root->setSlabs(ids, nullptr, nullptr, false, mode == 0, false, false, false, false);
    }
    update();
    // Read again behind the change on the same worker, so the field shows
    // what the server now has.
    root->slabUsageItem();
}
