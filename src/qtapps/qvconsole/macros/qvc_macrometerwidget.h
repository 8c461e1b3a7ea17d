// MacroMeterWidget: the dial gauge of a macro report. It reads the scale's
// range and a linear scaling from its element, runs its data element's query
// on the report's worker and moves the needle to the scaled value of one
// cell of the first result row, again and again with an "update" element.
#pragma once

#include "qtapps/qvconsole/macros/qvc_macrowidget.h"

class QvMeter;

class MacroMeterWidget : public MacroQWidget
{
    Q_OBJECT

public:
    MacroMeterWidget(QDomElement element, MacroReportView *report);

    const char *signalSignature(QString name) override;
    const char *slotSignature(QString name) override;
    bool setProperty(const char *name, const QVariant &value) override;
    using MacroQWidget::update;

    QvMeter *meter() const { return m_meter; }
    float multiplier() const { return m_multiplier; }
    float divisor() const { return m_divisor; }
    float offset() const { return m_offset; }
    int dataColumn() const { return m_dataColumn; }

public slots:
    void refreshMeter();
    void update(SQLProcessorJob *job) override;
    void update(DataItem *item) override;
    void update(QAbstractItemModel *m) override;
    bool setPropertyFromValue(const char *name, QString value) override;

private:
    void setNeedle(float cell);

    QvMeter *m_meter;
    float m_multiplier = 1.0f;
    float m_divisor = 1.0f;
    float m_offset = 0.0f;
    int m_dataColumn = 1;
};
