// Tables and views without a server: their columns item answers an update
// with names the test gives, when the test says so.
#pragma once

#include <QStringList>

#include "qtapps/qvconsole/meta/qvc_tableorview.h"

namespace shelltest {

class TestColumns : public ColumnsItem
{
public:
    explicit TestColumns(DataItem *owner) : ColumnsItem(nullptr, owner) {}

    void requestUpdate() override { ++requests; }
    // As the server's answer arrives: new rows, then itemChanged.
    void arrive(const QStringList &names)
    {
        while (childCount() > 0) {
            DataItem *row = child(0);
            removeChildAt(0);
            delete row;
        }
        for (const QString &name : names) {
            auto *row = new DataItem;
            row->setValues({name});
            appendChild(row);
        }
        emit itemChanged(this);
    }

    int requests = 0;
};

template <typename Base>
class TestObject : public Base
{
public:
    TestObject(const QString &name, const QStringList &columns) : Base(nullptr)
    {
        this->setName(name);
        auto *item = new TestColumns(this);
        this->setColumnsItem(item);
        item->arrive(columns);
        columnsItem = item;
    }

    TestColumns *columnsItem;
};

using TestTable = TestObject<Table>;
using TestView = TestObject<TableOrView>;

} // namespace shelltest
