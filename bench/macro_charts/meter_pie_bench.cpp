// The dial gauge and the pie chart of macro reports, timed in one process:
// needle moves (a copy of the cached dial and the needle) against full dial
// renders, and a pie of 50 slices against Qt Charts' QPieSeries in a
// QChartView of the same image size, with and without legends, painting
// only and with new values before each paint. Prints figures, asserts
// nothing.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPieSeries>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "qtapps/qvconsole/macros/qvc_meterview.h"
#include "qtapps/qvconsole/macros/qvc_piechartview.h"

namespace {

// Milliseconds per call of step: the best of five batches of runs / 5
// calls each, after one untimed call, so that a busy machine's stalls count
// as little as they can.
double perCall(int runs, const std::function<void(int)> &step)
{
    step(0);
    const int batch = qMax(1, runs / 5);
    double best = 1e300;
    int i = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < batch; ++n)
            step(i++);
        best = qMin(best, clock.nsecsElapsed() / 1e6 / batch);
    }
    return best;
}

QList<float> pieValues(int slices, int round)
{
    QList<float> values;
    for (int i = 0; i < slices; ++i)
        values << float(1 + (i * 7 + round) % 23);
    return values;
}

void fillSeries(QPieSeries *series, const QList<float> &values)
{
    series->clear();
    for (int i = 0; i < values.size(); ++i)
        series->append(QStringLiteral("Data %1").arg(i + 1), values[i]);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int moves = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int paints = argc > 2 ? std::atoi(argv[2]) : 200;
    const int slices = 50;

    // ---- meter
    QvMeter meter;
    meter.resize(161, 161);
    meter.show();
    QApplication::processEvents();
    const double move = perCall(moves, [&](int i) { meter.setValue(float(i % 100)); });
    // The move's own drawing (dial copy, hub, shaft and head) without Qt's
    // repaint machinery around it: the widget rendered into an image.
    QImage frame(meter.size(), QImage::Format_ARGB32_Premultiplied);
    const double paintOnly = perCall(moves, [&](int) {
        QPainter painter(&frame);
        meter.render(&painter);
    });
    const double render = perCall(moves, [&](int) { meter.renderDial(); });
    const double update = perCall(moves / 10, [&](int) { meter.updateDial(); });
    std::printf("meter: %d needle moves, %d dial renders: a move %.1f us, a render %.1f us, a render and repaint "
                "%.1f us\n",
                moves, moves, move * 1000, render * 1000, update * 1000);
    std::printf("meter: a move costs %.3f of a render (target at most 0.1); its drawing alone %.1f us, %.3f of a "
                "render\n",
                move / render, paintOnly * 1000, paintOnly / render);

    // ---- pie
    const QSize size(700, 500);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);

    QvPieChart pie;
    pie.setFrameShape(QFrame::NoFrame);
    pie.resize(size);
    pie.setRadius(160);
    pie.setValues(pieValues(slices, 0));
    pie.show();

    auto *series = new QPieSeries;
    fillSeries(series, pieValues(slices, 0));
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->setAnimationOptions(QChart::NoAnimation);
    QChartView view(chart);
    // Both draw antialiased, as the pie view always does.
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(size);
    view.show();
    QApplication::processEvents();

    const auto paint = [&image](QWidget *widget) {
        image.fill(Qt::white);
        QPainter painter(&image);
        widget->render(&painter);
    };
    for (bool legend : {false, true}) {
        pie.setShowLegends(legend);
        chart->legend()->setVisible(legend);
        QApplication::processEvents();
        const double ours = perCall(paints, [&](int) { paint(pie.viewport()); });
        const double theirs = perCall(paints, [&](int) { paint(&view); });
        const double oursNew = perCall(paints, [&](int i) {
            pie.setValues(pieValues(slices, i));
            paint(pie.viewport());
        });
        const double theirsNew = perCall(paints, [&](int i) {
            fillSeries(series, pieValues(slices, i));
            paint(&view);
        });
        std::printf("pie %d slices, %dx%d, legend %s: paint %.3f ms vs QChartView %.3f ms (ratio %.3f); "
                    "new values and paint %.3f ms vs %.3f ms (ratio %.3f) (target at most 0.5)\n",
                    slices, size.width(), size.height(), legend ? "on " : "off", ours, theirs, ours / theirs,
                    oursNew, theirsNew, oursNew / theirsNew);
    }
    return 0;
}
