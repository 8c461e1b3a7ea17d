// External connectors and script environments: two collections under the
// root, each refreshed from one catalogue statement and keeping one member
// per server object by id, in name order. Every column of a member's row
// is one of its string properties; an active connector is green. The
// connector actions change a connector's state here directly after their
// statement succeeded, without a refresh.
#pragma once

#include <QMap>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class ConnectorPrivilegesItem;
class ScriptEnvPrivilegesItem;

class Connector : public QueriedItem
{
    Q_OBJECT

public:
    // row: (ID, NAME, SOURCE, COMMAND, TARGET, ACTIVE, EXTERNAL_TABLES).
    Connector(int id, DataItem *row, Metadata *root);
    ~Connector() override;

    void takeResults(DataItem *row) override;
    // "Activated Connector to <source>" or "connector to <source>"; a
    // connector without a source connects to "external data".
    QString toolTip() override;

    // Made on the first call and kept; it goes with the connector.
    ConnectorPrivilegesItem *privilegesItem();

private:
    ConnectorPrivilegesItem *privileges = nullptr;
};

class Connectors : public QueriedItem
{
    Q_OBJECT

public:
    explicit Connectors(Metadata *root);

    void update() override;
    void jobFinished(SQLProcessorJob *job) override;

    // Each ignores an id the collection does not hold.
    void removeConnector(int id);
    void markConnectorActive(int id);
    void markConnectorInactive(int id);
    Connector *connectorById(int id) const;

    static QString statement(bool atLeast792);

protected:
    void customEvent(QEvent *event) override;

private:
    QMap<int, DataItem *> byId;
};

class ScriptEnv : public QueriedItem
{
    Q_OBJECT

public:
    // row: (ID, NAME, COMMAND, INPUT, OUTPUT, MAX_THREADS,
    // MAX_LOCAL_THREADS, RAM_REQUIRED, ON_NODES, NOT_ON_NODES,
    // NUM_EXTERNAL_SCRIPTS).
    ScriptEnv(int id, DataItem *row, Metadata *root);
    ~ScriptEnv() override;

    // Numbers that are NULL or beyond 32 bits read as "0"; NULL texts
    // stay "(null)".
    void takeResults(DataItem *row) override;

    // Made on the first call and kept; it goes with the environment.
    ScriptEnvPrivilegesItem *privilegesItem();

private:
    ScriptEnvPrivilegesItem *privileges = nullptr;
};

class ScriptEnvs : public QueriedItem
{
    Q_OBJECT

public:
    explicit ScriptEnvs(Metadata *root);

    void update() override;
    void jobFinished(SQLProcessorJob *job) override;
    void removeScriptEnv(int id);
    ScriptEnv *scriptEnvById(int id) const;

    static QString statement(bool atLeast792);

protected:
    void customEvent(QEvent *event) override;

private:
    QMap<int, DataItem *> byId;
};
