// The dial gauge: pixel probes on its cached dial image for several radii,
// sweeps and ranges (bezel rings, face, scale arc, major and minor ticks,
// labels, the colour band), the needle's angle and where it is drawn, and
// that moving the needle repaints without rendering the dial again.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QtMath>

#include <cmath>
#include <limits>

#include "qtapps/qvconsole/macros/qvc_meterview.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace meterview_detail {

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool dark(QColor c)
{
    return c.red() < 110 && c.green() < 110 && c.blue() < 110;
}

// The pixel at distance d from the dial's centre in the direction theta
// (degrees clockwise on the screen from 3 o'clock).
QColor along(const QImage &image, int r, double theta, double d)
{
    const double rad = qDegreesToRadians(theta);
    return image.pixelColor(int(std::floor(r + d * std::cos(rad))), int(std::floor(r + d * std::sin(rad))));
}

// Dark pixels in the square of half-size h around the point at distance d.
int darkAround(const QImage &image, int r, double theta, double d, int h)
{
    const double rad = qDegreesToRadians(theta);
    const int cx = int(std::lround(r + d * std::cos(rad)));
    const int cy = int(std::lround(r + d * std::sin(rad)));
    int count = 0;
    for (int y = cy - h; y <= cy + h; ++y)
        for (int x = cx - h; x <= cx + h; ++x)
            if (image.rect().contains(x, y) && dark(image.pixelColor(x, y)))
                ++count;
    return count;
}

struct DialCase {
    int radius;
    int sweep;
    int minimum;
    int maximum;
};

class DialImage : public ::testing::TestWithParam<DialCase>
{
};

TEST_P(DialImage, HasItsPartsWhereComputed)
{
    const DialCase c = GetParam();
    QvMeter meter;
    meter.setRadius(c.radius);
    meter.setSweepAngle(c.sweep);
    meter.setMinimum(c.minimum);
    meter.setMaximum(c.maximum);
    const QImage image = meter.dialImage();
    const int r = c.radius;
    ASSERT_EQ(image.size(), QSize(2 * r + 1, 2 * r + 1));

    // Outside the bezel: opaque white.
    for (QPoint corner : {QPoint(0, 0), QPoint(2 * r, 0), QPoint(0, 2 * r), QPoint(2 * r, 2 * r)})
        EXPECT_EQ(image.pixel(corner), 0xffffffffu) << corner.x() << "," << corner.y();

    // The rings from the rim inwards, probed straight below the centre,
    // where no label reaches.
    const QColor silver(QStringLiteral("silver"));
    const auto ring = [&](double inner, double outer) {
        const int i = int(inner * r);
        const int o = int(outer * r);
        return image.pixelColor(r, r + (i + o) / 2);
    };
    EXPECT_TRUE(near(ring(0.98, 1.0), silver.darker(150))) << ring(0.98, 1.0).name().toStdString();
    EXPECT_TRUE(near(ring(0.92, 0.98), silver)) << ring(0.92, 0.98).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(r, r), QColor(QStringLiteral("lightgoldenrodyellow"))));

    // The scale arc passes over the top: the middle of every scale.
    const int R = int(0.65 * r);
    EXPECT_TRUE(dark(image.pixelColor(r, r - R - 1)));

    const double start = 90.0 - c.sweep / 2.0 + 180.0;
    // Labels change the dial around their points and nowhere between: the
    // same dial without major divisions is the reference.
    QvMeter plain;
    plain.setRadius(c.radius);
    plain.setSweepAngle(c.sweep);
    plain.setMinimum(c.minimum);
    plain.setMaximum(c.maximum);
    plain.setMajorTicks(0);
    const auto differs = [&](double theta, double d, int h) {
        int count = 0;
        const double rad = qDegreesToRadians(theta);
        const int cx = int(std::lround(r + d * std::cos(rad)));
        const int cy = int(std::lround(r + d * std::sin(rad)));
        for (int y = cy - h; y <= cy + h; ++y)
            for (int x = cx - h; x <= cx + h; ++x)
                if (image.pixel(x, y) != plain.dialImage().pixel(x, y))
                    ++count;
        return count;
    };
    // Major ticks (with their labels further out), and a minor tick between
    // two of them; half-way between two minor ticks the face shows.
    for (int i = 0; i <= 4; ++i) {
        const double theta = start + i * c.sweep / 4.0;
        EXPECT_GT(darkAround(image, r, theta, R + 3.5, 1), 0) << "major tick " << i;
        EXPECT_GT(differs(theta, R + 15, 3), 0) << "label " << i;
        if (i < 4) {
            EXPECT_EQ(differs(theta + c.sweep / 8.0, R + 15, 1), 0) << "between labels " << i;
        }
    }
    const double minorStep = c.sweep / 20.0;
    EXPECT_GT(darkAround(image, r, start + minorStep, R + 2.5, 1), 0);
    EXPECT_TRUE(near(along(image, r, start + 1.5 * minorStep, R + 3), QColor(QStringLiteral("lightgoldenrodyellow")),
                     40));

    // The band: green at the low end, yellow at three quarters, red at the
    // high end.
    const double R2 = int(0.59 * r);
    const QColor low = along(image, r, start + 0.02 * c.sweep, R2);
    const QColor threeQuarters = along(image, r, start + 0.75 * c.sweep, R2);
    const QColor high = along(image, r, start + 0.98 * c.sweep, R2);
    EXPECT_TRUE(low.green() > 200 && low.red() < 60) << low.name().toStdString();
    EXPECT_TRUE(threeQuarters.red() > 200 && threeQuarters.green() > 200 && threeQuarters.blue() < 60)
        << threeQuarters.name().toStdString();
    EXPECT_TRUE(high.red() > 200 && high.green() < 60) << high.name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dials, DialImage,
                         ::testing::Values(DialCase{80, 270, 0, 100}, DialCase{120, 270, -50, 50},
                                           DialCase{110, 240, 0, 2500000}, DialCase{60, 180, 10, 20}));

TEST(MeterLabels, ReadTheValueWhereTheirTickStands)
{
    const struct {
        int minimum, maximum, ticks;
        QStringList labels;
    } cases[] = {
        {0, 100, 4, {"0", "25", "50", "75", "100"}},
        {0, 10, 4, {"0", "2.5", "5", "7.5", "10"}},
        {-10, 20, 3, {"-10", "0", "10", "20"}},
        {0, 2500000, 2, {"0", "1.25e+06", "2.5e+06"}},
        {0, 1, 3, {"0", "0.333333", "0.666667", "1"}},
    };
    for (const auto &c : cases) {
        QStringList labels;
        for (int i = 0; i <= c.ticks; ++i)
            labels << QvMeter::tickLabel(c.minimum, c.maximum, c.ticks, i);
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(MeterLabels, SitOnTheDialAtTheirTicks)
{
    // Each label is drawn centred on its point, so the text "7.5" of a 0 to
    // 10 dial stands at the fourth tick (upper right with the default sweep).
    QvMeter meter;
    meter.setMaximum(10);
    const QImage image = meter.dialImage();
    QLabel label(QStringLiteral("7.5"));
    label.setAttribute(Qt::WA_NoSystemBackground);
    const QSize size = label.sizeHint();
    const double theta = 135.0 + 3 * 67.5;
    const double rad = qDegreesToRadians(theta);
    const QPoint at(int(std::lround(80 + 67 * std::cos(rad))), int(std::lround(80 + 67 * std::sin(rad))));
    const QRect box(at.x() - size.width() / 2, at.y() - size.height() / 2, size.width(), size.height());
    QImage alone(image.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::white);
    {
        QPainter painter(&alone);
        label.resize(size);
        label.render(&painter, box.topLeft());
    }
    // The dial holds exactly the label's dark pixels inside the label box.
    int same = 0;
    int labelDark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (dark(alone.pixelColor(x, y))) {
                ++labelDark;
                if (dark(image.pixelColor(x, y)))
                    ++same;
            }
    ASSERT_GT(labelDark, 5);
    EXPECT_GE(same * 10, labelDark * 9) << same << " of " << labelDark;
}

TEST(MeterNeedle, AngleFollowsTheValueBeyondTheRange)
{
    const struct {
        int minimum, maximum, sweep;
        float value, angle;
    } cases[] = {
        {0, 100, 270, 0, -225},   {0, 100, 270, 50, -90},   {0, 100, 270, 100, 45},
        {0, 100, 270, 120, 99},   {0, 100, 270, -20, -279}, {-50, 50, 180, 0, -90},
        {10, 20, 180, 30, 180},   {0, 10, 270, 2.5f, -157.5f},
    };
    for (const auto &c : cases) {
        QvMeter meter;
        meter.setSweepAngle(c.sweep);
        meter.setMinimum(c.minimum);
        meter.setMaximum(c.maximum);
        meter.setValue(c.value);
        EXPECT_FLOAT_EQ(meter.needleAngle(), c.angle) << c.value;
    }
}

TEST(MeterNeedle, IsDrawnAlongItsAngle)
{
    const struct {
        float value;
        double screenAngle;
    } cases[] = {{0, 135}, {50, 270}, {100, 405}, {125, 472.5}};
    for (const auto &c : cases) {
        QvMeter meter;
        meter.resize(200, 200);
        meter.setValue(c.value);
        const QImage shown = meter.grab().toImage();
        EXPECT_GT(darkAround(shown, 80, c.screenAngle, 30, 1), 0) << c.value;
        EXPECT_TRUE(near(along(shown, 80, c.screenAngle + 180, 30), QColor(QStringLiteral("lightgoldenrodyellow"))))
            << c.value;
        // The dial keeps its size in a larger widget.
        EXPECT_EQ(shown.pixelColor(180, 180), meter.palette().color(QPalette::Window));
    }
}

TEST(MeterNeedle, MovesWithoutRenderingTheDial)
{
    QvMeter meter;
    meter.resize(161, 161);
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    QCoreApplication::processEvents();
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    meter.installEventFilter(&paints);
    const qint64 dial = meter.dialImage().cacheKey();

    meter.setValue(42);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(meter.dialImage().cacheKey(), dial);

    meter.setMaximum(50);
    EXPECT_EQ(paints.count, 2);
    EXPECT_NE(meter.dialImage().cacheKey(), dial);
}

TEST(MeterNeedle, AMoveLeavesTheSamePictureAsAWholePaint)
{
    QvMeter meter;
    meter.resize(161, 161);
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    // Across the gap, to the other end, and back a little.
    for (float value : {0.0f, 100.0f, 30.0f, 31.0f, 120.0f}) {
        meter.setValue(value);
        const QImage onScreen = QGuiApplication::primaryScreen()->grabWindow(meter.winId()).toImage();
        const QImage whole = meter.grab().toImage();
        ASSERT_EQ(onScreen.size(), whole.size());
        EXPECT_EQ(onScreen.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32))
            << value;
    }
}

TEST(MeterRange, IsTruncatedTowardZero)
{
    QvMeter meter;
    meter.setMinimum(2.9f);
    EXPECT_EQ(meter.minimum(), 2);
    meter.setMinimum(-2.9f);
    EXPECT_EQ(meter.minimum(), -2);
    meter.setMaximum(12.5f);
    EXPECT_EQ(meter.maximum(), 12);
}

TEST(MeterGuards, DegenerateSettingsDrawWithoutFailing)
{
    QvMeter meter;
    meter.resize(161, 161);
    // Equal ends: the needle rests at the low end.
    meter.setMinimum(5);
    meter.setMaximum(5);
    meter.setValue(7);
    EXPECT_FLOAT_EQ(meter.needleAngle(), -225.0f);
    EXPECT_FALSE(meter.grab().isNull());

    // A value that is no number leaves the needle where it was.
    meter.setMaximum(100);
    meter.setMinimum(0);
    meter.setValue(50);
    meter.setValue(std::numeric_limits<float>::infinity());
    meter.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(meter.value(), 50.0f);

    // No ticks of a kind below one division: the face shows where they
    // would stand.
    meter.setMajorTicks(0);
    meter.setMinorTicks(-1);
    const QImage image = meter.dialImage();
    EXPECT_TRUE(near(along(image, 80, 135 + 67.5, 52 + 3.5), QColor(QStringLiteral("lightgoldenrodyellow")), 40));
    EXPECT_EQ(darkAround(image, 80, 270, 67, 4), 0);
}

} // namespace meterview_detail
