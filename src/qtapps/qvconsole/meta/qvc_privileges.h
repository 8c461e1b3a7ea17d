// The server's privilege catalogue and the privilege listings of objects.
//
// Domains is the tree node "Privileges": one Domain per privilege domain,
// each holding its Privilege items. Privileges is the loader, kept by the
// root outside the tree, that hangs every privilege under its domain. A
// privilege carries the keywords that grant and revoke statements use for
// it ("privilege" after GRANT, "ondomain" after ON).
//
// PrivilegesItem and its ten members list who holds which privilege on one
// object (the system, a schema, a table or view, a user, a group, a plugin,
// a queue, a connector, a script environment, an external script).
// UserAllPrivilegesItem lists everything one user holds, directly or
// through its groups, across every domain.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class Connector;
class ExtScript;
class Plugin;
class Schema;
class ScriptEnv;
class TableOrView;

// The privilege domain numbers the server stores grants under.
enum class PrivilegeDomain {
    System = 1,
    Schema = 2,
    Table = 3,
    Column = 4,
    User = 5,
    Group = 6,
    Plugin = 7,
    Queue = 8,
    Connector = 9,
    ScriptEnv = 10,
    SystemWide = 11,
    SchemaWide = 12,
    ExtScript = 13,
};

class Domain : public DataItem
{
    Q_OBJECT

public:
    Domain() = default;
    // From a row of (DOMAIN, TEXT).
    explicit Domain(DataItem *row);
};

class Privilege : public DataItem
{
    Q_OBJECT

public:
    // Bare: the numbers only, no properties.
    Privilege(int domainId, qint64 privilegeNumber) : domainNumber(domainId), bits(privilegeNumber) {}
    // From a row of (DOMAIN, PRIVNO, TEXT).
    explicit Privilege(DataItem *row);

    int domainId() const { return domainNumber; }
    // The privilege's bit within its domain.
    qint64 privilegeNumber() const { return bits; }

private:
    int domainNumber;
    qint64 bits;
};

// The tree item "Privileges": one Domain per privilege domain. Loaded once
// per connection; an empty or failed load is tried again.
class Domains : public QueriedItem
{
    Q_OBJECT

public:
    explicit Domains(Metadata *root);

    void update() override;
    void jobFinished(SQLProcessorJob *job) override;
    Domain *domainById(int number) const { return domainsById.value(number); }

protected:
    void customEvent(QEvent *event) override;

private:
    QMap<int, Domain *> domainsById;
};

// Every privilege, hung under its Domain. Loaded until a load attaches at
// least one privilege to a domain; a load that found no domains to attach
// to is tried again at the next update.
class Privileges : public QueriedItem
{
    Q_OBJECT

public:
    explicit Privileges(Metadata *root);

    void update() override;
    void jobFinished(SQLProcessorJob *job) override;

protected:
    void customEvent(QEvent *event) override;

private:
    QPointer<Domains> domains;
};

// ---------------------------------------------------------------- per-object listings

// The common type by which views take any of the listings. Rows have
// USERNAME, PRIVILEGE and CAN_GRANT, and SCOPE or COLUMNS for the system,
// schema and table listings. Each member runs its text prepared under its
// class name, with the object's id as every parameter, when the connection
// prepares statements, else with the id written in.
class PrivilegesItem : public QueriedItem
{
    Q_OBJECT

public:
    PrivilegesItem(Metadata *root, DataItem *owner);

    // A failed preparation runs the text with the id written in, so the
    // rows (or the server's error) still come; the next update prepares
    // again.
    void prepareFailed(SQLProcessorJob *job) override;

    // The statement of a member as prepared: the single-domain text for
    // one of the domains 5 to 10 and 13, the two-domain texts for the
    // system (1 and 11, no parameter), schemas (2 and 12) and tables (3
    // and 4).
    static QString preparedText(PrivilegeDomain domain);

protected:
    // object is the item the listing is about, null for the system.
    void runUpdate(const QString &key, PrivilegeDomain domain, DataItem *object);

private:
    int lastObjectId = 0;
    int lastParameterCount = 0;
};

class SystemPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    explicit SystemPrivilegesItem(Metadata *root);
    void requestUpdate() override;
};

class SchemaPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    SchemaPrivilegesItem(Metadata *root, DataItem *schema);
    void requestUpdate() override;

private:
    QPointer<DataItem> schema;
};

// Tables and views alike; the owner is the table or view.
class TablePrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    TablePrivilegesItem(Metadata *root, DataItem *table);
    void requestUpdate() override;
};

// Grants held on the user as an object, not the privileges it holds.
class UserPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    UserPrivilegesItem(Metadata *root, DataItem *user);
    void requestUpdate() override;

private:
    QPointer<DataItem> user;
};

class GroupPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    GroupPrivilegesItem(Metadata *root, DataItem *group);
    void requestUpdate() override;

private:
    QPointer<DataItem> group;
};

class PluginPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    PluginPrivilegesItem(Metadata *root, DataItem *plugin);
    void requestUpdate() override;

private:
    QPointer<DataItem> plugin;
};

class QueuePrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    QueuePrivilegesItem(Metadata *root, DataItem *queue);
    void requestUpdate() override;

private:
    QPointer<DataItem> queue;
};

class ConnectorPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    ConnectorPrivilegesItem(Metadata *root, DataItem *connector);
    void requestUpdate() override;

private:
    QPointer<DataItem> connector;
};

class ScriptEnvPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    ScriptEnvPrivilegesItem(Metadata *root, DataItem *scriptEnv);
    void requestUpdate() override;

private:
    QPointer<DataItem> scriptEnv;
};

class ExtScriptPrivilegesItem : public PrivilegesItem
{
    Q_OBJECT

public:
    ExtScriptPrivilegesItem(Metadata *root, DataItem *extScript);
    void requestUpdate() override;

private:
    QPointer<DataItem> extScript;
};

// ---------------------------------------------------------------- all privileges of a user

class User;

// Every privilege the user and the further grantees (its groups) hold, in
// every domain the server has: columns "ID", "Name", "Privilege",
// "Can Grant", "Domain", "Object Name", "Columns".
class UserAllPrivilegesItem : public QueriedItem
{
    Q_OBJECT

public:
    UserAllPrivilegesItem(Metadata *root, User *user, const QList<int> &granteeIds);

    // Null once the user item is gone.
    User *user() const;
    QList<int> granteeIds() const { return grantees; }
    void requestUpdate() override;

    // The whole statement for these grantees: thirteen domain parts from
    // 7.9.2 on, ten before.
    static QString statement(int userId, const QList<int> &granteeIds, bool atLeast792);

private:
    QPointer<User> owningUser;
    const QList<int> grantees;
};
