/*
 * Keeps a schema's tables in step with the server and derives their names, colours, tool tips and
 * icons. Tables submits a list statement; the rows come back as events, and each row either
 * refreshes the Table filed in tableMap under its id or goes through adopt(), which files a new
 * one in the collection, the schema and the registry. A second statement supplies the fragmenting
 * predicates. An applied row leaves a signature, with 0 meaning unsigned, against which later list
 * rows can be compared. The collection must stay in text order, as places are found by halving.
 */
#include "qtapps/qvconsole/meta/qvc_tables.h"

#include <algorithm>
#include <QMimeData>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlexecutor.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"

#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_privileges.h"

namespace {

// Doubles embedded double quotes before adding the outer ones, so a"b becomes "a""b" and the name
// cannot end its own quoting early.
QString quotedPart(QString part)
{
    part.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + part + QLatin1Char('"');
}

const QString keyType = QStringLiteral("type");
const QString keyDistribution = QStringLiteral("distribution");
const QString keyIsImage = QStringLiteral("isimage");

// Codes 1 and 9 say the table has no image in RAM.
bool codeHasImage(int code)
{
    return code != 1 && code != 9;
}

} // namespace

// Gives 0 for null and for items of another type, since the cast fails for both.
int fragmentationOf(DataItem *item)
{
    auto *object = dynamic_cast<TableOrViewOrScript *>(item);
    return object ? object->fragmentation() : 0;
}

bool isImage(DataItem *item)
{
    return item && item->property(prop::isImage) == valueTrue;
}

QString quotedIdentifier(const QString &name)
{
    return quotedPart(name);
}

// Quotes the parts separately, so a dot inside a name stays part of it: S and a.b give "S"."a.b".
QString qualifiedName(const QString &schemaName, const QString &objectName)
{
    return quotedPart(schemaName) + QLatin1Char('.') + quotedPart(objectName);
}

TableOrViewOrScript::TableOrViewOrScript(int id, Metadata *root, int schemaId)
    : DataItemWithMetadata(root), schemaNumber(schemaId)
{
    // An id or schema number of 0 or less is not written to the item, though schemaNumber keeps
    // what was passed and schema() looks up by it.
    if (id > 0)
        DataItem::setId(id);
    if (schemaId > 0)
        setQuiet(QStringLiteral("schemaId"), QString::number(schemaId));
    setHorizontallyFragmented(false);
    setVerticallyFragmented(false);
}

// The result is the index into the texts of typeText(), so both must change together. The
// comparison is case-sensitive, and an empty or unlisted type counts as 1, "Table".
int TableOrViewOrScript::tableType() const
{
    const QString type = property(keyType);
    if (type == QLatin1String("S"))
        return 0;
    if (type == QLatin1String("V"))
        return 2;
    if (type == QLatin1String("I"))
        return 3;
    if (type == QLatin1String("X"))
        return 4;
    return 1;
}

QString TableOrViewOrScript::typeText() const
{
    static const char *const texts[] = {"System Table", "Table", "View", "Invalidated View", "External Table"};
    return QString::fromLatin1(texts[tableType()]);
}

// Looked up by number on each call instead of being held, so callers must expect null whenever the
// root, its schemas or this schema is not there.
Schema *TableOrViewOrScript::schema() const
{
    Metadata *root = metadata();
    if (!root || !root->schemas())
        return nullptr;
    return root->schemas()->schemaById(schemaNumber);
}

Database *TableOrViewOrScript::database() const
{
    return metadata() ? metadata()->database() : nullptr;
}

void TableOrViewOrScript::logAction(const QString &text)
{
    if (metadata())
        metadata()->logAction(text);
}

void TableOrViewOrScript::reportJobError(const QString &where, SQLProcessorJob *job)
{
    if (metadata())
        metadata()->reportJobError(where, job);
}

void TableOrViewOrScript::showError(const QString &where, const QString &message, const QString &sql)
{
    if (metadata())
        metadata()->showError(where, message, sql);
}

// Whatever changes what a row set leaves the object unsigned: the next
// list row is applied in full.
void TableOrViewOrScript::setFragmentation(int code)
{
    signedRow = 0;
    setPropertyInt(this, prop::fragmentation, code);
}

void TableOrViewOrScript::setHorizontallyFragmented(bool on)
{
    signedRow = 0;
    setPropertyBool(this, prop::isHorizontallyFragmented, on);
}

void TableOrViewOrScript::setVerticallyFragmented(bool on)
{
    signedRow = 0;
    setPropertyBool(this, prop::isVerticallyFragmented, on);
}

void TableOrViewOrScript::setNames(const QString &objectName)
{
    signedRow = 0;
    // Without a schema the names are still set, with an empty schema part.
    Schema *owner = schema();
    const QString schemaName = owner ? owner->name() : QString();
    // The leading :: picks the free function, which quotes its parts; keyObjectPrivText below gets
    // the unquoted form. Schema S and table T give "S"."T" here and S.T there.
    setQuiet(QStringLiteral("qualifiedName"), ::qualifiedName(schemaName, objectName));
    setText(objectName);
    setQuiet(keyObjectPrivText, schemaName + QLatin1Char('.') + objectName);
    setName(objectName);
}

// Puts an item whose text has changed back in order under those of the two parents that hold it.
// It has to be taken out first: the search by halving relies on the remaining children being in
// order.
void TableOrViewOrScript::resort(DataItem *item, DataItem *collection, DataItem *schema)
{
    for (DataItem *parent : {collection, schema}) {
        if (parent && parent->indexOfChild(item) >= 0) {
            parent->removeChild(item);
            insertSorted(parent, item);
        }
    }
}

void TableOrViewOrScript::insertSorted(DataItem *parent, DataItem *item)
{
    if (auto *schema = qobject_cast<Schema *>(parent)) {
        schema->insertObjectSorted(item);
        return;
    }
    // A scan from the front made loading a schema of thousands of tables
    // quadratic; the list is in order, so the place after the last equal
    // text is found by halving.
    const QList<DataItem *> &children = parent->childList();
    const QString value = item->text();
    // In the list A, C, C, F a new C gets place 3, behind its equals. QString compares by
    // character code, so Z comes before a.
    const auto place = std::upper_bound(children.cbegin(), children.cend(), value,
                                        [](const QString &v, const DataItem *child) { return v < child->text(); });
    parent->insertChild(item, int(place - children.cbegin()));
}

TableOrView::TableOrView(int id, Metadata *root, int schemaId) : TableOrViewOrScript(id, root, schemaId) {}

TableOrView::~TableOrView()
{
    releaseDetailItems();
    delete columns;
    delete privileges;
}

TablePrivilegesItem *TableOrView::privilegesItem()
{
    if (!privileges)
        privileges = new TablePrivilegesItem(metadata(), this);
    return privileges;
}

// Also makes a fresh item after setId() has let go of the previous one.
ColumnsItem *TableOrView::columnsItem()
{
    if (!columns)
        columns = new ColumnsItem(metadata(), this, schemaId());
    return columns;
}

void TableOrView::setColumnsItem(ColumnsItem *item)
{
    // Takes ownership of item; the destructor or setId() disposes of it later.
    delete columns;
    columns = item;
}

void TableOrView::setPredicate(const QString &predicate)
{
    setHorizontallyFragmented(true);
    setQuiet(QStringLiteral("predicate"), predicate);
    setForeground(QStringLiteral("purple"));
}

void TableOrView::update()
{
    // Only the columns are refreshed, and asking for them creates the item if there is none yet.
    columnsItem()->requestUpdate();
}

void TableOrView::fragmentationChanged()
{
    // Horizontal fragmentation wins when both flags are set. With neither set the colour stays as
    // it was.
    if (isHorizontallyFragmented())
        setForeground(QStringLiteral("purple"));
    else if (isVerticallyFragmented())
        setForeground(QStringLiteral("darkblue"));
}

void TableOrView::setId(int id)
{
    // The old id is needed to find the table's entry in tableMap. The new one must be stored
    // before tableIdChanged() runs, because that reads it from the table.
    const int before = this->id();
    DataItem::setId(id);
    if (before != id) {
        if (auto *table = qobject_cast<Table *>(this)) {
            for (int i = 0; i < parentCount(); ++i) {
                if (auto *tables = qobject_cast<Tables *>(parent(i)))
                    tables->tableIdChanged(table, before);
            }
        }
    }
    // The details of another object are no details of this one.
    if (columns) {
        // Happens even when the id is unchanged. The old item lives on until control returns to
        // the event loop, while columnsItem() already makes a new one.
        columns->deleteLater();
        columns = nullptr;
    }
    fetchNotInRamFlag = false;
    fetchRowsNotInRamFlag = false;
}

Table::Table(int id, DataItem *row, Metadata *root, int schemaId, bool fromTreeRow, bool temporary)
    : TableOrView(id, root, schemaId)
{
    setObjectName(QStringLiteral("table"));
    // Must come before setFromRow(), which ends in present(): kind() reads this property to choose
    // the tool tip and the icon.
    setQuiet(QStringLiteral("isTempTable"), temporary ? valueTrue : valueFalse);
    setFromRow(row, fromTreeRow, true);
    // Registered only after setFromRow() has given the table its names.
    if (root)
        root->registerTable(this);
}

Table::~Table()
{
    if (Metadata *root = metadata())
        root->unregisterTable(this);
    if (columnDescriptionItem)
        columnDescriptionItem->deleteLater();
}

void Table::fragmentationChanged()
{
    // Colour and tool tip depend on the fragmentation, so the table is presented anew, and the
    // cleared signature keeps the next list row from being taken as unchanged.
    setRowSignature(0);
    present(false);
}

// Runs a select whose condition 1 = 0 lets no row through, just to get the description of its
// columns. Null comes back without a root, schema or processor, or when the statement fails.
DataItem *Table::columnDescription()
{
    Metadata *root = metadata();
    if (!root || !schema())
        return nullptr;
    if (columnDescriptionItem) {
        // Each call replaces the previous description, so a caller must not keep the pointer
        // across calls.
        columnDescriptionItem->deleteLater();
        columnDescriptionItem.clear();
    }
    // A temporary table exists only on the connection that made it.
    SQLProcessor *worker = root->processorFor(this);
    if (!worker)
        return nullptr;
    SQLProcessorJob *job = worker->execute(
        QStringLiteral("select * from ") + qualifiedName() + QStringLiteral(" where 1 = 0") + QStringLiteral(" at now"),
        nullptr, 1, nullptr, -1);
    if (job && !job->errored) {
        // The description is detached from the job before the job is deleted. From here on the
        // table disposes of it, on the next call or in the destructor.
        columnDescriptionItem = job->description.data();
        job->description.clear();
    }
    delete job;
    return columnDescriptionItem.data();
}

QMimeData *Table::mimeData()
{
    auto *data = new QMimeData;
    // The text is the bare name, without schema or quotes. The caller receives a newly made
    // object.
    data->setText(name());
    return data;
}

Table::Kind Table::kind() const
{
    // The type letter is tested before the temporary flag, so a system or external table keeps its
    // kind whatever the flag says. Unlike in tableType(), case does not matter.
    const QString type = property(keyType).toLower();
    if (type == QLatin1String("s"))
        return SystemTable;
    if (type == QLatin1String("x"))
        return ExternalTable;
    if (property(QStringLiteral("isTempTable")) == valueTrue)
        return TemporaryTable;
    return OrdinaryTable;
}

Table::Presentation Table::presentation(Kind kind, int distribution, bool hasImage, bool horizontally,
                                        bool vertically)
{
    // Indexed by Kind, so the texts must follow the order of that enumeration. A horizontally
    // fragmented ordinary table with an image and distribution 3 becomes purple, "table with
    // hashed image horizontally fragmented", with table3-16.png.
    static const char *const kindTexts[] = {"system table", "external table", "temp table", "table"};
    static const char *const imageTexts[] = {"random image",          "random image",
                                             "replicated image",      "hashed image",
                                             "hashed replicated image", "hashed random image"};
    Presentation look;
    // Without an image the colour stays empty, even for a fragmented table.
    if (hasImage)
        look.colour = horizontally ? QStringLiteral("purple")
                      : vertically ? QStringLiteral("darkblue")
                                   : QStringLiteral("blue");

    const QString kindText = QString::fromLatin1(kindTexts[kind]);
    // Guards both the text and the icon arrays, which are indexed by distribution. A value such as
    // 7 gives "table image" or plain "table" and the icon at index 6.
    const bool known = distribution >= 0 && distribution <= 5;
    if (!known)
        look.toolTip = hasImage ? kindText + QLatin1String(" image") : kindText;
    else if (distribution == 0 && !hasImage)
        look.toolTip = kindText;
    else
        look.toolTip = kindText + QLatin1String(" with ") + QLatin1String(imageTexts[distribution]);
    if (horizontally)
        look.toolTip += QLatin1String(" horizontally fragmented");
    else if (vertically)
        look.toolTip += QLatin1String(" fragmented");

    // These two kinds have one icon each, whatever the distribution.
    if (kind == ExternalTable) {
        look.icon = QStringLiteral(":/images/exttable16.png");
    } else if (kind == TemporaryTable) {
        look.icon = QStringLiteral(":/images/temptable16.png");
    } else {
        // Distribution 5 shares the icon of 1; the last is for the others.
        static const char *const tableIcons[] = {":/images/table0-16.png", ":/images/table1-16.png",
                                                 ":/images/table2-16.png", ":/images/table3-16.png",
                                                 ":/images/table4-16.png", ":/images/table1-16.png",
                                                 ":/images/table16.png"};
        static const char *const systemIcons[] = {":/images/systable0-16.png", ":/images/systable1-16.png",
                                                  ":/images/systable2-16.png", ":/images/systable3-16.png",
                                                  ":/images/systable4-16.png", ":/images/systable1-16.png",
                                                  ":/images/systable16.png"};
        const int index = known ? distribution : 6;
        look.icon = QString::fromLatin1(kind == SystemTable ? systemIcons[index] : tableIcons[index]);
    }
    return look;
}

void Table::present(bool initial)
{
    const Presentation look = presentation(kind(), distribution(), hasImage(), isHorizontallyFragmented(),
                                           isVerticallyFragmented());
    // In the constructor the colour is written quietly; later it is set only if it differs, so
    // refreshing many unchanged tables does not touch their colour.
    if (initial)
        setQuiet(keyForeground, look.colour);
    else if (foreground() != look.colour)
        setForeground(look.colour);
    setToolTip(look.toolTip);
    if (Metadata *root = metadata())
        setIcon(root->icon(look.icon));
}

void Table::rename(const QString &tableName)
{
    Metadata *root = metadata();
    // Names already set serve as the sign that the table has been registered. It is taken out
    // while it still carries the old name and put back under the new one. Its place among its
    // siblings is not changed here; applySingleTable() calls resort() for that.
    const bool registered = root && !property(keyObjectPrivText).isEmpty();
    if (registered)
        root->unregisterTable(this);
    setNames(tableName);
    if (registered)
        root->registerTable(this);
}

void Table::setFromRow(DataItem *row, bool fromTreeRow, bool initial)
{
    if (!row || !schema())
        return;
    // A tree row has four more columns in front of the table's own: the name is value 1 of a list
    // row but 5 of a tree row. Value 11 is the count of vertical fragments in a list row but the
    // distribution in a tree row (4 + 7), which is why the test below excludes tree rows.
    const int at = fromTreeRow ? 4 : 0;
    currentSize = row->valueLongLong(at + 8);
    historySize = row->valueLongLong(at + 9);
    setQuiet(QStringLiteral("createTime"), row->valueString(at + 4));
    // A bulk row carries no count of vertical fragments and never clears
    // the flag; neither does a list row with a count of 0.
    if (!fromTreeRow && row->valueInt(11) > 0)
        setVerticallyFragmented(true);
    // During construction the table is not registered yet, so only the names are set; later
    // changes go through rename() to keep the registration in step.
    if (initial)
        setNames(row->valueString(at + 1));
    else
        rename(row->valueString(at + 1));
    const int code = row->valueInt(at + 6);
    setQuiet(keyIsImage, codeHasImage(code) ? valueTrue : valueFalse);
    setQuiet(keyType, row->valueString(at + 3));
    setQuiet(QStringLiteral("owner"), QString::number(row->valueInt(at + 2)));
    setQuiet(QStringLiteral("uniqueCount"), QString::number(row->valueInt(at + 5)));
    setFragmentation(code);
    setQuiet(QStringLiteral("primaryGroup"), QString::number(row->valueInt(at + 10)));
    setQuiet(keyDistribution, QString::number(row->valueInt(at + 7)));
    present(initial);
    // Has to come last, because the setters above reset the signature to 0. It is built from the
    // flag as held: if the flag is still set while the row counts 0 fragments, the signature will
    // not match that row, and the next list can clear the flag.
    setRowSignature(listSignature(row, at, isVerticallyFragmented()));
}

// Digest of the columns that updateFromRow() applies; a column added there must be added here too,
// or a change in it goes unnoticed. The create time is in neither. The vertical flag is passed in
// because a tree row has no count for it.
quint64 Table::listSignature(DataItem *row, int at, bool vertical)
{
    const quint64 signature =
        qHashMulti(0, row->valueString(at + 1), row->valueInt(at + 2), row->valueString(at + 3),
                   row->valueInt(at + 5), row->valueInt(at + 6), row->valueInt(at + 7), row->valueLongLong(at + 8),
                   row->valueLongLong(at + 9), row->valueInt(at + 10), vertical);
    // 0 is reserved for unsigned tables, so a hash that happens to be 0 is turned into 1.
    return signature ? signature : 1;
}

// Applies a list row, without offset, to a known table. Unlike setFromRow() it also clears the
// vertical flag when the count is 0, and it leaves the create time alone.
void Table::updateFromRow(DataItem *row)
{
    if (!row || !schema())
        return;
    currentSize = row->valueLongLong(8);
    historySize = row->valueLongLong(9);
    // A known id under a new name is a rename on the server: follow it, or
    // later statements built from the old name would hit another object.
    const QString newName = row->valueString(1);
    if (newName != name())
        rename(newName);
    setVerticallyFragmented(row->valueInt(11) > 0);
    const int code = row->valueInt(6);
    setQuiet(keyIsImage, codeHasImage(code) ? valueTrue : valueFalse);
    setQuiet(QStringLiteral("owner"), QString::number(row->valueInt(2)));
    setQuiet(QStringLiteral("uniqueCount"), QString::number(row->valueInt(5)));
    setFragmentation(code);
    setQuiet(QStringLiteral("primaryGroup"), QString::number(row->valueInt(10)));
    setQuiet(keyType, row->valueString(3));
    setQuiet(keyDistribution, QString::number(row->valueInt(7)));
    present(false);
    // Signed last, after the setters that reset the signature. The flag was just taken from value
    // 11, so the result equals what listRowSignature() computes for the same row.
    setRowSignature(listSignature(row, 0, isVerticallyFragmented()));
}

void Table::clearPredicate()
{
    // Clearing the flag before presenting lets the colour fall back to dark blue for a vertically
    // fragmented image, blue for another image, or none.
    setHorizontallyFragmented(false);
    setQuiet(QStringLiteral("predicate"), QString());
    present(false);
}

void Table::setPredicate(const QString &predicate)
{
    // This also leaves the table unsigned, so its next list row is applied even if nothing in it
    // has changed.
    setHorizontallyFragmented(true);
    setQuiet(QStringLiteral("predicate"), predicate);
    present(false);
}

// ---------------------------------------------------------------- Tables

namespace {

// The statement is kept in pieces, broken where the schema id and the session comparison go in.
// The order of the selected columns is the contract with setFromRow(), updateFromRow() and
// listSignature(), which read them by position, from id at 0 to vert_frag at 11.
const char listHead[] =
    "select id,name,owner,type,create_time,unique_count,disk_frag,distribution, cur_size, hist_size,prim_group, "
    "vert_frag from \n"
    "   (select t.ID, t.NAME, t.OWNER, t.TYPE, t.CREATE_TIME, b.UNIQUE_COUNT, b.DISC_FRAG, b.DISTRIBUTION, "
    "b.CUR_SIZE, b.HIST_SIZE, b.PRIM_GROUP \n"
    "                  from SYS.OXA_TABLE t, SYS.OXA_BASE b \n"
    "                  where t.ID = b.TABLE_ID and SCHEMA_ID=";
// Starts with the -1 that completes the comparison "SESSIONID=" or "SESSIONID<>". The outer join
// keeps tables that have no row in the column image view.
const char listMiddle[] =
    "-1) x(id,name,owner,type,create_time,unique_count,disk_frag,distribution, cur_size, hist_size,prim_group) \n"
    "left outer join \n"
    "   (select table_id, sum(case when rstart=-1 then 1 else 0 end) \n"
    "                  from sys.oxa_col_img group by table_id) y(table_id, vert_frag) \n"
    "on id=table_id";
const char listTail[] = " \norder by NAME \nat now";

// customEvent() tells the results apart by these tags; one it does not name is handled as a list.
enum TablesTag { ListTag = 1, TablePredicatesTag = 2, SingleTableTag = 3 };

} // namespace

QString Tables::listSql(bool temporary, int schemaId)
{
    // A negative schema id leaves a ? as a parameter for preparing the statement. With schema 12
    // and permanent tables the text reads "SCHEMA_ID=12 AND SESSIONID=-1".
    return QLatin1String(listHead) + (schemaId < 0 ? QStringLiteral("?") : QString::number(schemaId)) +
           QLatin1String(" AND SESSIONID") + (temporary ? QLatin1String("<>") : QLatin1String("=")) +
           QLatin1String(listMiddle) + QLatin1String(listTail);
}

QString Tables::singleTableSql(int schemaId, const QString &name)
{
    QString literal = name;
    // Single quotes are doubled so the name stays inside its literal: O'Neil becomes 'O''Neil'.
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1String(listHead) + QString::number(schemaId) + QLatin1String(" AND SESSIONID=") +
           QLatin1String(listMiddle) + QLatin1String(" and name='") + literal +
           QLatin1String("'\norder by NAME \nat now");
}

QString Tables::predicatesSql()
{
    // Not limited to a schema: applyPredicates() picks out its own tables by id, and one prepared
    // handle can serve all the collections of a root.
    return QStringLiteral("select table_id, pred from sys.oxa_fragmenting_preds;");
}

Tables::Tables(Metadata *root, int schemaId)
    : SchemaCollection(root, schemaId, QStringLiteral("tables"), QStringLiteral("Error Updating Tables"))
{
    setText(QStringLiteral("Tables"));
    setObjectName(QStringLiteral("tables"));
    setProperty(QStringLiteral("schemaId"), QString::number(schemaId), false);
    setProperty(QStringLiteral("isTempTable"), valueFalse, false);
}

void Tables::setTempTables(bool temp)
{
    // The flag decides which list statement is built, which connections it runs on and what kind
    // of Table adopt() makes, so it has to be set before the first refresh.
    temporary = temp;
    setText(QStringLiteral("Temp Tables"));
    setObjectName(QStringLiteral("temptables"));
}

QString Tables::listKey() const
{
    // The suffix mirrors the session comparison in listSql(), so the two different statements do
    // not share a key.
    return temporary ? QStringLiteral("Tables<>") : QStringLiteral("Tables=");
}

bool Tables::needsPredicates() const
{
    return !temporary && metadata() && metadata()->hasFragmentingPreds();
}

bool Tables::listsPrepared() const
{
    // Temporary tables live in the sessions of the ad-hoc connections: the
    // list runs there, as text, since a handle belongs to the main one.
    return !temporary && SchemaCollection::listsPrepared();
}

void Tables::lookUpStatements()
{
    SchemaCollection::lookUpStatements();
    // This may be a null handle, in which case submitPredicates() sends the text instead.
    predicatesStatement = metadata()->preparedStatement(QStringLiteral("TablesFragPreds"));
}

void Tables::submitPlain()
{
    Metadata *root = metadata();
    const QString text = listSql(temporary, schemaNumber);
    if (temporary) {
        Database *db = root->database();
        // The same text goes to every ad-hoc connection that has a processor, with the executor as
        // the job's user data. knownIds() and applyRow() read it back to tell whose tables a
        // result describes.
        for (SQLExecutor *executor : db ? db->connectionExecutors() : QList<SQLExecutor *>()) {
            if (SQLProcessor *worker = executor->processor())
                worker->execute(text, this, ListTag, executor);
        }
        return;
    }
    // The list of permanent tables carries null as user data, which matches the missing entries in
    // listedBy.
    if (SQLProcessor *worker = root->defaultProcessor())
        worker->execute(text, this, ListTag, nullptr, -1, newListFilter());
    if (needsPredicates())
        submitPredicates();
}

void Tables::submitPredicates()
{
    Metadata *root = metadata();
    SQLProcessor *worker = root->defaultProcessor();
    if (worker && predicatesStatement != SQL_NULL_HSTMT)
        worker->executePrepared(predicatesSql(), predicatesStatement, predicatesParameters, this, TablePredicatesTag);
    else
        root->submitQuery(nullptr, predicatesSql(), this, TablePredicatesTag);
}

void Tables::prepareCompanions()
{
    Metadata *root = metadata();
    // Prepares only if the handle is neither held here, nor known to the root, nor being prepared
    // already, since several collections ask under the same name.
    if (needsPredicates() && predicatesStatement == SQL_NULL_HSTMT &&
        root->preparedStatement(QStringLiteral("TablesFragPreds")) == SQL_NULL_HSTMT &&
        !root->isPreparing(QStringLiteral("TablesFragPreds")))
        root->prepareStatement(nullptr, QStringLiteral("TablesFragPreds"), predicatesSql());
}

void Tables::preparedListSubmitted()
{
    // Without its own handle (its preparation failed) the predicates list
    // still runs, as text.
    if (needsPredicates())
        submitPredicates();
}

void Tables::customEvent(QEvent *event)
{
    if (event->type() != SQLProcessorEvent::finishedType)
        return;
    SQLProcessorJob *job = static_cast<SQLProcessorEvent *>(event)->job();
    if (!job)
        return;
    // The handler that is chosen takes over the job, so it must not be used after these calls.
    if (job->tag == TablePredicatesTag)
        applyPredicates(job);
    else if (job->tag == SingleTableTag)
        applySingleTable(job);
    else
        jobFinished(job);
    event->accept();
}

// Builds a table and files it everywhere it has to be found: with the root through its
// constructor, then in both child lists, tableMap and the schemas' registry. removeTable() undoes
// this, so a new place of registration needs a counterpart there.
Table *Tables::adopt(int id, DataItem *row, bool fromTreeRow, SQLExecutor *executor)
{
    Metadata *root = metadata();
    auto *table = new Table(id, row, root, schemaNumber, fromTreeRow, temporary);
    // A permanent table's name is unique in its schema: one known under
    // another id was dropped and made again, or rebuilt by an alter, and
    // the new one takes its place instead of standing beside it.
    if (!temporary) {
        // Done before the new table is inserted, so the search can only meet older ones. If ORDERS
        // is known as 41 and arrives as 57, this yields 41 and that table is removed.
        const int replaced = keyOfTableNamed(table->name(), id);
        if (replaced >= 0)
            removeTable(replaced);
    }
    // Only results from ad-hoc connections bring an executor. It ties later statements on the
    // table to the connection that can see it.
    if (executor) {
        root->setExecutorForItem(table, executor);
        listedBy.insert(id, executor);
    }
    TableOrViewOrScript::insertSorted(this, table);
    tableMap.insert(id, table);
    if (root->schemas())
        root->schemas()->registerTableOrView(id, table);
    if (Schema *owner = schema())
        TableOrViewOrScript::insertSorted(owner, table);
    return table;
}

int Tables::keyOfTableNamed(const QString &name, int otherThan) const
{
    // The tables hang under this collection in the order of their names
    // (a rename moves its table), so those of one name are found by
    // halving: a scan of every table for each one adopted made loading a
    // schema of thousands of tables quadratic.
    const QList<DataItem *> &children = childList();
    // Finds the first child whose text is not less than the name; the loop then walks over those
    // with equal text and stops at the first other one.
    const auto first = std::lower_bound(children.cbegin(), children.cend(), name,
                                        [](const DataItem *child, const QString &v) { return child->text() < v; });
    for (auto it = first; it != children.cend() && (*it)->text() == name; ++it) {
        auto *table = qobject_cast<Table *>(*it);
        if (!table || table->name() != name)
            continue;
        // A table whose new id another one held stays filed under its old id.
        const int key = tableMap.value(table->id()) == table ? table->id() : tableMap.key(table, -1);
        // A table that is not in tableMap gives -1 and is passed over, as is the id the caller
        // wants to ignore.
        if (key >= 0 && key != otherThan)
            return key;
    }
    return -1;
}

QList<int> Tables::knownIds(SQLProcessorJob *job) const
{
    // A connection's result speaks only for the tables it listed before:
    // another connection's temporary tables stay.
    auto *executor = static_cast<SQLExecutor *>(job->userData);
    QList<int> ids;
    for (auto it = tableMap.cbegin(); it != tableMap.cend(); ++it) {
        // If connection A listed 5 and 6 and connection B listed 7, a result from A yields 5 and
        // 6. Permanent tables have no entry, so value() gives null, which equals their job's null
        // user data.
        if (listedBy.value(it.key()) == executor)
            ids.append(it.key());
    }
    return ids;
}

void Tables::applyRow(int id, DataItem *row, SQLProcessorJob *job)
{
    // The user data must be an SQLExecutor or null, as submitPlain() passes it. It becomes the
    // owner of a table adopted here.
    if (!refreshKnown(tableMap.value(id), row))
        adopt(id, row, false, static_cast<SQLExecutor *>(job->userData));
}

SchemaCollection::RowSignature Tables::listRowSignature() const
{
    // Temporary tables are listed by several connections, each for its own.
    if (temporary)
        return nullptr;
    // Must compute exactly what updateFromRow() signs, offset 0 and value 11 included; otherwise
    // unchanged rows would never match.
    return [](DataItem *row) { return Table::listSignature(row, 0, row->valueInt(11) > 0); };
}

QHash<int, quint64> Tables::memberSignatures() const
{
    // Unsigned tables are included with 0, which no row's signature equals.
    QHash<int, quint64> signatures;
    signatures.reserve(tableMap.size());
    for (auto it = tableMap.cbegin(); it != tableMap.cend(); ++it)
        signatures.insert(it.key(), it.value()->rowSignature());
    return signatures;
}

quint64 Tables::memberSignature(int id) const
{
    const Table *table = tableMap.value(id);
    // An unknown id gives 0, just like an unsigned table.
    return table ? table->rowSignature() : 0;
}

void Tables::applyPredicates(SQLProcessorJob *job)
{
    finishList(job, QStringLiteral("Error Updating Tables Fragmenting Preds"), [this](SQLProcessorJob *done) {
        // Collected by table id first, so each table needs one lookup. If an id occurs twice, the
        // later row wins.
        QMap<int, QString> predicates;
        for (int i = 0; i < done->resultRowCount(); ++i)
            predicates.insert(done->resultRow(i)->valueInt(0), done->resultRow(i)->valueString(1));
        // Walks the tables and not the result, so ids of other schemas are ignored, and a
        // horizontally fragmented table that has no row any more loses its predicate.
        for (auto it = tableMap.cbegin(); it != tableMap.cend(); ++it) {
            const auto found = predicates.constFind(it.key());
            if (found != predicates.constEnd())
                it.value()->setPredicate(found.value());
            else if (it.value()->isHorizontallyFragmented())
                it.value()->clearPredicate();
        }
    });
}

void Tables::applySingleTable(SQLProcessorJob *job)
{
    Metadata *root = metadata();
    if (root && job->results && !job->errored) {
        // The schema is looked up again on each pass, since the rows cannot be applied without it.
        for (int i = 0; i < job->resultRowCount() && schema(); ++i) {
            DataItem *row = job->resultRow(i);
            const int id = row->valueInt(0);
            if (Table *known = tableMap.value(id)) {
                // setFromRow() renames the table but leaves it where it is, so a changed name
                // calls for a new place under the collection and the schema.
                const QString before = known->name();
                known->setFromRow(row, false, false);
                if (known->name() != before)
                    TableOrViewOrScript::resort(known, this, schema());
            } else
                adopt(id, row, false, nullptr);
        }
    } else if (root && job->errored) {
        root->reportJobError(QStringLiteral("Cannot find new table ") + text(), job);
    }
    // The job is deleted on every path, also after an error or without a root.
    delete job;
}

void Tables::loadTable(DataItem *schemaItem, const QString &name)
{
    Metadata *root = metadata();
    if (!root || !schema())
        return;
    // The schema item only supplies the name for the status text; the query uses schemaNumber. The
    // result arrives later in applySingleTable().
    root->setStatusText(QStringLiteral("Updating table ") + schemaItem->name() + QLatin1Char('.') + name +
                        QStringLiteral(" ."));
    root->submitQuery(nullptr, singleTableSql(schemaNumber, name), this, SingleTableTag);
}

Table *Tables::addTableFromTreeRow(DataItem *row)
{
    // A table made here is read with the tree row's column offset and gets no executor, so it has
    // no entry in listedBy.
    return objectFromTreeRow(tableMap, row, [&](int id) { return adopt(id, row, true, nullptr); });
}

void Tables::tableIdChanged(Table *table, int oldId)
{
    const int id = table->id();
    // The entry moves only if this table is the one filed under the old id and the new id is free.
    // Otherwise it stays where it is, and keyOfTableNamed() searches tableMap for its key.
    if (tableMap.value(oldId) != table || tableMap.contains(id))
        return;
    tableMap.remove(oldId);
    tableMap.insert(id, table);
    // The connection moves along with the id, or its next result would no longer count this table
    // among its own.
    if (listedBy.contains(oldId))
        listedBy.insert(id, listedBy.take(oldId));
    if (Metadata *root = metadata(); root && root->schemas()) {
        root->schemas()->unregisterTableOrView(oldId);
        root->schemas()->registerTableOrView(id, table);
    }
}

void Tables::removeTable(int id)
{
    // An unknown id ends here without effect. Taking the entry out first means that lookups by id
    // no longer find the table while it is being detached.
    Table *table = tableMap.take(id);
    listedBy.remove(id);
    if (!table)
        return;
    if (Metadata *root = metadata(); root && root->schemas())
        root->schemas()->unregisterTableOrView(id);
    if (Schema *owner = schema())
        owner->removeChild(table);
    removeChild(table);
    // The table hangs under both the schema and this collection, so it is deleted only once no
    // parent is left, and then not before control returns to the event loop.
    if (table->parentCount() == 0)
        table->deleteLater();
}
