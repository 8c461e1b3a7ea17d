/*
 * Keeps a two-level tree of unsaved views, a heading for each document type and checked rows under
 * it, and remembers how the dialog was left. A caller adds the views, shows the dialog, then asks
 * isCancelled() and isChecked(). Two maps run beside the tree, from type to heading and from view
 * to row; the tree owns the items, the maps just find them again. Once a view is added, its
 * pointer serves as a key and is not followed.
 */
#include "qtapps/qvconsole/sqlview/qvc_savechangesdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "qtapps/qvconsole/sqlview/qvc_mainviewinterface.h"

namespace {

// Before the first row whose text sorts after text; equal texts keep their order.
int insertPosition(int count, const std::function<QString(int)> &textAt, const QString &text)
{
    // Comparison goes by character code, so capitals sort before small letters. With "a", "b" in
    // place, a second "a" compares false at 0 and true at 1, so it goes in at 1, behind its equal.
    for (int i = 0; i < count; ++i) {
        if (textAt(i) > text)
            return i;
    }
    return count;
}

} // namespace

SaveChangesDialog::SaveChangesDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setWindowTitle(QStringLiteral("Save Changes"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The following have unsaved changes.\nDo you want to save them ?")), 0);
    tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // A stretched last section would override the resize mode just set; without it a long name
    // widens the column and the tree can scroll sideways.
    tree->header()->setStretchLastSection(false);
    layout->addWidget(tree, 1);

    allButton = new QPushButton(QStringLiteral("All"));
    noneButton = new QPushButton(QStringLiteral("None"));
    okButton = new QPushButton(QStringLiteral("Ok"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(allButton);
    buttons->addWidget(noneButton);
    buttons->addSpacing(32);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &SaveChangesDialog::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &SaveChangesDialog::cancelClicked);
    connect(allButton, &QPushButton::clicked, this, &SaveChangesDialog::allClicked);
    connect(noneButton, &QPushButton::clicked, this, &SaveChangesDialog::noneClicked);
}

void SaveChangesDialog::addItem(MainViewInterface *view)
{
    const QString type = view->documentType();
    QTreeWidgetItem *group = groups.value(type);
    if (!group) {
        group = new QTreeWidgetItem(QStringList(type));
        tree->insertTopLevelItem(
            insertPosition(tree->topLevelItemCount(), [this](int i) { return tree->topLevelItem(i)->text(0); }, type),
            group);
        groups.insert(type, group);
    }
    const QString name = view->documentName();
    auto *entry = new QTreeWidgetItem(QStringList(name));
    // These flags replace the defaults, so a row can be ticked but not selected or dragged.
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    entry->setCheckState(0, Qt::Checked);
    group->insertChild(insertPosition(group->childCount(), [group](int i) { return group->child(i)->text(0); }, name),
                       entry);
    entries.insert(view, entry);
    tree->expandAll();
}

bool SaveChangesDialog::isChecked(MainViewInterface *view) const
{
    QTreeWidgetItem *entry = entries.value(view);
    return entry && entry->checkState(0) == Qt::Checked;
}

void SaveChangesDialog::okClicked()
{
    // Set before hide(), which ends a running exec(). The value starts at 1, so a new dialog
    // closed by its frame counts as cancelled.
    cancelled = 0;
    hide();
}

void SaveChangesDialog::cancelClicked()
{
    cancelled = 1;
    hide();
}

void SaveChangesDialog::allClicked()
{
    setAllChecked(true);
}

void SaveChangesDialog::noneClicked()
{
    setAllChecked(false);
}

void SaveChangesDialog::setAllChecked(bool checked)
{
    for (QTreeWidgetItem *entry : std::as_const(entries))
        entry->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}
