/*
 * Builds the tabbed inspectors of tables and views and registers the factories that make an
 * inspector for each kind of object. A constructor creates its tabs with the metadata items they
 * show, but fills the Info tab alone; the others are filled when they become current, by way of
 * tabChanged(), updateTab() and updateTabAt(). A refresh takes the same path with the force flag
 * set, for the tab recorded as current. The row limit from the settings is read once per view,
 * when its content items are requested. registerInspectorViews() ties the type names to the
 * factories, which return null for an object they can't show.
 */
#include "qtapps/qvconsole/inspect/qvc_tableview.h"

#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/inspect/qvc_columnobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_connectorsobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_connectorobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_extscriptobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_inspect.h"
#include "qtapps/qvconsole/inspect/qvc_keystab.h"
#include "qtapps/qvconsole/inspect/qvc_pluginobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_queueobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"
#include "qtapps/qvconsole/inspect/qvc_scriptenvobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_sessionobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_storagetabs.h"
#include "qtapps/qvconsole/inspect/qvc_systemobjectview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_views.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

// A tab shown from the Dependencies tab replaces the view that holds it:
// the request waits until the double click is over.
void connectDependencies(DepenenciesTabWidget *tab, DatabaseView *databaseView)
{
    // Without a database view nothing is connected, and a request from the Dependencies tab has no
    // effect here.
    if (!databaseView)
        return;
    QObject::connect(tab, &DepenenciesTabWidget::displayTableOrView, databaseView,
                     qOverload<const QString &, int>(&DatabaseView::displayTableOrView), Qt::QueuedConnection);
}

// Fills the tab at index unless it is the Info tab (filled once, when the
// view is made) or no inspector tab.
void updateTabAt(QTabWidget *view, int index, bool refresh)
{
    // The cast also covers an index without a page, such as -1 when no tab is current: widget()
    // then returns null and nothing happens.
    auto *tab = qobject_cast<TabWidget *>(view->widget(index));
    if (tab && !qobject_cast<InfoTabWidget *>(tab))
        tab->updateContents(refresh);
}

} // namespace

// Reads the limit for the Content tab. A configuration without these entries gives 1000 rows,
// limited; without a configuration object the struct keeps its own initial values.
RowLimit RowLimit::fromSettings()
{
    RowLimit rows;
    if (Configuration *configuration = appConfiguration()) {
        rows.limit = configuration->getInt("options/sqloptions/limitrows@limit", 1000);
        rows.limited = configuration->getBool("options/sqloptions/limitrows@limited", true);
    }
    // Placed after the block so that it holds for the initial values too. A stored limit of 500
    // with limiting switched off becomes -1, and that is what contentItem() receives.
    if (!rows.limited)
        rows.limit = -1;
    return rows;
}

// A limited view keeps its status text as it is. Otherwise the note on the missing limit is added,
// and kind serves as its beginning when there is no status: "Table " gives "Table rows retrieved
// not limited", while "External table" gives "External table, rows retrieved not limited". The
// trailing space in kind is therefore needed.
QString RowLimit::contentStatus(const QString &statusText, const QString &kind) const
{
    if (limited)
        return statusText;
    return (statusText.isEmpty() ? kind : statusText + QStringLiteral(", ")) +
           QStringLiteral("rows retrieved not limited");
}

// ---------------------------------------------------------------- TableView

TableView::TableView(Table *table, DatabaseView *databaseView, bool skipExistenceCheck) : table(table)
{
    // The table is used without a check, so the caller must pass a real one, as makeTableView()
    // does. The root may be null: the Dependencies tab then gets a null item, and the Keys and RAM
    // / Disk tabs are given the null root itself.
    Metadata *root = table->metadata();
    infoTab = new InfoTabWidget(this, table, skipExistenceCheck);
    columnsTab = new ColumnsTabWidget(this, table, table->columnMetadataItem(), table->columnsItem());
    const QString status = statusText(table);
    rowCountTab = new RowCountTabWidget(this, table, table->rowCountItem(), status);
    const RowLimit rows = RowLimit::fromSettings();
    // The full and the partial content are two separate items, both requested with the same limit,
    // so the status text is true of either.
    contentTab = new ContentTabWidget(this, table, table->contentItem(rows.limit),
                                      table->partialContentItem(rows.limit),
                                      rows.contentStatus(status, QStringLiteral("Table ")));
    keysTab = new KeysTabWidget(this, table, root);
    privilegesTab = new PrivilegesTabWidget(this, table, table->privilegesItem());
    dependenciesTab = new DepenenciesTabWidget(this, table, root ? root->dependenciesItem() : nullptr,
                                               table->dependentViewsItem());
    createTextTab = new CreateTextTabWidget(this, table, table->createTextItem(), table->createImageTextItem());
    ramDiskTab = new RamDiskTabWidget(this, table, root);

    addTab(infoTab, QStringLiteral("Info"));
    // Has to happen here, because updateTabAt() passes over the Info tab and nothing later in this
    // class would fill it.
    infoTab->updateContents(false);
    addTab(columnsTab, QStringLiteral("Columns"));
    addTab(contentTab, QStringLiteral("Content"));
    addTab(rowCountTab, QStringLiteral("Row Count"));
    addTab(keysTab, QStringLiteral("Keys"));
    addTab(privilegesTab, QStringLiteral("Privileges"));
    addTab(dependenciesTab, QStringLiteral("Dependencies"));
    addTab(createTextTab, QStringLiteral("Create Text"));
    addTab(ramDiskTab, QStringLiteral("RAM / Disk"));
    // The last tab is one or the other. For an external table the compressed data item is never
    // created, so the destructor relies on both of its pointers being null then.
    if (table->isExternalTable()) {
        externalTableTab = new ExternalTableTabWidget(this, table, table->externalTableItem());
        addTab(externalTableTab, QStringLiteral("External Table"));
    } else {
        compressedDataTab = new CompressedDataMapWidget(this, table, createCompressedDataItem());
        addTab(compressedDataTab, QStringLiteral("Compressed Data Maps"));
    }
    // Connected once all tabs are added. Adding the first one makes it current, and the signal
    // would otherwise reach tabChanged() while the view is still being put together.
    connect(this, &QTabWidget::currentChanged, this, &TableView::tabChanged);
    connectDependencies(dependenciesTab, databaseView);
}

TableView::~TableView()
{
    // The tabs go first: they hold the item.
    delete compressedDataTab;
    delete compressedDataItem;
}

// Makes the item on the first call and returns the same one afterwards. This view owns it and
// deletes it in the destructor.
QueriedItem *TableView::createCompressedDataItem()
{
    // The outer join keeps columns that have no compressed data entry; they show up with empty
    // statistics and map fields. Joining on SEQ and TABLE_ID together keeps out an entry of
    // another table whose column has the same SEQ. The rows come in the order of SEQ.
    if (!compressedDataItem)
        compressedDataItem = objectQuery(
            table, QStringLiteral("CompressedData"), QStringLiteral("compresseddata"),
            QStringLiteral("select c.NAME, s.STATS_TIME, s.INDEX_TIME MAP_BUILD_TIME, s.BLOCK_PAGES, s.INDEX_SIZE "
                           "MAP_SIZE from SYS.OXA_COLUMN c left outer join SYS.OXA_COMP s on c.SEQ = s.SEQ and "
                           "c.TABLE_ID = s.TABLE_ID where c.TABLE_ID = ?  order by c.SEQ at now"),
            QStringLiteral("compressedIndexesItem"));
    return compressedDataItem;
}

// The note shown with the Row Count and Content tabs; empty when there is nothing special to say.
QString TableView::statusText(TableOrView *table)
{
    QString text;
    const int fragmentation = table->fragmentation();
    // The values 0 and 6 give no note. For others the two direction flags choose the text, and a
    // table with neither flag set is reported as not in RAM.
    if (fragmentation != 0 && fragmentation != 6) {
        const bool horizontally = table->isHorizontallyFragmented();
        const bool vertically = table->isVerticallyFragmented();
        if (horizontally && vertically)
            text = QStringLiteral("Table horizonatally and vertically fragmented");
        else if (horizontally)
            text = QStringLiteral("Table horizonatally fragmented");
        else if (vertically)
            text = QStringLiteral("Table vertically fragmented");
        else
            text = QStringLiteral("Table not in RAM");
    }
    // Tested last so that it wins: an external table gets this text whatever its fragmentation
    // value led to above.
    if (table->isExternalTable())
        text = QStringLiteral("External table");
    return text;
}

void TableView::refresh()
{
    // Forces the current tab alone; the other tabs are not touched and go through the unforced
    // path when they are next selected.
    updateTab(currentTab, true);
}

DataItem *TableView::displayedItem()
{
    return table;
}

void TableView::tabChanged(int index)
{
    updateTab(index, false);
}

void TableView::updateTab(int index, bool refresh)
{
    // Remembered before the tab is filled, so that refresh() acts on the tab last selected.
    currentTab = index;
    setCursor(Qt::WaitCursor);
    updateTabAt(this, index, refresh);
    unsetCursor();
}

// ---------------------------------------------------------------- ViewObjectView

ViewObjectView::ViewObjectView(TableOrView *view, DatabaseView *databaseView, bool skipExistenceCheck)
    : view(view), databaseView(databaseView)
{
    Metadata *root = view->metadata();
    // Type 3 leaves out three tabs: such a view shows Info, Privileges, Dependencies and Create
    // Text, a valid one seven tabs. Tab numbers thus differ between the two, which does no harm in
    // updateTabAt(), as it goes by the widget found at the index.
    const bool invalidated = view->tableType() == 3;
    auto *info = new InfoTabWidget(this, view, skipExistenceCheck);
    QString note;
    // Any value other than the text "true", a missing property included, counts as not being an
    // image. The note goes to Row Count as it is and to Content through contentStatus(), which
    // without a row limit makes it "View not an image, rows retrieved not limited".
    if (view->property(QStringLiteral("isimage")) != QLatin1String("true"))
        note = QStringLiteral("View not an image");
    addTab(info, QStringLiteral("Info"));
    if (!invalidated) {
        // An invalidated view has no columns to read: these tabs are never
        // made for it.
        auto *columns = new ColumnsTabWidget(this, view, view->columnMetadataItem(), view->columnsItem());
        auto *rowCount = new RowCountTabWidget(this, view, view->rowCountItem(), note);
        const RowLimit rows = RowLimit::fromSettings();
        // Unlike a table, a view has one content item, which is passed for both the full and the
        // partial content.
        QueriedItem *content = view->contentItem(rows.limit);
        auto *contentTab =
            new ContentTabWidget(this, view, content, content, rows.contentStatus(note, QStringLiteral("View ")));
        addTab(columns, QStringLiteral("Columns"));
        addTab(contentTab, QStringLiteral("Content"));
        addTab(rowCount, QStringLiteral("Row Count"));
    }
    auto *privileges = new PrivilegesTabWidget(this, view, view->privilegesItem());
    auto *dependencies = new DepenenciesTabWidget(this, view, root ? root->dependenciesItem() : nullptr,
                                                  view->dependentViewsItem());
    auto *createText = new CreateTextTabWidget(this, view, view->createTextItem(), view->createImageTextItem());
    addTab(privileges, QStringLiteral("Privileges"));
    addTab(dependencies, QStringLiteral("Dependencies"));
    addTab(createText, QStringLiteral("Create Text"));
    info->updateContents(false);
    // As in TableView, connected after the tabs are added, so that construction does not trigger
    // tabChanged().
    connect(this, &QTabWidget::currentChanged, this, &ViewObjectView::tabChanged);
    connectDependencies(dependencies, databaseView);
}

void ViewObjectView::refresh()
{
    updateTab(currentTabNumber, true);
}

DataItem *ViewObjectView::displayedItem()
{
    return view;
}

void ViewObjectView::tabChanged(int index)
{
    updateTab(index, false);
}

void ViewObjectView::updateTab(int index, bool force)
{
    setCursor(Qt::WaitCursor);
    // The number refresh() later uses to force the same tab.
    currentTabNumber = index;
    updateTabAt(this, index, force);
    unsetCursor();
}

// ---------------------------------------------------------------- registration

namespace {

// The factories share one signature so that they can be registered alike, and each leaves unnamed
// what it does not use. Here redisplayed becomes skipExistenceCheck, so a view shown again passes
// that wish on to its Info tab. An object of another class gives null instead of a widget.
QWidget *makeTableView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *view, bool redisplayed)
{
    auto *table = qobject_cast<Table *>(object);
    return table ? new TableView(table, view, redisplayed) : nullptr;
}

// The cast accepts a Table as well, since that is also a TableOrView. It is the name used at
// registration that decides between this inspector and the one for tables.
QWidget *makeViewObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *view, bool redisplayed)
{
    auto *shown = qobject_cast<TableOrView *>(object);
    return shown ? new ViewObjectView(shown, view, redisplayed) : nullptr;
}

QWidget *makeColumnObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    return object ? new ColumnObjectView(object) : nullptr;
}

QWidget *makeConnectorObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    // One test covers two cases: the cast gives null for a missing object as well as for one that
    // carries no metadata. The factories below with the same cast rely on this too.
    auto *connector = dynamic_cast<DataItemWithMetadata *>(object);
    return connector ? new ConnectorObjectView(connector) : nullptr;
}

QWidget *makeScriptEnvObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    auto *scriptEnv = dynamic_cast<DataItemWithMetadata *>(object);
    return scriptEnv ? new ScriptEnvObjectView(scriptEnv) : nullptr;
}

QWidget *makeExtScriptObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *view, bool)
{
    auto *script = dynamic_cast<DataItemWithMetadata *>(object);
    return script ? new ExtScriptObjectView(script, view) : nullptr;
}

QWidget *makeSessionObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    return object ? new SessionObjectView(object) : nullptr;
}

QWidget *makeSessionsObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    auto *sessions = dynamic_cast<DataItemWithMetadata *>(object);
    return sessions ? new SessionsObjectView(sessions) : nullptr;
}

QWidget *makePluginObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    return object ? new PluginObjectView(object) : nullptr;
}

// One factory for the inspectors that need nothing but the item: View has to be constructible from
// a DataItemWithMetadata pointer. Each type named at registration gets its own function with the
// common signature.
template <typename View>
QWidget *makeListView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    auto *collection = dynamic_cast<DataItemWithMetadata *>(object);
    return collection ? new View(collection) : nullptr;
}

QWidget *makeSystemObjectView(DataItem *object, Metadata *root, DataItemTree *, DatabaseView *, bool)
{
    // The object is normally the connection's root itself; if it is missing or something else, the
    // root passed alongside is shown instead. Null comes back when neither is there.
    auto *system = qobject_cast<Metadata *>(object);
    if (!system)
        system = root;
    return system ? new SystemObjectView(system) : nullptr;
}

QWidget *makeSchemaObjectView(DataItem *object, Metadata *, DataItemTree *, DatabaseView *, bool)
{
    // The root argument is left unused because SchemaObjectView finds the metadata through the
    // schema item.
    return object ? new SchemaObjectView(object) : nullptr;
}

} // namespace

// The strings are the lookup keys of the factories, so a key has to match the type name under
// which an object is displayed. A new inspector needs a factory above and a line here.
void registerInspectorViews()
{
    DatabaseView::registerObjectView(QStringLiteral("table"), makeTableView);
    DatabaseView::registerObjectView(QStringLiteral("view"), makeViewObjectView);
    DatabaseView::registerObjectView(QStringLiteral("column"), makeColumnObjectView);
    DatabaseView::registerObjectView(QStringLiteral("connector"), makeConnectorObjectView);
    DatabaseView::registerObjectView(QStringLiteral("scriptenv"), makeScriptEnvObjectView);
    DatabaseView::registerObjectView(QStringLiteral("extscript"), makeExtScriptObjectView);
    DatabaseView::registerObjectView(QStringLiteral("session"), makeSessionObjectView);
    DatabaseView::registerObjectView(QStringLiteral("sessions"), makeSessionsObjectView);
    DatabaseView::registerObjectView(QStringLiteral("plugin"), makePluginObjectView);
    DatabaseView::registerObjectView(QStringLiteral("queues"), makeListView<QueuesObjectView>);
    DatabaseView::registerObjectView(QStringLiteral("connectors"), makeListView<ConnectorsObjectView>);
    DatabaseView::registerObjectView(QStringLiteral("scriptenvs"), makeListView<ScriptEnvsObjectView>);
    // Despite the template's name this is a single queue, not a list; its inspector is simply
    // built from the item alone in the same way.
    DatabaseView::registerObjectView(QStringLiteral("queue"), makeListView<QueueObjectView>);
    DatabaseView::registerObjectView(QStringLiteral("system"), makeSystemObjectView);
    DatabaseView::registerObjectView(QStringLiteral("schema"), makeSchemaObjectView);
}
