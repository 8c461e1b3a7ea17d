// The Query History dock's behaviour: opening an entry in the SQL tabs,
// the context menu built from the selection and its commands, the floating
// statement and script views and their clean-up, and the script variables
// dock that shows and hides by the settings.
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>

#include <algorithm>

#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"

namespace {

// Root nodes are recognised by comparing their text with these two strings, so they must equal the
// labels shown in the tree.
const QString adHocRootText = QStringLiteral("Ad Hoc Queries");
const QString scriptRootText = QStringLiteral("Queries by script");

SQLStatement *statementOf(DataItem *item)
{
    return qobject_cast<SQLStatement *>(item);
}

// Narrower than isUnfinished, which counts every state except the three final ones. This one
// decides whether a single statement gets an abort entry with its name.
bool isRunning(SQLStatement *statement)
{
    const int state = statement->state();
    return state == SQLStatement::Pending || state == SQLStatement::Executing;
}

bool isUnfinished(SQLStatement *statement)
{
    const int state = statement->state();
    return state != SQLStatement::Cancelled && state != SQLStatement::Errored && state != SQLStatement::Complete;
}

// Script nodes are told apart by object name rather than by class. The names have to match those
// given to the nodes when they are created.
bool isScriptNode(DataItem *item)
{
    const QString name = item->objectName();
    return name == QLatin1String("sqlscript") || name == QLatin1String("sqlscriptrun") ||
           name == QLatin1String("sqlscriptgroup") || name == QLatin1String("sqlscriptresults");
}

} // namespace

void MainWindow::connectHistoryTree()
{
    connect(historyTreeWidget, &QTreeWidget::itemSelectionChanged, this, &MainWindow::historyTreeSelectionChanged);
    connect(historyTreeWidget, &QTreeWidget::doubleClicked, this, &MainWindow::historyTreeDoubleClicked);
    connect(historyTreeWidget, &DataItemTree::contextMenuEventFired, this, &MainWindow::historyTreeContextMenuFired);
    // All eight actions share one slot, which finds out by sender() which of them was triggered. A
    // new action needs an entry here and a branch there.
    for (QAction *each : {abortQueryAction, openQueryAction, openScriptResultsAction, discardResultsAction,
                          makeAdHocAction, discardQueryAction, discardScriptRunsAction, queriesToScriptAction})
        connect(each, &QAction::triggered, this, &MainWindow::historyTreeActionTriggered);
}

void MainWindow::historyTreeSelectionChanged()
{
    const QList<DataItem *> items = historyTreeWidget->selectedDataItems();
    // Only a single selected item opens. A selection of several is left for the context menu to
    // act on.
    if (items.size() != 1)
        return;
    openHistoryItem(items.first());
    // Bringing a tab forward can move the focus into it. Taking it back lets the arrow keys go on
    // walking through the history.
    historyTreeWidget->setFocus();
}

// Opens the item again even when it is already selected, a case in which no selection change is
// signalled.
void MainWindow::historyTreeDoubleClicked(const QModelIndex &index)
{
    openHistoryItem(historyTreeWidget->dataItemFor(index));
}

// Shows a statement or a script's results in the SQL tabs, reusing a tab that already shows it
// before adding one. Other items, such as the root nodes, only bring the SQL tabs to the front.
void MainWindow::openHistoryItem(DataItem *item)
{
    if (!item)
        return;
    DatabaseView *view = databaseView();
    if (!view)
        return;
    Database *database = view->currentDatabase();
    QTabWidget *tabs = view->sqlTabWidget();
    if (!tabs)
        return;
    view->setCurrentWidget(tabs);

    if (SQLStatement *statement = statementOf(item)) {
        // Stays -1 when no tab holds this statement. The loop ends at the first match.
        int shown = -1;
        for (int i = 0; i < tabs->count() && shown < 0; ++i) {
            auto *sqlView = qobject_cast<SQLView *>(tabs->widget(i));
            if (sqlView && sqlView->statement() == statement)
                shown = i;
        }
        if (shown >= 0) {
            tabs->setCurrentIndex(shown);
        } else if (database) {
            auto *sqlView = new SQLView(database, statement);
            tabs->setCurrentIndex(tabs->addTab(sqlView, sqlView->queryName()));
            connect(sqlView, &SQLView::nameChanged, view, &DatabaseView::sqlViewNameChanged);
        } else {
            // Without a current database no new view can be made, so the first statement tab takes
            // the statement over. If there is no such tab, nothing opens.
            for (int i = 0; i < tabs->count(); ++i) {
                if (auto *sqlView = qobject_cast<SQLView *>(tabs->widget(i))) {
                    sqlView->setStatement(statement, true);
                    tabs->setCurrentIndex(i);
                    break;
                }
            }
        }
    } else if (auto *node = qobject_cast<ScriptResults *>(item)) {
        bool shown = false;
        for (int i = 0; i < tabs->count() && !shown; ++i) {
            auto *scriptView = qobject_cast<SQLScriptView *>(tabs->widget(i));
            // The match is by script, not by results node, so a tab showing other results of the
            // same script is reused and bound to this node.
            if (scriptView && scriptView->script() == node->script()) {
                tabs->setCurrentIndex(i);
                scriptView->bindResults(node);
                shown = true;
            }
        }
        if (!shown)
            view->addSqlScriptView(node);
    }
    updateActions();
}

// Builds the menu in two passes. The first adds entries for a single item, and for the two root
// nodes it shows a short menu and returns. The second looks at the whole selection and adds the
// abort, discard and script entries that fit all of it.
void MainWindow::historyTreeContextMenuFired(QContextMenuEvent *event, QTreeWidget *, QModelIndex *)
{
    QMenu *menu = historyMenu;
    // The menu and its actions are reused for each request. Action texts last from one menu to the
    // next, so an entry whose wording varies gets its text set before it is added.
    menu->clear();
    bool hasEntries = false;
    const QList<DataItem *> items = historyTreeWidget->selectedDataItems();
    // Without an event the menu opens at the mouse pointer.
    const QPoint where = event ? event->globalPos() : QCursor::pos();

    if (items.size() == 1) {
        DataItem *item = items.first();
        if (SQLStatement *statement = statementOf(item)) {
            const QString name = statement->property(QStringLiteral("queryname"));
            openQueryAction->setText(QStringLiteral("Open '") + name + QStringLiteral("' In New Window"));
            menu->addAction(openQueryAction);
            if (isRunning(statement)) {
                menu->addSeparator();
                abortQueryAction->setText(QStringLiteral("Abort '") + name + QLatin1Char('\''));
                menu->addAction(abortQueryAction);
            }
            hasEntries = true;
        } else if (qobject_cast<ScriptResults *>(item)) {
            openScriptResultsAction->setText(QStringLiteral("Open '' In New Window"));
            menu->addAction(openScriptResultsAction);
            menu->addAction(makeAdHocAction);
            hasEntries = true;
        } else if (item->text() == scriptRootText) {
            menu->addAction(discardScriptRunsAction);
            menu->exec(where);
            return;
        } else if (item->text() == adHocRootText) {
            abortQueryAction->setText(QStringLiteral("Abort all running queries"));
            menu->addAction(abortQueryAction);
            menu->exec(where);
            return;
        }
    }

    // Flags gathered over the selection. With one Executing and one Complete statement,
    // allStatements and someUnfinished are true while allUnfinished and discardable are false. The
    // menu then offers to abort, to discard the queries and to make a script, but not to discard
    // results.
    bool allStatements = true;
    bool allUnfinished = true;
    bool someUnfinished = false;
    bool discardable = true;
    for (DataItem *item : items) {
        SQLStatement *statement = statementOf(item);
        const bool unfinished = statement && isUnfinished(statement);
        allStatements = allStatements && statement;
        allUnfinished = allUnfinished && unfinished;
        someUnfinished = someUnfinished || unfinished;
        // One unfinished statement, or one item that is neither a statement nor a script node,
        // rules out discarding results for the whole selection.
        if (unfinished || (!statement && !isScriptNode(item)))
            discardable = false;
    }

    if (allUnfinished || (allStatements && someUnfinished && items.size() > 1)) {
        abortQueryAction->setText(items.size() == 1 ? QStringLiteral("Abort Query")
                                                      : QStringLiteral("Abort selected queries"));
        // An action already in the menu moves to the end with its new text.
        menu->removeAction(abortQueryAction);
        menu->addAction(abortQueryAction);
        hasEntries = true;
    }
    if (allStatements)
        menu->addAction(discardQueryAction);
    if (discardable) {
        if (hasEntries)
            menu->addSeparator();
        menu->addAction(discardResultsAction);
        hasEntries = true;
    }
    if (allStatements && !items.isEmpty()) {
        queriesToScriptAction->setEnabled(true);
        if (hasEntries)
            menu->addSeparator();
        menu->addAction(queriesToScriptAction);
        hasEntries = true;
    }
    if (hasEntries)
        menu->exec(where);
}

// Runs the command of the action that sent the signal on the tree's current selection, read afresh
// here. It has to be reached through a signal, since sender() is null in a direct call and no
// branch would match.
void MainWindow::historyTreeActionTriggered()
{
    QObject *from = sender();
    const QList<DataItem *> items = historyTreeWidget->selectedDataItems();
    if (from == abortQueryAction) {
        for (DataItem *item : items) {
            if (SQLStatement *statement = statementOf(item)) {
                statement->abort();
            } else if (item->text() == adHocRootText) {
                // The "Ad Hoc Queries" node stands for its children, so choosing "Abort all
                // running queries" reaches each statement directly below it.
                for (DataItem *child : item->childList()) {
                    if (SQLStatement *statement = statementOf(child))
                        statement->abort();
                }
            }
        }
    } else if (from == openQueryAction) {
        openStatementWindow(items);
    } else if (from == openScriptResultsAction) {
        openScriptResultsWindow(items);
    } else if (from == discardQueryAction || from == discardScriptRunsAction) {
        // Collects what is not a statement for the script clean-up below. Walking backwards and
        // prepending keeps the selection's order: from a statement S and nodes A and B, first B
        // and then A goes in front, giving A, B.
        QList<DataItem *> rest;
        DataItem *adHoc = QvApplication::instance()->adHocQueriesItem();
        for (int i = int(items.size()) - 1; i >= 0; --i) {
            SQLStatement *statement = statementOf(items.at(i));
            if (!statement) {
                rest.prepend(items.at(i));
                continue;
            }
            if (statement->state() == SQLStatement::Executing)
                statement->abort();
            // Under the connection's queue lock; a statement that a queue
            // thread still holds is released and deleted by that thread.
            statement->removeFromHistory(adHoc);
        }
        // For the "Queries by script" node the loop finds no statement, so the node itself arrives
        // here.
        SQLScript::discardHistoryItems(rest);
    } else if (from == discardResultsAction) {
        SQLScript::discardHistoryItems(items);
    } else if (from == queriesToScriptAction) {
        queriesToScript(items);
    } else if (from == makeAdHocAction) {
        makeAdHocQuery(items);
    }
}

// Writes the SQL of the selected statements into a new script tab, one after the other, and skips
// items that are not statements.
void MainWindow::queriesToScript(const QList<DataItem *> &items)
{
    DatabaseView *view = databaseView();
    if (!view)
        return;
    SQLScriptView *script = view->addSqlScriptView(nullptr);
    QList<SQLStatement *> statements;
    for (DataItem *item : items) {
        if (SQLStatement *statement = statementOf(item))
            statements.append(statement);
    }
    // The order the queue threads started them in, across connections and
    // midnight; statements that never started come first.
    std::stable_sort(statements.begin(), statements.end(), [](SQLStatement *a, SQLStatement *b) {
        // Statements with equal numbers keep their selection order, because the sort is stable.
        return a->startSequence() < b->startSequence();
    });
    for (int i = 0; i < statements.size(); ++i) {
        // Trimming comes first so that the last character is the one that counts: "select 1 "
        // becomes "select 1;" while "select 1; " gets no second semicolon.
        QString sql = statements.at(i)->sql().trimmed();
        if (!sql.endsWith(QLatin1Char(';')))
            sql += QLatin1Char(';');
        // The line break goes before each statement but the first, so the script does not end in
        // an empty line.
        if (i > 0)
            script->insertText(QStringLiteral("\n"));
        script->insertText(sql);
    }
}

// Opens the text of one script result as a new statement in a tab of its own. The statement is
// only prepared here, and the script's results node is left as it was.
void MainWindow::makeAdHocQuery(const QList<DataItem *> &items)
{
    if (items.size() != 1)
        return;
    auto *node = qobject_cast<ScriptResults *>(items.first());
    DatabaseView *view = databaseView();
    Database *database = view ? view->currentDatabase() : nullptr;
    // The order of these tests matters: a database was found only through a view, so the view is
    // known to exist when its tab widget is asked for.
    if (!node || !database || !view->sqlTabWidget())
        return;
    SQLStatement *statement = database->newStatement();
    statement->setSQL(node->statementText());
    auto *sqlView = new SQLView(database, statement);
    connect(statement, &SQLStatement::resultsAltered, sqlView, &SQLView::updateResultsTable);
    QTabWidget *tabs = view->sqlTabWidget();
    tabs->setCurrentIndex(tabs->addTab(sqlView, sqlView->queryName()));
    connect(sqlView, &SQLView::nameChanged, view, &DatabaseView::sqlViewNameChanged);
}

// ---------------------------------------------------------------- floating views

void MainWindow::openStatementWindow(const QList<DataItem *> &items)
{
    // Unlike openHistoryItem, this does not look for a view already showing the statement, so one
    // statement can be open in a tab and in several windows at once.
    DatabaseView *view = databaseView();
    if (items.size() != 1 || !view || !view->currentDatabase())
        return;
    SQLStatement *statement = statementOf(items.first());
    auto *sqlView = new SQLView(view->currentDatabase(), statement);
    auto *dock = new QDockWidget(statement ? statement->property(QStringLiteral("queryname")) : QString(), this);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWidget(sqlView);
    // The dock is first given a place in the main window and then floated, so the user can dock it
    // later.
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->setFloating(true);
    // removeHiddenPanes finds the dock by this name. If the two differ, a closed window and its
    // view stay in memory until the main window goes.
    dock->setObjectName(QStringLiteral("sqlviewdoc"));
    connect(sqlView, &SQLView::nameChanged, view, &DatabaseView::sqlViewNameChanged);
    // Connected last, so visibility changes during the set-up above do not ask for a clean-up.
    connect(dock, &QDockWidget::visibilityChanged, this, &MainWindow::paneVisibilityChanged);
}

void MainWindow::openScriptResultsWindow(const QList<DataItem *> &items)
{
    DatabaseView *view = databaseView();
    auto *node = items.size() == 1 ? qobject_cast<ScriptResults *>(items.first()) : nullptr;
    if (!node || !view)
        return;
    auto *scriptView = new SQLScriptView(node);
    auto *dock = new QDockWidget(QStringLiteral("Results"), this);
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    dock->setWidget(scriptView);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->setFloating(true);
    dock->setObjectName(QStringLiteral("scriptviewdoc"));
    connect(dock, &QDockWidget::visibilityChanged, this, &MainWindow::paneVisibilityChanged);
    // A floating view lies outside the server tabs, so it has to be told when another server tab
    // becomes current.
    connect(view->serverTabWidget(), &QTabWidget::currentChanged, scriptView, &SQLScriptView::dbChanged);
}

void MainWindow::paneVisibilityChanged(bool)
{
    // Never inside the dock's own show or hide handling.
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(paneCheckEventType)));
}

// Drops the floating statement and script docks that are no longer visible. It checks each dock's
// state at the time it runs, so several requests in a row do no harm, and a dock shown again
// meanwhile is kept.
void MainWindow::removeHiddenPanes()
{
    for (const char *name : {"sqlviewdoc", "scriptviewdoc"}) {
        // A list made by findChildren is a copy, so removing docks does not disturb the loop.
        const QList<QDockWidget *> docks = findChildren<QDockWidget *>(QLatin1String(name));
        for (QDockWidget *dock : docks) {
            if (dock->isVisible())
                continue;
            removeDockWidget(dock);
            // Deletion waits for the event loop, and the dock takes the view inside it along.
            dock->deleteLater();
        }
    }
}

// ---------------------------------------------------------------- script variables

ScriptVariablesView *MainWindow::autoShowScriptVariables()
{
    // Shows the dock only if the setting is on, but returns the view either way. With the setting
    // off, the pointer is handed back as it stands.
    Configuration *configuration = QvApplication::instance()->configuration();
    if (configuration && configuration->getBool("options/sqloptions/scripting/autoshowscriptvars", false))
        scriptVariablesDock()->setVisible(true);
    return variablesView;
}

void MainWindow::hideScriptVariables()
{
    // Tests the member rather than calling scriptVariablesDock(), since a dock that does not exist
    // needs no hiding.
    if (variablesDockWidget)
        variablesDockWidget->setVisible(false);
}
