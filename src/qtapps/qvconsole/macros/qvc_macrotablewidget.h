// MacroTableWidget: a query result as the console's result grid in a macro
// report. The query is the element's "sql" child, evaluated afresh at every
// refresh; with an "update" child it runs periodically, never while its last
// run is still pending. A failed run shows a two-column error table.
#pragma once

#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class CopyEnabledTableView;
class TableModel;

class MacroTableWidget : public MacroQWidget
{
    Q_OBJECT

public:
    MacroTableWidget(QDomElement element, MacroReportView *report);
    ~MacroTableWidget() override;

    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;
    bool setProperty(const char *name, const QVariant &value) override;

    CopyEnabledTableView *grid() const { return m_grid; }
    TableModel *model() const { return m_model; }
    DataItem *resultItem() const { return m_resultItem; }

public slots:
    void refreshTable();
    void update(SQLProcessorJob *job) override;
    void update(DataItem *item) override;
    void update(QAbstractItemModel *m) override;
    void update() override;
    bool setPropertyFromValue(const char *name, QString value) override;

protected:
    void customEvent(QEvent *event) override;

private:
    // Shows item in a new model; owned, when given, is the item's owner
    // until the next model replaces it.
    void show(DataItem *item, DataItem *owned);
    void takeResults(SQLProcessorJob *job);

    TableModel *m_model = nullptr;
    DataItem *m_resultItem;
    // The item behind the shown model when it is not the result item (the
    // error table, a copied model).
    DataItem *m_shownItem = nullptr;
    CopyEnabledTableView *m_grid = nullptr;
};
