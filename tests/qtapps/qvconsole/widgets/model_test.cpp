// The table model over a result item, its sorting proxy, and the cell
// delegates' sizes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDate>
#include <QFontMetrics>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <memory>

#include "qtapps/qvconsole/exec/qvc_dataitem.h"
#include "qtapps/qvconsole/widgets/qvc_delegates.h"
#include "qtapps/qvconsole/support/qt_print.h"
#include "qtapps/qvconsole/widgets/qvc_tablemodel.h"

namespace {

// Puts TableModel over small DataItem trees and checks what a view would read from it, then what
// its signals say when the tree changes. A parent item holds the labels as its own values and one
// child per row, so the tests build trees with the two helpers and keep the root in a unique_ptr
// that must outlive the model's use of it. The proxy tests lay TableProxyModel over the table
// model and read the cells back in proxy order. The delegate tests need no item: they compare
// sizeHint with heights and widths measured by the same font metrics.
DataItem *row(const QList<QVariant> &values)
{
    auto *item = new DataItem;
    item->setValues(values);
    return item;
}

// A result item: labels as its values, one child per row.
std::unique_ptr<DataItem> result(const QList<QVariant> &labels, const QList<QList<QVariant>> &rows)
{
    auto item = std::make_unique<DataItem>();
    item->setValues(labels);
    for (const QList<QVariant> &values : rows)
        item->appendChild(row(values));
    return item;
}

TEST(TableModel, ShowsTheItemsCellsAndHeaders)
{
    // The second row has two values under three labels, so cell (1, 2) is missing, while cell (0,
    // 2) exists but holds an invalid variant.
    auto item = result({"ID", "NAME", "NOTE"}, {{1, "Ann", QVariant()}, {2, "Bo"}});
    TableModel model(item.get());
    // In Fatal mode the tester aborts the run as soon as the model contradicts itself, so it is
    // attached before the first check.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal), "NAME");
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model.data(model.index(0, 1)), "Ann");
    EXPECT_EQ(model.data(model.index(0, 0)).toInt(), 1);
    // A null cell and a cell the row lacks both read as empty text.
    EXPECT_EQ(model.data(model.index(0, 2)), QString());
    // The type is checked on its own so that the model gives a real string here and not an invalid
    // variant.
    EXPECT_EQ(model.data(model.index(0, 2)).typeId(), QMetaType::QString);
    EXPECT_EQ(model.data(model.index(1, 2)), QString());
    // 33 is 0x21: Qt::AlignLeft (0x01) with Qt::AlignTop (0x20).
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), 33);
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
    // Only the alignment of a header is taken here; the display role is refused below, so the
    // label stays the one held by the item.
    EXPECT_TRUE(model.setHeaderData(1, Qt::Horizontal, int(Qt::AlignRight), Qt::TextAlignmentRole));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
    EXPECT_FALSE(model.setHeaderData(1, Qt::Horizontal, "X", Qt::DisplayRole));

    // Labels without rows: headers and no rows.
    auto empty = result({"A", "B"}, {});
    TableModel headersOnly(empty.get());
    EXPECT_EQ(headersOnly.rowCount(), 0);
    EXPECT_EQ(headersOnly.columnCount(), 2);
}

TEST(TableModel, EditsOneCellOfAnEditableRowOrColumn)
{
    auto item = result({"A", "B"}, {{"a1", "b1"}, {"a2", "b2"}});
    TableModel model(item.get());
    model.setColumnEditable(0, false);
    // Row 1 is opened while column 0 is closed: either permission alone makes a cell editable.
    // Cell (0, 0) has neither yet, cell (1, 0) has the row's.
    model.setRowEditable(1, true);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // 0x23 is selectable (0x01), editable (0x02) and enabled (0x20).
    EXPECT_EQ(int(model.flags(model.index(1, 0))), 0x23);
    model.setColumnEditable(0, true);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A refused role must also stay silent, or views would repaint for a change that never
    // happened.
    EXPECT_FALSE(model.setData(model.index(0, 1), "x", Qt::DisplayRole));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.setData(model.index(1, 1), "B2!", Qt::EditRole));
    ASSERT_EQ(changed.count(), 1);
    // Both corners of the reported range are the edited cell, so views refresh one cell and not
    // the whole row.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(1, 1));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(1, 1));
    // The edit lands in the item itself, and the neighbouring value of the same row is kept.
    EXPECT_EQ(item->child(1)->values(), QList<QVariant>({"a2", "B2!"}));
    EXPECT_FALSE(model.setData(model.index(5, 0), "x", Qt::EditRole));
}

TEST(TableModel, FollowsRowsAppendedAndRemovedAndForgetsADestroyedItem)
{
    auto owned = result({"N"}, {{"1"}, {"2"}});
    DataItem *item = owned.get();
    TableModel model(item);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    // With a real view attached, the row signals are also handled by a consumer that keeps its own
    // row bookkeeping.
    view.setModel(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    item->appendChild(row({"3"}));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2, 0)), "3");

    // The pointer is fetched before the removal because removeChildAt only detaches the child;
    // deleting it is left to the caller.
    DataItem *second = item->child(1);
    item->removeChildAt(1);
    delete second;
    ASSERT_EQ(removed.count(), 1);
    // Argument 1 of rowsRemoved is the first removed row; the former row 2 then moves up to row 1.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, 0)), "3");
    EXPECT_EQ(view.model()->rowCount(), 2);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Destroying the item leaves the model alive but empty: it drops its pointer, counts no rows
    // or columns, and does so without a modelReset. From here on the raw pointer item dangles.
    owned.reset();
    EXPECT_EQ(model.dataItem(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_EQ(model.data(model.index(0, 0)), QString());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());
    EXPECT_EQ(reset.count(), 0);
}

// The column's cells top to bottom as the proxy sorts them.
QStringList sortedColumn(TableProxyModel &proxy, int column, Qt::SortOrder order)
{
    // Sorting rearranges only the proxy's mapping, so the cells must be read through proxy indexes
    // to see the new order.
    proxy.sort(column, order);
    QStringList cells;
    for (int r = 0; r < proxy.rowCount(); ++r)
        cells << proxy.data(proxy.index(r, column)).toString();
    return cells;
}

TEST(TableProxyModel, SortsTextIntegersAndRealsByTheColumnsType)
{
    // Every cell is a string, so the order depends on the column's sort type and not on the stored
    // type.
    auto item = result({"T", "I", "R"}, {{"10", "10", "1.5"}, {"9", "9", "10"}, {"", "", "-2"}});
    TableModel model(item.get());
    TableProxyModel proxy;
    proxy.setSourceModel(&model);
    EXPECT_EQ(proxy.dataItem(), item.get());
    // Views holding only the item model find the item through the interface.
    EXPECT_EQ(qobject_cast<DataItemHolder *>(static_cast<QAbstractItemModel *>(&proxy))->dataItem(), item.get());
    EXPECT_EQ(qobject_cast<DataItemHolder *>(static_cast<QAbstractItemModel *>(&model))->dataItem(), item.get());
    // Sort type 1 compares as integers and 2 as reals; column 0 keeps the default, text, where
    // "10" comes before "9". The empty cell sorts first in both the text and the integer column.
    proxy.setColumnSortType(1, 1);
    proxy.setColumnSortType(2, 2);
    EXPECT_EQ(sortedColumn(proxy, 0, Qt::AscendingOrder), QStringList({"", "10", "9"}));
    EXPECT_EQ(sortedColumn(proxy, 1, Qt::AscendingOrder), QStringList({"", "9", "10"}));
    EXPECT_EQ(sortedColumn(proxy, 1, Qt::DescendingOrder), QStringList({"10", "9", ""}));
    EXPECT_EQ(sortedColumn(proxy, 2, Qt::AscendingOrder), QStringList({"-2", "1.5", "10"}));
}

TEST(TableProxyModel, CellsOfDifferentTypesKeepTheirSourceOrder)
{
    auto item = result({"V"}, {{2.5}, {QString("x")}, {1.5}, {QDate(2024, 1, 2)}});
    TableModel model(item.get());
    TableProxyModel proxy;
    proxy.setSourceModel(&model);
    EXPECT_EQ(sortedColumn(proxy, 0, Qt::AscendingOrder), QStringList({"2.5", "x", "1.5", "2024-01-02"}));
    // Descending is the exact reverse of the source order. A stable sort that held these cells
    // equal would give the same list both ways.
    EXPECT_EQ(sortedColumn(proxy, 0, Qt::DescendingOrder), QStringList({"2024-01-02", "1.5", "x", "2.5"}));

    QStandardItemModel other(1, 1);
    TableProxyModel notOurs;
    notOurs.setSourceModel(&other);
    EXPECT_EQ(notOurs.dataItem(), nullptr);
}

TEST(Delegates, SizeEveryLineOfTheirText)
{
    QStandardItemModel model(1, 1);
    const QModelIndex cell = model.index(0, 0);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    const QFontMetrics metrics(option.font);
    // The measuring rectangle and flags have to match those of the delegate, since the expected
    // sizes are compared exactly.
    const int lineHeight = metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, QStringLiteral("x")).height();
    // An empty line is measured separately because its height may differ from that of a line with
    // text.
    const int emptyHeight = metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, QString()).height();
    MultilineDelegate multiline;
    TruncatedMultilineDelegate truncated(5);
    // The limit has a floor of 10: 5 is raised to it, 100 is kept.
    EXPECT_EQ(truncated.maxLineLength(), 10);
    EXPECT_EQ(TruncatedMultilineDelegate(100).maxLineLength(), 100);

    model.setData(cell, QString());
    // Empty text still counts as one line.
    EXPECT_EQ(multiline.sizeHint(option, cell).height(), metrics.leading() + emptyHeight);

    model.setData(cell, QStringLiteral("one\n\nthree"));
    QSize size = multiline.sizeHint(option, cell);
    // Three lines: two with text and the empty one between them, each with its own leading.
    EXPECT_EQ(size.height(), 2 * (metrics.leading() + lineHeight) + metrics.leading() + emptyHeight);
    EXPECT_EQ(size.width(), metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, QStringLiteral("three")).width());

    // A line over the limit is measured shortened; limit 5 counts as 10.
    model.setData(cell, QString(30, QLatin1Char('w')));
    // The three dots count towards the limit: 7 letters and "..." make 10, and below 97 letters
    // and "..." make 100.
    EXPECT_EQ(truncated.sizeHint(option, cell).width(),
              metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, QString(7, QLatin1Char('w')) + "...").width());
    TruncatedMultilineDelegate hundred(100);
    model.setData(cell, QString(150, QLatin1Char('w')));
    EXPECT_EQ(hundred.sizeHint(option, cell).width(),
              metrics.boundingRect(QRect(0, 0, 32000, 1000), 0, QString(97, QLatin1Char('w')) + "...").width());

    // A one-line statement is measured pretty-printed, one with breaks as it is.
    PrettyPrintSQLDelegate pretty;
    model.setData(cell, QStringLiteral("select a, b from t where x in (1, 2)"));
    // The line count is taken from the delegate's own output, so the check survives changes in
    // formatting. The next check makes sure that the statement was really broken up.
    const int lines = int(pretty.prettyPrint(model.data(cell).toString()).count(QLatin1Char('\n'))) + 1;
    EXPECT_GT(lines, 1);
    EXPECT_EQ(pretty.sizeHint(option, cell).height(), lines * (metrics.leading() + lineHeight));
    model.setData(cell, QStringLiteral("select a,\nb from t"));
    EXPECT_EQ(pretty.sizeHint(option, cell).height(), 2 * (metrics.leading() + lineHeight));
}

} // namespace
