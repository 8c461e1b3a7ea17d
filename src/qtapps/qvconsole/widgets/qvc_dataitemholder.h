// DataItemHolder: how a model tells which item it shows. Models implement it
// as a second base beside their Qt model class and name it in Q_INTERFACES,
// so that a view or an action holding only a QAbstractItemModel finds the
// item with qt_metacast("DataItemHolder") (or qobject_cast).
#pragma once

#include <QObject>

class DataItem;

class DataItemHolder
{
public:
    virtual ~DataItemHolder() = default;

    virtual DataItem *dataItem() = 0;
};

Q_DECLARE_INTERFACE(DataItemHolder, "DataItemHolder")
