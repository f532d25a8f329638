/*
 * Checks the replacement of one file by another with real files in a temporary directory. One test
 * follows the content from source to target, over an old file and to a new name; the other makes
 * the call fail and checks that what stood at the target is still there.
 */
#include "platform/durable.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/temp_dir.h"

namespace {

TEST(ReplaceFileDurably, PutsTheNewContentInPlaceOfTheOld) {
  support::TempDir dir("durable");
  std::string target = dir.Path("m.hive"), source = dir.Path("m.hive.new");
  ASSERT_TRUE(support::WriteFile(target, "old"));
  ASSERT_TRUE(support::WriteFile(source, "new"));
  ASSERT_EQ(os::ReplaceFileDurably(source.c_str(), target.c_str()), 0u);
  EXPECT_EQ(support::ReadFile(target), "new");
  EXPECT_FALSE(support::FileExists(source));

  // A target that does not exist yet is simply created.
  std::string fresh = dir.Path("fresh");
  // The first replacement moved the source away, so it has to be written again.
  ASSERT_TRUE(support::WriteFile(source, "first"));
  ASSERT_EQ(os::ReplaceFileDurably(source.c_str(), fresh.c_str()), 0u);
  EXPECT_EQ(support::ReadFile(fresh), "first");
}

TEST(ReplaceFileDurably, LeavesTheTargetAloneWhenItFails) {
  support::TempDir dir("durable");
  std::string target = dir.Path("m.hive");
  ASSERT_TRUE(support::WriteFile(target, "old"));
  std::string missing = dir.Path("missing.new");
  EXPECT_EQ(os::ReplaceFileDurably(missing.c_str(), target.c_str()), os::ERROR_NO_FILE);
  EXPECT_EQ(support::ReadFile(target), "old");

  // A directory in the target's place is not replaced by a file.
  std::string source = dir.Path("s.new"), busy = dir.Path("busy");
  ASSERT_TRUE(support::WriteFile(source, "new"));
  ASSERT_TRUE(support::WriteFile(dir.Path("busy/inside"), "kept"));
  // Only failure is checked, not its number. The file inside shows that the directory kept its
  // content.
  EXPECT_NE(os::ReplaceFileDurably(source.c_str(), busy.c_str()), 0u);
  EXPECT_EQ(support::ReadFile(dir.Path("busy/inside")), "kept");
}

}  // namespace
