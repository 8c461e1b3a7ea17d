// A script paused in the debugger: the arrow on the next statement, a
// breakpoint beside it, and the results of the statement that ran last.
#include <QApplication>
#include <QTextBlock>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/screenshots/fixture_server.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"

namespace {

using qvcshots::waitUntil;

// Starts a main window on a fixture server, opens a script view, fills it, sets a breakpoint and
// triggers a run, then waits for the view to report Held. Without a root or a script view the
// window is returned as it stands.
qvcshots::Scene debugPaused("scriptview_debug_paused", [] {
    // Static, because the runner shows and grabs the window only after this lambda has returned,
    // and the server has to be there still.
    static qvcshots::FixtureServer fixture;
    MainWindow *window = fixture.startWindow();
    if (!fixture.root)
        return static_cast<QWidget *>(window);
    window->databaseView()->sqlScriptTriggered();
    auto *view = qobject_cast<SQLScriptView *>(window->databaseView()->sqlTabWidget()->currentWidget());
    if (!view)
        return static_cast<QWidget *>(window);
    view->editor()->setPlainText(QStringLiteral("-- Orders of the northern customers\n"
                                                "select o.ONO, c.NAME, o.AMOUNT, o.NOTE\n"
                                                "  from SALES.ORDERS o, SALES.CUSTOMERS c\n"
                                                " where o.CUST = c.ID and c.REGION = 'NO';\n"
                                                "\n"
                                                "update SALES.ORDERS set NOTE = 'checked'\n"
                                                " where ONO = 11;\n"
                                                "select count(*) from SALES.ORDERS;\n"));
    static_cast<SQLScriptEdit *>(view->editor())->toggleBreakpoint(6);
    window->action(15)->trigger();
    waitUntil([&] { return view->runState() == SQLScriptView::RunState::Held; });
    QApplication::processEvents();
    return static_cast<QWidget *>(window);
});

} // namespace
