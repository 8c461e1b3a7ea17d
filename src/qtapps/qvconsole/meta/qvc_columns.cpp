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

void ColumnsItem::addColumnFromTreeRow(DataItem *row)
{
    auto *column = new ColumnItem;
    column->setId(row->valueInt(16));
    column->setValues(row->values().mid(17));
    column->setText(row->valueString(17));
    // The bulk rows of one object come in no particular order.
    insertChildSortedByIntProperty(keyId, column);
}

ColumnItem *ColumnsItem::columnById(int seq) const
{
    for (DataItem *child : childList()) {
        if (child->id() == seq)
            return qobject_cast<ColumnItem *>(child);
    }
    return nullptr;
}
