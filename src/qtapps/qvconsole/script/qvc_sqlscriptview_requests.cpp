// The requests a running script makes of its view: include another script,
// prompt for a variable's value, run a shell command, and (for program runs)
// report each line it reaches. The engine makes them on the session worker;
// the view records them there and carries them out on the GUI thread before
// it sends the next statement, while the worker is idle or waits at a line.
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"

#include <QCoreApplication>
#include <QDir>
#include <QDoubleValidator>
#include <QEventLoop>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTimer>

#include "libs/lua/qvhostapi.h"

#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/script/qvc_promptdialog.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"

namespace {

// A shell command may run this long before the run goes on without it.
int shellTimeoutMs = 300000;

QString requestText(const std::u16string &text)
{
    return QString::fromStdU16String(text);
}

void logTo(const QString &tab, const QString &text)
{
    if (ShellServices *services = shellServices())
        services->addLogMessage(text, tab, true);
}

// A command's output as UTF-8, or byte for byte when it is not valid UTF-8.
QString commandOutput(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

void SQLScriptView::installCallbacks(QvScript *script)
{
    if (!script)
        return;
    script->setIncludeCallback(this, &SQLScriptView::includeCallback);
    script->setPromptCallback(this, &SQLScriptView::promptCallback);
    script->setShellCallback(this, &SQLScriptView::shellCallback);
    script->setLineCallback(this, &SQLScriptView::lineCallback);
}

// ---------------------------------------------------------------- worker side

int SQLScriptView::includeCallback(void *userData, QvScript *, QvStatement *, const std::u16string &fileName)
{
    static_cast<SQLScriptView *>(userData)->includeRequested(requestText(fileName));
    return 0;
}

int SQLScriptView::promptCallback(void *userData, QvScript *, QvStatement *, const std::u16string &prompt,
                                  const std::u16string &variable, const std::u16string &valueType)
{
    static_cast<SQLScriptView *>(userData)->promptRequested(requestText(prompt), requestText(variable),
                                                            requestText(valueType));
    return 0;
}

int SQLScriptView::shellCallback(void *userData, QvScript *, QvStatement *, const std::u16string &command)
{
    static_cast<SQLScriptView *>(userData)->shellRequested(requestText(command));
    return 0;
}

void SQLScriptView::lineCallback(void *userData, QvScript *script, int event, QvStatement *statement,
                                 lua_Debug *debug, int line, const char *)
{
    static_cast<SQLScriptView *>(userData)->lineReached(script, event, statement, debug, line);
}

void SQLScriptView::includeRequested(const QString &fileName)
{
    // How the run goes on after the include is read from its state once
    // the statement has been handed back.
    pendingInclude = fileName;
    includeStatement = currentStatement;
}

void SQLScriptView::promptRequested(const QString &prompt, const QString &variable, const QString &valueType)
{
    promptText = promptWithoutQuotes(prompt);
    promptVariable = variable;
    promptType = valueType.toLower();
}

void SQLScriptView::shellRequested(const QString &command)
{
    pendingShellCommand = command;
}

void SQLScriptView::lineReached(QvScript *script, int event, QvStatement *statement, lua_Debug *frame, int line)
{
    if (event == QV_LINE_LOAD_FAILED)
        return;
    tamLine = line;
    tamFrame = frame;
    tamStatement = statement;
    if (event == QV_LINE_RUN_ENDED) {
        gate.ended();
        // The view waits for this event before it lets the engine go.
        QCoreApplication::postEvent(this, new SessionQueueEvent(0));
        return;
    }
    if (!statement)
        return;
    if (event == QV_LINE_NO_RUN) {
        QCoreApplication::postEvent(this, new SessionQueueEvent(0));
        if (gate.takeAbort())
            script->requestAbort();
        return;
    }
    // Held before the event goes, so that a release made while the view
    // handles it is never lost.
    const bool abortNow = gate.reachLine();
    QCoreApplication::postEvent(this, new SessionQueueEvent(0));
    // The engine raises the abort in the running program, so it is asked
    // here, on the thread that runs it; it unwinds the run.
    if (abortNow || gate.waitForRelease())
        script->requestAbort();
}

void SQLScriptView::releaseWorker()
{
    gate.release();
}

// ---------------------------------------------------------------- GUI side

bool SQLScriptView::carryOutRequests()
{
    // After an include the run either ended or waits for the included
    // script: it does not go on from here.
    if (!pendingInclude.isEmpty()) {
        openIncludedScript();
        return false;
    }
    if (!promptVariable.isEmpty() && !promptForVariable())
        return false;
    if (!pendingShellCommand.isEmpty() && !runShellCommand())
        return false;
    return true;
}

void SQLScriptView::endRequests()
{
    if (activePrompt)
        activePrompt->reject();
    if (shellProcess && shellProcess->state() != QProcess::NotRunning) {
        shellProcess->kill();
        shellProcess->waitForFinished(5000);
    }
    if (shellWait)
        shellWait->quit();
}

bool SQLScriptView::openIncludedScript()
{
    QString path = pendingInclude;
    pendingInclude.clear();
    if (QFileInfo(path).isRelative()) {
        // A view that was never saved takes names from the working folder.
        const QString base = m_filePath.isEmpty() ? QDir::currentPath() : QFileInfo(m_filePath).absolutePath();
        path = QDir::cleanPath(QDir(base).absoluteFilePath(path));
    }
    ScriptViewHost *host = scriptViewHost();
    SQLScriptView *view = host ? host->scriptViewByPath(path) : nullptr;
    if (!view && host) {
        host->openScriptFile(path);
        view = host->scriptViewByPath(path);
    }
    if (!view || view == this) {
        logTo(m_name, QStringLiteral("<html><span style=\"color:red\">Cannot open file <b>") + path.toHtmlEscaped() +
                          QStringLiteral("</b></span></html>"));
        finishRun();
        return false;
    }
    currentStatement = includeStatement;
    preparedStatement = nullptr;
    includedView = view;
    m_run.moveTo(RunState::Including, includeResume);
    host->pushIncludingScript(this);
    if (QTabWidget *tabs = host->scriptTabWidget())
        tabs->setCurrentWidget(view);
    if (QvScript *script = engine())
        view->inheritedVariables = script->variables(nullptr);
    if (includeResume == RunState::Running) {
        view->run();
    } else if (includeResume == RunState::Debugging) {
        view->debugScript();
    } else if (view->m_run.state() == RunState::Idle) {
        // Stepping: the included script waits at its first statement.
        view->parseScript();
        view->startNewRun(true, true);
        view->m_run.moveTo(RunState::Held);
        view->prepareNextStatement(true);
        view->updateActions();
    }
    return true;
}

void SQLScriptView::continueAfterInclude()
{
    includedView = nullptr;
    if (m_run.state() == RunState::Closing) {
        // The tab was closed while it waited: nothing more of it runs.
        m_run.moveTo(RunState::Idle);
        deleteLater();
        return;
    }
    if (m_run.state() != RunState::Including)
        return;
    const RunState resume = m_run.back();
    if (resume == RunState::Running) {
        m_run.moveTo(RunState::Running);
        executeStatement(false);
        return;
    }
    if (resume == RunState::Debugging) {
        const int line = engine() ? engine()->nextStatementLine() : -1;
        if (line >= 0 && scriptEditor->hasBreakpoint(line + lineOffset)) {
            // Stopped after the statement in flight while it waited.
            if (m_run.halt() == Halt::UserStop) {
                finishRun();
                return;
            }
            m_run.moveTo(RunState::Held);
            prepareNextStatement(false);
            scriptEditor->setCurrentLine(line + lineOffset);
            updateActions();
            showScriptVariables();
            return;
        }
        m_run.moveTo(RunState::Debugging);
        executeStatement(false);
        return;
    }
    // The include was stepped: the run is held after it.
    m_run.moveTo(RunState::Held);
    if (!preparedStatement) {
        prepareNextStatement(true);
    } else if (QvToken *first = preparedStatement->firstToken()) {
        scriptEditor->setCurrentLine(first->line() + lineOffset);
    }
    updateActions();
}

bool SQLScriptView::promptForVariable()
{
    const QString variable = promptVariable;
    const QString type = promptType;
    ShellServices *services = shellServices();
    PromptDialog dialog(promptText, variable, services ? services->mainWindowWidget() : nullptr);
    promptText.clear();
    promptVariable.clear();
    promptType.clear();
    QDoubleValidator numbers;
    numbers.setNotation(QDoubleValidator::ScientificNotation);
    if (type == QLatin1String("number"))
        dialog.setValidator(&numbers);
    activePrompt = &dialog;
    m_run.moveTo(RunState::Answering);
    updateActions();
    const int answer = dialog.exec();
    activePrompt = nullptr;
    if (!answered())
        return false;
    updateActions();
    if (answer != QDialog::Accepted) {
        finishRun();
        return false;
    }
    QString value = dialog.value();
    if (type == QLatin1String("char"))
        value = quotedCharAnswer(value);
    if (QvScript *script = engine())
        script->setVariable(variable.toStdU16String(), value.toStdU16String());
    return true;
}

void SQLScriptView::setShellTimeout(int ms)
{
    shellTimeoutMs = ms;
}

bool SQLScriptView::runShellCommand()
{
    const QString command = pendingShellCommand;
    pendingShellCommand.clear();
    if (QvScript *script = engine()) {
        const QString dir = QString::fromStdU16String(script->getVariable(u"shell_dir"));
        if (dir != shellDirectory)
            shellDirectory = dir;
    }
    if (!shellProcess)
        shellProcess = new QProcess(this);
    // An empty folder is the console's own working folder.
    shellProcess->setWorkingDirectory(shellDirectory);
    shellProcess->setProcessChannelMode(QProcess::SeparateChannels);

    QEventLoop wait;
    shellWait = &wait;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    connect(shellProcess, &QProcess::finished, &wait, &QEventLoop::quit);
    connect(shellProcess, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            wait.quit();
    });
    // The user's own command: the shell reads it, pipes, variables and all.
    shellProcess->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    m_run.moveTo(RunState::Answering);
    updateActions();
    if (shellProcess->state() != QProcess::NotRunning) {
        limit.start(shellTimeoutMs);
        wait.exec();
    }
    shellWait = nullptr;
    disconnect(shellProcess, nullptr, &wait, nullptr);
    if (!answered())
        return false;
    updateActions();

    if (shellProcess->state() != QProcess::NotRunning) {
        // Too slow to wait for: the run goes on, and the output reaches the
        // log when the command ends; the next command gets a process of its
        // own.
        QProcess *late = shellProcess;
        shellProcess = nullptr;
        const QString tab = m_name;
        connect(late, &QProcess::finished, late, [late, tab] {
            const QString output = commandOutput(late->readAllStandardOutput());
            if (!output.isEmpty())
                logTo(tab, output.endsWith(QLatin1Char('\n')) ? output.chopped(1) : output);
            late->deleteLater();
        });
        logTo(m_name, QStringLiteral("Shell command ") + command + QStringLiteral(" still runs after ") +
                          QString::number(shellTimeoutMs) + QStringLiteral(" ms; the script goes on."));
        return true;
    }
    QString problem;
    if (shellProcess->error() == QProcess::FailedToStart)
        problem = QStringLiteral("could not start: ") + shellProcess->errorString().toHtmlEscaped();
    else if (shellProcess->exitStatus() != QProcess::NormalExit)
        problem = QStringLiteral("crashed");
    else if (shellProcess->exitCode() != 0)
        problem = QStringLiteral("ended with exit code ") + QString::number(shellProcess->exitCode());
    const QString output = commandOutput(shellProcess->readAllStandardOutput());
    if (!output.isEmpty())
        logTo(m_name, output.endsWith(QLatin1Char('\n')) ? output.chopped(1) : output);
    if (problem.isEmpty())
        return true;
    logTo(m_name, QStringLiteral("<html><span style=\"color:red\">Shell command <b>") + command.toHtmlEscaped() +
                      QStringLiteral("</b> ") + problem + QStringLiteral("</span></html>"));
    // The statements after the command are not sent.
    finishRun();
    return false;
}

bool SQLScriptView::answered()
{
    if (m_run.state() == RunState::Closing) {
        // The tab was closed meanwhile: the statement the answer was for
        // was never sent, and a program held at a line is let go as the
        // view goes.
        m_run.moveTo(RunState::Idle);
        deleteLater();
        return false;
    }
    // The run may have ended meanwhile (its session went).
    if (m_run.state() != RunState::Answering)
        return false;
    m_run.moveTo(m_run.back());
    return true;
}
