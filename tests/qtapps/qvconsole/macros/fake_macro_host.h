// A MacroHost for tests without a console: script engines of their own,
// log lines recorded as "tab|text".
#pragma once

#include <QStringList>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/macros/qvc_macrohost.h"

// Stands in for the console by answering null, -1 or an empty list for sessions and windows.
// Fields are public so that a test can read what was recorded or set what is handed out.
class FakeHost : public MacroHost
{
public:
    int createScriptSession(bool, bool) override { return -1; }
    QvSession *scriptSession(int) const override { return nullptr; }
    QList<int> scriptSessionIds() const override { return {}; }
    void destroyScriptSession(int) override {}
    SessionQueueProcessor *sessionQueueProcessor(QvSession *) const override { return nullptr; }
    QvScript *createMacroScript() override
    {
        // Counts the engines asked for; each call makes a new one.
        ++scripts;
        return createQvScript(nullptr);
    }
    QObject *sessionEvents() override { return nullptr; }
    QWidget *macroDialogParent() override { return nullptr; }
    void addLogMessage(const QString &text, const QString &tab, bool newline) override
    {
        // A requested line end is kept as a trailing newline, so text "a" for tab "macro" becomes
        // "macro|a" plus that newline.
        logs.append(tab + QLatin1Char('|') + text + (newline ? QStringLiteral("\n") : QString()));
    }
    MacroManager *macroManager() const override { return manager; }
    QuickViz *quickViz() override { return charts; }

    QStringList logs;
    int scripts = 0;
    // Null until a test sets it; the host does not delete it.
    MacroManager *manager = nullptr;
    QuickViz *charts = nullptr;
};
