// The outcome of one statement or one Lua-based run.
#include "libs/lua/qvresults.h"

#include <sys/time.h>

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
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int64_t>(rows_.size());
}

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
    if (row < 0 || row >= static_cast<int64_t>(rows_.size()) || column < 0)
        return std::u16string();
    const std::vector<std::u16string> &values = rows_[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= values.size())
        return std::u16string();
    return values[static_cast<size_t>(column)];
}

QvTimeInterval *ImplQvResults::elapsed()
{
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
    auto c = columns_.find(column + 1);
    if (c == columns_.end())
        return std::u16string();
    auto f = c->second.find(field);
    return f == c->second.end() ? std::u16string() : f->second;
}

void ImplQvResults::addRow(std::vector<std::u16string> row)
{
    std::lock_guard<std::mutex> guard(lock_);
    rows_.push_back(std::move(row));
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
