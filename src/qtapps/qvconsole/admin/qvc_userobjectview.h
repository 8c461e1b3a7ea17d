// Users and groups: the inspector view of one user or group, its editor
// (name, id, default schema, security class, the groups it belongs to and
// its privileges on the object current in the object tree), the privileges
// tree inside it and the saving of the edits as one batch of statements.
//
// The editor keeps two privilege state maps: the entry's own privileges,
// which the tree edits, and those it holds through its groups, which the
// tree only shows. A state word records both the edited state and the
// state the server had when the editor loaded, so that saving sends only
// the differences.
#pragma once

#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"

class DataItemTree;
class PrivilegesTabWidget;
class QComboBox;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class UserAllPrivilegesTabWidget;
class UserWidget;

// One privilege on one object: the object in the privilege's domain and
// the privilege item of the connection's catalogue.
struct PrivilegeKey
{
    ObjectKey object;
    DataItem *privilege = nullptr;

    bool operator<(const PrivilegeKey &other) const
    {
        if (object < other.object)
            return true;
        if (other.object < object)
            return false;
        return std::less<DataItem *>()(privilege, other.privilege);
    }
    bool operator==(const PrivilegeKey &other) const
    {
        return object == other.object && privilege == other.privilege;
    }
};

// The state words: bits 0 and 1 the edited state, bits 2 and 3 the state at
// load; an inherited word carries bit 4 and the group's id from bit 8 up.
enum PrivilegeStateBits {
    StateGranted = 1,
    StateGrantOption = 2,
    StateGrantedOnServer = 4,
    StateGrantOptionOnServer = 8,
    StateInherited = 16,
};

using PrivilegeStateMap = QMap<PrivilegeKey, int>;

// A column's privileges are keyed by the table or view that owns the column
// and by the column's number ("seq", as the server's privilege rows give
// it; a column item has no id of its own).
DataItem *privilegeColumnOwner(DataItem *column);
int privilegeColumnNumber(DataItem *column);

// The privileges one user or group holds on one object, from the editor's
// two maps: own rows editable (drops, Delete or Backspace, "+" and "-"),
// inherited rows greyed with the group they come from.
class PrivsListWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit PrivsListWidget(Metadata *metadata);

    // False, changing nothing shown, for an object without privileges; the
    // maps are taken in either case.
    bool setObject(DataItem *object, PrivilegeStateMap *own, PrivilegeStateMap *inherited);
    DataItem *dataItem() const { return object.data(); }

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void addPrivilege(DataItem *privilege, bool grantOption, bool onlyIfGranted, bool inherited);
    void loadInheritedPrivileges(const ObjectKey &key);
    void loadOwnPrivileges(const ObjectKey &key);
    void setOwnState(const PrivilegeKey &key, bool granted, bool grantOption);
    void setInheritedState(const PrivilegeKey &key, bool granted, bool grantOption);
    bool acceptsPrivilege(DataItem *privilege) const;
    void handleDrag(QDropEvent *event, bool drop);
    void removeSelected();
    void setGrantOption(bool on);
    PrivilegeKey keyFor(DataItem *privilege) const;
    QTreeWidgetItem *parentFor(int domain) const;

    QPointer<Metadata> metadata;
    QPointer<DataItem> object;
    QMap<int, ObjectKey> domainKeys;
    PrivilegeStateMap *ownStates = nullptr;
    PrivilegeStateMap *inheritedStates = nullptr;
    bool rebuilding = false;
};

// The groups the edited entry belongs to: one row per group, sorted by
// name (case-sensitive), added by dropping group entries, removed with
// Delete or Backspace.
class GroupsListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit GroupsListWidget(UserWidget *owner);

    void addGroup(DataItem *group);
    QList<DataItem *> groups() const;

signals:
    void changed();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void handleDrag(QDropEvent *event, bool drop);
    void removeSelected();

    UserWidget *userWidget;
};

class UserWidget : public QWidget
{
    Q_OBJECT

public:
    UserWidget(DataItemWithMetadata *userOrGroup, Metadata *metadata, DataItemTree *objectTree);
    ~UserWidget() override;

    // Re-reads the entry from the model and its privileges from the server.
    void load();
    // Sends the differences from what was loaded as one batch.
    void save();

    bool isLoading() const { return loading; }
    bool isGroup() const;
    const QList<int> &groupIdList() const { return groupIds; }
    PrivilegeStateMap &ownPrivilegeStates() { return ownPrivileges; }
    GroupsListWidget *groupsListWidget() const { return groupsList; }
    PrivsListWidget *privsListWidget() const { return privsList; }
    QComboBox *defaultSchemaBox() const { return defaultSchemaCombo; }
    QComboBox *secClassBox() const { return secClassCombo; }
    QLabel *privilegesCaption() const { return privilegesOnLabel; }
    // The statements a save would send, each with its description, in
    // order; the model is not touched.
    QList<QPair<QString, QString>> pendingChanges();

signals:
    void userChanged(bool isValid);

public slots:
    void changed();
    void objectTreeSelectionChanged();
    void validate() {}

protected:
    void customEvent(QEvent *event) override;

private:
    // One statement of a save: what the report calls it and what the model
    // learns once the server has taken it.
    struct Change
    {
        QString description;
        QString statement;
        std::function<void()> apply;
    };

    QList<Change> changeList(bool forSave);
    void privilegeChanges(QList<Change> *changes);
    void collectGroupIds(int id);
    void showPrivilegesOn(DataItem *object);
    void privilegesArrived(SQLProcessorJob *job);
    void saveStatementFinished(SQLProcessorJob *job);
    void endLoading();

    QPointer<DataItemWithMetadata> item;
    QPointer<Metadata> metadata;
    QPointer<DataItemTree> objectTree;
    bool loading = false;
    QLabel *nameLabel, *idLabel, *defaultSchemaLabel, *secClassLabel;
    QLineEdit *nameEdit, *idEdit;
    QComboBox *defaultSchemaCombo, *secClassCombo;
    GroupsListWidget *groupsList;
    QLabel *privilegesOnLabel;
    PrivsListWidget *privsList;
    PrivilegeStateMap ownPrivileges;
    PrivilegeStateMap inheritedPrivileges;
    QList<QPointer<DataItem>> loadedGroups;
    QList<int> groupIds;
    QString saveErrors;
    // The statements of the batch still running, by the job's user data.
    std::vector<std::unique_ptr<Change>> pending;
};

class UserObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    UserObjectView(DataItem *userOrGroup, Metadata *metadata, DataItemTree *objectTree);

    void refresh() override { reload(true); }
    void reload(bool force);
    DataItem *displayedItem() override { return item.data(); }
    void updateTab(int index, bool force);

    UserWidget *editor() const { return userWidget; }
    QPushButton *saveChangesButton() const { return saveButton; }

public slots:
    void changed(bool isValid);
    void save();
    void tabChanged(int index);

private:
    QPointer<DataItem> item;
    QPointer<Metadata> metadata;
    UserWidget *userWidget;
    QPushButton *saveButton;
    PrivilegesTabWidget *privilegesTab;
    UserAllPrivilegesTabWidget *allPrivilegesTab;
};
