/*
 * Shows and edits one user's or group's default schema, security class, group memberships and
 * privileges. Loading fills the fields from the metadata model and queries the server's
 * privileges; the answer goes into two maps, one for own and one for inherited privileges, which
 * are handed to the privilege list for the object selected in the tree. Saving compares the
 * current state with the loaded one, submits one statement per difference, and updates the model
 * for each statement that succeeds. The answer to the last statement triggers a fresh load. An
 * outer view adds the save button and two more privilege tabs, refreshed when they are chosen.
 */
#include "qtapps/qvconsole/admin/qvc_userobjectview.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"

namespace userview_detail {

// All answers reach the same customEvent(), which tells them apart by these tags. The last
// statement of a save has its own tag because its answer ends the batch.
enum Tags { PrivilegesQueryTag = 1, SaveStatementTag = 2, LastSaveStatementTag = 3 };

QLabel *tipLabel(const char *text, const char *tip)
{
    auto *label = new QLabel(QString::fromLatin1(text));
    label->setToolTip(QString::fromLatin1(tip));
    return label;
}

// The combos store their items as void pointers. They have to be put in as DataItem pointers,
// since that is the type they are cast back to; an entry without data gives null.
DataItem *itemOf(const QVariant &data)
{
    return static_cast<DataItem *>(data.value<void *>());
}

// The object as statements name it: tables, views and scripts by their
// quoted two-part name, other objects by their quoted name, the system by
// nothing.
QString statementObjectText(DataItem *object)
{
    const QString qualified = object->property(QStringLiteral("qualifiedName"));
    if (!qualified.isEmpty())
        return qualified;
    const QString plain = object->property(keyObjectPrivText);
    return plain.isEmpty() ? QString() : quotedIdentifier(plain);
}

// The column of a column privilege: the one the tree shows when it is that
// column, else the table's loaded column with that number.
DataItem *columnOfKey(DataItem *table, const ObjectKey &key, DataItem *shown)
{
    // Column numbers are compared, not names, because the key carries only the number.
    auto matches = [&](DataItem *candidate) {
        return candidate && candidate->objectName() == QLatin1String("column") &&
               privilegeColumnNumber(candidate) == key.subObjectId;
    };
    // Another table may have a column with the same number, so the shown column counts only if it
    // belongs to this table.
    if (matches(shown) && privilegeColumnOwner(shown) == table)
        return shown;
    // Columns are looked for directly below the table and one level further down. The result is
    // null when no loaded item has the number, and privilegeChanges() then writes no statement for
    // that privilege.
    for (DataItem *child : table->childList()) {
        if (matches(child))
            return child;
        for (DataItem *grandchild : child->childList()) {
            if (matches(grandchild))
                return grandchild;
        }
    }
    return nullptr;
}

// The scope words a privilege of the system-wide or schema-wide domain
// takes, and its text as grant statements write it.
void rewriteScope(QString *scope, QString *privText)
{
    // The domain is compared without regard to case, the privilege text exactly.
    const QString domain = scope->toLower();
    if (domain == QLatin1String("schema wide")) {
        *scope = QStringLiteral("all table");
        if (*privText == QLatin1String("drop table/view"))
            *privText = QStringLiteral("drop table");
    } else if (domain == QLatin1String("system wide")) {
        // The same word can apply to schemas or to tables, and the suffix in brackets decides:
        // "view (schema)" becomes scope "all schema" with text "view", while "view (table)"
        // becomes "all table" with "view". Texts not listed keep their wording and get "all
        // table".
        if (*privText == QLatin1String("view (schema)")) {
            *scope = QStringLiteral("all schema");
            *privText = QStringLiteral("view");
        } else if (*privText == QLatin1String("set comment (schema)")) {
            *scope = QStringLiteral("all schema");
            *privText = QStringLiteral("set comment");
        } else if (*privText == QLatin1String("drop schema") || *privText == QLatin1String("create table") ||
                   *privText == QLatin1String("create view")) {
            *scope = QStringLiteral("all schema");
        } else if (*privText == QLatin1String("drop table/view")) {
            *scope = QStringLiteral("all table");
            *privText = QStringLiteral("drop table");
        } else if (*privText == QLatin1String("view (table)")) {
            *scope = QStringLiteral("all table");
            *privText = QStringLiteral("view");
        } else {
            *scope = QStringLiteral("all table");
        }
    } else {
        // In other domains the statement names its object, so the clause starts with the privilege
        // itself.
        scope->clear();
    }
}

} // namespace userview_detail

// Climbs along the first parent of each item, since a column need not hang directly below its
// table. Null for a null column or when no table or view is found on the way.
DataItem *privilegeColumnOwner(DataItem *column)
{
    for (DataItem *at = column ? column->parent(0) : nullptr; at; at = at->parent(0)) {
        if (at->inherits("TableOrView"))
            return at;
    }
    return nullptr;
}

// A missing column and an unreadable number both give -1.
int privilegeColumnNumber(DataItem *column)
{
    bool ok = false;
    const int number = column ? column->property(prop::seq).toInt(&ok, 10) : -1;
    return ok ? number : -1;
}

using namespace userview_detail;

// ---------------------------------------------------------------- UserWidget

UserWidget::UserWidget(DataItemWithMetadata *userOrGroup, Metadata *metadata, DataItemTree *objectTree)
    : item(userOrGroup), metadata(metadata), objectTree(objectTree)
{
    if (objectTree)
        connect(objectTree, &QTreeWidget::itemSelectionChanged, this, &UserWidget::objectTreeSelectionChanged);
    loading = false;
    nameLabel = tipLabel("Name:", "The user name.");
    nameEdit = new QLineEdit;
    idLabel = tipLabel("Id:", "The user id.");
    idEdit = new QLineEdit;
    defaultSchemaLabel = tipLabel("Default Schema:", "The default schema for the user.");
    defaultSchemaCombo = new QComboBox;
    secClassLabel = tipLabel("Sec Class:", "The sec class for the user.");
    secClassCombo = new QComboBox;
    // Most widgets are created without a parent; they get one when the finished layout is
    // installed on this widget further down.
    groupsList = new GroupsListWidget(this);
    privilegesOnLabel = new QLabel(QStringLiteral("Privileges on:"));
    privsList = new PrivsListWidget(metadata);

    const bool group = isGroup();
    auto *details = new QGroupBox(QStringLiteral("Details"));
    auto *detailsGrid = new QGridLayout(details);
    detailsGrid->setVerticalSpacing(3);
    detailsGrid->setHorizontalSpacing(3);
    detailsGrid->addWidget(nameLabel, 0, 0, Qt::AlignRight);
    nameEdit->setMaximumWidth(200);
    detailsGrid->addWidget(nameEdit, 0, 1, Qt::AlignLeft);
    detailsGrid->addWidget(idLabel, 1, 0, Qt::AlignRight);
    idEdit->setMaximumWidth(50);
    detailsGrid->addWidget(idEdit, 1, 1, Qt::AlignLeft);
    detailsGrid->setColumnMinimumWidth(2, 12);
    // Default schema and security class exist for users only; for a group changeList() skips both
    // combos as well.
    if (!group) {
        detailsGrid->addWidget(defaultSchemaLabel, 0, 3, Qt::AlignRight);
        defaultSchemaCombo->setMinimumWidth(150);
        detailsGrid->addWidget(defaultSchemaCombo, 0, 4, Qt::AlignLeft);
        detailsGrid->addWidget(secClassLabel, 1, 3, Qt::AlignRight);
        secClassCombo->setMinimumWidth(150);
        detailsGrid->addWidget(secClassCombo, 1, 4, Qt::AlignLeft);
        detailsGrid->setColumnStretch(4, 1);
    } else {
        detailsGrid->setColumnStretch(2, 1);
        // Never placed: owned here so that they go with the editor.
        for (QWidget *unused : {static_cast<QWidget *>(defaultSchemaLabel), static_cast<QWidget *>(defaultSchemaCombo),
                                static_cast<QWidget *>(secClassLabel), static_cast<QWidget *>(secClassCombo)}) {
            unused->setParent(this);
            unused->hide();
        }
    }

    auto *groupsBox = new QGroupBox(QStringLiteral("Groups"));
    auto *groupsGrid = new QGridLayout(groupsBox);
    groupsGrid->setVerticalSpacing(3);
    groupsGrid->setHorizontalSpacing(3);
    groupsGrid->addWidget(new QLabel(group ? QStringLiteral("Group is member of the following groups:")
                                           : QStringLiteral("User is member of the following groups:")),
                          0, 0, Qt::AlignLeft);
    groupsGrid->addWidget(groupsList, 1, 0);
    groupsGrid->setRowMinimumHeight(1, 80);

    auto *privilegesBox = new QGroupBox(QStringLiteral("Privileges"));
    auto *privilegesGrid = new QGridLayout(privilegesBox);
    privilegesGrid->setVerticalSpacing(3);
    privilegesGrid->setHorizontalSpacing(3);
    privilegesGrid->addWidget(privilegesOnLabel, 0, 0, Qt::AlignLeft);
    privilegesGrid->addWidget(privsList, 1, 0, 1, 2);
    privilegesGrid->setRowStretch(1, 1);

    auto *outer = new QGridLayout;
    outer->addWidget(details, 0, 0, 1, 2, Qt::AlignTop);
    outer->addWidget(groupsBox, 1, 0);
    outer->addWidget(privilegesBox, 1, 1);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setColumnStretch(0, 2);
    outer->setColumnStretch(1, 3);
    outer->setRowStretch(1, 1);
    // Installing the layout makes the boxes, and with them their contents, children of this
    // widget, which then deletes them.
    setLayout(outer);

    // Editable so that a name can be typed, but typed text never becomes an entry: such an entry
    // would have no item pointer behind it, and changeList() works from that pointer.
    defaultSchemaCombo->setEditable(true);
    defaultSchemaCombo->setInsertPolicy(QComboBox::NoInsert);
    nameEdit->setReadOnly(true);
    idEdit->setReadOnly(true);

    if (!group && metadata) {
        if (DataItem *classes = metadata->secClasses(false)) {
            for (DataItem *secClass : classes->childList())
                secClassCombo->addItem(secClass->name(), QVariant::fromValue(static_cast<void *>(secClass)));
        }
        if (DataItem *schemas = metadata->schemas()) {
            for (DataItem *schema : schemas->childList()) {
                if (schema->inherits("Schema"))
                    defaultSchemaCombo->addItem(schema->name(), QVariant::fromValue(static_cast<void *>(schema)));
            }
        }
        // Connected only after the entries are in, because adding the first one already changes
        // the current index.
        connect(secClassCombo, &QComboBox::currentIndexChanged, this, &UserWidget::changed);
        connect(defaultSchemaCombo, &QComboBox::currentIndexChanged, this, &UserWidget::changed);
    }
    connect(groupsList, &GroupsListWidget::changed, this, &UserWidget::changed);
    connect(privsList, &PrivsListWidget::changed, this, &UserWidget::changed);
}

UserWidget::~UserWidget() = default;

// False as well once the item is gone or is not a User.
bool UserWidget::isGroup() const
{
    auto *user = qobject_cast<User *>(item.data());
    return user && user->isGroup();
}

// Fills of the fields also end up here; the flag keeps them from being reported as edits. It stays
// set until the privilege query has been answered, not just until load() returns.
void UserWidget::changed()
{
    if (!loading)
        emit userChanged(true);
}

// Discards the edited state and rebuilds it from the model and the server. The fields and groups
// are ready on return, the privileges only after privilegesArrived(), and endLoading() has to be
// reached on every path or later edits would go unreported.
void UserWidget::load()
{
    if (!item)
        return;
    loading = true;
    nameEdit->setText(item->name());
    idEdit->setText(item->idText());
    if (!isGroup()) {
        // Entries are matched by id; if none matches, the combo keeps its present selection.
        auto select = [](QComboBox *combo, const QString &id) {
            for (int i = 0; i < combo->count(); ++i) {
                DataItem *entry = itemOf(combo->itemData(i));
                if (entry && entry->idText() == id) {
                    combo->setCurrentIndex(i);
                    return;
                }
            }
        };
        select(defaultSchemaCombo, item->property(QStringLiteral("defaultschema")));
        select(secClassCombo, item->property(QStringLiteral("secclass")));
    }
    groupsList->clear();
    loadedGroups.clear();
    Users *groups = metadata ? metadata->usersAndGroups() : nullptr;
    if (groups) {
        for (DataItem *group : groups->childList()) {
            // Membership is stored on the side of the group: the user is a child of each group it
            // belongs to.
            if (group->objectName() == QLatin1String("group") && group->childList().contains(item.data())) {
                groupsList->addGroup(group);
                // The starting point against which changeList() finds added and dropped groups.
                loadedGroups.append(group);
            }
        }
    }
    // Has to be complete before the answer comes, because privilegesArrived() uses these ids to
    // recognise inherited rows.
    groupIds.clear();
    collectGroupIds(item->id());
    // Cleared in place, since showPrivilegesOn() hands out the addresses of both maps.
    ownPrivileges.clear();
    inheritedPrivileges.clear();
    setCursor(Qt::WaitCursor);
    // Without a connection no answer comes: the editor does not stay busy.
    if (!metadata || !metadata->submitQuery(nullptr,
                                            QStringLiteral("select PRIVSET, GRANTSET, OBJECT_ID, OBJECT_ID2, DOMAIN, "
                                                           "USER_ID from SYS.OXA_PRIVS at now"),
                                            this, PrivilegesQueryTag))
        endLoading();
}

// Follows memberships upwards, so groups of groups count too: user 5 in group 8, which is itself
// in group 9, gives 5, 8, 9. The test for a known id ends the recursion when groups contain each
// other and keeps an id from appearing twice.
void UserWidget::collectGroupIds(int id)
{
    if (groupIds.contains(id))
        return;
    groupIds.append(id);
    Users *groups = metadata ? metadata->usersAndGroups() : nullptr;
    if (!groups)
        return;
    for (DataItem *group : groups->childList()) {
        if (group->objectName() != QLatin1String("group"))
            continue;
        // A group's children are compared by id, and only those that are users or groups take
        // part.
        for (DataItem *member : group->childList()) {
            if (qobject_cast<User *>(member) && member->id() == id)
                collectGroupIds(group->id());
        }
    }
}

// The common end of a load, whether the query was answered, failed or could not be submitted.
void UserWidget::endLoading()
{
    unsetCursor();
    loading = false;
}

void UserWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    // The job belongs to this method from here on; the handlers below only borrow it.
    std::unique_ptr<SQLProcessorJob> job(static_cast<SQLProcessorEvent *>(event)->job());
    if (!job)
        return;
    // Comes before the error test because a failed save statement is not the end: its message is
    // collected with the others, and the batch goes on.
    if (job->tag == SaveStatementTag || job->tag == LastSaveStatementTag) {
        saveStatementFinished(job.get());
        return;
    }
    if (job->errored) {
        if (metadata && metadata->callbackInterface())
            metadata->reportJobError(QStringLiteral("Error finding privs for user"), job.get());
        // After a failed query the maps stay empty, but the editor must become usable again.
        endLoading();
        return;
    }
    if (job->tag == PrivilegesQueryTag)
        privilegesArrived(job.get());
}

// Sorts the rows of the whole privilege table into the two maps and skips those that concern
// neither this user nor one of its groups. A row carries two sets, the privileges held and those
// held with grant option, each expanded into single privileges.
void UserWidget::privilegesArrived(SQLProcessorJob *job)
{
    const int ownId = item ? item->id() : -1;
    for (int i = 0; metadata && i < job->resultRowCount(); ++i) {
        DataItem *row = job->resultRow(i);
        const qint64 privset = row->valueLongLong(0);
        const qint64 grantset = row->valueLongLong(1);
        const int domain = row->valueInt(4);
        const int userId = row->valueInt(5);
        // Only a column privilege has a second object; the server may give
        // the others a null there.
        const ObjectKey key(domain, row->valueInt(2), domain == 4 ? row->valueInt(3) : -1);
        PrivilegeStateMap *map = nullptr;
        int granted = 0, withOption = 0;
        // Tested before the group list, because collectGroupIds() puts the user's own id in that
        // list too.
        if (userId == ownId) {
            map = &ownPrivileges;
            // Server bits and wanted bits start out equal, so an untouched entry produces no
            // statement; privilegeChanges() looks for the places where they differ.
            granted = StateGrantedOnServer | StateGranted;
            withOption = granted | StateGrantOptionOnServer | StateGrantOption;
        } else if (groupIds.contains(userId)) {
            map = &inheritedPrivileges;
            // An inherited state also carries the group it comes from, above the low eight bits:
            // group 3 gives 3 * 256 + 21 = 789, or 799 with grant option, and dividing either by
            // 256 gives 3 again.
            granted = userId * 256 + 21;
            withOption = userId * 256 + 31;
        } else {
            continue;
        }
        for (Privilege *privilege : metadata->privilegesInDomain(domain, privset))
            map->insert(PrivilegeKey{key, privilege}, granted);
        // Has to follow the plain set: a privilege in both sets is written twice, and the state
        // with grant option must be the one that remains.
        for (Privilege *privilege : metadata->privilegesInDomain(domain, grantset))
            map->insert(PrivilegeKey{key, privilege}, withOption);
    }
    endLoading();
}

// With nothing selected, or an item without an object, the list keeps showing the previous object.
void UserWidget::objectTreeSelectionChanged()
{
    auto *current = objectTree ? static_cast<DataItemTreeItem *>(objectTree->currentItem()) : nullptr;
    DataItem *object = current ? current->dataItem() : nullptr;
    if (!object)
        return;
    showPrivilegesOn(object);
    // False means that only the object on display has changed. UserObjectView::changed() acts on
    // true alone, so moving through the tree does not enable the save button.
    emit userChanged(false);
}

void UserWidget::showPrivilegesOn(DataItem *object)
{
    const QString kind = object->objectName();
    QString text;
    if (kind == QLatin1String("system")) {
        text = QStringLiteral("Privileges on <b>System</b>:");
    } else {
        const QString shown = kind == QLatin1String("extscript")   ? QStringLiteral("external script")
                              : kind == QLatin1String("scriptenv") ? QStringLiteral("script environment")
                                                                   : kind;
        // The caption is rich text because of the bold tags, so characters such as "<" in an
        // object's name have to be escaped.
        text = QStringLiteral("Privileges on ") + shown + QStringLiteral(" <b>") + object->name().toHtmlEscaped() +
               QStringLiteral("</b>:");
    }
    // The caption changes only if the list accepts the object. The list receives the maps by
    // address and thus works on the same data that privilegeChanges() reads.
    if (privsList->setObject(object, &ownPrivileges, &inheritedPrivileges))
        privilegesOnLabel->setText(text);
}

// ---------------------------------------------------------------- saving

QList<UserWidget::Change> UserWidget::changeList(bool forSave)
{
    // Each entry pairs a description for messages with its statement and an optional step that
    // brings the model up to date. The order is default schema, security class, groups joined,
    // groups left, privileges. An item that is not a User gives an empty list.
    QList<Change> changes;
    auto *user = qobject_cast<User *>(item.data());
    if (!user)
        return changes;
    const QString name = quotedIdentifier(user->name());
    const bool group = user->isGroup();
    // The update steps run when the server has answered, possibly after the items were deleted.
    // They hold guarded pointers, which become null in that case, and then do nothing.
    QPointer<User> entry(user);
    if (!group) {
        DataItem *schema = itemOf(defaultSchemaCombo->currentData());
        // Only a real change counts: the id of the chosen entry must differ from the stored one. A
        // combo without a current entry gives null and adds nothing.
        if (schema && schema->inherits("Schema") &&
            schema->idText() != user->property(QStringLiteral("defaultschema"))) {
            QPointer<DataItem> chosen(schema);
            changes.append({QStringLiteral("setting default schema to ") + schema->name().toLower(),
                            QStringLiteral("alter user ") + name + QStringLiteral(" set default schema ") +
                                quotedIdentifier(schema->name()),
                            [entry, chosen] {
                                if (entry && chosen)
                                    entry->setDefaultSchema(chosen);
                            }});
        }
        DataItem *secClass = itemOf(secClassCombo->currentData());
        if (secClass && secClass->inherits("SecClass") &&
            secClass->idText() != user->property(QStringLiteral("secclass"))) {
            QPointer<DataItem> chosen(secClass);
            changes.append({QStringLiteral("setting sec class to ") + secClass->name().toLower(),
                            QStringLiteral("alter user ") + name + QStringLiteral(" set sec_class ") +
                                quotedIdentifier(secClass->name()),
                            [entry, chosen] {
                                if (entry && chosen)
                                    entry->setSecClass(chosen);
                            }});
        }
    }
    const QString what = group ? QStringLiteral("group") : QStringLiteral("user");
    // Starts as the groups loaded earlier and loses each one still listed, so what is left has
    // been removed by the user. With A and B loaded and B and C listed, C is added and A is
    // dropped.
    QList<DataItem *> remaining;
    for (const QPointer<DataItem> &loaded : loadedGroups) {
        if (loaded)
            remaining.append(loaded);
    }
    const QList<DataItem *> listed = groupsList->groups();
    for (DataItem *g : listed) {
        auto *target = qobject_cast<User *>(g);
        if (!target)
            continue;
        if (!remaining.contains(g)) {
            QPointer<User> into(target);
            changes.append({QStringLiteral("adding ") + what + QStringLiteral(" to group ") + g->text().toLower(),
                            QStringLiteral("alter group ") + quotedIdentifier(g->name()) + QStringLiteral(" add ") +
                                what + QLatin1Char(' ') + name,
                            [into, entry] {
                                if (into && entry)
                                    into->addMember(entry);
                            }});
        }
        remaining.removeAll(g);
    }
    // Leaving "public" out of the list never drops the membership.
    for (int i = 0; i < remaining.size(); ++i) {
        if (remaining.at(i)->inherits("User") && remaining.at(i)->text().toLower() == QLatin1String("public")) {
            remaining.removeAt(i);
            break;
        }
    }
    // The steps below mirror those for adding: the statement alters the group, not the user, and
    // the model loses the member only after success.
    for (DataItem *g : remaining) {
        auto *from = qobject_cast<User *>(g);
        if (!from)
            continue;
        QPointer<User> group(from);
        changes.append({QStringLiteral("dropping ") + what + QStringLiteral(" from group ") + g->text().toLower(),
                        QStringLiteral("alter group ") + quotedIdentifier(g->name()) + QStringLiteral(" drop ") +
                            what + QLatin1Char(' ') + name,
                        [group, entry] {
                            if (group && entry)
                                group->removeMember(entry);
                        }});
    }
    // A save makes the listed groups the new starting point at once; the load at the end of the
    // batch builds it again from the model. A preview passes false and leaves the starting point
    // alone, so it can be repeated with the same result.
    if (forSave) {
        loadedGroups.clear();
        for (DataItem *g : listed)
            loadedGroups.append(g);
    }
    privilegeChanges(&changes);
    return changes;
}

// Compares, for every own privilege, what the server has with what is wanted, and writes at most
// one statement for each. Inherited privileges are not looked at, as they belong to the groups.
void UserWidget::privilegeChanges(QList<Change> *changes)
{
    if (!metadata || !item)
        return;
    const QString name = quotedIdentifier(item->name());
    for (auto it = ownPrivileges.cbegin(); it != ownPrivileges.cend(); ++it) {
        const int w = it.value();
        // Entries whose object cannot be found in the metadata are passed over, because the
        // statement could not name it.
        DataItem *object = metadata->objectForPrivilegeKey(it.key().object);
        DataItem *p = it.key().privilege;
        if (!object || !p)
            continue;
        const QString privName = p->name();
        QString onDomain = p->property(QStringLiteral("ondomain"));
        QString privText = p->property(QStringLiteral("privilege"));
        // Two forms of the object's name: objText goes into the message for the user, objSql into
        // the statement.
        QString objText = object->property(keyObjectPrivText);
        QString objSql = statementObjectText(object);
        // The privilege's parent item supplies the domain text, which rewriteScope() turns into
        // the scope words or clears.
        QString scope = p->parentCount() > 0 && p->parent(0) ? p->parent(0)->text() : QString();
        rewriteScope(&scope, &privText);
        // The privilege is described for tables; when the object is a view the statement has to
        // say so.
        if (onDomain == QLatin1String("table") && object->inherits("View")) {
            onDomain = QStringLiteral("view");
        } else if (onDomain == QLatin1String("column")) {
            // The key names the column by number: the privilege is about
            // that column, whichever the tree shows now.
            DataItem *column = columnOfKey(object, it.key().object, privsList->dataItem());
            if (!column)
                continue;
            // A column is named right after the privilege, before "on": a select privilege on
            // column C1 gives select, the quoted C1 in brackets, then "on" and the table. The word
            // "column" itself must not appear, so the domain is cleared.
            privText += QStringLiteral(" (") + quotedIdentifier(column->name()) + QStringLiteral(") ");
            onDomain.clear();
        }
        // Empty parts vanish together with their space. Text "select", domain "table" and object T
        // give "select on table T"; scope "all table" with text "drop table" and neither domain
        // nor object gives "all table drop table on".
        const QString clause = (scope.isEmpty() ? QString() : scope + QLatin1Char(' ')) + privText +
                               QStringLiteral(" on") + (onDomain.isEmpty() ? QString() : QLatin1Char(' ') + onDomain) +
                               (objSql.isEmpty() ? QString() : QLatin1Char(' ') + objSql);
        const QString on = QStringLiteral(" on ") + objText;
        // Checked first because taking away the privilege also takes its grant option; a separate
        // statement for the option would be one too many. The cases after it apply only while the
        // privilege is still wanted or is new.
        if ((w & StateGrantedOnServer) && !(w & StateGranted)) {
            changes->append({QStringLiteral("removing privilege ") + privName + on,
                             QStringLiteral("revoke ") + clause + QStringLiteral(" from ") + name, {}});
        } else if ((w & StateGrantOptionOnServer) && (w & StateGranted) && !(w & StateGrantOption)) {
            changes->append({QStringLiteral("removing grant option ") + privName + on,
                             QStringLiteral("revoke grant option for ") + clause + QStringLiteral(" from ") + name, {}});
        } else if ((w & StateGranted) && !(w & StateGrantedOnServer)) {
            // A new privilege and its grant option go into one statement. Privilege changes have
            // no model step, since load() reads them back from the server.
            changes->append({QStringLiteral("adding privilege ") + privName + on,
                             QStringLiteral("grant ") + clause + QStringLiteral(" to ") + name +
                                 ((w & StateGrantOption) ? QStringLiteral(" with grant option") : QString()),
                             {}});
        } else if ((w & StateGrantedOnServer) && (w & StateGrantOption) && !(w & StateGrantOptionOnServer)) {
            changes->append({QStringLiteral("adding grant option ") + privName + on,
                             QStringLiteral("grant ") + clause + QStringLiteral(" to ") + name +
                                 QStringLiteral(" with grant option"),
                             {}});
        }
    }
}

// A preview of what save() would submit, without submitting anything or moving the starting point
// for the groups.
QList<QPair<QString, QString>> UserWidget::pendingChanges()
{
    QList<QPair<QString, QString>> shown;
    for (const Change &change : changeList(false))
        shown.append({change.description, change.statement});
    return shown;
}

// Submits all statements without waiting in between; the answers arrive one by one in
// saveStatementFinished().
void UserWidget::save()
{
    const QList<Change> changes = changeList(true);
    saveErrors.clear();
    bool submitted = false;
    for (int i = 0; i < changes.size(); ++i) {
        // Placed on the heap because its address travels with the job and identifies the change
        // when the answer comes. Moving the pointer into the pending list keeps that address; a
        // change whose statement is not accepted is deleted here.
        auto change = std::make_unique<Change>(changes.at(i));
        const int tag = i == changes.size() - 1 ? LastSaveStatementTag : SaveStatementTag;
        if (metadata && metadata->submitQuery(nullptr, change->statement, this, tag, change.get())) {
            pending.push_back(std::move(change));
            submitted = true;
        }
    }
    // The model learns each change when the server has taken it, so the
    // editor re-reads once the batch is through.
    if (!submitted) {
        // No answer will come to end the batch, so the reload happens right away. This is also the
        // path when there was nothing to change.
        load();
        objectTreeSelectionChanged();
    }
}

// Handles one answer of a batch: takes its change off the pending list, records the error or
// applies the change, and finishes the batch on the last tag. That last step relies on the
// statement submitted last being answered last.
void UserWidget::saveStatementFinished(SQLProcessorJob *job)
{
    std::unique_ptr<Change> change;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        // The pointer from the job is only compared, never followed; ownership moves from the list
        // to this method, which deletes the change on return.
        if (it->get() == job->userData) {
            change = std::move(*it);
            pending.erase(it);
            break;
        }
    }
    const QString description = change ? change->description : QString();
    if (job->errored) {
        // Messages are collected and shown together, so one failed statement does not interrupt
        // the others with a dialog.
        if (!saveErrors.isEmpty())
            saveErrors += QLatin1Char('\n');
        saveErrors += QStringLiteral("Error ") + description + QLatin1Char('\n') + job->errorMessage;
    } else {
        if (!job->sql.toLower().startsWith(QLatin1String("select")) && metadata)
            metadata->logAction(job->sql);
        // Empty for privilege changes; for schema, class and group changes it updates the model
        // that the following load() reads.
        if (change && change->apply)
            change->apply();
    }
    if (job->tag != LastSaveStatementTag)
        return;
    if (!saveErrors.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Errors saving user changes."), saveErrors, QMessageBox::Ok,
                             QMessageBox::NoButton);
    // Restores the fields from the model, so a change that failed goes back to its former value on
    // screen.
    load();
    objectTreeSelectionChanged();
}

// ---------------------------------------------------------------- UserObjectView

UserObjectView::UserObjectView(DataItem *userOrGroup, Metadata *metadata, DataItemTree *objectTree)
    : item(userOrGroup), metadata(metadata)
{
    auto *user = qobject_cast<User *>(userOrGroup);
    auto *layout = new QVBoxLayout;
    userWidget = new UserWidget(user, metadata, objectTree);
    // Has to run before the tabs are built: loading collects the group ids that the third tab is
    // given below.
    userWidget->load();
    layout->addWidget(userWidget, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("Change grantable by selecting privilege(s) then using + or -")), 0);
    buttons->addStretch(1);
    saveButton = new QPushButton(QStringLiteral("Save Changes"));
    buttons->addWidget(saveButton, 0);
    layout->addLayout(buttons, 0);
    auto *page = new QWidget;
    page->setLayout(layout);
    const bool group = user && user->isGroup();
    addTab(page, group ? QStringLiteral("Group") : QStringLiteral("User"));
    // Stays null when the item is not a User; the tabs are created all the same, so their
    // positions do not shift.
    QueriedItem *privileges = nullptr;
    if (user)
        privileges = group ? static_cast<QueriedItem *>(user->groupPrivilegesItem())
                           : static_cast<QueriedItem *>(user->privilegesItem());
    privilegesTab = new PrivilegesTabWidget(this, nullptr, privileges);
    // updateTab() addresses the tabs by position: this one is 1 and the next is 2, so the order of
    // these calls matters.
    addTab(privilegesTab, QStringLiteral("Privileges"));
    allPrivilegesTab =
        new UserAllPrivilegesTabWidget(this, nullptr, user ? user->allPrivilegesItem(userWidget->groupIdList()) : nullptr);
    addTab(allPrivilegesTab, QStringLiteral("User Privileges"));
    connect(saveButton, &QPushButton::clicked, this, &UserObjectView::save);
    connect(userWidget, &UserWidget::userChanged, this, &UserObjectView::changed);
    // Connected after the tabs are added, because adding the first one already changes the current
    // tab.
    connect(this, &QTabWidget::currentChanged, this, &UserObjectView::tabChanged);
    saveButton->setEnabled(false);
}

// Only ever enables the button. A false, sent when another object is selected in the tree, must
// not disable it while edits are waiting to be saved.
void UserObjectView::changed(bool isValid)
{
    if (isValid)
        saveButton->setEnabled(true);
}

// The button is disabled before the statements go out, so a second click cannot submit the same
// changes again.
void UserObjectView::save()
{
    saveButton->setEnabled(false);
    userWidget->save();
}

void UserObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

// Position 0 is the editor, which loads itself and needs nothing here. The tabs at 1 and 2 fetch
// their contents only when chosen; force is passed on to them.
void UserObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    if (index == 1)
        privilegesTab->updateContents(force);
    else if (index == 2)
        allPrivilegesTab->updateContents(force);
    unsetCursor();
}

// Unsaved edits are lost, as load() refills the fields and the group list and clears both
// privilege maps.
void UserObjectView::reload(bool force)
{
    (void)force;
    userWidget->load();
}
