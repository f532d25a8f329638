#pragma once

#include <cstddef>

// Blocks from the process heap (HeapAlloc on GetProcessHeap on Windows,
// malloc on Linux). Contents are not zeroed.
namespace os {

// A block of size bytes, or null when the heap has no room.
void* HeapBlockAlloc(size_t size);

// Gives a block from HeapBlockAlloc back; null is ignored.
void HeapBlockFree(void* block);

}  // namespace os
