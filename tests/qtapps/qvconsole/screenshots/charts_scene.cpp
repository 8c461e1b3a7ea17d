// Macro charts as a report shows them: a column, a 3-D column, a line with
// point markers, a point, a scatter and a stacked chart, each with its
// title, axis titles, grid and legend, over a day of made-up load figures.
#include <QDomDocument>

#include <cmath>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/macros/qvc_macrochart.h"
#include "qtapps/qvconsole/screenshots/scene.h"

namespace {

// Three series of load figures per hour, and the hour as the x value.
DataItem *loadFigures(int hours)
{
    auto *item = new DataItem;
    for (int h = 0; h < hours; ++h) {
        auto *row = new DataItem;
        const double reads = 30 + 25 * std::sin(h / 3.0);
        const double writes = 18 + 12 * std::cos(h / 4.0);
        const double sorts = 8 + (h % 5) * 3;
        row->setValues({QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')), reads, writes, sorts});
        item->appendChild(row);
    }
    return item;
}

// legendX: the legend beside the plot where the columns would hide it;
// pen: the series pen width, wide for point charts.
QWidget *chartScene(const char *title, const char *format, int hours, const char *rangeMax, int legendX = 12,
                   int pen = 2)
{
    const QString xml = QStringLiteral(
                            "<widget type=\"chart\">"
                            "<chartformat %1/>"
                            "<update timeseries=\"no\"/>"
                            "<scalemarks majorxgrid=\"4\" minorxgrid=\"1\"/>"
                            "<title style=\"font-size:14px; font-weight:bold\">%2</title>"
                            "<properties legendTitle=\"Activity\" legendTitleStyle=\"font-weight:bold\" "
                            "showLegends=\"true\" showLegendsBox=\"true\" "
                            "legendsBoxStyle=\"background:#f4f4f4; border:1px solid #909090\" legendsOffsetX=\"%4\" "
                            "legendsOffsetY=\"6\"/>"
                            "<x><title>hour of the day</title></x>"
                            "<y><title>operations per second</title><rangemax>%3</rangemax>"
                            "<series datacol=\"0\" label=\"hour\" xvalue=\"true\" istext=\"true\"/>"
                            "<series datacol=\"1\" label=\"reads\" barcolor=\"#2a7ab0\" units=\"ops\" penwidth=\"%5\"/>"
                            "<series datacol=\"2\" label=\"writes\" barcolor=\"#e07b39\" units=\"ops\" "
                            "brushstyle=\"Dense3Pattern\" penwidth=\"%5\" penstyle=\"DashLine\"/>"
                            "<series datacol=\"3\" label=\"sorts\" barcolor=\"#3c9a4a\" units=\"ops\" penwidth=\"%6\"/>"
                            "</y></widget>")
                            .arg(QString::fromLatin1(format), QString::fromLatin1(title), QString::fromLatin1(rangeMax))
                            .arg(legendX)
                            .arg(pen)
                            .arg(pen * 2);
    QDomDocument document;
    document.setContent(xml);
    auto *chart = new MacroChartWidget(document.documentElement(), nullptr);
    chart->setWindowTitle(QString::fromLatin1(title));
    chart->resize(660, 480);
    DataItem *figures = loadFigures(hours);
    chart->update(figures);
    delete figures;
    return chart;
}

qvcshots::Scene columnChart("macro_chart_column", [] {
    return chartScene("Load by hour", "type=\"column\"", 8, "100");
});
qvcshots::Scene columnChart3D("macro_chart_column_3d", [] {
    return chartScene("Load by hour in depth", "type=\"column\" subtype=\"3-D\" depth=\"20%\" angle=\"30\"", 10, "60",
                      300);
});
qvcshots::Scene lineChart("macro_chart_line", [] {
    return chartScene("Load through the day", "type=\"line\" subtype=\"point\"", 24, "70", 490);
});
qvcshots::Scene pointChart("macro_chart_point", [] {
    return chartScene("Load samples", "type=\"point\"", 24, "70", 12, 4);
});
qvcshots::Scene scatterChart("macro_chart_scatter", [] {
    return chartScene("Load side by side", "type=\"scatter\"", 6, "70");
});
qvcshots::Scene stackChart("macro_chart_stack", [] {
    return chartScene("Total load", "type=\"stack\"", 12, "120", 300);
});

// The chart a quick visualisation of "select ONO, AMOUNT, CUST from
// SALES.ORDERS" opens: ONO for the x values, AMOUNT and CUST plotted, in
// the chart element the quick chart writes, across a wide frame.
qvcshots::Scene quickChart("quickviz_chart", [] {
    const QString xml = QStringLiteral(
        "<widget type=\"chart\" row=\"1\" column=\"0\" minwidth=\"250\" minheight=\"200\" >"
        "<chartformat type=\"column\" subtype=\"3-D\" angle=\"30\" depth=\"10%\" mindepth=\"20\"/>"
        "<title style=\"color:black;font-size:10px;font-weight:bold\">orders</title>"
        "<properties legendStyle=\"font: bold;\" legendTitle=\"key\" legendTitleStyle=\"font:bold;\" "
        "showLegends=\"true\" showLegendsBox=\"true\" legendsBoxStyle=\"\" />"
        "<x><title style=\"font-weight:bold\">x axis</title><datapoints>3</datapoints>"
        "<maxdatapoints>10000</maxdatapoints></x>"
        "<y><title style=\"font-weight:bold\" type=\"value\">y axis</title>"
        "<rangemax type=\"value\">300</rangemax><rangemin type=\"value\">0</rangemin>"
        "<series xvalue=\"true\" datacol=\"0\" barcolor=\"#ff0000\" label=\"ONO\"/>"
        "<series datacol=\"1\" barcolor=\"#00ff00\" label=\"AMOUNT\"/>"
        "<series datacol=\"2\" barcolor=\"#0000ff\" label=\"CUST\"/>"
        "</y><data id=\"data1\"/></widget>");
    QDomDocument document;
    document.setContent(xml);
    auto *chart = new MacroChartWidget(document.documentElement(), nullptr);
    chart->setWindowTitle(QStringLiteral("QuickViz: orders"));
    chart->resize(900, 420);
    auto *orders = new DataItem;
    for (const QVariantList &values : {QVariantList{10, 150.0, 1}, QVariantList{11, 20.0, 2}, QVariantList{12, 300.0, 1}}) {
        auto *row = new DataItem;
        row->setValues(values);
        orders->appendChild(row);
    }
    chart->update(orders);
    delete orders;
    return chart;
});

} // namespace
