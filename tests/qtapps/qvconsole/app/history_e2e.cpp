// The Query History dock of a connected main window against qvtestserver:
// the context menu for each kind of selection, aborting and discarding
// running statements, turning statements into a script and a script
// statement into an ad-hoc query, the floating views, and the script
// variables dock.
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "shell_fixture.h"

namespace {

// The server writes its statement log here, and abortLines() reads the same file back, so both
// must go through this one function.
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/history-statements.log");
}

// Polls done() every 5 ms while serving the window's events, so state changes that arrive as
// queued signals get through. The condition may be evaluated many times, and once more after the
// loop, so it must have no side effects.
bool waitFor(const std::function<bool()> &done)
{
    // A local server answers in milliseconds; the bound is for a hang only,
    // and stays below the time an aborted query would sleep.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) {
        QApplication::processEvents();
        // Outside an event loop, objects handed to deleteLater go only here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    // Asked again instead of returning false, so a condition that became true in the last round
    // still counts when the bound is reached.
    return done();
}

// One server and one statement log serve the whole suite, while the window and its connection are
// made afresh for each test. Counts taken from the log must therefore be compared with a count
// taken earlier in the same test.
class History : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite()
    {
        QFile::remove(logPath());
        startServer({"--log-statements", logPath().toStdString()});
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        window = shelltest::makeWindow();
        window->show();
        database = QvApplication::current()->addDatabase();
        ASSERT_TRUE(SQL_SUCCEEDED(database->connectToDSN(dataSource(), QStringLiteral("sys"), QStringLiteral("sys"))));
        // The history menu works on the window's current database, so the connection is handed to
        // the view only once it is open, and the next check makes sure that it became the current
        // one.
        window->databaseView()->addDatabase(database);
        ASSERT_EQ(window->currentDatabase(), database);
    }

    // GoogleTest runs this after a failed SetUp too, so it must cope with a database that was
    // never set. The order matters: abort the statements, disconnect, then delete the window.
    void TearDown() override
    {
        // A sleeping query would hold the connection's end for its full time.
        for (DataItem *item : QvApplication::current()->adHocQueriesItem()->childList()) {
            if (auto *statement = qobject_cast<SQLStatement *>(item))
                statement->abort();
        }
        // As the window's disconnect does before the connection goes.
        if (database)
            database->disconnect();
        delete window;
        window = nullptr;
        // Settings changed by one test, such as the flag that shows the variables dock by itself,
        // must not be left in the file for the next test, which expects the defaults.
        QFile::remove(shelltest::settingsFile());
    }

    // Executes sql on a new statement and, when a state is given, waits for it. The default of -1
    // returns at once. The state is compared for equality between polls, so wait only for one that
    // lasts: Complete, Errored, or Executing with a query that sleeps. The statement is returned
    // even when the wait fails.
    SQLStatement *run(const QString &sql, int waitForState = -1)
    {
        SQLStatement *statement = database->newStatement();
        statement->setSQL(sql);
        statement->execute();
        if (waitForState >= 0) {
            EXPECT_TRUE(waitFor([&] { return statement->state() == waitForState; })) << sql.toStdString();
        }
        return statement;
    }

    // Selects exactly these entries of the history tree.
    void select(const QList<DataItem *> &items)
    {
        DataItemTree *tree = window->historyTree();
        tree->clearSelection();
        // A named std::function, because the lambda calls itself for the children and an auto
        // variable could not be used inside its own initializer.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
                const QModelIndex index = tree->model()->index(r, 0, parent);
                // An entry's children are built when it is opened.
                tree->expand(index);
                // The Select flag adds to what is selected already. The entries end up selected in
                // tree order, whatever the order of items.
                if (items.contains(tree->dataItemFor(index)))
                    tree->selectionModel()->select(index, QItemSelectionModel::Select);
                walk(index);
            }
        };
        walk(QModelIndex());
        // Fails when an entry is not in the tree or is listed twice. The assertion leaves only
        // this function; a caller such as menuFor() carries on.
        ASSERT_EQ(tree->selectedDataItems().size(), items.size());
    }

    // The context menu for the selection, "-" for a separator, empty when
    // none opens. With choose, that entry is triggered.
    QStringList menuFor(const QList<DataItem *> &items, const QString &choose = QString())
    {
        select(items);
        QStringList shown;
        bool opened = false;
        // Queued before the menu is asked for, because an open menu can run an event loop of its
        // own and hold up the call below. The timer then fires inside that loop, reads the entries
        // and closes the menu.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            opened = true;
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (action->text() == choose)
                    chosen = action;
            }
            // The menu is closed before the entry is triggered, so the action runs without a popup
            // in the way. When no entry reads like choose, nothing is triggered and no failure is
            // reported here; the caller's own checks have to show it.
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        window->historyTreeContextMenuFired(nullptr, nullptr, nullptr);
        // When no menu opened, the timer is still pending. It has to fire here, while the local
        // variables it captured by reference still exist.
        QApplication::processEvents();
        return opened ? shown : QStringList();
    }

    static QStringList abortLines() { return shelltest::abortLines(logPath()); }

    // A sleeping query whose abort is wanted, longer than any wait of the
    // test: the server aborts only what it is already running, so wait
    // until it runs there.
    SQLStatement *runSleeping()
    {
        SQLStatement *statement = run(QStringLiteral("select qv_sleep(120000)"), SQLStatement::Executing);
        // This function returns a value, so the fatal ASSERT macros cannot be used in it. The
        // check is repeated as a condition to keep at(0) off an empty list.
        EXPECT_FALSE(database->connectionExecutors().isEmpty());
        if (!database->connectionExecutors().isEmpty()) {
            EXPECT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
        }
        return statement;
    }

    MainWindow *window = nullptr;
    Database *database = nullptr;
};

const QString toScript = QStringLiteral("Selected Queries To Script (in order executed)");

TEST_F(History, ContextMenuForEachKindOfSelection)
{
    // One statement for each state the menu tells apart. The sleeping query keeps the queue busy,
    // so "select 3" stays Pending behind it, and the last statement is never executed. The sleep
    // of 20 seconds has to outlast all the menus opened below.
    SQLStatement *finished = run(QStringLiteral("select 2"), SQLStatement::Complete);
    SQLStatement *failed = run(QStringLiteral("selec 1"), SQLStatement::Errored);
    SQLStatement *running = run(QStringLiteral("select qv_sleep(20000)"), SQLStatement::Executing);
    SQLStatement *pending = run(QStringLiteral("select 3"), SQLStatement::Pending);
    SQLStatement *fresh = database->newStatement();

    auto *script = new SQLScript;
    QvApplication::current()->addScriptHistoryItem(script);
    ScriptRun *scriptRun = script->newRun();
    ScriptResults *node = script->addResults(createQvResults(QV_RESULTS_STATEMENT), false);
    script->endRun();
    DataItem *adHocRoot = QvApplication::current()->adHocQueriesItem();
    // Read after the script was added to the history, since its parent there is the root entry
    // wanted here.
    DataItem *scriptRoot = script->parent(0);

    const QString open = QStringLiteral("Open '%1' In New Window");
    const struct {
        const char *what;
        QList<DataItem *> selection;
        QStringList menu;
    } cases[] = {
        {"running", {running},
         {open.arg(running->property("queryname")), "-", "Abort Query", "Discard Query and Results", "-", toScript}},
        {"pending", {pending},
         {open.arg(pending->property("queryname")), "-", "Abort Query", "Discard Query and Results", "-", toScript}},
        {"new", {fresh}, {open.arg(fresh->property("queryname")), "Abort Query", "Discard Query and Results", "-", toScript}},
        {"finished", {finished},
         {open.arg(finished->property("queryname")), "Discard Query and Results", "-", "Discard Results", "-", toScript}},
        {"script results", {node}, {"Open '' In New Window", "Make as an Ad-hoc Query", "-", "Discard Results"}},
        {"script", {script}, {"Discard Results"}},
        {"run", {scriptRun}, {"Discard Results"}},
        {"script root", {scriptRoot}, {"Discard All Script Runs and Results"}},
        {"ad-hoc root", {adHocRoot}, {"Abort all running queries"}},
        {"several, one unfinished", {finished, running}, {"Abort selected queries", "Discard Query and Results", "-", toScript}},
        {"several finished", {finished, failed}, {"Discard Query and Results", "Discard Results", "-", toScript}},
        {"finished and script nodes", {failed, node, scriptRun}, {"Discard Results"}},
        {"a root and more", {adHocRoot, finished}, {}},
        {"nothing", {}, {"Abort selected queries", "Discard Query and Results", "-", "Discard Results"}},
    };
    // No entry is chosen, so the menus change nothing and the cases can share the same statements.
    // A mismatch is reported with the case's label and the rest still run.
    for (const auto &c : cases)
        EXPECT_EQ(menuFor(c.selection), c.menu) << c.what;
}

TEST_F(History, SelectingAStatementShowsItsTabOnce)
{
    SQLStatement *statement = run(QStringLiteral("select 6"), SQLStatement::Complete);
    QTabWidget *tabs = window->databaseView()->sqlTabWidget();
    // Taken after the statement has run but before it is selected, so the difference is what
    // selecting adds.
    const int before = tabs->count();
    select({statement});
    auto *view = qobject_cast<SQLView *>(tabs->currentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->statement(), statement);
    EXPECT_EQ(tabs->count(), before + 1);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), statement->property("queryname"));

    // Elsewhere and back: the same tab comes to the front. A root entry
    // opens nothing.
    window->databaseView()->addSqlScriptView(nullptr);
    select({QvApplication::current()->adHocQueriesItem()});
    EXPECT_NE(tabs->currentWidget(), view);
    select({statement});
    EXPECT_EQ(tabs->currentWidget(), view);
    // One tab for the statement and one for the script view added in between; a second tab for the
    // statement would make it three more.
    EXPECT_EQ(tabs->count(), before + 2);
}

TEST_F(History, AbortSendsTheAbortOnTheSharedConnection)
{
    SQLStatement *running = runSleeping();
    const int before = int(abortLines().size());
    // A single selected query's abort entry reads "Abort Query".
    menuFor({running}, QStringLiteral("Abort Query"));
    // The server stops the statement long before its time is up.
    ASSERT_TRUE(waitFor([&] { return running->state() == SQLStatement::Errored; }));
    const QStringList lines = abortLines();
    // Exactly one abort was sent. Being fatal, the check also keeps last() off an empty list.
    ASSERT_EQ(lines.size(), before + 1);
    // A log line starts with the number of the session that sent it. If the shared connection is
    // session 7, the line must start with "7: " and must not end with "SESSION=7", since the
    // session to abort is the query's own.
    const QString shared = QString::number(database->executor()->session()) + QStringLiteral(": ");
    EXPECT_TRUE(lines.last().startsWith(shared)) << lines.last().toStdString();
    EXPECT_FALSE(lines.last().endsWith(QLatin1String("SESSION=") + QString::number(database->executor()->session())));
}

TEST_F(History, DiscardingAnExecutingStatementLeavesItsDeletionToTheQueueThread)
{
    // The QPointer turns null when the statement is deleted, which is how the end of this test
    // sees the deletion without touching freed memory.
    QPointer<SQLStatement> running = runSleeping();
    DataItem *adHoc = QvApplication::current()->adHocQueriesItem();
    menuFor({running.data()}, QStringLiteral("Discard Query and Results"));
    EXPECT_FALSE(adHoc->childList().contains(running.data()));
    // Aborted, out of the history, and deleted once its queue thread is
    // done with it; the address sanitizer watches the hand-over.
    ASSERT_TRUE(waitFor([&] { return running.isNull(); }));
}

TEST_F(History, SelectedQueriesBecomeAScriptInExecutionOrder)
{
    SQLStatement *first = run(QStringLiteral("  select 1  \n"), SQLStatement::Complete);
    SQLStatement *second = run(QStringLiteral("select 2;"), SQLStatement::Complete);
    SQLStatement *third = run(QStringLiteral("select 3\n;\n"), SQLStatement::Complete);
    // Never executed, so it has no place in the execution order; the script expected below puts it
    // first.
    SQLStatement *never = database->newStatement();
    never->setSQL(QStringLiteral("select 0"));
    menuFor({third, never, second, first}, toScript);
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    // Each text is trimmed and ends with one semicolon: "  select 1  \n" becomes "select 1;",
    // "select 2;" stays as it is, and "select 3\n;\n" loses only its last line break.
    EXPECT_EQ(view->findChild<QPlainTextEdit *>()->toPlainText(),
              QStringLiteral("select 0;\nselect 1;\nselect 2;\nselect 3\n;"));
}

TEST_F(History, AScriptStatementBecomesAnUnrunAdHocQueryWithItsTextMasked)
{
    auto *script = new SQLScript;
    QvApplication::current()->addScriptHistoryItem(script);
    ScriptResults *node = script->addResults(createQvResults(QV_RESULTS_STATEMENT), true);
    node->setStatementText(u"connect to dsn prod user fred password S3cret");
    script->endRun();
    const int queries = QvApplication::current()->adHocQueriesItem()->childCount();
    menuFor({node}, QStringLiteral("Make as an Ad-hoc Query"));
    DataItem *adHoc = QvApplication::current()->adHocQueriesItem();
    ASSERT_EQ(adHoc->childCount(), queries + 1);
    // The new query is the first child, ahead of the queries that were there before.
    auto *statement = qobject_cast<SQLStatement *>(adHoc->child(0));
    ASSERT_NE(statement, nullptr);
    // The word "dsn" is dropped as well as the password being masked, so the text is the rewritten
    // form of the statement and not a copy with stars in it.
    EXPECT_EQ(statement->sql(), QStringLiteral("connect to prod user fred password ********"));
    EXPECT_EQ(statement->state(), SQLStatement::New);
    auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->statement(), statement);
}

TEST_F(History, AClosedFloatingStatementWindowGoesAndTheStatementStays)
{
    SQLStatement *statement = run(QStringLiteral("select 5"), SQLStatement::Complete);
    const QString name = statement->property("queryname");
    menuFor({statement}, QStringLiteral("Open '") + name + QStringLiteral("' In New Window"));
    QList<QDockWidget *> docks = window->findChildren<QDockWidget *>(QStringLiteral("sqlviewdoc"));
    ASSERT_EQ(docks.size(), 1);
    QPointer<QDockWidget> dock = docks.first();
    EXPECT_TRUE(dock->isFloating());
    EXPECT_EQ(dock->windowTitle(), name);
    QPointer<QWidget> view = dock->widget();
    ASSERT_TRUE(qobject_cast<SQLView *>(view.data()));

    dock->close();
    // Both pointers turn null only because waitFor() also delivers deferred deletions, which
    // processEvents() alone would leave waiting here.
    ASSERT_TRUE(waitFor([&] { return dock.isNull() && view.isNull(); }));
    EXPECT_TRUE(QvApplication::current()->adHocQueriesItem()->childList().contains(statement));
    // It opens again, in a new window.
    menuFor({statement}, QStringLiteral("Open '") + name + QStringLiteral("' In New Window"));
    // A count of one also shows that the first window is no longer among the main window's
    // children.
    EXPECT_EQ(window->findChildren<QDockWidget *>(QStringLiteral("sqlviewdoc")).size(), 1);
}

TEST_F(History, ScriptResultsOpenInAFloatingScriptWindow)
{
    auto *script = new SQLScript;
    QvApplication::current()->addScriptHistoryItem(script);
    ScriptResults *node = script->addResults(createQvResults(QV_RESULTS_STATEMENT), false);
    script->endRun();
    menuFor({node}, QStringLiteral("Open '' In New Window"));
    const QList<QDockWidget *> docks = window->findChildren<QDockWidget *>(QStringLiteral("scriptviewdoc"));
    ASSERT_EQ(docks.size(), 1);
    // The results have no name, hence the empty quotes in the menu entry; the window's title reads
    // "Results" instead.
    EXPECT_EQ(docks.first()->windowTitle(), QStringLiteral("Results"));
    auto *view = qobject_cast<SQLScriptView *>(docks.first()->widget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->boundResults(), node);
    EXPECT_EQ(view->script(), script);
}

TEST_F(History, VariablesDockShowsAndHidesOnlyByItsSettings)
{
    QDockWidget *dock = window->scriptVariablesDock();
    Configuration *settings = QvApplication::current()->configuration();
    // The view is returned even while the setting is off; only showing the dock depends on the
    // setting.
    EXPECT_EQ(window->autoShowScriptVariables(), window->scriptVariablesView());
    EXPECT_FALSE(dock->isVisible());
    // The first read stored the default.
    EXPECT_FALSE(settings->getBool("options/sqloptions/scripting/autoshowscriptvars", true));

    settings->setBool("options/sqloptions/scripting/autoshowscriptvars", true);
    window->autoShowScriptVariables();
    EXPECT_TRUE(dock->isVisible());
    window->hideScriptVariables();
    EXPECT_FALSE(dock->isVisible());
    // A dock the user closed opens again at the next change of values.
    window->autoShowScriptVariables();
    EXPECT_TRUE(dock->isVisible());
}

} // namespace
