// MainWindow: the console's one top-level window. It holds the action table
// that every menu, toolbar and view shares (each action's object name is its
// id), the menus and the toolbar, the database view in the centre, the five
// docks (Logs, Messages, Query History, Picture SQL, Script Variables), the
// status bar with the connection labels, and the redirection of standard
// output and error into the log pane.
#pragma once

#include <QEvent>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <ios>

#include "qtapps/qvconsole/dbview/qvc_databaseviewhost.h"
#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"
#include "qtapps/qvconsole/meta/qvc_metadatacallback.h"

template <typename Char>
class StdRedirector;

class Database;
enum class LinkState;
class DataItem;
class DataItemTree;
class DatabaseView;
class ExcelSession;
class FindDialog;
class MainViewInterface;
class QAction;
class QContextMenuEvent;
class QModelIndex;
class QTreeWidget;
class QDockWidget;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QvSession;
class QueryAnalyzerDialog;
class ScriptVariablesView;
class SQLScriptView;
class TextSelectionRange;

// Script sessions cross the window's signal as plain pointers.
Q_DECLARE_OPAQUE_POINTER(QvSession *)

// Copied into every crash report: the window's title and the line with the
// server and its versions. Empty until the main window sets them.
extern QString crashReportTitle;
extern QString crashReportVersion;

// Numbers the main window's own event types once, in this order: the pane
// check, the start-up event, the log message. main() and the test main call
// it after the core's registerEventTypes(); further calls do nothing.
void registerMainWindowEventTypes();

class MainWindow : public QMainWindow,
                   public MacroActionListener,
                   public MetadataCallbackInterface,
                   public DatabaseViewHost
{
    Q_OBJECT

public:
    static int paneCheckEventType;
    static int startupEventType;
    static int logMessageEventType;

    // A line for the log pane from any thread.
    class LogMessageEvent : public QEvent
    {
    public:
        LogMessageEvent(const QString &text, const QString &tabName, bool appendNewline);

        QString text;
        QString tabName;
        bool appendNewline;
    };

    MainWindow();
    // Gives the streams back, then deletes the application singleton.
    ~MainWindow() override;

    // Actions by id; null for an id that has none.
    QAction *action(int id) const { return actionMap.value(id, nullptr); }
    void setActionEnabled(int id, bool enabled);
    QAction *findAction() const { return action(3); }
    QAction *saveAction() const { return action(26); }
    QAction *toggleBreakpointAction() const { return action(19); }
    QAction *executeAction() const { return executeActionMember; }
    QAction *debugAction() const { return debugActionMember; }
    QAction *stepAction() const { return stepActionMember; }
    QAction *pauseAction() const { return pauseActionMember; }
    QAction *stopAction() const { return stopActionMember; }

    // Accessors; each null when its object is not there.
    DatabaseView *databaseView() const;
    Database *currentDatabase() const;
    QList<Database *> *databases() const;
    MainViewInterface *currentMainView() const;
    SQLScriptView *scriptViewByName(const QString &path) const;
    SQLScriptView *scriptViewForItem(DataItem *item) const;
    DataItemTree *historyTree() const { return historyTreeWidget; }
    // Made on the first call.
    ExcelSession *excelSession();

    void updateActions();
    // "Save 'name'" and "Save 'name' As ...".
    void setSaveActionTexts(const QString &name);
    void setCursorPositionText(const QString &text);
    // Hides the docked, visible docks, and shows them again on the next call.
    void toggleDocks(QWidget *unused = nullptr);
    void setServerInfo(const QString &server, const QString &systemVersion, const QString &systemVersionSuffix,
                       const QString &driverVersion);

    // The docks, each built on its first call.
    QDockWidget *logDock();
    QDockWidget *messagesDock();
    QDockWidget *historyDock();
    QDockWidget *pictureSqlDock() override;
    QDockWidget *scriptVariablesDock();
    ScriptVariablesView *scriptVariablesView() const { return variablesView; }
    // The variables table, after showing its dock when the settings ask
    // for it; the script window fills it.
    ScriptVariablesView *autoShowScriptVariables();
    void hideScriptVariables();

    // Shows a history entry in the SQL tabs.
    void openHistoryItem(DataItem *item);
    QTabWidget *logTabWidget() const { return logTabs; }

    // GUI thread. Text starting with "<html>" or "<span" goes in as HTML.
    void addLogMessage(QString text, const QString &tabName, bool appendNewline);
    // One statement the console ran for the user, ending in ";".
    void logAction(const QString &sql);
    // Any thread.
    void postLogMessage(const QString &text, const QString &tabName, bool appendNewline);

    // Standard output and error go to the log pane from now on.
    void redirectStdStreams();
    static void onStreamOutput(const char *text, std::streamsize length, MainWindow *window, bool isError);

    // Posts the start-up event, handled once the event loop runs.
    void postStartupEvent();

    // How the object model asks and reports: questions a settings key can
    // silence, entries in the Messages dock, the status bar, and the
    // column and drop dialogs.
    int askQuestion(const QString &title, const QString &text, const char *settingKey) override;
    void showError(const QString &heading, const QString &message, const QString &sql) override;
    void showWarning(const QString &heading, const QString &detail) override;
    DataItem *showInfo(const QString &heading, const QString &detail, DataItem *parent) override;
    void showStatusMessage(const QString &text) override;
    bool selectColumns(TableOrView *object, const QString &title, bool fragmented, int columnChoice,
                       ColumnSelection *out) override;
    bool confirmDropTable(DataItemWithMetadata *target, const QString &title, DropOptions *out) override;
    bool confirmDropExtScript(DataItemWithMetadata *target, const QString &title, DropOptions *out) override;
    bool confirmDropConnector(DataItemWithMetadata *target, const QString &title, DropOptions *out) override;

    // The View menu's macro entries: placed when the menus are built and
    // again after a new macro was saved; a triggered one runs in the
    // database view.
    void addViewMenuMacros();
    void refreshMacroActions();
    QMenu *findOrCreateMenu(QMenu *menu, QStringList path);
    void macroActionTriggered(MacroAction *action) override;

    // Find and replace in the view in front.
    void showFindDialog();
    FindDialog *findDialog() const { return findDialogWidget; }
    TextSelectionRange *findScope() const { return findScopeRange; }
    // \t, \n and \\ in a replacement text, read left to right.
    static QString translateEscapes(const QString &text);

    void showAboutDialog();

    // Connecting: at once to a data source when server is not empty (the
    // command line), else through the connect dialog until a connection
    // succeeds or the user cancels.
    void openConnection(const QString &server, const QString &user, const QString &password);
    void databaseConnected(Database *database);
    // Reconnects, trying for a few seconds; the title and labels change
    // only when that succeeds. False when the reconnect failed (the user
    // is told why).
    bool updateConnectionInfo(Database *database);
    // A link of the connection was made again (Connected), or could not be
    // (Failed): the log says so, the tree and the inspectors read again
    // what they show, a failure is shown once until a link is back.
    void linkChanged(Database *database, bool shared, LinkState state, const QString &reason);

    // What the database view asks of the window.
    QString baseTitle() override { return windowTitleText; }
    void showConnectionInfo(Database *database) override;
    void updateMainActions() override { updateActions(); }
    MainViewInterface *frontMainView() override { return currentMainView(); }
    MacroManager *macroManager() override;
    void notifyQvSessionDestroyed(int id, QvSession *session);

    // The running ad-hoc statements (pending or executing) below item: its
    // leaves only.
    void collectRunningStatements(DataItem *item, QList<DataItem *> &list);
    // The script views of the SQL tabs, in tab order.
    QList<MainViewInterface *> scriptViews() const;

    // The bulk transfers, for an object-tree item or (null) from the menu.
    void startImport(DataItem *item);
    void startExport(DataItem *item);
    void startLoad(DataItem *item);
    void startUnload(DataItem *item);
    // The one "Query Analyser" page, made when missing, brought to the front.
    void showQueryAnalyser();
    // The data-source program beside the console; one at a time.
    void findOdbcAdministrator();
    void startOdbcAdministrator();
    // The texts every crash report starts with, as the window shows them now.
    static void publishCrashReportTexts();

signals:
    // Before the session is disconnected: its users let go of it first.
    void qvSessionClosing(int id, QvSession *session);
    void qvSessionDestroyed(int id, QvSession *session);

public slots:
    void connectToServer();
    void disconnectFromServer();
    void showCrashReports();
    void odbcDone(int exitCode, QProcess::ExitStatus status);
    void logTabChanged(int index);
    void logTabCloseRequest(int index);
    void logSave();
    void logClear();
    void actionTriggered();
    void viewMenuAboutToShow();
    void viewObjectTree();
    void viewHistoryTree();
    void configure();
    void configChanged();
    void aboutToShowRecentFiles();
    void recentFileActionPerformed();
    void aboutToShowRunMenu();
    void aboutToShowToolsMenu();
    void aboutToShowHelpMenu();
    void historyTreeSelectionChanged();
    void historyTreeDoubleClicked(const QModelIndex &index);
    void historyTreeContextMenuFired(QContextMenuEvent *event, QTreeWidget *tree, QModelIndex *index);
    void historyTreeActionTriggered();
    void paneVisibilityChanged(bool visible);
    void aboutToShowViewMenu();
    void findNext();
    void findAll();
    void replace();
    void replaceAll();
    void findClosed();

protected:
    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // One .sql, .scr or .txt file may be dropped; it opens in a script view.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void updateStreamTarget();

private:
    // The connection actions' states after a connect or a disconnect.
    void setConnectionActions(bool connected);
    void showServerVersionWarning(Database *database);
    void setTitle(const QString &title);
    static QString connectionTitle(Database *database);

    QAction *createAction(QAction **slot, int id, const char *icon, const char *text, const char *toolTip,
                          bool enabled);
    void createActions();
    void createToolBars();
    void createMenus();
    void createDockWindows();
    void runStartupActions();
    // The Query History dock's commands and the floating views.
    void connectHistoryTree();
    void openStatementWindow(const QList<DataItem *> &items);
    void openScriptResultsWindow(const QList<DataItem *> &items);
    void queriesToScript(const QList<DataItem *> &items);
    void makeAdHocQuery(const QList<DataItem *> &items);
    void removeHiddenPanes();
    // Keeps, makes or drops the find scope as "Selected text" says.
    void maintainFindScope(MainViewInterface *view);
    void setFindScope(TextSelectionRange *scope);
    // The scope's end moved by delta characters, selected with the view's cursor.
    void moveFindScopeEnd(MainViewInterface *view, int delta);

    QAction *saveLogAction = nullptr;
    QAction *clearLogAction = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *panesMenu = nullptr;
    QMenu *toolbarsMenu = nullptr;
    QMenu *runMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QMenu *recentFilesMenu = nullptr;
    QMenu *historyMenu = nullptr;
    QToolBar *toolBar = nullptr;

    QAction *connectAction = nullptr;
    QAction *reconnectAction = nullptr;
    QAction *disconnectAction = nullptr;
    QAction *changePasswordAction = nullptr;
    QAction *refreshViewAction = nullptr;
    QAction *refreshToolbarAction = nullptr;
    QAction *newQueryAction = nullptr;
    QAction *newScriptAction = nullptr;
    QAction *executeActionMember = nullptr;
    QAction *debugActionMember = nullptr;
    QAction *stepActionMember = nullptr;
    QAction *pauseActionMember = nullptr;
    QAction *stopActionMember = nullptr;
    QAction *aboutAction = nullptr;
    QAction *crashReportsAction = nullptr;
    QAction *configureAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *toggleBookmarkAction = nullptr;
    QAction *nextBookmarkAction = nullptr;
    QAction *previousBookmarkAction = nullptr;
    QMap<int, QAction *> actionMap;
    QList<QAction *> recentFileActions;
    // Connections whose lost link is to be made again, and those of them
    // whose session the server ended.
    QList<QPointer<Database>> failedConnections;

    ScriptVariablesView *variablesView = nullptr;
    QDockWidget *variablesDockWidget = nullptr;
    QStackedWidget *centralStack = nullptr;
    DatabaseView *dbView = nullptr;
    QString windowTitleText;

    DataItemTree *historyTreeWidget = nullptr;
    QDockWidget *historyDockWidget = nullptr;
    QAction *abortQueryAction = nullptr;
    QAction *openQueryAction = nullptr;
    QAction *openScriptResultsAction = nullptr;
    QAction *discardResultsAction = nullptr;
    QAction *discardQueryAction = nullptr;
    QAction *discardScriptRunsAction = nullptr;
    QAction *makeAdHocAction = nullptr;
    QAction *queriesToScriptAction = nullptr;

    QDockWidget *messagesDockWidget = nullptr;
    DataItemTree *messagesTree = nullptr;
    QDockWidget *logDockWidget = nullptr;
    QTabWidget *logTabs = nullptr;
    QDockWidget *pictureDockWidget = nullptr;

    QLabel *cursorPositionLabel = nullptr;
    QLabel *serverLabel = nullptr;
    QLabel *systemVersionLabel = nullptr;
    QLabel *driverVersionLabel = nullptr;

    QString odbcAdministratorPath;
    QProcess *odbcProcess = nullptr;
    QPointer<QueryAnalyzerDialog> queryAnalyser;
    bool docksHidden = false;
    QList<QDockWidget *> rememberedDocks;
    ExcelSession *excelSessionObject = nullptr;

    FindDialog *findDialogWidget = nullptr;
    TextSelectionRange *findScopeRange = nullptr;

    StdRedirector<char> *stdoutRedirector = nullptr;
    StdRedirector<char> *stderrRedirector = nullptr;

    // Where standard-stream text goes, read by any writing thread: nowhere
    // (Qt's debug output) until the SQL views exist, then "<output>" or the
    // name of the script view in front.
    enum class StreamTarget { Debug, Output, Script };
    QMutex streamTargetMutex;
    StreamTarget streamTarget = StreamTarget::Debug;
    QString streamScriptName;
};
