// QvPieChart: a pie chart of a list of values with an optional title above
// it and an optional legend to its right, in a scroll area that scrolls when
// its viewport is smaller than the content. Texts are laid out and drawn by
// labels so that each honours a style sheet.
#pragma once

#include <QAbstractScrollArea>
#include <QBrush>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>

class QLabel;
class QPainter;

class QvPieChart : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // Where a slice starts and how far it runs, in sixteenths of a degree
    // counter-clockwise from 3 o'clock.
    struct Slice {
        int start = 0;
        int span = 0;
    };

    explicit QvPieChart(QWidget *parent = nullptr);

    // Each setter lays the content out again.
    void setValues(const QList<float> &values);
    void setLegendLabels(const QStringList &labels);
    void setSliceColors(const QStringList &colors);
    void setRadius(int radius);
    void setClockwise(bool clockwise);
    void setStartAngle(int degrees);
    void setTitle(const QString &title);
    void setTitleStyle(const QString &style);
    void setLegendTitle(const QString &title);
    void setLegendTitleStyle(const QString &style);
    void setLegendStyle(const QString &style);
    void setShowLegends(bool show);
    void setShowLegendsBox(bool show);
    void setLegendsBoxStyle(const QString &style);

    QList<float> values() const { return m_values; }
    QStringList legendLabels() const { return m_legendLabels; }
    int radius() const { return m_radius; }
    QString title() const { return m_title; }
    QString titleStyle() const { return m_titleStyle; }
    QString legendTitle() const { return m_legendTitle; }
    QString legendTitleStyle() const { return m_legendTitleStyle; }
    QString legendStyle() const { return m_legendStyle; }
    bool showLegends() const { return m_showLegend; }
    bool showLegendsBox() const { return m_legendBox; }
    QString legendsBoxStyle() const { return m_legendBoxStyle; }
    QSize contentSize() const { return m_contentSize; }
    QSize legendSize() const { return m_legendSize; }

    // The slices as drawn, in value order; none when the values sum to 0.
    QList<Slice> slices() const;
    QBrush sliceBrush(int index) const;
    // The legend text of slice index.
    QString legendText(int index) const;
    // Where the pie's box stands in the content.
    QRect pieBox() const;

    QSize computeLegendSize() const;
    void updateLayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawContent(QPainter &painter);
    void drawLegend(QPainter &painter, int x, int y);
    int titleHeight() const;

    int m_radius = 75;
    int m_topMargin = 10;
    int m_bottomMargin = 10;
    int m_leftMargin = 10;
    int m_rightMargin = 10;
    int m_legendGap = 30;
    int m_titleGap = 10;
    QList<float> m_values;
    QStringList m_sliceColors;
    QStringList m_legendLabels;
    bool m_clockwise = false;
    int m_startAngle = 90;
    QString m_title;
    QString m_titleStyle;
    bool m_showLegend = false;
    QString m_legendTitle;
    QString m_legendTitleStyle;
    QString m_legendStyle;
    bool m_legendBox = true;
    QString m_legendBoxStyle;
    QSize m_contentSize;
    QSize m_legendSize;
    // The content as last drawn; null when it must be drawn again.
    QImage m_content;
};
