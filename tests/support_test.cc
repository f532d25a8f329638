// The shared test helpers, checked on both targets: the scenario tests rely
// on them to tell a faulty program from a faulty test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/file_io.h"
#include "support/installation_state.h"
#include "support/run_program.h"
#include "support/seam_trace.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

// Run as a child (QUORVEL_SUPPORT_CHILD set), this binary acts out a small
// script before gtest starts: print its directory and one variable, write to
// standard error, or sleep, and exit with the code it is given.
const int childMode = [] {
  const char* mode = getenv("QUORVEL_SUPPORT_CHILD");
  if (!mode) return 0;
  if (std::string(mode) == "sleep") std::this_thread::sleep_for(std::chrono::seconds(60));
  const char* extra = getenv("QUORVEL_SUPPORT_EXTRA");
  printf("cwd=%s\n", std::filesystem::current_path().filename().string().c_str());
  printf("extra=%s\n", extra ? extra : "(none)");
  fprintf(stderr, "to stderr\n");
  fflush(nullptr);
  std::_Exit(atoi(mode));
}();

}  // namespace

namespace support {
namespace {

std::vector<std::string> Self() { return {BinPath("scenario_test")}; }

TEST(RunProgram, CapturesBothStreamsExitCodeDirectoryAndEnvironment) {
  TempDir dir("support-run");
  RunResult run = RunProgram(Self(), dir.path(),
                             {{"QUORVEL_SUPPORT_CHILD", "3"}, {"QUORVEL_SUPPORT_EXTRA", "a b"}});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_FALSE(run.timedOut);
  std::string dirName = std::filesystem::path(dir.path()).filename().string();
  EXPECT_EQ(run.out, "cwd=" + dirName + "\nextra=a b\n");
  EXPECT_EQ(run.err, "to stderr\n");
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
  TempDir dir("support-missing");
  RunResult run = RunProgram({dir.Path("no-such-program")});
  EXPECT_EQ(run.exitCode, -1000);
  EXPECT_NE(run.err, "");
}

TEST(Child, KillsAProgramAfterTheTimeLimit) {
  Child child;
  ASSERT_TRUE(child.Start(Self(), "", {{"QUORVEL_SUPPORT_CHILD", "sleep"}})) << child.error();
  EXPECT_NE(child.pid(), 0u);
  auto start = std::chrono::steady_clock::now();
  RunResult run = child.Wait(0.5);
  EXPECT_TRUE(run.timedOut);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TreeSnapshot, NamesEveryDifference) {
  TempDir dir("support-tree");
  ASSERT_TRUE(WriteFile(dir.Path("bin/agent.exe"), "MZ\x01"));
  ASSERT_TRUE(WriteFile(dir.Path("etc/agent.conf"), "port=1\r\n"));
  std::filesystem::create_directory(dir.Path("logs"));
  TreeSnapshot actual = TreeSnapshot::Of(dir.path());
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"bin/agent.exe", "MZ\x01"},
                                             {"etc/agent.conf", "port=1\r\n"},
                                             {"logs/", ""}}),
                       actual));
  TreeSnapshot expected = TreeSnapshot::Expect(
      {{"bin/agent.exe", "MZ\x02"}, {"etc/agent.conf", "port=1\r\n"}, {"old.dll", "x"}});
  EXPECT_EQ(TreeDifference(expected, actual),
            "differs:    bin/agent.exe: expected file, 3 bytes \"MZ\\x2\", actual file, 3 bytes "
            "\"MZ\\x1\"\n"
            "missing:    old.dll (file, 1 bytes \"x\")\n"
            "unexpected: logs (directory)\n");
}

TEST(TempDir, IsUniqueAndRemovedWithItsContents) {
  std::string kept;
  {
    TempDir first("support-temp"), second("support-temp");
    EXPECT_NE(first.path(), second.path());
    ASSERT_TRUE(WriteFile(first.Path("a/b/c.txt"), "x"));
    kept = first.path();
  }
  EXPECT_FALSE(FileExists(kept));
}

// The full state sees what a bare snapshot cannot: a lost mode or attribute
// and a new modification time, but never a directory's time, nor the time of
// a file the caller says was written.
TEST(InstallationState, SeesModesAndTimes) {
  TempDir dir("support-state");
  std::string file = dir.Path("tree/bin/agent.exe");
  ASSERT_TRUE(WriteFile(file, "agent"));
  ASSERT_TRUE(SetEntryTime(file, 60));
  uint32_t mode = OnWindows() ? 0x1 : 0755;  // read-only, or rwxr-xr-x
  ASSERT_TRUE(SetEntryMode(file, mode));
  auto state = [&] { return InstallationState::Of(dir.Path("tree"), "", {}, dir.path()); };
  InstallationState before = state();
  EXPECT_EQ(before.entries.at("bin/agent.exe").mode, mode);
  EXPECT_EQ(StateDifference(before, state()), "");

  ASSERT_TRUE(SetEntryMode(file, OnWindows() ? 0 : 0644));
  std::string lost = StateDifference(before, state());
  EXPECT_EQ(lost.rfind("differs (mode): bin/agent.exe:", 0), 0u) << lost;
  ASSERT_TRUE(SetEntryMode(file, mode));

  ASSERT_TRUE(SetEntryTime(file, 120));
  ASSERT_TRUE(WriteFile(dir.Path("tree/bin/new.txt"), "n"));
  ASSERT_TRUE(std::filesystem::remove(dir.Path("tree/bin/new.txt")));
  InstallationState after = state();
  EXPECT_EQ(StateDifference(before, after).rfind("differs (time): bin/agent.exe:", 0), 0u);
  EXPECT_EQ(WrittenFiles(before, after), std::set<std::string>{"bin/agent.exe"});
  EXPECT_EQ(StateDifference(before, after, WrittenFiles(before, after)), "");
}

// A change of an installation file is out of order while a journal file
// written before it has not been flushed, by itself or with its whole file
// system.
TEST(SeamTrace, DurabilityOrderNeedsAFlushOfWhatCoversTheChange) {
  struct Case {
    const char* name;
    std::vector<SeamCall> calls;
    size_t violations;
  };
  const std::string backup = "/j/_/p/a";
  const std::vector<Case> cases = {
      {"backup flushed", {{1, "write", backup}, {2, "sync", backup}, {3, "delete", "/p/a"}}, 0},
      {"the file system flushed", {{1, "write", backup}, {2, "syncfs", "/j"}, {3, "write", "/p/a"}}, 0},
      {"only its directory flushed", {{1, "write", backup}, {2, "sync", "/j/_/p"}, {3, "write", "/p/a"}}, 1},
      {"not flushed", {{1, "write", backup}, {2, "flush", backup}, {3, "delete", "/p/a"}}, 1},
      {"flushed after the change", {{1, "write", backup}, {2, "rename", "/p/a"}, {3, "syncfs", "/j"}}, 1},
      {"written again after the flush",
       {{1, "write", backup}, {2, "sync", backup}, {3, "write", "/j/NEWFILES"}, {4, "delete", "/p/b"}},
       1},
      {"the journal's text log needs none", {{1, "write", "/j/LOG"}, {2, "delete", "/p/a"}}, 0},
      {"reads change nothing", {{1, "write", backup}, {2, "read", "/p/a"}}, 0},
      {"a directory removed is a change", {{1, "write", "/j/RECORDS"}, {2, "rmdir", "/p/d"}}, 1},
      {"so is a registry delete", {{1, "write", "/j/KEY1"}, {2, "regdelete", "Fix"}}, 1},
      {"a backup's mode needs its flush", {{1, "chmod", backup}, {2, "delete", "/p/a"}}, 1},
      {"the record beside the manifest is journal too",
       {{1, "write", "/p/m.lock"}, {2, "delete", "/p/a"}, {3, "sync", "/p/m.lock"}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DurabilityViolations(c.calls, "/p", {"/j/", "/p/m.lock"}).size(), c.violations) << c.name;
  }
}

TEST(SeamTrace, SamplesEveryStrideFromASeededOffset) {
  EXPECT_EQ(SampledCalls(7, 1, 5), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(SampledCalls(10, 4, 0), (std::vector<uint64_t>{1, 5, 9}));
  EXPECT_EQ(SampledCalls(10, 4, 6), (std::vector<uint64_t>{3, 7}));
}

}  // namespace
}  // namespace support
