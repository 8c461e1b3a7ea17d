// Tables and views without a server: their columns item answers an update
// with names the test gives, when the test says so.
#pragma once

#include <QStringList>

#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace shelltest {

class TestColumns : public ColumnsItem
{
public:
    explicit TestColumns(TableOrView *owner) : ColumnsItem(nullptr, owner) {}

    void requestUpdate() override { ++requests; }
    // As the server's answer arrives: one row per column, then itemChanged.
    void arrive(const QStringList &names)
    {
        DataItem results;
        for (int seq = 0; seq < names.size(); ++seq) {
            auto *row = new DataItem;
            row->setValues({seq, names[seq]});
            results.appendChild(row);
        }
        takeResults(&results);
        emit itemChanged(this);
    }

    int requests = 0;
};

// Tables and views without a root or a schema: id 0, schema -1.
struct PlainTable : Table
{
    PlainTable() : Table(0, nullptr, nullptr, -1, false, false) {}
};
struct PlainView : TableOrView
{
    PlainView() : TableOrView(0, nullptr, -1) {}
};

template <typename Base>
class TestObject : public Base
{
public:
    TestObject(const QString &name, const QStringList &columns)
    {
        this->setName(name);
        auto *item = new TestColumns(this);
        this->setColumnsItem(item);
        item->arrive(columns);
        columnsItem = item;
    }

    TestColumns *columnsItem;
};

using TestTable = TestObject<PlainTable>;
using TestView = TestObject<PlainView>;

} // namespace shelltest
