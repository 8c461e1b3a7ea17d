// The meter, pie chart and table widgets of a report without a server: what
// they read from their elements, the needle and the slices from inline data
// items and from models, the factory's types, and the table's grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QDomDocument>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTimer>

#include <memory>

#include "qtapps/qvconsole/macros/fake_macro_host.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrometerwidget.h"
#include "qtapps/qvconsole/macros/qvc_macropiechartwidget.h"
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_meterview.h"
#include "qtapps/qvconsole/macros/qvc_piechartview.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace gaugewidgets_detail {

// A model of these rows, with these column labels.
std::unique_ptr<QStandardItemModel> modelOf(const QStringList &labels, const QList<QStringList> &rows)
{
    // The labels set the width. A shorter row leaves cells without an item, and a longer one
    // widens the model, as setItem() grows it when needed.
    auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(labels.size()));
    model->setHorizontalHeaderLabels(labels);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            model->setItem(r, c, new QStandardItem(rows[r][c]));
    return model;
}

class Gauges : public ::testing::Test
{
protected:
    void SetUp() override { setMacroHost(&host); }
    void TearDown() override
    {
        // The widgets were built on the report, so they go first. Should the report be their Qt
        // parent, it would delete them along with itself and the list would then delete them a
        // second time.
        widgets.clear();
        report.reset();
        setMacroHost(nullptr);
    }

    // A debug report of its own; objects named in variables are the
    // macro's, for data elements with a target.
    MacroReportView *open(const QString &reportXml = "<report/>", const QMap<QString, QObject *> &variables = {})
    {
        // The same order as in TearDown(), with the macro replaced only when nothing built on it
        // is left. Pointers from earlier make() calls end here.
        widgets.clear();
        report.reset();
        macro = std::make_unique<Macro>();
        EXPECT_TRUE(macro->loadText("/m/g.xml", "<qv7macro type=\"objectaction\" debug=\"true\"><actiontext>Gauges"
                                                "</actiontext>" + reportXml + "</qv7macro>"));
        // Set before the report is made, so that its widgets can find their targets while they are
        // being built.
        for (auto it = variables.begin(); it != variables.end(); ++it)
            macro->setVariable(it.key(), it.value());
        report = std::make_unique<MacroReportView>(macro.get(), QList<DataItem *>(), nullptr);
        return report.get();
    }

    // Builds the widget type directly instead of through the factory, and opens an empty report if
    // the test has not opened one. The fixture owns the result, so tests neither delete it nor
    // keep it beyond the next open().
    template <typename T> T *make(const QString &widgetXml)
    {
        if (!report)
            open();
        QDomDocument document;
        EXPECT_TRUE(document.setContent(widgetXml)) << widgetXml.toStdString();
        auto *widget = new T(document.documentElement(), report.get());
        widgets.emplace_back(widget);
        return widget;
    }

    // Gives the lines of the macro tab without their prefix, so "macro|x" becomes "x". It empties
    // the whole record, other tabs included, so a second call shows only what came since.
    QStringList macroLog()
    {
        QStringList lines;
        for (const QString &line : std::as_const(host.logs))
            if (line.startsWith("macro|"))
                lines << line.mid(6);
        host.logs.clear();
        return lines;
    }

    FakeHost host;
    std::unique_ptr<Macro> macro;
    std::unique_ptr<MacroReportView> report;
    // The last member, so destroyed first, ahead of the report and the macro.
    std::vector<std::unique_ptr<QWidget>> widgets;
};

// ---------------------------------------------------------------- meter

TEST_F(Gauges, MeterReadsRangeScalingColumnAndRefresh)
{
    // Unreadable values do not all end alike: a divisor of "none" becomes 0 while a missing one is
    // 1, and a col of "abc" or "" becomes 1 while "0" is kept as 0. A refresh of "abc" gives 0 but
    // still makes the widget periodic.
    const struct {
        const char *children;
        int minimum, maximum;
        float divisor, multiplier, offset;
        int column;
        bool periodic;
        int interval;
    } cases[] = {
        {"", 0, 100, 1, 1, 0, 1, false, 5000},
        {"<rangemax>200</rangemax><rangemin value=\"-20\"/>", -20, 200, 1, 1, 0, 1, false, 5000},
        // Read as a number, then truncated by the dial.
        {"<rangemax>12.5</rangemax><rangemin>abc</rangemin>", 0, 12, 1, 1, 0, 1, false, 5000},
        {"<scale><divisor>1024</divisor><multiplier>100</multiplier><offset>5</offset></scale>", 0, 100, 1024, 100, 5,
         1, false, 5000},
        {"<scale><divisor>none</divisor></scale><data col=\"3\"/>", 0, 100, 0, 1, 0, 3, false, 5000},
        {"<data col=\"abc\"/><update refresh=\"2000\" refreshmin=\"100\"/>", 0, 100, 1, 1, 0, 1, true, 2000},
        {"<data col=\"\"/><update refresh=\"abc\"/>", 0, 100, 1, 1, 0, 1, true, 0},
        {"<data col=\"0\"/><update/>", 0, 100, 1, 1, 0, 0, true, 5000},
    };
    for (const auto &c : cases) {
        auto *meter = make<MacroMeterWidget>(QString("<widget type=\"meter\">%1</widget>").arg(c.children));
        // Names the case in each failure below, so the checks need no message of their own.
        SCOPED_TRACE(c.children);
        EXPECT_EQ(meter->meter()->minimum(), c.minimum);
        EXPECT_EQ(meter->meter()->maximum(), c.maximum);
        EXPECT_FLOAT_EQ(meter->divisor(), c.divisor);
        EXPECT_FLOAT_EQ(meter->multiplier(), c.multiplier);
        EXPECT_FLOAT_EQ(meter->offset(), c.offset);
        EXPECT_EQ(meter->dataColumn(), c.column);
        EXPECT_EQ(meter->periodicRefresh, c.periodic);
        // The timer exists exactly when there is an update element, whatever its attributes say.
        EXPECT_EQ(meter->refreshTimer != nullptr, c.periodic);
        EXPECT_EQ(meter->refreshInterval, c.interval);
        // Stored only, and not read for a meter.
        EXPECT_EQ(meter->refreshMin, 500);
        // Nothing runs without a connection: the timer waits for a result.
        if (meter->refreshTimer) {
            EXPECT_FALSE(meter->refreshTimer->isActive());
        }
    }
}

TEST_F(Gauges, MeterNeedleFromRowsAndModels)
{
    // The two columns and the two rows all differ, so the needle tells which cell was read: 7 is
    // the first row's first column.
    auto model = modelOf({"A", "B"}, {{"7", "99"}, {"8", "98"}});
    open("<report/>", {{"m", model.get()}});
    // The needle is value / divisor * multiplier + offset: 512 / 1024 * 100 + 5 = 55. In the first
    // case col counts from 1, so column 3 of the first row gives 50 and the second row's 60 is
    // ignored.
    const struct {
        const char *children;
        float needle;
    } cases[] = {
        {"<data source=\"dataitem\" col=\"3\" headers=\"a,b,c\"><dataitem>1,2,50;4,5,60</dataitem></data>", 50},
        {"<data source=\"dataitem\" headers=\"a\"><dataitem>512</dataitem></data>"
         "<scale><divisor>1024</divisor><multiplier>100</multiplier><offset>5</offset></scale>",
         55},
        // Column 0, or one beyond the row: the cell reads 0, the needle the
        // offset.
        {"<data source=\"dataitem\" col=\"0\" headers=\"a\"><dataitem>512</dataitem></data>"
         "<scale><offset>5</offset></scale>",
         5},
        {"<data source=\"dataitem\" col=\"4\" headers=\"a\"><dataitem>512</dataitem></data>", 0},
        // A model gives its first row's column 0, whatever col says.
        {"<data target=\"m\" col=\"2\"/>", 7},
        // A result without rows leaves the needle.
        {"<data source=\"dataitem\" headers=\"a\"></data>", 0},
    };
    for (const auto &c : cases) {
        auto *meter = make<MacroMeterWidget>(QString("<widget type=\"meter\">%1</widget>").arg(c.children));
        // The data is inline or a model, so the needle is already set when make() returns and
        // nothing has to be waited for.
        EXPECT_FLOAT_EQ(meter->meter()->value(), c.needle) << c.children;
    }
}

TEST_F(Gauges, MeterDivisorOfZeroLeavesTheNeedle)
{
    auto model = modelOf({"A"}, {{"40"}});
    open("<report/>", {{"m", model.get()}});
    // With divisor 1, multiplier 1 and offset 0 the model's 40 reaches the needle unchanged, which
    // gives a known position for what follows.
    auto *meter = make<MacroMeterWidget>("<widget type=\"meter\"><data target=\"m\"/></widget>");
    ASSERT_FLOAT_EQ(meter->meter()->value(), 40);
    // Setting a property does not move the needle by itself, so refreshMeter() is called to read
    // the model again. With a divisor of 0 there is no value to show, and the old 40 stays.
    meter->setPropertyFromValue("divisor", "0");
    meter->refreshMeter();
    EXPECT_FLOAT_EQ(meter->meter()->value(), 40);
    // Later settings apply to the next value, and stay Qt properties too.
    meter->setPropertyFromValue("divisor", "2");
    meter->setPropertyFromValue("rangemax", "20");
    meter->refreshMeter();
    // The same 40 divided by 2, which just fits the new maximum of 20.
    EXPECT_FLOAT_EQ(meter->meter()->value(), 20);
    EXPECT_EQ(meter->meter()->maximum(), 20);
    // The same name also works through Qt's own property(), which a caller that knows only a
    // QWidget can use.
    EXPECT_EQ(meter->property("rangemax").toString(), "20");
}

// ---------------------------------------------------------------- pie chart

TEST_F(Gauges, PieSlicesFromDataAndLegendColumns)
{
    // Semicolons part the rows and commas the cells, so this is two rows of three columns. Column
    // 2 holds the numbers and column 1 the names.
    const QString rows = "<dataitem>north,10,x;south,30,y</dataitem>";
    // Columns count from 1. A bad legend column costs only the labels, while a bad or missing data
    // column costs the slices and the labels too, even where legendcol is valid.
    const struct {
        QString data;
        QList<float> values;
        QStringList labels;
    } cases[] = {
        {"<data source=\"dataitem\" datacol=\"2\" legendcol=\"1\" headers=\"r,n,z\">" + rows + "</data>",
         {10, 30},
         {"north", "south"}},
        // Without legendcol: no legend texts; without datacol: no slices.
        {"<data source=\"dataitem\" datacol=\"2\" headers=\"r,n,z\">" + rows + "</data>", {10, 30}, {}},
        {"<data source=\"dataitem\" legendcol=\"1\" headers=\"r,n,z\">" + rows + "</data>", {}, {}},
        {"<data source=\"dataitem\" datacol=\"abc\" legendcol=\"1\" headers=\"r,n,z\">" + rows + "</data>", {}, {}},
        // Beyond the result's columns: none of that column for this result.
        {"<data source=\"dataitem\" datacol=\"5\" legendcol=\"1\" headers=\"r,n,z\">" + rows + "</data>", {}, {}},
        {"<data source=\"dataitem\" datacol=\"2\" legendcol=\"4\" headers=\"r,n,z\">" + rows + "</data>", {10, 30}, {}},
        // No data element: the sample stays.
        {"", {2, 4, 5, 2, 1}, {}},
    };
    for (const auto &c : cases) {
        auto *pie = make<MacroPieChartWidget>("<widget type=\"piechart\">" + c.data + "</widget>");
        // An empty list differs from the sample: a data element whose column cannot be used clears
        // the chart, whereas having no data element leaves 2, 4, 5, 2, 1.
        EXPECT_EQ(pie->pieChart()->values(), c.values) << c.data.toStdString();
        EXPECT_EQ(pie->pieChart()->legendLabels(), c.labels) << c.data.toStdString();
    }
}

TEST_F(Gauges, PieColumnBeyondOneResultIsTriedAgainOnTheNext)
{
    // Column 5 is asked of a result with three, so this first result gives no slices, only a log
    // line that names the widget by its id.
    auto *pie = make<MacroPieChartWidget>(
        "<widget type=\"piechart\" id=\"p\"><data source=\"dataitem\" datacol=\"5\" legendcol=\"1\" headers=\"a,b,c\">"
        "<dataitem>1,2,3</dataitem></data></widget>");
    EXPECT_TRUE(pie->pieChart()->values().isEmpty());
    EXPECT_TRUE(macroLog().join("").contains("PieChart[p]: data column 5 is beyond the 3 columns of the result"));

    DataItem wide;
    // The parent item carries the headings and its children are the rows. Five headings make
    // column 5 a valid one this time.
    wide.setValues({"a", "b", "c", "d", "e"});
    for (const char *row : {"north,1,2,3,40", "south,1,2,3,60"}) {
        auto *item = new DataItem;
        QList<QVariant> cells;
        // Each row has five cells, so column 5 is 40 in the first and 60 in the second.
        for (const QString &cell : QString(row).split(','))
            cells << cell;
        item->setValues(cells);
        wide.appendChild(item);
    }
    // Hands the result over directly, in place of the widget's own data element.
    pie->update(&wide);
    // The column setting survived the first, too narrow result. Had it been dropped there, this
    // list would be empty.
    EXPECT_EQ(pie->pieChart()->values(), QList<float>({40, 60}));
    EXPECT_EQ(pie->pieChart()->legendLabels(), QStringList({"north", "south"}));
}

TEST_F(Gauges, PieSlicesFromAModel)
{
    // For a pie chart the columns of a model count from 1 like those of a data item: 2 is "Count"
    // and 1 is "Region". A meter differs, as it takes a model's first column whatever col says.
    auto model = modelOf({"Region", "Count"}, {{"east", "3"}, {"west", "1"}});
    open("<report/>", {{"m", model.get()}});
    auto *pie = make<MacroPieChartWidget>(
        "<widget type=\"piechart\"><data target=\"m\" datacol=\"2\" legendcol=\"1\"/></widget>");
    EXPECT_EQ(pie->pieChart()->values(), QList<float>({3, 1}));
    EXPECT_EQ(pie->pieChart()->legendLabels(), QStringList({"east", "west"}));
    auto *beyond = make<MacroPieChartWidget>(
        "<widget type=\"piechart\"><data target=\"m\" datacol=\"3\" legendcol=\"1\"/></widget>");
    // Column 3 of a model with two gives no slices, the same as for inline data.
    EXPECT_TRUE(beyond->pieChart()->values().isEmpty());
}

TEST_F(Gauges, PieTitleAndProperties)
{
    // "Yes", "1" and "TRUE" switch the legend on in any case of letters, but "on" does not count
    // as yes. The box is shown unless switched off, and a radius that is not a number leaves the
    // default of 75.
    const struct {
        const char *properties;
        bool legend, box;
        int radius;
    } cases[] = {
        {"showLegends=\"Yes\"", true, true, 75},      {"showLegends=\"on\"", false, true, 75},
        {"showLegends=\"1\" showLegendsBox=\"n\"", true, false, 75},
        {"showLegends=\"TRUE\" showLegendsBox=\"y\" radius=\"120\"", true, true, 120},
        {"radius=\"abc\"", false, true, 75},          {"radius=\"\"", false, true, 75},
    };
    for (const auto &c : cases) {
        auto *pie = make<MacroPieChartWidget>(QString("<widget type=\"piechart\"><properties %1/></widget>").arg(c.properties));
        EXPECT_EQ(pie->pieChart()->showLegends(), c.legend) << c.properties;
        EXPECT_EQ(pie->pieChart()->showLegendsBox(), c.box) << c.properties;
        EXPECT_EQ(pie->pieChart()->radius(), c.radius) << c.properties;
    }

    auto *pie = make<MacroPieChartWidget>(
        "<widget type=\"piechart\"><title style=\"color: red\">Sales <b>by</b> region<value value=\"x\"/></title>"
        "<properties legendTitle=\"Regions\" legendTitleStyle=\"font-weight: bold\" legendStyle=\"color: blue\" "
        "legendsBoxStyle=\"border: 2px solid\"/></widget>");
    // The title is the text of all nested elements joined, "Sales " and "by" and " region". The
    // inner value element has an attribute but no text, so it adds nothing.
    EXPECT_EQ(pie->pieChart()->title(), "Sales by region");
    EXPECT_EQ(pie->pieChart()->titleStyle(), "color: red");
    EXPECT_EQ(pie->pieChart()->legendTitle(), "Regions");
    EXPECT_EQ(pie->pieChart()->legendTitleStyle(), "font-weight: bold");
    EXPECT_EQ(pie->pieChart()->legendStyle(), "color: blue");
    EXPECT_EQ(pie->pieChart()->legendsBoxStyle(), "border: 2px solid");
    EXPECT_EQ(pie->property("legendTitle").toString(), "Regions");
}

// ---------------------------------------------------------------- table

TEST_F(Gauges, TableGridWithoutQuery)
{
    // The bounds are read for a table but do not correct the interval, which stays 100 below a
    // minimum of 1000. A refreshmax of "x" becomes 0 and not the default.
    auto *table = make<MacroTableWidget>("<widget type=\"table\"><update refresh=\"100\" refreshmin=\"1000\" "
                                         "refreshmax=\"x\"/></widget>");
    EXPECT_EQ(table->model(), nullptr);
    EXPECT_EQ(table->grid()->model(), nullptr);
    // The table is never shown, so isVisible() would be false for any child. isVisibleTo() asks
    // whether the header would appear if the table did.
    EXPECT_FALSE(table->grid()->verticalHeader()->isVisibleTo(table));
    EXPECT_EQ(table->grid()->verticalHeader()->defaultSectionSize(), 20);
    EXPECT_EQ(table->refreshInterval, 100);
    EXPECT_EQ(table->refreshMin, 1000);
    EXPECT_EQ(table->refreshMax, 0);
    ASSERT_NE(table->refreshTimer, nullptr);
    // No query means no result, and only a result would start the timer.
    EXPECT_FALSE(table->refreshTimer->isActive());
    for (QAction *action : table->grid()->cellMenu()->actions()) {
        // Other entries of the menu are passed over; the two named here have to be disabled
        // wherever they occur.
        if (action->text() == "Save Table" || action->text() == "Quick Viz") {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
}

TEST_F(Gauges, TableCopiesAModel)
{
    auto *table = make<MacroTableWidget>("<widget type=\"table\"/>");
    // Remembered to show below that an update fills the same result item again instead of
    // replacing it.
    DataItem *result = table->resultItem();
    {
        auto model = modelOf({"Name", "Count"}, {{"east", "3"}, {"west", "1"}});
        // The model is destroyed at the end of this block, so the checks after it would fail if
        // the grid still read from it.
        table->update(model.get());
    }
    // The copy outlives the model it was made from.
    QAbstractItemModel *shown = table->grid()->model();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->rowCount(), 2);
    ASSERT_EQ(shown->columnCount(), 2);
    EXPECT_EQ(shown->headerData(1, Qt::Horizontal).toString(), "Count");
    EXPECT_EQ(shown->index(1, 0).data().toString(), "west");
    EXPECT_EQ(table->resultItem(), result);

    auto other = modelOf({"Only"}, {{"x"}});
    // The grid's model is fetched anew after this, since the pointer taken before the update may
    // no longer be the one shown.
    table->update(other.get());
    EXPECT_EQ(table->grid()->model()->headerData(0, Qt::Horizontal).toString(), "Only");
}

// ---------------------------------------------------------------- factory

TEST_F(Gauges, TheFactoryBuildsEachTypeWithItsSlotNames)
{
    // Here the report itself makes the widgets from their type names, unlike make(), so this
    // covers the way a real macro gets them.
    open("<report><widget type=\"meter\" id=\"m\" width=\"170\" height=\"170\"/>"
         "<widget type=\"piechart\" id=\"p\"/><widget type=\"table\" id=\"t\"/></report>");
    auto *meter = qobject_cast<MacroMeterWidget *>(report->findWidget("m", nullptr));
    auto *pie = qobject_cast<MacroPieChartWidget *>(report->findWidget("p", nullptr));
    auto *table = qobject_cast<MacroTableWidget *>(report->findWidget("t", nullptr));
    // findWidget() returns a general widget, and the casts give null for a missing or wrongly
    // typed one. Stopping here keeps the table below from using a null pointer.
    ASSERT_TRUE(meter && pie && table);
    EXPECT_EQ(meter->width(), 170);

    // Several names may lead to one slot: updateMeter and updateTable both end at
    // update(SQLProcessorJob*). Each type knows its own names only, so a meter gives null for
    // refreshTable and a table for updateMeter.
    const struct {
        MacroWidget *widget;
        const char *name;
        const char *slot;
    } cases[] = {
        {meter, "refreshMeter", "1refreshMeter()"},
        {meter, "updateMeter(SQLProcessorJob*)", "1update(SQLProcessorJob*)"},
        {meter, "update", "1update()"},
        {meter, "refreshTable", nullptr},
        {pie, "update", "1update()"},
        {pie, "refreshPieChart", nullptr},
        {table, "refreshTable", "1refreshTable()"},
        {table, "updateTable(SQLProcessorJob*)", "1update(SQLProcessorJob*)"},
        {table, "setPropertyFromValue(const char*,QString)", "1setPropertyFromValue(const char*,QString)"},
        {table, "updateMeter(SQLProcessorJob*)", nullptr},
    };
    for (const auto &c : cases) {
        const char *found = c.widget->slotSignature(c.name);
        // Null is turned into "(none)" on both sides, so that a missing slot can be compared and
        // shows up readably in a failure.
        EXPECT_EQ(QString(found ? found : "(none)"), QString(c.slot ? c.slot : "(none)")) << c.name;
    }
    // The names reach the widgets' own slots.
    auto *tick = new QTimer(report.get());
    // A string-based connect looks the slot up at run time and yields false if the object lacks
    // it. That catches a table entry whose text is as expected but names no real slot. The timer
    // is never started, so nothing is refreshed.
    EXPECT_TRUE(QObject::connect(tick, "2timeout()", meter, meter->slotSignature("refreshMeter")));
    EXPECT_TRUE(QObject::connect(tick, "2timeout()", table, table->slotSignature("refreshTable")));
}

} // namespace gaugewidgets_detail
