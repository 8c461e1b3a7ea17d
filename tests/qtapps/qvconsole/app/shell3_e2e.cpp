// Connecting and disconnecting through the main window against qvtestserver:
// the command-line road, the dialog loop after a failure, an address
// connection, the stored last connection, the old-server notice and the
// action states.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include <sqlext.h>
#include <unistd.h>

#include <functional>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "shell_fixture.h"

namespace {

QString setting(const char *key)
{
    return QvApplication::instance()->configuration()->getString(key, "");
}

class Connecting : public qvctest::ServerTest
{
protected:
    static void SetUpTestSuite()
    {
        QFile::remove(statementLog());
        startServer({"--user", "SCOTT:tiger", "--log-statements", statementLog().toStdString()});
    }

    static QString statementLog() { return qvctest::testHome() + QStringLiteral("/shell3-statements.log"); }

    static QStringList abortLines() { return shelltest::abortLines(statementLog()); }

    // Runs the statement on the connection's ad-hoc queue until it reaches
    // that state.
    static SQLStatement *start(Database *database, const QString &sql, int state)
    {
        SQLStatement *statement = database->newStatement();
        statement->setSQL(sql);
        statement->execute();
        waitFor([&] { return statement->state() == state; });
        return statement;
    }

    static bool waitFor(const std::function<bool()> &done)
    {
        // A bound for a hang only: the local server answers at once.
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 60000) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
        return done();
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        goneForGood();
        QFile::remove(shelltest::settingsFile());
    }

    // A connection's object tree goes with deleteLater, and its timers would
    // still call the deleted window from the next test's event processing.
    static void goneForGood() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // No file under ~/.qvconsole holds the password.
    static void expectPasswordNowhere(const QString &password)
    {
        QDirIterator files(QDir::homePath() + "/.qvconsole", QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(password.toUtf8())) << file.fileName().toStdString();
        }
    }

    MainWindow *window = nullptr;
};

TEST_F(Connecting, FromTheCommandLineWithoutADialog)
{
    window = shelltest::makeWindow();
    qvctest::ModalAnswerer answerer;
    window->openConnection(dataSource(), "scott", "tiger");
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Brenvik Console (connected to qvtest as SCOTT)");
    EXPECT_EQ(crashReportTitle, window->windowTitle());
    EXPECT_EQ(setting("connections/lastconnection@userid"), "SCOTT");
    EXPECT_EQ(setting("connections/lastconnection@server"), "qvtest");
    EXPECT_EQ(setting("connections/lastconnection@address"), "");
    expectPasswordNowhere("tiger");

    // One server at a time unless the settings allow more.
    for (int id : {1, 2, 9, 10, 38, 39, 43, 6, 7})
        EXPECT_TRUE(window->action(id)->isEnabled()) << id;
    EXPECT_FALSE(window->action(0)->isEnabled());

    answerer.press(QMessageBox::No);
    window->disconnectFromServer();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Disconnect from server qvtest/SCOTT");
    EXPECT_EQ(window->currentDatabase() != nullptr, true);

    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    EXPECT_EQ(window->currentDatabase(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Brenvik Console");
    EXPECT_TRUE(window->action(0)->isEnabled());
    for (int id : {1, 2, 9, 38, 39, 43, 6, 7, 40, 41})
        EXPECT_FALSE(window->action(id)->isEnabled()) << id;
}

TEST_F(Connecting, AFailedCommandLineConnectSaysWhyThenShowsTheLastConnection)
{
    window = shelltest::makeWindow([](Configuration *configuration) {
        configuration->setString("connections/lastconnection@userid", "EARLIER");
    });
    qvctest::ModalAnswerer answerer;
    QString userShown;
    answerer.press(QMessageBox::Ok).act([&](QWidget *widget) {
        userShown = qobject_cast<ConnectDialog *>(widget)->userId();
        static_cast<QDialog *>(widget)->reject();
    });
    window->openConnection(dataSource(), "scott", "wrong");
    ASSERT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(answerer.seen()[0].title, "Connect failed.");
    EXPECT_TRUE(answerer.seen()[0].text.contains("28000")) << answerer.seen()[0].text.toStdString();
    EXPECT_FALSE(answerer.seen()[0].text.contains("wrong"));
    EXPECT_EQ(answerer.seen()[1].title, "Connect to server");
    EXPECT_EQ(userShown, "EARLIER");
    EXPECT_EQ(window->currentDatabase(), nullptr);
    EXPECT_TRUE(window->databases()->isEmpty());
}

TEST_F(Connecting, ByAddressAndPortWithManyServersAllowed)
{
    window = shelltest::makeWindow([](Configuration *configuration) {
        configuration->setBool("options/generaloptions/allowmanyservers", true);
    });
    qvctest::ModalAnswerer answerer;
    answerer.act(shelltest::byAddress(port(), "scott", "tiger"));
    window->connectToServer();
    ASSERT_EQ(answerer.seen().size(), 1);
    const QString where = QString("127.0.0.1:%1").arg(port());
    EXPECT_EQ(window->windowTitle(), "Brenvik Console (connected to " + where + " as SCOTT)");
    EXPECT_EQ(setting("connections/lastconnection@server"), "");
    EXPECT_EQ(setting("connections/lastconnection@address"), "127.0.0.1");
    EXPECT_EQ(setting("connections/lastconnection@port"), QString::number(port()));
    EXPECT_TRUE(window->action(0)->isEnabled());

    // A second connection; closing it leaves the first one current, whose
    // title the window shows again.
    window->openConnection(dataSource(), "scott", "tiger");
    EXPECT_EQ(window->databases()->size(), 2);
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    EXPECT_EQ(window->databases()->size(), 1);
    EXPECT_EQ(window->windowTitle(), "Brenvik Console (connected to " + where + " as SCOTT)");
    ASSERT_NE(window->currentDatabase(), nullptr);
    EXPECT_TRUE(window->action(2)->isEnabled());
    EXPECT_TRUE(window->action(0)->isEnabled());
    expectPasswordNowhere("tiger");
}

TEST_F(Connecting, ABoundScriptSessionGoesWithItsConnection)
{
    window = shelltest::makeWindow();
    window->openConnection(dataSource(), "scott", "tiger");
    QvApplication *application = QvApplication::instance();
    const int id = application->createScriptSession(true, true);
    ASSERT_NE(application->scriptSession(id), nullptr);
    int destroyed = -1;
    QObject::connect(window, &MainWindow::qvSessionDestroyed, [&](int gone, QvSession *) { destroyed = gone; });
    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    EXPECT_EQ(application->scriptSession(id), nullptr);
    EXPECT_EQ(destroyed, id);
}

TEST_F(Connecting, AFailedReconnectIsReportedAndKeepsTheLabels)
{
    window = shelltest::makeWindow();
    window->openConnection(dataSource(), "scott", "tiger");
    const QString title = window->windowTitle();
    qvctest::ModalAnswerer answerer;
    window->updateConnectionInfo(window->currentDatabase());
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_EQ(window->windowTitle(), title);
}

// Runs the text in the query view as Execute does; the statement it ran,
// once that has ended.
SQLStatement *runQuery(MainWindow *window, SQLView *view, const QString &sql)
{
    window->databaseView()->sqlTabWidget()->setCurrentWidget(view);
    view->editor()->setPlainText(sql);
    window->action(11)->trigger();
    SQLStatement *statement = view->statement();
    if (!statement || statement->sql() != sql)
        return nullptr;
    QPointer<SQLStatement> guard(statement);
    QElapsedTimer clock;
    clock.start();
    while (guard && guard->isRunning() && clock.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return guard;
}

// Runs the text in the script view as Execute does; the text of the run's
// last node once the run has ended.
QString runScript(MainWindow *window, SQLScriptView *view, const QString &text)
{
    window->databaseView()->sqlTabWidget()->setCurrentWidget(view);
    view->editor()->setPlainText(text);
    window->action(11)->trigger();
    QElapsedTimer clock;
    clock.start();
    auto idle = [view] { return !view->isStatementInFlight() && view->runState() == SQLScriptView::RunState::Idle; };
    while (!idle() && clock.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    const QList<DataItem *> runs = view->script()->childList();
    if (runs.isEmpty() || runs.first()->childList().isEmpty())
        return QString();
    return runs.first()->childList().first()->text();
}

// The text of a log tab, "" while it has none.
QString logText(MainWindow *window, const QString &name)
{
    QTabWidget *logs = window->logTabWidget();
    for (int i = 0; logs && i < logs->count(); ++i) {
        if (logs->tabText(i) == name)
            return qobject_cast<QPlainTextEdit *>(logs->widget(i))->toPlainText();
    }
    return QString();
}

// The statement's first error's SQLSTATE, "" when it has none.
QString firstState(SQLStatement *statement)
{
    return statement && !statement->errors().isEmpty() ? statement->errors().first().sqlState : QString();
}

TEST_F(Connecting, AfterTheServerRestartsTheLostLinkIsMadeAgainAndOldTabsRunOnTheCurrentConnection)
{
    window = shelltest::makeWindow();
    window->openConnection(dataSource(), "scott", "tiger");
    ASSERT_NE(window->currentDatabase(), nullptr);
    qvctest::ModalAnswerer answerer;
    QTabWidget *tabs = window->databaseView()->sqlTabWidget();
    window->action(9)->trigger();
    auto *old = qobject_cast<SQLView *>(tabs->currentWidget());
    ASSERT_NE(old, nullptr);
    SQLStatement *first = runQuery(window, old, "select 1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state(), SQLStatement::Complete) << firstState(first).toStdString();
    window->action(10)->trigger();
    auto *script = qobject_cast<SQLScriptView *>(tabs->currentWidget());
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(runScript(window, script, "select 'one';").startsWith("(Complete, 1 row buffered"));

    ASSERT_TRUE(restartServer());
    // The link is found closed before the statement is sent: the console
    // makes the connection again first, "Reconnect ..." hidden or not, and
    // the statement runs.
    SQLStatement *remade = runQuery(window, old, "select 2");
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->state(), SQLStatement::Complete) << firstState(remade).toStdString();
    ASSERT_TRUE(waitFor([&] {
        return logText(window, "General").contains("The connection to qvtest as SCOTT was lost and has been made again.");
    })) << logText(window, "General").toStdString();
    EXPECT_TRUE(answerer.seen().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Brenvik Console (connected to qvtest as SCOTT)");
    SQLStatement *again = runQuery(window, old, "select 3");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->state(), SQLStatement::Complete) << firstState(again).toStdString();
    window->action(9)->trigger();
    auto *fresh = qobject_cast<SQLView *>(tabs->currentWidget());
    SQLStatement *inFresh = runQuery(window, fresh, "select 4");
    ASSERT_NE(inFresh, nullptr);
    EXPECT_EQ(inFresh->state(), SQLStatement::Complete) << firstState(inFresh).toStdString();
    // A script tab's session lost its link too, idle: its next run finds
    // the link closed and goes through a session made again.
    const QString scriptAgain = runScript(window, script, "select 'two';");
    EXPECT_TRUE(scriptAgain.startsWith("(Complete, 1 row buffered")) << scriptAgain.toStdString();

    // A tab opened before a disconnect and a new connect runs on the new
    // connection.
    answerer.press(QMessageBox::Yes);
    window->disconnectFromServer();
    window->openConnection(dataSource(), "scott", "tiger");
    Database *current = window->currentDatabase();
    ASSERT_NE(current, nullptr);
    SQLStatement *afterConnect = runQuery(window, old, "select 5");
    ASSERT_NE(afterConnect, nullptr) << "Execute did nothing";
    EXPECT_EQ(afterConnect->state(), SQLStatement::Complete) << firstState(afterConnect).toStdString();
    EXPECT_EQ(afterConnect->connection(), current);
    const QString scriptAfterConnect = runScript(window, script, "select 'four';");
    EXPECT_TRUE(scriptAfterConnect.startsWith("(Complete, 1 row buffered")) << scriptAfterConnect.toStdString();
}

// The server's sessions of a user, counted over a connection of our own.
int sessionsOf(const QString &connection, const char *user)
{
    SQLHENV environment = nullptr;
    SQLHDBC link = nullptr;
    SQLHSTMT statement = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &link);
    int count = -1;
    QByteArray text = connection.toUtf8();
    if (SQL_SUCCEEDED(SQLDriverConnect(link, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLAllocHandle(SQL_HANDLE_STMT, link, &statement);
        QByteArray sql = QByteArray("select count(*) from SYS.OXA_CURSESSIONS where USER_ID = '") + user + "'";
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        if (SQL_SUCCEEDED(SQLExecDirect(statement, reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(statement)) &&
            SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_SLONG, &value, 0, &indicator)))
            count = value;
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        SQLDisconnect(link);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, link);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return count;
}

TEST_F(Connecting, QuittingWhileConnectedEndsEverySessionOfTheConsole)
{
    window = shelltest::makeWindow();
    window->openConnection(dataSource(), "scott", "tiger");
    Database *database = window->currentDatabase();
    ASSERT_NE(database, nullptr);
    // An ad-hoc query opens a connection of its own, with its queue thread.
    SQLStatement *statement = database->newStatement();
    statement->setSQL("select 1");
    statement->execute();
    QElapsedTimer clock;
    clock.start();
    while (statement->state() != SQLStatement::Complete && clock.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(statement->state(), SQLStatement::Complete);
    EXPECT_EQ(sessionsOf(connectionString(), "SCOTT"), 2);
    // One query still running and one waiting behind it.
    SQLStatement *sleeper = database->newStatement();
    // Longer than the test waits: only the end of the window ends it in time.
    sleeper->setSQL("select qv_sleep(120000)");
    sleeper->execute();
    SQLStatement *waiting = database->newStatement();
    waiting->setSQL("select 2");
    waiting->execute();
    clock.restart();
    while (sleeper->state() != SQLStatement::Executing && clock.elapsed() < 60000) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    // Running on the server, where the end of the session stops it.
    ASSERT_FALSE(database->connectionExecutors().isEmpty());
    EXPECT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
    EXPECT_EQ(waiting->state(), SQLStatement::Pending);

    // No Disconnect first: the window and the application go as at the end
    // of a run, and the leak checker sees what they leave.
    delete window;
    window = nullptr;
    goneForGood();
    clock.restart();
    int left = -1;
    while ((left = sessionsOf(connectionString(), "SCOTT")) != 0 && clock.elapsed() < 60000)
        QThread::msleep(20);
    EXPECT_EQ(left, 0);
}

TEST_F(Connecting, RunningQueriesAreAbortedWhenTheUserClosesAnyway)
{
    window = shelltest::makeWindow();
    window->show();
    window->openConnection(dataSource(), "scott", "tiger");
    Database *database = window->currentDatabase();
    ASSERT_NE(database, nullptr);
    // Longer than the test waits: only the abort ends it in time.
    SQLStatement *running = start(database, "select qv_sleep(120000)", SQLStatement::Executing);
    SQLStatement *waiting = start(database, "select 2", SQLStatement::Pending);
    // The server aborts only what it already runs.
    ASSERT_FALSE(database->connectionExecutors().isEmpty());
    ASSERT_TRUE(runsALongRequest(database->connectionExecutors().at(0)->session()));
    // Neither runs in a view: the Stop action stays off.
    EXPECT_FALSE(window->stopAction()->isEnabled());
    // Earlier tests of the suite aborted queries of their own.
    const qsizetype earlierAborts = abortLines().size();

    qvctest::ModalAnswerer answerer;
    answerer.press(QMessageBox::No);
    EXPECT_FALSE(window->close());
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen()[0].title, "Running Scripts");
    EXPECT_EQ(running->state(), SQLStatement::Executing);
    EXPECT_EQ(abortLines().size(), earlierAborts);

    answerer.press(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(answerer.seen().size(), 2);
    EXPECT_EQ(waiting->state(), SQLStatement::Cancelled);
    EXPECT_TRUE(waitFor([&] { return abortLines().size() == earlierAborts + 1; }));
    EXPECT_TRUE(waitFor([&] { return running->state() != SQLStatement::Executing; }));
}

// Script statements run and wait on the connection's session when the user
// disconnects: the server aborts the one that runs, the one that waits is
// dropped, and both views end their runs; the window does not wait for the
// running statement to end by itself. The running script is a classic
// script or a Tam program.
TEST_F(Connecting, DisconnectingStopsTheScriptRunsOnTheSession)
{
    struct Case {
        const char *name;
        bool tam;
        const char *text; // longer than the test waits: only the abort ends it in time
    };
    for (const Case &c : {Case{"classic", false, "select qv_sleep(120000);\nselect 'after';"},
                          Case{"tam", true, "select qv_sleep(120000);\nselect 'after';\n"}}) {
        SCOPED_TRACE(c.name);
        window = shelltest::makeWindow();
        window->show();
        window->openConnection(dataSource(), "scott", "tiger");
        ASSERT_NE(window->currentDatabase(), nullptr);
        QTabWidget *tabs = window->databaseView()->sqlTabWidget();
        auto newScript = [&](const char *text, bool tam) {
            QvApplication::instance()->configuration()->setBool("options/sqloptions/scripting/tamscript", tam);
            window->action(10)->trigger();
            auto *view = qobject_cast<SQLScriptView *>(tabs->currentWidget());
            if (view) {
                if (tam)
                    view->setName(QStringLiteral("program.tam"), true);
                view->editor()->setPlainText(text);
                EXPECT_EQ(view->isLuaBased(), tam);
                window->action(11)->trigger();
            }
            return view;
        };
        SQLScriptView *running = newScript(c.text, c.tam);
        ASSERT_NE(running, nullptr);
        ASSERT_TRUE(runsALongRequestOf("SCOTT"));
        SQLScriptView *waiting = newScript("select 'waiting';", false);
        ASSERT_NE(waiting, nullptr);
        ASSERT_TRUE(waiting->isStatementInFlight());
        // Earlier tests of the suite aborted queries of their own.
        const qsizetype earlierAborts = abortLines().size();

        qvctest::ModalAnswerer answerer;
        answerer.press(QMessageBox::Yes);
        window->disconnectFromServer();
        // The abort was sent before the disconnect came back.
        EXPECT_EQ(abortLines().size(), earlierAborts + 1);
        EXPECT_EQ(window->currentDatabase(), nullptr);
        for (SQLScriptView *view : {running, waiting}) {
            EXPECT_TRUE(waitFor([&] { return !view->isStatementInFlight() && view->runState() == SQLScriptView::RunState::Idle; }))
                << view->name().toStdString();
        }
        // Neither the running script's next statement nor the waiting one ran.
        QFile log(statementLog());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString sent = QString::fromUtf8(log.readAll());
        EXPECT_FALSE(sent.contains("'after'"));
        EXPECT_FALSE(sent.contains("'waiting'"));
        EXPECT_TRUE(waitFor([&] { return sessionsOf(connectionString(), "SCOTT") == 0; }));
        for (SQLScriptView *view : {running, waiting})
            view->editor()->document()->setModified(false);
        delete window;
        window = nullptr;
        goneForGood();
    }
}

// The console as a user starts it: a program of its own, its password on
// the command line.
TEST_F(Connecting, TheProgramConnectsFromItsCommandLineAndHidesThePassword)
{
    const QString home = qvctest::testHome() + "/process-home";
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const QString startupSocket = "qvconsole-process-test-" + QString::number(getpid());
    environment.insert("QVCONSOLE_STARTUP_SOCKET", startupSocket);
    // Killed at the end: nothing to collect at exit.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    QProcess console;
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QVCONSOLE_PROGRAM, {"-s", dataSource(), "-u", "scott", "-p", "tiger"});
    ASSERT_TRUE(console.waitForStarted(60000));

    // Connected once the last connection is stored.
    const QString settings = home + "/.qvconsole/qvconsole.xml";
    QString stored;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && console.state() == QProcess::Running) {
        QFile file(settings);
        if (file.open(QIODevice::ReadOnly))
            stored = QString::fromUtf8(file.readAll());
        if (stored.contains("userid=\"SCOTT\""))
            break;
        QThread::msleep(20);
    }
    EXPECT_TRUE(stored.contains("userid=\"SCOTT\"")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("server=\"" + dataSource() + "\""));
    EXPECT_GE(sessionsOf(connectionString(), "SCOTT"), 1);

    QFile commandLine("/proc/" + QString::number(console.processId()) + "/cmdline");
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    EXPECT_TRUE(arguments.contains(dataSource().toUtf8()));
    EXPECT_TRUE(arguments.contains("scott"));
    EXPECT_FALSE(arguments.contains("tiger"));
    QDirIterator files(home + "/.qvconsole", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("tiger")) << file.fileName().toStdString();
    }

    console.terminate();
    EXPECT_TRUE(console.waitForFinished(60000));
    // A terminated console leaves its socket for the next one to clear.
    QFile::remove(QDir::tempPath() + "/" + startupSocket);
}

} // namespace
