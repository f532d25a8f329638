/*
 * Runs the in-use report against real processes: a helper program loads or opens a file in a
 * temporary directory, and the captured console text is compared with the exact messages. Process
 * ids and paths are put into the expected text at run time. The last two tests work as a pair, in
 * which the parent starts a copy of this binary and the child, told its own path through an
 * environment variable, reports on itself.
 */
#include "product/in_use_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Carries the path from the parent test to its child; while it is unset the child test skips
// itself.
constexpr char kSelfMoveVariable[] = "QUORVEL_TEST_SELF_MOVE";

using support::OnWindows;

// A file that a process can have loaded: on Windows a copy of one of the
// build's programs, which LoadLibraryA accepts as a module.
std::string ModuleFile(const support::TempDir& dir) {
  std::string path = dir.Path("lib/module.dll");
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_TRUE(support::CopyProgram(support::BinPath("mkbak"), path));
  return path;
}

// The error code is taken by value, so a change that ReportFileInUse makes to it is lost here; the
// child test calls the function directly to see it.
std::string Report(const std::string& path, int error) {
  testing::internal::CaptureStdout();
  ReportFileInUse("member", path.c_str(), &error);
  return testing::internal::GetCapturedStdout();
}

// One entry of the holder list without its line ends. The closing parenthesis keeps process 12
// from matching process 123.
std::string Line(uint32_t pid) {
  return "\t" + support::BinPath("holder") + " (PID:" + std::to_string(pid) + ")";
}

TEST(InUseReport, OneHolderIsNamedInTheSingular) {
  support::TempDir dir("in_use_one");
  std::string module = ModuleFile(dir);
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "load", module)) << holder.error();

  EXPECT_TRUE(ProcessHasModule(holder.pid(), module.c_str()));
  // A path that merely starts with the module's path must not match.
  EXPECT_FALSE(ProcessHasModule(holder.pid(), (module + "x").c_str()));
  EXPECT_EQ(Report(module, 13), "The following application is using " + module + ":\n" +
                                    Line(holder.pid()) +
                                    "\nPlease close the above application and try again\n"
                                    "Failed to write to " +
                                    module + " (error 13: " + strerror(13) + ")\n");
}

TEST(InUseReport, LetterCaseTellsFilesApartOnlyOnLinux) {
  support::TempDir dir("in_use_case");
  std::string module = ModuleFile(dir);
  // On Windows this spelling names the loaded module itself, so the holder must be found through
  // it.
  std::string otherCase = dir.Path("lib/MODULE.dll");
  // On Linux that name is a file of its own, which nobody holds.
  if (!OnWindows()) {
    ASSERT_TRUE(support::WriteFile(otherCase, "another file"));
  }
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "load", module)) << holder.error();

  uint32_t ids[10];
  int count = 0;
  EXPECT_EQ(FindProcessesUsingFile(otherCase.c_str(), ids, 10, &count), OnWindows() ? 1 : 0);
  if (OnWindows()) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], holder.pid());
  } else {
    EXPECT_EQ(Report(otherCase, 13),
              "Failed to write to " + otherCase + " (error 13: " + strerror(13) + ")\n");
  }
}

// Twelve holders exceed the limit of ten ids, which separates the number found from the number
// listed.
TEST(InUseReport, TwelveHoldersGiveThePluralAndTenLines) {
  support::TempDir dir("in_use_twelve");
  std::string module = ModuleFile(dir);
  std::vector<std::unique_ptr<support::HolderProcess>> holders;
  for (int i = 0; i < 12; i++) {
    holders.push_back(std::make_unique<support::HolderProcess>());
    ASSERT_TRUE(holders.back()->Start("", "load", module)) << holders.back()->error();
  }
  uint32_t ids[10];
  int count = 0;
  ASSERT_TRUE(FindProcessesUsingFile(module.c_str(), ids, 10, &count));
  // The count is the full number of holders, even though just ten ids fit into the array.
  EXPECT_EQ(count, 12);

  std::string out = Report(module, 5);
  std::string first = "The following applications are using " + module + ":\n";
  EXPECT_EQ(out.compare(0, first.size(), first), 0) << out;
  EXPECT_NE(out.find("\nPlease close the above applications and try again\nFailed to write to " +
                     module + " (error 5: " + strerror(5) + ")\n"),
            std::string::npos)
      << out;
  // Which ten are listed depends on the order in which the system enumerates processes, so the
  // test counts the listed ones without naming them. The list is cut at 2599 characters, so ten
  // entries appear whole only while they average no more than 259 characters.
  int listed = 0;
  for (const auto& holder : holders)
    listed += out.find(Line(holder->pid()) + "\n") != std::string::npos;
  EXPECT_EQ(listed, 10) << out;
}

TEST(InUseReport, RunningExecutableIsFoundAsAModuleOfItsProcess) {
  support::TempDir dir("in_use_exe");
  std::string program = dir.Path(OnWindows() ? "app/prog.exe" : "app/prog");
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  uint32_t ids[10];
  int count = 0;
  ASSERT_TRUE(FindProcessesUsingFile(program.c_str(), ids, 10, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(ids[0], running.pid());
  char name[300];
  ASSERT_EQ(ProcessImageName(running.pid(), name, sizeof name), int(program.size()));
  EXPECT_EQ(name, program);
  // Five bytes hold four characters and the terminator, so the path is cut to size - 1 and the
  // returned length is that of the cut text.
  char small[5];
  EXPECT_EQ(ProcessImageName(running.pid(), small, sizeof small), 4);
  EXPECT_EQ(std::string(small), program.substr(0, 4));
}

// A file opened without sharing is no module of its holder: the holder is
// found among the system's open files, and only for that very file.
TEST(InUseReport, AProcessThatHasTheFileOpenIsNamed) {
  support::TempDir dir("in_use_open");
  std::string held = dir.Path("data/held.dat");
  // The name extends that of the held file, so a comparison by prefix would report a holder for
  // it.
  std::string beside = dir.Path("data/held.dat2");
  ASSERT_TRUE(support::WriteFile(held, "held"));
  ASSERT_TRUE(support::WriteFile(beside, "free"));
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "open", held)) << holder.error();
  std::vector<uint32_t> ids;
  // Asks the system directly first: where open files can't be listed, NameFileHolders has no way
  // to find this holder.
  if (!os::ListFileHolders(held.c_str(), &ids)) {
    GTEST_SKIP() << "this system's open handles can't be listed here (under Wine they are not)";
  }

  testing::internal::CaptureStdout();
  EXPECT_EQ(NameFileHolders(held.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "`" + held + "' is held by " +
                                                        support::BinPath("holder") + " (process " +
                                                        std::to_string(holder.pid()) + ").\n");
  // Neither a file nobody holds nor one that does not exist may print anything.
  testing::internal::CaptureStdout();
  EXPECT_EQ(NameFileHolders(beside.c_str()), 0);
  EXPECT_EQ(NameFileHolders(dir.Path("data/missing.dat").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(InUseReport, NoHolderGivesOnlyTheFailureLine) {
  support::TempDir dir("in_use_none");
  std::string file = dir.Path("free.txt");
  ASSERT_TRUE(support::WriteFile(file, "x"));
  EXPECT_EQ(Report(file, 17), "Failed to write to " + file + " (error 17: " + strerror(17) + ")\n");
}

// Run as a child on a copy of this test binary: the report for the child's own
// executable moves it aside.
TEST(InUseReportChild, MovesItsOwnExecutableAside) {
  const char* path = getenv(kSelfMoveVariable);
  if (!path) GTEST_SKIP() << "runs only as the child of MovingTheOwnExecutableAside";
  // Starts at a value other than 11, so that the check below proves that the code was replaced.
  int error = 13;
  testing::internal::CaptureStdout();
  ReportFileInUse("member", path, &error);
  // A successful move returns before the failure line, so nothing is printed at all.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(error, 11);
}

TEST(InUseReport, MovingTheOwnExecutableAside) {
  support::TempDir dir("in_use_self");
  std::string self = dir.Path(OnWindows() ? "Self.exe" : "Self");
  ASSERT_TRUE(support::CopyProgram(support::BinPath("product_test"), self));
  // The number has to equal QUORVEL_REVISION, from which the report builds the aside name.
  std::string aside = self + ".6230000.tmp";
  // A leftover from an earlier move must not block the new one: the old file is removed before the
  // rename.
  ASSERT_TRUE(support::WriteFile(aside, "an older aside"));
  // Windows paths compare without regard to case: the program is itself
  // also when the path it is given is spelled otherwise.
  std::string spelled = self;
  if (OnWindows()) {
    std::transform(spelled.begin(), spelled.end(), spelled.begin(),
                   [](unsigned char c) { return char(toupper(c)); });
  }
  // The filter selects the child suite alone, so the copy does not run this test again and start
  // further copies.
  support::RunResult result = support::RunProgram({self, "--gtest_filter=InUseReportChild.*"}, "",
                                                  {{kSelfMoveVariable, spelled}}, 60);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // A skipped test, or a filter that matches nothing, also exits with 0; the OK line proves that
  // the child really ran.
  EXPECT_NE(result.out.find("[       OK ] InUseReportChild"), std::string::npos) << result.out;
  EXPECT_FALSE(support::FileExists(self));
  // On Windows the child built the aside name from the upper-case spelling, yet it is found here
  // because file names ignore case there.
  EXPECT_NE(support::ReadFile(aside), "an older aside");
  EXPECT_EQ(support::ReadFile(aside).size(),
            support::ReadFile(support::BinPath("product_test")).size());
}

}  // namespace
