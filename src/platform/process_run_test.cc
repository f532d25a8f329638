/*
 * Runs real child processes to check how command lines are split, how programs are found, which
 * directory the child gets and what is reported on failure. Most tests start the probe helper with
 * a record file as its first argument, then read back the arguments and working directory it noted
 * there. The record therefore shows what the child really received, and an empty one that the
 * probe did not run. Tests that change the current directory or the signal mask undo that before
 * asserting, because a failed ASSERT leaves the test at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "support/blocked_signals.h"
#include "support/file_io.h"
#include "support/probe_record.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using support::CopyProbe;
using support::ProbeRun;
using support::ReadProbeRuns;

using support::OnWindows;

// Adds the quotes without escaping anything, so it suits only text with no quote inside and no
// backslash at the end.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Backslashes count as escapes only in front of a quote: each pair gives one backslash, and an odd
// one left over makes the quote literal. Three backslashes and a quote thus become one backslash
// and a quote, while the two in front of z stay two.
TEST(RunProcessTest, SplitsArgumentsByTheWindowsRules) {
  support::TempDir dir("run");
  std::string record = dir.Path("record.txt");
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  } cases[] = {
      {"a  b\tc", {"a", "b", "c"}},
      {"\"b c\" d", {"b c", "d"}},
      {"x\\y \\\\z", {"x\\y", "\\\\z"}},
      {"a\\\"b", {"a\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"\" x", {"", "x"}},
  };
  for (const Case& c : cases) {
    // A record left by the previous case would add to the count, and exactly one run is expected
    // for each case.
    std::filesystem::remove(record);
    std::string line = Quoted(support::BinPath("probe")) + " " + Quoted(record) + " " + c.tail;
    uint32_t code = 99, error = 99;
    ASSERT_TRUE(os::RunProcess(line.c_str(), nullptr, true, &code, &error)) << c.tail;
    EXPECT_EQ(code, 0u);
    std::vector<ProbeRun> runs = ReadProbeRuns(record);
    ASSERT_EQ(runs.size(), 1u) << c.tail;
    EXPECT_EQ(runs[0].args, c.args) << c.tail;
  }
}

TEST(RunProcessTest, RunsInTheDirectoryAndRestoresTheCurrentOne) {
  support::TempDir dir("run");
  CopyProbe(dir.path(), "bin/probe");
  std::string record = dir.Path("record.txt");
  std::string before = os::CurrentDirectory();
  // The program is given relative to the child's directory, not to this process's current one, so
  // it can be found only if the lookup starts from the directory argument.
  std::string line =
      std::string("bin") + os::PathSeparator() + "probe " + Quoted(record) + " exit=7";
  uint32_t code = 0, error = 0;
  ASSERT_TRUE(os::RunProcess(line.c_str(), dir.path().c_str(), true, &code, &error));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(os::CurrentDirectory(), before);
  std::vector<ProbeRun> runs = ReadProbeRuns(record);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(runs[0].cwd, dir.path())) << runs[0].cwd;
}

// A bare name planted where the child runs and in the current directory is
// passed over for the system's own program; one that only they hold is not
// found at all.
TEST(RunProcessTest, FindsABareNameOnlyInTheSystemsProgramDirectories) {
  support::TempDir dir("run");
  std::string system = OnWindows() ? "cmd" : "true";
  // The process id in the name makes it very unlikely that a system directory holds a program
  // called the same.
  std::string onlyHere = "probe-" + std::to_string(support::CurrentProcessId());
  CopyProbe(dir.path(), system);
  CopyProbe(dir.path(), onlyHere);
  std::string record = dir.Path("record.txt");
  std::string before = os::CurrentDirectory();
  ASSERT_EQ(os::ChangeDirectory(dir.path().c_str()), 0u);
  // On Linux the system's true ignores its argument, whereas the planted probe would write to that
  // record; the empty record at the end tells the two apart.
  std::string line = OnWindows() ? "cmd /c exit 3" : "true " + Quoted(record);
  std::string program;
  uint32_t code = 0, error = 0;
  bool found = os::FindProgram(line.c_str(), dir.path().c_str(), &program, &error);
  bool ran = os::RunProcess(line.c_str(), dir.path().c_str(), true, &code, &error);
  bool foundPlanted = os::FindProgram((onlyHere + " " + Quoted(record)).c_str(), dir.path().c_str(),
                                      &program, &error);
  bool ranPlanted =
      os::RunProcess((onlyHere + " " + Quoted(record)).c_str(), nullptr, true, &code, &error);
  // Put back before the first assertion, since a failing ASSERT_TRUE would otherwise leave the
  // whole process in a directory about to be deleted.
  os::ChangeDirectory(before.c_str());
  ASSERT_TRUE(found && ran);
  EXPECT_EQ(code, OnWindows() ? 3u : 0u);
  EXPECT_FALSE(foundPlanted || ranPlanted);
  // The calls share one error variable, so this is the value left by the last one, the attempt to
  // run the planted name.
  EXPECT_EQ(error, 2u);
  EXPECT_TRUE(ReadProbeRuns(record).empty());
}

TEST(RunProcessTest, NamesTheAbsoluteProgram) {
  support::TempDir dir("run");
  CopyProbe(dir.path(), "bin/probe");
  std::string sep(1, os::PathSeparator());
  struct Case {
    std::string line;
    const char* directory;
    std::string program;
  } cases[] = {
      {"bin" + sep + "probe x", dir.path().c_str(),
       dir.Path("bin" + sep + "probe") + (OnWindows() ? ".exe" : "")},
      {Quoted(support::BinPath("probe")) + " y", nullptr, support::BinPath("probe")},
  };
  for (const Case& c : cases) {
    std::string program;
    uint32_t error = 0;
    ASSERT_TRUE(os::FindProgram(c.line.c_str(), c.directory, &program, &error)) << c.line;
    // Compares the files rather than their spelling, so a path through a link still matches. A
    // relative path would match as well, hence the separate check that follows.
    EXPECT_TRUE(std::filesystem::equivalent(program, c.program)) << program;
    EXPECT_TRUE(std::filesystem::path(program).is_absolute()) << program;
  }
  std::string system;
  uint32_t error = 0;
  ASSERT_TRUE(os::FindProgram(OnWindows() ? "cmd /c" : "sh -c", nullptr, &system, &error));
  std::string systemDir = OnWindows() ? os::SystemDirectory() : "";
  // The size is compared first because std::equal with three iterators reads as many characters
  // from the program path as the system directory has.
  EXPECT_TRUE(OnWindows() ? system.size() > systemDir.size() &&
                                std::equal(systemDir.begin(), systemDir.end(), system.begin(),
                                           [](char a, char b) {
                                             return std::tolower(a) == std::tolower(b);
                                           })
                          : system == "/usr/bin/sh" || system == "/bin/sh")
      << system;
}

TEST(RunProcessTest, PassesALongCommandLineWhole) {
  support::TempDir dir("run");
  std::string record = dir.Path("record.txt");
  std::string longArg(3000, 'q');
  // The distinct ending shows a loss at the tail, which a run of equal letters would make hard to
  // see.
  longArg += "end";
  std::string line = Quoted(support::BinPath("probe")) + " " + Quoted(record) + " " + longArg;
  uint32_t code = 1, error = 0;
  ASSERT_TRUE(os::RunProcess(line.c_str(), nullptr, true, &code, &error));
  std::vector<ProbeRun> runs = ReadProbeRuns(record);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].args.size(), 1u);
  EXPECT_EQ(runs[0].args[0], longArg);
}

TEST(RunProcessTest, ReportsWhatCannotStart) {
  support::TempDir dir("run");
  std::string missing = "no-such-program-" + std::to_string(support::CurrentProcessId());
  // Longer than Windows takes for a whole command line (32767 characters) and than Linux usually
  // takes for a single argument (128 KiB), so the system itself refuses the start.
  std::string tooLong = Quoted(support::BinPath("probe")) + " " + std::string(200000, 'x');
  struct Case {
    std::string line;
    const char* directory;
  } cases[] = {
      {missing + " a b", nullptr},
      {dir.Path("absent") + " a", nullptr},
      {Quoted(support::BinPath("probe")) + " x", "no-such-directory-here"},
      {tooLong, nullptr},
  };
  std::string before = os::CurrentDirectory();
  for (const Case& c : cases) {
    uint32_t code = 0, error = 0;
    EXPECT_FALSE(os::RunProcess(c.line.c_str(), c.directory, true, &code, &error))
        << c.line.substr(0, 80);
    EXPECT_NE(error, 0u) << c.line.substr(0, 80);
    // Checked after each failure, above all for the missing working directory, where a half-done
    // change of directory would show.
    EXPECT_EQ(os::CurrentDirectory(), before);
  }
}

TEST(RunProcessTest, RunsSystemProgramsThroughTheirOwnNames) {
  if (!OnWindows()) GTEST_SKIP() << "cmd.exe exists only on Windows";
  uint32_t code = 0, error = 0;
  ASSERT_TRUE(os::RunProcess("cmd /c exit 3", nullptr, true, &code, &error)) << error;
  EXPECT_EQ(code, 3u);
}

TEST(RunProcessTest, ChildStartsWithNoSignalBlocked) {
  if (OnWindows()) GTEST_SKIP() << "signal masks exist only on Linux";
  // The run blocks its console signals in every thread; its children must not
  // inherit that, or a script could never be interrupted.
  uint32_t code = 99, error = 0;
  bool started;
  {
    // The block ends before the assertions, so the signals are blocked only while the child is
    // started and run.
    support::BlockedSignals blocked;
    // Here /proc/self is grep itself, so it reads its own inherited mask; it exits with 0 only if
    // the SigBlk line is all zeros.
    started = os::RunProcess("grep -q -E \"^SigBlk:[[:space:]]*0+$\" /proc/self/status", nullptr,
                             true, &code, &error);
  }
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(code, 0u);
}

TEST(StartProcessTest, StartsWithoutWaiting) {
  support::TempDir dir("start");
  std::string record = dir.Path("record.txt");
  std::string line = Quoted(support::BinPath("probe")) + " " + Quoted(record) + " started";
  uint32_t pid = 0, error = 0;
  ASSERT_TRUE(os::StartProcess(line.c_str(), dir.path().c_str(), &pid, &error)) << error;
  EXPECT_NE(pid, 0u);
  // The probe writes its record in one go and closes it; wait for the line.
  std::vector<ProbeRun> runs;
  // At most 1000 turns of 10 ms, about ten seconds, so a child that never writes fails the test
  // instead of hanging it.
  for (int i = 0; i < 1000; ++i) {
    runs = ReadProbeRuns(record);
    if (!runs.empty() && !runs[0].args.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, std::vector<std::string>{"started"});
  EXPECT_TRUE(std::filesystem::equivalent(runs[0].cwd, dir.path()));

  uint32_t unused = 0;
  EXPECT_FALSE(os::StartProcess("no-such-program-at-all", nullptr, &unused, &error));
  EXPECT_NE(error, 0u);
}

}  // namespace
