// The privileges tree of the user and group editor, and its list of the
// groups the entry belongs to.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include "qtapps/qvconsole/admin/qvc_userobjectview.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/widgets/qvc_dataitemsmimedata.h"

namespace privslist_detail {

// addPrivilege both writes this text into a row and searches for it to get the bare name back, so
// the two uses must share it.
const QString inheritedMark = QStringLiteral("\t(inherited from ");

QString grantIcon(bool on)
{
    return on ? QStringLiteral(":/images/grant16.png") : QStringLiteral(":/images/spacer16.png");
}

// A null privilege, or a domainId that is not a decimal number, leaves ok false; callers test ok
// rather than the returned 0.
int domainOf(DataItem *privilege, bool *ok)
{
    *ok = false;
    return privilege ? privilege->property(QStringLiteral("domainId")).toInt(ok, 10) : 0;
}

// Gives null for the header rows, which carry no user data. The row only points at the privilege
// and does not own it.
DataItem *privilegeOfRow(QTreeWidgetItem *row)
{
    return static_cast<DataItem *>(row->data(0, Qt::UserRole).value<void *>());
}

// The items travel as pointers inside a DataItemsMimeData object, so the class is checked by name
// before the cast. A drag with other data, such as one from another program, yields an empty list.
QList<DataItem *> draggedItems(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->inherits("DataItemsMimeData"))
        return {};
    return static_cast<const DataItemsMimeData *>(mime)->dataItems();
}

} // namespace privslist_detail

using namespace privslist_detail;

// ---------------------------------------------------------------- PrivsListWidget

PrivsListWidget::PrivsListWidget(Metadata *metadata) : metadata(metadata)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // The column grows with its longest row, so the text with an inherited mark can be scrolled to
    // instead of being cut off.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragEnabled(false);
}

// Shows the privileges on one object, read from the two state maps, which later edits write back
// into; the maps therefore have to outlive their use here. Returns false for a kind of object
// without a privileges tree.
bool PrivsListWidget::setObject(DataItem *shown, PrivilegeStateMap *own, PrivilegeStateMap *inherited)
{
    ownStates = own;
    inheritedStates = inherited;
    static const QStringList kinds{QStringLiteral("system"),    QStringLiteral("schema"),   QStringLiteral("table"),
                                   QStringLiteral("view"),      QStringLiteral("user"),     QStringLiteral("group"),
                                   QStringLiteral("column"),    QStringLiteral("queue"),    QStringLiteral("connector"),
                                   QStringLiteral("scriptenv"), QStringLiteral("extscript"), QStringLiteral("plugin")};
    // A null object gives an empty kind, which is refused before its id is read.
    const QString kind = shown ? shown->objectName() : QString();
    if (!kinds.contains(kind))
        return false;
    // The domain keys must be in place before the rows are loaded, since keyFor looks up each
    // privilege's domain in them.
    domainKeys.clear();
    clear();
    object = shown;
    const int id = shown->id();
    auto header = [this](const char *text) {
        auto *row = new QTreeWidgetItem(QStringList(QString::fromLatin1(text)));
        addTopLevelItem(row);
        // Enabled but not selectable, so the header rows cannot be among the rows that removal or
        // a grant option change works on.
        row->setFlags(Qt::ItemIsEnabled);
        row->setExpanded(true);
    };
    // System and schema cover two domains each, shown under two headers. parentFor finds the
    // headers by position, so their order matters here.
    if (kind == QLatin1String("system")) {
        domainKeys.insert(1, ObjectKey(1, 0, -1));
        domainKeys.insert(11, ObjectKey(11, 0, -1));
        header("System");
        header("System Wide");
    } else if (kind == QLatin1String("schema")) {
        domainKeys.insert(2, ObjectKey(2, id, -1));
        domainKeys.insert(12, ObjectKey(12, id, -1));
        header("Schema");
        header("Schema Wide");
    } else if (kind == QLatin1String("column")) {
        DataItem *table = privilegeColumnOwner(shown);
        // A column is identified by its table's id and its own number: column 3 of table 40 gives
        // ObjectKey(4, 40, 3). The other kinds have -1 as the last part.
        domainKeys.insert(4, ObjectKey(4, table ? table->id() : 0, privilegeColumnNumber(shown)));
    } else {
        // Tables and views share domain 3, so the same privileges can be dropped on either.
        static const QMap<QString, int> domains{
            {QStringLiteral("table"), 3},     {QStringLiteral("view"), 3},      {QStringLiteral("user"), 5},
            {QStringLiteral("group"), 6},     {QStringLiteral("plugin"), 7},    {QStringLiteral("queue"), 8},
            {QStringLiteral("connector"), 9}, {QStringLiteral("scriptenv"), 10}, {QStringLiteral("extscript"), 13}};
        const int domain = domains.value(kind);
        domainKeys.insert(domain, ObjectKey(domain, id, -1));
    }
    // Showing what the maps hold is no edit: the rows made here do not
    // report a change (which would offer "Save Changes" for nothing).
    rebuilding = true;
    // Inherited rows go in first, so that a privilege also granted directly then finds its row,
    // clears the inherited mark and enables it. In the reverse order the inherited pass would
    // overwrite the icon of the direct grant.
    for (const ObjectKey &key : domainKeys)
        loadInheritedPrivileges(key);
    for (const ObjectKey &key : domainKeys)
        loadOwnPrivileges(key);
    rebuilding = false;
    return true;
}

// Offers every privilege of the domain to addPrivilege, which keeps only those whose map entry has
// StateGranted set.
void PrivsListWidget::loadInheritedPrivileges(const ObjectKey &key)
{
    if (!metadata)
        return;
    for (Privilege *privilege : metadata->privilegesInDomain(key.domain, -1))
        addPrivilege(privilege, false, true, true);
}

void PrivsListWidget::loadOwnPrivileges(const ObjectKey &key)
{
    if (!metadata)
        return;
    for (Privilege *privilege : metadata->privilegesInDomain(key.domain, -1))
        addPrivilege(privilege, false, true, false);
}

// A domain that the shown object does not have gives a default-constructed ObjectKey.
PrivilegeKey PrivsListWidget::keyFor(DataItem *privilege) const
{
    bool ok = false;
    const int domain = domainOf(privilege, &ok);
    return PrivilegeKey{domainKeys.value(domain), privilege};
}

// Domains 1 and 2 go under the first header, 11 and 12 under the second. Null means the row
// belongs at the top level, as for a table's privileges.
QTreeWidgetItem *PrivsListWidget::parentFor(int domain) const
{
    const int headers = topLevelItemCount();
    if ((domain == 1 || domain == 2) && headers >= 1)
        return topLevelItem(0);
    if ((domain == 11 || domain == 12) && headers >= 2)
        return topLevelItem(1);
    return nullptr;
}

// Records a privilege in one of the maps and shows it as a row. Loading passes onlyIfGranted, so
// the map decides what appears; a drop passes false, and the grant is made here.
void PrivsListWidget::addPrivilege(DataItem *privilege, bool grantOption, bool onlyIfGranted, bool inherited)
{
    bool ok = false;
    const int domain = domainOf(privilege, &ok);
    if (!ok)
        return;
    PrivilegeStateMap *map = inherited ? inheritedStates : ownStates;
    if (!map)
        return;
    const PrivilegeKey key = keyFor(privilege);
    // Read before the state is written. In the inherited map the bits from 8 upwards hold the id
    // of the group the privilege comes from: 0x503 >> 8 is group 5.
    const int word = map->value(key, 0);
    bool marker = grantOption;
    if (onlyIfGranted && !(word & StateGranted))
        return;
    if (onlyIfGranted && (word & StateGrantOption))
        marker = true;
    // While loading, this writes back the flags just read; for a drop it is the actual edit.
    if (inherited)
        setInheritedState(key, true, marker);
    else
        setOwnState(key, true, marker);

    QTreeWidgetItem *parent = parentFor(domain);
    const int count = parent ? parent->childCount() : topLevelItemCount();
    const QString name = privilege->name();
    QTreeWidgetItem *existing = nullptr;
    int at = 0;
    // Rows are kept in name order, so the scan stops at the privilege's own row or at the first
    // name past it, and at is then the place to insert. The inherited mark and its padding are cut
    // off first, or an inherited row would not be recognised by its name.
    for (; at < count; ++at) {
        QTreeWidgetItem *child = parent ? parent->child(at) : topLevelItem(at);
        QString text = child->text(0);
        const int mark = text.indexOf(inheritedMark);
        if (mark > 0)
            text = text.left(mark).trimmed();
        if (text == name) {
            existing = child;
            break;
        }
        if (QString::compare(name, text) <= 0)
            break;
    }
    QTreeWidgetItem *row = existing;
    if (!row) {
        row = new QTreeWidgetItem(QStringList(name));
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(privilege)));
        if (inherited) {
            auto *groups = metadata ? metadata->usersAndGroups() : nullptr;
            DataItem *group = groups ? groups->userById(word >> 8) : nullptr;
            if (group) {
                // The padding roughly lines up the marks: a name of 6 characters gets 2 * (20 - 6)
                // = 28 spaces, one of 20 or more gets none.
                row->setText(0, name + QString(2 * qMax(0, 20 - int(name.size())), QLatin1Char(' ')) + inheritedMark +
                                    group->name() + QLatin1Char(')'));
            }
            // A disabled row cannot be selected, so an inherited privilege cannot be removed or
            // changed from here.
            row->setFlags(row->flags() & ~Qt::ItemIsEnabled);
        }
        if (parent)
            parent->insertChild(at, row);
        else
            insertTopLevelItem(at, row);
    } else if (!inherited) {
        // A direct grant takes over the inherited row: the group's mark goes and the row becomes
        // selectable.
        row->setText(0, name);
        row->setFlags(row->flags() | Qt::ItemIsEnabled);
    }
    row->setIcon(0, QIcon(grantIcon(marker)));
    header()->resizeSections(QHeaderView::ResizeToContents);
    if (!rebuilding)
        emit changed();
}

namespace privslist_detail {

// Changes only the two flags and keeps the other bits, such as the group id in the inherited map.
// Revoking clears the grant option as well, whatever grantOption says.
void writeState(PrivilegeStateMap *map, const PrivilegeKey &key, bool granted, bool grantOption)
{
    if (!map)
        return;
    int word = map->value(key, 0) | StateGranted | StateGrantOption;
    if (!granted)
        word &= ~StateGranted;
    if (!granted || !grantOption)
        word &= ~StateGrantOption;
    // An entry with no bits left is removed instead of being stored as 0; lookups read a missing
    // entry as 0 anyway.
    if (word == 0)
        map->remove(key);
    else
        map->insert(key, word);
}

} // namespace privslist_detail

void PrivsListWidget::setOwnState(const PrivilegeKey &key, bool granted, bool grantOption)
{
    writeState(ownStates, key, granted, grantOption);
}

void PrivsListWidget::setInheritedState(const PrivilegeKey &key, bool granted, bool grantOption)
{
    writeState(inheritedStates, key, granted, grantOption);
}

// Only privileges of the shown object's own domains fit: with a table shown that is domain 3, with
// the system 1 or 11.
bool PrivsListWidget::acceptsPrivilege(DataItem *privilege) const
{
    if (!object)
        return false;
    bool ok = false;
    const int domain = domainOf(privilege, &ok);
    return ok && domainKeys.contains(domain);
}

void PrivsListWidget::handleDrag(QDropEvent *event, bool drop)
{
    const QList<DataItem *> items = draggedItems(event);
    if (items.isEmpty())
        return;
    // All or nothing: one privilege that does not fit refuses the whole drag, before any row is
    // added.
    for (DataItem *privilege : items) {
        if (!acceptsPrivilege(privilege))
            return;
    }
    if (!drop) {
        event->acceptProposedAction();
        return;
    }
    // A drop made as a copy grants the privileges with the grant option, any other action without
    // it.
    const bool withGrant = event->dropAction() == Qt::CopyAction;
    for (DataItem *privilege : items)
        addPrivilege(privilege, withGrant, false, false);
    event->accept();
}

void PrivsListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    handleDrag(event, false);
}

void PrivsListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    handleDrag(event, false);
}

void PrivsListWidget::dropEvent(QDropEvent *event)
{
    handleDrag(event, true);
}

void PrivsListWidget::keyPressEvent(QKeyEvent *event)
{
    // Plus and minus are taken here for the grant option, so they do not reach QTreeView, which
    // would use them to expand and collapse.
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        removeSelected();
        event->accept();
        return;
    case Qt::Key_Plus:
        setGrantOption(true);
        event->accept();
        return;
    case Qt::Key_Minus:
        setGrantOption(false);
        event->accept();
        return;
    default:
        QTreeView::keyPressEvent(event);
    }
}

// Taking a row out of the tree does not delete it, so its privilege can still be read before the
// delete. Only the object's own state is cleared; the inherited map is not touched.
void PrivsListWidget::removeSelected()
{
    for (QTreeWidgetItem *row : selectedItems()) {
        if (QTreeWidgetItem *parent = row->parent())
            parent->removeChild(row);
        else
            takeTopLevelItem(indexOfTopLevelItem(row));
        if (DataItem *privilege = privilegeOfRow(row))
            setOwnState(keyFor(privilege), false, false);
        delete row;
    }
    emit changed();
}

void PrivsListWidget::setGrantOption(bool on)
{
    const QList<QTreeWidgetItem *> rows = selectedItems();
    for (QTreeWidgetItem *row : rows) {
        row->setIcon(0, QIcon(grantIcon(on)));
        // Passing true for granted keeps the privilege itself, so only the grant option changes.
        if (DataItem *privilege = privilegeOfRow(row))
            setOwnState(keyFor(privilege), true, on);
    }
    header()->resizeSections(QHeaderView::ResizeToContents);
    if (!rows.isEmpty())
        emit changed();
}

// ---------------------------------------------------------------- GroupsListWidget

GroupsListWidget::GroupsListWidget(UserWidget *owner) : userWidget(owner)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
}

// Inserts in name order. A group whose name is already listed is skipped, and no change is
// reported for it.
void GroupsListWidget::addGroup(DataItem *group)
{
    const QString name = group->name();
    int at = 0;
    for (; at < count(); ++at) {
        const QString text = item(at)->data(Qt::DisplayRole).toString();
        if (text == name)
            return;
        if (QString::compare(name, text) <= 0)
            break;
    }
    auto *row = new QListWidgetItem(name);
    // groups() reads this pointer back; the list does not own the group.
    row->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(group)));
    insertItem(at, row);
    emit changed();
}

QList<DataItem *> GroupsListWidget::groups() const
{
    QList<DataItem *> found;
    for (int i = 0; i < count(); ++i)
        found.append(static_cast<DataItem *>(item(i)->data(Qt::UserRole).value<void *>()));
    return found;
}

void GroupsListWidget::handleDrag(QDropEvent *event, bool drop)
{
    // Drags are ignored while the user's data is still loading.
    if (userWidget && userWidget->isLoading())
        return;
    const QList<DataItem *> items = draggedItems(event);
    if (items.isEmpty())
        return;
    // A single item that is null or not a group refuses the whole drag, so a mixed selection adds
    // nothing.
    for (DataItem *group : items) {
        if (!group || group->objectName() != QLatin1String("group"))
            return;
    }
    if (!drop) {
        event->acceptProposedAction();
        return;
    }
    for (DataItem *group : items)
        addGroup(group);
    event->accept();
}

void GroupsListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    handleDrag(event, false);
}

void GroupsListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    handleDrag(event, false);
}

void GroupsListWidget::dropEvent(QDropEvent *event)
{
    handleDrag(event, true);
}

void GroupsListWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        removeSelected();
        event->accept();
    }
    QAbstractItemView::keyPressEvent(event);
}

void GroupsListWidget::removeSelected()
{
    for (QListWidgetItem *row : selectedItems()) {
        // The position is looked up anew for each row, because the removals before it shift the
        // ones below. takeItem hands over ownership, hence the delete.
        const int at = this->row(row);
        if (at >= 0)
            delete takeItem(at);
    }
    emit changed();
}
