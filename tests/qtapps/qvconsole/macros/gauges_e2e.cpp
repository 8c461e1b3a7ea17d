// The meter, pie chart and table widgets of a report in a console connected
// to qvtestserver: needles, slices and grids from real queries, periodic
// refreshes that never have two queries of a widget in flight (the server's
// statement log is the oracle), failures in Messages under each widget's
// title, and the pie chart's statements in the Actions log, masked.
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/tree_waits.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macrometerwidget.h"
#include "qtapps/qvconsole/macros/qvc_macropiechartwidget.h"
#include "qtapps/qvconsole/macros/qvc_macrotablewidget.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/macros/qvc_macrowidget.h"
#include "qtapps/qvconsole/macros/qvc_meterview.h"
#include "qtapps/qvconsole/macros/qvc_piechartview.h"
#include "qtapps/qvconsole/meta/job_sink.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/popup_entries.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

// Bounds a hang only: a loaded machine answers late, never not at all.
bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    // Returns whether the condition came true within the time, so callers wrap it in ASSERT_TRUE
    // where the rest of a test depends on it.
    return dbviewtest::waitFor(done, ms);
}

// The server writes this file and the fixture's reader opens it, so both take the path from here.
QString gaugeLogPath()
{
    return qvctest::testHome() + QStringLiteral("/gauges-statements.log");
}

// When a widget's queries were submitted and handled, in ms since start:
// the first at construction, each later one by its refresh timer. While a
// query is pending the refresh slot is called twice more, which must not
// submit anything.
class Cycles : public QObject
{
public:
    // Has to be made right after build(), before the event loop runs again. The widget's first
    // query is already on its way then, and a finished event that arrives before the filter is
    // installed would be missing from the count.
    Cycles(QWidget *widget, MacroWidget *macro, const char *refreshSlot) : widget(widget), macro(macro)
    {
        clock.start();
        // Stands for the query sent while the widget was built, just before the clock started.
        submitted << 0;
        widget->installEventFilter(this);
        if (macro->refreshTimer) {
            // Qt calls slots in the order they were connected. The widget's own refresh was
            // connected when it was built, so it has already run here, and pendingJob tells
            // whether it sent a query.
            QObject::connect(macro->refreshTimer, &QTimer::timeout, this, [this, refreshSlot] {
                // A beat that finds the last query still in flight (a slow
                // machine's answer) only sets the timer again.
                if (!this->macro->pendingJob || submitted.size() != handled.size())
                    return;
                // Reached only with equal counts, as with three submitted and three handled: the
                // pending job must then be the fourth. With four submitted and three handled the
                // old query is still running and nothing is recorded.
                submitted << clock.elapsed();
                // Two calls in a row while the query is pending. Neither is recorded as a
                // submission, so if one did send something the server's log would hold more
                // statements than this list.
                QMetaObject::invokeMethod(this->widget, refreshSlot);
                QMetaObject::invokeMethod(this->widget, refreshSlot);
            });
        }
    }

    // A filter sees the event before the widget does, so the time is taken before the result is
    // handled. Returning false lets the event go on; true would swallow the result and end the
    // cycle.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == SQLProcessorEvent::finishedType)
            handled << clock.elapsed();
        return false;
    }

    // Stops the cycle once the query in flight has been handled.
    void stop()
    {
        // Needs a widget with an update element, since the timer is used unchecked.
        macro->refreshTimer->stop();
        waitFor([&] { return macro->pendingJob == nullptr; });
        // Stopped a second time because handling the last result starts the timer again.
        macro->refreshTimer->stop();
    }

    QWidget *widget;
    MacroWidget *macro;
    QElapsedTimer clock;
    // Entry i here and entry i of handled belong to the same query, which holds because only one
    // is in flight at a time.
    QList<qint64> submitted;
    QList<qint64> handled;
};

// One server serves the whole suite, while window, macro and report belong to a single test. A
// test calls open() first and then build(), which needs the window's database.
class Gauges : public shelltest::ConnectedWindowTest
{
protected:
    static void SetUpTestSuite() { startCatalogueServer(gaugeLogPath()); }

    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override
    {
        // Calls the server part of the setup directly. The window is left to open(), because the
        // Quick Viz setting has to be known before it is made.
        ServerTest::SetUp();
        log.path = gaugeLogPath();
        log.joinLines = true;
    }

    void TearDown() override
    {
        // Goes from the dependent to what it depends on: the report points to the macro and to the
        // window's database, and the window is closed by the base class last.
        report.reset();
        macro.reset();
        ConnectedWindowTest::TearDown();
    }

    // Opens the window and then notes where Messages and the statement log stand, so that what
    // connecting itself left behind is not counted against the test.
    void open(bool quickViz = false)
    {
        ASSERT_NO_FATAL_FAILURE(openWindow(
            [quickViz](Configuration *settings) { settings->setBool("options/generaloptions/quickviz", quickViz); },
            "sys", "sys", QSize(1000, 700)));
        // The number of entries now is also the index of the first new one, where messages()
        // starts.
        messagesBefore = QvApplication::instance()->messagesItem()->childCount();
        log.setMark();
    }

    // The fixture keeps the report; the returned pointer holds until the next build() or the end
    // of the test.
    MacroReportView *build(const QString &reportXml)
    {
        // The old report goes before its macro is replaced, or it would be left with a pointer to
        // a deleted one.
        report.reset();
        macro = std::make_unique<Macro>();
        EXPECT_TRUE(macro->loadText(qvctest::testHome() + "/g.xml",
                                    "<qv7macro type=\"objectaction\">" + reportXml + "</qv7macro>"));
        report = std::make_unique<MacroReportView>(macro.get(), QList<DataItem *>(), window->currentDatabase());
        report->resize(900, 600);
        report->show();
        return report.get();
    }

    template <typename T> T *widget(const char *id)
    {
        // Null both for an unknown id and for a widget of another type, since qobject_cast passes
        // null on. The EXPECT only reports this, so a caller that goes on to use the pointer
        // checks it first.
        auto *found = qobject_cast<T *>(report->findWidget(id, nullptr));
        EXPECT_NE(found, nullptr) << id;
        return found;
    }

    // Messages entries since open(): "where|message|sql".
    QStringList messages() const
    {
        DataItem *root = QvApplication::instance()->messagesItem();
        QStringList texts;
        for (int i = messagesBefore; i < root->childCount(); ++i) {
            // One entry becomes one string, its own text followed by that of its children, such as
            // "update table failed", the server's message and the statement, with bars between
            // them.
            QStringList parts{root->child(i)->text()};
            for (int j = 0; j < root->child(i)->childCount(); ++j)
                parts << root->child(i)->child(j)->text();
            texts << parts.join('|');
        }
        return texts;
    }

    // Gives an empty string as long as there is no tab titled Actions, so a wait can poll it
    // before the first line is logged.
    QString actionsLog() const
    {
        QTabWidget *tabs = window->logTabWidget();
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (tabs->tabText(i) == "Actions")
                return qobject_cast<QPlainTextEdit *>(tabs->widget(i))->toPlainText();
        }
        return QString();
    }

    // The refresh cycle of a widget: every submission comes after the last
    // result plus the interval, and the server saw exactly the submitted
    // queries.
    void expectOneQueryAtATime(Cycles &cycles, int interval, const QString &marker)
    {
        // Call it after stop(): with a query still in flight the counts would differ and the pairs
        // below would not match.
        ASSERT_EQ(cycles.submitted.size(), cycles.handled.size());
        for (qsizetype i = 0; i < cycles.submitted.size(); ++i) {
            EXPECT_LE(cycles.submitted[i], cycles.handled[i]) << i;
            if (i > 0) {
                // A tenth is allowed for because Qt's ordinary timers may fire somewhat early. For
                // an interval of 300 the gap must be at least 270 ms, for 400 at least 360.
                EXPECT_GE(cycles.submitted[i] - cycles.handled[i - 1], interval * 9 / 10) << i;
            }
        }
        // The marker is a comparison that only the widget's own query contains. Four submissions
        // must leave exactly four such lines; a query slipped in by the additional refresh calls
        // would make it more.
        EXPECT_EQ(log.since().filter(marker).size(), cycles.submitted.size());
    }

    metatest::StatementLog log;
    int messagesBefore = 0;
    std::unique_ptr<Macro> macro;
    // Declared after the macro, so that it is also destroyed before it if TearDown() has not done
    // so.
    std::unique_ptr<MacroReportView> report;
};

TEST_F(Gauges, AMeterFollowsItsQueryOneAtATime)
{
    open();
    // The row with ID 2 gives 2 * 10 = 20 in column 2, and the sleep times 0 adds nothing to it.
    // The divisor of 2 turns that into a needle at 10. The sleep keeps the query running long
    // enough for the additional refresh calls to meet it in flight.
    build("<report><widget type=\"meter\" id=\"m\" width=\"180\" height=\"180\"><rangemax>50</rangemax>"
          "<scale><divisor>2</divisor></scale><update refresh=\"300\"/>"
          "<data col=\"2\">select NAME, ID * 10 + qv_sleep(150) * 0 from SALES.CUSTOMERS where ID = 2 and 'meter' = "
          "'meter'</data></widget>"
          "<widget type=\"meter\" id=\"bad\"><data>select x from NO_SUCH_TABLE</data></widget></report>");
    auto *meter = widget<MacroMeterWidget>("m");
    ASSERT_NE(meter, nullptr);
    Cycles cycles(meter, meter, "refreshMeter");
    // Four results mean three full rounds of the timer, so the gap between result and next
    // submission is checked three times.
    ASSERT_TRUE(waitFor([&] { return cycles.handled.size() >= 4; }, 20000));
    cycles.stop();
    EXPECT_FLOAT_EQ(meter->meter()->value(), 10.0f);
    EXPECT_EQ(meter->meter()->maximum(), 50);
    expectOneQueryAtATime(cycles, 300, "'meter' = 'meter'");

    const QStringList shown = messages();
    // One entry only: the failing meter has no update element and so tries once, and the repeated
    // good queries report nothing.
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].startsWith("update meter failed|")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|select x from NO_SUCH_TABLE")) << shown[0].toStdString();
    // The failed query leaves the needle where it started.
    EXPECT_FLOAT_EQ(widget<MacroMeterWidget>("bad")->meter()->value(), 0.0f);
}

TEST_F(Gauges, APieChartTakesItsSlicesAndLogsWhatChangesTheServer)
{
    open();
    // The update sets NAME to itself, so the table's contents stay the same for the other tests.
    // Its literal holds the words of a connect command to show that the log masks a password even
    // inside a quoted string.
    build("<report><widget type=\"piechart\" id=\"p\"><title>Customers</title>"
          "<properties showLegends=\"yes\" legendTitle=\"Names\"/>"
          "<data datacol=\"2\" legendcol=\"1\">select NAME, ID from SALES.CUSTOMERS order by ID</data></widget>"
          "<widget type=\"piechart\" id=\"u\"><data datacol=\"1\">update SALES.CUSTOMERS set NAME = NAME "
          "where NAME = 'connect to db user sys using secret'</data></widget>"
          "<widget type=\"piechart\" id=\"bad\"><data datacol=\"1\">select x from NO_SUCH_TABLE</data></widget>"
          "</report>");
    auto *pie = widget<MacroPieChartWidget>("p");
    auto *bad = widget<MacroPieChartWidget>("bad");
    ASSERT_TRUE(pie && bad);
    // The three widgets finish in no fixed order, so the wait asks for a sign from each: the
    // slices of one, the failure message of another and the logged update of the third.
    ASSERT_TRUE(waitFor([&] {
        return pie->pieChart()->values().size() == 3 && messages().size() == 1 &&
               actionsLog().contains("update SALES.CUSTOMERS");
    }));
    // Column 2 is the ID, ordered, which gives one slice each of 1, 2 and 3, and the labels follow
    // the same order, so "Bo" is second.
    EXPECT_EQ(pie->pieChart()->values(), QList<float>({1, 2, 3}));
    EXPECT_EQ(pie->pieChart()->legendLabels().size(), 3);
    EXPECT_EQ(pie->pieChart()->legendLabels().value(1), "Bo");

    const QString actions = actionsLog();
    EXPECT_TRUE(actions.contains(
        "update SALES.CUSTOMERS set NAME = NAME where NAME = 'connect to db user sys using ********'"))
        << actions.toStdString();
    EXPECT_FALSE(actions.contains("secret")) << actions.toStdString();
    // Statements that only read do not go to the Actions log, though the server's own log has
    // them.
    EXPECT_FALSE(actions.contains("select NAME, ID")) << actions.toStdString();

    const QStringList shown = messages();
    EXPECT_TRUE(shown[0].startsWith("update data failed|")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("|select x from NO_SUCH_TABLE")) << shown[0].toStdString();
    // A failure keeps the slices shown before: the sample.
    EXPECT_EQ(bad->pieChart()->values(), QList<float>({2, 4, 5, 2, 1}));
    // Nothing runs again on its own: no widget keeps a refresh going, and
    // what they sent has come back once a later read on the connection's
    // shared executor has.
    for (const char *id : {"p", "u", "bad"}) {
        // Having no timer and having an idle one both count as not refreshing.
        MacroWidget *each = widget<MacroPieChartWidget>(id);
        EXPECT_TRUE(!each->refreshTimer || !each->refreshTimer->isActive()) << id;
    }
    // The sink is a local that receives the job's result, so the test waits until it is done
    // before leaving.
    JobSink later;
    window->currentDatabase()->processor()->execute("select 1 from SYS.OXA_SYSTEM", &later, 1, nullptr, -1);
    ASSERT_TRUE(waitFor([&] { return later.done; }));
    // The select of one chart and the update of another; the failing one names a different table.
    // A repeated query would make it three.
    EXPECT_EQ(log.since().filter("SALES.CUSTOMERS").size(), 2);
}

TEST_F(Gauges, ATableFillsAndRefreshesOneQueryAtATime)
{
    // Quick Viz is switched on in the settings, so its being off in the popup below is due to the
    // widget and not to the option.
    open(true);
    build("<report><widget type=\"table\" id=\"t\"><update refresh=\"400\"/>"
          "<sql>select ID, NAME from SALES.CUSTOMERS where qv_sleep(50) &gt; 0 and 'grid' = 'grid' order by ID</sql>"
          "</widget></report>");
    auto *table = widget<MacroTableWidget>("t");
    ASSERT_NE(table, nullptr);
    Cycles cycles(table, table, "refreshTable");
    // The grid has no model until the first result is in, so the pointer is tested before the row
    // count on each poll.
    ASSERT_TRUE(waitFor([&] { return table->grid()->model() && table->grid()->model()->rowCount() == 3; }));
    ASSERT_TRUE(waitFor([&] { return cycles.handled.size() >= 4; }, 20000));
    // Ends the refreshing before the grid is examined, so no new result changes it during the
    // checks.
    cycles.stop();
    expectOneQueryAtATime(cycles, 400, "'grid' = 'grid'");

    CopyEnabledTableView *grid = table->grid();
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "NAME");
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "Bo");
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    EXPECT_EQ(grid->rowHeight(0), 20);

    // The popup copies, but neither saves nor charts.
    grid->selectionModel()->select(grid->model()->index(0, 0), QItemSelectionModel::Select);
    // popup() runs the callback and collects the entries of the menu it brings up, with "(off)"
    // after those that are disabled.
    const QStringList entries = widgettest::popup([&] {
        QWidget *viewport = grid->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        // Sent, not posted: the event is a local and is handled before the callback returns.
        QApplication::sendEvent(viewport, &event);
    });
    EXPECT_TRUE(entries.contains("Save Table (off)")) << entries.join(", ").toStdString();
    EXPECT_TRUE(entries.contains("Quick Viz> (off)")) << entries.join(", ").toStdString();
}

TEST_F(Gauges, ATableShowsFailuresAndEmptyResults)
{
    open();
    build("<report><widget type=\"table\" id=\"bad\"><sql>select x from NO_SUCH_TABLE</sql></widget>"
          "<widget type=\"table\" id=\"none\"><sql>select ID, NAME from SALES.CUSTOMERS where ID = 0</sql></widget>"
          "<widget type=\"table\" id=\"idle\"/></report>");
    auto *bad = widget<MacroTableWidget>("bad");
    auto *none = widget<MacroTableWidget>("none");
    ASSERT_TRUE(bad && none);
    // A query without rows produces a model as well, so null means that no result has arrived yet,
    // not that it was empty.
    ASSERT_TRUE(waitFor([&] { return bad->grid()->model() && none->grid()->model(); }));

    QAbstractItemModel *errors = bad->grid()->model();
    // A failure is shown as a result of its own, with one row that holds the message and the
    // statement.
    ASSERT_EQ(errors->columnCount(), 2);
    EXPECT_EQ(errors->headerData(0, Qt::Horizontal).toString(), "error");
    EXPECT_EQ(errors->headerData(1, Qt::Horizontal).toString(), "sql");
    ASSERT_EQ(errors->rowCount(), 1);
    EXPECT_FALSE(errors->index(0, 0).data().toString().isEmpty());
    EXPECT_EQ(errors->index(0, 1).data().toString(), "select x from NO_SUCH_TABLE");
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    // The grid and Messages carry the same error text, so either can be compared with the other
    // without fixing the server's wording here.
    EXPECT_EQ(shown[0], "update table failed|" + errors->index(0, 0).data().toString() + "|select x from NO_SUCH_TABLE");

    QAbstractItemModel *empty = none->grid()->model();
    // No rows, yet both columns keep their headings, which tells an empty result from a widget
    // without a query.
    EXPECT_EQ(empty->rowCount(), 0);
    ASSERT_EQ(empty->columnCount(), 2);
    EXPECT_EQ(empty->headerData(0, Qt::Horizontal).toString(), "ID");

    // A widget without a query never runs one.
    EXPECT_EQ(widget<MacroTableWidget>("idle")->grid()->model(), nullptr);
    // Without an update element each query reaches the server once, whether it fails or finds
    // nothing.
    EXPECT_EQ(log.since().filter("NO_SUCH_TABLE").size(), 1);
    EXPECT_EQ(log.since().filter("where ID = 0").size(), 1);
}

} // namespace
