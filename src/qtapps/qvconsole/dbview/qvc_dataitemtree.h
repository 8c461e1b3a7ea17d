// DataItemTree: a tree widget that mirrors an item graph below a root. It
// follows the items as children come and go, as they change and as they are
// deleted; an item with several parents shows under each of them. A right
// click is reported through contextMenuEventFired.
#pragma once

#include <QHash>
#include <QList>

#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

class DataItem;

// Decides which items a DataItemTree shows.
class DataItemFilter
{
public:
    DataItemFilter() = default;
    virtual ~DataItemFilter() = default;

    // True when item is shown below parent (null for the tree's top entry
    // when the root itself is shown).
    virtual bool filter(DataItem *item, DataItem *parent) = 0;
};

class DataItemTree : public ExtendedTreeWidget
{
    Q_OBJECT

public:
    // showRoot: the root is the one top-level entry (expanded at once with
    // expandRoot); otherwise its children are the top-level entries.
    DataItemTree(DataItem *root, bool showRoot, bool expandRoot, QWidget *parent = nullptr);

    DataItem *rootItem() const { return m_root; }
    // The selected entries whose item still exists.
    QList<DataItem *> selectedDataItems() const;
    // The item of a valid index, else null.
    DataItem *dataItemFor(const QModelIndex &index) const;
    // An entry is hidden when any filter refuses its item below its parent,
    // now and as items arrive. The tree does not delete its filters.
    void addFilter(DataItemFilter *filter);

private slots:
    void childAppended(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void childRemoved(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void itemChanged(DataItem *item);
    void itemDestroyed(QObject *object);

private:
    DataItem *itemOf(QTreeWidgetItem *entry) const;
    QTreeWidgetItem *makeEntry(DataItem *item);
    void follow(DataItem *item);
    void fill(QTreeWidgetItem *entry, DataItem *item);
    void forget(QTreeWidgetItem *entry);
    // Entries that hold the children of item: the tree's top level stands
    // for a hidden root.
    QList<QTreeWidgetItem *> containersOf(DataItem *item) const;
    void insertAt(QTreeWidgetItem *container, int index, QTreeWidgetItem *entry);
    // Hides or shows entry (in the tree already) and the entries below it.
    void applyFilters(QTreeWidgetItem *entry, DataItem *parent);

    DataItem *m_root;
    bool m_showRoot;
    QHash<DataItem *, QList<QTreeWidgetItem *>> m_entries;
    QList<DataItemFilter *> m_filters;
};
