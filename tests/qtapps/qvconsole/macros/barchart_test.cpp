// The bar chart view offscreen: layout numbers per chart type, the value
// scale and its labels, the vertical grid, the legend's size, the setters'
// clamps, the tool-tip texts, hit testing, and pixels probed at computed
// positions on rendered images.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <cmath>
#include <memory>

#include "qtapps/qvconsole/macros/qvc_barchart.h"

namespace barchart_test_detail {

// A style that gives a title label exactly this height.
QString heightStyle(int height)
{
    return QStringLiteral("min-height:%1px; max-height:%1px;").arg(height);
}

QString sizeStyle(int width, int height)
{
    return heightStyle(height) + QStringLiteral("min-width:%1px; max-width:%1px;").arg(width);
}

// rows x series values, every series drawn; one hidden trailing column.
std::unique_ptr<QStandardItemModel> seriesModel(int rows, int series, double value = 50)
{
    auto model = std::make_unique<QStandardItemModel>(rows, series + 1);
    for (int c = 0; c < series; ++c) {
        model->setHeaderData(c, Qt::Horizontal, 0, ChartRole::ColumnFlagsRole);
        for (int r = 0; r < rows; ++r)
            model->setData(model->index(r, c), value);
    }
    model->setHeaderData(series, Qt::Horizontal, ColumnFlag::HiddenFlag, ChartRole::ColumnFlagsRole);
    return model;
}

// A view whose viewport is exactly w x h, shown offscreen.
class ChartFixture : public ::testing::Test
{
protected:
    void makeView(int w, int h)
    {
        view = std::make_unique<QvBarchart>();
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(w, h);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_EQ(view->viewport()->size(), QSize(w, h));
    }

    void titles(int title, int xTitle, int yTitle)
    {
        view->setChartTitle("T");
        view->setChartTitleStyle(heightStyle(title));
        view->setXLabel("X");
        view->setXLabelStyle(heightStyle(xTitle));
        view->setYLabel("Y");
        view->setYLabelStyle(heightStyle(yTitle));
    }

    QImage render()
    {
        view->viewport()->update();
        return view->viewport()->grab().toImage();
    }

    std::unique_ptr<QvBarchart> view;
    std::unique_ptr<QStandardItemModel> model;
};

using Layout = ChartFixture;

struct LayoutCase {
    const char *name;
    const char *type;
    const char *subtype;
    int rows, series, w, h;
    int maxColumn; // 0: default
    int gap;       // -1: as the type sets it
    QSize plot;
    QPoint origin;
    QSize content;
    int slot, column, seriesGap;
    QPoint xLabel;
};

TEST_F(Layout, PlotSizesOriginsAndWidthsPerChartType)
{
    const LayoutCase cases[] = {
        // The worked example: height clamped to 300, column width to 20.
        {"flat", "column", "", 12, 2, 800, 400, 0, -1, {614, 300}, {57, 41}, {721, 380}, 52, 20, 10, {57, 357}},
        // A wide view: the column width is the upper bound, the gap as set.
        {"flat gap 6", "column", "", 4, 1, 800, 400, 0, 6, {98, 300}, {57, 41}, {205, 380}, 26, 20, 6, {57, 357}},
        // Narrow: the lower bound 7 and a plot wider than the view.
        {"flat narrow", "column", "", 30, 2, 400, 400, 0, -1, {770, 300}, {57, 41}, {877, 380}, 26, 7, 10, {57, 357}},
        // 3-D: one column per slot, gap 4; the x title drops by N x step,
        // and the plot moves right by the front row's step to the left (75).
        {"3-D", "column", "3-D", 10, 2, 800, 400, 0, -1, {236, 300}, {132, 41}, {418, 380}, 24, 20, 4, {132, 357 + 259}},
        // Stack: the gap is 1 whatever was set.
        {"stack", "stack", "", 10, 3, 800, 400, 0, 6, {209, 300}, {57, 41}, {316, 380}, 21, 20, 1, {57, 357}},
        // Line: no gaps, lower bound 1: 1000 points in 600 pixels.
        {"line", "line", "", 1000, 2, 600, 400, 0, -1, {1000, 300}, {57, 41}, {1107, 380}, 1, 1, 0, {57, 357}},
        {"point", "point", "", 20, 1, 800, 400, 0, -1, {400, 300}, {57, 41}, {507, 380}, 20, 20, 0, {57, 357}},
        // Scatter: flat columns with gap 10.
        {"scatter", "scatter", "", 5, 2, 800, 400, 0, 3, {250, 300}, {57, 41}, {357, 380}, 52, 20, 10, {57, 357}},
        // A low view: the plot height never goes below 100.
        {"low", "column", "", 2, 1, 800, 150, 5, -1, {20, 100}, {57, 41}, {127, 180}, 15, 5, 10, {57, 157}},
        // Between the bounds the height is what the view leaves: 300 - 80.
        {"mid height", "column", "", 2, 1, 800, 300, 0, -1, {50, 220}, {57, 41}, {157, 300}, 30, 20, 10, {57, 277}},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeView(c.w, c.h);
        titles(20, 15, 14);
        view->setChartType(c.type);
        view->setChartSubtype(c.subtype);
        if (c.maxColumn)
            view->setMaxColumnWidth(c.maxColumn);
        if (c.gap >= 0)
            view->setSeriesGap(c.gap);
        model = seriesModel(c.rows, c.series);
        view->setModel(model.get());
        view->updateLayout();
        EXPECT_EQ(view->plotSize(), c.plot);
        EXPECT_EQ(view->plotOrigin(), c.origin);
        EXPECT_EQ(view->contentSize(), c.content);
        EXPECT_EQ(view->slotWidth(), c.slot);
        EXPECT_EQ(view->columnWidth(), c.column);
        EXPECT_EQ(view->seriesGap(), c.seriesGap);
        EXPECT_EQ(view->titlePos(), QPoint(c.origin.x(), 5));
        EXPECT_EQ(view->xLabelPos(), c.xLabel);
        EXPECT_EQ(view->yLabelPos(), QPoint(1, c.origin.y() + c.plot.height()));
        // The scroll bars cover what does not fit.
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), std::max(0, c.content.width() - c.w));
        EXPECT_EQ(view->verticalScrollBar()->maximum(), std::max(0, c.content.height() - c.h));
        EXPECT_EQ(view->horizontalScrollBar()->pageStep(), c.content.width());
    }
}

TEST_F(Layout, DepthStepsFollowAngleDepthAndMinimum)
{
    struct Case {
        int angle;
        const char *depth;
        int minDepth;
        double down, left;
    };
    // Plot 200 high (viewport 280 with 20 + 15 title heights), 2 series.
    const Case cases[] = {
        {30, "100%", 0, 86.60, 50.00},
        {30, "10%", 0, 8.66, 5.00},
        {30, "10%", 60, 25.98, 15.00},
        {90, "100", 0, 0.0, 100.0},
        {-30, "50%", 0, 43.30, -25.00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth + std::to_string(c.angle));
        makeView(800, 280);
        titles(20, 15, 14);
        view->setChartType("column");
        view->setChartSubtype("3d");
        view->setAngle(c.angle);
        view->setDepth(c.depth);
        view->setMinDepth(c.minDepth);
        model = seriesModel(4, 2);
        view->setModel(model.get());
        view->updateLayout();
        ASSERT_EQ(view->plotSize().height(), 200);
        EXPECT_NEAR(view->depthStepDown(), c.down, 0.01);
        EXPECT_NEAR(view->depthStepLeft(), c.left, 0.01);
        EXPECT_EQ(view->xLabelPos().y(), 41 + 200 + 16 + int(2 * view->depthStepDown()));
    }
}

TEST_F(Layout, WithoutADrawnColumnTheLayoutStaysAsItWas)
{
    makeView(800, 400);
    model = seriesModel(5, 2);
    view->setModel(model.get());
    view->updateLayout();
    const QSize plot = view->plotSize();
    const int slot = view->slotWidth();
    auto hidden = seriesModel(9, 3);
    for (int c = 0; c < 3; ++c)
        hidden->setHeaderData(c, Qt::Horizontal, ColumnFlag::HiddenFlag, ChartRole::ColumnFlagsRole);
    // A column without flags is not drawn either.
    hidden->setHeaderData(1, Qt::Horizontal, QVariant(), ChartRole::ColumnFlagsRole);
    view->setModel(hidden.get());
    view->updateLayout();
    EXPECT_EQ(view->visibleSeriesCount(), 0);
    EXPECT_EQ(view->plotSize(), plot);
    EXPECT_EQ(view->slotWidth(), slot);
    EXPECT_EQ(view->seriesVisible(), QList<bool>({false, false, false, false}));
    render(); // draws axes only, and must not fail
}

// ---------------------------------------------------------------- setters

TEST(BarchartSettings, SettersStoreWithTheirLimits)
{
    QvBarchart view;
    EXPECT_EQ(view.seriesGap(), 10);
    view.setChartType("Column");
    EXPECT_EQ(view.chartType(), QvBarchart::ColumnChart);
    view.setChartType("stack");
    EXPECT_EQ(view.chartType(), QvBarchart::StackChart);
    EXPECT_EQ(view.seriesGap(), 1);
    view.setChartType("xy");
    EXPECT_EQ(view.chartType(), QvBarchart::ScatterChart);
    view.setChartType("pie");
    EXPECT_EQ(view.chartType(), QvBarchart::ScatterChart);
    view.setChartSubtype("3-D");
    EXPECT_TRUE(view.threeD());
    EXPECT_EQ(view.seriesGap(), 4);
    view.setChartType("column");
    EXPECT_EQ(view.seriesGap(), 10);
    EXPECT_TRUE(view.threeD());
    view.setChartSubtype("Point");
    EXPECT_FALSE(view.threeD());
    EXPECT_EQ(view.pointMarkers(), 1);
    view.setChartSubtype("flat");
    EXPECT_EQ(view.pointMarkers(), 0);

    struct IntCase {
        void (QvBarchart::*set)(int);
        int (QvBarchart::*get)() const;
        int in, out;
    };
    const IntCase ints[] = {
        {&QvBarchart::setMaxColumnWidth, &QvBarchart::maxColumnWidth, 500, 100},
        {&QvBarchart::setMaxColumnWidth, &QvBarchart::maxColumnWidth, -4, -4},
        {&QvBarchart::setMinColumnWidth, &QvBarchart::minColumnWidth, 0, 1},
        {&QvBarchart::setMinColumnWidth, &QvBarchart::minColumnWidth, 300, 300},
        {&QvBarchart::setSeriesGap, &QvBarchart::seriesGap, -5, 0},
        {&QvBarchart::setSeriesGap, &QvBarchart::seriesGap, 500, 100},
        {&QvBarchart::setMinDepth, &QvBarchart::minDepth, -3, 0},
    };
    for (const IntCase &c : ints) {
        (view.*c.set)(c.in);
        EXPECT_EQ((view.*c.get)(), c.out) << c.in;
    }
    for (auto [in, degrees] : {std::pair{120, 90}, {-100, -90}, {45, 45}}) {
        view.setAngle(in);
        EXPECT_NEAR(view.angle(), degrees * M_PI / 180, 1e-12) << in;
    }
    for (auto [in, percent] : {std::pair{"80%", 80}, {"80", 80}, {"%", 0}, {"ab%", 0}, {"120%%", 0}}) {
        view.setDepth(in);
        EXPECT_EQ(view.depthPercent(), percent) << in;
    }
}

TEST(BarchartSettings, LabelSettersMarkTheLayoutAndSignalLegendSettersOnlySignal)
{
    QvBarchart view;
    QSignalSpy title(&view, &QvBarchart::chartTitleChanged);
    QSignalSpy x(&view, &QvBarchart::xLabelChanged);
    QSignalSpy y(&view, &QvBarchart::yLabelChanged);
    QSignalSpy legend(&view, &QvBarchart::legendChanged);
    view.setChartTitle("Load");
    view.setChartTitleStyle("color:red");
    view.setXLabel("time");
    view.setYLabelStyle("font-weight:bold");
    view.setLegendTitle("key");
    view.setShowLegends(true);
    view.setLegendsOffsetX(7);
    view.setLegendsOffsetY(-3);
    EXPECT_EQ(title.count(), 2);
    EXPECT_EQ(x.count(), 1);
    EXPECT_EQ(y.count(), 1);
    EXPECT_EQ(legend.count(), 4);
    EXPECT_EQ(view.chartTitle(), "Load");
    EXPECT_EQ(view.xLabelText(), "time");
    EXPECT_EQ(view.legendsOffset(), QPoint(7, -3));
}

// ---------------------------------------------------------------- value scale

TEST(BarchartScale, StepsLabelsAndLinesOfTheValueAxis)
{
    struct Case {
        double min, max;
        int steps;
        double step;
        int intervals;
        QStringList labels; // bottom, top, then upward
        QList<int> ys;      // of the intermediate labels
    };
    // No layout has run: the plot is 500 x 200 at (50, 50), bottom 250.
    const Case cases[] = {
        {0, 100, 5, 20, 5, {"0", "100", "20", "40", "60", "80"}, {210, 170, 130, 90}},
        {0, 1000, 5, 200, 5, {"0", "1000", "200", "400", "600", "800"}, {210, 170, 130, 90}},
        {0, 7, 5, 1.4, 5, {"0", "7", "1.4", "2.8", "4.2", "5.6"}, {210, 170, 130, 90}},
        {0, 250000, 5, 50000, 5, {"0", "2.5E+05", "5.0E+04", "1.0E+05", "1.5E+05", "2.0E+05"}, {210, 170, 130, 90}},
        // Exactly 1 000 000 000 rounds down to half of it: 10 intervals.
        {0,
         5e9,
         5,
         5e8,
         10,
         {"0", "5.0E+09", "5.0E+08", "1.0E+09", "1.5E+09", "2.0E+09", "2.5E+09", "3.0E+09", "3.5E+09", "4.0E+09",
          "4.5E+09"},
         {230, 210, 190, 170, 150, 130, 110, 90, 70}},
        // Above it the step is 1 000 000 000; 200 / 6 gives lines 33 apart.
        {0, 6e9, 5, 1e9, 6, {"0", "6.0E+09", "1.0E+09", "2.0E+09", "3.0E+09", "4.0E+09", "5.0E+09"},
         {217, 184, 151, 118, 85}},
        {20, 20, 5, 0, 0, {"20", "20"}, {}},
        {0, 100, 0, 1, 0, {"0", "100"}, {}},
        // Eleven intervals of 2 become intervals of 20.
        {0, 22, 11, 20, 1, {"0", "22"}, {}},
        // One step that rounds to nothing: no lines, no failure.
        {0, 1.5, 1, 1.5, 1, {"0", "1.5"}, {}},
        {10, 60, 5, 10, 5, {"10", "60", "20", "30", "40", "50"}, {210, 170, 130, 90}},
    };
    for (const Case &c : cases) {
        QvBarchart view;
        view.setMinValue(c.min);
        view.setMaxValue(c.max);
        view.setYStepCount(c.steps);
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        const QvBarchart::ValueScale scale = view.valueScale();
        EXPECT_NEAR(scale.step, c.step, 1e-9);
        EXPECT_EQ(scale.intervals, c.intervals);
        QStringList texts;
        QList<int> ys;
        const QList<QvBarchart::ValueLabel> labels = view.valueLabels();
        for (int i = 0; i < labels.size(); ++i) {
            texts << labels.at(i).text;
            if (i >= 2)
                ys << labels.at(i).y;
        }
        EXPECT_EQ(texts, c.labels);
        EXPECT_EQ(ys, c.ys);
        ASSERT_GE(labels.size(), 2);
        EXPECT_EQ(labels.at(0).y, 250);
        EXPECT_EQ(labels.at(1).y, 50);
    }
    // 5 billion in 10 intervals: lines 20 pixels apart, labels in 'E'.
    QvBarchart big;
    big.setMaxValue(5e9);
    EXPECT_DOUBLE_EQ(big.valueScale().spacing, 20);
}

TEST_F(Layout, VerticalGridLinesFollowTheDroppedRows)
{
    makeView(800, 400);
    view->setMaxColumnWidth(10);
    model = seriesModel(30, 1);
    view->setModel(model.get());
    view->updateLayout();
    ASSERT_EQ(view->slotWidth(), 20);
    const int x0 = view->plotOrigin().x();
    const int right = x0 + view->plotSize().width();
    view->setRowOffset(4);
    QList<int> every3;
    for (int x = x0 + 40; x < right; x += 60)
        every3 << x;
    EXPECT_EQ(view->verticalGridLines(3), every3);
    view->setRowOffset(0);
    EXPECT_EQ(view->verticalGridLines(10).first(), x0);
    EXPECT_EQ(view->verticalGridLines(10).size(), 3);
    // Settings whose spacing is below one pixel draw nothing.
    EXPECT_TRUE(view->verticalGridLines(0.5).isEmpty());
    EXPECT_TRUE(view->verticalGridLines(-1).isEmpty());
    EXPECT_TRUE(view->verticalGridLines(0).isEmpty());
    QvBarchart fresh; // slotWidth 0 before any layout with data
    EXPECT_TRUE(fresh.verticalGridLines(2).isEmpty());
}

// ---------------------------------------------------------------- legend

TEST_F(Layout, LegendSizeWithAndWithoutHeadingAndBox)
{
    struct Case {
        const char *name;
        bool hideFirst;
        const char *title;
        bool box;
        QSize size;
    };
    // Entries 60 x 16 (their style's minimum width is above the short
    // texts), the heading 100 x 30; 24 for the colour sample, 3 between
    // entries, 8 for the box.
    const Case cases[] = {
        {"plain", false, "", false, {84, 54}},
        {"heading", false, "key", false, {100, 87}},
        {"box", false, "", true, {92, 62}},
        {"both", false, "key", true, {108, 95}},
        // The first column hidden: the gap before the first entry stays.
        {"hidden first", true, "", false, {84, 38}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeView(800, 400);
        model = seriesModel(3, 3);
        for (int i = 0; i < 3; ++i)
            model->setHeaderData(i, Qt::Horizontal, QString("S%1").arg(i), Qt::EditRole);
        if (c.hideFirst)
            model->setHeaderData(0, Qt::Horizontal, ColumnFlag::HiddenFlag, ChartRole::ColumnFlagsRole);
        view->setModel(model.get());
        view->setLegendStyle(heightStyle(16) + "min-width:60px;");
        view->setShowLegends(true);
        view->setLegendTitle(c.title);
        view->setLegendTitleStyle(sizeStyle(100, 30));
        view->setShowLegendsBox(c.box);
        view->updateLayout();
        EXPECT_EQ(view->legendSize(), c.size);
    }
    makeView(800, 400);
    model = seriesModel(3, 2);
    view->setModel(model.get());
    view->updateLayout();
    EXPECT_EQ(view->legendSize(), QSize(0, 0)); // no legend shown
}

// ---------------------------------------------------------------- tool tips and clicks

TEST_F(Layout, ToolTipTextsWithUnitsAndScaleFactors)
{
    struct Case {
        const char *name;
        double value;
        QList<std::pair<int, QVariant>> roles;
        const char *text;
    };
    const Case cases[] = {
        {"kilo", 2048, {}, "A=2.00KB, "},
        {"plain", 1023, {}, "A=1023bytes, "},
        {"mega", 3 * 1048576.0, {}, "A=3.00MB, "},
        {"no kilo unit", 2048, {{ChartRole::UnitsKRole, ""}}, "A=0.00MB, "},
        {"ms", 1500, {{ChartRole::UnitsRole, "ms"}}, "A=1.46KB, "},
        {"truncated", 7.9, {{ChartRole::UnitsRole, "s"}}, "A=7s, "},
        // ((v - offset) x divisor / multiplier) x value.
        {"factors",
         60,
         {{ChartRole::ScaleOffsetRole, 10.0},
          {ChartRole::ScaleDivisorRole, 4.0},
          {ChartRole::ScaleMultiplierRole, 2.0},
          {ChartRole::ScaleValueRole, 3.0}},
         "A=300bytes, "},
        {"tera", 5 * 1099511627776.0, {}, "A=5.00TB, "},
    };
    makeView(800, 400);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = seriesModel(2, 1, c.value);
        model->setHeaderData(0, Qt::Horizontal, "A", Qt::EditRole);
        for (const auto &[role, value] : c.roles)
            model->setHeaderData(0, Qt::Horizontal, value, role);
        view->setModel(model.get());
        view->updateLayout();
        const QPoint inRow0(view->plotOrigin().x() + 1, 100);
        EXPECT_EQ(view->toolTipText(inRow0), c.text);
    }
}

TEST_F(Layout, ToolTipListsUnhiddenColumnsAndSkipsEmptyRows)
{
    makeView(800, 400);
    model = std::make_unique<QStandardItemModel>(3, 4);
    const char *labels[] = {"when", "rows", "", "hidden"};
    for (int c = 0; c < 4; ++c)
        model->setHeaderData(c, Qt::Horizontal, labels[c], Qt::EditRole);
    model->setHeaderData(0, Qt::Horizontal, ColumnFlag::TextFlag | ColumnFlag::XValueFlag, ChartRole::ColumnFlagsRole);
    // Column 1 has no flags: not drawn, but listed.
    model->setHeaderData(2, Qt::Horizontal, QVariant(), Qt::EditRole);
    model->setHeaderData(2, Qt::Horizontal, 0, ChartRole::ColumnFlagsRole);
    model->setHeaderData(3, Qt::Horizontal, ColumnFlag::HiddenFlag, ChartRole::ColumnFlagsRole);
    model->setData(model->index(0, 0), "12:00");
    model->setData(model->index(0, 1), 12);
    model->setData(model->index(0, 2), 5);
    view->setModel(model.get());
    view->updateLayout();
    const int x0 = view->plotOrigin().x();
    const int slot = view->slotWidth();
    ASSERT_GT(slot, 0);
    // The unlabelled column is left out; the last, hidden, one still
    // leaves the separator of the one before.
    EXPECT_EQ(view->toolTipText(QPoint(x0, 0)), "when=\"12:00\", rows=12bytes, , ");
    EXPECT_EQ(view->toolTipText(QPoint(x0 + slot, 0)), ""); // row 1 is empty
    EXPECT_EQ(view->toolTipText(QPoint(x0 - 1, 0)), "");
    EXPECT_EQ(view->toolTipText(QPoint(x0 + 3 * slot, 0)), ""); // past the last row
}

TEST_F(Layout, AClickAndAToolTipAtOnePointNameTheSameRow)
{
    makeView(400, 400);
    model = seriesModel(40, 1);
    model->setHeaderData(0, Qt::Horizontal, "A", Qt::EditRole);
    for (int r = 0; r < 40; ++r)
        model->setData(model->index(r, 0), r + 1);
    view->setModel(model.get());
    view->updateLayout();
    const int x0 = view->plotOrigin().x();
    const int slot = view->slotWidth();
    ASSERT_EQ(slot, 17); // 10 + 7, the lower bound
    QSignalSpy clicks(view.get(), &QAbstractItemView::clicked);
    struct Case {
        int x, scroll, row;
    };
    const Case cases[] = {
        {x0 - 1, 0, -1}, {x0, 0, 0}, {x0 + slot - 1, 0, 0}, {x0 + slot, 0, 1}, {x0 + 5, 3 * slot, 3},
    };
    for (const Case &c : cases) {
        view->horizontalScrollBar()->setValue(c.scroll);
        ASSERT_EQ(view->horizontalScrollBar()->value(), c.scroll);
        EXPECT_EQ(view->rowAt(QPoint(c.x, 50)), c.row) << c.x;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(c.x, 50));
        ASSERT_FALSE(clicks.isEmpty());
        const QModelIndex clicked = clicks.takeLast().at(0).value<QModelIndex>();
        EXPECT_EQ(clicked.isValid() ? clicked.row() : -1, c.row) << c.x;
        const QString tip = view->toolTipText(QPoint(c.x, 50));
        EXPECT_EQ(tip, c.row < 0 ? QString() : QString("A=%1bytes, ").arg(c.row + 1)) << c.x;
    }
}

// ---------------------------------------------------------------- rendered images

using Rendered = ChartFixture;

// The colour at a point of the image, without alpha.
QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

constexpr QRgb Red = 0xff0000;
constexpr QRgb Blue = 0x0000ff;
constexpr QRgb Green = 0x00ff00;

std::unique_ptr<QStandardItemModel> colouredModel(const QList<QList<QVariant>> &columns, const QList<QColor> &colours)
{
    const int rows = int(columns.first().size());
    auto model = std::make_unique<QStandardItemModel>(rows, int(columns.size()) + 1);
    for (int c = 0; c < columns.size(); ++c) {
        model->setHeaderData(c, Qt::Horizontal, 0, ChartRole::ColumnFlagsRole);
        model->setHeaderData(c, Qt::Horizontal, colours.at(c), Qt::DecorationRole);
        for (int r = 0; r < rows; ++r)
            model->setData(model->index(r, c), columns.at(c).at(r));
    }
    model->setHeaderData(int(columns.size()), Qt::Horizontal, ColumnFlag::HiddenFlag, ChartRole::ColumnFlagsRole);
    return model;
}

TEST_F(Rendered, AColumnReachesTheComputedPixelRowInItsSeriesColour)
{
    makeView(800, 400);
    model = colouredModel({{50, 100, 150}, {25, 0, 80}}, {Qt::red, Qt::blue});
    view->setModel(model.get());
    view->updateLayout();
    const QImage image = render();
    const int bottom = view->plotOrigin().y() + view->plotSize().height();
    const int P = view->plotSize().height();
    const int cw = view->columnWidth();
    const int x0 = view->plotOrigin().x();
    const int mid = cw / 2;
    // Row 0, series 0: 50 of 100, top at bottom - P/2.
    const int top = bottom - int(P * 0.5);
    EXPECT_EQ(at(image, x0 + mid, top), Red);
    EXPECT_NE(at(image, x0 + mid, top - 1), Red);
    EXPECT_EQ(at(image, x0 + mid, bottom - 1), Red);
    // Series 1 beside it, after the bar gap.
    const int x1 = x0 + cw + view->barGap() + mid;
    EXPECT_EQ(at(image, x1, bottom - int(P * 0.25)), Blue);
    EXPECT_NE(at(image, x1, bottom - int(P * 0.25) - 1), Blue);
    // Above the maximum: drawn up to the top of the plot, not over the title.
    const int x2 = x0 + 2 * view->slotWidth() + mid;
    EXPECT_EQ(at(image, x2, view->plotOrigin().y()), Red);
    EXPECT_NE(at(image, x2, view->plotOrigin().y() - 2), Red);
    // A value of 0 draws nothing.
    EXPECT_NE(at(image, x0 + view->slotWidth() + cw + view->barGap() + mid, bottom - 2), Blue);
}

TEST_F(Rendered, StackedSeriesGoUpInColumnOrderAndNonNumbersDrawNothing)
{
    makeView(800, 400);
    const double inf = std::numeric_limits<double>::infinity();
    model = colouredModel({{20, inf}, {30, 10}}, {Qt::red, Qt::blue});
    view->setChartType("stack");
    view->setModel(model.get());
    view->updateLayout();
    const QImage image = render();
    const int bottom = view->plotOrigin().y() + view->plotSize().height();
    const int P = view->plotSize().height();
    const int x = view->plotOrigin().x() + view->columnWidth() / 2;
    const int red = int(P * 0.2);
    const int blue = int(P * 0.3);
    EXPECT_EQ(at(image, x, bottom - 1), Red);
    EXPECT_EQ(at(image, x, bottom - red), Red);
    EXPECT_EQ(at(image, x, bottom - red - 1), Blue);
    EXPECT_EQ(at(image, x, bottom - red - blue), Blue);
    EXPECT_NE(at(image, x, bottom - red - blue - 1), Blue);
    // Row 1: the infinite red value is nothing, blue sits on the axis.
    const int x1 = x + view->slotWidth();
    EXPECT_EQ(at(image, x1, bottom - 1), Blue);
    EXPECT_NE(at(image, x1, bottom - int(P * 0.1) - 1), Blue);
}

TEST_F(Rendered, ThreeDSeriesLieLowerAndLeftFrontOverBack)
{
    makeView(800, 400);
    model = colouredModel({{60, 60}, {40, 40}}, {Qt::red, Qt::blue});
    view->setChartType("column");
    view->setChartSubtype("3-d");
    view->setDepth("20%");
    view->setModel(model.get());
    view->updateLayout();
    const QImage image = render();
    const int bottom = view->plotOrigin().y() + view->plotSize().height();
    const int P = view->plotSize().height();
    const int x0 = view->plotOrigin().x();
    const int cw = view->columnWidth();
    const int left = int(x0 - view->depthStepLeft());
    const int base = int(view->depthStepDown() + bottom);
    ASSERT_GT(view->depthStepLeft(), 3);
    // The back (red) column stands on the axis; the front (blue) one
    // lower and to the left, drawn over it.
    EXPECT_EQ(at(image, x0 + cw - 1, bottom - int(P * 0.6)), Red);
    EXPECT_EQ(at(image, left + 1, base - 1), Blue);
    EXPECT_EQ(at(image, left + 1, base - int(P * 0.4)), Blue);
    EXPECT_NE(at(image, left + 1, base - int(P * 0.4) - 1), Blue);
    EXPECT_EQ(at(image, left + cw - 1, bottom - 1), Blue);
}

TEST_F(Rendered, LinesBreakAtAnInvalidCellAndMarkPointsWhenAsked)
{
    makeView(800, 400);
    model = colouredModel({{10, 10, 10, 10, 10, 10, 10, 10}}, {Qt::red});
    model->setData(model->index(5, 0), QVariant());
    model->setHeaderData(0, Qt::Horizontal, 3, ChartRole::PenWidthRole);
    view->setChartType("line");
    view->setModel(model.get());
    view->updateLayout();
    QImage image = render();
    const int y = view->plotOrigin().y() + view->plotSize().height() - int(view->plotSize().height() * 0.1);
    const int x0 = view->plotOrigin().x();
    const int slot = view->slotWidth();
    EXPECT_EQ(at(image, x0 + slot / 2, y), Red);
    EXPECT_EQ(at(image, x0 + 4 * slot - slot / 2, y), Red);
    // Row 5 is not valid: nothing from row 4 on.
    EXPECT_NE(at(image, x0 + 4 * slot + slot / 2, y), Red);
    EXPECT_NE(at(image, x0 + 6 * slot + slot / 2, y), Red);
    EXPECT_NE(at(image, x0 + 6 * slot, y), Red);

    // Markers only: a point chart with a wide pen has points at the rows.
    view->setChartType("point");
    view->updateLayout();
    image = render();
    EXPECT_EQ(at(image, x0 + 6 * slot, y), Red);
    EXPECT_NE(at(image, x0 + 6 * slot + slot / 2, y), Red);
}

TEST_F(Rendered, AScrolledChartDrawsThePointsInViewAndKnowsWhereALineEnded)
{
    makeView(400, 400);
    QList<QVariant> values;
    for (int r = 0; r < 600; ++r)
        values << 50;
    model = colouredModel({values}, {Qt::red});
    view->setChartType("line");
    view->setModel(model.get());
    view->updateLayout();
    ASSERT_EQ(view->slotWidth(), 1);
    view->horizontalScrollBar()->setValue(400);
    const int y = view->plotOrigin().y() + view->plotSize().height() / 2;
    EXPECT_EQ(at(render(), 200, y), Red); // rows near 543
    // A cell without a value far left of the view ends the line there.
    model->setData(model->index(100, 0), QVariant());
    EXPECT_NE(at(render(), 200, y), Red);

    // Columns too: a flat column chart scrolled to its end.
    model = colouredModel({values.mid(0, 40)}, {Qt::blue});
    view->setChartType("column");
    view->setModel(model.get());
    view->updateLayout();
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    const int lastColumn = view->plotOrigin().x() + 39 * view->slotWidth() - view->horizontalScrollBar()->value();
    ASSERT_GT(lastColumn, 0);
    EXPECT_EQ(at(render(), lastColumn + view->columnWidth() / 2, y + 5), Blue);
}

// The chart's grid and lines against the same strokes made with plain
// QPainter calls: a dense wave (one pixel per row, steep segments) with a
// solid grid every 10 rows, whole and scrolled, and a paint of a part of
// the view, must give exactly the reference's pixels.
TEST_F(Rendered, GridAndDenseLinesAreThePixelsOfPlainStrokes)
{
    makeView(420, 300);
    QList<QVariant> wave;
    QList<QVariant> nothing;
    for (int r = 0; r < 600; ++r) {
        wave << 50 + 45 * std::sin(r / 3.0) + (r % 23 == 0 ? 30 : 0);
        nothing << std::nan("");
    }
    model = colouredModel({wave}, {Qt::red});
    view->setChartType("line");
    view->setYStepCount(0); // no value lines over the grid
    view->setModel(model.get());
    view->updateLayout();
    ASSERT_EQ(view->slotWidth(), 1);
    const int x0 = view->plotOrigin().x();
    const int top = view->plotOrigin().y();
    const int bottom = top + view->plotSize().height();
    const int right = x0 + view->plotSize().width();

    struct Case {
        const char *name;
        int scroll;
        QRect part; // null: the whole view
    };
    const Case cases[] = {
        {"whole", 0, QRect()},
        {"scrolled", 137, QRect()},
        {"a strip", 137, QRect(150, 0, 70, 300)},
        {"a corner", 0, QRect(0, top - 3, x0 + 40, 60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->horizontalScrollBar()->setValue(c.scroll);
        ASSERT_EQ(view->horizontalScrollBar()->value(), c.scroll);

        // The reference: the chart without grid and points, then the grid,
        // the axes over it and the line, as the chart orders them.
        for (int r = 0; r < wave.size(); ++r)
            model->setData(model->index(r, 0), nothing.at(r));
        view->setMajorXGrid(-1);
        QImage expected = render();
        {
            QPainter painter(&expected);
            painter.translate(-c.scroll, 0);
            painter.setPen(QPen(Qt::gray));
            for (int x = x0; x < right; x += 10)
                painter.drawLine(x, top, x, bottom);
            painter.setPen(QPen(Qt::black));
            painter.drawLine(x0, top, x0, bottom);
            painter.drawLine(x0, bottom, right, bottom);
            QPolygon line;
            for (int r = 0; r < wave.size(); ++r)
                line << QPoint(x0 + r, bottom - view->valueHeight(wave.at(r).toDouble()));
            painter.setPen(QPen(QBrush(Qt::red), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawPolyline(line);
        }

        for (int r = 0; r < wave.size(); ++r)
            model->setData(model->index(r, 0), wave.at(r));
        view->setMajorXGrid(10);
        const QImage drawn =
            c.part.isNull() ? render() : view->viewport()->grab(c.part).toImage();
        if (!c.part.isNull())
            expected = expected.copy(c.part);
        ASSERT_EQ(drawn.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += at(drawn, x, y) != at(expected, x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
        // Not a blank match: the line and the grid are in the picture.
        int red = 0;
        int grey = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                red += at(drawn, x, y) == Red ? 1 : 0;
                grey += at(drawn, x, y) == (QColor(Qt::gray).rgb() & 0xffffff) ? 1 : 0;
            }
        EXPECT_GT(red, 20);
        EXPECT_GT(grey, 20);
    }
}

TEST_F(Rendered, PatternsAndLegendSwatchesAppearWhereComputed)
{
    makeView(800, 400);
    model = colouredModel({{100, 100}, {100, 100}}, {Qt::green, Qt::blue});
    model->setHeaderData(1, Qt::Horizontal, int(Qt::NoBrush), ChartRole::BrushStyleRole);
    model->setHeaderData(0, Qt::Horizontal, "first", Qt::EditRole);
    view->setModel(model.get());
    view->setShowLegends(true);
    view->setLegendStyle(heightStyle(16));
    view->setLegendsOffsetX(300);
    view->setLegendsOffsetY(10);
    view->updateLayout();
    const QImage image = render();
    const int x0 = view->plotOrigin().x();
    const int y0 = view->plotOrigin().y();
    const int cw = view->columnWidth();
    // Series 1 has no brush: nothing where its column would be.
    EXPECT_EQ(at(image, x0 + cw / 2, y0 + 50), Green);
    EXPECT_NE(at(image, x0 + cw + view->barGap() + cw / 2, y0 + 50), Blue);
    // The swatches: first entry at the offset, the second 16 + 3 lower.
    const int lx = x0 + 300;
    const int ly = y0 + 10;
    EXPECT_EQ(at(image, lx + 10, ly + 8), Green);
    EXPECT_EQ(at(image, lx, ly + 8), 0u); // the outline in the painter's pen
    EXPECT_EQ(at(image, lx + 10, ly + 19 + 8), 0xffffffu); // no brush, no fill
    EXPECT_EQ(view->legendSize().height(), 16 + 3 + 16);
}

} // namespace barchart_test_detail
