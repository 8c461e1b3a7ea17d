/*
 * Gives an object item a columns item that is made when first asked for and then kept, and reads
 * the column names from the rows that item holds.
 */
#include "qtapps/qvconsole/meta/qvc_tableorview.h"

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

TableOrView::TableOrView(Metadata *root) : DataItemWithMetadata(root) {}

TableOrView::~TableOrView()
{
    delete columns;
}

ColumnsItem *TableOrView::columnsItem()
{
    if (!columns)
        columns = new ColumnsItem(metadata(), this);
    return columns;
}

void TableOrView::setColumnsItem(ColumnsItem *item)
{
    // Takes ownership of item. The one held before is deleted here, so no pointer to it may be
    // used afterwards.
    delete columns;
    columns = item;
}

Table::Table(Metadata *root) : TableOrView(root) {}
