/*
 * Composes the statements that describe one table or view and keeps their results as items or as
 * properties of the owner. An accessor of TableOrView makes an item on first use; the statement is
 * composed in the constructor or at the start of requestUpdate. With prepared statements the
 * handle is looked up in the root's cache under a key, and an item whose handle is still missing
 * submits nothing. releaseDetailItems ends the life of the whole set.
 */
#include "qtapps/qvconsole/meta/qvc_detailitems.h"

#include <QEvent>

#include <vector>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// A null owner gives an empty name, so the constructors can compose a statement without testing
// the owner first.
QString qualifiedNameOf(DataItem *owner)
{
    return owner ? owner->property(prop::qualifiedName) : QString();
}

// Whether the root's schemas collection knows the schema: the statements
// of the content items are only made for an object of a known schema.
bool schemaKnown(Metadata *root, int schemaId)
{
    Schemas *schemas = root ? root->schemas() : nullptr;
    return schemas && schemas->schemaById(schemaId);
}

// True implies a non-null root with a database; choose() relies on this when it uses root without
// a test of its own.
bool usesPrepared(Metadata *root)
{
    Database *database = root ? root->database() : nullptr;
    return database && database->usePreparedStatements();
}

// CreateTextItem reads SYS.OXA_SQL_FRAGMENTS from 7.0.0 on. A missing root or database counts as
// an older server.
bool atLeast700(Metadata *root)
{
    Database *database = root ? root->database() : nullptr;
    return database && database->serverVersionAtLeast(7, 0, 0, QString());
}

} // namespace

// ---------------------------------------------------------------- KeyedDetailItem

KeyedDetailItem::KeyedDetailItem(Metadata *root, DataItem *owner) : QueriedItem(root, owner) {}

// Called from the constructors of the derived items, so an item keeps the form chosen here. On the
// literal path cacheKey stays empty, which tells requestUpdate that there is no handle to wait
// for. On the prepared path the handle may already be cached by another item with the same key;
// otherwise its preparation starts here, before the first update.
void KeyedDetailItem::choose(const QString &key, const QString &preparedSql, const QString &literal)
{
    Metadata *root = metadata();
    DataItem *item = owner();
    if (!usesPrepared(root)) {
        setSql(literal);
        return;
    }
    cacheKey = key;
    setSql(preparedSql);
    // The first entry is the number of parameters: an owner with id 42 gives {1, 42}.
    const int params[2] = {1, item ? item->id() : 0};
    setParameters(params);
    setPreparedStatement(root->preparedStatement(key));
    if (preparedStatement() == SQL_NULL_HSTMT)
        root->prepareStatement(this, key, preparedSql);
}

void KeyedDetailItem::requestUpdate()
{
    Metadata *root = metadata();
    if (!root)
        return;
    // The handle may have reached the cache since choose() ran, so it is looked up once more
    // before giving up.
    if (!cacheKey.isEmpty() && preparedStatement() == SQL_NULL_HSTMT) {
        setPreparedStatement(root->preparedStatement(cacheKey));
        // The root updates this item again once the statement is ready.
        if (preparedStatement() == SQL_NULL_HSTMT)
            return;
    }
    QueriedItem::requestUpdate();
}

// ---------------------------------------------------------------- content and row count

ContentItem::ContentItem(Metadata *root, TableOrView *owner, int schemaId) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Content"));
    setObjectName(QStringLiteral("content"));
    // A table may hold millions of rows: they come in batches, compactly.
    setRowsInBatches(true);
    if (schemaKnown(root, schemaId))
        setSql(QStringLiteral("select * from ") + qualifiedNameOf(owner) + QStringLiteral(" at now"));
}

PartialContentItem::PartialContentItem(Metadata *root, TableOrView *owner, int schemaId) : QueriedItem(root, owner)
{
    setText(QStringLiteral("PartialContent"));
    setObjectName(QStringLiteral("partialcontent"));
    setRowsInBatches(true);
    // Composing the text also sets ramColumns, which stays false for an unknown schema. Later
    // updates compose the text anew but leave that flag alone.
    if (schemaKnown(root, schemaId))
        setSql(selectFromRamColumns(&ramColumns) + QStringLiteral(" at now"));
}

// Takes the ColumnItem children whose foreground is blue, which is how a column in RAM is
// recognised here. With A and C blue and B black, the quoted names of A and C are listed in the
// order of the children. The caller adds any where clause and the closing "at now".
QString PartialContentItem::selectFromRamColumns(bool *found) const
{
    DataItem *table = owner();
    QString sql = QStringLiteral("select ");
    *found = false;
    if (table) {
        for (DataItem *child : table->childList()) {
            if (!child->inherits("ColumnItem") || child->foreground() != QLatin1String("blue"))
                continue;
            if (*found)
                sql += QStringLiteral(", ");
            sql += quotedIdentifier(child->name());
            *found = true;
        }
    }
    return sql + QStringLiteral(" from ") + qualifiedNameOf(table);
}

// The statement is rebuilt on each update, because the columns in RAM and the predicate may have
// changed since the last one. An owner that is not a Table submits nothing.
void PartialContentItem::requestUpdate()
{
    auto *table = qobject_cast<Table *>(owner());
    if (!table)
        return;
    bool found = false;
    QString sql = selectFromRamColumns(&found);
    // The predicate was read from the server and is SQL as it stands.
    if (table->isHorizontallyFragmented())
        sql += QStringLiteral(" where ") + table->predicate();
    setSql(sql + QStringLiteral(" at now"));
    QueriedItem::requestUpdate();
}

// When item is null, of another class or reports no horizontal fragmentation, the where clause is
// left out and the RAM columns are selected for all rows.
void PartialContentItem::fragChanged(DataItem *item)
{
    if (!qobject_cast<Table *>(owner()))
        return;
    bool found = false;
    QString sql = selectFromRamColumns(&found);
    auto *fragmentation = qobject_cast<FragmentationItem *>(item);
    if (fragmentation && fragmentation->isHorizontallyFragmented())
        sql += QStringLiteral(" where ") + fragmentation->predicate();
    setSql(sql + QStringLiteral(" at now"));
    QueriedItem::requestUpdate();
}

RowCountItem::RowCountItem(Metadata *root, TableOrView *owner, int schemaId) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Row Count"));
    setObjectName(QStringLiteral("rowcount"));
    if (!owner || !schemaKnown(root, schemaId))
        return;
    const QString name = owner->qualifiedName();
    const QString predicate = owner->predicate();
    // The type literal keeps the two counts apart. A union drops equal rows, so without it a table
    // with 1000 rows, all in RAM, would yield one row instead of two. Testing for an empty
    // predicate avoids a where clause with nothing after it.
    if (owner->isHorizontallyFragmented() && !predicate.isEmpty())
        setSql(QStringLiteral("select count(*) as \"count\", 'total rows' as \"type\"  from ") + name +
               QStringLiteral("\nunion\nselect count(*) as \"count\", 'rows in RAM' as \"type\" from ") + name +
               QStringLiteral(" where ") + predicate + QStringLiteral("\nat now"));
    else
        setSql(QStringLiteral("select count(*) from ") + name + QStringLiteral(" at now"));
}

// ---------------------------------------------------------------- DDL texts

CreateTextItem::CreateTextItem(Metadata *root, TableOrView *owner) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Create Text"));
    setObjectName(QStringLiteral("createtext"));
}

// The creation text can be stored in pieces: the first in OXA_VIEW or OXA_BASE, numbered -1 by the
// statement, and the others in OXA_SQL_FRAGMENTS with their own SEQ. takeResults orders the pieces
// by this number, which also keeps two pieces of equal text from being merged by the union. Tables
// and views have separate cache keys because their statements differ.
void CreateTextItem::requestUpdate()
{
    Metadata *root = metadata();
    DataItem *object = owner();
    if (!root || !object)
        return;
    const bool view = !object->inherits("Table");
    const bool fragments = atLeast700(root);
    if (usesPrepared(root)) {
        const QString key = view ? QStringLiteral("CreateViewTextItem") : QStringLiteral("CreateTableTextItem");
        if (preparedStatement() == SQL_NULL_HSTMT)
            setPreparedStatement(root->preparedStatement(key));
        if (preparedStatement() == SQL_NULL_HSTMT) {
            QString sql;
            if (view)
                sql = fragments ? QStringLiteral("select TEXT_SEQ,-1 from SYS.OXA_VIEW where TABLE_ID=?\nunion select "
                                                 "TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=? and type=4\nat now")
                                : QStringLiteral("select TEXT_SEQ,-1 from SYS.OXA_VIEW where TABLE_ID=? at now");
            else
                sql = fragments ? QStringLiteral("select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=?\nunion select "
                                                 "TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=? and type=3\nat now")
                                : QStringLiteral("select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=? at now");
            setSql(sql);
            root->prepareStatement(this, key, sql);
            return;
        }
        const int params[3] = {2, object->id(), object->id()};
        setParameters(params);
    } else if (sql().isEmpty()) {
        // The id is part of the literal text, so the text is built on the first update and reused
        // by later ones.
        const QString id = object->idText();
        QString text = view ? QStringLiteral("select TEXT_SEQ, -1 from SYS.OXA_VIEW where TABLE_ID=") + id
                            : QStringLiteral("select TEXT, -1 from SYS.OXA_BASE where TABLE_ID=") + id;
        if (fragments)
            text += QStringLiteral("\nunion select TEXT, SEQ from SYS.OXA_SQL_FRAGMENTS where ID=") + id +
                    (view ? QStringLiteral(" and type=4\nat now") : QStringLiteral(" and type=3 at now"));
        else
            text += QStringLiteral(" at now");
        setSql(text);
    }
    QueriedItem::requestUpdate();
}

// Joins the pieces in order of their number. An empty result, a repeated position or a gap returns
// early and leaves createText as it was, so an incomplete text does not replace an earlier one.
void CreateTextItem::takeResults(DataItem *results)
{
    const int n = results ? results->childCount() : 0;
    if (n == 0)
        return;
    QString text;
    if (n == 1) {
        text = results->child(0)->valueString(0);
    } else {
        std::vector<DataItem *> pieces(n, nullptr);
        for (DataItem *row : results->childList()) {
            // Numbers start at -1, so adding 1 gives the slot: rows numbered 1, -1 and 0 go to
            // slots 2, 0 and 1. A row outside the range is skipped, and the slot left empty by it
            // stops the join below.
            const int position = row->valueString(1).toInt() + 1;
            if (position < 0 || position >= n)
                continue;
            if (pieces[position])
                return;
            pieces[position] = row;
        }
        for (DataItem *piece : pieces) {
            // A gap: some piece is missing, so the text would be wrong.
            if (!piece)
                return;
            text += piece->valueString(0);
        }
    }
    // A text with line breaks keeps its own layout; one on a single line is laid out by
    // prettyPrint.
    if (!text.contains(QLatin1Char('\n')))
        text = prettyPrint(text);
    if (DataItem *object = owner())
        object->setProperty(QStringLiteral("createText"), text, false);
}

QString CreateTextItem::createText() const
{
    DataItem *object = owner();
    return object ? object->property(QStringLiteral("createText")) : QString();
}

CreateImageTextItem::CreateImageTextItem(Metadata *root, TableOrView *owner) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Create Image Text"));
    setObjectName(QStringLiteral("createimagetext"));
    setSql(QStringLiteral("explain ") + qualifiedNameOf(owner));
}

// Collects the lines between the marker and the next empty line of the explanation. Without a
// result or a marker createImageText becomes empty, whereas CreateTextItem keeps its earlier text.
void CreateImageTextItem::takeResults(DataItem *results)
{
    QString text;
    bool capturing = false;
    if (results) {
        for (DataItem *row : results->childList()) {
            const QString line = row->valueString(0);
            if (capturing) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += line;
            }
            // The switch comes after the append, so the marker that starts a capture is left out,
            // while the closing empty line still adds a line break. Marker, A, B and an empty line
            // give A and B, each followed by a break. A later marker resumes capturing into the
            // same text.
            if (line == QLatin1String("Create image text:-"))
                capturing = true;
            else if (line.isEmpty())
                capturing = false;
        }
    }
    if (DataItem *object = owner())
        object->setProperty(QStringLiteral("createImageText"), text, false);
}

QString CreateImageTextItem::createImageText() const
{
    DataItem *object = owner();
    return object ? object->property(QStringLiteral("createImageText")) : QString();
}

// ---------------------------------------------------------------- dependencies

DependenciesItem::DependenciesItem(Metadata *root, DataItem *owner) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Dependencies"));
    setObjectName(QStringLiteral("depenencies"));
}

// The list covers the whole connection, so the statement takes no id and has no parameters.
// legacyLayout is set before anything is submitted, because the positions of the names in the rows
// depend on it.
void DependenciesItem::requestUpdate()
{
    Metadata *root = metadata();
    if (!root)
        return;
    Database *database = root->database();
    const QString patch = database ? database->patchLevel() : QString();
    // The patch level is compared as text. On 7.2 patch c is legacy and patch m is not; an empty
    // patch sorts before a, and l2 sorts after l, so neither of them is legacy.
    legacyLayout = database && database->majorVersion() == 7 && database->minorVersion() == 2 &&
                   patch >= QLatin1String("a") && patch <= QLatin1String("l");
    const QString sql =
        legacyLayout
            ? QStringLiteral("select vd.VIEW_ID, t.NAME, vd.DEPENDENT_ID, d.NAME from SYS.OXA_VIEW_DEPENDENCY vd, "
                             "SYS.OXA_TABLE t, SYS.OXA_TABLE d where vd.VIEW_ID = t.ID and vd.DEPENDENT_ID = d.ID "
                             "order by t.NAME desc at now")
            : QStringLiteral("select vd.VIEW_ID, t.S_NAME, t.T_NAME, vd.DEPENDENT_ID, d.S_NAME, d.T_NAME from "
                             "SYS.OXA_VIEW_DEPENDENCY vd, SYS.OXA_TBL_VIEW_DETAILS t, SYS.OXA_TBL_VIEW_DETAILS d "
                             "where vd.VIEW_ID = t.T_ID and vd.DEPENDENT_ID = d.T_ID order by t.T_NAME desc at now");
    if (usesPrepared(root)) {
        const QString key = QStringLiteral("DependenciesItem");
        if (preparedStatement() == SQL_NULL_HSTMT)
            setPreparedStatement(root->preparedStatement(key));
        if (preparedStatement() == SQL_NULL_HSTMT) {
            setSql(sql);
            root->prepareStatement(this, key, sql);
            return;
        }
        setParameters(nullptr);
    } else {
        setSql(sql);
    }
    QueriedItem::requestUpdate();
}

DependentViewsItem::DependentViewsItem(Metadata *root, TableOrView *owner) : QueriedItem(root, owner)
{
    setText(QStringLiteral("DependentViews"));
    setObjectName(QStringLiteral("depenentviews"));
}

void DependentViewsItem::requestUpdate()
{
    DataItem *object = owner();
    if (!object)
        return;
    setSql(QStringLiteral("explain ") + qualifiedNameOf(object) + QStringLiteral(" dependent views"));
    QueriedItem::requestUpdate();
}

// ---------------------------------------------------------------- external table, fragmentation, columns

ExternalTableItem::ExternalTableItem(Metadata *root, DataItem *owner) : KeyedDetailItem(root, owner)
{
    setText(QStringLiteral("ExternalTable"));
    setObjectName(QStringLiteral("externaltable"));
    // One test on both paths: the plain views from 7.9.2, and from 7.9.1
    // at patch level s121026.
    Database *database = root ? root->database() : nullptr;
    const bool plain = database && (database->serverVersionAtLeast(7, 9, 2, QString()) ||
                                    (database->serverVersionAtLeast(7, 9, 1, QString()) &&
                                     database->patchLevel() >= QLatin1String("s121026")));
    // Gives sys.oxa_external_table when plain and sys.oxa_allexternal_table otherwise, and the
    // same for the connector table.
    const QString all = plain ? QString() : QStringLiteral("all");
    const QString head = QStringLiteral("select table_id,ec.name,seq,ex.target,internal_target,format, "
                                        "file_type,cs.name \nfrom sys.oxa_") +
                         all + QStringLiteral("external_table ex, sys.oxa_") + all +
                         QStringLiteral("external_connector ec, sys.oxa_character_set cs \nwhere table_id=");
    const QString tail = QStringLiteral(" and ex.connector_id=ec.id and ex.character_set=cs.id at now;");
    choose(QStringLiteral("ExternalTableItem"), head + QLatin1Char('?') + tail,
           head + (owner ? owner->idText() : QString()) + tail);
}

FragmentationItem::FragmentationItem(Metadata *root, DataItem *owner) : KeyedDetailItem(root, owner)
{
    setText(QStringLiteral("Fragmentataion"));
    setObjectName(QStringLiteral("fragmentataion"));
    const QString head = QStringLiteral("select PRED from SYS.OXA_FRAGMENTING_PREDS where TABLE_ID=");
    choose(QStringLiteral("FragmentationItem"), head + QStringLiteral("? at now"),
           head + (owner ? owner->idText() : QString()) + QStringLiteral(" at now"));
    setProperty(prop::horizontallyFragmented, valueFalse, false);
}

// Flag and predicate change together. A NULL predicate arrives as the text "(null)" and gives
// false with an empty predicate; another text gives true with that text. When there is no row, the
// earlier values stay on both the item and the table.
void FragmentationItem::takeResults(DataItem *results)
{
    if (!results || results->childCount() == 0)
        return;
    const QString text = results->child(0)->valueString(0);
    const bool isNull = text == QLatin1String("(null)");
    const QString flag = isNull ? valueFalse : valueTrue;
    const QString predicate = isNull ? QString() : text;
    DataItem *table = owner();
    setProperty(prop::horizontallyFragmented, flag, false);
    if (table)
        table->setProperty(prop::isHorizontallyFragmented, flag, false);
    setProperty(prop::predicate, predicate, false);
    if (table)
        table->setProperty(prop::predicate, predicate, false);
}

ColumnMetadataItem::ColumnMetadataItem(Metadata *root, TableOrView *owner, int schemaId) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Column Metadata"));
    setObjectName(QStringLiteral("columnmetadata"));
    // The condition 0=1 matches no row, so the result carries the column description without data.
    if (schemaKnown(root, schemaId))
        setSql(QStringLiteral("select * from ") + qualifiedNameOf(owner) + QStringLiteral(" where 0=1 at now"));
}

// Runs the statement directly on the owner's processor instead of going through
// QueriedItem::requestUpdate. customEvent then takes the description from the finished job and
// clears the status text set here.
void ColumnMetadataItem::requestUpdate()
{
    Metadata *root = metadata();
    DataItem *object = owner();
    if (!root || !object)
        return;
    SQLProcessor *worker = root->processorFor(object);
    if (!worker)
        return;
    const QString word = object->inherits("View") ? QStringLiteral("view") : QStringLiteral("table");
    root->setStatusText(QStringLiteral("Updating ") + text() + QStringLiteral(" for ") + word + QLatin1Char(' ') +
                        qualifiedNameOf(object) + QStringLiteral(" ."));
    emit itemUpdateRequested(this);
    worker->execute(sql(), this, 1, nullptr, -1);
}

// A missing job is reported like a failed one, while a job that succeeded without a description
// changes nothing and reports nothing. In all these cases completion is signalled, so listeners
// hear the end of a failed update too.
void ColumnMetadataItem::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    Metadata *root = metadata();
    if (job && !job->errored && job->description)
        takeResults(job->description.data());
    else if (root && (!job || job->errored))
        root->reportJobError(QStringLiteral("Error Updating ") + text(), job);
    if (root)
        root->setStatusText(QString());
    // The item disposes of the finished job. takeResults reads a description held by the job, so
    // the deletion has to come after it.
    delete job;
    event->accept();
    notifyChanged();
    emit itemUpdateComplete(this);
}

// ---------------------------------------------------------------- the root's dependencies item

DependenciesItem *Metadata::dependenciesItem()
{
    if (!dependencies)
        dependencies = new DependenciesItem(this, nullptr);
    return dependencies;
}

// ---------------------------------------------------------------- TableOrView's accessors

struct TableOrView::DetailItems
{
    // One slot per kind of item, null until its accessor is first called. A new kind needs a slot,
    // an accessor and a line in releaseDetailItems, or its item would leak.
    ContentItem *content = nullptr;
    PartialContentItem *partialContent = nullptr;
    RowCountItem *rowCount = nullptr;
    CreateTextItem *createText = nullptr;
    CreateImageTextItem *createImageText = nullptr;
    ExternalTableItem *externalTable = nullptr;
    FragmentationItem *fragmentation = nullptr;
    ColumnMetadataItem *columnMetadata = nullptr;
    DependentViewsItem *dependentViews = nullptr;
};

// Slots never filled are null, and deleting them does nothing. Resetting details makes a second
// call return at once and lets a later accessor start a new set. Pointers handed out before this
// call are invalid afterwards.
void TableOrView::releaseDetailItems()
{
    if (!details)
        return;
    delete details->content;
    delete details->partialContent;
    delete details->rowCount;
    delete details->createText;
    delete details->createImageText;
    delete details->externalTable;
    delete details->fragmentation;
    delete details->columnMetadata;
    delete details->dependentViews;
    delete details;
    details = nullptr;
}

namespace {

// Makes the item on the first call and returns the same one afterwards. The arguments matter for
// that first construction alone; later calls ignore them.
template <class Item, class... Arguments>
Item *keep(Item *&slot, Arguments... arguments)
{
    if (!slot)
        slot = new Item(arguments...);
    return slot;
}

} // namespace

// The limit is applied to an existing item as well, so the last caller's maxRows holds for the
// shared item.
ContentItem *TableOrView::contentItem(int maxRows)
{
    if (!details)
        details = new DetailItems;
    ContentItem *item = keep(details->content, metadata(), this, schemaId());
    item->setMaxRows(maxRows);
    return item;
}

PartialContentItem *TableOrView::partialContentItem(int maxRows)
{
    if (!details)
        details = new DetailItems;
    Metadata *root = metadata();
    // For a fragmented table the predicate is requested again at each call. The item is returned
    // without waiting for the answer; fragChanged can rebuild its statement from the fragmentation
    // item later.
    if (root && root->hasFragmentingPreds() && isHorizontallyFragmented())
        fragmentationItem()->requestUpdate();
    PartialContentItem *item = keep(details->partialContent, root, this, schemaId());
    item->setMaxRows(maxRows);
    return item;
}

RowCountItem *TableOrView::rowCountItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->rowCount, metadata(), this, schemaId());
}

CreateTextItem *TableOrView::createTextItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->createText, metadata(), this);
}

CreateImageTextItem *TableOrView::createImageTextItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->createImageText, metadata(), this);
}

// The first call can already start a preparation, because the constructor goes through choose().
ExternalTableItem *TableOrView::externalTableItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->externalTable, metadata(), static_cast<DataItem *>(this));
}

FragmentationItem *TableOrView::fragmentationItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->fragmentation, metadata(), static_cast<DataItem *>(this));
}

ColumnMetadataItem *TableOrView::columnMetadataItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->columnMetadata, metadata(), this, schemaId());
}

DependentViewsItem *TableOrView::dependentViewsItem()
{
    if (!details)
        details = new DetailItems;
    return keep(details->dependentViews, metadata(), this);
}
