// Columns of tables and views, and external scripts with their columns,
// against qvtestserver with the console's catalogue: what the tree shows,
// how it follows the server, and the statements the servers' logs record
// in plain and in prepared mode.
#include "objectmodel_fixture.h"

#include <QSet>

#include "qtapps/qvconsole/meta/qvc_columns.h"
#include "qtapps/qvconsole/meta/qvc_extscripts.h"

namespace {

// Adds the steps these tests share to the object model fixture. A test first lists the tables of a
// schema with listedTables(), picks one with tableNamed(), and only then asks for its columns with
// columnsLoaded(), because a table item can be found by name only once the list is in. sameIcon()
// and errors() serve the checks that follow.
class Columns : public ObjectModel
{
protected:
    // Loads the columns of a table and waits until they are in.
    static bool columnsLoaded(TableOrView *object)
    {
        ColumnsItem *columns = object->columnsItem();
        // The spy is attached before the request, so a completion signalled during requestUpdate()
        // itself is counted too.
        QSignalSpy complete(columns, &QueriedItem::itemUpdateComplete);
        columns->requestUpdate();
        // True means only that a completion signal came within 60 seconds. Whether the update
        // reported an error is checked separately, through errors().
        return QTest::qWaitFor([&] { return complete.count() >= 1; }, 60000);
    }

    // Looks the name up among the shown texts and uses its position as the child index, so the
    // match is on the whole text and case counts. The name is the bare one, without schema or
    // quotes.
    static Table *tableNamed(Tables *tables, const QString &name)
    {
        return qobject_cast<Table *>(tables->child(texts(tables).indexOf(name)));
    }

    // A root of a server with its schema's tables listed.
    Tables *listedTables(Metadata *root, const QString &schemaName)
    {
        Schema *schema = addSchema(root, schemaName);
        if (!schema)
            return nullptr;
        Tables *tables = addTables(schema);
        // Null stands for a refresh that did not succeed as well as for a schema that could not be
        // added, so one check by the caller covers both.
        return refreshed(root, tables, root->hasFragmentingPreds() ? 2 : 1) ? tables : nullptr;
    }

    // The log keeps a statement on one line.
    static QString logged(QString sql) { return sql.replace(QLatin1Char('\n'), QLatin1Char(' ')); }

    bool sameIcon(Metadata *root, DataItem *item, const char *path) const
    {
        // A QIcon's cache key is shared by its copies but differs between icons built separately,
        // even from the same path. Equality therefore shows that the item took its icon from the
        // root's icon() and did not load one itself.
        return item->icon().cacheKey() == root->icon(QString::fromLatin1(path)).cacheKey();
    }

    // The recorded calls pile up over a test. A test that wants the errors of one step alone has
    // to clear callbacks.calls before it.
    QStringList errors() const { return callbacks.calls.filter(QStringLiteral("error|")); }
};

// Loads the columns of four tables one after another, in plain mode. Each load must send exactly
// one columns statement and fill in names, icons, tooltips and colours.
TEST_F(Columns, TypesCommentsAndImagesInTheTree)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    // The 1 after the table's id is a column number counted from zero: the note is expected in the
    // tooltip of CUST, the second column of ORDERS. It has to be in the catalogue before the
    // columns are loaded. An empty string from runAsSys() means that the statement went through.
    EXPECT_EQ(runAsSys(QStringLiteral("INSERT INTO SYS.OXA_COMMENT SELECT 4, T.ID, 1, 'note' FROM SYS.OXA_TABLE T, "
                                      "SYS.OXA_SCHEMA S WHERE S.ID = T.SCHEMA_ID AND S.NAME = 'SALES' AND "
                                      "T.NAME = 'ORDERS'")),
              QString());
    Metadata *root = setUpRoot(connect(port()));
    Tables *sales = listedTables(root, QStringLiteral("SALES"));
    Tables *stock = listedTables(root, QStringLiteral("STOCK"));
    ASSERT_TRUE(sales && stock);

    // Expected state per table. Tables with fewer than five columns leave the remaining entries
    // zeroed, so a null name marks an unused slot. An empty colour means that no foreground is
    // set. ITEMS shows that colours are per column: ID and NAME are blue, PRICE has none, and the
    // table itself is darkblue.
    const struct {
        Tables *tables;
        const char *table, *tableColour;
        struct Column {
            const char *name, *icon, *toolTip, *colour;
        } columns[5];
    } cases[] = {
        {sales,
         "ORDERS",
         "purple",
         {{"ONO", ":/images/field_i16.png", "<b>int</b>", "blue"},
          {"CUST", ":/images/field_i16.png", "<b>int</b> 'note'", "blue"},
          {"AMOUNT", ":/images/field_n16.png", "<b>decimal</b>", "blue"},
          {"ODATE", ":/images/field_d16.png", "<b>date</b>", "blue"},
          {"NOTE", ":/images/field_vc16.png", "<b>varchar</b>", "blue"}}},
        {sales,
         "CUSTOMERS",
         "blue",
         {{"ID", ":/images/field_i16.png", "<b>int</b>", "blue"},
          {"NAME", ":/images/field_vc16.png", "<b>varchar</b> 'Full name'", "blue"},
          {"REGION", ":/images/field_c16.png", "<b>char</b>", "blue"}}},
        {stock,
         "ITEMS",
         "darkblue",
         {{"ID", ":/images/field_i16.png", "<b>int</b>", "blue"},
          {"NAME", ":/images/field_vc16.png", "<b>varchar</b>", "blue"},
          {"PRICE", ":/images/field_n16.png", "<b>double</b>", ""}}},
        {sales,
         "ARCHIVE",
         "",
         {{"ID", ":/images/field_i16.png", "<b>int</b>", ""}, {"DATA", ":/images/field_vc16.png", "<b>varchar</b>", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        Table *table = tableNamed(c.tables, QString::fromLatin1(c.table));
        ASSERT_NE(table, nullptr);
        // Set anew for each table, so that the check below sees the statements of this load alone.
        mainLog.setMark();
        ASSERT_TRUE(columnsLoaded(table));
        // Comparing the whole list also catches a second columns statement, or one carrying
        // another table's id.
        EXPECT_EQ(mainLog.since().filter(QStringLiteral("SYS.OXA_COLUMN")),
                  QStringList({logged(ColumnsItem::plainText(ColumnsItem::TextA, table->id()))}));
        QStringList names;
        for (const auto &column : c.columns) {
            // Skips the zeroed slots: ARCHIVE yields two names out of five entries.
            if (column.name)
                names << QString::fromLatin1(column.name);
        }
        EXPECT_EQ(texts(table), names);
        EXPECT_EQ(table->columnsItem()->columnNames(), names);
        // Bounded by both counts, since a mismatch reported by the checks above does not end the
        // test and child(i) must still exist.
        for (int i = 0; i < names.size() && i < table->childCount(); ++i) {
            SCOPED_TRACE(c.columns[i].name);
            auto *column = qobject_cast<ColumnItem *>(table->child(i));
            ASSERT_NE(column, nullptr);
            EXPECT_TRUE(sameIcon(root, column, c.columns[i].icon));
            EXPECT_EQ(column->toolTip().toStdString(), c.columns[i].toolTip);
            EXPECT_EQ(column->foreground().toStdString(), c.columns[i].colour);
        }
        // Checked after the columns are in, so this is the table's colour once its columns are
        // known.
        EXPECT_EQ(table->foreground().toStdString(), c.tableColour);
        // The columns count as children of the table and of its columns item alike; both must
        // agree.
        EXPECT_EQ(table->columnsItem()->childCount(), names.size());
        EXPECT_EQ(table->columnsItem()->columnCount(), 15) << "the statement's labels";
    }
    EXPECT_TRUE(tableNamed(stock, QStringLiteral("ITEMS"))->isVerticallyFragmented());
    EXPECT_TRUE(errors().isEmpty()) << callbacks.calls.join('\n').toStdString();
    // Takes the inserted row back out, found by its text, so that the note does not stay in the
    // server's catalogue.
    EXPECT_EQ(runAsSys(QStringLiteral("DELETE FROM SYS.OXA_COMMENT WHERE COMMENT = 'note'")), QString());
}

TEST_F(Columns, RefreshFollowsDroppedAndAddedColumns)
{
    // The catalogue's invalidated view keeps SQLite from dropping columns
    // there; a server of its own has none.
    Server &server = extra("plain", {"--version", "70902"});
    const int serverPort = server.process->port;
    // This server is started without the fixture, so the test creates the schema and table it
    // needs.
    for (const char *sql : {"CREATE SCHEMA K", "CREATE TABLE K.T (A INTEGER, B VARCHAR(5), C DATE)"})
        ASSERT_EQ(runAsSys(QString::fromLatin1(sql), serverPort), QString()) << sql;
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    Metadata *root = setUpRoot(connect(serverPort));
    Tables *tables = listedTables(root, QStringLiteral("K"));
    ASSERT_NE(tables, nullptr);
    Table *table = tableNamed(tables, QStringLiteral("T"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(columnsLoaded(table));
    EXPECT_EQ(texts(table), QStringList({"A", "B", "C"}));
    // A guarded pointer turns null if the refresh deletes the item. The comparison further down
    // then fails instead of working with a dangling address. Column ids count from zero, so 0 is
    // A.
    QPointer<ColumnItem> a = table->columnsItem()->columnById(0);

    // One column goes from the middle and one is added at the end. The table has three columns
    // before and after, so a count alone would not show whether the refresh followed the server;
    // the names do.
    ASSERT_EQ(runAsSys(QStringLiteral("ALTER TABLE K.T DROP COLUMN B"), serverPort), QString());
    ASSERT_EQ(runAsSys(QStringLiteral("ALTER TABLE K.T ADD D INTEGER"), serverPort), QString());
    ASSERT_TRUE(columnsLoaded(table));
    EXPECT_EQ(texts(table), QStringList({"A", "C", "D"}));
    EXPECT_EQ(table->columnsItem()->columnNames(), QStringList({"A", "C", "D"}));
    EXPECT_EQ(table->columnsItem()->columnById(0), a.data()) << "a column that stays keeps its item";
    // Runs pending deleteLater() calls now, since they otherwise wait for the event loop. Only
    // after that does the child count prove that the dropped column's item is gone and nothing
    // else went with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(table->childCount(), 3);
    EXPECT_TRUE(errors().isEmpty()) << callbacks.calls.join('\n').toStdString();
}

TEST_F(Columns, TableWithAQuoteInItsName)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    // SQL doubles a quote inside a quoted name: "a""b" is the table a"b, and "y""z" the column
    // y"z. The tree shows the single form, while statements need the doubled one.
    for (const char *sql : {"CREATE SCHEMA S", "CREATE TABLE S.\"a\"\"b\" (X INTEGER, \"y\"\"z\" VARCHAR(5))"})
        ASSERT_EQ(runAsSys(QString::fromLatin1(sql)), QString()) << sql;
    Metadata *root = setUpRoot(connect(port()));
    Tables *tables = listedTables(root, QStringLiteral("S"));
    ASSERT_NE(tables, nullptr);
    Table *table = tableNamed(tables, QStringLiteral("a\"b"));
    ASSERT_NE(table, nullptr);
    // The quote must be doubled here because this text goes straight into the select statement
    // checked below.
    EXPECT_EQ(table->qualifiedName(), QStringLiteral("\"S\".\"a\"\"b\""));
    ASSERT_TRUE(columnsLoaded(table));
    EXPECT_EQ(texts(table), QStringList({"X", "y\"z"}));

    mainLog.setMark();
    // Nothing is awaited: the description has its children as soon as the call returns, one per
    // column, with the column's name as its first value.
    DataItem *description = table->columnDescription();
    ASSERT_NE(description, nullptr);
    ASSERT_EQ(description->childCount(), 2);
    EXPECT_EQ(description->child(1)->valueString(0), QStringLiteral("y\"z"));
    // The condition is never true, so the statement returns no rows and serves only to describe
    // the columns of its result.
    EXPECT_EQ(mainLog.matching(QStringLiteral("where 1 = 0")),
              QStringList({"select * from \"S\".\"a\"\"b\" where 1 = 0 at now"}));
    QPointer<DataItem> first = description;
    // A second call replaces the description. The earlier one is deleted through a deferred
    // delete, which is why the events are sent before the pointer is checked. A caller must not
    // keep a description across calls.
    EXPECT_NE(table->columnDescription(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the earlier description goes";
    EXPECT_TRUE(errors().isEmpty()) << callbacks.calls.join('\n').toStdString();
    EXPECT_EQ(runAsSys(QStringLiteral("DROP TABLE S.\"a\"\"b\"")), QString());
}

TEST_F(Columns, ExternalScriptWithItsColumnsByVersion)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    // Versions are written with two digits for each later part, so 70902 is 7.9.2 and 70201 is
    // 7.2.1. The infix is used only to tell the two kinds apart: empty means at least 7.9.2.
    const struct {
        const char *version;
        const char *infix;
    } cases[] = {{"70902", ""}, {"70201", "ALL"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        StatementLog *log = &mainLog;
        int serverPort = port();
        if (std::string(c.version) != "70902") {
            // The extra server gets the same fixture, so the expectations below hold for both
            // versions. Log and port are switched together, or the statements would be looked for
            // in the wrong server's log.
            Server &server = extra(std::string("catalogue") + c.version, {"--version", c.version, "--fixture", fixturePath()});
            log = &server.log;
            serverPort = server.process->port;
        }
        Metadata *root = setUpRoot(connect(serverPort));
        Schema *sales = addSchema(root, QStringLiteral("SALES"));
        ASSERT_NE(sales, nullptr);
        auto *scripts = new ExtScripts(root, sales->id());
        sales->appendChild(scripts);
        log->setMark();
        // Refreshing the list is the only request made here. The columns of the script follow on
        // their own, which is why the test waits for two children further down without asking for
        // them.
        ASSERT_TRUE(refreshed(root, scripts));
        ASSERT_EQ(texts(scripts), QStringList({"SCORE"}));
        ExtScript *score = scripts->scriptById(1);
        ASSERT_NE(score, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return score->childCount() == 2; }, 60000));
        EXPECT_EQ(texts(score), QStringList({"ID", "SCORE"}));
        EXPECT_EQ(score->qualifiedName(), QStringLiteral("\"SALES\".\"SCORE\""));
        // The newline is part of the check: the script's text must keep its line breaks.
        EXPECT_TRUE(score->scriptText().startsWith(QStringLiteral("import sys\n")));
        EXPECT_EQ(score->child(0)->toolTip(), QStringLiteral("<b>int</b>"));
        EXPECT_TRUE(sameIcon(root, score->child(0), ":/images/field_i16.png"));
        EXPECT_EQ(score->child(1)->toolTip(), QStringLiteral("<b>double</b>"));
        EXPECT_TRUE(sameIcon(root, score->child(1), ":/images/field_n16.png"));
        EXPECT_EQ(sales->indexOfChild(score) >= 0, true) << "under its schema too";
        const bool atLeast792 = *c.infix == 0;
        // Exactly two statements in this order: the scripts of the schema, then the columns of
        // script 1. Both texts depend on whether the server is at least 7.9.2.
        EXPECT_EQ(log->matching(QStringLiteral("EXTERNAL_SCRIPT")),
                  QStringList({logged(ExtScripts::listSql(atLeast792, sales->id())),
                               logged(ExtScriptColumnsItem::plainSql(atLeast792, 1))}));
        EXPECT_TRUE(errors().isEmpty()) << callbacks.calls.join('\n').toStdString();
    }
}

// The columns statement by what the server offers, and the single-column
// statement by its version.
TEST_F(Columns, StatementTextsByServer)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    const std::vector<std::string> withoutComments{"--no-numtype-305", "--hide-system-table", "OXA_COMMENT"};
    // Each row pairs a server with the text it should get. Without the number type switch's
    // feature the text moves from TextA to TextB; with the comment table hidden as well it is
    // TextC on 7.1.0 and TextD on 6.5.0, and the tooltip of NAME loses 'Full name'. For 70100,
    // atLeast721 is false and atLeast700 true; for 60500 both are false.
    const struct {
        const char *name;
        std::vector<std::string> switches;
        ColumnsItem::TextCase text;
        bool atLeast721, atLeast700;
        const char *nameToolTip;
    } cases[] = {
        {"main", {}, ColumnsItem::TextA, true, true, "<b>varchar</b> 'Full name'"},
        {"no305", {"--version", "70902", "--no-numtype-305"}, ColumnsItem::TextB, true, true,
         "<b>varchar</b> 'Full name'"},
        {"nocomments", {"--version", "70100", "--no-numtype-305", "--hide-system-table", "OXA_COMMENT"},
         ColumnsItem::TextC, false, true, "<b>varchar</b>"},
        {"old", {"--version", "60500", "--no-numtype-305", "--hide-system-table", "OXA_COMMENT"},
         ColumnsItem::TextD, false, false, "<b>varchar</b>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StatementLog *log = &mainLog;
        int serverPort = port();
        // No switches means the main server. The others get the fixture appended to a copy,
        // because the row itself is const.
        if (!c.switches.empty()) {
            std::vector<std::string> switches = c.switches;
            switches.insert(switches.end(), {"--fixture", fixturePath()});
            Server &server = extra(c.name, switches);
            log = &server.log;
            serverPort = server.process->port;
        }
        Metadata *root = setUpRoot(connect(serverPort));
        Tables *tables = listedTables(root, QStringLiteral("SALES"));
        ASSERT_NE(tables, nullptr);
        Table *customers = tableNamed(tables, QStringLiteral("CUSTOMERS"));
        ASSERT_NE(customers, nullptr);
        // Set after the tables are listed, so that only the columns statement falls behind the
        // mark.
        log->setMark();
        ASSERT_TRUE(columnsLoaded(customers));
        EXPECT_EQ(log->since().filter(QStringLiteral("SYS.OXA_COLUMN")),
                  QStringList({logged(ColumnsItem::plainText(c.text, customers->id()))}));
        EXPECT_EQ(texts(customers), QStringList({"ID", "NAME", "REGION"}));
        ASSERT_EQ(customers->childCount(), 3);
        EXPECT_EQ(customers->child(1)->toolTip().toStdString(), c.nameToolTip);

        // A column is itself an item that can be queried. Its own refresh sends the single-column
        // statement with the table's id and the column number, 1 for NAME, instead of reading all
        // the columns again.
        auto *name = qobject_cast<ColumnItem *>(customers->child(1));
        QSignalSpy complete(name, &QueriedItem::itemUpdateComplete);
        log->setMark();
        name->requestUpdate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() >= 1; }, 60000));
        // The last argument is true for TextA and TextB, the two servers that still have the
        // comment table. The comparison relies on these two coming first in the enum.
        EXPECT_EQ(log->since().filter(QStringLiteral("SYS.OXA_COLUMN")),
                  QStringList({logged(ColumnItem::plainSingleColumnText(customers->id(), 1, c.atLeast721,
                                                                        c.atLeast700, c.text <= ColumnsItem::TextB))}));
        EXPECT_EQ(name->text(), QStringLiteral("NAME"));
        EXPECT_TRUE(errors().isEmpty()) << callbacks.calls.join('\n').toStdString();
    }
}

// In prepared mode a statement is kept under a key and shared by all items of that kind. The test
// starts many requests at once, over two schemas, and then counts the preparations per text in the
// log.
TEST_F(Columns, PreparedOncePerKeyAcrossTablesAndSchemas)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    shell.settings->setBool("options/generaloptions/useprepare", true);
    Metadata *root = setUpRoot(connect(port()));
    Tables *sales = listedTables(root, QStringLiteral("SALES"));
    Tables *stock = listedTables(root, QStringLiteral("STOCK"));
    ASSERT_TRUE(sales && stock);
    // Everything counted below, both the statements sent and the cursors, starts from this mark.
    mainLog.setMark();

    // Every table asks before any preparation has ended.
    QList<Table *> all;
    for (Tables *tables : {sales, stock}) {
        for (DataItem *child : tables->childList())
            all << qobject_cast<Table *>(child);
    }
    // Held by shared pointer because a QSignalSpy is a QObject and cannot be copied into a list.
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (Table *table : all) {
        spies << std::make_shared<QSignalSpy>(table->columnsItem(), &QueriedItem::itemUpdateComplete);
        // Nothing is awaited inside the loop, so the requests overlap; waiting after each would
        // leave sharing during a preparation untested.
        table->columnsItem()->requestUpdate();
    }
    QList<ExtScripts *> scripts;
    for (Tables *tables : {sales, stock}) {
        auto *collection = new ExtScripts(root, tables->schema()->id());
        tables->schema()->appendChild(collection);
        scripts << collection;
        collection->update();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &spy : spies) {
                if (spy->count() < 1)
                    return false;
            }
            // scripts[0] belongs to SALES, the first in the loop above. The child count is tested
            // first because the condition is polled before the list has arrived, when there is no
            // script 1 to ask for its children yet.
            return scripts[0]->childCount() == 1 && scripts[0]->scriptById(1)->childCount() == 2;
        },
        60000));
    Table *orders = tableNamed(sales, QStringLiteral("ORDERS"));
    EXPECT_EQ(texts(orders), QStringList({"ONO", "CUST", "AMOUNT", "ODATE", "NOTE"}));
    EXPECT_EQ(texts(tableNamed(stock, QStringLiteral("ITEMS"))), QStringList({"ID", "NAME", "PRICE"}));
    EXPECT_EQ(tableNamed(stock, QStringLiteral("ITEMS"))->foreground(), QStringLiteral("darkblue"));

    // A column refreshed on its own, twice.
    auto *cust = qobject_cast<ColumnItem *>(orders->child(1));
    // The second pass has to reuse the statement prepared in the first; both count towards the
    // single preparation expected for "ColumnItem". Each pass has a new spy, so its count starts
    // at zero.
    for (int i = 0; i < 2; ++i) {
        QSignalSpy complete(cust, &QueriedItem::itemUpdateComplete);
        cust->requestUpdate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return complete.count() >= 1; }, 60000));
    }
    EXPECT_EQ(cust->text(), QStringLiteral("CUST"));

    const QStringList sent = mainLog.since();
    const struct {
        const char *key;
        QString text;
    } prepared[] = {
        {"ColumnsItem", ColumnsItem::statementText(ColumnsItem::TextA)},
        {"ColumnItem", ColumnItem::singleColumnText()},
        {"ExtScript", ExtScripts::preparedListSql()},
        {"ExtScriptColumnsItem", ExtScriptColumnsItem::columnsSql(true)},
    };
    // The driver declares a cursor for each statement handle: one cursor
    // name per text is one preparation.
    QMap<QString, QSet<QString>> cursorsOfText;
    {
        QFile file(mainLog.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && file.seek(mainLog.mark));
        // Captures the cursor name first and the statement text second. The map is keyed by text
        // and collects names in a set, so running one handle again under the same cursor name
        // still counts once, whereas a second handle adds a second name.
        static const QRegularExpression declare(
            QStringLiteral("^\\d+: DECLARE (SQL_CUR\\w+) CURSOR FOR (.*) FOR READ ONLY$"));
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = declare.match(line);
            if (match.hasMatch())
                cursorsOfText[match.captured(2)].insert(match.captured(1));
        }
    }
    for (const auto &p : prepared) {
        SCOPED_TRACE(p.key);
        EXPECT_TRUE(root->preparedStatement(QString::fromLatin1(p.key)) != SQL_NULL_HSTMT);
        // The log shows parameter markers as :H where the source text has a question mark, so the
        // text is converted before the lookup.
        const QString text = logged(p.text).replace(QLatin1Char('?'), QStringLiteral(":H"));
        // A text that was never declared gives an empty set, so this fails for a missing
        // preparation as well as for a repeated one.
        EXPECT_EQ(cursorsOfText.value(text).size(), 1) << "one preparation per key";
    }
    // The plain texts carry the id as a literal. The blank after it keeps a short id from matching
    // a longer one, such as 12 in 123.
    for (Table *table : all)
        EXPECT_TRUE(sent.filter(QStringLiteral("TABLE_ID=%1 ").arg(table->id())).isEmpty())
            << "no text with the id written in";
    EXPECT_TRUE(errors().isEmpty()) << callbacks.calls.join('\n').toStdString();
}

// The prepared script list names the ALL view on every version; a server
// that lacks it still lists its scripts, through the plain text.
TEST_F(Columns, ScriptListWhosePreparationFailsRunsItsText)
{
    exectest::FakeShell shell;
    shell.settings->setBool("options/generaloptions/opentree", false);
    shell.settings->setBool("options/generaloptions/useprepare", true);
    // At 7.9.2 the plain list text reads SYS.OXA_EXTERNAL_SCRIPT, which stays visible here. Hiding
    // the ALL view thus breaks the preparation but leaves the plain text able to run.
    Server &server = extra("noall", {"--version", "70902", "--fixture", fixturePath(), "--hide-system-table",
                                     "OXA_ALLEXTERNAL_SCRIPT"});
    Metadata *root = setUpRoot(connect(server.process->port));
    Schema *sales = addSchema(root, QStringLiteral("SALES"));
    ASSERT_NE(sales, nullptr);
    auto *scripts = new ExtScripts(root, sales->id());
    sales->appendChild(scripts);
    // The refresh still counts as done, because the list arrives through the plain text. The
    // failed preparation shows only in the one error checked below.
    ASSERT_TRUE(refreshed(root, scripts));
    EXPECT_EQ(texts(scripts), QStringList({"SCORE"}));
    const QStringList reported = errors();
    ASSERT_EQ(reported.size(), 1) << callbacks.calls.join('\n').toStdString();
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("error|Error Updating External Scripts|")));
    // The plain text must have run exactly once.
    EXPECT_EQ(server.log.matching(QStringLiteral("from SYS.OXA_EXTERNAL_SCRIPT where")),
              QStringList({logged(ExtScripts::listSql(true, sales->id()))}));
    ExtScript *score = scripts->scriptById(1);
    ASSERT_NE(score, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return score->childCount() == 2; }, 60000)) << "its columns, prepared";

    // The next refresh prepares again, fails again and still lists.
    callbacks.calls.clear();
    ASSERT_TRUE(refreshed(root, scripts));
    EXPECT_EQ(texts(scripts), QStringList({"SCORE"}));
    // The calls were cleared before this refresh, so the single error is its own and not the one
    // from the first round.
    EXPECT_EQ(errors().size(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    // The creator is passed as a function and not called here, so the runner decides when the
    // registration takes place.
    return qvctest::runGuiTests(argc, argv, registerMetadataCreator);
}
