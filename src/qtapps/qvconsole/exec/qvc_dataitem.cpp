#include "qtapps/qvconsole/exec/qvc_dataitem.h"

#include <QCoreApplication>
#include <QProperty>

#include <utility>
#include <vector>

const QString keyText = QStringLiteral("text");
const QString keyId = QStringLiteral("id");
const QString keyName = QStringLiteral("name");
const QString keyTooltip = QStringLiteral("tooltip");
const QString keyObjectPrivText = QStringLiteral("objectprivtext");
const QString keyForeground = QStringLiteral("foreground");
const QString valueTrue = QStringLiteral("true");
const QString valueFalse = QStringLiteral("false");

DataItem::DataItem() = default;

namespace {

// Deleting an item deletes its children from its destructor, and they
// theirs from their own: down a deep chain of items that recursion would
// overflow the stack. Past this many nested deletions the items that would
// go deeper are set aside, and the outermost deletion deletes them after
// its children, each with the whole depth again; an item whose children
// have been set aside tells of its end before they go.
constexpr int deepestNestedDeletion = 256;
thread_local int nestedDeletions = 0;
// The outermost deletion's list, while one runs on this thread.
thread_local std::vector<DataItem *> *setAside = nullptr;

}  // namespace

DataItem::~DataItem()
{
    ++changes;
    // Leave every parent first, so that their views forget this item before
    // any of its descendants goes.
    const auto leaveParents = [](DataItem *item) {
        for (int i = item->m_parents.size() - 1; i >= 0; --i) {
            if (i < item->m_parents.size())
                item->m_parents.at(i)->removeChild(item);
        }
    };
    leaveParents(this);
    std::vector<DataItem *> deferred;
    const bool outermost = !setAside;
    if (outermost)
        setAside = &deferred;
    ++nestedDeletions;
    // Deleting one child may delete a shared descendant that is also a child
    // of this item and unlinks itself from here, so each position is read
    // afresh and one beyond the shrunken end is skipped.
    for (int i = m_children.size() - 1; i >= 0; --i) {
        if (i >= m_children.size())
            continue;
        DataItem *child = m_children.at(i);
        child->m_forceDeleteChildren = m_forceDeleteChildren;
        unlinkAt(i);
        if (!child->m_parents.isEmpty() && !m_forceDeleteChildren)
            continue;
        if (nestedDeletions < deepestNestedDeletion) {
            delete child;
        } else {
            // It leaves its other parents now, as its deletion would, so
            // that no other parent's deletion reaches it while it waits.
            leaveParents(child);
            setAside->push_back(child);
        }
    }
    if (outermost) {
        while (!deferred.empty()) {
            DataItem *item = deferred.back();
            deferred.pop_back();
            delete item;
        }
        setAside = nullptr;
    }
    --nestedDeletions;
    if (followed())
        emit DataItemRelay::instance()->itemDestroyed(this);
}

int DataItem::columnCount()
{
    return m_values.size();
}

QVariant DataItem::headerData(int section)
{
    if (section < 0 || section >= m_values.size())
        return QVariant();
    return m_values.at(section);
}

void DataItem::setId(int id)
{
    ++changes;
    m_properties.insert(keyId, QString::number(id));
}

QString DataItem::toolTip()
{
    return property(keyTooltip);
}

void DataItem::setToolTip(const QString &toolTip)
{
    ++changes;
    m_properties.insert(keyTooltip, toolTip);
}

void DataItem::update()
{
}

intptr_t DataItem::reservedHook()
{
    return 0;
}

DataItem *DataItem::child(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

DataItem *DataItem::parent(int index) const
{
    return index >= 0 && index < m_parents.size() ? m_parents.at(index) : nullptr;
}

DataItem *DataItem::root()
{
    DataItem *item = this;
    while (!item->m_parents.isEmpty())
        item = item->m_parents.first();
    return item;
}

QList<DataItem *> DataItem::pathToRoot()
{
    QList<DataItem *> path{this};
    for (DataItem *item = this; !item->m_parents.isEmpty();) {
        item = item->m_parents.first();
        path.append(item);
    }
    return path;
}

void DataItem::link(DataItem *child, int index)
{
    const int parentIndex = child->m_parents.size();
    emit aboutToAppendChild(this, parentIndex, child, index);
    m_children.insert(index, child);
    child->m_parents.append(this);
    child->parentsChanged();
    emit childAppended(this, parentIndex, child, index);
}

bool DataItem::unlinkAt(int index)
{
    if (index < 0 || index >= m_children.size() || !m_children.at(index))
        return false;
    const int parentIndex = m_children.at(index)->m_parents.indexOf(this);
    if (parentIndex < 0) {
        ++changes;
        m_children.removeAt(index);
        return false;
    }
    DataItem *child = m_children.at(index);
    emit aboutToRemoveChild(this, parentIndex, child, index);
    m_children.removeAt(index);
    child->m_parents.removeAt(parentIndex);
    child->parentsChanged();
    emit childRemoved(this, parentIndex, child, index);
    return true;
}

void DataItem::appendChild(DataItem *child)
{
    link(child, m_children.size());
}

void DataItem::addToParent(DataItem *parent)
{
    parent->appendChild(this);
}

void DataItem::insertChild(DataItem *child, int index)
{
    link(child, index);
}

void DataItem::replaceChild(DataItem *child, int index)
{
    unlinkAt(index);
    link(child, index);
}

namespace {

int intKey(DataItem *item, const QString &key)
{
    return item->property(key).toInt(nullptr, 10);
}

} // namespace

void DataItem::insertChildSorted(DataItem *child)
{
    insertChildSortedByProperty(keyText, child);
}

void DataItem::insertChildSortedByProperty(const QString &key, DataItem *child)
{
    // Code-unit order, not the locale's: "B" goes before "a". Keys are read
    // afresh because a child's text may have changed since it was placed.
    const QString value = child->property(key);
    int index = 0;
    while (index < m_children.size() && !(m_children.at(index)->property(key) > value))
        ++index;
    link(child, index);
}

void DataItem::insertChildSortedByIntProperty(const QString &key, DataItem *child)
{
    const int value = intKey(child, key);
    int index = 0;
    while (index < m_children.size() && intKey(m_children.at(index), key) <= value)
        ++index;
    link(child, index);
}

void DataItem::insertOrReplaceChildByIntProperty(const QString &key, DataItem *child)
{
    const int value = intKey(child, key);
    for (int index = 0; index < m_children.size(); ++index) {
        const int existing = intKey(m_children.at(index), key);
        if (existing == value) {
            replaceChild(child, index);
            return;
        }
        if (existing > value) {
            insertChild(child, index);
            return;
        }
    }
    insertChild(child, m_children.size());
}

void DataItem::removeChild(DataItem *child)
{
    unlinkAt(m_children.indexOf(child));
}

void DataItem::removeChildAt(int index)
{
    unlinkAt(index);
}

void DataItem::removeAllChildren()
{
    for (int i = m_children.size() - 1; i >= 0; --i)
        removeChildAt(i);
}

void DataItem::takeChildrenFrom(DataItem *other)
{
    if (!other)
        return;
    for (DataItem *child : std::as_const(other->m_children)) {
        child->m_parents.removeOne(other);
        m_children.append(child);
        child->m_parents.append(this);
        child->parentsChanged();
    }
    other->m_children.clear();
}

void DataItem::setProperty(const QString &key, const QString &value, bool notify)
{
    ++changes;
    m_properties.insert(key, value);
    if (notify)
        notifyChanged();
}

void DataItem::setText(const QString &text)
{
    if (this->text() == text)
        return;
    ++changes;
    m_properties.insert(keyText, text);
    notifyChanged();
}

int DataItem::id() const
{
    return property(keyId).toInt(nullptr, 10);
}

QString DataItem::valueString(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index).toString() : QString();
}

int DataItem::valueInt(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index).toInt() : 0;
}

qint64 DataItem::valueLongLong(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index).toLongLong() : 0;
}

double DataItem::valueDouble(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index).toDouble() : 0.0;
}

float DataItem::valueFloat(int index) const
{
    return index >= 0 && index < m_values.size() ? m_values.at(index).toFloat() : 0.0f;
}

void DataItem::open(bool, bool ensureVisible)
{
    // Ancestors first, so that views expand from the top down.
    const QList<DataItem *> parents = m_parents;
    for (DataItem *parent : parents)
        parent->open(true, false);
    emit openViews(ensureVisible);
    if (followed())
        emit DataItemRelay::instance()->openViews(this, ensureVisible);
}

void DataItem::requestCloseViews()
{
    emit closeViews();
    if (followed())
        emit DataItemRelay::instance()->closeViews(this);
}

void DataItem::requestSelectViews()
{
    emit selectViews();
    if (followed())
        emit DataItemRelay::instance()->selectViews(this);
}

void DataItem::notifyChanged()
{
    emit itemChanged(this);
    if (followed())
        emit DataItemRelay::instance()->itemChanged(this);
}

namespace {

// QBindable keeps the address of the property it gives access to to
// itself; the name's storage is that property's value.
class NameBindable : public QBindable<QString>
{
public:
    static const QString *storageOf(const QUntypedBindable &bindable)
    {
        const QUntypedPropertyData *data = bindable.*(&NameBindable::data);
        return data ? &static_cast<const QPropertyData<QString> *>(data)->valueBypassingBindings() : nullptr;
    }
};

}  // namespace

// An item without a name has no storage for it yet, and asking for the
// storage would make one: such an item is asked again next time. Once the
// name is set, its storage stays where it is until the item goes, and
// names set later are written into it.
const QString &DataItem::findNameStorage() const
{
    static const QString none;
    if (objectName().isNull())
        return none;
    const QString *stored = NameBindable::storageOf(const_cast<DataItem *>(this)->bindableObjectName());
    if (!stored)
        return none;
    m_nameStorage.store(stored, std::memory_order_release);
    return *stored;
}

void moveItemTree(DataItem *item, QThread *target)
{
    if (!item || item->thread() == target)
        return;
    item->moveToThread(target);
    for (DataItem *child : item->childList())
        moveItemTree(child, target);
}

DataItemRelay *DataItemRelay::instance()
{
    // Never deleted: items may outlive every static at exit.
    static DataItemRelay *const relay = [] {
        auto *made = new DataItemRelay;
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return relay;
}
