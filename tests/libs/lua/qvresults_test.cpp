// Statement results, time intervals, errors and the factory functions.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "libs/lua/qvdiag.h"
#include "libs/lua/qvresults.h"
#include "libs/lua/recording_script.h"
#include "support/read_mark.h"

namespace {

int64_t micros(QvTimeInterval *t)
{
    return int64_t(t->seconds()) * 1000000 + t->microseconds();
}

// Counts its own destruction, to show who deletes errors.
struct CountedError : ImplQvError {
    explicit CountedError(int *deleted) : ImplQvError(QV_ERROR_ENGINE, u"m", u"", 0), deleted_(deleted) {}
    ~CountedError() override { ++*deleted_; }
    int *deleted_;
};

TEST(Results, NewResultsAreEmptyAndReservedOperationsAnswerTheirConstants)
{
    QvResults *r = createQvResults(QV_RESULTS_LUA_RUN);
    EXPECT_EQ(r->kind(), 5);
    EXPECT_EQ(r->status(), 0);
    EXPECT_EQ(r->rowCount(), 0);
    EXPECT_EQ(r->columnCount(), 0);
    EXPECT_EQ(r->outputLevel(), 3);
    EXPECT_EQ(r->returnCode(), 0);
    EXPECT_EQ(r->rowsAffected(), 0);
    EXPECT_FALSE(r->rowLimitHit());
    EXPECT_TRUE(r->errors().empty());
    for (QvTimeInterval *t : {r->executeTime(), r->firstRowTime(), r->allRowsTime(), r->elapsed()})
        EXPECT_EQ(micros(t), 0);
    EXPECT_EQ(r->reservedPointer(), 0);
    EXPECT_EQ(r->reservedZeroC(), 0);
    EXPECT_EQ(r->reservedOne(), 1);
    EXPECT_EQ(r->reservedTextB(), u"");
    EXPECT_TRUE(r->reservedListB().empty());
    EXPECT_TRUE(r->reservedListC().empty());
    deleteQvResults(r);
    deleteQvResults(nullptr);
    deleteQvSession(nullptr);

    RecordingScript script;
    QvScript &engine = script;
    EXPECT_TRUE(engine.reservedTrueA(0, 0));
    EXPECT_TRUE(engine.reservedTrueB(1, 2));
    EXPECT_TRUE(engine.reservedList().empty());
    EXPECT_EQ(engine.reservedZero(3, 4), 0);
}

TEST(Results, CellsAndColumnDescriptionsOutsideTheDataAreEmpty)
{
    ImplQvResults r(QV_RESULTS_STATEMENT);
    r.setColumnCount(2);
    r.setColumnInfo(1, {{QV_COLUMN_LABEL, u"A"}, {QV_COLUMN_TYPE_NAME, u"INTEGER"}});
    r.setColumnInfo(2, {{QV_COLUMN_LABEL, u"B"}});
    r.setColumnInfo(2, {{QV_COLUMN_LABEL, u"B2"}});
    r.addRow({u"1", u"x"});
    r.addRow({u"2", u"(null)"});
    EXPECT_EQ(r.rowCount(), 2);
    struct Cell {
        int64_t row;
        int column;
        std::u16string value;
    } cells[] = {{0, 0, u"1"}, {1, 1, u"(null)"}, {2, 0, u""}, {0, 2, u""}, {-1, 0, u""}, {0, -1, u""},
                 {int64_t(1) << 32, 0, u""}};
    for (const Cell &c : cells)
        EXPECT_EQ(r.value(c.row, c.column), c.value) << c.row << "," << c.column;
    EXPECT_EQ(r.columnInfo(0, QV_COLUMN_LABEL), u"A");
    EXPECT_EQ(r.columnInfo(0, QV_COLUMN_TYPE_NAME), u"INTEGER");
    EXPECT_EQ(r.columnInfo(1, QV_COLUMN_LABEL), u"B2");
    EXPECT_EQ(r.columnInfo(0, 5), u"");
    EXPECT_EQ(r.columnInfo(2, 0), u"");
}

TEST(Results, RowsOfUnevenWidthKeepTheirCellsAcrossManyRows)
{
    // Rows of 0 to 3 cells, empty and long texts among them, over several
    // thousand rows: every cell reads back as stored, and a column beyond a
    // row's own cells is empty.
    const auto cellText = [](int row, int column) {
        if ((row + column) % 7 == 0)
            return std::u16string();
        return std::u16string(size_t((row * 3 + column) % 90), char16_t(u'a' + (row + column) % 26)) +
               std::u16string(u"\u00e9") + std::u16string(1, char16_t(u'0' + column));
    };
    const int rows = 3000;
    ImplQvResults r(QV_RESULTS_ROWS);
    std::vector<std::u16string> row;
    for (int i = 0; i < rows; ++i) {
        row.clear();
        for (int c = 0; c < i % 4; ++c)
            row.push_back(cellText(i, c));
        r.addRow(row);
    }
    ASSERT_EQ(r.rowCount(), rows);
    for (int i = 0; i < rows; ++i) {
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(r.value(i, c), c < i % 4 ? cellText(i, c) : std::u16string()) << i << "," << c;
    }
}

// The session's fetch stores rows while the window reads the stored ones:
// rows of very different lengths make it grow its buffers now and then, and
// every row read meanwhile must come back as written. The fetch waits for
// the reader every thousand rows, so that they meet however the two threads
// are scheduled.
TEST(Results, StoredRowsReadBackWhileTheFetchGrowsItsBuffers)
{
    const auto cellOf = [](int64_t i) {
        return std::u16string(size_t(i % 700 == 0 ? 3000 + i % 5000 : i % 37), char16_t(u'a' + i % 26)) +
               u"\u00e9" + std::u16string(1, char16_t(u'0' + i % 10));
    };
    const int64_t rows = 30000;
    ImplQvResults r(QV_RESULTS_ROWS);
    qvtest::ReadMark read(1000);
    std::thread fetch([&] {
        std::vector<std::u16string> row(3);
        for (int64_t i = 0; i < rows; ++i) {
            row[0] = cellOf(i);
            row[1] = u"b";
            row[2].clear();
            r.addRow(row);
            read.stored(i + 1);
        }
    });
    int64_t checked = 0;
    [&] {
        for (int64_t stored = 0; stored < rows; stored = r.rowCount()) {
            for (int64_t back = 1; back <= 64 && back <= stored; ++back) {
                const int64_t i = stored - back;
                ASSERT_EQ(r.value(i, 0), cellOf(i)) << "row " << i;
                ASSERT_EQ(r.value(i, 1), u"b") << "row " << i;
                ++checked;
            }
            read.reached(stored);
        }
    }();
    read.release();
    fetch.join();
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(checked, 0);
    for (int64_t i = 0; i < rows; ++i)
        ASSERT_EQ(r.value(i, 0), cellOf(i)) << "row " << i;
}

TEST(Results, ErrorsFailTheResultsAndBelongToThem)
{
    int deleted = 0;
    {
        ImplQvResults r(QV_RESULTS_STATEMENT);
        r.setStatus(QV_STATUS_COMPLETE);
        r.addError(new CountedError(&deleted));
        EXPECT_EQ(r.status(), QV_STATUS_FAILED);
        // Replacing the list deletes what it held.
        r.clearErrors();
        EXPECT_EQ(deleted, 1);
        EXPECT_TRUE(r.errors().empty());
        r.addError(new CountedError(&deleted));
        r.addError(new CountedError(&deleted));
        EXPECT_EQ(r.errors().size(), 2u);
    }
    EXPECT_EQ(deleted, 3);
}

TEST(Results, TimeDifferencesBorrowFromTheSeconds)
{
    struct Case {
        QvTimeRecord start, end;
        int seconds, microseconds;
    } cases[] = {
        {{10, 900000}, {12, 100000}, 1, 200000},
        {{10, 100000}, {12, 900000}, 2, 800000},
        {{5, 0}, {5, 0}, 0, 0},
        // Times beyond 2038 keep their seconds.
        {{int64_t(1) << 33, 999999}, {(int64_t(1) << 33) + 1, 0}, 0, 1},
    };
    for (const Case &c : cases) {
        ImplQvTimeInterval t;
        t.setDifference(c.start, c.end);
        EXPECT_EQ(t.seconds(), c.seconds);
        EXPECT_EQ(t.microseconds(), c.microseconds);
    }
}

TEST(Results, ElapsedFollowsTheClockUntilTheLastRow)
{
    ImplQvResults r(QV_RESULTS_STATEMENT);
    // Not started: elapsed stays as it is.
    EXPECT_EQ(micros(r.elapsed()), 0);

    // A statement that began two seconds ago and has no all-rows time is
    // measured up to each call: no less than two seconds, no more than two
    // and the time the call took, however long the machine made it.
    QvTimeRecord now = QvTimeRecord::now();
    r.startTime() = {now.seconds - 2, now.microseconds};
    int64_t first = micros(r.elapsed());
    ImplQvTimeInterval call;
    call.setDifference(now, QvTimeRecord::now());
    EXPECT_GE(first, 2000000);
    EXPECT_LE(first, 2000000 + micros(&call));
    r.startTime().seconds -= 1;
    EXPECT_GE(micros(r.elapsed()), first + 1000000);

    r.allRowsInterval().set(4, 5);
    EXPECT_EQ(r.elapsed()->seconds(), 4);
    EXPECT_EQ(r.elapsed()->microseconds(), 5);
}

} // namespace
