// What a script view asks of the application above it: its number for
// "Untitled N", that standard output and error reach the log pane, the
// script sessions and their workers, the main window's variables dock, save
// texts and history selection, and the database view's script tabs and
// include stack. The application installs its implementation at start-up;
// tests install a fake. The defaults answer as a process without a window.
#pragma once

#include <QList>

class DataItem;
class QObject;
class QString;
class QTabWidget;
class QvSession;
class ScriptVariablesView;
class SessionQueueProcessor;
class SQLScriptView;

class ScriptViewHost
{
public:
    virtual int nextScriptViewNumber() = 0;
    virtual void redirectStdStreams() = 0;

    // Script sessions: a new one (connected to the current connection, and
    // bound to it, when asked) and its id; the registry; its worker.
    virtual int createScriptSession(bool connect, bool bind) { (void)connect, (void)bind; return -1; }
    virtual QvSession *scriptSession(int id) const { (void)id; return nullptr; }
    virtual QList<int> scriptSessionIds() const { return {}; }
    virtual void destroyScriptSession(int id) { (void)id; }
    virtual SessionQueueProcessor *sessionQueueProcessor(QvSession *session) const { (void)session; return nullptr; }
    // The object whose signal qvSessionDestroyed(int,QvSession*) tells of a
    // script session about to be deleted.
    virtual QObject *sessionEvents() { return nullptr; }

    // The Script Variables dock's table, shown when the settings ask for
    // it; and hidden when they ask for that.
    virtual ScriptVariablesView *autoShowScriptVariables() { return nullptr; }
    virtual void hideScriptVariables() {}
    virtual void setSaveActionTexts(const QString &name) { (void)name; }
    // The items selected in the query history tree.
    virtual QList<DataItem *> selectedHistoryItems() { return {}; }

    // The database view's tabs of SQL and script views, and the views that
    // wait while a script they included runs.
    virtual QTabWidget *scriptTabWidget() { return nullptr; }
    virtual SQLScriptView *includingScript() { return nullptr; }
    virtual SQLScriptView *popIncludingScript() { return nullptr; }
    virtual void pushIncludingScript(SQLScriptView *view) { (void)view; }
    // The open script view of that file, or null.
    virtual SQLScriptView *scriptViewByPath(const QString &path) { (void)path; return nullptr; }
    // Opens the file in a new script view; a missing or unreadable file is
    // reported to the user.
    virtual void openScriptFile(const QString &path) { (void)path; }
    // A new empty script view as the current tab.
    virtual SQLScriptView *newScriptView() { return nullptr; }

    // What the problem-query analyser reports: a statement it sent, to the
    // Actions log; an error, as the main window shows them.
    virtual void logAction(const QString &sql) { (void)sql; }
    virtual void showError(const QString &heading, const QString &message, const QString &sql)
    {
        (void)heading, (void)message, (void)sql;
    }

protected:
    ~ScriptViewHost() = default;
};

// Null until installed; the caller keeps ownership.
ScriptViewHost *scriptViewHost();
void setScriptViewHost(ScriptViewHost *host);
