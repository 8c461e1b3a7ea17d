// The table inspector's parts that need no server: the row-size estimate
// and its legend, byte counts as text, type names, the alignment grid, the
// column-order proposal, the disk distribution tree and the usage bar.
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/inspect/qvc_ramdisktab.h"
#include "qtapps/qvconsole/inspect/qvc_ramusagetab.h"
#include "qtapps/qvconsole/inspect/qvc_rowestimate.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/widgets/qvc_copyenabledtablewidget.h"

namespace tableinspect_test_detail {

// start is the byte offset inside the row and length the declared length, so a varchar's length is
// not the space it takes there. Tests pass scale for varchars alone; other columns keep 0.
ColumnRecord col(const char *name, int typeCode, int length, int start, int scale = 0)
{
    ColumnRecord column;
    column.name = QString::fromLatin1(name);
    column.typeCode = typeCode;
    column.length = length;
    column.start = start;
    column.scale = scale;
    return column;
}

// An int at 0, a varchar(20) at 8 and a 1-byte integer at 16; 1,000 rows
// with 100,000 bytes of current data, in RAM, one unique key.
RamUsageInputs example()
{
    // The figures are chosen so that 100,000 bytes over 1,000 rows give 100 bytes per row. The gap
    // between A's end at 4 and B's start at 8 is the one stretch of padding.
    RamUsageInputs in;
    in.columns = {col("A", 46, 4, 0), col("B", 304, 20, 8, 20), col("C", 46, 1, 16)};
    in.rows = 1000;
    in.inRam = true;
    in.uniqueCount = 1;
    in.currentSize = 100000;
    return in;
}

// A result item with one row per values list, as queried items hold them.
struct Rows
{
    // Each inner list becomes one child of item, in the given order. An empty outer list leaves
    // item without children, which is how a test stands in for a query that found no rows.
    explicit Rows(const QList<QList<QVariant>> &rows)
    {
        for (const QList<QVariant> &values : rows) {
            auto *row = new DataItem;
            row->setValues(values);
            item.appendChild(row);
        }
    }
    DataItem item;
};

// Values are read by position, so their order has to match what the alignment tab expects: name,
// sequence, a fixed 210, type code, length, start and scale.
QList<QVariant> columnRow(const char *name, int seq, int type, int length, int start, int scale)
{
    return {name, seq, 210, type, length, start, scale};
}

} // namespace tableinspect_test_detail

namespace {

using namespace tableinspect_test_detail;

// Without image sizes the estimate rests on currentSize alone. This pins each figure by
// hand-checked arithmetic, then checks how the legend prints the same figures.
TEST(RowEstimate, TheWorkedExampleWithoutImageSizes)
{
    const RamUsageEstimate e = estimateRamUsage(example());
    EXPECT_EQ(e.currentPerRow, 100);
    // The fixed part is 4 + 8 + 1 = 13 bytes: the int, the varchar's slot and the 1-byte integer.
    // The varchar's data brings another 20.
    EXPECT_EQ(e.userPerRow, 33);
    EXPECT_EQ(e.alignmentPerRow, 4);
    EXPECT_EQ(e.nullsPerRow, 4);
    EXPECT_DOUBLE_EQ(e.indexPerRow, 7.5);
    // What is left of the 100 bytes is cut to a whole number: 33 + 4 + 24 + 4 + 7.5 = 72.5 leaves
    // 27.5, so 27. The total below is that 27 times 1,000 rows, not the exact remainder.
    EXPECT_EQ(e.extraPerRow, 27);
    EXPECT_EQ(e.tableHeader, 320);
    EXPECT_EQ(e.userTotal, 33000);
    EXPECT_EQ(e.alignmentTotal, 4000);
    EXPECT_EQ(e.rowHeaderTotal, 24000);
    EXPECT_EQ(e.nullsTotal, 4000);
    EXPECT_DOUBLE_EQ(e.indexTotal, 7500);
    EXPECT_EQ(e.extraTotal, 27000);
    // Overhead is the table header once plus the per-row parts: 320 + 4,000 + 24,000 + 4,000 +
    // 7,500 = 39,820. User data and extra space stay out of it.
    EXPECT_EQ(e.overhead, 39820);
    EXPECT_EQ(e.barTotal, 100000);
    EXPECT_DOUBLE_EQ(e.userShare, 0.33);
    EXPECT_DOUBLE_EQ(e.overheadShare, 0.3982);
    EXPECT_DOUBLE_EQ(e.extraShare, 0.27);
    EXPECT_DOUBLE_EQ(e.varcharAverage, 10);
    EXPECT_FALSE(e.indexAdjusted);

    const RamUsageLegend legend = ramUsageLegend(e);
    // Entries are read from index 1 on, and their positions are fixed: 5 is user data, 7
    // alignment, 8 the row header, 9 the null flags, 10 the index and 11 the extra space. Blank
    // strings at 3 and 4 are expected, not zeros.
    const QStringList perRow{legend.perRow[1], legend.perRow[2],  legend.perRow[3], legend.perRow[4],
                             legend.perRow[5], legend.perRow[6],  legend.perRow[7], legend.perRow[8],
                             legend.perRow[9], legend.perRow[10], legend.perRow[11]};
    EXPECT_EQ(perRow, QStringList({"0", "100", "", "", "33", "0", "4", "24", "4", "7.5", "27"}));
    EXPECT_EQ(legend.total[2], "100,000");
    EXPECT_EQ(legend.total[10], "7,500");
    EXPECT_EQ(legend.userData, "User Data (estimate 10 average varchar data)");
    EXPECT_EQ(legend.index, "Index");
    // Shares are rounded to whole percents, so the overhead's 0.3982 shows as 40%.
    EXPECT_EQ(QStringList({legend.shares[0], legend.shares[1], legend.shares[2]}), QStringList({"33%", "40%", "27%"}));
}

// One row gives the image sizes to put into the example and the figures expected back. Fields not
// listed here keep the values of the case without image sizes or are not checked.
struct ImageSizesCase
{
    const char *what;
    qint64 used, free, history;
    qint64 userPerRow, userTotal, extraTotal, extraPerRow;
    double indexTotal, indexPerRow, varcharAverage;
    bool adjusted;
    qint64 barTotal;
};

// With image sizes set, the bar spans used plus free RAM instead of currentSize. When the used RAM
// cannot hold the estimate, user data falls to its fixed part and the index gives way.
TEST(RowEstimate, ImageSizesSplitTheRamAndCutTheIndexWhenShort)
{
    // First case: 150,000 + 50,000 - 33,000 - 39,820 + 5,000 of history = 132,180 extra. Second
    // case: header, alignment, row headers and null flags take 32,320 and the fixed data 13,000,
    // together more than 40,000, so nothing remains for the index and it ends at 0 rather than
    // below.
    const ImageSizesCase cases[] = {
        {"room to spare", 150000, 50000, 5000, 33, 33000, 132180, 132, 7500, 7.5, 20, false, 200000},
        {"less than the overhead", 40000, 0, 0, 13, 13000, 0, 0, 0, 0, 0, true, 40000},
    };
    for (const ImageSizesCase &c : cases) {
        RamUsageInputs in = example();
        in.ramUsed = c.used;
        in.ramFree = c.free;
        in.historySize = c.history;
        const RamUsageEstimate e = estimateRamUsage(in);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.userPerRow, c.userPerRow);
        EXPECT_EQ(e.userTotal, c.userTotal);
        EXPECT_EQ(e.extraTotal, c.extraTotal);
        EXPECT_EQ(e.extraPerRow, c.extraPerRow);
        EXPECT_DOUBLE_EQ(e.indexTotal, c.indexTotal);
        EXPECT_DOUBLE_EQ(e.indexPerRow, c.indexPerRow);
        EXPECT_DOUBLE_EQ(e.varcharAverage, c.varcharAverage);
        EXPECT_EQ(e.indexAdjusted, c.adjusted);
        EXPECT_EQ(e.barTotal, c.barTotal);
        // The overhead share counts the index as first estimated.
        EXPECT_DOUBLE_EQ(e.overheadShare, 39820.0 / static_cast<double>(c.barTotal));
    }
    // The legend takes its wording from indexAdjusted, so the short case is built again here,
    // inline, to see the changed text.
    EXPECT_EQ(ramUsageLegend(estimateRamUsage([] {
                  RamUsageInputs in = example();
                  in.ramUsed = 40000;
                  return in;
              }()))
                  .index,
              "Index (adjusted estimate)");
}

// Per-row figures come from the size and the columns, so they survive when the table is not in
// RAM; the totals do not. Without rows it is the other way round for the header, which is still
// counted once.
TEST(RowEstimate, ATableNotInRamOrWithoutRowsHasNoTotals)
{
    RamUsageInputs out = example();
    out.inRam = false;
    RamUsageEstimate e = estimateRamUsage(out);
    EXPECT_EQ(e.currentPerRow, 100);
    EXPECT_EQ(e.userPerRow, 33);
    for (qint64 total : {e.deletedTotal, e.currentTotal, e.userTotal, e.tableHeader, e.alignmentTotal,
                         e.rowHeaderTotal, e.nullsTotal, e.extraTotal, e.barTotal})
        EXPECT_EQ(total, 0);
    EXPECT_EQ(ramUsageLegend(e).shares[0], "0%");
    EXPECT_EQ(e.overheadShare, 0);
    EXPECT_EQ(e.extraShare, 0);

    RamUsageInputs empty = example();
    empty.rows = 0;
    e = estimateRamUsage(empty);
    // currentSize is still 100,000 here, so a row count of 0 must give 0 per row instead of a
    // division by zero.
    EXPECT_EQ(e.currentPerRow, 0);
    EXPECT_EQ(e.userPerRow, 0);
    EXPECT_EQ(e.extraPerRow, 0);
    EXPECT_EQ(e.tableHeader, 320);
    EXPECT_EQ(e.userTotal + e.rowHeaderTotal + e.extraTotal, 0);

    empty.ramUsed = 1000;
    e = estimateRamUsage(empty);
    EXPECT_EQ(e.userPerRow, 13); // the fixed data alone
    // With no rows the header is the sole cost: 1,000 - 320 = 680. It cannot be spread over rows,
    // so the per-row figure below stays 0.
    EXPECT_EQ(e.extraTotal, 680);
    EXPECT_EQ(e.extraPerRow, 0);
    empty.ramUsed = 100;
    e = estimateRamUsage(empty);
    // 100 bytes do not even cover the 320-byte header, which marks the index as adjusted. With no
    // rows to divide by, its per-row figure keeps the first estimate of 7.5.
    EXPECT_TRUE(e.indexAdjusted);
    EXPECT_DOUBLE_EQ(e.indexPerRow, 7.5);

    // Rows beyond 32 bits multiply without overflow.
    RamUsageInputs big = example();
    big.rows = 3000000000LL;
    big.currentSize = 300000000000LL;
    EXPECT_EQ(estimateRamUsage(big).rowHeaderTotal, 72000000000LL);
}

// The counts sit on both sides of each step, where rounding down or an off-by-one would show.
TEST(RowEstimate, NullFlagsTakeAWordPer32Columns)
{
    for (int count : {1, 32, 33, 64, 65}) {
        RamUsageInputs in = example();
        in.columns.clear();
        for (int i = 0; i < count; ++i)
            in.columns << col("X", 46, 4, 4 * i);
        // The integer division must come before the multiplication: 32 columns give 63 / 32 * 4 =
        // 4 bytes, 33 give 64 / 32 * 4 = 8.
        EXPECT_EQ(estimateRamUsage(in).nullsPerRow, (count + 31) / 32 * 4) << count;
    }
}

TEST(ByteSize, EachRangeHasItsForm)
{
    // Pairs stand on either side of each limit. Fractions are cut, not rounded, so one byte below
    // 1,024 MB reads 1023.99 MB. The comma goes before the last three digits only, and terabytes
    // come with bold markup that a caller showing plain text must deal with.
    const std::pair<qint64, const char *> cases[] = {
        {-5, "-5"},
        {0, "0"},
        {1023, "1023"},
        {1024, "1,024"},
        {100000, "100,000"},
        {1048575, "1048,575"},
        {1048576, "1 MB"},
        {1572864, "1.5 MB"},
        {1073741823, "1023.99 MB"},
        {1073741824, "1,024 MB"},
        {1074790400, "1,025 MB"},
        {1074266112LL, "1,024.5 MB"},
        {2102919168LL, "2,005.5 MB"},
        {1099511627775LL, "1048,575.99 MB"},
        {1099511627776LL, "<b>1 TB</b>"},
        {1649267441664LL, "<b>1.5 TB</b>"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(byteSizeText(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(ColumnTypes, CodesHaveTheirNames)
{
    // For code 46 the length picks the name, int1 to int8. Codes 21 and 22 share one name, and a
    // code that is not known gives an empty string.
    const std::tuple<int, int, const char *> cases[] = {
        {10, 8, "char"},       {21, 8, "decimal"},    {22, 8, "decimal"},   {27, 8, "double"},
        {33, 4, "float"},      {46, 1, "int1"},       {46, 2, "int2"},      {46, 4, "int4"},
        {46, 8, "int8"},       {57, 8, "numeric"},    {70, 4, "real"},      {120, 4, "date"},
        {121, 4, "time"},      {122, 8, "timestamp"}, {127, 8, "time with timezone"},
        {128, 8, "timestamp with timezone"},          {166, 8, "interval"}, {304, 20, "varchar"},
        {305, 20, ""},         {11, 4, ""},
    };
    for (const auto &[code, length, name] : cases)
        EXPECT_EQ(columnTypeName(code, length), QString::fromLatin1(name)) << code;
}

// Padding is the gap between the end of the previous column's slot and this column's start. A
// varchar's slot counts as 8 bytes whatever its declared length: C ends at 17 and D starts at 24,
// so D shows 7; D ends at 32, where E starts, so E shows 0.
TEST(AlignmentTab, RowsShowSlotsAndPaddingAndSortAsText)
{
    DetailsTabWidget details;
    AlignmentTabWidget tab(&details, nullptr, nullptr);
    tab.updateContents(false);
    Rows rows({columnRow("A", 0, 46, 4, 0, 0), columnRow("B", 1, 304, 20, 8, 20), columnRow("C", 2, 46, 1, 16, 0),
               columnRow("D", 3, 304, 21, 24, 21), columnRow("E", 4, 305, 6, 32, 0)});
    // The slot is called by its name, so renaming it or changing its argument type still compiles
    // and fails only at run time. Both objects live in this thread, so the call is direct and the
    // grid is filled when it returns.
    QMetaObject::invokeMethod(&tab, "itemChanged", Q_ARG(DataItem *, &rows.item));
    CopyEnabledTableWidget *grid = tab.alignmentGrid();
    ASSERT_EQ(grid->rowCount(), 5);
    // item() returns null for a cell that was never set, so this relies on the tab filling all six
    // columns, with an empty text for an unknown type.
    const auto line = [grid](int r) {
        QStringList texts;
        for (int c = 0; c < 6; ++c)
            texts << grid->item(r, c)->text();
        return texts;
    };
    EXPECT_EQ(line(0), QStringList({"0", "A", "int4", "0", "4", "0"}));
    EXPECT_EQ(line(1), QStringList({"1", "B", "varchar", "8", "8 + avg 10", "4"}));
    EXPECT_EQ(line(2), QStringList({"2", "C", "int1", "16", "1", "0"}));
    EXPECT_EQ(line(3), QStringList({"3", "D", "varchar", "24", "8 + avg 10", "7"}));
    EXPECT_EQ(line(4), QStringList({"4", "E", "", "32", "6", "0"}));

    grid->sortItems(3, Qt::AscendingOrder);
    EXPECT_EQ(grid->item(1, 3)->text(), "16"); // text order: 16 before 24, 32, 8
    EXPECT_EQ(grid->item(4, 3)->text(), "8");

    // A refill replaces every row.
    Rows fewer({columnRow("Z", 0, 46, 8, 0, 0)});
    // The grid pointer from before is used again, so a refill has to reuse the same widget, here
    // after it was sorted.
    QMetaObject::invokeMethod(&tab, "itemChanged", Q_ARG(DataItem *, &fewer.item));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 2)->text(), "int8");
}

// columns must describe the same columns as createText, in the same order, with names unquoted:
// the text's "A,""1" is the record's A,"1.
struct OrderCase
{
    const char *what;
    const char *createText;
    QList<ColumnRecord> columns;
    const char *proposal; // null: no change
};

// A proposal is made when reordering saves padding: A at 0 and B at 4 leave 3 bytes unused, while
// B first lets A follow at once. Three columns that already lie without gaps stay, though the
// widest is last. Each definition is carried over as written, and key clauses and the text after
// the list keep their place.
TEST(ColumnOrder, ProposalsPutWideColumnsFirst)
{
    const OrderCase cases[] = {
        {"a 1-byte column before an int",
         "create table \"S\".\"T\" (A INT1, B INTEGER, primary key (B)) at now",
         {col("A", 46, 1, 0), col("B", 46, 4, 4)},
         "create table \"S\".\"T\" (\n    B INTEGER,\n    A INT1,\n    primary key (B)) at now"},
        {"already in order", "create table T (B INTEGER, A INT1)", {col("B", 46, 4, 0), col("A", 46, 1, 4)}, nullptr},
        {"a single column", "create table T (A INT1)", {col("A", 46, 1, 0)}, nullptr},
        {"a varchar after a 1-byte column",
         "create table T (A INT1, V VARCHAR(10))",
         {col("A", 46, 1, 0), col("V", 304, 10, 8, 10)},
         "create table T (\n    V VARCHAR(10),\n    A INT1)"},
        {"nothing to gain", "create table T (A INT1, B INT1, C INT2)",
         {col("A", 46, 1, 0), col("B", 46, 1, 1), col("C", 46, 2, 2)}, nullptr},
        {"a decimal's precision and scale and a default holding a comma and a parenthesis",
         "create table T (A INT1, \"N\" DECIMAL(10,2) DEFAULT 0, C CHAR(3) DEFAULT 'a, (b', D INTEGER)",
         {col("A", 46, 1, 0), col("N", 21, 8, 4), col("C", 10, 3, 12), col("D", 46, 4, 16)},
         "create table T (\n    \"N\" DECIMAL(10,2) DEFAULT 0,\n    D INTEGER,\n    C CHAR(3) DEFAULT 'a, (b',\n"
         "    A INT1)"},
        {"a quoted name with a comma and a doubled quote",
         "create table \"S(1)\".\"T\" (\"A,\"\"1\" INT1, \"B\" INTEGER)",
         {col("A,\"1", 46, 1, 0), col("B", 46, 4, 4)},
         "create table \"S(1)\".\"T\" (\n    \"B\" INTEGER,\n    \"A,\"\"1\" INT1)"},
    };
    for (const OrderCase &c : cases) {
        const ColumnOrderProposal proposal = proposeColumnOrder(QString::fromLatin1(c.createText), c.columns);
        EXPECT_EQ(proposal.changeNeeded, c.proposal != nullptr) << c.what;
        // The statement is compared only where a change is expected; for the other cases its
        // content is left open.
        if (c.proposal) {
            EXPECT_EQ(proposal.statement, QString::fromLatin1(c.proposal)) << c.what;
        }
    }
}

// The first value names the top-level group and the second the child below it; the last two are
// summed into a closing Total row.
TEST(DiskDistribution, RowsGroupByStoreWith64BitTotals)
{
    DetailsTabWidget details;
    DiskDistributionTabWidget tab(&details, nullptr, nullptr);
    tab.updateContents(false);
    QTreeWidget *tree = tab.distributionTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 0);
    // An empty result still yields the Total row, with zeros, whereas the tree is empty before the
    // first result arrives.
    Rows none({});
    QMetaObject::invokeMethod(&tab, "itemChanged", Q_ARG(DataItem *, &none.item));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(QStringList({tree->topLevelItem(0)->text(0), tree->topLevelItem(0)->text(1),
                           tree->topLevelItem(0)->text(2)}),
              QStringList({"Total", "0", "0"}));

    // Group 1 comes back after group 2, so rows must find their existing group and not just
    // compare with the row before. 3,000,000,000 exceeds a signed 32-bit integer, as does the sum.
    // Filling twice shows that a refill replaces the tree instead of adding to it.
    Rows rows({{1, 1, 100, 4}, {2, 1, qint64(3000000000LL), 2}, {1, 2, 50, 2}});
    for (int round = 0; round < 2; ++round)
        QMetaObject::invokeMethod(&tab, "itemChanged", Q_ARG(DataItem *, &rows.item));
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem *first = tree->topLevelItem(0);
    EXPECT_EQ(first->text(0), "Mpid:1");
    ASSERT_EQ(first->childCount(), 2);
    EXPECT_EQ(QStringList({first->child(1)->text(0), first->child(1)->text(1), first->child(1)->text(2)}),
              QStringList({"Slab:2", "50", "2"}));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Mpid:2");
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(1), "3000000000");
    EXPECT_EQ(QStringList({tree->topLevelItem(2)->text(0), tree->topLevelItem(2)->text(1),
                           tree->topLevelItem(2)->text(2)}),
              QStringList({"Total", "3000000150", "8"}));
}

TEST(UsageBar, SegmentsInProportionFramedWithTheTotal)
{
    MyBar bar;
    EXPECT_EQ(bar.minimumSize(), QSize(300, 24));
    EXPECT_EQ(bar.maximumSize(), QSize(300, 24));
    bar.setValues(0.5, 0.25, 0.25, 1099511627776LL);
    // The bar's text has no bold tags, unlike what byteSizeText returns for the same count.
    EXPECT_EQ(bar.barText(), "1 TB total");
    QImage image = bar.grab().toImage();
    // The probes below are in device pixels, so a scaled screen must stop the test here: at a
    // ratio of 2 the image would be 600 x 48.
    ASSERT_EQ(image.size(), QSize(300, 24));
    // Row 3 lies inside the frame and above the text. On 300 pixels, 0.5 ends green at 149 and
    // 0.25 more ends red at 224, so each edge is probed on both sides.
    EXPECT_EQ(QColor(image.pixel(10, 3)), QColor(Qt::green));
    EXPECT_EQ(QColor(image.pixel(149, 3)), QColor(Qt::green));
    EXPECT_EQ(QColor(image.pixel(150, 3)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(224, 3)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(225, 3)), QColor(70, 70, 255));
    EXPECT_EQ(QColor(image.pixel(290, 3)), QColor(70, 70, 255));
    EXPECT_EQ(QColor(image.pixel(0, 12)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(299, 12)), QColor(Qt::black));
    // The text stands in the middle, black on the segments.
    bool dark = false;
    // The segment colours have a lightness of 127 or more, so a value under 60 can only come from
    // the text; the scanned area keeps clear of the black frame.
    for (int x = 120; x < 180 && !dark; ++x)
        for (int y = 6; y < 20 && !dark; ++y)
            dark = QColor(image.pixel(x, y)).lightness() < 60;
    EXPECT_TRUE(dark);

    // All shares at zero must leave the inside unfilled but still draw the frame and the text.
    bar.setValues(0, 0, 0, 0);
    EXPECT_EQ(bar.barText(), "0 total");
    image = bar.grab().toImage();
    EXPECT_NE(QColor(image.pixel(10, 3)), QColor(Qt::green));
    EXPECT_EQ(QColor(image.pixel(0, 12)), QColor(Qt::black));
}

TEST(LegendButton, ShowsItsIconBesideItsText)
{
    MyButton button(QIcon(":/images/greensquare16.png"), "<b>RAM Usage</b>", nullptr);
    EXPECT_EQ(button.text(), "<b>RAM Usage</b>");
    button.setText("User Data");
    // The text lives in a child label, not in the push button, which carries just the icon.
    // setText has to reach that label.
    EXPECT_EQ(button.findChild<QLabel *>()->text(), "User Data");
    auto *push = button.findChild<QPushButton *>();
    ASSERT_NE(push, nullptr);
    EXPECT_TRUE(push->isFlat());
    EXPECT_FALSE(push->icon().isNull());
}

} // namespace
