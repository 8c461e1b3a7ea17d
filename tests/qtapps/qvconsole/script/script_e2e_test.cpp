// A script window's road without the window: the script engine runs a
// classic script statement by statement, and a Tam script as a whole, on a
// script session's worker thread against qvtestserver; each statement
// becomes a result node of an SQLScript run whose texts and log lines are
// what the history and the log tab show.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <functional>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "script_doubles.h"

namespace {

using scripttest::ScriptShell;

// The server's user list and the script's connect statement both take the password from here, so
// the test can search the log for exactly the text that was sent.
const QString bobPassword = QStringLiteral("S3cret-pw");

class ScriptRuns : public qvctest::ServerTest
{
protected:
    // The server is started once for the suite and serves both tests; bob exists beside the
    // default user so that a script can reconnect as somebody else.
    static void SetUpTestSuite() { startServer({"--user", "bob:" + bobPassword.toStdString()}); }
};

// Events that a worker posts reach their receiver only while this thread processes events, so the
// wait pumps the queue instead of just sleeping. The condition is asked once more at the end, so
// one that came true in the last round still counts.
bool waitFor(const std::function<bool()> &done)
{
    // Statements against a local server take milliseconds; a minute
    // only bound a hang.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

// Times vary from run to run; the rest of a text is exact.
QString timesOut(const QString &text)
{
    // One digit follows the decimal point in the pattern, so "in 0:01.2)" becomes "in T)", while
    // row counts and plain numbers stay as they are.
    static const QRegularExpression time(QStringLiteral("\\d+:\\d\\d\\.\\d"));
    return QString(text).replace(time, QStringLiteral("T"));
}

// Ties a session and a script to a test's scope, so an assertion that returns early still releases
// both. The script goes first because it has been given the session's pointer; the session is
// disconnected before it is deleted.
struct Engine {
    QvSession *session = createQvSession();
    QvScript *script = createQvScript(nullptr);
    ~Engine()
    {
        deleteQvScript(script);
        if (session)
            delete session->disconnect(nullptr);
        deleteQvSession(session);
    }
};

// The test plays the window's part: for each statement it adds a node, hands the node's results to
// the worker, waits for the end event and only then logs and completes the node. Nodes and log
// lines are compared afterwards, with the times masked.
TEST_F(ScriptRuns, ClassicScriptStatementsBecomeHistoryNodesAndLogLines)
{
    ScriptShell shell;
    Engine engine;
    // A null return means success; otherwise connect gives back an error.
    ASSERT_EQ(engine.session->connect(connectionString().toStdU16String()), nullptr);
    // Six statements: a create, an insert, a select over two lines, an update, a misspelt select
    // that the server must refuse, and a connect whose password must not show up in the history or
    // the log.
    const std::u16string text = u"create table hist1 (n integer, s varchar(10));\n"
                                u"insert into hist1 values (1, 'a'), (2, 'b');\n"
                                u"select n, s\n"
                                u"  from hist1 order by n;\n"
                                u"update hist1 set s = 'z' where n = 1;\n"
                                u"selec 1;\n"
                                u"connect to dsn qvtest user bob password " +
                                bobPassword.toStdU16String();
    // The third argument tells the two kinds of script apart: false for this classic script, true
    // for the Tam script of the next test.
    ASSERT_TRUE(engine.script->parse(text, nullptr, false, false));
    engine.script->reset(false);
    engine.script->setSession(engine.session);

    SQLScript history;
    history.setName(QStringLiteral("Untitled 1"));
    SessionQueueProcessor worker(1);
    scripttest::StatementEvents window;
    ScriptRun *run = history.newRun();
    int number = 0;
    while (QvStatement *statement = engine.script->nextStatement()) {
        // The connect is marked as a script command when its node is added; the other five count
        // as SQL.
        const bool command = QString::fromStdU16String(statement->text()).startsWith(QLatin1String("connect"));
        ScriptResults *node = history.addResults(createQvResults(QV_RESULTS_STATEMENT), command);
        node->setStatementText(statement->text());
        // The log tab takes the script's name, which is where the "Untitled 1:" before each
        // expected log line comes from.
        node->setLogTab(history.text());
        node->setStatementNumber(++number);
        // Counted before the statement is queued, so that the wait below looks for a new event and
        // is not satisfied by those of earlier statements.
        const int before = int(window.statuses.size());
        worker.enqueue(engine.script, node->results(), &window, false);
        ASSERT_TRUE(waitFor([&] { return window.statuses.size() > before; })) << number;
        // The worker fills the results on its own thread, so they are read here only after the end
        // event has come in.
        node->logStatement();
        node->setComplete();
    }
    history.endRun();
    ASSERT_EQ(number, 6);
    ASSERT_EQ(run->childCount(), 6);

    QStringList shown;
    // A run lists its newest node first; prepending turns that back into execution order.
    for (DataItem *node : run->childList())
        shown.prepend(timesOut(node->text()));
    // The first two nodes, the create and the insert, are skipped.
    EXPECT_EQ(shown.mid(2), (QStringList{
                                QStringLiteral("(Complete, 2 rows buffered in T) - select n, s from hist1 order by n"),
                                QStringLiteral("(Complete, 1 row affected in T) - update hist1 set s = 'z' where n = 1"),
                                QStringLiteral("(Errored in T) - selec 1"),
                                QStringLiteral("(Complete) - connect to qvtest user bob password ********"),
                            }))
        << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(history.lastResults()->statementText(), QStringLiteral("connect to qvtest user bob password ********"));
    // Two icons have the same cache key only when they share their data, so this compares the
    // icons without drawing them.
    EXPECT_EQ(history.firstResults()->icon().cacheKey(), history.completeIconValue().cacheKey());

    QStringList log;
    for (const QString &line : shell.log)
        log << timesOut(line);
    const QString tab = QStringLiteral("Untitled 1:");
    const QString select = tab + QStringLiteral("select n, s\n  from hist1 order by n");
    // The search starts at the select, so what the create and the insert logged does not matter.
    const int at = int(log.indexOf(select));
    ASSERT_GE(at, 0) << log.join(QLatin1Char('|')).toStdString();
    // The ninth entry is compared with itself, because the offset in it varies; the pattern below
    // checks that line.
    EXPECT_EQ(log.mid(at, 9),
              (QStringList{select, select, tab + QStringLiteral("N\tS"),
                           tab + QStringLiteral("1\ta\n2\tb\n2 rows buffered\nExecute time: T\nFirst row time: T\n"
                                                "All rows time: T\n"),
                           tab + QStringLiteral("update hist1 set s = 'z' where n = 1"),
                           tab + QStringLiteral("1 row affected\nExecute time: T\n"),
                           tab + QStringLiteral("selec 1"),
                           tab + QStringLiteral("<html><span style=\"color:red\"><b>selec 1</b></span></br></html>"),
                           log.value(at + 8)}))
        << log.join(QLatin1Char('|')).toStdString();
    // Where the server says the error is depends on how the statement was
    // cut from the script; the rest of the line is exact.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                       QRegularExpression::escape(tab + QStringLiteral(
                                           "<html><span style=\"color:red\">42000[Brenvik][QV7&nbsp;Driver][qvtest]"
                                           "&nbsp;CI2012:&nbsp;Syntax&nbsp;error&nbsp;near&nbsp;SELEC,&nbsp;offset&nbsp;")) +
                                       QStringLiteral("\\d+") +
                                       QRegularExpression::escape(QStringLiteral("&nbsp;</span></br></html>"))))
                    .match(log.value(at + 8))
                    .hasMatch())
        << log.value(at + 8).toStdString();
    EXPECT_EQ(log.last(), tab + QStringLiteral("connect to qvtest user bob password ********"));
    EXPECT_FALSE(shell.log.join(QString()).contains(bobPassword));
}

// The whole script is queued as one piece of work with a single results object, so the history
// holds one node however many statements the script sends.
TEST_F(ScriptRuns, TamScriptRunIsOneNode)
{
    ScriptShell shell;
    Engine engine;
    ASSERT_EQ(engine.session->connect(connectionString().toStdU16String()), nullptr);
    // The second line reads the column the select has just filled, so x ends as the name of the
    // connected user.
    const std::u16string text = u"t = sql('select user')\nx = Col1\n";
    ASSERT_TRUE(engine.script->parse(text, nullptr, true, false));
    engine.script->reset(false);
    engine.script->setSession(engine.session);

    // A Tam run posts no statement event: the window learns of its end
    // from the engine's line callback.
    static std::atomic<bool> ended;
    // A static keeps its value when the test is repeated in one process, so it is cleared before
    // each run.
    ended = false;
    engine.script->setLineCallback(nullptr, [](void *, QvScript *, int event, QvStatement *, lua_Debug *, int,
                                               const char *) {
        if (event == QV_LINE_RUN_ENDED)
            ended = true;
    });
    SQLScript history;
    SessionQueueProcessor worker(2);
    ScriptResults *node = history.addResults(createQvResults(QV_RESULTS_LUA_RUN), true);
    node->setStatementText(u"");
    // With an empty statement text the node falls back to this label.
    EXPECT_EQ(node->text(), QStringLiteral("(script)"));
    // No window is passed for events, and the last argument is true where the classic statements
    // pass false.
    worker.enqueue(engine.script, node->results(), nullptr, true);
    ASSERT_TRUE(waitFor([] { return ended.load(); }));
    node->setComplete();
    EXPECT_EQ(node->results()->status(), QV_STATUS_COMPLETE);
    EXPECT_TRUE(timesOut(node->text()).startsWith(QLatin1String("(Complete"))) << node->text().toStdString();
    // Read only after the run has ended, when the worker no longer executes the script.
    EXPECT_EQ(engine.script->getVariable(u"x"), u"SYS");
    EXPECT_EQ(history.childCount(), 1);
}

} // namespace
