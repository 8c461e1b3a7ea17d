// The columns an external script receives or sends, as a grid that can be
// edited like a table's columns: added columns, renames and type changes
// become "alter table" statements on the script's name; a comment is saved
// as soon as it is edited. A script's columns count as holding rows: they
// are never deleted or reordered from here.
#pragma once

#include <QPointer>
#include <QStringList>

#include "qtapps/qvconsole/inspect/qvc_alterstatement.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

class ExtScriptColumnsItem;
class QCheckBox;
class QPushButton;

class ExtScriptColumnsTabWidget : public TabWidget
{
    Q_OBJECT

public:
    ExtScriptColumnsTabWidget(ObjectViewWidget *view, DataItem *object, QueriedItem *item,
                              ExtScriptColumnsItem *columns);
    ~ExtScriptColumnsTabWidget() override;

    void updateContents(bool refresh) override;

    QCheckBox *editCheck() const { return editCheckBox; }
    QPushButton *button(const QString &text) const;
    AlterTableStatements generateAlterStatements() const;

protected:
    void customEvent(QEvent *event) override;

protected slots:
    void enableEditingToggled(bool on);
    void addColumnClicked();
    void viewSQLClicked();
    void alterTableClicked();
    void cancelAddClicked();
    void itemChanged(DataItem *item);
    void columnDefinitionChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void executeSQL();
    void executeSQL2();

private:
    void rebuild(bool fresh);
    void showChangeButtons();
    // The type, scale, precision, nullable and character set editors of
    // the grid, with typeEditor for the types.
    void setCellEditors(ColTypeDelegate *typeEditor);
    // After the statements: the grid read again from the server.
    void reload();

    QueriedItem *snapshotItem = nullptr;
    TableModel *snapshotModel = nullptr;
    QPointer<ExtScriptColumnsItem> columnsItem;
    QCheckBox *editCheckBox = nullptr;
    QList<QPushButton *> buttons;
    QStringList loadedNames;
    QList<int> rowOrigins;
    QString mainStatement;
    QString renameStatement;
    bool renamePending = false;
    bool editing = false;
    AddColTypeDelegate addColTypeDelegate;
    ColTypeDelegate colTypeDelegate;
    NullableDelegate nullableDelegate;
    CharsetDelegate charsetDelegate;
    ColPrecisionDelegate colPrecisionDelegate;
    ColScaleDelegate colScaleDelegate;
};
