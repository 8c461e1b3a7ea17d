// What the console core asks of the application and its main window: the
// settings, the ad-hoc query counter and history, the current connection,
// the history tree, the script windows and the log tabs, and for the shared
// widgets the main window, its docks, its spreadsheet session and the quick
// charts. The application installs its implementation at start-up; core
// tests install a fake. The core and the widgets never reach the
// application or the main window any other way.
#pragma once

#include <QString>

class Configuration;
class DataItem;
class Database;
class ExcelSession;
class QuickViz;
class QWidget;
class SQLScriptView;
enum class LinkState;

class ShellServices
{
public:
    virtual ~ShellServices();

    // The settings object; never null while the application runs.
    virtual Configuration *configuration() = 0;
    // Counts ad-hoc queries from 1.
    virtual int nextQueryNumber() = 0;
    // The "Ad Hoc Queries" node of the query history; never null.
    virtual DataItem *adHocQueriesItem() = 0;
    // Hangs a script window's history node under "Queries by script".
    virtual void addScriptHistoryItem(DataItem *item) = 0;
    // The connection of the main window's current database tab, or null.
    virtual Database *currentDatabase() = 0;
    // The tree widget of the query history dock, or null.
    virtual QWidget *historyTree() = 0;
    // The open script window that shows this history node, or null.
    virtual SQLScriptView *scriptViewForItem(DataItem *item) = 0;
    // Text starting with "<html>" or "<span" goes in as HTML.
    virtual void addLogMessage(const QString &text, const QString &tabName, bool newline) = 0;

    // What the shared widgets ask of the main window. The defaults answer
    // as a process without a main window: fakes need not implement them.

    // The main window: parent of the widgets' dialogs and message boxes, and
    // the listener of the macro actions they offer; null without one.
    virtual QWidget *mainWindowWidget() { return nullptr; }
    // Hides the docked, visible docks of the main window, or shows the ones
    // hidden last time (a double click on a tab bar). caller is not used.
    virtual void toggleDocks(QWidget *caller) { (void)caller; }
    // The main window's spreadsheet session, made on the first call; null
    // without a main window.
    virtual ExcelSession *excelSession() { return nullptr; }
    // The process's quick charts, made on the first call; null when there
    // are none.
    virtual QuickViz *quickViz() { return nullptr; }
    // Puts the user's macros into the main window's menus again, after a
    // new one was saved.
    virtual void refreshMacroActions() {}
    // The object tree's bulk entries: kind 0 import, 1 export, 2 load,
    // 3 unload of a table or view.
    virtual void startBulkTransfer(int kind, DataItem *item) { (void)kind, (void)item; }
    // Ends a script session (lock system ends the connection's own).
    virtual void disconnectScriptSession(int id) { (void)id; }
    // A link of one of database's connections changed (ConnectionLink):
    // state Lost, Connected (made again) or Failed (could not be made
    // again); reason says why for the first and the last. shared: the
    // connection of the object tree and the inspectors. GUI thread.
    virtual void linkChanged(Database *database, bool shared, LinkState state, const QString &reason)
    {
        (void)database, (void)shared, (void)state, (void)reason;
    }
};

// Null until the application (or a test) installs its services. The
// caller keeps ownership.
ShellServices *shellServices();
void setShellServices(ShellServices *services);
