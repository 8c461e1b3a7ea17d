// The inspectors of sessions, plugins, the queue, connector and script
// environment lists and of the system and a schema, in a main window
// connected to qvtestserver with the console's catalogue.
#include <QHeaderView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include "qtapps/qvconsole/inspect/qvc_connectorsobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_pluginobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_queuesobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_sessionobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"
#include "qtapps/qvconsole/inspect/qvc_systemobjectview.h"
#include "qtapps/qvconsole/inspect/serverviews_window.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace serverviews_e2e_detail {

using namespace serverviewstest;
using qvctest::ModalAnswerer;

// The row whose column holds text, or -1.
int rowOf(QTableWidget *grid, int column, const QString &text)
{
    for (int row = 0; row < grid->rowCount(); ++row) {
        // A cell may have no item, and such a cell is passed over. The whole text must match, so
        // looking for "900" does not find session 9001.
        if (grid->item(row, column) && grid->item(row, column)->text() == text)
            return row;
    }
    return -1;
}

// The titles from left to right, so one comparison checks the number of columns, their names and
// their order. Each column needs a header item.
QStringList headers(QTableWidget *grid)
{
    QStringList texts;
    for (int column = 0; column < grid->columnCount(); ++column)
        texts << grid->horizontalHeaderItem(column)->text();
    return texts;
}

// Every row of a list grid, its cells joined by "|".
QStringList gridRows(ObjectListView *view)
{
    QStringList rows;
    QAbstractItemModel *model = view->grid()->model();
    // Without a model the loop ends at once and the result is empty, so a poll can call this
    // before the list has been filled.
    for (int row = 0; model && row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        // A queue's row comes out as "2|batch|2|running", which lets one string comparison cover
        // all its cells.
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList gridHeaders(ObjectListView *view)
{
    QStringList texts;
    QAbstractItemModel *model = view->grid()->model();
    for (int column = 0; model && column < model->columnCount(); ++column)
        texts << model->headerData(column, Qt::Horizontal).toString();
    return texts;
}

// Puts the first three columns of each top row and of its direct children, indented by two spaces,
// into lines of text. It is used to show the whole tree when a total does not match.
QStringList treeTexts(QTreeWidget *tree)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        rows << top->text(0) + QLatin1Char('|') + top->text(1) + QLatin1Char('|') + top->text(2);
        for (int c = 0; c < top->childCount(); ++c)
            rows << QStringLiteral("  ") + top->child(c)->text(0) + QLatin1Char('|') + top->child(c)->text(1) +
                        QLatin1Char('|') + top->child(c)->text(2);
    }
    return rows;
}

class ServerViews : public ServerViewsTest
{
protected:
    // The sessions grid, once it shows a row of user whose last command is
    // command.
    int sessionRow(SessionsObjectView *view, const QString &user, const QString &command)
    {
        int found = -1;
        // The result of waitFor() is not needed, since found stays -1 when the time runs out. Each
        // look redraws the grid and searches it. When the row is missing, the sessions are read
        // again and the look ends with false, so the next one draws the new answer.
        waitFor(
            [&] {
                view->refresh();
                // The command is in the last column of both layouts, the one with eight columns
                // and the one with ten, so its index is taken from the column count.
                const int column = view->grid()->columnCount() - 1;
                for (int row = 0; row < view->grid()->rowCount(); ++row) {
                    // The text needs only to contain the command, because the extended layout
                    // shows a command together with any cursor declaration around it.
                    if (view->grid()->item(row, 1)->text() == user &&
                        view->grid()->item(row, column)->text().contains(command)) {
                        found = row;
                        return true;
                    }
                }
                if (Metadata *metadata = root())
                    metadata->sessions()->update();
                // The next look comes once that read has been answered.
                readsDone();
                return false;
            },
            60000);
        return found;
    }
};

TEST_F(ServerViews, TheSessionsListShowsARunningQueryAndAbortsItsQueryThenASession)
{
    open();
    // The query sleeps for 120 seconds while the wait for its end lasts at most 60, so it cannot
    // pass by simply finishing.
    Running query(dataSource(), "FRED", "fred", "select qv_sleep(120000)");
    ASSERT_TRUE(query.ok());
    auto *view = openView<SessionsObjectView>("Sessions");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tabText(0), "Sessions");
    // This server reports the extended form: duration and work RAM.
    EXPECT_EQ(headers(view->grid()), QStringList({"Session", "User", "Connect Time", "Status", "Client", "Net Address",
                                                  "Port", "Duration", "Work RAM", "Last Command"}));
    const int fredRow = sessionRow(view, "FRED", "select qv_sleep(120000)");
    ASSERT_GE(fredRow, 0);
    EXPECT_GE(rowOf(view->grid(), 0, "9001"), 0);
    // The number is kept as text because the row index holds only until the grid is next
    // refreshed.
    const QString fredSession = view->grid()->item(fredRow, 0)->text();

    EXPECT_FALSE(view->queryButton()->isEnabled());
    view->grid()->selectRow(fredRow);
    EXPECT_TRUE(view->detailsBox()->toPlainText().contains("select qv_sleep(120000)"))
        << view->detailsBox()->toPlainText().toStdString();
    EXPECT_TRUE(view->queryButton()->isEnabled());
    // The server aborts only a query it already runs; the query sleeps
    // longer than the test waits, so only the abort ends it in time.
    ASSERT_TRUE(runsALongRequest(fredSession.toInt()));
    log.setMark();
    view->queryButton()->click();
    ASSERT_TRUE(waitFor([&] { return query.sink.done; }, 60000));
    EXPECT_NE(query.sink.error, "");
    // The two counts belong together: one abort in all, and that one with ABORT=1 for the chosen
    // session. A statement for another session, or one with ABORT=2, would break the first.
    EXPECT_EQ(log.matching("ABORT=").size(), 1);
    EXPECT_EQ(log.matching("update SYS.OXA_CURSESSIONS set ABORT=1 where SESSION=" + fredSession).size(), 1)
        << log.since().join("\n").toStdString();
    // The session itself stays.
    ASSERT_TRUE(readsDone());
    view->refresh();
    EXPECT_GE(rowOf(view->grid(), 0, fredSession), 0);

    // The sleep differs from the first one's so that the command text tells FRED's two sessions
    // apart: the first stays connected after its query is aborted and would otherwise match as
    // well.
    Running second(dataSource(), "FRED", "fred", "select qv_sleep(119000)");
    ASSERT_TRUE(second.ok());
    const int secondRow = sessionRow(view, "FRED", "select qv_sleep(119000)");
    ASSERT_GE(secondRow, 0);
    const QString secondSession = view->grid()->item(secondRow, 0)->text();
    // The first session may still be selected from before. Clearing the selection leaves just the
    // second one for the button.
    view->grid()->clearSelection();
    view->grid()->selectRow(secondRow);
    log.setMark();
    // The session button sends ABORT=2, where the query button sent ABORT=1, and here the session
    // itself has to go.
    view->sessionButton()->click();
    ASSERT_TRUE(waitFor([&] { return second.sink.done; }, 60000));
    EXPECT_NE(second.sink.error, "");
    EXPECT_EQ(log.matching("update SYS.OXA_CURSESSIONS set ABORT=2 where SESSION=" + secondSession).size(), 1);
    // The root reads the sessions again: the ended session leaves the grid.
    EXPECT_TRUE(waitFor(
        [&] {
            // The view is refreshed on each look because the row disappears only when the grid is
            // drawn from the sessions as they were read again.
            view->refresh();
            return rowOf(view->grid(), 0, secondSession) < 0;
        },
        60000));
    // FRED's first session has to remain, which shows that the abort went by session number and
    // not by user.
    EXPECT_GE(rowOf(view->grid(), 0, fredSession), 0);
}

TEST_F(ServerViews, SeveralSelectedSessionsAreAbortedOncePerSession)
{
    open();
    auto *view = openView<SessionsObjectView>("Sessions");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] {
        view->refresh();
        return rowOf(view->grid(), 0, "9001") >= 0 && rowOf(view->grid(), 0, "9002") >= 0;
    }));
    view->grid()->selectRow(rowOf(view->grid(), 0, "9001"));
    // selectRow() would replace the selection, so the second row is added through the selection
    // model. The Rows flag extends the one index to the whole row.
    view->grid()->selectionModel()->select(view->grid()->model()->index(rowOf(view->grid(), 0, "9002"), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(view->queryButton()->text(), "Abort Queries");
    EXPECT_EQ(view->sessionButton()->text(), "Abort Sessions");
    // With two sessions chosen there is no single command to show, so the details box is empty.
    EXPECT_EQ(view->detailsBox()->toPlainText(), "");
    log.setMark();
    view->queryButton()->click();
    ASSERT_TRUE(waitFor([&] { return log.matching("ABORT=1").size() >= 2; }));
    // A third abort would have been logged by the time a later read is answered.
    ASSERT_TRUE(readsDone());
    // Each selected row covers many cells, yet a session must get one statement and not one for
    // each cell.
    EXPECT_EQ(log.matching("ABORT=1 where SESSION=9001").size(), 1);
    EXPECT_EQ(log.matching("ABORT=1 where SESSION=9002").size(), 1);
}

// One session and the cells its row should end with. The plain form checks one cell, the command;
// the extended form checks three: duration, work RAM and command.
struct LayoutCase
{
    bool extraInfo;
    const char *command;
    const char *workRam;
    const char *duration;
    QStringList tail;
};

// The grid's columns and cells for both forms of the sessions list, from
// session items made here (the server's answer replaces them later): the
// cut rules need commands that no session of the server has.
TEST_F(ServerViews, BothLayoutsCutTheLastCommandAndShowTheFiguresByTheirRules)
{
    open();
    const QString longCommand = "select " + QString(120, QLatin1Char('x'));
    // In the plain form the text up to " CURSOR FOR " and the closing " FOR READ ONLY" are cut,
    // but a " CURSOR FOR " at the very start cuts nothing. In the extended form the command stays
    // whole, a "(null)" duration becomes empty, and a work RAM of "(null)" or 1.5e-05 shows as 0.
    const LayoutCase cases[] = {
        {false, "DECLARE SQL_CUR1 CURSOR FOR select * from T FOR READ ONLY;", "", "", {"select * from T"}},
        {false, " CURSOR FOR select 1", "", "", {" CURSOR FOR select 1"}},
        {false, "select 2 FOR READ ONLY", "", "", {"select 2"}},
        {true, "DECLARE SQL_CUR1 CURSOR FOR select * from T FOR READ ONLY;", "(null)", "(null)",
         {"", "0", "DECLARE SQL_CUR1 CURSOR FOR select * from T FOR READ ONLY;"}},
        {true, "select 3", "1.5e-05", "00:00:02", {"00:00:02", "0", "select 3"}},
        {true, "select 4", "2048", "00:01:00", {"00:01:00", "2048", "select 4"}},
    };
    for (const LayoutCase &c : cases) {
        Sessions sessions(root());
        // The property decides between the two layouts, so it is set before the view that reads it
        // is built.
        sessions.setProperty("extrainfo", c.extraInfo ? "true" : "false", false);
        DataItem row;
        // The values go by position. The plain form has eight, one for each column. The extended
        // form has eleven for ten columns: the status text follows the number "1", and duration
        // and work RAM come just before the command.
        QList<QVariant> values = {"77", "EVE", "2024-01-01 09:00:00", "1"};
        if (c.extraInfo)
            values << "Running" << "host" << "10.0.0.9" << "4000" << c.duration << c.workRam << c.command;
        else
            values << "host" << "10.0.0.9" << "4000" << c.command;
        row.setValues(values);
        sessions.appendChild(new Session(77, &row, root()));
        // The view is declared after the list it shows, so it is destroyed first, while the list
        // still exists. It fills its grid as it is built, and the checks follow without a wait.
        SessionsObjectView view(&sessions);
        ASSERT_EQ(view.grid()->rowCount(), 1);
        EXPECT_EQ(view.grid()->columnCount(), c.extraInfo ? 10 : 8) << c.command;
        QStringList tail;
        // Compares the rightmost cells: with ten columns and three expected texts, these are
        // columns 7, 8 and 9; with eight columns and one text, column 7.
        for (int column = view.grid()->columnCount() - int(c.tail.size()); column < view.grid()->columnCount(); ++column)
            tail << view.grid()->item(0, column)->text();
        EXPECT_EQ(tail, c.tail) << c.command;
    }

    // A long command is cut in the grid and shown whole when its row is chosen.
    Sessions sessions(root());
    sessions.setProperty("extrainfo", "false", false);
    DataItem row;
    row.setValues({"78", "EVE", "2024-01-01 09:00:00", "1", "host", "10.0.0.9", "4000", longCommand});
    sessions.appendChild(new Session(78, &row, root()));
    SessionsObjectView view(&sessions);
    // The command has 127 characters, 7 for "select " and 120 for the x's. The grid keeps the
    // first 100, while the details box shows them all.
    EXPECT_EQ(view.grid()->item(0, 7)->text(), longCommand.left(100));
    view.grid()->selectRow(0);
    EXPECT_EQ(view.detailsBox()->toPlainText(), longCommand);
}

// Session numbers and ports sort as numbers, so that a list of 2, 9, 10
// and 14 keeps that order and a refresh moves no row under the pointer.
TEST_F(ServerViews, TheSessionsListSortsItsNumbersAsNumbers)
{
    open();
    Sessions sessions(root());
    sessions.setProperty("extrainfo", "false", false);
    // The numbers go in unsorted, and each port is a thousand times its session number, so both
    // columns must end up in the same order.
    for (int number : {10, 14, 2, 9}) {
        DataItem row;
        row.setValues({QString::number(number), "EVE", "2024-01-01 09:00:00", "1", "host", "10.0.0.9",
                       QString::number(number * 1000), "select 1"});
        sessions.appendChild(new Session(number, &row, root()));
    }
    SessionsObjectView view(&sessions);
    const auto column = [&](int index) {
        QStringList texts;
        for (int row = 0; row < view.grid()->rowCount(); ++row)
            texts << view.grid()->item(row, index)->text();
        return texts;
    };
    // Sorted as text, the order would be 10, 14, 2, 9.
    view.grid()->sortItems(0);
    EXPECT_EQ(column(0), QStringList({"2", "9", "10", "14"}));
    view.grid()->sortItems(6);
    EXPECT_EQ(column(6), QStringList({"2000", "9000", "10000", "14000"}));
    // Chosen by number, the same session stays chosen across a refresh.
    view.grid()->sortItems(0);
    // After the sort, row 1 is session 9.
    view.grid()->selectRow(1);
    view.refresh();
    // As many selected cells as there are columns means that exactly one row is selected; the next
    // check tells that it is still session 9.
    ASSERT_EQ(view.grid()->selectedItems().size(), view.grid()->columnCount());
    EXPECT_EQ(view.grid()->item(view.grid()->selectedItems().first()->row(), 0)->text(), "9");
}

// On a server older than 7.9.2 a user other than sys gets the plain list:
// eight columns, the status as the command running.
TEST_F(ServerViews, AnOlderServerShowsAnotherUserThePlainSessionsList)
{
    open({}, "FRED", "fred");
    // The plain list depends on this as well as on the user, so it is checked first: on a newer
    // server the test would fail here and not at the headers.
    EXPECT_FALSE(root()->serverAtLeast792());
    auto *view = openView<SessionsObjectView>("Sessions");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(headers(view->grid()), QStringList({"Session", "User", "Connect Time", "Status", "Client",
                                                  "Net Address", "Port", "Last Command"}));
    ASSERT_TRUE(waitFor([&] {
        view->refresh();
        return rowOf(view->grid(), 0, "9001") >= 0;
    }));
    const int row = rowOf(view->grid(), 0, "9001");
    QStringList cells;
    // Starts at column 1, since the row was found by the number in column 0.
    for (int column = 1; column < view->grid()->columnCount(); ++column)
        cells << view->grid()->item(row, column)->text();
    EXPECT_EQ(cells, QStringList({"DAVE", "2024-01-01 08:00:00", "Queued", "batchhost", "10.0.0.7", "40001",
                                  "select count(*) from STOCK.ORDERS"}));
    view->grid()->selectRow(row);
    EXPECT_EQ(view->detailsBox()->toPlainText(), "select count(*) from STOCK.ORDERS");
    EXPECT_TRUE(view->queryButton()->isEnabled());
}

TEST_F(ServerViews, TheSessionInspectorShowsOneSessionsDetails)
{
    open();
    // The path names the session by its title in the tree, which is made of the user and the
    // session number.
    auto *view = openView<SessionObjectView>("Sessions/DAVE (session 9001)");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->field("Session Id:")->text(), "9001");
    EXPECT_EQ(view->field("User:")->text(), "DAVE");
    EXPECT_EQ(view->field("Client:")->text(), "batchhost");
    EXPECT_EQ(view->field("IP Address:")->text(), "10.0.0.7");
    EXPECT_EQ(view->field("Port:")->text(), "40001");
    EXPECT_EQ(view->commandBox()->toPlainText(), "select count(*) from STOCK.ORDERS");
    // Every field shows its whole value, the connect time's first digit
    // included: with the cursor at the end the text still starts at the
    // field's left, not scrolled out of it.
    QApplication::processEvents();
    for (const char *label : {"Session Id:", "User:", "ConnectTime:", "Status:", "Client:", "IP Address:", "Port:"}) {
        QLineEdit *field = view->field(label);
        ASSERT_FALSE(field->text().isEmpty()) << label;
        // With the cursor at the end, a field that is too narrow scrolls its text to the left. The
        // position under the left edge is then no longer 0, and this is what the next check looks
        // for.
        field->end(false);
        EXPECT_EQ(field->cursorPositionAt(QPoint(1, field->height() / 2)), 0)
            << label << " " << field->text().toStdString() << " in " << field->width();
        field->home(false);
    }
    // A full date and time such as "2024-01-01 08:00:00" has 19 characters.
    EXPECT_EQ(view->field("ConnectTime:")->text().size(), 19) << view->field("ConnectTime:")->text().toStdString();
    // The reads that opening the folder sent end before the mark, however
    // slowly the machine runs them.
    settle();
    ASSERT_TRUE(readsDone());
    log.setMark();
    view->refresh();
    // Whatever the refresh asked of the server has been answered, and so
    // logged, once a later read has.
    ASSERT_TRUE(readsDone());
    // Refreshing this inspector redraws it from the session item it has and must not read the
    // sessions table again.
    EXPECT_EQ(log.matching("OXA_CURSESSIONS").size(), 0) << log.since().join("\n").toStdString();
}

// A plugin's state as it is stored, as text, and the word the inspector shows for it.
struct PluginCase
{
    const char *state;
    const char *shown;
};

TEST_F(ServerViews, APluginShowsItsStateAndItsLoadedModule)
{
    open();
    auto *geo = openView<PluginObjectView>("Plugins/GEO");
    ASSERT_NE(geo, nullptr);
    // The version comes with the answer about the loaded module, so waiting for it also covers the
    // other fields filled from that answer.
    ASSERT_TRUE(waitFor([&] { return geo->field("Version:")->text() == "1.4.2"; }));
    EXPECT_EQ(geo->field("Name:")->text(), "GEO");
    EXPECT_EQ(geo->field("State:")->text(), "Inactive");
    EXPECT_EQ(geo->field("Author:")->text(), "Mapping team");
    EXPECT_EQ(geo->field("Organisation:")->text(), "Test Systems");
    EXPECT_EQ(geo->field("Description:")->text(), "Distances and areas on the globe");
    EXPECT_EQ(geo->field("Contacts:")->text(), "geo@example.org");
    EXPECT_EQ(geo->field("API Version:")->text(), "3");
    EXPECT_EQ(geo->field("Locks:")->text(), "1");
    // The mark is still the one from SetUp(), so this counts every such read since the test began:
    // opening the inspector asks for the module once.
    EXPECT_EQ(log.matching("SYS.OXA_LOADED_MODULES where NAME='GEO'").size(), 1);

    auto *text = openView<PluginObjectView>("Plugins/TEXTSEARCH");
    ASSERT_NE(text, nullptr);
    // For a plugin that is not loaded, no field can show that the answer has come. The end of the
    // wait cursor is the sign instead.
    EXPECT_TRUE(waitFor([&] { return text->cursor().shape() != Qt::WaitCursor; }));
    EXPECT_EQ(text->field("State:")->text(), "Unknown");
    // Not loaded: only the plugin's own file name.
    EXPECT_EQ(text->field("Filename:")->text(), "libqvtext.so");
    EXPECT_EQ(text->field("Version:")->text(), "");

    // The states 1 to 4 have names. Anything else shows as "Unknown": a number outside that range,
    // an empty state or one that is no number.
    const PluginCase cases[] = {{"1", "Inactive"}, {"2", "Safe"},    {"3", "Active"}, {"4", "Being Dropped"},
                                {"0", "Unknown"},  {"", "Unknown"},  {"5", "Unknown"}, {"x", "Unknown"}};
    DataItem *plugin = text->displayedItem();
    for (const PluginCase &c : cases) {
        // The state is changed on the item in memory and not on the server. The refresh shows it
        // before it returns, so the check needs no wait.
        plugin->setProperty("state", c.state, false);
        text->refresh();
        EXPECT_EQ(text->field("State:")->text(), c.shown) << c.state;
    }
    // The refreshes above may have started reads. They end before the log is marked for the next
    // step.
    EXPECT_TRUE(waitFor([&] { return text->cursor().shape() != Qt::WaitCursor; }));

    // The privileges are read when their tab is shown.
    log.setMark();
    show(text, "Privileges");
    EXPECT_TRUE(waitFor([&] { return log.matching("OXA_PRIVS").size() >= 1; }));
}

TEST_F(ServerViews, TheQueuesListCountsJobsShowsStatesAndFollowsTheServer)
{
    open([](Configuration *settings) { settings->setBool("options/generaloptions/metadataupdate@content", true); });
    auto *view = openView<QueuesObjectView>("Queues");
    ASSERT_NE(view, nullptr);
    auto *info = static_cast<QueuesInfo *>(view->infoItem());
    // The rows can be there before their paused states, which are read separately, so the poll
    // waits for both.
    ASSERT_TRUE(waitFor([&] { return gridRows(view).size() == 3 && info->pendingPausedReads() == 0; }));
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(gridHeaders(view), QStringList({"ID", "NAME", "JOBS", "PAUSED"}));
    // The cells are id, name, number of jobs and state: "3|interactive|0|paused" is a paused queue
    // with no jobs.
    EXPECT_EQ(gridRows(view), QStringList({"1|default|1|running", "2|batch|2|running", "3|interactive|0|paused"}));

    // A new queue, its paused state and a renamed queue all have to arrive with a single refresh.
    // The renamed one keeps its id 2, its place and its two jobs.
    runElsewhere("create queue \"nightly\"");
    runElsewhere("alter queue \"nightly\" set state to paused");
    runElsewhere("update SYS.OXA_QUEUES set NAME='bulk' where NAME='batch'");
    view->refresh();
    ASSERT_TRUE(waitFor([&] { return gridRows(view).size() == 4 && info->pendingPausedReads() == 0; }));
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(gridRows(view), QStringList({"1|default|1|running", "2|bulk|2|running", "3|interactive|0|paused",
                                           "4|nightly|0|paused"}));

    // Undoing the changes is a test as well: the dropped queue must leave the grid and the old
    // name must return, which gives the same three rows as at the start.
    runElsewhere("delete from SYS.OXA_QUEUES where NAME='nightly'");
    runElsewhere("update SYS.OXA_QUEUES set NAME='batch' where NAME='bulk'");
    view->refresh();
    ASSERT_TRUE(waitFor([&] { return gridRows(view).size() == 3 && info->pendingPausedReads() == 0; }));
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(gridRows(view), QStringList({"1|default|1|running", "2|batch|2|running", "3|interactive|0|paused"}));
}

TEST_F(ServerViews, ConnectorAndScriptEnvironmentListsFollowTheServer)
{
    open([](Configuration *settings) { settings->setBool("options/generaloptions/metadataupdate@content", true); });
    auto *connectors = openView<ConnectorsObjectView>("Connectors");
    ASSERT_NE(connectors, nullptr);
    ASSERT_TRUE(waitFor([&] { return !gridRows(connectors).isEmpty(); }));
    const QStringList before = gridRows(connectors);
    // Only the id and the name are fixed here; the cells after them are left open.
    EXPECT_TRUE(before.first().startsWith("1|FILES|")) << before.join("\n").toStdString();
    EXPECT_EQ(gridHeaders(connectors).first(), "ID");

    runElsewhere("update SYS.OXA_EXTERNAL_CONNECTOR set NAME='DISKFILES' where NAME='FILES'");
    connectors->refresh();
    EXPECT_TRUE(waitFor([&] { return gridRows(connectors).first().startsWith("1|DISKFILES|"); }));
    // Gives the connector its old name back on the suite's server, since this test looks for FILES
    // in the first row.
    runElsewhere("update SYS.OXA_EXTERNAL_CONNECTOR set NAME='FILES' where NAME='DISKFILES'");

    auto *environments = openView<ScriptEnvsObjectView>("ScriptEnvs");
    ASSERT_NE(environments, nullptr);
    ASSERT_TRUE(waitFor([&] { return !gridRows(environments).isEmpty(); }));
    // Kept as the reference for the two steps below: one row more after the insert, and exactly
    // these rows again after the delete.
    const QStringList rows = gridRows(environments);
    EXPECT_TRUE(rows.first().startsWith("1|PYTHON|")) << rows.join("\n").toStdString();
    // A new environment comes last, by its id; a dropped one leaves.
    runElsewhere("insert into SYS.OXA_SCRIPT_ENVIRONMENT values (7, 'LUA', '/usr/bin/lua', 'csv', 'csv', 1, 1, "
                 "1048576, '', '', 0)");
    environments->refresh();
    ASSERT_TRUE(waitFor([&] { return gridRows(environments).size() == rows.size() + 1; }));
    EXPECT_TRUE(gridRows(environments).last().startsWith("7|LUA|"));
    runElsewhere("delete from SYS.OXA_SCRIPT_ENVIRONMENT where ID=7");
    environments->refresh();
    EXPECT_TRUE(waitFor([&] { return gridRows(environments) == rows; }));
}

TEST_F(ServerViews, TheSystemInspectorShowsTheDiskAndSetsTheDefaultSlabs)
{
    open();
    // The empty path stands for the system itself and not for an item below it.
    auto *view = openView<SystemObjectView>("");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tabText(0), "Disk Info");
    EXPECT_EQ(view->tabText(1), "Privileges");
    EXPECT_EQ(view->diskInfo()->tabText(0), "Disk Distribution");
    EXPECT_EQ(view->diskInfo()->tabText(1), "Slab Administration");
    // The field is tested for null before its text is read, because the poll may look before the
    // field exists.
    ASSERT_TRUE(waitFor([&] { return view->currentSlabsField() && view->currentSlabsField()->text() == "1, 2"; }));
    // More than one row means that there is at least one row of figures besides the closing
    // "Total".
    EXPECT_TRUE(waitFor([&] { return view->distributionTree()->topLevelItemCount() > 1; }));
    EXPECT_EQ(view->distributionTree()->topLevelItem(view->distributionTree()->topLevelItemCount() - 1)->text(0),
              "Total");
    // Every slab of the server, 1 and 2 among them.
    EXPECT_TRUE(waitFor([&] { return view->systemSlabsField()->text().startsWith("1, 2, "); }))
        << view->systemSlabsField()->text().toStdString();

    ModalAnswerer answerer;
    // Registered before the click, because the dialog runs while the click is being handled. Any
    // other dialog is left alone by this handler, and the count of dialogs below must be exactly
    // one.
    answerer.act([](QWidget *dialog) {
        auto *slabs = qobject_cast<SlabsDialog *>(dialog);
        if (!slabs)
            return;
        slabs->allButton()->setChecked(true);
        slabs->accept();
    });
    log.setMark();
    view->setSlabsButton()->click();
    ASSERT_EQ(answerer.seen().size(), 1);
    // The field must change from "1, 2" to "all slabs", which shows that the inspector follows the
    // new setting and does not merely send it.
    EXPECT_TRUE(waitFor([&] { return view->currentSlabsField()->text() == "all slabs"; }));
    EXPECT_EQ(log.matching("ALTER SYSTEM SET DEFAULT SLABS TO ALL").size(), 1);
    // The default slabs are a setting of the whole server, so they are put back to the 1, 2 this
    // test expects at its start.
    runElsewhere("ALTER SYSTEM SET DEFAULT SLABS TO 1, 2");
}

TEST_F(ServerViews, ASchemaInspectorTotalsItsTablesFragments)
{
    open();
    auto *view = openView<SchemaObjectView>("Schemas/SALES");
    ASSERT_NE(view, nullptr);
    // The expected totals come from the server's own tables, so the test does not depend on how
    // much data SALES holds. "union all" keeps two result rows even if both sums are equal; the
    // first is the number of rows, the second the number of blocks.
    const QStringList sums = firstValues(
        "select sum(NROWS) from SYS.OXA_FTABLE f, SYS.OXA_TABLE t, SYS.OXA_SCHEMA s where f.TABLE_ID=t.ID and "
        "t.SCHEMA_ID=s.ID and s.NAME='SALES' union all select sum(BLOCK_COUNT) from SYS.OXA_FTABLE f, SYS.OXA_TABLE "
        "t, SYS.OXA_SCHEMA s where f.TABLE_ID=t.ID and t.SCHEMA_ID=s.ID and s.NAME='SALES'");
    ASSERT_EQ(sums.size(), 2);
    QTreeWidget *tree = view->distributionTree();
    // Rows alone do not mean that the figures are final; the wait cursor must be gone as well
    // before the total is compared.
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() > 1 && view->cursor().shape() != Qt::WaitCursor; }));
    // The total is the last top row. The rows above it are grouped in two levels, "Mpid:" at the
    // top and "Slab:" below.
    QTreeWidgetItem *total = tree->topLevelItem(tree->topLevelItemCount() - 1);
    EXPECT_EQ(total->text(0), "Total");
    EXPECT_EQ(total->text(1), sums.at(0)) << treeTexts(tree).join("\n").toStdString();
    EXPECT_EQ(total->text(2), sums.at(1));
    EXPECT_TRUE(tree->topLevelItem(0)->text(0).startsWith("Mpid:"));
    EXPECT_TRUE(tree->topLevelItem(0)->child(0)->text(0).startsWith("Slab:"));
    EXPECT_TRUE(waitFor([&] { return view->currentSlabsField() && view->currentSlabsField()->text() == "1"; }))
        << (view->currentSlabsField() ? view->currentSlabsField()->text().toStdString() : "");

    // The mark is set just before the tab is shown, so the privileges read that is found must have
    // come after it and cannot be left over from opening the inspector.
    log.setMark();
    show(view, "Privileges");
    EXPECT_TRUE(waitFor([&] { return log.matching("OXA_PRIVS").size() >= 1; }));
}

} // namespace serverviews_e2e_detail
