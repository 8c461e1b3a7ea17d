/*
 * Draws a pie from one column of a result, with an optional second column for the legend texts.
 * The constructor applies title, look and column numbers from the element and then starts the
 * load. Job results, data items and models all end in showRows, which reads them through small
 * accessor functions, checks the columns against the row's width and replaces the chart's values
 * and labels together. Column numbers count from 1, and 0 or less means no column.
 */
#include "qtapps/qvconsole/macros/qvc_macropiechartwidget.h"

#include <QBoxLayout>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_piechartview.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

MacroPieChartWidget::MacroPieChartWidget(QDomElement element, MacroReportView *report)
    : MacroQWidget(element, report, nullptr), m_pie(new QvPieChart)
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(m_pie, 0);
    initFromElement(this, element, report);

    const QDomElement title = xmlElement(element, "title", false);
    if (!title.isNull()) {
        // The text as written: a title is never evaluated.
        setPropertyFromValue("title", title.text());
        setPropertyFromValue("titleStyle", title.attribute(QStringLiteral("style")));
    }
    const QDomElement properties = xmlElement(element, "properties", false);
    if (!properties.isNull()) {
        for (const char *name : {"radius", "legendStyle", "legendTitle", "legendTitleStyle", "showLegends",
                                 "showLegendsBox", "legendsBoxStyle"})
            setPropertyFromAttribute(properties, name, nullptr);
    }
    const QDomElement data = xmlElement(element, "data", false);
    if (!data.isNull()) {
        dataElement = data;
        // toInt gives 0 for a missing or non-numeric attribute, and that replaces the member's
        // default. A data element without legendcol therefore has no legend texts, although the
        // default is 1, and one without datacol gives no slices.
        m_dataColumn = data.attribute(QStringLiteral("datacol")).toInt(nullptr, 10);
        m_legendColumn = data.attribute(QStringLiteral("legendcol")).toInt(nullptr, 10);
    }

    setLayout(layout);
    // Started once the columns are known, because showRows reads them when the result arrives.
    MacroQWidget::update();
}

// Passes the settings the chart knows on to it, then stores the text as a property of the widget
// under the same name, whether or not a branch matched. A radius that is not a whole number, such
// as "40px", leaves the chart's radius alone but is still stored.
bool MacroPieChartWidget::setPropertyFromValue(const char *name, QString value)
{
    const QByteArray key(name);
    if (key == "title") {
        m_pie->setTitle(value);
    } else if (key == "titleStyle") {
        m_pie->setTitleStyle(value);
    } else if (key == "radius") {
        bool ok = false;
        const int radius = value.toInt(&ok, 10);
        if (ok)
            m_pie->setRadius(radius);
    } else if (key == "legendStyle") {
        m_pie->setLegendStyle(value);
    } else if (key == "legendTitle") {
        m_pie->setLegendTitle(value);
    } else if (key == "legendTitleStyle") {
        m_pie->setLegendTitleStyle(value);
    } else if (key == "showLegends") {
        m_pie->setShowLegends(isTrueText(value));
    } else if (key == "showLegendsBox") {
        m_pie->setShowLegendsBox(isTrueText(value));
    } else if (key == "legendsBoxStyle") {
        m_pie->setLegendsBoxStyle(value);
    }
    return setProperty(name, QVariant(value));
}

bool MacroPieChartWidget::setProperty(const char *name, const QVariant &value)
{
    return QObject::setProperty(name, value);
}

void MacroPieChartWidget::update(SQLProcessorJob *job)
{
    if (!job)
        return;
    // A failed job leaves the slices of the previous result standing and is not written to the
    // log.
    if (job->errored) {
        showJobError(job, QStringLiteral("update data failed"));
        return;
    }
    // A statement without a result set (an update) is still written to the
    // Actions log.
    if (job->results)
        update(job->results);
    // Trimmed and lowercased first, so "  SELECT 1" counts as a select and is not logged. Text
    // with any other beginning is.
    if (!job->sql.trimmed().toLower().startsWith(QLatin1String("select")))
        logStatement(job->sql);
}

// Without a report, database or metadata the statement is dropped silently. It is masked before it
// reaches the log.
void MacroPieChartWidget::logStatement(const QString &sql)
{
    Database *database = report ? report->database() : nullptr;
    if (Metadata *metadata = database ? database->metadata() : nullptr)
        metadata->logAction(ScriptResults::maskedStatement(sql));
}

void MacroPieChartWidget::columnsFor(int columnCount, int *dataColumn, int *legendColumn)
{
    // Sets a column past the row's width to 0 after a debug line: column 4 of a 3 column result
    // becomes 0. A column already 0 passes the test, so the same column is not reported again for
    // later rows.
    const auto check = [&](int *column, const char *what) {
        if (*column <= columnCount)
            return;
        if (report && report->macro())
            report->macro()->debugLog(QStringLiteral("PieChart[") + property("id").toString() + QStringLiteral("]: ") +
                                      QString::fromLatin1(what) + QStringLiteral(" column ") +
                                      QString::number(*column) + QStringLiteral(" is beyond the ") +
                                      QString::number(columnCount) + QStringLiteral(" columns of the result\n"));
        *column = 0;
    };
    check(dataColumn, "data");
    check(legendColumn, "legend");
}

void MacroPieChartWidget::update(DataItem *item)
{
    const int rows = item ? item->childCount() : 0;
    // A null row counts as 0 columns. That clears the data column, and showRows then skips the row
    // before the value or text function could dereference it.
    showRows(
        rows, [item](int row) { return item->child(row) ? item->child(row)->columnCount() : 0; },
        [item](int row, int column) { return item->child(row)->valueFloat(column); },
        [item](int row, int column) { return item->child(row)->valueString(column); });
}

void MacroPieChartWidget::update(QAbstractItemModel *m)
{
    // A null model has 0 rows, so the functions below, which use it unchecked, are not called and
    // the chart is emptied.
    const int rows = m ? m->rowCount() : 0;
    showRows(
        rows, [m](int) { return m->columnCount(); },
        [m](int row, int column) { return m->data(m->index(row, column), Qt::DisplayRole).toFloat(); },
        [m](int row, int column) { return m->data(m->index(row, column), Qt::DisplayRole).toString(); });
}

void MacroPieChartWidget::showRows(int rows, const std::function<int(int)> &columnCount,
                                   const std::function<float(int, int)> &value,
                                   const std::function<QString(int, int)> &text)
{
    QList<float> values;
    QStringList labels;
    // A column the result does not have leaves this result without it; the
    // next result is read with the columns of the element again.
    int dataColumn = m_dataColumn;
    // Working copies live for the whole loop, not for one row. With datacol 2 and rows of 3, 1 and
    // 3 columns, the second row sets the copy to 0 and the third is skipped too, leaving one
    // slice.
    int legendColumn = m_legendColumn;
    for (int row = 0; row < rows; ++row) {
        columnsFor(columnCount(row), &dataColumn, &legendColumn);
        if (dataColumn <= 0)
            continue;
        values.append(value(row, dataColumn - 1));
        // Labels are added only beside a value, so label n belongs to slice n. If the legend
        // column drops out midway, the list of labels ends up shorter than the values.
        if (legendColumn > 0)
            labels.append(text(row, legendColumn - 1));
    }
    // Set even when both lists are empty, so a result without rows clears the previous slices.
    m_pie->setValues(values);
    m_pie->setLegendLabels(labels);
}

void MacroPieChartWidget::refreshPieChart()
{
    MacroQWidget::update();
}

const char *MacroPieChartWidget::signalSignature(QString name)
{
    return MacroQWidget::signalSignature(name);
}

const char *MacroPieChartWidget::slotSignature(QString name)
{
    return MacroQWidget::slotSignature(name);
}
