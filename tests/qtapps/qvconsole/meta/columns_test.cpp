// Columns of tables and views and of external scripts without a server:
// rows are handed over as finished jobs or as the bulk load hands them, and
// the column items, their look and their table's colour follow.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <sql.h>
#include <sqlext.h>

#include <memory>

#include "qtapps/qvconsole/exec/fake_shell.h"
#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/exec/qvc_sqlprocessor.h"
#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"
#include "qtapps/qvconsole/meta/qvc_itemproperties.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/support/gui_test_main.h"

namespace {

// Fixture for column and script items without a connection. SetUp builds an ODBC environment, a
// Database on it and schema 5, named S; the tests then make tables or scripts with schema id 5 and
// feed them rows through deliver(), takeResults() or the bulk-load methods.
class Columns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs. The null initial
        // values of the members matter then, because deleting a null database does nothing.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        // ODBC wants the version set on the environment before a connection handle can be
        // allocated from it, so this comes before the Database is made.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        database = new Database(&env);
        // Never connected: the root works, nothing reaches a server.
        root = database->metadata();
        // The id 5 has to match the schema id that table() and the script tests pass in, and the
        // name shows up in results such as "S"."SCORE".
        auto *schema = new Schema(root);
        schema->setId(5);
        schema->setName(QStringLiteral("S"));
        root->schemas()->appendChild(schema);
    }
    void TearDown() override
    {
        // The database goes before the environment whose address it was given. In between, the
        // queue is emptied in two steps: the plain call does not run deferred deletes outside an
        // event loop, so these are asked for by type.
        delete database;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // A table of schema S with an image in RAM (code 0) or without (9).
    Table *table(bool image, const QString &name = QStringLiteral("T"))
    {
        // Values are found by position. The seventh one, index 6, carries the image code: 0 for a
        // table with an image, 9 for one without.
        DataItem row;
        row.setValues({40, name, 7, QStringLiteral("T"), QStringLiteral("2026-01-02 03:04:05"), 3, image ? 0 : 9, 3,
                       1024, 0, 2, 0});
        // The new table is built before reset() deletes the previous one. Pointers from an earlier
        // call, including those to its columns, are invalid afterwards, so a test should work with
        // one table at a time.
        tableItem.reset(new Table(40, &row, root, 5, false, false));
        return tableItem.get();
    }

    // Cache keys compare the shared icon data, not the pixels. The check relies on root->icon()
    // handing out the same icon for the same path; icons loaded separately from one file would
    // have different keys.
    bool sameIcon(DataItem *item, const char *path) const
    {
        return item->icon().cacheKey() == root->icon(QString::fromLatin1(path)).cacheKey();
    }

    // Database receives the address of this handle, so it is a member that lives as long as the
    // fixture and is freed after the database is deleted.
    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    // Obtained from the database and not deleted separately in TearDown.
    Metadata *root = nullptr;
    std::unique_ptr<Table> tableItem;
};

// Rows of a columns statement: seq, name, type texts, then the rest up to
// the comment (and for fifteen values the in-memory flag last).
DataItem *resultOf(const QList<QList<QVariant>> &rows, const QStringList &labels = {})
{
    // Each row becomes a child of the result, while the result's own values hold the column
    // labels. The caller takes the tree over and either keeps it in a unique_ptr or passes it on
    // with deliver().
    auto *results = new DataItem;
    for (const QList<QVariant> &values : rows) {
        auto *row = new DataItem;
        row->setValues(values);
        results->appendChild(row);
    }
    QList<QVariant> labelValues;
    for (const QString &label : labels)
        labelValues << label;
    // Without labels this sets an empty list, which stands for a result that brings rows but no
    // headers.
    results->setValues(labelValues);
    return results;
}

// Gives ten values, or fifteen when a flag is passed. The default -2 means "leave the flag out";
// -1 cannot serve for that, because it is itself tested as a flag value. With inMemory 1 the five
// extra values put the flag at index 14, below the label FRAG.
QList<QVariant> columnRow(int seq, const QString &name, const QString &numType, const QString &comment = QString(),
                          int inMemory = -2)
{
    QList<QVariant> row{seq, name, QStringLiteral("Numeric"), numType, 4, 0, 0, 0, 1, comment};
    if (inMemory != -2)
        row << QString() << 0 << 0 << QStringLiteral("LATIN1") << inMemory;
    return row;
}

// The order must agree with columnRow(): COMMENT at index 9 and FRAG at index 14 are checked by
// position.
const QStringList fifteenLabels{"SEQ",  "NAME", "DATATYPE", "NUMTYPE",     "LENGTH",  "START", "SCALE", "PRECISION",
                                "NULLS", "COMMENT", "DEF",  "DEFCODE", "SELECTIVITY", "CHARSET", "FRAG"};

// Plays the part of a finished SQL job. sendEvent() calls the receiver before it returns, so the
// event can live on the stack and the caller can check the outcome at once. Job and results are
// handed over with the event and must not be used or deleted by the caller afterwards.
void deliver(QObject *receiver, DataItem *results)
{
    auto *job = new SQLProcessorJob;
    job->results = results;
    SQLProcessorEvent event(SQLProcessorEvent::finishedType, job, 0);
    QCoreApplication::sendEvent(receiver, &event);
}

// A bulk-load row of one column: the table's values (0 to 15), then
// SEQ, C_NAME, DATATYPE, NUMTYPE, LENGTH, DSTART, SCALE, PRECISION, NULLS
// and the in-memory flag.
DataItem *treeRow(int seq, const QString &name, int dataType, int numType, int inMemory)
{
    auto *row = new DataItem;
    QList<QVariant> values;
    // Fills the sixteen table values with their own index, so the column part starts at index 16
    // with SEQ and ends at index 25 with the flag. A read that is off by some places into the
    // table part would show up as a wrong number.
    for (int i = 0; i < 16; ++i)
        values << i;
    // Types come as number codes here, whereas columnRow() gives them as texts.
    // BulkRowsThenCommentsThenARefresh checks the translation.
    values << seq << name << dataType << numType << 4 << 8 << 0 << 0 << 1 << inMemory;
    row->setValues(values);
    return row;
}

// A row of the external-script list: id, name, schema 5, the numbers
// 3 to 10, nodes, text, output handle and attributes.
DataItem *scriptListRow(int id, const QString &name, const QString &text = QStringLiteral("print(1)"))
{
    auto *row = new DataItem;
    // Sixteen values by position: the memory figure is at index 10, the node at 11 and the script
    // text at 13. The tests read these back through properties and scriptText().
    row->setValues({id, name, 5, 2, 2, 1, 0, 1, 4, 2, 268435456, QStringLiteral("node1"), QString(), text,
                    QStringLiteral("stdout"), QString()});
    return row;
}

// Takes the rows as children of a new result, without labels. It is meant for deliver(), which
// passes the whole tree on.
DataItem *scriptRows(const QList<DataItem *> &rows)
{
    auto *results = new DataItem;
    for (DataItem *row : rows)
        results->appendChild(row);
    return results;
}

// Lists the children in their stored order, so comparing with a list of names checks sorting as
// well as presence.
QStringList texts(DataItem *item)
{
    QStringList out;
    for (DataItem *child : item->childList())
        out << child->text();
    return out;
}

// The expected texts start with a space and put the comment in quotes, so they can be appended
// directly to a type name; an empty comment adds nothing. A text of 100 characters stays whole,
// one of 150 becomes 97 characters plus three dots, again 100. A line break ends the text without
// dots.
TEST(ColumnText, CommentsAreShortenedForTooltips)
{
    const QString long150 = QString(150, QLatin1Char('x'));
    const struct {
        QString comment, shown;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("note"), QStringLiteral(" 'note'")},
        {long150, QStringLiteral(" '") + QString(97, QLatin1Char('x')) + QStringLiteral("...'")},
        {QStringLiteral("first\nsecond"), QStringLiteral(" 'first'")},
        {QString(100, QLatin1Char('y')), QStringLiteral(" '") + QString(100, QLatin1Char('y')) + QLatin1Char('\'')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortComment(c.comment), c.shown) << c.comment.toStdString();
}

// Feeds the same row to a table column and a script column and compares their looks. The type name
// is matched with its case, so "integer" gets the general icon, and "22" is accepted as well as
// "Decimal". A type that is not recognised leaves the tooltip empty even though the row has a
// comment. Script columns do not know "Binary" and show no comment.
TEST_F(Columns, TypeLooksOfTableAndScriptColumns)
{
    const struct {
        const char *numType;
        const char *icon, *toolTip;             // of a table's column, with comment 'c'
        const char *scriptIcon, *scriptToolTip; // of an external script's column
    } cases[] = {
        {"Integer", ":/images/field_i16.png", "<b>int</b> 'c'", ":/images/field_i16.png", "<b>int</b>"},
        {"Decimal", ":/images/field_n16.png", "<b>decimal</b> 'c'", ":/images/field_n16.png", "<b>decimal</b>"},
        {"22", ":/images/field_n16.png", "<b>decimal</b> 'c'", ":/images/field_n16.png", "<b>decimal</b>"},
        {"Varchar", ":/images/field_vc16.png", "<b>varchar</b> 'c'", ":/images/field_vc16.png", "<b>varchar</b>"},
        {"Timestamp with timezone", ":/images/field_ts16.png", "<b>timestamp with timezone</b> 'c'",
         ":/images/field_ts16.png", "<b>timestamp with timezone</b>"},
        {"Interval", ":/images/field_int16.png", "<b>interval</b> 'c'", ":/images/field_int16.png",
         "<b>interval</b>"},
        // The names only the columns statements write themselves.
        {"Binary", ":/images/field_b16.png", "<b>binary</b> 'c'", ":/images/field16.png", ""},
        {"NVarchar", ":/images/field16.png", "", ":/images/field16.png", ""},
        {"integer", ":/images/field16.png", "", ":/images/field16.png", ""},
    };
    Table *owner = table(false);
    std::unique_ptr<DataItem> scriptRow(scriptListRow(3, QStringLiteral("X")));
    auto *script = new ExtScript(3, scriptRow.get(), root, 5);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.numType);
        // Declared before the two column items, so that the row they are built from is destroyed
        // after them.
        std::unique_ptr<DataItem> results(resultOf({columnRow(1, QStringLiteral("C"), QString::fromLatin1(c.numType),
                                                              QStringLiteral("c"))}));
        ColumnItem column(1, results->child(0), root, owner, false);
        EXPECT_TRUE(sameIcon(&column, c.icon));
        EXPECT_EQ(column.toolTip().toStdString(), c.toolTip);

        ExtScriptColumnItem scriptColumn(1, results->child(0), root, script);
        EXPECT_TRUE(sameIcon(&scriptColumn, c.scriptIcon));
        EXPECT_EQ(scriptColumn.toolTip().toStdString(), c.scriptToolTip);
    }
    // This script was not appended to a parent, so the test deletes it itself, while the root it
    // was built with still exists.
    delete script;
}

// Covers a first load, a refresh with one column dropped and one renamed, and a refresh of a
// single column. The column items hang below the table, not below the ColumnsItem that receives
// the result.
TEST_F(Columns, RefreshBringsTheTableColumnsInStep)
{
    Table *owner = table(false);
    ColumnsItem *columns = owner->columnsItem();
    EXPECT_EQ(owner->columnsItem(), columns) << "made once";
    EXPECT_EQ(columns->text(), QStringLiteral("Columns"));
    // Number 3 is delivered before number 1 on purpose: the items have to be put in order by
    // column number, not by arrival.
    deliver(columns, resultOf({columnRow(3, QStringLiteral("C3"), QStringLiteral("Integer"), QString(), 1),
                               columnRow(1, QStringLiteral("C1"), QStringLiteral("Varchar"), QString(), 1)},
                              fifteenLabels));
    EXPECT_EQ(texts(owner), QStringList({"C1", "C3"})) << "in column order";
    EXPECT_EQ(columns->columnNames(), QStringList({"C1", "C3"}));
    EXPECT_EQ(columns->columnCount(), 15);
    EXPECT_EQ(columns->headerData(14).toString(), QStringLiteral("FRAG"));
    // A QPointer becomes null when its object is destroyed, which lets the test see later that the
    // dropped column is really gone.
    QPointer<ColumnItem> c1 = columns->columnById(1);
    QPointer<ColumnItem> c3 = columns->columnById(3);
    ASSERT_TRUE(c1 && c3);
    EXPECT_EQ(c3->objectName(), QStringLiteral("column"));
    EXPECT_TRUE(c3->isLeaf());
    // A column's one child is its own statement row. That row has all fifteen values here, while
    // the column itself reports ten headers, so asking for header 10 gives an empty text.
    ASSERT_EQ(c3->childCount(), 1);
    EXPECT_EQ(c3->child(0)->values().size(), 15);
    EXPECT_EQ(c3->columnCount(), 10);
    EXPECT_EQ(c3->headerData(9).toString(), QStringLiteral("COMMENT"));
    EXPECT_EQ(c3->headerData(10).toString(), QString());
    EXPECT_EQ(c1->foreground(), QString()) << "no image, no colour";

    // C3 dropped, C1 renamed on the server.
    deliver(columns, resultOf({columnRow(1, QStringLiteral("FIRST"), QStringLiteral("Varchar"), QString(), 1)},
                              fifteenLabels));
    EXPECT_EQ(columns->columnById(1), c1.data()) << "same number, same item";
    EXPECT_EQ(c1->text(), QStringLiteral("FIRST"));
    EXPECT_EQ(c1->name(), QStringLiteral("FIRST"));
    EXPECT_EQ(columns->columnById(3), nullptr);
    EXPECT_EQ(texts(owner), QStringList({"FIRST"}));
    EXPECT_EQ(columns->columnNames(), QStringList({"FIRST"}));
    // An item released with deleteLater() exists until its deferred delete is run. Without this
    // flush the check for null could come too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(c3.isNull());

    // A column refreshed alone takes its row; a result without one (the
    // column is gone) leaves it as it was.
    std::unique_ptr<DataItem> alone(
        resultOf({columnRow(1, QStringLiteral("RENAMED"), QStringLiteral("Integer"), QStringLiteral("x"))}));
    // Called directly instead of through an event, so the result stays with the unique_ptr. The
    // new row of ten values replaces the old one of fifteen.
    c1->takeResults(alone.get());
    EXPECT_EQ(c1->text(), QStringLiteral("RENAMED"));
    EXPECT_EQ(c1->toolTip(), QStringLiteral("<b>int</b> 'x'"));
    EXPECT_EQ(c1->child(0)->values().size(), 10);
    // A result without children: child row and text must both keep "RENAMED" from the step before.
    std::unique_ptr<DataItem> empty(resultOf({}));
    c1->takeResults(empty.get());
    EXPECT_EQ(c1->text(), QStringLiteral("RENAMED"));
    EXPECT_EQ(c1->child(0)->valueString(1), QStringLiteral("RENAMED"));
}

// Follows columns from the bulk load, through a comment set later, to their first refresh. The
// ColumnsItem keeps the raw rows as its children, while the table gets one item for each column
// number.
TEST_F(Columns, BulkRowsThenCommentsThenARefresh)
{
    Table *owner = table(true);
    ColumnsItem *columns = owner->columnsItem();
    // The numbers arrive as 2, 0, 1, 0. That must give three column items in the order 0, 1, 2,
    // but four rows below the ColumnsItem.
    for (DataItem *row : {treeRow(2, QStringLiteral("NOTE"), 209, 304, 1), treeRow(0, QStringLiteral("ID"), 210, 46, 1),
                          treeRow(1, QStringLiteral("PRICE"), 210, 27, 0), treeRow(0, QStringLiteral("ID"), 210, 46, 1)}) {
        columns->addColumnFromTreeRow(row);
        // The row is deleted right after the call, so whatever is checked below has to be held by
        // the items themselves.
        delete row;
    }
    EXPECT_EQ(texts(owner), QStringList({"ID", "PRICE", "NOTE"}));
    EXPECT_EQ(columns->childCount(), 4) << "a known number adds only its row";
    EXPECT_EQ(columns->child(0)->values().size(), 8);
    // Ten headers are there before a statement has delivered its labels.
    EXPECT_EQ(columns->columnCount(), 10);
    EXPECT_EQ(columns->headerData(0).toString(), QStringLiteral("SEQ"));
    EXPECT_EQ(columns->headerData(9).toString(), QStringLiteral("COMMENT"));

    ColumnItem *id = columns->columnById(0);
    ColumnItem *price = columns->columnById(1);
    ASSERT_TRUE(id && price);
    // The codes 210 and 46 have become "Numeric" and "Integer", and an empty comment is added as
    // the tenth value, so that a bulk-loaded row reads like one from a statement. The numType
    // property still holds the code 46.
    EXPECT_EQ(id->child(0)->values(), QList<QVariant>({"0", "ID", "Numeric", "Integer", "4", "8", "0", "0", "1", ""}))
        << "the statements' layout, the comment still empty";
    EXPECT_EQ(id->property(prop::numType), QStringLiteral("46"));
    // ID has flag 1 in a table with an image and turns blue. PRICE has flag 0, stays without
    // colour and makes the table count as vertically fragmented.
    EXPECT_EQ(id->foreground(), QStringLiteral("blue"));
    EXPECT_TRUE(sameIcon(id, ":/images/field_i16.png"));
    EXPECT_EQ(price->foreground(), QString());
    EXPECT_EQ(owner->foreground(), QStringLiteral("darkblue")) << "a column outside the image";
    EXPECT_TRUE(owner->isVerticallyFragmented());
    EXPECT_EQ(owner->toolTip(), QStringLiteral("table with hashed image fragmented"));

    EXPECT_EQ(id->toolTip(), QStringLiteral("<b>int</b>"));
    // The comment is written to index 9 of the column's child row, and the tooltip is renewed with
    // it.
    id->setComment(QStringLiteral("note"));
    EXPECT_EQ(id->toolTip(), QStringLiteral("<b>int</b> 'note'"));
    EXPECT_EQ(id->child(0)->valueString(9), QStringLiteral("note"));
    EXPECT_EQ(columns->columnById(7), nullptr);

    // The first refresh brings the statement's labels and fifteen values.
    deliver(columns, resultOf({columnRow(0, QStringLiteral("ID"), QStringLiteral("Integer"), QStringLiteral("note"), 1),
                               columnRow(1, QStringLiteral("PRICE"), QStringLiteral("Double"), QString(), 0)},
                              fifteenLabels));
    // The refresh finds ID by its number and keeps the item, so the pointer taken after the bulk
    // load stays valid. NOTE is not in the result and disappears.
    EXPECT_EQ(columns->columnById(0), id);
    EXPECT_EQ(id->child(0)->values().size(), 15);
    EXPECT_EQ(texts(owner), QStringList({"ID", "PRICE"}));
}

// With the option off, the bulk load makes the column item but no child row. A comment set in that
// state is lost, since the child row is where it is kept; the refresh then creates the row.
TEST_F(Columns, WithoutColumnChildrenAColumnHasNoRowUntilItsRefresh)
{
    // Has to exist before the column is added, because the option is set through its settings.
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/metadatahoover@columnchildren", false);
    Table *owner = table(false);
    ColumnsItem *columns = owner->columnsItem();
    std::unique_ptr<DataItem> row(treeRow(0, QStringLiteral("ID"), 210, 46, 1));
    columns->addColumnFromTreeRow(row.get());
    ColumnItem *id = columns->columnById(0);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->childCount(), 0);
    id->setComment(QStringLiteral("note"));
    EXPECT_EQ(id->toolTip(), QStringLiteral("<b>int</b>")) << "nothing to store the comment in";
    deliver(columns, resultOf({columnRow(0, QStringLiteral("ID"), QStringLiteral("Integer"), QString(), 1)}));
    EXPECT_EQ(id->childCount(), 1);
}

// The colour of a column and that of its table both follow from the flag at index 14. For a table
// with an image, 1 gives a blue column and 0 a darkblue table, or a purple one if it is also
// horizontally fragmented; in that case isVerticallyFragmented() stays false. With -1 or no flag
// the table stays blue.
TEST_F(Columns, InMemoryColouringOfRefreshedColumns)
{
    const struct {
        const char *name;
        bool image, horizontally;
        int values; // 15 with the flag, 10 without
        int inMemory;
        const char *column, *table;
        bool vertically;
    } cases[] = {
        {"held in RAM", true, false, 15, 1, "blue", "blue", false},
        {"outside the image", true, false, 15, 0, "", "darkblue", true},
        {"outside a fragmented image", true, true, 15, 0, "", "purple", false},
        {"negative flag", true, false, 15, -1, "", "blue", false},
        {"ten values say nothing", true, false, 10, 0, "", "blue", false},
        {"no image", false, false, 15, 0, "", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so that no colour or fragmentation is carried over from the
        // one before.
        Table *owner = table(c.image);
        if (c.horizontally)
            owner->setPredicate(QStringLiteral("A > 1"));
        QList<QVariant> values = columnRow(0, QStringLiteral("A"), QStringLiteral("Integer"), QString(), c.inMemory);
        // Cutting to ten values removes the flag at index 14. The case with ten values passes 0,
        // which would turn the table darkblue if it were still seen.
        values = values.mid(0, c.values);
        deliver(owner->columnsItem(), resultOf({values}));
        ColumnItem *column = owner->columnsItem()->columnById(0);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->foreground().toStdString(), c.column);
        EXPECT_EQ(owner->foreground().toStdString(), c.table);
        EXPECT_EQ(owner->isVerticallyFragmented(), c.vertically);
    }
}

// A prepared statement needs one bound value for each question mark, so text and parameter count
// must change together. The plain variant has the table id written in: for table 40 it contains
// TABLE_ID=40 and no marker. The marker count of TextD is not compared here.
TEST_F(Columns, StatementParametersMatchTheirMarkers)
{
    for (auto which : {ColumnsItem::TextA, ColumnsItem::TextB, ColumnsItem::TextC, ColumnsItem::TextD}) {
        SCOPED_TRACE(int(which));
        const QString text = ColumnsItem::statementText(which);
        if (which != ColumnsItem::TextD) {
            EXPECT_EQ(text.count(QLatin1Char('?')), ColumnsItem::parameterCount(which));
        }
        const QString plain = ColumnsItem::plainText(which, 40);
        EXPECT_FALSE(plain.contains(QLatin1Char('?')));
        EXPECT_TRUE(plain.contains(QStringLiteral("TABLE_ID=40"))) << plain.toStdString();
    }
    EXPECT_EQ(ColumnItem::singleColumnText().count(QLatin1Char('?')), 2);
}

// Scripts are matched by id across refreshes, as columns are by number, but listed by name. Each
// script has two parents, its collection and the schema, and the root knows it by name; a rename
// or removal has to reach all of these places.
TEST_F(Columns, ExternalScriptsFollowTheirListById)
{
    ExtScripts *scripts = new ExtScripts(root, 5);
    Schema *schema = root->schemas()->schemaById(5);
    schema->appendChild(scripts);
    EXPECT_EQ(scripts->text(), QStringLiteral("ExtScripts"));
    // SCORE comes first in the result, yet ALPHA must be first in the list, so the collection
    // sorts by name itself.
    deliver(scripts, scriptRows({scriptListRow(1, QStringLiteral("SCORE"), QStringLiteral("import sys")),
                                 scriptListRow(2, QStringLiteral("ALPHA"))}));
    EXPECT_EQ(texts(scripts), QStringList({"ALPHA", "SCORE"}));
    ExtScript *score = scripts->scriptById(1);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->parentCount(), 2) << "under its collection and its schema";
    EXPECT_EQ(score->parent(1), schema);
    EXPECT_EQ(score->qualifiedName(), QStringLiteral("\"S\".\"SCORE\""));
    EXPECT_EQ(score->property(keyObjectPrivText), QStringLiteral("S.SCORE"));
    EXPECT_EQ(score->scriptText(), QStringLiteral("import sys"));
    // The key must be spelled exactly like this, as properties are looked up by their text.
    EXPECT_EQ(score->property(QStringLiteral("partionMode")), QStringLiteral("1"));
    EXPECT_EQ(score->property(QStringLiteral("ramRequired")), QStringLiteral("268435456"));
    EXPECT_EQ(score->property(QStringLiteral("onNodes")), QStringLiteral("node1"));
    EXPECT_EQ(score->toolTip(), QStringLiteral("external script"));
    EXPECT_TRUE(sameIcon(score, ":/images/script-16.png"));
    // The lookup ignores case and takes a name with the schema; further down it is also asked for
    // the bare name.
    EXPECT_TRUE(root->isExtScriptName(QStringLiteral("s.score")));

    // ALPHA dropped, SCORE renamed; a bulk row of a known script changes
    // nothing.
    QPointer<ExtScript> alpha = scripts->scriptById(2);
    // After the rename the new name must be found and the old one must not, so the name lookup has
    // to be updated along with the item.
    deliver(scripts, scriptRows({scriptListRow(1, QStringLiteral("SCORE2"))}));
    EXPECT_EQ(scripts->scriptById(1), score);
    EXPECT_EQ(score->qualifiedName(), QStringLiteral("\"S\".\"SCORE2\""));
    EXPECT_TRUE(root->isExtScriptName(QStringLiteral("score2")));
    EXPECT_FALSE(root->isExtScriptName(QStringLiteral("score")));
    EXPECT_EQ(scripts->scriptById(2), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alpha.isNull());
    // The schema is the second parent, so a dropped script must vanish from there too and not just
    // from its collection.
    EXPECT_EQ(texts(schema).contains(QStringLiteral("ALPHA")), false);
    std::unique_ptr<DataItem> bulk(scriptListRow(1, QStringLiteral("OTHER")));
    scripts->addExtScriptFromTreeRow(bulk.get());
    EXPECT_EQ(score->text(), QStringLiteral("SCORE2"));
    // Removing an id that is not in the list must leave the remaining script alone.
    scripts->removeScript(99);
    EXPECT_EQ(scripts->childCount(), 1);
}

// The column items are children of the script and are matched by number on a refresh: ID keeps its
// item, SCORE is destroyed and LABEL is added.
TEST_F(Columns, ExternalScriptColumnsFollowTheServer)
{
    std::unique_ptr<DataItem> row(scriptListRow(1, QStringLiteral("SCORE")));
    auto *script = new ExtScript(1, row.get(), root, 5);
    ExtScriptColumnsItem *columns = script->columnsItem();
    EXPECT_EQ(script->columnsItem(), columns);
    // Script columns have fourteen values and a layout of their own: the comment is at index 8,
    // one place earlier than in columnRow(), so the two row builders cannot be exchanged.
    auto scriptColumn = [](int seq, const QString &name, const QString &numType) {
        return QList<QVariant>{seq, name, QStringLiteral("Numeric"), numType, 4, 0, 9, 0, QString(), 1, seq, -1, -1, 0};
    };
    deliver(columns, resultOf({scriptColumn(1, QStringLiteral("SCORE"), QStringLiteral("Double")),
                               scriptColumn(0, QStringLiteral("ID"), QStringLiteral("Integer"))}));
    EXPECT_EQ(texts(script), QStringList({"ID", "SCORE"}));
    auto *id = qobject_cast<ExtScriptColumnItem *>(script->child(0));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->toolTip(), QStringLiteral("<b>int</b>"));
    EXPECT_TRUE(sameIcon(id, ":/images/field_i16.png"));
    EXPECT_EQ(id->headerData(8).toString(), QStringLiteral("COMMENT"));
    EXPECT_EQ(id->child(0)->values().size(), 14);

    // SCORE dropped, LABEL added between.
    QPointer<DataItem> score = script->child(1);
    deliver(columns, resultOf({scriptColumn(0, QStringLiteral("ID"), QStringLiteral("Integer")),
                               scriptColumn(2, QStringLiteral("LABEL"), QStringLiteral("Varchar"))}));
    EXPECT_EQ(texts(script), QStringList({"ID", "LABEL"}));
    EXPECT_EQ(script->child(0), id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(score.isNull());
    delete script;
}

// Below version 792 the texts read the views with the ALL prefix, from 792 on those without it.
// The comparison is exact, including the double space after "where" and the line break, so a
// change in layout fails here as well.
TEST(ExtScriptTexts, AllPrefixBeforeSevenNineTwo)
{
    const struct {
        bool atLeast792;
        const char *list, *columns;
    } cases[] = {
        {false, "from SYS.OXA_ALLEXTERNAL_SCRIPT where  SCHEMA_ID=5 order by NAME at now",
         "from SYS.OXA_ALLEXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \nwhere "
         "sc.SCRIPT_ID=3 and"},
        {true, "from SYS.OXA_EXTERNAL_SCRIPT where  SCHEMA_ID=5 order by NAME at now",
         "from SYS.OXA_EXTERNAL_SCRIPT_COLUMN sc, SYS.OXA_DATATYPE_TEXT dt, SYS.OXA_NUMTYPE_TEXT nt \nwhere "
         "sc.SCRIPT_ID=3 and"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(ExtScripts::listSql(c.atLeast792, 5).endsWith(QLatin1String(c.list)));
        EXPECT_TRUE(ExtScriptColumnsItem::plainSql(c.atLeast792, 3).contains(QLatin1String(c.columns)));
    }
    // The prepared list has a marker in place of the schema id and uses the ALL view.
    EXPECT_TRUE(ExtScripts::preparedListSql().endsWith(
        QLatin1String("from SYS.OXA_ALLEXTERNAL_SCRIPT where  SCHEMA_ID=? order by NAME at now")));
}

// Properties are kept as texts and converted when read: -1 is stored as "-1" and comes back as a
// number, "True" does not count as true because of its capital letter, and an owner that is not a
// number reads as 0.
TEST_F(Columns, PropertyVocabulary)
{
    Table *owner = table(false);
    EXPECT_EQ(owner->predicate(), QString());
    EXPECT_FALSE(owner->isHorizontallyFragmented());
    owner->setFragmentation(-1);
    EXPECT_EQ(owner->fragmentation(), -1);
    EXPECT_EQ(owner->property(prop::fragmentation), QStringLiteral("-1"));
    owner->setProperty(prop::isHorizontallyFragmented, QStringLiteral("True"), false);
    EXPECT_FALSE(owner->isHorizontallyFragmented()) << "only \"true\" is true";
    owner->setProperty(prop::owner, QStringLiteral("abc"), false);
    EXPECT_EQ(owner->owner(), 0);
}

// An information tab's item and a column being added.
TEST(InfoItems, StandAlone)
{
    // Built without a root or an owner, so texts and names must not depend on either.
    InfoItem info;
    EXPECT_EQ(info.text(), QStringLiteral("Info"));
    EXPECT_EQ(info.objectName(), QStringLiteral("info"));
    info.requestUpdate(); // no root, no owner: nothing happens
    NewColumnItem added;
    // The cast starts from the base class so that it is decided at run time, as it would be for an
    // item met in the tree.
    DataItem *item = &added;
    EXPECT_NE(dynamic_cast<NewColumnItem *>(item), nullptr);
}

} // namespace

// The test brings its own main and leaves the run to the GUI test helper. registerMetadataCreator
// is passed as a function and not called here.
int main(int argc, char **argv)
{
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
