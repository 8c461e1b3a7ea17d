// Tabs whose link to the server was lost: a query whose fetch the server's
// restart cut off, its rows kept and labelled as an incomplete result, and
// a script whose statement the restart cut off, ended with its error
// rather than reading as still running.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <string>
#include <vector>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

namespace {

using qvcshots::waitUntil;

// Stops the fixture's server and starts it again on the same port with the
// same data, as an administrator restarts a server.
bool restart(qvcshots::FixtureServer &fixture)
{
    const int port = fixture.process->port;
    fixture.process->stop();
    fixture.process = std::make_unique<qvts::TestServerProcess>(std::vector<std::string>{
        "--listen", "127.0.0.1:" + std::to_string(port), "--fixture",
        std::string(QV_SCENE_FIXTURES) + "/console/catalogue.sql"});
    return fixture.process->ok();
}

qvcshots::Scene incompleteQuery("lostlink_query_incomplete", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    window->databaseView()->sqlTriggered();
    auto *view = qobject_cast<SQLView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    if (!view)
        return static_cast<QWidget *>(window);
    // The first rows come at once; the server holds the others back.
    view->editor()->setPlainText(
        QStringLiteral("select n, cast('x' as char(8000)) w,\n"
                       "       qv_sleep(case when n > 20 then 120000 else 0 end) s\n"
                       "  from (select row_number() over () as n\n"
                       "          from SALES.ORDERS a, SALES.ORDERS b, SALES.ORDERS c) t"));
    view->performAction(11);
    waitUntil([&] {
        SQLStatement *statement = view->statement();
        return statement && statement->results() && statement->results()->storedRowCount() > 0;
    }, 60000);
    if (!restart(fixture))
        return static_cast<QWidget *>(window);
    // A loaded machine takes a while to see the link go.
    waitUntil([&] { return view->statusLabel()->text().contains(QStringLiteral("(Errored)")); }, 60000);
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

qvcshots::Scene failedScript("lostlink_script_failed", [] {
    static qvcshots::FixtureServer fixture;
    // The server's statement log says when the statement the restart cuts
    // off has reached it.
    const QString log = QDir::temp().filePath(QStringLiteral("lostlink-statements.log"));
    fixture.windowSwitches = {"--log-statements", log.toStdString()};
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    window->databaseView()->sqlScriptTriggered();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    if (!view)
        return static_cast<QWidget *>(window);
    auto idle = [&] { return !view->isStatementInFlight() && view->runState() == SQLScriptView::RunState::Idle; };
    auto start = [&](const QString &text) {
        view->editor()->setPlainText(text);
        window->action(11)->trigger();
    };
    start(QStringLiteral("select count(*) from SALES.ARCHIVE where ID <> 2101;"));
    waitUntil(idle);
    // The restart comes while the server runs the next statement.
    start(QStringLiteral("select qv_sleep(120000);"));
    waitUntil([&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("qv_sleep(120000)");
    });
    if (!restart(fixture))
        return static_cast<QWidget *>(window);
    waitUntil(idle, 60000);
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

} // namespace
