// Table items: names quoted for SQL, and colour, icon and tooltip derived
// from the catalogue's rows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMimeData>

#include <sql.h>
#include <sqlext.h>

#include "qtapps/qvconsole/exec/qvc_database.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_objectcollections.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// Checks table items against catalogue rows built by hand instead of rows fetched from a server.
// The fixture makes a database object, asks it to connect through a driver name chosen not to
// exist, and then hangs a schema with id 5 into the metadata tree itself. The tests build Table
// objects from listRow() under that id and read back names, colours, tooltips and the name
// register kept by root. Tables are destroyed inside each test, before TearDown deletes the
// database. The presentation test needs none of this and calls the static function directly.
class TableItems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        // The ODBC version has to be set on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        database = new Database(&env);
        database->connectToServer(QStringLiteral("qv no such driver"), QStringLiteral("dbhost"), 1234,
                                  QStringLiteral("SYS"), QStringLiteral("pw"));
        root = database->metadata();
        auto *schema = new Schema(root);
        // The same 5 is passed as the schema id when the tests build a Table; a table finds its
        // schema's name through it.
        schema->setId(5);
        schema->setName(QStringLiteral("S"));
        root->schemas()->appendChild(schema);
    }
    void TearDown() override
    {
        // The database goes first, since it was given the address of env and the environment may
        // only be freed after its connections.
        delete database;
        QCoreApplication::sendPostedEvents();
        // Without a running event loop, a plain sendPostedEvents() leaves deleteLater() requests
        // pending, so they are asked for by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // A table-list row: id, name, owner, type, create time, unique count,
    // disk fragmentation code, distribution, sizes, primary group, number
    // of vertical fragments.
    static DataItem *listRow(int id, const QString &name, const QString &type, int code, int distribution,
                             int vertFrags = 0)
    {
        auto *row = new DataItem;
        // The order of the values is the contract with Table, which reads them by position. The
        // size 1 << 40 does not fit in 32 bits, so a size cut to an int on its way would show in
        // curSize(). The caller owns the row.
        row->setValues({id, name, 7, type, QStringLiteral("2026-01-02 03:04:05"), 3, code, distribution,
                        qint64(1) << 40, 12, 2, vertFrags});
        return row;
    }

    SQLHENV env = SQL_NULL_HENV;
    Database *database = nullptr;
    Metadata *root = nullptr;
};

TEST(TablePresentation, ByKindDistributionImageAndFragmentation)
{
    using K = Table;
    // Rows vary one input at a time where they can. Distribution 3 with an image and horizontal
    // fragments gives purple and table3-16.png; distribution 7 has no numbered icon and falls back
    // to table16.png. Distribution 1 keeps "with random image" in the tooltip even when the image
    // flag is false, while the colour stays empty. With both kinds of fragmentation set, the
    // horizontal wording wins.
    const struct {
        Table::Kind kind;
        int distribution;
        bool image, horizontally, vertically;
        const char *colour, *icon, *toolTip;
    } cases[] = {
        {K::OrdinaryTable, 3, true, true, false, "purple", ":/images/table3-16.png",
         "table with hashed image horizontally fragmented"},
        {K::OrdinaryTable, 0, false, false, false, "", ":/images/table0-16.png", "table"},
        {K::OrdinaryTable, 1, false, false, false, "", ":/images/table1-16.png", "table with random image"},
        {K::OrdinaryTable, 7, true, false, false, "blue", ":/images/table16.png", "table image"},
        {K::OrdinaryTable, 7, false, false, false, "", ":/images/table16.png", "table"},
        {K::SystemTable, 5, true, false, false, "blue", ":/images/systable1-16.png",
         "system table with hashed random image"},
        {K::TemporaryTable, 2, false, false, false, "", ":/images/temptable16.png",
         "temp table with replicated image"},
        {K::ExternalTable, 0, true, false, true, "darkblue", ":/images/exttable16.png",
         "external table with random image fragmented"},
        {K::OrdinaryTable, 4, true, true, true, "purple", ":/images/table4-16.png",
         "table with hashed replicated image horizontally fragmented"},
    };
    for (const auto &c : cases) {
        const Table::Presentation look =
            Table::presentation(c.kind, c.distribution, c.image, c.horizontally, c.vertically);
        EXPECT_EQ(look.colour.toStdString(), c.colour) << c.toolTip;
        EXPECT_EQ(look.icon.toStdString(), c.icon) << c.toolTip;
        EXPECT_EQ(look.toolTip.toStdString(), c.toolTip);
    }
}

TEST_F(TableItems, NamesAreQuotedForSqlAndRegistered)
{
    // The name holds a double quote: qualifiedName() must double it, as SQL asks inside quoted
    // identifiers, while text, privilege text and drag text keep it single.
    std::unique_ptr<DataItem> row(listRow(40, QStringLiteral("a\"b"), QStringLiteral("T"), 0, 3));
    auto *table = new Table(40, row.get(), root, 5, false, false);
    EXPECT_EQ(table->qualifiedName(), QStringLiteral("\"S\".\"a\"\"b\""));
    EXPECT_EQ(table->text(), QStringLiteral("a\"b"));
    EXPECT_EQ(table->property(keyObjectPrivText), QStringLiteral("S.a\"b"));
    EXPECT_EQ(table->curSize(), qint64(1) << 40);
    EXPECT_EQ(table->foreground(), QStringLiteral("blue"));
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image"));
    // The register is asked in lower case with the schema in front and no quotes.
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("s.a\"b")));
    std::unique_ptr<QMimeData> drag(table->mimeData());
    EXPECT_EQ(drag->text(), QStringLiteral("a\"b")) << "the bare name";
    // The table is on the heap so that its destruction can be timed: the name must leave the
    // register with it.
    delete table;
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("s.a\"b")));
}

TEST_F(TableItems, RefreshRecomputesThePresentationAndFollowsARename)
{
    std::unique_ptr<DataItem> row(listRow(41, QStringLiteral("ORDERS"), QStringLiteral("T"), 9, 3, 1));
    auto *table = new Table(41, row.get(), root, 5, false, false);
    EXPECT_EQ(table->foreground(), QString()) << "code 9: no image";
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image fragmented"));

    // Setting the same predicate twice must not add the horizontal suffix twice.
    table->setPredicate(QStringLiteral("REGION = 1"));
    table->setPredicate(QStringLiteral("REGION = 1"));
    // This frees the row the table was built from before the table is updated, so a table may not
    // keep a pointer to its row.
    row.reset(listRow(41, QStringLiteral("ORDERS_2026"), QStringLiteral("T"), 0, 3, 1));
    table->updateFromRow(row.get());
    EXPECT_EQ(table->foreground(), QStringLiteral("purple"));
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image horizontally fragmented"))
        << "the suffix once";
    EXPECT_EQ(table->qualifiedName(), QStringLiteral("\"S\".\"ORDERS_2026\""));
    EXPECT_EQ(table->text(), QStringLiteral("ORDERS_2026"));
    EXPECT_TRUE(root->isTableOrViewName(QStringLiteral("s.orders_2026")));
    EXPECT_FALSE(root->isTableOrViewName(QStringLiteral("s.orders")));

    // No longer fragmented at all: blue, plain tooltip.
    table->setHorizontallyFragmented(false);
    // Both causes have to go: the flag is cleared by the setter above, the vertical count by the 0
    // in the new row.
    row.reset(listRow(41, QStringLiteral("ORDERS_2026"), QStringLiteral("T"), 0, 3, 0));
    table->updateFromRow(row.get());
    EXPECT_EQ(table->foreground(), QStringLiteral("blue"));
    EXPECT_EQ(table->toolTip(), QStringLiteral("table with hashed image"));
    delete table;
}

TEST_F(TableItems, TypeCodesAndMissingSchema)
{
    // The lower-case "t" and the empty type both come out as code 1, the ordinary table.
    const struct {
        const char *type;
        int code;
        const char *text;
    } cases[] = {{"S", 0, "System Table"}, {"T", 1, "Table"},         {"V", 2, "View"},
                 {"I", 3, "Invalidated View"}, {"X", 4, "External Table"}, {"t", 1, "Table"},
                 {"", 1, "Table"}};
    for (const auto &c : cases) {
        std::unique_ptr<DataItem> row(listRow(42, QStringLiteral("T1"), QString::fromLatin1(c.type), 0, 0));
        // Declared after its row, the table is destroyed before it, and before the next pass
        // builds another with id 42.
        Table table(42, row.get(), root, 5, false, false);
        EXPECT_EQ(table.tableType(), c.code) << c.type;
        EXPECT_EQ(table.typeText().toStdString(), c.text);
    }
    std::unique_ptr<DataItem> row(listRow(43, QStringLiteral("T2"), QStringLiteral("T"), 0, 0));
    Table orphan(43, row.get(), root, 99, false, false);
    EXPECT_EQ(orphan.text(), QString()) << "no schema 99: nothing read";
}

} // namespace
