// The table inspector in a connected main window against qvtestserver with
// the console's catalogue: the ten tabs and their status texts, the Keys
// tree, the RAM / Disk tab with its sub-tabs and the slab statements. FRED
// may not read the disk fragments, so his RAM / Disk tab has no Disk
// Distribution. The server's statement log tells what each tab asked.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <functional>

#include "qtapps/qvconsole/app/shell_fixture.h"
#include "qtapps/qvconsole/dbview/object_tree_steps.h"
#include "qtapps/qvconsole/dbview/qvc_databaseview.h"
#include "qtapps/qvconsole/inspect/inspect_window.h"
#include "qtapps/qvconsole/inspect/qvc_keystab.h"
#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"
#include "qtapps/qvconsole/inspect/qvc_ramusagetab.h"
#include "qtapps/qvconsole/inspect/qvc_rowestimate.h"
#include "qtapps/qvconsole/inspect/qvc_slabsdialog.h"
#include "qtapps/qvconsole/inspect/qvc_tableview.h"
#include "qtapps/qvconsole/inspect/qvc_tabwidget.h"
#include "qtapps/qvconsole/meta/qvc_metadata.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"
#include "qtapps/qvconsole/meta/statement_log.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/support/server_test.h"
#include "qtapps/qvconsole/widgets/popup_entries.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

using qvctest::ModalAnswerer;
using treesteps::expandEntry;
using treesteps::waitFor;

// The suite starts the server with this path and statementLog() hands out the same one, so both
// must keep taking it from here, or the tests would read a log that nobody writes.
QString logPath()
{
    return qvctest::testHome() + QStringLiteral("/tableinspect-statements.log");
}

// A null widget gives an empty list, so a failed lookup shows as a mismatch in the caller's
// comparison and not as a crash. It serves the table view's own tabs and the nested sub-tabs of
// RAM / Disk alike.
QStringList tabTitles(QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; tabs && i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Each row's texts, depth first, columns joined by "|".
QStringList treeRows(QTreeWidgetItem *item, const QString &indent = QString())
{
    QStringList rows;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        QStringList cells;
        for (int c = 0; c < child->columnCount(); ++c)
            cells << child->text(c);
        // Only empty cells at the end are dropped. One between two filled cells stays, so that A,
        // nothing, B gives "A||B" and the position of a text still tells its column.
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        rows << indent + cells.join(QLatin1Char('|'));
        // A row is added before the rows of its children, which get two more spaces. An entry
        // below "Primary Key" therefore reads "  Referenced by ...", and the tests compare that
        // indent as the depth.
        rows << treeRows(child, indent + QStringLiteral("  "));
    }
    return rows;
}

QStringList treeRows(QTreeWidget *tree)
{
    // The invisible root adds no row of its own, so top-level entries come out without an indent.
    // Without a tree the list is empty.
    return tree ? treeRows(tree->invisibleRootItem()) : QStringList();
}

// The server runs once for the whole suite while each test opens its own window, so whatever a
// test changes in the tables is still there for the next one. A test that needs a given state sets
// it first, as ordersOnSlab2() does, or undoes its change, as the extra slab and the extra
// customer show.
class TableInspector : public inspecttest::InspectorWindowTest
{
protected:
    static void SetUpTestSuite()
    {
        // FRED is a second user who is refused SYS.OXA_FTABLE. The test without a Disk
        // Distribution tab logs in as him; the other tests use the default user of open().
        startCatalogueServer(logPath(), {"--user", "FRED:fred", "--deny-read", "FRED:SYS.OXA_FTABLE"});
    }

    static void TearDownTestSuite() { stopServer(); }

    QString statementLog() const override { return logPath(); }

    // Walks down the tree one level at a time and gives null as soon as a level is not found, so
    // callers can assert on the result. It also gives null when the stack ends up showing
    // something other than a table view.
    TableView *openTable(const QString &schema, const QString &name)
    {
        QTreeWidgetItem *schemas = expandEntry(tree()->topLevelItem(0), "Schemas");
        QTreeWidgetItem *schemaEntry = schemas ? expandEntry(schemas, schema) : nullptr;
        QTreeWidgetItem *folder = schemaEntry ? expandEntry(schemaEntry, "Tables") : nullptr;
        QTreeWidgetItem *entry = folder ? expandEntry(folder, name) : nullptr;
        if (!entry)
            return nullptr;
        tree()->setCurrentItem(entry);
        // The signal is emitted directly, without mouse events. The stack is read on the very next
        // line, so the slot has to make the new view current before the emit returns; a queued
        // connection would yield the view that was there before.
        emit tree()->doubleClicked(tree()->indexFromItem(entry));
        return qobject_cast<TableView *>(dbView->objectViewStack()->currentWidget());
    }

    // The table's RAM / Disk tab, shown, its probe answered.
    RamDiskTabWidget *ramDisk(TableView *view)
    {
        show(view, "RAM / Disk");
        auto *ramDiskTab = tab<RamDiskTabWidget>(view, "RAM / Disk");
        // The tab shows the wait cursor while its probe is under way, so the cursor is waited for
        // first. Only then does readsDone() wait for the outstanding reads. If either runs out of
        // time the result is null.
        if (!ramDiskTab || !waitFor([&] { return ramDiskTab->cursor().shape() != Qt::WaitCursor; }) || !readsDone())
            return nullptr;
        return ramDiskTab;
    }

    KeysTabWidget *keys(TableView *view)
    {
        show(view, "Keys");
        auto *keysTab = tab<KeysTabWidget>(view, "Keys");
        // A pending count of zero is not enough, since it can also hold while the tree is still
        // empty. The tree must have a top-level entry as well, so this helper suits only tables
        // whose Keys tab shows something.
        if (!keysTab ||
            !waitFor([&] { return keysTab->pendingUpdateCount() == 0 && keysTab->keysTree()->topLevelItemCount() > 0; }))
            return nullptr;
        return keysTab;
    }

    // What the table's tabs ask (the console's own background reads, such as
    // the editor's function names and the tree's timed re-read of a schema's
    // views, left out: a timer sends the latter whenever a busy machine lets it).
    QStringList tabQueries() const
    {
        // The pattern matches anywhere in a statement and in either case. "TABLE t" includes the
        // alias, so that of the reads of OXA_TABLE only those that name it that way count.
        static const QRegularExpression tables(
            QStringLiteral("OXA_(UQFIELD|FKFIELD|REF|COLUMN|TABLE t|PRIV|SLABS|RAM_IMAGES|FTABLE|COMP|BASE)"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList asked = log.since().filter(tables);
        // A statement can match the pattern above and still be the tree's read of views. It is
        // recognised by OXA_VIEW_IMG and taken out again.
        asked.removeIf([](const QString &statement) { return statement.contains("OXA_VIEW_IMG"); });
        return asked;
    }

    // Looks only at what was logged since the last log.setMark(), so set the mark after
    // ordersOnSlab2(), which sends an ALTER TABLE of its own, and right before the click under
    // test.
    QStringList slabStatements() const { return log.matching("ALTER TABLE"); }

    // STOCK.ORDERS on slab 2 alone: its Slab Administration sub-tab, once it
    // shows that.
    SlabsTabWidget *ordersOnSlab2()
    {
        // Sent before the table is opened, so that the tab's first read finds slab 2. It also
        // overrides what an earlier test left in the shared server, such as the setting to all
        // slabs.
        treesteps::runElsewhere(dataSource(), "ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO 2");
        RamDiskTabWidget *ramDiskTab = ramDisk(openTable("STOCK", "ORDERS"));
        auto *slabs = ramDiskTab ? qobject_cast<SlabsTabWidget *>(ramDiskTab->detailsTabs()->widget(0)) : nullptr;
        // The sub-tab exists before its setting has been read, so the text of the field is awaited
        // and not just the widget.
        if (!slabs || !waitFor([&] { return slabs->currentSlabsField()->text() == "2"; }))
            return nullptr;
        return slabs;
    }

    // Until the tree knows how the fragmented tables are fragmented: the
    // flags come with the lists read after the first.
    bool fragmentationKnown()
    {
        QTreeWidgetItem *schemas = expandEntry(tree()->topLevelItem(0), "Schemas");
        if (!schemas)
            return false;
        // Both flags must match exactly: a table known as horizontally fragmented fails if it is
        // marked vertically too. The entry is looked up afresh at each poll, so no pointer is kept
        // across a re-read of the list that may replace it.
        auto flags = [&](const char *schema, const char *name, bool horizontally, bool vertically) {
            QTreeWidgetItem *entry = nullptr;
            if (QTreeWidgetItem *schemaEntry = expandEntry(schemas, schema)) {
                if (QTreeWidgetItem *tables = expandEntry(schemaEntry, "Tables"))
                    entry = expandEntry(tables, name);
            }
            auto *table = entry ? dynamic_cast<TableOrView *>(tree()->dataItemFor(tree()->indexFromItem(entry)))
                                : nullptr;
            return table && table->isHorizontallyFragmented() == horizontally &&
                   table->isVerticallyFragmented() == vertically;
        };
        // The five tables cover horizontal, vertical and both. Tests that depend on the flags call
        // this before they open a view, because a status text computed earlier would lack the
        // fragmentation.
        return waitFor([&] {
            return flags("SALES", "ORDERS", true, false) && flags("STOCK", "ITEMS", false, true) &&
                   flags("STOCK", "MOVES", true, false) && flags("STOCK", "LOTS", false, true) &&
                   flags("STOCK", "BATCHES", true, true);
        });
    }

    // Until the reads the opening started have been answered: the tree's
    // own re-read of the table list among them, which waits for the tree
    // to draw (or a moment, late on a busy machine).
    void settle()
    {
        // The order matters: while the tree holds its updates its re-read has not been sent, and
        // readsDone() alone could return before it. The read would then land behind the caller's
        // mark and look like the work of the action under test.
        EXPECT_TRUE(waitFor([&] { return !tree()->updatesHeld(); }));
        EXPECT_TRUE(readsDone());
    }
};

TEST_F(TableInspector, ATableShowsTenTabsAndARefreshReachesOnlyTheCurrentOne)
{
    // The update options are switched on for the tabs that are tested. If they were off, a quiet
    // log after a refresh could come from the options and would not prove that only the current
    // tab is reached.
    open([](Configuration *settings) {
        for (const char *key : {"options/generaloptions/metadataupdate@keys",
                                "options/generaloptions/metadataupdate@columns",
                                "options/generaloptions/metadataupdate@privileges",
                                "options/generaloptions/metadataupdate@ramdisk"})
            settings->setBool(key, true);
    });
    TableView *view = openTable("SALES", "PRODUCTS");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(tabTitles(view), QStringList({"Info", "Columns", "Content", "Row Count", "Keys", "Privileges",
                                            "Dependencies", "Create Text", "RAM / Disk", "Compressed Data Maps"}));
    EXPECT_EQ(view->displayedItem()->name(), "PRODUCTS");

    // Before any change of tab a refresh asks nothing: the Info tab is current.
    settle();
    // Set only after settle(), as the log is expected to stay empty of tab queries from here on
    // and a late read from the opening would spoil that.
    log.setMark();
    view->refresh();
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(tabQueries(), QStringList());

    ASSERT_NE(keys(view), nullptr);
    ASSERT_TRUE(readsDone());
    log.setMark();
    view->refresh();
    // First the refresh has to be seen sending its table query, then its answers are awaited.
    // Asking readsDone() at once could succeed before anything was sent.
    ASSERT_TRUE(waitFor([&] { return log.matching("OXA_TABLE t, SYS.OXA_SCHEMA").size() == 1; }));
    ASSERT_TRUE(readsDone());
    // tabQueries() also lets through reads such as OXA_PRIV, OXA_SLABS or OXA_FTABLE. None of them
    // is in this list, so a tab in the background that refreshed along would fail here.
    for (const QString &statement : tabQueries())
        EXPECT_TRUE(statement.contains("OXA_UQFIELD") || statement.contains("OXA_FKFIELD") ||
                    statement.contains("OXA_REF") || statement.contains("OXA_COLUMN at now") ||
                    statement.contains("OXA_TABLE t"))
            << statement.toStdString();
    // The loop above would also pass on an empty list. This count shows that the Keys tab did ask
    // again, and that it asked once.
    EXPECT_EQ(log.matching("OXA_UQFIELD").size(), 1);

    // The RAM / Disk tab passes the refresh to its current sub-tab only.
    ASSERT_NE(ramDisk(view), nullptr);
    log.setMark();
    view->refresh();
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(log.matching("OXA_UQFIELD").size(), 0);
    // The slab sub-tab, the first one, is current, so one read of OXA_SLABS is due. OXA_RAM_IMAGES
    // must stay at zero, and so must the key query, although Keys was the current tab a moment
    // ago.
    EXPECT_EQ(log.matching("OXA_SLABS").size(), 1) << log.since().join("\n").toStdString();
    EXPECT_EQ(log.matching("OXA_RAM_IMAGES").size(), 0);
}

// The status is the text without any remark on the row limit; the test derives the text for
// unlimited rows from it. The strings are compared letter by letter with what the view produces.
struct StatusCase
{
    const char *schema;
    const char *table;
    const char *status;
    // The Content tab's check box where it has a status row (always with
    // unlimited rows).
    const char *gate;
};

TEST_F(TableInspector, StatusTextsFollowTheRamStateAndTheRowLimit)
{
    // The fixture's tables as the server reports them: wholly in RAM with
    // fragmented images (ORDERS, ITEMS), partly in RAM (MOVES, LOTS,
    // BATCHES), not in RAM, external.
    const StatusCase cases[] = {
        {"SALES", "CUSTOMERS", "", "get rows"},
        {"SALES", "ORDERS", "", "get rows not in RAM"},
        {"STOCK", "ITEMS", "", "get columns not in RAM"},
        {"STOCK", "MOVES", "Table horizonatally fragmented", "get rows not in RAM"},
        {"STOCK", "LOTS", "Table vertically fragmented", "get columns not in RAM"},
        {"STOCK", "BATCHES", "Table horizonatally and vertically fragmented", "get columns/rows not in RAM"},
        {"SALES", "ARCHIVE", "Table not in RAM", "get rows"},
        {"STOCK", "SUPPLIERS", "External table", "get rows"},
    };
    for (bool limited : {true, false}) {
        // The limit is written through the callback of open(), so each value gets a window of its
        // own, which is closed at the end of the round.
        open([limited](Configuration *settings) { settings->setBool("options/sqloptions/limitrows@limited", limited); });
        ASSERT_TRUE(fragmentationKnown());
        for (const StatusCase &c : cases) {
            SCOPED_TRACE(std::string(c.table) + (limited ? " limited" : " unlimited"));
            TableView *view = openTable(c.schema, c.table);
            ASSERT_NE(view, nullptr);
            auto *table = dynamic_cast<TableOrView *>(view->displayedItem());
            EXPECT_EQ(TableView::statusText(table), c.status);
            auto *content = tab<ContentTabWidget>(view, "Content");
            show(view, "Content");
            ASSERT_NE(content, nullptr);
            // For ARCHIVE the limited round expects "Table not in RAM" and the unlimited one
            // "Table not in RAM, rows retrieved not limited". CUSTOMERS has no status, so it
            // expects nothing at first and then "Table rows retrieved not limited".
            QString expected = c.status;
            if (!limited)
                expected = (expected.isEmpty() ? QStringLiteral("Table ") : expected + ", ") +
                           "rows retrieved not limited";
            // Without a text the tab shows no status line at all; the tab
            // may say what it shows after it.
            const QString shown = content->status() ? content->status()->text() : QString();
            // The empty case needs its own branch, since any text starts with an empty string and
            // startsWith() alone would accept an unwanted status line.
            EXPECT_TRUE(expected.isEmpty() ? shown.isEmpty() : shown.startsWith(expected))
                << shown.toStdString() << " / " << expected.toStdString();
            // The check box comes and goes with the status line. That is why the "get rows" of
            // CUSTOMERS is compared only in the unlimited round, where it has a text.
            if (expected.isEmpty())
                EXPECT_EQ(content->checkBox(), nullptr);
            else if (content->checkBox())
                EXPECT_EQ(content->checkBox()->text(), c.gate);
            else
                ADD_FAILURE() << "no check box";
            // The last tab depends on the kind of table: the external one has "External Table"
            // where the others have the data maps.
            EXPECT_EQ(tabTitles(view).last(),
                      QString(c.table) == "SUPPLIERS" ? "External Table" : "Compressed Data Maps");
        }
        treesteps::closeWindow(window);
    }
}

// Tables partly in RAM read what is in RAM, and the rest only when the user
// asks for it.
TEST_F(TableInspector, TablesPartlyInRamShowWhatIsInRamUntilAskedForTheRest)
{
    open();
    ASSERT_TRUE(fragmentationKnown());
    // Gives -1 for a hidden grid or one without a model, which keeps "nothing shown" apart from a
    // visible grid with 0 rows.
    auto shownRows = [](ContentTabWidget *content) {
        QAbstractItemModel *model = content->grid()->model();
        return content->grid()->isVisible() && model ? model->rowCount() : -1;
    };
    auto shownColumns = [](ContentTabWidget *content) {
        QAbstractItemModel *model = content->grid()->model();
        QStringList labels;
        for (int c = 0; model && c < model->columnCount(); ++c)
            labels << model->headerData(c, Qt::Horizontal).toString();
        return labels;
    };

    // Horizontally: nothing is read until asked, then every row.
    TableView *moves = openTable("STOCK", "MOVES");
    ASSERT_NE(moves, nullptr);
    // The mark comes before the tab is shown, because showing it is what would start a read of the
    // rows.
    log.setMark();
    show(moves, "Content");
    auto *content = tab<ContentTabWidget>(moves, "Content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->status()->text(), "Table horizonatally fragmented - showing data in RAM");
    ASSERT_TRUE(readsDone());
    EXPECT_FALSE(content->grid()->isVisible());
    // The name may be written with or without quotes, so both spellings are counted. The sum must
    // be 0: the readsDone() above has made sure that a read already sent would be in the log.
    EXPECT_EQ(log.matching("from \"STOCK\".\"MOVES\"").size() + log.matching("from STOCK.MOVES").size(), 0)
        << log.since().join("\n").toStdString();
    content->checkBox()->setChecked(true);
    ASSERT_TRUE(waitFor([&] { return shownRows(content) == 3; })) << shownRows(content);

    // Its row count: all rows and those in RAM (QTY > 10).
    show(moves, "Row Count");
    auto *rowCount = tab<RowCountTabWidget>(moves, "Row Count");
    // The model is fetched again at each poll and may be null until the counts arrive. Two rows
    // mean that both counts are in, so the loop below can use rows 0 and 1 without a check.
    ASSERT_TRUE(waitFor([&] { return rowCount->tableModel() && rowCount->tableModel()->rowCount() == 2; }));
    // Column 1 holds the label and column 0 the number, which are joined to texts like "total
    // rows=3". They are sorted before the comparison, so the order in which the counts come does
    // not matter.
    QStringList counts;
    for (int r = 0; r < 2; ++r)
        counts << rowCount->tableModel()->index(r, 1).data().toString() + "=" +
                      rowCount->tableModel()->index(r, 0).data().toString();
    counts.sort();
    EXPECT_EQ(counts, QStringList({"rows in RAM=2", "total rows=3"}));

    // The RAM / Disk tab: fragmented, the predicate, and the stores of the
    // replicated image; the RAM usage estimate warns that not all is in RAM.
    RamDiskTabWidget *ramDiskTab = ramDisk(moves);
    ASSERT_NE(ramDiskTab, nullptr);
    QStringList fields;
    // The texts of all line edits are collected and searched, so the test does not depend on their
    // order. Direct children only: a recursive search would bring in the fields of the sub-tabs
    // too.
    for (QLineEdit *field : ramDiskTab->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        fields << field->text();
    EXPECT_TRUE(fields.contains("Fragmented")) << fields.join(" / ").toStdString();
    ASSERT_TRUE(waitFor([&] { return ramDiskTab->predicateBox()->isVisible(); }));
    EXPECT_TRUE(ramDiskTab->predicateBox()->toPlainText().contains("QTY")) << ramDiskTab->predicateBox()->toPlainText().toStdString();
    ASSERT_NE(ramDiskTab->replicatedField(), nullptr);
    EXPECT_EQ(ramDiskTab->replicatedField()->text(), "2 RAM stores");
    QStringList labels;
    for (QLabel *label : ramDiskTab->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        labels << label->text();
    EXPECT_TRUE(labels.contains("Replicated:")) << labels.join(" / ").toStdString();
    ramDiskTab->detailsTabs()->setCurrentIndex(1);
    auto *usage = qobject_cast<RamUsageTabWidget *>(ramDiskTab->detailsTabs()->widget(1));
    ASSERT_NE(usage, nullptr);
    EXPECT_TRUE(usage->showsNotInRamBanner());

    // Vertically, and both ways: the columns in RAM (of the rows in RAM) at
    // once, all of them when asked.
    for (const char *name : {"LOTS", "BATCHES"}) {
        SCOPED_TRACE(name);
        TableView *view = openTable("STOCK", name);
        ASSERT_NE(view, nullptr);
        show(view, "Content");
        content = tab<ContentTabWidget>(view, "Content");
        ASSERT_NE(content, nullptr);
        // LOTS is split by columns, so both of its rows show at once with ID and CODE. BATCHES is
        // split both ways and starts with one row of ID and QTY. Once the box is ticked, either
        // must give 2 rows and 3 columns, with NOTE at the end.
        const bool lots = QString(name) == "LOTS";
        const QStringList inRam = lots ? QStringList({"ID", "CODE"}) : QStringList({"ID", "QTY"});
        // Rows and columns are checked in the same condition, so a grid that has only one of the
        // two right does not end the wait.
        ASSERT_TRUE(waitFor([&] { return shownRows(content) == (lots ? 2 : 1) && shownColumns(content) == inRam; }))
            << shownRows(content) << " " << shownColumns(content).join(",").toStdString();
        content->checkBox()->setChecked(true);
        ASSERT_TRUE(waitFor([&] { return shownRows(content) == 2 && shownColumns(content).size() == 3; }))
            << shownColumns(content).join(",").toStdString();
        EXPECT_EQ(shownColumns(content).last(), "NOTE");
    }
}

struct FragmentationCase
{
    int code;
    bool horizontally;
    bool vertically;
    const char *status;
};

// Works on the table object of the open view alone and sends nothing to the server: statusText()
// takes the item and derives the text from its code and its two flags.
TEST_F(TableInspector, FragmentationCodesAndFlagsGiveTheStatus)
{
    open();
    TableView *view = openTable("SALES", "ARCHIVE");
    ASSERT_NE(view, nullptr);
    auto *table = dynamic_cast<TableOrView *>(view->displayedItem());
    const FragmentationCase cases[] = {
        {0, true, true, ""},
        {6, true, false, ""},
        {1, false, false, "Table not in RAM"},
        {2, false, false, "Table not in RAM"},
        {2, true, false, "Table horizonatally fragmented"},
        {2, false, true, "Table vertically fragmented"},
        {1, true, true, "Table horizonatally and vertically fragmented"},
    };
    // The cases fix which value wins. Codes 0 and 6 give no text even with flags set. With codes 1
    // and 2 the flags decide, so code 1 with both flags names the fragmentation, and "Table not in
    // RAM" is left for the case where neither is set.
    for (const FragmentationCase &c : cases) {
        table->setFragmentation(c.code);
        table->setHorizontallyFragmented(c.horizontally);
        table->setVerticallyFragmented(c.vertically);
        EXPECT_EQ(TableView::statusText(table), c.status) << c.code << c.horizontally << c.vertically;
    }
    EXPECT_EQ(RamDiskTabWidget::fragmentationText(0), "Fully in RAM");
    EXPECT_EQ(RamDiskTabWidget::fragmentationText(1), "Not in RAM");
    EXPECT_EQ(RamDiskTabWidget::fragmentationText(2), "Fragmented");
    EXPECT_EQ(RamDiskTabWidget::fragmentationText(6), "Only in RAM");
    // A code outside the known ones gives an empty text.
    EXPECT_EQ(RamDiskTabWidget::fragmentationText(3), "");
    // The object is the one the open view displays, so it is put back to a table that is not in
    // RAM and has no flags, which is the status ARCHIVE has elsewhere in these tests.
    table->setFragmentation(1);
    table->setHorizontallyFragmented(false);
    table->setVerticallyFragmented(false);
}

TEST_F(TableInspector, KeysShowThePrimaryKeyItsUniqueGroupAndWhoReferencesIt)
{
    open();
    TableView *view = openTable("SALES", "PRODUCTS");
    ASSERT_NE(view, nullptr);
    KeysTabWidget *keysTab = keys(view);
    ASSERT_NE(keysTab, nullptr);
    // The indent shows which entry hangs below which. The group has no name, hence the space
    // before its first separator.
    const QStringList expected{"Primary Key|ID", "  Referenced by SALES.ORDER_LINES|PRODUCT", "Unique Groups",
                               "  Unique Group |NAME|CODE"};
    EXPECT_EQ(treeRows(keysTab->keysTree()), expected);
    QTreeWidgetItem *header = keysTab->keysTree()->headerItem();
    EXPECT_EQ(header->text(0), "Key");
    EXPECT_EQ(header->text(1), "Column 1");
    EXPECT_EQ(header->text(2), "Column 2");
    // One column for the key and two for its fields: the widest key here is the unique group with
    // NAME and CODE, while the primary key fills just the first field.
    EXPECT_EQ(keysTab->keysTree()->columnCount(), 3);

    // Overlapping cycles: shown again while the first is pending, the tree
    // is built once both are in, the same.
    log.setMark();
    keysTab->updateContents(false);
    keysTab->updateContents(false);
    // The log is checked first, so that the zero count on the next line is that of cycles which
    // have really asked the server.
    ASSERT_TRUE(waitFor([&] { return !log.matching("OXA_TABLE t").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return keysTab->pendingUpdateCount() == 0; }));
    ASSERT_TRUE(readsDone());
    // Checked once more after the last answer. Were an answer counted twice, or a cycle started
    // late, the count would no longer be zero here.
    EXPECT_EQ(keysTab->pendingUpdateCount(), 0);
    EXPECT_EQ(treeRows(keysTab->keysTree()), expected);

    // The referencing side: its foreign key and what it references.
    TableView *lines = openTable("SALES", "ORDER_LINES");
    ASSERT_NE(lines, nullptr);
    KeysTabWidget *lineKeys = keys(lines);
    ASSERT_NE(lineKeys, nullptr);
    const QStringList rows = treeRows(lineKeys->keysTree());
    // Only the rows of interest are looked for, so other keys of the table do not matter. The four
    // spaces before "References" put it below its foreign key, which itself stands below "Foreign
    // Keys".
    EXPECT_TRUE(rows.contains("Foreign Keys")) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("  Foreign Key |PRODUCT")) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("    References SALES.PRODUCTS|ID")) << rows.join("\n").toStdString();
}

TEST_F(TableInspector, RamDiskSummarisesTheTableAndShowsItsDiskDistribution)
{
    open();
    TableView *view = openTable("SALES", "CUSTOMERS");
    ASSERT_NE(view, nullptr);
    RamDiskTabWidget *ramDiskTab = ramDisk(view);
    ASSERT_NE(ramDiskTab, nullptr);
    // The figure is 0 until the read is answered. The fields are then compared with the tab's own
    // numbers put through the same formatter, so the test does not depend on how much RAM the
    // server reports.
    ASSERT_TRUE(waitFor([&] { return ramDiskTab->ramUsed() > 0; }));
    EXPECT_EQ(ramDiskTab->ramSizeField()->text(), byteSizeText(ramDiskTab->ramUsed()));
    EXPECT_EQ(ramDiskTab->ramFreeField()->text(), byteSizeText(ramDiskTab->ramFree()));
    QStringList fields;
    for (QLineEdit *field : ramDiskTab->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        fields << field->text();
    EXPECT_TRUE(fields.contains("Fully in RAM")) << fields.join(" / ").toStdString();
    auto *table = dynamic_cast<Table *>(view->displayedItem());
    EXPECT_TRUE(fields.contains(byteSizeText(table->curSize())));
    ASSERT_NE(ramDiskTab->horizontalFragmentation(), nullptr);
    EXPECT_EQ(ramDiskTab->horizontalFragmentation()->text(), "Horizontally Fragmented: No");
    EXPECT_FALSE(ramDiskTab->predicateBox()->isVisible());
    EXPECT_EQ(ramDiskTab->replicatedField(), nullptr);

    DetailsTabWidget *details = ramDiskTab->detailsTabs();
    // The fifth sub-tab is there only if the probe allows it, so the count is waited for before
    // index 4 is used.
    ASSERT_TRUE(waitFor([&] { return details->count() == 5; }));
    EXPECT_EQ(tabTitles(details),
              QStringList({"Slab Administration", "RAM Usage", "Alignment", "Optimization", "Disk Distribution"}));
    // The container of the sub-tabs has no item of its own, unlike the table view around it.
    EXPECT_EQ(details->displayedItem(), nullptr);
    details->setCurrentIndex(4);
    auto *distribution = qobject_cast<DiskDistributionTabWidget *>(details->widget(4));
    ASSERT_TRUE(waitFor([&] { return treeRows(distribution->distributionTree()).size() > 1; }));
    const QStringList rows = treeRows(distribution->distributionTree());
    // The smallest tree has five rows: two Mpid entries with at least one slab each, and the
    // total.
    ASSERT_GE(rows.size(), 5) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.at(0).startsWith("Mpid:1")) << rows.join("\n").toStdString();
    EXPECT_FALSE(rows.filter(QRegularExpression("^Mpid:2")).isEmpty()) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.last().startsWith("Total|")) << rows.join("\n").toStdString();
    qint64 nrows = 0;
    for (const QString &row : rows) {
        // Two spaces and "Slab:" pick the entries one level down, whose second cell is the row
        // count. Mpid and total rows are left out, so nothing is added twice before the sum is
        // compared with the total.
        if (row.startsWith("  Slab:"))
            nrows += row.split('|').value(1).toLongLong();
    }
    EXPECT_EQ(rows.last().split('|').value(1).toLongLong(), nrows);

    // A horizontally fragmented table shows its predicate.
    TableView *orders = openTable("SALES", "ORDERS");
    RamDiskTabWidget *ordersTab = ramDisk(orders);
    ASSERT_NE(ordersTab, nullptr);
    ASSERT_TRUE(waitFor([&] { return ordersTab->predicateBox()->isVisible(); }));
    // The label ends in "where " because the predicate box next to it continues the sentence. For
    // CUSTOMERS above, the label says "No" and the box stays hidden.
    EXPECT_EQ(ordersTab->horizontalFragmentation()->text(), "Horizontally Fragmented: Yes, where ");
    EXPECT_TRUE(ordersTab->predicateBox()->toPlainText().contains("AMOUNT")) << ordersTab->predicateBox()->toPlainText().toStdString();
}

TEST_F(TableInspector, AUserWhoMayNotReadTheFragmentsGetsNoDiskDistribution)
{
    open({}, "FRED", "fred");
    TableView *view = openTable("SALES", "CUSTOMERS");
    ASSERT_NE(view, nullptr);
    RamDiskTabWidget *ramDiskTab = ramDisk(view);
    ASSERT_NE(ramDiskTab, nullptr);
    // This statement is the probe. The test waits until it is logged and then until it is
    // answered, so that a missing fifth tab means a refusal and not a tab that has yet to come.
    ASSERT_TRUE(waitFor([&] { return log.matching("explain select MPID").size() == 1; }));
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(tabTitles(ramDiskTab->detailsTabs()),
              QStringList({"Slab Administration", "RAM Usage", "Alignment", "Optimization"}));
    // The refused probe has to take the wait cursor away as well, or the tab would look busy for
    // good.
    EXPECT_NE(ramDiskTab->cursor().shape(), Qt::WaitCursor);
}

TEST_F(TableInspector, RamUsageAlignmentAndOptimizationReadTheColumnList)
{
    open();
    TableView *view = openTable("SALES", "CUSTOMERS");
    RamDiskTabWidget *ramDiskTab = ramDisk(view);
    ASSERT_NE(ramDiskTab, nullptr);
    DetailsTabWidget *details = ramDiskTab->detailsTabs();
    details->setCurrentIndex(1);
    auto *usage = qobject_cast<RamUsageTabWidget *>(details->widget(1));
    // The cells and the bar are waited for separately, since one may be filled before the other.
    ASSERT_TRUE(waitFor([&] { return !usage->cellText(8, 1).isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return usage->usageBar()->totalValue() > 0; }));
    EXPECT_FALSE(usage->showsNotInRamBanner());
    EXPECT_EQ(usage->cellText(8, 1), "24");
    EXPECT_EQ(usage->cellText(0, 0), "<b>RAM Usage</b>");
    EXPECT_TRUE(usage->cellText(5, 0).startsWith("User Data (estimate ")) << usage->cellText(5, 0).toStdString();
    // Must be the same RAM figure as in the summary above the sub-tabs, in the same format.
    EXPECT_EQ(usage->cellText(3, 2), byteSizeText(ramDiskTab->ramUsed()));
    EXPECT_TRUE(usage->shareLabel(0)->text().endsWith("%"));
    // Together with the line above this asks for something in front of the percent sign, so a
    // label without a figure fails.
    EXPECT_NE(usage->shareLabel(0)->text(), "%");

    details->setCurrentIndex(2);
    auto *alignment = qobject_cast<AlignmentTabWidget *>(details->widget(2));
    ASSERT_TRUE(waitFor([&] { return alignment->alignmentGrid()->rowCount() == 3; }));
    QStringList names;
    QStringList types;
    for (int r = 0; r < 3; ++r) {
        names << alignment->alignmentGrid()->item(r, 1)->text();
        types << alignment->alignmentGrid()->item(r, 2)->text();
    }
    EXPECT_EQ(names, QStringList({"ID", "NAME", "REGION"}));
    EXPECT_EQ(types.at(0), "int4");
    EXPECT_EQ(types.at(1), "varchar");

    details->setCurrentIndex(3);
    auto *optimization = qobject_cast<OptimizationTabWidget *>(details->widget(3));
    ASSERT_TRUE(waitFor([&] { return !optimization->headline()->text().isEmpty(); }));
    EXPECT_EQ(optimization->headline()->text(), "<b>No column order change needed</b>");

    // A table that is not in RAM carries the red banner.
    TableView *archive = openTable("SALES", "ARCHIVE");
    RamDiskTabWidget *archiveTab = ramDisk(archive);
    ASSERT_NE(archiveTab, nullptr);
    archiveTab->detailsTabs()->setCurrentIndex(1);
    auto *archiveUsage = qobject_cast<RamUsageTabWidget *>(archiveTab->detailsTabs()->widget(1));
    EXPECT_TRUE(archiveUsage->showsNotInRamBanner());
}

TEST_F(TableInspector, AlignmentOfNumbersAndDatesFollowsTheirSlots)
{
    // SALES.ORDERS: ONO and CUST integers, AMOUNT decimal(10,2), ODATE a
    // date, NOTE a varchar(100).
    open();
    TableView *view = openTable("SALES", "ORDERS");
    RamDiskTabWidget *ramDiskTab = ramDisk(view);
    ASSERT_NE(ramDiskTab, nullptr);
    DetailsTabWidget *details = ramDiskTab->detailsTabs();
    details->setCurrentIndex(2);
    auto *alignment = qobject_cast<AlignmentTabWidget *>(details->widget(2));
    QTableWidget *grid = alignment->alignmentGrid();
    ASSERT_TRUE(waitFor([&] { return grid->rowCount() == 5; }));
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        // Starts at 1, so the first column of the grid is left out of the comparison.
        for (int c = 1; c < grid->columnCount(); ++c)
            cells << grid->item(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    // After name and type come the offset, the width and a last figure that is 0 throughout, as
    // each column starts where the one before ends: 0 + 4 = 4, 4 + 4 = 8, 8 + 8 = 16, 16 + 4 = 20.
    // The average of 50 for NOTE is half of its varchar(100).
    EXPECT_EQ(rows, QStringList({"ONO|int4|0|4|0", "CUST|int4|4|4|0", "AMOUNT|decimal|8|8|0", "ODATE|date|16|4|0",
                                 "NOTE|varchar|20|8 + avg 50|0"}));

    // Every column is of a width that needs no other place.
    details->setCurrentIndex(3);
    auto *optimization = qobject_cast<OptimizationTabWidget *>(details->widget(3));
    ASSERT_TRUE(waitFor([&] { return !optimization->headline()->text().isEmpty(); }));
    EXPECT_EQ(optimization->headline()->text(), "<b>No column order change needed</b>");
}

// Drives the slab dialog that the tab opens: a choice, then Ok.
ModalAnswerer &answerSlabs(ModalAnswerer &answerer, const std::function<void(SlabsDialog *)> &choose)
{
    // The choice is captured by value because it runs later, when the dialog is up and this
    // function has returned. What the callers capture by reference must outlive the answerer, so
    // they declare it outside the answerer's block.
    return answerer.act([choose](QWidget *window) {
        auto *dialog = qobject_cast<SlabsDialog *>(window);
        if (!dialog) {
            ADD_FAILURE() << "no slab dialog";
            // An unexpected window is closed too: left open, a modal dialog would keep the click
            // that opened it from returning and the test would hang.
            static_cast<QDialog *>(window)->reject();
            return;
        }
        choose(dialog);
        // Clicked from the event loop, so that a refusal's box is a new window.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == "Ok")
                QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        }
    });
}

// Column 0 of the list carries the slab's number. Slabs that the dialog keeps but does not offer
// are not in this list.
QStringList offeredSlabs(SlabsDialog *dialog)
{
    QStringList ids;
    for (int r = 0; r < dialog->slabList()->rowCount(); ++r)
        ids << dialog->slabList()->item(r, 0)->text();
    return ids;
}

// An id that is not in the list changes nothing and reports nothing, so compare offeredSlabs()
// where it matters that the slab is there.
void tick(SlabsDialog *dialog, int id, bool on)
{
    QTableWidget *list = dialog->slabList();
    for (int r = 0; r < list->rowCount(); ++r) {
        if (list->item(r, 0)->text() == QString::number(id))
            list->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

TEST_F(TableInspector, SetSlabsTurnsTheDialogsAnswerIntoStatements)
{
    open();
    SlabsTabWidget *slabs = ordersOnSlab2();
    ASSERT_NE(slabs, nullptr);
    EXPECT_EQ(slabs->allSlabsField()->text(), "1, 2, 3");

    // Slab 2 of the setting is not offered, but stays when 3 is ticked.
    log.setMark();
    QStringList offered;
    {
        ModalAnswerer answerer;
        answerSlabs(answerer, [&](SlabsDialog *dialog) {
            offered = offeredSlabs(dialog);
            EXPECT_TRUE(dialog->selectedButton()->isChecked());
            EXPECT_EQ(dialog->titleLabel()->text(), "Select slabs for table \"STOCK\".\"ORDERS\".");
            tick(dialog, 3, true);
        });
        // The answer is arranged before the click, since the dialog it opens is modal and has to
        // be answered while it is open.
        slabs->setButton()->click();
        // One window seen and none pending means that the dialog was accepted at the first try; a
        // refusal would have brought up a message box as a second window.
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1 && answerer.pending() == 0; }));
    }
    EXPECT_EQ(offered, QStringList({"3"}));
    ASSERT_TRUE(waitFor([&] { return slabs->currentSlabsField()->text() == "2, 3"; }))
        << slabs->currentSlabsField()->text().toStdString();
    EXPECT_EQ(slabStatements(), QStringList({"ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO 2, 3"}));

    // All slabs, moved and defragmented.
    log.setMark();
    {
        ModalAnswerer answerer;
        answerSlabs(answerer, [](SlabsDialog *dialog) {
            dialog->allButton()->click();
            // Defragmenting depends on migrating: its box is disabled until the migrate box is
            // ticked. The clicks have to stay in this order, as a click on a disabled box does
            // nothing.
            EXPECT_FALSE(dialog->defragmentBox()->isEnabled());
            dialog->migrateBox()->click();
            dialog->defragmentBox()->click();
        });
        slabs->setButton()->click();
        ASSERT_TRUE(waitFor([&] { return slabs->currentSlabsField()->text() == "all slabs"; }))
            << slabs->currentSlabsField()->text().toStdString();
    }
    EXPECT_EQ(slabStatements(), QStringList({"ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO ALL MIGRATE DEFRAG"}));

    // "Selected slabs" with nothing ticked is refused; nothing is sent.
    log.setMark();
    {
        ModalAnswerer answerer;
        answerSlabs(answerer, [](SlabsDialog *dialog) {
            dialog->selectedButton()->click();
            tick(dialog, 3, false);
        });
        // Queued behind the slab dialog's own answer: Ok for the message box that refuses the
        // empty selection, then a rejection for the slab dialog, which is still open after it.
        answerer.press(QMessageBox::Ok).reject();
        slabs->setButton()->click();
        ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }));
        // Three windows in all: the slab dialog, the message box at index 1, and the slab dialog
        // once more, now rejected.
        ASSERT_EQ(answerer.seen().size(), 3);
        EXPECT_EQ(answerer.seen().at(1).className, "QMessageBox");
        EXPECT_EQ(answerer.seen().at(1).title, "Select Slabs");
    }
    ASSERT_TRUE(readsDone());
    EXPECT_EQ(slabStatements(), QStringList());

    // The schema default with slabs added and dropped: three statements in
    // order. SALES.CUSTOMERS has 3 added and 1 dropped already.
    TableView *customers = openTable("SALES", "CUSTOMERS");
    RamDiskTabWidget *customersTab = ramDisk(customers);
    ASSERT_NE(customersTab, nullptr);
    auto *customerSlabs = qobject_cast<SlabsTabWidget *>(customersTab->detailsTabs()->widget(0));
    ASSERT_TRUE(waitFor([&] { return customerSlabs->currentSlabsField()->text().startsWith("schema default"); }))
        << customerSlabs->currentSlabsField()->text().toStdString();
    log.setMark();
    {
        ModalAnswerer answerer;
        answerSlabs(answerer, [](SlabsDialog *dialog) {
            EXPECT_TRUE(dialog->defaultButton()->isChecked());
            EXPECT_EQ(dialog->defaultButton()->text(), "Set to schema default");
            EXPECT_EQ(dialog->addField()->text(), "3");
            EXPECT_EQ(dialog->dropField()->text(), "1");
            EXPECT_TRUE(dialog->defaultText()->text().startsWith("   Schema slabs: "));
        });
        customerSlabs->setButton()->click();
        // Waits inside the block, so the answerer lives until all three statements have been
        // logged.
        ASSERT_TRUE(waitFor([&] { return slabStatements().size() == 3; })) << slabStatements().join("\n").toStdString();
    }
    // Nothing was changed in the dialog, only Ok pressed: the checked default button gives the
    // first statement, the 3 in the add field the second and the 1 in the drop field the third.
    EXPECT_EQ(slabStatements(), QStringList({"ALTER TABLE \"SALES\".\"CUSTOMERS\" SET SLABS TO SCHEMA DEFAULT",
                                             "ALTER TABLE \"SALES\".\"CUSTOMERS\" ADD SLABS 3",
                                             "ALTER TABLE \"SALES\".\"CUSTOMERS\" DROP SLABS 1"}));
    // A choice made before the setting is read again stays.
    {
        ModalAnswerer answerer;
        answerer.act([&](QWidget *window) {
            auto *dialog = qobject_cast<SlabsDialog *>(window);
            ASSERT_NE(dialog, nullptr);
            dialog->allButton()->click();
            log.setMark();
            // Called for the read it starts; its result is not used. The read comes in while the
            // dialog is open and the user has already switched to all slabs, and its answer must
            // not set the buttons back to the schema default.
            dynamic_cast<Table *>(customers->displayedItem())->metadata()->slabUsageItem();
            EXPECT_TRUE(waitFor([&] { return !log.matching("from SYS.OXA_SLABS").isEmpty(); }));
            EXPECT_TRUE(readsDone());
            EXPECT_TRUE(dialog->allButton()->isChecked());
            EXPECT_FALSE(dialog->defaultButton()->isChecked());
            // Rejected, so the choice of all slabs is not sent and the setting of CUSTOMERS stays
            // as the statements above left it.
            dialog->reject();
        });
        customerSlabs->setButton()->click();
        ASSERT_TRUE(waitFor([&] { return answerer.pending() == 0; }));
    }
    // The tab read the setting again at once; shown again, it reads the new one.
    ASSERT_TRUE(readsDone());
    customerSlabs->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return customerSlabs->currentSlabsField()->text().contains(" except 1"); }))
        << customerSlabs->currentSlabsField()->text().toStdString();
}

// Slabs 1 and 2 hold the system's own data and are never offered: the user
// ticks 3 and 4 (a disk slab the test adds); the table's slab 2 stays.
TEST_F(TableInspector, TwoSlabsTickedByTheUserBecomeTheTablesSlabs)
{
    open();
    // The slab is removed in the destructor, so it also goes when an ASSERT leaves the test early.
    // Otherwise later tests on the same server would find four slabs where they expect "1, 2, 3".
    struct ExtraSlab
    {
        ExtraSlab() { treesteps::runElsewhere(dataSource(), "INSERT INTO SYS.OXA_DISK_SLAB VALUES (4, 1073741824, 0, 0)"); }
        ~ExtraSlab() { treesteps::runElsewhere(dataSource(), "DELETE FROM SYS.OXA_DISK_SLAB WHERE SLAB_ID = 4"); }
    } extra;
    SlabsTabWidget *slabs = ordersOnSlab2();
    ASSERT_NE(slabs, nullptr);
    EXPECT_EQ(slabs->allSlabsField()->text(), "1, 2, 3, 4");

    log.setMark();
    QStringList offered;
    {
        ModalAnswerer answerer;
        answerSlabs(answerer, [&](SlabsDialog *dialog) {
            offered = offeredSlabs(dialog);
            tick(dialog, 3, true);
            tick(dialog, 4, true);
            // Slab 2 is in the result although the list never showed it: the dialog adds the
            // table's present slabs that it does not offer to the ticked ones, here 2 with 3 and
            // 4.
            EXPECT_EQ(dialog->selectedSlabs(), QList<int>({2, 3, 4}));
        });
        slabs->setButton()->click();
        ASSERT_TRUE(waitFor([&] { return answerer.seen().size() == 1 && answerer.pending() == 0; }));
    }
    EXPECT_EQ(offered, QStringList({"3", "4"}));
    ASSERT_TRUE(waitFor([&] { return slabs->currentSlabsField()->text() == "2, 3, 4"; }))
        << slabs->currentSlabsField()->text().toStdString();
    EXPECT_EQ(slabStatements(), QStringList({"ALTER TABLE \"STOCK\".\"ORDERS\" SET SLABS TO 2, 3, 4"}));
}

// ---------------------------------------------------------------- column formats

// The Content grid's cell popup as the user opens it on a cell.
QStringList cellPopup(CopyEnabledTableView *grid, const QModelIndex &cell, const QString &choose,
                      QStringList *formats)
{
    return widgettest::popup(
        [&] {
            // visualRect() is in the coordinates of the viewport, so the event goes to the
            // viewport and not to the grid, with the same point mapped to the screen as its global
            // position.
            const QPoint at = grid->visualRect(cell).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &event);
        },
        choose, formats, "Format Column");
}

// Returns -1 when no header has the label or there is no model, so check the result before using
// it as a column.
int columnLabelled(QAbstractItemModel *model, const QString &label)
{
    for (int c = 0; model && c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == label)
            return c;
    }
    return -1;
}

TEST_F(TableInspector, AColumnFormatChosenInTheContentGridOutlivesARefillAndASettingsReload)
{
    // Used for the first window and again for the one after the reload. It waits for at least
    // three rows, so that a cell of row 0 exists when the popup is opened on it.
    auto openContent = [this]() -> ContentTabWidget * {
        TableView *view = openTable("SALES", "CUSTOMERS");
        if (!view)
            return nullptr;
        show(view, "Content");
        auto *content = tab<ContentTabWidget>(view, "Content");
        if (!content || !waitFor([&] { return content->grid()->model() && content->grid()->model()->rowCount() >= 3; }))
            return nullptr;
        return content;
    };
    // Identifies the delegate by its class name. An empty text means that the column has none of
    // its own and is drawn by the grid's delegate, which is what "Default" has to bring back.
    auto delegateOf = [](ContentTabWidget *content, int column) {
        QAbstractItemDelegate *delegate = content->grid()->itemDelegateForColumn(column);
        return delegate ? QString::fromLatin1(delegate->metaObject()->className()) : QString();
    };

    open();
    ContentTabWidget *content = openContent();
    ASSERT_NE(content, nullptr);
    CopyEnabledTableView *grid = content->grid();
    const int name = columnLabelled(grid->model(), "NAME");
    ASSERT_GE(name, 0);
    QStringList formats;
    // The return value holds the entries of the popup itself, while formats receives those of its
    // "Format Column" submenu.
    const QStringList shown = cellPopup(grid, grid->model()->index(0, name), "Multiline", &formats);
    EXPECT_TRUE(shown.contains("Format Column>")) << shown.join(" | ").toStdString();
    EXPECT_EQ(formats, QStringList({"Default", "-", "Multiline", "Pretty Print SQL"}));
    EXPECT_EQ(delegateOf(content, name), "MultilineDelegate");
    EXPECT_EQ(content->columnFormat(name), "multiline");

    // A refill with a row more keeps it.
    treesteps::runElsewhere(dataSource(), "INSERT INTO SALES.CUSTOMERS VALUES (4, 'Dee', 'SE')");
    // The row was added outside the window, so the grid shows it only after this new read. The
    // fourth row proves that the refill took place before the delegate is checked again.
    content->updateContents(false);
    ASSERT_TRUE(waitFor([&] { return grid->model()->rowCount() == 4; }));
    EXPECT_EQ(delegateOf(content, name), "MultilineDelegate");
    // Taken out again because the later tests share the server, and the grid is not read again
    // before the window goes.
    treesteps::runElsewhere(dataSource(), "DELETE FROM SALES.CUSTOMERS WHERE ID = 4");

    // The settings file read again by a new window.
    for (Database *database : *window->databases())
        database->disconnect();
    delete window;
    // The fixture must not be left with a pointer to the deleted window when the next open() or
    // the end of the test uses it.
    window = nullptr;
    // Objects released with deleteLater() would otherwise live on until the event loop runs again.
    // They are destroyed now, so that nothing of the old window is around when the new one reads
    // the settings.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    open();
    // The grid pointer taken above belonged to the deleted window, so from here on the grid is
    // reached through content. The column number stays valid, as the table has the same columns.
    content = openContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(delegateOf(content, name), "MultilineDelegate");
    EXPECT_EQ(content->columnFormat(name), "multiline");

    // "Default" puts the grid's own delegate back.
    cellPopup(content->grid(), content->grid()->model()->index(0, name), "Default", nullptr);
    // Both sides are checked: the grid no longer has a delegate for the column, and the tab no
    // longer records a format for it.
    EXPECT_EQ(delegateOf(content, name), "");
    EXPECT_EQ(content->columnFormat(name), "");
}

} // namespace
