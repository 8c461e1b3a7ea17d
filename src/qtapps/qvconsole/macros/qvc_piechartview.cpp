/*
 * Draws a pie chart with an optional title and legend, and scrolls it when the viewport is too
 * small. A changed setting leads to updateLayout, which measures the texts, fixes the content size
 * and scroll ranges, drops the cached image and schedules a paint. paintEvent then shifts by the
 * scroll positions and copies the cached image, or lets drawContent paint directly. A value's
 * index ties its slice, legend text and swatch together through sliceBrush and legendText. The
 * sizes measured for the layout must stay in step with what drawContent and drawLegend advance by.
 */
#include "qtapps/qvconsole/macros/qvc_piechartview.h"

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

namespace {

// QPainter::drawPie counts in sixteenths of a degree: 360 * 16 = 5760.
constexpr int fullTurn = 5760;
// computeLegendSize and drawLegend both build on these four pixel sizes; a legend arranged
// differently in one of them no longer fits the room reserved by the other.
constexpr int swatchWidth = 20;
constexpr int swatchGap = 4;
constexpr int entryGap = 3;
constexpr int boxPadding = 4;
// Above this (16 MB of pixels) the content is drawn on every paint instead.
constexpr qint64 maxCachedPixels = 4 * 1024 * 1024;

const QList<QColor> &defaultColors()
{
    static const QList<QColor> colors{QColor(QStringLiteral("royalblue")), QColor(QStringLiteral("orchid")),
                                      QColor(QStringLiteral("goldenrod")), QColor(QStringLiteral("red"))};
    return colors;
}

const QList<Qt::BrushStyle> &defaultBrushStyles()
{
    static const QList<Qt::BrushStyle> styles{Qt::SolidPattern, Qt::Dense4Pattern, Qt::Dense6Pattern};
    return styles;
}

// A throwaway label gives the size, so that fonts, padding and borders from the style sheet count.
QSize measured(const QString &text, const QString &style)
{
    QLabel label;
    label.setStyleSheet(style);
    label.setText(text);
    return label.sizeHint();
}

} // namespace

QvPieChart::QvPieChart(QWidget *parent)
    : QAbstractScrollArea(parent), m_values{2, 4, 5, 2, 1},
      m_legendBoxStyle(
          QStringLiteral("border:1 solid; border-radius:4; border-color:black; background-color: white"))
{
    updateLayout();
}

void QvPieChart::setValues(const QList<float> &values)
{
    m_values = values;
    updateLayout();
}

void QvPieChart::setLegendLabels(const QStringList &labels)
{
    m_legendLabels = labels;
    updateLayout();
}

void QvPieChart::setSliceColors(const QStringList &colors)
{
    m_sliceColors = colors;
    updateLayout();
}

void QvPieChart::setRadius(int radius)
{
    m_radius = radius;
    updateLayout();
}

void QvPieChart::setClockwise(bool clockwise)
{
    m_clockwise = clockwise;
    updateLayout();
}

void QvPieChart::setStartAngle(int degrees)
{
    m_startAngle = degrees;
    updateLayout();
}

void QvPieChart::setTitle(const QString &title)
{
    m_title = title;
    updateLayout();
}

void QvPieChart::setTitleStyle(const QString &style)
{
    m_titleStyle = style;
    updateLayout();
}

void QvPieChart::setLegendTitle(const QString &title)
{
    m_legendTitle = title;
    updateLayout();
}

void QvPieChart::setLegendTitleStyle(const QString &style)
{
    m_legendTitleStyle = style;
    updateLayout();
}

void QvPieChart::setLegendStyle(const QString &style)
{
    m_legendStyle = style;
    updateLayout();
}

void QvPieChart::setShowLegends(bool show)
{
    m_showLegend = show;
    updateLayout();
}

void QvPieChart::setShowLegendsBox(bool show)
{
    m_legendBox = show;
    updateLayout();
}

void QvPieChart::setLegendsBoxStyle(const QString &style)
{
    m_legendBoxStyle = style;
    updateLayout();
}

QString QvPieChart::legendText(int index) const
{
    if (index >= 0 && index < m_legendLabels.size())
        return m_legendLabels.at(index);
    return QStringLiteral("Data ") + QString::number(index + 1);
}

// The pattern changes once the default colours are used up: index 5 gives colour 5 % 4 = 1
// (orchid) and pattern 5 / 4 = 1 (Dense4Pattern), and index 12 is back at the first pair. A colour
// from m_sliceColors replaces the colour alone; the pattern still follows the index. The index
// must not be negative.
QBrush QvPieChart::sliceBrush(int index) const
{
    const QList<QColor> &colors = defaultColors();
    const QList<Qt::BrushStyle> &styles = defaultBrushStyles();
    const QColor color = index < m_sliceColors.size() ? QColor(m_sliceColors.at(index)) : colors.at(index % colors.size());
    return QBrush(color, styles.at((index / colors.size()) % styles.size()));
}

// Three entries 16 pixels high take 3 * 16 + 2 * 3 = 54 pixels, and the box adds 4 on each side
// for 62. With no values, just the title, the swatch column and the padding count.
QSize QvPieChart::computeLegendSize() const
{
    if (!m_showLegend)
        return QSize(0, 0);
    int width = 0;
    int height = 0;
    // One label measures every entry: a style sheet is parsed once.
    QLabel label;
    label.setStyleSheet(m_legendStyle);
    for (int i = 0; i < m_values.size(); ++i) {
        label.setText(legendText(i));
        const QSize entry = label.sizeHint();
        width = qMax(width, entry.width());
        height += entry.height() + (i > 0 ? entryGap : 0);
    }
    // The swatch column is added before the title is compared, because the title starts at the
    // legend's left edge, above the swatches.
    width += swatchWidth + swatchGap;
    if (!m_legendTitle.isEmpty()) {
        const QSize title = measured(m_legendTitle, m_legendTitleStyle);
        width = qMax(width, title.width());
        height += title.height() + entryGap;
    }
    if (m_legendBox) {
        width += 2 * boxPadding;
        height += 2 * boxPadding;
    }
    return QSize(width, height);
}

int QvPieChart::titleHeight() const
{
    if (m_title.isEmpty())
        return 0;
    return measured(m_title, m_titleStyle).height() + m_titleGap;
}

// With the default radius, no title and no legend, the content is 2 * 75 + 10 + 10 = 170 pixels
// both ways. The legend stands beside the pie, so it adds to the width but raises the height only
// where it is taller than the pie.
void QvPieChart::updateLayout()
{
    QSize title(0, 0);
    if (!m_title.isEmpty()) {
        title = measured(m_title, m_titleStyle);
        title.rheight() += m_titleGap;
    }
    m_legendSize = computeLegendSize();

    int width = 2 * m_radius;
    if (m_showLegend)
        width += m_legendGap + m_legendSize.width();
    width = qMax(width, title.width()) + m_leftMargin + m_rightMargin;
    int height = 2 * m_radius;
    if (m_showLegend && m_legendSize.height() > height)
        height = m_legendSize.height();
    height += m_topMargin + m_bottomMargin + title.height();
    m_contentSize = QSize(width, height);
    // A null image is what makes the next paintEvent draw the content again.
    m_content = QImage();

    const QSize viewportSize = viewport()->size();
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setRange(0, qMax(0, height - viewportSize.height()));
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setRange(0, qMax(0, width - viewportSize.width()));
    viewport()->update();
}

QRect QvPieChart::pieBox() const
{
    return QRect(m_leftMargin, m_topMargin + titleHeight(), 2 * m_radius, 2 * m_radius);
}

// Spans are truncated: the default values 2, 4, 5, 2, 1 sum to 14, so the first gets 2 / 14 * 5760
// = 822 and starts at 90 * 16 = 1440. A negative value still gets a Slice, of span 0, so that
// slice indexes keep matching value indexes.
QList<QvPieChart::Slice> QvPieChart::slices() const
{
    QList<Slice> result;
    // Negative values take no room; values summing to nothing draw nothing.
    float total = 0.0f;
    for (float value : m_values)
        total += qMax(0.0f, value);
    if (!(total > 0.0f))
        return result;
    int angle = m_startAngle * 16;
    for (float value : m_values) {
        Slice slice;
        slice.span = int(qMax(0.0f, value) / total * float(fullTurn));
        // Spans stay positive and so run counter-clockwise. A clockwise chart therefore steps back
        // first and starts the slice at its far edge: 1440 - 822 = 618, then 618 - 1645 = -1027,
        // which wraps to 4733.
        if (m_clockwise) {
            angle -= slice.span;
            while (angle < 0)
                angle += fullTurn;
            slice.start = angle;
        } else {
            slice.start = angle;
            angle += slice.span;
            while (angle > fullTurn - 1)
                angle -= fullTurn;
        }
        result.append(slice);
    }
    return result;
}

// The scroll ranges and page steps depend on the viewport's size. The full layout runs, so the
// cached image is drawn anew as well.
void QvPieChart::resizeEvent(QResizeEvent *)
{
    updateLayout();
}

void QvPieChart::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.save();
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // The content is drawn once per change and copied on every paint after
    // that (scrolling, exposure), unless it is too large to keep.
    const qreal ratio = viewport()->devicePixelRatioF();
    const QSize pixels = m_contentSize * ratio;
    // Widened to qint64 before multiplying, so a huge chart cannot overflow an int. Exactly 2048 *
    // 2048 pixels are still cached.
    if (qint64(pixels.width()) * pixels.height() > maxCachedPixels) {
        m_content = QImage();
        drawContent(painter);
    } else {
        // A changed device pixel ratio, as on moving to another screen, also calls for a new
        // image.
        if (m_content.isNull() || m_content.devicePixelRatio() != ratio) {
            m_content = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_content.setDevicePixelRatio(ratio);
            m_content.fill(Qt::transparent);
            // This painter ends with the block, before m_content is itself drawn onto the
            // viewport.
            QPainter content(&m_content);
            drawContent(content);
        }
        painter.drawImage(QPoint(0, 0), m_content);
    }
    painter.restore();
}

void QvPieChart::drawContent(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    int titleHeight = 0;
    if (!m_title.isEmpty()) {
        QLabel label;
        label.setAttribute(Qt::WA_NoSystemBackground);
        label.setStyleSheet(m_titleStyle);
        label.setTextFormat(Qt::RichText);
        label.setText(m_title);
        label.resize(label.sizeHint());
        label.render(&painter, QPoint(10, 10));
        titleHeight = label.height() + m_titleGap;
    }

    // The same box as pieBox(), but placed with the height of the title label just drawn.
    const QRect box(m_leftMargin, m_topMargin + titleHeight, 2 * m_radius, 2 * m_radius);
    const QList<Slice> drawn = slices();
    // Values without a positive sum leave this loop empty, while the legend below still lists
    // them.
    for (int i = 0; i < drawn.size(); ++i) {
        painter.setBrush(sliceBrush(i));
        painter.drawPie(box, drawn.at(i).start, drawn.at(i).span);
    }

    if (m_showLegend)
        drawLegend(painter, m_leftMargin + 2 * m_radius + m_legendGap, m_topMargin + titleHeight);
}

void QvPieChart::drawLegend(QPainter &painter, int x, int y)
{
    if (!m_showLegend)
        return;
    if (m_legendBox) {
        QLabel box;
        // The box takes m_legendSize from the last updateLayout; the entries are then placed
        // inside its padding.
        box.setStyleSheet(m_legendBoxStyle);
        box.resize(m_legendSize);
        box.render(&painter, QPoint(x, y));
        x += boxPadding;
        y += boxPadding;
    }
    QLabel label;
    label.setAttribute(Qt::WA_NoSystemBackground);
    if (!m_legendTitle.isEmpty()) {
        label.setStyleSheet(m_legendTitleStyle);
        label.setText(m_legendTitle);
        label.resize(label.sizeHint());
        label.render(&painter, QPoint(x, y));
        y += label.height() + entryGap;
    }
    label.setStyleSheet(m_legendStyle);
    for (int i = 0; i < m_values.size(); ++i) {
        label.setText(legendText(i));
        label.resize(label.sizeHint());
        const int h = label.height();
        label.render(&painter, QPoint(x + swatchWidth + swatchGap, y));
        painter.setBrush(sliceBrush(i));
        // The swatch is inset by a pixel at top and bottom: a 16 pixel entry gets a rectangle of
        // height 14.
        painter.drawRect(QRect(x, y + 1, swatchWidth, h - 2));
        y += h + entryGap;
    }
}
