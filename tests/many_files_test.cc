// Trees of many files, where the work spreads over threads: the members of a
// backup archive decoded on the pool, and the files of a committed journal,
// or of any tree deleted whole, unlinked on several threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using support::Installation;

constexpr int kFiles = 300;

std::string BulkName(int i) { return "bulk/f" + std::to_string(i) + ".txt"; }

std::string Bytes(int i, int revision) {
  return "file " + std::to_string(i) + " of revision " + std::to_string(revision) + "\n";
}

// FIX_9 takes the component bulk of kFiles files from revision 2 back to
// revision 1, whose files all differ.
void LayBulk(Installation* inst) {
  std::string files;
  support::FileList installed, members;
  for (int i = 0; i < kFiles; ++i) {
    files += "....." + std::to_string(i + 1) + "=bulk\\f" + std::to_string(i) + ".txt\n";
    installed.push_back({BulkName(i), Bytes(i, 2)});
    members.push_back({BulkName(i), Bytes(i, 1)});
  }
  support::LaySample(inst, "", ".FIX_9\n..Uses\n...bulk=2\n",
                     ".bulk\n..CurrentRevision=2\n..Revisions\n...1\n...2\n....Files\n" + files);
  inst->AddFiles(installed);
  inst->AddArchive("bulk", 1, members);
}

TEST(ManyFiles, ARemovalOfManyFilesRestoresEachAndLeavesNoJournal) {
  Installation inst;
  LayBulk(&inst);
  support::RunResult run = inst.Run({"-r", "FIX_9"});
  ASSERT_EQ(run.exitCode, 0) << support::Describe(run);
  // The sanitizer builds report a race or a leak here even where the run
  // went on to exit 0.
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  support::TreeSnapshot tree = inst.Snapshot();
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(tree.entries["inst/" + BulkName(i)], Bytes(i, 1)) << BulkName(i);
  EXPECT_TRUE(inst.TmpEntries().empty());
  for (const auto& [name, bytes] : tree.entries)
    EXPECT_EQ(name.find(".manifest.hive.journal."), std::string::npos) << name;
}

// A committed run's journal is deleted by a child that keeps the run's lock:
// the run ends first, with nothing left on its output. A removal started
// while the child works waits for it and then goes on, whether the child
// ends its work or is killed at it (the waiting run then sweeps what the
// settled record names); nothing of the first run is rolled back, and
// nothing of either is left.
TEST(ManyFiles, ARemovalRightAfterACommitWaitsForTheChildAndGoesOn) {
  if (support::OnWindows())
    GTEST_SKIP() << "Windows starts no detached child: the run deletes the journal before it ends";
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the child is killed" : "the child ends its work");
    Installation inst;
    LayBulk(&inst);
    std::string hold = inst.root() + "/child.pid";
    support::RunResult run = inst.Run(
        {"-r", "FIX_9"}, {{"QUORVEL_DETACHED", "1"}, {"QUORVEL_DETACHED_HOLD", hold}});
    ASSERT_EQ(run.exitCode, 0) << support::Describe(run);
    uint32_t child = 0;
    for (int attempt = 0; attempt < 3000 && child == 0; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      child = static_cast<uint32_t>(std::atol(support::ReadFile(hold).c_str()));
    }
    ASSERT_NE(child, 0u) << "the child never started";
    support::TreeSnapshot committed = inst.Snapshot();
    support::Child second;
    ASSERT_TRUE(inst.Start(&second, {"-r", "FIX_7"}, {{"QUORVEL_DETACHED", "1"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(support::SameTree(committed, inst.Snapshot())) << "changed before the child ended";
    if (killed) {
      ASSERT_TRUE(support::KillProcess(child));
    } else {
      ASSERT_TRUE(std::filesystem::remove(hold));
    }
    support::RunResult after = second.Wait(90);
    ASSERT_EQ(after.exitCode, 0) << support::Describe(after);
    EXPECT_NE(after.out.find("Successfully removed patch `FIX_7'."), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("Finishing the rollback"), std::string::npos) << after.out;
    support::TreeSnapshot tree = inst.Snapshot();
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(tree.entries["inst/" + BulkName(i)], Bytes(i, 1)) << BulkName(i);
    for (const auto& [name, bytes] : tree.entries)
      EXPECT_EQ(name.find(".manifest.hive.journal."), std::string::npos) << name;
    EXPECT_TRUE(inst.TmpEntries().empty());
  }
}

TEST(ManyFiles, ATreeOfManyFilesIsDeletedWhole) {
  support::TempDir dir("many");
  std::string root = dir.Path("tree");
  for (int i = 0; i < 1000; ++i) {
    std::string path = dir.Path("tree/d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    ASSERT_TRUE(support::WriteFile(path, "x")) << path;
  }
  EXPECT_EQ(os::RemoveTree(root.c_str()), 0u);
  EXPECT_FALSE(support::FileExists(root));
}

}  // namespace
