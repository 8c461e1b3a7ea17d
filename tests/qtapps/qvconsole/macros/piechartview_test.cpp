// The pie chart view: slice spans and starts in both directions, brushes by
// slice index, legend and content sizes with and without title, legend and
// box, scroll-bar ranges, and slices, swatches and title on rendered images.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QtMath>

#include <cmath>

#include "qtapps/qvconsole/macros/qvc_piechartview.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace piechartview_detail {

using Spans = QList<QPair<int, int>>;

// Pairs each slice's start with its span, in sixteenths of a degree and in slice order, so that a
// whole pie compares against one expected list.
Spans spansOf(const QvPieChart &view)
{
    Spans spans;
    for (const QvPieChart::Slice &slice : view.slices())
        spans.append({slice.start, slice.span});
    return spans;
}

// Measures the text with a real label under the same style sheet, so the expected sizes follow
// whatever font the test runs with.
QSize textSize(const QString &text, const QString &style = QString())
{
    QLabel label;
    label.setStyleSheet(style);
    label.setText(text);
    return label.sizeHint();
}

// Compares red, green and blue one by one and ignores alpha, so a pixel slightly off the named
// colour still counts.
bool near(QColor a, QColor b, int tolerance = 20)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The viewport as drawn, in content coordinates when nothing is scrolled.
QImage shown(QvPieChart &view)
{
    return view.viewport()->grab().toImage();
}

// The pixel at distance d from centre in the direction of degrees
// counter-clockwise from 3 o'clock.
QColor at(const QImage &image, QPoint centre, double degrees, double d)
{
    // The sine is subtracted because image rows count downwards while the angle turns
    // counter-clockwise. For centre (85, 85), 135 degrees and distance 40, both coordinates come
    // to 85 - 28.28 = 56.7, and floor picks pixel (56, 56).
    const double rad = qDegreesToRadians(degrees);
    return image.pixelColor(int(std::floor(centre.x() + d * std::cos(rad))),
                            int(std::floor(centre.y() - d * std::sin(rad))));
}

TEST(PieSlices, SpansAndStartsInBothDirections)
{
    // The five samples sum to 14, so a unit takes 5760 / 14 = 411.4 sixteenths; each span drops
    // its fraction, 2 giving 822 and 5 giving 2057. Counter-clockwise, each start adds the
    // previous span: 3907 + 2057 = 5964 wraps to 204. Clockwise, a slice's own span is taken off
    // first: 1440 - 822 = 618, then 618 - 1645 + 5760 = 4733. A negative value keeps its place in
    // the list with span 0, but a total of zero gives no slices.
    const struct {
        QList<float> values;
        bool clockwise;
        int startAngle;
        Spans expected;
    } cases[] = {
        // The sample values, from 12 o'clock counter-clockwise, wrapping past
        // 5759 sixteenths.
        {{2, 4, 5, 2, 1}, false, 90, {{1440, 822}, {2262, 1645}, {3907, 2057}, {204, 822}, {1026, 411}}},
        {{2, 4, 5, 2, 1}, true, 90, {{618, 822}, {4733, 1645}, {2676, 2057}, {1854, 822}, {1443, 411}}},
        {{1, 3}, false, 90, {{1440, 1440}, {2880, 4320}}},
        {{1, 1}, true, 0, {{2880, 2880}, {0, 2880}}},
        // Negative values take no room.
        {{-5, 5}, false, 90, {{1440, 0}, {1440, 5760}}},
        {{0, 0}, false, 90, {}},
        {{-1}, false, 90, {}},
        {{}, false, 90, {}},
    };
    for (const auto &c : cases) {
        QvPieChart view;
        view.setValues(c.values);
        view.setClockwise(c.clockwise);
        view.setStartAngle(c.startAngle);
        EXPECT_EQ(spansOf(view), c.expected) << c.values.size() << " values, clockwise " << c.clockwise;
    }
}

// Four default colours repeat, and the pattern steps on after each full round, itself repeating
// after three: index 17 has colour 17 % 4 = 1, orchid, and pattern (17 / 4) % 3 = 1,
// Dense4Pattern.
TEST(PieSlices, BrushesCycleColoursThenPatterns)
{
    QvPieChart view;
    const struct {
        int index;
        const char *color;
        Qt::BrushStyle style;
    } cases[] = {
        {0, "royalblue", Qt::SolidPattern}, {1, "orchid", Qt::SolidPattern},   {2, "goldenrod", Qt::SolidPattern},
        {3, "red", Qt::SolidPattern},       {4, "royalblue", Qt::Dense4Pattern}, {7, "red", Qt::Dense4Pattern},
        {8, "royalblue", Qt::Dense6Pattern}, {12, "royalblue", Qt::SolidPattern}, {17, "orchid", Qt::Dense4Pattern},
    };
    for (const auto &c : cases) {
        const QBrush brush = view.sliceBrush(c.index);
        EXPECT_EQ(brush.color(), QColor(c.color)) << c.index;
        EXPECT_EQ(brush.style(), c.style) << c.index;
    }
    // Given colours apply to their own indices and do not shorten the cycle. With two given, index
    // 5 still takes default colour 1 in the second pattern instead of starting again at the given
    // ones.
    view.setSliceColors({"black", "#00ff00"});
    EXPECT_EQ(view.sliceBrush(1).color(), QColor(0, 255, 0));
    EXPECT_EQ(view.sliceBrush(5).color(), QColor("orchid"));
    EXPECT_EQ(view.sliceBrush(5).style(), Qt::Dense4Pattern);
}

TEST(PieLegend, TextsAndSize)
{
    QvPieChart view;
    EXPECT_EQ(view.legendSize(), QSize(0, 0));

    view.setValues({1, 2, 3, 4, 5});
    // Two labels for five values: the remaining entries fall back to their one-based position, so
    // index 2 reads Data 3.
    view.setLegendLabels({"north", "south and far south"});
    view.setShowLegends(true);
    QStringList texts;
    for (int i = 0; i < 5; ++i)
        texts << view.legendText(i);
    EXPECT_EQ(texts, QStringList({"north", "south and far south", "Data 3", "Data 4", "Data 5"}));

    int width = 0;
    int height = 0;
    for (const QString &text : texts) {
        width = qMax(width, textSize(text).width());
        height += textSize(text).height();
    }
    height += 4 * 3;
    // Beside the widest text stand 24 pixels that include the swatch, and the box adds 4 on each
    // side, 8 in each direction.
    EXPECT_EQ(view.legendSize(), QSize(width + 24 + 8, height + 8));

    view.setShowLegendsBox(false);
    EXPECT_EQ(view.legendSize(), QSize(width + 24, height));

    // A legend title wider than the entries sets the width.
    const QString title = QStringLiteral("Regions of the northern hemisphere, by count");
    const QString style = QStringLiteral("font-size: 16px");
    view.setLegendTitle(title);
    view.setLegendTitleStyle(style);
    // The title's own width counts without the 24 pixels of the entries, and its height brings one
    // more gap of 3 above the first entry.
    EXPECT_EQ(view.legendSize(), QSize(textSize(title, style).width(), height + textSize(title, style).height() + 3));

    // Labels beyond the values have no entry; no values leave the title and
    // the box.
    view.setValues({});
    view.setShowLegendsBox(true);
    EXPECT_EQ(view.legendSize(),
              QSize(qMax(24, textSize(title, style).width()) + 8, textSize(title, style).height() + 3 + 8));
}

TEST(PieLayout, ContentSizeAndScrollBars)
{
    QvPieChart view;
    EXPECT_EQ(view.contentSize(), QSize(170, 170));

    view.setTitle(QStringLiteral("Sizes"));
    const QSize title = textSize(QStringLiteral("Sizes"));
    EXPECT_EQ(view.contentSize(), QSize(170, 170 + title.height() + 10));
    EXPECT_EQ(view.pieBox(), QRect(10, 10 + title.height() + 10, 150, 150));

    view.setShowLegends(true);
    // From left to right: margin 10, pie 150, gap 30, legend, margin 10.
    EXPECT_EQ(view.contentSize(), QSize(150 + 30 + view.legendSize().width() + 20, 170 + title.height() + 10));

    // A legend taller than the pie sets the height.
    view.setTitle(QString());
    QList<float> many;
    for (int i = 0; i < 20; ++i)
        many << 1;
    view.setValues(many);
    ASSERT_GT(view.legendSize().height(), 150);
    EXPECT_EQ(view.contentSize().height(), view.legendSize().height() + 20);

    // A title wider than pie and legend sets the width.
    view.setShowLegends(false);
    const QString wide(QStringLiteral("A title much wider than the pie below it, and then some more"));
    view.setTitle(wide);
    EXPECT_EQ(view.contentSize().width(), textSize(wide).width() + 20);

    view.setTitle(QString());
    view.setRadius(100);
    // A visible widget gets its resize event at once, so the scroll-bar ranges are up to date when
    // they are read. Radius 100 makes the content 200 + 20 = 220 each way, and the range is the
    // part the viewport cannot show.
    view.show();
    view.resize(150, 120);
    const QSize viewport = view.viewport()->size();
    ASSERT_LT(viewport.width(), 220);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 220 - viewport.width());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 220 - viewport.height());
    EXPECT_EQ(view.verticalScrollBar()->pageStep(), 220);
    view.resize(400, 400);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
}

TEST(PieImage, SlicesWhereComputed)
{
    const struct {
        bool clockwise;
        // Middle angle of slices 0 and 1, counter-clockwise from 3 o'clock.
        double first, second;
    } cases[] = {{false, 135, 315}, {true, 45, 225}};
    for (const auto &c : cases) {
        QvPieChart view;
        view.resize(400, 300);
        view.setValues({1, 3});
        view.setClockwise(c.clockwise);
        const QImage image = shown(view);
        // Margin 10 plus radius 75. With values 1 and 3, counter-clockwise, slice 0 covers 90 to
        // 180 degrees with its middle at 135, and slice 1 the rest up to 450 with its middle at
        // 315.
        const QPoint centre(85, 85);
        EXPECT_TRUE(near(at(image, centre, c.first, 40), QColor("royalblue"))) << c.clockwise;
        EXPECT_TRUE(near(at(image, centre, c.second, 40), QColor("orchid"))) << c.clockwise;
        EXPECT_TRUE(near(at(image, centre, c.second, 74), QColor("orchid"))) << c.clockwise;
        // Outside the pie's box: the viewport's own background.
        EXPECT_FALSE(near(at(image, centre, c.first, 80), QColor("royalblue"))) << c.clockwise;
    }
}

TEST(PieImage, DrawnAgainAfterEachChange)
{
    QvPieChart view;
    view.resize(400, 300);
    view.setValues({1, 3});
    const QPoint centre(85, 85);
    // Direction 200 degrees lies in slice 1 for values 1 and 3, which starts at 180, and in slice
    // 0 for 3 and 1, which reaches from 90 to 360. The same pixel therefore changes colour when
    // the values are swapped.
    EXPECT_TRUE(near(at(shown(view), centre, 200, 40), QColor("orchid")));
    view.setValues({3, 1});
    EXPECT_TRUE(near(at(shown(view), centre, 200, 40), QColor("royalblue")));
    view.setSliceColors({"black"});
    EXPECT_TRUE(near(at(shown(view), centre, 200, 40), QColor("black")));
    view.setRadius(40);
    // With radius 40 the centre moves to (50, 50), and the probed pixel near (47, 98) is about 48
    // away from it, outside the smaller pie.
    EXPECT_FALSE(near(at(shown(view), centre, 200, 40), QColor("black")));
}

TEST(PieImage, SampleSlicesAndPatternedFifth)
{
    QvPieChart view;
    view.resize(300, 300);
    const QImage image = shown(view);
    const QPoint centre(85, 85);
    // Middles of the sample slices (in sixteenths: start + span / 2).
    EXPECT_TRUE(near(at(image, centre, (1440 + 411) / 16.0, 50), QColor("royalblue")));
    EXPECT_TRUE(near(at(image, centre, (2262 + 822) / 16.0, 50), QColor("orchid")));
    EXPECT_TRUE(near(at(image, centre, (3907 + 1028) / 16.0, 50), QColor("goldenrod")));
    EXPECT_TRUE(near(at(image, centre, (204 + 411) / 16.0, 50), QColor("red")));
    // The fifth: royal blue in a dense pattern, so some pixels show the
    // background through it.
    const double mid = qDegreesToRadians((1026 + 205) / 16.0);
    const QPoint p(int(85 + 50 * std::cos(mid)), int(85 - 50 * std::sin(mid)));
    int blue = 0;
    int other = 0;
    // Counts a 5 by 5 square around the middle of the slice. A solid fill would leave other at 0
    // and an empty slice would leave blue at 0.
    for (int y = p.y() - 2; y <= p.y() + 2; ++y)
        for (int x = p.x() - 2; x <= p.x() + 2; ++x)
            (near(image.pixelColor(x, y), QColor("royalblue"), 40) ? blue : other) += 1;
    EXPECT_GT(blue, 0);
    EXPECT_GT(other, 0);
}

TEST(PieImage, TitleLegendSwatchesAndScrolling)
{
    QvPieChart view;
    view.resize(500, 400);
    view.setValues({1, 1});
    view.setTitle(QStringLiteral("<b>Regions</b>"));
    view.setShowLegends(true);
    const int titleHeight = view.pieBox().top() - 10;
    ASSERT_GT(titleHeight, 10);
    QImage image = shown(view);

    // The title stands at (10, 10): dark text there.
    int dark = 0;
    // Because titleHeight includes the gap of 10 below the title, it is also the row where the
    // label ends when it starts at row 10.
    for (int y = 10; y < titleHeight; ++y)
        for (int x = 10; x < 60; ++x)
            if (image.pixelColor(x, y).lightness() < 100)
                ++dark;
    EXPECT_GT(dark, 5);

    // Two half discs below the title.
    const QPoint centre(85, 85 + titleHeight);
    EXPECT_TRUE(near(at(image, centre, 180, 40), QColor("royalblue")));
    EXPECT_TRUE(near(at(image, centre, 0, 40), QColor("orchid")));

    // Swatches inside the box, one entry height apart.
    const int h = textSize(QStringLiteral("Data 1")).height();
    const int x = 10 + 150 + 30 + 4;
    const int y = 10 + titleHeight + 4;
    EXPECT_TRUE(near(image.pixelColor(x + 10, y + h / 2), QColor("royalblue")));
    EXPECT_TRUE(near(image.pixelColor(x + 10, y + h + 3 + h / 2), QColor("orchid")));
    // The box's border surrounds them.
    EXPECT_LT(image.pixelColor(x - 4 + view.legendSize().width() / 2, y - 4).lightness(), 100);

    // Scrolled by 20 to the right and 15 down, everything moves with it.
    view.show();
    view.resize(250, 150);
    // setValue() cuts its argument to the range, so a shorter range would scroll less than the
    // offsets used below.
    ASSERT_GE(view.horizontalScrollBar()->maximum(), 20);
    ASSERT_GE(view.verticalScrollBar()->maximum(), 15);
    view.horizontalScrollBar()->setValue(20);
    view.verticalScrollBar()->setValue(15);
    image = shown(view);
    EXPECT_TRUE(near(at(image, centre - QPoint(20, 15), 180, 40), QColor("royalblue")));
    EXPECT_TRUE(near(at(image, centre - QPoint(20, 15), 0, 40), QColor("orchid")));
    EXPECT_TRUE(near(image.pixelColor(x - 20 + 10, y - 15 + h / 2), QColor("royalblue")));
    EXPECT_LT(image.pixelColor(x - 4 - 20 + view.legendSize().width() / 2, y - 4 - 15).lightness(), 100);
    int titleDark = 0;
    // The title's corner has moved to (-10, -5), so the search starts at the viewport's edge and
    // ends 20 columns and 15 rows earlier than before. Part of the text is cut off, hence the
    // lower count.
    for (int ty = 0; ty < titleHeight - 15; ++ty)
        for (int tx = 0; tx < 40; ++tx)
            if (image.pixelColor(tx, ty).lightness() < 100)
                ++titleDark;
    EXPECT_GT(titleDark, 3);
}

} // namespace piechartview_detail
