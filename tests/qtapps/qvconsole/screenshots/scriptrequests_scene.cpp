// The script window's questions and panels: the prompt of a "set prompt"
// command, the question asked when a running script is edited, the Script
// Variables dock of a paused run, and the problem-query analyser ranking
// three long statements of other sessions.
#include <QApplication>
#include <QDockWidget>
#include <QThread>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_promptdialog.h"
#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"
#include "qtapps/qvconsole/script/qvc_scriptchangeddialog.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"

namespace {

using qvcshots::waitUntil;

qvcshots::Scene promptDialog("script_prompt_dialog", [] {
    auto *dialog = new PromptDialog(QStringLiteral("Amount to book"), QStringLiteral("total"));
    return static_cast<QWidget *>(dialog);
});

qvcshots::Scene changedDialog("script_changed_dialog", [] {
    return static_cast<QWidget *>(new ScriptChangedDialog);
});

qvcshots::Scene variablesDock("script_variables_dock", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    QvApplication::instance()->configuration()->setBool("options/sqloptions/scripting/autoshowscriptvars", true);
    window->databaseView()->sqlScriptTriggered();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    if (!view)
        return static_cast<QWidget *>(window);
    view->editor()->setPlainText(QStringLiteral("set var region NO;\n"
                                                "set var Checked_by Ines;\n"
                                                "select count(*) from SALES.ORDERS;\n"
                                                "update SALES.ORDERS set NOTE = 'checked' where ONO = 11;\n"));
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(4);
    window->action(15)->trigger();
    waitUntil([&] { return view->runState() == SQLScriptView::RunState::Held; });
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

// Keeps the receiver of the long statements' completions.
class Sink : public QObject
{
};

qvcshots::Scene analyser("query_analyser_ranked", [] {
    static qvcshots::FixtureServer fixture;
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    // Three other sessions, started a second apart, so that their running
    // times differ.
    static Sink sink;
    for (int i = 0; i < 3; ++i) {
        auto *other = new Database(&fixture.env);
        other->connectToServer(QStringLiteral("Brenvik QV7"), QStringLiteral("127.0.0.1"), fixture.process->port,
                               QStringLiteral("sys"), QStringLiteral("sys"));
        other->runQuery(QStringLiteral("select qv_sleep(120000) from SALES.ORDERS where ONO = ") +
                            QString::number(10 + i),
                        &sink, 0, nullptr, -1);
        waitUntil([] { return false; }, 1100);
    }
    // Wide enough for every column of the default tests.
    window->resize(1560, 760);
    window->showQueryAnalyser();
    auto *page = qobject_cast<QueryAnalyzerDialog *>(window->databaseView()->currentWidget());
    if (!page)
        return static_cast<QWidget *>(window);
    waitUntil([&] { return page->tableModel()->rowCount() >= 3; }, 20000);
    // A whole cycle, so that every test has given its figures.
    waitUntil([] { return false; }, 2500);
    page->grid()->resizeColumnsToContents();
    page->grid()->selectRow(0);
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

} // namespace
