#pragma once

#include <cstddef>
#include <cstdint>

// A hash table made of a chain of fixed-capacity pools (0, 1, 4, 16, ...
// slots). Stored entries never move; a full table grows by a new pool.

// Nodes link to nodes of their own pool by index into its node array, which
// takes half the room of a pointer; this marks the end of a chain or list.
constexpr uint32_t TABLE_NO_NODE = UINT32_MAX;

// One stored key and value; while free, chainNext links the free list. A
// bucket's chain is singly linked: it holds about one node, so taking a node
// out of it walks no further than a look-up does.
struct TableNode {
  uint32_t hash;
  uint32_t keyLength;
  const void* key;     // the caller's bytes, or the node's key slot
  void* value;         // the caller's pointer, or the node's value slot
  uint32_t valueLength;
  uint32_t chainNext;
  uint32_t older;      // stored in this pool before it: next in iteration
  uint32_t newer;
};

// One heap block: this header, then nodes, buckets, value slots, key slots.
struct EntryPool {
  uint32_t slotCount;      // nodes, and buckets
  uint32_t valueSize;      // 0: nodes keep the caller's value pointer
  uint32_t keySize;        // 0: nodes keep the caller's key pointer
  // The free list: the nodes given back, most recent first, chained through
  // chainNext; after them the nodes never used yet, in array order from
  // index slotCount - unused. Nodes are thus touched only once they are used.
  uint32_t freeList;
  uint32_t unused;
  uint32_t newest;         // head of this pool's order list
  uint32_t* buckets;       // each the index of its chain's first node
  TableNode* nodes;
  unsigned char* valueSlots;
  unsigned char* keySlots;
  EntryPool* next;
};

// Iteration state: the current pool and the next node to return.
struct TableIter {
  EntryPool* pool;
  TableNode* next;
};

// A new pool with every node free, or null when the heap has no room.
EntryPool* TableCreatePool(uint32_t slotCount, uint32_t valueSize, uint32_t keySize);

// Frees every pool of the chain; stored keys and values are not touched.
void TableFree(EntryPool* first);

// The 32-bit hash of length key bytes (each byte taken as signed).
uint32_t TableHash(const void* key, uint32_t length);

// Stores key and value (a key length of 0 means a NUL-terminated key, NUL
// counted); the new node, or null when no pool can be had or a key or value
// does not fit its slot. An equal key is stored a second time.
TableNode* TableInsert(EntryPool* first, const void* key, uint32_t keyLength,
                       void* value, uint32_t valueLength);

// The first node with an equal key (same length rule), or null.
TableNode* TableFind(EntryPool* first, const void* key, uint32_t keyLength);

// Takes node out of the table and gives back its pool when that becomes empty,
// unless it is the first; a node that no pool holds is ignored.
void TableRemove(EntryPool* first, TableNode* node);

// Starts an iteration; the table must not change until it ends.
void TableIterBegin(TableIter* iter, EntryPool* first);

// The next node (pools first to last, each newest to oldest), or null.
TableNode* TableIterNext(TableIter* iter);
