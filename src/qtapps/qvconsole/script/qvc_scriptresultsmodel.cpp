// Script result sets as table models.
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_heap.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"

#include <QTimer>

#include <algorithm>

namespace {

QvResults *resultsOf(ScriptResults *node)
{
    return node ? node->results() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- ScriptResultsModel

ScriptResultsModel::ScriptResultsModel(ScriptResults *node, QObject *parent) : QAbstractTableModel(parent), node(node)
{
    if (QvResults *results = resultsOf(node)) {
        // A view set on a model of many rows takes them all at once: the
        // first slice comes with the model, the rest as a publication.
        requestedRows = int(results->rowCount());
        publishedRows = publicationTarget(0, requestedRows, slicing);
        if (publishedRows < requestedRows)
            scheduleSlice();
    }
}

ScriptResultsModel::~ScriptResultsModel() = default;

int ScriptResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : publishedRows;
}

int ScriptResultsModel::columnCount(const QModelIndex &parent) const
{
    QvResults *results = resultsOf(node);
    return parent.isValid() || !results ? 0 : results->columnCount();
}

QVariant ScriptResultsModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        if (QvResults *results = resultsOf(node))
            return QString::fromStdU16String(results->value(index.row(), index.column()));
        return QVariant();
    default:
        return look.data(role);
    }
}

QVariant ScriptResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QvResults *results = resultsOf(node);
    if (role != Qt::DisplayRole || !results)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return QString::fromStdU16String(results->columnInfo(section, 0));
    return QString::number(section + 1);
}

DataItem *ScriptResultsModel::dataItem()
{
    return node;
}

void ScriptResultsModel::publishRows(int rowCount)
{
    requestedRows = std::max(requestedRows, rowCount);
    // The node's updates ask too, often in the same turn as a queued slice;
    // that slice carries on by itself, so a turn never holds two.
    if (slicePending)
        return;
    publishNext();
}

void ScriptResultsModel::publishNext()
{
    if (requestedRows <= publishedRows)
        return;
    const int target = publicationTarget(publishedRows, requestedRows, slicing);
    {
        RowListsGrowInPlace mapped;
        beginInsertRows(QModelIndex(), publishedRows, target - 1);
        publishedRows = target;
        endInsertRows();
    }
    if (target < requestedRows)
        scheduleSlice();
}

void ScriptResultsModel::scheduleSlice()
{
    if (slicePending)
        return;
    slicePending = true;
    // The worker's rows arrive with the node's once-a-second refresh, many
    // slices at a time. Slices back to back would keep the window's thread
    // busy from one to the next, each with its paint; a pause after each
    // lets input and the paint through, and the grid still takes rows far
    // faster than a server sends them.
    QTimer::singleShot(slicePauseMs, this, [this] {
        slicePending = false;
        publishNext();
    });
}

void ScriptResultsModel::setFont(const QString &family, int pointSize)
{
    look.setFont(family, pointSize);
    announceCells();
}

void ScriptResultsModel::setUseDefaultFont(bool useDefault)
{
    look.setUseDefaultFont(useDefault);
    announceCells();
}

void ScriptResultsModel::announceCells()
{
    const int columns = columnCount();
    if (publishedRows == 0 || columns == 0)
        return;
    emit dataChanged(index(0, 0), index(publishedRows - 1, columns - 1));
}

// ---------------------------------------------------------------- ScriptResultsProxyModel

ScriptResultsProxyModel::ScriptResultsProxyModel(QObject *parent) : SQLStatementResultsProxyModel(parent) {}

ScriptResultsProxyModel::~ScriptResultsProxyModel() = default;

DataItem *ScriptResultsProxyModel::dataItem()
{
    ScriptResultsModel *source = qobject_cast<ScriptResultsModel *>(sourceModel());
    return source ? source->dataItem() : nullptr;
}

// ---------------------------------------------------------------- ScriptResultsMetadataModel

namespace {

const char *const metadataHeaders[] = {"COLUMN_LABEL", "TYPE_NAME", "DISPLAY_SIZE", "SCALE", "PRECISION"};

} // namespace

ScriptResultsMetadataModel::ScriptResultsMetadataModel(ScriptResults *node, QObject *parent)
    : QAbstractTableModel(parent), node(node)
{
}

ScriptResultsMetadataModel::~ScriptResultsMetadataModel() = default;

int ScriptResultsMetadataModel::rowCount(const QModelIndex &parent) const
{
    QvResults *results = resultsOf(node);
    return parent.isValid() || !results ? 0 : results->columnCount();
}

int ScriptResultsMetadataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant ScriptResultsMetadataModel::data(const QModelIndex &index, int role) const
{
    QvResults *results = resultsOf(node);
    if (role != Qt::DisplayRole || !results || index.column() < 0 || index.column() > 4)
        return QVariant();
    return QString::fromStdU16String(results->columnInfo(index.row(), index.column()));
}

QVariant ScriptResultsMetadataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 4)
        return QVariant();
    return QLatin1String(metadataHeaders[section]);
}

DataItem *ScriptResultsMetadataModel::dataItem()
{
    return node;
}
