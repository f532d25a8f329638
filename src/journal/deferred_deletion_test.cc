#include "journal/deferred_deletion.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "front/run_settings.h"
#include "journal/held_moves.h"
#include "journal/journal.h"
#include "log/log.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "support/environment.h"
#include "support/file_io.h"
#include "support/holder_process.h"
#include "support/restart_guard.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "testing/fault_calls.h"

namespace {

using support::WriteFile;

// An installation with its InstallOXR directory, the install log captured in
// a file, and (on Linux) a private system directory for the pending store.
class DeferredDeletionTest : public ::testing::Test {
 protected:
  DeferredDeletionTest()
      : tmp_("deferred"),
        inst_(tmp_.Path("inst")),
        system_(tmp_.Path("system")),
        list_(support::JoinPath(inst_, "InstallOXR/locked.log")) {
    os::MakeDirectory(inst_.c_str());
    os::MakeDirectory(support::JoinPath(inst_, "InstallOXR").c_str());
    os::MakeDirectory(system_.c_str());
    support::SetEnvironment("QUORVEL_SYSTEM_DIR", system_);
    os::StreamOpen(tmp_.Path("install.log").c_str(), "w", &log_);
    LogSetStream(log_);
  }
  ~DeferredDeletionTest() override {
    LogSetStream(nullptr);
    os::StreamClose(log_);
  }

  std::string Inst(const std::string& relative) const { return support::JoinPath(inst_, relative); }
  std::string Log() const { return support::ReadText(tmp_.Path("install.log")); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

  // The list holds the one line for path. Under Wine, a restart made by a
  // test running beside this one may already have carried the list's own
  // deletion out; then the log still shows that the append worked.
  void ExpectListed(const std::string& path) {
    EXPECT_FALSE(Logged("Can't append to file"));
    if (os::PathSeparator() == '/' || support::FileExists(list_)) {
      EXPECT_EQ(support::ReadText(list_), "Delete: " + path + "\n");
    }
  }

  void Restart() { support::SimulateRestart(system_); }

  // Deletes the directory dir while its removal meets a sharing violation,
  // as it does while it is a running program's current directory.
  int DeleteHeldDirectory(const std::string& dir) {
    os::FaultPlan plan;
    plan.at = 1;
    plan.operation = "rmdir";
    plan.path = dir;
    plan.error = os::ERROR_SHARING;
    plan.errnoValue = EBUSY;
    const os::PlatformCalls* before = os::UseFaultCalls(plan);
    int result = DeleteNowOrAtReboot(dir.c_str(), inst_.c_str());
    os::UseCalls(before);
    return result;
  }

  // Restarts and scheduled state are shared by every test under Wine.
  support::RestartGuard restart_;
  support::TempDir tmp_;
  std::string inst_, system_, list_;
  os::Stream* log_ = nullptr;
};

TEST_F(DeferredDeletionTest, MissingAndDeletableFilesLeaveNoListEntry) {
  ASSERT_TRUE(WriteFile(Inst("plain.dll"), "x"));
  DeleteNowOrAtReboot(Inst("plain.dll").c_str(), inst_.c_str());
  DeleteNowOrAtReboot(Inst("missing.dll").c_str(), inst_.c_str());
  DeleteNowOrAtReboot(Inst("no/dir/missing.dll").c_str(), inst_.c_str());
  EXPECT_FALSE(support::FileExists(Inst("plain.dll")));
  EXPECT_TRUE(Logged("Deleting: " + Inst("missing.dll") + "\n"));
  EXPECT_TRUE(Logged("File was not found, skipping.\n"));
  EXPECT_FALSE(Logged("Delete failed"));
  EXPECT_FALSE(support::FileExists(list_));
}

// A directory that nothing holds goes at once when it is empty, and stays
// when it is not: neither asks for a restart. Only one held waits for it,
// and the restart removes it, and the list with it.
TEST_F(DeferredDeletionTest, ADirectoryGoesAtOnceUnlessItIsHeld) {
  ASSERT_EQ(os::MakeDirectory(Inst("empty").c_str()), 0u);
  EXPECT_EQ(DeleteNowOrAtReboot(Inst("empty").c_str(), inst_.c_str()), 1);
  EXPECT_FALSE(support::FileExists(Inst("empty")));
  ASSERT_TRUE(WriteFile(Inst("full/a.bak"), "a"));
  EXPECT_EQ(DeleteNowOrAtReboot(Inst("full").c_str(), inst_.c_str()), 1);
  EXPECT_EQ(support::ReadText(Inst("full/a.bak")), "a");
  EXPECT_TRUE(Logged("Directory `" + Inst("full") + "' is not empty; it stays.\n")) << Log();
  EXPECT_FALSE(support::FileExists(list_));
  std::string held = Inst("held");
  ASSERT_EQ(os::MakeDirectory(held.c_str()), 0u);
  EXPECT_EQ(DeleteHeldDirectory(held), 1);
  EXPECT_TRUE(Logged("Delete failed due to win32 error 32\n")) << Log();
  EXPECT_TRUE(Logged("Add Registry entry to remove on reboot.\n"));
  EXPECT_TRUE(RestartWorkLeft());
  ExpectListed(held);
  Restart();
  EXPECT_FALSE(support::FileExists(held));
  EXPECT_FALSE(support::FileExists(list_));
}

TEST_F(DeferredDeletionTest, AnUndoTakesBackWhatWasScheduledAndTheList) {
  // The run schedules a directory and its new list for the restart; the undo
  // takes both back and removes the list, so the restart changes nothing.
  std::string dir = Inst("backup");
  ASSERT_EQ(os::MakeDirectory(dir.c_str()), 0u);
  ASSERT_EQ(JournalStart(tmp_.path().c_str()), 1);
  EXPECT_EQ(DeleteHeldDirectory(dir), 1);
  EXPECT_TRUE(support::FileExists(list_));
  EXPECT_EQ(JournalFinalize(UNDO), 1);
  EXPECT_FALSE(support::FileExists(list_));
  Restart();
  EXPECT_TRUE(support::FileExists(dir));
}

TEST_F(DeferredDeletionTest, ReadOnlyFilesAreDeletedAndComeBackReadOnly) {
  std::string file = Inst("bin/readonly.dll");
  ASSERT_TRUE(WriteFile(file, "ro"));
  os::FileStatus status{};
  ASSERT_EQ(os::GetFileStatus(file.c_str(), &status), 0u);
  os::FileStatus readOnly = status;
  readOnly.mode = os::PathSeparator() == '\\' ? 0x21u : 0444u;  // read-only and archive
  ASSERT_EQ(os::SetFileMetadata(file.c_str(), readOnly), 0u);
  ASSERT_EQ(os::GetFileStatus(file.c_str(), &readOnly), 0u);
  ASSERT_EQ(JournalStart(tmp_.path().c_str()), 1);
  ASSERT_EQ(JournalRemember(file.c_str()), 1);
  EXPECT_EQ(DeleteNowOrAtReboot(file.c_str(), inst_.c_str()), 1);
  EXPECT_FALSE(support::FileExists(file));
  EXPECT_FALSE(support::FileExists(list_));
  EXPECT_EQ(JournalFinalize(UNDO), 1);
  os::FileStatus back{};
  ASSERT_EQ(os::GetFileStatus(file.c_str(), &back), 0u);
  EXPECT_EQ(back.mode, readOnly.mode);
  EXPECT_EQ(back.modified, readOnly.modified);
  EXPECT_EQ(support::ReadFile(file), "ro");
}

TEST_F(DeferredDeletionTest, HeldFileIsScheduledListedAndDeletedAtRestart) {
  std::string held = Inst("bin/held.dll");
  ASSERT_TRUE(WriteFile(held, "held"));
  bool windows = os::PathSeparator() == '\\';
  {
    // Opened by another process with share mode 0, as a running program can;
    // Linux lets the file go while it is held.
    support::HolderProcess holder;
    ASSERT_TRUE(holder.Start("", "open", held)) << holder.error();
    EXPECT_EQ(DeleteNowOrAtReboot(held.c_str(), inst_.c_str()), 1);
  }
  if (!windows) {
    EXPECT_FALSE(support::FileExists(held));
    EXPECT_FALSE(Logged("Delete failed")) << Log();
    EXPECT_FALSE(support::FileExists(list_));
    return;
  }
  EXPECT_TRUE(Logged("Delete failed due to win32 error 32")) << Log();
  ExpectListed(held);
  if (support::FileExists(held)) {
    EXPECT_EQ(support::ReadFile(held), "held");
  }
  Restart();
  EXPECT_FALSE(support::FileExists(held));
  EXPECT_FALSE(support::FileExists(list_));
}

// A committed run's journal still holds a moved file that a running program
// holds (its deletes refused as sharing violations): it goes back beside its
// old place under a new name, which is scheduled and given for the list.
TEST_F(DeferredDeletionTest, HeldFileLeftInACommittedJournalGoesAtTheRestart) {
  std::string journal = tmp_.Path("journal"), backup = tmp_.Path("journal/1");
  std::string aside = Inst("bin/agent.exeX");
  ASSERT_TRUE(WriteFile(backup, "agent v2"));
  ASSERT_TRUE(WriteFile(Inst("bin/agent.exe"), "agent v1"));
  os::FaultPlan plan;
  plan.operation = "delete";
  plan.path = backup;
  plan.at = 1;
  plan.alsoAt = 2;
  plan.error = os::ERROR_SHARING;
  {
    os::ScopedFaultCalls faults(plan);
    std::vector<std::string> scheduled;
    EXPECT_TRUE(
        ScheduleHeldMoves(journal, {{RECORD_MOVED, Inst("bin/agent.exe"), "1", ""}}, &scheduled));
    EXPECT_EQ(scheduled, std::vector<std::string>{aside});
  }
  EXPECT_FALSE(support::FileExists(backup));
  EXPECT_EQ(support::ReadFile(aside), "agent v2");
  Restart();
  EXPECT_FALSE(support::FileExists(aside));
  EXPECT_EQ(support::ReadFile(Inst("bin/agent.exe")), "agent v1");
}

// A delete refused for any reason but a holder fails, and waits for no
// restart: Windows refuses a running program's file with error 5, and so
// does Linux a file in an immutable directory.
TEST_F(DeferredDeletionTest, DeleteRefusedForAnotherReasonFailsAndSchedulesNothing) {
  bool windows = os::PathSeparator() == '\\';
  std::string program = Inst(windows ? "bin/tool.exe" : "bin/tool");
  ASSERT_TRUE(support::CopyProgram(support::BinPath("holder"), program));
  support::HolderProcess running;
  if (windows) {
    ASSERT_TRUE(running.Start(program, "run", "")) << running.error();
  } else if (support::RunProgram({"chattr", "+i", Inst("bin")}).exitCode != 0) {
    GTEST_SKIP() << "chattr +i is not available here";
  }
  EXPECT_EQ(DeleteNowOrAtReboot(program.c_str(), inst_.c_str()), 0);
  if (!windows) support::RunProgram({"chattr", "-i", Inst("bin")});
  EXPECT_TRUE(Logged("Delete failed due to win32 error 5\n")) << Log();
  EXPECT_FALSE(Logged("Add Registry entry"));
  EXPECT_FALSE(support::FileExists(list_));
  if (!windows) {
    // Nothing is pending: the restart finds an empty store.
    std::string output;
    support::SimulateRestart(system_, &output);
    EXPECT_EQ(output, "");
  }
  EXPECT_TRUE(support::FileExists(program));
}

TEST_F(DeferredDeletionTest, WithoutInstallOxrTheFileIsStillScheduled) {
  ASSERT_EQ(os::RemoveTree(Inst("InstallOXR").c_str()), 0u);
  std::string dir = Inst("old");
  ASSERT_EQ(os::MakeDirectory(dir.c_str()), 0u);
  DeleteHeldDirectory(dir);
  EXPECT_TRUE(Logged("Can't append to file: " + list_ + "\n")) << Log();
  EXPECT_FALSE(Logged("Unable to update"));
  Restart();
  EXPECT_FALSE(support::FileExists(dir));
}

TEST_F(DeferredDeletionTest, ListAppendsLinesAndSchedulesTheListOnce) {
  EXPECT_EQ(LockedListAppend(list_.c_str(), "Delete: %s\n", "C:\\p\\a.dll"), 1);
  EXPECT_EQ(LockedListAppend(list_.c_str(), "Rename: %s to %s\n", "C:\\p\\a.new", "C:\\p\\a.dll"),
            1);
  EXPECT_EQ(support::ReadText(list_),
            "Delete: C:\\p\\a.dll\nRename: C:\\p\\a.new to C:\\p\\a.dll\n");
  if (os::PathSeparator() == '/') {
    // Scheduled twice, the second delete would fail at the restart.
    std::string output;
    support::SimulateRestart(system_, &output);
    EXPECT_EQ(output, "Delete: " + list_ + "\n");
  }
  EXPECT_EQ(LockedListAppend(Inst("missing/locked.log").c_str(), "Delete: x\n"), 0);
}

}  // namespace
