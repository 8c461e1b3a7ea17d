/*
 * Keeps the state that lasts for the whole run: settings, macros, the ODBC environment, database
 * connections, script sessions with their worker threads, and the history items. The first call of
 * instance() either hands its files to a running console or builds the one object and fills it
 * through init(). Other parts reach the main window through the forwarding methods here, which do
 * nothing or return null or an empty list until setMainWindow() has been called. The destructor
 * takes things down in order, users before what they use.
 */
#include "qtapps/qvconsole/app/qvc_qvapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/app/qvc_launchhelper.h"
#include "qtapps/qvconsole/app/qvc_mainwindow.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/macros/qvc_macrohost.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/exec/qvc_sessionqueue.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/settings/qvc_configdialog.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_quickviz.h"

namespace {

// Set by instance() before init() runs and cleared by the destructor, so it is null before the
// first and after the last application object.
QvApplication *theInstance = nullptr;
LaunchHelper *processLaunchHelper = nullptr;

// Runs as a post routine when the QApplication is destroyed. Clearing the pointer lets a later
// instance() make and register a new helper.
void deleteLaunchHelper()
{
    delete processLaunchHelper;
    processLaunchHelper = nullptr;
}

// The engine calls this for every Lua state it makes; the console adds
// nothing of its own to them.
void luaStateCreated(QvScript *, lua_State *, bool) {}

// Reads up to the terminating zero, so the buffer must have one. The cast counts on SQLWCHAR being
// 16 bits wide.
QString fromWide(const SQLWCHAR *text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text));
}

// The length is passed along, so no terminating zero is needed.
QString fromWide(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The name may stand anywhere in the description and in any case, so version numbers or words
// around it do not matter.
bool isMakerDriver(const QString &description)
{
    for (const char *maker : {"sorrel bay", "sorrelbay", "brenvik"}) {
        if (description.contains(QLatin1String(maker), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// Has to run before handle() is of use. ODBC wants the version set on an environment before it
// lists drivers or allocates a connection, so the two calls stay together and in this order.
void qvc::OdbcEnvironment::open()
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_handle);
    SQLSetEnvAttr(m_handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

// Returns the application, making it on the first call. Null means another console has taken the
// files and this process should end; the first caller has to test for it. After the object is
// deleted the next call builds a new one, but keeps the launch helper that is already there.
QvApplication *QvApplication::instance()
{
    if (theInstance)
        return theInstance;
    // The arguments come from Qt, so the QCoreApplication must exist before the first call;
    // without it the list is empty.
    const QStringList files = collectFileArguments(QCoreApplication::arguments());
    // A console of this user that already runs opens the files instead;
    // this process then ends before it reads or writes any settings.
    if (!files.isEmpty() && handFilesToRunningConsole(files))
        return nullptr;
    // Assigned before init(), so code that init() calls gets this object from instance() instead
    // of starting a second one.
    theInstance = new QvApplication;
    // One listener for the whole run, also when a test makes the
    // singleton again; it goes with the QApplication.
    if (!processLaunchHelper) {
        processLaunchHelper = new LaunchHelper(nullptr);
        qAddPostRoutine(deleteLaunchHelper);
    }
    processLaunchHelper->setApplication(theInstance);
    theInstance->m_launchHelper = processLaunchHelper;
    theInstance->m_fileArguments = files;
    theInstance->init();
    return theInstance;
}

// Unlike instance(), this never creates anything, so it suits code that may run before start-up or
// during shutdown and can cope with null.
QvApplication *QvApplication::current()
{
    return theInstance;
}

QvApplication::QvApplication() = default;

// Stores the window first, so that the launch helper finds it in place when it is told. Passing
// null takes the window away without telling the helper.
void QvApplication::setMainWindow(MainWindow *window)
{
    m_mainWindow = window;
    if (window && m_launchHelper)
        m_launchHelper->mainWindowRegistered();
}

// The order is the point here: settings are saved while they still exist, workers stop before
// their sessions go, and sessions and databases go before the environment.
QvApplication::~QvApplication()
{
    if (m_configuration)
        m_configuration->save();
    // The global pointer is cleared before the object behind it is deleted, and only if it still
    // points to this object's settings.
    if (appConfiguration() == m_configuration)
        setAppConfiguration(nullptr);
    delete m_configuration;
    m_configuration = nullptr;
    delete m_macroManager;
    delete m_quickViz;
    delete m_historyRoot;
    delete m_messages;
    // Each connection ends as Disconnect ends it: its queue threads stop and
    // its ODBC connections close before the object goes.
    while (!m_databases.isEmpty()) {
        Database *database = m_databases.takeLast();
        database->disconnect();
        delete database;
    }
    // Each worker finishes the statement it runs before its session goes.
    qDeleteAll(m_processors);
    m_processors.clear();
    for (QvSession *session : std::as_const(m_sessions))
        deleteQvSession(session);
    m_sessions.clear();
    // The environment outlives every connection made in it.
    delete m_environment;
    m_environment = nullptr;
    // The helper belongs to the process, not to this object, so it is only told that there is no
    // application now.
    if (m_launchHelper)
        m_launchHelper->setApplication(nullptr);
    // Each of the four host pointers is cleared only if it still points here, so a host that has
    // been registered since keeps its place.
    if (shellServices() == this)
        setShellServices(nullptr);
    if (scriptViewHost() == this)
        setScriptViewHost(nullptr);
    if (macroHost() == this)
        setMacroHost(nullptr);
    if (sqlViewHost() == this)
        setSqlViewHost(nullptr);
    // Nothing may reach a deleted application through the pointer.
    if (theInstance == this)
        theInstance = nullptr;
}

// The environment is opened before the drivers are read from it. The object registers itself as
// host last, when settings and macros are ready to be asked for.
void QvApplication::init()
{
    m_environment = new qvc::OdbcEnvironment;
    m_environment->open();
    m_driverNames = makerDrivers(m_environment->handle());
    m_configuration = new Configuration;
    setAppConfiguration(m_configuration);
    m_macroManager = new MacroManager;
    m_macroManager->loadMacros();
    setShellServices(this);
    setScriptViewHost(this);
    setMacroHost(this);
    setSqlViewHost(this);
}

// Each argument that starts with a dash takes the next one with it as its value, whatever that is.
// For "console -x one a.sql b.sql" the result is a.sql and b.sql, while "console -x a.sql b.sql"
// gives only b.sql. Index 0 is the program itself.
QStringList QvApplication::collectFileArguments(const QStringList &arguments)
{
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-'))) {
            ++i; // the option's value
            continue;
        }
        // An empty argument names no file.
        if (!argument.isEmpty())
            files.append(argument);
    }
    return files;
}

// Asks the ODBC driver manager for the installed drivers and keeps the maker's own, each name once
// and sorted. A null environment gives an empty list.
QStringList QvApplication::makerDrivers(SQLHENV environment)
{
    QStringList drivers;
    if (!environment)
        return drivers;
    SQLWCHAR description[1024];
    SQLWCHAR attributes[1024];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = SQLDriversW(environment, direction, description, 1024, &descriptionLength, attributes,
                                         1024, &attributesLength);
        // A success with info, such as a description cut to fit the buffer, is still used. The end
        // of the list and an error both end the loop, so what was read before an error is kept.
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        direction = SQL_FETCH_NEXT;
        // Puts a zero at the very end, so fromWide() stops inside the buffer whatever the driver
        // manager wrote.
        description[1023] = 0;
        const QString name = fromWide(description);
        if (isMakerDriver(name) && !drivers.contains(name))
            drivers.append(name);
    }
    drivers.sort();
    return drivers;
}

// Returns the sorted names of the data sources whose driver is in the given list. The list should
// come from makerDrivers(), as both sides are driver descriptions.
QStringList QvApplication::dataSourcesFor(SQLHENV environment, const QStringList &drivers)
{
    QStringList sources;
    if (!environment)
        return sources;
    SQLWCHAR name[1024];
    SQLWCHAR driver[1024];
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT driverLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(environment, direction, name, 1024, &nameLength, driver, 1024,
                                             &driverLength);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        direction = SQL_FETCH_NEXT;
        name[1023] = 0;
        driver[1023] = 0;
        // The match is exact and minds case, unlike the search in isMakerDriver(): "Driver A" in
        // the list does not cover a source that uses "driver a".
        if (drivers.contains(fromWide(driver)))
            sources.append(fromWide(name));
    }
    sources.sort();
    return sources;
}

// The sources are read anew at each call, so one added while the console runs shows up. The driver
// names are those found by init().
QStringList QvApplication::dataSourceNames()
{
    return dataSourcesFor(m_environment ? m_environment->handle() : nullptr, m_driverNames);
}

// Keeps what follows the last slash. In "/usr/bin/qv" that slash is at 8, so the name starts at 9
// and is "qv". Without a slash lastIndexOf() gives -1, the start is 0 and the whole text stays;
// null gives an empty name.
void QvApplication::setProgramName(const char *argv0)
{
    const QString path = argv0 ? QFile::decodeName(argv0) : QString();
    m_programName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QuickViz *QvApplication::quickViz()
{
    if (!m_quickViz)
        m_quickViz = new QuickViz;
    return m_quickViz;
}

// One dialog is made and shown again later, so the parent counts only in the call that makes it.
void QvApplication::configDialog(QWidget *parent)
{
    if (!m_configDialog)
        m_configDialog = new ConfigDialog(parent);
    m_configDialog->show();
}

// The new connection shares the ODBC environment made in init(). The list owns it: it is deleted
// by removeDatabase() or, if still listed, by the destructor.
Database *QvApplication::addDatabase()
{
    auto *database = new Database(m_environment ? m_environment->handlePointer() : nullptr);
    m_databases.append(database);
    return database;
}

void QvApplication::removeDatabase(Database *database)
{
    // Taken off the list first, so the destructor does not meet a deleted object there.
    m_databases.removeAll(database);
    delete database;
}

// Builds the root and its two groups together at first use. The group pointers are set nowhere
// else here, so the two getters below call this before they return theirs.
DataItem *QvApplication::historyRoot()
{
    if (!m_historyRoot) {
        m_historyRoot = new DataItem;
        m_historyRoot->setText(QStringLiteral("Query History"));
        m_adHocQueries = new DataItem;
        m_adHocQueries->setText(QStringLiteral("Ad Hoc Queries"));
        m_historyRoot->appendChild(m_adHocQueries);
        m_scriptQueries = new DataItem;
        m_scriptQueries->setText(QStringLiteral("Queries by script"));
        m_historyRoot->appendChild(m_scriptQueries);
    }
    return m_historyRoot;
}

DataItem *QvApplication::adHocQueriesItem()
{
    historyRoot();
    return m_adHocQueries;
}

DataItem *QvApplication::scriptQueriesItem()
{
    historyRoot();
    return m_scriptQueries;
}

void QvApplication::addScriptHistoryItem(DataItem *item)
{
    scriptQueriesItem()->appendChild(item);
}

// This item stands outside the history tree, so the destructor deletes it separately.
DataItem *QvApplication::messagesItem()
{
    if (!m_messages) {
        m_messages = new DataItem;
        m_messages->setText(QStringLiteral("Messages"));
    }
    return m_messages;
}

// Raises the counter first and returns the new value: from 4 it returns 5. nextScriptViewNumber()
// returns the old value and raises it afterwards, so from 4 it returns 4.
int QvApplication::nextQueryNumber()
{
    return ++m_queryCounter;
}

int QvApplication::nextScriptViewNumber()
{
    return m_scriptViewCounter++;
}

// Null when the session has no worker, for instance after destroyScriptSession() has taken it out.
SessionQueueProcessor *QvApplication::sessionQueueProcessor(QvSession *session) const
{
    return m_processors.value(session, nullptr);
}

// Makes a session and its worker and returns the id that the other session methods take. An id
// comes back even when no connection was made, so it says nothing about success. The bind flag
// counts only if connect is set and there is a main window with a current database.
int QvApplication::createScriptSession(bool connect, bool bind)
{
    QvSession *session = createQvSession();
    // The id is taken before the connection is tried, so that a failure message can name it.
    const int id = m_nextSessionId++;
    if (connect && m_mainWindow) {
        if (Database *database = m_mainWindow->currentDatabase()) {
            const QString connection = database->connectionString();
            if (QvError *error = session->connect(std::u16string(reinterpret_cast<const char16_t *>(connection.utf16()),
                                                                 size_t(connection.size())))) {
                // The session stays, unconnected; the user learns why.
                m_mainWindow->addLogMessage(QStringLiteral("Script session ") + QString::number(id) +
                                                QStringLiteral(" could not connect: ") +
                                                fromWide(error->sqlState()) + QStringLiteral(" ") +
                                                fromWide(error->message()),
                                            QStringLiteral("General"), true);
                // An error returned by a session call belongs to the caller, here and in
                // disconnectScriptSession().
                delete error;
            }
            if (bind)
                database->setScriptSessionId(id);
        }
    }
    // The worker is made after the connection attempt, so nothing can be run on the session while
    // it connects.
    m_sessions.insert(id, session);
    m_processors.insert(session, new SessionQueueProcessor(id));
    return id;
}

// Drops the id first, so it can no longer be looked up, and sends the signal while the session
// object still exists for the receivers.
void QvApplication::destroyScriptSession(int id)
{
    QvSession *session = m_sessions.take(id);
    if (m_mainWindow)
        emit m_mainWindow->qvSessionDestroyed(id, session);
    // The worker may be running a statement on the session: it goes first,
    // once that statement is done.
    delete m_processors.take(session);
    deleteQvSession(session);
}

// Works in fixed steps: hold the worker, let the views stop their runs, disconnect, then either
// destroy the session or release the worker. An unknown id does nothing.
void QvApplication::disconnectScriptSession(int id)
{
    QvSession *session = m_sessions.value(id, nullptr);
    if (!session)
        return;
    // A run on the session would otherwise hold the disconnect, and the
    // window, until its statement ends, and its worker would go on calling
    // the driver on a closed connection. Held, the worker starts nothing
    // more while the views stop their runs.
    SessionQueueProcessor *worker = m_processors.value(session, nullptr);
    if (worker)
        worker->hold();
    if (m_mainWindow)
        emit m_mainWindow->qvSessionClosing(id, session);
    QvError *error = session->disconnect();
    // A warning (class 01) comes with a disconnect that was made; a
    // connection exception (class 08) says the session was gone already
    // (a restarted server, an aborted session). Either way nothing is left
    // to disconnect.
    const std::u16string state = error ? error->sqlState() : std::u16string();
    // The first two characters of the SQL state give its class. "01002" and "08003" lead to the
    // session being destroyed; "25000", a transaction still open, leaves it connected and is shown
    // to the user.
    if (!error || state.starts_with(u"01") || state.starts_with(u"08")) {
        delete error;
        destroyScriptSession(id);
        return;
    }
    // Released before the message box, which blocks until it is closed, so the session that stays
    // can take statements again meanwhile.
    if (worker)
        worker->release();
    QMessageBox::warning(m_mainWindow, QStringLiteral("Failed to disconnect script session"),
                         QStringLiteral("Disconnecting script session failed\n") + fromWide(error->sqlState()) +
                             QStringLiteral(" ") + fromWide(error->message()),
                         QMessageBox::Ok);
    delete error;
}

// The callback can be set only once the script exists, with its Lua state already in place. It is
// therefore called by hand for that first state, and by the script for later ones.
QvScript *QvApplication::createScript(lua_State *state)
{
    QvScript *script = createQvScript(state);
    luaStateCreated(script, script->luaState(), true);
    script->setLuaStateCallback(luaStateCreated);
    return script;
}

Database *QvApplication::currentDatabase()
{
    return m_mainWindow ? m_mainWindow->currentDatabase() : nullptr;
}

// This and the next two requests are dropped without a message when there is no window or database
// view.
void QvApplication::pictureQuery(Database *database, const QString &sql)
{
    if (DatabaseView *view = m_mainWindow ? m_mainWindow->databaseView() : nullptr)
        view->pictureQuery(database, sql);
}

void QvApplication::diagnoseQuery(Database *database, const QString &sql)
{
    if (DatabaseView *view = m_mainWindow ? m_mainWindow->databaseView() : nullptr)
        view->diagnoseQuery(database, sql);
}

void QvApplication::explainQuery(Database *database, const QString &sql)
{
    if (DatabaseView *view = m_mainWindow ? m_mainWindow->databaseView() : nullptr)
        view->explainQuery(database, sql);
}

// This is the window's own list, not a copy, and null without a window, so callers test the
// pointer before they go through it.
QList<Database *> *QvApplication::sqlViewDatabases()
{
    return m_mainWindow ? m_mainWindow->databases() : nullptr;
}

QAction *QvApplication::mainAction(int id)
{
    return m_mainWindow ? m_mainWindow->action(id) : nullptr;
}

void QvApplication::setCursorPositionText(const QString &text)
{
    if (m_mainWindow)
        m_mainWindow->setCursorPositionText(text);
}

QWidget *QvApplication::historyTree()
{
    return m_mainWindow ? m_mainWindow->historyTree() : nullptr;
}

SQLScriptView *QvApplication::scriptViewForItem(DataItem *item)
{
    return m_mainWindow ? m_mainWindow->scriptViewForItem(item) : nullptr;
}

// Text that arrives before a window is registered is lost; nothing is stored for later.
void QvApplication::addLogMessage(const QString &text, const QString &tabName, bool newline)
{
    if (m_mainWindow)
        m_mainWindow->addLogMessage(text, tabName, newline);
}

void QvApplication::redirectStdStreams()
{
    if (m_mainWindow)
        m_mainWindow->redirectStdStreams();
}

ScriptVariablesView *QvApplication::autoShowScriptVariables()
{
    return m_mainWindow ? m_mainWindow->autoShowScriptVariables() : nullptr;
}

void QvApplication::hideScriptVariables()
{
    if (m_mainWindow)
        m_mainWindow->hideScriptVariables();
}

void QvApplication::setSaveActionTexts(const QString &name)
{
    if (m_mainWindow)
        m_mainWindow->setSaveActionTexts(name);
}

// Without a window or a history tree this is an empty list, the same as when nothing is selected.
QList<DataItem *> QvApplication::selectedHistoryItems()
{
    DataItemTree *tree = m_mainWindow ? m_mainWindow->historyTree() : nullptr;
    return tree ? tree->selectedDataItems() : QList<DataItem *>();
}

QTabWidget *QvApplication::scriptTabWidget()
{
    DatabaseView *view = m_mainWindow ? m_mainWindow->databaseView() : nullptr;
    return view ? view->sqlTabWidget() : nullptr;
}

SQLScriptView *QvApplication::includingScript()
{
    DatabaseView *view = m_mainWindow ? m_mainWindow->databaseView() : nullptr;
    return view ? view->includingScript() : nullptr;
}

SQLScriptView *QvApplication::popIncludingScript()
{
    DatabaseView *view = m_mainWindow ? m_mainWindow->databaseView() : nullptr;
    return view ? view->popIncludingScript() : nullptr;
}

void QvApplication::pushIncludingScript(SQLScriptView *view)
{
    if (DatabaseView *databaseView = m_mainWindow ? m_mainWindow->databaseView() : nullptr)
        databaseView->pushIncludingScript(view);
}

SQLScriptView *QvApplication::scriptViewByPath(const QString &path)
{
    return m_mainWindow ? m_mainWindow->scriptViewByName(path) : nullptr;
}

void QvApplication::openScriptFile(const QString &path)
{
    if (DatabaseView *databaseView = m_mainWindow ? m_mainWindow->databaseView() : nullptr)
        databaseView->openFile(path);
}

SQLScriptView *QvApplication::newScriptView()
{
    DatabaseView *databaseView = m_mainWindow ? m_mainWindow->databaseView() : nullptr;
    return databaseView ? databaseView->addSqlScriptView(nullptr) : nullptr;
}

void QvApplication::logAction(const QString &sql)
{
    if (m_mainWindow)
        m_mainWindow->logAction(sql);
}

void QvApplication::showError(const QString &heading, const QString &message, const QString &sql)
{
    if (m_mainWindow)
        m_mainWindow->showError(heading, message, sql);
}

// The main window is the object that sends qvSessionClosing and qvSessionDestroyed, so listeners
// connect to it. It is null until a window has been registered.
QObject *QvApplication::sessionEvents()
{
    return m_mainWindow;
}

QWidget *QvApplication::macroDialogParent()
{
    return m_mainWindow;
}

QWidget *QvApplication::mainWindowWidget()
{
    return m_mainWindow;
}

void QvApplication::toggleDocks(QWidget *caller)
{
    if (m_mainWindow)
        m_mainWindow->toggleDocks(caller);
}

ExcelSession *QvApplication::excelSession()
{
    return m_mainWindow ? m_mainWindow->excelSession() : nullptr;
}

void QvApplication::refreshMacroActions()
{
    if (m_mainWindow)
        m_mainWindow->refreshMacroActions();
}

void QvApplication::linkChanged(Database *database, bool shared, LinkState state, const QString &reason)
{
    if (m_mainWindow)
        m_mainWindow->linkChanged(database, shared, state, reason);
}

// The numbers are part of the interface with the callers: 0 imports, 1 exports, 2 loads and 3
// unloads. Another number does nothing, and the item is passed on as it came.
void QvApplication::startBulkTransfer(int kind, DataItem *item)
{
    if (!m_mainWindow)
        return;
    switch (kind) {
    case 0: m_mainWindow->startImport(item); break;
    case 1: m_mainWindow->startExport(item); break;
    case 2: m_mainWindow->startLoad(item); break;
    case 3: m_mainWindow->startUnload(item); break;
    default: break;
    }
}
