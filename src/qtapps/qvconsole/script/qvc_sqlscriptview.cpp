/*
 * Runs the script in an editor tab one statement at a time and shows the outcome of the bound
 * results node in the tabs below. Execute, Debug and Step lead to executeStatement, which makes a
 * history node and queues the statement on the session's worker; the worker's event comes back to
 * customEvent, where errorAction and goOnAfterStatement decide whether to send the next statement,
 * hold or stop. A Lua-based program is queued once as a whole instead, and its worker waits at the
 * gate between lines. m_run holds the state of the run, and while it is in flight the engine
 * belongs to the worker, so option changes are put aside until the statement is back. Statement
 * pointers refer to the engine's last parse and have to be dropped or found again when the text is
 * parsed anew.
 */
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "libs/lua/qvhostapi.h"

#include "qtapps/qvconsole/exec/qvc_connectionlink.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_elapsed.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/script/qvc_scriptresultsmodel.h"
#include "qtapps/qvconsole/script/qvc_scriptvariablesview.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/script/qvc_sqlscript.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqledit.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlscriptedit.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtableview.h"
#include "qtapps/qvconsole/widgets/qvc_linenumberedtextedit.h"

namespace {

// Null until setScriptViewHost is called. The code below tests for null, so a view can exist
// without a host; it then gets number 1 and finds no worker to run statements.
ScriptViewHost *installedHost = nullptr;

// Object name that ties the error lines together: showErrorLines gives it to the line edits it
// makes, and removeErrorLines finds them by it.
const QString errorLineName = QStringLiteral("errorlineedit");
// The line markers take colours by pointer, so this one needs static storage and must outlive the
// editors that show it.
const QColor failedColour(255, 180, 180);

// Without a configuration object the given default applies, so callers need no test of their own.
bool settingOn(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

int settingNumber(const char *key, int defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getInt(key, defaultValue) : defaultValue;
}

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

QString narrowed(const std::u16string &text)
{
    return QString::fromStdU16String(text);
}

// True as soon as one error carries an SQLSTATE that counts as a link state. Null entries are
// skipped, but results itself must not be null; errorAction tests that first.
bool lostLink(QvResults *results)
{
    for (QvError *error : results->errors()) {
        if (error && ConnectionLink::isLinkState(narrowed(error->sqlState())))
            return true;
    }
    return false;
}

// The failure options read back: "continue" or 0, "debug" or 1, else stop.
int failIndexFor(const QString &value)
{
    if (value == QLatin1String("continue") || value == QLatin1String("0"))
        return 0;
    if (value == QLatin1String("debug") || value == QLatin1String("1"))
        return 1;
    // Whatever is not recognised, an empty variable included, reads as stop, so a mistyped option
    // does not let a script run on past errors. The comparisons are case-sensitive, which is why
    // readRunOptions lowers the value first.
    return 2;
}

// The reverse of failIndexFor: index 1 gives "debug", which reads back as 1. A combo without a
// selection (-1) falls to "stop".
QString failValueFor(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("continue");
    case 1:
        return QStringLiteral("debug");
    default:
        return QStringLiteral("stop");
    }
}

// The digits are both the combo's item positions and the values of SQLScript::HistoryMode, so the
// three have to keep one order. Unknown or empty text reads as 0, which keeps the whole history.
int historyIndexFor(const QString &value)
{
    if (value == QLatin1String("sql") || value == QLatin1String("1"))
        return 1;
    if (value == QLatin1String("script") || value == QLatin1String("2"))
        return 2;
    if (value == QLatin1String("none") || value == QLatin1String("3") || value == QLatin1String("off"))
        return 3;
    return 0;
}

// The default branch takes index 3 and also -1, so a combo without a selection writes "none".
QString historyValueFor(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("all");
    case 1:
        return QStringLiteral("sql");
    case 2:
        return QStringLiteral("script");
    default:
        return QStringLiteral("none");
    }
}

// A stored number outside 0 to 2 falls back to 0 (Continue) and is not moved to the nearer end: 5
// gives 0, not 2.
int clampedFailSetting(const char *key)
{
    const int value = settingNumber(key, 0);
    return value < 0 || value > 2 ? 0 : value;
}

// The combo is made without a parent; the caller's layout, or setParent for the one outside the
// layout, takes it over. The item order is what failIndexFor, failValueFor and the casts in
// errorAction count on.
QComboBox *failCombo(int startIndex)
{
    auto *combo = new QComboBox;
    combo->setFixedWidth(80);
    combo->addItems({QStringLiteral("Continue"), QStringLiteral("Debug"), QStringLiteral("Stop")});
    combo->setCurrentIndex(startIndex);
    return combo;
}

// The first word of a statement as the engine's command reader takes it.
QString firstWord(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    return trimmed.left(end).toLower();
}

// Tells a bare "connect" (1) from one with a target: "connect  DSN=x" gives 2, since a run of
// blanks splits once and empty parts are dropped.
int wordCount(const QString &text)
{
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

// The value of one key of an ODBC connection string, braces taken off;
// empty when the key is not there.
QString connectionValue(const QString &connection, const QString &key)
{
    // Walks the string pair by pair, with at standing at the start of a key. The first pair whose
    // key matches, without regard to case, wins, and a tail without an equals sign ends the
    // search.
    qsizetype at = 0;
    while (at < connection.size()) {
        const qsizetype equals = connection.indexOf(QLatin1Char('='), at);
        if (equals < 0)
            break;
        const QString name = connection.mid(at, equals - at).trimmed();
        qsizetype end;
        QString value;
        // A braced value may hold semicolons, and a doubled closing brace stands for one. With
        // PWD={a;b}}c};UID=x the loop collects a;b}c and stops at the single brace, so UID is
        // still read as a key of its own.
        if (equals + 1 < connection.size() && connection.at(equals + 1) == QLatin1Char('{')) {
            qsizetype p = equals + 2;
            while (p < connection.size()) {
                if (connection.at(p) == QLatin1Char('}')) {
                    if (p + 1 < connection.size() && connection.at(p + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        p += 2;
                        continue;
                    }
                    break;
                }
                value += connection.at(p++);
            }
            // The separator is looked for from the closing brace on, so a semicolon inside the
            // value does not end the pair. If the brace is never closed, p is at the end of the
            // string and the walk ends with this pair.
            end = connection.indexOf(QLatin1Char(';'), p);
        } else {
            end = connection.indexOf(QLatin1Char(';'), equals);
            // A length of -1 makes mid() take the rest of the string, for a last pair without a
            // semicolon.
            value = connection.mid(equals + 1, end < 0 ? -1 : end - equals - 1);
        }
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
        if (end < 0)
            break;
        at = end + 1;
    }
    return QString();
}

} // namespace

ScriptViewHost *scriptViewHost()
{
    return installedHost;
}

void setScriptViewHost(ScriptViewHost *host)
{
    // The pointer is stored as it is and not owned. Views ask for the host at each use, so whoever
    // installed it has to set null before destroying it.
    installedHost = host;
}

// ---------------------------------------------------------------- construction

SQLScriptView::SQLScriptView(DataItem *item, QWidget *parent) : SQLCommonView(parent)
{
    // The widgets have to exist before the rest of the constructor: setName moves the script type
    // combo and parses the editor's text, and bindResults fills the tabs.
    setupUi(true);
    loadEditorSettings();
    markerColour = QColor(QStringLiteral("paleturquoise"));
    m_shownResultsTable = createResultsTable();
    if (Configuration *configuration = appConfiguration())
        connect(configuration, &Configuration::configChanged, this, &SQLScriptView::configChanged);
    ScriptViewHost *host = scriptViewHost();
    const int number = host ? host->nextScriptViewNumber() : 1;
    // The engine starts without a session; ensureSession picks one when the first run begins.
    scriptEngine()->setSession(nullptr);
    installCallbacks(scriptEngine());

    // The item may be a results node, whose script is then taken, a script node, or something else
    // or null, in which case a new script node is made below.
    auto *resultsNode = qobject_cast<ScriptResults *>(item);
    if (resultsNode) {
        scriptItem = resultsNode->script();
    } else if (auto *script = qobject_cast<SQLScript *>(item)) {
        scriptItem = script;
    }
    const bool ownScript = !scriptItem;
    if (ownScript)
        scriptItem = new SQLScript;
    // A view opened on an existing script keeps that script's name in the
    // history until it is saved under a file name; one opened on a result
    // node never renames that node's script.
    namesScript = ownScript;
    // namesScript still equals ownScript during this call, so a title such as "Untitled 3" goes
    // into the history only for a script made just above.
    setName(QStringLiteral("Untitled ") + QString::number(number), false);
    namesScript = !resultsNode;
    if (ownScript) {
        // Without a history to hang it in, the node is the view's own.
        if (ShellServices *services = shellServices())
            services->addScriptHistoryItem(scriptItem);
        else
            keepsScript = true;
    }
    if (resultsNode)
        bindResults(resultsNode);

    if (ShellServices *services = shellServices()) {
        if (QWidget *tree = services->historyTree())
            connect(tree, SIGNAL(itemSelectionChanged()), this, SLOT(historyTreeSelectionChanged()));
    }
    // The host hands out a plain QObject, so these connections are matched by their text at run
    // time. A change to the name or parameters of one of the slots breaks them without a compile
    // error.
    if (QObject *events = host ? host->sessionEvents() : nullptr) {
        connect(events, SIGNAL(qvSessionClosing(int, QvSession *)), this, SLOT(qvSessionClosing(int, QvSession *)));
        connect(events, SIGNAL(qvSessionDestroyed(int, QvSession *)), this,
                SLOT(qvSessionDestroyed(int, QvSession *)));
    }
    // The editor reports text changes to sqlChanged() itself.
    disconnect(editor(), &LineNumberedTextEdit::contextMenuEventFired, this, &SQLCommonView::showContextMenu);
    connect(editor(), &LineNumberedTextEdit::contextMenuEventFired, this, &SQLScriptView::showContextMenu);
    // The cursor runs and the selection run depend on whether text is
    // selected.
    connect(editor(), &QPlainTextEdit::selectionChanged, this, [this] {
        if (isVisible())
            updateActions();
    });
    // A document back at its saved text (an undo, a save) drops the mark
    // however it got there.
    connect(editor()->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
        if (!changed)
            sqlModified();
    });
    // The single shot is started by executeStatement, so the server is first asked about a
    // statement some 10 seconds after it was sent. A timer already running is not restarted, so
    // after several quick statements the question can come sooner for the latest one.
    statusPoll = new QTimer(this);
    statusPoll->setSingleShot(true);
    statusPoll->setInterval(10000);
    connect(statusPoll, &QTimer::timeout, this, [this] { obtainQueryStatusText(); });
    m_firstShow = true;
    // A script's print() and shell commands write to the standard streams;
    // they must land in this view's log tab even if the streams were given
    // back meanwhile.
    if (host)
        host->redirectStdStreams();
}

SQLScriptView::~SQLScriptView()
{
    // No dialog or command of this view may keep a wait open.
    endRequests();
    ScriptViewHost *host = scriptViewHost();
    if (QObject *events = host ? host->sessionEvents() : nullptr)
        disconnect(events, nullptr, this, nullptr);
    // The base's teardown still changes the document and the controls; this
    // part of the view must not hear of it any more.
    for (QObject *sender : std::initializer_list<QObject *>{editor(), editor()->document(), historyModeCombo, historyGroupEdit,
                                                             serverErrorCombo, scriptFailCombo, testFailCombo,
                                                             scriptTypeCombo, lineWrapCheck}) {
        if (sender)
            disconnect(sender, nullptr, this, nullptr);
    }
    // The worker must be done with the engine before the base deletes it.
    // A program waiting at a line is let go first, told to abort: waiting
    // for its job while it waits for this thread would never end.
    const bool programRunning = gate.onWorker();
    gate.abort();
    // Both engines are looked at because a selection run has an engine of its own beside the one
    // of the whole script; selectionEngine is null otherwise.
    for (QvScript *script : {selectionEngine, scriptEngine()}) {
        QvSession *session = script ? script->session() : nullptr;
        if ((!m_run.inFlight() && !programRunning) || !session)
            continue;
        // The abort comes first so that a statement under way ends early; forgetScript then makes
        // the worker let go of the engine, which must happen before it is deleted.
        script->abortStatement();
        if (SessionQueueProcessor *worker = host ? host->sessionQueueProcessor(session) : nullptr)
            worker->forgetScript(script);
    }
    m_run.moveTo(RunState::Idle);
    // The sessions opened by the script's connect statements close with the
    // view; the session it had before the first of them stays.
    keepSetAsideSession();
    // The stack holds the sessions set aside by connects, oldest first. With [A, B] on it and C in
    // the engine it becomes [A, B, C]; the loop closes C, then B, and leaves A. The engine is
    // detached first so that it does not point at a session that is gone, and null entries stand
    // for a script that had no session.
    if (!sessionStack.isEmpty()) {
        sessionStack.append(engine()->session());
        scriptEngine()->setSession(nullptr);
        while (sessionStack.size() > 1) {
            QvSession *session = sessionStack.takeLast();
            if (!session)
                continue;
            delete session->disconnect(nullptr);
            destroyOwnSession(session);
        }
        sessionStack.clear();
    }
    sessionToRestore = nullptr;
    unbindResults(false);
    releaseSelectionEngine();
    // Taking a tab out does not delete its page, and a table that was never put in a tab has no
    // parent, so Qt's cleanup of children would miss it. One that has a parent is left to that
    // parent.
    if (m_shownResultsTable && !m_shownResultsTable->parent())
        delete m_shownResultsTable;
    m_shownResultsTable = nullptr;
    if (keepsScript)
        delete scriptItem.data();
}

// The view may be deleted before this returns, so callers must not touch it afterwards. With a
// statement under way the deletion waits until the worker has given the engine back.
void SQLScriptView::closeView()
{
    if (m_run.state() == RunState::Answering) {
        // A prompt or a shell command of the run is open: it ends now, and
        // the view goes once its handler has returned.
        m_run.moveTo(RunState::Closing);
        hide();
        endRequests();
        return;
    }
    if (!m_run.inFlight()) {
        delete this;
        return;
    }
    m_run.moveTo(RunState::Closing);
    hide();
    QvScript *script = engine();
    if (script && script->session()) {
        // The aborted statement still reports its end; customEvent finds the state Closing and
        // deletes the view there.
        script->abortStatement();
        gate.abort();
        return;
    }
    // Nothing was handed to a worker: no completion will come.
    delete this;
}

QvScript *SQLScriptView::engine() const
{
    // While a selection runs, its own engine stands in for the script's. Code that works on the
    // run goes through here; code about the whole text, such as parseScript, uses scriptEngine().
    return selectionEngine ? selectionEngine : scriptEngine();
}

ScriptRun *SQLScriptView::currentRunItem() const
{
    return currentRun.data();
}

// ---------------------------------------------------------------- names and files

QString SQLScriptView::displayName() const
{
    return modified ? m_name + QStringLiteral(" *") : m_name;
}

void SQLScriptView::setName(const QString &name, bool keepParse)
{
    m_name = name;
    luaBased = false;
    plainLua = false;
    if (settingOn("options/sqloptions/scripting/tamscript", false)) {
        const QString lower = name.toLower();
        luaBased = lower.endsWith(QLatin1String(".tam"));
        plainLua = lower.endsWith(QLatin1String(".lua"));
        // Plain Lua counts as Lua-based too: "job.LUA" sets both flags, "job.tam" only luaBased.
        // An untitled script without a dot in its name becomes Tam when the default setting says
        // so.
        luaBased = luaBased || plainLua;
        if (!luaBased && settingOn("options/sqloptions/scripting/tamscript@default", false) &&
            name.startsWith(QLatin1String("Untitled ")) && !name.contains(QLatin1Char('.')))
            luaBased = true;
    }
    // Moving the combo fires changeScriptType, which rewrites both members, so they are kept in
    // locals and put back afterwards.
    const bool lua = luaBased, plain = plainLua;
    if (scriptTypeCombo)
        scriptTypeCombo->setCurrentIndex(lua && !plain ? 0 : lua && plain ? 1 : 2);
    luaBased = lua;
    plainLua = plain;
    // Parsing drops the statement pointers, and with them a paused run's place; keepParse avoids
    // that. A type change through the combo above still parses, whatever keepParse says.
    if (!keepParse)
        parseScript();
    setWindowTitle(m_name);
    renameScript();
}

void SQLScriptView::renameScript()
{
    if (scriptItem && namesScript)
        scriptItem->setName(m_name);
}

// Parses the whole text and returns whether that worked. On failure parsedText and textChanged
// stay as they were, so a changed text still counts as edited and the next run tries again.
bool SQLScriptView::parseScript()
{
    QvScript *script = scriptEngine();
    if (!script || !editor())
        return false;
    const QString text = editor()->toPlainText();
    // These point into the statements of the previous parse, which the new one replaces, so they
    // go before the engine is touched.
    preparedStatement = nullptr;
    currentStatement = nullptr;
    includeStatement = nullptr;
    tamStatement = nullptr;
    int errorPosition = 0;
    const bool parsed = script->parse(wide(text), &errorPosition, luaBased, plainLua);
    if (parsed) {
        textChanged = false;
        parsedText = text;
    }
    return parsed;
}

void SQLScriptView::adoptFile(const QString &path, bool keepParse)
{
    m_filePath = path;
    // Must be set before setName, whose renameScript changes the history node only with this flag
    // on.
    namesScript = true;
    setName(QFileInfo(path).fileName(), keepParse);
    emit nameChanged(this);
    if (Configuration *configuration = appConfiguration())
        configuration->addRecentFile(path);
}

DataItem *SQLScriptView::script() const
{
    return scriptItem.data();
}

void SQLScriptView::insertText(const QString &text)
{
    editor()->insertPlainText(text);
}

bool SQLScriptView::isModified()
{
    // What the tab shows: a text set in one go leaves the document's own
    // flag clear.
    return modified;
}

void SQLScriptView::setModifiedFlag(bool value)
{
    // The early return keeps nameChanged quiet when the mark does not change; the signal is needed
    // otherwise because displayName carries the " *".
    if (modified == value)
        return;
    modified = value;
    emit nameChanged(this);
}

// Tells whether the engine's statements are out of date. textChanged is also set on purpose where
// the engine holds only a piece of the text or a stopped program, so that the next run parses the
// whole script; the text comparison catches the rest.
bool SQLScriptView::edited() const
{
    // The highlighter's formats announce themselves as content changes too:
    // only a different text counts.
    return textChanged || editor()->toPlainText() != parsedText;
}

void SQLScriptView::setQueryStatusText(const QString &text)
{
    // completeStatementNode clears currentResults, so an answer that arrives after the statement
    // has ended is dropped here.
    if (!currentResults)
        return;
    currentResults->queryStatusTitle = text;
    resultsChanged(currentResults);
}

void SQLScriptView::setQueryStatusDetails(const QString &text)
{
    if (!currentResults)
        return;
    currentResults->queryStatusText = text;
    resultsChanged(currentResults);
}

// ---------------------------------------------------------------- controls and run options

SQLEdit *SQLScriptView::createEditor()
{
    // The base works with the plain SQLEdit; this pointer keeps the derived type for breakpoints,
    // bookmarks and the current-line arrow.
    scriptEditor = new SQLScriptEdit(this);
    return scriptEditor;
}

QLayout *SQLScriptView::createControls()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Session:")), 0, 0, Qt::AlignRight);
    grid->addWidget(createSessionCombo(), 0, 1, 1, 2, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("Max rows:")), 1, 0, Qt::AlignRight);
    m_maxRowsEdit = new QLineEdit;
    m_maxRowsEdit->setFixedWidth(64);
    // With the limit switched off the field stays empty, and executeStatement then passes -1 to
    // the engine.
    if (settingOn("options/sqloptions/limitrows@limited", true))
        m_maxRowsEdit->setText(QString::number(settingNumber(
            "options/sqloptions/limitrows@limit",
            Configuration::builtInDefault("options/sqloptions/limitrows@limit", "1000").toInt())));
    grid->addWidget(m_maxRowsEdit, 1, 1, Qt::AlignLeft);
    lineWrapCheck = new QCheckBox(QStringLiteral("Line Wrap"));
    connect(lineWrapCheck, &QCheckBox::clicked, this, &SQLScriptView::setLineWrap);
    grid->addWidget(lineWrapCheck, 1, 2, Qt::AlignRight);

    grid->addWidget(new QLabel(QStringLiteral("History mode:")), 0, 4, Qt::AlignRight);
    historyModeCombo = new QComboBox;
    historyModeCombo->setFixedWidth(64);
    // The user cannot change it while it is disabled; it follows the script, as readRunOptions
    // moves it to what history_mode says.
    historyModeCombo->setEnabled(false);
    historyModeCombo->addItems({QStringLiteral("All"), QStringLiteral("SQL"), QStringLiteral("Script"),
                                QStringLiteral("None")});
    historyModeCombo->setCurrentIndex(0);
    connect(historyModeCombo, &QComboBox::currentIndexChanged, this, &SQLScriptView::historyModeChanged);
    grid->addWidget(historyModeCombo, 0, 5, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("History group:")), 1, 4, Qt::AlignRight);
    historyGroupEdit = new QLineEdit;
    historyGroupEdit->setFixedWidth(64);
    connect(historyGroupEdit, &QLineEdit::textChanged, this, &SQLScriptView::historyGroupChanged);
    grid->addWidget(historyGroupEdit, 1, 5, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("On server error:")), 0, 7, Qt::AlignRight);
    // The configured default is set inside failCombo, before the connection below exists, so it
    // does not go through errorModeChanged.
    serverErrorCombo = failCombo(clampedFailSetting("options/sqloptions/scripting@defaultservererroraction"));
    connect(serverErrorCombo, &QComboBox::currentIndexChanged, this, &SQLScriptView::errorModeChanged);
    grid->addWidget(serverErrorCombo, 0, 8, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("On script fail:")), 1, 7, Qt::AlignRight);
    scriptFailCombo = failCombo(clampedFailSetting("options/sqloptions/scripting@defaultscripterroraction"));
    connect(scriptFailCombo, &QComboBox::currentIndexChanged, this, &SQLScriptView::scriptFailModeChanged);
    grid->addWidget(scriptFailCombo, 1, 8, Qt::AlignLeft);

    // Only scripts change the test-failure option; it has no place in the bar.
    testFailCombo = failCombo(clampedFailSetting("options/sqloptions/scripting@defaulttesterroraction"));
    // Outside the grid it needs the view as parent in order to be deleted with it. The explicit
    // hide keeps it from appearing, unplaced, when the view is shown.
    testFailCombo->setParent(this);
    testFailCombo->hide();
    connect(testFailCombo, &QComboBox::currentIndexChanged, this, &SQLScriptView::failModeChanged);

    grid->addWidget(new QLabel(QStringLiteral(" ")), 0, 10, Qt::AlignRight);
    scriptTypeLabel = new QLabel(QStringLiteral("Script:"));
    grid->addWidget(scriptTypeLabel, 0, 11, Qt::AlignRight);
    scriptTypeCombo = new QComboBox;
    scriptTypeCombo->setFixedWidth(80);
    scriptTypeCombo->addItems({QStringLiteral("Tam"), QStringLiteral("Lua"), QStringLiteral("SQL")});
    scriptTypeCombo->setCurrentIndex(2);
    connect(scriptTypeCombo, &QComboBox::currentIndexChanged, this, &SQLScriptView::changeScriptType);
    grid->addWidget(scriptTypeCombo, 0, 12, Qt::AlignLeft);
    const bool tam = settingOn("options/sqloptions/scripting/tamscript", false);
    scriptTypeCombo->setVisible(tam);
    scriptTypeLabel->setVisible(tam);

    for (int column : {3, 6, 9})
        grid->setColumnMinimumWidth(column, 16);
    // The empty column 10 takes the spare width, which pushes the script type to the right edge
    // and keeps the other controls together.
    grid->setColumnStretch(10, 1);
    // From here on a change in the combos is passed on by writeOption, which ignores changes while
    // this flag is set.
    syncingOptions = false;
    return grid;
}

void SQLScriptView::setLineWrap()
{
    editor()->setLineWrapMode(lineWrapCheck && lineWrapCheck->isChecked() ? QPlainTextEdit::WidgetWidth
                                                                          : QPlainTextEdit::NoWrap);
}

// Index 0 (Tam) sets luaBased, 1 (Lua) sets both flags, 2 (SQL) neither. The kind is an argument
// of the parse, so the text is parsed again. With the setting off, the choice goes back to SQL and
// the box disappears.
void SQLScriptView::changeScriptType(int idx)
{
    luaBased = false;
    plainLua = false;
    if (settingOn("options/sqloptions/scripting/tamscript", false)) {
        scriptTypeCombo->show();
        scriptTypeLabel->show();
        luaBased = idx == 0 || idx == 1;
        plainLua = idx == 1;
        parseScript();
        return;
    }
    // Without the blocker, setting the index would call this slot again.
    const QSignalBlocker blocker(scriptTypeCombo);
    scriptTypeCombo->setCurrentIndex(2);
    scriptTypeCombo->hide();
    scriptTypeLabel->hide();
}

void SQLScriptView::writeOption(const std::u16string &variable, const QString &value)
{
    // While readRunOptions fills the bar, the values come from the engine and must not be written
    // back to it.
    if (syncingOptions || !engine())
        return;
    // The worker owns the engine while a statement runs: the value waits
    // until the statement has been handed back.
    if (m_run.inFlight()) {
        // Keyed by variable, so of several changes during one statement the last one counts.
        heldOptions[variable] = wide(value);
        return;
    }
    engine()->setVariable(variable, wide(value));
    // An open variables dock shows the choice at once, not at the next
    // pause.
    showScriptVariables();
}

// Must run after the worker has given the engine back, and before readRunOptions: in the other
// order the bar would first jump to the engine's old value and the user's choice would be missing
// from it.
void SQLScriptView::applyHeldOptions()
{
    QvScript *script = engine();
    if (script) {
        for (const auto &[variable, value] : heldOptions)
            script->setVariable(variable, value);
    }
    heldOptions.clear();
}

void SQLScriptView::historyModeChanged(int index)
{
    writeOption(u"history_mode", historyValueFor(index));
}

void SQLScriptView::historyGroupChanged(const QString &text)
{
    writeOption(u"history_group", text);
}

void SQLScriptView::errorModeChanged(int index)
{
    writeOption(u"error_mode", failValueFor(index));
}

void SQLScriptView::scriptFailModeChanged(int index)
{
    writeOption(u"script_fail_mode", failValueFor(index));
}

void SQLScriptView::failModeChanged(int index)
{
    writeOption(u"fail_mode", failValueFor(index));
}

// Called with the run still idle and after the engine's reset, so the values go straight into the
// engine, not into heldOptions, and the run starts with what the bar shows.
void SQLScriptView::writeRunOptions()
{
    historyModeChanged(historyModeCombo->currentIndex());
    historyGroupChanged(historyGroupEdit->text());
    errorModeChanged(serverErrorCombo->currentIndex());
    scriptFailModeChanged(scriptFailCombo->currentIndex());
    failModeChanged(testFailCombo->currentIndex());
}

void SQLScriptView::readRunOptions()
{
    QvScript *script = engine();
    if (!script)
        return;
    // Setting the combos fires their signals; the flag makes writeOption ignore them. It has to be
    // cleared again at the end, or later choices of the user would be lost.
    syncingOptions = true;
    fillSessionCombo(true);
    auto read = [script](const char16_t *name) { return narrowed(script->getVariable(name)); };
    // The option words are lowered for the comparison; the history group below is a free name and
    // keeps its case.
    historyModeCombo->setCurrentIndex(historyIndexFor(read(u"history_mode").toLower()));
    historyGroupEdit->setText(read(u"history_group"));
    serverErrorCombo->setCurrentIndex(failIndexFor(read(u"error_mode").toLower()));
    scriptFailCombo->setCurrentIndex(failIndexFor(read(u"script_fail_mode").toLower()));
    testFailCombo->setCurrentIndex(failIndexFor(read(u"fail_mode").toLower()));
    syncingOptions = false;
}

// ---------------------------------------------------------------- settings

void SQLScriptView::loadEditorSettings()
{
    SQLCommonView::loadEditorSettings();
    if (Configuration *configuration = appConfiguration())
        ignoredErrorCodes = configuration->ignoredErrorCodes();
    if (QvScript *script = scriptEngine())
        script->setBlankLineTerminator(settingNumber("options/sqloptions/scripting@blanklines0", 0));
}

void SQLScriptView::configChanged()
{
    loadEditorSettings();
    rehighlight();
    reloadResultsFont();
    // The index is passed unchanged. The call is for the settings check inside: it shows or hides
    // the box and, with scripting on, parses the text again, which drops the statement pointers.
    if (scriptTypeCombo)
        changeScriptType(scriptTypeCombo->currentIndex());
}

void SQLScriptView::applyResultsFont()
{
    if (!resultsModel)
        return;
    if (m_resultsFontFamily.isEmpty()) {
        resultsModel->setUseDefaultFont(true);
        return;
    }
    bool ok = false;
    const int size = m_resultsFontSize.toInt(&ok, 10);
    // A size that is empty or not a number is passed as 0.
    resultsModel->setFont(m_resultsFontFamily, ok ? size : 0);
}

// ---------------------------------------------------------------- actions

void SQLScriptView::updateActions()
{
    auto setEnabled = [this](int id, bool on) {
        if (QAction *action = mainAction(id))
            action->setEnabled(on);
    };
    // Switched off first, because without an engine the branch below is skipped and nothing else
    // would do it.
    setEnabled(19, false);
    const bool usable = refreshSessionCombo();
    if (engine()) {
        const bool selection = editor()->textCursor().hasSelection();
        const RunState state = m_run.state();
        // A run that waits for a prompt or a shell command counts as executing although no
        // statement is on the worker.
        const bool executing = m_run.inFlight() || state == RunState::Answering;
        const bool ready = usable && !executing;
        for (int id : {11, 15, 16})
            setEnabled(id, ready && m_run.canStart());
        // A program held at a line on the worker goes on with Execute, Debug
        // or Step; a run from the cursor or of a selection would parse the
        // engine again under the worker's feet.
        const bool fromHere = ready && !gate.onWorker();
        setEnabled(12, fromHere && !selection);
        setEnabled(13, ready && !selection);
        setEnabled(14, fromHere && selection);
        const RunState mode = m_run.mode();
        // Stepping is missing on purpose: a step holds by itself after its statement, so there is
        // nothing to pause.
        const bool pausable = mode == RunState::Running || mode == RunState::Debugging || mode == RunState::PastBreakpoint;
        setEnabled(17, usable && executing && pausable);
        const bool waiting = ScriptRunState::isHeld(state) || state == RunState::Including;
        setEnabled(18, usable && (executing || waiting));
        setEnabled(19, usable);
    }
    setEnabled(26, true);
    setEnabled(27, true);
    if (ScriptViewHost *host = scriptViewHost())
        host->setSaveActionTexts(m_name);
    ScriptResults *shown = m_boundResults.data();
    // With no node bound, shown is null; the script's has... functions return false for that, so
    // the moves between results are switched off.
    const bool later = scriptItem && scriptItem->hasNextResults(shown);
    const bool earlier = scriptItem && scriptItem->hasPreviousResults(shown);
    setEnabled(36, later);
    setEnabled(37, later);
    setEnabled(35, earlier);
    setEnabled(34, earlier);
    enableQueryActions();
    setEnabled(52, true);
    const bool bookmarked = scriptEditor && scriptEditor->hasBookmarks();
    setEnabled(53, bookmarked);
    setEnabled(54, bookmarked);
}

void SQLScriptView::toggleBreakpointAtCurrentLine()
{
    if (!scriptEditor)
        return;
    if (luaBased && tamLine >= 0)
        scriptEditor->toggleBreakpoint(tamLine + lineOffset);
    else
        scriptEditor->toggleBreakpoint(scriptEditor->currentLine());
}

void SQLScriptView::dbChanged()
{
    // Only noted here, so a statement that is running keeps its session; the next ensureSession
    // drops it and picks one anew.
    databaseChanged = true;
}

// The run stops as Stop stops it, and the server aborts its statement;
// the worker is done with this view's engines when this returns.
void SQLScriptView::qvSessionClosing(int, QvSession *session)
{
    if ((!m_run.inFlight() && !gate.onWorker()) || !session)
        return;
    QList<QvScript *> users;
    // A selection's engine shares the session of the script's engine, so both can be attached to
    // the one that closes. A session that neither uses ends the method below.
    for (QvScript *script : {selectionEngine, scriptEngine()}) {
        if (script && script->session() == session)
            users.append(script);
    }
    if (users.isEmpty())
        return;
    abort();
    gate.abort();
    ScriptViewHost *host = scriptViewHost();
    SessionQueueProcessor *worker = host ? host->sessionQueueProcessor(session) : nullptr;
    // The worker is held: once the request it runs has ended, it starts
    // none of the queued ones.
    bool dropped = false;
    for (QvScript *script : users) {
        // Only a statement the worker is really running can be aborted; one still queued is taken
        // out by forgetScript, which reports that with true.
        if (worker && worker->runs(script))
            script->abortStatement();
        if (worker && worker->forgetScript(script))
            dropped = true;
    }
    // A statement that was still queued never ran, and no answer comes
    // for it: the run ends here, and a closed view goes.
    if (dropped && m_run.inFlight()) {
        // The dropped request will send no completion event, so what customEvent would have done
        // is done here: the gate is told, the node gets its final text and the run ends.
        gate.ended();
        if (currentResults)
            currentResults->setStopped(QStringLiteral("(Script stopped)"));
        // Read before endStoppedRun, which moves the state to Idle. The deletion is deferred
        // because the caller is still inside the signal.
        const bool closed = m_run.state() == RunState::Closing;
        endStoppedRun();
        stopIncludingScripts();
        if (closed)
            deleteLater();
    }
}

// Clears each place that may hold the pointer. Otherwise a later disconnect statement, a failed
// connect or the destructor would bring back or close a session that no longer exists.
void SQLScriptView::qvSessionDestroyed(int, QvSession *session)
{
    for (QvScript *script : {scriptEngine(), selectionEngine}) {
        if (script && script->session() == session)
            script->setSession(nullptr);
    }
    sessionStack.removeAll(session);
    if (sessionToRestore == session)
        sessionToRestore = nullptr;
    // This assigns a null session; it does not empty the optional. The connect still counts as
    // pending, and if it fails the script goes back to having no session.
    if (connectSetAside == session)
        connectSetAside = nullptr;
}

void SQLScriptView::showScriptVariables()
{
    ScriptViewHost *host = scriptViewHost();
    ScriptVariablesView *table = host ? host->autoShowScriptVariables() : nullptr;
    QvScript *script = engine();
    if (!table || !script)
        return;
    QMap<QString, QString> changed;
    // The table compares with what it showed before and puts the differences into changed. For a
    // Lua-based program these are also appended, tab-separated, to the details text, so it keeps a
    // trace of the values from pause to pause.
    table->update(script->variables(luaBased ? tamFrame : nullptr), changed);
    if (!luaBased || !m_detailsText || changed.isEmpty())
        return;
    QString block = QStringLiteral("\n\n");
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        block += QLatin1Char('\t') + it.key() + QLatin1Char('\t') + it.value() + QLatin1Char('\n');
    block += QLatin1Char('\n');
    m_detailsText->moveCursor(QTextCursor::End);
    m_detailsText->insertPlainText(block);
}

void SQLScriptView::hideVariablesIfAsked()
{
    if (!settingOn("options/sqloptions/scripting/autohidescriptvars", false))
        return;
    if (ScriptViewHost *host = scriptViewHost())
        host->hideScriptVariables();
}

// ---------------------------------------------------------------- running

QvStatement *SQLScriptView::statementAtPosition(QvScript *script, int position) const
{
    // The range includes the start and excludes the end: a statement starting at 0 with length 10
    // covers positions 0 to 9, and 10 belongs to what follows. Null comes back for a position
    // between or after the statements.
    if (!script)
        return nullptr;
    for (QvStatement *statement : script->statements()) {
        if (statement->start() <= position && position < statement->start() + statement->length())
            return statement;
    }
    return nullptr;
}

// Only the pointers go; the statements belong to the engine.
void SQLScriptView::forgetStatement()
{
    preparedStatement = nullptr;
    currentStatement = nullptr;
    includeStatement = nullptr;
    tamStatement = nullptr;
}

// The run's node in the history stays open here. Code that ends a run calls finishRun or
// endStoppedRun, which close it too.
void SQLScriptView::becomeIdle()
{
    m_run.moveTo(RunState::Idle);
    updateActions();
    hideVariablesIfAsked();
}

// After an edit during a pause, finds the run's place again from the arrow: the statement that now
// stands at the arrow becomes the next one. False means the place was lost and the run is already
// idle, so the caller has to give up.
bool SQLScriptView::refindStatement()
{
    if (!edited())
        return true;
    parseScript();
    textChanged = false;
    const int arrowAt = scriptEditor->currentLinePosition();
    if (arrowAt < 0)
        return true;
    currentStatement = statementAtPosition(engine(), arrowAt);
    if (!currentStatement || !engine()->setCurrentStatement(currentStatement)) {
        currentStatement = nullptr;
        preparedStatement = nullptr;
        becomeIdle();
        return false;
    }
    // Marked as prepared so that prepareNextStatement sends this statement and does not move on to
    // the one after it.
    preparedStatement = currentStatement;
    return true;
}

// Returns true on every path, with or without a session. A script left without one is caught later
// in executeStatement, where no worker is found for it.
bool SQLScriptView::ensureSession()
{
    QvScript *script = engine();
    if (databaseChanged && script->session())
        script->setSession(nullptr);
    databaseChanged = false;
    if (script->session())
        return true;
    ScriptViewHost *host = scriptViewHost();
    if (!host)
        return true;
    ShellServices *services = shellServices();
    Database *database = services ? services->currentDatabase() : nullptr;
    int id;
    if (!database) {
        id = host->createScriptSession(true, false);
    } else {
        id = database->scriptSessionId();
        // A bound session that has been destroyed meanwhile is made anew.
        if (id < 0 || !host->scriptSession(id))
            id = host->createScriptSession(true, true);
    }
    QvSession *session = id >= 0 ? host->scriptSession(id) : nullptr;
    if (!session)
        return true;
    // A session in use is connected, and its worker makes a broken link
    // again before the next request.
    if (!sessionInUse(session) && !session->isConnected())
        delete session->connect(session->connectionString());
    script->setSession(session);
    return true;
}

// A null session, a missing host or a session without a worker counts as not in use.
bool SQLScriptView::sessionInUse(QvSession *session) const
{
    ScriptViewHost *host = scriptViewHost();
    SessionQueueProcessor *worker = host && session ? host->sessionQueueProcessor(session) : nullptr;
    return worker && worker->hasWork();
}

void SQLScriptView::startNewRun(bool debugRun, bool fullReset)
{
    (void)debugRun;
    currentRun = scriptItem ? scriptItem->newRun() : nullptr;
    if (fullReset)
        forgetStatement();
    // The connection's session is shared by its script views: while another
    // view's run uses it, its default schema is not reset under that run.
    QvSession *shared = engine()->session();
    // After this test shared is set only while another request uses the session. The reset then
    // runs with the session detached, and the session is put back right after.
    if (!sessionInUse(shared))
        shared = nullptr;
    if (shared)
        engine()->setSession(nullptr);
    engine()->reset(fullReset);
    if (shared)
        engine()->setSession(shared);
    // An included script sees the variables of the script that included it.
    for (const auto &[name, value] : inheritedVariables)
        engine()->setVariable(name, value);
    // Used once: a later run of the same view starts without them. The bar's options are written
    // after them and win where both set the same variable.
    inheritedVariables.clear();
    writeRunOptions();
    totalSeconds = 0.0;
}

void SQLScriptView::execute()
{
    // The user starts this script directly, so views that were waiting for an included one end
    // their runs first.
    stopIncludingScripts();
    run();
}

// Starts a run or goes on with a held one. stopAt is a character position, -1 for none: the run
// ends before the first statement that starts at or after it. With 25, statements starting at 0
// and 12 run and one starting at 25 does not.
void SQLScriptView::startRun(int stopAt)
{
    if (!refindStatement())
        return;
    if (!engine() || !m_run.canStart())
        return;
    ensureSession();
    runStart = -1;
    lineOffset = 0;
    tamLine = -1;
    tamFrame = nullptr;
    stopPosition = stopAt;
    // A held run keeps its history node, variables and elapsed time; only an idle view begins a
    // new one.
    if (m_run.state() == RunState::Idle)
        startNewRun(false, true);
    // A program held at a line runs on from there; one not sent yet (held
    // before its first statement) is sent.
    if (luaBased && ScriptRunState::isHeld(m_run.state()) && gate.onWorker()) {
        m_run.moveTo(RunState::Running);
        releaseWorker();
        return;
    }
    m_run.moveTo(RunState::Running);
    if (ShellServices *services = shellServices())
        services->addLogMessage(QStringLiteral("Running Script"), m_name, true);
    executeStatement(false);
}

void SQLScriptView::executeFromCursor()
{
    QTextCursor cursor = editor()->textCursor();
    if (cursor.hasSelection())
        return;
    int position = cursor.position();
    const QString text = editor()->toPlainText();
    // Right behind a semicolon the user means the statement it ends. With the cursor at 9 after
    // "select 1;", the position becomes 8, on the semicolon, and the search does not start at the
    // following statement.
    if (position >= 1 && position <= text.size() && text.at(position - 1) == QLatin1Char(';'))
        --position;
    runScript(position, -1, false);
}

void SQLScriptView::executeToCursor()
{
    if (editor()->textCursor().hasSelection())
        return;
    startRun(editor()->textCursor().position());
}

void SQLScriptView::executeSelection(bool debug)
{
    const QTextCursor cursor = editor()->textCursor();
    if (!cursor.hasSelection())
        return;
    // A selection made backwards has its anchor behind the cursor position, hence the minimum and
    // maximum.
    runScript(qMin(cursor.anchor(), cursor.position()), qMax(cursor.anchor(), cursor.position()), debug);
}

// Runs from start to end, both character positions in the editor; end is -1 for the rest of the
// script. An SQL selection gets an engine of its own, a Lua-based piece is parsed into the
// script's engine. With debug set the run goes as a step and holds after the first statement.
void SQLScriptView::runScript(int start, int end, bool debug)
{
    if (gate.onWorker())
        return;
    lineOffset = 0;
    ShellServices *services = shellServices();
    auto log = [&](const QString &text) {
        if (services)
            services->addLogMessage(text, m_name, true);
    };
    if (luaBased && !selectionEngine && ((start > 0 && end < 0) || (start >= 0 && end >= 0))) {
        const QString whole = editor()->toPlainText();
        lineOffset = editor()->document()->findBlock(start).blockNumber();
        const QString piece = end < 0 ? whole.mid(start) : whole.mid(start, end - start);
        forgetStatement();
        int errorPosition = 0;
        if (!scriptEngine()->parse(wide(piece), &errorPosition, luaBased, plainLua)) {
            log(QStringLiteral("Brenvik Script could not be parsed"));
            return;
        }
        // The engine now holds only this piece; the flag makes the next run parse the whole text
        // again.
        textChanged = true;
        // Positions now count within the piece, which is run from its start to its end.
        start = 0;
        end = -1;
    } else if (edited()) {
        if (!parseScript()) {
            log(QStringLiteral("Brenvik Script could not be parsed"));
            return;
        }
        textChanged = false;
    }
    if (!engine() || !m_run.canStart())
        return;
    ensureSession();
    runStart = start;
    stopPosition = end;
    // A selection already held keeps its engine; a second one is not made while selectionEngine is
    // set.
    if (!luaBased && start >= 0 && end >= 0 && !selectionEngine) {
        QvScript *sub = scriptEngine()->subScript(start, end, luaBased, plainLua);
        if (!sub) {
            log(QStringLiteral("Selection from Brenvik Script could not be parsed"));
            return;
        }
        // From the assignment of selectionEngine on, engine() answers with the selection's engine,
        // so the calls below work on it. fullEngine remembers where the session goes back to.
        fullEngine = scriptEngine();
        selectionEngine = sub;
        installCallbacks(sub);
        selectionStart = start;
        selectionEnd = end;
        sub->setSession(fullEngine->session());
        if (QvStatement *at = statementAtPosition(fullEngine, start); at && at->firstToken())
            lineOffset = at->firstToken()->line() - 1;
        else
            lineOffset = editor()->document()->findBlock(start).blockNumber();
        start = 0;
        // The selection's engine runs the whole selection.
        stopPosition = -1;
    }
    currentStatement = statementAtPosition(engine(), start);
    // The selection may begin in the blanks before its first statement.
    if (!currentStatement && selectionEngine) {
        for (QvStatement *statement : engine()->statements()) {
            if (statement->firstToken()) {
                currentStatement = statement;
                break;
            }
        }
    }
    // Already chosen, so executeStatement sends this statement and does not ask the engine for the
    // next.
    preparedStatement = currentStatement;
    if (!currentStatement) {
        // Nothing to run at that place. The selection's engine has to go, or engine() would keep
        // answering with it.
        releaseSelectionEngine();
        return;
    }
    log(QStringLiteral("Running Script"));
    if (QvToken *first = currentStatement->firstToken())
        scriptEditor->setCurrentLine(first->line() + lineOffset);
    // Only an idle view opens a new run; a held one goes on in the run it has. The statement
    // pointer chosen above must survive, so startNewRun with its full reset is not used.
    if (m_run.state() == RunState::Idle) {
        currentRun = scriptItem ? scriptItem->newRun() : nullptr;
        engine()->reset(false);
        writeRunOptions();
        totalSeconds = 0.0;
    }
    if (engine()->setCurrentStatement(currentStatement)) {
        m_run.moveTo(debug ? RunState::Stepping : RunState::Running);
        executeStatement(false);
    } else {
        forgetStatement();
        releaseSelectionEngine();
        becomeIdle();
    }
}

void SQLScriptView::debug()
{
    // A debug run that goes on keeps the views waiting for it.
    const RunState mode = m_run.mode();
    if (!ScriptRunState::isHeld(mode) && mode != RunState::Debugging && mode != RunState::PastBreakpoint)
        stopIncludingScripts();
    debugScript();
}

void SQLScriptView::debugScript()
{
    if (!refindStatement())
        return;
    if (!engine() || !m_run.canStart())
        return;
    ensureSession();
    runStart = -1;
    stopPosition = -1;
    if (ShellServices *services = shellServices())
        services->addLogMessage(QStringLiteral("Debugging Script"), m_name, true);
    if (m_run.state() != RunState::Idle) {
        if (luaBased) {
            // A program held at a breakpoint goes on past it.
            m_run.moveTo(m_run.state() == RunState::AtBreakpoint ? RunState::PastBreakpoint : RunState::Debugging);
            executeStatement(false);
            currentStatement = tamStatement;
            if (currentStatement && currentResults)
                engine()->attachResults(currentResults->results(), tamLine);
            // Comes last: once let go, the worker works on the engine again, so the line's results
            // object must already be attached.
            releaseWorker();
            return;
        }
        m_run.moveTo(RunState::Debugging);
        executeStatement(false);
        return;
    }
    startNewRun(true, true);
    const int line = engine()->nextStatementLine();
    // A breakpoint on the first statement holds the run before anything has been sent. Going on
    // from Held then sends that statement.
    if (line >= 0 && scriptEditor->hasBreakpoint(line + lineOffset)) {
        m_run.moveTo(RunState::Held);
        scriptEditor->setCurrentLine(line + lineOffset);
        updateActions();
        showScriptVariables();
        return;
    }
    m_run.moveTo(RunState::Debugging);
    executeStatement(false);
}

void SQLScriptView::step()
{
    if (m_run.state() == RunState::Idle) {
        const QTextCursor cursor = editor()->textCursor();
        int position = cursor.position();
        const QString text = editor()->toPlainText();
        if (position >= 1 && position <= text.size() && text.at(position - 1) == QLatin1Char(';'))
            --position;
        // From idle a step starts at the cursor, like a run from the cursor, but holds after one
        // statement.
        runScript(position, -1, true);
        return;
    }
    // Step relies on its action being disabled while a statement runs.
    if (!m_run.canStart())
        return;
    // A step finds its statement again after the text was parsed anew.
    const bool relocate = edited();
    if (relocate)
        parseScript();
    if (relocate && scriptEditor->currentLinePosition() >= 0) {
        parseScript();
        textChanged = false;
        currentStatement = statementAtPosition(engine(), scriptEditor->currentLinePosition());
        // The statement at the arrow is gone after the edit, so there is nothing to step from and
        // the run ends.
        if (!currentStatement || !engine()->setCurrentStatement(currentStatement)) {
            forgetStatement();
            finishRun();
            return;
        }
        preparedStatement = currentStatement;
    }
    ensureSession();
    // Read before the state changes, since the code after executeStatement needs to know where the
    // step came from.
    const bool atBreakpoint = m_run.state() == RunState::AtBreakpoint;
    m_run.moveTo(RunState::Stepping);
    updateActions();
    executeStatement(false);
    if (luaBased) {
        if (atBreakpoint && tamStatement)
            currentStatement = tamStatement;
        if (engine() && currentResults)
            engine()->attachResults(currentResults->results(), tamLine);
        releaseWorker();
    }
}

void SQLScriptView::stopScript()
{
    // Recorded before anything else, so a statement that comes back in the meantime does not lead
    // to the next one being sent.
    m_run.ask(Halt::Stop);
    if (m_run.state() == RunState::Answering) {
        // A shell command of the run is stopped; its failure ends the run.
        endRequests();
        return;
    }
    // With nothing on the worker the run can end at once. Otherwise the running statement is
    // aborted, and the rest follows in customEvent when it comes back.
    if (!m_run.inFlight()) {
        endStoppedRun();
    } else if (QvScript *script = engine()) {
        if (!script->session()) {
            // Nothing was handed to a worker: no completion will come.
            if (currentResults)
                currentResults->setStopped(QStringLiteral("(Script aborted)"));
            endStoppedRun();
        } else {
            script->abortStatement();
            if (currentResults)
                currentResults->setErrored();
            if (luaBased) {
                // The aborted program cannot be resumed; the flag makes the next run parse it
                // anew.
                textChanged = true;
                gate.abort();
            }
        }
    }
    stopIncludingScripts();
}

// Ends a run without going on anywhere: unlike finishRun it does not wake a view that waits for
// this one as its included script.
void SQLScriptView::endStoppedRun()
{
    becomeIdle();
    if (scriptEditor)
        scriptEditor->setCurrentLine(-1);
    forgetStatement();
    if (scriptItem)
        scriptItem->endRun();
    currentRun = nullptr;
    releaseSelectionEngine();
    if (luaBased) {
        textChanged = true;
        gate.abort();
    }
}

void SQLScriptView::abort()
{
    if (m_run.inFlight() || m_run.state() == RunState::Answering) {
        // Only a request: the statement under way is not broken off, and the run ends when it
        // comes back. stopScript is the way that also aborts it.
        m_run.ask(Halt::UserStop);
        return;
    }
    becomeIdle();
    if (scriptEditor)
        scriptEditor->setCurrentLine(-1);
    forgetStatement();
}

void SQLScriptView::stopIncludingScripts()
{
    ScriptViewHost *host = scriptViewHost();
    // Each view is taken off the host's stack before its run ends, and the loop goes on until the
    // stack is empty, so nested includes end from the innermost waiting view outwards.
    while (SQLScriptView *view = host ? host->popIncludingScript() : nullptr) {
        // Waiting was all a closed view still did.
        const bool closed = view->m_run.state() == RunState::Closing;
        view->endStoppedRun();
        if (closed)
            view->deleteLater();
    }
}

void SQLScriptView::markLines(const QList<int> &lines, const QColor *colour)
{
    // The markers keep the pointer they are given, so colour must outlive them; markerColour is a
    // member of the view for that reason.
    for (int line : lines)
        editor()->lineMarkers().insert(line, const_cast<QColor *>(colour));
}

// Prepares the next statement, gives it a history node, marks its lines and queues it on the
// session's worker. continuing is true when the previous statement has just come back and false
// when the user started or resumed the run. The result arrives later in customEvent.
void SQLScriptView::executeStatement(bool continuing)
{
    QvScript *script = engine();
    if (!script || !ScriptRunState::sends(m_run.state()))
        return;
    if (!continuing) {
        // From here on the editor follows its text edit by edit: the
        // question on an edit compares it with what was sent.
        sentText = editor()->plainText();
        sentModified = editor()->document()->isModified();
        textSnapshot = sentModified ? sentText : QString();
    }
    selectCurrentSession();
    setSessionName(databaseDisplayName());
    updateActions();
    scriptEditor->setCurrentLine(-1);
    prepareNextStatement(false);
    // The requests carried out first may have ended the run, or made it
    // wait for an included script.
    if (!preparedStatement || !ScriptRunState::sends(m_run.state()))
        return;
    updateRunText();
    if (scriptItem) {
        // Both have to reach the script node before addResults below, which uses them to place the
        // new node.
        scriptItem->setHistoryGroup(historyGroupEdit->text());
        scriptItem->setHistoryMode(historyModeCombo->currentIndex());
    }
    QvStatement *statement = preparedStatement;
    currentStatement = statement;
    // Cleared once taken, so the next prepareNextStatement moves the engine on; left set, the same
    // statement would be sent again.
    preparedStatement = nullptr;
    const int number = statement->number();
    QvToken *first = statement->firstToken();
    int kind = QV_RESULTS_STATEMENT;
    bool command = first && first->kind() == TT_KEYWORD;
    if (luaBased) {
        // In a Lua-based script a line that begins with an SQL keyword is treated as a statement,
        // the others as program lines. The node of the line before is completed here, because the
        // worker reports lines and not a completion for each of them.
        const bool sql = first && first->kind() == TT_SQL_KEYWORD;
        kind = sql ? QV_RESULTS_STATEMENT : QV_RESULTS_LUA_RUN;
        command = !sql;
        if (currentResults)
            currentResults->setComplete();
    }
    if (!first) {
        kind = QV_RESULTS_STATEMENT;
        command = false;
    }
    if (!scriptItem)
        return;
    ScriptResults *node = scriptItem->addResults(createQvResults(kind), command);
    currentResults = node;
    node->setStatementText(statement->text());
    node->setLogTab(m_name);
    node->setStatementNumber(number);
    // Connect commands carry passwords: what the view keeps of a statement
    // is the masked text.
    m_runningQueryText = node->statementText().replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (kind == QV_RESULTS_LUA_RUN) {
        m_queryStatusActive = false;
    } else {
        m_queryStatusActive = true;
        if (!statusPoll->isActive())
            statusPoll->start();
    }
    bindResults(node);
    bool ok = false;
    const int limit = m_maxRowsEdit->text().trimmed().toInt(&ok, 10);
    // Only a positive number limits the rows: "500" gives 500, while an empty field, "abc" and "0"
    // give -1.
    script->setRowLimit(ok && limit > 0 ? limit : -1, QV_FETCH_LIMIT);

    // Line ends and the end of the text do not count as the last token, so blank lines behind a
    // statement are not marked.
    QvToken *last = nullptr;
    for (QvToken *token : statement->tokens()) {
        if (token->kind() != TT_END_OF_LINE && token->kind() != TT_END_OF_FILE)
            last = token;
    }
    if (first && last) {
        editor()->lineMarkers().clear();
        markedLines.clear();
        currentStatementLines.clear();
        for (int line = first->line() + lineOffset; line <= last->line() + lineOffset; ++line) {
            node->lines().append(line);
            markedLines.append(line);
            currentStatementLines.append(line);
            scriptEditor->selectLine(line);
        }
        markLines(markedLines, &markerColour);
        editor()->viewport()->update();
        if (selectAfterRun()) {
            QTextCursor cursor = editor()->textCursor();
            cursor.setPosition(first->start() + selectionStart);
            // Positions in a selection's engine count from the start of the selection, so
            // selectionStart is added to get the editor's.
            cursor.setPosition(last->start() + selectionStart + last->length(), QTextCursor::KeepAnchor);
            editor()->setTextCursor(cursor);
        }
    }

    // A disconnect statement's session goes once it has run; the one set
    // aside for its connect comes back before the next statement.
    if (sessionToRestore) {
        QvSession *replaced = script->session();
        script->setSession(sessionToRestore);
        // The engine has already been moved to the restored session, so the replaced one can be
        // destroyed without leaving a pointer to it in the engine.
        if (replaced && replaced != sessionToRestore)
            destroyOwnSession(replaced);
        if (!sessionToRestore->isConnected())
            delete sessionToRestore->connect(sessionToRestore->connectionString());
        sessionToRestore = nullptr;
    }
    if (!luaBased || continuing)
        prepareSessionFor(narrowed(statement->text()));

    ScriptViewHost *host = scriptViewHost();
    // Read after prepareSessionFor, which may have put a fresh session into the engine for a
    // connect; the statement must go to that session's worker.
    QvSession *session = script->session();
    SessionQueueProcessor *worker = host && session ? host->sessionQueueProcessor(session) : nullptr;
    if (!worker) {
        // Without a session nothing can run: the statement says so and the
        // run ends rather than wait for a completion that never comes.
        node->setStopped(QStringLiteral("Not connected."));
        node->setComplete();
        keepSetAsideSession();
        finishRun();
        return;
    }
    if (!luaBased) {
        worker->enqueue(script, node->results(), this, false);
    } else if (gate.canSend()) {
        // A program is sent once a run; its worker then reports each line
        // and waits at the gate.
        node->setStatementText(u"initialising script");
        // Noted before the request is queued, since the worker may report the first line straight
        // after enqueue.
        gate.sent();
        worker->enqueue(script, node->results(), this, true);
    }
    updateActions();
}

// Handles connect and disconnect around the statement about to be sent. With the script on A, a
// connect puts a fresh B into the engine and sets A aside; after success the stack holds A. A
// disconnect takes A off again into sessionToRestore, and the statement after it runs on A while B
// is destroyed.
void SQLScriptView::prepareSessionFor(const QString &statementText)
{
    QvScript *script = engine();
    keepSetAsideSession();
    const QString word = firstWord(statementText);
    if (word == QLatin1String("disconnect") || word == QLatin1String("disc")) {
        // The disconnect itself still runs on the present session; the switch happens in
        // executeStatement before the next statement. An empty stack leaves null, and the session
        // is then kept.
        sessionToRestore = sessionStack.isEmpty() ? nullptr : sessionStack.takeLast();
        return;
    }
    // A bare connect reconnects the present session.
    if ((word == QLatin1String("connect") || word == QLatin1String("con")) && wordCount(statementText) >= 2) {
        ScriptViewHost *host = scriptViewHost();
        const int id = host ? host->createScriptSession(false, false) : -1;
        QvSession *fresh = id >= 0 ? host->scriptSession(id) : nullptr;
        if (!fresh)
            return;
        // Kept apart and not yet on the stack, because a failed connect has to bring it back;
        // followSessionAfterStatement decides.
        connectSetAside = script->session();
        script->setSession(fresh);
    }
}

// Settles a pending connect by putting the earlier session on the stack. The value may be null,
// when the script had no session before; it is still pushed.
void SQLScriptView::keepSetAsideSession()
{
    if (!connectSetAside)
        return;
    sessionStack.append(*connectSetAside);
    connectSetAside.reset();
}

void SQLScriptView::followSessionAfterStatement()
{
    QvScript *script = engine();
    if (!connectSetAside || !script)
        return;
    QvSession *fresh = script->session();
    // The fresh session being connected is the sign of success: the script stays on it. Otherwise
    // the earlier session is put back and the fresh one destroyed, in that order, so the engine
    // does not point at it when it goes.
    if (fresh && fresh->isConnected()) {
        keepSetAsideSession();
        return;
    }
    // The connect failed: the script stays on the session it had.
    QvSession *previous = *connectSetAside;
    connectSetAside.reset();
    script->setSession(previous);
    if (fresh && fresh != previous)
        destroyOwnSession(fresh);
}

void SQLScriptView::destroyOwnSession(QvSession *session)
{
    ScriptViewHost *host = scriptViewHost();
    if (!host || !session)
        return;
    // The host destroys by id, so the id is looked up by pointer. A session that is not among the
    // host's script sessions is left alone.
    for (int id : host->scriptSessionIds()) {
        if (host->scriptSession(id) == session) {
            host->destroyScriptSession(id);
            return;
        }
    }
}

// Returns the line of a statement it has newly fetched, else -1. As -1 also stands for a statement
// already prepared, or one without tokens, executeStatement looks at preparedStatement and not at
// this value.
int SQLScriptView::prepareNextStatement(bool showArrow)
{
    if (!carryOutRequests())
        return -1;
    if (preparedStatement)
        return -1;
    QvScript *script = engine();
    currentStatement = luaBased ? script->moveToLine(tamLine) : script->nextStatement();
    if (!currentStatement) {
        // No statement is left: the run ends here, and callers see it by the state having become
        // Idle.
        finishRun();
        return -1;
    }
    preparedStatement = currentStatement;
    QvToken *first = currentStatement->firstToken();
    if (!first)
        return -1;
    // The stop position itself is excluded: with 40, a statement starting at 39 still runs and one
    // starting at 40 ends the run.
    if (stopPosition != -1 && first->start() >= stopPosition) {
        finishRun();
        return -1;
    }
    if (showArrow)
        scriptEditor->setCurrentLine(first->line() + lineOffset);
    return first->line();
}

void SQLScriptView::releaseSelectionEngine()
{
    if (!selectionEngine)
        return;
    QvScript *sub = selectionEngine;
    // Cleared first, so that engine() answers with the script's engine again. The session goes
    // back to it as it is now, which a connect inside the selection may have changed, and is
    // detached before the selection's engine is deleted.
    selectionEngine = nullptr;
    if (fullEngine)
        fullEngine->setSession(sub->session());
    fullEngine = nullptr;
    sub->setSession(nullptr);
    deleteQvScript(sub);
}

void SQLScriptView::finishRun()
{
    m_run.moveTo(RunState::Idle);
    if (scriptItem)
        scriptItem->endRun();
    currentRun = nullptr;
    preparedStatement = nullptr;
    currentStatement = nullptr;
    // A program still on the worker ends with the engine's abort; it stays
    // on the worker until it reports the end of its run.
    gate.abort();
    updateActions();
    hideVariablesIfAsked();
    // Puts the user's selection back, which may have moved while the statements were marked, and
    // releases the selection's engine. The offsets go back to 0 because the next run counts from
    // the start of the text.
    if (selectionEngine) {
        QTextCursor cursor = editor()->textCursor();
        cursor.setPosition(selectionStart);
        cursor.setPosition(selectionEnd, QTextCursor::KeepAnchor);
        editor()->setTextCursor(cursor);
        releaseSelectionEngine();
        selectionStart = selectionEnd = 0;
        lineOffset = 0;
        updateActions();
    }
    // The view that included this script goes on after its include.
    ScriptViewHost *host = scriptViewHost();
    SQLScriptView *waiting = host ? host->includingScript() : nullptr;
    // The host may be holding a view that waits for some other script, so it is woken only if this
    // is the one it included.
    if (waiting && waiting != this && waiting->includedView == this) {
        host->popIncludingScript();
        if (QTabWidget *tabs = host->scriptTabWidget())
            tabs->setCurrentWidget(waiting);
        waiting->totalSeconds += totalSeconds;
        // Deferred so that this call, which may come from deep inside a run, returns first. With
        // waiting as the context object the call is dropped if that view is deleted meanwhile.
        QTimer::singleShot(1, waiting, &SQLScriptView::continueAfterInclude);
    }
}

void SQLScriptView::updateRunText()
{
    QvSession *session = engine() ? engine()->session() : nullptr;
    if (!session) {
        if (currentRun)
            currentRun->setText(currentRun->name() + QStringLiteral(" (not connected)"));
        return;
    }
    // Data-source and driver connection strings alike: the keys are read
    // wherever they stand.
    const QString connection = narrowed(session->connectionString());
    // A DSN goes before SERVER. If the string names neither server nor user, the values of the
    // statement before are kept.
    QString server = connectionValue(connection, QStringLiteral("DSN"));
    if (server.isEmpty())
        server = connectionValue(connection, QStringLiteral("SERVER"));
    const QString user = connectionValue(connection, QStringLiteral("UID"));
    if (!server.isEmpty() || !user.isEmpty()) {
        runServer = server;
        runUser = user;
    }
    if (scriptItem)
        scriptItem->setConnection(runServer, runUser);
    showRunTitle();
}

void SQLScriptView::showRunTitle()
{
    if (!currentRun)
        return;
    QString text = currentRun->name();
    if (!runServer.isEmpty())
        text += QStringLiteral(" on ") + runServer;
    if (!runUser.isEmpty())
        text += QStringLiteral(" as ") + runUser;
    // The run's title is built anew from its name each time, for example "Run 1 on db1 as app
    // (2.5secs)", so the parts do not pile up.
    text += QStringLiteral(" (") + QString::number(totalSeconds, 'f', 1) + QStringLiteral("secs)");
    currentRun->setText(text);
}

// line and the result count from 1. Gives the line where the statement around the given line has
// its first token, or -1 if there is none or the text cannot be parsed now.
int SQLScriptView::statementLineAt(int line)
{
    QTextDocument *document = editor()->document();
    const QTextBlock block = line >= 1 ? document->findBlockByNumber(line - 1) : QTextBlock();
    if (!block.isValid())
        return -1;
    // Statements parsed from the same text are as good as fresh ones, and
    // a paused run keeps its place in them.
    if (edited() && (m_run.inFlight() || !parseScript()))
        return -1;
    const int at = block.position();
    for (QvStatement *statement : scriptEngine()->statements()) {
        // The blanks after the last statement make one without tokens.
        QvToken *first = statement->firstToken();
        // The end counts as inside here, unlike in statementAtPosition, so where two statements
        // touch the earlier one is taken.
        if (!first || at < statement->start() || at > statement->start() + statement->length())
            continue;
        return document->findBlock(first->start()).blockNumber() + 1;
    }
    return -1;
}

// ---------------------------------------------------------------- completion

bool SQLScriptView::sessionGone()
{
    QvScript *script = engine();
    QvSession *session = script ? script->session() : nullptr;
    // Between statements the session is idle: the look does not wait.
    return session && !session->connectionString().empty() && !session->isConnected();
}

// Decides what the run does after the statement that came back. The order of the tests matters:
// success goes on, a lost session stops whatever the options say, ignored error codes go on, and
// only then do the failure options decide.
SQLScriptView::AfterStatement SQLScriptView::errorAction()
{
    QvStatement *statement = luaBased ? tamStatement : currentStatement;
    if (!statement)
        return AfterStatement::Stop;
    QvResults *results = currentResults ? currentResults->results() : nullptr;
    // Without a node the statement counts as failed. SQL then falls through to the failure
    // options, while a Lua-based script goes on.
    int outcome = QV_STATUS_FAILED;
    if (currentResults)
        outcome = results ? results->status() : 0;
    if (luaBased && outcome == 0)
        outcome = QV_STATUS_COMPLETE;
    if (outcome == QV_STATUS_COMPLETE)
        return AfterStatement::Continue;
    if (outcome != QV_STATUS_FAILED)
        return AfterStatement::Stop;
    if (luaBased && !currentResults)
        return AfterStatement::Continue;
    // The session is gone (the server ended it, or the link to it broke):
    // the statements after this one would run on a new session without
    // what this one set up, or not at all.
    if (results && lostLink(results))
        return AfterStatement::Stop;
    // A server going down may first answer the statement it breaks off
    // ("Query aborted") and then close the link.
    if (results && sessionGone())
        return AfterStatement::Stop;
    if (results) {
        int examined = 0;
        bool allIgnored = true;
        for (QvError *error : results->errors()) {
            const QString message = narrowed(error->message());
            const qsizetype colon = message.indexOf(QLatin1Char(':'));
            // The code is the last six characters before the first colon: "ERROR 001234: text"
            // gives "001234". A message without a colon is read from its own end.
            const QString code = (colon < 0 ? message : message.left(colon)).right(6);
            ++examined;
            if (!ignoredErrorCodes.contains(code)) {
                allIgnored = false;
                break;
            }
        }
        // All errors must be on the ignored list, and there must be at least one; a failure
        // without errors is still a failure.
        if (examined > 0 && allIgnored)
            return AfterStatement::Continue;
    }
    switch (currentStatement ? currentStatement->type() : -1) {
    case 0:
        return AfterStatement::Pause;
    case 1:
        // The combo's index is cast directly, so the items made in failCombo have to stay in the
        // order of AfterStatement.
        return AfterStatement(serverErrorCombo->currentIndex());
    case 2:
        return AfterStatement(testFailCombo->currentIndex());
    case 3:
        return AfterStatement(scriptFailCombo->currentIndex());
    default:
        return AfterStatement::Stop;
    }
}

void SQLScriptView::customEvent(QEvent *event)
{
    if (event->type() != SessionQueueEvent::eventType)
        return;
    const int status = static_cast<SessionQueueEvent *>(event)->status();
    if (m_run.state() == RunState::Closing) {
        // The worker has handed the engine back: the closed view can go.
        m_run.moveTo(RunState::Idle);
        if (currentResults)
            currentResults->setComplete();
        // Settles a connect that was under way, so that the destructor finds the right sessions on
        // the stack to close.
        followSessionAfterStatement();
        deleteLater();
        return;
    }
    // An include the statement asked for goes on as the run went then.
    if (!pendingInclude.isEmpty())
        includeResume = resumeAfterInclude(m_run.state());
    editor()->lineMarkers().clear();
    currentStatementLines.clear();
    editor()->viewport()->update();

    // Has to come first of the three: errorAction reads the session the statement ran on, which
    // followSessionAfterStatement may replace, and the current results, which
    // completeStatementNode clears.
    const AfterStatement outcome = errorAction();
    followSessionAfterStatement();
    completeStatementNode();
    // What the user chose while the statement ran goes in now, and what the
    // statement set comes back into the bar.
    applyHeldOptions();
    readRunOptions();
    preparedStatement = nullptr;

    // Any status but 0 ends the run without looking at the outcome or the failure options.
    if (status != 0) {
        finishRun();
        updateActions();
    } else if (luaBased && !gate.onWorker()) {
        // The program has ended; a shell command of its last lines runs
        // before the run ends.
        if (!pendingShellCommand.isEmpty()) {
            // The program is over, so the command is carried out from Idle. If runShellCommand
            // returns false, the run is not finished here.
            m_run.moveTo(RunState::Idle);
            if (!runShellCommand()) {
                updateActions();
                return;
            }
        }
        finishRun();
        updateActions();
    } else {
        goOnAfterStatement(outcome);
    }
}

SQLScriptView::RunState SQLScriptView::resumeAfterInclude(RunState state)
{
    switch (state) {
    case RunState::Debugging:
    case RunState::PastBreakpoint:
        return RunState::Debugging;
    case RunState::Stepping:
        // A step over an include ends in a hold: the included script runs, and then the including
        // one waits at its next statement.
        return RunState::Held;
    default:
        return RunState::Running;
    }
}

void SQLScriptView::completeStatementNode()
{
    ScriptResults *node = currentResults.data();
    if (!node)
        return;
    if (luaBased && currentStatement) {
        // The placeholder that executeStatement gives the node when it sends the program is
        // recognised by its text, so the two literals must match.
        if (node->statementText() != QLatin1String("initialising script")) {
            node->setStatementText(currentStatement->text());
            if (m_detailsText)
                m_detailsText->setPlainText(node->statementText());
        }
    } else {
        node->logStatement();
    }
    node->setComplete();
    // Adds the statement's time to the run's total: 2 seconds and 500000 microseconds count as
    // 2.5. A statement without an execution time adds nothing.
    if (QvTimeInterval *time = node->executionTime())
        totalSeconds += time->seconds() + time->microseconds() / 1000000.0;
    showRunTitle();
    currentResults = nullptr;
}

void SQLScriptView::goOnAfterStatement(AfterStatement outcome)
{
    const RunState state = m_run.state();
    // A debug run looks at the next statement's line for a breakpoint; a
    // program going on past one does not.
    int line = -1;
    if (state == RunState::Debugging || state == RunState::PastBreakpoint) {
        // -1 means there is no next statement, and must stay -1; adding the offset to it would
        // give the line of something else.
        const int next = engine()->nextStatementLine();
        line = next < 0 ? -1 : next + lineOffset;
    }
    const bool breakpoint = state == RunState::Debugging && line >= 0 && scriptEditor->hasBreakpoint(line);
    switch (m_run.next(outcome, breakpoint)) {
    case ScriptRunState::Next::Stop:
        stopAfterStatement();
        return;
    case ScriptRunState::Next::SendNext:
        // A run that went past a breakpoint returns to Debugging here, so the next breakpoint
        // holds it again.
        if (state != RunState::Running) {
            scriptEditor->setCurrentLine(line);
            m_run.moveTo(RunState::Debugging);
        }
        executeStatement(true);
        // Called after executeStatement has made the node for the line, which is then attached
        // before the worker goes on. For an SQL script it does nothing.
        releaseProgramLine();
        return;
    case ScriptRunState::Next::HoldAfter:
        holdAfterStatement();
        return;
    case ScriptRunState::Next::HoldNext:
        holdAtNextStatement(line);
        return;
    case ScriptRunState::Next::HoldAtBreakpoint:
        scriptEditor->setCurrentLine(line);
        m_run.moveTo(luaBased ? RunState::AtBreakpoint : RunState::Held);
        updateActions();
        showScriptVariables();
        return;
    case ScriptRunState::Next::Nothing:
        updateActions();
        // A statement that comes back to an idle view has no run to go on with; its node in the
        // history is closed.
        if (state == RunState::Idle && scriptItem)
            scriptItem->endRun();
        return;
    }
}

void SQLScriptView::stopAfterStatement()
{
    QvResults *results = createQvResults(QV_RESULTS_STATEMENT);
    if (scriptItem) {
        // The message about the stop is to be seen whatever the history mode. executeStatement
        // sets the mode from the bar again before its next node.
        scriptItem->setHistoryMode(SQLScript::HistoryAll);
        ScriptResults *node = scriptItem->addResults(results, true);
        node->setLogTab(m_name);
        node->setStopped(m_run.halt() == Halt::UserStop ? QStringLiteral("(Script stopped)")
                                                        : QStringLiteral("(Script aborted)"));
        if (engine())
            engine()->attachResults(results, tamLine);
    } else {
        // With a script node the results object passes to the new node; without one nobody else
        // would delete it.
        deleteQvResults(results);
    }
    finishRun();
    updateActions();
    if (luaBased) {
        textChanged = true;
        gate.abort();
    }
}

void SQLScriptView::holdAfterStatement()
{
    m_run.moveTo(RunState::Held);
    QvToken *first = currentStatement ? currentStatement->firstToken() : nullptr;
    if (first) {
        // The statement that held the run already lies at or behind the stop position, so there is
        // nothing left to wait for.
        if (stopPosition != -1 && stopPosition <= first->start())
            finishRun();
        else
            scriptEditor->setCurrentLine(first->line() + lineOffset);
    }
    // Going on starts after the statement that held the run.
    preparedStatement = nullptr;
    updateActions();
    showScriptVariables();
}

void SQLScriptView::holdAtNextStatement(int line)
{
    // Read before the state becomes Held. A step shows its arrow through prepareNextStatement, the
    // other runs set it here.
    const bool stepped = m_run.state() == RunState::Stepping;
    if (!stepped)
        scriptEditor->setCurrentLine(line);
    m_run.moveTo(RunState::Held);
    prepareNextStatement(true);
    updateActions();
    if (!stepped) {
        // prepareNextStatement ends the run when there is no further statement, so Idle after a
        // step means the script is through, and the cursor goes to its end.
        showScriptVariables();
    } else if (m_run.state() == RunState::Idle) {
        // The step ran the last statement.
        QTextCursor cursor = editor()->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor()->setTextCursor(cursor);
    } else {
        showScriptVariables();
    }
}

void SQLScriptView::releaseProgramLine()
{
    // A program going on: the worker waiting at the line that was reported
    // takes the line's node and runs on.
    const RunState mode = m_run.mode();
    const bool goesOn = mode == RunState::Running || mode == RunState::Debugging || mode == RunState::PastBreakpoint;
    // After a stop request the worker is left waiting at the gate and is not let on to another
    // line.
    if (!luaBased || !goesOn || m_run.stopAsked() || !gate.onWorker())
        return;
    currentStatement = tamStatement;
    if (currentResults && engine())
        engine()->attachResults(currentResults->results(), tamLine);
    releaseWorker();
}

// ---------------------------------------------------------------- history selection

void SQLScriptView::historyTreeSelectionChanged()
{
    ScriptViewHost *host = scriptViewHost();
    if (!host || m_run.state() == RunState::Closing)
        return;
    editor()->lineMarkers().clear();
    int firstLine = -1;
    int lastLine = -1;
    bool anyResults = false;
    // With the text edited since the last parse, the lines stored in the nodes may no longer fit,
    // so an idle view marks nothing from the history.
    if (!(m_run.state() == RunState::Idle && edited())) {
        for (DataItem *item : host->selectedHistoryItems()) {
            auto *node = qobject_cast<ScriptResults *>(item);
            if (!node)
                continue;
            anyResults = true;
            if (!scriptItem || node->script() != scriptItem)
                continue;
            // With several nodes selected each is bound in turn, and the last one of this script
            // stays on show.
            bindResults(node);
            QvScript *script = engine();
            const std::vector<QvStatement *> statements = script ? script->statements() : std::vector<QvStatement *>();
            const int index = scriptItem->indexOfResults(node);
            if (m_run.state() == RunState::Idle && index >= 0 && size_t(index) < statements.size())
                script->setCurrentStatement(statements[size_t(index)]);
            QvResults *results = node->results();
            const int status = results ? results->status() : 0;
            const int number = node->statementNumberValue();
            const QColor *colour = nullptr;
            // A completed statement has its lines marked whole. A failed one is marked whole only
            // if its number matches no statement of the engine; otherwise the branch below marks
            // just the line of the error.
            if (status == QV_STATUS_COMPLETE)
                colour = &completeColour;
            else if (status == QV_STATUS_FAILED && (number < 0 || size_t(number) >= statements.size()))
                colour = &failedColour;
            if (colour) {
                for (int line : node->lines()) {
                    editor()->lineMarkers().insert(line, const_cast<QColor *>(colour));
                    lastLine = line;
                    if (firstLine < 0)
                        firstLine = line;
                }
            } else if (status == QV_STATUS_FAILED && !node->lines().isEmpty()) {
                int lines = 0;
                if (findErrorOffset(this, narrowed(statements[size_t(number)]->text()), &lines) >= 0)
                    editor()->lineMarkers().insert(node->lines().first() + lines, const_cast<QColor *>(&failedColour));
            }
        }
    }
    for (int line : std::as_const(currentStatementLines)) {
        editor()->lineMarkers().insert(line, &markerColour);
        lastLine = line;
    }
    if (lastLine != -1) {
        // The last line is visited first and the first line second, so a long statement ends up
        // shown from its beginning.
        scriptEditor->selectLine(lastLine);
        if (firstLine != -1)
            scriptEditor->selectLine(firstLine);
        editor()->ensureCursorVisible();
    }
    editor()->viewport()->update();
    if (anyResults)
        updateActions();
}

// ---------------------------------------------------------------- results display

void SQLScriptView::bindResults(ScriptResults *node)
{
    // Unbinding first takes down the tabs, models and error lines of the previous node. A null
    // node leaves the view in that cleared state.
    unbindResults(false);
    m_boundResults = node;
    if (!node)
        return;
    connect(node, &DataItem::itemChanged, this, &SQLScriptView::resultsChanged);
    connect(node, &QObject::destroyed, this, &SQLScriptView::boundObjectDestroyed);
    // The signal only tells of later changes, so the present state is filled in by a direct call.
    resultsChanged(node);
    showErrorPosition();
}

ScriptResults *SQLScriptView::boundResults() const
{
    return m_boundResults.data();
}

void SQLScriptView::removeErrorLines()
{
    const QList<QLineEdit *> lines = findChildren<QLineEdit *>(errorLineName);
    for (QLineEdit *line : lines) {
        m_mainLayout->removeWidget(line);
        delete line;
    }
}

// destroyed is true when the node's own destruction led here: the node must then not be used, and
// Qt drops its connections itself. The results models belong to the node, so only the pointers to
// them are cleared; the proxy is the view's and is deleted.
void SQLScriptView::unbindResults(bool destroyed)
{
    QTabWidget *tabs = resultsTabs();
    if (tabs) {
        tabs->hide();
        // removeTab leaves the page alive, so the tables and the timing panel can be inserted
        // again for the next node.
        while (tabs->count() > 0)
            tabs->removeTab(0);
    }
    // Every error line goes: the next node brings its own.
    removeErrorLines();
    if (statusLabel())
        statusLabel()->hide();
    if (m_boundResults && !destroyed) {
        disconnect(m_boundResults, &DataItem::itemChanged, this, &SQLScriptView::resultsChanged);
        disconnect(m_boundResults, &QObject::destroyed, this, &SQLScriptView::boundObjectDestroyed);
    }
    // The tables let go of their models before the proxy is deleted and before the node's own
    // models can disappear.
    if (m_shownResultsTable)
        m_shownResultsTable->setModel(nullptr);
    if (m_resultsTable)
        m_resultsTable->setModel(nullptr);
    delete proxy;
    proxy = nullptr;
    m_boundResults = nullptr;
    resultsModel = nullptr;
    metadataModel = nullptr;
}

void SQLScriptView::boundObjectDestroyed(QObject *)
{
    unbindResults(true);
}

void SQLScriptView::showErrorLines(ScriptResults *node, QvResults *results)
{
    // resultsChanged runs at each refresh, but the lines are made once per binding: one that
    // exists means they are all there.
    if (results->status() != QV_STATUS_FAILED || findChild<QLineEdit *>(errorLineName))
        return;
    int lineStart = -1;
    QvScript *script = engine();
    const int number = node->statementNumberValue();
    if (script && number >= 0) {
        const std::vector<QvStatement *> statements = script->statements();
        if (size_t(number) < statements.size()) {
            // Kept as a position in the whole text: the token counts from the start of a
            // selection, hence selectionStart is added.
            if (QvToken *first = statements[size_t(number)]->firstToken())
                lineStart = first->start() + selectionStart;
        }
    }
    for (QvError *error : results->errors()) {
        auto *line = new QLineEdit;
        line->setReadOnly(true);
        line->setObjectName(errorLineName);
        line->setText(narrowed(error->sqlState()) + narrowed(error->message()));
        // Shows the start of a long message. It is set before the connection below, so it does not
        // trigger showErrorPosition.
        line->setCursorPosition(0);
        if (lineStart >= 0)
            line->setProperty("lineStart", lineStart);
        m_mainLayout->addWidget(line, 0);
        connect(line, &QLineEdit::cursorPositionChanged, this, &SQLCommonView::showErrorPosition);
    }
}

// Brings the tabs up to date with a node and may be called any number of times while the statement
// runs. The tabs are made once per binding, as soon as their data exists: Info at once, Metadata
// when the columns are known, Results when there are rows to show. Each is inserted at the front,
// so the order ends as Results, Metadata, Info.
void SQLScriptView::resultsChanged(DataItem *item)
{
    auto *node = qobject_cast<ScriptResults *>(item);
    if (!node || node->objectName() != QLatin1String("sqlscriptresults") || !node->results())
        return;
    QvResults *results = node->results();
    QTabWidget *tabs = resultsTabs();
    if (tabs->count() == 0) {
        for (QLabel *label : {m_executeTimeCaption, m_firstResultTimeCaption, m_allResultsTimeCaption,
                              m_executeTimeLabel, m_firstResultTimeLabel, m_allResultsTimeLabel, m_rowsLabel})
            label->hide();
        if (!luaBased && m_detailsText)
            m_detailsText->setPlainText(node->statementText());
        tabs->insertTab(0, timingPanel(), QStringLiteral("Info"));
        tabs->show();
        tabs->setCurrentIndex(0);
    }
    if (!metadataModel) {
        if (ScriptResultsMetadataModel *columns = node->metadataModel()) {
            metadataModel = columns;
            m_resultsTable->setModel(columns);
            tabs->insertTab(0, m_resultsTable, QStringLiteral("Metadata"));
            tabs->show();
            tabs->setCurrentIndex(0);
        }
    }
    if (!resultsModel && metadataModel) {
        if (ScriptResultsModel *rows = node->resultsModel()) {
            resultsModel = rows;
            delete proxy;
            proxy = new ScriptResultsProxyModel(this);
            proxy->setSourceModel(rows);
            // Row i of the metadata model stands for column i of the result set; the text of its
            // column 1 describes that column to the proxy.
            for (int i = 0; i < metadataModel->rowCount(); ++i)
                proxy->describeColumn(i, metadataModel->data(metadataModel->index(i, 1)).toString());
            CopyEnabledTableView *grid = m_shownResultsTable;
            grid->setSourceModel(metadataModel);
            if (ShellServices *services = shellServices())
                grid->setDialogParent(services->mainWindowWidget());
            grid->setStatementText(node->statementText());
            // Section -1 shows no sort arrow, so the rows appear in the order the statement gave
            // them until the user sorts.
            grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
            grid->setModel(proxy);
            tabs->insertTab(0, grid, QStringLiteral("Results"));
            tabs->show();
            tabs->setCurrentIndex(0);
            applyResultsFont();
            if (autoResize()) {
                connect(proxy, &SQLStatementResultsProxyModel::sorted, this, &SQLCommonView::afterSorted);
                const bool delegated = setMultilineDelegates(grid);
                // Saved widths are used again as they are; only a grid without any is measured,
                // and the widths found are then saved for the next time.
                const QList<int> widths = grid->savedColumnWidths();
                if (widths.isEmpty()) {
                    // Many rows are measured a column per turn.
                    grid->resizeColumnsToContentsInParts([grid, delegated] {
                        if (delegated) {
                            grid->fitRowsAsShown();
                            grid->show();
                        }
                        grid->saveColumnWidths();
                    });
                } else {
                    for (int c = 0; c < widths.size(); ++c)
                        grid->setColumnWidth(c, widths.at(c));
                    grid->show();
                }
            }
        }
    }
    showErrorLines(node, results);

    const int status = results->status();
    // Shows a caption and its value together or hides both. The fallback stands in for a time that
    // is not there yet.
    auto showTime = [](QLabel *caption, QLabel *value, QvTimeInterval *interval, const QString &fallback) {
        QString text;
        appendElapsedTime(text, QString(), interval);
        if (text.isEmpty())
            text = fallback;
        value->setText(text);
        value->setVisible(!text.isEmpty());
        caption->setVisible(!text.isEmpty());
    };
    showTime(m_executeTimeCaption, m_executeTimeLabel, results->executeTime(), QString());
    showTime(m_firstResultTimeCaption, m_firstResultTimeLabel, results->firstRowTime(), QString());
    // A statement that failed runs no more: its missing time is no sign of
    // a statement still under way.
    const bool underWay = status == QV_STATUS_NOT_STARTED || status == QV_STATUS_RUNNING;
    showTime(m_allResultsTimeCaption, m_allResultsTimeLabel, results->allRowsTime(),
             underWay ? QStringLiteral("still running") : QString());

    const int kind = results->kind();
    // The label was hidden when the tabs were set up, so being hidden means the text has not been
    // written for this node; afterwards it stays as it is.
    if (m_rowsLabel->isHidden() && status == QV_STATUS_COMPLETE) {
        QString text;
        if (kind == QV_RESULTS_ROWS) {
            const qint64 n = results->rowCount();
            text = n == 1 ? QStringLiteral("Rows: 1 row buffered")
                          : QStringLiteral("Rows: ") + QString::number(n) + QStringLiteral(" rows buffered");
            if (results->rowLimitHit())
                text += QStringLiteral(". Row limit was hit");
        } else if (kind == QV_RESULTS_NO_ROWS) {
            const qint64 n = results->rowsAffected();
            text = n == 1 ? QStringLiteral("Rows: 1 row affected")
                          : QStringLiteral("Rows: ") + QString::number(n) + QStringLiteral(" rows affected");
        }
        if (!text.isEmpty()) {
            m_rowsLabel->setText(text + QLatin1Char('.'));
            m_rowsLabel->show();
        }
    }
    // The server's status says what the statement was doing while it ran;
    // once it completed or failed (an abort too) it runs no more, and a
    // poll answer that comes after is of no use.
    const bool ended = status == QV_STATUS_COMPLETE || status == QV_STATUS_FAILED;
    if (ended) {
        node->queryStatusTitle.clear();
        node->queryStatusText.clear();
    }

    int infoTab = -1;
    int resultsTab = -1;
    // Looks by the beginning of the title, because the rest changes with the row count and the
    // status. There are at most three tabs.
    for (int i = 0; i < qMin(3, int(tabs->count())); ++i) {
        const QString title = tabs->tabText(i);
        if (infoTab < 0 && title.startsWith(QLatin1String("Info")))
            infoTab = i;
        if (resultsTab < 0 && title.startsWith(QLatin1String("Results")))
            resultsTab = i;
    }
    if (resultsTab >= 0) {
        QString title = QStringLiteral("Results");
        if (kind == QV_RESULTS_ROWS) {
            const qint64 n = results->rowCount();
            // Gives "Results (1 row)" or, for 1000 rows at the limit, "Results (1000 rows, limit
            // hit)". The closing bracket is added after the limit note.
            title += n == 1 ? QStringLiteral(" (1 row") : QStringLiteral(" (") + QString::number(n) + QStringLiteral(" rows");
            if (results->rowLimitHit())
                title += QStringLiteral(", limit hit");
            title += QLatin1Char(')');
        }
        tabs->setTabText(resultsTab, title);
    }
    if (infoTab >= 0) {
        QString title = QStringLiteral("Info");
        if (!node->queryStatusTitle.isEmpty())
            title += QLatin1Char(' ') + node->queryStatusTitle;
        tabs->setTabText(infoTab, title);
    }
    if (kind != QV_RESULTS_LUA_RUN)
        m_infoLabel->setText(node->queryStatusText);
    if (ended)
        m_queryStatusStopRequested = true;
}
