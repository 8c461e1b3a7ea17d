#include "qtapps/qvconsole/macros/qvc_meterview.h"

#include <QConicalGradient>
#include <QLabel>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

// A circle of radius rho about the dial's centre (r, r).
QRect circle(int r, int rho)
{
    return QRect(r - rho, r - rho, 2 * rho, 2 * rho);
}

// Truncated toward zero, as a range end is kept; a value beyond an int (or
// no number at all) must not make the conversion undefined.
int rangeEnd(float value)
{
    if (!std::isfinite(value))
        return 0;
    return int(qBound(-2147483520.0f, value, 2147483520.0f));
}

int scaled(double factor, int r)
{
    return int(factor * r);
}

void startPainter(QPainter &painter, int width)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(QPen(QBrush(Qt::black), width, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
}

} // namespace

QvMeter::QvMeter(QWidget *parent)
    : QWidget(parent), m_bezelColor(QStringLiteral("silver")), m_faceColor(QStringLiteral("lightgoldenrodyellow")),
      m_needleColor(QStringLiteral("black"))
{
    renderDial();
    setStyleSheet(QStringLiteral("border: none;"));
}

void QvMeter::setValue(float value)
{
    // A value that is no number (a divisor of 0 upstream) has no place on
    // the dial: the needle stays where it was.
    if (!std::isfinite(value))
        return;
    // Only where the needle stood and where it stands now: the dial around
    // it is the same image, and a whole-widget repaint costs more than the
    // needle's drawing itself.
    const QRect before = needleRect();
    m_value = value;
    repaint(QRegion(before) + QRegion(needleRect()));
}

QRect QvMeter::needleRect() const
{
    // Hub, shaft and head with their pen, and a pixel of antialiasing.
    const int length = int(0.5 * m_radius);
    QTransform turned;
    turned.translate(m_radius, m_radius);
    turned.rotate(needleAngle());
    return turned.mapRect(QRectF(-8, -8, length + 11, 16)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void QvMeter::setMinimum(float minimum)
{
    m_minimum = rangeEnd(minimum);
    updateDial();
}

void QvMeter::setMaximum(float maximum)
{
    m_maximum = rangeEnd(maximum);
    updateDial();
}

void QvMeter::setRadius(int radius)
{
    m_radius = qMax(0, radius);
    updateDial();
}

void QvMeter::setSweepAngle(int sweep)
{
    m_sweep = float(sweep);
    updateDial();
}

void QvMeter::setMajorTicks(int ticks)
{
    m_majorTicks = ticks;
    updateDial();
}

void QvMeter::setMinorTicks(int ticks)
{
    m_minorTicks = ticks;
    updateDial();
}

void QvMeter::setFaceColor(const QString &name)
{
    m_faceColor = QColor(name);
    updateDial();
}

void QvMeter::setBezelColor(const QString &name)
{
    m_bezelColor = QColor(name);
    updateDial();
}

void QvMeter::setNeedleColor(const QString &name)
{
    m_needleColor = QColor(name);
    updateDial();
}

void QvMeter::updateDial()
{
    renderDial();
    repaint();
}

QString QvMeter::tickLabel(int minimum, int maximum, int ticks, int i)
{
    // In floating point, so that each label names the value where its tick
    // stands (2.5, not 2, a quarter of the way from 0 to 10).
    const double value = minimum + (double(maximum) - double(minimum)) * i / ticks;
    return QString::number(value, 'g', 6);
}

void QvMeter::renderDial()
{
    m_startAngle = 90.0f - m_sweep / 2.0f;
    m_needleOffset = m_sweep / 2.0f + 90.0f;

    const int r = m_radius;
    m_dial = QImage(2 * r + 1, 2 * r + 1, QImage::Format_ARGB32_Premultiplied);
    m_dial.fill(QColor(255, 255, 255, 255));
    QPainter painter(&m_dial);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QPointF centre(r, r);

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_bezelColor.darker(150));
    painter.drawEllipse(circle(r, r));
    painter.setBrush(m_bezelColor);
    painter.drawEllipse(circle(r, scaled(0.98, r)));
    painter.setBrush(m_bezelColor.darker(200));
    painter.drawEllipse(circle(r, scaled(0.92, r)));
    painter.setBrush(m_faceColor);
    painter.drawEllipse(circle(r, scaled(0.90, r)));

    startPainter(painter, 2);
    const int R = scaled(0.65, r);
    const int arcStart = int(16.0f * m_startAngle);
    const int arcSpan = int(16.0f * m_sweep);
    painter.drawArc(circle(r, R), arcStart, arcSpan);

    const float scaleStart = m_startAngle + 180.0f;
    if (m_majorTicks >= 1) {
        QLabel label;
        label.setAttribute(Qt::WA_NoSystemBackground);
        const float step = m_sweep / float(m_majorTicks);
        for (int i = 0; i <= m_majorTicks; ++i) {
            const float theta = scaleStart + float(i) * step;
            QTransform turned;
            turned.translate(centre.x(), centre.y());
            turned.rotate(theta);
            painter.setTransform(turned);
            painter.drawLine(QPointF(R, 0), QPointF(R + 5, 0));
            const QPoint at = turned.map(QPointF(R + 15, 0)).toPoint();
            painter.resetTransform();

            label.setText(tickLabel(m_minimum, m_maximum, m_majorTicks, i));
            const QSize size = label.sizeHint();
            label.resize(size);
            label.render(&painter, QPoint(at.x() - size.width() / 2, at.y() - size.height() / 2));
            startPainter(painter, 2);
        }
    }

    if (m_minorTicks >= 1) {
        QPen pen = painter.pen();
        pen.setWidth(1);
        painter.setPen(pen);
        const float step = m_sweep / float(m_minorTicks);
        for (int j = 0; j <= m_minorTicks; ++j) {
            QTransform turned;
            turned.translate(centre.x(), centre.y());
            turned.rotate(scaleStart + float(j) * step);
            painter.setTransform(turned);
            painter.drawLine(QPointF(R, 0), QPointF(R + 4, 0));
        }
        painter.resetTransform();
    }

    // The gradient runs counter-clockwise from the arc's start, which is the
    // scale's high end: red there, green at the low end.
    QConicalGradient gradient(centre, m_startAngle);
    const auto stop = [](float at) { return qBound(0.0, double(at), 1.0); };
    gradient.setColorAt(0.0, Qt::red);
    gradient.setColorAt(stop(0.25f * m_sweep / 360.0f), Qt::yellow);
    gradient.setColorAt(stop(m_sweep / 360.0f), Qt::green);
    const int R2 = scaled(0.59, r);
    const int bandWidth = 2 * (R - R2 - 1);
    if (bandWidth > 0) {
        QPen band(QBrush(gradient), bandWidth, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(band);
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(circle(r, R2), arcStart, arcSpan);
    }
    painter.end();
}

float QvMeter::needleAngle() const
{
    const qint64 range = qint64(m_maximum) - m_minimum;
    // Equal range ends leave no scale to point along: the low end.
    if (range == 0)
        return -m_needleOffset;
    return (m_value - float(m_minimum)) * (m_sweep / float(range)) - m_needleOffset;
}

void QvMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The dial is opaque throughout: copied, not blended.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_dial);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QBrush(m_needleColor), 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    const int length = int(0.5 * m_radius);
    painter.translate(m_radius, m_radius);
    painter.rotate(needleAngle());
    painter.drawEllipse(QRect(-6, -6, 12, 12));
    painter.drawLine(QPointF(6, 0), QPointF(length, 0));
    painter.drawLine(QPointF(length - 6, 3), QPointF(length, 0));
    painter.drawLine(QPointF(length - 6, -3), QPointF(length, 0));
    painter.restore();
}
