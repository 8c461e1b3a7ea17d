// TableView: the inspector of one table. It makes its tabs at once, fills
// the Info tab at once and every other tab when it becomes current; the
// database view's periodic refresh reaches the current tab only. It works
// out the status text (how much of the table is in RAM, whether rows are
// limited) that the Content and Row Count tabs show before they query.
#pragma once

#include <QObject>

#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"

class ColumnsTabWidget;
class CompressedDataMapWidget;
class ExternalTableTabWidget;
class QueriedItem;
class ContentTabWidget;
class CreateTextTabWidget;
class DatabaseView;
class DepenenciesTabWidget;
class InfoTabWidget;
class KeysTabWidget;
class RamDiskTabWidget;
class PrivilegesTabWidget;
class RowCountTabWidget;
class Table;
class TableOrView;

// The row limit of content grids, -1 for none, and the text that says rows
// are not limited ("" while they are).
struct RowLimit
{
    int limit = 1000;
    bool limited = true;
    static RowLimit fromSettings();
    // statusText extended for the Content tab: kind is "Table " or "View ".
    QString contentStatus(const QString &statusText, const QString &kind) const;
};

class TableView : public ObjectViewWidget
{
    Q_OBJECT

public:
    // skipExistenceCheck: passed to the Info tab.
    TableView(Table *table, DatabaseView *databaseView, bool skipExistenceCheck);
    ~TableView() override;

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool refresh);

    // The Row Count tab's text for a table: its RAM state.
    static QString statusText(TableOrView *table);

    int currentTabIndex() const { return currentTab; }

    // The query of the compressed data maps tab: per column its statistics
    // time, map build time, block pages and map size.
    QueriedItem *createCompressedDataItem();

signals:
    void displayTableOrView(const QString &name, int schemaId);

private slots:
    void tabChanged(int index);

private:
    Table *table;
    int currentTab = 0;
    InfoTabWidget *infoTab = nullptr;
    ColumnsTabWidget *columnsTab = nullptr;
    ContentTabWidget *contentTab = nullptr;
    RowCountTabWidget *rowCountTab = nullptr;
    KeysTabWidget *keysTab = nullptr;
    PrivilegesTabWidget *privilegesTab = nullptr;
    DepenenciesTabWidget *dependenciesTab = nullptr;
    CreateTextTabWidget *createTextTab = nullptr;
    RamDiskTabWidget *ramDiskTab = nullptr;
    CompressedDataMapWidget *compressedDataTab = nullptr;
    ExternalTableTabWidget *externalTableTab = nullptr;
    QueriedItem *compressedDataItem = nullptr;
};

// The inspector of an SQL view: seven tabs, four for an invalidated view.
class ViewObjectView : public ObjectViewWidget
{
    Q_OBJECT

public:
    ViewObjectView(TableOrView *view, DatabaseView *databaseView, bool skipExistenceCheck);

    Q_INVOKABLE void refresh() override;
    DataItem *displayedItem() override;
    void updateTab(int index, bool force);

    int currentTabIndex() const { return currentTabNumber; }

private slots:
    void tabChanged(int index);

private:
    TableOrView *view;
    DatabaseView *databaseView;
    int currentTabNumber = 0;
};
