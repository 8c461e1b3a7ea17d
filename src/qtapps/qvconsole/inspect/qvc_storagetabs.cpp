/*
 * Builds two tabs for a table or view, each made on first use and refilled when its queried item
 * changes. In the compressed data map tab a button leads through runAction, which has the user
 * pick columns in CompressedIndexDialog, to statement and submitStatement. The outcome arrives
 * later in customEvent, which reports or logs it and requests the item again; the itemChanged that
 * follows renews the grid and the buttons. The modes 0 to 3 number the four actions and must mean
 * the same in runAction and in the dialog. The external table tab only displays values.
 */
#include "qtapps/qvconsole/inspect/qvc_storagetabs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

const QString mapWord = QStringLiteral("Compressed Data Map");

// SQL NULL arrives as "(null)".
bool present(DataItem *row, int value)
{
    const QString text = row->valueString(value);
    return !text.isEmpty() && text != QLatin1String("(null)");
}

// Value 0 of a row is the column name, value 1 belongs to its statistics and value 2 to its map.
bool hasStatistics(DataItem *row)
{
    return present(row, 1);
}

bool hasMap(DataItem *row)
{
    return present(row, 2);
}

// Tells whether a tab is still to be built. updateContents makes widgets and connections only
// then, so later calls do not double them.
bool layoutEmpty(QWidget *widget)
{
    return !widget->layout() || widget->layout()->count() == 0;
}

} // namespace

// ---------------------------------------------------------------- compressed data maps

CompressedDataMapWidget::CompressedDataMapWidget(TableView *view, TableOrView *table, QueriedItem *item)
    : TabWidget(view, item, table)
{
}

CompressedDataMapWidget::~CompressedDataMapWidget() = default;

// Finds a button by its visible label. The answer is null for an unknown label, and also before
// updateContents has made the buttons.
QPushButton *CompressedDataMapWidget::button(const QString &text) const
{
    for (QPushButton *each : {updateStatsButton, createButton, dropStatsButton, dropButton}) {
        if (each && each->text() == text)
            return each;
    }
    return nullptr;
}

// The first call builds the tab and shows the rows the item already holds; only then is an update
// requested. With force false the request is always made if there is an item, with force true only
// if the option is on, and it is off by default.
void CompressedDataMapWidget::updateContents(bool force)
{
    if (layoutEmpty(this)) {
        auto *box = new QVBoxLayout;
        box->addWidget(new QLabel(QStringLiteral("Compressed Data Maps:")));
        tableView = new CopyEnabledTableView;
        tableView->verticalHeader()->hide();
        tableView->verticalHeader()->setDefaultSectionSize(20);
        box->addWidget(tableView);
        updateStatsButton = new QPushButton(QStringLiteral("Update Statistics"));
        createButton = new QPushButton(QStringLiteral("Create ") + mapWord);
        dropStatsButton = new QPushButton(QStringLiteral("Drop Statistics"));
        dropButton = new QPushButton(QStringLiteral("Drop ") + mapWord);
        auto *buttons = new QGridLayout;
        buttons->addWidget(updateStatsButton, 0, 0, Qt::AlignLeft);
        buttons->addWidget(createButton, 0, 1, Qt::AlignLeft);
        buttons->addWidget(dropStatsButton, 1, 0, Qt::AlignLeft);
        buttons->addWidget(dropButton, 1, 1, Qt::AlignLeft);
        buttons->setColumnStretch(2, 1);
        box->addLayout(buttons);
        // setLayout does not replace a layout that is already installed, so an empty one has to go
        // first.
        delete layout();
        setLayout(box);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &CompressedDataMapWidget::itemChanged);
        connect(updateStatsButton, &QPushButton::clicked, this, &CompressedDataMapWidget::updateCIStats);
        connect(createButton, &QPushButton::clicked, this, &CompressedDataMapWidget::createCI);
        connect(dropStatsButton, &QPushButton::clicked, this, &CompressedDataMapWidget::dropCIStats);
        connect(dropButton, &QPushButton::clicked, this, &CompressedDataMapWidget::dropCI);
        // Must come after the buttons are made: itemChanged sets their state but checks only
        // tableView for null.
        itemChanged(queriedItem);
    }
    if ((!force || setting("options/generaloptions/metadataupdate@compresseddatamaps", false)) && queriedItem)
        queriedItem->requestUpdate();
}

void CompressedDataMapWidget::itemChanged(DataItem *item)
{
    if (!item || !tableView)
        return;
    TableModel *previous = model;
    model = new TableModel(item);
    // The view does not own its model. The new one is set before the old one is given up for
    // deletion, so the view does not refer to a deleted model in between.
    tableView->setModel(model);
    tableView->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    if (previous)
        previous->deleteLater();
    bool create = false;
    bool dropStatistics = false;
    bool drop = false;
    // A column with statistics but no map can get a map or lose its statistics; a column with a
    // map can lose the map. One row of each sort enables all three buttons and ends the loop
    // early. These conditions must match the filter in runAction, or an enabled button would open
    // a dialog without columns.
    for (int r = 0; r < item->childCount() && !(create && dropStatistics && drop); ++r) {
        DataItem *row = item->child(r);
        if (hasStatistics(row) && !hasMap(row))
            create = dropStatistics = true;
        if (hasMap(row))
            drop = true;
    }
    createButton->setEnabled(create);
    dropStatsButton->setEnabled(dropStatistics);
    dropButton->setEnabled(drop);
}

// For the columns a, b and c with a and c selected and precisions 8, -1 and -1, the table name is
// followed by (a precision 8, c), each name going through quotedIdentifier. Without useSelected
// the statement names the table alone. It does so too when nothing is selected, which okClicked
// keeps from happening.
QString CompressedDataMapWidget::statement(const QString &prefix, const QString &qualifiedName,
                                           const QStringList &names, bool useSelected, const QList<bool> &selected,
                                           const QList<int> &precisions)
{
    QString sql = prefix + qualifiedName;
    if (!useSelected)
        return sql;
    int listed = 0;
    for (int j = 0; j < names.size(); ++j) {
        if (!selected.value(j))
            continue;
        sql += listed++ == 0 ? QStringLiteral(" (") : QStringLiteral(", ");
        // Column names come from the catalogue, not from the user, but a
        // double quote in one must still not end the name early.
        sql += quotedIdentifier(names.at(j));
        // A blank precision arrives as -1, and for the other modes the list is empty and the
        // fallback is -1 too; both leave the clause out.
        if (precisions.value(j, -1) > 0)
            sql += QStringLiteral(" precision ") + QString::number(precisions.at(j));
    }
    if (listed > 0)
        sql += QLatin1Char(')');
    return sql;
}

// mode is 0 to update statistics, 1 to create a map, 2 to drop statistics and 3 to drop a map. It
// indexes actions unchecked, so it must stay in that range.
void CompressedDataMapWidget::runAction(int mode)
{
    auto *table = dynamic_cast<TableOrView *>(object.data());
    if (!table)
        return;
    struct Action
    {
        const char *prefix;
        const char *failure;
    };
    static const Action actions[] = {
        {"update statistics for compressed index on ", "Failed to create statistics."},
        {"create compressed index on ", "Failed to create compressed data map."},
        {"drop statistics for compressed index on ", "Failed to drop statistics."},
        {"drop compressed index on ", "Failed to drop compressed data map."},
    };
    // A snapshot of the names. The dialog makes one row for each in the same order, so its answers
    // match names by index even if the item is read again while the dialog is open.
    QStringList names;
    for (int r = 0; queriedItem && r < queriedItem->childCount(); ++r) {
        DataItem *row = queriedItem->child(r);
        // Updating offers every column, dropping a map those that have one, and the other two
        // modes those with statistics but no map.
        const bool offered = mode == 0 || (mode == 3 ? hasMap(row) : hasStatistics(row) && !hasMap(row));
        if (offered)
            names << row->valueString(0);
    }
    const QString qualified = table->qualifiedName();
    CompressedIndexDialog dialog(mode, qualified, names, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QList<int> precisions = mode == 0 ? dialog.precisions() : QList<int>();
    submitStatement(statement(QString::fromLatin1(actions[mode].prefix), qualified, names,
                              dialog.useSelectedColumns(), dialog.selectedColumns(), precisions),
                    QString::fromLatin1(actions[mode].failure));
}

void CompressedDataMapWidget::updateCIStats()
{
    runAction(0);
}

void CompressedDataMapWidget::createCI()
{
    runAction(1);
}

void CompressedDataMapWidget::dropCIStats()
{
    runAction(2);
}

void CompressedDataMapWidget::dropCI()
{
    runAction(3);
}

// The wait cursor set here stays until customEvent receives the finished job.
void CompressedDataMapWidget::submitStatement(const QString &sql, const QString &)
{
    auto *table = dynamic_cast<TableOrView *>(object.data());
    if (!table)
        return;
    setCursor(Qt::WaitCursor);
    // Without a connection nothing will answer: the cursor must not stay.
    if (!table->submitQuery(sql, this, 1))
        unsetCursor();
}

// Takes over the finished job: past the type check it is deleted on every path, even when the
// table is gone. The messages and the log read its fields, so the deletion has to come after them.
void CompressedDataMapWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    auto *table = dynamic_cast<TableOrView *>(object.data());
    if (job && table) {
        Metadata *root = table->metadata();
        if (job->errored) {
            if (root && root->callbackInterface()) {
                const QString title = QStringLiteral("failed to alter ") +
                                      (dynamic_cast<Table *>(table) ? QStringLiteral("table") : QStringLiteral("view"));
                table->reportJobError(title, job);
                showMessageLater(QMessageBox::Warning, this, title, job->errorMessage);
            }
        } else if (!job->sql.toLower().startsWith(QLatin1String("select"))) {
            table->logAction(job->sql);
        }
    }
    delete job;
    unsetCursor();
    // Requested after success and failure alike, so that the grid and the buttons follow what the
    // server now holds.
    if (queriedItem)
        queriedItem->requestUpdate();
}

// ---------------------------------------------------------------- the dialog

CompressedIndexDialog::CompressedIndexDialog(int mode, const QString &tableName, const QStringList &columns,
                                             QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mode(mode), tableName(tableName), columns(columns)
{
    auto *box = new QVBoxLayout(this);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Table: ") + tableName));
    nameRow->addStretch(1);
    box->addLayout(nameRow);
    // Gets its parent directly because in mode 0 it does not enter the layout. It is still there,
    // ticked and hidden, so useSelectedColumns answers true and the statistics are updated for the
    // ticked columns.
    useSelected = new QCheckBox(QStringLiteral("Use selected columns"), this);
    useSelected->setChecked(true);
    if (mode != 0)
        box->addWidget(useSelected);
    else
        useSelected->hide();
    table = new QTableWidget(0, mode == 0 ? 2 : 1);
    table->setHorizontalHeaderLabels(mode == 0 ? QStringList{"Column", "Precision"} : QStringList{"Column"});
    for (const QString &name : columns) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto *cell = new QTableWidgetItem(name);
        cell->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        cell->setCheckState(Qt::Unchecked);
        table->setItem(row, 0, cell);
        if (mode == 0) {
            auto *precision = new QTableWidgetItem(QString());
            precision->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
            table->setItem(row, 1, precision);
        }
    }
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    box->addWidget(table);
    auto *buttons = new QHBoxLayout;
    auto *all = new QPushButton(QStringLiteral("All"));
    auto *none = new QPushButton(QStringLiteral("None"));
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addSpacing(16);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    box->addLayout(buttons);
    static const char *titles[] = {"Update Statistics for Compressed Data Map", "Create Compressed Data Map",
                                   "Drop Statistics for Compressed Data Map", "Drop Compressed Data Map"};
    if (mode >= 0 && mode <= 3)
        setWindowTitle(QString::fromLatin1(titles[mode]));
    connect(all, &QPushButton::clicked, this, &CompressedIndexDialog::selectAll);
    connect(none, &QPushButton::clicked, this, &CompressedIndexDialog::selectNone);
    connect(ok, &QPushButton::clicked, this, &CompressedIndexDialog::okClicked);
    connect(cancel, &QPushButton::clicked, this, &CompressedIndexDialog::cancelClicked);
}

bool CompressedIndexDialog::useSelectedColumns() const
{
    return useSelected->checkState() == Qt::Checked;
}

// Holds one entry for each row, ticked or not, so that an index here is also the index of the name
// in the list given to the constructor.
QList<bool> CompressedIndexDialog::selectedColumns() const
{
    QList<bool> selected;
    for (int r = 0; r < table->rowCount(); ++r)
        selected << (table->item(r, 0)->checkState() == Qt::Checked);
    return selected;
}

// Blank gives -1 and "12" gives 12, with one entry for each row. Modes without a precision column
// give an empty list. Text that is no number would become 0, but okClicked refuses it before the
// dialog can be accepted.
QList<int> CompressedIndexDialog::precisions() const
{
    QList<int> values;
    if (table->columnCount() < 2)
        return values;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString text = table->item(r, 1) ? table->item(r, 1)->text() : QString();
        values << (text.isEmpty() ? -1 : text.toInt());
    }
    return values;
}

void CompressedIndexDialog::checkAll(Qt::CheckState state)
{
    for (int r = 0; r < table->rowCount(); ++r)
        table->item(r, 0)->setCheckState(state);
    // Ends with the header hidden, as the constructor left it.
    table->verticalHeader()->show();
    table->verticalHeader()->hide();
}

void CompressedIndexDialog::selectAll()
{
    checkAll(Qt::Checked);
}

void CompressedIndexDialog::selectNone()
{
    checkAll(Qt::Unchecked);
}

void CompressedIndexDialog::okClicked()
{
    // Rows that are not ticked are checked as well: 0, 33 or letters in any row keep the dialog
    // open, while 1, 32 and blank pass.
    if (mode == 0) {
        for (int r = 0; r < table->rowCount(); ++r) {
            const QString text = table->item(r, 1) ? table->item(r, 1)->text() : QString();
            bool number = false;
            const int value = text.toInt(&number);
            if (!text.isEmpty() && (!number || value < 1 || value > 32)) {
                QMessageBox::warning(this, QStringLiteral("Incorrect Precision"),
                                     QStringLiteral("Column precision must be a number between 1 and 32 or left blank."),
                                     QMessageBox::Ok);
                return;
            }
        }
    }
    // With the box unticked the statement names the table alone and needs no column. With it
    // ticked, an empty selection would produce that same statement, so it is refused.
    if (useSelectedColumns() && !selectedColumns().contains(true)) {
        QMessageBox::warning(this, QStringLiteral("No columns selected"), QStringLiteral("Please select at least 1 column."),
                             QMessageBox::Ok);
        return;
    }
    accept();
}

void CompressedIndexDialog::cancelClicked()
{
    reject();
}

// ---------------------------------------------------------------- external table

ExternalTableTabWidget::ExternalTableTabWidget(TableView *view, TableOrView *table, QueriedItem *item)
    : TabWidget(view, item, table)
{
}

// Builds once and then requests updates by the same rule as the data map tab, but the option it
// looks at is the one for keys.
void ExternalTableTabWidget::updateContents(bool force)
{
    if (layoutEmpty(this)) {
        auto *box = new QVBoxLayout;
        // The fields are made without a parent; setLayout below makes them children of this tab.
        auto field = [] {
            auto *made = new QLineEdit;
            made->setReadOnly(true);
            made->setFixedWidth(100);
            return made;
        };
        auto text = [] {
            auto *made = new QTextEdit;
            made->setReadOnly(true);
            return made;
        };
        connector = field();
        charset = field();
        target = text();
        internalTarget = text();
        format = text();
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Connector:")), 1);
        row->addWidget(connector, 0);
        row->addSpacing(20);
        row->addWidget(new QLabel(QStringLiteral("CharacterSet:")), 1);
        row->addWidget(charset, 0);
        row->addStretch(100);
        box->addLayout(row);
        box->addWidget(new QLabel(QStringLiteral("Target:")), 1);
        box->addWidget(target);
        box->addWidget(new QLabel);
        box->addWidget(new QLabel(QStringLiteral("Internal Target:")), 1);
        box->addWidget(internalTarget);
        box->addWidget(new QLabel);
        box->addWidget(new QLabel(QStringLiteral("Format:")), 1);
        box->addWidget(format);
        delete layout();
        setLayout(box);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &ExternalTableTabWidget::itemChanged);
        // The fields must be assigned by now, because itemChanged takes a null connector to mean
        // that the tab is not built.
        itemChanged(queriedItem);
    }
    if ((!force || setting("options/generaloptions/metadataupdate@keys", false)) && queriedItem)
        queriedItem->requestUpdate();
}

// Expects exactly one row of eight values, which also guarantees that index 7 exists. With no row,
// several rows or another width it returns and the fields keep their earlier text.
void ExternalTableTabWidget::itemChanged(DataItem *item)
{
    if (!item || item->childCount() != 1 || !connector)
        return;
    DataItem *row = item->child(0);
    if (row->columnCount() != 8)
        return;
    connector->setText(row->valueString(1));
    charset->setText(row->valueString(7));
    // Set as plain text, so a value that contains markup is shown as it stands and not rendered.
    target->setPlainText(row->valueString(3));
    internalTarget->setPlainText(row->valueString(4));
    format->setPlainText(row->valueString(5));
}
