// The Content and Row Count tabs: both may ask before querying, when the
// view hands them a status text (the table is not wholly in RAM, a view is
// not an image, rows are not limited).
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// The stretch that keeps the status row at the top while the grid is
// hidden: taken out and destroyed; true when there was one.
bool removeTrailingStretch(QLayout *layout)
{
    // With a status text the layout holds the status row at 0, the grid at 1 and the stretch, if
    // present, at 2. Without a status text the grid is alone and nothing is found here.
    QLayoutItem *third = layout ? layout->itemAt(2) : nullptr;
    if (!third || !third->spacerItem())
        return false;
    // removeItem hands the item back to the caller without destroying it, so it must be deleted
    // here.
    layout->removeItem(third);
    delete third;
    return true;
}

} // namespace

// ---------------------------------------------------------------- Content

ContentTabWidget::ContentTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *contentItem,
                                   QueriedItem *partialContentItem, const QString &statusText)
    : TabWidget(view, contentItem, object), statusText(statusText), contentItem(contentItem),
      partialContentItem(partialContentItem)
{
    // The grid changes over to an answer at its first batch: fitting every
    // row shown then would stall the window for nothing but one-line rows.
    fitRowsOnRefill = false;
}

// Null when the object is not a TableOrView or is gone, so callers check the result.
TableOrView *ContentTabWidget::table() const
{
    return qobject_cast<TableOrView *>(object.data());
}

// Builds the tab on the first call, then decides whether to query and which item to ask. With a
// status text and the box unticked, the grid stays hidden and nothing is asked, except for a
// vertically fragmented object, whose partial item is shown and queried at once.
void ContentTabWidget::updateContents(bool refresh)
{
    TableOrView *shown = table();
    const bool vertically = shown && shown->isVerticallyFragmented();
    const bool horizontally = shown && shown->isHorizontallyFragmented();
    if (!built()) {
        auto *box = new QVBoxLayout(this);
        if (!statusText.isEmpty()) {
            auto *row = new QHBoxLayout;
            const QString inRam = statusText + QStringLiteral(" - showing data in RAM");
            QString boxText = QStringLiteral("get rows");
            QString labelText = statusText;
            if (vertically || horizontally) {
                labelText = inRam;
                boxText = vertically && horizontally ? QStringLiteral("get columns/rows not in RAM")
                          : vertically              ? QStringLiteral("get columns not in RAM")
                                                    : QStringLiteral("get rows not in RAM");
            }
            statusLabel = new QLabel(labelText);
            check = new QCheckBox(boxText);
            check->setChecked(shown && shown->fetchNotInRam());
            connect(check, &QCheckBox::stateChanged, this, &ContentTabWidget::stateChanged);
            row->addWidget(statusLabel);
            row->addWidget(check);
            row->addStretch();
            box->addLayout(row);
        }
        tableView = new CopyEnabledTableView(this);
        tableView->verticalHeader()->setDefaultSectionSize(20);
        tableView->setSortingEnabled(true);
        box->addWidget(tableView);
        if (contentItem)
            connect(contentItem, &DataItem::itemChanged, this, &ContentTabWidget::itemChanged);
        // Both pointers may name the same item; connecting it twice would run itemChanged twice
        // for each answer.
        if (partialContentItem && partialContentItem != contentItem)
            connect(partialContentItem, &DataItem::itemChanged, this, &ContentTabWidget::itemChanged);
        if (vertically)
            queriedItem = partialContentItem.data();
        // The base class gets the item as it stands, before this call makes any query.
        if (queriedItem)
            TabWidget::itemChanged(queriedItem);
    }
    if (shown && !shown->fetchNotInRam() && !stateChecked && !statusText.isEmpty()) {
        tableView->hide();
        // This can run again while the grid is hidden. The first pass finds 2 layout entries and
        // adds a stretch as the third; the next finds 3 and adds none.
        if (layout()->count() <= 2)
            static_cast<QVBoxLayout *>(layout())->addStretch();
        if (!vertically)
            return;
        // Execution goes on to the removal of the stretch just ensured above, so the grid is shown
        // again and the partial item is queried whatever refresh says.
        queriedItem = partialContentItem.data();
    }
    // A stretch still in place means the grid was hidden until now, so the query is made even if
    // this is a refresh and the setting is off. Returning here keeps the request below from being
    // a second one.
    if (removeTrailingStretch(layout())) {
        tableView->show();
        if (queriedItem)
            queriedItem->requestUpdate();
        return;
    }
    // A call that is not a refresh asks every time; a refresh asks only if the setting, off by
    // default, is on.
    if (queriedItem && (!refresh || setting("options/generaloptions/metadataupdate@content", false)))
        queriedItem->requestUpdate();
}

// Picks the item to show and the matching status text before the base class handles the new state.
// The state is also kept on the object, from where updateContents takes the box's first setting
// and its decision to query.
void ContentTabWidget::stateChanged(int state)
{
    TableOrView *shown = table();
    if (state != Qt::Checked && shown && shown->isVerticallyFragmented()) {
        // Unticked, a vertically fragmented object shows its partial item only if that has columns
        // in RAM. Otherwise the full content item is used and the label says that the data comes
        // from disk.
        auto *partial = qobject_cast<PartialContentItem *>(partialContentItem.data());
        if (partial && partial->hasRamColumns()) {
            queriedItem = partialContentItem.data();
            if (statusLabel)
                statusLabel->setText(statusText + QStringLiteral(" - showing data in RAM"));
        } else {
            if (statusLabel)
                statusLabel->setText(statusText + QStringLiteral(" - no columns in RAM, showing data on Disk"));
            queriedItem = contentItem.data();
        }
    } else {
        queriedItem = contentItem.data();
        if (statusLabel)
            statusLabel->setText(statusText);
    }
    TabWidget::stateChanged(state);
    if (shown)
        shown->setFetchNotInRam(state == Qt::Checked);
}

// Adds to the base class's work the fitting of later rows and the sort types of the columns. It
// does nothing without a TableOrView, and sort types are set only when the grid's model is a
// TableProxyModel.
void ContentTabWidget::attachModel(bool applyFormats)
{
    TableOrView *shown = table();
    if (!shown)
        return;
    TabWidget::attachModel(applyFormats);
    if (!model || !tableView)
        return;
    // Rows of later batches fit their heights as the first did, where a
    // format delegate may show more than one line.
    disconnect(model, &QAbstractItemModel::rowsInserted, this, nullptr);
    // The handler keeps the model it was made for, so rows arriving at a model that has since been
    // replaced are ignored.
    TableModel *source = model;
    connect(source, &QAbstractItemModel::rowsInserted, this, [this, source](const QModelIndex &, int first, int last) {
        if (!tableView || model != source)
            return;
        // Without a delegate on any column the rows have one line, and measuring each of them is
        // saved.
        bool formatted = false;
        for (int c = 0; c < source->columnCount() && !formatted; ++c)
            formatted = tableView->itemDelegateForColumn(c) != nullptr;
        if (!formatted)
            return;
        // The signal counts rows in the source model, the grid in sorted order: source row 40 may
        // be shown as row 0, and it is row 0 that must be resized.
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tableView->model());
        for (int r = first; r <= last; ++r)
            tableView->resizeRowToContents(proxy ? proxy->mapFromSource(source->index(r, 0)).row() : r);
    });
    if (!qobject_cast<TableProxyModel *>(tableView->model()))
        return;
    ColumnMetadataItem *columns = shown->columnMetadataItem();
    if (!columns)
        return;
    // The column types may not have been read yet. They are asked for here, and the answer leads
    // to columnMetadataItemChanged. The connection is unique because this method can run again for
    // a new model while the list is still empty.
    if (columns->childCount() == 0) {
        columns->requestUpdate();
        connect(columns, &DataItem::itemChanged, this, &ContentTabWidget::columnMetadataItemChanged,
                Qt::UniqueConnection);
    }
    // Types already loaded apply at once; with an empty list this sets no types.
    columnMetadataItemChanged(columns);
}

// Gives the proxy a sort type for each shown column with a numeric type and marks the floating
// ones. It can be called early: without a proxy, an item or a model it does nothing.
void ContentTabWidget::columnMetadataItemChanged(DataItem *item)
{
    auto *proxy = qobject_cast<TableProxyModel *>(tableView ? tableView->model() : nullptr);
    if (!proxy || !item || !model)
        return;
    // By name: the partial grid holds only some of the object's columns.
    QHash<QString, int> columnByLabel;
    // Both sides are compared in upper case, so "Id" finds "ID". If two columns share a label, the
    // later one is kept.
    for (int c = 0; c < model->columnCount(); ++c)
        columnByLabel.insert(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toUpper(), c);
    bool changed = false;
    for (int i = 0; i < item->childCount(); ++i) {
        DataItem *child = item->child(i);
        const int column = columnByLabel.value(child->valueString(0).toUpper(), -1);
        if (column < 0)
            continue;
        const QString type = child->valueString(1);
        // The second test may override the first. "bigint" gives 1, "decimal(9,2)" gives 2, and
        // "varchar(20)" stays at -1, which leaves the proxy's sort type for that column as it was.
        int sortType = -1;
        if (type.contains(QLatin1String("int"), Qt::CaseInsensitive))
            sortType = 1;
        for (const char *word : {"real", "float", "double", "decimal", "numeric"}) {
            if (type.contains(QLatin1String(word), Qt::CaseInsensitive))
                sortType = 2;
        }
        if (sortType >= 0) {
            proxy->setColumnSortType(column, sortType);
            changed = true;
        }
        proxy->setColumnFloating(column, isFloatingTypeName(type));
    }
    // Rows sorted before the types were known may be in the wrong order, so an active sort is
    // redone. The sort column is -1 when nothing is sorted.
    if (changed && proxy->sortColumn() >= 0)
        proxy->invalidate();
    tableView->viewport()->update();
}

// ---------------------------------------------------------------- Row Count

RowCountTabWidget::RowCountTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *rowCountItem,
                                     const QString &statusText)
    : TabWidget(view, rowCountItem, object), statusText(statusText)
{
}

// The grid is released before the item is handed over for deletion, since its model was made from
// that item. Only an item made by this tab is deleted; the one passed to the constructor is not.
RowCountTabWidget::~RowCountTabWidget()
{
    releaseGrid();
    if (ownItem)
        ownItem->deleteLater();
}

// Counts from the catalogue, without reading the table. A negative del_rows counts as 0: nrows 100
// with del_rows 7 gives 93, with del_rows -1 it gives 100. If no row matches the id, the sum is
// null, which itemChanged turns into 0.
QString RowCountTabWidget::liveCountSql(const QString &idText)
{
    return QStringLiteral("select sum(nrows - case when del_rows<0 then 0 else del_rows end) from sys.oxa_ftable "
                          "where table_id=") +
           idText + QStringLiteral(" at now");
}

QString RowCountTabWidget::liveCountPreparedSql()
{
    return liveCountSql(QStringLiteral("?"));
}

// The answer has two rows, the total from the catalogue and the count of rows that meet the
// predicate. Union drops equal rows, but the type texts differ, so both remain even when the
// counts are the same. The predicate must not be empty, or the statement would end its where
// clause with nothing; updateContents checks this first.
QString RowCountTabWidget::unionCountSql(const QString &idText, const QString &qualifiedName,
                                         const QString &predicate)
{
    return QStringLiteral("select sum(nrows - case when del_rows<0 then 0 else del_rows end) as \"count\", "
                          "'total rows' as \"type\"  from sys.oxa_ftable where table_id=") +
           idText + QStringLiteral("\nunion\nselect count(*) as \"count\", 'rows in RAM' as \"type\" from ") +
           qualifiedName + QStringLiteral(" where ") + predicate + QStringLiteral("\nat now");
}

// False for anything but a Table, for table type 4, and when the database is missing or has no
// live counts. A true result therefore means that both table and database exist, and
// updateContents uses them unchecked on that ground.
bool RowCountTabWidget::liveRowCounts() const
{
    auto *table = qobject_cast<Table *>(object.data());
    Database *database = table ? table->database() : nullptr;
    return table && table->tableType() != 4 && database && database->hasLiveRowCounts();
}

// There are two ways to a count. With live counts and a status text the tab makes its own
// catalogue query and needs no checkbox. Without live counts a status text brings the checkbox,
// and the grid stays hidden until the user asks for the count.
void RowCountTabWidget::updateContents(bool refresh)
{
    if (!queriedItem)
        return;
    const bool live = liveRowCounts();
    auto *table = qobject_cast<Table *>(object.data());
    if (!built()) {
        auto *box = new QVBoxLayout(this);
        if (!statusText.isEmpty() && live) {
            Metadata *root = table->metadata();
            Database *database = table->database();
            const QString text = QStringLiteral("Row Count");
            const QString name = QStringLiteral("rowcount");
            if (table->isHorizontallyFragmented() && !table->predicate().isEmpty()) {
                ownItem = new SimpleQueriedItem(root, table, text, name,
                                                unionCountSql(table->idText(), table->qualifiedName(),
                                                              table->predicate()));
            } else if (database->usePreparedStatements()) {
                const int params[2] = {1, table->id()};
                ownItem = new PreparedQueriedItem(root, table, text, name, liveCountPreparedSql(),
                                                  QStringLiteral("rowCountItem"), params);
            } else {
                ownItem = new SimpleQueriedItem(root, table, text, name, liveCountSql(table->idText()));
            }
            // From here on the tab's own item takes the place of the one from the constructor; the
            // connection below must come after this to hear the right one.
            queriedItem = ownItem;
        }
        if (!statusText.isEmpty() && !live) {
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(statusText));
            check = new QCheckBox(QStringLiteral("get row count"));
            check->setChecked(table && table->fetchRowsNotInRam());
            connect(check, &QCheckBox::stateChanged, this, &RowCountTabWidget::stateChanged);
            row->addWidget(check);
            row->addStretch();
            box->addLayout(row);
        }
        tableView = new CopyEnabledTableView;
        tableView->verticalHeader()->setDefaultSectionSize(20);
        box->addWidget(tableView);
        connect(queriedItem, &DataItem::itemChanged, this, &RowCountTabWidget::itemChanged);
        // An item made just above has nothing to show yet, so its grid waits for the answer.
        if (statusText.isEmpty() || !live)
            itemChanged(queriedItem);
    }
    if (!live) {
        if (table && !table->fetchRowsNotInRam() && !stateChecked && !statusText.isEmpty()) {
            tableView->hide();
            if (layout()->count() <= 2)
                static_cast<QVBoxLayout *>(layout())->addStretch();
            return;
        }
        // The grid was hidden until the box was ticked, so it has to be queried now, refresh or
        // not.
        if (removeTrailingStretch(layout())) {
            tableView->show();
            queriedItem->requestUpdate();
            return;
        }
    }
    if (!refresh || setting("options/generaloptions/metadataupdate@rowcount", false))
        queriedItem->requestUpdate();
}

// Shapes the answer for the grid: one column "Count", or "Count" and "Type" for the two rows of
// the union query. The item's own values serve as the column captions.
void RowCountTabWidget::itemChanged(DataItem *item)
{
    if (!item)
        return;
    // Set only when the item's signal leads here. The direct call from updateContents leaves it
    // false, so an item without rows is not yet taken for a count of zero.
    if (sender() == item)
        answered = true;
    const bool first = model == nullptr;
    TableModel *old = model;
    QList<QVariant> labels{QStringLiteral("Count")};
    auto *table = qobject_cast<Table *>(object.data());
    Database *database = table ? table->database() : nullptr;
    if (item->childCount() == 0 && !answered) {
        // Nothing counted yet: an empty grid rather than a made-up 0.
    } else if (item->childCount() == 0 && table && database && database->hasLiveRowCounts()) {
        auto *zero = new DataItem;
        zero->setValues({QStringLiteral("0")});
        item->appendChild(zero);
    } else if (item->childCount() == 1) {
        // A sum over no rows comes back as null, shown as "(null)"; for a count that means 0.
        DataItem *only = item->child(0);
        if (only->columnCount() < 1 || only->valueString(0) == QLatin1String("(null)"))
            only->setValues({QStringLiteral("0")});
    } else {
        labels.append(QStringLiteral("Type"));
    }
    item->setValues(labels);
    // A new model is made for each change. The old one is deleted later, after attachModel has
    // moved the grid to the new one.
    model = new TableModel(item);
    attachModel(first);
    if (old)
        old->deleteLater();
}

// The choice is kept on the table, so a tab built later for it starts with the same setting.
void RowCountTabWidget::stateChanged(int state)
{
    TabWidget::stateChanged(state);
    if (auto *table = qobject_cast<Table *>(object.data()))
        table->setFetchRowsNotInRam(state == Qt::Checked);
}
