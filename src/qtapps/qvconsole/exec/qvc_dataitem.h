// DataItem: the node of everything the console holds and shows. Items form
// a directed graph without cycles: a child may hang under several parents
// (a running query is held by the history and by the queue thread at once),
// and it lives as long as one of them holds it. Ownership lies in the graph
// alone; items never have a Qt parent.
#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>

// Property keys and boolean texts shared by every item type and view.
extern const QString keyText;
extern const QString keyId;
extern const QString keyName;
extern const QString keyTooltip;
extern const QString keyObjectPrivText;
extern const QString keyForeground;
extern const QString valueTrue;
extern const QString valueFalse;

class DataItem : public QObject
{
    Q_OBJECT

public:
    DataItem();
    ~DataItem() override;

    DataItem(const DataItem &) = delete;
    DataItem &operator=(const DataItem &) = delete;

    // Virtual operations, in the order subclasses rely on.
    virtual int columnCount();
    virtual QVariant headerData(int section);
    virtual void setId(int id);
    virtual QString toolTip();
    virtual void setToolTip(const QString &toolTip);
    virtual void update();
    virtual intptr_t reservedHook();

    // Links and navigation. Indexes outside the lists give null.
    int childCount() const { return m_children.size(); }
    DataItem *child(int index) const;
    const QList<DataItem *> &childList() const { return m_children; }
    int indexOfChild(DataItem *item) const { return m_children.indexOf(item); }
    int parentCount() const { return m_parentCount; }
    DataItem *parent(int index) const;
    DataItem *root();
    QList<DataItem *> pathToRoot();

    void appendChild(DataItem *child);
    void addToParent(DataItem *parent);
    void insertChild(DataItem *child, int index);
    void replaceChild(DataItem *child, int index);
    void insertChildSorted(DataItem *child);
    void insertChildSortedByProperty(const QString &key, DataItem *child);
    void insertChildSortedByIntProperty(const QString &key, DataItem *child);
    void insertOrReplaceChildByIntProperty(const QString &key, DataItem *child);
    void removeChild(DataItem *child);
    void removeChildAt(int index);
    void removeAllChildren();
    void takeChildrenFrom(DataItem *other);

    // With the flag set, deleting this item deletes its whole subtree, also
    // children that other parents still hold.
    void setForceDeleteChildren(bool force) { m_forceDeleteChildren = force; }
    bool forceDeleteChildren() const { return m_forceDeleteChildren; }

    // Properties and values. A missing property reads as the null string.
    QString property(const QString &key) const { return m_properties.value(key); }
    void setProperty(const QString &key, const QString &value, bool notify);
    QMap<QString, QString> properties() const { return m_properties; }
    QString text() const { return property(keyText); }
    void setText(const QString &text);
    QString name() const { return property(keyName); }
    void setName(const QString &name)
    {
        ++changes;
        m_properties.insert(keyName, name);
    }
    int id() const;
    QString idText() const { return property(keyId); }
    QString foreground() const { return property(keyForeground); }
    void setForeground(const QString &colour) { setProperty(keyForeground, colour, true); }

    QList<QVariant> values() const { return m_values; }
    void setValues(const QList<QVariant> &values) { m_values = values; }
    QString valueString(int index) const;
    int valueInt(int index) const;
    qint64 valueLongLong(int index) const;
    double valueDouble(int index) const;
    float valueFloat(int index) const;

    // Presentation requests.
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }
    bool isLeaf() const { return m_leaf; }
    void setLeaf(bool leaf) { m_leaf = leaf; }
    void open(bool, bool ensureVisible);
    void requestCloseViews();
    void requestSelectViews();
    // Emits itemChanged, also through the relay for a followed item.
    void notifyChanged();

    // The object name, read without going through the QObject's private
    // part: walks over large trees read it for every item they pass. The
    // name's storage lives as long as the item, so its address is kept
    // once known.
    const QString &nameText() const
    {
        if (const QString *stored = m_nameStorage.load(std::memory_order_acquire))
            return *stored;
        return findNameStorage();
    }

    // A view that follows many items (a tree of thousands of tables) listens
    // to the relay once instead of connecting to each item: an item it marks
    // followed tells the relay of its changes, requests and end as well.
    void setFollowedByViews() { m_followed.store(true, std::memory_order_relaxed); }

    // How many times items were linked, unlinked, given a property or
    // deleted on the calling thread: a reader that lets the event loop run
    // between the parts of a walk over items learns whether they may have
    // changed meanwhile.
    static quint64 changesOnThisThread() { return changes; }

signals:
    void aboutToAppendChild(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void childAppended(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    // Around the removal of a child: models announce it before it happens.
    void aboutToRemoveChild(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void childRemoved(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void itemChanged(DataItem *item);
    void openViews(bool ensureVisible);
    void closeViews();
    void selectViews();
    void unselectViews();

private:
    void link(DataItem *child, int index);
    bool unlinkAt(int index);
    bool followed() const { return m_followed.load(std::memory_order_relaxed); }
    const QString &findNameStorage() const;

    void parentsChanged()
    {
        ++changes;
        m_parentCount = int(m_parents.size());
    }

    // What a walk over the tree reads of each item lies together, in 28
    // bytes: the child list's array and size, the name and the number of
    // parents (kept beside the name, as the parent list's own size lies
    // 24 bytes further on).
    QList<DataItem *> m_children;
    // Filled by the first reader that finds the name set; readers in
    // several threads store the same address.
    mutable std::atomic<const QString *> m_nameStorage{nullptr};
    int m_parentCount = 0;
    bool m_forceDeleteChildren = false;
    bool m_leaf = false;
    // Set in the application's thread, read wherever the item changes.
    std::atomic_bool m_followed{false};
    QList<DataItem *> m_parents;
    QIcon m_icon;
    QList<QVariant> m_values;
    QMap<QString, QString> m_properties;
    static inline thread_local quint64 changes = 0;
};

// Gives the item and its descendants to the target thread, where they are
// then used and deleted. A thread can only give its objects away, never
// take them: the thread that made the items calls it.
void moveItemTree(DataItem *item, QThread *target);

// Repeats the signals of every followed item, with the item: one connection
// per view instead of several per item, which a view of many thousand items
// would pay in memory. The relay lives in the application's thread; a
// signal of an item changed in a worker reaches views as before, queued.
class DataItemRelay : public QObject
{
    Q_OBJECT

public:
    static DataItemRelay *instance();

signals:
    void itemChanged(DataItem *item);
    void openViews(DataItem *item, bool ensureVisible);
    void closeViews(DataItem *item);
    void selectViews(DataItem *item);
    // From the item's destructor, after its children have gone: only the
    // address may be used.
    void itemDestroyed(DataItem *item);
};
