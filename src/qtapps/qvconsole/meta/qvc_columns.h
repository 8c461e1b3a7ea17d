// ColumnsItem: the queried item that lists the columns of a table, a view
// or an external script. The dialogs that create or drop images read the
// column names from here.
#pragma once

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
