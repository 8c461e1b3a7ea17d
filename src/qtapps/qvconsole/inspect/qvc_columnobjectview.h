// The inspector of a column: its description in a one-row grid whose
// comment cell, from 7.0.0 on, is saved as soon as it is edited.
#pragma once

#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class CopyEnabledTableView;
class DataItem;
class QModelIndex;
class QueriedItem;
class TableModel;

class ColumnObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    explicit ColumnObjectView(DataItem *column);
    ~ColumnObjectView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;

    CopyEnabledTableView *grid() const { return tableView; }
    TableModel *tableModel() const { return model; }

public slots:
    void itemChanged(DataItem *dataItem);
    void commentChanged(const QModelIndex &tl, const QModelIndex &br);

protected:
    void customEvent(QEvent *event) override;

private:
    void updateColumn(bool force);
    void buildGrid();
    bool commentsEditable() const;

    QPointer<QueriedItem> column;
    CopyEnabledTableView *tableView = nullptr;
    TableModel *model = nullptr;
    bool firstChange = true;
};
