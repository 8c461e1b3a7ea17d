// MacroPieChartWidget: the pie chart of a macro report. Its element gives the
// title, radius and legend settings; its data element's query (or a data
// item or model) gives one column of slice values and, optionally, another
// of legend texts.
#pragma once

#include <functional>

#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class QvPieChart;

class MacroPieChartWidget : public MacroQWidget
{
    Q_OBJECT

public:
    MacroPieChartWidget(QDomElement element, MacroReportView *report);

    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;
    bool setProperty(const char *name, const QVariant &value) override;
    using MacroQWidget::update;

    QvPieChart *pieChart() const { return m_pie; }
    int dataColumn() const { return m_dataColumn; }
    int legendColumn() const { return m_legendColumn; }

public slots:
    void refreshPieChart();
    void update(SQLProcessorJob *job) override;
    void update(DataItem *item) override;
    void update(QAbstractItemModel *m) override;
    bool setPropertyFromValue(const char *name, QString value) override;

private:
    // Column numbers (1-based) this result has; a column beyond them is
    // read as none for this result only.
    void columnsFor(int columnCount, int *dataColumn, int *legendColumn);
    void logStatement(const QString &sql);
    // The slices of rows whose cells value and text give, row by row.
    void showRows(int rows, const std::function<int(int)> &columnCount, const std::function<float(int, int)> &value,
                  const std::function<QString(int, int)> &text);

    QvPieChart *m_pie;
    int m_dataColumn = 0;
    int m_legendColumn = 1;
};
