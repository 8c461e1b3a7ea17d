// The main window's closing, its crash-report and tool commands: the bulk
// transfers, the Query Analyser page and the data-source program.
#include <QAction>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTabWidget>

#include "qtapps/qvconsole/app/qvc_connectdialog.h"
#include "qtapps/qvconsole/app/qvc_crashreport.h"
#include "qtapps/qvconsole/app/qvc_crashreportdialog.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/bulk/qvc_exporter.h"
#include "qtapps/qvconsole/bulk/qvc_importer.h"
#include "qtapps/qvconsole/bulk/qvc_loader.h"
#include "qtapps/qvconsole/bulk/qvc_unloader.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_queryanalyzerdialog.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_savechangesdialog.h"

// ---- Closing

void MainWindow::collectRunningStatements(DataItem *item, QList<DataItem *> &list)
{
    // A null item adds nothing, so a tree without a root is no special case.
    if (!item)
        return;
    const int count = item->childCount();
    // An item with children counts as a group: the walk goes down into it and its own class and
    // state are not looked at. Only leaves reach the tests below.
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            collectRunningStatements(item->child(i), list);
        return;
    }
    if (!item->inherits("SQLStatement"))
        return;
    const int state = static_cast<SQLStatement *>(item)->state();
    if (state == SQLStatement::Pending || state == SQLStatement::Executing)
        list << item;
}

// Lists the script views in tab order. A tab that holds another kind of widget fails the cast and
// is left out; without a database view or tab widget the list is empty.
QList<MainViewInterface *> MainWindow::scriptViews() const
{
    QList<MainViewInterface *> views;
    QTabWidget *tabs = dbView ? dbView->sqlTabWidget() : nullptr;
    if (!tabs)
        return views;
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto *view = qobject_cast<SQLScriptView *>(tabs->widget(i)))
            views << view;
    }
    return views;
}

// Puts its questions before it aborts anything: first about running statements, then about unsaved
// scripts. A refusal or a failed save ignores the event and returns, so the window stays open and
// the statements go on. The aborts, the settings and accept() come only after both stages.
void MainWindow::closeEvent(QCloseEvent *event)
{
    QList<MainViewInterface *> changed;
    for (MainViewInterface *view : scriptViews()) {
        if (view->isModified())
            changed << view;
    }
    QList<DataItem *> running;
    if (historyTreeWidget)
        collectRunningStatements(historyTreeWidget->rootItem(), running);

    // The stop action counts as well: while it is enabled something is taken to be running, even
    // if the history holds no pending or executing statement.
    if (!running.isEmpty() || (stopActionMember && stopActionMember->isEnabled())) {
        const int answer = QMessageBox::warning(
            this, QStringLiteral("Running Scripts"),
            QStringLiteral("There are scripts or ad-hoc queries that are still running. They will be aborted on "
                           "exit.\n\nDo you want to exit?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    // A statement may end, and be discarded, while the save dialog is open.
    QList<QPointer<SQLStatement>> toAbort;
    for (DataItem *item : std::as_const(running))
        toAbort << static_cast<SQLStatement *>(item);

    if (!changed.isEmpty()) {
        SaveChangesDialog dialog(this);
        for (MainViewInterface *view : std::as_const(changed))
            dialog.addItem(view);
        dialog.exec();
        if (dialog.isCancelled()) {
            event->ignore();
            return;
        }
        // A view left unchecked goes unsaved. With three checked views and a failing second save,
        // the first stays saved, the third is not tried and the window stays open.
        for (MainViewInterface *view : std::as_const(changed)) {
            if (dialog.isChecked(view) && !view->save()) {
                event->ignore();
                return;
            }
        }
    }

    // The warning promised it: nothing the user started goes on running on
    // the server once the console has gone.
    for (const QPointer<SQLStatement> &statement : std::as_const(toAbort)) {
        if (statement)
            statement->abort();
    }

    // The reload comes before the window values are set and save() after them, so a reload cannot
    // replace what is set here.
    if (Configuration *configuration = QvApplication::instance()->configuration()) {
        configuration->reload();
        if (configuration->getBool("options/generaloptions/windowstate@restore", false)) {
            // Both calls give raw bytes, kept as hex text: a byte 0xFF becomes "ff". Restoring has
            // to decode the hex first and pass the same version, 0, to restoreState(), which
            // refuses any other.
            configuration->setString("options/generaloptions/windowstate", QString::fromLatin1(saveState(0).toHex()));
            configuration->setString("options/generaloptions/windowgeometry", QString::fromLatin1(saveGeometry().toHex()));
        }
        configuration->save();
    }
    event->accept();
}

// ---- Crash reports

void MainWindow::publishCrashReportTexts()
{
    setCrashReportTexts(crashReportTitle.toUtf8().constData(), crashReportVersion.toUtf8().constData());
}

void MainWindow::showCrashReports()
{
    CrashReportDialog dialog(this);
    dialog.exec();
}

// ---- Tools

void MainWindow::startImport(DataItem *item)
{
    (new Importer(this, item))->showDialog();
}

void MainWindow::startExport(DataItem *item)
{
    (new Exporter(this, item))->showDialog();
}

void MainWindow::startLoad(DataItem *item)
{
    (new Loader(this, item))->showDialog();
}

void MainWindow::startUnload(DataItem *item)
{
    (new Unloader(this, item))->showDialog();
}

void MainWindow::showQueryAnalyser()
{
    if (!dbView)
        return;
    // Closing the page's tab deletes it.
    if (!queryAnalyser || dbView->indexOf(queryAnalyser) < 0) {
        queryAnalyser = new QueryAnalyzerDialog(this);
        dbView->addTab(queryAnalyser, QStringLiteral("Query Analyser"));
    }
    dbView->setCurrentWidget(queryAnalyser);
}

void MainWindow::findOdbcAdministrator()
{
    odbcAdministratorPath = ConnectDialog::administratorPath();
}

// Needs findOdbcAdministrator() to have run first: with an empty path nothing is started.
void MainWindow::startOdbcAdministrator()
{
    if (odbcAdministratorPath.isEmpty())
        return;
    // QProcess's destructor kills a program that still runs, so the old object is kept until a new
    // start replaces it.
    delete odbcProcess;
    odbcProcess = new QProcess(this);
    connect(odbcProcess, &QProcess::finished, this, &MainWindow::odbcDone);
    // The absolute path found beside the console: never a shell, never PATH.
    odbcProcess->start(odbcAdministratorPath, QStringList(), QIODevice::ReadWrite);
    // Blocks without a time limit until the program has started or failed to. The action is
    // switched off only on success: after a failed start no finished signal comes, so odbcDone()
    // could not switch it on again.
    if (odbcProcess->waitForStarted(-1))
        setActionEnabled(42, false);
}

// The finished signal also comes after a crash, so exit code and status are ignored and the action
// is enabled again either way.
void MainWindow::odbcDone(int, QProcess::ExitStatus)
{
    setActionEnabled(42, true);
}
