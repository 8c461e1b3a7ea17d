/*
 * Keeps three lists of names and three boxes, Hashed, Random and Replicated, consistent with each
 * other while the user chooses. The constructor lays everything out, asks the columns item for
 * fresh data and calls columnsItemChanged once by hand; later answers reach it through a signal.
 * Clicks on Random and Replicated end in hashedClicked, which works out from the boxes what is
 * enabled. okClicked checks the choice before accepting, and the getters then read the answer
 * straight from the widgets, so the dialog must still exist when they are called.
 */
#include "qtapps/qvconsole/app/qvc_columnselectdialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

void setAllChecked(QListWidget *list, Qt::CheckState state)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(state);
}

QStringList checkedTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            texts.append(list->item(i)->text());
    }
    return texts;
}

void refill(QListWidget *list, const QStringList &names)
{
    // clear() deletes the old items and the user's ticks with them, which is why
    // columnsItemChanged compares the names before it comes here.
    list->clear();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, list);
        // An item shows a check box once it has a check state, so even "unticked" must be set
        // explicitly.
        item->setCheckState(Qt::Unchecked);
    }
}

// A label, a list and a row of two buttons, stacked.
QVBoxLayout *listColumn(const QString &label, QListWidget *list, QPushButton *first, QPushButton *second)
{
    // Nothing gets a parent here: the dialog takes over the widgets and layouts when the
    // constructor calls setLayout.
    auto *column = new QVBoxLayout;
    column->addWidget(new QLabel(label));
    column->addWidget(list);
    auto *row = new QHBoxLayout;
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch();
    column->addLayout(row);
    return column;
}

} // namespace

ColumnSelectDialog::ColumnSelectDialog(TableOrView *object, const QString &title, bool requireColumns,
                                       bool offerColumns, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), object(object), requireColumns(requireColumns), columnsList(new QListWidget),
      hashList(new QListWidget), exceptionsList(new QListWidget)
{
    columnsList->setObjectName(QStringLiteral("columns"));
    hashList->setObjectName(QStringLiteral("hashedon"));
    exceptionsList->setObjectName(QStringLiteral("exceptions"));
    ColumnsItem *columns = object ? object->columnsItem() : nullptr;
    if (columns) {
        columns->requestUpdate();
        connect(columns, &DataItem::itemChanged, this, &ColumnSelectDialog::columnsItemChanged);
    }
    // A null object gives false as well, so it is treated like a view: no choice of columns and no
    // Where.
    const bool isTable = dynamic_cast<Table *>(object) != nullptr;

    auto *layout = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Table: ") + (object ? object->name() : QString())));
    nameRow->addStretch();
    layout->addLayout(nameRow);

    auto *lists = new QHBoxLayout;
    if (isTable && offerColumns) {
        auto *all = new QPushButton(QStringLiteral("All"));
        auto *none = new QPushButton(QStringLiteral("None"));
        connect(all, &QPushButton::clicked, this, &ColumnSelectDialog::selectAllColumns);
        connect(none, &QPushButton::clicked, this, &ColumnSelectDialog::selectNoColumns);
        lists->addLayout(listColumn(QStringLiteral("Columns"), columnsList, all, none));
    } else {
        // Filled all the same, so that the names can be compared.
        columnsList->hide();
        // In this case the list is in no layout that setLayout could adopt, so it needs the dialog
        // as its parent to be deleted with it.
        columnsList->setParent(this);
    }
    hashAllButton = new QPushButton(QStringLiteral("All"));
    hashNoneButton = new QPushButton(QStringLiteral("None"));
    // Hashed starts unticked, so what depends on it starts disabled until hashedClicked opens it
    // up.
    hashList->setEnabled(false);
    hashAllButton->setEnabled(false);
    hashNoneButton->setEnabled(false);
    connect(hashAllButton, &QPushButton::clicked, this, &ColumnSelectDialog::selectAllHashColumns);
    connect(hashNoneButton, &QPushButton::clicked, this, &ColumnSelectDialog::selectNoHashColumns);
    lists->addLayout(listColumn(QStringLiteral("Hashed On"), hashList, hashAllButton, hashNoneButton));
    addButton = new QPushButton(QStringLiteral("Add"));
    removeButton = new QPushButton(QStringLiteral("Remove"));
    exceptionsList->setEnabled(false);
    exceptionsList->setSelectionMode(QAbstractItemView::SingleSelection);
    addButton->setEnabled(false);
    removeButton->setEnabled(false);
    connect(addButton, &QPushButton::clicked, this, &ColumnSelectDialog::addException);
    connect(removeButton, &QPushButton::clicked, this, &ColumnSelectDialog::removeException);
    lists->addLayout(listColumn(QStringLiteral("Exceptions"), exceptionsList, addButton, removeButton));
    layout->addLayout(lists);

    if (isTable) {
        whereEdit = new QTextEdit;
        // The explicit hide() keeps the editor out of sight when the dialog is shown; whereClicked
        // brings it up.
        whereEdit->hide();
        auto *whereRow = new QHBoxLayout;
        whereRow->addWidget(whereEdit);
        layout->addLayout(whereRow);
    }

    auto *bottom = new QHBoxLayout;
    hashedBox = new QCheckBox(QStringLiteral("Hashed"));
    randomBox = new QCheckBox(QStringLiteral("Random"));
    replicatedBox = new QCheckBox(QStringLiteral("Replicated"));
    randomBox->setEnabled(false);
    // Random is the starting choice, so distribution() gives 1 if the user touches nothing.
    randomBox->setChecked(true);
    bottom->addWidget(hashedBox);
    bottom->addWidget(randomBox);
    bottom->addWidget(replicatedBox);
    bottom->addSpacing(16);
    if (isTable) {
        whereBox = new QCheckBox(QStringLiteral("Where"));
        connect(whereBox, &QCheckBox::clicked, this, &ColumnSelectDialog::whereClicked);
        bottom->addWidget(whereBox);
        bottom->addSpacing(16);
    }
    bottom->addStretch();
    auto *okButton = new QPushButton(QStringLiteral("Ok"));
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);

    // Shows the names the item holds already; a null item is ignored there.
    columnsItemChanged(columns);

    // clicked is emitted for the user's clicks and not by setChecked, so the handlers can change
    // each other's boxes without setting one another off.
    connect(hashedBox, &QCheckBox::clicked, this, &ColumnSelectDialog::hashedClicked);
    connect(randomBox, &QCheckBox::clicked, this, &ColumnSelectDialog::randomClicked);
    connect(replicatedBox, &QCheckBox::clicked, this, &ColumnSelectDialog::replicatedClicked);
    connect(okButton, &QPushButton::clicked, this, &ColumnSelectDialog::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &ColumnSelectDialog::cancelClicked);

    setLayout(layout);
    setWindowTitle(title);
}

QStringList ColumnSelectDialog::selectedColumns() const
{
    return checkedTexts(columnsList);
}

QStringList ColumnSelectDialog::selectedHashColumns() const
{
    // Ticks under Hashed On stay when Hashed is turned off again, so the box decides whether they
    // count.
    return hashedBox->isChecked() ? checkedTexts(hashList) : QStringList();
}

// Empty when neither Random nor Replicated is ticked, and for Replicated without Hashed. Otherwise
// each row's text is returned whatever its check state, so an unedited row gives "edit me".
QStringList ColumnSelectDialog::exceptionValues() const
{
    if (!randomBox->isChecked() && !replicatedBox->isChecked())
        return {};
    if (replicatedBox->isChecked() && !hashedBox->isChecked())
        return {};
    QStringList values;
    for (int i = 0; i < exceptionsList->count(); ++i)
        values.append(exceptionsList->item(i)->text());
    return values;
}

// Hashed has no say here: Hashed alone gives 0, and Hashed with Replicated gives 2.
int ColumnSelectDialog::distribution() const
{
    if (randomBox->isChecked())
        return 1;
    return replicatedBox->isChecked() ? 2 : 0;
}

QString ColumnSelectDialog::whereText() const
{
    // A view has no Where box, so the null test must come first. Text typed before Where was
    // unticked stays in the editor but is not returned.
    return whereBox && whereBox->isChecked() ? whereEdit->toPlainText() : QString();
}

void ColumnSelectDialog::selectAllColumns()
{
    setAllChecked(columnsList, Qt::Checked);
}

void ColumnSelectDialog::selectNoColumns()
{
    setAllChecked(columnsList, Qt::Unchecked);
}

void ColumnSelectDialog::selectAllHashColumns()
{
    setAllChecked(hashList, Qt::Checked);
}

void ColumnSelectDialog::selectNoHashColumns()
{
    setAllChecked(hashList, Qt::Unchecked);
}

void ColumnSelectDialog::okClicked()
{
    if (requireColumns && checkedTexts(columnsList).isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("No columns selected"),
                             QStringLiteral("Please select at least 1 column."), QMessageBox::Ok);
        return;
    }
    // randomBox is enabled while Hashed is ticked, so the starting state, Random without Hashed,
    // passes with no hash column.
    if (randomBox->isEnabled() && randomBox->isChecked() && checkedTexts(hashList).isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("No hashed columns selected"),
                             QStringLiteral("Please select at least 1 hashed column."), QMessageBox::Ok);
        return;
    }
    accept();
}

void ColumnSelectDialog::cancelClicked()
{
    reject();
}

void ColumnSelectDialog::hashedClicked()
{
    const bool hashed = hashedBox->isChecked();
    hashList->setEnabled(hashed);
    randomBox->setEnabled(hashed);
    // Without Hashed, either Random or Replicated has to stay ticked. Ticking Replicated turns
    // Random off; unticking it again would leave neither, so Random comes back and distribution()
    // goes 1, 2, 1.
    if (!hashed && !replicatedBox->isChecked())
        randomBox->setChecked(true);
    hashAllButton->setEnabled(hashed);
    hashNoneButton->setEnabled(hashed);
    // Exceptions need Hashed together with one of the other two boxes.
    const bool exceptions = hashed && (randomBox->isChecked() || replicatedBox->isChecked());
    exceptionsList->setEnabled(exceptions);
    addButton->setEnabled(exceptions);
    removeButton->setEnabled(exceptions && exceptionsList->count() > 0);
}

void ColumnSelectDialog::randomClicked()
{
    if (randomBox->isChecked())
        replicatedBox->setChecked(false);
    // Puts in a first row to edit. This must precede hashedClicked, which enables Remove according
    // to the row count.
    if ((randomBox->isChecked() || replicatedBox->isChecked()) && exceptionsList->count() == 0)
        addException();
    hashedClicked();
}

void ColumnSelectDialog::replicatedClicked()
{
    if (replicatedBox->isChecked())
        randomBox->setChecked(false);
    hashedClicked();
}

void ColumnSelectDialog::whereClicked()
{
    if (whereEdit)
        whereEdit->setVisible(whereBox->isChecked());
}

void ColumnSelectDialog::addException()
{
    auto *item = new QListWidgetItem(QStringLiteral("edit me"));
    // Without Qt::ItemIsUserCheckable the user cannot toggle the row's box, but can type over its
    // text.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
    exceptionsList->addItem(item);
    removeButton->setEnabled(true);
}

void ColumnSelectDialog::removeException()
{
    for (int i = exceptionsList->count() - 1; i >= 0; --i) {
        if (exceptionsList->item(i)->isSelected()) {
            // takeItem hands the item to the caller, so it is deleted here. Selection is single,
            // so the first hit is the one to remove.
            delete exceptionsList->takeItem(i);
            return;
        }
    }
}

// Refilling drops the ticks, so an update that brings the same names in the same order must leave
// the lists alone.
void ColumnSelectDialog::columnsItemChanged(DataItem *item)
{
    auto *columns = dynamic_cast<ColumnsItem *>(item);
    if (!columns)
        return;
    const QStringList names = columns->columnNames();
    // With equal counts item(i) exists for each i; with different counts the loop does not start.
    // A list of a, b against the names a, c differs at i = 1.
    bool changed = columnsList->count() != names.size();
    for (int i = 0; !changed && i < names.size(); ++i)
        changed = columnsList->item(i)->text() != names[i];
    if (!changed)
        return;
    // Both lists are refilled together, so comparing the first one is enough.
    refill(columnsList, names);
    refill(hashList, names);
}
