// QvMeter: the dial gauge of macro reports. Everything but the needle (bezel,
// face, scale arc, ticks, labels and the red-yellow-green band) is rendered
// once into a cached image whenever a dial parameter changes; a paint copies
// that image and draws the needle over it, so moving the needle is cheap.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QvMeter : public QWidget
{
    Q_OBJECT

public:
    explicit QvMeter(QWidget *parent = nullptr);

    // Every setter but setValue renders the dial again; all of them repaint
    // at once.
    void setValue(float value);
    void setMinimum(float minimum);
    void setMaximum(float maximum);
    void setRadius(int radius);
    void setSweepAngle(int sweep);
    void setMajorTicks(int ticks);
    void setMinorTicks(int ticks);
    void setFaceColor(const QString &name);
    void setBezelColor(const QString &name);
    void setNeedleColor(const QString &name);

    float value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int radius() const { return m_radius; }
    float startAngle() const { return m_startAngle; }
    // The cached dial: (2r+1) pixels square, its centre at (r, r).
    const QImage &dialImage() const { return m_dial; }
    // Degrees clockwise on the screen from 3 o'clock in which the needle
    // points for the current value.
    float needleAngle() const;
    // Where the label of major tick i stands and what it reads.
    static QString tickLabel(int minimum, int maximum, int ticks, int i);

    void renderDial();
    void updateDial();
    // What the needle covers at the current value, in widget coordinates.
    QRect needleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius = 80;
    QImage m_dial;
    int m_minimum = 0;
    int m_maximum = 100;
    float m_value = 0.0f;
    float m_sweep = 270.0f;
    float m_startAngle = 0.0f;
    float m_needleOffset = 0.0f;
    int m_majorTicks = 4;
    int m_minorTicks = 20;
    QColor m_bezelColor;
    QColor m_faceColor;
    QColor m_needleColor;
};
