// The outcome of one statement or one Lua-based run, as the session and the
// command language fill it and the host reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/lua/qvhostapi.h"

// A wall-clock time of day: seconds since 1970 and microseconds.
struct QvTimeRecord {
    int64_t seconds = 0;
    int32_t microseconds = 0;

    static QvTimeRecord now();
    bool isZero() const { return seconds == 0 && microseconds == 0; }
};

class ImplQvTimeInterval : public QvTimeInterval {
public:
    ~ImplQvTimeInterval() override;
    int seconds() const override { return seconds_; }
    int microseconds() const override { return microseconds_; }

    void set(int seconds, int microseconds);
    // The interval from start to end.
    void setDifference(const QvTimeRecord &start, const QvTimeRecord &end);
    bool isZero() const { return seconds_ == 0 && microseconds_ == 0; }

private:
    int seconds_ = 0;
    int microseconds_ = 0;
};

// Column description fields.
enum QvColumnField {
    QV_COLUMN_LABEL = 0,
    QV_COLUMN_TYPE_NAME = 1,
    QV_COLUMN_DISPLAY_SIZE = 2,
    QV_COLUMN_SCALE = 3,
    QV_COLUMN_PRECISION = 4
};

// The host reads a statement's results (status, counters, rows, column
// descriptions, errors) on its own thread while the session's worker still
// fills them, so those reads and writes are serialised here.
class ImplQvResults : public QvResults {
public:
    explicit ImplQvResults(int kind);
    ~ImplQvResults() override;
    ImplQvResults(const ImplQvResults &) = delete;
    ImplQvResults &operator=(const ImplQvResults &) = delete;

    int kind() const override { return kind_; }
    int status() const override { return status_; }
    int returnCode() const override { return returnCode_; }
    int64_t rowsAffected() const override { return rowsAffected_; }
    int64_t rowCount() const override;
    bool rowLimitHit() const override { return rowLimitHit_; }
    std::u16string value(int64_t row, int column) const override;
    QvTimeInterval *elapsed() override;
    QvTimeInterval *executeTime() override { return &executeTime_; }
    QvTimeInterval *firstRowTime() override { return &firstRowTime_; }
    QvTimeInterval *allRowsTime() override { return &allRowsTime_; }
    int outputLevel() const override { return outputLevel_; }
    int columnCount() const override { return columnCount_; }
    std::u16string columnInfo(int column, int field) const override;
    std::vector<QvError *> errors() const override;

    void setKind(int kind) { kind_ = kind; }
    void setStatus(int status) { status_ = status; }
    void setReturnCode(int code) { returnCode_ = code; }
    void setRowsAffected(int64_t rows) { rowsAffected_ = rows; }
    void setColumnCount(int count) { columnCount_ = count; }
    void setOutputLevel(int level) { outputLevel_ = level; }
    // There is no way back to false.
    void setRowLimitHit() { rowLimitHit_ = true; }
    // Stores the row under the next row number; value i is column i + 1.
    void addRow(const std::vector<std::u16string> &row) { addRow(row.data(), row.size()); }
    // The same from count values; the caller keeps them (a fetch reuses
    // one row of buffers for every row).
    void addRow(const std::u16string *values, size_t count);
    // Column counted from 1; replaces an earlier description of it.
    void setColumnInfo(int column, const std::map<int, std::u16string> &description);
    // The results take the error over and are failed from now on.
    void addError(QvError *error);
    // Deletes every error held.
    void clearErrors();
    // How many errors were ever added, cleared ones included: the errors
    // of one statement are the ones added since the count before it.
    int64_t errorsAdded() const;
    QvTimeRecord &startTime() { return startTime_; }
    ImplQvTimeInterval &executeInterval() { return executeTime_; }
    ImplQvTimeInterval &firstRowInterval() { return firstRowTime_; }
    ImplQvTimeInterval &allRowsInterval() { return allRowsTime_; }

private:
    std::atomic<int64_t> rowsAffected_ = 0;
    std::atomic<int> status_ = QV_STATUS_NOT_STARTED;
    std::atomic<int> kind_;
    // Guards the column descriptions, the errors and the list of row
    // blocks; readers of rows hold it too.
    mutable std::mutex lock_;
    // Rows are kept as UTF-16 text with cell end offsets, in blocks of a
    // fixed number of rows: a few bytes per cell beyond the text, instead
    // of a vector per row and a string per cell (a million-row result set
    // held three times its text that way).
    struct RowBlock {
        std::vector<char16_t> text;
        std::vector<uint32_t> cellEnds; // end of each cell in text
        std::vector<uint32_t> rowEnds;  // end of each row in cellEnds
    };
    static constexpr size_t rowsPerBlock = 1024;
    // The block the next row of cells and units goes into, with room for
    // it. The fetch takes the lock only to add a block or to move a block
    // to a larger buffer, and otherwise writes past the stored rows
    // unlocked: a grid painting rows while a million arrive would wait for
    // the lock at every cell, and for a whole time slice whenever the
    // fetch lost its core holding it.
    RowBlock &roomFor(size_t cells, size_t units);
    std::vector<std::unique_ptr<RowBlock>> blocks_;
    // Rows whose cells are written; stored with release after the row.
    std::atomic<int64_t> rowsStored_ = 0;
    size_t lastBlockText_ = 0;
    size_t lastBlockCells_ = 0;
    std::map<int, std::map<int, std::u16string>> columns_;
    std::atomic<int> columnCount_ = 0;
    std::vector<QvError *> errors_;
    int64_t errorsAdded_ = 0;
    std::atomic<bool> rowLimitHit_ = false;
    QvTimeRecord startTime_;
    ImplQvTimeInterval elapsed_;
    ImplQvTimeInterval executeTime_;
    ImplQvTimeInterval firstRowTime_;
    ImplQvTimeInterval allRowsTime_;
    std::atomic<int> outputLevel_ = 3;
    std::atomic<int> returnCode_ = 0;
};
