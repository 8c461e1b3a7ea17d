// The list inspectors of the queues, connectors and script environments
// nodes: one read-only grid over an info item that reads the server's
// catalogue and keeps one row per object id, in id order. Each update adds
// the rows of new objects, drops those of objects gone and takes the new
// values of the others. The queue list also shows each queue's paused
// state, read by one small query per queue.
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"

class CopyEnabledTableView;
class TableModel;

// True when a's value 0, read as an integer, is smaller than b's.
bool rowIdLessThan(DataItem *a, DataItem *b);

// The merge every list item does: results' rows join item in id order
// (value 0), rows of ids not in the answer leave it (and are freed), known
// rows take the new values but keep those beyond the answer's width.
// Returns the ids of the answer, in its order. Frees the fetched rows it
// does not keep.
QList<int> mergeRowsById(DataItem *item, QMap<int, DataItem *> &rows, DataItem *results);

// What the three list views share: the grid, rebuilt over the info item
// each time the item has changed.
class ObjectListView : public ObjectViewWidget
{
    Q_OBJECT

public:
    ~ObjectListView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void update(bool refreshing);
    void setupGrid();

    // For tests and scenes.
    CopyEnabledTableView *grid() const { return tableView; }
    TableModel *tableModel() const { return model; }
    QueriedItem *infoItem() const { return info; }

public slots:
    void itemChanged(DataItem *item);

protected:
    explicit ObjectListView(DataItemWithMetadata *collection);
    // Called by the subclass's constructor once info is set.
    void start(QueriedItem *infoItem);

private:
    QPointer<DataItemWithMetadata> collection;
    CopyEnabledTableView *tableView = nullptr;
    TableModel *model = nullptr;
    QueriedItem *info = nullptr;
};

class QueuesObjectView : public ObjectListView
{
    Q_OBJECT

public:
    explicit QueuesObjectView(DataItemWithMetadata *queues);
};

// One queue's paused state: q<id>_pause of the current parameters.
class QueuePausedInfo : public QueriedItem
{
    Q_OBJECT

public:
    QueuePausedInfo(Metadata *root, int queueNumber);

    int queueNumber() const { return number; }
    // The answer arrived (a failed read leaves it false).
    bool answered() const { return read; }

    void takeResults(DataItem *results) override;

private:
    int number;
    bool read = false;
};

class QueuesInfo : public PreparedQueriedItem
{
    Q_OBJECT

public:
    QueuesInfo(Metadata *root, QueuesObjectView *view);
    ~QueuesInfo() override;

    void takeResults(DataItem *results) override;
    // The paused-state reads not answered yet, for tests.
    int pendingPausedReads() const;

public slots:
    void itemChanged(DataItem *item);

private:
    QPointer<QueuesObjectView> view;
    QMap<int, DataItem *> rows;
    QList<QPointer<QueuePausedInfo>> pausedReads;
};
