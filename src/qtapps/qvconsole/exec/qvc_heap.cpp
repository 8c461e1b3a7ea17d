#include "qtapps/qvconsole/exec/qvc_heap.h"

#include <malloc.h>

void keepLargeBlocksInHeap()
{
    // A grid's row header keeps one entry per row in a single block, which
    // doubles as a large result's rows arrive slice by slice on the GUI
    // thread. Left to glibc's adaptive threshold, a block of megabytes is a
    // mapping of its own, and each doubling moves it to a new mapping while
    // the window waits: the slice that crossed 524,288 rows stalled three
    // to four times as long as its neighbours. In the heap the block grows
    // without a new mapping. Blocks past 32 MB (some four million rows) are
    // still mapped, and freed memory at the heap's top is still given back.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}
