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
#include "support/run_program.h"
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

}  // namespace
}  // namespace support
