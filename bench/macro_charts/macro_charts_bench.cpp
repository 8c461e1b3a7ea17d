// Paint times of QvBarchart against Qt Charts' QChartView for the same
// series, column and line charts, into images of the same size.
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QStandardItemModel>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "qtapps/qvconsole/macros/qvc_barchart.h"

namespace {

// Times how long two chart widgets take to paint the same four sine series and prints the figures
// side by side. For a chart kind and a row count, main calls ours and then theirs; both take their
// numbers from value, build and show a widget of Width by Height, let pending events run, and hand
// the widget to timePaints. The least time from each side gives the ratio that is compared with
// the target. A change to the data, size or labels on one side has to be made on the other too, or
// the ratio compares different pictures.
constexpr int Series = 4;
constexpr int Width = 900;
constexpr int Height = 500;
const QColor Colours[Series] = {QColor(0x2a7ab0), QColor(0xe07b39), QColor(0x3c9a4a), QColor(0x9a3c8f)};

// A sine between 10 and 90 that repeats about every 44 rows (2 pi times 7), shifted by one radian
// per series so that the lines don't coincide. Row 0 of series 0 gives 50.
double value(int row, int series)
{
    return 50 + 40 * std::sin(row / 7.0 + series);
}

// Both in milliseconds. The ratio uses least, since interruptions can only add to a paint's time;
// median is printed beside it to show the usual paint.
struct Times {
    double least;
    double median;
};

// Paints once untimed (layout, caches), then `runs` timed paints.
Times timePaints(QWidget *widget, int runs)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    widget->render(&image);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // Clearing happens before the clock starts, so its cost stays out of the figure.
        image.fill(Qt::white);
        QElapsedTimer clock;
        clock.start();
        widget->render(&image);
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // Needs at least one run, which main ensures. With an even count this is the upper of the two
    // middle values: 30 runs take index 15, the sixteenth smallest.
    return {ms.front(), ms[ms.size() / 2]};
}

Times ours(int rows, bool line, int runs)
{
    // The model outlives the view, which is declared after it and so destroyed first. The extra
    // last column gets no cell values, just the hidden flag below.
    QStandardItemModel model(rows, Series + 1);
    for (int c = 0; c < Series; ++c) {
        model.setHeaderData(c, Qt::Horizontal, QStringLiteral("series %1").arg(c + 1), Qt::EditRole);
        model.setHeaderData(c, Qt::Horizontal, Colours[c], Qt::DecorationRole);
        model.setHeaderData(c, Qt::Horizontal, 0, ChartRole::ColumnFlagsRole);
        for (int r = 0; r < rows; ++r)
            model.setData(model.index(r, c), value(r, c));
    }
    model.setHeaderData(Series, Qt::Horizontal, ColumnFlag::HiddenFlag, ChartRole::ColumnFlagsRole);
    QvBarchart view;
    view.setFrameShape(QFrame::NoFrame);
    // Without frame and scroll bars the whole image area is left to the chart.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setChartType(line ? QStringLiteral("line") : QStringLiteral("column"));
    view.setChartTitle(QStringLiteral("Load"));
    view.setXLabel(QStringLiteral("row"));
    view.setYLabel(QStringLiteral("value"));
    view.setShowLegends(true);
    view.setMajorXGrid(10);
    view.setModel(&model);
    view.resize(Width, Height);
    view.show();
    // Delivers the pending show and resize events before the layout is brought up to date, so that
    // this work falls outside the timed paints.
    QApplication::processEvents();
    view.updateLayout();
    return timePaints(&view, runs);
}

Times theirs(int rows, bool line, int runs)
{
    // Freed by the QChartView below, which takes ownership of the chart; the chart in turn owns
    // the series added to it.
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Load"));
    chart->legend()->show();
    chart->setAnimationOptions(QChart::NoAnimation);
    if (line) {
        for (int c = 0; c < Series; ++c) {
            auto *series = new QLineSeries;
            series->setName(QStringLiteral("series %1").arg(c + 1));
            series->setColor(Colours[c]);
            QList<QPointF> points;
            points.reserve(rows);
            for (int r = 0; r < rows; ++r)
                points.append(QPointF(r, value(r, c)));
            // Handing over the points in one call signals one change instead of one per point.
            series->replace(points);
            chart->addSeries(series);
        }
        chart->createDefaultAxes();
    } else {
        auto *series = new QBarSeries;
        for (int c = 0; c < Series; ++c) {
            auto *set = new QBarSet(QStringLiteral("series %1").arg(c + 1));
            set->setColor(Colours[c]);
            QList<qreal> values;
            values.reserve(rows);
            for (int r = 0; r < rows; ++r)
                values.append(value(r, c));
            set->append(values);
            series->append(set);
        }
        chart->addSeries(series);
        // The default axes are derived from the series already in the chart, so this has to follow
        // addSeries.
        chart->createDefaultAxes();
    }
    QChartView view(chart);
    view.resize(Width, Height);
    view.show();
    QApplication::processEvents();
    return timePaints(&view, runs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to 1, since timePaints needs a sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    // Optional filter for profiling one case: a chart kind and a row count.
    const QString onlyChart = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const int onlyRows = argc > 3 ? std::atoi(argv[3]) : 0;
    std::printf("paint into %dx%d images, %d series, %d paints per chart (least / median ms)\n", Width, Height, Series,
                runs);
    std::printf("%-7s %7s  %17s  %17s  %7s  %s\n", "chart", "rows", "QvBarchart", "Qt Charts", "ratio", "target");
    bool all = true;
    for (bool line : {false, true}) {
        if (!onlyChart.isEmpty() && onlyChart != QLatin1String(line ? "line" : "column"))
            continue;
        for (int rows : {10, 1000, 10000}) {
            if (onlyRows > 0 && rows != onlyRows)
                continue;
            const Times a = ours(rows, line, runs);
            const Times b = theirs(rows, line, runs);
            const double ratio = a.least / b.least;
            bool met = ratio <= 0.5;
            // The smallest chart must also meet an absolute limit: 20 ms against 50 ms is a ratio
            // of 0.4, yet misses at 10 rows.
            if (rows == 10)
                met = met && a.least < 16;
            all = all && met;
            std::printf("%-7s %7d  %7.2f / %7.2f  %7.2f / %7.2f  %7.3f  %s\n", line ? "line" : "column", rows, a.least,
                        a.median, b.least, b.median, ratio, met ? "met" : "MISSED");
        }
    }
    std::printf("targets (at most 0.5 of Qt Charts' time; under 16 ms at 10 rows): %s\n",
                all ? "all met" : "not all met");
    return 0;
}
