#include "front/manifest_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hive/hive.h"
#include "hive/hive_text.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A manifest tree with one value, read from text.
class Tree {
 public:
  Tree(const support::TempDir& dir, const std::string& text) {
    HiveCreate(&root_);
    std::string source = dir.Path("source.hive");
    EXPECT_TRUE(support::WriteFile(source, text));
    EXPECT_EQ(HiveRead(&root_, source.c_str()), 0);
  }
  ~Tree() { HiveFree(&root_); }
  Hive* root() { return &root_; }

 private:
  Hive root_{};
};

TEST(ManifestWriteBack, ReplacesTheManifestAndLeavesNothingBeside) {
  support::TempDir dir("manifest");
  std::string path = dir.Path(".manifest.hive");
  ASSERT_TRUE(support::WriteFile(path, "Product\n.Old=1\n"));
  Tree tree(dir, "Product\n.New=2\n");
  ASSERT_EQ(ManifestWriteBack(tree.root(), path.c_str()), 0);
  EXPECT_EQ(support::ReadText(path), "Product\n.New=2\n");
  EXPECT_FALSE(support::FileExists(path + ".new"));
}

// The journal remembers the old manifest and the new file, so an undo after
// the write puts the old manifest back and leaves nothing new.
TEST(ManifestWriteBack, AnUndoAfterTheWriteRestoresTheOldManifest) {
  support::TempDir dir("manifest");
  std::string path = dir.Path(".manifest.hive");
  ASSERT_TRUE(support::WriteFile(path, "Product\n.Old=1\n"));
  std::string journalBase = dir.Path("tmp");
  // JournalStart makes only its own directory, inside an existing one.
  ASSERT_TRUE(support::WriteFile(journalBase + support::Separator() + "keep", ""));
  ASSERT_EQ(JournalStart(journalBase.c_str()), 1);
  Tree tree(dir, "Product\n.New=2\n");
  ASSERT_EQ(ManifestWriteBack(tree.root(), path.c_str()), 0);
  JournalFinalize(UNDO);
  EXPECT_EQ(support::ReadFile(path), "Product\n.Old=1\n");
  EXPECT_FALSE(support::FileExists(path + ".new"));
}

// The new manifest is no easier to write than the old one was, whatever the
// umask: a manifest that others could write would let them add scripts.
TEST(ManifestWriteBack, TheNewManifestKeepsTheOldOnesOwnerAndMode) {
  if (support::OnWindows()) GTEST_SKIP() << "owner and mode bits are Linux's";
  support::TempDir dir("manifest");
  std::string path = dir.Path(".manifest.hive");
  ASSERT_TRUE(support::WriteFile(path, "Product\n.Old=1\n"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(support::GiveToOtherAccount(path));
  Tree tree(dir, "Product\n.New=2\n");
  ASSERT_EQ(ManifestWriteBack(tree.root(), path.c_str()), 0);
  os::FileStatus status{};
  ASSERT_EQ(os::GetFileStatus(path.c_str(), &status), 0u);
  EXPECT_EQ(status.mode, 0640u);
  EXPECT_EQ(status.owner, 65534u);
  EXPECT_EQ(status.group, 65534u);
}

TEST(ManifestWriteBack, AFailedWriteLeavesTheManifestAlone) {
  support::TempDir dir("manifest");
  std::string path = dir.Path(".manifest.hive");
  ASSERT_TRUE(support::WriteFile(path, "Product\n.Old=1\n"));
  // A directory in the way of the new file.
  ASSERT_TRUE(support::WriteFile(path + ".new" + support::Separator() + "x", ""));
  Tree tree(dir, "Product\n.New=2\n");
  EXPECT_NE(ManifestWriteBack(tree.root(), path.c_str()), 0);
  EXPECT_EQ(support::ReadFile(path), "Product\n.Old=1\n");
}

}  // namespace
