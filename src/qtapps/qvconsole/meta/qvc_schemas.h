// The schemas of a connection: the collection that lists them and loads the
// tables, views and columns of every schema with one bulk query, and the
// schema item with its four collections.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "qtapps/qvconsole/meta/qvc_metadata.h"

class ExtScript;
class ExtScripts;
class SchemaPrivilegesItem;
class TableOrView;
class Tables;
class Views;

class Schema : public DataItemWithMetadata
{
    Q_OBJECT

public:
    // A schema from a row of the schema list, with its tables, views,
    // temporary tables and external scripts collections.
    Schema(int id, DataItem *row, Metadata *root);
    // A bare schema without collections, for callers that fill it.
    explicit Schema(Metadata *root);
    ~Schema() override;

    void updateFromRow(DataItem *row);
    // Who holds which privilege on the schema; made on the first call and
    // kept, owned by the schema.
    SchemaPrivilegesItem *privilegesItem();
    // Refreshes the collections 1 ms later, unless background loads are
    // outstanding then.
    void update() override;

    // The collections; null on a bare schema.
    DataItem *tables() const { return tableList; }
    DataItem *views() const { return viewList; }
    DataItem *extScripts() const { return extScriptList; }
    Tables *permanentTables() const;
    Tables *temporaryTables() const;
    Views *viewsCollection() const;
    ExtScripts *extScriptsCollection() const;
    // insertChildSorted for a table, view or script, without reading every
    // object's text.
    void insertObjectSorted(DataItem *object);

private slots:
    void updateOnTimer();
    void schemaObjectUpdated(DataItem *item);

protected:
    DataItem *tableList = nullptr;
    DataItem *viewList = nullptr;
    DataItem *tempTableList = nullptr;
    DataItem *extScriptList = nullptr;

private:
    SchemaPrivilegesItem *privileges = nullptr;
};

class Schemas : public DataItemWithMetadata
{
    Q_OBJECT

public:
    explicit Schemas(Metadata *root);

    // The schema list.
    void update() override;
    // Tables, views and their columns of every schema in one query, handed
    // to the collections 100 rows per event.
    void loadObjects();
    void loadExtScripts();
    void loadFragmentingPredicates();

    // Also finds a schema that a caller hung in by hand.
    Schema *schemaById(int id) const;
    TableOrView *tableOrViewById(int id) const { return tablesById.value(id); }
    ExtScript *extScriptById(int id) const { return extScriptsById.value(id); }
    void registerTableOrView(int id, TableOrView *item) { tablesById.insert(id, item); }
    void unregisterTableOrView(int id) { tablesById.remove(id); }
    void registerExtScript(int id, ExtScript *item) { extScriptsById.insert(id, item); }
    void unregisterExtScript(int id) { extScriptsById.remove(id); }
    void removeSchema(int id);

    // The statement texts by server version.
    static QString schemaListSql(bool withCharset);
    // Empty before 7.1.0: no bulk load there.
    static QString bulkSql(bool atLeast792, bool atLeast720, bool atLeast710);
    static QString extScriptsSql(bool atLeast792);

    // Rows turned into items per handled event.
    static constexpr int chunkRows = 100;

protected:
    void customEvent(QEvent *event) override;

private:
    void processObjectRows(SQLProcessorJob *job, int start);
    void commentsLoaded(SQLProcessorJob *job);
    void pluginFunctionsLoaded(SQLProcessorJob *job);
    void extScriptsLoaded(SQLProcessorJob *job);
    void fragmentingPredicatesLoaded(SQLProcessorJob *job);
    void applyPredicates();
    void submitPluginFunctions();
    void finishLoad();

    QMap<int, Schema *> schemasById;
    QMap<int, TableOrView *> tablesById;
    QMap<int, ExtScript *> extScriptsById;
    QList<int> staleSchemaIds;
    // Bulk loads whose last chunk has not been handled yet.
    int bulkLoadsRunning = 0;
    // Predicates wait for the bulk load, so that tables registered by its
    // later chunks are marked too.
    QList<QPair<int, QString>> pendingPredicates;
};
