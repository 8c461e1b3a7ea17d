// Tabs whose session is lost under them, in a connected main window
// against qvtestserver: a server restarted on the same port with the same
// data while script and query tabs hold sessions, and a second
// connection's session aborted from the object tree. Every Execute
// afterwards reaches the new server or ends with an error that says why;
// no tab reads as running when nothing runs.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>

#include <algorithm>

#include "qtapps/qvconsole/app/connected_window.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/popup_entries.h"

namespace {

using dbviewtest::waitFor;

const QString davePassword = QStringLiteral("dave-secret-1");

QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/lostlink-statements.log");
}

// More rows than the driver's first batch can hold (each row is wide), the
// later ones held back by the server for two minutes: a fetch that is
// still under way when the link goes.
const QString slowRows = QStringLiteral(
    "select n, cast('x' as char(8000)) w, qv_sleep(case when n > 20 then 120000 else 0 end) s "
    "from (select row_number() over () as n from SALES.ORDERS a, SALES.ORDERS b, SALES.ORDERS c) t");

class LostLinks : public shelltest::ConnectedWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        startCatalogueServer(logPath(), {"--user", "DAVE:" + davePassword.toStdString()});
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        log.path = logPath();
        log.setMark();
    }

    static bool idle(SQLScriptView *view)
    {
        return !view->isStatementInFlight() && view->runState() == SQLScriptView::RunState::Idle;
    }

    // Runs the text in the script tab as Execute does; true once the run
    // has ended, false when it still runs after a minute.
    bool runScript(SQLScriptView *view, const QString &text)
    {
        execute(view, text);
        return waitFor([view] { return idle(view); });
    }

    // The text of the script's newest statement node.
    static QString lastNode(SQLScriptView *view)
    {
        const QList<DataItem *> runs = view->script()->childList();
        if (runs.isEmpty() || runs.first()->childList().isEmpty())
            return QString();
        return runs.first()->childList().first()->text();
    }

    // Runs the text in the query tab as Execute does; the statement, once
    // the view shows its end (null when it made none).
    SQLStatement *runQuery(SQLView *view, const QString &text)
    {
        execute(view, text);
        QPointer<SQLStatement> statement = view->statement();
        if (!statement || statement->sql() != text)
            return nullptr;
        waitFor([&] { return !statement || ended(statement); });
        return statement;
    }

    static bool ended(SQLStatement *statement)
    {
        return statement->text().contains(QLatin1String("(Complete")) ||
               statement->text().contains(QLatin1String("(Errored"));
    }

    static QString firstState(SQLStatement *statement)
    {
        return statement && !statement->errors().isEmpty() ? statement->errors().first().sqlState : QString();
    }

    // Whether the server has logged a statement holding part since the mark.
    bool reached(const QString &part) const { return !log.matching(part).isEmpty(); }

    // The text of a log tab, "" while it has none.
    QString logText(const QString &name) const
    {
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; logs && i < logs->count(); ++i) {
            if (logs->tabText(i) == name)
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    static QStringList tabTitles(QTabWidget *widget)
    {
        QStringList titles;
        for (int i = 0; widget && i < widget->count(); ++i)
            titles << widget->tabText(i);
        return titles;
    }

    DatabaseView *view() const { return window->databaseView(); }

    // A second connection as DAVE beside SYS's, a query tab of DAVE's
    // running a statement that only an abort ends in time, and the
    // administrator aborting its session from SYS's tree as a user does:
    // Sessions, the session's entry, Abort Session. SYS's tree stays the
    // current one.
    void abortDavesQuery()
    {
        openWindow([](Configuration *configuration) {
            configuration->setBool("options/generaloptions/allowmanyservers", true);
        });
        log.setMark();
        sys = window->currentDatabase();
        window->openConnection(dataSource(), "DAVE", davePassword);
        dave = window->currentDatabase();
        ASSERT_NE(dave, sys);
        ASSERT_TRUE(waitFor([&] { return dave->metadata()->hooverCount() == 0; }));
        query = newTab<SQLView>(9);
        ASSERT_NE(query, nullptr);
        execute(query, "select qv_sleep(120000)");
        sleeper = query->statement();
        ASSERT_NE(sleeper, nullptr);
        ASSERT_TRUE(waitFor([&] { return sleeper->state() == SQLStatement::Executing && sleeper->session() >= 0; }));
        const int session = sleeper->session();
        ASSERT_TRUE(runsALongRequest(session));

        DataItemTree *tree = view()->objectTree(sys);
        view()->serverTabWidget()->setCurrentWidget(tree);
        window->action(6)->trigger();
        const QString path = QStringLiteral("Sessions/DAVE (session %1)").arg(session);
        QTreeWidgetItem *entry = treesteps::entryAt(tree, path);
        ASSERT_NE(entry, nullptr) << path.toStdString();
        tree->clearSelection();
        entry->setSelected(true);
        tree->setCurrentItem(entry, 0, QItemSelectionModel::Select);
        const QStringList menu = widgettest::popup(
            [&] {
                QWidget *viewport = tree->viewport();
                const QPoint at = tree->visualItemRect(entry).center();
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
                QApplication::sendEvent(viewport, &event);
            },
            "Abort Session");
        ASSERT_TRUE(menu.contains("Abort Session")) << menu.join(", ").toStdString();
    }

    const QString lost = "The connection to qvtest as DAVE was lost and has been made again.";
    Database *sys = nullptr;
    Database *dave = nullptr;
    SQLView *query = nullptr;
    QPointer<SQLStatement> sleeper;

    metatest::StatementLog log;
};

TEST_F(LostLinks, AScriptTabRunsAgainAfterTheServerRestarts)
{
    openWindow();
    auto *script = newTab<SQLScriptView>(10);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(runScript(script, "select count(*) from SALES.ARCHIVE where ID <> 2101"));
    EXPECT_TRUE(lastNode(script).startsWith("(Complete, 1 row buffered")) << lastNode(script).toStdString();

    ASSERT_TRUE(restartServer());
    log.setMark();
    // The old server closed the idle link as it ended: the next Execute
    // finds it closed, makes it again and reaches the new server.
    ASSERT_TRUE(runScript(script, "select count(*) from SALES.ARCHIVE where ID <> 2102"));
    EXPECT_TRUE(reached("ID <> 2102"));
    EXPECT_TRUE(lastNode(script).startsWith("(Complete, 1 row buffered")) << lastNode(script).toStdString();

    // So does a script tab opened after the restart.
    auto *fresh = newTab<SQLScriptView>(10);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(runScript(fresh, "select count(*) from SALES.ARCHIVE where ID <> 2104"));
    EXPECT_TRUE(reached("ID <> 2104"));
    EXPECT_TRUE(lastNode(fresh).startsWith("(Complete, 1 row buffered")) << lastNode(fresh).toStdString();
}

TEST_F(LostLinks, AScriptStatementCutOffByARestartLeavesItsTabReadyForTheNextExecute)
{
    openWindow();
    auto *script = newTab<SQLScriptView>(10);
    ASSERT_NE(script, nullptr);
    // Longer than the test waits: only the restart ends it in time.
    execute(script, "select qv_sleep(120000)");
    ASSERT_TRUE(runsALongRequestOf("SYS"));

    // The link breaks while the statement runs, and the server is away for
    // a moment: the statement ends with the lost link's error.
    ASSERT_TRUE(restartServer());
    log.setMark();
    ASSERT_TRUE(waitFor([script] { return idle(script); }));
    // The run ends there, whatever "On server error" says: the session it
    // ran in is gone.
    EXPECT_EQ(lastNode(script), "(Script aborted)");
    EXPECT_NE(script->allResultsTimeLabel()->text(), "still running");

    // The next Execute reaches the server that is back.
    ASSERT_TRUE(runScript(script, "select count(*) from SALES.ARCHIVE where ID <> 2203"));
    EXPECT_TRUE(lastNode(script).startsWith("(Complete, 1 row buffered")) << lastNode(script).toStdString();
    EXPECT_TRUE(reached("ID <> 2203"));
}

TEST_F(LostLinks, DisconnectingAfterARestartDoesNotReportTheGoneScriptSessionAsAFailure)
{
    openWindow();
    auto *script = newTab<SQLScriptView>(10);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(runScript(script, "select count(*) from SALES.ARCHIVE where ID <> 2301"));
    QvApplication *application = QvApplication::instance();
    const int id = window->currentDatabase()->scriptSessionId();
    ASSERT_NE(application->scriptSession(id), nullptr);

    ASSERT_TRUE(restartServer());
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    // The question, and no "Failed to disconnect script session" after it.
    ASSERT_EQ(answerer.seen().size(), 1) << answerer.seen().last().title.toStdString() << answerer.seen().last().text.toStdString();
    EXPECT_EQ(answerer.seen()[0].title, "Disconnect from server qvtest/SYS");
    EXPECT_EQ(application->scriptSession(id), nullptr);
    EXPECT_EQ(window->currentDatabase(), nullptr);
}

TEST_F(LostLinks, AQueryTabWhoseSessionAnAdministratorAbortedRunsAgain)
{
    ASSERT_NO_FATAL_FAILURE(abortDavesQuery());
    ASSERT_TRUE(waitFor([&] { return !sleeper || ended(sleeper); }));
    ASSERT_NE(sleeper, nullptr);
    EXPECT_EQ(sleeper->state(), SQLStatement::Errored);
    EXPECT_TRUE(firstState(sleeper).startsWith("08")) << firstState(sleeper).toStdString();
    // DAVE's lost link is no reason to name DAVE in the window's title
    // while SYS's tree is the current one.
    EXPECT_EQ(window->windowTitle().toStdString(), "Brenvik Console (connected to qvtest as SYS)");

    // The same tab runs its next statement on DAVE's connection, made
    // again, once DAVE's tree is the current one again.
    view()->serverTabWidget()->setCurrentWidget(view()->objectTree(dave));
    SQLStatement *next = runQuery(query, "select count(*) from SALES.ORDERS");
    ASSERT_NE(next, nullptr) << "Execute made no statement";
    EXPECT_EQ(next->state(), SQLStatement::Complete) << next->text().toStdString();
    EXPECT_EQ(next->connection(), dave);
    ASSERT_TRUE(waitFor([&] { return logText("General").contains(lost); })) << logText("General").toStdString();
    EXPECT_EQ(logText("General").count(lost), 1) << logText("General").toStdString();
    // The driver says only that the link closed: the log names no cause
    // the server did not give.
    EXPECT_FALSE(logText("General").contains("aborted")) << logText("General").toStdString();
}

// The user goes back to the tab straight after the abort and presses
// Execute before the console has made DAVE's connection again: at once,
// as the queue thread meets the broken link, or once the tab shows the
// error. The statement waits for the new connection and runs there, and
// the connection is made again once.
TEST_F(LostLinks, AnExecuteBeforeTheAbortedSessionIsMadeAgainRunsOnTheNewOne)
{
    struct Moment {
        const char *name;
        bool shown; // the tab shows the sleeper's error
        int marker;
    };
    for (const Moment &moment : {Moment{"as the link breaks", false, 2401}, Moment{"once the error shows", true, 2402}}) {
        SCOPED_TRACE(moment.name);
        ASSERT_NO_FATAL_FAILURE(abortDavesQuery());
        view()->serverTabWidget()->setCurrentWidget(view()->objectTree(dave));
        // No event is handled between the wait and Execute, so the window
        // has not yet looked at what the queue thread found.
        if (moment.shown)
            ASSERT_TRUE(waitFor([&] { return !sleeper || ended(sleeper); }));
        else
            ASSERT_TRUE(waitFor([&] { return !sleeper || sleeper->state() == SQLStatement::Errored; }));
        ASSERT_NE(sleeper, nullptr);
        ASSERT_FALSE(logText("General").contains(lost));

        const QString text = QStringLiteral("select count(*) + %1 from SALES.ORDERS").arg(moment.marker);
        execute(query, text);
        QPointer<SQLStatement> next = query->statement();
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(next->sql(), text);
        // Queued, and the user can take it back.
        EXPECT_TRUE(next->isRunning()) << next->text().toStdString();
        EXPECT_TRUE(window->action(18)->isEnabled());

        ASSERT_TRUE(waitFor([&] { return !next || ended(next); }))
            << (next ? next->text().toStdString() : "") << "\n" << logText("General").toStdString();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->state(), SQLStatement::Complete) << next->text().toStdString() << " " << firstState(next).toStdString();
        EXPECT_TRUE(reached(QString::number(moment.marker)));
        EXPECT_EQ(next->connection(), dave);
        EXPECT_FALSE(window->action(18)->isEnabled());
        ASSERT_TRUE(waitFor([&] { return logText("General").contains(lost); }));
        EXPECT_EQ(logText("General").count(lost), 1) << logText("General").toStdString();
        shelltest::closeWindow(window);
    }
}

// Right after the abort SYS's tree is still the current one, while the
// tab's Session box names DAVE's connection: Execute is not offered there,
// and nothing runs as SYS instead. Typing starts the tab's next query,
// which runs on DAVE's connection once DAVE's tree is current.
TEST_F(LostLinks, ATabOfAnotherConnectionThanTheCurrentTreeOffersNoExecute)
{
    ASSERT_NO_FATAL_FAILURE(abortDavesQuery());
    ASSERT_TRUE(waitFor([&] { return !sleeper || ended(sleeper); }));
    const QString text = QStringLiteral("select count(*) + 2501 from SALES.ORDERS");
    execute(query, text);
    QPointer<SQLStatement> next = query->statement();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state(), SQLStatement::New);
    EXPECT_EQ(tabs()->tabText(tabs()->indexOf(query)), next->property("queryname"));
    EXPECT_FALSE(window->action(11)->isEnabled());
    EXPECT_FALSE(window->action(18)->isEnabled());

    view()->serverTabWidget()->setCurrentWidget(view()->objectTree(dave));
    ASSERT_TRUE(window->action(11)->isEnabled());
    window->action(11)->trigger();
    ASSERT_EQ(query->statement(), next);
    ASSERT_TRUE(waitFor([&] { return !next || ended(next); }));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state(), SQLStatement::Complete) << next->text().toStdString();
    EXPECT_EQ(next->connection(), dave);
    EXPECT_TRUE(reached("2501"));
}

// A tab of DAVE's whose query ran, SYS's tree brought to the front, the
// user back on the tab: Execute is greyed, and a key press that still
// reaches the view changes nothing (no new query, no rename, no history
// entry) while the tab says why nothing ran.
TEST_F(LostLinks, ExecuteInATabWhoseTreeIsNotInFrontChangesNothing)
{
    openWindow([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/allowmanyservers", true);
    });
    sys = window->currentDatabase();
    window->openConnection(dataSource(), "DAVE", davePassword);
    dave = window->currentDatabase();
    ASSERT_NE(dave, sys);
    ASSERT_TRUE(waitFor([&] { return dave->metadata()->hooverCount() == 0; }));
    query = newTab<SQLView>(9);
    ASSERT_NE(query, nullptr);
    QPointer<SQLStatement> ran = runQuery(query, "select count(*) + 2701 from SALES.ORDERS");
    ASSERT_NE(ran, nullptr);
    ASSERT_EQ(ran->state(), SQLStatement::Complete);

    view()->serverTabWidget()->setCurrentWidget(view()->objectTree(sys));
    tabs()->setCurrentWidget(query);
    const QString title = tabs()->tabText(tabs()->indexOf(query));
    DataItem *history = QvApplication::instance()->adHocQueriesItem();
    const int entries = history->childCount();
    log.setMark();
    EXPECT_FALSE(window->action(11)->isEnabled());
    query->execute();
    EXPECT_EQ(query->statement(), ran.data());
    EXPECT_EQ(ran->state(), SQLStatement::Complete);
    EXPECT_EQ(tabs()->tabText(tabs()->indexOf(query)), title);
    EXPECT_EQ(history->childCount(), entries);
    EXPECT_TRUE(query->rowsText().startsWith("Not run: this tab runs on qvtest as DAVE"))
        << query->rowsText().toStdString();
    QApplication::processEvents();
    EXPECT_FALSE(reached("2701"));
}

// The server goes away for good while DAVE's query runs: the statement
// Executed meanwhile cannot run, and ends with an error that says why
// instead of waiting.
TEST_F(LostLinks, AStatementWaitingForAConnectionThatCannotBeMadeAgainEndsWithTheReason)
{
    openWindow([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/allowmanyservers", true);
    });
    auto *query = newTab<SQLView>(9);
    ASSERT_NE(query, nullptr);
    execute(query, "select qv_sleep(120000)");
    QPointer<SQLStatement> sleeper = query->statement();
    ASSERT_TRUE(runsALongRequestOf("SYS"));

    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Ok);
    stopServer();
    // Until the window shows the running statement's end the console has
    // not heard of the loss.
    ASSERT_TRUE(waitFor([&] { return !sleeper || ended(sleeper); }));
    // On a loaded machine the console may have tried the connection again
    // (the attempt's warning is modal) before the Execute.
    const bool triedBefore = !answerer.seen().isEmpty();
    execute(query, "select count(*) + 2601 from SALES.ORDERS");
    QPointer<SQLStatement> next = query->statement();
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(waitFor([&] { return !next || ended(next); }));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->state(), SQLStatement::Errored);
    // The reason is the connection that could not be made; a statement
    // Executed after the failed attempt meets its own failed connection.
    // A server that stops may first answer the query it interrupts ("Query
    // aborted", which says nothing of the link): the console then learns of
    // the loss only when the next statement meets the closed link.
    const QList<SQLExecutorError> reasons = next->errors();
    EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const SQLExecutorError &error) {
        if (triedBefore)
            return error.sqlState.startsWith("08");
        return (error.sqlState == "08001" && error.message.contains("unable to establish connection")) ||
               (error.sqlState == "08S01" && error.message.contains("Communication link failure"));
    })) << [&] {
        std::string all;
        for (const SQLExecutorError &error : reasons)
            all += error.sqlState.toStdString() + " " + error.message.toStdString() + "\n";
        return all;
    }();
    EXPECT_FALSE(window->action(18)->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !answerer.seen().isEmpty(); }));
    EXPECT_EQ(answerer.seen()[0].title, "Reconnect failed.");

    shelltest::closeWindow(window);
    startCatalogueServer(logPath(), {"--user", "DAVE:" + davePassword.toStdString()});
}

TEST_F(LostLinks, RowsFetchedBeforeTheLinkWasLostAreMarkedIncomplete)
{
    openWindow();
    auto *query = newTab<SQLView>(9);
    ASSERT_NE(query, nullptr);
    execute(query, slowRows);
    QPointer<SQLStatement> statement = query->statement();
    ASSERT_NE(statement, nullptr);
    ASSERT_TRUE(waitFor([&] { return statement && statement->results() && statement->results()->storedRowCount() > 0; }));
    ASSERT_TRUE(runsALongRequestOf("SYS"));

    ASSERT_TRUE(restartServer());
    ASSERT_TRUE(waitFor([&] { return !statement || ended(statement); }));
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->state(), SQLStatement::Errored);
    const int kept = statement->results()->storedRowCount();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 27);
    const QStringList titles = tabTitles(query->resultsTabs());
    EXPECT_TRUE(titles.contains(QStringLiteral("Results (%1 rows, incomplete)").arg(kept))) << titles.join(", ").toStdString();
}

} // namespace
