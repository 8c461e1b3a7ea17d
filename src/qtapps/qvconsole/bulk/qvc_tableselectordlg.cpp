/*
 * Builds a picker around an object tree and a text field, where the field alone holds the answer.
 * Selecting exactly one table or view writes its qualified name into the field, another selection
 * empties it, and tableName() hands the field's text to the caller. The filter, installed on the
 * tree before the tree is laid out, trims only what sits directly below a schema.
 */
#include "qtapps/qvconsole/bulk/qvc_tableselectordlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

TableSelectorFilter::TableSelectorFilter(bool views) : groupTablesAndViews(false), excludeViews(views)
{
    if (Configuration *configuration = appConfiguration())
        groupTablesAndViews = configuration->getBool("options/generaloptions/objecttree@grouptablesandviews", false);
}

bool TableSelectorFilter::filter(DataItem *item, DataItem *parent)
{
    if (!parent || !item || parent->objectName() != QLatin1String("schema"))
        return true;
    const QString name = item->objectName();
    if (name == QLatin1String("tablesandviews"))
        return false;
    const bool group = name == QLatin1String("tables") || name == QLatin1String("temptables") ||
                       name == QLatin1String("views");
    const bool object = name == QLatin1String("table") || name == QLatin1String("view");
    // With the setting on, the group nodes go and direct "table" and "view" children stay; with it
    // off it is the reverse. So a schema child named "tables" passes only when the setting is off,
    // and one named "table" only when it is on.
    if (groupTablesAndViews ? group : object)
        return false;
    // Both names are needed: "view" can get this far only with the setting on, "views" only with
    // it off.
    if (excludeViews && (name == QLatin1String("view") || name == QLatin1String("views")))
        return false;
    return true;
}

TableSelectorDlg::TableSelectorDlg(Metadata *root, bool excludeViews, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), metadata(root), m_filter(new TableSelectorFilter(excludeViews))
{
    auto *layout = new QVBoxLayout(this);
    tree = new DataItemTree(root ? root->schemas() : nullptr, false, false);
    // A double-click chooses the object here, so it must not also expand or collapse the node.
    tree->setExpandsOnDoubleClick(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setHeaderHidden(true);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    tree->addFilter(m_filter);
    layout->addWidget(tree);

    auto *nameRow = new QHBoxLayout;
    tableField = new QLineEdit;
    tableField->setObjectName(QStringLiteral("Table:"));
    nameRow->addWidget(new QLabel(QStringLiteral("Table:")));
    nameRow->addWidget(tableField);
    layout->addLayout(nameRow);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    setWindowTitle(QStringLiteral("Select Table"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &TableSelectorDlg::selectionChanged);
    connect(tree, &QTreeWidget::doubleClicked, this, &TableSelectorDlg::treeDoubleClicked);
}

TableSelectorDlg::~TableSelectorDlg()
{
    // The tree owns its filter and deletes it with itself.
    delete tree;
}

QString TableSelectorDlg::tableName() const
{
    return tableField->text();
}

void TableSelectorDlg::selectionChanged()
{
    // The text stays empty for a schema or group node, so moving the selection to one also clears
    // a name the user typed.
    QString text;
    const QList<DataItem *> items = tree->selectedDataItems();
    if (items.size() == 1 && (items.first()->inherits("Table") || items.first()->inherits("View"))) {
        if (auto *object = dynamic_cast<TableOrViewOrScript *>(items.first()))
            text = object->qualifiedName();
    }
    tableField->setText(text);
}

void TableSelectorDlg::treeDoubleClicked()
{
    // The field decides, not the clicked node: selecting a schema has emptied it, so
    // double-clicking that schema does not close the dialog.
    if (!tableField->text().isEmpty())
        QDialog::accept();
}
