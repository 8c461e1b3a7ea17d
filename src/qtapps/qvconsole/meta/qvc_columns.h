// ColumnsItem: the queried item that lists the columns of a table, a view
// or an external script. The dialogs that create or drop images read the
// column names from here.
#pragma once

#include <QString>
#include <QStringList>

#include "qtapps/qvconsole/meta/qvc_querieditem.h"

// One column: its row of the bulk load from position 16 on, and its
// comment.
class ColumnItem : public DataItem
{
    Q_OBJECT

public:
    void setComment(const QString &comment) { setProperty(QStringLiteral("comment"), comment, false); }
};

class ColumnsItem : public QueriedItem
{
    Q_OBJECT

public:
    ColumnsItem(Metadata *root, DataItem *owner);

    // The column names in column order: the first value of each row.
    QStringList columnNames() const;
    // Runs the item's statement; an item without one stays as it is.
    void requestUpdate() override;

    // A row of the schema loader's bulk query that describes one column.
    void addColumnFromTreeRow(DataItem *row);
    ColumnItem *columnById(int seq) const;
};
