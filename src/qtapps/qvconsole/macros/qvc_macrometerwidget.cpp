/*
 * Turns one number of a query, data item or model into the position of a dial needle. The
 * constructor reads range, scaling, data column and refresh setting from the element and then
 * starts the first load; results come back through the update overloads, which pass a cell to
 * setNeedle. Scaling has to be in place before a result arrives, because setNeedle applies the
 * values held at that moment and the raw cell is not kept.
 */
#include "qtapps/qvconsole/macros/qvc_macrometerwidget.h"

#include <QBoxLayout>

#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_meterview.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

namespace {

// A number as the macro files write it; a text that is no number reads 0.
float numberOf(const QString &text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

} // namespace

MacroMeterWidget::MacroMeterWidget(QDomElement element, MacroReportView *report)
    : MacroQWidget(element, report, nullptr), m_meter(new QvMeter)
{
    initFromElement(this, element, report);
    const bool periodic = readUpdateElement(xmlElement(element, "update", false), false);
    // Each pair is the path below the element and the property it sets. A missing child leaves the
    // member's default, so an element without a scale shows the cell unchanged.
    static const char *const values[][2] = {{"rangemax", "rangemax"},
                                            {"rangemin", "rangemin"},
                                            {"scale/divisor", "divisor"},
                                            {"scale/multiplier", "multiplier"},
                                            {"scale/offset", "offset"}};
    for (const auto &value : values) {
        const QDomElement child = xmlElement(element, value[0], false);
        if (!child.isNull())
            setPropertyFromValue(value[1], report ? report->evalElement(child, this) : QString());
    }
    // Columns count from 1 in the element: col="3" is read as index 2. A missing or non-numeric
    // col keeps the default 1.
    const QDomElement data = xmlElement(element, "data", false);
    if (!data.isNull()) {
        dataElement = data;
        bool ok = false;
        const int column = data.attribute(QStringLiteral("col")).toInt(&ok, 10);
        if (ok)
            m_dataColumn = column;
    }

    auto *layout = new QVBoxLayout;
    layout->addWidget(m_meter, 0);
    setLayout(layout);
    if (periodic)
        makeRefreshTimer(SLOT(refreshMeter()));
    // Comes last, since the load needs dataElement and its result needs the scaling read above.
    MacroQWidget::update();
}

bool MacroMeterWidget::setPropertyFromValue(const char *name, QString value)
{
    const QByteArray key(name);
    if (key == "rangemax")
        m_meter->setMaximum(numberOf(value));
    else if (key == "rangemin")
        m_meter->setMinimum(numberOf(value));
    else if (key == "divisor")
        m_divisor = numberOf(value);
    else if (key == "multiplier")
        m_multiplier = numberOf(value);
    else if (key == "offset")
        m_offset = numberOf(value);
    return setProperty(name, QVariant(value));
}

bool MacroMeterWidget::setProperty(const char *name, const QVariant &value)
{
    return QObject::setProperty(name, value);
}

// Divides first, then multiplies, then adds: cell 50 with divisor 10, multiplier 2 and offset 1
// puts the needle at 11.
void MacroMeterWidget::setNeedle(float cell)
{
    // A divisor of 0 gives no number; the meter keeps its needle then.
    m_meter->setValue(cell / m_divisor * m_multiplier + m_offset);
}

void MacroMeterWidget::update(SQLProcessorJob *job)
{
    if (!job)
        return;
    // A successful result without rows matches neither branch, so the needle stays where it was
    // and no error appears.
    if (job->results && !job->errored && job->hasResultRows())
        setNeedle(job->resultRow(0)->valueFloat(m_dataColumn - 1));
    else if (job->errored)
        showJobError(job, QStringLiteral("update meter failed"));
}

void MacroMeterWidget::update(DataItem *item)
{
    if (item && item->childCount() > 0)
        setNeedle(item->child(0)->valueFloat(m_dataColumn - 1));
}

void MacroMeterWidget::update(QAbstractItemModel *m)
{
    if (m && m->rowCount() > 0)
        setNeedle(m->data(m->index(0, 0), Qt::DisplayRole).toFloat());
}

void MacroMeterWidget::refreshMeter()
{
    // Stopped before the load starts, so that the timer does not fire again on top of it.
    stopRefreshTimer();
    MacroQWidget::update();
}

const char *MacroMeterWidget::signalSignature(QString name)
{
    return MacroQWidget::signalSignature(name);
}

const char *MacroMeterWidget::slotSignature(QString name)
{
    // Filled on first use. The leading 1 is the code Qt's SLOT() macro puts before a slot's
    // signature; connecting by string needs it. A name not in the table gives null.
    if (slotTable.isEmpty()) {
        initSlotSignatures();
        slotTable.insert(QStringLiteral("refreshMeter"), "1refreshMeter()");
        slotTable.insert(QStringLiteral("updateMeter(SQLProcessorJob*)"), "1update(SQLProcessorJob*)");
    }
    return slotTable.value(name, nullptr);
}
