/*
 * Runs the release of a component revision against files on disk and a manifest loaded from hive
 * text. Small helpers build that text, and the fixture holds the directory tree, the manifest and
 * the number to release, which Check and Commit hand to RollbackComponent. A typical test installs
 * files, writes backup archives, loads the manifest, runs one or both passes, then compares
 * messages, tree snapshots and manifest entries. Both passes share one manifest, so whatever
 * Commit changes is what the later lookups see. Two tests also start a journal before Commit and
 * undo it afterwards, to show that the tree returns to its earlier state.
 */
#include "removal/component_rollback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/journal.h"
#include "removal/removal_test_fixture.h"
#include "support/probe_record.h"
#include "testing/fault_calls.h"

namespace {

using removal_test::InstallTree;
using removal_test::Manifest;
using removal_test::Messages;
using support::ProbeRun;
using support::ReadProbeRuns;
using support::SameTree;
using support::TreeSnapshot;

// One revision of the component agent in hive text: its files and, when not
// 0, its RefCount.
std::string Revision(int number, const std::vector<std::string>& files, int refs = 0) {
  // The number of leading dots gives the depth of a line. Revision(2, {"bin/agent.exe"}, 3) yields
  // `...2', `....RefCount=3', `....Files' and `.....1=bin/agent.exe', so the text fits only below
  // a two-dot Revisions line.
  std::string text = "..." + std::to_string(number) + "\n";
  if (refs != 0) text += "....RefCount=" + std::to_string(refs) + "\n";
  if (!files.empty()) text += "....Files\n";
  // File entries are numbered from 1, as keys of the Files section.
  for (size_t i = 0; i < files.size(); ++i)
    text += "....." + std::to_string(i + 1) + "=" + files[i] + "\n";
  return text;
}

// The component agent: CurrentRevision (when current is set), its revisions,
// and any further lines one level below it.
std::string Agent(const char* current, const std::string& revisions, const std::string& more = "") {
  std::string text = "Components\n.agent\n";
  // Without this line the manifest has no current revision at all, which is a case of its own and
  // not the same as revision 0.
  if (current != nullptr) text += std::string("..CurrentRevision=") + current + "\n";
  // The further lines come after the revisions, so they must start at two dots to become siblings
  // of Revisions and not children of the last revision.
  return text + "..Revisions\n" + revisions + more;
}

// Every script section of agent, each running the probe with its own name.
std::string AllScripts(const std::string& record) {
  // Each section gets one command under key 1. The probe receives the section name as its first
  // argument, so the record shows both which scripts ran and in what order.
  std::string text;
  for (const char* section : {"PreUninstall", "Uninstall", "PostUninstall"})
    text += std::string("..") + section + "\n...1=\"" +
            removal_test::ProbeCommand(record, section) + "\"\n";
  return text;
}

struct RollbackTest : testing::Test {
  InstallTree tree;
  support::TempDir scratch{"rollback"};
  Manifest manifest;

  int Check() {
    return RollbackComponent(tree.settings, manifest.root(), "agent", released, ROLLBACK_CHECK);
  }
  int Commit() {
    return RollbackComponent(tree.settings, manifest.root(), "agent", released, ROLLBACK_COMMIT);
  }
  // The default -99 is a number no test uses as a revision, so a missing entry can't be mistaken
  // for 0 or for the released -1.
  int Current() {
    return HiveGetInt(manifest.root(), nullptr, -99, "/Components/agent/CurrentRevision");
  }
  bool HasRevision(const char* n) {
    return HiveGetSection(manifest.root(), nullptr, "/Components/agent/Revisions/%s", n) != nullptr;
  }
  bool HasComponent() {
    return HiveGetSection(manifest.root(), nullptr, "/Components/agent") != nullptr;
  }

  // The check pass must leave the tree, the archives and the manifest alone.
  void ExpectCheckChangesNothing(int expected) {
    // Both states are taken before Check runs: the snapshot covers the files and archives, the
    // text covers the manifest, which the snapshot would not show if it changed in memory only.
    TreeSnapshot before = tree.Everything();
    std::string text = manifest.Text(scratch);
    EXPECT_EQ(Check(), expected);
    EXPECT_TRUE(SameTree(before, tree.Everything()));
    EXPECT_EQ(manifest.Text(scratch), text);
  }

  // Read when Check or Commit is called, so a test that releases another revision must set it
  // before the first pass.
  int32_t released = 2;
};

// The count goes from 3 to 2, so the revision is still needed. Although it is current and an
// archive for revision 1 exists, no downgrade starts and the files stay as they are.
TEST_F(RollbackTest, ARevisionStillUsedOnlyLosesAReference) {
  tree.Install({{"bin/agent.exe", "v2"}});
  tree.Archive("agent", 1, {{"bin/agent.exe", "v1"}});
  manifest.Load(scratch,
                Agent("2", Revision(1, {"bin/agent.exe"}) + Revision(2, {"bin/agent.exe"}, 3)));
  ExpectCheckChangesNothing(1);
  TreeSnapshot before = tree.Everything();
  EXPECT_EQ(Commit(), 1);
  EXPECT_EQ(HiveGetInt(manifest.root(), nullptr, 0, "/Components/agent/Revisions/2/RefCount"), 2);
  EXPECT_EQ(Current(), 2);
  EXPECT_TRUE(SameTree(before, tree.Everything()));
}

// Revision 1 has no RefCount, so a single release drops it. Both revisions list bin/agent.exe, and
// the file belongs to the current revision 2: deleting the files of an inactive revision would
// break the installed one.
TEST_F(RollbackTest, AnInactiveRevisionIsOnlyForgotten) {
  tree.Install({{"bin/agent.exe", "v2"}});
  tree.Archive("agent", 0, {{"bin/agent.exe", "v0"}});
  manifest.Load(scratch,
                Agent("2", Revision(1, {"bin/agent.exe"}) + Revision(2, {"bin/agent.exe"})));
  released = 1;
  ExpectCheckChangesNothing(1);
  TreeSnapshot before = tree.Everything();
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 1);
  EXPECT_EQ(messages.console(), "Deregistering inactive revision 1 of component `agent'.\n");
  EXPECT_FALSE(HasRevision("1"));
  EXPECT_TRUE(HasRevision("2"));
  EXPECT_EQ(Current(), 2);
  EXPECT_TRUE(SameTree(before, tree.Everything()));
}

TEST_F(RollbackTest, TheCurrentRevisionGoesBackToThePreviousOne) {
  std::string record = scratch.Path("record.txt");
  // etc/user.conf is in no Files list, so it must survive the deletion of revision 2's files.
  tree.Install({{"bin/agent.exe", "v2"}, {"etc/new.conf", "new"}, {"etc/user.conf", "mine"}});
  tree.Archive("agent", 0, {{"bin/agent.exe", "v0"}, {"etc/old.conf", "old"}});
  tree.Archive("agent", 1, {{"bin/agent.exe", "v1"}});
  manifest.Load(
      scratch,
      Agent("2", Revision(1, {"bin/agent.exe"}) + Revision(2, {"bin/agent.exe", "etc/new.conf"}),
            AllScripts(record)));
  ExpectCheckChangesNothing(1);
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 1);
  EXPECT_EQ(messages.console(), "Downgrading component `agent' rev 2 to rev 1.\n");
  EXPECT_EQ(messages.LogCount("Restoring agent revision 1 from backups to: " + tree.install), 1);
  // Revision 2's two files go first. Archive 0 then brings agent.exe as v0 and etc/old.conf, and
  // archive 1 overwrites agent.exe with v1. Thus old.conf reappears even though only archive 0
  // holds it.
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"bin/", ""},
                                             {"bin/agent.exe", "v1"},
                                             {"etc/", ""},
                                             {"etc/old.conf", "old"},
                                             {"etc/user.conf", "mine"}}),
                       tree.InstallSnapshot()));
  // An archive below the target revision is kept, since a later downgrade from 1 to 0 needs it;
  // the target's own archive is used up by the restore.
  EXPECT_TRUE(tree.HasArchive("agent", 0));
  EXPECT_FALSE(tree.HasArchive("agent", 1));
  EXPECT_EQ(Current(), 1);
  EXPECT_FALSE(HasRevision("2"));
  EXPECT_TRUE(HasRevision("1"));
  EXPECT_FALSE(support::FileExists(record)) << "no script runs while a revision remains";
}

TEST_F(RollbackTest, TheLastRevisionTakesTheComponentAwayWithItsScripts) {
  std::string record = scratch.Path("record.txt");
  tree.Install({{"bin/agent.exe", "v1"}});
  // With no registered revision below 1 the target is 0, whose archive holds the state before the
  // first revision. It is consumed like any other target archive.
  tree.Archive("agent", 0, {{"etc/factory.conf", "factory"}});
  manifest.Load(scratch, Agent("1", Revision(1, {"bin/agent.exe"}), AllScripts(record)));
  released = 1;
  ExpectCheckChangesNothing(1);
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 1);
  std::vector<std::string> order;
  for (const ProbeRun& run : ReadProbeRuns(record)) order.push_back(run.args.at(0));
  EXPECT_EQ(order, (std::vector<std::string>{"PreUninstall", "Uninstall", "PostUninstall"}));
  EXPECT_EQ(messages.console(),
            "Downgrading component `agent' rev 1 to rev 0.\n"
            "Removing last patch against component agent\n");
  EXPECT_TRUE(
      SameTree(TreeSnapshot::Expect({{"bin/", ""}, {"etc/", ""}, {"etc/factory.conf", "factory"}}),
               tree.InstallSnapshot()));
  EXPECT_FALSE(tree.HasArchive("agent", 0));
  EXPECT_FALSE(HasComponent());
  // Only the component's own section is removed; the Components section above it stays even when
  // it has become empty.
  EXPECT_NE(HiveGetSection(manifest.root(), nullptr, "/Components"), nullptr);
}

TEST_F(RollbackTest, ArchivesAreExtractedOldestFirstThenNewestFirst) {
  // Revisions 2 and 5 are registered, 5 is current: 0 and 1 are extracted
  // and kept, then 4, 3 and 2, which are consumed; 2's content wins.
  tree.Archive("agent", 0, {{"f.txt", "0"}, {"g.txt", "0"}});
  tree.Archive("agent", 1, {{"f.txt", "1"}, {"g.txt", "1"}, {"h.txt", "1"}});
  tree.Archive("agent", 2, {{"f.txt", "2"}});
  tree.Archive("agent", 3, {{"f.txt", "3"}, {"k.txt", "3"}});
  tree.Archive("agent", 4, {{"f.txt", "4"}, {"h.txt", "4"}, {"k.txt", "4"}});
  // Archive 6 lies above the released revision 5, so it must be neither extracted nor consumed.
  tree.Archive("agent", 6, {{"f.txt", "6"}});
  manifest.Load(scratch, Agent("5", Revision(2, {}) + Revision(5, {})));
  released = 5;
  EXPECT_EQ(Commit(), 1);
  // Traced by file: f.txt is written by 0, 1, 4, 3 and 2, ending as 2; g.txt by 0 and 1, ending as
  // 1; h.txt by 1 and 4, ending as 4; k.txt by 4 and 3, ending as 3.
  EXPECT_TRUE(SameTree(
      TreeSnapshot::Expect({{"f.txt", "2"}, {"g.txt", "1"}, {"h.txt", "4"}, {"k.txt", "3"}}),
      tree.InstallSnapshot()));
  for (int n : {0, 1, 6}) EXPECT_TRUE(tree.HasArchive("agent", n)) << n;
  for (int n : {2, 3, 4}) EXPECT_FALSE(tree.HasArchive("agent", n)) << n;
  EXPECT_EQ(Current(), 2);
}

TEST_F(RollbackTest, AHugeRevisionNumberProbesOnlyTheArchivesThere) {
  // Two billion numbers lie between the revisions: only the listed ones cost.
  tree.Archive("agent", 0, {{"f.txt", "0"}});
  tree.Archive("agent", 1, {{"f.txt", "1"}});
  tree.Archive("agent", 7, {{"f.txt", "7"}, {"g.txt", "7"}});
  // Neither file is an archive, so extracting one would fail the commit. The name with 07 must not
  // count as revision 7, and other-3 belongs to another component although 3 lies within the
  // range.
  ASSERT_TRUE(support::WriteFile(support::JoinPath(tree.backup, "agent-07.bak"), "not listed"));
  ASSERT_TRUE(support::WriteFile(support::JoinPath(tree.backup, "other-3.bak"), "not agent's"));
  manifest.Load(scratch, Agent("2000000000", Revision(1, {}) + Revision(2000000000, {})));
  released = 2000000000;
  {
    os::ScopedFaultCalls counting;
    EXPECT_EQ(Commit(), 1);
    // Probing each number between 1 and 2000000000 would take about two billion calls, far over
    // this bound. The count is read before the snapshot below touches the disk.
    EXPECT_LT(os::FaultCallCount(), 1000u);
  }
  // The order is 0, 7, 1: f.txt ends as 1 because the target's archive comes last, and g.txt is
  // left from archive 7.
  EXPECT_TRUE(
      SameTree(TreeSnapshot::Expect({{"f.txt", "1"}, {"g.txt", "7"}}), tree.InstallSnapshot()));
  EXPECT_TRUE(tree.HasArchive("agent", 0));
  EXPECT_FALSE(tree.HasArchive("agent", 1));
  EXPECT_FALSE(tree.HasArchive("agent", 7));
  EXPECT_EQ(Current(), 1);
}

TEST_F(RollbackTest, AFileEntryThatClimbsAboveTheInstallationFailsTheCommit) {
  std::string outside = tree.dir.Path("outside.txt");
  ASSERT_TRUE(support::WriteFile(outside, "not the product's"));
  tree.Install({{"bin/agent.exe", "v2"}});
  tree.Archive("agent", 1, {{"bin/agent.exe", "v1"}});
  // The second entry climbs by going down into bin and then up twice, ending one level above the
  // installation. It is written with backslashes, which must count as separators here too.
  manifest.Load(scratch,
                Agent("2", Revision(1, {}) + Revision(2, {"bin/agent.exe", "../outside.txt",
                                                          "bin\\..\\..\\outside.txt"})));
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 0);
  EXPECT_EQ(messages.LogCount("Component file `../outside.txt' names a place outside"), 1)
      << messages.log();
  EXPECT_EQ(messages.LogCount("Component file `bin\\..\\..\\outside.txt' names a place outside"),
            1);
  EXPECT_EQ(support::ReadFile(outside), "not the product's");
}

// Releasing 7 has to land on 3, the highest usable number below it. Revision 0 stands for having
// no earlier revision, and abc is no number, so neither is a target, yet both entries are left in
// place.
TEST_F(RollbackTest, ARevisionNamedZeroIsNeverReturnedTo) {
  tree.Archive("agent", 3, {{"f.txt", "3"}});
  manifest.Load(scratch,
                Agent("7", Revision(0, {}) + "...abc\n" + Revision(3, {}) + Revision(7, {})));
  released = 7;
  EXPECT_EQ(Commit(), 1);
  EXPECT_EQ(Current(), 3);
  EXPECT_TRUE(HasRevision("0"));
  EXPECT_TRUE(HasRevision("abc"));
  EXPECT_FALSE(HasRevision("7"));
  EXPECT_TRUE(HasComponent());
}

TEST_F(RollbackTest, WithoutCurrentRevisionTheReleasedOneCountsAsCurrent) {
  tree.Install({{"new.txt", "2"}});
  tree.Archive("agent", 1, {{"old.txt", "1"}});
  manifest.Load(scratch, Agent(nullptr, Revision(1, {}) + Revision(2, {"new.txt"})));
  EXPECT_EQ(Commit(), 1);
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"old.txt", "1"}}), tree.InstallSnapshot()));
  // The downgrade writes CurrentRevision even though the manifest had none before.
  EXPECT_EQ(Current(), 1);
}

TEST_F(RollbackTest, RevisionMinusOneOfACurrentComponentChangesNothing) {
  tree.Install({{"bin/agent.exe", "v2"}});
  tree.Archive("agent", 0, {{"bin/agent.exe", "v0"}});
  manifest.Load(scratch, Agent("2", Revision(1, {}) + Revision(2, {"bin/agent.exe"})));
  // Revision -1 differs from the current 2 and has no entry, so it takes the inactive path: the
  // message is printed and the release counts as done, with nothing to remove.
  released = -1;
  std::string text = manifest.Text(scratch);
  TreeSnapshot before = tree.Everything();
  Messages messages(scratch);
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(Commit(), 1);
  EXPECT_EQ(messages.console(), "Deregistering inactive revision -1 of component `agent'.\n");
  EXPECT_EQ(manifest.Text(scratch), text);
  EXPECT_TRUE(SameTree(before, tree.Everything()));
}

TEST_F(RollbackTest, AnUnknownComponentFailsBothPassesQuietly) {
  // The Components section exists but holds only another component, so it is the lookup of agent
  // itself that fails.
  manifest.Load(scratch, "Components\n.other\n..Revisions\n...1\n");
  Messages messages(scratch);
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(Commit(), 0);
  EXPECT_EQ(messages.console(), "");
  EXPECT_EQ(messages.log(), "");
}

// The check reports 0, but a commit run all the same returns 1: it deletes the files of revision 2
// and the whole component entry, revision 1 included. keep.txt stays because only revision 1 lists
// it, and no script runs.
TEST_F(RollbackTest, AMissingArchiveFailsTheCheckAndDropsTheComponentOnCommit) {
  std::string record = scratch.Path("record.txt");
  tree.Install({{"bin/agent.exe", "v2"}, {"keep.txt", "k"}});
  manifest.Load(scratch, Agent("2", Revision(1, {"keep.txt"}) + Revision(2, {"bin/agent.exe"}),
                               AllScripts(record)));
  {
    // The inner scope ends this capture before the commit's begins, so each pass is matched
    // against its own messages.
    Messages messages(scratch);
    ExpectCheckChangesNothing(0);
    EXPECT_EQ(messages.LogCount("No backups for component `agent' revision 1 to restore."), 1);
    EXPECT_EQ(messages.console(), "");
  }
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 1);
  EXPECT_EQ(messages.LogCount("Force option enabled. Deleting Component Files."), 1);
  EXPECT_EQ(messages.LogCount("Force option enabled. Deleting Hive Entry."), 1);
  EXPECT_TRUE(
      SameTree(TreeSnapshot::Expect({{"bin/", ""}, {"keep.txt", "k"}}), tree.InstallSnapshot()));
  EXPECT_FALSE(HasComponent());
  EXPECT_FALSE(support::FileExists(record));
}

TEST_F(RollbackTest, AnArchiveTheCheckFoundAndTheCommitCannotFailsWithNothingDeleted) {
  // The system may end a failed directory read as if the directory ended:
  // an archive seen by the check pass is never taken as missing later.
  tree.Install({{"bin/agent.exe", "v2"}});
  tree.Archive("agent", 1, {{"bin/agent.exe", "v1"}});
  manifest.Load(scratch,
                Agent("2", Revision(1, {"bin/agent.exe"}) + Revision(2, {"bin/agent.exe"})));
  // This pass is needed for the test: the commit fails only because the check has already found
  // the archive. Had it never been found, the commit would drop the component, as in the test with
  // the missing archive.
  ASSERT_EQ(Check(), 1);
  std::string archive = tree.ArchivePath("agent", 1);
  // The new name no longer ends in .bak, so the archive is gone as far as the commit can tell.
  std::filesystem::rename(archive, archive + ".away");
  TreeSnapshot before = tree.InstallSnapshot();
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 0);
  messages.Finish();
  EXPECT_NE(messages.console().find("Backup archive `" + archive + "' was found before"),
            std::string::npos)
      << messages.console();
  EXPECT_EQ(messages.LogCount("Force option enabled. Deleting Component Files."), 0);
  EXPECT_TRUE(HasComponent());
  EXPECT_TRUE(SameTree(before, tree.InstallSnapshot()));
}

TEST_F(RollbackTest, AnArchiveThatCannotBeReadIsNoMissingOne) {
  // Something is there under the archive's name, but it can't be read: the
  // component must not be dropped as if it had no backups.
  tree.Install({{"bin/agent.exe", "v2"}});
  // A directory under the archive's name makes the path exist without being a readable archive,
  // which gives the third outcome of the lookup, apart from found and missing.
  std::filesystem::create_directories(tree.ArchivePath("agent", 1));
  manifest.Load(scratch, Agent("2", Revision(1, {}) + Revision(2, {"bin/agent.exe"})));
  TreeSnapshot before = tree.Everything();
  Messages messages(scratch);
  ExpectCheckChangesNothing(0);
  EXPECT_EQ(Commit(), 0);
  messages.Finish();
  EXPECT_NE(messages.console().find("Cannot read backup archive `" + tree.ArchivePath("agent", 1)),
            std::string::npos)
      << messages.console();
  EXPECT_TRUE(HasComponent());
  EXPECT_TRUE(SameTree(before, tree.Everything()));
}

TEST_F(RollbackTest, AFailedExtractionFailsTheCommitAndTheJournalUndoesIt) {
  std::string record = scratch.Path("record.txt");
  tree.Install({{"bin/agent.exe", "v1"}});
  ASSERT_TRUE(support::WriteFile(tree.ArchivePath("agent", 0), "this is no archive"));
  manifest.Load(scratch, Agent("1", Revision(1, {"bin/agent.exe"}), AllScripts(record)));
  released = 1;
  TreeSnapshot before = tree.Everything();
  // The journal's directory is made after the snapshot and removed again before the final
  // comparison, so it doesn't show up as a difference.
  std::filesystem::create_directories(tree.work);
  ASSERT_EQ(JournalStart(tree.work.c_str()), 1);
  Messages messages(scratch);
  EXPECT_EQ(Commit(), 0);
  messages.Finish();
  // The steps after the failed restore still run; the entry stays.
  EXPECT_EQ(ReadProbeRuns(record).size(), 3u);
  EXPECT_TRUE(HasComponent());
  // The manifest already names revision 0 as current although the restore failed. The return value
  // 0 is what tells the caller that this state must not be kept.
  EXPECT_EQ(Current(), 0);
  EXPECT_NE(messages.console().find("opening archive: " + tree.ArchivePath("agent", 0)),
            std::string::npos)
      << messages.console();
  EXPECT_EQ(messages.console().find("Removing last patch"), std::string::npos);
  // An archive that failed to extract isn't consumed.
  EXPECT_TRUE(tree.HasArchive("agent", 0));
  // The undo has to bring back bin/agent.exe, which was deleted before the restore failed. The
  // comparison below covers files and archives, not the manifest.
  JournalFinalize(UNDO);
  std::filesystem::remove_all(tree.work);
  EXPECT_TRUE(SameTree(before, tree.Everything()));
}

TEST_F(RollbackTest, TheJournalBringsBackConsumedArchivesAndDeletedFiles) {
  tree.Install({{"a.txt", "5"}});
  tree.Archive("agent", 3, {{"a.txt", "3"}});
  // The commit extracts 4, then 3, and consumes both. To return to the start, the undo must put
  // back two archives, give a.txt its content 5 again and remove b.txt, which only archive 4
  // brought in.
  tree.Archive("agent", 4, {{"a.txt", "4"}, {"b.txt", "4"}});
  manifest.Load(scratch, Agent("5", Revision(3, {}) + Revision(5, {"a.txt"})));
  released = 5;
  TreeSnapshot before = tree.Everything();
  std::filesystem::create_directories(tree.work);
  ASSERT_EQ(JournalStart(tree.work.c_str()), 1);
  EXPECT_EQ(Commit(), 1);
  EXPECT_FALSE(tree.HasArchive("agent", 4));
  EXPECT_FALSE(tree.HasArchive("agent", 3));
  JournalFinalize(UNDO);
  std::filesystem::remove_all(tree.work);
  EXPECT_TRUE(SameTree(before, tree.Everything()));
}

TEST_F(RollbackTest, PathsTooLongForThePlatformAreNeverCut) {
  std::string longName(os::MaxPathLength() + 10, 'x');
  // A value set beforehand shows that the lookup empties the path itself when it gives up.
  std::string path = "untouched";
  std::string longDir = tree.backup + os::PathSeparator() + longName;
  // The overlong directory goes into a copy, so the fixture's settings remain usable for the
  // second half of the test.
  RemovalSettings longer = tree.settings;
  longer.backupDir = longDir.c_str();
  EXPECT_EQ(FindBackupArchive(longer, "agent", 1, &path), 0);
  EXPECT_EQ(path, "");

  // A file entry whose joined path is too long deletes nothing.
  tree.Install({{"keep.txt", "k"}});
  manifest.Load(scratch, Agent("1", Revision(1, {})));
  // Revision(1, {}) writes no Files section, so the entry is added here. Its value is 8 characters
  // over the limit even before InstallDir is put in front, and it begins with the name of an
  // installed file, which must not be deleted in its place.
  manifest.SetValue({"Components", "agent", "Revisions", "1", "Files"}, "1",
                    "keep.txt" + std::string(os::MaxPathLength(), 'k'));
  Messages messages(scratch);
  DeleteRevisionFiles(tree.settings, manifest.root(), "agent", 1);
  EXPECT_EQ(messages.LogCount("Component file path too long, skipped"), 1) << messages.log();
  EXPECT_TRUE(SameTree(TreeSnapshot::Expect({{"keep.txt", "k"}}), tree.InstallSnapshot()));
}

}  // namespace
