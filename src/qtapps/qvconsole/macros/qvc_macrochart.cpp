/*
 * Builds a chart from a widget element and feeds it rows from finished jobs, result items or other
 * models. The constructor applies the settings, numbers the series, builds the model with a header
 * entry per series, hands it to the view and then calls update(). Loads run through load() or the
 * model overload of update(), and numbers are scaled by plotted() on the way in. The loads share
 * filledRows, which marks the next time series row and the rows a replacing load can reuse. The
 * model does not free the pointers in its last column, so deleteRowItem() must run before a row is
 * removed.
 */
#include "qtapps/qvconsole/macros/qvc_macrochart.h"

#include <QColor>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "qtapps/qvconsole/macros/qvc_barchart.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"

namespace {

// "true" in any letter case or a non-zero integer counts as on. "-1" is therefore on, while "yes"
// is off because toInt() yields 0 for it.
bool flagValue(const QString &value)
{
    return value.toLower() == QLatin1String("true") || value.toInt(nullptr, 10) != 0;
}

} // namespace

// The steps depend on each other: the series must be numbered before buildModel() can size the
// columns, and the model must exist before setModel() and update() use it.
MacroChartWidget::MacroChartWidget(QDomElement element, MacroReportView *report) : MacroQWidget(element, report)
{
    chart = new QvBarchart(this);
    initFromElement(this, element, report);

    const QDomElement format = xmlElement(element, "chartformat", false);
    for (const char *name : {"type", "subtype", "angle", "depth", "mindepth", "mincolwidth", "maxcolwidth", "seriesgap"})
        setPropertyFromAttribute(format, name, nullptr);

    const QDomElement updateElement = xmlElement(element, "update", false);
    // The timeseries attribute can switch the mode off only when readUpdateElement() returns true.
    // With the attribute empty or missing the chart stays a time series, which is also the
    // member's default.
    if (readUpdateElement(updateElement)) {
        timeSeries = true;
        const QString series = updateElement.attribute(QStringLiteral("timeseries"));
        if (!series.isEmpty())
            timeSeries = isTrueText(series);
    }

    const QDomElement marks = xmlElement(element, "scalemarks", false);
    for (const char *name : {"majorxticks", "majoryticks", "minorxticks", "minoryticks", "majorxgrid", "majorygrid",
                             "minorxgrid", "minorygrid"}) {
        const QString value = marks.attribute(QString::fromLatin1(name));
        if (!value.isEmpty())
            setPropertyFromValue(QByteArray("scalemarks.").append(name).constData(), value);
    }

    // The text goes through evaluated(), the style attribute is passed on without it. A missing
    // element leaves the view's title untouched.
    auto title = [this](const QDomElement &titleElement, const char *name, const char *styleName) {
        if (titleElement.isNull())
            return;
        setPropertyFromValue(name, evaluated(titleElement));
        setPropertyFromAttribute(titleElement, "style", styleName);
    };
    title(xmlElement(element, "title", false), "title", "title.style");

    const QDomElement properties = xmlElement(element, "properties", false);
    for (const char *name : {"legendStyle", "legendTitle", "legendTitleStyle", "showLegends", "showLegendsBox",
                             "legendsBoxStyle", "legendsOffsetX", "legendsOffsetY"})
        setPropertyFromAttribute(properties, name, nullptr);

    // Up to buildModel() filledRows holds the number of blank rows to start with, and it stays 10
    // when the element is absent or empty.
    const QDomElement points = xmlElement(element, "x/datapoints", false);
    if (!points.isNull() && !points.text().isEmpty())
        filledRows = points.text().toInt(nullptr, 10);
    // Without a maxdatapoints element the limit equals the starting size. With 30 data points and
    // a maximum of 60, a time series grows from 30 to 60 rows before it starts to scroll.
    maxDataPoints = filledRows;
    const QDomElement maxPoints = xmlElement(element, "x/maxdatapoints", false);
    if (!maxPoints.isNull() && !maxPoints.text().isEmpty())
        maxDataPoints = maxPoints.text().toInt();
    title(xmlElement(element, "x/title", false), "x/title", "x/title.style");

    const QDomElement y = xmlElement(element, "y", false);
    for (QDomElement series = y.firstChildElement(); !series.isNull(); series = series.nextSiblingElement()) {
        if (series.tagName() != QLatin1String("series"))
            continue;
        // Keyed by data column, valued by position among the series elements. A first series with
        // datacol 1 and a second with datacol 0 give {1: 0, 0: 1}, so column 0 shows the second. A
        // missing datacol reads as 0, and a repeated one replaces the earlier entry.
        seriesForColumn.insert(series.attribute(QStringLiteral("datacol")).toInt(nullptr, 10), seriesCount);
        seriesElements.insert(seriesCount, series);
        ++seriesCount;
    }
    title(xmlElement(element, "y/title", false), "y/title", "y/title.style");
    const QDomElement rangeMax = xmlElement(element, "y/rangemax", false);
    if (!rangeMax.isNull())
        setPropertyFromValue("y/rangemax", evaluated(rangeMax));

    dataElement = element.firstChildElement(QStringLiteral("data"));

    buildModel(filledRows);
    // The rows just built are blank, so the count starts over and the first time series load
    // writes from row 0 instead of after the blanks.
    filledRows = 0;
    chart->setModel(model);

    auto *layout = new QVBoxLayout;
    layout->addWidget(chart);
    setLayout(layout);

    update();
    if (periodicRefresh)
        makeRefreshTimer(SLOT(refreshChart()));
    connect(chart, &QAbstractItemView::clicked, this, &MacroChartWidget::clicked);
}

MacroChartWidget::~MacroChartWidget()
{
    // The items have to go while the model still has rows to find them by. After that the view
    // lets go of the model, and only then is the model deleted.
    if (model) {
        for (int row = 0; row < model->rowCount(); ++row)
            deleteRowItem(row);
    }
    chart->setModel(nullptr);
    delete model;
}

// ---------------------------------------------------------------- names

const char *MacroChartWidget::signalSignature(QString name)
{
    // The table is filled at the first question. The leading 2 is the code Qt's SIGNAL() puts
    // before a signature, as 1 is for SLOT(), so the strings fit the string-based connect().
    if (signalTable.isEmpty()) {
        initSignalSignatures();
        signalTable.insert(QStringLiteral("selected(DataItem*)"), "2selected(DataItem*)");
    }
    return signalTable.value(name, nullptr);
}

const char *MacroChartWidget::slotSignature(QString name)
{
    if (slotTable.isEmpty()) {
        initSlotSignatures();
        slotTable.insert(QStringLiteral("refreshChart"), "1refreshChart()");
        // A file says updateChart, but the connection goes to the job overload of update().
        slotTable.insert(QStringLiteral("updateChart(SQLProcessorJob*)"), "1update(SQLProcessorJob*)");
        slotTable.insert(QStringLiteral("clear"), "1clear()");
    }
    return MacroQWidget::slotSignature(name);
}

// The position of a name in the list is its Qt::BrushStyle value: Dense1Pattern stands at 2, which
// is Qt::Dense1Pattern. The order must therefore not change. Names are case sensitive, and an
// unknown one gives a solid brush.
int MacroChartWidget::brushStyle(const QString &name)
{
    if (brushStyles.isEmpty()) {
        const char *const names[] = {"NoBrush",       "SolidPattern",  "Dense1Pattern", "Dense2Pattern",
                                     "Dense3Pattern", "Dense4Pattern", "Dense5Pattern", "Dense6Pattern",
                                     "Dense7Pattern", "HorPattern",    "VerPattern",    "CrossPattern",
                                     "BDiagPattern",  "FDiagPattern",  "DiagCrossPattern"};
        for (int i = 0; i < int(std::size(names)); ++i)
            brushStyles.insert(QString::fromLatin1(names[i]), i);
    }
    return brushStyles.value(name, Qt::SolidPattern);
}

// Works like brushStyle(), with the list in Qt::PenStyle order: DotLine stands at 3. An unknown
// name gives a solid line.
int MacroChartWidget::penStyle(const QString &name)
{
    if (penStyles.isEmpty()) {
        const char *const names[] = {"NoPen", "SolidLine", "DashLine", "DotLine", "DashDotLine", "DashDotDotLine"};
        for (int i = 0; i < int(std::size(names)); ++i)
            penStyles.insert(QString::fromLatin1(names[i]), i);
    }
    return penStyles.value(name, Qt::SolidLine);
}

// ---------------------------------------------------------------- settings

bool MacroChartWidget::setProperty(const char *name, const QVariant &value)
{
    return QObject::setProperty(name, value);
}

// Sends a value to the view setter chosen by name. The number conversions are done up front for
// every key and give 0 for text that is no number, which matters only to the branches that use
// them.
bool MacroChartWidget::setPropertyFromValue(const char *name, QString value)
{
    const QByteArray key(name);
    const int integer = value.toInt(nullptr, 10);
    const double number = value.toDouble();
    if (key == "type")
        chart->setChartType(value);
    else if (key == "subtype")
        chart->setChartSubtype(value);
    else if (key == "angle")
        chart->setAngle(integer);
    else if (key == "depth")
        chart->setDepth(value);
    else if (key == "mindepth")
        chart->setMinDepth(integer);
    else if (key == "mincolwidth")
        chart->setMinColumnWidth(integer);
    else if (key == "maxcolwidth")
        chart->setMaxColumnWidth(integer);
    else if (key == "seriesgap")
        chart->setSeriesGap(integer);
    else if (key == "title")
        chart->setChartTitle(value);
    else if (key == "title.style")
        chart->setChartTitleStyle(value);
    else if (key == "x/title")
        chart->setXLabel(value);
    else if (key == "x/title.style")
        chart->setXLabelStyle(value);
    else if (key == "y/title")
        chart->setYLabel(value);
    else if (key == "y/title.style")
        chart->setYLabelStyle(value);
    else if (key == "y/rangemax")
        chart->setMaxValue(number);
    else if (key == "scalemarks.majorxticks")
        chart->setMajorXTicks(number);
    else if (key == "scalemarks.minorxticks")
        chart->setMinorXTicks(number);
    else if (key == "scalemarks.majorxgrid")
        chart->setMajorXGrid(number);
    else if (key == "scalemarks.minorxgrid")
        chart->setMinorXGrid(number);
    else if (key == "scalemarks.majoryticks")
        chart->setMajorYTicks(number);
    else if (key == "scalemarks.minoryticks")
        chart->setMinorYTicks(number);
    else if (key == "scalemarks.majorygrid")
        chart->setMajorYGrid(number);
    else if (key == "scalemarks.minorygrid")
        chart->setMinorYGrid(number);
    else if (key == "legendStyle")
        chart->setLegendStyle(value);
    else if (key == "legendTitle")
        chart->setLegendTitle(value);
    else if (key == "legendTitleStyle")
        chart->setLegendTitleStyle(value);
    else if (key == "showLegends")
        chart->setShowLegends(flagValue(value));
    else if (key == "showLegendsBox")
        chart->setShowLegendsBox(flagValue(value));
    else if (key == "legendsBoxStyle")
        chart->setLegendsBoxStyle(value);
    else if (key == "legendsOffsetX")
        chart->setLegendsOffsetX(integer);
    else if (key == "legendsOffsetY")
        chart->setLegendsOffsetY(integer);
    // The value is also kept as a property of the widget, whether or not a key matched. QObject
    // returns false for a dynamic property, so the result does not tell whether the view took the
    // value.
    return setProperty(name, QVariant(value));
}

// ---------------------------------------------------------------- model

QString MacroChartWidget::evaluated(const QDomElement &element)
{
    return report ? report->evalElement(element, this) : element.text();
}

// The fallback covers only a missing element. One that is present but does not evaluate to a
// number yields 0.
double MacroChartWidget::scaleFactor(const QDomElement &series, const char *name, double fallback)
{
    const QDomElement factor = xmlElement(series, QByteArray("scale/").append(name).constData(), false);
    return factor.isNull() ? fallback : evaluated(factor).toDouble();
}

// Goes from data column to series number to element. A column no series claims falls back to
// series 0.
QDomElement MacroChartWidget::seriesOf(int column) const
{
    return seriesElements.value(seriesForColumn.value(column, 0));
}

void MacroChartWidget::buildModel(int rows)
{
    // One column more than there are series, for the row items. A negative row count from the file
    // is raised to 0.
    model = new QStandardItemModel(std::max(rows, 0), seriesCount + 1);
    divisors.clear();
    multipliers.clear();
    offsets.clear();
    columnFlags.clear();
    for (int c = 0; c < seriesCount; ++c) {
        const QDomElement e = seriesOf(c);
        auto setHeader = [this, c](int role, const QVariant &value) {
            model->setHeaderData(c, Qt::Horizontal, value, role);
        };
        setHeader(Qt::EditRole, e.attribute(QStringLiteral("label")));
        QColor colour;
        // Without a barcolor attribute the header holds an invalid QColor rather than a made-up
        // one.
        if (e.hasAttribute(QStringLiteral("barcolor")))
            colour = QColor::fromString(e.attribute(QStringLiteral("barcolor")));
        setHeader(Qt::DecorationRole, colour);
        const QString scaleValue = xmlElement(e, "scale", false).attribute(QStringLiteral("value"));
        setHeader(ChartRole::ScaleValueRole, scaleValue.isEmpty() ? 1.0 : scaleValue.toDouble());
        const double multiplier = scaleFactor(e, "multiplier", 1.0);
        const double divisor = scaleFactor(e, "divisor", 1.0);
        const double offset = scaleFactor(e, "offset", 0.0);
        setHeader(ChartRole::ScaleMultiplierRole, multiplier);
        setHeader(ChartRole::ScaleDivisorRole, divisor);
        setHeader(ChartRole::ScaleOffsetRole, offset);
        // The factors are kept twice: in the header for readers of the model, and in the lists for
        // plotted(). The three lists must stay in column order.
        multipliers.append(multiplier);
        divisors.append(divisor);
        offsets.append(offset);
        // The flags are bits, so a series can be both text and hidden. Loads test the text bit to
        // decide whether to scale a value.
        const int flags = (isTrueText(e.attribute(QStringLiteral("xvalue"))) ? ColumnFlag::XValueFlag : 0) |
                          (isTrueText(e.attribute(QStringLiteral("istext"))) ? ColumnFlag::TextFlag : 0) |
                          (isTrueText(e.attribute(QStringLiteral("hidden"))) ? ColumnFlag::HiddenFlag : 0);
        setHeader(ChartRole::ColumnFlagsRole, flags);
        columnFlags.append(flags);
        const struct {
            const char *attribute;
            int role;
        } units[] = {{"units", ChartRole::UnitsRole},
                     {"unitsk", ChartRole::UnitsKRole},
                     {"unitsm", ChartRole::UnitsMRole},
                     {"unitsg", ChartRole::UnitsGRole},
                     {"unitst", ChartRole::UnitsTRole}};
        for (const auto &unit : units) {
            // Roles are set only for attributes that are present, so a reader can tell a missing
            // unit from an empty one.
            if (e.hasAttribute(QString::fromLatin1(unit.attribute)))
                setHeader(unit.role, e.attribute(QString::fromLatin1(unit.attribute)));
        }
        if (e.hasAttribute(QStringLiteral("brushstyle")))
            setHeader(ChartRole::BrushStyleRole, brushStyle(e.attribute(QStringLiteral("brushstyle"))));
        if (e.hasAttribute(QStringLiteral("brushpixmap")))
            setHeader(ChartRole::BrushPixmapRole, e.attribute(QStringLiteral("brushpixmap")));
        if (e.hasAttribute(QStringLiteral("penstyle")))
            setHeader(ChartRole::PenStyleRole, penStyle(e.attribute(QStringLiteral("penstyle"))));
        if (e.hasAttribute(QStringLiteral("penwidth")))
            setHeader(ChartRole::PenWidthRole, e.attribute(QStringLiteral("penwidth")).toInt(nullptr, 10));
    }
    // Marks the row item column as hidden, since its cells hold pointers and not values to plot.
    model->setHeaderData(seriesCount, Qt::Horizontal, int(ColumnFlag::HiddenFlag), ChartRole::ColumnFlagsRole);
}

// Evaluates the factors again for a replacing load; time series loads keep the ones they have.
// Only the lists change here, not the header roles.
void MacroChartWidget::readScaleFactors()
{
    multipliers.clear();
    divisors.clear();
    offsets.clear();
    for (int c = 0; c < seriesCount; ++c) {
        const QDomElement e = seriesOf(c);
        multipliers.append(scaleFactor(e, "multiplier", 1.0));
        divisors.append(scaleFactor(e, "divisor", 1.0));
        offsets.append(scaleFactor(e, "offset", 0.0));
    }
}

// Divides first, then multiplies, then shifts: 2048 with divisor 1024, multiplier 8 and offset 1
// gives 17. Callers pass columns below seriesCount, for which the lists have entries.
double MacroChartWidget::plotted(int column, double value) const
{
    return value / divisors.value(column, 0.0) * multipliers.value(column, 0.0) + offsets.value(column, 0.0);
}

DataItem *MacroChartWidget::rowItem(int row) const
{
    if (!model || row < 0 || row >= model->rowCount())
        return nullptr;
    return model->data(model->index(row, seriesCount), Qt::DisplayRole).value<DataItem *>();
}

void MacroChartWidget::deleteRowItem(int row)
{
    DataItem *item = rowItem(row);
    if (!item)
        return;
    // The cell is emptied before the delete, so the model never holds a pointer to a freed item.
    // EditRole and DisplayRole share one value in QStandardItemModel, which is why rowItem() can
    // read it back by the other role.
    model->setData(model->index(row, seriesCount), QVariant(), Qt::EditRole);
    delete item;
}

void MacroChartWidget::emptyRows()
{
    for (int row = 0; row < model->rowCount(); ++row)
        deleteRowItem(row);
}

void MacroChartWidget::replaceRows(int n)
{
    const QModelIndex root = chart->rootIndex();
    emptyRows();
    // Only the rows beyond filledRows are added, and the surplus is cut from the end below. On the
    // first load 10 blank rows and n = 3 make 13 rows, cut back to 3; a following load of 5 adds
    // 2.
    for (int i = filledRows; i < n; ++i)
        model->insertRow(0, root);
    readScaleFactors();
    while (model->rowCount(root) > n)
        model->removeRow(model->rowCount(root) - 1, root);
    filledRows = model->rowCount(root);
}

void MacroChartWidget::debugLog(const QString &text) const
{
    if (report && report->macro())
        report->macro()->debugLog(text);
}

// ---------------------------------------------------------------- loads

void MacroChartWidget::update(SQLProcessorJob *job)
{
    if (!job)
        return;
    if (job->results && !job->errored) {
        DataItem *results = job->results;
        // The stored rows become the chart's; the others go with the job.
        const QList<DataItem *> kept = load(results, true);
        // Detached only after load() has returned, because load() walks the children by index.
        for (DataItem *row : kept)
            results->removeChild(row);
    } else if (job->errored) {
        showJobError(job, QStringLiteral("update chart failed"));
    }
}

void MacroChartWidget::update(DataItem *dataItem)
{
    if (dataItem)
        load(dataItem, false);
}

// In a time series the new rows go below the filled ones; otherwise row l of the item goes to row
// l of the model. Null children are skipped without using up a time series row.
QList<DataItem *> MacroChartWidget::load(DataItem *item, bool adopt)
{
    QList<DataItem *> stored;
    const QModelIndex root = chart->rootIndex();
    const int n = item->childCount();

    if (timeSeries) {
        // Blank rows are used up before new ones are added: with 10 rows of which 4 are filled, a
        // load of 3 adds none.
        for (int i = 0; i < n; ++i) {
            if (model->rowCount(root) < filledRows + n)
                model->insertRow(model->rowCount(root), root);
        }
        // Each row scrolled out at the top moves the write position up by one. With 10 of 10 rows
        // filled, a load of one makes 11 rows, drops row 0, sets filledRows to 9 and writes there.
        // The row offset tells the view how many points have gone.
        while (model->rowCount(root) > maxDataPoints) {
            deleteRowItem(0);
            model->removeRow(0, root);
            --filledRows;
            ++scrolledRows;
            chart->setRowOffset(scrolledRows);
        }
    } else {
        replaceRows(n);
    }

    const int m = item->childCount();
    for (int l = 0; l < m; ++l) {
        DataItem *source = item->child(l);
        if (!source)
            continue;
        if (source->columnCount() < seriesCount)
            debugLog(QStringLiteral("Not enough columns in results.\n"));
        const int target = timeSeries ? filledRows++ : l;
        // filledRows turns negative when a load is larger than the limit. Twelve rows into an
        // empty chart limited to 10 start at -2, so the two oldest are skipped and the last ten
        // fill rows 0 to 9.
        if (target < 0 || target >= model->rowCount(root))
            continue;
        for (int c = 0; c < seriesCount; ++c) {
            const QVariant value = columnFlags.value(c) & ColumnFlag::TextFlag
                                       ? source->headerData(c)
                                       : QVariant(plotted(c, source->valueDouble(c)));
            model->setData(model->index(target, c, root), value, Qt::EditRole);
        }
        DataItem *row = source;
        // The caller keeps its item, while the chart later deletes what it stores, so it needs a
        // row of its own with the same name, values and properties.
        if (!adopt) {
            row = new DataItem;
            row->setObjectName(source->objectName());
            row->setValues(source->values());
            const QMap<QString, QString> properties = source->properties();
            for (auto it = properties.cbegin(); it != properties.cend(); ++it)
                row->setProperty(it.key(), it.value(), false);
        }
        // Frees the item a reused row may still hold before its pointer is overwritten.
        deleteRowItem(target);
        model->setData(model->index(target, seriesCount, root), QVariant::fromValue(row), Qt::EditRole);
        stored.append(source);
    }
    return stored;
}

// Rows from another model carry no result item, so a click on one emits selected() with null.
void MacroChartWidget::update(QAbstractItemModel *source)
{
    if (!source)
        return;
    const QModelIndex root = chart->rootIndex();
    const int n = source->rowCount();
    if (timeSeries) {
        // New rows go in at the top here and the surplus leaves at the bottom, the reverse of
        // load(). Row items already present move down with their rows, as they live in a cell.
        for (int i = 0; i < n; ++i)
            model->insertRow(0, root);
        while (model->rowCount(root) > maxDataPoints) {
            const int last = model->rowCount(root) - 1;
            deleteRowItem(last);
            model->removeRow(last, root);
        }
    } else {
        replaceRows(n);
    }
    filledRows = model->rowCount(root);

    const int rows = source->rowCount();
    // The second bound matters when the source has more rows than the limit: of 15 rows with a
    // limit of 10, the first 10 are written.
    for (int l = 0; l < rows && l < model->rowCount(root); ++l) {
        for (int c = 0; c < seriesCount; ++c) {
            const QVariant value = source->data(source->index(l, c), Qt::DisplayRole);
            model->setData(model->index(l, c, root),
                           columnFlags.value(c) & ColumnFlag::TextFlag ? value : QVariant(plotted(c, value.toDouble())),
                           Qt::EditRole);
        }
    }
}

// The items are freed first, since removeRows() would drop only the pointers to them.
void MacroChartWidget::clear()
{
    emptyRows();
    model->removeRows(0, model->rowCount());
    filledRows = 0;
}

void MacroChartWidget::refreshChart()
{
    stopRefreshTimer();
    update();
}

// ---------------------------------------------------------------- clicks and tips

void MacroChartWidget::clicked(const QModelIndex &idx)
{
    debugLog(QStringLiteral("MacroChartWidget::clicked() row=") + QString::number(idx.row()) + QLatin1Char('\n'));
    DataItem *row = nullptr;
    if (idx.isValid())
        row = model->data(model->index(idx.row(), seriesCount, chart->rootIndex()), Qt::DisplayRole).value<DataItem *>();
    // Null goes out for an invalid index and for a row without an item, so receivers have to
    // expect it.
    emit selected(row);
}

bool MacroChartWidget::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    // The event position is relative to this widget, while the chart looks points up in its
    // viewport's coordinates.
    const QString text = chart->toolTipText(chart->viewport()->mapFrom(this, help->pos()));
    if (text.isEmpty()) {
        // An empty text hides a tip still on screen. Ignoring the event lets Qt offer it to the
        // parent widget.
        QToolTip::showText(QPoint(), QString());
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text);
    }
    return true;
}
