// The outcome of one statement or one Lua-based run.
#include "libs/lua/qvresults.h"

#include <algorithm>

#include <sys/time.h>

// Keeps the outcome of one run: status, counters, column descriptions, errors, timings and the
// fetched rows. One thread appends rows: addRow asks roomFor for a block with enough spare
// capacity, writes text and end offsets into it, then publishes the row by raising rowsStored_.
// value() checks that counter under lock_ and finds a cell by offset arithmetic, so whatever moves
// a buffer or changes the block list must hold the same lock. Errors belong to the results from
// addError until clearErrors or the destructor deletes them.
QvTimeRecord QvTimeRecord::now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    QvTimeRecord t;
    t.seconds = tv.tv_sec;
    t.microseconds = static_cast<int32_t>(tv.tv_usec);
    return t;
}

ImplQvTimeInterval::~ImplQvTimeInterval() = default;

void ImplQvTimeInterval::set(int seconds, int microseconds)
{
    seconds_ = seconds;
    microseconds_ = microseconds;
}

void ImplQvTimeInterval::setDifference(const QvTimeRecord &start, const QvTimeRecord &end)
{
    int64_t seconds = end.seconds - start.seconds;
    int microseconds = end.microseconds - start.microseconds;
    // Borrow a second so the microseconds stay from 0 to 999999: 10 s 900000 to 12 s 100000 first
    // gives 2 s and -800000, then 1 s and 200000.
    if (microseconds < 0) {
        microseconds += 1000000;
        seconds -= 1;
    }
    seconds_ = static_cast<int>(seconds);
    microseconds_ = microseconds;
}

ImplQvResults::ImplQvResults(int kind) : kind_(kind) {}

ImplQvResults::~ImplQvResults()
{
    clearErrors();
}

int64_t ImplQvResults::rowCount() const
{
    return rowsStored_.load(std::memory_order_acquire);
}

// The list is a copy, but the errors in it still belong to the results: the pointers dangle after
// clearErrors.
std::vector<QvError *> ImplQvResults::errors() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
}

int64_t ImplQvResults::errorsAdded() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return errorsAdded_;
}

std::u16string ImplQvResults::value(int64_t row, int column) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (row < 0 || row >= rowsStored_.load(std::memory_order_acquire) || column < 0)
        return std::u16string();
    // Row 2500 is local row 452 of block 2. Only ends are stored, so a row or cell starts where
    // the one before it ends, or at 0 when it is the first of its block.
    const RowBlock &block = *blocks_[static_cast<size_t>(row) / rowsPerBlock];
    const size_t local = static_cast<size_t>(row) % rowsPerBlock;
    const uint32_t firstCell = local ? block.rowEnds[local - 1] : 0;
    if (static_cast<uint32_t>(column) >= block.rowEnds[local] - firstCell)
        return std::u16string();
    const uint32_t cell = firstCell + static_cast<uint32_t>(column);
    const uint32_t start = cell ? block.cellEnds[cell - 1] : 0;
    return std::u16string(block.text.data() + start, block.cellEnds[cell] - start);
}

QvTimeInterval *ImplQvResults::elapsed()
{
    // No start time means nothing to measure. Afterwards each call measures up to now, until
    // allRowsTime_ is set and fixes the figure.
    if (startTime_.isZero())
        return &elapsed_;
    if (!allRowsTime_.isZero())
        elapsed_ = allRowsTime_;
    else
        elapsed_.setDifference(startTime_, QvTimeRecord::now());
    return &elapsed_;
}

std::u16string ImplQvResults::columnInfo(int column, int field) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Columns are counted from 0 here but stored by setColumnInfo under numbers from 1.
    auto c = columns_.find(column + 1);
    if (c == columns_.end())
        return std::u16string();
    auto f = c->second.find(field);
    return f == c->second.end() ? std::u16string() : f->second;
}

ImplQvResults::RowBlock &ImplQvResults::roomFor(size_t cells, size_t units)
{
    if (blocks_.empty() || blocks_.back()->rowEnds.size() == rowsPerBlock) {
        auto block = std::make_unique<RowBlock>();
        std::lock_guard<std::mutex> guard(lock_);
        if (!blocks_.empty()) {
            // A full block gives back what it reserved and did not use, and
            // tells the next one how much to reserve.
            RowBlock &full = *blocks_.back();
            // Shrinking may move the text, hence the lock. It is done only for more than an eighth
            // of slack: 9000 units in a capacity of 10000 stay, as 1000 is not above 1125.
            if (full.text.capacity() - full.text.size() > full.text.size() / 8)
                full.text.shrink_to_fit();
            if (full.cellEnds.capacity() - full.cellEnds.size() > full.cellEnds.size() / 8)
                full.cellEnds.shrink_to_fit();
            lastBlockText_ = full.text.size();
            lastBlockCells_ = full.cellEnds.size();
        }
        // After a block of 16000 units this reserves 17064, so similar rows seldom force a move.
        block->text.reserve(lastBlockText_ + lastBlockText_ / 16 + 64);
        block->cellEnds.reserve(lastBlockCells_ ? lastBlockCells_ : rowsPerBlock * cells);
        block->rowEnds.reserve(rowsPerBlock);
        blocks_.push_back(std::move(block));
    }
    RowBlock &block = *blocks_.back();
    // Growing a buffer moves the rows already in it: readers must not be
    // inside it meanwhile.
    const bool textFull = block.text.capacity() - block.text.size() < units;
    const bool cellsFull = block.cellEnds.capacity() - block.cellEnds.size() < cells;
    if (textFull || cellsFull) {
        std::lock_guard<std::mutex> guard(lock_);
        if (textFull)
            block.text.reserve(std::max(block.text.size() + units, block.text.capacity() * 3 / 2 + 64));
        if (cellsFull)
            block.cellEnds.reserve(std::max(block.cellEnds.size() + cells, block.cellEnds.capacity() * 3 / 2 + 16));
    }
    return block;
}

void ImplQvResults::addRow(const std::u16string *values, size_t count)
{
    size_t units = 0;
    for (size_t i = 0; i < count; ++i)
        units += values[i].size();
    // Only this thread writes rows: the room stays where roomFor left it.
    RowBlock &block = roomFor(count, units);
    for (size_t i = 0; i < count; ++i) {
        block.text.insert(block.text.end(), values[i].begin(), values[i].end());
        block.cellEnds.push_back(static_cast<uint32_t>(block.text.size()));
    }
    block.rowEnds.push_back(static_cast<uint32_t>(block.cellEnds.size()));
    // Raised last: the release store makes the cells and offsets above visible to a reader that
    // acquires the new count.
    rowsStored_.store(rowsStored_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ImplQvResults::setColumnInfo(int column, const std::map<int, std::u16string> &description)
{
    std::lock_guard<std::mutex> guard(lock_);
    columns_[column] = description;
}

void ImplQvResults::addError(QvError *error)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        errors_.push_back(error);
        ++errorsAdded_;
    }
    status_ = QV_STATUS_FAILED;
}

void ImplQvResults::clearErrors()
{
    std::vector<QvError *> old;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptied under the lock, deleted outside it, so readers do not wait for the deletions.
        // errorsAdded_ keeps its count.
        old.swap(errors_);
    }
    for (QvError *error : old)
        delete error;
}

QvResults *createQvResults(int kind)
{
    return new ImplQvResults(kind);
}

void deleteQvResults(QvResults *results)
{
    delete results;
}
