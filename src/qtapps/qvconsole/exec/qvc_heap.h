// How the console's process keeps its large blocks.
#pragma once

// Called once at start, before the first window: large blocks are taken
// from the heap rather than mapped one by one.
void keepLargeBlocksInHeap();

// Held while a view takes many new rows. A view keeps some lists with one
// entry per row (its header's sections, a proxy's mappings), each in one
// block that doubles as rows come. From the heap, a doubling copies the
// block into untouched pages; at half a million rows that copy and its page
// faults held the window some 20 ms. While this lives, a block of a
// megabyte or more becomes a mapping of its own, and a mapping grows in
// place by remapping, without a copy. The rule is the process's: a large
// block another thread takes meanwhile is mapped too, which costs it no
// more than a fresh mapping. Without keepLargeBlocksInHeap it does nothing.
class RowListsGrowInPlace
{
public:
    RowListsGrowInPlace();
    ~RowListsGrowInPlace();
    RowListsGrowInPlace(const RowListsGrowInPlace &) = delete;
    RowListsGrowInPlace &operator=(const RowListsGrowInPlace &) = delete;
};
