// QvApplication: the console's one per-process object. It owns what every
// part of the console reaches without being handed it: the settings, the
// macro manager, quick charts, the ODBC environment and the maker's drivers,
// the open connections, the query history and messages roots, the counters
// that number queries and script views, and the script sessions with their
// worker threads. Reached through QvApplication::instance().
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sql.h>

#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/macros/qvc_macrohost.h"
#include "qtapps/qvconsole/script/qvc_scriptviewhost.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlviewhost.h"

class ConfigDialog;
class Configuration;
class DataItem;
class Database;
enum class LinkState;
class MacroManager;
class LaunchHelper;
class MainWindow;
class QuickViz;
class QvScript;
class QvSession;
class QWidget;
class SessionQueueProcessor;
struct lua_State;

namespace qvc {

// One ODBC environment handle for the whole run. The script engine has an
// environment class of its own; this one lives in the console's namespace.
class OdbcEnvironment
{
public:
    OdbcEnvironment() = default;
    // Releases nothing: the environment lives until the process ends.
    ~OdbcEnvironment() = default;
    OdbcEnvironment(const OdbcEnvironment &) = delete;
    OdbcEnvironment &operator=(const OdbcEnvironment &) = delete;

    void open();
    SQLHENV handle() const { return m_handle; }
    SQLHENV *handlePointer() { return &m_handle; }

private:
    SQLHENV m_handle = nullptr;
};

} // namespace qvc

class QvApplication : public ShellServices, public ScriptViewHost, public MacroHost, public SqlViewHost
{
public:
    // The one instance, made on the first call. Null when the command line's
    // files were handed to a console that already runs.
    static QvApplication *instance();
    // The instance if there is one; never makes it.
    static QvApplication *current();

    // Unregistered and uninitialised; instance() makes the one the console
    // uses. Tests make their own.
    QvApplication();
    // Saves the settings first, then releases what it owns.
    ~QvApplication() override;
    QvApplication(const QvApplication &) = delete;
    QvApplication &operator=(const QvApplication &) = delete;

    // Opens the ODBC environment, lists the drivers, loads the settings and
    // the macros.
    void init();

    void setProgramName(const char *argv0);
    QString programName() const { return m_programName; }
    QStringList fileArguments() const { return m_fileArguments; }
    void setFileArguments(const QStringList &files) { m_fileArguments = files; }
    // Messages from a second console that came before the window are
    // served once it registers.
    void setMainWindow(MainWindow *window);
    MainWindow *mainWindow() const { return m_mainWindow; }

    Configuration *configuration() override { return m_configuration; }
    MacroManager *macroManager() const override { return m_macroManager; }
    // Made on the first call; scans the quick chart folder then.
    QuickViz *quickViz() override;
    // Shows the settings dialog, made on the first call with that parent.
    void configDialog(QWidget *parent);

    QStringList driverNames() const { return m_driverNames; }
    // Read afresh on every call.
    QStringList dataSourceNames();

    Database *addDatabase();
    void removeDatabase(Database *database);
    QList<Database *> connections() const { return m_databases; }

    DataItem *historyRoot();
    DataItem *adHocQueriesItem() override;
    DataItem *scriptQueriesItem();
    void addScriptHistoryItem(DataItem *item) override;
    DataItem *messagesItem();
    int nextQueryNumber() override;
    int nextScriptViewNumber() override;

    QList<int> scriptSessionIds() const override { return m_sessions.keys(); }
    QvSession *scriptSession(int id) const override { return m_sessions.value(id, nullptr); }
    SessionQueueProcessor *sessionQueueProcessor(QvSession *session) const override;
    int createScriptSession(bool connect, bool bind) override;
    void destroyScriptSession(int id) override;
    void disconnectScriptSession(int id) override;

    // A script engine for the caller to own.
    static QvScript *createScript(lua_State *state);
    QvScript *createMacroScript() override { return createScript(nullptr); }
    // The main window, for the macros' session events and dialogs.
    QObject *sessionEvents() override;
    QWidget *macroDialogParent() override;

    // The command line's file names: every argument that is neither an
    // option ("-x") nor an option's value.
    static QStringList collectFileArguments(const QStringList &arguments);
    // The installed drivers that are ours, sorted, each once.
    static QStringList makerDrivers(SQLHENV environment);
    // The data sources whose driver is one of drivers, sorted.
    static QStringList dataSourcesFor(SQLHENV environment, const QStringList &drivers);

    // ShellServices and ScriptViewHost, answered by the main window.
    Database *currentDatabase() override;
    QWidget *historyTree() override;
    SQLScriptView *scriptViewForItem(DataItem *item) override;
    void addLogMessage(const QString &text, const QString &tabName, bool newline) override;
    void redirectStdStreams() override;
    ScriptVariablesView *autoShowScriptVariables() override;
    void hideScriptVariables() override;
    void setSaveActionTexts(const QString &name) override;
    QList<DataItem *> selectedHistoryItems() override;
    QTabWidget *scriptTabWidget() override;
    SQLScriptView *includingScript() override;
    SQLScriptView *popIncludingScript() override;
    void pushIncludingScript(SQLScriptView *view) override;
    SQLScriptView *scriptViewByPath(const QString &path) override;
    void openScriptFile(const QString &path) override;
    SQLScriptView *newScriptView() override;
    void logAction(const QString &sql) override;
    void showError(const QString &heading, const QString &message, const QString &sql) override;
    QWidget *mainWindowWidget() override;
    void toggleDocks(QWidget *caller) override;
    ExcelSession *excelSession() override;
    void refreshMacroActions() override;
    void startBulkTransfer(int kind, DataItem *item) override;
    void linkChanged(Database *database, bool shared, LinkState state, const QString &reason) override;

    // SqlViewHost: the database view's reports and the main window's
    // connections, actions and status bar.
    void pictureQuery(Database *database, const QString &sql) override;
    void diagnoseQuery(Database *database, const QString &sql) override;
    void explainQuery(Database *database, const QString &sql) override;
    QList<Database *> *sqlViewDatabases() override;
    QAction *mainAction(int id) override;
    void setCursorPositionText(const QString &text) override;
    QvScript *createViewScript() override { return createScript(nullptr); }

    LaunchHelper *launchHelper() const { return m_launchHelper; }

private:
    LaunchHelper *m_launchHelper = nullptr;
    MainWindow *m_mainWindow = nullptr;
    QStringList m_fileArguments;
    QString m_programName;
    qvc::OdbcEnvironment *m_environment = nullptr;
    Configuration *m_configuration = nullptr;
    QuickViz *m_quickViz = nullptr;
    MacroManager *m_macroManager = nullptr;
    QList<Database *> m_databases;
    ConfigDialog *m_configDialog = nullptr;
    QStringList m_driverNames;
    DataItem *m_historyRoot = nullptr;
    DataItem *m_adHocQueries = nullptr;
    DataItem *m_scriptQueries = nullptr;
    DataItem *m_messages = nullptr;
    int m_queryCounter = 0;
    int m_scriptViewCounter = 1;
    QMap<int, QvSession *> m_sessions;
    QMap<QvSession *, SessionQueueProcessor *> m_processors;
    int m_nextSessionId = 0;
};
