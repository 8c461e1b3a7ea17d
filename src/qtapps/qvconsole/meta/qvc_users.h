// Users and groups. The server keeps both in one table; a group is a row
// whose status has bit 3 set. One class, Users, serves as the "Users"
// collection (linked to its groups collection) and as "Groups". Group
// membership is kept as extra parent links: a member, user or group, is
// also a child of every group it belongs to, so the tree shows a group's
// members under it.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

#include "qtapps/qvconsole/meta/qvc_metadata.h"

class GroupPrivilegesItem;
struct MembershipBuild;
class SQLProcessorJob;
class UserAllPrivilegesItem;
class UserPrivilegesItem;

// One row of the user table: a user, or a group with its members as
// children. Grey when status bit 0 marks it revoked.
class User : public DataItemWithMetadata
{
    Q_OBJECT

public:
    // row: (ID, NAME, DFLT_SCNO, SEC_CLASS, SCH_CLASS, STATUS).
    User(int id, DataItem *row, Metadata *root);
    ~User() override;

    // A whole row, as at construction.
    void setFromRow(DataItem *row);
    // A row for an entry already known: colour and kind are touched only
    // when the status changed.
    void refreshFromRow(DataItem *row);
    bool isGroup() const;

    // Read from the server on the first call, blocking; -1 while unknown
    // (also after a failed or empty read, which is reported).
    int queuePriority();
    // Sends the new priority; a rejected one is reported and the previous
    // value comes back.
    void setQueuePriority(int priority);

    void setSecClass(DataItem *secClass);
    void setDefaultSchema(DataItem *schema);
    // On a group only; a member is linked once. A group that would come
    // below itself (a cycle of memberships that an earlier server state
    // left) is linked as a leaf copy instead, so the item graph keeps no
    // cycle; the copy follows the group's row and goes with it.
    void addMember(User *member);
    void removeMember(User *member);
    // Whether member (or its leaf copy) is linked below this group.
    bool holds(const User *member) const;
    // The entry a leaf copy stands for; the entry itself otherwise.
    User *original() const { return copyOf ? copyOf.data() : const_cast<User *>(this); }
    bool isLeafCopy() const { return !copyOf.isNull(); }

    // Made on the first call and kept; they go with this item.
    UserPrivilegesItem *privilegesItem();
    GroupPrivilegesItem *groupPrivilegesItem();
    // The list of the first call wins.
    UserAllPrivilegesItem *allPrivilegesItem(const QList<int> &granteeIds);

    // The priority statement: the name as a quoted identifier.
    static QString queuePriorityStatement(const QString &name, int priority);

protected:
    void customEvent(QEvent *event) override;

private:
    friend struct MembershipBuild;

    explicit User(User *original);
    // A leaf copy of member, kept by member, not linked yet.
    static User *newLeafCopy(User *member);
    void linkMember(User *member);
    void unlinkMember(User *member);
    void applyRow(DataItem *row, bool presentation);
    void updateLeafCopies();
    void copyRowOf(User *entry);
    // The child that stands for member: itself or its leaf copy.
    User *memberEntry(const User *member) const;
    // Whether target is this group or lies below it.
    bool reaches(const User *target) const;

    QPointer<User> copyOf;
    QList<QPointer<User>> leafCopies;
    UserPrivilegesItem *userPrivileges = nullptr;
    GroupPrivilegesItem *groupPrivileges = nullptr;
    UserAllPrivilegesItem *allPrivileges = nullptr;
};

class Users : public DataItemWithMetadata
{
    Q_OBJECT

public:
    // With groups: the "Users" collection; without: "Groups".
    Users(Users *groups, Metadata *root);
    ~Users() override;

    // Re-reads this collection's rows (tag 0); on Groups the membership
    // follows.
    void update() override;
    // On the Users collection: both collections from one statement, then
    // the membership.
    void loadUsers();
    void jobFinished(SQLProcessorJob *job);
    void removeUserById(int id);

    // Starts a refresh while the collection is empty, and finds nothing
    // until it completes.
    User *userById(int id);
    // Exact and case-sensitive; the first of equal names.
    User *userByName(const QString &name) const;
    // Users only (never groups), in child order or sorted.
    QStringList userNames(bool sorted) const;

    static QString userQuery();
    static QString membershipQuery();

protected:
    void customEvent(QEvent *event) override;

private:
    // Applies rows to one collection; tag 0 keeps only rows of its kind.
    void applyRows(SQLProcessorJob *job);
    void applyBoth(SQLProcessorJob *job);
    // Starts linking the rows' members on the Groups collection, which
    // takes the job; the status text and the notice for this collection
    // wait for the end.
    void applyMembership(SQLProcessorJob *job);
    // One slice of the membership build at a time, so that a large server's
    // groups do not hold the window.
    void continueMembership();
    void finishMembership();
    User *makeEntry(int id, DataItem *row);
    void submitMembership();

    Users *groups;
    QMap<int, User *> byId;
    // The membership being linked (on the Groups collection only); null
    // when none is.
    std::unique_ptr<MembershipBuild> membership;
    bool membershipQueued = false;
};
