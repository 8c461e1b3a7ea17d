#include "qtapps/qvconsole/meta/qvc_columns.h"

ColumnsItem::ColumnsItem(Metadata *root, DataItem *owner) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Columns"));
}

QStringList ColumnsItem::columnNames() const
{
    QStringList names;
    for (int i = 0; i < childCount(); ++i)
        names.append(child(i)->valueString(0));
    return names;
}

void ColumnsItem::requestUpdate()
{
    if (sql().isEmpty())
        return;
    QueriedItem::requestUpdate();
}
