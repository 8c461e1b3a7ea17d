// SQL actions: short-lived items that each run one DDL statement on a table,
// view, external script or connector. A constructor does all the work at
// once: it checks its precondition, asks through the root's callback
// interface, builds the statement and submits it as an Action job. The
// completion reports success information or the failure, updates the tree,
// logs the statement in the "Actions" log and deletes the action. The
// creator keeps no pointer; the target is guarded, so a target deleted while
// its statement ran gets no update.
#pragma once

#include <QPointer>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"

class SQLAction : public DataItemWithMetadata
{
    Q_OBJECT

public:
    // The root and its interface come from target when it carries a root.
    SQLAction(DataItem *target, bool ask);
    ~SQLAction() override;

    // Submits statement on the root's shared worker. Without one the action
    // reports that it is not connected and goes.
    void execute(const QString &statement);
    virtual void jobFinished(SQLProcessorJob *job);
    // The tree update after a successful statement; results may be null.
    virtual void afterSuccess(SQLProcessorJob *job, DataItem *results);

    QString statementText() const { return statement; }
    bool asks() const { return ask; }

    // The words a drop confirmation appends: invalidate dependent views
    // before cascade before restrict, at most one of them.
    static QString dropSuffix(const DropOptions &options);
    static QString connectorSuffix(const DropOptions &options);

protected:
    void customEvent(QEvent *event) override;
    // Null without a root or without an interface.
    MetadataCallbackInterface *callbacks() const;
    // An action that stopped before its statement goes at once.
    void discard() { deleteLater(); }

    bool ask;
    QString statement;
};

// The members that keep their target (every one but UpdateStats).
class TargetedSQLAction : public SQLAction
{
    Q_OBJECT

public:
    TargetedSQLAction(DataItemWithMetadata *target, bool ask, const QString &text);

    DataItemWithMetadata *target() const { return targetItem.data(); }

protected:
    // "qualifiedName": the quoted, schema-qualified name.
    QString qualifiedTarget() const;

    QPointer<DataItemWithMetadata> targetItem;
};

class DropTable : public TargetedSQLAction
{
    Q_OBJECT

public:
    DropTable(DataItemWithMetadata *table, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

class DropTableImage : public TargetedSQLAction
{
    Q_OBJECT

public:
    DropTableImage(DataItemWithMetadata *table, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

class DropView : public TargetedSQLAction
{
    Q_OBJECT

public:
    DropView(DataItemWithMetadata *view, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

class DropViewImage : public TargetedSQLAction
{
    Q_OBJECT

public:
    DropViewImage(DataItemWithMetadata *view, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

class UpdateStats : public SQLAction
{
    Q_OBJECT

public:
    UpdateStats(DataItemWithMetadata *object, bool full, bool ram, bool ask);
};

class DropScript : public TargetedSQLAction
{
    Q_OBJECT

public:
    DropScript(DataItemWithMetadata *script, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

class DropConnector : public TargetedSQLAction
{
    Q_OBJECT

public:
    DropConnector(DataItemWithMetadata *connector, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

// Activate, deactivate and reload: "alter connector N " + the verb.
class AlterConnector : public TargetedSQLAction
{
    Q_OBJECT

public:
    AlterConnector(DataItemWithMetadata *connector, bool ask, const QString &text, const QString &verb);
};

class ActivateConnector : public AlterConnector
{
    Q_OBJECT

public:
    ActivateConnector(DataItemWithMetadata *connector, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

class DeactivateConnector : public AlterConnector
{
    Q_OBJECT

public:
    DeactivateConnector(DataItemWithMetadata *connector, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

// A reloaded connector is left inactive by the server.
class ReloadConnector : public AlterConnector
{
    Q_OBJECT

public:
    ReloadConnector(DataItemWithMetadata *connector, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

// The image statements, composed from what the column selection chose.
class CreateTableImage : public TargetedSQLAction
{
    Q_OBJECT

public:
    CreateTableImage(DataItemWithMetadata *table, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;

    // head + Q, then the clauses the flags allow, in their fixed order.
    static QString imageStatement(const QString &head, const ColumnSelection &selection, bool withColumns,
                                  bool withPredicate);

protected:
    CreateTableImage(DataItemWithMetadata *table, bool ask, const QString &text);
    // Loads the table again by name, image state included.
    void reloadTable();
};

class CreateTableFragmentedImage : public CreateTableImage
{
    Q_OBJECT

public:
    CreateTableFragmentedImage(DataItemWithMetadata *table, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;

private:
    ColumnSelection selection;
};

class CreateViewImage : public TargetedSQLAction
{
    Q_OBJECT

public:
    CreateViewImage(DataItemWithMetadata *view, bool ask);
    void afterSuccess(SQLProcessorJob *job, DataItem *results) override;
};

// A table without an image in RAM: code 1, or 9 (also none).
bool hasNoImage(int fragmentation);
