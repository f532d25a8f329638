#include "platform/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/console_interrupt.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// The tests start this same binary as a child, with QUORVEL_CONSOLE_CHILD
// naming what the child does.
const char* ChildRole() { return getenv("QUORVEL_CONSOLE_CHILD"); }

// Runs the child with a role; with interrupt, sends it Ctrl-C once it is ready.
support::RunResult RunChild(const std::string& role, const std::string& ready, bool interrupt) {
  support::Child child;
  std::vector<std::string> args = {support::BinPath("platform_test"), "--gtest_list_tests"};
  EXPECT_TRUE(child.Start(args, "", {{"QUORVEL_CONSOLE_CHILD", role}, {"READY_FILE", ready}}));
  if (interrupt) {
    for (int i = 0; i < 1000 && !support::FileExists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(support::SendCtrlC(&child));
  }
  return child.Wait(30);
}

// The child's main thread.
std::thread::id childMainThread;

void ChildHandler(int number) {
  bool onMain = std::this_thread::get_id() == childMainThread;
  printf("handler %d %s\n", number, onMain ? "main" : "other");
  if (number == os::SIGNAL_SEGMENT || number == os::SIGNAL_ARITHMETIC) os::AbortProcess();
  os::EndProcess(-1);
}

// The child's part: installs the handler, then faults or waits for Ctrl-C.
[[noreturn]] void ActAsChild(const std::string& role) {
  childMainThread = std::this_thread::get_id();
  bool ok = os::WatchConsoleEvents(ChildHandler);
  for (int number :
       {os::SIGNAL_SEGMENT, os::SIGNAL_ILLEGAL, os::SIGNAL_ARITHMETIC, os::SIGNAL_TERMINATE}) {
    ok = os::HandleSignal(number, ChildHandler) && ok;
  }
  if (!ok) os::EndProcess(4);
  if (role == "segv") raise(SIGSEGV);
  if (role == "fpe") raise(SIGFPE);
  // A store to the unmapped first page: a real access fault, not a raise.
  volatile uintptr_t unmapped = 16;
  if (role == "access") *reinterpret_cast<volatile int*>(unmapped) = 1;
  support::WriteFile(getenv("READY_FILE"), "");
  std::this_thread::sleep_for(std::chrono::seconds(20));
  printf("not interrupted\n");
  os::EndProcess(5);
}

// Started as the child, this binary does the child's part before any test.
const bool actedAsChild = [] {
  if (ChildRole() != nullptr) ActAsChild(ChildRole());
  return false;
}();

TEST(Console, FaultSignalsRunTheHandlerOnTheFaultingThread) {
  support::TempDir dir("console");
  struct Case {
    const char* role;
    const char* line;
  };
  for (Case c : {Case{"segv", "handler 11 main\n"}, Case{"fpe", "handler 8 main\n"},
                 Case{"access", "handler 11 main\n"}}) {
    SCOPED_TRACE(c.role);
    support::RunResult run = RunChild(c.role, dir.Path("ready"), false);
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
  }
}

TEST(Console, CtrlCRunsTheHandlerOnAThreadOfItsOwn) {
  ASSERT_TRUE(support::PrepareConsoleInterrupts());
  support::TempDir dir("console");
  support::RunResult run = RunChild("wait", dir.Path("ready"), true);
  EXPECT_EQ(run.ExitByte(), 255) << run.out << run.err;
  EXPECT_NE(run.out.find("handler 0 other\n"), std::string::npos) << run.out;
}

}  // namespace
