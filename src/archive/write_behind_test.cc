#include "archive/write_behind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "archive/worker_pool.h"
#include "journal/journal_gate.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

// Distinct bytes for each file, large enough that a write takes a moment.
std::string Content(int i) { return std::string(size_t(4096 + i), char('a' + i % 26)); }

void Hand(const std::string& target, const std::string& bytes) {
  WriteBehindHand(target, bytes, false, os::FileStatus{}, "source.bak");
}

TEST(WriteBehind, EveryWriteIsWholeOnceAwaitedHoweverItsPathIsSpelled) {
  support::TempDir tmp("behind");
  std::vector<std::string> targets;
  {
    WriteBehindScope scope(true, WRITERS_POOL);
    for (int i = 0; i < 300; ++i) {
      targets.push_back(tmp.Path("f" + std::to_string(i)));
      Hand(targets.back(), Content(i));
    }
    // Another spelling of the last path names the same pending write.
    WriteBehindAwait({tmp.path() + "/./f299"});
    EXPECT_EQ(support::ReadFile(targets[299]), Content(299));
    WriteBehindAwaitAll();
    for (int i = 0; i < 300; ++i) EXPECT_EQ(support::ReadFile(targets[size_t(i)]), Content(i)) << i;
    WriteBehindFailure failure;
    EXPECT_FALSE(WriteBehindFailed(&failure));
  }
}

TEST(WriteBehind, OneWriterWritesEachFileAsItIsHanded) {
  support::TempDir tmp("behind");
  WriteBehindScope scope(true, WRITERS_ONE);
  for (int i = 0; i < 5; ++i) {
    Hand(tmp.Path("f" + std::to_string(i)), Content(i));
    EXPECT_EQ(support::ReadFile(tmp.Path("f" + std::to_string(i))), Content(i));
  }
}

// Both orders: the failure is found by the next check, whenever the write
// ends, and names the owner that handed it, not the one current now.
TEST(WriteBehind, AFailedWriteIsReportedWithTheOwnerThatHandedIt) {
  for (int writers : {WRITERS_POOL, WRITERS_ONE}) {
    support::TempDir tmp("behind");
    WriteBehindScope scope(true, writers);
    WriteBehindSetOwner(0);
    Hand(tmp.Path("fine"), "fine");
    WriteBehindSetOwner(1);
    Hand(tmp.Path("missing/dir/file"), "lost");
    WriteBehindSetOwner(2);
    Hand(tmp.Path("after"), "after");
    WriteBehindAwaitAll();
    WriteBehindFailure failure;
    ASSERT_TRUE(WriteBehindFailed(&failure)) << writers;
    EXPECT_EQ(failure.owner, 1);
    EXPECT_EQ(failure.target, tmp.Path("missing/dir/file"));
    EXPECT_EQ(failure.archive, "source.bak");
    EXPECT_NE(failure.error, 0);
    EXPECT_EQ(support::ReadFile(tmp.Path("after")), "after");
  }
}

// A closed gate never opens again, so the case runs in a child process.
[[noreturn]] void HandAfterTheGateCloses(const std::string& dir) {
  std::string target = dir + "/late";
  // A write that waited at the gate instead would hang the child.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::_Exit(4);
  }).detach();
  JournalCloseGate();
  // Another thread hands the write and waits for it: the closing thread
  // itself may still pass the gate, as its undo must.
  std::thread([&] {
    WriteBehindScope scope(true, WRITERS_POOL);
    Hand(target, "late");
  }).join();
  bool written = support::FileExists(target);
  os::RemoveTree(dir.c_str());
  std::_Exit(written ? 3 : 0);
}

TEST(WriteBehind, NothingIsWrittenOnceTheUndoHasClosedTheGate) {
  if (PoolWorkerCount() == 0) GTEST_SKIP() << "one core: each write is made as it is handed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  support::TempDir tmp("behind");
  EXPECT_EXIT(HandAfterTheGateCloses(tmp.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
