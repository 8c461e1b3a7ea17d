// The Columns tab: the object's result description joined with the
// catalogue's columns (nullability, default, character set, comment), and
// for tables an editing mode whose edits stay in the grid.
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// Readers over the default's digits; each reads nothing and gives 0 when
// fewer digits remain than it needs.
class HexReader
{
public:
    // The text becomes Latin-1 octets so each hex digit is one byte and position can count digits
    // directly.
    explicit HexReader(const QString &text) : bytes(text.toLatin1()) {}

    int remainingDigits() const { return bytes.size() - position; }

    // Takes two digits, the high one first, so "2A" gives 2 * 16 + 10 = 42. A 0 can also mean that
    // the text ran out, so callers check remainingDigits() beforehand when the difference matters.
    int readHexByte()
    {
        if (remainingDigits() < 2)
            return 0;
        const int value = digit(bytes.at(position)) * 16 + digit(bytes.at(position + 1));
        position += 2;
        return value;
    }

    // The lowest octet comes first in the text: "68000000" is read as 0x68, then three zeros,
    // which gives 104. All the digits are checked for at the start, so a short text leaves
    // position where it was instead of consuming part of a number.
    qint64 readLittleEndian(int octets)
    {
        if (remainingDigits() < octets * 2)
            return 0;
        quint64 value = 0;
        for (int i = 0; i < octets; ++i)
            value |= quint64(readHexByte()) << (8 * i);
        // Four octets are narrowed to a signed 32-bit value before widening, so "FFFFFFFF" gives
        // -1 and not 4294967295. Eight octets already fill the sign bit.
        return octets == 4 ? qint64(qint32(quint32(value))) : qint64(value);
    }

    qint32 readHexInt32() { return qint32(readLittleEndian(4)); }
    qint64 readHexInt64() { return readLittleEndian(8); }

private:
    // A character that is no hex digit counts as 0; nothing reports it.
    static int digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return 0;
    }

    QByteArray bytes;
    int position = 0;
};

// Grid columns that follow the editing mode. Columns 2 and 5 are left out, so the mode does not
// make them editable, although column 5 is given a delegate.
const int editableColumns[] = {0, 1, 3, 4, 6, 7, 8};

} // namespace

// Turns the catalogue's hex form of a default into SQL-like text. Two 4-octet numbers, type and
// length, come before the value: "E6000000" "04000000" "2A000000" is type 230, length 4, value 42.
// Whatever it cannot read gives an empty string, which the grid shows as a blank cell.
QString decodeColumnDefault(const QString &hex)
{
    HexReader reader(hex);
    // The type and length take 8 octets, which is 16 digits; with fewer, both would read as 0 and
    // look like real values.
    if (reader.remainingDigits() < 16)
        return QString();
    const qint32 type = reader.readHexInt32();
    const qint32 length = reader.readHexInt32();
    // The length counts octets of the value; they must all be there.
    const int octets = reader.remainingDigits() / 2;
    // This also bounds the loop below: a length beyond the digits at hand would otherwise pad the
    // text with zero characters.
    if (length < 0 || octets < length)
        return QString();
    if (type == 104) {
        QString text;
        // The octets of a text are stored last character first, so each one goes in front of those
        // already read: "6261" gives b, then ab, and the result is 'ab'. Each octet becomes one
        // character, and a length of 0 gives just the two quotes.
        for (int i = 0; i < length; ++i)
            text.prepend(QChar(reader.readHexByte()));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    if (type == 230 && length == 4)
        return QString::number(reader.readHexInt32());
    if (type == 230 && length == 8)
        return QString::number(reader.readHexInt64());
    return QString();
}

ColumnsTabWidget::ColumnsTabWidget(ObjectViewWidget *view, TableOrView *object, ColumnMetadataItem *item,
                                   ColumnsItem *columns)
    : TabWidget(view, item, object), columnsItem(columns)
{
}

// snapshotModel goes before snapshotItem because it was built over that item. The row count item
// is this tab's only if enableEditingToggled made one; the table's own count item is never deleted
// here.
ColumnsTabWidget::~ColumnsTabWidget()
{
    // The grid goes before the editors it uses.
    releaseGrid();
    delete snapshotModel;
    delete snapshotItem;
    if (ownRowCountItem)
        ownRowCountItem->deleteLater();
}

// The table-only widgets exist only when this is true, so code that can also run for a view has to
// test them for null. An object that is gone counts as no table.
bool ColumnsTabWidget::isTable() const
{
    return dynamic_cast<Table *>(object.data()) != nullptr;
}

QPushButton *ColumnsTabWidget::button(const QString &text) const
{
    for (QPushButton *each : {addColumnButton, deleteColumnButton, upButton, downButton, viewSqlButton,
                              alterTableButton, cancelButton}) {
        if (each && each->text() == text)
            return each;
    }
    return nullptr;
}

// The first call builds the widgets, connects the items and fills the grid from whatever they
// already hold; the queries come after that, so their answers find the connections in place. Later
// calls skip the building. A refresh asks the server again only if the metadataupdate@columns
// setting is on, while any other call always does.
void ColumnsTabWidget::updateContents(bool refresh)
{
    if (!built()) {
        auto *box = new QVBoxLayout(this);
        if (isTable()) {
            editTableCheck = new QCheckBox(QStringLiteral("Edit Table"));
            // The cast needs no check because isTable() has just tested the same object. For this
            // table type the box is hidden and disabled, so the user cannot enter the editing
            // mode.
            if (static_cast<Table *>(object.data())->tableType() == 4) {
                editTableCheck->hide();
                editTableCheck->setEnabled(false);
            }
            auto make = [](const char *text) {
                auto *made = new QPushButton(QString::fromLatin1(text));
                made->hide();
                return made;
            };
            addColumnButton = make("Add Column");
            deleteColumnButton = make("Delete Column");
            upButton = make("Up");
            downButton = make("Down");
            viewSqlButton = make("View SQL");
            alterTableButton = make("Alter Table");
            cancelButton = make("Cancel");
            auto *row = new QHBoxLayout;
            row->addWidget(editTableCheck);
            row->addSpacing(5);
            row->addWidget(addColumnButton);
            row->addSpacing(5);
            row->addWidget(deleteColumnButton);
            row->addSpacing(5);
            row->addWidget(upButton);
            row->addSpacing(5);
            row->addWidget(downButton);
            row->addStretch();
            row->addWidget(viewSqlButton);
            row->addSpacing(5);
            row->addWidget(alterTableButton);
            row->addSpacing(5);
            row->addWidget(cancelButton);
            box->addLayout(row);
        }
        tableView = new CopyEnabledTableView;
        tableView->verticalHeader()->setDefaultSectionSize(20);
        box->addWidget(tableView);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &ColumnsTabWidget::itemChanged);
        if (columnsItem)
            connect(columnsItem, &DataItem::itemChanged, this, &ColumnsTabWidget::itemChanged);
        if (isTable()) {
            connect(editTableCheck, &QCheckBox::toggled, this, &ColumnsTabWidget::enableEditingToggled);
            connect(addColumnButton, &QPushButton::clicked, this, &ColumnsTabWidget::addColumnClicked);
            connect(deleteColumnButton, &QPushButton::clicked, this, &ColumnsTabWidget::deleteSelectedRow);
            connect(upButton, &QPushButton::clicked, this, &ColumnsTabWidget::moveSelectedRowUp);
            connect(downButton, &QPushButton::clicked, this, &ColumnsTabWidget::moveSelectedRowDown);
            connect(cancelButton, &QPushButton::clicked, this, &ColumnsTabWidget::cancelAddClicked);
            connect(viewSqlButton, &QPushButton::clicked, this, &ColumnsTabWidget::viewSQLClicked);
            connect(alterTableButton, &QPushButton::clicked, this, &ColumnsTabWidget::alterTableClicked);
        }
        // Both calls run the same rebuild. They show what is already loaded without waiting for
        // the server.
        itemChanged(queriedItem);
        itemChanged(columnsItem);
    }
    if (!refresh || setting("options/generaloptions/metadataupdate@columns", false)) {
        if (queriedItem)
            queriedItem->requestUpdate();
        if (columnsItem)
            columnsItem->requestUpdate();
    }
}

// Which item changed does not matter, since the join needs both. If the description arrives before
// the catalogue's columns, its rows show "unknown" for nullability until the second answer
// rebuilds them.
void ColumnsTabWidget::itemChanged(DataItem *)
{
    rebuild(true);
}

// With fresh set, the join, the snapshot, initialNames and rowOrigins are all made anew, and these
// three are the base that later edits are compared with. Without it only the grid's model is
// replaced, so added rows and pending edits keep their old base.
void ColumnsTabWidget::rebuild(bool fresh)
{
    const bool first = model == nullptr;
    QList<QObject *> old{model};
    if (fresh)
        old << snapshotModel << snapshotItem;
    // Deletion waits for the event loop because the view still uses the old model until
    // attachModel() runs, and this method can be reached from a signal. The pointers are cleared
    // at once so that nothing picks up an object about to go.
    for (QObject *each : old) {
        if (each)
            each->deleteLater();
    }
    model = nullptr;
    if (fresh) {
        snapshotModel = nullptr;
        snapshotItem = nullptr;
    }
    if (!columnsItem || !queriedItem)
        return;
    if (fresh) {
        columnsCarryDefaults = columnsItem->columnCount() > 10;
        QList<QVariant> labels = queriedItem->values();
        if (labels.size() >= 2)
            labels[1] = QStringLiteral("    TYPE NAME     ");
        if (labels.size() > 6)
            labels[7] = QStringLiteral("        CHARSET         ");
        // Only a heading of five labels gets the four joined ones, which makes nine. A rebuild
        // over labels that are already extended therefore does not add them a second time.
        if (labels.size() == 5)
            labels << QStringLiteral("NULLABLE") << QStringLiteral("DEFAULT") << QStringLiteral("CHARSET")
                   << QStringLiteral("COMMENT");
        queriedItem->setValues(labels);
        initialNames.clear();
        rowOrigins.clear();
        // Rows are matched by name with a search through the catalogue's columns for each one, and
        // the first match ends the search. At this point grid row and snapshot row are the same,
        // so rowOrigins starts as 0, 1, 2 and so on.
        for (int r = 0; r < queriedItem->childCount(); ++r) {
            DataItem *row = queriedItem->child(r);
            const QString name = row->valueString(0);
            initialNames.append(name);
            rowOrigins.append(r);
            QString nullable = QStringLiteral("unknown");
            QString defaultText;
            QString charset;
            QString comment;
            for (int c = 0; c < columnsItem->childCount(); ++c) {
                DataItem *column = columnsItem->child(c);
                if (column->valueString(1) != name)
                    continue;
                const QString nulls = column->valueString(8);
                // Three outcomes: no value gives an empty cell, "1" gives yes, and anything else
                // gives no. The "unknown" set above stays only when no catalogue column has this
                // name.
                nullable = nulls.isEmpty() ? QString() : nulls == QLatin1String("1") ? QStringLiteral("yes")
                                                                                     : QStringLiteral("no");
                comment = column->valueString(9);
                if (comment == QLatin1String("(null)"))
                    comment.clear();
                if (columnsCarryDefaults) {
                    defaultText = column->valueString(10);
                    charset = column->valueString(13);
                }
                break;
            }
            if (!defaultText.isEmpty())
                defaultText = decodeColumnDefault(defaultText);
            // The row is cut back to its own five cells, or padded up to five, before the four
            // joined ones are added. This keeps them at positions 5 to 8 however often the same
            // row passes through here.
            QList<QVariant> values = row->values().mid(0, 5);
            while (values.size() < 5)
                values.append(QString());
            values << nullable << defaultText << charset << comment;
            row->setValues(values);
        }
        // The copy is made after the join and before the new grid can be edited. Taken earlier, it
        // would lack the joined cells, and buildAlterStatements() would find differences the user
        // never made.
        snapshotItem = queriedItem->copyResults();
        snapshotModel = new TableModel(snapshotItem);
    }
    // The model stands on queriedItem itself, not on the snapshot, so a row appended there shows
    // up in the next model.
    model = new TableModel(queriedItem);
    Metadata *root = queriedItem->metadata();
    charsetDelegate.setCharsetSource(root);
    // Below this server version, or without metadata, the new model gets no delegates, no editable
    // cells and no change signal from this method.
    if (root && root->serverAtLeast700()) {
        if (isTable()) {
            tableView->setItemDelegateForColumn(1, &colTypeDelegate);
            tableView->setItemDelegateForColumn(3, &colScaleDelegate);
            tableView->setItemDelegateForColumn(4, &colPrecisionDelegate);
            tableView->setItemDelegateForColumn(5, &nullableDelegate);
            tableView->setItemDelegateForColumn(7, &charsetDelegate);
            if (editTableCheck->isChecked()) {
                for (int column : editableColumns)
                    model->setColumnEditable(column, true);
            } else {
                // Outside the editing mode the comment is still editable, because
                // columnDefinitionChanged() sends it at once as a statement of its own.
                model->setColumnEditable(8, true);
            }
            connect(model, &QAbstractItemModel::dataChanged, this, &ColumnsTabWidget::columnDefinitionChanged);
            for (int r = 0; r < model->rowCount(); ++r) {
                // The existing rows open up only while the delete button is shown, which means an
                // empty table in editing mode; added rows, with origin -1, always do. isHidden()
                // is asked because isVisible() would also be false whenever the tab itself is not
                // on screen.
                if (!deleteColumnButton->isHidden() || (r < rowOrigins.size() && rowOrigins.at(r) < 0))
                    model->setRowEditable(r, true);
            }
        } else {
            model->setColumnEditable(8, true);
            connect(model, &QAbstractItemModel::dataChanged, this, &ColumnsTabWidget::columnDefinitionChanged);
        }
    }
    attachModel(first);
}

void ColumnsTabWidget::setEditableColumns(bool on)
{
    if (!model)
        return;
    for (int column : editableColumns)
        model->setColumnEditable(column, on);
}

// Picks where the row count comes from, asks for it, then switches the grid and the buttons. Add
// Column appears at once, but delete, up and down wait for rowCountItemChanged() to learn that the
// table is empty.
void ColumnsTabWidget::enableEditingToggled(bool on)
{
    editingEnabled = on;
    auto *table = dynamic_cast<Table *>(object.data());
    QueriedItem *counter = nullptr;
    if (table) {
        const int fragmentation = table->fragmentation();
        Database *database = table->database();
        // For these two values the table's own count item is used. Otherwise a live count is
        // queried if the database has them, and if not, counter stays null.
        if (fragmentation == 0 || fragmentation == 6) {
            counter = table->rowCountItem();
        } else if (database && database->hasLiveRowCounts()) {
            // Made once and kept for later toggles; the destructor disposes of it.
            if (!ownRowCountItem) {
                const QString sql = RowCountTabWidget::liveCountPreparedSql();
                Metadata *root = table->metadata();
                if (database->usePreparedStatements()) {
                    const int params[2] = {1, table->id()};
                    ownRowCountItem = new PreparedQueriedItem(root, table, QStringLiteral("Row Count"),
                                                              QStringLiteral("rowcount"), sql,
                                                              QStringLiteral("rowCountItem"), params);
                } else {
                    ownRowCountItem = new SimpleQueriedItem(root, table, QStringLiteral("Row Count"),
                                                            QStringLiteral("rowcount"),
                                                            RowCountTabWidget::liveCountSql(table->idText()));
                }
            }
            counter = ownRowCountItem;
        }
    }
    // Without a count (a fragmented table on a server without live counts)
    // the table counts as holding rows.
    if (counter) {
        // Remembering the connected item keeps repeated toggling from connecting it again, which
        // would run the slot several times for one answer.
        if (connectedRowCountItem != counter) {
            connect(counter, &DataItem::itemChanged, this, &ColumnsTabWidget::rowCountItemChanged);
            connectedRowCountItem = counter;
        }
        counter->requestUpdate();
        // A count read earlier is used straight away, so the buttons need not wait; the new answer
        // corrects it through the signal.
        if (counter->childCount() > 0)
            rowCountItemChanged(counter);
    }
    setEditableColumns(on);
    if (on) {
        addColumnButton->show();
        addColumnButton->setEnabled(true);
        // rebuild() may have made this connection already. Without UniqueConnection, one edit of a
        // comment would run the slot twice.
        if (model)
            connect(model, &QAbstractItemModel::dataChanged, this, &ColumnsTabWidget::columnDefinitionChanged,
                    Qt::UniqueConnection);
    } else {
        addColumnButton->hide();
        addColumnButton->setEnabled(false);
        // Hiding the delete button also affects later rebuilds, which read its state to decide
        // whether existing rows are editable.
        deleteColumnButton->hide();
        upButton->hide();
        downButton->hide();
        if (model)
            disconnect(model, &QAbstractItemModel::dataChanged, this, &ColumnsTabWidget::columnDefinitionChanged);
    }
}

void ColumnsTabWidget::rowCountItemChanged(DataItem *item)
{
    // No row yet: the count is not known and the table keeps counting as
    // holding rows. An answer above 0 turns the empty state off again.
    if (!item || item->childCount() == 0 || !deleteColumnButton)
        return;
    const bool empty = item->child(0)->valueLongLong(0) == 0;
    tableEmpty = empty;
    // The answer may arrive after the user has left the editing mode, so the mode is checked here
    // as well. Emptiness is recorded either way, because confirmNarrowing() relies on it.
    const bool buttons = empty && editingEnabled;
    deleteColumnButton->setVisible(buttons);
    upButton->setVisible(buttons);
    downButton->setVisible(buttons);
    colTypeDelegate.setTableEmpty(empty);
}

void ColumnsTabWidget::showChangeButtons()
{
    // A view has none of these buttons, yet its edits can reach this through
    // columnDefinitionChanged().
    if (!viewSqlButton)
        return;
    viewSqlButton->show();
    alterTableButton->show();
    cancelButton->show();
}

// Appends a row with default values to queriedItem and builds a new grid model around it. Nothing
// goes to the server until Alter Table is pressed.
void ColumnsTabWidget::addColumnClicked()
{
    if (!queriedItem)
        return;
    showChangeButtons();
    auto *added = new NewColumnItem;
    added->setValues({QStringLiteral("newColumn"), QStringLiteral("INTEGER"), 11, 0, 9, QStringLiteral("unknown"),
                      QString(), QString(), QString()});
    queriedItem->appendChild(added);
    // The -1 marks a row without a counterpart in the snapshot. It has to be in the list before
    // rebuild(), which makes rows with a negative origin editable.
    rowOrigins.append(-1);
    // The snapshot and the edits made so far stay: only the grid grows.
    rebuild(false);
    if (!model)
        return;
    // Set after rebuild(), which puts colTypeDelegate on column 1; the later call wins, so the
    // whole column now uses the delegate for added columns.
    tableView->setItemDelegateForColumn(1, &addColTypeDelegate);
    tableView->setItemDelegateForColumn(3, &colScaleDelegate);
    tableView->setItemDelegateForColumn(4, &colPrecisionDelegate);
    tableView->setItemDelegateForColumn(5, &nullableDelegate);
    tableView->setItemDelegateForColumn(7, &charsetDelegate);
    // The model is new from rebuild(), so this slot is connected to it just once, however many
    // columns are added.
    connect(model, &QAbstractItemModel::dataChanged, this, &ColumnsTabWidget::columnAddChanged);
}

// Completes a bare type name from the row's other cells: CHAR with 10 in cell 4 becomes CHAR(10),
// and DECIMAL with 9 in cell 4 and 0 in cell 3 becomes DECIMAL(9,0). A type that already has its
// brackets matches none of the names, so they are not added twice.
void ColumnsTabWidget::columnAddChanged(const QModelIndex &topLeft, const QModelIndex &)
{
    if (!queriedItem || topLeft.row() >= queriedItem->childCount())
        return;
    DataItem *row = queriedItem->child(topLeft.row());
    QList<QVariant> values = row->values();
    if (values.size() < 5)
        return;
    const QString type = values.at(1).toString();
    static const QStringList lengthTypes{"CHAR", "BINARY", "VARCHAR", "NVARCHAR", "NCHAR", "VARBINARY"};
    if (lengthTypes.contains(type))
        values[1] = type + QLatin1Char('(') + values.at(4).toString() + QLatin1Char(')');
    else if (type == QLatin1String("NUMERIC") || type == QLatin1String("DECIMAL"))
        values[1] = type + QLatin1Char('(') + values.at(4).toString() + QLatin1Char(',') + values.at(3).toString() +
                    QLatin1Char(')');
    row->setValues(values);
}

// rowOrigins must lose the same row as the grid, or every later row would be compared with the
// wrong original. Deleting the middle of 0, 1, 2 leaves 0, 2, so grid row 1 still points to
// snapshot row 2. The index is read first, while the selection still names the row to go.
void ColumnsTabWidget::deleteSelectedRow()
{
    showChangeButtons();
    const int row = tableView->selectedRow();
    if (row >= 0 && row < rowOrigins.size())
        rowOrigins.removeAt(row);
    tableView->deleteSelectedRow();
}

void ColumnsTabWidget::moveSelectedRowUp()
{
    showChangeButtons();
    const int row = tableView->selectedRow();
    // The top row has nothing above it, so the origins stay put for row 0. Moving row 2 of 0, 1, 2
    // up gives 0, 2, 1.
    if (row > 0 && row < rowOrigins.size())
        rowOrigins.swapItemsAt(row, row - 1);
    tableView->moveSelectedRowUp();
}

void ColumnsTabWidget::moveSelectedRowDown()
{
    showChangeButtons();
    const int row = tableView->selectedRow();
    // The bound is on row + 1, the partner of the swap, so the last row leaves the origins alone.
    if (row >= 0 && row + 1 < rowOrigins.size())
        rowOrigins.swapItemsAt(row, row + 1);
    tableView->moveSelectedRowDown();
}

// Splits edits in two kinds. Any column but 8 only brings up the buttons and waits for the user,
// while a comment is sent by itself, without confirmation, for tables and views alike.
void ColumnsTabWidget::columnDefinitionChanged(const QModelIndex &topLeft, const QModelIndex &)
{
    if (topLeft.column() != 8) {
        showChangeButtons();
        return;
    }
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    const int row = topLeft.row();
    // An added column has no comment to change yet.
    if (!named || !model || row >= rowOrigins.size() || rowOrigins.at(row) < 0 ||
        rowOrigins.at(row) >= initialNames.size())
        return;
    const QString comment = model->data(topLeft, Qt::DisplayRole).toString();
    // Marks the tab as busy; customEvent() calls itemUpdateComplete() when the answer is in. Both
    // flags are cleared so that a comment leads neither to a rename nor to a reload of the table.
    itemUpdateRequested(nullptr);
    reloadAfterAlter = false;
    renamePending = false;
    // The column is named as the server knows it, by way of rowOrigins and initialNames. The name
    // in the grid may be an edit not sent yet, and the row may have been moved.
    alterStatement = (isTable() ? QStringLiteral("alter table ") : QStringLiteral("alter view ")) +
                     named->qualifiedName() + QStringLiteral(" alter column ") +
                     quotedIdentifier(initialNames.at(rowOrigins.at(row))) + QStringLiteral(" set comment to ") +
                     AlterTableStatements::literal(comment);
    // The statement leaves from the event loop, after the model has finished reporting the change.
    // executeSQL() reads alterStatement when the timer fires.
    QTimer::singleShot(1, this, &ColumnsTabWidget::executeSQL);
}

namespace {

// The grid columns that take part in the comparison. Column 8 is absent because comments go out
// through columnDefinitionChanged().
const ColumnGridLayout tableGrid{0, 1, 3, 4, 5, 6, 7};

QWidget *mainWindowWidget()
{
    // Without shell services the message boxes simply have no parent window.
    ShellServices *services = shellServices();
    return services ? services->mainWindowWidget() : nullptr;
}

} // namespace

void showAlterPreview(const AlterTableStatements &statements)
{
    QMessageBox::information(mainWindowWidget(), QStringLiteral("SQL to change table"), statements.preview(),
                             QMessageBox::Ok);
}

// True means that the caller must stop. One change that cannot be applied holds back all the
// others too, so a table is not altered by half of what the grid shows.
bool refuseNotApplied(const AlterTableStatements &statements)
{
    if (statements.notAppliedTexts().isEmpty())
        return false;
    QMessageBox::warning(mainWindowWidget(), QStringLiteral("Alter Table"),
                         QStringLiteral("Nothing was sent; these changes cannot be applied:\n\n") +
                             statements.notAppliedTexts().join(QLatin1Char('\n')),
                         QMessageBox::Ok);
    return true;
}

// No is the default button, so pressing Enter does not alter the table; only an explicit Yes
// returns true.
bool confirmNarrowingChanges(const QStringList &lines)
{
    return QMessageBox::question(mainWindowWidget(), QStringLiteral("Alter Table"),
                                 QStringLiteral("The table holds rows and these changes narrow its columns:\n\n") +
                                     lines.join(QLatin1Char('\n')) +
                                     QStringLiteral("\n\nEvery value must fit its new type, or the server changes "
                                                    "nothing. Alter the table?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString alterFailureHeading(const QString &sql)
{
    // The comment test comes first because a comment's own text is part of the statement: one that
    // reads "add column later" still gets the comment heading.
    if (sql.contains(QLatin1String("set comment ")))
        return QStringLiteral("failed to alter column comment");
    if (sql.contains(QLatin1String("add column ")))
        return QStringLiteral("failed to add column");
    return QStringLiteral("failed to alter column definition");
}

// Compares the edited grid with the snapshot. rowOrigins tells which old row each grid row came
// from, so a moved row is not taken for a changed one. The preview and the real run both start
// here and so work from the same pieces.
AlterTableStatements ColumnsTabWidget::buildAlterStatements() const
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    AlterTableStatements statements(QStringLiteral("alter table ") + (named ? named->qualifiedName() : QString()));
    statements.compare(model, snapshotModel, rowOrigins, initialNames, tableGrid);
    return statements;
}

bool ColumnsTabWidget::confirmNarrowing() const
{
    // An empty table has no values that could fail to fit, so no question is asked.
    if (tableEmpty)
        return true;
    const QStringList lines =
        AlterTableStatements::narrowings(model, snapshotModel, rowOrigins, initialNames, tableGrid);
    return lines.isEmpty() || confirmNarrowingChanges(lines);
}

void ColumnsTabWidget::viewSQLClicked()
{
    const AlterTableStatements statements = buildAlterStatements();
    statementPrefix = statements.start();
    alterStatement = statements.alterStatement();
    renameStatement = statements.renameStatement();
    showAlterPreview(statements);
}

// Sends up to two statements, the alteration first and the renames after it. The flags set here
// tell customEvent() what follows each answer.
void ColumnsTabWidget::alterTableClicked()
{
    const AlterTableStatements statements = buildAlterStatements();
    statementPrefix = statements.start();
    alterStatement = statements.alterStatement();
    renameStatement = statements.renameStatement();
    // The order counts: refusals are reported first, then an unchanged grid ends quietly, and the
    // narrowing question comes only when there is something to send.
    if (refuseNotApplied(statements) || !statements.hasPieces() || !confirmNarrowing())
        return;
    const bool alters = !alterStatement.isEmpty();
    const bool renames = !renameStatement.isEmpty();
    if (alters)
        alterStatement += QStringLiteral(" cascade;");
    if (renames)
        renameStatement += QStringLiteral(" cascade;");
    // The reload follows the last statement only. With both present, reloadAfterAlter is false,
    // renamePending is true and reloadAfterRename is true, so the sequence is alter, rename,
    // reload; with an alteration alone it is alter, reload.
    reloadAfterAlter = alters && !renames;
    reloadAfterRename = renames;
    renamePending = alters && renames;
    itemUpdateRequested(nullptr);
    QTimer::singleShot(1, this, alters ? &ColumnsTabWidget::executeSQL : &ColumnsTabWidget::executeSQL2);
}

// The last argument of submitQuery() comes back as the job's tag: 1 for an alteration or comment,
// 2 for renames, 3 for the id lookup. customEvent() tells the answers apart by it.
void ColumnsTabWidget::executeSQL()
{
    if (auto *named = dynamic_cast<TableOrViewOrScript *>(object.data()))
        named->submitQuery(alterStatement, this, 1);
}

void ColumnsTabWidget::executeSQL2()
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (named && !renameStatement.isEmpty())
        named->submitQuery(renameStatement, this, 2);
}

// Looks the table up by schema and name, since its id may differ after the alteration. The answer
// arrives with tag 3.
void ColumnsTabWidget::reloadTableId()
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (!named)
        return;
    named->submitQuery(QStringLiteral("select id from sys.oxa_table where schema_id=") +
                           QString::number(named->schemaId()) + QStringLiteral(" and name=") +
                           AlterTableStatements::literal(named->name()) + QStringLiteral(" at now"),
                       this, 3);
}

// Drives the sequence from one finished statement to the next. The job belongs to this method, so
// each way out after it is fetched deletes it.
void ColumnsTabWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (!named || !job) {
        delete job;
        return;
    }
    const int tag = job->tag;
    if (job->errored) {
        Metadata *root = named->metadata();
        QString heading = QStringLiteral("error");
        const bool comment = job->sql.contains(QLatin1String("set comment "));
        if (tag == 1 || tag == 2) {
            // The reload belonging to the failed statement is dropped, so its flag cannot act on a
            // later answer.
            if (tag == 1)
                reloadAfterAlter = false;
            else
                reloadAfterRename = false;
            // Nothing follows a failed statement.
            renamePending = false;
            heading = alterFailureHeading(job->sql);
        } else if (tag == 3) {
            heading = QStringLiteral("failed to get new table id");
        }
        // The grid keeps the edits; a comment that did not take shows the
        // stored one again.
        itemUpdateComplete(nullptr);
        if (root && root->callbackInterface())
            named->reportJobError(heading, job);
        if (comment && columnsItem)
            columnsItem->requestUpdate();
        delete job;
        return;
    }
    if (tag == 1 || tag == 2) {
        named->logAction(job->sql);
        // The tab stays busy here, because the renames are still to run and their answer ends the
        // sequence.
        if (tag == 1 && renamePending) {
            renamePending = false;
            executeSQL2();
        } else if (tag == 1 ? reloadAfterAlter : reloadAfterRename) {
            // The flag that counts is the one for the statement just finished; if it is not set,
            // as after a comment, the work ends below.
            QTimer::singleShot(1, this, &ColumnsTabWidget::reloadTableId);
        } else {
            itemUpdateComplete(nullptr);
        }
    } else if (tag == 3) {
        // Without a row the table keeps its id; its inspector is built again
        // all the same, from what the server has now.
        DataItem *row = job->resultRowCount() > 0 ? job->resultRow(0) : nullptr;
        named->setId(row ? int(row->valueLongLong(0)) : named->id());
        itemUpdateComplete(nullptr);
        tableView->deleteLater();
        tableView = new CopyEnabledTableView;
        if (DatabaseView *view = mainDatabaseView())
            view->displayTableOrView(named->name(), named->schemaId(), 1, false);
    }
    delete job;
}

// Drops the edits by asking for both items again; each answer leads to a fresh rebuild with a new
// snapshot. The grid keeps its present content until then.
void ColumnsTabWidget::cancelAddClicked()
{
    if (queriedItem)
        queriedItem->requestUpdate();
    if (columnsItem)
        columnsItem->requestUpdate();
    // If the box was checked, this runs enableEditingToggled(false). If it was not, no signal
    // comes, and that slot leaves View SQL, Alter Table and Cancel alone in any case, so the loop
    // hides all the buttons itself.
    editTableCheck->setChecked(false);
    for (QPushButton *each : {addColumnButton, deleteColumnButton, upButton, downButton, viewSqlButton,
                              alterTableButton, cancelButton})
        each->hide();
}
