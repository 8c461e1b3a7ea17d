// What a macro shows and runs: its report (MacroReportView, a page built
// from a "report" element), a dock around such a report
// (MacroDockableView), and the run of its script on a script session
// (MacroScriptRunner).
#pragma once

#include <QDockWidget>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>

#include "qtapps/qvconsole/macros/qvc_macrohost.h"

class DataItem;
class Database;
class Macro;
class QvResults;
class QvScript;
class QvSession;
class QvStatement;
class QProcess;
class QTimer;
class SessionQueueProcessor;

class MacroReportView : public QWidget
{
public:
    // The report of the given element, or of the macro's own "report"
    // element when it is null.
    MacroReportView(Macro *macro, const QList<DataItem *> &selection, Database *database,
                    const QDomElement &report = QDomElement(), QWidget *parent = nullptr);

    Macro *macro() const { return m_macro; }
    Database *database() const;
    // The macro's script element's text, followed by "\n".
    QString scriptText() const;

private:
    QWidget *createWidget(const QDomElement &element);

    Macro *m_macro;
    QList<DataItem *> m_selection;
    QPointer<Database> m_database;
};

class MacroDockableView : public QDockWidget
{
public:
    // A dock titled "Macro:" + action text, named after the action text,
    // showing the report of qv7macro/dockable/report.
    MacroDockableView(Macro *macro, const QList<DataItem *> &selection, Database *database);
    // A dock around a report view made elsewhere (a docked report tab).
    explicit MacroDockableView(MacroReportView *report);

    // The report again, for a new selection.
    void init(Macro *macro, const QList<DataItem *> &selection, Database *database);
};

// Runs a macro's script, statement by statement, on a script session's
// queue thread, and deletes itself (with its engines and results) when the
// run ends. Between statements it carries out what the engine asked for
// while one ran: an included file, a prompt, a shell command; "connect" and
// "disconnect" move the script to a new session and back. Failures go to
// Messages, successes to the Actions log of the run's connection.
class MacroScriptRunner : public QObject
{
    Q_OBJECT

public:
    MacroScriptRunner(Macro *macro, Database *database, QvSession *session, const QString &script,
                      const QString &macroPath);
    ~MacroScriptRunner() override;

    QString macroPath() const { return m_path; }

    // How long a shell command may run before it is killed, in ms.
    static void setShellTimeout(int ms);

protected:
    void customEvent(QEvent *event) override;

private slots:
    void continueAfterInclude();
    void qvSessionDestroyed(int id, QvSession *session);
    void shellFinished();

private:
    struct Step {
        QvScript *script = nullptr;
        QString path;
        QString source;
        QvStatement *statement = nullptr;
    };

    // Engine callbacks, on the session's queue thread: they only record.
    static int includeCallback(void *runner, QvScript *, QvStatement *, const std::u16string &fileName);
    static int promptCallback(void *runner, QvScript *, QvStatement *, const std::u16string &prompt,
                              const std::u16string &variable, const std::u16string &type);
    static int shellCallback(void *runner, QvScript *, QvStatement *, const std::u16string &command);

    QvScript *newEngine(const QString &text);
    void runNextStatement();
    void openInclude();
    void finishScript();
    bool promptForVariable();
    void startShellCommand();
    void reportError(const QString &where, const QString &message, const QString &sql);
    void logAction(const QString &text);
    // Ends the run: the runner goes once control is back in the event loop.
    void endRun();

    Macro *m_macro;
    QPointer<Database> m_database;
    QString m_path;
    QString m_currentPath;
    QString m_scriptText;
    QString m_source;
    QString m_statementText;
    QvSession *m_initialSession;
    QvScript *m_script = nullptr;
    QvStatement *m_statement = nullptr;
    QvResults *m_results = nullptr;
    QList<Step> m_includeStack;
    QList<QvSession *> m_sessionStack;
    QvSession *m_pendingSession = nullptr;
    QString m_pendingInclude;
    QString m_promptText;
    QString m_promptVariable;
    QString m_promptType;
    QString m_pendingShellCommand;
    QString m_shellDirectory;
    QProcess *m_shellProcess = nullptr;
    QTimer *m_shellTimer = nullptr;
    QString m_runningShellCommand;
    bool m_shellTimedOut = false;
    // The session whose queue runs the statement now; null between
    // statements.
    QvSession *m_inFlight = nullptr;
    bool m_ended = false;
};
