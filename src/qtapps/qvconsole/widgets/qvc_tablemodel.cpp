/*
 * Row changes pass through in pairs: a signal sent before the change opens a Qt insertion or
 * removal, and its partner sent after it closes that, with the inserting and removing flags tying
 * the two together. Reads choose their source by rows: the batch store answers when it is set, the
 * item and its children otherwise. The proxy compares the source's own values and rewrites
 * floating-point text only for display, so sorting does not see the rewritten form.
 */
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"

TableModel::TableModel(DataItem *item, QObject *parent) : QAbstractTableModel(parent), item(item)
{
    if (!item)
        return;
    auto *queried = qobject_cast<QueriedItem *>(item);
    // Without batches, or when the item gives no store, rows stays null and the item's children
    // are the rows.
    if (queried && queried->rowsInBatches()) {
        rows = queried->rows();
        if (rows) {
            connect(rows.get(), &QAbstractItemModel::rowsAboutToBeInserted, this,
                    [this](const QModelIndex &, int first, int last) {
                        beginInsertRows(QModelIndex(), first, last);
                        inserting = true;
                    });
            connect(rows.get(), &QAbstractItemModel::rowsInserted, this, [this] {
                // A model constructed between the store's two signals receives only this one;
                // ending an insertion that was not begun would break Qt's bookkeeping.
                if (!inserting)
                    return;
                inserting = false;
                endInsertRows();
            });
        }
    }
    connect(item, &DataItem::aboutToAppendChild, this, &TableModel::aboutToAppendChild);
    connect(item, &DataItem::childAppended, this, &TableModel::childAppended);
    connect(item, &DataItem::aboutToRemoveChild, this, &TableModel::aboutToRemoveChild);
    connect(item, &DataItem::childRemoved, this, &TableModel::childRemoved);
    connect(item, &QObject::destroyed, this, &TableModel::itemDestroyed);
}

// Cells have no children: a table model answers 0 below a valid index.
int TableModel::rowCount(const QModelIndex &parent) const
{
    if (!item || parent.isValid())
        return 0;
    return rows ? rows->rowCount() : item->childCount();
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    if (!item || parent.isValid())
        return 0;
    return rows ? rows->columnCount() : item->columnCount();
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::DisplayRole: {
        if (rows) {
            // Qt clears a QPointer before destroyed() is emitted, so rows can briefly be set while
            // item is already null.
            const QVariant value = item ? rows->data(rows->index(index.row(), index.column())) : QVariant();
            return value.isValid() ? value : QVariant(QString());
        }
        DataItem *row = item ? item->child(index.row()) : nullptr;
        if (!row)
            return QString();
        const QVariant value = row->headerData(index.column());
        // An empty string keeps the cell's type QString, so TableProxyModel::lessThan can still
        // compare it with other text cells instead of falling back to source order.
        return value.isValid() && !value.isNull() ? value : QVariant(QString());
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignTop);
    default:
        return QVariant();
    }
}

bool TableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !item || rows)
        return false;
    DataItem *row = item->child(index.row());
    if (!row)
        return false;
    // The row item takes its values as a whole list, so the others are read back first: editing
    // column 1 of three passes old 0, new 1, old 2. A column beyond the row's own count leaves the
    // values as they were.
    QList<QVariant> values;
    const int columns = row->columnCount();
    for (int c = 0; c < columns; ++c)
        values.append(c == index.column() ? value : row->headerData(c));
    row->setValues(values);
    emit dataChanged(index, index);
    return true;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole && rows)
        return item ? rows->headerData(section, Qt::Horizontal) : QVariant();
    if (role == Qt::DisplayRole)
        return item ? item->headerData(section) : QVariant();
    if (role == Qt::TextAlignmentRole)
        return headerAlignments.value(section);
    return QVariant();
}

bool TableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::TextAlignmentRole)
        return false;
    headerAlignments.insert(section, value);
    return true;
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    // One mark is enough, and false does not veto the other: with row 2 marked false and column 1
    // true, cell (2, 1) is editable.
    if (index.isValid() && (editableRows.value(index.row(), false) || editableColumns.value(index.column(), false)))
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
}

// Rows must stay in item order, because data and setData use the row number as the child index.
void TableModel::sort(int, Qt::SortOrder) {}

void TableModel::setRowEditable(int row, bool editable)
{
    editableRows.insert(row, editable);
}

void TableModel::setColumnEditable(int column, bool editable)
{
    editableColumns.insert(column, editable);
}

void TableModel::emitAllDataChanged()
{
    // No signal for changed values is connected in the constructor, so values changed directly in
    // the item reach the views through this call.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

DataItem *TableModel::dataItem()
{
    return item.data();
}

void TableModel::aboutToAppendChild(DataItem *parent, int, DataItem *, int childIndex)
{
    // Only direct children of item are rows; an append under another parent must not open an
    // insertion here.
    if (!item || parent != item)
        return;
    beginInsertRows(QModelIndex(), childIndex, childIndex);
    inserting = true;
}

void TableModel::childAppended(DataItem *parent, int, DataItem *, int)
{
    if (!item || parent != item || !inserting)
        return;
    inserting = false;
    endInsertRows();
}

void TableModel::aboutToRemoveChild(DataItem *parent, int, DataItem *, int childIndex)
{
    if (!item || parent != item)
        return;
    // This has to run while the child is still there, so that Qt can deal with persistent indexes
    // on the row before it goes.
    beginRemoveRows(QModelIndex(), childIndex, childIndex);
    removing = true;
}

void TableModel::childRemoved(DataItem *parent, int, DataItem *, int)
{
    if (!item || parent != item || !removing)
        return;
    removing = false;
    endRemoveRows();
}

void TableModel::itemDestroyed()
{
    if (rows) {
        // The store may outlive the item: its later rows are not shown.
        disconnect(rows.get(), nullptr, this, nullptr);
        // The reset makes views drop their indexes into the store; afterwards both counts are 0.
        beginResetModel();
        item = nullptr;
        rows.reset();
        inserting = false;
        endResetModel();
        return;
    }
    item = nullptr;
}

// ---------------------------------------------------------------- TableProxyModel

TableProxyModel::TableProxyModel(QObject *parent) : QSortFilterProxyModel(parent) {}

DataItem *TableProxyModel::dataItem()
{
    // Only a TableModel directly below is recognised; another proxy in between gives null.
    auto *model = qobject_cast<TableModel *>(sourceModel());
    return model ? model->dataItem() : nullptr;
}

QVariant TableProxyModel::data(const QModelIndex &index, int role) const
{
    QVariant value = QSortFilterProxyModel::data(index, role);
    // Floating columns are keyed by source column, hence mapToSource. Values that are not strings
    // pass through unchanged.
    if (role != Qt::DisplayRole || floatingColumns.isEmpty() || !index.isValid() ||
        !floatingColumns.value(mapToSource(index).column(), false) || value.typeId() != QMetaType::QString)
        return value;
    return plainFloatingText(value.toString());
}

bool TableProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // Qt passes source indexes here, so left.column() is a source column too, and the source is
    // read directly, past the rewriting in data().
    const QVariant l = sourceModel()->data(left, Qt::DisplayRole);
    const QVariant r = sourceModel()->data(right, Qt::DisplayRole);
    const int lt = l.typeId();
    const int rt = r.typeId();
    if (lt == QMetaType::Int && rt == QMetaType::Int)
        return l.toInt() < r.toInt();
    if (lt == QMetaType::LongLong && rt == QMetaType::LongLong)
        return l.toLongLong() < r.toLongLong();
    if (lt == QMetaType::QString && rt == QMetaType::QString)
        return sortTypeLessThan(l, r, columnSortTypes.value(left.column(), 0));
    // Cells of other or differing types keep their source order.
    return left.row() < right.row();
}
