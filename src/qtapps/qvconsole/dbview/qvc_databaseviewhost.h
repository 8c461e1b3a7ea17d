// DatabaseViewHost: what the database view asks of the main window it sits
// in. Header only and light, so that the main window's header can carry it.
#pragma once

#include <QString>

class Database;
class MacroManager;
class MainViewInterface;
class QDockWidget;

// What the view asks of the main window it sits in. The main window
// implements it; a view in a plain QMainWindow (tests) goes without.
class DatabaseViewHost
{
public:
    // The window title without a script's name.
    virtual QString baseTitle() = 0;
    // The status bar and title for the connection now current (the
    // connection itself is left as it is).
    virtual void showConnectionInfo(Database *database) = 0;
    // The main window's whole action update (which asks this view too).
    virtual void updateMainActions() = 0;
    // The "Picture SQL" dock, made on the first call.
    virtual QDockWidget *pictureSqlDock() = 0;
    // The SQL or script view in front, or null.
    virtual MainViewInterface *frontMainView() = 0;
    virtual MacroManager *macroManager() = 0;

protected:
    ~DatabaseViewHost() = default;
};
