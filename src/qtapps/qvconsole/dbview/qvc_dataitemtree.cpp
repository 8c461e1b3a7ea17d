#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"

#include <QApplication>
#include <QColor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <numeric>
#include <utility>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

// ---------------------------------------------------------------- entries

int BuiltChildren::entryAt(int childIndex) const
{
    if (!sparse)
        return childIndex;
    return int(std::lower_bound(shownAt.cbegin(), shownAt.cend(), childIndex) - shownAt.cbegin());
}

namespace {

// From now on the entries no longer match the children one for one.
void makeSparse(BuiltChildren *built, int entries)
{
    built->sparse = true;
    built->shownAt.resize(entries);
    std::iota(built->shownAt.begin(), built->shownAt.end(), 0);
}

} // namespace

DataItemTreeItem::DataItemTreeItem(DataItem *item) : QTreeWidgetItem(0), m_item(item)
{
    // Expandable before the children are loaded.
    if (item && !item->isLeaf())
        setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

QVariant DataItemTreeItem::data(int column, int role) const
{
    if (column != 0)
        return QTreeWidgetItem::data(column, role);
    DataItem *item = m_item.data();
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return item->text();
    case Qt::DecorationRole:
        return item->icon();
    case Qt::ForegroundRole: {
        const QString colour = item->foreground();
        if (!colour.isEmpty())
            return QColor::fromString(colour);
        return QTreeWidgetItem::data(column, role);
    }
    default:
        return QTreeWidgetItem::data(column, role);
    }
}

void DataItemTreeItem::setExpandedOnce(bool expanded)
{
    if (expanded && !m_built)
        m_built = std::make_unique<BuiltChildren>();
    if (m_built)
        m_built->expandedOnce = expanded;
}

void DataItemTreeItem::populate()
{
    DataItem *item = m_item.data();
    auto *tree = static_cast<DataItemTree *>(treeWidget());
    if (!item || !tree)
        return;
    // Every expansion asks for fresh data; only the first builds entries.
    if (!tree->updateWhenDrawn(item)) {
        item->update();
        if (!m_item)
            return;
    }
    if (expandedOnce())
        return;
    const QList<QTreeWidgetItem *> old = takeChildren();
    for (QTreeWidgetItem *child : old) {
        auto *entry = static_cast<DataItemTreeItem *>(child);
        tree->untrackItem(entry->dataItem(), entry);
        delete entry;
    }
    m_built = std::make_unique<BuiltChildren>();
    // A folder of thousands shows a screenful: the entries below are made
    // as they scroll into view, so opening costs what is shown.
    tree->buildChildren(this, INT_MAX, DataItemTree::sliceSize);
    tree->followChildren(item);
    emitDataChanged();
    tree->scheduleFill();
}

bool DataItemTreeItem::partlyBuilt() const
{
    // The entries stand for the first children of the item, in order.
    const DataItem *item = m_item.data();
    return expandedOnce() && item && m_built->covered < item->childCount();
}

// ---------------------------------------------------------------- tree

DataItemTree::DataItemTree(DataItem *root, bool showRoot, bool expandRoot, QWidget *parent)
    : ExtendedTreeWidget(parent), m_root(root), m_showRoot(showRoot)
{
    setColumnCount(1);
    if (root) {
        if (showRoot) {
            DataItemTreeItem *top = createTreeItem(root);
            addTopLevelItem(top);
            if (expandRoot) {
                top->setExpanded(true);
                top->populate();
            }
        } else {
            // The top level stands for the hidden root and follows its
            // children (the query history grows there).
            QList<QTreeWidgetItem *> top;
            for (DataItem *child : root->childList())
                top.append(createTreeItem(child));
            addTopLevelItems(top);
            m_topBuilt.covered = int(top.size());
            connect(root, &DataItem::childAppended, this, &DataItemTree::childAppended);
            connect(root, &DataItem::childRemoved, this, &DataItemTree::childRemoved);
        }
    }
    connect(this, &QTreeWidget::itemExpanded, this, &DataItemTree::treeItemExpanded);
    DataItemRelay *relay = DataItemRelay::instance();
    connect(relay, &DataItemRelay::itemChanged, this, &DataItemTree::itemChanged);
    connect(relay, &DataItemRelay::openViews, this, &DataItemTree::openDataItem);
    connect(relay, &DataItemRelay::closeViews, this, &DataItemTree::closeDataItem);
    connect(relay, &DataItemRelay::selectViews, this, &DataItemTree::selectDataItem);
    connect(relay, &DataItemRelay::itemDestroyed, this, &DataItemTree::itemDestroyed);
    m_dragStarted = false;
    setAcceptDrops(true);
}

DataItemTree::~DataItemTree()
{
    clearFilters();
    // The entries go with the widget; the items must stop calling in first.
    disconnect(DataItemRelay::instance(), nullptr, this, nullptr);
    for (DataItem *item : std::as_const(m_childrenFollowed))
        disconnect(item, nullptr, this, nullptr);
    if (m_root)
        disconnect(m_root, nullptr, this, nullptr);
    m_treeItems.clear();
}

void DataItemTree::clearFilters()
{
    qDeleteAll(m_filters);
    m_filters.clear();
}

bool DataItemTree::passesFilters(DataItem *item, DataItem *parent) const
{
    for (DataItemFilter *filter : m_filters) {
        if (!filter->filter(item, parent))
            return false;
    }
    return true;
}

namespace {

// Signal and slot indices, looked up once: connecting by index makes no
// slot object per connection, which a tree of many expanded entries feels.
struct Indices
{
    int childAppended, childRemoved;
    int onChildAppended, onChildRemoved;

    Indices()
    {
        const QMetaObject &item = DataItem::staticMetaObject;
        const QMetaObject &tree = DataItemTree::staticMetaObject;
        childAppended = item.indexOfSignal("childAppended(DataItem*,int,DataItem*,int)");
        childRemoved = item.indexOfSignal("childRemoved(DataItem*,int,DataItem*,int)");
        onChildAppended = tree.indexOfSlot("childAppended(DataItem*,int,DataItem*,int)");
        onChildRemoved = tree.indexOfSlot("childRemoved(DataItem*,int,DataItem*,int)");
    }
};

const Indices &indices()
{
    static const Indices found;
    return found;
}

} // namespace

void DataItemTree::trackItem(DataItem *item, DataItemTreeItem *treeItem)
{
    if (!item)
        return;
    // The tree hears of the item's changes and requests through the relay:
    // a connection per item cost more than its entry.
    item->setFollowedByViews();
    m_treeItems[item].append(treeItem);
}

void DataItemTree::followChildren(DataItem *item)
{
    // Appends and removals matter only where children were built: an
    // entry gets them at its first expansion.
    if (!item || m_childrenFollowed.contains(item) || !m_treeItems.contains(item))
        return;
    m_childrenFollowed.insert(item);
    const Indices &at = indices();
    QMetaObject::connect(item, at.childAppended, this, at.onChildAppended);
    QMetaObject::connect(item, at.childRemoved, this, at.onChildRemoved);
}

void DataItemTree::forgetItem(DataItem *item)
{
    if (m_childrenFollowed.remove(item))
        disconnect(item, nullptr, this, nullptr);
}

void DataItemTree::untrackItem(DataItem *item, QTreeWidgetItem *treeItem)
{
    if (item) {
        auto found = m_treeItems.find(item);
        if (found != m_treeItems.end()) {
            found->removeAll(static_cast<DataItemTreeItem *>(treeItem));
            if (found->isEmpty()) {
                m_treeItems.erase(found);
                forgetItem(item);
            }
        }
    }
    if (treeItem) {
        for (int i = 0; i < treeItem->childCount(); ++i) {
            auto *child = static_cast<DataItemTreeItem *>(treeItem->child(i));
            untrackItem(child->dataItem(), child);
        }
    }
}

DataItemTreeItem *DataItemTree::createTreeItem(DataItem *item)
{
    auto *entry = new DataItemTreeItem(item);
    trackItem(item, entry);
    return entry;
}

QList<QTreeWidgetItem *> DataItemTree::childHolders(DataItem *item) const
{
    QList<QTreeWidgetItem *> holders;
    if (item == m_root && !m_showRoot)
        holders.append(invisibleRootItem());
    // Built entries waiting to be built again still follow, so that their
    // entries stay in step until then.
    for (DataItemTreeItem *entry : m_treeItems.value(item)) {
        if (entry->builtChildren())
            holders.append(entry);
    }
    return holders;
}

BuiltChildren *DataItemTree::builtFor(QTreeWidgetItem *holder)
{
    if (holder == invisibleRootItem())
        return &m_topBuilt;
    return static_cast<DataItemTreeItem *>(holder)->builtChildren();
}

void DataItemTree::childAppended(DataItem *parent, int, DataItem *child, int childIndex)
{
    QMutexLocker publicLock(&m_publicLock);
    QMutexLocker internalLock(&m_internalLock);
    for (QTreeWidgetItem *holder : childHolders(parent)) {
        BuiltChildren *built = builtFor(holder);
        // A partly built holder covers the first children only: one that
        // comes after them is looked at with the slice that reaches it.
        if (childIndex >= built->covered && built->covered < parent->childCount() - 1)
            continue;
        ++built->covered;
        const bool shown = passesFilters(child, parent);
        if (!shown && !built->sparse)
            makeSparse(built, holder->childCount());
        const int at = built->entryAt(childIndex);
        if (built->sparse) {
            for (auto k = built->shownAt.begin() + at; k != built->shownAt.end(); ++k)
                ++*k;
            if (shown)
                built->shownAt.insert(at, childIndex);
        }
        if (shown)
            holder->insertChild(qBound(0, at, holder->childCount()), createTreeItem(child));
    }
}

void DataItemTree::childRemoved(DataItem *parent, int, DataItem *, int childIndex)
{
    QMutexLocker publicLock(&m_publicLock);
    QList<QTreeWidgetItem *> removed;
    {
        QMutexLocker internalLock(&m_internalLock);
        for (QTreeWidgetItem *holder : childHolders(parent)) {
            BuiltChildren *built = builtFor(holder);
            if (childIndex >= built->covered)
                continue;
            --built->covered;
            const int at = built->entryAt(childIndex);
            bool hadEntry = true;
            if (built->sparse) {
                hadEntry = at < built->shownAt.size() && built->shownAt.at(at) == childIndex;
                if (hadEntry)
                    built->shownAt.removeAt(at);
                for (auto k = built->shownAt.begin() + at; k != built->shownAt.end(); ++k)
                    --*k;
            }
            QTreeWidgetItem *child = hadEntry ? holder->child(at) : nullptr;
            if (!child)
                continue;
            removeChildren(static_cast<DataItemTreeItem *>(child));
            holder->removeChild(child);
            removed.append(child);
        }
    }
    qDeleteAll(removed);
}

void DataItemTree::removeChildren(DataItemTreeItem *parent)
{
    if (!parent)
        return;
    for (int i = parent->childCount() - 1; i >= 0; --i)
        removeChildren(static_cast<DataItemTreeItem *>(parent->child(i)));
    DataItem *item = parent->dataItem();
    if (item) {
        auto found = m_treeItems.find(item);
        if (found != m_treeItems.end()) {
            found->removeAll(parent);
            if (found->isEmpty()) {
                m_treeItems.erase(found);
                forgetItem(item);
            }
        }
    }
}

void DataItemTree::itemChanged(DataItem *item)
{
    QMutexLocker internalLock(&m_internalLock);
    for (DataItemTreeItem *entry : m_treeItems.value(item))
        entry->refresh();
}

void DataItemTree::treeItemExpanded(QTreeWidgetItem *item)
{
    if (auto *entry = dynamic_cast<DataItemTreeItem *>(item))
        entry->populate();
}

void DataItemTree::buildChildren(DataItemTreeItem *holder, int end, int entries)
{
    DataItem *item = holder ? holder->dataItem() : nullptr;
    BuiltChildren *built = holder ? holder->builtChildren() : nullptr;
    if (!item || !built)
        return;
    const QList<DataItem *> &children = item->childList();
    end = std::min(end, int(children.size()));
    int at = built->covered;
    if (at >= end)
        return;
    QList<QTreeWidgetItem *> made;
    made.reserve(std::min(end - at, entries));
    for (; at < end && made.size() < entries; ++at) {
        DataItem *child = children.at(at);
        if (!passesFilters(child, item)) {
            if (!built->sparse)
                makeSparse(built, holder->childCount() + int(made.size()));
            continue;
        }
        if (built->sparse)
            built->shownAt.append(at);
        made.append(createTreeItem(child));
    }
    built->covered = at;
    if (made.isEmpty())
        return;
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    holder->addChildren(made);
    setUpdatesEnabled(updates);
}

void DataItemTree::scheduleFill()
{
    if (m_fillScheduled)
        return;
    m_fillScheduled = true;
    QTimer::singleShot(0, this, &DataItemTree::fillShown);
}

namespace {

bool inSubtree(const QTreeWidgetItem *top, const QTreeWidgetItem *entry)
{
    for (const QTreeWidgetItem *above = entry ? entry->parent() : nullptr; above; above = above->parent()) {
        if (above == top)
            return true;
    }
    return false;
}

} // namespace

void DataItemTree::fillShown()
{
    m_fillScheduled = false;
    if (!isVisible())
        return;
    // The rows on screen and a screenful below: a partly built holder whose
    // last row is among them gets its next slice (and, drawn again, maybe
    // another).
    const int below = viewport()->height() * 2;
    QList<DataItemTreeItem *> reached;
    QTreeWidgetItem *row = itemAt(QPoint(0, 0));
    for (int walked = 0; row && walked < 4 * sliceSize; ++walked) {
        if (visualItemRect(row).top() > below)
            break;
        QTreeWidgetItem *next = itemBelow(row);
        // The holders that end with this row: the row itself (expanded,
        // nothing shown under it yet) and the ancestors it closes.
        for (QTreeWidgetItem *holder = row; holder; holder = holder->parent()) {
            if (inSubtree(holder, next))
                break;
            auto *entry = dynamic_cast<DataItemTreeItem *>(holder);
            if (entry && entry->isExpanded() && entry->partlyBuilt() && !reached.contains(entry))
                reached.append(entry);
        }
        row = next;
    }
    for (DataItemTreeItem *entry : std::as_const(reached))
        buildChildren(entry, INT_MAX, sliceSize);
}

bool DataItemTree::updateWhenDrawn(DataItem *item)
{
    // An update may start a worker on the item's list: running beside the
    // opening's layout and drawing, it made the GUI thread wait for the
    // allocator's lock of the worker's heap, from which some of the GUI
    // thread's memory comes. While the tree is shown the update waits
    // until the opened entry has been drawn, or a moment if no paint
    // comes.
    if (!viewport()->isVisible())
        return false;
    if (!m_pendingUpdates.contains(item))
        m_pendingUpdates.append(item);
    QTimer::singleShot(updateFallbackMs, this, &DataItemTree::runPendingUpdates);
    return true;
}

void DataItemTree::runPendingUpdates()
{
    const QList<QPointer<DataItem>> pending = std::exchange(m_pendingUpdates, {});
    for (const QPointer<DataItem> &item : pending) {
        if (item)
            item->update();
    }
}

bool DataItemTree::viewportEvent(QEvent *event)
{
    // Whatever brought a partly built holder's end into view (scrolling,
    // resizing, a collapse above it, removals) ends in a paint.
    if (event->type() != QEvent::Paint)
        return ExtendedTreeWidget::viewportEvent(event);
    scheduleFill();
    const bool handled = ExtendedTreeWidget::viewportEvent(event);
    // Posted now, they run once the window has shown what was painted.
    if (!m_pendingUpdates.isEmpty())
        QMetaObject::invokeMethod(this, &DataItemTree::runPendingUpdates, Qt::QueuedConnection);
    return handled;
}

QList<QTreeWidgetItem *> DataItemTree::entriesFor(DataItem *item) const
{
    QList<QTreeWidgetItem *> entries;
    for (DataItemTreeItem *entry : m_treeItems.value(item))
        entries.append(entry);
    return entries;
}

void DataItemTree::openDataItem(DataItem *item, bool ensureVisible)
{
    QMutexLocker publicLock(&m_publicLock);
    QMutexLocker internalLock(&m_internalLock);
    // Expanding may build entries and so change the look-up: walk a copy.
    for (QTreeWidgetItem *entry : entriesFor(item)) {
        entry->setExpanded(true);
        // Opened on the way to a descendant (which opens its parents first,
        // without asking to be seen): that descendant needs its entry, made
        // only if every child of this one is.
        auto *holder = static_cast<DataItemTreeItem *>(entry);
        if (!ensureVisible && holder->expandedOnce())
            buildChildren(holder, INT_MAX);
        scrollToItem(entry, QAbstractItemView::EnsureVisible);
    }
}

void DataItemTree::closeDataItem(DataItem *item)
{
    QMutexLocker publicLock(&m_publicLock);
    QMutexLocker internalLock(&m_internalLock);
    for (QTreeWidgetItem *entry : entriesFor(item))
        entry->setExpanded(false);
}

void DataItemTree::selectDataItem(DataItem *item)
{
    QMutexLocker publicLock(&m_publicLock);
    QMutexLocker internalLock(&m_internalLock);
    for (QTreeWidgetItem *entry : entriesFor(item)) {
        selectionModel()->select(indexFromItem(entry), QItemSelectionModel::ClearAndSelect);
        scrollToItem(entry, QAbstractItemView::EnsureVisible);
    }
}

void DataItemTree::itemDestroyed(DataItem *gone)
{
    if (!gone)
        return;
    QMutexLocker internalLock(&m_internalLock);
    // Only the address is used: the item is being destroyed. Its entries
    // stay, blank, until their parent removes them.
    for (DataItemTreeItem *entry : m_treeItems.value(gone))
        entry->setDataItem(nullptr);
    m_treeItems.remove(gone);
    m_childrenFollowed.remove(gone);
}

QList<DataItem *> DataItemTree::selectedDataItems() const
{
    QList<DataItem *> items;
    for (QTreeWidgetItem *entry : selectedItems()) {
        auto *shown = dynamic_cast<DataItemTreeItem *>(entry);
        if (shown && shown->dataItem())
            items.append(shown->dataItem());
    }
    return items;
}

DataItem *DataItemTree::dataItemFor(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    auto *entry = dynamic_cast<DataItemTreeItem *>(itemFromIndex(index));
    return entry ? entry->dataItem() : nullptr;
}

// ---------------------------------------------------------------- events

bool DataItemTree::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint at = viewport()->mapFrom(this, help->pos());
        DataItem *item = dataItemFor(indexAt(at));
        const QString tip = item ? item->toolTip() : QString();
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return ExtendedTreeWidget::event(event);
}

void DataItemTree::mousePressEvent(QMouseEvent *event)
{
    m_dragStartPosition = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint();
    m_dragStarted = false;
    ExtendedTreeWidget::mousePressEvent(event);
}

void DataItemTree::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragStartPosition = QPoint();
    ExtendedTreeWidget::mouseReleaseEvent(event);
}

void DataItemTree::mouseMoveEvent(QMouseEvent *event)
{
    // Never the base handling: moving with a button held neither extends
    // the selection nor starts Qt's own item drag.
    if ((event->buttons() & Qt::LeftButton) && !m_dragStarted && !m_dragStartPosition.isNull() &&
        (event->position().toPoint() - m_dragStartPosition).manhattanLength() > QApplication::startDragDistance()) {
        startItemDrag();
        m_dragStarted = true;
    }
}

void DataItemTree::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void DataItemTree::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void DataItemTree::dropEvent(QDropEvent *) {}

DataItemsMimeData *DataItemTree::makeDragData(QString *pictureText) const
{
    const QList<DataItem *> items = selectedDataItems();
    QStringList texts;
    for (DataItem *item : items)
        texts.append(item->text());
    auto *data = new DataItemsMimeData;
    data->setDataItems(items);
    data->setText(texts.join(QStringLiteral(", ")));
    if (pictureText)
        *pictureText = texts.join(QLatin1Char('\n'));
    return data;
}

void DataItemTree::startItemDrag()
{
    if (m_dragStartPosition.isNull())
        return;
    QString pictureText;
    DataItemsMimeData *data = makeDragData(&pictureText);
    auto *drag = new QDrag(this);
    QLabel picture(pictureText);
    picture.resize(picture.sizeHint());
    drag->setPixmap(picture.grab(QRect(QPoint(0, 0), picture.sizeHint())));
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}
