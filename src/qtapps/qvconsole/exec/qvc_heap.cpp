#include "qtapps/qvconsole/exec/qvc_heap.h"

#include <malloc.h>

namespace {

// Set once by keepLargeBlocksInHeap; zero leaves glibc's own policy alone.
int heapBlockLimit = 0;

constexpr int mappedRowListSize = 1024 * 1024;

} // namespace

void keepLargeBlocksInHeap()
{
    // Left to glibc's adaptive threshold, whether a block of megabytes is
    // mapped or taken from the heap depends on what the process freed
    // before, and a large result's stalls with it: the slice that crossed
    // 524,288 rows stalled three to four times as long as its neighbours.
    // A fixed threshold makes it one rule: blocks up to 32 MB (a grid's
    // header at some four million rows) come from the heap and reuse its
    // pages, larger ones are mapped, and freed memory at the heap's top is
    // still given back. While a view takes rows, RowListsGrowInPlace maps
    // its row lists instead.
    heapBlockLimit = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, heapBlockLimit);
}

RowListsGrowInPlace::RowListsGrowInPlace()
{
    if (heapBlockLimit > 0)
        mallopt(M_MMAP_THRESHOLD, mappedRowListSize);
}

RowListsGrowInPlace::~RowListsGrowInPlace()
{
    if (heapBlockLimit > 0)
        mallopt(M_MMAP_THRESHOLD, heapBlockLimit);
}
