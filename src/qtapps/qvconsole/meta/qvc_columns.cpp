/*
 * Loads the column metadata of a table or view and keeps a tree item for each column. ColumnsItem
 * picks a statement by what the server supports and runs it prepared, or with the table id written
 * in; its takeResults matches rows to ColumnItems by sequence number. Those items are children of
 * the table item, while columnsBySeq merely refers to them. Rows come in two layouts, from the
 * columns statements and from a bulk load whose column part begins at treeBase, and both end in
 * ColumnItem::setFromRow. A ColumnItem can also refresh itself with a single-column statement.
 */
#include "qtapps/qvconsole/meta/qvc_columns.h"

#include <QTimer>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_shellservices.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"

namespace {

// The three newer texts differ only in a few pieces: they are put together
// from these at compile time, each byte as the server has always received
// it.
#define QVC_COLUMNS_SELECT \
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else " \
    "precisn end as PRECISION, nulls, \n"
#define QVC_COLUMNS_COMMENT "       case when comment is null then '' else comment end as comment,\n"
// These are values 10 to 14 of a row, so the in-memory flag lands at inMemoryIndex. A null inram,
// which the outer join yields for a column without an image row, is not below 0 and falls to the
// else branch: 1.
#define QVC_COLUMNS_FLAGS "       def, defcode, selectivity, charset, case when inram<0 then 0 else 1 end"
// The 13 values here are named by position in the col(...) list of QVC_COLUMNS_JOINS, so a value
// added, dropped or moved in one must be changed in the other and in the union branches.
#define QVC_COLUMNS_VALUES \
    "    (select c.table_id, SEQ, c.NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS, " \
    "DEFCODE, SELECTIVITY, cs.NAME \n"
#define QVC_COLUMNS_TYPED \
    "          from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt, " \
    "SYS.OXA_CHARACTER_SET cs \n" \
    "          where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and ((c.CHARSET=-1 " \
    "and cs.ID=1) or cs.ID=c.CHARSET)"
// The columns of a numeric type that the type texts lack, under typeText.
#define QVC_COLUMNS_OF_NUMTYPE(typeText, code) \
    "     union \n" \
    "     select c.table_id, SEQ, c.NAME, dt.TEXT, '" typeText "', LENGTH, DSTART, SCALE, PRECISN, NULLS, " \
    "DEFCODE, SELECTIVITY, cs.NAME \n" \
    "          from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_CHARACTER_SET cs \n" \
    "          where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and c.NUMTYPE=" code " and ((c.CHARSET=-1 and " \
    "cs.ID=1) or cs.ID=c.CHARSET)"
// Outer joins keep a column that has no image row or no default; an inner join would drop it from
// the result.
#define QVC_COLUMNS_JOINS \
    "     col(table_id, seq,name,dt_text,nt_text, length, dstart, scale, precisn, nulls, defcode, " \
    "selectivity, charset) \n" \
    " left outer join (select table_id, seq, rstart \n" \
    "        from sys.oxa_col_img) y(tid, cseq, inram) on y.tid=col.table_id and y.cseq=seq \n" \
    " left outer join sys.oxa_defcode dc on col.TABLE_ID=dc.TABLE_ID and seq=dc.COL_SEQ\n"
#define QVC_COLUMNS_COMMENT_JOIN \
    " left outer join sys.oxa_comment on domain=4 and object_id=col.table_id and object_id2=seq order by " \
    "seq at now"

// The single type branch joins OXA_NUMTYPE_TEXT, so it lists only columns whose numeric type has a
// text there. It holds one marker for the table id.
const char textA[] = QVC_COLUMNS_SELECT QVC_COLUMNS_COMMENT QVC_COLUMNS_FLAGS "\n"
    " from \n"
    QVC_COLUMNS_VALUES
    "        from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt, "
    "SYS.OXA_CHARACTER_SET cs \n"
    "        where c.TABLE_ID=? and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and ((c.CHARSET=-1 "
    "and cs.ID=1) or cs.ID=c.CHARSET)) \n"
    QVC_COLUMNS_JOINS QVC_COLUMNS_COMMENT_JOIN;

// The inner join in the first branch loses columns whose type has no text, and the three union
// branches bring back types 11, 305 and 306 under fixed names. Each branch has its own marker,
// four in all.
const char textB[] = QVC_COLUMNS_SELECT QVC_COLUMNS_COMMENT QVC_COLUMNS_FLAGS " from \n"
    QVC_COLUMNS_VALUES QVC_COLUMNS_TYPED " \n"
    QVC_COLUMNS_OF_NUMTYPE("Binary", "11") " \n"
    QVC_COLUMNS_OF_NUMTYPE("Varbinary", "305") " \n"
    QVC_COLUMNS_OF_NUMTYPE("NVarchar", "306") ") \n"
    QVC_COLUMNS_JOINS QVC_COLUMNS_COMMENT_JOIN;

// Does not touch sys.oxa_comment. The empty comment is still selected so that the values after it
// keep their positions.
const char textC[] = QVC_COLUMNS_SELECT "       '' as comment,\n" QVC_COLUMNS_FLAGS " \n"
    " from \n"
    QVC_COLUMNS_VALUES QVC_COLUMNS_TYPED " \n"
    QVC_COLUMNS_OF_NUMTYPE("Binary", "11") " \n"
    QVC_COLUMNS_OF_NUMTYPE("Varbinary", "305") ") \n"
    QVC_COLUMNS_JOINS "order by seq at now";

#undef QVC_COLUMNS_SELECT
#undef QVC_COLUMNS_COMMENT
#undef QVC_COLUMNS_FLAGS
#undef QVC_COLUMNS_VALUES
#undef QVC_COLUMNS_TYPED
#undef QVC_COLUMNS_OF_NUMTYPE
#undef QVC_COLUMNS_JOINS
#undef QVC_COLUMNS_COMMENT_JOIN

// Split where the table id goes. It selects ten values, without the in-memory flag, so setFromRow
// learns nothing about the image from such a row.
const char textD1[] =
    "select SEQ, NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS, '' as COMMENT \n"
    "     from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \n"
    "     where c.TABLE_ID=";

const char textD2[] =
    " and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE \n"
    "     order by seq at now";

// The markers stand for the table id and then the sequence number; ColumnItem::requestUpdate fills
// its parameters in this order.
const char textE[] =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else "
    "precisn end as precision, nulls,\n"
    "       case when comment is null then '' else comment end as comment\n"
    "from\n"
    "  (select table_id, SEQ, NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS\n"
    "    from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt\n"
    "    where TABLE_ID=? and seq=? and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE)\n"
    "  col(table_id, seq,name,dt_text,nt_text, length, dstart, scale, precisn, nulls) \n"
    "left outer join sys.oxa_comment on domain=4 and object_id=table_id and object_id2=seq order by seq "
    "at now";

// Type names come from the case expression instead of a join, so a column whose type has no text
// row is still returned; an unlisted code gives an empty name. A name spelled as in numericTypes
// lets columnTypeCode find its code again.
const char textF1[] =
    "select seq, name, dt_text, nt_text, length, dstart, scale, case when precisn is null then 0 else "
    "precisn end as precision, nulls,\n"
    "       case when comment is null then '' else comment end as comment\n"
    "from\n"
    "  (select table_id, SEQ, NAME, dt.TEXT,\n"
    "      case c.NUMTYPE when 10 then 'Char' when 11 then 'Binary' when 12 then 'NChar' when 21 then "
    "'Decimal'\n"
    "                     when 22 then 'Decimal' when 27 then 'Double' when 33 then 'Float' when 46 then "
    "'Integer'\n"
    "                     when 57 then 'Numeric' when 70 then 'Real' when 120 then 'Date' when 121 then "
    "'Time'\n"
    "                     when 122 then 'Timestamp' when 127 then 'Time with timezone' when 128 then "
    "'Timestamp with timezone'\n"
    "                     when 166 then 'Interval' when 304 then 'Varchar' when 305 then 'Varbinary' "
    "when 306 then 'NVarchar' else '' end,\n"
    "      LENGTH, DSTART, SCALE, PRECISN, NULLS\n"
    "    from SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt\n"
    "    where TABLE_ID=";

const char textF2[] =
    " and dt.DATATYPE=c.DATATYPE)\n"
    "  col(table_id, seq,name,dt_text,nt_text, length, dstart, scale, precisn, nulls) \n"
    "left outer join sys.oxa_comment on domain=4 and object_id=table_id and object_id2=seq order by seq "
    "at now";

const char textG1[] =
    "select SEQ, NAME, dt.TEXT, nt.TEXT, LENGTH, DSTART, SCALE, PRECISN, NULLS, '' as COMMENT from "
    "SYS.OXA_COLUMN c, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt where TABLE_ID=";

const char textG2[] =
    " and dt.DATATYPE=c.DATATYPE and nt.NUMTYPE=c.NUMTYPE and SEQ=";

// One key serves the columns items of all tables under a root, which is why the table id has to be
// a parameter of the prepared text. The same holds for columnKey, where the sequence number is a
// parameter too.
const QString columnsKey = QStringLiteral("ColumnsItem");
const QString columnKey = QStringLiteral("ColumnItem");
const QString fieldIcon = QStringLiteral(":/images/field16.png");

struct NumericType
{
    int code;
    const char *name;
    ColumnTypeLook look;
};

// Searched from the top, by code or by name. Decimal stands twice, so its name leads back to 21,
// which has the same look as 22. The empty tooltip of 306 makes ColumnItem::toolTip fall back to
// the base class.
const NumericType numericTypes[] = {
    {10, "Char", {":/images/field_c16.png", "<b>char</b>"}},
    {11, "Binary", {":/images/field_b16.png", "<b>binary</b>"}},
    {21, "Decimal", {":/images/field_n16.png", "<b>decimal</b>"}},
    {22, "Decimal", {":/images/field_n16.png", "<b>decimal</b>"}},
    {27, "Double", {":/images/field_n16.png", "<b>double</b>"}},
    {33, "Float", {":/images/field_n16.png", "<b>float</b>"}},
    {46, "Integer", {":/images/field_i16.png", "<b>int</b>"}},
    {57, "Numeric", {":/images/field_n16.png", "<b>numeric</b>"}},
    {70, "Real", {":/images/field_n16.png", "<b>real</b>"}},
    {120, "Date", {":/images/field_d16.png", "<b>date</b>"}},
    {121, "Time", {":/images/field_t16.png", "<b>time</b>"}},
    {122, "Timestamp", {":/images/field_ts16.png", "<b>timestamp</b>"}},
    {127, "Time with timezone", {":/images/field_t16.png", "<b>time with timezone</b>"}},
    {128, "Timestamp with timezone", {":/images/field_ts16.png", "<b>timestamp with timezone</b>"}},
    {166, "Interval", {":/images/field_int16.png", "<b>interval</b>"}},
    {304, "Varchar", {":/images/field_vc16.png", "<b>varchar</b>"}},
    {305, "Varbinary", {":/images/field_vb16.png", "<b>varbinary</b>"}},
    {306, "NVarchar", {":/images/field16.png", ""}},
};

// In the order of the values in a columns row; the first ten also label the row of a single
// column.
const char *const defaultLabels[] = {"SEQ",   "NAME",  "DATATYPE", "NUMTYPE", "LENGTH",      "START",   "SCALE", "PRECISION",
                                     "NULLS", "COMMENT", "DEF",    "DEFCODE", "SELECTIVITY", "CHARSET", "FRAG"};
constexpr int columnRowLabels = 10;
constexpr int columnsRowLabels = 15;

// Values of a column row.
constexpr int commentIndex = 9;
constexpr int inMemoryIndex = 14;
// Values of a bulk-load row.
constexpr int treeBase = 16;
// The column part of a bulk-load row keeps the order of a column row: NULLS is value 8 there and
// 16 + 8 = 24 here. The in-memory flag follows directly and not at the offset it has in a columns
// row.
constexpr int treeNulls = 24;
constexpr int treeInMemory = 25;

// The shell's configuration is asked first, then the application's. With neither at hand the child
// rows are wanted.
bool columnChildrenWanted()
{
    ShellServices *services = shellServices();
    Configuration *configuration = services ? services->configuration() : nullptr;
    if (!configuration)
        configuration = appConfiguration();
    return !configuration || configuration->getBool("options/generaloptions/metadatahoover@columnchildren", true);
}

bool usesPreparedStatements(Metadata *root)
{
    Database *database = root ? root->database() : nullptr;
    return database && database->usePreparedStatements();
}

} // namespace

// ---------------------------------------------------------------- column types

ColumnTypeLook columnTypeLook(int numType)
{
    for (const NumericType &type : numericTypes) {
        if (type.code == numType)
            return type.look;
    }
    return {":/images/field16.png", ""};
}

// Accepts a type name or a code written as digits, since the numeric type property holds either:
// "Integer" and "46" both give 46. The comparison is case-sensitive, and text that is neither
// gives 0. Without withOwnNames the names Binary and NVarchar are not recognised.
int columnTypeCode(const QString &text, bool withOwnNames)
{
    for (const NumericType &type : numericTypes) {
        if (!withOwnNames && (type.code == 11 || type.code == 306))
            continue;
        if (text == QLatin1String(type.name))
            return type.code;
    }
    return text.toInt(nullptr, 10);
}

// Over 100 characters, 97 are kept and three dots added, and only then is the text cut at its
// first line break: with a break after 40 characters, those 40 remain and the dots are gone. The
// leading space separates the quoted comment from the type name that toolTip puts before it.
QString shortComment(const QString &comment)
{
    if (comment.isEmpty())
        return QString();
    QString text = comment.size() > 100 ? comment.left(97) + QStringLiteral("...") : comment;
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0)
        text.truncate(lineEnd);
    return QStringLiteral(" '") + text + QLatin1Char('\'');
}

// ---------------------------------------------------------------- ColumnsItem

ColumnsItem::ColumnsItem(Metadata *root, TableOrView *owner, int) : QueriedItem(root, owner)
{
    setText(QStringLiteral("Columns"));
    setObjectName(QStringLiteral("columns"));
}

// The column items hang under the table item and would outlive this one. The QPointer is null for
// those the table has already destroyed.
ColumnsItem::~ColumnsItem()
{
    for (const QPointer<ColumnItem> &column : std::as_const(columnsBySeq)) {
        if (column)
            column->deleteLater();
    }
}

TableOrView *ColumnsItem::table() const
{
    return qobject_cast<TableOrView *>(owner());
}

// Until a result has brought its own labels, the count of a plain column row is reported.
int ColumnsItem::columnCount()
{
    const int labels = values().size();
    return labels > 0 ? labels : columnRowLabels;
}

QVariant ColumnsItem::headerData(int section)
{
    if (!values().isEmpty())
        return QueriedItem::headerData(section);
    if (section < 0 || section >= columnsRowLabels)
        return QString();
    return QString::fromLatin1(defaultLabels[section]);
}

QString ColumnsItem::statementText(TextCase which)
{
    switch (which) {
    case TextA:
        return QString::fromLatin1(textA);
    case TextB:
        return QString::fromLatin1(textB);
    case TextC:
        return QString::fromLatin1(textC);
    case TextD:
        break;
    }
    return QString::fromLatin1(textD1) + QLatin1Char('?') + QString::fromLatin1(textD2);
}

int ColumnsItem::parameterCount(TextCase which)
{
    switch (which) {
    case TextA:
        return 1;
    case TextB:
        // One marker in the typed branch and one in each of the three unions; TextC has one union
        // fewer. A branch added to a text needs its count raised here.
        return 4;
    case TextC:
        return 3;
    case TextD:
        break;
    }
    return 0;
}

// Replacing each question mark works because the texts use that character for nothing but the
// table id.
QString ColumnsItem::plainText(TextCase which, int tableId)
{
    return statementText(which).replace(QLatin1Char('?'), QString::number(tableId));
}

// The order of the tests matters: the first capability found decides. TextB and TextC supply the
// missing type names themselves, TextC does without the comment table, and TextD, also used when
// there is no database, does without the image and default tables.
ColumnsItem::TextCase ColumnsItem::chooseText() const
{
    Metadata *root = metadata();
    Database *database = root ? root->database() : nullptr;
    if (!database)
        return TextD;
    if (database->hasNumType305Text())
        return TextA;
    if (database->hasCommentTable())
        return TextB;
    if (database->serverVersionAtLeast(7, 0, 0, QString()))
        return TextC;
    return TextD;
}

// Ends in one of three ways: the plain text is run, a missing prepared statement is awaited or
// started, or the prepared statement is run with its parameters. While the handle is missing,
// nothing is queried by this call.
void ColumnsItem::requestUpdate()
{
    Metadata *root = metadata();
    TableOrView *object = table();
    if (!root || !object)
        return;
    if (!usesPreparedStatements(root)) {
        // The plain text is built once and kept for later refreshes.
        if (sql().isEmpty())
            setSql(plainText(chooseText(), object->id()));
        QueriedItem::requestUpdate();
        return;
    }
    if (preparedStatement() == SQL_NULL_HSTMT) {
        const TextCase which = chooseText();
        setSql(statementText(which));
        setPreparedStatement(root->preparedStatement(columnsKey));
        if (preparedStatement() == SQL_NULL_HSTMT) {
            // Another item may already be preparing this key. Asking again later avoids a second
            // preparation, and with this item as the timer's context the retry is dropped if the
            // item is destroyed first.
            if (root->isPreparing(columnsKey))
                QTimer::singleShot(Metadata::preparingRetryMs, this, &ColumnsItem::requestUpdate);
            else
                root->prepareStatement(this, columnsKey, sql());
            return;
        }
    }
    const int count = parameterCount(chooseText());
    // Slot 0 holds the number of parameters and the values follow: TextB for table 1234 gives {4,
    // 1234, 1234, 1234, 1234}. Five slots are just enough for the four markers of TextB.
    int params[5] = {count, 0, 0, 0, 0};
    for (int i = 1; i <= count; ++i)
        params[i] = object->id();
    setParameters(params);
    QueriedItem::requestUpdate();
}

// Falls back to the same text with the table id written in and no statement handle, so the columns
// are still requested.
void ColumnsItem::prepareFailed(SQLProcessorJob *job)
{
    QueriedItem::prepareFailed(job);
    TableOrView *object = table();
    if (metadata() && object)
        submitUpdate(plainText(chooseText(), object->id()), SQL_NULL_HSTMT);
}

// Every known sequence number counts as stale until a row names it. With 1, 2, 3 known and rows 1,
// 3, 4 arriving, items 1 and 3 are updated, 4 is created and 2 is removed. An empty result removes
// them all.
void ColumnsItem::takeResults(DataItem *results)
{
    QueriedItem::takeResults(results);
    TableOrView *object = table();
    QList<int> stale = columnsBySeq.keys();
    for (DataItem *row : childList()) {
        const int seq = row->valueInt(0);
        ColumnItem *column = columnsBySeq.value(seq);
        // Also true where the map has an entry whose item was destroyed elsewhere; the insert
        // below then replaces the dead entry.
        if (!column) {
            column = new ColumnItem(seq, row, metadata(), object, false);
            if (object)
                object->insertOrReplaceChildByIntProperty(prop::seq, column);
            columnsBySeq.insert(seq, column);
        } else {
            column->takeRow(row);
        }
        stale.removeAll(seq);
    }
    // Runs over a separate list of keys, since removeColumn erases from columnsBySeq.
    for (int seq : std::as_const(stale))
        removeColumn(seq);
}

void ColumnsItem::addColumnFromTreeRow(DataItem *row)
{
    auto *columnRow = new DataItem;
    QList<QVariant> rowValues;
    rowValues.reserve(8);
    for (int i = treeBase; i < treeBase + 8; ++i)
        rowValues.append(row->valueString(i));
    columnRow->setValues(rowValues);
    appendChild(columnRow);

    const int seq = row->valueInt(treeBase);
    // The value row above is appended even when the column is already known; only a second item is
    // avoided.
    if (columnsBySeq.value(seq))
        return;
    TableOrView *object = table();
    // Below 0 means not asked yet. The answer is kept, so a bulk load reads the configuration once
    // per ColumnsItem and not once per column.
    if (columnChildren < 0)
        columnChildren = columnChildrenWanted() ? 1 : 0;
    auto *column = new ColumnItem(seq, row, metadata(), object, true, columnChildren);
    if (object) {
        // The bulk load lists the columns in order: most go last.
        DataItem *last = object->child(object->childCount() - 1);
        // Appending suffices when the last child's number is not higher: after 4 comes 5. A 3
        // arriving after 5 takes the sorted insert.
        if (!last || propertyInt(last, prop::seq) <= seq)
            object->appendChild(column);
        else
            object->insertChildSortedByIntProperty(prop::seq, column);
    }
    columnsBySeq.insert(seq, column);
}

ColumnItem *ColumnsItem::columnById(int seq) const
{
    return columnsBySeq.value(seq);
}

QStringList ColumnsItem::columnNames() const
{
    QStringList names;
    names.reserve(columnsBySeq.size());
    for (const QPointer<ColumnItem> &column : columnsBySeq) {
        if (column)
            names.append(column->name());
    }
    return names;
}

// The map entry goes first, with the pointer taken out beforehand because erasing invalidates the
// iterator. The item may already be gone; otherwise it is detached from the owner and deleted
// later, from the event loop.
void ColumnsItem::removeColumn(int seq)
{
    const auto found = columnsBySeq.find(seq);
    if (found == columnsBySeq.end())
        return;
    ColumnItem *column = found.value();
    columnsBySeq.erase(found);
    if (!column)
        return;
    if (DataItem *object = owner())
        object->removeChild(column);
    column->deleteLater();
}

// ---------------------------------------------------------------- ColumnItem

ColumnItem::ColumnItem(int seq, DataItem *row, Metadata *root, TableOrViewOrScript *owner, bool fromTree,
                       int columnChildren)
    : QueriedItem(root, owner), table(dynamic_cast<TableOrView *>(owner))
{
    setProperty(prop::seq, QString::number(seq), false);
    setObjectName(QStringLiteral("column"));
    setLeaf(true);
    if (root)
        setIcon(root->icon(fieldIcon));

    QList<QVariant> rowValues;
    if (fromTree) {
        // The column row keeps the layout of the columns statements: the
        // bulk load's in-memory flag and image time have no place in it,
        // and its comment arrives later.
        rowValues.reserve(columnRowLabels);
        rowValues.append(row->valueString(treeBase));
        rowValues.append(row->valueString(treeBase + 1));
        const int dataType = row->valueInt(treeBase + 2);
        rowValues.append(dataType == 209   ? QStringLiteral("Character")
                         : dataType == 210 ? QStringLiteral("Numeric")
                                           : QString::number(dataType));
        const int numType = row->valueInt(treeBase + 3);
        // A code missing from numericTypes is shown as its number.
        QString typeName = QString::number(numType);
        for (const NumericType &type : numericTypes) {
            if (type.code == numType) {
                typeName = QString::fromLatin1(type.name);
                break;
            }
        }
        rowValues.append(typeName);
        // Copies values 20 to 24, LENGTH to NULLS, which makes nine in all.
        for (int i = treeBase + 4; i <= treeNulls; ++i)
            rowValues.append(row->valueString(i));
    } else {
        rowValues = row->values();
    }
    // Nine values mean the comment is absent. An empty one brings the row to ten, so that
    // commentIndex exists.
    if (rowValues.size() == commentIndex)
        rowValues.append(QString());

    // A row from a statement always gets its child row. For a bulk-load row the caller's choice
    // counts, and a negative one means the configuration is asked here.
    if (!fromTree || (columnChildren < 0 ? columnChildrenWanted() : columnChildren > 0)) {
        auto *columnRow = new DataItem;
        columnRow->setValues(rowValues);
        appendChild(columnRow);
    }
    // Must come after the child row is attached, because setFromRow reads the comment from
    // child(0).
    setFromRow(row, fromTree);
}

int ColumnItem::columnCount()
{
    const int labels = values().size();
    return labels > 0 ? labels : columnRowLabels;
}

QVariant ColumnItem::headerData(int section)
{
    if (section < 0 || section >= columnRowLabels)
        return QString();
    return QString::fromLatin1(defaultLabels[section]);
}

int ColumnItem::numTypeCode() const
{
    return columnTypeCode(property(prop::numType), true);
}

QString ColumnItem::toolTip()
{
    const ColumnTypeLook look = columnTypeLook(numTypeCode());
    if (*look.toolTip)
        return QString::fromLatin1(look.toolTip) + property(prop::comment);
    return QueriedItem::toolTip();
}

// A bulk-load row leaves the type code in the numeric type property, a statement row the type
// name, and numTypeCode understands both. The rows of a bulk load carry no comment, so the comment
// property is then left alone.
void ColumnItem::setFromRow(DataItem *row, bool fromTree)
{
    const int base = fromTree ? treeBase : 0;
    const QString columnName = row->valueString(base + 1);
    setText(columnName);
    setName(columnName);
    setProperty(prop::dataType, row->valueString(base + 2), false);
    setProperty(prop::numType, row->valueString(base + 3), false);
    const int code = fromTree ? property(prop::numType).toInt(nullptr, 10) : numTypeCode();

    if (!fromTree) {
        // A comment dropped on the server leaves the tooltip too.
        DataItem *columnRow = child(0);
        const QString comment =
            columnRow && columnRow->values().size() > commentIndex ? columnRow->valueString(commentIndex) : QString();
        setProperty(prop::comment, shortComment(comment), false);
    }

    if (Metadata *root = metadata())
        setIcon(root->icon(QString::fromLatin1(columnTypeLook(code).icon)));

    TableOrView *object = table.data();
    // In-memory colouring and fragmentation concern only tables marked as images.
    if (!object || object->property(prop::isImage) != valueTrue)
        return;
    if (fromTree) {
        if (row->valueInt(treeInMemory) > 0) {
            setForeground(QStringLiteral("blue"));
        } else {
            object->setVerticallyFragmented(true);
            object->fragmentationChanged();
        }
        return;
    }
    // Rows without the in-memory flag (the single-column statements and
    // the oldest columns statement) say nothing about the image.
    if (row->values().size() <= inMemoryIndex)
        return;
    const int inMemory = row->valueInt(inMemoryIndex);
    if (inMemory > 0) {
        setForeground(QStringLiteral("blue"));
    } else if (inMemory == 0) {
        // A column outside memory marks the table as vertically fragmented unless it is already
        // horizontally fragmented. The change is announced in both cases.
        if (!object->isHorizontallyFragmented())
            object->setVerticallyFragmented(true);
        object->fragmentationChanged();
    }
}

// A result without rows leaves the item as it was.
void ColumnItem::takeResults(DataItem *results)
{
    if (results->childCount() > 0)
        takeRow(results->child(0));
}

// An item built from the bulk load may have no child row yet, so one is made. It is filled before
// setFromRow, which takes the comment from it.
void ColumnItem::takeRow(DataItem *row)
{
    if (childCount() == 0)
        appendChild(new DataItem);
    child(0)->setValues(row->values());
    setFromRow(row, false);
}

void ColumnItem::setComment(const QString &comment)
{
    DataItem *columnRow = child(0);
    if (!columnRow)
        return;
    QList<QVariant> rowValues = columnRow->values();
    // Pads a short row to ten values so that the assignment below stays in range.
    while (rowValues.size() <= commentIndex)
        rowValues.append(QString());
    rowValues[commentIndex] = comment;
    columnRow->setValues(rowValues);
    setProperty(prop::comment, shortComment(comment), false);
}

QString ColumnItem::singleColumnText()
{
    return QString::fromLatin1(textE);
}

// The two markers of the first text stand for different values, so each is replaced along with its
// column name, in the exact case used there: table 12 and column 3 give "where TABLE_ID=12 and
// seq=3". The last text serves when the server is older or has no comment table.
QString ColumnItem::plainSingleColumnText(int tableId, int seq, bool atLeast721, bool atLeast700, bool withComments)
{
    const QString table = QString::number(tableId);
    const QString column = QString::number(seq);
    if (atLeast721 && withComments)
        return singleColumnText().replace(QStringLiteral("TABLE_ID=?"), QStringLiteral("TABLE_ID=") + table)
            .replace(QStringLiteral("seq=?"), QStringLiteral("seq=") + column);
    if (atLeast700 && withComments)
        return QString::fromLatin1(textF1) + table + QStringLiteral(" and seq=") + column + QString::fromLatin1(textF2);
    return QString::fromLatin1(textG1) + table + QString::fromLatin1(textG2) + column + QStringLiteral(" at now");
}

void ColumnItem::requestUpdate()
{
    Metadata *root = metadata();
    TableOrView *object = table.data();
    if (!root || !object)
        return;
    const int seq = propertyInt(this, prop::seq);
    if (!usesPreparedStatements(root)) {
        if (sql().isEmpty()) {
            Schemas *schemas = root->schemas();
            // Until the table's schema is known under the root, no text is built and nothing is
            // sent; a later request tries again because sql() is still empty.
            if (!schemas || !schemas->schemaById(object->schemaId()))
                return;
            setSql(plainStatement());
        }
        QueriedItem::requestUpdate();
        return;
    }
    if (preparedStatement() == SQL_NULL_HSTMT) {
        setSql(singleColumnText());
        setPreparedStatement(root->preparedStatement(columnKey));
        if (preparedStatement() == SQL_NULL_HSTMT) {
            if (root->isPreparing(columnKey))
                QTimer::singleShot(Metadata::preparingRetryMs, this, &ColumnItem::requestUpdate);
            else
                root->prepareStatement(this, columnKey, sql());
            return;
        }
    }
    // Two parameters, in the order of the markers in textE: table id, then sequence number.
    const int params[5] = {2, object->id(), seq, 0, 0};
    setParameters(params);
    QueriedItem::requestUpdate();
}

// Empty when the database or the table is gone, and prepareFailed then submits nothing.
QString ColumnItem::plainStatement() const
{
    Metadata *root = metadata();
    Database *database = root ? root->database() : nullptr;
    if (!database || !table)
        return QString();
    return plainSingleColumnText(table->id(), propertyInt(this, prop::seq),
                                 database->serverVersionAtLeast(7, 2, 1, QString()),
                                 database->serverVersionAtLeast(7, 0, 0, QString()), database->hasCommentTable());
}

void ColumnItem::prepareFailed(SQLProcessorJob *job)
{
    QueriedItem::prepareFailed(job);
    const QString text = plainStatement();
    if (!text.isEmpty())
        submitUpdate(text, SQL_NULL_HSTMT);
}

// ---------------------------------------------------------------- InfoItem

InfoItem::InfoItem() : QueriedItem(nullptr, nullptr)
{
    setText(QStringLiteral("Info"));
    setObjectName(QStringLiteral("info"));
}
