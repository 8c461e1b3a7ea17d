// QvBarchart: the drawing view of macro charts. It draws the rows (data
// points) and columns (series) of an item model as a column, line, point,
// scatter or stacked chart, flat or with 3-D depth, with a value axis,
// vertical grid lines that follow a scrolling time series, a title, axis
// titles and a legend. Series are described by the model's horizontal
// header data under the ChartRole numbers below. The view only reads the
// model. Everything is drawn with QPainter; the titles and legend entries
// are QLabels that are measured and rendered, never shown.
#pragma once

#include <QAbstractItemView>
#include <QBrush>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QSize>
#include <QString>

class QLabel;
class QPainter;

namespace ChartRole {
enum : int {
    ScaleValueRole = 32,
    ScaleMultiplierRole = 33,
    ScaleDivisorRole = 34,
    ScaleOffsetRole = 35,
    ColumnFlagsRole = 36,
    UnitsRole = 37,
    UnitsKRole = 38,
    UnitsMRole = 39,
    UnitsGRole = 40,
    UnitsTRole = 41,
    BrushStyleRole = 42,
    BrushPixmapRole = 43,
    PenWidthRole = 44,
    PenStyleRole = 45,
};
}

namespace ColumnFlag {
enum : int { XValueFlag = 1, TextFlag = 2, HiddenFlag = 4 };
}

class QvBarchart : public QAbstractItemView
{
    Q_OBJECT

public:
    enum ChartType { ColumnChart = 0, LineChart = 1, PointChart = 2, ScatterChart = 3, StackChart = 4 };

    // The value scale of one paint: step s between value lines, n
    // intervals and d pixels between two lines (0 when there are none).
    struct ValueScale {
        double step = 1.0;
        int intervals = 0;
        double spacing = 0.0;
        bool lines = false;
    };
    struct ValueLabel {
        int y;
        QString text;
    };

    explicit QvBarchart(QWidget *parent = nullptr);
    ~QvBarchart() override;

    void setChartTitle(const QString &text);
    void setChartTitle(const char *text) { setChartTitle(QString::fromUtf8(text)); }
    void setChartTitleStyle(const QString &style);
    void setChartTitleStyle(const char *style) { setChartTitleStyle(QString::fromUtf8(style)); }
    void setXLabel(const QString &text);
    void setXLabel(const char *text) { setXLabel(QString::fromUtf8(text)); }
    void setXLabelStyle(const QString &style);
    void setXLabelStyle(const char *style) { setXLabelStyle(QString::fromUtf8(style)); }
    void setYLabel(const QString &text);
    void setYLabel(const char *text) { setYLabel(QString::fromUtf8(text)); }
    void setYLabelStyle(const QString &style);
    void setYLabelStyle(const char *style) { setYLabelStyle(QString::fromUtf8(style)); }

    void setLegendTitle(const QString &text);
    void setLegendTitleStyle(const QString &style);
    void setLegendStyle(const QString &style);
    void setShowLegends(bool show);
    void setShowLegendsBox(bool show);
    void setLegendsBoxStyle(const QString &style);
    void setLegendsOffsetX(int x);
    void setLegendsOffsetY(int y);

    void setChartType(const QString &type);
    void setChartSubtype(const QString &subtype);
    void setAngle(int degrees);
    void setDepth(const QString &depth);
    void setMinDepth(int depth);
    void setMinColumnWidth(int width);
    void setMaxColumnWidth(int width);
    void setSeriesGap(int gap);
    void setMinValue(double value);
    void setMaxValue(double value);
    void setYStepCount(int count);
    void setMajorXTicks(double value) { majorXTicks_ = value; }
    void setMajorYTicks(double value) { majorYTicks_ = value; }
    void setMinorXTicks(double value) { minorXTicks_ = value; }
    void setMinorYTicks(double value) { minorYTicks_ = value; }
    void setMajorXGrid(double value) { majorXGrid_ = value; }
    void setMajorYGrid(double value) { majorYGrid_ = value; }
    void setMinorXGrid(double value) { minorXGrid_ = value; }
    void setMinorYGrid(double value) { minorYGrid_ = value; }
    void setRowOffset(int offset) { rowOffset_ = offset; }

    // The data point under a position in viewport coordinates; -1 when
    // there is none (left of the plot, past the last row, no layout yet).
    int rowAt(QPoint viewportPos) const;
    // The tool-tip text of the data point under a viewport position.
    QString toolTipText(QPoint viewportPos) const;

    void updateLayout();
    void updateLegendSize();

    // The value scale, its labels and the vertical grid of the current
    // layout, in drawing coordinates; paintAxes draws exactly these.
    ValueScale valueScale() const;
    QList<ValueLabel> valueLabels() const;
    // How far the front row of a 3-D column chart stands left of the y
    // axis; the value labels end that far left of it.
    int frontShift() const;
    QList<int> verticalGridLines(double setting) const;
    // The height in pixels of value v in the plot (0 .. plot height; -1
    // for a value that cannot be drawn).
    int valueHeight(double v) const;

    // The layout and settings as they stand.
    int chartType() const { return chartType_; }
    bool threeD() const { return threeD_; }
    int pointMarkers() const { return pointMarkers_; }
    double angle() const { return angle_; }
    int depthPercent() const { return depthPercent_; }
    int minDepth() const { return minDepth_; }
    int seriesGap() const { return seriesGap_; }
    int barGap() const { return barGap_; }
    int totalSeriesGaps() const { return totalSeriesGaps_; }
    int totalBarGaps() const { return totalBarGaps_; }
    int columnWidth() const { return columnWidth_; }
    int slotWidth() const { return slotWidth_; }
    double depthStepDown() const { return depthStepDown_; }
    double depthStepLeft() const { return depthStepLeft_; }
    int minColumnWidth() const { return minColumnWidth_; }
    int maxColumnWidth() const { return maxColumnWidth_; }
    int rowCount() const { return rowCount_; }
    int visibleSeriesCount() const { return visibleSeriesCount_; }
    QSize contentSize() const { return contentSize_; }
    QSize plotSize() const { return plotSize_; }
    QPoint plotOrigin() const { return plotOrigin_; }
    QPoint titlePos() const { return titlePos_; }
    QPoint xLabelPos() const { return xLabelPos_; }
    QPoint yLabelPos() const { return yLabelPos_; }
    QSize legendSize() const { return legendSize_; }
    QPoint legendsOffset() const { return legendsOffset_; }
    double minValue() const { return minValue_; }
    double maxValue() const { return maxValue_; }
    int yStepCount() const { return yStepCount_; }
    int rowOffset() const { return rowOffset_; }
    double majorXGrid() const { return majorXGrid_; }
    double minorXGrid() const { return minorXGrid_; }
    double majorXTicks() const { return majorXTicks_; }
    double minorXTicks() const { return minorXTicks_; }
    double majorYTicks() const { return majorYTicks_; }
    double minorYTicks() const { return minorYTicks_; }
    double majorYGrid() const { return majorYGrid_; }
    double minorYGrid() const { return minorYGrid_; }
    bool showLegends() const { return showLegends_; }
    bool showLegendsBox() const { return showLegendsBox_; }
    QString legendTitle() const { return legendTitle_; }
    QString legendStyle() const { return legendStyle_; }
    QString legendTitleStyle() const { return legendTitleStyle_; }
    QString legendsBoxStyle() const { return legendsBoxStyle_; }
    QString chartTitle() const;
    QString xLabelText() const;
    QString yLabelText() const;
    QString chartTitleStyle() const;
    QString xLabelStyle() const;
    QString yLabelStyle() const;
    const QList<bool> &seriesVisible() const { return seriesVisible_; }
    const QList<QBrush> &seriesBrushes() const { return seriesBrushes_; }
    const QList<QPen> &seriesPens() const { return seriesPens_; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

signals:
    void chartTitleChanged();
    void xLabelChanged();
    void yLabelChanged();
    void legendChanged();

protected slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

    void paintAxes(QPainter *painter);
    void paintData(QPainter *painter, QAbstractItemModel *model);
    void paintLegend(QPainter *painter, int x, int y);
    static int textWidth(QPainter *painter, const QString &text);

private:
    void labelChanged(QLabel *label);
    void buildSeriesStyles(QAbstractItemModel *model);
    QString legendText(int column) const;
    // The legend's label number index (0 the heading), made when missing.
    QLabel *legendLabel(int index);
    static void renderLabel(QPainter *painter, QLabel *label, QPoint at);

    bool layoutDirty_ = false;
    QSize contentSize_{600, 300};
    QSize plotSize_{500, 200};
    int minPlotHeight_ = 100;
    int maxPlotHeight_ = 300;
    QPoint plotOrigin_{50, 50};
    QPoint titlePos_{0, 0};
    QPoint xLabelPos_{0, 0};
    QPoint yLabelPos_{0, 0};
    int yStepCount_ = 5;
    double minValue_ = 0.0;
    double maxValue_ = 100.0;
    int chartType_ = ColumnChart;
    int pointMarkers_ = 0;
    bool threeD_ = false;
    double angle_;
    int depthPercent_ = 100;
    int minDepth_ = 0;
    int seriesGap_ = 10;
    int totalSeriesGaps_ = 0;
    int barGap_ = 2;
    int totalBarGaps_ = 0;
    int columnWidth_ = 0;
    int slotWidth_ = 0;
    double depthStepDown_ = 0.0;
    double depthStepLeft_ = 0.0;
    int minColumnWidth_ = 7;
    int maxColumnWidth_ = 20;
    int rowCount_ = 0;
    int visibleSeriesCount_ = 0;
    int leftMargin_ = 1;
    int yAxisGap_ = 42;
    int rightMargin_ = 50;
    int topMargin_ = 5;
    int titleGap_ = 16;
    int xAxisGap_ = 16;
    int bottomMargin_ = 8;
    double majorXTicks_ = -1.0;
    double majorYTicks_ = -1.0;
    double minorXTicks_ = -1.0;
    double minorYTicks_ = -1.0;
    double majorXGrid_ = -1.0;
    double majorYGrid_ = -1.0;
    double minorXGrid_ = -1.0;
    double minorYGrid_ = -1.0;
    int rowOffset_ = 0;
    QLabel *titleLabel_ = nullptr;
    QLabel *xLabel_ = nullptr;
    QLabel *yLabel_ = nullptr;
    QString legendStyle_;
    bool showLegends_ = false;
    QString legendTitle_;
    QString legendTitleStyle_;
    bool showLegendsBox_ = false;
    QString legendsBoxStyle_;
    QSize legendSize_;
    QPoint legendsOffset_{0, 0};
    QList<bool> seriesVisible_;
    QList<QBrush> seriesBrushes_;
    QList<QPen> seriesPens_;
    // The part of the drawing a paint covers, in drawing coordinates: data
    // points wholly outside it are not drawn. Null outside a paint event.
    QRect drawArea_;
    // The legend's labels, made on first use and kept: the heading, then
    // one per drawn series. A label keeps its text and style from paint to
    // paint, so its size is measured again only when they change.
    QList<QLabel *> legendLabels_;
    QLabel *legendBoxLabel_ = nullptr;
    // The points of one line run, kept between paints.
    QList<QPoint> linePoints_;
};
