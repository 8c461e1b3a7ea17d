// DataItemTree: a tree widget that shows an item graph below a root and
// follows it: new children appear at their index, removed ones go, changed
// ones repaint, and an item can ask every tree that shows it to expand,
// collapse or select it. An item's children are built when its entry is
// first expanded, a slice at a time: the first children at once, the next
// ones as the rows below them come into view (all of them when a
// descendant asks to be opened); filters decide which children are shown,
// and a child they hide gets no entry at all (a schema's thousands of
// tables beside its folders would otherwise weigh on every layout of the
// view). The entries stand for the shown ones among the first children.
// An item with several parents shows under each of them. A right click is
// reported through contextMenuEventFired; selected entries can be dragged
// out as DataItemsMimeData.
#pragma once

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QTreeWidgetItem>

#include <climits>
#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"

#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

class DataItem;
class DataItemsMimeData;

// Decides whether an item is shown under a parent.
class DataItemFilter
{
public:
    virtual ~DataItemFilter() = default;
    virtual bool filter(DataItem *item, DataItem *parent) = 0;
};

// Which of an item's children the entries below one of its entries (or the
// top level) stand for: the children before `covered` have been through
// the filters, and those that passed have an entry, in order. While none
// was hidden, entry k is child k; after that `shownAt` holds each entry's
// child index.
struct BuiltChildren
{
    int covered = 0;
    bool sparse = false;
    QList<int> shownAt;
    bool expandedOnce = true;

    // The entry at or after the child index (an entry's place for it).
    int entryAt(int childIndex) const;
};

class DataItemTreeItem : public QTreeWidgetItem
{
public:
    explicit DataItemTreeItem(DataItem *item);

    // Null once the item is destroyed.
    DataItem *dataItem() const { return m_item.data(); }
    void setDataItem(DataItem *item) { m_item = item; }
    // The children have been built; cleared, the next expansion builds them
    // again (through the filters of that time). Until then the entries
    // there keep following their items.
    bool expandedOnce() const { return m_built && m_built->expandedOnce; }
    void setExpandedOnce(bool expanded);
    void refresh() { emitDataChanged(); }
    void populate();
    // Expanded once, but entries stand only for the first children: the
    // others get theirs as they come into view.
    bool partlyBuilt() const;
    // Null until the children are first built.
    BuiltChildren *builtChildren() const { return m_built.get(); }

    QVariant data(int column, int role) const override;

private:
    QPointer<DataItem> m_item;
    // Only expanded entries carry it: the many leaves pay a pointer.
    std::unique_ptr<BuiltChildren> m_built;
};

class DataItemTree : public ExtendedTreeWidget
{
    Q_OBJECT

public:
    // showRoot: the root is the one top-level entry (expanded and built at
    // once with expandRoot); otherwise its children are the top-level
    // entries, and the top level follows the root's children.
    DataItemTree(DataItem *root, bool showRoot, bool expandRoot, QWidget *parent = nullptr);
    ~DataItemTree() override;

    DataItem *rootItem() const { return m_root.data(); }
    // The tree owns the filter from now on.
    void addFilter(DataItemFilter *filter) { m_filters.append(filter); }
    void clearFilters();
    bool passesFilters(DataItem *item, DataItem *parent) const;
    // The public lock: held by the tree's slots while they change entries,
    // and by whoever replaces the filters. Recursive, because expanding or
    // selecting runs an item's update, which may append a child at once.
    void lock() { m_publicLock.lock(); }
    void unlock() { m_publicLock.unlock(); }

    // The selected entries whose item still exists.
    QList<DataItem *> selectedDataItems() const;
    // The item of a valid index, else null.
    DataItem *dataItemFor(const QModelIndex &index) const;
    // What a drag of the selection carries (the caller owns it), and the
    // text of its picture: the items' texts one a line.
    DataItemsMimeData *makeDragData(QString *pictureText) const;
    // The entries that show the item now.
    QList<DataItemTreeItem *> treeItemsFor(DataItem *item) const { return m_treeItems.value(item); }
    // Whether item updates wait for the tree to draw (see updateWhenDrawn):
    // what they will read has not been asked for yet.
    bool updatesHeld() const { return !m_pendingUpdates.isEmpty(); }

    // How many entries an expansion makes at once, and a slice as the
    // rows below them come into view.
    static constexpr int sliceSize = 200;

    void trackItem(DataItem *item, DataItemTreeItem *treeItem);
    void untrackItem(DataItem *item, QTreeWidgetItem *treeItem);

public slots:
    void childAppended(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void childRemoved(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void removeChildren(DataItemTreeItem *parent);
    void itemChanged(DataItem *item);
    void treeItemExpanded(QTreeWidgetItem *item);
    // The requests of an item, for its entries here.
    void openDataItem(DataItem *item, bool ensureVisible);
    void closeDataItem(DataItem *item);
    void selectDataItem(DataItem *item);
    void unselectDataItem() {}
    void itemDestroyed(DataItem *item);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    virtual void startItemDrag();

private:
    friend class DataItemTreeItem;
    DataItemTreeItem *createTreeItem(DataItem *item);
    // Entries for the holder's children from the first not yet covered,
    // until index end (exclusive, bounded by the children) or until
    // `entries` entries were made, whichever comes first.
    void buildChildren(DataItemTreeItem *holder, int end, int entries = INT_MAX);
    void scheduleFill();
    void fillShown();
    // Queues the item's update until the tree has drawn, when it is shown;
    // false when the caller is to update it at once.
    bool updateWhenDrawn(DataItem *item);
    void runPendingUpdates();
    void followChildren(DataItem *item);
    void forgetItem(DataItem *item);
    // The entries whose children stand for the item's children: its
    // expanded entries, and the top level for a hidden root.
    QList<QTreeWidgetItem *> childHolders(DataItem *item) const;
    BuiltChildren *builtFor(QTreeWidgetItem *holder);
    QList<QTreeWidgetItem *> entriesFor(DataItem *item) const;

    QPointer<DataItem> m_root;
    bool m_showRoot;
    QHash<DataItem *, QList<DataItemTreeItem *>> m_treeItems;
    // Items whose appends and removals are followed: those with an entry
    // whose children were built.
    QSet<DataItem *> m_childrenFollowed;
    // The top level's, for a hidden root.
    BuiltChildren m_topBuilt;
    QList<DataItemFilter *> m_filters;
    QPoint m_dragStartPosition;
    bool m_dragStarted = false;
    bool m_fillScheduled = false;
    QList<QPointer<DataItem>> m_pendingUpdates;
    static constexpr int updateFallbackMs = 100;
    QRecursiveMutex m_publicLock;
    QRecursiveMutex m_internalLock;
};
