// The macro chart widget without a server: configuration from chart
// elements, the named settings, series columns and their header roles,
// time-series and whole loads from items, jobs and models with the
// ownership of row items, clear(), and a click and a tool tip at one point.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QHelpEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/macros/fake_macro_host.h"
#include "qtapps/qvconsole/macros/qvc_barchart.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrochart.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace macrochart_test_detail {

// An item with one child per row, each holding the row's values.
DataItem *rows(const QList<QList<QVariant>> &values)
{
    // The caller owns the returned item, so the tests hold it in a unique_ptr or hand it to a job
    // as its results. The children belong to the item and go with it unless a load takes them out.
    auto *item = new DataItem;
    for (const QList<QVariant> &row : values) {
        auto *child = new DataItem;
        child->setValues(row);
        item->appendChild(child);
    }
    return item;
}

// Builds count rows of one value each, rising by one: numbered(4, 3) gives {4}, {5}, {6}. Fed
// through rows(), each value ends up in column 0, where column0() reads it back.
QList<QList<QVariant>> numbered(int from, int count)
{
    QList<QList<QVariant>> list;
    for (int i = 0; i < count; ++i)
        list.append(QList<QVariant>{from + i});
    return list;
}

// Each test gets a fresh host, macro and report, and builds its own chart through make(). The
// chart needs the report, the report needs the macro, and all of them run against the installed
// host, which fixes the order of set-up and tear-down.
class MacroChart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The host has to be installed before the Macro exists, so that loading the text already
        // runs against the fake one.
        setMacroHost(&host);
        macro = std::make_unique<Macro>();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a macro
        // that failed to load.
        ASSERT_TRUE(macro->loadText("/m/c.xml", "<qv7macro type=\"objectaction\" debug=\"true\"><report/></qv7macro>"));
        report = std::make_unique<MacroReportView>(macro.get(), QList<DataItem *>(), nullptr);
    }
    // Reverse order of use: the chart holds a raw pointer to the report, so it goes first, and the
    // host is uninstalled only once both are gone. The macro is left to the member destructors.
    void TearDown() override
    {
        chart.reset();
        report.reset();
        setMacroHost(nullptr);
    }

    // Wraps the given elements in one root, so inner may hold several siblings. The fixture owns
    // the widget and the next make() deletes it, so a pointer from an earlier call must not be
    // used afterwards. The parse check is an EXPECT because ASSERT macros only work in functions
    // that return void.
    MacroChartWidget *make(const QString &inner)
    {
        chart.reset();
        EXPECT_TRUE(document.setContent("<widget type=\"chart\">" + inner + "</widget>")) << inner.toStdString();
        chart = std::make_unique<MacroChartWidget>(document.documentElement(), report.get());
        return chart.get();
    }

    // Column 0 of every model row, as plotted.
    QList<double> column0() const
    {
        // An empty cell converts to 0, so the zeros in an expected list stand for rows that are
        // not filled yet just as well as for a plotted 0.
        QList<double> values;
        QStandardItemModel *model = chart->chartModel();
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->data(model->index(r, 0)).toDouble();
        return values;
    }

    // Returns the text of the "macro|" lines, with those 6 characters cut off and the rest
    // trimmed, and empties the whole log, other lines included. A second call therefore sees only
    // what was logged in between, and a call whose result is ignored serves as a reset.
    QStringList macroLog()
    {
        QStringList lines;
        for (const QString &line : std::as_const(host.logs)) {
            if (line.startsWith("macro|"))
                lines << line.mid(6).trimmed();
        }
        host.logs.clear();
        return lines;
    }

    // Declared first and so destroyed last: the macro, which TearDown leaves alone, is gone before
    // the host object is.
    FakeHost host;
    QDomDocument document;
    std::unique_ptr<Macro> macro;
    std::unique_ptr<MacroReportView> report;
    std::unique_ptr<MacroChartWidget> chart;
};

// ---------------------------------------------------------------- configuration

const char *const FullChart = R"(
  <chartformat type="column" subtype="3-D" angle="45" depth="40%" mindepth="12" mincolwidth="3" maxcolwidth="500" seriesgap="6"/>
  <update refresh="750" refreshmin="100" timeseries="no"/>
  <scalemarks majorxgrid="5" minorxgrid="" majoryticks="2.5"/>
  <title style="color:red">Load now</title>
  <properties legendTitle="key" showLegends="TRUE" showLegendsBox="yes" legendsOffsetX="12"/>
  <x><title>time</title><datapoints>20</datapoints><maxdatapoints>50</maxdatapoints></x>
  <y>
    <title style="font-weight:bold">bytes</title>
    <rangemax>400</rangemax>
    <rangemin>50</rangemin>
    <series datacol="0" label="when" xvalue="true" istext="1" barcolor="red"/>
    <series datacol="1" label="reads" barcolor="#00ff00" units="b" unitsk="" brushstyle="Dense4Pattern"
            penstyle="DashLine" penwidth="3">
      <scale value="2"><divisor>4</divisor><multiplier>3</multiplier><offset>1</offset></scale>
    </series>
    <series datacol="1" label="writes" barcolor="nocolour" hidden="y" brushstyle="dense4pattern" penstyle="Wavy"/>
    <series datacol="7" label="late"/>
  </y>
)";

// One element sets nearly everything, with good, empty and unknown values side by side. The four
// series name the data columns 0, 1, 1 and 7, which lets the test tell the number of series from
// the column numbers they carry.
TEST_F(MacroChart, AChartElementConfiguresTheViewTheRefreshAndTheSeriesColumns)
{
    MacroChartWidget *w = make(FullChart);
    QvBarchart *view = w->chartView();
    EXPECT_EQ(view->chartType(), QvBarchart::ColumnChart);
    EXPECT_TRUE(view->threeD());
    EXPECT_EQ(view->seriesGap(), 6); // applied after the type and subtype
    EXPECT_NEAR(view->angle(), M_PI / 4, 1e-12);
    // The percent sign in "40%" is accepted and dropped.
    EXPECT_EQ(view->depthPercent(), 40);
    EXPECT_EQ(view->minDepth(), 12);
    EXPECT_EQ(view->minColumnWidth(), 3);
    // The element asks for 500; the width is capped at 100.
    EXPECT_EQ(view->maxColumnWidth(), 100);
    EXPECT_EQ(view->majorXGrid(), 5);
    EXPECT_EQ(view->minorXGrid(), -1); // empty: not applied
    EXPECT_EQ(view->majorYTicks(), 2.5);
    EXPECT_EQ(view->chartTitle(), "Load now");
    EXPECT_EQ(view->chartTitleStyle(), "color:red");
    EXPECT_EQ(view->xLabelText(), "time");
    EXPECT_EQ(view->yLabelText(), "bytes");
    EXPECT_EQ(view->yLabelStyle(), "font-weight:bold");
    EXPECT_EQ(view->maxValue(), 400);
    EXPECT_EQ(view->minValue(), 0); // rangemin is not read
    EXPECT_EQ(view->legendTitle(), "key");
    EXPECT_TRUE(view->showLegends());
    EXPECT_FALSE(view->showLegendsBox()); // "yes" is no flag
    // Only the x offset is given, so y keeps its 0.
    EXPECT_EQ(view->legendsOffset(), QPoint(12, 0));

    EXPECT_FALSE(w->isTimeSeries());
    EXPECT_TRUE(w->periodicRefresh);
    EXPECT_EQ(w->refreshInterval, 750);
    EXPECT_EQ(w->refreshMin, 100);
    ASSERT_NE(w->refreshTimer, nullptr);
    EXPECT_FALSE(w->refreshTimer->isActive()); // no query ran
    // The two counts are separate: datapoints makes 20 rows in advance, maxdatapoints lets them
    // grow to 50. The rows made in advance do not count as filled.
    EXPECT_EQ(w->maxDataPointCount(), 50);
    EXPECT_EQ(w->filledRowCount(), 0);

    QStandardItemModel *model = w->chartModel();
    ASSERT_EQ(model->rowCount(), 20);
    // Four series elements give four data columns, and one more at the end holds the row items: 4
    // + 1 = 5. The datacol of 7 does not widen the model, so "late" shows up in no header.
    ASSERT_EQ(model->columnCount(), 5);
    EXPECT_EQ(view->model(), model);
    auto head = [model](int c, int role) { return model->headerData(c, Qt::Horizontal, role); };
    // Column 0: its own series.
    EXPECT_EQ(head(0, Qt::DisplayRole).toString(), "when");
    EXPECT_EQ(head(0, Qt::DecorationRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(head(0, ChartRole::ColumnFlagsRole).toInt(), ColumnFlag::XValueFlag | ColumnFlag::TextFlag);
    EXPECT_EQ(head(0, ChartRole::ScaleValueRole).toDouble(), 1.0);
    // A missing attribute leaves its role unset, which differs from an attribute that is present
    // but empty.
    EXPECT_FALSE(head(0, ChartRole::UnitsRole).isValid());
    // Column 1: the later of the two series with datacol 1.
    EXPECT_EQ(head(1, Qt::DisplayRole).toString(), "writes");
    EXPECT_FALSE(head(1, Qt::DecorationRole).value<QColor>().isValid());
    // For hidden, "y" counts as true, although "yes" did not switch on the legends box above.
    EXPECT_EQ(head(1, ChartRole::ColumnFlagsRole).toInt(), ColumnFlag::HiddenFlag);
    // Style names are matched with their case, so "dense4pattern" is unknown and falls back to the
    // solid brush, as "Wavy" falls back to the solid line.
    EXPECT_EQ(head(1, ChartRole::BrushStyleRole).toInt(), int(Qt::SolidPattern));
    EXPECT_EQ(head(1, ChartRole::PenStyleRole).toInt(), int(Qt::SolidLine));
    // Columns 2 and 3 are named by no series: the first series describes them.
    EXPECT_EQ(head(2, Qt::DisplayRole).toString(), "when");
    EXPECT_EQ(head(3, Qt::DisplayRole).toString(), "when");
    // The row-item column.
    EXPECT_EQ(head(4, ChartRole::ColumnFlagsRole).toInt(), ColumnFlag::HiddenFlag);
}

// A single series with every scale, unit and style attribute, so that each header role can be
// checked on column 0 without another series overriding it.
TEST_F(MacroChart, SeriesRolesScaleFactorsAndStyleNames)
{
    MacroChartWidget *w = make(R"(<y>
        <series datacol="0" label="reads" barcolor="#00ff00" units="b" unitsk="" unitsm="M" unitsg="G" unitst="T"
                brushstyle="Dense4Pattern" brushpixmap="a.png" penstyle="DashLine" penwidth="3">
          <scale value="2"><divisor>4</divisor><multiplier>3</multiplier><offset>1</offset></scale>
        </series></y>)");
    QStandardItemModel *model = w->chartModel();
    auto head = [model](int role) { return model->headerData(0, Qt::Horizontal, role); };
    EXPECT_EQ(head(Qt::DecorationRole).value<QColor>(), QColor(0, 255, 0));
    EXPECT_EQ(head(ChartRole::ScaleValueRole).toDouble(), 2.0);
    EXPECT_EQ(head(ChartRole::ScaleDivisorRole).toDouble(), 4.0);
    EXPECT_EQ(head(ChartRole::ScaleMultiplierRole).toDouble(), 3.0);
    EXPECT_EQ(head(ChartRole::ScaleOffsetRole).toDouble(), 1.0);
    EXPECT_EQ(head(ChartRole::ColumnFlagsRole).toInt(), 0);
    EXPECT_EQ(head(ChartRole::UnitsRole).toString(), "b");
    // The empty unitsk attribute is stored as an empty but valid string, so a reader of the header
    // can tell it from a unit that was never given.
    EXPECT_TRUE(head(ChartRole::UnitsKRole).isValid());
    EXPECT_EQ(head(ChartRole::UnitsKRole).toString(), "");
    EXPECT_EQ(head(ChartRole::UnitsTRole).toString(), "T");
    EXPECT_EQ(head(ChartRole::BrushStyleRole).toInt(), int(Qt::Dense4Pattern));
    EXPECT_EQ(head(ChartRole::BrushPixmapRole).toString(), "a.png");
    EXPECT_EQ(head(ChartRole::PenStyleRole).toInt(), int(Qt::DashLine));
    EXPECT_EQ(head(ChartRole::PenWidthRole).toInt(), 3);

    // Plotted: 10 / 4 x 3 + 1.
    std::unique_ptr<DataItem> item(rows({{10}}));
    w->update(item.get());
    // 10 / 4 = 2.5, x 3 = 7.5, + 1 = 8.5. The scale value of 2 is stored in its role but takes no
    // part in the result.
    EXPECT_DOUBLE_EQ(model->data(model->index(0, 0)).toDouble(), 8.5);

    // The numbers are Qt's enum values. Every name goes through both lookups, so a brush name must
    // give 1, the solid line, as a pen, and a pen name 1, the solid pattern, as a brush.
    struct Name {
        const char *name;
        int brush, pen;
    };
    const Name names[] = {{"NoBrush", 0, 1},       {"DiagCrossPattern", 14, 1}, {"dense4pattern", 1, 1},
                          {"NoPen", 1, 0},         {"DashDotDotLine", 1, 5},    {"", 1, 1},
                          {"Dense4Pattern", 5, 1}, {"DotLine", 1, 3}};
    for (const Name &n : names) {
        EXPECT_EQ(w->brushStyle(n.name), n.brush) << n.name;
        EXPECT_EQ(w->penStyle(n.name), n.pen) << n.name;
    }
}

// Without an update element the chart is a time series with no timer. The element alone turns on
// the periodic refresh; of the values tried, only "false" and "no" end the time series.
TEST_F(MacroChart, UpdateAndDataPointElementsSetTheLoadMode)
{
    struct Case {
        const char *inner;
        bool timeSeries, periodic;
        int rows, limit;
    };
    // Rows default to 10 and the limit defaults to the number of rows: datapoints 20 alone gives
    // 20 and 20. In the last case the empty datapoints leaves 10 rows while the limit is 3, so the
    // limit may lie below the rows made at the start.
    const Case cases[] = {
        {"", true, false, 10, 10},
        {"<update/>", true, true, 10, 10},
        {"<update timeseries=\"\"/>", true, true, 10, 10},
        {"<update timeseries=\"Y\"/>", true, true, 10, 10},
        {"<update timeseries=\"1\"/>", true, true, 10, 10},
        {"<update timeseries=\"false\"/>", false, true, 10, 10},
        {"<update timeseries=\"no\"/>", false, true, 10, 10},
        {"<x><datapoints>20</datapoints></x>", true, false, 20, 20},
        {"<x><datapoints>20</datapoints><maxdatapoints>50</maxdatapoints></x>", true, false, 20, 50},
        {"<x><datapoints></datapoints><maxdatapoints>3</maxdatapoints></x>", true, false, 10, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inner);
        MacroChartWidget *w = make(c.inner);
        EXPECT_EQ(w->isTimeSeries(), c.timeSeries);
        EXPECT_EQ(w->periodicRefresh, c.periodic);
        // The timer exists exactly when the refresh is periodic, so code that uses it has to allow
        // for null.
        EXPECT_EQ(w->refreshTimer != nullptr, c.periodic);
        EXPECT_EQ(w->chartModel()->rowCount(), c.rows);
        EXPECT_EQ(w->maxDataPointCount(), c.limit);
        // With no series the only column left is the one for the row items.
        EXPECT_EQ(w->chartModel()->columnCount(), 1);
        EXPECT_EQ(w->pendingJob, nullptr);
    }
}

// Each setting is applied to the view if its name is known, and the raw text is stored as a
// property of the widget whether or not it is. Names are matched with their case, and a nested one
// may be written with a dot or a slash.
TEST_F(MacroChart, NamedSettingsReachTheViewAndAlwaysSetAProperty)
{
    MacroChartWidget *w = make("");
    QvBarchart *view = w->chartView();
    struct Flag {
        const char *value;
        bool on;
    };
    for (const Flag &f : {Flag{"2", true}, {"yes", false}, {"TRUE", true}, {"0", false}, {"x", false}}) {
        w->setPropertyFromValue("showLegends", f.value);
        EXPECT_EQ(view->showLegends(), f.on) << f.value;
        // The property keeps the text as given: "yes" reads as false for the view and still comes
        // back as "yes".
        EXPECT_EQ(w->property("showLegends").toString(), f.value);
    }
    // The return value is the only sign that a name was unknown, since the property is set all the
    // same.
    EXPECT_FALSE(w->setPropertyFromValue("colour", "red"));
    EXPECT_EQ(w->property("colour").toString(), "red");
    // "Title" is not "title", so the chart's title stays empty.
    w->setPropertyFromValue("Title", "no");
    EXPECT_EQ(view->chartTitle(), "");
    w->setPropertyFromValue("scalemarks.minorxgrid", "2.5");
    EXPECT_EQ(view->minorXGrid(), 2.5);
    // Text that is no number is not rejected; it becomes 0.
    w->setPropertyFromValue("y/rangemax", "abc");
    EXPECT_EQ(view->maxValue(), 0);
    w->setPropertyFromValue("legendsOffsetY", "-4");
    EXPECT_EQ(view->legendsOffset(), QPoint(0, -4));
    // A stack keeps the gap it was given and lays out with 1.
    w->setPropertyFromValue("type", "stack");
    w->setPropertyFromValue("seriesgap", "6");
    EXPECT_EQ(view->seriesGap(), 6);

    // The results carry the leading code that Qt's SIGNAL and SLOT macros add, 2 for a signal and
    // 1 for a slot, so they suit a string-based connect. A name may come without its parentheses,
    // and an unknown one gives null.
    EXPECT_STREQ(w->signalSignature("selected(DataItem*)"), "2selected(DataItem*)");
    EXPECT_STREQ(w->signalSignature("destroyed"), "2destroyed()");
    EXPECT_EQ(w->signalSignature("clicked(QModelIndex)"), nullptr);
    EXPECT_STREQ(w->slotSignature("refreshChart"), "1refreshChart()");
    // The name offered to macros differs from the method behind it: updateChart leads to the
    // update() overload that takes a job.
    EXPECT_STREQ(w->slotSignature("updateChart(SQLProcessorJob*)"), "1update(SQLProcessorJob*)");
    EXPECT_STREQ(w->slotSignature("clear"), "1clear()");
    EXPECT_STREQ(w->slotSignature("update"), "1update()");
    EXPECT_EQ(w->slotSignature("refreshchart"), nullptr);
}

// ---------------------------------------------------------------- loads

TEST_F(MacroChart, ATimeSeriesFillsTheEmptyRowsThenScrollsTheOldestOut)
{
    // No update or x element: a time series with ten empty rows and a limit of ten.
    MacroChartWidget *w = make("<y><series datacol=\"0\"/></y>");
    struct Step {
        int from;
        QList<double> values;
        int scrolled;
    };
    // Three loads of 3 fill 9 rows. The fourth makes 12, so 2 leave at the front; the fifth makes
    // 13, so 3 more leave and the count reaches 5. That count is a running total, not the number
    // for the last load.
    const Step steps[] = {
        {1, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}, 0},
        {4, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}, 0},
        {7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 0},
        {10, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2},
        {13, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 5},
    };
    // A QPointer turns null when its object is destroyed, which shows later whether the
    // scrolled-out row items were really freed.
    QList<QPointer<DataItem>> early;
    for (const Step &s : steps) {
        // The item dies at the end of each pass while its rows stay on the chart, which only works
        // because the chart keeps copies.
        std::unique_ptr<DataItem> item(rows(numbered(s.from, 3)));
        w->update(item.get());
        EXPECT_EQ(column0(), s.values) << s.from;
        EXPECT_EQ(w->scrolledRowCount(), s.scrolled);
        EXPECT_EQ(w->chartView()->rowOffset(), s.scrolled);
        if (s.from == 1) {
            EXPECT_EQ(w->filledRowCount(), 3);
            for (int r = 0; r < 3; ++r) {
                // Copies: the item still owns its own rows.
                ASSERT_NE(w->rowItem(r), nullptr);
                EXPECT_NE(w->rowItem(r), item->child(r));
                EXPECT_EQ(w->rowItem(r)->valueInt(0), r + 1);
                early << w->rowItem(r);
            }
        }
    }
    // The rows scrolled out were freed; none of the item's were touched.
    for (const QPointer<DataItem> &row : early)
        EXPECT_TRUE(row.isNull());
    EXPECT_EQ(w->rowItem(9)->valueInt(0), 15);

    // clear() frees the rows; the next load starts at row 0, the count of
    // scrolled rows stays.
    QPointer<DataItem> last = w->rowItem(9);
    w->clear();
    EXPECT_TRUE(last.isNull());
    EXPECT_EQ(w->chartModel()->rowCount(), 0);
    std::unique_ptr<DataItem> item(rows(numbered(50, 2)));
    // After clear() the ten empty rows are not made again, so the model holds just the two new
    // ones.
    w->update(item.get());
    EXPECT_EQ(column0(), QList<double>({50, 51}));
    EXPECT_EQ(w->scrolledRowCount(), 5);
}

TEST_F(MacroChart, AWholeLoadReplacesEveryRowAndFreesTheOldRowItems)
{
    // Not a time series, so a load sets the number of rows itself: 8 values replace the ten empty
    // rows with exactly 8, with no padding.
    MacroChartWidget *w = make("<update timeseries=\"no\"/><y><series datacol=\"0\"/></y>");
    std::unique_ptr<DataItem> eight(rows(numbered(1, 8)));
    w->update(eight.get());
    EXPECT_EQ(column0(), QList<double>({1, 2, 3, 4, 5, 6, 7, 8}));
    QList<QPointer<DataItem>> old;
    for (int r = 0; r < 8; ++r)
        old << w->rowItem(r);
    std::unique_ptr<DataItem> five(rows(numbered(20, 5)));
    w->update(five.get());
    EXPECT_EQ(column0(), QList<double>({20, 21, 22, 23, 24}));
    EXPECT_EQ(w->filledRowCount(), 5);
    for (const QPointer<DataItem> &row : old)
        EXPECT_TRUE(row.isNull());
    EXPECT_EQ(eight->childCount(), 8); // the handed-in item kept its rows
    // An item without children is a valid load and leaves the chart empty.
    std::unique_ptr<DataItem> none(new DataItem);
    w->update(none.get());
    EXPECT_EQ(w->chartModel()->rowCount(), 0);
}

TEST_F(MacroChart, RowsOfAJobBecomeTheChartsAndTheRestGoWithTheJob)
{
    // A job's rows are moved to the chart instead of copied, so this test follows each row's
    // address from the job to the widget. The job itself stays with the caller, who deletes it
    // after the update.
    MacroChartWidget *w = make("<x><datapoints>4</datapoints></x><y><series datacol=\"0\"/></y>");
    auto *job = new SQLProcessorJob;
    job->results = rows(numbered(1, 6));
    QList<QPointer<DataItem>> fetched;
    // Noted before the update, because the rows that are taken leave the job's results and can no
    // longer be reached there.
    for (int i = 0; i < 6; ++i)
        fetched << job->results->child(i);
    w->update(job);
    // A limit of 4: only the last 4 of the 6 rows are shown.
    EXPECT_EQ(column0(), QList<double>({3, 4, 5, 6}));
    // 6 rows less the 4 taken: the 2 oldest stay behind and are freed with the job.
    EXPECT_EQ(job->results->childCount(), 2);
    delete job;
    EXPECT_TRUE(fetched.at(0).isNull());
    EXPECT_TRUE(fetched.at(1).isNull());
    for (int r = 0; r < 4; ++r) {
        // Same address as before, and still alive after the job is gone: the chart now owns these
        // rows.
        ASSERT_FALSE(fetched.at(r + 2).isNull());
        EXPECT_EQ(w->rowItem(r), fetched.at(r + 2).data());
    }
    // A failed job changes nothing (its message needs a connection).
    auto *failed = new SQLProcessorJob;
    failed->errored = true;
    failed->errorMessage = "no such table";
    w->update(failed);
    delete failed;
    EXPECT_EQ(column0(), QList<double>({3, 4, 5, 6}));
    chart.reset();
    for (const QPointer<DataItem> &row : fetched)
        EXPECT_TRUE(row.isNull()); // freed with the widget
}

TEST_F(MacroChart, TextColumnsKeepTheirValuesAndShortRowsAreLogged)
{
    // The first series is text, the second a number with only an offset; the second row handed in
    // lacks its second value.
    MacroChartWidget *w = make(R"(<update timeseries="no"/><y><series datacol="0" istext="true"/>
        <series datacol="1"><scale><offset>7</offset></scale></series></y>)");
    std::unique_ptr<DataItem> item(rows({{"12:00", 5}, {"12:01"}}));
    w->update(item.get());
    QStandardItemModel *model = w->chartModel();
    EXPECT_EQ(model->data(model->index(0, 0)), QVariant("12:00"));
    // Divisor and multiplier default to 1, so 5 / 1 x 1 + 7 = 12.
    EXPECT_EQ(model->data(model->index(0, 1)).toDouble(), 12);
    EXPECT_EQ(model->data(model->index(1, 1)).toDouble(), 7); // the offset of a missing 0
    // One line for the one short row; the row is still plotted.
    EXPECT_EQ(macroLog(), QStringList({"Not enough columns in results."}));
}

TEST_F(MacroChart, ModelLoadsPutTheLatestRowsFirst)
{
    // Zero datapoints means no empty rows at the start, so every row seen comes from a load.
    MacroChartWidget *w = make("<x><datapoints>0</datapoints><maxdatapoints>5</maxdatapoints></x>"
                               "<y><series datacol=\"0\"/></y>");
    QStandardItemModel source(3, 1);
    for (int i = 0; i < 3; ++i)
        source.setData(source.index(i, 0), 10 + i);
    w->update(&source);
    w->update(&source);
    // The second load on top; rows beyond 5 leave at the end.
    EXPECT_EQ(column0(), QList<double>({10, 11, 12, 10, 11}));
    // Rows from a model carry no row item, so callers of rowItem() must expect null even for a
    // filled row.
    EXPECT_EQ(w->rowItem(0), nullptr);
    // The cast picks the model overload of update(); a null model leaves the chart as it was.
    w->update(static_cast<QAbstractItemModel *>(nullptr));
    EXPECT_EQ(w->chartModel()->rowCount(), 5);

    // This make() deletes the first widget, so w must not be used from here on.
    MacroChartWidget *whole = make("<update timeseries=\"no\"/><y><series datacol=\"0\"/></y>");
    whole->update(&source);
    EXPECT_EQ(column0(), QList<double>({10, 11, 12}));
}

TEST_F(MacroChart, AQuickChartShowsTheGridModelItsDataElementNames)
{
    // As a quick chart file names the grid's rows: an id and nothing else.
    QStandardItemModel grid(2, 2);
    for (int r = 0; r < 2; ++r) {
        grid.setData(grid.index(r, 0), QString("day %1").arg(r));
        grid.setData(grid.index(r, 1), 40 + r);
    }
    // Set before make(), because the chart looks up the name in its data element while it is being
    // built; no update() call follows.
    report->setVariable("data1", QVariant::fromValue(static_cast<QObject *>(&grid)));
    MacroChartWidget *w = make(R"(<x><datapoints>2</datapoints><maxdatapoints>10000</maxdatapoints></x>
        <y><series xvalue="true" datacol="0" label="day"/><series datacol="1" label="n">
        <scale value="1"><divisor type="value">1</divisor><multiplier type="value">10</multiplier>
        <offset type="value">0</offset></scale></series></y><data id="data1"/>)");
    QStandardItemModel *model = w->chartModel();
    // Only a lower bound: the test checks the two rows loaded from the grid at the top and leaves
    // open how many follow them.
    ASSERT_GE(model->rowCount(), 2);
    // 40 / 1 x 10 + 0 = 400, so rows from a grid model are scaled like those of an item.
    EXPECT_EQ(model->data(model->index(0, 1)).toDouble(), 400);
    EXPECT_EQ(model->data(model->index(1, 1)).toDouble(), 410);
    EXPECT_EQ(w->pendingJob, nullptr); // no query for it
}

TEST_F(MacroChart, AClickAndAToolTipAtOnePointNameTheSameRow)
{
    MacroChartWidget *w = make("<update timeseries=\"no\"/><y><series datacol=\"0\" label=\"n\"/></y>");
    w->resize(600, 400);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    std::unique_ptr<DataItem> item(rows(numbered(1, 5)));
    w->update(item.get());
    QvBarchart *view = w->chartView();
    // Brings the geometry up to date after the load; the click position below is worked out from
    // the slot width and the plot origin.
    view->updateLayout();
    ASSERT_GT(view->slotWidth(), 0);
    QSignalSpy selected(w, &MacroChartWidget::selected);
    // Drops whatever was logged so far, so that the next check sees only the click.
    macroLog();

    // Two whole slots and one pixel past the plot's origin lies in the third slot, so this is row
    // 2, which holds the value 3.
    const QPoint inViewport(view->plotOrigin().x() + 2 * view->slotWidth() + 1, 60);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, inViewport);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<DataItem *>(), w->rowItem(2));
    EXPECT_EQ(w->rowItem(2)->valueInt(0), 3);
    EXPECT_EQ(macroLog(), QStringList({"MacroChartWidget::clicked() row=2"}));

    // The click was given in viewport coordinates, but an event sent to the widget needs the
    // widget's own, so the same point is mapped across.
    const QPoint inWidget = view->viewport()->mapTo(w, inViewport);
    QHelpEvent tip(QEvent::ToolTip, inWidget, w->mapToGlobal(inWidget));
    EXPECT_TRUE(QApplication::sendEvent(w, &tip));
    // Label, "=", value, unit, then a comma and a space. The series names no unit, and the text
    // says bytes.
    EXPECT_EQ(QToolTip::text(), "n=3bytes, ");
    // As the pointer makes it: sent to the viewport, passed up to the widget.
    const QPoint nextRow = inViewport + QPoint(view->slotWidth(), 0);
    QHelpEvent fromViewport(QEvent::ToolTip, nextRow, view->viewport()->mapToGlobal(nextRow));
    QApplication::sendEvent(view->viewport(), &fromViewport);
    EXPECT_EQ(QToolTip::text(), "n=4bytes, ");
    // A point with no row under it: the widget handles the event but ignores it, and the tip goes
    // away. Hiding may take a while, hence the long wait.
    QHelpEvent nothing(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
    EXPECT_TRUE(QApplication::sendEvent(w, &nothing));
    EXPECT_FALSE(nothing.isAccepted());
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 60000));

    // Left of the plot: no row, a null item.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, 60));
    // A click beside the plot still emits selected(), so a receiver must be ready for a null item.
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected.at(1).at(0).value<DataItem *>(), nullptr);
    EXPECT_EQ(macroLog(), QStringList({"MacroChartWidget::clicked() row=-1"}));
}

} // namespace macrochart_test_detail
