// TableOrView and Table: the object items of a table or a view, and
// ColumnsItem, the queried item that lists their columns. The dialogs that
// create or drop images read the name and the columns from here; the
// object classes fill in the queries and the actions.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class ColumnsItem : public QueriedItem
{
    Q_OBJECT

public:
    ColumnsItem(Metadata *root, DataItem *owner);

    // The column names in column order: the first value of each row.
    QStringList columnNames() const;
    // Runs the item's statement; an item without one stays as it is.
    void requestUpdate() override;
};

class TableOrView : public DataItemWithMetadata
{
    Q_OBJECT

public:
    explicit TableOrView(Metadata *root);
    ~TableOrView() override;

    // Made on the first call and kept; owned by this item.
    ColumnsItem *columnsItem();

protected:
    // Lets a subclass or a test supply the columns item before first use.
    void setColumnsItem(ColumnsItem *item);

private:
    ColumnsItem *columns = nullptr;
};

class Table : public TableOrView
{
    Q_OBJECT

public:
    explicit Table(Metadata *root);
};
