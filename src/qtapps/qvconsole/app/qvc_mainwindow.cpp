/*
 * Builds the console's main window and connects its parts: a table of numbered actions that fills
 * the toolbar and menus, the dock panes, the log tabs, the status bar and the central database
 * view. A triggered action comes to actionTriggered(), which finds its number in the object name
 * and either handles it or passes it to the database view. Text written to the standard streams,
 * and other posted messages, reach the log tabs as events, so widgets are changed only when the
 * event loop delivers them. The stream target is shared under a mutex and follows the current tab.
 */
#include "qtapps/qvconsole/app/qvc_mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

#include "qtapps/qvconsole/app/qvc_qvapplication.h"
#include "qtapps/qvconsole/app/qvc_stdredirector.h"
#include "qtapps/qvconsole/app/qvc_startup.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/widgets/qvc_excelsession.h"

// Texts for the crash report: the constructor fills the title and setServerInfo() the version, and
// each calls publishCrashReportTexts() afterwards, without which a change would not be passed on.
QString crashReportTitle;
QString crashReportVersion;

// Zero means not registered yet. customEvent() compares against these numbers, so
// registerMainWindowEventTypes() has to run before the first of these events is made.
int MainWindow::paneCheckEventType = 0;
int MainWindow::startupEventType = 0;
int MainWindow::logMessageEventType = 0;

void registerMainWindowEventTypes()
{
    // The type tested here is the last one assigned, so once it is set all three are. Registering
    // again would give new numbers, and events already posted under the old ones would no longer
    // be recognised.
    if (MainWindow::logMessageEventType)
        return;
    MainWindow::paneCheckEventType = QEvent::registerEventType();
    MainWindow::startupEventType = QEvent::registerEventType();
    MainWindow::logMessageEventType = QEvent::registerEventType();
}

MainWindow::LogMessageEvent::LogMessageEvent(const QString &text, const QString &tabName, bool appendNewline)
    : QEvent(QEvent::Type(logMessageEventType)), text(text), tabName(tabName), appendNewline(appendNewline)
{
}

namespace {

// Works without a configuration too: the caller's default then decides, so menus and docks can be
// built in either case.
bool setting(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

const QString iconPrefix = QStringLiteral(":/images/");

// A status bar label that a narrow window shortens with an ellipsis, its
// whole text in the tool tip, instead of cutting it off: the labels' full
// widths together are wider than the window may be made.
class StatusLabel : public QLabel
{
public:
    explicit StatusLabel(const QString &text = QString()) : QLabel(text) {}

    // The label may shrink to its first three characters and an ellipsis, but not below a set
    // minimum width, and it never asks for more than the whole text needs. With a minimum width of
    // 100, a text 300 wide asks for max(25, 100) = 100 if the short form takes 25; a text only 60
    // wide asks for 60.
    QSize minimumSizeHint() const override
    {
        const QSize whole = QLabel::minimumSizeHint();
        const int shortest = fontMetrics().horizontalAdvance(text().left(3) + QChar(0x2026));
        return QSize(std::min(whole.width(), std::max(shortest, minimumWidth())), whole.height());
    }

protected:
    // Draws the text itself instead of letting QLabel do it, because QLabel would cut a long text
    // off at the edge. text() keeps the full string, so a wider window shows all of it again.
    void paintEvent(QPaintEvent *) override
    {
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        // Set here, where a new text or width is drawn first.
        const QString tip = shown == text() ? QString() : text();
        // Compared first, so that a plain repaint does not set the same tip again and send another
        // change event.
        if (toolTip() != tip)
            setToolTip(tip);
        QPainter painter(this);
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

MainWindow::MainWindow()
{
    QvApplication::instance()->setMainWindow(this);
    setObjectName(QStringLiteral("mainwindow"));
    historyMenu = new QMenu(this);
    // Before the actions: "ODBC Configuration ..." is enabled only when
    // the program is there.
    findOdbcAdministrator();

    windowTitleText = QStringLiteral("Brenvik Console");
    setWindowTitle(windowTitleText);
    crashReportTitle = windowTitleText;
    publishCrashReportTexts();
    setWindowIcon(QIcon(QStringLiteral(":/images/qvconsole16.png")));
    setAcceptDrops(true);

    centralStack = new QStackedWidget;
    setCentralWidget(centralStack);

    // The actions come first: the toolbar and the menus look them up by number and would find
    // none.
    createActions();
    createToolBars();
    createMenus();

    // Restored after the toolbar exists but before the docks do. Qt remembers the places of docks
    // it does not know yet, and createDockWindows() fetches them with restoreDockWidget().
    if (setting("options/generaloptions/windowstate@restore", false)) {
        Configuration *configuration = appConfiguration();
        const QString state = configuration->getString("options/generaloptions/windowstate", QString());
        if (!state.isEmpty())
            restoreState(QByteArray::fromHex(state.toLatin1()), 0);
    }
    createDockWindows();

    serverLabel = new StatusLabel(QStringLiteral("Server:   "));
    systemVersionLabel = new StatusLabel(QStringLiteral("System Version:   "));
    driverVersionLabel = new StatusLabel(QStringLiteral("Driver Version:   "));
    cursorPositionLabel = new StatusLabel;
    cursorPositionLabel->setMinimumWidth(100);
    statusBar()->addPermanentWidget(serverLabel, 0);
    statusBar()->addPermanentWidget(systemVersionLabel, 0);
    statusBar()->addPermanentWidget(driverVersionLabel, 0);
    statusBar()->addPermanentWidget(cursorPositionLabel, 0);

    // Must be the first page of the stack, since databaseView() looks only at page 0.
    dbView = new DatabaseView(this);
    centralStack->addWidget(dbView);
    connect(dbView, &DatabaseView::sqlViewChanged, this, &MainWindow::updateStreamTarget);
    // Called once by hand, because the signal reports only later changes of the tab.
    updateStreamTarget();

    // Opened only now that the view is in the stack, where databaseView() can find it.
    for (const QString &file : QvApplication::instance()->fileArguments())
        dbView->openFile(file);

    if (Configuration *configuration = appConfiguration()) {
        connect(configuration, &Configuration::configChanged, this, &MainWindow::configChanged);
        // Settings that cannot be stored are said where the user looks,
        // also those found while the console started.
        connect(configuration, &Configuration::problemFound, this,
                [this](const QString &text) { showWarning(text, QString()); });
        // The signal connected above reports only problems still to come; those found earlier are
        // read from the list.
        for (const QString &text : configuration->problems())
            showWarning(text, QString());
    }
    // Last, when the log pane and the stream target are in place to receive the output.
    redirectStdStreams();
}

MainWindow::~MainWindow()
{
    // Nothing may write into the window while it goes.
    delete stdoutRedirector;
    stdoutRedirector = nullptr;
    delete stderrRedirector;
    stderrRedirector = nullptr;
    delete dbView;
    // Cleared at once because updateStreamTarget() and runStartupActions() test this pointer.
    dbView = nullptr;
    {
        // onStreamOutput() reads the target under the same mutex; from here on output goes to the
        // debug stream and no longer to a tab.
        QMutexLocker lock(&streamTargetMutex);
        streamTarget = StreamTarget::Debug;
    }
    delete excelSessionObject;
    delete findScopeRange;
    findScopeRange = nullptr;
    delete historyDockWidget;
    // The tree is the dock's widget and was deleted along with it, so only the pointer is left to
    // clear.
    historyTreeWidget = nullptr;
    delete messagesDockWidget;
    delete logDockWidget;
    // With this null, addLogMessage() returns at once instead of using tabs that are gone.
    logTabs = nullptr;
    delete pictureDockWidget;
    delete cursorPositionLabel;
    delete driverVersionLabel;
    delete systemVersionLabel;
    delete serverLabel;
    // logDock() makes these two actions without a parent, so they have to be deleted here. They go
    // after the log dock, because logTabChanged() uses them whenever the current tab changes.
    delete clearLogAction;
    delete saveLogAction;
    QvApplication *application = QvApplication::current();
    // The window takes the application object down with it, but only while it is that object's
    // registered window. It is unregistered first, so that the application's own destruction does
    // not find a half-destroyed window through mainWindow().
    if (application && application->mainWindow() == this) {
        application->setMainWindow(nullptr);
        delete application;
    }
}

// ---- Actions

QAction *MainWindow::createAction(QAction **slot, int id, const char *icon, const char *text, const char *toolTip,
                                  bool enabled)
{
    // All texts are taken as UTF-8. The window is the parent and so owns the action.
    QAction *created = icon ? new QAction(QIcon(iconPrefix + QLatin1String(icon)), QString::fromUtf8(text), this)
                            : new QAction(QString::fromUtf8(text), this);
    // The slot is optional: actions without a member of their own are reached through action(id)
    // only.
    if (slot)
        *slot = created;
    if (toolTip)
        created->setToolTip(QString::fromUtf8(toolTip));
    actionMap.insert(id, created);
    // The number as text is how actionTriggered() tells the actions apart: action 23 is named
    // "23". An action that is renamed no longer reaches its handler.
    created->setObjectName(QString::number(id));
    created->setEnabled(enabled);
    connect(created, &QAction::triggered, this, &MainWindow::actionTriggered);
    return created;
}

void MainWindow::createActions()
{
    // One row per action. The id is the key used by the toolbar, the menus, setActionEnabled() and
    // actionTriggered(), so a changed number has to be changed in all of them. Null pointers stand
    // for no member, icon, tool tip or shortcut. Numbers 5, 8, 22 and 28 do not occur.
    struct Definition {
        int id;
        QAction **member;
        const char *icon;
        const char *text;
        const char *toolTip;
        const char *shortcut;
        bool enabled;
    };
    // Local rather than static, because it holds addresses of this window's members and the state
    // of action 42 depends on the path found by findOdbcAdministrator().
    const Definition table[] = {
        {0, &connectAction, "connect16.png", "Connect ...", "Connect to server", "Alt+C", true},
        {1, &reconnectAction, "reconnect16.png", "Reconnect ...", "Reconnect to server", "Ctrl+Alt+C", false},
        {2, &disconnectAction, "disconnect16.png", "Disconnect", "Disconnect from server", "Alt+D", false},
        {3, nullptr, "search16.png", "Find / Replace ...", nullptr, "Ctrl+F", true},
        {4, &changePasswordAction, nullptr, "Change Password ...", "Change Password", nullptr, false},
        {6, &refreshViewAction, "refresh16.png", "Refresh Server Explorer", "Refresh Server Explorer", nullptr, false},
        {7, &refreshToolbarAction, "refresh16.png", "Refresh Server Explorer", "Refresh Server Explorer", nullptr,
         false},
        {9, &newQueryAction, "sql16.png", "New SQL Query", "New SQL Query", "Alt+F2", false},
        {10, &newScriptAction, "sqlscript16.png", "New SQL Script", "New SQL Script", "Alt+F1", true},
        {11, &executeActionMember, "play16.png", "Execute", "Execute SQL or run script", "Ctrl+E", false},
        {12, nullptr, "playfrom16.png", "Execute From Cursor", "Execute the script from the cursor", "Ctrl+R", false},
        {13, nullptr, "playto16.png", "Execute To Cursor", "Execute the script to the cursor", "Ctrl+W", false},
        {14, nullptr, "playselection16.png", "Execute Selection", "Execute the scripts selected text", "Ctrl+L",
         false},
        {15, &debugActionMember, "playdebug16.png", "Debug", "Debug script / Continue debugging.", "Ctrl+D", false},
        {16, &stepActionMember, "playstep16.png", "Step", "Step through next statement.", "Ctrl+T", false},
        {17, &pauseActionMember, "pause16.png", "Pause", "Pause script", "Ctrl+P", false},
        {18, &stopActionMember, "stop16.png", "Stop / Abort", "Stop script / Abort query", "Ctrl+B", false},
        {19, nullptr, nullptr, "Toggle Breakpoint", "Toggle Breakpoint at line", nullptr, false},
        {20, &aboutAction, nullptr, "About ...", nullptr, nullptr, true},
        {21, &crashReportsAction, nullptr, "Crash Reports ...", nullptr, nullptr, true},
        {23, &configureAction, "configure16.png", "Configure ...", "Configure", nullptr, true},
        {24, &quitAction, nullptr, "&Quit", "Quit the application", "Ctrl+Q", true},
        {25, nullptr, "openfile16.png", "Open Script ...", nullptr, "Ctrl+O", true},
        {26, nullptr, "save16.png", "Save", nullptr, "Ctrl+S", false},
        {27, nullptr, nullptr, "Save As ...", nullptr, nullptr, false},
        {29, nullptr, "cut16.png", "Cut", nullptr, "Ctrl+X", false},
        {30, nullptr, "copy16.png", "Copy", nullptr, "Ctrl+C", false},
        {31, nullptr, "paste16.png", "Paste", nullptr, "Ctrl+V", false},
        {32, nullptr, "undo16.png", "Undo", nullptr, "Ctrl+Z", false},
        {33, nullptr, "redo16.png", "Redo", nullptr, "Ctrl+Y", false},
        {34, nullptr, "fullleft16.png", "First", nullptr, nullptr, false},
        {35, nullptr, "left16.png", "Previous", nullptr, "Alt+Left", false},
        {36, nullptr, "right16.png", "Next", nullptr, "Alt+Right", false},
        {37, nullptr, "fullright16.png", "Last", nullptr, nullptr, false},
        {38, nullptr, nullptr, "Import ...", "Import Data.", nullptr, false},
        {39, nullptr, nullptr, "Export ...", "Export Data", nullptr, false},
        {40, nullptr, nullptr, "Load ...", "Load Data into Brevik Vop.", nullptr, false},
        {41, nullptr, nullptr, "Unload ...", "Unload Data from Brevik Vop", nullptr, false},
        {42, nullptr, nullptr, "ODBC Configuration ...", "Configure ODBC connection settings.", nullptr,
         !odbcAdministratorPath.isEmpty()},
        {43, nullptr, nullptr, "Identify Problem Queries ...",
         "Diagnose and resolve queries adversely affecting server performance.", nullptr, false},
        {44, &queriesToScriptAction, nullptr, "Selected Queries To Script (in order executed)",
         "Convert selected Ad Hoc Queries into a script.", nullptr, false},
        {45, nullptr, nullptr, "Reformat selection/statement", "Smart change case of selected/statement text", nullptr,
         false},
        {46, nullptr, "indentmore16.png", "Indent selection/statement",
         "Indent the selected/statement text by N spaces", "Tab", false},
        {47, nullptr, "indentless16.png", "Outdent selection/statement",
         "Outdent the selected/statement text by N spaces", "Shift+Tab", false},
        {48, nullptr, nullptr, "Copy to clipboard", "Copy selected/statement to clipboard", nullptr, false},
        {49, nullptr, nullptr, "Picture and Explain selection/statement",
         "Picture and explain statement or selected text", nullptr, false},
        {50, nullptr, nullptr, "Diagnose selection/statement", "Diagnose statement or selected text (developer mode)",
         nullptr, false},
        {51, nullptr, nullptr, "Explain table", "Explain table", nullptr, false},
        {52, &toggleBookmarkAction, "bookmark16.png", "Toggle Bookmark", "Toggle Bookmark", "Ctrl+M", false},
        {53, &nextBookmarkAction, "bookmarknext16.png", "Next Bookmark", "Go to next bookmark in document (if any)",
         "Ctrl+.", false},
        {54, &previousBookmarkAction, "bookmarkprev16.png", "Previous Bookmark",
         "Go to previous bookmark in document (if any)", "Ctrl+,", false},
    };
    for (const Definition &each : table) {
        QAction *created = createAction(each.member, each.id, each.icon, each.text, each.toolTip, each.enabled);
        // A disabled action does not react to its shortcut, so "Tab" and "Shift+Tab" keep their
        // usual meaning until actions 46 and 47 are enabled.
        if (each.shortcut)
            created->setShortcut(QKeySequence(tr(each.shortcut)));
    }
    action(3)->setEnabled(false);

    // These actions do not go through createAction(): they have no number, are not in the map and
    // are not connected to actionTriggered().
    abortQueryAction = new QAction(this);
    openQueryAction = new QAction(this);
    openScriptResultsAction = new QAction(this);
    discardResultsAction = new QAction(QStringLiteral("Discard Results"), this);
    discardQueryAction = new QAction(QStringLiteral("Discard Query and Results"), this);
    discardScriptRunsAction = new QAction(QStringLiteral("Discard All Script Runs and Results"), this);
    makeAdHocAction = new QAction(QStringLiteral("Make as an Ad-hoc Query"), this);
    // Their handler comes with the query history's commands.
}

void MainWindow::setActionEnabled(int id, bool enabled)
{
    // A number without an action is ignored, so callers need not check it.
    if (QAction *found = action(id))
        found->setEnabled(enabled);
}

// ---- Toolbar and menus

void MainWindow::createToolBars()
{
    toolBar = new QToolBar;
    toolBar->setWindowTitle(QStringLiteral("Toolbar"));
    // saveState() and restoreState() recognise a toolbar by its object name; with another name, a
    // stored layout would no longer fit it.
    toolBar->setObjectName(QStringLiteral("toolbar1"));
    toolBar->setIconSize(QSize(16, 16));
    const bool showReconnect = setting("options/generaloptions/showreconnect", false);
    // -1 is a separator.
    const QList<int> entries = {0, 1, 2, -1, 25, 26, -1, 29, 30, 31, 32, 33, -1, 3, -1, 9, 10, -1, 11, 15, 16, 17, 18,
                                -1, 35, 36, -1, 7, -1, 23, -1, 52, 53, 54};
    // Both actions 6 and 7 refresh the explorer, but only 7 stands in the toolbar and only 6 in
    // the View menu, so configChanged() can enable them by different rules.
    for (int id : entries) {
        if (id < 0)
            toolBar->addSeparator();
        else if (id != 1 || showReconnect)
            toolBar->addAction(action(id));
    }
    addToolBar(Qt::TopToolBarArea, toolBar);
}

void MainWindow::createMenus()
{
    // Read once while the menus are built, as in createToolBars(); changing the option does not
    // alter a window that is already open.
    const bool showReconnect = setting("options/generaloptions/showreconnect", false);
    // Adds the actions in the order given, with a negative number standing for a separator, as in
    // the toolbar.
    auto fill = [this](QMenu *menu, const QList<int> &ids) {
        for (int id : ids) {
            if (id < 0)
                menu->addSeparator();
            else
                menu->addAction(action(id));
        }
    };

    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(action(0));
    if (showReconnect)
        fileMenu->addAction(action(1));
    fill(fileMenu, {2, -1, 9, 10, -1, 25, 26, 27});
    recentFilesMenu = new QMenu(QStringLiteral("Recent Files"));
    // The window flags are passed along because setParent() with a parent alone resets them, and
    // the menu would lose its popup flag and become a plain child widget. The parent is needed for
    // ownership, which addMenu() does not take.
    recentFilesMenu->setParent(fileMenu, recentFilesMenu->windowFlags());
    fileMenu->addMenu(recentFilesMenu);
    fill(fileMenu, {-1, 4, -1, 24});

    editMenu = menuBar()->addMenu(tr("&Edit"));
    fill(editMenu, {32, 33, -1, 29, 30, 31, -1, 52, 53, 54, -1, 3});

    viewMenu = menuBar()->addMenu(tr("&View"));
    addViewMenuMacros();
    panesMenu = viewMenu->addMenu(QStringLiteral("Panes"));
    toolbarsMenu = viewMenu->addMenu(QStringLiteral("Toolbars"));
    fill(viewMenu, {-1, 34, 35, 36, 37, -1, 6});

    runMenu = menuBar()->addMenu(tr("&Run"));
    fill(runMenu, {11, 15, 16, 12, 13, 14, 17, 18});

    toolsMenu = menuBar()->addMenu(tr("&Tools"));
    fill(toolsMenu, {38, 39, 40, 41, -1, 43, -1, 42, 23});

    helpMenu = menuBar()->addMenu(tr("&Help"));
    fill(helpMenu, {20, 21});

    // The menus are brought up to date just before they open, so their entries need not be kept
    // current in between. The View menu has two handlers, which run in the order they are
    // connected.
    connect(recentFilesMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowRecentFiles);
    connect(viewMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowViewMenu);
    connect(viewMenu, &QMenu::aboutToShow, this, &MainWindow::viewMenuAboutToShow);
    connect(runMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowRunMenu);
    connect(toolsMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowToolsMenu);
    connect(helpMenu, &QMenu::aboutToShow, this, &MainWindow::aboutToShowHelpMenu);
}

void MainWindow::aboutToShowRecentFiles()
{
    Configuration *configuration = appConfiguration();
    const QStringList names = configuration ? configuration->recentFiles() : QStringList();
    // Entries are only ever added, and are reused on later calls. With 3 entries and 5 names, 2
    // are made; if the list then shrinks to 2 names, all 5 entries remain and the last 3 are
    // hidden.
    while (recentFileActions.size() < names.size()) {
        auto *entry = new QAction(this);
        recentFileActions.append(entry);
        connect(entry, &QAction::triggered, this, &MainWindow::recentFileActionPerformed);
        recentFilesMenu->addAction(entry);
    }
    for (qsizetype i = 0; i < recentFileActions.size(); ++i) {
        // Entries past the end of a shortened list would offer files that
        // are no longer in it.
        const bool used = i < names.size();
        if (used)
            recentFileActions[i]->setText(names.at(i));
        recentFileActions[i]->setVisible(used);
    }
}

void MainWindow::recentFileActionPerformed()
{
    // One slot serves all entries: the sender tells which one was chosen, and its text is the file
    // name to open. Changing how the entry is worded would therefore change what is opened.
    auto *entry = qobject_cast<QAction *>(sender());
    if (entry && databaseView())
        databaseView()->openFile(entry->text());
}

void MainWindow::aboutToShowRunMenu()
{
    updateActions();
}

void MainWindow::aboutToShowToolsMenu()
{
    // Without the "useexplain" option the query analyser is offered unconditionally. With it,
    // there must be a current database that can explain the query below, so the entry is off while
    // nothing is connected.
    bool enabled = true;
    if (setting("options/dialog/useexplain", false)) {
        Database *database = currentDatabase();
        enabled = database &&
                  database->canExplain(QStringLiteral("select TNO, USER_ID, LAST_COMMAND from SYS.OXA_CURTRANS at now"));
    }
    setActionEnabled(43, enabled);
}

void MainWindow::aboutToShowHelpMenu()
{
    // A missing folder lists no names, which leaves "Crash Reports ..." disabled.
    const QDir folder(QDir::homePath() + QDir::separator() + QStringLiteral(".qvconsole") + QDir::separator());
    bool found = false;
    // One file whose name starts with "qvc.debug" is enough. The test runs each time the menu
    // opens, so new reports are noticed without a restart.
    for (const QString &name : folder.entryList())
        found |= name.startsWith(QLatin1String("qvc.debug"));
    setActionEnabled(21, found);
}

// ---- Docks

void MainWindow::createDockWindows()
{
    // Each of these functions creates its dock on the first call and returns the same one
    // afterwards, so the docks exist from here on.
    QDockWidget *logs = logDock();
    QDockWidget *messages = messagesDock();
    QDockWidget *history = historyDock();
    QDockWidget *picture = pictureSqlDock();
    QDockWidget *variables = scriptVariablesDock();
    // The same option decides in the constructor whether restoreState() is called; its result is
    // what restoreDockWidget() draws on here.
    if (setting("options/generaloptions/windowstate@restore", false)) {
        // A pane the saved state does not hold (none saved yet, or one that
        // was rejected) gets the default place rather than none.
        const bool historyRestored = restoreDockWidget(history);
        const bool logsRestored = restoreDockWidget(logs);
        const bool messagesRestored = restoreDockWidget(messages);
        if (!historyRestored)
            addDockWidget(Qt::BottomDockWidgetArea, history);
        // A pane put in its default place joins the history's tabs. If only the logs are missing
        // from the state, they are added at the bottom and tabbed with the history, while the
        // messages stay where they were restored.
        if (!logsRestored) {
            addDockWidget(Qt::BottomDockWidgetArea, logs);
            tabifyDockWidget(history, logs);
        }
        if (!messagesRestored) {
            addDockWidget(Qt::BottomDockWidgetArea, messages);
            tabifyDockWidget(history, messages);
        }
        if (!restoreDockWidget(picture))
            addDockWidget(Qt::BottomDockWidgetArea, picture);
        if (!restoreDockWidget(variables))
            addDockWidget(Qt::LeftDockWidgetArea, variables);
        // Hidden at every start, even if the saved state showed it.
        variables->hide();
        // Raised only when the history was placed by default; otherwise the tab that was in front
        // in the saved state would lose its place.
        if (!historyRestored)
            history->raise();
    } else {
        addDockWidget(Qt::BottomDockWidgetArea, history);
        addDockWidget(Qt::BottomDockWidgetArea, messages);
        addDockWidget(Qt::BottomDockWidgetArea, logs);
        addDockWidget(Qt::BottomDockWidgetArea, picture);
        addDockWidget(Qt::LeftDockWidgetArea, variables);
        // By default only the group of history, logs and messages is visible; the other two docks
        // have their places but stay closed until asked for.
        picture->hide();
        variables->hide();
        // Tabbing works only on docks that already have a place in the window, so it follows the
        // addDockWidget() calls.
        tabifyDockWidget(history, logs);
        tabifyDockWidget(history, messages);
        history->raise();
    }
}

QDockWidget *MainWindow::logDock()
{
    // Creates the pane once. The two buttons act on the current log tab, and both stay disabled
    // until logTabChanged() reports that there is one.
    if (logDockWidget)
        return logDockWidget;
    auto *container = new QWidget;
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    auto *buttons = new QVBoxLayout;

    saveLogAction = new QAction(QIcon(QStringLiteral(":/images/save16.png")), QString(), nullptr);
    saveLogAction->setToolTip(QStringLiteral("Save Log"));
    saveLogAction->setEnabled(false);
    auto *saveButton = new QToolButton;
    saveButton->setAutoRaise(true);
    saveButton->setDefaultAction(saveLogAction);
    buttons->addWidget(saveButton);

    clearLogAction = new QAction(QIcon(QStringLiteral(":/images/clear16.png")), QString(), nullptr);
    clearLogAction->setToolTip(QStringLiteral("Clear log"));
    clearLogAction->setEnabled(false);
    auto *clearButton = new QToolButton;
    clearButton->setAutoRaise(true);
    clearButton->setDefaultAction(clearLogAction);
    buttons->addWidget(clearButton);

    buttons->addStretch(1);
    row->addLayout(buttons);
    logTabs = new QTabWidget;
    row->addWidget(logTabs);
    container->setLayout(row);

    logDockWidget = new QDockWidget(QStringLiteral("Logs"), this);
    // The object name is the dock's key in the saved window state, as it is for the other docks;
    // renaming it loses the stored place.
    logDockWidget->setObjectName(QStringLiteral("logdock"));
    logDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    logDockWidget->setWidget(container);

    logTabs->setTabsClosable(true);
    logTabs->setMovable(true);
    // The tab widget only reports a click on a close button; logTabCloseRequest() has to remove
    // the page itself.
    connect(logTabs, &QTabWidget::tabCloseRequested, this, &MainWindow::logTabCloseRequest);
    connect(logTabs, &QTabWidget::currentChanged, this, &MainWindow::logTabChanged);
    connect(saveLogAction, &QAction::triggered, this, &MainWindow::logSave);
    connect(clearLogAction, &QAction::triggered, this, &MainWindow::logClear);
    return logDockWidget;
}

QDockWidget *MainWindow::messagesDock()
{
    if (messagesDockWidget)
        return messagesDockWidget;
    messagesTree = new DataItemTree(QvApplication::instance()->messagesItem(), true, true);
    messagesTree->setSelectionBehavior(QAbstractItemView::SelectItems);
    messagesTree->setHeaderHidden(true);
    // The column takes the width of its contents and is not stretched, so a long message can be
    // scrolled to sideways instead of being shortened.
    messagesTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    messagesTree->header()->setStretchLastSection(false);
    messagesTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    messagesDockWidget = new QDockWidget(QStringLiteral("Messages"), this);
    messagesDockWidget->setObjectName(QStringLiteral("messagesdock"));
    messagesDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    messagesDockWidget->setWidget(messagesTree);
    return messagesDockWidget;
}

QDockWidget *MainWindow::historyDock()
{
    if (historyDockWidget)
        return historyDockWidget;
    historyTreeWidget = new DataItemTree(QvApplication::instance()->historyRoot(), false, false);
    historyTreeWidget->setSelectionBehavior(QAbstractItemView::SelectItems);
    historyTreeWidget->setHeaderHidden(true);
    historyTreeWidget->header()->setStretchLastSection(true);
    // Lets the view measure one row and use that height for all of them, which keeps a long
    // history fast. It holds only as long as every row is equally high.
    historyTreeWidget->setUniformRowHeights(true);
    historyTreeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    historyDockWidget = new QDockWidget(QStringLiteral("Query History"), this);
    historyDockWidget->setObjectName(QStringLiteral("historydock"));
    historyDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    historyDockWidget->setWidget(historyTreeWidget);
    // Comes after the tree is created, as there is nothing to connect before.
    connectHistoryTree();
    return historyDockWidget;
}

QDockWidget *MainWindow::pictureSqlDock()
{
    if (pictureDockWidget)
        return pictureDockWidget;
    pictureDockWidget = new QDockWidget(QStringLiteral("Picture SQL"), this);
    pictureDockWidget->setObjectName(QStringLiteral("picturedock"));
    pictureDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    pictureDockWidget->setWidget(new QPlainTextEdit);
    return pictureDockWidget;
}

QDockWidget *MainWindow::scriptVariablesDock()
{
    if (variablesDockWidget)
        return variablesDockWidget;
    variablesDockWidget = new QDockWidget(QStringLiteral("Script Variables"), this);
    variablesDockWidget->setObjectName(QStringLiteral("variablesdock"));
    variablesView = new ScriptVariablesView;
    variablesDockWidget->setWidget(variablesView);
    variablesDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    return variablesDockWidget;
}

// ---- Log pane

void MainWindow::addLogMessage(QString text, const QString &tabName, bool appendNewline)
{
    // Messages are dropped while there is no log pane, as during the window's destruction.
    if (!logTabs)
        return;
    QPlainTextEdit *editor = nullptr;
    int index = 0;
    // The tab's title is its key, so messages with the same name share a tab. If none matches, the
    // index ends equal to count() and a tab is added below.
    for (; index < logTabs->count(); ++index) {
        if (logTabs->tabText(index) == tabName)
            break;
    }
    if (index < logTabs->count()) {
        editor = qobject_cast<QPlainTextEdit *>(logTabs->widget(index));
    } else {
        editor = new QPlainTextEdit;
        editor->setReadOnly(true);
        // Adding the first tab makes it the current one, and logTabChanged() then enables the save
        // and clear buttons.
        logTabs->addTab(editor, tabName);
    }
    if (appendNewline)
        text.append(QLatin1Char('\n'));
    // An empty text without a line end writes nothing, but its tab has been created by now.
    if (!editor || text.isEmpty())
        return;
    QTextCursor cursor = editor->textCursor();
    // Not toPlainText(): that copies the whole log for every message.
    cursor.movePosition(QTextCursor::End);
    // Only these two beginnings count as HTML; a tag further inside the text is shown as written.
    if (text.startsWith(QLatin1String("<html>")) || text.startsWith(QLatin1String("<span"))) {
        // An HTML entry is a line of its own: a line end in HTML is only
        // a blank, so the line is started and ended here, in the plain
        // format, or the next message would run on in its colour.
        if (!cursor.atBlockStart())
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        // Takes off the line end that may just have been appended; the block inserted below ends
        // the line instead.
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        cursor.insertHtml(text);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        editor->setTextCursor(cursor);
        return;
    }
    // Moves the editor's cursor to the end first. insertPlainText() writes at the cursor and
    // replaces a selection, so a place the user clicked or marked would otherwise receive the
    // message.
    editor->setTextCursor(cursor);
    editor->insertPlainText(text);
}

void MainWindow::logAction(const QString &sql)
{
    // Ends each statement with one semicolon: "commit" is logged as "commit;" and "commit;" stays
    // as it is.
    addLogMessage(sql.endsWith(QLatin1Char(';')) ? sql : sql + QLatin1Char(';'), QStringLiteral("Actions"), true);
}

void MainWindow::postLogMessage(const QString &text, const QString &tabName, bool appendNewline)
{
    // postEvent() may be called from any thread, and the text is added later, in the window's own
    // thread. The event queue takes ownership of the event, so it must come from new and is not
    // deleted here.
    QCoreApplication::postEvent(this, new LogMessageEvent(text, tabName, appendNewline));
}

void MainWindow::customEvent(QEvent *event)
{
    // The numbers are assigned at run time, so they cannot be case labels of a switch.
    const int type = event->type();
    if (type == paneCheckEventType) {
        removeHiddenPanes();
    } else if (type == startupEventType) {
        runStartupActions();
    } else if (type == logMessageEventType) {
        if (auto *message = dynamic_cast<LogMessageEvent *>(event))
            addLogMessage(message->text, message->tabName, message->appendNewline);
        event->accept();
    }
}

void MainWindow::logTabChanged(int index)
{
    // The index is -1 when the last tab has been closed. The buttons then lose the tab's name and
    // are disabled, as there is nothing to save or clear.
    if (index < 0) {
        saveLogAction->setToolTip(QStringLiteral("Save Log"));
        clearLogAction->setToolTip(QStringLiteral("Clear log"));
        saveLogAction->setEnabled(false);
        clearLogAction->setEnabled(false);
        return;
    }
    const QString name = logTabs->tabText(index);
    saveLogAction->setToolTip(QStringLiteral("Save Log '") + name + QLatin1Char('\''));
    clearLogAction->setToolTip(QStringLiteral("Clear log '") + name + QLatin1Char('\''));
    saveLogAction->setEnabled(true);
    clearLogAction->setEnabled(true);
}

void MainWindow::logTabCloseRequest(int index)
{
    // The page is fetched before the tab goes, because removeTab() neither returns nor deletes it.
    // Removing it first also lets logTabChanged() switch the buttons to another tab, or turn them
    // off.
    QWidget *page = logTabs->widget(index);
    logTabs->removeTab(index);
    delete page;
}

void MainWindow::logSave()
{
    // Null when there is no tab.
    auto *editor = qobject_cast<QPlainTextEdit *>(logTabs->currentWidget());
    if (!editor)
        return;
    Configuration *configuration = appConfiguration();
    const QString folder =
        configuration ? configuration->getString("recentfiles/lastdirectory", QString()) : QString();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Log As"), folder,
                                                      QStringLiteral("Log File (*.log);;All files (*.*)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the chosen one only in commit(), so a
    // failed save leaves an existing log as it was. The conditions below run in order and stop at
    // the first failure, whose reason errorString() then gives.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(editor->toPlainText().toUtf8()) < 0 ||
        !file.commit()) {
        QMessageBox::warning(this, QStringLiteral("Save Log As"),
                             QStringLiteral("The log could not be saved to ") + path + QStringLiteral(": ") +
                                 file.errorString(),
                             QMessageBox::Ok);
    }
}

void MainWindow::logClear()
{
    // Empties the text but keeps the tab, so later messages of that name continue in it.
    if (auto *editor = qobject_cast<QPlainTextEdit *>(logTabs->currentWidget()))
        editor->clear();
}

// ---- Standard streams

void MainWindow::redirectStdStreams()
{
    // Each stream gets one redirector however often this is called; the destructor removes them
    // before anything else.
    if (!stdoutRedirector)
        stdoutRedirector = new StdRedirector<char>(std::cout, &MainWindow::onStreamOutput, this, false);
    if (!stderrRedirector)
        stderrRedirector = new StdRedirector<char>(std::cerr, &MainWindow::onStreamOutput, this, true);
}

// Receives each piece written to a redirected stream and passes it to the current target. It can
// be reached from code outside the window's thread, so it touches no widget: it copies the target
// under the mutex and posts the text as an event.
void MainWindow::onStreamOutput(const char *text, std::streamsize length, MainWindow *window, bool isError)
{
    if (length == 0 || !text)
        return;
    // The length is passed because the text need not end with a NUL.
    QString message = QString::fromUtf8(text, qsizetype(length));
    if (isError) {
        // "<eof>" occurs in error texts and would be taken for an HTML tag and disappear, so its
        // brackets are escaped.
        message.replace(QStringLiteral("<eof>"), QStringLiteral("&lt;eof&gt;"));
        // Line ends go because addLogMessage() gives an HTML entry a line of its own.
        message.remove(QLatin1Char('\n'));
        message = QStringLiteral("<html><span style=\"color:red\">") + message + QStringLiteral("</span><html>");
    }
    StreamTarget target = StreamTarget::Debug;
    QString scriptName;
    if (window) {
        // Held just long enough to copy both values, so that they belong together and the lock is
        // free again before anything is posted.
        QMutexLocker lock(&window->streamTargetMutex);
        target = window->streamTarget;
        scriptName = window->streamScriptName;
    }
    switch (target) {
    case StreamTarget::Debug:
        // Prints the original bytes rather than the message, which may carry HTML by now. The "%s"
        // keeps percent signs in the text from being read as format codes.
        qDebug("%s", QByteArray(text, qsizetype(length)).constData());
        return;
    case StreamTarget::Script:
        // A script's tab takes its output as written: a line end that comes
        // as a write of its own (Lua's print ends its lines so) is its
        // line break.
        window->postLogMessage(message, scriptName, false);
        return;
    case StreamTarget::Output:
        // This tab ends every write with a line of its own, so a lone line
        // end would leave an empty line.
        if (message == QLatin1String("\n"))
            return;
        window->postLogMessage(message, QStringLiteral("<output>"), true);
        return;
    }
}

// Chooses where stream output goes: the current script's own tab, the "<output>" tab when another
// page or none is current, or the debug stream while there is no view. Has to run whenever the
// current tab changes, or output lands in the log of the script shown before.
void MainWindow::updateStreamTarget()
{
    StreamTarget target = StreamTarget::Debug;
    QString name;
    if (dbView && dbView->sqlTabWidget()) {
        target = StreamTarget::Output;
        if (auto *script = qobject_cast<SQLScriptView *>(dbView->sqlTabWidget()->currentWidget())) {
            target = StreamTarget::Script;
            name = script->name();
        }
    }
    // The widgets are examined before the lock is taken, and target and name are then set
    // together. A reader thus never sees the script target with the name of another script, and
    // does not wait for widget code.
    QMutexLocker lock(&streamTargetMutex);
    streamTarget = target;
    streamScriptName = name;
}

// ---- Status bar

void MainWindow::setServerInfo(const QString &server, const QString &systemVersion,
                               const QString &systemVersionSuffix, const QString &driverVersion)
{
    serverLabel->setText(QStringLiteral("Server: ") + server + QStringLiteral("   "));
    systemVersionLabel->setText(QStringLiteral("System Version: ") + systemVersion + systemVersionSuffix +
                                QStringLiteral("   "));
    driverVersionLabel->setText(QStringLiteral("Driver Version: ") + driverVersion + QStringLiteral("   "));
    // The same facts as in the status bar, kept as one line for a crash report.
    crashReportVersion = QStringLiteral("Server: ") + server + QStringLiteral(", System Version: ") + systemVersion +
                         systemVersionSuffix + QStringLiteral(", Driver Version: ") + driverVersion;
    publishCrashReportTexts();
}

void MainWindow::setCursorPositionText(const QString &text)
{
    cursorPositionLabel->setText(text);
}

// ---- Accessors

DatabaseView *MainWindow::databaseView() const
{
    // Looks the view up in the stack on every call, so callers get null until the constructor has
    // added it. The other accessors build on this and pass the null on.
    if (!centralStack || centralStack->count() < 1)
        return nullptr;
    QWidget *first = centralStack->widget(0);
    return first && first->inherits("DatabaseView") ? static_cast<DatabaseView *>(first) : nullptr;
}

Database *MainWindow::currentDatabase() const
{
    DatabaseView *view = databaseView();
    return view ? view->currentDatabase() : nullptr;
}

QList<Database *> *MainWindow::databases() const
{
    DatabaseView *view = databaseView();
    return view ? view->databases() : nullptr;
}

MainViewInterface *MainWindow::currentMainView() const
{
    DatabaseView *view = databaseView();
    if (!view || !view->sqlTabWidget())
        return nullptr;
    QWidget *current = view->sqlTabWidget()->currentWidget();
    // Decides by class name which pages count as main views; for any other page, or with no tab
    // open, the answer is null.
    if (!current || !(current->inherits("SQLScriptView") || current->inherits("SQLView")))
        return nullptr;
    // The step through SQLCommonView is needed to get from a QWidget to the interface, and it is
    // valid only because the names were checked above. A new kind of page must derive from
    // SQLCommonView before it is added to that check.
    return static_cast<SQLCommonView *>(current);
}

SQLScriptView *MainWindow::scriptViewByName(const QString &path) const
{
    DatabaseView *view = databaseView();
    if (!view || !view->sqlTabWidget())
        return nullptr;
    QTabWidget *tabs = view->sqlTabWidget();
    for (int i = 0; i < tabs->count(); ++i) {
        auto *script = qobject_cast<SQLScriptView *>(tabs->widget(i));
        // Paths are compared letter by letter, so the caller has to spell the path as the script
        // view holds it. With two tabs on one file, the first is returned.
        if (script && script->filePath() == path)
            return script;
    }
    return nullptr;
}

SQLScriptView *MainWindow::scriptViewForItem(DataItem *item) const
{
    DatabaseView *view = databaseView();
    if (!item || !view || !view->sqlTabWidget())
        return nullptr;
    QTabWidget *tabs = view->sqlTabWidget();
    for (int i = 0; i < tabs->count(); ++i) {
        auto *script = qobject_cast<SQLScriptView *>(tabs->widget(i));
        // Compares the pointers, not the contents: the item must be the very object the view
        // holds.
        if (script && script->script() == item)
            return script;
    }
    return nullptr;
}

ExcelSession *MainWindow::excelSession()
{
    // Created on first use, and deleted by the window's destructor, so callers must not delete it.
    if (!excelSessionObject)
        excelSessionObject = new ExcelSession;
    return excelSessionObject;
}

void MainWindow::updateActions()
{
    // The name is taken out of the save texts even when there is no database view to update the
    // rest.
    setSaveActionTexts(QString());
    if (DatabaseView *view = databaseView())
        view->updateActions();
}

void MainWindow::setSaveActionTexts(const QString &name)
{
    if (name.isEmpty()) {
        action(26)->setText(QStringLiteral("Save"));
    } else {
        action(26)->setText(QStringLiteral("Save '") + name + QLatin1Char('\''));
    }
    action(27)->setText(QStringLiteral("Save '") + name + QStringLiteral("' As ..."));
}

void MainWindow::toggleDocks(QWidget *)
{
    if (docksHidden) {
        // Each dock leaves the list as it is brought back, in the order it was hidden, so the list
        // is empty for the next round.
        while (!rememberedDocks.isEmpty())
            rememberedDocks.takeFirst()->toggleViewAction()->activate(QAction::Trigger);
    } else {
        for (QObject *child : children()) {
            auto *dock = qobject_cast<QDockWidget *>(child);
            // Only docks that are visible and attached are hidden and remembered. Floating ones
            // stay open, and those already closed are not opened by the second call.
            if (dock && dock->isVisible() && !dock->isFloating()) {
                // Goes through the dock's own action, so that its check mark in the Panes menu
                // follows.
                dock->toggleViewAction()->activate(QAction::Trigger);
                rememberedDocks.append(dock);
            }
        }
    }
    docksHidden = !docksHidden;
}

// ---- View menu, settings

void MainWindow::viewMenuAboutToShow()
{
    // Rebuilt at each opening, since docks can be added as children of the window later on. The
    // actions belong to their docks, so clear() takes them out of the menu without deleting them.
    panesMenu->clear();
    for (QObject *child : children()) {
        if (child->inherits("QDockWidget"))
            panesMenu->addAction(static_cast<QDockWidget *>(child)->toggleViewAction());
        else if (child->inherits("QToolBar"))
            toolbarsMenu->addAction(static_cast<QToolBar *>(child)->toggleViewAction());
    }
}

void MainWindow::viewObjectTree()
{
    // The object tree's pane belongs to the database view: its "Systems"
    // dock, a child of this window.
    if (auto *dock = findChild<QDockWidget *>(QStringLiteral("objectdock"), Qt::FindDirectChildrenOnly))
        dock->setVisible(!dock->isVisible());
}

void MainWindow::viewHistoryTree()
{
    if (historyDockWidget)
        historyDockWidget->setVisible(!historyDockWidget->isVisible());
}

void MainWindow::configure()
{
    QvApplication::instance()->configDialog(this);
}

void MainWindow::configChanged()
{
    // Without a database, actions 6 and 7 are off and "Connect ..." is on. With one, and both
    // options at their defaults, 6 and 7 are on and "Connect ..." is off; "allowmanyservers" keeps
    // it on for further connections.
    Database *database = currentDatabase();
    setActionEnabled(7, database && !setting("options/generaloptions/metadataupdate@updates", false));
    setActionEnabled(6, database != nullptr);
    setActionEnabled(0, !database || setting("options/generaloptions/allowmanyservers", false));
}

// ---- Dispatch, start-up and closing

void MainWindow::actionTriggered()
{
    // Null when this is called directly rather than by a signal, in which case no action can be
    // determined.
    QObject *origin = sender();
    if (!origin)
        return;
    bool ok = false;
    // Reads the number that createAction() stored as the object name; a name that is not a number
    // is ignored.
    const int id = origin->objectName().toInt(&ok, 10);
    if (!ok)
        return;
    switch (id) {
    case 23:
        configure();
        return;
    case 24:
        close();
        return;
    case 3:
        showFindDialog();
        return;
    case 20:
        showAboutDialog();
        return;
    case 0:
        connectToServer();
        return;
    case 1:
        updateConnectionInfo(currentDatabase());
        return;
    case 2:
        disconnectFromServer();
        return;
    case 21:
        showCrashReports();
        return;
    case 38:
        startImport(nullptr);
        return;
    case 39:
        startExport(nullptr);
        return;
    case 40:
        startLoad(nullptr);
        return;
    case 41:
        startUnload(nullptr);
        return;
    case 42:
        startOdbcAdministrator();
        return;
    case 43:
        showQueryAnalyser();
        return;
    default:
        // The numbers not listed above belong to the database view. A new action that the window
        // is to handle itself needs a case here, or it ends up there.
        if (DatabaseView *view = databaseView())
            view->performAction(id);
        return;
    }
}

void MainWindow::postStartupEvent()
{
    // Posted rather than called, so that the actions run from the event loop after the caller has
    // finished its own work.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(startupEventType)));
}

void MainWindow::runStartupActions()
{
    const QStringList arguments = QCoreApplication::arguments();
    const int last = arguments.size() - 1;
    auto value = [&](const QString &option) {
        const int i = arguments.indexOf(option);
        // Gives the word after an option, or an empty string if the option is absent or comes
        // last. For "console -s srv -u", last is 3: "-s" at 1 gives "srv", and "-u" at 3 gives
        // nothing.
        return i >= 0 && i < last ? arguments.at(i + 1) : QString();
    };
    const QString server = value(QStringLiteral("-s"));
    if (!server.isEmpty()) {
        // main() took the password out of the argument list; its copy is here.
        const int p = arguments.indexOf(QStringLiteral("-p"));
        // The stored password is used only if "-p" is followed by another word; otherwise the
        // connection is opened with an empty one.
        const QString password = p >= 0 && p < last ? startupPassword() : QString();
        openConnection(server, value(QStringLiteral("-u")), password);
        // A server on the command line takes precedence: neither the start-up script nor the login
        // dialog is considered then.
        return;
    }
    // Needs both options and an empty tab widget, so a script is not added when tabs are already
    // open. The login option below is checked independently, and both can take effect in one
    // start.
    if (setting("options/generaloptions/open@script", false) && setting("options/generaloptions/open@scriptonstart", false)
        && dbView && dbView->sqlTabWidget() && dbView->sqlTabWidget()->count() == 0)
        dbView->sqlScriptTriggered();
    if (setting("options/generaloptions/displayloginonstart", false))
        connectToServer();
}
