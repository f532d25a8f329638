/*
 * Hands out uninitialised blocks from the process heap; freeing null does nothing.
 */
#include "platform/heap.h"

#include "platform/win32/windows_gate.h"

namespace os {

void* HeapBlockAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void HeapBlockFree(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace os
