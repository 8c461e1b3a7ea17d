// "Select Table": the modal window in which the import, export, loader and
// unloader dialogs let the user pick a table or view of the current
// connection from a copy of its object tree, or type a name. A selection
// puts the object's quoted schema-qualified name into "Table:".
#pragma once

#include <QDialog>

#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"

class Metadata;
class QLineEdit;

// Keeps the selector's tree to schemas with their tables (and views),
// grouped as the main object tree groups them.
class TableSelectorFilter : public DataItemFilter
{
public:
    explicit TableSelectorFilter(bool excludeViews);

    bool filter(DataItem *item, DataItem *parent) override;

    // "options/generaloptions/objecttree@grouptablesandviews", read once.
    bool groupTablesAndViews;
    bool excludeViews;
};

class TableSelectorDlg : public QDialog
{
    Q_OBJECT

public:
    TableSelectorDlg(Metadata *metadata, bool excludeViews, QWidget *parent = nullptr,
                     Qt::WindowFlags flags = Qt::WindowFlags());
    ~TableSelectorDlg() override;

    // "Table:" as it stands, selected or typed.
    QString tableName() const;
    DataItemTree *treeWidget() const { return tree; }

private slots:
    void selectionChanged();
    void treeDoubleClicked();

private:
    Metadata *metadata;
    DataItemTree *tree;
    QLineEdit *tableField;
    // Owned by the tree.
    TableSelectorFilter *m_filter;
};
