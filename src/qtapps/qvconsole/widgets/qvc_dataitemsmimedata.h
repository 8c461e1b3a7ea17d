// DataItemsMimeData: what a drag out of the object tree carries: the
// dragged items themselves (not owned) beside the usual plain text. Drop
// targets recognise it with inherits("DataItemsMimeData").
#pragma once

#include <QList>
#include <QMimeData>

class DataItem;

class DataItemsMimeData : public QMimeData
{
    Q_OBJECT

public:
    DataItemsMimeData() = default;

    void setDataItems(const QList<DataItem *> &items) { m_items = items; }
    QList<DataItem *> dataItems() const { return m_items; }

private:
    QList<DataItem *> m_items;
};
