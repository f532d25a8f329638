#include "journal/journal_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "journal/deferred_deletion.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

// A closed gate never opens again, so each case runs in a child process of
// its own (a death test) and reports through its exit code.
enum Outcome { PASSED = 0, CLOSED_TOO_EARLY = 2, CHANGED_AFTER_CLOSE = 3, DEADLOCK = 4 };

// Ends the child; its temporary directory (made by the child's own run of
// the test) goes first, as no destructor runs.
[[noreturn]] void Exit(Outcome outcome, const std::string& dir) {
  os::RemoveTree(dir.c_str());
  std::_Exit(outcome);
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Ends the child should a case hang where it must not.
void StartWatchdog() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::_Exit(DEADLOCK);
  }).detach();
}

[[noreturn]] void CloseWaitsForTheChangeAndThenHoldsForGood(const std::string& dir) {
  StartWatchdog();
  std::string file = support::JoinPath(dir, "f.txt");
  support::WriteFile(file, "f");
  JournalStart(dir.c_str());
  std::atomic<bool> closed{false}, reentered{false}, remembered{false}, deleted{false};
  {
    JournalChange change;  // the main flow is half-way through a change
    std::thread([&] {
      JournalCloseGate();
      closed = true;
      { JournalChange undo; }  // the undo itself still passes
      reentered = true;
      for (;;) Pause();
    }).detach();
    Pause();
    if (closed) Exit(CLOSED_TOO_EARLY, dir);
    { JournalChange nested; }  // a step may nest in another
  }
  while (!reentered) Pause();
  std::thread([&] { remembered = JournalRemember(file.c_str()) >= 0; }).detach();
  std::thread([&] {
    DeleteNowOrAtReboot(file.c_str(), nullptr);
    deleted = true;
  }).detach();
  Pause();
  if (remembered || deleted || !support::FileExists(file)) Exit(CHANGED_AFTER_CLOSE, dir);
  Exit(PASSED, dir);
}

[[noreturn]] void FaultWhileHoldingTheGateStillUndoes(const std::string& dir) {
  StartWatchdog();
  std::string file = support::JoinPath(dir, "new.txt");
  JournalStart(dir.c_str());
  JournalChange change;
  JournalRemember(file.c_str());
  support::WriteFile(file, "half");
  // What the fault handling does on the thread that holds the gate.
  JournalCloseGate();
  JournalFinalize(UNDO);
  Exit(support::FileExists(file) ? CHANGED_AFTER_CLOSE : PASSED, dir);
}

// Writers change files at once; the undo waits until the last of them is out.
[[noreturn]] void SeveralChangeAtOnceAndCloseWaitsForEvery(const std::string& dir) {
  StartWatchdog();
  std::atomic<int> inside{0};
  std::atomic<bool> release{false}, closed{false};
  for (int i = 0; i < 3; ++i) {
    std::thread([&] {
      JournalChange change;
      ++inside;
      while (!release) Pause();
    }).detach();
  }
  // All three get in while the others hold the gate.
  while (inside < 3) Pause();
  std::thread([&] {
    JournalCloseGate();
    closed = true;
  }).detach();
  Pause();
  if (closed) Exit(CLOSED_TOO_EARLY, dir);
  JournalTryChange late;
  if (late.entered()) Exit(CHANGED_AFTER_CLOSE, dir);
  release = true;
  while (!closed) Pause();
  Exit(PASSED, dir);
}

TEST(JournalGate, SeveralThreadsChangeAtOnceAndTheCloseWaitsForEvery) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  support::TempDir tmp("gate");
  EXPECT_EXIT(SeveralChangeAtOnceAndCloseWaitsForEvery(tmp.path()),
              ::testing::ExitedWithCode(PASSED), "");
}

TEST(JournalGate, CloseWaitsForTheChangeInProgressThenHoldsForGood) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  support::TempDir tmp("gate");
  EXPECT_EXIT(CloseWaitsForTheChangeAndThenHoldsForGood(tmp.path()),
              ::testing::ExitedWithCode(PASSED), "");
}

TEST(JournalGate, FaultOnTheThreadThatHoldsTheGateDoesNotDeadlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  support::TempDir tmp("gate");
  EXPECT_EXIT(FaultWhileHoldingTheGateStillUndoes(tmp.path()), ::testing::ExitedWithCode(PASSED),
              "");
}

}  // namespace
