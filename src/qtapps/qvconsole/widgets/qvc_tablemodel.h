// TableModel: a result item (Part of the console's item graph: its own
// values are the column labels, each child a row holding the cell values)
// presented to Qt's item views. It follows children appended to and removed
// from the item, lets chosen rows or columns be edited (an edit writes the
// row item's values) and forgets the item when it is destroyed. Over an
// item whose rows come in batches it shows the item's compact row store
// instead, read-only, and follows the rows announced there.
//
// TableProxyModel: the sorting proxy in front of a TableModel. Text cells of
// chosen columns compare as integers (sort type 1) or reals (2); cells of
// other types compare by type, or keep their source order.
#pragma once

#include <QAbstractTableModel>
#include <QMap>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QVariant>

#include <memory>

#include "qtapps/qvconsole/widgets/qvc_dataitemholder.h"

class DataItem;
class SQLStatementResults;

class TableModel : public QAbstractTableModel, public DataItemHolder
{
    Q_OBJECT
    Q_INTERFACES(DataItemHolder)

public:
    // item is not owned; the model forgets it when it is destroyed.
    explicit TableModel(DataItem *item, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Display: the row item's value, an empty string for a missing or null
    // cell; alignment: left and top; nothing for other roles.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Edit role only: replaces one value of the row item.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Keeps a horizontal header's alignment; nothing else is stored.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Sorting is the proxy's.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // A row or column marked true is editable; false is as no mark.
    void setRowEditable(int row, bool editable);
    void setColumnEditable(int column, bool editable);
    void emitAllDataChanged();

    DataItem *dataItem() override;

public slots:
    void aboutToAppendChild(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void childAppended(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void aboutToRemoveChild(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void childRemoved(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void itemDestroyed();

private:
    QPointer<DataItem> item;
    // The rows when the item takes them in batches; null otherwise.
    std::shared_ptr<SQLStatementResults> rows;
    QMap<int, QVariant> headerAlignments;
    QMap<int, bool> editableRows;
    QMap<int, bool> editableColumns;
    // Set between the announcement of an insertion or removal and its end,
    // so that an end never comes without its beginning.
    bool inserting = false;
    bool removing = false;
};

class TableProxyModel : public QSortFilterProxyModel, public DataItemHolder
{
    // Only for qobject_cast<DataItemHolder *>: no signals or slots.
    Q_OBJECT
    Q_INTERFACES(DataItemHolder)

public:
    explicit TableProxyModel(QObject *parent = nullptr);

    // 0 text (also any column without a type), 1 integer, 2 real.
    void setColumnSortType(int column, int type) { columnSortTypes.insert(column, type); }
    // A floating-point column shows its values, which the driver gives in
    // exponent form, as the shortest text that reads back to each.
    void setColumnFloating(int column, bool floating) { floatingColumns.insert(column, floating); }

    // The source TableModel's item, or null.
    DataItem *dataItem() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QMap<int, int> columnSortTypes;
    QMap<int, bool> floatingColumns;
};
