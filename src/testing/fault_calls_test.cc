/*
 * Drives the fault wrapper through real directory and stream calls in a temporary directory. Each
 * test fills a plan by kind, narrows it, and installs it for an inner scope. Inside that scope the
 * return codes show which call failed; what must outlast the wrapper is checked after it.
 */
#include "testing/fault_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_IO_DEVICE = 1117;

TEST(FaultCalls, TheNthCallFailsWithItsKindAndTheOthersProceed) {
  support::TempDir dir{"fault"};
  std::string a = dir.Path("a"), b = dir.Path("b");
  os::FaultPlan plan;
  EXPECT_FALSE(os::FaultKind("eperm", &plan));
  ASSERT_TRUE(os::FaultKind("enospc", &plan));
  // With no operation or path set, every call counts: a is call 1, the first try at b is call 2
  // and fails, the retry is call 3 and passes.
  plan.at = 2;
  {
    os::ScopedFaultCalls fault(plan);
    EXPECT_EQ(os::MakeDirectory(a.c_str()), 0u);
    // Cleared first, so that a stale ENOSPC can't satisfy the check below.
    errno = 0;
    EXPECT_EQ(os::MakeDirectory(b.c_str()), ERROR_DISK_FULL);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(os::MakeDirectory(b.c_str()), 0u);
    EXPECT_EQ(os::FaultCallCount(), 3u);
  }
  // The table in use before is back: nothing counts or fails any more.
  EXPECT_EQ(os::RemoveEmptyDirectory(a.c_str()), 0u);
  EXPECT_EQ(os::RemoveEmptyDirectory(b.c_str()), 0u);
}

// A plan for one operation on one path counts only those calls; a close it
// fails still closes the file, and the trace names every call.
TEST(FaultCalls, AFailedCloseStillClosesAndEveryCallIsTraced) {
  support::TempDir dir{"fault"};
  std::string kept = dir.Path("kept.bin"), other = dir.Path("other.bin");
  os::FaultPlan plan;
  ASSERT_TRUE(os::FaultKind("eio", &plan));
  // Both filters must match: opening and writing kept.bin miss on operation, closing other.bin
  // misses on path.
  plan.at = 1, plan.operation = "close", plan.path = kept, plan.tracePath = dir.Path("trace");
  {
    os::ScopedFaultCalls fault(plan);
    os::Stream* stream = nullptr;
    os::Stream* second = nullptr;
    ASSERT_EQ(os::StreamOpen(kept.c_str(), "wb", &stream), 0u);
    ASSERT_EQ(os::StreamWrite(stream, "bytes", 5), 0u);
    ASSERT_EQ(os::StreamOpen(other.c_str(), "wb", &second), 0u);
    EXPECT_EQ(os::StreamClose(second), 0u);
    EXPECT_EQ(os::StreamClose(stream), ERROR_IO_DEVICE);
  }
  EXPECT_EQ(support::ReadFile(kept), "bytes");
  // Trace numbers ignore the filters, so the failing close is 5 here although it is the first
  // match for at.
  EXPECT_EQ(support::ReadText(dir.Path("trace")), "1 open " + kept + "\n2 write " + kept +
                                                      "\n3 open " + other + "\n4 close " + other +
                                                      "\n5 close " + kept + "\n");
}

}  // namespace
