// The main window as a first start shows it: the default layout with the
// query history in front, in a HOME of its own; and the same window with a
// script open and the log pane in front, holding plain lines, statements
// and an error with a line after it.
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/screenshots/scene.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"

namespace {

MainWindow *firstStartWindow()
{
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    registerMainWindowEventTypes();
    registerMetadataCreator();
    // The screenshot program's own arguments are no files to open.
    QvApplication::instance()->setFileArguments({});
    auto *window = new MainWindow;
    window->resize(1200, 800);
    return window;
}

qvcshots::Scene mainWindow("main_window", [] { return firstStartWindow(); });

qvcshots::Scene mainWindowLogs("main_window_logs", [] {
    MainWindow *window = firstStartWindow();
    SQLScriptView *script = window->databaseView()->addSqlScriptView(nullptr);
    script->insertText("select TNO, USER_ID, LAST_COMMAND\n  from SYS.OXA_CURTRANS;\n");
    window->addLogMessage("Received files from a second console: /home/ann/report.sql", "General", true);
    window->addLogMessage("The connection to qvtest as ANN was lost and has been made again.", "General", true);
    window->logAction("drop table SALES.\"Old Orders\" cascade");
    window->logAction("grant select on SALES.ORDERS to ann;");
    window->addLogMessage("<html><span style=\"color:red\">Cannot open file /home/ann/missing.tam</span><html>",
                          "<output>", false);
    // The red line ends its own line: what follows starts a new one.
    window->addLogMessage("Opened /home/ann/report.sql instead", "<output>", true);
    window->findChild<QDockWidget *>("logdock")->raise();
    QTabWidget *logs = window->logTabWidget();
    logs->setCurrentIndex(logs->count() - 1);
    return window;
});

} // namespace
