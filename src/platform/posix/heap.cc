/*
 * Blocks come straight from malloc, so a failed allocation returns null.
 */
#include "platform/heap.h"

#include <cstdlib>

namespace os {

void* HeapBlockAlloc(size_t size) { return malloc(size); }

void HeapBlockFree(void* block) { free(block); }

}  // namespace os
