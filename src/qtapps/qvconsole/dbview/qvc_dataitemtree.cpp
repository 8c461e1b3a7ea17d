#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

namespace {

const int itemRole = Qt::UserRole + 1;

} // namespace

DataItemTree::DataItemTree(DataItem *root, bool showRoot, bool expandRoot, QWidget *parent)
    : ExtendedTreeWidget(parent), m_root(root), m_showRoot(showRoot)
{
    setColumnCount(1);
    if (!root)
        return;
    follow(root);
    if (showRoot) {
        QTreeWidgetItem *top = makeEntry(root);
        addTopLevelItem(top);
        if (expandRoot)
            top->setExpanded(true);
    } else {
        for (DataItem *child : root->childList())
            addTopLevelItem(makeEntry(child));
    }
}

DataItem *DataItemTree::itemOf(QTreeWidgetItem *entry) const
{
    if (!entry)
        return nullptr;
    auto *item = reinterpret_cast<DataItem *>(entry->data(0, itemRole).value<quintptr>());
    return m_entries.contains(item) ? item : nullptr;
}

void DataItemTree::follow(DataItem *item)
{
    connect(item, &DataItem::childAppended, this, &DataItemTree::childAppended, Qt::UniqueConnection);
    connect(item, &DataItem::childRemoved, this, &DataItemTree::childRemoved, Qt::UniqueConnection);
    connect(item, &DataItem::itemChanged, this, &DataItemTree::itemChanged, Qt::UniqueConnection);
    connect(item, &QObject::destroyed, this, &DataItemTree::itemDestroyed, Qt::UniqueConnection);
    m_entries[item];
}

void DataItemTree::fill(QTreeWidgetItem *entry, DataItem *item)
{
    entry->setText(0, item->text());
    entry->setIcon(0, item->icon());
    const QString tip = item->toolTip();
    if (!tip.isEmpty())
        entry->setToolTip(0, tip);
    entry->setChildIndicatorPolicy(item->isLeaf() ? QTreeWidgetItem::DontShowIndicator
                                                  : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem *DataItemTree::makeEntry(DataItem *item)
{
    follow(item);
    auto *entry = new QTreeWidgetItem;
    entry->setData(0, itemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    fill(entry, item);
    m_entries[item].append(entry);
    for (DataItem *child : item->childList())
        entry->addChild(makeEntry(child));
    return entry;
}

void DataItemTree::forget(QTreeWidgetItem *entry)
{
    for (int i = 0; i < entry->childCount(); ++i)
        forget(entry->child(i));
    DataItem *item = reinterpret_cast<DataItem *>(entry->data(0, itemRole).value<quintptr>());
    auto found = m_entries.find(item);
    if (found != m_entries.end())
        found->removeAll(entry);
}

QList<QTreeWidgetItem *> DataItemTree::containersOf(DataItem *item) const
{
    QList<QTreeWidgetItem *> containers = m_entries.value(item);
    if (item == m_root && !m_showRoot)
        containers.append(invisibleRootItem());
    return containers;
}

void DataItemTree::insertAt(QTreeWidgetItem *container, int index, QTreeWidgetItem *entry)
{
    if (index < 0 || index > container->childCount())
        index = container->childCount();
    container->insertChild(index, entry);
}

void DataItemTree::childAppended(DataItem *parent, int, DataItem *child, int childIndex)
{
    for (QTreeWidgetItem *container : containersOf(parent)) {
        QTreeWidgetItem *entry = makeEntry(child);
        insertAt(container, childIndex, entry);
        if (!m_filters.isEmpty())
            applyFilters(entry, parent);
    }
}

void DataItemTree::applyFilters(QTreeWidgetItem *entry, DataItem *parent)
{
    DataItem *item = itemOf(entry);
    bool shown = true;
    for (DataItemFilter *each : std::as_const(m_filters))
        shown = shown && each->filter(item, parent);
    entry->setHidden(!shown);
    for (int i = 0; i < entry->childCount(); ++i)
        applyFilters(entry->child(i), item);
}

void DataItemTree::addFilter(DataItemFilter *filter)
{
    m_filters.append(filter);
    QTreeWidgetItem *top = invisibleRootItem();
    for (int i = 0; i < top->childCount(); ++i)
        applyFilters(top->child(i), m_showRoot ? nullptr : m_root);
}

void DataItemTree::childRemoved(DataItem *parent, int, DataItem *child, int childIndex)
{
    for (QTreeWidgetItem *container : containersOf(parent)) {
        QTreeWidgetItem *entry = container->child(childIndex);
        if (!entry || itemOf(entry) != child) {
            // The index no longer fits: find the child's entry by its item.
            entry = nullptr;
            for (int i = 0; i < container->childCount() && !entry; ++i) {
                if (itemOf(container->child(i)) == child)
                    entry = container->child(i);
            }
        }
        if (entry) {
            forget(entry);
            delete entry;
        }
    }
}

void DataItemTree::itemChanged(DataItem *item)
{
    for (QTreeWidgetItem *entry : m_entries.value(item))
        fill(entry, item);
}

void DataItemTree::itemDestroyed(QObject *object)
{
    // Only the address is used: the item is being destroyed.
    auto *item = reinterpret_cast<DataItem *>(object);
    const QList<QTreeWidgetItem *> entries = m_entries.value(item);
    for (QTreeWidgetItem *entry : entries) {
        forget(entry);
        delete entry;
    }
    m_entries.remove(item);
    if (item == m_root)
        m_root = nullptr;
}

QList<DataItem *> DataItemTree::selectedDataItems() const
{
    QList<DataItem *> items;
    for (QTreeWidgetItem *entry : selectedItems()) {
        if (DataItem *item = itemOf(entry))
            items.append(item);
    }
    return items;
}

DataItem *DataItemTree::dataItemFor(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return itemOf(itemFromIndex(index));
}

