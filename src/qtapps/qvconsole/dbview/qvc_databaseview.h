// DatabaseView: the per-server main area of the main window. Its pages are
// the "Object View" (the view of the object picked in an object tree), the
// "SQL View" (a tab widget of SQL query and script views) and any macro
// report tabs. Beside it, in the main window's "Systems" dock, it keeps one
// object tree per open connection; the current tree tab is the console's
// current connection. It refreshes the object trees in stages, shows object
// views through a registry of view makers, keeps the navigation history,
// serves the main window's actions (found by their ids, which are their
// object names) and runs the query plan reports.
#pragma once

#include <QDockWidget>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTabWidget>

#include <functional>

#include "qtapps/qvconsole/dbview/qvc_databaseviewhost.h"
#include "qtapps/qvconsole/dbview/qvc_dataitemtree.h"
#include "qtapps/qvconsole/macros/qvc_macroactionlistener.h"

struct AdminActionContext;
struct CreateQueueRequest;
class Database;
class DataItem;
class DataItemHistory;
class DatabaseView;
class ExtendedTabWidget;
class Macro;
class MacroManager;
class MainViewInterface;
class Metadata;
class PasswordExpiry;
class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QTimer;
class SQLProcessorJob;
class SQLScriptView;
class SQLView;

// The object tree's filter: under a schema, either the objects themselves
// or their folders are hidden.
class ObjectTreeFilter : public DataItemFilter
{
public:
    explicit ObjectTreeFilter(bool grouped) : grouped(grouped) {}
    bool filter(DataItem *item, DataItem *parent) override;

private:
    bool grouped;
};

// One shown object.
struct HistoryEntry
{
    DataItem *item = nullptr;
    Metadata *root = nullptr;
    DataItemTree *tree = nullptr;
    int tab = 0;
};

// The objects shown on the "Object View" page, most recent last. It keeps
// the 101 most recent: when full, the oldest goes.
class DataItemHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr int maximumEntries = 101;

    DataItemHistory() = default;
    ~DataItemHistory() override;

    void add(DataItem *item, Metadata *root, DataItemTree *tree);
    // Each moves the position and returns the entry there; null, with the
    // position kept, when there is none.
    HistoryEntry *first();
    HistoryEntry *previous();
    HistoryEntry *next();
    HistoryEntry *last();
    bool hasPrevious() const { return position > 0 && !entries.isEmpty(); }
    bool hasNext() const { return position < entries.size() - 1; }
    void setTabIndex(DataItem *item, int tab);
    void removeDatabase(Database *database);

    int count() const { return entries.size(); }
    int currentPosition() const { return position; }
    const HistoryEntry *entry(int index) const { return entries.value(index); }

public slots:
    void removeFromHistory(QObject *object);

private:
    // Removes the matching entries; the position stays on the entry it
    // showed (or the nearest one left).
    void removeWhere(const std::function<bool(const HistoryEntry *)> &matches);

    QList<HistoryEntry *> entries;
    int position = -1;
};

// Makes the view of an object for the "Object View" page; null for none.
// Registered by object name ("table", "view", "schema" ...).
using ObjectViewMaker = QWidget *(*)(DataItem *object, Metadata *root, DataItemTree *tree, DatabaseView *view,
                                     bool redisplayed);

class DatabaseView : public QTabWidget, public MacroActionListener
{
    Q_OBJECT

public:
    explicit DatabaseView(QMainWindow *window);
    ~DatabaseView() override;

    // The feature folders' start-up functions register their views here.
    static void registerObjectView(const QString &objectName, ObjectViewMaker maker);
    static void unregisterObjectView(const QString &objectName);

    ExtendedTabWidget *sqlTabWidget() const { return m_sqlTabs; }
    // The tabs of the "Systems" dock: one object tree per connection. It
    // lives as long as the view, also while no connection is open.
    QTabWidget *serverTabWidget() const { return m_connectionTabs; }
    QStackedWidget *objectViewStack() const { return m_objectViewStack; }
    QDockWidget *systemsDock() const { return m_systemsDock; }
    QDockWidget *objectViewsDock() const { return m_objectViewsDock; }
    QTabWidget *objectViewTabs() const { return m_objectViewTabs; }
    DataItemHistory *history() const { return m_history; }
    QAction *contextAction(int id) const { return m_contextActions.value(id); }
    QTimer *metadataTimer() const { return m_metadataTimer; }
    // The connection of the current server tab; null without one.
    Database *currentDatabase() const;
    QList<Database *> *databases() { return &m_databases; }

    // Builds the connection's object tree; returns the "Systems" dock.
    QDockWidget *addDatabase(Database *database);
    void removeDatabase(Database *database);
    // The object tree of a connection, or null.
    DataItemTree *objectTree(Database *database) const { return m_objectTrees.value(database, nullptr); }
    void refreshSessionCombos();

    // Script views that wait while a script they included runs.
    void pushIncludingScript(SQLScriptView *view);
    SQLScriptView *popIncludingScript();
    SQLScriptView *includingScript() const;

    // Whether a macro applies to the current connection; the answer is
    // kept per connection until the next refresh request.
    bool macroAvailable(Macro *macro);

    // Object views.
    void displayDataItem(DataItem *object, Metadata *root, DataItemTree *tree, int tab, bool addToHistory,
                         bool redisplayed);
    DataItem *findTableOrView(const QString &name, int schemaId);
    void makeDockable(int tab);
    // The object the "Object View" page shows, or null.
    DataItem *displayedItem() const { return m_displayedItem.data(); }

    // Actions, files and tabs.
    void updateActions();
    void performAction(int id);
    void updateWindowTitle();
    void openScript();
    // Opens an existing file in a new script view, or says why not.
    void openFile(const QString &path);
    // A script view for the history node, or a new empty script for null.
    SQLScriptView *addSqlScriptView(DataItem *historyItem);
    void macroActionTriggered(MacroAction *action) override;
    void showMacroReport(Macro *macro);

    // Query plan reports into the "Picture SQL" dock.
    void pictureQuery(Database *database, const QString &sql);
    void diagnoseQuery(Database *database, const QString &sql);
    void explainQuery(Database *database, const QString &sql);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The object tree's administration entries (qvc_databaseview_admin.cpp).
    QList<QAction *> contextActionsForObject(DataItem *object);
    QList<QAction *> contextActionsForObjects(const QList<DataItem *> &objects);

    // Administration actions. Each checks its item, asks in a modal dialog
    // or box and submits one statement; the completion reports it.
    void changePassword(Database *database, DataItem *user);
    void setDefaultSchema(Database *database, DataItem *user);
    void setSecClass(Database *database, DataItem *user);
    void revokeAccess(Database *database, DataItem *user);
    void restoreAccess(Database *database, DataItem *user);
    void createUser(DataItem *folder);
    void dropUser(DataItem *user);
    void createGroup(DataItem *folder);
    void dropGroup(DataItem *group);
    void cloneGroup(DataItem *group);
    void cloneUser(DataItem *user);
    void newSecClass(DataItem *folder);
    void dropSecClass(DataItem *secClass);
    void createSchema(DataItem *folder);
    void dropSchema(DataItem *schema);
    void createTable(DataItem *schema);
    void createQueue(DataItem *folder);
    void loginRestrictions();
    void lockSystem();

signals:
    // The current SQL or script view, or a script view's name, changed.
    void sqlViewChanged();

public slots:
    void configChanged();
    void refreshMetadata();
    void refreshObjectTree();
    void metadataObjectUpdated(DataItem *item);
    void systemTabChanged(int index);
    void rootItemExpanded(QTreeWidgetItem *item);
    void objectTreeUpdate();
    void objectTreeTimedUpdate();

    void sqlViewNameChanged(SQLView *view);
    void sqlScriptViewNameChanged(SQLScriptView *view);
    void sqlTriggered();
    void sqlScriptTriggered();
    void statementsTabCloseRequest(int index);
    void reportTabCloseRequest(int index);
    void viewTabChanged(int index);
    void sqlTabChanged(int index);

    void displayTableOrView(const QString &name, int schemaId, int tabIndex, bool redisplayed);
    void displayTableOrView(const QString &name, int schemaId, int tabIndex);
    void displayTableOrView(const QString &name, int schemaId);
    void displayDataItemRemoved(DataItem *parent, int parentIndex, DataItem *child, int childIndex);
    void objectViewContextMenu(const QPoint &point);
    void objectViewTabCloseRequest(int tab);
    void updateNextPreviousActions();
    void metadataViewCurrentChanged(const QModelIndex &current, const QModelIndex &previous);

    void objectTreeExpanded();
    void objectTreeDoubleClicked();
    void objectTreeContextMenuFired(QContextMenuEvent *event, QTreeWidget *tree, QModelIndex *index);
    void objectTreeActionTriggered();
    void objectViewTabActionTriggered();
    void checkPasswordAge();

protected:
    void customEvent(QEvent *event) override;

private:
    enum Load { Schemas, Users, Groups, Domains, Privileges, Queues, Plugins, Connectors, ScriptEnvs, Sessions,
                SecClasses, LoadCount };
    // The staged refresh of one connection.
    struct Stages
    {
        bool pendingLoads[LoadCount] = {};
        bool hooverSchemas = false;
        bool settleStep = false;
        // Whether the refresh holds its count of the metadata's background
        // loads, from its arming until its last stage.
        bool counted = false;
    };

    QAction *action(int id) const;
    void setActionEnabled(int id, bool enabled);
    void createObjectViewPage();
    void createSqlPage();
    void addContextAction(int id, const QString &text);
    void addTabContextAction(int id, const QString &text);
    void updateTimer();
    void armStages(Database *database, bool hoover);
    void nextStage(Database *database);
    DataItemTree *treeOf(QObject *sender) const;
    QDockWidget *placeDock(QDockWidget *dock, Qt::DockWidgetArea area);
    void clearObjectViewPage();
    void startReport(Database *database, const char *keyword, const QString &sql, int tag, bool stripSemicolon);
    void showReport(const QString &text, bool explain);
    void reportFailure(const QString &title, SQLProcessorJob *job);
    void pictureQueryFinished(SQLProcessorJob *job);
    void pictureExplainFinished(SQLProcessorJob *job);
    // A report of one line a row: diagnose or explain.
    void listReportFinished(SQLProcessorJob *job, const char *failure, bool explain);
    void diagnoseQueryFinished(SQLProcessorJob *job);
    void explainQueryFinished(SQLProcessorJob *job);

    // Administration (qvc_databaseview_admin.cpp).
    void runContextEntry(int id, DataItem *object);
    // False when nothing was queued; the cursor is then restored.
    bool submitAdmin(Database *database, const QString &sql, int tag, void *request, bool waitCursor = true);
    // The context goes when nothing was queued.
    void submitOrDrop(Database *database, const QString &sql, int tag, AdminActionContext *context);
    // The failure box opens once the completion is over, then runs then.
    void adminFailed(const QString &title, SQLProcessorJob *job, const AdminActionContext *context,
                     std::function<void()> then = {});
    // The common completion: the cursor restored, the job's context taken;
    // a failure is shown titled failure, followed by the name and afterName
    // when afterName is set. The context on success (the caller's), else null.
    AdminActionContext *finishAdmin(SQLProcessorJob *job, const char *failure, const char *afterName);
    void logAdmin(SQLProcessorJob *job, const AdminActionContext *context);
    bool adminJobFinished(SQLProcessorJob *job);
    void changePasswordFinished(SQLProcessorJob *job);
    void setDefaultSchemaFinished(SQLProcessorJob *job);
    void setSecClassFinished(SQLProcessorJob *job);
    void revokeAccessFinished(SQLProcessorJob *job);
    void restoreAccessFinished(SQLProcessorJob *job);
    void newSecClassIdFinished(SQLProcessorJob *job);
    void newSecClassFinished(SQLProcessorJob *job);
    void dropSecClassUsersFinished(SQLProcessorJob *job);
    void dropSecClassFinished(SQLProcessorJob *job);
    void createUserFinished(SQLProcessorJob *job);
    void dropUserFinished(SQLProcessorJob *job);
    void createGroupFinished(SQLProcessorJob *job);
    void dropGroupFinished(SQLProcessorJob *job);
    void createSchemaFinished(SQLProcessorJob *job);
    void dropSchemaFinished(SQLProcessorJob *job);
    void createTableFinished(SQLProcessorJob *job);
    void createQueueFinished(SQLProcessorJob *job);
    void setQueueMaxRunFinished(SQLProcessorJob *job);
    void setQueueMaxWaitFinished(SQLProcessorJob *job);
    void setQueueStateFinished(SQLProcessorJob *job);
    void queueStepFinished(SQLProcessorJob *job, const char *failure, const QString &next, int nextTag);
    void lockSystemFinished(SQLProcessorJob *job);

    QMainWindow *mainWindow;
    DatabaseViewHost *host;
    PasswordExpiry *passwordExpiry = nullptr;
    QMap<Database *, DataItemTree *> m_objectTrees;
    QList<Database *> m_databases;
    QTimer *m_metadataTimer = nullptr;
    bool metadataUpdates = false;
    int metadataPeriod = 0;
    ExtendedTabWidget *m_sqlTabs = nullptr;
    QStackedWidget *m_objectViewStack = nullptr;
    QMenu *contextMenu = nullptr;
    QMap<int, QAction *> m_contextActions;
    // The objects each context entry of the last menu carries.
    QMap<int, QList<QPointer<DataItem>>> m_entryObjects;
    QHash<Database *, Stages> stages;
    QPointer<QDockWidget> m_systemsDock;
    QTabWidget *m_connectionTabs = nullptr;
    bool addingTree = false;
    QPointer<QDockWidget> m_objectViewsDock;
    QTabWidget *m_objectViewTabs = nullptr;
    DataItemHistory *m_history = nullptr;
    // Guarded: a waiting view can be closed while its include runs.
    mutable QList<QPointer<SQLScriptView>> includeStack;
    QPointer<DataItem> m_displayedItem;
    bool m_displayedIsTable = false;
    QString m_displayedText;
    int m_displayedSchema = -1;
    // Set while a dropped table waits for its successor to appear in its folder.
    QMetaObject::Connection m_redisplayWatch;
};
