/*
 * Builds the tree of schemas and fills it from catalogue queries. Replies reach Schemas as events,
 * and the job's tag selects the handler: a schema list creates, updates and removes schemas, while
 * bulk rows add tables, views and columns to schemas already known. Large replies are worked off
 * in chunks, with an event posted for the rest. A list or bulk load is followed by the comments,
 * if they apply, and then the plugin functions. Background loads raise a count on the root and
 * lower it when done; schema refreshes are skipped while it is above zero.
 */
#include "qtapps/qvconsole/meta/qvc_schemas.h"

#include <algorithm>
#include <QCoreApplication>
#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/qvc_views.h"

namespace {

// ObjectsTag has no case of its own in customEvent: both the schema list and the bulk load use it
// and reach processObjectRows through the default branch.
enum SchemaTag { ObjectsTag = 1, CommentsTag = 2, PluginFunctionsTag = 3, ExtScriptsTag = 4, PredicatesTag = 5 };

// Marks the bulk load's job among the tag-1 replies: it alone raised the
// background-load count, and it never removes schemas.
char bulkMarker;

const char wrongDriverText[] =
    "You seem to be using a legacy Brenvik ODBC driver with a recent Brenvik Analytic Platform\n"
    "The \"Brenvik\" driver needs to be used, not the \"Brenvik QV7\" driver for version 7 or higher\n"
    "of the Brenvik Analytic Platform ";

// Frees the rows of a large reply a slice per event: all at once they
// would hold the window for seconds.
void deleteInSlices(DataItem *rows)
{
    // A reply of 4500 rows takes three calls, of 2000, 2000 and 500 rows, and the last one deletes
    // the emptied parent. A row that still has another parent is only detached. The timer hangs on
    // the application, so the work goes on even if the item that started it is gone.
    for (int n = 0; n < 2000 && rows->childCount() > 0; ++n) {
        const int last = rows->childCount() - 1;
        DataItem *row = rows->child(last);
        rows->removeChildAt(last);
        if (row->parentCount() == 0)
            delete row;
    }
    if (rows->childCount() == 0)
        delete rows;
    else
        QTimer::singleShot(0, QCoreApplication::instance(), [rows] { deleteInSlices(rows); });
}

bool newerThanSix(Metadata *root)
{
    Database *db = root ? root->database() : nullptr;
    return db && db->majorVersion() > 6;
}

} // namespace

// ---------------------------------------------------------------- Schema

Schema::Schema(Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("schema"));
}

Schema::~Schema()
{
    // privilegesItem creates this item without making it a child, so it is freed here.
    delete privileges;
}

SchemaPrivilegesItem *Schema::privilegesItem()
{
    if (!privileges)
        privileges = new SchemaPrivilegesItem(metadata(), this);
    return privileges;
}

// Builds the four collections and takes the first values from row. The collections find their
// schema through the root by id, and processObjectRows registers it only after this constructor
// returns, so an update started from here would find no schema and do nothing.
Schema::Schema(int id, DataItem *row, Metadata *root) : DataItemWithMetadata(root)
{
    setObjectName(QStringLiteral("schema"));
    DataItem::setId(id);
    auto *tables = new Tables(root, id);
    auto *views = new Views(root, id);
    auto *temporary = new Tables(root, id);
    temporary->setTempTables(true);
    auto *scripts = new ExtScripts(root, id);
    tableList = tables;
    viewList = views;
    tempTableList = temporary;
    extScriptList = scripts;
    for (DataItem *collection : {tableList, viewList, tempTableList, extScriptList})
        appendChild(collection);
    if (root)
        connect(root, &Metadata::objectUpdated, this, &Schema::schemaObjectUpdated);
    updateFromRow(row);
}

void Schema::insertObjectSorted(DataItem *object)
{
    // insertChildSorted puts an object before the first child whose text is
    // greater. Placed that way, the objects stay in order among themselves
    // while the collections keep the places they had: the first greater
    // object is found by halving (stepping over collections), the first
    // greater collection by looking at the four.
    const DataItem *collections[] = {tableList, viewList, tempTableList, extScriptList};
    auto isCollection = [&collections](const DataItem *item) {
        return std::find(std::begin(collections), std::end(collections), item) != std::end(collections);
    };
    const QString value = object->text();
    int place = childCount();
    for (const DataItem *collection : collections) {
        const int index = collection ? indexOfChild(const_cast<DataItem *>(collection)) : -1;
        if (index >= 0 && index < place && collection->text() > value)
            place = index;
    }
    // Example with children a, C, k, where C is a collection not greater than f: inserting f,
    // middle 1 steps on to k, so high becomes 2; then the search goes back to a, so low becomes 1.
    // Only C is left, and f goes in at 2, right before k.
    int low = 0;
    int high = place;
    // The collections before the place are not greater: only objects decide.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        int mid = middle;
        while (mid < high && isCollection(child(mid)))
            ++mid;
        // Only collections lie between middle and high, so the search turns back to the nearest
        // object on the other side.
        if (mid == high) {
            mid = middle;
            while (mid >= low && isCollection(child(mid)))
                --mid;
            if (mid < low) {
                low = high;
                break;
            }
        }
        if (child(mid)->text() > value)
            high = mid;
        else
            low = mid + 1;
    }
    insertChild(object, low);
}

Tables *Schema::permanentTables() const
{
    return qobject_cast<Tables *>(tableList);
}

Tables *Schema::temporaryTables() const
{
    return qobject_cast<Tables *>(tempTableList);
}

Views *Schema::viewsCollection() const
{
    return qobject_cast<Views *>(viewList);
}

ExtScripts *Schema::extScriptsCollection() const
{
    return qobject_cast<ExtScripts *>(extScriptList);
}

void Schema::updateFromRow(DataItem *row)
{
    if (!row)
        return;
    const QString schemaName = row->valueString(1);
    setText(schemaName);
    setName(schemaName);
    setProperty(QStringLiteral("userid"), row->valueString(2), false);
    // The same version test as in Schemas::update, because a schema list has column 3 only when it
    // was asked for with the charset.
    if (newerThanSix(metadata()))
        setProperty(QStringLiteral("defaultcharset"), row->valueString(3), false);
    setProperty(keyObjectPrivText, schemaName, false);
}

void Schema::update()
{
    QTimer::singleShot(1, this, &Schema::updateOnTimer);
}

void Schema::updateOnTimer()
{
    Metadata *root = metadata();
    // Background loads fill the collections already; a refresh now would
    // only repeat them.
    if (!root || root->hooverCount() > 0)
        return;
    for (DataItem *collection : {tableList, viewList, tempTableList}) {
        if (collection)
            collection->update();
    }
    if (extScriptList && root->scriptEnvsAvailable())
        extScriptList->update();
}

// updateOnTimer starts extScriptList last, or tempTableList when script environments are not
// available. Only the update of that collection is passed on as a change of the schema, so a
// refresh does not announce it once for each collection.
void Schema::schemaObjectUpdated(DataItem *item)
{
    Metadata *root = metadata();
    DataItem *last = root && root->scriptEnvsAvailable() ? extScriptList : tempTableList;
    if (item && item == last)
        notifyChanged();
}

// ---------------------------------------------------------------- Schemas

QString Schemas::schemaListSql(bool withCharset)
{
    return withCharset ? QStringLiteral("select ID, NAME, USER_ID, DEFAULT_CHARSET from SYS.OXA_SCHEMA order by NAME at now")
                       : QStringLiteral("select ID, NAME, USER_ID from SYS.OXA_SCHEMA order by NAME at now");
}

// Tests from the highest version down and returns an empty text below 7.1, where loadObjects then
// does nothing. The texts share their first eleven columns, so the object's id is at 4 and its
// type at 7. The 7.1 text ends at IMAGE_ID with 16 columns; the later ones go on with SEQ at 16,
// and objectFromTreeRow adds a column only for rows of more than 16.
QString Schemas::bulkSql(bool atLeast792, bool atLeast720, bool atLeast710)
{
    const QString head = QStringLiteral(
        "select S_ID, S_NAME, S_USER_ID, 'latin_1', T_ID, T_NAME, T_OWNER, T_TYPE, T_CREATE_TIME, UNIQUE_COUNT, "
        "DISC_FRAG, ");
    if (atLeast792)
        return head + QStringLiteral(
                          "vc.DISTRIBUTION, CUR_SIZE, HIST_SIZE, PRIM_GROUP, vc.IMAGE_ID, SEQ, C_NAME, DATATYPE, "
                          "NUMTYPE, LENGTH, DSTART, SCALE, case when precisn is null then 0 else precisn end as "
                          "PRECISION, vc.NULLS, case when I_RSTART<0 then 0 else 1 end, vi.CREATE_TIME from "
                          "SYS.OXA_TBL_VIEW_COLUMNS3 vc left outer join sys.oxa_view_img vi on "
                          "vc.image_id=vi.image_id order by S_NAME at now");
    if (atLeast720)
        return head + QStringLiteral(
                          "DISTRIBUTION, CUR_SIZE, HIST_SIZE, PRIM_GROUP, IMAGE_ID, SEQ, C_NAME, DATATYPE, NUMTYPE, "
                          "LENGTH, DSTART, SCALE, case when precisn is null then 0 else precisn end as PRECISION, "
                          "NULLS, case when I_RSTART<0 then 0 else 1 end from SYS.OXA_TBL_VIEW_COLUMNS3 order by "
                          "S_NAME at now");
    if (atLeast710)
        return head + QStringLiteral("DISTRIBUTION, CUR_SIZE, HIST_SIZE, PRIM_GROUP, IMAGE_ID from "
                                     "SYS.OXA_TBL_VIEW_COLUMNS3 order by S_NAME at now");
    return QString();
}

// The table is SYS.OXA_EXTERNAL_SCRIPT from 7.9.2 on and SYS.OXA_ALLEXTERNAL_SCRIPT before.
// extScriptsLoaded relies on SCHEMA_ID staying at position 2.
QString Schemas::extScriptsSql(bool atLeast792)
{
    return QStringLiteral("select ID, NAME, SCHEMA_ID, NUM_INPUTS, OUTPUT_COLUMNS, SCRIPT_ENVIRONMENT_ID, "
                          "SCRIPT_ENVIRONMENT_SEQ, PARTITIONMODE, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, "
                          "ON_NODES, NOT_ON_NODES, SCRIPT_TEXT, OUTPUT_HANDLE, OUTPUT_ATTRS from SYS.OXA_") +
           (atLeast792 ? QString() : QStringLiteral("ALL")) + QStringLiteral("EXTERNAL_SCRIPT order by NAME at now");
}

Schemas::Schemas(Metadata *root) : DataItemWithMetadata(root)
{
    setText(QStringLiteral("Schemas"));
    setObjectName(QStringLiteral("schemas"));
}

Schema *Schemas::schemaById(int id) const
{
    if (Schema *known = schemasById.value(id))
        return known;
    for (DataItem *child : childList()) {
        if (child->id() == id)
            return qobject_cast<Schema *>(child);
    }
    return nullptr;
}

void Schemas::update()
{
    Metadata *root = metadata();
    if (root)
        root->submitQuery("Updating schemas.", schemaListSql(newerThanSix(root)), this, ObjectsTag);
}

void Schemas::loadObjects()
{
    Metadata *root = metadata();
    Database *db = root ? root->database() : nullptr;
    if (!db)
        return;
    const QString sql = bulkSql(root->serverAtLeast792(), root->serverAtLeast720(),
                                db->serverVersionAtLeast(7, 1, 0, QString()));
    if (sql.isEmpty())
        return;
    // Raised before the job is submitted; processObjectRows lowers it after the last chunk, or the
    // branch below does when there is no worker.
    root->adjustHooverCount(true);
    SQLProcessor *worker = root->defaultProcessor();
    if (worker) {
        root->setStatusText(QStringLiteral("Loading tables and views."));
        worker->execute(sql, this, ObjectsTag, &bulkMarker, -1, std::make_unique<ReadOnlyRows>());
        ++bulkLoadsRunning;
    } else {
        root->adjustHooverCount(false);
    }
}

void Schemas::loadExtScripts()
{
    Metadata *root = metadata();
    if (!root || !root->scriptEnvsAvailable())
        return;
    // finishLoad lowers the count when the reply has been handled; if the query was not submitted,
    // it is lowered here.
    root->adjustHooverCount(true);
    if (!root->submitQuery("Loading external scripts.", extScriptsSql(root->serverAtLeast792()), this, ExtScriptsTag))
        root->adjustHooverCount(false);
}

void Schemas::loadFragmentingPredicates()
{
    Metadata *root = metadata();
    if (!root || !root->hasFragmentingPreds())
        return;
    root->adjustHooverCount(true);
    if (!root->submitQuery("Loading Fragmenting Preds.",
                           QStringLiteral("select table_id, pred from SYS.OXA_FRAGMENTING_PREDS at now"), this,
                           PredicatesTag))
        root->adjustHooverCount(false);
}

void Schemas::customEvent(QEvent *event)
{
    auto *processorEvent = static_cast<SQLProcessorEvent *>(event);
    if (event->type() == SQLProcessorEvent::finishedType) {
        SQLProcessorJob *job = processorEvent->job();
        event->accept();
        if (!job)
            return;
        switch (job->tag) {
        case CommentsTag:
            commentsLoaded(job);
            break;
        case PluginFunctionsTag:
            pluginFunctionsLoaded(job);
            break;
        case ExtScriptsTag:
            extScriptsLoaded(job);
            break;
        case PredicatesTag:
            fragmentingPredicatesLoaded(job);
            break;
        default:
            processObjectRows(job, 0);
            break;
        }
    } else if (event->type() == SQLProcessorEvent::continueType) {
        event->accept();
        if (SQLProcessorJob *job = processorEvent->job())
            processObjectRows(job, processorEvent->index());
    }
}

// Handles the rows of a schema list or a bulk load from start on. Before the last chunk it returns
// early and leaves the job alive for the next event, so the steps after the loop run once per
// reply, also for a failed one.
void Schemas::processObjectRows(SQLProcessorJob *job, int start)
{
    Metadata *root = metadata();
    const bool bulk = job->userData == &bulkMarker;
    bool bulkRows = false;
    int chunk = 0;
    if (root && job->results && !job->errored) {
        // Starts with the ids of the registered schemas, and each row strikes its own. With 1, 2
        // and 3 registered and rows for 1 and 3, only 2 remains after the last chunk.
        if (start == 0)
            staleSchemaIds = schemasById.keys();
        const int rows = job->resultRowCount();
        for (int j = start; j < rows; ++j) {
            // If chunkRows were 500, rows 0 to 499 would be handled here, and reaching row 500
            // would post an event with index 500.
            if (++chunk > chunkRows) {
                // The rest in a later event, so that the window keeps
                // answering while a large catalogue loads.
                QCoreApplication::postEvent(this, new SQLProcessorEvent(SQLProcessorEvent::continueType, job, j));
                return;
            }
            DataItem *row = job->resultRow(j);
            const int id = row->valueInt(0);
            Schema *schema = schemasById.value(id);
            // A schema list has three or four columns and a bulk row at least 16, so the width
            // tells them apart.
            if (row->columnCount() <= 4) {
                if (schema) {
                    schema->updateFromRow(row);
                } else {
                    schema = new Schema(id, row, root);
                    insertChildSorted(schema);
                    schemasById.insert(id, schema);
                }
            } else {
                bulkRows = true;
                // A bulk row does not create a schema: rows of a schema that is not registered are
                // skipped.
                if (schema) {
                    const QString type = row->valueString(7);
                    if (type == QLatin1String("T") || type == QLatin1String("S") || type == QLatin1String("X")) {
                        if (Tables *tables = schema->permanentTables())
                            tables->addTableFromTreeRow(row);
                    } else if (Views *views = schema->viewsCollection()) {
                        views->addViewFromTreeRow(row);
                    }
                }
            }
            staleSchemaIds.removeAll(id);
        }
        // Only a schema list removes schemas: a bulk reply never does, not
        // even an empty one.
        if (job->sql == schemaListSql(true) || job->sql == schemaListSql(false)) {
            for (int id : std::as_const(staleSchemaIds))
                removeSchema(id);
        }
    } else if (root && job->errored) {
        // The comparison needs the exact message, leading space included. Failures of the list
        // without the charset, or on older servers, take the ordinary report.
        if (root->serverAtLeast700() && job->errorMessage == QLatin1String(" Invalid Handle") &&
            job->sql == schemaListSql(true))
            root->showError(QStringLiteral("Wrong driver version"), QString::fromLatin1(wrongDriverText), QString());
        else
            root->reportJobError(QStringLiteral("Error Updating Schemas"), job);
    }
    if (job->results && job->resultRowCount() > 2000 && !job->rowsGoBackToWorker()) {
        deleteInSlices(job->results);
        // The slices own the rows from here on; without this the job, deleted next, would still
        // point at them.
        job->results = nullptr;
    }
    delete job;
    if (!root)
        return;
    if (bulk) {
        // Lowered before applyPredicates is called, since that returns at once while a bulk load
        // is running.
        --bulkLoadsRunning;
        root->adjustHooverCount(false);
        applyPredicates();
    }
    root->setStatusText(QString());
    root->notifyObjectUpdated(this);
    Database *db = root->database();
    // Comments attach to columns, so they are fetched only after a bulk load brought rows.
    // bulkRows starts as false in each chunk, but the last chunk has at least the row it resumed
    // at. commentsLoaded goes on to the plugin functions, so both branches lead there.
    if (bulkRows && db && db->hasCommentTable())
        root->submitQuery("Loading comments.", QStringLiteral("select * from sys.oxa_comment at now"), this,
                          CommentsTag);
    else
        submitPluginFunctions();
}

// Needs a root; both callers check for one.
void Schemas::submitPluginFunctions()
{
    metadata()->submitQuery("Finding plugin functions",
                            QStringLiteral("select distinct name from sys.oxa_plugin_functions order by name at now"),
                            this, PluginFunctionsTag);
}

// Reads the columns by position: the object's id at 1, the column's id at 2 and the text at 3.
// Rows whose object or column is not known are skipped. A failed query is not reported, and the
// chain still goes on to the plugin functions.
void Schemas::commentsLoaded(SQLProcessorJob *job)
{
    if (job->results && !job->errored) {
        for (int i = 0; i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            if (row->valueInt(0) != 4)
                continue;
            TableOrView *object = tableOrViewById(row->valueInt(1));
            ColumnsItem *columns = object ? object->columnsItem() : nullptr;
            if (ColumnItem *column = columns ? columns->columnById(row->valueInt(2)) : nullptr)
                column->setComment(row->valueString(3));
        }
    }
    delete job;
    if (metadata())
        submitPluginFunctions();
}

void Schemas::pluginFunctionsLoaded(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (root && job->results && !job->errored) {
        for (int i = 0; i < job->resultRowCount(); ++i)
            root->addPluginFunction(job->resultRow(i)->valueString(0));
    }
    delete job;
    if (!root)
        return;
    root->setStatusText(QString());
    root->notifyObjectUpdated(this);
}

// The common end of the script and predicate loads, taking back the count each raised before
// submitting. It runs after failed replies too, or Schema::updateOnTimer would keep skipping
// refreshes.
void Schemas::finishLoad()
{
    Metadata *root = metadata();
    if (!root)
        return;
    root->adjustHooverCount(false);
    root->setStatusText(QString());
    root->notifyObjectUpdated(this);
}

void Schemas::extScriptsLoaded(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (root && job->results && !job->errored) {
        for (int i = 0; i < job->resultRowCount(); ++i) {
            DataItem *row = job->resultRow(i);
            // Scripts of a schema that is not registered are dropped, so the schema list has to be
            // applied before this reply.
            Schema *schema = schemasById.value(row->valueInt(2));
            if (ExtScripts *scripts = schema ? schema->extScriptsCollection() : nullptr)
                scripts->addExtScriptFromTreeRow(row);
        }
    } else if (root && job->errored) {
        root->reportJobError(QStringLiteral("Error Updating Schemas"), job);
    }
    delete job;
    finishLoad();
}

void Schemas::fragmentingPredicatesLoaded(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (root && job->results && !job->errored) {
        // Queued first, because applyPredicates leaves them waiting while a bulk load is running;
        // processObjectRows calls it again at that load's end.
        for (int i = 0; i < job->resultRowCount(); ++i)
            pendingPredicates.append({job->resultRow(i)->valueInt(0), job->resultRow(i)->valueString(1)});
        applyPredicates();
    } else if (root && job->errored) {
        root->reportJobError(QStringLiteral("Error Updating Schemas"), job);
    }
    delete job;
    finishLoad();
}

void Schemas::applyPredicates()
{
    // Until the bulk load's last chunk, later tables are not registered yet.
    if (bulkLoadsRunning > 0)
        return;
    for (const auto &predicate : std::as_const(pendingPredicates)) {
        if (TableOrView *object = tableOrViewById(predicate.first))
            object->setPredicate(predicate.second);
    }
    // A predicate whose table was not found is discarded here with the rest.
    pendingPredicates.clear();
}

void Schemas::removeSchema(int id)
{
    // Taken out of the registry and the children first, so that schemaById no longer finds it; a
    // list reply that still reaches one of its collections is then only deleted by finishList.
    // deleteLater leaves the destruction to the event loop.
    Schema *schema = schemasById.take(id);
    if (!schema)
        return;
    removeChild(schema);
    schema->deleteLater();
}
