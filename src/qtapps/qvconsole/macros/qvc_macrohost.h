// MacroHost: what the macros ask of the application above them (script
// sessions and engines). Header only and light.
#pragma once

class QvScript;
class QvSession;
class SessionQueueProcessor;

// The application installs it at start-up; tests may install a fake.
class MacroHost
{
public:
    // A new script session (connected, and bound to the current connection
    // when asked); its id.
    virtual int createScriptSession(bool connect, bool bind) = 0;
    virtual QvSession *scriptSession(int id) const = 0;
    virtual SessionQueueProcessor *sessionQueueProcessor(QvSession *session) const = 0;
    // A script engine set up as the script windows' are; the caller
    // deletes it with deleteQvScript.
    virtual QvScript *createMacroScript() = 0;

protected:
    ~MacroHost() = default;
};

// Null until installed; the caller keeps ownership.
MacroHost *macroHost();
void setMacroHost(MacroHost *host);
