// How the console's process keeps its large blocks.
#pragma once

// Called once at start, before the first window: large blocks are taken
// from the heap rather than mapped one by one.
void keepLargeBlocksInHeap();
