// A writer thread and a reader that must meet: the writer stores rows, the
// reader checks the stored ones, and a test that means "rows read back
// while others were being stored" must not pass or fail on which of the two
// the scheduler lets finish first. At each of its stops the writer waits
// until the reader has been through everything stored so far; between
// stops both run at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace qvtest {

class ReadMark
{
public:
    // The writer stops after every `every` rows it stores.
    explicit ReadMark(int64_t every) : every(every) {}

    // The writer: it has stored `rows` rows.
    void stored(int64_t rows)
    {
        if (rows % every != 0)
            return;
        for (int64_t seen = mark.load(); seen < rows; seen = mark.load())
            mark.wait(seen);
    }
    // The reader: it has checked every row before `rows`.
    void reached(int64_t rows)
    {
        mark.store(rows);
        mark.notify_all();
    }
    // The reader is done, whether all its checks held or not: no stop of
    // the writer waits any more.
    void release() { reached(std::numeric_limits<int64_t>::max()); }

private:
    const int64_t every;
    std::atomic<int64_t> mark{0};
};

} // namespace qvtest
