/*
 * Exercises named events from both sides within one process: a holder creates an event and waits
 * on it, an opener finds it by name and signals it. The tests pin down how long an event exists,
 * what counts as a signal, that long names stay distinct, and how the targets treat a second
 * holder.
 */
#include "platform/events.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/file_io.h"

namespace {

constexpr uint32_t kAllAccess = 0x1F0003;

// The process number and the test's name keep runs and tests side by side from meeting on one
// event: process 1234 gets quorvel-test-held-1234-ExistsExactlyWhileHeld.
std::string UniqueName(const std::string& what) {
  return "quorvel-test-" + what + "-" + std::to_string(support::CurrentProcessId()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(NamedEventTest, ExistsExactlyWhileHeld) {
  std::string name = UniqueName("held");
  os::NamedEvent opener;
  EXPECT_EQ(os::OpenNamedEvent(name.c_str(), kAllAccess, false, &opener),
            os::ERROR_EVENT_NOT_FOUND);
  EXPECT_FALSE(opener.IsOpen());
  {
    os::NamedEvent holder;
    ASSERT_EQ(os::CreateNamedEvent(name.c_str(), &holder), 0u);
    EXPECT_EQ(os::OpenNamedEvent(name.c_str(), kAllAccess, false, &opener), 0u);
    EXPECT_TRUE(opener.IsOpen());
    // On Windows an open handle keeps the event alive, so without this close the last look would
    // still find it.
    opener.Close();
  }
  EXPECT_EQ(os::OpenNamedEvent(name.c_str(), kAllAccess, false, &opener),
            os::ERROR_EVENT_NOT_FOUND);
}

TEST(NamedEventTest, HolderSeesSignalsButNotLooks) {
  std::string name = UniqueName("signal");
  os::NamedEvent holder, opener;
  ASSERT_EQ(os::CreateNamedEvent(name.c_str(), &holder), 0u);
  // Starts as true so that the false below can only come from the wait itself.
  bool signalled = true;
  EXPECT_EQ(os::WaitNamedEvent(holder, 50, &signalled), 0u);
  EXPECT_FALSE(signalled);

  // Opening and closing is how others look for the product: not a stop request.
  ASSERT_EQ(os::OpenNamedEvent(name.c_str(), kAllAccess, false, &opener), 0u);
  opener.Close();
  EXPECT_EQ(os::WaitNamedEvent(holder, 50, &signalled), 0u);
  EXPECT_FALSE(signalled);

  ASSERT_EQ(os::OpenNamedEvent(name.c_str(), kAllAccess, false, &opener), 0u);
  EXPECT_EQ(os::SignalNamedEvent(opener), 0u);
  opener.Close();
  // Allows more time than the 50 ms waits above, since here a signal is expected and a slow
  // machine shouldn't fail the test.
  EXPECT_EQ(os::WaitNamedEvent(holder, 2000, &signalled), 0u);
  EXPECT_TRUE(signalled);
}

TEST(NamedEventTest, LongNamesStayApart) {
  // Longer than a socket address can hold on Linux; two names that differ
  // only in their last character must still be two events.
  std::string base = UniqueName("long") + std::string(200, 'x');
  os::NamedEvent first, opener;
  ASSERT_EQ(os::CreateNamedEvent((base + "1").c_str(), &first), 0u);
  EXPECT_EQ(os::OpenNamedEvent((base + "1").c_str(), kAllAccess, false, &opener), 0u);
  EXPECT_EQ(os::OpenNamedEvent((base + "2").c_str(), kAllAccess, false, &opener),
            os::ERROR_EVENT_NOT_FOUND);
}

TEST(NamedEventTest, SecondHolderSharesOnWindowsAndIsRefusedOnLinux) {
  std::string name = UniqueName("twice");
  os::NamedEvent first, second;
  ASSERT_EQ(os::CreateNamedEvent(name.c_str(), &first), 0u);
  uint32_t error = os::CreateNamedEvent(name.c_str(), &second);
  // The path separator tells the target at run time, so both outcomes are compiled everywhere.
  if (os::PathSeparator() == '\\') {
    EXPECT_EQ(error, 0u);
  } else {
    EXPECT_EQ(error, os::ERROR_EVENT_HELD);
    EXPECT_FALSE(second.IsOpen());
  }
}

}  // namespace
