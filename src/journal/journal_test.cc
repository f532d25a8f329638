#include "journal/journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal/anchor.h"
#include "journal/deferred_deletion.h"
#include "journal/file_helpers.h"
#include "journal/journal_record.h"
#include "journal/journal_state.h"
#include "journal/journal_test_fixture.h"
#include "journal/journal_undo.h"
#include "platform/files.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

using support::SameTree;
using journal_test::JournalTest;
using support::TreeSnapshot;
using support::WriteFile;

TEST_F(JournalTest, CommitKeepsTheChangesAndEveryOtherModeUndoesThem) {
  struct Case {
    int mode;
    bool undone;
    bool journalKept;
  } cases[] = {
      {UNDO, true, false}, {UNDO_DEBUG, true, true}, {COMMIT, false, false}, {3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    os::RemoveTree(inst_.c_str());
    os::MakeDirectory(inst_.c_str());
    MakeInstallation();
    TreeSnapshot before = TreeSnapshot::Of(inst_);
    ASSERT_EQ(JournalStart(run_.c_str()), 1);
    ChangeInstallation();
    TreeSnapshot changed = TreeSnapshot::Of(inst_);
    JournalFinalize(c.mode);
    EXPECT_TRUE(SameTree(c.undone ? before : changed, TreeSnapshot::Of(inst_)));
    EXPECT_EQ(support::FileExists(JournalDir()), c.journalKept);
    os::RemoveTree(JournalDir().c_str());
  }
}

TEST_F(JournalTest, UndoDebugKeepsLogAndBackupsButNotTheRecords) {
  MakeInstallation();
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ChangeInstallation();
  JournalFinalize(UNDO_DEBUG);
  std::string log = support::ReadText(JournalFile("LOG"));
  EXPECT_NE(log.find("Journal started in '" + JournalDir() + "'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Journal: Already recorded: " + Inst("a.txt") + "\n"), std::string::npos);
  EXPECT_NE(log.find("Finalizing journal [UNDO_DEBUG]: " + JournalDir() + "\n"), std::string::npos);
  // Every new file has its parent named first, whether that was there or not.
  std::string implied = "Journal: Adding implied directory: " + Inst("existing") + "\n";
  std::string added = "Journal: Adding new file " + Inst("existing/new.txt") + "\n";
  ASSERT_NE(log.find(implied), std::string::npos) << log;
  EXPECT_LT(log.find(implied), log.find(added));
  EXPECT_FALSE(support::FileExists(JournalFile("RECORDS")));
  // The backup holds the file as it was before the run first changed it.
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::ListDirectory(JournalDir().c_str(), &entries), 0u);
  int trees = 0;
  for (const os::DirEntry& entry : entries) trees += entry.name.size() == 1 && entry.isDirectory;
  EXPECT_EQ(trees, 1);
  EXPECT_EQ(JournalRemember(Inst("a.txt").c_str()), 1);  // inactive again
}

TEST_F(JournalTest, BackupsLieUnderTheRootEntryOfTheirDrive) {
  ASSERT_TRUE(WriteFile(Inst("a.dll"), "dll"));
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ASSERT_EQ(JournalRemember(Inst("a.dll").c_str()), 1);
  std::string path = Inst("a.dll");
  // X:\rest is saved as <journal>\X\rest; where there are no drives (Linux),
  // /rest is saved as <journal>/_/rest.
  std::string backup =
      path[1] == ':' ? JournalDir() + "\\" + path[0] + path.substr(2) : JournalDir() + "/_" + path;
  EXPECT_EQ(support::ReadFile(backup), "dll");
}

TEST_F(JournalTest, InactiveJournalRecordsNothingAndStartChecksItsArguments) {
  ASSERT_TRUE(WriteFile(Inst("a.txt"), "a"));
  EXPECT_EQ(JournalRemember(Inst("a.txt").c_str()), 1);
  EXPECT_EQ(JournalRemember(Inst("new.txt").c_str()), 1);
  JournalFinalize(UNDO);
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({}), TreeSnapshot::Of(run_)));
  EXPECT_EQ(JournalStart(nullptr), 0);
  EXPECT_EQ(JournalStart(tmp_.Path("missing").c_str()), 0);
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  EXPECT_EQ(JournalStart(run_.c_str()), 0);
  EXPECT_EQ(JournalRemember(nullptr), 0);
  JournalFinalize(COMMIT);
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({}), TreeSnapshot::Of(run_)));
}

TEST_F(JournalTest, RelativePathsAreRestoredAndDeletedByTheirAbsoluteForm) {
  ASSERT_TRUE(WriteFile(Inst(".manifest.hive"), "manifest as it was"));
  std::string home = os::CurrentDirectory();
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ASSERT_EQ(os::ChangeDirectory(inst_.c_str()), 0u);
  EXPECT_EQ(JournalRemember(".manifest.hive"), 1);
  EXPECT_EQ(JournalRemember("new.txt"), 1);
  ASSERT_TRUE(WriteFile(Inst(".manifest.hive"), "half"));
  ASSERT_TRUE(WriteFile(Inst("new.txt"), "new"));
  // The undo runs from wherever the process happens to be.
  ASSERT_EQ(os::ChangeDirectory(home.c_str()), 0u);
  JournalFinalize(UNDO);
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{".manifest.hive", "manifest as it was"}}),
                       TreeSnapshot::Of(inst_)));
}

TEST_F(JournalTest, NewDirectoriesGoAndDirectoriesThatWereThereStay) {
  ASSERT_EQ(os::MakeDirectory(Inst("new").c_str()), 0u);
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ASSERT_EQ(JournalRemember(Inst("new/dir/f.txt").c_str()), 1);
  ASSERT_EQ(JournalMakeDirsForPath(Inst("new/dir/f.txt").c_str()), 1);
  ASSERT_TRUE(WriteFile(Inst("new/dir/f.txt"), "f"));
  ASSERT_EQ(JournalRemember(Inst("gone/deep/g.txt").c_str()), 1);
  ASSERT_EQ(JournalMakeDirsForPath(Inst("gone/deep/g.txt").c_str()), 1);
  ASSERT_TRUE(WriteFile(Inst("gone/deep/g.txt"), "g"));
  EXPECT_EQ(JournalFinalize(UNDO), 1);
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"new/", ""}}), TreeSnapshot::Of(inst_)));
}

TEST_F(JournalTest, WhatTheRunDidNotRecordKeepsItsDirectoryAndTheJournal) {
  // A file that appeared in a directory the run made is not the run's: the
  // undo removes nothing but empty directories, says it could not finish,
  // and keeps the journal.
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ASSERT_EQ(JournalMakeDirsForPath(Inst("made/inner/f.txt").c_str()), 1);
  ASSERT_TRUE(WriteFile(Inst("made/inner/f.txt"), "not the run's"));
  EXPECT_EQ(JournalFinalize(UNDO), 0);
  EXPECT_EQ(support::ReadFile(Inst("made/inner/f.txt")), "not the run's");
  ASSERT_EQ(JournalUnrestored().size(), 2u);
  EXPECT_EQ(JournalUnrestored()[0], Inst("made/inner"));
  ASSERT_NE(JournalKept(), nullptr);
  EXPECT_EQ(std::string(JournalKept()), JournalDir());
  EXPECT_TRUE(support::FileExists(JournalFile("RECORDS")));
}

TEST_F(JournalTest, FilesTheRunCreatedAreNotBroughtBackByTheUndo) {
  // Two archives of one run write the same new files: the second write
  // records files that exist by then, but only because the run made them.
  TreeSnapshot before = TreeSnapshot::Of(inst_);
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  for (const char* content : {"first", "second"}) {
    for (const char* name : {"new.txt", "newdir/inner.txt"}) {
      ASSERT_EQ(JournalRemember(Inst(name).c_str()), 1);
      ASSERT_EQ(JournalMakeDirsForPath(Inst(name).c_str()), 1);
      ASSERT_TRUE(WriteFile(Inst(name), content));
    }
  }
  JournalFinalize(UNDO);
  EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(inst_)));
}

TEST_F(JournalTest, ExistingThingThatCannotBeReadIsNoNewFile) {
  // A directory where a file is expected exists, yet can't be read as one;
  // listed as new, the undo would delete it.
  ASSERT_TRUE(WriteFile(Inst("looks_like_a_file/inside.txt"), "keep"));
  TreeSnapshot before = TreeSnapshot::Of(inst_);
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  EXPECT_EQ(JournalRemember(Inst("looks_like_a_file").c_str()), 0);
  JournalFinalize(UNDO);
  EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(inst_)));
}

TEST_F(JournalTest, FileHeldWithoutSharingIsNoNewFile) {
  if (os::PathSeparator() != '\\') {
    GTEST_SKIP() << "an open file never stops reading on Linux";
  }
  ASSERT_TRUE(WriteFile(Inst("held.dll"), "held"));
  std::string ready = tmp_.Path("ready"), stop = tmp_.Path("stop");
  support::Child holder;
  ASSERT_TRUE(holder.Start({support::BinPath("holder"), "--ready", ready, "--stop", stop,
                            "--timeout", "60", "open", Inst("held.dll")}))
      << holder.error();
  for (int i = 0; i < 300 && !support::FileExists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(support::FileExists(ready));
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  EXPECT_EQ(JournalRemember(Inst("held.dll").c_str()), 0);
  WriteFile(stop, "");
  EXPECT_EQ(holder.Wait(30).exitCode, 0);
  JournalFinalize(UNDO);
  EXPECT_EQ(support::ReadFile(Inst("held.dll")), "held");
}

// A file the run deletes moves whole into the journal, where it is its own
// backup, and so does one that is written before its delete; one recorded
// so but never moved (a run that died in between) is left where it is.
// Either way the undo gives back the tree as it was.
TEST_F(JournalTest, DeletedFilesMoveIntoTheJournalAndComeBackFromIt) {
  MakeInstallation();
  TreeSnapshot before = TreeSnapshot::Of(inst_);
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ASSERT_EQ(JournalRememberDeletions({Inst("a.txt"), Inst("sub/b.bin"), Inst("existing/c.txt")}),
            1);
  ASSERT_EQ(DeleteNowOrAtReboot(Inst("a.txt").c_str(), nullptr), 1);
  // Under a name of its own, in a sub-directory of the journal.
  std::string backup = JournalFile("moves1/1");
  EXPECT_FALSE(support::FileExists(Inst("a.txt")));
  EXPECT_EQ(support::ReadFile(backup), "first a");
  // Written again, and deleted again: the backup stays the first content.
  ASSERT_EQ(JournalRemember(Inst("a.txt").c_str()), 1);
  ASSERT_TRUE(WriteFile(Inst("a.txt"), "written by the run"));
  ASSERT_EQ(DeleteNowOrAtReboot(Inst("a.txt").c_str(), nullptr), 1);
  EXPECT_EQ(support::ReadFile(backup), "first a");
  // Written before its delete: it moves first, and is its own backup still.
  ASSERT_EQ(JournalRemember(Inst("sub/b.bin").c_str()), 1);
  ASSERT_TRUE(WriteFile(Inst("sub/b.bin"), "written over"));
  EXPECT_EQ(JournalFinalize(UNDO), 1);
  EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(inst_)));
  EXPECT_FALSE(support::FileExists(JournalDir()));
}

// A commit may leave the deletion of the moved files to a thread of its
// own; the files stay deleted, the journal goes, and a journal started in
// the same place meanwhile is not deleted with the last one.
TEST_F(JournalTest, ACommitDeletesTheJournalInTheBackgroundAndANewOneWaitsForIt) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    paths.push_back(Inst("many/f" + std::to_string(i)));
    ASSERT_TRUE(WriteFile(paths.back(), "content"));
  }
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  ASSERT_EQ(JournalRememberDeletions(paths), 1);
  for (const std::string& path : paths) ASSERT_EQ(DeleteNowOrAtReboot(path.c_str(), nullptr), 1);
  ASSERT_EQ(JournalCommitInBackground(), 1);
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  EXPECT_TRUE(support::FileExists(JournalFile("RECORDS")));
  EXPECT_FALSE(support::FileExists(JournalFile("moves1")));
  ASSERT_EQ(JournalCommitInBackground(), 1);
  JournalAwaitCleanup();
  EXPECT_FALSE(support::FileExists(JournalDir()));
  for (const std::string& path : paths) EXPECT_FALSE(support::FileExists(path)) << path;
}

// A journal is read in whatever layout its run left: moved files flat in
// the journal, as earlier runs left them, or in its sub-directories. A name
// that would lead anywhere else is never read, and its file stays lost to
// the undo rather than taken from outside the journal.
TEST_F(JournalTest, MovedFilesComeBackFromEitherLayoutAndNowhereElse) {
  std::string dir = JournalDir();
  ASSERT_TRUE(WriteFile(support::JoinPath(dir, "M1"), "flat"));
  ASSERT_TRUE(WriteFile(support::JoinPath(dir, "moves1/2"), "nested"));
  ASSERT_TRUE(WriteFile(support::JoinPath(run_, "outside"), "outside"));
  std::vector<JournalRecord> records = {{RECORD_MOVED, Inst("flat.txt"), "M1", ""},
                                        {RECORD_MOVED, Inst("nested.txt"), "moves1/2", ""}};
  for (const char* bad :
       {"..", "../outside", "moves1/../../outside", "a/b/c", "moves1/", "/M1", "C:M1", ""}) {
    records.push_back(
        {RECORD_MOVED, Inst(std::string("bad") + std::to_string(records.size())), bad, ""});
  }
  std::vector<std::string> failed = JournalUndoRecords(dir, records);
  EXPECT_EQ(support::ReadFile(Inst("flat.txt")), "flat");
  EXPECT_EQ(support::ReadFile(Inst("nested.txt")), "nested");
  EXPECT_EQ(failed.size(), records.size() - 2);
  EXPECT_EQ(support::ReadFile(support::JoinPath(run_, "outside")), "outside");
}

// A file put back from its copy is the file it was: its mode, set-id bits
// included, and its owner, not the administrator's that the run has.
TEST_F(JournalTest, TheUndoGivesRestoredFilesTheirModeAndOwnerBack) {
  if (support::OnWindows()) GTEST_SKIP() << "owner and mode bits are Linux's";
  struct Case {
    const char* name;
    uint32_t mode;
    bool otherOwner;
  } cases[] = {{"tool", 0755, true}, {"helper", 04750, false}, {"data", 0600, true}};
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(Inst(c.name), "old"));
    std::filesystem::permissions(Inst(c.name), std::filesystem::perms(c.mode));
    if (c.otherOwner) {
      ASSERT_TRUE(support::GiveToOtherAccount(Inst(c.name)));
    }
    ASSERT_EQ(JournalRemember(Inst(c.name).c_str()), 1);
    // Replaced by a new file of the run's own, with the run's owner and mode.
    ASSERT_EQ(FileDelete(Inst(c.name).c_str()), 1);
    ASSERT_TRUE(WriteFile(Inst(c.name), "new, longer"));
  }
  EXPECT_EQ(JournalFinalize(UNDO), 1);
  for (const Case& c : cases) {
    os::FileStatus status{};
    ASSERT_EQ(os::GetFileStatus(Inst(c.name).c_str(), &status), 0u);
    EXPECT_EQ(support::ReadFile(Inst(c.name)), "old") << c.name;
    EXPECT_EQ(status.mode, c.mode) << c.name;
    EXPECT_EQ(status.owner, c.otherOwner ? 65534u : 0u) << c.name;
  }
}

TEST_F(JournalTest, BackupThatFailsPartWayIsRemovedAtOnce) {
  // Reading a process's memory at offset 0 fails once the file is open: the
  // copy is cut after its destination was made. Under Wine the Linux file is
  // seen on drive Z:.
  std::string memory = support::HostPath("/proc/self/mem");
  if (!FileExists(memory.c_str())) GTEST_SKIP() << "needs /proc/self/mem, a Linux file";
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  EXPECT_EQ(JournalRemember(memory.c_str()), 0);
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::ListDirectory(JournalDir().c_str(), &entries), 0u);
  for (const os::DirEntry& entry : entries) {
    if (entry.name.size() != 1) continue;
    TreeSnapshot backups = TreeSnapshot::Of(JournalFile(entry.name.c_str()));
    EXPECT_EQ(backups.entries.count("proc/self/mem"), 0u) << "partial backup in " << entry.name;
  }
  JournalFinalize(UNDO_DEBUG);
  EXPECT_NE(support::ReadText(JournalFile("LOG")).find("removing partial file"), std::string::npos);
}

TEST_F(JournalTest, LogLinesEndInOneLineFeedAndAreCut) {
  ASSERT_EQ(JournalStart(run_.c_str()), 1);
  JournalLog("no line feed");
  JournalLog("carriage return%s", "\r\n");
  JournalLog("%s", std::string(2000, 'L').c_str());
  JournalFinalize(UNDO_DEBUG);
  std::string log = support::ReadFile(JournalFile("LOG"));
  EXPECT_EQ(log.find('\r') == std::string::npos, os::PathSeparator() == '/');
  log = support::ReadText(JournalFile("LOG"));
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(log.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 5u) << log;
  // "YYYY/MM/DD HH:MM:SS: " precedes every message.
  EXPECT_EQ(lines[1].substr(4, 1) + lines[1].substr(7, 1) + lines[1].substr(19, 2), "//: ");
  EXPECT_EQ(lines[1].substr(21), "no line feed");
  EXPECT_EQ(lines[2].substr(21), "carriage return");
  EXPECT_EQ(lines[3].size(), 1022u);
}

}  // namespace
