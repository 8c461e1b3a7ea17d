/*
 * Builds and refills the inspector pages for properties and comment, dependencies, privileges and
 * create text. A page makes its widgets on the first updateContents call, fills them from what is
 * already loaded, then asks its item to query; answers come back through itemChanged slots that
 * rebuild the grid, tree or text. Calling updateContents with refresh set makes those queries
 * depend on a setting that defaults to off, while the Info page's existence check runs either way.
 * TabWidget holds the grid, its model and its column delegates for the pages. A page whose model
 * reads an item the page itself owns must call releaseGrid in its destructor before that item
 * goes.
 */
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/inspect/qvc_objectviewwidget.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_detailitems.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_schemas.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_users.h"
#include "qtapps/qvconsole/meta/qvc_views.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

const QString busyMovie = QStringLiteral(":/images/wait16trans.gif");

// The existence check: it tells an answer without rows from a query that
// failed, which the item reports itself.
class ExistenceItem : public SimpleQueriedItem
{
public:
    ExistenceItem(Metadata *root, DataItem *owner, const QString &sql)
        : SimpleQueriedItem(root, owner, QStringLiteral("checkExistence"), QStringLiteral("checkExistence"), sql)
    {
    }

    void jobFinished(SQLProcessorJob *job) override
    {
        // Set before the base class handles the job, so a slot that runs during that handling
        // already sees whether the query succeeded. A missing job counts as no answer.
        answered = job && !job->errored;
        SimpleQueriedItem::jobFinished(job);
    }

    // Stays false until a job has finished without error, so zero rows alone are never taken as
    // proof that the object is gone.
    bool answered = false;
};

} // namespace

// A one-parameter query about an object: prepared under key when the
// connection prepares, else with the id written in at the "?".
QueriedItem *objectQuery(DataItem *object, const QString &text, const QString &objectName, const QString &sql,
                         const QString &key)
{
    Metadata *root = rootOf(object);
    Database *database = root ? root->database() : nullptr;
    if (database && database->usePreparedStatements()) {
        const int params[2] = {1, object->id()};
        return new PreparedQueriedItem(root, object, text, objectName, sql, key, params);
    }
    // Every "?" in the text is replaced by the id, so sql must not contain a question mark for any
    // other purpose, such as inside a string literal.
    QString literal = sql;
    literal.replace(QLatin1Char('?'), object->idText());
    return new SimpleQueriedItem(root, object, text, objectName, literal);
}

// Returns null when there are no shell services, no main window or no database view below it, so
// callers have to test the result.
DatabaseView *mainDatabaseView()
{
    ShellServices *services = shellServices();
    QWidget *window = services ? services->mainWindowWidget() : nullptr;
    return window ? window->findChild<DatabaseView *>() : nullptr;
}

// ---------------------------------------------------------------- TabWidget

TabWidget::TabWidget(ObjectViewWidget *view, QueriedItem *item, DataItem *object)
    : objectView(view), object(object), queriedItem(item)
{
    // The item may be null: the Info page passes none and sets queriedItem itself later, and so
    // connects the busy signals of its comment query on its own.
    if (item) {
        connect(item, &QueriedItem::itemUpdateRequested, this, &TabWidget::itemUpdateRequested);
        connect(item, &QueriedItem::itemUpdateComplete, this, &TabWidget::itemUpdateComplete);
    }
}

TabWidget::~TabWidget()
{
    // Qt views do not own their item delegates, so the page deletes them itself, and only after
    // the grid that paints with them has gone.
    releaseGrid();
    qDeleteAll(formatDelegates);
}

// Clears both pointers, so it can run twice: once from a derived destructor that must free the
// model's rows next, and again from the base destructor.
void TabWidget::releaseGrid()
{
    // The grid goes before the models and delegates it shows.
    delete tableView;
    tableView = nullptr;
    delete model;
    model = nullptr;
}

QueriedItem *TabWidget::shownItem() const
{
    return queriedItem.data();
}

// True once the page has a layout with something in it. The updateContents methods use this to
// build widgets and connect signals once only.
bool TabWidget::built() const
{
    return layout() && layout()->count() > 0;
}

bool TabWidget::setting(const char *key, bool defaultValue)
{
    Configuration *configuration = appConfiguration();
    return configuration ? configuration->getBool(key, defaultValue) : defaultValue;
}

// The key joins the object's qualified name and the column heading, so column C of S.T gives
// "S.T.C". An object that is not a table, view or script gives just ".C". Columns with the same
// heading in one object share a key, and so a format.
QString TabWidget::formatKey(const QString &label) const
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    const QString qualified = named ? named->qualifiedName() : QString();
    return qualified + QLatin1Char('.') + label;
}

// Every change of the item gets a fresh model. The stored column formats are applied only with the
// first one, because the delegates stay on the grid when its model is replaced. The old model is
// dropped after attachModel has moved the grid off it.
void TabWidget::itemChanged(DataItem *item)
{
    const bool first = model == nullptr;
    TableModel *old = model;
    model = new TableModel(item);
    attachModel(first);
    if (old)
        old->deleteLater();
}

// Puts the current model on the grid, through a sorting proxy if needed, then sizes the columns.
// With applyFormats it also installs the column delegates from the configuration. Does nothing
// until both grid and model exist.
void TabWidget::attachModel(bool applyFormats)
{
    if (!tableView || !model)
        return;
    // On a refill the rows are fitted again if the page asks for it or a format delegate is in
    // place. On a formatting pass this starts false and turns true only when a delegate is
    // installed below.
    bool resizeRows = !applyFormats && object && (fitRowsOnRefill || !formatDelegates.isEmpty());
    QAbstractItemModel *shown = model;
    // The proxy is used only when sorting is enabled and there are rows; otherwise the grid shows
    // the model directly.
    if (tableView->isSortingEnabled() && model->rowCount() > 0) {
        auto *proxy = new TableProxyModel(this);
        proxy->setSourceModel(model);
        proxy->setDynamicSortFilter(true);
        QHeaderView *header = tableView->horizontalHeader();
        // If the grid was already on a proxy, the user's sort column and order are carried over to
        // the new one. If not, section -1 clears the indicator, so the rows first appear in the
        // order the item delivered them.
        auto *previous = qobject_cast<TableProxyModel *>(tableView->model());
        if (previous)
            proxy->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
        else
            header->setSortIndicator(-1, Qt::AscendingOrder);
        tableView->setModel(proxy);
        if (previous)
            previous->deleteLater();
        shown = proxy;
    } else {
        // A refill without rows lands here and drops the proxy. The next refill with rows then
        // finds no previous proxy and starts unsorted.
        auto *previous = qobject_cast<TableProxyModel *>(tableView->model());
        tableView->setModel(model);
        if (previous)
            previous->deleteLater();
    }
    if (applyFormats && object && queriedItem) {
        Configuration *configuration = appConfiguration();
        QMap<QString, QString> *formats = configuration ? configuration->columnFormats() : nullptr;
        for (int i = 0; formats && i < queriedItem->columnCount(); ++i) {
            const QString key = formatKey(queriedItem->headerData(i).toString());
            auto found = formats->constFind(key);
            // A column without a stored entry keeps whatever delegate it has. An entry that is
            // empty goes further: it passes a null delegate, which returns the column to the
            // grid's default one.
            if (found == formats->constEnd())
                continue;
            QAbstractItemDelegate *delegate = nullptr;
            if (*found == QLatin1String("multiline"))
                delegate = new MultilineDelegate;
            else if (*found == QLatin1String("prettyPrintSQL"))
                delegate = new PrettyPrintSQLDelegate;
            else if (!found->isEmpty())
                continue;
            tableView->setItemDelegateForColumn(i, delegate);
            // The old delegate is released only after the grid has been given the new one, and
            // with deleteLater, so the grid never points at a deleted delegate. take also removes
            // the entry, which matters when the new delegate is null.
            if (QAbstractItemDelegate *replaced = formatDelegates.take(i))
                replaced->deleteLater();
            if (delegate) {
                formatDelegates.insert(i, delegate);
                resizeRows = true;
            }
        }
        tableView->hide();
    }
    tableView->resizeColumnsToContents();
    if (resizeRows)
        tableView->resizeRowsToContents();
    QHeaderView *header = tableView->horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        // Headings of columns wider than 500 pixels are aligned left; a centred heading in a
        // column of, say, 1200 pixels could lie outside the visible part. The change goes to the
        // model the grid is really on, the proxy if there is one.
        if (header->sectionSize(i) > 500)
            shown->setHeaderData(i, Qt::Horizontal, int(Qt::AlignLeft), Qt::TextAlignmentRole);
    }
    tableView->show();
}

QString TabWidget::columnFormat(int column)
{
    Configuration *configuration = appConfiguration();
    if (!model || !object || !configuration)
        return QString();
    const QString label = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return configuration->columnFormats()->value(formatKey(label));
}

// Stores the format, saves it and runs attachModel again with formats on, so the change shows at
// once. An empty format undoes an earlier choice, since attachModel then resets the column's
// delegate.
void TabWidget::setColumnFormat(const QModelIndex &index, const QString &format)
{
    Configuration *configuration = appConfiguration();
    if (!model || !object || !configuration)
        return;
    const QString label = model->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    configuration->columnFormats()->insert(formatKey(label), format);
    configuration->saveColumnFormats();
    attachModel(true);
}

void TabWidget::stateChanged(int state)
{
    // A partially checked box counts as unchecked. Passing false below makes this a user's
    // request, not a periodic refresh, so the page does not consult the refresh settings.
    stateChecked = state == Qt::Checked;
    updateContents(false);
}

void TabWidget::setBusy(bool busy)
{
    if (!objectView)
        return;
    // indexOf gives -1 while the page is not among the view's tabs, and then no tab is marked.
    const int index = objectView->indexOf(this);
    if (index >= 0)
        objectView->setTabMovie(index, busy ? busyMovie : QString());
}

void TabWidget::itemUpdateRequested(DataItem *)
{
    setBusy(true);
}

void TabWidget::itemUpdateComplete(DataItem *)
{
    setBusy(false);
}

void TabWidget::clearTreeItem(QTreeWidgetItem *item)
{
    // takeChildren detaches the children first, so the loop runs over its own list while they are
    // deleted. The item passed in stays, which lets the tree roots survive a refill.
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    for (QTreeWidgetItem *child : children) {
        clearTreeItem(child);
        delete child;
    }
}

// ---------------------------------------------------------------- Info

InfoTabWidget::InfoTabWidget(ObjectViewWidget *view, DataItem *object, bool skipExistenceCheck)
    : TabWidget(view, nullptr, object)
{
    // Without an existence item, updateContents skips the check altogether.
    if (skipExistenceCheck || !object)
        return;
    QString sql;
    // A view's row is found by table_id, while tables and scripts are found by id.
    switch (kind()) {
    case TableKind:
        sql = QStringLiteral("select * from sys.oxa_table where id=");
        break;
    case ViewKind:
        sql = QStringLiteral("select * from sys.oxa_view where table_id=");
        break;
    case ScriptKind:
        sql = QStringLiteral("select * from sys.oxa_allexternal_script where id=");
        break;
    }
    existenceItem = new ExistenceItem(rootOf(object), object, sql + object->idText());
}

InfoTabWidget::~InfoTabWidget()
{
    // The grid's model reads infoItem, so the grid and model must go before the items are released
    // below.
    releaseGrid();
    // Later: the tab may go while one of them is still signalling.
    for (QObject *item : {static_cast<QObject *>(existenceItem.data()), static_cast<QObject *>(commentItem.data()),
                          static_cast<QObject *>(infoItem)}) {
        if (item)
            item->deleteLater();
    }
}

QueriedItem *InfoTabWidget::existenceQuery() const
{
    return existenceItem.data();
}

// Whatever is neither a Table nor a View counts as a script. The result indexes the text arrays in
// this class, so their entries must stay in the order table, view, script.
InfoTabWidget::Kind InfoTabWidget::kind() const
{
    if (qobject_cast<Table *>(object.data()))
        return TableKind;
    if (qobject_cast<View *>(object.data()))
        return ViewKind;
    return ScriptKind;
}

// Appends to infoItem, which therefore has to exist before the first call.
void InfoTabWidget::addPropertyRow(const QString &property, const QString &value)
{
    auto *row = new DataItem;
    row->setValues({property, value});
    infoItem->appendChild(row);
}

// Quotes in the text are doubled so that they stay inside the SQL literal: "alter table ", S.T and
// the text it's give alter table S.T set comment to 'it''s'. The qualified name goes in unchanged,
// so it must already be quoted where SQL needs that.
QString InfoTabWidget::commentStatement(const QString &start, const QString &qualifiedName, const QString &text)
{
    QString literal = text;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return start + qualifiedName + QStringLiteral(" set comment to '") + literal + QLatin1Char('\'');
}

// The property rows come from metadata already in memory and are built once; later calls do not
// touch them. What each call can repeat is the existence check and the comment query.
void InfoTabWidget::updateContents(bool refresh)
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (!named)
        return;
    Metadata *root = named->metadata();
    Database *database = root ? root->database() : nullptr;
    const bool comments = database && database->hasCommentTable();
    const Kind which = kind();
    if (!layout()) {
        infoItem = new InfoItem;
        infoItem->setValues({QStringLiteral("Property"), QStringLiteral("Value")});
        queriedItem = infoItem;
        if (Schema *schema = named->schema())
            addPropertyRow(QStringLiteral("Schema"), schema->name());
        static const char *nameLabels[] = {"Table", "View", "External Script"};
        addPropertyRow(QString::fromLatin1(nameLabels[which]), named->name());
        addPropertyRow(QStringLiteral("Qualified Name"), named->qualifiedName());
        if (which == TableKind)
            addPropertyRow(QStringLiteral("Type"), named->typeText());
        if (root) {
            DataItem *owner = root->userOrGroupById(named->owner());
            if (owner && !owner->name().isEmpty())
                addPropertyRow(QStringLiteral("Owner"), owner->name());
        }
        if (!named->createTime().isEmpty())
            addPropertyRow(QStringLiteral("Create Time"), named->createTime());
        const QString imageTime = named->imageCreateTime();
        // The text "(null)" is treated like a missing time, and neither gets a row.
        if (!imageTime.isEmpty() && imageTime != QLatin1String("(null)"))
            addPropertyRow(QStringLiteral("Image Create Time"), imageTime);
        if (named->tableType() == 3)
            addPropertyRow(QStringLiteral("Validity"), QStringLiteral("INVALIDATED"));

        tableView = new CopyEnabledTableView;
        tableView->verticalHeader()->setDefaultSectionSize(20);
        // The model is set directly instead of through attachModel, so this grid has fixed column
        // widths and no stored column formats.
        model = new TableModel(infoItem);
        tableView->setModel(model);
        tableView->setColumnWidth(0, 150);
        tableView->setColumnWidth(1, 300);
        auto *box = new QVBoxLayout(this);
        box->addWidget(tableView);

        if (comments) {
            static const char *captions[] = {"Table Comment:", "View Comment:", "External Script Comment:"};
            box->addWidget(new QLabel);
            box->addWidget(new QLabel(QString::fromLatin1(captions[which])));
            commentEdit = new QTextEdit;
            // Pasted text loses its formatting, which suits saving, where only the plain text is
            // sent.
            commentEdit->setAcceptRichText(false);
            box->addWidget(commentEdit);
            auto *row = new QHBoxLayout;
            row->addStretch();
            saveButton = new QPushButton(QStringLiteral("Save Changes"));
            saveButton->setEnabled(false);
            row->addWidget(saveButton);
            box->addLayout(row);
            const bool script = which == ScriptKind;
            // Tables and views are looked up under the same domain; only scripts have one of their
            // own. The id itself goes in through objectQuery, at the "?".
            const QString domain = script ? QStringLiteral("13") : QStringLiteral("3");
            commentItem = objectQuery(
                object, script ? QStringLiteral("Script Comment") : QStringLiteral("Table Comment"),
                script ? QStringLiteral("scriptcomment") : QStringLiteral("tablecomment"),
                QStringLiteral("select COMMENT from SYS.OXA_COMMENT where DOMAIN=") + domain +
                    QStringLiteral(" and OBJECT_ID=? and OBJECT_ID2=-1 at now"),
                script ? QStringLiteral("scriptCommentItem") : QStringLiteral("tableCommentItem"));
            connect(commentItem, &DataItem::itemChanged, this, &InfoTabWidget::tableCommentsItemChanged);
            connect(commentItem, &QueriedItem::itemUpdateRequested, this, &InfoTabWidget::itemUpdateRequested);
            connect(commentItem, &QueriedItem::itemUpdateComplete, this, &InfoTabWidget::itemUpdateComplete);
            connect(commentEdit, &QTextEdit::textChanged, this, &InfoTabWidget::tableCommentsChanged);
            connect(saveButton, &QPushButton::clicked, this, &InfoTabWidget::saveTableComment);
        }
    }
    if (existenceItem) {
        // The connection is made once. Connecting on every call would run the slot several times
        // for one answer, each time with its own schema reload and message box.
        if (!existenceConnected) {
            connect(existenceItem, &DataItem::itemChanged, this, &InfoTabWidget::checkExistenceItemChanged);
            existenceConnected = true;
        }
        existenceItem->requestUpdate();
    }
    // On a periodic refresh the comment is read again only when the setting is on; a call with
    // refresh false always reads it.
    if (comments && commentItem && (!refresh || setting("options/generaloptions/metadataupdate@columns", false)))
        commentItem->requestUpdate();
}

void InfoTabWidget::checkExistenceItemChanged(DataItem *dataItem)
{
    // Only an answer without rows means the object is gone; a failed check
    // was reported by the item and proves nothing.
    auto *check = static_cast<ExistenceItem *>(existenceItem.data());
    if (!check || dataItem != check || !check->answered || check->childCount() > 0)
        return;
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    Schema *schema = named ? named->schema() : nullptr;
    if (!schema)
        return;
    // Carries the object's name past the reload, because this page and its object may not outlive
    // it. For the same reason the change object, not the page, receives the schema's signal, and
    // it is connected before the reload starts so that no answer is missed.
    auto *change = new SchemaChange(named->name());
    // It goes with the schema when the reload never reports back.
    change->setParent(schema);
    connect(schema, &DataItem::itemChanged, change, &SchemaChange::schemaItemChanged);
    schema->update();
    static const char *words[] = {"Table", "View", "Script"};
    // The word is worked out before the message box opens. The box runs its own event loop, in
    // which the reload can finish and this page can go, so nothing after it may use the page's
    // members.
    const QString word = QString::fromLatin1(words[kind()]);
    ShellServices *services = shellServices();
    QMessageBox::warning(services ? services->mainWindowWidget() : nullptr, word + QStringLiteral(" recreated"),
                         QStringLiteral("The ") + word.toLower() +
                             QStringLiteral(" object seems to have been dropped and recreated, reloading schema to "
                                            "get current information"),
                         QMessageBox::Ok);
}

// Runs when the reloaded schema reports back: dataItem is that schema, so its id together with the
// kept name finds the recreated object. The change object serves one reload and then releases
// itself, later because it is still inside its own slot.
void SchemaChange::schemaItemChanged(DataItem *dataItem)
{
    if (DatabaseView *view = mainDatabaseView(); view && dataItem)
        view->displayTableOrView(name, dataItem->id(), 0, true);
    deleteLater();
}

void InfoTabWidget::tableCommentsItemChanged(DataItem *dataItem)
{
    // An answer without rows leaves the editor as it is. The button was created together with the
    // editor, so testing the editor covers both.
    if (!dataItem || dataItem->childCount() == 0 || !commentEdit)
        return;
    // setPlainText fires textChanged, which enables the Save button through tableCommentsChanged,
    // so the button has to be disabled after it and not before. It also clears the document's
    // modified flag, which saveTableComment relies on.
    commentEdit->setPlainText(dataItem->child(0)->valueString(0));
    saveButton->setEnabled(false);
}

void InfoTabWidget::tableCommentsChanged()
{
    if (saveButton)
        saveButton->setEnabled(true);
}

void InfoTabWidget::saveTableComment()
{
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (!commentEdit || !named)
        return;
    // Undoing every edit brings the document back to unmodified although the button is still
    // enabled; then nothing is sent.
    if (!commentEdit->document()->isModified()) {
        saveButton->setEnabled(false);
        return;
    }
    static const char *starts[] = {"alter table ", "alter view ", "alter external script "};
    // The statement runs asynchronously and its result arrives in customEvent, since this page is
    // passed as the receiver. An emptied editor sends set comment to ''.
    named->submitQuery(commentStatement(QString::fromLatin1(starts[kind()]), named->qualifiedName(),
                                        commentEdit->toPlainText()),
                       this, 1);
}

// Handles the end of the statement sent by saveTableComment. The job belongs to this handler,
// which deletes it after success and failure alike; only a successful statement is written to the
// action log.
void InfoTabWidget::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (named && job) {
        if (job->errored) {
            Metadata *root = named->metadata();
            static const char *ends[] = {"table comment", "view comment", "external script comment"};
            if (root && root->callbackInterface())
                named->reportJobError(QStringLiteral("failed to alter ") + QString::fromLatin1(ends[kind()]), job);
        } else {
            named->logAction(job->sql);
        }
    }
    delete job;
    if (saveButton)
        saveButton->setEnabled(false);
}

// ---------------------------------------------------------------- Dependencies

DepenenciesTabWidget::DepenenciesTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *dependenciesItem,
                                           DataItem *dependentViewsItem)
    : TabWidget(view, dependenciesItem, object), dependentViewsItem(dependentViewsItem)
{
    // The layout flag decides which columns of a row are read. It is taken again on each
    // itemChanged, so it always matches the rows being shown.
    if (auto *dependencies = qobject_cast<DependenciesItem *>(dependenciesItem))
        shortRows = dependencies->legacyLayout;
}

bool DepenenciesTabWidget::isView() const
{
    return qobject_cast<View *>(object.data()) != nullptr;
}

bool DepenenciesTabWidget::rowLessByValue1(DataItem *a, DataItem *b)
{
    return a->valueString(1) < b->valueString(1);
}

bool DepenenciesTabWidget::rowLessByValue2(DataItem *a, DataItem *b)
{
    return a->valueString(2) < b->valueString(2);
}

bool DepenenciesTabWidget::rowLessByValue3(DataItem *a, DataItem *b)
{
    return a->valueString(3) < b->valueString(3);
}

// The first call builds one tree, or two for a view, and fills them from the rows the item already
// has. The signals are connected only then, so the slots do not run before the trees exist.
void DepenenciesTabWidget::updateContents(bool refresh)
{
    if (!queriedItem || !object)
        return;
    if (!built()) {
        auto *box = new QVBoxLayout(this);
        box->addWidget(new QLabel(isView() ? QStringLiteral("Views that depend upon this view:")
                                           : QStringLiteral("Views that depend upon this table:")));
        auto makeTree = [this, box] {
            auto *tree = new QTreeWidget;
            tree->setHeaderHidden(true);
            tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
            tree->header()->setStretchLastSection(false);
            tree->setSelectionMode(QAbstractItemView::SingleSelection);
            connect(tree, &QTreeWidget::doubleClicked, this, &DepenenciesTabWidget::treeDoubleClicked);
            box->addWidget(tree);
            auto *root = new QTreeWidgetItem(QStringList(object->name()));
            QFont font = root->font(0);
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() + 2);
            root->setFont(0, font);
            // The root has to be in the tree before setExpanded, which has no effect on an item
            // without a tree. The recursive fills keep the same order of adding first and
            // expanding later.
            tree->addTopLevelItem(root);
            root->setExpanded(true);
            return std::make_pair(tree, root);
        };
        std::tie(dependentsTree, dependentsRoot) = makeTree();
        if (isView()) {
            box->addWidget(new QLabel(QStringLiteral("Views and tables that this view depends on.")));
            std::tie(dependenciesTree, dependenciesRoot) = makeTree();
        }
        connect(queriedItem, &DataItem::itemChanged, this, &DepenenciesTabWidget::itemChanged);
        if (dependentViewsItem)
            connect(dependentViewsItem, &DataItem::itemChanged, this, &DepenenciesTabWidget::dependentViewsItemChanged);
        itemChanged(queriedItem);
    }
    if (!refresh || setting("options/generaloptions/metadataupdate@dependencies", false))
        queriedItem->requestUpdate();
}

// Rebuilds the trees from scratch out of a flat list of rows, each linking a view to one object it
// depends on. Short rows hold view id, view name, object id, object name. Long rows hold each name
// in two parts, which moves the object's id from column 2 to column 3.
void DepenenciesTabWidget::itemChanged(DataItem *item)
{
    if (!dependentsRoot || !object)
        return;
    clearTreeItem(dependentsRoot);
    if (dependenciesRoot)
        clearTreeItem(dependenciesRoot);
    if (auto *dependencies = qobject_cast<DependenciesItem *>(item))
        shortRows = dependencies->legacyLayout;
    // The same rows are indexed twice: byDependent by the id of the object depended on, to walk up
    // to the views using it, and byView by the view's id, to walk down to what it uses. Rows whose
    // id is not a number are left out.
    RowsById byDependent;
    RowsById byView;
    for (int i = 0; item && i < item->childCount(); ++i) {
        DataItem *row = item->child(i);
        bool ok = false;
        const int dependent = row->valueString(shortRows ? 2 : 3).toInt(&ok);
        if (ok)
            byDependent.insert(dependent, row);
        if (dependenciesRoot) {
            const int viewId = row->valueString(0).toInt(&ok);
            if (ok)
                byView.insert(viewId, row);
        }
    }
    const int id = object->id();
    // The path starts with the object's own id, so a chain that leads back to it is cut at that
    // point.
    addDependentViews(byDependent, dependentsRoot, id, {id});
    if (dependenciesRoot) {
        addDependencies(byView, dependenciesRoot, id, {id});
        dependenciesRoot->setExpanded(true);
    }
    dependentsRoot->setExpanded(true);
    // Clearing the tree also removed the entries that came from the listing, so the listing is
    // requested again and dependentViewsItemChanged can add them back.
    if (auto *listing = qobject_cast<QueriedItem *>(dependentViewsItem.data()))
        listing->requestUpdate();
}

// Adds the views that use id, then for each the views that use it. If view 10 uses table 5 and
// view 11 uses view 10, the call for 5 adds 10, and the call for 10 adds 11 beneath it.
void DepenenciesTabWidget::addDependentViews(const RowsById &rows, QTreeWidgetItem *parent, int id, QList<int> path)
{
    QList<DataItem *> found = rows.values(id);
    std::stable_sort(found.begin(), found.end(), rowLessByValue1);
    for (DataItem *row : found) {
        const QString name = shortRows ? row->valueString(1)
                                       : row->valueString(1) + QLatin1Char('.') + row->valueString(2);
        const int child = row->valueString(0).toInt();
        auto *entry = new QTreeWidgetItem(QStringList(name));
        parent->addChild(entry);
        // A view already on the way down from the root is shown once more with a mark and not
        // followed, which ends the recursion on a cycle.
        if (path.contains(child)) {
            entry->setText(0, name + QStringLiteral(" (circular)"));
            continue;
        }
        // Each branch gets its own copy of the path, so a view reached along two separate branches
        // is listed in full under both and not marked as circular.
        addDependentViews(rows, entry, child, path + QList<int>{child});
        entry->setExpanded(true);
    }
}

// The same walk in the other direction: rows are found by the view's id, and the object's id is
// followed next. A table ends its branch because no row has it as the view.
void DepenenciesTabWidget::addDependencies(const RowsById &rows, QTreeWidgetItem *parent, int id, QList<int> path)
{
    QList<DataItem *> found = rows.values(id);
    std::stable_sort(found.begin(), found.end(), shortRows ? rowLessByValue2 : rowLessByValue3);
    for (DataItem *row : found) {
        const QString name = shortRows ? row->valueString(3)
                                       : row->valueString(4) + QLatin1Char('.') + row->valueString(5);
        const int child = row->valueString(shortRows ? 2 : 3).toInt();
        auto *entry = new QTreeWidgetItem(QStringList(name));
        parent->addChild(entry);
        if (path.contains(child)) {
            entry->setText(0, name + QStringLiteral(" (circular)"));
            continue;
        }
        addDependencies(rows, entry, child, path + QList<int>{child});
        entry->setExpanded(true);
    }
}

void DepenenciesTabWidget::dependentViewsItemChanged(DataItem *)
{
    DataItem *listing = dependentViewsItem.data();
    Metadata *root = rootOf(object.data());
    if (!listing || !dependentsRoot || !root || !root->serverAtLeast700() || listing->childCount() <= 1)
        return;
    // parents[n] is the entry that lines of level n go under. "S.A" at level 0 goes under the root
    // and becomes parents[1]; "   S.B", indented by 3, is level 1 and goes under S.A; a following
    // "S.C" at level 0 replaces S.A in parents[1].
    QList<QTreeWidgetItem *> parents{dependentsRoot};
    QFont italic = dependentsRoot->font(0);
    italic.setBold(false);
    italic.setItalic(true);
    // The font is copied from the root, which was made bold and 2 points larger, so both are taken
    // back here.
    italic.setPointSizeF(italic.pointSizeF() - 2);
    if (listing->child(1)->valueString(0).startsWith(QLatin1String("[no")))
        return;
    DatabaseView *view = mainDatabaseView();
    if (!view)
        return;
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    const int schemaId = named ? named->schemaId() : -1;
    for (int i = 1; i < listing->childCount(); ++i) {
        const QString line = listing->child(i)->valueString(0);
        int indent = 0;
        while (indent < line.size() && line.at(indent) == QLatin1Char(' '))
            ++indent;
        // Three spaces make one level, so an indent of 6 gives level 2. A blank line would count
        // as level 0 but is skipped below.
        const int level = indent < line.size() ? indent / 3 : 0;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QStringList parts = trimmed.split(QLatin1Char('.'));
        // A line that is not a dotted name ends the reading of the listing, while blank lines are
        // merely passed over.
        if (parts.size() < 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            return;
        auto unquote = [](QString part) {
            if (part.startsWith(QLatin1Char('"')))
                part.remove(0, 1);
            if (part.endsWith(QLatin1Char('"')))
                part.chop(1);
            return part;
        };
        const QString name = unquote(parts.at(0)) + QLatin1Char('.') + unquote(parts.at(1));
        // A line deeper than any parent known so far has nothing to hang under and is left out;
        // this also keeps the index below in range.
        if (level >= parents.size())
            continue;
        QTreeWidgetItem *parent = parents.at(level);
        QTreeWidgetItem *entry = nullptr;
        // Entries that itemChanged already put there are found by name and reused, so the listing
        // adds only what is missing under that parent.
        for (int c = 0; c < parent->childCount() && !entry; ++c) {
            if (parent->child(c)->text(0) == name)
                entry = parent->child(c);
        }
        if (!entry) {
            entry = new QTreeWidgetItem(QStringList(name));
            // Italic marks a name that the database view cannot find.
            if (!view->findTableOrView(name, schemaId))
                entry->setFont(0, italic);
            parent->addChild(entry);
            parent->setExpanded(true);
        }
        if (parents.size() <= level + 1)
            parents.append(entry);
        else
            parents[level + 1] = entry;
    }
}

void DepenenciesTabWidget::treeDoubleClicked()
{
    // Both trees share this slot, so the sender tells which one was clicked. The object's own
    // schema id goes along with the entry's text.
    auto *tree = qobject_cast<QTreeWidget *>(sender());
    auto *named = dynamic_cast<TableOrViewOrScript *>(object.data());
    if (!tree || !tree->currentItem() || !named)
        return;
    emit displayTableOrView(tree->currentItem()->text(0), named->schemaId());
}

// ---------------------------------------------------------------- Privileges

namespace {

// The privileges tabs' shared build: a grid over the item, filled at once.
template <typename Tab, typename Slot>
void buildPrivilegesGrid(Tab *tab, CopyEnabledTableView *&tableView, TableModel *model, QueriedItem *item, Slot slot)
{
    auto *box = new QVBoxLayout(tab);
    tableView = new CopyEnabledTableView;
    tableView->verticalHeader()->setDefaultSectionSize(20);
    tableView->setModel(model);
    box->addWidget(tableView);
    // After connecting, the slot is called once by hand to show the rows the item already has.
    // That call creates the first model, and with it the stored column formats are applied.
    QObject::connect(item, &DataItem::itemChanged, tab, slot);
    (tab->*slot)(item);
}

} // namespace

PrivilegesTabWidget::PrivilegesTabWidget(ObjectViewWidget *view, TableOrView *object, QueriedItem *item)
    : TabWidget(view, item, object)
{
}

void PrivilegesTabWidget::updateContents(bool refresh)
{
    if (!queriedItem)
        return;
    if (!built())
        buildPrivilegesGrid(this, tableView, model, queriedItem, &PrivilegesTabWidget::itemChanged);
    if (!refresh || setting("options/generaloptions/metadataupdate@privileges", false))
        queriedItem->requestUpdate();
}

UserAllPrivilegesTabWidget::UserAllPrivilegesTabWidget(ObjectViewWidget *view, DataItem *object, QueriedItem *item)
    : TabWidget(view, item, object), displayItem(new DataItem)
{
    // The name is kept to tell the user's own privileges from inherited ones in objectKey. It
    // stays empty when the item has no user.
    if (auto *all = qobject_cast<UserAllPrivilegesItem *>(item); all && all->user())
        userName = all->user()->name();
    displayItem->setValues({QStringLiteral("Object"), QStringLiteral("Privileges on object")});
}

UserAllPrivilegesTabWidget::~UserAllPrivilegesTabWidget()
{
    // The model reads displayItem, which this page owns, so the grid and model have to go first.
    releaseGrid();
    delete displayItem;
}

// Rows with the same key end up in one line of the grid. For user U, a row with R in column 1,
// table and S.T in columns 4 and 5 and "  3" in column 6 gives "table:S.T column=3 ( inherited
// from R)".
QString UserAllPrivilegesTabWidget::objectKey(DataItem *row, const QString &userName)
{
    QString key = row->valueString(4) + QLatin1Char(':') + row->valueString(5);
    // The server writes a column's number with to_char, which pads it on the
    // left to the width of its picture.
    const QString columns = row->valueString(6).trimmed();
    if (!columns.isEmpty() && columns != QLatin1String("all"))
        key += QStringLiteral(" column=") + columns;
    if (row->valueString(1) != userName)
        key += QStringLiteral(" ( inherited from ") + row->valueString(1) + QLatin1Char(')');
    return key;
}

void UserAllPrivilegesTabWidget::updateContents(bool refresh)
{
    if (!queriedItem)
        return;
    if (!built())
        buildPrivilegesGrid(this, tableView, model, queriedItem, &UserAllPrivilegesTabWidget::itemChanged);
    if (!refresh || setting("options/generaloptions/metadataupdate@privileges", false))
        queriedItem->requestUpdate();
}

// Condenses one row per privilege into one row per object. For the same key, SELECT followed by
// INSERT with "yes" in column 3 becomes "SELECT, INSERT(grant)".
void UserAllPrivilegesTabWidget::itemChanged(DataItem *item)
{
    // Taken now because model is set to null further down; read later, it would be true each time
    // and the column formats would be applied again on every refill.
    const bool first = model == nullptr;
    TableModel *old = model;
    privilegesByObject.clear();
    for (int i = 0; item && i < item->childCount(); ++i) {
        DataItem *row = item->child(i);
        const QString key = objectKey(row, userName);
        QString text = privilegesByObject.value(key);
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += row->valueString(2);
        if (row->valueString(3) == QLatin1String("yes"))
            text += QStringLiteral("(grant)");
        privilegesByObject.insert(key, text);
    }
    // The grid's old model goes with the rows it showed.
    model = nullptr;
    if (tableView)
        tableView->setModel(nullptr);
    delete old;
    int j = 0;
    for (auto it = privilegesByObject.constBegin(); it != privilegesByObject.constEnd(); ++it, ++j) {
        // Display rows are reused by position and rewritten only where key or text differ; new
        // ones are appended when there are more keys than rows.
        if (DataItem *row = displayItem->child(j)) {
            if (row->valueString(0) != it.key() || row->valueString(1) != it.value())
                row->setValues({it.key(), it.value()});
        } else {
            auto *added = new DataItem;
            added->setValues({it.key(), it.value()});
            displayItem->appendChild(added);
        }
    }
    // A new read replaces the rows: privileges revoked since go.
    while (displayItem->childCount() > j) {
        DataItem *gone = displayItem->child(displayItem->childCount() - 1);
        displayItem->removeChild(gone);
        // A row still held by another parent is only detached here, not deleted.
        if (gone->parentCount() == 0)
            delete gone;
    }
    model = new TableModel(displayItem);
    attachModel(first);
}

// ---------------------------------------------------------------- Create Text

CreateTextTabWidget::CreateTextTabWidget(ObjectViewWidget *view, TableOrView *object, CreateTextItem *createTextItem,
                                         CreateImageTextItem *createImageTextItem)
    : TabWidget(view, createTextItem, object), createImageTextItem(createImageTextItem)
{
}

// Decides whether the image text is queried as well; for other objects its group box stays hidden.
bool CreateTextTabWidget::isImage() const
{
    return object && object->property(QStringLiteral("isimage")) == QLatin1String("true");
}

void CreateTextTabWidget::updateContents(bool refresh)
{
    if (!queriedItem)
        return;
    if (!built()) {
        auto *box = new QVBoxLayout(this);
        auto *createGroup = new QGroupBox(QStringLiteral("Create Text"));
        auto *createBox = new QVBoxLayout(createGroup);
        createTextEdit = new QTextEdit;
        createTextEdit->setReadOnly(true);
        createBox->addWidget(createTextEdit, 1);
        box->addWidget(createGroup, 0);
        imageTextGroup = new QGroupBox(QStringLiteral("Create Image Text"));
        imageTextGroup->hide();
        auto *imageBox = new QVBoxLayout(imageTextGroup);
        imageTextEdit = new QTextEdit;
        imageTextEdit->setReadOnly(true);
        imageTextEdit->hide();
        imageBox->addWidget(imageTextEdit, 1);
        box->addWidget(imageTextGroup, 1);
        // One slot serves both items and tells them apart by type. Calling it by hand below shows
        // the texts that are already loaded, before any query is sent.
        connect(queriedItem, &DataItem::itemChanged, this, &CreateTextTabWidget::itemChanged);
        if (createImageTextItem)
            connect(createImageTextItem, &DataItem::itemChanged, this, &CreateTextTabWidget::itemChanged);
        itemChanged(queriedItem);
        if (isImage() && createImageTextItem)
            itemChanged(createImageTextItem);
    }
    if (!refresh || setting("options/generaloptions/metadataupdate@createtext", false)) {
        queriedItem->requestUpdate();
        if (isImage() && createImageTextItem)
            createImageTextItem->requestUpdate();
    }
}

void CreateTextTabWidget::itemChanged(DataItem *item)
{
    // Server texts are shown as they are, never as rich text.
    if (auto *create = qobject_cast<CreateTextItem *>(item); create && createTextEdit)
        createTextEdit->setPlainText(create->createText());
    if (auto *image = qobject_cast<CreateImageTextItem *>(item); image && imageTextEdit) {
        const QString text = image->createImageText();
        // The image group appears with the first text that is not empty. A later empty answer
        // leaves the text shown before in place.
        if (!text.isEmpty()) {
            imageTextEdit->setPlainText(text);
            imageTextEdit->show();
            imageTextGroup->show();
        }
    }
}
