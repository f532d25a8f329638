/*
 * Checks the trust rules against real directories. Each case of a table gets a fresh base/a, may
 * spoil one property of it or of its parent, and asks CheckDirectoryTrust about both uses. The
 * later tests cover a missing directory, one made by MakeOwnerOnlyDirectory, and a tree delete and
 * a listing that meet symbolic links.
 */
#include "platform/trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/owner_access.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using os::TrustUse;

struct TrustCase {
  const char* name;
  // Set for cases whose preparation needs a sticky bit, another owner or a symbolic link; they are
  // skipped on Windows.
  bool linuxOnly;
  // Prepares base/a (made empty beforehand); false when the platform can't.
  std::function<bool(const std::string& base)> prepare;
  bool ownFiles;        // trusted to hold files
  bool ownDirectories;  // trusted to hold directories made in one step
  const char* named;    // what the problem names: "a", "base" or ""
};

TEST(CheckDirectoryTrust, JudgesTheDirectoryAndEachParent) {
  std::vector<TrustCase> cases = {
      {"a directory of our own", false, [](const std::string&) { return true; }, true, true, ""},
      {"one everyone may write", false,
       [](const std::string& base) { return support::LetEveryoneWrite(base + "/a"); }, false, false,
       "a"},
      {"one below a parent everyone may write", false,
       [](const std::string& base) { return support::LetEveryoneWrite(base); }, false, false,
       "base"},
      {"a sticky one everyone may write", true,
       [](const std::string& base) {
         // With the sticky bit, others can add entries but can't rename or remove someone else's,
         // so guessable file names are refused while freshly named directories pass.
         fs::permissions(base + "/a", fs::perms::all | fs::perms::sticky_bit);
         return true;
       },
       false, true, "a"},
      {"one owned by another account", true,
       [](const std::string& base) { return support::GiveToOtherAccount(base + "/a"); }, false,
       false, "a"},
      {"one below a parent another account owns", true,
       [](const std::string& base) { return support::GiveToOtherAccount(base); }, false, false,
       "base"},
      {"a link to a directory of our own", true,
       [](const std::string& base) {
         // The real directory moves aside with its mode and owner unchanged, so the link at its
         // old name is the one thing to object to.
         fs::rename(base + "/a", base + "/real");
         fs::create_directory_symlink(base + "/real", base + "/a");
         return true;
       },
       false, false, "a"},
  };
  for (const TrustCase& c : cases) {
    if (c.linuxOnly && support::OnWindows()) continue;
    support::TempDir tmp("trust");
    std::string base = tmp.Path("base");
    fs::create_directories(base + "/a");
    // Explicit modes take the umask out of the result: with umask 002 a new directory would get
    // 0775, writable by its group, and the first case could fail.
    fs::permissions(base, fs::perms::owner_all);
    fs::permissions(base + "/a", fs::perms::owner_all);
    // A case that can't be prepared counts as a failure, not a skip, but the remaining cases still
    // run.
    if (!c.prepare(base)) {
      ADD_FAILURE() << c.name << ": could not be prepared";
      continue;
    }
    std::string dir = tmp.Path("base/a");
    std::string problem;
    uint32_t files = os::CheckDirectoryTrust(dir.c_str(), TrustUse::OwnFiles, &problem);
    EXPECT_EQ(files == 0, c.ownFiles) << c.name << ": " << problem;
    // Tested before the second call, which is given the same string and may overwrite it.
    if (*c.named) {
      std::string shown = std::string(c.named) == "a" ? dir : tmp.Path("base");
      EXPECT_NE(problem.find("`" + shown + "'"), std::string::npos) << c.name << ": " << problem;
    }
    uint32_t dirs = os::CheckDirectoryTrust(dir.c_str(), TrustUse::OwnDirectories, &problem);
    EXPECT_EQ(dirs == 0, c.ownDirectories) << c.name << ": " << problem;
    fs::permissions(base, fs::perms::owner_all);
  }
}

TEST(CheckDirectoryTrust, SaysWhatIsWrongWithAMissingDirectory) {
  support::TempDir tmp("trust");
  std::string problem;
  EXPECT_NE(os::CheckDirectoryTrust(tmp.Path("missing").c_str(), TrustUse::OwnFiles, &problem), 0u);
}

TEST(MakeOwnerOnlyDirectory, MakesADirectoryTheTrustCheckAccepts) {
  support::TempDir tmp("trust");
  std::string dir = tmp.Path("state");
  ASSERT_EQ(os::MakeOwnerOnlyDirectory(dir.c_str()), 0u);
  std::string why, problem;
  EXPECT_TRUE(support::OpenToOwnerOnly(dir, &why)) << why;
  EXPECT_EQ(os::CheckDirectoryTrust(dir.c_str(), TrustUse::OwnFiles, &problem), 0u) << problem;
  EXPECT_EQ(os::MakeOwnerOnlyDirectory(dir.c_str()), os::ERROR_EXISTS);
}

// The tree delete and the listing never follow a link: not one inside the
// tree, and not one that the path itself names.
TEST(RemoveTree, RemovesLinksAndNeverWhatTheyLeadTo) {
  support::TempDir tmp("trust");
  ASSERT_TRUE(support::WriteFile(tmp.Path("victim/journal/RECORDS"), "kept"));
  ASSERT_TRUE(support::WriteFile(tmp.Path("tree/sub/file"), "gone"));
  std::error_code linked;
  // The error_code overload reports a refusal instead of throwing, so that Windows can skip the
  // test where links can't be made, while elsewhere it fails.
  fs::create_directory_symlink(tmp.Path("victim"), tmp.Path("tree/sub/inner"), linked);
  if (linked && support::OnWindows())
    GTEST_SKIP() << "no symbolic links here: " << linked.message();
  ASSERT_FALSE(linked) << linked.message();
  fs::create_directory_symlink(tmp.Path("victim"), tmp.Path("top"));
  std::vector<os::DirEntry> entries;
  ASSERT_EQ(os::ListDirectory(tmp.path().c_str(), &entries), 0u);
  // The listing holds victim, tree and top, and only top is a link; inner lies deeper, inside
  // tree/sub.
  for (const os::DirEntry& entry : entries) EXPECT_EQ(entry.isLink, entry.name == "top");
  EXPECT_EQ(os::RemoveTree(tmp.Path("tree").c_str()), 0u);
  EXPECT_EQ(os::RemoveTree(tmp.Path("top").c_str()), 0u);
  // symlink_status looks at the name itself; a plain exists would follow a leftover link and call
  // it gone if its target were missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.Path("tree"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.Path("top"))));
  EXPECT_EQ(support::ReadFile(tmp.Path("victim/journal/RECORDS")), "kept");
}

}  // namespace
