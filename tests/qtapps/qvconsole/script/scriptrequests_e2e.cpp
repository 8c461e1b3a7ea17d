// The script view's requests and dialogs in a connected main window against
// qvtestserver: include, prompt and shell commands, program runs stopping
// at lines, saving, the script-changed question, the variables dock, and
// the problem-query analyser with its aborts.
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/script/script_window.h"
#include "qtapps/qvconsole/settings/qvc_xmlpath.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlhighlighter.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/support/test_files.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "../sqlview/wait_for.h"

namespace scriptrequests_e2e_detail {

using qvctest::ModalAnswerer;
using sqlviewtest::waitFor;

// fred runs the long statements that the analyser finds and aborts; eve is the user who may not
// read the transactions table.
const QString fredPassword = QStringLiteral("Fr3d-secret");
const QString evePassword = QStringLiteral("Ev3-secret");

// The server is started with this path and the tests read the same file, which makes the log the
// evidence of what was really sent.
QString statementLogPath()
{
    return qvctest::testHome() + QStringLiteral("/scriptrequests-statements.log");
}

// The file is read afresh on each call, as the server goes on writing to it. A log that cannot be
// opened gives an empty list, and loggedCount then gives 0.
QStringList loggedStatements()
{
    QFile file(statementLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts the lines that contain the text, not its occurrences: a line holding it twice counts
// once.
int loggedCount(const QString &part)
{
    int n = 0;
    for (const QString &line : loggedStatements())
        n += line.contains(part) ? 1 : 0;
    return n;
}

// A session of another client, running one statement until it ends.
class BackgroundStatement
{
public:
    // The statement blocks its thread until it ends, so it gets one of its own and the window
    // stays responsive. Both strings are captured by value, since the caller may pass temporaries
    // that are gone before the thread reads them.
    BackgroundStatement(const QString &connection, const QString &sql)
    {
        thread = std::thread([this, connection, sql] {
            SQLHENV env = SQL_NULL_HENV;
            SQLHDBC dbc = SQL_NULL_HDBC;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
            // ODBC requires the version to be set on the environment before a connection handle is
            // allocated from it.
            SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
            SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
            // The pointer leads into the string's own buffer, so the string must outlive the call;
            // the captured copies do. The cast relies on SQLWCHAR being 16 bits wide, and drops
            // const only because the ODBC functions take non-const text.
            auto wide = [](const QString &text) { return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16())); };
            if (SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, wide(connection), SQL_NTS, nullptr, 0, nullptr,
                                                SQL_DRIVER_NOPROMPT))) {
                // Set before the statement is sent: a test that sees this flag knows the session
                // exists, but not yet that its statement is running.
                connected = true;
                SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
                // The server runs a query as its rows are fetched.
                if (SQL_SUCCEEDED(SQLExecDirectW(stmt, wide(sql), SQL_NTS))) {
                    // The rows do not matter; fetching until it fails or runs out of rows keeps
                    // the statement going to its end or its abort.
                    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                    }
                }
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                SQLDisconnect(dbc);
            }
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            // Set on every path, also when the connection failed, so a test should look at
            // connected first.
            finished = true;
        });
    }
    // Waits for the statement to end. A test that leaves without aborting a long sleep is held
    // here for the rest of it.
    ~BackgroundStatement() { thread.join(); }

    // Both flags are written by the statement's thread and read by the test's, hence atomic.
    std::atomic<bool> connected{false};
    std::atomic<bool> finished{false};

private:
    std::thread thread;
};

// The tests drive the window as a user does, through numbered actions: 11 executes, 15 debugs, 16
// steps, 18 stops, 27 saves under a name and 43 opens the analyser. They then wait with the event
// loop running and compare the history nodes, the log tab and the server's statement log. The
// statement log belongs to the suite, not to one test, so each test puts texts of its own into its
// statements.
class ScriptRequests : public scriptwindowtest::ScriptWindowTest
{
protected:
    // The log path goes to the server at its start. Denying eve a single table lets her connect
    // and run statements while the analyser's main query fails.
    static void SetUpTestSuite()
    {
        startCatalogueServer(statementLogPath(), {"--user", "fred:" + fredPassword.toStdString(), "--user",
                                                  "eve:" + evePassword.toStdString(), "--deny-read",
                                                  "eve:SYS.OXA_CURTRANS"});
    }

    // The folder carries the running test's name, so one test's script files cannot be mistaken
    // for another's. The window is opened last and with a changed configuration, which allows a
    // second connection beside the first.
    void SetUp() override
    {
        ServerTest::SetUp();
        folder = qvctest::testHome() + QStringLiteral("/scripts-") +
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(folder);
        openWindow([](Configuration *configuration) {
            configuration->setBool("options/generaloptions/allowmanyservers", true);
        });
    }

    // The base class goes first, so the folder is removed only after its teardown.
    void TearDown() override
    {
        ConnectedWindowTest::TearDown();
        QDir(folder).removeRecursively();
    }

    // The path returned is the full one, which is also the name under which scriptViewByName finds
    // the view later.
    QString writeFile(const QString &name, const QString &text) const
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    // The view of a script file, opened as File > Open does.
    SQLScriptView *openScript(const QString &path)
    {
        window->databaseView()->openFile(path);
        return window->scriptViewByName(path);
    }

    // All three conditions are needed. A view waiting for an include has no statement of its own
    // in flight, and neither has one held at a line, yet both runs are unfinished.
    static bool idle(SQLScriptView *view)
    {
        return !view->isStatementInFlight() && !view->waitsForInclude() && view->runState() == SQLScriptView::RunState::Idle;
    }

    // The actions work on the current tab, so the view is brought to the front first. The view has
    // to be busy by the time trigger() returns, or the first look at idle() would take the run for
    // finished. A run longer than the limit gives false.
    bool runAll(SQLScriptView *view, int ms = 60000)
    {
        tabs()->setCurrentWidget(view);
        window->action(11)->trigger();
        return waitFor([&] { return idle(view); }, ms);
    }

    // Log tabs are found by the script's name. A script without a tab gives an empty string, the
    // same as an empty log.
    QString logOf(const QString &name) const
    {
        QTabWidget *logs = window->logTabWidget();
        for (int i = 0; i < logs->count(); ++i) {
            if (logs->tabText(i) == name)
                return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
        }
        return QString();
    }

    // The history lists the newest run first. Before the first run there is none, and the result
    // is null.
    static DataItem *lastRun(SQLScriptView *view)
    {
        const QList<DataItem *> runs = view->script()->childList();
        return runs.isEmpty() ? nullptr : runs.first();
    }

    // Clearing the modified mark avoids the question about saving. The signal is the one the tab's
    // close button sends, so the view closes by the ordinary route and may live on until its run
    // has ended.
    void closeTab(SQLScriptView *view)
    {
        view->editor()->document()->setModified(false);
        emit tabs()->tabCloseRequested(tabs()->indexOf(view));
    }

    // A variable's value in the Script Variables dock, "<none>" without it.
    static QString variableValue(ScriptVariablesView *table, const QString &name)
    {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0)->text() == name)
                return table->item(r, 1)->text();
        }
        return QStringLiteral("<none>");
    }

    // Lines count from 1, as they do for toggleBreakpoint. An empty list means that no arrow is
    // shown.
    static QList<int> arrowLines(SQLScriptView *view)
    {
        return static_cast<SQLScriptEdit *>(view->editor())->currentLines();
    }

    // A Tam script view with the text.
    SQLScriptView *newProgram(const QString &text)
    {
        // The Tam setting and the .tam name are both in place before the text goes in. The
        // expectation at the end reports a view that would still run as a classic script.
        QvApplication::instance()->configuration()->setBool("options/sqloptions/scripting/tamscript", true);
        SQLScriptView *view = newScript();
        view->setName(QStringLiteral("program.tam"), true);
        view->editor()->setPlainText(text);
        EXPECT_TRUE(view->isLuaBased());
        return view;
    }

    // Null when the tab in front after the action is not the analyser.
    QueryAnalyzerDialog *openAnalyser()
    {
        window->action(43)->trigger();
        return qobject_cast<QueryAnalyzerDialog *>(window->databaseView()->currentWidget());
    }

    static QString fredConnection() { return connectionString("fred", fredPassword); }

    // The transactions that the analyser shows as the user's, found as a
    // user finds them: by selecting each row and reading its user. Other
    // sessions' statements (the window's own, a busy server's) get rows
    // too, and may rank anywhere. The selection is left empty.
    static QList<int> transactionsOf(QueryAnalyzerDialog *analyser, const QString &user)
    {
        QueryAnalyzerTableModel *model = analyser->tableModel();
        QList<int> tnos;
        for (int r = 0; r < model->rowCount(); ++r) {
            analyser->grid()->selectRow(r);
            // The first column may hold more than the number: of "17 - aborting" only the part
            // before the first space is taken, which gives 17.
            if (analyser->userText()->text().compare(user, Qt::CaseInsensitive) == 0)
                tnos << model->data(model->index(r, 0)).toString().section(' ', 0, 0).toInt();
        }
        analyser->grid()->selectionModel()->clearSelection();
        // Sorted by number, because the rows are ranked by severity and may change places between
        // two readings.
        std::sort(tnos.begin(), tnos.end());
        return tnos;
    }

    // Column 8 is the relative severity. A transaction without a row gives -1, which keeps it
    // apart from a waiting one, whose severity is 0.
    static double severityOf(QueryAnalyzerTableModel *model, int tno)
    {
        const int row = model->rowForTransaction(tno);
        return row < 0 ? -1.0 : model->data(model->index(row, 8)).toDouble();
    }

    static bool markedAborting(QueryAnalyzerTableModel *model, int tno)
    {
        // The row is looked up on each call, since a refresh can move or remove it; a transaction
        // that has gone counts as not marked.
        const int row = model->rowForTransaction(tno);
        return row >= 0 && model->data(model->index(row, 0)).toString().endsWith(" - aborting");
    }

    QString folder;
};

// ---------------------------------------------------------------- include

TEST_F(ScriptRequests, AnIncludedScriptRunsInItsOwnViewAndTheIncludingScriptGoesOn)
{
    const QString part2 = writeFile("part2.sql", "insert into INC1 values (2);\ninsert into INC1 values (3);");
    // The include names the file without a folder, so it must be found beside the including
    // script.
    const QString main =
        writeFile("main.sql", "create table INC1 (N integer);\ninclude part2.sql;\ninsert into INC1 values (4);");
    SQLScriptView *view = openScript(main);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runAll(view));
    SQLScriptView *included = window->scriptViewByName(part2);
    ASSERT_NE(included, nullptr);
    ASSERT_TRUE(waitFor([&] { return idle(view) && idle(included); }));
    QStringList inserts;
    // Each logged insert is cut down to its values, which leaves just the order: the included 2
    // and 3 must come before the 4 that follows the include.
    for (const QString &line : loggedStatements()) {
        if (line.contains("insert into INC1"))
            inserts << line.mid(line.indexOf("values"));
    }
    EXPECT_EQ(inserts, QStringList({"values (2)", "values (3)", "values (4)"}));
    EXPECT_EQ(nodeTexts(lastRun(included)).size(), 2);

    // Included again, the open view runs it: no second view.
    const int views = tabs()->count();
    ASSERT_TRUE(runAll(view));
    ASSERT_TRUE(waitFor([&] { return idle(view) && idle(included); }));
    EXPECT_EQ(tabs()->count(), views);
    // Two log lines for the last statement show that the second run, too, went on past its
    // include.
    EXPECT_EQ(loggedCount("insert into INC1 values (4)"), 2);
}

TEST_F(ScriptRequests, AMissingIncludeFileEndsTheRunWithItsAbsolutePath)
{
    // The name has angle brackets on purpose: in a log line written as HTML they would be taken
    // for a tag and vanish unless they were escaped. The expected message has them in place.
    const QString main = writeFile("missing.sql", "select 1;\ninclude <gone>.sql;\nselect 'after missing';");
    SQLScriptView *view = openScript(main);
    ASSERT_NE(view, nullptr);
    ModalAnswerer answerer;
    // The answer is prepared before the run, because the message box is modal and holds up the run
    // until somebody presses a button.
    answerer.press(QMessageBox::Ok);
    ASSERT_TRUE(runAll(view));
    EXPECT_EQ(answerer.seen().size(), 1);
    const QString log = logOf(view->name());
    EXPECT_TRUE(log.contains("Cannot open file " + folder + "/<gone>.sql")) << log.toStdString();
    EXPECT_EQ(loggedCount("after missing"), 0);
}

TEST_F(ScriptRequests, AnIncludeMadeWhileSteppingShowsTheIncludedScriptsFirstStatement)
{
    const QString part = writeFile("stepped.sql", "\nselect 'stepped one';\nselect 'stepped two';");
    const QString main = writeFile("stepper.sql", "include stepped.sql;\nselect 'stepper after';");
    SQLScriptView *view = openScript(main);
    ASSERT_NE(view, nullptr);
    view->editor()->moveCursor(QTextCursor::Start);
    window->action(16)->trigger();
    SQLScriptView *included = nullptr;
    ASSERT_TRUE(waitFor([&] { return (included = window->scriptViewByName(part)) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return !view->isStatementInFlight(); }));
    EXPECT_EQ(tabs()->currentWidget(), included);
    EXPECT_EQ(arrowLines(included), QList<int>({2}));
    // Held means that the statement at the arrow has not been sent yet.
    EXPECT_EQ(loggedCount("stepped one"), 0);
    EXPECT_EQ(included->runState(), SQLScriptView::RunState::Held);
}

// The tab of a view waiting for a stepped include is closed while the
// included script is held: the included script then runs to its end, and
// its end finds no waiting view to go back to rather than the closed one.
TEST_F(ScriptRequests, AViewClosedWhileItsSteppedIncludeIsHeldIsNotGoneBackTo)
{
    const QString part = writeFile("heldpart.sql", "\nselect 'left alone one';\nselect 'left alone two';");
    const QString main = writeFile("heldmain.sql", "include heldpart.sql;\nselect 'after the held include';");
    SQLScriptView *view = openScript(main);
    ASSERT_NE(view, nullptr);
    QPointer<SQLScriptView> guard(view);
    view->editor()->moveCursor(QTextCursor::Start);
    window->action(16)->trigger();
    SQLScriptView *included = nullptr;
    ASSERT_TRUE(waitFor([&] { return (included = window->scriptViewByName(part)) != nullptr; }));
    // The view may be open before its script is held. Closing the including tab any earlier would
    // test a different moment.
    ASSERT_TRUE(waitFor([&] { return included->runState() == SQLScriptView::RunState::Held; }));
    closeTab(view);
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    tabs()->setCurrentWidget(included);
    window->action(11)->trigger();
    // The included script is executed from its held line and must come to rest by itself, though
    // the view that included it is gone.
    ASSERT_TRUE(waitFor([&] { return idle(included); }));
    EXPECT_EQ(loggedCount("left alone two"), 1);
    EXPECT_EQ(loggedCount("after the held include"), 0);
}

// The tab of a view waiting for its include is closed: the view goes once
// the included script's run has ended, and nothing after the include runs.
TEST_F(ScriptRequests, AViewClosedWhileItsIncludedScriptRunsSendsNothingMore)
{
    // The sleep leaves time to close the including tab while the included statement is still in
    // flight.
    const QString part = writeFile("slowpart.sql", "select qv_sleep(3000);");
    const QString main = writeFile("closer.sql", "include slowpart.sql;\nselect 'after the include';");
    SQLScriptView *view = openScript(main);
    ASSERT_NE(view, nullptr);
    QPointer<SQLScriptView> guard(view);
    tabs()->setCurrentWidget(view);
    window->action(11)->trigger();
    SQLScriptView *included = nullptr;
    ASSERT_TRUE(waitFor([&] {
        included = window->scriptViewByName(part);
        return included && included->isStatementInFlight();
    }));
    // Makes sure the tab is closed in the state the test is about, waiting for its include and not
    // already past it.
    ASSERT_TRUE(view->waitsForInclude());
    closeTab(view);
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return idle(included); }));
    EXPECT_EQ(loggedCount("after the include"), 0);
}

// ---------------------------------------------------------------- prompts

TEST_F(ScriptRequests, APromptNamesTheVariableAndQuotesACharAnswer)
{
    SQLScriptView *view = newScript("set prompt who char 'Your name';\nselect 'prompted';");
    ModalAnswerer answerer;
    QStringList labels;
    // The function is called with the open dialog. It must close the dialog by accepting it, since
    // the run does not go on before that.
    answerer.act([&labels](QWidget *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            labels << label->text();
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("it's"));
        static_cast<QDialog *>(dialog)->accept();
    });
    ASSERT_TRUE(runAll(view));
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].className, "PromptDialog");
    EXPECT_EQ(answerer.seen()[0].title, "Change Script Variable who");
    EXPECT_EQ(labels, QStringList({"Enter value for script variable 'who'", "Your name"}));
    // A char variable holds a quoted SQL literal: the answer it's gets its inner quote doubled and
    // quotes around it, so four characters become the seven of 'it''s'.
    EXPECT_EQ(QString::fromStdU16String(view->engine()->getVariable(u"who")), "'it''s'");
    EXPECT_EQ(loggedCount("prompted"), 1);
}

TEST_F(ScriptRequests, ANumberPromptRefusesLettersAndCancelEndsTheRun)
{
    SQLScriptView *view = newScript("set prompt amount number 'Amount';\nselect 'after cancel';");
    ModalAnswerer answerer;
    QString typed;
    answerer.act([&typed](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        // Inserting goes through the line edit's validator as typing does. The letters are refused
        // as a whole, so the field is still empty when 12.5 arrives.
        edit->insert(QStringLiteral("abc"));
        edit->insert(QStringLiteral("12.5"));
        typed = edit->text();
        static_cast<QDialog *>(dialog)->reject();
    });
    ASSERT_TRUE(runAll(view));
    EXPECT_EQ(typed, "12.5");
    EXPECT_EQ(loggedCount("after cancel"), 0);
    // The prompt's own node is the only one; the select after it did not get as far as the
    // history.
    EXPECT_EQ(nodeTexts(lastRun(view)).size(), 1);
}

TEST_F(ScriptRequests, ClosingTheViewWhileItsPromptIsOpenEndsBoth)
{
    SQLScriptView *view = newScript("set prompt v char 'Value';\nselect 'after close';");
    QPointer<SQLScriptView> guard(view);
    ModalAnswerer answerer;
    // The tab is closed from inside the dialog's own event loop, while the run further down the
    // call stack still waits for the answer.
    answerer.act([this, view](QWidget *) { closeTab(view); });
    tabs()->setCurrentWidget(view);
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(answerer.seen().size(), 1);
    // The dialog must go with its view, or it would stay behind and block the rest of the window.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(loggedCount("after close"), 0);
}

// ---------------------------------------------------------------- shell

TEST_F(ScriptRequests, ShellCommandsWriteToTheLogAndAFailureStopsTheRun)
{
    const QString other = folder + "/elsewhere";
    QDir().mkpath(other);
    // The command is the word after "shell", or the text in quotes; in
    // single quotes the script leaves $ alone, for the shell to expand.
    SQLScriptView *view = newScript("shell 'echo hello';\nshell 'echo $HOME';\nset var shell_dir " + other +
                                    ";\nshell pwd;\nshell false;\nselect 'after false';");
    ASSERT_TRUE(runAll(view));
    // Split into lines so that each output is compared as a whole line: "hello" must stand alone,
    // and pwd must print exactly the folder that shell_dir names.
    const QStringList lines = logOf(view->name()).split('\n');
    EXPECT_TRUE(lines.contains("hello")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(qvctest::testHome())) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(other)) << lines.join('\n').toStdString();
    EXPECT_TRUE(logOf(view->name()).contains("Shell command false ended with exit code 1")) << lines.join('\n').toStdString();
    // The exit code 1 of false counts as a failure of the statement, so the select after it is not
    // sent.
    EXPECT_EQ(loggedCount("after false"), 0);
    EXPECT_EQ(view->shellDir(), other);
}

TEST_F(ScriptRequests, ClosingTheViewWhileItsShellCommandRunsEndsBoth)
{
    // Longer than the test waits: only the closing ends it in time.
    SQLScriptView *view = newScript("shell 'sleep 120';\nselect 'after sleep';");
    QPointer<SQLScriptView> guard(view);
    // The command runs while the window goes on handling events: the tab
    // is closed from there.
    bool closed = false;
    // Starts as true so that the final check can pass only if the timer really read the action's
    // state.
    bool runEnabled = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timer may fire again after the tab is closed or the view deleted, so both are
        // checked before the view is used.
        if (closed || !guard || !guard->isAnsweringRequest())
            return;
        closed = true;
        // Read before the closing, while the command still keeps the view busy: Execute must be
        // disabled then.
        runEnabled = window->action(11)->isEnabled();
        closeTab(view);
    });
    poll.start(20);
    tabs()->setCurrentWidget(view);
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(runEnabled);
    EXPECT_EQ(loggedCount("after sleep"), 0);
}

// Past the time limit the run goes on without the command; its output
// reaches the log when it ends.
TEST_F(ScriptRequests, AShellCommandPastTheLimitLetsTheRunGoOn)
{
    // The limit is shared by the script views of the process. The destructor puts it back even
    // when an assertion leaves the test early, so later tests do not run with 300 ms.
    struct ShortLimit
    {
        ShortLimit() { SQLScriptView::setShellTimeout(300); }
        ~ShortLimit() { SQLScriptView::setShellTimeout(300000); }
    } limit;
    const QString go = folder + "/go";
    // The command loops until the file exists, so the test and not the clock decides when it ends.
    const QString command = "while [ ! -f " + go + " ]; do sleep 0.1; done; echo released";
    SQLScriptView *view = newScript("shell '" + command + "';\nselect 'after the wait';");
    tabs()->setCurrentWidget(view);
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return loggedCount("after the wait") == 1; })) << logOf(view->name()).toStdString();
    EXPECT_TRUE(logOf(view->name()).contains("Shell command " + command + " still runs after 300 ms; the script goes on."))
        << logOf(view->name()).toStdString();
    // Looks for a line that is exactly "released". The message above repeats the command, which
    // contains that word itself, so a search through the whole text would find it too early.
    EXPECT_FALSE(logOf(view->name()).split('\n').contains("released"));
    // Creating the empty file ends the loop. The output must still reach the log, although the run
    // stopped waiting for the command long ago.
    ASSERT_TRUE(qvctest::writeBytes(go, QByteArray()));
    ASSERT_TRUE(waitFor([&] { return logOf(view->name()).split('\n').contains("released"); }))
        << logOf(view->name()).toStdString();
    EXPECT_TRUE(waitFor([&] { return idle(view); }));
}

// ---------------------------------------------------------------- program runs

TEST_F(ScriptRequests, ATamBreakpointHoldsTheWorkerAndStepRunsOneMoreLine)
{
    SQLScriptView *view = newProgram("select 'tam one';\n"
                                     "select 'tam two';\n"
                                     "select 'tam three';\n"
                                     "select 'tam four';\n"
                                     "select 'tam five';\n"
                                     "select 'tam six';\n"
                                     "select 'tam seven';\n");
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(5);
    tabs()->setCurrentWidget(view);
    window->action(15)->trigger();
    ASSERT_TRUE(waitFor([&] { return arrowLines(view) == QList<int>({5}); })) << arrowLines(view).size();
    // The server logs a statement as it receives it: line 4's is there.
    EXPECT_EQ(loggedCount("tam five"), 0);
    EXPECT_EQ(loggedCount("tam four"), 1);
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::AtBreakpoint);

    window->action(16)->trigger();
    ASSERT_TRUE(waitFor([&] { return arrowLines(view) == QList<int>({6}); })) << arrowLines(view).size();
    EXPECT_EQ(loggedCount("tam five"), 1);
    EXPECT_EQ(loggedCount("tam six"), 0);

    // Stopped while the worker waits: the run unwinds with the engine's abort.
    window->action(18)->trigger();
    ASSERT_TRUE(waitFor([&] { return idle(view); }));
    // Ended: a worker that had run past a held line would have sent these.
    EXPECT_EQ(loggedCount("tam six"), 0);
    EXPECT_EQ(loggedCount("tam seven"), 0);
    EXPECT_EQ(view->runState(), SQLScriptView::RunState::Idle);
}

TEST_F(ScriptRequests, ATamRuntimeErrorLeavesTheFailingLinesNodeFailed)
{
    SQLScriptView *view = newProgram("select 'before error';\nerror(\"x\")\n");
    ASSERT_TRUE(runAll(view));
    // The failure lands on the node of the line that raised it, the last
    // of the run; the statement before it keeps its own outcome.
    const QList<DataItem *> nodes = lastRun(view)->childList();
    // The children come newest first, so the first is the node of the line that failed.
    ASSERT_GE(nodes.size(), 2);
    auto *failing = qobject_cast<ScriptResults *>(nodes.first());
    ASSERT_NE(failing, nullptr);
    ASSERT_NE(failing->results(), nullptr);
    EXPECT_EQ(failing->results()->status(), QV_STATUS_FAILED) << failing->text().toStdString();
    EXPECT_TRUE(failing->text().contains("error(\"x\")")) << failing->text().toStdString();
    const QStringList texts = nodeTexts(lastRun(view));
    // value(0) gives an empty string when no node matches, so the check fails with the list of
    // nodes instead of reading past its end.
    EXPECT_TRUE(texts.filter("select 'before error'").value(0).startsWith("(Complete, 1 row buffered"))
        << texts.join('\n').toStdString();
}

TEST_F(ScriptRequests, TamStatementsEndWithTheirStateCountAndTime)
{
    // The insert is followed by a print once on the same line and once on the next. In both forms
    // it must get one node, complete and with its row count.
    const char *scripts[] = {"insert into SALES.ARCHIVE values (99, 'from tam'); print(\"after\")\n",
                             "insert into SALES.ARCHIVE values (98, 'from tam');\nprint(\"after\")\n"};
    for (const char *text : scripts) {
        SCOPED_TRACE(text);
        SQLScriptView *view = newProgram(text);
        ASSERT_TRUE(runAll(view));
        const QStringList nodes = nodeTexts(lastRun(view));
        QStringList inserts;
        for (const QString &node : nodes) {
            if (node.contains("insert into"))
                inserts << node;
        }
        ASSERT_EQ(inserts.size(), 1) << nodes.join('\n').toStdString();
        EXPECT_TRUE(inserts[0].startsWith("(Complete, 1 row affected")) << inserts[0].toStdString();
        // No node may be left pending after the run, whichever line it came from.
        for (const QString &node : nodes)
            EXPECT_FALSE(node.startsWith("(Pending)")) << node.toStdString();
        for (QLabel *label : view->findChildren<QLabel *>())
            EXPECT_NE(label->text(), "still running");
        EXPECT_TRUE(logOf(view->name()).contains("after")) << logOf(view->name()).toStdString();
        closeTab(view);
    }
}

TEST_F(ScriptRequests, TamPrintKeepsItsLinesAndHtmlLinesEndTheirLine)
{
    SQLScriptView *view = newProgram("for i=1,3 do print(\"i=\" .. i) end\n");
    ASSERT_TRUE(runAll(view));
    // The printed lines are waited for separately, as a view that has become idle does not say
    // that its log is up to date.
    ASSERT_TRUE(waitFor([&] { return logOf(view->name()).contains("i=3"); }));
    ASSERT_TRUE(runAll(view));
    ASSERT_TRUE(waitFor([&] { return logOf(view->name()).count("i=3") == 2; }));
    // The whole log is compared: a lost line end, a doubled line or a log cleared between the two
    // runs would each show up here.
    EXPECT_EQ(logOf(view->name()), "Running Script\ni=1\ni=2\ni=3\nRunning Script\ni=1\ni=2\ni=3\n");
    closeTab(view);

    // A red line of the log ends its line: the next message starts a line
    // of its own.
    SQLScriptView *shell = newScript("shell false;");
    ASSERT_TRUE(runAll(shell));
    ASSERT_TRUE(runAll(shell));
    const QStringList lines = logOf(shell->name()).split('\n');
    // Finds the first of the two failures. The line after it must be the heading of the second run
    // and not be glued to the message.
    const int failed = lines.indexOf("Shell command false ended with exit code 1");
    ASSERT_GE(failed, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(failed + 1), "Running Script") << lines.join('\n').toStdString();
}

TEST_F(ScriptRequests, ClosingAViewWhoseTamScriptWaitsAtALineLetsTheWorkerGo)
{
    SQLScriptView *view = newProgram("select 'held one';\nselect 'held two';\n");
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(2);
    QPointer<SQLScriptView> guard(view);
    tabs()->setCurrentWidget(view);
    window->action(15)->trigger();
    ASSERT_TRUE(waitFor([&] { return arrowLines(view) == QList<int>({2}); }));
    closeTab(view);
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); }));
    EXPECT_EQ(loggedCount("held two"), 0);
}

// A program held at a breakpoint is on the worker: running from the cursor
// or a selection would parse its engine again under the worker's feet, so
// those wait, and Execute lets the held program go on to its end.
TEST_F(ScriptRequests, AProgramHeldAtALineRunsNothingFromTheCursorOrASelection)
{
    SQLScriptView *view = newProgram("select 'cursor one';\nselect 'cursor two';\n");
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(2);
    tabs()->setCurrentWidget(view);
    window->action(15)->trigger();
    ASSERT_TRUE(waitFor([&] { return arrowLines(view) == QList<int>({2}); }));
    // The disabled action is only half of the protection: the calls below go straight to the view
    // and must be refused there as well.
    EXPECT_FALSE(window->action(12)->isEnabled());
    view->editor()->moveCursor(QTextCursor::Start);
    view->executeFromCursor();
    view->editor()->selectAll();
    view->executeSelection(false);
    EXPECT_EQ(arrowLines(view), QList<int>({2}));
    view->editor()->moveCursor(QTextCursor::End);
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return idle(view); }));
    // Once each: the program went on from its held line and did not start again from the top.
    EXPECT_EQ(loggedCount("cursor one"), 1);
    EXPECT_EQ(loggedCount("cursor two"), 1);
}

// Debug holds a program before its first line when that line has a
// breakpoint; nothing has gone to the worker yet, and Execute sends it.
TEST_F(ScriptRequests, AProgramHeldBeforeItsFirstLineRunsOnExecute)
{
    SQLScriptView *view = newProgram("select 'first held';\nselect 'then run';\n");
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(1);
    tabs()->setCurrentWidget(view);
    window->action(15)->trigger();
    // Checked without waiting, because the view holds the program itself and needs no worker to
    // report the stop.
    ASSERT_EQ(view->runState(), SQLScriptView::RunState::Held);
    EXPECT_EQ(arrowLines(view), QList<int>({1}));
    EXPECT_TRUE(window->action(11)->isEnabled());
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return idle(view); }));
    EXPECT_EQ(loggedCount("first held"), 1);
    EXPECT_EQ(loggedCount("then run"), 1);
}

// ---------------------------------------------------------------- saving

TEST_F(ScriptRequests, SaveAsOffersTheFiltersOfTheSettingsAndAFailureKeepsTheChanges)
{
    Configuration *configuration = QvApplication::instance()->configuration();
    // The extension from the settings adds a filter of its own between the SQL files and all
    // files, and that filter is the one selected at first.
    configuration->setString("options/sqloptions/scripting@defaultfileextension", "scr");
    SQLScriptView *view = newScript();
    // Typed, so that the text counts as changed.
    view->editor()->insertPlainText("select 1;");
    ModalAnswerer answerer;
    QStringList filters;
    QString selected;
    // The first dialog is only read and then cancelled, which must leave the view without a file
    // path.
    answerer.act([&](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        selected = dialog->selectedNameFilter();
        dialog->reject();
    });
    window->action(27)->trigger();
    EXPECT_EQ(filters, QStringList({"SQL File (*.sql)", "Script File (*.scr)", "All files (*)"}));
    EXPECT_EQ(selected, "Script File (*.scr)");
    EXPECT_TRUE(view->filePath().isEmpty());

    const QString target = folder + "/no/such/folder/x.scr";
    // Two answers are lined up for one call: the file name for the dialog, then OK for the message
    // that the folder does not exist. With the dialog cancelled before, that makes three, and the
    // message has index 2.
    answerer.fileName(target).press(QMessageBox::Ok);
    EXPECT_FALSE(view->saveScriptAs());
    ASSERT_EQ(answerer.seen().size(), 3);
    EXPECT_EQ(answerer.seen()[2].title, "Unable to save file.");
    EXPECT_TRUE(answerer.seen()[2].text.contains(target)) << answerer.seen()[2].text.toStdString();
    EXPECT_TRUE(answerer.seen()[2].text.contains("could not be written: ")) << answerer.seen()[2].text.toStdString();
    // After the failed write the text still counts as changed, so the tab keeps its mark and the
    // user can try again.
    EXPECT_TRUE(view->displayName().endsWith(" *"));

    const QString good = folder + "/kept.scr";
    answerer.fileName(good);
    EXPECT_TRUE(view->saveScriptAs());
    EXPECT_EQ(view->name(), "kept.scr");
    EXPECT_EQ(view->documentName(), "kept.scr");
    EXPECT_EQ(view->documentType(), "SQL Script");
    EXPECT_FALSE(view->displayName().endsWith(" *"));
    QFile saved(good);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file holds exactly the typed text, with no line end added.
    EXPECT_EQ(saved.readAll(), "select 1;");
}

// ---------------------------------------------------------------- edits while running

TEST_F(ScriptRequests, EditingARunningScriptAsksWhetherToAbortStopOrClone)
{
    // Each case names the button to press and the node that should end the run. Cloning has no
    // such node, because the original run goes on.
    const struct {
        const char *button;
        const char *lastNode;
        bool cloned;
    } cases[] = {{"Abort script", "(Script aborted)", false},
                 {"Stop script", "(Script stopped)", false},
                 {"Clone script", nullptr, true}};
    for (const auto &c : cases) {
        // The sleep keeps the first statement in flight while the edit is made and the question
        // answered.
        const QString text = "select qv_sleep(2000);\nselect 'after edit';";
        SQLScriptView *view = newScript(text);
        view->editor()->document()->setModified(false);
        tabs()->setCurrentWidget(view);
        const int views = tabs()->count();
        window->action(11)->trigger();
        ASSERT_TRUE(waitFor([&] { return view->isStatementInFlight(); }));
        ModalAnswerer answerer;
        answerer.press(c.button);
        view->editor()->moveCursor(QTextCursor::End);
        view->editor()->insertPlainText("\n-- edited");
        ASSERT_EQ(answerer.seen().size(), 1) << c.button;
        EXPECT_EQ(answerer.seen()[0].title, "Script Changed");
        EXPECT_EQ(answerer.seen()[0].buttons, QStringList({"Abort script", "Stop script", "Clone script"}));
        ASSERT_TRUE(waitFor([&] { return idle(view); })) << c.button;
        const QStringList nodes = nodeTexts(lastRun(view));
        if (c.lastNode) {
            // nodeTexts gives the nodes in execution order, so the last one is the note on how the
            // run ended.
            EXPECT_EQ(nodes.last(), c.lastNode) << nodes.join('\n').toStdString();
            EXPECT_EQ(tabs()->count(), views);
        } else {
            // Both statements ran in the original view. The edit went to a copy in a new last tab,
            // and the original has the text it was started with.
            EXPECT_EQ(nodes.size(), 2) << nodes.join('\n').toStdString();
            EXPECT_EQ(tabs()->count(), views + 1);
            auto *copy = qobject_cast<SQLScriptView *>(tabs()->widget(tabs()->count() - 1));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->editor()->toPlainText(), text + "\n-- edited");
            EXPECT_EQ(view->editor()->toPlainText(), text);
        }
    }
}

TEST_F(ScriptRequests, FormatsAloneWhileAScriptRunsAskNothing)
{
    // The highlighter's passes and a find's marks report themselves as
    // changes of the text; only a real edit asks, and asks once.
    const QString text = "select qv_sleep(2000);\nselect (1) from DUAL;";
    SQLScriptView *view = newScript(text);
    tabs()->setCurrentWidget(view);
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return view->isStatementInFlight(); }));
    ModalAnswerer answerer;
    answerer.press("Stop script");
    view->highlighter()->rehighlight();
    view->highlighter()->setFindScope(0, 10);
    // The search starts at position 10, inside qv_sleep, so the brackets found are those around
    // 2000, at 15 and 20.
    view->highlighter()->setMatchingBrackets(int(text.indexOf('(', 10)), int(text.indexOf(')', 10)), true);
    view->editor()->highlightMatch(0, 6, true);
    view->editor()->clearHighlights();
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen().isEmpty());
    // Still running: the passes above neither asked nor stopped anything.
    EXPECT_TRUE(view->isStatementInFlight());
    view->editor()->moveCursor(QTextCursor::End);
    // A single space is a real edit. The highlighting pass right after it must not raise the
    // question a second time.
    view->editor()->insertPlainText(" ");
    view->highlighter()->rehighlight();
    ASSERT_TRUE(waitFor([&] { return idle(view); }));
    EXPECT_EQ(answerer.seen().size(), 1);
}

TEST_F(ScriptRequests, CloningAfterTypingKeepsTheRunningTextAndAsksOnce)
{
    // Typed as a user types: Qt merges the typing after the run into the
    // edit step before it.
    SQLScriptView *view = newScript();
    tabs()->setCurrentWidget(view);
    view->editor()->setFocus();
    // Key events are used because inserting the text in one call would not build up the merged
    // edit step this test needs.
    QTest::keyClicks(view->editor(), "select qv_sleep(3000);");
    QTest::keyClick(view->editor(), Qt::Key_Return);
    QTest::keyClicks(view->editor(), "select 'second statement';");
    const QString typed = view->editor()->toPlainText();
    ASSERT_EQ(typed, "select qv_sleep(3000);\nselect 'second statement';");
    const int views = tabs()->count();
    window->action(11)->trigger();
    ASSERT_TRUE(waitFor([&] { return view->isStatementInFlight(); }));
    ModalAnswerer answerer;
    answerer.press("Clone script");
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(view->editor(), Qt::Key_X);
    ASSERT_TRUE(waitFor([&] { return idle(view); }));
    EXPECT_EQ(answerer.seen().size(), 1);
    // Taking back the edit must remove the x alone. Undoing the merged step would take text typed
    // before the run with it.
    EXPECT_EQ(view->editor()->toPlainText(), typed);
    ASSERT_EQ(tabs()->count(), views + 1);
    auto *copy = qobject_cast<SQLScriptView *>(tabs()->widget(tabs()->count() - 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->editor()->toPlainText(), typed + "x");
    // The run went on with both statements.
    EXPECT_EQ(loggedCount("second statement"), 1);
    EXPECT_EQ(nodeTexts(lastRun(view)).size(), 2) << nodeTexts(lastRun(view)).join('\n').toStdString();

    // The copy's text is saved nowhere: closing its tab asks, as the tab's
    // " *" says.
    EXPECT_TRUE(copy->displayName().endsWith(" *"));
    EXPECT_TRUE(copy->isModified());
    // Cancel must leave the copy open, which the check of its tab position confirms.
    answerer.press(QMessageBox::Cancel);
    emit tabs()->tabCloseRequested(tabs()->indexOf(copy));
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen()[1].title, "Save Changes");
    EXPECT_EQ(tabs()->indexOf(copy), tabs()->count() - 1);
    copy->editor()->document()->setModified(false);
    answerer.press(QMessageBox::No);
    emit tabs()->tabCloseRequested(tabs()->indexOf(copy));
}

TEST_F(ScriptRequests, AChosenRunOptionShowsInTheOpenVariablesDockAtOnce)
{
    SQLScriptView *view = newScript("select 1;");
    // The dock is shown before the options change, since the test is about a table that is already
    // on screen. Nothing is run in between: choosing an option is enough to update it.
    window->scriptVariablesDock()->show();
    ScriptVariablesView *table = window->scriptVariablesView();
    ASSERT_NE(table, nullptr);
    view->serverErrorBox()->setCurrentIndex(1);
    EXPECT_EQ(variableValue(table, "error_mode"), "debug");
    view->scriptFailBox()->setCurrentIndex(2);
    EXPECT_EQ(variableValue(table, "script_fail_mode"), "stop");
}

TEST_F(ScriptRequests, TheVariablesDockShowsTheVariablesOfAPausedRun)
{
    Configuration *configuration = QvApplication::instance()->configuration();
    configuration->setBool("options/sqloptions/scripting/autoshowscriptvars", true);
    SQLScriptView *view = newScript("set var Colour blue;\nselect 1;\nset var Colour red;\nselect 2;");
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(2);
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(4);
    tabs()->setCurrentWidget(view);
    window->action(15)->trigger();
    // The arrow alone is not enough: the statement before it must also be finished before the
    // variables are read.
    ASSERT_TRUE(waitFor([&] { return !view->isStatementInFlight() && arrowLines(view) == QList<int>({2}); }));
    ScriptVariablesView *table = window->scriptVariablesView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(variableValue(table, "Colour"), "blue");

    // A new value lays the table out anew: its row header is shown and
    // hidden again.
    struct HeaderEvents : QObject
    {
        bool eventFilter(QObject *, QEvent *event) override
        {
            // These two events report a widget being shown or hidden relative to its parent, so
            // they arrive even when the window itself is not on the screen.
            if (event->type() == QEvent::ShowToParent)
                seen << "shown";
            else if (event->type() == QEvent::HideToParent)
                seen << "hidden";
            // False passes the event on; the filter only watches.
            return false;
        }
        QStringList seen;
    } headerEvents;
    // Installed after the first pause, so only the layout caused by the second value is recorded.
    table->verticalHeader()->installEventFilter(&headerEvents);
    window->action(15)->trigger();
    ASSERT_TRUE(waitFor([&] { return !view->isStatementInFlight() && arrowLines(view) == QList<int>({4}); }));
    EXPECT_EQ(variableValue(table, "Colour"), "red");
    ASSERT_FALSE(headerEvents.seen.isEmpty());
    // Shown first and hidden last: the header must not stay visible after the new layout.
    EXPECT_EQ(headerEvents.seen.first(), "shown");
    EXPECT_EQ(headerEvents.seen.last(), "hidden");
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    table->verticalHeader()->removeEventFilter(&headerEvents);
    window->action(18)->trigger();
    ASSERT_TRUE(waitFor([&] { return idle(view); }));
}

// ---------------------------------------------------------------- analyser

TEST_F(ScriptRequests, TheAnalyserWritesTheDefaultTestsAndAbortsTheSessionsOfTwoSelectedRows)
{
    Configuration *configuration = QvApplication::instance()->configuration();
    // The settings hold no tests before the analyser is opened, so whatever is found afterwards
    // was written by opening it.
    ASSERT_TRUE(xmlElement(*configuration->document(), "qvconsole/problemanalysis", false).isNull());
    // Longer than the test waits: only the aborts end them in time.
    BackgroundStatement first(fredConnection(), "select qv_sleep(120000)");
    BackgroundStatement second(fredConnection(), "select qv_sleep(120000)");
    ASSERT_TRUE(waitFor([&] { return first.connected && second.connected; }));

    QueryAnalyzerDialog *analyser = openAnalyser();
    ASSERT_NE(analyser, nullptr);
    QueryAnalyzerTableModel *model = analyser->tableModel();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"TNO", "Running Time", "Temp Table RAM", "Records Inserted", "Streaming Likely",
                                    "Disk Scans", "Threads", "Lock Pending", "Relative Severity"}));
    const QDomElement tests = xmlElement(*configuration->document(), "qvconsole/problemanalysis", false);
    ASSERT_FALSE(tests.isNull());
    EXPECT_EQ(tests.elementsByTagName("test").size(), 7);
    const QDomElement lock = tests.lastChildElement("test");
    EXPECT_EQ(lock.attribute("id"), "7");
    EXPECT_EQ(lock.firstChildElement("metric").attribute("valuecol"), "4");
    QFile saved(shelltest::settingsFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The defaults must be in the file as well, not only in the configuration in memory.
    EXPECT_TRUE(saved.readAll().contains("problemanalysis"));

    // Both sleeping statements rank above the jobs that the catalogue has
    // waiting in the queues; the analyser's own statements never get rows.
    auto rows = [model] {
        std::string text;
        for (int r = 0; r < model->rowCount(); ++r)
            text += model->data(model->index(r, 0)).toString().toStdString() + ":" +
                    model->data(model->index(r, 8)).toString().toStdString() + " ";
        return text;
    };
    QList<int> tnos;
    ASSERT_TRUE(waitFor([&] {
        tnos = transactionsOf(analyser, "fred");
        // Having the rows is not enough: a statement that has only just started may still rank at
        // 0, and the order checked below would then mean nothing.
        return tnos.size() == 2 && severityOf(model, tnos[0]) > 0.0 && severityOf(model, tnos[1]) > 0.0;
    })) << rows();
    int waiting = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const double severity = model->data(model->index(r, 8)).toDouble();
        // The rows are sorted by falling severity, so each may be at most as severe as the one
        // above it; row 0 has none above.
        if (r > 0) {
            EXPECT_LE(severity, model->data(model->index(r - 1, 8)).toDouble()) << rows();
        }
        // Rows of severity 0 are the waiting jobs, and each must stand below both sleeping
        // statements.
        if (severity == 0.0) {
            ++waiting;
            EXPECT_GT(r, model->rowForTransaction(tnos[0])) << rows();
            EXPECT_GT(r, model->rowForTransaction(tnos[1])) << rows();
        }
    }
    EXPECT_GE(waiting, 2) << rows();

    // Each row is looked up just before it is selected, because a refresh may have reordered the
    // table since the numbers were read.
    for (int tno : std::as_const(tnos))
        analyser->grid()->selectionModel()->select(model->index(model->rowForTransaction(tno), 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(analyser->abortSessionsButton()->text(), "Abort selected sessions");
    // The command field describes a single row, so it stays empty while two are selected.
    EXPECT_TRUE(analyser->commandText()->toPlainText().isEmpty());

    ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);
    analyser->abortSessionsButton()->click();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Abort sessions.");
    // The numbers appear in ascending order here and in the update below, matching the sorted
    // list.
    EXPECT_EQ(answerer.seen()[0].text, QString("Are you sure you want to abort the session for the following "
                                               "transactions:\n%1\n%2")
                                           .arg(tnos[0])
                                           .arg(tnos[1]));
    // ABORT=2 ends the sessions, while the button for transactions sends ABORT=1, as the next test
    // shows.
    const QString sql =
        QString("update SYS.OXA_CURTRANS set ABORT=2 where TNO in (%1, %2)").arg(tnos[0]).arg(tnos[1]);
    ASSERT_TRUE(waitFor([&] { return loggedCount(sql) == 1; }));
    for (int tno : std::as_const(tnos))
        EXPECT_TRUE(markedAborting(model, tno)) << rows();
    EXPECT_TRUE(waitFor([&] { return first.finished && second.finished; }));
}

TEST_F(ScriptRequests, TheAnalyserShowsOneRowsCommandAndUserAndAbortsOnlyAfterYes)
{
    // Longer than the test waits: only the abort ends it in time.
    BackgroundStatement sleeper(fredConnection(), "select qv_sleep(120000), '<b>marked</b>'");
    ASSERT_TRUE(waitFor([&] { return sleeper.connected.load(); }));
    QueryAnalyzerDialog *analyser = openAnalyser();
    ASSERT_NE(analyser, nullptr);
    QueryAnalyzerTableModel *model = analyser->tableModel();
    QList<int> fred;
    ASSERT_TRUE(waitFor([&] {
        fred = transactionsOf(analyser, "fred");
        return fred.size() == 1 && severityOf(model, fred[0]) > 0.0;
    }));
    const int tno = fred[0];
    analyser->grid()->selectRow(model->rowForTransaction(tno));
    EXPECT_EQ(analyser->userText()->text().toLower(), "fred");
    // The server's text as it stands, markup and all.
    EXPECT_TRUE(analyser->commandText()->toPlainText().contains("select qv_sleep(120000), '<b>marked</b>'"))
        << analyser->commandText()->toPlainText().toStdString();
    EXPECT_EQ(analyser->abortQueriesButton()->text(), "Abort selected transaction");

    ModalAnswerer answerer;
    // Two answers for two clicks: the first is refused and must leave the row unmarked, the second
    // is confirmed.
    answerer.press(QMessageBox::No).press(QMessageBox::Yes);
    analyser->abortQueriesButton()->click();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Abort transactions.");
    EXPECT_EQ(answerer.seen()[0].text,
              QString("Are you sure you want to abort the following transaction:\n%1").arg(tno));
    EXPECT_FALSE(markedAborting(model, tno));
    // The server aborts only a query it already runs.
    ASSERT_TRUE(runsALongRequestOf("FRED"));
    analyser->abortQueriesButton()->click();
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_TRUE(markedAborting(model, tno));
    ASSERT_TRUE(waitFor([&] {
        return loggedCount(QString("update SYS.OXA_CURTRANS set ABORT=1 where TNO in (%1)").arg(tno)) == 1;
    }));
    EXPECT_TRUE(waitFor([&] { return sleeper.finished.load(); }));
}

TEST_F(ScriptRequests, TheAnalyserTellsAUserWhoCannotReadTheTransactionsOnce)
{
    QueryAnalyzerDialog *analyser = openAnalyser();
    ASSERT_NE(analyser, nullptr);
    // The analyser stays open while a second connection becomes the current one, so its next
    // reading is made as eve.
    window->openConnection(dataSource(), "eve", evePassword);
    ASSERT_EQ(window->currentDatabase()->user().toLower(), "eve");
    // Counts the entries of the message list with this text, because a repeated message would add
    // another entry.
    auto errors = [] {
        int n = 0;
        for (DataItem *entry : QvApplication::instance()->messagesItem()->childList())
            n += entry->text() == "No Privilege to read SYS.OXA_CURTRANS" ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return errors() == 1; }));
    // The disk scan query is used as a clock: when its count rises, another cycle has gone past
    // the reading that fails.
    const int scans = loggedCount("count(*) from sys.oxa_disk_access");
    // The tests of the next cycle run after its read has failed again,
    // which says nothing new.
    ASSERT_TRUE(waitFor([&] { return loggedCount("count(*) from sys.oxa_disk_access") > scans; }));
    EXPECT_EQ(errors(), 1);
    // The title must follow the change of connection; the comparison ignores case because the name
    // may be shown in capitals.
    EXPECT_TRUE(analyser->title()->text().endsWith("/EVE", Qt::CaseInsensitive))
        << analyser->title()->text().toStdString();
}

} // namespace scriptrequests_e2e_detail
