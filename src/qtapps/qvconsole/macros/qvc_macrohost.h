// MacroHost: what the macros ask of the application above them (script
// sessions and engines, the main window, the macro manager and the quick
// charts). Header only and light.
#pragma once

#include <QList>

class MacroManager;
class QObject;
class QString;
class QuickViz;
class QvScript;
class QvSession;
class QWidget;
class SessionQueueProcessor;

// The application installs it at start-up; tests may install a fake.
class MacroHost
{
public:
    // A new script session (connected, and bound to the current connection
    // when asked); its id.
    virtual int createScriptSession(bool connect, bool bind) = 0;
    virtual QvSession *scriptSession(int id) const = 0;
    virtual QList<int> scriptSessionIds() const = 0;
    // Unregisters the session, tells sessionEvents() and deletes it.
    virtual void destroyScriptSession(int id) = 0;
    virtual SessionQueueProcessor *sessionQueueProcessor(QvSession *session) const = 0;
    // A script engine set up as the script windows' are; the caller
    // deletes it with deleteQvScript.
    virtual QvScript *createMacroScript() = 0;

    // The object whose signal qvSessionDestroyed(int,QvSession*) tells of
    // a script session about to be deleted; null without a main window.
    virtual QObject *sessionEvents() = 0;
    // The parent of the macros' dialogs; null without a main window.
    virtual QWidget *macroDialogParent() = 0;
    // Adds a line to a log tab of the main window.
    virtual void addLogMessage(const QString &text, const QString &tabName, bool newline) = 0;

    virtual MacroManager *macroManager() const = 0;
    // The quick chart records; null when there are none.
    virtual QuickViz *quickViz() = 0;

protected:
    ~MacroHost() = default;
};

// Null until installed; the caller keeps ownership.
MacroHost *macroHost();
void setMacroHost(MacroHost *host);
