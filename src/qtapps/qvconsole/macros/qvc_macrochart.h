// MacroChartWidget: the chart of a macro report. It configures a QvBarchart
// from its "widget" element (chart format, refresh, scale marks, titles,
// legend, data points, series) and fills an item model that the view draws:
// one row per data point, one column per series, and a last hidden column
// holding each row's result item. Loads either grow a time series, whose
// oldest points scroll out past a limit, or replace every row.
//
// Row items are the chart's: rows taken over from a finished query, and
// copies of the rows an item handed in by the report has. The chart frees
// them when their model row goes and with itself.
#pragma once

#include <QList>
#include <QMap>

#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class QModelIndex;
class QStandardItemModel;
class QvBarchart;

class MacroChartWidget : public MacroQWidget
{
    Q_OBJECT

public:
    MacroChartWidget(QDomElement element, MacroReportView *report);
    ~MacroChartWidget() override;

    using MacroQWidget::update;

    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;
    bool setProperty(const char *name, const QVariant &value) override;

    int brushStyle(const QString &name);
    int penStyle(const QString &name);

    QvBarchart *chartView() const { return chart; }
    QStandardItemModel *chartModel() const { return model; }
    bool isTimeSeries() const { return timeSeries; }
    int filledRowCount() const { return filledRows; }
    int maxDataPointCount() const { return maxDataPoints; }
    int scrolledRowCount() const { return scrolledRows; }
    // The row item of a model row; null for an empty row.
    DataItem *rowItem(int row) const;

signals:
    void selected(DataItem *row);

public slots:
    void clicked(const QModelIndex &idx);
    void refreshChart();
    void update(SQLProcessorJob *job) override;
    void update(DataItem *dataItem) override;
    void update(QAbstractItemModel *model) override;
    void clear();
    bool setPropertyFromValue(const char *name, QString value) override;

protected:
    bool event(QEvent *event) override;

private:
    QString evaluated(const QDomElement &element);
    double scaleFactor(const QDomElement &series, const char *name, double fallback);
    QDomElement seriesOf(int column) const;
    void buildModel(int rows);
    void readScaleFactors();
    double plotted(int column, double value) const;
    void deleteRowItem(int row);
    void emptyRows();
    // A whole load of n rows: the row items go, n rows stay, the scale
    // factors are read again.
    void replaceRows(int n);
    // Writes the rows of item; adopted rows are taken over, others copied.
    // The rows stored, so that a job's result item can let go of them.
    QList<DataItem *> load(DataItem *item, bool adopt);
    void debugLog(const QString &text) const;

    QvBarchart *chart = nullptr;
    QStandardItemModel *model = nullptr;
    bool timeSeries = true;
    int filledRows = 10;
    int maxDataPoints = 10;
    int seriesCount = 0;
    int scrolledRows = 0;
    QMap<int, int> seriesForColumn;
    QMap<int, QDomElement> seriesElements;
    QList<double> divisors;
    QList<double> multipliers;
    QList<double> offsets;
    QList<int> columnFlags;
    QMap<QString, int> brushStyles;
    QMap<QString, int> penStyles;
};
