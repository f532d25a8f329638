/*
 * Stores keys and values in a chain of pools, each with its own buckets, free nodes and order
 * list, so node indexes mean something only within their pool. An insert takes a node from the
 * first pool with room, fills it and links it in; a look-up hashes the key once and tries that
 * hash in one pool after another. Removal returns the node to its pool and may free the pool.
 * Callers hold the first pool as the table, so it stays in place until TableFree.
 */
#include "hive/entry_table.h"

#include <cstddef>
#include <cstring>

#include "platform/heap.h"

namespace {

// With an alignment of 16, offset 20 becomes 35 / 16 * 16 = 32, while 32 stays 32.
size_t AlignUp(size_t offset) {
  const size_t align = alignof(std::max_align_t);
  return (offset + align - 1) / align * align;
}

// "abc" with length 0 counts as 4 bytes, so it does not equal the same text stored with length 3.
uint32_t KeyLength(const void* key, uint32_t length) {
  if (length != 0) return length;
  return static_cast<uint32_t>(strlen(static_cast<const char*>(key)) + 1);
}

// bits must lie between 1 and 31: a shift by 32 is undefined for a 32-bit value.
uint32_t RotateLeft(uint32_t h, int bits) { return (h << bits) | (h >> (32 - bits)); }

// The bucket of hash in pool: hash modulo the slot count, which for the
// power-of-two counts that tables grow by is a mask instead of a division.
uint32_t* BucketOf(EntryPool* pool, uint32_t hash) {
  // slotCount must not be 0, as there would be no bucket to point at. Hash 13 lands in bucket 1
  // both with 4 slots (13 & 3) and with 6 (13 % 6).
  uint32_t slots = pool->slotCount;
  return &pool->buckets[(slots & (slots - 1)) ? hash % slots : hash & (slots - 1)];
}

TableNode* NodeAt(EntryPool* pool, uint32_t index) {
  return index == TABLE_NO_NODE ? nullptr : &pool->nodes[index];
}

uint32_t IndexOf(const EntryPool* pool, const TableNode* node) {
  return static_cast<uint32_t>(node - pool->nodes);
}

// The pool to insert into: the first with a free node, else a new one, four
// times the last pool's size, appended to the chain.
EntryPool* PoolWithRoom(EntryPool* first) {
  EntryPool* last = nullptr;
  for (EntryPool* pool = first; pool; pool = pool->next) {
    if (pool->freeList != TABLE_NO_NODE || pool->unused) return pool;
    last = pool;
  }
  if (!last) return nullptr;
  // Keeps the multiplication by 4 from wrapping round to a small count.
  if (last->slotCount > UINT32_MAX / 4) return nullptr;
  uint32_t slots = last->slotCount ? last->slotCount * 4 : 1;
  EntryPool* pool = TableCreatePool(slots, last->valueSize, last->keySize);
  // Linked only once it exists, so a failed allocation leaves the chain as it was.
  if (pool) last->next = pool;
  return pool;
}

// Puts a new node at the head of its bucket's chain and of the pool's order.
void LinkNode(EntryPool* pool, TableNode* node) {
  // node->hash must be set already, since it selects the bucket.
  uint32_t index = IndexOf(pool, node);
  uint32_t* bucket = BucketOf(pool, node->hash);
  node->chainNext = *bucket;
  *bucket = index;
  node->older = pool->newest;
  node->newer = TABLE_NO_NODE;
  if (pool->newest != TABLE_NO_NODE) pool->nodes[pool->newest].newer = index;
  pool->newest = index;
}

// Takes the free list's first node off it; the pool has one.
TableNode* TakeFreeNode(EntryPool* pool) {
  // In a fresh pool of 4 slots unused is 4, so the first call gives index 0 and leaves 3, and the
  // next gives index 1.
  if (pool->freeList == TABLE_NO_NODE) return &pool->nodes[pool->slotCount - pool->unused--];
  TableNode* node = &pool->nodes[pool->freeList];
  pool->freeList = node->chainNext;
  return node;
}

// Compares addresses as integers because ordering pointers into different arrays is not defined.
// This is a range test: it does not tell a stored node from a free one.
bool PoolHolds(const EntryPool* pool, const TableNode* node) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(pool->nodes);
  uintptr_t at = reinterpret_cast<uintptr_t>(node);
  return pool->slotCount && at >= begin && at < begin + pool->slotCount * sizeof(TableNode);
}

void UnlinkFromBucket(EntryPool* pool, TableNode* node) {
  uint32_t index = IndexOf(pool, node);
  // link points at whichever field holds the index, bucket head or chainNext, so the head needs no
  // case of its own. The walk has no end test: node must be in this chain.
  uint32_t* link = BucketOf(pool, node->hash);
  while (*link != index) link = &pool->nodes[*link].chainNext;
  *link = node->chainNext;
}

void UnlinkFromOrder(EntryPool* pool, TableNode* node) {
  if (node->newer != TABLE_NO_NODE) {
    pool->nodes[node->newer].older = node->older;
  } else {
    pool->newest = node->older;
  }
  if (node->older != TABLE_NO_NODE) pool->nodes[node->older].newer = node->newer;
}

}  // namespace

EntryPool* TableCreatePool(uint32_t slotCount, uint32_t valueSize, uint32_t keySize) {
  // One allocation holds everything, so one free releases it. With 64-byte headers, 40-byte nodes,
  // 4 slots, 8-byte values and 10-byte keys, nodes start at 64, buckets at 224, values at 240 and
  // keys at 272, for 312 bytes in all.
  size_t nodesAt = AlignUp(sizeof(EntryPool));
  size_t bucketsAt = nodesAt + size_t{slotCount} * sizeof(TableNode);
  size_t valuesAt = AlignUp(bucketsAt + size_t{slotCount} * sizeof(uint32_t));
  size_t keysAt = valuesAt + size_t{slotCount} * valueSize;
  size_t total = keysAt + size_t{slotCount} * keySize;
  unsigned char* block = static_cast<unsigned char*>(os::HeapBlockAlloc(total));
  if (!block) return nullptr;
  EntryPool* pool = reinterpret_cast<EntryPool*>(block);
  pool->slotCount = slotCount;
  pool->valueSize = valueSize;
  pool->keySize = keySize;
  pool->nodes = reinterpret_cast<TableNode*>(block + nodesAt);
  pool->buckets = reinterpret_cast<uint32_t*>(block + bucketsAt);
  pool->valueSlots = block + valuesAt;
  pool->keySlots = block + keysAt;
  for (uint32_t i = 0; i < slotCount; ++i) pool->buckets[i] = TABLE_NO_NODE;
  pool->freeList = TABLE_NO_NODE;
  pool->unused = slotCount;
  pool->newest = TABLE_NO_NODE;
  pool->next = nullptr;
  return pool;
}

void TableFree(EntryPool* first) {
  while (first) {
    EntryPool* next = first->next;
    os::HeapBlockFree(first);
    first = next;
  }
}

uint32_t TableHash(const void* key, uint32_t length) {
  const signed char* bytes = static_cast<const signed char*>(key);
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // Sign extension makes byte 0x80 enter as 0xFFFFFF80, so high bytes flip the upper bits too.
    h = RotateLeft(h, 5) ^ static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
  }
  // Rotating by 27 undoes the last rotation by 5: "a" with its NUL goes from 97 to 3104 and back
  // to 97.
  return RotateLeft(h, 27);
}

TableNode* TableInsert(EntryPool* first, const void* key, uint32_t keyLength,
                       void* value, uint32_t valueLength) {
  keyLength = KeyLength(key, keyLength);
  uint32_t hash = TableHash(key, keyLength);
  // Every pool of a chain has the first one's slot sizes; refusing a key or
  // value that does not fit before a pool is chosen keeps a refusal from
  // adding an empty pool.
  if (!first || (first->keySize && keyLength > first->keySize) ||
      (first->valueSize && valueLength > first->valueSize))
    return nullptr;
  EntryPool* pool = PoolWithRoom(first);
  if (!pool) return nullptr;
  TableNode* node = TakeFreeNode(pool);
  // The same index picks the node, its key slot and its value slot.
  size_t index = static_cast<size_t>(node - pool->nodes);
  // With a keySize of 0 this pointer stays, so the caller's key bytes must outlive the node and
  // keep their content.
  node->key = key;
  if (pool->keySize) {
    node->key = memcpy(pool->keySlots + index * pool->keySize, key, keyLength);
  }
  node->value = value;
  if (pool->valueSize) {
    node->value = memcpy(pool->valueSlots + index * pool->valueSize, value, valueLength);
  }
  node->keyLength = keyLength;
  node->valueLength = valueLength;
  node->hash = hash;
  LinkNode(pool, node);
  return node;
}

TableNode* TableFind(EntryPool* first, const void* key, uint32_t keyLength) {
  keyLength = KeyLength(key, keyLength);
  uint32_t hash = TableHash(key, keyLength);
  for (EntryPool* pool = first; pool; pool = pool->next) {
    // A pool without slots has no bucket to read.
    if (pool->slotCount == 0) continue;
    // Chains start with the newest node, so among equal keys in one pool the latest wins, but an
    // equal key in an earlier pool is found before it.
    for (TableNode* node = NodeAt(pool, *BucketOf(pool, hash)); node;
         node = NodeAt(pool, node->chainNext)) {
      if (node->hash == hash && node->keyLength == keyLength &&
          memcmp(node->key, key, keyLength) == 0)
        return node;
    }
  }
  return nullptr;
}

void TableRemove(EntryPool* first, TableNode* node) {
  EntryPool* before = nullptr;
  EntryPool* pool = first;
  while (pool && !PoolHolds(pool, node)) {
    before = pool;
    pool = pool->next;
  }
  if (!pool) return;
  // Must come before chainNext is reused for the free list, or the rest of the bucket's chain
  // would be lost.
  UnlinkFromBucket(pool, node);
  node->chainNext = pool->freeList;
  pool->freeList = IndexOf(pool, node);
  UnlinkFromOrder(pool, node);
  // An empty order list means that the pool stores nothing. Freeing it makes node itself invalid,
  // so callers must not touch node after a removal.
  if (pool->newest == TABLE_NO_NODE && before) {
    before->next = pool->next;
    os::HeapBlockFree(pool);
  }
}

void TableIterBegin(TableIter* iter, EntryPool* first) {
  iter->pool = first;
  iter->next = first ? NodeAt(first, first->newest) : nullptr;
}

TableNode* TableIterNext(TableIter* iter) {
  // Passes over empty pools, such as a first pool with no slots. If A fills a one-slot pool and B
  // then C go to the next, the order is A, C, B.
  while (!iter->next) {
    if (!iter->pool || !iter->pool->next) return nullptr;
    iter->pool = iter->pool->next;
    iter->next = NodeAt(iter->pool, iter->pool->newest);
  }
  TableNode* node = iter->next;
  iter->next = NodeAt(iter->pool, node->older);
  return node;
}
