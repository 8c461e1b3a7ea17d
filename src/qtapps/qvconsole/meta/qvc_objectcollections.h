// The collections of schemas, users and groups, privilege domains and
// privileges, connectors and script environments, as the root's set-up
// places them in the tree. Here they hold their place, their names and
// what the root's look-ups ask of them; what they load is their own
// business.
#pragma once

#include <QMap>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"

class User : public DataItemWithMetadata
{
    Q_OBJECT

public:
    explicit User(Metadata *root) : DataItemWithMetadata(root) {}
};

// "Users" when linked to its groups collection, else "Groups".
class Users : public DataItemWithMetadata
{
    Q_OBJECT

public:
    Users(Users *groups, Metadata *root);

    void update() override {}
    // Starts a refresh while the collection is empty, and finds nothing
    // until it completes.
    User *userById(int id);

protected:
    Users *groups;
    QMap<int, User *> byId;
};

class Domain : public DataItem
{
    Q_OBJECT
};

class Privilege : public DataItem
{
    Q_OBJECT

public:
    Privilege(int domainId, qint64 privilegeNumber) : domainNumber(domainId), bits(privilegeNumber) {}

    int domainId() const { return domainNumber; }
    // The privilege's bit within its domain.
    qint64 privilegeNumber() const { return bits; }

private:
    int domainNumber;
    qint64 bits;
};

// The tree item "Privileges": one Domain per privilege domain.
class Domains : public QueriedItem
{
    Q_OBJECT

public:
    explicit Domains(Metadata *root);
    void update() override {}
};

// Every privilege, kept by the root outside the tree.
class Privileges : public QueriedItem
{
    Q_OBJECT

public:
    explicit Privileges(Metadata *root);
    void update() override {}
};

class Connectors : public QueriedItem
{
    Q_OBJECT

public:
    explicit Connectors(Metadata *root);
    void update() override {}
};

class ScriptEnvs : public QueriedItem
{
    Q_OBJECT

public:
    explicit ScriptEnvs(Metadata *root);
    void update() override {}
};
