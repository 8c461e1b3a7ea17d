/*
 * Shows one column's description in a grid and saves an edited comment straight to the server. The
 * constructor and refresh go through updateColumn, which builds the grid once and may ask the
 * column for an update; the column's itemChanged signal then redraws the grid. An edit of the
 * comment cell runs commentChanged, which submits an alter statement, and its outcome comes back
 * as an event to customEvent. The column is held by a QPointer and can vanish at any time, so it
 * is tested before use.
 */
#include "qtapps/qvconsole/inspect/qvc_columnobjectview.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_querieditem.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// Null both for a missing column and for an owner of another kind, so callers need only one test.
TableOrViewOrScript *ownerOf(QueriedItem *column)
{
    return column ? dynamic_cast<TableOrViewOrScript *>(column->owner()) : nullptr;
}

} // namespace

ColumnObjectView::ColumnObjectView(DataItem *item) : column(qobject_cast<QueriedItem *>(item))
{
    if (ownerOf(column))
        updateColumn(false);
}

// The view goes before the model it displays. Either may still be null if no grid was built, and
// deleting null does nothing.
ColumnObjectView::~ColumnObjectView()
{
    delete tableView;
    delete model;
}

void ColumnObjectView::refresh()
{
    updateColumn(true);
}

DataItem *ColumnObjectView::displayedItem()
{
    return column.data();
}

// A missing column, metadata root or database counts as not editable.
bool ColumnObjectView::commentsEditable() const
{
    Metadata *root = column ? column->metadata() : nullptr;
    Database *database = root ? root->database() : nullptr;
    return database && database->serverVersionAtLeast(7, 0, 0, QString());
}

// Called before every update and on every change, but a layout with content shows that the grid
// exists, so the widgets and connections are made only once.
void ColumnObjectView::buildGrid()
{
    if ((layout() && layout()->count() > 0) || !column)
        return;
    // A widget accepts no second layout while it has one, so an empty leftover is removed first.
    delete layout();
    auto *box = new QVBoxLayout(this);
    tableView = new CopyEnabledTableView(this);
    tableView->verticalHeader()->setDefaultSectionSize(20);
    model = new TableModel(column);
    // A refill changes the whole grid from column 0: only an edit of the
    // comment cell reaches the server.
    if (commentsEditable()) {
        model->setColumnEditable(9, true);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnObjectView::commentChanged);
    }
    tableView->setModel(model);
    tableView->resizeColumnsToContents();
    box->addWidget(tableView);
    connect(column, &DataItem::itemChanged, this, &ColumnObjectView::itemChanged);
}

void ColumnObjectView::updateColumn(bool force)
{
    buildGrid();
    if (!column)
        return;
    // The first display asks for an update in any case. A refresh asks only when the option is on,
    // and a missing configuration counts as off.
    Configuration *configuration = appConfiguration();
    if (!force || (configuration && configuration->getBool("options/generaloptions/metadataupdate@content", false)))
        column->requestUpdate();
}

void ColumnObjectView::itemChanged(DataItem *)
{
    buildGrid();
    if (!model)
        return;
    model->emitAllDataChanged();
    tableView->resizeColumnsToContents();
    firstChange = false;
}

// Only changes that begin in column 9, the comment, are sent. The column's name is read from cell
// 1 of the same row.
void ColumnObjectView::commentChanged(const QModelIndex &tl, const QModelIndex &)
{
    TableOrViewOrScript *owner = ownerOf(column);
    if (!owner || tl.column() != 9 || !model)
        return;
    const QString comment = model->data(tl, Qt::DisplayRole).toString();
    const QString name = model->data(model->index(tl.row(), 1), Qt::DisplayRole).toString();
    // The name and the comment are quoted before they join the statement; a comment such as it's
    // has its quote doubled to it''s.
    const QString sql = (dynamic_cast<Table *>(owner) ? QStringLiteral("alter table ") : QStringLiteral("alter view ")) +
                        owner->qualifiedName() + QStringLiteral(" alter column ") + quotedIdentifier(name) +
                        QStringLiteral(" set comment to ") + AlterTableStatements::literal(comment);
    owner->submitQuery(sql, this, 1);
}

void ColumnObjectView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    // The owner is looked up again because the column may have gone while the statement ran; the
    // result is then neither reported nor logged.
    TableOrViewOrScript *owner = ownerOf(column);
    if (owner && job) {
        if (job->errored) {
            owner->reportJobError(QStringLiteral("failed to alter column comment"), job);
            // The grid shows what the server kept, not the refused text.
            column->requestUpdate();
        } else {
            owner->logAction(job->sql);
        }
    }
    // The job belongs to this handler once the event arrives, so it is deleted on every path, also
    // when the owner is gone.
    delete job;
}
