// What the SQL views ask of what lies above them: the database view's query
// plan reports, the open connections, the main window's numbered actions,
// its status bar and its log. The application installs its implementation
// at start-up; tests may install a recording fake. Without a host the views
// still edit and highlight, and send nothing.
#pragma once

#include <QList>
#include <QString>

class Database;
class QAction;
class QvScript;

class SqlViewHost
{
public:
    // "picture ", "diagnose " or "explain " and the text, run on database;
    // the answer goes to the "Picture SQL" dock.
    virtual void pictureQuery(Database *database, const QString &sql) = 0;
    virtual void diagnoseQuery(Database *database, const QString &sql) = 0;
    virtual void explainQuery(Database *database, const QString &sql) = 0;
    // The connected connections in tab order; null when there is no list.
    virtual QList<Database *> *sqlViewDatabases() = 0;
    // The connection of the current server tab, or null.
    virtual Database *currentDatabase() = 0;
    // A main-window action by id, or null.
    virtual QAction *mainAction(int id) = 0;
    // "Line:n,Col:m" in the status bar; empty clears it.
    virtual void setCursorPositionText(const QString &text) = 0;
    virtual void addLogMessage(const QString &text, const QString &tabName, bool newline) = 0;
    // A script engine for a view to own, set up as the application sets
    // up every engine.
    virtual QvScript *createViewScript() = 0;

protected:
    ~SqlViewHost() = default;
};

// Null until installed; the caller keeps ownership.
SqlViewHost *sqlViewHost();
void setSqlViewHost(SqlViewHost *host);
