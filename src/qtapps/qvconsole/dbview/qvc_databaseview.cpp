/*
 * Runs the console's tabbed work area: a page for the selected database object, a page of SQL and
 * script views, and a dock with one object tree per connection. The connection whose tree is in
 * front is the current one, and most actions start by asking currentDatabase() for it. A metadata
 * refresh only arms a list of stages; each objectUpdated signal from the metadata then lets
 * nextStage start the next load. Tree clicks and history steps meet in displayDataItem, which
 * builds the page through a registry of view makers. Report statements run on a worker and come
 * back to customEvent, which picks a handler by the job's tag and deletes the job afterwards.
 */
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>

#include "libs/lua/qvhostapi.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "qtapps/qvconsole/macros/qvc_macro.h"
#include "qtapps/qvconsole/macros/qvc_macroviews.h"
#include "qtapps/qvconsole/meta/qvc_connectors.h"
#include "qtapps/qvconsole/meta/qvc_messagelater.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectactions.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_systemobjects.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/meta/qvc_views.h"
#include "qtapps/qvconsole/script/qvc_sqlscriptview.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/sqlview/qvc_sqlview.h"
#include "qtapps/qvconsole/widgets/qvc_extendedwidgets.h"

namespace {

// Callers need not test for a configuration: while none is installed, the default they pass is the
// answer.
bool setting(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

int intSetting(const char *key, int defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getInt(key, defaultValue) : defaultValue;
}

// The map is a local static so that it exists at the first call. A registration made during static
// initialisation in another source file works whatever the order of the two.
QHash<QString, ObjectViewMaker> &objectViewMakers()
{
    static QHash<QString, ObjectViewMaker> makers;
    return makers;
}

// What travels with a report job and comes back with its completion. The
// view owns it: a view that goes while the report runs never hears back,
// and takes its requests with it.
struct ReportRequest : QObject
{
    // Taking the view as QObject parent is what ties the request's life to it. A handler that
    // finishes normally deletes the request earlier itself.
    ReportRequest(QObject *view, Database *database, const QString &sql)
        : QObject(view), database(database), sql(sql)
    {
    }
    // The connection can be closed while the report runs. The pointer then reads null, and
    // pictureQueryFinished tests it before it sends the second statement.
    QPointer<Database> database;
    QString sql;
    // Used by the picture report alone: the rows of the first statement wait here, padded to
    // width, until the rows of the explain are put beside them.
    QStringList lines;
    int width = 0;
};

// The tag goes out with runQuery and comes back in the job, where customEvent chooses the handler
// by it. A new report needs its own case there, or its job lands in adminJobFinished.
enum ReportTag { ExplainTag = 1, DiagnoseTag = 2, PictureTag = 3, PictureExplainTag = 4, LastTag = 25 };

// A macro's table as the probe names it: a name or schema.name, each part
// quoted; empty for anything else, which no probe may carry.
QString quotedTableName(const QString &table)
{
    // One or two parts joined by ".", each a plain identifier (quoted here)
    // or a double-quoted one with its inner quotes doubled (kept).
    static const QRegularExpression part(
        QStringLiteral("\\G(?:([A-Za-z_][A-Za-z0-9_$#]*)|(\"(?:[^\"]|\"\")+\"))(\\.|$)"));
    // Traced for app.Orders: the first match captures app and the dot and moves at to 4, the
    // second captures Orders and the end of the text, and the result is "app"."Orders". Quoting
    // keeps the letters as typed, with no folding to upper case.
    const QString text = table.trimmed();
    QStringList quoted;
    qsizetype at = 0;
    while (at < text.size()) {
        const QRegularExpressionMatch match = part.match(text, at);
        // \G ties the match to the current offset, so nothing can be skipped. In "a b" the first
        // part needs a dot or the end after the a, finds a space, and the whole name is refused.
        if (!match.hasMatch() || match.capturedLength(0) == 0)
            return QString();
        quoted.append(match.capturedLength(1) ? QLatin1Char('"') + match.captured(1) + QLatin1Char('"')
                                              : match.captured(2));
        at = match.capturedEnd(0);
        if (match.captured(3).isEmpty())
            break;
        // The last match ended in a dot with nothing behind it, as in "app.".
        if (at >= text.size())
            return QString();
    }
    // Refuses an empty text and names of three or more parts, such as a.b.c.
    if (quoted.isEmpty() || quoted.size() > 2 || at < text.size())
        return QString();
    return quoted.join(QLatin1Char('.'));
}

// Runs parallel to Stages::pendingLoads: metadataObjectUpdated uses the position of a name here as
// the index of the flag it clears. The order has to stay that of the load constants nextStage
// uses.
const char *const loadNames[] = {"schemas", "users",      "groups",   "domains",  "privileges", "queues",
                                 "plugins", "connectors", "scriptenvs", "sessions", "secclasses"};

} // namespace

// ---------------------------------------------------------------- filter

bool ObjectTreeFilter::filter(DataItem *item, DataItem *parent)
{
    // False leaves the item out of the tree. Only direct children of a schema are ever filtered;
    // everything elsewhere passes.
    if (!parent || parent->objectName() != QLatin1String("schema"))
        return true;
    const QString name = item->objectName();
    if (name == QLatin1String("tablesandviews"))
        return false;
    // Grouped, the folders go and the tables, views and scripts stand directly below their schema.
    // Otherwise the single objects go and the folders stay, so an object does not show up twice.
    // objectTreeUpdate relies on the same two layouts.
    if (grouped)
        return name != QLatin1String("tables") && name != QLatin1String("temptables") &&
               name != QLatin1String("views") && name != QLatin1String("extscripts");
    return name != QLatin1String("table") && name != QLatin1String("view") && name != QLatin1String("extscript");
}

// ---------------------------------------------------------------- history

DataItemHistory::~DataItemHistory()
{
    // The entries belong to the history; the items, metadata and trees they point at do not.
    qDeleteAll(entries);
}

// Works like a browser's history. With A, B, C in the list and B shown, adding D deletes C and
// leaves A, B, D with D shown.
void DataItemHistory::add(DataItem *item, Metadata *root, DataItemTree *tree)
{
    // Everything after the entry shown goes; then, when full, the oldest.
    while (position >= 0 && position < entries.size() - 1)
        delete entries.takeLast();
    while (entries.size() >= maximumEntries) {
        delete entries.takeFirst();
        --position;
    }
    auto *entry = new HistoryEntry;
    entry->item = item;
    entry->root = root;
    entry->tree = tree;
    entries.append(entry);
    position = entries.size() - 1;
    // One item can stand in several entries. The unique connection keeps that to a single call of
    // removeFromHistory, which takes out all of them together.
    if (item)
        connect(item, &QObject::destroyed, this, &DataItemHistory::removeFromHistory, Qt::UniqueConnection);
}

HistoryEntry *DataItemHistory::first()
{
    if (entries.isEmpty())
        return nullptr;
    position = 0;
    return entries.at(position);
}

// Steps back and returns the entry arrived at. At the oldest entry, or with an empty history where
// position is -1, it returns null and stays put.
HistoryEntry *DataItemHistory::previous()
{
    if (position > entries.size())
        position = entries.size();
    if (position <= 0)
        return nullptr;
    return entries.at(--position);
}

// Moves forward in the same way. The size is signed, so for an empty history the test reads -1 >=
// -1 and gives null.
HistoryEntry *DataItemHistory::next()
{
    if (position >= entries.size() - 1)
        return nullptr;
    return entries.at(++position);
}

HistoryEntry *DataItemHistory::last()
{
    if (entries.isEmpty())
        return nullptr;
    position = entries.size() - 1;
    return entries.at(position);
}

// Writes the tab into all entries of the item, so whichever of them is visited later opens on the
// inner tab the user left.
void DataItemHistory::setTabIndex(DataItem *item, int tab)
{
    for (HistoryEntry *entry : entries) {
        if (entry->item == item)
            entry->tab = tab;
    }
}

// Deletes the matching entries and keeps position on the entry shown if that one survives. If not,
// it lands on the nearest one left: from A, B, C, D with C shown, removing A and C gives min(2 -
// 1, 2 - 1) = 1, which is D.
void DataItemHistory::removeWhere(const std::function<bool(const HistoryEntry *)> &matches)
{
    // value() gives null for a position of -1, where at() would assert.
    HistoryEntry *shown = entries.value(position);
    int before = 0;
    // Goes backwards so that a removal does not shift the entries still to be looked at. That also
    // keeps i comparable with the old position.
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (!matches(entries.at(i)))
            continue;
        if (i < position)
            ++before;
        // Has to come before the delete: afterwards a stale pointer would be searched for below.
        if (entries.at(i) == shown)
            shown = nullptr;
        delete entries.takeAt(i);
    }
    if (shown)
        position = entries.indexOf(shown);
    else
        position = qMin(position - before, int(entries.size()) - 1);
    // Keeps the rule that position is -1 exactly when the history is empty and a valid index
    // otherwise.
    if (entries.isEmpty())
        position = -1;
    else if (position < 0)
        position = 0;
}

// The destroyed signal comes from the QObject destructor, when the DataItem part is already gone.
// The object is therefore compared by address and not cast back.
void DataItemHistory::removeFromHistory(QObject *object)
{
    removeWhere([object](const HistoryEntry *entry) { return static_cast<QObject *>(entry->item) == object; });
}

// Asks the root of an entry for its database, so it has to run while that metadata still exists.
// Entries without a root are left in place.
void DataItemHistory::removeDatabase(Database *database)
{
    removeWhere([database](const HistoryEntry *entry) {
        return entry->root && entry->root->database() == database;
    });
}

// ---------------------------------------------------------------- construction

void DatabaseView::registerObjectView(const QString &objectName, ObjectViewMaker maker)
{
    // The map is shared by all views. Registering a name again replaces the earlier maker.
    objectViewMakers().insert(objectName, maker);
}

void DatabaseView::unregisterObjectView(const QString &objectName)
{
    // From here on displayDataItem finds no maker for the name and shows such an object without a
    // view.
    objectViewMakers().remove(objectName);
}

// host stays null when the window does not implement DatabaseViewHost, which is why its uses below
// are guarded. The object view page has to be made before the SQL page, because setTabEnabled(0)
// and the loop over pages 0 and 1 count on their indexes.
DatabaseView::DatabaseView(QMainWindow *window)
    : mainWindow(window), host(dynamic_cast<DatabaseViewHost *>(window))
{
    setObjectName(QStringLiteral("databaseview"));
    setWindowTitle(QStringLiteral("Connection"));
    contextMenu = new QMenu(this);
    auto *bar = new ExtendedTabBar(this);
    setTabBar(bar);
    setTabsClosable(true);
    setMovable(true);
    createObjectViewPage();
    createSqlPage();
    m_history = new DataItemHistory;
    // Connected after both pages and the history exist: viewTabChanged leads to updateActions,
    // which reads m_sqlTabs and m_history.
    connect(this, &QTabWidget::currentChanged, this, &DatabaseView::viewTabChanged);
    // The two fixed pages get no close button. The style decides which side it sits on, so both
    // sides are cleared.
    for (int page = 0; page < 2; ++page) {
        bar->setTabButton(page, QTabBar::LeftSide, nullptr);
        bar->setTabButton(page, QTabBar::RightSide, nullptr);
    }
    connect(this, &QTabWidget::tabCloseRequested, this, &DatabaseView::reportTabCloseRequest);
    if (Configuration *configuration = appConfiguration())
        connect(configuration, &Configuration::configChanged, this, &DatabaseView::configChanged);
    // Called once by hand for the first values of the settings; there are no trees yet, so only
    // the members and the timer are touched.
    configChanged();
    // The position of a text is the id of its action: "New Schema ..." is 0, "Load ..." is 20,
    // "Create Queue" is 22. Inserting a text in the middle would shift the ids of those after it.
    const char *const texts[] = {"New Schema ...", "Drop Schema", "New Table ...", "New User ...", "Drop User",
                                 "Change Password", "Set Schema", "Set Security Class", "Revoke Brenvik access",
                                 "Restore Brenvik access", "New Group ...", "Drop Group", "Clone Group ...",
                                 "Clone User ...", "New Sec Class ...", "Drop Sec Class", "Login Restrictions ...",
                                 "Lock System", "Import ...", "Export ...", "Load ...", "Unload ...", "Create Queue"};
    for (int id = 0; id <= 22; ++id)
        addContextAction(id, QString::fromLatin1(texts[id]));
    // Shares the id map with the tree's entries, so its id has to lie outside 0 to 22, but it
    // reports to the slot for page tabs.
    addTabContextAction(23, QStringLiteral("Make Dockable"));
    installEventFilter(this);
    // The view never sees double clicks on the SQL page's free strip: the
    // SQL tab widget does.
    m_sqlTabs->installEventFilter(this);
}

DatabaseView::~DatabaseView()
{
    qDeleteAll(m_contextActions);
    m_contextActions.clear();
    // Takes the trees down first, through the list of connections. The databases themselves are
    // not deleted here.
    for (Database *database : m_databases)
        delete m_objectTrees.take(database);
    // The connection tabs sit in the dock while there is one.
    if (m_systemsDock && m_connectionTabs->parent() != this)
        m_connectionTabs->setParent(this);
    delete m_systemsDock;
    // Created without a parent, so no widget tree would delete it.
    delete m_history;
}

void DatabaseView::createObjectViewPage()
{
    // Starts as a hidden child of the view. addDatabase moves it into the Systems dock with the
    // first connection, and removeDatabase brings it back after the last.
    m_connectionTabs = new QTabWidget(this);
    m_connectionTabs->hide();
    connect(m_connectionTabs, &QTabWidget::currentChanged, this, &DatabaseView::systemTabChanged);
    m_objectViewStack = new QStackedWidget;
    addTab(m_objectViewStack, QStringLiteral("Object View"));
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar(), &QWidget::customContextMenuRequested, this, &DatabaseView::objectViewContextMenu);
    // There is nothing to show without a connection; addDatabase enables the page.
    setTabEnabled(0, false);
}

void DatabaseView::createSqlPage()
{
    m_sqlTabs = new ExtendedTabWidget;
    m_sqlTabs->setTabsClosable(true);
    m_sqlTabs->setMovable(true);
    m_sqlTabs->setElideMode(Qt::ElideRight);
    addTab(m_sqlTabs, QStringLiteral("SQL View"));
    setCurrentWidget(m_sqlTabs);
    connect(m_sqlTabs, &QTabWidget::tabCloseRequested, this, &DatabaseView::statementsTabCloseRequest);
    connect(m_sqlTabs, &QTabWidget::currentChanged, this, &DatabaseView::sqlTabChanged);
}

// The id is kept as the object name, so that a slot can tell from its sender which entry was
// chosen.
void DatabaseView::addContextAction(int id, const QString &text)
{
    auto *entry = new QAction(text, this);
    entry->setObjectName(QString::number(id));
    connect(entry, &QAction::triggered, this, &DatabaseView::objectTreeActionTriggered);
    m_contextActions.insert(id, entry);
}

void DatabaseView::addTabContextAction(int id, const QString &text)
{
    auto *entry = new QAction(text, this);
    entry->setObjectName(QString::number(id));
    connect(entry, &QAction::triggered, this, &DatabaseView::objectViewTabActionTriggered);
    m_contextActions.insert(id, entry);
}

// Looks among the direct children of the main window only. The context menu entries use some of
// the same numbers as names (4, 6 and 7, for example) but are children of this view, so the two
// sets stay apart.
QAction *DatabaseView::action(int id) const
{
    return mainWindow ? mainWindow->findChild<QAction *>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
}

void DatabaseView::setActionEnabled(int id, bool enabled)
{
    if (QAction *found = action(id))
        found->setEnabled(enabled);
}

// Restoring goes by object name, so a dock should have its name before it comes here. The given
// area is the fallback when restoring is switched off or no saved place is known; without a main
// window the dock comes back unplaced.
QDockWidget *DatabaseView::placeDock(QDockWidget *dock, Qt::DockWidgetArea area)
{
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    if (!mainWindow)
        return dock;
    if (!setting("options/generaloptions/windowstate@restore", false) || !mainWindow->restoreDockWidget(dock))
        mainWindow->addDockWidget(area, dock);
    return dock;
}

// ---------------------------------------------------------------- connections

Database *DatabaseView::currentDatabase() const
{
    if (!m_connectionTabs)
        return nullptr;
    auto *tree = qobject_cast<DataItemTree *>(m_connectionTabs->currentWidget());
    if (!tree)
        return nullptr;
    // The map runs from database to tree, so the way back is a search. A tree that is in the tabs
    // but not yet in the map, as it is for a moment in addDatabase, gives null.
    for (auto it = m_objectTrees.constBegin(); it != m_objectTrees.constEnd(); ++it) {
        if (it.value() == tree)
            return it.key();
    }
    return nullptr;
}

// Builds the tree for a new connection, brings it to the front and hooks it up to the staged
// refresh. Returns the Systems dock, which the first connection creates and later ones share.
QDockWidget *DatabaseView::addDatabase(Database *database)
{
    if (!database)
        return nullptr;
    const bool openTree = setting("options/generaloptions/opentree", true);
    auto *tree = new DataItemTree(database->metadata(), true, openTree);
    connect(tree, &QTreeWidget::itemExpanded, this, &DatabaseView::rootItemExpanded);
    const QString title = database->serverName() + QLatin1Char('/') + database->user();
    if (!m_systemsDock) {
        auto *dock = new QDockWidget(QStringLiteral("Systems"), mainWindow);
        // Named before placeDock, which looks up the saved place by this name.
        dock->setObjectName(QStringLiteral("objectdock"));
        placeDock(dock, Qt::LeftDockWidgetArea);
        dock->setWidget(m_connectionTabs);
        m_connectionTabs->show();
        m_systemsDock = dock;
    }
    tree->addFilter(new ObjectTreeFilter(setting("options/generaloptions/objecttree@grouptablesandviews", false)));
    tree->setExpandsOnDoubleClick(false);
    tree->setHeaderHidden(true);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The first tab added to an empty tab widget becomes current at once and sends currentChanged.
    // The flag makes systemTabChanged ignore that signal while the tree is not registered.
    addingTree = true;
    const int index = m_connectionTabs->addTab(tree, title);
    addingTree = false;
    // For a further connection this sends currentChanged with the flag already down. The tree is
    // still missing from m_objectTrees, so systemTabChanged finds no current database and returns.
    m_connectionTabs->setCurrentIndex(index);
    m_databases.append(database);
    m_objectTrees.insert(database, tree);
    connect(tree, &QTreeView::expanded, this, &DatabaseView::objectTreeExpanded);
    connect(tree, &QTreeView::doubleClicked, this, &DatabaseView::objectTreeDoubleClicked);
    connect(tree, &ExtendedTreeWidget::contextMenuEventFired, this, &DatabaseView::objectTreeContextMenuFired);
    updateActions();
    // The updates of this metadata drive nextStage. Without the connection, armed stages would
    // never advance.
    if (Metadata *root = database->metadata())
        connect(root, &Metadata::objectUpdated, this, &DatabaseView::metadataObjectUpdated);
    if (openTree) {
        refreshMetadata();
        updateTimer();
    }
    setTabEnabled(0, true);
    // The views opened here ask for the current database, so this has to follow the registration
    // of the tree above.
    if (setting("options/generaloptions/open@query", false))
        sqlTriggered();
    if (setting("options/generaloptions/open@script", false) &&
        setting("options/generaloptions/open@scriptonconnect", false))
        sqlScriptTriggered();
    refreshSessionCombos();
    return m_systemsDock;
}

void DatabaseView::removeDatabase(Database *database)
{
    // Taken out of the map before its tab goes. Removing the front tab sends currentChanged, and
    // systemTabChanged must no longer find the leaving database there; it refreshes the neighbour
    // that comes to the front instead.
    if (DataItemTree *tree = m_objectTrees.take(database)) {
        m_connectionTabs->removeTab(m_connectionTabs->indexOf(tree));
        delete tree;
    }
    m_databases.removeAll(database);
    stages.remove(database);
    // Done before the page is cleared, so that no history entry of this connection can be reached
    // from the actions updated next. The page is cleared whichever connection its object came
    // from.
    m_history->removeDatabase(database);
    updateNextPreviousActions();
    clearObjectViewPage();
    if (m_objectTrees.isEmpty() && m_systemsDock) {
        m_connectionTabs->hide();
        // The dock owns the tab widget while it holds it. Taken back first, the tabs outlive the
        // dock and can be used for the next connection.
        m_connectionTabs->setParent(this);
        delete m_systemsDock;
    }
    refreshSessionCombos();
    updateActions();
}

void DatabaseView::refreshSessionCombos()
{
    // The SQL views refill their list of connections where they offer it.
    for (int i = 0; i < m_sqlTabs->count(); ++i) {
        QWidget *page = m_sqlTabs->widget(i);
        // The slot is looked up by its signature at run time, so views that have no such list are
        // passed over instead of causing a failed call.
        if (page->inherits("SQLCommonView") && page->metaObject()->indexOfMethod("fillSessionCombo(bool)") >= 0)
            QMetaObject::invokeMethod(page, "fillSessionCombo", Q_ARG(bool, false));
    }
}

// Includes can nest: the last entry is the script that waits for the innermost include.
void DatabaseView::pushIncludingScript(SQLScriptView *view)
{
    includeStack.append(view);
}

SQLScriptView *DatabaseView::popIncludingScript()
{
    // includingScript() drops closed views from the end first, so the entry removed next is the
    // very view returned.
    SQLScriptView *view = includingScript();
    if (view)
        includeStack.removeLast();
    return view;
}

SQLScriptView *DatabaseView::includingScript() const
{
    // A waiting view closed while its include ran is gone from the stack,
    // not left there as a dangling entry.
    while (!includeStack.isEmpty() && includeStack.last().isNull())
        includeStack.removeLast();
    return includeStack.isEmpty() ? nullptr : includeStack.last().data();
}

// Decides whether a macro is offered on the current connection. The checks run from cheap to dear,
// version bounds before table access, and the answer is remembered on the database under the
// macro's file path until refreshMetadata clears it.
bool DatabaseView::macroAvailable(Macro *macro)
{
    Database *database = currentDatabase();
    if (!database || !macro || !macro->isValid())
        return false;
    // Three states: 0 is not yet known, 1 is allowed, and any other value is a refusal remembered
    // from before.
    const int known = database->macroAllowed(macro->filePath());
    if (known != 0)
        return known == 1;
    int major = 0, minor = 0, increment = 0;
    QString patch;
    macro->requiredServerVersion(&major, &minor, &increment, &patch);
    // The lower bound is inclusive and the upper one below exclusive. With 5.0 required and 6.0 as
    // the version before which it must run, a 5.2 server passes and a 6.0 server does not.
    bool allowed = database->serverVersionAtLeast(major, minor, increment, patch);
    // Without a beforeserverversion element there is no upper bound.
    if (allowed && macro->hasBeforeServerVersion()) {
        macro->beforeServerVersion(&major, &minor, &increment, &patch);
        allowed = !database->serverVersionAtLeast(major, minor, increment, patch);
    }
    if (allowed) {
        QStringList tables;
        macro->requiredTableAccess(&tables);
        for (const QString &table : tables) {
            // A table text that is no plain (schema-qualified) name makes
            // the macro unavailable without anything sent.
            const QString quoted = quotedTableName(table);
            if (quoted.isEmpty() || !database->canSelect(quoted)) {
                macro->debugLog(QStringLiteral("FAIL:"));
                macro->debugLog(quoted.isEmpty()
                                    ? QStringLiteral("requiredtableaccess \"") + table +
                                          QStringLiteral("\" is no table name: the macro is not offered")
                                    : QStringLiteral("no select access to ") + quoted +
                                          QStringLiteral(": the macro is not offered"));
                allowed = false;
                // One table without access settles it, so the rest are not asked about.
                break;
            }
        }
    }
    // Refusals are stored as well, otherwise each opening of a menu would repeat the probes.
    database->setMacroAllowed(macro->filePath(), allowed);
    return allowed;
}

bool DatabaseView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == this || watched == m_sqlTabs)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *source = static_cast<QWidget *>(watched);
        // Null means that the double click hit the bare area of the tab widget and not its tab bar
        // or a page. On the SQL page that opens a new SQL view.
        QWidget *under = source->childAt(mouse->position().toPoint());
        if (watched == m_sqlTabs && !under)
            sqlTriggered();
        // Double clicks on either watched widget end here, also those that opened nothing.
        return true;
    }
    return QTabWidget::eventFilter(watched, event);
}

void DatabaseView::sqlViewNameChanged(SQLView *view)
{
    const int index = m_sqlTabs->indexOf(view);
    if (index >= 0)
        m_sqlTabs->setTabText(index, view->queryName());
    // A view can sit in a dock of its own instead of a tab. indexOf then gave -1 above, and the
    // new name goes into the title of the dock, which is recognised by its object name.
    if (auto *dock = qobject_cast<QDockWidget *>(view->parentWidget());
        dock && dock->objectName() == QLatin1String("sqlviewdoc"))
        dock->setWindowTitle(view->queryName());
}

void DatabaseView::sqlScriptViewNameChanged(SQLScriptView *view)
{
    const int index = m_sqlTabs->indexOf(view);
    if (index >= 0) {
        m_sqlTabs->setTabText(index, view->displayName());
        m_sqlTabs->setTabToolTip(index, view->filePathOrName());
    }
    // The window title carries the name of the front script only, so a rename in a background tab
    // leaves it alone.
    if (currentWidget() == m_sqlTabs && m_sqlTabs->currentWidget() == view)
        updateWindowTitle();
    emit sqlViewChanged();
}

// ---------------------------------------------------------------- refresh

void DatabaseView::configChanged()
{
    // Keeps the two values that updateTimer reads, then puts a new filter into every open tree and
    // restarts the timer with the new period.
    metadataUpdates = setting("options/generaloptions/metadataupdate@updates", false);
    metadataPeriod = intSetting("options/generaloptions/metadataupdate@period", 0);
    const bool grouped = setting("options/generaloptions/objecttree@grouptablesandviews", false);
    for (DataItemTree *tree : std::as_const(m_objectTrees)) {
        tree->lock();
        tree->clearFilters();
        tree->addFilter(new ObjectTreeFilter(grouped));
        // The schema branches are built again, through the new filter, when
        // they are next expanded.
        const QList<QTreeWidgetItem *> found = tree->findItems(QStringLiteral("Schemas"),
                                                               Qt::MatchExactly | Qt::MatchRecursive);
        for (QTreeWidgetItem *each : found) {
            // Other rows can carry the text "Schemas" too; one that is not a data item row has no
            // expanded-once state and is passed over.
            auto *schemas = dynamic_cast<DataItemTreeItem *>(each);
            if (!schemas)
                continue;
            schemas->setExpandedOnce(false);
            for (int i = 0; i < schemas->childCount(); ++i) {
                if (auto *schema = dynamic_cast<DataItemTreeItem *>(schemas->child(i)))
                    schema->setExpandedOnce(false);
            }
        }
        tree->unlock();
    }
    updateTimer();
}

void DatabaseView::updateTimer()
{
    // Brings the timer in line with the settings. It is created at first need and kept afterwards,
    // so its signal is connected once, and a call while it runs starts a full period anew.
    if (metadataUpdates) {
        if (!m_metadataTimer) {
            m_metadataTimer = new QTimer(this);
            connect(m_metadataTimer, &QTimer::timeout, this, &DatabaseView::objectTreeTimedUpdate);
        }
        m_metadataTimer->stop();
        // A period under a second (0 included) runs every second: the
        // server is not asked faster than that.
        m_metadataTimer->start(qMax(1, metadataPeriod) * 1000);
    } else if (m_metadataTimer) {
        m_metadataTimer->stop();
    }
}

// Marks all loads as due and starts none of them; nextStage works the marks off one update at a
// time. With hoover set, the contents of the schemas are loaded too, not just the lists.
void DatabaseView::armStages(Database *database, bool hoover)
{
    Stages &state = stages[database];
    // A refresh armed again before its last stage holds its one count still.
    if (!state.counted) {
        // The hoover count is raised once per armed refresh, and nextStage lowers it in the last
        // stage. The counted flag ties the two together, so arming twice does not raise it twice.
        if (Metadata *root = database->metadata()) {
            root->adjustHooverCount(true);
            state.counted = true;
        }
    }
    for (bool &pending : state.pendingLoads)
        pending = true;
    state.hooverSchemas = hoover;
    // Makes nextStage let one more update pass before it runs the closing stage.
    state.settleStep = true;
}

// Arms the stages and makes macroAvailable ask the server again. It requests no load itself; the
// stages move with the next objectUpdated signal.
void DatabaseView::refreshMetadata()
{
    Database *database = currentDatabase();
    if (!database)
        return;
    armStages(database, setting("options/generaloptions/metadatahoover@schemas", true));
    database->clearMacroCache();
}

void DatabaseView::refreshObjectTree()
{
    refreshMetadata();
    Database *database = currentDatabase();
    Metadata *root = database ? database->metadata() : nullptr;
    // This request sets the armed stages going: the update it leads to reaches
    // metadataObjectUpdated, which calls nextStage.
    if (root && root->schemas())
        root->schemas()->update();
}

void DatabaseView::systemTabChanged(int)
{
    // Set while addDatabase inserts its first tab, before the tree can be mapped to a database.
    if (addingTree)
        return;
    Database *database = currentDatabase();
    if (!database)
        return;
    if (host)
        host->showConnectionInfo(database);
    Metadata *root = database->metadata();
    // Switching connections reloads the lists but not the contents of the schemas, hence no hoover
    // here.
    armStages(database, false);
    if (root && root->schemas())
        root->schemas()->update();
    if (host)
        host->updateMainActions();
}

// The signal comes for any row that is opened. Only the root row of the current connection, whose
// data item is the metadata itself, starts a refresh.
void DatabaseView::rootItemExpanded(QTreeWidgetItem *item)
{
    auto *entry = dynamic_cast<DataItemTreeItem *>(item);
    Database *database = currentDatabase();
    if (!entry || !database || !entry->dataItem() || entry->dataItem() != database->metadata())
        return;
    refreshObjectTree();
    updateTimer();
}

void DatabaseView::metadataObjectUpdated(DataItem *item)
{
    // The sender tells which connection the update belongs to, so a connection in the background
    // advances its own stages and not those of the tab in front.
    auto *root = qobject_cast<Metadata *>(sender());
    Database *database = root ? root->database() : currentDatabase();
    // A database that has left the map is ignored; otherwise the lookup below would create a new
    // set of stages for it.
    if (!database || !m_objectTrees.contains(database) || !item)
        return;
    Stages &state = stages[database];
    const QString name = item->objectName();
    MainViewInterface *view = host ? host->frontMainView() : nullptr;
    // These lists supply names of schemas, tables and views, so the front view is highlighted
    // again once they change.
    if (name == QLatin1String("schemas") || name == QLatin1String("tables") || name == QLatin1String("views")) {
        if (view)
            view->rehighlight();
    }
    // An answer that arrives for any reason settles the load of the same kind. "queues", for
    // example, clears flag 5, and nextStage will not ask for the queues a second time.
    for (int load = 0; load < LoadCount; ++load) {
        if (name == QLatin1String(loadNames[load]))
            state.pendingLoads[load] = false;
    }
    nextStage(database);
}

// One step of the staged refresh, called after each metadata update. It starts the next load that
// is due and returns, and the answer to that load brings the next call. The order is schemas,
// users and groups, domains, the smaller lists, the contents of the schemas, a pause of one
// update, and last the privileges.
void DatabaseView::nextStage(Database *database)
{
    Metadata *root = database->metadata();
    if (!root)
        return;
    Stages &state = stages[database];
    bool *pending = state.pendingLoads;
    if (pending[Schemas] && root->schemas()) {
        pending[Schemas] = false;
        root->schemas()->update();
        return;
    }
    // One load serves users and groups where the users item exists. Without it only the groups can
    // be had, through the combined item; with neither, the flags stay set and the step goes on to
    // the next kind.
    if (pending[Users] || pending[Groups]) {
        if (root->users()) {
            pending[Users] = pending[Groups] = false;
            root->users()->loadUsers();
            return;
        }
        if (pending[Groups] && root->usersAndGroups()) {
            pending[Groups] = false;
            root->usersAndGroups()->update();
            return;
        }
    }
    // Does not return: the domains are requested together with the next list of the chain below.
    // The flag is cleared even where there is no domains item, so this is not tried again.
    if (pending[Domains]) {
        if (root->domains())
            root->domains()->update();
        pending[Domains] = false;
    }
    // At most one branch runs per call. A kind whose item does not exist is passed over with its
    // flag still set, and the chain moves on.
    if (pending[Queues] && root->queues()) {
        pending[Queues] = false;
        root->queues()->requestUpdate();
    } else if (pending[Plugins] && root->plugins()) {
        pending[Plugins] = false;
        root->plugins()->update();
    } else if (pending[Connectors] && root->connectors()) {
        pending[Connectors] = false;
        root->connectors()->update();
    } else if (pending[ScriptEnvs] && root->scriptEnvs()) {
        pending[ScriptEnvs] = false;
        root->scriptEnvs()->update();
    } else if (pending[Sessions] && root->sessions()) {
        pending[Sessions] = false;
        root->sessions()->update();
    } else if (pending[SecClasses]) {
        pending[SecClasses] = false;
        root->secClasses(true);
    } else if (state.hooverSchemas && root->schemas()) {
        // Cleared before the loads start, because the updates they cause come back into this
        // method.
        state.hooverSchemas = false;
        root->schemas()->loadObjects();
        root->schemas()->loadExtScripts();
        root->schemas()->loadFragmentingPredicates();
    } else if (state.settleStep) {
        // Does nothing but wait: the closing stage below runs with the next update.
        state.settleStep = false;
    } else {
        // The privileges wait until the domains have arrived. If the list is still empty, the flag
        // stays set and a later update tries again.
        if (pending[Privileges] && root->domains() && root->domains()->childCount() > 0) {
            root->privileges()->update();
            pending[Privileges] = false;
        }
        // Given back once: the updates that come after the last stage are
        // other loads', and the count they hold is theirs.
        if (state.counted) {
            state.counted = false;
            root->adjustHooverCount(false);
        }
    }
}

void DatabaseView::objectTreeTimedUpdate()
{
    Database *database = currentDatabase();
    if (!database || !database->executor())
        return;
    // Skipped, not queued, while the shared connection is busy.
    if (database->executor()->statementHandle() != SQL_NULL_HSTMT)
        return;
    // Stopped for the time of the update and started again after it, so the period counts from the
    // end of the requests.
    m_metadataTimer->stop();
    objectTreeUpdate();
    updateTimer();
}

// Refreshes what the user can see and nothing else: first the expanded branches of the tree and
// the visible object views are noted, then the matching items are updated.
void DatabaseView::objectTreeUpdate()
{
    Database *database = currentDatabase();
    DataItemTree *tree = database ? m_objectTrees.value(database) : nullptr;
    Metadata *root = database ? database->metadata() : nullptr;
    if (!tree || !root)
        return;
    bool sessions = false, queues = false, secClasses = false, schemas = false;
    QList<DataItemTreeItem *> schemaItems, tablesFolders, viewsFolders;
    const bool grouped = setting("options/generaloptions/objecttree@grouptablesandviews", false);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (!top->isExpanded())
            continue;
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem *child = top->child(j);
            if (!child->isExpanded())
                continue;
            // Branches are told apart by the text they show, so a change of such a label has to be
            // made here too.
            const QString text = child->text(0);
            if (text == QLatin1String("Sessions"))
                sessions = true;
            else if (text == QLatin1String("Queues"))
                queues = true;
            else if (text == QLatin1String("Security Classes"))
                secClasses = true;
            else if (text == QLatin1String("Schemas")) {
                schemas = true;
                for (int k = 0; k < child->childCount(); ++k) {
                    auto *schema = dynamic_cast<DataItemTreeItem *>(child->child(k));
                    if (!schema || !schema->isExpanded())
                        continue;
                    // In the grouped layout the objects hang directly below the schema, so the
                    // schema itself is updated. In the other layout there are folders, and just
                    // the open Tables and Views folders are.
                    if (grouped) {
                        if (qobject_cast<Schema *>(schema->dataItem()))
                            schemaItems.append(schema);
                        continue;
                    }
                    for (int m = 0; m < schema->childCount(); ++m) {
                        auto *folder = dynamic_cast<DataItemTreeItem *>(schema->child(m));
                        if (!folder || !folder->isExpanded())
                            continue;
                        if (folder->text(0) == QLatin1String("Tables"))
                            tablesFolders.append(folder);
                        else if (folder->text(0) == QLatin1String("Views"))
                            viewsFolders.append(folder);
                    }
                }
            }
        }
    }
    // Adds the needs of a view on screen to those of the tree. The session and queue views are
    // known by class name and the refresh slot is looked up at run time, so this code needs none
    // of their headers.
    auto visibleView = [&](QWidget *shown) {
        if (!shown)
            return;
        if (shown->inherits("SessionObjectView") || shown->inherits("SessionsObjectView"))
            sessions = true;
        if (shown->inherits("QueueObjectView"))
            queues = true;
        if (shown->metaObject()->indexOfMethod("refresh()") >= 0)
            QMetaObject::invokeMethod(shown, "refresh");
    };
    // isVisible() is false for a page behind another tab, which is then left as it is.
    if (m_objectViewStack->isVisible())
        visibleView(m_objectViewStack->currentWidget());
    if (m_objectViewTabs && m_objectViewTabs->isVisible())
        visibleView(m_objectViewTabs->currentWidget());
    if (schemas && root->schemas())
        root->schemas()->update();
    for (DataItemTreeItem *each : schemaItems) {
        if (auto *schema = qobject_cast<Schema *>(each->dataItem()))
            schema->update();
    }
    for (DataItemTreeItem *each : tablesFolders) {
        if (auto *tables = qobject_cast<Tables *>(each->dataItem()))
            tables->update();
    }
    for (DataItemTreeItem *each : viewsFolders) {
        if (auto *views = qobject_cast<Views *>(each->dataItem()))
            views->update();
    }
    if (sessions && root->sessions())
        root->sessions()->update();
    if (queues && root->queues())
        root->queues()->requestUpdate();
    if (secClasses)
        root->secClasses(true);
}

// ---------------------------------------------------------------- object views

void DatabaseView::clearObjectViewPage()
{
    QWidget *shown = m_objectViewStack->currentWidget();
    auto *tabs = qobject_cast<QTabWidget *>(shown);
    // Keeps the inner tab in the history before the page is destroyed, so that coming back reopens
    // it there.
    if (tabs && m_displayedItem)
        m_history->setTabIndex(m_displayedItem, tabs->currentIndex());
    while (m_objectViewStack->count() > 0) {
        QWidget *page = m_objectViewStack->widget(0);
        // Taking a page off the stack does not delete it, hence the delete that follows.
        m_objectViewStack->removeWidget(page);
        delete page;
    }
    m_displayedItem = nullptr;
}

// Replaces the object page with a view of the given item, notes it in the history if asked to, and
// adds the reports and docks of the macros that apply. A null object just clears the page. Steps
// through the history pass addToHistory as false, since adding an entry would cut off those ahead.
void DatabaseView::displayDataItem(DataItem *object, Metadata *root, DataItemTree *tree, int tab, bool addToHistory,
                                   bool redisplayed)
{
    // Whatever is shown now ends the wait for a table that was to be shown again, see
    // displayDataItemRemoved.
    disconnect(m_redisplayWatch);
    // Has to come before clearObjectViewPage, which forgets the displayed item and with it the
    // parents to disconnect from.
    if (m_displayedItem) {
        for (int i = 0; i < m_displayedItem->parentCount(); ++i)
            disconnect(m_displayedItem->parent(i), &DataItem::childRemoved, this,
                       &DatabaseView::displayDataItemRemoved);
    }
    clearObjectViewPage();
    if (!object)
        return;
    setCurrentWidget(m_objectViewStack);
    // Anything derived from Table uses the "table" maker, whatever its object name. Other items
    // are looked up by that name.
    const QString kind = qobject_cast<Table *>(object) ? QStringLiteral("table") : object->objectName();
    ObjectViewMaker maker = objectViewMakers().value(kind, nullptr);
    QWidget *view = maker ? maker(object, root, tree, this, redisplayed) : nullptr;
    if (view) {
        m_objectViewStack->addWidget(view);
        m_objectViewStack->setCurrentWidget(view);
        m_displayedItem = object;
        // The type, text and schema are copied because displayDataItemRemoved needs them to find
        // the table again once the item itself is gone.
        m_displayedIsTable = qobject_cast<Table *>(object) != nullptr;
        m_displayedText = object->text();
        auto *table = dynamic_cast<TableOrViewOrScript *>(object);
        m_displayedSchema = table ? table->schemaId() : -1;
        if (addToHistory) {
            m_history->add(object, root, tree);
            updateNextPreviousActions();
        }
        if (auto *tabs = qobject_cast<QTabWidget *>(view); tabs && tab != 0)
            tabs->setCurrentIndex(tab);
        // An item can hang below several parents, and its removal from any of them has to be
        // heard.
        for (int i = 0; i < object->parentCount(); ++i)
            connect(object->parent(i), &DataItem::childRemoved, this, &DatabaseView::displayDataItemRemoved,
                    Qt::UniqueConnection);
    }
    MacroManager *manager = host ? host->macroManager() : nullptr;
    if (!manager)
        return;
    const QList<DataItem *> selection{object};
    for (Macro *macro : manager->objectActionMacros(selection)) {
        if (!macroAvailable(macro))
            continue;
        if (macro->isDockable()) {
            auto *dock = new MacroDockableView(macro, selection, currentDatabase());
            dock->setParent(mainWindow);
            placeDock(dock, Qt::LeftDockWidgetArea);
        } else if (macro->hasReport()) {
            auto *report = new MacroReportView(macro, selection, currentDatabase());
            auto *holder = qobject_cast<QTabWidget *>(m_objectViewStack->currentWidget());
            // The first report of a view without tabs gets a new tab widget, which becomes the
            // current page. Further reports find it here and join it as tabs.
            if (!holder) {
                holder = new QTabWidget;
                m_objectViewStack->addWidget(holder);
                m_objectViewStack->setCurrentWidget(holder);
            }
            holder->addTab(report, macro->actionText());
        }
    }
}

// Finds a loaded table or view by name. In "S.T" the schema is matched by name and schemaId is
// ignored; a plain "T" is sought in the schema with that id. A name with more than one dot gives
// null.
DataItem *DatabaseView::findTableOrView(const QString &name, int schemaId)
{
    Database *database = currentDatabase();
    Metadata *root = database ? database->metadata() : nullptr;
    class Schemas *schemas = root ? root->schemas() : nullptr;
    if (!schemas)
        return nullptr;
    QString schemaName;
    QString objectName = name;
    const bool qualified = name.contains(QLatin1Char('.'));
    if (qualified) {
        const QStringList parts = name.split(QLatin1Char('.'));
        if (parts.size() != 2)
            return nullptr;
        schemaName = parts.at(0);
        objectName = parts.at(1);
    }
    // The last match wins: a view over a table of the same name.
    DataItem *found = nullptr;
    for (DataItem *child : schemas->childList()) {
        auto *schema = qobject_cast<Schema *>(child);
        if (!schema)
            continue;
        if (qualified ? schema->name() != schemaName : schema->id() != schemaId)
            continue;
        // Tables come before views, which is the order the rule of the last match depends on.
        for (DataItem *folder : {schema->tables(), schema->views()}) {
            if (!folder)
                continue;
            for (DataItem *object : folder->childList()) {
                if (object->name() == objectName)
                    found = object;
            }
        }
    }
    return found;
}

// When nothing is found the page stays as it is. The item is shown without a tree and gets a
// history entry.
void DatabaseView::displayTableOrView(const QString &name, int schemaId, int tabIndex, bool redisplayed)
{
    DataItem *found = findTableOrView(name, schemaId);
    Database *database = currentDatabase();
    if (found && database)
        displayDataItem(found, database->metadata(), nullptr, tabIndex, true, redisplayed);
}

void DatabaseView::displayTableOrView(const QString &name, int schemaId, int tabIndex)
{
    displayTableOrView(name, schemaId, tabIndex, false);
}

void DatabaseView::displayTableOrView(const QString &name, int schemaId)
{
    displayTableOrView(name, schemaId, 0, false);
}

void DatabaseView::displayDataItemRemoved(DataItem *folder, int, DataItem *child, int)
{
    // An item that still has a parent was taken out of one folder and lives on in another, so its
    // view stays.
    if (!m_displayedItem || child != m_displayedItem || child->parentCount() > 0)
        return;
    const bool table = m_displayedIsTable;
    const QString text = m_displayedText;
    const int schema = m_displayedSchema;
    displayDataItem(nullptr, nullptr, nullptr, 0, false, false);
    // A table whose folder was read again is shown from its new item. The
    // new item may arrive well after the old one went (a refresh hands its
    // rows over in several events, later still on a busy machine), so the
    // folder is watched until it comes or something else is shown.
    if (table) {
        // The copies in the closure outlast this call. It does nothing once the view is gone or
        // something else is displayed, so repeated calls are harmless.
        QPointer<DatabaseView> self(this);
        auto again = [self, text, schema] {
            if (self && !self->m_displayedItem)
                self->displayTableOrView(text, schema, 0, false);
        };
        // Three chances in turn: at once, in the next round of the event loop, and with each child
        // the folder receives. Success ends the watch, because displayDataItem disconnects it.
        again();
        if (m_displayedItem)
            return;
        QTimer::singleShot(0, this, again);
        if (folder)
            m_redisplayWatch = connect(folder, &DataItem::childAppended, this, again);
    }
}

void DatabaseView::objectViewContextMenu(const QPoint &point)
{
    const int tab = tabBar()->tabAt(point);
    QAction *dockable = m_contextActions.value(23);
    QWidget *shown = m_objectViewStack->currentWidget();
    // The tabs can be moved, so the page is recognised by its title and not by an index.
    if (shown && tabText(tab) == QLatin1String("Object View")) {
        if (!m_displayedItem)
            return;
        // The action is shared, so the tab clicked goes along as its data for
        // objectViewTabActionTriggered to read.
        dockable->setData(tab);
        QMenu::exec({dockable}, tabBar()->mapToGlobal(point), nullptr, this);
        return;
    }
    if (dynamic_cast<MacroReportView *>(widget(tab))) {
        dockable->setData(tab);
        QMenu::exec({dockable}, tabBar()->mapToGlobal(point), nullptr, this);
    }
}

void DatabaseView::makeDockable(int tab)
{
    // The report tab that was right-clicked when it was one, else the
    // object view on the page.
    if (auto *report = dynamic_cast<MacroReportView *>(widget(tab))) {
        // removeTab leaves the widget alive, and the new dock takes the report over.
        removeTab(tab);
        auto *dock = new MacroDockableView(report);
        dock->setParent(mainWindow);
        placeDock(dock, Qt::LeftDockWidgetArea);
        dock->setVisible(true);
        return;
    }
    QWidget *shown = m_objectViewStack->currentWidget();
    DataItem *object = m_displayedItem.data();
    if (!shown || !object)
        return;
    // The view shown leaves the stack first, so the loop that deletes the remaining pages does not
    // reach it.
    m_objectViewStack->removeWidget(shown);
    while (m_objectViewStack->count() > 0) {
        QWidget *rest = m_objectViewStack->widget(0);
        m_objectViewStack->removeWidget(rest);
        delete rest;
    }
    // The docked view no longer counts as the page's object. The pages are already gone, so there
    // is no inner tab to record.
    m_displayedItem = nullptr;
    auto *table = dynamic_cast<TableOrViewOrScript *>(object);
    QString title = table && !table->qualifiedName().isEmpty() ? table->qualifiedName() : object->text();
    // With several servers allowed, equal names can come from different connections, so the server
    // is added to the title while its connection is open.
    if (setting("options/generaloptions/allowmanyservers", false)) {
        auto *withRoot = dynamic_cast<DataItemWithMetadata *>(object);
        Database *database = withRoot && withRoot->metadata() ? withRoot->metadata()->database() : nullptr;
        if (database && m_databases.contains(database))
            title += QStringLiteral(" on ") + database->serverName();
    }
    // One dock collects the views made dockable; it is built for the first of them.
    if (!m_objectViewsDock) {
        auto *dock = new QDockWidget(QStringLiteral("Object Views"), mainWindow);
        dock->setObjectName(QStringLiteral("objectviewsdock"));
        m_objectViewTabs = new QTabWidget;
        m_objectViewTabs->setTabsClosable(true);
        connect(m_objectViewTabs, &QTabWidget::tabCloseRequested, this, &DatabaseView::objectViewTabCloseRequest);
        dock->setWidget(m_objectViewTabs);
        placeDock(dock, Qt::BottomDockWidgetArea);
        m_objectViewsDock = dock;
    }
    m_objectViewsDock->setVisible(true);
    m_objectViewTabs->setCurrentIndex(m_objectViewTabs->addTab(shown, title));
}

void DatabaseView::objectViewTabCloseRequest(int tab)
{
    if (!m_objectViewTabs)
        return;
    QWidget *page = m_objectViewTabs->widget(tab);
    m_objectViewTabs->removeTab(tab);
    delete page;
    // The empty dock is hidden and not deleted, and makeDockable shows it again.
    if (m_objectViewTabs->count() == 0 && m_objectViewsDock)
        m_objectViewsDock->hide();
}

void DatabaseView::updateNextPreviousActions()
{
    // The ids are those performAction handles: 34 first, 35 previous, 36 next, 37 last.
    setActionEnabled(34, m_history->hasPrevious());
    setActionEnabled(35, m_history->hasPrevious());
    setActionEnabled(36, m_history->hasNext());
    setActionEnabled(37, m_history->hasNext());
}

// Shows the table of the current row, without a history entry and without watching its parents.
// The model has to keep a QObject in the internal pointer, since the cast to one is unchecked and
// only the step to Table is tested.
void DatabaseView::metadataViewCurrentChanged(const QModelIndex &current, const QModelIndex &)
{
    clearObjectViewPage();
    auto *table = qobject_cast<Table *>(static_cast<QObject *>(current.internalPointer()));
    ObjectViewMaker maker = objectViewMakers().value(QStringLiteral("table"), nullptr);
    if (!table || !maker)
        return;
    Database *database = currentDatabase();
    if (QWidget *view = maker(table, database ? database->metadata() : nullptr, nullptr, this, false)) {
        m_objectViewStack->addWidget(view);
        m_displayedItem = table;
    }
}

DataItemTree *DatabaseView::treeOf(QObject *from) const
{
    return qobject_cast<DataItemTree *>(from);
}

void DatabaseView::objectTreeDoubleClicked()
{
    // The tree that sent the signal decides on the database, not the connection tab in front.
    DataItemTree *tree = treeOf(sender());
    if (!tree)
        return;
    DataItem *object = tree->dataItemFor(tree->currentIndex());
    Database *database = nullptr;
    for (auto it = m_objectTrees.constBegin(); it != m_objectTrees.constEnd(); ++it) {
        if (it.value() == tree)
            database = it.key();
    }
    if (object && database)
        displayDataItem(object, database->metadata(), tree, 0, true, false);
}

void DatabaseView::objectTreeContextMenuFired(QContextMenuEvent *event, QTreeWidget *, QModelIndex *)
{
    DataItemTree *tree = treeOf(sender());
    auto *root = tree ? dynamic_cast<Metadata *>(tree->rootItem()) : nullptr;
    if (!root || !event)
        return;
    contextMenu->clear();
    const QList<DataItem *> selection = tree->selectedDataItems();
    bool shown = false;
    bool lastWasAction = false;
    QList<QAction *> entries;
    for (ObjectAction *action : root->objectActions(selection))
        entries.append(action);
    const QList<QAction *> admin =
        selection.size() == 1 ? contextActionsForObject(selection.first()) : contextActionsForObjects(selection);
    if (!entries.isEmpty() && !admin.isEmpty())
        entries.append(nullptr);
    // A null entry in the list stands for a separator. One is put in only between two groups that
    // both have entries, so the menu does not begin or end with a line.
    entries += admin;
    for (QAction *action : entries) {
        if (action)
            contextMenu->addAction(action);
        else
            contextMenu->addSeparator();
        shown = true;
        lastWasAction = action != nullptr;
    }
    MacroManager *manager = host ? host->macroManager() : nullptr;
    if (!selection.isEmpty() && manager) {
        for (Macro *macro : manager->objectActionMacros(selection)) {
            // For a single object the macros with a report are left out; displayDataItem shows
            // those reports with the object itself.
            if (!macroAvailable(macro) || (macro->hasReport() && selection.size() == 1))
                continue;
            // Separates the macros from the entries before them once, ahead of the first macro
            // that is really added.
            if (lastWasAction) {
                contextMenu->addSeparator();
                lastWasAction = false;
            }
            MacroAction *action = macro->action();
            action->setSelection(selection);
            // Sends the chosen macro to macroActionTriggered of this view, together with the
            // selection set above.
            action->setListener(this);
            contextMenu->addAction(action);
            shown = true;
        }
    }
    if (shown)
        contextMenu->exec(event->globalPos());
}

void DatabaseView::objectViewTabActionTriggered()
{
    if (auto *entry = qobject_cast<QAction *>(sender()))
        makeDockable(entry->data().toInt());
}

// ---------------------------------------------------------------- actions

void DatabaseView::updateActions()
{
    // Sets the main window's actions from the page in front and the connection. The defaults are
    // set first, and a front SQL view may then correct them.
    updateNextPreviousActions();
    bool find = false;
    bool save = false;
    bool sqlPage = false;
    if (currentWidget() == m_sqlTabs) {
        QWidget *page = m_sqlTabs->currentWidget();
        Database *database = currentDatabase();
        if (!page) {
            sqlPage = true;
        } else if (auto *common = qobject_cast<SQLCommonView *>(page)) {
            sqlPage = true;
            const bool script = qobject_cast<SQLScriptView *>(page) != nullptr;
            find = common->supportsFind();
            save = script;
            setActionEnabled(11, database != nullptr);
            // These need a script view as well as a connection, whereas 11 is content with a
            // connection.
            for (int id : {12, 13, 15, 16})
                setActionEnabled(id, script && database);
            for (int id : {17, 18})
                setActionEnabled(id, false);
            for (int id : {52, 53, 54})
                setActionEnabled(id, true);
        }
    }
    if (!sqlPage) {
        for (int id : {11, 15, 16, 17, 18, 12, 13, 52, 53, 54})
            setActionEnabled(id, false);
    }
    setActionEnabled(26, save);
    setActionEnabled(3, find);
    const bool connected = currentDatabase() != nullptr;
    // The refresh by hand is off while the timer does the refreshing.
    setActionEnabled(7, connected && !setting("options/generaloptions/metadataupdate@updates", false));
    setActionEnabled(6, connected);
    setActionEnabled(4, true);
    setActionEnabled(25, true);
    // The SQL view in front knows its own states (running, history
    // neighbours, bookmarks): it has the last word on its actions.
    if (currentWidget() == m_sqlTabs) {
        if (auto *common = qobject_cast<SQLCommonView *>(m_sqlTabs->currentWidget()))
            common->updateActions();
    }
}

// Handles the ids that work on any page first. The rest goes to the SQL view in front or, on the
// object page, to the history, so the same id can mean different things on different pages.
void DatabaseView::performAction(int id)
{
    switch (id) {
    case 4:
        // The connected user's own password.
        changePassword(currentDatabase(), nullptr);
        return;
    case 6:
    case 7:
        if (currentDatabase())
            refreshObjectTree();
        return;
    case 9:
        sqlTriggered();
        return;
    case 10:
        sqlScriptTriggered();
        return;
    case 25:
        openScript();
        return;
    default:
        break;
    }
    if (currentWidget() == m_sqlTabs) {
        if (auto *view = qobject_cast<SQLCommonView *>(m_sqlTabs->currentWidget()))
            view->performAction(id);
        // Returns even when no SQL view is open, so the history is not moved from the SQL page.
        return;
    }
    if (currentWidget() != m_objectViewStack)
        return;
    HistoryEntry *entry = nullptr;
    switch (id) {
    case 34:
        entry = m_history->first();
        break;
    case 35:
        entry = m_history->previous();
        break;
    case 36:
        entry = m_history->next();
        break;
    case 37:
        entry = m_history->last();
        break;
    default:
        break;
    }
    // Null means there was nowhere to go. The history has already moved its position, so the item
    // is shown without being added again.
    if (entry)
        displayDataItem(entry->item, entry->root, entry->tree, entry->tab, false, false);
    updateNextPreviousActions();
}

void DatabaseView::viewTabChanged(int)
{
    if (host)
        host->updateMainActions();
    else
        updateActions();
    updateWindowTitle();
}

void DatabaseView::sqlTabChanged(int)
{
    if (host)
        host->updateMainActions();
    else
        updateActions();
    updateWindowTitle();
    emit sqlViewChanged();
}

void DatabaseView::updateWindowTitle()
{
    if (!host || !mainWindow)
        return;
    // Starts from the base title each time, so the names of earlier scripts do not pile up.
    QString title = host->baseTitle();
    if (currentWidget() == m_sqlTabs) {
        if (auto *script = qobject_cast<SQLScriptView *>(m_sqlTabs->currentWidget()))
            title += QStringLiteral(" - ") + script->displayName();
    }
    mainWindow->setWindowTitle(title);
}

void DatabaseView::openScript()
{
    Configuration *configuration = appConfiguration();
    const QString folder = configuration ? configuration->getString("recentfiles/lastdirectory", QString()) : QString();
    QString filters = QStringLiteral("SQL / Script Files (*.sql *.scr);;All files (*)");
    if (setting("options/sqloptions/scripting/tamscript", false)) {
        if (setting("options/sqloptions/scripting/tamscript@default", false))
            filters = QStringLiteral("Brenvik Script Files (*.tam *.lua);;SQL / Script Files (*.sql *.scr);;All files (*)");
        else
            filters = QStringLiteral("SQL / Script Files (*.sql *.scr);;Brenvik Script Files (*.tam *.lua);;All files (*)");
    }
    // The filter listed first is also the one preselected, so swapping the order above is enough
    // to change the default.
    QString selected = filters.section(QStringLiteral(";;"), 0, 0);
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Script"), folder, filters, &selected);
    if (!path.isEmpty())
        openFile(path);
}

void DatabaseView::openFile(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        QMessageBox::warning(this, QStringLiteral("Unable to open file."),
                             QStringLiteral("File ") + path + QStringLiteral(" does not exist."), QMessageBox::Ok);
        return;
    }
    // The view opens the file itself, so its tab exists before the outcome is known and is deleted
    // again on failure. The folder is remembered only after a success.
    SQLScriptView *view = addSqlScriptView(nullptr);
    if (!view->openFile(path)) {
        // A file that is there but cannot be read gets no empty view; the
        // view has said why.
        delete view;
        return;
    }
    if (Configuration *configuration = appConfiguration())
        configuration->setString("recentfiles/lastdirectory", QFileInfo(path).absolutePath());
}

void DatabaseView::sqlTriggered()
{
    Database *database = currentDatabase();
    if (!database)
        return;
    SQLStatement *statement = database->newStatement();
    auto *view = new SQLView(database, statement);
    connect(statement, &SQLStatement::resultsAltered, view, &SQLView::updateResultsTable);
    m_sqlTabs->setCurrentIndex(m_sqlTabs->addTab(view, view->queryName()));
    setCurrentWidget(m_sqlTabs);
    connect(view, &SQLView::nameChanged, this, &DatabaseView::sqlViewNameChanged);
}

void DatabaseView::sqlScriptTriggered()
{
    addSqlScriptView(nullptr);
}

SQLScriptView *DatabaseView::addSqlScriptView(DataItem *historyItem)
{
    auto *view = new SQLScriptView(historyItem);
    m_sqlTabs->setCurrentIndex(m_sqlTabs->addTab(view, view->name()));
    setCurrentWidget(m_sqlTabs);
    connect(view, &SQLScriptView::nameChanged, this, &DatabaseView::sqlScriptViewNameChanged);
    // A script view follows the connection in front when that changes, while an SQL view is given
    // its database for good when it is created.
    connect(m_connectionTabs, &QTabWidget::currentChanged, view, &SQLScriptView::dbChanged);
    return view;
}

void DatabaseView::statementsTabCloseRequest(int index)
{
    QWidget *page = m_sqlTabs->widget(index);
    if (!page)
        return;
    // Compares the exact class name, so a class derived from SQLView would not be closed by this
    // branch.
    if (QLatin1String(page->metaObject()->className()) == QLatin1String("SQLView")) {
        m_sqlTabs->removeTab(index);
        delete page;
        return;
    }
    auto *script = qobject_cast<SQLScriptView *>(page);
    if (!script)
        return;
    // Cancel or closing the box keeps the tab open, and so does a save that fails. Only No gives
    // the changes up.
    if (script->isModified()) {
        const auto answer = QMessageBox::question(
            mainWindow ? static_cast<QWidget *>(mainWindow) : this, QStringLiteral("Save Changes"),
            QStringLiteral("'") + script->documentName() +
                QStringLiteral("' has unsaved changes.\nDo you want to save the changes?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        if (answer == QMessageBox::Yes && !script->save())
            return;
    }
    // The index is looked up again because the question box ran an event loop, in which the tabs
    // may have been moved or closed.
    m_sqlTabs->removeTab(m_sqlTabs->indexOf(script));
    // A view whose statement still runs goes once the worker is done.
    script->closeView();
}

void DatabaseView::reportTabCloseRequest(int index)
{
    QWidget *page = widget(index);
    // The two fixed pages are not to be closed; this slot is for the macro reports beside them.
    if (!page || page == m_sqlTabs || page == m_objectViewStack)
        return;
    removeTab(index);
    delete page;
}

void DatabaseView::macroActionTriggered(MacroAction *action)
{
    Database *database = currentDatabase();
    Macro *macro = action ? action->macro() : nullptr;
    if (!database || !macro)
        return;
    if (macro->hasScript()) {
        QString script;
        {
            // Built just to work out the script's text for the selection. The block ends its life
            // before anything is run.
            MacroReportView scratch(macro, action->selection(), database, MacroReportView::ScriptOnly);
            script = scratch.scriptText();
        }
        MacroHost *macros = macroHost();
        if (!script.trimmed().isEmpty() && macros) {
            // The script runs on the script session of the connection the
            // macro was chosen for.
            int id = database->scriptSessionId();
            if (!macros->scriptSession(id)) {
                // The new session connects like the current connection and
                // is bound to it.
                id = macros->createScriptSession(true, true);
            }
            QvSession *session = macros->scriptSession(id);
            if (session && !session->isConnected())
                session->connect(session->connectionString());
            if (session)
                new MacroScriptRunner(macro, database, session, script, macro->filePath());
        }
        if (macro->isDockable() && mainWindow) {
            const QString name = macro->actionText();
            QDockWidget *found = nullptr;
            // A macro's dock is found by its action text as object name. Choosing the macro again
            // fills the existing dock with the new selection instead of opening a second one.
            for (QDockWidget *each : mainWindow->findChildren<QDockWidget *>()) {
                if (each->objectName() == name) {
                    found = each;
                    break;
                }
            }
            // A dock of another kind under that name is left alone.
            auto *dock = dynamic_cast<MacroDockableView *>(found);
            if (dock) {
                dock->init(macro, action->selection(), database);
            } else if (!found) {
                dock = new MacroDockableView(macro, action->selection(), database);
                dock->setParent(mainWindow);
                placeDock(dock, Qt::LeftDockWidgetArea);
            }
            // Still null when a dock of another kind holds the name; then nothing is raised.
            if (dock) {
                dock->setVisible(true);
                dock->raise();
            }
        }
    }
    if (macro->hasReport())
        showMacroReport(macro);
}

void DatabaseView::showMacroReport(Macro *macro)
{
    Database *database = currentDatabase();
    if (!database || !macro)
        return;
    // The report gets an empty selection, as it belongs to the macro and not to chosen objects.
    auto *report = new MacroReportView(macro, {}, database);
    setCurrentIndex(addTab(report, macro->actionText()));
}

// ---------------------------------------------------------------- reports

void DatabaseView::startReport(Database *database, const char *keyword, const QString &sql, int tag,
                               bool stripSemicolon)
{
    // The output goes into the dock's text, so without that dock nothing is sent to the server.
    QDockWidget *dock = host ? host->pictureSqlDock() : nullptr;
    auto *text = dock ? qobject_cast<QPlainTextEdit *>(dock->widget()) : nullptr;
    if (!text || !database)
        return;
    text->clear();
    // The keyword brings its own trailing space. "picture " and "select 1;" become "picture select
    // 1" when the semicolon is stripped; the request keeps the text as it came, for messages and a
    // second statement.
    QString statement = QString::fromLatin1(keyword) + sql;
    if (stripSemicolon && statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    auto *request = new ReportRequest(this, database, sql);
    setCursor(Qt::WaitCursor);
    // Once the query has started, the completion handler owns the request and takes the wait
    // cursor back. If it could not start, both have to be undone here.
    if (!database->runQuery(statement, this, tag, request, -1)) {
        // No worker: no completion will come.
        delete request;
        unsetCursor();
    }
}

// The first of two statements. pictureQueryFinished sends an explain of the same text, and
// pictureExplainFinished sets the two results side by side.
void DatabaseView::pictureQuery(Database *database, const QString &sql)
{
    startReport(database, "picture ", sql, PictureTag, true);
}

void DatabaseView::diagnoseQuery(Database *database, const QString &sql)
{
    startReport(database, "diagnose ", sql, DiagnoseTag, true);
}

void DatabaseView::explainQuery(Database *database, const QString &sql)
{
    startReport(database, "explain ", sql, ExplainTag, false);
}

// Receives the completions of the statements started with this view as receiver. The handlers
// dispose of their request, while the job is deleted here after they return, so none of them may
// keep it.
void DatabaseView::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    if (!job)
        return;
    switch (job->tag) {
    case ExplainTag:
        explainQueryFinished(job);
        break;
    case DiagnoseTag:
        diagnoseQueryFinished(job);
        break;
    case PictureTag:
        pictureQueryFinished(job);
        break;
    case PictureExplainTag:
        pictureExplainFinished(job);
        break;
    default:
        // 5 to 25 are the administration statements' completions.
        adminJobFinished(job);
        break;
    }
    delete job;
}

void DatabaseView::reportFailure(const QString &title, SQLProcessorJob *job)
{
    // The box's event loop runs once the completion is over, never inside
    // it.
    showMessageLater(QMessageBox::Warning, this, title, job->errorMessage);
}

void DatabaseView::showReport(const QString &report, bool explain)
{
    QDockWidget *dock = host ? host->pictureSqlDock() : nullptr;
    auto *text = dock ? qobject_cast<QPlainTextEdit *>(dock->widget()) : nullptr;
    if (!text)
        return;
    // The text has to be in place before the formats are merged, since they are applied to the
    // selected characters and blocks.
    text->setPlainText(report);
    QTextCursor all(text->document());
    all.select(QTextCursor::Document);
    QTextCharFormat characters;
    // The columns of a report line up only if all characters are equally wide. The hint and the
    // fixed pitch make Qt choose such a font where Courier is missing.
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(8);
    characters.setFont(font);
    all.mergeCharFormat(characters);
    QTextBlockFormat blocks;
    blocks.setTopMargin(0);
    blocks.setBottomMargin(0);
    blocks.setNonBreakableLines(true);
    all.mergeBlockFormat(blocks);
    // Widens the tab stops to 64 pixels for plans, which are shown as the server lays them out;
    // the picture is aligned with spaces instead.
    if (explain)
        text->setTabStopDistance(64);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    dock->setVisible(true);
}

void DatabaseView::pictureQueryFinished(SQLProcessorJob *job)
{
    auto *request = static_cast<ReportRequest *>(job->userData);
    if (!request) {
        unsetCursor();
        return;
    }
    if (job->errored) {
        unsetCursor();
        // The message uses the request's text, so the request is deleted only after it.
        reportFailure(QStringLiteral("Failed to picture '") + request->sql + QStringLiteral("'."), job);
        delete request;
        return;
    }
    QDockWidget *dock = host ? host->pictureSqlDock() : nullptr;
    auto *text = dock ? qobject_cast<QPlainTextEdit *>(dock->widget()) : nullptr;
    Database *database = request->database.data();
    if (!text || !database) {
        unsetCursor();
        delete request;
        return;
    }
    text->clear();
    for (int i = 0; i < job->resultRowCount(); ++i) {
        const QString line = job->resultRow(i)->valueString(0);
        request->lines.append(line);
        // Finds the longest line, to which the loop below pads the rest. For "ab" and "abcd" the
        // width is 4 and the first becomes "ab" with two spaces.
        request->width = qMax(request->width, int(line.size()));
    }
    for (QString &line : request->lines)
        line = line.leftJustified(request->width, QLatin1Char(' '));
    // The same request goes on to the second statement with its lines and width, so it is not
    // deleted on success, and the wait cursor stays until pictureExplainFinished.
    if (!database->runQuery(QStringLiteral("explain ") + request->sql, this, PictureExplainTag, request, -1)) {
        unsetCursor();
        delete request;
    }
}

void DatabaseView::pictureExplainFinished(SQLProcessorJob *job)
{
    unsetCursor();
    auto *request = static_cast<ReportRequest *>(job->userData);
    if (!request)
        return;
    if (job->errored) {
        reportFailure(QStringLiteral("Failed to explain '") + request->sql + QStringLiteral("'."), job);
        delete request;
        return;
    }
    // Stands in for picture lines when the plan has more rows. With width 4, two picture lines and
    // three plan rows, the third row starts with these 4 blanks and the gap of 4, level with the
    // plan above it.
    const QString blank(request->width, QLatin1Char(' '));
    for (int j = 0; j < job->resultRowCount(); ++j) {
        const QString plan = job->resultRow(j)->valueString(0);
        if (j < request->lines.size())
            request->lines[j] += QStringLiteral("    ") + plan;
        else
            request->lines.append(blank + QStringLiteral("    ") + plan);
    }
    QString report;
    for (const QString &line : std::as_const(request->lines))
        report += line + QLatin1Char('\n');
    showReport(report, false);
    delete request;
}

void DatabaseView::listReportFinished(SQLProcessorJob *job, const char *failure, bool explain)
{
    // Shared end of the reports that need one statement. The failure text brings the opening
    // quote, and the closing one is added after the statement; explain only affects the tab stops.
    unsetCursor();
    auto *request = static_cast<ReportRequest *>(job->userData);
    if (!request)
        return;
    if (job->errored) {
        reportFailure(QString::fromLatin1(failure) + request->sql + QStringLiteral("'."), job);
        delete request;
        return;
    }
    QString report;
    for (int i = 0; i < job->resultRowCount(); ++i)
        report += job->resultRow(i)->valueString(0) + QLatin1Char('\n');
    showReport(report, explain);
    delete request;
}

void DatabaseView::diagnoseQueryFinished(SQLProcessorJob *job)
{
    listReportFinished(job, "Failed to diagnose '", false);
}

void DatabaseView::explainQueryFinished(SQLProcessorJob *job)
{
    listReportFinished(job, "Failed to explain '", true);
}
