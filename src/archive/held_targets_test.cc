/*
 * Extracts over files that a live holder process is running or has open, and checks both ways
 * around the holder: moving the file aside and writing it anew, or writing beside it for the next
 * restart. Every test starts its holder before extracting and keeps it in scope, then reads the
 * target, its names with "X" added and the locked-file list. The tests with a running program
 * apply to both platforms, while the two with a file opened without sharing are skipped on Linux.
 */
#include "archive/held_targets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/extraction.h"
#include "archive/extraction_test_fixture.h"
#include "platform/files.h"
#include "platform/reboot.h"
#include "support/file_io.h"
#include "support/holder_process.h"
#include "testing/fault_calls.h"

namespace {

// Locked targets, held by real processes.

TEST_F(Extraction, RunningExecutableIsMovedAsideAndReplaced) {
  std::string program = Dest(std::string("bin/prog") + (os::PathSeparator() == '\\' ? ".exe" : ""));
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  std::string original = support::ReadFile(program);
  // Takes the first aside name, so OpenAroundHolder must pass over n = 1 and use n = 2, "XX". The
  // older file must survive untouched, as it may itself be waiting for a restart.
  ASSERT_TRUE(support::WriteFile(program + "X", "an older aside"));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  // Member names are relative to the destination, so its path and the one separator after it are
  // cut off.
  std::string name = program.substr(Dest().size() + 1);
  std::string bak = Build({{name, "replacement", MEMBER_STORED, 0}});
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  EXPECT_EQ(support::ReadFile(program), "replacement");
  EXPECT_EQ(support::ReadFile(program + "XX"), original);
  EXPECT_EQ(support::ReadFile(program + "X"), "an older aside");
  // Only a delete is listed: the new content already stands under the target's name, and just the
  // moved file, still running, has to go.
  EXPECT_EQ(LockedList(), "Delete: " + program + "XX\n");
}

TEST_F(Extraction, ListThatCannotBeWrittenIsReportedAndTheExtractionGoesOn) {
  std::string root = dir_.Path("bare");  // no InstallOXR directory
  std::string program = root + os::PathSeparator() + (os::PathSeparator() == '\\' ? "p.exe" : "p");
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  std::string bak = Build({{program.substr(root.size() + 1), "new", MEMBER_STORED, 0}});
  testing::internal::CaptureStdout();
  // Failing to list the aside file is only reported. The output is already open and the delete
  // already scheduled by then, so the member is still written and the extraction succeeds.
  EXPECT_TRUE(ExtractArchive(bak.c_str(), root.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't append to file: " + root +
                                                        os::PathSeparator() + "InstallOXR" +
                                                        os::PathSeparator() + "locked.log\n");
  EXPECT_EQ(support::ReadFile(program), "new");
}

TEST_F(Extraction, TargetOpenedWithoutSharingGetsItsContentAtTheNextRestart) {
  if (os::PathSeparator() != '\\') GTEST_SKIP() << "Linux files know no share modes";
  std::string target = Dest("data.bin");
  ASSERT_TRUE(support::WriteFile(target, "in use"));
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "open", target)) << holder.error();

  std::string bak = Build({{"data.bin", "next version", 0, 0}});
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  // The target can't be renamed while it is held this way, so the new content waits under the
  // aside name.
  EXPECT_EQ(support::ReadFile(target + "X"), "next version");
  // The order matters: the target's name has to be freed by the delete before the aside file can
  // be renamed to it.
  EXPECT_EQ(LockedList(), "Delete: " + target + "\nRename: " + target + "X to " + target + "\n");
}

TEST_F(Extraction, ReplaceThatCannotBeScheduledFailsWithTheSchedulingsError) {
  if (os::PathSeparator() != '\\') GTEST_SKIP() << "Linux files know no share modes";
  std::string target = Dest("data.bin"), aside = target + "X";
  ASSERT_TRUE(support::WriteFile(target, "in use"));
  support::HolderProcess holder;
  ASSERT_TRUE(holder.Start("", "open", target)) << holder.error();
  std::string bak = Build({{"data.bin", "next version", MEMBER_STORED, 0}});

  // The schedule that would put the aside file in the target's place fails.
  os::FaultPlan plan;
  // The path limits the fault to scheduling the aside file. The delete of the target still goes
  // through first, which leaves a half-made schedule to be taken back.
  plan.at = 1, plan.operation = "schedule", plan.path = aside;
  ASSERT_TRUE(os::FaultKind("enospc", &plan));
  testing::internal::CaptureStdout();
  {
    // The fault lasts only for this block, so the checks that follow run on unfaulted calls.
    os::ScopedFaultCalls fault(plan);
    EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  }
  std::string out = testing::internal::GetCapturedStdout();
  // Only this message is looked for, so other lines in the output don't matter.
  EXPECT_NE(out.find("Failed to extract archive `" + bak + "' due to error " +
                     std::to_string(ENOSPC) + ": " + strerror(ENOSPC) + "\n"),
            std::string::npos)
      << out;
  // ReplaceAtRestart closes and removes the aside file when scheduling fails, and it writes to the
  // list only after scheduling has succeeded, so neither leaves a trace.
  EXPECT_FALSE(support::FileExists(aside));
  EXPECT_EQ(LockedList(), "");
  // The delete scheduled just before the rename is taken back with it.
  EXPECT_EQ(os::CancelScheduledOperation(target.c_str(), ""), os::ERROR_NOT_SCHEDULED);
}

// A held target outside the installation (an absolute member name) is
// listed in the installation's own list, which the restart reads, and in
// no list beside the current directory.
TEST_F(Extraction, HeldTargetOutsideTheRootIsListedInTheRootsList) {
  std::string exe = os::PathSeparator() == '\\' ? ".exe" : "";
  std::string program = dir_.Path("elsewhere/prog" + exe);
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  std::string original = support::ReadFile(program);
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();
  // With this directory in place a list could be written beside the current directory, so its
  // absence at the end means something.
  ASSERT_TRUE(support::WriteFile(dir_.Path("cwd/InstallOXR/.keep"), ""));
  std::string before = os::CurrentDirectory();
  ASSERT_EQ(os::ChangeDirectory(dir_.Path("cwd").c_str()), 0u);

  std::string bak = Build({{program, "replacement", MEMBER_STORED, 0}});
  EXPECT_TRUE(ExtractArchive(bak.c_str(), Dest().c_str()));
  // The current directory belongs to the whole process, so it is put back before the checks and
  // the tests that follow.
  os::ChangeDirectory(before.c_str());
  EXPECT_EQ(support::ReadFile(program), "replacement");
  EXPECT_EQ(support::ReadFile(program + "X"), original);
  EXPECT_EQ(LockedList(), "Delete: " + program + "X\n");
  EXPECT_FALSE(support::FileExists(dir_.Path("cwd/InstallOXR/locked.log")));
}

// With no way around the holder, the second pass names it and the member
// fails: the file keeps its content and nothing waits for a restart.
TEST_F(Extraction, TenAsideNamesTakenNameTheHolderAndFailTheMember) {
  std::string program = Dest(std::string("prog") + (os::PathSeparator() == '\\' ? ".exe" : ""));
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  std::string original = support::ReadFile(program);
  std::string aside = program;
  // Each turn adds one more "X" and creates that file, from progX up to the name with ten, which
  // uses up all the names OpenAroundHolder tries. It skips each one before touching the journal or
  // the target, then returns ARCHIVE_EAGAIN.
  for (int i = 0; i < 10; i++) ASSERT_TRUE(support::WriteFile(aside += "X", "taken"));
  support::HolderProcess running;
  ASSERT_TRUE(running.Start(program, "run", "")) << running.error();

  std::string bak = Build({{program.substr(Dest().size() + 1), "new", MEMBER_STORED, 0}});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ExtractArchive(bak.c_str(), Dest().c_str()));
  std::string again = strerror(ARCHIVE_EAGAIN);
  // The whole output is compared, so the order is fixed too: first the holder with its process id,
  // then the member that failed, then the archive. Error 11 is the EAGAIN from the exhausted
  // names.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The following application is using " + program + ":\n\t" + program +
                " (PID:" + std::to_string(running.pid()) +
                ")\nPlease close the above application and try again\n"
                "Failed to write to " +
                program + " (error 11: " + again +
                ")\n"
                "Failed to extract archive `" +
                bak + "' due to error 11: " + again + "\n");
  EXPECT_EQ(support::ReadFile(program), original);
  EXPECT_EQ(LockedList(), "");
}

}  // namespace
