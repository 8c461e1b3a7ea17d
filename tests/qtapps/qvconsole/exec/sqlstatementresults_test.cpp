// The results table of an ad-hoc query: rows stored silently, announced in
// batches (huge ones in slices over several event-loop turns), cells read
// back exactly as stored, and the sorting proxy that views put on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <thread>

#include "qtapps/qvconsole/exec/qvc_sqlstatement.h"
#include "support/read_mark.h"

namespace {

// Shared by the tests that need three columns: sections 0 to 2 have a label, and section 3 is the
// first one past the end.
const QStringList abc{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

// Decodes each literal as UTF-8 into one cell, so the number of arguments is the width of the row
// handed to appendRow.
QStringList row(std::initializer_list<const char *> cells)
{
    QStringList r;
    for (const char *c : cells)
        r << QString::fromUtf8(c);
    return r;
}

// Turns a spy on rowsInserted into texts that compare in one step. The signal carries parent,
// first and last, so arguments 1 and 2 are the bounds, both inclusive: three rows into an empty
// model give "0-2". A spy on another signal would not fit.
QStringList insertions(const QSignalSpy &spy)
{
    QStringList ranges;
    for (const QList<QVariant> &args : spy)
        ranges << QStringLiteral("%1-%2").arg(args.at(1).toInt()).arg(args.at(2).toInt());
    return ranges;
}

// Labels belong to the columns and exist before there are rows. Vertical headers are plain numbers
// from 1, given even though the model is empty, and a role the header does not serve yields an
// invalid variant.
TEST(SQLStatementResults, NewModelHasLabelsAndNoRows)
{
    SQLStatementResults model(abc, nullptr);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("A"));
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// A model keeps two counts, rows stored and rows announced. The first publication covers rows 0 to
// 2 and the second rows 3 to 4, each as a single insertion however many appends came before it.
TEST(SQLStatementResults, PublishesStoredRowsInOneInsertionPerCall)
{
    SQLStatementResults model(abc, nullptr);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 3; ++i)
        model.appendRow(row({"x", "y", "z"}));
    EXPECT_EQ(model.rowCount(), 0) << "stored rows are not visible before they are published";
    model.publishRows();
    EXPECT_EQ(model.rowCount(), 3);
    model.appendRow(row({"x", "y", "z"}));
    model.appendRow(row({"x", "y", "z"}));
    model.publishRows();
    // Nothing is pending any more, so this call has to stay silent; a signal for it would add a
    // third range to the list compared below.
    model.publishRows();
    EXPECT_EQ(insertions(inserted), QStringList({"0-2", "3-4"}));
    EXPECT_EQ(model.rowCount(), 5);
}

// Expected cells are computed again from row and column when read back, so cell() has to stay a
// pure function of its two arguments.
TEST(SQLStatementResults, CellsReadBackAsStoredAcrossBlocks)
{
    // Rows of changing widths and texts (empty, long, non-Latin, surrogate
    // pairs) over several storage blocks.
    SQLStatementResults model(abc, nullptr);
    // The order of the tests matters: (r + c) % 7 == 0 gives an empty cell even in a long row.
    // Otherwise row 503 gets 2503 characters per cell, and the short form ends in a character that
    // takes two UTF-16 units, so lengths in units and in characters differ.
    auto cell = [](int r, int c) {
        if ((r + c) % 7 == 0)
            return QString();
        if (r % 500 == 3)
            return QString(2000 + r, QChar(u'\u00e9'));
        return QStringLiteral("r%1c%2 \u65e5\U0001F600").arg(r).arg(c);
    };
    const int rows = 5000;
    // Every other row arrives as one text with its cell ends, as the query
    // worker hands them over.
    std::u16string text;
    // Running end offsets in UTF-16 units, not lengths: cells "ab", "" and "c" give 2, 2, 3. An
    // empty cell shows as an end equal to the one before it.
    std::vector<quint32> ends;
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        // Row widths cycle through 1, 2 and 3 cells, so two rows in three are shorter than the
        // model's column count.
        for (int c = 0; c < 1 + r % 3; ++c)
            cells << cell(r, c);
        if (r % 2) {
            text.clear();
            ends.clear();
            for (const QString &c : cells) {
                text.append(reinterpret_cast<const char16_t *>(c.utf16()), size_t(c.size()));
                ends.push_back(quint32(text.size()));
            }
            // Both buffers are cleared and refilled for the next odd row, so the read back below
            // holds only if the model has taken its own copy by the time appendRow returns.
            model.appendRow(text.data(), ends.data(), int(ends.size()));
        } else {
            model.appendRow(cells);
        }
    }
    model.publishRows();
    ASSERT_EQ(model.rowCount(), rows);
    // The stride depends on the row itself, so the rows visited are 0, 1, 3, 7, 15, 18, 24 and on.
    // That mixes even and odd rows, and with them both ways of appending, without reading all
    // 5000.
    for (int r = 0; r < rows; r += 1 + r % 13) {
        for (int c = 0; c < 3; ++c) {
            const QVariant value = model.data(model.index(r, c));
            // A missing cell and an empty one both convert to an empty text, so the missing one
            // has to be told by isValid(). Row 3, for instance, has width 1 and nothing in columns
            // 1 and 2.
            if (c < 1 + r % 3)
                EXPECT_EQ(value.toString(), cell(r, c)) << r << "," << c;
            else
                EXPECT_FALSE(value.isValid()) << "a short row has no cell " << r << "," << c;
        }
    }
}

// Covers what a view asks besides the text. The text "(null)" is handed out like any other, and
// the font role is answered or left invalid depending on the two font setters.
TEST(SQLStatementResults, RolesOtherThanDisplay)
{
    SQLStatementResults model(abc, nullptr);
    model.appendRow(row({"(null)", "b", "c"}));
    model.publishRows();
    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(model.data(first).toString(), QStringLiteral("(null)"));
    EXPECT_EQ(model.data(first, Qt::TextAlignmentRole).toInt(), 33);
    EXPECT_FALSE(model.data(first, Qt::EditRole).isValid());
    EXPECT_TRUE(model.data(first, Qt::FontRole).isValid());
    // Masked to three flags so that others may come and go; what counts is that cells can be
    // selected but not edited.
    EXPECT_EQ(model.flags(first) & (Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable),
              Qt::ItemIsSelectable | Qt::ItemIsEnabled);

    // Created after the row was published, so the two signals counted below come from the two font
    // setters alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setUseDefaultFont(true);
    EXPECT_FALSE(model.data(first, Qt::FontRole).isValid());
    // Naming a font also ends the use of the default one, so the font role is answered again. A
    // size of 0 is replaced, as the 8 points expected below show.
    model.setFont(QStringLiteral("Courier"), 0);
    const QFont font = model.data(first, Qt::FontRole).value<QFont>();
    EXPECT_EQ(font.family(), QStringLiteral("Courier"));
    EXPECT_EQ(font.pointSize(), 8);
    // Fatal, since the next line reads the second signal and would run past the list if it were
    // absent.
    ASSERT_EQ(changed.size(), 2);
    // Argument 1 of dataChanged is the bottom right index. With one row and three columns it must
    // be (0, 2), so the whole table is announced and not just one cell.
    EXPECT_EQ(changed.at(1).at(1).toModelIndex(), model.index(0, 2));
}

// An empty model has no valid index to name as the range of a dataChanged signal, so both setters
// have to take effect silently.
TEST(SQLStatementResults, FontChangesWithoutRowsTellNobody)
{
    SQLStatementResults model(abc, nullptr);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setFont(QStringLiteral("Courier"), 10);
    model.setUseDefaultFont(true);
    EXPECT_EQ(changed.size(), 0);
}

// A batch above publishThreshold is announced in pieces of publishSlice rows: the first inside
// publishRows itself, the others one per turn of the event loop. storedRowCount gives the full
// number from the start, while rowCount follows the slices.
TEST(SQLStatementResults, HugePublicationArrivesInSlicesOnLaterTurns)
{
    SQLStatementResults model(QStringList{QStringLiteral("N")}, nullptr);
    const int slice = SQLStatementResults::publishSlice;
    // The total has to exceed the threshold, since a batch of exactly that size still goes out as
    // one insertion, as the end of the test shows.
    const int total = SQLStatementResults::publishThreshold + slice / 2;
    for (int i = 0; i < total; ++i)
        model.appendRow(QStringList{QString::number(i)});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.publishRows();
    EXPECT_EQ(model.rowCount(), slice);
    EXPECT_EQ(model.storedRowCount(), total);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 2 * slice) << "one slice per turn";
    // Rows stored meanwhile join the slices.
    model.appendRow(QStringList{QStringLiteral("late")});
    // Bounded, so that slices which stop coming fail the next check instead of hanging the test.
    for (int turn = 0; turn < 10 && model.rowCount() < total + 1; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), total + 1);
    QStringList expected;
    // The last range is cut at the final row. With a slice of 100 and 251 rows in all, the list
    // would be 0-99, 100-199, 200-250; the late row is simply the last of them and gets no
    // insertion of its own.
    for (int first = 0; first < total + 1; first += slice)
        expected << QStringLiteral("%1-%2").arg(first).arg(std::min(first + slice, total + 1) - 1);
    EXPECT_EQ(insertions(inserted), expected);
    EXPECT_EQ(model.data(model.index(total, 0)).toString(), QStringLiteral("late"));

    // Once caught up, a batch up to the threshold is one insertion again.
    inserted.clear();
    // Exactly the threshold and not one row more: the limit is inclusive for a single insertion.
    for (int i = 0; i < SQLStatementResults::publishThreshold; ++i)
        model.appendRow(QStringList{QString::number(i)});
    model.publishRows();
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(model.rowCount(), total + 1 + SQLStatementResults::publishThreshold);
}

// Progress events, the summary's timer and the summary's update each ask
// for a publication, often in one turn: a turn still carries one slice.
TEST(SQLStatementResults, CallsWithinOneTurnPublishOneSlice)
{
    SQLStatementResults model(QStringList{QStringLiteral("N")}, nullptr);
    const int slice = SQLStatementResults::publishSlice;
    const int total = SQLStatementResults::publishThreshold + 2 * slice;
    for (int i = 0; i < total; ++i)
        model.appendRow(QStringList{QString::number(i)});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The first call inserts a slice at once; the other two fall into the same turn and must add
    // nothing.
    for (int call = 0; call < 3; ++call)
        model.publishRows();
    EXPECT_EQ(model.rowCount(), slice);
    int turns = 0;
    while (model.rowCount() < total && turns < 100) {
        const int before = model.rowCount();
        // Asks once before and once after the events are processed. Together with the slice that
        // is due anyway, the three may add at most one slice to the count taken before them.
        model.publishRows();
        QCoreApplication::processEvents();
        model.publishRows();
        ++turns;
        EXPECT_LE(model.rowCount() - before, slice) << "turn " << turns;
    }
    EXPECT_EQ(model.rowCount(), total);
    QStringList expected;
    for (int first = 0; first < total; first += slice)
        expected << QStringLiteral("%1-%2").arg(first).arg(std::min(first + slice, total) - 1);
    EXPECT_EQ(insertions(inserted), expected);
}

// In a running event loop the slices take turns with the window's timers:
// a timer started with the publication fires between any two slices.
TEST(SQLStatementResults, TimersFireBetweenSlices)
{
    SQLStatementResults model(QStringList{QStringLiteral("N")}, nullptr);
    const int slice = SQLStatementResults::publishSlice;
    // Leaves several slices to compare; a batch published in one insertion would have no gap in
    // which the timer could fire.
    const int total = SQLStatementResults::publishThreshold + 4 * slice;
    for (int i = 0; i < total; ++i)
        model.appendRow(QStringList{QString::number(i)});
    QTimer heartbeat;
    int beats = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    QList<int> beatsAtSlice;
    QEventLoop loop;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] {
        // Notes how often the timer had fired when each slice arrived. Strictly growing numbers
        // then prove at least one beat between neighbouring slices.
        beatsAtSlice << beats;
        if (model.rowCount() == total)
            loop.quit();
        // Each slice posts a further event, as a view's repaint does.
        QMetaObject::invokeMethod(&model, [] {}, Qt::QueuedConnection);
    });
    // An interval of 0 makes the timer due on each pass of the event loop, so it fires whenever
    // the slices let the loop get round to timers.
    heartbeat.start(0);
    // Started from inside the running loop, so that the first slice too arrives under the
    // conditions a window has, with the heartbeat already active.
    QTimer::singleShot(0, &model, [&] { model.publishRows(); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Ends the loop after a minute if the slices stall; the row count check that follows then
    // fails instead of the test hanging.
    limit.start(60000);
    loop.exec();
    ASSERT_EQ(model.rowCount(), total);
    // The plain division relies on publishThreshold being a whole number of slices; a remainder
    // would bring one more, shorter slice.
    ASSERT_EQ(beatsAtSlice.size(), total / slice);
    for (int i = 1; i < beatsAtSlice.size(); ++i)
        EXPECT_GT(beatsAtSlice.at(i), beatsAtSlice.at(i - 1)) << "no beat before slice " << i;
}

// Appending may happen on a worker thread, while publishing stays on the thread the model lives
// in, because that is where its signals reach the views.
TEST(SQLStatementResults, AppendsFromAnotherThreadWhilePublishing)
{
    SQLStatementResults model(abc, nullptr);
    const int total = 20000;
    std::thread writer([&] {
        for (int i = 0; i < total; ++i)
            model.appendRow(QStringList{QString::number(i), QStringLiteral("b"), QStringLiteral("c")});
    });
    while (model.rowCount() < total) {
        model.publishRows();
        QCoreApplication::processEvents();
        // Looks at the newest announced row, the one closest to where the writer is working. Its
        // first cell holds its own index, so a torn or misplaced row shows at once.
        const int last = model.rowCount() - 1;
        if (last >= 0) {
            ASSERT_EQ(model.data(model.index(last, 0)).toString(), QString::number(last));
        }
    }
    writer.join();
}

// The fetch writes rows while a grid reads the stored ones: rows of very
// different lengths make it grow its buffers now and then, and every row
// read meanwhile must come back as written. The fetch waits for the grid
// every thousand rows, so that they meet however the threads are scheduled.
TEST(SQLStatementResults, StoredRowsReadBackWhileTheFetchGrowsItsBuffers)
{
    SQLStatementResults model(abc, nullptr);
    const int total = 30000;
    // Lengths jump on purpose: row 38 gives "m38", row 700 gives 3700 letters and then "700". The
    // number at the end ties a cell to its row even where letter and length repeat.
    const auto cellOf = [](int i) {
        return QString(i % 700 == 0 ? 3000 + i % 5000 : i % 37, QChar(u'a' + i % 26)) + QString::number(i);
    };
    qvtest::ReadMark read(1000);
    std::thread writer([&] {
        for (int i = 0; i < total; ++i) {
            model.appendRow(QStringList{QString::number(i), cellOf(i), QString()});
            // Reported after the append, as a count and not an index, so the reader is told only
            // of rows that are complete.
            read.stored(i + 1);
        }
    });
    int checked = 0;
    // A lambda called on the spot, so that a failing ASSERT leaves just the lambda. Leaving the
    // test itself would destroy a thread that is still joinable, which ends the whole process.
    [&] {
        for (int stored = 0; stored < total; stored = model.storedRowCount()) {
            // Reads up to 64 of the newest stored rows, backwards; the second bound keeps the
            // index from going below 0. On the first pass stored is 0 and nothing is read.
            for (int back = 1; back <= 64 && back <= stored; ++back) {
                const int r = stored - back;
                // Reads by stored index, and nothing has been published yet, so rowCount is still
                // 0 here.
                const QStringList cells = model.rowTexts(r);
                ASSERT_EQ(cells, (QStringList{QString::number(r), cellOf(r), QString()})) << "row " << r;
                ++checked;
            }
            read.reached(stored);
        }
    }();
    // Has to come before the join: once the reader has stopped, a writer still waiting for it
    // would wait for good.
    read.release();
    writer.join();
    // A fatal failure inside the lambda ended just the lambda, so it is picked up here before the
    // long comparison starts.
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(checked, 0);
    model.publishRows();
    while (model.rowCount() < total)
        QCoreApplication::processEvents();
    for (int r = 0; r < total; ++r) {
        // A fresh text for each row, because appendRowText adds to what is there. Row 1 gives
        // "1|b1|": the third cell is empty and leaves its separator at the end.
        QString line;
        model.appendRowText(r, QLatin1Char('|'), line);
        ASSERT_EQ(line, QString::number(r) + QLatin1Char('|') + cellOf(r) + QLatin1Char('|')) << "row " << r;
        ASSERT_EQ(model.data(model.index(r, 1)).toString(), cellOf(r)) << "row " << r;
    }
}

// ---------------------------------------------------------------- proxy

struct SortCase {
    // Passed to setColumnSortType for column 0 unless it is 0; those cases show what the proxy
    // does when no type was set.
    int type;
    QStringList values;
    QStringList ascending;
};

// Carries the parameter only. The instantiated cases run under the name Types/ProxySort, so the
// plain tests called ProxySort further down form a suite of their own.
class ProxySort : public ::testing::TestWithParam<SortCase>
{
};

// With this few rows the sort is finished when sort() returns, so the signal count and the order
// can be checked without running the event loop.
TEST_P(ProxySort, OrdersByTheColumnsSortType)
{
    SQLStatementResults model(QStringList{QStringLiteral("V")}, nullptr);
    for (const QString &value : GetParam().values)
        model.appendRow(QStringList{value});
    model.publishRows();
    SQLStatementResultsProxyModel proxy(nullptr);
    proxy.setSourceModel(&model);
    if (GetParam().type)
        proxy.setColumnSortType(0, GetParam().type);
    QSignalSpy sorted(&proxy, &SQLStatementResultsProxyModel::sorted);
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(sorted.size(), 1);
    QStringList shown;
    QStringList numbers;
    for (int r = 0; r < proxy.rowCount(); ++r) {
        shown << proxy.data(proxy.index(r, 0)).toString();
        // Row numbers are asked of the proxy, not of the model: they must count 1, 2, 3 down the
        // sorted view and not travel with the source rows.
        numbers << proxy.headerData(r, Qt::Vertical).toString();
    }
    EXPECT_EQ(shown, GetParam().ascending);
    QStringList expectedNumbers;
    for (int r = 1; r <= proxy.rowCount(); ++r)
        expectedNumbers << QString::number(r);
    EXPECT_EQ(numbers, expectedNumbers) << "rows are numbered in the order shown";
    EXPECT_EQ(proxy.headerData(0, Qt::Horizontal).toString(), QStringLiteral("V"));
}

// Type 1 compares whole numbers, so 9 comes before 10, and the last case needs more than 32 bits.
// Type 0 compares texts, so "10" comes before "9". Type 2 compares fractions. Type 7 orders like
// text by character code, with "B" before "a". "(null)" comes first in both cases that hold it.
INSTANTIATE_TEST_SUITE_P(
    Types, ProxySort,
    ::testing::Values(SortCase{1, {"10", "9", "(null)"}, {"(null)", "9", "10"}},
                      SortCase{0, {"10", "9", "(null)"}, {"(null)", "10", "9"}},
                      SortCase{2, {"1.5", "1.25", "2", "-3"}, {"-3", "1.25", "1.5", "2"}},
                      SortCase{7, {"b", "B", "a"}, {"B", "a", "b"}},
                      SortCase{1, {"-9000000000", "9000000000", "0"}, {"-9000000000", "0", "9000000000"}}));

// A sort reads its column's keys once; rows that come afterwards are placed
// by the cells themselves, and the keys of a sort never stand for another
// column.
TEST(ProxySort, RowsArrivingAfterASortTakeTheirPlaceByTheSameRule)
{
    SQLStatementResults model(QStringList{QStringLiteral("NAME"), QStringLiteral("N")}, nullptr);
    // The name repeats the number behind an "x", so one set of rows has two different orders: 9,
    // 10, 100 by column 1 and x10, x100, x9 by column 0.
    for (const char *n : {"10", "9", "100"})
        model.appendRow(QStringList{QStringLiteral("x") + QString::fromUtf8(n), QString::fromUtf8(n)});
    model.publishRows();
    SQLStatementResultsProxyModel proxy(nullptr);
    proxy.setSourceModel(&model);
    proxy.setColumnSortType(1, 1);
    auto column = [&](int c) {
        QStringList shown;
        for (int r = 0; r < proxy.rowCount(); ++r)
            shown << proxy.data(proxy.index(r, c)).toString();
        return shown;
    };
    proxy.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(column(1), QStringList({"100", "10", "9"}));
    model.appendRow(QStringList{QStringLiteral("x50"), QStringLiteral("50")});
    model.appendRow(QStringList{QStringLiteral("x-1"), QStringLiteral("-1")});
    model.publishRows();
    // Waits, because new rows may find their place on a later turn. 50 must land between 100 and
    // 10, which a comparison as text or an append at the end would not give.
    EXPECT_TRUE(QTest::qWaitFor([&] { return column(1) == QStringList({"100", "50", "10", "9", "-1"}); }, 60000))
        << column(1).join(',').toStdString();
    proxy.sort(0, Qt::AscendingOrder);
    // Text order for a column without a type. Keys left over from the number column would give
    // x-1, x9, x10, x50, x100 instead.
    EXPECT_EQ(column(0), QStringList({"x-1", "x10", "x100", "x50", "x9"}));
}

// Texts that read as numbers in more than one way, or in none: the proxy's
// order must be the one its comparison of the cells gives, whether it
// sorts at once or many rows away from the GUI thread. Rows of equal keys
// keep the order shown before, descending too.
TEST(ProxySort, ManyOrFewRowsOrderAsTheirCellsCompare)
{
    const QStringList texts{"12", " 12", "1e3", "abc", "", "1.5", "-7", "0x10", "+5", "nan", "inf",
                            "9223372036854775808", "(null)", "b", "B", "\u00e9", "-0", "2.50"};
    // One size that is sorted within the call and one above sortAtOnceRows, which is sorted in the
    // background; both have to end in the same order.
    for (const int rows : {int(texts.size()) * 3, SQLStatementResultsProxyModel::sortAtOnceRows + 5000}) {
        SQLStatementResults model(QStringList{QStringLiteral("V"), QStringLiteral("N")}, nullptr);
        // 7 and the 18 texts share no factor, so 18 rows in a row use each text once, out of
        // order: "12", "0x10", "B", "abc", "inf" and so on. Column 1 keeps the source row number,
        // which identifies a row after sorting.
        for (int r = 0; r < rows; ++r)
            model.appendRow(QStringList{texts.at((r * 7) % texts.size()), QString::number(r)});
        model.publishRows();
        SQLStatementResultsProxyModel proxy(nullptr);
        proxy.setSourceModel(&model);
        auto shown = [&] {
            QStringList numbers;
            for (int r = 0; r < proxy.rowCount(); ++r)
                numbers << proxy.data(proxy.index(r, 1)).toString();
            return numbers;
        };
        // Taken before any sort and then carried from one sort to the next, never rebuilt: ties
        // have to keep the order of the sort before, so the expected list needs the same history
        // as the proxy.
        QStringList expected = shown();
        for (const int type : {1, 2, 0, 1}) {
            for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                proxy.setColumnSortType(0, type);
                proxy.sort(0, order);
                // A bound for a hang only.
                QElapsedTimer clock;
                clock.start();
                while (proxy.isSorting() && clock.elapsed() < 60000) {
                    // Lets the result of the background sort come in, which needs the event loop
                    // of this thread; the yield gives the sorting thread room to run.
                    QCoreApplication::processEvents();
                    std::this_thread::yield();
                }
                ASSERT_FALSE(proxy.isSorting());
                std::stable_sort(expected.begin(), expected.end(), [&](const QString &l, const QString &r) {
                    // The entries being ordered are source row numbers, so the cells are fetched
                    // from the model itself and not through the proxy under test.
                    const QVariant a = model.data(model.index(l.toInt(), 0));
                    const QVariant b = model.data(model.index(r.toInt(), 0));
                    // Descending swaps the arguments instead of reversing the list. Equal keys are
                    // then less in neither direction and stable_sort leaves them as they were,
                    // while a reversal would turn them round.
                    return order == Qt::AscendingOrder ? sortTypeLessThan(a, b, type) : sortTypeLessThan(b, a, type);
                });
                ASSERT_EQ(shown(), expected) << rows << " rows, type " << type << ", order " << order;
            }
        }
    }
}

// Both the ad-hoc and the script results type their columns by this rule;
// an INTERVAL contains "int" but is no number.
TEST(SortTypes, FollowTheColumnsTypeName)
{
    // The names probe the edges of the rule: case does not matter, a length such as "(10)" or a
    // prefix such as "SMALL" is allowed, and INTERVAL and POINT contain "int" but stay 0, as does
    // an empty name.
    const struct {
        const char *name;
        int type;
    } cases[] = {{"INTEGER", 1},       {"int", 1},         {"SMALLINT", 1},  {"bigint", 1},
                 {"TINYINT", 1},       {"INT8", 1},        {"INTEGER(10)", 1}, {"INTERVAL", 0},
                 {"interval day to second", 0}, {"POINT", 0}, {"REAL", 2},   {"FLOAT", 2},
                 {"DOUBLE PRECISION", 2}, {"DECIMAL(10,2)", 2}, {"NUMERIC", 2}, {"VARCHAR", 0},
                 {"DATE", 0},          {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(sortTypeForTypeName(QString::fromUtf8(c.name)), c.type) << c.name;
}

// Floating-point cells show the value the driver's text stands for, exactly
// as Qt's own reading of the text gives it, in the fewest digits that read
// back as that value; what is no finite number shows as it came.
TEST(FloatingText, ShowsTheValueQtWouldReadFromTheText)
{
    // The reference reading: surrounding blanks are dropped, as the driver puts one before
    // positive values, and a result counts only if it is finite, so "nan" and "inf" are no numbers
    // here.
    const auto qtReads = [](const QString &text, double *value) {
        bool ok = false;
        *value = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(*value);
    };
    QStringList texts{" 5.00000000000000e-001", "1.66666666666667e-001", "-4.50000000000000e+001", "1.25",
                      "+2.5",  "-0.00000000000000e+000", "  7  ", ".5", "5.", "1e308", "1e999", "-1e999",
                      "4.9e-324", "1e-400", "2.2250738585072014e-308", "0.1", "123456789012345678901234567890",
                      "1e+000", "1E5", "abc", "1,5", "1e", "+-5", "++5", "-", "+", "", " ", "nan", "-inf",
                      "infinity", "0x10", "1_0", "\u0661", "5 6", QString(70, QLatin1Char('1'))};
    // Values as the driver writes them, three exponent digits.
    for (int i = 0; i < 2000; ++i) {
        // Spreads values over binary exponents from -100 to 99 with alternating sign. The product
        // stays below 16 million, so it fits an int, and the decimal exponent keeps two digits,
        // which the next step relies on.
        const double value = (i % 2 ? -1 : 1) * std::ldexp(double(i * 7919 % 10007) / 10007.0, i % 200 - 100);
        QString text = QString::asprintf("%.14e", value);
        // Puts a zero before the last two characters, turning "e-30" into "e-030".
        texts << text.insert(text.size() - 2, QLatin1Char('0'));
    }
    // Guards the line that inserts the zero: if the platform printed exponents of another width,
    // the texts would no longer look like the driver's.
    ASSERT_TRUE(texts.last().contains(QRegularExpression("e[+-]\\d{3}$"))) << texts.last().toStdString();
    for (const QString &text : texts) {
        double value = 0;
        const QString shown = plainFloatingText(text);
        // Covers blanks, "1e", "0x10" and values out of range: the text must come back untouched,
        // with its blanks.
        if (!qtReads(text, &value)) {
            EXPECT_EQ(shown, text);
            continue;
        }
        // Compares values, not digits, so any text that reads back exactly will do. As -0 equals
        // 0, the sign of a zero is not checked here.
        EXPECT_EQ(shown.toDouble(), value) << text.toStdString() << " shown as " << shown.toStdString();
    }
}

// Round values read as a DBA writes them, not in exponent form; the
// exponent is kept for digits that would run long.
TEST(FloatingText, RoundValuesShowInPlainDigits)
{
    // Pins both ends of the plain form: 0.000001 is written out and 1e-07 is not; 9999999999999990
    // with its 16 digits is written out and 1e+16 is not. Zeros at the end of the driver's
    // mantissa must be gone in either form.
    const struct {
        const char *driver;
        const char *shown;
    } cases[] = {{" 5.00000000000000e+005", "500000"},
                 {"4.50000000000000e+007", "45000000"},
                 {"1.23456789100000e+006", "1234567.891"},
                 {"-2.00000000000000e+003", "-2000"},
                 {" 5.00000000000000e-001", "0.5"},
                 {"6.25000000000000e-002", "0.0625"},
                 {"1.00000000000000e-006", "0.000001"},
                 {"0.00000000000000e+000", "0"},
                 {"9.99999999999999e+015", "9999999999999990"},
                 {"1.00000000000000e+016", "1e+16"},
                 {"1.50000000000000e+020", "1.5e+20"},
                 {"1.00000000000000e-007", "1e-07"},
                 {"123456789012345678901234567890", "1.2345678901234568e+29"}};
    for (const auto &c : cases)
        EXPECT_EQ(plainFloatingText(QString::fromLatin1(c.driver)), c.shown) << c.driver;
}

// Labels come from the source model, so there are none without it. Row numbers are the proxy's
// own, section plus one, and need no source.
TEST(ProxyHeader, WithoutSourceModelIsEmpty)
{
    SQLStatementResultsProxyModel proxy(nullptr);
    EXPECT_FALSE(proxy.headerData(0, Qt::Horizontal).isValid());
    EXPECT_EQ(proxy.headerData(4, Qt::Vertical).toString(), QStringLiteral("5"));
}

} // namespace
