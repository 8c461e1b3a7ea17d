/*
 * Draws the rows of an item model as a column, stacked, line or point chart, with axes, value
 * labels and a legend, on a scrolling viewport. updateLayout() turns the model's size, the
 * viewport's size and the labels' size hints into the plot rectangle, the slot width per row and
 * the scroll ranges; paintEvent() then draws axes, data, title and legend from that geometry, in
 * content coordinates shifted by the scroll bars. Data changes and title or axis label changes
 * mark the layout dirty, and the next paint recomputes it before drawing. Hit testing and tooltips
 * use the same slot width, so they agree with what was last laid out. Titles and legend entries
 * are QLabel widgets that are rendered into the painter, which lets style sheets format them.
 */
#include "qtapps/qvconsole/macros/qvc_barchart.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <limits>

namespace {

constexpr double Pi = 3.14159265358979323846;

// Round steps of the value axis, largest first.
constexpr double RoundSteps[] = {500000000, 200000000, 100000000, 50000000, 20000000, 10000000, 5000000,
                                 2000000,   1000000,   500000,    200000,    100000,   50000,    20000,
                                 10000,     5000,      2000,      1000,      500,      200,      100,
                                 50,        20,        10,        5,         2};

// The labels are rendered without being shown, so nothing else has polished them by now. Without
// ensurePolished() the hint could miss the font and padding of a style sheet just set, and the
// margins computed from it would be too small.
QSize hintOf(QLabel *label)
{
    label->ensurePolished();
    return label->sizeHint();
}

// Setting a style sheet restyles the label: only when it changes.
void setLabel(QLabel *label, const QString &text, const QString &style)
{
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
    if (label->text() != text)
        label->setText(text);
}

// The label has no parent, so whoever asks for one must delete it; the destructor does so for the
// title, the axis labels and the legend pool. WA_NoSystemBackground keeps the label from painting
// a default background over the chart.
QLabel *makeLabel()
{
    auto *label = new QLabel;
    label->setAttribute(Qt::WA_NoSystemBackground);
    return label;
}

QVariant header(const QAbstractItemModel *model, int column, int role)
{
    return model->headerData(column, Qt::Horizontal, role);
}

// A double to int that never leaves the int range (and 0 for what is no number).
int toInt(double value)
{
    if (!std::isfinite(value))
        return value > 0 ? std::numeric_limits<int>::max() : (value < 0 ? std::numeric_limits<int>::min() : 0);
    // Converting a double outside the int range is undefined behaviour in C++, hence the
    // comparison before the cast. Coordinates built from a steep depth step or a huge grid setting
    // pass through here.
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Exponent form with one decimal keeps large axis labels short: 20000 becomes 2.0E+04.
QString bigValueText(double value)
{
    return QStringLiteral("%1").arg(value, 0, 'E', 1);
}

// Whether lines drawn with this pen are one pixel wide and cover exactly
// the pixels from end to end, both ends included: a solid pen of at most
// one pixel with square or round caps, drawn aliased without scaling. The
// raster engine strokes such a vertical line one pixel at a time; a
// one-pixel-wide rectangle fills the same pixels in one go.
bool thinSolidPen(const QPainter *painter, const QPen &pen)
{
    if (painter->testRenderHint(QPainter::Antialiasing) || pen.style() != Qt::SolidLine ||
        pen.capStyle() == Qt::FlatCap || pen.brush().style() != Qt::SolidPattern || pen.widthF() > 1)
        return false;
    // Whole-pixel translations pass, such as the scroll offset that paintEvent() sets. With a
    // scale, a rotation or a fractional offset the rectangle and the stroked line could cover
    // different pixels, so the caller then draws real lines.
    const QTransform t = painter->deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

} // namespace

QvBarchart::QvBarchart(QWidget *parent) : QAbstractItemView(parent), angle_(30.0 * Pi / 180.0)
{
    titleLabel_ = makeLabel();
    xLabel_ = makeLabel();
    yLabel_ = makeLabel();
    updateLayout();
}

QvBarchart::~QvBarchart()
{
    delete titleLabel_;
    delete xLabel_;
    delete yLabel_;
    qDeleteAll(legendLabels_);
    delete legendBoxLabel_;
}

// ---------------------------------------------------------------- settings

void QvBarchart::labelChanged(QLabel *label)
{
    // The size hints of these labels decide the plot's height and origin, so a new text or style
    // needs a new layout and not just a repaint. The layout is put off to the next paint, so
    // several settings in a row cost one layout.
    layoutDirty_ = true;
    viewport()->update();
    if (label == titleLabel_)
        emit chartTitleChanged();
    else if (label == xLabel_)
        emit xLabelChanged();
    else
        emit yLabelChanged();
}

void QvBarchart::setChartTitle(const QString &text)
{
    titleLabel_->setText(text);
    labelChanged(titleLabel_);
}

void QvBarchart::setChartTitleStyle(const QString &style)
{
    titleLabel_->setStyleSheet(style);
    labelChanged(titleLabel_);
}

void QvBarchart::setXLabel(const QString &text)
{
    xLabel_->setText(text);
    labelChanged(xLabel_);
}

void QvBarchart::setXLabelStyle(const QString &style)
{
    xLabel_->setStyleSheet(style);
    labelChanged(xLabel_);
}

void QvBarchart::setYLabel(const QString &text)
{
    yLabel_->setText(text);
    labelChanged(yLabel_);
}

void QvBarchart::setYLabelStyle(const QString &style)
{
    yLabel_->setStyleSheet(style);
    labelChanged(yLabel_);
}

QString QvBarchart::chartTitle() const
{
    return titleLabel_->text();
}

QString QvBarchart::xLabelText() const
{
    return xLabel_->text();
}

QString QvBarchart::yLabelText() const
{
    return yLabel_->text();
}

QString QvBarchart::chartTitleStyle() const
{
    return titleLabel_->styleSheet();
}

QString QvBarchart::xLabelStyle() const
{
    return xLabel_->styleSheet();
}

QString QvBarchart::yLabelStyle() const
{
    return yLabel_->styleSheet();
}

// The legend setters store the value and emit legendChanged(). Texts and styles are applied to the
// labels when paintLegend() runs, while the box's size comes from the last updateLayout().
void QvBarchart::setLegendTitle(const QString &text)
{
    legendTitle_ = text;
    emit legendChanged();
}

void QvBarchart::setLegendTitleStyle(const QString &style)
{
    legendTitleStyle_ = style;
    emit legendChanged();
}

void QvBarchart::setLegendStyle(const QString &style)
{
    legendStyle_ = style;
    emit legendChanged();
}

void QvBarchart::setShowLegends(bool show)
{
    showLegends_ = show;
    emit legendChanged();
}

void QvBarchart::setShowLegendsBox(bool show)
{
    showLegendsBox_ = show;
    emit legendChanged();
}

void QvBarchart::setLegendsBoxStyle(const QString &style)
{
    legendsBoxStyle_ = style;
    emit legendChanged();
}

void QvBarchart::setLegendsOffsetX(int x)
{
    legendsOffset_.setX(x);
    emit legendChanged();
}

void QvBarchart::setLegendsOffsetY(int y)
{
    legendsOffset_.setY(y);
    emit legendChanged();
}

// An unknown name leaves the type as it was; the comparison is case-sensitive, unlike the one for
// the subtype. Choosing "column" or "stack" also resets the series gap, so setSeriesGap() and the
// 3-D subtype must come after this call for their gap to hold.
void QvBarchart::setChartType(const QString &type)
{
    if (type == QLatin1String("column")) {
        chartType_ = ColumnChart;
        seriesGap_ = 10;
    } else if (type == QLatin1String("line")) {
        chartType_ = LineChart;
    } else if (type == QLatin1String("point")) {
        chartType_ = PointChart;
    } else if (type == QLatin1String("scatter") || type == QLatin1String("xy")) {
        chartType_ = ScatterChart;
    } else if (type == QLatin1String("stack")) {
        chartType_ = StackChart;
        seriesGap_ = 1;
    }
}

// Any subtype other than the two 3-D spellings switches depth off, and any other than "point"
// switches the markers of line charts off. The 3-D gap of 4 replaces an earlier setSeriesGap().
void QvBarchart::setChartSubtype(const QString &subtype)
{
    const QString lower = subtype.toLower();
    if (lower == QLatin1String("3d") || lower == QLatin1String("3-d")) {
        threeD_ = true;
        seriesGap_ = 4;
    } else {
        threeD_ = false;
    }
    pointMarkers_ = lower == QLatin1String("point") ? 1 : 0;
}

// The angle is measured from straight down: updateLayout() uses its cosine for the step down and
// its sine for the step left. At 0 degrees the series step straight down, at 90 straight left, and
// a negative angle steps to the right.
void QvBarchart::setAngle(int degrees)
{
    angle_ = std::clamp(degrees, -90, 90) * Pi / 180.0;
}

// Takes "50%" as well as "50", a percentage of the plot height. Text that is no number gives 0,
// and the layout then falls back on the minimum depth.
void QvBarchart::setDepth(const QString &depth)
{
    QString text = depth;
    if (text.endsWith(QLatin1Char('%')))
        text.chop(1);
    depthPercent_ = text.toInt(nullptr, 10);
}

void QvBarchart::setMinDepth(int depth)
{
    minDepth_ = std::max(depth, 0);
}

void QvBarchart::setMinColumnWidth(int width)
{
    minColumnWidth_ = std::max(width, 1);
}

void QvBarchart::setMaxColumnWidth(int width)
{
    maxColumnWidth_ = std::min(width, 100);
}

// The gap holds for column charts. updateLayout() overwrites it for the other types: 1 for stacks,
// 0 for lines and points, 10 for scatter.
void QvBarchart::setSeriesGap(int gap)
{
    seriesGap_ = std::clamp(gap, 0, 100);
}

// The value range does not enter the layout: valueScale() and valueHeight() read it anew at each
// paint, so a repaint is enough to show a change.
void QvBarchart::setMinValue(double value)
{
    minValue_ = value;
}

void QvBarchart::setMaxValue(double value)
{
    maxValue_ = value;
}

// Zero or less turns off the horizontal grid lines and their labels; the labels of the minimum and
// the maximum stay.
void QvBarchart::setYStepCount(int count)
{
    yStepCount_ = count;
}

// ---------------------------------------------------------------- item view

QRect QvBarchart::visualRect(const QModelIndex &) const
{
    // The chart has no rectangles per item. This and the other empty overrides satisfy the
    // abstract base class while keeping its selection, cursor and scroll-to-item handling without
    // effect; clicks are resolved by rowAt() instead.
    return QRect();
}

void QvBarchart::scrollTo(const QModelIndex &, ScrollHint) {}

QModelIndex QvBarchart::indexAt(const QPoint &) const
{
    return QModelIndex();
}

// Just marks the layout dirty, so a burst of changes ends in one layout at the next paint, however
// many signals the model sends.
void QvBarchart::dataChanged(const QModelIndex &, const QModelIndex &, const QList<int> &)
{
    layoutDirty_ = true;
    viewport()->update();
}

QModelIndex QvBarchart::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return QModelIndex();
}

int QvBarchart::horizontalOffset() const
{
    return 0;
}

int QvBarchart::verticalOffset() const
{
    return 0;
}

bool QvBarchart::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void QvBarchart::setSelection(const QRect &, QItemSelectionModel::SelectionFlags) {}

QRegion QvBarchart::visualRegionForSelection(const QItemSelection &) const
{
    return QRegion();
}

void QvBarchart::resizeEvent(QResizeEvent *)
{
    updateLayout();
}

// ---------------------------------------------------------------- hit testing

int QvBarchart::rowAt(QPoint viewportPos) const
{
    const QAbstractItemModel *m = model();
    if (!m || slotWidth_ <= 0)
        return -1;
    // Goes from viewport to content coordinates and then to the plot. With the plot at 60,
    // scrolled by 30 and a slot of 22, a click at x 100 gives 70 and so row 3. The gap right of a
    // column counts as part of its row.
    const int d = viewportPos.x() + horizontalScrollBar()->value() - plotOrigin_.x();
    // Must come before the division: integer division rounds towards zero, so a point just left of
    // the axis would otherwise count as row 0.
    if (d < 0)
        return -1;
    const int row = d / slotWidth_;
    return row < m->rowCount(rootIndex()) ? row : -1;
}

void QvBarchart::mousePressEvent(QMouseEvent *event)
{
    QAbstractItemModel *m = model();
    if (!m)
        return;
    // The base class handler is not called, so a press neither selects nor moves a current item. A
    // press outside the rows still emits clicked(), with an invalid index, which receivers must
    // expect.
    event->accept();
    const int row = rowAt(event->position().toPoint());
    emit clicked(row < 0 ? QModelIndex() : m->index(row, 0, rootIndex()));
}

QString QvBarchart::toolTipText(QPoint viewportPos) const
{
    QString text;
    const QAbstractItemModel *m = model();
    const int r = rowAt(viewportPos);
    // rowCount_ dates from the last layout, whereas rowAt() asks the model. Rows added since then
    // have no tooltip until they have been laid out.
    if (!m || r < 0 || r >= rowCount_)
        return text;
    const QModelIndex root = rootIndex();
    const QVariant first = m->data(m->index(r, 0, root), Qt::DisplayRole);
    if (first.isNull() || !first.isValid())
        return text;
    const int cols = m->columnCount(root);
    auto orDefault = [m](int c, int role, double fallback) {
        const QVariant value = header(m, c, role);
        return value.isValid() ? value.toDouble() : fallback;
    };
    auto unitOr = [m](int c, int role, const char *fallback) {
        const QVariant value = header(m, c, role);
        return value.isValid() ? value.toString() : QString::fromLatin1(fallback);
    };
    for (int c = 0; c < cols; ++c) {
        // Missing flags read as 0 here, so such a column is listed as a number although the chart
        // does not draw it. Text columns are listed too, but not drawn.
        const int flags = header(m, c, ChartRole::ColumnFlagsRole).toInt();
        if (flags & ColumnFlag::HiddenFlag)
            continue;
        const QVariant label = header(m, c, Qt::DisplayRole);
        const QVariant cell = m->data(m->index(r, c, root), Qt::DisplayRole);
        if (flags & ColumnFlag::TextFlag) {
            if (label.isValid())
                text += label.toString() + QStringLiteral("=\"") + cell.toString() + QLatin1Char('"');
        } else {
            const double v = cell.toDouble();
            const double s = orDefault(c, ChartRole::ScaleValueRole, 1.0);
            const double mul = orDefault(c, ChartRole::ScaleMultiplierRole, 1.0);
            const double q = orDefault(c, ChartRole::ScaleDivisorRole, 1.0);
            const double o = orDefault(c, ChartRole::ScaleOffsetRole, 0.0);
            const QString base = unitOr(c, ChartRole::UnitsRole, "bytes");
            const QString k = unitOr(c, ChartRole::UnitsKRole, "KB");
            const QString mu = unitOr(c, ChartRole::UnitsMRole, "MB");
            const QString g = unitOr(c, ChartRole::UnitsGRole, "GB");
            const QString t = unitOr(c, ChartRole::UnitsTRole, "TB");
            QString unit = base;
            // Without header values for offset, divisor, multiplier and scale the cell passes
            // through unchanged. A cell of 4096 then exceeds 1024, is divided once and reads
            // 4.00KB.
            double x = ((v - o) * q / mul) * s;
            // An empty unit name means that the unit is not used and the value falls through to
            // the next larger one; if no later unit has a name either, the value stays in the base
            // unit. Negative results stay in the base unit as well.
            if (x >= 1024) {
                if (!k.isEmpty() && x < 1048576.0) {
                    x /= 1024.0;
                    unit = k;
                } else if (!mu.isEmpty() && x < 1073741824.0) {
                    x /= 1048576.0;
                    unit = mu;
                } else if (!g.isEmpty() && x < 1099511627776.0) {
                    x /= 1073741824.0;
                    unit = g;
                } else if (!t.isEmpty()) {
                    x /= 1099511627776.0;
                    unit = t;
                }
            }
            if (label.isValid()) {
                QString number;
                // Converted values get two decimals, base values are cut to whole numbers. The
                // bound of 9.0e18 lies just below the largest qint64, since casting a larger or
                // non-finite double would be undefined.
                if (unit != base)
                    number = QString::number(x, 'f', 2);
                else if (std::isfinite(x) && std::fabs(x) < 9.0e18)
                    number = QString::number(qint64(x));
                else
                    number = QString::number(x);
                text += label.toString() + QLatin1Char('=') + number + unit;
            }
        }
        // A text column without a label adds no separator; a number column always does.
        if (c < cols - 1 && (label.isValid() || !(flags & ColumnFlag::TextFlag)))
            text += QStringLiteral(", ");
    }
    return text;
}

// ---------------------------------------------------------------- layout

void QvBarchart::updateLayout()
{
    QAbstractItemModel *m = model();
    if (!m)
        return;
    const QModelIndex root = rootIndex();
    // Both counts are stored before the early return, so an emptied model leaves rowCount_ at 0
    // and tooltips stop, while the old geometry stays in place.
    rowCount_ = m->rowCount(root);
    visibleSeriesCount_ = m->columnCount(root);
    if (rowCount_ == 0 || visibleSeriesCount_ == 0)
        return;
    seriesVisible_.clear();
    int visible = 0;
    for (int c = 0; c < visibleSeriesCount_; ++c) {
        const QVariant flags = header(m, c, ChartRole::ColumnFlagsRole);
        // A series is drawn only if the model supplies flags for it and they are 0; a column
        // without flags stays out of the chart. buildSeriesStyles() repeats this test at paint
        // time, and the two must agree, because the slot width rests on the count made here.
        const bool shown = flags.isValid() && flags.toInt() == 0;
        seriesVisible_.append(shown);
        visible += shown ? 1 : 0;
    }
    visibleSeriesCount_ = visible;
    // From here on there is at least one row and one visible series, so the divisions by R and N
    // below cannot divide by zero.
    if (visible == 0)
        return;

    const QSize title = hintOf(titleLabel_);
    const QSize xTitle = hintOf(xLabel_);
    const QSize yTitle = hintOf(yLabel_);
    const int W = viewport()->width();
    const int H = viewport()->height();
    const int R = rowCount_;
    const int N = visibleSeriesCount_;

    // The plot takes the height that margins, gaps and labels leave over, held between the minimum
    // and the maximum. In a low viewport the minimum wins, and the content grows taller than the
    // viewport and scrolls.
    int P = H - (topMargin_ + titleGap_ + xAxisGap_ + bottomMargin_ + title.height() + xTitle.height());
    if (P < minPlotHeight_)
        P = minPlotHeight_;
    if (P > maxPlotHeight_)
        P = maxPlotHeight_;
    plotSize_.setHeight(P);
    const bool columns3D = chartType_ == ColumnChart && threeD_;
    if (columns3D) {
        double D = (qint64(depthPercent_) * P) / 100.0;
        if (minDepth_ > D)
            D = minDepth_;
        // The depth is shared out among the series, as an offset between neighbours. With a depth
        // of 150, 30 degrees and three series, each stands about 43.3 pixels lower and 25 further
        // left than the one behind it. These steps must be set before frontShift() is called
        // below.
        depthStepDown_ = std::cos(angle_) * D / N;
        depthStepLeft_ = std::sin(angle_) * D / N;
    }
    // The rows in front of a 3-D chart stand further left than the y axis:
    // the value labels end left of the front row, so that no column covers
    // them (a 100 would read 10), and the plot moves right to make room.
    const int E = leftMargin_ + yAxisGap_ + rightMargin_ + yTitle.height() + frontShift();

    // The upper bound is applied last, so it wins if the minimum column width is set larger than
    // the maximum. The lower bound also catches the negative width that a viewport narrower than
    // its margins produces.
    auto bound = [this](int width, int lower) {
        if (width < lower)
            width = lower;
        if (width > maxColumnWidth_)
            width = maxColumnWidth_;
        return width;
    };
    // Stacked and 3-D columns of a row share one place on the x axis, so the free width is divided
    // by the rows alone and not by rows times series.
    if (chartType_ == StackChart || columns3D) {
        if (chartType_ == StackChart)
            seriesGap_ = 1;
        totalSeriesGaps_ = seriesGap_ * (R - 1);
        totalBarGaps_ = 0;
        columnWidth_ = bound((W - E - totalSeriesGaps_) / R, minColumnWidth_);
        slotWidth_ = seriesGap_ + columnWidth_;
        plotSize_.setWidth(totalSeriesGaps_ + R * columnWidth_);
    } else if (chartType_ == LineChart || chartType_ == PointChart) {
        seriesGap_ = 0;
        totalSeriesGaps_ = 0;
        totalBarGaps_ = 0;
        columnWidth_ = bound((W - E) / R, 1);
        slotWidth_ = columnWidth_;
        plotSize_.setWidth(R * columnWidth_);
    } else {
        if (chartType_ == ScatterChart)
            seriesGap_ = 10;
        totalSeriesGaps_ = seriesGap_ * (R - 1);
        totalBarGaps_ = R * barGap_ * (N - 1);
        // With 600 pixels free, 10 rows, 2 series, a series gap of 10 and a bar gap of 2, the gaps
        // take 90 and 20, and 490 / 20 gives columns of 24. The slot is then 10 + 2 + 48 = 60, and
        // the plot is 590 wide, as the last row has no gap after it.
        columnWidth_ = bound((W - E - totalSeriesGaps_ - totalBarGaps_) / (R * N), minColumnWidth_);
        slotWidth_ = seriesGap_ + (N - 1) * barGap_ + N * columnWidth_;
        plotSize_.setWidth(totalSeriesGaps_ + N * columnWidth_ * R + totalBarGaps_);
    }

    // The y label is painted turned by 90 degrees, so its height is what it takes up in width.
    // This sum must match the left part of E above, or the plot would not fit the width it was
    // computed for.
    plotOrigin_.setX(leftMargin_ + yTitle.height() + yAxisGap_ + frontShift());
    contentSize_.setWidth(plotOrigin_.x() + plotSize_.width() + rightMargin_);
    plotOrigin_.setY(topMargin_ + title.height() + titleGap_);
    contentSize_.setHeight(plotOrigin_.y() + P + xAxisGap_ + xTitle.height() + bottomMargin_);
    titlePos_ = QPoint(plotOrigin_.x(), topMargin_);
    const int depthDrop = threeD_ ? toInt(N * depthStepDown_) : 0;
    xLabelPos_ = QPoint(plotOrigin_.x(), plotOrigin_.y() + P + xAxisGap_ + depthDrop);
    // The anchor is the bottom of the plot because the turned label reads upwards from there.
    yLabelPos_ = QPoint(leftMargin_, plotOrigin_.y() + P);

    // Needs the visibility list filled above, and measures the legend labels with their current
    // texts and styles.
    updateLegendSize();

    verticalScrollBar()->setPageStep(contentSize_.height());
    // The range is what does not fit: a content height of 900 in a viewport of 600 scrolls from 0
    // to 300. Setting it can also pull the current scroll value back into range.
    verticalScrollBar()->setRange(0, std::max(0, contentSize_.height() - H));
    horizontalScrollBar()->setPageStep(contentSize_.width());
    horizontalScrollBar()->setRange(0, std::max(0, contentSize_.width() - W));
}

// ---------------------------------------------------------------- value scale

QvBarchart::ValueScale QvBarchart::valueScale() const
{
    ValueScale scale;
    if (yStepCount_ <= 0)
        return scale;
    const double range = maxValue_ - minValue_;
    double s = range / yStepCount_;
    if (s > 1000000000.0) {
        s = 1000000000.0;
    } else {
        // The table runs from large to small, so the first entry that fits is the largest one. A
        // step below 2 matches none and stays unrounded.
        for (double step : RoundSteps) {
            if (step <= s) {
                s = step;
                break;
            }
        }
    }
    scale.step = s;
    // A reversed, empty or infinite range gets no grid. An infinite one would drive the loop below
    // until the quotient is no number, which must not be cast to int.
    if (!(s > 0) || !std::isfinite(range))
        return scale;
    double n = range / s;
    while (n > 10) {
        s *= 10;
        n = range / s;
    }
    scale.step = s;
    scale.intervals = int(n);
    if (scale.intervals > 0) {
        scale.spacing = plotSize_.height() / scale.intervals;
        // Lines less than a pixel apart are dropped. paintAxes() relies on this, because its loop
        // advances by the spacing and would not end with a spacing of 0.
        scale.lines = scale.spacing >= 1;
    }
    return scale;
}

QList<QvBarchart::ValueLabel> QvBarchart::valueLabels() const
{
    QList<ValueLabel> labels;
    const int bottom = plotOrigin_.y() + plotSize_.height();
    // Written as a negation so that a maximum that is no number also counts as big. The maximum
    // decides for the step labels too, so they share one notation; the minimum keeps the plain
    // one.
    const bool big = !(maxValue_ < 10000);
    labels.append({bottom, QStringLiteral("%1").arg(minValue_, 0, 'g', -1)});
    labels.append({plotOrigin_.y(), big ? bigValueText(maxValue_) : QStringLiteral("%1").arg(maxValue_, 0, 'g', -1)});
    const ValueScale scale = valueScale();
    if (!scale.lines)
        return labels;
    const double s = scale.step;
    // A line within a rounding error of the top still gets its label.
    const double slack = s * 1e-9;
    // A step gets a label only if the next step still fits below the maximum, which keeps the
    // topmost one clear of the maximum's own label. From 0 to 100 in steps of 20 the labels are
    // 20, 40, 60 and 80.
    for (int i = 1; i < scale.intervals && (i + 1) * s + minValue_ <= maxValue_ + slack; ++i) {
        const double value = i * s + minValue_;
        labels.append({toInt(bottom - i * scale.spacing), big ? bigValueText(value) : QString::number(value, 'g', 6)});
    }
    return labels;
}

int QvBarchart::frontShift() const
{
    // How far the front row stands left of the y axis: three series with a step of 25 give 50. A
    // negative angle moves the rows to the right, so no room is needed on the left.
    if (chartType_ != ColumnChart || !threeD_ || visibleSeriesCount_ < 2)
        return 0;
    return std::max(0, int(std::ceil((visibleSeriesCount_ - 1) * depthStepLeft_)));
}

QList<int> QvBarchart::verticalGridLines(double setting) const
{
    QList<int> lines;
    if (!(setting > 0) || slotWidth_ <= 0)
        return lines;
    const int g = toInt(setting);
    const int spacing = toInt(slotWidth_ * setting);
    // The first test prevents a remainder by zero below, the second a loop that does not advance.
    // A setting below 1 therefore draws no lines.
    if (g < 1 || spacing < 1)
        return lines;
    const int right = plotOrigin_.x() + plotSize_.width();
    // Starting left of the plot keeps the lines on the same rows as the row offset grows. With a
    // slot of 12, a setting of 5 and an offset of 7 the loop starts 24 pixels left of the axis,
    // and the first line falls 36 right of it, at row 3, which is row 10 counted with the offset.
    for (qint64 x = plotOrigin_.x() - qint64(slotWidth_) * (rowOffset_ % g); x < right; x += spacing) {
        if (x >= plotOrigin_.x())
            lines.append(int(x));
    }
    return lines;
}

// Maps a value to pixels above the plot's bottom, cut to the plot: with a height of 300 and a
// range from 0 to 200, 50 gives 75. The result -1 means no usable number, and 0 means at or below
// the minimum. Line and point charts draw a 0 on the axis, while column and stack charts skip it.
int QvBarchart::valueHeight(double v) const
{
    if (!std::isfinite(v))
        return -1;
    const double range = maxValue_ - minValue_;
    if (!(range > 0) && !(range < 0))
        return 0;
    const double h = plotSize_.height() * (v - minValue_) / range;
    if (std::isnan(h))
        return -1;
    if (h <= 0)
        return 0;
    return h >= plotSize_.height() ? plotSize_.height() : int(h);
}

// ---------------------------------------------------------------- painting

int QvBarchart::textWidth(QPainter *painter, const QString &text)
{
    // Measures the ink and not the advance width, to go with the bearing that paintAxes()
    // subtracts when it right-aligns the value labels.
    return QFontMetrics(painter->font()).boundingRect(text).width();
}

void QvBarchart::renderLabel(QPainter *painter, QLabel *label, QPoint at)
{
    // The label is in no layout that would size it, and render() draws just the widget's own
    // rectangle, so it must get its full size first.
    label->resize(hintOf(label));
    label->render(painter, at, QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void QvBarchart::paintEvent(QPaintEvent *event)
{
    // Runs before the scroll values are read, since a new layout can change the scroll ranges and
    // with them the values.
    if (layoutDirty_) {
        updateLayout();
        layoutDirty_ = false;
    }
    QPainter painter(viewport());
    painter.save();
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-scrolled);
    drawArea_ = event->rect().translated(scrolled);
    // The paint is clipped to the event's region anyway; a clip rectangle
    // of its bounds changes no pixel, yet the raster engine strokes thin
    // lines markedly faster with one set.
    painter.setClipRect(drawArea_);
    // The axes and the grid come first so that the data covers them; title and legend go on top of
    // both.
    paintAxes(&painter);
    if (QAbstractItemModel *m = model())
        paintData(&painter, m);
    renderLabel(&painter, titleLabel_, titlePos_);
    if (showLegends_)
        paintLegend(&painter, plotOrigin_.x(), plotOrigin_.y());
    painter.restore();
    // A null area makes paintData() draw every row, so the clip of this event must not outlast it.
    drawArea_ = QRect();
}

void QvBarchart::paintAxes(QPainter *painter)
{
    const int bottom = plotOrigin_.y() + plotSize_.height();
    const int right = plotOrigin_.x() + plotSize_.width();
    const int N = visibleSeriesCount_;
    const ValueScale scale = valueScale();

    painter->save();
    QPen pen = painter->pen();
    auto grid = [&](double setting, Qt::PenStyle style) {
        pen.setColor(Qt::gray);
        pen.setStyle(style);
        painter->setPen(pen);
        const bool fill = thinSolidPen(painter, pen);
        for (int x : verticalGridLines(setting)) {
            // The extra pixel in the height stands for the end point that drawLine() includes.
            if (fill)
                painter->fillRect(x, plotOrigin_.y(), 1, bottom - plotOrigin_.y() + 1, pen.brush());
            else
                painter->drawLine(x, plotOrigin_.y(), x, bottom);
            if (threeD_)
                painter->drawLine(x, bottom, toInt(x - (N - 1) * depthStepLeft_), toInt((N - 1) * depthStepDown_ + bottom));
        }
    };
    // Minor lines go first, so that a solid major line covers a dashed one at the same place.
    grid(minorXGrid_, Qt::DashLine);
    grid(majorXGrid_, Qt::SolidLine);

    pen.setColor(Qt::black);
    pen.setStyle(Qt::SolidLine);
    painter->setPen(pen);
    painter->drawLine(plotOrigin_.x(), plotOrigin_.y(), plotOrigin_.x(), bottom);
    painter->drawLine(plotOrigin_.x(), bottom, right, bottom);

    if (threeD_) {
        pen.setColor(Qt::gray);
        painter->setPen(pen);
        // Continues the floor of the 3-D chart, one line per series row. With four series, rows 1
        // and 2 are grey, and row 3, the front edge, is drawn black below together with the two
        // sides.
        for (int k = 1; k <= N - 2; ++k) {
            const int y = toInt(k * depthStepDown_ + bottom);
            painter->drawLine(toInt(plotOrigin_.x() - k * depthStepLeft_), y, toInt(right - k * depthStepLeft_), y);
        }
        pen.setColor(Qt::black);
        painter->setPen(pen);
        const int m = N - 1;
        const int y = toInt(m * depthStepDown_ + bottom);
        const QPoint f1(toInt(plotOrigin_.x() - m * depthStepLeft_), y);
        const QPoint f2(toInt(right - m * depthStepLeft_), y);
        painter->drawLine(f1, f2);
        painter->drawLine(QPoint(plotOrigin_.x(), bottom), f1);
        painter->drawLine(QPoint(right, bottom), f2);
    }

    if (scale.lines) {
        pen.setColor(Qt::gray);
        pen.setStyle(Qt::DashLine);
        painter->setPen(pen);
        for (int i = 1; i * scale.spacing <= plotSize_.height(); ++i) {
            const int y = toInt(bottom - i * scale.spacing);
            painter->drawLine(plotOrigin_.x(), y, right, y);
        }
    }
    // Brings back the painter's original pen, so the value labels are not drawn in the grey of the
    // grid.
    painter->restore();

    // A label's ink starts right of its origin (the glyphs' left bearing),
    // so placing it by its width alone lets the last digit reach into the
    // axis and under the first column. It ends by its ink, a few pixels
    // short of the axis.
    constexpr int labelGap = 3;
    const int labelsEnd = plotOrigin_.x() - frontShift() - labelGap;
    const QFontMetrics metrics(painter->font());
    for (const ValueLabel &label : valueLabels())
        painter->drawText(labelsEnd - metrics.boundingRect(label.text).x() - textWidth(painter, label.text), label.y,
                          label.text);

    painter->save();
    // Translation before rotation makes the label turn about its own anchor; the other way round
    // the anchor itself would be rotated away.
    painter->translate(yLabelPos_);
    painter->rotate(-90);
    renderLabel(painter, yLabel_, QPoint(0, 0));
    painter->restore();

    painter->save();
    painter->translate(xLabelPos_);
    renderLabel(painter, xLabel_, QPoint(0, 0));
    painter->restore();
}

// The three lists get an entry for each model column, hidden ones included, so they can be indexed
// by model column. A series without a valid colour is drawn black, and pens are at least one pixel
// wide.
void QvBarchart::buildSeriesStyles(QAbstractItemModel *m)
{
    seriesBrushes_.clear();
    seriesVisible_.clear();
    seriesPens_.clear();
    const int C = m->columnCount(rootIndex());
    for (int c = 0; c < C; ++c) {
        const QVariant decoration = header(m, c, Qt::DecorationRole);
        QColor colour = decoration.isValid() ? decoration.value<QColor>() : QColor();
        if (!colour.isValid())
            colour = Qt::black;
        const QVariant flags = header(m, c, ChartRole::ColumnFlagsRole);
        seriesVisible_.append(flags.isValid() && flags.toInt() == 0);
        const QVariant brushStyle = header(m, c, ChartRole::BrushStyleRole);
        const QVariant penWidth = header(m, c, ChartRole::PenWidthRole);
        const QVariant penStyle = header(m, c, ChartRole::PenStyleRole);
        const QBrush brush(colour, brushStyle.isValid() ? Qt::BrushStyle(brushStyle.toInt()) : Qt::SolidPattern);
        seriesBrushes_.append(brush);
        seriesPens_.append(QPen(brush, penWidth.isValid() ? std::max(1, penWidth.toInt()) : 1,
                                penStyle.isValid() ? Qt::PenStyle(penStyle.toInt()) : Qt::SolidLine, Qt::SquareCap,
                                Qt::BevelJoin));
    }
}

void QvBarchart::paintData(QPainter *painter, QAbstractItemModel *m)
{
    const QModelIndex root = rootIndex();
    const int R = m->rowCount(root);
    const int C = m->columnCount(root);
    if (R == 0 || C == 0)
        return;
    painter->save();
    buildSeriesStyles(m);
    const int bottom = plotOrigin_.y() + plotSize_.height();
    const int P = plotSize_.height();
    auto cell = [m, &root](int r, int c) { return m->data(m->index(r, c, root), Qt::DisplayRole); };
    auto x = [this](int r) { return plotOrigin_.x() + slotWidth_ * r; };
    // Long series scroll: only the data points near the painted area are
    // drawn, with room for a whole group of columns, the 3-D shift and the
    // line to the next point.
    int first = 0;
    int last = R - 1;
    if (!drawArea_.isNull() && slotWidth_ > 0) {
        qreal widest = 1;
        for (const QPen &pen : std::as_const(seriesPens_))
            widest = std::max(widest, pen.widthF());
        const qint64 room = qint64(slotWidth_) + columnWidth_ + 2 +
                            qint64(std::fabs(visibleSeriesCount_ * depthStepLeft_)) + qint64(widest);
        // One more row is added on either side because the division rounds towards zero. With a
        // slot of 60, a plot origin of 60, a room of 87 and an area starting at 600, 453 / 60
        // gives 7, so painting starts at row 6.
        first = int(std::clamp<qint64>((drawArea_.left() - plotOrigin_.x() - room) / slotWidth_ - 1, 0, R - 1));
        last = int(std::clamp<qint64>((drawArea_.right() - plotOrigin_.x() + room) / slotWidth_ + 1, 0, R - 1));
    }

    switch (chartType_) {
    case StackChart:
        painter->setPen(Qt::NoPen);
        for (int r = first; r <= last; ++r) {
            // The height already filled in this row. In a plot 300 high, segments of 200 and 150
            // are drawn as 200 and 100, and further ones are skipped.
            int a = 0;
            for (int c = 0; c < C; ++c) {
                if (!seriesVisible_.at(c))
                    continue;
                // The stack stops at the top of the plot area too.
                const int h = std::min(valueHeight(cell(r, c).toDouble()), P - a);
                if (h <= 0)
                    continue;
                painter->fillRect(x(r), bottom - a - h, columnWidth_, h, seriesBrushes_.at(c));
                a += h;
            }
        }
        break;
    case LineChart:
        for (int c = 0; c < C; ++c) {
            if (!seriesVisible_.at(c))
                continue;
            painter->setPen(seriesPens_.at(c));
            // A line ends at its first cell that holds no value, also one
            // before the painted area. The points between gaps go out as
            // one polyline.
            bool ended = false;
            // Starts at row 1 because an empty first cell does not end a line; it is read as 0, as
            // in the loop below.
            for (int r = 1; r < first && !ended; ++r)
                ended = !cell(r, c).isValid();
            // The point list is a member, so its memory is reused from series to series and paint
            // to paint.
            QList<QPoint> &run = linePoints_;
            run.clear();
            auto flush = [&run, painter, this] {
                if (run.size() > 1)
                    painter->drawPolyline(run.constData(), int(run.size()));
                if (pointMarkers_ == 1)
                    painter->drawPoints(run.constData(), int(run.size()));
                run.clear();
            };
            for (int r = first; r <= last && !ended; ++r) {
                const QVariant value = cell(r, c);
                // Leaves the loop without drawing: the points gathered so far go out with the
                // flush after the loop. For the cells 5, NaN, 7, 8, empty, 9 the line joins 7 and
                // 8, the 5 shows only with markers on, and the 9 is not drawn.
                if (r > 0 && !value.isValid())
                    break;
                const int h = valueHeight(value.toDouble());
                if (h < 0) {
                    // Not a number: a gap in the line.
                    flush();
                    continue;
                }
                run.append(QPoint(x(r), bottom - h));
            }
            flush();
        }
        break;
    case PointChart:
        for (int c = 0; c < C; ++c) {
            if (!seriesVisible_.at(c))
                continue;
            painter->setPen(seriesPens_.at(c));
            for (int r = first; r <= last; ++r) {
                const int h = valueHeight(cell(r, c).toDouble());
                // An empty cell reads as 0 and gets a point like any other value; a cell that is
                // not finite gets none.
                if (h >= 0)
                    painter->drawPoint(x(r), bottom - h);
            }
        }
        break;
    default: {
        const bool depth = chartType_ == ColumnChart && threeD_;
        // Counts drawn series, not model columns, so a hidden column leaves no hole in the group.
        // The series loop must stay outside the row loop: in 3-D each series stands in front of
        // the previous one and has to be painted after it.
        int k = 0;
        for (int c = 0; c < C; ++c) {
            if (!seriesVisible_.at(c))
                continue;
            const QBrush &brush = seriesBrushes_.at(c);
            for (int r = first; r <= last; ++r) {
                const int h = valueHeight(cell(r, c).toDouble());
                if (h <= 0)
                    continue;
                if (depth) {
                    // The third series, k = 2, with steps of 25 left and 43.3 down is drawn 50
                    // further left and 86 lower than the first. The culling above allows for this
                    // shift.
                    const int left = toInt(x(r) - k * depthStepLeft_);
                    const int base = toInt(k * depthStepDown_ + bottom);
                    painter->fillRect(left, base - h, columnWidth_, h, brush);
                } else {
                    painter->fillRect(x(r) + (barGap_ + columnWidth_) * k, bottom - h, columnWidth_, h, brush);
                }
            }
            ++k;
        }
        break;
    }
    }
    painter->restore();
}

// ---------------------------------------------------------------- legend

QString QvBarchart::legendText(int column) const
{
    const QVariant label = model() ? header(model(), column, Qt::DisplayRole) : QVariant();
    // The fallback number follows the model column, so with column 1 hidden and no labels the
    // entries read Data 1 and Data 3.
    return label.isValid() ? label.toString() : QStringLiteral("Data ") + QString::number(column + 1);
}

QLabel *QvBarchart::legendLabel(int index)
{
    // The pool grows on demand and shrinks only in the destructor. Index 0 is reserved for the
    // legend title, and the entries start at 1, which is why the callers increment before asking.
    while (legendLabels_.size() <= index)
        legendLabels_.append(makeLabel());
    return legendLabels_.at(index);
}

void QvBarchart::updateLegendSize()
{
    if (!showLegends_) {
        legendSize_ = QSize(0, 0);
        return;
    }
    int w = 0;
    int h = 0;
    int entry = 0;
    for (int i = 0; i < seriesVisible_.size(); ++i) {
        if (!seriesVisible_.at(i))
            continue;
        QLabel *label = legendLabel(++entry);
        setLabel(label, legendText(i), legendStyle_);
        const QSize hint = hintOf(label);
        w = std::max(w, hint.width());
        if (i > 0)
            h += 3;
        h += hint.height();
    }
    // Room for the sample left of each entry, matching the offset of 24 in paintLegend(). The
    // title has no sample, so its width is compared after this addition.
    w += 24;
    if (!legendTitle_.isEmpty()) {
        QLabel *label = legendLabel(0);
        setLabel(label, legendTitle_, legendTitleStyle_);
        const QSize hint = hintOf(label);
        w = std::max(w, hint.width());
        h += hint.height() + 3;
    }
    // Four pixels of padding on each side, as paintLegend() moves its contents by 4. Two entries
    // of 50 by 16, a title of 60 by 18 and the box come to 82 by 64.
    if (showLegendsBox_) {
        w += 8;
        h += 8;
    }
    legendSize_ = QSize(w, h);
}

void QvBarchart::paintLegend(QPainter *painter, int x0, int y0)
{
    if (!showLegends_)
        return;
    int x = x0 + legendsOffset_.x();
    int y = y0 + legendsOffset_.y();
    if (showLegendsBox_) {
        if (!legendBoxLabel_)
            legendBoxLabel_ = new QLabel;
        // The box is painted before the entries because it lies behind them. Its size is the one
        // from the last layout, so any change to the spacing below must be made in
        // updateLegendSize() too.
        setLabel(legendBoxLabel_, QString(), legendsBoxStyle_);
        legendBoxLabel_->resize(legendSize_.expandedTo(QSize(0, 0)));
        legendBoxLabel_->render(painter, QPoint(x, y), QRegion(),
                                QWidget::DrawWindowBackground | QWidget::DrawChildren);
        x += 4;
        y += 4;
    }
    auto draw = [painter](QLabel *label, int at, int top) {
        label->resize(hintOf(label));
        painter->save();
        painter->translate(at, top);
        label->render(painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        painter->restore();
        return label->height();
    };
    if (!legendTitle_.isEmpty()) {
        QLabel *label = legendLabel(0);
        setLabel(label, legendTitle_, legendTitleStyle_);
        y += draw(label, x, y) + 3;
    }
    int entry = 0;
    for (int i = 0; i < seriesVisible_.size(); ++i) {
        if (!seriesVisible_.at(i))
            continue;
        QLabel *label = legendLabel(++entry);
        setLabel(label, legendText(i), legendStyle_);
        const int hh = draw(label, x + 24, y);
        // The visibility list is also filled by the layout, the brushes only while data is
        // painted, so the two can differ in length; an entry without a brush shows its text alone.
        if (i < seriesBrushes_.size()) {
            painter->save();
            // Column charts show a filled box as the sample. The other types, stacks and scatter
            // included, show a line in the series pen.
            if (chartType_ == ColumnChart) {
                painter->setBrush(seriesBrushes_.at(i));
                painter->drawRect(x, y + 1, 20, hh - 2);
            } else {
                painter->setPen(seriesPens_.at(i));
                painter->drawLine(x, y + hh / 2, x + 20, y + hh / 2);
            }
            painter->restore();
        }
        y += hh + 3;
    }
}
