// Reports with the data widgets that draw themselves, filled from the
// console's fixture server: two meters, a pie chart with title, legend and
// legend box, and result tables with rows and with a failed query's error
// table.
#include <QApplication>
#include <QHeaderView>

#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrometerwidget.h"
#include "qtapps/qvconsole/macros/qvc_macropiechartwidget.h"
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_meterview.h"
#include "qtapps/qvconsole/macros/qvc_piechartview.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

using qvcshots::waitUntil;

qvcshots::FixtureServer &fixture()
{
    // Made on the first call and shared by the scenes of this file, so registering the scenes
    // starts no server. The result of start() is not needed: on failure database stays null, and
    // report() tests that. The object is never deleted, so the connection outlasts the reports
    // that use it.
    static qvcshots::FixtureServer *server = [] {
        auto *made = new qvcshots::FixtureServer;
        made->start();
        return made;
    }();
    return *server;
}

// A report of these widgets on the fixture's connection, once ready() holds.
MacroReportView *report(const QString &widgets, const QSize &size, const std::function<bool(MacroReportView *)> &ready)
{
    registerMacros();
    // The scene keeps its macro for as long as the report shows.
    auto *macro = new Macro;
    // The widgets string is pasted in as it stands, so it has to be a well-formed piece of XML
    // with its own special characters escaped.
    macro->loadText(QStringLiteral("/scenes/gauges.xml"),
                    QStringLiteral("<qv7macro type=\"objectaction\"><actiontext>Gauges</actiontext><report>") +
                        widgets + QStringLiteral("</report></qv7macro>"));
    auto *view = new MacroReportView(macro, QList<DataItem *>(), fixture().database);
    view->resize(size);
    // Without a connection ready() could not come true, and the wait would only cost ten seconds;
    // the report is then returned unfilled.
    if (fixture().database)
        waitUntil([&] { return ready(view); });
    // One more turn for the events still queued when ready() came true, such as pending layout and
    // paint requests.
    QApplication::processEvents();
    return view;
}

// Null both when the report has no widget with that id and when it is of another type. The ready()
// checks call this on every turn, so a widget that comes late is simply found on a later one.
template <typename T> T *widget(MacroReportView *view, const char *id)
{
    return qobject_cast<T *>(view->findWidget(QLatin1String(id), nullptr));
}

// The first meter takes the second column of its query: for customer 3 that is 3 * 24 + 1 = 73.
// The second query returns ten times the number of customers, 30 for the three rows the table
// scene below waits for, before the widget's own range and scale settings apply.
qvcshots::Scene meters("macro_meters", [] {
    return report(
        "<widget type=\"label\" row=\"0\" column=\"0\" style=\"font-weight: bold\">Orders per minute</widget>"
        "<widget type=\"label\" row=\"0\" column=\"1\" style=\"font-weight: bold\">Load (0 to 10)</widget>"
        "<widget type=\"meter\" id=\"orders\" row=\"1\" column=\"0\" width=\"180\" height=\"180\">"
        "<data col=\"2\">select NAME, ID * 24 + 1 from SALES.CUSTOMERS where ID = 3</data></widget>"
        "<widget type=\"meter\" id=\"load\" row=\"1\" column=\"1\" width=\"180\" height=\"180\">"
        "<rangemax>10</rangemax><scale><divisor>4</divisor></scale>"
        "<data>select count(*) * 10 from SALES.CUSTOMERS</data></widget>",
        QSize(400, 240), [](MacroReportView *view) {
            auto *orders = widget<MacroMeterWidget>(view, "orders");
            auto *load = widget<MacroMeterWidget>(view, "load");
            // Both queries give positive numbers, so a value above zero shows that the answer has
            // arrived. A query changed to return zero would make this wait run out.
            return orders && load && orders->meter()->value() > 0 && load->meter()->value() > 0;
        });
});

// The rows are constants in the query, so the chart does not depend on the catalogue. Column 2
// gives the slices and column 1 their legends. The values add up to 138, so North with 42 takes
// about 30 percent, or 110 degrees of the circle.
qvcshots::Scene pie("macro_piechart", [] {
    return report(
        "<widget type=\"piechart\" id=\"regions\" row=\"0\" column=\"0\">"
        "<title style=\"font-size: 14px; font-weight: bold\">Orders by region</title>"
        "<properties radius=\"90\" showLegends=\"yes\" showLegendsBox=\"yes\" legendTitle=\"Region\" "
        "legendTitleStyle=\"font-weight: bold\"/>"
        "<data datacol=\"2\" legendcol=\"1\">select 'North', 42 union all select 'South', 27 union all "
        "select 'East', 18 union all select 'West', 33 union all select 'Central', 12 union all "
        "select 'Islands', 6</data></widget>",
        QSize(420, 290), [](MacroReportView *view) {
            auto *chart = widget<MacroPieChartWidget>(view, "regions");
            // One value for each of the six selects joined in the query; adding or removing a
            // region means changing this number too.
            return chart && chart->pieChart()->values().size() == 6;
        });
});

// Reads the catalogue's own customers, ordered by ID so that the picture is the same on each run.
qvcshots::Scene tableRows("macro_table", [] {
    return report("<widget type=\"label\" row=\"0\" column=\"0\" style=\"font-weight: bold\">Customers</widget>"
                  "<widget type=\"table\" id=\"customers\" row=\"1\" column=\"0\">"
                  "<sql>select ID, NAME, REGION from SALES.CUSTOMERS order by ID</sql><update refresh=\"60000\"/>"
                  "</widget>",
                  QSize(360, 200), [](MacroReportView *view) {
                      auto *table = widget<MacroTableWidget>(view, "customers");
                      // The grid may have no model until a result is in, hence the test before
                      // rowCount(). The 3 is the number of customers in the catalogue; with
                      // another number the wait runs out and the report is returned anyway.
                      return table && table->grid()->model() && table->grid()->model()->rowCount() == 3;
                  });
});

// The query names a table that the catalogue must not contain, as the scene needs it to fail. The
// report is far wider than the others to leave room for the error's text.
qvcshots::Scene tableError("macro_table_error", [] {
    return report("<widget type=\"label\" row=\"0\" column=\"0\" style=\"font-weight: bold\">Archived orders</widget>"
                  "<widget type=\"table\" id=\"archive\" row=\"1\" column=\"0\">"
                  "<sql>select ID, TOTAL from SALES.ARCHIVED_ORDERS</sql></widget>",
                  QSize(1120, 160), [](MacroReportView *view) {
                      auto *table = widget<MacroTableWidget>(view, "archive");
                      // The failure is shown as a table of one row, so that row is what tells that
                      // the error has arrived.
                      return table && table->grid()->model() && table->grid()->model()->rowCount() == 1;
                  });
});

} // namespace
