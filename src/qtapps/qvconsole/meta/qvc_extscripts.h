// External scripts: the collection of a schema's scripts, one item per
// script with its definition, and the script's columns, each shown under
// the script with an icon and a tooltip for its type.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_schemacollection.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

class ExtScript;
class ExtScriptColumnItem;
class ExtScriptPrivilegesItem;
class Schema;

class ExtScripts : public SchemaCollection
{
    Q_OBJECT

public:
    ExtScripts(Metadata *root, int schemaId);

    void removeScript(int id);
    // A row of the schemas' load of every script; a known script is left
    // as it is.
    void addExtScriptFromTreeRow(DataItem *row);
    ExtScript *scriptById(int id) const { return qobject_cast<ExtScript *>(scriptsById.value(id)); }

    // The list of one schema, plain by server version, or prepared (the
    // same text for every version, "?" the schema id).
    static QString listSql(bool atLeast792, int schemaId);
    static QString preparedListSql();

protected:
    QString listKey() const override { return QStringLiteral("ExtScript"); }
    QString listTextToPrepare() const override { return preparedListSql(); }
    void submitPlain() override;
    QList<int> knownIds(SQLProcessorJob *) const override { return scriptsById.keys(); }
    void applyRow(int id, DataItem *row, SQLProcessorJob *job) override;
    void removeMember(int id) override { removeScript(id); }

private:
    void add(int id, DataItem *row);

    QMap<int, DataItem *> scriptsById;
};

class ExtScriptColumnsItem;

class ExtScript : public TableOrViewOrScript
{
    Q_OBJECT

public:
    ExtScript(int id, DataItem *row, Metadata *root, int schemaId);
    ~ExtScript() override;

    // Takes the definition from a row of the script list and refreshes the
    // columns.
    void updateFromRow(DataItem *row);
    // Made on the first call and kept; owned by the script.
    ExtScriptColumnsItem *columnsItem();
    QString scriptText() const;
    // Who holds which privilege on the script; made on the first call and
    // kept, owned by the script.
    ExtScriptPrivilegesItem *privilegesItem();

private:
    ExtScriptColumnsItem *columns = nullptr;
    ExtScriptPrivilegesItem *privileges = nullptr;
};

class ExtScriptColumnsItem : public QueriedItem
{
    Q_OBJECT

public:
    ExtScriptColumnsItem(Metadata *root, ExtScript *script);
    ~ExtScriptColumnsItem() override;

    void requestUpdate() override;
    void takeResults(DataItem *results) override;
    void prepareFailed(SQLProcessorJob *job) override;
    void removeColumn(int seq);
    ExtScriptColumnItem *columnById(int seq) const { return columnsBySeq.value(seq); }

    // "?" the script id; plainSql has it written in.
    static QString columnsSql(bool atLeast792);
    static QString plainSql(bool atLeast792, int scriptId);

private:
    QPointer<ExtScript> script;
    QMap<int, QPointer<ExtScriptColumnItem>> columnsBySeq;
};

class ExtScriptColumnItem : public QueriedItem
{
    Q_OBJECT

public:
    ExtScriptColumnItem(int seq, DataItem *row, Metadata *root, ExtScript *script);

    void updateFromRow(DataItem *row);
    // A single row, or a result whose first row is taken.
    void takeResults(DataItem *rowOrResults) override;
    // Refreshed only through the script's columns item.
    void requestUpdate() override {}

private:
    QPointer<ExtScript> script;
};
