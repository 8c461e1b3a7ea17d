/*
 * Fills the grids of the list inspectors and keeps them in step with the server's answers. A
 * view's start() stores its info item and requests the first read; the answer reaches takeResults,
 * which merges it into the existing rows by id. The info item's itemChanged signal then makes the
 * view build a new model over it. For queues, a second stage follows: each id of the answer gets
 * its own paused-state read, whose answer fills the fourth column and redraws the grid.
 */
#include "qtapps/qvconsole/inspect/qvc_queuesobjectview.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace queuesview_detail {

// A row can have several parents, so leaving one list does not make it free: it is deleted only
// once its last parent has gone.
void freeIfUnheld(DataItem *row)
{
    if (row && row->parentCount() == 0)
        delete row;
}

} // namespace queuesview_detail

using namespace queuesview_detail;

bool rowIdLessThan(DataItem *a, DataItem *b)
{
    return a->valueInt(0) < b->valueInt(0);
}

// With rows 1 and 3 known and an answer of 3, 2: row 3 is updated in place, row 2 goes in at index
// 1, row 1 is removed, and 3, 2 is returned. An empty or null answer removes every known row.
QList<int> mergeRowsById(DataItem *item, QMap<int, DataItem *> &rows, DataItem *results)
{
    QList<int> ids;
    // A copy, so that the last loop can remove entries from rows without disturbing its own
    // iterator.
    QMap<int, DataItem *> unseen = rows;
    while (results && results->childCount() > 0) {
        DataItem *row = results->child(0);
        const int id = row->valueInt(0);
        results->removeChild(row);
        ids << id;
        if (DataItem *known = rows.value(id)) {
            unseen.remove(id);
            // What the list adds beyond the answer's columns stays.
            QList<QVariant> values = row->values();
            const QList<QVariant> old = known->values();
            // A queue row 7, "q", 2, "paused" meeting the answer 7, "q", 5 becomes 7, "q", 5,
            // "paused": the state stays visible until its new read arrives.
            for (qsizetype i = values.size(); i < old.size(); ++i)
                values << old.at(i);
            known->setValues(values);
            freeIfUnheld(row);
            continue;
        }
        if (rows.contains(id)) {
            // The same id twice in one answer: the first row stands.
            freeIfUnheld(row);
            continue;
        }
        int at = 0;
        while (at < item->childCount() && !rowIdLessThan(row, item->child(at)))
            ++at;
        item->insertChild(row, at);
        rows.insert(id, row);
    }
    for (auto it = unseen.cbegin(); it != unseen.cend(); ++it) {
        item->removeChild(it.value());
        rows.remove(it.key());
        freeIfUnheld(it.value());
    }
    return ids;
}

// ---------------------------------------------------------------- the view

ObjectListView::ObjectListView(DataItemWithMetadata *item) : collection(item) {}

// The grid goes first, then the model it shows, then the info item the model was built over. The
// view owns the info item the subclass created.
ObjectListView::~ObjectListView()
{
    delete tableView;
    delete model;
    delete info;
}

void ObjectListView::start(QueriedItem *infoItem)
{
    info = infoItem;
    update(false);
}

void ObjectListView::refresh()
{
    update(true);
}

DataItem *ObjectListView::displayedItem()
{
    return collection.data();
}

// The grid is set up in either case, but a refresh sends queries only if the setting is on;
// without a configuration it counts as off.
void ObjectListView::update(bool refreshing)
{
    setupGrid();
    if (refreshing) {
        Configuration *settings = appConfiguration();
        if (!settings || !settings->getBool("options/generaloptions/metadataupdate@content", false))
            return;
    }
    if (auto *queried = qobject_cast<QueriedItem *>(collection.data()))
        queried->requestUpdate();
    else if (collection)
        collection->update();
    if (info)
        info->requestUpdate();
}

void ObjectListView::setupGrid()
{
    if ((layout() && layout()->count() > 0) || !info)
        return;
    // A widget takes a new layout only when it has none, so an empty one left behind must go
    // first.
    delete layout();
    auto *box = new QVBoxLayout(this);
    tableView = new CopyEnabledTableView(this);
    tableView->verticalHeader()->setDefaultSectionSize(20);
    model = new TableModel(info);
    tableView->setModel(model);
    tableView->resizeColumnsToContents();
    box->addWidget(tableView);
    connect(info, &DataItem::itemChanged, this, &ObjectListView::itemChanged);
}

void ObjectListView::itemChanged(DataItem *)
{
    TableModel *old = model;
    model = nullptr;
    setupGrid();
    if (!tableView)
        return;
    model = new TableModel(info);
    tableView->setModel(model);
    tableView->resizeColumnsToContents();
    // Deleted only now, when the grid already shows the new model.
    delete old;
}

// ---------------------------------------------------------------- queues

QueuesObjectView::QueuesObjectView(DataItemWithMetadata *queues) : ObjectListView(queues)
{
    start(new QueuesInfo(queues ? queues->metadata() : nullptr, this));
}

QueuePausedInfo::QueuePausedInfo(Metadata *root, int queueNumber) : QueriedItem(root, nullptr), number(queueNumber)
{
    setText(QStringLiteral("QueuesPausedInfo"));
    setObjectName(QStringLiteral("queuespausedinfo"));
    setSql(QStringLiteral("select PVALUE from SYS.OXA_CURRENT_PARAM where PNAME='q%1_pause' at now").arg(queueNumber));
}

void QueuePausedInfo::takeResults(DataItem *results)
{
    QueriedItem::takeResults(results);
    read = true;
}

// Each queue contributes one row counting 0 and one row counting 1 per job, so a queue with two
// jobs sums to 2 and an idle one still appears, with 0.
QueuesInfo::QueuesInfo(Metadata *root, QueuesObjectView *listView)
    : PreparedQueriedItem(root, nullptr, QStringLiteral("QueuesInfo"), QStringLiteral("queuesinfo"),
                          // union all: equal rows of one queue's jobs must all count.
                          QStringLiteral("select ID, NAME, SUM(cnt) as JOBS from ( select ID, name, 0 as cnt from "
                                         "SYS.OXA_QUEUES q union all select ID, name, 1 as cnt from SYS.OXA_QUEUES, "
                                         "SYS.OXA_QUERY_QUEUES where QUEUE=ID ) q2 group by ID,NAME at now"),
                          QStringLiteral("queuesInfo"), nullptr),
      view(listView)
{
}

QueuesInfo::~QueuesInfo()
{
    // An answer still on its way goes to nobody: the events of a deleted
    // item are dropped with their jobs.
    for (const QPointer<QueuePausedInfo> &paused : std::as_const(pausedReads))
        delete paused.data();
}

int QueuesInfo::pendingPausedReads() const
{
    int count = 0;
    for (const QPointer<QueuePausedInfo> &paused : pausedReads)
        count += paused ? 1 : 0;
    return count;
}

void QueuesInfo::takeResults(DataItem *results)
{
    const QList<int> ids = mergeRowsById(this, rows, results);
    pausedReads.removeAll(nullptr);
    for (int id : ids) {
        auto *paused = new QueuePausedInfo(metadata(), id);
        paused->requestUpdate();
        connect(paused, &DataItem::itemChanged, this, &QueuesInfo::itemChanged);
        pausedReads << paused;
    }
    // The item's own values serve as column labels: the answer's three plus PAUSED make four, so
    // later answers skip this.
    if (columnCount() != 4) {
        QList<QVariant> labels;
        for (int column = 0; column < results->columnCount(); ++column)
            labels << results->headerData(column);
        labels << QStringLiteral("PAUSED");
        setValues(labels);
    }
}

// Rows are found by queue number, so a late answer for a queue that has since left the list
// changes no row.
void QueuesInfo::itemChanged(DataItem *item)
{
    auto *paused = qobject_cast<QueuePausedInfo *>(item);
    if (!paused)
        return;
    // A failed read says nothing of the state: the cell stays as it was.
    DataItem *row = paused->answered() ? rows.value(paused->queueNumber()) : nullptr;
    if (row) {
        // An answer without rows counts as running, as does any value but 1.
        const int state = paused->childCount() > 0 ? paused->child(0)->valueInt(0) : 0;
        const QString text = state == 1 ? QStringLiteral("paused") : QStringLiteral("running");
        QList<QVariant> values = row->values();
        // Pads short rows so that the state lands at index 3, under PAUSED.
        while (values.size() < 3)
            values << QString();
        if (values.size() == 3)
            values << text;
        else
            values[3] = text;
        row->setValues(values);
    }
    pausedReads.removeAll(paused);
    // Not inside its own signal.
    paused->deleteLater();
    if (view)
        view->itemChanged(this);
}
