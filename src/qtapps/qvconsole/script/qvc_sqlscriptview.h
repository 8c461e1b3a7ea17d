// SQLScriptView: a script in an editor, named "Untitled N" until it is
// loaded from or saved to a file, after which it carries the file's name.
//
// The view runs its script statement by statement through its own engine
// on the worker thread of a script session: it sends one statement, returns
// to the event loop, and decides on the statement's completion event
// whether to send the next one, pause in the debugger or end the run. The
// bar above the editor carries the run options, which the view mirrors in
// the engine's script variables so that a script can read and change them.
// Each run and each statement becomes a node of the view's script history;
// the results area below the editor shows one statement node at a time.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QProcess>

#include <map>
#include <optional>
#include <string>

#include "qtapps/qvconsole/script/qvc_scriptrunstate.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlcommonview.h"

class DataItem;
class QCheckBox;
class QTimer;
class QvResults;
class QvSession;
class QvStatement;
class ScriptResults;
class ScriptResultsMetadataModel;
class ScriptResultsModel;
class ScriptResultsProxyModel;
class PromptDialog;
class QContextMenuEvent;
class QEventLoop;
class QMenu;
class ScriptRun;
class SQLScript;
class SQLScriptEdit;
struct lua_Debug;

class SQLScriptView : public SQLCommonView
{
    Q_OBJECT

public:
    // Where the run of the view's script stands, and what was asked of it
    // while a statement ran: the states and transitions are listed with
    // ScriptRunState.
    using RunState = ScriptRunState::State;
    using Halt = ScriptRunState::Halt;
    using AfterStatement = ScriptRunState::AfterStatement;

    // item: the history node to show, or null for a new empty script.
    explicit SQLScriptView(DataItem *item = nullptr, QWidget *parent = nullptr);
    ~SQLScriptView() override;

    // How long a run waits for a shell command before it goes on without
    // it, in ms (300000 unless a test shortens it).
    static void setShellTimeout(int ms);

    QString name() const { return m_name; }
    // The name, with " *" while the text has unsaved changes.
    QString displayName() const;
    // "" until loaded or saved.
    QString filePath() const { return m_filePath; }
    QString filePathOrName() const { return m_filePath.isEmpty() ? m_name : m_filePath; }
    // Names the view and chooses the script type from the name and the
    // "tamscript" settings; keepParse leaves the parsed statements alone.
    void setName(const QString &name, bool keepParse);
    // Parses the whole text with the current script type.
    bool parseScript();
    bool isLuaBased() const { return luaBased; }
    bool isPlainLua() const { return plainLua; }

    // False, with the editor unchanged, when the file cannot be read.
    bool openFile(const QString &path);
    void insertText(const QString &text);
    // The view's script history node, hung under "Queries by script" when
    // the view is made; a view made for a result node shows that node's
    // script. The node outlives the view.
    DataItem *script() const;
    // Shows that result node in the results area and follows it.
    void bindResults(ScriptResults *node);
    void unbindResults(bool destroyed);
    ScriptResults *boundResults() const;

    // The tab is closed: a view with a statement running aborts it, hides
    // and deletes itself once the worker has handed the engine back;
    // otherwise it goes at once.
    void closeView();

    bool isModified() override;
    // Asks for a file name when the view has none.
    bool save() override;
    bool saveScript() { return save(); }
    // False when the dialog is cancelled or the file cannot be written.
    bool saveScriptAs();
    // A failure is shown with the file's name and reason; the view then
    // stays modified and keeps its name.
    bool saveToFile(const QString &path);
    QString documentName() override { return m_name; }
    QString documentType() override { return QStringLiteral("SQL Script"); }
    void performAction(int id) override;
    void updateActions() override;
    // Stops the run after the statement in flight ("(Script stopped)").
    void abort() override;
    void execute() override;
    void applyResultsFont() override;
    void loadEditorSettings() override;
    void sqlModified() override;
    void setQueryStatusText(const QString &text) override;
    void setQueryStatusDetails(const QString &text) override;
    bool isScriptView() const override { return true; }
    void debug() override;
    void step() override;
    void executeSelection(bool debug) override;
    // F9: the breakpoint on the arrow's line.
    void markCurrentStatement() override { toggleBreakpointAtCurrentLine(); }
    // The first line of the statement that holds the line, from a fresh
    // parse of the whole text; -1 for a line no statement covers.
    int statementLineAt(int line) override;
    // Into an empty editor the file opens as the script; otherwise its
    // text goes in at the cursor. An unreadable file inserts nothing.
    void insertFile(const QString &path) override;

    // Running and debugging.
    void run() { startRun(-1); }
    void startRun(int stopAt);
    void executeFromCursor();
    void executeToCursor();
    void runScript(int start, int end, bool debug);
    void debugScript();
    // Action 18: aborts the statement in flight and ends the run
    // ("(Script aborted)").
    void stopScript();
    void stopIncludingScripts();
    void toggleBreakpointAtCurrentLine();
    // Lets the worker of a program run go on from the line it waits at.
    void releaseWorker();
    // Whether the view waits while a script it included runs.
    bool waitsForInclude() const { return m_run.state() == RunState::Including; }
    // A request of the script (prompt, shell command) is being answered.
    bool isAnsweringRequest() const { return m_run.state() == RunState::Answering; }
    QString shellDir() const { return shellDirectory; }
    // What the run does after the statement that has just finished.
    AfterStatement errorAction();
    // The session the console connected for the script has lost its link.
    bool sessionGone();
    void showScriptVariables();
    // The five run options into the engine's variables, and back.
    void writeRunOptions();
    void readRunOptions();

    RunState runState() const { return m_run.state(); }
    bool isStatementInFlight() const { return m_run.inFlight(); }
    ScriptRun *currentRunItem() const;
    // The engine statements run on: the selection's while a selection runs.
    QvScript *engine() const;
    QLineEdit *maxRowsEdit() const { return m_maxRowsEdit; }
    QComboBox *historyModeBox() const { return historyModeCombo; }
    QLineEdit *historyGroupBox() const { return historyGroupEdit; }
    QComboBox *serverErrorBox() const { return serverErrorCombo; }
    QComboBox *scriptFailBox() const { return scriptFailCombo; }
    QComboBox *testFailBox() const { return testFailCombo; }
    QComboBox *scriptTypeBox() const { return scriptTypeCombo; }
    QLabel *rowsLabel() const { return m_rowsLabel; }
    QLabel *allResultsTimeLabel() const { return m_allResultsTimeLabel; }
    // The sessions set aside by connect statements, oldest first.
    QList<QvSession *> sessionStackForTests() const { return sessionStack; }

public slots:
    void configChanged() override;
    void sqlChanged();
    void resultsChanged(DataItem *item);
    // The connections changed: the next run takes the current one.
    void dbChanged();
    void historyModeChanged(int index);
    void historyGroupChanged(const QString &text);
    void errorModeChanged(int index);
    void failModeChanged(int index);
    void scriptFailModeChanged(int index);
    void boundObjectDestroyed(QObject *object);
    void historyTreeSelectionChanged();
    void qvSessionClosing(int qvSessionId, QvSession *session);
    void qvSessionDestroyed(int qvSessionId, QvSession *session);
    void setLineWrap();
    void changeScriptType(int idx);
    // The script this view included has ended its run.
    void continueAfterInclude();
    void showContextMenu(QContextMenuEvent *event);

signals:
    void nameChanged(SQLScriptView *view);

protected:
    QLayout *createControls() override;
    SQLEdit *createEditor() override;
    void customEvent(QEvent *event) override;
    int runningSession() const override { return -1; }
    void populateContextMenu(QMenu *menu, QMenu *statementMenu) override;

private:
    bool writeTo(const QString &path);
    // The view now stands for that file: its name and the recent files.
    void adoptFile(const QString &path, bool keepParse);
    void renameScript();
    void setModifiedFlag(bool value);
    bool edited() const;
    // Puts back the text the statements in flight were sent from.
    void restoreSentText();

    // Run machinery.
    bool refindStatement();
    bool ensureSession();
    // Another view's request runs or waits on the session: a driver call
    // from the window's thread would wait until it ends.
    bool sessionInUse(QvSession *session) const;
    void executeStatement(bool continuing);
    int prepareNextStatement(bool showArrow);
    void finishRun();
    // The run ends now, with nothing of it left with the worker to wait
    // for: Stop / Abort while it is held, a waiting view stopped, a
    // statement dropped unsent.
    void endStoppedRun();
    void updateRunText();
    // "Run 2 on srv1 as bob (3.5secs)": the run node's title.
    void showRunTitle();
    void becomeIdle();
    void hideVariablesIfAsked();
    QvStatement *statementAtPosition(QvScript *script, int position) const;
    void startNewRun(bool debugRun, bool fullReset);
    void forgetStatement();
    // The session stack around a connect or disconnect statement.
    void prepareSessionFor(const QString &statementText);
    void followSessionAfterStatement();
    // The session a connect set aside goes onto the stack.
    void keepSetAsideSession();
    // Takes a session the view made out of the registry and deletes it.
    void destroyOwnSession(QvSession *session);
    void releaseSelectionEngine();
    void markLines(const QList<int> &lines, const QColor *colour);
    void writeOption(const std::u16string &variable, const QString &value);
    void applyHeldOptions();
    void showErrorLines(ScriptResults *node, QvResults *results);
    void removeErrorLines();

    // The engine's requests, made on the worker thread: they are only
    // recorded there and carried out before the next statement is sent.
    static int includeCallback(void *userData, QvScript *script, QvStatement *statement,
                               const std::u16string &fileName);
    static int promptCallback(void *userData, QvScript *script, QvStatement *statement, const std::u16string &prompt,
                              const std::u16string &variable, const std::u16string &valueType);
    static int shellCallback(void *userData, QvScript *script, QvStatement *statement, const std::u16string &command);
    // The engine's report of a program's lines, on the worker thread. The
    // run's end comes back as a statement event.
    static void lineCallback(void *userData, QvScript *script, int event, QvStatement *statement, lua_Debug *debug,
                             int line, const char *text);
    void installCallbacks(QvScript *script);
    void includeRequested(const QString &fileName);
    void promptRequested(const QString &prompt, const QString &variable, const QString &valueType);
    void shellRequested(const QString &command);
    void lineReached(QvScript *script, int event, QvStatement *statement, lua_Debug *frame, int line);

    // On the GUI thread, before the next statement: false when the run
    // does not go on from here (it ended, or waits for an included script).
    bool carryOutRequests();
    bool openIncludedScript();
    static RunState resumeAfterInclude(RunState state);
    bool promptForVariable();
    bool runShellCommand();
    // After a prompt or a shell command: back to the run, or false when
    // the run ended meanwhile, or the view was closed and goes.
    bool answered();
    // Ends every wait a request of this view is in (a prompt, a shell
    // command) so that the view can go.
    void endRequests();
    // A finished statement: its history node closed and timed, then what
    // the run does next.
    void completeStatementNode();
    void goOnAfterStatement(AfterStatement outcome);
    void stopAfterStatement();
    void holdAfterStatement();
    void holdAtNextStatement(int line);
    void releaseProgramLine();
    void editAction(int id);
    void statementAction(int id);
    void showResultsNode(ScriptResults *node);

    QString m_name;
    QString m_filePath;

    QColor markerColour;
    QColor completeColour = QColor(160, 255, 160, 255);
    QList<int> markedLines;
    SQLScriptEdit *scriptEditor = nullptr;
    QComboBox *historyModeCombo = nullptr;
    QLineEdit *historyGroupEdit = nullptr;
    QComboBox *serverErrorCombo = nullptr;
    QComboBox *testFailCombo = nullptr;
    QComboBox *scriptFailCombo = nullptr;
    QCheckBox *lineWrapCheck = nullptr;
    QComboBox *scriptTypeCombo = nullptr;
    QLabel *scriptTypeLabel = nullptr;
    ScriptRunState m_run;
    QString textSnapshot;
    // The editor's text when the statements in flight were sent, and
    // whether it had unsaved changes then: what a clone leaves running.
    QString sentText;
    bool sentModified = false;
    int runStart = -1;
    int stopPosition = -1;
    QPointer<ScriptResults> currentResults;
    QvSession *sessionToRestore = nullptr;
    QList<QvSession *> sessionStack;
    // The session a connect statement in flight set aside for the fresh
    // one it connects: onto the stack once the connect has made its
    // session, back on the engine when it failed.
    std::optional<QvSession *> connectSetAside;
    // The statement sent last, or being sent: its outcome decides what
    // follows.
    QvStatement *currentStatement = nullptr;
    // The statement the next send takes; null when it takes the engine's
    // next one.
    QvStatement *preparedStatement = nullptr;
    QPointer<SQLScript> scriptItem;
    QPointer<ScriptRun> currentRun;
    QPointer<ScriptResults> m_boundResults;
    ScriptResultsModel *resultsModel = nullptr;
    ScriptResultsProxyModel *proxy = nullptr;
    // Whether the view's name is also its history node's.
    bool namesScript = true;
    // The node is in no history, so the view deletes it.
    bool keepsScript = false;
    ScriptResultsMetadataModel *metadataModel = nullptr;
    bool syncingOptions = false;
    // Option values chosen while a statement runs, written into the
    // engine once the worker has handed it back.
    std::map<std::u16string, std::u16string> heldOptions;
    QvScript *fullEngine = nullptr;
    QvScript *selectionEngine = nullptr;
    int selectionStart = 0;
    int selectionEnd = 0;
    int lineOffset = 0;
    QStringList ignoredErrorCodes;
    bool modified = false;
    QvStatement *includeStatement = nullptr;
    QString pendingInclude;
    // How the run goes on once the included script has run: as it ran
    // when the include was asked for (Running, Debugging, or Held after a
    // step).
    RunState includeResume = RunState::Running;
    // The view running the script this one included.
    QPointer<SQLScriptView> includedView;
    // The including view's variables, given to this view's engine when its
    // run starts.
    std::map<std::u16string, std::u16string> inheritedVariables;
    QString promptText;
    QString promptVariable;
    QString promptType;
    QPointer<PromptDialog> activePrompt;
    QString pendingShellCommand;
    QString shellDirectory;
    QProcess *shellProcess = nullptr;
    QPointer<QEventLoop> shellWait;
    // The editor's revision last seen by sqlChanged, so that
    // re-highlighting (which reports a change too) asks nothing.
    quint64 lastSeenRevision = 0;
    // Set while the text the run was sent goes back: that change asks
    // nothing again.
    bool restoringSentText = false;
    // Set while the engine holds other statements than the editor's text
    // (a piece of it); otherwise the text is compared with what was parsed.
    bool textChanged = false;
    QString parsedText;
    QString runServer;
    QString runUser;
    double totalSeconds = 0.0;
    bool luaBased = false;
    bool plainLua = false;
    bool databaseChanged = false;
    // The server's status of the statement in flight is asked for once it
    // has run for a while.
    QTimer *statusPoll = nullptr;
    QList<int> currentStatementLines;

    // Program (Tam and Lua) runs: the worker reports each statement and
    // waits at the gate until the view lets it go on.
    QvStatement *tamStatement = nullptr;
    ProgramGate gate;
    int tamLine = -1;
    lua_Debug *tamFrame = nullptr;
};
