// What a script view asks of the application above it: its number for
// "Untitled N", and that standard output and error reach the log pane. The
// application installs its implementation at start-up; tests install a fake.
#pragma once

class ScriptViewHost
{
public:
    virtual int nextScriptViewNumber() = 0;
    virtual void redirectStdStreams() = 0;

protected:
    ~ScriptViewHost() = default;
};

// Null until installed; the caller keeps ownership.
ScriptViewHost *scriptViewHost();
void setScriptViewHost(ScriptViewHost *host);
