/*
 * Keeps the external scripts of a schema, and the columns of each script, in step with the
 * catalogue. A list row reaches ExtScripts::applyRow, which updates the script with that id or
 * makes a new one. The script copies the row into its properties and requests its columns, and
 * ExtScriptColumnsItem matches the column rows to items by sequence number. Rows are read by
 * position, so the select lists and the code reading them must change together.
 */
#include "qtapps/qvconsole/meta/qvc_extscripts.h"

#include <QTimer>

#include <utility>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"

namespace {

const QString columnsKey = QStringLiteral("ExtScriptColumnsItem");

// Stops in the middle of the table name, which infix() and the caller complete. updateFromRow
// reads these columns by position, from ID at 0 to OUTPUT_ATTRS at 15.
const char listHead[] = "select ID, NAME, SCHEMA_ID, NUM_INPUTS, OUTPUT_COLUMNS, SCRIPT_ENVIRONMENT_ID, "
                        "SCRIPT_ENVIRONMENT_SEQ, PARTITIONMODE, MAX_THREADS, MAX_LOCAL_THREADS, RAM_REQUIRED, "
                        "ON_NODES, NOT_ON_NODES, SCRIPT_TEXT, OUTPUT_HANDLE, OUTPUT_ATTRS from SYS.OXA_";

// The first nine columns match columnLabels in order, with the empty COMMENT filling the ninth
// place; those from SCRIPT_ID on have no label.
const char columnsHead[] = "select SEQ, sc.NAME, dt.TEXT, nt.TEXT, LENGTH, SCALE, PRECISN as PRECISION, NULLS, '' "
                           "as COMMENT, SCRIPT_ID, SOURCE_SEQ, PARTITION_SEQ, ORDER_SEQ, ORDER_DIRECTION \nfrom SYS.OXA_";
const char columnsTables[] = "EXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \n"
                             "where sc.SCRIPT_ID=";
const char columnsTail[] = " and dt.DATATYPE=sc.DATATYPE and nt.NUMTYPE=sc.NUMTYPE \norder by seq at now";

const char *const columnLabels[] = {"SEQ",   "NAME",      "DATATYPE", "NUMTYPE", "LENGTH",
                                    "SCALE", "PRECISION", "NULLS",    "COMMENT"};

bool usesPreparedStatements(Metadata *root)
{
    Database *database = root ? root->database() : nullptr;
    return database && database->usePreparedStatements();
}

// Completes the table name: OXA_EXTERNAL_SCRIPT when atLeast792 is true, OXA_ALLEXTERNAL_SCRIPT
// when it is false.
QString infix(bool atLeast792)
{
    return atLeast792 ? QString() : QStringLiteral("ALL");
}

} // namespace

// ---------------------------------------------------------------- ExtScripts

ExtScripts::ExtScripts(Metadata *root, int schemaId)
    : SchemaCollection(root, schemaId, QStringLiteral("external scripts"),
                       QStringLiteral("Error Updating External Scripts"))
{
    setText(QStringLiteral("ExtScripts"));
    setObjectName(QStringLiteral("extscripts"));
}

QString ExtScripts::listSql(bool atLeast792, int schemaId)
{
    return QString::fromLatin1(listHead) + infix(atLeast792) + QStringLiteral("EXTERNAL_SCRIPT where  SCHEMA_ID=") +
           QString::number(schemaId) + QStringLiteral(" order by NAME at now");
}

QString ExtScripts::preparedListSql()
{
    return QString::fromLatin1(listHead) +
           QStringLiteral("ALLEXTERNAL_SCRIPT where  SCHEMA_ID=? order by NAME at now");
}

void ExtScripts::submitPlain()
{
    Metadata *root = metadata();
    root->submitQuery(nullptr, listSql(root->serverAtLeast792(), schemaNumber), this, 1, nullptr, -1);
}

// The script is made first, because its constructor fills in the name. It is then entered as a
// child of this collection, by id here and in the root's schemas, and as a child of its schema; a
// missing schemas collection or schema skips that step.
void ExtScripts::add(int id, DataItem *row)
{
    auto *script = new ExtScript(id, row, metadata(), schemaNumber);
    insertChildSorted(script);
    scriptsById.insert(id, script);
    Metadata *root = metadata();
    if (root && root->schemas())
        root->schemas()->registerExtScript(id, script);
    if (Schema *owner = schema())
        owner->insertChildSorted(script);
}

void ExtScripts::applyRow(int id, DataItem *row, SQLProcessorJob *)
{
    if (DataItem *known = scriptsById.value(id))
        static_cast<ExtScript *>(known)->updateFromRow(row);
    else
        add(id, row);
}

// The id is unregistered from the schemas even when this collection does not hold it. The script
// leaves scriptsById before its deletion is queued, so it cannot be found there while it waits for
// the event loop.
void ExtScripts::removeScript(int id)
{
    Metadata *root = metadata();
    if (root && root->schemas())
        root->schemas()->unregisterExtScript(id);
    const auto found = scriptsById.find(id);
    if (found == scriptsById.end())
        return;
    DataItem *script = found.value();
    scriptsById.erase(found);
    removeChild(script);
    script->deleteLater();
}

// The row must have the column order of the list statement, since add() reads it by position. A
// script already known is left unchanged.
void ExtScripts::addExtScriptFromTreeRow(DataItem *row)
{
    const int id = row->valueInt(0);
    if (!scriptsById.contains(id))
        add(id, row);
}

// ---------------------------------------------------------------- ExtScript

ExtScript::ExtScript(int id, DataItem *row, Metadata *root, int schemaId) : TableOrViewOrScript(id, root, schemaId)
{
    setObjectName(QStringLiteral("extscript"));
    updateFromRow(row);
    if (root)
        root->registerExtScript(this);
}

// The script unregisters while its names are still intact. The columns item is deleted from the
// event loop, the privileges item at once.
ExtScript::~ExtScript()
{
    if (Metadata *root = metadata())
        root->unregisterExtScript(this);
    if (columns)
        columns->deleteLater();
    delete privileges;
}

ExtScriptPrivilegesItem *ExtScript::privilegesItem()
{
    if (!privileges)
        privileges = new ExtScriptPrivilegesItem(metadata(), this);
    return privileges;
}

QString ExtScript::scriptText() const
{
    return propertyText(this, prop::scriptText);
}

ExtScriptColumnsItem *ExtScript::columnsItem()
{
    if (!columns)
        columns = new ExtScriptColumnsItem(metadata(), this);
    return columns;
}

// Also requests the columns, so refreshing a script from the list refreshes them too. Without a
// row or a schema nothing changes.
void ExtScript::updateFromRow(DataItem *row)
{
    if (!row || !schema())
        return;
    Metadata *root = metadata();
    const QString scriptName = row->valueString(1);
    // A script renamed on the server is known under its new name only.
    const bool renamed = root && !property(keyObjectPrivText).isEmpty() && scriptName != name();
    // The old entry has to go before setNames changes the name: a script renamed from A to B is
    // unregistered as A and registered as B.
    if (renamed)
        root->unregisterExtScript(this);
    setNames(scriptName);
    if (renamed)
        root->registerExtScript(this);

    // Entry i is read from column i + 2, after ID and NAME: schemaId comes from column 2 and
    // ramRequired from column 10.
    static const char *const numbers[] = {"schemaId",       "numInputs",  "outputColumns",
                                          "scriptEnvId",    "scriptEnvSeq", "partionMode",
                                          "maxThreads",     "maxLocalThreads", "ramRequired"};
    for (int i = 0; i < 9; ++i)
        setQuiet(QString::fromLatin1(numbers[i]), QString::number(row->valueLongLong(i + 2)));
    setQuiet(QStringLiteral("onNodes"), row->valueString(11));
    setQuiet(QStringLiteral("notOnNodes"), row->valueString(12));
    setQuiet(prop::scriptText, row->valueString(13));
    setQuiet(QStringLiteral("outputHandle"), QString::number(row->valueLongLong(14)));
    setQuiet(QStringLiteral("outputAttrs"), row->valueString(15));

    setObjectName(QStringLiteral("extscript"));
    if (root)
        setIcon(root->icon(QStringLiteral(":/images/script-16.png")));
    setToolTip(QStringLiteral("external script"));
    columnsItem()->requestUpdate();
}

// ---------------------------------------------------------------- ExtScriptColumnsItem

ExtScriptColumnsItem::ExtScriptColumnsItem(Metadata *root, ExtScript *script) : QueriedItem(root, script), script(script)
{
    setText(QStringLiteral("ExtScriptColumns"));
    setObjectName(QStringLiteral("extscriptcolumns"));
}

ExtScriptColumnsItem::~ExtScriptColumnsItem()
{
    // The columns are children of the script but are deleted from here. One that is already gone
    // reads as null and is skipped.
    for (const QPointer<ExtScriptColumnItem> &column : std::as_const(columnsBySeq)) {
        if (column)
            column->deleteLater();
    }
}

QString ExtScriptColumnsItem::columnsSql(bool atLeast792)
{
    return QString::fromLatin1(columnsHead) + infix(atLeast792) + QString::fromLatin1(columnsTables) +
           QLatin1Char('?') + QString::fromLatin1(columnsTail);
}

QString ExtScriptColumnsItem::plainSql(bool atLeast792, int scriptId)
{
    return QString::fromLatin1(columnsHead) + infix(atLeast792) + QString::fromLatin1(columnsTables) +
           QString::number(scriptId) + QString::fromLatin1(columnsTail);
}

// All scripts share one key, since the script id is a parameter. The first item to find no handle
// starts the preparation; others see isPreparing and try again after preparingRetryMs. The timer
// is bound to this item and does not fire once it is deleted.
void ExtScriptColumnsItem::requestUpdate()
{
    Metadata *root = metadata();
    if (!root || !script)
        return;
    if (usesPreparedStatements(root)) {
        if (preparedStatement() == SQL_NULL_HSTMT) {
            setSql(columnsSql(root->serverAtLeast792()));
            setPreparedStatement(root->preparedStatement(columnsKey));
            if (preparedStatement() == SQL_NULL_HSTMT) {
                if (root->isPreparing(columnsKey))
                    QTimer::singleShot(Metadata::preparingRetryMs, this, &ExtScriptColumnsItem::requestUpdate);
                else
                    root->prepareStatement(this, columnsKey, sql());
                return;
            }
        }
        const int params[5] = {1, script->id(), 0, 0, 0};
        setParameters(params);
    } else if (sql().isEmpty()) {
        setSql(plainSql(root->serverAtLeast792(), script->id()));
    }
    QueriedItem::requestUpdate();
}

// Falls back to a text with the id written in and no handle, so the columns are still requested
// when preparing fails.
void ExtScriptColumnsItem::prepareFailed(SQLProcessorJob *job)
{
    QueriedItem::prepareFailed(job);
    Metadata *root = metadata();
    if (root && script)
        submitUpdate(plainSql(root->serverAtLeast792(), script->id()), SQL_NULL_HSTMT);
}

// With columns 0, 1 and 2 known and rows 0, 2 and 3 received, items 0 and 2 are updated, 3 is
// made, and 1 remains in stale and is removed. An empty result removes them all. A known number
// whose item was deleted elsewhere reads as null and gets a new item.
void ExtScriptColumnsItem::takeResults(DataItem *results)
{
    QueriedItem::takeResults(results);
    QList<int> stale = columnsBySeq.keys();
    for (DataItem *row : childList()) {
        const int seq = row->valueInt(0);
        if (ExtScriptColumnItem *column = columnsBySeq.value(seq)) {
            column->takeResults(row);
        } else {
            column = new ExtScriptColumnItem(seq, row, metadata(), script.data());
            if (script)
                script->insertOrReplaceChildByIntProperty(prop::seq, column);
            columnsBySeq.insert(seq, column);
        }
        stale.removeAll(seq);
    }
    for (int seq : std::as_const(stale))
        removeColumn(seq);
}

// The map entry is dropped even when the item is already gone. A live item is detached from the
// script before its deletion is queued.
void ExtScriptColumnsItem::removeColumn(int seq)
{
    const auto found = columnsBySeq.find(seq);
    if (found == columnsBySeq.end())
        return;
    ExtScriptColumnItem *column = found.value();
    columnsBySeq.erase(found);
    if (!column)
        return;
    if (script)
        script->removeChild(column);
    column->deleteLater();
}

// ---------------------------------------------------------------- ExtScriptColumnItem

ExtScriptColumnItem::ExtScriptColumnItem(int seq, DataItem *row, Metadata *root, ExtScript *script)
    : QueriedItem(root, nullptr), script(script)
{
    setProperty(prop::seq, QString::number(seq), false);
    setObjectName(QStringLiteral("extscriptcolumn"));
    setLeaf(true);
    // The item's own values are the labels, and a child row below them holds the data.
    QList<QVariant> labels;
    for (const char *label : columnLabels)
        labels.append(QString::fromLatin1(label));
    setValues(labels);
    auto *valuesRow = new DataItem;
    valuesRow->setValues(row->values());
    appendChild(valuesRow);
    updateFromRow(row);
}

// Accepts either the row itself or a result whose first child is the row. The data row is refilled
// in place, and made first if missing.
void ExtScriptColumnItem::takeResults(DataItem *rowOrResults)
{
    if (childCount() == 0)
        appendChild(new DataItem);
    DataItem *row = rowOrResults->childCount() > 0 ? rowOrResults->child(0) : rowOrResults;
    child(0)->setValues(row->values());
    updateFromRow(row);
}

void ExtScriptColumnItem::updateFromRow(DataItem *row)
{
    const QString columnName = row->valueString(1);
    setText(columnName);
    setName(columnName);
    setProperty(QStringLiteral("datatype"), row->valueString(2), false);
    setProperty(QStringLiteral("numtype"), row->valueString(3), false);
    // Tool tip and icon follow the numtype text in column 3, not the datatype in column 2.
    const ColumnTypeLook look = columnTypeLook(columnTypeCode(row->valueString(3), false));
    setToolTip(QString::fromLatin1(look.toolTip));
    if (Metadata *root = metadata())
        setIcon(root->icon(QString::fromLatin1(look.icon)));
}
