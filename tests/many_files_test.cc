// Trees of many files, where the work spreads over threads: the members of a
// backup archive decoded on the pool, and the files of a committed journal,
// or of any tree deleted whole, unlinked on several threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/detached.h"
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
// the run ends first, with nothing left on its output; a run started while
// the child works waits for it (exit 8) and changes nothing; once the lock
// is free, nothing of the run is left, and nothing is rolled back.
TEST(ManyFiles, TheCommittedJournalGoesAfterTheRunInAChildThatKeepsTheLock) {
  if (os::RunDetached([] {}) == os::ERROR_UNSUPPORTED)
    GTEST_SKIP() << "no detached child here: the run deletes the journal before it ends";
  Installation inst;
  LayBulk(&inst);
  support::RunResult run = inst.Run({"-r", "FIX_9"}, {{"QUORVEL_DETACHED", "1"}});
  ASSERT_EQ(run.exitCode, 0) << support::Describe(run);
  support::RunResult listing;
  for (int attempt = 0; attempt < 600; ++attempt) {
    listing = inst.Run({}, {{"QUORVEL_DETACHED", "1"}});
    if (listing.exitCode != 8) break;
    EXPECT_NE(listing.out.find("Another quorvel run"), std::string::npos) << support::Describe(listing);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(listing.exitCode, 0) << support::Describe(listing);
  EXPECT_EQ(listing.out.find("Finishing the rollback"), std::string::npos) << listing.out;
  support::TreeSnapshot tree = inst.Snapshot();
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(tree.entries["inst/" + BulkName(i)], Bytes(i, 1)) << BulkName(i);
  EXPECT_TRUE(inst.TmpEntries().empty());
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
