/*
 * Shows the columns of an external script in an editable grid and turns edits into alter
 * statements. rebuild joins the queried rows with nullability and comments from columnsItem and
 * keeps a snapshot; generateAlterStatements compares the grid with that snapshot, using rowOrigins
 * and loadedNames to tell loaded rows from added ones. A comment edit is sent at once, while other
 * edits wait for Alter Table. Finished statements return to customEvent, which sends a pending
 * rename, reports an error or has the columns read again.
 */
#include "qtapps/qvconsole/inspect/qvc_extscriptcolumnstab.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// name, type, scale, precision (a length for character types), nullable,
// default, character set, comment.
const ColumnGridLayout scriptGrid{0, 1, 2, 3, 4, 5, 6};
const int commentColumn = 7;
// Nullable, column 4, is left out: it can be edited only in added rows, which rebuild opens as a
// whole.
const int editable[] = {0, 1, 2, 3, 5, 6, 7};
// The same cells for the shared cell editors; the grid has no length.
const EditorColumns scriptEditorColumns{1, -1, 2, 3, 6};

} // namespace

ExtScriptColumnsTabWidget::ExtScriptColumnsTabWidget(ObjectViewWidget *view, DataItem *object, QueriedItem *item,
                                                     ExtScriptColumnsItem *columns)
    : TabWidget(view, item, object), columnsItem(columns)
{
    for (ColumnEditorDelegate *editor : std::initializer_list<ColumnEditorDelegate *>{
             &addColTypeDelegate, &colTypeDelegate, &nullableDelegate, &charsetDelegate, &colPrecisionDelegate,
             &colScaleDelegate})
        editor->setColumns(scriptEditorColumns);
}

ExtScriptColumnsTabWidget::~ExtScriptColumnsTabWidget()
{
    // The grid goes first, then the snapshot model, then the item that model was made from.
    releaseGrid();
    delete snapshotModel;
    delete snapshotItem;
}

// Finds a button by its exact label and returns null for an unknown one. Callers use the result
// unchecked, so a label changed in updateContents must be changed in every call as well.
QPushButton *ExtScriptColumnsTabWidget::button(const QString &text) const
{
    for (QPushButton *each : buttons) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

void ExtScriptColumnsTabWidget::updateContents(bool refresh)
{
    if (!layout() || layout()->count() == 0) {
        // A widget takes a new layout only when it has none, so an empty one has to go first.
        delete layout();
        auto *box = new QVBoxLayout(this);
        auto *row = new QHBoxLayout;
        editCheckBox = new QCheckBox(QStringLiteral("Edit External Script Columns"));
        row->addWidget(editCheckBox);
        for (const char *text : {"Add Column", "Delete Column", "Up", "Down", "View SQL", "Alter Table", "Cancel"}) {
            auto *made = new QPushButton(QString::fromLatin1(text));
            made->hide();
            buttons << made;
        }
        // The first four buttons follow the checkbox on the left; the stretch pushes the remaining
        // three to the right edge.
        for (int i = 0; i < 4; ++i) {
            row->addSpacing(5);
            row->addWidget(buttons.at(i));
        }
        row->addStretch();
        row->addWidget(buttons.at(4));
        row->addSpacing(5);
        row->addWidget(buttons.at(5));
        row->addSpacing(5);
        row->addWidget(buttons.at(6));
        box->addLayout(row);
        tableView = new CopyEnabledTableView;
        tableView->verticalHeader()->setDefaultSectionSize(20);
        box->addWidget(tableView);
        if (queriedItem)
            connect(queriedItem, &DataItem::itemChanged, this, &ExtScriptColumnsTabWidget::itemChanged);
        connect(editCheckBox, &QCheckBox::toggled, this, &ExtScriptColumnsTabWidget::enableEditingToggled);
        connect(button("Add Column"), &QPushButton::clicked, this, &ExtScriptColumnsTabWidget::addColumnClicked);
        connect(button("View SQL"), &QPushButton::clicked, this, &ExtScriptColumnsTabWidget::viewSQLClicked);
        connect(button("Alter Table"), &QPushButton::clicked, this, &ExtScriptColumnsTabWidget::alterTableClicked);
        connect(button("Cancel"), &QPushButton::clicked, this, &ExtScriptColumnsTabWidget::cancelAddClicked);
    }
    rebuild(true);
    if (!refresh || setting("options/generaloptions/metadataupdate@columns", false)) {
        if (queriedItem)
            queriedItem->requestUpdate();
        if (columnsItem)
            columnsItem->requestUpdate();
    }
}

void ExtScriptColumnsTabWidget::itemChanged(DataItem *)
{
    rebuild(true);
}

// Makes a new model over the queried item. With fresh set, the rows are taken as the loaded state
// and the snapshot, names and origins are made anew. Without it, as after adding a column, these
// stay, so that earlier edits still show up as differences from the snapshot.
void ExtScriptColumnsTabWidget::rebuild(bool fresh)
{
    const bool first = model == nullptr;
    if (model)
        model->deleteLater();
    model = nullptr;
    if (!queriedItem || !tableView)
        return;
    if (fresh) {
        delete snapshotModel;
        delete snapshotItem;
        snapshotModel = nullptr;
        snapshotItem = nullptr;
        QList<QVariant> labels = queriedItem->values();
        if (labels.size() > 1)
            labels[1] = QStringLiteral("    TYPE NAME     ");
        if (labels.size() > 6)
            labels[6] = QStringLiteral("        CHARSET         ");
        queriedItem->setValues(labels);
        loadedNames.clear();
        rowOrigins.clear();
        for (int r = 0; r < queriedItem->childCount(); ++r) {
            DataItem *row = queriedItem->child(r);
            const QString name = row->valueString(0);
            loadedNames << name;
            // Maps a grid row to its loaded row, with -1 for an added one: three loaded rows and
            // one added give 0, 1, 2, -1.
            rowOrigins << r;
            QString nullable = QStringLiteral("unknown");
            QString comment;
            // Looks the column up by name; the first match counts. Without a match nullable stays
            // "unknown" and the comment empty.
            for (int c = 0; columnsItem && c < columnsItem->childCount(); ++c) {
                DataItem *column = columnsItem->child(c);
                if (column->valueString(1) != name)
                    continue;
                nullable = column->valueString(7) == QLatin1String("1") ? QStringLiteral("yes") : QStringLiteral("no");
                comment = column->valueString(8);
                if (comment == QLatin1String("(null)"))
                    comment.clear();
                break;
            }
            // Cutting back to the query's four values lets this run repeatedly on the same rows: a
            // row already widened to eight is cut to four and widened to eight again, rather than
            // growing to twelve.
            QList<QVariant> values = row->values().mid(0, 4);
            while (values.size() < 4)
                values << QString();
            values << nullable << QString() << QString() << comment;
            row->setValues(values);
        }
        // Copied only after all rows are widened, so that the snapshot and the grid have the same
        // columns.
        snapshotItem = queriedItem->copyResults();
        snapshotModel = new TableModel(snapshotItem);
    }
    model = new TableModel(queriedItem);
    Metadata *root = queriedItem->metadata();
    charsetDelegate.setCharsetSource(root);
    if (root && root->serverAtLeast700()) {
        setCellEditors(&colTypeDelegate);
        // What cannot be said is refused by name when the statements are
        // made.
        if (editing) {
            for (int column : editable)
                model->setColumnEditable(column, true);
        } else {
            // Outside edit mode a comment can still be changed, since it is saved on its own.
            model->setColumnEditable(commentColumn, true);
        }
        for (int r = 0; r < rowOrigins.size(); ++r) {
            // An added row can be edited in every cell, even when edit mode is off.
            if (rowOrigins.at(r) < 0)
                model->setRowEditable(r, true);
        }
        connect(model, &QAbstractItemModel::dataChanged, this, &ExtScriptColumnsTabWidget::columnDefinitionChanged);
    }
    attachModel(first);
}

void ExtScriptColumnsTabWidget::enableEditingToggled(bool on)
{
    editing = on;
    if (model) {
        for (int column : editable)
            model->setColumnEditable(column, on);
    }
    button("Add Column")->setVisible(on);
    button("Add Column")->setEnabled(on);
}

void ExtScriptColumnsTabWidget::showChangeButtons()
{
    for (const char *text : {"View SQL", "Alter Table", "Cancel"})
        button(QString::fromLatin1(text))->show();
}

// Appends a row with a default definition, INTEGER with scale 0 and precision 9, for the user to
// change. Nothing is sent until Alter Table.
void ExtScriptColumnsTabWidget::addColumnClicked()
{
    if (!queriedItem)
        return;
    showChangeButtons();
    auto *added = new NewColumnItem;
    added->setValues({QStringLiteral("newColumn"), QStringLiteral("INTEGER"), 0, 9, QStringLiteral("unknown"),
                      QString(), QString(), QString()});
    queriedItem->appendChild(added);
    // The origin must be added before rebuild, which uses it to open the new row for editing. A
    // fresh rebuild would count the new row as loaded, and no statement would be made for it.
    rowOrigins << -1;
    rebuild(false);
    // rebuild has just set the type editor for loaded columns; this replaces it for the whole type
    // column until the next rebuild.
    if (model)
        setCellEditors(&addColTypeDelegate);
}

void ExtScriptColumnsTabWidget::setCellEditors(ColTypeDelegate *typeEditor)
{
    tableView->setItemDelegateForColumn(scriptGrid.type, typeEditor);
    tableView->setItemDelegateForColumn(scriptGrid.scale, &colScaleDelegate);
    tableView->setItemDelegateForColumn(scriptGrid.precision, &colPrecisionDelegate);
    tableView->setItemDelegateForColumn(scriptGrid.nullable, &nullableDelegate);
    tableView->setItemDelegateForColumn(scriptGrid.charset, &charsetDelegate);
}

// Judges a change by its top left cell alone. Any cell but a comment only brings up the buttons; a
// comment is sent right away as a statement of its own.
void ExtScriptColumnsTabWidget::columnDefinitionChanged(const QModelIndex &topLeft, const QModelIndex &)
{
    if (topLeft.column() != commentColumn) {
        showChangeButtons();
        return;
    }
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    const int row = topLeft.row();
    // An added row does not exist in the database yet, so there is no column whose comment could
    // be set.
    if (!named || !model || row >= rowOrigins.size() || rowOrigins.at(row) < 0)
        return;
    itemUpdateRequested(nullptr);
    // Without this, a rename still marked as pending would be sent once the comment statement
    // finishes.
    renamePending = false;
    // Uses the loaded name, because a new name typed into the grid is not known to the database
    // before the rename has run.
    mainStatement = QStringLiteral("alter view ") + named->qualifiedName() + QStringLiteral(" alter column ") +
                    quotedIdentifier(loadedNames.value(rowOrigins.at(row))) + QStringLiteral(" set comment to ") +
                    AlterTableStatements::literal(model->data(topLeft, Qt::DisplayRole).toString());
    QTimer::singleShot(1, this, &ExtScriptColumnsTabWidget::executeSQL);
}

// Serves both the preview and Alter Table, so the two are made from the same comparison.
AlterTableStatements ExtScriptColumnsTabWidget::generateAlterStatements() const
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    AlterTableStatements statements(QStringLiteral("alter table ") + (named ? named->qualifiedName() : QString()));
    statements.compare(model, snapshotModel, rowOrigins, loadedNames, scriptGrid);
    return statements;
}

void ExtScriptColumnsTabWidget::viewSQLClicked()
{
    showAlterPreview(generateAlterStatements());
}

void ExtScriptColumnsTabWidget::alterTableClicked()
{
    const AlterTableStatements statements = generateAlterStatements();
    // A script's columns count as holding rows.
    if (refuseNotApplied(statements) || !statements.hasPieces())
        return;
    // Changes that narrow a column are listed for the user to confirm; declining leaves the edits
    // in the grid and sends nothing.
    const QStringList narrowed =
        AlterTableStatements::narrowings(model, snapshotModel, rowOrigins, loadedNames, scriptGrid);
    if (!narrowed.isEmpty() && !confirmNarrowingChanges(narrowed))
        return;
    mainStatement = statements.alterStatement();
    renameStatement = statements.renameStatement();
    if (!mainStatement.isEmpty())
        mainStatement += QStringLiteral(" cascade;");
    if (!renameStatement.isEmpty())
        renameStatement += QStringLiteral(" cascade;");
    // Only when both statements exist does the rename wait for the first to succeed. With a rename
    // alone, executeSQL2 is started directly and nothing is pending.
    renamePending = !mainStatement.isEmpty() && !renameStatement.isEmpty();
    itemUpdateRequested(nullptr);
    // The statement goes out from the event loop after this slot has returned, so its text is kept
    // in a member until then.
    QTimer::singleShot(1, this,
                       mainStatement.isEmpty() ? &ExtScriptColumnsTabWidget::executeSQL2
                                               : &ExtScriptColumnsTabWidget::executeSQL);
}

// The tag tells customEvent which statement has finished: 1 for the alter or comment statement, 2
// for the rename.
void ExtScriptColumnsTabWidget::executeSQL()
{
    if (auto *named = dynamic_cast<TableOrViewOrScript *>(object.data()))
        named->submitQuery(mainStatement, this, 1);
}

void ExtScriptColumnsTabWidget::executeSQL2()
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (named && !renameStatement.isEmpty())
        named->submitQuery(renameStatement, this, 2);
}

void ExtScriptColumnsTabWidget::reload()
{
    // The script keeps its id: its columns are read again in place.
    editCheckBox->setChecked(false);
    for (QPushButton *each : buttons)
        each->hide();
    if (columnsItem)
        columnsItem->requestUpdate();
    if (queriedItem)
        queriedItem->requestUpdate();
}

// Ends each statement sent above. A failure drops the pending rename and is reported; a success
// either sends the rename or closes the update.
void ExtScriptColumnsTabWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (named && job && (job->tag == 1 || job->tag == 2)) {
        const bool comment = job->sql.contains(QLatin1String("set comment "));
        if (job->errored) {
            renamePending = false;
            itemUpdateComplete(nullptr);
            named->reportJobError(alterFailureHeading(job->sql), job);
            // The rejected text is still in the grid, so the columns are read again. After any
            // other failure the edits stay as they are.
            if (comment)
                reload();
        } else {
            named->logAction(job->sql);
            if (job->tag == 1 && renamePending) {
                renamePending = false;
                executeSQL2();
            } else {
                itemUpdateComplete(nullptr);
                // A saved comment is already shown in the grid and needs no new query.
                if (!comment)
                    reload();
            }
        }
    }
    // Each finished job ends here and is deleted, whatever its tag or result.
    delete job;
}

// Sends nothing to undo; it leaves edit mode, hides the buttons and asks for the columns again, as
// after a successful change.
void ExtScriptColumnsTabWidget::cancelAddClicked()
{
    reload();
}
