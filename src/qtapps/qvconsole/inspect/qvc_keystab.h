// The Keys tab of the table inspector: the table's primary key, its other
// unique groups with the foreign keys that reference each, and its own
// foreign keys with the unique group each references, every row with its
// key columns in key order. Five system tables are read whole; the tree is
// built once all answers of a cycle are in, from the rows the items then
// hold, so an answer that comes late or out of order loses nothing.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

class Metadata;
class QTreeWidget;
class TableView;

class KeysTabWidget : public TabWidget
{
    Q_OBJECT

public:
    KeysTabWidget(TableView *view, TableOrView *table, Metadata *metadata);
    ~KeysTabWidget() override;

    void updateContents(bool refresh) override;

    QTreeWidget *keysTree() const { return tree; }
    int pendingUpdateCount() const { return pendingUpdates; }

protected slots:
    void itemUpdateRequested(DataItem *item);
    void itemUpdateComplete(DataItem *item);
    void uniqueKeysItemChanged(DataItem *item);
    void foreignKeysItemChanged(DataItem *item);
    void refsItemChanged(DataItem *item);
    void colsItemChanged(DataItem *item);
    void tableNamesItemChanged(DataItem *item);

private:
    using KeyColumns = QMap<int, int>;              // position in the key -> column number
    using KeyGroups = QMap<int, QMap<int, KeyColumns>>; // table -> group -> key
    using TableGroup = QPair<int, int>;

    void rebuildTree();
    void collectRows();
    void clearCollections();
    QList<QueriedItem *> items() const;

    int pendingUpdates = 0;
    Metadata *metadata;
    QueriedItem *uniqueKeysItem = nullptr;
    QueriedItem *foreignKeysItem = nullptr;
    QueriedItem *refsItem = nullptr;
    QueriedItem *colsItem = nullptr;
    QueriedItem *tableNamesItem = nullptr;
    KeyGroups uniqueKeys;
    KeyGroups foreignKeys;
    QList<int> relatedTables;
    QMap<TableGroup, TableGroup> references;
    QMap<int, QMap<int, TableGroup>> referencedBy;
    QMap<int, QMap<int, QString>> columnNames;
    QMap<int, QString> tableNames;
    QTreeWidget *tree = nullptr;
};
