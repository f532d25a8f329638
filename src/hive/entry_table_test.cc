/*
 * Checks the hash table that stores hive entries, a chain of pools that grows by a larger pool at
 * its end when no free node is left. Most tests insert one-byte keys through a small wrapper and
 * read back pool sizes and iteration order, which together show which pool an entry went to.
 * Iteration runs from the front of the chain, newest entry first within a pool. Tables with fixed
 * slots, which copy keys and values, are tested on the pool functions directly.
 */
#include "hive/entry_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A table keyed by one-letter names, keys and values kept by reference.
class Table {
 public:
  // Zero sizes make the table keep the caller's pointers, so a key given to Add must outlive its
  // node.
  Table() : first_(TableCreatePool(0, 0, 0)) {}
  ~Table() { TableFree(first_); }

  TableNode* Add(const char* key) { return TableInsert(first_, key, 1, nullptr, 0); }
  // Must return void, as ASSERT_NE leaves only this function: after a missing key the calling test
  // goes on, but TableRemove gets no null node.
  void Remove(const char* key) {
    TableNode* node = TableFind(first_, key, 1);
    ASSERT_NE(node, nullptr) << key;
    TableRemove(first_, node);
  }
  // The keys in iteration order.
  std::string Order() {
    std::string keys;
    TableIter iter;
    TableIterBegin(&iter, first_);
    while (TableNode* node = TableIterNext(&iter))
      keys.append(static_cast<const char*>(node->key), node->keyLength);
    return keys;
  }
  std::vector<uint32_t> PoolSizes() const {
    std::vector<uint32_t> sizes;
    for (EntryPool* pool = first_; pool; pool = pool->next) sizes.push_back(pool->slotCount);
    return sizes;
  }
  EntryPool* first() { return first_; }

 private:
  EntryPool* first_;
};

using Sizes = std::vector<uint32_t>;

TEST(TableHash, MatchesKnownValues) {
  EXPECT_EQ(TableHash("abc", 3), 0x18000C41u);
  EXPECT_EQ(TableHash("", 1), 0u);
  // A byte of 0x80 or above counts as a negative number.
  EXPECT_EQ(TableHash("\xE9", 1), 0x4FFFFFFFu);
}

TEST(EntryTable, NewTableHasOnlyAnEmptyPool) {
  Table table;
  EXPECT_EQ(table.PoolSizes(), Sizes({0}));
  EXPECT_EQ(TableFind(table.first(), "a", 1), nullptr);
  EXPECT_EQ(table.Order(), "");
}

TEST(EntryTable, IterationFollowsPoolsNewestFirst) {
  Table table;
  for (const char* key : {"a", "b", "c", "d", "e", "f"}) ASSERT_NE(table.Add(key), nullptr);
  // The key a fills the 1-slot pool, b to e the 4-slot one, and f opens the 16-slot one; hence a,
  // then edcb, then f.
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 1, 4, 16}));
  EXPECT_EQ(table.Order(), "aedcbf");

  table.Remove("c");
  table.Add("g");  // reuses the slot c left in the 4-slot pool
  EXPECT_EQ(table.Order(), "agedbf");

  table.Remove("a");  // the 1-slot pool empties and is given back
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 4, 16}));
  EXPECT_EQ(table.Order(), "gedbf");
  // The 4-slot pool is full with g, e, d and b, so h joins f in the 16-slot pool.
  table.Add("h");
  EXPECT_EQ(table.Order(), "gedbhf");
}

TEST(EntryTable, EmptiedPoolsAreGivenBackButNotTheFirst) {
  Table table;
  for (const char* key : {"a", "b", "c", "d", "e", "f"}) table.Add(key);
  for (const char* key : {"b", "c", "d", "e"}) table.Remove(key);
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 1, 16}));
  EXPECT_EQ(table.Order(), "af");
  table.Add("x");
  EXPECT_EQ(table.Order(), "axf");
  for (const char* key : {"a", "x", "f"}) table.Remove(key);
  EXPECT_EQ(table.PoolSizes(), Sizes({0}));
  EXPECT_EQ(table.Order(), "");
}

TEST(EntryTable, FreedNodesAreReusedLastFreedFirst) {
  Table table;
  table.Add("a");
  TableNode* b = table.Add("b");
  table.Add("c");
  TableNode* d = table.Add("d");  // the 4-slot pool's last free node stays unused
  table.Remove("d");
  table.Remove("b");
  EXPECT_EQ(table.Add("x"), b);
  EXPECT_EQ(table.Add("y"), d);
  TableNode* z = table.Add("z");  // then the node never used
  EXPECT_EQ(z, d + 1);
  EXPECT_EQ(table.Order(), "azyxc");
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 1, 4}));
}

TEST(EntryTable, NewPoolIsFourTimesTheLastOne) {
  Table table;
  for (const char* key : {"a", "b", "c", "d", "e", "f"}) table.Add(key);
  table.Remove("f");
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 1, 4}));
  // The 16-slot pool went with f, so the new size comes from the pool now last, 4 * 4 = 16, not
  // from the largest ever made.
  table.Add("g");
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 1, 4, 16}));
}

TEST(EntryTable, PoolsAreMadeAtTheFirstInsertionThatFindsNoRoom) {
  // The table keeps pointers, so each key needs a byte of its own that outlasts the table.
  static char keys[86];
  Table table;
  std::vector<size_t> madeAt;
  size_t pools = table.PoolSizes().size();
  for (int i = 0; i < 86; ++i) {
    keys[i] = static_cast<char>(i + 1);
    ASSERT_NE(table.Add(&keys[i]), nullptr);
    if (table.PoolSizes().size() != pools) madeAt.push_back(i + 1);
    pools = table.PoolSizes().size();
  }
  // Pools of 1, 4, 16 and 64 slots hold 85 entries, so the 86th needs the fifth pool.
  EXPECT_EQ(madeAt, std::vector<size_t>({1, 2, 6, 22, 86}));
  EXPECT_EQ(table.PoolSizes(), Sizes({0, 1, 4, 16, 64, 256}));
  // 1st; 5th down to 2nd; 21st to 6th; 85th to 22nd; 86th.
  std::string expected(1, 1);
  // The division gives the last insertion of the pool before: 21 / 4 = 5, so the 16-slot pool
  // yields 21 down to 6.
  for (int from : {5, 21, 85})
    for (int i = from; i > from / 4; --i) expected += static_cast<char>(i);
  expected += static_cast<char>(86);
  EXPECT_EQ(table.Order(), expected);
}

TEST(EntryTable, EqualKeysAreStoredTwiceAndTheFirstFoundWins) {
  Table table;
  TableNode* early = table.Add("k");   // 1-slot pool
  TableNode* later = table.Add("k");   // 4-slot pool
  EXPECT_NE(early, later);
  // Pools are searched in chain order, so the older entry wins here; within one pool the newer one
  // does, as below.
  EXPECT_EQ(TableFind(table.first(), "k", 1), early);

  Table same;
  same.Add("a");
  same.Add("k");
  TableNode* newer = same.Add("k");  // both in the 4-slot pool
  EXPECT_EQ(TableFind(same.first(), "k", 1), newer);
}

TEST(EntryTable, ZeroLengthKeyIsNulTerminatedAndEmptyKeyLandsInBucketZero) {
  Table table;
  for (const char* key : {"a", "b", "c", "d", "e", "f"}) table.Add(key);
  TableNode* node = TableInsert(table.first(), "", 0, nullptr, 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->keyLength, 1u);
  EXPECT_EQ(node->hash, 0u);
  // After a to f only the 16-slot pool, third behind the first, has room, so the new node must be
  // there.
  EntryPool* sixteen = table.first()->next->next->next;
  EXPECT_EQ(&sixteen->nodes[sixteen->buckets[0]], node);
  EXPECT_EQ(TableFind(table.first(), "", 0), node);
  EXPECT_EQ(TableFind(table.first(), "abc", 0), nullptr);
}

TEST(EntryTable, FixedSlotsCopyAndRefuseWhatDoesNotFit) {
  EntryPool* first = TableCreatePool(0, sizeof(int), 4);
  int number = 41;
  TableNode* node = TableInsert(first, "key", 3, &number, sizeof number);
  ASSERT_NE(node, nullptr);
  // Changed after the insertion, so that a stored pointer would read 0 and not 41.
  number = 0;
  EXPECT_EQ(*static_cast<int*>(node->value), 41);
  EXPECT_NE(node->key, static_cast<const void*>("key"));
  EXPECT_EQ(TableFind(first, "key", 3), node);

  EXPECT_EQ(TableInsert(first, "longer", 6, &number, sizeof number), nullptr);
  int64_t wide = 1;
  EXPECT_EQ(TableInsert(first, "w", 1, &wide, sizeof wide), nullptr);
  // Only the pool made for "key" may follow the first.
  EXPECT_EQ(first->next->next, nullptr) << "a refused insertion made a pool";
  EXPECT_EQ(TableFind(first, "longer", 6), nullptr);
  TableFree(first);
}

TEST(EntryTable, RemoveIgnoresAForeignNode) {
  Table table;
  table.Add("a");
  TableNode stranger = {};
  TableRemove(table.first(), &stranger);
  EXPECT_EQ(table.Order(), "a");
}

}  // namespace
